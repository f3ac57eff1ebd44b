// The offline render: streams an input file through the hosted plug-in into
// an output file, removes the plug-in's latency so that output sample n
// belongs to input sample n, renders the tail, measures loudness of both
// sides and logs the meters.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <vector>

#include "LoudnessMeter.h"

namespace vsr {

class AudioFileReader;
class AudioFileWriter;
class HostedPlugin;
class MeterLog;

struct RenderOptions {
    int32_t blockSize = 512;
    // Upper limit of the tail after the input's end. The tail is rendered
    // for at least the plug-in's reported tail size and then until the output
    // has fallen silent.
    double maxTailSeconds = 10.0;
    // Called with the frames processed so far (input frames plus latency
    // at most, the tail not counted).
    std::function<void(int64_t)> progress;
};

// Short-term loudness of both sides, taken with every meter read.
struct LoudnessTrack {
    std::vector<double> times;
    std::vector<double> inputLufs;
    std::vector<double> outputLufs;
};

struct RenderResult {
    int64_t inputFrames = 0;
    int64_t tailFrames = 0;
    int32_t latency = 0;           // as last reported
    bool latencyChanged = false;   // the plug-in changed it during the render
    LoudnessSummary input{};
    LoudnessSummary output{};
    LoudnessTrack track;
};

// Throws std::runtime_error on a read or write error, or when *stop becomes
// non-zero (an interrupt).
RenderResult render(HostedPlugin& plugin, AudioFileReader& input, AudioFileWriter& output,
                    MeterLog* meters, const RenderOptions& options, const volatile std::sig_atomic_t* stop);

}  // namespace vsr
