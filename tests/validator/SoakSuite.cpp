// One hour of 48 kHz audio with automation and program changes, split over
// a few instances on their own threads so that it finishes in minutes:
// outputs stay finite and under the ceiling, meters stay in range, the
// latency stays 384 samples and the memory in use does not grow.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

constexpr float kRate = 48000.0f;
constexpr int32_t kMaxBlock = 1024;
// 20 seconds of audio, or 960000 samples.
constexpr int64_t kProgramChangeEvery = 48000 * 20;  // samples
constexpr int32_t kValuesEvery = 64;                  // blocks
constexpr int32_t kBypassParam = 9;
constexpr int32_t kImpulseAt = 100;
constexpr float kImpulse = 0.5f;
constexpr int32_t kSettleBlocks = 96;  // about 2 s of silence
constexpr long kAllowedGrowthKb = 8192;
constexpr unsigned kMaxThreads = 8;

// The second field of statm is the resident size in pages, which the page size turns into kB: 1000
// pages of 4096 bytes give 4000. If the file cannot be read, the result is 0.
long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// With bypass on and settled, an impulse must come out exactly `kLatency`
// samples later, at its own height.
void checkLatency(const Instance& plugin, AudioBuffers& buffers, const std::string& context) {
    plugin.setParameter(kBypassParam, 1.0f);
    std::vector<float> out;
    // The first 96 blocks only flush out earlier audio; the last two are recorded. An impulse at
    // 100 is due at 100 + 384 = 484, inside the first recorded block, and the second leaves room
    // to see one that comes late.
    for (int b = 0; b < kSettleBlocks + 2; ++b) {
        // Cleared in every round, so the impulse is present in one block only.
        std::fill_n(buffers.inputChannel(0), kMaxBlock, 0.0f);
        std::fill_n(buffers.inputChannel(1), kMaxBlock, 0.0f);
        if (b == kSettleBlocks) {
            // The channels get opposite signs, and only the left output is recorded. Swapped
            // channels would give -0.5 there and miss the expected +0.5.
            buffers.inputChannel(0)[kImpulseAt] = kImpulse;
            buffers.inputChannel(1)[kImpulseAt] = -kImpulse;
        }
        buffers.prepare(kMaxBlock, BlockLayout{});
        plugin.process(buffers.inputs(), buffers.outputs(), kMaxBlock);
        if (b >= kSettleBlocks) out.insert(out.end(), buffers.output(0), buffers.output(0) + kMaxBlock);
    }
    // Bypass is left off whatever it was before, so the audio that follows the first check is
    // processed.
    plugin.setParameter(kBypassParam, 0.0f);
    // Finds the largest magnitude of either sign. If the output is all zeros the position is 0,
    // which fails the test below.
    const auto peak = std::max_element(out.begin(), out.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    const long at = peak - out.begin();
    if (at != kImpulseAt + kLatency || std::fabs(*peak - kImpulse) > 1e-3f)
        report().fail(Failure::Latency, context + ": impulse at " + std::to_string(kImpulseAt) +
                                            " came out at " + std::to_string(at) + " with " +
                                            std::to_string(*peak));
    if (plugin.effect()->initialDelay != kLatency)
        report().fail(Failure::Latency, context + ": initialDelay " + std::to_string(plugin.effect()->initialDelay));
}

struct SoakResult {
    uint64_t blocks = 0;
    uint64_t samples = 0;
    uint64_t checked = 0;
};

// Runs one instance for at least the given number of samples, with a latency check on either side.
// The generators, buffers and watch are local, so parallel calls share only the report, provided
// each has its own plugin and result.
void soakInstance(const Instance& plugin, int64_t samples, uint64_t seed, SoakResult& result) {
    Random random(seed);
    HostEvents events(seed ^ 0xEEu);
    SignalGenerator signal(seed ^ 0x51u);
    AudioBuffers buffers(kMaxBlock);
    CeilingWatch watch(kRate);
    // The number is the low byte of the seed and not a thread index: the default seed 0x5EED gives
    // 237.
    const std::string where = "soak instance " + std::to_string(seed & 0xFF);
    checkLatency(plugin, buffers, where + " before");
    int64_t done = 0, sinceProgram = 0;
    int program = 0;
    while (done < samples) {
        const auto frames = static_cast<int32_t>(random.chance(0.7) ? 512 : random.range(1, kMaxBlock));
        // Programs change between blocks, so a change can come up to one block late. The
        // one-second warm-up is too short to reach the first change.
        if (sinceProgram >= kProgramChangeEvery) {
            program = (program + 1) % kNumPrograms;
            plugin.dispatch(effSetProgram, 0, program);
            sinceProgram = 0;
        }
        if (random.chance(0.02)) signal.choose(random.chance(0.6));
        if (random.chance(0.5)) events.automate(plugin, true);
        if (random.chance(0.001)) events.loadChunk(plugin);
        watch.observe(plugin);
        signal.fill(buffers.inputChannel(0), buffers.inputChannel(1), frames);
        // Keeps the default input and output layouts and varies only in-place use.
        buffers.prepare(frames, BlockLayout{BlockLayout{}.input, BlockLayout{}.output, random.chance(0.5)});
        plugin.process(buffers.inputs(), buffers.outputs(), frames);
        // The buffer check and its message with the block number are limited to every 4096th block
        // and about one in a thousand others. The output and ceiling checks below run on every
        // block.
        if (result.blocks % 4096 == 0 || random.chance(0.001)) {
            const std::string context = where + " block " + std::to_string(result.blocks);
            buffers.verify(frames, context);
        }
        const std::string& context = where;
        checkRealtime(context);
        checkOutputs(buffers, frames, context);
        watch.check(buffers, frames, context);
        if (result.blocks % kValuesEvery == 0) checkValues(plugin, context);
        done += frames;
        sinceProgram += frames;
        ++result.blocks;
    }
    checkLatency(plugin, buffers, where + " after");
    result.samples = static_cast<uint64_t>(done);
    result.checked = watch.checkedSamples();
}

}  // namespace

void runSoak(const SuiteConfig& config) {
    // hardware_concurrency may return 0 when the count is unknown. The clamp then still gives two
    // instances, and at most eight on large machines.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned threads = std::clamp(cores, 2u, kMaxThreads);
    // The total for all instances together: 3600 s is 172800000 samples, so eight threads process
    // 21600000 each, or 450 s of audio.
    const auto totalSamples = static_cast<int64_t>(config.soakSeconds * kRate);
    std::vector<std::unique_ptr<Instance>> plugins;
    for (unsigned t = 0; t < threads; ++t) {
        plugins.push_back(std::make_unique<Instance>());
        plugins.back()->start(kRate, kMaxBlock);
    }
    // Sized before any thread starts and not resized afterwards, so the references given to the
    // workers stay valid, and each worker writes only its own element.
    std::vector<SoakResult> results(threads);
    // Warm up every instance once so that the memory measured afterwards is
    // what steady processing needs.
    for (unsigned t = 0; t < threads; ++t) soakInstance(*plugins[t], 48000, config.seed + 100 + t, results[t]);
    const long before = residentKb();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // t is captured by value because the loop goes on changing it while the workers start.
            // The rest is captured by reference and outlives them, since they are joined below.
            soakInstance(*plugins[t], totalSamples / threads, config.seed + t, results[t]);
        });
    // All workers must have ended before the time, the memory and the results are read.
    for (std::thread& w : workers) w.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = residentKb();

    uint64_t blocks = 0, samples = 0, checked = 0;
    for (const SoakResult& r : results) {
        blocks += r.blocks;
        samples += r.samples;
        checked += r.checked;
    }
    char line[200];
    // The speed is audio time over wall time: 3600 s of audio in 120 s prints 30.0x. The lower
    // bound on wall avoids a division by zero.
    std::snprintf(line, sizeof line,
                  "soak: %.0f s of audio on %u threads in %.1f s (%.1fx real time), RSS %ld -> %ld kB",
                  static_cast<double>(samples) / kRate, threads, wall,
                  static_cast<double>(samples) / kRate / std::max(wall, 1e-9), before, after);
    report().note(line);
    // The limit of 8 MB covers the whole process, not each instance. A drop in memory gives a
    // negative difference and passes.
    if (after - before > kAllowedGrowthKb) report().fail(Failure::MemoryGrowth, line);
    report().addCases("soak: blocks", blocks);
    report().addCases("soak: samples under ceiling check", checked);
}

}  // namespace vsbval
