-- What both Ardour checks do with a session, loaded by their scripts with
-- dofile: the dummy backend, test audio from Ardour's own noise generator
-- bounced into a region, a track that plays it, and renders of that track.
local M = {}

M.rate = 48000
M.length = M.rate * 3  -- samples of test audio

function M.startDummyEngine()
  AudioEngine:set_backend("None (Dummy)", "", "")
  AudioEngine:set_sample_rate(M.rate)
  AudioEngine:set_buffer_size(1024)
  assert(AudioEngine:start(false) == 0, "dummy backend did not start")
end

-- Full-scale noise bounced into a region; its first file is printed as the
-- REFERENCE. The generator's track stays silent afterwards.
function M.noiseRegion(s)
  local gen = s:new_audio_track(2, 2, nil, 1, "Gen", ARDOUR.PresentationInfo.max_order,
                                ARDOUR.TrackMode.Normal, true):front()
  local noise = ARDOUR.LuaAPI.new_luaproc(s, "ACE Noise")
  assert(not noise:isnil(), "no noise generator")
  gen:add_processor_by_index(noise, 0, nil, true)
  ARDOUR.LuaAPI.set_processor_param(noise, 0, 0)
  local itt = ARDOUR.InterThreadInfo()
  local region = gen:bounce_range(0, M.length, itt, noise, true, "noise", false)
  assert(not region:isnil(), "bounce failed")
  print("REFERENCE " .. region:source(0):to_filesource():path())
  gen:set_active(false, nil)
  return region
end

-- A stereo track named "Lim" playing the region, with the processor first.
function M.trackWithPlugin(s, region, proc)
  local track = s:new_audio_track(2, 2, nil, 1, "Lim", ARDOUR.PresentationInfo.max_order,
                                  ARDOUR.TrackMode.Normal, true):front()
  track:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
  track:add_processor_by_index(proc, 0, nil, true)
  return track
end

-- The "Lim" track's audio from sample FROM to TO through its processors (the
-- plug-in and the fader, with the track's latency compensated), bounced into
-- a new region NAME.
local function bounce(s, from, to, name)
  local track = s:route_by_name("Lim"):to_track()
  local region = track:bounce_range(from, to, ARDOUR.InterThreadInfo(), track:main_outs(), false, name, false)
  assert(not region:isnil(), "bouncing " .. name .. " failed")
  return region
end

-- Renders the test range into a pair of files and prints "RENDERED NAME PATH"
-- with the left one's path. A bounce, not an export: Ardour 7's headless
-- export now and then corrupts its own heap (munmap_chunk() at the end of an
-- export or when Lua collects the export handle), with or without any
-- plug-in on the track.
function M.render(s, name)
  print("RENDERED " .. name .. " " .. bounce(s, 0, M.length, name):source(0):to_filesource():path())
end

-- Two seconds of silence past the test range through the track, thrown
-- away: time for the plug-in's control glides to reach what was set, the same
-- on a loaded machine as on an idle one.
function M.settle(s) bounce(s, M.length, M.length + 2 * M.rate, "settle") end

return M
