// Parameter records for the small plug-ins the framework tests build.
#pragma once

#include "ParameterInfo.h"

namespace kyxtest {

inline kyx::ParameterInfo numberParameter(kyx::ParameterKind kind, const char* id, float min,
                                          float max, float defaultValue = 0.0f) {
    kyx::ParameterInfo p;
    p.kind = kind;
    p.id = id;
    p.min = min;
    p.max = max;
    p.defaultValue = defaultValue;
    return p;
}

inline kyx::ParameterInfo floatParameter(const char* id, float min, float max,
                                         float defaultValue = 0.0f) {
    return numberParameter(kyx::ParameterKind::Float, id, min, max, defaultValue);
}

inline kyx::ParameterInfo intParameter(const char* id, float min, float max,
                                       float defaultValue = 0.0f) {
    return numberParameter(kyx::ParameterKind::Int, id, min, max, defaultValue);
}

inline kyx::ParameterInfo boolParameter(const char* id) {
    return numberParameter(kyx::ParameterKind::Bool, id, 0.0f, 1.0f);
}

// The gain most test plug-ins start with: -60..0 dB, default -6 dB.
inline kyx::ParameterInfo gainParameter() { return floatParameter("gain", -60.0f, 0.0f, -6.0f); }

}  // namespace kyxtest
