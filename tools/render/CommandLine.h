// The command line of velkspire-render.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "AudioFileWriter.h"
#include "ParameterSettings.h"

namespace vsr {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    enum class Action { Render, List, Describe, Help, Version };
    Action action = Action::Render;
    bool markdown = false;
    std::string input;
    std::string output;
    std::optional<std::string> plugin;
    ParameterSettings settings;
    std::optional<std::string> metersCsv;
    std::optional<std::string> plotSvg;
    std::optional<SampleFormat> sampleFormat;
    int blockSize = 512;
    double maxTailSeconds = 10.0;
    bool quiet = false;
};

// Throws UsageError.
CommandLine parseCommandLine(int argc, char** argv);

const char* usageText();

}  // namespace vsr
