// The LV2 library's one exported symbol.
#include <lv2/core/lv2.h>

#include "BundleNames.h"
#include "VelkSpireBand.h"
#include "lv2/Lv2Entry.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
    static const kyx::lv2::Descriptor descriptor = kyx::lv2::makeDescriptor(
        vsb::kLv2Uri, []() -> kyx::Plugin* { return new vsb::VelkSpireBand; });
    return index == 0 ? &descriptor.lv2 : nullptr;
}

// The statically linked C++ runtime keeps an emergency exception pool for the
// life of the library; hosts load and unload plug-ins many times, so hand it
// back when the library is unloaded.
__attribute__((destructor)) static void releaseRuntimePool() { __gnu_cxx::__freeres(); }
