/*
 * Converts parameter values between three forms: the normalized 0..1 number, the plain value in
 * the parameter's unit, and text. toPlain and toNormalized are inverse mappings chosen by kind,
 * with snapping to whole steps done in toPlain. formatValue turns a plain value into text;
 * parseText goes the other way but neither clamps nor snaps, so its result is meant to pass
 * through toNormalized. Number conversion uses to_chars and from_chars, which ignore the process
 * locale. The methods read only the description and change nothing.
 */
#include "ParameterInfo.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kyx {

float roundHalfAway(float x) { return std::round(x); }

namespace {

// count must be at least 1, because count - 1 would wrap at zero; both callers rule that out
// first.
int32_t choiceIndex(float plain, size_t count) {
    float k = roundHalfAway(plain);
    const float last = static_cast<float>(count - 1);
    if (!(k >= 0.0f)) k = 0.0f;  // NaN picks the first label
    if (k > last) k = last;
    return static_cast<int32_t>(k);
}

// A fixed list is used because std::isspace depends on the process locale.
bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

float ParameterInfo::toPlain(float n) const {
    // NaN becomes 0 here, so the switch below works on a number within 0..1.
    n = std::isnan(n) ? 0.0f : clampUnit(n);
    switch (kind) {
        case ParameterKind::Int:
            // With a range of 0 to 10, n = 0.25 gives 2.5, which rounds to 3.
            return roundHalfAway(std::fma(n, max - min, min));
        case ParameterKind::Choice: {
            const size_t c = choices.size();
            if (c < 2) return 0.0f;
            // With three labels, n = 0.5 gives 0.5 * 2 = 1, the middle one.
            return static_cast<float>(choiceIndex(n * static_cast<float>(c - 1), c));
        }
        case ParameterKind::Bool:
            return n >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Float:
        default:
            // Equal steps of n multiply the value by equal factors: from 20 to 20000, n = 0.5
            // gives about 632. A logarithmic parameter whose bounds are not both positive falls
            // through to the linear or skewed mapping, and skew is ignored when this one applies.
            if (usesLogMapping()) return min * std::pow(max / min, n);
            if (skew == 1.0f) return std::fma(n, max - min, min);
            // With range 0 to 100 and skew 0.5, n = 0.5 gives 0.5 squared, so 25. A skew below 1
            // gives the low end more travel.
            return min + (max - min) * std::pow(n, 1.0f / skew);
    }
}

float ParameterInfo::toNormalized(float x) const {
    switch (kind) {
        case ParameterKind::Choice: {
            const size_t c = choices.size();
            if (c < 2) return 0.0f;
            return clampUnit(x / static_cast<float>(c - 1));
        }
        case ParameterKind::Bool:
            return x >= 0.5f ? 1.0f : 0.0f;
        case ParameterKind::Int:
        case ParameterKind::Float:
        default: {
            // An empty range would divide by zero below.
            if (max == min) return 0.0f;
            // Sorting the bounds lets min be larger than max: from 10 down to 0, a plain 10 still
            // maps to 0.
            const float lo = std::fmin(min, max);
            const float hi = std::fmax(min, max);
            // NaN fails both comparisons and travels on to the result, where
            // Plugin::storeUncounted refuses it.
            if (x < lo) x = lo;
            if (x > hi) x = hi;
            if (kind == ParameterKind::Float && usesLogMapping()) return logToNormalized(x);
            const float b = (x - min) / (max - min);
            // An Int is not rounded here: 2.4 in 0 to 10 is stored as 0.24 and snaps to 2 when
            // toPlain reads it.
            if (kind == ParameterKind::Int || skew == 1.0f) return clampUnit(b);
            return skewedToNormalized(b);
        }
    }
}

[[gnu::noinline]] float ParameterInfo::logToNormalized(float x) const { return clampUnit(std::log(x / min) / std::log(max / min)); }

[[gnu::noinline]] float ParameterInfo::skewedToNormalized(float b) const { return clampUnit(std::pow(b, skew)); }

std::string ParameterInfo::formatValue(float x) const {
    constexpr size_t kTextBufferSize = 64;
    char buffer[kTextBufferSize];
    switch (kind) {
        case ParameterKind::Int: {
            const auto r = std::to_chars(buffer, buffer + sizeof buffer,
                                         static_cast<long long>(roundHalfAway(x)));
            return std::string(buffer, r.ptr);
        }
        case ParameterKind::Choice:
            if (choices.empty()) return {};
            return choices[static_cast<size_t>(choiceIndex(x, choices.size()))];
        case ParameterKind::Bool:
            return x >= 0.5f ? "On" : "Off";
        case ParameterKind::Float:
        default: {
            // The digit cap bounds the text, but a very large value can still exceed the buffer;
            // the text is then empty.
            const int digits = decimals < 0 ? 0 : (decimals > 30 ? 30 : decimals);
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(x),
                                         std::chars_format::fixed, digits);
            std::string text = r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
            // Drops the sign of a value that rounds to zero: -0.001 with two decimals would read
            // "-0.00" and becomes "0.00", while "-0.01" keeps its sign.
            if (!text.empty() && text[0] == '-' &&
                text.find_first_not_of("0.", 1) == std::string::npos)
                text.erase(0, 1);
            return text;
        }
    }
}

std::optional<double> parseLeadingNumber(const char* text) {
    if (text == nullptr) return std::nullopt;
    const char* p = text;
    while (isCSpace(*p)) ++p;
    bool negative = false;
    // The sign is consumed by hand because from_chars does not accept a plus.
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a minus sign of its own, which strtod would not after ours.
    if (*p == '+' || *p == '-') return std::nullopt;
    const char* end = p + std::strlen(p);
    double value = 0.0;
    std::from_chars_result r{};
    // from_chars wants hex digits without their prefix, so "0x1A" is read from "1A" as 26. Without
    // a hex digit after the prefix, the decimal branch reads just the leading 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (std::isxdigit(static_cast<unsigned char>(p[2])) ||
         (p[2] == '.' && std::isxdigit(static_cast<unsigned char>(p[3]))))) {
        r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    } else {
        r = std::from_chars(p, end, value, std::chars_format::general);
    }
    if (r.ptr == p || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return std::nullopt;
    // from_chars leaves value unchanged on a range error, so a result has to be supplied here.
    if (r.ec == std::errc::result_out_of_range) {
        // strtod gives ±HUGE_VAL on overflow and 0 on underflow; the mapping clamps.
        const char* q = p;
        while (q < r.ptr && *q != 'e' && *q != 'E' && *q != 'p' && *q != 'P') ++q;
        const bool negativeExponent = q + 1 < r.ptr && q[1] == '-';
        value = negativeExponent ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

std::optional<float> ParameterInfo::parseText(const char* text) const {
    if (text == nullptr) return std::nullopt;
    // A choice must match a whole label, including case; a number is not taken as an index. With
    // duplicate labels the first one wins.
    if (kind == ParameterKind::Choice) {
        const size_t length = std::strlen(text);
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].size() == length && std::memcmp(choices[i].data(), text, length) == 0)
                return static_cast<float>(i);
        return std::nullopt;
    }
    // Other texts fall through to the number parser, so "1" also switches a Bool on.
    if (kind == ParameterKind::Bool) {
        if (std::strcmp(text, "On") == 0 || std::strcmp(text, "on") == 0) return 1.0f;
        if (std::strcmp(text, "Off") == 0 || std::strcmp(text, "off") == 0) return 0.0f;
    }
    const std::optional<double> number = parseLeadingNumber(text);
    // A text that reads as "nan" is no number: refused like an unparsable one.
    if (!number || std::isnan(*number)) return std::nullopt;
    return static_cast<float>(*number);
}

}  // namespace kyx
