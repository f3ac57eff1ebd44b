// Deterministic random numbers (splitmix64): the same seed gives the same
// sequence on every build, unlike the standard distributions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vsbval {

class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // Uniform in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) {
        return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
    }
    bool chance(double p) { return uniform() < p; }
    float bipolar() { return static_cast<float>(uniform() * 2.0 - 1.0); }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N]) {
        return items[next() % N];
    }

private:
    uint64_t state_;
};

}  // namespace vsbval
