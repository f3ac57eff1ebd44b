// The transcendental functions of the engine, in one place. They run only in
// preparation, the 64-sample control update, the analysis and the meters.
#pragma once

#include <cmath>

namespace vsb::math {

inline float expf(float x) { return std::exp(x); }
inline float powf(float x, float y) { return std::pow(x, y); }
inline float log10f(float x) { return std::log10(x); }
inline double log10(double x) { return std::log10(x); }
inline double tan(double x) { return std::tan(x); }
inline double sin(double x) { return std::sin(x); }
inline double cos(double x) { return std::cos(x); }

// 10^(dB·0.05) in single precision.
inline float dbToGain(float db) { return powf(10.0f, db * 0.05f); }

}  // namespace vsb::math
