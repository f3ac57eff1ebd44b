// The parameter and program listing of --list: an aligned text table with
// the current values, or Markdown for the README.
#pragma once

#include <cstdio>

namespace vsr {

class HostedPlugin;
struct PluginDescription;

void printParameterTable(std::FILE* out, const HostedPlugin& plugin, const PluginDescription& description);
void printParameterMarkdown(std::FILE* out, const PluginDescription& description);

}  // namespace vsr
