// A VST 2.x effect loaded from its .so the way a host loads it, opened for
// stereo processing of the benchmark noise: parameters are set by name to the
// value whose display text matches ("Name=Display text"), "@block=N" and
// "@rate=HZ" give it its own block size and sample rate, and each call of
// processNext() hands processReplacing the next block of the benchmark noise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vst/VstAbi.h"
#include "NoiseStream.h"

class LoadedEffect {
public:
    static constexpr float kDefaultRate = 48000.0f;
    static constexpr int32_t kDefaultBlock = 512;

    // Loads and opens the effect; nullptr (and a message on stderr) when the
    // library, the effect or a setting is not usable. Processing is started.
    static std::unique_ptr<LoadedEffect> load(const char* path, const std::vector<std::string>& settings,
                                              float rate = kDefaultRate, int32_t block = kDefaultBlock);
    // Only opened, for listing parameters: no settings, not started.
    static std::unique_ptr<LoadedEffect> open(const char* path, float rate = kDefaultRate,
                                              int32_t block = kDefaultBlock);
    ~LoadedEffect();
    LoadedEffect(const LoadedEffect&) = delete;
    LoadedEffect& operator=(const LoadedEffect&) = delete;

    // The next block of noise into the inputs, then processReplacing over it.
    void feedNext() { noise->next(in[0], in[1]); }
    void process() { effect->processReplacing(effect, in.data(), out.data(), block); }
    void processNext() {
        feedNext();
        process();
    }

    // Index, name and display text of every parameter.
    std::vector<std::string> parameterLines();

    // Where the library is mapped (for relating code addresses to symbols).
    const void* loadAddress() const { return base; }

    int32_t blockFrames() const { return block; }
    float sampleRate() const { return rate; }

private:
    LoadedEffect() = default;
    bool setByText(const std::string& name, const std::string& display);
    std::string text(int32_t opcode, int32_t index);
    void start();

    void* library = nullptr;
    const void* base = nullptr;
    kyx::vst::AEffect* effect = nullptr;
    bool started = false;
    int32_t block = kDefaultBlock;
    float rate = kDefaultRate;
    std::vector<std::vector<float>> inBuffers, outBuffers;
    std::vector<float*> in, out;
    std::unique_ptr<NoiseStream> noise;
};
