#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "ReconPeakEstimator.h"
#include "SampleForms.h"

namespace {

using vsb::kInterpolationPhases;
using vsb::kInterpolationTaps;
using vsb::ReconPeakEstimator;
using vsb::StereoSample;

ReconPeakEstimator designed() {
    ReconPeakEstimator e;
    e.designTaps();
    return e;
}

TEST(ReconPeakEstimator, EachPhaseHasUnitDcGainAndItsPeakNearTheCentre) {
    const ReconPeakEstimator e = designed();
    const int expectedPeak[kInterpolationPhases] = {23, 23, 24};
    for (int p = 0; p < kInterpolationPhases; ++p) {
        double sum = 0.0;
        for (float t : e.taps[p]) sum += t;
        EXPECT_NEAR(sum, 1.0, 1e-6) << "phase " << p + 1;
        const float* const begin = e.taps[p];
        EXPECT_EQ(std::max_element(begin, begin + kInterpolationTaps) - begin, expectedPeak[p]) << p + 1;
    }
}

TEST(ReconPeakEstimator, ConstantComesBackUnchanged) {
    ReconPeakEstimator e = designed();
    for (int n = 0; n < 200; ++n) {
        const StereoSample y = vsbtest::process(e, {0.5f, -0.5f});
        if (n < kInterpolationTaps) continue;
        ASSERT_NEAR(y.left, 0.5f, 1e-6f) << n;
        ASSERT_NEAR(y.right, 0.5f, 1e-6f) << n;
    }
}

TEST(ReconPeakEstimator, ImpulseShowsTheLargestTapsOfPhasesOneAndThree) {
    ReconPeakEstimator e = designed();
    for (int n = 0; n < 60; ++n) vsbtest::process(e, {0.0f, 0.0f});
    const StereoSample first = vsbtest::process(e, {1.0f, -1.0f});
    EXPECT_EQ(first.left, 1.0f);
    EXPECT_EQ(first.right, 1.0f);
    for (int n = 1; n <= 30; ++n) {
        const StereoSample y = vsbtest::process(e, {0.0f, 0.0f});
        if (n == 23 || n == 24) {
            EXPECT_NEAR(y.left, 0.899f, 0.001f) << n;
            EXPECT_EQ(y.left, n == 23 ? e.taps[0][23] : e.taps[2][24]);
            EXPECT_EQ(y.right, y.left);
        } else {
            EXPECT_LT(y.left, 0.899f) << n;
        }
    }
}

// A full-scale sine at fs/4 sampled at 45°: every sample is ±0.7071, the true
// peaks lie midway between every other pair of samples.
TEST(ReconPeakEstimator, QuarterRateSineRevealsTheInterSamplePeak) {
    ReconPeakEstimator e = designed();
    const float h = std::sqrt(0.5f);
    const float pattern[4] = {h, h, -h, -h};
    int peaksFound = 0;
    for (int n = 0; n < 400; ++n) {
        const StereoSample y = vsbtest::process(e, {pattern[n % 4], -pattern[n % 4]});
        if (n < kInterpolationTaps) continue;
        // Phase 2 lands on a crest after even samples and on a zero crossing otherwise.
        const float expected = n % 2 == 0 ? 1.0f : h;
        ASSERT_NEAR(y.left, expected, 0.00002f) << n;
        ASSERT_EQ(y.right, y.left) << n;
        peaksFound += n % 2 == 0 ? 1 : 0;
    }
    EXPECT_GT(peaksFound, 100);
}

// Runs that end inside a vector of the block kernel: the peaks go to the
// first n places only, so buffers of exactly n floats are safe.
TEST(ReconPeakEstimator, BlockWritesOnlyThePeaksOfItsRun) {
    ReconPeakEstimator e = designed();
    constexpr float kUntouched = -7.0f;
    for (int n : {1, 3, 5, 13, vsb::kRunSamples - 1}) {
        std::vector<float> left(static_cast<std::size_t>(n), 0.25f);
        std::vector<float> right(static_cast<std::size_t>(n), -0.5f);
        std::vector<float> peakL(vsb::kRunSamples, kUntouched);
        std::vector<float> peakR(vsb::kRunSamples, kUntouched);
        e.processRun(left.data(), right.data(), n, peakL.data(), peakR.data());
        for (int i = 0; i < vsb::kRunSamples; ++i) {
            ASSERT_EQ(peakL[i] == kUntouched, i >= n) << n << ":" << i;
            ASSERT_EQ(peakR[i] == kUntouched, i >= n) << n << ":" << i;
        }
    }
}

// One estimator takes runs of random lengths with a few single samples
// between them, so that its runs begin all over its state and split at the
// ring's end in every way: the peaks and the whole state stay those of the
// reference form alone, and nothing past a run's peaks is written.
TEST(ReconPeakEstimator, RunsMixedWithSingleSamplesMatchTheReferenceForm) {
    constexpr int kMax = vsb::kRunSamples;
    constexpr float kUntouched = -7.0f;
    ReconPeakEstimator mixed = designed();
    ReconPeakEstimator reference = mixed;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<int> runLength(1, kMax);
    std::uniform_int_distribution<int> singles(0, 3);
    for (int round = 0; round < 2000; ++round) {
        for (int s = singles(rng); s > 0; --s) {
            const StereoSample x{noise(rng), noise(rng)};
            const StereoSample y = vsbtest::process(mixed, x);
            const StereoSample expected = vsbtest::process(reference, x);
            ASSERT_EQ(y.left, expected.left) << round;
            ASSERT_EQ(y.right, expected.right) << round;
        }
        const int n = runLength(rng);
        float left[kMax];
        float right[kMax];
        for (int i = 0; i < n; ++i) {
            left[i] = noise(rng);
            right[i] = noise(rng);
        }
        float peakL[kMax];
        float peakR[kMax];
        std::fill_n(peakL, kMax, kUntouched);
        std::fill_n(peakR, kMax, kUntouched);
        mixed.processRun(left, right, n, peakL, peakR);
        for (int i = 0; i < kMax; ++i) {
            if (i >= n) {
                ASSERT_EQ(peakL[i], kUntouched) << round << ":" << i;
                ASSERT_EQ(peakR[i], kUntouched) << round << ":" << i;
                continue;
            }
            const StereoSample expected = vsbtest::process(reference, {left[i], right[i]});
            ASSERT_EQ(peakL[i], expected.left) << round << ":" << i << " of " << n;
            ASSERT_EQ(peakR[i], expected.right) << round << ":" << i << " of " << n;
        }
        ASSERT_EQ(std::memcmp(&mixed, &reference, sizeof mixed), 0) << round;
    }
}

}  // namespace
