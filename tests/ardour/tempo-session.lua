-- Ardour, headless on JACK: a session at 100 bpm with one mono audio track
-- carrying Lumiro Looper Station (LV2). First run (LUMIRO_ARDOUR_STEP=create):
-- makes the session, saves it and quits, so that the caller can give the
-- plug-in its settings in the saved state. Second run (play): opens it,
-- monitors the track's input, rolls, writes READY with the ports and keeps
-- running until DONE appears. Environment: LUMIRO_ARDOUR_DIR (the work
-- folder), LUMIRO_ARDOUR_URI (the plug-in), LUMIRO_ARDOUR_STEP.
local dir = os.getenv("LUMIRO_ARDOUR_DIR")
local uri = os.getenv("LUMIRO_ARDOUR_URI")
local step = os.getenv("LUMIRO_ARDOUR_STEP")
AudioEngine:set_backend("JACK", "", "")

if step == "create" then
    local s = create_session(dir .. "/session", "tempo", 48000)
    assert(s, "Ardour could not create the session")
    local tm = Temporal.TempoMap.fetch_writable()
    tm:set_tempo(Temporal.Tempo(100, 100, 4), Temporal.timepos_t(0))
    Temporal.TempoMap.update(tm)
    local track = Session:new_audio_track(1, 2, nil, 1, "voice", ARDOUR.PresentationInfo.max_order,
                                          ARDOUR.TrackMode.Normal, false, false):front()
    local plugin = ARDOUR.LuaAPI.new_plugin(Session, uri, ARDOUR.PluginType.LV2, "")
    assert(not plugin:isnil(), "Ardour does not find " .. uri)
    assert(track:add_processor_by_index(plugin, 0, nil, true), "Ardour could not insert the plug-in")
    Session:save_state("", false, false, false, false, false)
    close_session()
    return
end

local s = load_session(dir .. "/session", "tempo")
assert(s, "Ardour could not open the session")
local track = Session:route_by_name("voice"):to_track()
track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
print("tempo at the start: " .. Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)))
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
local ready = io.open(dir .. "/READY", "w")
ready:write(track:input():audio(0):name() .. "\n" .. track:output():audio(0):name() .. "\n")
ready:close()
for _ = 1, 600 do
    local done = io.open(dir .. "/DONE", "r")
    if done then done:close() break end
    ARDOUR.LuaAPI.usleep(100000)
end
close_session()
