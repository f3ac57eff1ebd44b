// A minimal host for tests: loads the built plug-in with dlopen, creates
// instances through VSTPluginMain and talks to them only through AEffect.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "vst/VstAbi.h"

namespace vsbtest {

using namespace kyx::vst;
using PluginMain = AEffect* (*)(audioMasterCallback);

class PluginLibrary {
public:
    explicit PluginLibrary(const char* path = VSB_PLUGIN_PATH) {
        handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        main_ = reinterpret_cast<PluginMain>(dlsym(handle_, "VSTPluginMain"));
        if (main_ == nullptr) throw std::runtime_error("VSTPluginMain not exported");
    }
    ~PluginLibrary() { dlclose(handle_); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    AEffect* create(audioMasterCallback host) const { return main_(host); }

private:
    void* handle_ = nullptr;
    PluginMain main_ = nullptr;
};

// One library for the whole test program: loading it once keeps tests fast.
inline const PluginLibrary& library() {
    static PluginLibrary lib;
    return lib;
}

// A host callback that answers the version request and records what the
// plug-in asks for; a test may set the time info it returns.
struct HostRecorder {
    int32_t version = 2400;
    VstTimeInfo* timeInfo = nullptr;
    int timeRequests = 0;
    std::vector<std::pair<int32_t, float>> automations;
};

inline HostRecorder& hostRecorder() {
    static HostRecorder recorder;
    return recorder;
}

inline intptr_t recordingHost(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    HostRecorder& r = hostRecorder();
    switch (opcode) {
        case audioMasterVersion:
            return r.version;
        case audioMasterGetTime:
            ++r.timeRequests;
            return reinterpret_cast<intptr_t>(r.timeInfo);
        case audioMasterAutomate:
            r.automations.emplace_back(index, opt);
            return 1;
        default:
            return 0;
    }
}

// An open plug-in instance, closed when the wrapper goes out of scope.
class Instance {
public:
    explicit Instance(audioMasterCallback host = &recordingHost) : effect_(library().create(host)) {
        if (effect_ == nullptr) throw std::runtime_error("VSTPluginMain returned null");
    }
    ~Instance() {
        if (effect_ != nullptr) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* operator->() const { return effect_; }
    AEffect* get() const { return effect_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(int32_t index, float value) const { effect_->setParameter(effect_, index, value); }
    float getParameter(int32_t index) const { return effect_->getParameter(effect_, index); }

    // Processes planar stereo buffers in place of the host's arrays.
    void process(std::vector<float>& left, std::vector<float>& right) const {
        std::vector<float> outL(left.size()), outR(right.size());
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outL.data(), outR.data()};
        effect_->processReplacing(effect_, in, out, static_cast<int32_t>(left.size()));
        left.swap(outL);
        right.swap(outR);
    }

    std::string text(int32_t opcode, int32_t index = 0) const {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }

private:
    AEffect* effect_;
};

}  // namespace vsbtest
