// The test's temporary folder (HvTempDir.h).
#include "tests/support/HvTempDir.h"

#include "Os/OsWin.h"

#include <atomic>

namespace {

// Numbers the folders within one process, so two objects alive together get different paths;
// atomic, so threads can create them at once.
std::atomic<unsigned> s_next{0};

// Removes the folder and everything below it.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    // The folder must end in a backslash, since the pattern and the names below are appended
    // directly.
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            // Following these two entries would recurse without end.
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path + L"\\");
            } else {
                // DeleteFileW refuses a read-only file, so its attributes are reset first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(h, &found));
        // An open search handle would keep the folder from being removed.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

HvTempDir::HvTempDir() {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    // Zero means failure and a larger value a buffer too small; both fall back to the current
    // directory.
    std::wstring base = (n > 0 && n <= MAX_PATH) ? std::wstring(tmp, n) : std::wstring(L".\\");
    if (base.back() != L'\\') base += L'\\';
    m_root = base + L"hvtest_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(s_next++) + L"\\";
    RemoveTree(m_root); // left over by an earlier process with the same id
    CreateDirectoryW(m_root.c_str(), nullptr);
}

HvTempDir::~HvTempDir() {
    RemoveTree(m_root);
}
