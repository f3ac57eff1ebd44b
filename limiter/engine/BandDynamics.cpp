#include "LimiterEngine.h"

namespace vsb {

StereoSample LimiterEngine::processBands(const BandSamples& bands) {
    StereoSample sum;
    for (int b = 0; b < kNumBands; ++b) {
        sum.left += bands.left[b];
        sum.right += bands.right[b];
    }
    return sum;
}

}  // namespace vsb
