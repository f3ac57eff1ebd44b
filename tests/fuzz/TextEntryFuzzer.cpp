// Arbitrary text typed into every parameter of VelkSpireBand, as through
// effString2Parameter, then shown again as through effGetParamDisplay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

    // The number reader accepts exactly what strtod reads in the C locale
    // (the fuzzer never changes the locale), with the same value.
    char* end = nullptr;
    const double expected = std::strtod(text.c_str(), &end);
    const std::optional<double> got = kyx::parseLeadingNumber(text.c_str());
    if (got.has_value() != (end != text.c_str())) __builtin_trap();
    if (got && !(*got == expected || (*got != *got && expected != expected))) __builtin_trap();
    return 0;
}
