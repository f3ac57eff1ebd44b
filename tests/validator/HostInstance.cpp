/*
 * Connects the tests to the plug-in binary: it loads the library, answers the plug-in's callbacks
 * and drives one effect through its function table. PluginLibrary::open must succeed before an
 * Instance is constructed, because create calls through the process-wide pluginMain that open
 * fills. Each Instance passes validatorHost as its callback, so all of them share the one
 * transport mode.
 */
#include "HostInstance.h"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>

#include "RealtimeGuard.h"

namespace vsbval {

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);
PluginMain pluginMain = nullptr;

constexpr int32_t kHostVersion = 2400;
std::atomic<int> transportMode{1};

// The position lies inside both the bar and the cycle: 17.25 is 1.25 quarter notes into a 7/8 bar
// from 16 to 19.5, and the cycle runs from 8 to 24. Stopped, the positions stay valid and only the
// two transport flags drop out.
VstTimeInfo makeTimeInfo(bool playing) {
    VstTimeInfo t{};
    t.samplePos = 123456.0;
    t.sampleRate = 48000.0;
    t.ppqPos = 17.25;
    t.tempo = 128.0;
    t.barStartPos = 16.0;
    t.cycleStartPos = 8.0;
    t.cycleEndPos = 24.0;
    t.timeSigNumerator = 7;
    t.timeSigDenominator = 8;
    t.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid |
              kVstTimeSigValid | (playing ? kVstTransportPlaying | kVstTransportCycleActive : 0);
    return t;
}
// Read-only records: threads may hand out the same one concurrently.
const VstTimeInfo playingTime = makeTimeInfo(true);
const VstTimeInfo stoppedTime = makeTimeInfo(false);

}  // namespace

void PluginLibrary::open(const std::string& path) {
    // RTLD_NOW makes unresolved symbols fail here and not during a later call. The handle is not
    // kept, so the library stays loaded and pluginMain remains valid.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
    pluginMain = reinterpret_cast<PluginMain>(dlsym(handle, "VSTPluginMain"));
    if (pluginMain == nullptr) throw std::runtime_error("VSTPluginMain is not exported");
}

AEffect* PluginLibrary::create(audioMasterCallback host) { return pluginMain(host); }

void setTransportMode(int mode) { transportMode.store(mode, std::memory_order_relaxed); }

intptr_t validatorHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            return kHostVersion;
        case audioMasterGetTime:
            // Relaxed order is enough, since only the mode number passes between threads and the
            // records never change.
            switch (transportMode.load(std::memory_order_relaxed)) {
                case 0: return 0;
                case 1: return reinterpret_cast<intptr_t>(&playingTime);
                default: return reinterpret_cast<intptr_t>(&stoppedTime);
            }
        case audioMasterAutomate:
            return 1;
        default:
            return 0;
    }
}

Instance::Instance() : effect_(PluginLibrary::create(&validatorHost)) {
    if (effect_ == nullptr) throw std::runtime_error("VSTPluginMain returned null");
}

// Does nothing on a second call or after release(), so the destructor can call it unconditionally.
// effClose ends the effect's life, so the pointer is dropped at once.
void Instance::close() {
    if (effect_ == nullptr) return;
    effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    effect_ = nullptr;
}

void Instance::process(float** inputs, float** outputs, int32_t frames) const {
    const AudioScope scope;
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

// Rate and block size go first, so that the plug-in knows both when it is switched on.
void Instance::start(float sampleRate, int32_t blockSize) const {
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

}  // namespace vsbval
