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
    // window and the maximum of the block so far. Times are distinct and the
    // clock moves by one per sample, so at most one old entry leaves per sample.
    const uint64_t start = clock;
    const int32_t oldTail = tail;
    int32_t oldHead = head;
    float blockMax = -INFINITY;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t now = start + static_cast<uint64_t>(i);
        const bool leaves = oldHead != oldTail && time[oldHead] + kLookaheadSamples < now;
        oldHead = leaves ? nextSlot(oldHead) : oldHead;
        blockMax = d[i] > blockMax ? d[i] : blockMax;
        const float oldMax = oldHead != oldTail ? value[oldHead] : -INFINITY;
        maxima[i] = oldMax > blockMax ? oldMax : blockMax;
    }

    // The queue after the block: the old entries still in the window and larger
    // than every new value, then each new value larger than all after it.
    head = oldHead;
    tail = oldTail;
    while (tail != head && value[previousSlot(tail)] <= blockMax) tail = previousSlot(tail);

    bool keep[kSlidingMaximumBlock];
    float later = -INFINITY;
    for (int32_t i = n - 1; i >= 0; --i) {
        keep[i] = d[i] > later;
        later = keep[i] ? d[i] : later;
    }
    for (int32_t i = 0; i < n; ++i) {
        value[tail] = d[i];
        time[tail] = start + static_cast<uint64_t>(i);
        tail = keep[i] ? nextSlot(tail) : tail;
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
