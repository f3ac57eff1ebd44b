// What a host (or its user) does between audio blocks: automation with odd
// values, program changes, text entry, state chunk loads (valid, truncated,
// crafted, random bytes) and bulk value sets. Every request whose answer is
// defined is checked.
#pragma once

#include <cstdint>
#include <vector>

#include "HostInstance.h"
#include "Random.h"

namespace vsbval {

class HostEvents {
public:
    explicit HostEvents(uint64_t seed) : random_(seed) {}

    // One random request. With `holdCeiling` the Ceiling and Bypass cells are
    // left alone (only automation and text entry on other parameters happen).
    void any(const Instance& plugin, bool holdCeiling);

    void automate(const Instance& plugin, bool holdCeiling);
    void changeProgram(const Instance& plugin);
    void enterText(const Instance& plugin, bool holdCeiling);
    void loadChunk(const Instance& plugin);
    void bulkSet(const Instance& plugin);
    void mpeRequest(const Instance& plugin);

    Random& random() { return random_; }

private:
    int32_t randomParameter(bool holdCeiling);
    std::vector<uint8_t> craftedChunk();

    Random random_;
    std::vector<uint8_t> savedChunk_;
    uint64_t events_ = 0;
};

// A float from the odd values hosts and bugs produce: NaN, infinities, values
// outside 0..1, the ends, subnormals, and ordinary ones.
float oddValue(Random& random);

}  // namespace vsbval
