// The plug-in's 28 meter parameters (indices 31-58), read in plain units
// about 30 times a second during a render.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vsr {

class HostedPlugin;
struct PluginDescription;

constexpr int32_t kFirstMeterParameter = 31;
constexpr int32_t kMeterCount = 28;
constexpr int32_t kBandCount = 5;
// Positions within a row (parameter index minus kFirstMeterParameter).
constexpr int32_t kBandGrMeter = 37 - kFirstMeterParameter;  // five bands from here
constexpr int32_t kFinalGrMeter = 52 - kFirstMeterParameter;
constexpr int32_t kMomentaryLoudnessMeter = 53 - kFirstMeterParameter;
constexpr int32_t kShortLoudnessMeter = 54 - kFirstMeterParameter;

using MeterRow = std::array<float, kMeterCount>;

class MeterLog {
public:
    // Column names are the meters' ids (or their names when the plug-in does
    // not describe itself).
    MeterLog(const HostedPlugin& plugin, const PluginDescription& description);

    // Whether the plug-in has the meter parameters at all.
    static bool available(const HostedPlugin& plugin);

    // Reads every meter now and keeps the row under the given time (seconds).
    void record(double seconds);

    const std::vector<std::string>& columns() const { return columns_; }
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<double>& times() const { return times_; }
    const std::vector<MeterRow>& rows() const { return rows_; }
    float maximum(int32_t meter) const;

    void writeCsv(std::FILE* out) const;

private:
    float readPlain(int32_t index) const;

    const HostedPlugin& plugin_;
    const PluginDescription& description_;
    std::vector<std::string> columns_;
    std::vector<std::string> names_;
    std::vector<double> times_;
    std::vector<MeterRow> rows_;
};

}  // namespace vsr
