// OsShell (prefix OsShell): hands a document or web address to the shell's "open" verb, which
// starts whatever program the user chose for it. Callers check what they pass: this layer
// opens anything. Any thread may call; no state, no lock.
#pragma once

#include <cstdint>

// The shell's result: greater than 32 on success, else the shell's error code.
uintptr_t OsShellOpenA(const char* target);
uintptr_t OsShellOpenW(const wchar_t* target);
