// The file client against loopback file servers (tests/peers/FilePeer) with a driven clock
// and timers run by hand: the opening, server choice, requests with their dependencies,
// completion signals, deltas against the shadow copy, damaged files asked again, servers
// dropped for bad packets, stalls and damage, the keep-alive, the other port after a failed
// connect, cancelling, and spooled files stored after a restart.
#include "Base/compress/Cmp.h"
#include "Base/rtl/Log.h"
#include "Evt/EvtInternal.h"
#include "FileSys/ExeFile.h"
#include "Net/Fc/Fc.h"
#include "Net/Fc/FcLocal.h"
#include "tests/peers/FilePeer.h"
#include "tests/support/HvTempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTableId = 0x7001;
constexpr uint32_t kExeId = 0x7002;
constexpr uint32_t kShadow = 0x80000000u;

std::atomic<uint32_t> s_now{0x40000000u};
uint32_t Clock() {
    return s_now.load();
}

std::wstring s_hostNames[13];
void HostName(uint32_t host, wchar_t* out, uint32_t size) {
    const std::wstring& n = host < 13 ? s_hostNames[host] : s_hostNames[0];
    lstrcpynW(out, n.c_str(), int(size));
}

const FcTestHooks kHooks = {&Clock, true, &HostName};

std::mutex s_logMutex;
std::vector<std::string> s_log;
void Sink(int, const wchar_t* text) {
    std::string s;
    for (const wchar_t* p = text; *p; ++p) s.push_back(char(*p));
    std::lock_guard<std::mutex> g(s_logMutex);
    s_log.push_back(s);
}

std::string Content(uint32_t id, uint32_t size) {
    std::string s(size, '\0');
    for (uint32_t i = 0; i < size; ++i) s[i] = char(id * 13 + i * 7 + i / 61);
    return s;
}

std::string Words(std::initializer_list<uint32_t> words) {
    std::string s;
    for (uint32_t w : words)
        for (int k = 0; k < 4; ++k) s.push_back(char((w >> (8 * k)) & 0xFF));
    return s;
}

std::string Packet(uint8_t seq, uint8_t kind, const std::string& body) {
    const uint32_t size = uint32_t(body.size()) + 4;
    std::string p{char(seq), char(kind), char(size & 0xFF), char(size >> 8)};
    return p + body;
}

uint32_t Read32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = (v << 8) | uint8_t(s[at + size_t(k)]);
    return v;
}

// Families and versions of the tests' content: A -> B, C.
constexpr uint32_t kA = 0x3001, kB = 0x3002, kC = 0x3003, kD = 0x3004;
constexpr uint32_t kVA = 0x100A1, kVB = 0x100B1, kVC = 0x100C1, kVD = 0x100D1;

std::string TableBytes() {
    return Words({0, kVA, kA, kB, kC, 0, kVB, kB, 0, kVC, kC, 0, kVD, kD, 0});
}

class FcClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(s_logMutex);
            s_log.clear();
        }
        LogAddSink(&Sink);
        for (auto& n : s_hostNames) n.clear();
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
            FcPump();
            if (cond()) return true;
            if (GetTickCount() - start > ms) return false;
            Sleep(1);
        }
    }
    bool Done(uint32_t id) {
        return Until([&] { return FcGetRequestStatus(id) == kFcStateDone; });
    }
    bool Current() {
        return Until([] { return FcGetConnState() == kFcStateConnected; });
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

std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

TEST_F(FcClientTest, FetchesARequestWithWhatItDependsOnAndSignalsOnce) {
    FilePeer peer(2);
    Fill(peer);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    const uint32_t id = FcRequestFiles(&kA, 1, kFcRequestPostEvent);
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Hex(peer.Opening()), "0100000000" "F1" "00" "1000" "01000000" "00000000" "00000000");
    // The table first, then every file after what it depends on.
    const std::vector<uint32_t> asked = peer.Requested();
    EXPECT_EQ(asked, (std::vector<uint32_t>{kTableId, kVC, kVB, kVA}));
    for (uint32_t v : {kVA, kVB, kVC}) {
        const uint32_t family = v == kVA ? kA : v == kVB ? kB : kC;
        EXPECT_EQ(Stored(family), Content(v, 3000 + v % 7 * 1000)) << std::hex << family;
        FileId lo = 0, hi = 0;
        ASSERT_TRUE(ExeArchiveGetLinkedIds(m_archive, family, &lo, &hi));
        EXPECT_EQ(lo, family);
        EXPECT_EQ(hi, v);
    }
    EXPECT_TRUE(Stored(kD).empty());
    TakeEvents();
    EXPECT_EQ(m_signals[id], 1u);
    EXPECT_EQ(m_posted[id], 1u);
    FcProgress pr{};
    EXPECT_EQ(FcGetProgress(&pr), kFcStateDone);
    EXPECT_EQ(pr.filesCreated, pr.filesRetired);
    EXPECT_EQ(pr.filesDone, pr.filesCreated);
    uint32_t exe = 0;
    EXPECT_EQ(FcGetExeFileId(&exe), kFcStateDone);
    EXPECT_EQ(exe, kExeId);

    // Asked again: everything is current, nothing goes to the server, the next id is 2.
    const size_t before = peer.Requested().size();
    const uint32_t again = FcRequestFiles(&kA, 1, 0);
    EXPECT_EQ(again, 2u);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(peer.Requested().size(), before);
    TakeEvents();
    EXPECT_EQ(m_signals[again], 1u);
    EXPECT_EQ(m_posted[again], 0u);
    EXPECT_EQ(m_signals[id], 1u);
}

TEST_F(FcClientTest, BatchesHoldAtMostSixteenAndAtMostThirtyTwoAreOutstanding) {
    FilePeer peer(2);
    peer.SetInfo(kTableId, kExeId);
    std::string table = Words({0});
    std::vector<uint32_t> families;
    for (uint32_t k = 0; k < 40; ++k) {
        table += Words({0x20000 + k, 0x4000 + k, 0});
        families.push_back(0x4000 + k);
    }
    peer.AddStored(kTableId, table);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    // Nothing of the files is held: 32 go out, and no more while none arrives.
    const uint32_t id = FcRequestFiles(families.data(), uint32_t(families.size()), 0);
    ASSERT_TRUE(Until([&] { return peer.Requested().size() >= 33; }));
    for (int k = 0; k < 50; ++k) Until([] { return true; });
    EXPECT_EQ(peer.Requested().size(), 33u);
    std::vector<size_t> batches;
    for (const FilePeer::Packet& p : peer.Received())
        if (p.kind == 3) batches.push_back(p.body.size() / 8);
    EXPECT_EQ(batches, (std::vector<size_t>{1, 16, 16}));
    FcCancelRequest(id);
    EXPECT_EQ(FcGetRequestStatus(id), kFcStateDone);
}

TEST_F(FcClientTest, ADeltaUsesTheOldVersionAsBaseAndABadCheckIsAskedAgainWithout) {
    const uint32_t kOld = 0x10090;
    const std::string oldContent = Content(kOld, 5000);
    std::string newContent = oldContent;
    for (size_t i = 100; i < 200; ++i) newContent[i] = char(i);
    {
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kOld, 0, oldContent.data(), uint32_t(oldContent.size()), 0, &held), 1);
        ExeArchiveStreamRelease(m_archive, kOld, 0, &held);
        ASSERT_EQ(ExeArchiveLink(m_archive, kD, kOld), 1);
    }
    std::string delta(newContent.size(), '\0');
    uint32_t deltaSize = 0;
    CmpCompress(&delta[0], &deltaSize, newContent.data(), uint32_t(newContent.size()), oldContent.data(),
                uint32_t(oldContent.size()), 0);
    delta.resize(deltaSize);
    ASSERT_LT(deltaSize, 1000u);

    FilePeer peer(2);
    Fill(peer);
    peer.AddFile(kVD, kOld, delta, uint32_t(newContent.size()), FilePeer::Check(newContent, kVD));
    peer.AddStored(kVD, newContent);
    peer.SetCorrupt(kVD, 1);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Done(id));
    const auto pairs = Pairs(peer);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1], std::make_pair(kVD, kOld)) << "the old version is the base";
    EXPECT_EQ(pairs[2], std::make_pair(kVD, 0u)) << "after a bad check the file is asked without base";
    EXPECT_EQ(Stored(kD), newContent);
    EXPECT_FALSE(ExeArchiveExists(m_archive, kOld | kShadow, 0)) << "the shadow copy goes once the new one is stored";
    EXPECT_FALSE(ExeArchiveExists(m_archive, kVD, 255)) << "no spool is left";
    EXPECT_EQ(Logged("fails its check"), 1u);
}

TEST_F(FcClientTest, AFileDamagedTwiceDropsTheServerAndComesFromAnother) {
    FilePeer bad(2), good(3);
    Fill(bad);
    Fill(good);
    bad.SetCorrupt(kVD, 2);
    good.SetHoldInfo(true); // the first server becomes current
    ASSERT_TRUE(bad.Start());
    ASSERT_TRUE(good.Start());
    s_hostNames[1] = bad.Name();  // class 0
    s_hostNames[2] = good.Name(); // class 1
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return bad.Closes() >= 1 && FcGetConnState() != kFcStateConnected; }));
    bad.SetRefuse(true);
    good.SetHoldInfo(false);
    s_now += 10001;
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Stored(kD), Content(kVD, 3000 + kVD % 7 * 1000));
    EXPECT_EQ(good.Requested().back(), kVD);
    EXPECT_EQ(Logged("corrupt twice"), 1u);
}

TEST_F(FcClientTest, ABadPacketDropsTheServerAndTheFileIsAskedOfAnother) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"sequence + 2", Packet(0xF3, 1, "abcd")},
        {"kind 2 of 31 bytes", Packet(0xF1, 2, std::string(27, '\0'))},
        {"kind 6 of 4 bytes", Packet(0xF1, 6, "")},
        {"kind 6 without a file", Packet(0xF1, 6, "abc")},
        {"size 3", std::string{char(0xF1), 1, 3, 0}},
        {"kind 4", Packet(0xF1, 4, "abcd")},
        {"a file too large", Packet(0xF1, 5, Words({kVD, 10, kFcFileMax + 1, 0}))},
        {"a file nobody asked for", Packet(0xF1, 5, Words({0x999, 1, 1, 0})) + Packet(0xF1, 6, "x")},
        {"a header during a file", Packet(0xF1, 5, Words({kVD, 10, 10, 0})) + Packet(0xF1, 5, Words({kVD, 10, 10, 0}))},
        {"data beyond the byte count", Packet(0xF1, 5, Words({kVD, 10, 2, 0})) + Packet(0xF1, 6, "abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilePeer first(2), second(3);
        Fill(first);
        Fill(second);
        first.Forget(kVD); // not held: the request stays open there
        second.SetHoldInfo(true);
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(second.Start());
        s_hostNames[1] = first.Name();
        s_hostNames[2] = second.Name();
        Start();
        const uint32_t id = FcRequestFiles(&kD, 1, 0);
        ASSERT_TRUE(Until([&] { return !first.Requested().empty() && first.Requested().back() == kVD; }));
        ASSERT_TRUE(first.SendRaw(c.bytes));
        ASSERT_TRUE(Until([&] { return first.Closes() >= 1; }));
        first.SetRefuse(true);
        second.SetHoldInfo(false);
        s_now += 10001;
        ASSERT_TRUE(Done(id));
        EXPECT_EQ(second.Requested().back(), kVD);
        EXPECT_EQ(Stored(kD), Content(kVD, 3000 + kVD % 7 * 1000));
        Stop();
        CloseArchive();
        DeleteFileW(m_path.c_str());
        OpenArchive();
    }
}

TEST_F(FcClientTest, AFailedConnectTriesTheOtherPortNext) {
    s_hostNames[1] = L"127.0.0.9:6112";
    Start();
    std::vector<uint16_t> ports;
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(Until([&] {
            std::vector<FcSrvNodeView> nodes;
            FcSrvTestNodes(nodes);
            return nodes.size() == 1 && (nodes[0].flags & 4);
        })) << attempt;
        std::vector<FcSrvNodeView> nodes;
        FcSrvTestNodes(nodes);
        ports.push_back(ExeAddrGetPort(&nodes[0].address));
        s_now += 10000;
        Until([&] {
            std::vector<FcSrvNodeView> n;
            FcSrvTestNodes(n);
            return !(n[0].flags & 4);
        }, 2000);
    }
    EXPECT_EQ(ports, (std::vector<uint16_t>{6112, 80, 6112}));
    EXPECT_EQ(FcGetConnState(), kFcStateConnecting);
}

TEST_F(FcClientTest, KeepAliveOncePerSilenceAndAStalledServerIsDropped) {
    FilePeer peer(2);
    Fill(peer);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    ASSERT_TRUE(Current());
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 16) == 1; })); // the window setting at selection
    s_now += 300000;
    for (int k = 0; k < 5; ++k) FcTestRunTimers();
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 8) == 1; }));
    s_now += 59000;
    for (int k = 0; k < 5; ++k) FcTestRunTimers();
    EXPECT_EQ(FcGetConnState(), kFcStateConnected);
    s_now += 1000; // 360 s of silence while idle
    FcTestRunTimers();
    EXPECT_NE(FcGetConnState(), kFcStateConnected);
    ASSERT_TRUE(peer.WaitFor([&] { return peer.Closes() == 1; }));
    EXPECT_EQ(Kinds(peer, 8), 1u);

    // Busy (a file outstanding that never comes): 30 s of silence drop the server.
    peer.Forget(kVD);
    s_now += 10001;
    ASSERT_TRUE(Current());
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
    s_now += 29999;
    FcTestRunTimers();
    EXPECT_EQ(FcGetConnState(), kFcStateConnected);
    s_now += 1;
    FcTestRunTimers();
    EXPECT_NE(FcGetConnState(), kFcStateConnected);
    FcCancelRequest(id);
}

TEST_F(FcClientTest, CancellingTheLastRequestSendsOneMarkerAndTheCutReleasesTheFiles) {
    FilePeer peer(2);
    Fill(peer);
    peer.Forget(kVD); // never sent
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    const uint32_t id = FcRequestFiles(&kD, 1, 0);
    ASSERT_TRUE(Until([&] { return !peer.Requested().empty() && peer.Requested().back() == kVD; }));
    FcCancelRequest(id);
    FcCancelRequest(id); // unknown now: ignored
    ASSERT_TRUE(peer.WaitFor([&] { return Kinds(peer, 15) == 1; }));
    FcProgress pr{};
    ASSERT_TRUE(Until([&] { return FcGetProgress(&pr) == kFcStateDone; }));
    EXPECT_EQ(Kinds(peer, 15), 1u);
    TakeEvents();
    EXPECT_EQ(m_signals[id], 0u) << "a cancelled request signals nothing";
}

TEST_F(FcClientTest, ASpooledFileIsStoredAfterARestart) {
    FilePeer peer(2);
    Fill(peer);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    FcSetMode(2); // queue 0 is below the level: its files are spooled
    const uint32_t id = FcRequestFiles(&kB, 1, 0);
    ASSERT_TRUE(Until([&] { return !Stored(kVB, 255).empty(); }));
    EXPECT_TRUE(Stored(kB).empty());
    EXPECT_NE(FcGetRequestStatus(id), kFcStateDone);
    Stop();
    EXPECT_FALSE(Stored(kVB, 255).empty()) << "the spool survives the stop";

    const size_t asked = peer.Requested().size();
    Start();
    const uint32_t again = FcRequestFiles(&kB, 1, 0);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(Stored(kB), Content(kVB, 3000 + kVB % 7 * 1000));
    EXPECT_TRUE(Stored(kVB, 255).empty());
    const std::vector<uint32_t> all = peer.Requested();
    std::vector<uint32_t> later(all.begin() + long(asked), all.end());
    EXPECT_EQ(std::count(later.begin(), later.end(), kVB), 0) << "the spooled file is not asked again";
}

TEST_F(FcClientTest, ADamagedSpoolIsDroppedAndTheFileAskedAgain) {
    const std::string spools[] = {std::string("abc"), Words({1, 2, 3}) + "x", Words({0, 0, 0, 0, 0}),
                                  Words({7, 7, 7, 0xFFFF})};
    for (const std::string& spool : spools) {
        {
            int held = 0;
            ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kVB, 255, spool.data(), uint32_t(spool.size()), 1, &held), 1);
            ExeArchiveStreamRelease(m_archive, kVB, 255, &held);
        }
        FilePeer peer(2);
        Fill(peer);
        ASSERT_TRUE(peer.Start());
        s_hostNames[1] = peer.Name();
        Start();
        const uint32_t id = FcRequestFiles(&kB, 1, 0);
        ASSERT_TRUE(Done(id));
        EXPECT_EQ(Stored(kB), Content(kVB, 3000 + kVB % 7 * 1000));
        EXPECT_TRUE(Stored(kVB, 255).empty());
        Stop();
        CloseArchive();
        DeleteFileW(m_path.c_str());
        OpenArchive();
    }
}

TEST_F(FcClientTest, ACorruptStoredTableIsDeletedAndFetchedAgain) {
    {
        const std::string broken = Words({0, kVA, kA});
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamWrite(m_archive, kTableId, 0, broken.data(), uint32_t(broken.size()), 0, &held), 1);
        ExeArchiveStreamRelease(m_archive, kTableId, 0, &held);
    }
    FilePeer peer(2);
    Fill(peer);
    ASSERT_TRUE(peer.Start());
    s_hostNames[1] = peer.Name();
    Start();
    const uint32_t id = FcRequestFiles(&kC, 1, 0);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Logged("File 0x7001:0x1001 corrupt (1)"), 1u);
    EXPECT_EQ(Stored(kTableId), TableBytes());
    EXPECT_EQ(Stored(kC), Content(kVC, 3000 + kVC % 7 * 1000));
}

} // namespace
