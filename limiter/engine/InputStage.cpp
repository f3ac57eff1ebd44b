// The input stage: each sample sanitised before anything reads it.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "LimiterEngine.h"
#include "lanes/FourLanes.h"
#include "lanes/NeonFloat4.h"
#include "lanes/NeonFloat8.h"
#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vsb {

namespace {

// Beyond this the input is surely not audio; clamping keeps every filter finite.
constexpr float kInputLimit = 32.0f;

inline float sanitiseOne(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return std::clamp(x, -kInputLimit, kInputLimit);
}

// Samples of a channel a step of the run loop.
constexpr int32_t kSanitiseLanes = 8;

#if !defined(__ARM_NEON)
// sanitiseInput on eight samples at once, with the same selects (the clamp as
// std::clamp picks): the same bits.
[[gnu::always_inline]] inline void sanitiseLanes(const float* in, float* out) {
    using Lanes = simd::Lanes8;
    Lanes x;
    simd::load8(in, x);
    Lanes magnitude = x;
    simd::makeAbsolute(magnitude);
    Lanes largest;
    simd::splat(std::numeric_limits<float>::max(), largest);
    simd::Int8 finite;
    simd::atMost(magnitude, largest, finite);
    Lanes limit;
    simd::splat(kInputLimit, limit);
    Lanes lowest;
    simd::splat(-kInputLimit, lowest);
    Lanes raised;
    simd::maxOf(x, lowest, raised);  // x < −limit ? −limit : x
    Lanes clamped;
    simd::minOf(raised, limit, clamped);  // limit < raised ? limit : raised
    simd::Int8 bits;
    std::memcpy(&bits, &clamped, sizeof bits);
    bits &= finite;
    std::memcpy(out, &bits, sizeof bits);
}
#else
// sanitiseInput on a register of four samples, by the bits of the
// magnitudes: those of finite floats order as unsigned integers as the
// values do, subnormals included, so their integer minimum with the limit's
// is the clamp's; the sample's sign bit goes back on, and a sample that is
// not finite becomes +0. Only bits move (nothing is flushed): the same bits,
// by five operations where the clamp's selects take seven.
[[gnu::always_inline]] inline float32x4_t sanitisedNeon(float32x4_t x) {
    const uint32x4_t bits = vreinterpretq_u32_f32(x);
    const uint32x4_t magnitude = vreinterpretq_u32_f32(vabsq_f32(x));
    const uint32x4_t finite =
        vcleq_u32(magnitude, vdupq_n_u32(std::bit_cast<uint32_t>(std::numeric_limits<float>::max())));
    const uint32x4_t limited = vminq_u32(magnitude, vdupq_n_u32(std::bit_cast<uint32_t>(kInputLimit)));
    const uint32x4_t clamped = vbslq_u32(vdupq_n_u32(0x80000000u), bits, limited);
    return vreinterpretq_f32_u32(vandq_u32(clamped, finite));
}
#endif

#if defined(__aarch64__)
[[gnu::always_inline]] inline simd::Float4 sanitised4(const simd::Float4& x) {
    return reinterpret_cast<simd::Float4>(sanitisedNeon(reinterpret_cast<float32x4_t>(x)));
}

// Eight samples of a channel, both pointers stepped past them.
[[gnu::always_inline]] inline void sanitiseEightStepping(const float*& in, float*& out) {
    simd::Float4 x[2];
    simd::loadPairStepping<kSanitiseLanes>(in, x);
    const simd::Float4 y[2] = {sanitised4(x[0]), sanitised4(x[1])};
    simd::storePairStepping<kSanitiseLanes>(out, y);
}
#elif defined(__ARM_NEON)
// Eight samples of a channel, four at a time, both pointers stepped past them.
[[gnu::always_inline]] inline void sanitiseEightStepping(const float*& in, float*& out) {
    for (int32_t h = 0; h < 8; h += 4)
        simd::storeNeon4Advancing(out, simd::NeonFloat4(sanitisedNeon(simd::loadNeon4Advancing(in).v)));
}
#endif
#if defined(__ARM_NEON)
static_assert(kSanitiseLanes == 8, "the run loop steps eight samples a channel");
#endif

}  // namespace

#if !defined(VSB_NEON_PASS)
float sanitiseInput(float x) { return sanitiseOne(x); }
#endif

VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(conditionInputRun)(const float* inL, const float* inR, int32_t n,
                                                        StereoRun& dry) {
    VSB_NEON_DISPATCH(conditionInputRunNeon(inL, inR, n, dry));
    // Whole vectors spelled out: left to the compiler, the loop gets overlap
    // checks of the inputs against `dry` on each run.
    int32_t i = 0;
#if defined(__ARM_NEON)
    // Until the left input's pointer, stepped by the loads, reaches its end.
    const float* left = inL;
    const float* right = inR;
    float* dryL = dry.left;
    float* dryR = dry.right;
    i = n > 0 ? n & ~(kSanitiseLanes - 1) : 0;
    for (const float* const end = inL + i; left != end;) {
        sanitiseEightStepping(left, dryL);
        sanitiseEightStepping(right, dryR);
    }
#else
    for (; i + kSanitiseLanes <= n; i += kSanitiseLanes) {
        sanitiseLanes(inL + i, dry.left + i);
        sanitiseLanes(inR + i, dry.right + i);
    }
#endif
    for (; i < n; ++i) {
        dry.left[i] = sanitiseOne(inL[i]);
        dry.right[i] = sanitiseOne(inR[i]);
    }
}

}  // namespace vsb
