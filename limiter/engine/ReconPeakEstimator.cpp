#include "ReconPeakEstimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineMath.h"
#include "SimdLanes.h"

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

// The block kernel works on vectors of consecutive samples, one per lane,
// in groups that share each tap: a group keeps three sums per vector and its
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
#else
// Plain VFP scalars (without vector registers GCC keeps vector values in
// memory): twelve sums and four samples within the 32 registers.
constexpr int32_t kLanes = 1;
constexpr int32_t kGroupVectors = 4;
using Lanes = float;
using LanesInMemory = float;

inline void takeMagnitude(Lanes& v) { v = std::fabs(v); }
#endif

// The samples before the block that the filters still reach.
constexpr int32_t kPast = kInterpolationTaps - 1;
constexpr int32_t kLineLength = kPast + kReconBlockSamples + kLanes;
constexpr int32_t kBlockVectors = (kReconBlockSamples + kLanes - 1) / kLanes;

using Line = float[kLineLength];

// One output vector: where its newest samples lie, where its peaks go and
// how many of its lanes are samples of the run.
struct VectorTask {
    const float* newest;
    float* peak;
    int32_t count;
};

// Each lane is one sample's estimate: the three phase sums run side by side,
// every one over k = 0..47 in order with a separate multiply and add, exactly
// as process() sums them.
template <int32_t G>
__attribute__((always_inline)) inline void reconGroup(const float (&taps)[kInterpolationPhases][kInterpolationTaps],
                                                      const VectorTask* task) {
    const float* newest[G];
    for (int32_t g = 0; g < G; ++g) newest[g] = task[g].newest;
    Lanes sum[G][kInterpolationPhases] = {};
    for (int32_t k = 0; k < kInterpolationTaps; ++k) {
        Lanes h[G];
        for (int32_t g = 0; g < G; ++g) h[g] = *reinterpret_cast<const LanesInMemory*>(newest[g] - k);
        for (int32_t p = 0; p < kInterpolationPhases; ++p) {
            const float tap = taps[p][k];
            for (int32_t g = 0; g < G; ++g) {
                const Lanes product = tap * h[g];
                sum[g][p] = sum[g][p] + product;
            }
        }
    }
    for (int32_t g = 0; g < G; ++g) {
        Lanes peak = *reinterpret_cast<const LanesInMemory*>(newest[g]);
        takeMagnitude(peak);
        for (int32_t p = 0; p < kInterpolationPhases; ++p) {
            Lanes m = sum[g][p];
            takeMagnitude(m);
            peak = m > peak ? m : peak;
        }
        // Whole vectors as one store; only the last vector of a run is partial.
        if (task[g].count == kLanes) {
            std::memcpy(task[g].peak, &peak, sizeof peak);
        } else {
            std::memcpy(task[g].peak, &peak, sizeof(float) * static_cast<size_t>(task[g].count));
        }
    }
}

VSB_WIDE_KERNEL
void reconKernel(const float (&taps)[kInterpolationPhases][kInterpolationTaps], const VectorTask* tasks,
                 int32_t count) {
    // Both channels give the same number of vectors, so the count is even
    // and what the full groups leave can go in pairs (one group fewer when
    // it would be odd): a single vector would leave its sums waiting on
    // their own adds.
    int32_t groups = count / kGroupVectors;
    if ((count - groups * kGroupVectors) % 2 != 0) --groups;
    int32_t i = 0;
    for (; i < groups * kGroupVectors; i += kGroupVectors) reconGroup<kGroupVectors>(taps, tasks + i);
    for (; i < count; i += 2) reconGroup<2>(taps, tasks + i);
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
    const float input[2] = {x.left, x.right};
    float peak[2] = {std::fabs(x.left), std::fabs(x.right)};
    for (int32_t c = 0; c < 2; ++c) {
        float* const h = history[c];
        std::copy(h + 1, h + kInterpolationTaps, h);
        h[kInterpolationTaps - 1] = input[c];
        const float* const newest = h + kInterpolationTaps - 1;
        for (int32_t phase = 0; phase < kInterpolationPhases; ++phase) {
            const float* const t = taps[phase];
            float y = 0.0f;
            for (int32_t k = 0; k < kInterpolationTaps; ++k) {
                const float product = t[k] * newest[-k];
                y = y + product;
            }
            const float magnitude = std::fabs(y);
            if (magnitude > peak[c]) peak[c] = magnitude;
        }
    }
    return {peak[0], peak[1]};
}

void ReconPeakEstimator::processBlock(const float* left, const float* right, int32_t n, float* peakLeft,
                                      float* peakRight) {
    // Per channel one line: the 47 older samples, the run, then zeros for
    // the unused lanes of its last vector.
    Line line[2];
    const float* const input[2] = {left, right};
    float* const peaks[2] = {peakLeft, peakRight};
    VectorTask tasks[2 * kBlockVectors];
    int32_t taskCount = 0;
    for (int32_t c = 0; c < 2; ++c) {
        std::copy_n(history[c] + 1, kPast, line[c]);
        std::copy_n(input[c], n, line[c] + kPast);
        std::fill_n(line[c] + kPast + n, kLanes, 0.0f);
        for (int32_t i = 0; i < n; i += kLanes) {
            tasks[taskCount++] = {line[c] + kPast + i, peaks[c] + i, std::min(kLanes, n - i)};
        }
    }

    reconKernel(taps, tasks, taskCount);

    // The newest 48 samples of the line, as n single steps would leave them.
    for (int32_t c = 0; c < 2; ++c) std::copy_n(line[c] + n - 1, kInterpolationTaps, history[c]);
}

}  // namespace vsb
