// A minimal VST 2 plug-in for the render tool's tests: a gain after a fixed
// delay, with two parameters and no self-description, so the tool has to use
// the standard requests and text entry. Built a second time with
// VSR_LATE_LATENCY, it reports no latency until its first audio call, where
// it announces the delay through audioMasterIOChanged, as many plug-ins do.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "vst/VstAbi.h"

namespace {

using namespace kyx::vst;

// The delay in frames, and also the latency reported through initialDelay. The ring has one slot
// more, so the sample to read and the slot to write are different slots.
constexpr int32_t kDelay = 100;
constexpr int32_t kMaxDelay = kDelay + 1;
constexpr int32_t kAudioMasterIOChanged = 13;
#ifdef VSR_LATE_LATENCY
constexpr bool kLateLatency = true;
#else
constexpr bool kLateLatency = false;
#endif

struct DelayGain {
    // The host gets a pointer to this member, and its object field points back to the whole
    // struct, which is how self() finds the state.
    AEffect effect{};
    float gain = 1.0f;  // parameter 0, normalized = gain / 2
    float mute = 0.0f;  // parameter 1
    float line[2][kMaxDelay] = {};
    int32_t pos = 0;
    audioMasterCallback host = nullptr;
};

DelayGain& self(AEffect* e) { return *static_cast<DelayGain*>(e->object); }

constexpr size_t kTextChars = 23;

// Cuts the text to 23 characters and adds a terminator, so ptr must have room for 24 bytes.
void copyText(void* ptr, const char* text) {
    char* out = static_cast<char*>(ptr);
    size_t i = 0;
    for (; i < kTextChars && text[i] != '\0'; ++i) out[i] = text[i];
    out[i] = '\0';
}

intptr_t dispatcher(AEffect* e, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
    DelayGain& p = self(e);
    switch (opcode) {
        // Frees the AEffect too, since it is a member of p; e must not be used after this call.
        case effClose: delete &p; return 0;
        case effGetParamName: copyText(ptr, index == 0 ? "Gain" : "Mute"); return 0;
        case effGetParamLabel: copyText(ptr, index == 0 ? "x" : ""); return 0;
        case effGetParamDisplay: {
            char text[32];
            std::snprintf(text, sizeof text, "%.3f", index == 0 ? p.gain : p.mute);
            copyText(ptr, text);
            return 0;
        }
        case effString2Parameter: {
            if (ptr == nullptr) return 0;
            char* end = nullptr;
            const float v = std::strtof(static_cast<const char*>(ptr), &end);
            // strtof leaves end at the start when it finds no number, so such text is refused and
            // the parameter keeps its value.
            if (end == ptr) return 0;
            // Text is the gain as displayed, not the normalized value: "0.5" halves the signal,
            // while setParameter with 0.5 gives unity.
            if (index == 0) p.gain = v;
            else p.mute = v >= 0.5f ? 1.0f : 0.0f;
            return 1;
        }
        case effGetEffectName: copyText(ptr, "DelayGain"); return 1;
        case effGetVendorString: copyText(ptr, "Tests"); return 1;
        case effGetProgramNameIndexed: copyText(ptr, "Only"); return 1;
        // Runs on switching off as well as on, as the value is ignored; old samples don't leak
        // into the next run.
        case effMainsChanged: std::memset(p.line, 0, sizeof p.line); p.pos = 0; return 0;
        default: return 0;
    }
}

void setParameter(AEffect* e, int32_t index, float value) {
    if (index == 0) self(e).gain = value * 2.0f;
    if (index == 1) self(e).mute = value;
}

float getParameter(AEffect* e, int32_t index) { return index == 0 ? self(e).gain / 2.0f : self(e).mute; }

void processReplacing(AEffect* e, float** in, float** out, int32_t frames) {
    DelayGain& p = self(e);
    // True just once, in the late build's first call. The host hears of the delay before a single
    // frame is processed.
    if (e->initialDelay != kDelay) {
        e->initialDelay = kDelay;
        p.host(e, kAudioMasterIOChanged, 0, 0, nullptr, 0.0f);
    }
    for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c) {
            // Steps back 100 slots in a ring of 101, which is one slot ahead: with pos 0 it reads
            // slot 1, written 100 frames earlier.
            const float delayed = p.line[c][(p.pos + kMaxDelay - kDelay) % kMaxDelay];
            p.line[c][p.pos] = in[c][i];
            out[c][i] = p.mute >= 0.5f ? 0.0f : delayed * p.gain;
        }
        p.pos = (p.pos + 1) % kMaxDelay;
    }
}

}  // namespace

// The caller owns the returned effect until it sends effClose.
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* p = new (std::nothrow) DelayGain;
    if (p == nullptr) return nullptr;
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 1;
    e.numParams = 2;
    e.numInputs = 2;
    e.numOutputs = 2;
    e.flags = effFlagsCanReplacing;
    e.initialDelay = kLateLatency ? 0 : kDelay;
    p->host = host;
    e.ioRatio = 1.0f;
    e.object = p;
    e.uniqueID = fourCharCode('T', 'D', 'L', 'Y');
    return &e;
}
