// Seeded white noise for the tests and the benchmarks: a 32-bit linear
// congruential generator, so every build draws the same numbers from a seed.
#pragma once

#include <cstdint>

namespace vsbtest {

class SeededNoise {
public:
    explicit SeededNoise(uint32_t seed) : state(seed) {}

    // The generator's next state, all 32 bits.
    uint32_t nextBits() {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    // Uniform in [−scale, scale): the state read as a signed 32-bit fraction.
    float next(float scale) {
        return static_cast<float>(static_cast<int32_t>(nextBits())) * (scale / 2147483648.0f);
    }

    // Uniform in [−0.5, 0.5) from the top 24 bits.
    float nextCentred() { return static_cast<float>(nextBits() >> 8) / 16777216.0f - 0.5f; }

private:
    uint32_t state;
};

}  // namespace vsbtest
