// Marks the stretch of guest code whose instructions the qemu counter
// (benchmarks/qemu/insn_count.c) adds up: countBegin() before a call to
// processReplacing, countEnd(frames) after it.
//
// Each mark is a system call with a number no kernel defines, so it costs a
// handful of instructions, returns ENOSYS everywhere and is seen by the
// counter's system-call hook on the thread that makes it, whatever the
// instruction set (A64, A32, Thumb-2, x86_64) and however the caller was
// compiled. An address range of the plug-in's code would miss the C library
// calls it makes (memcpy, memset) and the host's call overhead would have to
// be worked out per plug-in; a marker instruction would depend on encodings
// that other plug-ins' hand-written code might contain.
#pragma once

#include <cstdint>

namespace vsbbench {

constexpr long kCountMarkSyscall = 0x5653;  // unassigned on every Linux architecture
constexpr long kCountBegin = 1;
constexpr long kCountEnd = 0;

// The marks are issued inline, without the C library's syscall() wrapper,
// so the counted stretch holds only the end mark's few instructions beyond
// the call itself.
inline void countMark(long what, long frames) {
#if defined(__aarch64__)
    register long x8 asm("x8") = kCountMarkSyscall;
    register long x0 asm("x0") = what;
    register long x1 asm("x1") = frames;
    asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1) : "memory");
#elif defined(__arm__)
    // r7 holds the frame pointer in Thumb code, so it is saved by hand
    // rather than named as the number register.
    register long r0 asm("r0") = what;
    register long r1 asm("r1") = frames;
    asm volatile("push {r7}\n\tmovw r7, %[nr]\n\tsvc #0\n\tpop {r7}"
                 : "+r"(r0)
                 : "r"(r1), [nr] "i"(kCountMarkSyscall)
                 : "memory");
#elif defined(__x86_64__)
    long rax = kCountMarkSyscall;
    asm volatile("syscall" : "+a"(rax) : "D"(what), "S"(frames) : "rcx", "r11", "memory");
#else
#error "no count marks for this architecture"
#endif
}

inline void countBegin() { countMark(kCountBegin, 0); }
inline void countEnd(int64_t frames) { countMark(kCountEnd, static_cast<long>(frames)); }

}  // namespace vsbbench
