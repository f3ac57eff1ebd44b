#include <algorithm>
#include <cmath>

#include "EngineMath.h"
#include "LimiterEngine.h"

namespace vsb {

namespace {

constexpr float kAmplitudeFloor = 1e-10f;
constexpr double kPowerFloor = 1e-20;
// 1 − r is floored so a gain reduction shows at most 60 dB.
constexpr float kGainFloor = 0.001f;
constexpr float kLoudnessOffset = 0.691f;
constexpr float kCrestMaxDb = 40.0f;
constexpr double kCorrelationFloor = 1e-20;
constexpr float kPercent = 100.0f;

// First element of each meter group in the frame.
constexpr int32_t kInPeak = 0;
constexpr int32_t kOutPeak = 2;
constexpr int32_t kReconPeak = 4;
constexpr int32_t kBandGr = 6;
constexpr int32_t kBandEnergy = 11;
constexpr int32_t kBandAuto = 16;
constexpr int32_t kFinalGr = 21;
constexpr int32_t kLoudness = 22;
constexpr int32_t kShortLoudness = 23;
constexpr int32_t kAutoDrive = 24;
constexpr int32_t kConfidence = 25;
constexpr int32_t kCrest = 26;
constexpr int32_t kCorrelation = 27;

// Written so that a NaN operand loses to the floor.
inline float floorTo(float x, float floor) { return x > floor ? x : floor; }
inline double floorTo(double x, double floor) { return x > floor ? x : floor; }

float gainReductionDb(float r) { return -linearToDb(floorTo(1.0f - r, kGainFloor)); }

}  // namespace

float linearToDb(float x) { return 20.0f * math::log10f(floorTo(x, kAmplitudeFloor)); }

float powerToDb(double x) { return static_cast<float>(10.0 * math::log10(floorTo(x, kPowerFloor))); }

MeterFrame LimiterEngine::computeMeters() const {
    MeterFrame m;
    float* v = m.values;
    for (int32_t c = 0; c < 2; ++c) {
        v[kInPeak + c] = linearToDb(inPeakHold[c]);
        v[kOutPeak + c] = linearToDb(outPeakHold[c]);
        v[kReconPeak + c] = linearToDb(outReconPeakHold[c]);
    }
    for (int32_t k = 0; k < kNumBands; ++k) {
        v[kBandGr + k] = gainReductionDb(bandGrHold[k]);
        v[kBandEnergy + k] = powerToDb(bandEnergy[k]);
        v[kBandAuto + k] = bandAutoDb[k] * autoMix;
    }
    v[kFinalGr] = gainReductionDb(finalGrHold);
    v[kLoudness] = powerToDb(outLoudMomentary) - kLoudnessOffset;
    v[kShortLoudness] = powerToDb(outLoudShort) - kLoudnessOffset;
    v[kAutoDrive] = autoDriveDb * autoMix;
    v[kConfidence] = autoMix * (confidence * kPercent);

    const float crest = linearToDb(inPeakMaxHold) - powerToDb(inMeanSq);
    v[kCrest] = std::max(std::min(crest, kCrestMaxDb), 0.0f);

    const double correlation = outCrossMean / std::sqrt(floorTo(outMeanSqL * outMeanSqR, kCorrelationFloor));
    v[kCorrelation] = std::max(std::min(static_cast<float>(correlation), 1.0f), -1.0f);
    return m;
}

}  // namespace vsb
