#include "LookaheadLimiter.h"

namespace vsb {

StereoSample LookaheadLimiter::process(StereoSample audio, StereoSample, float, float, float,
                                       float) {
    return audio;
}

}  // namespace vsb
