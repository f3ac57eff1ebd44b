/*
 * Wraps a libebur128 state that collects everything passed to add() and can be asked for a summary
 * or the short-term loudness at any point. Readings that the library cannot give turn into plain
 * fallback values instead of errors, while failures in set-up or feeding throw.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vsr {

namespace {

// Takes an amplitude, so 1.0 gives 0 dB and 0.5 about -6.02 dB. Digital silence gives -inf.
double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

}  // namespace

LoudnessMeter::LoudnessMeter(int channels, int sampleRate) : channels_(channels) {
    // The library computes only what is requested here. A new kind of reading needs its mode flag,
    // or its query fails and the fallback value hides that.
    state_ = ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                              EBUR128_MODE_SAMPLE_PEAK);
    if (state_ == nullptr) throw std::runtime_error("cannot set up the loudness meter");
}

LoudnessMeter::~LoudnessMeter() { ebur128_destroy(&state_); }

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    // Also keeps a negative count from turning into a huge size_t. A frame is one sample per
    // channel, so the buffer holds frames * channels floats.
    if (frames <= 0) return;
    if (ebur128_add_frames_float(state_, interleaved, static_cast<size_t>(frames)) != EBUR128_SUCCESS)
        throw std::runtime_error("the loudness meter failed");
}

LoudnessSummary LoudnessMeter::summary() const {
    LoudnessSummary s{};
    if (ebur128_loudness_global(state_, &s.integratedLufs) != EBUR128_SUCCESS)
        s.integratedLufs = -std::numeric_limits<double>::infinity();
    if (ebur128_loudness_range(state_, &s.rangeLu) != EBUR128_SUCCESS) s.rangeLu = 0.0;
    double truePeak = 0.0;
    double samplePeak = 0.0;
    // The library keeps peaks per channel; the summary reports the loudest one.
    for (int c = 0; c < channels_; ++c) {
        double v = 0.0;
        if (ebur128_true_peak(state_, static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
            truePeak = std::max(truePeak, v);
        if (ebur128_sample_peak(state_, static_cast<unsigned>(c), &v) == EBUR128_SUCCESS)
            samplePeak = std::max(samplePeak, v);
    }
    s.truePeakDb = toDb(truePeak);
    s.samplePeakDb = toDb(samplePeak);
    return s;
}

double LoudnessMeter::shortTerm() const {
    double v = 0.0;
    if (ebur128_loudness_shortterm(state_, &v) != EBUR128_SUCCESS || !std::isfinite(v))
        return -std::numeric_limits<double>::infinity();
    return v;
}

}  // namespace vsr
