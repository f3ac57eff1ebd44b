/*
 * Samples the plug-in's meter parameters over time and reports them as maxima or as CSV. Check
 * available() before constructing a log, since the constructor and record() index the meter
 * parameters without a test of their own. Each record() adds one time and one row, and writeCsv()
 * pairs the two by index.
 */
#include "MeterLog.h"

#include <algorithm>

#include "HostedPlugin.h"
#include "PluginDescription.h"
#include "TextUtil.h"

namespace vsr {

MeterLog::MeterLog(const HostedPlugin& plugin, const PluginDescription& description)
    : plugin_(plugin), description_(description) {
    for (int32_t k = 0; k < kMeterCount; ++k) {
        const kyx::ParameterInfo& info =
            description.params[static_cast<size_t>(kFirstMeterParameter + k)].info;
        columns_.push_back(info.id.empty() ? info.name : info.id);
        names_.push_back(info.name);
    }
}

bool MeterLog::available(const HostedPlugin& plugin) {
    return plugin.numParams() >= kFirstMeterParameter + kMeterCount;
}

float MeterLog::readPlain(int32_t index) const {
    const float normalized = plugin_.getParameter(index);
    if (description_.described)
        return description_.params[static_cast<size_t>(index)].info.toPlain(normalized);
    // Without a mapping the display text is the only plain form on offer.
    const auto shown = parseNumber(plugin_.parameterDisplay(index));
    // A display that does not parse as a number leaves the normalized value.
    return shown ? static_cast<float>(*shown) : normalized;
}

void MeterLog::record(double seconds) {
    MeterRow row{};
    for (int32_t k = 0; k < kMeterCount; ++k) row[static_cast<size_t>(k)] = readPlain(kFirstMeterParameter + k);
    times_.push_back(seconds);
    rows_.push_back(row);
}

// Here meter counts from 0 within a row and is not a plug-in parameter index. The first row sets
// the start value, so readings of -6 and -3 give -3, not 0. With no rows the result is 0.
float MeterLog::maximum(int32_t meter) const {
    float m = 0.0f;
    bool any = false;
    for (const MeterRow& row : rows_) {
        const float v = row[static_cast<size_t>(meter)];
        m = any ? std::max(m, v) : v;
        any = true;
    }
    return m;
}

void MeterLog::writeCsv(std::FILE* out) const {
    std::fputs("time", out);
    for (const std::string& c : columns_) {
        // Names with a comma or quote would break the columns, so they are quoted with inner
        // quotes doubled: A,B is written as "A,B".
        if (c.find_first_of(",\"") == std::string::npos) {
            std::fprintf(out, ",%s", c.c_str());
            continue;
        }
        std::string quoted = "\"";
        for (char ch : c) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        std::fprintf(out, ",%s\"", quoted.c_str());
    }
    std::fputc('\n', out);
    for (size_t r = 0; r < rows_.size(); ++r) {
        std::fprintf(out, "%.4f", times_[r]);
        for (float v : rows_[r]) std::fprintf(out, ",%s", formatNumber(v).c_str());
        std::fputc('\n', out);
    }
}

}  // namespace vsr
