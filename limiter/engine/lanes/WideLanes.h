// Eight float lanes for the kernels that take eight samples at a time, with
// forms on plain floats for their scalar tails. Wide vectors travel by
// reference and results come back through out parameters: a 32-byte vector
// by value would change the calling convention with the instruction set.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Lanes.h"

namespace vsb::simd {

#define VSB_WIDE_LANES [[gnu::always_inline]] inline

using FloatHalves = HalvesOf<Float8, Float4>;
using IntHalves = HalvesOf<Int8, Int4>;

// op(a, b, out) on eight lanes (out Float8 or Int8), by halves where
// compares need it.
template <class Out, class Op>
VSB_WIDE_LANES void byHalves(const Float8& a, const Float8& b, Out& out, Op op) {
    if constexpr (kEightLaneCompares) {
        op(a, b, out);
    } else {
        using Half = std::conditional_t<std::is_same_v<Out, Float8>, Float4, Int4>;
        const FloatHalves x{a};
        const FloatHalves y{b};
        HalvesOf<Out, Half> z;
        op(x.half[0], y.half[0], z.half[0]);
        op(x.half[1], y.half[1], z.half[1]);
        out = z.whole;
    }
}

template <class V, class Op>
VSB_WIDE_LANES void selectOf(const V& a, const V& b, V& out, Op op) {
    if constexpr (std::is_same_v<V, Float8>)
        byHalves(a, b, out, op);
    else
        op(a, b, out);
}
template <class V>
VSB_WIDE_LANES void maxOf(const V& a, const V& b, V& out) {
    selectOf(a, b, out, [](const auto& x, const auto& y, auto& r) { r = x < y ? y : x; });
}
template <class V>
VSB_WIDE_LANES void minOf(const V& a, const V& b, V& out) {
    selectOf(a, b, out, [](const auto& x, const auto& y, auto& r) { r = y < x ? y : x; });
}

// Lane masks of a ≤ b, a < b and a ≠ a (unordered: NaN).
VSB_WIDE_LANES void atMost(const Float8& a, const Float8& b, Int8& mask) {
    byHalves(a, b, mask, [](const auto& x, const auto& y, auto& r) { r = x <= y; });
}
VSB_WIDE_LANES void below(const Float8& a, const Float8& b, Int8& mask) {
    byHalves(a, b, mask, [](const auto& x, const auto& y, auto& r) { r = x < y; });
}
VSB_WIDE_LANES void isNaN(const Float8& a, Int8& mask) {
    byHalves(a, a, mask, [](const auto& x, const auto& y, auto& r) { r = x != y; });
}

// x in every lane. Four lanes, then both halves from them: two shuffles on
// every target, where eight lanes built at once become single inserts.
VSB_WIDE_LANES void splat(float x, float& out) { out = x; }
VSB_WIDE_LANES void splat(float x, Float8& out) {
    const Float4 four = broadcast4(x);
    if constexpr (kEightLaneCompares) {
        out = __builtin_shufflevector(four, four, 0, 1, 2, 3, 0, 1, 2, 3);
    } else {
        const FloatHalves h{.half = {four, four}};
        out = h.whole;
    }
}

// Lane k of v set to x.
VSB_WIDE_LANES void setLane(Float8& v, int32_t k, float x) { v[k] = x; }

// x = |x|, as fabs does.
VSB_WIDE_LANES void makeAbsolute(float& x) { x = std::fabs(x); }
VSB_WIDE_LANES void makeAbsolute(Float8& x) { clearSigns<Int8>(x); }

// True when every lane of a comparison result is set.
VSB_WIDE_LANES bool allLanes(const Int8& mask) {
    const IntHalves m{mask};
    return laneBits4(m.half[0] & m.half[1]) == 0xf;
}

// True when a and b have the same bits in every lane.
VSB_WIDE_LANES bool sameBits(const Float8& a, const Float8& b) {
    IntHalves x;
    IntHalves y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return laneBits4((x.half[0] == y.half[0]) & (x.half[1] == y.half[1])) == 0xf;
}

// The largest of the eight lanes (std::max regroups exactly).
VSB_WIDE_LANES float largestLane(const Float8& v) {
    const FloatHalves h{v};
    Float4 m = maxLanes(h.half[0], h.half[1]);
    m = maxLanes(m, __builtin_shufflevector(m, m, 2, 3, 2, 3));
    return std::max(m[0], m[1]);
}

// The bits of eight floats as integer lanes, and of four.
VSB_WIDE_LANES void loadBits8(const float* p, Int8& bits) { std::memcpy(&bits, p, sizeof bits); }
VSB_WIDE_LANES Int4 bitsOf(const Float4& v) {
    Int4 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// One float or eight lanes from p on, for kernels generic over the two.
VSB_WIDE_LANES void loadLanes(const float* p, float& x) { x = *p; }
VSB_WIDE_LANES void loadLanes(const float* p, Float8& v) { load8(p, v); }

// True when any bit of any lane is set.
VSB_WIDE_LANES bool anyBitSet(const Int8& v) {
    uint64_t words[sizeof(Int8) / sizeof(uint64_t)];
    std::memcpy(words, &v, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

#undef VSB_WIDE_LANES

}  // namespace vsb::simd
