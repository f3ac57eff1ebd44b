#include "SlidingMaximum.h"

namespace vsb {

namespace {

inline int32_t nextSlot(int32_t i) { return i == kSlidingMaximumCapacity - 1 ? 0 : i + 1; }
inline int32_t previousSlot(int32_t i) { return i == 0 ? kSlidingMaximumCapacity - 1 : i - 1; }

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

}  // namespace vsb
