/*
 * Feeds known sample streams, one sample at a time, into the sliding maximum and the stereo
 * limiter, and compares the results with brute force or hand-worked values. The window tests fix
 * how long a peak counts: 193 pushes, its own included. The limiter tests build on that, since the
 * gain has to fall while a peak waits in the delay and may recover only once the peak has left the
 * window. State builds up from call to call, so each test or case starts with a fresh object.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "LookaheadLimiter.h"
#include "SlidingMaximum.h"
#include "SampleForms.h"

namespace {

using vsb::kLookaheadSamples;
using vsb::LookaheadLimiter;
using vsb::SlidingMaximum;
using vsb::StereoSample;

// c(τ) at 48 kHz for the 0.45 ms attack and a 100 ms release.
const float kAttack = 1.0f - std::exp(-1.0f / 21.6f);
// Both constants are the share of the remaining distance that the gain covers per sample, about
// 0.0452 for attack and 0.000208 for release. The limiter calls below take release before attack;
// both are plain floats, so a swap would still compile.
const float kRelease = 1.0f - std::exp(-1.0f / 4800.0f);

TEST(SlidingMaximum, MatchesBruteForceWindowIncludingTies) {
    SlidingMaximum window;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 20);  // few levels: many equal values
    std::vector<float> seen;
    for (int n = 0; n < 5000; ++n) {
        // Bursts of rising, falling and flat stretches around random noise.
        const float d = (n / 700) % 3 == 0 ? static_cast<float>(level(rng)) : static_cast<float>((n % 300));
        seen.push_back(d);
        // The expected window is the newest 193 values, including the one just pushed. On the
        // ramps, the 299 that ends one ramp still counts at value 191 of the next and is gone at
        // 192, so the maximum drops from 299 to 192 there.
        const auto first = seen.size() > 193 ? seen.end() - 193 : seen.begin();
        ASSERT_EQ(vsbtest::process(window, d), *std::max_element(first, seen.end())) << "sample " << n;
        ASSERT_LE(window.size(), 193);
    }
}

TEST(SlidingMaximum, FallingSequenceKeepsEveryEntryRisingKeepsOne) {
    SlidingMaximum falling;
    SlidingMaximum rising;
    for (int n = 0; n < 193; ++n) {
        vsbtest::process(falling, static_cast<float>(193 - n));
        vsbtest::process(rising, static_cast<float>(n + 1));
    }
    // In a falling run a smaller, later value can still become the maximum once the larger ones
    // expire, so all 193 entries must be kept. In a rising run each new value outranks and
    // outlives the earlier ones, so a single entry is enough.
    EXPECT_EQ(falling.size(), 193);
    EXPECT_EQ(rising.size(), 1);
    // One more falling value pushes the oldest out of the window.
    EXPECT_EQ(vsbtest::process(falling, 0.0f), 192.0f);
    EXPECT_EQ(falling.size(), 193);
}

TEST(SlidingMaximum, PeakStaysExactly193Pushes) {
    SlidingMaximum window;
    EXPECT_EQ(vsbtest::process(window, 1.0f), 1.0f);
    for (int n = 1; n < 193; ++n) ASSERT_EQ(vsbtest::process(window, 0.0f), 1.0f) << n;
    EXPECT_EQ(vsbtest::process(window, 0.0f), 0.0f);
}

TEST(LookaheadLimiter, BelowThresholdIsAPureDelay) {
    LookaheadLimiter limiter;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.49f, 0.49f);
    std::vector<StereoSample> in;
    for (int n = 0; n < 1000; ++n) {
        const StereoSample x{noise(rng), noise(rng)};
        in.push_back(x);
        const StereoSample y = vsbtest::process(limiter, x, {std::fabs(x.left), std::fabs(x.right)}, 0.5f, kRelease,
                                               kAttack, 0.5f);
        // Until the delay has filled, zeros come out. After that the comparison can be exact,
        // because levels below 0.49 never ask for a gain other than 1.
        const StereoSample expected = n >= kLookaheadSamples ? in[n - kLookaheadSamples] : StereoSample{};
        ASSERT_EQ(y.left, expected.left) << n;
        ASSERT_EQ(y.right, expected.right) << n;
        ASSERT_EQ(limiter.gainReduction, 0.0f);
    }
    EXPECT_EQ(limiter.gain[0], 1.0f);
    EXPECT_EQ(limiter.gain[1], 1.0f);
}

// A 2.0 impulse against T = 0.5: the gain starts falling when the impulse enters,
// the impulse leaves at exactly ±0.5, and the release begins 193 samples later.
TEST(LookaheadLimiter, ImpulseIsCaughtExactlyAtThreshold) {
    // Both channels report the same level of 2.0, so full linking and no linking must give
    // identical results.
    for (const float link : {0.0f, 1.0f}) {
        LookaheadLimiter limiter;
        constexpr int kSilence = 50;
        constexpr float kT = 0.5f;
        float gainAtExpiry = 0.0f;
        float previousGain = 1.0f;
        for (int n = 0; n < kSilence + 400; ++n) {
            const float x = n == kSilence ? 2.0f : 0.0f;
            const StereoSample y = vsbtest::process(limiter, {x, -x}, {x, x}, kT, kRelease, kAttack, link);
            const int age = n - kSilence;
            if (age < 0) {
                ASSERT_EQ(limiter.gain[0], 1.0f);
            } else if (age == 0) {
                // The target gain is 0.5 / 2.0 = 0.25, and one attack step from 1 gives 1 - 0.0452
                // * 0.75, about 0.966.
                EXPECT_FLOAT_EQ(limiter.gain[0], 1.0f + kAttack * (0.25f - 1.0f));
            }
            if (age == kLookaheadSamples) {
                // After 193 attack steps the smoothed gain is still about 0.0001 above 0.25, which
                // alone would let slightly more than 0.5 through. The exact 0.5 and the reduction
                // of 0.75 therefore describe the gain applied to the sample, not the smoothed one.
                EXPECT_EQ(y.left, 0.5f) << "link " << link;
                EXPECT_EQ(y.right, -0.5f) << "link " << link;
                EXPECT_EQ(limiter.gainReduction, 0.75f);
            } else {
                ASSERT_EQ(y.left, 0.0f) << n;
                ASSERT_EQ(y.right, 0.0f) << n;
            }
            if (age > 0 && age <= kLookaheadSamples) {
                ASSERT_LE(limiter.gain[0], previousGain) << n;
            }
            if (age == kLookaheadSamples) {
                gainAtExpiry = limiter.gain[0];
                EXPECT_GE(gainAtExpiry, 0.25f);
                EXPECT_LT(gainAtExpiry, 0.2502f);
            }
            previousGain = limiter.gain[0];
            if (age == kLookaheadSamples + 1) {
                // The impulse has left the window: release towards 1.
                EXPECT_FLOAT_EQ(limiter.gain[0], gainAtExpiry + kRelease * (1.0f - gainAtExpiry));
            }
        }
        EXPECT_GT(limiter.gain[0], gainAtExpiry);
    }
}

// Left peaks above the threshold, right stays quiet.
TEST(LookaheadLimiter, StereoLinkDecidesWhetherTheQuietChannelFollows) {
    struct Case {
        float link;
        float right;
    };
    for (const Case c : {Case{0.0f, 0.1f}, Case{1.0f, 0.1f}, Case{1.0f, 0.0f}, Case{1.0f, 1e-9f}}) {
        LookaheadLimiter limiter;
        float minRatio = 1.0f;
        for (int n = 0; n < 2000; ++n) {
            const float left = (n / 50) % 2 == 0 ? 1.5f : 0.2f;
            const StereoSample y =
                vsbtest::process(limiter, {left, c.right}, {left, c.right}, 0.5f, kRelease, kAttack, c.link);
            if (n < kLookaheadSamples) continue;
            // Recomputes the left input that is leaving the delay now. It is never zero, so the
            // division that recovers the applied gain is well defined.
            const float inLeft = ((n - kLookaheadSamples) / 50) % 2 == 0 ? 1.5f : 0.2f;
            const float gainLeft = y.left / inLeft;
            ASSERT_LE(std::fabs(y.left), 0.5f);
            minRatio = std::min(minRatio, gainLeft);
            if (c.link == 0.0f) {
                ASSERT_EQ(y.right, c.right) << n;  // untouched by the left peaks
            } else if (c.right != 0.0f) {
                ASSERT_NEAR(y.right / c.right, gainLeft, 1e-6f) << n;  // same applied gain
            } else {
                ASSERT_EQ(y.right, 0.0f);
            }
            // The reported reduction is the left channel's, never a spurious full cut.
            ASSERT_NEAR(1.0f - limiter.gainReduction, gainLeft, 1e-6f) << n;
        }
        // The loud stretches need a gain of 0.5 / 1.5, about 0.333, so this shows that limiting
        // really took place.
        EXPECT_LT(minRatio, 0.34f);
    }
}

TEST(LookaheadLimiter, SilentChannelReportsNoReductionWhenLinked) {
    LookaheadLimiter limiter;
    for (int n = 0; n < 600; ++n) vsbtest::process(limiter, {0.3f, 0.0f}, {0.3f, 0.0f}, 0.5f, kRelease, kAttack, 1.0f);
    EXPECT_EQ(limiter.gainReduction, 0.0f);
}

TEST(LookaheadLimiter, ZeroThresholdSilences) {
    LookaheadLimiter limiter;
    StereoSample y;
    // A smoothed fall from 1 would still stand near 1e-8 after 400 samples, so the exact zeros
    // below need more than the attack alone.
    for (int n = 0; n < 400; ++n) y = vsbtest::process(limiter, {0.7f, -0.2f}, {0.7f, 0.2f}, 0.0f, kRelease, kAttack, 0.3f);
    EXPECT_EQ(y.left, 0.0f);
    EXPECT_EQ(y.right, 0.0f);
    EXPECT_EQ(limiter.gainReduction, 1.0f);
}

}  // namespace
