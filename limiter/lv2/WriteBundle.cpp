// Build step: writes the Turtle files of the LV2 bundle into the folder given
// as the argument, from the plug-in's own parameters and programs. With
// --describe it prints the plug-in's JSON self-description instead, which the
// bundle checks compare the bundle against.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "BundleNames.h"
#include "VelkSpireBand.h"

namespace {

constexpr int32_t kDescribeRequest = 1;

int describe(vsb::VelkSpireBand& plugin) {
    const char* text = nullptr;
    const int32_t size = plugin.handleVendorRequest(kDescribeRequest, &text);
    std::cout.write(text, size);
    std::cout << '\n';
    return std::cout ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUNDLE_FOLDER | --describe\n", argv[0]);
        return 2;
    }
    vsb::VelkSpireBand plugin;
    if (std::strcmp(argv[1], "--describe") == 0) return describe(plugin);
    for (const kyx::lv2::BundleFile& file : kyx::lv2::describeBundle(plugin, vsb::lv2BundleNames())) {
        const std::string path = std::string(argv[1]) + "/" + file.name;
        std::ofstream out(path, std::ios::binary);
        out << file.text;
        if (!out.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
