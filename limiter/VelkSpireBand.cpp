/*
 * Connects the five-band limiter engine to the plug-in framework: it registers parameters and
 * programs, turns control values into engine settings, runs the audio and reports meters. For each
 * block, processBlock first lets takeControls refresh the settings if a control changed, then
 * feeds the engine in short runs, and about 30 times a second has it complete its measurements and
 * publishes them. Parameters are addressed by index throughout, so the order of registration has
 * to agree with the constants in param and meter.
 */
#include "VelkSpireBand.h"

#include <algorithm>
#include <string>

namespace vsb {

namespace {

// Indexed by band from low to high; the names of the per-band controls and meters are built from
// it.
constexpr const char* kBandNames[kNumBands] = {"Sub", "Low", "Mid", "Presence", "Air"};
constexpr int32_t kMeterUpdatesPerSecond = 30;
// Frames handed to the engine at once: the size of processBlock's scratch buffers.
constexpr int32_t kFramesPerRun = 256;

// Sets everything except kind, which keeps ParameterInfo's default.
kyx::ParameterInfo floatParameter(const char* id, const char* name, const char* unit, float min,
                                  float max, float defaultValue, int32_t decimals,
                                  bool logarithmic = false) {
    kyx::ParameterInfo info;
    info.id = id;
    info.name = name;
    info.unit = unit;
    info.min = min;
    info.max = max;
    info.defaultValue = defaultValue;
    info.decimals = decimals;
    info.logarithmic = logarithmic;
    return info;
}

// The range of 0 to 1 puts the threshold of isOn in its middle.
kyx::ParameterInfo boolParameter(const char* id, const char* name, bool defaultOn) {
    kyx::ParameterInfo info;
    info.kind = kyx::ParameterKind::Bool;
    info.id = id;
    info.name = name;
    info.min = 0.0f;
    info.max = 1.0f;
    info.defaultValue = defaultOn ? 1.0f : 0.0f;
    return info;
}

// Appends the band as a single digit, so stem "trim" and band 3 give "trim3". This holds for bands
// 0 to 9 only; the next character after '9' is not a digit.
std::string bandId(const char* stem, int band) {
    std::string id = stem;
    id += static_cast<char>('0' + band);
    return id;
}

// The band must lie within kBandNames, as it is not checked. The suffix brings its own leading
// space: band 3 with " Trim" gives "Presence Trim".
std::string bandName(int band, const char* suffix) {
    std::string text = kBandNames[band];
    text.append(suffix);
    return text;
}

// A switch arrives as a float, and 0.5 already counts as on.
bool isOn(float plain) { return plain >= 0.5f; }

}  // namespace

// The counts, latency and identity must be complete when the constructor ends, because
// createEffect copies them into the host's record right afterwards. Parameters are registered
// before the programs, whose values refer to them by index.
VelkSpireBand::VelkSpireBand() {
    name = "VelkSpireBand";
    vendor = "Velk";
    uniqueId = kyx::vst::fourCharCode('V', 'S', 'B', 'D');
    version = 1100;
    isInstrument = false;
    numInputs = 2;
    numOutputs = 2;
    acceptsMidi = false;
    producesMidi = false;
    latency = kLatencySamples;
    tailSize = 0;
    registerParameters();
    registerPrograms();
}

void VelkSpireBand::registerParameters() {
    // The defaults are those of the engine's settings record.
    const EngineSettings d;
    // Controls come first and meters after them: the control cache reads parameters 0 to
    // kNumControls - 1, and publishMeters counts from kFirstMeter. Moving a line shifts the
    // meaning of the indices used by rebuildSettings and the programs.
    addParameter(floatParameter("input", "Input Gain", "dB", -12.0f, 18.0f, d.inputGainDb, 1));
    addParameter(floatParameter("ceiling", "Ceiling", "dB", -6.0f, -0.1f, d.ceilingDb, 1));
    // The closing true asks for a logarithmic mapping, as for the crossovers and band releases;
    // the 0 before it is the number of decimals shown.
    addParameter(floatParameter("release", "Release", "ms", 15.0f, 800.0f, d.releaseMs, 0, true));
    addParameter(boolParameter("auto", "Auto Master", d.autoMaster));
    addParameter(floatParameter("target", "Target", "LU", -20.0f, -8.0f, d.targetLu, 1));
    addParameter(floatParameter("amount", "Amount", "%", 0.0f, 100.0f, d.amountPercent, 0));
    // The plain value of a choice is its position in the list, so 1 is Trap and 2 is Dynamic.
    addParameter(makeChoiceParameter("profile", "Style", {"Balanced", "Trap", "Dynamic"}, d.style));
    addParameter(floatParameter("link", "Stereo Link", "%", 0.0f, 100.0f, d.stereoLinkPercent, 0));
    addParameter(floatParameter("transient", "Punch Guard", "%", 0.0f, 100.0f, d.punchGuardPercent, 0));
    addParameter(boolParameter("bypass", "Bypass", d.bypass));
    addParameter(boolParameter("match", "Gain Match", d.gainMatch));
    // "All" takes position 0, so band b is chosen by b + 1: soloing Mid, band 2, is the value 3.
    addParameter(makeChoiceParameter("solo", "Band Solo",
                                     {"All", "Sub", "Low", "Mid", "Presence", "Air"}, d.bandSolo));
    // The four ranges do not overlap (200 is below 300, 800 below 1200, 3500 below 4500), so the
    // crossovers stay in rising order whatever the user sets.
    addParameter(floatParameter("cross1", "Sub / Low", "Hz", 60.0f, 200.0f, d.crossoverHz[0], 0, true));
    addParameter(floatParameter("cross2", "Low / Mid", "Hz", 300.0f, 800.0f, d.crossoverHz[1], 0, true));
    addParameter(floatParameter("cross3", "Mid / Pres", "Hz", 1200.0f, 3500.0f, d.crossoverHz[2], 0, true));
    addParameter(floatParameter("cross4", "Pres / Air", "Hz", 4500.0f, 10000.0f, d.crossoverHz[3], 0, true));

    // Each kind of band control is registered for all bands before the next kind begins, which
    // lets rebuildSettings reach one as kTrim0 + b, kThresh0 + b or kRel0 + b.
    for (int b = 0; b < kNumBands; ++b)
        addParameter(floatParameter(bandId("trim", b).c_str(), bandName(b, " Trim").c_str(), "dB",
                                    -12.0f, 12.0f, d.bandTrimDb[b], 1));
    for (int b = 0; b < kNumBands; ++b)
        addParameter(floatParameter(bandId("thresh", b).c_str(), bandName(b, " Limit").c_str(),
                                    "dB", -24.0f, 0.0f, d.bandThresholdDb[b], 1));
    for (int b = 0; b < kNumBands; ++b)
        addParameter(floatParameter(bandId("rel", b).c_str(), bandName(b, " Rel").c_str(), "ms",
                                    15.0f, 800.0f, d.bandReleaseMs[b], 0, true));

    // The last argument is the starting value: level meters begin at their floor of -60, gain
    // readings at 0.
    addOutputParameter("inl", "Input L", "dBFS", 1, -60.0f, 6.0f, -60.0f);
    addOutputParameter("inr", "Input R", "dBFS", 1, -60.0f, 6.0f, -60.0f);
    addOutputParameter("outl", "Output L", "dBFS", 1, -60.0f, 0.0f, -60.0f);
    addOutputParameter("outr", "Output R", "dBFS", 1, -60.0f, 0.0f, -60.0f);
    addOutputParameter("tpl", "Recon Peak L", "dB", 1, -60.0f, 3.0f, -60.0f);
    addOutputParameter("tpr", "Recon Peak R", "dB", 1, -60.0f, 3.0f, -60.0f);
    // Band meters are grouped like the band controls, one kind at a time, so that band b sits at
    // kBandGr + b.
    for (int b = 0; b < kNumBands; ++b)
        addOutputParameter(bandId("gr", b), bandName(b, " GR"), "dB", 1, 0.0f, 24.0f, 0.0f);
    for (int b = 0; b < kNumBands; ++b)
        addOutputParameter(bandId("energy", b), bandName(b, " RMS"), "dBFS", 1, -60.0f, 0.0f,
                           -60.0f);
    for (int b = 0; b < kNumBands; ++b)
        addOutputParameter(bandId("fix", b), bandName(b, " Auto"), "dB", 1, -2.5f, 1.5f, 0.0f);
    addOutputParameter("finalgr", "Final GR", "dB", 1, 0.0f, 24.0f, 0.0f);
    addOutputParameter("loud", "K Loudness", "LU", 1, -60.0f, 0.0f, -60.0f);
    addOutputParameter("shortloud", "K Short", "LU", 1, -60.0f, 0.0f, -60.0f);
    addOutputParameter("autodrive", "Auto Drive", "dB", 1, -6.0f, 12.0f, 0.0f);
    addOutputParameter("confidence", "Confidence", "%", 1, 0.0f, 100.0f, 0.0f);
    addOutputParameter("crest", "Input Crest", "dB", 1, 0.0f, 40.0f, 0.0f);
    addOutputParameter("corr", "Correlation", "", 1, -1.0f, 1.0f, 0.0f);
}

void VelkSpireBand::registerPrograms() {
    using kyx::ProgramValue;
    using namespace param;
    // Lists no values of its own, hence the null pointer with a count of 0.
    addProgram("Transparent", nullptr, 0);
    // Program values are in plain units, not normalized: -10 is in LU, 80 in percent, and a
    // profile of 1 selects Trap.
    const ProgramValue trapMaster[] = {{kAuto, 1.0f},      {kProfile, 1.0f},   {kTarget, -10.0f},
                                       {kAmount, 80.0f},   {kTransient, 85.0f}, {kCeiling, -1.2f}};
    addProgram("Trap Master", trapMaster, std::size(trapMaster));
    const ProgramValue streaming[] = {
        {kAuto, 1.0f}, {kTarget, -14.0f}, {kAmount, 70.0f}, {kRelease, 120.0f}};
    addProgram("Streaming Balanced", streaming, std::size(streaming));
    // Profile 2 selects Dynamic, and the punch guard is at the top of its range.
    const ProgramValue punch[] = {{kAuto, 1.0f},
                                  {kProfile, 2.0f},
                                  {kTarget, -14.0f},
                                  {kTransient, 100.0f},
                                  {kRelease, 60.0f}};
    addProgram("Punch Preserve", punch, std::size(punch));
    const ProgramValue dense[] = {
        {kAuto, 1.0f}, {kTarget, -9.0f}, {kAmount, 85.0f}, {kTransient, 35.0f}, {kRelease, 90.0f}};
    addProgram("Dense Master", dense, std::size(dense));
    // Leaves kAuto out, unlike the four programs before it, and lowers both ceiling and input by
    // hand.
    const ProgramValue clean[] = {{kCeiling, -2.0f}, {kInput, -2.0f}, {kRelease, 180.0f}};
    addProgram("Clean Headroom", clean, std::size(clean));
}

// The block size is not needed, because processBlock hands the engine at most kFramesPerRun frames
// at a time.
void VelkSpireBand::setSampleRate(double rate, int32_t) {
    engine.prepare(static_cast<float>(rate));
}

// Restarting the counter puts the next meter update a full period away from the reset.
void VelkSpireBand::reset() {
    engine.reset();
    meterSampleCounter = 0;
}

// Runs at the start of each block. The first call goes through in full, since the cache is still
// unfilled and reports a change.
void VelkSpireBand::takeControls() {
    // The engine keeps its settings (and what it derived from them) across
    // blocks, rate changes and resets: unchanged cells leave nothing to do.
    if (!controlCache.update(*this)) return;
    rebuildSettings(controlCache.plain);
    // Comes after the plain settings are complete, as the engine works out its own values from the
    // whole record.
    engine.deriveSettings(controlSettings);
}

// Copies the cached plain values into controlSettings. The array has exactly kNumControls entries,
// which the parameter type enforces, and its positions are the indices in param.
void VelkSpireBand::rebuildSettings(const float (&plain)[param::kNumControls]) {
    using namespace param;
    EngineSettings& s = controlSettings;
    s.inputGainDb = plain[kInput];
    s.ceilingDb = plain[kCeiling];
    s.releaseMs = plain[kRelease];
    s.targetLu = plain[kTarget];
    s.amountPercent = plain[kAmount];
    s.stereoLinkPercent = plain[kLink];
    s.punchGuardPercent = plain[kTransient];
    s.autoMaster = isOn(plain[kAuto]);
    s.bypass = isOn(plain[kBypass]);
    s.gainMatch = isOn(plain[kMatch]);
    // The position in a choice list comes as a float. Rounding makes 1.9999 select 2, where a bare
    // cast would cut it to 1; bandSolo below is treated the same way.
    s.style = static_cast<int32_t>(kyx::roundHalfAway(plain[kProfile]));
    for (int k = 0; k < kNumCrossovers; ++k) s.crossoverHz[k] = plain[kCross1 + k];
    for (int b = 0; b < kNumBands; ++b) {
        s.bandTrimDb[b] = plain[kTrim0 + b];
        s.bandThresholdDb[b] = plain[kThresh0 + b];
        s.bandReleaseMs[b] = plain[kRel0 + b];
    }
    s.bandSolo = static_cast<int32_t>(kyx::roundHalfAway(plain[kSolo]));
}

void VelkSpireBand::processBlock(kyx::AudioBlock& block) {
    takeControls();

    float* const* in = block.inputs;
    float* const* out = block.outputs;
    const float* inL = nullptr;
    const float* inR = nullptr;
    if (in != nullptr && block.numInputs >= 1) {
        inL = in[0];
        // A missing second input falls back to the first, which may itself be null.
        inR = block.numInputs >= 2 && in[1] != nullptr ? in[1] : in[0];
    }
    // A missing left channel reads as silence; with one input it feeds both sides.
    const bool rightFollowsLeft = in == nullptr || block.numInputs < 2 || in[1] == nullptr;
    // Either output may be absent, and is then null and replaced by scratch below.
    float* outL = out != nullptr && block.numOutputs >= 1 ? out[0] : nullptr;
    float* outR = out != nullptr && block.numOutputs >= 2 ? out[1] : nullptr;

    // The engine reads the host's buffers in place (it takes in a whole run
    // before it writes any of it, so in-place buffers are fine); only a
    // missing input reads from silence, and a missing or doubled output is
    // written to scratch (with one buffer for both outputs the right wins).
    float silence[kFramesPerRun];
    float scratchL[kFramesPerRun];
    float scratchR[kFramesPerRun];
    // Filled only when it will be read, and only as far as the longest run of this block reaches.
    if (inL == nullptr) std::fill(silence, silence + std::min(block.numFrames, kFramesPerRun), 0.0f);
    // False when both outputs share one buffer: the left result then goes to scratch, so that it
    // does not mix with the right one.
    const bool ownLeft = outL != nullptr && outL != outR;
    for (int32_t done = 0; done < block.numFrames;) {
        // A block of 600 frames is run as 256, 256 and 88. An empty block skips the loop.
        const int32_t n = std::min(block.numFrames - done, kFramesPerRun);
        // Silence is not advanced by done, as the buffer is one run long and is read from its
        // start each time.
        const float* left = inL != nullptr ? inL + done : silence;
        // The offset is added to inR only when a real second input exists, so it is not null here.
        const float* right = rightFollowsLeft ? left : inR + done;
        float* resultL = ownLeft ? outL + done : scratchL;
        float* resultR = outR != nullptr ? outR + done : scratchR;
        // The meters below are the only reader of the measurements.
        engine.processBlockDeferringMeasurements(left, right, resultL, resultR, n);
        done += n;
    }

    meterSampleCounter += block.numFrames;
    float period = engine.sampleRate / static_cast<float>(kMeterUpdatesPerSecond);
    // At 44100 Hz the period is 1470 frames. The lower limit of 1 keeps the remainder below from
    // dividing by zero when the rate is still 0.
    const int32_t meterPeriod = period >= 1.0f ? static_cast<int32_t>(period) : 1;
    if (meterSampleCounter < meterPeriod) return;
    // Keeps the surplus so that updates hold their average rate: blocks of 512 reach 1536 on the
    // third, publish and carry 66 over. A block longer than several periods still publishes once.
    meterSampleCounter %= meterPeriod;
    // The measurements were put off during the runs above and must be completed before
    // computeMeters reads them.
    engine.catchUpMeasurements();
    publishMeters(engine.computeMeters());
}

// Stores each meter in the output parameter at kFirstMeter plus its meter index. The order of
// publication decides only when a value is stored, not where.
void VelkSpireBand::publishMeters(const MeterFrame& meters) {
    // Left-channel peaks, then right, then per band, then the rest.
    using namespace meter;
    // Needs one entry for each meter value. If kNumMeterValues grew without a new entry here, the
    // open places would read as 0 and store meter 0 again, and the new meter would stay still.
    static constexpr int32_t kPublicationOrder[kNumMeterValues] = {
        kInPeak,         kOutPeak,        kReconPeak,      kInPeak + 1,     kOutPeak + 1,    kReconPeak + 1,
        kBandGr,         kBandEnergy,     kBandAuto,       kBandGr + 1,     kBandEnergy + 1, kBandAuto + 1,
        kBandGr + 2,     kBandEnergy + 2, kBandAuto + 2,   kBandGr + 3,     kBandEnergy + 3, kBandAuto + 3,
        kBandGr + 4,     kBandEnergy + 4, kBandAuto + 4,   kFinalGr,        kLoudness,       kShortLoudness,
        kAutoDrive,      kConfidence,     kCrest,          kCorrelation};
    // The count read once: each store might move it, as far as the compiler knows.
    const int32_t registered = numParameters();
    for (const int32_t k : kPublicationOrder) {
        const int32_t index = param::kFirstMeter + k;
        // Skips a meter that has no registered parameter, so a mismatch between the two lists
        // cannot store beyond the end.
        if (index < registered) storeOutputPlain(index, meters.values[k]);
    }
}

}  // namespace vsb
