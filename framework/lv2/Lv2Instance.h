// One plug-in object driven by an LV2 host: the host's ports become the
// plug-in's audio buffers and parameter values, and its state is the
// plug-in's state chunk.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "../Plugin.h"
#include "PortLayout.h"

namespace kyx::lv2 {

class Instance {
public:
    // The features may lack the URID map or the options: the block limit
    // then has its default and state is refused.
    Instance(std::unique_ptr<Plugin>&& plugin, const char* pluginUri, double sampleRate,
             const LV2_Feature* const* features);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void connect(uint32_t port, void* data);
    void activate();
    void run(uint32_t frames);

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    void readFeatures(const LV2_Feature* const* features, const char* pluginUri);
    void takeControls();
    void publishOutputs();

    std::unique_ptr<Plugin> plugin;
    PortLayout layout;
    int32_t maxBlock;
    std::vector<float*> audioIn;
    std::vector<float*> audioOut;
    // The buffer pointers of one block inside the host's run.
    std::vector<float*> blockIn;
    std::vector<float*> blockOut;
    std::vector<const float*> controlIn;  // null for outputs and unconnected ports
    std::vector<float*> controlOut;
    // The bits of each input port's value when it was last taken: only a value
    // the host changed is passed on, so a restored state stays until then.
    std::vector<uint32_t> takenBits;
    float* latencyOut = nullptr;
    LV2_URID chunkKey = 0;
    LV2_URID chunkType = 0;
};

}  // namespace kyx::lv2
