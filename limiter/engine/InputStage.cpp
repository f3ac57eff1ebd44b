#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "EngineMath.h"
#include "LimiterEngine.h"
#include "SimdLanes.h"
#include "Biquad.h"

namespace vsb {

namespace {

// Beyond this the input is surely not audio; clamping keeps every filter finite.
constexpr float kInputLimit = 32.0f;

// The glide never reaches the top of the design range, nor goes below 20 Hz.
constexpr float kGlideMaxFraction = 0.44f;
constexpr float kGlideMinHz = 20.0f;
constexpr float kGlideDeadBandHz = 0.02f;
constexpr float kGlideStep = 0.035f;  // of the remaining distance per control update

// First compensation-allpass state of each band 0..2 in allpassState.
constexpr int32_t kAllpassOffset[kNumCrossovers - 1] = {0, 3, 5};

float sanitise(float x) {
    if (!std::isfinite(x)) return 0.0f;
    return std::clamp(x, -kInputLimit, kInputLimit);
}

float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace

StereoSample LimiterEngine::conditionInput(float inL, float inR) {
    const StereoSample x{sanitise(inL), sanitise(inR)};
    measureInput(x.left, x.right);
    inPeakHold[0] = holdPeak(std::fabs(x.left), inPeakHold[0], meterDecay);
    inPeakHold[1] = holdPeak(std::fabs(x.right), inPeakHold[1], meterDecay);
    return x;
}

VSB_WIDE_KERNEL
void LimiterEngine::conditionInputBlock(const float* inL, const float* inR, int32_t n, StereoBlock& dry) {
    for (int32_t i = 0; i < n; ++i) {
        dry.left[i] = sanitise(inL[i]);
        dry.right[i] = sanitise(inR[i]);
    }
}

void LimiterEngine::updateControls() {
    const float maxHz = kGlideMaxFraction * sampleRate;
    for (int k = 0; k < kNumCrossovers; ++k) {
        // fmin lets the number win over a NaN setting.
        const float target = std::fmax(std::fmin(settings.crossoverHz[k], maxHz), kGlideMinHz);
        const float distance = target - crossoverSmoothedHz[k];
        if (std::fabs(distance) > kGlideDeadBandHz) {
            crossoverSmoothedHz[k] += kGlideStep * distance;
            crossoverCoef[k] = designCrossover(crossoverSmoothedHz[k], sampleRate);
        }
    }

    autoDriveLin = math::dbToGain(autoDriveDb * autoMix);
    for (int b = 0; b < kNumBands; ++b) {
        bandGainTarget[b] = bandTrimLin[b] * math::dbToGain(autoMix * bandAutoDb[b]);
    }
}

void LimiterEngine::advanceRamps() {
    const float a = smoothCoef;
    autoMix += a * (autoTarget - autoMix);
    driveGain += a * (inputGainLin * autoDriveLin - driveGain);
    bypassMix += a * ((settings.bypass ? 1.0f : 0.0f) - bypassMix);
    gainMatchMix += a * ((settings.gainMatch ? 1.0f : 0.0f) - gainMatchMix);
}

VSB_WIDE_KERNEL
void LimiterEngine::advanceRampsBlock(int32_t n, ChunkRamps& ramps) {
    // The steps of advanceRamps in locals: the four short recurrences run side
    // by side instead of through the members.
    const float a = smoothCoef;
    const float driveTarget = inputGainLin * autoDriveLin;
    const float bypassTarget = settings.bypass ? 1.0f : 0.0f;
    const float gainMatchTarget = settings.gainMatch ? 1.0f : 0.0f;
    float mix = autoMix;
    float drive = driveGain;
    float bypass = bypassMix;
    float gainMatch = gainMatchMix;
    for (int32_t i = 0; i < n; ++i) {
        mix += a * (autoTarget - mix);
        drive += a * (driveTarget - drive);
        bypass += a * (bypassTarget - bypass);
        gainMatch += a * (gainMatchTarget - gainMatch);
        ramps.driveGain[i] = drive;
        ramps.bypassMix[i] = bypass;
        ramps.gainMatchMix[i] = gainMatch;
    }
    autoMix = mix;
    driveGain = drive;
    bypassMix = bypass;
    gainMatchMix = gainMatch;
}

BandSamples LimiterEngine::splitBands(float left, float right) {
    BandSamples out;
    const float input[2] = {left, right};
    float* bands[2] = {out.left, out.right};

    for (int c = 0; c < 2; ++c) {
        float v = input[c];
        for (int k = 0; k < kNumCrossovers; ++k) {
            const CrossoverStage& stage = crossoverCoef[k];
            BiquadState* state = crossoverState[c][k];

            // Linkwitz–Riley: each branch is its Butterworth section twice.
            const float low = processToFloat(stage.lowpass, state[1],
                                             processToFloat(stage.lowpass, state[0], v));
            const float high = processToFloat(stage.highpass, state[3],
                                              processToFloat(stage.highpass, state[2], v));

            // Every band passes the allpasses of the crossovers it did not go
            // through, so all five bands share the same phase.
            float band = low;
            int32_t ap = k < kNumCrossovers - 1 ? kAllpassOffset[k] : 0;
            for (int j = k + 1; j < kNumCrossovers; ++j) {
                band = processToFloat(crossoverCoef[j].allpass, allpassState[c][ap++], band);
            }
            bands[c][k] = band;
            v = high;
        }
        bands[c][kNumCrossovers] = v;
    }
    return out;
}

}  // namespace vsb

namespace vsb {

namespace {

using Double4 = double __attribute__((vector_size(4 * sizeof(double))));
using Float4 = float __attribute__((vector_size(4 * sizeof(float))));

// One biquad step of Biquad.h in four double lanes: two stereo pairs (lanes
// 0, 1 and 2, 3) with a coefficient set each, the same operations in the same
// order per lane.
struct LaneSection {
    Double4 b0, b1, b2, a1, a2;
    Double4 s1, s2;

    LaneSection(const BiquadCoefficients& first, const BiquadCoefficients& second, const BiquadState& firstL,
                const BiquadState& firstR, const BiquadState& secondL, const BiquadState& secondR)
        : b0{first.b0, first.b0, second.b0, second.b0},
          b1{first.b1, first.b1, second.b1, second.b1},
          b2{first.b2, first.b2, second.b2, second.b2},
          a1{first.a1, first.a1, second.a1, second.a1},
          a2{first.a2, first.a2, second.a2, second.a2},
          s1{firstL.s1, firstR.s1, secondL.s1, secondR.s1},
          s2{firstL.s2, firstR.s2, secondL.s2, secondR.s2} {}

    // The step on a float input, its result rounded to float: the rounding
    // point between cascaded sections. Vectors travel by reference: by value
    // their passing would change with the instruction set of the caller.
    void process(const Float4& in, Float4& out) {
        const Double4 x = __builtin_convertvector(in, Double4);
        const Double4 y = b0 * x + s1;
        s1 = s2 + b1 * x - a1 * y;
        s2 = b2 * x - a2 * y;
        out = __builtin_convertvector(y, Float4);
    }

    void storeTo(BiquadState& firstL, BiquadState& firstR, BiquadState& secondL, BiquadState& secondR) const {
        firstL = {s1[0], s2[0]};
        firstR = {s1[1], s2[1]};
        secondL = {s1[2], s2[2]};
        secondR = {s1[3], s2[3]};
    }
};

// Stages of the band split, each one section of four lanes: per crossover
// its first and second sections (lanes lowpass left, right, highpass left,
// right), then the three sections of the compensation allpasses: band 0
// passes AP1, AP2, AP3, band 1 AP2, AP3, band 2 AP3, so that all five bands
// share the same phase; band 0 runs beside band 1 for its first two and
// beside band 2 for its last.
constexpr int32_t kFirstAllpassStage = 2 * kNumCrossovers;
constexpr int32_t kSplitStages = kFirstAllpassStage + 3;

// Output of each stage per sample of the run.
using StageResults = Float4[kSplitStages][kChunkSamples];

// The input of stage s for sample j, from the run's input or the results of
// the stages before it.
template <int32_t s>
inline __attribute__((always_inline)) Float4 stageInput(const StereoBlock& input, const StageResults& result,
                                                       int32_t j) {
    if constexpr (s == 0) {
        return Float4{input.left[j], input.right[j], input.left[j], input.right[j]};
    } else if constexpr (s < kFirstAllpassStage && s % 2 == 0) {
        // The first section of a crossover takes the highpass of the one below.
        const Float4 rest = result[s - 1][j];
        return __builtin_shufflevector(rest, rest, 2, 3, 2, 3);
    } else if constexpr (s == kFirstAllpassStage) {
        // Band 0 (lowpass of crossover 0) beside band 1 (of crossover 1).
        return __builtin_shufflevector(result[1][j], result[3][j], 0, 1, 4, 5);
    } else if constexpr (s == kFirstAllpassStage + 2) {
        // Band 0 beside band 2 (of crossover 2); band 1 is done.
        return __builtin_shufflevector(result[s - 1][j], result[5][j], 0, 1, 4, 5);
    } else {
        return result[s - 1][j];
    }
}

// Stages [first, first + count) over the run. Each stage is a recurrence of
// its own, and a chain of them takes far longer than one step of any: so
// the stages run skewed, stage first + i at sample t − i in step t, and the
// steps of one iteration do not wait for each other. A group is small enough
// for its filter memories to stay in registers.
template <int32_t first, int32_t count>
inline __attribute__((always_inline)) void runStages(LaneSection (&all)[kSplitStages], const StereoBlock& input,
                                                    StageResults& result, int32_t n) {
    std::array<LaneSection, count> stage = [&]<int32_t... i>(std::integer_sequence<int32_t, i...>) {
        return std::array<LaneSection, count>{all[first + i]...};
    }(std::make_integer_sequence<int32_t, count>{});
    const auto step = [&]<bool checked>(int32_t t) __attribute__((always_inline)) {
        [&]<int32_t... i>(std::integer_sequence<int32_t, i...>) __attribute__((always_inline)) {
            (
                [&] {
                    const int32_t j = t - i;
                    if (!checked || (j >= 0 && j < n))
                        stage[i].process(stageInput<first + i>(input, result, j), result[first + i][j]);
                }(),
                ...);
        }(std::make_integer_sequence<int32_t, count>{});
    };
    // Filling and draining the skew check which stages have a sample.
    const int32_t fullFrom = std::min(count - 1, n);
    int32_t t = 0;
    for (; t < fullFrom; ++t) step.template operator()<true>(t);
    for (; t < n; ++t) step.template operator()<false>(t);
    for (; t < n + count - 1; ++t) step.template operator()<true>(t);
    for (int32_t i = 0; i < count; ++i) all[first + i] = stage[i];
}

// The band split over a run: each sample passes every stage in order, with
// the same operations, so the results are those of splitBands.
#if defined(__x86_64__)
__attribute__((target_clones("avx", "default")))
#endif
void splitRun(const CrossoverStage (&coef)[kNumCrossovers],
              BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
              BiquadState (&allpassState)[2][kAllpassSections], const StereoBlock& input,
              StereoBlock (&bands)[kNumBands], int32_t n) {
    BiquadState(&xl)[kNumCrossovers][kCrossoverSections] = crossoverState[0];
    BiquadState(&xr)[kNumCrossovers][kCrossoverSections] = crossoverState[1];
    BiquadState(&al)[kAllpassSections] = allpassState[0];
    BiquadState(&ar)[kAllpassSections] = allpassState[1];
    const BiquadCoefficients& ap1 = coef[1].allpass;
    const BiquadCoefficients& ap2 = coef[2].allpass;
    const BiquadCoefficients& ap3 = coef[3].allpass;
    // Allpass states: band 0 in slots 0..2, band 1 in 3..4, band 2 in 5.
    LaneSection stage[kSplitStages] = {
        {coef[0].lowpass, coef[0].highpass, xl[0][0], xr[0][0], xl[0][2], xr[0][2]},
        {coef[0].lowpass, coef[0].highpass, xl[0][1], xr[0][1], xl[0][3], xr[0][3]},
        {coef[1].lowpass, coef[1].highpass, xl[1][0], xr[1][0], xl[1][2], xr[1][2]},
        {coef[1].lowpass, coef[1].highpass, xl[1][1], xr[1][1], xl[1][3], xr[1][3]},
        {coef[2].lowpass, coef[2].highpass, xl[2][0], xr[2][0], xl[2][2], xr[2][2]},
        {coef[2].lowpass, coef[2].highpass, xl[2][1], xr[2][1], xl[2][3], xr[2][3]},
        {coef[3].lowpass, coef[3].highpass, xl[3][0], xr[3][0], xl[3][2], xr[3][2]},
        {coef[3].lowpass, coef[3].highpass, xl[3][1], xr[3][1], xl[3][3], xr[3][3]},
        {ap1, ap2, al[0], ar[0], al[3], ar[3]},
        {ap2, ap3, al[1], ar[1], al[4], ar[4]},
        {ap3, ap3, al[2], ar[2], al[5], ar[5]},
    };
    StageResults result;
    runStages<0, 4>(stage, input, result, n);                   // crossovers 0 and 1
    runStages<4, 4>(stage, input, result, n);                   // crossovers 2 and 3
    runStages<kFirstAllpassStage, 3>(stage, input, result, n);  // the allpasses

    for (int32_t j = 0; j < n; ++j) {
        const Float4 band01 = result[kFirstAllpassStage + 1][j];
        const Float4 band02 = result[kFirstAllpassStage + 2][j];
        const Float4 band34 = result[kFirstAllpassStage - 1][j];
        bands[0].left[j] = band02[0];
        bands[0].right[j] = band02[1];
        bands[1].left[j] = band01[2];
        bands[1].right[j] = band01[3];
        bands[2].left[j] = band02[2];
        bands[2].right[j] = band02[3];
        bands[3].left[j] = band34[0];
        bands[3].right[j] = band34[1];
        bands[4].left[j] = band34[2];
        bands[4].right[j] = band34[3];
    }

    for (int32_t k = 0; k < kNumCrossovers; ++k) {
        stage[2 * k].storeTo(xl[k][0], xr[k][0], xl[k][2], xr[k][2]);
        stage[2 * k + 1].storeTo(xl[k][1], xr[k][1], xl[k][3], xr[k][3]);
    }
    stage[kFirstAllpassStage].storeTo(al[0], ar[0], al[3], ar[3]);
    stage[kFirstAllpassStage + 1].storeTo(al[1], ar[1], al[4], ar[4]);
    stage[kFirstAllpassStage + 2].storeTo(al[2], ar[2], al[5], ar[5]);
}

}  // namespace

void LimiterEngine::splitBandsBlock(const StereoBlock& input, int32_t n, StereoBlock (&bands)[kNumBands]) {
    splitRun(crossoverCoef, crossoverState, allpassState, input, bands, n);
}

}  // namespace vsb
