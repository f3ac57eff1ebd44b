// An independent loudness meter (libebur128): gated integrated loudness,
// loudness range, true peak and sample peak of everything it was fed. The
// range is libebur128's, from short-term values taken once a second; meters
// that take them ten times a second may read up to about 0.8 LU apart.
#pragma once

#include <ebur128.h>

#include <cstdint>

namespace vsr {

struct LoudnessSummary {
    double integratedLufs;  // -inf when everything lies below the gate
    double rangeLu;
    double truePeakDb;      // dBTP
    double samplePeakDb;    // dBFS
};

class LoudnessMeter {
public:
    LoudnessMeter(int channels, int sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* interleaved, int64_t frames);
    LoudnessSummary summary() const;
    // Loudness of the last 3 s fed (LUFS); -inf before there is any.
    double shortTerm() const;

private:
    ebur128_state* state_ = nullptr;
    int channels_;
};

}  // namespace vsr
