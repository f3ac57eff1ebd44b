// Test signals for the host side: noise, tones, full-scale squares,
// inter-sample-peak tones, impulses, DC, silence, subnormals, hot signals
// beyond the input clamp and non-finite samples.
#pragma once

#include <cstdint>

#include "Random.h"

namespace vsbval {

enum class Signal { Silence, Noise, Sine, QuarterRate, Square, Impulses, Dc, Subnormal, Hot, NonFinite };

class SignalGenerator {
public:
    explicit SignalGenerator(uint64_t seed) : random_(seed) {}

    // Picks a new signal; `loud` keeps to signals that drive the limiters.
    void choose(bool loud);
    void set(Signal signal, float amplitude);
    void fill(float* left, float* right, int32_t frames);
    Signal signal() const { return signal_; }

private:
    Random random_;
    Signal signal_ = Signal::Noise;
    float amplitude_ = 0.5f;
    double phase_ = 0.0;
    double step_ = 0.01;
};

}  // namespace vsbval
