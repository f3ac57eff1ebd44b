// Watches the audio thread: while an AudioScope is open on a thread, every
// call of malloc, calloc, realloc, free, operator new/delete or
// pthread_mutex_lock made on that thread is counted. The interposed functions
// live in RealtimeGuard.cpp; they are left out of sanitizer builds, whose
// runtimes own the allocator.
#pragma once

#include <cstdint>

namespace vsbval {

struct RealtimeCounts {
    uint64_t allocations = 0;  // malloc, calloc, realloc, free, new, delete
    uint64_t locks = 0;        // pthread_mutex_lock
};

// True when this build can see allocations (no sanitizer runtime in the way).
bool realtimeGuardActive();

// Counts of calls made inside audio scopes on the calling thread so far.
RealtimeCounts realtimeCounts();

class AudioScope {
public:
    AudioScope();
    ~AudioScope();
    AudioScope(const AudioScope&) = delete;
    AudioScope& operator=(const AudioScope&) = delete;
};

}  // namespace vsbval
