#include "SlidingMaximum.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vsb {

namespace {

constexpr int32_t kSlotMask = kSlidingMaximumCapacity - 1;

inline int32_t nextSlot(int32_t i) { return (i + 1) & kSlotMask; }
inline int32_t previousSlot(int32_t i) { return (i - 1) & kSlotMask; }

}  // namespace

float SlidingMaximum::process(float d) {
    // Entries older than the window (the new sample plus the 192 before it) leave first.
    while (head != tail && time[head] + kLookaheadSamples < clock) head = nextSlot(head);

    // Entries not larger than d can never be the maximum again.
    while (tail != head && value[previousSlot(tail)] <= d) tail = previousSlot(tail);

    value[tail] = d;
    time[tail] = clock;
    clock = clock + 1;
    tail = nextSlot(tail);
    return value[head];
}

void SlidingMaximum::processBlock(const float* d, int32_t n, float* maxima) {
    // The window maximum is the larger of the oldest queue entry still in the
    // window and the maximum of the block so far. The old entries head the
    // queue one after the other: entry e stays in the window up to the step
    // at which the clock reaches time[e] + 192.
    const uint64_t start = clock;
    const int32_t oldTail = tail;
    float oldMax[kSlidingMaximumBlock];
    int32_t i = 0;
    int32_t oldHead = head;
    while (i < n && oldHead != oldTail) {
        const int64_t lastStep =
            static_cast<int64_t>(time[oldHead] + kLookaheadSamples) - static_cast<int64_t>(start);
        const int32_t end = lastStep >= n - 1 ? n : static_cast<int32_t>(lastStep + 1);
        for (; i < end; ++i) oldMax[i] = value[oldHead];
        if (end < n) oldHead = nextSlot(oldHead);
    }
    for (; i < n; ++i) oldMax[i] = -INFINITY;

    float blockMax = -INFINITY;
    for (int32_t j = 0; j < n; ++j) {
        blockMax = d[j] > blockMax ? d[j] : blockMax;
        maxima[j] = oldMax[j] > blockMax ? oldMax[j] : blockMax;
    }

    // The queue after the block: the old entries still in the window and larger
    // than every new value, then each new value larger than all after it.
    head = oldHead;
    tail = oldTail;
    while (tail != head && value[previousSlot(tail)] <= blockMax) tail = previousSlot(tail);

    // Written without branches: whether a value stays is pure data.
    int32_t keep[kSlidingMaximumBlock];
    float later = -INFINITY;
    for (int32_t j = n - 1; j >= 0; --j) {
        keep[j] = d[j] > later ? 1 : 0;
        later = d[j] > later ? d[j] : later;
    }
    for (int32_t j = 0; j < n; ++j) {
        value[tail] = d[j];
        time[tail] = start + static_cast<uint64_t>(j);
        tail = (tail + keep[j]) & kSlotMask;
    }
    clock = start + static_cast<uint64_t>(n);
}

void SlidingMaximum::clear() {
    std::fill(std::begin(value), std::end(value), 0.0f);
    std::fill(std::begin(time), std::end(time), uint64_t{0});
    clock = 0;
    head = 0;
    tail = 0;
}

}  // namespace vsb
