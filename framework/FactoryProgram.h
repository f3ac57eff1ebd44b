#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyx {

// A factory program: its name and one plain value per parameter registered
// before it, in parameter index order.
struct FactoryProgram {
    std::string name;
    std::vector<float> plainValues;
};

// One override of a parameter's default when a program is registered.
struct ProgramValue {
    int32_t index;
    float value;
};

}  // namespace kyx
