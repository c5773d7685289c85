-- Ardour, headless on JACK: one mono audio track with Lumiro Looper Station
-- MIDI on it, the track given a MIDI input, monitoring its input and rolling.
-- Writes READY when the ports are there and keeps the session running until
-- DONE appears, then saves it. Arguments come from the environment:
-- LUMIRO_ARDOUR_DIR (the work folder) and LUMIRO_ARDOUR_URI (the plug-in).
local dir = os.getenv("LUMIRO_ARDOUR_DIR")
local uri = os.getenv("LUMIRO_ARDOUR_URI")
AudioEngine:set_backend("JACK", "", "")
local s = create_session(dir .. "/session", "pedals", 48000)
assert(s, "Ardour could not create the session")

local track = Session:new_audio_track(1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, false, false):front()
local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
assert(not plugin:isnil(), "Ardour does not find " .. uri)
assert(track:add_processor_by_index(plugin, 0, nil, true), "Ardour could not insert the plug-in")
track:input():add_port("", nil, ARDOUR.DataType("midi"))
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)

local ready = io.open(dir .. "/READY", "w")
ready:write(track:input():audio(0):name() .. "\n" .. track:input():midi(0):name() .. "\n" ..
            track:output():audio(0):name() .. "\n")
ready:close()

for _ = 1, 600 do
    local done = io.open(dir .. "/DONE", "r")
    if done then done:close() break end
    ARDOUR.LuaAPI.usleep(100000)
end
Session:save_state("", false, false, false, false, false)
close_session()
