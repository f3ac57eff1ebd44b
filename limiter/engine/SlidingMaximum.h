// Maximum of a detector over the current sample and the 192 before it, as a
// monotone queue in a fixed ring (amortised O(1) per sample).
#pragma once

#include <cstdint>

namespace vsb {

constexpr int32_t kLookaheadSamples = 192;
constexpr int32_t kSlidingMaximumCapacity = 512;
// Longest run that processBlock takes at once: shorter than the window, so
// no value pushed within a run leaves the window during that run.
constexpr int32_t kSlidingMaximumBlock = 64;

static_assert((kSlidingMaximumCapacity & (kSlidingMaximumCapacity - 1)) == 0, "ring index by mask");
static_assert(kSlidingMaximumBlock <= kLookaheadSamples);

struct SlidingMaximum {
    // Entries from head (oldest, largest) to tail (newest), decreasing.
    float value[kSlidingMaximumCapacity] = {};
    uint64_t time[kSlidingMaximumCapacity] = {};
    uint64_t clock = 0;
    int32_t head = 0;
    int32_t tail = 0;

    // Pushes d and returns the largest value of the window.
    float process(float d);

    // Pushes d[0..n) (1 ≤ n ≤ kSlidingMaximumBlock, each value ≥ +0 as the
    // limiter's detectors are: no NaN, no negative value) and writes the
    // window maximum after each push, as n calls of process would; the live
    // entries of the queue end up the same.
    void processBlock(const float* d, int32_t n, float* maxima);

    // processBlock on two windows over runs of the same length, as for the two
    // channels of a stereo detector, sharing one pass over the run.
    static void processBlockPair(SlidingMaximum& first, SlidingMaximum& second, const float* dFirst,
                                 const float* dSecond, int32_t n, float* maximaFirst, float* maximaSecond);

    // processBlockPair without the maxima, for a caller that needs none of
    // them, on `count` windows (an even number) in one call: window k takes
    // d[k], windows 2j and 2j + 1 as one pair. The queues end up the same.
    static void advancePairs(SlidingMaximum* const* windows, const float* const* d, int32_t count, int32_t n);

    // The largest live entry (the head), +0 for an empty queue: no window
    // maximum until the next push exceeds it, nor the larger of it and that push.
    float largestEntry() const { return head != tail ? value[head] : 0.0f; }

    // Number of live entries in the queue.
    int32_t size() const {
        const int32_t n = tail - head;
        return n < 0 ? n + kSlidingMaximumCapacity : n;
    }
};

}  // namespace vsb
