// The validator's suites. Each runs with a fixed seed and a bounded amount of
// work; `quick` shrinks the work for runs under an emulator.
#pragma once

#include <cstdint>

namespace vsbval {

struct SuiteConfig {
    uint64_t seed = 0x5EEDu;
    bool quick = false;
    double soakSeconds = 3600.0;
};

void runLifecycle(const SuiteConfig& config);
void runOpcodes(const SuiteConfig& config);
void runProcessing(const SuiteConfig& config);
void runThreads(const SuiteConfig& config);
void runDenormals(const SuiteConfig& config);
void runSoak(const SuiteConfig& config);

}  // namespace vsbval
