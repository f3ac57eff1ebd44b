// Small text helpers of the command-line tool. Number texts always use '.',
// because the tool never changes the C locale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsr {

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Without leading and trailing blanks.
std::string trim(std::string_view text);

// A whole text that is a decimal number, optionally followed by blanks and the
// given unit (e.g. "-3", "-3dB", "-3 dB"); nothing otherwise.
std::optional<double> parseNumber(std::string_view text, std::string_view unit = {});

// Shortest readable form of a float: up to six significant digits.
std::string formatNumber(double value);

std::string formatFixed(double value, int decimals);

// A level with one decimal and its unit; "-inf" for silence.
std::string formatLevel(double value, const char* unit);

// The last component of a path.
std::string fileName(const std::string& path);

}  // namespace vsr
