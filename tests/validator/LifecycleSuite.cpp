// Creating and closing instances: many in a row, many alive at once, and the
// entry point's answers to hosts without callback or too old.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "AudioBuffers.h"
#include "HostInstance.h"
#include "Invariants.h"
#include "Random.h"
#include "Report.h"
#include "SignalGenerator.h"
#include "Suites.h"

namespace vsbval {

namespace {

constexpr int kInstancesInARow = 200;
constexpr int kInstancesAlive = 16;
constexpr int32_t kBlock = 256;
// Compared for equality, so an additional flag fails as much as a missing one.
constexpr int32_t kExpectedFlags = effFlagsCanReplacing | effFlagsProgramChunks;

// Answers every request, the version request included, with 0.
intptr_t tooOldHost(AEffect*, int32_t, int32_t, intptr_t, void*, float) { return 0; }

// Tests the whole record in one condition and gives a single report. The two null entries are
// deliberate: the plug-in must offer processReplacing and neither the accumulating nor the double
// precision call.
void checkRecord(const AEffect* e, const std::string& context) {
    const bool ok = e->magic == kEffectMagic && e->numParams == kNumParams &&
                    e->numPrograms == kNumPrograms && e->numInputs == 2 && e->numOutputs == 2 &&
                    e->flags == kExpectedFlags && e->initialDelay == kLatency &&
                    e->uniqueID == fourCharCode('V', 'S', 'B', 'D') && e->version == 1100 &&
                    e->ioRatio == 1.0f && e->object != nullptr && e->dispatcher != nullptr &&
                    e->setParameter != nullptr && e->getParameter != nullptr &&
                    e->processReplacing != nullptr && e->process == nullptr &&
                    e->processDoubleReplacing == nullptr;
    if (!ok) report().fail(Failure::UnexpectedResult, context + ": AEffect record differs from the plug-in's identity");
}

void processOnce(const Instance& plugin, AudioBuffers& buffers, SignalGenerator& signal,
                 const std::string& context) {
    processCheckedBlock(plugin, buffers, signal, kBlock, context);
}

}  // namespace

// Runs three stages: the entry point with unusual hosts, instances opened and closed one by one,
// and a group kept alive together. One generator and one set of buffers serve the checked blocks
// of all of them.
void runLifecycle(const SuiteConfig& config) {
    // Two seeds derived from the same configured one keep the closing order and the signal on
    // separate sequences while the run stays repeatable.
    Random random(config.seed ^ 0x11FEu);
    SignalGenerator signal(config.seed ^ 0x5161u);
    signal.set(Signal::Noise, 2.0f);
    AudioBuffers buffers(kBlock);

    if (PluginLibrary::create(&tooOldHost) != nullptr)
        report().fail(Failure::UnexpectedResult, "a host answering version 0 got an instance");
    // A missing callback, unlike a too old host, must still yield an instance. It is driven
    // through the raw record, so switching on, processing and effClose are all sent by hand.
    if (AEffect* e = PluginLibrary::create(nullptr)) {
        checkRecord(e, "no host callback");
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
        float* in[2] = {buffers.inputChannel(0), buffers.inputChannel(1)};
        float out0[kBlock], out1[kBlock];
        float* out[2] = {out0, out1};
        e->processReplacing(e, in, out, kBlock);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    } else {
        report().fail(Failure::UnexpectedResult, "no instance without a host callback");
    }
    report().addCases("lifecycle: entry point variants", 2);

    for (int i = 0; i < kInstancesInARow; ++i) {
        Instance plugin;
        const std::string context = "instance " + std::to_string(i) + " in a row";
        checkRecord(plugin.effect(), context);
        // Only even rounds start the instance and process; odd ones cover closing without any
        // start. The rate moves with i, so round 10 runs at 44110 Hz.
        if (i % 2 == 0) {
            plugin.start(44100.0f + static_cast<float>(i), kBlock);
            processOnce(plugin, buffers, signal, context);
            plugin.dispatch(effMainsChanged, 0, 0);
        }
        // Odd arguments to effClose must not matter.
        if (i % 3 == 0) {
            uint8_t guard[16] = {};
            // The record is taken out of the wrapper because effClose is sent here with odd
            // arguments. Rounds divisible by 6 close this way after having processed.
            AEffect* e = plugin.release();
            e->dispatcher(e, effClose, -1, -1, guard, 1e30f);
            // The array starts as zeros, so any other byte was written by the plug-in.
            if (std::any_of(std::begin(guard), std::end(guard), [](uint8_t b) { return b != 0; }))
                report().fail(Failure::BufferOverrun, context + ": effClose wrote through its pointer");
        }
    }
    report().addCases("lifecycle: instances opened and closed in a row", kInstancesInARow);

    // Held by pointer, so the shuffle further down reorders the instances without moving them.
    std::vector<std::unique_ptr<Instance>> alive;
    for (int i = 0; i < kInstancesAlive; ++i) {
        alive.push_back(std::make_unique<Instance>());
        alive.back()->start(i % 2 == 0 ? 48000.0f : 96000.0f, kBlock);
    }
    // Compares each pair once: 16 instances make 120 pairs.
    for (int i = 0; i < kInstancesAlive; ++i)
        for (int j = i + 1; j < kInstancesAlive; ++j)
            if (alive[i]->effect() == alive[j]->effect() ||
                alive[i]->effect()->object == alive[j]->effect()->object)
                report().fail(Failure::UnexpectedResult, "two instances share a record or object");
    // Instances are independent: a value set on one shows on no other.
    alive[3]->setParameter(0, 1.0f);
    // Looks for exactly 1.0, so it relies on parameter 0 starting at some other value.
    for (int i = 0; i < kInstancesAlive; ++i)
        if (i != 3 && alive[i]->getParameter(0) == 1.0f)
            report().fail(Failure::UnexpectedResult, "a parameter change leaked into another instance");
    // Each round gives every instance one block before the next round begins. State shared between
    // instances running at 48000 and 96000 Hz would be disturbed by this interleaving.
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < kInstancesAlive; ++i)
            processOnce(*alive[i], buffers, signal, "instance " + std::to_string(i) + " of 16 alive");
    // Shuffles from the back, swapping slot i - 1 with a drawn slot, so that clear() closes the
    // instances in an order unrelated to their creation. The loop stops at i == 2, because a
    // single remaining slot has nothing to swap with.
    for (size_t i = alive.size(); i > 1; --i)
        std::swap(alive[i - 1], alive[static_cast<size_t>(random.range(0, static_cast<int64_t>(i - 1)))]);
    alive.clear();
    report().addCases("lifecycle: instances alive at once", kInstancesAlive);
}

}  // namespace vsbval
