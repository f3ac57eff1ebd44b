// The framework base class: registration, value cells and the process bridge,
// driven through the VST binding as a host would.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "FloatingPointMode.h"
#include "Plugin.h"
#include "vst/VstDispatcher.h"
#include "vst/VstEntry.h"
#include "TestParameters.h"

using namespace kyx;
using namespace kyx::vst;

namespace {

// Records every call the framework makes into the plug-in.
struct Calls {
    std::vector<std::string> log;
    std::vector<std::pair<int32_t, float>> changes;
    std::vector<MidiMessage> midi;
    // A copy of the struct only: its pointers are meant for the duration of the call, so MIDI and
    // output samples are saved separately in midi and outputsSeen.
    AudioBlock lastBlock;
    uintptr_t fpModeInBlock = 0;
    std::vector<float> outputsSeen;
    bool throwInBlock = false;
};

class RecordingPlugin : public Plugin {
public:
    // The caller's Calls must outlive the plug-in. The meter's default of 5 lies above its maximum
    // of 0, which the registration test relies on.
    explicit RecordingPlugin(Calls& calls) : calls_(calls) {
        name = "Recorder";
        addParameter(kyxtest::gainParameter());
        addParameter(makeChoiceParameter("mode", "Mode", {"A", "B", "C"}, 1));
        addOutputParameter("level", "Level", "dB", 1, -60.0f, 0.0f, 5.0f);
    }
    void setSampleRate(double rate, int32_t block) override {
        calls_.log.push_back("setSampleRate " + std::to_string(static_cast<int>(rate)) + " " +
                             std::to_string(block));
    }
    void reset() override { calls_.log.push_back("reset"); }
    // Records everything before it throws, so a failing block still leaves its traces. Nothing
    // here writes to the outputs, so the copy shows what the framework put there.
    void processBlock(AudioBlock& block) override {
        calls_.log.push_back("processBlock");
        calls_.lastBlock = block;
        calls_.fpModeInBlock = ScopedFlushToZero::read();
        calls_.midi.assign(block.midiEvents, block.midiEvents + block.numMidiEvents);
        calls_.outputsSeen.clear();
        for (int32_t c = 0; c < block.numOutputs; ++c)
            if (block.outputs[c] != nullptr)
                calls_.outputsSeen.insert(calls_.outputsSeen.end(), block.outputs[c],
                                          block.outputs[c] + block.numFrames);
        // Queues note-ons at offsets 0, 1, 2 and so on whether or not producesMidi is set, so the
        // framework alone decides if they are sent.
        for (int32_t i = 0; i < emitMidi; ++i) midiOut.messages[midiOut.count++] = {i, 0x90, 60, 100, 3};
        if (calls_.throwInBlock) throw std::runtime_error("block failed");
    }
    void parameterChanged(int32_t index, float plain) override { calls_.changes.emplace_back(index, plain); }

    int32_t emitMidi = 0;

private:
    Calls& calls_;
};

// The factory given to createEffect captures nothing and takes no arguments, so it finds the
// fixture's Calls through this pointer.
Calls* gCalls = nullptr;
// Null makes the host answer that it has no time information.
VstTimeInfo* gTime = nullptr;
std::vector<int32_t> gSentDeltas;
int32_t gAutomateCount = 0;

intptr_t testHost(AEffect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<intptr_t>(gTime);
        case audioMasterProcessEvents: {
            const auto* events = static_cast<const VstEvents*>(ptr);
            for (int32_t i = 0; i < events->numEvents; ++i)
                gSentDeltas.push_back(events->events[i]->deltaFrames);
            return 1;
        }
        case audioMasterAutomate:
            ++gAutomateCount;
            return 1;
        default:
            return 0;
    }
}

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals come first: the factory run by createEffect reads gCalls, and the host
        // callback uses the others.
        gCalls = &calls;
        gTime = nullptr;
        gSentDeltas.clear();
        gAutomateCount = 0;
        effect = createEffect(&testHost, []() -> Plugin* { return new RecordingPlugin(*gCalls); });
        ASSERT_NE(effect, nullptr);
        plugin = static_cast<RecordingPlugin*>(effect->object);
    }
    void TearDown() override { dispatch(effect, effClose, 0, 0, nullptr, 0.0f); }

    void process(int32_t frames, float fill = 0.25f, bool inPlace = false) {
        // At least one sample even for a frame count of zero, so the buffers have an address and
        // outL[0] can be checked.
        const size_t size = frames > 0 ? static_cast<size_t>(frames) : 1;
        left.assign(size, fill);
        right.assign(size, fill);
        // 9 marks samples that nothing has written.
        outL.assign(size, 9.0f);
        outR.assign(size, 9.0f);
        float* in[2] = {left.data(), right.data()};
        // In place covers the first channel only; the second has separate buffers, so one call
        // shows both treatments.
        float* out[2] = {inPlace ? left.data() : outL.data(), outR.data()};
        effect->processReplacing(effect, in, out, frames);
    }

    Calls calls;
    AEffect* effect = nullptr;
    RecordingPlugin* plugin = nullptr;
    std::vector<float> left, right, outL, outR;
};

}  // namespace

TEST_F(PluginFixture, RegistrationFillsListsInOrder) {
    ASSERT_EQ(plugin->numParameters(), 3);
    EXPECT_EQ(plugin->getParameterNormalized(0), 0.9f);  // -6 dB of -60..0
    EXPECT_EQ(plugin->params[1].max, 2.0f);
    EXPECT_EQ(plugin->params[1].defaultValue, 1.0f);
    EXPECT_FALSE(plugin->params[2].automatable);
    EXPECT_EQ(plugin->getParameterNormalized(2), 1.0f) << "default outside the range clamps";
    EXPECT_EQ(effect->numPrograms, 1) << "no programs still reports one";

    const ProgramValue overrides[] = {{0, -12.0f}, {1, 2.0f}, {0, -24.0f}};
    plugin->addProgram("P", overrides, 3);
    // The second override of parameter 0 wins, -24 over -12. The meter takes its declared default
    // of 5 unclamped, although its own cell was clamped to the maximum.
    EXPECT_EQ(plugin->programs[0].plainValues, (std::vector<float>{-24.0f, 2.0f, 5.0f}));

    ParameterInfo twin;
    twin.id = "gain";
    // A repeated id is accepted and gets the next index, but the search returns the first match
    // and minds upper and lower case.
    EXPECT_EQ(plugin->addParameter(twin), 3);
    EXPECT_EQ(plugin->findParameter("gain"), 0);
    EXPECT_EQ(plugin->findParameter("Gain"), -1);
}

TEST_F(PluginFixture, HostWritesAreClampedAndNaNIsRefused) {
    const struct {
        float written;
        float stored;
    } cases[] = {{1.7f, 1.0f}, {-0.3f, 0.0f}, {0.25f, 0.25f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.25f},
                 {std::numeric_limits<float>::infinity(), 1.0f}};
    // The order of rows matters: NaN must leave the 0.25 from the row before, and infinity then
    // sets the 1 that the last check below expects to survive.
    for (const auto& c : cases) {
        calls.changes.clear();
        effect->setParameter(effect, 0, c.written);
        EXPECT_EQ(effect->getParameter(effect, 0), c.stored) << c.written;
        EXPECT_EQ(calls.changes.size(), std::isnan(c.written) ? 0u : 1u);
    }
    // -1 and 3 lie just outside the three parameters; writes are dropped and reads give 0.
    effect->setParameter(effect, -1, 0.5f);
    effect->setParameter(effect, 3, 0.5f);
    EXPECT_EQ(effect->getParameter(effect, -1), 0.0f);
    EXPECT_EQ(effect->getParameter(effect, 3), 0.0f);

    plugin->setParameterPlain(0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
}

TEST_F(PluginFixture, NotifyingWriteReachesTheHostOnlyOnChange) {
    plugin->setParameterPlainAndNotify(1, 1.0f);  // already the value
    EXPECT_EQ(gAutomateCount, 0);
    plugin->setParameterPlainAndNotify(1, 2.0f);
    EXPECT_EQ(gAutomateCount, 1);
    EXPECT_EQ(plugin->getParameterPlain(1), 2.0f);
}

TEST_F(PluginFixture, FirstBlockPreparesThenLaterBlocksOnlyProcess) {
    process(0);
    EXPECT_TRUE(calls.log.empty()) << "zero frames touches nothing";
    EXPECT_EQ(outL[0], 9.0f);

    process(64);
    process(64);
    // 44100 and 128 apply when the host has announced nothing. Preparation happens in the first
    // block that has frames, and the second block does not repeat it.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"setSampleRate 44100 128", "processBlock", "processBlock"}));
    EXPECT_EQ(calls.lastBlock.sampleRate, 44100.0);
    EXPECT_EQ(calls.lastBlock.numFrames, 64);
}

TEST_F(PluginFixture, BlockSizeRules) {
    // A size of 0 cannot be used, so the first block's 37 frames are taken instead.
    dispatch(effect, effSetBlockSize, 0, 0, nullptr, 0.0f);
    process(37);
    EXPECT_EQ(calls.log.front(), "setSampleRate 44100 37") << "an unusable announced size gives the frame count";

    dispatch(effect, effSetBlockSize, 0, 512, nullptr, 0.0f);
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    process(600);
    // Entry 2 follows the preparation and the block of the first part. The plug-in is prepared for
    // the announced 512, and the 600 frames raise maxBlockSize without splitting the block.
    EXPECT_EQ(calls.log[2], "setSampleRate 96000 512");
    EXPECT_EQ(plugin->maxBlockSize, 600);
    EXPECT_EQ(calls.lastBlock.numFrames, 600) << "a longer block is passed whole";
}

TEST_F(PluginFixture, OutputsClearedUnlessInPlace) {
    process(16, 0.5f, /*inPlace=*/false);
    EXPECT_EQ(calls.outputsSeen, std::vector<float>(32, 0.0f));
    // The shared left buffer keeps its 0.5 because clearing it would erase the input; the separate
    // right output is zeroed.
    process(16, 0.5f, /*inPlace=*/true);
    std::vector<float> expected(16, 0.5f);
    expected.insert(expected.end(), 16, 0.0f);
    EXPECT_EQ(calls.outputsSeen, expected);

    float* in[2] = {left.data(), right.data()};
    float* out[2] = {nullptr, outR.data()};
    outR.assign(16, 3.0f);
    effect->processReplacing(effect, in, out, 16);  // null output channel skipped
    EXPECT_EQ(outR[0], 0.0f);
    float* outs[2] = {left.data(), outR.data()};
    left.assign(16, 3.0f);
    // The left buffer was an input in the calls before, but with no input array it counts as a
    // plain output and is cleared.
    effect->processReplacing(effect, nullptr, outs, 16);  // no inputs: nothing is in place
    EXPECT_EQ(left[0], 0.0f);
}

TEST_F(PluginFixture, MidiReachesTheBlockSortedAndClamped) {
    VstMidiEvent events[4] = {};
    // Sorting keeps arrival order for equal offsets, so events 1 and 2 lead, then 0 at offset 7.
    // 900 lies past the 512 frames and is moved to the last one, 511.
    const int32_t offsets[4] = {7, 3, 3, 900};
    VstEvent* pointers[4];
    for (int i = 0; i < 4; ++i) {
        events[i].type = kVstMidiType;
        events[i].byteSize = sizeof(VstMidiEvent);
        events[i].deltaFrames = offsets[i];
        events[i].midiData[0] = static_cast<char>(0x90);
        events[i].midiData[1] = static_cast<char>(i);  // arrival order
        pointers[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    // Same leading layout as VstEvents, with room for four pointers.
    struct {
        int32_t numEvents;
        intptr_t reserved;
        VstEvent* events[4];
    } list{4, 0, {pointers[0], pointers[1], pointers[2], pointers[3]}};
    EXPECT_EQ(dispatch(effect, effProcessEvents, 0, 0, &list, 0.0f), 1);
    process(512);
    ASSERT_EQ(calls.midi.size(), 4u);
    const int32_t expectedOffsets[4] = {3, 3, 7, 511};
    const uint8_t expectedArrival[4] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls.midi[i].frameOffset, expectedOffsets[i]);
        EXPECT_EQ(calls.midi[i].data1, expectedArrival[i]);
    }
    process(512);
    EXPECT_TRUE(calls.midi.empty()) << "messages are consumed by the block";
}

TEST_F(PluginFixture, TransportFromTheHost) {
    // Without host time the block carries a tempo of 120 in 4/4.
    process(8);
    EXPECT_FALSE(calls.lastBlock.hasTransport);
    EXPECT_EQ(calls.lastBlock.tempo, 120.0);
    EXPECT_EQ(calls.lastBlock.timeSigNumerator, 4);
    EXPECT_EQ(calls.lastBlock.timeSigDenominator, 4);

    VstTimeInfo time{};
    time.samplePos = 4410.0;
    time.tempo = 93.0;
    time.ppqPos = 7.5;
    time.barStartPos = 4.0;
    time.cycleStartPos = 1.0;
    time.cycleEndPos = 9.0;
    time.timeSigNumerator = 7;
    time.timeSigDenominator = 8;
    // No flag marks the musical position, bar start or cycle points as valid, so they must read as
    // 0 although they are filled in above. The sample position passes through without a flag.
    time.flags = kVstTransportPlaying | kVstTempoValid | kVstTimeSigValid | kVstTransportCycleActive;
    gTime = &time;
    process(8);
    const AudioBlock& b = calls.lastBlock;
    EXPECT_TRUE(b.hasTransport && b.isPlaying && b.isLooping && b.tempoValid);
    EXPECT_FALSE(b.isRecording || b.ppqValid);
    EXPECT_EQ(b.tempo, 93.0);
    EXPECT_EQ(b.ppqPosition, 0.0) << "position not flagged valid";
    EXPECT_EQ(b.barStartPpq, 0.0);
    EXPECT_EQ(b.loopStartPpq, 0.0);
    EXPECT_EQ(b.samplePosition, 4410.0);
    EXPECT_EQ(b.timeSigNumerator, 7);
    EXPECT_EQ(b.timeSigDenominator, 8);
}

TEST_F(PluginFixture, PendingResetRunsOnceBeforeTheNextBlock) {
    process(8);
    plugin->resetPending.store(true);
    process(8);
    process(8);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"setSampleRate 44100 128", "processBlock", "reset",
                                                   "processBlock", "processBlock"}));
}

TEST_F(PluginFixture, FlushToZeroDuringTheBlockAndRestoredAfterwardsEvenOnThrow) {
    const uintptr_t before = ScopedFlushToZero::read();
    process(8);
    // Only the flush bits are compared, as the rest of the mode word is not fixed here.
    EXPECT_EQ(calls.fpModeInBlock & ScopedFlushToZero::kFlushBits, ScopedFlushToZero::kFlushBits);
    EXPECT_EQ(ScopedFlushToZero::read(), before);

    calls.throwInBlock = true;
    // The exception passes through processReplacing to the caller, so the mode must be put back
    // during unwinding and not by a line after the block.
    EXPECT_THROW(process(8), std::runtime_error);
    EXPECT_EQ(ScopedFlushToZero::read(), before);
}

TEST_F(PluginFixture, HostModeThatAlreadyFlushesIsKept) {
    const uintptr_t before = ScopedFlushToZero::read();
    ScopedFlushToZero::write(before | ScopedFlushToZero::kFlushBits);
    process(8);
    const uintptr_t inBlock = calls.fpModeInBlock;
    const uintptr_t after = ScopedFlushToZero::read();
    // The thread's own mode returns before the checks, so later tests do not run with the flush
    // bits left on.
    ScopedFlushToZero::write(before);
    EXPECT_EQ(inBlock, before | ScopedFlushToZero::kFlushBits);
    EXPECT_EQ(after, before | ScopedFlushToZero::kFlushBits);
}

TEST_F(PluginFixture, OutgoingMidiOnlyWhenThePluginProducesIt) {
    plugin->emitMidi = 3;
    process(8);
    EXPECT_TRUE(gSentDeltas.empty()) << "producesMidi is off";
    plugin->producesMidi = true;
    process(8);
    // Three offsets, not six: the messages queued in the first block are gone, not held back until
    // sending is on.
    EXPECT_EQ(gSentDeltas, (std::vector<int32_t>{0, 1, 2}));
}
