// The user's --program and --set requests, checked against the plug-in's
// description and then applied: the program by effSetProgram, the values in
// one bulk request in plain units, or by text entry when the plug-in offers
// no bulk access. Any plug-in's parameters can be named by index, and any
// value given normalized as "norm:X" (0 to 1). A plug-in without the
// descriptor takes its own text entry, else a value as it shows it (found by
// walking its range), else a bare number from 0 to 1 as normalized.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vsr {

class HostedPlugin;
struct PluginDescription;

struct ParameterAssignment {
    std::string key;    // index, id, or name
    std::string value;  // as typed
};

// "id=value"; throws std::invalid_argument when the text has no '='.
ParameterAssignment parseAssignment(const std::string& text);

struct ParameterSettings {
    std::optional<std::string> program;
    std::vector<ParameterAssignment> assignments;
};

// Throws std::runtime_error for an unknown program or parameter, a value the
// parameter cannot take, or a plug-in that refuses a value. Warnings (a value
// clamped into the range) go to stderr. Returns the changed parameters'
// indices in the order given.
std::vector<int32_t> applySettings(const HostedPlugin& plugin, const PluginDescription& description,
                                   const ParameterSettings& settings);

}  // namespace vsr
