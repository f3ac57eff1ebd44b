#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "LimiterEngine.h"
#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#include "lanes/NeonFloat8.h"
#include "lanes/WideLanes.h"

namespace vsb {

namespace {

// The final limiter is always fully linked: both channels share one gain.
constexpr float kFinalLink = 1.0f;

constexpr int32_t kLanes = 4;

// The dry mix in lanes of eight: two vectors per step where SSE has no wider
// (NEON registers in armhf's NEON pass).
using Float8 = simd::Lanes8;
constexpr int32_t kMixLanes = 8;

using simd::load8;
using simd::store8;

// Gain match undoes a drive above unity, never a cut: on a float or on lanes.
template <typename T>
inline T gainMatchFactor(T mix, T drive) {
    const T one = T{} + 1.0f;
    return one - mix * (one - one / simd::maxLanes(drive, one));
}

// Every mix of the run is +0 (the ramp of a gain match that is off) and every
// drive a number: each factor is then 1 − (+0)·(1 − 1/max(drive, 1)) = 1, as
// 1 − 1/max(drive, 1) lies in [0, 1].
// Eight lanes at a time, folded once at the end.
[[gnu::always_inline]] inline bool gainMatchOff(const float* mix, const float* drive, int32_t n) {
    int32_t i = 0;
#if defined(__ARM_NEON)
    // NEON: by halves in integer lanes (a 32-byte integer vector would pass
    // through memory on ARMv7), a NaN told by its bits: all exponent bits
    // set and a fraction.
    simd::Int4 laneBits{};
    simd::Int4 laneUnordered{};
    for (; i + kMixLanes <= n; i += kMixLanes) {
        for (int32_t h = 0; h < kMixLanes; h += kLanes) {
            laneBits |= simd::bitsOf(simd::load4(mix + i + h));
            laneUnordered |= (simd::bitsOf(simd::load4(drive + i + h)) & 0x7fffffff) > 0x7f800000;
        }
    }
    const simd::Int4 laneAny = laneBits | laneUnordered;
    uint64_t words[2];
    std::memcpy(words, &laneAny, sizeof words);
    uint32_t bits = static_cast<uint32_t>((words[0] | words[1]) != 0);
#else
    simd::Int8 laneBits{};
    simd::Int8 laneUnordered{};
    for (; i + kMixLanes <= n; i += kMixLanes) {
        simd::Int8 m;
        simd::loadBits8(mix + i, m);
        laneBits |= m;
        Float8 d;
        load8(drive + i, d);
        simd::Int8 unordered;
        simd::isNaN(d, unordered);
        laneUnordered |= unordered;
    }
    uint32_t bits = static_cast<uint32_t>(simd::anyBitSet(laneBits | laneUnordered));
#endif
    uint32_t unordered = 0;
    for (; i < n; ++i) {
        bits |= std::bit_cast<uint32_t>(mix[i]);
        unordered |= static_cast<uint32_t>(drive[i] != drive[i]);
    }
    return (bits | unordered) == 0;
}

// The band sum with the gain match's factor of each sample.
[[gnu::always_inline]] inline void matchGain(const StereoRun& sum, const RunRamps& ramps, int32_t n,
                                             StereoRun& matched) {
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        const simd::Float4 q = gainMatchFactor(simd::load4(ramps.gainMatchMix + i), simd::load4(ramps.driveGain + i));
        simd::store4(matched.left + i, simd::load4(sum.left + i) * q);
        simd::store4(matched.right + i, simd::load4(sum.right + i) * q);
    }
    for (; i < n; ++i) {
        const float q = gainMatchFactor(ramps.gainMatchMix[i], ramps.driveGain[i]);
        matched.left[i] = sum.left[i] * q;
        matched.right[i] = sum.right[i] * q;
    }
}

// The dry mix over samples [from, to) of a run against one straight stretch
// of the dry delay, from `pos` on: each delayed dry sample out and the run's
// dry sample in, the output the wet sample moved towards the delayed dry one
// by the bypass mix. Whole vectors first, spelled out: left to the compiler,
// the loop gets overlap checks of every array against the outputs on each run.
struct DryMix {
    float* delayL;
    float* delayR;
    const StereoRun& dry;
    const StereoRun& wet;
    const float* bypassMix;
    float* outL;
    float* outR;

#if defined(__aarch64__)
    // Eight samples in Float4 halves, which stay in registers on aarch64 (an
    // eight-lane GCC vector goes through the stack on its way to memory);
    // each array's halves side by side, which load and store in pairs.
    // (NEON's loads and stores: a plain copy of memory through them would
    // go by pairs of general registers, twice the instructions.)
    [[gnu::always_inline]] static void loadHalves(const float* p, simd::Float4 (&v)[2]) {
        v[0] = reinterpret_cast<simd::Float4>(vld1q_f32(p));
        v[1] = reinterpret_cast<simd::Float4>(vld1q_f32(p + kLanes));
    }
    [[gnu::always_inline]] static void storeHalves(float* p, const simd::Float4 (&v)[2]) {
        vst1q_f32(p, reinterpret_cast<float32x4_t>(v[0]));
        vst1q_f32(p + kLanes, reinterpret_cast<float32x4_t>(v[1]));
    }
    [[gnu::always_inline]] void eight(int32_t i, int32_t pos) const {
        simd::Float4 dL[2], dR[2], inL[2], inR[2], bypass[2], wetL[2], wetR[2], mixedL[2], mixedR[2];
        loadHalves(delayL + pos, dL);
        loadHalves(delayR + pos, dR);
        loadHalves(dry.left + i, inL);
        loadHalves(dry.right + i, inR);
        storeHalves(delayL + pos, inL);
        storeHalves(delayR + pos, inR);
        loadHalves(bypassMix + i, bypass);
        loadHalves(wet.left + i, wetL);
        loadHalves(wet.right + i, wetR);
        for (int32_t h = 0; h < 2; ++h) {
            mixedL[h] = wetL[h] + bypass[h] * (dL[h] - wetL[h]);
            mixedR[h] = wetR[h] + bypass[h] * (dR[h] - wetR[h]);
        }
        storeHalves(outL + i, mixedL);
        storeHalves(outR + i, mixedR);
    }
#endif

    [[gnu::always_inline]] void stretch(int32_t from, int32_t to, int32_t pos) const {
        int32_t i = from;
#if defined(__aarch64__)
        for (; i + kMixLanes <= to; i += kMixLanes, pos += kMixLanes) {
            eight(i, pos);
        }
#endif
        for (; i + kMixLanes <= to; i += kMixLanes, pos += kMixLanes) {
            Float8 dL;
            Float8 dR;
            load8(delayL + pos, dL);
            load8(delayR + pos, dR);
            Float8 inL;
            Float8 inR;
            load8(dry.left + i, inL);
            load8(dry.right + i, inR);
            store8(delayL + pos, inL);
            store8(delayR + pos, inR);
            Float8 bypass;
            Float8 wetL;
            Float8 wetR;
            load8(bypassMix + i, bypass);
            load8(wet.left + i, wetL);
            load8(wet.right + i, wetR);
            store8(outL + i, wetL + bypass * (dL - wetL));
            store8(outR + i, wetR + bypass * (dR - wetR));
        }
        for (; i < to; ++i, ++pos) {
            const float dL = delayL[pos];
            const float dR = delayR[pos];
            delayL[pos] = dry.left[i];
            delayR[pos] = dry.right[i];
            const float bypass = bypassMix[i];
            outL[i] = wet.left[i] + bypass * (dL - wet.left[i]);
            outR[i] = wet.right[i] + bypass * (dR - wet.right[i]);
        }
    }
};

}  // namespace

VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(processOutput)(const StereoRun& sum, const StereoRun& dry,
                                                    const RunRamps& ramps, int32_t n, float* outL, float* outR,
                                                    StereoRun& recon, float* finalGainReductions) {
    VSB_NEON_DISPATCH(processOutputNeon(sum, dry, ramps, n, outL, outR, recon, finalGainReductions));
    const bool matchOff = gainMatchOff(ramps.gainMatchMix, ramps.driveGain, n);
    StereoRun matched;
    if (!matchOff) matchGain(sum, ramps, n, matched);
    const StereoRun& compensated = matchOff ? sum : matched;

    StereoRun peaks;
    sumPeakEstimator.VSB_VARIANT_NAME(processRun)(compensated.left, compensated.right, n, peaks.left, peaks.right);
    StereoRun wet;
    finalLimiter.VSB_VARIANT_NAME(processRun)(compensated, peaks, n, finalThreshold, finalReleaseCoef, attackCoef, kFinalLink, wet,
                              finalGainReductions);

    // The dry path carries the same 384-sample delay as the two limiters in
    // series: the run in at most two stretches of the ring.
    const DryMix mix{dryDelayL, dryDelayR, dry, wet, ramps.bypassMix, outL, outR};
    const int32_t toWrap = std::min(n, kDryDelaySamples - dryDelayPos);
    mix.stretch(0, toWrap, dryDelayPos);
    mix.stretch(toWrap, n, 0);
    const int32_t end = dryDelayPos + n;
    dryDelayPos = end >= kDryDelaySamples ? end - kDryDelaySamples : end;

    outputPeakEstimator.VSB_VARIANT_NAME(processRun)(outL, outR, n, recon.left, recon.right);
}

}  // namespace vsb
