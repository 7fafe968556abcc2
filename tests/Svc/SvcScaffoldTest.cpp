// The services' shared pieces: the notification-code check, the neighbour table (absent
// answers, installing, the client's binding), the links table, the request gate, capped
// tables, and the test kit itself (recorder, message driver, neighbour fake).
#include "Client/Svc/SvcTest.h"
#include "tests/Svc/SvcKit.h"

#include "App/ClientSvc.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Dn/Dn.h"
#include "Engine/Gr/PostProcManager.h"

#include <cmath>
#include <string>
#include <vector>

using namespace svctest;

namespace {

// The repeat is tested both apart (0x10000006 first and last, with another code between) and side
// by side, so a check that compares only neighbouring entries would fail the second case. A list
// of one code has nothing to clash with and counts as distinct.
TEST(SvcCodes, DuplicateCheckRefusesARepeatedCode) {
    struct Case {
        std::vector<uint32_t> list;
        bool distinct;
    };
    const Case cases[] = {
        {{0x10000006, 0x10000007, 0x100000A7}, true},
        {{0x10000006, 0x10000007, 0x10000006}, false},
        {{0x10000113, 0x10000113}, false},
        {{0x10000013}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SvcCodesDistinct(c.list.data(), uint32_t(c.list.size())), c.distinct) << c.list.size();
    // The real list is checked whole, with its length taken from the array itself, so a code added
    // to it is covered without touching this test.
    EXPECT_TRUE(SvcCodesDistinct(svc_detail::kUiCodeList,
                                 uint32_t(sizeof svc_detail::kUiCodeList / sizeof svc_detail::kUiCodeList[0])));
    // Codes two services share are declared once, under one name.
    EXPECT_EQ(kUiMessageWindowText, 0x100000A7u);
    // The values are written out as literals, so renumbering a constant fails here even when the
    // list stays free of repeats.
    EXPECT_EQ(kUiTournamentChanged, 0x10000113u);
    EXPECT_EQ(kUiAgentViewCreated, 0x10000007u);
    EXPECT_EQ(kUiAgentInitReporting, 0x10000013u);
    EXPECT_EQ(kUiScreenText, 0x100000A0u);
}

// The neighbour table that SvcN() returns is shared by all tests in the process. Putting the
// absent answers back both before and after each test keeps an installed table from reaching the
// next one, whatever order they run in.
class SvcNeighbourTest : public ::testing::Test {
protected:
    void SetUp() override { SvcTestInstallAbsent(); }
    void TearDown() override { SvcTestInstallAbsent(); }
};

// The deferred call takes no argument, so its count has to live outside the test and be set to
// zero before use. The timer callback is handed a pointer and can count in a local instead.
int s_deferred = 0;
void Deferred() { ++s_deferred; }
void Fire(void* data) { ++*static_cast<int*>(data); }

TEST_F(SvcNeighbourTest, AbsentModulesAnswerAsForAnAbsentAgentPropOrMap) {
    const SvcNeighbours& n = SvcN();
    EXPECT_EQ(n.version, kSvcNeighboursVersion);
    EXPECT_EQ(n.size, sizeof(SvcNeighbours));
    // Outputs in this test start from values the absent answer must not leave behind (7, 9, 1, or
    // 0 where infinity is expected). An entry that returned without writing would therefore be
    // caught.
    uint32_t type = 7;
    void* data = &type;
    EXPECT_EQ(n.AgentGetTypeAndData(5, &type, &data), 0);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(n.AgentIsValid(5), 0);
    SvcPathPos pos{1, 2, 3, 4};
    n.AgentGetPosition(&pos, 5);
    EXPECT_TRUE(SvcIsNoPosition(pos));
    EXPECT_EQ(pos.plane, 0u);
    float x = 0, y = 0;
    n.AgentGetPosition2D(&x, &y, 5);
    // An absent agent's 2D position is infinite rather than zero, because (0, 0) could be mistaken
    // for a real place.
    EXPECT_TRUE(std::isinf(x) && std::isinf(y));
    float v[2] = {1, 1};
    n.AgentGetVelocity(v, 5);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    uint32_t count = 9;
    SvcPathPos pts[4];
    n.MapFindPath(&pos, &pos, 100.0f, 4, &count, pts);
    EXPECT_EQ(count, 0u);
    count = 9;
    const float move[2] = {1, 0};
    n.MapTraceMove(&pos, move, 0, 4, &count, pts);
    EXPECT_EQ(count, 0u);
    // With no map, the path length comes back as the given limit plus one: 50 gives 51. A caller
    // that compares the result with its limit thus finds the target out of reach.
    EXPECT_EQ(n.MapPathLength(&pos, &pos, 50.0f, 0), 51.0f);
    EXPECT_EQ(n.MapIsLoaded(), 0);
    EXPECT_EQ(n.AgentViewIsValid(5), 0);
    SvcVector3 p3{1, 1, 1};
    EXPECT_EQ(n.AgentViewGetPosition(5, &p3), 0);
    EXPECT_EQ(p3.x, 0.0f);
    EXPECT_EQ(n.SndPlay(L"x", 0), SvcSound(0));
    uint32_t out[4] = {};
    EXPECT_EQ(n.CompositeCollectFiles(1, out, out, 4), 0u);
    // Props and the map's environment: nothing happens and nothing fails.
    n.MapPropSetTint(3, nullptr);
    n.MapEnvFade(1, 2, 0.5f);
    // Nothing is queued without an agent view, so a deferred call runs at once.
    s_deferred = 0;
    n.AgentViewDeferCall(&Deferred);
    EXPECT_EQ(s_deferred, 1);
    // A timed record without an agent world is kept and never fires.
    int fired = 0;
    SvcTimedRecord* t = n.AgentTimerCreate(&Fire, &fired);
    // A caller gets a real record even with no agent world, so it can schedule, remove and destroy
    // it without a special case. The test stops here on null because the calls below use the
    // record.
    ASSERT_NE(t, nullptr);
    n.AgentTimerSchedule(t, 0);
    n.AgentTimerRemove(t);
    n.AgentTimerDestroy(t);
    EXPECT_EQ(fired, 0);
    // Projectiles without an agent view: nothing is launched and nothing fails.
    const SvcPathPos target{1, 2, 0, 0};
    n.AgentViewQueueLaunch(5, &target, 0.5f, 3, 9);
    n.AgentViewGadgetQueueLaunch(5, &target, 0.5f, 3, 9);
    n.AgentViewGadgetQueueHit(5, 9, 1);
    // Later entries are added at the end, so a table built against an older layout keeps its order.
    EXPECT_STREQ(SvcNeighbourName(kSvcN_AvSetMusicByIndex + 1), "AgentViewQueueLaunch");
    EXPECT_STREQ(SvcNeighbourName(kSvcNeighbourCount - 1), "AgentViewGadgetQueueHit");
}

int ValidAgent(uint32_t id) { return id == 42; }

// A table may be filled in part: version and size are set, one entry is given, and the rest stay
// null. After installing, the given entry must be the one called, and each null one must have been
// replaced by something callable.
TEST_F(SvcNeighbourTest, InstallingKeepsGivenEntriesAndFillsEmptyOnes) {
    SvcNeighbours t{};
    t.version = kSvcNeighboursVersion;
    t.size = sizeof t;
    t.AgentIsValid = &ValidAgent;
    SvcNeighboursSet(&t);
    EXPECT_EQ(SvcN().AgentIsValid(42), 1);
    EXPECT_EQ(SvcN().AgentIsValid(41), 0);
    // Entries left null answer as absent.
    ASSERT_NE(SvcN().AgentGetTypeAndData, nullptr);
    uint32_t type = 3;
    // The data output is passed as null on purpose: the absent answer has to accept a caller that
    // wants only the type.
    EXPECT_EQ(SvcN().AgentGetTypeAndData(42, &type, nullptr), 0);
    EXPECT_EQ(type, 0u);
    for (uint32_t i = 0; i < kSvcNeighbourCount; ++i) {
        void* entry;
        // The entries are read as raw pointers, starting 8 bytes in, past the version and size.
        // Entry i lies at 8 + i * sizeof(void*), so this loop relies on the table holding nothing
        // but pointers after that header, with no padding between.
        std::memcpy(&entry, reinterpret_cast<const char*>(&SvcN()) + 8 + i * sizeof(void*), sizeof entry);
        EXPECT_NE(entry, nullptr) << SvcNeighbourName(i);
    }
    EXPECT_STREQ(SvcNeighbourName(kSvcN_AgentIsValid), "AgentIsValid");
    EXPECT_STREQ(SvcNeighbourName(kSvcN_AvSetMusicByIndex), "AvSetMusicByIndex");
}

TEST_F(SvcNeighbourTest, ClientBindingMapsLandedModulesAndLeavesTheRestAbsent) {
    ClientSvcBind();
    const SvcNeighbours& n = SvcN();
    // Addresses are compared instead of calling through the entries, so none of these modules has
    // to be running. Some entries bind to functions of another name, such as DnPauseBackground to
    // DnSuspend, and a mix-up between two functions of the same signature would compile unnoticed.
    EXPECT_EQ(n.DnRequestFiles, &DnRequestFiles);
    EXPECT_EQ(n.DnIsUrgentBlocked, &DnTrackIsExclusive);
    EXPECT_EQ(n.DnPauseBackground, &DnSuspend);
    EXPECT_EQ(n.DnResumeBackground, &DnResume);
    EXPECT_EQ(n.DnRemoveCompletionCallback, &DnRemoveDoneCallback);
    EXPECT_EQ(n.DnCancelRequests, &DnCancelRequests);
    EXPECT_EQ(n.PostProcSetLevel, &PostProcSetBloom);
    EXPECT_EQ(n.PostProcFadeIn, &PostProcFadeIn);
    EXPECT_EQ(n.PostProcSetMotionBlur, &PostProcSetMotionBlur);
    // Not in the tree yet: the absent answers.
    EXPECT_EQ(n.AgentIsValid(1), 0);
    SvcPathPos pos{};
    n.AgentGetPosition(&pos, 1);
    EXPECT_TRUE(SvcIsNoPosition(pos));
    EXPECT_EQ(n.MapIsLoaded(), 0);
}

// ---- Links ------------------------------------------------------------------------------------

std::vector<std::string>& Steps() {
    // The lambdas put into the links table capture nothing, so they need a shared place to write
    // to. The list outlives each test and each run, and has to be cleared before every sequence
    // that is compared.
    static std::vector<std::string> v;
    return v;
}

TEST(SvcLinksTest, DisconnectResetRunsInItsOrderSkippingEmptyEntries) {
    SvcTestLinksScope scope;
    SvcLinks& l = SvcLinksGet();
    // Every entry is emptied first, so that only the steps filled in below can run.
    l = SvcLinks{};
    Steps().clear();
    SvcLinksRunDisconnectReset(); // nothing filled: nothing runs, nothing fails
    EXPECT_TRUE(Steps().empty());
    // The entries are filled in a different order from the one expected, so the result can only
    // come from the sequence built into the reset itself.
    l.tradeReset = [] { Steps().push_back("trade"); };
    l.accountReset = [] { Steps().push_back("account"); };
    l.itemReset = [] { Steps().push_back("item"); };
    l.cinematicReset = [] { Steps().push_back("cinematic"); };
    l.guildMapEnd = [] { Steps().push_back("guild"); };
    l.characterReset = [] { Steps().push_back("character"); };
    l.commHistoryReset = [] { Steps().push_back("comm"); };
    SvcLinksRunDisconnectReset();
    const std::vector<std::string> want = {"account", "cinematic", "comm", "character", "item", "guild", "trade"};
    EXPECT_EQ(Steps(), want);
    // Filled last, yet expected between "comm" and "character": an entry's place is fixed, and the
    // earlier run simply skipped it while it was empty.
    l.partyReset = [] { Steps().push_back("party"); };
    Steps().clear();
    SvcLinksRunDisconnectReset();
    const std::vector<std::string> want2 = {"account", "cinematic", "comm", "party", "character",
                                            "item",    "guild",     "trade"};
    EXPECT_EQ(Steps(), want2);
}

TEST(SvcLinksTest, EmptyEntriesAreSkippedAndTheResolverYieldsNoName) {
    SvcTestLinksScope scope;
    SvcLinks& l = SvcLinksGet();
    l = SvcLinks{};
    EXPECT_EQ(SvcLinksResolvePlayerName(3), nullptr);
    EXPECT_EQ(SvcLinksGuildGetMapRequestValue(), 0u);
    // These three return nothing, so getting past them with empty entries is the whole check.
    SvcLinksGuildMapStart();
    SvcLinksGuildFullReset();
    SvcLinksItemEnableFileNotify();
    l.resolvePlayerName = [](uint32_t p) -> const wchar_t* { return p == 3 ? L"Ardel" : nullptr; };
    l.guildGetMapRequestValue = [] { return 77u; };
    EXPECT_STREQ(SvcLinksResolvePlayerName(3), L"Ardel");
    EXPECT_EQ(SvcLinksResolvePlayerName(4), nullptr);
    EXPECT_EQ(SvcLinksGuildGetMapRequestValue(), 77u);
}

// ---- Request gate, capped tables, copies ---------------------------------------------------------

TEST(SvcApiTest, WithoutAGameConnectionNothingIsSent) {
    // This is a precondition, not the subject of the test: with a live connection the checks below
    // would mean nothing, so the test stops here.
    ASSERT_EQ(GcGetGameConnection(), nullptr);
    EXPECT_EQ(SvcGameConnection(), nullptr);
    const uint32_t record[2] = {155, 3};
    EXPECT_EQ(SvcSend(sizeof record, record), 0);
}

TEST(SvcApiTest, CappedTablesLogAndDropWhatWouldPassTheCap) {
    SvcLog log;
    std::vector<uint32_t> table = {1, 2, 3};
    const uint32_t more[3] = {4, 5, 6};
    struct Case {
        size_t count, cap;
        int added;
        size_t sizeAfter;
    };
    // The table starts with three elements. One more under a cap of 4 fits exactly; two more would
    // make five, and neither is added, so an append is all or nothing. Under a cap of 2 the table
    // is already too long, where an unsigned cap minus size would wrap to a huge number. Adding
    // nothing at the cap succeeds.
    const Case cases[] = {{1, 4, 1, 4}, {2, 4, 0, 3}, {3, 6, 1, 6}, {3, 2, 0, 3}, {0, 3, 1, 3}};
    for (const Case& c : cases) {
        // Each case works on a fresh copy, as a successful append would otherwise change the
        // starting size of the next.
        std::vector<uint32_t> t = table;
        EXPECT_EQ(SvcAppendCapped(t, more, c.count, c.cap, "TestAppend", 9), c.added) << c.count << "/" << c.cap;
        EXPECT_EQ(t.size(), c.sizeAfter);
    }
    // Two of the five cases are refused, and each must log once, with the name and number passed
    // to the call.
    EXPECT_EQ(log.Problems(L"TestAppend: 9: table full"), 2u);
}

TEST(SvcApiTest, CopiedTextsKeepAtMostOneUnitLessThanTheirField) {
    struct Case {
        const wchar_t* src;
        std::wstring want;
    };
    const Case cases[] = {{L"Tamsin", L"Tamsin"}, {L"abcd", L"abc"}, {L"", L""}, {nullptr, L""}, {L"abc", L"abc"}};
    for (const Case& c : cases) {
        // The field is filled with 'x' beforehand, so an empty result for a null or empty source
        // proves that a terminator was written.
        wchar_t out[4] = {L'x', L'x', L'x', L'x'};
        SvcCopyText(out, 4, c.src);
        // Four units leave room for three characters and the terminator, so the wanted text is cut
        // to three: "Tamsin" is compared as "Tam".
        EXPECT_EQ(std::wstring(out), c.want.substr(0, 3));
    }
}

// ---- The kit --------------------------------------------------------------------------------------

TEST(SvcKitTest, FakeRecordsEveryCallAndAnswersFromItsScript) {
    {
        // The inner block ends the fake's life before the last check, which needs the table as the
        // fake leaves it behind.
        SvcFakeNeighbours fake;
        fake.agents[7] = {1, nullptr, {10, 20, 2, 0}};
        fake.serverTime = 5000;
        fake.pathPoints = {{1, 1, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 0}};
        const SvcNeighbours& n = SvcN();
        EXPECT_EQ(n.AgentIsValid(7), 1);
        EXPECT_EQ(n.AgentIsValid(8), 0);
        SvcPathPos p{};
        n.AgentGetPosition(&p, 7);
        EXPECT_EQ(p.x, 10.0f);
        EXPECT_EQ(p.plane, 2u);
        n.AgentGetPosition(&p, 8);
        EXPECT_TRUE(SvcIsNoPosition(p));
        EXPECT_EQ(n.AgentGetServerTime(), 5000u);
        uint32_t count = 0;
        SvcPathPos pts[2];
        // The script holds three points but the caller has room for two, so the count is 2 and the
        // third point is not written.
        n.MapFindPath(&p, &p, 10, 2, &count, pts);
        EXPECT_EQ(count, 2u);
        EXPECT_EQ(pts[1].x, 2.0f);
        n.MapEnvFade(4, 9, 1.5f);
        // The lookup of agent 8 left "no position" in this variable, so it is set again before
        // being passed on and matched in the recorded text.
        p = {10, 20, 2, 0};
        n.AgentMoveToward(7, &p, 0.5f, 1, 3);
        fake.On<kSvcN_MapIsLoaded>([] { return true; }); // converted to the entry's type
        EXPECT_EQ(n.MapIsLoaded(), 1);
        int fired = 0;
        SvcTimedRecord* t = n.AgentTimerCreate(&Fire, &fired);
        // The scheduled value is a point in time, compared inclusively: 5999 is too early, 6000
        // fires. The record fires once, so running to 7000 adds nothing until it is scheduled
        // again.
        n.AgentTimerSchedule(t, 6000);
        fake.RunTimers(5999);
        EXPECT_EQ(fired, 0);
        fake.RunTimers(6000);
        EXPECT_EQ(fired, 1);
        fake.RunTimers(7000);
        EXPECT_EQ(fired, 1);
        n.AgentTimerDestroy(t);
        // Naming the key is enough to create the entry. It has to exist before the calls below,
        // since the fake changes only props that are in its script.
        fake.props[12];
        const uint32_t tint[5] = {1, 2, 3, 4, 5};
        n.MapPropSetTint(12, tint);
        n.PathSetPropPartPassable(12, 3, 0);
        n.MapPropPlaySequence(12, 0xABCD, 0);
        n.MapPropPlaySequence(13, 0x1111, 0); // not in the script: nothing to change
        EXPECT_TRUE(fake.props[12].tinted);
        EXPECT_EQ(fake.props[12].tint[4], 5u);
        EXPECT_EQ(fake.props[12].passable[3], 0u);
        EXPECT_EQ(fake.props[12].sequence, 0xABCDu);
        // count is used here because indexing with 13 would itself create the entry.
        EXPECT_EQ(fake.props.count(13), 0u);
        // Both calls are counted, including the one for prop 13 that changed nothing: recording
        // does not depend on the script.
        EXPECT_EQ(fake.CountOf("MapPropPlaySequence"), 2u);
        EXPECT_EQ(fake.CountOf("MapEnvFade"), 1u);
        EXPECT_EQ(fake.CountOf("AgentIsValid"), 2u);
        const auto& calls = fake.Calls();
        // Recorded calls are matched as exact text. Output pointers appear as "out", and a
        // position as its x, y and plane without the fourth field, so a change in that formatting
        // breaks these checks.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "MapEnvFade(4, 9, 1.5)"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "AgentGetPosition(out, 7)"), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), "AgentMoveToward(7, {10,20,2}, 0.5, 1, 3)"), calls.end());
    }
    // The fake is gone: absent answers again.
    EXPECT_EQ(SvcN().AgentIsValid(7), 0);
}

class SvcKitFixtureTest : public SvcFixture {};

TEST_F(SvcKitFixtureTest, RecorderCopiesRecordsDuringTheBroadcast) {
    // The second argument is how many 32-bit words to copy from the record the first parameter
    // points to. Without it, the parameter is kept as a plain value, as with the 17 below.
    Rec().Watch(0x10000900, 2);
    Rec().Watch(0x10000901);
    // For a record that holds pointers, copying words would keep only an address. This reader runs
    // during the broadcast and follows the pointer to take the text, which is compared after the
    // buffer has gone out of scope.
    Rec().Watch(0x10000902, 0, [](intptr_t first, intptr_t, SvcNote& note) {
        note.text = *reinterpret_cast<const wchar_t* const*>(first);
    });
    {
        uint32_t record[2] = {5, 6};
        FrameBroadcast(0x10000900, reinterpret_cast<intptr_t>(record), 0);
        record[0] = 99; // the copy was taken during the broadcast
    }
    FrameBroadcast(0x10000901, 17, 0);
    {
        wchar_t text[] = L"Brisk wind";
        const wchar_t* rec[1] = {text};
        FrameBroadcast(0x10000902, reinterpret_cast<intptr_t>(rec), 0);
    }
    FrameBroadcast(0x10000903, 1, 0); // not watched
    // Four broadcasts, three notes: the unwatched code leaves none.
    ASSERT_EQ(Rec().Notes().size(), 3u);
    EXPECT_EQ(Rec().Last(0x10000900).words, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(Rec().Last(0x10000901).first, 17);
    EXPECT_EQ(Rec().Last(0x10000902).text, L"Brisk wind");
}

TEST_F(SvcKitFixtureTest, DriverLaysRecordsOutByTheRegisteredFormat) {
    // 394: bytes16, wstr20, u16, a counted list of at most 1024 bytes.
    const std::vector<uint8_t> r =
        SvcMsg(394).Bytes(std::string(16, '\x11')).Str(L"Ione").U(0x1234).List("abc").Record();
    // The parts are the message id, 16 raw bytes, 20 two-byte text units, the u16 widened to four
    // bytes, the list's count, and the list's full 1024 bytes although only three are used. They
    // start at 0, 4, 20, 60, 64 and 68, the offsets read below.
    ASSERT_EQ(r.size(), 4u + 16 + 40 + 4 + 4 + 1024);
    uint32_t w;
    std::memcpy(&w, r.data(), 4);
    EXPECT_EQ(w, 394u);
    EXPECT_EQ(r[4], 0x11);
    EXPECT_EQ(r[20], 'I');
    EXPECT_EQ(r[26], 'e');
    EXPECT_EQ(r[28], 0); // terminated
    std::memcpy(&w, r.data() + 60, 4);
    EXPECT_EQ(w, 0x1234u);
    std::memcpy(&w, r.data() + 64, 4);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data()) + 68, 3), "abc");
    // 417: a group of {u16, u32} repeated at most 16 times; the record has room for 16.
    const std::vector<uint8_t> g = SvcMsg(417).Repeat(2).U(7).U(70).U(8).U(80).Record();
    ASSERT_EQ(g.size(), 4u + 4 + 17 * 8);
    uint32_t words[6];
    // Six words from offset 4 cover the repeat count, two pairs and the start of the third slot.
    // Each u16 is widened to four bytes, so a pair takes eight, and the zero in the last word
    // shows that unused slots are cleared.
    std::memcpy(words, g.data() + 4, sizeof words);
    EXPECT_EQ(words[0], 2u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[2], 70u);
    EXPECT_EQ(words[3], 8u);
    EXPECT_EQ(words[4], 80u);
    EXPECT_EQ(words[5], 0u);
}

} // namespace
