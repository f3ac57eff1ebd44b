// The names that identify the LV2 edition: its URI stays the same across
// versions, since hosts' sessions refer to it.
#pragma once

#include "lv2/TurtleBundle.h"

namespace vsb {

inline constexpr const char* kLv2Uri = "urn:velk:velkspireband";

inline kyx::lv2::BundleNames lv2BundleNames() {
    return {kLv2Uri, "VelkSpireBand.so", "VelkSpireBand.ttl", "presets.ttl"};
}

}  // namespace vsb
