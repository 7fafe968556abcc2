// ActLoginCall: the login screens' one call of GcLogin, which the tests replace (UiTest.h),
// and what they share about its replies. The frame system's thread only.
#pragma once

#include <cstdint>

int ActLoginCall(const wchar_t* account, const wchar_t* password, const wchar_t* character, const wchar_t* second);

// Logs (level 2) a login error code the error table has no text of its own for: the generic
// error dialog shows it. `who` names the screen in the line.
void ActLoginLogUnknownError(const char* who, int32_t code);
