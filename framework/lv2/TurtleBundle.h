// The Turtle files of a plug-in's LV2 bundle, written from the plug-in's own
// parameters and factory programs.
#pragma once

#include <string>
#include <vector>

namespace kyx {
class Plugin;
}

namespace kyx::lv2 {

struct BundleNames {
    std::string uri;          // the plug-in's URI
    std::string binary;       // file name of the shared library in the bundle
    std::string description;  // file name of the plug-in's description
    std::string presets;      // file name of the factory programs
};

struct BundleFile {
    std::string name;
    std::string text;
};

// manifest.ttl, the description and the presets, in that order.
std::vector<BundleFile> describeBundle(const Plugin& plugin, const BundleNames& names);

// The URI of factory program `program` (by its name, so that a session's
// reference survives programs being added).
std::string presetUri(const Plugin& plugin, const std::string& pluginUri, int32_t program);

}  // namespace kyx::lv2
