// The decaying peak hold of the meters: the larger of the new value and the
// hold decayed by one sample.
#pragma once

#include <algorithm>

namespace vsb {

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace vsb
