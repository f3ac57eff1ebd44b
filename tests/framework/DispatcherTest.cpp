// The dispatcher against small test plug-ins whose identity, texts and
// channel counts make each rule visible: text limits, MIDI queueing,
// resume, capabilities, pins and parameter properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Plugin.h"
#include "host/GuardedText.h"
#include "vst/VstDispatcher.h"
#include "vst/VstEntry.h"

using namespace kyx;
using namespace kyx::vst;
using vsbtest::GuardedText;

namespace {

const std::string kName40 = "Forty Characters Long Parameter Name ABC";          // 40
// The two halves differ so that a cut shows where it fell: at 63 characters the text is 35 x and
// 28 y.
const std::string kName70 = std::string(35, 'x') + std::string(35, 'y');         // 70
const char* const kEffectName32 = "Exactly Thirty-Two Characters!!!";             // 32
const char* const kVendor70 = "Vendor name that runs on well past the sixty-four character limit..";

// Stands in for a real plug-in: its texts sit at or beyond the dispatcher's limits, and its
// counters show when the dispatcher prepares or resets it. The constructor takes parameter indexes
// 0 to 2, so a parameter that a test adds to it becomes index 3.
class ProbePlugin : public Plugin {
public:
    ProbePlugin() {
        name = kEffectName32;
        vendor = kVendor70;
        version = 7;
        tailSize = 12345;
        numInputs = 5;
        numOutputs = 3;
        ParameterInfo longName;
        longName.name = kName40;
        longName.unit = std::string(40, 'u');
        addParameter(longName);
        ParameterInfo longer;
        longer.name = kName70;
        addParameter(longer);
        ParameterInfo steps;
        steps.kind = ParameterKind::Int;
        steps.name = "Steps";
        // Bounds off the whole numbers make it visible whether the step is taken from the exact
        // range or from a rounded one.
        steps.min = -3.7f;
        steps.max = 9.9f;
        addParameter(steps);
    }
    // Keeps the arguments of the last call, so a test can tell both that preparation happened and
    // with which rate and block size.
    void setSampleRate(double rate, int32_t maxBlock) override {
        ++prepareCalls;
        lastRate = rate;
        lastBlock = maxBlock;
    }
    void reset() override { ++resetCalls; }
    void processBlock(AudioBlock&) override {}

    int prepareCalls = 0;
    int resetCalls = 0;
    double lastRate = 0.0;
    int32_t lastBlock = 0;
};

// A bare record pointing at a plug-in on the stack; never closed.
struct Bound {
    // Links the two both ways: dispatch finds the plug-in through effect.object, and the plug-in
    // finds its record through plugin.effect. That second pointer leads into this object, so a
    // copy of a Bound would leave the plug-in pointing at the first one.
    explicit Bound(Plugin& plugin) {
        effect.object = &plugin;
        plugin.effect = &effect;
    }
    // The defaults let a test pass just the arguments its opcode reads; opt comes last because few
    // opcodes here need it.
    intptr_t operator()(int32_t opcode, int32_t index = 0, intptr_t value = 0,
                        void* ptr = nullptr, float opt = 0.0f) {
        return dispatch(&effect, opcode, index, value, ptr, opt);
    }
    AEffect effect{};
};

// The second data byte is always 0x40, which lets a test check that it arrives unchanged. The
// casts carry status bytes from 0x80 up into the record's char array with their bits intact.
VstMidiEvent midiEvent(uint8_t status, uint8_t data1, int32_t deltaFrames) {
    VstMidiEvent e{};
    e.type = kVstMidiType;
    e.byteSize = sizeof(VstMidiEvent);
    e.deltaFrames = deltaFrames;
    e.midiData[0] = static_cast<char>(status);
    e.midiData[1] = static_cast<char>(data1);
    e.midiData[2] = 0x40;
    return e;
}

// A VstEvents record with room for any number of pointers.
struct EventList {
    // Copies the pointers but not the events behind them, so the events must outlive the list. The
    // buffer holds a whole VstEvents plus one pointer per event, so it is large enough whatever
    // room the record's own array has, and also for an empty list.
    explicit EventList(std::vector<VstEvent*> list) : pointers(std::move(list)) {
        storage.resize(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(storage.data());
        events->numEvents = static_cast<int32_t>(pointers.size());
        std::memcpy(events->events, pointers.data(), pointers.size() * sizeof(VstEvent*));
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(storage.data()); }
    std::vector<VstEvent*> pointers;
    std::vector<unsigned char> storage;
};

struct TextCase {
    const char* what;
    int32_t opcode;
    int32_t index;
    std::string expected;
};

}  // namespace

// Each opcode has its own limit: 31 characters for parameter texts, 32 for the effect name, 64 for
// the vendor and 24 for program names. The product text is expected to be the effect name.
TEST(DispatcherTexts, CutToTheLimitWithOneZeroByteAndNothingMore) {
    ProbePlugin plugin;
    plugin.addProgram(std::string(30, 'p'), nullptr, 0);
    Bound call(plugin);
    const TextCase cases[] = {
        {"param name", effGetParamName, 0, kName40.substr(0, 31)},
        {"param label", effGetParamLabel, 0, std::string(31, 'u')},
        {"effect name of exactly 32", effGetEffectName, 0, kEffectName32},
        {"vendor", effGetVendorString, 0, std::string(kVendor70).substr(0, 64)},
        {"product", effGetProductString, 0, kEffectName32},
        {"program name", effGetProgramName, 0, std::string(24, 'p')},
        {"program name indexed", effGetProgramNameIndexed, 0, std::string(24, 'p')},
    };
    for (const TextCase& c : cases) {
        // A new buffer for each case keeps the bytes of an earlier, longer text out of the
        // measured extent.
        GuardedText buffer;
        call(c.opcode, c.index, 0, buffer.data());
        EXPECT_EQ(buffer.text(), c.expected) << c.what;
        // The extent includes the zero byte: a parameter name cut to 31 characters takes 32 bytes,
        // while the 32-character effect name takes 33.
        EXPECT_EQ(buffer.extent(), c.expected.size() + 1) << c.what;
    }
}

// The display text is made from the value rather than stored, so the expected text is built with
// the parameter's own formatValue and then cut at 31.
TEST(DispatcherTexts, DisplayTextIsCutLikeTheOtherParameterTexts) {
    ProbePlugin plugin;
    ParameterInfo wide;
    wide.min = 0.0f;
    wide.max = 1e30f;
    wide.defaultValue = 1e30f;
    plugin.addParameter(wide);
    Bound call(plugin);
    GuardedText buffer;
    call(effGetParamDisplay, 3, 0, buffer.data());
    const std::string full = plugin.params[3].formatValue(plugin.getParameterPlain(3));
    // Without this check a short number format would let the test pass with nothing to cut.
    ASSERT_GT(full.size(), 31u);
    EXPECT_EQ(buffer.text(), full.substr(0, 31));
    EXPECT_EQ(buffer.extent(), 32u);
}

// With an empty program list, index 0 still counts as one program called Default, while 1 and -1
// are refused with 0 and leave the buffer alone.
TEST(DispatcherTexts, PluginWithoutProgramsAnswersDefault) {
    ProbePlugin plugin;
    Bound call(plugin);
    GuardedText current, first, second;
    call(effGetProgramName, 0, 0, current.data());
    EXPECT_EQ(current.text(), "Default");
    EXPECT_EQ(call(effGetProgramNameIndexed, 0, 0, first.data()), 1);
    EXPECT_EQ(first.text(), "Default");
    EXPECT_EQ(call(effGetProgramNameIndexed, 1, 0, second.data()), 0);
    EXPECT_TRUE(second.untouched());
    EXPECT_EQ(call(effGetProgramNameIndexed, -1, 0, second.data()), 0);
    // The answer tells whether the index exists, so a null buffer at a valid index still gets 1.
    EXPECT_EQ(call(effGetProgramNameIndexed, 0, 0, nullptr), 1);
    call(effSetProgram, 0, 0);
    EXPECT_FALSE(plugin.resetPending.load()) << "nothing to select";
}

TEST(DispatcherTexts, ProgramNameOfAnOutOfRangeCurrentProgramIsEmpty) {
    ProbePlugin plugin;
    plugin.addProgram("Only", nullptr, 0);
    // Set directly, past the one program at index 0, to reach a state that is neither a valid
    // program nor an empty list. The answer is then an empty text, a single zero byte, and not
    // Default.
    plugin.currentProgram = 3;
    Bound call(plugin);
    GuardedText buffer;
    call(effGetProgramName, 0, 0, buffer.data());
    EXPECT_EQ(buffer.text(), "");
    EXPECT_EQ(buffer.extent(), 1u);
}

TEST(DispatcherParameterProperties, NamesCutPerFieldAndStepsInNormalizedUnits) {
    ProbePlugin plugin;
    Bound call(plugin);
    VstParameterProperties props;
    // The fill differs from zero, so a byte the dispatcher neither writes nor clears stands out.
    std::memset(&props, 0xA5, sizeof props);
    ASSERT_EQ(call(effGetParameterProperties, 0, 0, &props), 1);
    EXPECT_EQ(std::string(props.label), kName40) << "the whole 40 characters";
    // The short label keeps 7 characters and a zero byte, and the long label below keeps 63 and a
    // zero byte.
    EXPECT_EQ(std::string(props.shortLabel), kName40.substr(0, 7));

    ASSERT_EQ(call(effGetParameterProperties, 1, 0, &props), 1);
    EXPECT_EQ(std::string(props.label), kName70.substr(0, 63));

    // The record is deliberately not refilled: it still holds the 63-character label of parameter
    // 1, so the byte comparison also shows that no tail of it survives behind "Steps".
    ASSERT_EQ(call(effGetParameterProperties, 2, 0, &props), 1);
    VstParameterProperties expected;
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.label, "Steps");
    std::strcpy(expected.shortLabel, "Steps");
    // The range is 13.6 wide, so the step is about 0.0735. The bounds are widened to double before
    // the subtraction because memcmp needs the same float bits, not just a close value.
    expected.flags = kVstParameterUsesFloatStep;
    // One step of the range -3.7 .. 9.9, as a fraction of it.
    expected.stepFloat = expected.smallStepFloat = expected.largeStepFloat =
        static_cast<float>(1.0 / (double{9.9f} - double{-3.7f}));
    EXPECT_EQ(std::memcmp(&props, &expected, sizeof props), 0) << "every other byte cleared";

    // The nearest indexes outside 0 to 2. A refused call returns 0 and must leave the record as it
    // was, which the first label byte shows.
    for (const int32_t bad : {-1, 3}) {
        std::memset(&props, 0xA5, sizeof props);
        EXPECT_EQ(call(effGetParameterProperties, bad, 0, &props), 0);
        EXPECT_EQ(static_cast<unsigned char>(props.label[0]), 0xA5);
    }
    EXPECT_EQ(call(effGetParameterProperties, 0, 0, nullptr), 0);
}

// Hosts read an integer range as the range of setParameter's values, so
// stepped parameters announce their steps in normalized units only.
TEST(DispatcherParameterProperties, SteppedKindsAnnounceNormalizedSteps) {
    // The last two members are the expected answer: flags is 0 and step is 0 where the parameter
    // has no usable step.
    struct StepCase {
        ParameterKind kind;
        float min, max;
        std::vector<std::string> choices;
        int32_t flags;
        float step;
    };
    // A step is one over the number of steps: three choices have two steps, so 0.5, and the
    // reversed range 8 to -2 has ten, so 0.1. There is no step for a single choice, an empty
    // choice list even with the range 0 to 1, an Int whose bounds are equal, or a range of 0.5,
    // which is shorter than one step.
    const std::vector<StepCase> cases = {
        {ParameterKind::Choice, 0, 2, {"a", "b", "c"}, kVstParameterUsesFloatStep, 0.5f},
        {ParameterKind::Choice, 0, 5, {"a", "b", "c", "d", "e", "f"}, kVstParameterUsesFloatStep, 0.2f},
        {ParameterKind::Choice, 0, 0, {"only"}, 0, 0.0f},
        {ParameterKind::Choice, 0, 1, {}, 0, 0.0f},
        {ParameterKind::Int, 1, 5, {}, kVstParameterUsesFloatStep, 0.25f},
        {ParameterKind::Int, 8, -2, {}, kVstParameterUsesFloatStep, 0.1f},
        {ParameterKind::Int, 4, 4, {}, 0, 0.0f},
        {ParameterKind::Int, 0, 0.5f, {}, 0, 0.0f},
    };
    for (const StepCase& c : cases) {
        // A new plug-in for each case keeps the added parameter at index 3.
        ProbePlugin plugin;
        ParameterInfo info;
        info.kind = c.kind;
        info.name = "Stepped";
        info.min = c.min;
        info.max = c.max;
        info.choices = c.choices;
        plugin.addParameter(info);
        Bound call(plugin);
        VstParameterProperties props;
        std::memset(&props, 0xA5, sizeof props);
        ASSERT_EQ(call(effGetParameterProperties, 3, 0, &props), 1);
        SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " " << c.min << ".." << c.max);
        EXPECT_EQ(props.flags, c.flags);
        EXPECT_EQ(props.stepFloat, c.step);
        EXPECT_EQ(props.smallStepFloat, c.step);
        EXPECT_EQ(props.largeStepFloat, c.step);
        // Zero here also means the fill was cleared, since untouched fields would hold the 0xA5
        // pattern.
        EXPECT_EQ(props.minInteger, 0);
        EXPECT_EQ(props.maxInteger, 0);
        EXPECT_EQ(props.stepInteger, 0);
        EXPECT_EQ(props.largeStepInteger, 0);
    }
}

TEST(DispatcherPins, PairsFromPinZeroAndOddLastPinIsMono) {
    ProbePlugin plugin;  // 5 inputs, 3 outputs
    Bound call(plugin);
    struct PinCase {
        int32_t opcode;
        int32_t pin;
        const char* label;
        const char* shortLabel;
        int32_t flags;
    };
    // Flags 3 marks a pin that starts a pair and 1 a pin that does not. Pins 1 and 3 are second in
    // their pairs, while input 4 and output 2 would start one but have no partner among 5 inputs
    // and 3 outputs. Labels count from 1, so pin 0 is "In 1".
    const PinCase cases[] = {
        {effGetInputProperties, 0, "In 1", "In1", 3},   {effGetInputProperties, 1, "In 2", "In2", 1},
        {effGetInputProperties, 3, "In 4", "In4", 1},   {effGetInputProperties, 4, "In 5", "In5", 1},
        {effGetOutputProperties, 0, "Out 1", "Out1", 3}, {effGetOutputProperties, 2, "Out 3", "Out3", 1},
    };
    for (const PinCase& c : cases) {
        VstPinProperties props;
        std::memset(&props, 0xA5, sizeof props);
        ASSERT_EQ(call(c.opcode, c.pin, 0, &props), 1) << c.label;
        VstPinProperties expected;
        std::memset(&expected, 0, sizeof expected);
        std::strcpy(expected.label, c.label);
        std::strcpy(expected.shortLabel, c.shortLabel);
        expected.flags = c.flags;
        EXPECT_EQ(std::memcmp(&props, &expected, sizeof props), 0) << c.label;
    }
    // Pin 2 (stereo start) pairs with pin 3.
    VstPinProperties props{};
    call(effGetInputProperties, 2, 0, &props);
    EXPECT_EQ(props.flags, 3);
    // The first pin past the end equals the channel count: 5 for inputs, 3 for outputs.
    for (const auto& [opcode, pin] : {std::pair{effGetInputProperties, 5},
                                      std::pair{effGetOutputProperties, 3},
                                      std::pair{effGetInputProperties, -1}}) {
        std::memset(&props, 0xA5, sizeof props);
        EXPECT_EQ(call(opcode, pin, 0, &props), 0);
        EXPECT_EQ(static_cast<unsigned char>(props.label[0]), 0xA5);
    }
    EXPECT_EQ(call(effGetInputProperties, 0, 0, nullptr), 0);
}

TEST(DispatcherMidi, QueueTakesTheFirst1024EventsAcrossCalls) {
    ProbePlugin plugin;
    Bound call(plugin);
    std::vector<VstMidiEvent> events;
    // The frame offset numbers the events, so the order and the point of the cut can be checked
    // later; data1 wraps at 128 to stay a valid MIDI data byte.
    for (int i = 0; i < 1100; ++i) events.push_back(midiEvent(0x90, static_cast<uint8_t>(i % 128), i));
    std::vector<VstEvent*> pointers;
    // The addresses are taken once the vector is complete, because a later push_back could move
    // the events and leave the pointers dangling.
    for (VstMidiEvent& e : events) pointers.push_back(reinterpret_cast<VstEvent*>(&e));

    // Split over two calls: the queue accumulates until it is full.
    EventList firstPart({pointers.begin(), pointers.begin() + 1000});
    EventList secondPart({pointers.begin() + 1000, pointers.end()});
    EXPECT_EQ(call(effProcessEvents, 0, 0, firstPart.get()), 1);
    EXPECT_EQ(plugin.midiIn.count, 1000);
    // Of these 100 events 24 still fit and 76 are dropped, yet the call answers 1 as if it had
    // taken them all.
    EXPECT_EQ(call(effProcessEvents, 0, 0, secondPart.get()), 1);
    ASSERT_EQ(plugin.midiIn.count, 1024);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(plugin.midiIn.messages[i].frameOffset, i);
        ASSERT_EQ(plugin.midiIn.messages[i].data1, i % 128);
    }
    // On a full queue the same events change nothing, and the answer stays 1.
    EXPECT_EQ(call(effProcessEvents, 0, 0, secondPart.get()), 1);
    EXPECT_EQ(plugin.midiIn.count, 1024);

    call(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.midiIn.count, 0) << "resume discards queued MIDI";

    // All 1100 events in one call: the limit holds inside a single list too, and the last one kept
    // is number 1023.
    EventList all(pointers);
    call(effProcessEvents, 0, 0, all.get());
    EXPECT_EQ(plugin.midiIn.count, 1024);
    EXPECT_EQ(plugin.midiIn.messages[1023].frameOffset, 1023);
}

TEST(DispatcherMidi, SizesFromStatusOffsetsClampedAndOthersSkipped) {
    struct SizeCase {
        uint8_t status;
        uint8_t size;
    };
    // From 0x80 to 0xEF the high four bits decide: 0xC and 0xD give 2 bytes, the others 3. From
    // 0xF0 up each status has its own size, such as 3 for 0xF2 and 1 for 0xF8. A first byte below
    // 0x80 is kept and counted as 3.
    const SizeCase cases[] = {
        {0x80, 3}, {0x90, 3}, {0xAF, 3}, {0xB0, 3}, {0xBF, 3}, {0xC3, 2}, {0xC0, 2},
        {0xD0, 2}, {0xDF, 2}, {0xE0, 3}, {0xEF, 3}, {0xF0, 1}, {0xF1, 2}, {0xF2, 3},
        {0xF3, 2}, {0xF6, 1}, {0xF7, 1}, {0xF8, 1}, {0xFF, 1}, {0x00, 3}, {0x7F, 3},
    };
    ProbePlugin plugin;
    Bound call(plugin);
    std::vector<VstMidiEvent> midi;
    for (const SizeCase& c : cases) midi.push_back(midiEvent(c.status, 1, 7));
    // Stored last, so its index equals the number of cases; the negative offset must come out as
    // 0, the start of the block.
    midi.push_back(midiEvent(0x90, 60, -5));
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    sysex.byteSize = sizeof sysex;
    // The null pointer and the sysex event come first, so if either took a place in the queue,
    // every message after it would be compared with the wrong case.
    std::vector<VstEvent*> pointers = {nullptr, &sysex};
    for (VstMidiEvent& e : midi) pointers.push_back(reinterpret_cast<VstEvent*>(&e));
    EventList list(pointers);
    EXPECT_EQ(call(effProcessEvents, 0, 0, list.get()), 1);

    ASSERT_EQ(plugin.midiIn.count, static_cast<int32_t>(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MidiMessage& m = plugin.midiIn.messages[i];
        EXPECT_EQ(m.status, cases[i].status);
        EXPECT_EQ(m.size, cases[i].size) << std::hex << int(cases[i].status);
        EXPECT_EQ(m.data1, 1);
        EXPECT_EQ(m.data2, 0x40);
        EXPECT_EQ(m.frameOffset, 7);
    }
    EXPECT_EQ(plugin.midiIn.messages[std::size(cases)].frameOffset, 0) << "deltaFrames -5";

    VstEvents empty{};
    EXPECT_EQ(call(effProcessEvents, 0, 0, &empty), 1);
    // A negative count is treated like an empty list, and so is a null list below: the answer is 1
    // and the queue keeps its length.
    empty.numEvents = -3;
    EXPECT_EQ(call(effProcessEvents, 0, 0, &empty), 1);
    EXPECT_EQ(call(effProcessEvents, 0, 0, nullptr), 1);
    EXPECT_EQ(plugin.midiIn.count, static_cast<int32_t>(std::size(cases)) + 1);
}

TEST(DispatcherLifecycle, ResumeTwicePreparesOnceAndResetsTwice) {
    ProbePlugin plugin;
    Bound call(plugin);
    // The rate travels in the float argument and the block size in value. Both calls just store
    // their number; preparation waits for the resume, as the zero count below shows.
    call(effSetSampleRate, 0, 0, nullptr, 88200.0f);
    call(effSetBlockSize, 0, -7);  // any value is taken as it is
    EXPECT_EQ(plugin.sampleRate, 88200.0);
    EXPECT_EQ(plugin.maxBlockSize, -7);
    EXPECT_EQ(plugin.prepareCalls, 0);

    call(effMainsChanged, 0, 1);
    // Nothing changed since the first resume, so the plug-in is still prepared and just gets
    // another reset.
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.prepareCalls, 1);
    EXPECT_EQ(plugin.resetCalls, 2);
    EXPECT_EQ(plugin.lastRate, 88200.0);
    EXPECT_EQ(plugin.lastBlock, -7);
    EXPECT_TRUE(plugin.prepared);

    // Set by hand, as a program change would do, to show that suspending neither resets the
    // plug-in nor uses up the request.
    plugin.resetPending.store(true);
    call(effMainsChanged, 0, 0);
    EXPECT_EQ(plugin.resetCalls, 2);
    EXPECT_TRUE(plugin.resetPending.load()) << "switching off leaves a pending reset";

    // A new block size makes the earlier preparation stale: prepared drops at once, and the next
    // resume calls setSampleRate again with 256.
    call(effSetBlockSize, 0, 256);
    EXPECT_FALSE(plugin.prepared);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(plugin.prepareCalls, 2);
    EXPECT_EQ(plugin.lastBlock, 256);
}

TEST(DispatcherCapabilities, AnswersFollowTheMidiRolesOfThePlugin) {
    // One row for each role. The canDo answers are 1 for yes and -1 for a definite no, and the
    // channel counts are 16 or 0 to match.
    struct Role {
        bool instrument, receives, sends;
        intptr_t receiveAnswer, sendAnswer, midiIn, midiOut, category;
        int32_t flags;
    };
    const Role roles[] = {
        {false, false, false, -1, -1, 0, 0, kPlugCategEffect, 0x30},
        {true, false, false, 1, -1, 16, 0, kPlugCategSynth, 0x130},
        {false, true, false, 1, -1, 16, 0, kPlugCategEffect, 0x30},
        {false, false, true, -1, 1, 0, 16, kPlugCategEffect, 0x30},
    };
    for (const Role& r : roles) {
        // These plug-ins go through createEffect because the test reads effect->flags, which a
        // bare Bound record leaves at zero. Each role is set inside its factory, so it is in place
        // before the finished record comes back.
        AEffect* effect = nullptr;
        if (r.instrument)
            effect = createEffect(nullptr, []() -> Plugin* {
                auto* p = new ProbePlugin;
                p->isInstrument = true;
                return p;
            });
        else if (r.receives)
            effect = createEffect(nullptr, []() -> Plugin* {
                auto* p = new ProbePlugin;
                p->acceptsMidi = true;
                return p;
            });
        else if (r.sends)
            effect = createEffect(nullptr, []() -> Plugin* {
                auto* p = new ProbePlugin;
                p->producesMidi = true;
                return p;
            });
        else
            effect = createEffect(nullptr, []() -> Plugin* { return new ProbePlugin; });
        ASSERT_NE(effect, nullptr);
        const auto canDo = [effect](const char* text) {
            return dispatch(effect, effCanDo, 0, 0, const_cast<char*>(text), 0.0f);
        };
        SCOPED_TRACE(testing::Message() << r.instrument << r.receives << r.sends);
        EXPECT_EQ(effect->flags, r.flags);
        EXPECT_EQ(canDo("receiveVstEvents"), r.receiveAnswer);
        EXPECT_EQ(canDo("receiveVstMidiEvent"), r.receiveAnswer);
        EXPECT_EQ(canDo("sendVstEvents"), r.sendAnswer);
        EXPECT_EQ(canDo("sendVstMidiEvent"), r.sendAnswer);
        EXPECT_EQ(canDo("receiveVstTimeInfo"), 1);
        EXPECT_EQ(dispatch(effect, effGetNumMidiInputChannels, 0, 0, nullptr, 0.0f), r.midiIn);
        EXPECT_EQ(dispatch(effect, effGetNumMidiOutputChannels, 0, 0, nullptr, 0.0f), r.midiOut);
        EXPECT_EQ(dispatch(effect, effGetPlugCategory, 0, 0, nullptr, 0.0f), r.category);
        // Closing deletes the plug-in that the factory allocated, so neither it nor the record is
        // used after this.
        dispatch(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

TEST(DispatcherCapabilities, MpeAnswersDependOnTheEnableRole) {
    ProbePlugin plugin;
    Bound call(plugin);
    char mpe[] = "MPE";
    char kyxMpe[] = "kyxMPESettings";
    EXPECT_EQ(call(effCanDo, 0, 0, mpe), 0);
    EXPECT_EQ(call(effCanDo, 0, 0, kyxMpe), 0);
    // Index 0 is a real parameter, so it must count as support; the plug-in's initial value stands
    // for no enable parameter and gives 0.
    plugin.mpeEnableParam = 0;
    EXPECT_EQ(call(effCanDo, 0, 0, mpe), 1);
    EXPECT_EQ(call(effCanDo, 0, 0, kyxMpe), 1);
}

TEST(DispatcherIdentity, NumbersAndNullPointersOfTheTextOpcodes) {
    ProbePlugin plugin;
    Bound call(plugin);
    EXPECT_EQ(call(effGetVendorVersion), 7);
    EXPECT_EQ(call(effGetTailSize), 12345);
    EXPECT_EQ(call(effGetVstVersion), 2400);
    // These three accept a null buffer and still answer 1, while the group below answers 0.
    for (const int32_t opcode : {effGetEffectName, effGetVendorString, effGetProductString})
        EXPECT_EQ(call(opcode, 0, 0, nullptr), 1) << opcode;
    for (const int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay,
                                 effGetProgramName, effCanDo, effString2Parameter, effGetChunk})
        EXPECT_EQ(call(opcode, 0, 0, nullptr), 0) << opcode;
}

TEST(DispatcherIdentity, RecordWithoutObjectAnswersNothing) {
    // Zeroed, so object is null. The version opcode answers 2400 for a bound plug-in, so its 0
    // here shows that the missing object is noticed before the opcode is looked at.
    AEffect bare{};
    GuardedText buffer;
    for (const int32_t opcode : {effClose, effGetEffectName, effGetVstVersion, effGetVendorVersion,
                                 effSetProcessPrecision, effGetPlugCategory}) {
        EXPECT_EQ(dispatch(&bare, opcode, 0, 0, buffer.data(), 0.0f), 0) << opcode;
    }
    EXPECT_TRUE(buffer.untouched());
    EXPECT_EQ(dispatch(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
}

namespace {
// Kept outside the plug-in, since the test reads it after the plug-in is gone.
int gDestroyed = 0;
struct CountedPlugin : ProbePlugin {
    ~CountedPlugin() override { ++gDestroyed; }
};
}  // namespace

TEST(DispatcherLifecycle, CloseDestroysThePlugin) {
    // Cleared first so that a repeated run in the same process still counts from zero.
    gDestroyed = 0;
    AEffect* effect = createEffect(nullptr, []() -> Plugin* { return new CountedPlugin; });
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(dispatch(effect, effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(gDestroyed, 1);
}

namespace {

// Four switches and a program that turns all of them on; parameters 0 and 1
// double as the two lock switches.
class LockProbe : public ProbePlugin {
public:
    LockProbe() {
        // Drops the three parameters of ProbePlugin so that the switches get indexes 0 to 3. The
        // values go too, to keep both lists in step.
        params.clear();
        values.clear();
        for (int i = 0; i < 4; ++i) {
            ParameterInfo sw;
            sw.kind = ParameterKind::Bool;
            sw.name = "Switch";
            addParameter(sw);
        }
        const ProgramValue allOn[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
        addProgram("All on", allOn, std::size(allOn));
        lockSwitch1Param = 0;
        lockSwitch2Param = 1;
        // One entry per parameter, read as bits: parameter 2 is held by switch 1, parameter 3 by
        // switch 2, and 0 means never locked. The two lock switches have 0, so a program can
        // change them.
        lockGroups = {0, 0, 1, 2};
    }
    // Records the changes in the order they arrive, which the tests compare with the expected
    // list.
    void parameterChanged(int32_t index, float plain) override { changes.emplace_back(index, plain); }
    std::vector<std::pair<int32_t, float>> changes;
};

}  // namespace

TEST(DispatcherPrograms, LockGroupsProtectOnlyWhenMpeIsSupported) {
    struct LockCase {
        const char* what;
        // An enable parameter of -1 means no MPE support, and then the locks are ignored; 3 is
        // simply an existing parameter.
        int32_t mpeEnable;
        float switch1, switch2;
        std::vector<int32_t> applied;
    };
    // The locks are those in force before the program: it turns on both switches itself, yet with
    // both off at the start parameters 2 and 3 are still applied. With switch 1 on, group 1 is
    // held, so parameter 2 keeps its value and 3 changes.
    const LockCase cases[] = {
        {"no MPE: every parameter, locks or not", -1, 1, 1, {0, 1, 2, 3}},
        {"switches off", 3, 0, 0, {0, 1, 2, 3}},
        {"switch 1 locks group bit 1", 3, 1, 0, {0, 1, 3}},
        {"switch 2 locks group bit 2", 3, 0, 1, {0, 1, 2}},
        {"both", 3, 1, 1, {0, 1}},
    };
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        LockProbe plugin;
        plugin.mpeEnableParam = c.mpeEnable;
        plugin.setParameterNormalized(0, c.switch1);
        plugin.setParameterNormalized(1, c.switch2);
        plugin.setParameterNormalized(2, 0.0f);
        plugin.setParameterNormalized(3, 0.0f);
        // Forgets whatever the setup above reported, leaving just the changes made by the program.
        plugin.changes.clear();
        Bound call(plugin);
        call(effSetProgram, 0, 0);
        std::vector<int32_t> applied;
        for (const auto& [index, plain] : plugin.changes) {
            applied.push_back(index);
            EXPECT_EQ(plain, 1.0f);
        }
        EXPECT_EQ(applied, c.applied);
        for (int32_t i = 0; i < 4; ++i) {
            const bool wasApplied = std::find(applied.begin(), applied.end(), i) != applied.end();
            // A locked parameter must keep the value set up above, so the expected value depends
            // on whether it was applied.
            const float before = i == 0 ? c.switch1 : i == 1 ? c.switch2 : 0.0f;
            EXPECT_EQ(plugin.getParameterNormalized(i), wasApplied ? 1.0f : before) << i;
        }
        // Selecting a program asks for a reset even when locks held some parameters back.
        EXPECT_TRUE(plugin.resetPending.load());
    }
}

TEST(DispatcherPrograms, ShortProgramAndShortLockListApplyWhatTheyCover) {
    LockProbe plugin;
    // Has two values for four parameters and becomes index 1, after "All on".
    plugin.programs.push_back({"Short", {1.0f, 1.0f}});
    plugin.mpeEnableParam = 3;
    plugin.lockGroups = {1};  // parameter 0 in group 1; the others count as 0
    // Parameter 0 is switch 1 and also in group 1, so turning it on locks the switch itself.
    // Parameters 2 and 3 lie beyond the program's two values, which leaves parameter 1 as the one
    // change.
    plugin.setParameterNormalized(0, 1.0f);
    plugin.changes.clear();
    Bound call(plugin);
    call(effSetProgram, 0, 1);
    ASSERT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.changes[0].first, 1);
    EXPECT_EQ(call(effGetProgram), 1);
}
