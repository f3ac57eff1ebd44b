// A one-page SVG picture of a render: input and output short-term loudness
// with the output's peaks, the target and the ceiling; the gain reduction of
// every band and of the final limiter; and the Auto Master drive, over time.
// Hand-written SVG, readable in any browser.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace vsr {

class MeterLog;
struct LoudnessTrack;

struct PlotLabels {
    std::string title;
    std::string subtitle;
    std::optional<double> targetLufs;  // drawn when the render aims at a loudness
    std::optional<double> ceilingDb;
    bool autoMaster = false;
};

void writeMeterPlot(std::FILE* out, const MeterLog& log, const LoudnessTrack& track, const PlotLabels& labels);

}  // namespace vsr
