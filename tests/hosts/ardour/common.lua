-- Shared by the session scripts of the Ardour test (run by ardour7-lua, the
-- headless session tool): finding the plug-in Ardour indexed, a MIDI track
-- with it as the instrument, its parameters, and offline exports.
--
-- A plug-in is named by its format and an identity: "vst2" and the library's
-- path, or "lv2" and the plug-in's URI.
local M = {}

-- The export preset of export/tessarine-float.preset: 32-bit float WAV at
-- the session rate, no dither, no normalising, so that renders compare
-- sample by sample.
M.export_preset = "5f8e6f11-c477-48a8-8967-2565867d7b04"

local plugin_types = {
	vst2 = ARDOUR.PluginType.LXVST,
	lv2 = ARDOUR.PluginType.LV2,
}

-- The plug-in record Ardour holds for the format and identity, or nil.
function M.find_plugin (format, id)
	local wanted = plugin_types[format]
	assert (wanted, "unknown plug-in format " .. tostring (format))
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.type == wanted and (p.path == id or p.unique_id == id) then
			return p
		end
	end
	return nil
end

-- The first instrument on any route of the session, or nil.
function M.find_instrument ()
	for route in Session:get_routes ():iter () do
		local n = 0
		while true do
			local proc = route:nth_plugin (n)
			if proc:isnil () then break end
			local insert = proc:to_insert ()
			if insert:is_instrument () then return insert, route end
			n = n + 1
		end
	end
	return nil
end

-- A MIDI track named name with the plug-in as its instrument and a stereo
-- output; returns the track and the plug-in insert.
function M.add_instrument_track (pinfo, name)
	local tracks = Session:new_midi_track (
		ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1), ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2),
		true, pinfo, nil, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	local track = tracks:front ()
	assert (track and not track:isnil (), "no MIDI track was made")
	local insert = M.find_instrument ()
	assert (insert, "the plug-in was not instantiated on the track")
	return track, insert
end

-- Index of the control parameter whose label is name (as the plug-in names
-- it), or nil.
function M.parameter_by_label (plugin, name)
	for p = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (p) and plugin:parameter_label (p) == name then return p end
	end
	return nil
end

-- Every control parameter's value, by index.
function M.parameter_values (insert)
	local plugin = insert:plugin (0)
	local values = {}
	for p = 0, plugin:parameter_count () - 1 do
		if plugin:parameter_is_control (p) then
			values[p] = ARDOUR.LuaAPI.get_plugin_insert_param (insert, p, true)
		end
	end
	return values
end

-- Writes a table of values to a file, one "index value" line each, in
-- index order, so that the shell can compare two of them.
function M.write_values (path, values)
	local keys = {}
	for k in pairs (values) do keys[#keys + 1] = k end
	table.sort (keys)
	local f = assert (io.open (path, "w"))
	for _, k in ipairs (keys) do f:write (string.format ("%d %.9g\n", k, values[k])) end
	f:close ()
end

-- Exports the master bus from sample 0 for the given length, offline, into
-- folder/name.wav with the export preset of that id. Returns true on success.
function M.export (folder, name, samples, preset)
	local export = Session:simple_export ()
	assert (export:set_preset (preset), "no export preset " .. preset)
	export:set_folder (folder)
	export:set_name (name)
	export:set_range (0, samples)
	return export:run_export ()
end

-- Adds the named Lua DSP script (from the scripts folder of the
-- configuration) in front of the track's processors.
function M.add_lua_processor (track, name)
	local proc = ARDOUR.LuaAPI.new_luaproc (Session, name)
	assert (not proc:isnil (), "no Lua DSP script named " .. name)
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "cannot add " .. name)
	return proc
end

-- "CHECK<tab>ok|fail<tab>name<tab>detail": the lines run.sh counts.
function M.check (name, ok, detail)
	print (string.format ("CHECK\t%s\t%s\t%s", ok and "ok" or "fail", name, detail or ""))
	return ok
end

return M
