#pragma once

#include "VstAbi.h"

namespace kyx::vst {

// The dispatcher routine of the AEffect record: every host request that is
// neither a parameter value nor audio.
intptr_t dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt);

}  // namespace kyx::vst
