#include "LimiterEngine.h"

namespace vsb {

StereoSample LimiterEngine::processOutput(StereoSample sum, StereoSample) { return sum; }

}  // namespace vsb
