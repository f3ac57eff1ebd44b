// Host extension: the JSON self-description and bulk access to plain values.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "Plugin.h"
#include "vst/VendorRequests.h"

namespace kyx {

namespace {

using vst::kDescribe;
using vst::kGetAllValues;
using vst::kSetAllValues;

// Nine significant digits, like "%.9g", but always with '.' whatever the
// process locale. JSON has no inf or nan, so those are written as null.
constexpr int kNumberDigits = 9;

// Writes nine significant digits, dropping trailing zeros. That is enough for a float to survive
// the round trip: 0.1f goes out as 0.100000001 and reads back as the same float.
void appendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Nine digits with sign, point and exponent take at most 16 characters, as in
    // -1.23456789e-308, so the conversion fits and r.ec needs no check.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general,
                                 kNumberDigits);
    out.append(buffer, r.ptr);
}

void appendNumber(std::string& out, float v) { appendNumber(out, static_cast<double>(v)); }
void appendNumber(std::string& out, int32_t v) { appendNumber(out, static_cast<double>(v)); }

// Keeps up to ten digits, which a 32-bit identifier can need. appendNumber would round 4294967295
// to 4.2949673e+09.
void appendUnsigned(std::string& out, uint32_t v) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    out.append(buffer, r.ptr);
}

void appendString(std::string& out, std::string_view s) {
    constexpr char kHexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char c : s) {
        // Where char is signed, bytes from 0x80 up are negative. Without this cast they would pass
        // the test for control characters and index kHexDigits with a negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        } else {
            out += c;  // 0x7F and UTF-8 sequences pass through unchanged
        }
    }
    out += '"';
}

// A null pointer is written as an empty JSON string, because building a string_view from null is
// undefined.
void appendCString(std::string& out, const char* s) {
    appendString(out, s == nullptr ? std::string_view() : std::string_view(s));
}

void appendBool(std::string& out, bool b) { out += b ? "true" : "false"; }

const char* kindName(ParameterKind kind) {
    switch (kind) {
        case ParameterKind::Int: return "int";
        case ParameterKind::Bool: return "bool";
        case ParameterKind::Choice: return "choice";
        // A value outside the enumeration is reported as float, matching the default branch of
        // ParameterInfo::toPlain.
        case ParameterKind::Float:
        default: return "float";
    }
}

// Expects the caller to have written the opening brace, together with the comma between objects,
// and closes the object itself. appendProgram shares this split.
void appendParameter(std::string& out, const ParameterInfo& p, int32_t index) {
    out += "\"index\":";
    appendNumber(out, index);
    out += ",\"id\":";
    appendString(out, p.id);
    out += ",\"name\":";
    appendString(out, p.name);
    out += ",\"unit\":";
    appendString(out, p.unit);
    out += ",\"kind\":";
    appendCString(out, kindName(p.kind));
    out += ",\"min\":";
    appendNumber(out, p.min);
    out += ",\"max\":";
    appendNumber(out, p.max);
    out += ",\"default\":";
    appendNumber(out, p.defaultValue);
    out += ",\"skew\":";
    appendNumber(out, p.skew);
    out += ",\"log\":";
    appendBool(out, p.logarithmic);
    out += ",\"decimals\":";
    appendNumber(out, p.decimals);
    // The list is written for every kind and stays empty when the parameter has no labels, so a
    // reader can rely on the key.
    out += ",\"choices\":[";
    for (size_t k = 0; k < p.choices.size(); ++k) {
        if (k > 0) out += ',';
        appendString(out, p.choices[k]);
    }
    out += "]}";
}

void appendProgram(std::string& out, const FactoryProgram& program) {
    out += "\"name\":";
    appendString(out, program.name);
    out += ",\"values\":[";
    for (size_t k = 0; k < program.plainValues.size(); ++k) {
        if (k > 0) out += ',';
        appendNumber(out, program.plainValues[k]);
    }
    out += "]}";
}

// Rebuilds the whole text in out. Parameters appear in index order, and a program's values follow
// that same order, so position k in "values" belongs to the parameter with index k.
void buildDescriptor(const Plugin& plugin, std::string& out) {
    out.clear();
    out += "{\"sdkTools\":1,\"name\":";
    appendCString(out, plugin.name);
    out += ",\"vendor\":";
    appendCString(out, plugin.vendor);
    out += ",\"uniqueId\":";
    // The cast keeps the bit pattern, so an identifier with its top bit set is written as a
    // positive number: -1 becomes 4294967295.
    appendUnsigned(out, static_cast<uint32_t>(plugin.uniqueId));
    out += ",\"version\":";
    appendNumber(out, plugin.version);
    out += ",\"isInstrument\":";
    appendBool(out, plugin.isInstrument);
    out += ",\"mpe\":";
    appendBool(out, plugin.mpeEnableParam >= 0);
    out += ",\"numInputs\":";
    appendNumber(out, plugin.numInputs);
    out += ",\"numOutputs\":";
    appendNumber(out, plugin.numOutputs);
    out += ",\"params\":[";
    for (size_t i = 0; i < plugin.params.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        appendParameter(out, plugin.params[i], static_cast<int32_t>(i));
    }
    out += "],\"programs\":[";
    for (size_t i = 0; i < plugin.programs.size(); ++i) {
        out += i == 0 ? "{" : ",{";
        appendProgram(out, plugin.programs[i]);
    }
    out += "]}";
    // The request returns the length as int32. Throwing here happens before handleVendorRequest
    // has handed out a pointer or a wrapped, negative length.
    if (out.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("descriptor text too long for the request's result");
}

// The host's value arrays need not be aligned for floats: copy bytewise.
float readFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void writeFloat(uint8_t* p, float v) { std::memcpy(p, &v, sizeof v); }

}  // namespace

// Returns 0 for a null pointer, an unknown request or a refused write; otherwise the text length
// or the parameter count. What ptr must point to depends on the request.
int32_t Plugin::handleVendorRequest(int32_t request, void* ptr) {
    if (ptr == nullptr) return 0;
    auto* bytes = static_cast<uint8_t*>(ptr);
    switch (request) {
        case kDescribe:
            // The host receives a pointer into descriptorText, which this object owns. It stays
            // valid until the next describe request rebuilds the text or the plug-in is destroyed.
            buildDescriptor(*this, descriptorText);
            *static_cast<const char**>(ptr) = descriptorText.c_str();
            return static_cast<int32_t>(descriptorText.size());
        case kSetAllValues: {
            int32_t count;
            std::memcpy(&count, bytes, sizeof count);
            // The block is an int32 count followed by that many floats. A count that differs from
            // the parameter list is refused before a value is read or stored. With 10 parameters
            // the block is 4 + 40 bytes.
            if (count != numParameters()) return 0;
            const uint8_t* plainValues = bytes + sizeof count;
            for (int32_t i = 0; i < count; ++i) {
                const float plain = readFloat(plainValues + sizeof(float) * static_cast<size_t>(i));
                // A value that is no number leaves its parameter as it is.
                if (std::isnan(plain)) continue;
                // Infinities end up at a range limit here. storeNormalized also calls
                // parameterChanged for each value, but the host is not notified of changes it made
                // itself.
                storeNormalized(i, clampUnit(params[static_cast<size_t>(i)].toNormalized(plain)));
            }
            requestReset();
            return count;
        }
        // This block has no leading count: floats start at byte 0, so the host must provide room
        // for numParameters() of them.
        case kGetAllValues:
            for (int32_t i = 0; i < numParameters(); ++i)
                writeFloat(bytes + sizeof(float) * static_cast<size_t>(i), getParameterPlain(i));
            return numParameters();
        default:
            return 0;
    }
}

}  // namespace kyx
