#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "Averaging.h"
#include "LimiterEngine.h"
#include "PeakHold.h"
#include "Ramp.h"
#include "SimdLanes.h"

namespace vsb {

namespace {

constexpr float kPercentToFraction = 0.01f;
constexpr int32_t kSoloAll = 0;  // "All"; solo value b + 1 selects band b


// Four bands go in lanes, the last one on its own.
constexpr int32_t kLast = kNumBands - 1;
static_assert(kLast == 4, "four bands in lanes, one on its own");

using simd::Float8;
using simd::Double4;
constexpr int32_t kSumLanes = 8;

using simd::Float4;
constexpr int32_t kGroup = 4;  // samples per transposed group, one per band lane

[[gnu::always_inline]] inline void transpose4(Float4 (&row)[kGroup]) {
    simd::transpose4(row[0], row[1], row[2], row[3]);
}

// smoothGain per lane.
inline Float4 smoothGain4(Float4 gain, Float4 target, Float4 attack, Float4 release) {
    const Float4 k = target < gain ? attack : release;
    return gain + k * (target - gain);
}

// One channel of the band sum at samples [i, i + kSumLanes), sum = (((0 +
// w0·x0) + w1·x1) + …) per sample with the bands in order.
[[gnu::always_inline]] inline void sumBands8(const float* const (&x)[kNumBands],
                                             const float (&weight)[kNumBands][kChunkSamples], int32_t i,
                                             float* sum) {
    Float8 s = {};
    for (int32_t b = 0; b < kNumBands; ++b) {
        Float8 w;
        Float8 v;
        std::memcpy(&w, weight[b] + i, sizeof w);
        std::memcpy(&v, x[b] + i, sizeof v);
        s = s + w * v;
    }
    std::memcpy(sum + i, &s, sizeof s);
}

// The same for one sample.
inline float sumBands(const float* const (&x)[kNumBands], const float (&weight)[kNumBands][kChunkSamples],
                      int32_t i) {
    float s = 0.0f;
    for (int32_t b = 0; b < kNumBands; ++b) s = s + weight[b][i] * x[b][i];
    return s;
}

// Every value of a[0, n) has the bits of x.
inline bool allBitsOf(const float* a, int32_t n, float x) {
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    uint32_t differ = 0;
    for (int32_t i = 0; i < n; ++i) differ |= std::bit_cast<uint32_t>(a[i]) ^ bits;
    return differ == 0;
}

// A gain whose step towards a target equal to it returns it bit for bit, with
// that target at every sample of the run, keeps it all run long: its targets
// already are its smoothed gains.
inline bool smoothingSettled(float gain, const float* targets, int32_t n, float attack, float release) {
    return std::bit_cast<uint32_t>(smoothGain(gain, gain, attack, release)) == std::bit_cast<uint32_t>(gain) &&
           allBitsOf(targets, n, gain);
}

}  // namespace

// The gain ramps, bands 0..3 in lanes and band 4 on its own, unless all of
// them sit still.
VSB_WIDE_KERNEL
void LimiterEngine::bandGainRampsBlock(int32_t from, int32_t to, float (&ramp)[kNumBands][kChunkSamples]) {
    bool rampsSettled = true;
    for (int32_t b = 0; b < kNumBands; ++b)
        rampsSettled = rampsSettled && rampSettled(bandGainSmoothed[b], bandGainTarget[b], smoothCoef);
    if (rampsSettled) {
        for (int32_t b = 0; b < kNumBands; ++b) std::fill(ramp[b] + from, ramp[b] + to, bandGainSmoothed[b]);
        return;
    }
    const Float4 coef4 = simd::broadcast4(smoothCoef);
    const Float4 target4 = simd::load4(bandGainTarget);
    Float4 smoothed4 = simd::load4(bandGainSmoothed);
    float smoothedLast = bandGainSmoothed[kLast];
    for (int32_t i = from; i < to; ++i) {
        smoothed4 = smoothed4 + coef4 * (target4 - smoothed4);
        smoothedLast = rampStep(smoothedLast, bandGainTarget[kLast], smoothCoef);
        ramp[0][i] = smoothed4[0];
        ramp[1][i] = smoothed4[1];
        ramp[2][i] = smoothed4[2];
        ramp[3][i] = smoothed4[3];
        ramp[kLast][i] = smoothedLast;
    }
    simd::store4(bandGainSmoothed, smoothed4);
    bandGainSmoothed[kLast] = smoothedLast;
}

// The band loop over a run. Each band's steps touch only its own state, so
// only the per-sample order within a band matters; the recurrences of the
// five bands (averages, ramps, limiter gains, holds) run side by side.
VSB_WIDE_KERNEL
void LimiterEngine::processBands(const StereoBlock (&bands)[kNumBands], const ChunkRamps& ramps, int32_t n,
                                 StereoBlock& sum) {
    const float (&ramp)[kNumBands][kChunkSamples] = ramps.bandGain;

    // Per band over the run: the energy input, the gained audio and its detector.
    double power[kNumBands][kChunkSamples];
    StereoBlock gained[kNumBands];
    StereoBlock detector[kNumBands];
    for (int32_t b = 0; b < kNumBands; ++b) {
        for (int32_t i = 0; i < n; ++i) {
            power[b][i] = stereoMeanSquare(bands[b].left[i], bands[b].right[i]);
            const float g = ramp[b][i] * ramps.driveGain[i];
            gained[b].left[i] = bands[b].left[i] * g;
            gained[b].right[i] = bands[b].right[i] * g;
            detector[b].left[i] = std::fabs(gained[b].left[i]);
            detector[b].right[i] = std::fabs(gained[b].right[i]);
        }
    }

    const float link = settings.stereoLinkPercent * kPercentToFraction;
    StereoBlock gains[kNumBands];
    for (int32_t b = 0; b < kNumBands; ++b)
        bandLimiter[b].gainTargets(detector[b], n, bandThresholdLin[b], link, gains[b]);
    // The ten gain recurrences (five bands, two channels) in three groups of
    // lanes, each lane the step of smoothGain: L0..L3 | R0..R3 | L4 R4, the
    // last two lanes of the third group repeat R4 and are not stored. In
    // place: the target of sample i becomes its smoothed gain. The energy
    // averages (bands 0..3 in lanes, band 4 on its own) run beside them, their
    // chains overlapping.
    const double energy = static_cast<double>(energyCoef);
    const Double4 energy4 = {energy, energy, energy, energy};
    Double4 meanSquare4 = {bandEnergy[0], bandEnergy[1], bandEnergy[2], bandEnergy[3]};
    double meanSquareLast = bandEnergy[kLast];
    const auto energyStep = [&](int32_t at) {
        const Double4 power4 = {power[0][at], power[1][at], power[2][at], power[3][at]};
        meanSquare4 = meanSquare4 + energy4 * (power4 - meanSquare4);
        meanSquareLast = averageStep(meanSquareLast, energy, power[kLast][at]);
    };
    const float* const release = bandReleaseCoef;
    // Band limiters mostly sit idle at unity gain: then no recurrence moves,
    // and the energy averages go beside the band sum instead.
    bool smoothingIdle = true;
    for (int32_t b = 0; b < kNumBands; ++b) {
        const LookaheadLimiter& limiter = bandLimiter[b];
        smoothingIdle = smoothingIdle && smoothingSettled(limiter.gain[0], gains[b].left, n, attackCoef, release[b]) &&
                        smoothingSettled(limiter.gain[1], gains[b].right, n, attackCoef, release[b]);
    }
    if (!smoothingIdle) {
        const Float4 attack = simd::broadcast4(attackCoef);
        const Float4 releaseA = {release[0], release[1], release[2], release[3]};
        const Float4 releaseC = {release[4], release[4], release[4], release[4]};
        LookaheadLimiter* const lim = bandLimiter;
        Float4 gainA = {lim[0].gain[0], lim[1].gain[0], lim[2].gain[0], lim[3].gain[0]};
        Float4 gainB = {lim[0].gain[1], lim[1].gain[1], lim[2].gain[1], lim[3].gain[1]};
        Float4 gainC = {lim[4].gain[0], lim[4].gain[1], lim[4].gain[1], lim[4].gain[1]};
        const auto gainStep = [&](Float4& targetA, Float4& targetB, int32_t at) {
            energyStep(at);
            gainA = smoothGain4(gainA, targetA, attack, releaseA);
            gainB = smoothGain4(gainB, targetB, attack, releaseA);
            const float targetL = gains[kLast].left[at];
            const float targetR = gains[kLast].right[at];
            gainC = smoothGain4(gainC, Float4{targetL, targetR, targetR, targetR}, attack, releaseC);
            targetA = gainA;
            targetB = gainB;
            gains[kLast].left[at] = gainC[0];
            gains[kLast].right[at] = gainC[1];
        };
        int32_t i = 0;
        for (; i + kGroup <= n; i += kGroup) {
            Float4 left[kGroup];
            Float4 right[kGroup];
            for (int32_t b = 0; b < kLast; ++b) {
                left[b] = simd::load4(gains[b].left + i);
                right[b] = simd::load4(gains[b].right + i);
            }
            transpose4(left);
            transpose4(right);
            for (int32_t k = 0; k < kGroup; ++k) gainStep(left[k], right[k], i + k);
            transpose4(left);
            transpose4(right);
            for (int32_t b = 0; b < kLast; ++b) {
                simd::store4(gains[b].left + i, left[b]);
                simd::store4(gains[b].right + i, right[b]);
            }
        }
        for (; i < n; ++i) {
            Float4 left = {gains[0].left[i], gains[1].left[i], gains[2].left[i], gains[3].left[i]};
            Float4 right = {gains[0].right[i], gains[1].right[i], gains[2].right[i], gains[3].right[i]};
            gainStep(left, right, i);
            for (int32_t b = 0; b < kLast; ++b) {
                gains[b].left[i] = left[b];
                gains[b].right[i] = right[b];
            }
        }
        const float gainL[kNumBands] = {gainA[0], gainA[1], gainA[2], gainA[3], gainC[0]};
        const float gainR[kNumBands] = {gainB[0], gainB[1], gainB[2], gainB[3], gainC[1]};
        for (int32_t b = 0; b < kNumBands; ++b) {
            lim[b].gain[0] = gainL[b];
            lim[b].gain[1] = gainR[b];
        }
    }

    StereoBlock limited[kNumBands];
    float gainReductions[kNumBands][kChunkSamples];
    for (int32_t b = 0; b < kNumBands; ++b)
        bandLimiter[b].applyGains(gained[b], gains[b], n, bandThresholdLin[b], link, limited[b], gainReductions[b]);

    // Each band's solo weight per sample, taken after its step. Solo changes
    // rarely, so most runs find every ramp settled and skip the steps.
    float weight[kNumBands][kChunkSamples];
    for (int32_t b = 0; b < kNumBands; ++b) {
        const bool soloed = settings.bandSolo == kSoloAll || settings.bandSolo == b + 1;
        soloMix[b] = rampRun(soloMix[b], soloed ? 1.0f : 0.0f, smoothCoef, weight[b], 0, n);
    }
    const float* const limitedL[kNumBands] = {limited[0].left, limited[1].left, limited[2].left, limited[3].left,
                                              limited[4].left};
    const float* const limitedR[kNumBands] = {limited[0].right, limited[1].right, limited[2].right,
                                              limited[3].right, limited[4].right};
    // Holds at +0 that take in only +0 stay there: max(+0, +0·decay) is +0.
    bool holdsIdle = true;
    for (int32_t b = 0; b < kNumBands; ++b)
        holdsIdle = holdsIdle && std::bit_cast<uint32_t>(bandGrHold[b]) == 0u && allBitsOf(gainReductions[b], n, 0.0f);
    // Element by element: a copy of the array here becomes a library call.
    float hold[kNumBands] = {bandGrHold[0], bandGrHold[1], bandGrHold[2], bandGrHold[3], bandGrHold[4]};
    const auto holdStep = [&](int32_t at) {
        for (int32_t b = 0; b < kNumBands; ++b) hold[b] = holdPeak(gainReductions[b][at], hold[b], meterDecay);
    };
    // The sum in lanes over the samples, the recurrences still to run beside it.
    const auto sumRun = [&]<bool withEnergy, bool withHolds>() {
        const auto sideSteps = [&](int32_t at) {
            if constexpr (withEnergy) energyStep(at);
            if constexpr (withHolds) holdStep(at);
        };
        int32_t i = 0;
        for (; i + kSumLanes <= n; i += kSumLanes) {
            sumBands8(limitedL, weight, i, sum.left);
            sumBands8(limitedR, weight, i, sum.right);
            for (int32_t k = 0; k < kSumLanes; ++k) sideSteps(i + k);
        }
        for (; i < n; ++i) {
            sum.left[i] = sumBands(limitedL, weight, i);
            sum.right[i] = sumBands(limitedR, weight, i);
            sideSteps(i);
        }
    };
    if (smoothingIdle) {
        if (holdsIdle) sumRun.operator()<true, false>();
        else sumRun.operator()<true, true>();
    } else {
        if (holdsIdle) sumRun.operator()<false, false>();
        else sumRun.operator()<false, true>();
    }
    for (int32_t b = 0; b < kLast; ++b) bandEnergy[b] = meanSquare4[b];
    bandEnergy[kLast] = meanSquareLast;
    for (int32_t b = 0; b < kNumBands; ++b) bandGrHold[b] = hold[b];
}

}  // namespace vsb
