// One plain value per control parameter, rebuilt by the block control every
// block and copied into the engine by deriveSettings.
#pragma once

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
    int32_t style = 0;
    float crossoverHz[kNumCrossovers] = {120.0f, 500.0f, 2000.0f, 6500.0f};
    float bandTrimDb[kNumBands] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float bandThresholdDb[kNumBands] = {-3.0f, -3.0f, -3.0f, -3.0f, -3.0f};
    float bandReleaseMs[kNumBands] = {140.0f, 110.0f, 85.0f, 65.0f, 50.0f};
    int32_t bandSolo = 0;
};

}  // namespace vsb
