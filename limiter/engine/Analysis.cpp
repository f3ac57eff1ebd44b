#include <algorithm>
#include <cmath>

#include "Averaging.h"
#include "StereoBiquad.h"
#include "KWeighting.h"
#include "LimiterEngine.h"
#include "SimdLanes.h"

namespace vsb {

namespace {

constexpr int kNumStyles = 3;

// Target share of the total band energy per style (Balanced, Trap, Dynamic)
// and band (Sub, Low, Mid, Presence, Air); each row sums to 1.
constexpr float kStyleBalance[kNumStyles][kNumBands] = {
    {0.20f, 0.28f, 0.26f, 0.16f, 0.10f},
    {0.34f, 0.25f, 0.19f, 0.13f, 0.09f},
    {0.18f, 0.24f, 0.30f, 0.18f, 0.10f},
};


// Activity and confidence.
constexpr double kActiveMeanSq = 1e-7;
constexpr float kActiveLoudness = -55.0f;
constexpr float kSettleSeconds = 0.5f;   // after a reset the averages are still filling
constexpr float kEvidenceRange = 18.0f;  // full evidence from −37 upwards
constexpr float kConfidenceRise = 0.055f;
constexpr float kConfidenceFall = 0.015f;

// Band balance.
constexpr double kEnergyFloor = 1e-18;
constexpr float kShareFloor = 1e-9f;
constexpr float kDeadZoneDb = 3.5f;
constexpr float kCorrectionPerDb = -0.32f;
constexpr float kMaxCut = -2.5f;
constexpr float kMaxBoost = 1.5f;
constexpr float kMinShareToRaise = 0.012f;  // compared after widening to double
constexpr float kShareSumFloor = 0.001f;
constexpr float kBandRate = 0.035f;

// Drive.
constexpr float kMaxDriveDb = 12.0f;
constexpr float kMinDriveDb = -6.0f;
constexpr float kCrestKneeDb = 12.0f;
constexpr float kPunchPerCrestDb = -0.35f;
constexpr float kGrKneeDb = 2.0f;
constexpr float kDrivePerGrDb = -0.5f;
constexpr float kActiveDriveRate = 0.02f;
constexpr float kIdleDriveRate = 0.006f;

constexpr float kPercent = 0.01f;

// x += (target − x)·rate as a single fused step.
float approach(float x, float target, float rate) { return std::fma(target - x, rate, x); }

}  // namespace

void LimiterEngine::measureInput(float left, float right) {
    const float kl = kWeight(inKwCoef, inKwState[0], left);
    const float kr = kWeight(inKwCoef, inKwState[1], right);
    const double power = square(kl) + square(kr);
    inLoudShort += inLoudShortCoef * (power - inLoudShort);

    const double energy = static_cast<double>(energyCoef);
    inMeanSq += energy * ((square(left) + square(right)) * 0.5 - inMeanSq);

    const float peak = std::max(std::fabs(left), std::fabs(right));
    inPeakMaxHold = std::max(peak, inPeakMaxHold * meterDecay);
    ++sampleCount;
}

void LimiterEngine::measureBand(int32_t band, float left, float right) {
    bandEnergy[band] = averageStep(bandEnergy[band], static_cast<double>(energyCoef), stereoMeanSquare(left, right));
}

void LimiterEngine::measureOutput(float left, float right) {
    const double energy = static_cast<double>(energyCoef);
    outMeanSqL += energy * (square(left) - outMeanSqL);
    outMeanSqR += energy * (square(right) - outMeanSqR);
    outCrossMean += energy * (static_cast<double>(left) * static_cast<double>(right) - outCrossMean);

    const float kl = kWeight(outKwCoef, outKwState[0], left);
    const float kr = kWeight(outKwCoef, outKwState[1], right);
    const double power = square(kl) + square(kr);
    outLoudMomentary += outLoudMomentaryCoef * (power - outLoudMomentary);
    outLoudShort += outLoudShortCoef * (power - outLoudShort);
}

void LimiterEngine::analyse() {
    const float loudness = loudnessLu(inLoudShort);
    const float crestPos = std::max(inputCrestDb(), 0.0f);

    const auto settled = static_cast<uint64_t>(sampleRate * kSettleSeconds);
    const bool active = inMeanSq > kActiveMeanSq && loudness > kActiveLoudness && sampleCount > settled;

    const float evidence =
        active ? std::clamp((loudness - kActiveLoudness) / kEvidenceRange, 0.0f, 1.0f) : 0.0f;
    confidence = approach(confidence, evidence,
                          evidence > confidence ? kConfidenceRise : kConfidenceFall);

    const int32_t style = std::clamp(settings.style, int32_t{0}, int32_t{kNumStyles - 1});

    double total = 0.0;
    for (double e : bandEnergy) total += e;
    total = std::max(total, kEnergyFloor);

    float correction[kNumBands];
    float weighted = 0.0f;
    float shareSum = 0.0f;
    for (int k = 0; k < kNumBands; ++k) {
        const double share = bandEnergy[k] / total;
        const float f = static_cast<float>(share);
        const float ratio = std::max(f, kShareFloor) / kStyleBalance[style][k];
        const float dev = powerToDb(static_cast<double>(ratio));
        const float beyond = std::max(std::fabs(dev) - kDeadZoneDb, 0.0f);
        const float excess = dev < 0.0f ? -beyond : beyond;
        float corr = std::clamp(excess * kCorrectionPerDb, kMaxCut, kMaxBoost);
        // A nearly empty band would only be pumped up with noise.
        if (corr > 0.0f && share < static_cast<double>(kMinShareToRaise)) corr = 0.0f;
        correction[k] = corr;
        weighted += f * corr;
        shareSum += f;
    }

    const float scale = (settings.amountPercent * kPercent) * confidence;

    float driveTarget = 0.0f;
    float driveRate = kIdleDriveRate;
    if (active) {
        // Only the balance between the bands is corrected, not their mean.
        const float mean = weighted / std::max(shareSum, kShareSumFloor);
        for (int k = 0; k < kNumBands; ++k) {
            const float offset = scale * std::clamp(correction[k] - mean, kMaxCut, kMaxBoost);
            bandAutoDb[k] = approach(bandAutoDb[k], offset, kBandRate);
        }

        // std::min keeps a NaN target NaN, so that the test below catches it.
        float g = std::min((settings.targetLu - loudness) - settings.inputGainDb, kMaxDriveDb);
        if (g <= kMinDriveDb || std::isnan(g)) {
            g = kMinDriveDb;
        } else if (g > 0.0f) {
            // A boost gives way to transients and to a final limiter already at work.
            g = g + ((std::max(crestPos - kCrestKneeDb, 0.0f) * kPunchPerCrestDb) *
                     settings.punchGuardPercent) * kPercent;
            const float finalGrDb = gainReductionDb(finalGrHold);
            g = std::max(std::fma(std::max(finalGrDb - kGrKneeDb, 0.0f), kDrivePerGrDb, g), 0.0f);
        }
        driveTarget = g;
        driveRate = kActiveDriveRate;
    } else {
        for (float& offset : bandAutoDb) offset = approach(offset, 0.0f, kBandRate);
    }

    autoDriveDb = approach(autoDriveDb, scale * driveTarget, driveRate);
}

}  // namespace vsb

namespace vsb {

namespace {

inline simd::Double2 widenPair(const StereoBlock& x, int32_t i) {
    return simd::Double2{static_cast<double>(x.left[i]), static_cast<double>(x.right[i])};
}

// Both K-weighting stages of left and right side by side over a run: the
// engine's per-channel states are taken in at the start and handed back.
struct StereoKWeighting {
    StereoBiquadCoefficients c[kKWeightingStages];
    StereoBiquadState s[kKWeightingStages];

    StereoKWeighting(const BiquadCoefficients (&coef)[kKWeightingStages],
                     const BiquadState (&state)[2][kKWeightingStages]) {
        for (int32_t j = 0; j < kKWeightingStages; ++j) {
            c[j] = StereoBiquadCoefficients::from(coef[j]);
            s[j] = StereoBiquadState::from(state[0][j], state[1][j]);
        }
    }
    void storeTo(BiquadState (&state)[2][kKWeightingStages]) const {
        for (int32_t j = 0; j < kKWeightingStages; ++j) s[j].storeTo(state[0][j], state[1][j]);
    }
    // Each stage's output rounded to float.
    simd::Double2 process(simd::Double2 x) { return processToFloat(c[1], s[1], processToFloat(c[0], s[0], x)); }
};

inline double pairPower(simd::Double2 k) { return k[0] * k[0] + k[1] * k[1]; }

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace

// measureInput over samples [from, to) of a run, both channels' K-weighting
// side by side.
VSB_WIDE_KERNEL
void LimiterEngine::measureInputBlock(const StereoBlock& x, int32_t from, int32_t to) {
    StereoKWeighting weighting(inKwCoef, inKwState);
    const double energy = static_cast<double>(energyCoef);
    double loud = inLoudShort;
    double meanSq = inMeanSq;
    float hold = inPeakMaxHold;
    float holdL = inPeakHold[0];
    float holdR = inPeakHold[1];
    for (int32_t i = from; i < to; ++i) {
        loud = averageStep(loud, inLoudShortCoef, pairPower(weighting.process(widenPair(x, i))));
        meanSq = averageStep(meanSq, energy, stereoMeanSquare(x.left[i], x.right[i]));
        const float peakL = std::fabs(x.left[i]);
        const float peakR = std::fabs(x.right[i]);
        hold = std::max(std::max(peakL, peakR), hold * meterDecay);
        holdL = holdPeak(peakL, holdL, meterDecay);
        holdR = holdPeak(peakR, holdR, meterDecay);
    }
    weighting.storeTo(inKwState);
    inLoudShort = loud;
    inMeanSq = meanSq;
    inPeakMaxHold = hold;
    inPeakHold[0] = holdL;
    inPeakHold[1] = holdR;
    sampleCount += static_cast<uint64_t>(to > from ? to - from : 0);
}

VSB_WIDE_KERNEL
void LimiterEngine::measureOutputBlock(const StereoBlock& out, const StereoBlock& recon,
                                       const float* finalGainReductions, int32_t n) {
    StereoKWeighting weighting(outKwCoef, outKwState);
    const double energy = static_cast<double>(energyCoef);
    double meanSqL = outMeanSqL;
    double meanSqR = outMeanSqR;
    double cross = outCrossMean;
    double momentary = outLoudMomentary;
    double shortTerm = outLoudShort;
    // The meter holds are short recurrences of their own; in this loop they
    // overlap the K-weighting's instead of running one loop each.
    float finalHold = finalGrHold;
    float peakL = outPeakHold[0];
    float peakR = outPeakHold[1];
    float reconL = outReconPeakHold[0];
    float reconR = outReconPeakHold[1];
    for (int32_t i = 0; i < n; ++i) {
        const float left = out.left[i];
        const float right = out.right[i];
        meanSqL = averageStep(meanSqL, energy, square(left));
        meanSqR = averageStep(meanSqR, energy, square(right));
        cross = averageStep(cross, energy, static_cast<double>(left) * static_cast<double>(right));
        const double power = pairPower(weighting.process(widenPair(out, i)));
        momentary = averageStep(momentary, outLoudMomentaryCoef, power);
        shortTerm = averageStep(shortTerm, outLoudShortCoef, power);
        finalHold = holdPeak(finalGainReductions[i], finalHold, meterDecay);
        peakL = holdPeak(std::fabs(left), peakL, meterDecay);
        peakR = holdPeak(std::fabs(right), peakR, meterDecay);
        reconL = holdPeak(recon.left[i], reconL, meterDecay);
        reconR = holdPeak(recon.right[i], reconR, meterDecay);
    }
    weighting.storeTo(outKwState);
    outMeanSqL = meanSqL;
    outMeanSqR = meanSqR;
    outCrossMean = cross;
    outLoudMomentary = momentary;
    outLoudShort = shortTerm;
    finalGrHold = finalHold;
    outPeakHold[0] = peakL;
    outPeakHold[1] = peakR;
    outReconPeakHold[0] = reconL;
    outReconPeakHold[1] = reconR;
}

}  // namespace vsb
