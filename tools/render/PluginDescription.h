// What the tool knows about a loaded plug-in's parameters and programs: from
// its JSON self-description when it offers one, otherwise from the standard
// name and label requests (then without ids, ranges or mappings).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ParameterInfo.h"

namespace vsr {

class HostedPlugin;

struct ParameterEntry {
    int32_t index = 0;
    kyx::ParameterInfo info;  // id, kind, range and mapping only when described
    bool automatable = true;
};

struct ProgramEntry {
    std::string name;
    std::vector<float> values;  // plain values by index; empty when not described
};

struct PluginDescription {
    std::string name;
    std::string vendor;
    int32_t version = 0;
    bool described = false;  // true when taken from the JSON self-description
    std::vector<ParameterEntry> params;
    std::vector<ProgramEntry> programs;

    // By index (all digits), by id when described, or by name (ignoring case).
    const ParameterEntry* findParameter(std::string_view key) const;
    std::optional<int32_t> findProgram(std::string_view programName) const;
};

// Throws std::runtime_error when the text is not a valid descriptor.
PluginDescription parseDescriptor(std::string_view json);

PluginDescription describePlugin(const HostedPlugin& plugin);

}  // namespace vsr
