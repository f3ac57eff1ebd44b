#include <algorithm>
#include <cmath>

#include "LimiterEngine.h"
#include "SimdLanes.h"

namespace vsb {

namespace {

// The final limiter is always fully linked: both channels share one gain.
constexpr float kFinalLink = 1.0f;

}  // namespace

VSB_WIDE_KERNEL
void LimiterEngine::processOutput(const StereoBlock& sum, const StereoBlock& dry, const ChunkRamps& ramps,
                                  int32_t n, StereoBlock& out) {
    StereoBlock compensated{};
    for (int32_t i = 0; i < n; ++i) {
        // Gain match undoes a drive above unity, never a cut.
        const float q = 1.0f - ramps.gainMatchMix[i] * (1.0f - 1.0f / std::max(ramps.driveGain[i], 1.0f));
        compensated.left[i] = sum.left[i] * q;
        compensated.right[i] = sum.right[i] * q;
    }

    StereoBlock peaks;
    sumPeakEstimator.processBlock(compensated.left, compensated.right, n, peaks.left, peaks.right);
    StereoBlock wet;
    float gainReductions[kChunkSamples];
    finalLimiter.processBlock(compensated, peaks, n, finalThreshold, finalReleaseCoef, attackCoef, kFinalLink, wet,
                              gainReductions);

    int32_t pos = dryDelayPos;
    for (int32_t i = 0; i < n; ++i) {
        // The dry path carries the same 384-sample delay as the two limiters in series.
        const float dL = dryDelayL[pos];
        const float dR = dryDelayR[pos];
        dryDelayL[pos] = dry.left[i];
        dryDelayR[pos] = dry.right[i];
        pos = pos == kDryDelaySamples - 1 ? 0 : pos + 1;

        const float bypass = ramps.bypassMix[i];
        out.left[i] = wet.left[i] + bypass * (dL - wet.left[i]);
        out.right[i] = wet.right[i] + bypass * (dR - wet.right[i]);
    }
    dryDelayPos = pos;

    StereoBlock recon;
    outputPeakEstimator.processBlock(out.left, out.right, n, recon.left, recon.right);
    // The meter holds of the output stage run with the output measurements.
    measureOutputBlock(out, recon, gainReductions, n);
}

}  // namespace vsb
