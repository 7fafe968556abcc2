// OsReg: registry wrappers with wide strings on every Windows version (prefix OsReg). On a
// Windows 9x family system (OsIsAnsiSystem) the ANSI calls are used and names are converted to
// the ANSI code page first. Keys are plain registry key handles; a null key stands for a key
// that could not be opened and is accepted by every operation. Failures come back as null
// keys, false, empty strings or the Windows error of the delete calls; nothing is logged.
// Any thread may call; no lock (the registry is thread-safe).
#pragma once

#include <cstdint>

struct HKEY__;
using OsRegKey = HKEY__*; // the Win32 HKEY

// Keys.
OsRegKey OsRegCreateKey(OsRegKey parent, const wchar_t* path, uint32_t access);
OsRegKey OsRegOpenKey(OsRegKey parent, const wchar_t* path, uint32_t access);
uint32_t OsRegDeleteKey(OsRegKey parent, const wchar_t* path);
void OsRegCloseKey(OsRegKey key);

// Values. OsRegGetString reads at most capacity characters and always terminates; a missing
// value, a failed read or a value that is not a string gives an empty string.
void OsRegGetString(OsRegKey key, const wchar_t* name, uint32_t capacity, wchar_t* out);
bool OsRegGetDword(OsRegKey key, const wchar_t* name, uint32_t* out);
void OsRegSetString(OsRegKey key, const wchar_t* name, const wchar_t* text);
void OsRegSetDword(OsRegKey key, const wchar_t* name, uint32_t value);
uint32_t OsRegDeleteValue(OsRegKey key, const wchar_t* name);

// A string under "Software\<keyPath>" of the local machine, else of the current user.
void OsRegGetSoftwareString(const wchar_t* keyPath, const wchar_t* name, wchar_t* out, uint32_t capacity);
