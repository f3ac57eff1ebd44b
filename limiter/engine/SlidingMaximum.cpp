#include "SlidingMaximum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lanes/Lanes.h"

// The eight-lane helpers are always inlined and take their vectors by
// reference, so no 256-bit vector crosses a call and the compiler's warning
// about returning one without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vsb {

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

inline int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
inline int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

using simd::Float4;
using simd::Int4;
// Two channels side by side: lanes 0..3 the first, 4..7 the second. Every
// shuffle stays within its half, so one 256-bit instruction serves both
// channels under AVX2 and the halves split cleanly elsewhere.
using simd::Float8;
using simd::Int8;
constexpr int32_t kLanes = 4;
constexpr int32_t kMaxGroups = kRunSamples / kLanes;
static_assert(kRunSamples % kLanes == 0 && kRunSamples <= 64, "one bit per sample in a word");

#define VSB_LANES [[gnu::always_inline]] inline

// Per lane the larger value; detectors are never NaN and never −0, so any
// grouping of these comparisons picks the same bits.
template <typename Lanes>
VSB_LANES Lanes larger(const Lanes& a, const Lanes& b) {
    return a > b ? a : b;
}

template <typename Lanes>
VSB_LANES Lanes none() {
    return Lanes{} - INFINITY;
}

// Running maxima within each group of four lanes: from the group's first lane
// up, and from its last lane down. Each step compares a lane with one before
// it (after it), or with itself where there is none: the maximum of a lane
// and itself is the lane, so no −inf has to be blended in.
VSB_LANES Float4 maxUpwards(const Float4& v) {
    const Float4 u = larger(v, __builtin_shufflevector(v, v, 0, 0, 1, 2));
    return larger(u, __builtin_shufflevector(u, u, 0, 1, 0, 1));
}
VSB_LANES Float8 maxUpwards(const Float8& v) {
    const Float8 u = larger(v, __builtin_shufflevector(v, v, 0, 0, 1, 2, 4, 4, 5, 6));
    return larger(u, __builtin_shufflevector(u, u, 0, 1, 0, 1, 4, 5, 4, 5));
}
VSB_LANES Float4 maxDownwards(const Float4& v) {
    const Float4 u = larger(v, __builtin_shufflevector(v, v, 1, 2, 3, 3));
    return larger(u, __builtin_shufflevector(u, u, 2, 3, 2, 3));
}
VSB_LANES Float8 maxDownwards(const Float8& v) {
    const Float8 u = larger(v, __builtin_shufflevector(v, v, 1, 2, 3, 3, 5, 6, 7, 7));
    return larger(u, __builtin_shufflevector(u, u, 2, 3, 2, 3, 6, 7, 6, 7));
}

// Each group's first or last lane in all four of its lanes.
VSB_LANES Float4 spreadFirst(const Float4& v) { return __builtin_shufflevector(v, v, 0, 0, 0, 0); }
VSB_LANES Float8 spreadFirst(const Float8& v) { return __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4); }
VSB_LANES Float4 spreadLast(const Float4& v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3); }
VSB_LANES Float8 spreadLast(const Float8& v) { return __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7); }

// Each lane's next one within the group; the last lane takes `next` (the
// first lane of the following group, spread).
VSB_LANES Float4 shiftDown(const Float4& v, const Float4& next) { return __builtin_shufflevector(v, next, 1, 2, 3, 4); }
VSB_LANES Float8 shiftDown(const Float8& v, const Float8& next) {
    return __builtin_shufflevector(v, next, 1, 2, 3, 8, 5, 6, 7, 12);
}

// Channel c's four lanes.
VSB_LANES Float4 half(const Float4& v, int32_t) { return v; }
VSB_LANES Float4 half(const Float8& v, int32_t c) {
    return c == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
VSB_LANES Int4 half(const Int4& m, int32_t) { return m; }
VSB_LANES Int4 half(const Int8& m, int32_t c) {
    return c == 0 ? __builtin_shufflevector(m, m, 0, 1, 2, 3) : __builtin_shufflevector(m, m, 4, 5, 6, 7);
}

// The first `count` values of group j..j+3, −inf in the other lanes: never
// the maximum, never kept in the queue.
VSB_LANES Float4 loadGroup(const float* d, int32_t j, int32_t count) {
    if (count == kLanes) return simd::load4(d + j);
    Float4 v = none<Float4>();
    for (int32_t k = 0; k < count; ++k) v[k] = d[j + k];
    return v;
}
VSB_LANES Float4 loadGroups(const float* const (&d)[1], int32_t j, int32_t count) {
    return loadGroup(d[0], j, count);
}
VSB_LANES Float8 loadGroups(const float* const (&d)[2], int32_t j, int32_t count) {
    return __builtin_shufflevector(loadGroup(d[0], j, count), loadGroup(d[1], j, count), 0, 1, 2, 3, 4, 5, 6, 7);
}

// Writes the first `count` lanes of group j..j+3.
VSB_LANES void storeGroup(float* out, int32_t j, int32_t count, Float4 v) {
    if (count == kLanes) {
        simd::store4(out + j, v);
        return;
    }
    for (int32_t k = 0; k < count; ++k) out[j + k] = v[k];
}

// The lowest k set bits of s.
inline uint64_t lowestSetBits(uint64_t s, int32_t k) {
    uint64_t above = s;
    for (; k > 0; --k) above &= above - 1;
    return s ^ above;
}

// The new values marked in `staying` (bit j: sample j of the run), in order
// into consecutive slots from `value` and `time` on.
VSB_LANES void placeStaying(float* value, uint64_t* time, uint64_t staying, const float* d, uint64_t start) {
    for (; staying != 0; staying &= staying - 1, ++value, ++time) {
        const int32_t j = __builtin_ctzll(staying);
        *value = d[j];
        *time = start + static_cast<uint64_t>(j);
    }
}

// One run on each of kChannels windows (1 or 2) in one pass, a group of four
// samples of every channel at a time.
//
// The window maximum after step i is the larger of the maximum of the run up
// to i and the largest old entry still in the window at step i. Old entry e
// stays up to step lastStep(e) = time[e] + 192 − start; values fall and last
// steps rise from head to tail, so the old part at step i is the maximum of
// the entries with lastStep ≥ i: a running maximum from the end over the old
// values placed at their last steps. Entries that leave during the run are a
// stretch from the head, mostly short or none: only the groups up to the last
// of their steps take that running maximum, every later group the first entry
// that outlasts the run.
// Without maxima (kMaxima false) only the queues move on: the old part and
// the pass from the start are left out.
// The loops over the channels are unrolled: each channel's window and
// detector then stay in registers instead of being fetched from the arrays
// on every turn, a set-up that short runs pay as often as long ones.
template <int32_t kChannels, typename Lanes, bool kMaxima = true>
VSB_LANES void slide(SlidingMaximum* const (&windows)[kChannels], const float* const (&d)[kChannels], int32_t n,
                     float* const (&maxima)[kChannels]) {
    static_assert(sizeof(Lanes) == sizeof(Float4) * kChannels);
    const int32_t fullGroups = n / kLanes;
    const int32_t rest = n % kLanes;
    uint64_t start[kChannels];
    int32_t oldHead[kChannels];
    Lanes outlasting;
    int32_t lastLeavingStep = -1;
#pragma GCC unroll 2
    for (int32_t c = 0; c < kChannels; ++c) {
        SlidingMaximum& w = *windows[c];
        start[c] = w.clock;
        oldHead[c] = w.head;
        // Entry e leaves before the run's last step when time[e] + 192 < start + n − 1.
        const uint64_t lastTime = start[c] + static_cast<uint64_t>(n - 1);
        int32_t e = w.head;
        while (e != w.tail && w.time[e] + kLookaheadSamples < lastTime) e = nextSlot(e);
        if (e != w.head) {
            const uint64_t lastStep = w.time[previousSlot(e)] + kLookaheadSamples - start[c];
            lastLeavingStep = std::max(lastLeavingStep, static_cast<int32_t>(static_cast<int64_t>(lastStep)));
        }
        w.head = e;
        const float outlastingValue = e != w.tail ? w.value[e] : -INFINITY;
        for (int32_t k = 0; k < kLanes; ++k) outlasting[c * kLanes + k] = outlastingValue;
    }

    // The old part of the groups up to the last leaving step.
    const int32_t oldGroups = kMaxima && lastLeavingStep >= 0 ? lastLeavingStep / kLanes + 1 : 0;
    Lanes oldMax[kMaxGroups];
    if (oldGroups > 0) {
        // byLastStep[c][1 + s]: the old entry whose last step is s; slot 0
        // takes the one that left just before the run.
        float byLastStep[kChannels][kRunSamples + kLanes];
        const float* byStep[kChannels];
#pragma GCC unroll 2
        for (int32_t c = 0; c < kChannels; ++c) {
            const SlidingMaximum& w = *windows[c];
            float* const slots = byLastStep[c] + 1;
            for (int32_t j = 0; j < oldGroups * kLanes; j += kLanes) simd::store4(slots + j, none<Float4>());
            for (int32_t e = oldHead[c]; e != w.head; e = nextSlot(e)) {
                const int64_t step = static_cast<int64_t>(w.time[e] + kLookaheadSamples - start[c]);
                slots[std::max<int64_t>(step, -1)] = w.value[e];
            }
            byStep[c] = slots;
        }
        Lanes after = outlasting;
        for (int32_t g = oldGroups - 1; g >= 0; --g) {
            oldMax[g] = larger(maxDownwards(loadGroups(byStep, g * kLanes, kLanes)), after);
            after = spreadFirst(oldMax[g]);
        }
    }

    // From the end: which new values stay in the queue (one bit per sample),
    // those larger than everything after them.
    Lanes after = none<Lanes>();
    uint64_t stays[kChannels] = {};
    const auto fromTheEnd = [&](int32_t g, int32_t count) __attribute__((always_inline)) {
        const int32_t j = g * kLanes;
        const Lanes v = loadGroups(d, j, count);
        const Lanes fromHere = larger(maxDownwards(v), after);
        const auto staysHere = v > shiftDown(fromHere, after);
        after = spreadFirst(fromHere);
        for (int32_t c = 0; c < kChannels; ++c)
            stays[c] |= static_cast<uint64_t>(simd::laneBits4(half(staysHere, c))) << j;
    };
    if (rest != 0) fromTheEnd(fullGroups, rest);
    for (int32_t g = fullGroups - 1; g >= 0; --g) fromTheEnd(g, kLanes);

    // From the start: the window maxima. Without them, the largest value of
    // the run is the one from the end (max regroups exactly on these values).
    Lanes before = after;
    if constexpr (kMaxima) {
        before = none<Lanes>();
        const auto fromTheStart = [&](int32_t g, int32_t count, const Lanes& old) __attribute__((always_inline)) {
            const int32_t j = g * kLanes;
            const Lanes upTo = larger(maxUpwards(loadGroups(d, j, count)), before);
            before = spreadLast(upTo);
            const Lanes m = larger(upTo, old);
            for (int32_t c = 0; c < kChannels; ++c) storeGroup(maxima[c], j, count, half(m, c));
        };
        int32_t g = 0;
        for (; g < std::min(oldGroups, fullGroups); ++g) fromTheStart(g, kLanes, oldMax[g]);
        for (; g < fullGroups; ++g) fromTheStart(g, kLanes, outlasting);
        if (rest != 0) fromTheStart(fullGroups, rest, oldGroups > fullGroups ? oldMax[fullGroups] : outlasting);
    }

    // The queue after the run: the old entries still in the window and larger
    // than every new value, then the new values that stay, in at most two
    // straight stretches of the ring.
#pragma GCC unroll 2
    for (int32_t c = 0; c < kChannels; ++c) {
        SlidingMaximum& w = *windows[c];
        const float runMax = before[c * kLanes];
        int32_t tail = w.tail;
        while (tail != w.head && w.value[previousSlot(tail)] <= runMax) tail = previousSlot(tail);
        const int32_t count = __builtin_popcountll(stays[c]);
        const int32_t room = kSlidingMaximumCapacity - tail;
        const uint64_t toRingEnd = count <= room ? stays[c] : lowestSetBits(stays[c], room);
        placeStaying(w.value + tail, w.time + tail, toRingEnd, d[c], start[c]);
        placeStaying(w.value, w.time, stays[c] ^ toRingEnd, d[c], start[c]);
        w.tail = (tail + count) & kSlotMask;
        w.clock = start[c] + static_cast<uint64_t>(n);
    }
}

#undef VSB_LANES

}  // namespace

VSB_LANE_VARIANTS
void SlidingMaximum::slidePair(SlidingMaximum& first, SlidingMaximum& second, const float* dFirst,
                                      const float* dSecond, int32_t n, float* maximaFirst, float* maximaSecond) {
    first.catchUp();
    second.catchUp();
    slide<2, Float8>({&first, &second}, {dFirst, dSecond}, n, {maximaFirst, maximaSecond});
}

VSB_LANE_VARIANTS
void SlidingMaximum::catchUpDeferred() {
    float* const unused[1] = {nullptr};
    // The deferred values in runs that the block pass takes, each in one line.
    for (int32_t done = 0; done < deferred;) {
        const int32_t n = std::min(deferred - done, kRunSamples);
        float run[kRunSamples];
        const int32_t at = static_cast<int32_t>(clock & kDeferredSlotMask);
        const int32_t toRingEnd = std::min(n, kDeferredCapacity - at);
        std::copy_n(recent + at, toRingEnd, run);
        std::copy_n(recent, n - toRingEnd, run + toRingEnd);
        slide<1, Float4, false>({this}, {run}, n, unused);
        done += n;
    }
    deferred = 0;
}

}  // namespace vsb
