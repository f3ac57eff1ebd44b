#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "limiter/engine/EngineRunner.h"
#include "SampleForms.h"

namespace {

using vsb::kDryDelaySamples;
using vsbtest::StereoBuffer;

constexpr float kRate = 48000.0f;

StereoBuffer noise(int n, float amplitude, unsigned seed) {
    StereoBuffer x(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    for (int i = 0; i < n; ++i) {
        x.left[i] = u(rng);
        x.right[i] = u(rng);
    }
    return x;
}

TEST(OutputStage, SettledBypassIsTheInputDelayedBy384) {
    vsb::EngineSettings s;
    s.bypass = true;
    auto engine = vsbtest::preparedEngine(kRate, s);
    vsbtest::processSilence(*engine, 48000);
    // The ramp stalls a few float steps short of 1 and leaves a tiny wet residue.
    ASSERT_NEAR(engine->bypassMix, 1.0f, 1e-4f);

    // Loud enough that the processed path would differ clearly.
    const StereoBuffer in = noise(4000, 3.0f, 5);
    const StereoBuffer out = vsbtest::process(*engine, in);
    for (int n = 0; n < 4000; ++n) {
        const float expectedL = n < kDryDelaySamples ? 0.0f : in.left[n - kDryDelaySamples];
        const float expectedR = n < kDryDelaySamples ? 0.0f : in.right[n - kDryDelaySamples];
        ASSERT_NEAR(out.left[n], expectedL, 1e-3f) << n;
        ASSERT_NEAR(out.right[n], expectedR, 1e-3f) << n;
    }
}

// Quiet material passes every gain stage at exactly unity, so the output is the
// sum of the five bands of the split, 384 samples later, to the bit.
TEST(OutputStage, QuietProcessedPathIsTheBandSumDelayedBy384) {
    auto engine = vsbtest::preparedEngine(kRate);
    auto reference = vsbtest::preparedEngine(kRate);
    StereoBuffer in = noise(6000, 0.05f, 9);
    in.left[3000] = 0.3f;  // a lone click stays under every threshold too
    const StereoBuffer out = vsbtest::process(*engine, in);

    std::vector<vsb::StereoSample> bandSum;
    for (int n = 0; n < 6000; ++n) {
        const vsbtest::BandSamples b = vsbtest::splitBands(*reference, in.left[n], in.right[n]);
        vsb::StereoSample sum;
        for (int k = 0; k < vsb::kNumBands; ++k) {
            sum.left += b.left[k];
            sum.right += b.right[k];
        }
        bandSum.push_back(sum);
    }
    for (int n = 0; n < 6000; ++n) {
        const vsb::StereoSample expected = n < kDryDelaySamples ? vsb::StereoSample{} : bandSum[n - kDryDelaySamples];
        ASSERT_EQ(out.left[n], expected.left) << n;
        ASSERT_EQ(out.right[n], expected.right) << n;
    }
    EXPECT_NE(out.left[kDryDelaySamples], 0.0f);
    EXPECT_EQ(engine->finalGrHold, 0.0f);
}

// A loud 100 Hz sine: the processed output sits near the threshold, the dry one
// at 1.5. Switching either way glides along the 18 ms ramp, so no step is
// larger than the sine's own slope.
TEST(OutputStage, BypassSwitchingIsClickFree) {
    constexpr double kFrequency = 100.0;
    constexpr int kPeriod = 480;
    // Switch when the delayed dry sine is at its crest, where a jump would be largest.
    constexpr int kSwitchOn = 24000 + ((kPeriod / 4 + kDryDelaySamples - 24000) % kPeriod + kPeriod) % kPeriod;
    constexpr int kSwitchOff = kSwitchOn + 24000;
    constexpr int kLength = kSwitchOff + 24000;

    vsb::EngineSettings s;
    auto engine = vsbtest::preparedEngine(kRate, s);
    const double maxSineStep = 1.5 * 2.0 * std::sin(3.141592653589793 * kFrequency / kRate);
    float previous = 0.0f;
    float largestStep = 0.0f;
    float processedPeak = 0.0f;
    for (int n = 0; n < kLength; ++n) {
        if (n == kSwitchOn || n == kSwitchOff) {
            s.bypass = n == kSwitchOn;
            engine->deriveSettings(s);
        }
        const float x = vsbtest::sine(1.5, kFrequency, kRate, n);
        const float y = engine->processSample(x, x).left;
        if (n > 1000) largestStep = std::max(largestStep, std::fabs(y - previous));
        previous = y;
        if (n == kSwitchOn - 1 || n == kSwitchOn + 864 || n == kSwitchOff - 1) {
            if (n == kSwitchOn - 1) processedPeak = std::fabs(y);
            const float dry = vsbtest::sine(1.5, kFrequency, kRate, n - kDryDelaySamples);
            if (n == kSwitchOff - 1) {
                EXPECT_NEAR(y, dry, 1e-4f);
            }
            if (n == kSwitchOn + 864) {  // 18 ms
                EXPECT_NEAR(engine->bypassMix, 1.0f - std::exp(-1.0f), 0.01f);
            }
        }
    }
    EXPECT_LT(processedPeak, 0.84f);  // the switch happened where dry and processed differ most
    EXPECT_LE(largestStep, maxSineStep + 0.003);
}

TEST(OutputStage, GainMatchUndoesABoostButNeverACut) {
    struct Case {
        float inputGainDb;
        bool gainMatch;
        double expectedRatio;
    };
    const Case cases[] = {
        {6.0f, false, std::pow(10.0, 0.3)},
        {6.0f, true, 1.0},
        {-6.0f, true, std::pow(10.0, -0.3)},
        {-6.0f, false, std::pow(10.0, -0.3)},
    };
    for (const Case& c : cases) {
        vsb::EngineSettings s;
        s.inputGainDb = c.inputGainDb;
        s.gainMatch = c.gainMatch;
        auto engine = vsbtest::preparedEngine(kRate, s);
        StereoBuffer in(24000);
        for (int n = 0; n < 24000; ++n) in.left[n] = in.right[n] = vsbtest::sine(0.1, 1000.0, kRate, n);
        const StereoBuffer out = vsbtest::process(*engine, in);
        EXPECT_EQ(engine->finalGrHold, 0.0f);
        const double ratio = vsbtest::rms(out.left, 12000) / vsbtest::rms(in.left, 12000);
        EXPECT_NEAR(ratio, c.expectedRatio, 0.005 * c.expectedRatio)
            << "input gain " << c.inputGainDb << " dB, match " << c.gainMatch;
    }
}

// One tone in the middle of each band; soloing band b lets only tone b through.
TEST(OutputStage, SoloPassesOnlyTheChosenBand) {
    const double centres[vsb::kNumBands] = {50.0, 250.0, 1000.0, 4000.0, 12000.0};
    for (int solo = 1; solo <= vsb::kNumBands; ++solo) {
        for (int tone = 0; tone < vsb::kNumBands; ++tone) {
            vsb::EngineSettings s;
            s.bandSolo = solo;
            auto engine = vsbtest::preparedEngine(kRate, s);
            StereoBuffer in(12000);
            for (int n = 0; n < 12000; ++n) in.left[n] = in.right[n] = vsbtest::sine(0.2, centres[tone], kRate, n);
            const StereoBuffer out = vsbtest::process(*engine, in);
            const double gainDb = 20.0 * std::log10(vsbtest::rms(out.left, 6000) / vsbtest::rms(in.left, 6000));
            if (tone == solo - 1) {
                EXPECT_NEAR(gainDb, 0.0, 2.0) << "solo " << solo << ", tone " << tone;
            } else {
                EXPECT_LT(gainDb, -15.0) << "solo " << solo << ", tone " << tone;
            }
        }
    }
}

TEST(OutputStage, MutedBandsKeepLimitingAndMetering) {
    vsb::EngineSettings s;
    s.bandSolo = 3;  // Mid
    auto engine = vsbtest::preparedEngine(kRate, s);
    for (int n = 0; n < 12000; ++n) {
        const float x = vsbtest::sine(2.0, 50.0, kRate, n);  // Sub, far over its limit
        engine->processSample(x, x);
    }
    EXPECT_NEAR(engine->soloMix[0], 0.0f, 1e-4f);
    EXPECT_EQ(engine->soloMix[2], 1.0f);
    EXPECT_GT(engine->bandGrHold[0], 0.5f);
    EXPECT_GT(engine->bandLimiter[0].gainReduction, 0.0f);
}

}  // namespace
