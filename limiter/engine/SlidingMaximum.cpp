#include "SlidingMaximum.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "SimdLanes.h"

namespace vsb {

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

inline int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
inline int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

using simd::Float4;
using simd::Int4;
constexpr int32_t kLanes = 4;
static_assert(kSlidingMaximumBlock % kLanes == 0 && kSlidingMaximumBlock <= 64, "one bit per sample in a word");

// Per lane the larger value; detectors are never NaN.
inline Float4 larger(Float4 a, Float4 b) { return a > b ? a : b; }

}  // namespace

float SlidingMaximum::process(float d) {
    // Entries older than the window (the new sample plus the 192 before it) leave first.
    while (head != tail && time[head] + kLookaheadSamples < clock) head = nextSlot(head);

    // Entries not larger than d can never be the maximum again.
    while (tail != head && value[previousSlot(tail)] <= d) tail = previousSlot(tail);

    value[tail] = d;
    time[tail] = clock;
    clock = clock + 1;
    tail = nextSlot(tail);
    return value[head];
}

VSB_WIDE_KERNEL
void SlidingMaximum::processBlock(const float* d, int32_t n, float* maxima) {
    // The window maximum is the larger of the oldest queue entry still in the
    // window and the maximum of the block so far. The old entries head the
    // queue one after the other: entry e stays in the window up to the step
    // at which the clock reaches time[e] + 192.
    const uint64_t start = clock;
    const int32_t oldTail = tail;
    float oldMax[kSlidingMaximumBlock];
    float maxima4[kSlidingMaximumBlock];
    int32_t i = 0;
    int32_t oldHead = head;
    while (i < n && oldHead != oldTail) {
        const int64_t lastStep =
            static_cast<int64_t>(time[oldHead] + kLookaheadSamples) - static_cast<int64_t>(start);
        const int32_t end = lastStep >= n - 1 ? n : static_cast<int32_t>(lastStep + 1);
        for (; i < end; ++i) oldMax[i] = value[oldHead];
        if (end < n) oldHead = nextSlot(oldHead);
    }
    for (; i < n; ++i) oldMax[i] = -INFINITY;

    // The run padded with −inf to whole groups of lanes: −inf is never the
    // maximum and never stays in the queue.
    float run[kSlidingMaximumBlock];
    std::copy(d, d + n, run);
    std::fill(run + n, run + kSlidingMaximumBlock, -INFINITY);
    const int32_t groups = (n + kLanes - 1) / kLanes;

    // Running maximum of the run, a few lanes at a time: within a group by
    // shifting in zeros and comparing (zero is neutral, the values are not
    // negative), then with the maximum of the groups before.
    const Float4 zero = {};
    float before = -INFINITY;
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t j = g * kLanes;
        Float4 v = simd::load4(run + j);
        v = larger(v, __builtin_shufflevector(v, zero, 4, 0, 1, 2));
        v = larger(v, __builtin_shufflevector(v, zero, 4, 5, 0, 1));
        v = larger(v, simd::broadcast4(before));
        before = v[kLanes - 1];
        simd::store4(maxima4 + j, larger(simd::load4(oldMax + j), v));
    }
    const float blockMax = before;
    std::copy(maxima4, maxima4 + n, maxima);

    // The queue after the block: the old entries still in the window and larger
    // than every new value, then each new value larger than all after it.
    head = oldHead;
    tail = oldTail;
    while (tail != head && value[previousSlot(tail)] <= blockMax) tail = previousSlot(tail);

    // Which values stay, as one bit per sample: a value stays when it is
    // larger than the maximum of everything after it (a running maximum from
    // the end, group by group, zeros shifted in). The last value always stays.
    uint64_t stays = uint64_t{1} << (n - 1);
    float after = -INFINITY;
    for (int32_t g = groups - 1; g >= 0; --g) {
        const int32_t j = g * kLanes;
        const Float4 v = simd::load4(run + j);
        Float4 u = larger(v, __builtin_shufflevector(v, zero, 1, 2, 3, 4));
        u = larger(u, __builtin_shufflevector(u, zero, 2, 3, 4, 5));
        u = larger(u, simd::broadcast4(after));
        // The maximum after each sample: u shifted down a lane, `after` in the
        // top one (put into lane 0, then rotated: two instructions).
        Float4 rotated = u;
        rotated[0] = after;
        const Float4 later = __builtin_shufflevector(rotated, rotated, 1, 2, 3, 0);
        after = u[0];
        stays |= static_cast<uint64_t>(simd::laneBits4(v > later)) << j;
    }
    for (; stays != 0; stays &= stays - 1) {
        const int32_t j = __builtin_ctzll(stays);
        value[tail] = d[j];
        time[tail] = start + static_cast<uint64_t>(j);
        tail = nextSlot(tail);
    }
    clock = start + static_cast<uint64_t>(n);
}


}  // namespace vsb
