// Golden output: a fixed ten-second scenario through the built plug-in. Its
// output hash is kept in tests/data/golden-output.txt (one line per build), so
// any change of the sound shows; the three builds must agree with each other.
//
// When a change of the sound is intended, renew the hashes by running the
// host tests of every build with VSB_RENEW_GOLDEN=1, e.g.
//   VSB_RENEW_GOLDEN=1 ctest --preset native -R GoldenOutput   (and aarch64, armhf)
// and commit the updated data file with a note on why the sound changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "PluginHost.h"

using namespace vsbtest;

namespace {

#if defined(__aarch64__)
constexpr const char* kBuild = "aarch64";
#elif defined(__arm__)
constexpr const char* kBuild = "armhf";
#else
constexpr const char* kBuild = "native";
#endif
constexpr const char* kBuilds[] = {"native", "aarch64", "armhf"};
constexpr double kRate = 48000.0;
constexpr int32_t kSeconds = 10;
constexpr float kCrossBuildTolerance = 1e-6f;

const std::string kHashFile = std::string(VSB_TEST_DATA_DIR) + "/golden-output.txt";
const std::string kOutputDir = VSB_GOLDEN_OUTPUT_DIR;
// Where the other builds' trees are: the output of build b is b/golden/b.f32 there.
const std::string kBuildsDir = VSB_GOLDEN_BUILDS_DIR;

// Small deterministic generator: the same numbers on every build.
struct Random {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f) * 2.0f - 1.0f; }
};

// Test signal: seeded noise with tones at 50 Hz, 1 kHz and 9 kHz under a slow
// envelope, a few loud bursts and isolated impulses. Phases advance by an
// exact float increment so that every build computes the same samples.
void makeSignal(std::vector<float>& left, std::vector<float>& right) {
    const size_t n = static_cast<size_t>(kRate) * kSeconds;
    left.resize(n);
    right.resize(n);
    Random rng{0x12345678u};
    const double tones[3] = {50.0, 1000.0, 9000.0};
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double tone = 0.0;
        for (int k = 0; k < 3; ++k) {
            // Periodic phase so the argument stays small and exact.
            const double cycles = std::fmod(tones[k] * static_cast<double>(i), kRate) / kRate;
            tone += (0.3 - 0.08 * k) * (cycles < 0.5 ? 4.0 * cycles - 1.0 : 3.0 - 4.0 * cycles);
        }
        const double envelope = 0.4 + 0.6 * (t - std::floor(t));  // sawtooth, 1 s period
        const bool burst = (i / 12000) % 7 == 3;
        const float noise = rng.uniform() * (burst ? 1.5f : 0.2f);
        left[i] = static_cast<float>(tone * envelope) + noise;
        right[i] = static_cast<float>(-0.7 * tone * envelope) + 0.5f * noise + 0.3f * rng.uniform();
        if (i % 48000 == 24000) left[i] = right[i] = 1.9f;
    }
}

uint64_t fnv1a(const std::vector<float>& samples, uint64_t hash) {
    for (const float s : samples) {
        uint32_t bits;
        std::memcpy(&bits, &s, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// The host's actions between blocks, at fixed frame positions.
void automate(const Instance& plugin, size_t frame) {
    const auto at = [frame](double seconds) { return frame == static_cast<size_t>(seconds * kRate); };
    if (at(1.0)) plugin.dispatch(effSetProgram, 0, 1);       // Trap Master: Auto Master on
    if (at(2.0)) plugin.setParameter(12, 0.9f);              // crossover 1 glides up
    if (at(3.0)) plugin.setParameter(11, 0.4f);              // solo Low
    if (at(3.5)) plugin.setParameter(11, 0.0f);              // all bands
    if (at(4.0)) plugin.setParameter(9, 1.0f);               // bypass on
    if (at(4.6)) plugin.setParameter(9, 0.0f);               // bypass off
    if (at(5.0)) {
        plugin.setParameter(0, 0.6f);                        // input gain +6 dB
        plugin.setParameter(10, 1.0f);                       // gain match on
    }
    if (at(6.0)) plugin.dispatch(effSetProgram, 0, 4);       // Dense Master
    if (at(7.0)) plugin.setParameter(1, 0.2f);               // lower ceiling
    if (at(8.0)) plugin.setParameter(3, 0.0f);               // Auto Master off
    if (at(8.5)) plugin.setParameter(7, 0.25f);              // looser stereo link
    if (at(9.0)) plugin.setParameter(23, 0.5f);              // mid band limit
}

std::vector<float> render() {
    std::vector<float> left, right;
    makeSignal(left, right);
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    plugin.dispatch(effSetBlockSize, 0, 512);
    plugin.dispatch(effMainsChanged, 0, 1);

    const int32_t blockSizes[] = {512, 480, 1, 333, 64, 1024, 127, 512};
    std::vector<float> out;
    out.reserve(left.size() * 2);
    std::vector<float> outL(1024), outR(1024);
    size_t frame = 0;
    for (size_t k = 0; frame < left.size(); ++k) {
        const size_t size = std::min<size_t>(static_cast<size_t>(blockSizes[k % 8]), left.size() - frame);
        // Actions land on the block boundary at or after their time.
        for (size_t f = frame; f < frame + size; ++f) automate(plugin, f);
        float* in[2] = {left.data() + frame, right.data() + frame};
        float* outs[2] = {outL.data(), outR.data()};
        plugin->processReplacing(plugin.get(), in, outs, static_cast<int32_t>(size));
        for (size_t j = 0; j < size; ++j) {
            out.push_back(outL[j]);
            out.push_back(outR[j]);
        }
        frame += size;
    }
    return out;
}

std::map<std::string, std::string> readHashes() {
    std::map<std::string, std::string> hashes;
    std::ifstream file(kHashFile);
    std::string build, hash;
    while (file >> build >> hash) hashes[build] = hash;
    return hashes;
}

void writeHashes(const std::map<std::string, std::string>& hashes) {
    std::ofstream file(kHashFile);
    for (const char* build : kBuilds)
        if (hashes.count(build)) file << build << ' ' << hashes.at(build) << '\n';
}

std::vector<float> readOutput(const std::string& build) {
    std::ifstream file(kBuildsDir + "/" + build + "/golden/" + build + ".f32", std::ios::binary);
    std::vector<float> samples;
    float s;
    while (file.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
    return samples;
}

}  // namespace

TEST(GoldenOutput, ScenarioMatchesTheRecordedSoundOnEveryBuild) {
    const std::vector<float> out = render();
    for (const float s : out) ASSERT_TRUE(std::isfinite(s));

    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a(out, 0xcbf29ce484222325ull)));

    // Keep this build's output for the comparison between builds. Written
    // beside and renamed into place, so that a run of the same build on
    // another emulated CPU, or a reader, never sees half a file.
    {
        const std::string path = kOutputDir + "/" + kBuild + ".f32";
        const std::string partial = path + "." + std::to_string(::getpid());
        std::ofstream(partial, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size() * sizeof(float)));
        std::rename(partial.c_str(), path.c_str());
    }

    for (const char* other : kBuilds) {
        if (std::string(other) == kBuild) continue;
        const std::vector<float> theirs = readOutput(other);
        if (theirs.size() != out.size()) continue;  // that build has not run yet
        float largest = 0.0f;
        size_t where = 0;
        for (size_t i = 0; i < out.size(); ++i) {
            const float d = std::fabs(out[i] - theirs[i]);
            if (d > largest) {
                largest = d;
                where = i;
            }
        }
        if (largest > 0.0f)
            std::printf("%s differs from %s: largest difference %.3g at sample %zu\n", kBuild, other,
                        static_cast<double>(largest), where / 2);
        EXPECT_LE(largest, kCrossBuildTolerance) << kBuild << " against " << other;
    }

    std::map<std::string, std::string> hashes = readHashes();
    if (std::getenv("VSB_RENEW_GOLDEN") != nullptr) {
        hashes[kBuild] = hash;
        writeHashes(hashes);
        std::printf("renewed the %s hash: %s\n", kBuild, hash);
        return;
    }
    ASSERT_TRUE(hashes.count(kBuild)) << "no recorded hash for " << kBuild << " in " << kHashFile;
    EXPECT_EQ(hashes[kBuild], hash) << "the sound of the " << kBuild
                                    << " build changed; see the top of this file to renew";
}
