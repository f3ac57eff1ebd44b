#include "LimiterEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>

#include "EngineMath.h"
#include "KWeighting.h"

namespace vsb {

static_assert(kKWeightingStages == kKWeightingStageCount);

namespace {

constexpr float kMinSampleRate = 16000.0f;
constexpr float kMaxSampleRate = 192000.0f;

// Time constants, seconds.
constexpr float kMomentaryLoudnessTime = 0.4f;
constexpr float kShortLoudnessTime = 3.0f;
constexpr float kEnergyTime = 1.4f;
constexpr float kMeterDecayTime = 0.65f;
constexpr float kRampTime = 0.018f;
constexpr float kAttackTime = 0.00045f;

constexpr float kMsToSeconds = 0.001f;
// The final limiter sits this far under the ceiling, leaving room for the
// reconstructed peaks that its smoothed gain cannot catch exactly.
constexpr float kCeilingMarginDb = 0.6f;

}  // namespace

void LimiterEngine::prepare(float rate) {
    // Pending measurements belong to the old rate's coefficients.
    catchUpMeasurements();
    // fmin/fmax let the number win over a NaN rate.
    const float fs = std::fmax(std::fmin(rate, kMaxSampleRate), kMinSampleRate);
    sampleRate = fs;

    designKWeighting(static_cast<double>(fs), inKwCoef);
    designKWeighting(static_cast<double>(fs), outKwCoef);
    for (int j = 0; j < kKWeightingStages; ++j) kwLaneCoef[j] = stereoPairLanes(inKwCoef[j], outKwCoef[j]);
    outLoudMomentaryCoef = math::onePoleCoefficient(kMomentaryLoudnessTime * fs);
    inLoudShortCoef = math::onePoleCoefficient(kShortLoudnessTime * fs);
    outLoudShortCoef = inLoudShortCoef;

    sumPeakEstimator.designTaps();
    outputPeakEstimator.designTaps();

    energyCoef = math::onePoleCoefficient(kEnergyTime * fs);
    meterDecay = math::decayFactor(kMeterDecayTime * fs);
    smoothCoef = math::onePoleCoefficient(kRampTime * fs);
    attackCoef = math::onePoleCoefficient(kAttackTime * fs);

    for (int k = 0; k < kNumCrossovers; ++k) {
        crossoverSmoothedHz[k] = settings.crossoverHz[k];
        crossoverCoef[k] = designCrossover(crossoverSmoothedHz[k], fs);
    }
    laneCrossovers();

    deriveAll();
}

void LimiterEngine::reset() {
    // Back to the initial state of a new engine, keeping the rate and the
    // settings. The engine is rebuilt in place: it is far too large for a
    // temporary on the audio thread, and its member initialisers stay the one
    // statement of the initial state.
    static_assert(std::is_trivially_destructible_v<LimiterEngine>);
    const float rate = sampleRate;
    const EngineSettings kept = settings;
    std::construct_at(this);
    sampleRate = rate;
    settings = kept;
    prepare(sampleRate);
}

void LimiterEngine::deriveSettings(const EngineSettings& s) {
    settings = s;
    // Hosts change settings rarely: most blocks would recompute the same values.
    if (derivedRate == sampleRate && sameBits(settings, derivedFrom)) return;
    deriveAll();
}

void LimiterEngine::deriveAll() {
    derivedFrom = settings;
    derivedRate = sampleRate;
    crossoversSettled = false;
    const float fs = sampleRate;

    autoTarget = settings.autoMaster ? 1.0f : 0.0f;
    finalReleaseCoef = math::onePoleCoefficient(settings.releaseMs * kMsToSeconds * fs);
    for (int k = 0; k < kNumBands; ++k) {
        bandThresholdLin[k] = math::dbToGain(settings.bandThresholdDb[k]);
        bandReleaseCoef[k] = math::onePoleCoefficient(settings.bandReleaseMs[k] * kMsToSeconds * fs);
        bandTrimLin[k] = math::dbToGain(settings.bandTrimDb[k]);
    }
    inputGainLin = math::dbToGain(settings.inputGainDb);
    finalThreshold = math::dbToGain(settings.ceilingDb - kCeilingMarginDb);
}

StereoSample LimiterEngine::processSample(float inL, float inR) {
    StereoSample out;
    processBlock(&inL, &inR, &out.left, &out.right, 1);
    return out;
}

void LimiterEngine::processBlock(const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    processBlockDeferringMeasurements(inL, inR, outL, outR, n);
    catchUpMeasurements();
}

void LimiterEngine::processBlockDeferringMeasurements(const float* inL, const float* inR, float* outL, float* outR,
                                                      int32_t n) {
    // Most host blocks are a single run: it goes straight through.
    if (n > 0 && n == runLength(n)) {
        processRun(inL, inR, outL, outR, n);
        return;
    }
    int32_t done = 0;
    while (done < n) {
        const int32_t length = runLength(n - done);
        processRun(inL + done, inR + done, outL + done, outR + done, length);
        done += length;
    }
}

int32_t LimiterEngine::runLength(int32_t remaining) const {
    // Samples up to and including the next analysis.
    const int32_t toAnalysis =
        analysisCounter > kAnalysisPeriod - 2 ? 1 : kAnalysisPeriod - analysisCounter;
    return std::min({remaining, kRunSamples, toAnalysis});
}

// One run: the analysis can fall only on its last sample, so every stage can
// run over the whole run before the next one. A control update may fall
// anywhere in the run (at most once: a run is no longer than the control
// period); only the ramps and the band split read what it changes, so the
// ramps run up to it and on from it, and so does the split while a
// crossover glides. Host blocks that do not line up with the control period
// cost no extra runs.
void LimiterEngine::processRun(const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
    // The whole input is read first: the outputs may be the input arrays.
    StereoRun dry;
    conditionInputRun(inL, inR, n, dry);

    // The sample of the run on which the control update falls (n or more: none).
    const int32_t control = controlCounter >= kControlPeriod - 1 ? 0 : kControlPeriod - 1 - controlCounter;
    const bool analysisLast = analysisCounter + (n - 1) > kAnalysisPeriod - 2;
    // On the same sample the control update comes before the analysis, which
    // changes only what later control updates read.
    if (control == 0) updateControls();
    controlCounter = control < n ? n - 1 - control : controlCounter + n;
    analysisCounter = analysisLast ? 0 : analysisCounter + n;

    RunRamps ramps;
    StereoRun bands[kNumBands];
    advanceMixRamps(0, n, ramps);
    const auto rampsRun = [&](int32_t from, int32_t to) {
        if (from >= to) return;
        advanceControlRamps(from, to, ramps);
        advanceBandGainRamps(from, to, ramps.bandGain);
    };
    const int32_t split = std::min(control, n);
    // A control update changes the crossovers only while they glide: else the
    // band split takes the whole run at once (a stretch costs the latency of
    // all its sections, however short).
    if (split > 0 && split < n && !crossoversSettled) crossoversSettled = !crossoversGlide();
    const int32_t bandSplit = split > 0 && split < n && !crossoversSettled ? split : 0;
    rampsRun(0, split);
    if (bandSplit > 0) splitBandsRun(dry, 0, bandSplit, bands);
    if (split > 0 && split < n) updateControls();
    rampsRun(split, n);
    splitBandsRun(dry, bandSplit, n, bands);

    // The analysis reads the band energies and the output measurements up
    // to the sample before its own, and the input measurements up to its own:
    // the measurements of the run stop before its sample, and the rest of
    // them follow the analysis.
    const int32_t measured = analysisLast ? n - 1 : n;
    StereoRun sum;
    processBands(bands, ramps, n, measured, sum);
    StereoRun recon;
    float finalGainReductions[kRunSamples];
    processOutput(sum, dry, ramps, n, outL, outR, recon, finalGainReductions);
    deferRunMeasurements(dry, outL, outR, recon, finalGainReductions, measured);
    if (!analysisLast) return;

    catchUpMeasurements();
    const int32_t last = n - 1;
    measureInputSample(dry.left[last], dry.right[last]);
    analyse();
    for (int32_t b = 0; b < kNumBands; ++b) measureBand(b, bands[b].left[last], bands[b].right[last]);
    measureOutputSample(outL[last], outR[last], recon.left[last], recon.right[last], finalGainReductions[last]);
}

}  // namespace vsb
