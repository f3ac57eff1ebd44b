// The whole signal path as a plain per-sample model, one short function per
// stage in the order the samples meet them: no lanes, no runs, nothing
// deferred. The engine's tests hold the shipping engine to it bit for bit.
// It shares only the settings record with the engine; every design and every
// step is written again here.
#pragma once

#include <cstdint>

#include "EngineSettings.h"
#include "MeterFrame.h"

namespace vsbref {

using vsb::EngineSettings;
using vsb::kNumBands;
using vsb::kNumCrossovers;

constexpr int kLookahead = 192;         // delay of a limiter
constexpr int kWindow = kLookahead + 1;  // a limiter's window: this sample and the 192 before it
constexpr int kTaps = 48;               // interpolation filter length
constexpr int kPhases = 3;              // interpolated points between two samples
constexpr int kDryDelay = 2 * kLookahead;

struct Stereo {
    float left = 0.0f;
    float right = 0.0f;
};

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadMemory {
    double s1 = 0.0, s2 = 0.0;
};

struct Crossover {
    Biquad lowpass, highpass, allpass;
};

// A stereo lookahead limiter. The window keeps the last 193 detector values
// of each channel and takes their maximum by looking at every one.
struct Limiter {
    float window[2][kWindow] = {};
    int32_t windowPos = 0;
    float delay[2][kLookahead] = {};
    int32_t delayPos = 0;
    float gain[2] = {1.0f, 1.0f};
    float gainReduction = 0.0f;
};

struct PeakEstimator {
    float history[2][kTaps] = {};
    int32_t writePos = 0;
};

struct Bands {
    float left[kNumBands];
    float right[kNumBands];
};

class ReferenceEngine {
public:
    void prepare(float rate);
    void reset();
    void deriveSettings(const EngineSettings& s);
    Stereo processSample(float inL, float inR);
    vsb::MeterFrame computeMeters() const;

private:
    // Preparation.
    float coefficient(float seconds) const;
    float decay(float seconds) const;
    Crossover designCrossover(float hz) const;
    void designKWeighting();
    void designTaps();

    // The per-sample stages, in signal-path order.
    static float sanitise(float x);
    void measureInput(Stereo x);
    void followInputPeaks(Stereo x);
    bool controlPeriodEnds();
    void updateControls();
    void advanceRamps();
    Bands splitBands(Stereo x);
    float splitChannel(float x, int c, float (&band)[kNumBands]);
    bool analysisPeriodEnds();
    void analyse();
    Stereo bandLoop(const Bands& bands);
    Stereo band(int b, float xL, float xR);
    Stereo outputStage(Stereo sum, Stereo dry);
    void measureOutput(Stereo out);

    // Shared steps.
    static double biquad(const Biquad& f, BiquadMemory& m, double x);
    static float biquadToFloat(const Biquad& f, BiquadMemory& m, float x);
    double kWeightedPower(const Biquad (&coef)[2], BiquadMemory (&memory)[2][2], Stereo x) const;
    static float hold(float held, float v, float decay);
    static Stereo limit(Limiter& l, Stereo audio, Stereo detector, float threshold, float release, float attack,
                        float link);
    static float windowMaximum(Limiter& l, int c, float d);
    Stereo reconstructedPeaks(PeakEstimator& e, Stereo x) const;

    float sampleRate = 48000.0f;
    EngineSettings settings;

    // Coefficients.
    Crossover crossover[kNumCrossovers];
    Biquad kWeighting[2];  // shelf, high pass; input and output alike
    float taps[kPhases][kTaps] = {};
    double inLoudShortCoef = 0.0, outLoudMomentaryCoef = 0.0, outLoudShortCoef = 0.0;
    float attackCoef = 0.0f, energyCoef = 0.0f, meterDecay = 0.0f, smoothCoef = 0.0f;

    // Derived from the settings.
    float bandThresholdLin[kNumBands] = {};
    float bandReleaseCoef[kNumBands] = {};
    float bandTrimLin[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float autoTarget = 0.0f;
    float finalReleaseCoef = 0.0f;
    float inputGainLin = 1.0f;
    float finalThreshold = 0.83176374f;

    // Band split.
    float crossoverHz[kNumCrossovers] = {120.0f, 500.0f, 2000.0f, 6500.0f};
    BiquadMemory split[2][kNumCrossovers][4] = {};  // first LP, second LP, first HP, second HP
    BiquadMemory allpass[2][kNumCrossovers][kNumCrossovers] = {};  // [channel][band][crossover]

    // Controls and ramps.
    int32_t controlCounter = 0;
    int32_t analysisCounter = 0;
    float autoDriveLin = 1.0f;
    float bandGainTarget[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float autoMix = 0.0f, driveGain = 1.0f, bypassMix = 0.0f, gainMatchMix = 0.0f;
    float bandGainSmoothed[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float soloMix[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    // Dynamics and output.
    Limiter bandLimiter[kNumBands];
    Limiter finalLimiter;
    PeakEstimator sumPeaks, outputPeaks;
    float dryDelay[2][kDryDelay] = {};
    int32_t dryDelayPos = 0;

    // Measurements, followers and analysis results.
    BiquadMemory inKw[2][2] = {}, outKw[2][2] = {};  // [channel][stage]
    double inLoudShort = 0.0, outLoudMomentary = 0.0, outLoudShort = 0.0;
    double inMeanSq = 0.0, bandEnergy[kNumBands] = {}, outMeanSqL = 0.0, outMeanSqR = 0.0, outCrossMean = 0.0;
    float inPeakMaxHold = 0.0f;
    float inPeakHold[2] = {}, outPeakHold[2] = {}, outReconPeakHold[2] = {};
    float bandGrHold[kNumBands] = {}, finalGrHold = 0.0f;
    uint64_t sampleCount = 0;
    float confidence = 0.0f;
    float bandAutoDb[kNumBands] = {};
    float autoDriveDb = 0.0f;
};

}  // namespace vsbref
