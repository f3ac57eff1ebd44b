/*
 * Checks the engine's periodic analysis, which turns measured loudness, crest, band energy and
 * gain reduction into a confidence, a drive correction and an offset per band. The fixture writes
 * those measurements straight into the engine, so a test can call analyse once and compare the
 * small step taken with a worked value. Settings reach the engine through apply, so a changed
 * setting needs that call before analyse, while the measurement setters act at once. An analysis
 * continues from the state the last one left, so loops over cases put the state they check back to
 * its start. The last test feeds audio instead and pins down which samples an analysis has seen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "EngineRunner.h"
#include "LimiterEngine.h"
#include "SampleForms.h"
#include "support/SeededNoise.h"

namespace {

using vsb::kNumBands;
using vsb::LimiterEngine;

// The shares sum to 1 and must equal the engine's own row for style 0, because the fixture counts
// on them giving no band correction.
constexpr float kBalanced[kNumBands] = {0.20f, 0.28f, 0.26f, 0.16f, 0.10f};

// An engine whose measurements are written directly: settled (one second
// processed), active, full confidence, band energy exactly on the Balanced
// balance, no final gain reduction and the given input loudness.
class AnalysisFixture : public ::testing::Test {
protected:
    void SetUp() override {
        engine = std::make_unique<LimiterEngine>();
        engine->prepare(48000.0f);
        // Full amount together with confidence 1 makes the factor F equal to 1, so corrections
        // appear unscaled.
        settings.amountPercent = 100.0f;
        engine->deriveSettings(settings);
        engine->sampleCount = 48000;
        engine->confidence = 1.0f;
        setLoudness(-20.0f);
        setCrestDb(10.0f);
        setShares(kBalanced);
    }

    void apply() { engine->deriveSettings(settings); }

    // Inverts loudness = -0.691 + 10 log10(mean square). For -20 the stored value is 10^(-1.9309),
    // about 0.0117.
    void setLoudness(double lin) { engine->inLoudShort = std::pow(10.0, (lin + 0.691) / 10.0); }

    // Mean square 0.01 (−20 dB), peak set for the crest.
    void setCrestDb(double crestDb) {
        engine->inMeanSq = 0.01;
        // The peak is an amplitude, hence the division by 20: a 10 dB crest over -20 dB gives
        // 10^(-0.5), about 0.316.
        engine->inPeakMaxHold = static_cast<float>(std::pow(10.0, (crestDb - 20.0) / 20.0));
    }

    void setShares(const float (&shares)[kNumBands]) {
        for (int k = 0; k < kNumBands; ++k) engine->bandEnergy[k] = 0.05 * shares[k];
    }

    // The hold stores 1 minus the gain, so 0 dB is 0 and 8 dB is 1 - 0.398, about 0.602.
    void setFinalGrDb(double db) { engine->finalGrHold = static_cast<float>(1.0 - std::pow(10.0, -db / 20.0)); }

    // The drive target G, read back from one analysis starting at 0 with F = 1.
    float driveTarget() {
        // One active analysis moves the drive 2 % of the way to its target, so from 0 it lands on
        // 0.02 G and the division gives G back. The result is G itself only while the analysis is
        // active and F is 1.
        engine->autoDriveDb = 0.0f;
        engine->analyse();
        return engine->autoDriveDb / 0.02f;
    }

    std::unique_ptr<LimiterEngine> engine;
    vsb::EngineSettings settings;
};

TEST_F(AnalysisFixture, SilenceIsInactiveAndEverythingDecays) {
    engine->inLoudShort = 0.0;
    engine->inMeanSq = 0.0;
    engine->inPeakMaxHold = 0.0f;
    for (double& e : engine->bandEnergy) e = 0.0;
    // The drive and the offsets start away from zero, since a decay from zero would show nothing.
    engine->autoDriveDb = 2.0f;
    for (float& d : engine->bandAutoDb) d = 1.0f;

    engine->analyse();
    // An inactive analysis multiplies the confidence by 0.985, the offsets by 0.965 and the drive
    // by 0.994. The drive is the slowest, yet 0.994^5000 is about 1e-13, far under the bounds
    // below.
    EXPECT_FLOAT_EQ(engine->confidence, 0.985f);
    for (float d : engine->bandAutoDb) EXPECT_FLOAT_EQ(d, 0.965f);
    EXPECT_FLOAT_EQ(engine->autoDriveDb, 2.0f * 0.994f);
    for (int n = 0; n < 5000; ++n) engine->analyse();
    EXPECT_LT(engine->confidence, 1e-6f);
    EXPECT_LT(engine->autoDriveDb, 1e-6f);
    EXPECT_TRUE(std::isfinite(engine->autoDriveDb));
}

TEST_F(AnalysisFixture, ConfidenceGrowsWithLoudnessAboveMinus55) {
    struct Case {
        double lin;
        float expected;  // confidence after one analysis from 0
    };
    // The step from 0 is 0.055 times (loudness + 55) / 18, held between 0 and 1. At -46 that is
    // 0.055 * 9 / 18 = 0.0275; from -37 upwards the factor is full, and at -55 or below nothing is
    // gained.
    const Case cases[] = {
        {-20.0, 0.055f}, {-37.0, 0.055f}, {-46.0, 0.0275f}, {-54.0, 0.055f / 18.0f}, {-55.0, 0.0f}, {-70.0, 0.0f},
    };
    for (const Case& c : cases) {
        engine->confidence = 0.0f;
        setLoudness(c.lin);
        engine->analyse();
        EXPECT_NEAR(engine->confidence, c.expected, 2e-6) << "Lin " << c.lin;
    }
}

TEST_F(AnalysisFixture, InactiveUntilHalfASecondHasPassed) {
    setLoudness(-20.0);
    // 24000 samples are exactly half a second at 48 kHz and still count as too early; one sample
    // more makes the analysis active.
    engine->sampleCount = 24000;
    engine->analyse();
    EXPECT_FLOAT_EQ(engine->confidence, 0.985f);
    EXPECT_EQ(engine->autoDriveDb, 0.0f);

    engine->sampleCount = 24001;
    // The inactive analysis above lowered the confidence to 0.985, so it is put back before the
    // active case.
    engine->confidence = 1.0f;
    engine->analyse();
    EXPECT_FLOAT_EQ(engine->confidence, 1.0f);
    EXPECT_GT(engine->autoDriveDb, 0.0f);
}

TEST_F(AnalysisFixture, QuietMeanSquareIsInactive) {
    // 1e-7 is -70 dB. The loudness stays at -20, so this shows that the mean square closes the
    // gate on its own.
    engine->inMeanSq = 1e-7;
    engine->analyse();
    EXPECT_FLOAT_EQ(engine->confidence, 0.985f);
}

// Expected offsets after one analysis from 0 with F = 1, given each band's
// raw correction: the energy-weighted mean is taken out first.
void expectOffsets(const LimiterEngine& engine, const float (&shares)[kNumBands], const float (&corr)[kNumBands]) {
    double weighted = 0.0;
    double total = 0.0;
    for (int k = 0; k < kNumBands; ++k) {
        weighted += shares[k] * corr[k];
        total += shares[k];
    }
    // Dividing by the total makes the scale of the shares irrelevant. With 0.02 of the energy
    // raised by 1.5 and the rest at 0, the mean is 0.03.
    const double mean = weighted / total;
    for (int k = 0; k < kNumBands; ++k) {
        // The limits apply after the mean is removed. In that example the raised band gets 0.035 *
        // 1.47 and each other band 0.035 * -0.03, a slight cut.
        const double expected = 0.035 * std::clamp(corr[k] - mean, -2.5, 1.5);
        EXPECT_NEAR(engine.bandAutoDb[k], expected, 2e-5) << "band " << k;
    }
}

TEST_F(AnalysisFixture, BandCorrectionsPullTowardsTheStyleBalance) {
    struct Case {
        const char* what;
        float shares[kNumBands];
        float corr[kNumBands];
    };
    // The other bands keep their Balanced proportions, well inside the dead zone.
    const float rest = 0.98f / 0.8f;
    const float restLow = 0.99f / 0.8f;
    // In the second case 0.40 is about 3 dB over its 0.20 and still draws no correction. In the
    // last, 0.01 is 13 dB short of 0.20 but too small a share to be lifted, so that a nearly empty
    // band is left alone.
    const Case cases[] = {
        {"on balance", {0.20f, 0.28f, 0.26f, 0.16f, 0.10f}, {0, 0, 0, 0, 0}},
        {"inside the dead zone", {0.40f, 0.21f, 0.195f, 0.12f, 0.075f}, {0, 0, 0, 0, 0}},
        {"10 dB deficit, raised at most 1.5", {0.02f, 0.28f * rest, 0.26f * rest, 0.16f * rest, 0.10f * rest},
         {1.5f, 0, 0, 0, 0}},
        {"deficit under 1.2 % is not raised", {0.01f, 0.28f * restLow, 0.26f * restLow, 0.16f * restLow, 0.10f * restLow},
         {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // expectOffsets assumes a step from 0, so offsets left by the previous case would spoil
        // the comparison.
        for (float& d : engine->bandAutoDb) d = 0.0f;
        setShares(c.shares);
        engine->analyse();
        expectOffsets(*engine, c.shares, c.corr);
    }
}

TEST_F(AnalysisFixture, TenDecibelExcessCutsByTwoPointZeroEight) {
    // Trap: Air at 0.9 is 10 dB over its 0.09; the rest shares 0.1 in Trap
    // proportions, 10 dB short everywhere, so those bands are raised by the
    // full 1.5.
    settings.style = 1;
    apply();
    const float shares[kNumBands] = {0.0374f, 0.0275f, 0.0209f, 0.0142f, 0.9f};
    const float corr[kNumBands] = {1.5f, 1.5f, 1.5f, 1.5f, -2.08f};
    setShares(shares);
    engine->analyse();
    expectOffsets(*engine, shares, corr);
    // Worked by hand, apart from the helper: the mean is 0.1 * 1.5 + 0.9 * -2.08 = -1.722, which
    // leaves Air -0.358 before the 0.035 step. The other bands come to 3.222 and are held at 1.5.
    EXPECT_NEAR(engine->bandAutoDb[4], 0.035 * (-2.08 + 1.722), 2e-5);
}

TEST_F(AnalysisFixture, StyleOutsideTheTableUsesTheNearestRow) {
    // Sub at 0.6 deviates differently from each row's Sub target.
    const float shares[kNumBands] = {0.6f, 0.14f, 0.13f, 0.08f, 0.05f};
    setShares(shares);
    float result[5][kNumBands];
    // The three rows come first, then one number below the table and one above it, expected to act
    // as rows 0 and 2.
    const int styles[5] = {0, 1, 2, -1, 7};
    for (int i = 0; i < 5; ++i) {
        for (float& d : engine->bandAutoDb) d = 0.0f;
        settings.style = styles[i];
        apply();
        engine->analyse();
        std::copy(std::begin(engine->bandAutoDb), std::end(engine->bandAutoDb), result[i]);
    }
    // The rows must give different Sub offsets, or the equalities below would hold whichever row
    // was picked.
    EXPECT_NE(result[0][0], result[1][0]);
    EXPECT_NE(result[0][0], result[2][0]);
    EXPECT_NE(result[1][0], result[2][0]);
    for (int k = 0; k < kNumBands; ++k) {
        EXPECT_EQ(result[3][k], result[0][k]) << "style -1, band " << k;
        EXPECT_EQ(result[4][k], result[2][k]) << "style 7, band " << k;
    }
}

TEST_F(AnalysisFixture, DriveTargetIsLimitedAndGuarded) {
    struct Case {
        const char* what;
        float targetLu;
        float inputGainDb;
        double crestDb;
        double finalGrDb;
        float punchPercent;
        float expected;
    };
    // Without guards the target is targetLu minus the loudness after input gain: -12 - (-20 + 3) =
    // 5. The punch guard takes 0.35 dB per dB of crest above 12, scaled by its percent: 8 * 0.35 =
    // 2.8. The limiter guard takes 0.5 dB per dB of reduction above 2: (8 - 2) * 0.5 = 3. At 20 dB
    // it would take 9 from 4, and the result stops at 0.
    const Case cases[] = {
        {"plain boost", -12.0f, 0.0f, 10.0, 0.0, 70.0f, 8.0f},
        {"input gain counts", -12.0f, 3.0f, 10.0, 0.0, 70.0f, 5.0f},
        {"boost limited to +12", 0.0f, 0.0f, 10.0, 0.0, 70.0f, 12.0f},
        {"cut limited to -6", -30.0f, 0.0f, 10.0, 0.0, 70.0f, -6.0f},
        {"no guard on a cut", -30.0f, 0.0f, 30.0, 10.0, 100.0f, -6.0f},
        {"small cut passes", -22.0f, 0.0f, 10.0, 0.0, 70.0f, -2.0f},
        {"punch guard: 8 dB crest over 12", -12.0f, 0.0f, 20.0, 0.0, 100.0f, 8.0f - 2.8f},
        {"punch guard scales with its percent", -12.0f, 0.0f, 20.0, 0.0, 50.0f, 8.0f - 1.4f},
        {"limiter guard: 8 dB of GR takes 3 dB off 4", -16.0f, 0.0f, 10.0, 8.0, 70.0f, 1.0f},
        {"limiter guard never turns a boost into a cut", -16.0f, 0.0f, 10.0, 20.0, 70.0f, 0.0f},
        {"2 dB of GR is free", -16.0f, 0.0f, 10.0, 2.0, 70.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings and measurements outlive a case, so each case writes every one that the
        // table varies.
        settings.targetLu = c.targetLu;
        settings.inputGainDb = c.inputGainDb;
        settings.punchGuardPercent = c.punchPercent;
        apply();
        setCrestDb(c.crestDb);
        setFinalGrDb(c.finalGrDb);
        EXPECT_NEAR(driveTarget(), c.expected, 2e-4);
    }
}

TEST_F(AnalysisFixture, NaNDriveTargetFallsToTheCut) {
    settings.targetLu = std::numeric_limits<float>::quiet_NaN();
    apply();
    // A NaN must come out as the lower limit, a finite number; stored as it is, it would stay in
    // autoDriveDb through every later step.
    EXPECT_NEAR(driveTarget(), -6.0f, 1e-5);
}

TEST_F(AnalysisFixture, WorkedExampleMovesTwoPercentTowardsFivePointSix) {
    settings.amountPercent = 70.0f;
    apply();
    engine->analyse();
    // The full boost is -12 + 20 = 8 dB, and 70 % of it is 5.6, so the first step is 0.112. After
    // 2000 more steps the remaining distance, 5.6 * 0.98^2001, is far below the tolerance.
    EXPECT_NEAR(engine->autoDriveDb, 0.02 * 5.6, 1e-6);
    EXPECT_FLOAT_EQ(engine->confidence, 1.0f);
    for (int n = 0; n < 2000; ++n) engine->analyse();
    EXPECT_NEAR(engine->autoDriveDb, 5.6, 1e-4);
}

TEST_F(AnalysisFixture, ZeroAmountLetsEverythingDecayWhileActive) {
    settings.amountPercent = 0.0f;
    apply();
    engine->autoDriveDb = 3.0f;
    engine->bandAutoDb[2] = -1.0f;
    engine->analyse();
    // With amount 0 the target is 0, but the analysis is still active, so the drive falls at the
    // active rate of 0.98 rather than the inactive 0.994 and the confidence holds.
    EXPECT_FLOAT_EQ(engine->autoDriveDb, 3.0f * 0.98f);
    EXPECT_FLOAT_EQ(engine->bandAutoDb[2], -1.0f * 0.965f);
    EXPECT_FLOAT_EQ(engine->confidence, 1.0f);
}

}  // namespace

namespace {

// The engine ends a run at each analysis sample. The analysis reads the input
// measurements up to its own sample and the band energies and the output
// measurements up to the one before: it finds what an engine stopped just
// before that sample finds once that sample's input alone is measured.
TEST(AnalysisTiming, ReadsTheMeasurementsUpToItsOwnSample) {
    constexpr int kBlock = 64;
    // The zero-based index of the last sample in the 31st analysis period, on which an analysis
    // falls.
    constexpr int kAnalysisSample = 30 * vsb::kAnalysisPeriod + vsb::kAnalysisPeriod - 1;  // active by then
    static_assert((kAnalysisSample + 1) % kBlock == 0, "the last block ends on the analysis sample");
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.inputGainDb = 6.0f;
    auto through = vsbtest::preparedEngine(48000.0f, s);
    auto before = vsbtest::preparedEngine(48000.0f, s);

    vsbtest::StereoBuffer in(kAnalysisSample + 1);
    vsbtest::SeededNoise noise(5);
    for (int i = 0; i <= kAnalysisSample; ++i) {
        const float n = noise.next(0.4f);
        in.left[i] = vsbtest::sine(0.6, 80.0, 48000.0, i) + n;
        in.right[i] = vsbtest::sine(0.5, 3000.0, 48000.0, i) - n;
    }
    std::vector<float> outL(kBlock);
    std::vector<float> outR(kBlock);
    const auto run = [&](LimiterEngine& engine, int from, int to) {
        for (int at = from; at < to; at += kBlock) {
            // For the engine that stops one sample early, the last block shrinks to 63 samples.
            const int n = std::min(kBlock, to - at);
            engine.processBlock(in.left.data() + at, in.right.data() + at, outL.data(), outR.data(), n);
        }
    };
    run(*through, 0, kAnalysisSample + 1);
    run(*before, 0, kAnalysisSample);
    // Measures the input of the final sample without sending it through the bands or the output,
    // and the analysis is then called by hand.
    vsbtest::conditionInput(*before, in.left[kAnalysisSample], in.right[kAnalysisSample]);
    before->analyse();

    // Both values must be above zero, or the bit comparisons below could pass on state that was
    // never touched.
    EXPECT_GT(through->confidence, 0.0f);
    EXPECT_GT(through->finalGrHold, 0.0f);  // the output measurements take part
    EXPECT_EQ(std::memcmp(&through->confidence, &before->confidence, sizeof before->confidence), 0);
    EXPECT_EQ(std::memcmp(&through->autoDriveDb, &before->autoDriveDb, sizeof before->autoDriveDb), 0);
    EXPECT_EQ(std::memcmp(through->bandAutoDb, before->bandAutoDb, sizeof before->bandAutoDb), 0);
}

}  // namespace
