// A one-page SVG picture of a render: output loudness (momentary and short
// term) and the gain reduction of every band and of the final limiter over
// time. Hand-written SVG, readable in any browser.
#pragma once

#include <cstdio>
#include <string>

namespace vsr {

class MeterLog;

void writeMeterPlot(std::FILE* out, const MeterLog& log, const std::string& title,
                    const std::string& subtitle);

}  // namespace vsr
