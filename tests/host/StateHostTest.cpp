// State chunk, JSON descriptor, bulk values and MPE requests of the built
// plug-in, reached through effGetChunk, effSetChunk and effVendorSpecific.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PluginHost.h"
#include "vst/VendorRequests.h"

using namespace vsbtest;

namespace {

constexpr int32_t kNumParams = 59;
// The size fits a 12-byte header, 59 records that each hold a length byte, the id and eight more
// bytes, and four closing bytes: 12 + 59 * 9 + 312 characters of ids + 4 = 859. A new parameter or
// an id of another length changes it.
constexpr size_t kChunkSize = 859;

// The plug-in writes a pointer into the host's variable and returns the size. The bytes are copied
// out so that a later call on the same instance cannot alter a chunk that a test still has to
// compare.
std::vector<uint8_t> chunkOf(const Instance& plugin, int32_t presetFlag = 0) {
    const void* data = nullptr;
    const intptr_t size = plugin.dispatch(effGetChunk, presetFlag, 0, &data);
    // This check is non-fatal because the ASSERT macros need a function returning void. The next
    // line then hands back an empty vector, which fails a caller's size check.
    EXPECT_NE(data, nullptr);
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

// The returned length bounds the copy, so nothing here depends on a terminating zero. A refused
// request gives an empty string, on which json::parse throws.
std::string describe(const Instance& plugin) {
    const char* text = nullptr;
    const intptr_t length = plugin.dispatch(effVendorSpecific, kDescriptorRequest, kDescribe, &text);
    if (text == nullptr || length <= 0) return {};
    return std::string(text, static_cast<size_t>(length));
}

// Odd normalized values for every parameter, meters included.
void scramble(const Instance& plugin) {
    // 37 and 101 share no factor and there are fewer than 101 parameters, so no two get the same
    // value. Parameter 0 gets 11/101 + 0.0001234, about 0.10903; the largest is parameter 57 with
    // 100/101 + 0.0001234, about 0.9902, still inside 0..1.
    for (int32_t i = 0; i < kNumParams; ++i)
        plugin.setParameter(i, static_cast<float>((i * 37 + 11) % 101) / 101.0f + 0.0001234f);
}

TEST(StateHost, ChunkIs859BytesAndIgnoresThePresetFlag) {
    Instance plugin;
    const std::vector<uint8_t> bank = chunkOf(plugin, 0);
    const std::vector<uint8_t> program = chunkOf(plugin, 1);
    // Fatal on purpose: the fixed offsets below would read past the end of a shorter vector.
    ASSERT_EQ(bank.size(), kChunkSize);
    EXPECT_EQ(program, bank);
    // The length is passed explicitly because the literal contains zero bytes that would end a
    // string comparison early. The byte 0x3b is 59, the same count as kNumParams.
    EXPECT_EQ(std::memcmp(bank.data(), "KYXP\x02\0\0\0\x3b\0\0\0", 12), 0);
    EXPECT_EQ(bank[12], 5);  // "input"
    EXPECT_EQ(std::memcmp(&bank[13], "input", 5), 0);
    EXPECT_EQ(std::memcmp(&bank[kChunkSize - 4], "\0\0\0\0", 4), 0);
    EXPECT_EQ(plugin.dispatch(effGetChunk, 0, 0, nullptr), 0);
}

TEST(StateHost, ChunkRestoresAnotherInstanceBitForBit) {
    Instance source;
    scramble(source);
    const std::vector<uint8_t> chunk = chunkOf(source);
    ASSERT_EQ(chunk.size(), kChunkSize);

    Instance target;
    EXPECT_EQ(target.dispatch(effSetChunk, 0, static_cast<intptr_t>(chunk.size()),
                              const_cast<uint8_t*>(chunk.data())),
              1);
    // Comparing the bit patterns is stricter than comparing floats, which would accept -0.0 for
    // 0.0.
    for (int32_t i = 0; i < kNumParams; ++i)
        EXPECT_EQ(std::bit_cast<uint32_t>(target.getParameter(i)),
                  std::bit_cast<uint32_t>(source.getParameter(i)))
            << "parameter " << i;
    EXPECT_EQ(chunkOf(target), chunk);
    EXPECT_EQ(target.dispatch(effGetProgram), 0);
}

TEST(StateHost, BadSizesArePassedOverUnread) {
    Instance source;
    scramble(source);
    const std::vector<uint8_t> chunk = chunkOf(source);
    Instance target;
    const std::vector<uint8_t> before = chunkOf(target);
    auto* data = const_cast<uint8_t*>(chunk.data());
    EXPECT_EQ(target.dispatch(effSetChunk, 0, -1, data), 0);
    EXPECT_EQ(target.dispatch(effSetChunk, 0, INTPTR_MIN, data), 0);
    // Eleven bytes is one short of the 12-byte header. This call, the two negative sizes and the
    // null pointer must all return 0 and leave the chunk as it was.
    EXPECT_EQ(target.dispatch(effSetChunk, 0, 11, data), 0);
    EXPECT_EQ(target.dispatch(effSetChunk, 0, 859, nullptr), 0);
    EXPECT_EQ(chunkOf(target), before);
    // Cut inside the last record: everything before it is applied.
    EXPECT_EQ(target.dispatch(effSetChunk, 0, static_cast<intptr_t>(kChunkSize - 6), data), 0);
    // 859 - 6 = 853 bytes leaves out the four closing bytes and the last two of record 58. The
    // call returns 0 although the earlier records are stored. scramble gives parameter 58 about
    // 0.357 while its default sits at 0.5, so the difference below shows that the cut record was
    // not applied.
    EXPECT_EQ(target.getParameter(57), source.getParameter(57));
    EXPECT_NE(target.getParameter(58), source.getParameter(58));
}

TEST(StateHost, DescriptorOfVelkSpireBand) {
    Instance plugin;
    const std::string text = describe(plugin);
    const nlohmann::json json = nlohmann::json::parse(text);

    EXPECT_EQ(json["sdkTools"], 1);
    EXPECT_EQ(json["name"], "VelkSpireBand");
    EXPECT_EQ(json["vendor"], "Velk");
    EXPECT_EQ(json["uniqueId"], static_cast<uint32_t>(fourCharCode('V', 'S', 'B', 'D')));
    EXPECT_EQ(json["version"], 1100);
    EXPECT_EQ(json["isInstrument"], false);
    EXPECT_EQ(json["mpe"], false);
    EXPECT_EQ(json["numInputs"], 2);
    EXPECT_EQ(json["numOutputs"], 2);
    // The parser sorts keys; their order is checked on the text itself.
    EXPECT_EQ(text.rfind("{\"sdkTools\":1,\"name\":\"VelkSpireBand\",\"vendor\":\"Velk\",\"uniqueId\":", 0), 0u);

    const nlohmann::json& params = json["params"];
    ASSERT_EQ(params.size(), 59u);
    for (size_t i = 0; i < params.size(); ++i) ASSERT_EQ(params[i]["index"], i);
    // Searching the raw text also pins the number format: the parsed form would treat -12 and
    // -12.0 as equal. The -0.100000001 below is the nearest float to -0.1 written with nine
    // significant digits.
    EXPECT_NE(text.find(R"({"index":0,"id":"input","name":"Input Gain","unit":"dB","kind":"float",)"
                        R"("min":-12,"max":18,"default":0,"skew":1,"log":false,"decimals":1,"choices":[]})"),
              std::string::npos);
    EXPECT_NE(text.find(R"("id":"ceiling","name":"Ceiling","unit":"dB","kind":"float","min":-6,)"
                        R"("max":-0.100000001,"default":-1,)"),
              std::string::npos);
    EXPECT_EQ(params[3]["kind"], "bool");
    EXPECT_EQ(params[3]["unit"], "");
    EXPECT_EQ(params[3]["min"], 0);
    EXPECT_EQ(params[3]["max"], 1);
    EXPECT_EQ(params[3]["decimals"], 2);
    EXPECT_EQ(params[6]["kind"], "choice");
    // The maximum of a choice is its last index, so three names give 2.
    EXPECT_EQ(params[6]["max"], 2);
    EXPECT_EQ(params[6]["choices"], nlohmann::json({"Balanced", "Trap", "Dynamic"}));
    EXPECT_EQ(params[12]["log"], true);
    EXPECT_EQ(params[58]["id"], "corr");

    const nlohmann::json& programs = json["programs"];
    ASSERT_EQ(programs.size(), 6u);
    EXPECT_EQ(programs[1]["name"], "Trap Master");
    ASSERT_EQ(programs[1]["values"].size(), 59u);
    EXPECT_EQ(programs[1]["values"][6], 1);
    EXPECT_NE(text.find(R"({"name":"Trap Master","values":[0,-1.20000005,100,1,-10,80,1,)"),
              std::string::npos);
    // The last program's last value (Correlation's default) closes both arrays.
    EXPECT_EQ(text.substr(text.size() - 6), ",0]}]}");
    EXPECT_EQ(describe(plugin), text);
}

// The request starts with the count, directly followed by the values: 4 + 59 * 4 = 240 bytes
// without padding. The matching get request takes a bare float array instead.
struct SetAllRequest {
    int32_t count;
    float values[kNumParams];
};

TEST(StateHost, BulkValuesSetAndGetPlainValues) {
    Instance plugin;
    const std::vector<uint8_t> before = chunkOf(plugin);
    SetAllRequest request{};
    // One value too few: the request must be refused as a whole, not applied to the first 58
    // parameters.
    request.count = 58;
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, kDescriptorRequest, kSetAllValues, &request), 0);
    EXPECT_EQ(chunkOf(plugin), before);

    request.count = kNumParams;
    // These are plain values, not normalized ones, so zero is not neutral: it lies below the
    // minimum of the release and crossover ranges and is clamped there.
    for (int32_t i = 0; i < kNumParams; ++i) request.values[i] = 0.0f;
    request.values[0] = 100.0f;  // input: above 18 dB
    request.values[1] = -7.0f;   // ceiling: below -6 dB
    request.values[3] = 0.7f;    // auto: a switch
    request.values[6] = 1.4f;    // profile: a choice
    // -14 is the exact middle of -20..-8, so it maps to 0.5 and comes back without rounding. That
    // is why the read-back can be compared with EXPECT_EQ.
    request.values[4] = -14.0f;  // target
    request.values[31] = 100.0f; // meter "inl": above 6 dBFS
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, kDescriptorRequest, kSetAllValues, &request), kNumParams);

    float read[kNumParams];
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, kDescriptorRequest, kGetAllValues, read), kNumParams);
    EXPECT_EQ(read[0], 18.0f);
    EXPECT_EQ(read[1], -6.0f);
    EXPECT_EQ(read[3], 1.0f);
    EXPECT_EQ(read[6], 1.0f);
    EXPECT_EQ(read[4], -14.0f);
    EXPECT_EQ(read[2], 15.0f);   // release: 0 ms is below its 15 ms minimum
    EXPECT_EQ(read[31], 6.0f);   // meters are written like the rest
    EXPECT_EQ(read[58], 0.0f);
}

TEST(StateHost, MpeRequestsAreRefused) {
    Instance plugin;
    uint8_t record[64] = {};
    const int32_t size = 64;
    std::memcpy(record, &size, sizeof size);
    const std::vector<uint8_t> before = chunkOf(plugin);
    for (const intptr_t request : {1, 2, 0})
        EXPECT_EQ(plugin.dispatch(effVendorSpecific, kMpeRequest, request, record), 0);
    EXPECT_EQ(plugin.dispatch(effVendorSpecific, kMpeRequest, 1, nullptr), 0);
    EXPECT_EQ(chunkOf(plugin), before);
    // The first four bytes hold the size written above; everything after them must still be zero,
    // which shows that a refused request writes no answer.
    for (size_t i = 4; i < sizeof record; ++i) EXPECT_EQ(record[i], 0);
}

}  // namespace
