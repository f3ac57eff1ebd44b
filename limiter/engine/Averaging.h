// The one-pole averages of the measurements in double precision, the float
// coefficients widened: stepOnePole on the measured value.
#pragma once

#include "OnePole.h"

namespace vsb {

inline double square(float x) { return static_cast<double>(x) * static_cast<double>(x); }

inline double averageStep(double average, double coef, double v) {
    stepOnePole(average, v, coef);
    return average;
}

// Power of a stereo pair, L² + R², and its mean square, (L² + R²)/2.
inline double stereoPower(float left, float right) { return square(left) + square(right); }
inline double stereoMeanSquare(float left, float right) { return stereoPower(left, right) * 0.5; }

}  // namespace vsb
