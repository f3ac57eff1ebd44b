// The shared library's one exported symbol.
#include "VelkSpireBand.h"
#include "vst/VstEntry.h"

extern "C" __attribute__((visibility("default"))) kyx::vst::AEffect* VSTPluginMain(
    kyx::vst::audioMasterCallback host) {
    return kyx::vst::createEffect(host, []() -> kyx::Plugin* { return new vsb::VelkSpireBand; });
}
