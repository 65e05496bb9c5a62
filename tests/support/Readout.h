// A control's readout text as a plain string, for comparisons in tests.
#pragma once

#include <string>

#include "core/Parameter.h"

inline std::string text(const ParamBinding& b) {
    wchar_t w[20];
    b.text.get(w, 20);
    std::string s;
    for (const wchar_t* p = w; *p; ++p) s += (char)*p;
    return s;
}
