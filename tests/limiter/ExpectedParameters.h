// The published parameter set of VelkSpireBand, written out row by row so
// that the tests compare the plug-in against an independent copy rather
// than against the loops that register it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ParameterInfo.h"

namespace vsbtest {

// The rows below fill these fields by position, so reordering the members or inserting one shifts
// the meaning of every row.
struct ExpectedParameter {
    const char* id;
    const char* name;
    const char* unit;
    kyx::ParameterKind kind;
    // Minimum, maximum and default are plain values in the parameter's unit, not normalized ones.
    // A switch runs 0..1 and a choice runs from 0 to its last index.
    float min;
    float max;
    float defaultValue;
    // Digits after the decimal point in the display text. Switches and choices carry 2 here, but
    // expectedDisplay does not use it for them.
    int32_t decimals;
    // Set for the release times and the crossover frequencies. Such a range needs a minimum above
    // zero, and its values come back from the normalized form only within rounding.
    bool logarithmic;
    // True for the first 31 rows, the controls, and false for the 28 meters from "inl" on.
    bool automatable;
    // Filled only for the two choice parameters; the number of names is always max + 1.
    std::vector<std::string> choices;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference. As the function is inline, all test sources that include it share one table.
inline const std::vector<ExpectedParameter>& expectedParameters() {
    using K = kyx::ParameterKind;
    // The position of a row is the parameter's index: the program overrides and the tests address
    // parameters by number, so a row inserted in the middle shifts the meaning of all later
    // numbers. A default need not lie at the bottom of its range: "fix0" rests at (0 + 2.5) / 4 =
    // 0.625 and "corr" at 0.5.
    static const std::vector<ExpectedParameter> table = {
        {"input", "Input Gain", "dB", K::Float, -12, 18, 0, 1, false, true, {}},
        {"ceiling", "Ceiling", "dB", K::Float, -6, -0.1f, -1, 1, false, true, {}},
        {"release", "Release", "ms", K::Float, 15, 800, 100, 0, true, true, {}},
        {"auto", "Auto Master", "", K::Bool, 0, 1, 0, 2, false, true, {}},
        {"target", "Target", "LU", K::Float, -20, -8, -12, 1, false, true, {}},
        {"amount", "Amount", "%", K::Float, 0, 100, 70, 0, false, true, {}},
        {"profile", "Style", "", K::Choice, 0, 2, 0, 2, false, true,
         {"Balanced", "Trap", "Dynamic"}},
        {"link", "Stereo Link", "%", K::Float, 0, 100, 100, 0, false, true, {}},
        {"transient", "Punch Guard", "%", K::Float, 0, 100, 70, 0, false, true, {}},
        {"bypass", "Bypass", "", K::Bool, 0, 1, 0, 2, false, true, {}},
        {"match", "Gain Match", "", K::Bool, 0, 1, 0, 2, false, true, {}},
        {"solo", "Band Solo", "", K::Choice, 0, 5, 0, 2, false, true,
         {"All", "Sub", "Low", "Mid", "Presence", "Air"}},
        {"cross1", "Sub / Low", "Hz", K::Float, 60, 200, 120, 0, true, true, {}},
        {"cross2", "Low / Mid", "Hz", K::Float, 300, 800, 500, 0, true, true, {}},
        {"cross3", "Mid / Pres", "Hz", K::Float, 1200, 3500, 2000, 0, true, true, {}},
        {"cross4", "Pres / Air", "Hz", K::Float, 4500, 10000, 6500, 0, true, true, {}},
        {"trim0", "Sub Trim", "dB", K::Float, -12, 12, 0, 1, false, true, {}},
        {"trim1", "Low Trim", "dB", K::Float, -12, 12, 0, 1, false, true, {}},
        {"trim2", "Mid Trim", "dB", K::Float, -12, 12, 0, 1, false, true, {}},
        {"trim3", "Presence Trim", "dB", K::Float, -12, 12, 0, 1, false, true, {}},
        {"trim4", "Air Trim", "dB", K::Float, -12, 12, 0, 1, false, true, {}},
        {"thresh0", "Sub Limit", "dB", K::Float, -24, 0, -3, 1, false, true, {}},
        {"thresh1", "Low Limit", "dB", K::Float, -24, 0, -3, 1, false, true, {}},
        {"thresh2", "Mid Limit", "dB", K::Float, -24, 0, -3, 1, false, true, {}},
        {"thresh3", "Presence Limit", "dB", K::Float, -24, 0, -3, 1, false, true, {}},
        {"thresh4", "Air Limit", "dB", K::Float, -24, 0, -3, 1, false, true, {}},
        {"rel0", "Sub Rel", "ms", K::Float, 15, 800, 140, 0, true, true, {}},
        {"rel1", "Low Rel", "ms", K::Float, 15, 800, 110, 0, true, true, {}},
        {"rel2", "Mid Rel", "ms", K::Float, 15, 800, 85, 0, true, true, {}},
        {"rel3", "Presence Rel", "ms", K::Float, 15, 800, 65, 0, true, true, {}},
        {"rel4", "Air Rel", "ms", K::Float, 15, 800, 50, 0, true, true, {}},
        {"inl", "Input L", "dBFS", K::Float, -60, 6, -60, 1, false, false, {}},
        {"inr", "Input R", "dBFS", K::Float, -60, 6, -60, 1, false, false, {}},
        {"outl", "Output L", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"outr", "Output R", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"tpl", "Recon Peak L", "dB", K::Float, -60, 3, -60, 1, false, false, {}},
        {"tpr", "Recon Peak R", "dB", K::Float, -60, 3, -60, 1, false, false, {}},
        {"gr0", "Sub GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"gr1", "Low GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"gr2", "Mid GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"gr3", "Presence GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"gr4", "Air GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"energy0", "Sub RMS", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"energy1", "Low RMS", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"energy2", "Mid RMS", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"energy3", "Presence RMS", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"energy4", "Air RMS", "dBFS", K::Float, -60, 0, -60, 1, false, false, {}},
        {"fix0", "Sub Auto", "dB", K::Float, -2.5f, 1.5f, 0, 1, false, false, {}},
        {"fix1", "Low Auto", "dB", K::Float, -2.5f, 1.5f, 0, 1, false, false, {}},
        {"fix2", "Mid Auto", "dB", K::Float, -2.5f, 1.5f, 0, 1, false, false, {}},
        {"fix3", "Presence Auto", "dB", K::Float, -2.5f, 1.5f, 0, 1, false, false, {}},
        {"fix4", "Air Auto", "dB", K::Float, -2.5f, 1.5f, 0, 1, false, false, {}},
        {"finalgr", "Final GR", "dB", K::Float, 0, 24, 0, 1, false, false, {}},
        {"loud", "K Loudness", "LU", K::Float, -60, 0, -60, 1, false, false, {}},
        {"shortloud", "K Short", "LU", K::Float, -60, 0, -60, 1, false, false, {}},
        {"autodrive", "Auto Drive", "dB", K::Float, -6, 12, 0, 1, false, false, {}},
        {"confidence", "Confidence", "%", K::Float, 0, 100, 0, 1, false, false, {}},
        {"crest", "Input Crest", "dB", K::Float, 0, 40, 0, 1, false, false, {}},
        {"corr", "Correlation", "", K::Float, -1, 1, 0, 1, false, false, {}},
    };
    return table;
}

// The factory programs as name plus the overrides of the defaults, given as
// (parameter index, plain value); everything not listed is the default.
struct ExpectedProgram {
    const char* name;
    // The first number is a row of expectedParameters and the second a plain value: {6, 1} picks
    // "Trap" for the profile, {2, 60} sets the release to 60 ms.
    std::vector<std::pair<int32_t, float>> overrides;
};

inline const std::vector<ExpectedProgram>& expectedPrograms() {
    // The position is the program number. The first program overrides nothing, so selecting it
    // restores the defaults, meters included.
    static const std::vector<ExpectedProgram> programs = {
        {"Transparent", {}},
        {"Trap Master", {{3, 1}, {6, 1}, {4, -10}, {5, 80}, {8, 85}, {1, -1.2f}}},
        {"Streaming Balanced", {{3, 1}, {4, -14}, {5, 70}, {2, 120}}},
        {"Punch Preserve", {{3, 1}, {6, 2}, {4, -14}, {8, 100}, {2, 60}}},
        {"Dense Master", {{3, 1}, {4, -9}, {5, 85}, {8, 35}, {2, 90}}},
        {"Clean Headroom", {{1, -2}, {0, -2}, {2, 180}}},
    };
    return programs;
}

// One plain value per parameter for program p.
inline std::vector<float> expectedProgramValues(size_t p) {
    // p must be a valid program number, as it is not checked. The defaults go in first because the
    // overrides then replace elements that must already exist. Program 5 begins as 0, -1, 100 and
    // becomes -2, -2, 180 in its first three values, while the other 56 keep their defaults.
    std::vector<float> values;
    for (const ExpectedParameter& e : expectedParameters()) values.push_back(e.defaultValue);
    for (const auto& [index, value] : expectedPrograms()[p].overrides)
        values[static_cast<size_t>(index)] = value;
    return values;
}

// The display text a host should see for a plain value: the number with the
// parameter's decimals (never a negative zero), On/Off, or the choice name.
inline std::string expectedDisplay(const ExpectedParameter& e, float plain) {
    switch (e.kind) {
        case kyx::ParameterKind::Bool:
            // A switch reads as on from 0.5 upward, so 0.5 itself gives "On".
            return plain >= 0.5f ? "On" : "Off";
        case kyx::ParameterKind::Choice:
            // The cast cuts off any fraction, so plain is expected to be a whole index. An index
            // past the last name makes at() throw instead of reading outside the list.
            return e.choices.at(static_cast<size_t>(plain));
        default: {
            char text[64];
            // snprintf never writes past the buffer, and the star takes the digit count from
            // decimals: -0.1 with one decimal gives "-0.1", 100 with none gives "100".
            std::snprintf(text, sizeof text, "%.*f", e.decimals, static_cast<double>(plain));
            std::string s = text;
            // The sign goes only if nothing but zeros and points follows it. -0.04 with one
            // decimal prints as "-0.0" and becomes "0.0", while "-0.1" and "-12.0" contain another
            // digit and keep their sign.
            if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
            return s;
        }
    }
}

}  // namespace vsbtest
