// OsAnsi: wrappers of wide Win32 calls with their ANSI fallbacks for the Windows 9x family.
#include "Os/OsAnsi.h"

#include <shlobj.h>

#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Os/OsStr.h"

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "OsStr"; // one source with the OS strings

constexpr uint32_t kNarrowPath = MAX_PATH; // narrow scratch for one path, in bytes

// Narrow scratch buffers for results live on the stack; a caller's size above this is served
// with this many bytes (no Win32 text result the platform layer asks for is longer).
constexpr uint32_t kScratchMax = 32768;

// Takes 64 bits so that callers can pass three times a 32-bit size without the product wrapping
// before it is capped. The cap also bounds the stack that one call uses.
inline uint32_t ScratchBytes(uint64_t wanted) {
    return wanted > kScratchMax ? kScratchMax : static_cast<uint32_t>(wanted);
}

// A path converted into the 260-byte narrow scratch (cut at 259 bytes).
struct NarrowPath {
    char text[kNarrowPath];
    // The text lives inside the object, so it is valid only as long as the NarrowPath itself; the
    // wrappers keep theirs in a local until the ANSI call returns.
    explicit NarrowPath(const wchar_t* path) { OsStrToAnsi(text, path, kNarrowPath); }
};

// Converts a successful narrow result into the caller's wide buffer.
inline DWORD Widen(wchar_t* buffer, DWORD size, const char* narrow) {
    return OsStrFromAnsi(buffer, narrow, size);
}

} // namespace

DWORD OsGetModuleFileName(HMODULE module, wchar_t* buffer, DWORD size) {
    if (!OsIsAnsiSystem) return GetModuleFileNameW(module, buffer, size);
    uint32_t bytes = ScratchBytes(size);
    // The scratch must be taken in this function's own frame, since alloca memory ends with the
    // function that calls it. A size of 0 still reserves one byte.
    char* narrow = static_cast<char*>(__builtin_alloca(bytes ? bytes : 1));
    DWORD n = GetModuleFileNameA(module, narrow, bytes);
    // The size test also protects the next line, where bytes - 1 would wrap for a size of 0.
    if (n == 0 || size == 0) return n;
    narrow[bytes - 1] = 0; // an exactly filled buffer is not terminated by the call
    return Widen(buffer, size, narrow);
}

DWORD OsGetFullPathName(const wchar_t* name, DWORD size, wchar_t* buffer, wchar_t** filePart) {
    if (!OsIsAnsiSystem) return GetFullPathNameW(name, size, buffer, filePart);
    NarrowPath path(name);
    uint32_t bytes = ScratchBytes(size);
    char* narrow = static_cast<char*>(__builtin_alloca(bytes ? bytes : 1));
    char* narrowPart = nullptr;
    DWORD n = GetFullPathNameA(path.text, bytes, narrow, &narrowPart);
    // In both cases the function leaves buffer and filePart as they were. A result of bytes or
    // more means that nothing usable is in the scratch.
    if (n == 0 || n >= bytes) return n; // failure, or the size the caller's buffer would need
    DWORD wide = Widen(buffer, size, narrow);
    if (filePart) {
        *filePart = nullptr;
        // The ANSI call gives no file part when the path ends in a separator, and the caller then
        // gets null.
        if (narrowPart) {
            // The file part sits at the same offset in the wide text as in the narrow one;
            // in a multi-byte code page the offset is counted in converted characters.
            char saved = *narrowPart;
            *narrowPart = 0;
            wchar_t prefix[MAX_PATH];
            // Converting only the text before the file part gives its length in wide characters.
            // For a folder name of two double-byte characters directly under C:\, the file part
            // starts at narrow offset 3 + 4 + 1 = 8 but at wide offset 3 + 2 + 1 = 6. The cut
            // character is put back right after.
            uint32_t offset = OsStrFromAnsi(prefix, narrow, MAX_PATH);
            *narrowPart = saved;
            if (offset <= wide) *filePart = buffer + offset;
        }
    }
    return wide;
}

DWORD OsGetTempPath(DWORD size, wchar_t* buffer) {
    if (!OsIsAnsiSystem) return GetTempPathW(size, buffer);
    char narrow[kNarrowPath + 1];
    // The ANSI call is given the full scratch and not the caller's size, so whether the text fits
    // the caller's buffer has to be tested separately below.
    DWORD n = GetTempPathA(sizeof narrow, narrow);
    if (n == 0 || n >= sizeof narrow) return n;
    if (n >= size) return n + 1; // the caller's buffer is too small, as the wide call says
    return Widen(buffer, size, narrow);
}

DWORD OsGetCurrentDirectory(DWORD size, wchar_t* buffer) {
    if (!OsIsAnsiSystem) return GetCurrentDirectoryW(size, buffer);
    char narrow[kNarrowPath];
    DWORD n = GetCurrentDirectoryA(sizeof narrow, narrow);
    if (n == 0 || n >= sizeof narrow) return n;
    // Asks for room for the text and its terminator, as the wide call does. The count is in narrow
    // bytes, which is at least the number of wide characters: a 10-byte path needs a size of 11
    // here.
    if (n >= size) return n + 1;
    return Widen(buffer, size, narrow);
}

BOOL OsSetCurrentDirectory(const wchar_t* path) {
    ED_ASSERT(path != nullptr, kSource, 120);
    if (!OsIsAnsiSystem) return SetCurrentDirectoryW(path);
    NarrowPath narrow(path);
    return SetCurrentDirectoryA(narrow.text);
}

uint32_t OsGetPersonalFolder(wchar_t* buffer, uint32_t size) {
    // The shell calls take no buffer size and may write up to MAX_PATH characters, so the room has
    // to be checked beforehand.
    ED_ASSERT(size >= MAX_PATH, kSource, 140);
    BOOL ok;
    if (OsIsAnsiSystem) {
        char narrow[kNarrowPath];
        // The last argument asks the shell to create the folder if it does not exist.
        ok = SHGetSpecialFolderPathA(nullptr, narrow, CSIDL_PERSONAL, TRUE);
        if (ok) OsStrFromAnsi(buffer, narrow, size);
    } else {
        ok = SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_PERSONAL, TRUE);
    }
    if (!ok) {
        // Unlike the plain wrappers, this one clears the buffer on failure, so a caller may use it
        // as an empty string without looking at the result.
        buffer[0] = 0;
        return 0;
    }
    // Bounds the length scan that follows, whichever branch filled the buffer.
    buffer[size - 1] = 0;
    return StrLenW(buffer);
}

namespace {

// The two structures differ only in the character type of their names, so the numeric fields are
// copied as they are and just the two names are converted.
void WidenFindData(const WIN32_FIND_DATAA& a, WIN32_FIND_DATAW* w) {
    w->dwFileAttributes = a.dwFileAttributes;
    w->ftCreationTime = a.ftCreationTime;
    w->ftLastAccessTime = a.ftLastAccessTime;
    w->ftLastWriteTime = a.ftLastWriteTime;
    w->nFileSizeHigh = a.nFileSizeHigh;
    w->nFileSizeLow = a.nFileSizeLow;
    w->dwReserved0 = a.dwReserved0;
    w->dwReserved1 = a.dwReserved1;
    OsStrFromAnsi(w->cFileName, a.cFileName, MAX_PATH);
    // 14 is the array size of the short name in both structures: an 8.3 name takes 12 characters
    // and a terminator.
    OsStrFromAnsi(w->cAlternateFileName, a.cAlternateFileName, 14);
}

} // namespace

HANDLE OsFindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    if (!OsIsAnsiSystem) return FindFirstFileW(pattern, data);
    NarrowPath narrow(pattern);
    WIN32_FIND_DATAA a;
    HANDLE h = FindFirstFileA(narrow.text, &a);
    // The data is filled in only for a valid handle, so after a failure the caller's structure is
    // unchanged. OsFindNextFile picks its form by the same flag, so a search begun with the ANSI
    // call is continued with it.
    if (h != INVALID_HANDLE_VALUE) WidenFindData(a, data);
    return h;
}

BOOL OsFindNextFile(HANDLE find, WIN32_FIND_DATAW* data) {
    if (!OsIsAnsiSystem) return FindNextFileW(find, data);
    WIN32_FIND_DATAA a;
    BOOL ok = FindNextFileA(find, &a);
    // At the end of the search the caller still holds the data of the last file found.
    if (ok) WidenFindData(a, data);
    return ok;
}

BOOL OsCreateDirectory(const wchar_t* path, SECURITY_ATTRIBUTES* security) {
    if (!OsIsAnsiSystem) return CreateDirectoryW(path, security);
    NarrowPath narrow(path);
    return CreateDirectoryA(narrow.text, security);
}

BOOL OsRemoveDirectory(const wchar_t* path) {
    if (!OsIsAnsiSystem) return RemoveDirectoryW(path);
    NarrowPath narrow(path);
    return RemoveDirectoryA(narrow.text);
}

DWORD OsGetFileAttributes(const wchar_t* path) {
    if (!OsIsAnsiSystem) return GetFileAttributesW(path);
    NarrowPath narrow(path);
    // The result passes through unchanged, including INVALID_FILE_ATTRIBUTES on failure, so
    // callers test it the same way on both systems.
    return GetFileAttributesA(narrow.text);
}

BOOL OsSetFileAttributes(const wchar_t* path, DWORD attributes) {
    if (!OsIsAnsiSystem) return SetFileAttributesW(path, attributes);
    NarrowPath narrow(path);
    return SetFileAttributesA(narrow.text, attributes);
}

BOOL OsDeleteFile(const wchar_t* path) {
    if (!OsIsAnsiSystem) return DeleteFileW(path);
    NarrowPath narrow(path);
    return DeleteFileA(narrow.text);
}

HANDLE OsCreateFile(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                    DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (!OsIsAnsiSystem) return CreateFileW(path, access, share, security, disposition, flags, templateFile);
    NarrowPath narrow(path);
    return CreateFileA(narrow.text, access, share, security, disposition, flags, templateFile);
}

BOOL OsMoveFile(const wchar_t* from, const wchar_t* to) {
    if (!OsIsAnsiSystem) return MoveFileW(from, to);
    // Each path needs its own scratch, because both must be valid during the one call.
    NarrowPath narrowFrom(from);
    NarrowPath narrowTo(to);
    return MoveFileA(narrowFrom.text, narrowTo.text);
}

int OsGetWindowText(HWND window, wchar_t* buffer, int limit) {
    ED_ASSERT(limit != 0, kSource, 190);
    if (!OsIsAnsiSystem) return GetWindowTextW(window, buffer, limit);
    // A negative limit would turn into a huge unsigned size in the next line.
    if (limit < 0) return 0;
    // Allows three bytes for each wide character: a limit of 100 gives 300 bytes, and 20000 gives
    // 60000, which is capped to 32768. The final conversion is bounded by the caller's limit
    // again.
    uint32_t bytes = ScratchBytes(3ull * static_cast<uint32_t>(limit));
    char* narrow = static_cast<char*>(__builtin_alloca(bytes));
    int n = GetWindowTextA(window, narrow, static_cast<int>(bytes));
    if (n <= 0) return n;
    return static_cast<int>(OsStrFromAnsi(buffer, narrow, static_cast<uint32_t>(limit)));
}

BOOL OsSetWindowText(HWND window, const wchar_t* text) {
    if (!OsIsAnsiSystem) return SetWindowTextW(window, text);
    // Three bytes for each character and one for the terminator, so 5 characters get 16 bytes and
    // an empty text still gets one.
    uint32_t bytes = ScratchBytes(3ull * StrLenW(text) + 1);
    char* narrow = static_cast<char*>(__builtin_alloca(bytes));
    OsStrToAnsi(narrow, text, bytes);
    return SetWindowTextA(window, narrow);
}

uint32_t OsFormatSystemMessage(uint32_t code, uint32_t size, wchar_t* out) {
    ED_ASSERT(size != 0, kSource, 220);
    uint32_t bytes = ScratchBytes(3ull * size);
    char* narrow = static_cast<char*>(__builtin_alloca(bytes));
    // The ANSI form is used on every system here. Inserts are ignored because no arguments are
    // passed for them; markers such as %1 stay in the text.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             narrow, bytes, nullptr);
    if (n == 0) {
        out[0] = 0;
        return 0;
    }
    narrow[n < bytes ? n : bytes - 1] = 0;
    // Each CR and LF becomes its own blank and nothing is trimmed: "Access is denied." followed by
    // CR LF gives 19 characters, the last two blank.
    for (char* p = narrow; *p; ++p)
        if (*p == '\r' || *p == '\n') *p = ' ';
    return OsStrFromAnsi(out, narrow, size);
}

uint64_t OsGetDiskFreeSpace(const wchar_t* folder) {
    wchar_t root[MAX_PATH];
    StrCopyW(root, folder, MAX_PATH);
    uint32_t len = StrLenW(root);
    // Testing len first keeps the index from wrapping on an empty folder, which becomes "\", the
    // root of the current drive. "C:\Games" becomes "C:\Games\", and a path that ends in either
    // slash is left alone.
    if (len == 0 || (root[len - 1] != L'\\' && root[len - 1] != L'/')) StrAppendW(root, L"\\", MAX_PATH);

    // The Ex call is looked up at run time, so the program does not depend on kernel32 exporting
    // it. A null handle, a missing export or a failed call leads on to the cluster count.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ULARGE_INTEGER available, total, totalFree;
    if (OsIsAnsiSystem) {
        char narrow[kNarrowPath];
        OsStrToAnsi(narrow, root, kNarrowPath);
        using Fn = BOOL(WINAPI*)(const char*, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER*);
        auto ex = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")))
                         : nullptr;
        if (ex && ex(narrow, &available, &total, &totalFree))
            return available.QuadPart < totalFree.QuadPart ? available.QuadPart : totalFree.QuadPart;
        DWORD spc, bps, freeClusters, clusters;
        if (GetDiskFreeSpaceA(narrow, &spc, &bps, &freeClusters, &clusters))
            return static_cast<uint64_t>(spc) * bps * freeClusters;
        return 0;
    }
    using Fn = BOOL(WINAPI*)(const wchar_t*, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER*);
    auto ex = kernel ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")))
                     : nullptr;
    if (ex && ex(root, &available, &total, &totalFree))
        return available.QuadPart < totalFree.QuadPart ? available.QuadPart : totalFree.QuadPart;
    DWORD spc, bps, freeClusters, clusters;
    // The cast makes the whole product 64-bit: 8 sectors * 512 bytes * 2000000 free clusters is
    // 8192000000, which 32 bits cannot hold.
    if (GetDiskFreeSpaceW(root, &spc, &bps, &freeClusters, &clusters))
        return static_cast<uint64_t>(spc) * bps * freeClusters;
    return 0;
}
