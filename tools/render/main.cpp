// velkspire-render: renders audio files through the VelkSpireBand plug-in
// (or another VST 2 plug-in) the way a host would, and reports loudness,
// peaks and gain reduction.
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AudioFileReader.h"
#include "AudioFileWriter.h"
#include "CommandLine.h"
#include "HostedPlugin.h"
#include "MeterLog.h"
#include "MeterPlot.h"
#include "ParameterSettings.h"
#include "ParameterTable.h"
#include "PluginDescription.h"
#include "ReplacingFile.h"
#include "Renderer.h"
#include "TextUtil.h"

namespace vsr {
namespace {

constexpr const char* kDefaultPluginFile = "VelkSpireBand.so";
constexpr int kMaxChannels = 2;

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

std::string programFolder() {
    std::vector<char> buffer(4096);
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
    for (const std::string& c : candidates)
        if (access(c.c_str(), R_OK) == 0) return c;
    throw std::runtime_error(std::string("no ") + kDefaultPluginFile + " found in " + folder + " or " +
                             folder + "/../lib/vst; name one with --plugin PATH");
}

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string db(double v, const char* unit) {
    if (!std::isfinite(v)) return std::string("-inf ") + unit;
    return formatFixed(v, 1) + " " + unit;
}

std::string bandLabel(const std::string& meterName) {
    const std::string suffix = " GR";
    if (meterName.size() > suffix.size() && meterName.compare(meterName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return meterName.substr(0, meterName.size() - suffix.size());
    return meterName;
}

void printSummary(const CommandLine& cmd, const HostedPlugin& plugin, const PluginDescription& d,
                  const std::vector<int32_t>& changed, const AudioFileReader& input,
                  const RenderResult& r, const MeterLog* meters) {
    const double rate = input.sampleRate();
    std::printf("%s %d by %s (%s)\n", d.name.c_str(), d.version, d.vendor.c_str(), plugin.path().c_str());
    std::printf("%s -> %s: %d Hz, %s, %.3f s + %.3f s tail, latency of %d samples removed\n",
                cmd.input.c_str(), cmd.output.c_str(), input.sampleRate(),
                input.channels() == 1 ? "mono" : "stereo", static_cast<double>(r.inputFrames) / rate,
                static_cast<double>(r.tailFrames) / rate, r.latency);
    if (cmd.settings.program || !changed.empty()) {
        std::string line;
        if (cmd.settings.program) line += "program " + *cmd.settings.program;
        for (int32_t i : changed) {
            const ParameterEntry& p = d.params[static_cast<size_t>(i)];
            line += (line.empty() ? "" : ", ") + (p.info.id.empty() ? p.info.name : p.info.id) + " " +
                    plugin.parameterDisplay(i) + (p.info.unit.empty() ? "" : " " + p.info.unit);
        }
        std::printf("settings: %s\n", line.c_str());
    }
    std::printf("\n%-16s %12s %12s\n", "", "input", "output");
    std::printf("%-16s %12s %12s\n", "integrated", db(r.input.integratedLufs, "LUFS").c_str(),
                db(r.output.integratedLufs, "LUFS").c_str());
    std::printf("%-16s %12s %12s\n", "loudness range", db(r.input.rangeLu, "LU").c_str(),
                db(r.output.rangeLu, "LU").c_str());
    std::printf("%-16s %12s %12s\n", "true peak", db(r.input.truePeakDb, "dBTP").c_str(),
                db(r.output.truePeakDb, "dBTP").c_str());
    std::printf("%-16s %12s %12s\n", "sample peak", db(r.input.samplePeakDb, "dBFS").c_str(),
                db(r.output.samplePeakDb, "dBFS").c_str());
    if (meters != nullptr) {
        std::string line;
        for (int32_t b = 0; b < kBandCount; ++b)
            line += bandLabel(meters->names()[static_cast<size_t>(kBandGrMeter + b)]) + " " +
                    db(meters->maximum(kBandGrMeter + b), "dB") + ", ";
        line += "final " + db(meters->maximum(kFinalGrMeter), "dB");
        std::printf("\nlargest gain reduction: %s\n", line.c_str());
    }
}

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
    applySettings(plugin, description, cmd.settings);
    printParameterTable(stdout, plugin, description);
    return 0;
}

int renderFile(const CommandLine& cmd, const std::string& pluginPath) {
    AudioFileReader input(cmd.input);
    if (input.channels() > kMaxChannels)
        throw std::runtime_error(cmd.input + " has " + std::to_string(input.channels()) +
                                 " channels; only mono and stereo files can be rendered");
    const int format = chooseOutputFormat(cmd.output, input.format(), cmd.sampleFormat);

    HostedPlugin plugin(pluginPath);
    const PluginDescription description = describePlugin(plugin);
    const std::vector<int32_t> changed = applySettings(plugin, description, cmd.settings);
    const bool haveMeters = MeterLog::available(plugin);
    if (!haveMeters && (cmd.metersCsv || cmd.plotSvg))
        throw std::runtime_error(pluginPath + " has no VelkSpireBand meters to log or plot");

    // Every output is created before the render starts, so that a folder that
    // cannot take them fails the run before any work is done.
    AudioFileWriter output(cmd.output, format, input.channels(), input.sampleRate());
    std::unique_ptr<ReplacingFile> csv;
    std::unique_ptr<ReplacingFile> svg;
    if (cmd.metersCsv) csv = std::make_unique<ReplacingFile>(*cmd.metersCsv);
    if (cmd.plotSvg) svg = std::make_unique<ReplacingFile>(*cmd.plotSvg);
    std::unique_ptr<MeterLog> meters;
    if (haveMeters) meters = std::make_unique<MeterLog>(plugin, description);

    RenderOptions options;
    options.blockSize = cmd.blockSize;
    options.maxTailSeconds = cmd.maxTailSeconds;
    options.showProgress = !cmd.quiet;
    const RenderResult result = render(plugin, input, output, meters.get(), options, &interrupted);

    if (csv) meters->writeCsv(csv->stream());
    if (svg) {
        const std::string subtitle = fileName(cmd.input) + " -> " + fileName(cmd.output) + ": output " +
                                     db(result.output.integratedLufs, "LUFS") + " integrated, range " +
                                     db(result.output.rangeLu, "LU") + ", true peak " +
                                     db(result.output.truePeakDb, "dBTP");
        writeMeterPlot(svg->stream(), *meters, description.name + ": " + fileName(cmd.output), subtitle);
    }
    output.finish();
    if (csv) csv->commit();
    if (svg) svg->commit();
    if (!cmd.quiet) printSummary(cmd, plugin, description, changed, input, result, meters.get());
    return 0;
}

int run(const CommandLine& cmd) {
    const std::string pluginPath = cmd.plugin ? *cmd.plugin : defaultPluginPath();
    if (cmd.action == CommandLine::Action::Render) return renderFile(cmd, pluginPath);
    return listOrDescribe(cmd, pluginPath);
}

}  // namespace
}  // namespace vsr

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
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        return run(cmd);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "velkspire-render: %s\n", e.what());
        return 1;
    }
}
