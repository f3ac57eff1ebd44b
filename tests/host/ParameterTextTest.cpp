// Names, units, display texts and text entry of VelkSpireBand's parameters
// through the built library, each host buffer checked for stray bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GuardedText.h"
#include "PluginHost.h"
#include "limiter/ExpectedParameters.h"

using namespace vsbtest;

namespace {

// The text the plug-in writes for one opcode, with its write checked to end
// at the zero byte after at most 31 characters.
std::string parameterText(const Instance& plugin, int32_t opcode, int32_t index) {
    GuardedText buffer;
    plugin.dispatch(opcode, index, 0, buffer.data());
    const std::string text = buffer.text();
    EXPECT_LE(text.size(), 31u);
    EXPECT_EQ(buffer.extent(), text.size() + 1) << "opcode " << opcode << " index " << index;
    return text;
}

std::vector<float> allValues(const Instance& plugin) {
    std::vector<float> v;
    for (int32_t i = 0; i < plugin->numParams; ++i) v.push_back(plugin.getParameter(i));
    return v;
}

// Normalized form of a plain value, computed independently of the plug-in.
double expectedNormalized(const ExpectedParameter& e, double plain) {
    if (e.kind == kyx::ParameterKind::Choice) return plain / (e.choices.size() - 1.0);
    if (e.logarithmic) return std::log(plain / e.min) / std::log(double{e.max} / e.min);
    return (plain - e.min) / (double{e.max} - e.min);
}

}  // namespace

TEST(VelkSpireBandParameterTexts, EveryParameterFreshFromTheLibrary) {
    Instance plugin;
    const auto& expected = expectedParameters();
    for (int32_t i = 0; i < plugin->numParams; ++i) {
        const ExpectedParameter& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.id);
        EXPECT_EQ(parameterText(plugin, effGetParamName, i), e.name);
        EXPECT_EQ(parameterText(plugin, effGetParamLabel, i), e.unit);
        EXPECT_EQ(parameterText(plugin, effGetParamDisplay, i), expectedDisplay(e, e.defaultValue));
        EXPECT_NEAR(plugin.getParameter(i), expectedNormalized(e, e.defaultValue), 1e-6);
    }
}

TEST(VelkSpireBandParameterTexts, IndicesOutOfRangeWriteNothing) {
    Instance plugin;
    for (const int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        for (const int32_t index : {-1, 59, 1000}) {
            GuardedText buffer;
            EXPECT_EQ(plugin.dispatch(opcode, index, 0, buffer.data()), 0);
            EXPECT_TRUE(buffer.untouched()) << opcode << " " << index;
        }
        EXPECT_EQ(plugin.dispatch(opcode, 0, 0, nullptr), 0);
    }
}

TEST(VelkSpireBandParameterTexts, DisplayOfHostValuesByKind) {
    Instance plugin;
    struct Case {
        int32_t index;
        float normalized;
        const char* display;
    };
    const Case cases[] = {
        {1, 1.0f, "-0.1"},      // ceiling never reaches 0 dB
        {1, 0.0f, "-6.0"},
        {0, 0.5f, "3.0"},       // dB, one decimal
        {12, 0.0f, "60"},       // Hz, no decimals
        {15, 1.0f, "10000"},
        {2, 0.5f, "110"},       // logarithmic: 15 * sqrt(800 / 15) = 109.5
        {3, 0.5f, "On"},
        {3, 0.49f, "Off"},
        {6, 0.5f, "Trap"},
        {6, 0.74f, "Trap"},
        {6, 0.76f, "Dynamic"},
        {11, 0.0f, "All"},
        {11, 0.8f, "Presence"},
        {11, 1.0f, "Air"},
        {58, 0.5f, "0.0"},
        {58, 0.0f, "-1.0"},
    };
    for (const Case& c : cases) {
        plugin.setParameter(c.index, c.normalized);
        EXPECT_EQ(parameterText(plugin, effGetParamDisplay, c.index), c.display)
            << c.index << " at " << c.normalized;
    }
}

TEST(VelkSpireBandTextEntry, AcceptedTextsAreClampedAndSnapped) {
    struct Case {
        int32_t index;
        const char* text;
        const char* display;
    };
    const Case cases[] = {
        {0, "-3.46", "-3.5"},
        {0, "-0.04", "0.0"},         // rounds to zero: no minus sign
        {0, "-0.06", "-0.1"},
        {0, "99", "18.0"},           // clamped to the range
        {1, "5", "-0.1"},
        {21, " -3.5 dB", "-3.5"},    // leading blank skipped, unit ignored
        {2, "250.4", "250"},
        {12, "150.6", "151"},
        {13, "10", "300"},
        {5, "33.3%", "33"},
        {3, "on", "On"},
        {3, "On", "On"},
        {9, "1", "On"},
        {9, "off", "Off"},
        {10, "Off", "Off"},
        {10, "0.3", "Off"},          // a number, snapped to the switch
        {10, "0.7", "On"},
        {0, "+5", "5.0"},            // one sign of either kind
        {0, "-inf", "-12.0"},
        {0, "+.5e1", "5.0"},
        {0, "0x1p2", "4.0"},         // hexadecimal, as strtod reads it
        {0, "-0x.8p4", "-8.0"},
        {0, "5.", "5.0"},
        {6, "Trap", "Trap"},
        {6, "Dynamic", "Dynamic"},
        {11, "Presence", "Presence"},
        {11, "All", "All"},
    };
    Instance plugin;
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(plugin.dispatch(effString2Parameter, c.index, 0, text.data()), 1) << c.text;
        EXPECT_EQ(parameterText(plugin, effGetParamDisplay, c.index), c.display) << c.text;
    }
}

TEST(VelkSpireBandTextEntry, RefusedTextsChangeNothing) {
    struct Case {
        int32_t index;
        const char* text;
    };
    const Case cases[] = {
        {0, "abc"},     {0, ""},      {0, "dB -3"}, {0, "nan"},    {3, "ON"},
        {3, "yes"},     {9, "OFF"},   {6, "trap"},  {6, "1"},      {6, "Trap "},
        {6, " Trap"},   {6, ""},      {11, "all"},  {11, "Sub1"},  {11, "5"},
        {-1, "1"},      {59, "1"},    {1000, "1"},
        // Only what strtod reads in the C locale: one sign, then digits.
        {0, "--5"},     {0, "+-5"},   {0, "-+5"},   {0, "++5"},    {0, "--inf"},
        {0, "-"},       {0, "+"},     {0, " - 5"},  {0, "."},      {0, "-."},
        {0, "+.e1"},
    };
    Instance plugin;
    plugin.dispatch(effSetProgram, 0, 1);
    const std::vector<float> before = allValues(plugin);
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(plugin.dispatch(effString2Parameter, c.index, 0, text.data()), 0)
            << c.index << " '" << c.text << "'";
    }
    EXPECT_EQ(plugin.dispatch(effString2Parameter, 0, 0, nullptr), 0);
    EXPECT_EQ(allValues(plugin), before);
}
