/*
 * Repeats whole renders until one meets both the loudness and the true-peak goal. A probe instance
 * supplies the parameter ranges; each pass then adds its gain and ceiling to a copy of the request
 * and calls renderFile, whose accept callback measures the result and decides whether it is kept.
 * A miss feeds the next pass: the ceiling drops by any peak excess, and the gain moves along the
 * slope between the last two points.
 */
#include "LoudnessSearch.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "HostedPlugin.h"
#include "PluginDescription.h"
#include "TextUtil.h"

namespace vsr {

namespace {

// The final limiter holds reconstructed peaks this far under the Ceiling.
constexpr double kCeilingMargin = 0.6;
// In LU. Applies from pass kClosePasses on; the passes before it have to meet kCloseAim.
constexpr double kTolerance = 0.1;
// Early passes aim closer, so that a landed file keeps a margin for the
// rounding of the written samples.
constexpr double kCloseAim = 0.05;
constexpr int kClosePasses = 4;
constexpr int kMaxPasses = 10;
// A limiter can only flatten the gain-to-loudness curve; below this slope the
// next step would be a guess.
constexpr double kMinSlope = 0.05;
// Noise between two close points could suggest a steeper curve. The cap keeps each step at no less
// than 1 / 1.2, about 83 %, of the miss, before the gain range cuts in.
constexpr double kMaxSlope = 1.2;
constexpr double kPeakStepExtra = 0.05;
// The meter's true peak reads a little above the limiter's own estimate.
constexpr double kPeakReserve = 0.1;

std::string signedDb(double v) { return (v > 0 ? "+" : "") + formatFixed(v, 1) + " dB"; }

}  // namespace

FileReport renderAtLoudness(const RenderRequest& request, const LoudnessGoal& goal,
                            const std::function<void(const PassReport&)>& onPass,
                            const std::function<void(double)>& progress, const volatile std::sig_atomic_t* stop) {
    // Used only to look up parameters, as renderFile loads its own instance for each pass. The
    // entry pointers below point into d, which has to outlive the loop.
    HostedPlugin probe(request.pluginPath);
    const PluginDescription d = describePlugin(probe);
    const ParameterEntry* input = d.described ? d.findParameter("input") : nullptr;
    const ParameterEntry* ceiling = d.described ? d.findParameter("ceiling") : nullptr;
    const ParameterEntry* autoMaster = d.described ? d.findParameter("auto") : nullptr;
    if (input == nullptr || ceiling == nullptr)
        throw std::runtime_error("--loudness needs a plug-in with VelkSpireBand's Input Gain and Ceiling; " +
                                 request.pluginPath + " has neither");
    bool autoAsked = false;
    // Gain and ceiling belong to the search, so a setting for either is refused instead of
    // silently overridden.
    for (const ParameterAssignment& a : request.settings.assignments) {
        const ParameterEntry* p = d.findParameter(a.key);
        if (p == input || p == ceiling)
            throw std::runtime_error("--loudness sets " + p->info.id + " itself" +
                                     (p == ceiling ? " from --true-peak" : "") + "; drop --set " + a.key);
        // The null test matters: an unknown key on a plug-in without "auto" would otherwise
        // compare null with null and count as asked.
        if (p != nullptr && p == autoMaster) autoAsked = true;
    }
    // Sorted, because std::clamp needs its lower bound first even if the plug-in lists a range
    // from high to low.
    const double gainLow = std::min(input->info.min, input->info.max);
    const double gainHigh = std::max(input->info.min, input->info.max);
    const double ceilingLow = std::min(ceiling->info.min, ceiling->info.max);
    const double ceilingHigh = std::max(ceiling->info.min, ceiling->info.max);
    if (goal.truePeakDb + kCeilingMargin < ceilingLow)
        throw std::runtime_error("cannot hold the true peak under " + formatFixed(goal.truePeakDb, 1) +
                                 " dBTP: the lowest Ceiling (" + formatFixed(ceilingLow, 1) + " dB) gives about " +
                                 formatFixed(ceilingLow - kCeilingMargin, 1) + " dBTP");

    double gain = 0.0;
    // For a limit of -1.0 dBTP this starts at -1.0 + 0.6 - 0.1 = -0.5 dB, if the plug-in's range
    // allows it.
    double ceilingDb = std::clamp(goal.truePeakDb + kCeilingMargin - kPeakReserve, ceilingLow, ceilingHigh);
    std::optional<std::pair<double, double>> previous;  // gain and the loudness it gave
    const std::string target = formatFixed(goal.lufs, 1) + " LUFS";
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        RenderRequest r = request;
        r.settings.assignments.push_back({input->info.id, formatNumber(gain)});
        r.settings.assignments.push_back({ceiling->info.id, formatNumber(ceilingDb)});
        // An automatic level control would work against the gain steps, so it is switched off
        // unless the user has set it.
        if (autoMaster != nullptr && !autoAsked) r.settings.assignments.push_back({autoMaster->info.id, "off"});
        r.loudnessTarget = goal.lufs;
        PassReport passReport;
        passReport.pass = pass;
        passReport.inputGainDb = gain;
        passReport.ceilingDb = ceilingDb;
        const double aim = pass < kClosePasses ? kCloseAim : kTolerance;
        // Runs inside renderFile before anything is kept, and fills passReport by reference, so
        // onPass gets the measured figures for rejected passes too.
        auto accept = [&](const FileReport& f) {
            passReport.lufs = f.result.output.integratedLufs;
            passReport.truePeakDb = f.result.output.truePeakDb;
            passReport.landed = std::fabs(passReport.lufs - goal.lufs) <= aim && passReport.truePeakDb <= goal.truePeakDb;
            return passReport.landed;
        };
        FileReport report = renderFile(r, progress, accept, stop);
        if (onPass) onPass(passReport);
        if (passReport.landed) return report;

        const double loudness = passReport.lufs;
        // A loudness of -inf would make the next gain step meaningless.
        if (!std::isfinite(loudness)) throw std::runtime_error("the input is silent (below the gate): no loudness to reach");
        if (passReport.truePeakDb > goal.truePeakDb) {
            // The limiter's peak estimate fell short of the meter's: the
            // ceiling comes down by the excess, along with the gain step.
            ceilingDb -= passReport.truePeakDb - goal.truePeakDb + kPeakStepExtra;
            if (ceilingDb < ceilingLow)
                throw std::runtime_error("cannot hold the true peak under " + formatFixed(goal.truePeakDb, 1) +
                                         " dBTP even at the lowest Ceiling");
            // Only the peak missed: the gain stays, and the next pass tries the lower ceiling
            // alone.
            if (std::fabs(loudness - goal.lufs) <= aim) continue;
        }
        // With fewer than two distinct gains to compare, 1 dB of gain is taken to give 1 LU.
        double slope = 1.0;
        if (previous && std::fabs(gain - previous->first) > 1e-6)
            slope = std::clamp((loudness - previous->second) / (gain - previous->first), kMinSlope, kMaxSlope);
        // Aiming for -14 LUFS, 0 dB giving -20 leads to 6 dB. If that gives -15, the slope is 5 /
        // 6 and the next gain 6 + 1 / 0.833 = 7.2 dB.
        const double next = std::clamp(gain + (goal.lufs - loudness) / slope, gainLow, gainHigh);
        // The miss is larger than the aim here, so the gain can only stand still when it is held
        // at an end of its range.
        if (std::fabs(next - gain) < 1e-6) {
            const bool louder = goal.lufs > loudness;
            throw std::runtime_error("cannot reach " + target + " under " + formatFixed(goal.truePeakDb, 1) +
                                     " dBTP: at the " + (louder ? "largest" : "smallest") + " Input Gain (" +
                                     signedDb(gain) + ") the output is " + formatFixed(loudness, 1) + " LUFS");
        }
        previous = std::make_pair(gain, loudness);
        gain = next;
    }
    throw std::runtime_error("did not land within 0.1 LU of " + target + " in " + std::to_string(kMaxPasses) +
                             " passes");
}

}  // namespace vsr
