#include <algorithm>
#include <cmath>

#include "LimiterEngine.h"

namespace vsb {

namespace {

constexpr float kPercentToFraction = 0.01f;
constexpr int32_t kSoloAll = 0;  // "All"; solo value b + 1 selects band b

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace

StereoSample LimiterEngine::processBands(const BandSamples& bands) {
    const float link = settings.stereoLinkPercent * kPercentToFraction;
    StereoSample sum;
    for (int32_t b = 0; b < kNumBands; ++b) {
        const float xL = bands.left[b];
        const float xR = bands.right[b];
        measureBand(b, xL, xR);

        bandGainSmoothed[b] = bandGainSmoothed[b] + smoothCoef * (bandGainTarget[b] - bandGainSmoothed[b]);
        const float g = bandGainSmoothed[b] * driveGain;
        const float yL = xL * g;
        const float yR = xR * g;

        LookaheadLimiter& limiter = bandLimiter[b];
        const StereoSample o = limiter.process({yL, yR}, {std::fabs(yL), std::fabs(yR)}, bandThresholdLin[b],
                                               bandReleaseCoef[b], attackCoef, link);
        bandGrHold[b] = holdPeak(limiter.gainReduction, bandGrHold[b], meterDecay);

        const bool soloed = settings.bandSolo == kSoloAll || settings.bandSolo == b + 1;
        const float s = soloed ? 1.0f : 0.0f;
        soloMix[b] = soloMix[b] + smoothCoef * (s - soloMix[b]);

        sum.left = sum.left + soloMix[b] * o.left;
        sum.right = sum.right + soloMix[b] * o.right;
    }
    return sum;
}

}  // namespace vsb
