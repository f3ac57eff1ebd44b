// Processing at every sample rate with every block size and buffer layout,
// while the host changes parameters, programs and state between blocks.
#include <cmath>
#include <limits>
#include <string>

#include "AudioBuffers.h"
#include "HostEvents.h"
#include "HostInstance.h"
#include "Invariants.h"
#include "Random.h"
#include "Report.h"
#include "SignalGenerator.h"
#include "Suites.h"

namespace vsbval {

namespace {

// The last entry is NaN, so one of the ten passes starts the plug-in with a rate that is not a
// number.
constexpr float kSampleRates[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f,
                                  176400.0f, 192000.0f, 384000.0f,
                                  std::numeric_limits<float>::quiet_NaN()};
constexpr int32_t kBlockSizes[] = {1, 2, 3, 31, 64, 511, 512, 4096, 8192};
constexpr int32_t kMaxBlock = 8192;
constexpr int32_t kChunkCheckInterval = 37;  // blocks
constexpr int32_t kCeilingParam = 1;
constexpr int32_t kBypassParam = 9;

// Samples per rate: a chaos phase, then a hold phase long enough for the
// ceiling check to arm at the slowest ramp (192 kHz engine rate).
constexpr int64_t kSamplesPerRate = 400000;
// Still long enough for one whole hold phase. Each phase can overrun by up to 8191 samples, so the
// first hold ends after at most 38191 + 48191 = 86382 samples, which is below 90000.
constexpr int64_t kQuickSamplesPerRate = 90000;
constexpr int64_t kHoldPhaseSamples = 40000;
constexpr int64_t kChaosPhaseSamples = 30000;

// Draws the input layout, the output layout and in-place use independently, so they occur in any
// combination. The thresholds are cumulative: r = 0.85 fails the tests for 0.7 and 0.8 and gives
// NullLeft, and each null input layout gets about a tenth of the blocks.
BlockLayout randomLayout(Random& random) {
    BlockLayout layout;
    const double r = random.uniform();
    if (r < 0.7) layout.input = InputLayout::Stereo;
    else if (r < 0.8) layout.input = InputLayout::NullRight;
    else if (r < 0.9) layout.input = InputLayout::NullLeft;
    else layout.input = InputLayout::NullArray;
    const double o = random.uniform();
    layout.output = o < 0.85 ? OutputLayout::Stereo : o < 0.93 ? OutputLayout::NullRight : OutputLayout::NullLeft;
    layout.inPlace = random.chance(0.4);
    return layout;
}

// The NaN test has to come first, because converting NaN to int is undefined in C++.
std::string rateName(float rate) { return std::isnan(rate) ? "NaN" : std::to_string(static_cast<int>(rate)); }

void runAtRate(float rate, const SuiteConfig& config, uint64_t seed) {
    Instance plugin;
    Random random(seed);
    // Each source gets its own seed, so drawing more numbers in one does not shift the sequence of
    // the others.
    HostEvents events(seed ^ 0xE7E7u);
    SignalGenerator signal(seed ^ 0x516Eu);
    AudioBuffers buffers(kMaxBlock);
    CeilingWatch watch(rate);
    plugin.start(rate, static_cast<int32_t>(random.pick(kBlockSizes)));
    setTransportMode(static_cast<int>(random.range(0, 2)));

    const int64_t budget = config.quick ? kQuickSamplesPerRate : kSamplesPerRate;
    const std::string where = "rate " + rateName(rate);
    int64_t done = 0;
    uint64_t blocks = 0, requests = 0;
    size_t nextSize = 0;
    bool hold = false;
    int64_t phaseLeft = kChaosPhaseSamples;
    while (done < budget) {
        // The first phase is chaos. A block may take phaseLeft below zero; the overrun is dropped
        // when the next phase starts.
        if (phaseLeft <= 0) {
            hold = !hold;
            phaseLeft = hold ? kHoldPhaseSamples : kChaosPhaseSamples;
            if (hold) {
                // Set on entry to the hold, before this block's events and its watch.observe call,
                // so the hold begins with a fresh ceiling and bypass off.
                plugin.setParameter(kCeilingParam, static_cast<float>(random.uniform()));
                plugin.setParameter(kBypassParam, 0.0f);
            }
        }
        // Half of the blocks step through the table in order and half take any length up to 8192.
        // nextSize moves only on the table branch, so nine such blocks reach every listed size,
        // wherever the random lengths fall between them.
        int32_t frames = random.chance(0.5) ? kBlockSizes[nextSize++ % std::size(kBlockSizes)]
                                            : static_cast<int32_t>(random.range(1, kMaxBlock));
        if (random.chance(0.05)) signal.choose(hold);
        const int eventsNow = random.chance(0.3) ? static_cast<int>(random.range(1, 4)) : 0;
        for (int e = 0; e < eventsNow; ++e) events.any(plugin, hold);
        requests += static_cast<uint64_t>(eventsNow);
        if (random.chance(0.02)) setTransportMode(static_cast<int>(random.range(0, 2)));
        // Zero and negative frame counts must leave everything untouched.
        if (random.chance(0.01)) {
            plugin.process(buffers.inputs(), buffers.outputs(), random.chance(0.5) ? 0 : -7);
            frames = std::max<int32_t>(frames, 1);
        }

        // Observed after this block's host events and before processing, so the watch sees the
        // settings the block is about to run with.
        watch.observe(plugin);
        signal.fill(buffers.inputChannel(0), buffers.inputChannel(1), frames);
        buffers.prepare(frames, randomLayout(random));
        plugin.process(buffers.inputs(), buffers.outputs(), frames);

        const std::string context = where + " block " + std::to_string(blocks) + " (" +
                                    std::to_string(frames) + " frames)";
        checkRealtime(context);
        buffers.verify(frames, context);
        checkOutputs(buffers, frames, context);
        watch.check(buffers, frames, context);
        checkValues(plugin, context);
        // Runs on block 0 and then on blocks 37, 74 and so on, so even a short run makes the check
        // at least once.
        if (blocks % kChunkCheckInterval == 0) checkChunkRoundTrip(plugin, context);
        done += frames;
        phaseLeft -= frames;
        ++blocks;
    }
    if (plugin.effect()->initialDelay != kLatency)
        report().fail(Failure::Latency, where + ": initialDelay changed");
    report().addCases("processing: blocks", blocks);
    report().addCases("processing: host requests between blocks", requests);
    report().addCases("processing: samples under ceiling check", watch.checkedSamples());
    // Without this test, a run in which the ceiling check never armed would look the same as one
    // that passed it.
    if (watch.checkedSamples() == 0)
        report().fail(Failure::OverCeiling, where + ": the ceiling was never checked");
}

}  // namespace

void runProcessing(const SuiteConfig& config) {
    uint64_t seed = config.seed;
    // The seed goes up by one per rate before the next multiplication, so every rate has its own
    // repeatable run with a new instance, independent of what the earlier rates drew.
    for (const float rate : kSampleRates) runAtRate(rate, config, seed++ * 0x9E37u);
    report().addCases("processing: sample rates", std::size(kSampleRates));
}

}  // namespace vsbval
