// The engine's one-pole ramps, x += c·(target − x) per sample, over the
// samples of a run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vsb {

inline float rampStep(float value, float target, float coef) { return value + coef * (target - value); }

// A step that returns its input bit for bit returns it again for as long as
// target and coefficient stay: the ramp sits still for the whole run.
inline bool rampSettled(float value, float target, float coef) {
    return std::bit_cast<uint32_t>(rampStep(value, target, coef)) == std::bit_cast<uint32_t>(value);
}

// Steps [from, to) of a ramp, each step's value stored in `out`; a ramp that
// sits still only fills. Returns the value after the last step.
inline float rampRun(float value, float target, float coef, float* out, int32_t from, int32_t to) {
    if (rampSettled(value, target, coef)) {
        std::fill(out + from, out + to, value);
        return value;
    }
    for (int32_t i = from; i < to; ++i) {
        value = rampStep(value, target, coef);
        out[i] = value;
    }
    return value;
}

// The same without storing the steps.
inline float rampAdvance(float value, float target, float coef, int32_t steps) {
    if (rampSettled(value, target, coef)) return value;
    for (int32_t i = 0; i < steps; ++i) value = rampStep(value, target, coef);
    return value;
}

}  // namespace vsb
