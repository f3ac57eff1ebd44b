// The command line of velkspire-render.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioFileWriter.h"
#include "ParameterSettings.h"

namespace vsr {

// A type of its own lets a caller tell a wrong command line from other runtime errors.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The initial values are what an omitted option means, and an empty optional records that the
// option was not given.
struct CommandLine {
    enum class Action { Render, List, Describe, Help, Version };
    Action action = Action::Render;
    bool markdown = false;
    // Filled for Action::Render only; the other actions accept no file names.
    std::vector<std::string> inputs;  // one, unless a batch
    std::string output;               // without --out-dir
    std::optional<std::string> outDir;
    int jobs = 0;                     // 0: one per core
    std::optional<std::string> plugin;
    ParameterSettings settings;
    std::optional<std::string> metersCsv;
    std::optional<std::string> plotSvg;
    std::optional<SampleFormat> sampleFormat;
    std::optional<Container> container;  // a batch's output container
    DitherMode dither = DitherMode::Auto;
    std::optional<double> loudnessLufs;
    // Counts only together with loudnessLufs; the parser refuses --true-peak without it.
    double truePeakDb = -1.0;
    int blockSize = 512;
    double maxTailSeconds = 10.0;
    bool quiet = false;
};

// Throws UsageError.
CommandLine parseCommandLine(int argc, char** argv);

// The text is a string literal, so the caller must not free it.
const char* usageText();

}  // namespace vsr
