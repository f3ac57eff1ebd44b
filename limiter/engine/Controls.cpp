// The control update every 64 samples (crossover glides, drive and band gain
// targets) and the ramps that follow its targets sample by sample.
#include <bit>
#include <cmath>
#include <cstdint>

#include "EngineMath.h"
#include "LimiterEngine.h"
#include "Ramp.h"

namespace vsb {

// The control update once; the ramp kernels at the end also in armhf's NEON
// pass (see lanes/Variants.h), for their fills.
#if !defined(VSB_NEON_PASS)
namespace {

// The glide never reaches the top of the design range, nor goes below 20 Hz.
constexpr float kGlideMaxFraction = 0.44f;
constexpr float kGlideMinHz = 20.0f;
constexpr float kGlideDeadBandHz = 0.02f;
constexpr float kGlideStep = 0.035f;  // of the remaining distance per control update

// std::fmin and std::fmax against a bound that is a number, without their
// library calls: a NaN x gives the bound, as with them, and equal operands
// have the same bits, as the bound is never zero.
inline float boundedAbove(float x, float bound) { return x < bound ? x : bound; }
inline float boundedBelow(float x, float bound) { return bound < x ? x : bound; }
}  // namespace

float LimiterEngine::glidedCrossoverHz(int32_t k) const {
    const float maxHz = kGlideMaxFraction * sampleRate;
    // The number wins over a NaN setting.
    const float target = boundedBelow(boundedAbove(settings.crossoverHz[k], maxHz), kGlideMinHz);
    const float distance = target - crossoverSmoothedHz[k];
    if (std::fabs(distance) > kGlideDeadBandHz) return crossoverSmoothedHz[k] + kGlideStep * distance;
    return crossoverSmoothedHz[k];
}

namespace {
constexpr uint32_t kMagnitudeBits = 0x7fffffffu;  // all but the sign

// Bits, not values: a frequency that stays NaN stays put too.
bool moves(float from, float to) { return std::bit_cast<uint32_t>(from) != std::bit_cast<uint32_t>(to); }
}  // namespace

bool LimiterEngine::crossoversGlide() const {
    for (int32_t k = 0; k < kNumCrossovers; ++k)
        if (moves(crossoverSmoothedHz[k], glidedCrossoverHz(k))) return true;
    return false;
}

void LimiterEngine::updateControls() {
    // Crossovers that have reached their settings stay there: an update in
    // which none moves is the last one that needs to look until the settings
    // or the rate change.
    if (!crossoversSettled) {
        bool redesigned = false;
        for (int32_t k = 0; k < kNumCrossovers; ++k) {
            // A frequency that stays put keeps its design: the design depends
            // on nothing else.
            const float glided = glidedCrossoverHz(k);
            if (moves(crossoverSmoothedHz[k], glided)) {
                crossoverSmoothedHz[k] = glided;
                crossoverCoef[k] = designCrossover(crossoverSmoothedHz[k], sampleRate);
                redesigned = true;
            }
        }
        if (redesigned) laneCrossovers();
        crossoversSettled = !redesigned;
    }

    const float driveDb = autoDriveDb * autoMix;
    float bandDb[kNumBands];
    uint32_t dbBits = std::bit_cast<uint32_t>(driveDb);
    for (int32_t b = 0; b < kNumBands; ++b) {
        bandDb[b] = autoMix * bandAutoDb[b];
        dbBits |= std::bit_cast<uint32_t>(bandDb[b]);
    }
    // With the auto corrections mixed out every offset is ±0 dB, whose gain
    // is 1 exactly (10^±0): the conversions have nothing to look up.
    if ((dbBits & kMagnitudeBits) == 0) {
        autoDriveLin = 1.0f;
        for (int32_t b = 0; b < kNumBands; ++b) bandGainTarget[b] = bandTrimLin[b] * 1.0f;
        return;
    }
    autoDriveLin = autoDriveGain(driveDb);
    for (int32_t b = 0; b < kNumBands; ++b) bandGainTarget[b] = bandTrimLin[b] * bandAutoGain[b](bandDb[b]);
}

#endif

VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(advanceControlRamps)(int32_t from, int32_t to, RunRamps& ramps) {
    VSB_NEON_DISPATCH(advanceControlRampsNeon(from, to, ramps));
    const float a = smoothCoef;
    autoMix = rampAdvance(autoMix, autoTarget, a, to - from);
    driveGain = rampRun(driveGain, inputGainLin * autoDriveLin, a, ramps.driveGain, from, to);
}

VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(advanceMixRamps)(int32_t from, int32_t to, RunRamps& ramps) {
    VSB_NEON_DISPATCH(advanceMixRampsNeon(from, to, ramps));
    const float a = smoothCoef;
    bypassMix = rampRun(bypassMix, settings.bypass ? 1.0f : 0.0f, a, ramps.bypassMix, from, to);
    gainMatchMix = rampRun(gainMatchMix, settings.gainMatch ? 1.0f : 0.0f, a, ramps.gainMatchMix, from, to);
}

}  // namespace vsb
