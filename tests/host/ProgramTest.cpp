// The six factory programs through the built library: names, the values
// each one sets, and what selection leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GuardedText.h"
#include "PluginHost.h"
#include "limiter/ExpectedParameters.h"

using namespace vsbtest;

namespace {

// Reads the normalized values through getParameter, so comparing two snapshots is exact and
// catches changes too small to show in the rounded display texts.
std::vector<float> allValues(const Instance& plugin) {
    std::vector<float> v;
    for (int32_t i = 0; i < plugin->numParams; ++i) v.push_back(plugin.getParameter(i));
    return v;
}

// If the plug-in writes nothing, text() returns all 256 marker bytes rather than an empty string,
// so an ignored request cannot pass for an empty display.
std::string display(const Instance& plugin, int32_t index) {
    GuardedText buffer;
    plugin.dispatch(effGetParamDisplay, index, 0, buffer.data());
    return buffer.text();
}

std::string currentProgramName(const Instance& plugin) {
    GuardedText buffer;
    plugin.dispatch(effGetProgramName, 0, 0, buffer.data());
    // The write must end at its zero byte: "Dense Master" has 12 characters, so the extent has to
    // be 13.
    EXPECT_EQ(buffer.extent(), buffer.text().size() + 1);
    return buffer.text();
}

}  // namespace

TEST(VelkSpireBandProgramNames, ByNumberAndCurrent) {
    Instance plugin;
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
    EXPECT_EQ(currentProgramName(plugin), "Transparent");
    for (int32_t p = 0; p < 6; ++p) {
        const std::string expected = expectedPrograms()[static_cast<size_t>(p)].name;
        GuardedText buffer;
        EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, p, 0, buffer.data()), 1);
        EXPECT_EQ(buffer.text(), expected);
        EXPECT_EQ(buffer.extent(), expected.size() + 1);
        // The result tells whether the program number exists, not whether text was written, so a
        // null buffer still gives 1.
        EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, p, 0, nullptr), 1);
    }
    for (const int32_t p : {6, -1, 100}) {
        GuardedText buffer;
        EXPECT_EQ(plugin.dispatch(effGetProgramNameIndexed, p, 0, buffer.data()), 0);
        EXPECT_TRUE(buffer.untouched());
    }
    // Selection takes the program number in the value argument, while the indexed name request
    // above takes it in index.
    plugin.dispatch(effSetProgram, 0, 4);
    EXPECT_EQ(plugin.dispatch(effGetProgram), 4);
    EXPECT_EQ(currentProgramName(plugin), "Dense Master");
}

TEST(VelkSpireBandProgramValues, EveryProgramShowsItsValuesAndDefaultsElsewhere) {
    Instance plugin;
    const Instance fresh;
    const auto& params = expectedParameters();
    // Counting down makes each selection a real change, since a new instance already stands on
    // program 0. It also starts each program from the previous one's values, so a parameter that a
    // selection failed to reset would show up.
    for (int32_t p = 5; p >= 0; --p) {
        SCOPED_TRACE(expectedPrograms()[static_cast<size_t>(p)].name);
        plugin.dispatch(effSetProgram, 0, p);
        const std::vector<float> values = expectedProgramValues(static_cast<size_t>(p));
        for (int32_t i = 0; i < plugin->numParams; ++i) {
            const ExpectedParameter& e = params[static_cast<size_t>(i)];
            EXPECT_EQ(display(plugin, i), expectedDisplay(e, values[static_cast<size_t>(i)])) << e.id;
            // Display texts are rounded, so values equal to the default are also compared exactly
            // with an instance that never had a program selected.
            if (values[static_cast<size_t>(i)] == e.defaultValue) {
                EXPECT_EQ(plugin.getParameter(i), fresh.getParameter(i)) << e.id;
            }
        }
    }
}

TEST(VelkSpireBandProgramValues, ProgramZeroRestoresEveryDefault) {
    Instance plugin;
    const Instance fresh;
    // Scatters the parameters over 0 to 1 before the reset: index 1 gets 37/99, about 0.374, and
    // index 27 gets 99/99 = 1.
    for (int32_t i = 0; i < plugin->numParams; ++i)
        plugin.setParameter(i, static_cast<float>((i * 37) % 100) / 99.0f);
    plugin.dispatch(effSetProgram, 0, 2);
    plugin.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(allValues(plugin), allValues(fresh));
    EXPECT_EQ(plugin.dispatch(effGetProgram), 0);
}

TEST(VelkSpireBandProgramValues, CleanHeadroomSwitchesAutoMasterOffAndStyleBack) {
    Instance plugin;
    plugin.dispatch(effSetProgram, 0, 1);
    // These must hold first, or the checks after the switch could pass without program 5 having
    // reset anything.
    ASSERT_EQ(display(plugin, 3), "On");
    ASSERT_EQ(display(plugin, 6), "Trap");
    plugin.dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(display(plugin, 3), "Off");
    EXPECT_EQ(display(plugin, 6), "Balanced");
    EXPECT_EQ(display(plugin, 0), "-2.0");
    EXPECT_EQ(display(plugin, 1), "-2.0");
    EXPECT_EQ(display(plugin, 2), "180");
}

TEST(VelkSpireBandProgramValues, NumbersOutsideTheProgramsChangeNothing) {
    Instance plugin;
    plugin.dispatch(effSetProgram, 0, 3);
    plugin.setParameter(7, 0.25f);  // an edit after the selection stays too
    const std::vector<float> before = allValues(plugin);
    // -1 and 6 lie just outside the valid range 0 to 5. Reapplying program 3 instead of ignoring
    // them would undo the edit to parameter 7 and fail the comparison.
    for (const intptr_t p : {intptr_t{-1}, intptr_t{6}, intptr_t{7}}) {
        plugin.dispatch(effSetProgram, 0, p);
        EXPECT_EQ(plugin.dispatch(effGetProgram), 3) << p;
        EXPECT_EQ(allValues(plugin), before) << p;
        EXPECT_EQ(currentProgramName(plugin), "Punch Preserve");
    }
}
