// The plain values of the control parameters, remembered with the normalized
// value each was converted from: a cell that did not change since the last
// block is not converted again (the log mappings cost a pow each).
#pragma once

#include <bit>
#include <cstdint>

#include "ParameterInfo.h"

namespace vsb {

template <int32_t N>
struct PlainValueCache {
    uint32_t normalizedBits[N] = {};
    float plain[N] = {};
    bool filled[N] = {};

    // The plain value of parameter `index` whose cell holds `normalized`;
    // the same bits always give the same plain value.
    float toPlain(int32_t index, float normalized, const kyx::ParameterInfo& info) {
        const uint32_t bits = std::bit_cast<uint32_t>(normalized);
        if (!filled[index] || normalizedBits[index] != bits) {
            normalizedBits[index] = bits;
            plain[index] = info.toPlain(normalized);
            filled[index] = true;
        }
        return plain[index];
    }
};

}  // namespace vsb
