// Cost of processReplacing at 48 kHz stereo with 512-frame blocks: nanoseconds
// per stereo frame and the real-time factor (seconds of audio per CPU second),
// for the plug-in linked in and for the built .so loaded as a host loads it.
// Prints figures only; nothing here passes or fails.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VelkSpireBand.h"
#include "vst/VstDispatcher.h"
#include "vst/VstEntry.h"
#include "CpuClock.h"
#include "NoiseStream.h"

using namespace kyx::vst;

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 512;
// Index of the parameter that measure() switches between 0 and 1.
constexpr int32_t kAutoMasterParam = 3;

using vsbbench::cpuSeconds;

// Answers the version query alone; rate and block size reach the effect through the dispatcher
// calls in measure().
intptr_t host(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

struct Figures {
    double nsPerFrame;
    double realTimeFactor;
};

// Sets up the effect, runs a tenth of the blocks untimed, then times the rest of the work as one
// stretch and divides by the frames processed.
Figures measure(AEffect* effect, bool autoMaster, double seconds) {
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, kRate);
    effect->dispatcher(effect, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    effect->setParameter(effect, kAutoMasterParam, autoMaster ? 1.0f : 0.0f);

    // Created anew for each call, so every figure is taken over the same samples from the same
    // starting point.
    NoiseStream noise(kBlock);
    std::vector<float> outL(kBlock), outR(kBlock);
    // Null until run() has noise.next() fill both pointers, which therefore has to come before
    // processReplacing.
    float* in[2] = {};
    float* out[2] = {outL.data(), outR.data()};
    const auto run = [&] {
        noise.next(in[0], in[1]);
        effect->processReplacing(effect, in, out, kBlock);
    };

    // The + 1 guarantees a block even for 0 seconds, which keeps the division below from having
    // zero frames. For 30 seconds, 30 * 48000 / 512 = 2812.5 gives 2813 blocks, with 281 more as
    // warm-up.
    const int64_t blocks = static_cast<int64_t>(seconds * kRate / kBlock) + 1;
    for (int64_t b = 0; b < blocks / 10; ++b) run();  // warm up
    const double start = cpuSeconds();
    for (int64_t b = 0; b < blocks; ++b) run();
    const double used = cpuSeconds() - start;
    const double frames = static_cast<double>(blocks) * kBlock;
    // With 2813 blocks, or 1440256 frames, and 0.5 s of CPU time, this gives about 347 ns per
    // frame and 60 times real time.
    return {1e9 * used / frames, frames / kRate / used};
}

void report(const char* how, AEffect* effect, double seconds) {
    // Both cases use the same effect instance, so the second starts from the state the first left
    // behind.
    for (const bool autoMaster : {false, true}) {
        const Figures f = measure(effect, autoMaster, seconds);
        std::printf("%-10s %-12s %9.1f ns/frame %8.1fx real time\n", how,
                    autoMaster ? "auto master" : "defaults", f.nsPerFrame, f.realTimeFactor);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;  // seconds of audio per figure
    const char* pluginPath = argc > 2 ? argv[2] : VSB_PLUGIN_PATH;

    // The linked plug-in is measured and closed before the library is loaded, so its figures are
    // printed even if loading fails.
    AEffect* linked = createEffect(&host, []() -> kyx::Plugin* { return new vsb::VelkSpireBand; });
    report("linked", linked, seconds);
    dispatch(linked, effClose, 0, 0, nullptr, 0.0f);

    void* library = dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", pluginPath, dlerror());
        return 1;
    }
    // This local hides the program's own main() for the rest of the function. A missing symbol
    // gives null, which ends in the "no plug-in" message.
    auto main = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    AEffect* loaded = main != nullptr ? main(&host) : nullptr;
    if (loaded == nullptr) {
        std::fprintf(stderr, "%s: no plug-in\n", pluginPath);
        return 1;
    }
    report("loaded .so", loaded, seconds);
    loaded->dispatcher(loaded, effClose, 0, 0, nullptr, 0.0f);
    // Only after effClose, whose code lives in the library being unmapped.
    dlclose(library);
    return 0;
}
