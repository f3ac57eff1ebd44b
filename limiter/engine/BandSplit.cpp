// The band split: four Linkwitz–Riley crossovers in a cascade, each band
// through the allpasses of the crossovers above it so that all five share
// one phase: on x86_64 as four-lane biquad sections stepping through a run
// side by side, on ARM section by section over the run (both channels in
// two double lanes on aarch64, one channel at a time in VFP doubles on
// armhf).
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

#include "BiquadLanes.h"
#include "LimiterEngine.h"
#include "lanes/Lanes.h"

namespace vsb {

#if !defined(VSB_NEON_PASS)
void LimiterEngine::laneCrossovers() {
    // The sets in the order of the split's stages (see splitRun): the
    // crossovers, then band 0's first allpass beside band 1's, band 0's second
    // beside band 1's last, and both lane pairs of the last allpass.
    for (int32_t k = 0; k < kNumCrossovers; ++k)
        splitLaneCoef[k] = stereoPairLanes(crossoverCoef[k].lowpass, crossoverCoef[k].highpass);
    splitLaneCoef[kNumCrossovers] = stereoPairLanes(crossoverCoef[1].allpass, crossoverCoef[2].allpass);
    splitLaneCoef[kNumCrossovers + 1] = stereoPairLanes(crossoverCoef[2].allpass, crossoverCoef[3].allpass);
    splitLaneCoef[kNumCrossovers + 2] = stereoPairLanes(crossoverCoef[3].allpass, crossoverCoef[3].allpass);
}
#endif

namespace {

using simd::Double2;
using simd::Double4;
using simd::Float4;

static_assert(sizeof(BiquadState) == sizeof(Double2), "a memory pair moves as one vector");

// Where a four-lane section keeps its coefficients (one set per stereo pair)
// and the engine's filter memories of its lanes, between runs.
struct StageSlot {
    const BiquadLaneCoefficients* coef;
    BiquadState* state[4];  // first pair left, right, second pair left, right
};

// The biquad step in four double lanes: two stereo pairs (lanes
// 0, 1 and 2, 3) with a coefficient set each, the same operations in the same
// order per lane.
// The coefficients stay where the engine keeps them (each step takes its
// set): a group's sections have more of them than there are registers, so
// copies would go to the stack once per run only to be read from there on
// every step.
struct LaneSection {
    Double4 s1, s2;

    explicit LaneSection(const StageSlot& slot) {
        static_assert(sizeof(slot.coef->b0) == sizeof(Double4));
        // Each memory pair (s1, s2) moves whole: lanes 0 and 2 in one vector,
        // 1 and 3 in the other, then one shuffle per memory.
        Double4 even;
        Double4 odd;
        loadStatePairs(*slot.state[0], *slot.state[2], even);
        loadStatePairs(*slot.state[1], *slot.state[3], odd);
        s1 = __builtin_shufflevector(even, odd, 0, 4, 2, 6);
        s2 = __builtin_shufflevector(even, odd, 1, 5, 3, 7);
    }

    // The step on a float input, its result rounded to float: the rounding
    // point between cascaded sections. Vectors travel by reference: by value
    // their passing would change with the instruction set of the caller.
        inline __attribute__((always_inline)) void process(const BiquadLaneCoefficients& c, const Float4& in,
                                                       Float4& out) {
        Double4 x;
        simd::widen(in, x);
        Double4 y;
        output(c, x, y);
        Double4 withS2;
        Double4 b2x;
        products(c, x, withS2, b2x);
        advance(c, y, withS2, b2x, out);
    }

    // The step in phases, for a step over several sections to issue each
    // phase for all of them before the next: the ones that wait on nothing
    // come first, and the out-of-order window finds more to do.
    inline __attribute__((always_inline)) void output(const BiquadLaneCoefficients& c, const Double4& x,
                                                      Double4& y) const {
        Double4 b0;
        load(c.b0, b0);
        biquadOutput(b0, x, s1, y);
    }
    inline __attribute__((always_inline)) void products(const BiquadLaneCoefficients& c, const Double4& x,
                                                        Double4& withS2, Double4& b2x) const {
        Double4 b1;
        Double4 b2;
        load(c.b1, b1);
        load(c.b2, b2);
        biquadProducts(b1, b2, x, s2, withS2, b2x);
    }
    inline __attribute__((always_inline)) void advance(const BiquadLaneCoefficients& c, const Double4& y,
                                                       const Double4& withS2, const Double4& b2x, Float4& out) {
        Double4 a1;
        Double4 a2;
        load(c.a1, a1);
        load(c.a2, a2);
        biquadMemories(a1, a2, y, withS2, b2x, s1, s2);
        out = __builtin_convertvector(y, Float4);
    }

    // GCC for armhf (where the lanes live in memory) reports the stores of
    // the three-section group, once inlined, as reaching past it: a false
    // report, as StageGroup::store goes over its own sections only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    void storeTo(const StageSlot& slot) const {
        const Double4 even = __builtin_shufflevector(s1, s2, 0, 4, 2, 6);
        const Double4 odd = __builtin_shufflevector(s1, s2, 1, 5, 3, 7);
        storeStateHalves(even, *slot.state[0], *slot.state[2]);
        storeStateHalves(odd, *slot.state[1], *slot.state[3]);
    }
#pragma GCC diagnostic pop

private:
    // A load in the step itself, where it folds into the arithmetic.
    static inline __attribute__((always_inline)) void load(const double (&lanes)[kBiquadLanes], Double4& v) {
        std::memcpy(&v, lanes, sizeof v);
    }
};

// Stages of the band split, each one section of four lanes: per crossover
// its first and second sections (lanes lowpass left, right, highpass left,
// right), then the three sections of the compensation allpasses: band 0
// passes AP1, AP2, AP3, band 1 AP2, AP3, band 2 AP3, so that all five bands
// share the same phase; band 0 runs beside band 1 for its first two and
// beside band 2 for its last.
constexpr int32_t kFirstAllpassStage = 2 * kNumCrossovers;
constexpr int32_t kSplitStages = kFirstAllpassStage + 3;

// Output of each stage per sample of the run (only those of the stages in
// kStoredStage are written).
using StageResults = Float4[kSplitStages][kRunSamples];

// Stages whose results are read after their group has run: by a later group
// or by the transpose into the bands. Every other result feeds only the next
// stage of its own group, which takes it from a register.
constexpr bool kStoredStage[kSplitStages] = {
    false, true,        // crossover 0: band 0 (to the allpasses), the rest (to crossover 1)
    false, true,        // crossover 1: band 1, the rest (to crossover 2, the next group)
    false, true,        // crossover 2: band 2 (to the last allpass)
    false, true,        // crossover 3: bands 3 and 4
    false, true, true,  // allpasses: band 1 after the second, bands 0 and 2 after the third
};

// The input of stage s for sample j of the stretch, from the input (its
// sample `from` + j), the result of stage s - 1 for that sample (`previous`)
// or the stored results of the stages before it.
template <int32_t s>
inline __attribute__((always_inline)) Float4 stageInput(const StereoRun& input, int32_t from,
                                                       const StageResults& result, const Float4& previous,
                                                       int32_t j) {
    if constexpr (s == 0) {
        const int32_t i = from + j;
        return Float4{input.left[i], input.right[i], input.left[i], input.right[i]};
    } else if constexpr (s < kFirstAllpassStage && s % 2 == 0) {
        // The first section of a crossover takes the highpass of the one below.
        return __builtin_shufflevector(previous, previous, 2, 3, 2, 3);
    } else if constexpr (s == kFirstAllpassStage) {
        // Band 0 (lowpass of crossover 0) beside band 1 (of crossover 1).
        return __builtin_shufflevector(result[1][j], result[3][j], 0, 1, 4, 5);
    } else if constexpr (s == kFirstAllpassStage + 2) {
        // Band 0 beside band 2 (of crossover 2); band 1 is done.
        return __builtin_shufflevector(previous, result[5][j], 0, 1, 4, 5);
    } else {
        return previous;
    }
}

// Stages [first, first + count) over the run. Each stage is a recurrence of
// its own, and a chain of them takes far longer than one step of any: so
// the stages run skewed, stage first + i at sample t − i in step t, and the
// steps of one iteration do not wait for each other. A group is small enough
// for its filter memories to stay in registers.
template <int32_t first, int32_t count>
class StageGroup {
public:
    // Steps in which the skew fills (and as many in which it drains): not
    // every stage has a sample in them.
    static constexpr int32_t kSkewSteps = count - 1;

    StageGroup(const StageSlot (&slot)[kSplitStages], const StereoRun& input, int32_t from,
               StageResults& result, int32_t n)
        : slot_(slot), input_(input), from_(from), result_(result), n_(n),
          stage_([&]<int32_t... i>(std::integer_sequence<int32_t, i...>) {
              return std::array<LaneSection, count>{LaneSection(slot[first + i])...};
          }(std::make_integer_sequence<int32_t, count>{})) {}

    // The whole run, for any length: filling and draining, each stage checks
    // whether it has a sample.
    inline __attribute__((always_inline)) void runChecked() {
        const int32_t fullFrom = std::min(kSkewSteps, n_);
        int32_t t = 0;
        for (; t < fullFrom; ++t) checkedStep(t);
        runFull(t);
        for (t = std::max(t, n_); t < n_ + kSkewSteps; ++t) checkedStep(t);
    }

    // From here on, runs of at least kSkewSteps samples, where which stages
    // have a sample in a filling or draining step is known by its number.
    template <int32_t step>
    inline __attribute__((always_inline)) void fillStep() {
        stages<0, step + 1>(step);
    }
    inline __attribute__((always_inline)) void runFull(int32_t from = kSkewSteps) {
        for (int32_t t = from; t < n_; ++t) stages<0, count>(t);
    }
    template <int32_t step>
    inline __attribute__((always_inline)) void drainStep() {
        stages<step + 1, count>(n_ + step);
    }
    inline __attribute__((always_inline)) void fill() {
        [&]<int32_t... d>(std::integer_sequence<int32_t, d...>) __attribute__((always_inline)) {
            (fillStep<d>(), ...);
        }(std::make_integer_sequence<int32_t, kSkewSteps>{});
    }
    inline __attribute__((always_inline)) void drain() {
        [&]<int32_t... d>(std::integer_sequence<int32_t, d...>) __attribute__((always_inline)) {
            (drainStep<d>(), ...);
        }(std::make_integer_sequence<int32_t, kSkewSteps>{});
    }

    inline __attribute__((always_inline)) void store() const {
        for (int32_t i = 0; i < count; ++i) stage_[i].storeTo(slot_[first + i]);
    }

private:
    // Stages [low, high) in step t, phase by phase (see LaneSection): every
    // stage takes its input before any passes on its result.
    template <int32_t low, int32_t high>
    inline __attribute__((always_inline)) void stages(int32_t t) {
        constexpr int32_t m = high - low;
        Double4 x[m];
        Double4 y[m];
        Double4 withS2[m];
        Double4 b2x[m];
        [&]<int32_t... i>(std::integer_sequence<int32_t, i...>) __attribute__((always_inline)) {
            (simd::widen(input<low + i>(t - (low + i)), x[i]), ...);
            (stage_[low + i].output(*slot_[first + low + i].coef, x[i], y[i]), ...);
            (stage_[low + i].products(*slot_[first + low + i].coef, x[i], withS2[i], b2x[i]), ...);
            (stage_[low + i].advance(*slot_[first + low + i].coef, y[i], withS2[i], b2x[i], passed_[low + i]), ...);
            (keep<low + i>(t - (low + i)), ...);
        }(std::make_integer_sequence<int32_t, m>{});
    }
    // The last stage first: each takes its predecessor's result of the last
    // step before that is replaced.
    inline __attribute__((always_inline)) void checkedStep(int32_t t) {
        [&]<int32_t... r>(std::integer_sequence<int32_t, r...>) __attribute__((always_inline)) {
            ((t - (count - 1 - r) >= 0 && t - (count - 1 - r) < n_ ? stage<count - 1 - r>(t - (count - 1 - r))
                                                                     : void()),
             ...);
        }(std::make_integer_sequence<int32_t, count>{});
    }
    template <int32_t i>
    inline __attribute__((always_inline)) void stage(int32_t j) {
        stage_[i].process(*slot_[first + i].coef, input<i>(j), passed_[i]);
        keep<i>(j);
    }
    // Stage i's input for sample j: its predecessor in the group passes its
    // result on in a register.
    template <int32_t i>
    inline __attribute__((always_inline)) Float4 input(int32_t j) const {
        Float4 previous{};
        if constexpr (i > 0) previous = passed_[i - 1];
        else if constexpr (first > 0 && kStoredStage[first - 1]) previous = result_[first - 1][j];
        return stageInput<first + i>(input_, from_, result_, previous, j);
    }
    template <int32_t i>
    inline __attribute__((always_inline)) void keep(int32_t j) {
        if constexpr (kStoredStage[first + i]) result_[first + i][j] = passed_[i];
    }

    const StageSlot (&slot_)[kSplitStages];
    const StereoRun& input_;
    const int32_t from_;
    StageResults& result_;
    const int32_t n_;
    std::array<LaneSection, count> stage_;
    // Each stage's result of the last step.
    std::array<Float4, count> passed_{};
};

// The draining steps of group `done` beside the filling steps of group
// `next`, so that the two skews keep each other's units busy. Filling step
// d of `next` takes samples up to d of the last stage of `done`, whose
// sample d comes in step d + kSkewSteps of `done`: before it drains, or in
// a draining step no later than d, which goes first. Runs of at least
// kOverlapMinimum samples.
template <class Done, class Next>
inline __attribute__((always_inline)) void overlapSkews(Done& done, Next& next) {
    constexpr int32_t steps = std::max(Done::kSkewSteps, Next::kSkewSteps);
    [&]<int32_t... d>(std::integer_sequence<int32_t, d...>) __attribute__((always_inline)) {
        (
            [&]() __attribute__((always_inline)) {
                if constexpr (d < Done::kSkewSteps) done.template drainStep<d>();
                if constexpr (d < Next::kSkewSteps) next.template fillStep<d>();
            }(),
            ...);
    }(std::make_integer_sequence<int32_t, steps>{});
}

// A group over a run too short for the overlaps.
template <class Group>
inline __attribute__((always_inline)) void runAlone(const StageSlot (&slot)[kSplitStages], const StereoRun& input,
                                                   int32_t from, StageResults& result, int32_t n) {
    Group group(slot, input, from, result, n);
    group.runChecked();
    group.store();
}

// Both groups fill and drain by step numbers alone.
template <class Done, class Next>
constexpr int32_t kOverlapMinimum = std::max(Done::kSkewSteps, Next::kSkewSteps);

// The last stages' results into the bands: each result holds four channels
// (a stereo pair per half) of one sample; four samples at a time they turn
// into four channels of four samples.
inline __attribute__((always_inline)) void storeBands(const StageResults& result, int32_t from, int32_t n,
                                                      StereoRun (&bands)[kNumBands]) {
    float* const channel[3][4] = {
        {bands[0].left, bands[0].right, bands[2].left, bands[2].right},  // band 0 beside band 2
        {nullptr, nullptr, bands[1].left, bands[1].right},               // band 1 in the upper half
        {bands[3].left, bands[3].right, bands[4].left, bands[4].right},  // the last crossover
    };
    const Float4* const last[3] = {result[kFirstAllpassStage + 2], result[kFirstAllpassStage + 1],
                                   result[kFirstAllpassStage - 1]};
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) {
        for (int32_t r = 0; r < 3; ++r) {
            Float4 x[4] = {last[r][j], last[r][j + 1], last[r][j + 2], last[r][j + 3]};
            simd::transpose4(x[0], x[1], x[2], x[3]);
            for (int32_t lane = 0; lane < 4; ++lane)
                if (channel[r][lane] != nullptr) simd::store4(channel[r][lane] + from + j, x[lane]);
        }
    }
    for (; j < n; ++j)
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t lane = 0; lane < 4; ++lane)
                if (channel[r][lane] != nullptr) channel[r][lane][from + j] = last[r][j][lane];
}

// The band split over a run: each sample passes every stage in order, with
// the same operations: each band is its crossover's branch, through the
// allpasses of the crossovers above it.
inline __attribute__((always_inline)) void splitRunWith(const BiquadLaneCoefficients (&coef)[kSplitLaneSets],
              BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
              BiquadState (&allpassState)[2][kAllpassSections], const StereoRun& input,
              int32_t from, int32_t to, StereoRun (&bands)[kNumBands]) {
    BiquadState(&xl)[kNumCrossovers][kCrossoverSections] = crossoverState[0];
    BiquadState(&xr)[kNumCrossovers][kCrossoverSections] = crossoverState[1];
    BiquadState(&al)[kAllpassSections] = allpassState[0];
    BiquadState(&ar)[kAllpassSections] = allpassState[1];
    const auto crossover = [&](int32_t k, int32_t section) {
        const int32_t high = section + 2;  // the highpass sections follow the lowpass ones
        return StageSlot{&coef[k], {&xl[k][section], &xr[k][section], &xl[k][high], &xr[k][high]}};
    };
    // Allpass states: band 0 in slots 0..2, band 1 in 3..4, band 2 in 5.
    const BiquadLaneCoefficients* const allpasses = coef + kNumCrossovers;
    const StageSlot slot[kSplitStages] = {
        crossover(0, 0), crossover(0, 1), crossover(1, 0), crossover(1, 1),
        crossover(2, 0), crossover(2, 1), crossover(3, 0), crossover(3, 1),
        {&allpasses[0], {&al[0], &ar[0], &al[3], &ar[3]}},
        {&allpasses[1], {&al[1], &ar[1], &al[4], &ar[4]}},
        {&allpasses[2], {&al[2], &ar[2], &al[5], &ar[5]}},
    };
    StageResults result;
    const int32_t n = to - from;
    using Low = StageGroup<0, 4>;  // crossovers 0 and 1
    using High = StageGroup<4, 4>;  // crossovers 2 and 3
    using Allpasses = StageGroup<kFirstAllpassStage, 3>;
    if (n >= std::max(kOverlapMinimum<Low, High>, kOverlapMinimum<High, Allpasses>)) {
        Low low(slot, input, from, result, n);
        low.fill();
        low.runFull();
        High high(slot, input, from, result, n);
        overlapSkews(low, high);
        low.store();
        high.runFull();
        Allpasses allpasses(slot, input, from, result, n);
        overlapSkews(high, allpasses);
        high.store();
        allpasses.runFull();
        allpasses.drain();
        allpasses.store();
    } else {
        runAlone<Low>(slot, input, from, result, n);
        runAlone<High>(slot, input, from, result, n);
        runAlone<Allpasses>(slot, input, from, result, n);
    }

    storeBands(result, from, n, bands);
}

// The sectional form of the split: one section (or a crossover branch's
// two) at a time over the whole run, its coefficients and memories in
// registers throughout, in frames of one channel (a double, where there are
// no vector doubles) or of both (two double lanes, left and right, over
// the run's floats interleaved).
template <class D>
struct SplitFrames;
template <>
struct SplitFrames<double> {
    static constexpr int32_t kChannels = 1;
    // The sixteen double registers of armhf's VFP take the coefficients and
    // memories of one crossover branch at a time, or of one allpass; with
    // NEON there are 32.
#if defined(__ARM_NEON)
    static constexpr bool kWideCascades = true;
#else
    static constexpr bool kWideCascades = false;
#endif
    // VFP's multiply-accumulate takes a product into a sum as cheaply as
    // the product alone: a crossover's b0·x, shared by y and s2, would cost
    // an instruction more (the allpass form shares no product).
    static constexpr bool kSharedProducts = false;
    static double broadcast(double c) { return c; }
    static double ofChannels(const double (&v)[kChannels]) { return v[0]; }
    static double channel(double v, int32_t) { return v; }
    static double load(const float* p) { return static_cast<double>(*p); }
    static void store(float* p, double y) { *p = static_cast<float>(y); }
    // Frames one at a time, each stored before the next is loaded.
    static constexpr bool kFramesInPairs = false;
    // The run's input is a channel's own array; the bands' own arrays take
    // the split's results.
    using Input = const float*;
    using Final = float*;
};

// Both channels' arrays of a band.
struct ChannelPair {
    float* left;
    float* right;
};
// Both channels' arrays of the run's input.
struct InputChannels {
    const float* left;
    const float* right;
};
template <>
struct SplitFrames<Double2> {
    using Float2 = float __attribute__((vector_size(8)));
    static constexpr int32_t kChannels = 2;
    // Both branches of a crossover in one pass over the input, a band's
    // allpasses in one.
    static constexpr bool kWideCascades = true;
    // Without a multiply-accumulate (fused ones would round differently),
    // a product that serves twice saves an instruction.
    static constexpr bool kSharedProducts = true;
    static Double2 broadcast(double c) { return Double2{c, c}; }
    static Double2 ofChannels(const double (&v)[kChannels]) { return Double2{v[0], v[1]}; }
    static double channel(const Double2& v, int32_t ch) { return v[ch]; }
    // Through the intrinsics where there are some: GCC splits the generic
    // conversion of two lanes into scalar ones.
    static Double2 load(const float* p) {
#if defined(__aarch64__)
        return vcvt_f64_f32(vld1_f32(p));
#else
        Float2 x;
        std::memcpy(&x, p, sizeof x);
        return __builtin_convertvector(x, Double2);
#endif
    }
    static void store(float* p, Double2 y) {
#if defined(__aarch64__)
        vst1_f32(p, vcvt_f32_f64(y));
#else
        const Float2 x = __builtin_convertvector(y, Float2);
        std::memcpy(p, &x, sizeof x);
#endif
    }
    // m frames from p, or to p, two at a time as one vector of four floats
    // (a conversion of each half): one load or store where frames one by
    // one take two.
    static constexpr bool kFramesInPairs = true;
    template <int32_t m>
    static void loadFrames(const float* in, int32_t j, Double2 (&x)[m]) {
        const float* const p = in + 2 * j;
#if defined(__aarch64__)
        if constexpr (m % 2 == 0) {
            for (int32_t f = 0; f < m; f += 2) {
                const float32x4_t two = vld1q_f32(p + 2 * f);
                x[f] = vcvt_f64_f32(vget_low_f32(two));
                x[f + 1] = vcvt_high_f64_f32(two);
            }
            return;
        }
#endif
        for (int32_t f = 0; f < m; ++f) x[f] = load(p + 2 * f);
    }
    // The same frames from the channels' own arrays: four samples of each
    // channel interleave in two moves, where a pass of its own would first
    // write them out interleaved.
    template <int32_t m>
    static void loadFrames(InputChannels in, int32_t j, Double2 (&x)[m]) {
#if defined(__aarch64__)
        if constexpr (m == 4) {
            const float32x4_t l = vld1q_f32(in.left + j);
            const float32x4_t r = vld1q_f32(in.right + j);
            const float32x4_t first = vzip1q_f32(l, r);
            const float32x4_t second = vzip2q_f32(l, r);
            x[0] = vcvt_f64_f32(vget_low_f32(first));
            x[1] = vcvt_high_f64_f32(first);
            x[2] = vcvt_f64_f32(vget_low_f32(second));
            x[3] = vcvt_high_f64_f32(second);
            return;
        }
#endif
        for (int32_t f = 0; f < m; ++f)
            x[f] = Double2{static_cast<double>(in.left[j + f]), static_cast<double>(in.right[j + f])};
    }
    template <int32_t m>
    static void storeInterleaved(float* p, const Double2 (&y)[m]) {
#if defined(__aarch64__)
        if constexpr (m % 2 == 0) {
            for (int32_t f = 0; f < m; f += 2) vst1q_f32(p + 2 * f, vcvt_high_f32_f64(vcvt_f32_f64(y[f]), y[f + 1]));
            return;
        }
#endif
        for (int32_t f = 0; f < m; ++f) store(p + 2 * f, y[f]);
    }
    // The run's input is the channels' own arrays, and so are the bands'
    // results.
    using Input = InputChannels;
    using Final = ChannelPair;
    // The bands' last results go into their two arrays, m frames from
    // frame j at once: four frames' channels turn into four samples of each
    // channel in two moves, where storing them interleaved and taking them
    // apart afterwards costs a pass of its own.
    template <int32_t m>
    static void storeFrames(const ChannelPair& out, int32_t j, const Double2 (&y)[m]) {
#if defined(__aarch64__)
        if constexpr (m == 4) {
            const float32x4_t a = vcvt_high_f32_f64(vcvt_f32_f64(y[0]), y[1]);
            const float32x4_t b = vcvt_high_f32_f64(vcvt_f32_f64(y[2]), y[3]);
            vst1q_f32(out.left + j, vuzp1q_f32(a, b));
            vst1q_f32(out.right + j, vuzp2q_f32(a, b));
            return;
        }
#endif
        for (int32_t f = 0; f < m; ++f) {
            out.left[j + f] = static_cast<float>(y[f][0]);
            out.right[j + f] = static_cast<float>(y[f][1]);
        }
    }
};

// Where every arithmetic instruction overwrites an operand (VFP), the
// steps keep their memories in place only in the order written. Two
// passes would interleave the frames and add moves: the scheduling before
// register allocation, and the expansion that computes a value used once
// where it is used (a memory in the next frame's step). On aarch64 the
// register allocator takes the function as one region: its regions per
// loop move the memories between registers and the stack at the borders
// of the frame loops.
#if defined(__arm__)
#define VSB_SPLIT_REGISTER_ORDER __attribute__((optimize("no-schedule-insns", "no-tree-ter")))
#elif defined(__aarch64__)
#define VSB_SPLIT_REGISTER_ORDER __attribute__((optimize("ira-region=one")))
#else
#define VSB_SPLIT_REGISTER_ORDER
#endif

// What a cascade's sections share, bit for bit, as the crossover design
// makes them: their steps then take one value for the equal coefficients,
// fewer registers, and a product computed once gives the bits of the two it
// stands for (1·x is x). Checked once per run: other coefficients take the
// general form.
enum class SectionForm {
    kGeneral,
    kSharedPoles,  // every branch with the first one's a1, a2
    kCrossover,    // shared poles, and b2 = b0 in each section
    kAllpass,      // (b0, b1, b2) = (a2, a1, 1)
};

inline bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// Whether section c has the form, its first branch's counterpart `first`.
inline bool hasForm(SectionForm form, const BiquadCoefficients& c, const BiquadCoefficients& first) {
    const bool poles = sameBits(c.a1, first.a1) && sameBits(c.a2, first.a2);
    switch (form) {
        case SectionForm::kSharedPoles: return poles;
        case SectionForm::kCrossover: return poles && sameBits(c.b2, c.b0);
        case SectionForm::kAllpass: return sameBits(c.b0, c.a2) && sameBits(c.b1, c.a1) && sameBits(c.b2, 1.0);
        case SectionForm::kGeneral: break;
    }
    return true;
}

// The memories of one section in each channel of a frame.
template <class D>
using FrameStates = std::array<BiquadState*, SplitFrames<D>::kChannels>;

// A section's coefficients in frames of D, those that the form shares
// taken from one place; `first` is its first branch's counterpart.
template <class D>
struct FrameCoefficients {
    D b0, b1, b2, a1, a2;
};
template <class D, SectionForm form>
inline __attribute__((always_inline)) FrameCoefficients<D> frameCoefficients(const BiquadCoefficients& from,
                                                                             const BiquadCoefficients& first) {
    using Frames = SplitFrames<D>;
    const bool shared = form == SectionForm::kSharedPoles || form == SectionForm::kCrossover;
    const double a1 = shared ? first.a1 : from.a1;
    const double a2 = shared ? first.a2 : from.a2;
    const double b0 = form == SectionForm::kAllpass ? a2 : from.b0;
    const double b1 = form == SectionForm::kAllpass ? a1 : from.b1;
    const double b2 = form == SectionForm::kAllpass ? 1.0 : form == SectionForm::kCrossover ? b0 : from.b2;
    return {Frames::broadcast(b0), Frames::broadcast(b1), Frames::broadcast(b2), Frames::broadcast(a1),
            Frames::broadcast(a2)};
}

// A section's memories in each channel of a frame, and back. By value, not
// through the memories' addresses: that would keep them in memory, stored
// on every frame.
template <class D>
inline __attribute__((always_inline)) void loadMemories(const FrameStates<D>& state, D& s1, D& s2) {
    constexpr int32_t w = SplitFrames<D>::kChannels;
#if defined(__aarch64__)
    // Each channel's pair of memories in one move, the two pairs crossed
    // into the memories' lanes.
    if constexpr (w == 2) {
        const float64x2_t left = vld1q_f64(&state[0]->s1);
        const float64x2_t right = vld1q_f64(&state[1]->s1);
        s1 = vzip1q_f64(left, right);
        s2 = vzip2q_f64(left, right);
        return;
    }
#endif
    double m1[w];
    double m2[w];
    for (int32_t ch = 0; ch < w; ++ch) {
        m1[ch] = state[ch]->s1;
        m2[ch] = state[ch]->s2;
    }
    s1 = SplitFrames<D>::ofChannels(m1);
    s2 = SplitFrames<D>::ofChannels(m2);
}
template <class D>
inline __attribute__((always_inline)) void storeMemories(const D& s1, const D& s2, const FrameStates<D>& state) {
#if defined(__aarch64__)
    if constexpr (SplitFrames<D>::kChannels == 2) {
        vst1q_f64(&state[0]->s1, vzip1q_f64(s1, s2));
        vst1q_f64(&state[1]->s1, vzip2q_f64(s1, s2));
        return;
    }
#endif
    for (int32_t ch = 0; ch < SplitFrames<D>::kChannels; ++ch)
        *state[ch] = {SplitFrames<D>::channel(s1, ch), SplitFrames<D>::channel(s2, ch)};
}

// `frames.operator()<m>(j)` over a run of n frames from frame 0: four at a
// time, then two, then one.
template <class Frames>
inline __attribute__((always_inline)) void byFours(int32_t n, const Frames& frames) {
    int32_t j = 0;
    for (; j + 4 <= n; j += 4) frames.template operator()<4>(j);
    if (j + 2 <= n) {
        frames.template operator()<2>(j);
        j += 2;
    }
    if (j < n) frames.template operator()<1>(j);
}

// step(x, i, f) for frames j + f, f = 0 .. m - 1, of the input in, x the
// frame and i its first float. With frames in pairs, all m are loaded
// before the first step (in place, frame j + f is still read before it is
// written); one by one, each where its step takes it.
template <class D, int32_t m, class In, class Step>
inline __attribute__((always_inline)) void eachFrame(const In in, int32_t j, const Step& step) {
    using Frames = SplitFrames<D>;
    constexpr int32_t w = Frames::kChannels;
    if constexpr (Frames::kFramesInPairs) {
        D x[m];
        Frames::template loadFrames<m>(in, j, x);
        [&]<int32_t... f>(std::integer_sequence<int32_t, f...>) __attribute__((always_inline)) {
            (step(x[f], (j + f) * w, f), ...);
        }(std::make_integer_sequence<int32_t, m>{});
    } else {
        [&]<int32_t... f>(std::integer_sequence<int32_t, f...>) __attribute__((always_inline)) {
            (step(Frames::load(in + (j + f) * w), (j + f) * w, f), ...);
        }(std::make_integer_sequence<int32_t, m>{});
    }
}

// B branches from one input, each N sections in a cascade, over a run of n
// frames (in place or not), rounded to float between sections as the lanes
// are. Out: frames like the input's (float*), or a band's ChannelPair.
template <class D, int32_t B, int32_t N, SectionForm form, class In, class Out>
inline __attribute__((always_inline)) void cascadesRun(const BiquadCoefficients* const (&coef)[B][N],
                                                       const FrameStates<D> (&state)[B][N], const In in,
                                                       const Out (&out)[B], int32_t n) {
    constexpr bool kFrames = std::is_same_v<Out, float*>;
    using Frames = SplitFrames<D>;
    constexpr int32_t w = Frames::kChannels;
    FrameCoefficients<D> c[B][N];
    D s1[B][N];
    D s2[B][N];
    for (int32_t r = 0; r < B; ++r)
        for (int32_t k = 0; k < N; ++k) {
            c[r][k] = frameCoefficients<D, form>(*coef[r][k], *coef[0][k]);
            loadMemories(state[r][k], s1[r][k], s2[r][k]);
        }
    // The frame at in + i through every section (into channel pairs, the
    // last results wait in last[r][f]). Each output is rounded (or stored)
    // before the memories advance: its last use is then the product that
    // starts the new s2, which takes y's register, while the new s1 takes
    // the old s2's. So s1 and s2 trade registers from frame to frame, and
    // an even number of frames per iteration brings them back without a
    // move: four, the loop's own steps then a small share.
    const auto frame = [&](const D& x, int32_t i, int32_t f, auto& last) __attribute__((always_inline)) {
        for (int32_t r = 0; r < B; ++r) {
            D v = x;
            for (int32_t k = 0; k < N; ++k) {
                const FrameCoefficients<D>& ck = c[r][k];
                D y;
                D withS2;
                D b2x;
                float rounded[w];
                biquadOutput(ck.b0, v, s1[r][k], y);
                if constexpr (kFrames && !Frames::kFramesInPairs) Frames::store(k + 1 < N ? rounded : out[r] + i, y);
                else if (k + 1 < N) Frames::store(rounded, y);
                else last[r][f] = y;
                biquadProducts(ck.b1, ck.b2, v, s2[r][k], withS2, b2x);
                biquadMemories(ck.a1, ck.a2, y, withS2, b2x, s1[r][k], s2[r][k]);
                if (k + 1 < N) v = Frames::load(rounded);
            }
        }
    };
    // Frames j .. j + m - 1.
    const auto frames = [&]<int32_t m>(int32_t j) __attribute__((always_inline)) {
        D last[B][m];
        eachFrame<D, m>(in, j, [&](const D& x, int32_t i, int32_t f) __attribute__((always_inline)) {
            frame(x, i, f, last);
        });
        for (int32_t r = 0; r < B; ++r) {
            if constexpr (!kFrames) Frames::template storeFrames<m>(out[r], j, last[r]);
            else if constexpr (Frames::kFramesInPairs) Frames::template storeInterleaved<m>(out[r] + j * w, last[r]);
        }
    };
    byFours(n, frames);
    for (int32_t r = 0; r < B; ++r)
        for (int32_t k = 0; k < N; ++k) storeMemories(s1[r][k], s2[r][k], state[r][k]);
}

// Which forms a run's coefficients have (see SectionForm), found once for
// all its channels: per crossover whether its branches have the wide
// cascades' form, and whether all allpasses have theirs.
template <class D>
struct SplitForms {
    static constexpr SectionForm kCrossover =
        SplitFrames<D>::kSharedProducts ? SectionForm::kCrossover : SectionForm::kSharedPoles;

    bool crossover[kNumCrossovers];
    bool allpasses;

    explicit SplitForms(const CrossoverStage (&coef)[kNumCrossovers]) : allpasses(true) {
        for (int32_t k = 0; k < kNumCrossovers; ++k) {
            const CrossoverStage& c = coef[k];
            crossover[k] = hasForm(kCrossover, c.lowpass, c.lowpass) && hasForm(kCrossover, c.highpass, c.lowpass);
        }
        // The first crossover's allpass has no band to pass.
        for (int32_t k = 1; k < kNumCrossovers; ++k)
            allpasses = allpasses && hasForm(SectionForm::kAllpass, coef[k].allpass, coef[k].allpass);
    }
};

// Crossover stage `coef` over a run of n frames from `in`: its lowpass
// branch into `low`, its highpass one into `high`; `state` its sections'
// memories (the lowpass pair, then the highpass one).
template <class D, class In, class Out>
inline __attribute__((always_inline)) void crossoverRun(const CrossoverStage& coef, bool hasForm,
                                                        const FrameStates<D> (&state)[kCrossoverSections],
                                                        const In in, const Out& low, const Out& high, int32_t n) {
    const BiquadCoefficients* const lowpass = &coef.lowpass;
    const BiquadCoefficients* const highpass = &coef.highpass;
    if constexpr (!SplitFrames<D>::kWideCascades) {
        cascadesRun<D, 1, 2, SectionForm::kGeneral>({{lowpass, lowpass}}, {{state[0], state[1]}}, in, {low}, n);
        cascadesRun<D, 1, 2, SectionForm::kGeneral>({{highpass, highpass}}, {{state[2], state[3]}}, in, {high}, n);
    } else {
        const BiquadCoefficients* const branches[2][2] = {{lowpass, lowpass}, {highpass, highpass}};
        const FrameStates<D> branchStates[2][2] = {{state[0], state[1]}, {state[2], state[3]}};
        if (hasForm) {
            cascadesRun<D, 2, 2, SplitForms<D>::kCrossover>(branches, branchStates, in, {low, high}, n);
        } else {
            cascadesRun<D, 2, 2, SectionForm::kGeneral>(branches, branchStates, in, {low, high}, n);
        }
    }
}

// The band split over a run of n frames, section by section: the same
// sections with the same memories as the lanes (see splitRunWith), `channel`
// the channels of a frame. `band` holds the frames of bands 0..2 until
// their allpasses, and the highpass branch runs on in band 4's; the bands'
// results go into `final` (with one channel, the same arrays).
template <class D>
VSB_SPLIT_REGISTER_ORDER void splitFramesRun(const CrossoverStage (&coef)[kNumCrossovers], const SplitForms<D>& forms,
                    BiquadState (&crossover)[2][kNumCrossovers][kCrossoverSections],
                    BiquadState (&allpass)[2][kAllpassSections], int32_t channel,
                    const typename SplitFrames<D>::Input input, int32_t n, float* const (&band)[kNumBands],
                    const typename SplitFrames<D>::Final (&final)[kNumBands]) {
    constexpr int32_t w = SplitFrames<D>::kChannels;
    float* const last = band[kNumBands - 1];
    const auto crossoverStage = [&](int32_t k, const auto& in, const auto& low, const auto& high)
                                    __attribute__((always_inline)) {
        FrameStates<D> s[kCrossoverSections];
        for (int32_t section = 0; section < kCrossoverSections; ++section)
            for (int32_t ch = 0; ch < w; ++ch) s[section][ch] = &crossover[channel + ch][k][section];
        crossoverRun<D>(coef[k], forms.crossover[k], s, in, low, high, n);
    };
    // Crossover 0 takes the run's input, each later one the highpass branch
    // of the one before, in band 4's frames.
    if constexpr (std::is_same_v<typename SplitFrames<D>::Final, float*>) {
        // One channel: the input an array like band 4's, the bands' frames
        // their results' arrays.
        const float* rest = input;
        for (int32_t k = 0; k < kNumCrossovers; ++k) {
            crossoverStage(k, rest, band[k], last);
            rest = last;
        }
    } else {
        crossoverStage(0, input, band[0], last);
        for (int32_t k = 1; k < kNumCrossovers; ++k) {
            if (k + 1 < kNumCrossovers)
                crossoverStage(k, last, band[k], last);
            else
                crossoverStage(k, last, final[k], final[k + 1]);
        }
    }
    // Band 0 through the allpasses of crossovers 1..3, band 1 through those
    // of 2 and 3, band 2 through that of 3; their memories in that order
    // from kFirstMemory[band]. Band b's allpasses i .. i + count - 1:
    constexpr int32_t kFirstMemory[3] = {0, 3, 5};
    const auto allpasses = [&]<int32_t count>(int32_t b, int32_t i) __attribute__((always_inline)) {
        const BiquadCoefficients* stageCoef[1][count];
        FrameStates<D> s[1][count];
        for (int32_t j = 0; j < count; ++j) {
            stageCoef[0][j] = &coef[b + 1 + i + j].allpass;
            for (int32_t ch = 0; ch < w; ++ch) s[0][j][ch] = &allpass[channel + ch][kFirstMemory[b] + i + j];
        }
        if (forms.allpasses) {
            cascadesRun<D, 1, count, SectionForm::kAllpass>(stageCoef, s, band[b], {final[b]}, n);
        } else {
            cascadesRun<D, 1, count, SectionForm::kGeneral>(stageCoef, s, band[b], {final[b]}, n);
        }
    };
    if constexpr (SplitFrames<D>::kWideCascades) {
        allpasses.template operator()<3>(0, 0);
        allpasses.template operator()<2>(1, 0);
        allpasses.template operator()<1>(2, 0);
    } else {
        for (int32_t b = 0; b < kNumCrossovers - 1; ++b)
            for (int32_t i = 0; b + 1 + i < kNumCrossovers; ++i) allpasses.template operator()<1>(b, i);
    }
}

// The sectional form where it takes fewer instructions: on ARM, where the
// lanes' skew buys nothing on the narrow cores that count them.
#if defined(__arm__) || defined(__aarch64__)
constexpr bool kSectional = true;
#else
constexpr bool kSectional = false;
#endif

#if !defined(VSB_NEON_PASS)
VSB_LANE_VARIANTS
void splitRun(const BiquadLaneCoefficients (&coef)[kSplitLaneSets],
              BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
              BiquadState (&allpassState)[2][kAllpassSections], const StereoRun& input,
              int32_t from, int32_t to, StereoRun (&bands)[kNumBands]) {
    splitRunWith(coef, crossoverState, allpassState, input, from, to, bands);
}
#endif

}  // namespace

// The sectional split of a run as a kernel with variants: on armhf the NEON
// one has the 32 double registers that come with NEON.
void VSB_VARIANT_NAME(splitSectionalRun)(const CrossoverStage (&coef)[kNumCrossovers],
                                         BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
                                         BiquadState (&allpassState)[2][kAllpassSections], const StereoRun& input,
                                         int32_t from, int32_t to, StereoRun (&bands)[kNumBands]);
#if defined(__arm__)
void splitSectionalRunNeon(const CrossoverStage (&coef)[kNumCrossovers],
                           BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
                           BiquadState (&allpassState)[2][kAllpassSections], const StereoRun& input, int32_t from,
                           int32_t to, StereoRun (&bands)[kNumBands]);
#endif

void VSB_VARIANT_NAME(splitSectionalRun)(const CrossoverStage (&coef)[kNumCrossovers],
                                         BiquadState (&crossoverState)[2][kNumCrossovers][kCrossoverSections],
                                         BiquadState (&allpassState)[2][kAllpassSections], const StereoRun& input,
                                         int32_t from, int32_t to, StereoRun (&bands)[kNumBands]) {
    VSB_NEON_DISPATCH(splitSectionalRunNeon(coef, crossoverState, allpassState, input, from, to, bands));
    const int32_t n = to - from;
    if constexpr (simd::kVectorDoubles) {
        // Both channels of a frame side by side, the run interleaved from
        // the first crossover's input until the bands' last sections.
        float frames[kNumBands][2 * kRunSamples];
        float* const band[kNumBands] = {frames[0], frames[1], frames[2], nullptr, frames[4]};  // band 3: final
        ChannelPair final[kNumBands];
        for (int32_t b = 0; b < kNumBands; ++b) final[b] = {bands[b].left + from, bands[b].right + from};
        const InputChannels in{input.left + from, input.right + from};
        splitFramesRun<Double2>(coef, SplitForms<Double2>(coef), crossoverState, allpassState, 0, in, n, band, final);
    } else {
        float* const left[kNumBands] = {bands[0].left + from, bands[1].left + from, bands[2].left + from,
                                        bands[3].left + from, bands[4].left + from};
        float* const right[kNumBands] = {bands[0].right + from, bands[1].right + from, bands[2].right + from,
                                         bands[3].right + from, bands[4].right + from};
        const SplitForms<double> forms(coef);
        splitFramesRun<double>(coef, forms, crossoverState, allpassState, 0, input.left + from, n, left, left);
        splitFramesRun<double>(coef, forms, crossoverState, allpassState, 1, input.right + from, n, right, right);
    }
}

#if !defined(VSB_NEON_PASS)
void LimiterEngine::splitBandsRun(const StereoRun& input, int32_t from, int32_t to,
                                    StereoRun (&bands)[kNumBands]) {
    if constexpr (kSectional) {
        splitSectionalRun(crossoverCoef, crossoverState, allpassState, input, from, to, bands);
    } else {
        splitRun(splitLaneCoef, crossoverState, allpassState, input, from, to, bands);
    }
}
#endif

}  // namespace vsb
