// Arbitrary bytes as a state chunk for a fresh VelkSpireBand.
#include <cstddef>
#include <cstdint>

#include "FuzzInvariants.h"
#include "VelkSpireBand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vsb::VelkSpireBand plugin;
    plugin.setChunk(data, size);
    vsbfuzz::checkInvariants(plugin);
    return 0;
}
