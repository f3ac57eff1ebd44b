// The block forms of the engine's records and of the engine itself must give
// the bits of their per-sample forms, whatever the run lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "LimiterEngine.h"
#include "LookaheadLimiter.h"
#include "Ramp.h"
#include "ReconPeakEstimator.h"
#include "SlidingMaximum.h"
#include "SampleForms.h"
#include "support/SeededNoise.h"

namespace {

using vsb::StereoRun;

// Run lengths that cross the ring ends, the lane groups and the delay wrap.
const std::vector<int> kRunLengths = {1, 3, 4, 7, 8, 31, 63, 64, 17, 64, 2, 64, 64, 5};

// Noise with stretches of silence, ties, rising and falling ramps.
std::vector<float> detectorSignal(int n, uint32_t seed) {
    // The generator starts from the given seed, so a signal is the same on each run of the tests,
    // and a sample index printed by a failing assertion can be looked up again.
    std::mt19937 rng(seed);
    // Thirteen levels, multiples of 0.125 from 0 to 1.5, are exact in float. With so few of them
    // equal values come up often, which tests how the window treats ties.
    std::uniform_int_distribution<int> level(0, 12);
    std::vector<float> d(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Each shape lasts 400 samples and the cycle repeats after 1600. One pass through
        // kRunLengths covers 397 samples, so the run boundaries shift by 3 samples against the
        // shapes from pass to pass and fall at different places in them.
        switch ((i / 400) % 4) {
            case 0: d[i] = static_cast<float>(level(rng)) * 0.125f; break;
            // The rise restarts every 250 samples, inside the stretch too: at i = 400 the value is
            // 1.5, it climbs to 2.49 at i = 499 and drops to 0 at i = 500.
            case 1: d[i] = static_cast<float>(i % 250) * 0.01f; break;
            // The fall goes from 2.5 down to 0.01 and does not reach 0, so each sample of a
            // descent is a new smallest value that has to wait behind the larger ones.
            case 2: d[i] = static_cast<float>(250 - i % 250) * 0.01f; break;
            // Sixty zeros, then 37 samples at 1.5: long runs of equal values with hard edges
            // between them.
            default: d[i] = (i % 97) < 60 ? 0.0f : 1.5f; break;
        }
    }
    return d;
}

TEST(BlockForms, SlidingMaximumMatchesPerSampleIncludingQueueSize) {
    const auto perSampleOwned = std::make_unique<vsb::SlidingMaximum>();
    vsb::SlidingMaximum& perSample = *perSampleOwned;
    const auto blockOwned = std::make_unique<vsb::SlidingMaximum>();
    vsb::SlidingMaximum& block = *blockOwned;
    const std::vector<float> d = detectorSignal(6000, 11);
    std::size_t pos = 0;
    // The longest run is 64, so asking for 64 remaining samples keeps any run inside the signal.
    // The few samples left at the end go unused.
    for (int round = 0; pos + 64 <= d.size(); ++round) {
        const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
        float maxima[vsb::kRunSamples];
        // The block window takes the whole run first, then its twin takes the same samples one at
        // a time. The two share no state, so the order of the two passes does not matter.
        vsbtest::processRun(block, d.data() + pos, n, maxima);
        for (int i = 0; i < n; ++i) ASSERT_EQ(maxima[i], vsbtest::process(perSample, d[pos + i])) << pos + i;
        // Equal maxima alone could hide an entry that was kept too long or dropped too early and
        // would show up in a later run. The entry count is therefore compared after each run, and
        // so is the clock that dates the entries.
        ASSERT_EQ(block.size(), perSample.size()) << pos;
        ASSERT_EQ(block.clock, perSample.clock);
        pos += static_cast<std::size_t>(n);
    }
}

// The live entries from head to tail, as (value, time) pairs, of the queue
// brought up to date (an idle limiter's window defers its work).
std::vector<std::pair<float, uint64_t>> liveEntries(const vsb::SlidingMaximum& window) {
    // Catching up changes the window, so it is done on a copy. The window under test keeps its
    // deferred work, and looking at it does not alter what its next run has to do.
    const auto copy = std::make_unique<vsb::SlidingMaximum>(window);
    vsb::SlidingMaximum& w = *copy;
    w.catchUp();
    std::vector<std::pair<float, uint64_t>> entries;
    // The queue is a ring: head is the oldest live entry, tail is one past the newest, and the
    // index wraps at the capacity. With head equal to tail the loop does not run and the result is
    // empty.
    for (int32_t i = w.head; i != w.tail; i = (i + 1) % vsb::kSlidingMaximumCapacity)
        entries.emplace_back(w.value[i], w.time[i]);
    return entries;
}

// Deferred stretches of every length around the window and the ring of
// recent values, between runs that need the maxima: the maxima, the queue and
// the bound match pushing every value in turn.
TEST(BlockForms, SlidingMaximumCatchesUpAfterAnyDeferredStretch) {
    const auto perSampleOwned = std::make_unique<vsb::SlidingMaximum>();
    vsb::SlidingMaximum& perSample = *perSampleOwned;
    const auto blockOwned = std::make_unique<vsb::SlidingMaximum>();
    vsb::SlidingMaximum& block = *blockOwned;
    const std::vector<float> d = detectorSignal(24000, 5);
    // One window pair goes through all these stretches in turn, so each stretch starts from the
    // queue and clock that the previous one left behind, not from an empty window.
    const int kDeferred[] = {1, 31, 64, 100, 191, 192, 193, 194, 255, 256, 257, 300, 1000};
    std::size_t pos = 0;
    for (const int stretch : kDeferred) {
        // A stretch is cut into the usual run lengths and the last run is shortened to fit. A
        // stretch of 31 becomes runs of 1, 3, 4, 7, 8 and then 8, since 31 - 23 is less than the
        // next length of 31.
        for (int done = 0, round = 0; done < stretch; ++round) {
            const int n = std::min(kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()], stretch - done);
            // The largest of exactly the n values deferred, not of the whole array copied below.
            const float bound = *std::max_element(d.begin() + pos, d.begin() + pos + n);
            float run[vsb::kRunSamples];
            // The array is filled completely although n values count; the rest are samples of
            // later runs, which must not get into the queue yet. The loops use 4386 of the 24000
            // samples in all, so this copy stays inside the signal.
            std::copy_n(d.begin() + pos, vsb::kRunSamples, run);
            // The new bound is joined with the one already held, so deferring a quiet run after a
            // loud one cannot lower it while the loud values may still be in the window.
            block.defer(run, n, std::max(bound, block.upperBound()));
            for (int i = 0; i < n; ++i) vsbtest::process(perSample, d[pos + i]);
            // The bound may be larger than the largest entry, because it is not lowered here when
            // a peak leaves the window. The check is therefore one-sided: it must not fall below
            // any value that could still be the maximum.
            ASSERT_GE(block.upperBound(), perSample.largestEntry()) << stretch << ":" << done;
            ASSERT_GE(block.upperBound(), bound);
            pos += static_cast<std::size_t>(n);
            done += n;
        }
        // At this point the deferred work of the block window is still waiting, as liveEntries
        // brings just its copy up to date. The next processRun has to do the catching up for real.
        ASSERT_EQ(liveEntries(block), liveEntries(perSample)) << stretch;
        // Runs that need their maxima follow each stretch: 104 samples in three lengths. The first
        // one must take in the deferred values before it can give its first maximum.
        for (const int n : {7, 64, 33}) {
            float maxima[vsb::kRunSamples];
            vsbtest::processRun(block, d.data() + pos, n, maxima);
            for (int i = 0; i < n; ++i) ASSERT_EQ(maxima[i], vsbtest::process(perSample, d[pos + i])) << stretch << ":" << i;
            pos += static_cast<std::size_t>(n);
        }
        // Once maxima have been asked for, nothing may be left waiting, or the same values would
        // be taken in a second time at the next stretch.
        ASSERT_EQ(block.deferred, 0);
        ASSERT_EQ(block.clock, perSample.clock);
        ASSERT_EQ(liveEntries(block), liveEntries(perSample)) << stretch;
    }
}

TEST(BlockForms, SlidingMaximumPairMatchesPerSampleIncludingQueueEntries) {
    std::vector<vsb::SlidingMaximum> perSample(2);
    std::vector<vsb::SlidingMaximum> block(2);
    // Two different detectors: their entries leave at other steps.
    const std::vector<float> first = detectorSignal(7000, 3);
    // The seed reaches just the random levels, the first 400 samples of each 1600. In the other
    // three shapes both signals are equal, so the pair meets inputs that differ as well as inputs
    // that agree.
    const std::vector<float> second = detectorSignal(7000, 17);
    std::size_t pos = 0;
    for (int round = 0; pos + 64 <= first.size(); ++round) {
        const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
        const float* const d[2] = {first.data() + pos, second.data() + pos};
        float maxima[2][vsb::kRunSamples];
        // Both windows advance in one call, yet each must end as if it had been run alone. The
        // loop below checks each side against its own per-sample twin.
        vsb::SlidingMaximum::slidePair(block[0], block[1], d[0], d[1], n, maxima[0], maxima[1]);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < n; ++i) ASSERT_EQ(maxima[c][i], vsbtest::process(perSample[c], d[c][i])) << c << ":" << pos + i;
            // The entries are compared with their times, not just counted: an entry with the right
            // value but a wrong time would leave the window at the wrong step.
            ASSERT_EQ(liveEntries(block[c]), liveEntries(perSample[c])) << c << ":" << pos;
            ASSERT_EQ(block[c].clock, perSample[c].clock);
        }
        pos += static_cast<std::size_t>(n);
    }
}

// A long falling queue whose tail stands anywhere near the ring's start, then
// a rising run that pops anything from none to all of its entries.
TEST(BlockForms, SlidingMaximumPairPopsAcrossTheRingStart) {
    std::vector<vsb::SlidingMaximum> perSample(2);
    std::vector<vsb::SlidingMaximum> block(2);
    // Eighty starting positions, one entry apart, move the tail across the start of the ring step
    // by step, so the wrap falls at a different place in the run each time.
    for (int pushed = 480; pushed < 560; ++pushed) {
        for (int c = 0; c < 2; ++c) {
            // The state is cleared for each position; otherwise the entries and the clock of the
            // previous position would carry over and the tail would not stand where the count of
            // pushes puts it.
            perSample[c] = {};
            // Each value is lower than the one before, so no push removes an earlier entry and the
            // queue is as long as the window lets it be.
            for (int i = 0; i < pushed; ++i) vsbtest::process(perSample[c], 1000.0f - static_cast<float>(i));
            // Copying the prepared window gives both forms exactly the same starting state, so any
            // difference afterwards comes from the one run that follows.
            block[c] = perSample[c];
        }
        float d[2][vsb::kRunSamples];
        for (int i = 0; i < vsb::kRunSamples; ++i) {
            const float start = 1000.0f - static_cast<float>(pushed);
            // The slope depends on the position. For 480 pushes it is 29 * 0.125 = 3.625 a sample,
            // starting from 520, so sample 63 reaches 748.375 and passes the last 228 values
            // pushed. For 492 pushes the slope is 0 and the run stays below all of them.
            d[0][i] = start + static_cast<float>(i * (pushed % 41)) * 0.125f;
            // Whole-number steps land exactly on values pushed earlier: after 480 pushes the slope
            // is 4 and sample 1 is 524, the value of push 476. This checks that both forms treat
            // an equal entry the same way.
            d[1][i] = start + static_cast<float>(i * (pushed % 7));
        }
        float maxima[2][vsb::kRunSamples];
        vsb::SlidingMaximum::slidePair(block[0], block[1], d[0], d[1], vsb::kRunSamples, maxima[0],
                                              maxima[1]);
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < vsb::kRunSamples; ++i)
                ASSERT_EQ(maxima[c][i], vsbtest::process(perSample[c], d[c][i])) << pushed << ":" << c << ":" << i;
            ASSERT_EQ(liveEntries(block[c]), liveEntries(perSample[c])) << pushed << ":" << c;
        }
    }
}

TEST(BlockForms, LookaheadLimiterMatchesPerSample) {
    // The two channels unlinked, partly linked and fully linked. New limiters are made for each
    // setting, so no gain or delay content passes from one to the next.
    for (const float link : {0.0f, 0.35f, 1.0f}) {
        const auto perSampleOwned = std::make_unique<vsb::LookaheadLimiter>();
        vsb::LookaheadLimiter& perSample = *perSampleOwned;
        const auto blockOwned = std::make_unique<vsb::LookaheadLimiter>();
        vsb::LookaheadLimiter& block = *blockOwned;
        perSample = {};
        block = {};
        const std::vector<float> dl = detectorSignal(5000, 5);
        const std::vector<float> dr = detectorSignal(5000, 9);
        const float attack = 0.045f;
        const float release = 0.0021f;
        const float threshold = 0.6f;
        std::size_t pos = 0;
        for (int round = 0; pos + 64 <= dl.size(); ++round) {
            const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
            StereoRun audio;
            StereoRun detector;
            for (int i = 0; i < n; ++i) {
                // Audio with signs; the detector is its magnitude.
                audio.left[i] = (pos + i) % 3 == 0 ? -dl[pos + i] : dl[pos + i];
                audio.right[i] = dr[pos + i];
                detector.left[i] = std::fabs(audio.left[i]);
                detector.right[i] = std::fabs(audio.right[i]);
            }
            StereoRun out;
            float gr[vsb::kRunSamples];
            // Release comes before attack in this argument list, the other way round from the
            // constants above. Both are floats, so the compiler would accept a swap without a
            // word.
            block.processRun(audio, detector, n, threshold, release, attack, link, out, gr);
            for (int i = 0; i < n; ++i) {
                const vsb::StereoSample y =
                    vsbtest::process(perSample, {audio.left[i], audio.right[i]}, {detector.left[i], detector.right[i]},
                                      threshold, release, attack, link);
                // ASSERT_EQ compares floats with ==, without any tolerance. It takes 0 and -0 as
                // equal, unlike the memcmp used on the gains in later tests.
                ASSERT_EQ(out.left[i], y.left) << "link " << link << " sample " << pos + i;
                ASSERT_EQ(out.right[i], y.right) << "link " << link << " sample " << pos + i;
                // The per-sample limiter holds the reduction of its latest sample only, so it has
                // to be read inside the loop, right after the process call it belongs to.
                ASSERT_EQ(gr[i], perSample.gainReduction);
            }
            // The gains and the delay position are what the next run starts from. Checking them
            // here puts a difference in the run that caused it.
            ASSERT_EQ(block.gain[0], perSample.gain[0]);
            ASSERT_EQ(block.gain[1], perSample.gain[1]);
            ASSERT_EQ(block.delayPos, perSample.delayPos);
            pos += static_cast<std::size_t>(n);
        }
    }
}

// Samples a few ulps around the threshold and around twice it, with quiet
// stretches between: the targets and clamps on either side of their limit.
std::vector<float> onTheThreshold(int n, float threshold, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ulps(-3, 3);
    std::uniform_int_distribution<int> scale(0, 3);
    // The factor 1 is listed twice, so about half of the samples lie at the threshold itself and a
    // quarter each around twice and half of it.
    const float scales[] = {1.0f, 2.0f, 0.5f, 1.0f};
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float v = threshold * scales[scale(rng)];
        // Each pass moves v to the neighbouring float, upwards for positive k and downwards for
        // negative, while k counts towards 0. With k = -2 it takes two steps down. The ends 4 and
        // 0 just give the direction, so v must lie between them.
        for (int k = ulps(rng); k != 0; k += k > 0 ? -1 : 1) v = std::nextafter(v, k > 0 ? 4.0f : 0.0f);
        // The last 300 samples of every 900 are scaled to a quarter. For a threshold of 0.6 they
        // reach about 0.3 at most, clearly under it.
        x[i] = (i / 300) % 3 == 2 ? 0.25f * v : v;
    }
    return x;
}

// Stretches of samples a few dozen ulps under the threshold, alternating
// with stretches a few ulps either side of it: windows that lie wholly under
// it by a hair, and windows that reach over it.
std::vector<float> underTheThreshold(int n, float threshold, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> farUlps(17, 40);
    // Here a positive count means steps down, the opposite of onTheThreshold. The range therefore
    // runs from 20 ulps under the threshold to 6 ulps over it.
    std::uniform_int_distribution<int> nearUlps(-6, 20);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        float v = threshold;
        // The count is drawn once, when the loop starts. Just one of the two distributions is
        // asked per sample, chosen by the 400-sample stretch that i falls in.
        for (int k = (i / 400) % 2 == 0 ? farUlps(rng) : nearUlps(rng); k != 0; k += k > 0 ? -1 : 1)
            v = std::nextafter(v, k > 0 ? 0.0f : 4.0f);
        x[i] = v;
    }
    return x;
}

// Samples whose product with `gain` rounds to at most the threshold, a few
// ulps around threshold / gain: whether the clamp lowers the gain there is
// down to the last bit of the division.
std::vector<float> onTheClamp(int n, float threshold, float gain, uint32_t seed) {
    std::vector<float> candidates;
    float v = threshold / gain;
    // Starting four floats below the rounded quotient and trying nine in a row covers four on
    // either side of it.
    for (int k = 0; k < 4; ++k) v = std::nextafter(v, 0.0f);
    // The quotient is rounded and so is the product, so the largest float that still passes cannot
    // be told from the division alone. Each neighbour is multiplied out and kept only if the
    // product stays at or under the threshold. Stepping towards 4 is a step up because the
    // quotients used here, such as 0.6 / 0.3 = 2, are below 4.
    for (int k = 0; k < 9; ++k, v = std::nextafter(v, 4.0f))
        if (gain * v <= threshold) candidates.push_back(v);
    std::mt19937 rng(seed);
    // This needs at least one candidate, since size() - 1 of an empty list would wrap to a huge
    // index. The floats furthest below the quotient pass the test above and provide it.
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (float& s : x) s = candidates[pick(rng)];
    return x;
}

// Both block forms, processRun and the stages the band loop drives, against
// process where rounding decides whether a target or clamp acts.
TEST(BlockForms, LookaheadLimiterFormsMatchPerSampleOnTheThreshold) {
    const float threshold = 0.6f;
    struct Case {
        float link;
        float attack;
        float release;
        bool sameRight;
        float heldGain;  // below 1: attack and release 0 hold it, the samples sit on its clamp
        bool under = false;  // just under the threshold instead of around it
    };
    // Entries that leave out the last field get under = false. The three cases with a held gain
    // below 1 also have attack and release 0, since the samples are computed for that one gain and
    // would miss the clamp if it moved.
    const Case cases[] = {{1.0f, 1.0f, 1.0f, true, 1.0f},   {1.0f, 0.5f, 0.25f, false, 1.0f},
                          {0.0f, 1.0f, 0.5f, false, 1.0f},  {0.6f, 0.0f, 0.0f, false, 1.0f},
                          {1.0f, 0.0f, 0.0f, false, 0.7f},  {1.0f, 0.0f, 0.0f, false, 0.3f},
                          {0.5f, 0.0f, 0.0f, false, 0.45f}, {1.0f, 0.5f, 0.25f, false, 1.0f, true},
                          {0.3f, 0.5f, 0.25f, false, 1.0f, true}, {0.0f, 1.0f, 0.5f, false, 1.0f, true}};
    for (const Case& c : cases) {
        const auto perSampleOwned = std::make_unique<vsb::LookaheadLimiter>();
        vsb::LookaheadLimiter& perSample = *perSampleOwned;
        const auto fusedOwned = std::make_unique<vsb::LookaheadLimiter>();
        vsb::LookaheadLimiter& fused = *fusedOwned;
        const auto stagedOwned = std::make_unique<vsb::LookaheadLimiter>();
        vsb::LookaheadLimiter& staged = *stagedOwned;
        perSample = {};
        fused = {};
        staged = {};
        // The held gain is set after the resets above, which would otherwise overwrite it, and it
        // is the same for all three limiters and both channels.
        for (vsb::LookaheadLimiter* l : {&perSample, &fused, &staged}) l->gain[0] = l->gain[1] = c.heldGain;
        // The under flag is looked at first. After that, a held gain below 1 selects samples
        // fitted to that gain, and the remaining cases get samples around the threshold.
        const auto signal = [&](uint32_t seed) {
            if (c.under) return underTheThreshold(4000, threshold, seed);
            return c.heldGain < 1.0f ? onTheClamp(4000, threshold, c.heldGain, seed)
                                     : onTheThreshold(4000, threshold, seed);
        };
        const std::vector<float> left = signal(7);
        // With sameRight both detectors are identical, as the sign flips put into the left audio
        // below vanish in the magnitude. Otherwise another seed gives the right channel its own
        // samples.
        const std::vector<float> right = c.sameRight ? left : signal(8);
        std::size_t pos = 0;
        for (int round = 0; pos + 64 <= left.size(); ++round) {
            const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
            StereoRun audio;
            for (int i = 0; i < n; ++i) {
                audio.left[i] = (pos + i) % 5 == 0 ? -left[pos + i] : left[pos + i];
                audio.right[i] = right[pos + i];
            }
            StereoRun detector;
            for (int i = 0; i < n; ++i) {
                detector.left[i] = std::fabs(audio.left[i]);
                detector.right[i] = std::fabs(audio.right[i]);
            }
            StereoRun fusedOut;
            float fusedGr[vsb::kRunSamples];
            fused.processRun(audio, detector, n, threshold, c.release, c.attack, c.link, fusedOut, fusedGr);

            StereoRun gains;
            // The staged form works through one buffer: gains first receives the targets, the loop
            // below replaces them with the smoothed gains, and applyGains reads those.
            vsbtest::gainTargets(staged, detector, n, threshold, c.link, gains);
            for (int i = 0; i < n; ++i) {
                // The smoothed gain is kept in the limiter as well as in the buffer, so each step
                // continues from the previous sample, also across runs. Note that smoothGain takes
                // attack before release, while processRun takes release first.
                staged.gain[0] = vsb::smoothGain(staged.gain[0], gains.left[i], c.attack, c.release);
                staged.gain[1] = vsb::smoothGain(staged.gain[1], gains.right[i], c.attack, c.release);
                gains.left[i] = staged.gain[0];
                gains.right[i] = staged.gain[1];
            }
            StereoRun stagedOut;
            float stagedGr[vsb::kRunSamples];
            vsbtest::applyGains(staged, audio, gains, n, threshold, c.link, stagedOut, stagedGr);

            for (int i = 0; i < n; ++i) {
                const vsb::StereoSample y =
                    vsbtest::process(perSample, {audio.left[i], audio.right[i]}, {detector.left[i], detector.right[i]},
                                      threshold, c.release, c.attack, c.link);
                ASSERT_EQ(fusedOut.left[i], y.left) << "link " << c.link << " sample " << pos + i;
                ASSERT_EQ(fusedOut.right[i], y.right) << "link " << c.link << " sample " << pos + i;
                ASSERT_EQ(fusedGr[i], perSample.gainReduction) << pos + i;
                ASSERT_EQ(stagedOut.left[i], y.left) << "link " << c.link << " sample " << pos + i;
                ASSERT_EQ(stagedOut.right[i], y.right) << "link " << c.link << " sample " << pos + i;
                ASSERT_EQ(stagedGr[i], perSample.gainReduction) << pos + i;
            }
            // The gains are compared as bytes, so even a difference in the sign of zero would
            // count.
            ASSERT_EQ(std::memcmp(fused.gain, perSample.gain, sizeof fused.gain), 0) << pos;
            ASSERT_EQ(std::memcmp(staged.gain, perSample.gain, sizeof staged.gain), 0) << pos;
            ASSERT_EQ(fused.delayPos, perSample.delayPos);
            ASSERT_EQ(staged.delayPos, perSample.delayPos);
            // Each limiter has two windows. Comparing them through liveEntries allows a form to
            // leave window work deferred, as long as the caught-up queue is the same.
            for (int w = 0; w < 2; ++w) {
                ASSERT_EQ(liveEntries(staged.window[w]), liveEntries(perSample.window[w])) << pos;
                ASSERT_EQ(liveEntries(fused.window[w]), liveEntries(perSample.window[w])) << pos;
            }
            pos += static_cast<std::size_t>(n);
        }
    }
}

// Several limiters in one call: each keeps its own threshold, state and
// results. One sits idle, one holds a gain under 1 on its clamp, one acts;
// the clamps run on gains held all run long, as attack and release 0 hold
// them per sample.
TEST(BlockForms, LookaheadLimiterGroupsMatchEachLimiterAlone) {
    constexpr int kCount = 3;
    // The signals stay near 1.2 at most, so the first limiter with its threshold of 8 has nothing
    // to do. The left signal lies around 0.6 / 0.7, about 0.857, which is over the other two
    // thresholds.
    const float thresholds[kCount] = {8.0f, 0.6f, 0.25f};
    const float held[kCount] = {1.0f, 0.7f, 0.45f};
    const float link = 0.5f;
    std::vector<vsb::LookaheadLimiter> perSample(kCount);
    std::vector<vsb::LookaheadLimiter> alone(kCount);
    std::vector<vsb::LookaheadLimiter> group(kCount);
    for (int k = 0; k < kCount; ++k) {
        perSample[k] = {};
        perSample[k].gain[0] = held[k];
        // The right gain starts a tenth lower than the left, for example 0.63 beside 0.7, so
        // mixed-up channels would show.
        perSample[k].gain[1] = 0.9f * held[k];
        alone[k] = group[k] = perSample[k];
    }
    const std::vector<float> left = onTheClamp(4000, thresholds[1], held[1], 5);
    const std::vector<float> right = onTheThreshold(4000, thresholds[1], 6);
    std::size_t pos = 0;
    bool sawIdle = false;
    for (int round = 0; pos + 64 <= left.size(); ++round) {
        const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
        StereoRun audio[kCount];
        StereoRun detector[kCount];
        for (int k = 0; k < kCount; ++k) {
            for (int i = 0; i < n; ++i) {
                // Each limiter its own stretch of the signal.
                const std::size_t at = (pos + static_cast<std::size_t>(i + 97 * k)) % left.size();
                // The sign follows the position in the signal, not the position in the run, so a
                // sample has the same sign in whichever limiter it turns up.
                audio[k].left[i] = at % 3 == 0 ? -left[at] : left[at];
                audio[k].right[i] = right[at];
                detector[k].left[i] = std::fabs(audio[k].left[i]);
                detector[k].right[i] = std::fabs(audio[k].right[i]);
            }
        }
        StereoRun targets[kCount];
        // Bit k of the result is set when limiter k is idle for this run. The targets filled in
        // here are used for comparison only; applyGainsOf below does not receive them.
        const uint32_t idle =
            vsb::LookaheadLimiter::gainTargetsOf(group.data(), kCount, detector, n, thresholds, link, targets);
        sawIdle = sawIdle || idle != 0;
        ASSERT_EQ(idle & 0b110u, 0u) << pos;  // the two low thresholds act
        StereoRun out[kCount];
        float reductions[kCount][vsb::kRunSamples];
        // The reductions go in as a pointer to the first row and are read back below as one row of
        // kRunSamples per limiter.
        vsb::LookaheadLimiter::applyGainsOf(group.data(), kCount, audio, nullptr, n, thresholds, link, out, reductions[0]);

        for (int k = 0; k < kCount; ++k) {
            StereoRun expected;
            // The limiters in alone go through the target stage and nothing else. They serve to
            // show what each one would have asked for by itself.
            vsbtest::gainTargets(alone[k], detector[k], n, thresholds[k], link, expected);
            // For an idle limiter the group's targets are not looked at, so a caller must go by
            // the bit. What has to hold is that the limiter alone would have given targets of
            // exactly 1 on both channels.
            if ((idle >> k) & 1u) {
                for (int i = 0; i < n; ++i) ASSERT_TRUE(expected.left[i] == 1.0f && expected.right[i] == 1.0f);
            } else {
                ASSERT_EQ(std::memcmp(targets[k].left, expected.left, sizeof(float) * n), 0) << k << ":" << pos;
                ASSERT_EQ(std::memcmp(targets[k].right, expected.right, sizeof(float) * n), 0) << k << ":" << pos;
            }
            for (int i = 0; i < n; ++i) {
                // Attack and release are both 0 here, so the per-sample gain is held, to match the
                // group call that applies gains without a smoothing step in between.
                const vsb::StereoSample y =
                    vsbtest::process(perSample[k], {audio[k].left[i], audio[k].right[i]},
                                         {detector[k].left[i], detector[k].right[i]}, thresholds[k], 0.0f, 0.0f, link);
                ASSERT_EQ(out[k].left[i], y.left) << k << ":" << pos + i;
                ASSERT_EQ(out[k].right[i], y.right) << k << ":" << pos + i;
                ASSERT_EQ(reductions[k][i], perSample[k].gainReduction) << k << ":" << pos + i;
            }
            ASSERT_EQ(std::memcmp(group[k].gain, perSample[k].gain, sizeof group[k].gain), 0) << k;
            ASSERT_EQ(group[k].delayPos, perSample[k].delayPos) << k;
            ASSERT_EQ(group[k].gainReduction, perSample[k].gainReduction) << k;
            for (int w = 0; w < 2; ++w)
                ASSERT_EQ(liveEntries(group[k].window[w]), liveEntries(perSample[k].window[w])) << k << ":" << pos;
        }
        pos += static_cast<std::size_t>(n);
    }
    // Without this the idle branch above could go untested while everything still passed.
    EXPECT_TRUE(sawIdle);
}

TEST(BlockForms, ReconPeakEstimatorMatchesPerSample) {
    vsb::ReconPeakEstimator perSample;
    perSample.designTaps();
    // The copy is taken after designTaps, so both estimators have the same taps and start with the
    // same history.
    vsb::ReconPeakEstimator block = perSample;
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int round = 0; round < 60; ++round) {
        const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
        float left[vsb::kRunSamples];
        float right[vsb::kRunSamples];
        for (int i = 0; i < n; ++i) {
            left[i] = noise(rng);
            // Every fifth round the right channel is silent, and otherwise it is three times as
            // loud as the left, so results swapped or mixed between channels would not match.
            right[i] = round % 5 == 0 ? 0.0f : noise(rng) * 3.0f;
        }
        float peakL[vsb::kRunSamples];
        float peakR[vsb::kRunSamples];
        block.processRun(left, right, n, peakL, peakR);
        for (int i = 0; i < n; ++i) {
            const vsb::StereoSample y = vsbtest::process(perSample, {left[i], right[i]});
            ASSERT_EQ(peakL[i], y.left) << round << ":" << i;
            ASSERT_EQ(peakR[i], y.right) << round << ":" << i;
        }
    }
    // The whole object is compared once at the end, which covers the state carried from run to run
    // as well as the peaks.
    EXPECT_EQ(std::memcmp(&block, &perSample, sizeof block), 0);
}

// The measurements of a run, the input ones from a given sample on, give the
// state of the per-sample measurements and meter holds.
TEST(BlockForms, RunMeasurementsMatchPerSample) {
    auto block = std::make_unique<vsb::LimiterEngine>();
    block->prepare(44100.0f);
    auto perSample = std::make_unique<vsb::LimiterEngine>();
    perSample->prepare(44100.0f);
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> noise(-1.5f, 1.5f);
    // A meter hold takes the new value or its own decayed value, whichever is larger. The decay
    // must be applied once per sample, also when the new value is small.
    const auto hold = [&](float value, float& h) { h = std::max(value, h * perSample->meterDecay); };
    for (int round = 0; round < 80; ++round) {
        const int n = kRunLengths[static_cast<std::size_t>(round) % kRunLengths.size()];
        // Every third round leaves the first input sample out. In round 0 the run is a single
        // sample, so no input is measured at all while the output still is.
        const int inputFrom = round % 3 == 0 ? 1 : 0;
        StereoRun dry;
        StereoRun out;
        StereoRun recon;
        float gr[vsb::kRunSamples];
        for (int i = 0; i < n; ++i) {
            dry.left[i] = noise(rng);
            dry.right[i] = round % 7 == 0 ? 0.0f : noise(rng);
            out.left[i] = noise(rng) * 0.5f;
            // The right output is the inverted dry left signal, so it stays loud in the rounds
            // where the dry right channel is silent.
            out.right[i] = -dry.left[i];
            recon.left[i] = std::fabs(noise(rng));
            recon.right[i] = std::fabs(noise(rng));
            gr[i] = std::fabs(noise(rng)) * 0.25f;
        }
        vsbtest::measureRunBlock(*block, dry, inputFrom, out.left, out.right, recon, gr, n);
        for (int i = 0; i < n; ++i) {
            // Just the input measurement skips samples before inputFrom; the output and the holds
            // below take every sample of the run.
            if (i >= inputFrom) vsbtest::conditionInput(*perSample, dry.left[i], dry.right[i]);
            perSample->measureOutput(out.left[i], out.right[i]);
            hold(gr[i], perSample->finalGrHold);
            hold(std::fabs(out.left[i]), perSample->outPeakHold[0]);
            hold(std::fabs(out.right[i]), perSample->outPeakHold[1]);
            hold(recon.left[i], perSample->outReconPeakHold[0]);
            hold(recon.right[i], perSample->outReconPeakHold[1]);
        }
        // The comparison covers the engine's bytes as a whole, so a field that one of the two
        // paths changes and the other does not is found in the round where it happens.
        ASSERT_EQ(std::memcmp(block.get(), perSample.get(), sizeof *block), 0) << "round " << round;
    }
}

// The engine in runs of any length gives the output and the meters of the
// engine fed one sample at a time, across control updates and analyses.
TEST(BlockForms, EngineBlocksOfAnyLengthMatchSingleSamples) {
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.inputGainDb = 9.0f;
    s.stereoLinkPercent = 60.0f;
    s.gainMatch = true;
    s.crossoverHz[1] = 700.0f;
    auto single = std::make_unique<vsb::LimiterEngine>();
    single->prepare(44100.0f);
    single->deriveSettings(s);
    auto blocks = std::make_unique<vsb::LimiterEngine>();
    blocks->prepare(44100.0f);
    blocks->deriveSettings(s);

    // One pass through these lengths is 5970 samples, so the 60000 samples make about ten passes.
    // Lengths such as 1, 7 and 511 push later blocks off round positions.
    const std::vector<int> hostBlocks = {1, 32, 511, 64, 7, 1000, 3, 128, 4096, 63, 65};
    vsbtest::SeededNoise noise(3);
    int total = 0;
    for (int round = 0; total < 60000; ++round) {
        const int n = hostBlocks[static_cast<std::size_t>(round) % hostBlocks.size()];
        // The first five blocks add up to 615 samples, so the change comes there. Both engines get
        // the new settings before either sees the next sample, which keeps them comparable.
        if (round == 5) {
            // A crossover glide and a bypass ramp start in the middle of it all.
            s.crossoverHz[0] = 300.0f;
            s.bypass = true;
            single->deriveSettings(s);
            blocks->deriveSettings(s);
        }
        std::vector<float> inL(static_cast<std::size_t>(n));
        std::vector<float> inR(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float x = noise.next(0.9f);
            inL[i] = x;
            // For 2000 samples the right channel is the left at half level, for the next 2000 it
            // is the left inverted. Counting from total lets the pattern run on across block
            // boundaries.
            inR[i] = (total + i) % 4000 < 2000 ? 0.5f * x : -x;
        }
        std::vector<float> outL(static_cast<std::size_t>(n));
        std::vector<float> outR(static_cast<std::size_t>(n));
        blocks->processBlock(inL.data(), inR.data(), outL.data(), outR.data(), n);
        for (int i = 0; i < n; ++i) {
            // The single engine runs the same n samples after the block engine has finished them.
            // They are separate objects, so each output can be checked as it comes.
            const vsb::StereoSample y = single->processSample(inL[i], inR[i]);
            ASSERT_EQ(outL[i], y.left) << total + i;
            ASSERT_EQ(outR[i], y.right) << total + i;
        }
        total += n;
        // Both engines have their meters read after the same number of samples and equally often,
        // so whatever a reading may change in an engine changes in both.
        const vsb::MeterFrame a = single->computeMeters();
        const vsb::MeterFrame b = blocks->computeMeters();
        ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << total;
    }
    EXPECT_NE(single->autoDriveDb, 0.0f);  // the analysis has acted
}

// Measurements kept pending across host blocks are taken in before every
// reader: the analysis (its effect shows in the output), the meters read at
// any time, and a new rate. Afterwards the engine is the one that took them
// in block by block.
TEST(BlockForms, DeferredMeasurementsMatchImmediateOnes) {
    vsb::EngineSettings s;
    s.autoMaster = true;
    s.inputGainDb = 6.0f;
    auto immediate = std::make_unique<vsb::LimiterEngine>();
    auto deferred = std::make_unique<vsb::LimiterEngine>();
    for (auto* e : {immediate.get(), deferred.get()}) {
        e->prepare(48000.0f);
        e->deriveSettings(s);
    }
    const std::vector<int> hostBlocks = {32, 32, 1, 64, 1000, 31, 33, 512, 7, 2048, 96};
    vsbtest::SeededNoise noise(11);
    int total = 0;
    for (int round = 0; total < 50000; ++round) {
        const int n = hostBlocks[static_cast<std::size_t>(round) % hostBlocks.size()];
        std::vector<float> inL(static_cast<std::size_t>(n));
        std::vector<float> inR(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            inL[i] = noise.next(0.8f);
            inR[i] = (total + i) % 3000 < 1000 ? inL[i] : 0.3f * inL[i];
        }
        std::vector<float> immediateL(inL.size()), immediateR(inL.size()), deferredL(inL.size()),
            deferredR(inL.size());
        immediate->processBlock(inL.data(), inR.data(), immediateL.data(), immediateR.data(), n);
        deferred->processBlockDeferringMeasurements(inL.data(), inR.data(), deferredL.data(), deferredR.data(), n);
        // The outputs must agree after every block, also while measurements are still waiting:
        // putting them off may not change the sound.
        ASSERT_EQ(std::memcmp(immediateL.data(), deferredL.data(), sizeof(float) * inL.size()), 0) << total;
        ASSERT_EQ(std::memcmp(immediateR.data(), deferredR.data(), sizeof(float) * inR.size()), 0) << total;
        total += n;
        if (round == 20) {
            // A new rate takes in what was measured at the old one.
            immediate->prepare(44100.0f);
            // No catchUpMeasurements goes before this call. The new rate comes after 7616 samples,
            // and prepare itself has to deal with whatever is pending then.
            deferred->prepare(44100.0f);
        }
        // The meters are read after every fourth block only, so measurements have the chance to
        // pile up over several blocks of different length in between.
        if (round % 4 == 3) {
            deferred->catchUpMeasurements();
            const vsb::MeterFrame a = immediate->computeMeters();
            const vsb::MeterFrame b = deferred->computeMeters();
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << total;
        }
    }
    EXPECT_NE(immediate->autoDriveDb, 0.0f);  // the analysis has acted
    // The loop can end with measurements still waiting, so they are taken in before the state is
    // compared field by field.
    deferred->catchUpMeasurements();
    // The size is taken from the first argument, so both must be the same field of the two
    // engines, as they are in each call below.
    const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    const vsb::LimiterEngine& x = *immediate;
    const vsb::LimiterEngine& y = *deferred;
    EXPECT_TRUE(same(x.inKwState, y.inKwState) && same(x.outKwState, y.outKwState));
    EXPECT_TRUE(same(x.inLoudShort, y.inLoudShort) && same(x.outLoudMomentary, y.outLoudMomentary) &&
                same(x.outLoudShort, y.outLoudShort));
    EXPECT_TRUE(same(x.outMeanSqL, y.outMeanSqL) && same(x.outMeanSqR, y.outMeanSqR) &&
                same(x.outCrossMean, y.outCrossMean) && same(x.inMeanSq, y.inMeanSq));
    EXPECT_TRUE(same(x.inPeakHold, y.inPeakHold) && same(x.outPeakHold, y.outPeakHold) &&
                same(x.outReconPeakHold, y.outReconPeakHold) && same(x.finalGrHold, y.finalGrHold) &&
                same(x.inPeakMaxHold, y.inPeakMaxHold));
    EXPECT_EQ(x.sampleCount, y.sampleCount);
    EXPECT_EQ(y.pendingMeasurements.count, 0);
}

}  // namespace

namespace {

// The ramps of a run, stored per sample, against advanceRamps sample by
// sample: ramps that move, come to rest bit for bit, and start again when a
// target changes under a settled ramp.
TEST(BlockForms, RampRunsMatchPerSampleSteps) {
    struct Phase {
        bool autoMaster;
        bool bypass;
        bool gainMatch;
        float autoDriveLin;
        int samples;
    };
    // Long phases let every ramp settle before the next change.
    const std::vector<Phase> phases = {{false, false, false, 1.0f, 500},  {true, false, true, 1.0f, 20000},
                                       {true, true, true, 1.5f, 20000},   {false, false, false, 0.75f, 3000},
                                       {true, true, false, 0.75f, 20000}};
    vsb::EngineSettings s;
    auto perSample = std::make_unique<vsb::LimiterEngine>();
    perSample->prepare(48000.0f);
    auto block = std::make_unique<vsb::LimiterEngine>();
    block->prepare(48000.0f);

    std::size_t round = 0;
    for (const Phase& phase : phases) {
        s.autoMaster = phase.autoMaster;
        s.bypass = phase.bypass;
        s.gainMatch = phase.gainMatch;
        // The drive factor is written directly, after deriveSettings, so the phase's value is the
        // one that stands. Both engines get the same targets before the next step.
        for (vsb::LimiterEngine* engine : {perSample.get(), block.get()}) {
            engine->deriveSettings(s);
            engine->autoDriveLin = phase.autoDriveLin;
        }
        for (int done = 0; done < phase.samples; ++round) {
            const int length = std::min(kRunLengths[round % kRunLengths.size()], phase.samples - done);
            // Runs that start inside the run arrays, as after a control update.
            const int from = static_cast<int>(round % 3) * (vsb::kRunSamples - 8) / 2;
            // The starts are 0, 28 and 56 for 64-sample arrays, and a run is cut at the end of the
            // array. In round 7 a length of 64 starting at 28 leaves 36 samples.
            const int to = std::min(from + length, vsb::kRunSamples);
            vsb::RunRamps ramps;
            vsbtest::advanceRampsRun(*block, from, to, ramps);
            for (int i = from; i < to; ++i) {
                vsbtest::advanceRamps(*perSample);
                // Entry i holds the value after step i, so the per-sample engine steps first and
                // is compared afterwards. Entries outside from and to are not looked at.
                ASSERT_EQ(ramps.driveGain[i], perSample->driveGain) << done + i - from;
                ASSERT_EQ(ramps.bypassMix[i], perSample->bypassMix) << done + i - from;
                ASSERT_EQ(ramps.gainMatchMix[i], perSample->gainMatchMix) << done + i - from;
            }
            // The auto mix is not among the stored values compared above, so its state is checked
            // at the end of the run.
            ASSERT_EQ(std::memcmp(&block->autoMix, &perSample->autoMix, sizeof block->autoMix), 0);
            // Progress is counted by the samples actually run, not by the length asked for, as the
            // cut at the array end may have shortened it.
            done += to - from;
        }
    }
    // The ramps towards 1 came to rest, so runs of settled ramps were taken.
    const float c = block->smoothCoef;
    EXPECT_TRUE(vsb::rampSettled(block->autoMix, 1.0f, c));
    EXPECT_TRUE(vsb::rampSettled(block->bypassMix, 1.0f, c));
    EXPECT_TRUE(vsb::rampSettled(block->driveGain, block->inputGainLin * block->autoDriveLin, c));
}

}  // namespace

namespace {

// Ramps that sit still over the second stretch of a run (after a control
// update), or over the whole run, store that stretch and leave the first
// stretch's steps alone: each of the five band ramps and the control ramps.
TEST(BlockForms, SettledRampsKeepTheRunsEarlierSteps) {
    // A marker that differs from the settled gains, so an entry that was overwritten can be told
    // from one left alone.
    constexpr float kEarlier = 7.0f;
    auto engine = std::make_unique<vsb::LimiterEngine>();
    engine->prepare(48000.0f);
    // Besides a whole run and some starts inside it, the last three starts leave stretches of 3, 2
    // and 1 samples, too short to fill a wider group of lanes.
    for (const int from : {0, 1, 8, 31, vsb::kRunSamples - 3, vsb::kRunSamples - 2, vsb::kRunSamples - 1}) {
        vsb::RunRamps ramps;
        // This fills the whole record through its first float, which holds only as long as
        // bandGain is the first member and the record consists of nothing but floats.
        std::fill_n(&ramps.bandGain[0][0], sizeof ramps / sizeof(float), kEarlier);
        vsbtest::advanceRampsRun(*engine, from, vsb::kRunSamples, ramps);
        // The band gains have their own call, separate from the control ramps. Both calls get the
        // same from, so one check fits all eight arrays.
        engine->advanceBandGainRamps(from, vsb::kRunSamples, ramps.bandGain);
        const float* const stored[] = {ramps.bandGain[0], ramps.bandGain[1], ramps.bandGain[2], ramps.bandGain[3],
                                       ramps.bandGain[4], ramps.driveGain, ramps.bypassMix, ramps.gainMatchMix};
        // This list must keep the order of the one above, since both are read with the same index.
        // The values are taken after the calls, which leave a settled ramp where it was.
        const float settled[] = {engine->bandGainSmoothed[0], engine->bandGainSmoothed[1], engine->bandGainSmoothed[2],
                                 engine->bandGainSmoothed[3], engine->bandGainSmoothed[4], engine->driveGain,
                                 engine->bypassMix, engine->gainMatchMix};
        for (std::size_t r = 0; r < std::size(stored); ++r) {
            // The whole array is checked, not just the stored stretch: before from the marker must
            // still be there, and from there on the settled value.
            for (int i = 0; i < vsb::kRunSamples; ++i)
                ASSERT_EQ(stored[r][i], i < from ? kEarlier : settled[r])
                    << "ramp " << r << " from " << from << " at " << i;
        }
    }
}

}  // namespace
