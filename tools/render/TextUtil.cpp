/*
 * Compares, trims, parses and formats short texts for the rest of the tool, each function standing
 * alone and keeping no state.
 */
#include "TextUtil.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vsr {

namespace {

// Only ASCII letters are folded; bytes of other characters must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::optional<double> parseNumber(std::string_view text, std::string_view unit) {
    const std::string s(text);
    // strtod would skip leading blanks, so they are refused here; callers trim first.
    if (s.empty() || s.front() == ' ' || s.front() == '\t') return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || !std::isfinite(value)) return std::nullopt;
    // For "-3 dB" strtod stops before " dB"; once the blank is skipped the rest must equal the
    // unit. This view points into s.
    std::string_view rest(end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || (!unit.empty() && equalsIgnoreCase(rest, unit))) return value;
    return std::nullopt;
}

std::string formatNumber(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    std::string text = buffer;
    if (text == "-0") text = "0";
    return text;
}

std::string formatFixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // A text of only '-', '0' and '.' is a rounded zero: -0.04 with one decimal prints as "-0.0"
    // and becomes "0.0".
    if (text.find_first_not_of("-0.") == std::string::npos && text.front() == '-') text.erase(0, 1);
    return text;
}

std::string formatLevel(double value, const char* unit) {
    // Every non-finite value takes this form, with the unit kept.
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    return formatFixed(value, 1) + " " + unit;
}

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vsr
