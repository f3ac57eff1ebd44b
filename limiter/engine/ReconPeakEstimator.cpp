#include "ReconPeakEstimator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "EngineMath.h"
#include "lanes/Lanes.h"
#include "lanes/NeonFloat4.h"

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

// The block kernels work on vectors of consecutive samples, one per lane.
// On ARM, whole groups of consecutive vectors of a channel run skewed (see
// reconSkewed); the vectors those leave, and elsewhere all of them, go in
// groups that share each tap: a group keeps three sums per vector and its
// sample vectors in registers, with enough independent sums to cover the
// latency of the adds.
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
// One AVX2 register; nine sums and three vectors fit the 16 registers.
constexpr int32_t kLanes = 8;
constexpr int32_t kGroupVectors = 3;
#else
// One NEON register; the 32 registers take twelve sums and four vectors.
constexpr int32_t kLanes = 4;
constexpr int32_t kGroupVectors = 4;
#endif
using Lanes = float __attribute__((vector_size(kLanes * sizeof(float))));
// The same lanes read from any float of a line (a typedef: only there may
// the attribute lower the alignment).
typedef Lanes LanesInMemory __attribute__((aligned(alignof(float)), may_alias));
using LaneBits = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));
constexpr int32_t kMagnitudeMask = 0x7fffffff;

// In place: a vector by value would change the ABI between the variants.
inline void takeMagnitude(Lanes& v) { v = reinterpret_cast<Lanes>(reinterpret_cast<LaneBits>(v) & kMagnitudeMask); }
inline void loadLanes(const float* p, Lanes& v) { v = *reinterpret_cast<const LanesInMemory*>(p); }
inline void storeLanes(float* p, const Lanes& v) { *reinterpret_cast<LanesInMemory*>(p) = v; }
#if defined(__aarch64__)
// a times lane j of b: one multiply by element.
template <int32_t j>
inline Lanes timesLane(const Lanes& a, const Lanes& b) {
    return a * b[j];
}
inline float32x4_t neonLanes(const Lanes& v) { return v; }
// b where |a| < |b|, else a: one compare of magnitudes.
inline void keepLargerMagnitude(Lanes& a, const Lanes& b) {
    a = simd::maxMagnitudes(simd::NeonFloat4(a), simd::NeonFloat4(b)).v;
}
#endif
#elif defined(__ARM_NEON)
// ARMv7 NEON: sixteen registers take nine sums, three vectors and the taps.
constexpr int32_t kLanes = 4;
constexpr int32_t kGroupVectors = 3;
using Lanes = simd::NeonFloat4;
using simd::takeMagnitude;
inline void loadLanes(const float* p, Lanes& v) { v = simd::loadNeon4(p); }
inline void storeLanes(float* p, const Lanes& v) { simd::storeNeon4(p, v); }
inline Lanes loadTap(const float* p) { return simd::broadcastNeon4(p); }
template <int32_t j>
inline Lanes timesLane(const Lanes& a, const Lanes& b) {
    return simd::multiplyByLane<j>(a, b);
}
inline void keepLargerMagnitude(Lanes& a, const Lanes& b) { a = simd::maxMagnitudes(a, b); }
inline float32x4_t neonLanes(const Lanes& v) { return v.v; }
#else
// Plain VFP scalars (without vector registers GCC keeps vector values in
// memory): twelve sums and four samples within the 32 registers.
constexpr int32_t kLanes = 1;
constexpr int32_t kGroupVectors = 4;
using Lanes = float;

inline void takeMagnitude(Lanes& v) { v = std::fabs(v); }
inline void loadLanes(const float* p, Lanes& v) { v = *p; }
inline void storeLanes(float* p, const Lanes& v) { *p = v; }
#endif
#if !defined(__ARM_NEON) || defined(__aarch64__)
// A tap as the multiplications take it: a scalar, which they broadcast.
inline float loadTap(const float* p) { return *p; }
#endif
#if !defined(__ARM_NEON)
// Of two lanes of magnitudes, the larger into the first (which stays where
// they are equal).
inline void raiseMagnitudes(Lanes& a, const Lanes& b) { a = a < b ? b : a; }
#endif

// The samples before the block that the filters still reach.
constexpr int32_t kPast = kInterpolationTaps - 1;
static_assert(kReconRingSamples >= kPast + kRunSamples, "a run and its past must fit between the copies");
static_assert(kReconLineSlack >= kLanes - 1, "the last vector of a run reads whole lanes");

// How a run's vectors go into groups, by vectors per channel. Both channels
// give the same number, so the count is even and what the full groups leave
// can go in pairs (one group fewer when it would be odd): a single vector
// would leave its sums waiting on their own adds.
struct VectorGroups {
    int32_t full;
    int32_t pairs;
};
constexpr int32_t kBlockVectors = (kRunSamples + kLanes - 1) / kLanes;
constexpr std::array<VectorGroups, kBlockVectors + 1> kGroupsByVectors = [] {
    std::array<VectorGroups, kBlockVectors + 1> table{};
    for (int32_t v = 0; v <= kBlockVectors; ++v) {
        const int32_t count = 2 * v;
        int32_t full = count / kGroupVectors;
        if ((count - full * kGroupVectors) % 2 != 0) --full;
        table[static_cast<size_t>(v)] = {full, (count - full * kGroupVectors) / 2};
    }
    return table;
}();

#if defined(__ARM_NEON)
// Lanes in streams: each load or store moves its pointer on, by a vector or
// (the sample vectors of a skewed group) one float back.
#if defined(__aarch64__)
inline void loadAdvancing(const float*& p, Lanes& v) {
    loadLanes(p, v);
    p += kLanes;
}
inline void storeAdvancing(float*& p, const Lanes& v) {
    storeLanes(p, v);
    p += kLanes;
}
inline void loadStepping(const float*& p, Lanes& v) {
    loadLanes(p, v);
    --p;
}
#else
inline void loadAdvancing(const float*& p, Lanes& v) { v = simd::loadNeon4Advancing(p); }
inline void storeAdvancing(float*& p, const Lanes& v) { simd::storeNeon4Advancing(p, v); }
inline void loadStepping(const float*& p, Lanes& v) {
    v = simd::loadNeon4Stepping(p, -static_cast<int32_t>(sizeof(float)));
}
#endif
#endif

// Floats per step of the copy into the line (one AVX2 register, two SSE
// ones; NEON copies in lanes, below).
constexpr int32_t kCopyFloats = 8;
constexpr int32_t kCopyHalfFloats = kCopyFloats / 2;

// The W input floats from at, both channels, to their two places each.
template <int32_t W>
__attribute__((always_inline)) inline void copyStep(const float* left, const float* right, float* toLeft,
                                                    float* toRight, int32_t at) {
#if defined(__x86_64__) || defined(__aarch64__) || defined(__ARM_NEON)
    // As one vector each (a typedef: only there may the attribute lower the
    // alignment); a copy through a float array would keep it on the stack.
    typedef float Piece __attribute__((vector_size(W * sizeof(float)), aligned(alignof(float)), may_alias));
    const Piece l = *reinterpret_cast<const Piece*>(left + at);
    const Piece r = *reinterpret_cast<const Piece*>(right + at);
    *reinterpret_cast<Piece*>(toLeft + at) = l;
    *reinterpret_cast<Piece*>(toLeft + at + kReconRingSamples) = l;
    *reinterpret_cast<Piece*>(toRight + at) = r;
    *reinterpret_cast<Piece*>(toRight + at + kReconRingSamples) = r;
#else
    for (int32_t j = at; j < at + W; ++j) {
        const float l = left[j];
        const float r = right[j];
        toLeft[j] = l;
        toLeft[j + kReconRingSamples] = l;
        toRight[j] = r;
        toRight[j + kReconRingSamples] = r;
    }
#endif
}

#if defined(__ARM_NEON)
// The whole vectors of count floats from from, to to and kReconRingSamples
// floats later.
__attribute__((always_inline)) inline void writeTwiceInLanes(const float* from, int32_t count, float* to) {
    float* again = to + kReconRingSamples;
#if defined(__aarch64__)
    // Four vectors a round, in one load and two stores of four registers;
    // the whole vectors left over one at a time.
    constexpr int32_t kRound = 4 * kLanes;
    for (const float* const end = from + count / kRound * kRound; from != end;) {
        const float32x4x4_t v = vld1q_f32_x4(from);
        vst1q_f32_x4(to, v);
        vst1q_f32_x4(again, v);
        from += kRound;
        to += kRound;
        again += kRound;
    }
    for (int32_t i = 0; i < count % kRound / kLanes; ++i) {
        Lanes v;
        loadAdvancing(from, v);
        storeAdvancing(to, v);
        storeAdvancing(again, v);
    }
#else
    // Two vectors a round, both loaded before they are stored.
    const float* const end = from + count / (2 * kLanes) * (2 * kLanes);
    while (from != end) {
        Lanes first;
        Lanes second;
        loadAdvancing(from, first);
        loadAdvancing(from, second);
        storeAdvancing(to, first);
        storeAdvancing(to, second);
        storeAdvancing(again, first);
        storeAdvancing(again, second);
    }
    if (count / kLanes % 2 != 0) {
        Lanes v;
        loadAdvancing(from, v);
        storeAdvancing(to, v);
        storeAdvancing(again, v);
    }
#endif
}
#endif

#if defined(__aarch64__)
// A whole run of one channel from `from` to `to` and kReconRingSamples
// floats later: four vectors per load and per store, each pointer moved on
// by its own load or store. (Plain data movement in assembly: GCC computes
// the addresses of the copy written out apart, an instruction each.)
inline void writeRunTwice(const float* from, float* to) {
    using Run = float[kRunSamples];
    static_assert(kRunSamples == 4 * 4 * kLanes, "four rounds of four vectors");
    const Run& in = *reinterpret_cast<const Run*>(from);
    Run& first = *reinterpret_cast<Run*>(to);
    Run& second = *reinterpret_cast<Run*>(to + kReconRingSamples);
    float* again = to + kReconRingSamples;
    asm(".rept 4\n\t"
        "ld1 {v16.4s-v19.4s}, [%2], #64\n\t"
        "st1 {v16.4s-v19.4s}, [%3], #64\n\t"
        "st1 {v16.4s-v19.4s}, [%4], #64\n\t"
        ".endr"
        : "=m"(first), "=m"(second), "+r"(from), "+r"(to), "+r"(again)
        : "m"(in)
        : "v16", "v17", "v18", "v19");
}
#endif

// Exactly count samples per channel, each to its place in the first half
// and in the second: the floats around them hold what the reference form
// leaves there too. Whole steps, the last one overlapping the one before;
// short pieces written out sample by sample (a loop there would become a
// library call).
__attribute__((always_inline)) inline void writeTwice(const float* left, const float* right, int32_t count,
                                                      float* toLeft, float* toRight) {
#if defined(__ARM_NEON)
    // Vectors of lanes one after the other, a channel at a time, each
    // pointer moved on by its load or store (wider vectors would pass
    // through the stack).
#if defined(__aarch64__)
    // A whole run, the usual case: a copy of known length.
    if (count == kRunSamples) {
        writeRunTwice(left, toLeft);
        writeRunTwice(right, toRight);
        return;
    }
#endif
    if (count >= kLanes) {
        writeTwiceInLanes(left, count, toLeft);
        writeTwiceInLanes(right, count, toRight);
        if (count % kLanes != 0) copyStep<kLanes>(left, right, toLeft, toRight, count - kLanes);
        return;
    }
#endif
    if (count >= kCopyFloats) {
        for (int32_t i = 0; i < count - kCopyFloats; i += kCopyFloats) {
            copyStep<kCopyFloats>(left, right, toLeft, toRight, i);
        }
        copyStep<kCopyFloats>(left, right, toLeft, toRight, count - kCopyFloats);
    } else if (count >= kCopyHalfFloats) {
        copyStep<kCopyHalfFloats>(left, right, toLeft, toRight, 0);
        copyStep<kCopyHalfFloats>(left, right, toLeft, toRight, count - kCopyHalfFloats);
    } else {
        if (count > 0) copyStep<1>(left, right, toLeft, toRight, 0);
        if (count > 1) copyStep<1>(left, right, toLeft, toRight, 1);
        if (count > 2) copyStep<1>(left, right, toLeft, toRight, 2);
    }
}

// A run in the line: each channel's first sample, where the peaks go and
// the run's length.
struct LineRun {
    const float* first[2];
    float* peak[2];
    int32_t n;
};

// The next vector of a run, the left channel's then the right one's: its
// newest samples, its peaks and how many samples of the run remain from it.
struct RunCursor {
    const float* newest;
    float* peak;
    int32_t remaining;
};

__attribute__((always_inline)) inline void advance(const LineRun& run, RunCursor& at) {
    at.newest += kLanes;
    at.peak += kLanes;
    at.remaining -= kLanes;
    // Past the left channel's end (or the right one's, which nothing reads).
    if (at.remaining <= 0) at = {run.first[1], run.peak[1], run.n};
}

// The first count lanes of v (0 < count < kLanes); with NEON each as a
// store of its own, where a copy of a variable length is a library call.
inline void storeFirstLanes(float* p, const Lanes& v, int32_t count) {
#if defined(__ARM_NEON)
    const float32x4_t lanes = neonLanes(v);
    vst1q_lane_f32(p, lanes, 0);
    if (count > 1) vst1q_lane_f32(p + 1, lanes, 1);
    if (count > 2) vst1q_lane_f32(p + 2, lanes, 2);
#else
    std::memcpy(p, &v, sizeof(float) * static_cast<size_t>(count));
#endif
}

// Per sample the larger of its magnitude and those of its three sums, to
// the run's peaks: whole vectors as one store; only the last vector of a run
// is partial.
__attribute__((always_inline)) inline void storePeaks(const float* newest, const Lanes (&sum)[kInterpolationPhases],
                                                      float* out, int32_t count) {
    Lanes peak;
    loadLanes(newest, peak);
#if defined(__ARM_NEON)
    // NEON compares magnitudes of signed values: the larger value is kept
    // as it is and its sign cleared once.
    for (int32_t p = 0; p < kInterpolationPhases; ++p) keepLargerMagnitude(peak, sum[p]);
    takeMagnitude(peak);
#else
    takeMagnitude(peak);
    for (int32_t p = 0; p < kInterpolationPhases; ++p) {
        Lanes m = sum[p];
        takeMagnitude(m);
        raiseMagnitudes(peak, m);
    }
#endif
    if (count >= kLanes) {
        storeLanes(out, peak);
    } else {
        storeFirstLanes(out, peak, count);
    }
}

// Each lane is one sample's estimate: the three phase sums run side by side,
// every one over k = 0..47 in order with a separate multiply and add.
template <int32_t G>
__attribute__((always_inline)) inline void reconGroup(const float (&taps)[kInterpolationPhases][kInterpolationTaps],
                                                      const LineRun& run, RunCursor& at) {
    const float* newest[G];
    float* peakOut[G];
    int32_t count[G];
    for (int32_t g = 0; g < G; ++g) {
        newest[g] = at.newest;
        peakOut[g] = at.peak;
        count[g] = at.remaining;
        advance(run, at);
    }
    Lanes sum[G][kInterpolationPhases] = {};
    for (int32_t k = 0; k < kInterpolationTaps; ++k) {
        Lanes h[G];
        for (int32_t g = 0; g < G; ++g) loadLanes(newest[g] - k, h[g]);
        for (int32_t p = 0; p < kInterpolationPhases; ++p) {
            const auto tap = loadTap(&taps[p][k]);
            for (int32_t g = 0; g < G; ++g) {
                const Lanes product = tap * h[g];
                sum[g][p] = sum[g][p] + product;
            }
        }
    }
    for (int32_t g = 0; g < G; ++g) storePeaks(newest[g], sum[g], peakOut[g], count[g]);
}

// A run's given vectors, from the left channel's first one, in groups. On
// ARM only what the skewed groups leave, which a whole run does not: out
// of line, the registers that these take are saved only when it is called.
#if defined(__ARM_NEON)
#define VSB_RECON_GROUPS __attribute__((noinline))
#else
#define VSB_RECON_GROUPS __attribute__((always_inline)) inline
#endif
VSB_RECON_GROUPS void reconGroups(const float (&taps)[kInterpolationPhases][kInterpolationTaps], const LineRun& run,
                                  int32_t vectors) {
    const VectorGroups groups = kGroupsByVectors[static_cast<uint32_t>(vectors)];
    RunCursor at{run.first[0], run.peak[0], run.n};
    for (int32_t g = 0; g < groups.full; ++g) reconGroup<kGroupVectors>(taps, run, at);
    for (int32_t g = 0; g < groups.pairs; ++g) reconGroup<2>(taps, run, at);
}

#if defined(__ARM_NEON)
// f(std::integral_constant<int32_t, i>{}) for i = 0..count − 1, every step
// written out, so that each index below is a constant.
template <int32_t count, class F>
__attribute__((always_inline)) inline void unrolled(F&& f) {
    [&]<int32_t... i>(std::integer_sequence<int32_t, i...>) __attribute__((always_inline)) {
        (f(std::integral_constant<int32_t, i>{}), ...);
    }(std::make_integer_sequence<int32_t, count>{});
}

// Vectors of a skewed group (below): per vector three sums and three blocks
// of taps in registers, besides a sample vector and a product.
#if defined(__aarch64__)
// 12 + 12 + 2 of 32 registers; the blocks of a phase are loaded two at a
// time (one load of a pair), which holds three more.
constexpr int32_t kSkewVectors = 4;
constexpr int32_t kBlocksPerLoad = 2;
#else
// 6 + 6 + 2 of 16; the blocks in the lower eight, whose halves the by-lane
// multiplies read.
constexpr int32_t kSkewVectors = 2;
constexpr int32_t kBlocksPerLoad = 1;
#endif
constexpr int32_t kTapBlocks = kInterpolationTaps / kLanes;
static_assert(kTapBlocks * kLanes == kInterpolationTaps, "taps in whole blocks");

// G consecutive vectors of one channel, the first one's newest samples at
// newest: each sample vector is loaded once and taken by every vector of the
// group that it reaches. In step s the vector kLanes·s + j floats before the
// group's last one is tap j of block s − (G − 1 − g) of vector g (a block:
// kLanes consecutive taps of a phase, multiplied by lane); so each vector's
// taps come in order, k = 0..47, and each block is loaded once and held for
// the G steps that take it.
template <int32_t G>
__attribute__((always_inline)) inline void reconSkewed(const float (&taps)[kInterpolationPhases][kInterpolationTaps],
                                                       const float* newest, float* peakOut, int32_t count) {
    Lanes sum[G][kInterpolationPhases] = {};
    // Block b of each phase at b % held from its load until the last step
    // that takes it.
    constexpr int32_t held = G + kBlocksPerLoad - 1;
    Lanes block[kInterpolationPhases][held];
    const float* sample = newest + kLanes * (G - 1);
    const float* tapBlock[kInterpolationPhases] = {taps[0], taps[1], taps[2]};
    unrolled<kTapBlocks + G - 1>([&](auto step) __attribute__((always_inline)) {
        constexpr int32_t s = decltype(step)::value;
        if constexpr (s < kTapBlocks && s % kBlocksPerLoad == 0) {
            for (int32_t p = 0; p < kInterpolationPhases; ++p) {
                for (int32_t b = s; b < s + kBlocksPerLoad; ++b) loadAdvancing(tapBlock[p], block[p][b % held]);
            }
        }
        unrolled<kLanes>([&](auto lane) __attribute__((always_inline)) {
            constexpr int32_t j = decltype(lane)::value;
            Lanes h;
            loadStepping(sample, h);
            unrolled<G>([&](auto vector) __attribute__((always_inline)) {
                constexpr int32_t g = decltype(vector)::value;
                constexpr int32_t b = s - (G - 1) + g;
                if constexpr (b >= 0 && b < kTapBlocks) {
                    for (int32_t p = 0; p < kInterpolationPhases; ++p) {
                        const Lanes product = timesLane<j>(h, block[p][b % held]);
                        // The first product starts the sum: added to zero, it
                        // could differ only in the sign of a zero, which no
                        // magnitude keeps.
                        sum[g][p] = b == 0 && j == 0 ? product : sum[g][p] + product;
                    }
                }
            });
        });
    });
    // Every vector of the group has samples of the run: only the last one
    // can be partial.
    for (int32_t g = 0; g < G; ++g) {
        storePeaks(newest + kLanes * g, sum[g], peakOut + kLanes * g, g < G - 1 ? kLanes : count - kLanes * g);
    }
}
#endif

}  // namespace

#if !defined(VSB_NEON_PASS)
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
#endif

VSB_LANE_VARIANTS
void ReconPeakEstimator::VSB_VARIANT_NAME(processRun)(const float* left, const float* right, int32_t n,
                                                      float* peakLeft, float* peakRight) {
    VSB_NEON_DISPATCH(processRunNeon(left, right, n, peakLeft, peakRight));
    // The run up to the end of the ring, and what is left of it from its start.
    const int32_t head = std::min(n, kReconRingSamples - next);
    writeTwice(left, right, head, line[0] + next, line[1] + next);
    if (head < n) writeTwice(left + head, right + head, n - head, line[0], line[1]);
    // In the second half the run has its past before it, unless it wraps:
    // then it goes on from the first half's end into the second half's
    // start. The lanes past the run read older samples or the zero slack;
    // their results are not stored.
    const int32_t start = head == n ? next + kReconRingSamples : next;
    const LineRun run{{line[0] + start, line[1] + start}, {peakLeft, peakRight}, n};

    int32_t vectors = (n + kLanes - 1) / kLanes;
#if defined(__ARM_NEON)
    // Per channel whole skewed groups; the vectors they leave go in the
    // groups below, which mix the channels.
    const int32_t skewed = vectors / kSkewVectors * kSkewVectors * kLanes;
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < skewed; i += kSkewVectors * kLanes) {
            reconSkewed<kSkewVectors>(taps, run.first[c] + i, run.peak[c] + i, n - i);
        }
    }
    vectors -= skewed / kLanes;
    // None are left of a whole run.
    if (vectors > 0) {
        reconGroups(taps, {{run.first[0] + skewed, run.first[1] + skewed}, {run.peak[0] + skewed, run.peak[1] + skewed},
                           n - skewed},
                    vectors);
    }
#else
    reconGroups(taps, run, vectors);
#endif

    next = head == n ? next + n : n - head;
    if (next == kReconRingSamples) next = 0;
}

}  // namespace vsb
