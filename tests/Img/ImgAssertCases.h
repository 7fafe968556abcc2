// Img tests: the image library's name for the shared assertion-case table
// (tests/support/HvAssertCases.h). Test threads only.
#pragma once

#include "tests/support/HvAssertCases.h"

using ImgAssertCase = HvAssertCase;

inline void ImgExpectAsserts(std::initializer_list<HvAssertCase> cases) {
    HvExpectAsserts(cases);
}
