#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "HostedPlugin.h"
#include "MeterLog.h"

namespace vsr {

namespace {

constexpr int kMeterReadsPerSecond = 30;
// Below the smallest step of a 24-bit file: a tail this quiet is silence.
constexpr float kSilenceLevel = 1.0f / 16777216.0f;
constexpr double kSilenceWindowSeconds = 0.05;

// Meters are read at the plug-in's own publication period (fs / 30, in
// single precision, truncated), so each read sees a fresh publication.
int64_t meterPeriodFor(int sampleRate) {
    const auto period = static_cast<int64_t>(static_cast<float>(sampleRate) / kMeterReadsPerSecond);
    return std::max<int64_t>(period, 1);
}

// Planar buffers for the plug-in: at least stereo, and as many channels as it
// declares so that it never reads or writes beyond what it was given.
struct ChannelBuffers {
    ChannelBuffers(int32_t channels, int32_t frames)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames))) {
        for (auto& ch : data) pointers.push_back(ch.data());
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

}  // namespace

RenderResult render(HostedPlugin& plugin, AudioFileReader& input, AudioFileWriter& output,
                    MeterLog* meters, const RenderOptions& options, const volatile std::sig_atomic_t* stop) {
    const int channels = input.channels();
    const int rate = input.sampleRate();
    const int32_t block = std::max<int32_t>(options.blockSize, 1);
    RenderResult result;
    const int64_t inputFrames = input.frames();
    const int64_t minimumTail = plugin.tailSize();
    const auto maxTail = static_cast<int64_t>(std::llround(std::max(0.0, options.maxTailSeconds) * rate));
    const auto silenceWindow = std::max<int64_t>(1, static_cast<int64_t>(kSilenceWindowSeconds * rate));

    LoudnessMeter inputLoudness(channels, rate);
    LoudnessMeter outputLoudness(channels, rate);
    ChannelBuffers in(std::max(2, plugin.numInputs()), block);
    ChannelBuffers out(std::max(2, plugin.numOutputs()), block);
    std::vector<float> fileIn(static_cast<size_t>(block) * static_cast<size_t>(channels));
    std::vector<float> fileOut(fileIn.size());
    // The tail is held back until it is known where it falls silent.
    std::vector<float> tail;
    int64_t tailFrames = 0;
    int64_t tailAudible = 0;  // frames of tail up to and including the last audible one

    const int64_t meterPeriod = meterPeriodFor(rate);
    int64_t nextMeterRead = meterPeriod;
    int64_t processed = 0;
    int64_t read = 0;
    int64_t aligned = 0;  // output frames placed so far, tail included
    bool inputEnded = false;

    // Many plug-ins settle their latency only when started, so it is read
    // afterwards and before the first sample is placed.
    plugin.start(rate, block);
    plugin.latencyChanged();
    result.latency = plugin.latency();
    for (;;) {
        if (stop != nullptr && *stop != 0) throw std::runtime_error("interrupted");
        if (inputEnded && processed - result.latency >= read) {
            const bool pastMinimum = tailFrames >= minimumTail;
            const bool silentLately = tailFrames - tailAudible >= silenceWindow;
            if (tailFrames >= maxTail || (pastMinimum && silentLately)) break;
        }
        const auto n = static_cast<int32_t>(std::min<int64_t>(block, nextMeterRead - processed));

        int64_t got = 0;
        if (!inputEnded) {
            got = input.read(fileIn.data(), n);
            read += got;
            inputLoudness.add(fileIn.data(), got);
            if (got < n || (inputFrames > 0 && read >= inputFrames)) inputEnded = true;
        }
        for (int32_t i = 0; i < n; ++i) {
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(channels);
            const float left = i < got ? fileIn[at] : 0.0f;
            const float right = i < got ? fileIn[at + (channels > 1 ? 1 : 0)] : 0.0f;
            in.data[0][static_cast<size_t>(i)] = left;
            in.data[1][static_cast<size_t>(i)] = right;
        }
        plugin.process(in.pointers.data(), out.pointers.data(), n);
        // A change announced during the first call comes before any sample
        // is placed, so it still counts as the starting latency.
        if (plugin.latencyChanged() && plugin.latency() != result.latency) {
            result.latency = plugin.latency();
            result.latencyChanged = processed > 0;
        }

        // Output frame j of this call belongs to input frame processed + j - latency.
        // A latency that grows mid-way repeats positions already placed, which
        // are dropped; one that shrinks skips positions, which are filled with
        // the sample that follows, so that the output keeps its length.
        int64_t written = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t position = processed + i - result.latency;
            const float left = out.data[0][static_cast<size_t>(i)];
            const float right = out.data[1][static_cast<size_t>(i)];
            for (; aligned <= position; ++aligned) {
                if (aligned < read) {
                    fileOut[static_cast<size_t>(written) * static_cast<size_t>(channels)] = left;
                    if (channels > 1) fileOut[static_cast<size_t>(written) * 2 + 1] = right;
                    ++written;
                    continue;
                }
                tail.push_back(left);
                if (channels > 1) tail.push_back(right);
                ++tailFrames;
                if (std::fabs(left) >= kSilenceLevel || (channels > 1 && std::fabs(right) >= kSilenceLevel) ||
                    tailFrames <= minimumTail)
                    tailAudible = tailFrames;
            }
        }
        output.write(fileOut.data(), written);
        outputLoudness.add(fileOut.data(), written);
        processed += n;
        if (processed == nextMeterRead) {
            const double seconds = static_cast<double>(processed) / rate;
            if (meters != nullptr) meters->record(seconds);
            result.track.times.push_back(seconds);
            result.track.inputLufs.push_back(inputLoudness.shortTerm());
            result.track.outputLufs.push_back(outputLoudness.shortTerm());
            nextMeterRead += meterPeriod;
        }
        if (options.progress) options.progress(std::min(processed, inputFrames + result.latency));
    }
    plugin.stop();

    const int64_t keep = std::min(tailAudible, maxTail);
    output.write(tail.data(), keep);
    outputLoudness.add(tail.data(), keep);

    result.inputFrames = read;
    result.tailFrames = keep;
    result.input = inputLoudness.summary();
    result.output = outputLoudness.summary();
    return result;
}

}  // namespace vsr
