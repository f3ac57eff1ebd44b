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

// out = std::max(a, b) and std::min(a, b) per lane, as maxLanes and minLanes.
template <class V>
VSB_WIDE_LANES void maxOf(const V& a, const V& b, V& out) {
    out = a < b ? b : a;
}
template <class V>
VSB_WIDE_LANES void minOf(const V& a, const V& b, V& out) {
    out = b < a ? b : a;
}

// x in every lane. Four lanes, then both halves from them: two shuffles on
// every target, where eight lanes built at once become single inserts.
VSB_WIDE_LANES void splat(float x, float& out) { out = x; }
VSB_WIDE_LANES void splat(float x, Float8& out) {
    const Float4 four = broadcast4(x);
    out = __builtin_shufflevector(four, four, 0, 1, 2, 3, 0, 1, 2, 3);
}

// x = |x|, as fabs does.
VSB_WIDE_LANES void makeAbsolute(float& x) { x = std::fabs(x); }
VSB_WIDE_LANES void makeAbsolute(Float8& x) { clearSigns<Int8>(x); }

// True when every lane of a comparison result is set.
VSB_WIDE_LANES bool allLanes(const Int8& mask) {
    const Int4 low = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
    const Int4 high = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
    return laneBits4(low & high) == 0xf;
}

// True when a and b have the same bits in every lane.
VSB_WIDE_LANES bool sameBits(const Float8& a, const Float8& b) {
    Int8 bitsA;
    Int8 bitsB;
    std::memcpy(&bitsA, &a, sizeof bitsA);
    std::memcpy(&bitsB, &b, sizeof bitsB);
    return allLanes(bitsA == bitsB);
}

// The largest of the eight lanes (std::max regroups exactly).
VSB_WIDE_LANES float largestLane(const Float8& v) {
    const Float4 low = __builtin_shufflevector(v, v, 0, 1, 2, 3);
    const Float4 high = __builtin_shufflevector(v, v, 4, 5, 6, 7);
    Float4 m = maxLanes(low, high);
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
