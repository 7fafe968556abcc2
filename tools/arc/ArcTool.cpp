// arc: the content archive tool.
//
//   arc create <archive>                          a new empty archive
//   arc list <archive>                            "<smallest id> <largest id> <stream> <stored bytes>"
//   arc add <archive> <id> <file> [stream]        stores a file (compressed when that pays)
//   arc extract <archive> <id> <file> [stream]    writes a stream's content to a file
//   arc add-dir <archive> <folder>                stores every file of the folder named by a decimal id
//   arc extract-all <archive> <folder>            writes every stream 0 as <folder>\<id>
//   arc verify <archive>                          reads every stream; lists the damaged ones
//   arc damage <archive> <id> [stream]            flips one stored byte of a stream (for tests)
//
// Exit code 0 on success, 1 on a usage or file error, 2 when verify finds damage.
#include "Base/rtl/File.h"
#include "Ed/EdError.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "FileSys/ExeFileLocal.h"
#include "Os/OsWin.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

bool ReadWhole(const std::wstring& path, std::vector<uint8_t>& out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    if (size.QuadPart > 0x7FFFFFFF) {
        CloseHandle(h);
        return false;
    }
    out.resize(size_t(size.QuadPart));
    DWORD got = 0;
    bool ok = out.empty() || (ReadFile(h, out.data(), DWORD(out.size()), &got, nullptr) && got == out.size());
    CloseHandle(h);
    return ok;
}

bool WriteWhole(const std::wstring& path, const void* data, uint32_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = size == 0 || (WriteFile(h, data, size, &put, nullptr) && put == size);
    CloseHandle(h);
    return ok;
}

bool ParseU32(const wchar_t* text, uint32_t* out) {
    wchar_t* end = nullptr;
    unsigned long v = wcstoul(text, &end, 10);
    if (!*text || *end) return false;
    *out = uint32_t(v);
    return true;
}

CArchiveFile* Open(const std::wstring& path, bool write) {
    int err = 0;
    CArchiveFile* a = ExeArchiveOpen(path.c_str(), write ? kFileAccessRead | kFileAccessWrite : kFileAccessRead,
                                           &err, nullptr);
    if (!a) std::fwprintf(stderr, L"arc: cannot open archive '%ls' (error %d)\n", path.c_str(), err);
    return a;
}

bool Add(CArchiveFile* a, FileId id, uint32_t stream, const std::vector<uint8_t>& data) {
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessWrite, &held)) return false;
    int ok = ExeArchiveStreamWrite(a, id, stream, data.data(), uint32_t(data.size()), 0, &held);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return ok != 0;
}

bool Extract(CArchiveFile* a, FileId id, uint32_t stream, const std::wstring& to) {
    int held = 0;
    if (!ExeArchiveStreamOpen(a, id, stream, kFileAccessRead, &held)) return false;
    uint32_t size = 0;
    void* data = ExeArchiveStreamRead(a, id, stream, &size);
    // A damaged stream reads as empty although bytes are stored for it.
    uint32_t stored = 0, tagLength = 0;
    if (data && size == 0) {
        OsLockGuard guard(ExeFileLock());
        ExeFileArchiveEngine(a)->GetEntry(id, stream, &stored, &tagLength);
    }
    bool ok = data && stored == 0 && WriteWhole(to, data, size);
    if (data) ExeFileReleaseData(data);
    ExeArchiveStreamRelease(a, id, stream, &held);
    return ok;
}

int Usage() {
    std::fwprintf(stderr, L"usage: arc create|list|add|extract|add-dir|extract-all|verify|damage <archive> ...\n");
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    EdErrorSetUnattended(true); // a command-line tool: reports go to the log and stderr only
    if (argc < 3) return Usage();
    std::wstring cmd = argv[1];
    wchar_t full[MAX_PATH];
    if (!GetFullPathNameW(argv[2], MAX_PATH, full, nullptr)) return Usage();
    std::wstring path = full;
    uint32_t id = 0, stream = 0;

    if (cmd == L"create") {
        DeleteFileW(path.c_str());
        CArchiveFile* a = Open(path, true);
        if (!a) return 1;
        ExeArchiveRelease(a);
        return 0;
    }
    if (cmd == L"list" || cmd == L"verify") {
        CArchiveFile* a = Open(path, false);
        if (!a) return 1;
        CArchive* e = ExeFileArchiveEngine(a);
        int damaged = 0;
        std::vector<uint8_t> stored, content;
        for (const CArchive::Listed& l : e->List()) {
            const MftEntry& m = e->Entry(l.entry);
            if (cmd == L"list") {
                std::wprintf(L"%u %u %u %u\n", unsigned(l.smallest), unsigned(l.largest), unsigned(m.stream),
                             unsigned(m.size));
            } else {
                uint16_t tag = m.tagLength;
                stored.resize(m.size);
                if (!e->ReadEntryNow(l.entry, stored.data()) ||
                    !ArchiveDecodeStream(stored.data(), uint32_t(stored.size()), tag, content)) {
                    std::wprintf(L"damaged %u %u\n", unsigned(l.smallest), unsigned(e->Entry(l.entry).stream));
                    ++damaged;
                }
            }
        }
        ExeArchiveRelease(a);
        if (cmd == L"verify") std::wprintf(damaged ? L"%d damaged\n" : L"ok\n", damaged);
        return damaged ? 2 : 0;
    }
    if ((cmd == L"add" || cmd == L"extract") && (argc == 5 || argc == 6)) {
        if (!ParseU32(argv[3], &id) || !id || (argc == 6 && (!ParseU32(argv[5], &stream) || stream > 255)))
            return Usage();
        CArchiveFile* a = Open(path, cmd == L"add");
        if (!a) return 1;
        bool ok;
        if (cmd == L"add") {
            std::vector<uint8_t> data;
            ok = ReadWhole(argv[4], data) && Add(a, id, stream, data);
        } else {
            ok = Extract(a, id, stream, argv[4]);
        }
        ExeArchiveRelease(a);
        if (!ok) std::fwprintf(stderr, L"arc: %ls of %u failed\n", cmd.c_str(), unsigned(id));
        return ok ? 0 : 1;
    }
    if ((cmd == L"add-dir" || cmd == L"extract-all") && argc == 4) {
        std::wstring folder = argv[3];
        CArchiveFile* a = Open(path, cmd == L"add-dir");
        if (!a) return 1;
        bool ok = true;
        uint32_t count = 0;
        if (cmd == L"add-dir") {
            ExeArchiveSetAutoCommit(a, 0);
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do {
                    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !ParseU32(fd.cFileName, &id) || !id) continue;
                    std::vector<uint8_t> data;
                    if (!ReadWhole(folder + L"\\" + fd.cFileName, data) || !Add(a, id, 0, data)) ok = false;
                    ++count;
                } while (FindNextFileW(h, &fd));
                FindClose(h);
            }
            ExeArchiveSetAutoCommit(a, 1);
        } else {
            CreateDirectoryW(folder.c_str(), nullptr);
            CArchive* e = ExeFileArchiveEngine(a);
            for (const CArchive::Listed& l : e->List()) {
                if (e->Entry(l.entry).stream != 0) continue;
                if (!Extract(a, l.smallest, 0, folder + L"\\" + std::to_wstring(l.smallest))) ok = false;
                ++count;
            }
        }
        ExeArchiveRelease(a);
        std::wprintf(L"%u files\n", count);
        return ok ? 0 : 1;
    }
    if (cmd == L"damage" && (argc == 4 || argc == 5)) {
        if (!ParseU32(argv[3], &id) || (argc == 5 && (!ParseU32(argv[4], &stream) || stream > 255))) return Usage();
        CArchiveFile* a = Open(path, false);
        if (!a) return 1;
        CArchive* e = ExeFileArchiveEngine(a);
        uint32_t n = e->Find(id, stream);
        uint64_t at = n ? e->Entry(n).offset : 0;
        uint32_t size = n ? e->Entry(n).size : 0;
        ExeArchiveRelease(a);
        if (!size) {
            std::fwprintf(stderr, L"arc: %u.%u has no stored bytes\n", unsigned(id), unsigned(stream));
            return 1;
        }
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 1;
        OVERLAPPED ov{};
        uint64_t pos = at + size / 2;
        ov.Offset = DWORD(pos);
        ov.OffsetHigh = DWORD(pos >> 32);
        uint8_t b = 0;
        DWORD n2 = 0;
        bool ok = ReadFile(h, &b, 1, &n2, &ov) && n2 == 1;
        b ^= 0xA5;
        ov = OVERLAPPED{};
        ov.Offset = DWORD(pos);
        ov.OffsetHigh = DWORD(pos >> 32);
        ok = ok && WriteFile(h, &b, 1, &n2, &ov) && n2 == 1;
        CloseHandle(h);
        return ok ? 0 : 1;
    }
    return Usage();
}
