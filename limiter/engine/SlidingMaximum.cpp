#include "SlidingMaximum.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "lanes/FourLanes.h"

namespace vsb {

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

inline int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
inline int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

using simd::Float4;
// Two channels in a pass: a pair of NEON registers where there are some.
#if defined(__ARM_NEON)
using ChannelPair = simd::GroupPair;
#else
using ChannelPair = simd::Lanes8;
#endif
using simd::kGroupLanes;
constexpr int32_t kMaxGroups = kRunSamples / kGroupLanes;
static_assert(kRunSamples % kGroupLanes == 0 && kRunSamples <= 64, "one bit per sample in a word");

#define VSB_SLIDE_STEP [[gnu::always_inline]] inline

// The lowest k set bits of s.
inline uint64_t lowestSetBits(uint64_t s, int32_t k) {
    uint64_t above = s;
    for (; k > 0; --k) above &= above - 1;
    return s ^ above;
}

// The queue's tail once the entries at most `largest` have left it: as the
// entries fall from head to tail, a stretch before the tail. By pointer where
// the queue lies in one straight stretch of the ring (a step of an index
// wrapped around the ring takes twice the instructions); rarely it wraps.
VSB_SLIDE_STEP int32_t tailAfterPops(const SlidingMaximum& w, float largest) {
    int32_t tail = w.tail;
    if (w.head <= tail) {
        const float* p = w.value + tail;
        const float* const stop = w.value + w.head;
        while (p != stop && p[-1] <= largest) --p;
        return static_cast<int32_t>(p - w.value);
    }
    while (tail != w.head && w.value[previousSlot(tail)] <= largest) tail = previousSlot(tail);
    return tail;
}

// The new values marked in `staying` (bit j: sample j of the run), in order
// into consecutive slots from `value` and `time` on. On 32-bit targets a
// word at a time: a 64-bit count of trailing zeros is a library call there.
VSB_SLIDE_STEP void placeStaying(float* value, uint64_t* time, uint64_t staying, const float* d, uint64_t start) {
    if constexpr (sizeof(void*) < sizeof(uint64_t)) {
        for (int32_t word = 0; word < 2; ++word) {
            const int32_t from = word * 32;
            for (uint32_t bits = static_cast<uint32_t>(staying >> from); bits != 0; bits &= bits - 1, ++value, ++time) {
                const int32_t j = from + __builtin_ctz(bits);
                *value = d[j];
                *time = start + static_cast<uint64_t>(j);
            }
        }
        return;
    }
    for (; staying != 0; staying &= staying - 1) {
        const int32_t j = __builtin_ctzll(staying);
        *value++ = d[j];
        *time++ = start + static_cast<uint64_t>(j);
        // Two pointers, each stepped by its store: GCC would index both
        // from one count and step that as well.
        asm("" : "+r"(value), "+r"(time));
    }
}

// The number of set bits; armhf's NEON pass counts them in a NEON register
// (a library call otherwise).
VSB_SLIDE_STEP int32_t setBits(uint64_t s) {
#if defined(__arm__) && defined(__ARM_NEON)
    const uint8x8_t perByte = vcnt_u8(vcreate_u8(s));
    return static_cast<int32_t>(vget_lane_u64(vpaddl_u32(vpaddl_u16(vpaddl_u8(perByte))), 0));
#else
    return __builtin_popcountll(s);
#endif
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
// The loops over the channels are unrolled: each channel's window and
// detector then stay in registers instead of being fetched from the arrays
// on every turn, a set-up that short runs pay as often as long ones.
template <int32_t kChannels, typename Lanes>
struct Slide {
    static_assert(sizeof(Lanes) == sizeof(Float4) * kChannels);

    // Copies, as all of the state: a reference or an array indexed at run
    // time in it would keep the whole state in memory, out of registers.
    SlidingMaximum* windows[kChannels];
    const float* d[kChannels];
    int32_t n;
    uint64_t start[kChannels];
    int32_t oldHead[kChannels];
    // Per channel, the first old entry that outlasts the run (−inf for none).
    Lanes outlasting;
    // The last step at which an old entry leaves (−1: none leaves in the run).
    int32_t lastLeavingStep = -1;
    // The groups up to the last leaving step (their old part: see oldPart).
    int32_t oldGroups = 0;
    // Which new values stay in the queue (one bit per sample).
    uint64_t stays[kChannels] = {};
    // The largest value of the run, per channel.
    Lanes runMax;

#if defined(__aarch64__)
    // Both channels' groups in the two registers of a pair (see markStaying).
    static constexpr bool kPairLoads = kChannels == 2 && std::is_same_v<Lanes, simd::GroupPair>;
#endif

    // The run's whole groups and the samples after them, from a shift and a
    // mask (n is positive).
    VSB_SLIDE_STEP int32_t wholeGroups() const { return static_cast<int32_t>(static_cast<uint32_t>(n) / kGroupLanes); }
    VSB_SLIDE_STEP int32_t restSamples() const { return static_cast<int32_t>(static_cast<uint32_t>(n) % kGroupLanes); }

    // A constructor, not aggregate initialisation: that would clear the
    // arrays, which every step writes before it reads them.
    VSB_SLIDE_STEP Slide(SlidingMaximum* const (&w)[kChannels], const float* const (&values)[kChannels], int32_t count)
        : n(count) {
        for (int32_t c = 0; c < kChannels; ++c) {
            windows[c] = w[c];
            d[c] = values[c];
        }
    }

    // Drops the old entries that leave before the run's last step from the
    // head; they stay in the ring, from oldHead on, for the old part.
    VSB_SLIDE_STEP void dropLeaving() {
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
            simd::setGroup(outlasting, c, e != w.tail ? w.value[e] : -INFINITY);
        }
    }

    // The old part of the groups up to the last leaving step.
    VSB_SLIDE_STEP void oldPart(Lanes (&oldMax)[kMaxGroups]) {
        oldGroups = lastLeavingStep >= 0 ? lastLeavingStep / kGroupLanes + 1 : 0;
        if (oldGroups == 0) return;
        // byLastStep[c][1 + s]: the old entry whose last step is s; slot 0
        // takes the one that left just before the run.
        float byLastStep[kChannels][kRunSamples + kGroupLanes];
        const float* byStep[kChannels];
#pragma GCC unroll 2
        for (int32_t c = 0; c < kChannels; ++c) {
            const SlidingMaximum& w = *windows[c];
            float* const slots = byLastStep[c] + 1;
            Float4 none;
            simd::setNoValue(none);
            for (int32_t j = 0; j < oldGroups * kGroupLanes; j += kGroupLanes) simd::store4(slots + j, none);
            for (int32_t e = oldHead[c]; e != w.head; e = nextSlot(e)) {
                const int64_t step = static_cast<int64_t>(w.time[e] + kLookaheadSamples - start[c]);
                slots[std::max<int64_t>(step, -1)] = w.value[e];
            }
            byStep[c] = slots;
        }
        Lanes after = outlasting;
        for (int32_t g = oldGroups - 1; g >= 0; --g) {
            Lanes& old = oldMax[g];
            simd::loadGroups(byStep, g * kGroupLanes, kGroupLanes, old);
            simd::maxDownwards(old);
            simd::raiseTo(old, after);
            simd::spreadFirst(old, after);
        }
    }

    // The largest value from each of the group's on, and after it, with
    // `after` the largest after the group.
    VSB_SLIDE_STEP static void fromEach(const Lanes& v, const Lanes& after, Lanes& fromHere, Lanes& fromNext) {
        fromHere = v;
        simd::maxDownwards(fromHere);
        simd::raiseTo(fromHere, after);
        simd::shiftDown(fromHere, after, fromNext);
    }

    // From the end: the new values that stay, those larger than everything
    // after them; and the run's largest value.
    VSB_SLIDE_STEP void markStaying() {
        Lanes after;
        simd::setNoValue(after);
        // A local, not `stays`: it stays in registers across the groups.
        simd::AboveMarks<Lanes, kChannels> marked;
        const auto scan = [&](const Lanes& v) __attribute__((always_inline)) {
            Lanes fromHere;
            Lanes fromNext;
            fromEach(v, after, fromHere, fromNext);
            marked.push(v, fromNext);
            simd::spreadFirst(fromHere, after);
        };
        const auto fromTheEnd = [&](int32_t g, int32_t count) __attribute__((always_inline)) {
            Lanes v;
            simd::loadGroups(d, g * kGroupLanes, count, v);
            scan(v);
        };
        const int32_t fullGroups = wholeGroups();
        if (restSamples() != 0) fromTheEnd(fullGroups, restSamples());
        int32_t g = fullGroups - 1;
#if defined(__aarch64__)
        if constexpr (kPairLoads) {
            // Two groups a turn, each channel's two by one load of a pair
            // that steps its pointer back (GCC indexes four loads instead).
            const int32_t turns = fullGroups / 2;
            const int32_t top = turns > 0 ? (g - 1) * kGroupLanes : 0;  // the first turn's
            const float* from[2] = {d[0] + top, d[1] + top};
            // As an address: the place where the loads leave the pointer lies
            // before the run.
            const uintptr_t end = reinterpret_cast<uintptr_t>(from[0]) - sizeof(float) * 2 * kGroupLanes * turns;
            while (reinterpret_cast<uintptr_t>(from[0]) != end) {
                Float4 first[2];
                Float4 second[2];
                simd::loadPairStepping<-2 * kGroupLanes>(from[0], first);
                simd::loadPairStepping<-2 * kGroupLanes>(from[1], second);
                const Lanes later{{first[1], second[1]}};
                const Lanes earlier{{first[0], second[0]}};
                Lanes fromHere;
                Lanes laterNext;
                Lanes earlierNext;
                fromEach(later, after, fromHere, laterNext);
                simd::spreadFirst(fromHere, after);
                fromEach(earlier, after, fromHere, earlierNext);
                simd::spreadFirst(fromHere, after);
                marked.pushTwo(later, laterNext, earlier, earlierNext);
            }
            g -= 2 * turns;
        }
#endif
#pragma GCC unroll 2
        for (; g >= 0; --g) fromTheEnd(g, kGroupLanes);
        for (int32_t c = 0; c < kChannels; ++c) stays[c] = marked.of(c);
        runMax = after;
    }

    // One group's window maxima from its values m (in place), with the
    // maxima of the groups before it in `before` and its old part, if any
    // that `before` does not hold already.
    VSB_SLIDE_STEP static void maximaOfGroup(Lanes& m, Lanes& before, const Lanes* old) {
        simd::maxUpwards(m);
        simd::raiseTo(m, before);
        simd::spreadLast(m, before);
        if (old != nullptr) simd::raiseTo(m, *old);
    }

#if defined(__aarch64__)
    // The window maxima of groups g.. before group `to`, two a turn (see
    // markStaying), each channel's two by one load and one store of a pair
    // that step their pointers (GCC indexes the loads and computes every
    // store's address); oldOf(k) gives group k's old part (see
    // maximaOfGroup). Leaves g after them.
    template <typename OldOf>
    VSB_SLIDE_STEP void maximaInPairs(int32_t& g, int32_t to, Lanes& before, const OldOf& oldOf,
                                      float* const (&maxima)[kChannels]) const {
        const float* from[2] = {d[0] + g * kGroupLanes, d[1] + g * kGroupLanes};
        float* into[2] = {maxima[0] + g * kGroupLanes, maxima[1] + g * kGroupLanes};
        const int32_t firstGroup = g;
        g += (to - g) / 2 * 2;
        const float* const end = d[0] + g * kGroupLanes;
        for (int32_t k = firstGroup; from[0] != end; k += 2) {
            Float4 first[2];
            Float4 second[2];
            simd::loadPairStepping<2 * kGroupLanes>(from[0], first);
            simd::loadPairStepping<2 * kGroupLanes>(from[1], second);
            Lanes a{{first[0], second[0]}};
            Lanes b{{first[1], second[1]}};
            maximaOfGroup(a, before, oldOf(k));
            maximaOfGroup(b, before, oldOf(k + 1));
            const Float4 maximaFirst[2] = {a.half[0], b.half[0]};
            const Float4 maximaSecond[2] = {a.half[1], b.half[1]};
            simd::storePairStepping<2 * kGroupLanes>(into[0], maximaFirst);
            simd::storePairStepping<2 * kGroupLanes>(into[1], maximaSecond);
        }
    }
#endif

    // From the start: the window maxima.
    VSB_SLIDE_STEP void writeMaxima(const Lanes (&oldMax)[kMaxGroups], float* const (&maxima)[kChannels]) {
        Lanes before;
        simd::setNoValue(before);
        const auto fromTheStart = [&](int32_t g, int32_t count, const Lanes* old) __attribute__((always_inline)) {
            const int32_t j = g * kGroupLanes;
            Lanes m;
            simd::loadGroups(d, j, count, m);
            maximaOfGroup(m, before, old);
            for (int32_t c = 0; c < kChannels; ++c) simd::storeGroup(maxima[c], j, count, m, c);
        };
        const int32_t fullGroups = n / kGroupLanes;
        const int32_t rest = n % kGroupLanes;
        const int32_t oldFull = std::min(oldGroups, fullGroups);
        int32_t g = 0;
#if defined(__aarch64__)
        if constexpr (kPairLoads) {
            const auto oldAt = [&](int32_t k) __attribute__((always_inline)) { return &oldMax[k]; };
            maximaInPairs(g, oldFull, before, oldAt, maxima);
        }
#endif
        for (; g < oldFull; ++g) fromTheStart(g, kGroupLanes, &oldMax[g]);
        // From here on the old part is the outlasting entry (or, for a
        // rest group, above it): it joins `before` once (max regroups exactly
        // on these values). The run's largest value stays markStaying's.
        simd::raiseTo(before, outlasting);
#if defined(__aarch64__)
        if constexpr (kPairLoads) {
            const auto none = [](int32_t) __attribute__((always_inline)) { return static_cast<const Lanes*>(nullptr); };
            maximaInPairs(g, fullGroups, before, none, maxima);
        }
#endif
#pragma GCC unroll 2
        for (; g < fullGroups; ++g) fromTheStart(g, kGroupLanes, nullptr);
        if (rest != 0) fromTheStart(fullGroups, rest, oldGroups > fullGroups ? &oldMax[fullGroups] : nullptr);
    }

    // The queue after the run: the old entries still in the window and larger
    // than every new value, then the new values that stay, in at most two
    // straight stretches of the ring.
    VSB_SLIDE_STEP void appendStaying() {
#pragma GCC unroll 2
        for (int32_t c = 0; c < kChannels; ++c) {
            SlidingMaximum& w = *windows[c];
            const float largestNew = runMax[c * kGroupLanes];
            const int32_t tail = tailAfterPops(w, largestNew);
            const int32_t count = setBits(stays[c]);
            const int32_t room = kSlidingMaximumCapacity - tail;
            const uint64_t toRingEnd = count <= room ? stays[c] : lowestSetBits(stays[c], room);
            placeStaying(w.value + tail, w.time + tail, toRingEnd, d[c], start[c]);
            placeStaying(w.value, w.time, stays[c] ^ toRingEnd, d[c], start[c]);
            w.tail = (tail + count) & kSlotMask;
            w.clock = start[c] + static_cast<uint64_t>(n);
        }
    }
};

// The run with the window maxima after each push.
template <int32_t kChannels, typename Lanes>
VSB_SLIDE_STEP void slide(SlidingMaximum* const (&windows)[kChannels], const float* const (&d)[kChannels], int32_t n,
                          float* const (&maxima)[kChannels]) {
    Slide<kChannels, Lanes> s(windows, d, n);
    s.dropLeaving();
    // Indexed at run time: apart from the state (see Slide).
    Lanes oldMax[kMaxGroups];
    s.oldPart(oldMax);
    s.markStaying();
    s.writeMaxima(oldMax, maxima);
    s.appendStaying();
}

// The run without maxima: only the queues move on.
template <int32_t kChannels, typename Lanes>
VSB_SLIDE_STEP void slideQueues(SlidingMaximum* const (&windows)[kChannels], const float* const (&d)[kChannels],
                                int32_t n) {
    Slide<kChannels, Lanes> s(windows, d, n);
    s.dropLeaving();
    s.markStaying();
    s.appendStaying();
}

#undef VSB_SLIDE_STEP

}  // namespace

VSB_LANE_VARIANTS
void SlidingMaximum::VSB_VARIANT_NAME(slidePair)(SlidingMaximum& first, SlidingMaximum& second,
                                                 const float* dFirst, const float* dSecond, int32_t n,
                                                 float* maximaFirst, float* maximaSecond) {
    VSB_NEON_DISPATCH(slidePairNeon(first, second, dFirst, dSecond, n, maximaFirst, maximaSecond));
    first.catchUp();
    second.catchUp();
    slide<2, ChannelPair>({&first, &second}, {dFirst, dSecond}, n, {maximaFirst, maximaSecond});
}

#if !defined(VSB_NEON_PASS)
VSB_LANE_VARIANTS
void SlidingMaximum::catchUpDeferred() {
    // The deferred values in runs that the block pass takes, each in one line.
    for (int32_t done = 0; done < deferred;) {
        const int32_t n = std::min(deferred - done, kRunSamples);
        float run[kRunSamples];
        const int32_t at = static_cast<int32_t>(clock & kDeferredSlotMask);
        const int32_t toRingEnd = std::min(n, kDeferredCapacity - at);
        std::copy_n(recent + at, toRingEnd, run);
        std::copy_n(recent, n - toRingEnd, run + toRingEnd);
        slideQueues<1, Float4>({this}, {run}, n);
        done += n;
    }
    deferred = 0;
}
#endif

}  // namespace vsb
