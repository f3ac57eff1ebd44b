// Host audio buffers for one instance: two input and two output channels with
// guard samples after every block, arranged per block as the host chooses
// (out of place, in place, mono, null channel pointers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vsbval {

enum class InputLayout { Stereo, NullRight, NullLeft, NullArray };
enum class OutputLayout { Stereo, NullRight, NullLeft };

struct BlockLayout {
    InputLayout input = InputLayout::Stereo;
    OutputLayout output = OutputLayout::Stereo;
    bool inPlace = false;
};

class AudioBuffers {
public:
    explicit AudioBuffers(int32_t maxFrames);

    int32_t maxFrames() const { return maxFrames_; }
    // Where the signal for the next block is written (both channels always exist).
    float* inputChannel(int c) { return in_[c].data(); }

    // Arranges the pointer arrays for a block of `frames`, fills the guards and
    // the out-of-place outputs (with garbage the bridge must clear), and keeps
    // a copy of the inputs.
    void prepare(int32_t frames, const BlockLayout& layout);
    float** inputs() { return inputArray_; }
    float** outputs() { return outputPtrs_; }

    // The signal the plug-in sees on each side, as its block control reads it.
    float effectiveInput(int c, int32_t frame) const;

    // The written output of channel c, or null when the host gave no buffer.
    const float* output(int c) const { return outputPtrs_[c]; }

    // Checks the guards and that out-of-place inputs are unchanged.
    void verify(int32_t frames, const std::string& context) const;

private:
    static constexpr int32_t kGuard = 16;
    int32_t maxFrames_;
    std::vector<float> in_[2];
    std::vector<float> out_[2];
    std::vector<float> inCopy_[2];
    float* inputPtrs_[2] = {};
    float* outputPtrs_[2] = {};
    float** inputArray_ = nullptr;
    BlockLayout layout_;
};

}  // namespace vsbval
