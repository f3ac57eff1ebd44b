/*
 * Holds the parameter values and factory programs of a plug-in and routes changes to them. Writes
 * arriving as normalized values, plain values, text or program selections meet in storeNormalized,
 * which stores the value, counts the write and then calls parameterChanged. Parameters are
 * registered before programs, since a program takes its length and defaults from the parameters
 * present at that time. An index identifies the same parameter in params, values and a program's
 * plainValues.
 */
#include "Plugin.h"

#include <cmath>

namespace kyx {

Plugin::Plugin() = default;
Plugin::~Plugin() = default;

// The hooks do nothing by default, so a plug-in overrides just those it needs.
void Plugin::setSampleRate(double, int32_t) {}
void Plugin::reset() {}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::saveExtraState(std::vector<uint8_t>&) {}
void Plugin::loadExtraState(const uint8_t*, uint32_t) {}
// Returning false makes parameterDisplayText fall back to formatValue.
bool Plugin::getParameterText(int32_t, std::string&, float) { return false; }

// ---- Parameter values -------------------------------------------------------

bool Plugin::storeNormalized(int32_t index, float normalized) {
    float stored;
    // The index must already be valid here. A refused NaN leaves the cell, the count and the
    // plug-in untouched.
    if (!storeUncounted(index, normalized, stored)) return false;
    // Counted after the store and with release order, so a reader that acquires the new count also
    // sees the value.
    valueWrites.fetch_add(1, std::memory_order_release);
    // The hook receives the stored value mapped back, hence clamped and snapped: 2.4 sent to an
    // Int of range 0 to 10 arrives as 2.
    parameterChanged(index, params[static_cast<size_t>(index)].toPlain(stored));
    return true;
}

void Plugin::setParameterNormalized(int32_t index, float normalized) {
    if (!isParameterIndex(index)) return;
    storeNormalized(index, normalized);
}

// Does no bounds check, so callers test the index first, as the lock and MPE code do for roles
// that may be -1.
float Plugin::getParameterPlain(int32_t index) const {
    return params[static_cast<size_t>(index)].toPlain(getParameterNormalized(index));
}

void Plugin::setParameterPlain(int32_t index, float plain) {
    if (!isParameterIndex(index)) return;
    storeNormalized(index, params[static_cast<size_t>(index)].toNormalized(plain));
}

void Plugin::setParameterPlainAndNotify(int32_t index, float plain) {
    if (!isParameterIndex(index)) return;
    // Skipping an equal value avoids a needless store and host notification.
    if (getParameterPlain(index) == plain) return;
    // The host is sent what the cell now holds, after clamping, rather than the requested value.
    if (storeNormalized(index, params[static_cast<size_t>(index)].toNormalized(plain)))
        hostAutomate(index, getParameterNormalized(index));
}

std::string Plugin::parameterDisplayText(int32_t index) {
    const float plain = getParameterPlain(index);
    std::string text;
    if (getParameterText(index, text, plain)) return text;
    return params[static_cast<size_t>(index)].formatValue(plain);
}

bool Plugin::setParameterFromText(int32_t index, const char* text) {
    if (!isParameterIndex(index) || text == nullptr) return false;
    const std::optional<float> plain = params[static_cast<size_t>(index)].parseText(text);
    if (!plain) return false;
    setParameterPlain(index, *plain);
    return true;
}

// ---- Programs and lifecycle ------------------------------------------------------

uint8_t Plugin::activeLockBits() const {
    if (mpeEnableParam < 0) return 0;
    const auto switchOn = [this](int32_t role) {
        return isParameterIndex(role) && getParameterPlain(role) >= 0.5f;
    };
    return static_cast<uint8_t>((switchOn(lockSwitch1Param) ? 1 : 0) |
                                (switchOn(lockSwitch2Param) ? 2 : 0));
}

// A parameter is protected when its group mask shares a bit with lockBits: mask 2 is protected by
// 3 but not by 1. lockGroups may be shorter than the parameter list; indices past its end are
// unprotected.
bool Plugin::isProtected(int32_t index, uint8_t lockBits) const {
    return lockBits != 0 && index >= 0 && static_cast<size_t>(index) < lockGroups.size() &&
           (lockGroups[static_cast<size_t>(index)] & lockBits) != 0;
}

void Plugin::selectProgram(int32_t program) {
    if (program < 0 || program >= numPrograms()) return;
    currentProgram = program;
    // Taken once before the loop, because the program may itself change a lock switch, which would
    // alter the protection of later parameters halfway through.
    const uint8_t lockBits = activeLockBits();
    const std::vector<float>& plainValues = programs[static_cast<size_t>(program)].plainValues;
    // A program made before later parameters were added is shorter than the list; those parameters
    // keep their current values.
    for (int32_t i = 0; i < numParameters() && static_cast<size_t>(i) < plainValues.size(); ++i) {
        if (isProtected(i, lockBits)) continue;
        storeNormalized(i, params[static_cast<size_t>(i)].toNormalized(
                               plainValues[static_cast<size_t>(i)]));
    }
    requestReset();
}

void Plugin::resume() {
    // setSampleRate runs before reset, and only while prepared is false, so a plug-in can size its
    // buffers there and clear them in reset.
    if (!prepared) {
        setSampleRate(sampleRate, maxBlockSize);
        prepared = true;
    }
    reset();
    // Drops MIDI still queued from before the restart.
    midiIn.count = 0;
}

// ---- Registration ------------------------------------------------------------------

int32_t Plugin::addParameter(const ParameterInfo& info) {
    params.push_back(info);
    // Both vectors must grow together to keep indices aligned. The default is stored directly,
    // without being counted or passed to parameterChanged.
    values.push_back(std::make_unique<std::atomic<float>>(info.toNormalized(info.defaultValue)));
    return numParameters() - 1;
}

// Only builds the description; the caller still has to register it with addParameter.
ParameterInfo Plugin::makeChoiceParameter(std::string_view id, std::string_view name,
                                          std::vector<std::string> choices,
                                          int32_t defaultChoice) {
    ParameterInfo info;
    info.kind = ParameterKind::Choice;
    info.id = id;
    info.name = name;
    info.choices = std::move(choices);
    info.min = 0.0f;
    // The plain value is the label's index, so three labels give a maximum of 2. Subtracting from
    // an empty list's size would wrap.
    info.max = info.choices.empty() ? 0.0f : static_cast<float>(info.choices.size() - 1);
    info.defaultValue = static_cast<float>(defaultChoice);
    return info;
}

void Plugin::addOutputParameter(std::string_view id, std::string_view name,
                                std::string_view unit, int32_t decimals, float min, float max,
                                float defaultValue) {
    ParameterInfo info;
    info.id = id;
    info.name = name;
    info.unit = unit;
    info.decimals = decimals;
    info.min = min;
    info.max = max;
    info.defaultValue = defaultValue;
    // The index is not returned; findParameter can look it up by id.
    info.automatable = false;
    addParameter(info);
}

void Plugin::addProgram(std::string_view programName, const ProgramValue* overrides,
                        size_t count) {
    FactoryProgram program;
    program.name = programName;
    program.plainValues.reserve(params.size());
    // Starts from the defaults, so overrides need to name only what differs. A later override of
    // the same index wins, and an index outside the list is ignored.
    for (const ParameterInfo& p : params) program.plainValues.push_back(p.defaultValue);
    for (size_t k = 0; k < count; ++k) {
        const int32_t index = overrides[k].index;
        if (index >= 0 && static_cast<size_t>(index) < program.plainValues.size())
            program.plainValues[static_cast<size_t>(index)] = overrides[k].value;
    }
    programs.push_back(std::move(program));
}

// Compares ids exactly and returns the first match, or -1, which the role fields also use for
// "unassigned".
int32_t Plugin::findParameter(std::string_view id) const {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].id == id) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace kyx
