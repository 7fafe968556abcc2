// The start-up update against the loopback file server, with a fake splash window and a fake
// in place of writing and starting the new executable.
#include "Dn/DnLocal.h"
#include "Const/ConstFilter.h"
#include "Dn/DnDlg.h"
#include "Evt/EvtHost.h"
#include "tests/Fc/FcTestUtil.h"
#include "Dn/DnTest.h"
#include "Net/Fc/FcTest.h"

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace dn_dn_startup_test {

namespace {

using namespace fctest;

// What the fake splash and hooks saw, and how they answer.
struct Script {
    std::vector<uint32_t> statuses; // every Update
    uint32_t splashes = 0;
    uint32_t deleted = 0;
    uint32_t redraws = 0;
    uint32_t installFailed = 0;
    uint32_t refused = 0;
    int installMode = -1;
    uint32_t readyAfter = 0;   // IsReady answers true from this Update on
    uint32_t closeAfter = 0;   // Update answers 0 from this call on (0: never)
    bool closeOnFailure = true; // Update answers 0 once it has shown status 4
    std::vector<std::string> images;
    std::vector<std::wstring> targets;
    DnNewExeResult result = DnNewExeResult::Started;
    uint32_t rightsChecks = 0;
    int rights = 1;
    std::wstring folder;
};
Script s_script;

class FakeSplash : public DnUpdateWindow {
public:
    ~FakeSplash() override { ++s_script.deleted; }
    int Update(uint32_t status, const FcProgress*) override {
        s_script.statuses.push_back(status);
        const uint32_t n = uint32_t(s_script.statuses.size());
        if (s_script.closeAfter && n >= s_script.closeAfter) return 0;
        // A bounded test: a loop that never ends is a failure, not a hang.
        if (n > 20000) return 0;
        if (status == kFcStateNoServer && s_script.closeOnFailure) return 0;
        return 1;
    }
    int IsReady() override { return s_script.statuses.size() >= s_script.readyAfter ? 1 : 0; }
    void ShowInstallFailed() override { ++s_script.installFailed; }
    void ShowExeRefused() override { ++s_script.refused; }
    void Redraw() override { ++s_script.redraws; }
};

struct Submit {
    uint32_t count;
    uint32_t first;
    uint32_t fcFlags;
};
std::vector<Submit> s_submits;
void Observe(const uint32_t* ids, uint32_t count, uint32_t fcFlags, uint32_t) {
    s_submits.push_back({count, count ? ids[0] : 0, fcFlags});
}

DnHooks Hooks() {
    DnHooks h = DnDefaultHooks();
    // One turn of the loop: the client's timers run, as the platform would run them.
    h.sleep = [](uint32_t) {
        FcTestRunTimers();
        Sleep(1);
    };
    h.ensureInstallRights = [] {
        ++s_script.rightsChecks;
        return s_script.rights;
    };
    h.getDefaultFolder = [](uint32_t size, wchar_t* out) { lstrcpynW(out, s_script.folder.c_str(), int(size)); };
    h.createUpdateWindow = [](int installMode, wchar_t*, uint32_t) -> DnUpdateWindow* {
        ++s_script.splashes;
        s_script.installMode = installMode;
        return new FakeSplash;
    };
    h.getDiscPath = [](wchar_t* out, uint32_t) { out[0] = 0; };
    h.runNewExe = [](const void* data, uint32_t size, const wchar_t* target, int) {
        s_script.images.emplace_back(static_cast<const char*>(data), size);
        s_script.targets.push_back(target);
        return s_script.result;
    };
    return h;
}

constexpr uint32_t kOtherBuild = 0x7777;

class DnStartupTest : public FcFixture {
protected:
    void SetUp() override {
        FcFixture::SetUp();
        // The client's main context is interactive.
        m_prop = EvtHostPropCreate(true);
        EvtHostPropSetCurrent(m_prop);
        DnTestReset();
        DnArchiveAttach(m_archive);
        s_script = Script{};
        s_script.folder = m_dir.Path(L"install");
        s_submits.clear();
        DnTestSetSubmitObserver(&Observe);
        const DnHooks h = Hooks();
        DnTestSetHooks(&h);
        DnTestSetExeFileId(kExeId); // this build is the one the peer announces
        Fill(peer);
        peer.AddStored(kExeId, "the new program");
    }
    void TearDown() override {
        DnCloseSplash();
        DnTestSetHooks(nullptr);
        DnTestSetExeFileId(0);
        DnTestSetSubmitObserver(nullptr);
        DnTestReset();
        DnArchiveAttach(nullptr);
        m_started = true; // the update started the file client
        FcShutdown();
        EvtHostPropSetCurrent(m_ctx->prop);
        EvtHostPropDestroy(m_prop);
        FcFixture::TearDown();
        // The folder probe's file beside the test program.
        wchar_t exe[MAX_PATH], probe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        lstrcpyW(probe, exe);
        lstrcpyW(probe + lstrlenW(probe) - 3, L"tmp");
        DeleteFileW(probe);
    }
    int Run(int installMode = 0, int imageMode = 0, int updateOrRepair = 0) {
        return DnRunStartupUpdate(installMode, imageMode, updateOrRepair, nullptr, 0);
    }

    FilePeer peer{1};
    EvtHostProp* m_prop = nullptr;
};

TEST_F(DnStartupTest, TheAnnouncedBuildFetchesTheStartupManifestOnQueueTwo) {
    Serve(peer);
    EXPECT_EQ(Run(), 1);
    // No executable: the 4,711 ids of the start-up manifest, on queue 2.
    uint32_t count = 0;
    const uint32_t* ids = ConstManifestGet(0, &count);
    ASSERT_EQ(count, 4711u);
    ASSERT_EQ(s_submits.size(), 1u);
    EXPECT_EQ(s_submits[0].count, 4711u);
    EXPECT_EQ(s_submits[0].first, ids[0]);
    EXPECT_EQ(s_submits[0].fcFlags, 2u);
    EXPECT_TRUE(s_script.images.empty());
    EXPECT_TRUE(Stored(kExeId).empty());
    // The splash saw the connection and the end; it stays until the start closes it.
    ASSERT_FALSE(s_script.statuses.empty());
    EXPECT_EQ(s_script.statuses.back(), kFcStateDone);
    EXPECT_EQ(s_script.redraws, 1u);
    EXPECT_EQ(s_script.splashes, 1u);
    EXPECT_EQ(s_script.installMode, 0);
    EXPECT_EQ(s_script.deleted, 0u);
    DnCloseSplash();
    EXPECT_EQ(s_script.deleted, 1u);
    EXPECT_EQ(DnGetMode(), 0u);
}

TEST_F(DnStartupTest, ImageModeFetchesEveryFileOfTheTableAndEnds) {
    Serve(peer);
    EXPECT_EQ(Run(0, 1), 0);
    ASSERT_EQ(s_submits.size(), 1u);
    EXPECT_EQ(s_submits[0].fcFlags, 0x42u);
    for (uint32_t v : {kVA, kVB, kVC, kVD}) EXPECT_EQ(Stored(v), FileOf(v)) << std::hex << v;
    EXPECT_EQ(s_script.statuses.back(), kFcStateDone);
}

TEST_F(DnStartupTest, AnotherBuildIsFetchedAndStartedOnceTheSplashIsReady) {
    DnTestSetExeFileId(kOtherBuild);
    s_script.readyAfter = 40; // the player takes a while
    Serve(peer);
    EXPECT_EQ(Run(), 0); // the new executable runs: this one ends
    ASSERT_EQ(s_script.images.size(), 1u);
    EXPECT_EQ(s_script.images[0], "the new program");
    EXPECT_EQ(s_script.targets[0], s_script.folder + L"\\Hv.exe");
    EXPECT_GE(s_script.statuses.size(), 40u);
    // Nothing else was asked for.
    EXPECT_TRUE(s_submits.empty());
}

TEST_F(DnStartupTest, ARefusedBuildIsReportedAndThisVersionCarriesOn) {
    DnTestSetExeFileId(kOtherBuild);
    s_script.result = DnNewExeResult::Refused;
    Serve(peer);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(s_script.images.size(), 1u);
    EXPECT_EQ(s_script.refused, 1u);
    EXPECT_EQ(s_script.installFailed, 0u);
    ASSERT_EQ(s_submits.size(), 1u); // then the start-up manifest
    EXPECT_EQ(s_submits[0].count, 4711u);
}

uint32_t s_turnsAfterFailure = 0;

TEST_F(DnStartupTest, InInstallModeTheBuildIsAlwaysFetchedAndAFailedInstallIsShown) {
    s_script.result = DnNewExeResult::Failed;
    s_script.readyAfter = 1;
    Serve(peer);
    // The failure page stays until the player dismisses it: here 30 turns after it appeared.
    s_script.closeOnFailure = false;
    s_turnsAfterFailure = 0;
    DnHooks h = Hooks();
    h.sleep = [](uint32_t ms) {
        if (s_script.installFailed && ++s_turnsAfterFailure == 30) s_script.closeAfter = 1;
        Hooks().sleep(ms);
    };
    DnTestSetHooks(&h);
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(s_script.installMode, 1);
    EXPECT_EQ(s_script.rightsChecks, 1u);
    ASSERT_EQ(s_script.images.size(), 1u); // the same build, fetched all the same
    EXPECT_EQ(s_script.installFailed, 1u);
    EXPECT_GE(s_turnsAfterFailure, 30u);
    EXPECT_EQ(s_script.deleted, 1u);
    EXPECT_TRUE(s_submits.empty()); // no manifest after a failed install
}

TEST_F(DnStartupTest, InstallModeWithoutRightsEndsBeforeAnythingIsFetched) {
    s_script.rights = 0;
    Serve(peer);
    EXPECT_EQ(Run(1), 0);
    EXPECT_EQ(s_script.splashes, 0u);
    EXPECT_TRUE(peer.Requested().empty());
}

TEST_F(DnStartupTest, NoServerOrAClosedSplashEndsTheProgram) {
    struct Case {
        const char* what;
        bool serve;
        uint32_t closeAfter;
    };
    const Case cases[] = {
        {"no file server", false, 0},
        {"the splash closed at once", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_script.statuses.clear();
        s_script.closeAfter = c.closeAfter;
        s_script.deleted = 0;
        if (c.serve) Serve(peer);
        EXPECT_EQ(Run(), 0);
        EXPECT_EQ(s_script.deleted, 1u);
        ASSERT_FALSE(s_script.statuses.empty());
        if (!c.serve) {
            EXPECT_EQ(s_script.statuses.back(), kFcStateNoServer);
        }
        EXPECT_TRUE(s_script.images.empty());
        FcShutdown();
    }
}

uint32_t s_paints = 0;
uint32_t s_paintWidth = 0;

TEST_F(DnStartupTest, TheNativeSplashShowsTheUpdateAndARefusedBuild) {
    // The update splash itself (a window under the test display), with a refused build.
    DnTestSetExeFileId(kOtherBuild);
    s_script.result = DnNewExeResult::Refused;
    DnHooks h = Hooks();
    h.createUpdateWindow = DnDefaultHooks().createUpdateWindow;
    DnTestSetHooks(&h);
    s_paints = 0;
    DnDlgTestSetPaintHook([](CDnDialog*, const uint8_t*, uint32_t width, uint32_t) {
        ++s_paints;
        s_paintWidth = width;
    });
    Serve(peer);
    EXPECT_EQ(Run(), 1);
    DnDlgTestSetPaintHook(nullptr);
    EXPECT_EQ(s_script.images.size(), 1u);
    EXPECT_GT(s_paints, 0u);
    EXPECT_EQ(s_paintWidth, 512u);
    DnCloseSplash();
}

TEST_F(DnStartupTest, ADisabledDownloaderDoesNotUpdate) {
    DnSetEnabled(0);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(s_script.splashes, 0u);
    DnSetEnabled(1);
}

} // namespace

} // namespace dn_dn_startup_test
