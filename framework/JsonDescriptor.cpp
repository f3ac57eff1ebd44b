// Host extension: the JSON self-description and bulk access to plain values.
#include "Plugin.h"

namespace kyx {

int32_t Plugin::handleVendorRequest(int32_t, void*) { return 0; }

}  // namespace kyx
