#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "Averaging.h"
#include "OnePole.h"
#include "LimiterEngine.h"
#include "PeakHold.h"
#include "Ramp.h"
#include "lanes/DoubleQuad.h"
#include "lanes/FourLanes.h"
#include "lanes/NeonFloat4.h"
#include "lanes/RunLanes.h"

namespace vsb {

namespace {

constexpr float kPercentToFraction = 0.01f;
constexpr int32_t kSoloAll = 0;  // "All"; solo value b + 1 selects band b


// Four bands go in lanes, the last one on its own.
constexpr int32_t kLast = kNumBands - 1;
constexpr uint32_t kLaneBands = (1u << kLast) - 1u;  // bits of bands 0..3
static_assert(kLast == 4, "four bands in lanes, one on its own");

constexpr int32_t kSumLanes = 8;
static_assert(kRunSamples % kSumLanes == 0, "run arrays in whole vectors");

using simd::Lanes2;
using simd::Lanes4;
constexpr int32_t kTransposedSamples = 4;  // samples per transposed group, one per band lane
static_assert(kSumLanes % kTransposedSamples == 0, "whole transposed groups in a vector of samples");

// One channel of the band sum at samples [i, i + 4 · quads), sum = (((0 +
// w0·x0) + w1·x1) + …) per sample with the bands in order; with unit
// weights the products are the samples themselves and drop out. A band's
// quads loaded side by side (GCC pairs the loads of adjacent vectors).
template <bool unity, int32_t quads = 1>
[[gnu::always_inline]] inline void sumBands4(const float* const (&x)[kNumBands],
                                             const float (&weight)[kNumBands][kRunSamples], int32_t i,
                                             float* sum) {
    Lanes4 s[quads];
    for (int32_t h = 0; h < quads; ++h) simd::splat(0.0f, s[h]);
    for (int32_t b = 0; b < kNumBands; ++b) {
        Lanes4 v[quads];
        for (int32_t h = 0; h < quads; ++h) simd::loadLanes(x[b] + i + 4 * h, v[h]);
        for (int32_t h = 0; h < quads; ++h) {
            if constexpr (!unity) {
                Lanes4 w;
                simd::loadLanes(weight[b] + i + 4 * h, w);
                v[h] = w * v[h];
            }
            s[h] = s[h] + v[h];
        }
    }
    for (int32_t h = 0; h < quads; ++h) simd::storeLanes(sum + i + 4 * h, s[h]);
}

// The same for one sample.
template <bool unity>
inline float sumBands(const float* const (&x)[kNumBands], const float (&weight)[kNumBands][kRunSamples],
                      int32_t i) {
    float s = 0.0f;
    for (int32_t b = 0; b < kNumBands; ++b) s = s + (unity ? x[b][i] : weight[b][i] * x[b][i]);
    return s;
}

// Where double lanes take the band loop's mean squares four samples at a
// time, they are written ahead of the energy averages' steps (kept apart:
// the averages then stay in registers); on armhf, without double lanes,
// each step takes its own from the band's samples, a store and a load fewer.
constexpr bool kMeanSquaresAhead = simd::kVectorDoubles;

// The stereo mean squares of samples [0, 4) in double lanes, two samples a
// pair (only where there are double lanes: not on armhf).
[[gnu::always_inline]] inline void meanSquares4(const float* left, const float* right,
                                                simd::Double2 (&square)[2]) {
#if !defined(__arm__)
    simd::Double2 l[2];
    simd::Double2 r[2];
    simd::widenFour(simd::load4(left), l);
    simd::widenFour(simd::load4(right), r);
    for (int32_t h = 0; h < 2; ++h) square[h] = (l[h] * l[h] + r[h] * r[h]) * 0.5;
#else
    (void)left;
    (void)right;
    (void)square;
#endif
}

// The mean squares written ahead, laid out as the averages' steps take
// them: band 4 in a row of its own; bands 0..3 where NEON's two-register
// load takes them apart (aarch64) as each band's pair of samples 2j and
// 2j + 1, the squares' own pairs stored as they are; elsewhere the bands of
// a sample side by side (one load for the four lanes, not four gathered).
struct MeanSquares {
#if defined(__aarch64__)
    static constexpr bool kBandPairs = true;
#else
    static constexpr bool kBandPairs = false;
#endif
    static constexpr int32_t kRows = kBandPairs ? kRunSamples / 2 : kRunSamples;
    static constexpr int32_t kRowSamples = kBandPairs ? 2 : 1;

    alignas(32) double last[kRunSamples];
    double lanes[kRows][kLast][kRowSamples];

    // Samples [i, i + 4) of every band, two pairs per band, turned from
    // each band's samples into each sample's bands where rows hold samples.
    [[gnu::always_inline]] void put(int32_t i, const simd::Double2 (&square)[kNumBands][2]) {
        for (int32_t h = 0; h < 2; ++h) {
            if constexpr (kBandPairs) {
                // Row (i + 2h) / 2 of an even i, as an offset of i (the
                // loop's own step).
                double* const row = &lanes[0][0][0] + kLast * (i + 2 * h);
                for (int32_t b = 0; b < kLast; ++b) std::memcpy(row + 2 * b, &square[b][h], sizeof square[b][h]);
            } else {
                for (int32_t s = 0; s < 2; ++s) {
                    for (int32_t b = 0; b < kLast; b += 2) {
                        const simd::Double2 pair{square[b][h][s], square[b + 1][h][s]};
                        std::memcpy(&lanes[i + 2 * h + s][b][0], &pair, sizeof pair);
                    }
                }
            }
            std::memcpy(last + i + 2 * h, &square[kLast][h], sizeof square[kLast][h]);
        }
    }

    // Band b (0..3) of sample i.
    [[gnu::always_inline]] double& lane(int32_t i, int32_t b) {
        return kBandPairs ? lanes[i / 2][b][i % 2] : lanes[i][b][0];
    }
};

// The band loop's lane work band by band, each stream of a band moving on by
// one address step (ARMv7's NEON loads and stores take no offsets), or
// elsewhere sample group by sample group with the bands unrolled, each array's
// bands at fixed offsets from one address.
#if defined(__arm__)
constexpr bool kBandByBand = true;
#else
constexpr bool kBandByBand = false;
#endif

// Band b's energy input (its mean square, where written ahead), gained audio
// and detector at samples [i, i + 4), each lane the scalar operations of the
// tail.
[[gnu::always_inline]] inline void bandInputs4(const StereoRun& band, const float* ramp, const Lanes4& drive,
                                               int32_t i, simd::Double2 (&square)[2], StereoRun& gained,
                                               StereoRun& detector) {
    if constexpr (kMeanSquaresAhead) meanSquares4(band.left + i, band.right + i, square);
    Lanes4 g;
    simd::loadLanes(ramp + i, g);
    g = g * drive;
    Lanes4 left;
    Lanes4 right;
    simd::loadLanes(band.left + i, left);
    simd::loadLanes(band.right + i, right);
    left = left * g;
    right = right * g;
    simd::storeLanes(gained.left + i, left);
    simd::storeLanes(gained.right + i, right);
    simd::makeAbsolute(left);
    simd::makeAbsolute(right);
    simd::storeLanes(detector.left + i, left);
    simd::storeLanes(detector.right + i, right);
}

constexpr uint32_t kOneBits = std::bit_cast<uint32_t>(1.0f);

// Every value[k] has the bits of expected[k].
template <int32_t count>
inline bool allBitsOf(const float (&value)[count], const float (&expected)[count]) {
    uint32_t differ = 0;
    for (int32_t k = 0; k < count; ++k) differ |= std::bit_cast<uint32_t>(value[k]) ^ std::bit_cast<uint32_t>(expected[k]);
    return differ == 0;
}

// Every value of arrays[k][0, n) has the bits of expected[k]: eight samples
// of all arrays at a time, then the rest of the run. The arrays are pointers,
// or rows of one 2-D array (at fixed offsets from one address).
template <int32_t count, class Arrays>
[[gnu::always_inline]] inline bool allBitsOf(const Arrays& arrays, const float (&expected)[count], int32_t n) {
    // By four lanes: eight through a 32-byte vector would pass the stack on
    // ARM.
    simd::Int4 differ[2] = {};
    int32_t i = 0;
#if defined(__arm__) && defined(__ARM_NEON)
    // Rows on ARMv7 from one address: each load moves it on to the next
    // row's samples, the last back to the first row's next four (its loads
    // take no offsets, and GCC splits each into two of D registers).
    if constexpr (std::is_pointer_v<Arrays>) {
        constexpr int32_t kRowBytes = sizeof(arrays[0]);
        constexpr int32_t kBack = static_cast<int32_t>(sizeof(simd::Int4)) - (count - 1) * kRowBytes;
        const float* at = arrays[0];
        for (; i + kSumLanes <= n; i += kSumLanes) {
            for (int32_t h = 0; h < 2; ++h) {
                for (int32_t k = 0; k < count; ++k) {
                    const float32x4_t v = simd::loadNeon4Stepping(at, k < count - 1 ? kRowBytes : kBack).v;
                    simd::Int4 bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    differ[h] |= bits ^ std::bit_cast<int32_t>(expected[k]);
                }
            }
        }
    }
#endif
    for (; i + kSumLanes <= n; i += kSumLanes) {
        for (int32_t k = 0; k < count; ++k) {
            for (int32_t h = 0; h < 2; ++h) {
                simd::Int4 bits;
                std::memcpy(&bits, arrays[k] + i + 4 * h, sizeof bits);
                differ[h] |= bits ^ std::bit_cast<int32_t>(expected[k]);
            }
        }
    }
    int32_t rest = 0;
    for (; i < n; ++i)
        for (int32_t k = 0; k < count; ++k) rest |= std::bit_cast<int32_t>(arrays[k][i]) ^ std::bit_cast<int32_t>(expected[k]);
    const simd::Int4 both = differ[0] | differ[1];
    for (int32_t lane = 0; lane < 4; ++lane) rest |= both[lane];
    return rest == 0;
}

// A gain whose step towards its run's one target returns it bit for bit keeps
// it all run long: the targets of the limiters in `idle` are all 1 without
// being written (a gain released to just below 1 often rests there, its step
// rounding back to it), those of the others are the gain itself where they
// hold it. `steady`: every one of the ten recurrences of the band limiters
// steps back onto its gain towards such a target; `held`: bit b for an idle
// band b whose two gains do.
struct GainSteps {
    bool steady;
    uint32_t held;
};

[[gnu::always_inline]] inline GainSteps gainSteps(const LookaheadLimiter (&limiter)[kNumBands], uint32_t idle,
                                                  float attack, const float (&release)[kNumBands]) {
    // Bands 0..3 in lanes, one vector per channel, band 4 on its own.
    const simd::Int4 idleLanes = ((simd::Int4{} + static_cast<int32_t>(idle)) & simd::Int4{1, 2, 4, 8}) != 0;
    Lanes4 one;
    Lanes4 attack4;
    Lanes4 release4;
    simd::splat(1.0f, one);
    simd::splat(attack, attack4);
    simd::loadLanes(release, release4);
    simd::Int4 differ = {};
    for (int32_t c = 0; c < 2; ++c) {
        Lanes4 gain4;
        simd::fourOf(limiter[0].gain[c], limiter[1].gain[c], limiter[2].gain[c], limiter[3].gain[c], gain4);
        Lanes4 target;
        simd::chooseWhere(idleLanes, one, gain4, target);
        Lanes4 step4 = gain4;
        stepSmoothedGain(step4, target, attack4, release4);
        simd::Int4 bits[2];
        std::memcpy(&bits[0], &gain4, sizeof bits[0]);
        std::memcpy(&bits[1], &step4, sizeof bits[1]);
        differ |= bits[0] ^ bits[1];
    }
    const bool idleLast = ((idle >> kLast) & 1u) != 0;
    const float gainLast[2] = {limiter[kLast].gain[0], limiter[kLast].gain[1]};
    const float stepLast[2] = {smoothGain(gainLast[0], idleLast ? 1.0f : gainLast[0], attack, release[kLast]),
                               smoothGain(gainLast[1], idleLast ? 1.0f : gainLast[1], attack, release[kLast])};
    const bool lastSteady = allBitsOf(stepLast, gainLast);
    const simd::Int4 steadyLanes = differ == 0;
    const uint32_t held = static_cast<uint32_t>(simd::laneBits4(idleLanes & steadyLanes)) |
                          (static_cast<uint32_t>(idleLast && lastSteady) << kLast);
    return {simd::laneBits4(steadyLanes) == 0xf && lastSteady, held};
}

static_assert(kNumBands <= kLimitersPerCall);

// Every gain keeps its value all run long: all ten steps are steady and
// the acting limiters' targets (mostly none) are all the gain itself.
[[gnu::always_inline]] inline bool bandGainsSettled(const LookaheadLimiter (&limiter)[kNumBands],
                                                    const StereoRun (&targets)[kNumBands], uint32_t idle, int32_t n,
                                                    const GainSteps& steps) {
    if (!steps.steady) return false;
    for (uint32_t acting = ~idle & ((1u << kNumBands) - 1u); acting != 0; acting &= acting - 1u) {
        const int32_t b = std::countr_zero(acting);
        const float* const run[2] = {targets[b].left, targets[b].right};
        const float held[2] = {limiter[b].gain[0], limiter[b].gain[1]};
        // Mostly the first targets differ already.
        const float first[2] = {run[0][0], run[1][0]};
        if (n > 0 && !allBitsOf(first, held)) return false;
        if (!allBitsOf(run, held, n)) return false;
    }
    return true;
}

// The ten gain recurrences (five bands, two channels) in place, each lane
// the step of smoothGain: the target of sample i becomes its smoothed gain.
// Bands 0..3 of a channel in four lanes, four samples at a time turned from
// each band's run into lanes; band 4's two channels in two lanes. The groups
// have no state in common: each takes its samples in turn, bands 0..3 in one
// loop and band 4 in another (few registers live at once).
struct GainSmoothing {
    Lanes4 attack4;
    Lanes4 release4;
    Lanes2 attack2;
    Lanes2 release2;
    Lanes4 gain4[2];  // left, right
    Lanes2 gainLast;

    GainSmoothing(const LookaheadLimiter (&lim)[kNumBands], float attack, const float (&release)[kNumBands]) {
        simd::splat(attack, attack4);
        simd::loadLanes(release, release4);
        simd::splat(attack, attack2);
        simd::splat(release[kLast], release2);
        for (int32_t c = 0; c < 2; ++c)
            simd::fourOf(lim[0].gain[c], lim[1].gain[c], lim[2].gain[c], lim[3].gain[c], gain4[c]);
        simd::pairOf(lim[kLast].gain[0], lim[kLast].gain[1], gainLast);
    }

    // Samples [i, i + 4) of one channel's bands 0..3.
    [[gnu::always_inline]] void steps4(float* const (&run)[kLast], Lanes4& gain, simd::Columns4& column,
                                       int32_t i) const {
        column.load(run, i);
        for (int32_t k = 0; k < kTransposedSamples; ++k) {
            stepSmoothedGain(gain, column[k], attack4, release4);
            column.set(k, gain);
        }
        column.store(run, i);
    }

    // The next four samples of band 4, both channels, each pointer moving
    // on past them.
    [[gnu::always_inline]] void stepsLast4(const float* (&from)[2], float* (&to)[2], simd::Pairs4& pair) {
        pair.loadOn(from[0], from[1]);
        for (int32_t k = 0; k < kTransposedSamples; ++k) {
            stepSmoothedGain(gainLast, pair[k], attack2, release2);
            pair.set(k, gainLast);
        }
        pair.storeOn(to[0], to[1]);
    }

    // Sample i of bands 0..3, and of band 4 (stepLast), lanes gathered and
    // scattered one by one.
    [[gnu::always_inline]] void step(float* const (&run)[2][kLast], int32_t i) {
        for (int32_t c = 0; c < 2; ++c) {
            Lanes4 target;
            simd::fourOf(run[c][0][i], run[c][1][i], run[c][2][i], run[c][3][i], target);
            stepSmoothedGain(gain4[c], target, attack4, release4);
            for (int32_t b = 0; b < kLast; ++b) run[c][b][i] = gain4[c][b];
        }
    }
    [[gnu::always_inline]] void stepLast(StereoRun& last, int32_t i) {
        Lanes2 target;
        simd::pairOf(last.left[i], last.right[i], target);
        stepSmoothedGain(gainLast, target, attack2, release2);
        last.left[i] = gainLast[0];
        last.right[i] = gainLast[1];
    }

    // Apart from the band loop, whose registers it would compete for, on a
    // copy of the state (the object's own would be reloaded after every
    // store). A group whose bands are all `held` (bit b for band b: its gains
    // step back onto themselves all run long) is left out, its runs unread.
    [[gnu::noinline]] VSB_LANE_VARIANTS void run(StereoRun (&gains)[kNumBands], int32_t n, uint32_t held) {
        GainSmoothing state = *this;
        state.steps(gains, n, held);
        *this = state;
    }

    [[gnu::always_inline]] void steps(StereoRun (&gains)[kNumBands], int32_t n, uint32_t held) {
        float* const run[2][kLast] = {{gains[0].left, gains[1].left, gains[2].left, gains[3].left},
                                      {gains[0].right, gains[1].right, gains[2].right, gains[3].right}};
        const int32_t whole = n & ~(kTransposedSamples - 1);
        if ((held & kLaneBands) != kLaneBands) {
            simd::Columns4 column;
            for (int32_t i = 0; i < whole; i += kTransposedSamples) {
                steps4(run[0], gain4[0], column, i);
                steps4(run[1], gain4[1], column, i);
            }
            for (int32_t i = whole; i < n; ++i) step(run, i);
        }
        if (((held >> kLast) & 1u) == 0) {
            simd::Pairs4 pair;
            const float* from[2] = {gains[kLast].left, gains[kLast].right};
            float* to[2] = {gains[kLast].left, gains[kLast].right};
            // Unrolled: the loop's steps paid per sixteen.
#pragma GCC unroll 4
            for (int32_t i = 0; i < whole; i += kTransposedSamples) stepsLast4(from, to, pair);
            for (int32_t i = whole; i < n; ++i) stepLast(gains[kLast], i);
        }
    }

    void storeTo(LookaheadLimiter (&lim)[kNumBands]) const {
        for (int32_t b = 0; b < kLast; ++b) {
            lim[b].gain[0] = gain4[0][b];
            lim[b].gain[1] = gain4[1][b];
        }
        lim[kLast].gain[0] = gainLast[0];
        lim[kLast].gain[1] = gainLast[1];
    }
};

// Whether every band gain ramp sits still (its step returns it), bands 0..3
// in lanes and band 4 on its own.
[[gnu::always_inline]] inline bool bandRampsSettled(const Lanes4& smoothed4, const Lanes4& target4,
                                                    const Lanes4& coef4, float smoothedLast, float targetLast,
                                                    float coef) {
    Lanes4 step4 = smoothed4;
    stepOnePole(step4, target4, coef4);
    return simd::sameBits(step4, smoothed4) && rampSettled(smoothedLast, targetLast, coef);
}

// Ramps that sit still, each at its value from `from` on (fillFrom), the
// bands unrolled.
[[gnu::always_inline]] inline void fillBandRamps(float (&ramp)[kNumBands][kRunSamples], int32_t from,
                                                 const float (&value)[kNumBands]) {
#pragma GCC unroll 5
    for (int32_t b = 0; b < kNumBands; ++b) fillFrom(ramp[b], from, value[b]);
}

}  // namespace

// The gain ramps, bands 0..3 in lanes and band 4 on its own, unless all of
// them sit still.
VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(advanceBandGainRamps)(int32_t from, int32_t to,
                                                           float (&ramp)[kNumBands][kRunSamples]) {
    VSB_NEON_DISPATCH(advanceBandGainRampsNeon(from, to, ramp));
    Lanes4 coef4;
    Lanes4 target4;
    Lanes4 smoothed4;
    simd::splat(smoothCoef, coef4);
    simd::loadLanes(bandGainTarget, target4);
    simd::loadLanes(bandGainSmoothed, smoothed4);
    float smoothedLast = bandGainSmoothed[kLast];
    // Held in registers: the ramp stores could alias them otherwise.
    const float targetLast = bandGainTarget[kLast];
    const float coef = smoothCoef;
    if (bandRampsSettled(smoothed4, target4, coef4, smoothedLast, targetLast, coef)) {
        fillBandRamps(ramp, from, bandGainSmoothed);
        return;
    }
    // Four steps at a time, turned from samples in lanes into each band's
    // four samples: one store per band instead of one per sample.
    float* const rows[kLast] = {ramp[0], ramp[1], ramp[2], ramp[3]};
    simd::Columns4 steps;
    int32_t i = from;
    for (; i + kTransposedSamples <= to; i += kTransposedSamples) {
        for (int32_t k = 0; k < kTransposedSamples; ++k) {
            stepOnePole(smoothed4, target4, coef4);
            steps.set(k, smoothed4);
            smoothedLast = rampStep(smoothedLast, targetLast, coef);
            ramp[kLast][i + k] = smoothedLast;
        }
        steps.store(rows, i);
    }
    for (; i < to; ++i) {
        stepOnePole(smoothed4, target4, coef4);
        smoothedLast = rampStep(smoothedLast, targetLast, coef);
        for (int32_t b = 0; b < kLast; ++b) ramp[b][i] = smoothed4[b];
        ramp[kLast][i] = smoothedLast;
    }
    simd::storeLanes(bandGainSmoothed, smoothed4);
    bandGainSmoothed[kLast] = smoothedLast;
}

namespace {

// The energy averages over the first `averaged` samples of a run, bands 0..3
// in lanes and band 4 on its own, one sample after the other. A band loop
// that goes sample group by sample group takes a group's steps beside the
// lane work of its band inputs (one loop's set-up per group, not two);
// band by band (armhf), all of them when they finish.
struct BandAverages {
    using Quad = simd::DoubleQuad;

    double energy;
    Quad energy4;
    Quad meanSquare4;
    double meanSquareLast;
    MeanSquares& power;
    const StereoRun (&bands)[kNumBands];
    int32_t averaged;
    int32_t done = 0;

    BandAverages(const double (&bandEnergy)[kNumBands], float energyCoef, MeanSquares& powers,
                 const StereoRun (&bandRuns)[kNumBands], int32_t averagedSamples)
        : energy(static_cast<double>(energyCoef)), meanSquareLast(bandEnergy[kLast]), power(powers),
          bands(bandRuns), averaged(averagedSamples) {
        simd::quadOf(energy, energy, energy, energy, energy4);
        simd::quadOf(bandEnergy[0], bandEnergy[1], bandEnergy[2], bandEnergy[3], meanSquare4);
    }

    // `count` more steps where the averaged samples reach that far (a run's
    // groups but for the last): a fixed count, its loads at fixed offsets.
    template <int32_t count>
    [[gnu::always_inline]] void groupSteps() {
        if (done + count > averaged) {
            steps(count);
            return;
        }
        if constexpr (kMeanSquaresAhead) {
            // The group's rows from two addresses, each step's loads at fixed
            // offsets from them.
            const double* const last = power.last + done;
#if defined(__aarch64__)
            static_assert(MeanSquares::kBandPairs);
            // Sample pairs from an even `done` on, each load moving on by itself.
            const double* row = &power.lanes[0][0][0] + kLast * done;
#pragma GCC unroll 8
            for (int32_t j = 0; j < count / 2; ++j) {
                simd::Double2 low[2];
                simd::Double2 high[2];
                simd::samplePairsOn(row, low);
                simd::samplePairsOn(row, high);
                for (int32_t s = 0; s < 2; ++s) stepOn(Quad{{low[s], high[s]}}, last[2 * j + s]);
            }
#else
            const double(*const lanes)[kLast][1] = power.lanes + done;
#pragma GCC unroll 16
            for (int32_t k = 0; k < count; ++k) stepOn(lanes[k], last[k]);
#endif
        } else {
            for (int32_t k = 0; k < count; ++k) step(done + k);
        }
        done += count;
    }

    // Up to `count` more steps, none past the averaged samples.
    [[gnu::always_inline]] void steps(int32_t count) {
        // Unrolled over a sample group's steps where they come in groups (a
        // run's last): the loop's own steps and compare paid once per sixteen.
#if !defined(__arm__)
#pragma GCC unroll 16
#endif
        for (const int32_t end = std::min(done + count, averaged); done < end; ++done) step(done);
    }

    // The step of sample i.
    [[gnu::always_inline]] void step(int32_t i) {
        Quad power4;
        if constexpr (kMeanSquaresAhead) {
            simd::quadOf(power.lane(i, 0), power.lane(i, 1), power.lane(i, 2), power.lane(i, 3), power4);
            stepOn(power4, power.last[i]);
        } else {
            simd::quadOf(meanSquare(0, i), meanSquare(1, i), meanSquare(2, i), meanSquare(3, i), power4);
            stepOn(power4, meanSquare(kLast, i));
        }
    }
    // The step of the mean squares of a sample's bands 0..3 side by side.
    [[gnu::always_inline]] void stepOn(const double (&lanes)[kLast][1], double powerLast) {
        Quad power4;
        std::memcpy(&power4, lanes, sizeof power4);
        stepOn(power4, powerLast);
    }
    [[gnu::always_inline]] void stepOn(const Quad& power4, double powerLast) {
        stepOnePole(meanSquare4, power4, energy4);
        meanSquareLast = averageStep(meanSquareLast, energy, powerLast);
    }

    [[gnu::always_inline]] double meanSquare(int32_t b, int32_t at) const {
        return stereoMeanSquare(bands[b].left[at], bands[b].right[at]);
    }

    // The remaining steps, and the averages back into the engine.
    void finish(double (&bandEnergy)[kNumBands]) {
        steps(averaged - done);
        for (int32_t b = 0; b < kLast; ++b) bandEnergy[b] = meanSquare4[b];
        bandEnergy[kLast] = meanSquareLast;
    }
};

// The band inputs of samples [i, i + samples) of every band, the bands
// unrolled (each array's bands at fixed offsets from one address), and the
// averages' steps beside them.
template <int32_t samples>
[[gnu::always_inline]] inline void bandInputsGroup(const StereoRun (&bands)[kNumBands], const RunRamps& ramps,
                                                   int32_t i, BandAverages& averages, StereoRun (&gained)[kNumBands],
                                                   StereoRun (&detector)[kNumBands]) {
    constexpr int32_t quads = samples / kTransposedSamples;
    Lanes4 drive[quads];
    for (int32_t h = 0; h < quads; ++h) simd::loadLanes(ramps.driveGain + i + 4 * h, drive[h]);
#pragma GCC unroll 4
    for (int32_t h = 0; h < quads; ++h) {
        simd::Double2 square[kNumBands][2];
#pragma GCC unroll 5
        for (int32_t b = 0; b < kNumBands; ++b)
            bandInputs4(bands[b], ramps.bandGain[b], drive[h], i + 4 * h, square[b], gained[b], detector[b]);
        if constexpr (kMeanSquaresAhead) averages.power.put(i + 4 * h, square);
    }
    averages.groupSteps<samples>();
}

// Per band over the run: the energy input, the gained audio and its detector.
[[gnu::always_inline]] inline void bandInputs(const StereoRun (&bands)[kNumBands], const RunRamps& ramps, int32_t n,
                                              BandAverages& averages, StereoRun (&gained)[kNumBands],
                                              StereoRun (&detector)[kNumBands]) {
    const float (&ramp)[kNumBands][kRunSamples] = ramps.bandGain;
    const int32_t whole = n & ~((kBandByBand ? kTransposedSamples : kSumLanes) - 1);
    if constexpr (kBandByBand) {
        for (int32_t b = 0; b < kNumBands; ++b)
            for (int32_t i = 0; i < whole; i += kTransposedSamples) {
                Lanes4 drive;
                simd::loadLanes(ramps.driveGain + i, drive);
                simd::Double2 square[2];
                bandInputs4(bands[b], ramp[b], drive, i, square, gained[b], detector[b]);
            }
    } else {
        // Sixteen samples a step where there are, then eight: the loop's
        // own address steps, one per stream, paid half as often.
        int32_t i = 0;
        for (; i + 2 * kSumLanes <= whole; i += 2 * kSumLanes)
            bandInputsGroup<2 * kSumLanes>(bands, ramps, i, averages, gained, detector);
        for (; i < whole; i += kSumLanes) bandInputsGroup<kSumLanes>(bands, ramps, i, averages, gained, detector);
    }
    for (int32_t i = whole; i < n; ++i) {
        for (int32_t b = 0; b < kNumBands; ++b) {
            if constexpr (kMeanSquaresAhead)
                (b < kLast ? averages.power.lane(i, b) : averages.power.last[i]) =
                    stereoMeanSquare(bands[b].left[i], bands[b].right[i]);
            const float g = ramp[b][i] * ramps.driveGain[i];
            gained[b].left[i] = bands[b].left[i] * g;
            gained[b].right[i] = bands[b].right[i] * g;
            detector[b].left[i] = std::fabs(gained[b].left[i]);
            detector[b].right[i] = std::fabs(gained[b].right[i]);
        }
    }
}

// The five band limiters over the run: targets, gain recurrences (none where
// every gain stays as it is), clamp.
struct BandLimiting {
    LookaheadLimiter (&limiter)[kNumBands];
    const float (&threshold)[kNumBands];
    const float (&release)[kNumBands];
    float attack;
    float link;

    [[gnu::always_inline]] void run(const StereoRun (&gained)[kNumBands], const StereoRun (&detector)[kNumBands],
                                    int32_t n, StereoRun (&limited)[kNumBands],
                                    float (&gainReductions)[kNumBands][kRunSamples]) const {
        StereoRun gains[kNumBands];
        const uint32_t idle = LookaheadLimiter::VSB_VARIANT_NAME(gainTargetsOf)(limiter, kNumBands, detector, n,
                                                                                threshold, link, gains);
        // Band limiters mostly sit idle, each gain at a target it keeps: then
        // every gain stays as it is all run long.
        const GainSteps steps = gainSteps(limiter, idle, attack, release);
        if (bandGainsSettled(limiter, gains, idle, n, steps)) {
            LookaheadLimiter::VSB_VARIANT_NAME(applyGainsOf)(limiter, kNumBands, gained, nullptr, n, threshold, link,
                                                             limited, gainReductions[0]);
            return;
        }
        // The targets of idle limiters are 1; one whose gains step back onto
        // themselves towards 1 holds them.
        const uint32_t held = steps.held;
        // Bands 0..3 holding all: their limiters take their gains as they
        // are, band 4 its smoothed gains (mostly the one acting band).
        const bool lanesHeld = (held & kLaneBands) == kLaneBands;
        for (int32_t b = lanesHeld ? kLast : 0; b < kNumBands; ++b) {
            if (((idle >> b) & 1u) == 0) continue;
            const bool holds = ((held >> b) & 1u) != 0;
            fillFrom(gains[b].left, 0, holds ? limiter[b].gain[0] : 1.0f);
            fillFrom(gains[b].right, 0, holds ? limiter[b].gain[1] : 1.0f);
        }
        GainSmoothing smoothing(limiter, attack, release);
        smoothing.run(gains, n, held);
        smoothing.storeTo(limiter);
        if (lanesHeld) {
            LookaheadLimiter::VSB_VARIANT_NAME(applyGainsOf)(limiter, kLast, gained, nullptr, n, threshold, link,
                                                             limited, gainReductions[0]);
            LookaheadLimiter::VSB_VARIANT_NAME(applyGainsOf)(limiter + kLast, 1, gained + kLast, gains + kLast, n,
                                                             threshold + kLast, link, limited + kLast,
                                                             gainReductions[kLast]);
        } else {
            LookaheadLimiter::VSB_VARIANT_NAME(applyGainsOf)(limiter, kNumBands, gained, gains, n, threshold, link,
                                                             limited, gainReductions[0]);
        }
    }
};

// Each band's solo weight per sample, taken after its step; false when every
// band is in at full weight all run long, the weights then unwritten. Solo
// changes rarely, so most runs find every ramp settled and skip the steps.
// Every band is soloed only under "All"; with every weight at 1 their steps
// towards 1 are one and the same step.
[[gnu::always_inline]] inline bool soloWeights(int32_t bandSolo, float smoothCoef, float (&soloMix)[kNumBands],
                                               int32_t n, float (&weight)[kNumBands][kRunSamples]) {
    static_assert(kNumBands > 1, "a solo value of one band leaves the others out");
    uint32_t weightDiffer = 0;
    for (int32_t b = 0; b < kNumBands; ++b) weightDiffer |= std::bit_cast<uint32_t>(soloMix[b]) ^ kOneBits;
    if (bandSolo == kSoloAll && weightDiffer == 0 && rampSettled(1.0f, 1.0f, smoothCoef)) return false;
    for (int32_t b = 0; b < kNumBands; ++b) {
        const bool soloed = bandSolo == kSoloAll || bandSolo == b + 1;
        soloMix[b] = rampRun(soloMix[b], soloed ? 1.0f : 0.0f, smoothCoef, weight[b], 0, n);
    }
    return true;
}

// Whether the holds of bands [from, to) and their gain reductions over the
// run are all +0. Holds at +0 that take in only +0 stay there: max(+0,
// +0·decay) is +0.
template <int32_t from, int32_t to>
[[gnu::always_inline]] inline bool holdsAtZero(const float (&hold)[kNumBands],
                                               const float (&reductions)[kNumBands][kRunSamples], int32_t n) {
    constexpr int32_t count = to - from;
    const float(*const rows)[kRunSamples] = reductions + from;
    float held[count];
    for (int32_t k = 0; k < count; ++k) held[k] = hold[from + k];
    const float zeros[count] = {};
    return allBitsOf(held, zeros) && allBitsOf(rows, zeros, n);
}

// The gain reduction holds of the meters, bands 0..3 in lanes and band 4 on
// its own: in both lanes of a pair where registers hold lanes, else (armhf's
// VFP) as a plain float. Four samples at a time turned from each band's run
// into the bands in lanes.
struct BandHolds {
    static constexpr bool kLanes = simd::kFourLaneRegisters;
    using Last = std::conditional_t<kLanes, Lanes2, float>;

    const float (&gainReductions)[kNumBands][kRunSamples];
    const float* const rows[kLast];
    Lanes4 decay4;
    Last decayLast;
    Lanes4 hold4;
    Last holdLast;
    simd::Columns4 column;
    simd::Pairs4 last;

    static Last lastOf(float x) {
        Last v;
        splat(x, v);
        return v;
    }
    static void splat(float x, float& v) { v = x; }
    static void splat(float x, Lanes2& v) { simd::splat(x, v); }
    static void take(const Lanes2& pair, float& v) { v = pair[0]; }
    static void take(const Lanes2& pair, Lanes2& v) { v = pair; }
    static float firstLane(float v) { return v; }
    static float firstLane(const Lanes2& v) { return v[0]; }

    BandHolds(const float (&reductions)[kNumBands][kRunSamples], float meterDecay, const float (&hold)[kNumBands])
        : gainReductions(reductions), rows{reductions[0], reductions[1], reductions[2], reductions[3]},
          decayLast(lastOf(meterDecay)), holdLast(lastOf(hold[kLast])) {
        simd::splat(meterDecay, decay4);
        simd::loadLanes(hold, hold4);
    }

    // The holds over the run but for parts left idle (holdsAtZero).
    [[gnu::always_inline]] void run(int32_t n, bool lanesIdle, bool lastIdle) {
        // Four samples at a time where registers hold lanes.
        const int32_t whole = kLanes ? n & ~(kTransposedSamples - 1) : 0;
        if (!lanesIdle) {
            for (int32_t i = 0; i < whole; i += kTransposedSamples) lanes4(i);
            for (int32_t i = whole; i < n; ++i) {
                Lanes4 value;
                simd::fourOf(rows[0][i], rows[1][i], rows[2][i], rows[3][i], value);
                stepPeakHold(hold4, value, decay4);
            }
        }
        if (!lastIdle) {
            // Unrolled as band 4's gain recurrence.
#pragma GCC unroll 4
            for (int32_t i = 0; i < whole; i += kTransposedSamples) last4(i);
            for (int32_t i = whole; i < n; ++i) stepPeakHold(holdLast, lastOf(gainReductions[kLast][i]), decayLast);
        }
    }

    // Samples [i, i + kTransposedSamples) of bands 0..3, and of band 4.
    [[gnu::always_inline]] void lanes4(int32_t i) {
        column.load(rows, i);
        for (int32_t k = 0; k < kTransposedSamples; ++k) stepPeakHold(hold4, column[k], decay4);
    }
    [[gnu::always_inline]] void last4(int32_t i) {
        last.loadEach(gainReductions[kLast] + i);
        for (int32_t k = 0; k < kTransposedSamples; ++k) {
            Last value;
            take(last[k], value);
            stepPeakHold(holdLast, value, decayLast);
        }
    }

    void storeTo(float (&hold)[kNumBands]) const {
        simd::storeLanes(hold, hold4);
        hold[kLast] = firstLane(holdLast);
    }
};

// The band sum over the run, its samples in lanes. With unit weights the
// sum takes the bands as they are (1·x is x).
struct BandSum {
    const float* const (&limitedL)[kNumBands];
    const float* const (&limitedR)[kNumBands];
    const float (&weight)[kNumBands][kRunSamples];

    template <bool unity>
    [[gnu::always_inline]] void run(int32_t n, StereoRun& sum) const {
        if constexpr (kBandByBand) {
            // Each channel's sum in a loop with streams of its own.
#if defined(__arm__) && defined(__ARM_NEON)
            if constexpr (unity) {
                sumChannelOfUnits(limitedL, n, sum.left);
                sumChannelOfUnits(limitedR, n, sum.right);
                return;
            }
#endif
            sumChannel<unity>(limitedL, n, sum.left);
            sumChannel<unity>(limitedR, n, sum.right);
            return;
        }
        // Eight samples a step, a band's two vectors loaded side by side.
        constexpr int32_t quads = kSumLanes / kTransposedSamples;
        int32_t i = 0;
        for (; i + kSumLanes <= n; i += kSumLanes) {
            sumBands4<unity, quads>(limitedL, weight, i, sum.left);
            sumBands4<unity, quads>(limitedR, weight, i, sum.right);
        }
        for (; i < n; ++i) {
            sum.left[i] = sumBands<unity>(limitedL, weight, i);
            sum.right[i] = sumBands<unity>(limitedR, weight, i);
        }
    }

#if defined(__arm__) && defined(__ARM_NEON)
    // One channel's sum with unit weights on ARMv7 from one address, the
    // channel's samples of band 0: each load moves it on to the next band's,
    // the last back to band 0's next four (ARMv7's loads take no offsets, and
    // one address step per band would cost an add each). The bands' samples
    // lie a StereoRun apart.
    [[gnu::always_inline]] void sumChannelOfUnits(const float* const (&x)[kNumBands], int32_t n, float* out) const {
        constexpr int32_t kBandBytes = sizeof(StereoRun);
        constexpr int32_t kBack = static_cast<int32_t>(sizeof(Lanes4)) - (kNumBands - 1) * kBandBytes;
        const float* at = x[0];
        float* to = out;
        int32_t i = 0;
        for (; i + kTransposedSamples <= n; i += kTransposedSamples) {
            Lanes4 s;
            simd::splat(0.0f, s);
            for (int32_t b = 0; b < kNumBands; ++b) {
                Lanes4 v;
                v.v = simd::loadNeon4Stepping(at, b < kLast ? kBandBytes : kBack).v;
                s = s + v;
            }
            simd::storeNeon4Advancing(to, simd::NeonFloat4(s.v));
        }
        for (; i < n; ++i) out[i] = sumBands<true>(x, weight, i);
    }
#endif

    template <bool unity>
    [[gnu::always_inline]] void sumChannel(const float* const (&x)[kNumBands], int32_t n, float* out) const {
        int32_t i = 0;
        for (; i + kTransposedSamples <= n; i += kTransposedSamples) sumBands4<unity>(x, weight, i, out);
        for (; i < n; ++i) out[i] = sumBands<unity>(x, weight, i);
    }

    [[gnu::always_inline]] void run(bool unityWeights, int32_t n, StereoRun& sum) const {
        if (unityWeights) run<true>(n, sum);
        else run<false>(n, sum);
    }
};

}  // namespace

// The band loop over a run. Each band's steps touch only its own state, so
// only the per-sample order within a band matters; the recurrences of the
// five bands (averages, ramps, limiter gains, holds) run side by side.
VSB_LANE_VARIANTS
void LimiterEngine::VSB_VARIANT_NAME(processBands)(const StereoRun (&bands)[kNumBands], const RunRamps& ramps,
                                                   int32_t n, int32_t averaged, StereoRun& sum) {
    VSB_NEON_DISPATCH(processBandsNeon(bands, ramps, n, averaged, sum));
    MeanSquares power;
    BandAverages averages(bandEnergy, energyCoef, power, bands, averaged);
    StereoRun gained[kNumBands];
    StereoRun detector[kNumBands];
    bandInputs(bands, ramps, n, averages, gained, detector);
    // Done before the limiters' calls: the averages need not live across them.
    averages.finish(bandEnergy);

    StereoRun limited[kNumBands];
    float gainReductions[kNumBands][kRunSamples];
    const BandLimiting limiting{bandLimiter, bandThresholdLin, bandReleaseCoef, attackCoef,
                                settings.stereoLinkPercent * kPercentToFraction};
    limiting.run(gained, detector, n, limited, gainReductions);

    float weight[kNumBands][kRunSamples];
    const bool unityWeights = !soloWeights(settings.bandSolo, smoothCoef, soloMix, n, weight);
    const float* const limitedL[kNumBands] = {limited[0].left, limited[1].left, limited[2].left, limited[3].left,
                                              limited[4].left};
    const float* const limitedR[kNumBands] = {limited[0].right, limited[1].right, limited[2].right,
                                              limited[3].right, limited[4].right};
    const BandSum bandSum{limitedL, limitedR, weight};
    bandSum.run(unityWeights, n, sum);
    const bool lanesIdle = holdsAtZero<0, kLast>(bandGrHold, gainReductions, n);
    const bool lastIdle = holdsAtZero<kLast, kNumBands>(bandGrHold, gainReductions, n);
    BandHolds holds(gainReductions, meterDecay, bandGrHold);
    holds.run(n, lanesIdle, lastIdle);
    holds.storeTo(bandGrHold);
}

}  // namespace vsb
