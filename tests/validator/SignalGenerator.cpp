/*
 * Writes stereo test samples, one kind of signal at a time, into the caller's buffers. choose
 * draws a kind and an amplitude and hands them to set, and fill keeps producing that signal until
 * the next change. The phase carries over between calls, so tones run on across block edges. All
 * randomness comes from one seeded generator, so the samples depend on the seed and on the exact
 * sequence of calls and frame counts.
 */
#include "SignalGenerator.h"

#include <cmath>
#include <limits>

namespace vsbval {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr float kAmplitudes[] = {0.001f, 0.1f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
constexpr float kLoudAmplitudes[] = {1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
}  // namespace

void SignalGenerator::set(Signal signal, float amplitude) {
    signal_ = signal;
    amplitude_ = amplitude;
    // Between 0.0005 and 0.2005 cycles per sample, which is 24 Hz to about 9.6 kHz at 48 kHz. Only
    // the sine uses it.
    step_ = kTwoPi * (0.0005 + random_.uniform() * 0.2);
}

void SignalGenerator::choose(bool loud) {
    if (loud) {
        constexpr Signal kLoud[] = {Signal::Noise, Signal::Sine, Signal::QuarterRate,
                                    Signal::Square, Signal::Impulses, Signal::Hot};
        set(random_.pick(kLoud), random_.pick(kLoudAmplitudes));
        return;
    }
    // Both ends are included, so this relies on NonFinite being the last kind; one added after it
    // would not be drawn.
    const auto s = static_cast<Signal>(random_.range(0, static_cast<int64_t>(Signal::NonFinite)));
    set(s, random_.pick(kAmplitudes));
}

void SignalGenerator::fill(float* left, float* right, int32_t frames) {
    const float a = amplitude_;
    for (int32_t j = 0; j < frames; ++j) {
        float l = 0.0f, r = 0.0f;
        switch (signal_) {
            case Signal::Silence:
                break;
            case Signal::Noise:
                l = a * random_.bipolar();
                r = a * random_.bipolar();
                break;
            case Signal::Sine:
                l = a * static_cast<float>(std::sin(phase_));
                // The factor 1.01 makes the right channel slightly faster, so the phase between
                // the channels drifts.
                r = a * static_cast<float>(std::cos(phase_ * 1.01));
                phase_ += step_;
                break;
            case Signal::QuarterRate: {
                // A tone at fs/4 sampled 45 degrees off its peaks: the samples stay at
                // 0.707 a while the waveform between them reaches a.
                static constexpr float kPattern[4] = {0.70710678f, 0.70710678f, -0.70710678f, -0.70710678f};
                // The phase serves as a sample counter here. It may hold a fraction left by a
                // sine, which the cast drops: 6.3 gives 6, and 6 & 3 selects entry 2.
                l = r = a * kPattern[static_cast<int64_t>(phase_) & 3];
                phase_ += 1.0;
                break;
            }
            case Signal::Square:
                // Each half lasts 37 samples: phases 0 to 36 give a, 37 to 73 give -a. The right
                // channel is inverted, so the two sum to zero.
                l = (static_cast<int64_t>(phase_) / 37) % 2 == 0 ? a : -a;
                r = -l;
                phase_ += 1.0;
                break;
            case Signal::Impulses:
                if (random_.chance(0.01)) l = a * random_.bipolar();
                if (random_.chance(0.01)) r = a;
                break;
            case Signal::Dc:
                l = a;
                r = -a * 0.5f;
                break;
            case Signal::Subnormal:
                l = std::numeric_limits<float>::denorm_min() * static_cast<float>(random_.range(1, 1000));
                // Half the smallest normal float, which is already subnormal.
                r = -std::numeric_limits<float>::min() * 0.5f;
                break;
            case Signal::Hot:
                l = 40.0f * random_.bipolar();
                // Ignores the amplitude. 1e30 is finite, but its square overflows a float.
                r = random_.chance(0.5) ? 1e30f : -1e30f;
                break;
            case Signal::NonFinite: {
                const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(), a, -a};
                // Three of the five specials are non-finite, so about 0.2 * 3/5 = 12% of the
                // samples in each channel are.
                l = random_.chance(0.2) ? random_.pick(specials) : a * random_.bipolar();
                r = random_.chance(0.2) ? random_.pick(specials) : a * random_.bipolar();
                break;
            }
        }
        left[j] = l;
        right[j] = r;
    }
}

}  // namespace vsbval
