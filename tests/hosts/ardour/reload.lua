-- Second half of the Ardour test: the saved session loaded again, every
-- parameter compared with the values before saving, the chord exported again.
--   ardour7-lua reload.lua HERE SESSION_DIR OUT_DIR
-- Reads OUT_DIR/state-saved.txt; writes OUT_DIR/state-reloaded.txt and
-- OUT_DIR/render-reloaded.wav.
local here, session_dir, out_dir = arg[1], arg[2], arg[3]
local T = dofile (here .. "/common.lua")
local rate = 48000
local seconds = 3

assert (load_session (session_dir, "tessarine"), "cannot load the session in " .. session_dir)
local insert = T.find_instrument ()
if not T.check ("session loaded again", insert ~= nil, "the instrument is back on its track") then os.exit (1) end

local now = T.parameter_values (insert)
T.write_values (out_dir .. "/state-reloaded.txt", now)
local compared, differ, first = 0, 0, nil
for line in io.lines (out_dir .. "/state-saved.txt") do
	local index, saved = line:match ("^(%d+) (%S+)$")
	index, saved = tonumber (index), tonumber (saved)
	compared = compared + 1
	if now[index] == nil or math.abs (now[index] - saved) > 1e-6 then
		differ = differ + 1
		first = first or string.format ("parameter %d: %g before saving, %s after loading", index, saved,
			tostring (now[index]))
	end
end
T.check ("state restored", compared > 0 and differ == 0,
	string.format ("%d parameters compared, %d differ%s", compared, differ, first and ("; " .. first) or ""))

T.check ("offline export after loading", T.export (out_dir, "render-reloaded", seconds * rate, T.export_preset),
	"render-reloaded.wav")
insert = nil
close_session ()
