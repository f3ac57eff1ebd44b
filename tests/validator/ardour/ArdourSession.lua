-- What both Ardour checks do with a session, loaded by their scripts with
-- dofile: the dummy backend, test audio from Ardour's own noise generator
-- bounced into a region, a track that plays it, and exports.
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

-- Exports the session's test range to FOLDER/out/NAME.wav with the preset.
function M.export(s, folder, preset, name)
  local e = s:simple_export()
  e:set_range(0, M.length)
  e:set_folder(folder .. "/out")
  e:set_name(name)
  assert(e:set_preset(preset), "export preset not found")
  assert(e:run_export(), "export " .. name .. " failed")
  print("EXPORTED " .. name)
end

return M
