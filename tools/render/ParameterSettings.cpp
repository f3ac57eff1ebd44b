/*
 * Turns typed parameter requests into values and sends them to the plug-in in two stages.
 * applySettings first looks up the program and each parameter and converts the texts into
 * ResolvedValue records, throwing on the first that does not fit; then it sets the program and
 * after it the values. A described plug-in gets plain values, checked against its kinds and ranges
 * by resolvePlain, while one without a description gets the typed text and is asked, step by step,
 * what it accepts.
 */
#include "ParameterSettings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "HostedPlugin.h"
#include "PluginDescription.h"
#include "ShownValues.h"
#include "TextUtil.h"

namespace vsr {

namespace {

constexpr const char* kNormalizedPrefix = "norm:";

struct ResolvedValue {
    int32_t index;
    float plain;                      // meaningful when described
    std::string entryText;            // what text entry is given
    std::optional<float> normalized;  // given as norm:X (plug-ins without the descriptor)
};

// Has three outcomes: no prefix gives nullopt, so the caller reads the text in another way;
// norm:0.25 gives 0.25; norm:1.5 throws instead of being clamped.
std::optional<float> normalizedValue(const std::string& key, const std::string& text) {
    if (text.rfind(kNormalizedPrefix, 0) != 0) return std::nullopt;
    const auto n = parseNumber(text.substr(std::strlen(kNormalizedPrefix)));
    if (!n || *n < 0.0 || *n > 1.0)
        throw std::runtime_error(key + ": '" + text + "' needs a normalized value from 0 to 1 after norm:");
    return static_cast<float>(*n);
}

// A plug-in without the descriptor: its own text entry, then the value as it
// shows it, then a bare number 0..1 as normalized.
void applyUndescribed(const HostedPlugin& plugin, const ParameterEntry& p, const ResolvedValue& r) {
    if (r.normalized) {
        plugin.setParameter(r.index, *r.normalized);
        return;
    }
    if (plugin.setParameterFromText(r.index, r.entryText)) return;
    // Nothing is set here after a match, so findShown is relied on to leave the parameter at the
    // value it found.
    if (findShown(plugin, r.index, r.entryText, p.info.unit)) return;
    const ShownRange range = shownRange(plugin, r.index);
    const auto n = parseNumber(r.entryText);
    // A bare number counts as normalized only if the plug-in shows no numeric range. Otherwise 0.5
    // would be ambiguous: it could mean half of the range or 0.5 in the shown unit.
    if (!range.numeric && n && *n >= 0.0 && *n <= 1.0) {
        plugin.setParameter(r.index, static_cast<float>(*n));
        return;
    }
    // Thrown while settings are being applied, so the program and earlier assignments are already
    // in place.
    throw std::runtime_error("the plug-in takes no '" + r.entryText + "' for " + p.info.name + " (it shows " +
                             describeShownRange(range, p.info.unit) + "; norm:0..1 sets it normalized)");
}

std::string choiceList(const kyx::ParameterInfo& info) {
    std::string list;
    for (const std::string& c : info.choices) list += (list.empty() ? "" : ", ") + c;
    return list;
}

std::string unitSuffix(const kyx::ParameterInfo& info) { return info.unit.empty() ? "" : " " + info.unit; }

float resolvePlain(const ParameterEntry& p, const std::string& text) {
    const kyx::ParameterInfo& info = p.info;
    const std::string& id = info.id;
    if (const auto n = normalizedValue(id, text)) return info.toPlain(*n);
    switch (info.kind) {
        case kyx::ParameterKind::Choice: {
            // The exact spelling goes first, so choices that differ only in case can both be
            // reached. Names go before positions, so a choice called 2 wins over the one at
            // position 2. With three choices, positions 0 to 2 are taken, while 3 and 1.5 are
            // refused.
            for (size_t i = 0; i < info.choices.size(); ++i)
                if (info.choices[i] == text) return static_cast<float>(i);
            for (size_t i = 0; i < info.choices.size(); ++i)
                if (equalsIgnoreCase(info.choices[i], text)) return static_cast<float>(i);
            const auto n = parseNumber(text);
            if (n && *n == std::floor(*n) && *n >= 0 && *n < static_cast<double>(info.choices.size()))
                return static_cast<float>(*n);
            throw std::runtime_error(id + ": '" + text + "' is not one of " + choiceList(info));
        }
        case kyx::ParameterKind::Bool:
            if (text == "1" || equalsIgnoreCase(text, "on") || equalsIgnoreCase(text, "true")) return 1.0f;
            if (text == "0" || equalsIgnoreCase(text, "off") || equalsIgnoreCase(text, "false")) return 0.0f;
            throw std::runtime_error(id + ": '" + text + "' is not a switch value (on, off, 1 or 0)");
        case kyx::ParameterKind::Int:
        case kyx::ParameterKind::Float:
        default: {
            const auto n = parseNumber(text, info.unit);
            if (!n)
                throw std::runtime_error(id + ": '" + text + "' is not a number" +
                                         (info.unit.empty() ? "" : " (in " + info.unit + ")"));
            // Narrowed before the comparison: as a double, 0.1 is slightly less than the float
            // 0.1, so typing a lower limit of 0.1 would otherwise bring a warning.
            const float value = static_cast<float>(*n);
            const float lo = std::min(info.min, info.max);
            const float hi = std::max(info.min, info.max);
            if (value < lo || value > hi) {
                const float clamped = value < lo ? lo : hi;
                std::fprintf(stderr, "warning: %s = %s is outside %s ... %s%s; using %s\n", id.c_str(),
                             text.c_str(), formatNumber(lo).c_str(), formatNumber(hi).c_str(),
                             unitSuffix(info).c_str(), formatNumber(clamped).c_str());
                return clamped;
            }
            return value;
        }
    }
}

// A choice is looked up without a bounds check, so plain must be a valid position. Nine
// significant digits are enough to bring a float back unchanged.
std::string entryTextFor(const kyx::ParameterInfo& info, float plain) {
    switch (info.kind) {
        case kyx::ParameterKind::Choice: return info.choices[static_cast<size_t>(plain)];
        case kyx::ParameterKind::Bool: return plain >= 0.5f ? "On" : "Off";
        default: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(plain));
            return buffer;
        }
    }
}

}  // namespace

ParameterAssignment parseAssignment(const std::string& text) {
    // Splits at the first equals sign, so a=b=c gives the key a and the value b=c. An empty value
    // passes, an empty key does not.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw std::invalid_argument("--set expects ID=VALUE, got '" + text + "'");
    return ParameterAssignment{text.substr(0, eq), text.substr(eq + 1)};
}

std::vector<int32_t> applySettings(const HostedPlugin& plugin, const PluginDescription& description,
                                   const ParameterSettings& settings) {
    // Everything is checked before anything changes.
    std::optional<int32_t> program;
    if (settings.program) {
        program = description.findProgram(*settings.program);
        if (!program) {
            std::string names;
            for (const ProgramEntry& p : description.programs) names += "\n  " + p.name;
            throw std::runtime_error("unknown program '" + *settings.program + "'; the plug-in has:" + names);
        }
    }
    std::vector<ResolvedValue> resolved;
    for (const ParameterAssignment& a : settings.assignments) {
        const ParameterEntry* p = description.findParameter(a.key);
        if (p == nullptr)
            throw std::runtime_error("unknown parameter '" + a.key + "' (--list shows them)");
        if (description.described && !p->automatable) throw std::runtime_error(a.key + " is a meter and cannot be set");
        if (description.described) {
            const float plain = resolvePlain(*p, a.value);
            resolved.push_back({p->index, plain, entryTextFor(p->info, plain), std::nullopt});
        } else {
            resolved.push_back({p->index, 0.0f, a.value, normalizedValue(p->info.name, a.value)});
        }
    }

    // Goes before the values, so that getAllPlain below reads the program's settings and the
    // assignments are laid over them.
    if (program) plugin.setProgram(*program);
    std::vector<int32_t> changed;
    for (const ResolvedValue& r : resolved) changed.push_back(r.index);
    if (resolved.empty()) return changed;

    if (description.described) {
        // Overlays the requests on the full set and writes it back at once; for a parameter named
        // twice the later value wins. If either the read or the write is declined, the loop below
        // sets the values one by one.
        if (auto values = plugin.getAllPlain()) {
            for (const ResolvedValue& r : resolved) (*values)[static_cast<size_t>(r.index)] = r.plain;
            if (plugin.setAllPlain(*values)) return changed;
        }
    }
    for (const ResolvedValue& r : resolved) {
        // Relies on params being ordered so that a parameter's index is also its position.
        const ParameterEntry& p = description.params[static_cast<size_t>(r.index)];
        if (!description.described) {
            applyUndescribed(plugin, p, r);
        } else if (!plugin.setParameterFromText(r.index, r.entryText)) {
            plugin.setParameter(r.index, p.info.toNormalized(r.plain));
        }
    }
    return changed;
}

}  // namespace vsr
