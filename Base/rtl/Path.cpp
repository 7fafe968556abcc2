// Path: path operations by split and join, and the program's identity.
#include "Base/rtl/Path.h"

#include "Ed/EdError.h"
#include "Os/OsPath.h"

#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "Path";

// The four pieces of a path, copied out before anything is written, so the functions below that
// build one allow dest to be path itself.
struct Parts {
    wchar_t drive[kPathPartMax];
    wchar_t folder[kPathPartMax];
    wchar_t name[kPathPartMax];
    wchar_t ext[kPathPartMax];
    explicit Parts(const wchar_t* path) { PathSplit(path, drive, folder, name, ext); }
};

// The caller passes its own check number as line, so one helper serves several checks and the
// report still tells them apart.
void Check(const void* dest, const void* src, uint32_t size, int line) {
    ED_ASSERT(dest && src && size, kSource, line);
}

} // namespace

void PathGetExeDir(wchar_t* dest, uint32_t size) {
    ED_ASSERT(dest && size, kSource, 31);
    wchar_t exe[kPathMax];
    PathGetExeName(exe, kPathMax);
    PathGetDir(dest, exe, size);
}

void PathCombine(wchar_t* dest, const wchar_t* folder, const wchar_t* fileName, uint32_t size) {
    Check(dest, folder, size, 40);
    ED_ASSERT(fileName, kSource, 41);
    wchar_t folderCopy[kPathMax];
    wchar_t nameCopy[kPathMax];
    // PathMake gets folder and fileName as plain pointers, so an input that is also the
    // destination is copied first, or it could be overwritten while it is being read. Both tests
    // are needed because dest may be either one. wcsncpy writes no terminator when the source
    // fills the buffer, hence the explicit zero; longer input is cut to kPathMax - 1 characters.
    if (dest == folder) {
        wcsncpy(folderCopy, folder, kPathMax - 1);
        folderCopy[kPathMax - 1] = 0;
        folder = folderCopy;
    }
    if (dest == fileName) {
        wcsncpy(nameCopy, fileName, kPathMax - 1);
        nameCopy[kPathMax - 1] = 0;
        fileName = nameCopy;
    }
    PathMake(dest, size, nullptr, folder, fileName, nullptr);
}

void PathGetDir(wchar_t* dest, const wchar_t* path, uint32_t size) {
    Check(dest, path, size, 58);
    Parts p(path);
    PathMake(dest, size, p.drive, p.folder, nullptr, nullptr);
}

void PathRemoveExtension(wchar_t* dest, const wchar_t* path, uint32_t size) {
    Check(dest, path, size, 64);
    Parts p(path);
    PathMake(dest, size, p.drive, p.folder, p.name, nullptr);
}

void PathSetExtension(wchar_t* dest, const wchar_t* path, const wchar_t* ext, uint32_t size) {
    Check(dest, path, size, 96);
    // Unlike the pieces of path, ext is handed to PathMake uncopied, so it must not be the
    // destination.
    ED_ASSERT(ext && dest != ext, kSource, 97);
    Parts p(path);
    PathMake(dest, size, p.drive, p.folder, p.name, ext);
}

void PathSetDefaultExtension(wchar_t* dest, const wchar_t* path, const wchar_t* ext, uint32_t size) {
    Check(dest, path, size, 115);
    ED_ASSERT(ext && dest != ext, kSource, 116);
    Parts p(path);
    // An empty p.ext is what counts as having no extension; only then is the caller's ext used.
    PathMake(dest, size, p.drive, p.folder, p.name, p.ext[0] ? p.ext : ext);
}

void PathGetFileName(wchar_t* dest, const wchar_t* path, uint32_t size) {
    Check(dest, path, size, 122);
    Parts p(path);
    PathMake(dest, size, nullptr, nullptr, p.name, p.ext);
}

const wchar_t* AppGetShortName() { return L"Hv"; }
const wchar_t* AppGetProductName() { return L"Halvorheim"; }
uint32_t AppGetBuild() { return 36850; }
