// Saving and restoring state: chunk layout, reading by id, the tolerance
// between plain and normalized values, truncation and the extra state.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Plugin.h"
#include "TestParameters.h"

using namespace kyx;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// These values must match the order of the addParameter calls in ChunkPlugin's constructor, since
// the tests use them as parameter indices. setDistinctValues lists its numbers in this order too.
// kCount comes last and so equals the number of parameters, 7.
enum Index : int32_t { kGain, kMode, kOn, kFreq, kNoId, kLock, kMeter, kCount };

// Records what loading does to a plug-in. Each reported parameter lands in changes and each
// delivered block of extra state in extraIn, so a test can check the number and order of calls as
// well as the final values. Its parameters cover a plain range, a choice, switches, a logarithmic
// range, an empty id and an output.
class ChunkPlugin : public Plugin {
public:
    ChunkPlugin() {
        addParameter(kyxtest::gainParameter());
        addParameter(makeChoiceParameter("mode", "Mode", {"A", "B", "C"}, 1));
        addParameter(kyxtest::boolParameter("on"));
        ParameterInfo freq;
        freq.id = "freq";
        freq.min = 20.0f;
        freq.max = 20000.0f;
        freq.defaultValue = 1000.0f;
        freq.logarithmic = true;
        addParameter(freq);
        ParameterInfo noId;  // an empty id is written with length 0 and found again
        noId.defaultValue = 0.25f;
        addParameter(noId);
        addParameter(kyxtest::boolParameter("lock"));
        addOutputParameter("meter", "Meter", "dB", 1, -60.0f, 0.0f, -60.0f);
    }
    void processBlock(AudioBlock&) override {}
    void parameterChanged(int32_t index, float plain) override { changes.emplace_back(index, plain); }
    void saveExtraState(std::vector<uint8_t>& out) override {
        out.insert(out.end(), extraOut.begin(), extraOut.end());
    }
    // Each call adds its own entry, so no delivery, one delivery and repeated delivery can be told
    // apart. The bytes are copied and outlive the chunk they came from.
    void loadExtraState(const uint8_t* data, uint32_t size) override {
        extraIn.emplace_back(data, data + size);
    }

    std::vector<float> cells() const {
        std::vector<float> v;
        for (int32_t i = 0; i < numParameters(); ++i) v.push_back(getParameterNormalized(i));
        return v;
    }
    // The copy stays usable whatever the plug-in later does with the bytes behind getChunk's
    // pointer.
    Bytes chunk() {
        const auto [data, size] = getChunk();
        return Bytes(data, data + size);
    }

    std::vector<std::pair<int32_t, float>> changes;
    Bytes extraOut;
    std::vector<Bytes> extraIn;
};

// Hand-made chunks, little-endian like the real ones.
struct ChunkWriter {
    Bytes bytes;
    // Writes the 12-byte header: magic, version, count. The count is taken as given and not
    // checked against the records that follow, which lets a test announce a record that never
    // comes.
    ChunkWriter(uint32_t version, uint32_t count) {
        bytes = {'K', 'Y', 'X', 'P'};
        u32(version);
        u32(count);
    }
    ChunkWriter& u32(uint32_t v) {
        // Shifting sends the lowest byte first on any machine: 0x3F400000 becomes 00 00 40 3F.
        for (int s = 0; s < 32; s += 8) bytes.push_back(static_cast<uint8_t>(v >> s));
        return *this;
    }
    ChunkWriter& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // The layout of versions 0 and 1: one length byte, the id, then the plain value. The id must
    // not exceed 255 bytes, because the length is narrowed to a single byte here while the whole
    // id is still written.
    ChunkWriter& record(const std::string& id, float plain) {
        bytes.push_back(static_cast<uint8_t>(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        return f32(plain);
    }
    // The layout from version 2 on, with four more bytes per record. The caller has to pick the
    // overload that fits the version given to the constructor; a mismatch shifts every byte after
    // the first record.
    ChunkWriter& record(const std::string& id, float plain, float normalized) {
        return record(id, plain).f32(normalized);
    }
    ChunkWriter& raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// Comparing bits leaves no room for rounding and also tells 0.0 from -0.0, which == on floats
// would treat as equal.
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

// Moves the cells away from their defaults, so that a restored value can be told from an untouched
// one: gain gets about 0.123 where its default is (60 - 6) / 60 = 0.9. Only lock is given its
// default, 0. Reports caused by the setting itself are dropped at the end.
void setDistinctValues(ChunkPlugin& p) {
    const float cells[kCount] = {0.123456789f, 0.3f, 1.0f, 0.777f, 0.9f, 0.0f, 0.4321f};
    for (int32_t i = 0; i < kCount; ++i) p.setParameterNormalized(i, cells[i]);
    p.changes.clear();
}

TEST(StateChunk, RoundTripRestoresEveryCellBitForBit) {
    ChunkPlugin source;
    setDistinctValues(source);
    source.extraOut = {9, 8, 7};
    const Bytes chunk = source.chunk();

    ChunkPlugin target;
    ASSERT_TRUE(target.setChunk(chunk.data(), chunk.size()));
    for (int32_t i = 0; i < kCount; ++i)
        EXPECT_EQ(bits(target.getParameterNormalized(i)), bits(source.getParameterNormalized(i)))
            << "parameter " << i;
    EXPECT_TRUE(target.resetPending.load());
    ASSERT_EQ(target.extraIn.size(), 1u);
    EXPECT_EQ(target.extraIn[0], (Bytes{9, 8, 7}));
    // One report per parameter, in chunk order, with the plain value of the stored cell.
    ASSERT_EQ(target.changes.size(), static_cast<size_t>(kCount));
    for (int32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].second, target.getParameterPlain(i));
    }
    // Loading only recorded the bytes in extraIn. The target must be given the same extra state to
    // save before its chunk can equal the source's.
    target.extraOut = source.extraOut;
    EXPECT_EQ(target.chunk(), chunk);
    EXPECT_EQ(target.currentProgram, 0);
}

TEST(StateChunk, LayoutIsLittleEndianWithoutPadding) {
    // The range 0..2 makes the plain and the normalized value differ, so writing the two fields in
    // the wrong order would show in the bytes.
    struct OneParameter : Plugin {
        explicit OneParameter(std::string id) {
            ParameterInfo p;
            p.id = std::move(id);
            p.min = 0.0f;
            p.max = 2.0f;
            addParameter(p);
            setParameterNormalized(0, 0.75f);  // plain 1.5 = 0x3FC00000, normalized 0x3F400000
        }
        void processBlock(AudioBlock&) override {}
        // Assigning replaces whatever out held, yet the header and record are still expected in
        // the chunk. The vector passed here is therefore not the chunk under construction.
        void saveExtraState(std::vector<uint8_t>& out) override { out = {'x', 'y', 'z'}; }
    };
    OneParameter plugin("g");
    const auto [data, size] = plugin.getChunk();
    const Bytes expected = {'K', 'Y', 'X', 'P', 2, 0, 0, 0, 1, 0, 0, 0,  // header
                            1, 'g', 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x40, 0x3F,
                            3, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_EQ(Bytes(data, data + size), expected);

    // An id longer than 255 bytes is cut to its first 255.
    OneParameter longId(std::string(300, 'q'));
    const auto [longData, longSize] = longId.getChunk();
    ASSERT_EQ(longSize, 12u + 1 + 255 + 8 + 4 + 3);
    // Byte 12 holds the length, bytes 13 to 267 the id, and the plain value starts at 268.
    EXPECT_EQ(longData[12], 255);
    EXPECT_EQ(longData[12 + 1 + 254], 'q');
    EXPECT_EQ(longData[12 + 1 + 255], 0x00);  // first byte of the plain value
}

TEST(StateChunk, RefusedHeadersChangeNothing) {
    ChunkPlugin source;
    setDistinctValues(source);
    const Bytes valid = source.chunk();
    Bytes wrongMagic = valid;
    // Only the last of the four magic bytes differs, so a comparison that stopped after three
    // would accept this chunk.
    wrongMagic[3] = 'Q';
    struct Case {
        const char* what;
        const uint8_t* data;
        size_t size;
    };
    const Case cases[] = {
        {"null data", nullptr, valid.size()},
        {"11 bytes", valid.data(), 11},
        {"wrong magic", wrongMagic.data(), wrongMagic.size()},
    };
    for (const Case& c : cases) {
        // A fresh plug-in for each case keeps a wrongly accepted chunk from affecting the cases
        // after it.
        ChunkPlugin target;
        const std::vector<float> before = target.cells();
        EXPECT_FALSE(target.setChunk(c.data, c.size)) << c.what;
        EXPECT_EQ(target.cells(), before) << c.what;
        EXPECT_TRUE(target.changes.empty()) << c.what;
        EXPECT_FALSE(target.resetPending.load()) << c.what;
    }
}

// A bare header with count 0 is complete even without the length field of the extra state. It
// still requests a reset, although no cell changes. A count of 1 with nothing behind it is refused
// and requests none.
TEST(StateChunk, EmptyChunkIsAcceptedButAMissingRecordIsNot) {
    ChunkPlugin plugin;
    const std::vector<float> before = plugin.cells();
    const Bytes empty = ChunkWriter(2, 0).bytes;
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_TRUE(plugin.setChunk(empty.data(), empty.size()));
    EXPECT_TRUE(plugin.resetPending.load());
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.extraIn.empty());

    ChunkPlugin other;
    const Bytes oneMissing = ChunkWriter(2, 1).bytes;
    EXPECT_FALSE(other.setChunk(oneMissing.data(), oneMissing.size()));
    EXPECT_FALSE(other.resetPending.load());
}

// A refused chunk is not undone: the records that were complete before the cut stay applied and
// reported, even though setChunk answers false and no reset is requested. With 48 bytes, one short
// of the end of "on", gain and mode are loaded and the rest keep their defaults.
TEST(StateChunk, TruncationAtEveryOffsetAppliesTheCompleteRecordsOnly) {
    ChunkPlugin source;
    setDistinctValues(source);
    source.extraOut = {1, 2, 3};
    const Bytes chunk = source.chunk();
    const ChunkPlugin defaults;

    // Where each record ends, from the ids alone.
    std::vector<size_t> recordEnd;
    size_t end = 12;
    // Each record takes one length byte, the id and two floats. The ends are 25, 38, 49, 62, 71,
    // 84 and 98, and the length field and three extra bytes bring the chunk to 105.
    for (const ParameterInfo& p : source.params) recordEnd.push_back(end += 1 + p.id.size() + 8);
    ASSERT_EQ(chunk.size(), end + 4 + 3);

    // The upper bound is included, so the last round loads the whole chunk and is the one that
    // expects the extra state.
    for (size_t cut = 0; cut <= chunk.size(); ++cut) {
        ChunkPlugin target;
        const bool accepted = target.setChunk(chunk.data(), cut);
        size_t applied = 0;
        if (cut >= 12)
            while (applied < recordEnd.size() && recordEnd[applied] <= cut) ++applied;
        const bool allRecords = cut >= recordEnd.back();
        EXPECT_EQ(accepted, allRecords) << "cut " << cut;
        EXPECT_EQ(target.resetPending.load(), allRecords) << "cut " << cut;
        EXPECT_EQ(target.changes.size(), applied) << "cut " << cut;
        for (int32_t i = 0; i < kCount; ++i) {
            const ChunkPlugin& expected = static_cast<size_t>(i) < applied ? source : defaults;
            EXPECT_EQ(bits(target.getParameterNormalized(i)), bits(expected.getParameterNormalized(i)))
                << "cut " << cut << " parameter " << i;
        }
        // Cuts from 98 to 104 hold all records and are accepted, but the extra state is incomplete
        // and is left out without an error.
        EXPECT_EQ(target.extraIn.size(), cut == chunk.size() ? 1u : 0u) << "cut " << cut;
    }
}

TEST(StateChunk, OlderVersionsCarryPlainValuesOnly) {
    for (const uint32_t version : {0u, 1u}) {
        ChunkPlugin plugin;
        // Each record here ends after its plain value. Gain gives (-30 + 60) / 60 = 0.5, freq is
        // clamped to 20000 and so to 1.0, and mode 2 is the last of three choices, also 1.0. The
        // records are not in parameter order, which must not matter.
        const Bytes chunk = ChunkWriter(version, 3)
                                .record("gain", -30.0f)
                                .record("freq", 50000.0f)  // above the maximum
                                .record("mode", 2.0f)
                                .u32(0)
                                .bytes;
        ASSERT_TRUE(plugin.setChunk(chunk.data(), chunk.size())) << version;
        EXPECT_EQ(plugin.getParameterNormalized(kGain), 0.5f) << version;
        EXPECT_EQ(plugin.getParameterNormalized(kFreq), 1.0f) << version;
        EXPECT_EQ(plugin.getParameterNormalized(kMode), 1.0f) << version;
    }
    // Every version from 2 on has the normalized field.
    ChunkPlugin later;
    // A higher version number is read like version 2 and not refused.
    const Bytes chunk = ChunkWriter(7, 1).record("gain", -30.0f, 0.5f).u32(0).bytes;
    ASSERT_TRUE(later.setChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(later.getParameterNormalized(kGain), 0.5f);
}

// Unknown records must still be read past in full, or the known ones after them would be lost.
// "gai" checks that a prefix of "gain" does not match, and the empty id must find the parameter
// that has none. Only the two matches are reported.
TEST(StateChunk, RecordsApplyByIdAndUnknownIdsAreSkipped) {
    ChunkPlugin plugin;
    const std::vector<float> before = plugin.cells();
    const Bytes chunk = ChunkWriter(2, 5)
                            .record("drive", 3.0f, 0.9f)  // known only to another build
                            .record("GAIN", -12.0f, 0.8f)  // ids are case-sensitive
                            .record("on", 1.0f, 1.0f)
                            .record("", 0.5f, 0.5f)
                            .record("gai", -1.0f, 0.1f)
                            .u32(0)
                            .bytes;
    ASSERT_TRUE(plugin.setChunk(chunk.data(), chunk.size()));
    std::vector<float> expected = before;
    expected[kOn] = 1.0f;
    expected[kNoId] = 0.5f;
    EXPECT_EQ(plugin.cells(), expected);
    EXPECT_EQ(plugin.changes.size(), 2u);
}

TEST(StateChunk, NormalizedValueIsTrustedOnlyWhenItReproducesThePlainValue) {
    // gain: -60..0, so normalized 0.5 is plain -30 and the tolerance there is 31 * 0.0001.
    const float gainCell = ChunkPlugin().getParameterNormalized(kGain);
    struct Case {
        const char* what;
        float plain;
        float normalized;
        float expected;  // the stored cell
    };
    // The stored normalized value is mapped to plain and compared with the stored plain value. At
    // 0.5 that gives -30: -30.003 is off by 0.003, within 0.0031, and 0.5 is kept; -30.0035 is off
    // by 0.0035, and the cell is computed from the plain value, about 0.49994. A plain value
    // outside the range is clamped, so 12 ends at 1.0 and minus infinity at 0. A plain NaN leaves
    // the cell alone.
    const Case cases[] = {
        {"agrees exactly", -30.0f, 0.5f, 0.5f},
        {"agrees within the tolerance", -30.003f, 0.5f, 0.5f},
        {"beyond the tolerance", -30.0035f, 0.5f, (60.0f - 30.0035f) / 60.0f},
        {"near 0 the tolerance is 0.0001", -0.00005f, 1.0f, 1.0f},
        {"range changed", -45.0f, 0.5f, 0.25f},
        {"normalized below 0", -15.0f, -0.1f, 0.75f},
        {"normalized above 1", -15.0f, 1.5f, 0.75f},
        {"normalized not a number", -15.0f, kNaN, 0.75f},
        {"plain beyond the range", 12.0f, kNaN, 1.0f},
        {"plain infinite", -INFINITY, 2.0f, 0.0f},
        {"plain not a number", kNaN, kNaN, gainCell},
        {"plain not a number, normalized unverifiable", kNaN, 0.5f, gainCell},
    };
    for (const Case& c : cases) {
        ChunkPlugin plugin;
        const Bytes chunk = ChunkWriter(2, 1).record("gain", c.plain, c.normalized).u32(0).bytes;
        EXPECT_TRUE(plugin.setChunk(chunk.data(), chunk.size())) << c.what;
        EXPECT_EQ(plugin.getParameterNormalized(kGain), c.expected) << c.what;
        // A record skipped for its NaN makes no report, but the chunk as a whole still counts as
        // accepted.
        EXPECT_EQ(plugin.changes.size(), std::isnan(c.plain) ? 0u : 1u) << c.what;
    }
    // Not even a switch, whose mapping would turn NaN into "off", takes it.
    ChunkPlugin plugin;
    // The switch defaults to off, so it has to be on beforehand for a NaN read as "off" to be
    // noticed.
    plugin.setParameterPlain(kOn, 1.0f);
    const Bytes chunk = ChunkWriter(1, 1).record("on", kNaN).u32(0).bytes;
    EXPECT_TRUE(plugin.setChunk(chunk.data(), chunk.size()));
    EXPECT_EQ(plugin.getParameterPlain(kOn), 1.0f);
}

TEST(StateChunk, ExtraStateIsDeliveredOnlyWhenComplete) {
    struct Case {
        const char* what;
        Bytes tail;  // bytes after the last record
        bool delivered;
        Bytes extra;
    };
    // A bad tail never makes the chunk fail, because the parameters are already applied. Bytes
    // beyond the stated length are ignored, and a length of 0 causes no call at all. In the last
    // case the length is 16777216; read in the wrong byte order it would be 1, and 'a' would be
    // delivered.
    const Case cases[] = {
        {"length field missing", {}, false, {}},
        {"length field cut short", {3, 0}, false, {}},
        {"length 0", {0, 0, 0, 0}, false, {}},
        {"length 5 with 3 bytes", {5, 0, 0, 0, 'a', 'b', 'c'}, false, {}},
        {"length 3 with 3 bytes", {3, 0, 0, 0, 'a', 'b', 'c'}, true, {'a', 'b', 'c'}},
        {"length 2 with 3 bytes", {2, 0, 0, 0, 'a', 'b', 'c'}, true, {'a', 'b'}},
        {"length 0x01000000 with 1 byte", {0, 0, 0, 1, 'a'}, false, {}},
    };
    for (const Case& c : cases) {
        ChunkPlugin plugin;
        const Bytes chunk = ChunkWriter(2, 1).record("on", 1.0f, 1.0f).raw(c.tail).bytes;
        EXPECT_TRUE(plugin.setChunk(chunk.data(), chunk.size())) << c.what;
        EXPECT_EQ(plugin.getParameterNormalized(kOn), 1.0f) << c.what;
        // Stops the test on a wrong count, since extraIn[0] below must not be read from an empty
        // vector.
        ASSERT_EQ(plugin.extraIn.size(), c.delivered ? 1u : 0u) << c.what;
        if (c.delivered) {
            EXPECT_EQ(plugin.extraIn[0], c.extra) << c.what;
        }
    }
}

// Protection takes three things together: a parameter in a lock group, that group's switch turned
// on, and an assigned mpeEnableParam. A protected record is passed over while the others load, and
// setChunk still answers true.
TEST(StateChunk, ProtectedParametersKeepTheirValues) {
    struct Case {
        const char* what;
        bool mpeAssigned;
        float lock1, lock2;  // plain values of the two switches
        bool gainKept, freqKept;
    };
    // gain is in lock group 1, freq in group 2; "on" stands in for the second switch.
    const Case cases[] = {
        {"no MPE role: nothing is protected", false, 1.0f, 1.0f, false, false},
        {"switches off", true, 0.0f, 0.0f, false, false},
        {"switch 1 on", true, 1.0f, 0.0f, true, false},
        {"switch 2 on", true, 0.0f, 1.0f, false, true},
        {"both on", true, 1.0f, 1.0f, true, true},
    };
    for (const Case& c : cases) {
        ChunkPlugin plugin;
        // Indexed by parameter, with 0 for no group: gain is in group 1, mode and on in none, freq
        // in group 2. The list ends there, and parameters past its end are not protected.
        plugin.lockGroups = {1, 0, 0, 2};
        plugin.lockSwitch1Param = kLock;
        plugin.lockSwitch2Param = kOn;
        if (c.mpeAssigned) plugin.mpeEnableParam = kMode;
        plugin.setParameterPlain(kLock, c.lock1);
        plugin.setParameterPlain(kOn, c.lock2);
        // Taken after the switches are set. Gain and freq are still at their defaults, which
        // differ from the chunk's 0.5 and 0.0, so a kept value cannot pass for a loaded one. The
        // chunk carries neither switch, so loading does not change them.
        const std::vector<float> before = plugin.cells();
        const Bytes chunk = ChunkWriter(2, 3)
                                .record("gain", -30.0f, 0.5f)
                                .record("freq", 20.0f, 0.0f)
                                .record("meter", -30.0f, 0.5f)
                                .u32(0)
                                .bytes;
        EXPECT_TRUE(plugin.setChunk(chunk.data(), chunk.size())) << c.what;
        EXPECT_EQ(plugin.getParameterNormalized(kGain), c.gainKept ? before[kGain] : 0.5f) << c.what;
        EXPECT_EQ(plugin.getParameterNormalized(kFreq), c.freqKept ? before[kFreq] : 0.0f) << c.what;
        EXPECT_EQ(plugin.getParameterNormalized(kMeter), 0.5f) << c.what;  // beyond lockGroups
    }
}

}  // namespace
