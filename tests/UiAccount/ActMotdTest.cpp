// The message-of-the-day panel: flag tokens and the player's mask, the seasonal calendar (both
// ends strict, the year's turn), the weekly rotations (the week turns on Monday 15:00 UTC), and
// the panel on the UI harness with an announcements file in the scratch archive and a clock the
// test drives: entries filtered by language and territory, the unknown token dropped and
// logged, the wait for the territory, expand and collapse, links opened only as web addresses.
#include "Engine/Frames/FrTest.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Os/OsTime.h"
#include "Ui/Account/ActAccountCalls.h"
#include "Ui/Account/ActFrLogin.h"
#include "Ui/Account/ActMotd.h"
#include "Ui/Account/ActTest.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiaccount_act_motd_test {

namespace {

// Tests the message of the day in two layers. The first calls the flag parser, the calendar and
// the weekly rotation directly with fixed times; the second builds the panel on the harness and
// reads its rows. The panel tests share one static record: it feeds the panel its clock, the
// greeting's territory and the transfer state, and it collects sounds and opened addresses. That
// record, the language and the stored file are set before Make where the first list depends on
// them, because entries are filtered while the list is built; later changes reach the panel
// through posted events.
uint64_t FileTimeAt(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute = 0,
                    uint32_t second = 0) {
    const OsDate date{year, month, day, 0, hour, minute, second};
    return OsTimeFromDate(&date);
}

// The rotation counts whole minutes from 1 January 2001, 00:00. Monday 4 June 2001 at 15:00 is 154
// days and 15 hours later: 154 * 1440 + 900 = 222660, the start of week 0 in the tests below.
uint32_t MinutesAt(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute = 0) {
    return TimeFileTimeToSeconds(FileTimeAt(year, month, day, hour, minute)) / 60;
}

TEST(ActMotdFlags, TokensAndMask) {
    struct Case {
        const wchar_t* text;
        bool ok;
        uint32_t bits;
        std::wstring unknown;
    };
    const std::wstring longToken(300, L'x');
    // A language sets bit n and a territory bit 16 + n: German is 3 and gives 0x8, Europe is 2 and
    // gives 0x40000. Case is ignored. A quote joins words with blanks into one token and may stay
    // open to the end of the text. An unknown token fails the parse and is handed back, cut to
    // kMotdTokenMost characters.
    const Case cases[] = {
        {L"", true, 0, L""},
        {L"  \t ", true, 0, L""},
        {L"LangGerman LocEurope", true, 0x8 | 0x40000, L""},
        {L"\"langgerman\"\tLANGFRENCH", true, 0x8 | 0x4, L""},
        {L"LangCHT LangCHS LocCHN", true, 0x40 | 0x80 | 0x400000, L""},
        {L"\"LocKorea", true, 0x20000, L""},
        {L"LangEnglish LangKlingon LocJPN", false, 0, L"LangKlingon"},
        {L"\"Lang German\"", false, 0, L"Lang German"},
        {longToken.c_str(), false, 0, longToken.substr(0, kMotdTokenMost)},
    };
    for (const Case& c : cases) {
        // The odd start value proves that empty text writes 0. After a failure the bits are not
        // compared; the unknown token is read instead.
        uint32_t bits = 99;
        wchar_t unknown[kMotdTokenMost + 1];
        EXPECT_EQ(ActMotdParseFlags(c.text, &bits, unknown), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(bits, c.bits) << c.text;
        else EXPECT_EQ(std::wstring(unknown), c.unknown) << c.text;
    }
    EXPECT_EQ(ActMotdMask(3, 2), 0x8u | 0x40000u);
    EXPECT_EQ(ActMotdMask(6, 3), 0x40u | 0x80000u);
    // Territory -1 gives the same bit as territory 0, 0x10000; 40 is past both ranges and gives no
    // bit.
    EXPECT_EQ(ActMotdMask(0, -1), 0x1u | 0x10000u);
    EXPECT_EQ(ActMotdMask(40, 40), 0u);
}

TEST(ActMotdFlags, ExactAndPartial) {
    // Exact flags must all be in the player's mask, while one shared partial flag is enough.
    // German in territory 0 has the mask 0x10008: it lacks 0x40000, so exact fails, but it shares
    // 0x8 with 0xC, so partial passes.
    const uint32_t germanEurope = 0x8 | 0x40000, partialLangs = 0x8 | 0x4;
    struct Case {
        uint32_t language;
        int32_t territory;
        bool exact;   // "LangGerman LocEurope"
        bool partial; // "LangGerman LangFrench"
    };
    for (const Case& c : {Case{3, 2, true, true}, Case{3, 0, false, true}, Case{2, 2, false, true},
                          Case{2, 4, false, true}, Case{0, 2, false, false}}) {
        const uint32_t mask = ActMotdMask(c.language, c.territory);
        EXPECT_EQ(ActMotdPasses(mask, germanEurope, 0), c.exact) << c.language << " " << c.territory;
        EXPECT_EQ(ActMotdPasses(mask, 0, partialLangs), c.partial) << c.language << " " << c.territory;
        // An entry without flags is for every player.
        EXPECT_TRUE(ActMotdPasses(mask, 0, 0));
    }
}

TEST(ActMotdCalendar, BothEndsStrictAndTheTurnOfTheYear) {
    struct Case {
        uint64_t at;
        std::vector<uint32_t> headers;
    };
    // File times count in units of 100 ns, so a second is ten million.
    const uint64_t second = 10000000ull;
    // The winter entry runs from 12 December 20:00 to 2 January 20:00, across the new year, and is
    // absent at both of those exact moments. On the April and October days two entries are active
    // at once, and their order is compared too: October gives 99855 before 99853.
    const Case cases[] = {
        {FileTimeAt(2026, 12, 12, 20), {}},
        {FileTimeAt(2026, 12, 12, 20) + second, {99859}},
        {FileTimeAt(2026, 12, 31, 23, 59, 59), {99859}},
        {FileTimeAt(2027, 1, 1, 0) + second, {99859}},
        {FileTimeAt(2027, 1, 2, 19, 59, 59), {99859}},
        {FileTimeAt(2027, 1, 2, 20), {}},
        {FileTimeAt(2027, 4, 16, 12), {99841, 99843}},
        {FileTimeAt(2027, 10, 15, 12), {99855, 99853}},
        {FileTimeAt(2027, 6, 1, 12), {}},
    };
    for (const Case& c : cases) {
        ActMotdTexts out[kMotdCalendarCount];
        const uint32_t n = ActMotdCalendar(c.at, out);
        std::vector<uint32_t> headers;
        for (uint32_t i = 0; i < n; ++i) {
            headers.push_back(out[i].header);
            EXPECT_EQ(out[i].body, out[i].header + 1);
        }
        EXPECT_EQ(headers, c.headers) << c.at;
    }
}

TEST(ActMotdRotation, WeeksTurnOnMondayAfternoon) {
    // 2001-06-04 15:00 UTC starts week 0.
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationA, 222660), 12u);
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationB, 222660), 28u);
    // One minute earlier belongs to the week before week 0, so the rotation must also give a value
    // for times ahead of its starting point.
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationA, 222659), 128u);
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationB, 222659), 30u);
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationA, 222660 + 10080), 130u);
    // A week has 7 * 24 * 60 = 10080 minutes; after six of them rotation B is back at 28.
    EXPECT_EQ(ActMotdRotationValue(kMotdRotationB, 222660 + 6 * 10080), 28u);
    // Monday 2026-12-14: the value of the week before until 15:00, the next from then on; the
    // whole week after keeps it.
    const uint32_t before = MinutesAt(2026, 12, 14, 14, 59), at = MinutesAt(2026, 12, 14, 15),
                   sunday = MinutesAt(2026, 12, 21, 14, 59);
    // The third time is Monday 21 December at 14:59, the last minute of the week that began on the
    // 14th at 15:00, so it must give the same value as that start.
    for (uint32_t r : {uint32_t(kMotdRotationA), uint32_t(kMotdRotationB)}) {
        EXPECT_NE(ActMotdRotationValue(r, before), ActMotdRotationValue(r, at)) << r;
        EXPECT_EQ(ActMotdRotationValue(r, sunday), ActMotdRotationValue(r, at)) << r;
    }
    ActMotdTexts t{};
    ASSERT_TRUE(ActMotdRotation(kMotdRotationA, 222660, &t));
    EXPECT_EQ(t.header, 100069u);
    EXPECT_EQ(t.body, 100070u);
    ASSERT_TRUE(ActMotdRotation(kMotdRotationB, 222660 + 3 * 10080, &t));
    EXPECT_EQ(t.header, 100067u);
}

// ---- The panel ----

struct PanelWorld {
    uint64_t now = 0;
    // -1 stands for no greeting yet, when the panel has no territory to filter by.
    int greetingStatus = 0;
    uint32_t territory = 0;
    int transfer = 0; // the account server's transfer: -1 until it ended
    std::vector<std::wstring> sounds;
    std::vector<std::string> urls;
};
PanelWorld& World() {
    static PanelWorld w;
    return w;
}

uintptr_t Sound(const wchar_t* name, uint32_t) {
    World().sounds.emplace_back(name ? name : L"");
    return 1;
}

intptr_t UrlListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgUrlOpen) {
        // The address arrives as a narrow string in wparam and is copied at once, so the record
        // does not depend on the sender's buffer.
        World().urls.emplace_back(reinterpret_cast<const char*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Each section tries one rule: ChatFilter has no header and gives no row, Everyone has no flags,
// German needs both of its flags, Bad holds an unknown token and is dropped, and Either needs one
// of two languages. The two links differ in kind: a web address and a local file.
const char kFile[] =
    "[ChatFilter]\r\n"
    "badword=Censor\r\n"
    "[Everyone]\r\n"
    "header=For all\r\n"
    "text=Read <a=1>http://example.invalid/news</a> or <a=2>file:///c:/secret</a>\r\n"
    "[German]\r\n"
    "exact=LangGerman LocEurope\r\n"
    "header=Only German Europe\r\n"
    "text=Hallo\r\n"
    "[Bad]\r\n"
    "exact=LangGerman LangKlingon\r\n"
    "header=Never\r\n"
    "[Either]\r\n"
    "partial=\"LangGerman\" LangFrench\r\n"
    "header=Either language\r\n";

class ActMotdPanelTest : public UiHarness {
public:
    std::string StringSource() const override {
        // Text 8 hands its parameter through unchanged, which is what Literal builds on.
        std::string s = "language 0\n8 %str1%\n33250 News\n";
        for (uint32_t id = 99835; id <= 99860; ++id) s += std::to_string(id) + " Season " + std::to_string(id) + "\n";
        for (uint32_t id = 100057; id <= 100086; ++id) s += std::to_string(id) + " Week " + std::to_string(id) + "\n";
        return s;
    }
    void SetUp() override {
        UiHarness::SetUp();
        World() = PanelWorld{};
        World().now = FileTimeAt(2027, 6, 1, 12); // no seasonal entry
        ActMotdSetClock([] { return World().now; });
        ActAccountCalls calls{};
        calls.serverGreeting = [](uint32_t* v) {
            *v = World().territory;
            return World().greetingStatus;
        };
        calls.announcementsState = [] { return World().transfer; };
        UiTestSetAccountCalls(&calls);
        UiTestHooks hooks{};
        hooks.installTerritory = [] { return int32_t(0); };
        UiTestSetHooks(&hooks);
        UiNeighbours n{};
        n.version = kUiNeighboursVersion;
        n.SndPlay = &Sound;
        UiNeighboursSet(&n);
        FrameSubscribe(FrameCreate(Parent(), 0, 90, &UrlListenerProc, 0, nullptr), kUiMsgUrlOpen);
    }
    void TearDown() override {
        // The language is global and one test changes it, so it goes back to 0 for the tests that
        // follow.
        TextSetLanguage(0);
        UiNeighboursSet(nullptr);
        UiTestSetAccountCalls(nullptr);
        UiTestSetHooks(nullptr);
        ActMotdSetClock(nullptr);
        UiHarness::TearDown();
    }
    void StoreFile(const std::string& text) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, kMotdFile, 0, kFileAccessWrite, &err);
        // A failed assertion here leaves only this helper, not the calling test. The handle is
        // closed below before a panel reads the file.
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, text.data(), uint32_t(text.size())), 1);
        HandleClose(f);
    }
    FrameId Make() {
        const FrameId p = FrameCreate(Parent(), 0, 4, &ActMotdPanelProc, 0, L"Motd");
        FrameSetRect(p, FramePoint{600, 80}, FrameSize{380, 500});
        // Half a second of frames lets the list be built and the panel fade in, so callers see its
        // final alpha.
        Advance(0.5f);
        return p;
    }
    static FrameId List(FrameId panel) { return CtlViewGetContent(FrameGetChild(panel, kMotdChildList)); }
    static std::vector<FrameId> Rows(FrameId panel) {
        std::vector<FrameId> rows;
        const FrameId list = List(panel);
        // Rows have ids from 0 without gaps; the first missing id ends the loop, and a missing
        // list gives no rows.
        for (uint32_t id = 0; list && FrameGetChild(list, id); ++id) rows.push_back(FrameGetChild(list, id));
        return rows;
    }
    static std::wstring Source(FrameId row) {
        Array<wchar_t> text;
        // The header's coded source is read, not its shown text, so it can be compared with
        // Literal or TextEncode without waiting for texts to resolve.
        CtlTextMlGetSource(FrameGetChild(row, kMotdEntryChildHeader), &text);
        return text.Count() ? std::wstring(text.Data()) : std::wstring();
    }
    static std::wstring Literal(const wchar_t* text) { return TextEncodeParams(8, kTextParamStr1, text, 0u); }
    static uint32_t Expanded(FrameId row) {
        uint32_t expanded = 99;
        FrameSend(row, kMotdEntryMsgExpanded, 0, reinterpret_cast<intptr_t>(&expanded));
        return expanded;
    }
    PrefsOnTempFile m_prefs;
};

TEST_F(ActMotdPanelTest, FileEntriesByLanguageAndTerritoryThenTheRotations) {
    StoreFile(kFile);
    struct Case {
        uint32_t language;
        uint32_t territory;
        std::vector<const wchar_t*> headers;
    };
    // German in Europe passes all three valid sections; German in territory 0 loses the exact one;
    // French in Europe fails the exact one on its language but passes the partial one.
    const Case cases[] = {
        {0, 0, {L"For all"}},
        {3, 2, {L"For all", L"Only German Europe", L"Either language"}},
        {3, 0, {L"For all", L"Either language"}},
        {2, 2, {L"For all", L"Either language"}},
    };
    for (const Case& c : cases) {
        TextSetLanguage(c.language);
        World().territory = c.territory;
        // The lines are cleared for each pass, so the count of 1 below is this panel's own: the
        // bad section is logged whatever the player's language.
        HvLogLines::Lines().clear();
        const FrameId panel = Make();
        const auto rows = Rows(panel);
        ASSERT_EQ(rows.size(), c.headers.size() + 2) << c.language;
        for (size_t i = 0; i < c.headers.size(); ++i) EXPECT_EQ(Source(rows[i]), Literal(c.headers[i])) << i;
        // The week's two rotation entries follow.
        ActMotdTexts a{}, b{};
        const uint32_t minutes = TimeFileTimeToSeconds(World().now) / 60;
        ASSERT_TRUE(ActMotdRotation(kMotdRotationA, minutes, &a));
        ASSERT_TRUE(ActMotdRotation(kMotdRotationB, minutes, &b));
        EXPECT_EQ(Source(rows[c.headers.size()]), std::wstring(TextEncode(a.header)));
        EXPECT_EQ(Source(rows[c.headers.size() + 1]), std::wstring(TextEncode(b.header)));
        // Only the first entry starts expanded.
        EXPECT_EQ(Expanded(rows[0]), 1u);
        EXPECT_EQ(Expanded(rows[1]), 0u);
        EXPECT_EQ(HvLogLines::Count(L"Unknown flag token 'LangKlingon' in MotD file"), 1u);
        EXPECT_FLOAT_EQ(FrameGetAlpha(panel), 1.0f);
        FrameDestroy(panel);
    }
}

TEST_F(ActMotdPanelTest, PanelFrameAndMargins) {
    const FrameId panel = Make();
    const FrameMargins m = FrameGetMargins(panel);
    EXPECT_EQ(m.left, 16.0f);
    EXPECT_EQ(m.bottom, 16.0f);
    EXPECT_EQ(m.right, 16.0f);
    EXPECT_EQ(m.top, 16.0f);
    // Nine parts of the panel texture over the whole frame rectangle on layer 0.
    const auto parts = Models(panel, 0);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_FLOAT_EQ(parts[0].rect.x2 - parts[0].rect.x1, 380.0f);
    EXPECT_FLOAT_EQ(parts[0].rect.y2 - parts[0].rect.y1, 500.0f);
    EXPECT_NE(FrameGetChildByName(panel, L"Announce"), 0u);
    EXPECT_NE(FrameGetChildByName(panel, L"List"), 0u);
}

TEST_F(ActMotdPanelTest, MalformedFilesOnlyLoseTheirEntries) {
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    std::string binary("\xFF\xFE\x00\xD8[\x00\x00\x00]\x01\x02", 12);
    std::string unterminated = "[Open\r\nheader=No closing bracket\r\n[x]\r\nexact=\"LangEnglish";
    // Two overlong values: a header of 70000 characters and a flag token of 400, which the log
    // shows cut to kMotdTokenMost.
    std::string longValue = "[Long]\r\nheader=" + std::string(70000, 'h') + "\r\npartial=" + std::string(400, 'L') + "\r\n";
    for (const std::string* file : {&binary, &unterminated, &longValue}) {
        StoreFile(*file);
        HvLogLines::Lines().clear();
        const FrameId panel = Make();
        const auto rows = Rows(panel);
        ASSERT_GE(rows.size(), 2u);
        // The weekly entries always follow whatever the file gave.
        ActMotdTexts b{};
        ASSERT_TRUE(ActMotdRotation(kMotdRotationB, TimeFileTimeToSeconds(World().now) / 60, &b));
        EXPECT_EQ(Source(rows.back()), std::wstring(TextEncode(b.header)));
        FrameDestroy(panel);
    }
    EXPECT_EQ(HvLogLines::Count(L"Unknown flag token '" + std::wstring(kMotdTokenMost, L'L') + L"' in MotD file"), 1u);
}

TEST_F(ActMotdPanelTest, CalendarEntriesComeBeforeTheRotations) {
    // 20 December lies in the winter window, so one seasonal row comes before the two weekly ones.
    World().now = FileTimeAt(2027, 12, 20, 12);
    const FrameId panel = Make(); // no file in the archive: only the compiled-in entries
    const auto rows = Rows(panel);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Source(rows[0]), std::wstring(TextEncode(99859)));
}

TEST_F(ActMotdPanelTest, UnknownTerritoryWaitsForTheServer) {
    StoreFile(kFile);
    World().greetingStatus = -1;
    const FrameId panel = Make();
    EXPECT_TRUE(Rows(panel).empty());
    EXPECT_FLOAT_EQ(FrameGetAlpha(panel), 0.0f);
    // Another event changes nothing; the territory builds the list.
    World().greetingStatus = 0;
    World().territory = 2;
    // Event 51 tells of an arrived file. A panel on its own does not build its list on it, even
    // though the greeting could now give a territory; event 10 brings the territory that starts
    // the build.
    PostEvent(51, 0, {});
    Advance(0.5f);
    EXPECT_TRUE(Rows(panel).empty());
    std::vector<uint8_t> territory(4);
    // Four bytes with the lowest first make the value 2, Europe.
    territory[0] = 2;
    PostEvent(10, 0, territory);
    Advance(0.5f);
    // English in Europe passes only the section without flags; the two weekly rows make three.
    EXPECT_EQ(Rows(panel).size(), 3u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(panel), 1.0f);
}

TEST_F(ActMotdPanelTest, FileArrivingLaterRebuildsTheLoginScreensPanel) {
    World().territory = 2;
    const FrameId frame = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    FrameSetRect(frame, FramePoint{0, 0}, FrameSize{1024, 768});
    Advance(0.5f);
    const FrameId panel = FrameGetChild(frame, kActFrLoginChildMotd);
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(Rows(panel).size(), 2u); // the weekly entries only
    StoreFile(kFile);
    // Here the panel belongs to the login frame, and the arrival does rebuild it: the list grows
    // from 2 rows to 3 while the panel frame stays the same.
    PostEvent(51, 0, {});
    Advance(0.5f);
    EXPECT_EQ(FrameGetChild(frame, kActFrLoginChildMotd), panel);
    const auto rows = Rows(panel);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Source(rows[0]), Literal(L"For all"));
}

// The panel tells whether its list holds what the account server's transfer brought: the build
// that the transfer's end asks for does.
TEST_F(ActMotdPanelTest, TheStateTellsABuildAfterTheTransfer) {
    World().territory = 2;
    // The transfer has not ended when the first list is built, so the panel must report its two
    // weekly rows as built before that end.
    World().transfer = -1;
    const FrameId frame = FrameCreate(Parent(), 0x80, 0, &ActFrLoginProc, 0, nullptr);
    FrameSetRect(frame, FramePoint{0, 0}, FrameSize{1024, 768});
    Advance(0.5f);
    const FrameId panel = FrameGetChild(frame, kActFrLoginChildMotd);
    ASSERT_NE(panel, 0u);
    ActMotdPanelState state{9, 9, 9};
    FrameSend(panel, kMotdPanelMsgState, 0, reinterpret_cast<intptr_t>(&state));
    EXPECT_EQ(state.rows, 2u);
    EXPECT_EQ(state.fileRows, 0u);
    EXPECT_EQ(state.afterTransfer, 0u);
    StoreFile(kFile);
    World().transfer = 0;
    PostEvent(51, 0, {});
    Advance(0.5f);
    FrameSend(panel, kMotdPanelMsgState, 0, reinterpret_cast<intptr_t>(&state));
    EXPECT_EQ(state.rows, 3u);
    EXPECT_EQ(state.fileRows, 1u);
    EXPECT_EQ(state.afterTransfer, 1u);
}

// Header and body are shown whole, exactly as the file holds them: their commas (where the
// profile splits a value) and the blanks after them, or none, included.
TEST_F(ActMotdPanelTest, TextsWithCommasAreShownWhole) {
    const std::wstring body = L"This world runs on your own machine: a file server on 127.0.0.2 sent the 1,000 files "
                              L"you just saw arrive,  and an account server on 127.0.0.1 sent these announcements.";
    StoreFile("[Long]\r\nheader=One, two,three\r\ntext=" + std::string(body.begin(), body.end()) +
              "\r\n[Quoted]\r\nheader=\"Kept, as quoted\"\r\ntext=Plain\r\n");
    const FrameId panel = Make();
    // The shown body is read below, and unlike a coded source it has to be resolved first.
    PumpTexts();
    Advance(0.1f);
    const auto rows = Rows(panel);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(Source(rows[0]), Literal(L"One, two,three"));
    Array<wchar_t> shown;
    CtlTextMlGetText(FrameGetChild(rows[0], kMotdEntryChildBody), &shown);
    ASSERT_GT(shown.Count(), 0u);
    EXPECT_EQ(std::wstring(shown.Data()), body);
    // The quotes around the value are taken off; the comma inside stays.
    EXPECT_EQ(Source(rows[1]), Literal(L"Kept, as quoted"));
}

TEST_F(ActMotdPanelTest, ExpandCollapseAndLinks) {
    StoreFile(kFile);
    const FrameId panel = Make();
    PumpTexts();
    Advance(0.1f);
    const auto rows = Rows(panel);
    ASSERT_GE(rows.size(), 2u);
    const FrameId first = rows[0], second = rows[1];
    const float collapsed = FrameCalcSize(second, FrameSize{0, 0}).h;
    // The button's press and the header's press or link toggle, each with the sound.
    const FrameId button = FrameGetChild(second, kMotdEntryChildExpand);
    // The row toggles on the press. It is still expanded after the release, so the click that
    // follows does not turn it back.
    PressOn(button);
    ReleaseOn(button);
    EXPECT_EQ(Expanded(second), 1u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(second, kMotdEntryChildBody)));
    EXPECT_GT(FrameCalcSize(second, FrameSize{0, 0}).h, collapsed);
    FrameNotify(FrameGetChild(second, kMotdEntryChildHeader), 7, 0, 0);
    EXPECT_EQ(Expanded(second), 0u);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(second, kMotdEntryChildBody)));
    FrameNotify(button, 6, 0, 0); // the click itself toggles nothing
    EXPECT_EQ(Expanded(second), 0u);
    ASSERT_EQ(World().sounds.size(), 2u);
    EXPECT_EQ(World().sounds[0], std::wstring(UiFileName(kMotdSound)));
    // Links: a web address is opened, anything else refused.
    const FrameId body = FrameGetChild(first, kMotdEntryChildBody);
    // The number names the link by its tag in the text: 1 is the web address, 2 the local file,
    // and 7 does not occur there. One address reaches the listener.
    FrameNotify(body, 7, 1, 0);
    FrameNotify(body, 7, 2, 0);
    FrameNotify(body, 7, 7, 0);
    ASSERT_EQ(World().urls.size(), 1u);
    EXPECT_EQ(World().urls[0], "http://example.invalid/news");
}

} // namespace

} // namespace uiaccount_act_motd_test
