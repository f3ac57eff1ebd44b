/*
 * Checks how the engine splits each channel into bands, how the crossover frequencies glide to
 * their settings, and how gains and mixes ramp. Split tests drive splitBands one sample at a time
 * and either measure its response to tones or use it as the reference that splitBandsRun must
 * match exactly. Glide tests pass a setting through deriveSettings and then advance the engine by
 * updateControls, directly or through processSample, which reaches an update every 64 samples.
 * Filter memory and smoothed frequencies carry over between calls, so compared engines must
 * receive the same samples and updates in the same order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include "Crossover.h"
#include "LimiterEngine.h"
#include "limiter/engine/ToneMeasurement.h"
#include "SampleForms.h"
#include "support/SeededNoise.h"

namespace {

using vsb::LimiterEngine;

std::unique_ptr<LimiterEngine> preparedEngine(float rate = 48000.0f) {
    auto engine = std::make_unique<LimiterEngine>();
    engine->prepare(rate);
    return engine;
}

// Complex gain from the input to each band of the left channel, and to their sum.
struct SplitResponse {
    std::complex<double> band[vsb::kNumBands];
    std::complex<double> sum;
};

SplitResponse splitResponse(double frequency) {
    SplitResponse r;
    // One pass per band and a last one for the sum, each with a new engine so that no filter
    // memory from the previous tone remains.
    for (int b = 0; b <= vsb::kNumBands; ++b) {
        auto engine = preparedEngine();
        auto path = [&](float x) {
            const vsbtest::BandSamples s = vsbtest::splitBands(*engine, x, 0.0f);
            // The cast is needed because both returns of the lambda must deduce the same type.
            if (b < vsb::kNumBands) return static_cast<double>(s.left[b]);
            double sum = 0.0;
            for (float v : s.left) sum += v;
            return sum;
        };
        (b < vsb::kNumBands ? r.band[b] : r.sum) = vsbtest::toneResponse(path, frequency, 48000.0);
    }
    return r;
}

TEST(BandSplit, BandSumIsTheInputThroughTheFourAllpasses) {
    auto engine = preparedEngine();
    vsb::CrossoverStage stage[vsb::kNumCrossovers];
    vsb::BiquadState allpass[vsb::kNumCrossovers] = {};
    const float defaults[] = {120.0f, 500.0f, 2000.0f, 6500.0f};
    for (int k = 0; k < vsb::kNumCrossovers; ++k) stage[k] = vsb::designCrossover(defaults[k], 48000.0f);

    vsbtest::SeededNoise noise(99);
    double worst = 0.0;
    for (int n = 0; n < 8192; ++n) {
        const float x = noise.next(1.0f);
        // The right channel gets the negated input. The split is linear, so its sum should be
        // minus the expected value, which is why the right side is added below.
        const vsbtest::BandSamples s = vsbtest::splitBands(*engine, x, -x);
        double expected = x;
        // The stages run in series, each fed by the one before and with its own state. The bands
        // may differ from the input in phase, so comparing their sum with x itself would fail.
        for (int k = 0; k < vsb::kNumCrossovers; ++k) expected = vsb::process(stage[k].allpass, allpass[k], expected);
        double left = 0.0;
        double right = 0.0;
        for (int b = 0; b < vsb::kNumBands; ++b) {
            left += s.left[b];
            right += s.right[b];
        }
        worst = std::max({worst, std::abs(left - expected), std::abs(right + expected)});
    }
    EXPECT_LT(worst, 2e-5);
}

TEST(BandSplit, BandSumHasUnitMagnitude) {
    // Some tones sit on a crossover, where two bands share the signal and a phase error between
    // them would show as a dip; the others lie between crossovers or outside them.
    for (double f : {30.0, 120.0, 700.0, 2000.0, 6500.0, 15000.0}) {
        auto engine = preparedEngine();
        auto sum = [&](float x) {
            const vsbtest::BandSamples s = vsbtest::splitBands(*engine, x, x);
            double total = 0.0;
            for (float v : s.left) total += v;
            return total;
        };
        EXPECT_NEAR(std::abs(vsbtest::toneResponse(sum, f, 48000.0)), 1.0, 1e-4) << f << " Hz";
    }
}

TEST(BandSplit, LowAndHighTonesLandInTheOuterBands) {
    const SplitResponse low = splitResponse(50.0);
    // Two second-order sections in series pass 1 / (1 + (50/120)^4), about 0.97 of a 50 Hz tone,
    // and the other side of the crossover keeps about 0.03; the bounds sit just outside those
    // values.
    EXPECT_GT(std::abs(low.band[0]), 0.96);
    for (int b = 1; b < vsb::kNumBands; ++b) EXPECT_LT(std::abs(low.band[b]), 0.04) << "band " << b;

    const SplitResponse high = splitResponse(12000.0);
    EXPECT_GT(std::abs(high.band[4]), 0.9);
    for (int b = 0; b < 4; ++b) EXPECT_LT(std::abs(high.band[b]), 0.1) << "band " << b;
}

TEST(BandSplit, EachCrossoverIsSixDecibelsDownPerSideAtItsFrequency) {
    const float defaults[] = {120.0f, 500.0f, 2000.0f, 6500.0f};
    for (float fc : defaults) {
        const vsb::CrossoverStage stage = vsb::designCrossover(fc, 48000.0f);
        // Each side is the same section applied twice, and each pass needs its own state. One pass
        // is 3.01 dB down at the crossover, two are 6.02 dB down, half the amplitude, so the two
        // sides can add up to full level.
        vsb::BiquadState low[2] = {};
        vsb::BiquadState high[2] = {};
        auto lowpass = [&](float x) {
            return vsb::processToFloat(stage.lowpass, low[1], vsb::processToFloat(stage.lowpass, low[0], x));
        };
        auto highpass = [&](float x) {
            return vsb::processToFloat(stage.highpass, high[1], vsb::processToFloat(stage.highpass, high[0], x));
        };
        const double lowDb = vsbtest::toDb(std::abs(vsbtest::toneResponse(lowpass, fc, 48000.0)));
        const double highDb = vsbtest::toDb(std::abs(vsbtest::toneResponse(highpass, fc, 48000.0)));
        EXPECT_NEAR(lowDb, -6.0206, 0.01) << fc << " Hz";
        EXPECT_NEAR(highDb, -6.0206, 0.01) << fc << " Hz";
    }
}

TEST(BandSplit, ChannelsAreSplitIndependently) {
    auto engine = preparedEngine();
    for (int n = 0; n < 500; ++n) {
        const vsbtest::BandSamples s = vsbtest::splitBands(*engine, n == 0 ? 1.0f : 0.0f, 0.0f);
        // The comparison is exact: while an impulse rings through the left filters, not even a
        // rounding residue may reach the right channel.
        for (float v : s.right) ASSERT_EQ(v, 0.0f);
    }
}

// The block split against splitBands sample by sample: stretches of every
// length class (shorter than the lane groups' skews, around them, whole
// runs), starting anywhere in the block, while the crossovers glide.
TEST(BandSplit, StretchesOfAnyLengthMatchTheSampleBySampleSplit) {
    auto block = preparedEngine(44100.0f);
    auto single = preparedEngine(44100.0f);
    vsb::EngineSettings s;
    s.crossoverHz[0] = 260.0f;
    s.crossoverHz[2] = 1200.0f;
    block->deriveSettings(s);
    single->deriveSettings(s);

    const int stretches[] = {1, 2, 3, 4, 5, 6, 7, 8, 13, 31, 32, 63, 64, 5, 64, 1, 63};
    vsbtest::SeededNoise noise(7);
    vsb::StereoRun input;
    vsb::StereoRun bands[vsb::kNumBands];
    for (int round = 0; round < 400; ++round) {
        const int n = stretches[round % std::size(stretches)];
        // Every third round ends on the last sample of the run buffer, and the others move their
        // start about. The modulus keeps from + n within kRunSamples, which therefore must be at
        // least 64, the longest stretch.
        const int from = round % 3 == 0 ? vsb::kRunSamples - n : (round * 5) % (vsb::kRunSamples - n + 1);
        for (int i = from; i < from + n; ++i) {
            input.left[i] = noise.next(0.8f);
            // Every fourth round the right channel is silent, so its filters ring out while the
            // left ones are still fed.
            input.right[i] = round % 4 == 0 ? 0.0f : -0.5f * input.left[i];
        }
        // The bands are written at the same indices as the input, not from 0.
        block->splitBandsRun(input, from, from + n, bands);
        for (int i = from; i < from + n; ++i) {
            const vsbtest::BandSamples expected = vsbtest::splitBands(*single, input.left[i], input.right[i]);
            for (int b = 0; b < vsb::kNumBands; ++b) {
                ASSERT_EQ(bands[b].left[i], expected.left[b]) << "round " << round << " sample " << i << " band " << b;
                ASSERT_EQ(bands[b].right[i], expected.right[b]) << "round " << round << " sample " << i << " band " << b;
            }
        }
        // A redesign between stretches, as a control update inside a run does.
        if (round % 2 == 1) {
            // Both engines must redesign at the same sample, or their coefficients would part and
            // later rounds would differ.
            block->updateControls();
            single->updateControls();
        }
    }
    // Equal outputs could still hide a difference in filter memory that shows up later, so the
    // states are compared too.
    EXPECT_EQ(std::memcmp(block->crossoverState, single->crossoverState, sizeof block->crossoverState), 0);
    EXPECT_EQ(std::memcmp(block->allpassState, single->allpassState, sizeof block->allpassState), 0);
    EXPECT_NE(block->crossoverSmoothedHz[0], 120.0f);  // the glide has acted
}

// The block split takes the designed sections' shared coefficients (a
// crossover's poles in both branches, b2 = b0, the allpass numerator) from
// one place; sections without them, as a new engine has before its first
// design, must split bit for bit as sample by sample all the same.
TEST(BandSplit, SectionsUnlikeTheDesignsMatchTheSampleBySampleSplit) {
    struct Case {
        const char* what;
        void (*alter)(vsb::CrossoverStage&);
    };
    const Case cases[] = {
        {"the sections of a new engine", [](vsb::CrossoverStage& c) { c = {}; }},
        {"a lowpass with b2 apart from b0", [](vsb::CrossoverStage& c) { c.lowpass.b2 *= 0.5; }},
        {"a highpass with poles of its own", [](vsb::CrossoverStage& c) { c.highpass.a2 *= 0.999; }},
        {"an allpass with b2 apart from 1", [](vsb::CrossoverStage& c) { c.allpass.b2 = 0.999; }},
    };
    for (const Case& c : cases) {
        // One crossover is altered at a time, so a shortcut that is wrong for a single stage
        // cannot hide among others.
        for (int k = 0; k < vsb::kNumCrossovers; ++k) {
            auto block = preparedEngine();
            auto single = preparedEngine();
            for (LimiterEngine* e : {block.get(), single.get()}) {
                c.alter(e->crossoverCoef[k]);
                // The coefficients were written past the design step, so laneCrossovers has to
                // follow to pass them on to the block split.
                e->laneCrossovers();
            }
            vsbtest::SeededNoise noise(11);
            vsb::StereoRun input;
            vsb::StereoRun bands[vsb::kNumBands];
            // The filter memory carries on through a full run, a single sample, a short stretch
            // and a run one sample short.
            for (const int n : {vsb::kRunSamples, 1, 7, vsb::kRunSamples - 1}) {
                for (int i = 0; i < n; ++i) {
                    input.left[i] = noise.next(0.8f);
                    input.right[i] = noise.next(0.8f);
                }
                block->splitBandsRun(input, 0, n, bands);
                for (int i = 0; i < n; ++i) {
                    const vsbtest::BandSamples expected = vsbtest::splitBands(*single, input.left[i], input.right[i]);
                    for (int b = 0; b < vsb::kNumBands; ++b) {
                        ASSERT_EQ(bands[b].left[i], expected.left[b]) << c.what << ", crossover " << k << ", band " << b;
                        ASSERT_EQ(bands[b].right[i], expected.right[b]) << c.what << ", crossover " << k << ", band " << b;
                    }
                }
            }
        }
    }
}

TEST(CrossoverGlide, FollowsTheSettingGeometricallyFromTheNextControlUpdate) {
    auto engine = preparedEngine();
    vsb::EngineSettings s;
    s.crossoverHz[0] = 200.0f;
    engine->deriveSettings(s);
    const vsb::CrossoverStage before = engine->crossoverCoef[0];

    // An update falls on every 64th sample, so after 63 the frequency and the coefficients must
    // still be the old ones.
    for (int n = 0; n < 63; ++n) engine->processSample(0.0f, 0.0f);
    EXPECT_EQ(engine->crossoverSmoothedHz[0], 120.0f);
    EXPECT_EQ(engine->crossoverCoef[0].lowpass.b0, before.lowpass.b0);

    engine->processSample(0.0f, 0.0f);
    // Each update covers 3.5 % of the remaining distance: 120 + 0.035 * 80 = 122.8, then 122.8 +
    // 0.035 * 77.2 = 125.502.
    EXPECT_FLOAT_EQ(engine->crossoverSmoothedHz[0], 122.8f);
    const vsb::CrossoverStage expected = vsb::designCrossover(engine->crossoverSmoothedHz[0], 48000.0f);
    EXPECT_EQ(engine->crossoverCoef[0].lowpass.b0, expected.lowpass.b0);
    EXPECT_EQ(engine->crossoverCoef[0].allpass.a2, expected.allpass.a2);
    EXPECT_EQ(engine->crossoverSmoothedHz[1], 500.0f);

    for (int n = 0; n < 64; ++n) engine->processSample(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(engine->crossoverSmoothedHz[0], 125.502f);

    // The glide ends inside the 0.02 Hz dead band and then stays put.
    int updates = 0;
    // Starting from 0 makes the first comparison differ, so the loop is entered; it ends once an
    // update leaves the frequency as it was.
    float last = 0.0f;
    while (last != engine->crossoverSmoothedHz[0] && updates < 1000) {
        last = engine->crossoverSmoothedHz[0];
        engine->updateControls();
        ++updates;
    }
    EXPECT_LT(updates, 1000);
    // The glide stops short instead of snapping to the target, so the distance is within the dead
    // band but not zero.
    EXPECT_LE(std::abs(200.0f - engine->crossoverSmoothedHz[0]), 0.02f);
    EXPECT_GT(std::abs(200.0f - engine->crossoverSmoothedHz[0]), 0.0f);
}

// A run takes the band split in one stretch across a control update that
// crossoversGlide says leaves the crossovers alone, so it must never miss a
// redesign; nor claim one where the glide stalls short of its target.
TEST(CrossoverGlide, GlideQueryTellsWhetherTheNextUpdateRedesigns) {
    auto engine = preparedEngine();
    vsb::EngineSettings s;
    // 3 Hz shrinks below the 0.02 Hz dead band in about 141 updates, so most of the loop sees this
    // crossover at rest. The NaN one has a long glide up to its limit, where the step in float
    // precision comes to nothing.
    s.crossoverHz[1] = 503.0f;  // a short glide: ends within the loop
    s.crossoverHz[3] = std::numeric_limits<float>::quiet_NaN();
    engine->deriveSettings(s);
    int redesigns = 0;
    for (int n = 0; n < 1500; ++n) {
        // The question must be asked before the update, since it is about what the next one will
        // do.
        const bool glide = engine->crossoversGlide();
        vsb::CrossoverStage before[vsb::kNumCrossovers];
        std::memcpy(before, engine->crossoverCoef, sizeof before);
        engine->updateControls();
        const bool redesigned = std::memcmp(before, engine->crossoverCoef, sizeof before) != 0;
        ASSERT_EQ(glide, redesigned) << "update " << n;
        redesigns += redesigned;
    }
    EXPECT_GT(redesigns, 0);
    EXPECT_FALSE(engine->crossoversGlide());
}

TEST(CrossoverGlide, StaysBelowTheGlideLimitAndDesignsAtTheDesignLimit) {
    auto engine = std::make_unique<LimiterEngine>();
    vsb::EngineSettings s;
    s.crossoverHz[3] = 10000.0f;
    // The setting is derived before prepare, so the glide starts at 10000 Hz, above what a rate of
    // 16 kHz allows, rather than at the default.
    engine->deriveSettings(s);
    engine->prepare(16000.0f);

    engine->updateControls();
    const float first = engine->crossoverSmoothedHz[3];
    // The glide heads for 0.44 of the rate, 7040 Hz, and its first step gives 9896.4. That is
    // still above 0.45 of the rate, so the coefficients are designed at 7200 Hz instead.
    EXPECT_FLOAT_EQ(first, 10000.0f + 0.035f * (7040.0f - 10000.0f));
    const vsb::CrossoverStage atLimit = vsb::designCrossover(7200.0f, 16000.0f);
    EXPECT_EQ(engine->crossoverCoef[3].lowpass.b0, atLimit.lowpass.b0);

    for (int n = 0; n < 2000; ++n) engine->updateControls();
    EXPECT_NEAR(engine->crossoverSmoothedHz[3], 7040.0f, 0.021f);
    const vsb::CrossoverStage settled = vsb::designCrossover(engine->crossoverSmoothedHz[3], 16000.0f);
    EXPECT_EQ(engine->crossoverCoef[3].lowpass.b0, settled.lowpass.b0);
    // Shows that the final design follows the glide and is no longer held at the 7200 Hz limit.
    EXPECT_NE(settled.lowpass.b0, atLimit.lowpass.b0);
}

TEST(CrossoverGlide, NaNAndTooLowSettingsGlideToTheLimits) {
    auto engine = preparedEngine();
    vsb::EngineSettings s;
    s.crossoverHz[0] = 1.0f;
    s.crossoverHz[3] = std::numeric_limits<float>::quiet_NaN();
    engine->deriveSettings(s);
    for (int n = 0; n < 3000; ++n) engine->updateControls();
    // 1 Hz is raised to the lower limit of 20 Hz, while a NaN setting goes to the upper limit,
    // 0.44 of the rate.
    EXPECT_NEAR(engine->crossoverSmoothedHz[0], 20.0f, 0.021f);
    // Near 21 kHz a float step of 3.5 % stalls at about 0.027 Hz from the target.
    EXPECT_NEAR(engine->crossoverSmoothedHz[3], 0.44f * 48000.0f, 0.03f);
    EXPECT_TRUE(std::isfinite(engine->crossoverCoef[3].lowpass.b0));
}

TEST(ControlUpdate, AutoCorrectionsAreSilentWhileAutoMixIsZero) {
    auto engine = preparedEngine();
    // The offsets run from -2 dB in band 0 to +2 dB in band 4, so each band but the middle one
    // would move its target if the zero mix let them through.
    for (int b = 0; b < vsb::kNumBands; ++b) engine->bandAutoDb[b] = -2.0f + b;
    engine->autoDriveDb = 9.0f;
    engine->updateControls();
    EXPECT_EQ(engine->autoDriveLin, 1.0f);
    for (float g : engine->bandGainTarget) EXPECT_EQ(g, 1.0f);

    // Fully mixed in, the corrections and the trims multiply.
    vsb::EngineSettings s;
    s.bandTrimDb[1] = 6.0f;
    engine->deriveSettings(s);
    // Set directly, because reaching it through the ramp would need many samples.
    engine->autoMix = 1.0f;
    engine->updateControls();
    EXPECT_NEAR(engine->autoDriveLin, std::pow(10.0, 9.0 / 20.0), 1e-5);
    EXPECT_NEAR(engine->bandGainTarget[0], std::pow(10.0, -2.0 / 20.0), 1e-6);
    // Decibels add where gains multiply: a trim of 6 and a correction of -1 make 5 dB, a factor of
    // about 1.778.
    EXPECT_NEAR(engine->bandGainTarget[1], std::pow(10.0, (6.0 - 1.0) / 20.0), 1e-6);
}

TEST(Ramps, ReachOneMinusOneOverEAfterTheirTimeConstant) {
    auto engine = preparedEngine();
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.bypass = true;
    s.gainMatch = true;
    s.inputGainDb = 6.0f;
    engine->deriveSettings(s);
    // One time constant of 18 ms is about 864 samples. Truncation may drop one, which changes the
    // result by roughly 0.0004 of the distance, within the tolerance.
    const int samples = static_cast<int>(0.018f * 48000.0f);
    for (int n = 0; n < samples; ++n) vsbtest::advanceRamps(*engine);
    const double covered = 1.0 - std::exp(-1.0);
    EXPECT_NEAR(engine->autoMix, covered, 1e-3);
    EXPECT_NEAR(engine->bypassMix, covered, 1e-3);
    EXPECT_NEAR(engine->gainMatchMix, covered, 1e-3);
    // The drive ramps from 1 towards 10^(6/20), about 1.995, so after one time constant it stands
    // near 1 + 0.632 * 0.995 = 1.629.
    EXPECT_NEAR(engine->driveGain, 1.0 + covered * (std::pow(10.0, 0.3) - 1.0), 1e-3);
}

}  // namespace
