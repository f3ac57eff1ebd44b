/*
 * Runs one plug-in for an LV2 host. The host first connects its buffers port by port, and connect
 * files each pointer by its place in PortLayout. Each run then takes changed control values,
 * processes the audio in blocks of at most maxBlock frames, and writes the reported values and
 * latency back. State travels as a single chunk stored under a key that readFeatures maps at
 * construction, so saving and restoring depend on the host's URID map.
 */
#include "Lv2Instance.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace kyx::lv2 {

namespace {

// Used when the host does not say how many frames a run may hold; longer
// runs are split, so any figure works.
constexpr int32_t kDefaultBlockLimit = 4096;
// Matches no value a host can write that would be taken: every port is taken
// at the first run.
constexpr uint32_t kNothingTaken = 0x7FC00000u;

const void* findFeature(const LV2_Feature* const* features, const char* uri) {
    if (features == nullptr) return nullptr;
    for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

}  // namespace

// The initialisers read through the plugin member, not the moved-from argument, so plugin must
// stay declared before layout and the vectors. Every buffer list gets its final size here, and run
// allocates none of them.
Instance::Instance(std::unique_ptr<Plugin>&& owned, const char* pluginUri, double sampleRate,
                   const LV2_Feature* const* features)
    : plugin(std::move(owned)),
      layout(*plugin),
      maxBlock(kDefaultBlockLimit),
      audioIn(static_cast<size_t>(plugin->numInputs), nullptr),
      audioOut(static_cast<size_t>(plugin->numOutputs), nullptr),
      blockIn(audioIn.size(), nullptr),
      blockOut(audioOut.size(), nullptr),
      controlIn(plugin->params.size(), nullptr),
      controlOut(plugin->params.size(), nullptr),
      takenBits(plugin->params.size(), kNothingTaken) {
    // Must come before maxBlockSize is set, because the host's options may replace maxBlock.
    readFeatures(features, pluginUri);
    plugin->sampleRate = sampleRate;
    plugin->maxBlockSize = maxBlock;
    // Makes the first processAudio call prepare the plug-in with the rate and block size set here.
    plugin->prepared = false;
}

void Instance::readFeatures(const LV2_Feature* const* features, const char* pluginUri) {
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    // Without the map chunkKey stays 0, which save and restore answer with
    // LV2_STATE_ERR_NO_FEATURE.
    if (map == nullptr) return;
    const std::string key = std::string(pluginUri) + "#chunk";
    chunkKey = map->map(map->handle, key.c_str());
    chunkType = map->map(map->handle, LV2_ATOM__Chunk);

    const auto* options =
        static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    if (options == nullptr) return;
    const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
    const LV2_URID atomInt = map->map(map->handle, LV2_ATOM__Int);
    // The list ends at key 0. An option counts only if its key, type and size all match, and a
    // length of zero or less is ignored, so maxBlock stays positive.
    for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
        if (o->key != maxLength || o->type != atomInt || o->size != sizeof(int32_t) ||
            o->value == nullptr)
            continue;
        int32_t frames;
        std::memcpy(&frames, o->value, sizeof frames);
        if (frames > 0) maxBlock = frames;
    }
}

// With 2 inputs, 2 outputs and 10 parameters the controls start at port 4 and latency is port 14:
// port 3 becomes audioOut[1] and port 7 parameter 3. Higher numbers are ignored, and a null
// pointer disconnects the port.
void Instance::connect(uint32_t port, void* data) {
    auto* buffer = static_cast<float*>(data);
    if (port < layout.firstAudioOutput) {
        audioIn[port - layout.firstAudioInput] = buffer;
    } else if (port < layout.firstControl) {
        audioOut[port - layout.firstAudioOutput] = buffer;
    } else if (port < layout.latency) {
        const size_t index = port - layout.firstControl;
        if (isControlInput(plugin->params[index]))
            controlIn[index] = buffer;
        else
            controlOut[index] = buffer;
    } else if (port == layout.latency) {
        latencyOut = buffer;
    }
}

void Instance::activate() { plugin->resume(); }

void Instance::takeControls() {
    for (size_t i = 0; i < controlIn.size(); ++i) {
        if (controlIn[i] == nullptr) continue;
        const float value = *controlIn[i];
        // Bits are compared rather than floats because NaN never equals itself and would look
        // changed on every run. They are recorded before the NaN test, so such a value is looked
        // at once.
        const uint32_t bits = std::bit_cast<uint32_t>(value);
        if (bits == takenBits[i]) continue;
        takenBits[i] = bits;
        // A value that is no number leaves its parameter as it is.
        if (!std::isnan(value)) plugin->setParameterPlain(static_cast<int32_t>(i), value);
    }
}

void Instance::publishOutputs() {
    for (size_t i = 0; i < controlOut.size(); ++i)
        if (controlOut[i] != nullptr) *controlOut[i] = plugin->getParameterPlain(static_cast<int32_t>(i));
    if (latencyOut != nullptr) *latencyOut = static_cast<float>(plugin->latency);
}

// Controls are taken once, before the first block, so all blocks of a run start from the same host
// values. A run of zero frames still takes controls and publishes outputs.
void Instance::run(uint32_t frames) {
    takeControls();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t left = frames - done;
        // With a limit of 4096, a run of 10000 frames becomes blocks of 4096, 4096 and 1808.
        // Comparing as unsigned keeps a very large count from turning negative. Inputs and outputs
        // advance by the same offset, so a buffer shared by both is still recognised as shared in
        // processAudio.
        const int32_t n = left < static_cast<uint32_t>(maxBlock) ? static_cast<int32_t>(left) : maxBlock;
        for (size_t c = 0; c < audioIn.size(); ++c)
            blockIn[c] = audioIn[c] != nullptr ? audioIn[c] + done : nullptr;
        for (size_t c = 0; c < audioOut.size(); ++c)
            blockOut[c] = audioOut[c] != nullptr ? audioOut[c] + done : nullptr;
        plugin->processAudio(blockIn.data(), blockOut.data(), n);
        done += static_cast<uint32_t>(n);
    }
    publishOutputs();
}

LV2_State_Status Instance::save(LV2_State_Store_Function store, LV2_State_Handle handle) {
    if (chunkKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    const auto [data, size] = plugin->getChunk();
    // POD holds because the chunk is plain bytes without pointers, portable because its byte order
    // is fixed.
    return store(handle, chunkKey, data, size, chunkType, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Instance::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (chunkKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    const void* data = retrieve(handle, chunkKey, &size, &type, &flags);
    if (data == nullptr) return LV2_STATE_ERR_NO_PROPERTY;
    // A value stored under the key with another type is refused before setChunk reads any of it.
    if (type != chunkType) return LV2_STATE_ERR_BAD_TYPE;
    return plugin->setChunk(static_cast<const uint8_t*>(data), size) ? LV2_STATE_SUCCESS
                                                                    : LV2_STATE_ERR_UNKNOWN;
}

}  // namespace kyx::lv2
