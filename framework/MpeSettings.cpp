// Host extension: reading and writing the MPE configuration.
#include "Plugin.h"

namespace kyx {

int32_t Plugin::handleMpeRequest(int32_t, void*) { return 0; }

}  // namespace kyx
