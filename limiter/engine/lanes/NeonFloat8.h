// Eight float lanes as two ARMv7 NEON registers, with the eight-lane
// operations of WideLanes.h and GroupScans.h for the kernels compiled in
// armhf's NEON pass. GCC lowers float arithmetic and ordered compares of
// vectors to scalar VFP code on ARMv7 (NEON flushes subnormals, which it
// will not assume without unsafe-math options), so each operation is its
// intrinsic, and the ordered compares, which GCC scalarises even as
// intrinsics, are the instruction itself. NEON rounds to nearest and flushes
// subnormals, as the VFP does in the flush-to-zero mode that audio
// processing runs in, so each lane gives the bits of the scalar operation.
// Shuffles, integer lanes and masks stay GCC vectors: those GCC takes to
// NEON as they are. Division has no NEON instruction: lane by lane on the
// VFP.
#pragma once

#include "GroupScans.h"
#include "WideLanes.h"

#if defined(__arm__) && defined(__ARM_NEON)

#include <arm_neon.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vsb::simd {

#define VSB_NEON_LANES [[gnu::always_inline]] inline

struct NeonFloat8 {
    Float4 half[2] = {};

    VSB_NEON_LANES float operator[](int32_t k) const { return half[k >> 2][k & 3]; }
};

VSB_NEON_LANES float32x4_t neon(const Float4& v) { return reinterpret_cast<float32x4_t>(v); }
VSB_NEON_LANES Float4 lanes(float32x4_t v) { return reinterpret_cast<Float4>(v); }
VSB_NEON_LANES Int4 maskLanes(uint32x4_t v) { return reinterpret_cast<Int4>(v); }

// Per half: f(a half, b half) → the result's half.
template <class Op>
VSB_NEON_LANES NeonFloat8 eachHalf(const NeonFloat8& a, const NeonFloat8& b, Op op) {
    return NeonFloat8{{lanes(op(neon(a.half[0]), neon(b.half[0]))), lanes(op(neon(a.half[1]), neon(b.half[1])))}};
}

VSB_NEON_LANES NeonFloat8 operator+(const NeonFloat8& a, const NeonFloat8& b) {
    return eachHalf(a, b, [](float32x4_t x, float32x4_t y) { return vaddq_f32(x, y); });
}
VSB_NEON_LANES NeonFloat8 operator-(const NeonFloat8& a, const NeonFloat8& b) {
    return eachHalf(a, b, [](float32x4_t x, float32x4_t y) { return vsubq_f32(x, y); });
}
VSB_NEON_LANES NeonFloat8 operator*(const NeonFloat8& a, const NeonFloat8& b) {
    return eachHalf(a, b, [](float32x4_t x, float32x4_t y) { return vmulq_f32(x, y); });
}
VSB_NEON_LANES NeonFloat8 operator/(const NeonFloat8& a, const NeonFloat8& b) {
    NeonFloat8 q;
    for (int32_t h = 0; h < 2; ++h)
        q.half[h] = Float4{a.half[h][0] / b.half[h][0], a.half[h][1] / b.half[h][1], a.half[h][2] / b.half[h][2],
                           a.half[h][3] / b.half[h][3]};
    return q;
}

// Lane masks of a > b and a ≥ b (all bits set where true), as the ordered
// compares of the scalar code.
VSB_NEON_LANES Int4 greater(const Float4& a, const Float4& b) {
    uint32x4_t m;
    asm("vcgt.f32 %q0, %q1, %q2" : "=w"(m) : "w"(neon(a)), "w"(neon(b)));
    return maskLanes(m);
}
VSB_NEON_LANES Int4 greaterOrEqual(const Float4& a, const Float4& b) {
    uint32x4_t m;
    asm("vcge.f32 %q0, %q1, %q2" : "=w"(m) : "w"(neon(a)), "w"(neon(b)));
    return maskLanes(m);
}

// a where the mask is set, else b: the bits of either, as a scalar select.
VSB_NEON_LANES Float4 choose(const Int4& mask, const Float4& a, const Float4& b) {
    return lanes(vbslq_f32(reinterpret_cast<uint32x4_t>(mask), neon(a), neon(b)));
}

template <class Compare>
VSB_NEON_LANES void maskOf(const NeonFloat8& a, const NeonFloat8& b, Int8& mask, Compare compare) {
    HalvesOf<Int8, Int4> m;
    m.half[0] = compare(a.half[0], b.half[0]);
    m.half[1] = compare(a.half[1], b.half[1]);
    mask = m.whole;
}

// std::max and std::min as in WideLanes.h: b where a < b, else a; b where b < a, else a.
VSB_NEON_LANES void maxOf(const NeonFloat8& a, const NeonFloat8& b, NeonFloat8& out) {
    out = NeonFloat8{{choose(greater(b.half[0], a.half[0]), b.half[0], a.half[0]),
                      choose(greater(b.half[1], a.half[1]), b.half[1], a.half[1])}};
}
VSB_NEON_LANES void minOf(const NeonFloat8& a, const NeonFloat8& b, NeonFloat8& out) {
    out = NeonFloat8{{choose(greater(a.half[0], b.half[0]), b.half[0], a.half[0]),
                      choose(greater(a.half[1], b.half[1]), b.half[1], a.half[1])}};
}

VSB_NEON_LANES void atMost(const NeonFloat8& a, const NeonFloat8& b, Int8& mask) {
    maskOf(a, b, mask, [](const Float4& x, const Float4& y) { return greaterOrEqual(y, x); });
}
VSB_NEON_LANES void below(const NeonFloat8& a, const NeonFloat8& b, Int8& mask) {
    maskOf(a, b, mask, [](const Float4& x, const Float4& y) { return greater(y, x); });
}
VSB_NEON_LANES void isNaN(const NeonFloat8& a, Int8& mask) {
    maskOf(a, a, mask, [](const Float4& x, const Float4& y) {
        return maskLanes(vmvnq_u32(vceqq_f32(neon(x), neon(y))));
    });
}

VSB_NEON_LANES void splat(float x, NeonFloat8& out) {
    const Float4 four = broadcast4(x);
    out = NeonFloat8{{four, four}};
}

VSB_NEON_LANES void load8(const float* p, NeonFloat8& v) {
    v.half[0] = load4(p);
    v.half[1] = load4(p + 4);
}
VSB_NEON_LANES void store8(float* p, const NeonFloat8& v) {
    store4(p, v.half[0]);
    store4(p + 4, v.half[1]);
}
VSB_NEON_LANES void loadLanes(const float* p, NeonFloat8& v) { load8(p, v); }

// Lane k of v set to x.
VSB_NEON_LANES void setLane(NeonFloat8& v, int32_t k, float x) { v.half[k >> 2][k & 3] = x; }

// x = |x|: the sign bits cleared, as fabs does.
VSB_NEON_LANES void makeAbsolute(NeonFloat8& x) {
    x.half[0] = abs4(x.half[0]);
    x.half[1] = abs4(x.half[1]);
}

VSB_NEON_LANES bool sameBits(const NeonFloat8& a, const NeonFloat8& b) {
    Int4 x[2];
    Int4 y[2];
    std::memcpy(x, a.half, sizeof x);
    std::memcpy(y, b.half, sizeof y);
    return laneBits4((x[0] == y[0]) & (x[1] == y[1])) == 0xf;
}

VSB_NEON_LANES float largestLane(const NeonFloat8& v) {
    Float4 m = choose(greater(v.half[1], v.half[0]), v.half[1], v.half[0]);
    const Float4 upper = __builtin_shufflevector(m, m, 2, 3, 2, 3);
    m = choose(greater(upper, m), upper, m);
    return std::max(m[0], m[1]);
}

#undef VSB_NEON_LANES

}  // namespace vsb::simd

#endif

namespace vsb::simd {

// The eight float lanes of the kernels: NEON registers in armhf's NEON
// pass, GCC vectors everywhere else.
#if defined(__arm__) && defined(__ARM_NEON)
using Lanes8 = NeonFloat8;
#else
using Lanes8 = Float8;
#endif

}  // namespace vsb::simd
