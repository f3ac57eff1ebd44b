// The MPE settings exchange: reading and writing the record, host
// notification, refusals, and the lock it places on programs and chunks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "MpeSettings.h"
#include "Plugin.h"
#include "TestParameters.h"

using namespace kyx;

namespace {

// Positions follow the order of the addParameter calls in MpePlugin; adding or moving one there
// must be matched here.
enum Index : int32_t { kEnable, kZone, kChannels, kBend, kLock, kGain, kOther };

// Global because the host callback is a plain function with no state of its own. Each MpePlugin
// constructor empties it, so a plug-in built later wipes what an earlier one sent.
std::vector<std::pair<int32_t, float>> gAutomations;

intptr_t recordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    if (opcode == vst::audioMasterAutomate) gAutomations.emplace_back(index, opt);
    return 0;
}

class MpePlugin : public Plugin {
public:
    // Without roles the parameters exist all the same, but nothing links them to MPE, which is
    // what makes the requests refuse.
    explicit MpePlugin(bool assignRoles = true) {
        addParameter(kyxtest::boolParameter("mpe"));
        addParameter(makeChoiceParameter("zone", "Zone", {"Lower", "Upper"}, 0));
        addParameter(kyxtest::intParameter("channels", 0.0f, 15.0f, 15.0f));
        addParameter(kyxtest::intParameter("bend", 0.0f, 96.0f, 48.0f));
        addParameter(kyxtest::boolParameter("lock"));
        addParameter(kyxtest::floatParameter("gain", -60.0f, 0.0f));
        addParameter(kyxtest::floatParameter("other", -60.0f, 0.0f));
        // The switches are not listed and take their default, off, so selecting this program would
        // turn MPE and the lock off unless the lock holds them.
        const ProgramValue overrides[] = {{kChannels, 3.0f}, {kGain, -30.0f}, {kOther, -30.0f}};
        addProgram("Factory", overrides, 3);
        if (assignRoles) {
            mpeEnableParam = kEnable;
            mpeZoneParam = kZone;
            mpeChannelsParam = kChannels;
            mpeBendRangeParam = kBend;
            lockSwitch1Param = kLock;
        }
        // Six entries for seven parameters. Gain has no MPE role but shares group 1, so it is
        // locked along with the MPE settings; a parameter without an entry is not locked.
        lockGroups = {1, 1, 1, 1, 1, 1};  // "other" lies beyond the list
        effect = &record_;
        hostCallback = &recordingHost;
        gAutomations.clear();
    }
    void processBlock(AudioBlock&) override {}

private:
    vst::AEffect record_{};
};

MpeSettings filledRecord(uint8_t fill) {
    MpeSettings s;
    std::memset(&s, fill, sizeof s);
    s.size = sizeof(MpeSettings);
    return s;
}

// Version stays 0 from the fill; a write is accepted without it.
MpeSettings writeRecord(int32_t enabled, int32_t zone, int32_t first, int32_t last, int32_t bend) {
    MpeSettings s = filledRecord(0);
    s.enabled = enabled;
    s.zone = zone;
    s.firstMemberChannel = first;
    s.lastMemberChannel = last;
    s.bendRange = bend;
    return s;
}

TEST(MpeSettings, ReadReportsZoneChannelsAndBend) {
    struct Case {
        float enable, zone, channels, bend;
        int32_t enabled, upper, first, last;
    };
    // The lower zone counts up from channel 1 and the upper zone down from 14: 7 channels in the
    // upper zone run from 15 - 7 = 8 to 14.
    const Case cases[] = {
        {1.0f, 0.0f, 15.0f, 48.0f, 1, 0, 1, 15},
        {0.0f, 1.0f, 7.0f, 2.0f, 0, 1, 8, 14},
        {1.0f, 0.0f, 0.0f, 0.0f, 1, 0, 1, 1},  // no member channel still reports one
        {1.0f, 1.0f, 0.0f, 96.0f, 1, 1, 14, 14},
    };
    for (const Case& c : cases) {
        MpePlugin plugin;
        plugin.setParameterPlain(kEnable, c.enable);
        plugin.setParameterPlain(kZone, c.zone);
        plugin.setParameterPlain(kChannels, c.channels);
        plugin.setParameterPlain(kBend, c.bend);
        // The 0xAB fill exposes any field or reserved byte that the read fails to write.
        MpeSettings s = filledRecord(0xAB);
        s.size = 100;  // a larger record is fine; its size stays as the host wrote it
        ASSERT_EQ(plugin.handleMpeRequest(kMpeRead, &s), 1);
        EXPECT_EQ(s.size, 100);
        EXPECT_EQ(s.version, 1);
        EXPECT_EQ(s.enabled, c.enabled);
        EXPECT_EQ(s.zone, c.upper);
        EXPECT_EQ(s.firstMemberChannel, c.first);
        EXPECT_EQ(s.lastMemberChannel, c.last);
        EXPECT_EQ(s.bendRange, static_cast<int32_t>(c.bend));
        for (const uint8_t b : s.reserved) ASSERT_EQ(b, 0);
    }
}

TEST(MpeSettings, WriteClampsChannelsAndBendRange) {
    struct Case {
        const char* what;
        MpeSettings record;
        float enable, zone, channels, bend;
    };
    // A zone is sized by its far end only: the lower one by the last channel, the upper one by 15
    // minus the first, so channel 10 gives 5. The size is limited to 1 at the bottom and 15 at the
    // top, and the bend to 0 to 96. 15 - INT32_MIN does not fit an int32_t, so that row needs the
    // channel limited or widened before the subtraction.
    const Case cases[] = {
        {"upper zone from channel 10", writeRecord(1, 1, 10, 0, 12), 1, 1, 5, 12},
        {"lower zone up to channel 20", writeRecord(1, 0, 0, 20, 2), 1, 0, 15, 2},
        {"lower zone up to channel 0", writeRecord(1, 0, 5, 0, 2), 1, 0, 1, 2},
        {"bend 200", writeRecord(7, 0, 0, 4, 200), 1, 0, 4, 96},
        {"bend -3", writeRecord(0, 0, 0, 4, -3), 0, 0, 4, 0},
        {"zone 2 is the lower zone", writeRecord(1, 2, 3, 9, 24), 1, 0, 9, 24},
        {"extreme first channel", writeRecord(1, 1, INT32_MIN, 0, INT32_MAX), 1, 1, 15, 96},
    };
    for (const Case& c : cases) {
        MpePlugin plugin;
        MpeSettings s = c.record;
        ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &s), 1) << c.what;
        EXPECT_EQ(plugin.getParameterPlain(kEnable), c.enable) << c.what;
        EXPECT_EQ(plugin.getParameterPlain(kZone), c.zone) << c.what;
        EXPECT_EQ(plugin.getParameterPlain(kChannels), c.channels) << c.what;
        EXPECT_EQ(plugin.getParameterPlain(kBend), c.bend) << c.what;
        // The lock switch follows the enable switch, so an enabled field of 7 turns both on as 1.
        EXPECT_EQ(plugin.getParameterPlain(kLock), c.enable) << c.what;
    }
}

TEST(MpeSettings, WriteNotifiesTheHostOfChangesOnly) {
    MpePlugin plugin;  // defaults: off, lower zone, 15 channels, bend 48
    MpeSettings s = writeRecord(1, 0, 0, 15, 24);
    ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &s), 1);
    // Zone and channel count already match the defaults and send nothing. The host gets normalized
    // values, so bend 24 of 96 arrives as 0.25, and the comparison fixes the order as well.
    const std::vector<std::pair<int32_t, float>> expected = {
        {kEnable, 1.0f}, {kBend, plugin.getParameterNormalized(kBend)}, {kLock, 1.0f}};
    EXPECT_EQ(gAutomations, expected);

    // Writing the same record again changes no value, so the host must hear nothing.
    gAutomations.clear();
    ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &s), 1);
    EXPECT_TRUE(gAutomations.empty());
}

TEST(MpeSettings, RefusedRequestsTouchNothing) {
    MpePlugin withRoles;
    MpePlugin withoutRoles(false);
    MpeSettings small = writeRecord(1, 1, 10, 0, 12);
    // A record that claims only 32 bytes is refused. Its other fields would make a valid write, so
    // a slip would show in the values.
    small.size = 32;
    struct Case {
        const char* what;
        Plugin* plugin;
        int32_t request;
        MpeSettings record;
        bool nullPointer;
    };
    const Case cases[] = {
        {"null pointer", &withRoles, kMpeWrite, {}, true},
        {"size 32", &withRoles, kMpeWrite, small, false},
        {"size 32 read", &withRoles, kMpeRead, small, false},
        {"request 0", &withRoles, 0, writeRecord(1, 1, 10, 0, 12), false},
        {"request 3", &withRoles, 3, writeRecord(1, 1, 10, 0, 12), false},
        {"no MPE role", &withoutRoles, kMpeWrite, writeRecord(1, 1, 10, 0, 12), false},
        {"no MPE role read", &withoutRoles, kMpeRead, writeRecord(1, 1, 10, 0, 12), false},
    };
    for (const Case& c : cases) {
        std::vector<float> before;
        for (int32_t i = 0; i < c.plugin->numParameters(); ++i)
            before.push_back(c.plugin->getParameterNormalized(i));
        MpeSettings s = c.record;
        EXPECT_EQ(c.plugin->handleMpeRequest(c.request, c.nullPointer ? nullptr : &s), 0) << c.what;
        // The record is compared byte for byte, which also catches a refused read that filled in
        // some fields.
        EXPECT_EQ(std::memcmp(&s, &c.record, sizeof s), 0) << c.what;
        for (int32_t i = 0; i < c.plugin->numParameters(); ++i)
            EXPECT_EQ(c.plugin->getParameterNormalized(i), before[static_cast<size_t>(i)]) << c.what;
    }
    EXPECT_TRUE(gAutomations.empty());
}

TEST(MpeSettings, UnassignedSettingRolesReadAsZero) {
    MpePlugin plugin;
    // -1 means no parameter has the role. The enable role stays, so both requests are still
    // accepted; a missing channel count reads as 0 and is reported as the single channel 1.
    plugin.mpeZoneParam = plugin.mpeChannelsParam = plugin.mpeBendRangeParam = -1;
    plugin.lockSwitch1Param = -1;
    MpeSettings s = filledRecord(0xAB);
    ASSERT_EQ(plugin.handleMpeRequest(kMpeRead, &s), 1);
    EXPECT_EQ(s.zone, 0);
    EXPECT_EQ(s.firstMemberChannel, 1);
    EXPECT_EQ(s.lastMemberChannel, 1);
    EXPECT_EQ(s.bendRange, 0);
    MpeSettings w = writeRecord(1, 1, 3, 0, 5);
    ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &w), 1);
    EXPECT_EQ(plugin.getParameterPlain(kEnable), 1.0f);
    // The lock follows enable only when a parameter has that role; here kLock is an ordinary
    // switch and stays off.
    EXPECT_EQ(plugin.getParameterPlain(kLock), 0.0f);
}

TEST(MpeSettings, EnabledMpeLocksItsGroupAgainstProgramsAndChunks) {
    MpePlugin plugin;
    MpeSettings on = writeRecord(1, 1, 10, 0, 12);
    ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &on), 1);
    const float gainBefore = plugin.getParameterNormalized(kGain);

    plugin.selectProgram(0);
    EXPECT_EQ(plugin.getParameterPlain(kChannels), 5.0f);  // program's 3 refused
    EXPECT_EQ(plugin.getParameterNormalized(kGain), gainBefore);
    EXPECT_EQ(plugin.getParameterPlain(kOther), -30.0f);
    // The program would set this to its default, off; the group's lock keeps it on.
    EXPECT_EQ(plugin.getParameterPlain(kEnable), 1.0f);

    MpePlugin source;
    source.setParameterPlain(kGain, -15.0f);
    source.setParameterPlain(kOther, -45.0f);
    source.setParameterPlain(kChannels, 9.0f);
    const auto [data, size] = source.getChunk();
    ASSERT_TRUE(plugin.setChunk(data, size));
    EXPECT_EQ(plugin.getParameterPlain(kChannels), 5.0f);
    EXPECT_EQ(plugin.getParameterNormalized(kGain), gainBefore);
    EXPECT_EQ(plugin.getParameterPlain(kOther), -45.0f);
    // The source was not locked, so its chunk holds the switch off. The switch lies in the group
    // it protects, so the chunk cannot release the lock.
    EXPECT_EQ(plugin.getParameterPlain(kLock), 1.0f);

    // Turning MPE off releases the lock: a program applies everywhere again.
    MpeSettings off = writeRecord(0, 1, 10, 0, 12);
    ASSERT_EQ(plugin.handleMpeRequest(kMpeWrite, &off), 1);
    plugin.selectProgram(0);
    EXPECT_EQ(plugin.getParameterPlain(kChannels), 3.0f);
    EXPECT_EQ(plugin.getParameterPlain(kGain), -30.0f);
}

}  // namespace
