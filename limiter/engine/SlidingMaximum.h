// Maximum of a detector over the current sample and the 192 before it, as a
// monotone queue in a fixed ring (amortised O(1) per sample).
#pragma once

#include <cstdint>

namespace vsb {

constexpr int32_t kLookaheadSamples = 192;
constexpr int32_t kSlidingMaximumCapacity = 512;

struct SlidingMaximum {
    float value[kSlidingMaximumCapacity] = {};
    uint64_t time[kSlidingMaximumCapacity] = {};
    uint64_t clock = 0;
    int32_t head = 0;
    int32_t tail = 0;

    // Pushes d and returns the largest value of the window.
    float process(float d);
};

}  // namespace vsb
