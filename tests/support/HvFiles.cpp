// Whole-file helpers for tests.
#include "tests/support/HvFiles.h"

#include "Os/OsWin.h"

// Reads or writes a whole file in one call, tests whether a path exists, and builds fixture paths
// from the running program's own location. The helpers share no state, so they can be called in
// any order, and they report failure through the returned value alone.
std::string HvReadFile(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return out;
}

bool HvWriteFile(const std::wstring& path, const std::string& data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // A size above 4 GiB is cut by the cast, so the comparison with the full size fails.
    bool ok = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr) && written == data.size();
    CloseHandle(h);
    return ok;
}

bool HvPathExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring HvDataPath(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring program(path, n < MAX_PATH ? n : 0);
    // Without a separator, npos + 1 wraps to 0, leaving a relative path.
    return program.substr(0, program.find_last_of(L"\\/") + 1) + L"data\\" + name;
}
