#include "SlidingMaximum.h"

#include <cmath>

#include "SimdLanes.h"

namespace vsb {

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

inline int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
inline int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

using simd::Float4;
constexpr int32_t kLanes = 4;
constexpr int32_t kMaxGroups = kSlidingMaximumBlock / kLanes;
static_assert(kSlidingMaximumBlock % kLanes == 0 && kSlidingMaximumBlock <= 64, "one bit per sample in a word");

// Per lane the larger value; detectors are never NaN and never −0, so any
// grouping of these comparisons picks the same bits.
inline Float4 larger(Float4 a, Float4 b) { return a > b ? a : b; }

const Float4 kNone = simd::broadcast4(-INFINITY);

// Group j..j+3 of a run of n values, −inf past the end: never the maximum,
// never kept in the queue.
inline Float4 loadGroup(const float* d, int32_t j, int32_t n) {
    if (j + kLanes <= n) return simd::load4(d + j);
    Float4 v = kNone;
    for (int32_t k = 0; j + k < n; ++k) v[k] = d[j + k];
    return v;
}

// Writes the lanes of group j..j+3 that lie before n.
inline void storeGroup(float* out, int32_t j, int32_t n, Float4 v) {
    if (j + kLanes <= n) {
        simd::store4(out + j, v);
        return;
    }
    for (int32_t k = 0; j + k < n; ++k) out[j + k] = v[k];
}

// Running maxima within a group, −inf shifted in: from lane 0 up, from lane 3 down.
inline Float4 maxUpwards(Float4 v) {
    v = larger(v, __builtin_shufflevector(v, kNone, 4, 0, 1, 2));
    return larger(v, __builtin_shufflevector(v, kNone, 4, 5, 0, 1));
}

inline Float4 maxDownwards(Float4 v) {
    v = larger(v, __builtin_shufflevector(v, kNone, 1, 2, 3, 4));
    return larger(v, __builtin_shufflevector(v, kNone, 2, 3, 4, 5));
}

inline Float4 broadcastLane0(Float4 v) { return __builtin_shufflevector(v, v, 0, 0, 0, 0); }
inline Float4 broadcastLane3(Float4 v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3); }

// One run on each of kChannels windows with their loops interleaved, so the
// channels' running-maximum chains overlap.
//
// The window maximum after step i is the larger of the maximum of the run up
// to i and the largest old entry still in the window at step i. Old entry e
// stays up to step lastStep(e) = time[e] + 192 − start; values fall and last
// steps rise from head to tail, so the old part at step i is the maximum of
// the entries with lastStep ≥ i: a running maximum from the end over the old
// values placed at their last steps.
template <int32_t kChannels>
[[gnu::always_inline]] inline void slide(SlidingMaximum* const (&windows)[kChannels],
                                         const float* const (&d)[kChannels], int32_t n,
                                         float* const (&maxima)[kChannels]) {
    const int32_t groups = (n + kLanes - 1) / kLanes;
    uint64_t start[kChannels];
    int32_t oldTail[kChannels];
    // byLastStep[c][1 + s]: the old entry whose last step is s; slot 0 takes
    // the entry that left just before the run.
    float byLastStep[kChannels][kSlidingMaximumBlock + kLanes];
    Float4 oldAfter[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        SlidingMaximum& w = *windows[c];
        start[c] = w.clock;
        oldTail[c] = w.tail;
        for (int32_t j = 0; j < kSlidingMaximumBlock + kLanes; j += kLanes) simd::store4(byLastStep[c] + j, kNone);
        // Entries that leave during the run go to their last steps; the first
        // one that outlasts it covers the whole run.
        int32_t e = w.head;
        while (e != oldTail[c]) {
            const int64_t lastStep = static_cast<int64_t>(w.time[e] + kLookaheadSamples) - static_cast<int64_t>(start[c]);
            if (lastStep >= n - 1) break;
            byLastStep[c][lastStep < 0 ? 0 : lastStep + 1] = w.value[e];
            e = nextSlot(e);
        }
        w.head = e;
        oldAfter[c] = e != oldTail[c] ? simd::broadcast4(w.value[e]) : kNone;
    }

    // From the end: the old part of each step, and the maximum of the run
    // from each step on (with −inf one past the end).
    float oldMax[kChannels][kSlidingMaximumBlock];
    float fromHere[kChannels][kSlidingMaximumBlock + kLanes];
    Float4 after[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        after[c] = kNone;
        simd::store4(fromHere[c] + groups * kLanes, kNone);
    }
    for (int32_t g = groups - 1; g >= 0; --g) {
        const int32_t j = g * kLanes;
        for (int32_t c = 0; c < kChannels; ++c) {
            const Float4 u = larger(maxDownwards(loadGroup(d[c], j, n)), after[c]);
            simd::store4(fromHere[c] + j, u);
            after[c] = broadcastLane0(u);
            const Float4 o = larger(maxDownwards(simd::load4(byLastStep[c] + 1 + j)), oldAfter[c]);
            simd::store4(oldMax[c] + j, o);
            oldAfter[c] = broadcastLane0(o);
        }
    }

    // From the start: the window maxima, and which values stay in the queue
    // (one bit per sample): those larger than everything after them.
    Float4 before[kChannels];
    uint64_t stays[kChannels];
    for (int32_t c = 0; c < kChannels; ++c) {
        before[c] = kNone;
        stays[c] = 0;
    }
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t j = g * kLanes;
        for (int32_t c = 0; c < kChannels; ++c) {
            const Float4 v = larger(maxUpwards(loadGroup(d[c], j, n)), before[c]);
            before[c] = broadcastLane3(v);
            storeGroup(maxima[c], j, n, larger(v, simd::load4(oldMax[c] + j)));
            const Float4 here = simd::load4(fromHere[c] + j);
            const Float4 later = simd::load4(fromHere[c] + j + 1);
            stays[c] |= static_cast<uint64_t>(simd::laneBits4(here > later)) << j;
        }
    }

    // The queue after the run: the old entries still in the window and larger
    // than every new value, then the new values that stay.
    for (int32_t c = 0; c < kChannels; ++c) {
        SlidingMaximum& w = *windows[c];
        const float runMax = before[c][0];
        int32_t tail = oldTail[c];
        while (tail != w.head && w.value[previousSlot(tail)] <= runMax) tail = previousSlot(tail);
        for (uint64_t s = stays[c]; s != 0; s &= s - 1) {
            const int32_t j = __builtin_ctzll(s);
            w.value[tail] = d[c][j];
            w.time[tail] = start[c] + static_cast<uint64_t>(j);
            tail = nextSlot(tail);
        }
        w.tail = tail;
        w.clock = start[c] + static_cast<uint64_t>(n);
    }
}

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
    slide<1>({this}, {d}, n, {maxima});
}

VSB_WIDE_KERNEL
void SlidingMaximum::processBlockPair(SlidingMaximum& first, SlidingMaximum& second, const float* dFirst,
                                      const float* dSecond, int32_t n, float* maximaFirst, float* maximaSecond) {
    slide<2>({&first, &second}, {dFirst, dSecond}, n, {maximaFirst, maximaSecond});
}

}  // namespace vsb
