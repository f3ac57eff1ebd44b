// Creating and driving instances through the exported entry point only.
#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

#include "PluginHost.h"

using namespace vsbtest;

namespace {

intptr_t ancientHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 0 : 1;
}

}  // namespace

TEST(EntryPoint, HostVersionZeroIsRefused) {
    EXPECT_EQ(library().create(&ancientHost), nullptr);
}

TEST(EntryPoint, NullCallbackStillGivesAWorkingRecord) {
    Instance plugin(nullptr);
    EXPECT_EQ(plugin->magic, kEffectMagic);
    EXPECT_NE(plugin->dispatcher, nullptr);
    EXPECT_NE(plugin->processReplacing, nullptr);
    EXPECT_EQ(plugin->process, nullptr);
    EXPECT_EQ(plugin->processDoubleReplacing, nullptr);
    std::vector<float> left(256, 0.1f), right(256, -0.1f);
    plugin.process(left, right);  // no host to ask for the time: still processes
    EXPECT_EQ(left.size(), 256u);
}

TEST(EntryPoint, SetParameterClampsAndGetParameterReadsBack) {
    Instance plugin;
    plugin.setParameter(0, 1.7f);
    EXPECT_EQ(plugin.getParameter(0), 1.0f);
    plugin.setParameter(0, -0.3f);
    EXPECT_EQ(plugin.getParameter(0), 0.0f);
    plugin.setParameter(0, 0.123f);
    EXPECT_EQ(plugin.getParameter(0), 0.123f);
    const int32_t count = plugin->numParams;
    plugin.setParameter(count, 0.5f);
    plugin.setParameter(-1, 0.5f);
    EXPECT_EQ(plugin.getParameter(count), 0.0f);
    EXPECT_EQ(plugin.getParameter(-1), 0.0f);
}

TEST(EntryPoint, ZeroFramesLeaveOutputsUntouched) {
    Instance plugin;
    std::vector<float> in(8, 0.5f), out(8, 7.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {out.data(), out.data()};
    plugin->processReplacing(plugin.get(), ins, outs, 0);
    plugin->processReplacing(plugin.get(), ins, outs, -5);
    EXPECT_EQ(out, std::vector<float>(8, 7.0f));
}

TEST(EntryPoint, EveryBlockAsksForTheTimeAndNullAnswersAreFine) {
    Instance plugin;
    hostRecorder().timeInfo = nullptr;
    const int before = hostRecorder().timeRequests;
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    plugin.process(left, right);
    plugin.process(left, right);
    EXPECT_EQ(hostRecorder().timeRequests - before, 2);
}

TEST(EntryPoint, InPlaceBuffersAreProcessedAsInput) {
    // With bypass on and settled, the output is the input 384 samples later,
    // which proves the in-place buffer was read before being written.
    Instance plugin;
    plugin.setParameter(9, 1.0f);  // Bypass
    constexpr int32_t kFrames = 4096;
    std::vector<float> left(kFrames), right(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = (i % 2 ? 0.25f : -0.25f);
    std::vector<float> settle(48000, 0.0f), settleR(48000, 0.0f);  // the bypass ramp settles
    plugin.process(settle, settleR);
    std::vector<float> original = left;
    float* channels[2] = {left.data(), right.data()};
    plugin->processReplacing(plugin.get(), channels, channels, kFrames);
    for (int32_t i = 400; i < kFrames; ++i)
        ASSERT_NEAR(left[static_cast<size_t>(i)], original[static_cast<size_t>(i - 384)], 1e-6f) << i;
}

// Hosts load and unload plug-ins many times while scanning: the library must
// hand back what it takes (the statically linked C++ runtime's pool included).
TEST(EntryPoint, UnloadingReturnsTheLibrarysMemory) {
    constexpr int kCycles = 30;
    constexpr size_t kAllowedGrowth = 16 * 1024;  // the loader's own bookkeeping
    size_t first = 0;
    for (int i = 0; i < kCycles; ++i) {
        void* handle = dlopen(VSB_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        dlclose(handle);
        if (i == 1) first = mallinfo2().uordblks;
    }
    EXPECT_LT(mallinfo2().uordblks - first, kAllowedGrowth);
}
