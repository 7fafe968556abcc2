// The gallery's party windows: the parties the party search lists, as the game server lists
// them, sent through the party service's registered handlers before the search window opens.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Social/GmSelectMission.h"

#include <iterator>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kPartyWinSearch = 29, kPartyWinSelectMission = 42;

// A party the search lists: its search id, listing kind (0 quests, 1 missions), members, the
// leader's name and professions, and the description the leader wrote.
struct PartyListed {
    uint32_t id, kind, members;
    const wchar_t* leader;
    uint32_t primary, secondary, level;
    const wchar_t* description;
};
constexpr PartyListed kPartyListed[kPartySearchListed] = {
    {11, 1, 3, L"Wenna Thistle", 1, 2, 20, L"Ferry crossing, all welcome"},
    {12, 1, 2, L"Aldous Carrow", 2, 0, 18, L"Need a healer for the mill"},
    {13, 0, 4, L"Sable Orrin", 3, 1, 20, L"Lantern road quests"},
    {14, 0, 1, L"Merit Quill", 4, 3, 12, L""},
};
// The district the parties are listed in, and its language.
constexpr uint32_t kPartyDistrict = 1, kPartyLanguage = 0;

bool s_partyBuilt = false;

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

const wchar_t* PartyForms() {
    return L"[GmView-Dialog]\r\nPartySearch=190,110,900,500\r\n";
}

void BeforeOpenParty(const GalleryRow& row) {
    if (!s_partyBuilt || row.open != GalleryOpen::Window) return;
    if (row.index == kPartyWinSearch) {
        // The rows pass the descriptions through the chat's filter, which reads its lists from the
        // player's folder: the client's start names it, the harness does not.
        static const GalleryScratchFolder chat(L"hvgalleryparty");
        ChatTestSetUserDir(chat.Path().c_str());
        PartySearchListing();
    }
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
    for (const PartyListed& p : kPartyListed) names->push_back(p.leader);
    return true;
}

} // namespace gallerystate
