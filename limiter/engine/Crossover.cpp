#include "Crossover.h"

namespace vsb {

CrossoverStage designCrossover(float, float) { return {}; }

}  // namespace vsb
