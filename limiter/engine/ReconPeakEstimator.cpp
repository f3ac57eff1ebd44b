#include "ReconPeakEstimator.h"

namespace vsb {

void ReconPeakEstimator::designTaps() {}
StereoSample ReconPeakEstimator::process(StereoSample x) { return x; }

}  // namespace vsb
