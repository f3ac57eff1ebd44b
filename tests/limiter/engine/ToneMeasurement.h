// Steady-state response of a filter to a sine, by a single-bin DFT over a
// whole number of cycles after the transient has died away.
#pragma once

#include <cmath>
#include <complex>

namespace vsbtest {

constexpr double kTwoPi = 6.283185307179586;

// `filter` maps one float sample to one output; returns the complex gain at
// `frequency`. The measurement covers one second, so integer frequencies fall
// exactly on a bin.
template <typename Filter>
std::complex<double> toneResponse(Filter&& filter, double frequency, double sampleRate,
                                  int settleSamples = 24000) {
    const int measured = static_cast<int>(sampleRate);
    std::complex<double> acc = 0.0;
    for (int n = 0; n < settleSamples + measured; ++n) {
        const double phase = kTwoPi * frequency * n / sampleRate;
        const double y = filter(static_cast<float>(std::sin(phase)));
        if (n >= settleSamples) acc += y * std::polar(1.0, -phase);
    }
    // A unit sine has a component of 1/(2j) at +frequency.
    return acc * (2.0 / measured) * std::complex<double>(0.0, 1.0);
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

}  // namespace vsbtest
