// The lanes of the limiter kernels and the sliding maximum. On the ARM
// builds a register holds four float lanes, and eight-lane values there are
// pairs that GCC moves through the stack (aarch64) or that outgrow armhf's
// sixteen q registers: the kernels take four samples at a time in one
// register. GCC vectors on aarch64; in armhf's NEON pass NEON intrinsics,
// since GCC lowers float vector arithmetic to scalar VFP code on ARMv7 (see
// NeonFloat8.h); the eight lanes of WideLanes.h everywhere else. Also: two
// lanes for the two channels' gain recurrences, the group scans' channel
// pair, and NEON's maximum and minimum where they give the bits of the
// selects. Each operation is the IEEE operation of the scalar code, so every
// choice gives the same bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Lanes.h"
#include "NeonFloat8.h"
#include "WideLanes.h"

#if defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace vsb::simd {

#define VSB_FOUR_LANES [[gnu::always_inline]] inline

#if defined(__arm__) && defined(__ARM_NEON)

// Four float lanes in a q register.
struct NeonLanes4 {
    float32x4_t v;

    VSB_FOUR_LANES float operator[](int32_t k) const { return v[k]; }
};

VSB_FOUR_LANES NeonLanes4 operator+(const NeonLanes4& a, const NeonLanes4& b) { return {vaddq_f32(a.v, b.v)}; }
VSB_FOUR_LANES NeonLanes4 operator-(const NeonLanes4& a, const NeonLanes4& b) { return {vsubq_f32(a.v, b.v)}; }
VSB_FOUR_LANES NeonLanes4 operator*(const NeonLanes4& a, const NeonLanes4& b) { return {vmulq_f32(a.v, b.v)}; }
// No NEON division: lane by lane on the VFP, whose registers s20..s31 are
// the lanes of q5, q6 and q7. Lanes taken out and put back one by one would
// each pass through a core register or the stack. The quotient goes to a
// register of its own, so that a dividend used again (the threshold) stays.
VSB_FOUR_LANES NeonLanes4 operator/(const NeonLanes4& a, const NeonLanes4& b) {
    register float32x4_t q asm("q5");
    register float32x4_t x asm("q6") = a.v;
    register float32x4_t y asm("q7") = b.v;
    asm("vdiv.f32 s20, s24, s28\n\tvdiv.f32 s21, s25, s29\n\tvdiv.f32 s22, s26, s30\n\tvdiv.f32 s23, s27, s31"
        : "=w"(q)
        : "w"(x), "w"(y));
    return {q};
}

// The same for a division that a loop mostly skips: lane by lane through
// core registers, which leaves the q registers to the loop (the fixed ones
// above would crowd its values onto the stack). The empty asm keeps the
// lanes' moves behind the branch that skips them.
VSB_FOUR_LANES void quotientApart(const NeonLanes4& a, const NeonLanes4& b, NeonLanes4& out) {
    float32x4_t x = a.v;
    float32x4_t y = b.v;
    asm("" : "+w"(x), "+w"(y));
    float32x4_t q = x;
    q = vsetq_lane_f32(vgetq_lane_f32(x, 0) / vgetq_lane_f32(y, 0), q, 0);
    q = vsetq_lane_f32(vgetq_lane_f32(x, 1) / vgetq_lane_f32(y, 1), q, 1);
    q = vsetq_lane_f32(vgetq_lane_f32(x, 2) / vgetq_lane_f32(y, 2), q, 2);
    q = vsetq_lane_f32(vgetq_lane_f32(x, 3) / vgetq_lane_f32(y, 3), q, 3);
    out.v = q;
}

VSB_FOUR_LANES void maxOf(const NeonLanes4& a, const NeonLanes4& b, NeonLanes4& out) {
    out.v = neon(choose(greater(lanes(b.v), lanes(a.v)), lanes(b.v), lanes(a.v)));
}
VSB_FOUR_LANES void minOf(const NeonLanes4& a, const NeonLanes4& b, NeonLanes4& out) {
    out.v = neon(choose(greater(lanes(a.v), lanes(b.v)), lanes(b.v), lanes(a.v)));
}
VSB_FOUR_LANES void below(const NeonLanes4& a, const NeonLanes4& b, Int4& mask) {
    mask = greater(lanes(b.v), lanes(a.v));
}

VSB_FOUR_LANES void splat(float x, NeonLanes4& out) { out.v = vdupq_n_f32(x); }
VSB_FOUR_LANES void loadLanes(const float* p, NeonLanes4& v) { v.v = vld1q_f32(p); }
VSB_FOUR_LANES void storeLanes(float* p, const NeonLanes4& v) { vst1q_f32(p, v.v); }
// VABS clears the sign bit, as fabs does, and leaves its operand alone.
VSB_FOUR_LANES void makeAbsolute(NeonLanes4& x) { x.v = vabsq_f32(x.v); }

// Every lane of the mask set: the smallest lane is.
VSB_FOUR_LANES bool allLanes(const Int4& mask) {
    const uint32x4_t m = reinterpret_cast<uint32x4_t>(mask);
    uint32x2_t least = vpmin_u32(vget_low_u32(m), vget_high_u32(m));
    least = vpmin_u32(least, least);
    return vget_lane_u32(least, 0) != 0;
}
VSB_FOUR_LANES bool sameBits(const NeonLanes4& a, const NeonLanes4& b) {
    return allLanes(bitsOf(lanes(a.v)) == bitsOf(lanes(b.v)));
}
VSB_FOUR_LANES float largestLane(const NeonLanes4& v) {
    const Float4 m = lanes(v.v);
    const Float4 upper = __builtin_shufflevector(m, m, 2, 3, 2, 3);
    const Float4 pairs = choose(greater(upper, m), upper, m);
    return std::max(pairs[0], pairs[1]);
}

using Lanes4 = NeonLanes4;

// Two float lanes in a NEON d register: the two channels' gain recurrences
// side by side.
struct NeonLanes2 {
    float32x2_t v;

    VSB_FOUR_LANES float operator[](int32_t k) const { return v[k]; }
};

VSB_FOUR_LANES NeonLanes2 operator+(const NeonLanes2& a, const NeonLanes2& b) { return {vadd_f32(a.v, b.v)}; }
VSB_FOUR_LANES NeonLanes2 operator-(const NeonLanes2& a, const NeonLanes2& b) { return {vsub_f32(a.v, b.v)}; }
VSB_FOUR_LANES NeonLanes2 operator*(const NeonLanes2& a, const NeonLanes2& b) { return {vmul_f32(a.v, b.v)}; }

// yes where a < b, else no (see OnePole.h), with the ordered compare itself
// (GCC scalarises its intrinsic).
VSB_FOUR_LANES void chooseBelow(const NeonLanes2& a, const NeonLanes2& b, const NeonLanes2& yes, const NeonLanes2& no,
                                NeonLanes2& out) {
    uint32x2_t below;
    asm("vcgt.f32 %P0, %P1, %P2" : "=w"(below) : "w"(b.v), "w"(a.v));
    out.v = vbsl_f32(below, yes.v, no.v);
}

VSB_FOUR_LANES void pairOf(float x, float y, NeonLanes2& out) { out.v = vset_lane_f32(y, vdup_n_f32(x), 1); }

// pairs[k] = (a[k], b[k]), and back.
VSB_FOUR_LANES void interleave(const NeonLanes4& a, const NeonLanes4& b, NeonLanes2 (&pairs)[4]) {
    const float32x4x2_t zipped = vzipq_f32(a.v, b.v);
    pairs[0].v = vget_low_f32(zipped.val[0]);
    pairs[1].v = vget_high_f32(zipped.val[0]);
    pairs[2].v = vget_low_f32(zipped.val[1]);
    pairs[3].v = vget_high_f32(zipped.val[1]);
}
VSB_FOUR_LANES void deinterleave(const NeonLanes2 (&pairs)[4], NeonLanes4& a, NeonLanes4& b) {
    const float32x4x2_t parted =
        vuzpq_f32(vcombine_f32(pairs[0].v, pairs[1].v), vcombine_f32(pairs[2].v, pairs[3].v));
    a.v = parted.val[0];
    b.v = parted.val[1];
}

VSB_FOUR_LANES bool sameBits(const NeonLanes2& a, const NeonLanes2& b) {
    return vget_lane_u64(vreinterpret_u64_f32(a.v), 0) == vget_lane_u64(vreinterpret_u64_f32(b.v), 0);
}

using Lanes2 = NeonLanes2;

#elif defined(__aarch64__)

VSB_FOUR_LANES void below(const Float4& a, const Float4& b, Int4& mask) { mask = a < b; }

VSB_FOUR_LANES void splat(float x, Float4& out) { out = broadcast4(x); }
VSB_FOUR_LANES void loadLanes(const float* p, Float4& v) { v = load4(p); }
VSB_FOUR_LANES void storeLanes(float* p, const Float4& v) { store4(p, v); }
// FABS clears the sign bit, as fabs does, and leaves its operand alone.
VSB_FOUR_LANES void makeAbsolute(Float4& x) {
    x = reinterpret_cast<Float4>(vabsq_f32(reinterpret_cast<float32x4_t>(x)));
}

// Every lane of the mask set: the smallest lane is.
VSB_FOUR_LANES bool allLanes(const Int4& mask) { return vminvq_u32(reinterpret_cast<uint32x4_t>(mask)) != 0; }
VSB_FOUR_LANES bool sameBits(const Float4& a, const Float4& b) { return allLanes(bitsOf(a) == bitsOf(b)); }
VSB_FOUR_LANES float largestLane(const Float4& v) {
    const Float4 pairs = maxLanes(v, __builtin_shufflevector(v, v, 2, 3, 2, 3));
    return std::max(pairs[0], pairs[1]);
}

using Lanes4 = Float4;

using Float2 = float __attribute__((vector_size(8)));

VSB_FOUR_LANES void pairOf(float x, float y, Float2& out) { out = Float2{x, y}; }

// pairs[k] = (a[k], b[k]), and back: NEON's zips and unzips by name (GCC's
// shuffles of two-lane halves add moves).
VSB_FOUR_LANES void interleave(const Float4& a, const Float4& b, Float2 (&pairs)[4]) {
    const float32x4_t x = reinterpret_cast<float32x4_t>(a);
    const float32x4_t y = reinterpret_cast<float32x4_t>(b);
    const float32x4_t low = vzip1q_f32(x, y);
    const float32x4_t high = vzip2q_f32(x, y);
    pairs[0] = reinterpret_cast<Float2>(vget_low_f32(low));
    pairs[1] = reinterpret_cast<Float2>(vget_high_f32(low));
    pairs[2] = reinterpret_cast<Float2>(vget_low_f32(high));
    pairs[3] = reinterpret_cast<Float2>(vget_high_f32(high));
}
VSB_FOUR_LANES void deinterleave(const Float2 (&pairs)[4], Float4& a, Float4& b) {
    const auto raw = [&pairs](int32_t k) { return reinterpret_cast<float32x2_t>(pairs[k]); };
    const float32x4_t lowPairs = vcombine_f32(raw(0), raw(1));
    const float32x4_t highPairs = vcombine_f32(raw(2), raw(3));
    a = reinterpret_cast<Float4>(vuzp1q_f32(lowPairs, highPairs));
    b = reinterpret_cast<Float4>(vuzp2q_f32(lowPairs, highPairs));
}

VSB_FOUR_LANES bool sameBits(const Float2& a, const Float2& b) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

using Lanes2 = Float2;

#endif

#if defined(__ARM_NEON)
// NEON's maximum and minimum instructions on four GCC vector lanes; each
// caller says on which values they give the bits of maxOf and minOf.
VSB_FOUR_LANES Float4 maxInstruction(const Float4& a, const Float4& b) {
    return reinterpret_cast<Float4>(vmaxq_f32(reinterpret_cast<float32x4_t>(a), reinterpret_cast<float32x4_t>(b)));
}
VSB_FOUR_LANES Float4 minInstruction(const Float4& a, const Float4& b) {
    return reinterpret_cast<Float4>(vminq_f32(reinterpret_cast<float32x4_t>(a), reinterpret_cast<float32x4_t>(b)));
}

// The group scans of GroupScans.h on two channels side by side, for the
// sliding maximum, in two NEON registers: as a 32-byte GCC vector they would
// pass through the stack between steps (aarch64) or be compared lane by lane
// (armhf).
struct GroupPair {
    Float4 half[2];

    VSB_FOUR_LANES float operator[](int32_t k) const { return half[k >> 2][k & 3]; }
};

// The larger per lane in one instruction. The scans' values are detector
// values and −inf: never NaN nor −0 (see raiseTo in GroupScans.h), and, as
// magnitudes computed under flush-to-zero, never subnormal, which NEON's
// maximum would flush: on them it returns the operand that the comparison
// picks.
VSB_FOUR_LANES void raiseTo(Float4& x, const Float4& y) {
    x = maxInstruction(x, y);
}
VSB_FOUR_LANES void raiseTo(GroupPair& x, const GroupPair& y) {
    raiseTo(x.half[0], y.half[0]);
    raiseTo(x.half[1], y.half[1]);
}
VSB_FOUR_LANES void setNoValue(GroupPair& v) {
    v.half[0] = broadcast4(-INFINITY);
    v.half[1] = v.half[0];
}
template <int k0, int k1, int k2, int k3>
VSB_FOUR_LANES void withinGroups(const GroupPair& v, GroupPair& out) {
    withinGroups<k0, k1, k2, k3>(v.half[0], out.half[0]);
    withinGroups<k0, k1, k2, k3>(v.half[1], out.half[1]);
}
template <int k0, int k1, int k2, int k3>
VSB_FOUR_LANES void withinGroups(const GroupPair& a, const GroupPair& b, GroupPair& out) {
    withinGroups<k0, k1, k2, k3>(a.half[0], b.half[0], out.half[0]);
    withinGroups<k0, k1, k2, k3>(a.half[1], b.half[1], out.half[1]);
}
// Each group's first or last lane in all four lanes: a lane's duplicate
// (GCC takes a table lookup for that shuffle on armhf).
VSB_FOUR_LANES void spreadFirst(const GroupPair& v, GroupPair& out) {
#if defined(__aarch64__)
    withinGroups<0, 0, 0, 0>(v, out);
#else
    out.half[0] = lanes(vdupq_lane_f32(vget_low_f32(neon(v.half[0])), 0));
    out.half[1] = lanes(vdupq_lane_f32(vget_low_f32(neon(v.half[1])), 0));
#endif
}
VSB_FOUR_LANES void spreadLast(const GroupPair& v, GroupPair& out) {
#if defined(__aarch64__)
    withinGroups<3, 3, 3, 3>(v, out);
#else
    out.half[0] = lanes(vdupq_lane_f32(vget_high_f32(neon(v.half[0])), 1));
    out.half[1] = lanes(vdupq_lane_f32(vget_high_f32(neon(v.half[1])), 1));
#endif
}
VSB_FOUR_LANES Float4 group(const GroupPair& v, int32_t c) { return v.half[c]; }
VSB_FOUR_LANES void setGroup(GroupPair& v, int32_t c, float x) { v.half[c] = broadcast4(x); }
VSB_FOUR_LANES void loadGroups(const float* const (&d)[2], int32_t j, int32_t count, GroupPair& v) {
    v.half[0] = loadGroup(d[0], j, count);
    v.half[1] = loadGroup(d[1], j, count);
}

// Both channels' words in the two lanes of one register: each group's
// weighted mask summed per channel, then shifted in from below (on armhf
// also a 64-bit shift of the core registers' pairs otherwise).
template <>
struct AboveMarks<GroupPair, 2> {
    uint64x2_t word = vdupq_n_u64(0);

    VSB_FOUR_LANES void push(const GroupPair& x, const GroupPair& y) {
        const uint32x4_t weights = {1, 2, 4, 8};
#if defined(__aarch64__)
        const uint32x4_t first = vandq_u32(reinterpret_cast<uint32x4_t>(x.half[0] > y.half[0]), weights);
        const uint32x4_t second = vandq_u32(reinterpret_cast<uint32x4_t>(x.half[1] > y.half[1]), weights);
        const uint32x4_t sums = vpaddq_u32(first, second);
#else
        const uint32x4_t first = vandq_u32(reinterpret_cast<uint32x4_t>(greater(x.half[0], y.half[0])), weights);
        const uint32x4_t second = vandq_u32(reinterpret_cast<uint32x4_t>(greater(x.half[1], y.half[1])), weights);
        const uint32x4_t sums = vcombine_u32(vpadd_u32(vget_low_u32(first), vget_high_u32(first)),
                                             vpadd_u32(vget_low_u32(second), vget_high_u32(second)));
#endif
        word = vsliq_n_u64(vpaddlq_u32(sums), word, kGroupLanes);
    }
#if defined(__aarch64__)
    // Two groups at once, `later` the one after `earlier`: the later one's
    // weights four bits up, taken by an integer multiply-add of its mask
    // (all ones, −1, or none), and one insertion of the eight bits.
    VSB_FOUR_LANES void pushTwo(const GroupPair& laterX, const GroupPair& laterY, const GroupPair& earlierX,
                                const GroupPair& earlierY) {
        const uint32x4_t weights = {1, 2, 4, 8};
        const int32x4_t laterWeights = {-16, -32, -64, -128};
        uint32x4_t sums[2];
        for (int32_t c = 0; c < 2; ++c) {
            const int32x4_t earlierBits =
                vreinterpretq_s32_u32(vandq_u32(reinterpret_cast<uint32x4_t>(earlierX.half[c] > earlierY.half[c]), weights));
            const int32x4_t laterMask = reinterpret_cast<int32x4_t>(laterX.half[c] > laterY.half[c]);
            sums[c] = vreinterpretq_u32_s32(vmlaq_s32(earlierBits, laterMask, laterWeights));
        }
        word = vsliq_n_u64(vpaddlq_u32(vpaddq_u32(sums[0], sums[1])), word, 2 * kGroupLanes);
    }
#endif
    VSB_FOUR_LANES uint64_t of(int32_t c) const { return word[c]; }
};
#endif

// The limiter kernels' lanes (see above), their comparison masks, and the
// store that goes with loadLanes on every lane type.
// With NEON, the two channels' recurrences of a group of lanes step side by
// side in the two lanes of Lanes2 (interleave, deinterleave, pairOf).
#if defined(__aarch64__) || (defined(__arm__) && defined(__ARM_NEON))
using LimiterLanes = Lanes4;
using LimiterMask = Int4;
#define VSB_GAIN_PAIRS 1
#else
#define VSB_GAIN_PAIRS 0
using LimiterLanes = Lanes8;
using LimiterMask = Int8;
#endif

VSB_FOUR_LANES void storeLanes(float* p, const Float8& v) { store8(p, v); }

// The larger of two detector values per lane: NEON's maximum instruction,
// which on them (never NaN, −0 or subnormal, see raiseTo) returns the
// operand that maxOf picks; maxOf elsewhere.
#if defined(__ARM_NEON)
VSB_FOUR_LANES void largerDetectors(const Lanes4& a, const Lanes4& b, Lanes4& out) {
#if defined(__aarch64__)
    out = maxInstruction(a, b);
#else
    out.v = vmaxq_f32(a.v, b.v);
#endif
}
#else
VSB_FOUR_LANES void largerDetectors(const Lanes8& a, const Lanes8& b, Lanes8& out) { maxOf(a, b, out); }
#endif

// The largest of 2·kWholeRun detector values from left and right on: NEON
// loads of several registers at once, and a tree of maxima (any grouping
// gives the same bits on these values).
#if defined(__ARM_NEON)
constexpr int32_t kWholeRun = 64;
#if defined(__aarch64__)
// Four registers a load, each raising four running maxima as it comes: the
// loads' registers then serve as they are, with no moves out of them.
// Each load steps its pointer (post-index): the empty asm hides where the
// pointer goes, or GCC forms every load's address apart.
VSB_FOUR_LANES float largestDetector(const float* left, const float* right) {
    const float* p = left;
    const auto next = [&p]() __attribute__((always_inline)) {
        const float32x4x4_t four = vld1q_f32_x4(p);
        p += 16;
        asm("" : "+r"(p));
        return four;
    };
    float32x4x4_t m = next();
#pragma GCC unroll 7
    for (int32_t turn = 1; turn < 8; ++turn) {
        if (turn == 4) p = right;
        const float32x4x4_t four = next();
        for (int32_t k = 0; k < 4; ++k) m.val[k] = vmaxq_f32(m.val[k], four.val[k]);
    }
    return vmaxvq_f32(vmaxq_f32(vmaxq_f32(m.val[0], m.val[1]), vmaxq_f32(m.val[2], m.val[3])));
}
#else
VSB_FOUR_LANES float largestDetector(const float* left, const float* right) {
    float32x4_t m[8];
    for (int32_t half = 0; half < 2; ++half) {
        const float* const from[2] = {left + half * 32, right + half * 32};
        float32x4_t v[2][8];
        for (int32_t c = 0; c < 2; ++c) {
            // 32 floats in d16..d31 by one load.
            register float32x4_t q8 asm("q8");
            register float32x4_t q9 asm("q9");
            register float32x4_t q10 asm("q10");
            register float32x4_t q11 asm("q11");
            register float32x4_t q12 asm("q12");
            register float32x4_t q13 asm("q13");
            register float32x4_t q14 asm("q14");
            register float32x4_t q15 asm("q15");
            using Half = float[32];
            asm("vldmia %8, {d16-d31}"
                : "=w"(q8), "=w"(q9), "=w"(q10), "=w"(q11), "=w"(q12), "=w"(q13), "=w"(q14), "=w"(q15)
                : "r"(from[c]), "m"(*reinterpret_cast<const Half*>(from[c])));
            v[c][0] = q8;
            v[c][1] = q9;
            v[c][2] = q10;
            v[c][3] = q11;
            v[c][4] = q12;
            v[c][5] = q13;
            v[c][6] = q14;
            v[c][7] = q15;
        }
        for (int32_t k = 0; k < 8; ++k) {
            const float32x4_t both = vmaxq_f32(v[0][k], v[1][k]);
            m[k] = half == 0 ? both : vmaxq_f32(m[k], both);
        }
    }
    for (int32_t width = 4; width > 0; width /= 2)
        for (int32_t k = 0; k < width; ++k) m[k] = vmaxq_f32(m[k], m[k + width]);
    const float32x2_t pairs = vmax_f32(vget_low_f32(m[0]), vget_high_f32(m[0]));
    return vget_lane_f32(vpmax_f32(pairs, pairs), 0);
}
#endif
#endif

// maxOf(a, b, out) and minOf(a, b, out) for a b that is a positive normal
// number (a floor, 1): on aarch64 the maximum and minimum instructions,
// which give the same bits there: a NaN a wins either way, no zero ties with
// b, and a subnormal a is flushed only under flush-to-zero, where the
// arithmetic that made a leaves none. (On armhf NEON's would flush every
// subnormal.)
template <class V>
VSB_FOUR_LANES void maxOfBound(const V& a, const V& b, V& out) {
    maxOf(a, b, out);
}
template <class V>
VSB_FOUR_LANES void minOfBound(const V& a, const V& b, V& out) {
    minOf(a, b, out);
}
#if defined(__aarch64__)
VSB_FOUR_LANES void maxOfBound(const Float4& a, const Float4& b, Float4& out) {
    out = maxInstruction(a, b);
}
VSB_FOUR_LANES void minOfBound(const Float4& a, const Float4& b, Float4& out) {
    out = minInstruction(a, b);
}
#endif

// A maximum that only bounds a product for a proof (the clamp's): NEON's
// maximum instruction where there is one. On values that are never
// subnormal (the audio path's arithmetic runs under flush-to-zero) it is
// the larger value, or a zero of either sign for two zeros, which bound the
// same products; a NaN operand gives NaN, which proves nothing. maxOf
// elsewhere.
template <class V>
VSB_FOUR_LANES void maxForProof(const V& a, const V& b, V& out) {
    maxOf(a, b, out);
}
#if defined(__aarch64__)
VSB_FOUR_LANES void maxForProof(const Float4& a, const Float4& b, Float4& out) {
    out = maxInstruction(a, b);
}
// The largest lane for a proof's bound, the same way: NaN where a lane is.
VSB_FOUR_LANES float largestForProof(const Float4& v) { return vmaxvq_f32(reinterpret_cast<float32x4_t>(v)); }
#elif defined(__arm__) && defined(__ARM_NEON)
VSB_FOUR_LANES void maxForProof(const NeonLanes4& a, const NeonLanes4& b, NeonLanes4& out) {
    out.v = vmaxq_f32(a.v, b.v);
}
#endif

#if defined(__aarch64__)
// Two registers by one load or store of a pair, for two streams: a from p
// on, b from p + kSecond floats on; the advancing forms step p past a's two
// in the same instruction (post-index). Both in one asm: GCC copies a
// pointer that one asm reads and the next one steps. The asm names `whole`,
// the object that p points into, so that GCC keeps its other accesses to it
// in order around these.
template <int32_t kSecond, class Object>
VSB_FOUR_LANES void loadPairs(const float* p, const Object& whole, Float4 (&a)[2], Float4 (&b)[2]) {
    static_assert(kSecond * 4 <= 1008, "within a pair's immediate offset");
    asm("ldp %q0, %q1, [%4]\n\tldp %q2, %q3, [%4, %5]"
        : "=w"(a[0]), "=w"(a[1]), "=w"(b[0]), "=w"(b[1])
        : "r"(p), "i"(kSecond * 4), "m"(whole));
}
template <int32_t kSecond, class Object>
VSB_FOUR_LANES void loadPairsAdvancing(const float*& p, const Object& whole, Float4 (&a)[2], Float4 (&b)[2]) {
    static_assert(kSecond * 4 <= 1008, "within a pair's immediate offset");
    asm("ldp %q2, %q3, [%4, %5]\n\tldp %q0, %q1, [%4], #32"
        : "=w"(a[0]), "=w"(a[1]), "=w"(b[0]), "=w"(b[1]), "+r"(p)
        : "i"(kSecond * 4), "m"(whole));
}
template <int32_t kSecond, class Object>
VSB_FOUR_LANES void storePairsAdvancing(float*& p, Object& whole, const Float4 (&a)[2], const Float4 (&b)[2]) {
    static_assert(kSecond * 4 <= 1008, "within a pair's immediate offset");
    asm("stp %q4, %q5, [%1, %6]\n\tstp %q2, %q3, [%1], #32"
        : "+m"(whole), "+r"(p)
        : "w"(a[0]), "w"(a[1]), "w"(b[0]), "w"(b[1]), "i"(kSecond * 4));
}
template <int32_t kSecond, class Object>
VSB_FOUR_LANES void storePairs(float* p, Object& whole, const Float4 (&a)[2], const Float4 (&b)[2]) {
    static_assert(kSecond * 4 <= 1008, "within a pair's immediate offset");
    asm("stp %q4, %q5, [%1, %6]\n\tstp %q2, %q3, [%1]"
        : "+m"(whole)
        : "r"(p), "w"(a[0]), "w"(a[1]), "w"(b[0]), "w"(b[1]), "i"(kSecond * 4));
}
template <class Object>
VSB_FOUR_LANES void storePair(float* p, Object& whole, const Float4 (&a)[2]) {
    asm("stp %q1, %q2, [%3]" : "+m"(whole) : "w"(a[0]), "w"(a[1]), "r"(p));
}
// The same for two registers at p, stepping p on by kStep floats (back for
// a negative step); the asm names the eight floats it accesses, whose
// address is p's register: a whole object elsewhere would take a register
// of its own, which GCC fills anew on every turn of a loop.
using PairAt = float[8];
template <int32_t kStep>
VSB_FOUR_LANES void loadPairStepping(const float*& p, Float4 (&a)[2]) {
    static_assert(kStep * 4 >= -512 && kStep * 4 <= 504, "within a pair's immediate step");
    asm("ldp %q0, %q1, [%2], %4"
        : "=w"(a[0]), "=w"(a[1]), "+r"(p)
        : "m"(*reinterpret_cast<const PairAt*>(p)), "i"(kStep * 4));
}
template <int32_t kStep>
VSB_FOUR_LANES void storePairStepping(float*& p, const Float4 (&a)[2]) {
    static_assert(kStep * 4 >= -512 && kStep * 4 <= 504, "within a pair's immediate step");
    asm("stp %q2, %q3, [%1], %4"
        : "=m"(*reinterpret_cast<PairAt*>(p)), "+r"(p)
        : "w"(a[0]), "w"(a[1]), "i"(kStep * 4));
}
template <class Object>
VSB_FOUR_LANES void storePairAdvancing(float*& p, Object& whole, const Float4 (&a)[2]) {
    asm("stp %q2, %q3, [%1], #32" : "+m"(whole), "+r"(p) : "w"(a[0]), "w"(a[1]));
}
#endif

// a / b for a division that a loop mostly skips (see the NEON form).
template <class V>
VSB_FOUR_LANES void quotientApart(const V& a, const V& b, V& out) {
    out = a / b;
}

// What the band loop's recurrences take besides: the same four and two lanes
// on every build (GCC vectors without NEON, which armhf's VFP steps lane by
// lane), built from floats, filled, chosen by mask, and NEON's choices by
// compare on armhf, where GCC scalarises its own.
#if !defined(__ARM_NEON)
using Float2 = float __attribute__((vector_size(8)));
using Lanes4 = Float4;
using Lanes2 = Float2;

VSB_FOUR_LANES void splat(float x, Float4& out) { out = broadcast4(x); }
VSB_FOUR_LANES void loadLanes(const float* p, Float4& v) { v = load4(p); }
VSB_FOUR_LANES void storeLanes(float* p, const Float4& v) { store4(p, v); }
VSB_FOUR_LANES void makeAbsolute(Float4& x) { x = abs4(x); }
VSB_FOUR_LANES bool sameBits(const Float4& a, const Float4& b) { return laneBits4(bitsOf(a) == bitsOf(b)) == 0xf; }
VSB_FOUR_LANES void pairOf(float x, float y, Float2& out) { out = Float2{x, y}; }

// pairs[k] = (a[k], b[k]), and back.
VSB_FOUR_LANES void interleave(const Float4& a, const Float4& b, Float2 (&pairs)[4]) {
    const Float4 low = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Float4 high = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    pairs[0] = __builtin_shufflevector(low, low, 0, 1);
    pairs[1] = __builtin_shufflevector(low, low, 2, 3);
    pairs[2] = __builtin_shufflevector(high, high, 0, 1);
    pairs[3] = __builtin_shufflevector(high, high, 2, 3);
}
VSB_FOUR_LANES void deinterleave(const Float2 (&pairs)[4], Float4& a, Float4& b) {
    const Float4 low = __builtin_shufflevector(pairs[0], pairs[1], 0, 1, 2, 3);
    const Float4 high = __builtin_shufflevector(pairs[2], pairs[3], 0, 1, 2, 3);
    a = __builtin_shufflevector(low, high, 0, 2, 4, 6);
    b = __builtin_shufflevector(low, high, 1, 3, 5, 7);
}
#endif

#if defined(__arm__) && defined(__ARM_NEON)
// yes where a < b, else no (see OnePole.h), as for two lanes above.
VSB_FOUR_LANES void chooseBelow(const NeonLanes4& a, const NeonLanes4& b, const NeonLanes4& yes,
                                const NeonLanes4& no, NeonLanes4& out) {
    out.v = neon(choose(greater(lanes(b.v), lanes(a.v)), lanes(yes.v), lanes(no.v)));
}
// std::max as maxOf in WideLanes.h: b where a < b, else a.
VSB_FOUR_LANES void maxOf(const NeonLanes2& a, const NeonLanes2& b, NeonLanes2& out) { chooseBelow(a, b, b, a, out); }
VSB_FOUR_LANES void splat(float x, NeonLanes2& out) { out.v = vdup_n_f32(x); }
// Lanes from floats anywhere (a tail's gather): through memory, as lanes set
// one by one would each pass through a core register.
VSB_FOUR_LANES void fourOf(float a, float b, float c, float d, NeonLanes4& out) {
    const float x[4] = {a, b, c, d};
    loadLanes(x, out);
}
// yes where the mask is set, else no: a bitwise select, which keeps the bits.
VSB_FOUR_LANES void chooseWhere(const Int4& mask, const NeonLanes4& yes, const NeonLanes4& no, NeonLanes4& out) {
    out.v = neon(choose(mask, lanes(yes.v), lanes(no.v)));
}
#else
VSB_FOUR_LANES void splat(float x, Float2& out) { out = Float2{x, x}; }
VSB_FOUR_LANES void fourOf(float a, float b, float c, float d, Float4& out) { out = Float4{a, b, c, d}; }
// yes where the mask is set, else no.
VSB_FOUR_LANES void chooseWhere(const Int4& mask, const Float4& yes, const Float4& no, Float4& out) {
    out = mask ? yes : no;
}
#endif

#undef VSB_FOUR_LANES

}  // namespace vsb::simd
