// VelkSpireBand: a stereo five-band lookahead limiter and loudness maximiser.
#pragma once

#include <cstdint>

#include "PlainValueCache.h"
#include "Plugin.h"
#include "engine/LimiterEngine.h"

namespace vsb {

// Parameter indices, in registration order.
namespace param {
constexpr int32_t kInput = 0;
constexpr int32_t kCeiling = 1;
constexpr int32_t kRelease = 2;
constexpr int32_t kAuto = 3;
constexpr int32_t kTarget = 4;
constexpr int32_t kAmount = 5;
constexpr int32_t kProfile = 6;
constexpr int32_t kLink = 7;
constexpr int32_t kTransient = 8;
constexpr int32_t kBypass = 9;
constexpr int32_t kMatch = 10;
constexpr int32_t kSolo = 11;
constexpr int32_t kCross1 = 12;  // four crossovers, 12..15
constexpr int32_t kTrim0 = 16;   // five bands each
constexpr int32_t kThresh0 = 21;
constexpr int32_t kRel0 = 26;
constexpr int32_t kNumControls = 31;
constexpr int32_t kFirstMeter = kNumControls;  // meter value k is parameter kFirstMeter + k
constexpr int32_t kNumMeters = 28;
constexpr int32_t kCount = kFirstMeter + kNumMeters;
}  // namespace param

static_assert(param::kNumMeters == kNumMeterValues, "one meter parameter per meter value");

class VelkSpireBand : public kyx::Plugin {
public:
    VelkSpireBand();

    void setSampleRate(double rate, int32_t maxBlock) override;
    void reset() override;
    void processBlock(kyx::AudioBlock& block) override;
    // Both outputs, whole blocks (a doubled or missing one through scratch).
    bool writesEveryOutputFrame() const override { return true; }

    const LimiterEngine& engineState() const { return engine; }
    int32_t meterCounter() const { return meterSampleCounter; }

private:
    void registerParameters();
    void registerPrograms();
    void takeControls();
    void rebuildSettings(const float (&plain)[param::kNumControls]);
    void publishMeters(const MeterFrame& meters);

    LimiterEngine engine;
    int32_t meterSampleCounter = 0;
    PlainValueCache<param::kNumControls> controlCache;
    EngineSettings controlSettings;  // built from controlCache.plain
};

}  // namespace vsb
