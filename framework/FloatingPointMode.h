// Flush-to-zero for the duration of an audio block: denormal results become
// zero, so decaying filter tails never fall onto the slow path. The previous
// mode is restored when the guard leaves scope, exceptions included.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace kyx {

class ScopedFlushToZero {
public:
    ScopedFlushToZero() : saved_(read()) { write(saved_ | kFlushBits); }
    ~ScopedFlushToZero() { write(saved_); }
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

    static uintptr_t read() {
#if defined(__aarch64__)
        uint64_t v;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(v));
        return static_cast<uintptr_t>(v);
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
        uint32_t v;
        __asm__ __volatile__("vmrs %0, fpscr" : "=r"(v));
        return v;
#elif defined(__x86_64__) || defined(__i386__)
        return _mm_getcsr();
#else
        return 0;
#endif
    }

    static void write(uintptr_t v) {
#if defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(static_cast<uint64_t>(v)));
#elif defined(__arm__) && defined(__ARM_PCS_VFP)
        __asm__ __volatile__("vmsr fpscr, %0" : : "r"(static_cast<uint32_t>(v)));
#elif defined(__x86_64__) || defined(__i386__)
        _mm_setcsr(static_cast<unsigned>(v));
#else
        (void)v;
#endif
    }

#if defined(__x86_64__) || defined(__i386__)
    static constexpr uintptr_t kFlushBits = 0x8040;  // MXCSR FTZ (bit 15) + DAZ (bit 6)
#else
    static constexpr uintptr_t kFlushBits = uintptr_t{1} << 24;  // FPCR / FPSCR FZ
#endif

private:
    uintptr_t saved_;
};

}  // namespace kyx
