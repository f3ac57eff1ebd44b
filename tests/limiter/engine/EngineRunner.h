// Engines prepared the way the plug-in prepares them, and the signals that the
// output-stage tests feed through them.
#pragma once

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "LimiterEngine.h"

namespace vsbtest {

// Settings are derived after prepare, so their time constants are worked out at the given rate.
inline std::unique_ptr<vsb::LimiterEngine> preparedEngine(float rate, const vsb::EngineSettings& s = {}) {
    auto engine = std::make_unique<vsb::LimiterEngine>();
    engine->prepare(rate);
    engine->deriveSettings(s);
    return engine;
}

// Both channels start with the same length. size reads only the left one, so code that resizes
// them must keep them equal.
struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoBuffer(std::size_t n = 0) : left(n, 0.0f), right(n, 0.0f) {}
    std::size_t size() const { return left.size(); }
};

// The engine keeps its state between calls, so consecutive buffers act as one continuous signal.
inline StereoBuffer process(vsb::LimiterEngine& engine, const StereoBuffer& in) {
    StereoBuffer out(in.size());
    for (std::size_t n = 0; n < in.size(); ++n) {
        const vsb::StereoSample y = engine.processSample(in.left[n], in.right[n]);
        out.left[n] = y.left;
        out.right[n] = y.right;
    }
    return out;
}

// Feeds n samples of silence (to let ramps and averages settle).
inline void processSilence(vsb::LimiterEngine& engine, int n) {
    for (int i = 0; i < n; ++i) engine.processSample(0.0f, 0.0f);
}

// from must lie below x.size(): at the end the result is 0 / 0, and beyond it the unsigned count
// wraps.
inline double rms(const std::vector<float>& x, std::size_t from = 0) {
    double sum = 0.0;
    for (std::size_t n = from; n < x.size(); ++n) sum += static_cast<double>(x[n]) * x[n];
    return std::sqrt(sum / static_cast<double>(x.size() - from));
}

// The angle is computed from n rather than accumulated, so rounding errors do not build up over
// long signals.
inline float sine(double amplitude, double frequency, double rate, int n, double phase = 0.0) {
    constexpr double kTwoPi = 6.283185307179586;
    return static_cast<float>(amplitude * std::sin(kTwoPi * frequency * n / rate + phase));
}

}  // namespace vsbtest
