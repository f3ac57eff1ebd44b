// The shared library's one exported symbol.
#include <cstdlib>

#include "VelkSpireBand.h"
#include "vst/VstEntry.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" __attribute__((visibility("default"))) kyx::vst::AEffect* VSTPluginMain(
    kyx::vst::audioMasterCallback host) {
    return kyx::vst::createEffect(host, []() -> kyx::Plugin* { return new vsb::VelkSpireBand; });
}

// The statically linked C++ runtime keeps an emergency exception pool for the
// life of the library; hosts load and unload plug-ins many times, so hand it
// back when the library is unloaded.
__attribute__((destructor)) static void releaseRuntimePool() { __gnu_cxx::__freeres(); }
