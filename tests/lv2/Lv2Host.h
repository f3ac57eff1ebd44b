// A minimal LV2 host for tests: loads the bundle's library with dlopen, maps
// URIs, offers the block limit as an option and keeps one value per control
// port. Port numbers are the published layout: audio in 0-1, audio out 2-3,
// parameter i at 4 + i, latency last.
#pragma once

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsbtest::lv2 {

constexpr const char* kUri = "urn:velk:velkspireband";
constexpr uint32_t kFirstControlPort = 4;
// Parameters 0 to 30 are controls the host writes and 31 to 58 are values the plug-in writes back.
// With the four audio ports in front, latency lands on port 4 + 59 = 63, so there are 64 ports.
constexpr uint32_t kNumParameters = 59;
constexpr uint32_t kNumControls = 31;
constexpr uint32_t kLatencyPort = kFirstControlPort + kNumParameters;
constexpr uint32_t kNumPorts = kLatencyPort + 1;

using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);

class Library {
public:
    Library() {
        // RTLD_NOW resolves the library's symbols here, so a missing one fails at load with a
        // dlerror text instead of in the middle of a test. RTLD_LOCAL keeps its symbols from
        // satisfying libraries loaded later.
        handle_ = dlopen(VSB_LV2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
        entry_ = reinterpret_cast<DescriptorFunction>(dlsym(handle_, "lv2_descriptor"));
        if (entry_ == nullptr) throw std::runtime_error("lv2_descriptor not exported");
    }
    ~Library() { dlclose(handle_); }
    // A copy would close the same handle twice.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const LV2_Descriptor* descriptor(uint32_t index) const { return entry_(index); }

private:
    void* handle_ = nullptr;
    DescriptorFunction entry_ = nullptr;
};

// Loaded on the first call and kept until the program exits, so descriptor pointers outlast the
// tests that hold them. If loading throws, the next call tries again.
inline const Library& library() {
    static Library lib;
    return lib;
}

// URIDs count up from 1 in the order URIs are first seen.
struct UridMap {
    std::map<std::string, LV2_URID> ids;
    // The handle is this object's own address, so a copied UridMap would still hand out the
    // original's numbers.
    LV2_URID_Map feature{this, &UridMap::map};

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<UridMap*>(handle)->ids;
        // The size is read before the insertion: the first URI gets 0 + 1 = 1, the second 2. A URI
        // already present keeps its number, because emplace leaves existing entries alone. 0 is
        // never given out; LV2 reserves it for a failed mapping.
        const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    LV2_URID operator()(const char* uri) { return map(this, uri); }
};

// A saved state: one property per key, as a host keeps it.
struct StateStore {
    struct Property {
        std::vector<uint8_t> value;
        uint32_t type;
        uint32_t flags;
    };
    std::map<uint32_t, Property> properties;

    static LV2_State_Status store(LV2_State_Handle handle, uint32_t key, const void* value,
                                  size_t size, uint32_t type, uint32_t flags) {
        const auto* bytes = static_cast<const uint8_t*>(value);
        // The bytes are copied because the plug-in's buffer need not outlive the call. Storing
        // under the same key again replaces the property.
        static_cast<StateStore*>(handle)->properties[key] = {{bytes, bytes + size}, type, flags};
        return LV2_STATE_SUCCESS;
    }
    static const void* retrieve(LV2_State_Handle handle, uint32_t key, size_t* size,
                                uint32_t* type, uint32_t* flags) {
        auto& properties = static_cast<StateStore*>(handle)->properties;
        const auto it = properties.find(key);
        // A null return is how LV2 reports an absent key; size, type and flags are then left
        // unwritten.
        if (it == properties.end()) return nullptr;
        *size = it->second.value.size();
        *type = it->second.type;
        *flags = it->second.flags;
        // The pointer refers to the store's own vector, so the store must stay alive and unchanged
        // while the plug-in reads it.
        return it->second.value.data();
    }
    // The one property the plug-in stores.
    const std::vector<uint8_t>& only() const {
        if (properties.size() != 1) throw std::runtime_error("expected one state property");
        return properties.begin()->second.value;
    }
};

struct HostSetup {
    double sampleRate = 48000.0;
    int32_t maxBlock = 512;  // 0: the host does not announce one
    // When false, the options are withheld too, since their keys and types are themselves mapped
    // URIs.
    bool mapsUris = true;
};

// An instantiated, activated plug-in; control ports start at the given
// values (the descriptor's defaults when a test passes none).
class Instance {
public:
    explicit Instance(const HostSetup& setup = {}, const std::vector<float>& controls = {})
        : descriptor_(library().descriptor(0)), ports_(kNumPorts, 0.0f) {
        // Values go in before the ports are connected and the plug-in activated. Ports past the
        // end of the list stay at 0.0f.
        for (size_t i = 0; i < controls.size(); ++i) ports_[kFirstControlPort + i] = controls[i];
        std::vector<const LV2_Feature*> features;
        if (setup.mapsUris) {
            mapFeature_ = {LV2_URID__map, &map.feature};
            features.push_back(&mapFeature_);
            // The option holds the address of maxBlock_, not its value, so setting the limit on
            // the following line still reaches the plug-in.
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength),
                                sizeof(int32_t), map(LV2_ATOM__Int), &maxBlock_});
            // Without a limit the entry is dropped, and the plug-in receives an options array
            // holding just the terminator.
            if (setup.maxBlock > 0) maxBlock_ = setup.maxBlock;
            else options_.clear();
            options_.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
            // The array's address is taken after the last push_back, because growth could move it.
            optionsFeature_ = {LV2_OPTIONS__options, options_.data()};
            features.push_back(&optionsFeature_);
        }
        features.push_back(nullptr);
        handle_ = descriptor_->instantiate(descriptor_, setup.sampleRate, "", features.data());
        if (handle_ == nullptr) throw std::runtime_error("instantiate failed");
        // These ports are connected once, which relies on ports_ never being resized afterwards.
        // Audio ports wait for run().
        for (uint32_t p = kFirstControlPort; p < kNumPorts; ++p)
            descriptor_->connect_port(handle_, p, &ports_[p]);
        descriptor_->activate(handle_);
    }
    ~Instance() {
        descriptor_->deactivate(handle_);
        descriptor_->cleanup(handle_);
    }
    // A copy would clean up the same plug-in handle twice.
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // A value written here is seen by the plug-in at the next run; for parameters 31 and up, read
    // it after a run.
    float& control(uint32_t parameter) { return ports_[kFirstControlPort + parameter]; }
    float latency() const { return ports_[kLatencyPort]; }

    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
        // The audio buffers may differ from call to call, so they are reconnected before running.
        // The casts are needed because connect_port takes a non-const pointer.
        descriptor_->connect_port(handle_, 0, const_cast<float*>(inL));
        descriptor_->connect_port(handle_, 1, const_cast<float*>(inR));
        descriptor_->connect_port(handle_, 2, outL);
        descriptor_->connect_port(handle_, 3, outR);
        descriptor_->run(handle_, frames);
    }
    // A run of no frames: the controls are taken, no audio is made.
    void takeControls() { run(nullptr, nullptr, nullptr, nullptr, 0); }

    const LV2_State_Interface& state() const {
        return *static_cast<const LV2_State_Interface*>(
            descriptor_->extension_data(LV2_STATE__interface));
    }
    // The store's address travels through the plug-in as the opaque handle and comes back to
    // StateStore::store. The plug-in's status is returned unchanged so tests can check refusals.
    LV2_State_Status save(StateStore& store) {
        return state().save(handle_, &StateStore::store, &store, LV2_STATE_IS_POD, nullptr);
    }
    LV2_State_Status restore(StateStore& store) {
        return state().restore(handle_, &StateStore::retrieve, &store, 0, nullptr);
    }
    // Uses a fresh store, so the single-property check in only() applies to this save alone.
    std::vector<uint8_t> savedBytes() {
        StateStore store;
        if (save(store) != LV2_STATE_SUCCESS) throw std::runtime_error("save failed");
        return store.only();
    }

    // Public so that tests can build keys and types in this instance's numbering, which can differ
    // from another instance's.
    UridMap map;

private:
    const LV2_Descriptor* descriptor_;
    LV2_Handle handle_ = nullptr;
    std::vector<float> ports_;
    int32_t maxBlock_ = 0;
    std::vector<LV2_Options_Option> options_;
    LV2_Feature mapFeature_{};
    LV2_Feature optionsFeature_{};
};

}  // namespace vsbtest::lv2
