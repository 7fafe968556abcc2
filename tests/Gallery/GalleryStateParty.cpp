// The gallery's party windows: the parties the party search lists, as the game server lists
// them, sent through the party service's registered handlers before the search window opens; the
// party's minions in a competitive instance; the mercenaries the account hired.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Social/GmSelectMission.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kPartyWinSearch = 29, kPartyWinSelectMission = 42;

// The parties the search lists, the district they are listed in and its language: the shared
// content's (tests/world/WorldContent.h), the local world's too.
using PartyListed = worldcontent::Listed;
constexpr const PartyListed* kPartyListed = worldcontent::kListed;
constexpr uint32_t kPartyDistrict = worldcontent::kListedDistrict, kPartyLanguage = worldcontent::kListedLanguage;

bool s_partyBuilt = false;
// The chat's user folder while the party search's rows read its lists.
std::unique_ptr<GalleryScratchFolder> s_partyChatFolder;

// The battles the server offers the party's leader: three maps (their names the gallery's strings
// of the maps' name texts) and two modes (the gallery's own texts), the random map's row first.
struct PartyOfferedMap {
    uint32_t map;
    const wchar_t* name;
};
constexpr PartyOfferedMap kPartyOfferedMaps[kSelectMissionRows - 1] = {
    {1, L"Brinewater Crossing"},
    {3, L"Mill Gate Siege"},
    {5, L"Lanternfall"},
};
constexpr wchar_t kPartyRandomMap[] = L"Any map";
struct PartyOfferedMode {
    uint32_t value, name, description;
};
constexpr PartyOfferedMode kPartyOfferedModes[] = {{1, 75500, 75501}, {2, 75502, 75503}};

// The offer as the server sends it (message 473: the map ids, then the modes' triples); the
// party window passes it to the view, which opens the mission selection on it.
void PartyOffer() {
    std::string maps;
    for (const PartyOfferedMap& m : kPartyOfferedMaps) {
        const uint16_t id = uint16_t(m.map);
        maps.append(reinterpret_cast<const char*>(&id), 2);
    }
    SvcMsg offer(473);
    offer.List(maps).Repeat(uint32_t(std::size(kPartyOfferedModes)));
    for (const PartyOfferedMode& m : kPartyOfferedModes) offer.U(m.value).U(m.name).U(m.description);
    EXPECT_EQ(offer.Deliver(), 1);
}

// The parties as the server lists them (message 479: id, district, language, members, henchmen,
// kind, flags, description, leader, primary and secondary profession, level, sort key).
void PartySearchListing() {
    for (uint32_t i = 0; i < kPartySearchListed; ++i) {
        const PartyListed& p = kPartyListed[i];
        EXPECT_EQ(SvcMsg(479)
                      .U(p.id)
                      .U(kPartyDistrict)
                      .U(kPartyLanguage)
                      .U(p.members)
                      .U(0)
                      .U(p.kind)
                      .U(0)
                      .Str(p.description)
                      .Str(p.leader)
                      .U(p.primary)
                      .U(p.secondary)
                      .U(p.level)
                      .U(i)
                      .Deliver(),
                  1);
    }
}

// The party's minions, as the server adds them in a competitive instance: the instance's type
// (message 411, the instance information of the same map and district), the own party's team
// entry (431), then each minion's definition (86, character flag 0x100), agent (33), level and
// health, and its listing for the team (171). Afterwards each minion leaves (62, then its agent
// goes: 34) and the instance information names the ordinary instance again, so the rows after
// it see the state they saw before.
constexpr uint32_t kPartyWinMinions = 28;
constexpr uint32_t kPartyOwnParty = 7, kPartyTeamKey = 5;
constexpr uint32_t kPartyInstanceOrdinary = 0, kPartyInstanceCompetitive = 1;
constexpr uint32_t kPartyDistrictEntered = 3, kPartyDistrictLanguage = 2;
constexpr uint32_t kPartyMinionFlag = 0x100;
// A minion's figure: the content has no creature, so its definition names the items' model file.
constexpr uint32_t kPartyMinionModel = 5001;
struct PartyMinion {
    uint32_t agent, npc, nameText, healthMaximum;
    float health; // the fraction the server gives
    float x, y;
};
// Fractions apart from each other and from the party members', none full; the last ones join
// only while the "PartyMinionsJoined" row's window is open.
constexpr PartyMinion kPartyMinions[kPartyMinionRows + kPartyMinionsJoining] = {
    {240, 240, 75504, 300, 0.55f, -700.0f, 150.0f},
    {241, 241, 75505, 260, 0.30f, -700.0f, -150.0f},
    {242, 242, 75504, 280, 0.65f, -650.0f, 300.0f},
    {243, 243, 75505, 240, 0.85f, -650.0f, -300.0f},
    {244, 244, 75504, 320, 0.45f, -600.0f, 450.0f},
    {245, 245, 75505, 220, 0.75f, -600.0f, -450.0f},
};
constexpr char kPartyRowMinionsJoined[] = "PartyMinionsJoined";
bool s_partyCompetitive = false;
uint32_t s_partyMinionsListed = 0; // kPartyMinions' first ones the server listed

void PartyInstance(uint32_t type) {
    // Player, map, instance type, district and its language, not observing.
    SvcMsg info(411);
    info.U(kPlayer).U(kMission).U(type).U(kPartyDistrictEntered).U(kPartyDistrictLanguage).U(0);
    EXPECT_EQ(info.Deliver(), 1);
}

void PartyMinionJoins(const PartyMinion& m);

void PartyMinionsArrive() {
    PartyInstance(kPartyInstanceCompetitive);
    // The team table keeps its entries until the next instance is entered: a second opening finds
    // the own party's entry there.
    if (!MissionCliIsTeamKey(kPartyTeamKey)) {
        EXPECT_EQ(SvcMsg(431).U(kPartyOwnParty).U(kPartyTeamKey).U(0).U(1).U(0).Str(L"").Deliver(), 1);
    }
    for (uint32_t i = 0; i < kPartyMinionRows; ++i) PartyMinionJoins(kPartyMinions[i]);
    AgentNotifyFlush();
    s_partyMinionsListed = kPartyMinionRows;
    s_partyCompetitive = true;
}

// One minion: its definition (character flag 0x100), agent, level and health, and its listing
// for the own party's team.
void PartyMinionJoins(const PartyMinion& m) {
    EXPECT_EQ(SvcMsg(86)
                  .U(m.npc)
                  .U(kPartyMinionModel)
                  .U(0)
                  .U(0)
                  .U(0)
                  .U(kPartyMinionFlag)
                  .U(0)
                  .U(0)
                  .Str(TextEncode(m.nameText))
                  .Deliver(),
              1);
    agtest::Create c;
    c.id = m.agent;
    c.definition = kCharCliNpcIdentity + m.npc;
    c.x = m.x;
    c.y = m.y;
    EXPECT_EQ(agtest::Deliver(c.Record()), 1);
    EXPECT_EQ(SvcMsg(160).U(36).U(m.agent).U(15).Deliver(), 1);
    EXPECT_EQ(SvcMsg(160).U(42).U(m.agent).U(m.healthMaximum).Deliver(), 1);
    EXPECT_EQ(SvcMsg(163).U(34).U(m.agent).F(m.health).Deliver(), 1);
    EXPECT_EQ(SvcMsg(171).U(m.agent).U(kPartyTeamKey).U(0).Deliver(), 1);
}

void PartyMinionsLeave() {
    if (!s_partyCompetitive) return;
    for (uint32_t i = 0; i < s_partyMinionsListed; ++i) {
        EXPECT_EQ(SvcMsg(62).U(kPartyMinions[i].agent).Deliver(), 1);
        EXPECT_EQ(agtest::Deliver({34, kPartyMinions[i].agent}), 1);
    }
    AgentNotifyFlush();
    PartyInstance(kPartyInstanceOrdinary);
    s_partyCompetitive = false;
    s_partyMinionsListed = 0;
}

// The mercenaries: two slots the account bought (features 119 and 120, one slot each, message
// 16), each filled by a roster hero with the look and the name of one of the player's characters
// (message 116: hero, level, profession, values, not disabled, then the look word, five part
// lists and five dyes, the name). The slots' heroes are the roster's 28 and 29.
constexpr uint32_t kPartyMercenaryFirstHero = 28;
struct PartyMercenary {
    const wchar_t* name;
    uint32_t primary;
};
constexpr PartyMercenary kPartyMercenaries[kPartyMercenarySlots] = {{L"Orla Fennick", 1}, {L"Tobin Ashgrove", 3}};
constexpr char kPartyRowHired[] = "MercenaryRosterHired";

void PartyMercenariesHired() {
    EXPECT_EQ(SvcMsg(16).U(119).U(1).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(16).U(120).U(1).U(0).Deliver(), 1);
    const uint32_t look =
        CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) | CharDataPackAppearanceField(6, 0);
    for (uint32_t i = 0; i < kPartyMercenarySlots; ++i) {
        const uint32_t hero = kPartyMercenaryFirstHero + i;
        if (CharCliHeroFindRoster(hero)) continue;
        SvcMsg m(116);
        m.U(hero).U(20).U(kPartyMercenaries[i].primary).U(0).U(0).U(0).U(0).U(0).U(look);
        for (uint32_t k = 0; k < 10; ++k) m.U(0);
        EXPECT_EQ(m.Str(kPartyMercenaries[i].name).Deliver(), 1);
    }
}

std::wstring PartyShownText(FrameId text) {
    Array<wchar_t> shown;
    if (FrameHasProc(text, &CtlTextMlProc))
        CtlTextMlGetText(text, &shown);
    else
        CtlTextGetText(text, &shown);
    std::wstring s(shown.Data() ? shown.Data() : L"", shown.Count());
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
}

} // namespace

void BuildParty(bool state) { s_partyBuilt = state; }

void EndParty() {
    if (!s_partyChatFolder) return;
    ChatTestSetUserDir(nullptr);
    s_partyChatFolder.reset();
}

void BeforeOpenParty(const GalleryRow& row) {
    if (!s_partyBuilt || row.open != GalleryOpen::Window) return;
    if (row.index == kPartyWinSearch) {
        // The rows pass the descriptions through the chat's filter, which reads its lists from the
        // player's folder: the client's start names it, the harness does not.
        if (!s_partyChatFolder) s_partyChatFolder = std::make_unique<GalleryScratchFolder>(L"hvgalleryparty");
        ChatTestSetUserDir(s_partyChatFolder->Path().c_str());
        PartySearchListing();
    }
    if (row.index == kPartyWinMinions) PartyMinionsArrive();
    if (std::strcmp(row.name, kPartyRowHired) == 0) PartyMercenariesHired();
}

void AfterOpenParty(const GalleryRow& row) {
    if (std::strcmp(row.name, kPartyRowMinionsJoined) != 0 || !s_partyCompetitive) return;
    // The minions that join the open window: its lists grow, and the window with them.
    for (uint32_t i = kPartyMinionRows; i < kPartyMinionRows + kPartyMinionsJoining; ++i) PartyMinionJoins(kPartyMinions[i]);
    AgentNotifyFlush();
    s_partyMinionsListed = kPartyMinionRows + kPartyMinionsJoining;
}

void CloseParty(const GalleryRow& row) {
    if (row.index == kPartyWinMinions) PartyMinionsLeave();
}

float PartyMinionHealth(uint32_t agent) {
    if (!s_partyCompetitive) return -1.0f;
    for (uint32_t i = 0; i < s_partyMinionsListed; ++i)
        if (kPartyMinions[i].agent == agent) return kPartyMinions[i].health;
    return -1.0f;
}

bool MakesPartyRecord(uint32_t index) { return index == kPartyWinSelectMission; }

FrameId OpenPartyByRecord(FrameId view, uint32_t index) {
    if (index != kPartyWinSelectMission) return 0;
    PartyOffer();
    return GmViewWindowGet(view, index);
}

bool PartyNameFrames(FrameId window, const GalleryRow& row, std::vector<GalleryNameFrame>* out) {
    if (row.open == GalleryOpen::Record && row.index == kPartyWinSelectMission) {
        // The map rows (the random map's first): each its map's name.
        std::vector<FrameId> rows;
        ShownFramesWith(window, &GmSelectMissionRowProc, &rows);
        for (FrameId r : rows)
            if (const FrameId name = FrameGetChild(r, kGmSelMissionRowChildName)) out->push_back({name, PartyShownText(name)});
        return true;
    }
    if (row.open != GalleryOpen::Window || row.index != kPartyWinSearch) return false;
    // The listed parties' rows (not the rows' tooltips): each its leader's name.
    std::vector<FrameId> rows;
    ShownFramesWith(window, &PtSearchRowProc, &rows);
    for (FrameId r : rows) {
        if (FrameGetStyle(r) & kPtSearchRowStyleTooltip) continue;
        if (const FrameId name = FrameGetChild(r, kPtSearchRowChildName)) out->push_back({name, PartyShownText(name)});
    }
    return true;
}

bool PartyNamesOf(const GalleryRow& row, std::vector<std::wstring>* names) {
    if (row.open == GalleryOpen::Record && row.index == kPartyWinSelectMission) {
        names->push_back(kPartyRandomMap);
        for (const PartyOfferedMap& m : kPartyOfferedMaps) names->push_back(m.name);
        return true;
    }
    if (row.open != GalleryOpen::Window || row.index != kPartyWinSearch) return false;
    for (const PartyListed& p : worldcontent::kListed) names->push_back(p.leader);
    return true;
}

} // namespace gallerystate
