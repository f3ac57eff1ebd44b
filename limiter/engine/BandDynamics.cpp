#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>

#include "Averaging.h"
#include "LimiterEngine.h"
#include "SimdLanes.h"

namespace vsb {

namespace {

constexpr float kPercentToFraction = 0.01f;
constexpr int32_t kSoloAll = 0;  // "All"; solo value b + 1 selects band b

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

using simd::Float4;

// smoothGain per lane.
inline Float4 smoothGain4(Float4 gain, Float4 target, Float4 attack, Float4 release) {
    const Float4 k = target < gain ? attack : release;
    return gain + k * (target - gain);
}

}  // namespace

// The band loop over a run. Each band's steps touch only its own state, so
// only the per-sample order within a band matters; the recurrences of the
// five bands (averages, ramps, limiter gains, holds) run side by side.
VSB_WIDE_KERNEL
void LimiterEngine::processBands(const StereoBlock (&bands)[kNumBands], const ChunkRamps& ramps, int32_t n,
                                 StereoBlock& sum) {
    const double energy = static_cast<double>(energyCoef);
    double meanSquare[kNumBands];
    float smoothed[kNumBands];
    std::copy(bandEnergy, bandEnergy + kNumBands, meanSquare);
    std::copy(bandGainSmoothed, bandGainSmoothed + kNumBands, smoothed);
    // The per-sample work apart from the recurrences runs over each band's
    // run on its own (in vector lanes); the loop between carries only the
    // averages and the gain ramps, five bands side by side.
    double power[kNumBands][kChunkSamples];
    for (int32_t b = 0; b < kNumBands; ++b)
        for (int32_t i = 0; i < n; ++i) power[b][i] = stereoMeanSquare(bands[b].left[i], bands[b].right[i]);
    // Bands 0..3 in lanes (two double pairs, four floats), band 4 on its own;
    // each lane the scalar step.
    float ramp[kNumBands][kChunkSamples];
    const simd::Double2 energy2 = {energy, energy};
    const Float4 coef4 = simd::broadcast4(smoothCoef);
    const Float4 target4 = simd::load4(bandGainTarget);
    simd::Double2 meanLow = {meanSquare[0], meanSquare[1]};
    simd::Double2 meanHigh = {meanSquare[2], meanSquare[3]};
    Float4 smoothed4 = simd::load4(smoothed);
    constexpr int32_t kLast = kNumBands - 1;
    static_assert(kLast == 4, "four bands in lanes, one on its own");
    for (int32_t i = 0; i < n; ++i) {
        meanLow = meanLow + energy2 * (simd::Double2{power[0][i], power[1][i]} - meanLow);
        meanHigh = meanHigh + energy2 * (simd::Double2{power[2][i], power[3][i]} - meanHigh);
        meanSquare[kLast] = averageStep(meanSquare[kLast], energy, power[kLast][i]);
        smoothed4 = smoothed4 + coef4 * (target4 - smoothed4);
        smoothed[kLast] = smoothed[kLast] + smoothCoef * (bandGainTarget[kLast] - smoothed[kLast]);
        ramp[0][i] = smoothed4[0];
        ramp[1][i] = smoothed4[1];
        ramp[2][i] = smoothed4[2];
        ramp[3][i] = smoothed4[3];
        ramp[kLast][i] = smoothed[kLast];
    }
    meanSquare[0] = meanLow[0];
    meanSquare[1] = meanLow[1];
    meanSquare[2] = meanHigh[0];
    meanSquare[3] = meanHigh[1];
    simd::store4(smoothed, smoothed4);
    StereoBlock gained[kNumBands];
    StereoBlock detector[kNumBands];
    for (int32_t b = 0; b < kNumBands; ++b) {
        for (int32_t i = 0; i < n; ++i) {
            const float g = ramp[b][i] * ramps.driveGain[i];
            gained[b].left[i] = bands[b].left[i] * g;
            gained[b].right[i] = bands[b].right[i] * g;
            detector[b].left[i] = std::fabs(gained[b].left[i]);
            detector[b].right[i] = std::fabs(gained[b].right[i]);
        }
    }
    std::copy(meanSquare, meanSquare + kNumBands, bandEnergy);
    std::copy(smoothed, smoothed + kNumBands, bandGainSmoothed);

    const float link = settings.stereoLinkPercent * kPercentToFraction;
    StereoBlock gains[kNumBands];
    for (int32_t b = 0; b < kNumBands; ++b)
        bandLimiter[b].gainTargets(detector[b], n, bandThresholdLin[b], link, gains[b]);
    // The ten gain recurrences (five bands, two channels) in three groups of
    // lanes, each lane the step of smoothGain: L0..L3 | L4 R0 R1 R2 | R3 R4,
    // the last two lanes of the third group repeat R4 and are not stored.
    const float* const release = bandReleaseCoef;
    const Float4 attack = simd::broadcast4(attackCoef);
    const Float4 releaseA = {release[0], release[1], release[2], release[3]};
    const Float4 releaseB = {release[4], release[0], release[1], release[2]};
    const Float4 releaseC = {release[3], release[4], release[4], release[4]};
    const LookaheadLimiter* const lim = bandLimiter;
    Float4 gainA = {lim[0].gain[0], lim[1].gain[0], lim[2].gain[0], lim[3].gain[0]};
    Float4 gainB = {lim[4].gain[0], lim[0].gain[1], lim[1].gain[1], lim[2].gain[1]};
    Float4 gainC = {lim[3].gain[1], lim[4].gain[1], lim[4].gain[1], lim[4].gain[1]};
    for (int32_t i = 0; i < n; ++i) {
        // In place: the target of sample i becomes its smoothed gain.
        const Float4 targetA = {gains[0].left[i], gains[1].left[i], gains[2].left[i], gains[3].left[i]};
        const Float4 targetB = {gains[4].left[i], gains[0].right[i], gains[1].right[i], gains[2].right[i]};
        const Float4 targetC = {gains[3].right[i], gains[4].right[i], gains[4].right[i], gains[4].right[i]};
        gainA = smoothGain4(gainA, targetA, attack, releaseA);
        gainB = smoothGain4(gainB, targetB, attack, releaseB);
        gainC = smoothGain4(gainC, targetC, attack, releaseC);
        gains[0].left[i] = gainA[0];
        gains[1].left[i] = gainA[1];
        gains[2].left[i] = gainA[2];
        gains[3].left[i] = gainA[3];
        gains[4].left[i] = gainB[0];
        gains[0].right[i] = gainB[1];
        gains[1].right[i] = gainB[2];
        gains[2].right[i] = gainB[3];
        gains[3].right[i] = gainC[0];
        gains[4].right[i] = gainC[1];
    }
    const float gainL[kNumBands] = {gainA[0], gainA[1], gainA[2], gainA[3], gainB[0]};
    const float gainR[kNumBands] = {gainB[1], gainB[2], gainB[3], gainC[0], gainC[1]};

    float solo[kNumBands];
    float hold[kNumBands];
    float soloTarget[kNumBands];
    StereoBlock limited[kNumBands];
    float gainReductions[kNumBands][kChunkSamples];
    for (int32_t b = 0; b < kNumBands; ++b) {
        bandLimiter[b].gain[0] = gainL[b];
        bandLimiter[b].gain[1] = gainR[b];
        bandLimiter[b].applyGains(gained[b], gains[b], n, bandThresholdLin[b], link, limited[b], gainReductions[b]);
        const bool soloed = settings.bandSolo == kSoloAll || settings.bandSolo == b + 1;
        soloTarget[b] = soloed ? 1.0f : 0.0f;
        solo[b] = soloMix[b];
        hold[b] = bandGrHold[b];
    }

    // A solo mix that sits on its target (bit for bit) stays there: the step
    // adds smoothCoef · 0. Solo changes rarely, so most runs skip the ramps.
    bool soloSettled = true;
    for (int32_t b = 0; b < kNumBands; ++b)
        soloSettled = soloSettled && std::bit_cast<uint32_t>(solo[b]) == std::bit_cast<uint32_t>(soloTarget[b]);
    for (int32_t i = 0; i < n; ++i) {
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int32_t b = 0; b < kNumBands; ++b) {
            hold[b] = holdPeak(gainReductions[b][i], hold[b], meterDecay);
            if (!soloSettled) solo[b] = solo[b] + smoothCoef * (soloTarget[b] - solo[b]);
            sumL = sumL + solo[b] * limited[b].left[i];
            sumR = sumR + solo[b] * limited[b].right[i];
        }
        sum.left[i] = sumL;
        sum.right[i] = sumR;
    }
    std::copy(solo, solo + kNumBands, soloMix);
    std::copy(hold, hold + kNumBands, bandGrHold);
}

}  // namespace vsb
