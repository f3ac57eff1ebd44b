// The transcendental functions of the engine, in one place. They run only in
// preparation, the 64-sample control update, the analysis and the meters.
// Engine code calls these wrappers, never <cmath> directly, so that the
// implementations can be swapped for deterministic ones in one spot.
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

constexpr double kPi = 3.141592653589793;

// 10^(dB·0.05) in single precision.
inline float dbToGain(float db) { return powf(10.0f, db * 0.05f); }

// A time constant of `samples` samples (seconds × fs, a float product) as the
// per-sample factor of a decaying hold. Fewer than one sample counts as one,
// so a zero or negative time cannot divide by zero; NaN counts as one too.
inline float decayFactor(float samples) { return expf(-1.0f / std::fmax(samples, 1.0f)); }

// The same time constant as the coefficient c of a smoothing step x += c·(t − x).
inline float onePoleCoefficient(float samples) { return 1.0f - decayFactor(samples); }

}  // namespace vsb::math
