/*
 * Renders one audio file through one plug-in instance and returns a report of what came out.
 * Control runs straight down renderFile: input checks, plug-in set-up, creation of the outputs,
 * the render, the caller's verdict, then writing and committing. The small helpers turn settings,
 * sample format and meter names into the report's text. The report is filled in before the
 * verdict, so the caller can judge by its figures, and the CSV and plot get their content only
 * after it.
 */
#include "FileRender.h"

#include <cmath>
#include <memory>
#include <vector>

#include "AudioFileReader.h"
#include "HostedPlugin.h"
#include "MeterLog.h"
#include "MeterPlot.h"
#include "PluginDescription.h"
#include "ReplacingFile.h"
#include "TextUtil.h"

namespace vsr {

namespace {

constexpr int kMaxChannels = 2;

// "Low GR" becomes "Low". A name that is nothing but the suffix stays whole, so stripping cannot
// leave an empty label.
std::string bandLabel(const std::string& meterName) {
    const std::string suffix = " GR";
    if (meterName.size() > suffix.size() &&
        meterName.compare(meterName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return meterName.substr(0, meterName.size() - suffix.size());
    return meterName;
}

// Call it after the settings are applied: the values are read back from the plug-in's display, not
// taken from the request. The entries of changed are indexes into d.params.
std::string settingsText(const HostedPlugin& plugin, const PluginDescription& d, const ParameterSettings& s,
                         const std::vector<int32_t>& changed) {
    std::string line;
    if (s.program) line += "program " + *s.program;
    for (int32_t i : changed) {
        const ParameterEntry& p = d.params[static_cast<size_t>(i)];
        // The separator depends on whether the line has text yet, so a list without a program does
        // not start with a comma.
        line += (line.empty() ? "" : ", ") + (p.info.id.empty() ? p.info.name : p.info.id) + " " +
                trim(plugin.parameterDisplay(i)) + (p.info.unit.empty() ? "" : " " + p.info.unit);
    }
    return line;
}

// The format packs container and sample type into one int, hence the two masks. Sample types not
// listed read as 32-bit float and other containers as WAV, so a new output format needs its own
// case here.
std::string formatText(int format, bool dithered) {
    std::string sample;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: sample = "8-bit"; break;
        case SF_FORMAT_PCM_16: sample = "16-bit"; break;
        case SF_FORMAT_PCM_24: sample = "24-bit"; break;
        case SF_FORMAT_PCM_32: sample = "32-bit"; break;
        case SF_FORMAT_DOUBLE: sample = "64-bit float"; break;
        default: sample = "32-bit float"; break;
    }
    const int major = format & SF_FORMAT_TYPEMASK;
    const char* container = major == SF_FORMAT_FLAC ? "FLAC" : major == SF_FORMAT_AIFF ? "AIFF" : "WAV";
    return sample + " " + container + (dithered ? ", TPDF dither" : "");
}

// The plug-in's own value of a described parameter, in its unit.
std::optional<float> plainValue(const HostedPlugin& plugin, const PluginDescription& d, const char* id) {
    // Without a description there is no mapping from the normalized value to a unit, so there is
    // no answer either.
    if (!d.described) return std::nullopt;
    const ParameterEntry* p = d.findParameter(id);
    if (p == nullptr) return std::nullopt;
    return p->info.toPlain(plugin.getParameter(p->index));
}

}  // namespace

FileReport renderFile(const RenderRequest& request, const std::function<void(double)>& progress,
                      const std::function<bool(const FileReport&)>& accept,
                      const volatile std::sig_atomic_t* stop) {
    AudioFileReader input(request.input);
    if (input.channels() > kMaxChannels)
        throw std::runtime_error(request.input + " has " + std::to_string(input.channels()) +
                                 " channels; only mono and stereo files can be rendered");
    const int format = chooseOutputFormat(request.output, input.format(), request.sampleFormat);

    HostedPlugin plugin(request.pluginPath);
    const PluginDescription description = describePlugin(plugin);
    const std::vector<int32_t> changed = applySettings(plugin, description, request.settings);
    const bool haveMeters = MeterLog::available(plugin);
    // Past this check a requested CSV or plot implies that meters is set, which the writing code
    // at the end relies on without testing it.
    if (!haveMeters && (request.metersCsv || request.plotSvg))
        throw std::runtime_error(request.pluginPath + " has no VelkSpireBand meters to log or plot");

    FileReport report;
    report.pluginLine = description.name + " " + std::to_string(description.version) + " by " +
                        description.vendor + " (" + plugin.path() + ")";
    report.settingsText = settingsText(plugin, description, request.settings, changed);
    report.sampleRate = input.sampleRate();
    report.channels = input.channels();

    // Every output is created before the render starts, so that a folder that
    // cannot take them fails the run before any work is done.
    AudioFileWriter output(request.output, format, input.channels(), input.sampleRate(), request.dither);
    report.formatText = formatText(format, output.dithered());
    std::unique_ptr<ReplacingFile> csv;
    std::unique_ptr<ReplacingFile> svg;
    if (request.metersCsv) csv = std::make_unique<ReplacingFile>(*request.metersCsv);
    if (request.plotSvg) svg = std::make_unique<ReplacingFile>(*request.plotSvg);
    std::unique_ptr<MeterLog> meters;
    // The log keeps a reference to the plug-in. Being declared later, it is destroyed first.
    if (haveMeters) meters = std::make_unique<MeterLog>(plugin, description);

    RenderOptions options;
    options.blockSize = request.blockSize;
    options.maxTailSeconds = request.maxTailSeconds;
    // At least 1, so that an empty input does not divide by zero. The min below caps the fraction
    // at 1 should the count run past the input's frames.
    const double total = static_cast<double>(std::max<int64_t>(input.frames(), 1));
    if (progress) options.progress = [&](int64_t done) { progress(std::min(1.0, static_cast<double>(done) / total)); };
    try {
        report.result = render(plugin, input, output, meters.get(), options, stop);
    } catch (const std::runtime_error&) {
        // Any runtime error that arrives while the stop flag is set counts as the interrupt, so
        // callers do not report it as a failed render.
        if (stop != nullptr && *stop != 0) throw Interrupted();
        throw;
    }

    if (meters) {
        std::string line;
        // Each band adds its own trailing comma, so the final limiter's figure can follow
        // directly.
        for (int32_t b = 0; b < kBandCount; ++b)
            line += bandLabel(meters->names()[static_cast<size_t>(kBandGrMeter + b)]) + " " +
                    formatLevel(meters->maximum(kBandGrMeter + b), "dB") + ", ";
        line += "final " + formatLevel(meters->maximum(kFinalGrMeter), "dB");
        report.reductionText = line;
        report.largestFinalReduction = meters->maximum(kFinalGrMeter);
    }
    // A rejected render returns its full report, but skips finish() and both commits. Without an
    // accept function the render is kept.
    if (accept && !accept(report)) return report;

    if (csv) meters->writeCsv(csv->stream());
    if (svg) {
        PlotLabels labels;
        const RenderResult& r = report.result;
        labels.title = description.name + ": " + fileName(request.input) + " -> " + fileName(request.output) +
                       (report.settingsText.empty() ? "" : " (" + report.settingsText + ")");
        labels.subtitle = "input " + formatLevel(r.input.integratedLufs, "LUFS") + ", output " +
                          formatLevel(r.output.integratedLufs, "LUFS") + " integrated, range " + formatLevel(r.output.rangeLu, "LU") +
                          ", true peak " + formatLevel(r.output.truePeakDb, "dBTP");
        labels.ceilingDb = plainValue(plugin, description, "ceiling");
        const auto autoOn = plainValue(plugin, description, "auto");
        labels.autoMaster = autoOn && *autoOn >= 0.5f;
        // A target asked for in the request wins. The plug-in's own target counts only while its
        // "auto" parameter is on, that is at a plain value of 0.5 or more.
        if (request.loudnessTarget) labels.targetLufs = request.loudnessTarget;
        else if (labels.autoMaster) labels.targetLufs = plainValue(plugin, description, "target");
        writeMeterPlot(svg->stream(), *meters, r.track, labels);
    }
    // The CSV and plot are committed last: if writing them or finishing the audio throws, neither
    // commit is reached.
    output.finish();
    if (csv) csv->commit();
    if (svg) svg->commit();
    return report;
}

}  // namespace vsr
