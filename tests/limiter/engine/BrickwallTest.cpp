/*
 * Feeds four kinds of difficult stereo signal through a prepared engine and checks that no output
 * sample passes the final threshold. The parameterised suite crosses rates, ceilings and signals,
 * and caseName labels the combinations. The engine is prepared before the signal is built, because
 * the inter-sample material is scaled from the threshold that the engine derived. A closing check
 * on the loudest sample keeps a silent output from passing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "limiter/engine/EngineRunner.h"

namespace {

using vsbtest::StereoBuffer;

enum class Material { LoudNoise, FullScaleSquare, Impulses, InterSamplePeaks };

struct BrickwallCase {
    float rate;
    float ceilingDb;
    Material material;
};

// GoogleTest accepts only letters, digits and underscores here, so the ceiling is written in
// tenths of a dB without sign or point: -6.0 gives minus60 and -0.1 gives minus1. The name table
// is indexed by the enum value and must keep the order of Material.
std::string caseName(const testing::TestParamInfo<BrickwallCase>& info) {
    const char* const materials[] = {"LoudNoise", "FullScaleSquare", "Impulses", "InterSamplePeaks"};
    const BrickwallCase& c = info.param;
    std::string ceiling = std::to_string(static_cast<int>(std::lround(-c.ceilingDb * 10.0f)));
    return std::string(materials[static_cast<int>(c.material)]) + "_" +
           std::to_string(static_cast<int>(c.rate)) + "Hz_minus" + ceiling + "tenthsDb";
}

StereoBuffer material(Material m, float rate, float threshold, int n) {
    StereoBuffer x(n);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 4.0f);
    for (int i = 0; i < n; ++i) {
        switch (m) {
            case Material::LoudNoise:  // heavy, partly beyond the input clamp
                x.left[i] = noise(rng);
                // Blocks of 3000 samples alternate between independent channels and a right
                // channel that is the exact inverse of the left.
                x.right[i] = (i / 3000) % 2 == 0 ? noise(rng) : -x.left[i];
                break;
            case Material::FullScaleSquare: {
                // A slow and a fast square, and a change of period half-way.
                const int period = i < n / 2 ? static_cast<int>(rate / 60.0f) : 6;
                // At 44.1 kHz the first period is 735 samples, so the sign flips every 367; in the
                // second half it flips every 3.
                x.left[i] = (i / (period / 2)) % 2 == 0 ? 1.0f : -1.0f;
                x.right[i] = (i / 37) % 2 == 0 ? 1.0f : -1.0f;
                break;
            }
            case Material::Impulses: {
                const int k = i % 1500;
                // Left spikes come every 1500 samples and alternate between 1 and -32; the right
                // one follows 700 samples later, so the two never coincide.
                x.left[i] = k == 0 ? ((i / 1500) % 2 == 0 ? 1.0f : -32.0f) : 0.0f;
                x.right[i] = k == 700 ? 4.0f : 0.0f;
                break;
            }
            case Material::InterSamplePeaks: {
                // fs/4 at 45°: samples just under the threshold, crests 3 dB above it;
                // then a near-Nyquist tone.
                const float h = threshold * 0.99f;
                // These are samples of a sine with amplitude 1.414 h, taken where it stands 3 dB
                // below its crest.
                const float pattern[4] = {h, h, -h, -h};
                x.left[i] = i < n / 2 ? pattern[i % 4] : vsbtest::sine(1.4 * threshold, 0.47 * rate, rate, i);
                x.right[i] = pattern[(i + 1) % 4];
                break;
            }
        }
    }
    return x;
}

class Brickwall : public testing::TestWithParam<BrickwallCase> {};

TEST_P(Brickwall, NoOutputSampleExceedsTheFinalThreshold) {
    const BrickwallCase& c = GetParam();
    vsb::EngineSettings s;
    s.ceilingDb = c.ceilingDb;
    s.inputGainDb = 18.0f;  // as loud as the controls allow
    s.releaseMs = 15.0f;    // fastest recovery, least protection from the smoothed gain
    for (float& t : s.bandThresholdDb) t = 0.0f;
    // Gain would lift the samples over the threshold and spoil the pattern that sits just under
    // it.
    if (c.material == Material::InterSamplePeaks) s.inputGainDb = 0.0f;
    auto engine = vsbtest::preparedEngine(c.rate, s);
    const float threshold = engine->finalThreshold;
    // Pins the 0.6 dB margin under the ceiling: -1.0 dB gives 10^(-1.6/20), about 0.8318.
    ASSERT_NEAR(threshold, std::pow(10.0f, (c.ceilingDb - 0.6f) / 20.0f), 1e-6f);

    // The clamp scales a sample by threshold / |sample|: the two roundings may
    // land one step above the threshold, never more.
    const float limit = std::nextafter(threshold, 1.0f);

    const StereoBuffer in = material(c.material, c.rate, threshold, 12000);
    const StereoBuffer out = vsbtest::process(*engine, in);
    float loudest = 0.0f;
    for (std::size_t n = 0; n < out.size(); ++n) {
        // A NaN fails here too, since its comparison with the limit is false.
        ASSERT_LE(std::fabs(out.left[n]), limit) << "left, sample " << n;
        ASSERT_LE(std::fabs(out.right[n]), limit) << "right, sample " << n;
        loudest = std::max({loudest, std::fabs(out.left[n]), std::fabs(out.right[n])});
    }
    // The limiter works on the material rather than silencing it.
    EXPECT_GT(loudest, 0.5f * threshold);
}

std::vector<BrickwallCase> allCases() {
    std::vector<BrickwallCase> cases;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        for (const float ceiling : {-0.1f, -1.0f, -6.0f}) {
            for (const Material m : {Material::LoudNoise, Material::FullScaleSquare, Material::Impulses,
                                     Material::InterSamplePeaks}) {
                cases.push_back({rate, ceiling, m});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesCeilingsAndMaterials, Brickwall, testing::ValuesIn(allCases()), caseName);

}  // namespace
