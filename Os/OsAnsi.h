// OsAnsi (prefix Os): one wrapper per wide Win32 call that the platform layer uses. Each takes
// the wide arguments of its call and returns what that call returns; on a Windows 9x family
// system (OsIsAnsiSystem, Os/OsStr.h) it converts the arguments (paths into 260 bytes) and calls
// the ANSI form instead, leaving the caller's buffer untouched when that call fails.
// Also: system message texts and free disk space. No state; any thread may call. No lock.
#pragma once

#include <cstdint>

#include "Os/OsWin.h"

// Length-returning calls give, on success, the length of the wide text written (which can
// differ from the narrow length in a multi-byte code page); otherwise the ANSI call's result.
DWORD OsGetModuleFileName(HMODULE module, wchar_t* buffer, DWORD size);
DWORD OsGetFullPathName(const wchar_t* name, DWORD size, wchar_t* buffer, wchar_t** filePart);
DWORD OsGetTempPath(DWORD size, wchar_t* buffer);
DWORD OsGetCurrentDirectory(DWORD size, wchar_t* buffer);
BOOL OsSetCurrentDirectory(const wchar_t* path);
// The personal (documents) folder, created if missing. The buffer must hold 260 characters.
// Returns its length, or 0 with an empty buffer.
uint32_t OsGetPersonalFolder(wchar_t* buffer, uint32_t size);

HANDLE OsFindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data);
BOOL OsFindNextFile(HANDLE find, WIN32_FIND_DATAW* data);

BOOL OsCreateDirectory(const wchar_t* path, SECURITY_ATTRIBUTES* security);
BOOL OsRemoveDirectory(const wchar_t* path);
DWORD OsGetFileAttributes(const wchar_t* path);
BOOL OsSetFileAttributes(const wchar_t* path, DWORD attributes);
BOOL OsDeleteFile(const wchar_t* path);
HANDLE OsCreateFile(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL OsMoveFile(const wchar_t* from, const wchar_t* to);

// limit must not be 0.
int OsGetWindowText(HWND window, wchar_t* buffer, int limit);
BOOL OsSetWindowText(HWND window, const wchar_t* text);

// The system's text for an error code (FormatMessageA, language 0) with CR and LF turned into
// blanks, converted into out (size characters, not 0). Returns its length; 0 and an empty text
// when the system has no text for the code.
uint32_t OsFormatSystemMessage(uint32_t code, uint32_t size, wchar_t* out);

// Free bytes of the volume that holds the folder (the smaller of the caller's quota and the
// volume's free bytes); 0 when it cannot be read.
uint64_t OsGetDiskFreeSpace(const wchar_t* folder);
