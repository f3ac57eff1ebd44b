// Scans within groups of four float lanes, for the sliding maximum: one
// channel in a Float4, or two channels side by side in a Float8 (lanes 0..3
// the first, 4..7 the second). Every shuffle stays within its group, so one
// 256-bit instruction serves both channels under AVX2 and the halves split
// cleanly elsewhere.
#pragma once

#include <cmath>
#include <cstdint>

#include "Lanes.h"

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

// −inf in every lane: never the larger value.
template <typename Lanes>
VSB_GROUP_LANES void setNoValue(Lanes& v) {
    v = Lanes{} - INFINITY;
}

// Running maxima within each group: from the group's first lane up, and from
// its last lane down. Each step compares a lane with one before it (after
// it), or with itself where there is none: the maximum of a lane and itself
// is the lane, so no −inf has to be blended in.
VSB_GROUP_LANES void maxUpwards(Float4& v) {
    raiseTo(v, __builtin_shufflevector(v, v, 0, 0, 1, 2));
    raiseTo(v, __builtin_shufflevector(v, v, 0, 1, 0, 1));
}
VSB_GROUP_LANES void maxUpwards(Float8& v) {
    raiseTo(v, __builtin_shufflevector(v, v, 0, 0, 1, 2, 4, 4, 5, 6));
    raiseTo(v, __builtin_shufflevector(v, v, 0, 1, 0, 1, 4, 5, 4, 5));
}
VSB_GROUP_LANES void maxDownwards(Float4& v) {
    raiseTo(v, __builtin_shufflevector(v, v, 1, 2, 3, 3));
    raiseTo(v, __builtin_shufflevector(v, v, 2, 3, 2, 3));
}
VSB_GROUP_LANES void maxDownwards(Float8& v) {
    raiseTo(v, __builtin_shufflevector(v, v, 1, 2, 3, 3, 5, 6, 7, 7));
    raiseTo(v, __builtin_shufflevector(v, v, 2, 3, 2, 3, 6, 7, 6, 7));
}

// Each group's first or last lane of v in all four lanes of the group of out.
VSB_GROUP_LANES void spreadFirst(const Float4& v, Float4& out) { out = __builtin_shufflevector(v, v, 0, 0, 0, 0); }
VSB_GROUP_LANES void spreadFirst(const Float8& v, Float8& out) {
    out = __builtin_shufflevector(v, v, 0, 0, 0, 0, 4, 4, 4, 4);
}
VSB_GROUP_LANES void spreadLast(const Float4& v, Float4& out) { out = __builtin_shufflevector(v, v, 3, 3, 3, 3); }
VSB_GROUP_LANES void spreadLast(const Float8& v, Float8& out) {
    out = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
}

// Each lane's next one within the group; the last lane takes `next` (the
// first lane of the following group, spread).
VSB_GROUP_LANES void shiftDown(const Float4& v, const Float4& next, Float4& out) {
    out = __builtin_shufflevector(v, next, 1, 2, 3, 4);
}
VSB_GROUP_LANES void shiftDown(const Float8& v, const Float8& next, Float8& out) {
    out = __builtin_shufflevector(v, next, 1, 2, 3, 8, 5, 6, 7, 12);
}

// Group c's four lanes.
VSB_GROUP_LANES Float4 group(const Float4& v, int32_t) { return v; }
VSB_GROUP_LANES Float4 group(const Float8& v, int32_t c) {
    return c == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
VSB_GROUP_LANES Int4 group(const Int4& m, int32_t) { return m; }
VSB_GROUP_LANES Int4 group(const Int8& m, int32_t c) {
    return c == 0 ? __builtin_shufflevector(m, m, 0, 1, 2, 3) : __builtin_shufflevector(m, m, 4, 5, 6, 7);
}

// One bit per lane of group c of a comparison result (lane k gives bit k).
template <typename Mask>
VSB_GROUP_LANES int32_t groupBits(const Mask& m, int32_t c) {
    return laneBits4(group(m, c));
}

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
    v = __builtin_shufflevector(loadGroup(d[0], j, count), loadGroup(d[1], j, count), 0, 1, 2, 3, 4, 5, 6, 7);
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
