// An offline master at a loudness: renders a file in passes, each with its
// own plug-in instance, setting Input Gain from the loudness the previous
// passes reached (a secant step on gain against loudness) and the Ceiling
// from the true-peak limit, until the output's integrated loudness lands
// within 0.1 LU of the target with its true peak under the limit. Only the
// pass that lands is written.
#pragma once

#include <csignal>
#include <functional>

#include "FileRender.h"

namespace vsr {

struct LoudnessGoal {
    double lufs = -14.0;
    double truePeakDb = -1.0;
};

struct PassReport {
    int pass = 0;
    double inputGainDb = 0.0;
    double ceilingDb = 0.0;
    double lufs = 0.0;
    double truePeakDb = 0.0;
    bool landed = false;
};

// Throws std::runtime_error saying why the goal cannot be reached (the plug-in
// has no Input Gain and Ceiling, the gain range or the ceiling range ends
// first, the input is silent).
FileReport renderAtLoudness(const RenderRequest& request, const LoudnessGoal& goal,
                            const std::function<void(const PassReport&)>& onPass,
                            const std::function<void(double)>& progress, const volatile std::sig_atomic_t* stop);

}  // namespace vsr
