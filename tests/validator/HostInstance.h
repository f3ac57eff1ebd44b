// The validator's host side: loads the plug-in library as a host does
// (dlopen, VSTPluginMain, AEffect) and wraps one open instance.
#pragma once

#include <cstdint>
#include <string>

#include "vst/VendorRequests.h"
#include "vst/VstAbi.h"

namespace vsbval {

using namespace kyx::vst;

constexpr int32_t kNumParams = 59;
constexpr int32_t kNumPrograms = 6;
constexpr int32_t kLatency = 384;

class PluginLibrary {
public:
    static void open(const std::string& path);
    static AEffect* create(audioMasterCallback host);
};

// Host callback: answers the version request, returns a transport record
// (varied between calls) and accepts automation. Never allocates, since the
// plug-in calls it from the audio thread.
intptr_t validatorHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                       void* ptr, float opt);
// Picks what the next audioMasterGetTime answers: 0 null, 1 playing, 2 stopped.
void setTransportMode(int mode);

class Instance {
public:
    Instance();
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }
    void close();
    // Hands the record over to the caller, who closes it.
    AEffect* release() {
        AEffect* e = effect_;
        effect_ = nullptr;
        return e;
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    float getParameter(int32_t index) const { return effect_->getParameter(effect_, index); }

    // The audio call, inside an AudioScope so that the real-time guard sees it.
    void process(float** inputs, float** outputs, int32_t frames) const;

    // Sets rate and block size and resumes, as a host does before playback.
    void start(float sampleRate, int32_t blockSize) const;

private:
    AEffect* effect_ = nullptr;
};

}  // namespace vsbval
