// Times any VST 2.x effect the way ProcessBenchmark times this plug-in: loads
// the .so, optionally sets one parameter by name to the value whose display
// text matches, and runs processReplacing at 48 kHz stereo in 512-frame
// blocks over the same noise. Prints one line: ns/frame and real-time factor.
//
//   vsb_peer_benchmark plugin.so [seconds] ["Parameter name=Display text"]...
//   vsb_peer_benchmark plugin.so list      (parameter names and current texts)
// VSB_BENCH_RATE and VSB_BENCH_BLOCK in the environment change the rate and block size.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vst/VstAbi.h"
#include "CpuClock.h"

using namespace kyx::vst;

namespace {

constexpr int32_t kDefaultBlock = 512;

// Rate and block size of the run: set once at the start of main from
// VSB_BENCH_RATE and VSB_BENCH_BLOCK when given.
float kRate = 48000.0f;
int32_t kBlock = kDefaultBlock;
constexpr int32_t kTextSize = 256;  // generous: some plug-ins overrun the 8-character limit
constexpr int32_t kValueSteps = 1000;
constexpr intptr_t kHostVersion = 2400;
constexpr int32_t kHostGetSampleRate = 16;
constexpr int32_t kHostGetBlockSize = 17;

using vsbbench::cpuSeconds;

intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case kHostGetSampleRate: return static_cast<intptr_t>(kRate);
        case kHostGetBlockSize: return kBlock;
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s plugin.so [seconds] [\"Name=Text\"]...\n", argv[0]);
        return 2;
    }
    if (const char* rate = std::getenv("VSB_BENCH_RATE")) kRate = static_cast<float>(std::atof(rate));
    if (const char* block = std::getenv("VSB_BENCH_BLOCK")) kBlock = std::max(1, std::atoi(block));
    const bool list = argc > 2 && std::strcmp(argv[2], "list") == 0;
    const double seconds = argc > 2 && !list ? std::atof(argv[2]) : 10.0;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "main"));
    AEffect* e = entry != nullptr ? entry(&host) : nullptr;
    if (e == nullptr || e->magic != kEffectMagic || e->processReplacing == nullptr) {
        std::fprintf(stderr, "%s: no usable VST 2.x effect\n", argv[1]);
        return 1;
    }
    e->dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, kRate);
    e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    if (list) {
        for (int32_t p = 0; p < e->numParams; ++p)
            std::printf("%d\t%s\t%s\n", p, text(e, effGetParamName, p).c_str(), text(e, effGetParamDisplay, p).c_str());
        return 0;
    }
    for (int i = 3; i < argc; ++i) {
        const std::string setting = argv[i];
        const size_t eq = setting.find('=');
        if (eq == std::string::npos || !setByText(e, setting.substr(0, eq), setting.substr(eq + 1))) return 1;
    }
    e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    e->dispatcher(e, effStartProcess, 0, 0, nullptr, 0.0f);

    // Stereo in and out (more pins get silence or scratch space).
    const int32_t ins = std::max<int32_t>(e->numInputs, 2);
    const int32_t outs = std::max<int32_t>(e->numOutputs, 2);
    std::vector<std::vector<float>> inBuffers(static_cast<size_t>(ins), std::vector<float>(kBlock, 0.0f));
    std::vector<std::vector<float>> outBuffers(static_cast<size_t>(outs), std::vector<float>(kBlock, 0.0f));
    uint32_t seed = 1;
    for (int32_t i = 0; i < kBlock; ++i) {
        seed = seed * 1664525u + 1013904223u;
        inBuffers[0][static_cast<size_t>(i)] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        inBuffers[1][static_cast<size_t>(i)] = 0.8f * inBuffers[0][static_cast<size_t>(i)];
    }
    std::vector<float*> in;
    std::vector<float*> out;
    for (auto& b : inBuffers) in.push_back(b.data());
    for (auto& b : outBuffers) out.push_back(b.data());

    const int64_t blocks = static_cast<int64_t>(seconds * kRate / kBlock) + 1;
    for (int64_t b = 0; b < blocks / 10; ++b) e->processReplacing(e, in.data(), out.data(), kBlock);  // warm up
    const double start = cpuSeconds();
    for (int64_t b = 0; b < blocks; ++b) e->processReplacing(e, in.data(), out.data(), kBlock);
    const double used = cpuSeconds() - start;
    const double frames = static_cast<double>(blocks) * kBlock;
    std::printf("%.1f ns/frame %.1fx real time\n", 1e9 * used / frames, frames / kRate / used);

    e->dispatcher(e, effStopProcess, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
