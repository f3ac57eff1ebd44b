/*
 * Lays out the sample memory for one process call and afterwards checks what the call did to it.
 * The caller writes the signal through inputChannel, calls prepare, hands inputs() and outputs()
 * to the plug-in, then calls verify with the same frame count. prepare records the layout, the
 * input copy and the pointer arrays that effectiveInput and verify rely on, so both describe the
 * latest prepared block only.
 */
#include "AudioBuffers.h"

#include <cstring>

#include "Report.h"

namespace vsbval {

namespace {
constexpr uint32_t kGuardBits = 0x7FC0DEADu;  // a NaN no computation produces
constexpr uint32_t kGarbageBits = 0x7F800001u;  // a signalling NaN left in outputs

float fromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
uint32_t toBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
}  // namespace

AudioBuffers::AudioBuffers(int32_t maxFrames) : maxFrames_(maxFrames) {
    for (int c = 0; c < 2; ++c) {
        in_[c].assign(static_cast<size_t>(maxFrames + kGuard), 0.0f);
        out_[c].assign(static_cast<size_t>(maxFrames + kGuard), 0.0f);
        inCopy_[c].assign(static_cast<size_t>(maxFrames), 0.0f);
    }
}

void AudioBuffers::prepare(int32_t frames, const BlockLayout& layout) {
    layout_ = layout;
    const float guard = fromBits(kGuardBits);
    const float garbage = fromBits(kGarbageBits);
    for (int c = 0; c < 2; ++c) {
        // frames must not exceed maxFrames, or the guards would run off the vectors. A 100-frame
        // block marks samples 100 to 115; the marks stay in in_, so a longer next block needs its
        // whole input written again.
        for (int32_t j = frames; j < frames + kGuard; ++j) {
            in_[c][static_cast<size_t>(j)] = guard;
            out_[c][static_cast<size_t>(j)] = guard;
        }
        std::memcpy(inCopy_[c].data(), in_[c].data(), sizeof(float) * static_cast<size_t>(frames));
        for (int32_t j = 0; j < frames; ++j) out_[c][static_cast<size_t>(j)] = garbage;
    }
    inputPtrs_[0] = layout.input == InputLayout::NullLeft ? nullptr : in_[0].data();
    inputPtrs_[1] = layout.input == InputLayout::NullRight ? nullptr : in_[1].data();
    inputArray_ = layout.input == InputLayout::NullArray ? nullptr : inputPtrs_;
    for (int c = 0; c < 2; ++c) {
        const bool nullOut = (c == 0 && layout.output == OutputLayout::NullLeft) ||
                             (c == 1 && layout.output == OutputLayout::NullRight);
        // A channel without an input buffer cannot run in place and falls back to out_: with
        // NullRight and inPlace, left shares in_[0] while right gets out_[1].
        if (nullOut)
            outputPtrs_[c] = nullptr;
        else if (layout.inPlace && inputArray_ != nullptr && inputPtrs_[c] != nullptr)
            outputPtrs_[c] = inputPtrs_[c];
        else
            outputPtrs_[c] = out_[c].data();
    }
}

// Reads the copy, since an in-place call may have overwritten in_ by now. A missing right channel
// repeats the left, but a missing left is silence.
float AudioBuffers::effectiveInput(int c, int32_t frame) const {
    const size_t j = static_cast<size_t>(frame);
    switch (layout_.input) {
        case InputLayout::Stereo: return inCopy_[c][j];
        case InputLayout::NullRight: return inCopy_[0][j];
        case InputLayout::NullLeft: return c == 0 ? 0.0f : inCopy_[1][j];
        case InputLayout::NullArray: return 0.0f;
    }
    return 0.0f;
}

void AudioBuffers::verify(int32_t frames, const std::string& context) const {
    for (int c = 0; c < 2; ++c) {
        for (int32_t j = frames; j < frames + kGuard; ++j) {
            // Compared as bits because a NaN never equals itself as a float. The break limits this
            // to one report per channel.
            if (toBits(in_[c][static_cast<size_t>(j)]) != kGuardBits ||
                toBits(out_[c][static_cast<size_t>(j)]) != kGuardBits) {
                report().fail(Failure::BufferOverrun, context + ": sample " + std::to_string(j) +
                                                          " of channel " + std::to_string(c) +
                                                          " written past a " +
                                                          std::to_string(frames) + "-frame block");
                break;
            }
        }
        // An output that shares the input's memory is meant to overwrite it, so only channels that
        // no output points at are compared.
        const bool aliased = outputPtrs_[0] == in_[c].data() || outputPtrs_[1] == in_[c].data();
        if (!aliased &&
            std::memcmp(inCopy_[c].data(), in_[c].data(), sizeof(float) * static_cast<size_t>(frames)) != 0)
            report().fail(Failure::InputModified, context + ": input channel " + std::to_string(c) +
                                                      " changed by the plug-in");
    }
}

}  // namespace vsbval
