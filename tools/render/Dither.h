// TPDF dither for integer output: before rounding, every sample gets the sum
// of two independent uniform values of one step each (a triangular density
// over +-1 step), which turns the rounding error into a steady noise floor
// free of the signal's harmonics. The noise comes from a fixed seed, so the
// same render writes the same file.
#pragma once

#include <cstdint>

namespace vsr {

class Dither {
public:
    // step: the size of one step of the written format, in full-scale units.
    explicit Dither(float step, uint32_t seed = kDefaultSeed);

    void apply(float* samples, int64_t count);

    static constexpr uint32_t kDefaultSeed = 0x5eed1234u;

private:
    float uniform();

    float step_;
    uint32_t state_;
};

}  // namespace vsr
