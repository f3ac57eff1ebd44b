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
using FloatQuad = NeonLanes<float32x4_t>;
using FloatPair = NeonLanes<float32x2_t>;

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
// yes where a < b, else no (see OnePole.h).
template <class Raw>
VSB_LANES4 void chooseBelow(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b, const NeonLanes<Raw>& yes,
                            const NeonLanes<Raw>& no, NeonLanes<Raw>& out) {
    out.v = neonIfGreater(b.v, a.v, yes.v, no.v);
}
// std::max as maxOf in WideLanes.h: b where a < b, else a.
template <class Raw>
VSB_LANES4 void maxOf(const NeonLanes<Raw>& a, const NeonLanes<Raw>& b, NeonLanes<Raw>& out) {
    out.v = neonIfGreater(b.v, a.v, b.v, a.v);
}

VSB_LANES4 FloatQuad loadFour(const float* p) { return {vld1q_f32(p)}; }
VSB_LANES4 void storeFour(float* p, const FloatQuad& q) { vst1q_f32(p, q.v); }
VSB_LANES4 FloatQuad splatFour(float x) { return {vdupq_n_f32(x)}; }
// |x| per lane: the sign bits cleared, as fabs does.
VSB_LANES4 FloatQuad absFour(const FloatQuad& x) { return {vabsq_f32(x.v)}; }
// a where the mask is set, else b; and whether a and b have the same bits.
VSB_LANES4 FloatQuad selectFour(const Int4& mask, const FloatQuad& a, const FloatQuad& b) {
    return {vbslq_f32(reinterpret_cast<uint32x4_t>(mask), a.v, b.v)};
}
VSB_LANES4 bool sameBitsFour(const FloatQuad& a, const FloatQuad& b) {
    const uint32x4_t same = vceqq_u32(vreinterpretq_u32_f32(a.v), vreinterpretq_u32_f32(b.v));
    return laneBits4(reinterpret_cast<Int4>(same)) == 0xf;
}
VSB_LANES4 FloatPair splatTwo(float x) { return {vdup_n_f32(x)}; }

// Four samples [i, i + 4) of four runs as the runs in lanes (lane r of
// column k is rows[r][i + k]), and back: NEON's loads and stores of one lane
// of four registers, which transpose on the way. The registers stay from one
// group to the next (GCC builds a fresh set through the stack).
struct Columns4 {
    float32x4x4_t c = {};

    VSB_LANES4 void load(const float* const (&rows)[4], int32_t i) {
        c = vld4q_lane_f32(rows[0] + i, c, 0);
        c = vld4q_lane_f32(rows[1] + i, c, 1);
        c = vld4q_lane_f32(rows[2] + i, c, 2);
        c = vld4q_lane_f32(rows[3] + i, c, 3);
    }
    VSB_LANES4 void store(float* const (&rows)[4], int32_t i) const {
        vst4q_lane_f32(rows[0] + i, c, 0);
        vst4q_lane_f32(rows[1] + i, c, 1);
        vst4q_lane_f32(rows[2] + i, c, 2);
        vst4q_lane_f32(rows[3] + i, c, 3);
    }
    VSB_LANES4 FloatQuad operator[](int32_t k) const { return {c.val[k]}; }
    VSB_LANES4 void set(int32_t k, const FloatQuad& x) { c.val[k] = x.v; }
};

// Four samples [0, 4) of two runs as four pairs (a[k], b[k]), and back; or
// of one run, each sample in both lanes of its pair.
struct Pairs4 {
    float32x2_t p[4] = {};

    VSB_LANES4 void load(const float* a, const float* b) {
        const float32x4x2_t z = vzipq_f32(vld1q_f32(a), vld1q_f32(b));
        p[0] = vget_low_f32(z.val[0]);
        p[1] = vget_high_f32(z.val[0]);
        p[2] = vget_low_f32(z.val[1]);
        p[3] = vget_high_f32(z.val[1]);
    }
    VSB_LANES4 void store(float* a, float* b) const {
        const float32x4x2_t u = vuzpq_f32(vcombine_f32(p[0], p[1]), vcombine_f32(p[2], p[3]));
        vst1q_f32(a, u.val[0]);
        vst1q_f32(b, u.val[1]);
    }
    VSB_LANES4 void loadEach(const float* a) {
        const float32x2x4_t e = vld4_dup_f32(a);
        for (int32_t k = 0; k < 4; ++k) p[k] = e.val[k];
    }
    VSB_LANES4 FloatPair operator[](int32_t k) const { return {p[k]}; }
    VSB_LANES4 void set(int32_t k, const FloatPair& x) { p[k] = x.v; }
};

// Four floats into lanes from anywhere (a tail's gather).
VSB_LANES4 FloatQuad fourOf(float a, float b, float c, float d) {
    const float x[4] = {a, b, c, d};
    return loadFour(x);
}

// x in every element of `out`: one store of four D registers per eight
// (their interleaving is of no matter where all lanes are alike).
template <int32_t size>
VSB_LANES4 void fillAll(float (&out)[size], float x) {
    static_assert(size % 8 == 0);
    const float32x2_t d = vdup_n_f32(x);
    const float32x2x4_t v = {{d, d, d, d}};
#pragma GCC unroll 8
    for (int32_t i = 0; i < size; i += 8) vst4_f32(out + i, v);
}
VSB_LANES4 FloatPair twoOf(float a, float b) { return {float32x2_t{a, b}}; }
VSB_LANES4 float lane(const FloatQuad& q, int32_t k) { return q.v[k]; }
VSB_LANES4 float lane(const FloatPair& p, int32_t k) { return p.v[k]; }

#else

using FloatQuad = Float4;
using FloatPair = Float2;

VSB_LANES4 FloatQuad loadFour(const float* p) { return load4(p); }
VSB_LANES4 void storeFour(float* p, const FloatQuad& q) { store4(p, q); }
VSB_LANES4 FloatQuad splatFour(float x) { return broadcast4(x); }
#if defined(__aarch64__)
VSB_LANES4 FloatQuad absFour(const FloatQuad& x) {
    return reinterpret_cast<FloatQuad>(vabsq_f32(reinterpret_cast<float32x4_t>(x)));
}
#else
VSB_LANES4 FloatQuad absFour(const FloatQuad& x) { return abs4(x); }
#endif
VSB_LANES4 FloatPair splatTwo(float x) { return FloatPair{x, x}; }
VSB_LANES4 FloatQuad selectFour(const Int4& mask, const FloatQuad& a, const FloatQuad& b) { return mask ? a : b; }
VSB_LANES4 bool sameBitsFour(const FloatQuad& a, const FloatQuad& b) {
    Int4 x;
    Int4 y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return laneBits4(x == y) == 0xf;
}

struct Columns4 {
    FloatQuad c[4] = {};

    VSB_LANES4 void load(const float* const (&rows)[4], int32_t i) {
        for (int32_t r = 0; r < 4; ++r) c[r] = load4(rows[r] + i);
        transpose4(c[0], c[1], c[2], c[3]);
    }
    VSB_LANES4 void store(float* const (&rows)[4], int32_t i) const {
        FloatQuad row[4] = {c[0], c[1], c[2], c[3]};
        transpose4(row[0], row[1], row[2], row[3]);
        for (int32_t r = 0; r < 4; ++r) store4(rows[r] + i, row[r]);
    }
    VSB_LANES4 FloatQuad operator[](int32_t k) const { return c[k]; }
    VSB_LANES4 void set(int32_t k, const FloatQuad& x) { c[k] = x; }
};

struct Pairs4 {
    FloatPair p[4] = {};

    VSB_LANES4 void load(const float* a, const float* b) {
#if defined(__aarch64__)
        // NEON's zips and unzips by name: GCC's shuffles of two-lane halves
        // add moves.
        const float32x4_t x = vld1q_f32(a);
        const float32x4_t y = vld1q_f32(b);
        const float32x4_t low = vzip1q_f32(x, y);
        const float32x4_t high = vzip2q_f32(x, y);
        p[0] = reinterpret_cast<FloatPair>(vget_low_f32(low));
        p[1] = reinterpret_cast<FloatPair>(vget_high_f32(low));
        p[2] = reinterpret_cast<FloatPair>(vget_low_f32(high));
        p[3] = reinterpret_cast<FloatPair>(vget_high_f32(high));
#else
        const FloatQuad x = load4(a);
        const FloatQuad y = load4(b);
        const FloatQuad low = __builtin_shufflevector(x, y, 0, 4, 1, 5);
        const FloatQuad high = __builtin_shufflevector(x, y, 2, 6, 3, 7);
        p[0] = __builtin_shufflevector(low, low, 0, 1);
        p[1] = __builtin_shufflevector(low, low, 2, 3);
        p[2] = __builtin_shufflevector(high, high, 0, 1);
        p[3] = __builtin_shufflevector(high, high, 2, 3);
#endif
    }
    VSB_LANES4 void store(float* a, float* b) const {
#if defined(__aarch64__)
        const auto raw = [this](int32_t k) { return reinterpret_cast<float32x2_t>(p[k]); };
        const float32x4_t lowPairs = vcombine_f32(raw(0), raw(1));
        const float32x4_t highPairs = vcombine_f32(raw(2), raw(3));
        vst1q_f32(a, vuzp1q_f32(lowPairs, highPairs));
        vst1q_f32(b, vuzp2q_f32(lowPairs, highPairs));
#else
        const FloatQuad low = __builtin_shufflevector(p[0], p[1], 0, 1, 2, 3);
        const FloatQuad high = __builtin_shufflevector(p[2], p[3], 0, 1, 2, 3);
        store4(a, __builtin_shufflevector(low, high, 0, 2, 4, 6));
        store4(b, __builtin_shufflevector(low, high, 1, 3, 5, 7));
#endif
    }
    VSB_LANES4 void loadEach(const float* a) {
#if defined(__aarch64__)
        // One lane duplicate each (GCC's own shuffles become table lookups).
        const float32x4_t x = vld1q_f32(a);
        p[0] = reinterpret_cast<FloatPair>(vdup_laneq_f32(x, 0));
        p[1] = reinterpret_cast<FloatPair>(vdup_laneq_f32(x, 1));
        p[2] = reinterpret_cast<FloatPair>(vdup_laneq_f32(x, 2));
        p[3] = reinterpret_cast<FloatPair>(vdup_laneq_f32(x, 3));
#else
        const FloatQuad x = load4(a);
        p[0] = __builtin_shufflevector(x, x, 0, 0);
        p[1] = __builtin_shufflevector(x, x, 1, 1);
        p[2] = __builtin_shufflevector(x, x, 2, 2);
        p[3] = __builtin_shufflevector(x, x, 3, 3);
#endif
    }
    VSB_LANES4 FloatPair operator[](int32_t k) const { return p[k]; }
    VSB_LANES4 void set(int32_t k, const FloatPair& x) { p[k] = x; }
};

VSB_LANES4 FloatQuad fourOf(float a, float b, float c, float d) { return FloatQuad{a, b, c, d}; }

template <int32_t size>
VSB_LANES4 void fillAll(float (&out)[size], float x) {
#if defined(__arm__)
    // Without vector registers float by float (a vector's lanes would pass
    // through the stack).
#pragma GCC unroll 8
    for (int32_t i = 0; i < size; ++i) out[i] = x;
#else
    static_assert(size % 4 == 0);
    const FloatQuad v = x - FloatQuad{};  // x − (+0) keeps every x, −0 included
    for (int32_t i = 0; i < size; i += 4) store4(out + i, v);
#endif
}
VSB_LANES4 FloatPair twoOf(float a, float b) { return FloatPair{a, b}; }
VSB_LANES4 float lane(const FloatQuad& q, int32_t k) { return q[k]; }
VSB_LANES4 float lane(const FloatPair& p, int32_t k) { return p[k]; }

// The four lanes as doubles, two to a register (where registers hold
// double lanes): NEON's widening conversions, which GCC's conversion of a
// vector's half does not always reach.
#if defined(__aarch64__)
VSB_LANES4 void widenFour(const FloatQuad& x, Double2 (&y)[2]) {
    const float32x4_t v = reinterpret_cast<float32x4_t>(x);
    y[0] = reinterpret_cast<Double2>(vcvt_f64_f32(vget_low_f32(v)));
    y[1] = reinterpret_cast<Double2>(vcvt_high_f64_f32(v));
}
#elif !defined(__arm__)
VSB_LANES4 void widenFour(const FloatQuad& x, Double2 (&y)[2]) {
    y[0] = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Double2);
    y[1] = __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Double2);
}
#endif

#endif


#undef VSB_LANES4

}  // namespace vsb::simd
