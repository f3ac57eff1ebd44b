#include "SlidingMaximum.h"

namespace vsb {

float SlidingMaximum::process(float d) { return d; }

}  // namespace vsb
