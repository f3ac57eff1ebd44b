// The one-pole averages of the measurements, x += c·(v − x) in double
// precision with the float coefficient widened: shared by the per-sample
// measurements and their block forms so that both compute the same bits.
#pragma once

namespace vsb {

inline double square(float x) { return static_cast<double>(x) * static_cast<double>(x); }

inline double averageStep(double average, double coef, double v) { return average + coef * (v - average); }

// Mean square of a stereo pair, (L² + R²)/2.
inline double stereoMeanSquare(float left, float right) { return (square(left) + square(right)) * 0.5; }

}  // namespace vsb
