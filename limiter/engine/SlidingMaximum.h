// Maximum of a detector over the current sample and the 192 before it, as a
// monotone queue in a fixed ring (amortised O(1) per sample).
#pragma once

#include <cstdint>

namespace vsb {

constexpr int32_t kLookaheadSamples = 192;
constexpr int32_t kSlidingMaximumCapacity = 512;

struct SlidingMaximum {
    // Entries from head (oldest, largest) to tail (newest), decreasing.
    float value[kSlidingMaximumCapacity] = {};
    uint64_t time[kSlidingMaximumCapacity] = {};
    uint64_t clock = 0;
    int32_t head = 0;
    int32_t tail = 0;

    // Pushes d and returns the largest value of the window.
    float process(float d);

    // Number of live entries in the queue.
    int32_t size() const {
        const int32_t n = tail - head;
        return n < 0 ? n + kSlidingMaximumCapacity : n;
    }
};

}  // namespace vsb
