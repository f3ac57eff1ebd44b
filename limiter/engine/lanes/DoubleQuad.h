// Four double lanes for recurrences that keep their state across a run's
// steps (by reference: a 32-byte vector by value would change the calling
// convention with the instruction set). GCC keeps a 32-byte vector in memory wherever registers hold less,
// so the state would pass through the stack on every step: on aarch64 it is
// two NEON registers of two lanes, on armhf (no double lanes) four plain
// doubles, on x86_64 the 32-byte vector itself (one AVX register).
#pragma once

#include <cstdint>

#include "Lanes.h"

namespace vsb::simd {

#define VSB_QUAD_LANES [[gnu::always_inline]] inline

#if defined(__aarch64__) || defined(__arm__)
struct DoubleQuad {
#if defined(__aarch64__)
    using Part = Double2;
#else
    using Part = double;
#endif
    static constexpr int32_t kParts = sizeof(Double4) / sizeof(Part);
    static constexpr int32_t kLanesPerPart = sizeof(Part) / sizeof(double);
    Part part[kParts];

    VSB_QUAD_LANES double operator[](int32_t k) const {
#if defined(__aarch64__)
        return part[k / kLanesPerPart][k % kLanesPerPart];
#else
        return part[k];
#endif
    }
};

template <class Op>
VSB_QUAD_LANES DoubleQuad eachPart(const DoubleQuad& a, const DoubleQuad& b, Op op) {
    DoubleQuad r;
    for (int32_t p = 0; p < DoubleQuad::kParts; ++p) r.part[p] = op(a.part[p], b.part[p]);
    return r;
}
VSB_QUAD_LANES DoubleQuad operator+(const DoubleQuad& a, const DoubleQuad& b) {
    return eachPart(a, b, [](auto x, auto y) { return x + y; });
}
VSB_QUAD_LANES DoubleQuad operator-(const DoubleQuad& a, const DoubleQuad& b) {
    return eachPart(a, b, [](auto x, auto y) { return x - y; });
}
VSB_QUAD_LANES DoubleQuad operator*(const DoubleQuad& a, const DoubleQuad& b) {
    return eachPart(a, b, [](auto x, auto y) { return x * y; });
}

// out = (a, b, c, d).
VSB_QUAD_LANES void quadOf(double a, double b, double c, double d, DoubleQuad& out) {
#if defined(__aarch64__)
    out = DoubleQuad{{Double2{a, b}, Double2{c, d}}};
#else
    out = DoubleQuad{{a, b, c, d}};
#endif
}
#else
using DoubleQuad = Double4;

VSB_QUAD_LANES void quadOf(double a, double b, double c, double d, DoubleQuad& out) { out = DoubleQuad{a, b, c, d}; }
#endif

#undef VSB_QUAD_LANES

}  // namespace vsb::simd
