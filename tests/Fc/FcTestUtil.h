// The fixture of the file client's loopback tests: a driven clock, timers run by hand, host
// names that lead to FilePeer instances, an event context that receives the signals, and an
// archive in a folder of the test's own.
#pragma once

#include "Base/compress/Cmp.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Evt/EvtInternal.h"
#include "FileSys/ExeArchive.h"
#include "FileSys/ExeFile.h"
#include "Net/Fc/Fc.h"
#include "Net/Fc/FcLocal.h"
#include "tests/peers/FilePeer.h"
#include "tests/support/HvTempDir.h"
#include "Net/Fc/FcTest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fctest {


constexpr uint32_t kTableId = 0x7001;
constexpr uint32_t kExeId = 0x7002;
constexpr uint32_t kShadow = 0x80000000u;

inline std::atomic<uint32_t> s_now{0x40000000u};
inline uint32_t Clock() {
    return s_now.load();
}

// The names of file servers 1..12 the client looks up (empty: no address).
inline std::wstring s_hostNames[13];
inline void SetHostName(uint32_t host, const std::wstring& name) {
    s_hostNames[host] = name;
    const wchar_t* names[12];
    for (uint32_t h = 1; h <= 12; ++h) names[h - 1] = s_hostNames[h].c_str();
    FcSetHostNames(names, 12);
}

inline const FcTestHooks kHooks = {&Clock, true};

// Set while the fixture's loop is inside FcPump (the main thread's step).
inline std::atomic<bool> s_inPump{false};

inline std::mutex s_logMutex;
inline std::vector<std::string> s_log;
inline void Sink(int, const wchar_t* text) {
    std::string s;
    for (const wchar_t* p = text; *p; ++p) s.push_back(char(*p));
    std::lock_guard<std::mutex> g(s_logMutex);
    s_log.push_back(s);
}

inline std::string Content(uint32_t id, uint32_t size) {
    std::string s(size, '\0');
    for (uint32_t i = 0; i < size; ++i) s[i] = char(id * 13 + i * 7 + i / 61);
    return s;
}

inline std::string Words(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) s.push_back(char((w >> (8 * k)) & 0xFF));
    return s;
}

inline std::string Packet(uint8_t seq, uint8_t kind, const std::string& body) {
    const uint32_t size = uint32_t(body.size()) + 4;
    std::string p{char(seq), char(kind), char(size & 0xFF), char(size >> 8)};
    return p + body;
}

inline uint32_t Read32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(s[at + size_t(k)]);
    return v;
}

// Families and versions of the tests' content: A -> B, C.
constexpr uint32_t kA = 0x3001, kB = 0x3002, kC = 0x3003, kD = 0x3004;
constexpr uint32_t kVA = 0x100A1, kVB = 0x100B1, kVC = 0x100C1, kVD = 0x100D1;

inline std::string FileOf(uint32_t version) {
    return Content(version, 3000 + version % 7 * 1000);
}

inline std::string TableBytes() {
    return Words({0, kVA, kA, kB, kC, 0, kVB, kB, 0, kVC, kC, 0, kVD, kD, 0});
}

class FcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(s_logMutex);
            s_log.clear();
        }
        LogAddSink(&Sink);
        for (auto& n : s_hostNames) n.clear();
        SetHostName(1, L"");
        FcTestSetHooks(&kHooks);
        EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
        m_ctx = EvtContextCreate(0, p);
        EvtHostPropSetCurrent(m_ctx->prop);
        EvtDrainQueue(m_ctx, 0);
        m_path = m_dir.Path(L"Hv.dat");
        OpenArchive();
    }
    void TearDown() override {
        if (HasFailure()) {
            std::lock_guard<std::mutex> g(s_logMutex);
            for (size_t k = s_log.size() > 60 ? s_log.size() - 60 : 0; k < s_log.size(); ++k)
                printf("log: %s\n", s_log[k].c_str());
            std::vector<FcSrvNodeView> nodes;
            FcSrvTestNodes(nodes);
            for (const FcSrvNodeView& n : nodes)
                printf("node: port %u class %u flags %#x connected %d current %d\n", ExeAddrGetPort(&n.address), n.cls,
                       n.flags, n.connected, n.current);
        }
        if (m_started) FcShutdown();
        CloseArchive();
        EvtContextDestroy(m_ctx);
        EvtHostPropSetCurrent(nullptr);
        FcTestSetHooks(nullptr);
        FcSetHostNames(nullptr, 0);
        LogRemoveSink(&Sink);
    }

    void OpenArchive() {
        int err = 0;
        m_archive = ExeArchiveOpen(m_path.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(m_archive, nullptr) << err;
        ExeArchiveSetAutoCommit(m_archive, 1);
    }
    void CloseArchive() {
        if (m_archive) ExeArchiveRelease(m_archive);
        m_archive = nullptr;
    }
    void Start() {
        FcInitialize(m_archive, false);
        m_started = true;
    }
    void Stop() {
        FcShutdown();
        m_started = false;
    }
    // Starts the peer as file server `host` (1-12; hosts 1 and 2 are of classes 0 and 1).
    void Serve(FilePeer& peer, uint32_t host = 1) {
        ASSERT_TRUE(peer.Start());
        SetHostName(host, peer.Name());
    }
    // Stops the client and starts again from an empty archive.
    void FreshArchive() {
        if (m_started) Stop();
        CloseArchive();
        DeleteFileW(m_path.c_str());
        OpenArchive();
    }
    // A peer holding the table and the files A to D.
    static void Fill(FilePeer& peer) {
        peer.SetInfo(kTableId, kExeId);
        peer.AddStored(kTableId, TableBytes());
        for (uint32_t v : {kVA, kVB, kVC, kVD}) peer.AddStored(v, Content(v, 3000 + v % 7 * 1000));
    }
    // Runs the client's timers and main step until the condition holds (at most 20 s).
    template <class F>
    bool Until(F cond, uint32_t ms = 20000) {
        const DWORD start = GetTickCount();
        for (;;) {
            FcTestRunTimers();
            s_inPump = true;
            FcPump();
            s_inPump = false;
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }
    bool Done(uint32_t id) {
        return Until([&] { return FcGetRequestStatus(id) == kFcStateDone; });
    }
    // Waits until the client has seen the peer's connection close (its drop sets the node's
    // last attempt to the clock's time, so the clock may only move on after that).
    bool Closed(const FilePeer& peer) {
        return Until([&] {
            std::vector<FcSrvNodeView> nodes;
            FcSrvTestNodes(nodes);
            for (const FcSrvNodeView& n : nodes)
                if (n.connected && ExeAddrGetPort(&n.address) == peer.Port()) return false;
            return true;
        });
    }
    bool Current() {
        return Until([] { return FcGetConnState() == kFcStateConnected; });
    }
    // Stops the client, overwrites the middle of the family's stored bytes in the archive file
    // (as a disk fault would) and opens the archive again; the client is not started.
    void DamageStored(uint32_t family) {
        if (m_started) Stop();
        Array<ArchiveListRecord> listing;
        ExeArchiveListFiles(m_archive, listing);
        uint64_t at = 0;
        for (uint32_t k = 0; k < listing.Count(); ++k)
            if (listing[k].smallest == family && listing[k].stream == 0) at = listing[k].offset + listing[k].byteCount / 2;
        ASSERT_NE(at, 0u) << "family " << family << " is stored";
        CloseArchive();
        HANDLE f = CreateFileW(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        LARGE_INTEGER pos;
        pos.QuadPart = LONGLONG(at);
        SetFilePointerEx(f, pos, nullptr, FILE_BEGIN);
        const char junk[16] = {'\x5A', '\x13', '\x77', '\x01', '\x5A', '\x13', '\x77', '\x01',
                               '\x5A', '\x13', '\x77', '\x01', '\x5A', '\x13', '\x77', '\x01'};
        DWORD written = 0;
        WriteFile(f, junk, sizeof junk, &written, nullptr);
        CloseHandle(f);
        ASSERT_EQ(written, sizeof junk);
        OpenArchive();
    }
    // The stored content of an id (stream 0); empty when absent.
    std::string Stored(uint32_t id, uint32_t stream = 0) {
        int held = 0;
        if (!ExeArchiveExists(m_archive, id, stream)) return {};
        ExeArchiveStreamOpen(m_archive, id, stream, kFileAccessRead, &held);
        uint32_t size = 0;
        void* data = ExeArchiveStreamRead(m_archive, id, stream, &size);
        std::string s;
        if (data) {
            s.assign(static_cast<const char*>(data), size);
            ExeFileReleaseData(data);
        }
        ExeArchiveStreamRelease(m_archive, id, stream, &held);
        return s;
    }
    // Markers (signals) and code-0 posted events per request id, taken from the queue.
    void TakeEvents() {
        EvtQueueReader reader;
        EvtQueueBeginRead(&reader, &m_ctx->input);
        uint32_t type, length, live;
        while (const uint8_t* payload = EvtQueueNext(&reader, &type, &length, &live)) {
            if (type == kEvtMarker && length == 4) ++m_signals[Read32(std::string((const char*)payload, 4), 0)];
            if (type == kEvtPosted && length == 16) {
                const std::string rec(reinterpret_cast<const char*>(payload), 16);
                if (Read32(rec, 0) == 0 && Read32(rec, 8) == 4) ++m_posted[Read32(rec, 12)];
            }
        }
        EvtQueueEndRead(&reader);
    }
    static std::vector<std::pair<uint32_t, uint32_t>> Pairs(const FilePeer& peer) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const FilePeer::Packet& p : peer.Received())
            if (p.kind == 3)
                for (size_t at = 0; at + 8 <= p.body.size(); at += 8) out.push_back({Read32(p.body, at), Read32(p.body, at + 4)});
        return out;
    }
    static size_t Kinds(const FilePeer& peer, uint8_t kind) {
        size_t n = 0;
        for (const FilePeer::Packet& p : peer.Received()) n += p.kind == kind;
        return n;
    }
    static size_t Logged(const std::string& part) {
        std::lock_guard<std::mutex> g(s_logMutex);
        size_t n = 0;
        for (const std::string& l : s_log) n += l.find(part) != std::string::npos;
        return n;
    }

    HvTempDir m_dir;
    std::wstring m_path;
    CArchiveFile* m_archive = nullptr;
    EvtContext* m_ctx = nullptr;
    bool m_started = false;
    std::map<uint32_t, uint32_t> m_signals, m_posted;
};

inline std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

} // namespace fctest
