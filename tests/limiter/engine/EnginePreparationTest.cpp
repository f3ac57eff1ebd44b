/*
 * Checks what the engine holds after prepare, deriveSettings and reset, mostly by reading its
 * fields. prepare sets the sample rate and the coefficients that depend on it, deriveSettings
 * turns settings in dB, ms and Hz into linear gains and coefficients, and either may come first.
 * The running state survives prepare and is cleared by reset, which keeps settings and rate.
 * Crossover designs are compared exactly, the weighting filters within a tolerance of published
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <memory>

#include "Crossover.h"
#include "LimiterEngine.h"
#include "limiter/engine/ToneMeasurement.h"
#include "support/SeededNoise.h"

namespace {

using vsb::BiquadCoefficients;
using vsb::LimiterEngine;

// Value-initialised, so that padding is zero and whole engines compare bytewise.
std::unique_ptr<LimiterEngine> makeEngine() { return std::make_unique<LimiterEngine>(); }

// Exact equality is intended: a limited frequency must lead to the very same design, not to a
// close one.
void expectSameCoefficients(const BiquadCoefficients& a, const BiquadCoefficients& b) {
    EXPECT_EQ(a.b0, b.b0);
    EXPECT_EQ(a.b1, b.b1);
    EXPECT_EQ(a.b2, b.b2);
    EXPECT_EQ(a.a1, b.a1);
    EXPECT_EQ(a.a2, b.a2);
}

void expectSameStage(const vsb::CrossoverStage& a, const vsb::CrossoverStage& b) {
    expectSameCoefficients(a.lowpass, b.lowpass);
    expectSameCoefficients(a.highpass, b.highpass);
    expectSameCoefficients(a.allpass, b.allpass);
}

TEST(EnginePreparation, SampleRateIsLimitedAndNaNGivesTheTop) {
    struct Case {
        float rate;
        float expected;
    };
    const Case cases[] = {
        {8000.0f, 16000.0f},
        {384000.0f, 192000.0f},
        {std::numeric_limits<float>::quiet_NaN(), 192000.0f},
        {-std::numeric_limits<float>::infinity(), 16000.0f},
        {44100.0f, 44100.0f},
    };
    // One engine takes the cases in turn, so a rate must fully replace the previous one, and 44100
    // must still be accepted after NaN and infinity.
    auto engine = makeEngine();
    for (const Case& c : cases) {
        engine->prepare(c.rate);
        EXPECT_EQ(engine->sampleRate, c.expected) << "rate " << c.rate;
    }
}

TEST(EnginePreparation, TimeConstantsAt48k) {
    auto engine = makeEngine();
    engine->prepare(48000.0f);
    // A one-pole coefficient is 1 - exp(-1 / samples), with samples = time x rate. At 48 kHz, 21.6
    // samples are 0.45 ms, 864 are 18 ms and 31200 are 0.65 s.
    EXPECT_NEAR(engine->attackCoef, 1.0 - std::exp(-1.0 / 21.6), 1e-6);
    EXPECT_NEAR(engine->attackCoef, 0.04524, 1e-5);
    EXPECT_NEAR(engine->smoothCoef, 1.0 - std::exp(-1.0 / 864.0), 1e-7);
    EXPECT_NEAR(engine->meterDecay, std::exp(-1.0 / 31200.0), 1e-7);
    // 1 − exp in single precision keeps about 1e-7 of absolute accuracy.
    EXPECT_NEAR(engine->energyCoef, 1.0 - std::exp(-1.0 / 67200.0), 1e-7);
    // 19200 and 144000 samples are 400 ms and 3 s, the momentary and short-term windows of
    // loudness metering.
    EXPECT_NEAR(engine->outLoudMomentaryCoef, 1.0 - std::exp(-1.0 / 19200.0), 1e-7);
    EXPECT_NEAR(engine->inLoudShortCoef, 1.0 - std::exp(-1.0 / 144000.0), 1e-7);
    EXPECT_EQ(engine->outLoudShortCoef, engine->inLoudShortCoef);
}

// The published 48 kHz coefficients of the BS.1770 weighting.
constexpr BiquadCoefficients kPublishedShelf{1.53512485958697, -2.69169618940638, 1.19839281085285,
                                             -1.69065929318241, 0.73248077421585};
constexpr BiquadCoefficients kPublishedHighPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

void expectNear(const BiquadCoefficients& actual, const BiquadCoefficients& expected) {
    EXPECT_NEAR(actual.b0, expected.b0, 1e-6);
    EXPECT_NEAR(actual.b1, expected.b1, 1e-6);
    EXPECT_NEAR(actual.b2, expected.b2, 1e-6);
    EXPECT_NEAR(actual.a1, expected.a1, 1e-6);
    EXPECT_NEAR(actual.a2, expected.a2, 1e-6);
}

TEST(EnginePreparation, KWeightingAt48kReproducesThePublishedTable) {
    auto engine = makeEngine();
    engine->prepare(48000.0f);
    // Input and output have their own coefficients; in both, index 0 is the shelf and index 1 the
    // high-pass.
    for (const auto* coef : {engine->inKwCoef, engine->outKwCoef}) {
        expectNear(coef[0], kPublishedShelf);
        expectNear(coef[1], kPublishedHighPass);
    }
}

// Evaluates the biquad on the unit circle. a1 and a2 are added in the denominator, so they keep
// the signs of the published table, and the leading denominator coefficient is taken as 1.
std::complex<double> transfer(const BiquadCoefficients& c, double frequency, double sampleRate) {
    const std::complex<double> zi = std::polar(1.0, -vsbtest::kTwoPi * frequency / sampleRate);
    return (c.b0 + c.b1 * zi + c.b2 * zi * zi) / (1.0 + c.a1 * zi + c.a2 * zi * zi);
}

TEST(EnginePreparation, KWeightingGainFollowsTheStandardCurve) {
    auto engine = makeEngine();
    engine->prepare(48000.0f);
    // The tones measured below share this state, and it is not cleared between them.
    vsb::BiquadState state[2] = {};
    auto weighting = [&](float x) {
        const float y = vsb::processToFloat(engine->inKwCoef[0], state[0], x);
        return vsb::processToFloat(engine->inKwCoef[1], state[1], y);
    };

    // 997 Hz is the calibration tone: a full-scale sine there reads −3.01 on
    // one channel, which is what the 0.691 offset cancels.
    EXPECT_NEAR(vsbtest::toDb(std::abs(vsbtest::toneResponse(weighting, 997.0, 48000.0))), 0.691, 0.002);
    for (double f : {1000.0, 10000.0}) {
        // The two sections run in series, so their responses multiply.
        const double published =
            std::abs(transfer(kPublishedShelf, f, 48000.0) * transfer(kPublishedHighPass, f, 48000.0));
        const double measured = std::abs(vsbtest::toneResponse(weighting, f, 48000.0));
        EXPECT_NEAR(vsbtest::toDb(measured), vsbtest::toDb(published), 0.002) << f << " Hz";
    }
}

TEST(EnginePreparation, CrossoverDesignLimitsItsFrequency) {
    // At 16 kHz the upper limit of 7200 Hz is 0.45 times the rate. NaN goes to that limit, while
    // frequencies that are too low or negative go to 10 Hz.
    constexpr float fs = 16000.0f;
    expectSameStage(vsb::designCrossover(10000.0f, fs), vsb::designCrossover(7200.0f, fs));
    expectSameStage(vsb::designCrossover(std::numeric_limits<float>::quiet_NaN(), fs),
                    vsb::designCrossover(7200.0f, fs));
    expectSameStage(vsb::designCrossover(1.0f, fs), vsb::designCrossover(10.0f, fs));
    expectSameStage(vsb::designCrossover(-50.0f, fs), vsb::designCrossover(10.0f, fs));
}

TEST(EnginePreparation, CrossoverAboveTheLimitIsStoredUnchangedButDesignedAtTheLimit) {
    auto engine = makeEngine();
    vsb::EngineSettings s;
    s.crossoverHz[3] = 10000.0f;
    // The settings come before the rate here, so prepare has to design the crossovers for 16 kHz
    // from what was stored. The stored frequency stays at 10000 and only the design uses 7200.
    engine->deriveSettings(s);
    engine->prepare(16000.0f);
    EXPECT_EQ(engine->crossoverSmoothedHz[3], 10000.0f);
    expectSameStage(engine->crossoverCoef[3], vsb::designCrossover(7200.0f, 16000.0f));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(engine->crossoverSmoothedHz[k], s.crossoverHz[k]);
        expectSameStage(engine->crossoverCoef[k], vsb::designCrossover(s.crossoverHz[k], 16000.0f));
    }
}

TEST(EnginePreparation, DerivedSettingsFollowTheRate) {
    auto engine = makeEngine();
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.inputGainDb = 6.0f;
    s.bandThresholdDb[2] = -12.0f;
    s.bandTrimDb[4] = -6.0f;
    engine->deriveSettings(s);
    // This is -1.6 dB as a linear value, 0.6 dB under a ceiling of -1 dB.
    EXPECT_EQ(engine->finalThreshold, 0.83176374f);
    EXPECT_EQ(engine->autoTarget, 1.0f);
    EXPECT_NEAR(engine->inputGainLin, 1.9952623, 1e-6);
    EXPECT_NEAR(engine->bandThresholdLin[2], 0.25118864, 1e-7);
    EXPECT_NEAR(engine->bandThresholdLin[0], 0.70794578, 1e-7);
    EXPECT_NEAR(engine->bandTrimLin[4], 0.50118723, 1e-7);

    // 100 ms at 48 kHz is 4800 samples; at 96 kHz twice that.
    EXPECT_NEAR(engine->finalReleaseCoef, 1.0 - std::exp(-1.0 / 4800.0), 1e-7);
    // prepare alone must recompute the release coefficients from the stored settings. The 4800
    // samples above also show that a new engine works at 48 kHz before its first prepare.
    engine->prepare(96000.0f);
    EXPECT_NEAR(engine->finalReleaseCoef, 1.0 - std::exp(-1.0 / 9600.0), 1e-7);
    EXPECT_NEAR(engine->bandReleaseCoef[0], 1.0 - std::exp(-1.0 / (0.140 * 96000.0)), 1e-7);
    EXPECT_EQ(engine->autoTarget, 1.0f);
}

TEST(EnginePreparation, PrepareKeepsTheProcessingState) {
    auto engine = makeEngine();
    engine->prepare(48000.0f);
    // Fills the filters and averages with non-zero values, so that a prepare that cleared them
    // would be noticed.
    for (int n = 0; n < 2000; ++n) engine->processSample(0.5f * std::sin(0.05f * n), 0.25f);
    const double s1 = engine->crossoverState[0][0][0].s1;
    const double loud = engine->inLoudShort;
    const uint64_t count = engine->sampleCount;
    engine->prepare(44100.0f);
    EXPECT_EQ(engine->crossoverState[0][0][0].s1, s1);
    EXPECT_EQ(engine->inLoudShort, loud);
    EXPECT_EQ(engine->sampleCount, count);
}

// Drives every part of the engine away from its initial state.
void exercise(LimiterEngine& engine) {
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.bypass = true;
    s.gainMatch = true;
    s.inputGainDb = 9.0f;
    s.crossoverHz[0] = 150.0f;
    s.bandSolo = 2;
    engine.deriveSettings(s);
    // The fixed seed gives the engines under comparison the same input, so their states can match.
    vsbtest::SeededNoise noise(12345);
    for (int n = 0; n < 30000; ++n) {
        const float x = noise.next(1.5f);
        // The right channel differs from the left in scale and offset, so per-channel state does
        // not end up equal by accident.
        engine.processSample(x, 0.7f * x + 0.1f);
    }
}

TEST(EngineReset, KeepsSettingsAndRateAndEqualsAFreshlyPreparedEngine) {
    auto used = makeEngine();
    used->prepare(44100.0f);
    exercise(*used);
    // Copied before the reset, so that the fresh engine gets the settings that were in force
    // during processing.
    const vsb::EngineSettings kept = used->settings;
    used->reset();
    EXPECT_EQ(used->sampleRate, 44100.0f);
    EXPECT_EQ(used->crossoverSmoothedHz[0], 150.0f);
    EXPECT_EQ(used->settings.bandSolo, 2);
    EXPECT_EQ(used->autoMix, 0.0f);
    EXPECT_EQ(used->sampleCount, 0u);

    auto fresh = makeEngine();
    fresh->deriveSettings(kept);
    fresh->prepare(44100.0f);
    // A bytewise comparison covers the whole object and tells -0 from 0, so a member that exercise
    // changes and reset forgets makes it fail without being named here.
    EXPECT_EQ(std::memcmp(used.get(), fresh.get(), sizeof(LimiterEngine)), 0);

    auto twice = makeEngine();
    twice->prepare(44100.0f);
    exercise(*twice);
    twice->reset();
    // A second reset must change nothing.
    twice->reset();
    EXPECT_EQ(std::memcmp(used.get(), twice.get(), sizeof(LimiterEngine)), 0);
}

}  // namespace
