// Shared set-up of the installer tests: the installer texts, a temporary folder that stands
// in for every shell folder, registry roots (the real user hive, and sandbox keys below it
// standing for a machine root; the machine root starts null, as for a process without
// administrator rights), a recording Game Explorer and message box, and a chosen Windows
// version. Everything is removed again in TearDown.
#pragma once

#include "In/InInstall.h"
#include "In/InSystem.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace intest {

constexpr uint32_t kVersionXp = 0x0A280105;    // 5.1 build 2600
constexpr uint32_t kVersionSeven = 0x1DB10106; // 6.1 build 7601

struct GameExplorerLog {
    std::vector<std::wstring> calls;
    bool available = true;
    int32_t allow = 1;
    int32_t verifyResult = 0; // what VerifyAccess returns (negative: the check failed)
};

struct Recorded {
    std::vector<std::wstring> messages;
    GameExplorerLog gameExplorer;
    uint32_t version = kVersionSeven;
    bool mediaCenter = false;
    uint64_t freeBytes = 100000000000ull;
    std::wstring folderRoot; // shell folders live below it, as "f<CSIDL>"
};

Recorded& State();

// The fixture every installer test derives from.
class InTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registry roots.
    OsRegKey UserRoot() const;           // the real HKEY_CURRENT_USER
    OsRegKey Sandbox(const wchar_t* name); // a writable key below HKCU\Software\HvInTest
    void UseRoots(OsRegKey machine, OsRegKey user);

    std::wstring Temp(const wchar_t* name) const { return m_root + L"\\" + name; }
    const std::wstring& Root() const { return m_root; }

private:
    HvTempDir m_temp;
    std::wstring m_root;
    std::vector<OsRegKey> m_keys;
};

// File helpers.
bool Exists(const std::wstring& path);
std::string ReadAll(const std::wstring& path);
void WriteAll(const std::wstring& path, const std::string& data);
std::wstring RegString(OsRegKey root, const wchar_t* key, const wchar_t* name);
bool KeyExists(OsRegKey root, const wchar_t* key);
// The folder of the running test program, with its separator.
std::wstring ExeDir();

} // namespace intest
