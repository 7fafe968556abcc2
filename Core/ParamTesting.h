// Param, for tests only: parse a given text instead of the process command line, and forget
// every value and the "parsed" flag.
#pragma once

#include "Core/Param.h"

void ParamParseText(const wchar_t* text);
void ParamResetForTest();
