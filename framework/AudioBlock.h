// The record handed to a plug-in's processBlock, and the framework's short
// MIDI message.
#pragma once

#include <cstdint>

namespace kyx {

struct MidiMessage {
    int32_t frameOffset = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    uint8_t size = 0;
};

// Built on the stack for each audio call: the plug-in must not keep it or any
// of its pointers after processBlock returns.
struct AudioBlock {
    float** inputs = nullptr;
    float** outputs = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numFrames = 0;
    const MidiMessage* midiEvents = nullptr;
    int32_t numMidiEvents = 0;
    double sampleRate = 0.0;
    bool hasTransport = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool isLooping = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPpq = 0.0;
    double loopStartPpq = 0.0;
    double loopEndPpq = 0.0;
    double samplePosition = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

}  // namespace kyx
