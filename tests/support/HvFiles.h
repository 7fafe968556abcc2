// Whole-file helpers for tests that check what the code under test left on disk.
#pragma once

#include <string>

// The file's bytes (empty when it cannot be read; other openers may share it).
std::string HvReadFile(const std::wstring& path);
// Replaces the file's content; false when it cannot be written.
bool HvWriteFile(const std::wstring& path, const std::string& data);
// The path of a fixture of the test group: the file of the group's "data" folder, which the
// build copies beside the test program.
std::wstring HvDataPath(const wchar_t* name);
// True when a file or folder of that name exists.
bool HvPathExists(const std::wstring& path);
