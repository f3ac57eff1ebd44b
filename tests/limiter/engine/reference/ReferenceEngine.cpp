/*
 * Runs a five-band lookahead limiter one sample at a time, with plain loops, to give values that
 * another implementation can be compared with. Each sample is sanitised and measured, split into
 * bands, driven and limited per band, summed, limited again and blended with a delayed dry signal.
 * Two counters run slower work in between: one moves the crossovers and gain targets, the other
 * judges loudness and band balance and sets the automatic drive and band corrections. Those reach
 * the audio through the next control update and the per-sample ramps. prepare must come first, as
 * it sets the rate behind every coefficient.
 */
#include "ReferenceEngine.h"

#include <cmath>

namespace vsbref {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kSqrt2 = 1.4142135623730951;

// The energy share expected of each band, lowest band first. Every row sums to 1, so it compares
// directly with the measured shares in analyse.
constexpr float kStyleBalance[3][kNumBands] = {
    {0.20f, 0.28f, 0.26f, 0.16f, 0.10f},  // Balanced
    {0.34f, 0.25f, 0.19f, 0.13f, 0.09f},  // Trap
    {0.18f, 0.24f, 0.30f, 0.18f, 0.10f},  // Dynamic
};

// Minimum and maximum where a NaN in x loses to the bound.
float atMost(float x, float bound) { return x < bound ? x : bound; }
float atLeast(float x, float bound) { return x > bound ? x : bound; }
double atLeast(double x, double bound) { return x > bound ? x : bound; }
// A NaN comes out as high, because atMost runs first and returns its bound.
float clampTo(float x, float low, float high) { return atLeast(atMost(x, high), low); }

float dbToGain(float db) { return std::pow(10.0f, db * 0.05f); }
// The floor keeps log10 finite: silence reads -200 dB here and in powerToDb.
float linearToDb(float x) { return 20.0f * std::log10(atLeast(x, 1e-10f)); }
float powerToDb(double x) { return static_cast<float>(10.0 * std::log10(atLeast(x, 1e-20))); }
// Takes the reduction as a fraction: 0.5 gives about 6 dB, and the floor caps the result at 60 dB.
float gainReductionDb(float r) { return -linearToDb(atLeast(1.0f - r, 0.001f)); }

// The one-pole steps: per sample x += c·(t − x); in the analysis t − x times
// the rate, added in one fused step.
float step(float x, float target, float c) { return x + c * (target - x); }
double average(double x, double v, double c) { return x + c * (v - x); }
float analysisStep(float x, float target, float rate) { return std::fma(target - x, rate, x); }

}  // namespace

// ---- Preparation ----

float ReferenceEngine::decay(float seconds) const {
    // A time shorter than one sample counts as one sample, so a zero time gives exp(-1) instead of
    // a division by zero.
    return std::exp(-1.0f / atLeast(seconds * sampleRate, 1.0f));
}

float ReferenceEngine::coefficient(float seconds) const { return 1.0f - decay(seconds); }

Crossover ReferenceEngine::designCrossover(float hz) const {
    // The upper bound stays below half the rate, where the tangent in the next step would run to
    // infinity.
    const float f = atLeast(atMost(hz, 0.45f * sampleRate), 10.0f);
    const double k = std::tan(static_cast<double>(f) * kPi / static_cast<double>(sampleRate));
    const double n = 1.0 / (1.0 + kSqrt2 * k + k * k);
    const double a1 = 2.0 * (k * k - 1.0) * n;
    const double a2 = (1.0 - kSqrt2 * k + k * k) * n;
    Crossover x;
    x.lowpass = {k * k * n, 2.0 * k * k * n, k * k * n, a1, a2};
    x.highpass = {n, -2.0 * n, n, a1, a2};
    // The numerator is the denominator mirrored, which gives gain 1 at every frequency. Its phase
    // is that of the doubled lowpass and highpass added together, so it can stand in for a
    // crossover that a band skipped.
    x.allpass = {a2, a1, 1.0, a1, a2};
    return x;
}

void ReferenceEngine::designKWeighting() {
    const double fs = sampleRate;
    {
        constexpr double q = 0.7071752369554196, vh = 1.5848647011308556, vb = 1.2587209302325617;
        // The first stage is a high shelf: gain 1 at DC, rising to vh, about 4 dB, at half the
        // rate. The second is a highpass with both zeros at DC.
        const double k = std::tan(5284.078578647628 / fs);
        const double a0 = k * k + k / q + 1.0;
        kWeighting[0] = {(k * k + vb * k / q + vh) / a0, 2.0 * (k * k - vh) / a0, (k * k - vb * k / q + vh) / a0,
                         2.0 * (k * k - 1.0) / a0, (k * k - k / q + 1.0) / a0};
    }
    {
        constexpr double q = 0.5003270373238773;
        const double k = std::tan(119.8061151453059 / fs);
        const double d = k * k + k / q + 1.0;
        kWeighting[1] = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / d, (k * k - k / q + 1.0) / d};
    }
}

// Phase p reads the signal p quarters of a sample before the point 23 samples back, using a
// windowed sinc.
void ReferenceEngine::designTaps() {
    for (int p = 1; p <= kPhases; ++p) {
        float* phase = taps[p - 1];
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = (k - 23) - p / 4.0;
            const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(kPi * t) / (kPi * t);
            const double w = 0.42 - 0.5 * std::cos(2.0 * kPi * k / 47.0) + 0.08 * std::cos(4.0 * kPi * k / 47.0);
            phase[k] = static_cast<float>(w * sinc);
            sum += phase[k];
        }
        // Dividing by the sum of the rounded taps gives each phase a gain of 1 at DC, so a
        // constant input is not read as a higher peak.
        const float gain = static_cast<float>(sum);
        for (int k = 0; k < kTaps; ++k) phase[k] /= gain;
    }
}

void ReferenceEngine::prepare(float rate) {
    // The rate must be set before anything else here, since every design and coefficient below
    // reads it. A NaN rate becomes 192000.
    sampleRate = atLeast(atMost(rate, 192000.0f), 16000.0f);
    designKWeighting();
    outLoudMomentaryCoef = coefficient(0.4f);
    inLoudShortCoef = outLoudShortCoef = coefficient(3.0f);
    designTaps();
    energyCoef = coefficient(1.4f);
    meterDecay = decay(0.65f);
    smoothCoef = coefficient(0.018f);
    attackCoef = coefficient(0.00045f);
    for (int k = 0; k < kNumCrossovers; ++k) {
        // Crossovers jump straight to their settings here; only updateControls glides them.
        crossoverHz[k] = settings.crossoverHz[k];
        crossover[k] = designCrossover(crossoverHz[k]);
    }
    deriveSettings(settings);
}

void ReferenceEngine::reset() {
    const EngineSettings kept = settings;
    const float rate = sampleRate;
    *this = ReferenceEngine{};
    // The settings and rate outlive the wipe and must be back in place before prepare, which
    // derives everything else from them.
    settings = kept;
    sampleRate = rate;
    prepare(sampleRate);
}

// Derives everything on each call, with no check for an unchanged record. Thresholds and release
// coefficients act from the next sample, while trims wait for the next control update and input
// gain goes through the drive ramp.
void ReferenceEngine::deriveSettings(const EngineSettings& s) {
    settings = s;
    autoTarget = s.autoMaster ? 1.0f : 0.0f;
    finalReleaseCoef = coefficient(s.releaseMs * 0.001f);
    for (int b = 0; b < kNumBands; ++b) {
        bandThresholdLin[b] = dbToGain(s.bandThresholdDb[b]);
        bandReleaseCoef[b] = coefficient(s.bandReleaseMs[b] * 0.001f);
        bandTrimLin[b] = dbToGain(s.bandTrimDb[b]);
    }
    inputGainLin = dbToGain(s.inputGainDb);
    // The final limiter works 0.6 dB under the ceiling: a ceiling of -3 dB gives -3.6 dB, a gain
    // of about 0.661.
    finalThreshold = dbToGain(s.ceilingDb - 0.6f);
}

// ---- One sample ----

Stereo ReferenceEngine::processSample(float inL, float inR) {
    const Stereo x{sanitise(inL), sanitise(inR)};
    measureInput(x);
    followInputPeaks(x);
    if (controlPeriodEnds()) updateControls();
    advanceRamps();
    const Bands bands = splitBands(x);
    // Runs before the band loop, so it sees band energies and gain reductions up to the previous
    // sample.
    if (analysisPeriodEnds()) analyse();
    const Stereo sum = bandLoop(bands);
    return outputStage(sum, x);
}

// A NaN or infinity must not get further, as the recursive filters and averages would carry it
// into all later samples.
float ReferenceEngine::sanitise(float x) { return std::isfinite(x) ? clampTo(x, -32.0f, 32.0f) : 0.0f; }

void ReferenceEngine::measureInput(Stereo x) {
    inLoudShort = average(inLoudShort, kWeightedPower(kWeighting, inKw, x), inLoudShortCoef);
    const double l = x.left, r = x.right;
    inMeanSq = average(inMeanSq, (l * l + r * r) * 0.5, energyCoef);
    inPeakMaxHold = hold(inPeakMaxHold, atLeast(std::fabs(x.left), std::fabs(x.right)), meterDecay);
    ++sampleCount;
}

void ReferenceEngine::followInputPeaks(Stereo x) {
    inPeakHold[0] = hold(inPeakHold[0], std::fabs(x.left), meterDecay);
    inPeakHold[1] = hold(inPeakHold[1], std::fabs(x.right), meterDecay);
}

// Compares the count before the increment, so counting from 0 it returns true on the 64th call.
// analysisPeriodEnds does the same with 1024.
bool ReferenceEngine::controlPeriodEnds() {
    const int32_t n = controlCounter++;
    if (n < 63) return false;
    controlCounter = 0;
    return true;
}

void ReferenceEngine::updateControls() {
    for (int k = 0; k < kNumCrossovers; ++k) {
        const float target = atLeast(atMost(settings.crossoverHz[k], 0.44f * sampleRate), 20.0f);
        // Each update covers 3.5% of the remaining distance: from 100 Hz towards 200 Hz the first
        // step lands on 103.5. Within 0.02 Hz the filters are left alone, which spares the
        // redesign.
        if (std::fabs(target - crossoverHz[k]) > 0.02f) {
            crossoverHz[k] = step(crossoverHz[k], target, 0.035f);
            crossover[k] = designCrossover(crossoverHz[k]);
        }
    }
    // The mix scales decibels, not gain, so half the mix of a 6 dB drive is 3 dB.
    autoDriveLin = dbToGain(autoDriveDb * autoMix);
    for (int b = 0; b < kNumBands; ++b) bandGainTarget[b] = bandTrimLin[b] * dbToGain(autoMix * bandAutoDb[b]);
}

void ReferenceEngine::advanceRamps() {
    autoMix = step(autoMix, autoTarget, smoothCoef);
    driveGain = step(driveGain, inputGainLin * autoDriveLin, smoothCoef);
    bypassMix = step(bypassMix, settings.bypass ? 1.0f : 0.0f, smoothCoef);
    gainMatchMix = step(gainMatchMix, settings.gainMatch ? 1.0f : 0.0f, smoothCoef);
}

Bands ReferenceEngine::splitBands(Stereo x) {
    Bands bands;
    // splitChannel fills the lower bands in place and returns what is left above the last
    // crossover.
    bands.left[kNumBands - 1] = splitChannel(x.left, 0, bands.left);
    bands.right[kNumBands - 1] = splitChannel(x.right, 1, bands.right);
    return bands;
}

// Bands 0 to 3 of one channel into `band`; returns band 4.
float ReferenceEngine::splitChannel(float x, int c, float (&band)[kNumBands]) {
    float v = x;
    for (int k = 0; k < kNumCrossovers; ++k) {
        BiquadMemory* m = split[c][k];
        // Each section runs twice with its own memory, m[0] and m[1] for the lowpass, m[2] and
        // m[3] for the highpass. The value is rounded to float between the passes, while the
        // memories stay in double.
        const float low = biquadToFloat(crossover[k].lowpass, m[1], biquadToFloat(crossover[k].lowpass, m[0], v));
        const float high = biquadToFloat(crossover[k].highpass, m[3], biquadToFloat(crossover[k].highpass, m[2], v));
        band[k] = low;
        // The allpasses of the later crossovers give every band the same phase.
        for (int j = k + 1; j < kNumCrossovers; ++j)
            band[k] = biquadToFloat(crossover[j].allpass, allpass[c][k][j], band[k]);
        v = high;
    }
    return v;
}

bool ReferenceEngine::analysisPeriodEnds() {
    const int32_t n = analysisCounter++;
    if (n <= 1022) return false;
    analysisCounter = 0;
    return true;
}

void ReferenceEngine::analyse() {
    const float lin = powerToDb(inLoudShort) - 0.691f;
    const float crest = atMost(linearToDb(inPeakMaxHold) - powerToDb(inMeanSq), 40.0f);
    const float crestPos = atLeast(crest, 0.0f);
    // Quiet input or a start less than half a second old counts as inactive, and the corrections
    // and drive then fade to zero.
    const bool active = inMeanSq > 1e-7 && lin > -55.0f &&
                        sampleCount > static_cast<uint64_t>(sampleRate * 0.5f);
    // Confidence heads for 0 at a loudness of -55 and for 1 at -37, so -46 gives 0.5. It rises
    // faster than it falls.
    const float u = active ? clampTo((lin + 55.0f) / 18.0f, 0.0f, 1.0f) : 0.0f;
    confidence = analysisStep(confidence, u, u > confidence ? 0.055f : 0.015f);

    // Brings an out-of-range style to the nearest row, since it indexes the balance table.
    const int s = settings.style < 0 ? 0 : settings.style > 2 ? 2 : settings.style;
    double total = 0.0;
    for (int k = 0; k < kNumBands; ++k) total += bandEnergy[k];
    total = atLeast(total, 1e-18);
    float corr[kNumBands];
    float weighted = 0.0f, shareSum = 0.0f;
    for (int k = 0; k < kNumBands; ++k) {
        const double share = bandEnergy[k] / total;
        const float f = static_cast<float>(share);
        const float ratio = atLeast(f, 1e-9f) / kStyleBalance[s][k];
        const float dev = static_cast<float>(10.0 * std::log10(atLeast(static_cast<double>(ratio), 1e-20)));
        const float excess = atLeast(std::fabs(dev) - 3.5f, 0.0f);
        // Deviations within 3.5 dB are ignored and larger ones count only by their excess. A share
        // of 0.80 where 0.20 is expected deviates by 6.02 dB, leaves 2.52 and gives a correction
        // of about -0.81 dB.
        const float x = dev > 0.0f ? excess : dev < 0.0f ? -excess : 0.0f;
        corr[k] = clampTo(x * -0.32f, -2.5f, 1.5f);
        // A band with under 1.2% of the energy is never raised, as that would mostly lift
        // near-silence.
        if (corr[k] > 0.0f && share < static_cast<double>(0.012f)) corr[k] = 0.0f;
        weighted += f * corr[k];
        shareSum += f;
    }
    const float scale = settings.amountPercent * 0.01f * confidence;

    float drive = 0.0f;
    float rate = 0.006f;
    if (active) {
        // Taking off the energy-weighted mean makes the corrections shift the balance between
        // bands more than the overall level.
        const float mean = weighted / atLeast(shareSum, 0.001f);
        for (int k = 0; k < kNumBands; ++k)
            bandAutoDb[k] = analysisStep(bandAutoDb[k], scale * clampTo(corr[k] - mean, -2.5f, 1.5f), 0.035f);
        // The gap between the target and the loudness after input gain: target -10, loudness -20
        // and gain 4 dB ask for 6 dB.
        drive = atMost(settings.targetLu - lin - settings.inputGainDb, 12.0f);
        // A NaN fails every ordinary comparison, so it is tested by name and takes the lower limit
        // too.
        if (drive <= -6.0f || std::isnan(drive)) {
            drive = -6.0f;
        } else if (drive > 0.0f) {
            // Peaky material gets less drive: a crest of 16 dB with the guard at 50% takes off 4 *
            // 0.35 * 0.5 = 0.7 dB.
            drive += atLeast(crestPos - 12.0f, 0.0f) * -0.35f * settings.punchGuardPercent * 0.01f;
            const float finalGrDb = -20.0f * std::log10(atLeast(1.0f - finalGrHold, 0.001f));
            // Half of the final limiter's reduction beyond 2 dB is taken back, so 6 dB costs 2 dB
            // of drive. These cuts stop at 0 and cannot turn a boost into attenuation.
            drive = atLeast(std::fma(atLeast(finalGrDb - 2.0f, 0.0f), -0.5f, drive), 0.0f);
        }
        rate = 0.02f;
    } else {
        for (int k = 0; k < kNumBands; ++k) bandAutoDb[k] = analysisStep(bandAutoDb[k], 0.0f, 0.035f);
    }
    autoDriveDb = analysisStep(autoDriveDb, scale * drive, rate);
}

Stereo ReferenceEngine::bandLoop(const Bands& bands) {
    Stereo sum{0.0f, 0.0f};
    for (int b = 0; b < kNumBands; ++b) {
        // Muted bands run as well, which keeps their filters, limiters and meters current for when
        // the solo ends. band also advances soloMix, so it must come before the sums.
        const Stereo o = band(b, bands.left[b], bands.right[b]);
        sum.left += soloMix[b] * o.left;
        sum.right += soloMix[b] * o.right;
    }
    return sum;
}

// One band: energy, gain ramp, drive, limiter, its follower and solo ramp.
Stereo ReferenceEngine::band(int b, float xL, float xR) {
    const double l = xL, r = xR;
    // Energy is taken before gain and drive, so the analysis does not react to its own
    // corrections.
    bandEnergy[b] = average(bandEnergy[b], (l * l + r * r) * 0.5, energyCoef);
    bandGainSmoothed[b] = step(bandGainSmoothed[b], bandGainTarget[b], smoothCoef);
    const float g = bandGainSmoothed[b] * driveGain;
    const Stereo y{xL * g, xR * g};
    const Stereo o = limit(bandLimiter[b], y, {std::fabs(y.left), std::fabs(y.right)}, bandThresholdLin[b],
                           bandReleaseCoef[b], attackCoef, settings.stereoLinkPercent * 0.01f);
    bandGrHold[b] = hold(bandGrHold[b], bandLimiter[b].gainReduction, meterDecay);
    // Solo 0 means all bands; n selects band n - 1.
    const bool heard = settings.bandSolo == 0 || settings.bandSolo == b + 1;
    soloMix[b] = step(soloMix[b], heard ? 1.0f : 0.0f, smoothCoef);
    return o;
}

Stereo ReferenceEngine::outputStage(Stereo sum, Stereo dry) {
    // With gain match fully on, a drive of 2 gives q = 0.5 and cancels it. A drive below 1 is not
    // made up.
    const float q = 1.0f - gainMatchMix * (1.0f - 1.0f / atLeast(driveGain, 1.0f));
    const Stereo s{sum.left * q, sum.right * q};
    const Stereo t = reconstructedPeaks(sumPeaks, s);
    // A link of 1 gives both channels the same gain, and the detector is the reconstructed peak
    // rather than the sample value.
    const Stereo w = limit(finalLimiter, s, t, finalThreshold, finalReleaseCoef, attackCoef, 1.0f);
    finalGrHold = hold(finalGrHold, finalLimiter.gainReduction, meterDecay);

    // Each slot is read before it is overwritten, so the dry signal returns kDryDelay samples
    // late.
    const Stereo d{dryDelay[0][dryDelayPos], dryDelay[1][dryDelayPos]};
    dryDelay[0][dryDelayPos] = dry.left;
    dryDelay[1][dryDelayPos] = dry.right;
    dryDelayPos = dryDelayPos == kDryDelay - 1 ? 0 : dryDelayPos + 1;

    // Bypass is a crossfade, and the limiters keep running under it. The output meters below
    // follow the blended signal.
    const Stereo out{w.left + bypassMix * (d.left - w.left), w.right + bypassMix * (d.right - w.right)};
    outPeakHold[0] = hold(outPeakHold[0], std::fabs(out.left), meterDecay);
    outPeakHold[1] = hold(outPeakHold[1], std::fabs(out.right), meterDecay);
    const Stereo e = reconstructedPeaks(outputPeaks, out);
    outReconPeakHold[0] = hold(outReconPeakHold[0], e.left, meterDecay);
    outReconPeakHold[1] = hold(outReconPeakHold[1], e.right, meterDecay);
    measureOutput(out);
    return out;
}

void ReferenceEngine::measureOutput(Stereo out) {
    const double l = out.left, r = out.right;
    outMeanSqL = average(outMeanSqL, l * l, energyCoef);
    outMeanSqR = average(outMeanSqR, r * r, energyCoef);
    outCrossMean = average(outCrossMean, l * r, energyCoef);
    const double p = kWeightedPower(kWeighting, outKw, out);
    outLoudMomentary = average(outLoudMomentary, p, outLoudMomentaryCoef);
    outLoudShort = average(outLoudShort, p, outLoudShortCoef);
}

// ---- Shared steps ----

double ReferenceEngine::biquad(const Biquad& f, BiquadMemory& m, double x) {
    const double y = f.b0 * x + m.s1;
    // m.s1 needs the old m.s2, so the order of these two updates matters.
    m.s1 = m.s2 + f.b1 * x - f.a1 * y;
    m.s2 = f.b2 * x - f.a2 * y;
    return y;
}

float ReferenceEngine::biquadToFloat(const Biquad& f, BiquadMemory& m, float x) {
    return static_cast<float>(biquad(f, m, x));
}

// Both stages on each channel, then the channels' powers summed.
double ReferenceEngine::kWeightedPower(const Biquad (&coef)[2], BiquadMemory (&memory)[2][2], Stereo x) const {
    const double l = biquadToFloat(coef[1], memory[0][1], biquadToFloat(coef[0], memory[0][0], x.left));
    const double r = biquadToFloat(coef[1], memory[1][1], biquadToFloat(coef[0], memory[1][0], x.right));
    return l * l + r * r;
}

// Jumps up to a new peak at once and otherwise decays; a NaN in v is dropped.
float ReferenceEngine::hold(float held, float v, float decay) { return atLeast(v, held * decay); }

// Rescans the whole window on every call. Both channels share windowPos, so limit moves it only
// after the second channel is done.
float ReferenceEngine::windowMaximum(Limiter& l, int c, float d) {
    l.window[c][l.windowPos] = d;
    float m = l.window[c][0];
    for (int i = 1; i < kWindow; ++i) m = atLeast(l.window[c][i], m);
    return m;
}

Stereo ReferenceEngine::limit(Limiter& l, Stereo audio, Stereo detector, float threshold, float release,
                              float attack, float link) {
    const float mL = windowMaximum(l, 0, detector.left);
    const float mR = windowMaximum(l, 1, detector.right);
    l.windowPos = l.windowPos == kWindow - 1 ? 0 : l.windowPos + 1;
    const float m = atLeast(mL, mR);
    // With peaks 1.0 and 0.5 and a link of 0.5, the quieter channel is treated as 0.75.
    const float peak[2] = {mL + link * (m - mL), mR + link * (m - mR)};
    for (int c = 0; c < 2; ++c) {
        const float target = atMost(threshold / atLeast(peak[c], 1e-12f), 1.0f);
        // A falling gain uses the attack, a rising one the release.
        l.gain[c] = step(l.gain[c], target, target < l.gain[c] ? attack : release);
    }

    // The detector is already in the window while its audio still waits in the delay, which gives
    // the gain kLookahead samples to come down.
    const float delayed[2] = {l.delay[0][l.delayPos], l.delay[1][l.delayPos]};
    l.delay[0][l.delayPos] = audio.left;
    l.delay[1][l.delayPos] = audio.right;
    l.delayPos = l.delayPos == kLookahead - 1 ? 0 : l.delayPos + 1;

    // The safety clamp: no delayed sample leaves above the threshold. A linked
    // clamp lies between the lower clamp and the channel's own; the bound
    // matters where a near-silent channel's huge clamp cancels to 0 in float.
    float clamp[2];
    for (int c = 0; c < 2; ++c) clamp[c] = threshold / atLeast(std::fabs(delayed[c]), 1e-12f);
    const float lowest = atMost(clamp[0], clamp[1]);
    float applied[2];
    for (int c = 0; c < 2; ++c)
        applied[c] = atMost(l.gain[c], atLeast(clamp[c] + link * (lowest - clamp[c]), lowest));
    // Reports the more reduced channel as a fraction, after the clamp: an applied gain of 0.75
    // gives 0.25.
    l.gainReduction = 1.0f - atMost(applied[0], applied[1]);
    return {delayed[0] * applied[0], delayed[1] * applied[1]};
}

Stereo ReferenceEngine::reconstructedPeaks(PeakEstimator& e, Stereo x) const {
    e.history[0][e.writePos] = x.left;
    e.history[1][e.writePos] = x.right;
    // Starting from the sample itself keeps the result from falling below the plain peak.
    float peak[2] = {std::fabs(x.left), std::fabs(x.right)};
    for (int p = 0; p < kPhases; ++p) {
        for (int c = 0; c < 2; ++c) {
            float y = 0.0f;
            // Tap 0 meets the newest sample; adding kTaps keeps the index from going negative.
            for (int k = 0; k < kTaps; ++k) y += taps[p][k] * e.history[c][(e.writePos - k + kTaps) % kTaps];
            peak[c] = atLeast(std::fabs(y), peak[c]);
        }
    }
    e.writePos = e.writePos == kTaps - 1 ? 0 : e.writePos + 1;
    return {peak[0], peak[1]};
}

// ---- Meters ----

vsb::MeterFrame ReferenceEngine::computeMeters() const {
    vsb::MeterFrame frame;
    float* v = frame.values;
    for (int c = 0; c < 2; ++c) {
        v[0 + c] = linearToDb(inPeakHold[c]);
        v[2 + c] = linearToDb(outPeakHold[c]);
        v[4 + c] = linearToDb(outReconPeakHold[c]);
    }
    for (int b = 0; b < kNumBands; ++b) {
        v[6 + b] = gainReductionDb(bandGrHold[b]);
        v[11 + b] = powerToDb(bandEnergy[b]);
        // Scaled by autoMix, as the gain itself is, so the meter shows the correction in force.
        v[16 + b] = bandAutoDb[b] * autoMix;
    }
    v[21] = gainReductionDb(finalGrHold);
    v[22] = powerToDb(outLoudMomentary) - 0.691f;
    v[23] = powerToDb(outLoudShort) - 0.691f;
    v[24] = autoDriveDb * autoMix;
    v[25] = autoMix * (confidence * 100.0f);
    v[26] = atLeast(atMost(linearToDb(inPeakMaxHold) - powerToDb(inMeanSq), 40.0f), 0.0f);
    // In silence the floor turns 0/0 into a correlation of 0.
    const double correlation = outCrossMean / std::sqrt(atLeast(outMeanSqL * outMeanSqR, 1e-20));
    v[27] = atLeast(atMost(static_cast<float>(correlation), 1.0f), -1.0f);
    return frame;
}

}  // namespace vsbref
