#include "ReconPeakEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "EngineMath.h"

namespace vsb {

namespace {

using math::kPi;
// Centre of the interpolation filters: phase p lies 23 + p/4 samples back.
constexpr int32_t kCentreTap = 23;
constexpr double kPhaseStep = 0.25;
constexpr double kSincZero = 1e-12;
// Blackman window over the 48 taps.
constexpr double kWindowA0 = 0.42;
constexpr double kWindowA1 = 0.5;
constexpr double kWindowA2 = 0.08;
constexpr double kWindowSpan = kInterpolationTaps - 1;

// The block kernel works on groups of consecutive samples, one per lane.
constexpr int32_t kLanes = 8;  // the tap broadcast below lists them
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
using LaneBits = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
constexpr int32_t kMagnitudeMask = 0x7fffffff;

// The samples before the block that the filters still reach.
constexpr int32_t kPast = kInterpolationTaps - 1;
constexpr int32_t kLineLength = kPast + kReconBlockSamples + kLanes;

using Line = float[kLineLength];

// Each lane is one sample's estimate: the six sums (three phases, two
// channels) run side by side, every one over k = 0..47 in order with a
// separate multiply and add, exactly as process() sums them.
#if defined(__x86_64__)
__attribute__((target_clones("avx", "default")))
#endif
void reconKernel(const float (&taps)[kInterpolationPhases][kInterpolationTaps], const Line& left,
                 const Line& right, int32_t n, float* peakLeft, float* peakRight) {
    for (int32_t i = 0; i < n; i += kLanes) {
        Lanes sumL[kInterpolationPhases] = {};
        Lanes sumR[kInterpolationPhases] = {};
        const float* const newestL = left + kPast + i;
        const float* const newestR = right + kPast + i;
        for (int32_t k = 0; k < kInterpolationTaps; ++k) {
            Lanes hL;
            Lanes hR;
            std::memcpy(&hL, newestL - k, sizeof hL);
            std::memcpy(&hR, newestR - k, sizeof hR);
            for (int32_t p = 0; p < kInterpolationPhases; ++p) {
                const float t = taps[p][k];
                const Lanes tap = {t, t, t, t, t, t, t, t};
                const Lanes productL = tap * hL;
                const Lanes productR = tap * hR;
                sumL[p] = sumL[p] + productL;
                sumR[p] = sumR[p] + productR;
            }
        }
        Lanes peakL;
        Lanes peakR;
        std::memcpy(&peakL, newestL, sizeof peakL);
        std::memcpy(&peakR, newestR, sizeof peakR);
        peakL = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(peakL) & kMagnitudeMask);
        peakR = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(peakR) & kMagnitudeMask);
        for (int32_t p = 0; p < kInterpolationPhases; ++p) {
            const Lanes magnitudeL = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(sumL[p]) & kMagnitudeMask);
            const Lanes magnitudeR = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(sumR[p]) & kMagnitudeMask);
            peakL = magnitudeL > peakL ? magnitudeL : peakL;
            peakR = magnitudeR > peakR ? magnitudeR : peakR;
        }
        const int32_t count = std::min(kLanes, n - i);
        std::memcpy(peakLeft + i, &peakL, sizeof(float) * static_cast<size_t>(count));
        std::memcpy(peakRight + i, &peakR, sizeof(float) * static_cast<size_t>(count));
    }
}

}  // namespace

void ReconPeakEstimator::designTaps() {
    for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
        const double offset = static_cast<double>(phase + 1) * kPhaseStep;
        float* const t = taps[phase];
        for (int32_t k = 0; k < kInterpolationTaps; ++k) {
            const double x = static_cast<double>(k - kCentreTap) - offset;
            const double sinc = std::fabs(x) < kSincZero ? 1.0 : math::sin(kPi * x) / (kPi * x);
            const double window = kWindowA0 - kWindowA1 * math::cos(2.0 * kPi * k / kWindowSpan) +
                                  kWindowA2 * math::cos(4.0 * kPi * k / kWindowSpan);
            t[k] = static_cast<float>(window * sinc);
        }
        // Unit gain at DC: every tap divided by the rounded sum of the stored taps.
        double sum = 0.0;
        for (int32_t k = 0; k < kInterpolationTaps; ++k) sum += static_cast<double>(t[k]);
        const float gain = static_cast<float>(sum);
        for (int32_t k = 0; k < kInterpolationTaps; ++k) t[k] = t[k] / gain;
    }
}

StereoSample ReconPeakEstimator::process(StereoSample x) {
    history[0][writePos] = x.left;
    history[1][writePos] = x.right;

    float peak[2] = {std::fabs(x.left), std::fabs(x.right)};
    for (int32_t c = 0; c < 2; ++c) {
        const float* const h = history[c];
        for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
            const float* const t = taps[phase];
            float y = 0.0f;
            int32_t pos = writePos;
            for (int32_t k = 0; k < kInterpolationTaps; ++k) {
                const float product = t[k] * h[pos];
                y = y + product;
                pos = pos == 0 ? kInterpolationTaps - 1 : pos - 1;
            }
            const float magnitude = std::fabs(y);
            if (magnitude > peak[c]) peak[c] = magnitude;
        }
    }

    writePos = writePos == kInterpolationTaps - 1 ? 0 : writePos + 1;
    return {peak[0], peak[1]};
}


void ReconPeakEstimator::processBlock(const float* left, const float* right, int32_t n, float* peakLeft,
                                      float* peakRight) {
    // The ring unrolled into a straight line: the 47 older samples, oldest
    // first (the slots after writePos, then those before it), then the block,
    // then zeros for the unused lanes of the last group.
    Line line[2];
    const float* const input[2] = {left, right};
    const int32_t older = kInterpolationTaps - 1 - writePos;
    for (int32_t c = 0; c < 2; ++c) {
        std::copy(history[c] + writePos + 1, history[c] + kInterpolationTaps, line[c]);
        std::copy(history[c], history[c] + writePos, line[c] + older);
        std::copy(input[c], input[c] + n, line[c] + kPast);
        std::fill_n(line[c] + kPast + n, kLanes, 0.0f);
    }

    reconKernel(taps, line[0], line[1], n, peakLeft, peakRight);

    // Into the ring as n single writes would leave it: the last (up to 48)
    // samples of the block, from the slot the first of them falls on.
    const int32_t kept = std::min(n, kInterpolationTaps);
    const int32_t from = (writePos + n - kept) % kInterpolationTaps;
    const int32_t first = std::min(kept, kInterpolationTaps - from);
    for (int32_t c = 0; c < 2; ++c) {
        const float* const last = input[c] + n - kept;
        std::copy(last, last + first, history[c] + from);
        std::copy(last + first, last + kept, history[c]);
    }
    writePos = (writePos + n) % kInterpolationTaps;
}

}  // namespace vsb
