#include "LimiterEngine.h"

namespace vsb {

StereoSample LimiterEngine::conditionInput(float inL, float inR) { return {inL, inR}; }
void LimiterEngine::updateControls() {}
void LimiterEngine::advanceRamps() {}
BandSamples LimiterEngine::splitBands(float left, float right) {
    BandSamples b{};
    b.left[0] = left;
    b.right[0] = right;
    return b;
}

}  // namespace vsb
