// CPU time of the whole process: what a benchmark charges to the plug-in.
#pragma once

#include <time.h>

namespace vsbbench {

inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace vsbbench
