#include "Decibels.h"

#include "EngineMath.h"

namespace vsb {

namespace {

constexpr float kAmplitudeFloor = 1e-10f;
constexpr double kPowerFloor = 1e-20;
// 1 − r is floored so a gain reduction shows at most 60 dB.
constexpr float kGainFloor = 0.001f;
constexpr float kLoudnessOffset = 0.691f;

// Written so that a NaN operand loses to the floor.
inline float floorTo(float x, float floor) { return x > floor ? x : floor; }
inline double floorTo(double x, double floor) { return x > floor ? x : floor; }

}  // namespace

float linearToDb(float x) { return 20.0f * math::log10f(floorTo(x, kAmplitudeFloor)); }

float powerToDb(double x) { return static_cast<float>(10.0 * math::log10(floorTo(x, kPowerFloor))); }

float gainReductionDb(float reduction) { return -linearToDb(floorTo(1.0f - reduction, kGainFloor)); }

float loudnessLu(double power) { return powerToDb(power) - kLoudnessOffset; }

}  // namespace vsb
