// Linkwitz–Riley crossover stage: Butterworth lowpass and highpass sections
// sharing their poles, and the matching allpass.
#pragma once

#include "Biquad.h"

namespace vsb {

struct CrossoverStage {
    BiquadCoefficients lowpass;
    BiquadCoefficients highpass;
    BiquadCoefficients allpass;
};

// Design frequency is limited to [10 Hz, 0.45·fs]; a NaN frequency gives 0.45·fs.
CrossoverStage designCrossover(float frequencyHz, float sampleRate);

}  // namespace vsb
