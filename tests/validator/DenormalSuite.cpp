// A signal decaying into silence, far below -300 dB and through the
// subnormal range, must cost no more to process than noise.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "HostInstance.h"
#include "Invariants.h"
#include "Random.h"
#include "Report.h"
#include "Suites.h"

namespace vsbval {

namespace {

constexpr float kRate = 48000.0f;
constexpr int32_t kBlock = 512;
constexpr int32_t kBurstSamples = 480;
constexpr int32_t kDecayPeriod = 24000;  // burst, then decay to zero and silence
constexpr double kDecayPerSample = 0.995;  // -300 dB after ~6900 samples
constexpr double kGrossRatio = 3.0;
constexpr int kRepetitions = 3;

struct Signal {
    std::vector<float> left, right;
};

Signal makeNoise(int32_t frames, Random& random) {
    Signal s{std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames))};
    for (int32_t j = 0; j < frames; ++j) {
        s.left[static_cast<size_t>(j)] = 0.5f * random.bipolar();
        s.right[static_cast<size_t>(j)] = 0.5f * random.bipolar();
    }
    return s;
}

// The double envelope keeps falling smoothly where float samples cannot: it leaves the normal
// float range about 17,400 samples after the burst and drops below the smallest subnormal at about
// 20,700. Each period has 23,520 samples of decay, so it ends in true zeros before the next burst
// resets the envelope.
Signal makeDecay(int32_t frames, Random& random) {
    Signal s{std::vector<float>(static_cast<size_t>(frames)), std::vector<float>(static_cast<size_t>(frames))};
    double envelope = 1.0;
    for (int32_t j = 0; j < frames; ++j) {
        const int32_t t = j % kDecayPeriod;
        envelope = t < kBurstSamples ? 1.0 : envelope * kDecayPerSample;
        s.left[static_cast<size_t>(j)] = static_cast<float>(envelope * random.bipolar());
        s.right[static_cast<size_t>(j)] = static_cast<float>(envelope * random.bipolar());
    }
    return s;
}

double secondsToProcess(const Instance& plugin, Signal& signal, std::vector<float>& outL,
                        std::vector<float>& outR) {
    const auto frames = static_cast<int32_t>(signal.left.size());
    const auto start = std::chrono::steady_clock::now();
    // Only whole blocks run: the 48,000 frames of a quick run make 93 blocks, and the last 384
    // samples are neither processed nor written.
    for (int32_t pos = 0; pos + kBlock <= frames; pos += kBlock) {
        float* in[2] = {signal.left.data() + pos, signal.right.data() + pos};
        float* out[2] = {outL.data() + pos, outR.data() + pos};
        plugin.process(in, out, kBlock);
    }
    const auto stop = std::chrono::steady_clock::now();
    // Called after the clock has stopped, so the check adds nothing to the measured time.
    checkRealtime("denormals");
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

void runDenormals(const SuiteConfig& config) {
    // Both signals draw from this one generator, so swapping the two make calls would change the
    // samples a seed gives.
    Random random(config.seed ^ 0xDE40u);
    const int32_t frames = (config.quick ? 1 : 4) * kDecayPeriod * 2;
    Signal noise = makeNoise(frames, random);
    Signal decay = makeDecay(frames, random);
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
    // Separate instances keep the noise out of the decaying one's internal state. Both live
    // through all repetitions, so each pass starts from the state the last one left.
    Instance noisy, decaying;
    noisy.start(kRate, kBlock);
    decaying.start(kRate, kBlock);
    // Keeps the fastest of the repetitions, since interruptions by the system only add time. The
    // huge start value gives way to the first measurement.
    double best[2] = {1e30, 1e30};
    for (int r = 0; r < kRepetitions; ++r) {
        best[0] = std::min(best[0], secondsToProcess(noisy, noise, outL, outR));
        best[1] = std::min(best[1], secondsToProcess(decaying, decay, outL, outR));
        // Both runs write the same buffers, so by now they hold the output of the decaying signal.
        // The break ends one channel's scan, giving at most one report per channel and repetition.
        for (const std::vector<float>* out : {&outL, &outR})
            for (const float v : *out)
                if (!std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL) {
                    report().fail(std::isfinite(v) ? Failure::SubnormalOutput : Failure::NonFiniteOutput,
                                  "decaying signal: output " + std::to_string(v));
                    break;
                }
    }
    // The floor avoids a division by zero if the clock measures no time at all.
    const double ratio = best[1] / std::max(best[0], 1e-9);
    char line[160];
    std::snprintf(line, sizeof line,
                  "denormals: noise %.3f s, decay into silence %.3f s for %d samples: ratio %.2f",
                  best[0], best[1], frames, ratio);
    report().note(line);
    // With noise at 0.10 s, a decay run of 0.25 s passes at 2.5 and one of 0.31 s fails at 3.1.
    if (ratio > kGrossRatio) report().fail(Failure::DenormalCost, line);
    report().addCases("denormals: timed runs", 2 * kRepetitions);
}

}  // namespace vsbval
