// The signal-processing object of VelkSpireBand: plain data in fixed-size
// arrays (no heap, no pointers) with the operations that run the audio path.
#pragma once

#include <array>
#include <cstdint>

#include "Biquad.h"
#include "BiquadLanes.h"
#include "Crossover.h"
#include "DbToGainMemo.h"
#include "Decibels.h"
#include "EngineSettings.h"
#include "LookaheadLimiter.h"
#include "MeterFrame.h"
#include "PendingMeasurements.h"
#include "ReconPeakEstimator.h"

namespace vsb {

// The band limiters and the final limiter in series each delay the audio by
// their lookahead: the engine's latency, which the dry path matches.
constexpr int32_t kLatencySamples = 2 * kLookaheadSamples;
constexpr int32_t kDryDelaySamples = kLatencySamples;
constexpr int32_t kCrossoverSections = 4;  // first LP, second LP, first HP, second HP
constexpr int32_t kKWeightingStages = 2;
constexpr int32_t kControlPeriod = 64;
constexpr int32_t kAnalysisPeriod = 1024;
static_assert(kPendingMeasurementSamples >= kRunSamples, "a batch takes at least one run");

// Compensation allpasses per channel: 3 for band 0, 2 for band 1, 1 for band 2.
constexpr int32_t kAllpassSections = 6;

// Coefficient sets of the band split's four-lane sections: per crossover its
// lowpass and highpass, then three of allpasses side by side.
constexpr int32_t kSplitLaneSets = kNumCrossovers + 3;

// The input sample as the engine takes it in: 0 for a value that is not
// finite, else clamped to ±32 (beyond that it is surely not audio, and the
// clamp keeps every filter finite).
float sanitiseInput(float x);

// Per-sample values of one run that the later stages of the run read.
struct RunRamps {
    float bandGain[kNumBands][kRunSamples];  // bandGainSmoothed after each sample
    float driveGain[kRunSamples];
    float bypassMix[kRunSamples];
    float gainMatchMix[kRunSamples];
};

struct LimiterEngine {
    float sampleRate = 48000.0f;
    EngineSettings settings;
    BiquadState crossoverState[2][kNumCrossovers][kCrossoverSections] = {};
    BiquadState allpassState[2][kAllpassSections] = {};
    CrossoverStage crossoverCoef[kNumCrossovers] = {};
    // crossoverCoef laid out for the band split's lanes (laneCrossovers).
    BiquadLaneCoefficients splitLaneCoef[kSplitLaneSets];
    std::array<float, kNumCrossovers> crossoverSmoothedHz = std::to_array(EngineSettings{}.crossoverHz);
    // The crossovers have reached their settings: until the settings or the
    // rate change, control updates leave them where they are.
    bool crossoversSettled = false;
    LookaheadLimiter bandLimiter[kNumBands];
    LookaheadLimiter finalLimiter;
    ReconPeakEstimator sumPeakEstimator;
    ReconPeakEstimator outputPeakEstimator;
    BiquadCoefficients inKwCoef[kKWeightingStages] = {};
    BiquadState inKwState[2][kKWeightingStages] = {};
    double inLoudShort = 0.0;
    double inLoudShortCoef = 0.0;
    BiquadCoefficients outKwCoef[kKWeightingStages] = {};
    BiquadState outKwState[2][kKWeightingStages] = {};
    // Per stage, the input's and the output's coefficients side by side for
    // the lanes of the run measurements.
    BiquadLaneCoefficients kwLaneCoef[kKWeightingStages];
    double outLoudMomentary = 0.0;
    double outLoudShort = 0.0;
    double outLoudMomentaryCoef = 0.0;
    double outLoudShortCoef = 0.0;
    float dryDelayL[kDryDelaySamples] = {};
    float dryDelayR[kDryDelaySamples] = {};
    float bandAutoDb[kNumBands] = {};
    float bandGainSmoothed[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float autoDriveDb = 0.0f;
    float autoMix = 0.0f;
    float driveGain = 1.0f;
    float finalThreshold = 0.83176374f;
    float bypassMix = 0.0f;
    float gainMatchMix = 0.0f;
    float soloMix[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float inPeakHold[2] = {};
    float outPeakHold[2] = {};
    float outReconPeakHold[2] = {};
    float bandGrHold[kNumBands] = {};
    float finalGrHold = 0.0f;
    float inPeakMaxHold = 0.0f;
    float confidence = 0.0f;
    double bandEnergy[kNumBands] = {};
    double outMeanSqL = 0.0;
    double outMeanSqR = 0.0;
    double outCrossMean = 0.0;
    double inMeanSq = 0.0;
    float bandThresholdLin[kNumBands] = {};
    float bandReleaseCoef[kNumBands] = {};
    float bandTrimLin[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float autoTarget = 0.0f;
    float attackCoef = 0.0f;
    float energyCoef = 0.0f;
    float meterDecay = 0.0f;
    float smoothCoef = 0.0f;
    float finalReleaseCoef = 0.0f;
    float inputGainLin = 1.0f;
    float autoDriveLin = 1.0f;
    float bandGainTarget[kNumBands] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // The control update's conversions of the auto drive and band gains.
    DbToGainMemo autoDriveGain;
    DbToGainMemo bandAutoGain[kNumBands];
    // The run measurements not yet taken in (deferRunMeasurements).
    PendingMeasurements pendingMeasurements;
    int32_t dryDelayPos = 0;
    int32_t analysisCounter = 0;
    int32_t controlCounter = 0;
    uint64_t sampleCount = 0;
    // What the derived members were last computed from; a rate of 0 (never a
    // prepared rate) means not yet.
    EngineSettings derivedFrom;
    float derivedRate = 0.0f;

    // ---- Preparation (LimiterEngine.cpp) ----
    void prepare(float rate);
    void reset();
    void deriveSettings(const EngineSettings& s);
    // The derivation itself, whether or not its inputs changed.
    void deriveAll();

    // One stereo sample through the whole path.
    StereoSample processSample(float inL, float inR);

    // n stereo samples through the whole path, with the results and the state
    // of n calls of processSample. Outputs may be the input arrays, but not
    // one array for both.
    void processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n);
    // The same, but the measurements of its last runs may still be pending
    // afterwards: a caller that reads them (computeMeters, the measurement
    // members) calls catchUpMeasurements first. The outputs are the same.
    void processBlockDeferringMeasurements(const float* inL, const float* inR, float* outL, float* outR,
                                           int32_t n);

    // ---- Runs (LimiterEngine.cpp) ----
    int32_t runLength(int32_t remaining) const;
    void processRun(const float* inL, const float* inR, float* outL, float* outR, int32_t n);

    // ---- Input stage (InputStage.cpp), controls and ramps (Controls.cpp), band split (BandSplit.cpp) ----
    // The n samples of a run sanitised into `dry`; their measurements follow
    // with the run's output measurements (deferRunMeasurements).
    void conditionInputRun(const float* inL, const float* inR, int32_t n, StereoRun& dry);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void conditionInputRunNeon(const float* inL, const float* inR, int32_t n, StereoRun& dry);
#endif
    void updateControls();
    // Whether the next control update moves a crossover (and redesigns it).
    bool crossoversGlide() const;
    // Where the next control update takes crossoverSmoothedHz[k].
    float glidedCrossoverHz(int32_t k) const;
    // splitLaneCoef from crossoverCoef, after every design.
    void laneCrossovers();
    // Samples [from, to) of a run, each step's ramps stored for the run's
    // stages: the ramps that a control update moves or reads (auto mix,
    // drive), and the mix ramps (bypass, gain match), which nothing in a run
    // but their own steps moves: a run takes them whole at once.
    void advanceControlRamps(int32_t from, int32_t to, RunRamps& ramps);
    void advanceMixRamps(int32_t from, int32_t to, RunRamps& ramps);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void advanceControlRampsNeon(int32_t from, int32_t to, RunRamps& ramps);
    void advanceMixRampsNeon(int32_t from, int32_t to, RunRamps& ramps);
#endif
    // Samples [from, to) of a run.
    void splitBandsRun(const StereoRun& input, int32_t from, int32_t to, StereoRun (&bands)[kNumBands]);

    // ---- Measurements and analysis (Analysis.cpp) ----
    void measureInput(float left, float right);
    // measureInput and the input meter holds for one sample.
    void measureInputSample(float left, float right);
    void measureBand(int32_t band, float left, float right);
    void measureOutput(float left, float right);
    // measureOutput and the output meter holds for one sample.
    void measureOutputSample(float left, float right, float reconLeft, float reconRight, float finalGainReduction);
    void analyse();

    // The output measurements and meter holds over a run (the output, its
    // reconstructed peaks and the final limiter's gain reductions) and the
    // input measurements of its dry samples beside them, kept pending until
    // catchUpMeasurements takes them in with the runs before and after.
    void deferRunMeasurements(const StereoRun& dry, const float* outL, const float* outR, const StereoRun& recon,
                              const float* finalGainReductions, int32_t n);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void deferRunMeasurementsNeon(const StereoRun& dry, const float* outL, const float* outR, const StereoRun& recon,
                                  const float* finalGainReductions, int32_t n);
#endif
    // Takes in the pending run measurements, in order.
    void catchUpMeasurements();
#if defined(__arm__)
    // The same with NEON's 32 double registers and float lanes.
    void catchUpMeasurementsNeon();
#endif

    // ---- Band dynamics and output stage (BandDynamics.cpp, OutputStage.cpp) ----
    // The band loop over a run: the band sum per sample. The band energies
    // take in the first `averaged` samples; the caller measures the rest.
    void processBands(const StereoRun (&bands)[kNumBands], const RunRamps& ramps, int32_t n, int32_t averaged,
                      StereoRun& sum);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void processBandsNeon(const StereoRun (&bands)[kNumBands], const RunRamps& ramps, int32_t n, int32_t averaged,
                          StereoRun& sum);
#endif
    // The band gain ramps (bandGainSmoothed) over samples [from, to) of a run.
    void advanceBandGainRamps(int32_t from, int32_t to, float (&ramp)[kNumBands][kRunSamples]);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void advanceBandGainRampsNeon(int32_t from, int32_t to, float (&ramp)[kNumBands][kRunSamples]);
#endif
    // The output of a run, with its reconstructed peaks and the final
    // limiter's gain reductions for the measurements. outL and outR are distinct.
    void processOutput(const StereoRun& sum, const StereoRun& dry, const RunRamps& ramps, int32_t n,
                       float* outL, float* outR, StereoRun& recon, float* finalGainReductions);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    void processOutputNeon(const StereoRun& sum, const StereoRun& dry, const RunRamps& ramps, int32_t n,
                           float* outL, float* outR, StereoRun& recon, float* finalGainReductions);
#endif

    // ---- Meters (Meters.cpp) ----
    MeterFrame computeMeters() const;
    // Input crest factor in dB, at most 40 (the analysis and the crest meter).
    float inputCrestDb() const;
};


}  // namespace vsb
