// OsShell: the shell's "open" verb.
#include "Os/OsShell.h"

#include "Os/OsWin.h"

#include <shellapi.h>

// Passes a target to the shell with no parent window, arguments or working folder; the two forms
// differ only in text width.
uintptr_t OsShellOpenA(const char* target) {
    return reinterpret_cast<uintptr_t>(ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWDEFAULT));
}

uintptr_t OsShellOpenW(const wchar_t* target) {
    return reinterpret_cast<uintptr_t>(ShellExecuteW(nullptr, L"open", target, nullptr, nullptr, SW_SHOWDEFAULT));
}
