// The engine's lane layer: every vector type, load, store, shuffle and select
// of the run kernels (GCC vector extensions), and, in Variants.h, how a
// kernel gets a variant per instruction set.
// Every lane operation is the IEEE operation of its scalar counterpart, so a
// kernel that keeps each lane's order of operations gives the bits of the
// scalar code: SSE2 on x86_64, NEON on aarch64 (four float or two double
// lanes to a register), and plain VFP instructions on armhf, where the
// compiler splits the lanes into scalar operations.
#pragma once

#include <cstdint>
#include <cstring>

#include "Variants.h"

namespace vsb::simd {

// armhf's VFP has no vector registers: there GCC keeps vector values in
// memory and splits their lanes into scalar operations, so the double
// kernels take scalar paths instead.
#if defined(__arm__)
inline constexpr bool kVectorDoubles = false;
#else
inline constexpr bool kVectorDoubles = true;
#endif

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float8 = float __attribute__((vector_size(32)));
using Int8 = int32_t __attribute__((vector_size(32)));

// Where registers hold 16 bytes (NEON), GCC splits 32-byte arithmetic into
// two halves but compares, selects and shuffles 32-byte vectors lane by lane:
// those go through the halves. x86_64 keeps them whole for its AVX2 variant,
// and a build without vector registers takes every lane alone either way.
#if defined(__ARM_NEON)
constexpr bool kEightLaneCompares = false;
#else
constexpr bool kEightLaneCompares = true;
#endif

// Whether registers hold four float lanes; without (armhf's VFP build) a
// lane shuffle is a move of each scalar.
#if defined(__ARM_NEON) || defined(__SSE2__)
constexpr bool kFourLaneRegisters = true;
#else
constexpr bool kFourLaneRegisters = false;
#endif

// A 32-byte vector as its two 16-byte halves (GCC documents reading a union
// member other than the one last written; it stays in registers).
template <class Wide, class Half>
union HalvesOf {
    Wide whole;
    Half half[2];
};

inline Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

// Eight lanes travel by reference: a 32-byte vector by value would change
// the calling convention with the instruction set wherever a call stays.
[[gnu::always_inline]] inline void load8(const float* p, Float8& v) { std::memcpy(&v, p, sizeof v); }
[[gnu::always_inline]] inline void store8(float* p, const Float8& v) { std::memcpy(p, &v, sizeof v); }

inline Float4 broadcast4(float x) { return Float4{x, x, x, x}; }

// Row r lane k becomes row k lane r: four runs of four samples turn into
// four samples of the runs in lanes, and back.
inline void transpose4(Float4& a, Float4& b, Float4& c, Float4& d) {
    const Float4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Float4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Float4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Float4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
}

// v = |v| per lane: the sign bits cleared, as fabs does. (In place: wide
// vectors passed by value would change with the instruction set.)
template <class Bits, class Lanes>
inline void clearSigns(Lanes& v) {
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&v, &bits, sizeof v);
}
inline Float4 abs4(Float4 v) {
    clearSigns<Int4>(v);
    return v;
}

// std::max and std::min per lane (or on plain floats), as the selects that
// lanes can take, with the same result for equal operands. Always inlined,
// so no wide vector crosses a call and the ABI note on it does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
[[gnu::always_inline]] inline V maxLanes(V a, V b) {
    return a < b ? b : a;
}
template <class V>
[[gnu::always_inline]] inline V minLanes(V a, V b) {
    return b < a ? b : a;
}
#pragma GCC diagnostic pop

// One bit per lane of a comparison result (lane k gives bit k): the sign
// bits in one instruction on x86_64, a few shuffles elsewhere.
inline int32_t laneBits4(Int4 mask) {
#if defined(__SSE__)
    Float4 m;
    std::memcpy(&m, &mask, sizeof m);
    return __builtin_ia32_movmskps(m);
#else
    Int4 bits = mask & Int4{1, 2, 4, 8};
    bits |= __builtin_shufflevector(bits, bits, 2, 3, 0, 1);
    bits |= __builtin_shufflevector(bits, bits, 1, 0, 3, 2);
    return bits[0];
#endif
}

// Four float lanes to four double lanes and back (to the nearest float),
// and the same on plain values, for the kernels that widen on every step.
// By reference: a wide vector by value would change the calling convention
// with the instruction set.
[[gnu::always_inline]] inline void widen(const Float4& x, Double4& y) { y = __builtin_convertvector(x, Double4); }
[[gnu::always_inline]] inline void narrow(const Double4& y, Float4& x) { x = __builtin_convertvector(y, Float4); }

}  // namespace vsb::simd
