#include "LimiterEngine.h"

namespace vsb {

void LimiterEngine::prepare(float rate) { sampleRate = rate; }
void LimiterEngine::reset() {}
void LimiterEngine::deriveSettings(const EngineSettings& s) { settings = s; }

StereoSample LimiterEngine::processSample(float inL, float inR) {
    const StereoSample dry = conditionInput(inL, inR);

    const int32_t control = controlCounter;
    controlCounter = control + 1;
    if (control >= kControlPeriod - 1) {
        controlCounter = 0;
        updateControls();
    }
    advanceRamps();

    const BandSamples bands = splitBands(dry.left, dry.right);

    const int32_t analysis = analysisCounter;
    analysisCounter = analysis + 1;
    if (analysis > kAnalysisPeriod - 2) {
        analysisCounter = 0;
        analyse();
    }

    const StereoSample sum = processBands(bands);
    return processOutput(sum, dry);
}

}  // namespace vsb
