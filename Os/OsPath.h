// OsPath (prefix Path): the operating-system side of paths. Splitting and joining paths
// (drive letters and UNC roots, "/" accepted as "\"), absolute and relative forms, the
// program's own file, the current, temporary and personal folders, file search by wildcard
// (through subfolders with "**" or a flag), and creating and removing folder chains.
// Any thread may call; no lock. PathGetFullPathFrom and PathSetCurrentDirToExe change the
// process's current folder and belong to the main thread. Buffers are sized in characters.
#pragma once

#include "Base/rtl/Array.h"

#include <cstdint>

// The path buffer size used throughout (MAX_PATH).
constexpr uint32_t kPathMax = 260;
// Each part written by PathSplit holds at most this many characters with its terminator.
constexpr uint32_t kPathPartMax = 256;

// One match of PathFindFiles.
struct PathFindRecord {
    uint32_t kind;        // PathFindKind bits
    uint32_t reserved;    // 0
    uint64_t size;        // bytes
    uint64_t writeTime;   // last write, 100-ns units since 1601-01-01
    wchar_t path[kPathMax];
};
static_assert(sizeof(PathFindRecord) == 24 + 2 * kPathMax, "PathFindRecord layout");

enum PathFindKind : uint32_t {
    kPathKindFile = 1,
    kPathKindFolder = 2,
    kPathKindHidden = 4,
    kPathKindSystem = 8,
};

// PathFindFiles flags.
enum PathFindFlags : uint32_t {
    kPathFindFiles = 1,      // list files
    kPathFindFolders = 2,    // list folders (never "." or "..")
    kPathFindHidden = 4,     // include hidden entries
    kPathFindSystem = 8,     // include system entries
    kPathFindRecurse = 16,   // descend into subfolders (also when the pattern holds "**")
};

// PathCreateDirectory / PathRemoveDirectory flags.
enum PathDirFlags : uint32_t {
    kPathDirParents = 1,        // create every missing parent / remove emptied parents
    kPathDirExistsIsError = 2,  // report an existing folder as an error
    kPathDirWin32Codes = 4,     // return Win32 error codes
    kPathDirIsFile = 8,         // the path names a file: work on its folder part
};

// PathMakeRelative flags (of either path).
constexpr uint32_t kPathRelIsFolder = 2;

// ---- The program's own file -----------------------------------------------------------
// Full path of a module's file (null module: the executable). Empties out and logs on
// failure. Returns the length.
uint32_t PathGetModuleName(void* module, wchar_t* out, uint32_t size);
uint32_t PathGetExeName(wchar_t* out, uint32_t size);
uint32_t PathGetInstanceName(wchar_t* out, uint32_t size);

// ---- Absolute and relative paths ------------------------------------------------------
// Absolute form of path; out may be path. 1 when the result is non-empty and fits, else
// out is emptied and 0 returned.
int PathGetFullPath(wchar_t* out, const wchar_t* path, uint32_t size);
// As PathGetFullPath, relative to the base folder.
int PathGetFullPathFrom(wchar_t* out, const wchar_t* path, uint32_t size, const wchar_t* base);
// Relative path from the folder of from (or from itself with kPathRelIsFolder) to to.
// 0 (out empty) when they share no root or the result does not fit.
int PathMakeRelative(wchar_t* out, uint32_t fromFlags, const wchar_t* from, uint32_t toFlags,
                     const wchar_t* to, uint32_t size);
// 1 for an empty path; 0 when it starts with a separator or its second character is ":".
int PathIsRelative(const wchar_t* path);

// ---- Taking paths apart and putting them together -------------------------------------
// Splits into drive, folder, file name and extension (each optional, kPathPartMax each).
void PathSplit(const wchar_t* path, wchar_t* drive, wchar_t* folder, wchar_t* name, wchar_t* ext);
// Joins the parts (each optional), adding separators and the extension's dot, writing "/"
// as "\", truncating to size - 1 characters; out is always terminated.
void PathMake(wchar_t* out, uint32_t size, const wchar_t* drive, const wchar_t* folder,
              const wchar_t* name, const wchar_t* ext);
const wchar_t* PathSkipUncRoot(const wchar_t* path);
const wchar_t* PathFindFileName(const wchar_t* path);
const wchar_t* PathFindExtension(const wchar_t* path);
const wchar_t* PathNextComponent(const wchar_t* path);
uint32_t PathCommonPrefix(const wchar_t* a, const wchar_t* b);

// ---- Folders ---------------------------------------------------------------------------
// The current folder; empties out and logs on failure.
void GetDir(wchar_t* out, uint32_t size);
// The temporary folder; "C:\temp\" and 0 when that fails. 1 on success.
int PathGetTempDir(wchar_t* out, uint32_t size);
// The personal (documents) folder, created if missing; empties out and logs on failure.
int GetPersonalDir(wchar_t* out, uint32_t size);
int PathSetCurrentDir(const wchar_t* path);
int PathSetCurrentDirToExe();

// ---- Search and folder chains ----------------------------------------------------------
// Appends the matches of the wildcard path to out (its growth step raised to at least 64). Returns 1, or 0 when a subfolder search
// failed.
int PathFindFiles(Array<PathFindRecord>& out, const wchar_t* pattern, uint32_t flags);
uint32_t PathCreateDirectory(const wchar_t* path, uint32_t flags);
void PathRemoveDirectory(const wchar_t* path, uint32_t flags);
bool PathFileExists(const wchar_t* path);
bool PathDeleteFile(const wchar_t* path);
