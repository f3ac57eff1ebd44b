// Four double lanes for the measurement kernels: whole loads, moves of
// lanes between and within vectors, and sums of lane pairs. By reference: a
// 32-byte vector by value would change the calling convention with the
// instruction set.
#pragma once

#include <cstring>

#include "Lanes.h"

namespace vsb::simd {

#define VSB_DOUBLE_LANES [[gnu::always_inline]] inline

VSB_DOUBLE_LANES void load4(const double* p, Double4& v) { std::memcpy(&v, p, sizeof v); }
VSB_DOUBLE_LANES void store4(double* p, const Double4& v) { std::memcpy(p, &v, sizeof v); }

// out lane j = v lane k_j: lanes picked from one vector.
template <int k0, int k1, int k2, int k3, class V>
VSB_DOUBLE_LANES void pick(const V& v, V& out) {
    out = __builtin_shufflevector(v, v, k0, k1, k2, k3);
}
// The same from two vectors: k < 4 picks a lane of a, 4 + k lane k of b.
template <int k0, int k1, int k2, int k3, class V>
VSB_DOUBLE_LANES void pick(const V& a, const V& b, V& out) {
    out = __builtin_shufflevector(a, b, k0, k1, k2, k3);
}

// Lanes 0 and 2 of a and b in `even`, (a0, b0, a2, b2), and lanes 1 and 3 in
// `odd`: two pairs of pairs turned over. Taking the result through it again
// gives back a and b.
VSB_DOUBLE_LANES void transposePairs(const Double4& a, const Double4& b, Double4& even, Double4& odd) {
    pick<0, 4, 2, 6>(a, b, even);
    pick<1, 5, 3, 7>(a, b, odd);
}

// a[0] + a[1] in lane 0 (and 1), a[2] + a[3] in lane 2 (and 3), in place.
VSB_DOUBLE_LANES void sumPairs(Double4& a) {
    Double4 swapped;
    pick<1, 0, 3, 2>(a, swapped);
    a += swapped;
}

#undef VSB_DOUBLE_LANES

}  // namespace vsb::simd
