#include "Renderer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "HostedPlugin.h"
#include "MeterLog.h"
#include "ProgressBar.h"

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
    result.latency = plugin.latency();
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
    bool inputEnded = false;
    ProgressBar progress("rendering", inputFrames + result.latency, options.showProgress);

    plugin.start(rate, block);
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

        // Output frame j of this call belongs to input frame processed + j - latency.
        int64_t written = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t position = processed + i - result.latency;
            if (position < 0) continue;
            const float left = out.data[0][static_cast<size_t>(i)];
            const float right = out.data[1][static_cast<size_t>(i)];
            if (position < read) {
                fileOut[static_cast<size_t>(written) * static_cast<size_t>(channels)] = left;
                if (channels > 1) fileOut[static_cast<size_t>(written) * 2 + 1] = right;
                ++written;
            } else {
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
            if (meters != nullptr) meters->record(static_cast<double>(processed) / rate);
            nextMeterRead += meterPeriod;
        }
        progress.update(processed);
    }
    plugin.stop();

    const int64_t keep = std::min(tailAudible, maxTail);
    output.write(tail.data(), keep);
    outputLoudness.add(tail.data(), keep);
    progress.finish();

    result.inputFrames = read;
    result.tailFrames = keep;
    result.input = inputLoudness.summary();
    result.output = outputLoudness.summary();
    return result;
}

}  // namespace vsr
