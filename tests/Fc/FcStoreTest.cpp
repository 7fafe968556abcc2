// Storing fetched files: the downloader's expansion through the registered interface (kinds,
// steps, failures, main-thread files, deferral), the dependency table's clean-up and
// comparison, and failed archive writes, which must never leave a family with damaged or
// lost content.
#include "tests/Fc/FcTestUtil.h"

#include "Base/rtl/Mem.h"
#include "tests/support/HvPlatform.h"
#include "Net/Fc/FcTest.h"

#include <set>

using namespace fctest;

namespace {

// ---- A scripted expander ----------------------------------------------------------------------

struct Script {
    uint32_t kind = 0;
    uint32_t steps = 1;     // steps before Done when not asked to finish
    uint32_t failures = 0;  // the first n expansions fail
    bool prefix = true;     // Done gives "X:" + data, else the data as it is
};
std::mutex s_scriptMutex;
std::map<uint32_t, Script> s_scripts;
std::map<uint32_t, uint32_t> s_stepCalls;
std::map<uint32_t, uint32_t> s_stepsOutsidePump;

uint32_t ScriptKind(uint32_t fileId, uint32_t, const void*) {
    std::lock_guard<std::mutex> g(s_scriptMutex);
    auto it = s_scripts.find(fileId);
    return it == s_scripts.end() ? 0 : it->second.kind;
}

int ScriptStep(void** state, uint32_t fileId, uint32_t size, const void* data, bool toEnd, uint8_t** output,
               uint32_t* outputSize) {
    std::lock_guard<std::mutex> g(s_scriptMutex);
    ++s_stepCalls[fileId];
    if (!s_inPump) ++s_stepsOutsidePump[fileId];
    auto it = s_scripts.find(fileId);
    if (it == s_scripts.end()) {
        *state = nullptr; // not scripted: stored as it is
        return kFcExpandDone;
    }
    Script& s = it->second;
    uintptr_t done = reinterpret_cast<uintptr_t>(*state) + 1;
    if (!toEnd && done < s.steps) {
        *state = reinterpret_cast<void*>(done);
        return kFcExpandMore;
    }
    *state = nullptr;
    if (s.failures) {
        --s.failures;
        return kFcExpandFailed;
    }
    if (s.prefix) {
        *outputSize = size + 2;
        *output = static_cast<uint8_t*>(MemAlloc(size + 2, 0, "FcStoreTest", __LINE__));
        (*output)[0] = 'X';
        (*output)[1] = ':';
        std::memcpy(*output + 2, data, size);
    }
    return kFcExpandDone;
}

const FcExpander kExpander = {&ScriptKind, &ScriptStep};

class FcStoreTest : public FcFixture {
protected:
    void SetUp() override {
        FcFixture::SetUp();
        std::lock_guard<std::mutex> g(s_scriptMutex);
        s_scripts.clear();
        s_stepCalls.clear();
        s_stepsOutsidePump.clear();
    }
    void TearDown() override {
        FcFixture::TearDown();
        FcRegisterExpander(nullptr);
        HvFaultDisarm();
    }
    void Put(uint32_t id, const std::string& content) {
        int held = 0;
        ASSERT_EQ(ExeArchiveStreamWrite(m_archive, id, 0, content.data(), uint32_t(content.size()), 0, &held), 1);
        ExeArchiveStreamRelease(m_archive, id, 0, &held);
    }
};

TEST_F(FcStoreTest, TheRegisteredExpansionDecidesWhatIsStored) {
    struct Case {
        const char* what;
        Script script;
        bool defer;         // FcSetMode with the defer flag
        std::string stored; // "X:" + data or the data
        bool onMain;
    };
    const Case cases[] = {
        {"one step", {0, 1, 0, true}, false, "X:", false},
        {"data kept as it is", {0, 1, 0, false}, false, "", false},
        {"three steps while deferring", {0, 3, 0, true}, true, "X:", false},
        {"a failed expansion is fetched again", {0, 1, 1, true}, false, "X:", false},
        {"main-thread kind", {kFcKindExpandOnMain, 1, 0, true}, false, "X:", true},
    };
    FcRegisterExpander(&kExpander);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> g(s_scriptMutex);
            s_scripts.clear();
            s_scripts[kVC] = c.script;
            s_stepCalls.clear();
            s_stepsOutsidePump.clear();
        }
        FilePeer peer(2);
        Fill(peer);
        Serve(peer);
        Start();
        if (c.defer) FcSetMode(0x40000000u);
        const uint32_t id = FcRequestFiles(&kC, 1, 0);
        ASSERT_TRUE(Done(id));
        EXPECT_EQ(Stored(kC), c.stored + FileOf(kVC));
        std::lock_guard<std::mutex> g(s_scriptMutex);
        EXPECT_EQ(s_stepCalls[kVC], c.script.steps + c.script.failures);
        if (c.onMain) {
            EXPECT_EQ(s_stepsOutsidePump[kVC], 0u) << "expanded only in FcPump";
        }
        if (c.script.failures) {
            const auto pairs = Pairs(peer);
            EXPECT_EQ(std::count(pairs.begin(), pairs.end(), std::make_pair(kVC, 0u)), 2);
        }
        FreshArchive();
    }
}

TEST_F(FcStoreTest, AMainThreadFileLeftAtTheMainContextsShutdownIsSpooledAndStoredNextRun) {
    {
        std::lock_guard<std::mutex> g(s_scriptMutex);
        s_scripts[kVC] = {kFcKindExpandOnMain, 1, 0, true};
    }
    FcRegisterExpander(&kExpander);
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kC, 1, 0);
    // Timers only: the file arrives and waits for the main thread's step.
    const DWORD start = GetTickCount();
    FcProgress pr{};
    while ((FcGetProgress(&pr), pr.filesDone < 2) && GetTickCount() - start < 20000) {
        FcTestRunTimers();
        Sleep(1);
    }
    ASSERT_EQ(pr.filesDone, 2u) << "the table and C arrived";
    for (int k = 0; k < 20; ++k) FcTestRunTimers();
    EXPECT_EQ(FcArcJobCount(), 1u);
    EvtDispatch(m_ctx, kEvtShutdown, 0, nullptr, 0, 1);
    EXPECT_FALSE(Stored(kVC, 255).empty()) << "spooled at the main context's end";
    EXPECT_TRUE(Stored(kC).empty());
    EXPECT_EQ(s_stepCalls[kVC], 0u);
    Stop();
    (void)id;

    Start();
    const uint32_t again = FcRequestFiles(&kC, 1, 0);
    ASSERT_TRUE(Done(again));
    EXPECT_EQ(Stored(kC), "X:" + FileOf(kVC));
    EXPECT_EQ(s_stepsOutsidePump[kVC], 0u);
}

TEST_F(FcStoreTest, ADeferrableFileWaitsWhileTheGameDefers) {
    {
        std::lock_guard<std::mutex> g(s_scriptMutex);
        s_scripts[kVC] = {kFcKindDeferrable, 1, 0, true};
    }
    FcRegisterExpander(&kExpander);
    FilePeer peer(2);
    Fill(peer);
    Serve(peer);
    Start();
    FcSetMode(0x40000000u);
    const uint32_t id = FcRequestFiles(&kC, 1, 0);
    ASSERT_TRUE(Until([&] { return peer.FilesSent() >= 2; }));
    for (int k = 0; k < 20; ++k) Until([] { return true; });
    EXPECT_NE(FcGetRequestStatus(id), kFcStateDone);
    EXPECT_TRUE(Stored(kC).empty());
    FcSetMode(0);
    ASSERT_TRUE(Done(id));
    EXPECT_EQ(Stored(kC), "X:" + FileOf(kVC));
}

TEST_F(FcStoreTest, TheTableMovesStaleVersionsToShadowsAndANewTableDropsFamiliesItNoLongerLists) {
    // The archive holds an old table (version 0x7000) listing D, D itself, and B in a version the
    // new table does not list.
    const uint32_t kOldTable = 0x7000, kOldB = 0x10010;
    const std::string oldTable = Words({0, kVD, kD, 0, kOldB, kB, 0, kVC, kC, 0});
    std::string newTable = Words({0, kVA, kA, kB, kC, 0, kVB, kB, 0, kVC, kC, 0});
    Put(kOldTable, oldTable);
    ASSERT_EQ(ExeArchiveLink(m_archive, kFcFamilyTable, kOldTable), 1);
    Put(kVD, FileOf(kVD));
    ASSERT_EQ(ExeArchiveLink(m_archive, kD, kVD), 1);
    Put(kOldB, "old B");
    ASSERT_EQ(ExeArchiveLink(m_archive, kB, kOldB), 1);
    Put(kVC, FileOf(kVC));
    ASSERT_EQ(ExeArchiveLink(m_archive, kC, kVC), 1);

    std::string delta(newTable.size(), '\0');
    uint32_t deltaSize = 0;
    CmpCompress(&delta[0], &deltaSize, newTable.data(), uint32_t(newTable.size()), oldTable.data(),
                uint32_t(oldTable.size()), 0);
    delta.resize(deltaSize);
    FilePeer peer(2);
    Fill(peer);
    peer.Forget(kTableId);
    peer.AddFile(kTableId, kOldTable, delta, uint32_t(newTable.size()), FilePeer::Check(newTable, kTableId));
    Serve(peer);
    Start();
    const uint32_t id = FcRequestFiles(&kC, 1, kFcRequestNoDeps);
    ASSERT_TRUE(Done(id));
    const auto pairs = Pairs(peer);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs[0], std::make_pair(kTableId, kOldTable)) << "the table comes as a delta";
    EXPECT_EQ(Stored(kFcFamilyTable), newTable);
    EXPECT_EQ(pairs.size(), 1u) << "C was current already";
    // D is gone with every id; B's stale version waits under its shadow ids.
    for (uint32_t gone : {kD, kVD, kD | 0x80000000u, kVD | 0x80000000u}) EXPECT_FALSE(ExeArchiveExists(m_archive, gone, 0)) << std::hex << gone;
    EXPECT_FALSE(ExeArchiveExists(m_archive, kB, 0));
    EXPECT_EQ(Stored(kOldB | 0x80000000u), "old B");
    EXPECT_EQ(Stored(kC), FileOf(kVC));
}

// Every archive write, flush and barrier of a fetch failed in turn: the family keeps its old
// content, or has the new one, or (while the update is under way) none with the old one kept
// under its shadow id; a later run without failures always completes it.
TEST_F(FcStoreTest, FailedArchiveWritesLoseNothing) {
    const uint32_t kOld = 0x10090;
    const std::string oldContent = Content(kOld, 5000);
    const std::string newContent = FileOf(kVD);
    const uint32_t ops = kHvFaultWrite | kHvFaultFlush | kHvFaultMark;
    uint32_t runs = 0;
    for (uint32_t n = 1; n < 200; ++n) {
        SCOPED_TRACE(n);
        FreshArchive();
        Put(kOld, oldContent);
        ASSERT_EQ(ExeArchiveLink(m_archive, kD, kOld), 1);
        CloseArchive(); // the old version is on the disk before anything may fail
        OpenArchive();
        ASSERT_EQ(Stored(kD), oldContent);
        FilePeer peer(2);
        Fill(peer);
        Serve(peer);
        Start();
        HvFaultArm(ops, n);
        const uint32_t id = FcRequestFiles(&kD, 1, 0);
        // The run ends (completed or not) once the failure has struck; stopping must be clean.
        Until([&] { return FcGetRequestStatus(id) == kFcStateDone || HvFaultFired(); }, 10000);
        const bool fired = HvFaultFired() != 0;
        Stop();
        HvFaultDisarm();
        CloseArchive();
        OpenArchive();
        ++runs;
        const std::string now = Stored(kD);
        if (now.empty()) {
            const std::string shadow = Stored(kOld | 0x80000000u);
            EXPECT_EQ(shadow, oldContent) << "the old version is kept while the family has none";

        } else {
            EXPECT_TRUE(now == oldContent || now == newContent) << "family content of " << now.size() << " bytes";
        }
        // A run without failures completes the update.
        Start();
        const uint32_t again = FcRequestFiles(&kD, 1, 0);
        ASSERT_TRUE(Done(again));
        EXPECT_EQ(Stored(kD), newContent);
        Stop();
        if (!fired) break;
    }
    EXPECT_GT(runs, 3u);
}

} // namespace
