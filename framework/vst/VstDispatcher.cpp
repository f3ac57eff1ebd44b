/*
 * Answers the requests a host sends through the dispatcher pointer of the AEffect record. dispatch
 * turns away null records and opcodes out of range, then hands the Plugin found in effect->object
 * to dispatchTo, whose switch changes plug-in state, fills the host buffer at ptr or returns a
 * number. The helpers above it write texts and property records within fixed limits and queue
 * incoming MIDI for the plug-in. Exceptions end in dispatch and become the answer 0. The effClose
 * request frees both the plug-in and the record, so it must be the last one for an effect.
 */
#include "VstDispatcher.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "../Plugin.h"
#include "VendorRequests.h"

namespace kyx::vst {

namespace {

// Text limits of the host buffers: at most N characters, then one zero byte.
constexpr size_t kProgramNameChars = 24;
constexpr size_t kParameterTextChars = 31;
constexpr size_t kEffectNameChars = 32;
constexpr size_t kVendorTextChars = 64;
// These two follow from VstParameterProperties: label[64] and shortLabel[8], each less the closing
// zero.
constexpr size_t kPropertyLabelChars = 63;
constexpr size_t kPropertyShortLabelChars = 7;

constexpr int32_t kMidiChannelCount = 16;
// Equals effGetNumMidiOutputChannels; dispatch refuses anything above it.
constexpr int32_t kHighestOpcode = 79;

// Copies at most maxChars characters and then closes the text, so the destination must have room
// for maxChars + 1 bytes. The source needs no closing zero of its own. "Presence" with a limit of
// 7 becomes "Presenc", and an empty source still writes the zero.
void copyText(void* destination, std::string_view source, size_t maxChars) {
    char* out = static_cast<char*>(destination);
    const size_t n = source.size() < maxChars ? source.size() : maxChars;
    // A source may end early at an embedded zero, like the C string it stands for.
    size_t i = 0;
    // The index is tested before the character is read, which keeps the loop inside a view that
    // has no zero at its end.
    for (; i < n && source[i] != '\0'; ++i) out[i] = source[i];
    out[i] = '\0';
}

// Gives the length of a MIDI message in bytes, status included: 0x90 gives 3, 0xC5 gives 2 and
// 0xF8 gives 1.
uint8_t midiMessageSize(uint8_t status) {
    // System messages carry no channel and have lengths of their own, so they are settled before
    // the ranges of channel messages are looked at.
    if (status >= 0xF0) {
        if (status == 0xF2) return 3;
        if (status == 0xF1 || status == 0xF3) return 2;
        return 1;
    }
    // Program change (0xC0 to 0xCF) and channel pressure (0xD0 to 0xDF) have one data byte; the
    // other channel messages have two.
    if (status >= 0xC0 && status <= 0xDF) return 2;
    return 3;
}

// Appends the MIDI events of a host list to plugin.midiIn. The count is not reset here, so the
// events of several calls before one block add up in order of arrival.
void queueMidi(Plugin& plugin, const VstEvents* events) {
    if (events == nullptr || events->numEvents <= 0) return;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = events->events[i];
        // The type is tested before the cast below, as only a MIDI event has that layout; system
        // exclusive and other types are passed over.
        if (event == nullptr || event->type != kVstMidiType) continue;
        // A full queue ends the whole call: the messages already queued stay, and the rest of the
        // list is dropped.
        if (plugin.midiIn.count >= kMidiQueueCapacity) return;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        MidiMessage& m = plugin.midiIn.messages[plugin.midiIn.count++];
        // An event dated before the block is moved to its first frame.
        m.frameOffset = midi->deltaFrames < 0 ? 0 : midi->deltaFrames;
        m.status = static_cast<uint8_t>(midi->midiData[0]);
        m.data1 = static_cast<uint8_t>(midi->midiData[1]);
        m.data2 = static_cast<uint8_t>(midi->midiData[2]);
        // The three bytes are copied whatever the message, so size is what tells how many of them
        // count.
        m.size = midiMessageSize(m.status);
    }
}

// Answers follow the VST convention: 1 is yes, -1 is no and 0 means not known. Names are compared
// exactly, and text must not be null, which the effCanDo case checks first.
intptr_t canDo(const Plugin& plugin, const char* text) {
    const std::string_view t(text);
    const bool receives = plugin.isInstrument || plugin.acceptsMidi;
    if (t == "receiveVstEvents" || t == "receiveVstMidiEvent") return receives ? 1 : -1;
    if (t == "sendVstEvents" || t == "sendVstMidiEvent") return plugin.producesMidi ? 1 : -1;
    if (t == "receiveVstTimeInfo") return 1;
    // Without an MPE parameter the answer is 0, not the firm -1 given for events.
    if (t == "MPE" || t == "kyxMPESettings") return plugin.mpeEnableParam >= 0 ? 1 : 0;
    if (t == "bypass" || t == "offline") return -1;
    return 0;
}

// Describes one pin, numbered from 0 in the request but from 1 in the labels: input pin 0 becomes
// "In 1" with the short label "In1". Pins outside 0 to count - 1 and a null record give 0 and
// leave memory untouched.
intptr_t pinProperties(const char* word, int32_t pin, int32_t count, void* ptr) {
    if (pin < 0 || ptr == nullptr || pin >= count) return 0;
    auto* props = static_cast<VstPinProperties*>(ptr);
    // Cleared first, so that arrangementType and the reserved bytes, which are not set below, do
    // not reach the host as leftovers.
    std::memset(props, 0, sizeof(VstPinProperties));
    char text[32];
    std::snprintf(text, sizeof text, "%s %d", word, pin + 1);
    copyText(props->label, text, sizeof props->label - 1);
    std::snprintf(text, sizeof text, "%s%d", word, pin + 1);
    copyText(props->shortLabel, text, sizeof props->shortLabel - 1);
    // The stereo mark goes on the first pin of a pair that is complete. With 3 pins, pin 0 is
    // marked, pin 1 is its partner and pin 2 stays mono.
    const bool stereoPair = pin % 2 == 0 && pin + 1 < count;
    props->flags = kVstPinIsActive | (stereoPair ? kVstPinIsStereo : 0);
    return 1;
}

// One step of a stepped parameter in normalized units; 0 when it has fewer
// than two values.
float normalizedStep(const ParameterInfo& info) {
    // A choice of 3 entries has 2 steps and gives 0.5; an integer range of 0 to 10 gives 0.1. The
    // list size becomes a double before 1 is taken off, so an empty list yields -1 and not a huge
    // unsigned number.
    const double steps = info.kind == ParameterKind::Choice
                             ? static_cast<double>(info.choices.size()) - 1.0
                             : std::fabs(static_cast<double>(info.max) - static_cast<double>(info.min));
    // The test also keeps a zero or negative count out of the division.
    return steps >= 1.0 ? static_cast<float>(1.0 / steps) : 0.0f;
}

// Returns 1 for any valid index, even when the record holds nothing but labels, as it does for a
// continuous parameter.
intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr) {
    if (index < 0 || ptr == nullptr || !plugin.isParameterIndex(index)) return 0;
    const ParameterInfo& info = plugin.params[static_cast<size_t>(index)];
    auto* props = static_cast<VstParameterProperties*>(ptr);
    std::memset(props, 0, sizeof(VstParameterProperties));
    copyText(props->label, info.name, kPropertyLabelChars);
    copyText(props->shortLabel, info.name, kPropertyShortLabelChars);
    switch (info.kind) {
        case ParameterKind::Int:
        case ParameterKind::Choice: {
            // Hosts take an integer range as the range of the values they pass
            // to setParameter, which is normalized here; so the steps are given
            // in normalized units instead.
            const float step = normalizedStep(info);
            // A parameter with a single value has no step to offer, so its flags stay 0.
            if (step > 0.0f) {
                props->flags = kVstParameterUsesFloatStep;
                props->stepFloat = step;
                props->smallStepFloat = step;
                props->largeStepFloat = step;
            }
            break;
        }
        case ParameterKind::Bool:
            props->flags = kVstParameterIsSwitch;
            break;
        case ParameterKind::Float:
        default:
            break;
    }
    return 1;
}

// A null ptr still gets the right return value, so a host can ask whether a program exists without
// taking its name. A plug-in without programs answers as if it had one called "Default", matching
// the count of 1 that createEffect reports for it.
intptr_t programNameIndexed(const Plugin& plugin, int32_t program, void* ptr) {
    if (program < 0) return 0;
    if (plugin.programs.empty()) {
        if (program != 0) return 0;
        if (ptr != nullptr) copyText(ptr, "Default", kProgramNameChars);
        return 1;
    }
    if (program >= plugin.numPrograms()) return 0;
    if (ptr != nullptr)
        copyText(ptr, plugin.programs[static_cast<size_t>(program)].name, kProgramNameChars);
    return 1;
}

// Relies on dispatch having checked effect and effect->object; plugin is that same object.
intptr_t dispatchTo(AEffect* effect, Plugin& plugin, int32_t opcode, int32_t index,
                    intptr_t value, void* ptr, float opt) {
    switch (opcode) {
        case effClose:
            // The plug-in goes first, then the record, which createEffect took from calloc and
            // which therefore needs free, not delete. Both references are dead afterwards, so the
            // case must return at once.
            delete &plugin;
            std::free(effect);
            return 0;
        case effSetProgram:
            plugin.selectProgram(static_cast<int32_t>(value));
            return 0;
        case effGetProgram:
            return plugin.currentProgram;
        case effGetProgramName:
            if (ptr == nullptr) return 0;
            // Three cases: no programs gives "Default", a current program outside the list gives
            // an empty text, and otherwise its name is copied.
            if (plugin.programs.empty())
                copyText(ptr, "Default", kProgramNameChars);
            else if (plugin.currentProgram < 0 || plugin.currentProgram >= plugin.numPrograms())
                copyText(ptr, "", kProgramNameChars);
            else
                copyText(ptr, plugin.programs[static_cast<size_t>(plugin.currentProgram)].name,
                         kProgramNameChars);
            return 0;
        case effGetParamLabel:
            // The index check comes first, because the cast to size_t would turn a negative index
            // into a huge one. An invalid request leaves the host's buffer as it was.
            if (plugin.isParameterIndex(index) && ptr != nullptr)
                copyText(ptr, plugin.params[static_cast<size_t>(index)].unit, kParameterTextChars);
            return 0;
        case effGetParamDisplay:
            if (plugin.isParameterIndex(index) && ptr != nullptr)
                copyText(ptr, plugin.parameterDisplayText(index), kParameterTextChars);
            return 0;
        case effGetParamName:
            if (plugin.isParameterIndex(index) && ptr != nullptr)
                copyText(ptr, plugin.params[static_cast<size_t>(index)].name, kParameterTextChars);
            return 0;
        case effSetSampleRate:
            plugin.sampleRate = static_cast<double>(opt);
            // Marks what was prepared for the old rate as out of date; a new block size does the
            // same.
            plugin.prepared = false;
            return 0;
        case effSetBlockSize:
            plugin.maxBlockSize = static_cast<int32_t>(value);
            plugin.prepared = false;
            return 0;
        case effMainsChanged:
            // Only switching on has an effect here; a value of 0 is accepted and ignored.
            if (value != 0) plugin.resume();
            return 0;
        case effGetChunk: {
            if (ptr == nullptr) return 0;
            // The host receives the address of the plug-in's data and the size as the return
            // value. Nothing is copied here, so the data has to outlive this call.
            const auto [data, size] = plugin.getChunk();
            *static_cast<const void**>(ptr) = data;
            return static_cast<intptr_t>(size);
        }
        case effSetChunk:
            // A negative size is refused, never read as a huge unsigned one.
            if (value < 0) return 0;
            return plugin.setChunk(static_cast<const uint8_t*>(ptr), static_cast<size_t>(value)) ? 1 : 0;
        case effProcessEvents:
            queueMidi(plugin, static_cast<const VstEvents*>(ptr));
            return 1;
        case effCanBeAutomated:
            return plugin.isParameterIndex(index) && plugin.params[static_cast<size_t>(index)].automatable ? 1 : 0;
        case effString2Parameter:
            return plugin.setParameterFromText(index, static_cast<const char*>(ptr)) ? 1 : 0;
        case effGetProgramNameIndexed:
            return programNameIndexed(plugin, index, ptr);
        case effGetInputProperties:
            return pinProperties("In", index, plugin.numInputs, ptr);
        case effGetOutputProperties:
            return pinProperties("Out", index, plugin.numOutputs, ptr);
        case effGetPlugCategory:
            return plugin.isInstrument ? kPlugCategSynth : kPlugCategEffect;
        case effGetEffectName:
            if (ptr != nullptr) copyText(ptr, plugin.name, kEffectNameChars);
            return 1;
        case effGetVendorString:
            if (ptr != nullptr) copyText(ptr, plugin.vendor, kVendorTextChars);
            return 1;
        case effGetProductString:
            if (ptr != nullptr) copyText(ptr, plugin.name, kVendorTextChars);
            return 1;
        case effGetVendorVersion:
            return plugin.version;
        case effVendorSpecific:
            if (index == kMpeRequest)
                return plugin.handleMpeRequest(static_cast<int32_t>(value), ptr);
            if (index == kDescriptorRequest)
                return plugin.handleVendorRequest(static_cast<int32_t>(value), ptr);
            return 0;
        case effCanDo:
            // A null text must not reach canDo, which builds a string_view from it.
            return ptr == nullptr ? 0 : canDo(plugin, static_cast<const char*>(ptr));
        case effGetTailSize:
            return plugin.tailSize;
        case effGetParameterProperties:
            return parameterProperties(plugin, index, ptr);
        case effGetVstVersion:
            return kVstVersion;
        case effSetProcessPrecision:
            // Single precision alone is accepted, in agreement with the null
            // processDoubleReplacing in the record.
            return value == kVstProcessPrecision32 ? 1 : 0;
        case effGetNumMidiInputChannels:
            return plugin.isInstrument || plugin.acceptsMidi ? kMidiChannelCount : 0;
        case effGetNumMidiOutputChannels:
            return plugin.producesMidi ? kMidiChannelCount : 0;
        default:
            return 0;
    }
}

}  // namespace

intptr_t dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt) {
    if (effect == nullptr || effect->object == nullptr) return 0;
    // Opcode 0, effOpen, falls under this check too and gets the answer 0.
    if (opcode < 1 || opcode > kHighestOpcode) return 0;
    // Building a chunk or text can only fail by running out of memory; that
    // must not unwind into the host, so the request is simply not done.
    try {
        return dispatchTo(effect, *static_cast<Plugin*>(effect->object), opcode, index, value,
                          ptr, opt);
    } catch (...) {
        return 0;
    }
}

}  // namespace kyx::vst
