// One parameter's description and its mappings between the normalized value
// the host sees (0..1) and the plain value in the parameter's own unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyx {

enum class ParameterKind : int32_t { Float = 0, Int = 1, Bool = 2, Choice = 3 };

struct ParameterInfo {
    ParameterKind kind = ParameterKind::Float;
    std::string id;
    std::string name;
    std::string unit;
    float min = 0.0f;
    float max = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    bool logarithmic = false;
    int32_t decimals = 2;
    bool automatable = true;
    std::vector<std::string> choices;

    float toPlain(float normalized) const;
    float toNormalized(float plain) const;
    std::string formatValue(float plain) const;

    // The plain value a user's text stands for, before clamping and snapping;
    // nothing when the text is not an acceptable entry for this parameter.
    std::optional<float> parseText(const char* text) const;

private:
    bool usesLogMapping() const { return logarithmic && min > 0.0f && max > 0.0f; }
    // toNormalized's curved mappings, out of line with their calls: the
    // logarithmic one of a plain value within the range, and the skew of the
    // linear one's b.
    float logToNormalized(float x) const;
    float skewedToNormalized(float b) const;
};

// Rounds to the nearest whole number with halves away from zero.
float roundHalfAway(float x);

// Clamps to 0..1; NaN stays NaN so callers can refuse it.
inline float clampUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < 0.0f) return 0.0f;
    return x;
}

// Leading decimal (or hexadecimal) number of a text, as strtod reads it in the
// C locale: leading white space skipped, trailing characters ignored. The
// decimal point is always '.', whatever locale the host process has set.
std::optional<double> parseLeadingNumber(const char* text);

}  // namespace kyx
