// The audio call: one host block becomes exactly one processBlock.
#include "FloatingPointMode.h"
#include "Plugin.h"

namespace kyx {

namespace {

void sortByFrameOffset(MidiMessage* messages, int32_t count) {
    // Stable insertion sort: equal offsets keep their arrival order.
    for (int32_t i = 1; i < count; ++i) {
        const MidiMessage m = messages[i];
        int32_t j = i - 1;
        // The strict comparison keeps equal offsets in arrival order; with >= a note-off and a
        // note-on on the same frame would swap.
        while (j >= 0 && messages[j].frameOffset > m.frameOffset) {
            messages[j + 1] = messages[j];
            --j;
        }
        messages[j + 1] = m;
    }
}

bool isAlsoInput(const float* buffer, float* const* inputs, int32_t numInputs) {
    if (inputs == nullptr) return false;
    for (int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] == buffer) return true;
    return false;
}

}  // namespace

void Plugin::processAudio(float** inputs, float** outputs, int32_t numFrames) {
    // A call without frames returns before anything is consumed, so queued MIDI and a pending
    // reset wait for the next call that has some.
    if (numFrames < 1) return;
    const ScopedFlushToZero flushToZero;

    if (!prepared) {
        setSampleRate(sampleRate, maxBlockSize > 0 ? maxBlockSize : numFrames);
        prepared = true;
    }
    if (resetPending.exchange(false, std::memory_order_acq_rel)) reset();
    if (numFrames > maxBlockSize) maxBlockSize = numFrames;

    if (midiIn.count >= 2) sortByFrameOffset(midiIn.messages, midiIn.count);
    // Clamping after the sort keeps late events in order: with 64 frames, offsets 70 and 90 both
    // become 63 and the first still comes first.
    for (int32_t i = 0; i < midiIn.count; ++i)
        if (midiIn.messages[i].frameOffset >= numFrames) midiIn.messages[i].frameOffset = numFrames - 1;

    AudioBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.numFrames = numFrames;
    block.midiEvents = midiIn.messages;
    block.numMidiEvents = midiIn.count;
    block.sampleRate = sampleRate;
    hostTransport(block);

    // Outputs start silent unless the plug-in promises to write every frame. A buffer the host
    // shares with an input is skipped, because clearing it would erase the input before
    // processBlock reads it.
    if (outputs != nullptr && !writesEveryOutputFrame()) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            if (out == nullptr || isAlsoInput(out, inputs, numInputs)) continue;
            for (int32_t j = 0; j < numFrames; ++j) out[j] = 0.0f;
        }
    }

    midiOut.count = 0;
    processBlock(block);
    // Emptied once the block has seen the events, or the next block would play them again.
    midiIn.count = 0;
    hostSendMidi();
    midiOut.count = 0;
}

}  // namespace kyx
