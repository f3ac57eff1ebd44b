// The plain values of the control parameters, remembered with the normalized
// value each was converted from: a cell that did not change since the last
// block is not converted again (the log mappings cost a pow each), and a block
// whose cells all stayed the same is told so and rebuilds nothing. While no
// cell took a store since the last block, not even the cells are read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "Plugin.h"

namespace vsb {

template <int32_t N>
struct PlainValueCache {
    uint32_t normalizedBits[N] = {};
    float plain[N] = {};
    uint32_t seenWrites = 0;
    bool filled = false;

    // Reads the cells of parameters 0..N-1 once each and converts those that
    // changed; the same bits always give the same plain value. Returns false
    // when nothing changed since the last call.
    bool update(const kyx::Plugin& plugin) {
        const uint32_t writes = plugin.valueWriteCount();
        if (filled && writes == seenWrites) return false;
        seenWrites = writes;
        uint32_t bits[N];
        uint32_t differing = 0;
        for (int32_t k = 0; k < N; ++k) {
            bits[k] = std::bit_cast<uint32_t>(plugin.getParameterNormalized(k));
            differing |= bits[k] ^ normalizedBits[k];
        }
        if (filled && differing == 0) return false;
        for (int32_t k = 0; k < N; ++k) {
            if (filled && bits[k] == normalizedBits[k]) continue;
            normalizedBits[k] = bits[k];
            plain[k] = plugin.params[static_cast<size_t>(k)].toPlain(std::bit_cast<float>(bits[k]));
        }
        filled = true;
        return true;
    }
};

}  // namespace vsb
