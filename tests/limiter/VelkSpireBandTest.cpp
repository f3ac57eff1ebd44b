// Program selection and resume as the real plug-in class sees them: a test
// subclass counts the calls the framework makes, then runs the real ones.
#include <gtest/gtest.h>

#include <vector>

#include "VelkSpireBand.h"
#include "vst/VstDispatcher.h"
#include "vst/VstEntry.h"

using namespace kyx::vst;

namespace {

// Each override counts first and then calls the real method, so the tests see the plug-in's own
// state as well as the calls that led to it.
class CountingBand : public vsb::VelkSpireBand {
public:
    void setSampleRate(double rate, int32_t maxBlock) override {
        ++prepareCalls;
        lastRate = rate;
        lastBlock = maxBlock;
        VelkSpireBand::setSampleRate(rate, maxBlock);
    }
    void reset() override {
        ++resetCalls;
        VelkSpireBand::reset();
    }
    int prepareCalls = 0;
    int resetCalls = 0;
    double lastRate = 0.0;
    int32_t lastBlock = 0;
};

// One instance behind a real AEffect record, closed through the dispatcher.
class BandFixture : public testing::Test {
protected:
    // The initialisers rely on effect being declared before band: members are built in declaration
    // order, and band reads effect->object. The cast holds because the factory passed here makes a
    // CountingBand.
    BandFixture()
        : effect(createEffect(nullptr, []() -> kyx::Plugin* { return new CountingBand; })),
          band(*static_cast<CountingBand*>(effect->object)) {}
    // The fixture deletes nothing itself. The band reference must not be used once this call has
    // been made.
    ~BandFixture() override { dispatch(effect, effClose, 0, 0, nullptr, 0.0f); }

    intptr_t call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
        return dispatch(effect, opcode, index, value, ptr, opt);
    }
    void processBlock(int32_t frames = 64) {
        // The vectors start at zero, so the block is silent; the tests look at the calls made, not
        // at the sound.
        std::vector<float> inL(static_cast<size_t>(frames)), inR(inL), outL(inL), outR(inL);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect->processReplacing(effect, in, out, frames);
    }
    // Collects the normalized value of each parameter in index order, so that one comparison shows
    // whether any of them moved.
    std::vector<float> values() const {
        std::vector<float> v;
        for (int32_t i = 0; i < band.numParameters(); ++i) v.push_back(band.getParameterNormalized(i));
        return v;
    }

    AEffect* effect;
    CountingBand& band;
};

}  // namespace

TEST_F(BandFixture, ProgramSelectionResetsOnceAtTheNextBlock) {
    // Resuming resets at once, which gives the first count; selecting a program merely sets
    // resetPending, and the next processed block carries the reset out.
    call(effMainsChanged, 0, 1);
    ASSERT_EQ(band.resetCalls, 1);

    call(effSetProgram, 0, 1);
    EXPECT_EQ(band.resetCalls, 1) << "the reset belongs to the audio thread";
    EXPECT_TRUE(band.resetPending.load());
    processBlock();
    EXPECT_EQ(band.resetCalls, 2);
    processBlock();
    EXPECT_EQ(band.resetCalls, 2) << "one reset per selection";

    // Two selections before a block still give one reset.
    call(effSetProgram, 0, 2);
    call(effSetProgram, 0, 4);
    processBlock();
    EXPECT_EQ(band.resetCalls, 3);
}

TEST_F(BandFixture, ProgramNumbersOutOfRangeChangeNothing) {
    call(effSetProgram, 0, 2);
    // This block uses up the reset pending from the valid selection, so a flag seen later can come
    // only from a rejected number.
    processBlock();
    // An edit on top of program 2 makes a silent reload visible: loading the program again would
    // be expected to overwrite the 0.25.
    band.setParameterNormalized(vsb::param::kLink, 0.25f);
    const std::vector<float> before = values();
    const int resetsBefore = band.resetCalls;
    // The numbers lie just below the range, just past program 5, and far outside.
    for (const intptr_t p : {intptr_t{-1}, intptr_t{6}, intptr_t{1000}}) {
        call(effSetProgram, 0, p);
        EXPECT_EQ(call(effGetProgram), 2) << p;
        EXPECT_EQ(values(), before) << p;
        EXPECT_FALSE(band.resetPending.load()) << p;
    }
    processBlock();
    EXPECT_EQ(band.resetCalls, resetsBefore);
}

TEST_F(BandFixture, ResumePreparesOnlyWhenRateOrBlockSizeChanged) {
    // The rate travels in the float argument and the block size in the value argument.
    call(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    call(effSetBlockSize, 0, 512);
    EXPECT_FALSE(band.prepared);
    EXPECT_EQ(band.prepareCalls, 0) << "announcing only records the values";

    call(effMainsChanged, 0, 1);
    // The second resume finds the same rate and block size, so it resets again without preparing:
    // one prepare, two resets.
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(band.prepareCalls, 1);
    EXPECT_EQ(band.resetCalls, 2);
    EXPECT_EQ(band.lastRate, 96000.0);
    EXPECT_EQ(band.lastBlock, 512);
    EXPECT_EQ(band.engineState().sampleRate, 96000.0f);

    call(effMainsChanged, 0, 0);
    EXPECT_EQ(band.resetCalls, 2) << "suspending does nothing";

    // A new rate alone is enough to prepare again, with the block size left as announced before.
    call(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    call(effMainsChanged, 0, 1);
    EXPECT_EQ(band.prepareCalls, 2);
    EXPECT_EQ(band.lastRate, 44100.0);
}

TEST_F(BandFixture, CleanHeadroomReturnsAutoMasterAndStyleToDefaults) {
    call(effSetProgram, 0, 1);  // Trap Master: Auto Master on, Style Trap
    ASSERT_EQ(band.getParameterPlain(vsb::param::kAuto), 1.0f);
    ASSERT_EQ(band.getParameterPlain(vsb::param::kProfile), 1.0f);
    // Program 5 has to write both parameters back itself, or the values of program 1 would stay in
    // force.
    call(effSetProgram, 0, 5);
    EXPECT_EQ(band.getParameterPlain(vsb::param::kAuto), 0.0f);
    EXPECT_EQ(band.getParameterPlain(vsb::param::kProfile), 0.0f);
    EXPECT_EQ(band.parameterDisplayText(vsb::param::kProfile), "Balanced");
}
