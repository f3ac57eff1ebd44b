// One input file rendered into one output file with its own plug-in
// instance: loads and sets up the plug-in, renders, and writes the output,
// the meter CSV and the plot, all or nothing.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "AudioFileWriter.h"
#include "ParameterSettings.h"
#include "Renderer.h"

namespace vsr {

struct RenderRequest {
    std::string input;
    std::string output;
    std::string pluginPath;
    ParameterSettings settings;
    std::optional<std::string> metersCsv;
    std::optional<std::string> plotSvg;
    std::optional<SampleFormat> sampleFormat;
    DitherMode dither = DitherMode::Auto;
    int32_t blockSize = 512;
    double maxTailSeconds = 10.0;
    // The loudness the render aims at, for the plot.
    std::optional<double> loudnessTarget;
};

struct FileReport {
    std::string pluginLine;     // name, version, vendor and path
    std::string settingsText;   // the program and the values set, as the plug-in shows them
    std::string formatText;     // what was written, e.g. "16-bit wav, TPDF dither"
    int sampleRate = 0;
    int channels = 0;
    RenderResult result;
    // Largest gain reduction per band and of the final limiter, as text;
    // empty without the plug-in's meters.
    std::string reductionText;
    std::optional<float> largestFinalReduction;
};

// The error an interrupt raises, so that callers can tell it from a failure.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// accept decides, once the render is done, whether its files are kept; with
// false nothing is written. progress gets the fraction done (0..1). Throws
// std::runtime_error with a readable reason.
FileReport renderFile(const RenderRequest& request, const std::function<void(double)>& progress,
                      const std::function<bool(const FileReport&)>& accept,
                      const volatile std::sig_atomic_t* stop);

}  // namespace vsr
