// dbToGain with its last argument and result kept. The control update turns
// the same decibel values into gains again and again between two analyses,
// and one pow costs more than the rest of the update.
#pragma once

#include <bit>
#include <cstdint>

#include "EngineMath.h"

namespace vsb {

struct DbToGainMemo {
    uint32_t dbBits = 0;
    float gain = 0.0f;
    bool valid = false;

    // The bits of math::dbToGain(db).
    float operator()(float db) {
        const uint32_t bits = std::bit_cast<uint32_t>(db);
        if (!valid || bits != dbBits) {
            dbBits = bits;
            gain = math::dbToGain(db);
            valid = true;
        }
        return gain;
    }
};

}  // namespace vsb
