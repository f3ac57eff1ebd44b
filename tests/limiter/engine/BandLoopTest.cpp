// The band loop in runs: solo and trim ramps that start, move and come to
// rest give the bits of the engine fed one sample at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EngineRunner.h"
#include "LimiterEngine.h"
#include "support/SeededNoise.h"

namespace {

// One block through `blocks` and the same samples one at a time through
// `single`: the outputs must have the same bits (`at` names the first sample).
void expectBlockMatchesSamples(vsb::LimiterEngine& blocks, vsb::LimiterEngine& single, const std::vector<float>& left,
                               const std::vector<float>& right, int at) {
    const int n = static_cast<int>(left.size());
    std::vector<float> outL(left.size());
    std::vector<float> outR(right.size());
    blocks.processBlock(left.data(), right.data(), outL.data(), outR.data(), n);
    for (int i = 0; i < n; ++i) {
        const vsb::StereoSample y = single.processSample(left[i], right[i]);
        ASSERT_EQ(std::memcmp(&outL[i], &y.left, sizeof y.left), 0) << at + i;
        ASSERT_EQ(std::memcmp(&outR[i], &y.right, sizeof y.right), 0) << at + i;
    }
}

struct Phase {
    int32_t solo;
    float trimDb;  // band 3's trim
    int samples;
};

TEST(BandLoop, SoloAndTrimRampsInRunsMatchSingleSamples) {
    // Long phases so that the ramps settle on a value they then keep.
    const std::vector<Phase> phases = {{0, 0.0f, 3000}, {2, 0.0f, 30000}, {2, 4.5f, 6000}, {0, -6.0f, 30000},
                                       {5, -6.0f, 500}, {0, -6.0f, 8000}};
    const std::vector<int> hostBlocks = {64, 5, 128, 1, 67, 1000, 13};
    vsb::EngineSettings s;
    s.stereoLinkPercent = 40.0f;
    s.inputGainDb = 12.0f;
    s.bandThresholdDb[1] = -12.0f;
    auto single = vsbtest::preparedEngine(48000.0f, s);
    auto blocks = vsbtest::preparedEngine(48000.0f, s);

    vsbtest::SeededNoise noise(11);
    int total = 0;
    std::size_t round = 0;
    for (const Phase& phase : phases) {
        s.bandSolo = phase.solo;
        s.bandTrimDb[3] = phase.trimDb;
        single->deriveSettings(s);
        blocks->deriveSettings(s);
        for (int done = 0; done < phase.samples; ++round) {
            const int n = std::min(hostBlocks[round % hostBlocks.size()], phase.samples - done);
            std::vector<float> left(static_cast<std::size_t>(n));
            std::vector<float> right(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                left[i] = noise.next(0.8f);
                right[i] = (total + i) % 3000 < 1000 ? -left[i] : 0.25f * left[i];
            }
            ASSERT_NO_FATAL_FAILURE(expectBlockMatchesSamples(*blocks, *single, left, right, total));
            done += n;
            total += n;
            ASSERT_EQ(std::memcmp(single->soloMix, blocks->soloMix, sizeof single->soloMix), 0) << total;
            ASSERT_EQ(std::memcmp(single->bandGainSmoothed, blocks->bandGainSmoothed,
                                  sizeof single->bandGainSmoothed), 0) << total;
            ASSERT_EQ(std::memcmp(single->bandEnergy, blocks->bandEnergy, sizeof single->bandEnergy), 0) << total;
            ASSERT_EQ(std::memcmp(single->bandGrHold, blocks->bandGrHold, sizeof single->bandGrHold), 0) << total;
        }
    }
    // Solo Low has passed and faded out again: band 1 is back at (near) full weight.
    EXPECT_GT(blocks->soloMix[1], 0.99f);
    EXPECT_GT(blocks->bandGrHold[1], 0.0f);  // the band limiters have acted
}

// A band limiter that has acted releases towards 1 and comes to rest just
// below it, where its gain step rounds back to the gain: runs that find it
// there keep that gain, with the bits of the engine fed one sample at a time.
TEST(BandLoop, GainAtRestBelowOneMatchesSingleSamples) {
    vsb::EngineSettings s;
    s.inputGainDb = 12.0f;
    s.bandThresholdDb[1] = -12.0f;
    auto single = vsbtest::preparedEngine(48000.0f, s);
    auto blocks = vsbtest::preparedEngine(48000.0f, s);
    const std::vector<int> hostBlocks = {32, 64, 7, 32, 100};
    constexpr int kLoud = 4000;
    constexpr int kTotal = 150000;
    vsbtest::SeededNoise noise(5);
    float restingGain[2] = {};
    for (int done = 0, round = 0; done < kTotal; ++round) {
        const int n = std::min(hostBlocks[static_cast<std::size_t>(round) % hostBlocks.size()], kTotal - done);
        std::vector<float> left(static_cast<std::size_t>(n));
        std::vector<float> right(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            const float scale = done + i < kLoud ? 0.8f : 0.001f;
            left[i] = noise.next(scale);
            right[i] = 0.5f * left[i];
        }
        ASSERT_NO_FATAL_FAILURE(expectBlockMatchesSamples(*blocks, *single, left, right, done));
        done += n;
        ASSERT_EQ(std::memcmp(single->bandLimiter[1].gain, blocks->bandLimiter[1].gain, sizeof restingGain), 0)
            << done;
        if (done <= kTotal - 10000) std::memcpy(restingGain, blocks->bandLimiter[1].gain, sizeof restingGain);
    }
    // At rest below 1 for the last runs.
    EXPECT_LT(restingGain[0], 1.0f);
    EXPECT_EQ(std::memcmp(restingGain, blocks->bandLimiter[1].gain, sizeof restingGain), 0);
}

}  // namespace
