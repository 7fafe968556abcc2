// The UI's neighbour entries as the client binds them: travel becomes the mission service's
// map-server requests, values the entries hand on that are out of range are logged and dropped,
// and the "Game" frame's icon lists reach the skill icon cache only with icon files.
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "App/ClientUi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstGameTypes.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Ui/Party/ObGameWindow.h"
#include "Ui/Party/PtSearch.h"
#include "Ui/Party/PtMinions.h"
#include "Ui/Social/GmSelectMission.h"
#include "Ui/Party/PtBattleGuide.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Guild/GuildAlliance.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildRoster.h"
#include "Ui/Guild/GuildStatus.h"
#include "Ui/Inventory/InvAccount.h"
#include "Ui/Inventory/PvpItemCreate.h"
#include "Ui/Skill/AttribFrame.h"
#include "Ui/Skill/GmCredits.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Party/ObservedParties.h"
#include "Ui/Party/PtFrame.h"
#include "Ui/Party/PtRedirect.h"
#include "Ui/Skill/GmAnnouncement.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmCtlTextureCache.h"
#include "Ui/Skill/TemplatesCode.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/Social/GmAgentCommander.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmDye.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/Social/GmPetCommander.h"
#include "Ui/UiGame.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "Ui/Vendor/VnCollect.h"
#include "Ui/Vendor/VnCraft.h"
#include "Ui/Vendor/VnCustomize.h"
#include "Ui/Vendor/VnLearnSkill.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A map-server request as the connection client would get it.
struct MapServerRequest {
    // Named by position, because their meaning depends on the kind of request. For a map, second
    // is the map's id and third the district number; requests for a target or the default
    // destination leave both at 0.
    uint32_t kind, second, third;
    int32_t territory;
    // A copy, since the pointer given to the callback need not outlive the call. It stays all zero
    // when the request carries no target.
    uint8_t value[16];
    // The language. A request's -1 arrives here as 0xFFFFFFFF.
    uint32_t fourth;
};

// The recording lambda captures nothing, so it has to reach the list through a function. The list
// lives as long as the process, which is why SetUp empties it.
std::vector<MapServerRequest>& Requests() {
    static std::vector<MapServerRequest> requests;
    return requests;
}

// Gives each test the UI's entry table as ClientUiBind fills it, on a property context and a
// simulated clock of its own. The tests call entries through UiNb and read the outcome from the
// services, the recorded map-server requests, the window and page tables or the log. The binding
// writes to tables shared by the whole process, so TearDown has to undo it.
class ClientUiBindTest : public ::testing::Test {
protected:
    void SetUp() override {
        SvcTestRegisterTablesAgain();
        // Remembered so that TearDown can make it current again.
        m_previous = PropGetCurrent();
        m_prop = PropContextCreate(PropInteractive);
        PropSetCurrent(m_prop);
        // The context's clock (2026-01-01 00:00 UTC), as the services' tests drive it. Each test
        // starts past the log's repeat window of the one before, so a repeated run logs its
        // refusals again.
        static uint32_t start = 1000;
        // The first test starts at 11001 and the next at 21002, so they are more than 10000 apart
        // even if the first lets no simulated time pass.
        start += 10001;
        TimeSetSimulated(start, 134114976000000000ull);
        Requests().clear();
        // Takes the place of the mission service's own request function, so that travel ends in
        // the list instead of on a connection. The text and the first byte pointer are not
        // recorded.
        MsCliRoadGet().requestMapServer = [](uint32_t kind, uint32_t second, uint32_t third, int32_t territory,
                                             const wchar_t*, const uint8_t*, const uint8_t value[16], uint32_t fourth) {
            MapServerRequest r{kind, second, third, territory, {}, fourth};
            if (value) std::memcpy(r.value, value, sizeof r.value);
            Requests().push_back(r);
        };
        ClientUiBind();
        AgentShadowBindModule();
    }
    // Empties the UI's neighbour, character and model call tables and each screen slot, then gives
    // the mission service its own request function back, so that a later test does not end up in
    // this fixture's recorder.
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiChCallsSet(nullptr);
        Ctl3dModelSetCalls(nullptr);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        MsCliRoadSetDefaults();
        // The order matters: the old context becomes current first, so the current one is never a
        // context that is already destroyed.
        PropSetCurrent(m_previous);
        PropContextDestroy(m_prop);
    }

    // A member, and so made before SetUp runs: lines logged during the binding are collected too.
    // It lasts for the whole test, so counts add up across its steps.
    HvLogLines m_log;
    PropContext* m_prop = nullptr;
    PropContext* m_previous = nullptr;
};

// Setting the chat up for a session records whisper partners (the reply key's name) and forgets
// the lines sent before; taking it down stops the recording and forgets them too.
TEST_F(ClientUiBindTest, TheSessionsChatRecordsWhisperPartnersAndForgetsTheLinesSentBefore) {
    // Answers each send with 1, so that CommCliSendChat succeeds without a connection and the line
    // enters the history.
    SvcTestSetSendHook([](uint32_t, const void*) { return 1; });
    const UiNeighbours& nb = UiNb();
    ASSERT_EQ(CommCliSendChat(L"!before the session", 0), 1);
    // The index names the slot for the next line, so the newest line is one before it. The full
    // length is added first because the index is unsigned: with 10 slots and an index of 0, (0 +
    // 10 - 1) % 10 gives 9, while 0 - 1 would wrap around.
    const uint32_t slot = (CommCliHistoryIndex() + kCommCliHistoryLines - 1) % kCommCliHistoryLines;
    ASSERT_NE(CommCliHistoryLine(slot), nullptr);
    nb.ChatReset();
    EXPECT_EQ(CommCliHistoryLine(slot), nullptr);
    ChatNoteWhisperName(L"Brannoc");
    ASSERT_NE(ChatGetLastWhisperName(), nullptr);
    EXPECT_EQ(std::wstring(ChatGetLastWhisperName()), L"Brannoc");
    ASSERT_EQ(CommCliSendChat(L"!in the session", 0), 1);
    // The reset empties the slots but does not move the index back, so the new line goes into the
    // slot after the one just checked.
    const uint32_t next = (slot + 1) % kCommCliHistoryLines;
    ASSERT_NE(CommCliHistoryLine(next), nullptr);
    nb.ChatDropState();
    EXPECT_EQ(CommCliHistoryLine(next), nullptr);
    ChatNoteWhisperName(L"Orsolt");
    // Null shows two things at once: the name noted earlier is gone, and the new one was not taken
    // in.
    EXPECT_EQ(ChatGetLastWhisperName(), nullptr);
    // The hook is global and would otherwise answer the sends of later tests.
    SvcTestSetSendHook(nullptr);
}

TEST_F(ClientUiBindTest, TravelOutsideTheGameAsksTheMissionServiceForAMapServer) {
    // Travel takes this route only without a game connection; if that does not hold, the requests
    // below say nothing, so the test stops here.
    ASSERT_EQ(UiNb().MissionCliTravelNeedsMapServer(), 1u) << "no game connection";
    // In little-endian order the four words are the bytes 1 to 16: 0x04030201 is stored as 1, 2,
    // 3, 4. The map 877 is filled in as well, but must not turn up in a request for a target.
    const UiTravelRequest target{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0, -1, 877, -3, kUiTravelTarget, 0};
    // A map with a district kind.
    uint32_t mapId = 1;
    while (mapId < kConstMissionCount && MissionCliGetRedirectKind(mapId, 0) > 16) ++mapId;
    // The search takes the first map whose kind is at most 16. Reaching the count means that the
    // table has no such map.
    ASSERT_LT(mapId, kConstMissionCount);
    // District number, language and territory are 2, 3 and 1, all different, so that swapped
    // arguments are noticed.
    const UiTravelRequest map{0, 0, 0, 0, 2, 3, mapId, 1, kUiTravelMap, 0};
    const UiTravelRequest third{0, 0, 0, 0, 0, -1, 0, -3, kUiTravelThird, 0};
    struct Case {
        const char* what;
        const UiTravelRequest* request;
        MapServerRequest expected;
    } cases[] = {
        // A target: mode 2 with the 16-byte target.
        {"target", &target, {2, 0, 0, -3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0xFFFFFFFFu}},
        // A map: its district kind, the map, the district number, the territory and the language.
        {"map", &map, {MissionCliGetRedirectKind(mapId, 0), mapId, 2, 1, {}, 3}},
        // The third kind: the default destination.
        {"third", &third, {1, 0, 0, -3, {}, 0xFFFFFFFFu}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Requests().clear();
        UiNb().MissionCliRequestMapServer(c.request);
        // ASSERT, because the next line reads the first element.
        ASSERT_EQ(Requests().size(), 1u);
        const MapServerRequest& r = Requests()[0];
        EXPECT_EQ(r.kind, c.expected.kind);
        EXPECT_EQ(r.second, c.expected.second);
        EXPECT_EQ(r.third, c.expected.third);
        EXPECT_EQ(r.territory, c.expected.territory);
        EXPECT_EQ(std::memcmp(r.value, c.expected.value, 16), 0);
        EXPECT_EQ(r.fourth, c.expected.fourth);
    }
    // A kind the travel does not know asks for nothing (logged).
    Requests().clear();
    // Copied from a request that has just worked and changed only in its kind, so the kind alone
    // can be the reason for the refusal.
    UiTravelRequest none = third;
    none.kind = kUiTravelNone;
    UiNb().MissionCliRequestMapServer(&none);
    EXPECT_TRUE(Requests().empty());
    EXPECT_GE(HvLogLines::Count(L"travel kind 3"), 1u);
}

TEST_F(ClientUiBindTest, TheGuildPageShowsItsRosterStatusAndAlliancePages) {
    EXPECT_EQ(GuildPageGet(kGuildPageRoster).proc, &GuildRosterProc);
    EXPECT_EQ(GuildPageGet(kGuildPageStatus).proc, &GuildStatusProc);
    EXPECT_EQ(GuildPageGet(kGuildPageAlliance).proc, &GuildAllianceProc);
    // The fixture does not empty the guild's page table, so the test does it here.
    for (uint32_t i = 0; i < kGuildPageCount; ++i) GuildSetPageProc(i, nullptr);
}

// Each lookup takes two steps: the window's row gives a part number, and that part gives the
// procedure. A wrong number in the row fails here just as a wrong procedure in the part does.
TEST_F(ClientUiBindTest, TheAttributesWindowAndTheCreditsAreTheViewsParts) {
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinAttributes).procPart), &AttribFrameProc);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinObserveSelect).procPart), &ObGameSelectProc);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinPartySearch).procPart), &PtSearchProc);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinPartyBattle).procPart), &PartyBattleProc);
    // Parts 2 and 3 are asked for directly by number, and both run the same credits procedure.
    EXPECT_EQ(GmViewGetPartProc(2), &CreditsRollProc);
    EXPECT_EQ(GmViewGetPartProc(3), &CreditsRollProc);
}

TEST_F(ClientUiBindTest, TheVendorMakesAndTeachesWithItsCraftCollectCustomizeAndLearnSkillPages) {
    const struct {
        uint32_t kind;
        FrameProc proc;
        // The page's check of a record. Null is a valid expectation: the customize page is
        // registered without one.
        bool (*accept)(const VnPageRecord*);
    } pages[] = {
        {kVnPageCollect, &VnCollectProc, &VnCollectAcceptRecord},
        {kVnPageCraft, &VnCraftProc, &VnCraftAcceptRecord},
        {kVnPageCustomize, &VnCustomizeProc, nullptr},
        {kVnPageLearnSkill, &VnLearnSkillPageProc, &VnLearnSkillAcceptRecord},
    };
    for (const auto& p : pages) {
        EXPECT_EQ(VnPageTable(p.kind)->proc, p.proc) << p.kind;
        EXPECT_EQ(VnPageTable(p.kind)->accept, p.accept) << p.kind;
    }
}

// These are children of the view and not window rows, so their part numbers are used without going
// through the window table.
TEST_F(ClientUiBindTest, TheViewsPartyWindowIsThePartyFrame) {
    EXPECT_EQ(GmViewGetPartProc(kGmViewChildPartyWindow), &PtFrameProc);
    EXPECT_EQ(GmViewGetPartProc(90), &PtRedirectProc);
    EXPECT_EQ(GmViewGetPartProc(kGmViewChildObserveAuto), &ObserveAutoProc);
    EXPECT_EQ(GmViewGetPartProc(kGmViewChildObservedParties), &ObservedPartiesHudProc);
}

TEST_F(ClientUiBindTest, TheMinionAndMissionSelectionRowsOpenTheirWindows) {
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinPartyMinions).procPart), &PartyMinionsProc);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinSelectMission).procPart), &GmSelectMissionProc);
}

TEST_F(ClientUiBindTest, EveryCommanderRowOpensItsCommanderWindow) {
    // The bounds are inclusive: + 7 makes eight pet commander rows and + 6 below makes seven agent
    // commander rows. The rows of a group have to follow one another in the window table, since
    // only the first has a constant here.
    for (uint32_t row = kGmWinPetCommanderPlayer; row <= kGmWinPetCommanderPlayer + 7; ++row)
        EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(row).procPart), &GmPetCommanderProc) << row;
    for (uint32_t row = kGmWinAgentCommander0; row <= kGmWinAgentCommander0 + 6; ++row)
        EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(row).procPart), &GmAgentCommanderProc) << row;
}

TEST_F(ClientUiBindTest, TheHairStyleRowOpensTheStylist) {
    // The name ties the constant to its row: if the window table shifts, this fails and shows
    // which row is there instead.
    EXPECT_STREQ(GmViewWindowDef(kGmWinHairStyle).name, L"HairStyle");
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinHairStyle).procPart), &GmHairStyleProc);
}

TEST_F(ClientUiBindTest, TheDyeRowOpensTheDyeWindow) {
    // The part number is checked as well as the procedure, so moving the row to another part is
    // noticed even if that part runs the same procedure.
    EXPECT_EQ(GmViewWindowDef(kGmDyeWindowRow).procPart, 29u);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmDyeWindowRow).procPart), &GmDyeProc);
}

TEST_F(ClientUiBindTest, TheMercenaryRosterRowOpensTheRoster) {
    EXPECT_STREQ(GmViewWindowDef(kGmMercenaryRosterRow).name, L"MercenaryRoster");
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmMercenaryRosterRow).procPart), &GmMercenaryRosterProc);
}

// Each bad value has to stop at the entry, leaving the service's current setting as it was and a
// log line with the number. The current setting is read first instead of assuming a default.
TEST_F(ClientUiBindTest, OutOfRangeValuesAreLoggedAndDropped) {
    const uint32_t level = AgentShadowGetLevel();
    UiNb().AgentSetShadowQuality(5);
    EXPECT_EQ(UiNb().AgentGetShadowQuality(), level);
    EXPECT_GE(HvLogLines::Count(L"shadow quality 5"), 1u);
    const uint32_t status = FriendGetMyStatus();
    UiNb().FriendSetStatus(4);
    EXPECT_EQ(FriendGetMyStatus(), status);
    EXPECT_GE(HvLogLines::Count(L"friend status 4"), 1u);
    // A name kind the rules do not know has no name types and no rules.
    uint32_t count = 7;
    // Besides returning null, the call has to write 0 over the 7 in count, so that a caller
    // looping up to count does nothing.
    EXPECT_EQ(UiNb().GmNameTypes(3, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(UiNb().GmNameRuleMask(3, 2), 0u);
}

// The options read the shadow level through the agent view's preference getter.
TEST_F(ClientUiBindTest, TheShadowLevelIsReadThroughTheAgentViewsPreference) {
    // Swaps the getter in the module table after the binding. The answer changes only if the entry
    // looks the getter up at each call, and not if it kept a pointer or asked elsewhere.
    AgentViewModuleCalls& m = AgentViewModules();
    const auto real = m.AgentShadowGetLevel;
    m.AgentShadowGetLevel = [] { return 1u; };
    const uint32_t seen = UiNb().AgentGetShadowQuality();
    // Put back at once, since the module table is global and the fixture does not restore it.
    m.AgentShadowGetLevel = real;
    // Guards the test itself: if the real level were 1 too, seeing 1 would not show which getter
    // was asked.
    EXPECT_NE(AgentShadowGetLevel(), 1u);
    EXPECT_EQ(seen, 1u);
}

TEST_F(ClientUiBindTest, IconListsReachTheSkillIconCacheOnlyWithIconFiles) {
    // Static because the loader below captures nothing. It is set to 0 separately, since the
    // initial value counts only once per process and a repeated run would go on from the old
    // number.
    static uint32_t loads = 0;
    loads = 0;
    // Returns no texture, so no files are needed. The cache keeps an entry all the same, as its
    // count shows.
    GmCtlTestSetTextureLoader([](const wchar_t*, uint32_t) {
        ++loads;
        return HGrTexture::None;
    });
    static const uint32_t icons[3][2] = {{0, 0}, {3001, 0}, {3002, 3003}};
    GmCtlTestSetSkillIcons(icons, 3);
    UiNb().GmSkillImagesAcquire();
    ASSERT_EQ(GmCtlTextureCacheExists(), 1u);
    // 3001 and 3003 are in the icon table, one in each column, and 4242 is not. 0 does occur
    // there, as an empty place, and still has to be refused. That leaves two images, two loads and
    // two log lines.
    for (uint32_t file : {3001u, 4242u, 3003u, 0u}) UiNb().GmSkillImagesRequest(file);
    GmCtlTextureCache* cache = GmCtlTextureCacheGet();
    EXPECT_EQ(cache->Count(), 2u);
    EXPECT_FALSE(cache->Has(4242));
    EXPECT_EQ(loads, 2u);
    EXPECT_EQ(HvLogLines::Count(L"is no skill icon"), 2u);
    // The "Game" frame trims through the game view: the cache keeps its 100 newest images.
    EXPECT_EQ(UiNb().GmSkillImagesTrim, &GmSkillIconCacheTrim);
    // With 2 images, well under the limit of 100, a trim removes nothing.
    UiNb().GmSkillImagesTrim();
    EXPECT_EQ(cache->Count(), 2u);
    std::vector<uint32_t> more(120);
    for (uint32_t i = 0; i < more.size(); ++i) more[i] = 5000 + i;
    // Preloading goes straight to the cache and skips the entry's icon check, so the files 5000 to
    // 5119 get in although no skill has them: 2 + 120 = 122.
    GmCtlTextureCachePreload(uint32_t(more.size()), more.data());
    ASSERT_EQ(cache->Count(), 122u);
    // 122 - 100 leaves 22 to drop. 3001 was requested first and has to be among them, while 5119
    // came in last and has to stay.
    UiNb().GmSkillImagesTrim();
    EXPECT_EQ(cache->Count(), 100u);
    EXPECT_FALSE(cache->Has(3001)) << "the oldest images go first";
    EXPECT_TRUE(cache->Has(5119));
    // Releasing the one hold taken above ends the cache, so the cache pointer must not be used
    // after this.
    UiNb().GmSkillImagesRelease();
    EXPECT_EQ(GmCtlTextureCacheExists(), 0u);
    GmCtlTestSetSkillIcons(nullptr, 0);
    GmCtlTestSetTextureLoader(nullptr);
}

TEST_F(ClientUiBindTest, PvpIconsArePicturesOfTheirRowsModelFiles) {
    // Each table keeps its flag word in its own value: the other value holds the composite bit
    // too, so reading the wrong word shows as the other log line.
    const struct {
        // Chooses the row type and the entry. Upgrade rows have their flags in values[1] and item
        // rows in values[0].
        bool firstTable;
        uint32_t file;
        bool composite;
        // The two messages write the file differently: the first in hexadecimal, the second in
        // decimal, where 0x3A53 is 14931 and 0x3A54 is 14932.
        const wchar_t* line;
    } cases[] = {
        {true, 0x3A51, false, L"Model (fileId = 0x3a51) missing ui texture."},
        {true, 0x3A53, true, L"Composite 14931 does not have geometry."},
        {false, 0x3A52, false, L"Model (fileId = 0x3a52) missing ui texture."},
        {false, 0x3A54, true, L"Composite 14932 does not have geometry."},
    };
    ASSERT_NE(UiNb().PvpUpgradeIconTexture, nullptr);
    ASSERT_NE(UiNb().PvpItemIconTexture, nullptr);
    constexpr uint32_t kComposite = 4;
    for (const auto& c : cases) {
        // The log collects over the whole test, so each case looks for one more line than before.
        const size_t before = HvLogLines::Count(c.line);
        HGrTexture t = HGrTexture::None;
        if (c.firstTable) {
            ConstItemPvpUpgradeRow row{};
            row.key = c.file;
            row.values[0] = c.composite ? 0 : kComposite;
            row.values[1] = c.composite ? kComposite : 0;
            t = UiNb().PvpUpgradeIconTexture(&row, 0);
        } else {
            ConstItemPvpItemRow row{};
            row.key = c.file;
            row.values[0] = c.composite ? kComposite : 0;
            row.values[1] = c.composite ? 0 : kComposite;
            t = UiNb().PvpItemIconTexture(&row, 0x20000000u);
        }
        EXPECT_EQ(HvLogLines::Count(c.line), before + 1) << c.file;
        // A returned handle is the test's to close.
        if (t != HGrTexture::None) GrTextureClose(t);
    }
}

TEST_F(ClientUiBindTest, TheSkillTextsReachTheSkillHelpers) {
    // A skill whose concise and full descriptions differ.
    static ConstSkillRow row = *ConstSkillGet(7);
    // Two different texts, so that an entry that ignores its second argument returns the same
    // string twice and fails below.
    row.description = 20001;
    row.description2 = 20002;
    GmCtlTestSetSkillRows(&row, 1);
    // Starts from the links as bound and replaces just the two preference getters, so the texts do
    // not depend on stored settings while the rest works as usual. Row and links are static
    // because only their addresses are handed over.
    static GmSkLinks links = GmSkBoundLinks();
    links.PrefFlag = [](uint32_t) { return 1u; };
    links.PrefNumber = [](uint32_t) { return 0u; };
    GmSkTestSetLinks(&links);
    // Each text is copied into a string of its own, so the comparisons do not depend on how long a
    // returned pointer stays good.
    const std::wstring concise = UiNb().GmSkillDescriptionText(7, 1), full = UiNb().GmSkillDescriptionText(7, 0);
    EXPECT_EQ(concise, std::wstring(GmSkDescribeRangeAs(7, 1)));
    EXPECT_EQ(full, std::wstring(GmSkDescribeRangeAs(7, 0)));
    EXPECT_NE(concise, full);
    Array<wchar_t> buffer;
    GmDescribeSkillRange(7, &buffer);
    // An empty array may have no data to read, so this has to hold before Data is taken as text.
    ASSERT_GT(buffer.Count(), 0u);
    EXPECT_EQ(std::wstring(buffer.Data()), std::wstring(GmSkDescribeRange(7)));
    // Both replacements are global and have to be taken back, or later tests would read this skill
    // row and these preferences.
    GmSkTestSetLinks(nullptr);
    GmCtlTestSetSkillRows(nullptr, 0);
}

} // namespace

// The seven template rows share four procedures: two rows each for code, load and save, and one
// for manage. Rows given as plain numbers follow the order of the window table, so a row inserted
// before them has to be carried over here.
TEST_F(ClientUiBindTest, TheDeckBuilderAnnouncementAndTemplateWindowsAreTheViewsParts) {
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinDeckBuilder).procPart), &GmDeckBuilderProc);
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(7).procPart), &GmAnnouncementProc);
    const struct {
        uint32_t row;
        FrameProc proc;
    } rows[] = {{46, &TempltCodeProc}, {47, &TempltCodeProc}, {48, &TempltLoadProc}, {49, &TempltLoadProc},
                {50, &TempltManageProc}, {51, &TempltSaveProc}, {52, &TempltSaveProc}};
    for (const auto& r : rows) EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(r.row).procPart), r.proc) << "row " << r.row;
}

TEST_F(ClientUiBindTest, TheStorageKeepersWindowRowIsTheAccountStorage) {
    // Row 18 has no constant here, so the name makes sure that it is still the storage window
    // before its procedure is compared.
    EXPECT_STREQ(GmViewWindowDef(18).name, L"InvAccount");
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(18).procPart), &InvAccountProc);
}

TEST_F(ClientUiBindTest, ThePvpItemCreationRowIsThePvpItemWindow) {
    // Checks the row's name and its procedure separately, so a failure tells a shifted row from a
    // part bound to something else.
    EXPECT_STREQ(GmViewWindowDef(kGmWinPvpItemCreate).name, L"PvpItemCreate");
    EXPECT_EQ(GmViewGetPartProc(GmViewWindowDef(kGmWinPvpItemCreate).procPart), &PvpItemCreateProc);
}
