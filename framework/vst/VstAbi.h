// Our own declarations of the VST 2.x binary interface: the records, entry
// routine types, opcodes, flags and host requests that the binding uses, in
// the published layout for the target's word size. Offsets are checked at
// compile time for both the 64-bit and the 32-bit layout.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyx::vst {

// Packs four characters with the first in the highest byte, so 'V', 's', 't', 'P' (0x56, 0x73,
// 0x74, 0x50) gives 0x56737450. Each character goes through uint8_t first: where char is signed,
// one above 0x7F would otherwise sign-extend and set the bits of its neighbours. The shifts are
// done unsigned so that a set top bit does not overflow an int.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<uint8_t>(d)));
}

// Declared ahead because the routine types below take a pointer to the record, while the record
// itself holds pointers of those types.
struct AEffect;

using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index,
                                           intptr_t value, void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The record the host and the plug-in share in memory. Its field order and field types are the
// binary contract: inserting, removing or widening a field moves what follows it, and the offset
// checks at the end of this header then stop the build.
struct AEffect {
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // accumulating routine, not offered
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // The way back from the record to the C++ object. createEffect stores the Plugin here, and the
    // dispatcher and the entry routines cast it back, so nothing else may be put in this field.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    // The audio routine createEffect fills in. It replaces the contents of the output buffers
    // instead of adding to them.
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved tail that brings the record to its full published size; it stays zero because
    // createEffect takes the record from calloc.
    char future[56];
};

constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

// AEffect flags.
constexpr int32_t effFlagsHasEditor = 1 << 0;
// Set by createEffect, because process is left null and processReplacing is the one audio routine
// given to the host.
constexpr int32_t effFlagsCanReplacing = 1 << 4;
// Tells the host to save and restore state as one opaque block through effGetChunk and
// effSetChunk, not parameter by parameter.
constexpr int32_t effFlagsProgramChunks = 1 << 5;
constexpr int32_t effFlagsIsSynth = 1 << 8;
constexpr int32_t effFlagsNoSoundInStop = 1 << 9;
// Not set by createEffect, in step with its null processDoubleReplacing pointer.
constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Dispatcher opcodes.
enum : int32_t {
    // Zero lies below the range dispatch lets through, so this request is answered with 0 before
    // the plug-in is looked at.
    effOpen = 0,
    // Ends the life of both the plug-in object and the record; the effect pointer must not be used
    // after it.
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A non-zero value switches processing on, zero switches it off.
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effString2Parameter = 27,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effVendorSpecific = 50,
    effCanDo = 51,
    effGetTailSize = 52,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetProcessPrecision = 77,
    effGetNumMidiInputChannels = 78,
    // The highest opcode declared. kHighestOpcode in the dispatcher holds the same number, so an
    // opcode added above it stays refused until that limit is raised too.
    effGetNumMidiOutputChannels = 79,
};

// Host requests.
enum : int32_t {
    audioMasterAutomate = 0,
    // Asked with a null effect, before an instance exists; createEffect takes an answer of 0 as a
    // refusal.
    audioMasterVersion = 1,
    // The value argument carries a mask of the kVst...Valid bits wanted, and the returned integer
    // is really a pointer to a VstTimeInfo, or 0.
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
};

constexpr int32_t kVstVersion = 2400;
constexpr int32_t kPlugCategEffect = 1;
constexpr int32_t kPlugCategSynth = 2;
constexpr int32_t kVstProcessPrecision32 = 0;
constexpr int32_t kVstProcessPrecision64 = 1;

// Events.
constexpr int32_t kVstMidiType = 1;
constexpr int32_t kVstSysExType = 6;

// The general form of an event. The type field decides which layout the bytes really have, so it
// must be tested before a cast to VstMidiEvent, which begins with the same four fields.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// numEvents, not the declared array size, says how many pointers follow. A list of 5 events takes
// 16 + 5 * 8 = 56 bytes on a 64-bit target, so sizeof(VstEvents) must not be used to size or copy
// one.
struct VstEvents {
    int32_t numEvents;
    intptr_t reserved;
    VstEvent* events[2];  // variable length in practice
};

struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    // Position of the event in frames, counted from the start of the audio block.
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    // Plain char may be signed, so a status such as 0x90 can read as negative; convert to uint8_t
    // before comparing or storing it.
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Transport.
constexpr int32_t kVstTransportChanged = 1;
constexpr int32_t kVstTransportPlaying = 1 << 1;
constexpr int32_t kVstTransportCycleActive = 1 << 2;
constexpr int32_t kVstTransportRecording = 1 << 3;
// From here on the bits describe the record, not the transport: each says that its field or fields
// were filled in. A field whose bit is clear must not be used.
constexpr int32_t kVstNanosValid = 1 << 8;
constexpr int32_t kVstPpqPosValid = 1 << 9;
constexpr int32_t kVstTempoValid = 1 << 10;
constexpr int32_t kVstBarsValid = 1 << 11;
constexpr int32_t kVstCyclePosValid = 1 << 12;
constexpr int32_t kVstTimeSigValid = 1 << 13;

// Eight doubles followed by six 32-bit integers, 8 * 8 + 6 * 4 = 88 bytes, so there is no padding
// for either word size. Positions named ppq count quarter notes.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    int32_t flags;
};

// Pins.
constexpr int32_t kVstPinIsActive = 1 << 0;
constexpr int32_t kVstPinIsStereo = 1 << 1;
constexpr int32_t kVstPinUseSpeaker = 1 << 2;

struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

// Parameter properties.
constexpr int32_t kVstParameterIsSwitch = 1 << 0;
constexpr int32_t kVstParameterUsesIntegerMinMax = 1 << 1;
constexpr int32_t kVstParameterUsesFloatStep = 1 << 2;
constexpr int32_t kVstParameterUsesIntStep = 1 << 3;

// The flags say which groups of fields carry meaning. A zeroed record with only its labels filled
// in is therefore a valid answer for a continuous parameter.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    int16_t category;
    int16_t numParametersInCategory;
    int16_t reserved;
    char categoryLabel[24];
    char future[16];
};

// ---- Layout checks -------------------------------------------------------
constexpr bool kWord64 = sizeof(void*) == 8;
static_assert(sizeof(void*) == 8 || sizeof(void*) == 4, "unsupported word size");
// Chooses the expected offset for the target being built: the 32-bit figure comes first, the
// 64-bit figure second. Records without pointer-sized fields need a single figure and are checked
// without it.
constexpr size_t pick(size_t v32, size_t v64) { return kWord64 ? v64 : v32; }

static_assert(offsetof(AEffect, magic) == 0);
// On a 64-bit target four bytes of padding follow magic, since a pointer must start at a multiple
// of 8.
static_assert(offsetof(AEffect, dispatcher) == pick(4, 8));
static_assert(offsetof(AEffect, process) == pick(8, 16));
static_assert(offsetof(AEffect, setParameter) == pick(12, 24));
static_assert(offsetof(AEffect, getParameter) == pick(16, 32));
static_assert(offsetof(AEffect, numPrograms) == pick(20, 40));
static_assert(offsetof(AEffect, numParams) == pick(24, 44));
static_assert(offsetof(AEffect, numInputs) == pick(28, 48));
static_assert(offsetof(AEffect, numOutputs) == pick(32, 52));
static_assert(offsetof(AEffect, flags) == pick(36, 56));
// The second place where padding appears: flags ends at 60 on a 64-bit target and the next
// pointer-sized field starts at 64, while on a 32-bit target it ends at 40 and nothing is skipped.
static_assert(offsetof(AEffect, resvd1) == pick(40, 64));
static_assert(offsetof(AEffect, resvd2) == pick(44, 72));
static_assert(offsetof(AEffect, initialDelay) == pick(48, 80));
static_assert(offsetof(AEffect, realQualities) == pick(52, 84));
static_assert(offsetof(AEffect, offQualities) == pick(56, 88));
static_assert(offsetof(AEffect, ioRatio) == pick(60, 92));
static_assert(offsetof(AEffect, object) == pick(64, 96));
static_assert(offsetof(AEffect, user) == pick(68, 104));
static_assert(offsetof(AEffect, uniqueID) == pick(72, 112));
static_assert(offsetof(AEffect, version) == pick(76, 116));
static_assert(offsetof(AEffect, processReplacing) == pick(80, 120));
static_assert(offsetof(AEffect, processDoubleReplacing) == pick(84, 128));
static_assert(offsetof(AEffect, future) == pick(88, 136));
// The reserved tail closes the record without padding: 88 + 56 = 144 and 136 + 56 = 192.
static_assert(sizeof(AEffect) == pick(144, 192));

static_assert(sizeof(VstEvent) == 32);
static_assert(offsetof(VstEvents, reserved) == pick(4, 8));
static_assert(offsetof(VstEvents, events) == pick(8, 16));
static_assert(sizeof(VstEvents) == pick(16, 32));

static_assert(offsetof(VstMidiEvent, deltaFrames) == 8);
static_assert(offsetof(VstMidiEvent, noteLength) == 16);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(offsetof(VstMidiEvent, detune) == 28);
static_assert(offsetof(VstMidiEvent, reserved2) == 31);
// Equal to sizeof(VstEvent), which lets a MIDI event stand wherever the general form is expected.
static_assert(sizeof(VstMidiEvent) == 32);

static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

static_assert(offsetof(VstPinProperties, flags) == 64);
static_assert(offsetof(VstPinProperties, arrangementType) == 68);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstPinProperties) == 128);

static_assert(offsetof(VstParameterProperties, label) == 12);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, minInteger) == 80);
static_assert(offsetof(VstParameterProperties, largeStepInteger) == 92);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, displayIndex) == 104);
static_assert(offsetof(VstParameterProperties, categoryLabel) == 112);
static_assert(offsetof(VstParameterProperties, future) == 136);
static_assert(sizeof(VstParameterProperties) == 152);

}  // namespace kyx::vst
