// The root frame: the URL confirmation (only web addresses, the check box and the two warning
// flags, a second request replacing the dialog), the UI scale rule, the hot keys' modifiers, the
// play-time notice's hour; and the screenshots: numbering, one shot at a time, the UI hidden for
// one frame, files only in the "Screens" folder of a scratch user data folder, failures in chat.
#include "tests/Ui/UiArtHarness.h"
#include "tests/support/HvWorldForms.h"
#include "tests/support/HvTempDir.h"

#include "Base/rtl/File.h"
#include "Core/Param.h"
#include "Core/PrApi.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsWindow.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiRoot.h"
#include "Exe/ExeThread.h"
#include "Ui/UiScreens.h"
#include "Ui/UiScreenshot.h"
#include "Ui/UiTest.h"
#include "Exe/ExeTest.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <vector>

namespace {

struct RootRecorder {
    std::vector<std::string> opened, declined;
    std::vector<std::pair<uint32_t, std::wstring>> chat;
    std::wstring userData;
    uint32_t hideAll = 0, showAll = 0, chatResets = 0, observing = 0;
    int32_t loginTerritory = 0;
    std::vector<std::pair<char, uint32_t>> chatEdit; // handler 'A' or 'B', code
};
RootRecorder& Rec() {
    static RootRecorder r;
    return r;
}

intptr_t UrlWatcherProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiMsgUrlDeclined && wp) Rec().declined.push_back(reinterpret_cast<const char*>(wp));
    return FrameDefaultProc(msg, wp, lp);
}

class UiRootTest : public UiArtHarness {
public:
    void SetUp() override {
        UiArtHarness::SetUp();
        Rec() = RootRecorder{};
        Rec().userData = dir.Root() + L"user";
        UiTestHooks hooks{};
        hooks.urlOpen = [](const char* url) { Rec().opened.push_back(url); };
        hooks.userDataDir = [](wchar_t* out, uint32_t size) {
            std::swprintf(out, size, L"%ls", Rec().userData.c_str());
        };
        hooks.loginTerritory = [] { return Rec().loginTerritory; };
        UiTestSetHooks(&hooks);
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.ChatAddLine = [](uint32_t channel, const wchar_t* coded) {
            Rec().chat.emplace_back(channel, coded ? coded : L"");
        };
        t.AgentViewHideAll = [] { ++Rec().hideAll; };
        t.ChatReset = [] { ++Rec().chatResets; };
        t.MissionCliIsObserving = [] { return Rec().observing; };
        t.AgentViewShowAll = [] { ++Rec().showAll; };
        t.ChatEditHandleA = [](uint32_t code, intptr_t, intptr_t) { Rec().chatEdit.emplace_back('A', code); };
        t.ChatEditHandleB = [](uint32_t code, intptr_t, intptr_t) { Rec().chatEdit.emplace_back('B', code); };
        UiNeighboursSet(&t);
        FrameSubscribe(Create(&UrlWatcherProc, 0, 90), kUiMsgUrlDeclined);
    }
    void TearDown() override {
        if (root && FrameIsValid(root)) FrameDestroy(root);
        if (UiScreenshotPending()) UiScreenshotTake();
        UiTestSetHooks(nullptr);
        UiNeighboursSet(nullptr);
        UiArtHarness::TearDown();
    }
    // The archive's form "SCREEN" places the root over the screen; the tests have no forms.
    void Start() {
        root = UiRootCreate();
        FrameSetRect(root, FramePoint{0, 0}, FrameSize{1024, 768});
    }
    void Url(const char* url) { FrameBroadcast(kUiMsgUrlOpen, reinterpret_cast<intptr_t>(url), 0); }
    FrameId UrlDialog() const { return FrameGetChild(root, kUiRootUrlDialog); }
    // The key as the event system delivers it (the root's hot keys).
    void HotKey(uint32_t code, uint32_t modifiers) { PressKey(code, modifiers); }
    HvTempDir dir;
    FrameId root = 0;
};

TEST_F(UiRootTest, RootHoldsTheGameFrameAndTheWindowButtons) {
    ExeSetAppInfo("Someone else", 0xF0);
    Start();
    ASSERT_NE(root, 0u);
    EXPECT_EQ(FrameGetParent(root), FrameGetParent(Parent()));
    EXPECT_NE(ChildNamed(L"Game", root), 0u);
    for (const wchar_t* name : {L"BtnExit", L"BtnRestore", L"BtnMin"}) EXPECT_NE(ChildNamed(name, root), 0u);
    EXPECT_EQ(UiGameGetState(), uint32_t(kUiScreenCodeNone)); // the placeholder pre-game scene answers nothing
    // The application's name, and whether archive file 4 exists as the crash report's flags.
    char name[64] = {};
    ExeGetAppName(name, sizeof name);
    EXPECT_STREQ(name, "Halvorheim");
    EXPECT_EQ(ExeGetAppFlags(), FileExistsId(HArchive::None, 4, 0) ? 1u : 0u);
}

TEST_F(UiRootTest, ChatEditNotificationsGoToTheirHandlers) {
    Start();
    for (uint32_t code : {0xC8u, 0xC9u, 0xD5u, 0xD6u, 0xD7u, 0x111u, 0x120u, 0x125u, 0xCAu})
        FrameBroadcast(kUiMsgBase + code, 0, 0);
    const std::vector<std::pair<char, uint32_t>> want = {
        {'A', kUiMsgBase + 0xC8},  {'A', kUiMsgBase + 0xC9},  {'A', kUiMsgBase + 0xD5},  {'A', kUiMsgBase + 0xD6},
        {'A', kUiMsgBase + 0xD7},  {'B', kUiMsgBase + 0x111}, {'B', kUiMsgBase + 0x120}, {'B', kUiMsgBase + 0x125}};
    EXPECT_EQ(Rec().chatEdit, want);
}

TEST_F(UiRootTest, RatingBadgeShowsForItsTerritoryThenFadesAway) {
    struct Case {
        int32_t territory;
        uint32_t flag;
        bool stopped, shown;
    } cases[] = {{1, 1, false, true}, {2, 1, false, false}, {1, 0, false, false}, {1, 1, true, false}};
    for (const Case& c : cases) {
        Rec().loginTerritory = c.territory;
        PrSetFlag(18, c.flag);
        Start();
        FrameBroadcast(kUiMsgRatingStart, 0, 0);
        if (c.stopped) FrameBroadcast(kUiMsgRatingStop, 0, 0);
        Advance(1.1f);
        const FrameId badge = FrameGetChild(root, kUiRootRating);
        EXPECT_EQ(badge != 0, c.shown) << c.territory << " " << c.flag << " " << c.stopped;
        if (badge) {
            EXPECT_EQ(badge, ChildNamed(L"RatingKorea", root));
            EXPECT_EQ(FrameGetMouseFlags(badge), 0u);
            Advance(0.3f);
            EXPECT_NEAR(FrameGetAlpha(badge), 1.0f, 1e-3f);
            // Shown 3.5 s from its creation, then faded out and gone.
            Advance(2.9f);
            EXPECT_TRUE(FrameIsValid(badge));
            Advance(0.6f);
            EXPECT_FALSE(FrameIsValid(badge) && FrameGetChild(root, kUiRootRating) == badge);
        }
        FrameDestroy(root);
        root = 0;
    }
    PrSetFlag(18, 0);
}

// Preferences the load found damaged (and replaced by the defaults) are said in a message box over
// the first screen, once: the next root made in the same run shows none.
TEST_F(UiRootTest, DamagedPreferencesAreSaidOnceOverTheFirstScreen) {
    Start();
    EXPECT_EQ(FrameGetChild(root, kUiRootPrefsNotice), 0u); // a sound (here: absent) file says nothing
    FrameDestroy(root);
    root = 0;
    FILE* f = _wfopen(m_prefsFile.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    fputs("\x01\x7f damaged \x02", f);
    fclose(f);
    PrUnload();
    PrLoad();
    Start();
    const FrameId notice = FrameGetChild(root, kUiRootPrefsNotice);
    ASSERT_NE(notice, 0u);
    EXPECT_NE(FrameGetChild(notice, 0), 0u); // its message dialog
    FrameDestroy(root);
    root = 0;
    Start();
    EXPECT_EQ(FrameGetChild(root, kUiRootPrefsNotice), 0u);
}

class UiRootOptionsTest : public UiRootTest {
public:
    std::string StringSource() const override { return "language 0\n8 %str1%\n1345 Options\n"; }
};

TEST_F(UiRootOptionsTest, OptionsWindowTitleCarriesItsKey) {
    static const auto scene = [](const FrameMsg* msg, intptr_t wp, intptr_t lp) -> intptr_t {
        if (msg->code == 78 && lp) *reinterpret_cast<uint32_t*>(lp) = 2;
        return FrameDefaultProc(msg, wp, lp);
    };
    UiScreenProcSet(kUiScreenPreGame, +scene);
    uint32_t saved[kFrameKeyBindingCount];
    FrameKeyBindingsGet(kFrameKeyBindingCount, saved);
    uint32_t table[kFrameKeyBindingCount];
    for (uint32_t i = 0; i < kFrameKeyBindingCount; ++i) table[i] = i;
    table[kUiKeyH] = kUiActionOptions;
    FrameKeyBindingsSet(kFrameKeyBindingCount, table);
    Start();
    FrameBroadcast(kUiMsgOptionsToggle, 0, 0);
    const FrameId options = FrameGetChild(root, kUiRootOptions);
    ASSERT_NE(options, 0u);
    EXPECT_EQ(options, ChildNamed(L"Options", root));
    // The caption's texts are decoded by the text system (on its workers).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((!*FrameGetTitle(options) || !*FrameGetTitleKey(options)) && std::chrono::steady_clock::now() < deadline) {
        TextUpdate(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(std::wstring(FrameGetTitle(options)), L"Options");
    EXPECT_EQ(std::wstring(FrameGetTitleKey(options)), L"H");
    // The toggle closes it again.
    FrameBroadcast(kUiMsgOptionsToggle, 0, 0);
    EXPECT_EQ(FrameGetChild(root, kUiRootOptions), 0u);
    FrameKeyBindingsSet(kFrameKeyBindingCount, saved);
    UiScreenProcSet(kUiScreenPreGame, nullptr);
}

TEST_F(UiRootTest, UrlConfirmationAndItsWarningFlags) {
    Start();
    PrSetFlag(67, 1);
    PrSetFlag(68, 1);
    // A wiki address asks first; nothing is opened yet.
    Url("https://wiki.example.test/Stone_Gate");
    ASSERT_NE(UrlDialog(), 0u);
    EXPECT_TRUE(Rec().opened.empty());
    // A second request replaces the dialog.
    const FrameId first = UrlDialog();
    Url("https://wiki.example.test/Amber_Ford");
    ASSERT_NE(UrlDialog(), 0u);
    EXPECT_NE(UrlDialog(), first);
    // Accepting with the check box ticked clears the wiki flag only, then opens.
    FrameSend(UrlDialog(), 74, 1, 0);
    FrameNotify(UrlDialog(), 10, 0, 0);
    EXPECT_EQ(PrGetFlag(68), 0u);
    EXPECT_EQ(PrGetFlag(67), 1u);
    ASSERT_EQ(Rec().opened, (std::vector<std::string>{"https://wiki.example.test/Amber_Ford"}));
    if (UrlDialog()) FrameDestroy(UrlDialog());
    // The next wiki address opens without a dialog; a plain one still asks.
    Url("https://wiki.example.test/Reed_Marsh");
    EXPECT_EQ(UrlDialog(), 0u);
    EXPECT_EQ(Rec().opened.size(), 2u);
    Url("https://shop.example.test/");
    ASSERT_NE(UrlDialog(), 0u);
    // Declined: broadcast, not opened.
    FrameNotify(UrlDialog(), 7, 0, 0);
    EXPECT_EQ(Rec().declined, (std::vector<std::string>{"https://shop.example.test/"}));
    EXPECT_EQ(Rec().opened.size(), 2u);
    if (UrlDialog()) FrameDestroy(UrlDialog());
    // Accepted with the box ticked: the generic flag goes.
    Url("https://shop.example.test/");
    FrameSend(UrlDialog(), 74, 1, 0);
    FrameNotify(UrlDialog(), 10, 0, 0);
    EXPECT_EQ(PrGetFlag(67), 0u);
}

TEST_F(UiRootTest, OnlyWebAddressesAreEverOpened) {
    Start();
    for (uint32_t warn : {0u, 1u}) {
        PrSetFlag(67, warn);
        PrSetFlag(68, warn);
        for (const char* url : {"file:///C:/x.txt", "C:\\Windows\\notepad.exe", "mailto:a@example.test",
                                "javascript:alert(1)", "wiki.example.test/page", "ftp://example.test/"}) {
            const size_t lines = LogLines().size();
            Url(url);
            EXPECT_EQ(UrlDialog(), 0u) << url;
            EXPECT_TRUE(Rec().opened.empty()) << url;
            EXPECT_GT(LogLines().size(), lines) << url;
        }
        EXPECT_EQ(PrGetFlag(67), warn);
        EXPECT_EQ(PrGetFlag(68), warn);
    }
}

TEST_F(UiRootTest, ChatNoticesOnlyDuringASession) {
    Start();
    const std::wstring coded = TextEncode(7), a = TextEncode(8);
    const UiChatLine line{3, coded.c_str()};
    FrameBroadcast(kUiMsgChatLine, reinterpret_cast<intptr_t>(&line), 0);
    EXPECT_TRUE(Rec().chat.empty());
    const uint32_t none[2] = {0, 0};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(none), 0);
    EXPECT_EQ(Rec().chatResets, 0u) << "no session: the chat is not made";
    const uint32_t session[2] = {1, 0};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(session), 0);
    EXPECT_EQ(Rec().chatResets, 1u) << "a session makes the chat afresh";
    FrameBroadcast(kUiMsgChatLine, reinterpret_cast<intptr_t>(&line), 0);
    const UiChatSpeech speech{4, a.c_str(), L"hello", L"Wren"};
    FrameBroadcast(kUiMsgChatSpeech, reinterpret_cast<intptr_t>(&speech), 0);
    const UiChatSpeech bare{5, nullptr, nullptr, nullptr};
    FrameBroadcast(kUiMsgChatSpeech, reinterpret_cast<intptr_t>(&bare), 0);
    ASSERT_EQ(Rec().chat.size(), 3u);
    EXPECT_EQ(Rec().chat[0], (std::pair<uint32_t, std::wstring>{3, coded}));
    EXPECT_EQ(Rec().chat[1].first, 4u);
    EXPECT_EQ(Rec().chat[2].first, 5u);
}

// A player's line names the player with text 1643, or with 1644 on the party channel (11) while
// the player observes.
TEST_F(UiRootTest, PlayerLinesOfTheObservedPartyHaveTheirOwnText) {
    Start();
    const uint32_t session[2] = {1, 0};
    FrameBroadcast(kUiMsgSession, reinterpret_cast<intptr_t>(session), 0);
    const std::wstring a = TextEncode(8);
    struct Case {
        uint32_t channel, observing, text;
    } cases[] = {{11, 1, 1644}, {11, 0, 1643}, {3, 1, 1643}, {3, 0, 1643}};
    for (const Case& c : cases) {
        Rec().observing = c.observing;
        Rec().chat.clear();
        const UiChatPlayer line{c.channel, a.c_str(), 2};
        FrameBroadcast(kUiMsgChatPlayer, reinterpret_cast<intptr_t>(&line), 0);
        ASSERT_EQ(Rec().chat.size(), 1u);
        EXPECT_EQ(Rec().chat[0].first, c.channel);
        const std::wstring& coded = Rec().chat[0].second;
        ASSERT_FALSE(coded.empty());
        EXPECT_EQ(uint32_t(coded[0]), 0x100u + c.text) << c.channel << " " << c.observing;
    }
}

TEST_F(UiRootTest, QuitMenuOnlyWhereItMayOpen) {
    Start();
    // The placeholder pre-game scene answers nothing: screen 10 takes the menu.
    FrameBroadcast(kUiMsgQuitMenu, 0, 0);
    ASSERT_NE(FrameGetChild(root, kUiRootQuitMenu), 0u);
    FrameDestroy(FrameGetChild(root, kUiRootQuitMenu));
    // A loading screen (7) takes none, and a new loading screen closes an open one.
    const UiLoadingArgs loading{1, 2, 3};
    FrameBroadcast(kUiMsgLoadingScreen, reinterpret_cast<intptr_t>(&loading), 0);
    EXPECT_EQ(UiGameGetState(), 7u);
    FrameBroadcast(kUiMsgQuitMenu, 0, 0);
    EXPECT_EQ(FrameGetChild(root, kUiRootQuitMenu), 0u);
    // The options window does not open on a loading screen either.
    FrameBroadcast(kUiMsgOptionsToggle, 0, 0);
    EXPECT_EQ(FrameGetChild(root, kUiRootOptions), 0u);
}

// The local world's forms place the root, and with it the game frame and its screens (the
// in-game view among them), over the whole screen when the interface scale makes it other than
// 1024 x 768 units.
TEST_F(UiRootTest, WorldFormsFitTheGameToTheScreen) {
    ASSERT_TRUE(HvLoadWorldForms(dir.Path(L"forms.txt")));
    const FrameSize screen = FrameGetScreenSize();
    const float pixel = FramePixelSize();
    struct Case {
        float w, h;
    } cases[] = {{1129.0f, 823.0f}, {1280.0f, 720.0f}, {1024.0f, 768.0f}};
    for (const Case& c : cases) {
        FrameScreenStateSet(c.w, c.h, 1.0f);
        FrameRectResetAll();
        root = UiRootCreate();
        Step(0.05f);
        const FrameId game = FrameGetChild(root, kUiRootGame);
        ASSERT_NE(game, 0u);
        for (FrameId f : {root, game}) {
            const FrameRect r = FrameGetFrameRect(f);
            EXPECT_FLOAT_EQ(r.x1, 0.0f) << c.w << "x" << c.h;
            EXPECT_FLOAT_EQ(r.y1, 0.0f) << c.w << "x" << c.h;
            EXPECT_FLOAT_EQ(r.x2, c.w) << c.w << "x" << c.h;
            EXPECT_FLOAT_EQ(r.y2, c.h) << c.w << "x" << c.h;
        }
        FrameDestroy(root);
        root = 0;
    }
    FrameScreenStateSet(screen.w, screen.h, pixel);
    FrameRectResetAll();
}

TEST_F(UiRootTest, UiScaleFollowsTheModeSize) {
    struct Case {
        uint32_t w, h;
        int32_t preference, want;
    } cases[] = {{800, 600, 2, -1}, {800, 600, -1, -1}, {1024, 600, 3, -1}, {800, 768, 1, -1},
                 {1024, 768, 2, 2}, {801, 601, 0, 0},   {1920, 1080, -2, -2}};
    for (const Case& c : cases) EXPECT_EQ(UiRootScaleFor(c.w, c.h, c.preference), c.want) << c.w << "x" << c.h;
}

TEST_F(UiRootTest, HotKeysNeedTheirExactModifiers) {
    Start();
    struct Case {
        uint32_t key, modifiers;
        bool graphs, hidden;
    } cases[] = {
        {kUiKeyF10, 0, false, false}, {kUiKeyF10, 2, false, false}, {kUiKeyF10, 1, false, false},
        {kUiKeyH, 2, false, false},   {kUiKeyH, 4, false, false},   {kUiKeyH, 7, false, false},
        {kUiKeyH, 0, false, false},   {kUiKeyH, 6, false, true},    {kUiKeyH, 6, false, false},
        {kUiKeyF10, 4, true, false},  {kUiKeyF10, 4, false, false},
    };
    for (const Case& c : cases) {
        HotKey(c.key, c.modifiers);
        EXPECT_EQ(UiRootGraphsOn(), c.graphs ? 1u : 0u) << c.key << " " << c.modifiers;
        EXPECT_EQ(UiRootUiHidden(), c.hidden ? 1u : 0u) << c.key << " " << c.modifiers;
        EXPECT_EQ(FrameUiIsShown(), c.hidden ? 0u : 1u) << c.key << " " << c.modifiers;
    }
    EXPECT_EQ(Rec().hideAll, 1u);
    EXPECT_EQ(Rec().showAll, 1u);
}

TEST_F(UiRootTest, PlayTimeNoticeAtMostOncePerHour) {
    const bool had = UiContextExists();
    if (!had) UiContextCreate();
    const uint8_t key[16] = {7};
    UiContextGet()->SetKey(key);
    const uint32_t start = UiContextGet()->KeyStamp();
    struct Case {
        uint32_t minute;
        bool shown;
    } cases[] = {{0, false}, {5, false}, {59, false}, {60, true}, {65, false}, {119, false}, {120, true},
                 {120, false}, {179, false}, {185, true}};
    for (const Case& c : cases) {
        const size_t before = Rec().chat.size();
        EXPECT_EQ(UiRootPlayTimeNotice(start + c.minute), c.shown ? 1u : 0u) << c.minute;
        EXPECT_EQ(Rec().chat.size(), before + (c.shown ? 1 : 0)) << c.minute;
    }
    for (const auto& line : Rec().chat) EXPECT_EQ(line.first, 2u);
    if (!had) UiContextDestroy();
}

TEST_F(UiRootTest, ScreenshotNumbers) {
    auto names = [](std::initializer_list<uint32_t> numbers) {
        std::vector<std::wstring> out;
        for (uint32_t n : numbers) {
            wchar_t name[32];
            std::swprintf(name, 32, L"C:\\x\\Screens\\hv%03u.jpg", unsigned(n));
            out.push_back(name);
        }
        return out;
    };
    EXPECT_EQ(UiScreenshotNextNumber({}), 1u);
    EXPECT_EQ(UiScreenshotNextNumber(names({5, 10})), 11u);
    EXPECT_EQ(UiScreenshotNextNumber(names({999})), 1u);
    EXPECT_EQ(UiScreenshotNextNumber(names({999, 1, 2, 4})), 3u);
    EXPECT_EQ(UiScreenshotNextNumber({L"hvabc.jpg", L"hv007.bmp"}), 8u);
    std::vector<std::wstring> all;
    for (uint32_t n = 1; n <= 999; ++n) all.push_back(names({n})[0]);
    EXPECT_EQ(UiScreenshotNextNumber(all), 0u);
}

TEST_F(UiRootTest, ScreenshotHidesTheUiForOneFrameAndReportsTheFile) {
    Start();
    // Shift held: the UI is hidden until the picture is taken; a second press does nothing.
    HotKey(kUiKeyScreenshot, 4);
    EXPECT_TRUE(UiScreenshotPending());
    EXPECT_EQ(FrameUiIsShown(), 0u);
    HotKey(kUiKeyScreenshot, 0);
    EXPECT_EQ(Rec().hideAll, 1u);
    Step(0.02f);
    EXPECT_FALSE(UiScreenshotPending());
    EXPECT_EQ(FrameUiIsShown(), 1u);
    EXPECT_EQ(Rec().showAll, 1u);
    ASSERT_EQ(Rec().chat.size(), 1u);
    EXPECT_EQ(Rec().chat[0].first, 10u);
    // Without Shift the UI stays.
    HotKey(kUiKeyScreenshot, 0);
    EXPECT_TRUE(UiScreenshotPending());
    EXPECT_EQ(FrameUiIsShown(), 1u);
    Step(0.02f);
    EXPECT_FALSE(UiScreenshotPending());
    EXPECT_EQ(Rec().chat.size(), 2u);
}

TEST_F(UiRootTest, ScreenshotFilesGoOnlyIntoTheScreensFolder) {
    ASSERT_TRUE(GrDeviceExists());
    const uint32_t set = GrDeviceGetActiveSettings(HGrDevice::None);
    // Without a mode size nothing is captured: reported like a naming failure, nothing written.
    if (set > 2 || GrDeviceGetSettingsProperty(HGrDevice::None, set, 10) == 0) {
        UiScreenshotBegin(false);
        UiScreenshotTake();
        ASSERT_EQ(Rec().chat.size(), 1u);
        EXPECT_EQ(Rec().chat[0].second, std::wstring(TextEncode(1863)));
    }
    // A mode of 64 x 48: the next number after hv999 is the lowest free one, hv001.
    if (set > 2) GrDeviceSelectSettings(HGrDevice::None, 2);
    const uint32_t active = GrDeviceGetActiveSettings(HGrDevice::None);
    GrDeviceSetProperty(HGrDevice::None, active, 10, 64);
    GrDeviceSetProperty(HGrDevice::None, active, 11, 48);
    if (GrDeviceGetSettingsProperty(HGrDevice::None, active, 10) != 64) GTEST_SKIP() << "the device keeps no mode size";
    const std::wstring screens = Rec().userData + L"\\Screens\\";
    auto exists = [](const std::wstring& path) {
        FILE* f = _wfopen(path.c_str(), L"rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
    UiScreenshotBegin(true);
    UiScreenshotTake();
    ASSERT_TRUE(exists(screens + L"hv001.jpg"));
    FILE* last = _wfopen((screens + L"hv999.jpg").c_str(), L"wb");
    ASSERT_NE(last, nullptr);
    std::fclose(last);
    _wremove((screens + L"hv001.jpg").c_str());
    Rec().chat.clear();
    UiScreenshotBegin(true);
    UiScreenshotTake();
    EXPECT_TRUE(exists(screens + L"hv001.jpg"));
    ASSERT_EQ(Rec().chat.size(), 1u);
    EXPECT_EQ(Rec().chat[0].first, 10u);
    EXPECT_NE(Rec().chat[0].second, std::wstring(TextEncode(1863)));
    // With "bmp" the next file is a 24-bit BMP.
    ParamSetSwitch(kParamBmp, 1);
    UiScreenshotBegin(true);
    UiScreenshotTake();
    ParamSetSwitch(kParamBmp, 0);
    FILE* bmp = _wfopen((screens + L"hv002.bmp").c_str(), L"rb");
    ASSERT_NE(bmp, nullptr);
    unsigned char head[30] = {};
    const size_t got = std::fread(head, 1, sizeof head, bmp);
    std::fclose(bmp);
    ASSERT_EQ(got, sizeof head);
    EXPECT_EQ(head[0], 'B');
    EXPECT_EQ(head[1], 'M');
    EXPECT_EQ(head[28] | head[29] << 8, 24);
    EXPECT_FALSE(exists(screens + L"hv002.jpg"));
}

} // namespace
