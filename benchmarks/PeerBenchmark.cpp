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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CpuClock.h"
#include "LoadedEffect.h"

namespace {

using vsbbench::cpuSeconds;

// One loaded effect and its batch times.
struct Subject {
    std::unique_ptr<LoadedEffect> effect;
    std::vector<double> batchSeconds;
};

// About `seconds` of audio in the effect's blocks; returns the frames run.
int64_t runFor(LoadedEffect& e, double seconds) {
    const int64_t blocks = std::max<int64_t>(1, static_cast<int64_t>(seconds * e.sampleRate() / e.blockFrames()));
    for (int64_t b = 0; b < blocks; ++b) e.processNext();
    return blocks * e.blockFrames();
}

}  // namespace

int main(int argc, char** argv) {
    float rate = LoadedEffect::kDefaultRate;
    int32_t block = LoadedEffect::kDefaultBlock;
    if (const char* r = std::getenv("VSB_BENCH_RATE")) rate = static_cast<float>(std::atof(r));
    if (const char* b = std::getenv("VSB_BENCH_BLOCK")) block = std::max(1, std::atoi(b));
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) {
        std::unique_ptr<LoadedEffect> e = LoadedEffect::open(argv[2], rate, block);
        if (e == nullptr) return 1;
        for (const std::string& line : e->parameterLines()) std::printf("%s\n", line.c_str());
        return 0;
    }
    int arg = 1;
    const int rounds = arg < argc && std::strcmp(argv[arg], "--") != 0 ? std::max(1, std::atoi(argv[arg++])) : 10;
    // Effects: "--", the library, then its settings.
    std::vector<Subject> subjects;
    while (arg < argc) {
        if (std::strcmp(argv[arg], "--") != 0 || arg + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [rounds] -- plugin.so [\"Name=Text\"]... [-- ...]\n", argv[0]);
            return 2;
        }
        const char* path = argv[arg + 1];
        std::vector<std::string> settings;
        for (arg += 2; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) settings.emplace_back(argv[arg]);
        Subject s;
        s.effect = LoadedEffect::load(path, settings, rate, block);
        if (s.effect == nullptr) return 1;
        subjects.push_back(std::move(s));
    }
    if (subjects.empty()) {
        std::fprintf(stderr, "no effect given\n");
        return 2;
    }

    constexpr double kBatchSeconds = 1.0;  // of audio
    for (auto& s : subjects) runFor(*s.effect, kBatchSeconds);  // warm up: caches, clocks, settling
    std::vector<double> frames(subjects.size());
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < subjects.size(); ++k) {
            Subject& s = subjects[k];
            const double start = cpuSeconds();
            frames[k] = static_cast<double>(runFor(*s.effect, kBatchSeconds));
            s.batchSeconds.push_back(cpuSeconds() - start);
        }
    }
    for (size_t k = 0; k < subjects.size(); ++k) {
        std::vector<double> t = subjects[k].batchSeconds;
        std::sort(t.begin(), t.end());
        std::printf("%.1f %.1f\n", 1e9 * t.front() / frames[k], 1e9 * t[t.size() / 2] / frames[k]);
    }
    return 0;
}
