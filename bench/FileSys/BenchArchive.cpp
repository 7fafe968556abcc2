// Reading stored files through the content archive against reading the same bytes from
// plain files, in one run: 256 MB as 1,024 files of 256 KB (incompressible, stored raw).
#include "FileSys/ExeFile.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "bench/support/HvBench.h"

#include <random>
#include <string>
#include <vector>

namespace {

// Writes the same pseudo-random blocks to an archive and to a directory of plain files, then times
// reading each set back whole. Setup builds both sets once and leaves a read-only archive handle
// in the globals, which the two read loops use, so each benchmark calls it before reading. Stream
// i + 1 in the archive and the plain file named i + 1 hold identical bytes.
constexpr uint32_t kFileBytes = 256 * 1024;

// 1,024 files of 256 KB (256 MB), 32 in quick mode.
uint32_t Files() {
    return HvBenchPick(1024u, 32u);
}

std::wstring g_dir;
std::wstring g_archive;
CArchiveFile* g_arc = nullptr;

// A non-null g_arc marks the data as built, so whichever benchmark runs first does the writing and
// later calls return at once.
void Setup() {
    if (g_arc) return;
    W9xInstall();
    wchar_t tmp[kPathMax];
    PathGetTempDir(tmp, kPathMax);
    g_dir = std::wstring(tmp) + L"hvbench_plain";
    g_archive = std::wstring(tmp) + L"hvbench.dat";
    CreateDirectoryW(g_dir.c_str(), nullptr);
    // Removes an archive left by an earlier run; the plain files need no such step because
    // CREATE_ALWAYS truncates them.
    DeleteFileW(g_archive.c_str());
    int err = 0;
    CArchiveFile* a = ExeArchiveOpen(g_archive.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ExeArchiveSetAutoCommit(a, 0);
    // The fixed seed gives the same contents on every run.
    std::mt19937 rng(1);
    std::vector<uint32_t> data(kFileBytes / 4);
    for (uint32_t i = 0; i < Files(); ++i) {
        for (auto& w : data) w = rng();
        int held = 0;
        ExeArchiveStreamOpen(a, i + 1, 0, kFileAccessWrite, &held);
        ExeArchiveStreamWrite(a, i + 1, 0, data.data(), kFileBytes, 1, &held); // raw
        ExeArchiveStreamRelease(a, i + 1, 0, &held);
        HANDLE h = CreateFileW((g_dir + L"\\" + std::to_wstring(i + 1)).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        WriteFile(h, data.data(), kFileBytes, &put, nullptr);
        CloseHandle(h);
    }
    ExeArchiveSetAutoCommit(a, 1);
    ExeArchiveRelease(a);
    g_arc = ExeArchiveOpen(g_archive.c_str(), kFileAccessRead, &err, nullptr);
}

// The unused parameter gives both readers the callback signature HvBenchSeconds is called with.
void ReadArchive(void*) {
    for (uint32_t i = 0; i < Files(); ++i) {
        uint32_t size = 0;
        int held = 0;
        ExeArchiveStreamOpen(g_arc, i + 1, 0, kFileAccessRead, &held);
        void* d = ExeArchiveStreamRead(g_arc, i + 1, 0, &size);
        HvBenchKeep(d);
        ExeFileReleaseData(d);
        ExeArchiveStreamRelease(g_arc, i + 1, 0, &held);
    }
}

void ReadPlain(void*) {
    for (uint32_t i = 0; i < Files(); ++i) {
        int err = 0;
        CDiskFile* f = ExeFileOpen((g_dir + L"\\" + std::to_wstring(i + 1)).c_str(), kFileAccessRead, &err);
        uint32_t size = 0;
        void* d = ExeFileReadAll(f, &size);
        HvBenchKeep(d);
        ExeFileReleaseData(d);
        ExeFileRelease(f);
    }
}

} // namespace

HV_BENCH_UNIT(ArchiveRead256MB, 5, "bytes") {
    Setup();
    ReadArchive(nullptr);
    return uint64_t(Files()) * kFileBytes;
}

HV_BENCH_UNIT(PlainRead256MB, 5, "bytes") {
    Setup();
    ReadPlain(nullptr);
    return uint64_t(Files()) * kFileBytes;
}

HV_BENCH_UNIT(ArchiveVersusPlain, 1, "bytes") {
    Setup();
    // Index 0 holds the fastest plain pass and index 1 the fastest archive pass, in seconds; 1e9
    // gives way to the first real time.
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < HvBenchPick(3, 1); ++r) {
        double p = HvBenchSeconds(ReadPlain, nullptr);
        double a = HvBenchSeconds(ReadArchive, nullptr);
        if (p < best[0]) best[0] = p;
        if (a < best[1]) best[1] = a;
    }
    // Four files make 1 MB, hence Files() / 4.0. With 1,024 files, 0.5 s plain and 0.4 s archive
    // print 125%, 640.0 and 512.0 MB/s.
    HvBenchReport("ArchiveVersusPlain", "archive rate = %.0f%% of the plain-file rate (%.1f vs %.1f MB/s)",
                  100.0 * best[0] / best[1], Files() / 4.0 / best[1], Files() / 4.0 / best[0]);
    return 0;
}
