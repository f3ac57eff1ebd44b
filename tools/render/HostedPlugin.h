// A VST 2.x plug-in loaded the way a host loads it: dlopen, VSTPluginMain,
// and from then on only the AEffect record and its entry routines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vst/VstAbi.h"

namespace vsr {

class HostedPlugin {
public:
    // Throws std::runtime_error with a readable reason when the library cannot
    // be loaded or does not yield a usable effect.
    explicit HostedPlugin(const std::string& path);
    ~HostedPlugin();
    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    const std::string& path() const { return path_; }
    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }
    // Plug-ins may settle their latency only once started, and announce later
    // changes through audioMasterIOChanged; read it after start() and again
    // whenever latencyChanged() says so.
    int32_t latency() const { return effect_->initialDelay < 0 ? 0 : effect_->initialDelay; }
    // True once after each change the plug-in announced.
    bool latencyChanged();
    int32_t tailSize() const;

    std::string effectName() const;
    std::string vendor() const;
    int32_t vendorVersion() const;
    std::string parameterName(int32_t index) const;
    std::string parameterUnit(int32_t index) const;
    std::string parameterDisplay(int32_t index) const;
    bool canBeAutomated(int32_t index) const;
    std::string programName(int32_t program) const;

    float getParameter(int32_t index) const { return effect_->getParameter(effect_, index); }
    void setProgram(int32_t program) const;
    void setParameter(int32_t index, float normalized) const { effect_->setParameter(effect_, index, normalized); }
    bool setParameterFromText(int32_t index, const std::string& text) const;

    // The 'KYxs' vendor extension; each answers nothing when the plug-in does
    // not offer it.
    std::optional<std::string> describe() const;
    std::optional<std::vector<float>> getAllPlain() const;
    bool setAllPlain(const std::vector<float>& values) const;

    // Lifecycle as a host drives it around an offline render.
    void start(double sampleRate, int32_t maxBlockSize);
    void stop();
    // Planar buffers; transport position advances with every call.
    void process(float** inputs, float** outputs, int32_t frames);

private:
    static intptr_t hostCallback(kyx::vst::AEffect* effect, int32_t opcode, int32_t index,
                                 intptr_t value, void* ptr, float opt);
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const;
    std::string text(int32_t opcode, int32_t index) const;

    std::string path_;
    void* library_ = nullptr;
    kyx::vst::AEffect* effect_ = nullptr;
    bool running_ = false;
    bool ioChanged_ = false;
    double sampleRate_ = 44100.0;
    int32_t maxBlockSize_ = 512;
    kyx::vst::VstTimeInfo timeInfo_{};
};

}  // namespace vsr
