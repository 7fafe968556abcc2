// ToolFiles: whole-file reading and writing for the command-line tools, with messages that
// name the tool, the cause in words and the path as the user typed it. An existing output is
// replaced only when the caller allows it (the tools' -f).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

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

inline bool ToolFileExists(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// The whole file, at most maxBytes; false (with the message) when it cannot be read.
inline bool ToolReadFile(const char* tool, const char* path, uint64_t maxBytes, std::vector<uint8_t>* data) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open '%s': %s\n", tool, path, ToolCause(errno));
        return false;
    }
    data->clear();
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

// Writes the whole file; a failed write leaves no partial output behind.
inline bool ToolWriteFile(const char* tool, const char* path, const uint8_t* data, size_t size, bool force) {
    if (!ToolMayWrite(tool, path, force)) return false;
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot create '%s': %s\n", tool, path, ToolCause(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", tool, path, std::strerror(errno));
        std::remove(path);
    }
    return ok;
}
