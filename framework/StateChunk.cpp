// Saving and restoring the plug-in's state as one block of bytes.
//
// Layout, little-endian on every build and without padding:
//   "KYXP", version (u32), count (u32),
//   count × { idLength (u8), id bytes, plain (f32), normalized (f32, version >= 2) },
//   extraLength (u32), extra bytes.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "Plugin.h"

namespace kyx {

namespace {

constexpr char kChunkMagic[4] = {'K', 'Y', 'X', 'P'};
constexpr uint32_t kChunkVersion = 2;
// From this version on every record carries the normalized value as well.
constexpr uint32_t kFirstVersionWithNormalized = 2;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxIdLength = 255;
// A stored normalized value is trusted when it reproduces the stored plain
// value within this fraction of (|plain| + 1); otherwise the range changed.
constexpr float kPlainTolerance = 0.0001f;

void appendU32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

void appendF32(std::vector<uint8_t>& out, float v) { appendU32(out, std::bit_cast<uint32_t>(v)); }

uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

float readF32(const uint8_t* p) { return std::bit_cast<float>(readU32(p)); }

uint32_t checkedU32(size_t n) {
    if (n > std::numeric_limits<uint32_t>::max())
        throw std::length_error("state chunk field exceeds 32 bits");
    return static_cast<uint32_t>(n);
}

}  // namespace

std::pair<const uint8_t*, size_t> Plugin::getChunk() {
    chunkBuffer.clear();
    for (const char c : kChunkMagic) chunkBuffer.push_back(static_cast<uint8_t>(c));
    appendU32(chunkBuffer, kChunkVersion);
    appendU32(chunkBuffer, checkedU32(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        const std::string& id = params[i].id;
        const size_t length = id.size() < kMaxIdLength ? id.size() : kMaxIdLength;
        chunkBuffer.push_back(static_cast<uint8_t>(length));
        chunkBuffer.insert(chunkBuffer.end(), id.begin(), id.begin() + static_cast<ptrdiff_t>(length));
        const float normalized = values[i]->load(std::memory_order_relaxed);
        appendF32(chunkBuffer, params[i].toPlain(normalized));
        appendF32(chunkBuffer, normalized);
    }
    std::vector<uint8_t> extra;
    saveExtraState(extra);
    appendU32(chunkBuffer, checkedU32(extra.size()));
    chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
    return {chunkBuffer.data(), chunkBuffer.size()};
}

bool Plugin::setChunk(const uint8_t* data, size_t size) {
    if (data == nullptr || size < kHeaderSize ||
        std::memcmp(data, kChunkMagic, sizeof kChunkMagic) != 0)
        return false;
    const uint32_t version = readU32(data + 4);
    const uint32_t count = readU32(data + 8);
    const bool hasNormalized = version >= kFirstVersionWithNormalized;
    const size_t valueBytes = hasNormalized ? 8 : 4;
    const uint8_t lockBits = activeLockBits();

    size_t pos = kHeaderSize;
    for (uint32_t r = 0; r < count; ++r) {
        if (pos >= size) return false;
        const size_t idLength = data[pos];
        if (size - pos < 1 + idLength + valueBytes) return false;
        const std::string_view id(reinterpret_cast<const char*>(data + pos + 1), idLength);
        const uint8_t* valueField = data + pos + 1 + idLength;
        const float plain = readF32(valueField);
        const float normalized =
            hasNormalized ? readF32(valueField + 4) : std::numeric_limits<float>::quiet_NaN();
        pos += 1 + idLength + valueBytes;

        const int32_t index = findParameter(id);
        if (index < 0 || isProtected(index, lockBits)) continue;
        const ParameterInfo& info = params[static_cast<size_t>(index)];

        // NaN fails the range test, so an absent normalized value falls through.
        bool useNormalized = false;
        if (normalized >= 0.0f && normalized <= 1.0f) {
            const float tolerance = (std::fabs(plain) + 1.0f) * kPlainTolerance;
            useNormalized = std::fabs(info.toPlain(normalized) - plain) <= tolerance;
        }
        if (useNormalized) {
            storeNormalized(index, normalized);
        } else if (!std::isnan(plain)) {
            // A plain value that is no number leaves the parameter as it is.
            storeNormalized(index, clampUnit(info.toNormalized(plain)));
        }
    }

    if (size - pos >= 4) {
        const uint32_t extraLength = readU32(data + pos);
        if (extraLength != 0 && size - pos - 4 >= extraLength)
            loadExtraState(data + pos + 4, extraLength);
    }
    requestReset();
    return true;
}

}  // namespace kyx
