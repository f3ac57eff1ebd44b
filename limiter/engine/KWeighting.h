// The two-stage loudness weighting of ITU-R BS.1770 (high shelf, then high
// pass), designed for the working rate and run on one channel.
#pragma once

#include "Biquad.h"

namespace vsb {

constexpr int kKWeightingStageCount = 2;

using KWeightingCoefficients = BiquadCoefficients[kKWeightingStageCount];
using KWeightingState = BiquadState[kKWeightingStageCount];

void designKWeighting(double sampleRate, KWeightingCoefficients& stages);

// One sample through both stages; each stage's output is rounded to float.
inline float kWeight(const KWeightingCoefficients& c, KWeightingState& s, float x) {
    return processToFloat(c[1], s[1], processToFloat(c[0], s[0], x));
}

}  // namespace vsb
