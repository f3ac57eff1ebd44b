/*
 * Draws a recorded meter log and a separate loudness track as one SVG page of three stacked panels
 * over a shared time axis. writeMeterPlot first scans the data to choose the vertical ranges, then
 * sets up a Panel for each part, which maps values to y, while SvgWriter maps seconds to x. Shapes
 * go to the FILE as they are made, so call order is paint order: background, then for each panel
 * its frame, level lines, curves and legend. The time range comes from the log alone, and the
 * loudness track is drawn against it.
 */
#include "MeterPlot.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "MeterLog.h"
#include "Renderer.h"
#include "TextUtil.h"

namespace vsr {

namespace {

constexpr double kWidth = 1000.0;
constexpr double kPanelHeight = 230.0;
constexpr double kDrivePanelHeight = 110.0;
constexpr double kLeft = 64.0;
constexpr double kRight = 190.0;  // room for the legend
constexpr double kTitleHeight = 56.0;
constexpr double kPanelGap = 56.0;
constexpr double kBottom = 56.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPanelsTop = kTitleHeight + 20.0;
// Adds up to 76 + 460 + 110 + 112 + 56 = 814. Another panel needs its height and gap added here,
// or it falls outside the viewBox.
constexpr double kHeight = kPanelsTop + 2.0 * kPanelHeight + kDrivePanelHeight + 2.0 * kPanelGap + kBottom;
constexpr double kLoudnessFloor = -60.0;
constexpr double kLoudnessStep = 6.0;
constexpr double kGrStep = 3.0;
constexpr double kGrCeiling = 24.0;
constexpr double kDriveLow = -6.0;
constexpr double kDriveHigh = 12.0;
constexpr double kDriveStep = 6.0;
constexpr int kMaxTimeTicks = 10;
constexpr int32_t kTruePeakMeter = 35 - kFirstMeterParameter;  // left, right follows
constexpr int32_t kAutoDriveMeter = 55 - kFirstMeterParameter;

struct Series {
    int32_t meter;
    const char* label;
    const char* colour;
    double width;
};

constexpr Series kGrSeries[] = {
    {kBandGrMeter + 0, "Sub", "#8c564b", 1.2},      {kBandGrMeter + 1, "Low", "#ff7f0e", 1.2},
    {kBandGrMeter + 2, "Mid", "#2ca02c", 1.2},      {kBandGrMeter + 3, "Presence", "#9467bd", 1.2},
    {kBandGrMeter + 4, "Air", "#17becf", 1.2},      {kFinalGrMeter, "Final", "#111111", 2.2},
};

// The style shared by a curve and its legend entry, so that the two match. The dashed flag matters
// to legend() only: level() draws dashes whatever it says, and series() draws solid lines.
struct Line {
    const char* label;
    const char* colour;
    double width;
    bool dashed = false;
};

constexpr Line kInputLine{"Input short-term", "#9aa5b1", 1.6};
constexpr Line kOutputLine{"Output short-term", "#c0392b", 2.2};
constexpr Line kPeakLine{"Output peak (dBTP)", "#4a90d9", 1.0};
constexpr Line kTargetLine{"Target", "#27ae60", 1.6, true};
constexpr Line kCeilingLine{"Ceiling", "#111111", 1.2, true};
constexpr Line kDriveLine{"Auto Master drive", "#8e44ad", 1.8};

std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string px(double v) { return formatFixed(v, 1); }

// Returns the first listed step that cuts the duration into at most kMaxTimeTicks parts, so the
// list must stay ascending. For 45 s, a step of 2 gives 22.5 parts and 5 gives 9, so 5 is chosen.
// Beyond 36000 s the step stays at two hours.
double niceTimeStep(double duration) {
    static constexpr double kSteps[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    for (double s : kSteps)
        if (duration / s <= kMaxTimeTicks) return s;
    return 7200.0;
}

std::string timeLabel(double t, double step) {
    if (step >= 60.0 || t >= 60.0) {
        const int total = static_cast<int>(std::lround(t));
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d:%02d", total / 60, total % 60);
        return buffer;
    }
    return formatNumber(t) + " s";
}

// A vertical scale. A low greater than high turns the axis over: with top 362, low 9 and high 0, a
// value of 3 lands at 362 + (0 - 3) / (0 - 9) * 230 = 438.7. The two must differ, since y()
// divides by their distance.
struct Panel {
    double top;
    double low;   // value at the bottom edge
    double high;  // value at the top edge
    double height = kPanelHeight;
    double y(double v) const {
        // std::clamp requires ascending bounds, and a turned-over panel has them reversed.
        // Clamping keeps outliers on the panel's edge instead of letting them run into its
        // neighbour.
        const double clamped = std::clamp(v, std::min(low, high), std::max(low, high));
        return top + (high - clamped) / (high - low) * height;
    }
};

class SvgWriter {
public:
    SvgWriter(std::FILE* out, const MeterLog& log) : out_(out) {
        const auto& t = log.times();
        start_ = 0.0;
        // x() and series() divide by end_ - start_, so the range must not be zero: an empty log
        // gets one second, and one that ends at 0 gets a millisecond. The last time is taken as
        // the largest, so rows are expected in time order.
        end_ = t.empty() ? 1.0 : std::max(t.back(), start_ + 1e-3);
    }

    double x(double t) const { return kLeft + (t - start_) / (end_ - start_) * kPlotWidth; }

    void frame(const Panel& p, const char* yTitle, double step, bool grDown) {
        std::fprintf(out_, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#fafafa\" stroke=\"#999\"/>\n",
                     px(kLeft).c_str(), px(p.top).c_str(), px(kPlotWidth).c_str(), px(p.height).c_str());
        const double lo = std::min(p.low, p.high);
        const double hi = std::max(p.low, p.high);
        // Starts at the first multiple of step inside the range. The small tolerance keeps the
        // last line when repeated addition lands just above hi.
        for (double v = std::ceil(lo / step) * step; v <= hi + 1e-9; v += step) {
            const double y = p.y(v);
            std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#ddd\"/>\n",
                         px(kLeft).c_str(), px(y).c_str(), px(kLeft + kPlotWidth).c_str(), px(y).c_str());
            std::fprintf(out_, "<text x=\"%s\" y=\"%s\" text-anchor=\"end\" class=\"tick\">%s</text>\n",
                         px(kLeft - 6).c_str(), px(y + 4).c_str(), formatNumber(v).c_str());
        }
        const double timeStep = niceTimeStep(end_ - start_);
        for (double t = std::ceil(start_ / timeStep) * timeStep; t <= end_ + 1e-9; t += timeStep) {
            const double xt = x(t);
            std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#ddd\"/>\n",
                         px(xt).c_str(), px(p.top).c_str(), px(xt).c_str(), px(p.top + p.height).c_str());
            std::fprintf(out_, "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\" class=\"tick\">%s</text>\n",
                         px(xt).c_str(), px(p.top + p.height + 16).c_str(),
                         escapeXml(timeLabel(t, timeStep)).c_str());
        }
        // yTitle is written unescaped, so it must hold no markup characters. With grDown the
        // caller leaves its parenthesis open and the suffix closes it.
        std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"axis\">%s%s</text>\n", px(kLeft).c_str(),
                     px(p.top - 8).c_str(), yTitle, grDown ? ", more reduction further down)" : "");
    }

    // One polyline per series with at most two points per pixel column, each
    // the column's largest value, so that short peaks stay visible. Values
    // that are not finite (no loudness yet) leave gaps.
    void series(const Panel& p, const std::vector<double>& times, const std::function<double(size_t)>& value,
                const Line& line) {
        const size_t columns = static_cast<size_t>(kPlotWidth) * 2;
        // Empty means that no row fell into the column, and the line passes over it; Gap means
        // that rows came but none was finite, and the line breaks. Without the distinction, data
        // with fewer rows than columns would be torn into single points.
        enum class Column { Empty, Gap, Value };
        std::vector<double> best(columns, -HUGE_VAL);
        std::vector<Column> kind(columns, Column::Empty);
        for (size_t r = 0; r < times.size(); ++r) {
            const double fraction = (times[r] - start_) / (end_ - start_);
            // A time at or past the end would index beyond the last column, hence the min.
            // Negative fractions are raised to 0 before the cast, because size_t cannot hold a
            // negative value.
            const size_t c = std::min(columns - 1, static_cast<size_t>(std::max(0.0, fraction) * static_cast<double>(columns)));
            const double v = value(r);
            if (!std::isfinite(v)) {
                // One finite value wins over any number of non-finite ones in the same column, in
                // whichever order they come.
                if (kind[c] == Column::Empty) kind[c] = Column::Gap;
                continue;
            }
            best[c] = std::max(best[c], v);
            kind[c] = Column::Value;
        }
        bool open = false;
        for (size_t c = 0; c < columns; ++c) {
            if (kind[c] == Column::Empty) continue;
            if (kind[c] == Column::Gap) {
                if (open) std::fputs("\"/>\n", out_);
                open = false;
                continue;
            }
            if (!open)
                std::fprintf(out_, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" stroke-linejoin=\"round\" points=\"",
                             line.colour, formatNumber(line.width).c_str());
            open = true;
            const double xc = kLeft + (static_cast<double>(c) + 0.5) / static_cast<double>(columns) * kPlotWidth;
            std::fprintf(out_, "%s,%s ", px(xc).c_str(), px(p.y(best[c])).c_str());
        }
        if (open) std::fputs("\"/>\n", out_);
    }

    // p.y() clamps, so a level outside the panel is drawn along its edge: a ceiling above 0 dB
    // sits on the loudness panel's top line.
    void level(const Panel& p, double v, const Line& line) {
        const double y = p.y(v);
        std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"%s\" stroke-dasharray=\"7 4\"/>\n",
                     px(kLeft).c_str(), px(y).c_str(), px(kLeft + kPlotWidth).c_str(), px(y).c_str(), line.colour,
                     formatNumber(line.width).c_str());
    }

    // Legend entries on the panel's right, each with its own text.
    void legend(const Panel& p, const std::vector<std::pair<Line, std::string>>& entries) {
        double y = p.top + 14;
        for (const auto& [line, text] : entries) {
            const double x0 = kLeft + kPlotWidth + 14;
            std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"%s\"%s/>\n",
                         px(x0).c_str(), px(y).c_str(), px(x0 + 24).c_str(), px(y).c_str(), line.colour,
                         formatNumber(line.width + 1).c_str(), line.dashed ? " stroke-dasharray=\"7 4\"" : "");
            std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"legend\">%s</text>\n", px(x0 + 30).c_str(),
                         px(y + 4).c_str(), escapeXml(text).c_str());
            y += 20;
        }
    }

private:
    std::FILE* out_;
    double start_;
    double end_;
};

}  // namespace

void writeMeterPlot(std::FILE* out, const MeterLog& log, const LoudnessTrack& track, const PlotLabels& labels) {
    const auto& rows = log.rows();
    // k is captured by value because the returned function outlives this call's parameter; rows
    // refers to the log's own storage.
    auto meter = [&](int32_t k) { return [&rows, k](size_t r) { return static_cast<double>(rows[r][static_cast<size_t>(k)]); }; };
    auto peak = [&rows](size_t r) {
        return static_cast<double>(std::max(rows[r][static_cast<size_t>(kTruePeakMeter)], rows[r][static_cast<size_t>(kTruePeakMeter + 1)]));
    };
    // Readings at or below the floor are left out, since near silence would otherwise stretch the
    // axis to -60. With no usable reading this stays 0 and the axis ends at -24.
    double quietest = 0.0;
    for (const auto* values : {&track.inputLufs, &track.outputLufs})
        for (double v : *values)
            if (std::isfinite(v) && v > kLoudnessFloor) quietest = std::min(quietest, v);
    if (labels.targetLufs) quietest = std::min(quietest, *labels.targetLufs);
    double largestGr = 0.0;
    for (const MeterRow& row : rows)
        for (const Series& s : kGrSeries) largestGr = std::max(largestGr, static_cast<double>(row[static_cast<size_t>(s.meter)]));
    // Takes 3 dB of room under the quietest value and rounds down to a grid line: -23 gives
    // floor(-26 / 6) * 6 = -30. The result is kept between -60 and -24.
    const double loudLow = std::max(kLoudnessFloor, std::min(-24.0, std::floor((quietest - 3.0) / kLoudnessStep) * kLoudnessStep));
    // Rounds up to a 3 dB line: 7.2 gives 9. With no reduction the panel still spans 3 dB, which
    // keeps y() from dividing by zero; past 24 dB the curves stay on the bottom edge.
    const double grHigh = std::min(kGrCeiling, std::max(kGrStep, std::ceil(largestGr / kGrStep) * kGrStep));
    const Panel loudness{kPanelsTop, loudLow, 0.0};
    // Gain reduction hangs down from 0 dB at the top edge.
    const Panel reduction{kPanelsTop + kPanelHeight + kPanelGap, grHigh, 0.0};
    const Panel drive{reduction.top + kPanelHeight + kPanelGap, kDriveLow, kDriveHigh, kDrivePanelHeight};

    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"sans-serif\">\n",
                 px(kWidth).c_str(), px(kHeight).c_str(), px(kWidth).c_str(), px(kHeight).c_str());
    std::fputs("<style>.tick{font-size:11px;fill:#555}.axis{font-size:13px;fill:#222}"
               ".legend{font-size:12px;fill:#222}.title{font-size:15px;font-weight:bold}"
               ".sub{font-size:12px;fill:#444}</style>\n", out);
    std::fputs("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n", out);
    std::fprintf(out, "<text x=\"%s\" y=\"24\" class=\"title\">%s</text>\n", px(kLeft).c_str(), escapeXml(labels.title).c_str());
    std::fprintf(out, "<text x=\"%s\" y=\"44\" class=\"sub\">%s</text>\n", px(kLeft).c_str(), escapeXml(labels.subtitle).c_str());

    SvgWriter svg(out, log);
    svg.frame(loudness, "Loudness (LUFS, short-term, 3 s) and output peak (dBTP)", kLoudnessStep, false);
    std::vector<std::pair<Line, std::string>> loudnessLegend = {
        {kInputLine, kInputLine.label}, {kOutputLine, kOutputLine.label}, {kPeakLine, kPeakLine.label}};
    if (labels.targetLufs) {
        svg.level(loudness, *labels.targetLufs, kTargetLine);
        loudnessLegend.push_back({kTargetLine, std::string("Target ") + formatFixed(*labels.targetLufs, 1) + " LUFS"});
    }
    if (labels.ceilingDb) {
        svg.level(loudness, *labels.ceilingDb, kCeilingLine);
        loudnessLegend.push_back({kCeilingLine, std::string("Ceiling ") + formatFixed(*labels.ceilingDb, 1) + " dB"});
    }
    // Later shapes cover earlier ones, so the output loudness stays on top. The peaks run on the
    // log's times, the other two on the track's, whose value vectors need at least as many entries
    // as track.times.
    svg.series(loudness, log.times(), peak, kPeakLine);
    svg.series(loudness, track.times, [&](size_t r) { return track.inputLufs[r]; }, kInputLine);
    svg.series(loudness, track.times, [&](size_t r) { return track.outputLufs[r]; }, kOutputLine);
    svg.legend(loudness, loudnessLegend);

    svg.frame(reduction, "Gain reduction (dB", kGrStep, true);
    std::vector<std::pair<Line, std::string>> grLegend;
    for (const Series& s : kGrSeries) {
        const Line line{s.label, s.colour, s.width};
        svg.series(reduction, log.times(), meter(s.meter), line);
        grLegend.push_back({line, s.label});
    }
    svg.legend(reduction, grLegend);

    svg.frame(drive, labels.autoMaster ? "Auto Master drive (dB)" : "Auto Master drive (dB; Auto Master off)", kDriveStep, false);
    svg.series(drive, log.times(), meter(kAutoDriveMeter), kDriveLine);
    svg.legend(drive, {{kDriveLine, kDriveLine.label}});
    std::fprintf(out, "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\" class=\"axis\">time</text>\n",
                 px(kLeft + kPlotWidth / 2).c_str(), px(kHeight - 14).c_str());
    std::fputs("</svg>\n", out);
}

}  // namespace vsr
