// The web link control (targets, URLs, the escaped guild name, refused ids, tooltip text), the
// re-authentication panel (one e-mail dialog at a time, the button back however the dialog
// ends) and the map picture (no picture for "none", the default picture, the square size).
#include "tests/Ui/UiArtHarness.h"

#include "Base/rtl/Url.h"
#include "Const/ConstMap.h"
#include "Dn/Dn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Ui/Controls/UiCtlMapPicture.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/UiApi.h"
#include "Ui/UiError.h"
#include "Ui/UiMsg.h"
#include "Ui/UiReauth.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace ui_ui_link_reauth_map_test {

namespace {

// The list is a function-local static because the listener is a plain procedure with no fixture to
// write into. It outlives each test, so the fixture has to empty it.
std::vector<std::string>& Urls() {
    static std::vector<std::string> urls;
    return urls;
}

// Copies the URL text into a std::string, so the record stays valid after the message returns.
// Other messages go on to the default procedure.
intptr_t UrlListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgUrlOpen) {
        Urls().push_back(reinterpret_cast<const char*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Builds the expected URL with the same builder, on page 20, so the tests hold no host name. The
// text must already be escaped, as the guild cases pass it.
std::string Encyclopedia(const char* text) {
    char url[256];
    UrlBuildParam(20, text, sizeof url, url);
    return url;
}

std::string Page(uint32_t page) {
    char url[256];
    UrlBuild(page, sizeof url, url);
    return url;
}

class UiWebLinkTest : public UiArtHarness {
public:
    // The harness has to be up before the listener frame can be created and subscribed.
    void SetUp() override {
        UiArtHarness::SetUp();
        Urls().clear();
        FrameSubscribe(Create(&UrlListenerProc, 0, 90), kUiMsgUrlOpen);
    }
    FrameId Link(uint32_t style = 0) { return CreateAt(&UiWebLinkProc, FrameRect{10, 10, 210, 40}, style, 1); }
    // Clicks the label and answers the URL that was opened ("" for none).
    std::string Open(FrameId link) {
        // Emptying the list first means a click that opens nothing gives "" instead of the URL of
        // an earlier click.
        Urls().clear();
        FrameNotify(FrameGetChild(link, 0), 6, 0, 0);
        return Urls().empty() ? std::string() : Urls().back();
    }
};

// Looks for the first map whose type is 2, or with false the first of another type, among ids 1 to
// 876. The result 877 means none was found, so callers check for it before using the id.
uint32_t MapOfType(bool two) {
    for (uint32_t m = 1; m < 877; ++m)
        if ((ConstMissionGet(m)->type == 2) == two) return m;
    return 877;
}

TEST_F(UiWebLinkTest, TargetsBuildTheirUrls) {
    FrameId link = Link();
    // A new control links to page 4.
    EXPECT_EQ(Open(link), Page(4));
    const uint32_t explorable = MapOfType(true), mission = MapOfType(false);
    ASSERT_LT(explorable, 877u);
    ASSERT_LT(mission, 877u);
    const std::string explorableText = "Game_link:Explorable_" + std::to_string(explorable);
    const std::string missionText = "Game_link:Mission_" + std::to_string(mission);
    // With second member 0 the link is an Outpost one. With 1 the map's own type decides: type 2
    // gives Explorable, another type gives Mission. The structs are passed by address, so they are
    // locals that live through the loop.
    UiWebLinkMap outpost{100, 0}, asExplorable{explorable, 1}, asMission{mission, 1};
    // In the guild cases a blank becomes an underscore and other characters become their UTF-8
    // bytes in percent form: U+00E4 gives %C3%A4 and U+4E2D gives %E4%B8%AD.
    struct Case {
        uint32_t code;
        intptr_t argument;
        std::string want;
    } cases[] = {
        {70, 17, Page(17)},
        {71, 12, Encyclopedia("Game_link:Quest_12")},
        {72, reinterpret_cast<intptr_t>(L"Red Sky Keep"), Encyclopedia("Guild:Red_Sky_Keep")},
        {72, reinterpret_cast<intptr_t>(L"Stj\x00e4rna \x4e2d"), Encyclopedia("Guild:Stj%C3%A4rna_%E4%B8%AD")},
        {73, reinterpret_cast<intptr_t>(&outpost), Encyclopedia("Game_link:Outpost_100")},
        {73, reinterpret_cast<intptr_t>(&asExplorable), Encyclopedia(explorableText.c_str())},
        {73, reinterpret_cast<intptr_t>(&asMission), Encyclopedia(missionText.c_str())},
        {74, 3421, Encyclopedia("Game_link:Skill_3421")},
        {75, 10, Encyclopedia("Game_link:Skills_for_profession_10")},
        {70, 51, Page(51)},
    };
    // One control serves all cases, so each message must also replace the target left by the one
    // before.
    for (const Case& c : cases) {
        FrameSend(link, c.code, c.argument, 0);
        EXPECT_EQ(Open(link), c.want) << c.code;
    }
}

TEST_F(UiWebLinkTest, IdsOutOfRangeKeepThePreviousTarget) {
    FrameId link = Link();
    // Quest 7 differs from the page a new control links to, so a refused id that reset the control
    // would show up as a changed URL.
    FrameSend(link, 71, 7, 0);
    const std::string before = Open(link);
    ASSERT_EQ(before, Encyclopedia("Game_link:Quest_7"));
    UiWebLinkMap badMap{877, 0}, badFlag{100, 2};
    // Most numbers sit just past an accepted limit: page 51, skill 3421 and profession 10 work in
    // the test above, while 52, 3422 and 11 are refused here. Page 0, a negative profession, an
    // empty name, a null name and a second map member of 2 are refused too.
    struct Case {
        uint32_t code;
        intptr_t argument;
    } cases[] = {
        {70, 0}, {70, 52}, {71, 1440}, {72, reinterpret_cast<intptr_t>(L"")}, {72, 0},
        {73, reinterpret_cast<intptr_t>(&badMap)}, {73, reinterpret_cast<intptr_t>(&badFlag)},
        {74, 3422}, {75, 11}, {75, -1},
    };
    for (const Case& c : cases) {
        // Counted anew for each case, so that every refusal has to add a log line of its own.
        const size_t lines = LogLines().size();
        FrameSend(link, c.code, c.argument, 0);
        EXPECT_EQ(Open(link), before) << c.code << " " << c.argument;
        EXPECT_GT(LogLines().size(), lines) << c.code << " " << c.argument;
    }
}

TEST_F(UiWebLinkTest, LongGuildNamesAreEscapedAndTheUrlCut) {
    FrameId link = Link();
    // Each U+4E2D takes three UTF-8 bytes and so nine escaped characters. Even 40 of them make
    // 360, more than a 256-character URL holds, so all three lengths reach the cut.
    for (size_t length : {40u, 200u, 5000u}) {
        const std::wstring name(length, L'\x4e2d');
        FrameSend(link, 72, reinterpret_cast<intptr_t>(name.c_str()), 0);
        const std::string url = Open(link);
        ASSERT_FALSE(url.empty()) << length;
        EXPECT_LT(url.size(), 256u) << length;
        // The cut must take the end of the URL: the prefix and the first escaped character have to
        // survive.
        EXPECT_NE(url.find("Guild:%E4%B8%AD"), std::string::npos) << url;
    }
    Array<char> escaped;
    UiWebLinkEscapeGuild(L"a b\x00e9", &escaped);
    EXPECT_EQ(std::string(escaped.Data()), "a_b%C3%A9");
    // The count is the worst-case room, three characters for each byte plus the terminator: 16
    // here, though the text uses 9 and its terminator. Read the result up to its terminator, not
    // by its count.
    EXPECT_EQ(escaped.Count(), 3u * 5u + 1u); // five UTF-8 bytes
}

TEST_F(UiWebLinkTest, TooltipTextDropsTheSchemeAndCutsEncyclopediaLinksToTheHost) {
    struct Case {
        const char* url;
        const wchar_t* want;
    } cases[] = {
        {"https://wiki.example.test/Game_link:Quest_1", L"wiki.example.test"},
        {"HTTP://wiki.example.test/a/b", L"wiki.example.test"},
        {"https://account.example.test/edit?x=1", L"account.example.test/edit?x=1"},
        {"http://www.example.test/", L"www.example.test/"},
        {"www.example.test/page", L"www.example.test/page"},
    };
    // The scheme goes whatever its letter case. The two wiki links also lose their path, while the
    // account and www ones keep path, query and even a lone trailing slash.
    for (const Case& c : cases) {
        wchar_t text[256];
        UiWebLinkTipText(c.url, text, 256);
        EXPECT_EQ(std::wstring(text), c.want) << c.url;
    }
    // The control's own tooltip is set from the first.
    FrameId link = Link();
    EXPECT_TRUE(FrameHasTooltip(FrameGetChild(link, 0)));
}

TEST_F(UiWebLinkTest, LabelMessagesAndNotifications) {
    FrameId link = Link();
    // Starts at 0 so that reading 1 afterwards proves message 77 wrote through the pointer.
    uint32_t one = 0;
    FrameSend(link, 77, reinterpret_cast<intptr_t>(&one), 0);
    EXPECT_EQ(one, 1u);
    FrameSend(link, 78, reinterpret_cast<intptr_t>(TextEncode(1)), 0);
    PumpTexts();
    Array<wchar_t> text;
    // Message 76 fills the caller's array. The texts are pumped before this, so that the label's
    // encoded text 1 has been decoded to "OK".
    FrameSend(link, 76, reinterpret_cast<intptr_t>(&text), 0);
    ASSERT_GT(text.Count(), 0u);
    EXPECT_EQ(std::wstring(text.Data()), L"OK");
    // The label's decoded text is raised as notification 7 with its first argument.
    ClearNotices();
    FrameNotify(FrameGetChild(link, 0), 8, 55, 0);
    const auto n = NoticesOf(7, link);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0].wparam, 55);
    // Style 0x1000 asks for 8 units more height.
    const FrameSize plain = FrameCalcSize(link, FrameSize{400, 400});
    // The tall link gets the same text and the same available size as the plain one, which leaves
    // the style as the reason for the difference in height.
    FrameId tall = Link(kUiWebLinkStyleTall);
    FrameSend(tall, 78, reinterpret_cast<intptr_t>(TextEncode(1)), 0);
    PumpTexts();
    const FrameSize higher = FrameCalcSize(tall, FrameSize{400, 400});
    EXPECT_FLOAT_EQ(higher.h, plain.h + 8.0f);
}

class UiReauthTest : public UiArtHarness {};

TEST_F(UiReauthTest, OneDialogAtATimeAndTheButtonBackHoweverItEnds) {
    FrameId panel = CreateAt(&UiReauthProc, FrameRect{0, 0, 400, 200}, 0, 1);
    Draw();
    const FrameId button = FrameGetChild(panel, 0);
    ASSERT_TRUE(FrameIsValid(button));
    ASSERT_TRUE(FrameIsValid(FrameGetChild(panel, 1)));
    // Child 2 is the dialog's place, and it stays empty until the button is clicked.
    EXPECT_FALSE(FrameGetChild(panel, 2));
    enum End { kReports6, kReports7, kDestroyed };
    // All three endings run on the same panel, so each round also shows that the dialog can be
    // opened again after the previous ending.
    for (End end : {kReports6, kReports7, kDestroyed}) {
        FrameNotify(button, 6, 0, 0);
        // The second click arrives with the dialog already open and must not add another.
        FrameNotify(button, 6, 0, 0);
        const FrameId dialog = FrameGetChild(panel, 2);
        ASSERT_TRUE(FrameIsValid(dialog)) << end;
        EXPECT_TRUE(FrameHasProc(dialog, &UiEmailDialogProc));
        uint32_t dialogs = 0;
        // Walks the children because a lookup by id answers a single frame and would hide a second
        // dialog with the same id.
        for (FrameId c = FrameGetFirstChild(panel); c; c = FrameGetNextChild(c))
            dialogs += FrameGetChildId(c) == 2 ? 1 : 0;
        EXPECT_EQ(dialogs, 1u) << end;
        EXPECT_FALSE(FrameIsEnabled(button)) << end;
        // The change-e-mail control reports 7 (the dialog raises 6) or 6 (the dialog raises 7),
        // or the dialog is destroyed from outside.
        if (end == kDestroyed) FrameDestroy(dialog);
        else FrameNotify(FrameGetChild(dialog, 0), end == kReports6 ? 7 : 6, 0, 0);
        EXPECT_FALSE(FrameIsValid(dialog)) << end;
        EXPECT_TRUE(FrameIsEnabled(button)) << end;
    }
}

TEST_F(UiReauthTest, Layout) {
    FrameId panel = CreateAt(&UiReauthProc, FrameRect{0, 0, 400, 200}, 0, 1);
    Draw();
    const FrameRect c = FrameGetClientRect(panel);
    const FrameRect t = FrameGetFrameRect(FrameGetChild(panel, 1));
    // The text is 300 wide in a client area of 400, so centring puts it (400 - 300) / 2 = 50 from
    // the left. The tolerance leaves room for rounding by one unit.
    EXPECT_NEAR(t.x2 - t.x1, 300.0f, 1.01f);
    EXPECT_NEAR(t.y2 - t.y1, 100.0f, 1.01f);
    EXPECT_NEAR(t.x1 - c.x1, 50.0f, 1.01f);
    const FrameId button = FrameGetChild(panel, 0);
    const FrameRect b = FrameGetFrameRect(button);
    // The button has no fixed width: its wanted size is measured first, and the expected left edge
    // follows from centring that width.
    const FrameSize wanted = FrameCalcSize(button, FrameSize{400, 200});
    EXPECT_NEAR(b.x1 - c.x1, (400.0f - wanted.w) * 0.5f, 1.01f);
}

// The downloader is off here (no file client runs in these tests); the picture files are in
// the harness's archive.
class UiMapPictureTest : public UiArtHarness {
public:
    void SetUp() override {
        DnSetEnabled(0);
        UiArtHarness::SetUp();
        // A fatal failure in the harness's SetUp returns from that function alone, so it has to be
        // checked here before the archive and textures are used.
        if (HasFatalFailure()) return;
        // The control loads its picture with texture flags 0: that texture is loaded (on the
        // file system's workers) before the test, so that the first drawing shows it.
        wchar_t name[8] = {};
        FileIdToName(kUiMapPictureDefault, name);
        m_picture = GrTextureCreateFromFile(name, 0);
        // The deadline turns a picture that does not load into a failed assertion instead of an
        // endless loop. Each round runs the texture update and then yields to let the workers go
        // on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FirstTexel(m_picture) != Border(kUiMapPictureDefault) && std::chrono::steady_clock::now() < deadline) {
            GrTextureUpdate();
            std::this_thread::yield();
        }
        ASSERT_EQ(FirstTexel(m_picture), Border(kUiMapPictureDefault)) << "picture still loading";
    }
    // Undoes SetUp in reverse order. It also runs after a SetUp that failed early, when no texture
    // was created, hence the check for None.
    void TearDown() override {
        if (m_picture != HGrTexture::None) GrTextureClose(m_picture);
        UiArtHarness::TearDown();
        DnSetEnabled(1);
    }
    HGrTexture m_picture = HGrTexture::None;
};

TEST_F(UiMapPictureTest, NoPictureUntilToldDefaultPictureAndSquareSize) {
    // 877 is the id for "none". At creation the map id is passed by address, whereas message 70
    // takes the id itself.
    uint32_t none = 877;
    FrameId f = CreateAt(&UiMapPictureProc, FrameRect{10, 10, 210, 210}, 0, 1, reinterpret_cast<intptr_t>(&none));
    Draw();
    const FrameId picture = FrameGetChild(f, 0);
    ASSERT_TRUE(FrameIsValid(picture));
    EXPECT_TRUE(FrameIsValid(FrameGetChild(f, 1)));
    EXPECT_TRUE(ModelsOf(picture, kUiMapPictureDefault).empty());
    FrameSend(f, 70, 0, 0);
    // The picture was already drawn empty, so it is invalidated to have the next Draw draw it
    // again.
    FrameInvalidate(picture);
    Draw();
    EXPECT_FALSE(ModelsOf(picture, kUiMapPictureDefault).empty());
    // Created with map 0: the default picture at once; no caption with style 0x2000.
    uint32_t zero = 0;
    FrameId g = CreateAt(&UiMapPictureProc, FrameRect{220, 10, 420, 210}, kUiMapPictureNoCaption, 2,
                         reinterpret_cast<intptr_t>(&zero));
    Draw();
    EXPECT_FALSE(ModelsOf(FrameGetChild(g, 0), kUiMapPictureDefault).empty());
    EXPECT_FALSE(FrameGetChild(g, 1));
    // Square: the smaller side.
    const FrameSize s = FrameCalcSize(f, FrameSize{300, 200});
    EXPECT_FLOAT_EQ(s.w, 200.0f);
    EXPECT_FLOAT_EQ(s.h, 200.0f);
    // Ids from outside beyond the table give no picture file and are logged.
    const size_t lines = LogLines().size();
    EXPECT_EQ(UiMapPictureFileId(5000), 0u);
    EXPECT_GT(LogLines().size(), lines);
    // The same bad id through the message has no expected value: the control just has to take it
    // without stopping the test.
    FrameSend(f, 70, 5000, 0);
}

} // namespace

} // namespace ui_ui_link_reauth_map_test
