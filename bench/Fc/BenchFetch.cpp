// Fetching files from loopback file servers into a fresh archive: two servers run, the
// faster one serves. Small files measure the per-file cost (files per second), large ones
// the throughput (MB/s). Every file is checked (CRC over data and version id) and stored.
#include "FileSys/ExeFile.h"
#include "Net/Fc/Fc.h"
#include "Net/Fc/FcLocal.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "W9x/W9x.h"
#include "bench/support/HvBench.h"
#include "tests/peers/FilePeer.h"
#include "Net/Fc/FcTest.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTableId = 0x7001;

std::wstring g_names[13];
// Hands the names of hosts 1..12 to the file client.
void SetNames() {
    const wchar_t* names[12];
    for (uint32_t h = 1; h <= 12; ++h) names[h - 1] = g_names[h].c_str();
    FcSetHostNames(names, 12);
}
const FcTestHooks kHooks = {nullptr, false};

struct Content {
    std::unique_ptr<FilePeer> peers[2];
    std::vector<uint32_t> families;
    uint64_t bytes = 0;
};

std::string Le(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) s.push_back(char((w >> (8 * k)) & 0xFF));
    return s;
}

void Fill(Content& c, uint32_t files, uint32_t size) {
    std::string table = Le({0});
    std::string data(size, '\0');
    for (uint32_t k = 0; k < 2; ++k) {
        c.peers[k] = std::make_unique<FilePeer>(uint8_t(20 + k));
        c.peers[k]->SetInfo(kTableId, 0x7002);
        c.peers[k]->SetDataChunk(32768);
    }
    for (uint32_t f = 0; f < files; ++f) {
        const uint32_t family = 0x10000 + f, version = 0x100000 + f;
        for (uint32_t i = 0; i < size; ++i) data[i] = char((f * 131 + i * 7) ^ (i >> 9));
        for (auto& p : c.peers) p->AddStored(version, data);
        table += Le({version, family, 0});
        c.families.push_back(family);
        c.bytes += size;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        c.peers[k]->AddStored(kTableId, table);
        c.peers[k]->Start();
        g_names[k + 1] = c.peers[k]->Name(); // classes 0 and 1
    }
}

// One fetch of every file into a new archive; false when it did not complete.
bool Fetch(Content& c) {
    wchar_t tmp[kPathMax];
    PathGetTempDir(tmp, kPathMax);
    const std::wstring path = std::wstring(tmp) + L"hvbench_fetch.dat";
    DeleteFileW(path.c_str());
    int err = 0;
    CArchiveFile* archive = ExeArchiveOpen(path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    if (!archive) return false;
    ExeArchiveSetAutoCommit(archive, 0);
    FcInitialize(archive, false);
    const uint32_t id = FcRequestFiles(c.families.data(), uint32_t(c.families.size()), 2);
    const DWORD start = GetTickCount();
    bool done = false;
    while (!(done = FcGetRequestStatus(id) == kFcStateDone) && GetTickCount() - start < 120000) Sleep(1);
    FcShutdown();
    ExeArchiveSetAutoCommit(archive, 1);
    ExeArchiveRelease(archive);
    DeleteFileW(path.c_str());
    return done;
}

Content& Small() {
    static Content c;
    static bool made = false;
    if (!made) {
        W9xInstall();
        FcTestSetHooks(&kHooks);
        Fill(c, HvBenchPick(2000u, 100u), 4096);
        SetNames();
        made = true;
    }
    return c;
}

} // namespace

HV_BENCH_UNIT(FetchSmallFiles, 3, "files") {
    Content& c = Small();
    if (!Fetch(c)) HvBenchReport("FetchSmallFiles", "did not complete");
    return c.families.size();
}

HV_BENCH_UNIT(FetchLargeFiles, 3, "bytes") {
    static Content c;
    static bool made = false;
    Small();
    if (!made) {
        for (auto& p : Small().peers) p->Stop();
        Fill(c, HvBenchPick(96u, 4u), 1024 * 1024);
        SetNames();
        made = true;
    }
    if (!Fetch(c)) HvBenchReport("FetchLargeFiles", "did not complete");
    return c.bytes;
}
