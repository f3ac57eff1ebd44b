// The descriptor an LV2 host receives from a plug-in's lv2_descriptor: the
// body of that exported function.
#pragma once

#include <lv2/core/lv2.h>

namespace kyx {
class Plugin;
}

namespace kyx::lv2 {

using PluginFactory = Plugin* (*)();

// The host's record first, so that the host's pointer to it leads back to the
// factory that makes the plug-in.
struct Descriptor {
    LV2_Descriptor lv2;
    PluginFactory factory;
};

Descriptor makeDescriptor(const char* uri, PluginFactory factory);

}  // namespace kyx::lv2
