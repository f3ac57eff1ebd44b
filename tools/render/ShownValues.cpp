/*
 * Finds out what a plug-in's parameter can show by setting normalized values and reading the
 * display text back. shownRange() samples the texts and describeShownRange() sums them up, while
 * findShown() goes the other way, from a text to a normalized value. The plug-in's live parameter
 * is the working state: shownRange() restores it, but findShown() leaves it at the value found or,
 * when it returns nothing, at whichever step was tried last.
 */
#include "ShownValues.h"

#include <cmath>

#include "HostedPlugin.h"
#include "TextUtil.h"

namespace vsr {

namespace {

constexpr int kSteps = 1000;
// Each halving shrinks a gap of 0.001, so 24 of them bring it to about 6e-11, finer than a float
// can resolve near 1.
constexpr int kRefinements = 24;
constexpr size_t kMaxListed = 12;

float stepValue(int k) { return static_cast<float>(k) / kSteps; }

std::optional<double> shownNumber(const HostedPlugin& plugin, int32_t index, float normalized,
                                  const std::string& unit) {
    plugin.setParameter(index, normalized);
    return parseNumber(trim(plugin.parameterDisplay(index)), unit);
}

}  // namespace

ShownRange shownRange(const HostedPlugin& plugin, int32_t index) {
    ShownRange range;
    range.numeric = true;
    const float before = plugin.getParameter(index);
    // Every tenth step gives 101 samples, enough for a summary. Only neighbouring repeats are
    // merged, so a text that comes back later is listed again.
    for (int k = 0; k <= kSteps; k += 10) {
        plugin.setParameter(index, stepValue(k));
        const std::string text = trim(plugin.parameterDisplay(index));
        if (!range.texts.empty() && range.texts.back() == text) continue;
        // No unit is passed, so a display that carries its own unit counts as text, and
        // describeShownRange() will not append the unit a second time.
        if (!parseNumber(text)) range.numeric = false;
        range.texts.push_back(text);
    }
    plugin.setParameter(index, before);
    return range;
}

std::string describeShownRange(const ShownRange& range, const std::string& unit) {
    if (range.texts.empty()) return "";
    const std::string suffix = unit.empty() ? "" : " " + unit;
    // Numbers from -60 to 0 with unit dB give "-60 to 0 dB"; three texts give "Off, Low, High";
    // more than twelve texts are cut to first and last.
    if (range.numeric || range.texts.size() > kMaxListed)
        return range.texts.front() + " to " + range.texts.back() + (range.numeric ? suffix : "");
    std::string list;
    for (const std::string& t : range.texts) list += (list.empty() ? "" : ", ") + t;
    return list;
}

std::optional<float> findShown(const HostedPlugin& plugin, int32_t index, const std::string& text,
                               const std::string& unit) {
    // Text goes first so that named values such as "Off" are found, and a number shown exactly as
    // typed needs no search.
    for (int k = 0; k <= kSteps; ++k) {
        plugin.setParameter(index, stepValue(k));
        if (equalsIgnoreCase(trim(plugin.parameterDisplay(index)), text)) return stepValue(k);
    }
    const auto wanted = parseNumber(text, unit);
    if (!wanted) return std::nullopt;
    // Nearest step first, then bisection between its neighbours where the
    // shown number crosses the wanted one.
    int best = -1;
    double bestError = 0.0;
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (int k = 0; k <= kSteps; ++k) {
        const auto shown = shownNumber(plugin, index, stepValue(k), unit);
        if (!shown) continue;
        lowest = std::min(lowest, *shown);
        highest = std::max(highest, *shown);
        const double error = std::fabs(*shown - *wanted);
        if (best < 0 || error < bestError) {
            best = k;
            bestError = error;
        }
    }
    // The tiny relative margin forgives rounding at the ends of the range; anything further
    // outside is refused, not clamped.
    if (best < 0 || *wanted < lowest - 1e-9 * std::fabs(lowest) || *wanted > highest + 1e-9 * std::fabs(highest))
        return std::nullopt;
    float found = stepValue(best);
    for (const int side : {-1, 1}) {
        const int other = best + side;
        if (other < 0 || other > kSteps) continue;
        float a = stepValue(best), b = stepValue(other);
        const auto sa = shownNumber(plugin, index, a, unit);
        const auto sb = shownNumber(plugin, index, b, unit);
        // A positive product means both ends lie on the same side of the wanted number, so there
        // is no crossing here and the other neighbour is tried.
        if (!sa || !sb || (*sa - *wanted) * (*sb - *wanted) > 0.0) continue;
        for (int r = 0; r < kRefinements; ++r) {
            const float mid = 0.5f * (a + b);
            const auto sm = shownNumber(plugin, index, mid, unit);
            if (!sm) break;
            // The end a stays on its original side of the wanted number, so comparing with the
            // first sa remains valid and works for rising and falling displays alike.
            if ((*sm - *wanted) * (*sa - *wanted) > 0.0) a = mid;
            else b = mid;
        }
        // An end whose display is not a number counts as infinitely far away, so the other end
        // wins.
        const double ea = std::fabs(shownNumber(plugin, index, a, unit).value_or(HUGE_VAL) - *wanted);
        const double eb = std::fabs(shownNumber(plugin, index, b, unit).value_or(HUGE_VAL) - *wanted);
        found = ea <= eb ? a : b;
        break;
    }
    plugin.setParameter(index, found);
    return found;
}

}  // namespace vsr
