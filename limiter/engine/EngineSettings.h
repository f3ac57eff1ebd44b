// One plain value per control parameter, with the parameters' defaults. The
// plug-in rebuilds it when a parameter changes and hands it to deriveSettings,
// which recomputes what depends on it only when some bit of it differs.
#pragma once

#include <bit>
#include <cstdint>

namespace vsb {

constexpr int kNumBands = 5;
constexpr int kNumCrossovers = 4;

struct EngineSettings {
    float inputGainDb = 0.0f;
    float ceilingDb = -1.0f;
    float releaseMs = 100.0f;
    float targetLu = -12.0f;
    float amountPercent = 70.0f;
    float stereoLinkPercent = 100.0f;
    float punchGuardPercent = 70.0f;
    bool autoMaster = false;
    bool bypass = false;
    bool gainMatch = false;
    // The byte the compiler would leave as padding, made a member so that
    // copies of the record carry every byte and whole engines compare equal.
    uint8_t unused = 0;
    int32_t style = 0;
    float crossoverHz[kNumCrossovers] = {120.0f, 500.0f, 2000.0f, 6500.0f};
    float bandTrimDb[kNumBands] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float bandThresholdDb[kNumBands] = {-3.0f, -3.0f, -3.0f, -3.0f, -3.0f};
    float bandReleaseMs[kNumBands] = {140.0f, 110.0f, 85.0f, 65.0f, 50.0f};
    int32_t bandSolo = 0;
};
static_assert(sizeof(EngineSettings) == 28 * sizeof(float) + 4, "EngineSettings has no padding");

// Same values bit for bit (so a NaN equals itself and −0 differs from +0):
// everything derived from one record is then derived from the other as well.
inline bool sameBits(const EngineSettings& a, const EngineSettings& b) {
    const auto same = [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); };
    bool equal = same(a.inputGainDb, b.inputGainDb) && same(a.ceilingDb, b.ceilingDb) &&
                 same(a.releaseMs, b.releaseMs) && same(a.targetLu, b.targetLu) &&
                 same(a.amountPercent, b.amountPercent) && same(a.stereoLinkPercent, b.stereoLinkPercent) &&
                 same(a.punchGuardPercent, b.punchGuardPercent) && a.autoMaster == b.autoMaster &&
                 a.bypass == b.bypass && a.gainMatch == b.gainMatch && a.style == b.style &&
                 a.bandSolo == b.bandSolo;
    for (int k = 0; k < kNumCrossovers; ++k) equal = equal && same(a.crossoverHz[k], b.crossoverHz[k]);
    for (int k = 0; k < kNumBands; ++k)
        equal = equal && same(a.bandTrimDb[k], b.bandTrimDb[k]) &&
                same(a.bandThresholdDb[k], b.bandThresholdDb[k]) && same(a.bandReleaseMs[k], b.bandReleaseMs[k]);
    return equal;
}

}  // namespace vsb
