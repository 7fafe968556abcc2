// The interface core: the neighbour and screen tables, the language slots, the UI context with
// the district counts, the small services of the public entry, the error texts and the message
// boxes. Outside facts (territories, the account connection, alerts) come from the test hooks;
// the neighbours are a recorder.
#include "tests/Ui/UiArtHarness.h"

#include "Base/rtl/Time.h"
#include "Core/LangApi.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/UiApi.h"
#include "Ui/UiApiInternal.h"
#include "Ui/UiContext.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiError.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/UiTest.h"
#include "Evt/EvtTest.h"

#include <string>
#include <vector>

namespace {

// ---- Recorders -------------------------------------------------------------------------------

struct Facts {
    // The hooks read these values at the moment of the call, so a test can change one between two
    // steps and the next call sees it.
    int32_t install = 0;
    int32_t login = 0;
    int32_t territory = 0;
    bool connectionUp = true;
    uint32_t screen = kUiScreenCodeNoGame; // what the "Game" frame stand-in answers (10: none)
    uint32_t sessionFlag3 = 0;
    uint32_t districtLanguage = 0;
    // All zero stands for no service address: the recorder's MissionCliServerAddress then returns
    // 0.
    ExeSockAddr serviceAddress{};
    std::vector<std::string> calls;
    std::vector<uint32_t> requests; // kind, map, territory per request
};
// The hooks and table entries are lambdas without captures, so this pointer is their only way to
// the running test's facts.
Facts* s_facts = nullptr;

// Frames destroyed by the harness after the test may still notify: nothing is recorded then.
void Note(const std::string& s) {
    if (s_facts) s_facts->calls.push_back(s);
}

// The query hooks read s_facts without a null check, unlike those that only call Note. They may
// therefore be installed only while s_facts is set, which the order in SetUp and TearDown keeps.
UiTestHooks Hooks() {
    UiTestHooks h{};
    h.alertShow = [](const char*, int page) { Note("alert " + std::to_string(page)); };
    h.alertAsk = [](const char*, const char*, int) { Note("ask"); return 1; };
    h.installTerritory = [] { return s_facts->install; };
    h.loginTerritory = [] { return s_facts->login; };
    h.territory = [] { return s_facts->territory; };
    h.accountConnectionUp = [] { return s_facts->connectionUp; };
    h.login = [] { Note("login"); };
    h.requestDistrictCounts = [](uint32_t kind, uint32_t map, uint32_t territory) {
        // Three numbers are appended per request, so a size of 3 means one request sent and 6
        // means two.
        s_facts->requests.insert(s_facts->requests.end(), {kind, map, territory});
    };
    return h;
}

// Entries not assigned here keep the table's empty answers, as the first test below shows for a
// partial table.
UiNeighbours Recorder() {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.SndPlay = [](const wchar_t*, uint32_t flags) -> uintptr_t {
        Note("play " + std::to_string(flags));
        // A value of its own, so a test can tell that the caller hands the entry's result on.
        return 7;
    };
    t.MissionCliGetSessionFlag3 = [] { return s_facts->sessionFlag3; };
    t.MissionCliGetDistrictLanguage = [] { return s_facts->districtLanguage; };
    t.MissionCliSetTextLanguage = [](int32_t l) { Note("text " + std::to_string(l)); };
    t.MissionCliSetAudioLanguage = [](int32_t l) { Note("audio " + std::to_string(l)); };
    // The 3 comes back as the first number of a recorded district request, and CountsAnswer writes
    // the same kind into its record.
    t.MissionCliDistrictKind = [](uint32_t, uint32_t) { return 3u; };
    t.MissionCliServerAddress = [](ExeSockAddr* out) {
        *out = s_facts->serviceAddress;
        // The address is copied out in either case; the return value is 1 only when its IP is not
        // zero.
        return ExeAddrGetIp(out) != 0 ? 1u : 0u;
    };
    t.GmContextCreate = [] { Note("game context"); };
    t.AtnContextCreate = [] { Note("tournament context"); };
    t.GuildContextCreate = [] { Note("guild context"); };
    t.GmHelpGuideContextCreate = [] { Note("help context"); };
    t.ObContextCreate = [] { Note("observer context"); };
    t.GmPersonListCreate = [] { Note("person list"); };
    t.GmContextDestroy = [] { Note("contexts destroyed"); };
    t.GmContextReset = [] { Note("contexts reset"); };
    t.GmPrefRange = [](uint32_t, int32_t* lo, int32_t* hi) {
        *lo = 1;
        *hi = 9;
    };
    return t;
}

// The "Game" frame's answer to the screen query.
intptr_t ScreenAnswerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The query passes a pointer in lparam, and the answer is written through it, not returned.
    // Other messages take the default handling.
    if (msg->code == kUiMsgScreenQuery) {
        *reinterpret_cast<uint32_t*>(lparam) = s_facts->screen;
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Tests here share process-wide state: the hooks, the neighbour table, the language slots and the
// frame limit. SetUp brings each to a known start or notes its value, and TearDown puts it back,
// so the tests do not depend on their order.
class UiCoreTest : public UiArtHarness {
public:
    bool WithArt() const override { return false; }
    // After the language line, each row is a text id and its string. The message box tests show
    // text 1.
    std::string StringSource() const override { return "language 0\n1 OK\n23 OK\n24 Cancel\n"; }
    void SetUp() override {
        UiArtHarness::SetUp();
        // Set before the hooks and the table are installed, since their lambdas read through it.
        s_facts = &m_facts;
        const UiTestHooks hooks = Hooks();
        UiTestSetHooks(&hooks);
        const UiNeighbours table = Recorder();
        UiNeighboursSet(&table);
        UiLanguageReset();
        // The limit is process-wide and one test changes it, so the value found here is put back
        // in TearDown.
        m_frameLimit = EvtGetFrameLimit();
    }
    void TearDown() override {
        // The context goes first, while the table still has its recorder entries, because
        // destroying it calls one of them. The call is made even by tests that created no context
        // or have already destroyed it.
        UiContextDestroy();
        UiLanguageReset();
        // What the tests changed of the process-wide text language and frame limit.
        TextSetLanguage(0);
        EvtSetFrameLimit(m_frameLimit);
        UiNeighboursSet(nullptr);
        UiTestSetHooks(nullptr);
        // Cleared before the harness destroys the remaining frames, so that a late notice reaches
        // Note and is dropped instead of being written to facts about to go away.
        s_facts = nullptr;
        UiArtHarness::TearDown();
    }
    // A stand-in "Game" frame answering the screen query with m_facts.screen.
    void AnswerScreen(uint32_t code) {
        m_facts.screen = code;
        // The frame is made once per test. Later calls only change the answer, which lets the
        // language test walk through many screens with one frame.
        if (!m_game) {
            m_game = Create(&ScreenAnswerProc, 0, 90);
            FrameSubscribe(m_game, kUiMsgScreenQuery);
        }
    }
    // Compares whole entries and ignores order and number of occurrences. Tests that depend on a
    // new call clear the list first.
    bool Called(const std::string& s) const {
        for (const std::string& c : m_facts.calls)
            if (c == s) return true;
        return false;
    }
    Facts m_facts;
    FrameId m_game = 0;
    uint32_t m_frameLimit = 0;
};

// ---- Neighbour and screen tables -------------------------------------------------------------------

TEST_F(UiCoreTest, EmptyNeighbourEntriesAnswerAsForNothing) {
    // A null table takes the recorder out, leaving every entry at its empty answer.
    UiNeighboursSet(nullptr);
    const UiNeighbours& nb = UiNb();
    EXPECT_EQ(nb.SndPlay(L"x", 0), 0u);
    EXPECT_EQ(nb.MapGetOption(1), 0u);
    EXPECT_EQ(nb.MapLoad(L"x", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(nb.ModelCreate(L"x", Vector3{0, 0, 0}, 0, nullptr), HModel::None);
    nb.SndUpdate();
    nb.MapUnload();
    EXPECT_EQ(nb.PostProcStart(), 0u);
    // The empty entry answers 17 here, not 0 like the number entries around it; the recorder's
    // answer would have been 3.
    EXPECT_EQ(nb.MissionCliDistrictKind(5, 0), 17u);
    ExeSockAddr a;
    // Filled with a pattern so that the zero IP below can only come from the empty entry clearing
    // the address, not from memory that was zero already.
    memset(&a, 0xCD, sizeof a);
    EXPECT_EQ(nb.MissionCliServerAddress(&a), 0u);
    EXPECT_EQ(ExeAddrGetIp(&a), 0u);
    // These entries return nothing; the check is that calling them unbound comes back at all.
    nb.GmContextCreate();
    nb.ModelEffectsLoad(206255, nullptr);
    // A partial table: the given entry answers, the others stay empty.
    UiNeighbours partial{};
    partial.version = kUiNeighboursVersion;
    partial.SndPlay = [](const wchar_t*, uint32_t) -> uintptr_t { return 5; };
    EXPECT_TRUE(UiNeighboursSet(&partial));
    EXPECT_EQ(UiNb().SndPlay(L"x", 0), 5u);
    EXPECT_EQ(UiNb().MissionCliGetDistrictLanguage(), 0u);
    EXPECT_TRUE(UiNeighbourIsBound(kUiN_SndPlay));
    EXPECT_FALSE(UiNeighbourIsBound(kUiN_SndUpdate));
    EXPECT_STREQ(UiNeighbourName(kUiN_SndPlay), "SndPlay");
    // The count is one past the last entry and has no name.
    EXPECT_EQ(UiNeighbourName(kUiNeighbourCount), nullptr);
}

TEST_F(UiCoreTest, ANeighbourTableOfAnotherVersionIsRefusedWhole) {
    UiNeighbours kept{};
    kept.version = kUiNeighboursVersion;
    kept.SndPlay = [](const wchar_t*, uint32_t) -> uintptr_t { return 5; };
    ASSERT_TRUE(UiNeighboursSet(&kept));
    // One below, one above and zero: the version has to match exactly, and a newer table is
    // refused like an older one.
    for (uint32_t version : {kUiNeighboursVersion - 1, kUiNeighboursVersion + 1, 0u}) {
        SCOPED_TRACE(version);
        // Only lines written after this point are searched, so the refusal of the previous version
        // cannot satisfy this pass.
        const size_t before = LogLines().size();
        UiNeighbours other{};
        other.version = version;
        other.SndPlay = [](const wchar_t*, uint32_t) -> uintptr_t { return 9; };
        // The table in force leaves this entry empty. Had the refused table been bound entry by
        // entry, the answer would be 3 and not 0.
        other.MapGetOption = [](uint32_t) { return 3u; };
        EXPECT_FALSE(UiNeighboursSet(&other));
        // Nothing of it is bound: the table in force stays.
        EXPECT_EQ(UiNb().SndPlay(L"x", 0), 5u);
        EXPECT_EQ(UiNb().MapGetOption(1), 0u);
        EXPECT_FALSE(UiNeighbourIsBound(kUiN_MapGetOption));
        bool named = false;
        for (size_t i = before; i < LogLines().size(); ++i)
            named = named || (LogLines()[i].find(L"UiNeighbours") != std::wstring::npos &&
                              LogLines()[i].find(L"refused") != std::wstring::npos);
        EXPECT_TRUE(named) << "the refusal names the table";
    }
    UiNeighboursSet(nullptr);
}

// Adds nothing to the default handling; the screen test needs only its address, to recognise it in
// the table.
intptr_t RecordingScreenProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiCoreTest, UnsetScreensGetAPlaceholderLoggedOnce) {
    // Setting null takes the procedure out, so the test starts from an unset screen whatever ran
    // before it.
    UiScreenProcSet(kUiScreenStore, nullptr);
    EXPECT_FALSE(UiScreenProcIsSet(kUiScreenStore));
    EXPECT_EQ(UiScreenProcGet(kUiScreenStore), &UiScreenPlaceholderProc);
    EXPECT_EQ(UiScreenProcGet(kUiScreenStore), &UiScreenPlaceholderProc);
    uint32_t lines = 0;
    for (const std::wstring& l : LogLines())
        if (l.find(L"screen 14 has no procedure") != std::wstring::npos) ++lines;
    // None is allowed too: the line is written once per process, and an earlier test may already
    // have caused it.
    EXPECT_LE(lines, 1u); // once per process
    // The placeholder must be good enough to create a working frame, not just a non-null address.
    FrameId f = Create(UiScreenProcGet(kUiScreenStore), 0, 3);
    EXPECT_TRUE(FrameIsValid(f));
    UiScreenProcSet(kUiScreenStore, &RecordingScreenProc);
    EXPECT_EQ(UiScreenProcGet(kUiScreenStore), &RecordingScreenProc);
    // The screen table outlives the test, so the procedure is taken out again.
    UiScreenProcSet(kUiScreenStore, nullptr);
}

// ---- Languages -----------------------------------------------------------------------------------

TEST_F(UiCoreTest, LanguageRuleByScreenAndTerritory) {
    struct Case {
        uint32_t screen;
        int32_t install, login;
        uint32_t flag3;
        uint32_t language, slot;
        bool allowed;
        uint32_t reason;
    } cases[] = {
        {10, 2, 0, 0, 3, 0, true, 0},   // no Game frame, install territory 2: anything that suits
        {10, 2, 0, 0, 7, 0, false, 2},  // 7 never suits slot 0
        {10, 2, 0, 0, 7, 1, true, 0},   // but suits slot 1
        {10, 2, 0, 0, 6, 1, false, 2},  // 6 is no audio language
        {10, 5, 0, 0, 0, 0, false, 4},  // restricted install territory: slot 0 only 7 ...
        {10, 6, 0, 0, 0, 1, true, 0},   // ... slot 1 0 and 7
        {1, 6, 0, 0, 3, 1, false, 4},
        {3, 0, 0, 1, 7, 1, true, 0},    // session flag 3: anything that suits
        {6, 0, 0, 0, 6, 0, false, 3},   // screen 6 refuses 6 and 11 up
        {6, 0, 0, 0, 11, 0, false, 3},
        {3, 0, 5, 0, 7, 1, true, 0},    // login territory 5: 7, and 0 in slot 1
        {3, 0, 5, 0, 0, 1, true, 0},
        {3, 0, 5, 0, 0, 0, false, 4},
        {3, 0, 2, 0, 7, 1, false, 1},   // elsewhere 7 is refused
        {3, 0, 2, 0, 4, 0, true, 0},
        {3, 0, 2, 0, 18, 0, false, 2},  // not a language
    };
    // The rows share one fixture, so every fact the rule reads is set anew for each. Among the
    // expected reasons 0 goes with acceptance, 1 with language 7 outside the restricted
    // territories, 2 with a language that does not suit the slot, 3 with screen 6, and 4 with a
    // restricted territory.
    for (const Case& c : cases) {
        // Code 10 from the frame stands for the same state as having no frame, so the install
        // territory rows work in either case.
        AnswerScreen(c.screen);
        m_facts.install = c.install;
        m_facts.login = c.login;
        m_facts.sessionFlag3 = c.flag3;
        // None of the reasons is 99, so a check that leaves the output unwritten fails, also for
        // an accepted language.
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageCheck(c.language, c.slot, &reason), c.allowed)
            << c.screen << " " << c.language << " " << c.slot;
        EXPECT_EQ(reason, c.reason) << c.screen << " " << c.language << " " << c.slot;
    }
}

TEST_F(UiCoreTest, SelectTellsTheServicesAndKeepsAnOverrideWhenUnchanged) {
    // -1 marks a slot for which nothing has been selected since the reset.
    EXPECT_EQ(UiLanguageGet(0), -1);
    // One selection has to reach four places: the slot itself, the text system, the stored
    // preference and the mission service. Slot 0 reports as text, slot 1 as audio.
    UiLanguageSelect(3, 0);
    EXPECT_EQ(UiLanguageGet(0), 3);
    EXPECT_EQ(TextGetLanguage(), 3u);
    EXPECT_EQ(PrGetNumber(kPrNumLanguage), 3u);
    EXPECT_TRUE(Called("text 3"));
    UiLanguageSelect(1, 1);
    EXPECT_TRUE(Called("audio 1"));
    EXPECT_EQ(PrGetNumber(kPrNumLanguageAudio), 1u);
    // An override stays when the selected language is selected again.
    EXPECT_EQ(UiLanguageOverride(0, 2, 0), 1u);
    // Current is the language in use and Get the selected one. Here they differ: 3 stays selected
    // while 0 is shown.
    EXPECT_EQ(UiLanguageCurrent(0), 0);
    EXPECT_EQ(TextGetLanguage(), 0u);
    // The slot holds 3 already, so this is no change and the 0 on show stays. Only the restore
    // below brings 3 back.
    UiLanguageSelect(3, 0);
    EXPECT_EQ(UiLanguageCurrent(0), 0);
    UiLanguageRestore(0);
    EXPECT_EQ(UiLanguageCurrent(0), 3);
    EXPECT_EQ(TextGetLanguage(), 3u);
    // Selecting another language clears the override.
    UiLanguageOverride(0, 2, 0);
    // A real change, from 3 to 4: the override falls away without a call to restore.
    UiLanguageSelect(4, 0);
    EXPECT_EQ(UiLanguageCurrent(0), 4);
}

TEST_F(UiCoreTest, EnglishKeyShowsTheOtherLanguageWhenEnglishIsSelected) {
    // The key is override(English, default): with English current the default is shown.
    UiLanguageSelect(0, 0);
    // The first argument is the language to show, the second the one to take when the first is
    // already current. With 0 current the result is 4, and the return value 1 says that something
    // changed.
    EXPECT_EQ(UiLanguageOverride(0, 4, 0), 1u);
    EXPECT_EQ(UiLanguageCurrent(0), 4);
    EXPECT_EQ(TextGetLanguage(), 4u);
    UiLanguageRestore(0);
    EXPECT_EQ(UiLanguageCurrent(0), 0);
    EXPECT_EQ(TextGetLanguage(), 0u);
    // Both already current: nothing changes.
    EXPECT_EQ(UiLanguageOverride(0, 0, 0), 0u);
    // With another language selected the key shows English.
    UiLanguageSelect(2, 0);
    // The toggle needs no arguments: with 2 selected it shows 0, as override with 0 as the wanted
    // language would.
    EXPECT_EQ(UiLanguageToggleEnglish(), 1u);
    EXPECT_EQ(UiLanguageCurrent(0), 0);
    UiLanguageRestoreBoth();
    EXPECT_EQ(UiLanguageCurrent(0), 2);
    // An override the rule refuses is not shown (7 never suits slot 0).
    EXPECT_EQ(UiLanguageOverride(7, 7, 0), 0u);
    // The refused override returned 0 and left both the text and the slot as they were.
    EXPECT_EQ(UiLanguageCurrent(0), 2);
}

TEST_F(UiCoreTest, StartSlotFallsBackAndSlotZeroAlwaysGetsALanguage) {
    AnswerScreen(10);
    m_facts.install = 2;
    UiLanguageStartSlot(0, 7); // refused: the first accepted, 0
    EXPECT_EQ(UiLanguageGet(0), 0);
    UiLanguageStartSlot(1, 4);
    // Language 4 suits the audio slot under install territory 2, so it is taken as asked without
    // any fallback.
    EXPECT_EQ(UiLanguageGet(1), 4);
    // Empties both slots, so that the values read below come from the second round alone.
    UiLanguageReset();
    // Install territory 5 before a login: nothing passes for slot 0; it still gets one (logged).
    m_facts.install = 5;
    // Territory 5 lets only 7 into slot 0, and 7 never suits slot 0, so no language passes.
    // Language 0 is set all the same, because the text slot may not stay without one.
    UiLanguageStartSlot(0, 0);
    EXPECT_EQ(UiLanguageGet(0), 0);
    bool logged = false;
    for (const std::wstring& l : LogLines())
        if (l.find(L"no text language is allowed") != std::wstring::npos) logged = true;
    // The log line is the only sign that the rule was passed over; the slot's value alone looks
    // like a normal start.
    EXPECT_TRUE(logged);
    UiLanguageStartSlot(1, 3); // slot 1 takes 0 (0 and 7 allowed)
    EXPECT_EQ(UiLanguageGet(1), 0);
}

// ---- UI context and district counts ----------------------------------------------------------------

std::vector<uint8_t> CountsAnswer(int32_t result, uint32_t map, int32_t territory, uint32_t base) {
    // The record is 64 bytes: result at 0, kind at 4, map at 8, territory at 12 and eleven counts
    // from 20. The last count starts at 20 + 4 * 10 = 60 and ends exactly at 64. Count i is base +
    // i, so a wrong index shows in the value.
    std::vector<uint8_t> b(64, 0);
    auto put = [&](uint32_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); };
    put(0, uint32_t(result));
    put(4, 3);
    put(8, map);
    put(12, uint32_t(territory));
    for (uint32_t i = 0; i < 11; ++i) put(20 + 4 * i, base + i);
    return b;
}

TEST_F(UiCoreTest, ContextCreatesItsCompanionsAndKeepsTheKeyOnlyWhenEqual) {
    UiContextCreate();
    const std::vector<std::string> expected = {"game context", "tournament context", "guild context",
                                               "help context", "observer context", "person list"};
    // The whole list is compared, so the order in which the companions are created is checked as
    // well as their presence.
    EXPECT_EQ(m_facts.calls, expected);
    EXPECT_TRUE(UiDistrictCountsExist());
    UiContext* c = UiContextGet();
    // The remaining thirteen bytes are zero; the key always has 16.
    const uint8_t key[16] = {1, 2, 3};
    c->SetKey(key);
    EXPECT_TRUE(Called("contexts reset"));
    UiDistrictCountsRequest(100, 2);
    PostEvent(27, 0, CountsAnswer(0, 100, 2, 10));
    ASSERT_TRUE(UiDistrictCountsValid(100, 2));
    // A marker that a reset would overwrite, used to see that the same key leaves the context
    // alone.
    c->SetNoticeStamp(5);
    // The first SetKey has already recorded a reset, which would hide whether the second one
    // causes another.
    m_facts.calls.clear();
    c->SetKey(key); // the same account again
    EXPECT_TRUE(UiDistrictCountsValid(100, 2));
    EXPECT_EQ(c->NoticeStamp(), 5u);
    EXPECT_FALSE(Called("contexts reset"));
    const uint8_t other[16] = {9};
    c->SetKey(other);
    // Another account must not see the counts fetched for the previous one, so the entry is gone
    // and not merely stale.
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsNone});
    // The marker 5 has been replaced: after a change of account the notice stamp starts at the
    // stamp of the new key.
    EXPECT_EQ(c->NoticeStamp(), c->KeyStamp());
    UiContextDestroy();
    EXPECT_TRUE(Called("contexts destroyed"));
    EXPECT_FALSE(UiContextExists());
}

TEST_F(UiCoreTest, DistrictCountsRefreshAtMostEvery30Seconds) {
    UiContextCreate();
    // Without a connection the request starts a login, but it is still handed on at once and does
    // not wait for the login to finish.
    m_facts.connectionUp = false;
    UiDistrictCountsRequest(100, 2);
    EXPECT_TRUE(Called("login"));
    ASSERT_EQ(m_facts.requests, (std::vector<uint32_t>{3, 100, 2}));
    // An entry that has been asked for and not yet answered reports itself as fresh, so this state
    // alone does not prove that counts have arrived.
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsFresh});
    UiDistrictCountsRequest(100, 2); // pending: nothing sent
    EXPECT_EQ(m_facts.requests.size(), 3u);
    PostEvent(27, 0, CountsAnswer(0, 100, 2, 10));
    // The base is 10 and the index 4, so the count is 14.
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 4), 14u);
    const auto notices = NoticesOf(kUiMsgDistrictCounts);
    (void)notices;
    m_facts.connectionUp = true;
    UiDistrictCountsRequest(100, 2); // answered just now
    EXPECT_EQ(m_facts.requests.size(), 3u);
    const uint32_t before = TimeGetMs();
    // One second past the 30-second limit, so the answer above is now too old.
    Step(31.0f);
    // Unsigned subtraction gives the right span even if the millisecond clock wraps during the
    // step. The limit has to be exceeded, hence 30001 and not 30000.
    ASSERT_GE(TimeGetMs() - before, 30001u);
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsStale});
    UiDistrictCountsRequest(100, 2);
    EXPECT_EQ(m_facts.requests.size(), 6u);
    // Unlike a first request, a refresh leaves the state stale until the answer comes.
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsStale});
    PostEvent(27, 0, CountsAnswer(0, 100, 2, 20));
    EXPECT_EQ(UiDistrictCountsState(100, 2), uint32_t{kUiDistrictCountsFresh});
    // The base changed from 10 to 20, which proves that the second answer replaced the first.
    EXPECT_EQ(UiDistrictCountsGet(100, 2, 0), 20u);
}

intptr_t CountsListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgDistrictCounts) {
        // The notice travels as a pointer in wparam, and only its map and territory are noted.
        const auto* n = reinterpret_cast<const UiDistrictCountsNotice*>(wparam);
        Note("counts " + std::to_string(n->map) + " " + std::to_string(n->territory));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiCoreTest, AFailedAnswerFreesTheEntryForANewRequest) {
    UiContextCreate();
    FrameId listener = Create(&CountsListenerProc, 0, 91);
    FrameSubscribe(listener, kUiMsgDistrictCounts);
    UiDistrictCountsRequest(200, -2);
    // A result other than 0 means failure. Listeners are told all the same, but no counts are
    // stored.
    PostEvent(27, 0, CountsAnswer(5, 200, -2, 0));
    EXPECT_TRUE(Called("counts 200 -2"));
    EXPECT_FALSE(UiDistrictCountsValid(200, -2));
    UiDistrictCountsRequest(200, -2); // not pending any more: asked again
    // Six numbers are two requests: the failed answer ended the waiting, where an entry still
    // pending would have swallowed the second call.
    EXPECT_EQ(m_facts.requests.size(), 6u);
    // A record too short is logged and ignored.
    m_facts.calls.clear();
    // Twelve bytes end before the territory field of the record, so there is no entry the answer
    // could be matched to.
    PostEvent(27, 0, std::vector<uint8_t>(12, 0));
    EXPECT_TRUE(m_facts.calls.empty());
    // Pruning drops entries answered more than 300 s ago. An entry never answered carries the
    // stamp -1, so it goes once the clock itself has passed 300 s: the test clock starts at
    // varying points, some just before the millisecond count wraps.
    PostEvent(27, 0, CountsAnswer(0, 200, -2, 1));
    // Stays without an answer on purpose, to give pruning an entry with the stamp -1.
    UiDistrictCountsRequest(300, 0);
    Step(301.0f);
    // Subtracting the stamp -1 from the clock gives the clock plus one, so the same sum is made
    // here. At 301000 the age is 301001 and the entry goes; at 250000 it is 250001 and the entry
    // stays. At the highest clock value the sum wraps to 0, and the entry stays as well.
    const bool clockPast300s = TimeGetMs() + 1u > 300000u;
    UiDistrictCountsPrune();
    EXPECT_EQ(UiDistrictCountsState(200, -2), uint32_t{kUiDistrictCountsNone});
    // If the entry survives it is still waiting for its answer, and a waiting entry reports fresh.
    EXPECT_EQ(UiDistrictCountsState(300, 0),
              clockPast300s ? uint32_t{kUiDistrictCountsNone} : uint32_t{kUiDistrictCountsFresh})
        << "clock " << TimeGetMs();
}

// ---- Small services ----------------------------------------------------------------------------------

TEST_F(UiCoreTest, ScreenQueryRegionTextsAndSounds) {
    // No frame answers the query yet, and the function then gives 10 itself.
    EXPECT_EQ(UiGameGetState(), 10u);
    AnswerScreen(4);
    EXPECT_EQ(UiGameGetState(), 4u);
    // Regions 5 and 6 share a text. -2 is a region with its own name, while -1 and 9 are unknown
    // and get 100298.
    const std::pair<int32_t, TextId> regions[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579},
                                                  {5, 2577}, {6, 2577}, {-2, 2575}, {9, 100298}, {-1, 100298}};
    for (const auto& [region, text] : regions) EXPECT_EQ(UiDistrictRegionTextId(region), text) << region;
    // The 7 is the recorder's return value, handed through.
    EXPECT_EQ(UiSoundPlay(L"snd", true), 7u);
    UiSoundPlay(L"snd", false);
    // The two flag words differ only by 0x20, which is present when the second argument is true.
    EXPECT_TRUE(Called("play 8290"));  // 0x2062
    EXPECT_TRUE(Called("play 8258"));  // 0x2042
    // Both start at 5, a value that neither bound takes, so outputs left unwritten would show.
    int32_t lo = 5, hi = 5;
    UiPrefRange(16, &lo, &hi);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 9);
}

TEST_F(UiCoreTest, FrameRateCapTable) {
    struct Case {
        uint32_t request, fps, limit, refresh, cap;
    } cases[] = {
        {0, 0, 1, 0, 30},    {0, 10, 0, 0, 15},  {0, 1000, 0, 0, 400}, {60, 0, 0, 0, 60},
        {20, 0, 1, 0, 20},   {0, 0, 2, 0, 60},   {0, 0, 3, 75, 75},    {0, 0, 3, 0, 400},
        {500, 0, 0, 0, 400}, {5, 0, 0, 0, 15},
    };
    // Limit 1 caps at 30, limit 2 at 60 and limit 3 at the refresh rate, 75 in the table. With an
    // unknown refresh of 0 the cap is 400. The request 20 under limit 1 gives 20, the lower of the
    // two, and every result is held between 15 and 400: 5 becomes 15, 500 becomes 400.
    for (const Case& c : cases)
        EXPECT_EQ(UiFrameRateCapFor(c.request, c.fps, c.limit, c.refresh), c.cap)
            << c.request << " " << c.fps << " " << c.limit;
}

intptr_t UrlListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgUrlOpen) {
        // The address arrives as a narrow string in wparam, also when it was opened through the
        // wide call.
        Note(std::string("url ") + reinterpret_cast<const char*>(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiCoreTest, OnlyWebAddressesAreOpened) {
    FrameId listener = Create(&UrlListenerProc, 0, 92);
    FrameSubscribe(listener, kUiMsgUrlOpen);
    UiUrlOpen("https://example.test/page");
    // The wide address is converted to UTF-8: U+00E9 becomes the bytes C3 A9, as the expected list
    // spells out.
    UiUrlOpenW(L"http://example.test/\x00e9t\x00e9");
    EXPECT_EQ(m_facts.calls,
              (std::vector<std::string>{"url https://example.test/page", "url http://example.test/\xc3\xa9t\xc3\xa9"}));
    m_facts.calls.clear();
    const size_t linesBefore = LogLines().size();
    // Each entry fails for its own reason: a file address, a plain path, a web scheme without a
    // host, a script scheme and a control character inside an otherwise valid address.
    const char* refused[] = {"file:///c:/windows/system32/calc.exe", "c:\\game\\run.exe", "https://",
                             "javascript:alert(1)", "http://host/\x01x"};
    for (const char* url : refused) UiUrlOpen(url);
    UiUrlOpenW(L"ftp://example.test/");
    EXPECT_TRUE(m_facts.calls.empty());
    // Five refused narrow addresses and the wide one make six log lines at least. It is a lower
    // bound, as other code may log meanwhile.
    EXPECT_GE(LogLines().size() - linesBefore, 6u);
    EXPECT_TRUE(UiIsWikiUrl("https://wiki.example.test/"));
    EXPECT_FALSE(UiIsWikiUrl("https://example.test/"));
}

TEST_F(UiCoreTest, TravelDefaults) {
    // The count doubles as the mark for not found, since valid indexes lie below it. The loop
    // keeps the first mission of type 19 and the first of any other type.
    uint32_t plain = kConstMissionCount, international = kConstMissionCount;
    for (uint32_t m = 0; m < kConstMissionCount; ++m) {
        if (ConstMissionGet(m)->type == 19 && international == kConstMissionCount) international = m;
        if (ConstMissionGet(m)->type != 19 && plain == kConstMissionCount) plain = m;
    }
    ASSERT_LT(plain, kConstMissionCount);
    int32_t region = 0;
    uint32_t language = 0;
    // Stored region 2 with language 3 (its own there).
    PrSetNumber(4, 2);
    PrSetNumber(3, 3);
    UiTravelDistrictDefaults(plain, &region, &language);
    EXPECT_EQ(region, 2);
    EXPECT_EQ(language, 3u);
    // Region 0 offers only language 0: the district's language when valid, else 0.
    PrSetNumber(4, 0);
    // The district's 3 is offered but does not fit region 0, so the language falls to 0.
    m_facts.districtLanguage = 3;
    UiTravelDistrictDefaults(plain, &region, &language);
    EXPECT_EQ(region, 0);
    EXPECT_EQ(language, 0u);
    // A stored region of -1 (none yet): the current territory, else the login territory.
    PrSetNumber(4, uint32_t(-1));
    PrSetNumber(3, 0);
    m_facts.territory = -1;
    m_facts.login = 2;
    UiTravelDistrictDefaults(plain, &region, &language);
    // The current territory is -1, so the login territory 2 steps in.
    EXPECT_EQ(region, 2);
    m_facts.territory = 4;
    UiTravelDistrictDefaults(plain, &region, &language);
    // The login territory is still 2 here, so a known current territory goes first.
    EXPECT_EQ(region, 4);
    // The tables need not contain a mission of type 19; without one this part is left out and the
    // test still passes.
    if (international < kConstMissionCount) {
        m_facts.login = 0;
        UiTravelDistrictDefaults(international, &region, &language);
        // An international mission replaces the region worked out from the territory by -2, with
        // language 0.
        EXPECT_EQ(region, -2);
        EXPECT_EQ(language, 0u);
        m_facts.login = 5; // not allowed international districts: the territory's region stays
        UiTravelDistrictDefaults(international, &region, &language);
        EXPECT_EQ(region, 4);
    }
}

// ---- Error texts -----------------------------------------------------------------------------------

std::wstring Coded(CodedString s) { return s ? std::wstring(s) : std::wstring(); }

UiErrorRecord Record(uint32_t type) {
    // Every field not set by a test is zero, which the error texts read as no detail, no minutes
    // and no address.
    UiErrorRecord r{};
    r.type = type;
    return r;
}

TEST_F(UiCoreTest, ErrorCodeAndDetailTables) {
    // Types 3 and 241 share a text, while 0 and 999 have none of their own and end at the general
    // text 1272.
    const std::pair<uint32_t, TextId> codes[] = {{3, 1262}, {241, 1262}, {5, 1258}, {45, 1271}, {104, 1246},
                                                 {247, 99707}, {0, 1272}, {999, 1272}, {128, 81872}};
    for (const auto& [type, text] : codes) EXPECT_EQ(UiErrorCodeText(type, nullptr), text) << type;
    TextId slot10 = 0;
    // Type 167 fills the extra output besides returning its text. The calls above pass null for
    // that output, so it is optional.
    EXPECT_EQ(UiErrorCodeText(167, &slot10), 31413u);
    EXPECT_EQ(slot10, 31412u);
    // The numbers have gaps: 1033 and 1050 lie inside the range but have no text, and 1347 comes
    // right after the last entry, 1346.
    const std::pair<uint32_t, TextId> details[] = {{1001, 39379}, {1008, 39386}, {1009, 39388}, {1072, 40463},
                                                   {1131, 38529}, {1210, 81345}, {1346, 81472}, {1050, kTextIdNone},
                                                   {1033, kTextIdNone}, {1347, kTextIdNone}, {0, kTextIdNone}};
    for (const auto& [detail, text] : details) EXPECT_EQ(UiErrorDetailText(detail), text) << detail;
    uint32_t rows = 0;
    for (uint32_t d = 0; d < 2000; ++d)
        if (UiErrorDetailText(d) != kTextIdNone) ++rows;
    // The total catches a row lost from or added to the table that the samples above would miss.
    // The scan runs well past the last detail, 1346.
    EXPECT_EQ(rows, 287u);
}

TEST_F(UiCoreTest, ErrorTextsByEvent) {
    uint32_t code = 0;
    UiErrorRecord r = Record(179);
    // A detail with a text of its own goes before the text of the type. The reported code joins
    // both numbers: 179 * 10000 + 1072 = 1791072.
    r.detail = 1072;
    EXPECT_EQ(Coded(UiErrorText(59, &r, &code)), Coded(TextEncode(40463)));
    EXPECT_EQ(code, 1791072u);
    r = Record(175);
    // Detail 1050 has no text, so the type's text is used, but the code still carries the detail:
    // 175 * 10000 + 1050 = 1751050.
    r.detail = 1050;
    EXPECT_EQ(Coded(UiErrorText(55, &r, &code)), Coded(TextEncode(1272)));
    EXPECT_EQ(code, 1751050u);
    r = Record(45);
    EXPECT_EQ(Coded(UiErrorText(14, &r, &code)), Coded(TextEncode(1271)));
    // Without a detail the code is the bare type, not 45 * 10000.
    EXPECT_EQ(code, 45u);
    r.minutes = 90;
    r.reason = 3;
    // The 90 minutes appear as 2, rounded up from one and a half hours. The parameters are given
    // as pairs of a slot and a value, and a 0 ends the list.
    EXPECT_EQ(Coded(UiErrorText(14, &r, &code)), Coded(TextEncodeParams(1323, kTextParamNum1, 2u, 0u)));
    // A very long time together with reason 5 gives a fixed text with no number in it.
    r.minutes = 600000;
    r.reason = 5;
    EXPECT_EQ(Coded(UiErrorText(14, &r, &code)), Coded(TextEncode(1309)));
    r = Record(19);
    EXPECT_EQ(Coded(UiErrorText(29, &r, &code)), Coded(TextEncode(1289)));
    // The flag alone switches the text; type and event stay the same.
    r.flag = 1;
    EXPECT_EQ(Coded(UiErrorText(29, &r, &code)), Coded(TextEncode(1290)));
    r = Record(999);
    EXPECT_EQ(Coded(UiErrorText(77, &r, &code)), Coded(TextEncode(1272)));
    EXPECT_EQ(code, 999u);
}

// Fails the test if the text does not parse, so a mistyped address is not taken for the case
// without one.
ExeSockAddr Address(const wchar_t* text) {
    ExeSockAddr a{};
    EXPECT_NE(ExeAddrParse(&a, text, 6112), 0);
    return a;
}

TEST_F(UiCoreTest, ErrorAddressesAndBoundedTexts) {
    uint32_t code = 0;
    // Code 7 without a record address: the mission service's address alone, text 1241.
    m_facts.serviceAddress = Address(L"10.1.2.3:6112");
    UiErrorRecord r = Record(7);
    const std::wstring one = Coded(UiErrorText(22, &r, &code));
    // The message 1257 is placed as a parameter inside text 1241, and the address inside text 8,
    // so coded texts are nested here.
    EXPECT_EQ(one, Coded(TextEncodeParams(1241, kTextParamCoded1, TextEncode(1257), 11u,
                                          TextEncodeParams(8, kTextParamStr1, L"10.1.2.3:6112", 0u), 0u)));
    // Both addresses: text 38864.
    r.address = Address(L"10.9.9.9:6112");
    const std::wstring two = Coded(UiErrorText(22, &r, &code));
    // Only the start is compared, without the last character of the bare encoding. This pins the
    // text id 38864 but not how the two addresses are filled in.
    EXPECT_EQ(two.substr(0, Coded(TextEncode(38864)).size() - 1), Coded(TextEncode(38864)).substr(0, Coded(TextEncode(38864)).size() - 1));
    // An event without addresses keeps the message.
    m_facts.serviceAddress = ExeSockAddr{};
    r = Record(7);
    EXPECT_EQ(Coded(UiErrorText(22, &r, &code)), Coded(TextEncode(1257)));
    // A detail text that fills its slot without a terminator is cut, not overrun.
    r = Record(21);
    // Every character is overwritten, the last one too, so the array holds no terminator.
    for (wchar_t& c : r.detailText) c = L'x';
    for (wchar_t& c : r.name) c = L'y';
    // One character fewer than the array: the last place goes to the terminator.
    const std::wstring cut(kUiErrorDetailChars - 1, L'x');
    EXPECT_EQ(Coded(UiErrorText(18, &r, &code)), Coded(TextEncodeParams(1277, kTextParamStr1, cut.c_str(), 0u)));
    // The same record now goes through the name field, which has its own size and is cut by the
    // same rule.
    r.type = 22;
    const std::wstring name(kUiErrorNameChars - 1, L'y');
    EXPECT_EQ(Coded(UiErrorText(16, &r, &code)), Coded(TextEncodeParams(1270, kTextParamStr1, name.c_str(), 0u)));
    // The diagnostic quadruple is appended to event 14's message.
    r = Record(18);
    // The third number, diag2, is left at zero and still shows: [-3:4:0:9].
    r.diag0 = -3;
    r.diag1 = 4;
    r.diag3 = 9;
    const std::wstring diag = Coded(UiErrorText(14, &r, &code));
    EXPECT_NE(diag.find(L"\n\n[-3:4:0:9]"), std::wstring::npos);
    // The appended part must leave a well-formed coded text behind, which a plain search for the
    // digits would not reveal.
    EXPECT_TRUE(TextIsValid(diag.c_str()));
}

TEST_F(UiCoreTest, RegionCodeBoxAndLinkTexts) {
    uint32_t code = 0;
    UiErrorRecord r = Record(8);
    // Region 2 is named by text 2578, the same id that UiDistrictRegionTextId gives for it.
    r.region = 2;
    EXPECT_EQ(Coded(UiErrorText(14, &r, &code)),
              Coded(TextEncodeParams(1295, kTextParamCoded1, TextEncode(2578), 11u, TextEncode(17), 0u)));
    // Event 35's region is the login territory; an unknown region has no name (100298).
    m_facts.login = 9;
    // The record still says region 2, so the unknown name proves that event 35 reads the login
    // territory and not the record.
    EXPECT_EQ(Coded(UiErrorText(35, &r, &code)),
              Coded(TextEncodeParams(1295, kTextParamCoded1, TextEncode(100298), 11u, TextEncode(17), 0u)));
    // The code of a message box has three digits at least.
    EXPECT_EQ(Coded(UiErrorCodeBoxText(TextEncode(1257), 7)),
              Coded(TextEncodeParams(1240, kTextParamCoded1, TextEncode(1257), 8u, L"007", 0u)));
    // Three digits are a minimum and not a width: a seven-digit code is shown whole.
    EXPECT_EQ(Coded(UiErrorCodeBoxText(TextEncode(1257), 1791072)),
              Coded(TextEncodeParams(1240, kTextParamCoded1, TextEncode(1257), 8u, L"1791072", 0u)));
}

TEST_F(UiCoreTest, SkillIconsFrameLimitAndDefaults) {
    uint32_t skill = kConstSkillCount;
    // Looks for the first skill with two different icons, since only such a skill can show which
    // one was chosen. If the tables have none, the territory check is skipped.
    for (uint32_t k = 0; k < kConstSkillCount; ++k)
        if (ConstSkillGet(k)->image2 && ConstSkillGet(k)->image2 != ConstSkillGet(k)->image) {
            skill = k;
            break;
        }
    if (skill < kConstSkillCount) {
        m_facts.login = 0;
        EXPECT_EQ(UiSkillIconFileId(skill), ConstSkillGet(skill)->image);
        // Login territory 6 switches to the second icon, where territory 0 gave the first.
        m_facts.login = 6;
        EXPECT_EQ(UiSkillIconFileId(skill), ConstSkillGet(skill)->image2);
    }
    // The login territory is still 6 if a skill was found above. If none was, no skill has a
    // second icon that differs from its first, so the expected value holds for either territory.
    EXPECT_EQ(UiSkillIconFileId(0), ConstSkillGet(0)->image2 ? ConstSkillGet(0)->image2 : ConstSkillGet(0)->image);
    // FpsLimit 0 and no "fps" option: the request, within 15 to 400.
    UiFrameRateLimitSet(60);
    EXPECT_EQ(EvtGetFrameLimit(), 60u);
    UiFrameRateLimitSet(0);
    // A request of 0 means no wish, so the upper bound of 400 applies.
    EXPECT_EQ(EvtGetFrameLimit(), 400u);
    // Defaults: slot 1 follows the text language when it can be spoken.
    AnswerScreen(10);
    m_facts.install = 0;
    UiLanguageSelectDefaults();
    const int32_t text = UiLanguageGet(0);
    // Has to stop the test here: a slot left at -1 would turn into a huge unsigned language in the
    // checks below.
    ASSERT_GE(text, 0);
    EXPECT_EQ(uint32_t(text), UiLanguageDefault());
    // Not every text language can be spoken, so the audio slot is compared with the language that
    // the mapping gives and not with the text language itself.
    EXPECT_EQ(UiLanguageGet(1), int32_t(LangGetAudioLanguage(uint32_t(text))));
}

intptr_t LinkListenerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kUiMsgUrlOpen) {
        Note("link opened");
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiCoreTest, MessageBoxLinksOpenTheirPages) {
    FrameId listener = Create(&LinkListenerProc, 0, 95);
    FrameSubscribe(listener, kUiMsgUrlOpen);
    FrameId box = UiMessageBoxCreate(Parent(), 1, TextEncode(1), true, true);
    // The mask keeps the low 16 bits, so style bits above them do not matter to this check.
    EXPECT_EQ(FrameGetStyle(box) & 0xFFFF, 0x30A0u);
    // Notice 6 from the dialog inside the box reports a link, and its number is the first value
    // after the code. It is sent directly here, in place of a click.
    FrameNotify(FrameGetChild(box, 0), 6, 1, 0);
    EXPECT_TRUE(Called("link opened"));
    EXPECT_TRUE(FrameIsValid(box)); // a link leaves the box open
    m_facts.calls.clear();
    // UiMessageBoxLink gives 0 for 10, and the box then sends no request to open a page.
    FrameNotify(FrameGetChild(box, 0), 6, 10, 0); // no such link
    EXPECT_TRUE(m_facts.calls.empty());
}

// ---- Message boxes ---------------------------------------------------------------------------------

FrameId s_destroyOn6 = 0;
// Notes every child notice. While s_destroyOn6 is not zero it also destroys the sender of notice
// 6, so the box disappears in the middle of its own notification. The variable is only a switch:
// its value is not compared with any frame.
intptr_t DestroyingParentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        Note("notice " + std::to_string(n->code));
        if (n->code == 6 && s_destroyOn6) FrameDestroy(n->sender);
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(UiCoreTest, MessageBoxClosesOnceWhenItsParentDestroysIt) {
    FrameId parent = Create(&DestroyingParentProc, 0, 93);
    s_destroyOn6 = parent;
    // Counted after the parent but before the box, so the same number at the end means that the
    // box and all its children are gone.
    const uint32_t live = FrameLiveCount();
    FrameId box = UiMessageBoxCreate(parent, 1, TextEncode(1), false, false);
    ASSERT_TRUE(FrameIsValid(box));
    FrameId dialog = FrameGetChild(box, 0);
    ASSERT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(FrameHasProc(dialog, &DlgMsgProc));
    FrameNotify(dialog, 10, 0, 0); // OK
    // The parent has already destroyed the box when the notice returns, so the box must not
    // destroy itself a second time.
    EXPECT_FALSE(FrameIsValid(box));
    EXPECT_TRUE(Called("notice 6"));
    EXPECT_EQ(FrameLiveCount(), live);
    // The switch is static and outlives the test; left set, it would make a later parent destroy
    // its children.
    s_destroyOn6 = 0;
}

TEST_F(UiCoreTest, ErrorDialogKindsByCode) {
    FrameId parent = Create(&DestroyingParentProc, 0, 94);
    // Switched off, so the parent only records. A dialog that disappears below has closed itself.
    s_destroyOn6 = 0;
    // Code 104: the confirmation dialog; its OK raises 7.
    FrameId confirm = UiErrorDialogForCode(parent, 1, 104);
    ASSERT_TRUE(FrameIsValid(confirm));
    EXPECT_TRUE(FrameHasProc(confirm, &UiConfirmDialogProc));
    FrameNotify(FrameGetChild(confirm, 0), 10, 0, 0);
    EXPECT_TRUE(Called("notice 7"));
    EXPECT_FALSE(FrameIsValid(confirm));
    // Code 14: the e-mail dialog with the change-e-mail control (a placeholder until it exists).
    FrameId email = UiErrorDialogForCode(parent, 2, 14);
    EXPECT_TRUE(FrameHasProc(email, &UiEmailDialogProc));
    EXPECT_TRUE(FrameIsValid(FrameGetChild(email, 0)));
    // The confirmation dialog has already left a notice 7 in the list, which would satisfy the
    // check below by itself.
    m_facts.calls.clear();
    FrameNotify(FrameGetChild(email, 0), 6, 0, 0);
    EXPECT_TRUE(Called("notice 7"));
    // Any other code: a message box; code 227 gets the style 0x20A0.
    FrameId box = UiErrorDialogForCode(parent, 3, 227);
    EXPECT_TRUE(FrameHasProc(box, &UiMessageBoxProc));
    // Code 227 adds the bit 0x2000 to the 0xA0 that an ordinary code such as 7 gets.
    EXPECT_EQ(FrameGetStyle(box) & 0xFFFF, 0x20A0u);
    FrameId box7 = UiErrorDialogForCode(parent, 4, 7);
    EXPECT_EQ(FrameGetStyle(box7) & 0xFFFF, 0xA0u);
    // The argument is the number of the link in the notice. Links 1 and 9 have a page, while 10 is
    // out of range and gives 0, on which the link test above relies.
    EXPECT_EQ(UiMessageBoxLink(1), 17u);
    EXPECT_EQ(UiMessageBoxLink(9), 12u);
    EXPECT_EQ(UiMessageBoxLink(10), 0u);
}

} // namespace
