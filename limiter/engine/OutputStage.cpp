#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "LimiterEngine.h"
#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#include "lanes/FourLanes.h"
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
#if defined(__aarch64__)
    // aarch64: a drive's NaN carried through the lane maxima (FMAX returns a
    // NaN where either operand is one), one instruction a vector.
    uint32x4_t laneBits = vdupq_n_u32(0);
    float32x4_t laneMax = vdupq_n_f32(0.0f);
    const auto take = [&](int32_t lanes) __attribute__((always_inline)) {
        for (int32_t h = 0; h < lanes; h += kLanes) {
            laneBits = vorrq_u32(laneBits, vreinterpretq_u32_f32(vld1q_f32(mix + i + h)));
            laneMax = vmaxq_f32(laneMax, vld1q_f32(drive + i + h));
        }
        i += lanes;
    };
    // Sixteen lanes a step (the loop's count and branch once per sixteen), then eight.
    while (i + 2 * kMixLanes <= n) take(2 * kMixLanes);
    if (i + kMixLanes <= n) take(kMixLanes);
    const float largest = vmaxvq_f32(laneMax);
    uint32_t bits = vmaxvq_u32(laneBits) | static_cast<uint32_t>(largest != largest);
#elif defined(__ARM_NEON)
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
    // eight-lane GCC vector goes through the stack on its way to memory),
    // each array's halves by one load or store pair that steps its pointer.
    // The ring's eight samples out and the run's in, by one pair each way.
    [[gnu::always_inline]] static void exchangeHalvesStepping(float*& ring, const simd::Float4 (&in)[2],
                                                              simd::Float4 (&out)[2]) {
        asm("ldp %q0, %q1, [%2]\n\t"
            "stp %q4, %q5, [%2], #32"
            : "=&w"(out[0]), "=&w"(out[1]), "+r"(ring), "+m"(*reinterpret_cast<float(*)[8]>(ring))
            : "w"(in[0]), "w"(in[1]));
    }
    // Samples [from, from + 8·steps) against the ring from pos on.
    [[gnu::always_inline]] void eights(int32_t from, int32_t steps, int32_t pos) const {
        float* ringL = delayL + pos;
        float* ringR = delayR + pos;
        const float* inLp = dry.left + from;
        const float* inRp = dry.right + from;
        const float* bypassp = bypassMix + from;
        const float* wetLp = wet.left + from;
        const float* wetRp = wet.right + from;
        float* outLp = outL + from;
        float* outRp = outR + from;
        for (float* const end = outLp + steps * kMixLanes; outLp != end;) {
            simd::Float4 dL[2], dR[2], inL[2], inR[2], bypass[2], wetL[2], wetR[2], mixedL[2], mixedR[2];
            simd::loadPairStepping<kMixLanes>(inLp, inL);
            simd::loadPairStepping<kMixLanes>(inRp, inR);
            exchangeHalvesStepping(ringL, inL, dL);
            exchangeHalvesStepping(ringR, inR, dR);
            simd::loadPairStepping<kMixLanes>(bypassp, bypass);
            simd::loadPairStepping<kMixLanes>(wetLp, wetL);
            simd::loadPairStepping<kMixLanes>(wetRp, wetR);
            for (int32_t h = 0; h < 2; ++h) {
                mixedL[h] = wetL[h] + bypass[h] * (dL[h] - wetL[h]);
                mixedR[h] = wetR[h] + bypass[h] * (dR[h] - wetR[h]);
            }
            simd::storePairStepping<kMixLanes>(outLp, mixedL);
            simd::storePairStepping<kMixLanes>(outRp, mixedR);
        }
    }
#endif

    [[gnu::always_inline]] void stretch(int32_t from, int32_t to, int32_t pos) const {
        int32_t i = from;
#if defined(__aarch64__)
        const int32_t steps = to > from ? (to - from) / kMixLanes : 0;
        eights(from, steps, pos);
        i += steps * kMixLanes;
        pos += steps * kMixLanes;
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
