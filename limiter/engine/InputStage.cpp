#include <algorithm>
#include <cmath>

#include "EngineMath.h"
#include "LimiterEngine.h"
#include "StereoBiquad.h"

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

void LimiterEngine::conditionInputBlock(const float* inL, const float* inR, int32_t from, int32_t to,
                                        StereoBlock& dry) {
    for (int32_t i = from; i < to; ++i) {
        dry.left[i] = sanitise(inL[i]);
        dry.right[i] = sanitise(inR[i]);
    }
    // The peak followers ride in the measurement loop, beside its recurrences.
    measureInputBlock(dry, from, to);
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

inline simd::Double2 widenPair(const StereoBlock& x, int32_t i) {
    return simd::Double2{static_cast<double>(x.left[i]), static_cast<double>(x.right[i])};
}

inline void storePair(StereoBlock& x, int32_t i, simd::Double2 v) {
    x.left[i] = static_cast<float>(v[0]);
    x.right[i] = static_cast<float>(v[1]);
}

using Double4 = double __attribute__((vector_size(4 * sizeof(double))));
using Float4 = float __attribute__((vector_size(4 * sizeof(float))));

// One crossover over a run: lanes lowpass left, lowpass right, highpass left,
// highpass right, each the biquad step of Biquad.h (the same operations in the
// same order) with the float rounding after each section. `high` may be the
// input itself: each sample is read before its highpass output is stored.
#if defined(__x86_64__)
__attribute__((target_clones("avx", "default")))
#endif
void crossoverRun(const CrossoverStage& stage, BiquadState (&left)[kCrossoverSections],
                  BiquadState (&right)[kCrossoverSections], const StereoBlock& input, StereoBlock& high,
                  StereoBlock& low, int32_t n) {
    const BiquadCoefficients& lp = stage.lowpass;
    const BiquadCoefficients& hp = stage.highpass;
    const Double4 b0 = {lp.b0, lp.b0, hp.b0, hp.b0};
    const Double4 b1 = {lp.b1, lp.b1, hp.b1, hp.b1};
    const Double4 b2 = {lp.b2, lp.b2, hp.b2, hp.b2};
    const Double4 a1 = {lp.a1, lp.a1, hp.a1, hp.a1};
    const Double4 a2 = {lp.a2, lp.a2, hp.a2, hp.a2};
    // Sections in the order first lowpass, second lowpass, first highpass, second highpass.
    Double4 firstS1 = {left[0].s1, right[0].s1, left[2].s1, right[2].s1};
    Double4 firstS2 = {left[0].s2, right[0].s2, left[2].s2, right[2].s2};
    Double4 secondS1 = {left[1].s1, right[1].s1, left[3].s1, right[3].s1};
    Double4 secondS2 = {left[1].s2, right[1].s2, left[3].s2, right[3].s2};

    for (int32_t i = 0; i < n; ++i) {
        const double vL = static_cast<double>(input.left[i]);
        const double vR = static_cast<double>(input.right[i]);
        const Double4 x = {vL, vR, vL, vR};
        const Double4 y1 = b0 * x + firstS1;
        firstS1 = firstS2 + b1 * x - a1 * y1;
        firstS2 = b2 * x - a2 * y1;
        const Double4 x2 = __builtin_convertvector(__builtin_convertvector(y1, Float4), Double4);
        const Double4 y2 = b0 * x2 + secondS1;
        secondS1 = secondS2 + b1 * x2 - a1 * y2;
        secondS2 = b2 * x2 - a2 * y2;
        const Float4 out = __builtin_convertvector(y2, Float4);
        low.left[i] = out[0];
        low.right[i] = out[1];
        high.left[i] = out[2];
        high.right[i] = out[3];
    }

    left[0] = {firstS1[0], firstS2[0]};
    right[0] = {firstS1[1], firstS2[1]};
    left[2] = {firstS1[2], firstS2[2]};
    right[2] = {firstS1[3], firstS2[3]};
    left[1] = {secondS1[0], secondS2[0]};
    right[1] = {secondS1[1], secondS2[1]};
    left[3] = {secondS1[2], secondS2[2]};
    right[3] = {secondS1[3], secondS2[3]};
}

// One section of four double lanes, two stereo pairs with a coefficient set
// each: the biquad step of Biquad.h per lane.
struct AllpassPairSection {
    Double4 b0, b1, b2, a1, a2;
    Double4 s1, s2;

    AllpassPairSection(const BiquadCoefficients& first, const BiquadCoefficients& second, const BiquadState& firstL,
                       const BiquadState& firstR, const BiquadState& secondL, const BiquadState& secondR)
        : b0{first.b0, first.b0, second.b0, second.b0},
          b1{first.b1, first.b1, second.b1, second.b1},
          b2{first.b2, first.b2, second.b2, second.b2},
          a1{first.a1, first.a1, second.a1, second.a1},
          a2{first.a2, first.a2, second.a2, second.a2},
          s1{firstL.s1, firstR.s1, secondL.s1, secondR.s1},
          s2{firstL.s2, firstR.s2, secondL.s2, secondR.s2} {}

    // In place, x becomes the output (by reference: vector arguments by value
    // would change with the instruction set of the caller).
    void process(Double4& x) {
        const Double4 y = b0 * x + s1;
        s1 = s2 + b1 * x - a1 * y;
        s2 = b2 * x - a2 * y;
        x = y;
    }

    void storeTo(BiquadState& firstL, BiquadState& firstR, BiquadState& secondL, BiquadState& secondR) const {
        firstL = {s1[0], s2[0]};
        firstR = {s1[1], s2[1]};
        secondL = {s1[2], s2[2]};
        secondR = {s1[3], s2[3]};
    }
};

inline void roundToFloat4(Double4& x) { x = __builtin_convertvector(__builtin_convertvector(x, Float4), Double4); }

// The compensation allpasses over a run: band 0 passes AP1, AP2, AP3, band 1
// AP2, AP3, band 2 AP3, so that all five bands share the same phase. The six
// sections per channel run as three of two stereo pairs each: band 0 beside
// band 1 for its first two, beside band 2 for its last. States: band 0 in
// slots 0..2, band 1 in 3..4, band 2 in 5.
#if defined(__x86_64__)
__attribute__((target_clones("avx", "default")))
#endif
void allpassRun(const CrossoverStage (&coef)[kNumCrossovers], BiquadState (&left)[kAllpassSections],
                BiquadState (&right)[kAllpassSections], StereoBlock (&bands)[kNumBands], int32_t n) {
    const BiquadCoefficients& ap1 = coef[1].allpass;
    const BiquadCoefficients& ap2 = coef[2].allpass;
    const BiquadCoefficients& ap3 = coef[3].allpass;
    AllpassPairSection first(ap1, ap2, left[0], right[0], left[3], right[3]);
    AllpassPairSection second(ap2, ap3, left[1], right[1], left[4], right[4]);
    AllpassPairSection third(ap3, ap3, left[2], right[2], left[5], right[5]);
    for (int32_t i = 0; i < n; ++i) {
        Double4 y = {static_cast<double>(bands[0].left[i]), static_cast<double>(bands[0].right[i]),
                     static_cast<double>(bands[1].left[i]), static_cast<double>(bands[1].right[i])};
        first.process(y);
        roundToFloat4(y);
        second.process(y);
        // Band 1 ends here; its float rounding is its store.
        roundToFloat4(y);
        Double4 z = {y[0], y[1], static_cast<double>(bands[2].left[i]), static_cast<double>(bands[2].right[i])};
        third.process(z);
        const Float4 out = __builtin_convertvector(z, Float4);
        bands[0].left[i] = out[0];
        bands[0].right[i] = out[1];
        bands[1].left[i] = static_cast<float>(y[2]);
        bands[1].right[i] = static_cast<float>(y[3]);
        bands[2].left[i] = out[2];
        bands[2].right[i] = out[3];
    }
    first.storeTo(left[0], right[0], left[3], right[3]);
    second.storeTo(left[1], right[1], left[4], right[4]);
    third.storeTo(left[2], right[2], left[5], right[5]);
}

}  // namespace

// splitBands over a run. Each crossover runs over the whole run before the
// next, so the iterations of a loop depend on each other only through the
// filter memories; the compensation allpasses of bands 0..2 follow in one
// loop of their own, with left and right in double lanes.
void LimiterEngine::splitBandsBlock(const StereoBlock& input, int32_t n, StereoBlock (&bands)[kNumBands]) {
    // The highpass rest of each crossover feeds the next one in place in the
    // top band, which it ends up as: no copies of the run.
    StereoBlock& rest = bands[kNumCrossovers];
    crossoverRun(crossoverCoef[0], crossoverState[0][0], crossoverState[1][0], input, rest, bands[0], n);
    for (int32_t k = 1; k < kNumCrossovers; ++k)
        crossoverRun(crossoverCoef[k], crossoverState[0][k], crossoverState[1][k], rest, rest, bands[k], n);

    allpassRun(crossoverCoef, allpassState[0], allpassState[1], bands, n);
}

}  // namespace vsb
