// The engine's one-pole step, x ← x + c·(t − x): the ramps, the limiters'
// gain smoothing and the measurements' averages all take it, on plain values
// or on lanes alike. In place and by reference: a wide vector passed by value
// would change the calling convention with the instruction set.
#pragma once

namespace vsb {

template <class V>
[[gnu::always_inline]] inline void stepOnePole(V& x, const V& target, const V& coef) {
    x = x + coef * (target - x);
}

// out = a < b ? yes : no, per lane on lanes; lane types of their own (NEON's)
// overload it, found by argument lookup.
template <class V>
[[gnu::always_inline]] inline void chooseBelow(const V& a, const V& b, const V& yes, const V& no, V& out) {
    out = a < b ? yes : no;
}

// The step of a smoothed gain: the attack coefficient where the gain has to
// fall, the release one elsewhere (per lane on lanes).
template <class V>
[[gnu::always_inline]] inline void stepSmoothedGain(V& gain, const V& target, const V& attack, const V& release) {
    V coef;
    chooseBelow(target, gain, attack, release, coef);
    stepOnePole(gain, target, coef);
}

}  // namespace vsb
