// Content manifests: the cache file and its age rule, the 153/417/154 exchange, reception in
// two phases, the kinds' priorities, the completion step, the disconnect's cancel and the
// language step; malformed and out-of-range server data is logged and dropped.
#include "tests/Svc/SvcKit.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Riff.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/Mission/MsCliIdList.h"
#include "Client/Svc/Mission/MsCliMan.h"
#include "Client/Svc/SvcTest.h"
#include "tests/support/HvTempDir.h"

using namespace svctest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace svc_ms_cli_man_test {

namespace {

// Drives the manifest code without a network: server messages are delivered straight to their
// handlers, and each record the client sends is copied through this pointer into the running
// test's m_sent. The fixture opens a temporary archive for the cache file and puts fakes in place
// of the download service, which keep the requested files, the flags and the completion callback.
// No download ends by itself; a test calls m_callback to play its end. Results are read from the
// mission context, the sent records and the cache file.
std::vector<std::vector<uint8_t>>* g_sent = nullptr;

// The record is copied at once, with its code as the first u32. The result 1 means sent; a hook
// that returns 0 plays a missing connection.
int RecordSend(uint32_t size, const void* record) {
    const auto* b = static_cast<const uint8_t*>(record);
    g_sent->emplace_back(b, b + size);
    return 1;
}

// Writes each value low byte first, as the records and chunks hold them: 877 (0x36D) becomes 6D 03
// 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> w) {
    std::vector<uint8_t> out;
    for (uint32_t v : w)
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// A chunk container of the type with the chunks given.
std::vector<uint8_t> Container(uint32_t type, const std::map<uint32_t, std::vector<uint8_t>>& chunks) {
    HRiff r = RiffCreate(type);
    for (auto& c : chunks) {
        Array<uint8_t>* a = RiffBeginChunk(r, c.first);
        a->Extend(uint32_t(c.second.size()), true);
        // data() of an empty vector may be null, which memcpy must not be given even for zero
        // bytes.
        if (!c.second.empty()) std::memcpy(a->Data(), c.second.data(), c.second.size());
        RiffEndChunk(r, c.first);
    }
    Array<uint8_t> out;
    RiffSave(r, &out);
    RiffClose(r);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

std::vector<uint8_t> CacheBytes(const MsCliManifestCache& c) {
    Array<uint8_t> out;
    MsCliManifestCacheWrite(c, &out);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

// No version here is 0 and no two are equal, so a cleared or shifted table shows up in a
// comparison. 0x21 sets the bits of maps 0 and 5. Map 876, the last one, is bit 4 of byte 109,
// since 109 * 8 + 4 = 876.
MsCliManifestCache SampleCache(uint64_t saveTime) {
    MsCliManifestCache c;
    MsCliManifestCacheInit(&c);
    c.saveTime = saveTime;
    for (uint32_t i = 0; i < kMsCliMapNone; ++i) c.versions[i] = i * 3 + 1;
    c.bitmap[0] = 0x21;
    c.bitmap[109] = 0x10; // map 876
    return c;
}

class MsCliManTest : public SvcFixture {
protected:
    // The default archive is in place before the base fixture starts and is closed after it has
    // ended, so the cache file can be reached for the whole time between.
    void SetUp() override {
        int err = -1;
        HArchive a = FileOpenArchive(m_tmp.Path(L"arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(a, HArchive::None);
        FileSetDefaultArchive(a);
        SvcFixture::SetUp();
        // Has to come before the hook is installed, because RecordSend writes through the pointer
        // without a check. TearDown goes the other way and removes the hook first.
        g_sent = &m_sent;
        SvcTestSetSendHook(&RecordSend);
        // The links are global. They are kept here and put back in TearDown, so that what one test
        // sets does not reach the next.
        m_links = SvcLinksGet();
        SvcLinksGet() = SvcLinks{};
        m_fake.On<kSvcN_DnRequestFiles>([this](uint32_t n, const uint32_t* ids, uint32_t flags) {
            m_requested.assign(ids, ids + n);
            m_requestFlags = flags;
        });
        m_fake.On<kSvcN_DnAddCompletionCallback>([this](SvcProc proc, uint32_t list) {
            // The callback is only stored, which lets a test look at the state during a download
            // before it ends it.
            m_callback = proc;
            m_callbackList = list;
        });
        m_fake.On<kSvcN_DnIsUrgentBlocked>([this]() -> int { return m_urgentBlocked; });
        Rec().Watch(kUiSkillImagesReady, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* r = reinterpret_cast<const MsCliSkillImages*>(first);
            note.words.assign(r->ids, r->ids + r->count);
        });
    }
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        SvcLinksGet() = m_links;
        g_sent = nullptr;
        SvcFixture::TearDown();
        // TearDown also runs when SetUp stopped at a failed check, and then there may be no
        // archive to close.
        if (FileGetDefaultArchive() != HArchive::None) HandleClose(FileGetDefaultArchive());
        FileSetDefaultArchive(HArchive::None);
    }
    static MissionCliContext* Ctx() { return MsCliCtx(); }
    static void WriteFile5(const std::vector<uint8_t>& bytes) {
        int err = 0;
        HFile f = FileOpenId(kMsCliManifestFile, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        // Gives the write a valid address when there are no bytes, since data() of an empty vector
        // may be null.
        static const uint8_t kNothing = 0;
        ASSERT_EQ(FileWriteAll(f, bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    // An empty result stands for a missing file as well as for one without data. The bytes are
    // copied out before the file's data is released.
    static std::vector<uint8_t> ReadFile5() {
        int err = 0;
        HFile f = FileOpenId(kMsCliManifestFile, kFileAccessRead, &err);
        if (f == HFile::None) return {};
        uint32_t size = 0;
        const void* data = FileReadAll(f, &size);
        std::vector<uint8_t> out;
        if (data) out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        if (data) FileReleaseData(f, data);
        HandleClose(f);
        return out;
    }
    // A whole manifest: phase 0 (composites), phase 1 (files), then 409.
    static int Manifest(uint32_t kind, uint32_t map, uint32_t version, const std::vector<uint32_t>& composites,
                        const std::vector<uint32_t>& files) {
        const std::vector<uint8_t> c = MsCliIdListEncode(composites), f = MsCliIdListEncode(files);
        // The results are combined with &=, so the sum is 1 only if every message was accepted,
        // and the later messages are delivered even after one fails.
        int ok = SvcMsg(410).U(0).Deliver();
        ok &= SvcMsg(408).List(std::string(c.begin(), c.end())).Deliver();
        ok &= SvcMsg(410).U(1).Deliver();
        ok &= SvcMsg(408).List(std::string(f.begin(), f.end())).Deliver();
        ok &= SvcMsg(409).U(kind).U(map).U(version).Deliver();
        return ok;
    }
    // One bit per map, lowest bit first: map 31 is bit 7 of byte 3.
    static bool BitOf(uint32_t map) { return (Ctx()->manifestCache.bitmap[map / 8] >> (map % 8)) & 1; }
    static std::vector<uint8_t> Sent154(uint32_t map) { return Words({154, map}); }

    HvTempDir m_tmp;
    SvcLinks m_links;
    SvcFakeNeighbours m_fake;
    std::vector<std::vector<uint8_t>> m_sent;
    std::vector<uint32_t> m_requested;
    uint32_t m_requestFlags = 0;
    SvcProc m_callback = nullptr;
    // Starts at a value that no test expects, so a list of 0 or 1 can only come from a
    // registration.
    uint32_t m_callbackList = 99;
    int m_urgentBlocked = 0;
};

TEST_F(MsCliManTest, TheCacheFileHoldsThreeChunksOfAContainerOfType4) {
    const MsCliManifestCache c = SampleCache(0x0123456789ABCDEFull);
    const std::vector<uint8_t> bytes = CacheBytes(c);
    ASSERT_EQ(RiffGetType(uint32_t(bytes.size()), bytes.data()), 4u);
    HRiff r = RiffOpen(0, uint32_t(bytes.size()), bytes.data());
    ASSERT_NE(r, HRiff::None);
    // The header is an 8-byte save time and a u32 map count. The bitmap's 877 bits fill 28 words
    // of 32 bits, which makes 112 bytes, and the versions take 877 * 4 = 3508.
    const uint32_t sizes[3] = {12, 112, 3508};
    for (uint32_t id = 0; id < 3; ++id) {
        uint32_t n = 0;
        const auto* p = static_cast<const uint8_t*>(RiffGetChunk(r, id, &n));
        ASSERT_NE(p, nullptr) << id;
        EXPECT_EQ(n, sizes[id]) << id;
        if (id == 0) {
            // The save time is stored with its low half first.
            EXPECT_EQ(std::vector<uint8_t>(p, p + 12), Words({0x89ABCDEF, 0x01234567, 877}));
        } else if (id == 1) {
            EXPECT_EQ(p[109], 0x10);
        } else {
            // The last version starts at byte 3504 and ends exactly at the end of the chunk, so a
            // table one entry short would be noticed.
            EXPECT_EQ(std::vector<uint8_t>(p + 4 * 876, p + 3508), Words({876 * 3 + 1}));
        }
        RiffReleaseChunk(r, id);
    }
    RiffClose(r);
    MsCliManifestCache back;
    MsCliManifestCacheInit(&back);
    ASSERT_TRUE(MsCliManifestCacheRead(bytes.data(), uint32_t(bytes.size()), &back));
    EXPECT_EQ(back.saveTime, c.saveTime);
    EXPECT_EQ(back.versions, c.versions);
    EXPECT_EQ(std::memcmp(back.bitmap, c.bitmap, sizeof c.bitmap), 0);
}

TEST_F(MsCliManTest, DamagedCacheFilesAreRefused) {
    // These chunks are well formed, so a container built from them below is refused for its one
    // changed part and not for the rest.
    const std::vector<uint8_t> head = Words({1, 2, 877}), bitmap(112, 0xFF), versions(3508, 7);
    const std::vector<uint8_t> whole = CacheBytes(SampleCache(5));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a container", std::vector<uint8_t>(64, 'x')},
        {"type 3", Container(3, {{0, head}, {1, bitmap}, {2, versions}})},
        {"no chunk 2", Container(4, {{0, head}, {1, bitmap}})},
        {"no chunk 0", Container(4, {{1, bitmap}, {2, versions}})},
        {"header of 16 bytes", Container(4, {{0, Words({1, 2, 877, 0})}, {1, bitmap}, {2, versions}})},
        {"another map count", Container(4, {{0, Words({1, 2, 876})}, {1, bitmap}, {2, versions}})},
        {"bitmap of 111 bytes", Container(4, {{0, head}, {1, std::vector<uint8_t>(111)}, {2, versions}})},
        {"versions of 3,504 bytes", Container(4, {{0, head}, {1, bitmap}, {2, std::vector<uint8_t>(3504)}})},
        {"cut", std::vector<uint8_t>(whole.begin(), whole.end() - 10)},
    };
    for (const Case& c : cases) {
        // The target starts out filled, which shows that a refused read leaves the caller's cache
        // as it was and copies no part that happened to be valid.
        MsCliManifestCache out = SampleCache(99);
        EXPECT_FALSE(MsCliManifestCacheRead(c.bytes.data(), uint32_t(c.bytes.size()), &out)) << c.what;
        EXPECT_EQ(out.saveTime, 99u) << c.what;
        EXPECT_EQ(out.versions, SampleCache(99).versions) << c.what;
        // Loading such a file gives the empty cache.
        WriteFile5(c.bytes);
        // The loaded flag left by the case before would make the load return without reading the
        // file.
        Ctx()->manifestCache.flags = 0;
        MsCliManifestLoad(Ctx());
        const MsCliManifestCache& got = Ctx()->manifestCache;
        EXPECT_EQ(got.flags, kMsCliManifestLoaded | kMsCliManifestChanged) << c.what;
        // With no usable file the save time is 0. A cache that is merely too old gets the present
        // time instead, as the age test shows.
        EXPECT_EQ(got.saveTime, 0u) << c.what;
        EXPECT_EQ(got.versions, std::vector<uint32_t>(877, 0)) << c.what;
        EXPECT_EQ(got.bitmap[0], 0) << c.what;
    }
}

TEST_F(MsCliManTest, ACacheOlderThanADayForgetsWhichMapsAreCurrent) {
    // The save times are compared with this value exactly, which relies on the clock standing
    // still until a test advances it.
    const uint64_t now = TimeGetFileTime();
    struct Case {
        const char* what;
        uint64_t saved;
        bool kept;
    } cases[] = {
        {"just saved", now, true},
        {"exactly one day", now - kMsCliManifestMaxAge, true},
        {"a day and 100 ns", now - kMsCliManifestMaxAge - 1, false},
        {"in the future", now + 1, false},
        {"never", 0, false},
    };
    for (const Case& c : cases) {
        WriteFile5(CacheBytes(SampleCache(c.saved)));
        // Brings the cache back to its constructed state, without the loaded flag, so that the
        // file of this case is read.
        MsCliManifestCacheInit(&Ctx()->manifestCache);
        MsCliManifestLoad(Ctx());
        const MsCliManifestCache& got = Ctx()->manifestCache;
        EXPECT_EQ(got.versions, SampleCache(0).versions) << c.what; // versions stay in every case
        EXPECT_EQ(got.flags & kMsCliManifestLoaded, kMsCliManifestLoaded) << c.what;
        if (c.kept) {
            EXPECT_EQ(got.bitmap[0], 0x21) << c.what;
            EXPECT_EQ(got.saveTime, c.saved) << c.what;
            EXPECT_EQ(got.flags & kMsCliManifestChanged, 0u) << c.what;
        } else {
            EXPECT_EQ(got.bitmap[0], 0) << c.what;
            EXPECT_EQ(got.bitmap[109], 0) << c.what;
            // A cache that is too old starts a new day with its bits cleared. It is also flagged
            // as changed, so that the next save writes the cleared bitmap.
            EXPECT_EQ(got.saveTime, now) << c.what;
            EXPECT_EQ(got.flags & kMsCliManifestChanged, kMsCliManifestChanged) << c.what;
        }
    }
    // Loading happens once: a later file is not read again.
    WriteFile5({});
    MsCliManifestLoad(Ctx());
    EXPECT_EQ(Ctx()->manifestCache.versions, SampleCache(0).versions);
}

TEST_F(MsCliManTest, TheCacheIsSavedOnlyWhenLoadedAndChanged) {
    MsCliManifestSave(Ctx()); // constructed: changed but not loaded
    EXPECT_TRUE(ReadFile5().empty());
    MsCliManifestLoad(Ctx()); // no file: empty, changed
    MsCliManifestMarkCurrent(Ctx(), 40, 12);
    MsCliManifestSave(Ctx());
    // Saving clears the changed flag, so another save has nothing to write until a mark alters the
    // cache.
    EXPECT_EQ(Ctx()->manifestCache.flags, kMsCliManifestLoaded);
    MsCliManifestCache back;
    MsCliManifestCacheInit(&back);
    const std::vector<uint8_t> file = ReadFile5();
    ASSERT_TRUE(MsCliManifestCacheRead(file.data(), uint32_t(file.size()), &back));
    EXPECT_EQ(back.versions[40], 12u);
    // Map 40 is bit 0 of byte 5.
    EXPECT_EQ(back.bitmap[5], 1);
    // Marking the same version again changes nothing; another version does.
    MsCliManifestMarkCurrent(Ctx(), 40, 12);
    EXPECT_EQ(Ctx()->manifestCache.flags, kMsCliManifestLoaded);
    MsCliManifestMarkCurrent(Ctx(), 40, 13);
    EXPECT_EQ(Ctx()->manifestCache.flags, kMsCliManifestLoaded | kMsCliManifestChanged);
    // A map id past the table is logged and ignored.
    SvcLog log;
    MsCliManifestMarkCurrent(Ctx(), 877, 1);
    EXPECT_EQ(log.Problems(L"877"), 1u);
}

TEST_F(MsCliManTest, VersionsDecideWhichManifestsAreAskedFor) {
    MissionCliManifestSync();
    ASSERT_EQ(m_sent.size(), 1u);
    // With no map waiting, the exchange starts with the bitmap: the code, the byte count 112 and
    // 112 zero bytes, 120 bytes in all.
    std::vector<uint8_t> want = Words({153, 112});
    want.resize(120, 0);
    EXPECT_EQ(m_sent[0], want);
    MissionCliContext* ctx = Ctx();
    ctx->manifestCache.versions[7] = 70; // cached, bit clear
    ctx->manifestCache.versions[8] = 80;
    SvcLog log;
    // Map 7 has the cached version: marked current without asking; 8 and 9 differ; 900 is no map;
    // 9 given twice is asked for once.
    ASSERT_EQ(SvcMsg(417).Repeat(5).U(7).U(70).U(8).U(81).U(900).U(1).U(9).U(5).U(9).U(6).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"900"), 1u);
    EXPECT_TRUE(BitOf(7));
    EXPECT_FALSE(BitOf(8));
    // Maps are asked for one at a time. 8 has left the queue with its request, and 9 stays behind
    // it.
    ASSERT_EQ(m_sent.size(), 2u);
    EXPECT_EQ(m_sent[1], Sent154(8));
    EXPECT_EQ(std::vector<uint32_t>(ctx->manifestFifo.begin(), ctx->manifestFifo.end()), std::vector<uint32_t>{9});
    // The cache was saved with map 7 current.
    MsCliManifestCache back;
    MsCliManifestCacheInit(&back);
    const std::vector<uint8_t> file = ReadFile5();
    ASSERT_TRUE(MsCliManifestCacheRead(file.data(), uint32_t(file.size()), &back));
    // Only bit 7 is set, because maps 8 and 9 are not current until their manifests have been
    // dealt with.
    EXPECT_EQ(back.bitmap[0], 0x80);
    // Without a connection the map id stays waiting.
    SvcTestSetSendHook([](uint32_t, const void*) { return 0; });
    MissionCliManifestSync();
    // A map leaves the queue only when its request could be sent, so a failed send loses nothing
    // and the next call tries the same map again.
    EXPECT_EQ(ctx->manifestFifo.size(), 1u);
    SvcTestSetSendHook(&RecordSend);
    MissionCliManifestSync();
    // While a map waits, the call sends 154 for it and not the bitmap.
    EXPECT_EQ(m_sent.back(), Sent154(9));
    EXPECT_TRUE(ctx->manifestFifo.empty());
}

TEST_F(MsCliManTest, AManifestBecomesADownloadOfItsKind) {
    MissionCliContext* ctx = Ctx();
    ctx->instanceType = 0;
    m_fake.On<kSvcN_CompositeCollectDefaultFiles>([](uint32_t* out, uint32_t cap) -> uint32_t {
        // The count 2 is returned whatever the capacity, but the ids are written only if both fit.
        if (cap >= 2) out[0] = 500, out[1] = 501;
        return 2;
    });
    std::vector<uint32_t> asked;
    m_fake.On<kSvcN_CompositeCollectFiles>([&asked](uint32_t n, const uint32_t* ids, uint32_t* out, uint32_t cap) {
        asked.assign(ids, ids + n);
        // The caller must leave room for 11 files per composite, so the two ids here need at least
        // 22 places.
        EXPECT_GE(cap, 11 * n);
        out[0] = 600;
        return 1u;
    });
    ASSERT_EQ(Manifest(0, 12, 34, {3000, 3001}, {1000, 1001, 1255}), 1);
    EXPECT_EQ(asked, (std::vector<uint32_t>{3000, 3001}));
    // The manifest's own files come first, then the default files, then those of the composites.
    EXPECT_EQ(m_requested, (std::vector<uint32_t>{1000, 1001, 1255, 500, 501, 600}));
    EXPECT_EQ(m_requestFlags, 3u);
    EXPECT_EQ(m_callback, &MsCliManifestDownloaded);
    EXPECT_EQ(m_callbackList, 1u);
    EXPECT_EQ(ctx->downloadKind, 0u);
    EXPECT_EQ(ctx->manifestMapId, 12u);
    EXPECT_EQ(ctx->manifestVersion, 34u);
    EXPECT_EQ(ctx->manifestPhase, kMsCliManifestPhaseNone);
    EXPECT_TRUE(ctx->manifestBuffers[0].empty() && ctx->manifestBuffers[1].empty());
    // Completion in an explorable instance: 142, the map is not marked.
    m_callback();
    EXPECT_EQ(m_sent.back(), Words({142}));
    EXPECT_FALSE(BitOf(12));
    EXPECT_EQ(ctx->downloadKind, kMsCliDownloadKindNone);
    EXPECT_EQ(ctx->manifestMapId, kMsCliMapNone);
    // Kind 2 registers no callback; kind 1 asks with its own flags.
    m_callback = nullptr;
    ASSERT_EQ(Manifest(2, 13, 1, {}, {5}), 1);
    EXPECT_EQ(m_requestFlags, 1u);
    EXPECT_EQ(m_callback, nullptr);
    EXPECT_EQ(ctx->downloadKind, 2u);
}

TEST_F(MsCliManTest, KindsOfHigherPriorityCancelTheDownloadInProgress) {
    MissionCliContext* ctx = Ctx();
    ctx->instanceType = 1;
    // Together the cases give the order: kinds 0 and 2 share the highest priority, 1 comes next
    // and 3 is last. A lower kind is dropped, an equal one is added to the running download, and a
    // higher one cancels it first.
    struct Case {
        uint32_t running;
        uint32_t arriving;
        bool blocked;
        bool cancels;
        bool taken;
    } cases[] = {
        {2, 1, false, false, false}, // lower priority: dropped
        {2, 3, false, false, false},
        {2, 0, false, false, true},  // equal: goes on without cancelling
        {1, 0, false, true, true},   // higher: cancels
        {3, 1, false, true, true},
        {1, 3, true, false, false},  // urgent while blocked: dropped, download untouched
        {1, 1, false, false, true},  // the same kind
    };
    for (const Case& c : cases) {
        // The running download is set by hand, as if map 50 had been accepted before, so each case
        // starts from the same state whatever the last one did.
        ctx->downloadKind = c.running;
        ctx->manifestMapId = 50;
        m_urgentBlocked = c.blocked;
        m_requested.clear();
        m_fake.ClearCalls();
        ASSERT_EQ(Manifest(c.arriving, 60, 2, {}, {77}), 1);
        EXPECT_EQ(m_fake.CountOf("DnCancelRequests"), c.cancels ? 1u : 0u) << c.running << "/" << c.arriving;
        EXPECT_EQ(m_fake.CountOf("DnRemoveCompletionCallback"), c.cancels ? 1u : 0u) << c.running << "/" << c.arriving;
        EXPECT_EQ(m_requested, c.taken ? std::vector<uint32_t>{77} : std::vector<uint32_t>{})
            << c.running << "/" << c.arriving;
        EXPECT_EQ(ctx->downloadKind, c.taken ? c.arriving : c.running) << c.running << "/" << c.arriving;
        // A dropped manifest leaves the running download's kind and map alone. A map id of 60 here
        // would mark the wrong map at completion.
        EXPECT_EQ(ctx->manifestMapId, c.taken ? 60u : 50u) << c.running << "/" << c.arriving;
        // The received lists are thrown away in both outcomes, so nothing of a dropped manifest
        // can mix with the next one.
        EXPECT_TRUE(ctx->manifestBuffers[0].empty() && ctx->manifestBuffers[1].empty());
        EXPECT_EQ(ctx->manifestPhase, kMsCliManifestPhaseNone);
    }
}

TEST_F(MsCliManTest, CompletionMarksMapsAndAnnouncesSkillImages) {
    MissionCliContext* ctx = Ctx();
    ctx->instanceType = 1;
    const uint32_t skills[] = {9001, 9002, 9003};
    // Fills the set of skill images by hand and marks it as built, so that exactly these three ids
    // count as skill images.
    IdCacheRebuild(&ctx->skillFiles, 3, skills);
    ctx->skillFilesBuilt = true;
    // Kind 0 in a competitive instance: the skill images among the files are announced.
    ASSERT_EQ(Manifest(0, 20, 5, {}, {100, 9001, 9003}), 1);
    ASSERT_NE(m_callback, nullptr);
    m_callback();
    EXPECT_TRUE(BitOf(20));
    EXPECT_EQ(ctx->manifestCache.versions[20], 5u);
    ASSERT_EQ(Rec().Count(kUiSkillImagesReady), 1u);
    // Of 100, 9001 and 9003 only the last two are in the set. The list is emptied after the
    // message, so the next download starts with none.
    EXPECT_EQ(Rec().Last(kUiSkillImagesReady).words, (std::vector<uint32_t>{9001, 9003}));
    EXPECT_TRUE(ctx->skillImageFiles.empty());
    EXPECT_EQ(m_sent.back(), Words({142}));
    // Kind 2 collects none; kind 3 marks its map and asks for the next manifest.
    ASSERT_EQ(Manifest(2, 21, 1, {}, {9002}), 1);
    EXPECT_TRUE(ctx->skillImageFiles.empty());
    // Kind 2 registers no callback, so its download would still count as running here, and kind 3,
    // which has the lower priority, would be dropped.
    ctx->downloadKind = kMsCliDownloadKindNone;
    ctx->manifestFifo.push_back(22);
    ASSERT_EQ(Manifest(3, 21, 6, {}, {9002}), 1);
    EXPECT_EQ(m_callbackList, 0u);
    EXPECT_EQ(m_requestFlags, 9u);
    const size_t before = m_sent.size();
    m_callback();
    EXPECT_TRUE(BitOf(21));
    EXPECT_EQ(ctx->manifestCache.versions[21], 6u);
    // The end of a kind 3 download sends one message only, the request for the waiting map 22, and
    // no 142.
    ASSERT_EQ(m_sent.size(), before + 1);
    EXPECT_EQ(m_sent.back(), Sent154(22));
    EXPECT_EQ(ctx->downloadKind, kMsCliDownloadKindNone);
    // A callback with no download in progress does nothing.
    m_callback();
    EXPECT_EQ(m_sent.size(), before + 1);
    // The count is still 1, so the kind 3 download was not announced although 9002 is a skill
    // image.
    EXPECT_EQ(Rec().Count(kUiSkillImagesReady), 1u);
}

TEST_F(MsCliManTest, RuleBreakingManifestsAreLoggedAndDropped) {
    MissionCliContext* ctx = Ctx();
    const std::vector<uint8_t> good = MsCliIdListEncode({10, 11});
    struct Case {
        const char* what;
        std::function<void()> send;
        const wchar_t* logged;
    } cases[] = {
        {"phase 2", [] { SvcMsg(410).U(2).Deliver(); }, L"Invalid manifest phase"},
        {"data without a phase",
         [ctx] {
             // The loop opens phase 0 before each case, so the phase has to be taken away here to
             // reach this check.
             ctx->manifestPhase = kMsCliManifestPhaseNone; // as after a 409
             SvcMsg(408).List("abc").Deliver();
         },
         L"no manifest phase"},
        {"kind 4", [] { SvcMsg(409).U(4).U(1).U(1).Deliver(); }, L"unknown manifest kind"},
        {"outside an instance",
         [ctx] {
             ctx->instanceType = kMsCliInstanceNone;
             SvcMsg(409).U(1).U(1).U(1).Deliver();
         },
         L"outside an instance"},
        {"map 877", [] { SvcMsg(409).U(1).U(877).U(1).Deliver(); }, L"unknown map id"},
        {"one byte", [] {
             SvcMsg(410).U(1).Deliver();
             // A single byte is too short even for the u16 count.
             SvcMsg(408).List(std::string(1, '\x02')).Deliver();
             SvcMsg(409).U(1).U(1).U(1).Deliver();
         }, L"malformed id list"},
        {"first id cut", [] {
             SvcMsg(410).U(1).Deliver();
             // The count is 2, but only two of the first id's four bytes follow. The length is
             // given because the zero bytes would otherwise end the string early.
             SvcMsg(408).List(std::string("\x02\x00\x01\x02", 4)).Deliver();
             SvcMsg(409).U(1).U(1).U(1).Deliver();
         }, L"malformed id list"},
        {"step past the end", [] {
             SvcMsg(410).U(0).Deliver();
             // The first id, 1, is whole. 0xFE then announces a u16 step, of which one byte is
             // left.
             SvcMsg(408).List(std::string("\x02\x00\x01\x00\x00\x00\xFE\x01", 8)).Deliver();
             SvcMsg(409).U(1).U(1).U(1).Deliver();
         }, L"malformed id list"},
        {"too large", [] {
             SvcMsg(410).U(1).Deliver();
             // One piece more than the limit holds: with limit / 1024 + 1 pieces of 1024 bytes the
             // total always passes it, also when the limit is no multiple of 1024.
             for (uint32_t i = 0; i <= kMsCliManifestBufferMax / 1024; ++i)
                 SvcMsg(408).List(std::string(1024, 'z')).Deliver();
         }, L"manifest too large"},
    };
    for (const Case& c : cases) {
        // Set anew for each case, because one of them leaves the context outside an instance and
        // the later ones would then fail for that reason.
        ctx->instanceType = 0;
        // A phase 0 in progress that the fault must throw away too.
        SvcMsg(410).U(0).Deliver();
        SvcMsg(408).List(std::string(good.begin(), good.end())).Deliver();
        // Created after the valid messages, so that only what the fault itself logs is counted.
        SvcLog log;
        m_fake.ClearCalls();
        c.send();
        EXPECT_EQ(log.Problems(c.logged), 1u) << c.what;
        // Phase 0 held a valid list. It goes too, because a manifest is used whole or not at all.
        EXPECT_TRUE(ctx->manifestBuffers[0].empty()) << c.what;
        EXPECT_TRUE(ctx->manifestBuffers[1].empty()) << c.what;
        EXPECT_EQ(ctx->manifestPhase, kMsCliManifestPhaseNone) << c.what;
        EXPECT_EQ(m_fake.CountOf("DnRequestFiles"), 0u) << c.what;
        EXPECT_EQ(ctx->downloadKind, kMsCliDownloadKindNone) << c.what;
    }
}

TEST_F(MsCliManTest, TheDisconnectCancelsTheDownloadAndSavesTheCache) {
    MissionCliContext* ctx = Ctx();
    ctx->instanceType = 0;
    ASSERT_EQ(Manifest(1, 30, 3, {}, {1}), 1);
    MsCliManifestMarkCurrent(ctx, 31, 4);
    ctx->manifestCache.saveTime = TimeGetFileTime(); // a fresh cache, so the bitmap survives the reload
    SvcMsg(410).U(0).Deliver();
    SvcMsg(408).List("xyz").Deliver(); // cut off by the disconnect
    ctx->playFlags |= kMsCliPlayInGame;
    // From here on only the calls made by the disconnect are counted.
    m_fake.ClearCalls();
    MissionCliDisconnectReset();
    EXPECT_EQ(m_fake.CountOf("DnRemoveCompletionCallback"), 1u);
    EXPECT_EQ(m_fake.CountOf("DnCancelRequests"), 1u);
    EXPECT_EQ(ctx->downloadKind, kMsCliDownloadKindNone);
    EXPECT_EQ(ctx->manifestMapId, kMsCliMapNone);
    EXPECT_EQ(ctx->manifestVersion, 0u);
    EXPECT_TRUE(ctx->manifestBuffers[0].empty());
    // Saved, then back to its constructed state.
    EXPECT_EQ(ctx->manifestCache.flags, kMsCliManifestChanged);
    EXPECT_EQ(ctx->manifestCache.versions[31], 0u);
    MsCliManifestLoad(ctx);
    EXPECT_TRUE(BitOf(31));
    EXPECT_EQ(ctx->manifestCache.versions[31], 4u);
    // Without a download only the cache is saved.
    ctx->playFlags |= kMsCliPlayInGame;
    m_fake.ClearCalls();
    MissionCliDisconnectReset();
    EXPECT_EQ(m_fake.CountOf("DnCancelRequests"), 0u);
}

TEST_F(MsCliManTest, ALanguageChangeSavesAnEmptyBitmap) {
    MsCliManifestLoad(Ctx());
    MsCliManifestMarkCurrent(Ctx(), 3, 9);
    MsCliManifestSave(Ctx());
    // Moves the clock on, so that the save time checked at the end can only come from the language
    // change.
    TimeAdvance(1000);
    EXPECT_EQ(MissionCliSetAudioLanguage(2), 0); // outside the game: nothing sent, cache reset
    MsCliManifestCache back;
    MsCliManifestCacheInit(&back);
    const std::vector<uint8_t> file = ReadFile5();
    ASSERT_TRUE(MsCliManifestCacheRead(file.data(), uint32_t(file.size()), &back));
    EXPECT_EQ(back.bitmap[0], 0);
    // The versions outlive the cleared bitmap. If the server still names version 9 for map 3, the
    // map becomes current again without a request.
    EXPECT_EQ(back.versions[3], 9u);
    EXPECT_EQ(back.saveTime, TimeGetFileTime());
}

TEST_F(MsCliManTest, WorldEnteredStartsTheExchangeInExplorableInstancesOnly) {
    struct Case {
        uint32_t type;
        bool observing;
        bool asks;
    } cases[] = {{0, false, true}, {0, true, false}, {1, false, false}};
    MsCliRoadSetDefaults();
    // The timers are replaced by functions that do nothing, so entering the world leaves none
    // running. The defaults are put back at the end because the table is global.
    MsCliRoadGet().timerAdd = [](void (*)(const EvtMessage*, const void*), uint32_t, float) {};
    MsCliRoadGet().timerRemove = [](void (*)(const EvtMessage*, const void*), uint32_t) {};
    for (const Case& c : cases) {
        MissionCliContext* ctx = Ctx();
        ctx->instanceType = c.type;
        ctx->playFlags = c.observing ? uint32_t(kMsCliPlayObserving) : 0u;
        m_sent.clear();
        ASSERT_EQ(SvcMsg(400).Deliver(), 1);
        size_t n153 = 0;
        // A bitmap message is known by its 120 bytes and its code. 153 fits in one byte, so
        // looking at the first byte of the u32 is enough.
        for (auto& s : m_sent) n153 += s.size() == 120 && s[0] == 153;
        EXPECT_EQ(n153, c.asks ? 1u : 0u) << c.type << c.observing;
        // Clears the entry state that message 400 may have changed, so the next case enters the
        // world from the same start.
        ctx->entryState = 0;
    }
    MsCliRoadSetDefaults();
}

} // namespace

} // namespace svc_ms_cli_man_test
