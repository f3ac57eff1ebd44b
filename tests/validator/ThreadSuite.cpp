// A host thread hammering parameters, display texts, state saves and program
// changes while the audio thread processes. Meant to run under
// ThreadSanitizer as well: every access here follows the calling convention
// (rate, block size and resume only while not processing).
#include <atomic>
#include <string>
#include <thread>

#include "AudioBuffers.h"
#include "HostInstance.h"
#include "Invariants.h"
#include "Random.h"
#include "Report.h"
#include "SignalGenerator.h"
#include "Suites.h"

namespace vsbval {

namespace {
constexpr int32_t kBlock = 256;
// 600 blocks of 256 samples, or 3.2 s of audio at 48 kHz.
constexpr int kBlocks = 600;
constexpr int kChunkEvery = 16;
constexpr int kProgramEvery = 64;
constexpr size_t kTextBytes = 32;
constexpr size_t kTextGuard = 16;
}  // namespace

void runThreads(const SuiteConfig& config) {
    Instance plugin;
    plugin.start(48000.0f, kBlock);
    std::atomic<bool> audioDone{false};
    std::atomic<uint64_t> hostCalls{0};

    // Captures by reference, which holds because the thread is joined before this function
    // returns. Its random sequence is repeatable, but how its calls interleave with the audio, and
    // how many rounds it makes, depends on scheduling.
    std::thread host([&] {
        Random random(config.seed ^ 0x7EADu);
        uint64_t n = 0;
        while (!audioDone.load(std::memory_order_acquire)) {
            const auto p = static_cast<int32_t>(random.range(0, kNumParams - 1));
            plugin.setParameter(p, static_cast<float>(random.uniform()));
            const float v = plugin.getParameter(static_cast<int32_t>(random.range(0, kNumParams - 1)));
            // Written as a negated range test so that NaN, for which every comparison is false,
            // also counts as a failure.
            if (!(v >= 0.0f && v <= 1.0f)) report().fail(Failure::ValueCell, "value read during processing: " + std::to_string(v));
            char text[kTextBytes + kTextGuard];
            // The 16 bytes behind the 32 for the text keep this fill value unless the plug-in
            // writes too far.
            for (char& c : text) c = '\x5A';
            plugin.dispatch(effGetParamDisplay, static_cast<int32_t>(random.range(0, kNumParams - 1)), 0, text);
            for (size_t i = kTextBytes; i < sizeof text; ++i)
                if (text[i] != '\x5A') report().fail(Failure::BufferOverrun, "display text past 32 bytes");
            // Round 0 saves a chunk too. As 64 is a multiple of 16, every program change comes
            // right after a save in the same round.
            if (n % kChunkEvery == 0) {
                const std::vector<uint8_t> chunk = saveChunk(plugin);
                if (chunk.empty()) report().fail(Failure::ChunkRoundTrip, "no chunk while processing");
            }
            if (n % kProgramEvery == 0) plugin.dispatch(effSetProgram, 0, random.range(0, kNumPrograms - 1));
            ++n;
        }
        hostCalls.store(n);
    });

    AudioBuffers buffers(kBlock);
    SignalGenerator signal(config.seed ^ 0xA0D1u);
    signal.set(Signal::Noise, 2.0f);
    for (int b = 0; b < kBlocks; ++b) {
        if (b % 50 == 0) signal.choose(true);
        signal.fill(buffers.inputChannel(0), buffers.inputChannel(1), kBlock);
        // Even blocks are processed in place and odd ones with separate buffers.
        buffers.prepare(kBlock, BlockLayout{BlockLayout{}.input, BlockLayout{}.output, b % 2 == 0});
        plugin.process(buffers.inputs(), buffers.outputs(), kBlock);
        const std::string context = "threads: block " + std::to_string(b);
        // The realtime counters are thread-local, so what the host thread allocates for its chunks
        // and messages is not charged to the audio side.
        checkRealtime(context);
        buffers.verify(kBlock, context);
        checkOutputs(buffers, kBlock, context);
    }
    // Pairs with the acquire load in the host loop. The host finishes its current round and stores
    // its count, so the join must come before hostCalls is read.
    audioDone.store(true, std::memory_order_release);
    host.join();
    report().addCases("threads: audio blocks beside a host thread", kBlocks);
    report().addCases("threads: host request rounds during processing", hostCalls.load());
}

}  // namespace vsbval
