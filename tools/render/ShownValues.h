// A plug-in that does not describe itself still shows every value as text.
// Walking the normalized range and reading the display back gives the values
// it can take and, for a value typed as shown, the normalized value that
// shows it. The walk changes the parameter; callers set the value they want
// afterwards (findShown leaves it at the found value).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vsr {

class HostedPlugin;

struct ShownRange {
    std::vector<std::string> texts;  // distinct displays, from normalized 0 to 1
    bool numeric = false;            // every display reads as a number
};

ShownRange shownRange(const HostedPlugin& plugin, int32_t index);

// "None ... Full x8"-style summary of what the range shows, with the unit.
std::string describeShownRange(const ShownRange& range, const std::string& unit);

// The normalized value whose display equals text (ignoring case), or for a
// number, whose shown number is nearest to it within the shown range.
std::optional<float> findShown(const HostedPlugin& plugin, int32_t index, const std::string& text,
                               const std::string& unit);

}  // namespace vsr
