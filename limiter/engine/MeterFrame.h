// The meter values the engine publishes, each in its unit, in one frame.
#pragma once

#include <cstdint>

namespace vsb {

// First element of each meter group in the frame; channel c or band b of a
// group is its first element + c or + b.
namespace meter {
constexpr int32_t kInPeak = 0;         // dBFS, left and right
constexpr int32_t kOutPeak = 2;        // dBFS, left and right
constexpr int32_t kReconPeak = 4;      // dB, left and right
constexpr int32_t kBandGr = 6;         // dB, five bands
constexpr int32_t kBandEnergy = 11;    // dBFS, five bands
constexpr int32_t kBandAuto = 16;      // dB, five bands
constexpr int32_t kFinalGr = 21;       // dB
constexpr int32_t kLoudness = 22;      // LU, momentary
constexpr int32_t kShortLoudness = 23; // LU, short term
constexpr int32_t kAutoDrive = 24;     // dB
constexpr int32_t kConfidence = 25;    // %
constexpr int32_t kCrest = 26;         // dB
constexpr int32_t kCorrelation = 27;   // −1..1
}  // namespace meter

constexpr int kNumMeterValues = meter::kCorrelation + 1;

struct MeterFrame {
    float values[kNumMeterValues] = {};
};

}  // namespace vsb
