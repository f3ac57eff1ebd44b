// The engine's ramps, one-pole steps towards their targets, over the samples
// of a run.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "OnePole.h"
#include "lanes/Lanes.h"
#include "lanes/RunLanes.h"

namespace vsb {

inline float rampStep(float value, float target, float coef) {
    stepOnePole(value, target, coef);
    return value;
}

// A step that returns its input bit for bit returns it again for as long as
// target and coefficient stay: the ramp sits still for the whole run.
inline bool rampSettled(float value, float target, float coef) {
    return std::bit_cast<uint32_t>(rampStep(value, target, coef)) == std::bit_cast<uint32_t>(value);
}

// A ramp that sits still from `from` on in a run array: stored up to the
// array's end, as a run's later stretch stores its own steps again and no
// stage reads past the run. Fixed-length stores cost less than a loop up to
// the run's end: from the start the whole array, from inside one unaligned
// vector over the ragged start and whole vectors on to the end, within the
// last vector a single and a pair.
template <int32_t size>
inline void fillFrom(float (&out)[size], int32_t from, float value) {
    using Lanes = simd::Float4;
    constexpr int32_t kLanes = sizeof(Lanes) / sizeof(float);
    static_assert(size % kLanes == 0);
    const Lanes v = value - Lanes{};  // x − (+0) keeps every x, −0 included
    if (from == 0) {
        simd::fillAll(out, value);
    } else if (from <= size - kLanes) {
        std::memcpy(out + from, &v, sizeof v);
        for (int32_t i = (from | (kLanes - 1)) + 1; i < size; i += kLanes) std::memcpy(out + i, &v, sizeof v);
    } else {
        // The last one to three: one alone where odd, then the last two.
        const int32_t rest = size - from;
        if ((rest & 1) != 0) out[from] = value;
        if ((rest & 2) != 0) {
            out[size - 2] = value;
            out[size - 1] = value;
        }
    }
}

// Steps [from, to) of a ramp, each step's value stored in `out`; a ramp that
// sits still only fills (up to the end of `out`). Returns the value after the
// last step.
template <int32_t size>
inline float rampRun(float value, float target, float coef, float (&out)[size], int32_t from, int32_t to) {
    if (rampSettled(value, target, coef)) {
        fillFrom(out, from, value);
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
