/*
 * Exercises the front of the engine, where samples are cleaned and clamped to 32, and the running
 * measurements. Cleaning a sample also moves the peak holds and the sample count, and the block
 * form must return the same bits as the single-sample form. The later tests call measureInput,
 * measureOutput and measureBand directly with signals of known power, until the slow averages
 * settle. Sample counts and durations assume the 48 kHz set in preparedEngine.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>

#include "LimiterEngine.h"
#include "SampleForms.h"

namespace {

using vsb::LimiterEngine;

std::unique_ptr<LimiterEngine> preparedEngine() {
    auto engine = std::make_unique<LimiterEngine>();
    engine->prepare(48000.0f);
    return engine;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(InputSanitising, NonFiniteBecomesZeroOnThatChannelOnlyAndLargeValuesAreClamped) {
    struct Case {
        float inL, inR;
        float outL, outR;
    };
    const Case cases[] = {
        {kInf, 0.25f, 0.0f, 0.25f},   {-kInf, -0.5f, 0.0f, -0.5f}, {0.75f, kNaN, 0.75f, 0.0f},
        {40.0f, -40.0f, 32.0f, -32.0f}, {32.0f, -31.5f, 32.0f, -31.5f}, {kNaN, kNaN, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // A new engine for each case lets the holds start at zero, so they equal the cleaned
        // sample exactly: -40 on the right gives a hold of 32.
        auto engine = preparedEngine();
        const vsb::StereoSample x = vsbtest::conditionInput(*engine, c.inL, c.inR);
        EXPECT_EQ(x.left, c.outL) << c.inL << ", " << c.inR;
        EXPECT_EQ(x.right, c.outR) << c.inL << ", " << c.inR;
        EXPECT_EQ(engine->inPeakHold[0], std::fabs(c.outL));
        EXPECT_EQ(engine->inPeakHold[1], std::fabs(c.outR));
        EXPECT_EQ(engine->inPeakMaxHold, std::max(std::fabs(c.outL), std::fabs(c.outR)));
        EXPECT_EQ(engine->sampleCount, 1u);
    }
}

// The block form against the per-sample one, every special value at every
// position of a run (inside whole vectors and in the tail).
TEST(InputSanitising, BlockFormGivesTheBitsOfThePerSampleForm) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kTiny = std::numeric_limits<float>::denorm_min();
    const float specials[] = {kInf, -kInf, kNaN, -kNaN, kMax, -kMax, 32.0f, -32.0f, 32.000004f, -40.0f,
                              -0.0f, 0.0f, kTiny, -kTiny, 0.3f, -31.9f};
    constexpr int kSpecials = static_cast<int>(std::size(specials));
    for (const int n : {vsb::kRunSamples, vsb::kRunSamples - 3}) {
        for (int shift = 0; shift < kSpecials; ++shift) {
            float inL[vsb::kRunSamples];
            float inR[vsb::kRunSamples];
            for (int i = 0; i < n; ++i) {
                inL[i] = specials[(i + shift) % kSpecials];
                // 7 shares no factor with the 16 specials, so the right channel visits them in
                // another order (0, 7, 14, 5 and so on) and the left-right pairs vary.
                inR[i] = specials[(i * 7 + shift) % kSpecials];
            }
            auto engine = preparedEngine();
            vsb::StereoRun dry;
            engine->conditionInputRun(inL, inR, n, dry);
            for (int i = 0; i < n; ++i) {
                const vsb::StereoSample x = vsbtest::conditionInput(*engine, inL[i], inR[i]);
                // Bits are compared because == would accept -0 for 0 and would reject identical
                // NaNs.
                ASSERT_EQ(std::bit_cast<uint32_t>(dry.left[i]), std::bit_cast<uint32_t>(x.left)) << i << " " << inL[i];
                ASSERT_EQ(std::bit_cast<uint32_t>(dry.right[i]), std::bit_cast<uint32_t>(x.right)) << i << " " << inR[i];
            }
        }
    }
}

TEST(InputSanitising, NonFiniteInputLeavesEveryFilterFinite) {
    auto engine = preparedEngine();
    for (int n = 0; n < 5000; ++n) {
        // The left channel cycles through NaN, +inf and -inf, while the right stays finite but far
        // beyond the clamp.
        const float bad = (n % 3 == 0) ? kNaN : (n % 3 == 1 ? kInf : -kInf);
        engine->processSample(bad, 1e30f);
    }
    EXPECT_TRUE(std::isfinite(engine->inLoudShort));
    EXPECT_TRUE(std::isfinite(engine->inMeanSq));
    for (const auto& channel : engine->crossoverState)
        for (const auto& crossover : channel)
            for (const vsb::BiquadState& s : crossover) EXPECT_TRUE(std::isfinite(s.s1) && std::isfinite(s.s2));
    EXPECT_EQ(engine->inPeakHold[0], 0.0f);
    // Exact, because the clamped 32 renews the hold on the last sample as well.
    EXPECT_EQ(engine->inPeakHold[1], 32.0f);
}

TEST(InputPeakFollowers, HoldAndDecayByTheMeterFactor) {
    auto engine = preparedEngine();
    vsbtest::conditionInput(*engine, 0.8f, -0.4f);
    vsbtest::conditionInput(*engine, 0.0f, 0.0f);
    // One silent sample multiplies the hold by meterDecay once. The loop below adds 31199 steps,
    // which makes 31200 in total, the time constant in samples.
    EXPECT_EQ(engine->inPeakHold[0], 0.8f * engine->meterDecay);
    EXPECT_EQ(engine->inPeakHold[1], 0.4f * engine->meterDecay);
    EXPECT_EQ(engine->inPeakMaxHold, 0.8f * engine->meterDecay);
    // 0.65 s later the hold has fallen by a factor e.
    for (int n = 1; n < 31200; ++n) vsbtest::conditionInput(*engine, 0.0f, 0.0f);
    EXPECT_NEAR(engine->inPeakHold[0], 0.8 / std::exp(1.0), 1e-3);
}

// A 997 Hz full-scale sine on both channels is the loudness calibration
// point: 0 after the 0.691 offset (−3.01 for one channel).
TEST(LoudnessMeasurement, CalibrationToneReadsZeroAndMeanSquareOneHalf) {
    auto engine = preparedEngine();
    constexpr int kSeconds = 20;  // the 3 s average settles to about 1e-3
    for (int n = 0; n < 48000 * kSeconds; ++n) {
        const float x = static_cast<float>(std::sin(6.283185307179586 * 997.0 * n / 48000.0));
        engine->measureInput(x, x);
        engine->measureOutput(x, 0.0f);
    }
    // The weighting raises this tone by 0.691 dB, which the offset takes off again. Two channels
    // of mean square 0.5 then sum to 1, or 0 dB; one alone gives 10 log10(0.5) = -3.01.
    EXPECT_NEAR(10.0 * std::log10(engine->inLoudShort) - 0.691, 0.0, 0.01);
    EXPECT_NEAR(10.0 * std::log10(engine->outLoudShort) - 0.691, -3.01, 0.01);
    EXPECT_NEAR(10.0 * std::log10(engine->outLoudMomentary) - 0.691, -3.01, 0.01);
    EXPECT_NEAR(engine->inMeanSq, 0.5, 1e-3);
    EXPECT_NEAR(engine->inPeakMaxHold, 1.0f, 1e-3);
    EXPECT_NEAR(engine->outMeanSqL, 0.5, 1e-3);
    EXPECT_EQ(engine->outMeanSqR, 0.0);
    EXPECT_EQ(engine->outCrossMean, 0.0);
    // A measureInput and measureOutput pair advances the count by one, not two.
    EXPECT_EQ(engine->sampleCount, 48000u * kSeconds);
}

TEST(EnergyMeasurement, BandAndOutputAveragesSettleOnTheirMeanSquares) {
    auto engine = preparedEngine();
    for (int n = 0; n < 48000 * 12; ++n) {
        // The square is 0.25 on every sample, so the averages have no ripple and only their
        // start-up has to be waited out.
        const float x = (n % 2 == 0) ? 0.5f : -0.5f;
        engine->measureBand(3, x, 0.0f);
        engine->measureBand(1, x, x);
        engine->measureOutput(x, -x);
    }
    // Band energy is the mean over the two channels: (0.25 + 0) / 2 = 0.125 here, and (0.25 +
    // 0.25) / 2 = 0.25 for band 1.
    EXPECT_NEAR(engine->bandEnergy[3], 0.125, 1e-4);
    EXPECT_NEAR(engine->bandEnergy[1], 0.25, 1e-4);
    // Band 0 was not fed, so measuring the other bands must leave it at zero.
    EXPECT_EQ(engine->bandEnergy[0], 0.0);
    EXPECT_NEAR(engine->outMeanSqL, 0.25, 1e-4);
    EXPECT_NEAR(engine->outMeanSqR, 0.25, 1e-4);
    // The product of the channels is 0.5 x -0.5 throughout, so opposite polarity shows as a
    // negative mean.
    EXPECT_NEAR(engine->outCrossMean, -0.25, 1e-4);
}

}  // namespace
