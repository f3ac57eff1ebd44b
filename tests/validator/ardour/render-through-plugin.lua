-- Run by ardour7-lua on the dummy backend: creates a session with a stereo
-- track holding the plug-in, prints what Ardour reports about it, and
-- renders the track's audio (noise made by Ardour's own noise generator and
-- bounced into a region) once with the plug-in limiting and once with its
-- Bypass parameter on, then sets the stepped parameters to each of their
-- values. Argument: session folder.
local folder = arg[1]
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local session = dofile(here .. "ArdourSession.lua")
local bypassParam = 9
local steppedParams = { 6, 11 }  -- Style, Band Solo

session.startDummyEngine()
local s = create_session(folder, "render", session.rate)
assert(s, "no session")
local region = session.noiseRegion(s)
local proc = ARDOUR.LuaAPI.new_plugin(s, "VelkSpireBand", ARDOUR.PluginType.LXVST, "")
assert(not proc:isnil(), "Ardour cannot instantiate VelkSpireBand")
session.trackWithPlugin(s, region, proc)
local plugin = proc:to_insert():plugin(0)
local info = plugin:get_info()
print("NAME " .. plugin:name())
print("VENDOR " .. plugin:maker())
print("UNIQUEID " .. plugin:unique_id())
print("INPUTS " .. info.n_inputs:n_audio())
print("OUTPUTS " .. info.n_outputs:n_audio())
print("PARAMETERS " .. plugin:parameter_count())
print("LATENCY " .. proc:signal_latency())

ARDOUR.LuaAPI.set_processor_param(proc, bypassParam, 0)
session.render(s, "limited")
ARDOUR.LuaAPI.set_processor_param(proc, bypassParam, 1)
session.render(s, "bypassed")
-- Stepped parameters as a user picks them: every step of Ardour's own
-- descriptor, each saved in a snapshot whose chunk shows what the plug-in took.
for _, p in ipairs(steppedParams) do
  local _, t = plugin:get_parameter_descriptor(p, ARDOUR.ParameterDescriptor())
  local d = t[2]
  print(string.format("DESCRIPTOR %d %.9g %.9g %.9g", p, d.lower, d.upper, d.step))
  local k = 0
  while d.step > 0 and d.lower + k * d.step <= d.upper + d.step / 2 do
    ARDOUR.LuaAPI.set_processor_param(proc, p, d.lower + k * d.step)
    s:save_state("choice-" .. p .. "-" .. k, false, false, false, false, false)
    print(string.format("CHOICE %d %d", p, k))
    k = k + 1
  end
end
ARDOUR.LuaAPI.set_processor_param(proc, bypassParam, 1)
s:save_state("", false, false, false, false, false)
-- The last line run-lua-session.sh looks for.
print("DONE")
close_session()
