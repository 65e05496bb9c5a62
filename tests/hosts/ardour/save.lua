-- First half of the Ardour test: a new session with the plug-in on a MIDI
-- track, a program and a parameter chosen through Ardour, the test chord
-- exported offline, the session saved.
--   ardour7-lua save.lua HERE FORMAT ID SESSION_DIR OUT_DIR NAME MAKER PROGRAM PARAMETER VALUE
-- HERE is this folder, FORMAT and ID name the plug-in (see common.lua),
-- NAME and MAKER are what Ardour must show for it, PROGRAM is the index of
-- the preset (program) to load, PARAMETER the label of the parameter set to
-- VALUE afterwards. Writes OUT_DIR/state-saved.txt
-- (every parameter's value) and OUT_DIR/render-saved.wav.
local here, format, id, session_dir, out_dir = arg[1], arg[2], arg[3], arg[4], arg[5]
local name, maker = arg[6], arg[7]
local program, parameter, value = tonumber (arg[8]), arg[9], tonumber (arg[10])
local T = dofile (here .. "/common.lua")
local rate = 48000
local seconds = 3

assert (create_session (session_dir, "tessarine", rate), "cannot create a session in " .. session_dir)

local pinfo = T.find_plugin (format, id)
if not T.check ("Ardour lists the plug-in", pinfo ~= nil, id) then os.exit (1) end
T.check ("identity as Ardour reads it",
	pinfo.name == name and pinfo.creator == maker and pinfo:is_instrument () and pinfo.n_outputs:n_audio () == 2,
	string.format ("name \"%s\", maker \"%s\", instrument %s, %d audio outputs", pinfo.name, pinfo.creator,
		tostring (pinfo:is_instrument ()), pinfo.n_outputs:n_audio ()))

local track, insert = T.add_instrument_track (pinfo, "Synth")
local plugin = insert:plugin (0)
T.check ("instantiated on a MIDI track", plugin:name () == name and plugin:parameter_count () > 0,
	string.format ("\"%s\" by \"%s\", %d parameters", plugin:name (), plugin:maker (), plugin:parameter_count ()))

-- The programs, as Ardour offers them (presets of the plug-in).
local presets = {}
for p in pinfo:get_presets (false):iter () do presets[#presets + 1] = p end
local chosen = presets[program + 1]
T.check ("programs offered as presets", chosen ~= nil, string.format ("%d offered", #presets))
if chosen then
	T.check ("program loaded", plugin:load_preset (chosen), string.format ("%d \"%s\"", program, chosen.label))
end

local index = T.parameter_by_label (plugin, parameter)
if T.check ("parameter found", index ~= nil, parameter) then
	T.check ("parameter set", ARDOUR.LuaAPI.set_plugin_insert_param (insert, index, value),
		string.format ("%s (%d) = %g", parameter, index, value))
end
T.write_values (out_dir .. "/state-saved.txt", T.parameter_values (insert))

T.add_lua_processor (track, "Tessarine Test Chord")
T.check ("offline export", T.export (out_dir, "render-saved", seconds * rate, T.export_preset), "render-saved.wav")

Session:save_state ("", false, false, false, false, false)
insert, plugin, track = nil, nil, nil
close_session ()
