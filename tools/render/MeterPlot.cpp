#include "MeterPlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "MeterLog.h"
#include "TextUtil.h"

namespace vsr {

namespace {

constexpr double kWidth = 960.0;
constexpr double kPanelHeight = 230.0;
constexpr double kLeft = 64.0;
constexpr double kRight = 150.0;  // room for the legend
constexpr double kTitleHeight = 56.0;
constexpr double kPanelGap = 56.0;
constexpr double kBottom = 56.0;
constexpr double kPlotWidth = kWidth - kLeft - kRight;
constexpr double kPanelsTop = kTitleHeight + 20.0;
constexpr double kHeight = kPanelsTop + 2.0 * kPanelHeight + kPanelGap + kBottom;
constexpr double kLoudnessFloor = -60.0;
constexpr double kLoudnessStep = 6.0;
constexpr double kGrStep = 3.0;
constexpr double kGrCeiling = 24.0;
constexpr int kMaxTimeTicks = 10;

struct Series {
    int32_t meter;
    const char* label;
    const char* colour;
    double width;
};

constexpr Series kLoudnessSeries[] = {
    {kMomentaryLoudnessMeter, "Momentary", "#4a90d9", 1.2},
    {kShortLoudnessMeter, "Short term", "#c0392b", 2.2},
};

constexpr Series kGrSeries[] = {
    {kBandGrMeter + 0, "Sub", "#8c564b", 1.2},      {kBandGrMeter + 1, "Low", "#ff7f0e", 1.2},
    {kBandGrMeter + 2, "Mid", "#2ca02c", 1.2},      {kBandGrMeter + 3, "Presence", "#9467bd", 1.2},
    {kBandGrMeter + 4, "Air", "#17becf", 1.2},      {kFinalGrMeter, "Final", "#111111", 2.2},
};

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

struct Panel {
    double top;
    double low;   // value at the bottom edge
    double high;  // value at the top edge
    double y(double v) const {
        const double clamped = std::clamp(v, std::min(low, high), std::max(low, high));
        return top + (high - clamped) / (high - low) * kPanelHeight;
    }
};

class SvgWriter {
public:
    SvgWriter(std::FILE* out, const MeterLog& log) : out_(out), log_(log) {
        const auto& t = log.times();
        start_ = 0.0;
        end_ = t.empty() ? 1.0 : std::max(t.back(), start_ + 1e-3);
    }

    double x(double t) const { return kLeft + (t - start_) / (end_ - start_) * kPlotWidth; }

    void frame(const Panel& p, const char* yTitle, double step, bool grDown) {
        std::fprintf(out_, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#fafafa\" stroke=\"#999\"/>\n",
                     px(kLeft).c_str(), px(p.top).c_str(), px(kPlotWidth).c_str(), px(kPanelHeight).c_str());
        const double lo = std::min(p.low, p.high);
        const double hi = std::max(p.low, p.high);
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
                         px(xt).c_str(), px(p.top).c_str(), px(xt).c_str(), px(p.top + kPanelHeight).c_str());
            std::fprintf(out_, "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\" class=\"tick\">%s</text>\n",
                         px(xt).c_str(), px(p.top + kPanelHeight + 16).c_str(),
                         escapeXml(timeLabel(t, timeStep)).c_str());
        }
        std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"axis\">%s%s</text>\n", px(kLeft).c_str(),
                     px(p.top - 8).c_str(), yTitle, grDown ? ", more reduction further down)" : "");
    }

    // One polyline per series with at most two points per pixel column, each
    // the column's largest value, so that short peaks stay visible.
    void series(const Panel& p, const Series& s) {
        const auto& times = log_.times();
        const auto& rows = log_.rows();
        if (rows.empty()) return;
        const size_t columns = static_cast<size_t>(kPlotWidth) * 2;
        std::vector<double> best(columns, -1e300);
        std::vector<bool> used(columns, false);
        for (size_t r = 0; r < rows.size(); ++r) {
            const double fraction = (times[r] - start_) / (end_ - start_);
            const size_t c = std::min(columns - 1, static_cast<size_t>(std::max(0.0, fraction) * static_cast<double>(columns)));
            best[c] = std::max(best[c], static_cast<double>(rows[r][static_cast<size_t>(s.meter)]));
            used[c] = true;
        }
        std::fprintf(out_, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" stroke-linejoin=\"round\" points=\"",
                     s.colour, formatNumber(s.width).c_str());
        for (size_t c = 0; c < columns; ++c) {
            if (!used[c]) continue;
            const double xc = kLeft + (static_cast<double>(c) + 0.5) / static_cast<double>(columns) * kPlotWidth;
            std::fprintf(out_, "%s,%s ", px(xc).c_str(), px(p.y(best[c])).c_str());
        }
        std::fputs("\"/>\n", out_);
    }

    void legend(const Panel& p, const Series* begin, const Series* end) {
        double y = p.top + 14;
        for (const Series* s = begin; s != end; ++s, y += 20) {
            const double x0 = kLeft + kPlotWidth + 14;
            std::fprintf(out_, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"%s\"/>\n",
                         px(x0).c_str(), px(y).c_str(), px(x0 + 24).c_str(), px(y).c_str(), s->colour,
                         formatNumber(s->width + 1).c_str());
            std::fprintf(out_, "<text x=\"%s\" y=\"%s\" class=\"legend\">%s</text>\n", px(x0 + 30).c_str(),
                         px(y + 4).c_str(), s->label);
        }
    }

private:
    std::FILE* out_;
    const MeterLog& log_;
    double start_;
    double end_;
};

}  // namespace

void writeMeterPlot(std::FILE* out, const MeterLog& log, const std::string& title,
                    const std::string& subtitle) {
    double quietest = 0.0;
    double largestGr = 0.0;
    for (const MeterRow& row : log.rows()) {
        for (const Series& s : kLoudnessSeries) {
            const double v = row[static_cast<size_t>(s.meter)];
            if (v > kLoudnessFloor) quietest = std::min(quietest, v);
        }
        for (const Series& s : kGrSeries) largestGr = std::max(largestGr, static_cast<double>(row[static_cast<size_t>(s.meter)]));
    }
    const double loudLow = std::max(kLoudnessFloor, std::min(-24.0, std::floor((quietest - 3.0) / kLoudnessStep) * kLoudnessStep));
    const double grHigh = std::min(kGrCeiling, std::max(kGrStep, std::ceil(largestGr / kGrStep) * kGrStep));
    const Panel loudness{kPanelsTop, loudLow, 0.0};
    // Gain reduction hangs down from 0 dB at the top edge.
    const Panel reduction{kPanelsTop + kPanelHeight + kPanelGap, grHigh, 0.0};

    std::fprintf(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    std::fprintf(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" viewBox=\"0 0 %s %s\" font-family=\"sans-serif\">\n",
                 px(kWidth).c_str(), px(kHeight).c_str(), px(kWidth).c_str(), px(kHeight).c_str());
    std::fputs("<style>.tick{font-size:11px;fill:#555}.axis{font-size:13px;fill:#222}"
               ".legend{font-size:12px;fill:#222}.title{font-size:16px;font-weight:bold}"
               ".sub{font-size:12px;fill:#444}</style>\n", out);
    std::fputs("<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n", out);
    std::fprintf(out, "<text x=\"%s\" y=\"24\" class=\"title\">%s</text>\n", px(kLeft).c_str(), escapeXml(title).c_str());
    std::fprintf(out, "<text x=\"%s\" y=\"44\" class=\"sub\">%s</text>\n", px(kLeft).c_str(), escapeXml(subtitle).c_str());

    SvgWriter svg(out, log);
    svg.frame(loudness, "Output loudness (LU, K-weighted)", kLoudnessStep, false);
    for (const Series& s : kLoudnessSeries) svg.series(loudness, s);
    svg.legend(loudness, std::begin(kLoudnessSeries), std::end(kLoudnessSeries));
    svg.frame(reduction, "Gain reduction (dB", kGrStep, true);
    for (const Series& s : kGrSeries) svg.series(reduction, s);
    svg.legend(reduction, std::begin(kGrSeries), std::end(kGrSeries));
    std::fprintf(out, "<text x=\"%s\" y=\"%s\" text-anchor=\"middle\" class=\"axis\">time</text>\n",
                 px(kLeft + kPlotWidth / 2).c_str(), px(kHeight - 14).c_str());
    std::fputs("</svg>\n", out);
}

}  // namespace vsr
