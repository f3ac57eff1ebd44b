// What must hold after every fuzz input, whatever the input did.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Plugin.h"

namespace vsbfuzz {

[[noreturn]] inline void fail(const char* what, int index = -1) {
    std::fprintf(stderr, "invariant broken: %s (parameter %d)\n", what, index);
    std::abort();
}

// Every value cell holds a number within 0..1.
inline void checkValueCells(const kyx::Plugin& plugin) {
    for (int32_t i = 0; i < plugin.numParameters(); ++i) {
        const float v = plugin.getParameterNormalized(i);
        if (!(v >= 0.0f && v <= 1.0f)) fail("value cell outside 0..1", i);
    }
}

// The state as it now stands can be saved, loaded and saved to the same bytes.
inline void checkChunkReadsBack(kyx::Plugin& plugin) {
    const auto [data, size] = plugin.getChunk();
    const std::vector<uint8_t> saved(data, data + size);
    if (!plugin.setChunk(saved.data(), saved.size())) fail("own chunk refused");
    const auto [again, againSize] = plugin.getChunk();
    if (againSize != saved.size() || std::memcmp(again, saved.data(), againSize) != 0)
        fail("chunk changed on reading back");
    checkValueCells(plugin);
}

inline void checkInvariants(kyx::Plugin& plugin) {
    checkValueCells(plugin);
    checkChunkReadsBack(plugin);
}

}  // namespace vsbfuzz
