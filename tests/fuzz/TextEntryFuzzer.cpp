// Arbitrary text typed into every parameter of VelkSpireBand, as through
// effString2Parameter, then shown again as through effGetParamDisplay.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInvariants.h"
#include "VelkSpireBand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vsb::VelkSpireBand plugin;
    // The host hands over a terminated text; stop at the first zero like it would.
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (int32_t i = 0; i < plugin.numParameters(); ++i) {
        plugin.setParameterFromText(i, text.c_str());
        (void)plugin.parameterDisplayText(i);
    }
    vsbfuzz::checkInvariants(plugin);
    return 0;
}
