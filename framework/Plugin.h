// kyx::Plugin: the framework base class. A concrete plug-in derives from it,
// registers its parameters and programs in its constructor and provides
// processBlock; the VST binding (framework/vst) connects one object to a host.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AudioBlock.h"
#include "FactoryProgram.h"
#include "ParameterInfo.h"
#include "vst/VstAbi.h"

namespace kyx {

constexpr int32_t kMidiQueueCapacity = 1024;

struct MidiInQueue {
    MidiMessage messages[kMidiQueueCapacity];
    int32_t count = 0;
};

// Outgoing MIDI with the event records handed to the host, all kept inside the
// plug-in object so that sending allocates nothing.
struct MidiOutQueue {
    struct EventList {  // a VstEvents block with room for the whole queue
        int32_t numEvents;
        intptr_t reserved;
        vst::VstEvent* events[kMidiQueueCapacity];
    };
    MidiMessage messages[kMidiQueueCapacity];
    int32_t count = 0;
    vst::VstMidiEvent records[kMidiQueueCapacity];
    vst::VstEvent* pointers[kMidiQueueCapacity];
    EventList list;
};

class Plugin {
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // ---- Operations a plug-in overrides (in this order in the vtable) ----
    virtual void setSampleRate(double rate, int32_t maxBlock);
    virtual void reset();
    virtual void processBlock(AudioBlock& block) = 0;
    virtual void parameterChanged(int32_t index, float plainValue);
    virtual void saveExtraState(std::vector<uint8_t>& out);
    virtual void loadExtraState(const uint8_t* data, uint32_t size);
    virtual bool getParameterText(int32_t index, std::string& text, float plainValue);
    // True where processBlock writes every frame of every output it is given:
    // the bridge then leaves clearing them to it.
    virtual bool writesEveryOutputFrame() const { return false; }

    // ---- Parameter values ----
    int32_t numParameters() const { return static_cast<int32_t>(params.size()); }
    int32_t numPrograms() const { return static_cast<int32_t>(programs.size()); }
    bool isParameterIndex(int32_t index) const { return index >= 0 && index < numParameters(); }

    float getParameterNormalized(int32_t index) const {
        return values[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    }
    // How many stores the value cells have taken, but for the plug-in's own
    // (storeOutputPlain: the meters, which it knows already). A reader
    // that loads the same count as last time has nothing new to read from the
    // other cells; one that loads a new count then sees at least the values
    // stored before it.
    uint32_t valueWriteCount() const { return valueWrites.load(std::memory_order_acquire); }
    // The host's own write: clamped to 0..1, NaN ignored, no host notification.
    void setParameterNormalized(int32_t index, float normalized);
    float getParameterPlain(int32_t index) const;
    void setParameterPlain(int32_t index, float plain);
    void setParameterPlainAndNotify(int32_t index, float plain);
    // For values the plug-in produces itself (meters), at an index known to
    // be a parameter's: stored as by setParameterPlain, but neither counted
    // nor handed to parameterChanged, since the plug-in already knows the
    // value it wrote. (In line: the meters call it for every value at every
    // update.)
    void storeOutputPlain(int32_t index, float plain) {
        float stored;
        storeUncounted(index, params[static_cast<size_t>(index)].toNormalized(plain), stored);
    }
    std::string parameterDisplayText(int32_t index);
    bool setParameterFromText(int32_t index, const char* text);

    // ---- Programs, lifecycle ----
    void selectProgram(int32_t program);
    void resume();
    uint8_t activeLockBits() const;
    bool isProtected(int32_t index, uint8_t lockBits) const;

    // ---- Audio (the process bridge) ----
    void processAudio(float** inputs, float** outputs, int32_t numFrames);

    // ---- State and host extensions ----
    std::pair<const uint8_t*, size_t> getChunk();
    bool setChunk(const uint8_t* data, size_t size);
    int32_t handleVendorRequest(int32_t request, void* ptr);
    int32_t handleMpeRequest(int32_t request, void* ptr);

    // ---- Registration and lookup ----
    int32_t addParameter(const ParameterInfo& info);
    static ParameterInfo makeChoiceParameter(std::string_view id, std::string_view name,
                                             std::vector<std::string> choices,
                                             int32_t defaultChoice);
    void addOutputParameter(std::string_view id, std::string_view name, std::string_view unit,
                            int32_t decimals, float min, float max, float defaultValue);
    void addProgram(std::string_view programName, const ProgramValue* overrides, size_t count);
    int32_t findParameter(std::string_view id) const;

    // ---- Data (order as laid down for the framework) ----
    vst::AEffect* effect = nullptr;
    vst::audioMasterCallback hostCallback = nullptr;
    const char* name = "";
    const char* vendor = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isInstrument = false;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    bool acceptsMidi = false;
    bool producesMidi = false;
    int32_t latency = 0;
    int32_t tailSize = 0;
    std::vector<ParameterInfo> params;
    std::vector<std::unique_ptr<std::atomic<float>>> values;
    std::vector<FactoryProgram> programs;
    int32_t lockSwitch1Param = -1;
    int32_t mpeEnableParam = -1;
    int32_t mpeZoneParam = -1;
    int32_t mpeChannelsParam = -1;
    int32_t mpeBendRangeParam = -1;
    int32_t lockSwitch2Param = -1;
    std::vector<uint8_t> lockGroups;
    int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    int32_t maxBlockSize = 128;
    bool prepared = false;
    std::atomic<bool> resetPending{false};
    std::vector<uint8_t> chunkBuffer;
    std::string descriptorText;
    MidiInQueue midiIn;
    MidiOutQueue midiOut;

private:
    // Stores a normalized value (clamped; a NaN is refused) and reports the
    // stored value's plain form to parameterChanged. Returns false when refused.
    bool storeNormalized(int32_t index, float normalized);
    // The store alone, not counted: NaN refused, else clamped, stored and
    // given back in `stored`.
    bool storeUncounted(int32_t index, float normalized, float& stored) {
        if (std::isnan(normalized)) return false;
        stored = clampUnit(normalized);
        values[static_cast<size_t>(index)]->store(stored, std::memory_order_relaxed);
        return true;
    }
    void requestReset() { resetPending.store(true, std::memory_order_release); }

    // Host calls, implemented by the VST binding (framework/vst/VstHostCalls.cpp).
    void hostAutomate(int32_t index, float normalized);
    void hostTransport(AudioBlock& block);
    void hostSendMidi();

    std::atomic<uint32_t> valueWrites{0};
};

}  // namespace kyx
