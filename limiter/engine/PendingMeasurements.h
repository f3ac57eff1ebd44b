// Samples of runs whose measurements have not been taken in yet, arranged
// for the measurement lanes. Nothing in the audio path reads the
// measurements between two analyses: the runs in between are taken in all
// at once, and the state moves of the lanes come once per batch, not once
// per run.
#pragma once

#include <cstdint>

namespace vsb {

// One analysis period: an analysis always takes in what is pending.
constexpr int32_t kPendingMeasurementSamples = 1024;

struct PendingMeasurements {
    // Per sample: input left and right, output left and right.
    float x[kPendingMeasurementSamples][4];
    // Per sample the values the holds take in: input max, input peaks left
    // and right, output peaks left and right, final gain reduction,
    // reconstructed peaks left and right.
    float peaks[kPendingMeasurementSamples][8];
    int32_t count = 0;
};

}  // namespace vsb
