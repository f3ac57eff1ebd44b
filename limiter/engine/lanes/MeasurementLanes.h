// Lanes of the run measurements: four runs of samples stored interleaved,
// sample by sample; with NEON (aarch64, and armhf's NEON pass) the whole
// arrangement of a run's samples and the lanes of the holds; on aarch64
// also the double pairs of their K-weightings and averages.
#pragma once

#include "DoubleQuad.h"
#include "Lanes.h"
#include "NeonFloat8.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vsb::simd {

#define VSB_MEASUREMENT_LANES [[gnu::always_inline]] inline

// p[4k + j] = lane k of the j-th vector: four samples of four runs, each
// sample's values side by side.
VSB_MEASUREMENT_LANES void storeInterleaved4(float* p, Float4 a, Float4 b, Float4 c, Float4 d) {
    transpose4(a, b, c, d);
    store4(p, a);
    store4(p + 4, b);
    store4(p + 8, c);
    store4(p + 12, d);
}

#if defined(__arm__) && defined(__ARM_NEON)
// arrangeSamplesUntil of aarch64 (below) for ARMv7's NEON, four samples a
// step, where each interleaving store writes two lanes of each register.
VSB_MEASUREMENT_LANES void arrangeSamplesUntil(const float* end, float*& x, float*& low, float*& high,
                                               const float*& inL, const float*& inR, const float*& outL,
                                               const float*& outR, const float*& g, const float*& rl,
                                               const float*& rr) {
    while (inL != end)
        asm volatile(
            "vld1.32 {d16-d17}, [%[inL]]!\n\t"
            "vld1.32 {d18-d19}, [%[inR]]!\n\t"
            "vld1.32 {d20-d21}, [%[outL]]!\n\t"
            "vld1.32 {d22-d23}, [%[outR]]!\n\t"
            "vst4.32 {d16, d18, d20, d22}, [%[x]]!\n\t"
            "vst4.32 {d17, d19, d21, d23}, [%[x]]!\n\t"
            "vabs.f32 q12, q8\n\t"
            "vabs.f32 q13, q9\n\t"
            "vabs.f32 q14, q10\n\t"
            "vabs.f32 q15, q11\n\t"
            "vst4.32 {d24, d26, d28, d30}, [%[low]]!\n\t"
            "vst4.32 {d25, d27, d29, d31}, [%[low]]!\n\t"
            // std::max(|l|, |r|): |r| where |l| < |r|, else |l|.
            "vcgt.f32 q8, q13, q12\n\t"
            "vbsl q8, q13, q12\n\t"
            "vld1.32 {d18-d19}, [%[g]]!\n\t"
            "vld1.32 {d20-d21}, [%[rl]]!\n\t"
            "vld1.32 {d22-d23}, [%[rr]]!\n\t"
            "vst4.32 {d16, d18, d20, d22}, [%[high]]!\n\t"
            "vst4.32 {d17, d19, d21, d23}, [%[high]]!"
            : [x] "+r"(x), [low] "+r"(low), [high] "+r"(high), [inL] "+r"(inL), [inR] "+r"(inR), [outL] "+r"(outL),
              [outR] "+r"(outR), [g] "+r"(g), [rl] "+r"(rl), [rr] "+r"(rr)
            :
            : "memory", "q8", "q9", "q10", "q11", "q12", "q13", "q14", "q15");
}
#endif

#if defined(__ARM_NEON)
// Lanes of the meters' peak holds and of the values they take in, for
// stepPeakHold (PeakHold.h). Those values are magnitudes and the final
// limiter's reductions 1 − gain: never NaN (the input is sanitised) and never
// −0, a negative one nonzero and normal; so every hold, decayed or not, stays
// sign clear. On such operands the order of the bits as signed integers is
// the order of the values, and the integer maximum picks the operand that
// maxOf's select picks: one instruction for two. Subnormals too: where the
// select's compare takes one for zero in flush-to-zero, the other operand is
// a product, a normal number (both pick it) or zero (both pick the value).
struct HoldLanes4 {
    float32x4_t v;
};
VSB_MEASUREMENT_LANES HoldLanes4 operator*(const HoldLanes4& a, const HoldLanes4& b) { return {vmulq_f32(a.v, b.v)}; }
VSB_MEASUREMENT_LANES void maxOf(const HoldLanes4& a, const HoldLanes4& b, HoldLanes4& out) {
    out.v = vreinterpretq_f32_s32(vmaxq_s32(vreinterpretq_s32_f32(a.v), vreinterpretq_s32_f32(b.v)));
}
#endif

#if defined(__aarch64__)
// The runs' samples, four at a time until inL reaches end, into the slot
// rows x (input left and right, output left and right), low (their
// magnitudes) and high (the larger input magnitude, then the gain
// reductions g and the reconstructed peaks rl, rr, as loaded); every pointer
// steps past them. Written out, the loop too, because GCC copies each value
// that a store shares with other instructions into the store's registers,
// and a stepped pointer from register to register on every step: here each
// value is loaded or computed in its place.
VSB_MEASUREMENT_LANES void arrangeSamplesUntil(const float* end, float*& x, float*& low, float*& high,
                                               const float*& inL, const float*& inR, const float*& outL,
                                               const float*& outR, const float*& g, const float*& rl,
                                               const float*& rr) {
    asm volatile(
        "cmp %[inL], %[end]\n\t"
        "b.eq 2f\n"
        "1:\n\t"
        "ldr q0, [%[inL]], #16\n\t"
        "ldr q1, [%[inR]], #16\n\t"
        "ldr q2, [%[outL]], #16\n\t"
        "ldr q3, [%[outR]], #16\n\t"
        "st4 {v0.4s-v3.4s}, [%[x]], #64\n\t"
        "fabs v4.4s, v0.4s\n\t"
        "fabs v5.4s, v1.4s\n\t"
        "fabs v6.4s, v2.4s\n\t"
        "fabs v7.4s, v3.4s\n\t"
        "st4 {v4.4s-v7.4s}, [%[low]], #64\n\t"
        // std::max(|l|, |r|): |r| where |l| < |r|, else |l|.
        "fcmgt v16.4s, v5.4s, v4.4s\n\t"
        "bsl v16.16b, v5.16b, v4.16b\n\t"
        "ldr q17, [%[g]], #16\n\t"
        "ldr q18, [%[rl]], #16\n\t"
        "ldr q19, [%[rr]], #16\n\t"
        "st4 {v16.4s-v19.4s}, [%[high]], #64\n\t"
        "cmp %[inL], %[end]\n\t"
        "b.ne 1b\n"
        "2:"
        : [x] "+r"(x), [low] "+r"(low), [high] "+r"(high), [inL] "+r"(inL), [inR] "+r"(inR), [outL] "+r"(outL),
          [outR] "+r"(outR), [g] "+r"(g), [rl] "+r"(rl), [rr] "+r"(rr)
        : [end] "r"(end)
        : "cc", "memory", "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19");
}

// The four rows of four floats at p by one load, p stepped past them by the
// load itself (GCC addresses a second load from the first's pointer, with
// additions of its own for both).
VSB_MEASUREMENT_LANES float32x4x4_t loadFourRowsStepping(const float (*&p)[4]) {
    float32x4x4_t v;
    asm("ld1 {%S0.4s - %V0.4s}, [%1], #64" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const float(*)[4][4]>(p)));
    return v;
}

VSB_MEASUREMENT_LANES float64x2_t neon(const Double2& v) { return reinterpret_cast<float64x2_t>(v); }
VSB_MEASUREMENT_LANES Double2 lanes(float64x2_t v) { return reinterpret_cast<Double2>(v); }

// One coefficient of two filters that run on two pairs of lanes side by
// side: the first filter's value in lane 0, the second's in lane 1. A pair
// of lanes times it is NEON's multiply by element, the coefficient read from
// its lane: one register holds what would take two.
struct PairedCoefficient {
    Double2 v;

    // From adjacent doubles.
    VSB_MEASUREMENT_LANES static PairedCoefficient load(const double* p) {
        return PairedCoefficient{{p[0], p[1]}};
    }
};

// The multiply by element as the instruction itself: GCC turns the
// intrinsic into a multiply by the lane spread over a register, and hoists
// the spreading out of loops, one register per coefficient and pair again.
template <int k>
VSB_MEASUREMENT_LANES Double2 timesLane(const Double2& x, const Double2& c) {
    Double2 r;
    asm("fmul %0.2d, %1.2d, %2.d[%3]" : "=w"(r) : "w"(x), "w"(c), "i"(k));
    return r;
}

// A double times lane k of c, by the same instruction.
template <int k>
VSB_MEASUREMENT_LANES double timesLane(double x, const Double2& c) {
    double r;
    asm("fmul %d0, %d1, %2.d[%3]" : "=w"(r) : "w"(x), "w"(c), "i"(k));
    return r;
}

VSB_MEASUREMENT_LANES DoubleQuad operator*(const PairedCoefficient& c, const DoubleQuad& x) {
    return DoubleQuad{{timesLane<0>(x.part[0], c.v), timesLane<1>(x.part[1], c.v)}};
}

// Four floats widened into the two pairs.
VSB_MEASUREMENT_LANES void widen(const Float4& x, DoubleQuad& y) {
    const float32x4_t v = reinterpret_cast<float32x4_t>(x);
    y.part[0] = lanes(vcvt_f64_f32(vget_low_f32(v)));
    y.part[1] = lanes(vcvt_high_f64_f32(v));
}

// Every lane rounded to the nearest float and held widened.
VSB_MEASUREMENT_LANES void roundToFloats(DoubleQuad& y) {
    y.part[0] = lanes(vcvt_f64_f32(vcvt_f32_f64(neon(y.part[0]))));
    y.part[1] = lanes(vcvt_f64_f32(vcvt_f32_f64(neon(y.part[1]))));
}

// a0 + a1.
VSB_MEASUREMENT_LANES double laneSum(const Double2& a) { return vpaddd_f64(neon(a)); }

// (a0 + a1, b0 + b1).
VSB_MEASUREMENT_LANES Double2 pairSums(const Double2& a, const Double2& b) {
    return lanes(vpaddq_f64(neon(a), neon(b)));
}
#endif

#undef VSB_MEASUREMENT_LANES

}  // namespace vsb::simd
