/*
 * Checks how ParameterInfo converts between plain values and the host's 0 to 1 range, writes
 * values as text and reads text back. The make and choice helpers build descriptions without a
 * plug-in, and tables of cases run through loops whose messages identify the failing row. The
 * mapping cases fix rounding, clamping and the results for degenerate ranges; the text cases fix
 * which strings are accepted. The locale is process-wide state, so the case that switches to a
 * decimal comma returns to C before it checks the results, and the strtod comparison sets C first.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "ParameterInfo.h"

using kyx::ParameterInfo;
using kyx::ParameterKind;

namespace {

ParameterInfo make(ParameterKind kind, float min, float max, bool log = false, float skew = 1.0f) {
    ParameterInfo p;
    p.kind = kind;
    p.min = min;
    p.max = max;
    p.logarithmic = log;
    p.skew = skew;
    return p;
}

// The highest index is count - 1, so five choices span 0 to 4 with labels a to e. Zero is handled
// apart because 0 - 1 in size_t would wrap to a huge maximum.
ParameterInfo choice(size_t count) {
    ParameterInfo p = make(ParameterKind::Choice, 0.0f, static_cast<float>(count ? count - 1 : 0));
    for (size_t i = 0; i < count; ++i) p.choices.push_back(std::string(1, static_cast<char>('a' + i)));
    return p;
}

struct MappingCase {
    const char* what;
    ParameterInfo info;
    bool toPlain;  // false: toNormalized
    float in;
    float expected;
    float tolerance;
};

}  // namespace

TEST(ParameterMapping, TableOfCases) {
    const ParameterInfo int10 = make(ParameterKind::Int, 0, 10);
    const ParameterInfo intSym = make(ParameterKind::Int, -10, 10);
    const ParameterInfo choice5 = choice(5);
    const ParameterInfo choice1 = choice(1);
    const ParameterInfo boolean = make(ParameterKind::Bool, 0, 1);
    const ParameterInfo lin = make(ParameterKind::Float, -60, 0);
    const ParameterInfo logHz = make(ParameterKind::Float, 20, 20000, true);
    // The normalized position is the fraction of the range raised to the skew: 50 of 100 gives 0.5
    // squared, 0.25, and the way back takes the root.
    const ParameterInfo skewed = make(ParameterKind::Float, 0, 100, false, 2.0f);
    // The minimum may exceed the maximum: 2 maps to (2 - 10) / (0 - 10) = 0.8.
    const ParameterInfo reversed = make(ParameterKind::Float, 10, 0);
    // There is no width to divide by: normalized gives 0 and plain gives the only value, 5.
    const ParameterInfo flat = make(ParameterKind::Float, 5, 5);
    // A logarithm needs bounds above zero, so this range maps linearly, 0.5 to 50.
    const ParameterInfo logBadRange = make(ParameterKind::Float, 0, 100, true);
    // Steps round halves away from zero when going to plain: 0.25 of 0..10 is 2.5 and gives 3, and
    // 0.375 of -10..10 is -2.5 and gives -3. A choice is not rounded on the way to normalized, so
    // 1.5 of 0..4 gives 0.375. The logarithmic middle is the geometric mean, sqrt(20 * 20000) =
    // 632.456.
    const MappingCase cases[] = {
        {"int 0.25 rounds half away", int10, true, 0.25f, 3.0f, 0},
        {"int 0.24", int10, true, 0.24f, 2.0f, 0},
        {"int normalized 3", int10, false, 3.0f, 0.3f, 1e-7f},
        {"int -2.5 away from zero", intSym, true, 0.375f, -3.0f, 0},
        {"choice 0.5", choice5, true, 0.5f, 2.0f, 0},
        {"choice 0.375", choice5, true, 0.375f, 2.0f, 0},
        {"choice 0.37", choice5, true, 0.37f, 1.0f, 0},
        {"choice normalized 3", choice5, false, 3.0f, 0.75f, 0},
        {"choice normalized 9 clamps", choice5, false, 9.0f, 1.0f, 0},
        {"choice normalized 1.5 unrounded", choice5, false, 1.5f, 0.375f, 0},
        {"single choice plain", choice1, true, 0.9f, 0.0f, 0},
        {"single choice normalized", choice1, false, 0.0f, 0.0f, 0},
        {"bool 0.5", boolean, true, 0.5f, 1.0f, 0},
        {"bool 0.4999", boolean, true, 0.4999f, 0.0f, 0},
        {"bool normalized 0.7", boolean, false, 0.7f, 1.0f, 0},
        {"linear 0.5", lin, true, 0.5f, -30.0f, 0},
        {"linear below range", lin, false, -90.0f, 0.0f, 0},
        {"linear above range", lin, false, 5.0f, 1.0f, 0},
        {"log 0.5", logHz, true, 0.5f, 632.456f, 0.01f},
        {"log at min", logHz, false, 20.0f, 0.0f, 0},
        {"log below min", logHz, false, 10.0f, 0.0f, 0},
        {"skew plain", skewed, true, 0.25f, 50.0f, 1e-4f},
        {"skew normalized", skewed, false, 50.0f, 0.25f, 1e-6f},
        {"reversed normalized", reversed, false, 2.0f, 0.8f, 1e-6f},
        {"reversed plain", reversed, true, 0.8f, 2.0f, 1e-6f},
        {"flat range normalized", flat, false, 7.0f, 0.0f, 0},
        {"flat range plain", flat, true, 0.6f, 5.0f, 0},
        {"log with zero bound falls back to linear", logBadRange, true, 0.5f, 50.0f, 0},
        {"normalized above 1 clamps", lin, true, 1.7f, 0.0f, 0},
        {"normalized below 0 clamps", lin, true, -0.3f, -60.0f, 0},
    };
    for (const MappingCase& c : cases) {
        const float got = c.toPlain ? c.info.toPlain(c.in) : c.info.toNormalized(c.in);
        EXPECT_NEAR(got, c.expected, c.tolerance) << c.what;
    }
}

TEST(ParameterMapping, NonNumbersNeverLeaveTheRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const ParameterInfo& p : {make(ParameterKind::Float, -60, 0), make(ParameterKind::Float, 20, 20000, true),
                                   make(ParameterKind::Int, 0, 10), choice(3)}) {
        EXPECT_EQ(p.toNormalized(inf), 1.0f);
        EXPECT_EQ(p.toNormalized(-inf), 0.0f);
        // NaN maps like 0, the lower end, and comparing with toPlain(0) lets one loop serve kinds
        // with different minimums.
        EXPECT_EQ(p.toPlain(nan), p.toPlain(0.0f));
        EXPECT_EQ(p.toPlain(inf), p.toPlain(1.0f));
    }
}

TEST(ParameterFormat, Texts) {
    ParameterInfo oneDecimal = make(ParameterKind::Float, -100, 100);
    oneDecimal.decimals = 1;
    ParameterInfo noDecimals = oneDecimal;
    noDecimals.decimals = 0;
    ParameterInfo integer = make(ParameterKind::Int, -10, 10);
    ParameterInfo labels = choice(5);
    ParameterInfo none = choice(0);
    ParameterInfo boolean = make(ParameterKind::Bool, 0, 1);
    // -0.04 at one decimal rounds to zero and must lose its sign, while -0.06 becomes -0.1.
    // Indexes past either end take the nearest label, 7 giving e and -1 giving a; with no labels
    // the text is empty.
    const struct {
        const ParameterInfo& info;
        float value;
        const char* text;
    } cases[] = {
        {oneDecimal, -0.04f, "0.0"}, {oneDecimal, -0.06f, "-0.1"}, {oneDecimal, 3.14159f, "3.1"},
        {noDecimals, -0.4f, "0"},    {noDecimals, 632.46f, "632"}, {integer, -2.5f, "-3"},
        {labels, 7.0f, "e"},         {labels, -1.0f, "a"},        {none, 0.0f, ""},
        {boolean, 0.5f, "On"},       {boolean, 0.2f, "Off"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.info.formatValue(c.value), c.text) << c.value;
}

TEST(ParameterText, Parsing) {
    ParameterInfo boolean = make(ParameterKind::Bool, 0, 1);
    ParameterInfo style = make(ParameterKind::Choice, 0, 2);
    style.choices = {"Balanced", "Trap", "Dynamic"};
    ParameterInfo gain = make(ParameterKind::Float, -12, 0);
    // A Bool takes "on" and "On" but not "ON", or a number, kept as 0.3 without rounding. A Choice
    // takes only exact labels, no index. A Float reads the leading number and ignores what
    // follows; NaN is refused but infinity passes, which the mapping limits to the end of the
    // range.
    const struct {
        const ParameterInfo& info;
        const char* text;
        bool accepted;
        float plain;
    } cases[] = {
        {boolean, "on", true, 1.0f},      {boolean, "On", true, 1.0f},
        {boolean, "off", true, 0.0f},     {boolean, "ON", false, 0.0f},
        {boolean, "1", true, 1.0f},       {boolean, "0.3", true, 0.3f},
        {style, "Trap", true, 1.0f},      {style, "trap", false, 0.0f},
        {style, "1", false, 0.0f},        {style, "Trap ", false, 0.0f},
        {gain, "-3.5 dB", true, -3.5f},   {gain, "  +2.25x", true, 2.25f},
        {gain, "dB -3", false, 0.0f},     {gain, "", false, 0.0f},
        {gain, "nan", false, 0.0f},       {gain, "-NaN(1)", false, 0.0f},
        {gain, "inf", true, INFINITY},    {gain, "0x10", true, 16.0f},
        {gain, "1e400", true, INFINITY},  {gain, "- 3", false, 0.0f},
    };
    for (const auto& c : cases) {
        const auto got = c.info.parseText(c.text);
        EXPECT_EQ(got.has_value(), c.accepted) << '"' << c.text << '"';
        if (got && c.accepted) {
            EXPECT_EQ(*got, c.plain) << '"' << c.text << '"';
        }
    }
}

// Texts use '.' whatever locale the host process runs in.
TEST(ParameterText, DecimalPointIgnoresLocale) {
    // Locale names differ between systems, so the first one installed is used; the successful call
    // has already switched the locale.
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    const char* found = nullptr;
    for (const char* name : commaLocales)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            found = name;
            break;
        }
    if (found == nullptr) GTEST_SKIP() << "no decimal-comma locale installed";
    ParameterInfo gain = make(ParameterKind::Float, -12, 12);
    gain.decimals = 2;
    const std::string text = gain.formatValue(-3.25f);
    const auto parsed = gain.parseText("-3.25");
    // Restored before the checks, because the ASSERT below can leave the function early.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "-3.25");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, -3.25f);
}

// The number reader is strtod in the C locale, without its locale: the same
// texts accepted, the same values read.
TEST(ParameterText, LeadingNumberReadsWhatStrtodReads) {
    // Covers where strtod stops: 0x converts as the 0 alone, 5e as 5, and a second sign converts
    // nothing. NaN texts cannot join this table, as NaN never equals itself.
    const char* texts[] = {
        "5",      "+5",     "-5",     "--5",   "+-5",    "-+5",     "++5",   "-",
        "+",      ".",      "-.",     "+.e1",  ".5",     "-.5e1",   "5.",    "5e",
        "5e+",    "5e-2x",  " \t\n5", "\v-7",  "- 5",    "0x",      "0x1p2", "-0x.8p4",
        "0x.",    "0xg",    "0X1F",   "inf",   "-inf",   "--inf",   "+infinity", "infx",
        "1e400",  "-1e400", "1e-400", "e5",    "x5",     "",        "0.000", "007",
    };
    std::setlocale(LC_ALL, "C");
    for (const char* text : texts) {
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        // strtod returns 0 both for "0.000" and for a failure, so only the end pointer tells
        // whether something was read.
        const bool converts = end != text;
        const std::optional<double> got = kyx::parseLeadingNumber(text);
        EXPECT_EQ(got.has_value(), converts) << '"' << text << '"';
        if (got && converts) {
            EXPECT_EQ(*got, expected) << '"' << text << '"';
        }
    }
}
