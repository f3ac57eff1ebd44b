// Creation of a plug-in instance for a VST 2.x host: the body of a plug-in's
// exported VSTPluginMain.
#pragma once

#include "VstAbi.h"

namespace kyx {
class Plugin;
}

namespace kyx::vst {

using PluginFactory = Plugin* (*)();

// Checks the host version, constructs the plug-in and returns its filled
// AEffect record, or null when the host is too old or creation failed.
AEffect* createEffect(audioMasterCallback host, PluginFactory factory);

}  // namespace kyx::vst
