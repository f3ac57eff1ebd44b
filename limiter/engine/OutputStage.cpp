#include <algorithm>
#include <cmath>

#include "LimiterEngine.h"

namespace vsb {

namespace {

// The final limiter is always fully linked: both channels share one gain.
constexpr float kFinalLink = 1.0f;

inline float holdPeak(float value, float hold, float decay) { return std::max(value, hold * decay); }

}  // namespace

StereoSample LimiterEngine::processOutput(StereoSample sum, StereoSample dry) {
    // Gain match undoes a drive above unity, never a cut.
    const float q = 1.0f - gainMatchMix * (1.0f - 1.0f / std::max(driveGain, 1.0f));
    const float sL = sum.left * q;
    const float sR = sum.right * q;

    const StereoSample peaks = sumPeakEstimator.process({sL, sR});
    const StereoSample wet =
        finalLimiter.process({sL, sR}, peaks, finalThreshold, finalReleaseCoef, attackCoef, kFinalLink);
    finalGrHold = holdPeak(finalLimiter.gainReduction, finalGrHold, meterDecay);

    // The dry path carries the same 384-sample delay as the two limiters in series.
    const float dL = dryDelayL[dryDelayPos];
    const float dR = dryDelayR[dryDelayPos];
    dryDelayL[dryDelayPos] = dry.left;
    dryDelayR[dryDelayPos] = dry.right;
    dryDelayPos = dryDelayPos == kDryDelaySamples - 1 ? 0 : dryDelayPos + 1;

    const StereoSample out{wet.left + bypassMix * (dL - wet.left), wet.right + bypassMix * (dR - wet.right)};

    outPeakHold[0] = holdPeak(std::fabs(out.left), outPeakHold[0], meterDecay);
    outPeakHold[1] = holdPeak(std::fabs(out.right), outPeakHold[1], meterDecay);

    const StereoSample recon = outputPeakEstimator.process(out);
    outReconPeakHold[0] = holdPeak(recon.left, outReconPeakHold[0], meterDecay);
    outReconPeakHold[1] = holdPeak(recon.right, outReconPeakHold[1], meterDecay);

    measureOutput(out.left, out.right);
    return out;
}

}  // namespace vsb
