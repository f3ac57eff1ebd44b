// Where each of a plug-in's streams sits among its LV2 ports: the audio
// inputs, then the audio outputs, then one control port per parameter in
// parameter order, then the latency report.
#pragma once

#include <cstdint>

#include "../Plugin.h"

namespace kyx::lv2 {

struct PortLayout {
    uint32_t firstAudioInput = 0;
    uint32_t firstAudioOutput = 0;
    uint32_t firstControl = 0;
    uint32_t latency = 0;
    uint32_t count = 0;

    explicit PortLayout(const Plugin& plugin)
        : firstAudioOutput(static_cast<uint32_t>(plugin.numInputs)),
          firstControl(firstAudioOutput + static_cast<uint32_t>(plugin.numOutputs)),
          latency(firstControl + static_cast<uint32_t>(plugin.numParameters())),
          count(latency + 1) {}

    uint32_t controlPort(int32_t parameter) const {
        return firstControl + static_cast<uint32_t>(parameter);
    }
};

// A parameter the host may not change is one the plug-in reports: its port
// is an output.
inline bool isControlInput(const ParameterInfo& info) { return info.automatable; }

}  // namespace kyx::lv2
