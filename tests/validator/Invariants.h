// What must hold after every block and every host request, whatever the host
// did before: finite outputs without subnormals, the brickwall ceiling, value
// cells within 0..1, plain values within their ranges, and a state chunk that
// reloads to the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "AudioBuffers.h"
#include "HostInstance.h"

namespace vsbval {

// Plain range of every parameter, as the plug-in publishes them.
struct PlainRange {
    float min;
    float max;
};
const PlainRange& plainRange(int32_t index);

// Follows the Ceiling and Bypass cells and checks the output against the final
// limiter's threshold once bypass has been off long enough for the dry residue
// of its crossfade to be bounded, and the ceiling has been constant for the
// limiter's whole delay.
class CeilingWatch {
public:
    explicit CeilingWatch(float hostSampleRate);

    // Reads the cells before a block; a changed cell restarts its stretch.
    void observe(const Instance& plugin);
    // Checks the block's outputs (after processing) and advances the stretch.
    void check(const AudioBuffers& buffers, int32_t frames, const std::string& context);

    uint64_t checkedSamples() const { return checked_; }
    float threshold() const { return threshold_; }

private:
    static float thresholdForCell(float ceilingCell);

    double keep_;            // per-sample factor of the bypass ramp's remaining distance
    int64_t settleSamples_;  // limiter delay plus a ramp's worth of samples
    int64_t sinceCeiling_ = 0;
    int64_t sinceBypassOff_ = -1;  // -1 while bypass is on
    uint32_t ceilingBits_ = 0xFFFFFFFFu;
    uint32_t bypassBits_ = 0xFFFFFFFFu;
    float threshold_ = 0.0f;
    std::vector<float> dry_[2];  // sanitised input, delayed by the plug-in's latency
    int32_t dryPos_ = 0;
    uint64_t checked_ = 0;
};

// Every output sample finite and not subnormal.
void checkOutputs(const AudioBuffers& buffers, int32_t frames, const std::string& context);

// Every value cell a number in 0..1; with the bulk read, every plain value in range.
void checkValues(const Instance& plugin, const std::string& context);

// Saves the state, loads it back and saves again: both chunks must be identical.
void checkChunkRoundTrip(const Instance& plugin, const std::string& context);

// The real-time guard's counts since the previous call on this thread.
void checkRealtime(const std::string& context);

std::vector<uint8_t> saveChunk(const Instance& plugin);

class SignalGenerator;

// One plain stereo block of the generator's signal, then the checks that hold
// after every block: real-time guard, buffer bounds, outputs, value cells.
void processCheckedBlock(const Instance& plugin, AudioBuffers& buffers, SignalGenerator& signal,
                         int32_t frames, const std::string& context);

}  // namespace vsbval
