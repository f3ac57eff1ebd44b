// The band loop's runs in four lanes and back (FourLanes.h's types): four
// samples of four runs turned into the runs in lanes, four of two runs as
// pairs, whole run arrays filled, and four lanes widened to doubles.
#pragma once

#include <cstdint>

#include "FourLanes.h"
#include "Lanes.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace vsb::simd {

#define VSB_RUN_LANES [[gnu::always_inline]] inline

#if defined(__arm__) && defined(__ARM_NEON)

// Four samples [i, i + 4) of four runs as the runs in lanes (lane r of
// column k is rows[r][i + k]), and back: NEON's loads and stores of one lane
// of four registers, which transpose on the way. The registers stay from one
// group to the next (GCC builds a fresh set through the stack).
struct Columns4 {
    float32x4x4_t c = {};

    VSB_RUN_LANES void load(const float* const (&rows)[4], int32_t i) {
        c = vld4q_lane_f32(rows[0] + i, c, 0);
        c = vld4q_lane_f32(rows[1] + i, c, 1);
        c = vld4q_lane_f32(rows[2] + i, c, 2);
        c = vld4q_lane_f32(rows[3] + i, c, 3);
    }
    VSB_RUN_LANES void store(float* const (&rows)[4], int32_t i) const {
        vst4q_lane_f32(rows[0] + i, c, 0);
        vst4q_lane_f32(rows[1] + i, c, 1);
        vst4q_lane_f32(rows[2] + i, c, 2);
        vst4q_lane_f32(rows[3] + i, c, 3);
    }
    VSB_RUN_LANES Lanes4 operator[](int32_t k) const { return {c.val[k]}; }
    VSB_RUN_LANES void set(int32_t k, const Lanes4& x) { c.val[k] = x.v; }
};

#elif defined(__aarch64__)

// The same by NEON's one-lane loads and stores of four registers. Data
// movement only, in asm on four registers of a row: GCC copies its own
// register tuples around every lane access.
struct Columns4 {
    Lanes4 c[4] = {};

    VSB_RUN_LANES void load(const float* const (&rows)[4], int32_t i) {
        register Lanes4 c0 asm("v28");
        register Lanes4 c1 asm("v29");
        register Lanes4 c2 asm("v30");
        register Lanes4 c3 asm("v31");
        asm("ld4 {v28.s - v31.s}[0], [%4]\n\tld4 {v28.s - v31.s}[1], [%5]\n\t"
            "ld4 {v28.s - v31.s}[2], [%6]\n\tld4 {v28.s - v31.s}[3], [%7]"
            : "=&w"(c0), "=&w"(c1), "=&w"(c2), "=&w"(c3)
            : "r"(rows[0] + i), "r"(rows[1] + i), "r"(rows[2] + i), "r"(rows[3] + i),
              "m"(*reinterpret_cast<const float(*)[4]>(rows[0] + i)),
              "m"(*reinterpret_cast<const float(*)[4]>(rows[1] + i)),
              "m"(*reinterpret_cast<const float(*)[4]>(rows[2] + i)),
              "m"(*reinterpret_cast<const float(*)[4]>(rows[3] + i)));
        c[0] = c0;
        c[1] = c1;
        c[2] = c2;
        c[3] = c3;
    }
    VSB_RUN_LANES void store(float* const (&rows)[4], int32_t i) const {
        register Lanes4 c0 asm("v28") = c[0];
        register Lanes4 c1 asm("v29") = c[1];
        register Lanes4 c2 asm("v30") = c[2];
        register Lanes4 c3 asm("v31") = c[3];
        asm("st4 {v28.s - v31.s}[0], [%4]\n\tst4 {v28.s - v31.s}[1], [%5]\n\t"
            "st4 {v28.s - v31.s}[2], [%6]\n\tst4 {v28.s - v31.s}[3], [%7]"
            : "=m"(*reinterpret_cast<float(*)[4]>(rows[0] + i)), "=m"(*reinterpret_cast<float(*)[4]>(rows[1] + i)),
              "=m"(*reinterpret_cast<float(*)[4]>(rows[2] + i)), "=m"(*reinterpret_cast<float(*)[4]>(rows[3] + i))
            : "r"(rows[0] + i), "r"(rows[1] + i), "r"(rows[2] + i), "r"(rows[3] + i), "w"(c0), "w"(c1), "w"(c2),
              "w"(c3));
    }
    VSB_RUN_LANES Lanes4 operator[](int32_t k) const { return c[k]; }
    VSB_RUN_LANES void set(int32_t k, const Lanes4& x) { c[k] = x; }
};

#else

struct Columns4 {
    Lanes4 c[4] = {};

    VSB_RUN_LANES void load(const float* const (&rows)[4], int32_t i) {
        for (int32_t r = 0; r < 4; ++r) loadLanes(rows[r] + i, c[r]);
        transpose4(c[0], c[1], c[2], c[3]);
    }
    VSB_RUN_LANES void store(float* const (&rows)[4], int32_t i) const {
        Lanes4 row[4] = {c[0], c[1], c[2], c[3]};
        transpose4(row[0], row[1], row[2], row[3]);
        for (int32_t r = 0; r < 4; ++r) storeLanes(rows[r] + i, row[r]);
    }
    VSB_RUN_LANES Lanes4 operator[](int32_t k) const { return c[k]; }
    VSB_RUN_LANES void set(int32_t k, const Lanes4& x) { c[k] = x; }
};

#endif

// The next four samples of two runs as four pairs (a[k], b[k]), and back,
// a and b moving on past them; or four samples of one run, each in both
// lanes of its pair.
#if defined(__aarch64__)
// NEON's loads and stores of one lane of four registers, which pair the
// runs' samples on the way and step the addresses themselves. Data movement
// only, in asm on four registers of a row: GCC copies its own register
// tuples around every lane access.
struct Pairs4 {
    Lanes2 p[4] = {};

    VSB_RUN_LANES void loadOn(const float*& a, const float*& b) {
        register Lanes2 p0 asm("v28");
        register Lanes2 p1 asm("v29");
        register Lanes2 p2 asm("v30");
        register Lanes2 p3 asm("v31");
        asm("ld4 {v28.s - v31.s}[0], [%4], #16\n\tld4 {v28.s - v31.s}[1], [%5], #16"
            : "=&w"(p0), "=&w"(p1), "=&w"(p2), "=&w"(p3), "+r"(a), "+r"(b)
            : "m"(*reinterpret_cast<const float(*)[4]>(a)), "m"(*reinterpret_cast<const float(*)[4]>(b)));
        p[0] = p0;
        p[1] = p1;
        p[2] = p2;
        p[3] = p3;
    }
    VSB_RUN_LANES void storeOn(float*& a, float*& b) const {
        register Lanes2 p0 asm("v28") = p[0];
        register Lanes2 p1 asm("v29") = p[1];
        register Lanes2 p2 asm("v30") = p[2];
        register Lanes2 p3 asm("v31") = p[3];
        asm("st4 {v28.s - v31.s}[0], [%2], #16\n\tst4 {v28.s - v31.s}[1], [%3], #16"
            : "=m"(*reinterpret_cast<float(*)[4]>(a)), "=m"(*reinterpret_cast<float(*)[4]>(b)), "+r"(a), "+r"(b)
            : "w"(p0), "w"(p1), "w"(p2), "w"(p3));
    }
    // One load that puts each sample in both lanes of its pair.
    VSB_RUN_LANES void loadEach(const float* a) {
        const float32x2x4_t e = vld4_dup_f32(a);
        for (int32_t k = 0; k < 4; ++k) p[k] = reinterpret_cast<Lanes2>(e.val[k]);
    }
    VSB_RUN_LANES Lanes2 operator[](int32_t k) const { return p[k]; }
    VSB_RUN_LANES void set(int32_t k, const Lanes2& x) { p[k] = x; }
};
#else
struct Pairs4 {
    Lanes2 p[4] = {};

    VSB_RUN_LANES void loadOn(const float*& a, const float*& b) {
        Lanes4 x;
        Lanes4 y;
        loadLanes(a, x);
        loadLanes(b, y);
        interleave(x, y, p);
        a += 4;
        b += 4;
    }
    VSB_RUN_LANES void storeOn(float*& a, float*& b) const {
        Lanes4 x;
        Lanes4 y;
        deinterleave(p, x, y);
        storeLanes(a, x);
        storeLanes(b, y);
        a += 4;
        b += 4;
    }
    VSB_RUN_LANES void loadEach(const float* a) {
#if defined(__ARM_NEON)
        // One load that puts each sample in both lanes of its pair (GCC's
        // own shuffles become table lookups).
        const float32x2x4_t e = vld4_dup_f32(a);
        for (int32_t k = 0; k < 4; ++k) p[k].v = e.val[k];
#else
        const Lanes4 x = load4(a);
        p[0] = __builtin_shufflevector(x, x, 0, 0);
        p[1] = __builtin_shufflevector(x, x, 1, 1);
        p[2] = __builtin_shufflevector(x, x, 2, 2);
        p[3] = __builtin_shufflevector(x, x, 3, 3);
#endif
    }
    VSB_RUN_LANES Lanes2 operator[](int32_t k) const { return p[k]; }
    VSB_RUN_LANES void set(int32_t k, const Lanes2& x) { p[k] = x; }
};
#endif

// x in every element of `out`.
template <int32_t size>
VSB_RUN_LANES void fillAll(float (&out)[size], float x) {
#if defined(__arm__) && defined(__ARM_NEON)
    // One store of four D registers per eight (their interleaving is of no
    // matter where all lanes are alike).
    static_assert(size % 8 == 0);
    const float32x2_t d = vdup_n_f32(x);
    const float32x2x4_t v = {{d, d, d, d}};
#pragma GCC unroll 8
    for (int32_t i = 0; i < size; i += 8) vst4_f32(out + i, v);
#elif defined(__arm__)
    // Without vector registers float by float (a vector's lanes would pass
    // through the stack).
#pragma GCC unroll 8
    for (int32_t i = 0; i < size; ++i) out[i] = x;
#elif defined(__aarch64__)
    // Eight floats a store, one vector register twice. Data movement only, in
    // asm as GCC pairs neither the stores of a splat nor those of a 32-byte
    // vector, and a four-register store wants copies in a row of registers.
    static_assert(size % 8 == 0);
    const float32x4_t q = vdupq_n_f32(x);
    float* p = out;
#pragma GCC unroll 8
    for (int32_t i = 0; i < size; i += 8) asm("stp %q2, %q2, [%0], #32" : "+r"(p), "+m"(out) : "w"(q));
#else
    static_assert(size % 4 == 0);
    const Float4 v = x - Float4{};  // x − (+0) keeps every x, −0 included
    for (int32_t i = 0; i < size; i += 4) store4(out + i, v);
#endif
}

// The four lanes as doubles, two to a register (where registers hold
// double lanes): NEON's widening conversions, which GCC's conversion of a
// vector's half does not always reach.
#if defined(__aarch64__)
VSB_RUN_LANES void widenFour(const Float4& x, Double2 (&y)[2]) {
    const float32x4_t v = reinterpret_cast<float32x4_t>(x);
    y[0] = reinterpret_cast<Double2>(vcvt_f64_f32(vget_low_f32(v)));
    y[1] = reinterpret_cast<Double2>(vcvt_high_f64_f32(v));
}
#elif !defined(__arm__)
VSB_RUN_LANES void widenFour(const Float4& x, Double2 (&y)[2]) {
    y[0] = __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), Double2);
    y[1] = __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), Double2);
}
#endif

#if defined(__aarch64__)
// Two samples of two runs stored run by run at p, (a0, a1, b0, b1), as each
// sample's pair, (a0, b0) and (a1, b1), and p past them: NEON's
// two-register load. Data movement only, in asm: the load takes no offset,
// and GCC gives it an address of its own where it could move on by itself.
VSB_RUN_LANES void samplePairsOn(const double*& p, Double2 (&pair)[2]) {
    float64x2x2_t v;
    asm("ld2 {%S0.2d - %T0.2d}, [%1], #32" : "=w"(v), "+r"(p) : "m"(*reinterpret_cast<const double(*)[4]>(p)));
    for (int32_t k = 0; k < 2; ++k) pair[k] = reinterpret_cast<Double2>(v.val[k]);
}
#endif

#undef VSB_RUN_LANES

}  // namespace vsb::simd
