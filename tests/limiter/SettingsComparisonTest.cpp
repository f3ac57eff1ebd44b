// The engine re-derives its coefficients only when the settings record differs
// bit for bit from the one they were derived from: a change to any member must
// count, and a value must equal its own bits.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "engine/EngineSettings.h"

namespace {

using vsb::EngineSettings;

TEST(SettingsComparison, EveryMemberCountsBitForBit) {
    // Each case moves one member off its default, so a value equal to the default would make the
    // EXPECT_FALSE checks fail. An array is represented by one element, such as 6501 against the
    // default 6500 in crossoverHz[3]. The first case needs bits rather than ==, because -0.0f ==
    // 0.0f holds although the sign bit differs.
    const struct {
        const char* member;
        std::function<void(EngineSettings&)> change;
    } cases[] = {
        {"inputGainDb, -0 against +0", [](EngineSettings& s) { s.inputGainDb = -0.0f; }},
        {"ceilingDb", [](EngineSettings& s) { s.ceilingDb = -1.5f; }},
        {"releaseMs", [](EngineSettings& s) { s.releaseMs = 101.0f; }},
        {"targetLu", [](EngineSettings& s) { s.targetLu = -14.0f; }},
        {"amountPercent", [](EngineSettings& s) { s.amountPercent = 71.0f; }},
        {"stereoLinkPercent", [](EngineSettings& s) { s.stereoLinkPercent = 50.0f; }},
        {"punchGuardPercent", [](EngineSettings& s) { s.punchGuardPercent = 0.0f; }},
        {"autoMaster", [](EngineSettings& s) { s.autoMaster = true; }},
        {"bypass", [](EngineSettings& s) { s.bypass = true; }},
        {"gainMatch", [](EngineSettings& s) { s.gainMatch = true; }},
        {"style", [](EngineSettings& s) { s.style = 2; }},
        {"crossoverHz[3]", [](EngineSettings& s) { s.crossoverHz[3] = 6501.0f; }},
        {"bandTrimDb[0]", [](EngineSettings& s) { s.bandTrimDb[0] = 0.5f; }},
        {"bandThresholdDb[4]", [](EngineSettings& s) { s.bandThresholdDb[4] = -3.5f; }},
        {"bandReleaseMs[2]", [](EngineSettings& s) { s.bandReleaseMs[2] = 84.0f; }},
        {"bandSolo", [](EngineSettings& s) { s.bandSolo = 5; }},
    };
    const EngineSettings base;
    // Two records built separately must agree, otherwise an unchanged setting would look like a
    // change.
    EXPECT_TRUE(sameBits(base, EngineSettings{}));
    for (const auto& c : cases) {
        EngineSettings changed;
        c.change(changed);
        // Both argument orders are tried, and the streamed name tells which member was missed.
        EXPECT_FALSE(sameBits(base, changed)) << c.member;
        EXPECT_FALSE(sameBits(changed, base)) << c.member;
        EXPECT_TRUE(sameBits(changed, EngineSettings(changed))) << c.member;
    }

    // NaN != NaN under ==, so a comparison by value would report a difference each time and the
    // coefficients would be derived again without end.
    EngineSettings withNaN;
    withNaN.bandReleaseMs[4] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameBits(withNaN, EngineSettings(withNaN))) << "a NaN equals its own bits";
}

}  // namespace
