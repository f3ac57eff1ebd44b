/*
 * Sends randomly chosen host requests to a plug-in instance and compares the answers with what the
 * request itself implies. any draws the kind of request and passes it to one of the handlers,
 * which builds the arguments, makes the call and reports a mismatch. Everything is drawn from the
 * one generator in random_, so adding or reordering draws changes all later events of a seed.
 * savedChunk_ carries a saved state from one loadChunk to later ones, so an old state can return
 * after other changes.
 */
#include "HostEvents.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Invariants.h"
#include "Report.h"

namespace vsbval {

namespace {

constexpr int32_t kCeilingParam = 1;
constexpr int32_t kBypassParam = 9;
constexpr size_t kMaxRandomChunk = 1u << 20;
// Four letters, the version and the record count, 4 bytes each, as craftedChunk writes them.
constexpr size_t kChunkHeader = 12;
// The length word that closes a chunk, after the last record.
constexpr size_t kExtraLengthField = 4;

// craftedChunk stores the length of an id in a single byte, so entries must stay below 256
// characters.
const char* const kIds[] = {
    "input", "ceiling", "release", "auto", "target", "amount", "profile", "link", "transient",
    "bypass", "match", "solo", "cross1", "cross2", "cross3", "cross4", "trim0", "trim4",
    "thresh2", "rel3", "inl", "corr", "finalgr", "unknown", "", "trim5"};

const char* const kTexts[] = {
    "", "0", "1", "-1", "0.5", "2", "On", "on", "Off", "off", "ON", "Trap", "trap", "Dynamic",
    "Air", "All", "nan", "NaN", "inf", "-inf", "1e30", "-1e30", "1e-45", "  -3.5 dB", "abc",
    "-0", "0x10", "99999999999999999999", "\t7", "-12.5", "800", "15", "10000"};

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put32(out, bits);
}

}  // namespace

float oddValue(Random& random) {
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         -1.0f, 2.0f, 0.0f, 1.0f, -0.0f, 1e-40f, 0.49999997f, 0.5f,
                         std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    if (random.chance(0.4)) return random.pick(odd);
    return static_cast<float>(random.uniform());
}

// Reaches past both ends of the valid indices 0 to 58, so that callers also exercise refused
// parameters. Held parameters are drawn again, not replaced by a neighbour, which would make the
// neighbour more frequent.
int32_t HostEvents::randomParameter(bool holdCeiling) {
    for (;;) {
        const auto p = static_cast<int32_t>(random_.range(-2, kNumParams + 1));
        if (holdCeiling && (p == kCeilingParam || p == kBypassParam)) continue;
        return p;
    }
}

// One draw picks the kind by cumulative limits: 0.60 falls between 0.55 and 0.65 and enters text.
// With holdCeiling, the requests that can change many parameters at once are left out, because a
// chunk or a bulk set could also move the two held ones.
void HostEvents::any(const Instance& plugin, bool holdCeiling) {
    ++events_;
    const double r = random_.uniform();
    if (holdCeiling) {
        if (r < 0.85) automate(plugin, true);
        else enterText(plugin, true);
        return;
    }
    if (r < 0.55) automate(plugin, false);
    else if (r < 0.65) enterText(plugin, false);
    else if (r < 0.75) changeProgram(plugin);
    else if (r < 0.87) loadChunk(plugin);
    else if (r < 0.97) bulkSet(plugin);
    else mpeRequest(plugin);
}

void HostEvents::automate(const Instance& plugin, bool holdCeiling) {
    const int32_t p = randomParameter(holdCeiling);
    plugin.setParameter(p, oddValue(random_));
    // Reading never changes anything; out-of-range indices read 0.
    const float v = plugin.getParameter(p);
    // A NaN also differs from 0, so it is reported too, while a negative zero passes.
    if ((p < 0 || p >= kNumParams) && v != 0.0f)
        report().fail(Failure::UnexpectedResult,
                      "getParameter(" + std::to_string(p) + ") read " + std::to_string(v));
}

void HostEvents::changeProgram(const Instance& plugin) {
    const intptr_t programs[] = {-1, 0, 1, 2, 3, 4, 5, 6, 1000,
                                 std::numeric_limits<int32_t>::max(),
                                 std::numeric_limits<int32_t>::min()};
    const intptr_t program = random_.pick(programs);
    const intptr_t before = plugin.dispatch(effGetProgram);
    plugin.dispatch(effSetProgram, 0, program);
    const intptr_t after = plugin.dispatch(effGetProgram);
    // An index outside 0 to 5 must leave the current program as it was: after program 2, a request
    // for 6 must still read 2.
    const intptr_t expected = program >= 0 && program < kNumPrograms ? program : before;
    if (after != expected)
        report().fail(Failure::UnexpectedResult, "effSetProgram(" + std::to_string(program) +
                                                     ") left program " + std::to_string(after));
}

void HostEvents::enterText(const Instance& plugin, bool holdCeiling) {
    const int32_t p = randomParameter(holdCeiling);
    // A copy, because the dispatcher takes a pointer to writable memory and the table is constant.
    std::string text = random_.pick(kTexts);
    const intptr_t r = plugin.dispatch(effString2Parameter, p, 0, text.data());
    if (r != 0 && r != 1)
        report().fail(Failure::UnexpectedResult, "effString2Parameter answered " + std::to_string(r));
    // A valid parameter may accept or refuse the text, but an index outside the table must refuse
    // it.
    if ((p < 0 || p >= kNumParams) && r != 0)
        report().fail(Failure::UnexpectedResult,
                      "effString2Parameter accepted text for parameter " + std::to_string(p));
}

std::vector<uint8_t> HostEvents::craftedChunk() {
    // A well-formed chunk whose values are hostile: NaN and infinite plain
    // values, normalized values outside 0..1, unknown and empty ids.
    std::vector<uint8_t> c = {'K', 'Y', 'X', 'P'};
    // Half of the chunks are version 2 outright; the others draw from a wider range that includes
    // version 0 and numbers above 2.
    const uint32_t version = random_.chance(0.5) ? 2 : static_cast<uint32_t>(random_.range(0, 3));
    const auto count = static_cast<uint32_t>(random_.range(0, 70));
    put32(c, version);
    put32(c, count);
    // Each record is a length byte, the id and a float, with a second float from version 2 on. One
    // "ceiling" record in version 2 makes a chunk of 12 + 1 + 7 + 4 + 4 + 4 = 32 bytes. Ids repeat
    // freely, and must do so once count exceeds the 26 table entries.
    for (uint32_t k = 0; k < count; ++k) {
        const std::string id = random_.pick(kIds);
        c.push_back(static_cast<uint8_t>(id.size()));
        c.insert(c.end(), id.begin(), id.end());
        putFloat(c, random_.chance(0.5) ? oddValue(random_)
                                        : static_cast<float>(random_.uniform() * 2000.0 - 1000.0));
        if (version >= 2) putFloat(c, oddValue(random_));
    }
    // A nonzero value announces extra bytes that do not follow.
    put32(c, random_.chance(0.8) ? 0u : static_cast<uint32_t>(random_.next()));
    return c;
}

// Picks one of four sources: the saved chunk whole, the saved chunk cut short, a crafted chunk or
// random bytes. If nothing could be saved, the first two fall through to the crafted one. Only
// where the outcome is certain does expected become 0 or 1.
void HostEvents::loadChunk(const Instance& plugin) {
    const double r = random_.uniform();
    if (savedChunk_.empty() || random_.chance(0.1)) savedChunk_ = saveChunk(plugin);
    std::vector<uint8_t> data;
    intptr_t expected = -1;  // -1: any answer
    if (r < 0.25 && !savedChunk_.empty()) {
        data = savedChunk_;
        expected = 1;
    } else if (r < 0.5 && !savedChunk_.empty()) {
        const size_t full = savedChunk_.size();
        const auto size = static_cast<size_t>(random_.range(0, static_cast<int64_t>(full - 1)));
        // For a 100-byte chunk, cuts to 96 to 99 bytes leave all records whole and expect 1, while
        // 95 bytes or fewer expect 0.
        data.assign(savedChunk_.begin(), savedChunk_.begin() + static_cast<ptrdiff_t>(size));
        // Cut inside the records: refused; cut inside the extra length only: accepted.
        expected = size >= full - kExtraLengthField ? 1 : 0;
    } else if (r < 0.75) {
        data = craftedChunk();
    } else {
        const size_t sizes[] = {0, 1, 11, 12, 13, 64, 1000, 65536, kMaxRandomChunk};
        const size_t size = random_.chance(0.5) ? random_.pick(sizes)
                                                : static_cast<size_t>(random_.range(0, 4096));
        data.resize(size);
        for (uint8_t& b : data) b = static_cast<uint8_t>(random_.next());
        // With these letters in front, the random bytes after them stand where the version, count
        // and records belong.
        if (size >= kChunkHeader && random_.chance(0.5)) std::memcpy(data.data(), "KYXP", 4);
        if (size < kChunkHeader) expected = 0;
    }
    // Taken before the call, so that a write into the host's buffer shows up in the comparison.
    const std::vector<uint8_t> original = data;
    // Hosts may hand over an empty chunk without a buffer.
    void* ptr = data.empty() && random_.chance(0.5) ? nullptr : data.data();
    const intptr_t result =
        plugin.dispatch(effSetChunk, random_.chance(0.5) ? 1 : 0, static_cast<intptr_t>(data.size()), ptr);
    if (data != original)
        report().fail(Failure::ChunkRoundTrip, "effSetChunk modified the host's bytes");
    // With expected at -1 only the first test applies, so either 0 or 1 passes.
    if ((result != 0 && result != 1) || (expected >= 0 && result != expected))
        report().fail(Failure::UnexpectedResult, "effSetChunk of " + std::to_string(data.size()) +
                                                     " bytes answered " + std::to_string(result) +
                                                     ", expected " + std::to_string(expected));
}

void HostEvents::bulkSet(const Instance& plugin) {
    struct {
        int32_t count;
        // The spare slots keep a count of kNumParams + 1 within filled memory.
        float values[kNumParams + 8];
    } request;
    const int32_t counts[] = {kNumParams, kNumParams, kNumParams, kNumParams - 1, kNumParams + 1,
                              0, -1};
    request.count = random_.pick(counts);
    for (float& v : request.values)
        v = random_.chance(0.3) ? oddValue(random_)
                                : static_cast<float>(random_.uniform() * 2000.0 - 1000.0);
    const intptr_t r = plugin.dispatch(effVendorSpecific, kDescriptorRequest, kSetAllValues, &request);
    // Success answers the number of values, 59; the other counts, 58, 60, 0 and -1, must be
    // refused with 0.
    const intptr_t expected = request.count == kNumParams ? kNumParams : 0;
    if (r != expected)
        report().fail(Failure::UnexpectedResult, "bulk set of " + std::to_string(request.count) +
                                                     " values answered " + std::to_string(r));
}

// Every request here must be refused, whatever its size field claims. The claimed size can be 1000
// although the record has 80 bytes, so the plug-in must not write by it.
void HostEvents::mpeRequest(const Instance& plugin) {
    uint8_t record[64 + 16];
    for (uint8_t& b : record) b = static_cast<uint8_t>(random_.next());
    const int32_t sizes[] = {64, 32, 0, 1000};
    const int32_t size = random_.pick(sizes);
    // The size replaces the first four random bytes, and must do so before the copy is taken or
    // the comparison would fail.
    std::memcpy(record, &size, sizeof size);
    uint8_t copy[sizeof record];
    std::memcpy(copy, record, sizeof record);
    const intptr_t r = plugin.dispatch(effVendorSpecific, kMpeRequest, random_.range(0, 3), record);
    if (r != 0) report().fail(Failure::UnexpectedResult, "MPE request answered " + std::to_string(r));
    if (std::memcmp(copy, record, sizeof record) != 0)
        report().fail(Failure::BufferOverrun, "a refused MPE request wrote into the record");
}

}  // namespace vsbval
