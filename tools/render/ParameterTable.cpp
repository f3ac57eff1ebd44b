/*
 * Lists a plug-in's parameters and programs, either as aligned text or as Markdown. The text
 * listing takes current values from the running plug-in and collects its rows first, because
 * printAligned needs all of them to find the column widths. The Markdown listing needs the
 * description alone and writes each row directly. Both use valueText and rangeText, so a default
 * or a range reads the same in either.
 */
#include "ParameterTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "HostedPlugin.h"
#include "PluginDescription.h"
#include "ShownValues.h"
#include "TextUtil.h"

namespace vsr {

namespace {

using Row = std::vector<std::string>;

std::string valueText(const kyx::ParameterInfo& info, float plain) {
    switch (info.kind) {
        case kyx::ParameterKind::Bool: return plain >= 0.5f ? "On" : "Off";
        case kyx::ParameterKind::Choice: {
            // Negative values are raised to 0 before the cast, since size_t cannot hold them. With
            // three choices, 1 gives the second name, while 5 has no name and is printed as a
            // number.
            const size_t k = static_cast<size_t>(std::max(0.0f, plain));
            return k < info.choices.size() ? info.choices[k] : formatNumber(plain);
        }
        default: return formatNumber(plain);
    }
}

std::string rangeText(const kyx::ParameterInfo& info) {
    switch (info.kind) {
        case kyx::ParameterKind::Bool: return "Off, On";
        case kyx::ParameterKind::Choice: {
            std::string list;
            for (const std::string& c : info.choices) list += (list.empty() ? "" : ", ") + c;
            return list;
        }
        // Other kinds give their limits in the order the description holds them, without a unit;
        // callers add one where it belongs.
        default: {
            return formatNumber(info.min) + " to " + formatNumber(info.max);
        }
    }
}

std::string withUnit(const std::string& value, const std::string& unit) {
    return unit.empty() ? value : value + " " + unit;
}

void printAligned(std::FILE* out, const std::vector<Row>& rows) {
    std::vector<size_t> widths;
    for (const Row& r : rows) {
        // Rows may differ in length: the list of widths grows to the longest row, and new entries
        // start at 0.
        widths.resize(std::max(widths.size(), r.size()));
        for (size_t c = 0; c < r.size(); ++c) widths[c] = std::max(widths[c], r[c].size());
    }
    for (const Row& r : rows) {
        std::string line;
        for (size_t c = 0; c < r.size(); ++c) {
            line += r[c];
            // Pads to the widest cell plus two spaces: in a column of width 5, a cell of 2
            // characters gets 5 spaces. The last cell of a row is not padded.
            if (c + 1 < r.size()) line += std::string(widths[c] - r[c].size() + 2, ' ');
        }
        std::fprintf(out, "%s\n", line.c_str());
    }
}

// What the numbers of the plug-in's own parameters and of the tool's report
// mean, for the listing of a plug-in that has them.
constexpr const char* kVelkSpireNotes =
    "\nwhat the numbers mean:\n"
    "  target    Auto Master's aim, in LUFS (shown as LU). Auto Master follows the input's\n"
    "            K-weighted loudness averaged over about 3 s and rides the drive, with a time\n"
    "            constant near a second, towards target - that loudness - Input Gain, at most\n"
    "            +12 dB and -6 dB. Amount scales the drive (70 % goes 70 % of the way); Punch\n"
    "            Guard takes 0.35 dB off a boost per dB of crest factor above 12 dB (at 100 %);\n"
    "            each dB of final gain reduction above 2 dB takes 0.5 dB off. It is a real-time\n"
    "            rider, so a file's integrated loudness ends near the target, not on it; for\n"
    "            an offline master at a loudness use --loudness.\n"
    "  ceiling   the final limiter holds reconstructed peaks 0.6 dB under it: a ceiling of\n"
    "            -1 dB gives about -1.6 dBTP.\n"
    "  cross1-4  the crossovers delay the low end against the highs (about 5 ms at the\n"
    "            lowest band, an allpass as in every IIR crossover), so the output does not\n"
    "            null against the dry file even at unity gain.\n"
    "  report    the loudness range is libebur128's (short-term values once a second); meters\n"
    "            that take them ten times a second may read up to 0.8 LU apart.\n";

// A bare pipe would end the table cell early and shift the columns after it, so each one gets a
// backslash.
std::string markdownCell(std::string text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

}  // namespace

void printParameterTable(std::FILE* out, const HostedPlugin& plugin, const PluginDescription& d) {
    std::fprintf(out, "%s by %s, version %d: %zu parameters, %zu programs\n\n", d.name.c_str(),
                 d.vendor.c_str(), d.version, d.params.size(), d.programs.size());
    std::vector<Row> rows;
    // The two branches build rows of different widths, seven cells or six, each matching its own
    // heading row. The last cell has no heading and marks meters.
    if (d.described) {
        std::fprintf(out, "--set takes #, id or name = a value in the unit shown (ceiling=-1.5), a choice or\n"
                          "On/Off by name, or norm:0..1 for the normalized value\n\n");
        rows.push_back({"#", "id", "name", "value", "range", "default", ""});
        for (const ParameterEntry& p : d.params) {
            const kyx::ParameterInfo& info = p.info;
            // The value is what the plug-in displays now, while the range and the default come
            // from the description. The range gets a unit for Float parameters only, as choices
            // and switches list names.
            rows.push_back({std::to_string(p.index), info.id, info.name,
                            withUnit(plugin.parameterDisplay(p.index), info.unit),
                            withUnit(rangeText(info), info.kind == kyx::ParameterKind::Float ? info.unit : "") +
                                (info.logarithmic ? " (log)" : ""),
                            valueText(info, info.defaultValue), p.automatable ? "" : "meter"});
        }
    } else {
        std::fprintf(out, "(the plug-in does not describe itself: no ids; --set takes # or name = the\n"
                          "plug-in's own text entry, a value as shown in 'shows', or norm:0..1)\n\n");
        rows.push_back({"#", "name", "value", "normalized", "shows", ""});
        // The shown range is looked up for settable parameters only; a meter's cell stays empty.
        // The normalized column gives the figure that norm: takes.
        for (const ParameterEntry& p : d.params)
            rows.push_back({std::to_string(p.index), p.info.name,
                            withUnit(plugin.parameterDisplay(p.index), p.info.unit),
                            formatFixed(plugin.getParameter(p.index), 4),
                            p.automatable ? describeShownRange(shownRange(plugin, p.index), p.info.unit) : "",
                            p.automatable ? "" : "meter"});
    }
    printAligned(out, rows);
    // The notes explain particular parameters, so they are printed only for a described plug-in in
    // which both target and ceiling are found.
    if (d.described && d.findParameter("target") != nullptr && d.findParameter("ceiling") != nullptr)
        std::fputs(kVelkSpireNotes, out);
    std::fprintf(out, "\nprograms:\n");
    for (size_t i = 0; i < d.programs.size(); ++i) std::fprintf(out, "  %zu  %s\n", i, d.programs[i].name.c_str());
}

void printParameterMarkdown(std::FILE* out, const PluginDescription& d) {
    std::fputs("| # | Id | Name | Unit | Range | Default | Notes |\n", out);
    std::fputs("|---|---|---|---|---|---|---|\n", out);
    // The id goes out between backticks as it is, while the other texts taken from the description
    // pass through markdownCell.
    for (const ParameterEntry& p : d.params) {
        const kyx::ParameterInfo& info = p.info;
        std::fprintf(out, "| %d | `%s` | %s | %s | %s | %s | %s |\n", p.index, info.id.c_str(),
                     markdownCell(info.name).c_str(), markdownCell(info.unit).c_str(),
                     markdownCell(rangeText(info)).c_str(),
                     markdownCell(valueText(info, info.defaultValue)).c_str(),
                     p.automatable ? (info.logarithmic ? "logarithmic" : "") : "meter, read only");
    }
    std::fputs("\nFactory programs (values that differ from the defaults):\n\n", out);
    std::fputs("| # | Program | Settings |\n|---|---|---|\n", out);
    for (size_t i = 0; i < d.programs.size(); ++i) {
        const ProgramEntry& program = d.programs[i];
        std::string changes;
        // Values and parameters are matched by position, and the loop stops at the shorter list,
        // so a program with fewer values than parameters shows only those it has.
        for (size_t k = 0; k < program.values.size() && k < d.params.size(); ++k) {
            const kyx::ParameterInfo& info = d.params[k].info;
            // An exact comparison: a stored value that differs from the default only in its last
            // digits is still listed, and may then print the same as the default.
            if (program.values[k] == info.defaultValue) continue;
            changes += (changes.empty() ? "" : ", ") + std::string("`") + info.id + "` " +
                       withUnit(valueText(info, program.values[k]), info.kind == kyx::ParameterKind::Float ? info.unit : "");
        }
        // The collected text is escaped once as a whole, so pipes in choice names are covered too.
        // A program without differences, or without values, reads as the defaults.
        std::fprintf(out, "| %zu | %s | %s |\n", i, markdownCell(program.name).c_str(),
                     changes.empty() ? "the defaults" : markdownCell(changes).c_str());
    }
}

}  // namespace vsr
