#include <algorithm>
#include <cmath>

#include "EngineMath.h"
#include "LimiterEngine.h"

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
    float holdL = inPeakHold[0];
    float holdR = inPeakHold[1];
    for (int32_t i = from; i < to; ++i) {
        dry.left[i] = sanitise(inL[i]);
        dry.right[i] = sanitise(inR[i]);
        holdL = holdPeak(std::fabs(dry.left[i]), holdL, meterDecay);
        holdR = holdPeak(std::fabs(dry.right[i]), holdR, meterDecay);
    }
    inPeakHold[0] = holdL;
    inPeakHold[1] = holdR;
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

void LimiterEngine::splitBandsBlock(const StereoBlock& input, int32_t n, StereoBlock (&bands)[kNumBands]) {
    for (int32_t i = 0; i < n; ++i) {
        const BandSamples s = splitBands(input.left[i], input.right[i]);
        for (int32_t b = 0; b < kNumBands; ++b) {
            bands[b].left[i] = s.left[b];
            bands[b].right[i] = s.right[b];
        }
    }
}

}  // namespace vsb
