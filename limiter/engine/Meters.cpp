#include "LimiterEngine.h"

namespace vsb {

float linearToDb(float) { return -200.0f; }
float powerToDb(double) { return -200.0f; }
MeterFrame LimiterEngine::computeMeters() const { return {}; }

}  // namespace vsb
