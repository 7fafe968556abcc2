// arc: the content archive tool.
//
//   arc create [-f] ARCHIVE                   a new empty archive (-f replaces an existing file)
//   arc list ARCHIVE                          "<smallest id> <largest id> <stream> <stored bytes>"
//   arc add ARCHIVE ID FILE [STREAM]          stores a file (compressed when that pays)
//   arc extract [-f] ARCHIVE ID FILE [STREAM] writes a stream's content to a file
//   arc add-dir ARCHIVE FOLDER                stores every file of the folder named by a
//                                             decimal id (subfolders are not entered)
//   arc extract-all [-f] ARCHIVE FOLDER       writes every stream 0 as FOLDER\<id>
//   arc verify ARCHIVE                        reads every stream; lists the damaged ones
//   arc damage ARCHIVE ID [STREAM]            test command: flips one stored byte of a stream
//
// list, extract, extract-all and verify open the archive read-only and never change it; a
// damaged or cut archive is reported (only add and add-dir repair it). No existing file is
// replaced without -f; add and add-dir refuse a file that is not an archive.
// Exit code 0 on success, 1 on a usage or file error, 2 on damaged or unusable data.
#include "Base/rtl/File.h"
#include "Ed/EdError.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "tools/ToolFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const wchar_t kVersion[] = L"arc 1.1\n";

// Usage and file errors share exit code 1, so a calling script can tell only success, a problem
// with the call or a file, and damaged data apart.
enum Exit : int { kOk = 0, kUsage = 1, kFileProblem = 1, kBadData = 2 };

// One row of the command table. wmain compares the first argument with name, and PrintUsage prints
// usage as a complete line.
struct Command {
    const wchar_t* name;
    const wchar_t* usage;
};

// The row order is the order of the help text. A command needs both a row here and a branch in
// wmain: without the row it is refused as unknown, and without the branch it ends in its usage
// line.
const Command kCommands[] = {
    {L"create", L"arc create [-f] ARCHIVE                    make a new empty archive (-f replaces a file)"},
    {L"list", L"arc list ARCHIVE                           list: smallest id, largest id, stream, bytes"},
    {L"add", L"arc add ARCHIVE ID FILE [STREAM]            store FILE as ID (stream 0 to 255, default 0)"},
    {L"extract", L"arc extract [-f] ARCHIVE ID FILE [STREAM]  write a stream to FILE (-f replaces FILE)"},
    {L"add-dir", L"arc add-dir ARCHIVE FOLDER                 store the files of FOLDER named by a decimal id"},
    {L"extract-all", L"arc extract-all [-f] ARCHIVE FOLDER        write every stream 0 as FOLDER\\ID"},
    {L"verify", L"arc verify ARCHIVE                         read every stream and list the damaged ones"},
    {L"damage", L"arc damage ARCHIVE ID [STREAM]             (test command) flip one stored byte of a stream"},
};

// With only set, prints just that command's line; with null, prints every row plus the general
// options and the exit codes.
void PrintUsage(FILE* to, const wchar_t* only) {
    bool first = true;
    for (const Command& c : kCommands) {
        if (only && std::wcscmp(only, c.name) != 0) continue;
        // Both prefixes are seven characters wide, so the later lines align under the first one.
        std::fwprintf(to, L"%ls%ls\n", first ? L"usage: " : L"       ", c.usage);
        first = false;
    }
    if (!only)
        std::fwprintf(to, L"       arc -h | --help | --version\n"
                          L"Exit code 0 on success, 1 on a usage or file error, 2 on damaged data.\n");
}

// Returns the exit code as well, so that wmain can print the usage and leave in one statement.
int Usage(const wchar_t* command) {
    PrintUsage(stderr, command);
    return kUsage;
}

// The cause of a failed system call, in words.
std::wstring Cause(DWORD error) {
    // The common errors get fixed, short wording; any other falls through to the system's own
    // message text.
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return L"no such file";
    case ERROR_PATH_NOT_FOUND: return L"the folder does not exist";
    case ERROR_ACCESS_DENIED: return L"access denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return L"the file is in use";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return L"not a valid path";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return L"the disk is full";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return L"it already exists";
    default: break;
    }
    wchar_t text[256];
    // No insert arguments are passed, so inserts must be ignored. A message that does not fit the
    // 256 characters makes the call fail, and the plain number is returned instead.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                       nullptr)) {
        // System messages usually end with a full stop and a line break; both are cut so that the
        // text can close one of the tool's own lines.
        std::wstring s = text;
        while (!s.empty() && (s.back() == L'\n' || s.back() == L'\r' || s.back() == L'.')) s.pop_back();
        return s;
    }
    return L"system error " + std::to_wstring(error);
}

// Takes the codes that ExeArchiveOpen stores through its error pointer, which are not Win32 codes:
// those go to Cause. OpenForReading and OpenForWriting deal with kFileErrorArchive themselves
// before calling this.
std::wstring FileErrorCause(int error) {
    switch (error) {
    case kFileErrorNotFound: return L"no such file";
    case kFileErrorBadPath: return L"not a valid path";
    case kFileErrorAccess: return L"access denied";
    case kFileErrorSharing: return L"the file is in use";
    default: return L"error " + std::to_wstring(error);
    }
}

// Only prints; the caller picks the exit code. It also carries notices, such as skipped files and
// repairs, that do not end the command.
void Fail(const std::wstring& text) { std::fwprintf(stderr, L"arc: %ls\n", text.c_str()); }

std::wstring Quoted(const std::wstring& path) { return L"'" + path + L"'"; }

// The archive layer is given the full path, while messages keep the path as typed.
std::wstring FullPath(const std::wstring& typed) {
    wchar_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(typed.c_str(), MAX_PATH, full, nullptr);
    // The call returns 0 on failure and the size it needs when the buffer is too small, so a
    // result of MAX_PATH or more means that full was not filled. The typed path is used in both
    // cases.
    return n && n < MAX_PATH ? std::wstring(full) : typed;
}

// Missing stands for every failed attribute query, not just an absent file; the error from KindOf
// tells the cases apart.
enum class Kind { Missing, File, Folder };

// The error is stored only when the result is Missing, so callers may look at it only then.
Kind KindOf(const std::wstring& path, DWORD* error = nullptr) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        if (error) *error = GetLastError();
        return Kind::Missing;
    }
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
}

// Reads a whole file; on failure the cause is printed with the path as typed.
bool ReadWhole(const std::wstring& typed, std::vector<uint8_t>& out) {
    // Other readers are tolerated, but the open fails while another process has the file open for
    // writing, so the content cannot change during the read.
    HANDLE h = CreateFileW(typed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Saved first, because the KindOf call below makes system calls of its own that can
        // replace the last error.
        DWORD e = GetLastError();
        Fail(L"cannot read " + Quoted(typed) + L": " +
             (KindOf(typed) == Kind::Folder ? std::wstring(L"it is a folder") : Cause(e)));
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(h, &size) != 0;
    // Checked before the buffer is allocated. Add later narrows the size to 32 bits and relies on
    // this limit having been applied.
    if (ok && uint64_t(size.QuadPart) > kArchiveMaxContent) {
        CloseHandle(h);
        Fail(L"cannot add " + Quoted(typed) + L": it is larger than an archive stream can hold");
        return false;
    }
    // If the size could not be read, the buffer is empty and the loop below is skipped.
    out.resize(ok ? size_t(size.QuadPart) : 0);
    size_t got = 0;
    while (ok && got < out.size()) {
        DWORD n = 0;
        // ReadFile counts in a DWORD, so each request is capped at 1 GiB and the loop carries on
        // from got.
        DWORD want = DWORD(std::min<size_t>(out.size() - got, 1u << 30));
        ok = ReadFile(h, out.data() + got, want, &n, nullptr) && n == want;
        got += n;
    }
    // Taken before CloseHandle, which could overwrite it.
    DWORD e = GetLastError();
    CloseHandle(h);
    if (!ok) Fail(L"cannot read " + Quoted(typed) + L": " + Cause(e));
    return ok;
}

// Writes a whole file; an existing one only with force. The file is written under a temporary
// name and moved into place, so that no half-written output is left behind and a failed
// replacement keeps the old file. The cause is printed on failure.
bool WriteWhole(const std::wstring& typed, const void* data, uint32_t size, bool force) {
    // An early refusal that saves writing the data. Without force, ToolCommitFile also moves
    // without replacing, so a file that appears after this check is still kept.
    if (!force && KindOf(typed) != Kind::Missing) {
        Fail(L"cannot write " + Quoted(typed) + L": it already exists (-f replaces it)");
        return false;
    }
    DWORD e = 0;
    bool created = false;
    if (ToolCommitFile(typed.c_str(), data, size, force, &e, &created)) return true;
    // The specific causes come first and Cause handles the rest. An access error is checked
    // against KindOf because, with force, a folder at the output path gets past the first check
    // and fails only at the move.
    if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)
        Fail(L"cannot write " + Quoted(typed) + L": it already exists (-f replaces it)");
    else if (!created && e == ERROR_PATH_NOT_FOUND)
        Fail(L"cannot write " + Quoted(typed) + L": the output folder does not exist");
    else if (e == ERROR_ACCESS_DENIED && KindOf(typed) == Kind::Folder)
        Fail(L"cannot write " + Quoted(typed) + L": it is a folder");
    else
        Fail(L"cannot write " + Quoted(typed) + L": " + Cause(e));
    return false;
}

// A decimal number of 1 to 4294967295 (digits only: no sign, no spaces, no overflow).
bool ParseId(const wchar_t* text, uint32_t* out) {
    // Empty text is refused here, as the loop would otherwise pass it. On every refusal *out keeps
    // its old value.
    if (!*text) return false;
    uint64_t v = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        // The limit is tested after each digit, so v is at most 4294967295 before the
        // multiplication and cannot overflow 64 bits. For "4294967296", v goes from 429496729 to
        // 4294967296 and is refused.
        v = v * 10 + uint32_t(*p - L'0');
        if (v > 0xFFFFFFFFu) return false;
    }
    // Zero is not an id, however many zeros are typed. Leading zeros before another digit are
    // accepted here: "007" gives 7.
    if (v == 0) return false;
    *out = uint32_t(v);
    return true;
}

// Works like ParseId, but 0 is valid and the upper limit is 255. "256" goes 2, 25, 256 and is
// refused at the last digit; v never exceeds 2559, so 32 bits are enough.
bool ParseStream(const wchar_t* text, uint32_t* out) {
    if (!*text) return false;
    uint32_t v = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        v = v * 10 + uint32_t(*p - L'0');
        if (v > 255) return false;
    }
    *out = v;
    return true;
}

// ---- Opening ---------------------------------------------------------------------------

std::wstring RepairCause(const ArchiveLoadReport& r) {
    // Builds the middle part of a message that OpenForReading completes. The count of failed files
    // is added after whichever cause applies, for example "its tables are damaged; 2 stored
    // file(s) fail their check".
    std::wstring s;
    switch (r.cause) {
    case ArchiveRepairCause::Truncated:
        s = L"it is cut short (its table ends at byte " + std::to_wstring(r.tableEnd) + L" of a file of " +
            std::to_wstring(r.fileSize) + L" bytes)";
        break;
    case ArchiveRepairCause::DamagedTables: s = L"its tables are damaged"; break;
    case ArchiveRepairCause::Requested: s = L"a damaged stream was found in it"; break;
    case ArchiveRepairCause::None: return L"";
    }
    if (r.droppedFiles) s += L"; " + std::to_wstring(r.droppedFiles) + L" stored file(s) fail their check";
    return s;
}

// The result of both open functions. A null archive means that the message has already been
// printed and exit is the code to return; otherwise the caller must release the archive with
// ExeArchiveRelease.
struct Opened {
    CArchiveFile* archive = nullptr;
    int exit = kOk; // why it could not be opened
};

// Opens an existing archive read-only (nothing is ever written through this open). A
// damaged archive is read as the repair in memory leaves it; damaged is then set.
Opened OpenForReading(const std::wstring& typed, bool* damaged, bool toWrite = false) {
    Opened o;
    DWORD e = 0;
    Kind k = KindOf(typed, &e);
    // Missing paths and folders are turned away here with their own cause, before the archive
    // layer sees the path.
    if (k != Kind::File) {
        Fail(L"cannot open " + Quoted(typed) + L": " + (k == Kind::Folder ? std::wstring(L"it is a folder") : Cause(e)));
        o.exit = kFileProblem;
        return o;
    }
    int err = 0;
    o.archive = ExeArchiveOpen(FullPath(typed).c_str(), kFileAccessRead, &err, nullptr);
    if (!o.archive) {
        // Content that is no usable archive gives exit code 2, while a file that cannot be opened
        // gives 1.
        if (err == kFileErrorArchive) {
            Fail(Quoted(typed) + L" is not an archive (or is damaged beyond repair)");
            o.exit = kBadData;
        } else {
            Fail(L"cannot open " + Quoted(typed) + L": " + FileErrorCause(err));
            o.exit = kFileProblem;
        }
        return o;
    }
    ArchiveLoadReport report;
    {
        // The engine is used under ExeFileLock, here and in the commands below. The report is kept
        // in a local variable so that the messages can be printed after the lock is released.
        OsLockGuard guard(ExeFileLock());
        report = ExeFileArchiveEngine(o.archive)->LoadReport();
    }
    // The archive is still returned when it needed a repair, so the caller can go on with what is
    // left. damaged is only ever set to true here: callers start it at false, or pass null if they
    // do not need it.
    if (report.cause != ArchiveRepairCause::None) {
        if (toWrite)
            Fail(L"repairing " + Quoted(typed) + L": " + RepairCause(report));
        else
            Fail(Quoted(typed) + L" is damaged: " + RepairCause(report) +
                 L". It was left unchanged; 'arc add' or 'arc add-dir' repairs it.");
        if (damaged) *damaged = true;
    }
    return o;
}

// Opens an archive for writing: a missing file becomes a new archive; a file that is not an
// archive is refused and left as it is; a damaged archive is repaired (and said so).
Opened OpenForWriting(const std::wstring& typed) {
    Opened o;
    DWORD e = 0;
    Kind k = KindOf(typed, &e);
    // Only "file not found" lets a missing path through, because a new archive can then be made in
    // its folder. Any other error, such as a missing folder, is reported.
    if (k == Kind::Folder || (k == Kind::Missing && e != ERROR_FILE_NOT_FOUND)) {
        Fail(L"cannot open " + Quoted(typed) + L": " + (k == Kind::Folder ? std::wstring(L"it is a folder") : Cause(e)));
        o.exit = kFileProblem;
        return o;
    }
    const std::wstring full = FullPath(typed);
    if (k == Kind::File) {
        bool damaged = false;
        // Looked at read-only first: opening a file that is not an archive for writing
        // would make a new archive of it.
        Opened r = OpenForReading(typed, &damaged, true);
        if (!r.archive) {
            o.exit = r.exit;
            return o;
        }
        // The read-only open served only to check the file and announce a repair; it is released
        // before the same file is opened for writing.
        ExeArchiveRelease(r.archive);
    }
    int err = 0;
    o.archive = ExeArchiveOpen(full.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (!o.archive) {
        Fail(L"cannot open " + Quoted(typed) + L" for writing: " +
             (err == kFileErrorArchive ? std::wstring(L"it could not be repaired") : FileErrorCause(err)));
        o.exit = err == kFileErrorArchive ? kBadData : kFileProblem;
        return o;
    }
    return o;
}

// ---- Streams ---------------------------------------------------------------------------

bool Add(CArchiveFile* a, FileId id, uint32_t stream, const std::vector<uint8_t>& data) {
    // held is filled by the open and handed on to the write and the release, so the three calls
    // must share the same variable.
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessWrite, &held)) return false;
    // The result is kept rather than returned at once, so that the stream is released after a
    // failed write too.
    int ok = ExeArchiveStreamWrite(a, id, stream, data.data(), uint32_t(data.size()), 0, &held);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return ok != 0;
}

// Missing means that the stream could not be opened; Damaged means that it is there but its
// content could not be recovered.
enum class Got { Ok, Missing, Damaged };

// A stream's content; a damaged stream reads as empty although bytes are stored for it.
Got Read(CArchiveFile* a, FileId id, uint32_t stream, std::vector<uint8_t>& out) {
    int held = 0;
    // Both the return value and held must confirm the open; otherwise the stream counts as not
    // stored.
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessRead, &held) || !held) return Got::Missing;
    uint32_t size = 0;
    void* data = ExeArchiveStreamRead(a, id, stream, &size);
    uint32_t stored = 0, tagLength = 0;
    // An empty result is ambiguous, so the engine is asked how many bytes are stored. With 120
    // stored bytes and no content the stream is damaged; with 0 stored bytes it is truly empty.
    if (data && size == 0) {
        OsLockGuard guard(ExeFileLock());
        ExeFileArchiveEngine(a)->GetEntry(id, stream, &stored, &tagLength);
    }
    // stored stays 0 whenever content came back, so a stream that is not empty passes this test.
    Got got = !data || stored != 0 ? Got::Damaged : Got::Ok;
    // The content is copied into out before the buffer is given back on the next line.
    if (got == Got::Ok) out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    if (data) ExeFileReleaseData(data);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return got;
}

// After the archive was written and closed: true when every (id, stream) is stored and
// the archive loads without a repair.
bool ConfirmStored(const std::wstring& typed, const std::vector<std::pair<FileId, uint32_t>>& streams) {
    // Opens the archive afresh, so the answer comes from the file and not from the state of the
    // writer. The writer must have released it first.
    bool damaged = false;
    Opened o = OpenForReading(typed, &damaged);
    if (!o.archive) return false;
    bool ok = !damaged;
    // Tests that each stream is present, not that its content is right; Verify does the full read.
    // With an empty list, only the clean load counts.
    for (const auto& [id, stream] : streams) ok = ok && ExeArchiveExists(o.archive, id, stream);
    ExeArchiveRelease(o.archive);
    if (!ok) Fail(L"the changes did not all reach " + Quoted(typed));
    return ok;
}

// ---- Commands --------------------------------------------------------------------------

int Create(const std::wstring& typed, bool force) {
    DWORD e = 0;
    Kind k = KindOf(typed, &e);
    if (k == Kind::Folder) {
        Fail(L"cannot create " + Quoted(typed) + L": it is a folder");
        return kFileProblem;
    }
    if (k == Kind::File && !force) {
        Fail(L"cannot create " + Quoted(typed) + L": it already exists (-f replaces it)");
        return kFileProblem;
    }
    // As in OpenForWriting, a missing file is fine but a missing folder or any other error is not.
    if (k == Kind::Missing && e != ERROR_FILE_NOT_FOUND) {
        Fail(L"cannot create " + Quoted(typed) + L": " + Cause(e));
        return kFileProblem;
    }
    // The old file has to go first: opening an existing archive for writing would keep its streams
    // instead of starting empty.
    if (k == Kind::File && !DeleteFileW(typed.c_str())) {
        Fail(L"cannot replace " + Quoted(typed) + L": " + Cause(GetLastError()));
        return kFileProblem;
    }
    int err = 0;
    CArchiveFile* a = ExeArchiveOpen(FullPath(typed).c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (!a) {
        Fail(L"cannot create " + Quoted(typed) + L": " + FileErrorCause(err));
        return kFileProblem;
    }
    ExeArchiveRelease(a);
    // Nothing has been stored yet, so this only checks that the new archive opens again without a
    // repair.
    return ConfirmStored(typed, {}) ? kOk : kFileProblem;
}

// Prints one line per listed entry. A damaged archive is still listed as far as its repair in
// memory allows, but the exit code is then 2.
int ListCommand(const std::wstring& typed) {
    bool damaged = false;
    Opened o = OpenForReading(typed, &damaged);
    if (!o.archive) return o.exit;
    {
        OsLockGuard guard(ExeFileLock());
        CArchive* e = ExeFileArchiveEngine(o.archive);
        for (const CArchive::Listed& l : e->List()) {
            // m refers to an entry inside the engine, so the lines are printed while the lock is
            // held. The last number is the stored size, which for a compressed stream differs from
            // the content size.
            const MftEntry& m = e->Entry(l.entry);
            std::wprintf(L"%u %u %u %u\n", unsigned(l.smallest), unsigned(l.largest), unsigned(m.stream),
                         unsigned(m.size));
        }
    }
    ExeArchiveRelease(o.archive);
    return damaged ? kBadData : kOk;
}

// Checks every entry directly in the engine, whatever its stream number, and goes on after a bad
// one so that a single run lists them all.
int Verify(const std::wstring& typed) {
    bool damaged = false;
    Opened o = OpenForReading(typed, &damaged);
    if (!o.archive) return o.exit;
    uint32_t bad = 0;
    std::vector<uint8_t> stored, content;
    {
        OsLockGuard guard(ExeFileLock());
        CArchive* e = ExeFileArchiveEngine(o.archive);
        for (const CArchive::Listed& l : e->List()) {
            const MftEntry& m = e->Entry(l.entry);
            stored.resize(m.size);
            // An entry is sound only if its stored bytes can be read and then decoded. content is
            // just a target for the decoder; the two buffers are declared outside the loop so that
            // they can be reused.
            if (!e->ReadEntryNow(l.entry, stored.data()) ||
                !ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), m.tagLength, content)) {
                std::wprintf(L"damaged %u %u\n", unsigned(l.smallest), unsigned(m.stream));
                ++bad;
            }
        }
    }
    ExeArchiveRelease(o.archive);
    // "ok" needs both sound streams and tables that loaded without a repair. If only the tables
    // were at fault, OpenForReading has already said so and just the exit code shows it here.
    if (bad)
        std::wprintf(L"%u damaged\n", unsigned(bad));
    else if (!damaged)
        std::wprintf(L"ok\n");
    return bad || damaged ? kBadData : kOk;
}

int AddOne(const std::wstring& typed, FileId id, uint32_t stream, const std::wstring& input) {
    std::vector<uint8_t> data;
    // The input is read before the archive is opened, so an unreadable file neither creates nor
    // repairs an archive.
    if (!ReadWhole(input, data)) return kFileProblem;
    Opened o = OpenForWriting(typed);
    if (!o.archive) return o.exit;
    bool ok = Add(o.archive, id, stream, data);
    // Released before the result is looked at, so that failure does not leak it and ConfirmStored
    // can open the finished file.
    ExeArchiveRelease(o.archive);
    if (!ok) {
        Fail(L"cannot store " + Quoted(input) + L" in " + Quoted(typed));
        return kFileProblem;
    }
    return ConfirmStored(typed, {{id, stream}}) ? kOk : kFileProblem;
}

int ExtractOne(const std::wstring& typed, FileId id, uint32_t stream, const std::wstring& output, bool force) {
    bool damaged = false;
    Opened o = OpenForReading(typed, &damaged);
    if (!o.archive) return o.exit;
    std::vector<uint8_t> data;
    Got got = Read(o.archive, id, stream, data);
    ExeArchiveRelease(o.archive);
    const std::wstring what = L"id " + std::to_wstring(id) + L" stream " + std::to_wstring(stream);
    if (got == Got::Missing) {
        Fail(what + L" is not in " + Quoted(typed));
        // In a damaged archive the stream may be absent because the repair dropped it, so that
        // counts as bad data and not as a wrong id.
        return damaged ? kBadData : kFileProblem;
    }
    if (got == Got::Damaged) {
        Fail(what + L" in " + Quoted(typed) + L" is damaged");
        return kBadData;
    }
    if (!WriteWhole(output, data.data(), uint32_t(data.size()), force)) return kFileProblem;
    // The output is complete at this point, but exit code 2 still tells the caller that the
    // archive itself needed a repair.
    return damaged ? kBadData : kOk;
}

int AddDir(const std::wstring& typed, const std::wstring& folder) {
    DWORD e = 0;
    Kind k = KindOf(folder, &e);
    if (k != Kind::Folder) {
        Fail(L"cannot read folder " + Quoted(folder) + L": " +
             (k == Kind::File ? std::wstring(L"it is a file") : std::wstring(L"no such folder")));
        return kFileProblem;
    }
    // The folder is looked at before the archive is touched: nothing to add changes nothing.
    std::vector<std::pair<FileId, std::wstring>> files;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            // A name must be exactly what its id prints as. "007" parses to 7 but is skipped,
            // since "7" and "007" would otherwise compete for one id, and extract-all writes the
            // name without zeros.
            uint32_t id = 0;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                Fail(L"skipped " + Quoted(folder + L"\\" + name) + L": a folder (add-dir does not enter folders)");
            else if (!ParseId(name.c_str(), &id) || std::to_wstring(id) != name)
                Fail(L"skipped " + Quoted(folder + L"\\" + name) + L": not named by a decimal id");
            else
                files.push_back({id, name});
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    if (files.empty()) {
        Fail(L"nothing added: no file in " + Quoted(folder) + L" is named by a decimal id");
        return kFileProblem;
    }
    Opened o = OpenForWriting(typed);
    if (!o.archive) return o.exit;
    // Stays off for the whole loop and is turned back on before the release. The loop has no early
    // return, so the two calls always pair up.
    ExeArchiveSetAutoCommit(o.archive, 0);
    int exit = kOk;
    std::vector<std::pair<FileId, uint32_t>> added;
    for (const auto& [id, name] : files) {
        std::vector<uint8_t> data;
        const std::wstring path = folder + L"\\" + name;
        // One bad file does not stop the others. It only turns the exit code into 1, and ReadWhole
        // has already printed the cause.
        if (!ReadWhole(path, data)) {
            exit = kFileProblem;
        } else if (!Add(o.archive, id, 0, data)) {
            Fail(L"cannot store " + Quoted(path) + L" in " + Quoted(typed));
            exit = kFileProblem;
        } else {
            // Only files that were really stored are listed, so ConfirmStored does not look for
            // those already reported as failed.
            added.push_back({id, 0});
        }
    }
    ExeArchiveSetAutoCommit(o.archive, 1);
    ExeArchiveRelease(o.archive);
    if (!ConfirmStored(typed, added)) return kFileProblem;
    std::wprintf(L"added %u files\n", unsigned(added.size()));
    if (added.empty()) Fail(L"nothing added");
    // Storing nothing is a failure; storing some of the files returns the code that the loop
    // remembered.
    return added.empty() ? kFileProblem : exit;
}

int ExtractAll(const std::wstring& typed, const std::wstring& folder, bool force) {
    DWORD e = 0;
    Kind k = KindOf(folder, &e);
    if (k == Kind::File) {
        Fail(L"cannot write into " + Quoted(folder) + L": it is a file");
        return kFileProblem;
    }
    bool damaged = false;
    Opened o = OpenForReading(typed, &damaged);
    if (!o.archive) return o.exit;
    // The folder is made only after the archive has opened, so a bad archive leaves no empty
    // folder behind. Just the last level is created; its parent must exist.
    if (k == Kind::Missing && !CreateDirectoryW(folder.c_str(), nullptr)) {
        DWORD c = GetLastError();
        Fail(L"cannot create folder " + Quoted(folder) + L": " +
             (c == ERROR_PATH_NOT_FOUND ? std::wstring(L"the folder it belongs in does not exist") : Cause(c)));
        ExeArchiveRelease(o.archive);
        return kFileProblem;
    }
    std::vector<FileId> ids;
    uint32_t otherStreams = 0;
    {
        OsLockGuard guard(ExeFileLock());
        CArchive* eng = ExeFileArchiveEngine(o.archive);
        // An entry can cover several ids and is written once, under its smallest. The set keeps an
        // id from being written twice if it is listed again.
        std::set<FileId> seen;
        for (const CArchive::Listed& l : eng->List()) {
            if (eng->Entry(l.entry).stream != 0) {
                ++otherStreams;
                continue;
            }
            if (seen.insert(l.smallest).second) ids.push_back(l.smallest);
        }
    }
    int exit = damaged ? kBadData : kOk;
    uint32_t written = 0;
    for (FileId id : ids) {
        std::vector<uint8_t> data;
        const std::wstring path = folder + L"\\" + std::to_wstring(id);
        Got got = Read(o.archive, id, 0, data);
        if (got != Got::Ok) {
            Fail(L"could not extract id " + std::to_wstring(id) + L": it is damaged");
            // Damage outranks a write failure. If one file cannot be written (1) and another is
            // damaged (2), the result is 2 in either order, as the write branch below only
            // replaces kOk.
            exit = kBadData;
        } else if (!WriteWhole(path, data.data(), uint32_t(data.size()), force)) {
            if (exit == kOk) exit = kFileProblem;
        } else {
            ++written;
        }
    }
    ExeArchiveRelease(o.archive);
    std::wprintf(L"wrote %u of %u files\n", unsigned(written), unsigned(ids.size()));
    if (otherStreams) std::wprintf(L"%u streams other than stream 0 were not written\n", unsigned(otherStreams));
    return exit;
}

int Damage(const std::wstring& typed, FileId id, uint32_t stream) {
    Opened o = OpenForReading(typed, nullptr);
    if (!o.archive) return o.exit;
    // Place and size are copied out under the lock, so that the archive can be released before its
    // file is changed.
    uint64_t at = 0;
    uint32_t size = 0;
    {
        OsLockGuard guard(ExeFileLock());
        CArchive* e = ExeFileArchiveEngine(o.archive);
        // Find returns 0 when there is no such stream; the size then stays 0 and the command stops
        // below.
        uint32_t n = e->Find(id, stream);
        at = n ? e->Entry(n).offset : 0;
        size = n ? e->Entry(n).size : 0;
    }
    ExeArchiveRelease(o.archive);
    if (!size) {
        Fail(L"id " + std::to_wstring(id) + L" stream " + std::to_wstring(stream) + L" has no stored bytes in " +
             Quoted(typed));
        return kFileProblem;
    }
    // Opened with no sharing, which works only because the archive was released above.
    HANDLE h = CreateFileW(typed.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(L"cannot open " + Quoted(typed) + L": " + Cause(GetLastError()));
        return kFileProblem;
    }
    OVERLAPPED ov{};
    // The middle byte always lies inside the stream, as size is at least 1. With at = 4096 and
    // size = 100 it is byte 4146; with size = 1 it is the first byte.
    uint64_t pos = at + size / 2;
    // The OVERLAPPED structure carries the file position, split into two 32-bit halves, so no
    // separate seek is needed.
    ov.Offset = DWORD(pos);
    ov.OffsetHigh = DWORD(pos >> 32);
    uint8_t b = 0;
    DWORD n = 0;
    bool ok = ReadFile(h, &b, 1, &n, &ov) && n == 1;
    // XOR with a value other than zero is sure to change the byte: 0x00 becomes 0xA5.
    b ^= 0xA5;
    // The read moved the file position and may have filled in the structure, so it is reset to
    // write back to the same place.
    ov = OVERLAPPED{};
    ov.Offset = DWORD(pos);
    ov.OffsetHigh = DWORD(pos >> 32);
    ok = ok && WriteFile(h, &b, 1, &n, &ov) && n == 1;
    DWORD e = GetLastError();
    CloseHandle(h);
    if (!ok) Fail(L"cannot change " + Quoted(typed) + L": " + Cause(e));
    return ok ? kOk : kFileProblem;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    W9xInstall();
    ExeFileInstallLayer();
    // Options may stand anywhere after the command; "--" ends them.
    std::vector<std::wstring> args;
    bool force = false, help = false, options = true;
    for (int i = 1; i < argc; ++i) {
        std::wstring a = argv[i];
        if (options && a == L"--") {
            options = false;
        } else if (options && (a == L"-h" || a == L"--help")) {
            // Remembered instead of answered at once, so that "arc add -h" and "arc -h add" both
            // print just the line for add.
            help = true;
        } else if (options && a == L"--version") {
            std::fwprintf(stdout, L"%ls", kVersion);
            return kOk;
        } else if (options && a == L"-f") {
            force = true;
        } else if (options && a.size() > 1 && a[0] == L'-' && !(a[1] >= L'0' && a[1] <= L'9')) {
            // A lone "-" and a dash followed by a digit do not come here. They count as arguments,
            // so "-5" given as an id gets the more exact message from idArg.
            Fail(L"unknown option '" + a + L"'");
            return Usage(nullptr);
        } else {
            args.push_back(a);
        }
    }
    // Points to the matching name in the table, or stays null, which makes PrintUsage show every
    // command.
    const wchar_t* command = nullptr;
    if (!args.empty())
        for (const Command& c : kCommands)
            if (args[0] == c.name) command = c.name;
    if (help) {
        PrintUsage(stdout, command);
        return kOk;
    }
    if (args.empty()) return Usage(nullptr);
    if (!command) {
        Fail(L"unknown command '" + args[0] + L"'");
        return Usage(nullptr);
    }
    const std::wstring cmd = command;
    const size_t n = args.size();
    // Both helpers print their own message. idArg does not test the index, so the argument count
    // must be checked before it is called.
    auto idArg = [&](size_t i, uint32_t* id) {
        if (ParseId(args[i].c_str(), id)) return true;
        Fail(L"'" + args[i] + L"' is not a file id (a decimal number from 1 to 4294967295)");
        return false;
    };
    auto streamArg = [&](size_t i, uint32_t* stream) {
        // The stream is optional: if it was not typed, the caller's 0 stands.
        if (i >= n) return true;
        if (ParseStream(args[i].c_str(), stream)) return true;
        Fail(L"'" + args[i] + L"' is not a stream number (0 to 255)");
        return false;
    };
    // Refused rather than ignored, and before any command has touched a file.
    if (force && cmd != L"create" && cmd != L"extract" && cmd != L"extract-all") {
        Fail(L"-f does not apply to " + cmd);
        return Usage(command);
    }
    uint32_t id = 0, stream = 0;
    // args[0] is the command, so n is one more than the number of its operands. A wrong count
    // matches no branch and reaches the usage line at the end.
    if (cmd == L"create" && n == 2) return Create(args[1], force);
    if (cmd == L"list" && n == 2) return ListCommand(args[1]);
    if (cmd == L"verify" && n == 2) return Verify(args[1]);
    if (cmd == L"add" && (n == 4 || n == 5)) {
        if (!idArg(2, &id) || !streamArg(4, &stream)) return Usage(command);
        return AddOne(args[1], id, stream, args[3]);
    }
    if (cmd == L"extract" && (n == 4 || n == 5)) {
        if (!idArg(2, &id) || !streamArg(4, &stream)) return Usage(command);
        return ExtractOne(args[1], id, stream, args[3], force);
    }
    if (cmd == L"add-dir" && n == 3) return AddDir(args[1], args[2]);
    if (cmd == L"extract-all" && n == 3) return ExtractAll(args[1], args[2], force);
    if (cmd == L"damage" && (n == 3 || n == 4)) {
        // This command takes no FILE, so its stream is argument 3 and not 4 as for add and
        // extract.
        if (!idArg(2, &id) || !streamArg(3, &stream)) return Usage(command);
        return Damage(args[1], id, stream);
    }
    return Usage(command);
}
