// Param's own state, shared with its test entry points (Core/ParamTesting.cpp); not for
// other modules. Everything here needs ParamLock held.
#pragma once

#include "Core/Param.h"
#include "Os/OsLock.h"

#include <cstdint>

struct ParamState {
    bool parsed = false;
    uint32_t switches[kParamSwitchLast + 1] = {};
    uint32_t numbers[kParamNumberLast - kParamNumberFirst + 1] = {};
    wchar_t strings[kParamStringLast - kParamStringFirst + 1][kParamStringSize] = {};
};

extern ParamState g_paramState;
OsLock& ParamLock();

// Parses text (null: the process command line) into g_paramState and marks it parsed.
void ParamParseLocked(const wchar_t* text);
