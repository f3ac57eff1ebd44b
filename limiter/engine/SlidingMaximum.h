// Maximum of a detector over the current sample and the 192 before it, as a
// monotone queue in a fixed ring (amortised O(1) per sample). A caller that
// needs no maxima for a while (an idle limiter) may defer the queue's work:
// the values then only go into a short ring of recent values, from which the
// queue is rebuilt when maxima are needed again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Run.h"
#include "lanes/Lanes.h"

namespace vsb {

constexpr int32_t kLookaheadSamples = 192;
constexpr int32_t kSlidingMaximumCapacity = 512;

static_assert((kSlidingMaximumCapacity & (kSlidingMaximumCapacity - 1)) == 0, "ring index by mask");
// A run is shorter than the window: no value pushed within a run leaves the
// window during that run.
static_assert(kRunSamples <= kLookaheadSamples);
// Values that can still be in the queue: the newest push and the 192 before it.
constexpr int32_t kWindowSamples = kLookaheadSamples + 1;
// The ring of deferred values: the newest kWindowSamples values survive a run
// being added on top of them.
constexpr int32_t kDeferredCapacity = 256;
static_assert((kDeferredCapacity & (kDeferredCapacity - 1)) == 0, "ring index by mask");
static_assert(kDeferredCapacity >= kWindowSamples + kRunSamples - 1);
constexpr uint64_t kDeferredSlotMask = kDeferredCapacity - 1;

// Half of a deferred run, moved in vectors of eight lanes (of four on armhf
// without NEON, where GCC moves eight through the core registers and the
// stack; NEON moves take several registers at once, see moveHalf): a fixed
// move of the whole array would be split into as many 16-byte moves, and a
// short run needs only its first half.
constexpr int32_t kDeferHalf = kRunSamples / 2;
#if defined(__arm__)
using DeferMove = simd::Float4;
#else
using DeferMove = simd::Float8;
#endif
constexpr int32_t kDeferMoveLanes = sizeof(DeferMove) / sizeof(float);
static_assert(kDeferHalf % kDeferMoveLanes == 0);

struct SlidingMaximum {
    // Entries from head (oldest, largest) to tail (newest), decreasing.
    float value[kSlidingMaximumCapacity] = {};
    uint64_t time[kSlidingMaximumCapacity] = {};
    uint64_t clock = 0;
    int32_t head = 0;
    int32_t tail = 0;
    // Deferred: the queue holds the values before `clock`; the `deferred`
    // values from clock on wait in `recent` (value of time t at t mod the
    // capacity). `deferredBound` is at least every one of them and every
    // entry of the queue.
    // (kRunSamples more: a run is stored whole, the part past the
    // ring's end copied to its start.)
    float recent[kDeferredCapacity + kRunSamples] = {};
    int32_t deferred = 0;
    float deferredBound = 0.0f;

    // Pushes d[0..n) (1 ≤ n ≤ kRunSamples, each value ≥ +0 as the
    // limiter's detectors are: no NaN, no negative value) on each of two
    // windows, as for the two channels of a stereo detector, sharing one pass
    // over the run, and writes each window's maximum after each push: the
    // largest value of the push and the 192 before it. The live entries of
    // the queues are those of pushing the values one by one.
    static void slidePair(SlidingMaximum& first, SlidingMaximum& second, const float* dFirst,
                                 const float* dSecond, int32_t n, float* maximaFirst, float* maximaSecond);
#if defined(__arm__)
    // The same with NEON lanes, for the CPUs that have them.
    static void slidePairNeon(SlidingMaximum& first, SlidingMaximum& second, const float* dFirst,
                              const float* dSecond, int32_t n, float* maximaFirst, float* maximaSecond);
#endif

    // Pushes d[0..n) (1 ≤ n ≤ kRunSamples, values as for
    // slidePair) without moving the queue on; `bound` is at least every
    // one of them and upperBound(), as a caller that has just tested the
    // window against it knows. The next call that needs the queue catches up
    // first. (Inline: it is a few moves, called for every idle window of a run.)
    // (Always inlined: the kernels of armhf's NEON pass call it as well, and
    // an out-of-line copy from there may not serve the others.)
    [[gnu::always_inline]] void defer(const float (&d)[kRunSamples], int32_t n, float bound) {
        deferredBound = bound;
        // Whole halves of the array in fixed moves: what lands past the run
        // holds the slots of values older than any that can still be needed,
        // and newer runs overwrite it before it is read.
        // The fields read once, before the moves (which GCC takes to touch them).
        const uint64_t queueClock = clock;
        int32_t waiting = deferred;
        const int32_t at = static_cast<int32_t>((queueClock + static_cast<uint64_t>(waiting)) & kDeferredSlotMask);
        float* to = recent + at;
        const float* from = d;
        moveHalf(to, from);
        if (n > kDeferHalf) moveHalf(to, from);
        if (at + n > kDeferredCapacity) {
            const int32_t pastRingEnd = at + n - kDeferredCapacity;
            std::memcpy(recent, recent + kDeferredCapacity, sizeof(float) * static_cast<size_t>(pastRingEnd));
        }
        waiting += n;
        if (waiting > kWindowSamples) {
            // Every queue entry and the older deferred values have left the
            // window of the next push: the rebuilt queue starts empty.
            clock = queueClock + static_cast<uint64_t>(waiting - kWindowSamples);
            waiting = kWindowSamples;
            head = tail;
        }
        deferred = waiting;
    }

    // Moves a half and steps both pointers past it.
    [[gnu::always_inline]] static void moveHalf(float*& to, const float*& from) {
#if defined(__aarch64__)
        // Four registers a load and a store, each stepping its pointer (GCC
        // forms the second half's addresses anew from the run's start).
        static_assert(kDeferHalf == 32);
        using Half = float[kDeferHalf];
        asm("ld1 {v16.4s-v19.4s}, [%1], #64\n\tld1 {v20.4s-v23.4s}, [%1], #64\n\t"
            "st1 {v16.4s-v19.4s}, [%0], #64\n\tst1 {v20.4s-v23.4s}, [%0], #64"
            : "+r"(to), "+r"(from), "=m"(*reinterpret_cast<Half*>(to))
            : "m"(*reinterpret_cast<const Half*>(from))
            : "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23");
#elif defined(__arm__) && defined(__ARM_NEON)
        // The whole half in d16..d31: one load and one store.
        static_assert(kDeferHalf * sizeof(float) == 16 * sizeof(double));
        using Half = float[kDeferHalf];
        asm("vldmia %2, {d16-d31}\n\tvstmia %1, {d16-d31}"
            : "=m"(*reinterpret_cast<Half*>(to))
            : "r"(to), "r"(from), "m"(*reinterpret_cast<const Half*>(from))
            : "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29",
              "d30", "d31");
#else
        for (int32_t j = 0; j < kDeferHalf; j += kDeferMoveLanes) {
            DeferMove v;
            std::memcpy(&v, from + j, sizeof v);
            std::memcpy(to + j, &v, sizeof v);
        }
#endif
#if !defined(__aarch64__)
        to += kDeferHalf;
        from += kDeferHalf;
#endif
    }

    // Brings the queue up to date with the deferred values: the live entries
    // are then those of pushing every value in turn. (The test inline: most
    // calls find nothing deferred.)
    [[gnu::always_inline]] void catchUp() {
        if (deferred != 0) catchUpDeferred();
    }
    void catchUpDeferred();

    // The largest live entry (the head), +0 for an empty queue: no window
    // maximum until the next push exceeds it, nor the larger of it and that
    // push. Only for a queue that is up to date.
    float largestEntry() const { return head != tail ? value[head] : 0.0f; }

    // At least every live entry and deferred value: largestEntry once caught up.
    float upperBound() const { return deferred > 0 ? deferredBound : largestEntry(); }

    // Number of live entries in the queue.
    int32_t size() const {
        const int32_t n = tail - head;
        return n < 0 ? n + kSlidingMaximumCapacity : n;
    }
};

}  // namespace vsb
