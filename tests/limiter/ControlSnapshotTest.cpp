// The block control converts a cell again only when its value changed, and
// reads no cell while none took a store: every block still sees the current
// value of every control, whichever way it was written.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "VelkSpireBand.h"

namespace {

using vsb::VelkSpireBand;
namespace param = vsb::param;

// Input and output share the same arrays, so the block is processed in place. The audio does not
// matter here; the call exists to make the plug-in take over its controls.
void runSilentBlock(VelkSpireBand& plugin) {
    float left[32] = {};
    float right[32] = {};
    float* channels[2] = {left, right};
    kyx::AudioBlock block;
    block.inputs = channels;
    block.outputs = channels;
    block.numInputs = 2;
    block.numOutputs = 2;
    block.numFrames = 32;
    block.sampleRate = 48000.0;
    plugin.processBlock(block);
}

TEST(ControlSnapshot, EveryBlockSeesTheCurrentValues) {
    auto plugin = std::make_unique<VelkSpireBand>();
    plugin->setSampleRate(48000.0, 512);
    plugin->reset();
    // The first block derives the coefficients from the defaults, which gives the copies below a
    // settled starting point.
    runSilentBlock(*plugin);
    // This reference shows the live engine, so later checks see each update, while the two floats
    // below are copies that keep the old state.
    const vsb::LimiterEngine& engine = plugin->engineState();
    const float releaseCoef = engine.finalReleaseCoef;
    const float threshold = engine.bandThresholdLin[3];

    // Log-mapped, linear and choice parameters, changed and then restored.
    const float original[] = {plugin->getParameterNormalized(param::kRelease),
                              plugin->getParameterNormalized(param::kThresh0 + 3),
                              plugin->getParameterNormalized(param::kSolo)};
    plugin->setParameterNormalized(param::kRelease, 0.9f);
    // On the linear -24..0 dB range 0.25 means -18 dB, well under the default of -3 dB, so the
    // linear threshold must fall.
    plugin->setParameterNormalized(param::kThresh0 + 3, 0.25f);
    // The top of the 0..5 choice range selects index 5.
    plugin->setParameterNormalized(param::kSolo, 1.0f);
    runSilentBlock(*plugin);
    EXPECT_EQ(engine.settings.releaseMs, plugin->getParameterPlain(param::kRelease));
    EXPECT_EQ(engine.settings.bandThresholdDb[3], plugin->getParameterPlain(param::kThresh0 + 3));
    EXPECT_EQ(engine.settings.bandSolo, 5);
    // A longer release moves less per sample, so its coefficient is smaller.
    EXPECT_LT(engine.finalReleaseCoef, releaseCoef);
    EXPECT_LT(engine.bandThresholdLin[3], threshold);

    plugin->setParameterNormalized(param::kRelease, original[0]);
    plugin->setParameterNormalized(param::kThresh0 + 3, original[1]);
    plugin->setParameterNormalized(param::kSolo, original[2]);
    runSilentBlock(*plugin);
    EXPECT_EQ(engine.settings.releaseMs, plugin->getParameterPlain(param::kRelease));
    EXPECT_EQ(engine.settings.bandSolo, 0);
    // Exact equality is fair: the same normalized values go through the same calculation again.
    EXPECT_EQ(engine.finalReleaseCoef, releaseCoef);
    EXPECT_EQ(engine.bandThresholdLin[3], threshold);

    // A new rate re-derives the unchanged settings.
    plugin->setSampleRate(96000.0, 512);
    runSilentBlock(*plugin);
    EXPECT_LT(engine.finalReleaseCoef, releaseCoef);
}

// Every way a value reaches the cells between two blocks.
TEST(ControlSnapshot, EveryWriteRouteReachesTheNextBlock) {
    struct Route {
        const char* name;
        std::function<void(VelkSpireBand&)> write;
        float expectedReleaseMs;
    };
    auto source = std::make_unique<VelkSpireBand>();
    source->setParameterPlain(param::kRelease, 333.0f);
    const auto [chunkData, chunkSize] = source->getChunk();
    const std::vector<uint8_t> chunk(chunkData, chunkData + chunkSize);
    // The expected time comes from the route itself: program 5 holds 180 ms and the chunk comes
    // from a source set to 333 ms. The last lambda refers to the chunk vector, which therefore has
    // to outlive the loop.
    const Route routes[] = {
        {"plain value", [](VelkSpireBand& p) { p.setParameterPlain(param::kRelease, 250.0f); }, 250.0f},
        {"text", [](VelkSpireBand& p) { p.setParameterFromText(param::kRelease, "400"); }, 400.0f},
        {"program", [](VelkSpireBand& p) { p.selectProgram(5); }, 180.0f},
        {"state chunk", [&](VelkSpireBand& p) { p.setChunk(chunk.data(), chunk.size()); }, 333.0f},
    };
    for (const Route& route : routes) {
        // A new instance per route keeps the value written by one route from hiding the failure of
        // the next.
        auto plugin = std::make_unique<VelkSpireBand>();
        plugin->setSampleRate(48000.0, 512);
        // After two blocks without a store between them the controls are up to date, so the
        // following block can pick up the value only by noticing the write.
        runSilentBlock(*plugin);
        runSilentBlock(*plugin);
        route.write(*plugin);
        runSilentBlock(*plugin);
        // The logarithmic range rounds a little, hence the tolerance against the nominal value.
        // The next check is exact, because both sides convert the same stored value.
        EXPECT_NEAR(plugin->engineState().settings.releaseMs, route.expectedReleaseMs, 0.05f) << route.name;
        EXPECT_EQ(plugin->engineState().settings.releaseMs, plugin->getParameterPlain(param::kRelease))
            << route.name;
    }
}

}  // namespace
