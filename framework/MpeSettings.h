// The record a host passes with an MPE settings request: 64 bytes, int32
// fields in the processor's byte order.
#pragma once

#include <cstdint>

namespace kyx {

enum MpeRequest : int32_t { kMpeRead = 1, kMpeWrite = 2 };

struct MpeSettings {
    int32_t size;                // as the host allocated it; at least 64
    int32_t version;             // a read writes 1; a write ignores it
    int32_t enabled;             // 0 off, anything else on
    int32_t zone;                // 1 upper (master on channel 16), else lower
    int32_t firstMemberChannel;  // 0-based
    int32_t lastMemberChannel;   // 0-based
    int32_t bendRange;           // member pitch-bend range in semitones
    uint8_t reserved[36];
};
static_assert(sizeof(MpeSettings) == 64, "MpeSettings must match the host's 64-byte record");

}  // namespace kyx
