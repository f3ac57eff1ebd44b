// Times VST 2.x effects side by side in one process, the way ProcessBenchmark
// times this plug-in: loads each .so, sets parameters by name to the value
// whose display text matches, and runs processReplacing at 48 kHz stereo in
// 512-frame blocks over the same stream of noise. The effects take turns, one batch of
// about a second of audio each per round, so that a disturbance of the shared
// machine falls on all of them alike; each effect's figure is its cheapest
// batch (the least disturbed) and the median batch.
//
//   vsb_peer_benchmark [rounds] -- a.so ["Parameter name=Display text"]... [-- b.so ...]...
// A setting "@block=N" or "@rate=HZ" gives that effect its own block size or
// sample rate (the same library may appear several times, e.g. to compare
// block sizes).
//   vsb_peer_benchmark list plugin.so     (parameter names and current texts)
// Prints one line per effect: cheapest and median ns/frame.
// VSB_BENCH_RATE and VSB_BENCH_BLOCK in the environment change the rate and block size.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <memory>

#include "vst/VstAbi.h"
#include "CpuClock.h"
#include "NoiseStream.h"

using namespace kyx::vst;

namespace {

constexpr int32_t kDefaultBlock = 512;

// Rate and block size of the run: set once at the start of main from
// VSB_BENCH_RATE and VSB_BENCH_BLOCK when given; an effect may have its own.
float gRate = 48000.0f;
int32_t gBlock = kDefaultBlock;

// What the host tells each open effect about its rate and block size.
struct EffectContext {
    const AEffect* effect;
    float rate;
    int32_t block;
};
std::vector<EffectContext> gContexts;

EffectContext contextOf(const AEffect* e) {
    for (const EffectContext& c : gContexts)
        if (c.effect == e) return c;
    return {e, gRate, gBlock};
}
constexpr int32_t kTextSize = 256;  // generous: some plug-ins overrun the 8-character limit
constexpr int32_t kValueSteps = 1000;
constexpr intptr_t kHostVersion = 2400;
constexpr int32_t kHostGetSampleRate = 16;
constexpr int32_t kHostGetBlockSize = 17;

using vsbbench::cpuSeconds;

intptr_t host(AEffect* e, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case kHostGetSampleRate: return static_cast<intptr_t>(contextOf(e).rate);
        case kHostGetBlockSize: return contextOf(e).block;
        default: return 0;
    }
}

std::string text(AEffect* e, int32_t opcode, int32_t index) {
    char buffer[kTextSize] = {};
    e->dispatcher(e, opcode, index, 0, buffer, 0.0f);
    return buffer;
}

// Finds the parameter by name and the first normalized value whose display
// text is `display` (trailing blanks ignored).
bool setByText(AEffect* e, const std::string& name, const std::string& display) {
    auto trim = [](std::string s) {
        while (!s.empty() && (s.back() == ' ' || s.front() == ' ')) s.erase(s.back() == ' ' ? s.size() - 1 : 0, 1);
        return s;
    };
    for (int32_t p = 0; p < e->numParams; ++p) {
        if (trim(text(e, effGetParamName, p)) != name) continue;
        for (int32_t step = 0; step <= kValueSteps; ++step) {
            const float v = static_cast<float>(step) / kValueSteps;
            e->setParameter(e, p, v);
            if (trim(text(e, effGetParamDisplay, p)) == display) return true;
        }
        std::fprintf(stderr, "parameter \"%s\" never shows \"%s\"\n", name.c_str(), display.c_str());
        return false;
    }
    std::fprintf(stderr, "no parameter named \"%s\"\n", name.c_str());
    return false;
}

// One loaded effect with its buffers.
struct Subject {
    void* library = nullptr;
    AEffect* effect = nullptr;
    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<float*> in, out;
    std::vector<double> batchSeconds;
    std::unique_ptr<NoiseStream> noise;
    int32_t block = 0;
    float rate = 0.0f;

    ~Subject() {
        if (effect != nullptr) {
            effect->dispatcher(effect, effStopProcess, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        }
    }
};

AEffect* open(const char* path, void*& library, int32_t block, float rate) {
    library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "main"));
    AEffect* e = entry != nullptr ? entry(&host) : nullptr;
    if (e == nullptr || e->magic != kEffectMagic || e->processReplacing == nullptr) {
        std::fprintf(stderr, "%s: no usable VST 2.x effect\n", path);
        return nullptr;
    }
    gContexts.push_back({e, rate, block});
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, rate);
    e->dispatcher(e, effSetBlockSize, 0, block, nullptr, 0.0f);
    return e;
}

// Loads the effect, applies the settings and prepares stereo noise.
bool prepare(Subject& s, const char* path, const std::vector<std::string>& settings) {
    constexpr std::string_view kBlockSetting = "@block=";
    constexpr std::string_view kRateSetting = "@rate=";
    s.block = gBlock;
    s.rate = gRate;
    for (const std::string& setting : settings) {
        if (setting.starts_with(kBlockSetting)) s.block = std::max(1, std::atoi(setting.c_str() + kBlockSetting.size()));
        if (setting.starts_with(kRateSetting)) s.rate = static_cast<float>(std::atof(setting.c_str() + kRateSetting.size()));
    }
    s.effect = open(path, s.library, s.block, s.rate);
    if (s.effect == nullptr) return false;
    AEffect* e = s.effect;
    for (const std::string& setting : settings) {
        if (setting.starts_with("@")) continue;
        const size_t eq = setting.find('=');
        if (eq == std::string::npos || !setByText(e, setting.substr(0, eq), setting.substr(eq + 1))) return false;
    }
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effStartProcess, 0, 0, nullptr, 0.0f);

    // Stereo in and out (more pins get silence or scratch space).
    const int32_t ins = std::max<int32_t>(e->numInputs, 2);
    const int32_t outs = std::max<int32_t>(e->numOutputs, 2);
    s.inBuffers.assign(static_cast<size_t>(ins), std::vector<float>(static_cast<size_t>(s.block), 0.0f));
    s.outBuffers.assign(static_cast<size_t>(outs), std::vector<float>(static_cast<size_t>(s.block), 0.0f));
    s.noise = std::make_unique<NoiseStream>(s.block);
    for (auto& b : s.inBuffers) s.in.push_back(b.data());
    for (auto& b : s.outBuffers) s.out.push_back(b.data());
    return true;
}

// About `seconds` of audio in the subject's blocks; returns the frames run.
int64_t runFor(Subject& s, double seconds) {
    const int64_t blocks = std::max<int64_t>(1, static_cast<int64_t>(seconds * s.rate / s.block));
    for (int64_t b = 0; b < blocks; ++b) {
        s.noise->next(s.in[0], s.in[1]);
        s.effect->processReplacing(s.effect, s.in.data(), s.out.data(), s.block);
    }
    return blocks * s.block;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* rate = std::getenv("VSB_BENCH_RATE")) gRate = static_cast<float>(std::atof(rate));
    if (const char* block = std::getenv("VSB_BENCH_BLOCK")) gBlock = std::max(1, std::atoi(block));
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) {
        void* library = nullptr;
        AEffect* e = open(argv[2], library, gBlock, gRate);
        if (e == nullptr) return 1;
        for (int32_t p = 0; p < e->numParams; ++p)
            std::printf("%d\t%s\t%s\n", p, text(e, effGetParamName, p).c_str(), text(e, effGetParamDisplay, p).c_str());
        return 0;
    }
    int arg = 1;
    const int rounds = arg < argc && std::strcmp(argv[arg], "--") != 0 ? std::max(1, std::atoi(argv[arg++])) : 10;
    // Effects: "--", the library, then its settings.
    std::vector<std::unique_ptr<Subject>> subjects;
    while (arg < argc) {
        if (std::strcmp(argv[arg], "--") != 0 || arg + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [rounds] -- plugin.so [\"Name=Text\"]... [-- ...]\n", argv[0]);
            return 2;
        }
        const char* path = argv[arg + 1];
        std::vector<std::string> settings;
        for (arg += 2; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) settings.emplace_back(argv[arg]);
        subjects.push_back(std::make_unique<Subject>());
        if (!prepare(*subjects.back(), path, settings)) return 1;
    }
    if (subjects.empty()) {
        std::fprintf(stderr, "no effect given\n");
        return 2;
    }

    constexpr double kBatchSeconds = 1.0;  // of audio
    for (auto& s : subjects) runFor(*s, kBatchSeconds);  // warm up: caches, clocks, settling
    std::vector<double> frames(subjects.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < subjects.size(); ++k) {
            Subject& s = *subjects[k];
            const double start = cpuSeconds();
            frames[k] = static_cast<double>(runFor(s, kBatchSeconds));
            s.batchSeconds.push_back(cpuSeconds() - start);
        }
    }
    for (size_t k = 0; k < subjects.size(); ++k) {
        std::vector<double> t = subjects[k]->batchSeconds;
        std::sort(t.begin(), t.end());
        std::printf("%.1f %.1f\n", 1e9 * t.front() / frames[k], 1e9 * t[t.size() / 2] / frames[k]);
    }
    return 0;
}

