-- Run by ardour7-lua on the dummy backend, in two passes.
-- "render": creates a session with a stereo track holding the LV2 plug-in,
-- prints what Ardour reports about it, renders the track's audio (noise from
-- Ardour's own generator, bounced into a region) with the plug-in limiting and
-- with its Bypass on, then sets every control to a value away from its
-- default, prints them, renders again and saves the session.
-- "reopen": loads that session, prints the controls again and renders once
-- more, which must sound as the render made before saving.
-- Arguments: pass, session folder, plug-in URI.
local pass, folder, uri = arg[1], arg[2], arg[3]
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local session = dofile(here .. "../ardour/ArdourSession.lua")
local bypassParam = 9
local numControls = 31

session.startDummyEngine()

local function printControls(proc)
  for n = 0, numControls - 1 do
    local value = ARDOUR.LuaAPI.get_processor_param(proc, n)
    print(string.format("CONTROL %d %.9g", n, value))
  end
end

if pass == "reopen" then
  local s = load_session(folder, "render")
  assert(s, "the saved session does not open")
  local track = s:route_by_name("Lim")
  assert(not track:isnil(), "the track is gone")
  local proc = track:nth_plugin(0)
  assert(not proc:isnil(), "the plug-in is gone")
  printControls(proc)
  session.settle(s)
  session.render(s, "reopened")
  -- The last line run-lua-session.sh looks for.
  print("DONE")
  close_session()
  return
end

local s = create_session(folder, "render", session.rate)
assert(s, "no session")
local region = session.noiseRegion(s)
local proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Ardour cannot instantiate " .. uri)
local track = session.trackWithPlugin(s, region, proc)
local plugin = proc:to_insert():plugin(0)
local info = plugin:get_info()
print("NAME " .. plugin:name())
print("VENDOR " .. plugin:maker())
print("URI " .. plugin:unique_id())
print("INPUTS " .. info.n_inputs:n_audio())
print("OUTPUTS " .. info.n_outputs:n_audio())
print("LATENCY " .. proc:signal_latency())


ARDOUR.LuaAPI.set_processor_param(proc, bypassParam, 0)
session.render(s, "limited")
ARDOUR.LuaAPI.set_processor_param(proc, bypassParam, 1)
session.render(s, "bypassed")

-- The moved controls go to a fresh instance, as the reopened session's is:
-- the slow loudness analysis would otherwise carry the renders above into
-- the one compared with the reopened session's.
track:remove_processor(proc, nil, true)
proc = ARDOUR.LuaAPI.new_plugin(s, uri, ARDOUR.PluginType.LV2, "")
assert(not proc:isnil(), "Ardour cannot instantiate " .. uri .. " again")
track:add_processor_by_index(proc, 0, nil, true)
-- Every control away from its default, in its own unit (bypass stays off).
local moved = {6, -2.5, 250, 1, -16, 40, 2, 35, 20, 0, 1, 3, 90, 420, 1500, 8000,
               -3, 2, 1.5, -1, 4, -12, -6, -9, -2, -18, 300, 200, 60, 30, 700}
for n = 0, numControls - 1 do
  ARDOUR.LuaAPI.set_processor_param(proc, n, moved[n + 1])
end
printControls(proc)
session.settle(s)
session.render(s, "moved")
s:save_state("", false, false, false, false, false)
-- The last line run-lua-session.sh looks for.
print("DONE")
close_session()
