/*
 * Checks the plug-in object directly, without a host, against the hand-written rows of parameters
 * and programs. The first tests compare the registered descriptions, the index constants and the
 * mapping at the top of the ceiling range. The later ones compare the stored programs and then
 * select them, reading the cells back. Both sides are matched by position, so the order of
 * registration is part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExpectedParameters.h"
#include "VelkSpireBand.h"

using kyx::ParameterKind;
using vsbtest::expectedParameters;
using vsbtest::expectedPrograms;
using vsbtest::expectedProgramValues;

TEST(VelkSpireBandParameters, EveryFieldOfEveryParameterInRegistrationOrder) {
    const vsb::VelkSpireBand plugin;
    const auto& expected = expectedParameters();
    // The size checks are fatal because the loop indexes both lists with the same number.
    ASSERT_EQ(plugin.numParameters(), 59);
    ASSERT_EQ(plugin.params.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const kyx::ParameterInfo& p = plugin.params[i];
        const vsbtest::ExpectedParameter& e = expected[i];
        SCOPED_TRACE(testing::Message() << "index " << i << " (" << e.id << ")");
        EXPECT_EQ(p.id, e.id);
        EXPECT_EQ(p.name, e.name);
        EXPECT_EQ(p.unit, e.unit);
        EXPECT_EQ(p.kind, e.kind);
        EXPECT_EQ(p.min, e.min);
        EXPECT_EQ(p.max, e.max);
        EXPECT_EQ(p.defaultValue, e.defaultValue);
        // The table has no column for the skew: it is 1 for every parameter.
        EXPECT_EQ(p.skew, 1.0f);
        EXPECT_EQ(p.logarithmic, e.logarithmic);
        EXPECT_EQ(p.decimals, e.decimals);
        EXPECT_EQ(p.automatable, e.automatable);
        EXPECT_EQ(p.choices, e.choices);
        // The value cell starts at the default, through the parameter's own mapping.
        EXPECT_EQ(plugin.getParameterNormalized(static_cast<int32_t>(i)),
                  p.toNormalized(e.defaultValue));
    }
}

TEST(VelkSpireBandParameters, IndexConstantsAndIdsAgree) {
    const vsb::VelkSpireBand plugin;
    using namespace vsb::param;
    const std::pair<int32_t, const char*> cases[] = {
        {kInput, "input"},     {kCeiling, "ceiling"}, {kRelease, "release"}, {kAuto, "auto"},
        {kTarget, "target"},   {kAmount, "amount"},   {kProfile, "profile"}, {kLink, "link"},
        {kTransient, "transient"}, {kBypass, "bypass"}, {kMatch, "match"},  {kSolo, "solo"},
        {kCross1, "cross1"},   {kTrim0, "trim0"},     {kThresh0, "thresh0"}, {kRel0, "rel0"},
        {kFirstMeter, "inl"},  {kCount - 1, "corr"},
    };
    for (const auto& [index, id] : cases) EXPECT_EQ(plugin.findParameter(id), index) << id;
    // The five bands are numbered 0 to 4, so "trim5" is an id just past the end and must report -1
    // rather than a neighbour.
    EXPECT_EQ(plugin.findParameter("trim5"), -1);
    EXPECT_EQ(kNumControls + kNumMeters, plugin.numParameters());
}

TEST(VelkSpireBandParameters, CeilingStaysBelowZeroDecibels) {
    const vsb::VelkSpireBand plugin;
    const kyx::ParameterInfo& ceiling = plugin.params[vsb::param::kCeiling];
    EXPECT_EQ(ceiling.max, -0.1f);
    // min + 1 * (max - min) in single precision lands within a few ulps of max.
    const float top = ceiling.toPlain(1.0f);
    EXPECT_NEAR(top, -0.1f, 1e-6f);
    EXPECT_LT(top, 0.0f);
    EXPECT_EQ(ceiling.formatValue(top), "-0.1");
    // 0 dB lies above the maximum, so it is clamped to the top of the range.
    EXPECT_EQ(ceiling.toNormalized(0.0f), 1.0f);
}

TEST(VelkSpireBandPrograms, NamesAndCompleteSnapshots) {
    const vsb::VelkSpireBand plugin;
    ASSERT_EQ(plugin.numPrograms(), 6);
    for (size_t p = 0; p < expectedPrograms().size(); ++p) {
        SCOPED_TRACE(expectedPrograms()[p].name);
        EXPECT_EQ(plugin.programs[p].name, expectedPrograms()[p].name);
        // Exact floats: -1.2 is the nearest single-precision value.
        EXPECT_EQ(plugin.programs[p].plainValues, expectedProgramValues(p));
    }
}

TEST(VelkSpireBandPrograms, FreshPluginEqualsProgramZero) {
    vsb::VelkSpireBand fresh;
    vsb::VelkSpireBand selected;
    // Program 3 changes the release, the target and several other controls, so program 0 has to
    // write all of its values back. If it stored only its differences from the defaults, it would
    // store nothing.
    selected.selectProgram(3);
    selected.selectProgram(0);
    EXPECT_EQ(fresh.currentProgram, 0);
    for (int32_t i = 0; i < fresh.numParameters(); ++i)
        EXPECT_EQ(fresh.getParameterNormalized(i), selected.getParameterNormalized(i)) << i;
}

TEST(VelkSpireBandPrograms, SelectionStoresEveryProgramValue) {
    // One instance goes through all programs in turn, so a value left over from the previous
    // program would show up in the next.
    vsb::VelkSpireBand plugin;
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        SCOPED_TRACE(expectedPrograms()[static_cast<size_t>(p)].name);
        plugin.selectProgram(p);
        EXPECT_EQ(plugin.currentProgram, p);
        const std::vector<float> values = expectedProgramValues(static_cast<size_t>(p));
        for (int32_t i = 0; i < plugin.numParameters(); ++i) {
            const kyx::ParameterInfo& info = plugin.params[static_cast<size_t>(i)];
            // The stored normalized value must match exactly. The plain value may be off by one
            // part in 100000, which is 0.005 for 500 Hz, with a floor of 1e-6 because a relative
            // tolerance would vanish at zero.
            const float v = values[static_cast<size_t>(i)];
            EXPECT_EQ(plugin.getParameterNormalized(i), info.toNormalized(v)) << i;
            // Logarithmic ranges round-trip only within rounding.
            EXPECT_NEAR(plugin.getParameterPlain(i), v, std::max(std::abs(v) * 1e-5f, 1e-6f)) << i;
        }
    }
}
