// The shipping engine against the per-sample reference model, bit for bit:
// every output sample and, after every block, every meter value, over a table
// of situations that reach each stage, ramp and period of the signal path.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LimiterEngine.h"
#include "FloatingPointMode.h"
#include "limiter/engine/reference/ReferenceEngine.h"
#include "support/SeededNoise.h"

namespace {

using vsb::EngineSettings;
using vsbref::ReferenceEngine;

// Each kind starts from the same music, and makeSignal then silences or replaces samples in it.
enum class Signal { Music, Silence, Gaps, LeftOnly, RightOnly, NonFinite };

// How the engine is driven: its block operation, one sample at a time, or
// the plug-in's way (measurements taken in only before the meters are read).
enum class Driver { Block, Sample, Deferred };

// Something the host does between two blocks.
struct Event {
    // Edit changes the current settings, Prepare only the rate, and Reset keeps the settings but
    // clears the engines. Program replaces the settings as a whole.
    enum Kind { Edit, Prepare, Reset, Program };
    int at;  // applies before the first block that starts at or after this frame
    Kind kind;
    void (*edit)(EngineSettings&) = nullptr;  // Edit
    float rate = 0.0f;                        // Prepare
    int program = 0;                          // Program: its settings, then a reset
};

// One row of the test table, filled by position, so a new field belongs at the end with a default.
// The name also becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
struct Situation {
    const char* name;
    float rate;
    std::vector<int> blocks;  // block sizes, in turn
    int frames;
    Signal signal;
    Driver driver = Driver::Block;
    // Must be sorted by frame: run stops at the first event that is not yet due, so an earlier one
    // placed behind it would be applied late.
    std::vector<Event> events = {};
    void (*start)(EngineSettings&) = nullptr;  // the settings before the first block
    bool prepared = true;                        // false: the engines as constructed
};

// The changes are plain function pointers, so the lambdas passed here cannot capture anything.
Event edit(int at, void (*change)(EngineSettings&)) { return {at, Event::Edit, change}; }
Event prepare(int at, float rate) { return {at, Event::Prepare, nullptr, rate}; }
Event reset(int at) { return {at, Event::Reset}; }
Event program(int at, int number) { return {at, Event::Program, nullptr, 0.0f, number}; }

// The control values that the factory programs change; the rest are defaults.
EngineSettings programSettings(int number) {
    struct Values {
        float input, ceiling, release;
        bool autoMaster;
        float target, amount;
        int32_t style;
        float punchGuard;
    };
    // The row index is the program number and is not checked, so callers must stay within 0 to 5.
    static constexpr Values kPrograms[] = {
        {0.0f, -1.0f, 100.0f, false, -12.0f, 70.0f, 0, 70.0f}, {0.0f, -1.2f, 100.0f, true, -10.0f, 80.0f, 1, 85.0f},
        {0.0f, -1.0f, 120.0f, true, -14.0f, 70.0f, 0, 70.0f},  {0.0f, -1.0f, 60.0f, true, -14.0f, 70.0f, 2, 100.0f},
        {0.0f, -1.0f, 90.0f, true, -9.0f, 85.0f, 0, 35.0f},    {-2.0f, -2.0f, 180.0f, false, -12.0f, 70.0f, 0, 70.0f},
    };
    const Values& v = kPrograms[number];
    // Starting from defaults means that a program also drops whatever earlier edits did to fields
    // that are not in the table, such as the crossovers.
    EngineSettings s;
    s.inputGainDb = v.input;
    s.ceilingDb = v.ceiling;
    s.releaseMs = v.release;
    s.autoMaster = v.autoMaster;
    s.targetLu = v.target;
    s.amountPercent = v.amount;
    s.style = v.style;
    s.punchGuardPercent = v.punchGuard;
    return s;
}

// Programme-like stereo input: tones and noise under an envelope, with
// bursts far above every threshold so that all limiters act and recover.
void music(int frames, float rate, std::vector<float>& left, std::vector<float>& right) {
    constexpr double kTwoPi = 6.283185307179586;
    // The fixed seed gives the same signal in each run, so a reported frame number can be
    // reproduced.
    vsbtest::SeededNoise noise(2024);
    left.resize(static_cast<size_t>(frames));
    right.resize(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / static_cast<double>(rate);
        const float envelope = static_cast<float>(0.35 + 0.3 * std::sin(kTwoPi * 0.7 * t));
        // Frames 3000 to 4499 of each 7500 are a burst, with noise of 1.6 instead of 0.25. The
        // 6000 frames between bursts give the limiters time to release.
        const bool burst = (i / 1500) % 5 == 2;
        const float n = noise.next(burst ? 1.6f : 0.25f);
        const float low = static_cast<float>(0.6 * std::sin(kTwoPi * 55.0 * t));
        const float high = static_cast<float>(0.2 * std::sin(kTwoPi * 7300.0 * t));
        left[static_cast<size_t>(i)] = envelope * (low + high) + n;
        // The high tone has the opposite sign to the left channel, the noise is only partly shared
        // and a little is added for this side alone. The channels are thus neither equal nor
        // independent, which gives stereo linking and the correlation meter something to work on.
        right[static_cast<size_t>(i)] = envelope * (0.8f * low - high) + 0.6f * n + noise.next(0.1f);
    }
}

void makeSignal(Signal signal, int frames, float rate, std::vector<float>& left, std::vector<float>& right) {
    music(frames, rate, left, right);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < left.size(); ++i) {
        switch (signal) {
            case Signal::Music: break;
            case Signal::Silence: left[i] = right[i] = 0.0f; break;
            case Signal::Gaps:
                // Music and silence alternate every 4000 frames, a quarter of a second at 16 kHz.
                if ((i / 4000) % 2 == 1) left[i] = right[i] = 0.0f;
                break;
            case Signal::LeftOnly: right[i] = 0.0f; break;
            case Signal::RightOnly: left[i] = 0.0f; break;
            case Signal::NonFinite:
                // The periods are different primes, so the bad samples drift against each other
                // and against the block borders. Where two rules hit the same frame and channel,
                // the later line wins.
                if (i % 97 == 5) left[i] = inf;
                if (i % 131 == 7) right[i] = nan;
                if (i % 211 == 11) left[i] = right[i] = -inf;
                if (i % 173 == 3) left[i] = 40.0f;
                if (i % 89 == 1) right[i] = -1e30f;
                if (i % 61 == 2) left[i] = 1e-40f;  // subnormal
                break;
        }
    }
}

// A plain == would accept +0 for -0 and would reject a NaN that both sides produce alike.
// Comparing the bits settles both cases.
bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Drives the engine and the reference model through one situation in lockstep. Both get the same
// settings, events and input at the same frames, so the first difference in output or meters
// points to the engine's own handling. An object serves for one run, because the engines and
// settings keep their state.
class Comparison {
public:
    explicit Comparison(const Situation& s) : situation(s) {
        if (s.start != nullptr) s.start(settings);
        // The rate is set before the settings are derived. An unprepared situation skips both
        // calls, so its engines run exactly as constructed and a start function would not reach
        // them.
        if (s.prepared) {
            engine->prepare(s.rate);
            reference->prepare(s.rate);
            engine->deriveSettings(settings);
            reference->deriveSettings(settings);
        }
    }

    void run() {
        // In the floating-point mode the audio bridge runs the engine in:
        // NEON lanes flush subnormals whatever the mode says.
        const kyx::ScopedFlushToZero flush;
        const int frames = situation.frames;
        std::vector<float> inL, inR;
        // The signal is generated once at the starting rate. A later Prepare event changes the
        // rate of the engines but not the samples.
        makeSignal(situation.signal, frames, situation.rate, inL, inR);
        std::vector<float> outL(inL.size()), outR(inR.size());
        size_t nextEvent = 0;
        // The round counts blocks and picks their sizes in turn, while the frame counts samples.
        // The last block is cut to what is left.
        for (int frame = 0, round = 0; frame < frames; ++round) {
            // Events fall between blocks only. With blocks of 64, 37 and 200, an edit at frame
            // 2000 waits for the block that starts at 2107, since the one before it starts at
            // 1907. The reference has consumed the same number of frames by then, so both see the
            // change at the same sample.
            for (; nextEvent < situation.events.size() && situation.events[nextEvent].at <= frame; ++nextEvent)
                apply(situation.events[nextEvent]);
            const int n = std::min(situation.blocks[static_cast<size_t>(round) % situation.blocks.size()],
                                   frames - frame);
            process(inL.data() + frame, inR.data() + frame, outL.data() + frame, outR.data() + frame, n);
            for (int i = frame; i < frame + n; ++i) {
                // The reference runs only after the engine has finished the block, and always
                // sample by sample, so its result cannot depend on the block sizes.
                const vsbref::Stereo y = reference->processSample(inL[static_cast<size_t>(i)],
                                                                  inR[static_cast<size_t>(i)]);
                const float got[2] = {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]};
                const float want[2] = {y.left, y.right};
                for (int c = 0; c < 2; ++c)
                    ASSERT_TRUE(sameBits(got[c], want[c]))
                        << "output " << (c == 0 ? "left" : "right") << " at frame " << i << ": engine " << got[c]
                        << ", reference " << want[c];
            }
            frame += n;
            // An ASSERT inside the called function returns only from that function. The wrapper
            // passes the failure on and ends the run, so that one difference does not produce a
            // report for each later block.
            ASSERT_NO_FATAL_FAILURE(compareMetersWhenDue(n, frame));
        }
    }

private:
    void apply(const Event& e) {
        switch (e.kind) {
            case Event::Edit:
                // Edits add up: each one changes the settings left by the events before it, and
                // both engines then derive from the complete set.
                e.edit(settings);
                engine->deriveSettings(settings);
                reference->deriveSettings(settings);
                break;
            case Event::Prepare:
                // The settings are not sent again after a rate change, unlike in the constructor.
                // What prepare makes of the ones already in force is therefore part of the
                // comparison.
                engine->prepare(e.rate);
                reference->prepare(e.rate);
                break;
            case Event::Program:
                // The plug-in's order: the new values reach the engine with
                // the block that starts after the reset.
                settings = programSettings(e.program);
                [[fallthrough]];
            case Event::Reset:
                // The reset comes first and the settings follow, for both engines alike. In the
                // other order the engines would be reset with the new values already in place.
                engine->reset();
                reference->reset();
                engine->deriveSettings(settings);
                reference->deriveSettings(settings);
                break;
        }
    }

    void process(const float* inL, const float* inR, float* outL, float* outR, int n) {
        switch (situation.driver) {
            case Driver::Block: engine->processBlock(inL, inR, outL, outR, n); break;
            // This call leaves measurements pending, so the meters may be read only after
            // catchUpMeasurements, which compareMetersWhenDue calls.
            case Driver::Deferred: engine->processBlockDeferringMeasurements(inL, inR, outL, outR, n); break;
            case Driver::Sample:
                for (int i = 0; i < n; ++i) {
                    const vsb::StereoSample y = engine->processSample(inL[i], inR[i]);
                    outL[i] = y.left;
                    outR[i] = y.right;
                }
                break;
        }
    }

    // After every block; driven the plug-in's way, about 30 times a second.
    void compareMetersWhenDue(int n, int frame) {
        if (situation.driver == Driver::Deferred) {
            sinceMeters += n;
            // At 16 kHz the period is 533 frames. Blocks of 256, 256 and 100 bring the count to
            // 612, so the meters are read after the third and 79 frames carry over. The lower
            // bound of 1 keeps the remainder below from dividing by zero.
            const int period = std::max(static_cast<int>(situation.rate / 30.0f), 1);
            if (sinceMeters < period) return;
            sinceMeters %= period;
            engine->catchUpMeasurements();
        }
        // Both sides are read at the same points, and a block that is not due skips both, so
        // neither gets an extra reading.
        const vsb::MeterFrame got = engine->computeMeters();
        const vsb::MeterFrame want = reference->computeMeters();
        for (int k = 0; k < vsb::kNumMeterValues; ++k)
            ASSERT_TRUE(sameBits(got.values[k], want.values[k]))
                << "meter " << k << " after frame " << frame << ": engine " << got.values[k] << ", reference "
                << want.values[k];
    }

    // Held by reference, so the situation must outlive this object. The test parameter does, as it
    // lasts for the whole test.
    const Situation& situation;
    EngineSettings settings;
    std::unique_ptr<vsb::LimiterEngine> engine = std::make_unique<vsb::LimiterEngine>();
    std::unique_ptr<ReferenceEngine> reference = std::make_unique<ReferenceEngine>();
    // Frames since the last meter reading, used only by the deferred driver.
    int sinceMeters = 0;
};

// Many sizes lie one below or above a power of two, where code that works in fixed chunks leaves a
// remainder. One pass adds up to 8449 frames, an odd number, so the next pass starts its blocks at
// different offsets.
const std::vector<int> kOddBlocks = {3, 7, 31, 33, 63, 65, 127, 129, 255, 257, 333, 1000, 1023, 1025, 4095, 2, 1};

// Lengths and rates are chosen per row, and the lambda after the events sets the values in force
// before the first block. Event frames must stay below the row's frame count to have an effect.
std::vector<Situation> situations() {
    return {
        {"SingleSampleBlocks", 48000.0f, {1}, 6000, Signal::Music},
        {"WholeBlocksOf4096", 48000.0f, {4096}, 61440, Signal::Music, Driver::Block, {},
         [](EngineSettings& s) { s.autoMaster = true; }},
        {"OddBlocks", 48000.0f, kOddBlocks, 40000, Signal::Music, Driver::Block, {},
         [](EngineSettings& s) {
             s.autoMaster = true;
             s.gainMatch = true;
             s.inputGainDb = 6.0f;
         }},
        {"ProcessSample", 44100.0f, {1, 17, 64}, 8000, Signal::Music, Driver::Sample},
        {"ThePluginsWay", 16000.0f, {256, 256, 100, 512, 7, 64, 1}, 40000, Signal::Music, Driver::Deferred,
         {edit(20000, [](EngineSettings& s) { s.bypass = true; }), edit(22000, [](EngineSettings& s) {
              // Bypass ends and a crossover moves in the same event, so the two transitions
              // overlap.
              s.bypass = false;
              s.crossoverHz[1] = 700.0f;
          })},
         [](EngineSettings& s) { s.autoMaster = true; }},
        {"CrossoverGlides", 48000.0f, {64, 37, 200}, 26000, Signal::Music, Driver::Block,
         {edit(2000,
               [](EngineSettings& s) {
                   // The outermost crossovers move together first, then the inner two. The order
                   // stays ascending: 200, 300, 3500 and 9000 Hz after the second edit.
                   s.crossoverHz[0] = 200.0f;
                   s.crossoverHz[3] = 9000.0f;
               }),
          edit(9000,
               [](EngineSettings& s) {
                   s.crossoverHz[1] = 300.0f;
                   s.crossoverHz[2] = 3500.0f;
               }),
          edit(15000, [](EngineSettings& s) { s.crossoverHz[0] = 60.0f; }),
          edit(20000, [](EngineSettings& s) { s.crossoverHz[3] = std::numeric_limits<float>::quiet_NaN(); })}},
        {"CrossoverAboveTheDesignLimit", 16000.0f, {96, 5}, 12000, Signal::Music, Driver::Block, {},
         [](EngineSettings& s) { s.crossoverHz[3] = 10000.0f; }},
        {"BypassRamp", 48000.0f, {128, 77}, 12000, Signal::Music, Driver::Block,
         {edit(3000, [](EngineSettings& s) { s.bypass = true; }),
          edit(7000, [](EngineSettings& s) { s.bypass = false; }),
          edit(7100, [](EngineSettings& s) { s.bypass = true; })}},
        {"SoloRamps", 48000.0f, {64, 200, 9}, 14000, Signal::Music, Driver::Block,
         {edit(2000, [](EngineSettings& s) { s.bandSolo = 2; }),
          edit(5000, [](EngineSettings& s) { s.bandSolo = 0; }),
          edit(6000, [](EngineSettings& s) { s.bandSolo = 5; }),
          edit(9000, [](EngineSettings& s) { s.bandSolo = 1; })}},
        {"GainMatchRamp", 48000.0f, {512, 3}, 14000, Signal::Music, Driver::Block,
         {edit(2000, [](EngineSettings& s) { s.gainMatch = true; }),
          edit(6000, [](EngineSettings& s) { s.inputGainDb = -6.0f; }),
          edit(9000, [](EngineSettings& s) { s.gainMatch = false; })},
         [](EngineSettings& s) { s.inputGainDb = 6.0f; }},
        {"AutoMixRamp", 16000.0f, {1024, 333}, 40000, Signal::Music, Driver::Block,
         {edit(20000, [](EngineSettings& s) { s.autoMaster = false; }),
          edit(26000, [](EngineSettings& s) { s.autoMaster = true; })},
         [](EngineSettings& s) {
             s.autoMaster = true;
             s.targetLu = -8.0f;
             s.style = 1;
             s.punchGuardPercent = 100.0f;
         }},
        {"ProgramChanges", 16000.0f, {480, 64, 1}, 40000, Signal::Music, Driver::Block,
         {program(4000, 1), program(14000, 4), program(24000, 3), program(32000, 5), program(36000, 0)}},
        {"ParameterChanges", 16000.0f, {300, 1, 64}, 40000, Signal::Music, Driver::Block,
         {edit(3000,
               [](EngineSettings& s) {
                   s.releaseMs = 15.0f;
                   s.ceilingDb = -3.0f;
                   s.stereoLinkPercent = 25.0f;
               }),
          edit(8000,
               [](EngineSettings& s) {
                   for (int b = 0; b < vsb::kNumBands; ++b) {
                       // Gives each band its own values: thresholds from -12 to -4 dB, releases
                       // from 15 to 735 ms and trims alternating between +6 and -6 dB. A mix-up
                       // between bands would then show in the output.
                       s.bandThresholdDb[b] = -12.0f + 2.0f * b;
                       s.bandReleaseMs[b] = 15.0f + 180.0f * b;
                       s.bandTrimDb[b] = b % 2 == 0 ? 6.0f : -6.0f;
                   }
               }),
          edit(14000,
               [](EngineSettings& s) {
                   // The programs use styles 0 to 2 only. This value and the -1 below lie outside
                   // that range, and both engines must treat them alike.
                   s.style = 7;
                   s.amountPercent = 100.0f;
                   s.stereoLinkPercent = 0.0f;
               }),
          edit(20000,
               [](EngineSettings& s) {
                   s.style = -1;
                   s.inputGainDb = 18.0f;
                   // The threshold of the middle band drops from -8 to -24 dB just as the input
                   // gain rises to 18 dB, which pushes that band deep into limiting.
                   s.bandThresholdDb[2] = -24.0f;
               }),
          edit(28000,
               [](EngineSettings& s) {
                   s.targetLu = -20.0f;
                   // The amount goes to zero while autoMaster stays on, which is a different path
                   // from switching it off.
                   s.amountPercent = 0.0f;
               })},
         [](EngineSettings& s) { s.autoMaster = true; }},
        {"RateChanges", 44100.0f, {256, 41}, 30000, Signal::Music, Driver::Block,
         {prepare(5000, 48000.0f), prepare(10000, 96000.0f), prepare(15000, 8000.0f),
          prepare(20000, std::numeric_limits<float>::quiet_NaN()), reset(25000), prepare(27000, 384000.0f)},
         [](EngineSettings& s) { s.autoMaster = true; }},
        {"Silence", 48000.0f, {512, 1}, 8000, Signal::Silence},
        {"MusicAndSilence", 16000.0f, {700}, 30000, Signal::Gaps, Driver::Block, {},
         [](EngineSettings& s) { s.autoMaster = true; }},
        {"LeftOnly", 48000.0f, {64, 100}, 8000, Signal::LeftOnly, Driver::Block, {},
         [](EngineSettings& s) { s.stereoLinkPercent = 50.0f; }},
        {"RightOnly", 48000.0f, {63}, 8000, Signal::RightOnly},
        {"NonFiniteInput", 48000.0f, {128, 1, 31}, 10000, Signal::NonFinite},
        {"NeverPrepared", 48000.0f, {256}, 3000, Signal::Music, Driver::Block, {}, nullptr, false},
    };
}

// Test names and failure reports show a situation by its name.
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

class ReferenceComparison : public ::testing::TestWithParam<Situation> {};

// The temporary lives until the end of the statement, so both engines exist for the whole run and
// are new for each situation.
TEST_P(ReferenceComparison, EngineMatchesTheReferenceBitForBit) { Comparison(GetParam()).run(); }

INSTANTIATE_TEST_SUITE_P(Situations, ReferenceComparison, ::testing::ValuesIn(situations()),
                         [](const ::testing::TestParamInfo<Situation>& info) { return std::string(info.param.name); });

}  // namespace
