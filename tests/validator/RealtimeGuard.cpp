/*
 * Counts the heap and mutex calls a thread makes while it is marked as audio. An AudioScope sets a
 * thread-local flag, the replaced C functions test it, add to thread-local counters and then
 * forward to the real implementation. The counters are not reset, so activity over a stretch of
 * code is the difference between two realtimeCounts readings taken on the same thread.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSBVAL_INTERPOSE 0
#else
#define VSBVAL_INTERPOSE 1
#endif

namespace vsbval {

namespace {
// Initial-exec TLS of the executable: reading it never allocates.
thread_local bool inAudio = false;
thread_local RealtimeCounts counts;
}  // namespace

bool realtimeGuardActive() { return VSBVAL_INTERPOSE != 0; }
RealtimeCounts realtimeCounts() { return counts; }
// The flag is a bool and not a depth, so scopes must not nest on one thread: the inner one's end
// would stop the counting for the outer one.
AudioScope::AudioScope() { inAudio = true; }
AudioScope::~AudioScope() { inAudio = false; }

inline void noteAllocation() {
    if (inAudio) ++counts.allocations;
}
inline void noteLock() {
    if (inAudio) ++counts.locks;
}

}  // namespace vsbval

#if VSBVAL_INTERPOSE

// The executable's definitions take precedence over libc's for every loaded
// object, the plug-in included (its static libstdc++ allocates through malloc).
extern "C" {
// glibc's own entry points. Forwarding to malloc by its usual name would call the wrapper again
// without end.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t size) {
    vsbval::noteAllocation();
    return __libc_malloc(size);
}
void free(void* p) {
    // Freeing null does no work, so it is not counted.
    if (p != nullptr) vsbval::noteAllocation();
    __libc_free(p);
}
void* calloc(size_t n, size_t size) {
    vsbval::noteAllocation();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    vsbval::noteAllocation();
    return __libc_realloc(p, size);
}

using MutexLockFn = int (*)(pthread_mutex_t*);
static MutexLockFn realMutexLock = nullptr;

// Resolved before main, while only one thread exists.
__attribute__((constructor(101))) static void resolveMutexLock() {
    // RTLD_NEXT looks past this executable's definition; a default lookup could return the wrapper
    // itself.
    realMutexLock = reinterpret_cast<MutexLockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    vsbval::noteLock();
    // Covers a lock taken by code that runs before the constructor above.
    if (realMutexLock == nullptr) resolveMutexLock();
    return realMutexLock(m);
}
}

void* operator new(size_t size) {
    // Goes through the malloc above, so one new counts as one allocation. Size 0 becomes 1 because
    // new must return a non-null pointer.
    if (void* p = malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size == 0 ? 1 : size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }

#endif
