/*
 * Builds the AEffect record a host works with and provides the C-style routines its pointers lead
 * to. createEffect asks the host for its version, runs the factory, fills a zeroed record and
 * links record and plug-in in both directions. Later calls for parameters and audio find the
 * plug-in again through effect->object, while other requests go to dispatch, whose effClose case
 * frees what was made here.
 */
#include "VstEntry.h"

#include <cstdlib>
#include <new>

#include "../Plugin.h"
#include "VstDispatcher.h"

namespace kyx::vst {

namespace {

// Gives null for a null record or one without an object, and the routines below then do nothing or
// return 0.
Plugin* pluginOf(AEffect* effect) {
    return effect == nullptr ? nullptr : static_cast<Plugin*>(effect->object);
}

void setParameterEntry(AEffect* effect, int32_t index, float value) {
    if (Plugin* plugin = pluginOf(effect)) plugin->setParameterNormalized(index, value);
}

float getParameterEntry(AEffect* effect, int32_t index) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr || !plugin->isParameterIndex(index)) return 0.0f;
    return plugin->getParameterNormalized(index);
}

void processReplacingEntry(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (Plugin* plugin = pluginOf(effect)) plugin->processAudio(inputs, outputs, frames);
}

}  // namespace

AEffect* createEffect(audioMasterCallback host, PluginFactory factory) {
    // There is no record yet, so the question goes out with a null effect. A null host skips the
    // check and creation goes on.
    if (host != nullptr && host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // An exception must not unwind into a host written in C: creation fails instead.
    Plugin* plugin = nullptr;
    try {
        plugin = factory();
    } catch (...) {
        return nullptr;
    }
    if (plugin == nullptr) return nullptr;

    // Zeroed memory leaves the fields not set below at 0. It must be released with std::free, as
    // effClose does.
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    if (effect == nullptr) {
        // The record does not own the plug-in yet, so it has to be deleted here.
        delete plugin;
        return nullptr;
    }
    effect->magic = kEffectMagic;
    effect->dispatcher = &dispatch;
    effect->process = nullptr;
    effect->setParameter = &setParameterEntry;
    effect->getParameter = &getParameterEntry;
    // A plug-in without programs reports one, which the dispatcher names "Default".
    effect->numPrograms = plugin->numPrograms() > 0 ? plugin->numPrograms() : 1;
    effect->numParams = plugin->numParameters();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags = effFlagsCanReplacing | effFlagsProgramChunks |
                    (plugin->isInstrument ? effFlagsIsSynth : 0);
    effect->initialDelay = plugin->latency;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->uniqueID = plugin->uniqueId;
    effect->version = plugin->version;
    effect->processReplacing = &processReplacingEntry;
    effect->processDoubleReplacing = nullptr;

    // Requests to the host return early while either of these is null, so a plug-in cannot call
    // the host from its constructor.
    plugin->effect = effect;
    plugin->hostCallback = host;
    return effect;
}

}  // namespace kyx::vst
