// One plain value per control parameter, rebuilt by the block control every
// block and copied into the engine by deriveSettings.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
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
// Compared word by word without a branch: each word is a float, an int32 or
// the three bools (0 or 1 each) with `unused`, which nothing but its
// initialiser writes.
inline bool sameBits(const EngineSettings& a, const EngineSettings& b) {
    using Words = std::array<uint32_t, sizeof(EngineSettings) / sizeof(uint32_t)>;
    const Words x = std::bit_cast<Words>(a);
    const Words y = std::bit_cast<Words>(b);
    uint32_t differing = 0;
    for (size_t k = 0; k < x.size(); ++k) differing |= x[k] ^ y[k];
    return differing == 0;
}

}  // namespace vsb
