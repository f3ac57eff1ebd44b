#include "LimiterEngine.h"

namespace vsb {

void LimiterEngine::measureInput(float, float) {}
void LimiterEngine::measureBand(int32_t, float, float) {}
void LimiterEngine::measureOutput(float, float) {}
void LimiterEngine::analyse() {}

}  // namespace vsb
