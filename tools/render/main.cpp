// velkspire-render: renders audio files through the VelkSpireBand plug-in
// (or another VST 2 plug-in) the way a host would, and reports loudness,
// peaks and gain reduction.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <thread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioFileWriter.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "FileRender.h"
#include "HostedPlugin.h"
#include "LoudnessSearch.h"
#include "ParameterSettings.h"
#include "ParameterTable.h"
#include "PluginDescription.h"
#include "TextUtil.h"

namespace vsr {
namespace {

constexpr const char* kDefaultPluginFile = "VelkSpireBand.so";

// Set by the signal handler and handed by address to runBatch(), which is how an interrupt reaches
// the renders. A volatile sig_atomic_t is what a handler may write portably.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

std::string programFolder() {
    std::vector<char> buffer(4096);
    // readlink does not terminate the text, so the path is built from the returned length. On
    // failure the current folder stands in.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string path(buffer.data(), static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The build puts the plug-in next to the program; an installation puts the
// program in <prefix>/bin and the plug-in in <prefix>/lib/vst.
std::string defaultPluginPath() {
    const std::string folder = programFolder();
    const std::string candidates[] = {folder + "/" + kDefaultPluginFile,
                                      folder + "/../lib/vst/" + kDefaultPluginFile};
    // The first readable candidate wins, so a plug-in beside the program takes precedence over an
    // installed one.
    for (const std::string& c : candidates)
        if (access(c.c_str(), R_OK) == 0) return c;
    throw std::runtime_error(std::string("no ") + kDefaultPluginFile + " found in " + folder + " or " +
                             folder + "/../lib/vst; name one with --plugin PATH");
}

// Prints the report of a single render: the plug-in, the files and format, then input and output
// levels side by side. Durations are frames divided by the rate, so 72000 frames at 48000 Hz print
// as 1.500 s.
void printSummary(const RenderRequest& request, const FileReport& f) {
    const RenderResult& r = f.result;
    const double rate = f.sampleRate;
    std::printf("%s\n", f.pluginLine.c_str());
    std::printf("%s -> %s: %d Hz, %s, %.3f s + %.3f s tail, %s, latency of %d samples removed%s\n",
                request.input.c_str(), request.output.c_str(), f.sampleRate, f.channels == 1 ? "mono" : "stereo",
                static_cast<double>(r.inputFrames) / rate, static_cast<double>(r.tailFrames) / rate,
                f.formatText.c_str(), r.latency, r.latencyChanged ? " (it changed during the render)" : "");
    if (!f.settingsText.empty()) std::printf("settings: %s\n", f.settingsText.c_str());
    std::printf("\n%-16s %12s %12s\n", "", "input", "output");
    std::printf("%-16s %12s %12s\n", "integrated", formatLevel(r.input.integratedLufs, "LUFS").c_str(),
                formatLevel(r.output.integratedLufs, "LUFS").c_str());
    std::printf("%-16s %12s %12s\n", "loudness range", formatLevel(r.input.rangeLu, "LU").c_str(),
                formatLevel(r.output.rangeLu, "LU").c_str());
    std::printf("%-16s %12s %12s\n", "true peak", formatLevel(r.input.truePeakDb, "dBTP").c_str(),
                formatLevel(r.output.truePeakDb, "dBTP").c_str());
    std::printf("%-16s %12s %12s\n", "sample peak", formatLevel(r.input.samplePeakDb, "dBFS").c_str(),
                formatLevel(r.output.samplePeakDb, "dBFS").c_str());
    std::printf("(loudness range from short-term values once a second, as libebur128 takes them)\n");
    if (!f.reductionText.empty()) std::printf("\nlargest gain reduction: %s\n", f.reductionText.c_str());
}

// Prints one row per file. Both vectors run in parallel, outcomes[i] belonging to requests[i], and
// a file without a report gets its error text in place of the figures.
void printBatchTable(const std::vector<RenderRequest>& requests, const std::vector<BatchOutcome>& outcomes) {
    std::printf("%-28s %10s %10s %8s %10s %10s %9s\n", "file", "in LUFS", "out LUFS", "LRA", "out dBTP",
                "out dBFS", "final GR");
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string name = fileName(requests[i].output);
        if (!outcomes[i].report) {
            std::printf("%-28s failed: %s\n", name.c_str(), outcomes[i].error.c_str());
            continue;
        }
        const FileReport& f = *outcomes[i].report;
        const RenderResult& r = f.result;
        std::printf("%-28s %10s %10s %8s %10s %10s %9s\n", name.c_str(),
                    formatFixed(r.input.integratedLufs, 1).c_str(), formatFixed(r.output.integratedLufs, 1).c_str(),
                    formatFixed(r.output.rangeLu, 1).c_str(), formatFixed(r.output.truePeakDb, 1).c_str(),
                    formatFixed(r.output.samplePeakDb, 1).c_str(),
                    f.largestFinalReduction ? (formatFixed(*f.largestFinalReduction, 1) + " dB").c_str() : "-");
    }
}

std::string passLine(const PassReport& p) {
    // Only a positive gain needs an explicit sign, as a negative number brings its own: 3.5 prints
    // as "+3.50" and -2 as "-2.00".
    return "pass " + std::to_string(p.pass) + ": input gain " + (p.inputGainDb > 0 ? "+" : "") +
           formatFixed(p.inputGainDb, 2) + " dB, ceiling " + formatFixed(p.ceilingDb, 2) + " dB -> " +
           formatFixed(p.lufs, 2) + " LUFS, " + formatFixed(p.truePeakDb, 2) + " dBTP" + (p.landed ? ", landed" : "");
}

unsigned defaultJobs() {
    // The standard lets this return 0 when the number of cores is unknown, and a batch needs at
    // least one job.
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Cuts at the last dot only, so "take.1.wav" gives "take.1". A leading dot starts a hidden file's
// name, not an extension, so ".wav" stays whole.
std::string stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A batch output keeps the input's name; the container is the one asked for,
// else the input's when the tool writes it, else FLAC.
std::string batchOutput(const CommandLine& cmd, const std::string& input) {
    const std::string name = fileName(input);
    const size_t dot = name.rfind('.');
    // With no container asked for and an extension the tool knows, the name is kept unchanged, and
    // the output differs from the input only by its folder.
    if (!cmd.container && containerOf(name)) return *cmd.outDir + "/" + name;
    const Container c = cmd.container ? *cmd.container : Container::Flac;
    const std::string keptExtension = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Keep the input's spelling of the extension (".aif") when it names the container asked for.
    const std::string ext = containerOf(name) == c ? keptExtension : extensionOf(c);
    return *cmd.outDir + "/" + stem(name) + "." + ext;
}

// Resolves links and relative parts so that two spellings of one existing file compare equal.
// realpath fails for a file that does not exist yet, and the path then comes back as it was
// spelled.
std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string out = resolved;
    // realpath allocated this buffer with malloc because it was given a null one, so it must go
    // back through free.
    std::free(resolved);
    return out;
}

// Handles the actions that load the plug-in without rendering. The JSON is printed exactly as the
// plug-in returns it, and both it and the Markdown table return before any settings are applied,
// so settings affect only the plain table.
int listOrDescribe(const CommandLine& cmd, const std::string& pluginPath) {
    HostedPlugin plugin(pluginPath);
    if (cmd.action == CommandLine::Action::Describe) {
        const auto json = plugin.describe();
        if (!json) throw std::runtime_error(pluginPath + " does not describe itself (no JSON descriptor)");
        std::printf("%s\n", json->c_str());
        return 0;
    }
    const PluginDescription description = describePlugin(plugin);
    if (cmd.markdown) {
        if (!description.described)
            throw std::runtime_error(pluginPath + " does not describe itself; no Markdown table without ids and ranges");
        printParameterMarkdown(stdout, description);
        return 0;
    }
    // Must come before printing, since the table shows the plug-in's current values.
    applySettings(plugin, description, cmd.settings);
    printParameterTable(stdout, plugin, description);
    return 0;
}

// Turns the command line into one request per input and checks all output paths before any
// rendering starts, so a clash stops the run with nothing written.
std::vector<RenderRequest> requestsFor(const CommandLine& cmd, const std::string& pluginPath) {
    std::vector<RenderRequest> requests;
    std::set<std::string> outputs;
    for (const std::string& input : cmd.inputs) {
        RenderRequest r;
        r.input = input;
        r.output = cmd.outDir ? batchOutput(cmd, input) : cmd.output;
        r.pluginPath = pluginPath;
        r.settings = cmd.settings;
        r.metersCsv = cmd.metersCsv;
        r.plotSvg = cmd.plotSvg;
        r.sampleFormat = cmd.sampleFormat;
        r.dither = cmd.dither;
        r.blockSize = cmd.blockSize;
        r.maxTailSeconds = cmd.maxTailSeconds;
        // insert() reports false when the path is already in the set. "a/kick.wav" and
        // "b/kick.wav" clash this way, as both map to "kick.wav" in the output folder. Without an
        // output folder every input maps to the same output, so a second input is refused too.
        if (!outputs.insert(canonical(r.output)).second)
            throw std::runtime_error("two inputs would both be written to " + r.output);
        // Happens when the output folder is the input's own and the name is kept; the finished
        // render would replace its source.
        if (canonical(r.output) == canonical(input))
            throw std::runtime_error(r.output + " would overwrite its own input; choose another --out-dir");
        requests.push_back(std::move(r));
    }
    return requests;
}

// Renders one file or a batch through the same runBatch() call; having an output folder is what
// makes it a batch, even with a single input. One failed file does not hide the others: errors go
// to stderr one by one, the results to stdout, and the return value is 1 if any file failed.
int renderFiles(const CommandLine& cmd, const std::string& pluginPath) {
    if (cmd.outDir && !isFolder(*cmd.outDir)) throw std::runtime_error("output folder not found: " + *cmd.outDir);
    const std::vector<RenderRequest> requests = requestsFor(cmd, pluginPath);
    const bool batch = cmd.outDir.has_value();
    BatchOptions options;
    // Zero or a negative number of jobs means one per core.
    options.jobs = cmd.jobs > 0 ? cmd.jobs : static_cast<int>(defaultJobs());
    options.showProgress = !cmd.quiet;
    options.progressLabel = batch ? std::to_string(requests.size()) + " files" : "rendering";
    if (cmd.loudnessLufs) options.loudness = LoudnessGoal{*cmd.loudnessLufs, cmd.truePeakDb};
    if (!cmd.quiet)
        options.onPass = [&](size_t i, const PassReport& p) {
            std::printf("%s%s\n", batch ? (fileName(requests[i].input) + " ").c_str() : "", passLine(p).c_str());
            // Flushed at once so that each pass shows up while the search is still running, even
            // when stdout is a pipe.
            std::fflush(stdout);
        };
    if (cmd.dither == DitherMode::Tpdf && cmd.sampleFormat == SampleFormat::Float)
        std::fprintf(stderr, "warning: float output is never dithered\n");
    const std::vector<BatchOutcome> outcomes = runBatch(requests, options, &interrupted);

    int failed = 0;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].report) continue;
        ++failed;
        std::fprintf(stderr, "velkspire-render: %s%s\n", batch ? (requests[i].input + ": ").c_str() : "",
                     outcomes[i].error.c_str());
    }
    if (!cmd.quiet) {
        // Indexing element 0 relies on the command line having named at least one input.
        if (!batch && outcomes[0].report) printSummary(requests[0], *outcomes[0].report);
        if (batch) printBatchTable(requests, outcomes);
    }
    if (batch && failed > 0)
        std::fprintf(stderr, "velkspire-render: %d of %zu files failed\n", failed, requests.size());
    return failed > 0 ? 1 : 0;
}

int run(const CommandLine& cmd) {
    // The default is searched for only when no plug-in was named, so a missing default cannot stop
    // a run that names its own.
    const std::string pluginPath = cmd.plugin ? *cmd.plugin : defaultPluginPath();
    if (cmd.action == CommandLine::Action::Render) return renderFiles(cmd, pluginPath);
    return listOrDescribe(cmd, pluginPath);
}

}  // namespace
}  // namespace vsr

// Exit codes are 0 for success, 1 for a failed run and 2 for a command line that could not be
// understood. Help and version are answered before a plug-in is searched for or loaded, so they
// work without one.
int main(int argc, char** argv) {
    using namespace vsr;
    CommandLine cmd;
    try {
        cmd = parseCommandLine(argc, argv);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "velkspire-render: %s\n(velkspire-render --help shows the options)\n", e.what());
        return 2;
    }
    if (cmd.action == CommandLine::Action::Help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (cmd.action == CommandLine::Action::Version) {
        std::printf("velkspire-render %s\n", VSR_VERSION);
        return 0;
    }
    // From here on an interrupt no longer ends the process directly; it sets the flag, and a
    // render that sees it throws, which lets destructors run on the way out.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return run(cmd);
    } catch (const std::exception& e) {
        // Sends buffered results out before the error, so the two appear in order when both
        // streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "velkspire-render: %s\n", e.what());
        return 1;
    }
}
