-- One round of the real-DAW check, run by ardour7-lua (see scripts/ardour-check.sh): a new
-- session with a track that plays a 1 kHz test tone into the plug-in with non-default controls,
-- rendered, saved, closed, reopened and rendered again. Writes "ok" to QM_STATUS_FILE at the end;
-- anything else there, or nothing, is a failure.

local folder = os.getenv ("QM_SESSION_DIR")
local out = os.getenv ("QM_OUT_DIR")
local statusFile = os.getenv ("QM_STATUS_FILE")
local preset = os.getenv ("QM_EXPORT_PRESET")
local name = "quillmere"
local plugin = "Quillmere Vocal Saturation Plugin"
-- The controls the session stores, as normalised values: Input 12 dB, Mix 0.8, Output 0 dB.
local controls = { [0] = 0.4, [1] = 0.8, [2] = 1.0 }

local function finish (text)
	local f = io.open (statusFile, "w")
	f:write (text, "\n")
	f:close ()
end

local function render (file)
	local e = Session:simple_export ()
	e:set_folder (out .. "/" .. file)
	e:set_name (file)
	e:set_range (0, 96000) -- 2 s at 48 kHz
	e:set_preset (preset)
	return e:run_export ()
end

local function check_controls (q, when)
	for i, want in pairs (controls) do
		local got = ARDOUR.LuaAPI.get_processor_param (q, i)
		if math.abs (got - want) > 1.0e-6 then
			return string.format ("%s: control %d is %.9f, not %.9f", when, i, got, want)
		end
	end
	return nil
end

local function first_round ()
	if create_session (folder, name, 48000) == nil then return "cannot create the session" end
	local track = Session:new_audio_track (1, 2, nil, 1, "Voice", -1, ARDOUR.TrackMode.Normal, true):front ()
	track:input ():disconnect_all (nil)

	local tone = ARDOUR.LuaAPI.new_plugin (Session, "SinGen", ARDOUR.PluginType.Lua, "")
	if tone:isnil () or track:add_processor_by_index (tone, 0, nil, true) ~= 0 then return "cannot add the test tone" end
	ARDOUR.LuaAPI.set_processor_param (tone, 0, 1000)
	ARDOUR.LuaAPI.set_processor_param (tone, 1, -6)

	local q = ARDOUR.LuaAPI.new_plugin (Session, plugin, ARDOUR.PluginType.VST3, "")
	if q:isnil () then return "the plug-in is not found" end
	if track:add_processor_by_index (q, 1, nil, true) ~= 0 then return "cannot add the plug-in" end
	for i, value in pairs (controls) do ARDOUR.LuaAPI.set_processor_param (q, i, value) end

	local problem = check_controls (q, "before saving")
	if problem then return problem end
	if not render ("before") then return "the first render failed" end
	if Session:save_state ("", false, false, false, false, false) ~= 0 then return "cannot save the session" end
	close_session ()
	return nil
end

local function second_round ()
	if load_session (folder, name) == nil then return "cannot reopen the session" end
	local track = Session:route_by_name ("Voice")
	if track:isnil () then return "the reopened session has no track" end
	local q = track:nth_plugin (1)
	if q:isnil () or q:display_name () ~= plugin then return "the reopened track has lost the plug-in" end
	local problem = check_controls (q, "after reopening")
	if problem then return problem end
	if not render ("after") then return "the second render failed" end
	close_session ()
	return nil
end

local problem = first_round () or second_round ()
finish (problem or "ok")
