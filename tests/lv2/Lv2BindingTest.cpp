// The LV2 edition, loaded as an LV2 host loads it: its output and meters
// against the VST 2 library's on the same input and settings, its state
// against the VST chunk, its handling of port values, and its run() against
// the audio thread's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../host/PluginHost.h"
#include "../validator/RealtimeGuard.h"
#include "Lv2Host.h"
#include "VelkSpireBand.h"

namespace {

using namespace vsbtest;
using lv2::HostSetup;

constexpr double kRate = 48000.0;

// The plug-in's own parameter set, for the VST side's normalized values.
const vsb::VelkSpireBand& reference() {
    static const vsb::VelkSpireBand plugin;
    return plugin;
}

std::vector<float> defaultsOf(uint32_t first, uint32_t end) {
    std::vector<float> values;
    for (uint32_t i = first; i < end; ++i) values.push_back(reference().params[i].defaultValue);
    return values;
}

std::vector<float> defaultControls() { return defaultsOf(0, lv2::kNumControls); }

struct Setting {
    int32_t parameter;
    float plain;
};

std::vector<float> controlsWith(std::initializer_list<Setting> settings) {
    std::vector<float> values = defaultControls();
    for (const Setting& s : settings) values[static_cast<size_t>(s.parameter)] = s.plain;
    return values;
}

// Every kind of parameter away from its default: log mappings, a switch, a choice.
const std::initializer_list<Setting> kSettings = {
    {vsb::param::kInput, 7.5f},   {vsb::param::kRelease, 42.0f},    {vsb::param::kAuto, 1.0f},
    {vsb::param::kProfile, 1.0f}, {vsb::param::kLink, 55.0f},       {vsb::param::kCross1 + 1, 650.0f},
    {vsb::param::kThresh0 + 2, -9.0f}};
// Taken in the middle of the signal.
const std::initializer_list<Setting> kLaterSettings = {
    {vsb::param::kCeiling, -3.0f}, {vsb::param::kProfile, 2.0f}, {vsb::param::kRel0 + 4, 300.0f}};

void setVst(const Instance& plugin, std::initializer_list<Setting> settings) {
    for (const Setting& s : settings)
        plugin.setParameter(s.parameter,
                            reference().params[static_cast<size_t>(s.parameter)].toNormalized(s.plain));
}

// Seeded noise under a slow envelope with loud bursts: enough to keep every
// limiter busy.
void makeSignal(std::vector<float>& left, std::vector<float>& right, size_t frames) {
    left.resize(frames);
    right.resize(frames);
    uint32_t state = 0x2468ACE1u;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    for (size_t i = 0; i < frames; ++i) {
        const float level = (i / 9000) % 3 == 1 ? 1.6f : 0.3f;
        left[i] = uniform() * level;
        right[i] = 0.6f * left[i] + 0.4f * uniform() * level;
    }
}

struct Rendering {
    std::vector<float> left, right;
    std::vector<float> meters;  // plain values of parameters 31..58 at the end
    float latency = 0.0f;
};

// Runs of the given sizes in turn; the later settings are taken by the first
// run that starts at or after `changeAt`, whose first frame is returned.
Rendering renderLv2(const HostSetup& setup, const std::vector<uint32_t>& runs,
                    const std::vector<float>& inL, const std::vector<float>& inR, size_t changeAt,
                    size_t& changedAt) {
    lv2::Instance plugin(setup, controlsWith(kSettings));
    Rendering r;
    r.left.resize(inL.size());
    r.right.resize(inR.size());
    changedAt = inL.size();
    for (size_t frame = 0, k = 0; frame < inL.size(); ++k) {
        if (frame >= changeAt && changedAt == inL.size()) {
            changedAt = frame;
            for (const Setting& s : kLaterSettings) plugin.control(static_cast<uint32_t>(s.parameter)) = s.plain;
        }
        const size_t n = std::min<size_t>(runs[k % runs.size()], inL.size() - frame);
        plugin.run(inL.data() + frame, inR.data() + frame, r.left.data() + frame,
                   r.right.data() + frame, static_cast<uint32_t>(n));
        frame += n;
    }
    for (uint32_t i = lv2::kNumControls; i < lv2::kNumParameters; ++i) r.meters.push_back(plugin.control(i));
    r.latency = plugin.latency();
    return r;
}

Rendering renderVst(uint32_t blockSize, const std::vector<float>& inL, const std::vector<float>& inR,
                    size_t changedAt) {
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    plugin.dispatch(effSetBlockSize, 0, blockSize);
    plugin.dispatch(effMainsChanged, 0, 1);
    setVst(plugin, kSettings);
    Rendering r;
    r.left.resize(inL.size());
    r.right.resize(inR.size());
    for (size_t frame = 0; frame < inL.size();) {
        if (frame == changedAt) setVst(plugin, kLaterSettings);
        size_t n = std::min<size_t>(blockSize, inL.size() - frame);
        if (frame < changedAt) n = std::min(n, changedAt - frame);
        float* in[2] = {const_cast<float*>(inL.data() + frame), const_cast<float*>(inR.data() + frame)};
        float* out[2] = {r.left.data() + frame, r.right.data() + frame};
        plugin->processReplacing(plugin.get(), in, out, static_cast<int32_t>(n));
        frame += n;
    }
    for (int32_t i = lv2::kNumControls; i < static_cast<int32_t>(lv2::kNumParameters); ++i)
        r.meters.push_back(reference().params[static_cast<size_t>(i)].toPlain(plugin.getParameter(i)));
    return r;
}

// The plain value of every record in a saved state, in record order.
std::vector<float> plainValues(const std::vector<uint8_t>& state) {
    std::vector<float> values;
    uint32_t count = 0;
    std::memcpy(&count, state.data() + 8, sizeof count);
    for (size_t pos = 12, r = 0; r < count; ++r) {
        const size_t idLength = state.at(pos);
        float plain;
        std::memcpy(&plain, &state.at(pos + 1 + idLength), sizeof plain);
        values.push_back(plain);
        pos += 1 + idLength + 8;
    }
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(Lv2Entry, OneDescriptorWithItsUriAndStateInterface) {
    const LV2_Descriptor* d = lv2::library().descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, lv2::kUri);
    EXPECT_EQ(lv2::library().descriptor(1), nullptr);
    EXPECT_NE(d->extension_data(LV2_STATE__interface), nullptr);
    EXPECT_EQ(d->extension_data(LV2_URID__map), nullptr);
}

// Runs of any size, split by the plug-in at the host's block limit, give the
// VST library's samples bit for bit. With the VST host's own block sizes the
// meters agree too (they are published per block).
struct RunPattern {
    const char* name;
    int32_t announcedMaxBlock;
    std::vector<uint32_t> runs;
    bool sameBlocksAsVst;
};

void PrintTo(const RunPattern& pattern, std::ostream* os) { *os << pattern.name; }

class Lv2Render : public testing::TestWithParam<RunPattern> {};

TEST_P(Lv2Render, MatchesTheVstLibraryBitForBit) {
    const RunPattern& pattern = GetParam();
    constexpr uint32_t kVstBlock = 512;
    std::vector<float> inL, inR;
    makeSignal(inL, inR, static_cast<size_t>(kRate * 1.5));
    size_t changedAt = 0;
    const Rendering lv2 = renderLv2({kRate, pattern.announcedMaxBlock, true}, pattern.runs, inL, inR,
                                    inL.size() / 2, changedAt);
    const Rendering vst = renderVst(kVstBlock, inL, inR, changedAt);
    EXPECT_TRUE(sameBits(lv2.left, vst.left));
    EXPECT_TRUE(sameBits(lv2.right, vst.right));
    EXPECT_EQ(lv2.latency, 384.0f);
    const float peak = *std::max_element(lv2.left.begin(), lv2.left.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(std::fabs(peak), 1.0f);
    EXPECT_GT(std::fabs(peak), 0.5f) << "no sound came through";
    if (pattern.sameBlocksAsVst) {
        EXPECT_TRUE(sameBits(lv2.meters, vst.meters));
        EXPECT_NE(lv2.meters, defaultsOf(lv2::kNumControls, lv2::kNumParameters)) << "meters never written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Lv2Render,
    testing::Values(RunPattern{"VstBlocks", 512, {512}, true},
                    RunPattern{"UnevenRunsSplitAt64", 64, {1, 100, 1000, 63, 3000}, false},
                    RunPattern{"NoLimitAnnounced", 0, {9000, 17}, false}),
    [](const testing::TestParamInfo<RunPattern>& info) { return info.param.name; });

// The state is the VST chunk, byte for byte, and a restore brings it back into
// an instance that has already run, where unchanged ports leave it alone.
TEST(Lv2State, SavesTheVstChunkAndRestoresIt) {
    lv2::Instance source({}, controlsWith(kSettings));
    source.takeControls();
    const std::vector<uint8_t> saved = source.savedBytes();

    Instance vst;
    setVst(vst, kSettings);
    void* chunk = nullptr;
    const intptr_t size = vst.dispatch(effGetChunk, 0, 0, &chunk);
    ASSERT_GT(size, 0);
    EXPECT_EQ(saved, std::vector<uint8_t>(static_cast<uint8_t*>(chunk), static_cast<uint8_t*>(chunk) + size));

    lv2::Instance target({}, defaultControls());
    target.takeControls();
    ASSERT_NE(target.savedBytes(), saved);
    lv2::StateStore store;
    ASSERT_EQ(source.save(store), LV2_STATE_SUCCESS);
    // Keys are the host's own numbers: hand the property over under the
    // target's mapping of the same URIs.
    lv2::StateStore handed;
    const auto& property = store.properties.begin()->second;
    handed.properties[target.map((std::string(lv2::kUri) + "#chunk").c_str())] = {
        property.value, target.map(LV2_ATOM__Chunk), property.flags};
    EXPECT_EQ(property.type, source.map(LV2_ATOM__Chunk));
    ASSERT_EQ(target.restore(handed), LV2_STATE_SUCCESS);
    target.takeControls();
    EXPECT_EQ(target.savedBytes(), saved);
}

TEST(Lv2State, RefusesWhatItCannotRead) {
    lv2::Instance plugin({}, defaultControls());
    plugin.takeControls();
    const std::vector<uint8_t> before = plugin.savedBytes();
    const LV2_URID key = plugin.map((std::string(lv2::kUri) + "#chunk").c_str());
    const LV2_URID chunkType = plugin.map(LV2_ATOM__Chunk);
    const struct {
        const char* name;
        LV2_URID key;
        LV2_URID type;
        std::vector<uint8_t> value;
        LV2_State_Status expected;
    } cases[] = {
        {"no property", 0, chunkType, {}, LV2_STATE_ERR_NO_PROPERTY},
        {"other type", key, plugin.map(LV2_ATOM__String), {'K', 'Y', 'X', 'P'}, LV2_STATE_ERR_BAD_TYPE},
        {"not a chunk", key, chunkType, {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0}, LV2_STATE_ERR_UNKNOWN},
    };
    for (const auto& c : cases) {
        lv2::StateStore store;
        if (c.key != 0) store.properties[c.key] = {c.value, c.type, LV2_STATE_IS_POD};
        EXPECT_EQ(plugin.restore(store), c.expected) << c.name;
        EXPECT_EQ(plugin.savedBytes(), before) << c.name;
    }

    lv2::Instance unmapped({kRate, 512, false}, defaultControls());
    lv2::StateStore store;
    EXPECT_EQ(unmapped.save(store), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ(unmapped.restore(store), LV2_STATE_ERR_NO_FEATURE);
}

// A port value reaches the plug-in as a host's plain value does: clamped to
// the range, snapped for switches and choices; one that is no number changes
// nothing.
TEST(Lv2Controls, PortValuesTakeTheHostsConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int32_t parameter;
        float portValue;
        float sameAs;
    } cases[] = {
        {vsb::param::kCeiling, 5.0f, -0.1f},   {vsb::param::kRelease, 1.0f, 15.0f},
        {vsb::param::kAuto, 0.7f, 1.0f},       {vsb::param::kProfile, 1.4f, 1.0f},
        {vsb::param::kSolo, 99.0f, 5.0f},      {vsb::param::kAuto, nan, 1.0f},
        {vsb::param::kInput, nan, 4.0f},
    };
    for (const auto& c : cases) {
        const auto p = static_cast<uint32_t>(c.parameter);
        lv2::Instance odd({}, defaultControls());
        lv2::Instance plain({}, defaultControls());
        // A value that is no number follows a valid one, which it must leave.
        odd.control(p) = c.sameAs;
        odd.takeControls();
        odd.control(p) = c.portValue;
        odd.takeControls();
        plain.control(p) = c.sameAs;
        plain.takeControls();
        EXPECT_EQ(plainValues(odd.savedBytes()), plainValues(plain.savedBytes()))
            << "parameter " << c.parameter << " port " << c.portValue;
    }
}

// run() with controls moving every time, runs longer than the block limit
// and runs of one frame: no allocation and no lock on the audio thread.
TEST(Lv2Realtime, RunNeitherAllocatesNorLocks) {
    if (!vsbval::realtimeGuardActive()) GTEST_SKIP() << "allocations are not visible in this build";
    lv2::Instance plugin({kRate, 256, true}, defaultControls());
    std::vector<float> inL, inR;
    makeSignal(inL, inR, 4096);
    std::vector<float> outL(inL.size()), outR(inR.size());
    const uint32_t runs[] = {4096, 1, 300, 2048, 7};
    {
        const vsbval::AudioScope scope;
        for (int k = 0; k < 40; ++k) {
            plugin.control(vsb::param::kInput) = static_cast<float>(k % 12);
            plugin.control(vsb::param::kProfile) = static_cast<float>(k % 3);
            plugin.control(vsb::param::kCross1) = 60.0f + static_cast<float>(k);
            plugin.run(inL.data(), inR.data(), outL.data(), outR.data(), runs[k % 5]);
        }
    }
    const vsbval::RealtimeCounts counts = vsbval::realtimeCounts();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
}
