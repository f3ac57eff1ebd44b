// Decibel conversions shared by the analysis and the meters; every logarithm
// has a floor, so silence gives finite values.
#pragma once

namespace vsb {

// 20·log10(max(x, 1e-10)), single precision.
float linearToDb(float x);
// 10·log10(max(x, 1e-20)) in double, rounded to single.
float powerToDb(double x);
// A gain reduction carried as 1 − gain, in dB (at most 60 dB).
float gainReductionDb(float reduction);
// Loudness of a K-weighted power: its level minus 0.691.
float loudnessLu(double power);

}  // namespace vsb
