// Samples of runs whose measurements have not been taken in yet, arranged
// for the measurement lanes. Nothing in the audio path but the analysis
// reads the measurements: runs are taken in several at a time, and the
// state moves of the lanes come once per batch, not once per run.
#pragma once

#include <cstdint>

namespace vsb {

// Enough runs to spread the lanes' state moves thin, few enough for the
// batch to stay in the first-level cache until it is taken in (a batch is
// taken in as soon as another run might not fit).
constexpr int32_t kPendingMeasurementSamples = 256;

struct PendingMeasurements {
    // Per sample: input left and right, output left and right.
    float x[kPendingMeasurementSamples][4];
    // Per sample the values the holds take in, in two halves of four (each
    // half's samples stored in one interleaving): input peaks left and right,
    // output peaks left and right; input max, final gain reduction,
    // reconstructed peaks left and right.
    float peaks[2][kPendingMeasurementSamples][4];
    int32_t count = 0;
};

}  // namespace vsb
