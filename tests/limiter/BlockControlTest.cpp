// The per-block control of the plug-in: channel rules, the meter schedule and
// publication, and an audio path that allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "VelkSpireBand.h"

// These are the C library's own entry points behind the public names. The replacements below
// forward to them, since calling malloc from inside malloc would recurse without end.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

// Counts heap requests while armed; the test executable's malloc and
// operator new both pass through here.
std::atomic<bool> gArmed{false};
// Both atomics are constant-initialized, so an allocation made before other static objects are
// constructed already finds the hook disarmed.
std::atomic<int> gAllocations{0};

// This runs inside malloc itself, so it must not allocate or call anything that might.
void noteAllocation() {
    if (gArmed.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// A sanitizer runtime owns the allocator: replacing malloc there crashes at start-up.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" void* malloc(size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
// calloc and realloc need their own hooks, because the library versions do not come back through
// the replaced malloc.
extern "C" void* calloc(size_t n, size_t size) {
    noteAllocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
// Going straight to __libc_malloc counts each new once; through malloc it would count twice. A
// request for zero bytes asks for one, since operator new has to return a non-null pointer, and a
// failed request throws as the standard form requires.
void* operator new(size_t size) {
    noteAllocation();
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
// free is not replaced: memory from the __libc_ functions belongs to the ordinary heap, so
// std::free can release it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#endif

namespace {

using vsb::VelkSpireBand;
namespace param = vsb::param;

struct Buffers {
    // inL is created zero-filled and the other three are copies of it. Members are initialized in
    // declaration order, so inL has to stay the first one declared.
    explicit Buffers(int32_t frames)
        : inL(static_cast<size_t>(frames)), inR(inL), outL(inL), outR(inL) {}
    std::vector<float> inL, inR, outL, outR;
};

// A block driven straight into processBlock, as the bridge hands it over.
void runBlock(VelkSpireBand& plugin, float** inputs, int32_t numInputs, float** outputs,
              int32_t numOutputs, int32_t frames) {
    // The block only borrows the channel pointers, so the caller's buffers must hold at least the
    // given number of frames. The rate matches the one set in SetUp.
    kyx::AudioBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.numFrames = frames;
    block.sampleRate = 48000.0;
    plugin.processBlock(block);
}

class BlockControl : public testing::Test {
protected:
    // Each test gets a fresh plug-in prepared in this order: rate and block size, reset, then the
    // bypass switch. The change to bypass is ramped, so a test that compares samples has to let
    // silence run through first.
    void SetUp() override {
        plugin.setSampleRate(48000.0, 512);
        plugin.reset();
        plugin.setParameterPlain(param::kBypass, 1.0f);  // dry path: outputs are the inputs, delayed
    }
    VelkSpireBand plugin;
};

}  // namespace

TEST_F(BlockControl, MeterScheduleKeepsTheRemainder) {
    Buffers b(10000);
    float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    // The values follow from a period of 1600 samples: 1536 + 512 = 2048 passes it and leaves 448,
    // later 1472 + 512 leaves 384 and 1408 + 512 leaves 320. Setting the counter to zero at each
    // publication would lose these remainders.
    const int32_t expectedCounter[] = {512, 1024, 1536, 448, 960, 1472, 384, 896, 1408, 320};
    for (const int32_t expected : expectedCounter) {
        runBlock(plugin, in, 2, out, 2, 512);
        EXPECT_EQ(plugin.meterCounter(), expected);
    }
    plugin.reset();
    EXPECT_EQ(plugin.meterCounter(), 0);
    // 10000 = 6 * 1600 + 400, so six whole periods are dropped at once and 400 samples remain.
    runBlock(plugin, in, 2, out, 2, 10000);
    EXPECT_EQ(plugin.meterCounter(), 400) << "a long block publishes once and keeps the rest";
}

TEST_F(BlockControl, MetersArePublishedIntoTheirCells) {
    Buffers b(1600);
    // The samples alternate between -0.5 and 0.5, so the peak is 0.5 whichever part of the buffer
    // is processed.
    for (size_t i = 0; i < b.inL.size(); ++i) b.inL[i] = b.inR[i] = (i % 2 ? 0.5f : -0.5f);
    float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    // 1599 samples stop one short of the period. The single sample of the next call completes it
    // and triggers the publication.
    runBlock(plugin, in, 2, out, 2, 1599);
    EXPECT_EQ(plugin.getParameterNormalized(param::kFirstMeter), 0.0f) << "no publication yet";
    runBlock(plugin, in, 2, out, 2, 1);
    // Input peak of 0.5 is -6.02 dBFS on a -60..6 dB scale.
    EXPECT_NEAR(plugin.getParameterPlain(param::kFirstMeter), -6.02f, 0.01f);
    EXPECT_NEAR(plugin.getParameterPlain(param::kFirstMeter + 1), -6.02f, 0.01f);
    for (int32_t i = param::kFirstMeter; i < param::kCount; ++i) {
        const float n = plugin.getParameterNormalized(i);
        EXPECT_TRUE(n >= 0.0f && n <= 1.0f) << i;
    }
}

TEST_F(BlockControl, ChannelRules) {
    constexpr int32_t kFrames = 2048;
    constexpr int32_t kDelay = vsb::kLatencySamples;
    Buffers b(kFrames);
    for (size_t i = 0; i < b.inL.size(); ++i) {
        // The right channel is the left one scaled by -0.5, so a swapped, copied or missing
        // channel cannot pass for the expected one.
        b.inL[i] = 0.25f * std::sin(0.01f * static_cast<float>(i));
        b.inR[i] = -0.5f * b.inL[i];
    }
    // Settle the bypass ramp first, on silence.
    Buffers silence(48000);
    float* quiet[2] = {silence.inL.data(), silence.inR.data()};
    float* quietOut[2] = {silence.outL.data(), silence.outR.data()};
    runBlock(plugin, quiet, 2, quietOut, 2, 48000);

    // Gives the dry signal as it leaves the plug-in: sample j comes from j - kDelay, and silence
    // stands before the first input sample.
    const auto dryAt = [&](const std::vector<float>& src, size_t j) {
        return j >= static_cast<size_t>(kDelay) ? src[j - kDelay] : 0.0f;
    };
    // In the mono and no-input rows the surplus pointers are valid, so only the channel count can
    // tell the plug-in to ignore them. In the null rows the count is 2 and the pointer decides.
    const struct {
        const char* what;
        bool leftNull, rightNull;
        int32_t numInputs, numOutputs;
        // Expected source of the left and right output (nullptr: silence).
        const std::vector<float>* expectL;
        const std::vector<float>* expectR;
    } cases[] = {
        {"stereo", false, false, 2, 2, &b.inL, &b.inR},
        {"mono input feeds both sides", false, false, 1, 2, &b.inL, &b.inL},
        {"null right input copies the left", false, true, 2, 2, &b.inL, &b.inL},
        {"null left input is silence", true, false, 2, 2, nullptr, &b.inR},
        {"no inputs is silence", false, false, 0, 2, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // Without this reset and the second of silence, the signal of the previous case could
        // still be in the delay when the next one starts.
        plugin.reset();
        runBlock(plugin, quiet, 2, quietOut, 2, 48000);
        float* in[2] = {c.leftNull ? nullptr : b.inL.data(), c.rightNull ? nullptr : b.inR.data()};
        // 9.0 lies far outside the signal, so an output that was never written fails the
        // comparison.
        std::fill(b.outL.begin(), b.outL.end(), 9.0f);
        std::fill(b.outR.begin(), b.outR.end(), 9.0f);
        float* out[2] = {b.outL.data(), b.outR.data()};
        runBlock(plugin, in, c.numInputs, out, c.numOutputs, kFrames);
        for (size_t j = 600; j < static_cast<size_t>(kFrames); ++j) {
            ASSERT_NEAR(b.outL[j], c.expectL ? dryAt(*c.expectL, j) : 0.0f, 1e-4f) << c.what << " L " << j;
            ASSERT_NEAR(b.outR[j], c.expectR ? dryAt(*c.expectR, j) : 0.0f, 1e-4f) << c.what << " R " << j;
        }
    }

    // One output channel: only the left result is written.
    std::fill(b.outR.begin(), b.outR.end(), 9.0f);
    float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    // The right pointer is valid here, but the count of 1 forbids writing to it, so the 9.0 marker
    // must survive.
    runBlock(plugin, in, 2, out, 1, kFrames);
    EXPECT_EQ(b.outR[100], 9.0f);
    float* nullOutputs[2] = {nullptr, b.outR.data()};
    runBlock(plugin, in, 2, nullOutputs, 2, kFrames);  // a null channel is skipped
    EXPECT_NE(b.outR[1000], 9.0f);
    runBlock(plugin, nullptr, 2, out, 2, kFrames);     // a null input array reads as silence
    // Only the last sample is checked, because the start of the block still carries the delayed
    // end of the previous one.
    EXPECT_NEAR(b.outL[kFrames - 1], 0.0f, 1e-4f);
}

// Bypass is switched off and the automatic mode on, so the counted blocks run the processing path
// rather than just the dry one.
TEST_F(BlockControl, ProcessingAllocatesNothing) {
    plugin.setParameterPlain(param::kBypass, 0.0f);
    plugin.setParameterPlain(param::kAuto, 1.0f);
    Buffers b(4096);
    for (size_t i = 0; i < b.inL.size(); ++i) b.inL[i] = b.inR[i] = std::sin(0.05f * static_cast<float>(i));
    float* in[2] = {b.inL.data(), b.inR.data()};
    float* out[2] = {b.outL.data(), b.outR.data()};
    // Counting starts only after the buffers exist, so their own allocations stay out of the
    // result.
    gAllocations = 0;
    gArmed = true;
    for (int k = 0; k < 20; ++k) {
        runBlock(plugin, in, 2, out, 2, 4096);  // meters are published along the way
        // A reset in the middle of the run is held to the same rule as the blocks.
        if (k == 10) plugin.reset();
    }
    // Disarmed before the check, since the test framework may allocate while it evaluates or
    // reports.
    gArmed = false;
    EXPECT_EQ(gAllocations.load(), 0);
}
