// The input stage: each sample sanitised before anything reads it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "LimiterEngine.h"
#include "lanes/WideLanes.h"

namespace vsb {

namespace {

// Beyond this the input is surely not audio; clamping keeps every filter finite.
constexpr float kInputLimit = 32.0f;

// sanitiseInput on eight samples at once, with the same selects (the clamp as
// std::clamp picks): the same bits.
constexpr int32_t kSanitiseLanes = 8;
[[gnu::always_inline]] inline void sanitiseLanes(const float* in, float* out) {
    simd::Float8 x;
    simd::load8(in, x);
    simd::Float8 magnitude = x;
    simd::makeAbsolute(magnitude);
    simd::Float8 largest;
    simd::splat(std::numeric_limits<float>::max(), largest);
    simd::Int8 finite;
    simd::atMost(magnitude, largest, finite);
    simd::Float8 limit;
    simd::splat(kInputLimit, limit);
    const simd::Float8 lowest = -limit;
    simd::Float8 raised;
    simd::maxOf(x, lowest, raised);  // x < −limit ? −limit : x
    simd::Float8 clamped;
    simd::minOf(raised, limit, clamped);  // limit < raised ? limit : raised
    simd::Int8 bits;
    std::memcpy(&bits, &clamped, sizeof bits);
    bits &= finite;
    std::memcpy(out, &bits, sizeof bits);
}


}  // namespace

float sanitiseInput(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return std::clamp(x, -kInputLimit, kInputLimit);
}

VSB_LANE_VARIANTS
void LimiterEngine::conditionInputRun(const float* inL, const float* inR, int32_t n, StereoRun& dry) {
    // Whole vectors spelled out: left to the compiler, the loop gets overlap
    // checks of the inputs against `dry` on each run.
    int32_t i = 0;
    for (; i + kSanitiseLanes <= n; i += kSanitiseLanes) {
        sanitiseLanes(inL + i, dry.left + i);
        sanitiseLanes(inR + i, dry.right + i);
    }
    for (; i < n; ++i) {
        dry.left[i] = sanitiseInput(inL[i]);
        dry.right[i] = sanitiseInput(inR[i]);
    }
}

}  // namespace vsb
