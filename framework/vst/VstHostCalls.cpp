// The requests the framework makes of a VST 2.x host.
#include "../Plugin.h"

namespace kyx {

using namespace vst;

// Reports a parameter change made on the plug-in's side; the normalized value travels in the opt
// argument.
void Plugin::hostAutomate(int32_t index, float normalized) {
    if (hostCallback == nullptr || effect == nullptr) return;
    hostCallback(effect, audioMasterAutomate, index, 0, nullptr, normalized);
}

// When there is no host or it gives no time record, the block is left as the caller set it up,
// hasTransport included.
void Plugin::hostTransport(AudioBlock& block) {
    if (hostCallback == nullptr || effect == nullptr) return;
    constexpr intptr_t kWantedTimeInfo =
        kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    // The mask is only a wish: the host may leave fields out, which is why the validity bits are
    // tested again below.
    const intptr_t answer = hostCallback(effect, audioMasterGetTime, 0, kWantedTimeInfo, nullptr, 0.0f);
    const auto* time = reinterpret_cast<const VstTimeInfo*>(answer);
    if (time == nullptr) return;
    const int32_t flags = time->flags;
    block.hasTransport = true;
    block.isPlaying = (flags & kVstTransportPlaying) != 0;
    block.isRecording = (flags & kVstTransportRecording) != 0;
    block.isLooping = (flags & kVstTransportCycleActive) != 0;
    block.tempoValid = (flags & kVstTempoValid) != 0;
    // Without a valid tempo the block gets 120, so code that divides by the tempo does not meet a
    // stale or zero field.
    block.tempo = block.tempoValid ? time->tempo : 120.0;
    block.ppqValid = (flags & kVstPpqPosValid) != 0;
    block.ppqPosition = block.ppqValid ? time->ppqPos : 0.0;
    block.barStartPpq = (flags & kVstBarsValid) != 0 ? time->barStartPos : 0.0;
    const bool cycleValid = (flags & kVstCyclePosValid) != 0;
    // Both ends are 0 when the host gives no cycle range, which can happen even while isLooping is
    // true.
    block.loopStartPpq = cycleValid ? time->cycleStartPos : 0.0;
    block.loopEndPpq = cycleValid ? time->cycleEndPos : 0.0;
    // Taken as it stands, since no validity bit is declared for it.
    block.samplePosition = time->samplePos;
    const bool timeSigValid = (flags & kVstTimeSigValid) != 0;
    block.timeSigNumerator = timeSigValid ? time->timeSigNumerator : 4;
    block.timeSigDenominator = timeSigValid ? time->timeSigDenominator : 4;
}

void Plugin::hostSendMidi() {
    // The count is limited to the capacity of the arrays, so the loop below stays inside messages
    // and records.
    const int32_t count = midiOut.count < kMidiQueueCapacity ? midiOut.count : kMidiQueueCapacity;
    if (count <= 0 || hostCallback == nullptr || effect == nullptr || !producesMidi) return;
    for (int32_t i = 0; i < count; ++i) {
        const MidiMessage& m = midiOut.messages[i];
        // The events are built in storage that belongs to midiOut, because the list passes on
        // pointers and these must stay good while the host reads them.
        VstMidiEvent& e = midiOut.records[i];
        // Clears what the previous block left in the record, including the note length, detune and
        // reserved fields not set below.
        e = VstMidiEvent{};
        e.type = kVstMidiType;
        e.byteSize = static_cast<int32_t>(sizeof(VstMidiEvent));
        e.deltaFrames = m.frameOffset;
        e.midiData[0] = static_cast<char>(m.status);
        e.midiData[1] = static_cast<char>(m.data1);
        e.midiData[2] = static_cast<char>(m.data2);
        midiOut.pointers[i] = reinterpret_cast<VstEvent*>(&e);
        midiOut.list.events[i] = midiOut.pointers[i];
    }
    midiOut.list.numEvents = count;
    midiOut.list.reserved = 0;
    // One call delivers the whole batch. The queue's count is not reset here.
    hostCallback(effect, audioMasterProcessEvents, 0, 0, &midiOut.list, 0.0f);
}

}  // namespace kyx
