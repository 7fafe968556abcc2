// ToolFiles: whole-file reading and writing for the command-line tools, with messages that
// name the tool, the cause in words and the path as the user typed it. An existing output is
// replaced only when the caller allows it (the tools' -f), and only once the new file is whole.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include "Os/OsWin.h"
#endif

// The cause of a failed open, in words.
inline const char* ToolCause(int error) {
    switch (error) {
    case ENOENT: return "no such file (or its folder does not exist)";
    case EACCES: return "access denied";
    case EISDIR: return "it is a folder";
    case EEXIST: return "it already exists (-f replaces it)";
    default: return std::strerror(error);
    }
}

// A whole number from 0 to 0xFFFFFFFF, decimal or 0x hexadecimal, with no sign and nothing after it.
inline bool ToolParseU32(const std::string& s, uint32_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || !end || *end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

inline bool ToolFileExists(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The size of an open file, or -1 when it cannot be told (a pipe).
inline int64_t ToolFileSize(std::FILE* f) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
    int64_t size = _ftelli64(f);
    return _fseeki64(f, 0, SEEK_SET) == 0 ? size : -1;
#else
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(f);
    return fseeko(f, 0, SEEK_SET) == 0 ? size : -1;
#endif
}

// The whole file, at most maxBytes; false (with the message) when it cannot be read. The
// buffer is sized once from the file's size, so that a large file never asks for twice its
// size while it grows.
inline bool ToolReadFile(const char* tool, const char* path, uint64_t maxBytes, std::vector<uint8_t>* data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", tool, path, ToolCause(errno));
        return false;
    }
    data->clear();
    int64_t size = ToolFileSize(f);
    if (size > 0 && uint64_t(size) > maxBytes) {
        std::fclose(f);
        std::fprintf(stderr, "%s: cannot read '%s': it is too large\n", tool, path);
        return false;
    }
    if (size > 0) data->reserve(static_cast<size_t>(size));
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data->size() + got > maxBytes) {
            std::fclose(f);
            std::fprintf(stderr, "%s: cannot read '%s': it is too large\n", tool, path);
            return false;
        }
        data->insert(data->end(), buf, buf + got);
    }
    bool ok = !std::ferror(f);
    int error = errno;
    std::fclose(f);
    if (!ok) std::fprintf(stderr, "%s: cannot read '%s': %s\n", tool, path, std::strerror(error));
    return ok;
}

// True when the output may be written: it does not exist, or replacing is allowed.
inline bool ToolMayWrite(const char* tool, const char* path, bool force) {
    if (force || !ToolFileExists(path)) return true;
    std::fprintf(stderr, "%s: cannot create '%s': %s\n", tool, path, ToolCause(EEXIST));
    return false;
}

#ifdef _WIN32
// Win32's file calls by path type, so that the narrow tools and the wide ones share the commit.
template <class C> struct ToolWin;
template <> struct ToolWin<char> {
    static HANDLE Create(const char* p) {
        return CreateFileA(p, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static BOOL Move(const char* from, const char* to, DWORD flags) { return MoveFileExA(from, to, flags); }
    static BOOL Delete(const char* p) { return DeleteFileA(p); }
};
template <> struct ToolWin<wchar_t> {
    static HANDLE Create(const wchar_t* p) {
        return CreateFileW(p, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    static BOOL Move(const wchar_t* from, const wchar_t* to, DWORD flags) { return MoveFileExW(from, to, flags); }
    static BOOL Delete(const wchar_t* p) { return DeleteFileW(p); }
};

// Writes the data to a new file beside `path` and then moves it to `path`, replacing an existing
// file only when `replace`: the target name never holds a half-written file, and a failed
// replacement leaves the old file as it was. False with the Win32 error (and *created false when
// not even the new file could be made); nothing is left behind.
template <class C>
bool ToolCommitFile(const C* path, const void* data, size_t size, bool replace, DWORD* error, bool* created) {
    *created = false;
    std::basic_string<C> part;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (uint32_t k = 0; k < 100 && h == INVALID_HANDLE_VALUE; ++k) {
        std::string suffix = ".part" + (k ? std::to_string(k) : std::string());
        part.assign(path, path + std::char_traits<C>::length(path));
        part.append(suffix.begin(), suffix.end());
        h = ToolWin<C>::Create(part.c_str());
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    *created = true;
    const auto* p = static_cast<const uint8_t*>(data);
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        DWORD want = static_cast<DWORD>(size - done < (1u << 30) ? size - done : (1u << 30)), put = 0;
        ok = WriteFile(h, p + done, want, &put, nullptr) && put == want;
        done += put;
    }
    if (!ok) *error = GetLastError();
    if (!CloseHandle(h) && ok) {
        ok = false;
        *error = GetLastError();
    }
    if (ok && !ToolWin<C>::Move(part.c_str(), path, replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        ok = false;
        *error = GetLastError();
    }
    if (!ok) ToolWin<C>::Delete(part.c_str());
    return ok;
}
#endif

// Writes the whole file under a temporary name and then moves it into place: a failed write
// leaves no partial output behind, and a failed replacement keeps the old file.
inline bool ToolWriteFile(const char* tool, const char* path, const uint8_t* data, size_t size, bool force) {
    if (!ToolMayWrite(tool, path, force)) return false;
#ifdef _WIN32
    DWORD error = 0;
    bool created = false;
    if (ToolCommitFile(path, data, size, force, &error, &created)) return true;
    const char* cause = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? ToolCause(EEXIST)
                        : error == ERROR_PATH_NOT_FOUND                            ? ToolCause(ENOENT)
                        : error == ERROR_ACCESS_DENIED                             ? ToolCause(EACCES)
                        : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? "the disk is full"
                                                                                       : nullptr;
    if (error == ERROR_ACCESS_DENIED) {
        DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) cause = ToolCause(EISDIR);
    }
    const char* verb = created ? "write" : "create";
    if (cause)
        std::fprintf(stderr, "%s: cannot %s '%s': %s\n", tool, verb, path, cause);
    else
        std::fprintf(stderr, "%s: cannot %s '%s': system error %lu\n", tool, verb, path,
                     static_cast<unsigned long>(error));
    return false;
#else
    std::string part = std::string(path) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot create '%s': %s\n", tool, path, ToolCause(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(part.c_str(), path) == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", tool, path, std::strerror(errno));
        std::remove(part.c_str());
    }
    return ok;
#endif
}
