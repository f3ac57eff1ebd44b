// Every dispatcher opcode 0..127 with odd index, value, pointer and option
// arguments. Buffers the plug-in may fill get exactly the size the interface
// defines for them, followed by guard bytes that must stay intact; buffers it
// must only read, or must not touch, are checked to be unchanged.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "AudioBuffers.h"
#include "HostInstance.h"
#include "Invariants.h"
#include "Random.h"
#include "Report.h"
#include "SignalGenerator.h"
#include "Suites.h"

namespace vsbval {

namespace {

// What the plug-in may do with the pointer argument. This decides which buffer call() passes and
// what it verifies afterwards.
enum class Use { None, Text, Record, PointerSlot, ReadText, Events, Chunk, Vendor };

struct OpcodeUse {
    int32_t opcode;
    Use use;
    size_t bytes;  // what the plug-in may write (Text, Record, PointerSlot)
};

// These sizes include the terminator, since a written text must have its zero byte inside them. A
// program name therefore has at most 24 characters and a parameter text at most 31.
constexpr size_t kProgramNameBytes = 25;
constexpr size_t kParamTextBytes = 32;
constexpr size_t kEffectNameBytes = 33;
constexpr size_t kVendorTextBytes = 65;

// An opcode without a row counts as Use::None, and then a single byte written through its pointer
// is a failure. A newly supported opcode that writes needs a row here.
const OpcodeUse kUses[] = {
    {effGetProgramName, Use::Text, kProgramNameBytes},
    {effGetParamLabel, Use::Text, kParamTextBytes},
    {effGetParamDisplay, Use::Text, kParamTextBytes},
    {effGetParamName, Use::Text, kParamTextBytes},
    {effGetProgramNameIndexed, Use::Text, kProgramNameBytes},
    {effGetEffectName, Use::Text, kEffectNameBytes},
    {effGetVendorString, Use::Text, kVendorTextBytes},
    {effGetProductString, Use::Text, kVendorTextBytes},
    {effGetInputProperties, Use::Record, sizeof(VstPinProperties)},
    {effGetOutputProperties, Use::Record, sizeof(VstPinProperties)},
    {effGetParameterProperties, Use::Record, sizeof(VstParameterProperties)},
    {effGetChunk, Use::PointerSlot, sizeof(void*)},
    {effSetProgramName, Use::ReadText, 0},
    {effString2Parameter, Use::ReadText, 0},
    {effCanDo, Use::ReadText, 0},
    {effProcessEvents, Use::Events, 0},
    {effSetChunk, Use::Chunk, 0},
    {effVendorSpecific, Use::Vendor, 0},
};

// Opcodes that may answer something other than 0.
constexpr int32_t kAnswering[] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 23, 24, 25, 26, 27, 29, 33, 34, 35,
                                  45, 47, 48, 49, 50, 51, 52, 56, 58, 77, 78, 79};

// One round makes 127 calls, opcodes 0..127 without effClose. The full run is thus 48 * 127 = 6096
// calls with 762 audio blocks between them, the quick run 2032 calls with 254 blocks.
constexpr int32_t kCombinationsPerOpcode = 48;
constexpr int32_t kQuickCombinationsPerOpcode = 16;
constexpr int32_t kCallsPerBlock = 8;
constexpr int32_t kBlock = 64;
constexpr size_t kGuardBytes = 32;
// Must differ from the payload fills used below (0xCC, 0 and 0x11), so that the end of the payload
// stays recognisable.
constexpr uint8_t kGuardByte = 0xA5;
constexpr int32_t kHighestOpcode = 127;

// Sets bytes on both paths; it is 0 for opcodes not in the table and for uses without a fixed
// writable size.
Use useOf(int32_t opcode, size_t& bytes) {
    for (const OpcodeUse& u : kUses)
        if (u.opcode == opcode) {
            bytes = u.bytes;
            return u.use;
        }
    bytes = 0;
    return Use::None;
}

bool answers(int32_t opcode) {
    for (int32_t a : kAnswering)
        if (a == opcode) return true;
    return false;
}

// A host buffer of `size` bytes with guard bytes after it.
class GuardedBuffer {
public:
    // The vector is filled with guard bytes throughout and the first size bytes are then
    // overwritten with fill. A 25-byte text buffer occupies 57 bytes.
    explicit GuardedBuffer(size_t size, uint8_t fill = 0xCC) : size_(size), bytes_(size + kGuardBytes, kGuardByte) {
        std::memset(bytes_.data(), fill, size);
    }
    void* data() { return bytes_.data(); }
    size_t size() const { return size_; }
    // Looks only behind the payload, for calls that are allowed to write inside it.
    bool guardIntact() const {
        for (size_t i = size_; i < bytes_.size(); ++i)
            if (bytes_[i] != kGuardByte) return false;
        return true;
    }
    // fill must be the value given to the constructor, or an untouched buffer looks modified.
    bool unchanged(uint8_t fill) const {
        for (size_t i = 0; i < size_; ++i)
            if (bytes_[i] != fill) return false;
        return guardIntact();
    }
    // An untouched buffer passes, since the plug-in may decline to answer. Once any byte differs
    // from fill, a zero must appear within the payload; 25 non-zero characters in a 25-byte buffer
    // fail. fill itself must not be zero, as it would count as a terminator.
    bool terminatedIfWritten(uint8_t fill) const {
        bool written = false, terminated = false;
        for (size_t i = 0; i < size_; ++i) {
            if (bytes_[i] != fill) written = true;
            if (bytes_[i] == 0) terminated = true;
        }
        return !written || terminated;
    }
    const uint8_t* bytes() const { return bytes_.data(); }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// Mixes capability names, parameter texts, numbers in several forms, an empty string and bytes
// outside ASCII, because the three reading opcodes draw from the same list.
const char* const kTexts[] = {"", "bypass", "Bypass", "receiveVstTimeInfo", "receiveVstEvents",
                              "sendVstMidiEvent", "MPE", "kyxMPESettings", "offline", "-3.5 dB",
                              "On", "Trap", "nan", "1e38", "\xff\xfe\x01", "0"};

class OpcodeFuzzer {
public:
    // A single instance serves all calls, so whatever state one opcode leaves behind is what the
    // next one meets. It is started for blocks of up to 512 frames, while processBlock sends 64.
    OpcodeFuzzer(const SuiteConfig& config)
        : random_(config.seed ^ 0x0FC0u), signal_(config.seed ^ 0xB10Cu), buffers_(kBlock) {
        signal_.set(Signal::Noise, 1.5f);
        plugin_.start(48000.0f, 512);
    }

    void call(int32_t opcode);
    void processBlock(const std::string& context);
    uint64_t calls() const { return calls_; }

private:
    int32_t oddIndex();
    intptr_t oddValue();
    float oddOption();
    void checkAnswer(int32_t opcode, int32_t index, intptr_t value, bool nullPtr, intptr_t result,
                     const std::string& context);
    intptr_t callVendor(int32_t index, intptr_t value, float opt, const std::string& context);
    intptr_t callEvents(int32_t index, intptr_t value, float opt, const std::string& context);
    intptr_t callChunk(int32_t index, float opt, const std::string& context);

    Instance plugin_;
    Random random_;
    SignalGenerator signal_;
    AudioBuffers buffers_;
    uint64_t calls_ = 0;
};

int32_t OpcodeFuzzer::oddIndex() {
    // Values cluster around the limits that checkAnswer knows: 30 and 31 lie on either side of the
    // automatable parameters, 58 and 59 on either side of the last parameter.
    const int32_t odd[] = {0, 1, 2, -1, 5, 6, 30, 31, 58, 59, 60, 127, 1000,
                           std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
                           kDescriptorRequest, kMpeRequest};
    // Four draws in five come from the table; the rest use arbitrary bits, negative numbers
    // included.
    if (random_.chance(0.8)) return random_.pick(odd);
    return static_cast<int32_t>(random_.next());
}

intptr_t OpcodeFuzzer::oddValue() {
    // The 32-bit limits appear beside the pointer-sized ones because a plug-in may narrow the
    // value. On a 64-bit platform the largest intptr_t narrows to -1 and the smallest to 0.
    const intptr_t odd[] = {0, 1, 2, 3, -1, 4, 59, 5, 6, 8192, -8192,
                            std::numeric_limits<intptr_t>::max(), std::numeric_limits<intptr_t>::min(),
                            static_cast<intptr_t>(std::numeric_limits<int32_t>::max()),
                            static_cast<intptr_t>(std::numeric_limits<int32_t>::min())};
    if (random_.chance(0.8)) return random_.pick(odd);
    return static_cast<intptr_t>(random_.next());
}

float OpcodeFuzzer::oddOption() {
    // 1e-40f is a subnormal float; NaN and the infinities follow it.
    const float odd[] = {0.0f, 1.0f, -1.0f, 44100.0f, 48000.0f, 1e-40f, 1e30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    return random_.pick(odd);
}

// Works out the permitted answer from the arguments that were really sent, so index and value must
// be the dispatched ones. Vendor requests with a pointer are judged in callVendor instead.
void OpcodeFuzzer::checkAnswer(int32_t opcode, int32_t index, intptr_t value, bool nullPtr,
                               intptr_t result, const std::string& context) {
    bool ok = true;
    switch (opcode) {
        case effGetProgram: ok = result >= 0 && result < kNumPrograms; break;
        case effCanBeAutomated:
            // The 31 controls come first in the parameter order and the meters after them, so
            // index 30 must answer 1 and index 31 must answer 0.
            ok = result == ((index >= 0 && index < 31) ? 1 : 0);
            break;
        case effString2Parameter: ok = result == 0 || result == 1; break;
        // Without a slot for the pointer there is nothing to hand over, so the size must be 0.
        case effGetChunk: ok = nullPtr ? result == 0 : result >= 0; break;
        case effCanDo: ok = result >= -1 && result <= 1; break;
        case effGetPlugCategory: ok = result == kPlugCategEffect; break;
        case effGetVendorVersion: ok = result == 1100; break;
        case effGetTailSize: ok = result == 0; break;
        case effGetVstVersion: ok = result == kVstVersion; break;
        case effGetNumMidiInputChannels:
        case effGetNumMidiOutputChannels: ok = result == 0; break;
        // Accepts the answer for the value narrowed to 32 bits as well as for the full one. They
        // differ only when the low half is zero and the rest is not, as with the smallest 64-bit
        // value; there both 0 and 1 pass. For value 1 only 0 passes.
        case effSetProcessPrecision: ok = result == (static_cast<int32_t>(value) == 0 ? 1 : 0) || result == (value == 0 ? 1 : 0); break;
        case effGetEffectName:
        case effGetVendorString:
        case effGetProductString: ok = result == 1; break;
        case effGetInputProperties:
        case effGetOutputProperties:
            // Pins 0 and 1 are the two channels of the stereo pair; a null pointer must be refused
            // even for these.
            ok = result == ((!nullPtr && (index == 0 || index == 1)) ? 1 : 0);
            break;
        case effGetParameterProperties:
            ok = result == ((!nullPtr && index >= 0 && index < kNumParams) ? 1 : 0);
            break;
        case effGetProgramNameIndexed:
            // Here the answer depends on the index alone, so a valid index must give 1 with a null
            // pointer too.
            ok = result == ((index >= 0 && index < kNumPrograms) ? 1 : 0);
            break;
        default:
            // Opcodes listed in kAnswering without a case of their own may return anything; the
            // remaining ones must return 0.
            ok = answers(opcode) || result == 0;
            break;
    }
    if (!ok)
        report().fail(Failure::UnexpectedResult, context + " answered " + std::to_string(result));
}

intptr_t OpcodeFuzzer::callVendor(int32_t index, intptr_t value, float opt, const std::string& context) {
    // The request is read from the low 32 bits, so a wide value can still select one of the
    // branches below.
    const int32_t request = static_cast<int32_t>(value);
    if (index == kDescriptorRequest && request == kDescribe) {
        // The slot starts as zeros, so a plug-in that leaves it alone is seen as a null text.
        GuardedBuffer slot(sizeof(void*), 0);
        const intptr_t r = plugin_.dispatch(effVendorSpecific, index, value, slot.data(), opt);
        if (!slot.guardIntact()) report().fail(Failure::BufferOverrun, context + ": describe wrote past the slot");
        const char* text = nullptr;
        // The pointer is copied out of the byte buffer, which avoids reading it through a cast of
        // another type.
        std::memcpy(&text, slot.bytes(), sizeof text);
        // The order of the tests matters: strlen needs a non-null text, and text[r - 1] is read
        // only once r is known to be the positive, exact length.
        if (r <= 0 || text == nullptr || std::strlen(text) != static_cast<size_t>(r) || text[0] != '{' ||
            text[r - 1] != '}')
            report().fail(Failure::UnexpectedResult, context + ": describe gave no JSON text of the announced length");
        return r;
    }
    if (index == kDescriptorRequest && request == kSetAllValues) {
        // Only the first count is acceptable. The buffer always has room for 59 floats, 240 bytes
        // with the leading count, so a plug-in that believed a count of 60 would read 4 bytes into
        // the guard.
        const int32_t counts[] = {kNumParams, kNumParams - 1, kNumParams + 1, 0, -1,
                                  std::numeric_limits<int32_t>::max()};
        GuardedBuffer data(sizeof(int32_t) + sizeof(float) * kNumParams, 0);
        const int32_t count = random_.pick(counts);
        std::memcpy(data.data(), &count, sizeof count);
        for (int32_t i = 0; i < kNumParams; ++i) {
            // About one value in five is NaN. The rest are not fitted to any parameter's range, so
            // the plug-in receives plain values it has to limit itself.
            const float v = random_.chance(0.2) ? std::numeric_limits<float>::quiet_NaN()
                                                : static_cast<float>(random_.uniform() * 100.0 - 50.0);
            // The floats start right behind the 4-byte count, value i at offset 4 + 4 * i.
            std::memcpy(static_cast<uint8_t*>(data.data()) + 4 + 4 * i, &v, sizeof v);
        }
        // Reaches beyond size() on purpose: the guard bytes belong to the same allocation, so one
        // comparison covers payload and guard.
        const std::vector<uint8_t> before(data.bytes(), data.bytes() + data.size() + kGuardBytes);
        const intptr_t r = plugin_.dispatch(effVendorSpecific, index, value, data.data(), opt);
        if (std::memcmp(before.data(), data.bytes(), before.size()) != 0)
            report().fail(Failure::BufferOverrun, context + ": bulk set wrote into the host's values");
        // The count decides alone; NaN or out-of-range values must not lower the answer.
        if (r != (count == kNumParams ? kNumParams : 0))
            report().fail(Failure::UnexpectedResult, context + ": bulk set of " + std::to_string(count) +
                                                         " answered " + std::to_string(r));
        return r;
    }
    if (index == kDescriptorRequest && request == kGetAllValues) {
        GuardedBuffer values(sizeof(float) * kNumParams, 0);
        const intptr_t r = plugin_.dispatch(effVendorSpecific, index, value, values.data(), opt);
        if (!values.guardIntact()) report().fail(Failure::BufferOverrun, context + ": bulk read wrote past 59 values");
        if (r != kNumParams) report().fail(Failure::UnexpectedResult, context + ": bulk read answered " + std::to_string(r));
        return r;
    }
    if (index == kMpeRequest) {
        // The first four bytes carry the record's size and the rest keeps the 0x11 filling.
        // Whatever size is announced, the plug-in must refuse with 0 and leave the record as it
        // was.
        GuardedBuffer record(64, 0x11);
        const int32_t sizes[] = {64, 32, 0, -1};
        const int32_t size = random_.pick(sizes);
        std::memcpy(record.data(), &size, sizeof size);
        const std::vector<uint8_t> before(record.bytes(), record.bytes() + 64 + kGuardBytes);
        const intptr_t r = plugin_.dispatch(effVendorSpecific, index, value, record.data(), opt);
        if (std::memcmp(before.data(), record.bytes(), before.size()) != 0)
            report().fail(Failure::BufferOverrun, context + ": refused MPE request changed the record");
        if (r != 0) report().fail(Failure::UnexpectedResult, context + ": MPE request answered " + std::to_string(r));
        return r;
    }
    // Reached by indices that match no known request, and by the descriptor index with an unknown
    // request number. Four bytes plus guard are enough, since nothing may be written.
    GuardedBuffer tiny(4);
    const intptr_t r = plugin_.dispatch(effVendorSpecific, index, value, tiny.data(), opt);
    if (!tiny.unchanged(0xCC)) report().fail(Failure::BufferOverrun, context + ": unknown vendor request wrote");
    if (r != 0) report().fail(Failure::UnexpectedResult, context + ": unknown vendor request answered " + std::to_string(r));
    return r;
}

intptr_t OpcodeFuzzer::callEvents(int32_t index, intptr_t value, float opt, const std::string& context) {
    const int32_t counts[] = {0, -3, 1, 2, 7, 1100};
    const int32_t count = random_.pick(counts);
    // A count of 0 or below still gets one filled slot, so the list remains a valid piece of
    // memory while its count says there is nothing to read.
    const size_t slots = count > 0 ? static_cast<size_t>(count) : 1;
    // VstEvents with `slots` pointers, then the event records themselves.
    std::vector<uint8_t> header(offsetof(VstEvents, events) + sizeof(VstEvent*) * slots, 0);
    // Both vectors get their final length here and never grow, so the addresses stored in the
    // event list stay valid until the dispatch returns.
    std::vector<VstMidiEvent> midi(slots);
    std::vector<std::array<uint8_t, 64>> sysex(slots);
    auto* events = reinterpret_cast<VstEvents*>(header.data());
    events->numEvents = count;
    for (size_t i = 0; i < slots; ++i) {
        VstEvent* e = nullptr;
        // One event in ten is a null pointer, one in ten is system exclusive, and the others use
        // the MIDI record.
        const double r = random_.uniform();
        if (r < 0.1) {
            e = nullptr;
        } else if (r < 0.2) {
            // Only type and byteSize are set afterwards; the other fields keep the 0x5A pattern.
            // The announced 48 bytes fit into the 64 reserved.
            sysex[i].fill(0x5A);
            auto* s = reinterpret_cast<VstEvent*>(sysex[i].data());
            s->type = kVstSysExType;
            s->byteSize = 48;
            e = s;
        } else {
            VstMidiEvent& m = midi[i];
            m = VstMidiEvent{};
            // One record in ten gets a type drawn from a small range around the valid ones, so a
            // MIDI-shaped record may carry a type the plug-in does not handle.
            m.type = random_.chance(0.9) ? kVstMidiType : static_cast<int32_t>(random_.range(-1, 9));
            m.byteSize = sizeof(VstMidiEvent);
            // For the 64-frame blocks used here, 63 is the last valid offset and 64 the first
            // beyond the end. Negative and very large offsets must be survived as well.
            const int32_t deltas[] = {0, 3, -5, 63, 64, 100000, std::numeric_limits<int32_t>::min()};
            m.deltaFrames = random_.pick(deltas);
            for (char& c : m.midiData) c = static_cast<char>(random_.next());
            e = reinterpret_cast<VstEvent*>(&m);
        }
        // Stored by byte offset because the list may be longer than the array the struct declares;
        // 1100 events need 1100 consecutive pointers.
        std::memcpy(header.data() + offsetof(VstEvents, events) + sizeof(VstEvent*) * i, &e, sizeof e);
    }
    const std::vector<uint8_t> before = header;
    const intptr_t r = plugin_.dispatch(effProcessEvents, index, value, header.data(), opt);
    if (before != header) report().fail(Failure::BufferOverrun, context + ": effProcessEvents changed the host's events");
    // The answer must be 1 for any list, an empty one or one with a negative count included.
    if (r != 1) report().fail(Failure::UnexpectedResult, context + ": effProcessEvents answered " + std::to_string(r));
    return r;
}

intptr_t OpcodeFuzzer::callChunk(int32_t index, float opt, const std::string& context) {
    std::vector<uint8_t> data = saveChunk(plugin_);
    // About half the calls offer the plug-in its own state, which may load; the others, and any
    // call after a failed save, offer random bytes.
    if (data.empty() || random_.chance(0.5)) {
        data.resize(static_cast<size_t>(random_.range(0, 2000)));
        for (uint8_t& b : data) b = static_cast<uint8_t>(random_.next());
        // Half of the random chunks that are long enough begin with this tag, so that a loader
        // looking for it goes on to the random bytes behind it.
        if (data.size() >= 4 && random_.chance(0.5)) std::memcpy(data.data(), "KYXP", 4);
    }
    // No size exceeds the real data, so the plug-in is never invited to read past the buffer. Half
    // the size turns an otherwise good chunk into a truncated one.
    const intptr_t sizes[] = {static_cast<intptr_t>(data.size()), static_cast<intptr_t>(data.size() / 2), 0, -1,
                              std::numeric_limits<intptr_t>::min()};
    const intptr_t size = random_.pick(sizes);
    const std::vector<uint8_t> before = data;
    // When the random length came out as 0, a null pointer is passed, and the size is then 0 or
    // negative.
    const intptr_t r = plugin_.dispatch(effSetChunk, index, size, data.empty() ? nullptr : data.data(), opt);
    if (before != data) report().fail(Failure::ChunkRoundTrip, context + ": effSetChunk changed the host's bytes");
    if (r != 0 && r != 1) report().fail(Failure::UnexpectedResult, context + " answered " + std::to_string(r));
    // Holds for 0 and the negative sizes too, and for a short piece cut from a chunk.
    if (size < 12 && r != 0) report().fail(Failure::UnexpectedResult, context + ": accepted a chunk of " + std::to_string(size) + " bytes");
    return r;
}

// Draws the arguments, picks a buffer that fits the opcode's use, dispatches, and passes the
// answer to checkAnswer. The context string holds opcode, index and value, so a failure names the
// arguments that caused it.
void OpcodeFuzzer::call(int32_t opcode) {
    const int32_t index = oddIndex();
    const intptr_t value = oddValue();
    const float opt = oddOption();
    const bool nullPtr = random_.chance(0.25);
    const std::string context = "opcode " + std::to_string(opcode) + " index " + std::to_string(index) +
                                " value " + std::to_string(value) + (nullPtr ? " null pointer" : "");
    size_t bytes = 0;
    const Use use = useOf(opcode, bytes);
    intptr_t result = 0;
    ++calls_;
    // One call in four passes null whatever the opcode's use, which bypasses the helpers; then
    // only the answer can be checked.
    if (nullPtr) {
        result = plugin_.dispatch(opcode, index, value, nullptr, opt);
    } else {
        switch (use) {
            case Use::None: {
                // The opcode has no business with the pointer, so payload and guard must both
                // survive.
                GuardedBuffer tiny(8);
                result = plugin_.dispatch(opcode, index, value, tiny.data(), opt);
                if (!tiny.unchanged(0xCC)) report().fail(Failure::BufferOverrun, context + ": wrote through a pointer it has no use for");
                break;
            }
            case Use::Text:
            case Use::Record:
            case Use::PointerSlot: {
                // Exactly the defined size is offered, so the first byte written beyond it lands
                // in the guard.
                GuardedBuffer out(bytes);
                result = plugin_.dispatch(opcode, index, value, out.data(), opt);
                if (!out.guardIntact()) report().fail(Failure::BufferOverrun, context + ": wrote past " + std::to_string(bytes) + " bytes");
                if (use == Use::Text && !out.terminatedIfWritten(0xCC))
                    report().fail(Failure::UnexpectedResult, context + ": text without terminator");
                break;
            }
            case Use::ReadText: {
                // One text in ten is 1000 characters long, far beyond any of the name sizes above,
                // to exercise the plug-in's own length limit.
                std::string text = random_.chance(0.1) ? std::string(1000, 'x') : random_.pick(kTexts);
                const std::string copy = text;
                result = plugin_.dispatch(opcode, index, value, text.data(), opt);
                if (text != copy) report().fail(Failure::BufferOverrun, context + ": changed the host's text");
                break;
            }
            case Use::Events: result = callEvents(index, value, opt, context); break;
            case Use::Chunk: result = callChunk(index, opt, context); break;
            // Purely odd arguments would seldom form a known request. Here the descriptor and MPE
            // indices get about 30 percent each, and six calls in ten draw a small request number.
            case Use::Vendor: result = callVendor(random_.chance(0.6) ? (random_.chance(0.5) ? kDescriptorRequest : kMpeRequest) : index,
                                                  random_.chance(0.6) ? random_.range(0, 4) : value, opt, context);
                // callVendor has already judged the answer, and its index and value may differ
                // from the ones drawn above, so checkAnswer must not see them.
                return;
        }
    }
    checkAnswer(opcode, index, value, nullPtr, result, context);
}

// Processing between calls shows whether the opcodes sent so far left the plug-in in a state that
// breaks audio, value cells or buffer bounds.
void OpcodeFuzzer::processBlock(const std::string& context) {
    processCheckedBlock(plugin_, buffers_, signal_, kBlock, context);
}

}  // namespace

void runOpcodes(const SuiteConfig& config) {
    OpcodeFuzzer fuzzer(config);
    const int32_t combinations = config.quick ? kQuickCombinationsPerOpcode : kCombinationsPerOpcode;
    // Walks through all opcodes once per round instead of finishing one opcode at a time, so each
    // call meets the state left by many different others.
    for (int32_t round = 0; round < combinations; ++round) {
        for (int32_t opcode = 0; opcode <= kHighestOpcode; ++opcode) {
            if (opcode == effClose) continue;  // closing is the lifecycle suite's business
            fuzzer.call(opcode);
            // The count runs on across rounds, and 127 is one less than a multiple of 8, so the
            // blocks fall one position later in each round. Within eight rounds every opcode sent
            // has been followed directly by a block once: twice in a quick run, six times in a
            // full one.
            if (fuzzer.calls() % kCallsPerBlock == 0)
                fuzzer.processBlock("after opcode " + std::to_string(opcode) + " round " + std::to_string(round));
        }
    }
    report().addCases("opcodes: dispatcher calls", fuzzer.calls());
}

}  // namespace vsbval
