// Scans within groups of four float lanes, for the sliding maximum: one
// channel in a Float4, or two channels side by side in a Float8 (lanes 0..3
// the first, 4..7 the second; with NEON in a GroupPair of two registers, see
// FourLanes.h). Every shuffle stays within its group, so one 256-bit
// instruction serves both channels under AVX2 and the halves split cleanly
// elsewhere.
#pragma once

#include <cmath>
#include <cstdint>

#include "Lanes.h"
#include "WideLanes.h"

namespace vsb::simd {

constexpr int32_t kGroupLanes = 4;

// In place and by reference: a wide vector by value would change the calling
// convention with the instruction set.
#define VSB_GROUP_LANES [[gnu::always_inline]] inline

// x = the larger of x and y per lane, for operands that are never NaN and
// never −0: any grouping of these comparisons then picks the same bits.
template <typename Lanes>
VSB_GROUP_LANES void raiseTo(Lanes& x, const Lanes& y) {
    x = x > y ? x : y;
}
template <>
VSB_GROUP_LANES void raiseTo(Float8& x, const Float8& y) {
    byHalves(x, y, x, [](const auto& a, const auto& b, auto& r) { r = a > b ? a : b; });
}

// Lane mask of x > y.
VSB_GROUP_LANES void above(const Float4& x, const Float4& y, Int4& mask) { mask = x > y; }
VSB_GROUP_LANES void above(const Float8& x, const Float8& y, Int8& mask) {
    byHalves(x, y, mask, [](const auto& a, const auto& b, auto& r) { r = a > b; });
}

// −inf in every lane: never the larger value.
template <typename Lanes>
VSB_GROUP_LANES void setNoValue(Lanes& v) {
    v = Lanes{} - INFINITY;
}

// out lane k of each group = lane k_k of the same group of v: the same
// shuffle within every group.
template <int k0, int k1, int k2, int k3>
VSB_GROUP_LANES void withinGroups(const Float4& v, Float4& out) {
    out = __builtin_shufflevector(v, v, k0, k1, k2, k3);
}
template <int k0, int k1, int k2, int k3>
VSB_GROUP_LANES void withinGroups(const Float8& v, Float8& out) {
    if constexpr (kEightLaneCompares) {
        out = __builtin_shufflevector(v, v, k0, k1, k2, k3, 4 + k0, 4 + k1, 4 + k2, 4 + k3);
    } else {
        const FloatHalves h{v};
        FloatHalves r;
        withinGroups<k0, k1, k2, k3>(h.half[0], r.half[0]);
        withinGroups<k0, k1, k2, k3>(h.half[1], r.half[1]);
        out = r.whole;
    }
}
// The same from two vectors: k < 4 takes lane k of a's group, 4 + k lane k
// of b's.
template <int k0, int k1, int k2, int k3>
VSB_GROUP_LANES void withinGroups(const Float4& a, const Float4& b, Float4& out) {
    out = __builtin_shufflevector(a, b, k0, k1, k2, k3);
}
constexpr int laneOfGroup(int k, int g) { return k < 4 ? g * 4 + k : 8 + g * 4 + (k - 4); }
template <int k0, int k1, int k2, int k3>
VSB_GROUP_LANES void withinGroups(const Float8& a, const Float8& b, Float8& out) {
    if constexpr (kEightLaneCompares) {
        out = __builtin_shufflevector(a, b, laneOfGroup(k0, 0), laneOfGroup(k1, 0), laneOfGroup(k2, 0),
                                      laneOfGroup(k3, 0), laneOfGroup(k0, 1), laneOfGroup(k1, 1),
                                      laneOfGroup(k2, 1), laneOfGroup(k3, 1));
    } else {
        const FloatHalves x{a};
        const FloatHalves y{b};
        FloatHalves r;
        withinGroups<k0, k1, k2, k3>(x.half[0], y.half[0], r.half[0]);
        withinGroups<k0, k1, k2, k3>(x.half[1], y.half[1], r.half[1]);
        out = r.whole;
    }
}

// Running maxima within each group: from the group's first lane up, and from
// its last lane down, each lane raised to the one 1 and then 2 lanes before
// it (after it). Without NEON a step compares a lane with itself where there
// is none: the maximum of a lane and itself is the lane, so no −inf has to be
// blended in.
// v raised to its lanes picked by the first shuffle, then to those of the
// result picked by the second.
template <int a0, int a1, int a2, int a3, int b0, int b1, int b2, int b3, typename Lanes>
VSB_GROUP_LANES void raiseToShuffled(Lanes& v) {
    Lanes picked;
    withinGroups<a0, a1, a2, a3>(v, picked);
    raiseTo(v, picked);
    withinGroups<b0, b1, b2, b3>(v, picked);
    raiseTo(v, picked);
}
// With NEON a lane shuffle that repeats a lane of its own vector is a
// table lookup, while one that moves lanes in from a second vector is a
// single ext: there the scans take −inf from a vector of it instead.
#if defined(__ARM_NEON)
constexpr bool kScanWithFill = true;
#else
constexpr bool kScanWithFill = false;
#endif
// v raised to the lane kDistance before it (after it, kDownwards) in its
// group, or to `none` past the group's edge.
template <bool kDownwards, int kDistance, typename Lanes>
VSB_GROUP_LANES void raiseToFilled(Lanes& v, const Lanes& none) {
    constexpr int d = kDistance;
    Lanes moved;
    if constexpr (kDownwards)
        withinGroups<d, d + 1, d + 2, d + 3>(v, none, moved);
    else
        withinGroups<4 - d, 5 - d, 6 - d, 7 - d>(none, v, moved);
    raiseTo(v, moved);
}
template <bool kDownwards, typename Lanes>
VSB_GROUP_LANES void scanWithFill(Lanes& v) {
    Lanes none;
    setNoValue(none);
    raiseToFilled<kDownwards, 1>(v, none);
    raiseToFilled<kDownwards, 2>(v, none);
}
template <typename Lanes>
VSB_GROUP_LANES void maxUpwards(Lanes& v) {
    if constexpr (kScanWithFill)
        scanWithFill<false>(v);
    else
        raiseToShuffled<0, 0, 1, 2, 0, 1, 0, 1>(v);
}
template <typename Lanes>
VSB_GROUP_LANES void maxDownwards(Lanes& v) {
    if constexpr (kScanWithFill)
        scanWithFill<true>(v);
    else
        raiseToShuffled<1, 2, 3, 3, 2, 3, 2, 3>(v);
}

// Each group's first or last lane of v in all four lanes of the group of out.
template <typename Lanes>
VSB_GROUP_LANES void spreadFirst(const Lanes& v, Lanes& out) {
    withinGroups<0, 0, 0, 0>(v, out);
}
template <typename Lanes>
VSB_GROUP_LANES void spreadLast(const Lanes& v, Lanes& out) {
    withinGroups<3, 3, 3, 3>(v, out);
}

// Each lane's next one within the group; the last lane takes `next` (the
// first lane of the following group, spread).
template <typename Lanes>
VSB_GROUP_LANES void shiftDown(const Lanes& v, const Lanes& next, Lanes& out) {
    withinGroups<1, 2, 3, 4>(v, next, out);
}

// Group c's four lanes.
VSB_GROUP_LANES Float4 group(const Float4& v, int32_t) { return v; }
VSB_GROUP_LANES Float4 group(const Float8& v, int32_t c) {
    if constexpr (kEightLaneCompares)
        return c == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
    const FloatHalves h{v};
    return h.half[c];
}
VSB_GROUP_LANES Int4 group(const Int8& m, int32_t c) {
    if constexpr (kEightLaneCompares)
        return c == 0 ? __builtin_shufflevector(m, m, 0, 1, 2, 3) : __builtin_shufflevector(m, m, 4, 5, 6, 7);
    const IntHalves h{m};
    return h.half[c];
}

// One bit per lane of group c of a comparison result (lane k gives bit k).
template <typename Mask>
VSB_GROUP_LANES int32_t groupBits(const Mask& m, int32_t c) {
    return laneBits4(group(m, c));
}

// The lanes where x > y, one bit each: lane k of group c gives bit 4c + k.
VSB_GROUP_LANES uint32_t aboveBits(const Float4& x, const Float4& y) {
    Int4 mask;
    above(x, y, mask);
    return static_cast<uint32_t>(laneBits4(mask));
}
VSB_GROUP_LANES uint32_t aboveBits(const Float8& x, const Float8& y) {
    Int8 mask;
    above(x, y, mask);
    return static_cast<uint32_t>(groupBits(mask, 0) | groupBits(mask, 1) << kGroupLanes);
}

// The lanes where x > y of the groups of a run, one bit each per channel,
// taken group by group from the end: each group's bits go in below those of
// the groups after it, so that sample j of the run ends at bit j.
template <typename Lanes, int32_t kChannels>
struct AboveMarks {
    uint64_t word[kChannels] = {};

    VSB_GROUP_LANES void push(const Lanes& x, const Lanes& y) {
        const uint32_t here = aboveBits(x, y);
        for (int32_t c = 0; c < kChannels; ++c)
            word[c] = word[c] << kGroupLanes | ((here >> (c * kGroupLanes)) & 0xfu);
    }
    VSB_GROUP_LANES uint64_t of(int32_t c) const { return word[c]; }
};

// The first `count` values from d + j, −inf in the other lanes.
VSB_GROUP_LANES Float4 loadGroup(const float* d, int32_t j, int32_t count) {
    if (count == kGroupLanes) return load4(d + j);
    Float4 v;
    setNoValue(v);
    for (int32_t k = 0; k < count; ++k) v[k] = d[j + k];
    return v;
}
// The same from each of one or two arrays, one group each.
VSB_GROUP_LANES void loadGroups(const float* const (&d)[1], int32_t j, int32_t count, Float4& v) {
    v = loadGroup(d[0], j, count);
}
VSB_GROUP_LANES void loadGroups(const float* const (&d)[2], int32_t j, int32_t count, Float8& v) {
    if constexpr (kEightLaneCompares) {
        v = __builtin_shufflevector(loadGroup(d[0], j, count), loadGroup(d[1], j, count), 0, 1, 2, 3, 4, 5, 6, 7);
        return;
    }
    FloatHalves h;
    h.half[0] = loadGroup(d[0], j, count);
    h.half[1] = loadGroup(d[1], j, count);
    v = h.whole;
}

// Writes the first `count` lanes of group c of v from out + j on.
template <typename Lanes>
VSB_GROUP_LANES void storeGroup(float* out, int32_t j, int32_t count, const Lanes& v, int32_t c) {
    const Float4 g = group(v, c);
    if (count == kGroupLanes) {
        store4(out + j, g);
        return;
    }
    for (int32_t k = 0; k < count; ++k) out[j + k] = g[k];
}

// Group c's lanes all set to x.
template <typename Lanes>
VSB_GROUP_LANES void setGroup(Lanes& v, int32_t c, float x) {
    for (int32_t k = 0; k < kGroupLanes; ++k) v[c * kGroupLanes + k] = x;
}

#undef VSB_GROUP_LANES

}  // namespace vsb::simd
