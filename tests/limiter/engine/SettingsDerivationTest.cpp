// deriveSettings skips the work when neither the record nor the rate changed;
// whatever the history, the derived values are those of a fresh derivation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LimiterEngine.h"

namespace {

using vsb::EngineSettings;
using vsb::LimiterEngine;

// Uses exact equality, not a tolerance, because a fresh derivation from the same record and rate
// has to give the same floats. The streamed step, with the band after the colon, names the failing
// case.
void expectSameDerivation(const LimiterEngine& a, const LimiterEngine& b, int step) {
    EXPECT_EQ(a.autoTarget, b.autoTarget) << step;
    EXPECT_EQ(a.finalReleaseCoef, b.finalReleaseCoef) << step;
    EXPECT_EQ(a.inputGainLin, b.inputGainLin) << step;
    EXPECT_EQ(a.finalThreshold, b.finalThreshold) << step;
    for (int k = 0; k < vsb::kNumBands; ++k) {
        EXPECT_EQ(a.bandThresholdLin[k], b.bandThresholdLin[k]) << step << ":" << k;
        EXPECT_EQ(a.bandReleaseCoef[k], b.bandReleaseCoef[k]) << step << ":" << k;
        EXPECT_EQ(a.bandTrimLin[k], b.bandTrimLin[k]) << step << ":" << k;
    }
}

TEST(SettingsDerivation, RepeatedAndRestoredRecordsGiveAFreshDerivation) {
    EngineSettings changed;
    changed.autoMaster = true;
    changed.releaseMs = 250.0f;
    changed.ceilingDb = -3.0f;
    changed.inputGainDb = 4.5f;
    changed.bandTrimDb[1] = -2.0f;
    changed.bandThresholdDb[4] = -9.0f;
    changed.bandReleaseMs[2] = 400.0f;
    const EngineSettings defaults;
    struct Step {
        EngineSettings settings;
        float rate;  // 0: no new preparation before this step
    };
    // Steps 1 and 3 repeat the record before them, 4 returns to an earlier record, 5 changes only
    // the rate, 6 changes both, and 7 repeats the record at that new rate.
    const std::vector<Step> steps = {{defaults, 0.0f}, {defaults, 0.0f}, {changed, 0.0f},
                                     {changed, 0.0f},  {defaults, 0.0f}, {defaults, 44100.0f},
                                     {changed, 96000.0f}, {changed, 0.0f}};

    auto engine = std::make_unique<LimiterEngine>();
    engine->prepare(48000.0f);
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].rate != 0.0f) engine->prepare(steps[i].rate);
        engine->deriveSettings(steps[i].settings);
        auto fresh = std::make_unique<LimiterEngine>();
        // Takes the rate from the engine because a step with rate 0 keeps the one prepared
        // earlier.
        fresh->prepare(engine->sampleRate);
        fresh->deriveSettings(steps[i].settings);
        expectSameDerivation(*engine, *fresh, static_cast<int>(i));
    }

    // The engine's own settings written directly and derived again.
    engine->settings.releaseMs = 30.0f;
    // The shorter release is already in the record that is passed back in, so argument and stored
    // settings agree at the call. The larger coefficient shows that the values were derived again
    // all the same.
    const float before = engine->finalReleaseCoef;
    engine->deriveSettings(engine->settings);
    EXPECT_GT(engine->finalReleaseCoef, before);
}

}  // namespace
