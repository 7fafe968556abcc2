// The gallery's party windows: the parties the party search lists, as the game server lists
// them, sent through the party service's registered handlers before the search window opens.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Chat/CtApi.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Ui/Party/PtSearchList.h"

#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kPartyWinSearch = 29;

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

bool PartyNameFrames(FrameId window, const GalleryRow& row, std::vector<GalleryNameFrame>* out) {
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
    if (row.open != GalleryOpen::Window || row.index != kPartyWinSearch) return false;
    for (const PartyListed& p : kPartyListed) names->push_back(p.leader);
    return true;
}

} // namespace gallerystate
