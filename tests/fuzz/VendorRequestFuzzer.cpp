// The descriptor extension of VelkSpireBand with fuzzed sub-requests: set all
// values from arbitrary floats, read them back, and describe.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzInvariants.h"
#include "VelkSpireBand.h"
#include "vst/VendorRequests.h"

namespace {

using kyx::vst::kDescribe;
using kyx::vst::kGetAllValues;
using kyx::vst::kSetAllValues;
// Request codes 0 to 4 are tried. That is two more than the three requests named above, so
// unsupported codes are reached too.
constexpr int32_t kHighestTriedRequest = 4;

// Room for the count and every parameter's value, or for the text pointer.
union Request {
    // Setting puts a count in front of the values, while reading back fills them from the very
    // start. The two layouts are four bytes apart, so values must be read through the member that
    // belongs to the request.
    struct {
        int32_t count;
        float values[vsb::param::kCount];
    } set;
    float values[vsb::param::kCount];
    const char* text;
};

// Asks for the description once, on the first call, and keeps a copy for the life of the process.
// Later descriptions are compared with it, whatever values have been set since.
const std::string& firstDescription(vsb::VelkSpireBand& plugin) {
    static const std::string text = [&] {
        Request r{};
        const int32_t length = plugin.handleVendorRequest(kDescribe, &r);
        return std::string(r.text, static_cast<size_t>(length));
    }();
    return text;
}

}  // namespace

// The plug-in is static, so its state carries over from one input to the next and a failure may
// depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vsb::VelkSpireBand plugin;
    if (size < 1) return 0;
    const int32_t request = data[0] % (kHighestTriedRequest + 1);
    const uint8_t* rest = data + 1;
    const size_t restSize = size - 1;

    Request r{};
    r.set.count = plugin.numParameters();
    // The first byte's high bit lets the input choose the count itself.
    if ((data[0] & 0x80) != 0 && restSize >= sizeof(int32_t)) {
        std::memcpy(&r.set.count, rest, sizeof(int32_t));
    }
    // Starts at the same byte as the count above, so a chosen count doubles as the first value. A
    // short input leaves the remaining values at 0.
    std::memcpy(r.set.values, rest, restSize < sizeof r.set.values ? restSize : sizeof r.set.values);

    const int32_t result = plugin.handleVendorRequest(request, &r);
    if (request == kDescribe) {
        const std::string& first = firstDescription(plugin);
        if (result != static_cast<int32_t>(first.size()) ||
            std::memcmp(r.text, first.data(), first.size()) != 0 || r.text[result] != '\0')
            vsbfuzz::fail("description changed");
    } else if (request == kSetAllValues) {
        const bool accepted = r.set.count == plugin.numParameters();
        if (result != (accepted ? plugin.numParameters() : 0)) vsbfuzz::fail("wrong set result");
    }

    Request readBack{};
    if (plugin.handleVendorRequest(kGetAllValues, &readBack) != plugin.numParameters())
        vsbfuzz::fail("wrong get result");
    // The input bytes may form NaN or infinity as floats; neither may come back as a plain value.
    for (int32_t i = 0; i < plugin.numParameters(); ++i)
        if (!std::isfinite(readBack.values[i])) vsbfuzz::fail("plain value not finite", i);
    vsbfuzz::checkInvariants(plugin);
    return 0;
}
