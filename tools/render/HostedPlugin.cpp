/*
 * Loads a VST 2 library, drives it through its AEffect record and answers its calls back into the
 * host. Most queries go through dispatch(), with text() wrapping those that fill a string buffer;
 * audio goes straight to processReplacing. The order is construction, start(), process() per
 * block, then stop(), which the destructor also calls. The callback shares the transport, sample
 * rate, block size and latency flag with these methods through the effect's user pointer.
 */
#include "HostedPlugin.h"

#include <dlfcn.h>

#include <cstring>
#include <stdexcept>

#include "vst/VendorRequests.h"

namespace vsr {

using namespace kyx::vst;

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

// With no real song behind the render, tempo-dependent plug-ins get a steady 120 beats per minute,
// which is two quarter notes a second.
constexpr double kTransportTempo = 120.0;
// Host requests of the published interface that the framework's plug-ins do
// not use, so its declarations leave them out.
constexpr int32_t kAudioMasterIOChanged = 13;
constexpr int32_t kAudioMasterGetSampleRate = 16;
constexpr int32_t kAudioMasterGetBlockSize = 17;
constexpr int32_t kAudioMasterGetCurrentProcessLevel = 23;
constexpr intptr_t kProcessLevelOffline = 4;
// Room for any text a plug-in may write into a host buffer; the published
// limits are far smaller, but plug-ins are known to overrun them.
constexpr size_t kTextBufferSize = 512;

}  // namespace

// A constructor that throws gets no destructor call, so each failure after dlopen has to unload
// the library itself.
HostedPlugin::HostedPlugin(const std::string& path) : path_(path) {
    // Clears any older loader error, so that the message below belongs to this dlopen.
    dlerror();
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error("cannot load plug-in " + path + ": " +
                                 (reason != nullptr ? reason : "unknown reason"));
    }
    auto main = reinterpret_cast<PluginMain>(dlsym(library_, "VSTPluginMain"));
    // Older VST 2 plug-ins export their entry point under this name.
    if (main == nullptr) main = reinterpret_cast<PluginMain>(dlsym(library_, "main"));
    if (main == nullptr) {
        dlclose(library_);
        throw std::runtime_error(path + " is not a VST 2 plug-in (no VSTPluginMain)");
    }
    effect_ = main(&HostedPlugin::hostCallback);
    if (effect_ == nullptr || effect_->magic != kEffectMagic) {
        // A record with the wrong magic is not ours to close.
        dlclose(library_);
        throw std::runtime_error(path + ": VSTPluginMain did not create an effect");
    }
    // process() calls this routine without a check, so an effect lacking it is turned away here.
    // The effect exists by now and is closed before its library goes.
    if (effect_->processReplacing == nullptr || (effect_->flags & effFlagsCanReplacing) == 0) {
        dispatch(effClose);
        dlclose(library_);
        throw std::runtime_error(path + ": the plug-in offers no replacing audio routine");
    }
    // Set before effOpen, so that callbacks made while the plug-in opens already find this host.
    effect_->user = this;
    dispatch(effOpen);
}

// The dispatcher's code lives in the library, so stopping and closing must both come before
// dlclose.
HostedPlugin::~HostedPlugin() {
    stop();
    dispatch(effClose);
    dlclose(library_);
}

intptr_t HostedPlugin::hostCallback(AEffect* effect, int32_t opcode, int32_t, intptr_t, void*,
                                    float) {
    // Plug-ins call back from within VSTPluginMain, before user is set.
    auto* host = effect != nullptr ? static_cast<HostedPlugin*>(effect->user) : nullptr;
    // Requests that need the host's state answer 0 while no host is attached, and so do opcodes
    // not listed here. The version must be answered even then, as plug-ins ask for it while they
    // are being created.
    switch (opcode) {
        case audioMasterVersion:
            return kVstVersion;
        case audioMasterGetTime:
            return host != nullptr ? reinterpret_cast<intptr_t>(&host->timeInfo_) : 0;
        case kAudioMasterIOChanged:
            if (host == nullptr) return 0;
            // Only noted here, since the call can come from inside the plug-in's own processing.
            // latencyChanged() hands it on later.
            host->ioChanged_ = true;
            return 1;
        case kAudioMasterGetSampleRate:
            return host != nullptr ? static_cast<intptr_t>(host->sampleRate_) : 0;
        case kAudioMasterGetBlockSize:
            return host != nullptr ? host->maxBlockSize_ : 0;
        case kAudioMasterGetCurrentProcessLevel:
            return kProcessLevelOffline;
        default:
            return 0;
    }
}

intptr_t HostedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

// The buffer starts zeroed, so a plug-in that ignores the request gives an empty string. The last
// byte is set again afterwards in case the plug-in filled the whole buffer.
std::string HostedPlugin::text(int32_t opcode, int32_t index) const {
    char buffer[kTextBufferSize] = {};
    dispatch(opcode, index, 0, buffer);
    buffer[kTextBufferSize - 1] = '\0';
    return buffer;
}

// A negative answer counts as no tail.
int32_t HostedPlugin::tailSize() const {
    const intptr_t tail = dispatch(effGetTailSize);
    return tail > 0 ? static_cast<int32_t>(tail) : 0;
}

std::string HostedPlugin::effectName() const { return text(effGetEffectName, 0); }
std::string HostedPlugin::vendor() const { return text(effGetVendorString, 0); }
int32_t HostedPlugin::vendorVersion() const {
    return static_cast<int32_t>(dispatch(effGetVendorVersion));
}
std::string HostedPlugin::parameterName(int32_t index) const { return text(effGetParamName, index); }
std::string HostedPlugin::parameterUnit(int32_t index) const { return text(effGetParamLabel, index); }
std::string HostedPlugin::parameterDisplay(int32_t index) const {
    return text(effGetParamDisplay, index);
}
bool HostedPlugin::canBeAutomated(int32_t index) const {
    return dispatch(effCanBeAutomated, index) == 1;
}
std::string HostedPlugin::programName(int32_t program) const {
    return text(effGetProgramNameIndexed, program);
}

void HostedPlugin::setProgram(int32_t program) const { dispatch(effSetProgram, 0, program); }

bool HostedPlugin::setParameterFromText(int32_t index, const std::string& value) const {
    return dispatch(effString2Parameter, index, 0, const_cast<char*>(value.c_str())) != 0;
}

// The plug-in hands back a pointer and a length. The text is copied by that length, so it needs no
// terminator and the result does not depend on the plug-in's memory.
std::optional<std::string> HostedPlugin::describe() const {
    const char* textStart = nullptr;
    const intptr_t length = dispatch(effVendorSpecific, kDescriptorRequest, kDescribe, &textStart);
    if (length <= 0 || textStart == nullptr) return std::nullopt;
    return std::string(textStart, static_cast<size_t>(length));
}

std::optional<std::vector<float>> HostedPlugin::getAllPlain() const {
    std::vector<float> values(static_cast<size_t>(numParams() > 0 ? numParams() : 0));
    if (values.empty()) return std::nullopt;
    const intptr_t n = dispatch(effVendorSpecific, kDescriptorRequest, kGetAllValues, values.data());
    // Only a count equal to numParams() proves that the plug-in knows the request and filled the
    // whole array. Anything else discards the values.
    if (n != numParams()) return std::nullopt;
    return values;
}

// The vector must hold one value for each parameter, in index order. Three values make a record of
// 4 + 12 = 16 bytes. Success means that the plug-in reports the same count back.
bool HostedPlugin::setAllPlain(const std::vector<float>& values) const {
    if (values.size() != static_cast<size_t>(numParams())) return false;
    // The request reads an int32 count followed by the floats.
    std::vector<uint8_t> record(sizeof(int32_t) + values.size() * sizeof(float));
    const auto count = static_cast<int32_t>(values.size());
    std::memcpy(record.data(), &count, sizeof count);
    std::memcpy(record.data() + sizeof count, values.data(), values.size() * sizeof(float));
    return dispatch(effVendorSpecific, kDescriptorRequest, kSetAllValues, record.data()) == count;
}

// Reading clears the flag, so several announcements between two reads show up as a single true.
bool HostedPlugin::latencyChanged() {
    const bool changed = ioChanged_;
    ioChanged_ = false;
    return changed;
}

// Also rewinds the transport to zero. The members are set before the first dispatch, because the
// plug-in may ask for them through the callback while it handles these calls.
void HostedPlugin::start(double sampleRate, int32_t maxBlockSize) {
    sampleRate_ = sampleRate;
    maxBlockSize_ = maxBlockSize;
    timeInfo_ = VstTimeInfo{};
    timeInfo_.sampleRate = sampleRate;
    timeInfo_.tempo = kTransportTempo;
    timeInfo_.timeSigNumerator = 4;
    timeInfo_.timeSigDenominator = 4;
    timeInfo_.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, maxBlockSize);
    dispatch(effSetProcessPrecision, 0, kVstProcessPrecision32);
    // Rate, block size and precision are settled before this switches processing on; plug-ins
    // commonly size their buffers at this point.
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    running_ = true;
}

// Undoes start() in reverse order. The flag makes a second call harmless, such as the destructor's
// after an explicit stop.
void HostedPlugin::stop() {
    if (!running_) return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    running_ = false;
}

void HostedPlugin::process(float** inputs, float** outputs, int32_t frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
    // Advances after the call, so the plug-in sees the position of the block's first sample.
    timeInfo_.samplePos += frames;
    // Worked out from the total position instead of summed per block, so rounding does not build
    // up. At 48000 Hz, 24000 samples are 0.5 s, times 120 / 60 gives 1 quarter note.
    timeInfo_.ppqPos = timeInfo_.samplePos / timeInfo_.sampleRate * (timeInfo_.tempo / 60.0);
}

}  // namespace vsr
