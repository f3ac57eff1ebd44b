#include <algorithm>
#include <cmath>

#include "LimiterEngine.h"

namespace vsb {

namespace {

constexpr float kPercentToFraction = 0.01f;
constexpr int32_t kSoloAll = 0;  // "All"; solo value b + 1 selects band b

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace

// Band by band over the run: each band's steps touch only its own state, so
// the per-sample order within a band is all that matters.
void LimiterEngine::processBands(const StereoBlock (&bands)[kNumBands], const ChunkRamps& ramps, int32_t n,
                                 StereoBlock& sum) {
    const float link = settings.stereoLinkPercent * kPercentToFraction;
    std::fill(sum.left, sum.left + n, 0.0f);
    std::fill(sum.right, sum.right + n, 0.0f);

    for (int32_t b = 0; b < kNumBands; ++b) {
        const StereoBlock& x = bands[b];
        StereoBlock gained;
        StereoBlock detector;
        float smoothed = bandGainSmoothed[b];
        const float target = bandGainTarget[b];
        for (int32_t i = 0; i < n; ++i) {
            measureBand(b, x.left[i], x.right[i]);
            smoothed = smoothed + smoothCoef * (target - smoothed);
            const float g = smoothed * ramps.driveGain[i];
            gained.left[i] = x.left[i] * g;
            gained.right[i] = x.right[i] * g;
            detector.left[i] = std::fabs(gained.left[i]);
            detector.right[i] = std::fabs(gained.right[i]);
        }
        bandGainSmoothed[b] = smoothed;

        StereoBlock limited;
        float gainReductions[kChunkSamples];
        bandLimiter[b].processBlock(gained, detector, n, bandThresholdLin[b], bandReleaseCoef[b], attackCoef, link,
                                    limited, gainReductions);

        const bool soloed = settings.bandSolo == kSoloAll || settings.bandSolo == b + 1;
        const float s = soloed ? 1.0f : 0.0f;
        float hold = bandGrHold[b];
        float solo = soloMix[b];
        for (int32_t i = 0; i < n; ++i) {
            hold = holdPeak(gainReductions[i], hold, meterDecay);
            solo = solo + smoothCoef * (s - solo);
            sum.left[i] = sum.left[i] + solo * limited.left[i];
            sum.right[i] = sum.right[i] + solo * limited.right[i];
        }
        bandGrHold[b] = hold;
        soloMix[b] = solo;
    }
}

}  // namespace vsb
