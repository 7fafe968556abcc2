// OsPath: paths, folders and file search over Win32.
#include "Os/OsPath.h"

#include "Ed/EdError.h"
#include "Os/OsAnsi.h"
#include "Os/OsLog.h"
#include "Os/OsWin.h"

#include <shlobj.h>

#include <cstring>
#include <cwchar>

namespace {

// Crash reports name a failed check by its source name and a fixed number: the identity the
// client's crash reports have always given that check, not this file's line.
const char kSource[] = "OsPath";

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Folds a to z and nothing else, so "é" and "É" stay different in path comparisons.
wchar_t FoldAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - 32) : c; }

// Copies at most max - 1 characters of [begin, end) into out (when out is given).
void CopyPart(wchar_t* out, const wchar_t* begin, const wchar_t* end, uint32_t max) {
    // A null out means the caller does not want this part; PathSplit relies on it.
    if (!out) return;
    uint32_t n = 0;
    // The n + 1 keeps a slot for the terminator: with max 4, three characters are copied.
    for (const wchar_t* p = begin; p < end && n + 1 < max; ++p) out[n++] = *p;
    out[n] = 0;
}

uint32_t Len(const wchar_t* s) { return static_cast<uint32_t>(wcslen(s)); }

// Appends one character while room is left; returns false when the buffer is full.
struct Writer {
    wchar_t* out;
    uint32_t size;
    uint32_t n = 0;
    // Stays set once a character is refused, so a caller can write a whole path and test for a cut
    // once at the end, as PathMakeRelative does.
    bool full = false;
    bool Put(wchar_t c) {
        if (n + 1 >= size) {
            full = true;
            return false;
        }
        out[n++] = c;
        // Terminating after each character keeps the text valid wherever writing stops. Nothing is
        // written before the first Put, so callers empty the buffer themselves.
        out[n] = 0;
        return true;
    }
    void PutAll(const wchar_t* s) {
        for (; *s; ++s)
            if (!Put(*s)) return;
    }
};

} // namespace

// ---- The program's own file -----------------------------------------------------------

uint32_t PathGetModuleName(void* module, wchar_t* out, uint32_t size) {
    ED_ASSERT(out && size, kSource, 62);
    out[0] = 0;
    wchar_t raw[kPathMax];
    DWORD n = OsGetModuleFileName(static_cast<HMODULE>(module), raw, kPathMax);
    // A count equal to the buffer size means the name was cut, and a cut name must not be resolved
    // as if it were whole.
    if (n == 0 || n >= kPathMax) {
        OsLogProblem(L"GetModuleName() failed %#x", unsigned(GetLastError()));
        return 0;
    }
    DWORD m = OsGetFullPathName(raw, size, out, nullptr);
    // When out is too small, the Win32 call returns the size it needs, so m >= size catches that
    // case as well. On success m is the length without the terminator.
    if (m == 0 || m >= size) {
        OsLogProblem(L"GetFullPathName() failed %#x", unsigned(GetLastError()));
        out[0] = 0;
        return 0;
    }
    return m;
}

// A null module stands for the process's executable in Win32.
uint32_t PathGetExeName(wchar_t* out, uint32_t size) {
    return PathGetModuleName(nullptr, out, size);
}

uint32_t PathGetInstanceName(wchar_t* out, uint32_t size) {
    // The program's own module is the executable: everything links statically.
    return PathGetModuleName(GetModuleHandleW(nullptr), out, size);
}

// ---- Absolute and relative paths ------------------------------------------------------

int PathGetFullPath(wchar_t* out, const wchar_t* path, uint32_t size) {
    ED_ASSERT(out && path && size, kSource, 104);
    wchar_t in[kPathMax];
    if (Len(path) >= kPathMax) {
        out[0] = 0;
        return 0;
    }
    // Working from a copy lets out and path be the same buffer.
    wcscpy(in, path);
    // An empty path counts as a failure instead of being resolved to the current folder.
    DWORD n = in[0] ? OsGetFullPathName(in, size, out, nullptr) : 0;
    if (n == 0 || n >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// Resolves path by making base the current directory for a moment, then puts the old one back
// whether or not the resolution worked. The current directory belongs to the whole process, so
// other threads see the change while it lasts.
int PathGetFullPathFrom(wchar_t* out, const wchar_t* path, uint32_t size, const wchar_t* base) {
    ED_ASSERT(out && path && size && base, kSource, 121);
    wchar_t saved[kPathMax];
    DWORD n = OsGetCurrentDirectory(kPathMax, saved);
    // The old folder must be known in full before base is set, or it could not be restored.
    if (n == 0 || n >= kPathMax || !OsSetCurrentDirectory(base)) {
        out[0] = 0;
        return 0;
    }
    int ok = PathGetFullPath(out, path, size);
    OsSetCurrentDirectory(saved);
    return ok;
}

// An empty path is relative. A leading separator or a colon in second place makes it absolute, so
// "\x" and "C:x" both give 0.
int PathIsRelative(const wchar_t* path) {
    ED_ASSERT(path, kSource, 134);
    if (!path[0]) return 1;
    if (IsSep(path[0]) || path[1] == L':') return 0;
    return 1;
}

// Counts the leading characters of a that both paths share, in whole components with their
// separators. "C:\a\b" and "C:\a\c" share "C:\" and "a\", which gives 5. "C:\a\b" and "C:\a\bc"
// also give 5, because components of different length never match.
uint32_t PathCommonPrefix(const wchar_t* a, const wchar_t* b) {
    ED_ASSERT(a && b, kSource, 141);
    const wchar_t* pa = a;
    const wchar_t* pb = b;
    uint32_t result = 0;
    while (*pa && *pb) {
        const wchar_t* ea = PathNextComponent(pa);
        const wchar_t* eb = PathNextComponent(pb);
        if (ea - pa != eb - pb) break;
        bool same = true;
        for (const wchar_t *x = pa, *y = pb; x < ea; ++x, ++y) {
            if (FoldAscii(*x) != FoldAscii(*y)) {
                same = false;
                break;
            }
        }
        if (!same) break;
        pa = ea;
        pb = eb;
        result = static_cast<uint32_t>(pa - a);
    }
    if (result == 2 && a[1] == L':') result = 3;
    return result;
}

// Climbs from the folder of from to the common prefix with "..", then appends the rest of to. From
// the file "C:\a\b\x.txt" to "C:\a\c\y.txt" the prefix is 5 long, "b\" becomes "..", and the
// result is "..\c\y.txt".
int PathMakeRelative(wchar_t* out, uint32_t fromFlags, const wchar_t* from, uint32_t toFlags,
                     const wchar_t* to, uint32_t size) {
    ED_ASSERT(out && from && to && size, kSource, 166);
    (void)toFlags;
    out[0] = 0;
    uint32_t n = PathCommonPrefix(from, to);
    // Paths with nothing in common, such as those on two drives, have no relative form; out stays
    // empty.
    if (n == 0) return 0;

    wchar_t base[kPathMax];
    if (fromFlags & kPathRelIsFolder) {
        CopyPart(base, from, from + Len(from), kPathMax);
    } else {
        // A file's own name is not a level to climb out of, so base ends after its folder.
        CopyPart(base, from, PathFindFileName(from), kPathMax);
    }

    Writer w{out, size};
    uint32_t baseLen = Len(base);
    // The starting folder lies wholly inside the prefix, so the result begins with "." and a
    // neighbouring file comes out as ".\y.txt".
    if (baseLen <= n) {
        w.Put(L'.');
    } else {
        const wchar_t* p = base + n;
        if (IsSep(*p)) ++p;
        while (*p) {
            const wchar_t* next = PathNextComponent(p);
            // The last ".." goes without a separator because the rest of to brings its own.
            w.PutAll(*next ? L"..\\" : L"..");
            p = next;
        }
    }
    uint32_t toLen = Len(to);
    if (toLen > n) {
        const wchar_t* rest = to + n;
        if (!IsSep(*rest)) {
            ED_ASSERT(n > 0 && IsSep(to[n - 1]), kSource, 195);
            // The prefix ends just after a separator; stepping back one character supplies the one
            // that must follow "." or "..".
            rest = to + n - 1;
        }
        for (; *rest; ++rest) w.Put(IsSep(*rest) ? L'\\' : *rest);
    }
    if (w.full) {
        // A cut relative path would name another file: report it as not representable.
        out[0] = 0;
        return 0;
    }
    return 1;
}

// ---- Taking paths apart and putting them together -------------------------------------

const wchar_t* PathSkipUncRoot(const wchar_t* path) {
    ED_ASSERT(path, kSource, 211);
    const wchar_t* p = path;
    while (IsSep(*p)) ++p;
    while (*p && !IsSep(*p)) ++p; // server
    // A server without a share ends here, and the returned pointer is at the terminator.
    if (!*p) return p;
    ++p;
    while (*p && !IsSep(*p)) ++p; // share
    // The separator after the share is not skipped: "\\server\share\dir" returns "\dir".
    return p;
}

// Finds where the drive part stops: after the colon in "C:\a", after the share in a UNC path, or
// at the very start when there is no drive.
static const wchar_t* DriveEnd(const wchar_t* path) {
    if (IsSep(path[0]) && IsSep(path[1])) return PathSkipUncRoot(path);
    if (path[0] && path[1] == L':') return path + 2;
    return path;
}

// The search starts behind the drive part, so "\\server\share" has an empty name, not "share". A
// path that ends in a separator also has an empty name.
const wchar_t* PathFindFileName(const wchar_t* path) {
    ED_ASSERT(path, kSource, 227);
    const wchar_t* p = DriveEnd(path);
    const wchar_t* name = p;
    for (; *p; ++p)
        if (IsSep(*p) || *p == L':') name = p + 1;
    return name;
}

// Looks for the last dot within the file name, so the dot in "C:\a.b\c" is ignored. Without a dot
// the result points at the terminator, not null, and can be compared as a string straight away.
const wchar_t* PathFindExtension(const wchar_t* path) {
    ED_ASSERT(path, kSource, 236);
    const wchar_t* name = PathFindFileName(path);
    const wchar_t* dot = nullptr;
    const wchar_t* p = name;
    for (; *p; ++p)
        if (*p == L'.') dot = p;
    return dot ? dot : p;
}

const wchar_t* PathNextComponent(const wchar_t* path) {
    ED_ASSERT(path, kSource, 246);
    const wchar_t* p = path;
    while (*p && !IsSep(*p)) ++p;
    // Takes one separator along with the component. The result moves forward by at least one
    // character until the end of the text, which is what lets the loops built on it finish.
    if (*p) ++p;
    return p;
}

// Cuts a path into four parts that join up again as they stand: "C:\a\b.txt" gives "C:", "\a\",
// "b" and ".txt". Each output may be null, and each is cut to kPathPartMax - 1 characters.
void PathSplit(const wchar_t* path, wchar_t* drive, wchar_t* folder, wchar_t* name, wchar_t* ext) {
    ED_ASSERT(path, kSource, 254);
    // The parts are read from path one after another, so an output placed over it would spoil the
    // later ones.
    ED_ASSERT(drive != path && folder != path && name != path && ext != path, kSource, 255);
    const wchar_t* start = DriveEnd(path);
    CopyPart(drive, path, start, kPathPartMax);

    const wchar_t* nameStart = start;
    const wchar_t* dot = nullptr;
    const wchar_t* p = start;
    for (; *p; ++p) {
        if (IsSep(*p)) nameStart = p + 1;
        else if (*p == L'.') dot = p;
    }
    CopyPart(folder, start, nameStart, kPathPartMax);
    // A dot before nameStart belongs to a folder name and starts no extension.
    if (dot && dot >= nameStart) {
        CopyPart(name, nameStart, dot, kPathPartMax);
        CopyPart(ext, dot, p, kPathPartMax);
    } else {
        CopyPart(name, nameStart, p, kPathPartMax);
        CopyPart(ext, p, p, kPathPartMax);
    }
}

// Joins the parts given, skipping null or empty ones, and adds a missing separator after the
// folder and a missing dot before the extension: "C:", "\a", "b" and "txt" make "C:\a\b.txt". When
// the buffer fills up, out keeps the terminated beginning and the caller gets no sign of it.
void PathMake(wchar_t* out, uint32_t size, const wchar_t* drive, const wchar_t* folder,
              const wchar_t* name, const wchar_t* ext) {
    ED_ASSERT(out && size, kSource, 277);
    ED_ASSERT(out != drive && out != folder && out != name && out != ext, kSource, 278);
    Writer w{out, size};
    out[0] = 0;
    auto put = [&](wchar_t c) { return w.Put(c == L'/' ? L'\\' : c); };
    if (drive && drive[0]) {
        ED_ASSERT(!IsSep(drive[Len(drive) - 1]), kSource, 283);
        for (const wchar_t* p = drive; *p; ++p)
            if (!put(*p)) return;
    }
    if (folder && folder[0]) {
        for (const wchar_t* p = folder; *p; ++p)
            if (!put(*p)) return;
        if (!IsSep(folder[Len(folder) - 1]) && !put(L'\\')) return;
    }
    if (name && name[0]) {
        // Leading separators are dropped so that the name does not double the one that ends the
        // folder.
        const wchar_t* p = name;
        while (IsSep(*p)) ++p;
        for (; *p; ++p)
            if (!put(*p)) return;
    }
    if (ext && ext[0]) {
        if (ext[0] != L'.' && !put(L'.')) return;
        for (const wchar_t* p = ext; *p; ++p)
            if (!put(*p)) return;
    }
}

// ---- Folders ---------------------------------------------------------------------------

void GetDir(wchar_t* out, uint32_t size) {
    ED_ASSERT(out && size, kSource, 307);
    DWORD n = OsGetCurrentDirectory(size, out);
    if (n == 0 || n >= size) {
        OsLogProblem(L"GetDir() failed %#x", unsigned(GetLastError()));
        out[0] = 0;
    }
}

int PathGetTempDir(wchar_t* out, uint32_t size) {
    ED_ASSERT(out && size, kSource, 316);
    DWORD n = OsGetTempPath(size, out);
    if (n == 0 || n >= size) {
        // Even on failure out receives a folder name, cut to size if need be; the 0 returned tells
        // the caller that it is the fallback.
        CopyPart(out, L"C:\\temp\\", L"C:\\temp\\" + 8, size);
        return 0;
    }
    return 1;
}

int GetPersonalDir(wchar_t* out, uint32_t size) {
    ED_ASSERT(out && size, kSource, 326);
    wchar_t buf[MAX_PATH];
    const uint32_t n = OsGetPersonalFolder(buf, MAX_PATH);
    if (n == 0 || n >= size) {
        // If the folder was found but does not fit, no system call failed, so a fixed code is
        // logged in place of the last error.
        OsLogProblem(L"GetPersonalDir() failed %#x", n == 0 ? unsigned(GetLastError()) : unsigned(ERROR_INSUFFICIENT_BUFFER));
        out[0] = 0;
        return 0;
    }
    wcscpy(out, buf);
    return 1;
}

int PathSetCurrentDir(const wchar_t* path) {
    ED_ASSERT(path, kSource, 340);
    return OsSetCurrentDirectory(path) ? 1 : 0;
}

int PathSetCurrentDirToExe() {
    wchar_t exe[kPathMax];
    if (!PathGetExeName(exe, kPathMax)) return 0;
    wchar_t drive[kPathPartMax], folder[kPathPartMax], dir[kPathMax];
    // The folder part keeps its separators, so "C:\app\x.exe" turns into "C:\app\".
    PathSplit(exe, drive, folder, nullptr, nullptr);
    PathMake(dir, kPathMax, drive, folder, nullptr, nullptr);
    return PathSetCurrentDir(dir);
}

// ---- Search ----------------------------------------------------------------------------

static bool Accept(const WIN32_FIND_DATAW& fd, uint32_t flags, bool wantFolders, bool wantFiles) {
    DWORD a = fd.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_HIDDEN) && !(flags & kPathFindHidden)) return false;
    if ((a & FILE_ATTRIBUTE_SYSTEM) && !(flags & kPathFindSystem)) return false;
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        // Following "." or ".." would lead the recursion back into folders it is already
        // searching.
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) return false;
        return wantFolders;
    }
    return wantFiles;
}

// Folder part of the pattern (drive and folder) into out; false when it does not fit.
static bool PatternFolder(const wchar_t* pattern, wchar_t* out, uint32_t size) {
    // The separator stays at the end of the folder, so a found name can be appended directly:
    // "C:\a\*.txt" gives "C:\a\".
    const wchar_t* name = PathFindFileName(pattern);
    uint32_t n = static_cast<uint32_t>(name - pattern);
    if (n + 1 > size) return false;
    memcpy(out, pattern, n * sizeof(wchar_t));
    out[n] = 0;
    return true;
}

// Appends the matches in the pattern's folder to out, then calls itself with the same name pattern
// for each subfolder. out is not emptied first, since all levels add to the same array.
int PathFindFiles(Array<PathFindRecord>& out, const wchar_t* pattern, uint32_t flags) {
    ED_ASSERT(pattern, kSource, 377);
    if (out.Step() < 64) out.SetStep(64);

    wchar_t folder[kPathMax];
    if (!PatternFolder(pattern, folder, kPathMax)) {
        OsLogProblem(L"PathFindFiles(%ls) failed %#x", pattern, unsigned(ERROR_FILENAME_EXCED_RANGE));
        return 0;
    }
    uint32_t folderLen = Len(folder);
    const wchar_t* namePart = pattern + folderLen;

    // Step 1: the entries that match the pattern. The search itself treats "**" as "*".
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoStandard, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        // Finding nothing is an ordinary outcome and is not logged; subfolders may still hold
        // matches.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_NO_MORE_FILES) {
            OsLogProblem(L"PathFindFiles(%ls) failed %#x", pattern, unsigned(err));
            // Logging may change the last error, so it is set again for the caller.
            SetLastError(err);
        }
    } else {
        do {
            // In a do-while loop, continue goes to the condition, so a rejected entry still
            // advances the search.
            if (!Accept(fd, flags, flags & kPathFindFolders, flags & kPathFindFiles)) continue;
            if (folderLen + Len(fd.cFileName) + 1 > kPathMax) continue; // cannot be named
            PathFindRecord rec{};
            rec.kind = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kPathKindFolder : kPathKindFile;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) rec.kind |= kPathKindHidden;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_SYSTEM) rec.kind |= kPathKindSystem;
            rec.size = (uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
            rec.writeTime = (uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32) | fd.ftLastWriteTime.dwLowDateTime;
            wcscpy(rec.path, folder);
            wcscat(rec.path, fd.cFileName);
            out.Add(rec);
        } while (OsFindNextFile(h, &fd));
        FindClose(h);
    }

    // Step 3: subfolders.
    if (!(flags & kPathFindRecurse) && !wcsstr(pattern, L"**")) return 1;
    wchar_t all[kPathMax];
    if (folderLen + 2 > kPathMax) return 1;
    wcscpy(all, folder);
    // Subfolders need a search of their own: a pattern such as "*.txt" would not list a folder
    // called "sub".
    wcscat(all, L"*");
    h = FindFirstFileExW(all, FindExInfoStandard, &fd, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_NO_MORE_FILES) return 1;
        OsLogProblem(L"PathFindFiles(%ls) failed %#x", all, unsigned(err));
        SetLastError(err);
        return 0;
    }
    int result = 1;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // Folders are wanted here whatever the caller asked for, so a search for files alone still
        // descends. Hidden and system folders are entered only with their flags.
        if (!Accept(fd, flags, true, false)) continue;
        wchar_t sub[kPathMax];
        // Counts folder, name, separator, name pattern and terminator; a branch that would not fit
        // is passed over without failing the search.
        if (folderLen + Len(fd.cFileName) + 1 + Len(namePart) + 1 > kPathMax) continue;
        wcscpy(sub, folder);
        wcscat(sub, fd.cFileName);
        wcscat(sub, L"\\");
        wcscat(sub, namePart);
        if (!PathFindFiles(out, sub, flags)) {
            result = 0;
            // Leaving by break still reaches FindClose. Records found so far remain in out.
            break;
        }
    } while (OsFindNextFile(h, &fd));
    FindClose(h);
    return result;
}

// ---- Folder chains ---------------------------------------------------------------------

static uint32_t CreateOne(const wchar_t* path, DWORD* err) {
    if (OsCreateDirectory(path, nullptr)) {
        *err = 0;
        return 1;
    }
    *err = GetLastError();
    return 0;
}

// Creates a folder, with its parents on request. Results are Win32 codes when kPathDirWin32Codes
// is set, otherwise small numbers: 0 done, 1 other failure, 2 access denied, 3 a file has that
// name, 4 the folder exists and the caller counts that as an error.
uint32_t PathCreateDirectory(const wchar_t* path, uint32_t flags) {
    ED_ASSERT(path, kSource, 457);
    wchar_t full[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) {
        return (flags & kPathDirWin32Codes) ? uint32_t(ERROR_BAD_PATHNAME) : 1u;
    }
    if (flags & kPathDirIsFile) {
        wchar_t* name = const_cast<wchar_t*>(PathFindFileName(full));
        *name = 0;
    }
    // Strip trailing separators (but keep a root like "C:\").
    uint32_t len = Len(full);
    while (len > 3 && IsSep(full[len - 1])) full[--len] = 0;

    DWORD err = 0;
    if (flags & kPathDirParents) {
        wchar_t part[kPathMax];
        const wchar_t* p = full;
        if (IsSep(p[0]) && IsSep(p[1])) {
            p = PathSkipUncRoot(p);
        } else {
            while (IsSep(*p)) ++p;
            p = PathNextComponent(p); // the drive or first component
        }
        while (*p) {
            const wchar_t* next = PathNextComponent(p);
            // The last component is left to the call after the loop, whose error is the one
            // reported.
            if (!*next) break;
            uint32_t n = static_cast<uint32_t>(next - full);
            memcpy(part, full, n * sizeof(wchar_t));
            part[n] = 0;
            // Errors are ignored here because most parents exist already. For "C:\a\b\c" this
            // tries "C:\a\" and then "C:\a\b\"; if one is really missing, the final call fails.
            CreateOne(part, &err);
            p = next;
        }
    }
    if (CreateOne(full, &err)) return 0;

    // Windows reports ERROR_ALREADY_EXISTS for a file of that name as well as for a folder; the
    // attributes tell them apart.
    DWORD attr = GetFileAttributesW(full);
    bool isFolder = attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
    if (flags & kPathDirWin32Codes) {
        if (err == ERROR_ALREADY_EXISTS && isFolder && !(flags & kPathDirExistsIsError)) return 0;
        return err;
    }
    if (err == ERROR_ACCESS_DENIED) return 2;
    if (err == ERROR_ALREADY_EXISTS) {
        if (isFolder) return (flags & kPathDirExistsIsError) ? 4u : 0u;
        return 3;
    }
    return 1;
}

// Removes an empty folder and, with kPathDirParents, climbs through its parents until one cannot
// be removed. Nothing is reported to the caller.
void PathRemoveDirectory(const wchar_t* path, uint32_t flags) {
    ED_ASSERT(path, kSource, 507);
    wchar_t full[kPathMax];
    if (!PathGetFullPath(full, path, kPathMax)) return;
    if (flags & kPathDirIsFile) *const_cast<wchar_t*>(PathFindFileName(full)) = 0;
    uint32_t len = Len(full);
    while (len > 0 && IsSep(full[len - 1])) full[--len] = 0;
    for (;;) {
        DWORD attr = GetFileAttributesW(full);
        if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return;
        // Junctions and folder links are left in place, and the climb ends there.
        if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return;
        // Windows refuses to remove a folder that still has entries, which is what stops the climb
        // at the first parent in use.
        if (!RemoveDirectoryW(full)) return;
        if (!(flags & kPathDirParents)) return;
        wchar_t* name = const_cast<wchar_t*>(PathFindFileName(full));
        wchar_t* cut = name;
        while (cut > full && IsSep(cut[-1])) --cut;
        uint32_t newLen = static_cast<uint32_t>(cut - full);
        // Stops at a root. After "C:\a" the cut leaves "C:", which ends in a colon; for a bare
        // "\\server\share" the name is empty and the length does not shrink. The zero test must
        // come before cut[-1] is read.
        if (newLen >= len || newLen == 0 || cut[-1] == L':') return;
        *cut = 0;
        len = newLen;
    }
}

// A folder of that name gives false, as does a path whose attributes cannot be read.
bool PathFileExists(const wchar_t* path) {
    ED_ASSERT(path, kSource, 530);
    DWORD attr = GetFileAttributesW(path);
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathDeleteFile(const wchar_t* path) {
    ED_ASSERT(path, kSource, 536);
    return DeleteFileW(path) != 0;
}
