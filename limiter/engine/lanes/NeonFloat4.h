// Four float lanes in an ARMv7 NEON register, with the operations that the
// float kernels take from GCC's vector extensions elsewhere. GCC lowers
// those to scalar VFP code on ARMv7 (NEON arithmetic flushes subnormals,
// which it will not assume without unsafe-math options), so here each
// operation is its intrinsic. NEON rounds to nearest and flushes subnormals,
// as the VFP does in the flush-to-zero mode that audio processing runs in,
// so each lane gives the bits of the scalar operation. Only in the objects
// compiled with NEON (see Variants.h).
#pragma once

#if defined(__ARM_NEON)

#include <arm_neon.h>

namespace vsb::simd {

struct NeonFloat4 {
    float32x4_t v = vdupq_n_f32(0.0f);

    NeonFloat4() = default;
    explicit NeonFloat4(float32x4_t lanes) : v(lanes) {}
};

// Four floats from any float's address, or one float in every lane (one
// load each: a float moved into the lanes from a register costs a move per
// lane).
[[gnu::always_inline]] inline NeonFloat4 loadNeon4(const float* p) { return NeonFloat4(vld1q_f32(p)); }
[[gnu::always_inline]] inline NeonFloat4 broadcastNeon4(const float* p) { return NeonFloat4(vld1q_dup_f32(p)); }

[[gnu::always_inline]] inline NeonFloat4 operator+(NeonFloat4 a, NeonFloat4 b) {
    return NeonFloat4(vaddq_f32(a.v, b.v));
}
[[gnu::always_inline]] inline NeonFloat4 operator*(NeonFloat4 a, NeonFloat4 b) {
    return NeonFloat4(vmulq_f32(a.v, b.v));
}

// |v| per lane: the sign bits cleared, as fabs does.
[[gnu::always_inline]] inline void takeMagnitude(NeonFloat4& a) { a.v = vabsq_f32(a.v); }

// b where |a| < |b|, else a: maxLanes (Lanes.h) on lanes of magnitudes. (An
// ordered comparison of float lanes becomes scalar VFP code, as the other
// arithmetic would; the comparison of magnitudes stays an intrinsic.)
[[gnu::always_inline]] inline NeonFloat4 maxMagnitudes(NeonFloat4 a, NeonFloat4 b) {
    return NeonFloat4(vbslq_f32(vcagtq_f32(b.v, a.v), b.v, a.v));
}

[[gnu::always_inline]] inline void storeNeon4(float* p, NeonFloat4 a) { vst1q_f32(p, a.v); }

// Four floats from or to p, p then moved on: by four floats, or by a byte
// count held in a register, in the same instruction (ARMv7 loads and stores
// of Q registers take no offset, and GCC leaves most strides to adds of
// their own).
#if !defined(__aarch64__)
[[gnu::always_inline]] inline NeonFloat4 loadNeon4Advancing(const float*& p) {
    float32x4_t v;
    asm("vld1.32 {%e0-%f0}, [%1]!" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const float(*)[4]>(p)));
    return NeonFloat4(v);
}
[[gnu::always_inline]] inline void storeNeon4Advancing(float*& p, NeonFloat4 a) {
    asm("vst1.32 {%e2-%f2}, [%0]!" : "+r"(p), "=m"(*reinterpret_cast<float(*)[4]>(p)) : "w"(a.v));
}
[[gnu::always_inline]] inline NeonFloat4 loadNeon4Stepping(const float*& p, int32_t stepBytes) {
    float32x4_t v;
    asm("vld1.32 {%e0-%f0}, [%1], %2"
        : "=w"(v), "+r"(p)
        : "r"(stepBytes), "m"(*reinterpret_cast<const float(*)[4]>(p)));
    return NeonFloat4(v);
}
#endif

// a times lane j of b, one instruction: ARMv7 takes the lane from b's half
// as a D register (the lower eight Q registers only).
template <int j>
[[gnu::always_inline]] inline NeonFloat4 multiplyByLane(NeonFloat4 a, NeonFloat4 b) {
    const float32x2_t half = j < 2 ? vget_low_f32(b.v) : vget_high_f32(b.v);
    return NeonFloat4(vmulq_lane_f32(a.v, half, j % 2));
}

}  // namespace vsb::simd

#endif
