/*
 * Converts the engine's held peaks, held gains and running averages into one frame of meter
 * values. It only reads that state, so taking a frame neither resets a hold nor advances an
 * average.
 */
#include <algorithm>
#include <cmath>

#include "LimiterEngine.h"

namespace vsb {

namespace {

constexpr double kCorrelationFloor = 1e-20;
constexpr float kPercent = 100.0f;

// Written so that a NaN product loses to the floor.
inline double floorTo(double x, double floor) { return x > floor ? x : floor; }

}  // namespace

float LimiterEngine::inputCrestDb() const {
    constexpr float kCrestMaxDb = 40.0f;
    // Bounded above only; a held peak over a fallen mean square can't read beyond 40 dB.
    return std::min(linearToDb(inPeakMaxHold) - powerToDb(inMeanSq), kCrestMaxDb);
}

MeterFrame LimiterEngine::computeMeters() const {
    using namespace meter;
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
    v[kLoudness] = loudnessLu(outLoudMomentary);
    v[kShortLoudness] = loudnessLu(outLoudShort);
    v[kAutoDrive] = autoDriveDb * autoMix;
    // A confidence of 0.8 at an autoMix of 0.5 reads 40 %.
    v[kConfidence] = autoMix * (confidence * kPercent);

    v[kCrest] = std::max(inputCrestDb(), 0.0f);

    // With all three means at zero, this is 0 / 1e-10 = 0 instead of 0 / 0.
    const double correlation = outCrossMean / std::sqrt(floorTo(outMeanSqL * outMeanSqR, kCorrelationFloor));
    v[kCorrelation] = std::max(std::min(static_cast<float>(correlation), 1.0f), -1.0f);
    return m;
}

}  // namespace vsb
