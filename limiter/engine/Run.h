// The engine's unit of work is the run: at most kRunSamples consecutive
// samples, which each stage takes whole before the next stage takes them.
// A host block is cut into runs; a run never spans an analysis except at its
// last sample.
#pragma once

#include <cstdint>

namespace vsb {

constexpr int32_t kRunSamples = 64;

struct StereoSample {
    float left = 0.0f;
    float right = 0.0f;
};

// The stereo samples of a run.
struct StereoRun {
    float left[kRunSamples];
    float right[kRunSamples];
};

}  // namespace vsb
