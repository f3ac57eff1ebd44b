// Host extension: reading and writing the MPE configuration.
#include "MpeSettings.h"

#include <cmath>
#include <cstring>

#include "Plugin.h"

namespace kyx {

namespace {

constexpr int32_t kMinMemberChannels = 1;
constexpr int32_t kMaxMemberChannels = 15;
// Upper zone: master on channel 15 (0-based), members counted down from 14.
constexpr int32_t kUpperZoneBase = 15;
// A zone grows away from its master: five members take channels 10 to 14 in the upper zone and 1
// to 5 in the lower one.
constexpr int32_t kUpperZoneLastMember = 14;
constexpr int32_t kLowerZoneFirstMember = 1;
constexpr int32_t kMaxBendRange = 96;
constexpr int32_t kUpperZone = 1;

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Rounded (halves away from zero) and saturated to int32, so that no plain
// value can overflow the conversion; NaN reads as 0.
int32_t roundedInt(float plain) {
    const float r = roundHalfAway(plain);
    if (std::isnan(r)) return 0;
    if (r <= -2147483648.0f) return INT32_MIN;
    // INT32_MAX has no exact float, so the test uses 2 to the power 31, the first value that no
    // longer fits.
    if (r >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(r);
}

}  // namespace

// Returns 1 on success and 0 when refused; a refusal leaves both the record and the parameters
// untouched.
int32_t Plugin::handleMpeRequest(int32_t request, void* ptr) {
    if (ptr == nullptr || !isParameterIndex(mpeEnableParam)) return 0;
    if (request != kMpeRead && request != kMpeWrite) return 0;
    MpeSettings record;
    // The size field is read alone first, since copying the full record could run past a smaller
    // allocation.
    std::memcpy(&record.size, ptr, sizeof record.size);
    if (record.size < static_cast<int32_t>(sizeof(MpeSettings))) return 0;
    std::memcpy(&record, ptr, sizeof record);

    // An unassigned role reads as plain 0.
    const auto plainOf = [this](int32_t role) {
        return isParameterIndex(role) ? getParameterPlain(role) : 0.0f;
    };

    if (request == kMpeRead) {
        const bool enabled = plainOf(mpeEnableParam) >= 0.5f;
        const bool upper = roundedInt(plainOf(mpeZoneParam)) == kUpperZone;
        // An unassigned or out-of-range channel parameter still yields 1 to 15 members.
        const auto count = static_cast<int32_t>(
            clampTo(roundedInt(plainOf(mpeChannelsParam)), kMinMemberChannels, kMaxMemberChannels));
        record.version = 1;
        record.enabled = enabled ? 1 : 0;
        record.zone = upper ? 1 : 0;
        record.firstMemberChannel = upper ? kUpperZoneBase - count : kLowerZoneFirstMember;
        record.lastMemberChannel = upper ? kUpperZoneLastMember : count;
        record.bendRange = roundedInt(plainOf(mpeBendRangeParam));
        std::memset(record.reserved, 0, sizeof record.reserved);
        std::memcpy(ptr, &record, sizeof record);
        return 1;
    }

    const bool enabled = record.enabled != 0;
    const bool upper = record.zone == kUpperZone;
    // Recovers the member count from the end of the zone that moves: upper with first channel 10
    // gives 15 - 10 = 5, lower with last channel 5 gives 5. The subtraction is done in 64 bits
    // because a first channel near INT32_MIN would overflow int32.
    const int64_t wanted = upper ? kUpperZoneBase - static_cast<int64_t>(record.firstMemberChannel)
                                 : static_cast<int64_t>(record.lastMemberChannel);
    const int64_t count = clampTo(wanted, kMinMemberChannels, kMaxMemberChannels);
    const int64_t bend = clampTo(record.bendRange, 0, kMaxBendRange);
    // These calls skip roles without a parameter and values already in place, so the host hears
    // only about changes.
    setParameterPlainAndNotify(mpeEnableParam, enabled ? 1.0f : 0.0f);
    setParameterPlainAndNotify(mpeZoneParam, upper ? 1.0f : 0.0f);
    setParameterPlainAndNotify(mpeChannelsParam, static_cast<float>(count));
    setParameterPlainAndNotify(mpeBendRangeParam, static_cast<float>(bend));
    // The first lock switch follows the enable flag, which affects what selectProgram may
    // overwrite.
    setParameterPlainAndNotify(lockSwitch1Param, enabled ? 1.0f : 0.0f);
    return 1;
}

}  // namespace kyx
