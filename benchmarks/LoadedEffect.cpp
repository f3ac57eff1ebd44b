/*
 * Loads a VST 2.x shared library, plays the host towards it and prepares it for timed processing.
 * load() reads the "@" settings first, has open() create the effect and tell it its rate and block
 * size, applies the named parameters through setByText(), and ends with start(), which switches
 * processing on and builds the channel buffers. Calls back from the effect arrive in host(), which
 * looks up that effect's rate and block in file-wide state shared by the loaded effects. That
 * state has no lock, so effects are to be opened one after another. The destructor undoes start()
 * before closing the effect.
 */
#include "LoadedEffect.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace kyx::vst;

namespace {

constexpr int32_t kTextSize = 256;  // generous: some plug-ins overrun the 8-character limit
constexpr int32_t kValueSteps = 1000;
constexpr intptr_t kHostVersion = 2400;
constexpr int32_t kHostGetSampleRate = 16;
constexpr int32_t kHostGetBlockSize = 17;

// What the host tells each open effect about its rate and block size (an
// effect may ask before its AEffect pointer is returned to us: then the
// rate and block being opened answer).
struct EffectContext {
    const AEffect* effect;
    float rate;
    int32_t block;
};
std::vector<EffectContext> gContexts;
EffectContext gOpening{nullptr, LoadedEffect::kDefaultRate, LoadedEffect::kDefaultBlock};

// Linear search by effect pointer. A null or not yet registered pointer, as during the entry call,
// falls through to the values of the effect being opened.
EffectContext contextOf(const AEffect* e) {
    for (const EffectContext& c : gContexts)
        if (c.effect == e) return c;
    return gOpening;
}

// The return value is an integer, so a fractional rate is cut to whole hertz: 44100.5 is reported
// as 44100. Opcodes not listed get 0.
intptr_t host(AEffect* e, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case kHostGetSampleRate: return static_cast<intptr_t>(contextOf(e).rate);
        case kHostGetBlockSize: return contextOf(e).block;
        default: return 0;
    }
}

// Strips spaces only, not tabs; a text of nothing but spaces becomes empty.
std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first);
}

}  // namespace

std::unique_ptr<LoadedEffect> LoadedEffect::open(const char* path, float rate, int32_t block) {
    std::unique_ptr<LoadedEffect> loaded(new LoadedEffect);
    loaded->rate = rate;
    loaded->block = block;
    // RTLD_LOCAL keeps one plug-in's symbols from resolving those of another loaded later, which
    // matters when several export the same names.
    loaded->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (loaded->library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    void* symbol = dlsym(loaded->library, "VSTPluginMain");
    // Older VST 2.x libraries export their entry point as "main".
    if (symbol == nullptr) symbol = dlsym(loaded->library, "main");
    Dl_info where{};
    if (symbol != nullptr && dladdr(symbol, &where) != 0) loaded->base = where.dli_fbase;
    // Must precede the entry call, because the effect's constructor may already query the host.
    gOpening = {nullptr, rate, block};
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(symbol);
    AEffect* e = entry != nullptr ? entry(&host) : nullptr;
    if (e == nullptr || e->magic != kEffectMagic || e->processReplacing == nullptr) {
        std::fprintf(stderr, "%s: no usable VST 2.x effect\n", path);
        return nullptr;
    }
    // Stored only after the checks, so on the failure paths above the destructor finds null and
    // sends nothing to an unusable effect.
    loaded->effect = e;
    // Registered before effOpen, so queries made from there on get this effect's own values even
    // after another open() has replaced gOpening.
    gContexts.push_back({e, rate, block});
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    // The rate travels in the float argument, the block size in the integer value argument.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
    e->dispatcher(e, effSetBlockSize, 0, block, nullptr, 0.0f);
    return loaded;
}

std::unique_ptr<LoadedEffect> LoadedEffect::load(const char* path, const std::vector<std::string>& settings,
                                                 float rate, int32_t block) {
    constexpr std::string_view kBlockSetting = "@block=";
    constexpr std::string_view kRateSetting = "@rate=";
    // A pass of its own, since rate and block must be known before the effect is opened. If a
    // setting is repeated the last one wins, and "@block=0" becomes 1.
    for (const std::string& setting : settings) {
        if (setting.starts_with(kBlockSetting)) block = std::max(1, std::atoi(setting.c_str() + kBlockSetting.size()));
        if (setting.starts_with(kRateSetting)) rate = static_cast<float>(std::atof(setting.c_str() + kRateSetting.size()));
    }
    std::unique_ptr<LoadedEffect> loaded = open(path, rate, block);
    if (loaded == nullptr) return nullptr;
    for (const std::string& setting : settings) {
        if (setting.starts_with("@")) continue;
        // Splits at the first '=', so "Mode=A=B" looks for the text "A=B" in parameter "Mode".
        const size_t eq = setting.find('=');
        if (eq == std::string::npos || !loaded->setByText(setting.substr(0, eq), setting.substr(eq + 1))) return nullptr;
    }
    loaded->start();
    return loaded;
}

// Runs after the parameters are set, and once per effect: in and out are appended to, not cleared.
void LoadedEffect::start() {
    AEffect* e = effect;
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effStartProcess, 0, 0, nullptr, 0.0f);
    started = true;

    // Stereo in and out (more pins get silence or scratch space).
    const int32_t ins = std::max<int32_t>(e->numInputs, 2);
    // At least two pointers each way, so a mono effect still leaves in[1] valid for feedNext(),
    // which repoints in[0] and in[1] into the noise. Further inputs keep their zeroed buffers.
    const int32_t outs = std::max<int32_t>(e->numOutputs, 2);
    inBuffers.assign(static_cast<size_t>(ins), std::vector<float>(static_cast<size_t>(block), 0.0f));
    outBuffers.assign(static_cast<size_t>(outs), std::vector<float>(static_cast<size_t>(block), 0.0f));
    noise = std::make_unique<NoiseStream>(block);
    for (auto& b : inBuffers) in.push_back(b.data());
    for (auto& b : outBuffers) out.push_back(b.data());
}

LoadedEffect::~LoadedEffect() {
    if (effect == nullptr) return;
    // An effect that was only opened, as for listing, was never switched on and just gets
    // effClose.
    if (started) {
        effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// The buffer starts zeroed, so an opcode the effect ignores yields an empty string.
std::string LoadedEffect::text(int32_t opcode, int32_t index) {
    char buffer[kTextSize] = {};
    effect->dispatcher(effect, opcode, index, 0, buffer, 0.0f);
    return buffer;
}

// The first normalized value in steps of 1/1000 whose display text is
// `display` (blanks around either text ignored).
bool LoadedEffect::setByText(const std::string& name, const std::string& display) {
    // The parameter stays at the matching step: if the text first appears at step 250, the value
    // is 0.25. Only the effect's own name is trimmed, so the given name must have no outer spaces.
    // The first parameter of that name decides; later ones with the same name are not tried.
    for (int32_t p = 0; p < effect->numParams; ++p) {
        if (trim(text(effGetParamName, p)) != name) continue;
        for (int32_t step = 0; step <= kValueSteps; ++step) {
            const float v = static_cast<float>(step) / kValueSteps;
            effect->setParameter(effect, p, v);
            if (trim(text(effGetParamDisplay, p)) == trim(display)) return true;
        }
        std::fprintf(stderr, "parameter \"%s\" never shows \"%s\"\n", name.c_str(), display.c_str());
        return false;
    }
    std::fprintf(stderr, "no parameter named \"%s\"\n", name.c_str());
    return false;
}

std::vector<std::string> LoadedEffect::parameterLines() {
    std::vector<std::string> lines;
    for (int32_t p = 0; p < effect->numParams; ++p)
        lines.push_back(std::to_string(p) + "\t" + text(effGetParamName, p) + "\t" + text(effGetParamDisplay, p));
    return lines;
}
