// VelkSpireBand's record, identity and capability answers as a host reads
// them from the built library.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "GuardedText.h"
#include "PluginHost.h"
#include "limiter/ExpectedParameters.h"

using namespace vsbtest;

namespace {

// A snapshot taken through the host's own getParameter, compared before and after calls that must
// not change anything.
std::vector<float> allValues(const Instance& plugin) {
    std::vector<float> v;
    for (int32_t i = 0; i < plugin->numParams; ++i) v.push_back(plugin.getParameter(i));
    return v;
}

}  // namespace

// Hosts read these fields directly, without calling the plug-in, so a changed value reaches them
// unannounced. The counts return elsewhere in these tests: program 3 must exist among the 6, and
// 59 is used as the first invalid parameter index.
TEST(VelkSpireBandRecord, EveryFieldOfTheAEffect) {
    Instance plugin;
    const AEffect& e = *plugin.get();
    EXPECT_EQ(e.magic, fourCharCode('V', 's', 't', 'P'));
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_EQ(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    EXPECT_EQ(e.numPrograms, 6);
    EXPECT_EQ(e.numParams, 59);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // 0x10 announces processReplacing and 0x20 state saved as chunks. The bits for an editor, a
    // synth and double precision are clear, the last in line with the null processDoubleReplacing
    // above.
    EXPECT_EQ(e.flags, 0x30);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.initialDelay, 384);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_EQ(e.uniqueID, 0x56534244);  // 'VSBD', V in the top byte
    EXPECT_EQ(e.version, 1100);
    for (const char c : e.future) ASSERT_EQ(c, 0);
}

TEST(VelkSpireBandIdentity, TextsAndNumbers) {
    Instance plugin;
    const std::pair<int32_t, const char*> texts[] = {
        {effGetEffectName, "VelkSpireBand"},
        {effGetVendorString, "Velk"},
        {effGetProductString, "VelkSpireBand"},
    };
    for (const auto& [opcode, expected] : texts) {
        GuardedText buffer;
        EXPECT_EQ(plugin.dispatch(opcode, 0, 0, buffer.data()), 1) << opcode;
        EXPECT_EQ(buffer.text(), expected);
        // The text and its terminator are all that may be written; padding the rest of the buffer
        // would already fail.
        EXPECT_EQ(buffer.extent(), std::strlen(expected) + 1);
    }
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 1100);
    EXPECT_EQ(plugin.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(plugin.dispatch(effGetTailSize), 0);
    EXPECT_EQ(plugin.dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(plugin.dispatch(effGetNumMidiInputChannels), 0);
    EXPECT_EQ(plugin.dispatch(effGetNumMidiOutputChannels), 0);
}

TEST(VelkSpireBandIdentity, CapabilityTextsAreMatchedExactly) {
    Instance plugin;
    // In VST 2 an answer of 1 means yes, -1 means no and 0 means not known. Changed case, a
    // trailing space or an added letter must therefore give 0 and not the answer of the similar
    // text.
    const std::pair<const char*, intptr_t> cases[] = {
        {"receiveVstEvents", -1}, {"receiveVstMidiEvent", -1}, {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1}, {"receiveVstTimeInfo", 1},   {"MPE", 0},
        {"kyxMPESettings", 0},    {"bypass", -1},              {"offline", -1},
        {"Bypass", 0},            {"BYPASS", 0},               {"bypass ", 0},
        {"Offline", 0},           {"receivevstevents", 0},     {"", 0},
        {"receiveVstTimeInfoX", 0}, {"mpe", 0},                {"plugAsChannelInsert", 0},
    };
    for (const auto& [text, answer] : cases) {
        // dispatch takes a writable pointer, which the constant text cannot supply.
        std::string copy = text;
        EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, copy.data()), answer) << '"' << text << '"';
    }
    EXPECT_EQ(plugin.dispatch(effCanDo, 0, 0, nullptr), 0);
}

// Only the first pin of each pair carries the stereo flag; it tells the host that this pin and the
// next belong together.
TEST(VelkSpireBandIdentity, StereoPinsInAndOut) {
    Instance plugin;
    struct PinCase {
        int32_t opcode;
        int32_t pin;
        const char* label;
        const char* shortLabel;
        int32_t flags;
    };
    const PinCase cases[] = {
        {effGetInputProperties, 0, "In 1", "In1", kVstPinIsActive | kVstPinIsStereo},
        {effGetInputProperties, 1, "In 2", "In2", kVstPinIsActive},
        {effGetOutputProperties, 0, "Out 1", "Out1", kVstPinIsActive | kVstPinIsStereo},
        {effGetOutputProperties, 1, "Out 2", "Out2", kVstPinIsActive},
    };
    for (const PinCase& c : cases) {
        VstPinProperties props;
        // The filler shows which bytes the plug-in wrote. The comparison covers the whole record,
        // so unused fields and the space after each label have to be cleared to zero as well.
        std::memset(&props, 0xA5, sizeof props);
        ASSERT_EQ(plugin.dispatch(c.opcode, c.pin, 0, &props), 1) << c.label;
        VstPinProperties expected;
        std::memset(&expected, 0, sizeof expected);
        std::strcpy(expected.label, c.label);
        std::strcpy(expected.shortLabel, c.shortLabel);
        expected.flags = c.flags;
        EXPECT_EQ(std::memcmp(&props, &expected, sizeof props), 0) << c.label;
    }
    for (const int32_t opcode : {effGetInputProperties, effGetOutputProperties}) {
        for (const int32_t pin : {2, -1}) {
            VstPinProperties props;
            std::memset(&props, 0xA5, sizeof props);
            EXPECT_EQ(plugin.dispatch(opcode, pin, 0, &props), 0) << pin;
            // For a pin that does not exist the record must stay as the caller left it. The cast
            // is needed because char may be signed, and 0xA5 would then compare as -91.
            EXPECT_EQ(static_cast<unsigned char>(props.label[0]), 0xA5);
        }
        EXPECT_EQ(plugin.dispatch(opcode, 0, 0, nullptr), 0);
    }
}

TEST(VelkSpireBandIdentity, OnlySinglePrecisionProcessing) {
    Instance plugin;
    EXPECT_EQ(plugin.dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32), 1);
    EXPECT_EQ(plugin.dispatch(effSetProcessPrecision, 0, kVstProcessPrecision64), 0);
    EXPECT_EQ(plugin.dispatch(effSetProcessPrecision, 0, 2), 0);
    EXPECT_EQ(plugin.dispatch(effSetProcessPrecision, 0, -1), 0);
}

TEST(VelkSpireBandIdentity, UnlistedOpcodesAnswerZeroAndTouchNothing) {
    // Opcodes that have an answer of their own. One that gains support has to be added here, or
    // the loop below expects 0 from it. The 31 entries leave 49 numbers up to 79, and the seven
    // outside that range make 56, each sent with three indices.
    const std::set<int32_t> handled = {1,  2,  3,  5,  6,  7,  8,  10, 11, 12, 23,
                                       24, 25, 26, 27, 29, 33, 34, 35, 45, 47, 48,
                                       49, 50, 51, 52, 56, 58, 77, 78, 79};
    std::vector<int32_t> opcodes = {INT_MIN, -1, 80, 81, 128, 1000, INT_MAX};
    for (int32_t op = 0; op <= 79; ++op)
        if (handled.count(op) == 0) opcodes.push_back(op);

    Instance plugin;
    // A program other than the first makes an accidental reset or program change visible in the
    // checks at the end.
    plugin.dispatch(effSetProgram, 0, 3);
    const std::vector<float> before = allValues(plugin);
    for (const int32_t opcode : opcodes) {
        for (const int32_t index : {0, 3, -1}) {
            GuardedText buffer;
            EXPECT_EQ(plugin.dispatch(opcode, index, 1, buffer.data(), 48000.0f), 0) << opcode;
            EXPECT_TRUE(buffer.untouched()) << opcode;
        }
    }
    EXPECT_EQ(plugin.dispatch(effGetProgram), 3);
    EXPECT_EQ(allValues(plugin), before);
    // Opcode 4, which sets the program name, is among those tried with a text buffer, so the name
    // must be shown to have survived.
    GuardedText name;
    plugin.dispatch(effGetProgramName, 0, 0, name.data());
    EXPECT_EQ(name.text(), "Punch Preserve");
}

// Near misses in letter case and byte order. Each of the seven indices is combined with three
// values, and all 21 calls must answer 0 and write nothing.
TEST(VelkSpireBandIdentity, VendorSpecificAnswersOnlyItsTwoCodes) {
    Instance plugin;
    const int32_t indices[] = {0, 1, -1, fourCharCode('m', 'p', 'e', 's'),
                               fourCharCode('K', 'Y', 'X', 's'), fourCharCode('s', 'x', 'Y', 'K'),
                               fourCharCode('s', 'E', 'P', 'M')};
    for (const int32_t index : indices) {
        for (const intptr_t value : {0, 1, 2}) {
            GuardedText buffer;
            EXPECT_EQ(plugin.dispatch(effVendorSpecific, index, value, buffer.data()), 0) << index;
            EXPECT_TRUE(buffer.untouched()) << index;
        }
    }
}

TEST(VelkSpireBandParameterProperties, EveryParameterByKind) {
    Instance plugin;
    const auto& expected = expectedParameters();
    // Stops here on a wrong count, since the loop below indexes the expected table by the
    // plug-in's number of parameters.
    ASSERT_EQ(plugin->numParams, static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < plugin->numParams; ++i) {
        const ExpectedParameter& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.id);
        VstParameterProperties props;
        std::memset(&props, 0xA5, sizeof props);
        ASSERT_EQ(plugin.dispatch(effGetParameterProperties, i, 0, &props), 1);
        VstParameterProperties want;
        std::memset(&want, 0, sizeof want);
        std::strcpy(want.label, e.name);
        // Copies at most seven characters into the zeroed field, which leaves a terminator after a
        // longer name.
        std::strncpy(want.shortLabel, e.name, 7);
        switch (e.kind) {
            case kyx::ParameterKind::Choice:
                // Steps in normalized units: hosts pass setParameter values
                // in the announced range.
                want.flags = kVstParameterUsesFloatStep;
                // Three choices give a step of 1 / 2 = 0.5, which reaches 0, 0.5 and 1. A choice
                // parameter needs at least two entries here, or this divides by zero.
                want.stepFloat = want.smallStepFloat = want.largeStepFloat =
                    1.0f / static_cast<float>(e.choices.size() - 1);
                break;
            case kyx::ParameterKind::Bool:
                want.flags = kVstParameterIsSwitch;
                break;
            // The remaining kinds announce only their names, with no flags and no step sizes.
            default:
                break;
        }
        EXPECT_EQ(std::memcmp(&props, &want, sizeof props), 0)
            << "label '" << props.label << "' flags " << props.flags;
        EXPECT_EQ(plugin.dispatch(effCanBeAutomated, i), e.automatable ? 1 : 0);
    }
    // Left unfilled because only the answers are checked from here on. Index 59 is one past the
    // last parameter.
    VstParameterProperties props;
    EXPECT_EQ(plugin.dispatch(effGetParameterProperties, 59, 0, &props), 0);
    EXPECT_EQ(plugin.dispatch(effGetParameterProperties, -1, 0, &props), 0);
    EXPECT_EQ(plugin.dispatch(effGetParameterProperties, 0, 0, nullptr), 0);
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, 59), 0);
    EXPECT_EQ(plugin.dispatch(effCanBeAutomated, -1), 0);
}
