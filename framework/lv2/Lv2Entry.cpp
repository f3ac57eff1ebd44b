/*
 * Turns the C callbacks of an LV2 host into calls on an Instance. makeDescriptor fills the host's
 * table, instantiate builds a plug-in from the factory stored behind that table, and the Instance
 * pointer then serves as the handle that the callbacks cast back. State calls arrive separately,
 * through the interface that extensionData hands out. Creation and state calls catch exceptions
 * here and turn them into a null handle or an error status.
 */
#include "Lv2Entry.h"

#include <lv2/state/state.h>

#include <cstring>
#include <memory>
#include <new>

#include "../Plugin.h"
#include "Lv2Instance.h"

namespace kyx::lv2 {

namespace {

Instance* instanceOf(LV2_Handle handle) { return static_cast<Instance*>(handle); }

// No exception may unwind into a host written in C: creation fails instead.
LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    // Valid only because the LV2 record is the first member of Descriptor and the host passes back
    // the pointer it was given; moving that member would break the cast.
    const auto* self = reinterpret_cast<const Descriptor*>(descriptor);
    try {
        // Held by a unique_ptr so that the plug-in is destroyed if building the Instance throws.
        std::unique_ptr<Plugin> plugin(self->factory());
        if (plugin == nullptr) return nullptr;
        return new Instance(std::move(plugin), descriptor->URI, sampleRate, features);
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle)->connect(port, data); }

void activate(LV2_Handle handle) { instanceOf(handle)->activate(); }

void run(LV2_Handle handle, uint32_t frames) { instanceOf(handle)->run(frames); }

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store,
                           LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    // Building the chunk can only fail by running out of memory.
    try {
        return instanceOf(handle)->save(store, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle state, uint32_t, const LV2_Feature* const*) {
    try {
        return instanceOf(handle)->restore(retrieve, state);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    // Static, since the host keeps using the returned pointer after this call.
    static const LV2_State_Interface state = {&saveState, &restoreState};
    if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

}  // namespace

Descriptor makeDescriptor(const char* uri, PluginFactory factory) {
    return Descriptor{{uri, &instantiate, &connectPort, &activate, &run, &deactivate, &cleanup,
                       &extensionData},
                      factory};
}

}  // namespace kyx::lv2
