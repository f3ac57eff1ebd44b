#include "Dither.h"

namespace vsr {

Dither::Dither(float step, uint32_t seed) : step_(step), state_(seed != 0 ? seed : kDefaultSeed) {}

// xorshift32: plenty for dither noise, and the same on every machine.
float Dither::uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
}

void Dither::apply(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const float a = uniform();
        const float b = uniform();
        samples[i] += (a - b) * step_;
    }
}

}  // namespace vsr
