#pragma once

namespace vsb {

constexpr int kNumMeterValues = 28;

// The 28 meter values in their units; element k belongs to parameter 31 + k.
struct MeterFrame {
    float values[kNumMeterValues] = {};
};

}  // namespace vsb
