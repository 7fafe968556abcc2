// ActLoginCall: the login screens' one call of GcLogin, which the tests replace (UiTest.h).
// The frame system's thread only.
#pragma once

int ActLoginCall(const wchar_t* account, const wchar_t* password, const wchar_t* character, const wchar_t* second);
