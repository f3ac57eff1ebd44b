// The JSON self-description (exact text, number format, escaping) and bulk
// reading and writing of plain values.
#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Plugin.h"
#include "TestParameters.h"
#include "vst/VendorRequests.h"
#include "support/SeededNoise.h"

using namespace kyx;

namespace {

using kyx::vst::kDescribe;
using kyx::vst::kGetAllValues;
using kyx::vst::kSetAllValues;

// The request returns the text's length and hands back a pointer that stays the plug-in's. Copying
// into a std::string lets an earlier describe be compared with a later one. A null pointer records
// a failure and gives an empty string, so the terminator check does not index null.
std::string describe(Plugin& plugin) {
    const char* text = nullptr;
    const int32_t length = plugin.handleVendorRequest(kDescribe, &text);
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return {};
    EXPECT_EQ(text[length], '\0');
    return std::string(text, static_cast<size_t>(length));
}

// Strings that need escaping, a number of every notation and values JSON cannot hold.
class OddPlugin : public Plugin {
public:
    OddPlugin() {
        name = "A\"B\\C\tD";
        // 0x7f and the two UTF-8 bytes go out unescaped: JSON requires escapes only for quotes,
        // backslashes and codes below 0x20.
        vendor = "V\x7f\xc3\xa9";
        uniqueId = 0x54657374;  // 'Test'
        version = 7;
        isInstrument = true;
        numInputs = 0;
        numOutputs = 2;
        // Added before any parameter, so its value list has no entries and prints as [].
        addProgram("Empty", nullptr, 0);
        ParameterInfo semis;
        semis.kind = ParameterKind::Int;
        semis.id = "semis";
        semis.name = "Semitones";
        semis.unit = "st";
        semis.min = -24.0f;
        semis.max = 24.0f;
        semis.decimals = 0;
        addParameter(semis);
        ParameterInfo wide;
        wide.id = "wide";
        wide.name = "Wide";
        wide.min = 1e-5f;
        wide.max = 1e9f;
        wide.defaultValue = -0.1f;
        wide.skew = 0.5f;
        wide.logarithmic = true;
        wide.decimals = 3;
        addParameter(wide);
        addParameter(makeChoiceParameter("pick", "Pick", {"x\x01y", ""}, 1));
        ParameterInfo odd;
        odd.kind = static_cast<ParameterKind>(9);
        odd.id = "odd";
        odd.name = "Odd";
        odd.min = -INFINITY;
        odd.max = INFINITY;
        // JSON has no notation for infinities or NaN, so both limits and the default are expected
        // as null.
        odd.defaultValue = std::numeric_limits<float>::quiet_NaN();
        addParameter(odd);
        // Pairs of parameter index and plain value. 123456792 is far above the 24 that semis
        // allows, yet the program keeps it; the two parameters without an override take their
        // defaults, 1 and NaN, which gives the ending 1,null.
        const ProgramValue overrides[] = {{0, 123456792.0f}, {1, 0.001f}};
        addProgram("P\n", overrides, 2);
    }
    void processBlock(AudioBlock&) override {}
};

TEST(JsonDescriptor, ExactTextWithEscapesAndEveryNumberNotation) {
    OddPlugin plugin;
    // The bytes of the vendor name sit in an ordinary literal because a raw literal would keep the
    // backslashes as text.
    const std::string expected =
        R"({"sdkTools":1,"name":"A\"B\\C\u0009D","vendor":"V)" "\x7f\xc3\xa9"
        R"(","uniqueId":1415934836,"version":7,"isInstrument":true,"mpe":false,)"
        R"("numInputs":0,"numOutputs":2,"params":[)"
        R"({"index":0,"id":"semis","name":"Semitones","unit":"st","kind":"int","min":-24,)"
        R"("max":24,"default":0,"skew":1,"log":false,"decimals":0,"choices":[]},)"
        R"({"index":1,"id":"wide","name":"Wide","unit":"","kind":"float","min":9.99999975e-06,)"
        R"("max":1e+09,"default":-0.100000001,"skew":0.5,"log":true,"decimals":3,"choices":[]},)"
        R"({"index":2,"id":"pick","name":"Pick","unit":"","kind":"choice","min":0,"max":1,)"
        R"("default":1,"skew":1,"log":false,"decimals":2,"choices":["x\u0001y",""]},)"
        R"({"index":3,"id":"odd","name":"Odd","unit":"","kind":"float","min":null,"max":null,)"
        R"("default":null,"skew":1,"log":false,"decimals":2,"choices":[]}],)"
        R"("programs":[{"name":"Empty","values":[]},)"
        R"({"name":"P\u000a","values":[123456792,0.00100000005,1,null]}]})";
    const std::string text = describe(plugin);
    EXPECT_EQ(text, expected);

    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["name"], "A\"B\\C\tD");
    EXPECT_EQ(json["vendor"], "V\x7f\xc3\xa9");
    EXPECT_EQ(json["params"][2]["choices"][0], "x\x01y");
    EXPECT_TRUE(json["params"][3]["default"].is_null());

    // The text stays where it is until the next describe, which gives the same text.
    EXPECT_EQ(describe(plugin), text);
}

TEST(JsonDescriptor, NumbersMatchNineSignificantDigitsOfTheWidenedFloat) {
    struct Values : Plugin {
        Values() { addProgram("all", nullptr, 0); }
        void processBlock(AudioBlock&) override {}
    } plugin;
    std::vector<float>& values = plugin.programs[0].plainValues;
    // Several values sit around the switches of %g notation: 1e-4f is really 9.99999975e-05 and
    // takes an exponent, while its upper neighbour prints as 0.000100000005. 999999999.0f rounds
    // to 1e9f and prints as 1e+09. The last three are the largest float, the smallest subnormal
    // and the smallest normal.
    values = {0.0f, -0.0f, 1.0f, -1.2f, 18.0f, 10000.0f, 1e-4f, 0.000100000005f, 1e-5f,
              999999999.0f, 1e9f, 123456789.0f, 0.1f, 3.40282347e38f, 1.4e-45f, 1.17549435e-38f};
    vsbtest::SeededNoise bits(12345);
    // Random bit patterns spread over the exponent range, and the fixed seed repeats them on each
    // run. Infinities and NaN are dropped because they would be written as null and leave no
    // number to compare.
    while (values.size() < 2000) {
        const float v = std::bit_cast<float>(bits.nextBits());
        if (std::isfinite(v)) values.push_back(v);
    }
    const std::string text = describe(plugin);
    const nlohmann::json json = nlohmann::json::parse(text);
    // The raw number texts of the values array.
    const size_t open = text.find("\"values\":[") + 10;
    const std::string list = text.substr(open, text.find(']', open) - open);
    size_t start = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        // After the last value find gives npos; the huge count makes substr take the rest, and the
        // wrapped start is no longer used.
        const size_t comma = list.find(',', start);
        const std::string written = list.substr(start, comma - start);
        start = comma + 1;
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.9g", static_cast<double>(values[k]));
        // Text is compared as well as value, because 0.0f and -0.0f are equal as numbers and only
        // the text tells them apart.
        ASSERT_EQ(written, reference) << "value " << k;
        // Nine digits bring the float back exactly.
        ASSERT_EQ(static_cast<float>(json["programs"][0]["values"][k].get<double>()), values[k]);
    }
}

TEST(JsonDescriptor, DecimalPointIgnoresTheLocale) {
    OddPlugin plugin;
    const std::string inC = describe(plugin);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no decimal-comma locale";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    const std::string inGerman = describe(plugin);
    // The locale belongs to the whole process, so it goes back to C before the checks and later
    // tests. The probe proves the comma was in force; without it equal texts would show nothing.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(probe, "0,5");
    EXPECT_EQ(inGerman, inC);
}

class BulkPlugin : public Plugin {
public:
    BulkPlugin() {
        addParameter(kyxtest::gainParameter());
        addParameter(kyxtest::boolParameter("on"));
        addParameter(makeChoiceParameter("mode", "Mode", {"A", "B", "C"}, 1));
        addOutputParameter("meter", "Meter", "dB", 1, -60.0f, 0.0f, -60.0f);
    }
    void processBlock(AudioBlock&) override {}
    void parameterChanged(int32_t index, float plain) override { changes.emplace_back(index, plain); }
    std::vector<std::pair<int32_t, float>> changes;
};

// The request's layout: an int32 count, then the plain values.
struct SetAllRequest {
    int32_t count;
    float values[4];
};

TEST(JsonDescriptor, SetAllValuesClampsSnapsAndReportsEveryParameter) {
    BulkPlugin plugin;
    // -90 clamps to -60, 0.7 becomes a Bool's 1 and 1.4 rounds to choice 1, so everything but the
    // meter comes back different from what was sent.
    SetAllRequest request{4, {-90.0f, 0.7f, 1.4f, -30.0f}};
    EXPECT_EQ(plugin.handleVendorRequest(kSetAllValues, &request), 4);
    EXPECT_TRUE(plugin.resetPending.load());
    float read[4] = {};
    EXPECT_EQ(plugin.handleVendorRequest(kGetAllValues, read), 4);
    EXPECT_EQ(read[0], -60.0f);  // nearest end of the range
    EXPECT_EQ(read[1], 1.0f);    // a Bool reads back whole
    EXPECT_EQ(read[2], 1.0f);    // and so does a choice
    EXPECT_EQ(read[3], -30.0f);  // the meter is written like the rest
    // One report for each parameter in index order, carrying the value after clamping and
    // rounding: parameter 0 reports -60, not -90.
    ASSERT_EQ(plugin.changes.size(), 4u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plugin.changes[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(plugin.changes[static_cast<size_t>(i)].second, read[i]);
    }
}

TEST(JsonDescriptor, SetAllValuesLeavesANonNumberAlone) {
    BulkPlugin plugin;
    const float before = plugin.getParameterNormalized(0);
    SetAllRequest request{4, {std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f, -30.0f}};
    // The result counts the parameters, not the writes: it stays 4 although the NaN is skipped and
    // only three changes are reported.
    EXPECT_EQ(plugin.handleVendorRequest(kSetAllValues, &request), 4);
    EXPECT_EQ(plugin.getParameterNormalized(0), before);
    EXPECT_EQ(plugin.getParameterPlain(1), 1.0f);
    EXPECT_EQ(plugin.getParameterPlain(2), 2.0f);
    EXPECT_EQ(plugin.getParameterPlain(3), -30.0f);
    EXPECT_EQ(plugin.changes.size(), 3u);
    EXPECT_TRUE(plugin.resetPending.load());
}

TEST(JsonDescriptor, RefusedRequestsChangeNothing) {
    BulkPlugin plugin;
    // Three does not match the plug-in's four parameters, so none of its values may be applied,
    // not even the first three.
    SetAllRequest shortCount{3, {-1.0f, 1.0f, 2.0f, -1.0f}};
    float out[4] = {};
    const char* text = nullptr;
    struct Case {
        const char* what;
        int32_t request;
        void* ptr;
    };
    // The unknown requests carry valid pointers, so it is the number that gets them refused and
    // not a null check.
    const Case cases[] = {
        {"count does not match", kSetAllValues, &shortCount},
        {"set with null", kSetAllValues, nullptr},
        {"get with null", kGetAllValues, nullptr},
        {"describe with null", kDescribe, nullptr},
        {"unknown request 0", 0, out},
        {"unknown request 4", 4, &text},
    };
    for (const Case& c : cases) EXPECT_EQ(plugin.handleVendorRequest(c.request, c.ptr), 0) << c.what;
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.resetPending.load());
    // A refused describe must not build the text either.
    EXPECT_TRUE(plugin.descriptorText.empty());
    EXPECT_EQ(out[0], 0.0f);
}

}  // namespace
