// Four float lanes, and two, for recurrences that step sample by sample with
// their state in registers (the band loop's gains and holds): one NEON
// register each in armhf's NEON pass, where GCC's own vectors become scalar
// VFP code (see NeonFloat8.h), GCC vectors everywhere else. Each operation
// is the IEEE operation of the scalar code on every lane, so the shared steps
// (OnePole.h, PeakHold.h) take these lanes as they are.
#pragma once

#include <cstdint>
#include <cstring>

#include "Lanes.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vsb::simd {

#define VSB_LANES4 [[gnu::always_inline]] inline

using Float2 = float __attribute__((vector_size(8)));

#if defined(__arm__) && defined(__ARM_NEON)

// A Q register (Raw float32x4_t) or a D register (float32x2_t).
template <class Raw>
struct NeonLanes {
    Raw v;
};
using Lanes4 = NeonLanes<float32x4_t>;
using Lanes2 = NeonLanes<float32x2_t>;

VSB_LANES4 float32x4_t neonAdd(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
VSB_LANES4 float32x2_t neonAdd(float32x2_t a, float32x2_t b) { return vadd_f32(a, b); }
VSB_LANES4 float32x4_t neonSub(float32x4_t a, float32x4_t b) { return vsubq_f32(a, b); }
VSB_LANES4 float32x2_t neonSub(float32x2_t a, float32x2_t b) { return vsub_f32(a, b); }
VSB_LANES4 float32x4_t neonMul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
VSB_LANES4 float32x2_t neonMul(float32x2_t a, float32x2_t b) { return vmul_f32(a, b); }

// b where a > b, else c: the ordered compare as the instruction itself (GCC
// scalarises its intrinsic), then a bitwise select, which keeps the bits.
VSB_LANES4 float32x4_t neonIfGreater(float32x4_t a, float32x4_t b, float32x4_t x, float32x4_t y) {
    uint32x4_t m;
    asm("vcgt.f32 %q0, %q1, %q2" : "=w"(m) : "w"(a), "w"(b));
    return vbslq_f32(m, x, y);
}
VSB_LANES4 float32x2_t neonIfGreater(float32x2_t a, float32x2_t b, float32x2_t x, float32x2_t y) {
    uint32x2_t m;
    asm("vcgt.f32 %P0, %P1, %P2" : "=w"(m) : "w"(a), "w"(b));
    return vbsl_f32(m, x, y);
}

template <class Raw>
VSB_LANES4 NeonLanes<Raw> operator+(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b) {
    return {neonAdd(a.v, b.v)};
}
template <class Raw>
VSB_LANES4 NeonLanes<Raw> operator-(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b) {
    return {neonSub(a.v, b.v)};
}
template <class Raw>
VSB_LANES4 NeonLanes<Raw> operator*(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b) {
    return {neonMul(a.v, b.v)};
}
template <class Raw>
VSB_LANES4 NeonLanes<Raw> ifBelow(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b, const NeonLanes<Raw>& x,
                                  const NeonLanes<Raw>& y) {
    return {neonIfGreater(b.v, a.v, x.v, y.v)};
}
// std::max as maxOf in WideLanes.h: b where a < b, else a.
template <class Raw>
VSB_LANES4 void maxOf(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b, NeonLanes<Raw>& out) {
    out.v = neonIfGreater(b.v, a.v, b.v, a.v);
}

VSB_LANES4 Lanes4 loadFour(const float* p) { return {vld1q_f32(p)}; }
VSB_LANES4 void storeFour(float* p, const Lanes4& q) { vst1q_f32(p, q.v); }
VSB_LANES4 Lanes4 splatFour(float x) { return {vdupq_n_f32(x)}; }
// |x| per lane: the sign bits cleared, as fabs does.
VSB_LANES4 Lanes4 absFour(const Lanes4& x) { return {vabsq_f32(x.v)}; }
VSB_LANES4 Lanes2 splatTwo(float x) { return {vdup_n_f32(x)}; }

// Row r lane k becomes row k lane r.
VSB_LANES4 void transposeFour(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) {
    const float32x4x2_t ab = vtrnq_f32(a.v, b.v);  // (a0 b0 a2 b2), (a1 b1 a3 b3)
    const float32x4x2_t cd = vtrnq_f32(c.v, d.v);
    a.v = vcombine_f32(vget_low_f32(ab.val[0]), vget_low_f32(cd.val[0]));
    b.v = vcombine_f32(vget_low_f32(ab.val[1]), vget_low_f32(cd.val[1]));
    c.v = vcombine_f32(vget_high_f32(ab.val[0]), vget_high_f32(cd.val[0]));
    d.v = vcombine_f32(vget_high_f32(ab.val[1]), vget_high_f32(cd.val[1]));
}

// Four samples of two channels as four pairs (left k, right k), and back.
VSB_LANES4 void pairsOf(const Lanes4& left, const Lanes4& right, Lanes2 (&pair)[4]) {
    const float32x4x2_t z = vzipq_f32(left.v, right.v);
    pair[0].v = vget_low_f32(z.val[0]);
    pair[1].v = vget_high_f32(z.val[0]);
    pair[2].v = vget_low_f32(z.val[1]);
    pair[3].v = vget_high_f32(z.val[1]);
}
VSB_LANES4 void channelsOf(const Lanes2 (&pair)[4], Lanes4& left, Lanes4& right) {
    const float32x4x2_t u =
        vuzpq_f32(vcombine_f32(pair[0].v, pair[1].v), vcombine_f32(pair[2].v, pair[3].v));
    left.v = u.val[0];
    right.v = u.val[1];
}

VSB_LANES4 Lanes2 twoOf(float a, float b) { return {float32x2_t{a, b}}; }
VSB_LANES4 float lane(const Lanes4& q, int32_t k) { return q.v[k]; }
VSB_LANES4 float lane(const Lanes2& p, int32_t k) { return p.v[k]; }

#else

using Lanes4 = Float4;
using Lanes2 = Float2;

VSB_LANES4 Lanes4 loadFour(const float* p) { return load4(p); }
VSB_LANES4 void storeFour(float* p, const Lanes4& q) { store4(p, q); }
VSB_LANES4 Lanes4 splatFour(float x) { return broadcast4(x); }
#if defined(__aarch64__)
VSB_LANES4 Lanes4 absFour(const Lanes4& x) { return reinterpret_cast<Lanes4>(vabsq_f32(reinterpret_cast<float32x4_t>(x))); }
#else
VSB_LANES4 Lanes4 absFour(const Lanes4& x) { return abs4(x); }
#endif
VSB_LANES4 Lanes2 splatTwo(float x) { return Lanes2{x, x}; }

VSB_LANES4 void transposeFour(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) { transpose4(a, b, c, d); }

VSB_LANES4 void pairsOf(const Lanes4& left, const Lanes4& right, Lanes2 (&pair)[4]) {
    const Lanes4 low = __builtin_shufflevector(left, right, 0, 4, 1, 5);
    const Lanes4 high = __builtin_shufflevector(left, right, 2, 6, 3, 7);
    pair[0] = __builtin_shufflevector(low, low, 0, 1);
    pair[1] = __builtin_shufflevector(low, low, 2, 3);
    pair[2] = __builtin_shufflevector(high, high, 0, 1);
    pair[3] = __builtin_shufflevector(high, high, 2, 3);
}
VSB_LANES4 void channelsOf(const Lanes2 (&pair)[4], Lanes4& left, Lanes4& right) {
    const Lanes4 low = __builtin_shufflevector(pair[0], pair[1], 0, 1, 2, 3);
    const Lanes4 high = __builtin_shufflevector(pair[2], pair[3], 0, 1, 2, 3);
    left = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    right = __builtin_shufflevector(low, high, 1, 3, 5, 7);
}

VSB_LANES4 Lanes2 twoOf(float a, float b) { return Lanes2{a, b}; }
VSB_LANES4 float lane(const Lanes4& q, int32_t k) { return q[k]; }
VSB_LANES4 float lane(const Lanes2& p, int32_t k) { return p[k]; }

// The four lanes as doubles, two to a register (where registers hold
// double lanes): NEON's widening conversions, which GCC's conversion of a
// vector's half does not always reach.
#if defined(__aarch64__)
VSB_LANES4 void widenFour(const Lanes4& x, Double2 (&y)[2]) {
    const float32x4_t v = reinterpret_cast<float32x4_t>(x);
    y[0] = reinterpret_cast<Double2>(vcvt_f64_f32(vget_low_f32(v)));
    y[1] = reinterpret_cast<Double2>(vcvt_high_f64_f32(v));
}
#elif !defined(__arm__)
VSB_LANES4 void widenFour(const Lanes4& x, Double2 (&y)[2]) {
    y[0] = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Double2);
    y[1] = __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Double2);
}
#endif

#endif

// Four floats into lanes from anywhere (a tail's gather).
VSB_LANES4 Lanes4 fourOf(float a, float b, float c, float d) {
    const float x[4] = {a, b, c, d};
    return loadFour(x);
}

#undef VSB_LANES4

}  // namespace vsb::simd
