/*
 * Builds the description of a plug-in and looks up parameters and programs in it. describePlugin()
 * takes the JSON route through parseDescriptor() when the plug-in returns a descriptor, and
 * otherwise asks for each name and unit in turn. Both routes leave every parameter at the position
 * equal to its index, and findParameter() relies on that when it subscripts params directly. The
 * pointer it returns points into params, so it lasts only as long as the description and its
 * vector stay unchanged.
 */
#include "PluginDescription.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "HostedPlugin.h"
#include "TextUtil.h"

namespace vsr {

namespace {

// Any text other than the three tested here, a misspelt one included, becomes Float rather than an
// error.
kyx::ParameterKind kindFromText(const std::string& kind) {
    if (kind == "int") return kyx::ParameterKind::Int;
    if (kind == "bool") return kyx::ParameterKind::Bool;
    if (kind == "choice") return kyx::ParameterKind::Choice;
    return kyx::ParameterKind::Float;
}

}  // namespace

const ParameterEntry* PluginDescription::findParameter(std::string_view key) const {
    // A key of one to nine digits is always an index: "12" means params[12], and if that is out of
    // range the result is null, without trying ids or names. The length limit keeps the number at
    // 999999999 or below, so std::stoul cannot overflow; longer digit strings are looked up as
    // text.
    if (!key.empty() && key.size() < 10 && key.find_first_not_of("0123456789") == std::string_view::npos) {
        const size_t index = std::stoul(std::string(key));
        return index < params.size() ? &params[index] : nullptr;
    }
    // Ids must match exactly and win over names, so a parameter whose name equals another's id
    // cannot hide it.
    if (described)
        for (const ParameterEntry& p : params)
            if (p.info.id == key) return &p;
    for (const ParameterEntry& p : params)
        if (equalsIgnoreCase(p.info.name, key)) return &p;
    return nullptr;
}

std::optional<int32_t> PluginDescription::findProgram(std::string_view programName) const {
    // An exact match anywhere in the list beats one that differs in case: with programs "warm" and
    // "Warm", asking for "Warm" gives 1, not 0.
    for (size_t i = 0; i < programs.size(); ++i)
        if (programs[i].name == programName) return static_cast<int32_t>(i);
    for (size_t i = 0; i < programs.size(); ++i)
        if (equalsIgnoreCase(programs[i].name, programName)) return static_cast<int32_t>(i);
    return std::nullopt;
}

PluginDescription parseDescriptor(std::string_view json) {
    PluginDescription d;
    try {
        const nlohmann::json root = nlohmann::json::parse(json);
        d.name = root.at("name").get<std::string>();
        d.vendor = root.at("vendor").get<std::string>();
        d.version = root.at("version").get<int32_t>();
        for (const auto& p : root.at("params")) {
            ParameterEntry e;
            e.index = p.at("index").get<int32_t>();
            e.info.id = p.at("id").get<std::string>();
            e.info.name = p.at("name").get<std::string>();
            e.info.unit = p.at("unit").get<std::string>();
            e.info.kind = kindFromText(p.at("kind").get<std::string>());
            e.info.min = p.at("min").get<float>();
            e.info.max = p.at("max").get<float>();
            e.info.defaultValue = p.at("default").get<float>();
            e.info.skew = p.at("skew").get<float>();
            e.info.logarithmic = p.at("log").get<bool>();
            e.info.decimals = p.at("decimals").get<int32_t>();
            e.info.choices = p.at("choices").get<std::vector<std::string>>();
            // This error is not a JSON exception, so it passes the catch below and keeps its own
            // text.
            if (e.index != static_cast<int32_t>(d.params.size()))
                throw std::runtime_error("parameters are not listed in index order");
            d.params.push_back(std::move(e));
        }
        for (const auto& p : root.at("programs")) {
            ProgramEntry e;
            e.name = p.at("name").get<std::string>();
            e.values = p.at("values").get<std::vector<float>>();
            d.programs.push_back(std::move(e));
        }
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("invalid plug-in descriptor: ") + e.what());
    }
    d.described = true;
    return d;
}

PluginDescription describePlugin(const HostedPlugin& plugin) {
    PluginDescription d;
    if (const auto json = plugin.describe()) {
        d = parseDescriptor(*json);
        // A count that differs from the plug-in's own would make indices point at the wrong
        // parameters, so the description is refused.
        if (d.params.size() != static_cast<size_t>(plugin.numParams()))
            throw std::runtime_error("the plug-in's descriptor lists " +
                                     std::to_string(d.params.size()) + " parameters but it reports " +
                                     std::to_string(plugin.numParams()));
    } else {
        d.name = plugin.effectName();
        d.vendor = plugin.vendor();
        d.version = plugin.vendorVersion();
        for (int32_t i = 0; i < plugin.numParams(); ++i) {
            ParameterEntry e;
            e.index = i;
            e.info.name = plugin.parameterName(i);
            e.info.unit = plugin.parameterUnit(i);
            d.params.push_back(std::move(e));
        }
        for (int32_t i = 0; i < plugin.numPrograms(); ++i)
            d.programs.push_back(ProgramEntry{plugin.programName(i), {}});
    }
    // Neither route above fills this in; it is asked of the plug-in for both.
    for (ParameterEntry& e : d.params) e.automatable = plugin.canBeAutomated(e.index);
    return d;
}

}  // namespace vsr
