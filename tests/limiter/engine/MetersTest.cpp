/*
 * Checks the values that the engine reports in a MeterFrame, either by writing held state straight
 * into a prepared engine or by running a signal through it and then calling computeMeters. The
 * first way isolates the conversion to decibels, the caps and the scaling; the second also covers
 * the detectors that gather the state. The last test drives the whole engine with infinities, NaN
 * and huge samples and watches both audio and meters. Readings depend on everything processed
 * before, so each test or case prepares its own engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "limiter/engine/EngineRunner.h"

namespace {

using vsb::MeterFrame;

// Element indices of the frame.
constexpr int kInPeakL = 0;
// The three peak meters hold left and right side by side, so the right channel is at the index
// plus one. The three band groups hold five values each, so band k is at the index plus k.
constexpr int kOutPeakL = 2;
constexpr int kReconPeakL = 4;
constexpr int kBandGr0 = 6;
constexpr int kBandEnergy0 = 11;
constexpr int kBandAuto0 = 16;
constexpr int kFinalGr = 21;
constexpr int kLoudness = 22;
constexpr int kShortLoudness = 23;
constexpr int kAutoDrive = 24;
constexpr int kConfidence = 25;
constexpr int kCrest = 26;
constexpr int kCorrelation = 27;

TEST(Meters, DecibelConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        float db;
    };
    // Amplitudes use 20 * log10, which puts the -200 dB floor at 1e-10. Zero, negative values and
    // NaN have no usable logarithm and must land on that same floor.
    for (const Case c : {Case{1.0f, 0.0f}, Case{0.5f, -6.0206f}, Case{10.0f, 20.0f}, Case{1e-10f, -200.0f},
                         Case{0.0f, -200.0f}, Case{-1.0f, -200.0f}, Case{nan, -200.0f}}) {
        EXPECT_NEAR(vsb::linearToDb(c.x), c.db, 1e-4f) << c.x;
    }
    struct PowerCase {
        double x;
        float db;
    };
    // Powers use 10 * log10, so the same floor is reached at 1e-20; 1e-30 would be -300 dB and has
    // to stop at -200.
    for (const PowerCase c : {PowerCase{1.0, 0.0f}, PowerCase{0.5, -3.0103f}, PowerCase{1e-20, -200.0f},
                              PowerCase{0.0, -200.0f}, PowerCase{1e-30, -200.0f}}) {
        EXPECT_NEAR(vsb::powerToDb(c.x), c.db, 1e-4f) << c.x;
    }
}

TEST(Meters, GainReductionInDecibelsIsCappedAt60) {
    auto engine = vsbtest::preparedEngine(48000.0f);
    // A hold is the share of the level taken away, so the reading is -20 * log10(1 - hold). 0.25
    // leaves 0.75, which gives 2.4988 dB; 0.9995 would give 66 dB and 1.0 infinity, and both are
    // capped at 60.
    const float holds[vsb::kNumBands] = {0.0f, 0.5f, 0.9995f, 1.0f, 0.25f};
    const float expected[vsb::kNumBands] = {0.0f, 6.0206f, 60.0f, 60.0f, 2.4988f};
    for (int k = 0; k < vsb::kNumBands; ++k) engine->bandGrHold[k] = holds[k];
    engine->finalGrHold = 0.5f;
    const MeterFrame m = engine->computeMeters();
    for (int k = 0; k < vsb::kNumBands; ++k) EXPECT_NEAR(m.values[kBandGr0 + k], expected[k], 2e-3f) << k;
    EXPECT_NEAR(m.values[kFinalGr], 6.0206f, 1e-4f);
}

TEST(Meters, SilenceGivesFiniteFloors) {
    auto engine = vsbtest::preparedEngine(48000.0f);
    vsbtest::processSilence(*engine, 4800);
    const MeterFrame m = engine->computeMeters();
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(m.values[kInPeakL + c], -200.0f);
        EXPECT_EQ(m.values[kOutPeakL + c], -200.0f);
        EXPECT_EQ(m.values[kReconPeakL + c], -200.0f);
    }
    for (int k = 0; k < vsb::kNumBands; ++k) {
        EXPECT_EQ(m.values[kBandGr0 + k], 0.0f);
        EXPECT_EQ(m.values[kBandEnergy0 + k], -200.0f);
    }
    EXPECT_EQ(m.values[kFinalGr], 0.0f);
    // Loudness bottoms out 0.691 below the -200 dB power floor. Crest and correlation are ratios
    // that silence leaves undefined, and they must read 0 instead of NaN.
    EXPECT_FLOAT_EQ(m.values[kLoudness], -200.691f);
    EXPECT_FLOAT_EQ(m.values[kShortLoudness], -200.691f);
    EXPECT_EQ(m.values[kCrest], 0.0f);
    EXPECT_EQ(m.values[kCorrelation], 0.0f);
}

TEST(Meters, AutoMasterMetersAreScaledByTheRampedSwitch) {
    auto engine = vsbtest::preparedEngine(48000.0f);
    for (int k = 0; k < vsb::kNumBands; ++k) engine->bandAutoDb[k] = 1.0f - 0.5f * k;
    engine->autoDriveDb = 8.0f;
    engine->confidence = 0.6f;
    for (const float mix : {0.0f, 0.5f, 1.0f}) {
        engine->autoMix = mix;
        const MeterFrame m = engine->computeMeters();
        // The expected value is formed by the same single float product, so it can be compared
        // exactly. Confidence is also turned into percent, 0.6 at half mix reading 30, and gets a
        // tolerance for rounding.
        for (int k = 0; k < vsb::kNumBands; ++k) EXPECT_EQ(m.values[kBandAuto0 + k], (1.0f - 0.5f * k) * mix);
        EXPECT_EQ(m.values[kAutoDrive], 8.0f * mix);
        EXPECT_NEAR(m.values[kConfidence], 60.0f * mix, 1e-4f);
    }
}

// 1 kHz at 16 kHz: every eighth sample hits the crest exactly; the run is long
// enough for the 1.4 s mean square to settle and ends on a crest.
TEST(Meters, FullScaleSineReadsZeroDbfsAndCrestOfThreeDb) {
    constexpr float kRate = 16000.0f;
    auto engine = vsbtest::preparedEngine(kRate);
    // A period is 16 samples, so the last index, 256004, lies 4 samples or a quarter period past a
    // whole number of periods. Ending there matters because the held peak decays between crests.
    // The 16 seconds are more than 11 time constants of the mean square.
    for (int n = 0; n <= 16 * 16000 + 4; ++n) {
        const float x = vsbtest::sine(1.0, 1000.0, kRate, n);
        engine->processSample(x, x);
    }
    const MeterFrame m = engine->computeMeters();
    EXPECT_NEAR(m.values[kInPeakL], 0.0f, 1e-4f);
    EXPECT_NEAR(m.values[kInPeakL + 1], 0.0f, 1e-4f);
    EXPECT_NEAR(m.values[kCrest], 3.0103f, 0.01f);
}

TEST(Meters, CorrelationOfIdenticalOppositeAndSilentChannels) {
    struct Case {
        float rightFactor;
        float expected;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{-1.0f, -1.0f}, Case{0.0f, 0.0f}}) {
        auto engine = vsbtest::preparedEngine(48000.0f);
        std::mt19937 rng(4);
        std::uniform_real_distribution<float> u(-0.2f, 0.2f);
        for (int n = 0; n < 9600; ++n) {
            // An expected value of 0 doubles as the mark of the silent case, in which both
            // channels are fed zeros.
            const float x = c.expected == 0.0f ? 0.0f : u(rng);
            engine->processSample(x, c.rightFactor * x);
        }
        EXPECT_NEAR(engine->computeMeters().values[kCorrelation], c.expected, 1e-5f) << c.rightFactor;
    }
}

TEST(Meters, InputPeakHoldFallsByAFactorEEvery065Seconds) {
    constexpr float kRate = 48000.0f;
    auto engine = vsbtest::preparedEngine(kRate);
    engine->processSample(1.0f, 0.0f);
    EXPECT_EQ(engine->computeMeters().values[kInPeakL], 0.0f);
    const int step = static_cast<int>(0.65f * kRate);
    for (int k = 1; k <= 2; ++k) {
        // Falling by a factor of e means 20 * log10(1/e) = -8.6859 dB per step, so two steps must
        // read about -17.37 dB.
        vsbtest::processSilence(*engine, step);
        // The rounded decay factor drifts by about 0.01 dB over a second.
        EXPECT_NEAR(engine->computeMeters().values[kInPeakL], -8.6859f * k, 0.01f * k) << k;
    }
}

TEST(EngineRobustness, NonFiniteAndHugeInputNeverLeaksOut) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float specials[] = {inf, -inf, nan, 40.0f, -40.0f, 1e30f, -1e-45f};
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.inputGainDb = 18.0f;
    auto engine = vsbtest::preparedEngine(48000.0f, s);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int n = 0; n < 60000; ++n) {
        float l = u(rng);
        float r = u(rng);
        // 7 and 11 share no factor, so the special values meet ordinary samples as well as each
        // other across the two channels.
        if (n % 7 == 0) l = specials[(n / 7) % 7];
        if (n % 11 == 0) r = specials[(n / 11) % 7];
        if (n > 30000 && n < 30500) l = r = nan;  // a stretch of nothing but garbage
        const vsb::StereoSample y = engine->processSample(l, r);
        ASSERT_TRUE(std::isfinite(y.left) && std::isfinite(y.right)) << n;
        // The output may pass the final threshold by one float step at most, which leaves room for
        // the rounding of the last multiplication.
        ASSERT_LE(std::fabs(y.left), std::nextafter(engine->finalThreshold, 1.0f)) << n;
        ASSERT_LE(std::fabs(y.right), std::nextafter(engine->finalThreshold, 1.0f)) << n;
        if (n % 1600 == 0) {
            const MeterFrame m = engine->computeMeters();
            for (int k = 0; k < vsb::kNumMeterValues; ++k) ASSERT_TRUE(std::isfinite(m.values[k])) << n << "/" << k;
        }
    }
    // Clamped to ±32: the input meter shows at most 20·log10(32).
    EXPECT_NEAR(engine->computeMeters().values[kInPeakL], 30.103f, 0.1f);
}

}  // namespace
