#include <algorithm>
#include <cmath>

#include "Averaging.h"
#include "OnePole.h"
#include "BiquadLanes.h"
#include "KWeighting.h"
#include "LimiterEngine.h"
#include "PeakHold.h"
#include "lanes/DoubleLanes.h"
#include "lanes/FourLanes.h"
#include "lanes/MeasurementLanes.h"
#include "lanes/NeonFloat4.h"
#include "lanes/NeonFloat8.h"

namespace vsb {

#if !defined(VSB_NEON_PASS)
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

// Confidence rises with the evidence of loud material and falls without it.
float nextConfidence(float confidence, bool active, float loudness) {
    const float evidence =
        active ? std::clamp((loudness - kActiveLoudness) / kEvidenceRange, 0.0f, 1.0f) : 0.0f;
    return approach(confidence, evidence, evidence > confidence ? kConfidenceRise : kConfidenceFall);
}

// Each band's correction towards the style's balance, and the share-weighted
// sum of the corrections with the sum of the shares.
struct BandBalance {
    float correction[kNumBands];
    float weighted = 0.0f;
    float shareSum = 0.0f;

    // The weighted mean correction: only the balance between the bands is
    // corrected, not their mean.
    float mean() const { return weighted / std::max(shareSum, kShareSumFloor); }
};

BandBalance bandBalance(const double (&bandEnergy)[kNumBands], int32_t style) {
    double total = 0.0;
    for (double e : bandEnergy) total += e;
    total = std::max(total, kEnergyFloor);

    BandBalance balance;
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
        balance.correction[k] = corr;
        balance.weighted += f * corr;
        balance.shareSum += f;
    }
    return balance;
}

// The drive that brings the input's loudness to the target, within its
// range; a boost gives way to transients and to a final limiter already at
// work (its held gain reduction).
float activeDriveTarget(const EngineSettings& settings, float loudness, float crestPos, float finalGrHold) {
    // std::min keeps a NaN target NaN, so that the test below catches it.
    float g = std::min((settings.targetLu - loudness) - settings.inputGainDb, kMaxDriveDb);
    if (g <= kMinDriveDb || std::isnan(g)) return kMinDriveDb;
    if (g > 0.0f) {
        g = g + ((std::max(crestPos - kCrestKneeDb, 0.0f) * kPunchPerCrestDb) * settings.punchGuardPercent) *
                    kPercent;
        const float finalGrDb = gainReductionDb(finalGrHold);
        g = std::max(std::fma(std::max(finalGrDb - kGrKneeDb, 0.0f), kDrivePerGrDb, g), 0.0f);
    }
    return g;
}

}  // namespace

void LimiterEngine::measureInput(float left, float right) {
    const float kl = kWeight(inKwCoef, inKwState[0], left);
    const float kr = kWeight(inKwCoef, inKwState[1], right);
    const double power = stereoPower(kl, kr);
    stepOnePole(inLoudShort, power, inLoudShortCoef);
    stepOnePole(inMeanSq, stereoMeanSquare(left, right), static_cast<double>(energyCoef));

    inPeakMaxHold = holdPeak(std::max(std::fabs(left), std::fabs(right)), inPeakMaxHold, meterDecay);
    ++sampleCount;
}

void LimiterEngine::measureInputSample(float left, float right) {
    measureInput(left, right);
    inPeakHold[0] = holdPeak(std::fabs(left), inPeakHold[0], meterDecay);
    inPeakHold[1] = holdPeak(std::fabs(right), inPeakHold[1], meterDecay);
}

void LimiterEngine::measureBand(int32_t band, float left, float right) {
    bandEnergy[band] = averageStep(bandEnergy[band], static_cast<double>(energyCoef), stereoMeanSquare(left, right));
}

void LimiterEngine::measureOutput(float left, float right) {
    const double energy = static_cast<double>(energyCoef);
    stepOnePole(outMeanSqL, square(left), energy);
    stepOnePole(outMeanSqR, square(right), energy);
    stepOnePole(outCrossMean, static_cast<double>(left) * static_cast<double>(right), energy);

    const float kl = kWeight(outKwCoef, outKwState[0], left);
    const float kr = kWeight(outKwCoef, outKwState[1], right);
    const double power = stereoPower(kl, kr);
    stepOnePole(outLoudMomentary, power, outLoudMomentaryCoef);
    stepOnePole(outLoudShort, power, outLoudShortCoef);
}

void LimiterEngine::analyse() {
    const float loudness = loudnessLu(inLoudShort);
    const float crestPos = std::max(inputCrestDb(), 0.0f);

    const auto settled = static_cast<uint64_t>(sampleRate * kSettleSeconds);
    const bool active = inMeanSq > kActiveMeanSq && loudness > kActiveLoudness && sampleCount > settled;
    confidence = nextConfidence(confidence, active, loudness);

    const int32_t style = std::clamp(settings.style, int32_t{0}, int32_t{kNumStyles - 1});
    const BandBalance balance = bandBalance(bandEnergy, style);
    const float scale = (settings.amountPercent * kPercent) * confidence;

    float driveTarget = 0.0f;
    float driveRate = kIdleDriveRate;
    if (active) {
        const float mean = balance.mean();
        for (int k = 0; k < kNumBands; ++k) {
            const float offset = scale * std::clamp(balance.correction[k] - mean, kMaxCut, kMaxBoost);
            bandAutoDb[k] = approach(bandAutoDb[k], offset, kBandRate);
        }
        driveTarget = activeDriveTarget(settings, loudness, crestPos, finalGrHold);
        driveRate = kActiveDriveRate;
    } else {
        for (float& offset : bandAutoDb) offset = approach(offset, 0.0f, kBandRate);
    }

    autoDriveDb = approach(autoDriveDb, scale * driveTarget, driveRate);
}
#endif

}  // namespace vsb

namespace vsb {

namespace {

// Where the samples of runs go, rearranged for the measurement kernels (the
// layout of PendingMeasurements): per sample the K-weighting inputs and the
// values that the holds take in.
struct MeasurementSlots {
    float (*x)[4];
    // The holds' values in two halves of four.
    float (*low)[4];
    float (*high)[4];
};

inline MeasurementSlots slotsOf(PendingMeasurements& pending) {
    return {pending.x, pending.peaks[0], pending.peaks[1]};
}

// One sample of a run into its slots.
inline __attribute__((always_inline)) void arrangeSample(const MeasurementSlots& slots, int32_t slot,
                                                         const StereoRun& dry, const float* outL, const float* outR,
                                                         const StereoRun& recon, const float* finalGainReductions,
                                                         int32_t i) {
    float* const x = slots.x[slot];
    float* const low = slots.low[slot];
    float* const high = slots.high[slot];
    const float l = dry.left[i];
    const float r = dry.right[i];
    x[0] = l;
    x[1] = r;
    x[2] = outL[i];
    x[3] = outR[i];
    low[0] = std::fabs(l);
    low[1] = std::fabs(r);
    low[2] = std::fabs(outL[i]);
    low[3] = std::fabs(outR[i]);
    high[0] = std::max(low[0], low[1]);
    high[1] = finalGainReductions[i];
    high[2] = recon.left[i];
    high[3] = recon.right[i];
}

// Samples [i, n) of a run into slots [at + i, at + n), one by one. Out of
// line: vectorised in place, the few samples of a tail would take the
// registers of the whole run's wrapper.
[[gnu::noinline]] void arrangeTail(const MeasurementSlots& slots, int32_t at, const StereoRun& dry, const float* outL,
                                   const float* outR, const StereoRun& recon, const float* finalGainReductions,
                                   int32_t i, int32_t n) {
    for (; i < n; ++i) arrangeSample(slots, at + i, dry, outL, outR, recon, finalGainReductions, i);
}

// The samples of a run that arrangeRun takes, the first ones: with
// four-lane registers all but the last n % 4, else none.
constexpr int32_t kArrangedLanes = 4;
constexpr int32_t arrangedWhole(int32_t n) { return simd::kFourLaneRegisters ? n & ~(kArrangedLanes - 1) : 0; }

// Samples [0, arrangedWhole(n)) of a run into slots from `at` on: four
// samples at a time, each slot row stored interleaved from the runs.
inline __attribute__((always_inline)) void arrangeRun(const MeasurementSlots& slots, int32_t at,
                                                      const StereoRun& dry, const float* outL, const float* outR,
                                                      const StereoRun& recon, const float* finalGainReductions,
                                                      int32_t n) {
    if constexpr (simd::kFourLaneRegisters) {
        using simd::Float4;
        using simd::load4;
        // Each slot row by a pointer of its own, stepped by the store.
        float* x = slots.x[at];
        float* low = slots.low[at];
        float* high = slots.high[at];
#if defined(__ARM_NEON)
        const float* inL = dry.left;
        const float* inR = dry.right;
        const float* oL = outL;
        const float* oR = outR;
        const float* g = finalGainReductions;
        const float* rl = recon.left;
        const float* rr = recon.right;
        // Until the first run's pointer, stepped by the loads, reaches its end:
        // no count of its own.
        simd::arrangeSamplesUntil(dry.left + arrangedWhole(n), x, low, high, inL, inR, oL, oR, g, rl, rr);
#else
        constexpr int32_t kLanes = kArrangedLanes;
        for (int32_t i = 0; i < arrangedWhole(n); i += kLanes) {
            const Float4 inL = load4(dry.left + i);
            const Float4 inR = load4(dry.right + i);
            const Float4 oL = load4(outL + i);
            const Float4 oR = load4(outR + i);
            const Float4 al = simd::abs4(inL);
            const Float4 ar = simd::abs4(inR);
            simd::storeInterleaved4(x, inL, inR, oL, oR);
            simd::storeInterleaved4(low, al, ar, simd::abs4(oL), simd::abs4(oR));
            simd::storeInterleaved4(high, simd::maxLanes(al, ar), load4(finalGainReductions + i),
                                    load4(recon.left + i), load4(recon.right + i));
            x += 4 * kLanes;
            low += 4 * kLanes;
            high += 4 * kLanes;
        }
#endif
    }
}

#if defined(__aarch64__)
using simd::Double2;
using simd::DoubleQuad;
using simd::Float4;

// aarch64: both K-weightings of a run in two pairs of double lanes, the
// input's left and right in one register and the output's in the other.
// Each coefficient holds the input's value and the output's in one register
// (lanes 1 and 2 of kwLaneCoef), which the pairs multiply by element: the
// whole batch's state and coefficients stay in registers. Every lane does
// the biquad step of Biquad.h.
inline __attribute__((always_inline)) simd::PairedCoefficient paired(const double (&lanes)[kBiquadLanes]) {
    return simd::PairedCoefficient::load(lanes + 1);
}

struct KWeightingPairedCoefficients {
    simd::PairedCoefficient b0, b1, b2, a1, a2;

    inline __attribute__((always_inline)) static KWeightingPairedCoefficients from(
        const BiquadLaneCoefficients& lanes) {
        return {paired(lanes.b0), paired(lanes.b1), paired(lanes.b2), paired(lanes.a1), paired(lanes.a2)};
    }
};

// The high pass, its numerator known.
struct HighPassPairedCoefficients {
    UnitCoefficient b0;
    MinusTwoCoefficient b1;
    UnitCoefficient b2;
    simd::PairedCoefficient a1, a2;

    inline __attribute__((always_inline)) static HighPassPairedCoefficients from(
        const BiquadLaneCoefficients& lanes) {
        return {{}, {}, {}, paired(lanes.a1), paired(lanes.a2)};
    }
};

struct KWeightingPairedState {
    DoubleQuad s1, s2;

    // Each channel's (s1, s2) moves whole, then one shuffle per memory and pair.
    inline __attribute__((always_inline)) static KWeightingPairedState from(const BiquadState& inL,
                                                                            const BiquadState& inR,
                                                                            const BiquadState& outL,
                                                                            const BiquadState& outR) {
        const BiquadState* const channels[2][2] = {{&inL, &inR}, {&outL, &outR}};
        KWeightingPairedState s;
        for (int32_t p = 0; p < 2; ++p) {
            Double2 left;
            Double2 right;
            std::memcpy(&left, channels[p][0], sizeof left);
            std::memcpy(&right, channels[p][1], sizeof right);
            s.s1.part[p] = __builtin_shufflevector(left, right, 0, 2);
            s.s2.part[p] = __builtin_shufflevector(left, right, 1, 3);
        }
        return s;
    }
    inline __attribute__((always_inline)) void storeTo(BiquadState& inL, BiquadState& inR, BiquadState& outL,
                                                       BiquadState& outR) const {
        BiquadState* const channels[2][2] = {{&inL, &inR}, {&outL, &outR}};
        for (int32_t p = 0; p < 2; ++p) {
            const Double2 left = __builtin_shufflevector(s1.part[p], s2.part[p], 0, 2);
            const Double2 right = __builtin_shufflevector(s1.part[p], s2.part[p], 1, 3);
            std::memcpy(static_cast<void*>(channels[p][0]), &left, sizeof left);
            std::memcpy(static_cast<void*>(channels[p][1]), &right, sizeof right);
        }
    }
};

// Both stages of both K-weightings on the samples x, each stage's result
// rounded to float.
inline __attribute__((always_inline)) DoubleQuad kWeightPairs(const KWeightingPairedCoefficients& shelf,
                                                              const HighPassPairedCoefficients& highPass,
                                                              KWeightingPairedState& shelfState,
                                                              KWeightingPairedState& highPassState,
                                                              const DoubleQuad& x) {
    static_assert(kKWeightingStages == 2);
    DoubleQuad shelved;
    biquadStep(shelf, x, shelfState.s1, shelfState.s2, shelved);
    simd::roundToFloats(shelved);
    DoubleQuad weighted;
    biquadStep(highPass, shelved, highPassState.s1, highPassState.s2, weighted);
    simd::roundToFloats(weighted);
    return weighted;
}

// The averages of the input and the output side by side in pairs of lanes.
struct PairedAverages {
    // The loudness averages of the K-weighted powers (input, output): input
    // and output short-term; lane 0 unused, output momentary. Lane 0 of the
    // momentary coefficients holds the 1/2 of the input's mean square: a
    // constant kept there takes no register of its own, and the loop has none
    // to spare (its lane's average is never read).
    Double2 loudShort, loudShortCoef, loudMomentary, loudMomentaryCoef;
    // The 1.4 s averages: output mean squares left and right; output cross
    // mean, input mean square.
    Double2 meanSquares, crossAndInput, energyCoef;

    inline __attribute__((always_inline)) explicit PairedAverages(const LimiterEngine& e)
        : loudShort{e.inLoudShort, e.outLoudShort},
          loudShortCoef{e.inLoudShortCoef, e.outLoudShortCoef},
          loudMomentary{0.0, e.outLoudMomentary},
          loudMomentaryCoef{0.5, e.outLoudMomentaryCoef},
          meanSquares{e.outMeanSqL, e.outMeanSqR},
          crossAndInput{e.outCrossMean, e.inMeanSq},
          energyCoef{static_cast<double>(e.energyCoef), static_cast<double>(e.energyCoef)} {}

    // The raw samples x and their K-weighted values.
    inline __attribute__((always_inline)) void step(const DoubleQuad& x, const DoubleQuad& weighted) {
        // K-weighted powers L² + R² of the input and the output.
        const Double2 power =
            simd::pairSums(weighted.part[0] * weighted.part[0], weighted.part[1] * weighted.part[1]);
        stepOnePole(loudShort, power, loudShortCoef);
        stepOnePole(loudMomentary, power, loudMomentaryCoef);

        // Output L², R²; output L·R and (L² + R²)/2 of the input.
        const Double2 in = x.part[0];
        const Double2 out = x.part[1];
        stepOnePole(meanSquares, out * out, energyCoef);
        const Double2 inSquares = in * in;
        const Double2 crossAndInputIn{out[0] * out[1], simd::timesLane<0>(simd::laneSum(inSquares), loudMomentaryCoef)};
        stepOnePole(crossAndInput, crossAndInputIn, energyCoef);
    }

    inline __attribute__((always_inline)) void storeTo(LimiterEngine& e) const {
        e.inLoudShort = loudShort[0];
        e.outLoudShort = loudShort[1];
        e.outLoudMomentary = loudMomentary[1];
        e.outMeanSqL = meanSquares[0];
        e.outMeanSqR = meanSquares[1];
        e.outCrossMean = crossAndInput[0];
        e.inMeanSq = crossAndInput[1];
    }
};

// The eight holds in the slots' halves.
struct HoldLanes {
    using Lanes = simd::HoldLanes4;
    Lanes low, high, decay;

    inline __attribute__((always_inline)) explicit HoldLanes(const LimiterEngine& e)
        : low{{e.inPeakHold[0], e.inPeakHold[1], e.outPeakHold[0], e.outPeakHold[1]}},
          high{{e.inPeakMaxHold, e.finalGrHold, e.outReconPeakHold[0], e.outReconPeakHold[1]}},
          decay{vdupq_n_f32(e.meterDecay)} {}

    inline __attribute__((always_inline)) void step(const float32x4_t& lowValues, const float32x4_t& highValues) {
        stepPeakHold(low, Lanes{lowValues}, decay);
        stepPeakHold(high, Lanes{highValues}, decay);
    }
    inline __attribute__((always_inline)) void step(const float (&lowValues)[4], const float (&highValues)[4]) {
        step(vld1q_f32(lowValues), vld1q_f32(highValues));
    }

    // Slots [0, count), eight a step by stepped pointers (the loop's count
    // and branch once per eight), then four: four adjacent slots load by one
    // instruction.
    inline __attribute__((always_inline)) void run(const MeasurementSlots& slots, int32_t count) {
        const float(*lowValues)[4] = slots.low;
        const float(*highValues)[4] = slots.high;
        constexpr int32_t kRows = 4;
        const auto fourRows = [&]() __attribute__((always_inline)) {
            const float32x4x4_t lows = simd::loadFourRowsStepping(lowValues);
            const float32x4x4_t highs = simd::loadFourRowsStepping(highValues);
            for (int32_t k = 0; k < kRows; ++k) step(lows.val[k], highs.val[k]);
        };
        // Until the low values' pointer, stepped by the loads, reaches its end.
        int32_t i = count & ~(2 * kRows - 1);
        for (const float(*const end)[4] = lowValues + i; lowValues != end;) {
            fourRows();
            fourRows();
        }
        if (i + kRows <= count) {
            fourRows();
            i += kRows;
        }
        for (; i < count; ++i) step(*lowValues++, *highValues++);
    }

    inline __attribute__((always_inline)) void storeTo(LimiterEngine& e) const {
        e.inPeakHold[0] = vgetq_lane_f32(low.v, 0);
        e.inPeakHold[1] = vgetq_lane_f32(low.v, 1);
        e.outPeakHold[0] = vgetq_lane_f32(low.v, 2);
        e.outPeakHold[1] = vgetq_lane_f32(low.v, 3);
        e.inPeakMaxHold = vgetq_lane_f32(high.v, 0);
        e.finalGrHold = vgetq_lane_f32(high.v, 1);
        e.outReconPeakHold[0] = vgetq_lane_f32(high.v, 2);
        e.outReconPeakHold[1] = vgetq_lane_f32(high.v, 3);
    }
};

// Every part of the measurements a local of its own: GCC keeps an aggregate
// that holds them all in memory through the loop.
void runMeasurements(LimiterEngine& e, const MeasurementSlots& slots, int32_t count) {
    const auto stateOf = [&e](int32_t j) __attribute__((always_inline)) {
        return KWeightingPairedState::from(e.inKwState[0][j], e.inKwState[1][j], e.outKwState[0][j],
                                           e.outKwState[1][j]);
    };
    const KWeightingPairedCoefficients shelf = KWeightingPairedCoefficients::from(e.kwLaneCoef[0]);
    const HighPassPairedCoefficients highPass = HighPassPairedCoefficients::from(e.kwLaneCoef[1]);
    KWeightingPairedState shelfState = stateOf(0);
    KWeightingPairedState highPassState = stateOf(1);
    PairedAverages averages(e);
    HoldLanes holds(e);
    const auto step = [&](const Float4& arranged) __attribute__((always_inline)) {
        DoubleQuad x;
        simd::widen(arranged, x);
        averages.step(x, kWeightPairs(shelf, highPass, shelfState, highPassState, x));
    };
    // Two slots a step, loaded by one pair: the loop's count and branch come
    // once per two samples. An odd slot goes first.
    const float* p = slots.x[0];
    if (count % 2 != 0) {
        step(simd::load4(p));
        p += 4;
    }
    for (const float* const end = slots.x[count]; p != end;) {
        Float4 two[2];
        simd::loadPairStepping<2 * 4>(p, two);
        step(two[0]);
        // The second step after the first: interleaved, the two would need
        // more registers than there are.
        asm volatile(""
                     : "+w"(shelfState.s1.part[0]), "+w"(shelfState.s1.part[1]), "+w"(shelfState.s2.part[0]),
                       "+w"(shelfState.s2.part[1]), "+w"(highPassState.s1.part[0]), "+w"(highPassState.s1.part[1]),
                       "+w"(highPassState.s2.part[0]), "+w"(highPassState.s2.part[1]), "+w"(averages.loudShort),
                       "+w"(averages.loudMomentary), "+w"(averages.meanSquares), "+w"(averages.crossAndInput));
        step(two[1]);
    }
    holds.run(slots, count);
    const auto storeState = [&e](int32_t j, const KWeightingPairedState& s) __attribute__((always_inline)) {
        s.storeTo(e.inKwState[0][j], e.inKwState[1][j], e.outKwState[0][j], e.outKwState[1][j]);
    };
    storeState(0, shelfState);
    storeState(1, highPassState);
    averages.storeTo(e);
    holds.storeTo(e);
    e.sampleCount += static_cast<uint64_t>(count);
}
#elif !defined(__arm__)
using simd::Double4;
using simd::Float4;
using simd::Float8;

// Both K-weightings of a run in one set of four double lanes: input left and
// right, output left and right. The coefficients of each pair come from its
// own set; every lane does the biquad step of Biquad.h.
struct KWeightingLaneCoefficients {
    Double4 b0, b1, b2, a1, a2;

    // The engine keeps them laid out (kwLaneCoef): a run loads them whole.
    static KWeightingLaneCoefficients from(const BiquadLaneCoefficients& lanes) {
        static_assert(sizeof(lanes.b0) == sizeof(Double4));
        KWeightingLaneCoefficients c;
        simd::load4(lanes.b0, c.b0);
        simd::load4(lanes.b1, c.b1);
        simd::load4(lanes.b2, c.b2);
        simd::load4(lanes.a1, c.a1);
        simd::load4(lanes.a2, c.a2);
        return c;
    }
};

static_assert(sizeof(BiquadState) == sizeof(simd::Double2), "a memory pair moves as one vector");

struct KWeightingLaneState {
    Double4 s1, s2;

    // Each memory pair (s1, s2) moves whole: the left lanes (0, 2) in one
    // vector, the right ones (1, 3) in the other, then one shuffle per memory.
    static KWeightingLaneState from(const BiquadState& inL, const BiquadState& inR, const BiquadState& outL,
                                    const BiquadState& outR) {
        Double4 left;
        Double4 right;
        loadStatePairs(inL, outL, left);
        loadStatePairs(inR, outR, right);
        KWeightingLaneState s;
        simd::transposePairs(left, right, s.s1, s.s2);
        return s;
    }
    void storeTo(BiquadState& inL, BiquadState& inR, BiquadState& outL, BiquadState& outR) const {
        Double4 left;
        Double4 right;
        simd::transposePairs(s1, s2, left, right);
        storeStateHalves(left, inL, outL);
        storeStateHalves(right, inR, outR);
    }
};

// One section in place on lanes already holding float values; the result is
// rounded to float and held widened, ready for the next section.
inline __attribute__((always_inline)) void kWeightingSection(const KWeightingLaneCoefficients& c,
                                                             KWeightingLaneState& s, Double4& x) {
    Double4 y;
    biquadStep(c, x, s.s1, s.s2, y);
    Float4 rounded;
    simd::narrow(y, rounded);
    simd::widen(rounded, x);
}


// The input and output measurements of the same samples side by side in
// lanes: the two sets of recurrences overlap, and one lane operation does
// the work of several scalar ones. Every lane computes the bits of its
// scalar form.
struct RunMeasurementLanes {
    KWeightingLaneCoefficients c[kKWeightingStages];
    KWeightingLaneState s[kKWeightingStages];
    // Input short-term loudness, lane 1 unused, output momentary and
    // short-term loudness: the lanes of the K-weighted powers.
    Double4 loudness, loudnessCoef;
    // The 1.4 s averages: output mean squares left and right, their cross
    // mean, input mean square.
    Double4 energy, energyCoef;
    // Input peaks left and right, output peaks left and right; input max,
    // final gain reduction, reconstructed peaks left and right.
    // (In two halves: the selects of eight lanes would go lane by lane.)
    Float4 holds[2];
    Float4 decay;

    explicit RunMeasurementLanes(const LimiterEngine& e)
        : loudness{e.inLoudShort, 0.0, e.outLoudMomentary, e.outLoudShort},
          loudnessCoef{e.inLoudShortCoef, 0.0, e.outLoudMomentaryCoef, e.outLoudShortCoef},
          energy{e.outMeanSqL, e.outMeanSqR, e.outCrossMean, e.inMeanSq},
          energyCoef{static_cast<double>(e.energyCoef), static_cast<double>(e.energyCoef),
                     static_cast<double>(e.energyCoef), static_cast<double>(e.energyCoef)},
          holds{{e.inPeakHold[0], e.inPeakHold[1], e.outPeakHold[0], e.outPeakHold[1]},
                {e.inPeakMaxHold, e.finalGrHold, e.outReconPeakHold[0], e.outReconPeakHold[1]}},
          decay(simd::broadcast4(e.meterDecay)) {
        for (int32_t j = 0; j < kKWeightingStages; ++j) {
            c[j] = KWeightingLaneCoefficients::from(e.kwLaneCoef[j]);
            s[j] = KWeightingLaneState::from(e.inKwState[0][j], e.inKwState[1][j], e.outKwState[0][j],
                                             e.outKwState[1][j]);
        }
    }

    inline __attribute__((always_inline)) void step(const float (&arrangedX)[4], const float (&low)[4],
                                                    const float (&high)[4]) {
        Double4 x;
        simd::widen(simd::load4(arrangedX), x);
        Double4 power = x;
        for (int32_t j = 0; j < kKWeightingStages; ++j) kWeightingSection(c[j], s[j], power);
        // K-weighted powers of the input (lanes 0, 1) and the output (lanes 2, 3).
        power *= power;
        simd::sumPairs(power);
        stepOnePole(loudness, power, loudnessCoef);

        // Output L², R², L·R and input L², then (L² + R²)/2 of the input in lane 3.
        Double4 firstFactors;
        Double4 secondFactors;
        Double4 inRight;
        simd::pick<2, 3, 2, 0>(x, firstFactors);
        simd::pick<2, 3, 3, 0>(x, secondFactors);
        simd::pick<1, 1, 1, 1>(x, inRight);
        const Double4 products = firstFactors * secondFactors;
        const Double4 inMeanSquare = (products + inRight * inRight) * 0.5;
        Double4 energyIn;
        simd::pick<0, 1, 2, 7>(products, inMeanSquare, energyIn);
        stepOnePole(energy, energyIn, energyCoef);

        stepPeakHold(holds[0], simd::load4(low), decay);
        stepPeakHold(holds[1], simd::load4(high), decay);
    }

    void storeTo(LimiterEngine& e, int32_t samples) const {
        for (int32_t j = 0; j < kKWeightingStages; ++j)
            s[j].storeTo(e.inKwState[0][j], e.inKwState[1][j], e.outKwState[0][j], e.outKwState[1][j]);
        e.inLoudShort = loudness[0];
        e.outLoudMomentary = loudness[2];
        e.outLoudShort = loudness[3];
        e.outMeanSqL = energy[0];
        e.outMeanSqR = energy[1];
        e.outCrossMean = energy[2];
        e.inMeanSq = energy[3];
        e.inPeakHold[0] = holds[0][0];
        e.inPeakHold[1] = holds[0][1];
        e.outPeakHold[0] = holds[0][2];
        e.outPeakHold[1] = holds[0][3];
        e.inPeakMaxHold = holds[1][0];
        e.finalGrHold = holds[1][1];
        e.outReconPeakHold[0] = holds[1][2];
        e.outReconPeakHold[1] = holds[1][3];
        e.sampleCount += static_cast<uint64_t>(samples);
    }
};

// Slots [0, count) through the lanes, in order.
inline __attribute__((always_inline)) void runMeasurementsWith(LimiterEngine& e, const MeasurementSlots& slots,
                                                               int32_t count) {
    RunMeasurementLanes lanes(e);
    for (int32_t i = 0; i < count; ++i) lanes.step(slots.x[i], slots.low[i], slots.high[i]);
    lanes.storeTo(e, count);
}

VSB_LANE_VARIANTS
void runMeasurements(LimiterEngine& e, const MeasurementSlots& slots, int32_t count) {
    runMeasurementsWith(e, slots, count);
}
#else
// armhf: no double lanes, and lane types of GCC vectors that the VFP takes
// apart lane by lane. The recurrences run over the whole batch as scalar
// code with their state in registers, in three passes that each fit the
// registers: the input pair's K-weighting with the input's averages, the
// output pair's with the output's, then the float holds (NEON lanes where
// there are any).

// Four samples a step where NEON's 32 double registers hold the whole pass:
// the step's moves of the loop-carried state come once per four samples
// (two leave more of them, eight more of the remainder). (The VFP's 16 would
// only take more loads.)
#if defined(__ARM_NEON)
#define VSB_PAIR_UNROLL _Pragma("GCC unroll 4")
#else
#define VSB_PAIR_UNROLL
#endif

// Both channels of a pair through one K-weighting, each with its state.
struct KWeightingPair {
    KnownKWeightingStages c;
    KWeightingState left, right;

    KWeightingPair(const KWeightingCoefficients& coef, const KWeightingState (&state)[2])
        : c(KnownKWeightingStages::of(coef)), left{state[0][0], state[0][1]}, right{state[1][0], state[1][1]} {}

    // The K-weighted power of a stereo sample.
    inline __attribute__((always_inline)) double power(float l, float r) {
        const float kl = kWeight(c, left, l);
        const float kr = kWeight(c, right, r);
        return stereoPower(kl, kr);
    }
    void storeTo(KWeightingState (&state)[2]) const {
        for (int32_t j = 0; j < kKWeightingStages; ++j) {
            state[0][j] = left[j];
            state[1][j] = right[j];
        }
    }
};

// The input's K-weighting and short-term loudness, and its mean square.
inline __attribute__((always_inline)) void measureInputs(LimiterEngine& e, const float (*x)[4], int32_t count) {
    KWeightingPair kw(e.inKwCoef, e.inKwState);
    const double energyCoef = static_cast<double>(e.energyCoef);
    const double loudCoef = e.inLoudShortCoef;
    double meanSq = e.inMeanSq;
    double loudShort = e.inLoudShort;
    VSB_PAIR_UNROLL
    for (int32_t i = 0; i < count; ++i) {
        const float l = x[i][0];
        const float r = x[i][1];
        stepOnePole(meanSq, stereoMeanSquare(l, r), energyCoef);
        stepOnePole(loudShort, kw.power(l, r), loudCoef);
    }
    kw.storeTo(e.inKwState);
    e.inMeanSq = meanSq;
    e.inLoudShort = loudShort;
}

// The output's K-weighting with its momentary and short-term loudness, and
// its 1.4 s averages: mean squares left and right, their cross mean.
inline __attribute__((always_inline)) void measureOutputs(LimiterEngine& e, const float (*x)[4], int32_t count) {
    KWeightingPair kw(e.outKwCoef, e.outKwState);
    const double momentaryCoef = e.outLoudMomentaryCoef;
    const double shortCoef = e.outLoudShortCoef;
    const double energyCoef = static_cast<double>(e.energyCoef);
    double momentary = e.outLoudMomentary;
    double loudShort = e.outLoudShort;
    double meanSqL = e.outMeanSqL;
    double meanSqR = e.outMeanSqR;
    double crossMean = e.outCrossMean;
    VSB_PAIR_UNROLL
    for (int32_t i = 0; i < count; ++i) {
        const float l = x[i][2];
        const float r = x[i][3];
        const double power = kw.power(l, r);
        stepOnePole(momentary, power, momentaryCoef);
        stepOnePole(loudShort, power, shortCoef);
        stepOnePole(meanSqL, square(l), energyCoef);
        stepOnePole(meanSqR, square(r), energyCoef);
        stepOnePole(crossMean, static_cast<double>(l) * static_cast<double>(r), energyCoef);
    }
    kw.storeTo(e.outKwState);
    e.outLoudMomentary = momentary;
    e.outLoudShort = loudShort;
    e.outMeanSqL = meanSqL;
    e.outMeanSqR = meanSqR;
    e.outCrossMean = crossMean;
}

// The eight holds, in the order of the slots' values.
inline __attribute__((always_inline)) void holdPeaks(LimiterEngine& e, const MeasurementSlots& slots, int32_t count) {
    float* const hold[8] = {&e.inPeakHold[0],  &e.inPeakHold[1],          &e.outPeakHold[0],
                            &e.outPeakHold[1], &e.inPeakMaxHold,          &e.finalGrHold,
                            &e.outReconPeakHold[0], &e.outReconPeakHold[1]};
#if defined(__ARM_NEON)
    float held[2][4];
    for (int32_t k = 0; k < 8; ++k) held[k / 4][k % 4] = *hold[k];
    simd::HoldLanes4 h[2] = {{vld1q_f32(held[0])}, {vld1q_f32(held[1])}};
    const simd::HoldLanes4 decay{vdupq_n_f32(e.meterDecay)};
    // Each row by a load that steps its pointer.
    const float* low = slots.low[0];
    const float* high = slots.high[0];
#pragma GCC unroll 4
    for (int32_t i = 0; i < count; ++i) {
        stepPeakHold(h[0], simd::HoldLanes4{simd::loadNeon4Advancing(low).v}, decay);
        stepPeakHold(h[1], simd::HoldLanes4{simd::loadNeon4Advancing(high).v}, decay);
    }
    vst1q_f32(held[0], h[0].v);
    vst1q_f32(held[1], h[1].v);
    for (int32_t k = 0; k < 8; ++k) *hold[k] = held[k / 4][k % 4];
#else
    float h[8];
    for (int32_t k = 0; k < 8; ++k) h[k] = *hold[k];
    const float decay = e.meterDecay;
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < 8; ++k) stepPeakHold(h[k], k < 4 ? slots.low[i][k] : slots.high[i][k - 4], decay);
    for (int32_t k = 0; k < 8; ++k) *hold[k] = h[k];
#endif
}

inline __attribute__((always_inline)) void runMeasurements(LimiterEngine& e, const MeasurementSlots& slots,
                                                           int32_t count) {
    measureInputs(e, slots.x, count);
    measureOutputs(e, slots.x, count);
    holdPeaks(e, slots, count);
    e.sampleCount += static_cast<uint64_t>(count);
}

#undef VSB_PAIR_UNROLL
#endif

}  // namespace

#if !defined(VSB_NEON_PASS)
void LimiterEngine::measureOutputSample(float left, float right, float reconLeft, float reconRight,
                                        float finalGainReduction) {
    measureOutput(left, right);
    finalGrHold = holdPeak(finalGainReduction, finalGrHold, meterDecay);
    outPeakHold[0] = holdPeak(std::fabs(left), outPeakHold[0], meterDecay);
    outPeakHold[1] = holdPeak(std::fabs(right), outPeakHold[1], meterDecay);
    outReconPeakHold[0] = holdPeak(reconLeft, outReconPeakHold[0], meterDecay);
    outReconPeakHold[1] = holdPeak(reconRight, outReconPeakHold[1], meterDecay);
}

#endif

namespace {

// Taken in once the next run might not fit.
inline bool batchFull(const PendingMeasurements& pending) {
    return pending.count > kPendingMeasurementSamples - kRunSamples;
}

// deferRunMeasurements for a run with a tail: out of line, so that the runs
// of whole vectors (most) call nothing but the catch-up, last, and save no
// registers.
[[gnu::noinline]] void deferWithTail(LimiterEngine& e, const StereoRun& dry, const float* outL, const float* outR,
                                     const StereoRun& recon, const float* finalGainReductions, int32_t n) {
    PendingMeasurements& pending = e.pendingMeasurements;
    const MeasurementSlots slots = slotsOf(pending);
    arrangeRun(slots, pending.count, dry, outL, outR, recon, finalGainReductions, n);
    arrangeTail(slots, pending.count, dry, outL, outR, recon, finalGainReductions, arrangedWhole(n), n);
    pending.count += n;
    if (batchFull(pending)) e.catchUpMeasurements();
}

}  // namespace

VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(deferRunMeasurements)(const StereoRun& dry, const float* outL,
                                                           const float* outR, const StereoRun& recon,
                                                           const float* finalGainReductions, int32_t n) {
    VSB_NEON_DISPATCH(deferRunMeasurementsNeon(dry, outL, outR, recon, finalGainReductions, n));
    if (arrangedWhole(n) < n) return deferWithTail(*this, dry, outL, outR, recon, finalGainReductions, n);
    const int32_t at = pendingMeasurements.count;
    arrangeRun(slotsOf(pendingMeasurements), at, dry, outL, outR, recon, finalGainReductions, n);
    pendingMeasurements.count = at + n;
    // Last, so that nothing of this run has to live across the call.
    if (batchFull(pendingMeasurements)) catchUpMeasurements();
}

// Out of line also here: inlined into deferRunMeasurements, its addresses
// of the slots would live across the call of the lanes, in registers saved
// on every run.
[[gnu::noinline]] void LimiterEngine::VSB_VARIANT_NAME(catchUpMeasurements)() {
    if (pendingMeasurements.count == 0) return;
    VSB_NEON_DISPATCH(catchUpMeasurementsNeon());
    runMeasurements(*this, slotsOf(pendingMeasurements), pendingMeasurements.count);
    pendingMeasurements.count = 0;
}

}  // namespace vsb
