// The plug-in's host extensions, reached through effVendorSpecific: the
// request code goes in `index`, a sub-request in `value`. Hosts, tests and
// tools that speak them include this header.
#pragma once

#include <cstdint>

#include "VstAbi.h"

namespace kyx::vst {

// MPE settings record.
constexpr int32_t kMpeRequest = fourCharCode('M', 'P', 'E', 's');
// JSON self-description and bulk access to plain values.
constexpr int32_t kDescriptorRequest = fourCharCode('K', 'Y', 'x', 's');

// The sub-requests of kDescriptorRequest.
enum DescriptorRequest : int32_t { kDescribe = 1, kSetAllValues = 2, kGetAllValues = 3 };

}  // namespace kyx::vst
