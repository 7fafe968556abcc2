// The gallery's competitive item maker (window row 38): the state it reads only while its row is
// open. The maker makes nothing for a player without flag 11, offers the item table's rows of
// the character's profession (or of any) within the account's content, and fills its pages once
// the account's upgrade list and the character's stored equipment have arrived. The player of
// the generated state is of profession 1, for which the table offers nothing within content
// the account can hold; for the row's picture the character is of profession 5 and the account
// holds the chapter that opens content 3, so page 1 offers the table's row 127. Everything is
// put back before the next row opens.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Inventory/PvpItemCreate.h"

#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kPvpItemsWin = 38;
constexpr uint32_t kPvpItemsProfession = 5;
constexpr uint64_t kPvpItemsChapter = uint64_t(1) << 2; // opens content 3 of the competitive mask
constexpr uint32_t kPvpItemsPlayerFlag = 1u << 11;
constexpr uint32_t kPvpItemsPage = 1;                   // the page of the offered item's type
constexpr uint32_t kPvpItemsPageSelect = 77;            // the page control's page choice

bool s_pvpItemsBuilt = false;

struct PvpItemsSaved {
    bool held = false;
    uint64_t chapters = 0, features = 0;
    uint32_t accountType = 0;
    CharCliPlayerData data{};
    std::wstring name;
    uint32_t primary = kCharCliNoProfession, secondary = kCharCliNoProfession;
};
PvpItemsSaved s_pvpItemsSaved;

// The player's record as the server announces it (message 89) with the flag word given.
void PvpItemsAnnounce(const CharCliPlayerData& d, const std::wstring& name, uint32_t flags) {
    EXPECT_EQ(SvcMsg(89).U(kPlayer).U(kAgent).U(d.appearance).U(d.secondary).U(flags).U(0).Str(name).Deliver(), 1);
}

// The character's profession record as the server sends it (message 184).
void PvpItemsProfessions(uint32_t primary, uint32_t secondary) {
    EXPECT_EQ(SvcMsg(184).U(kAgent).U(primary).U(secondary).U(0).Deliver(), 1);
}

} // namespace

void BuildPvpItems(bool state) { s_pvpItemsBuilt = state; }

bool MakesPvpItemsRecord(uint32_t index) { return index == kPvpItemsWin; }

FrameId OpenPvpItemsByRecord(FrameId view, uint32_t index) {
    if (index != kPvpItemsWin) return 0;
    const CharCliPlayerData* data = CharCliGetPlayerData(kPlayer);
    if (s_pvpItemsBuilt && data) {
        PvpItemsSaved& s = s_pvpItemsSaved;
        s.held = true;
        s.chapters = GcGetAccountChapters(0);
        s.features = GcGetAccountFeatures(0);
        s.accountType = GcGetAccountType();
        s.data = *data;
        // The name as the server sent it (the shown name is the coded text made of it).
        const wchar_t* name = CharCliGetPlayerRawName(kPlayer);
        s.name = name ? name : L"";
        s.primary = CharCliGetPrimaryProfession(kAgent);
        s.secondary = CharCliGetSecondaryProfession(kAgent);
        // The account's chapters (the connection client reads them from the login answer).
        GcLoginSetMasksForTest(s.chapters | kPvpItemsChapter, s.features, s.accountType);
        MissionCliResetContentMasks();
        // The character's professions, then the player's record with flag 11 (the flag word of
        // the record; the rest of the record as it was).
        PvpItemsProfessions(kPvpItemsProfession, s.secondary <= 10 ? s.secondary : 0);
        PvpItemsAnnounce(s.data, s.name, s.data.flags | kPvpItemsPlayerFlag);
    }
    const FrameId w = GmViewWindowOpen(view, index, 1, 0);
    if (!w || !s_pvpItemsBuilt) return w;
    // The window asks for the character's stored equipment: the server's answer (none stored),
    // then the account's upgrade list ends (no upgrade unlocked), and the window fills its pages.
    EXPECT_EQ(SvcMsg(352).U(kAgent).Repeat(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(28).Deliver(), 1);
    // The player picks the page of the offered item.
    if (const FrameId pages = FrameGetChild(w, kPvpCreateChildPages)) FrameSend(pages, kPvpItemsPageSelect, kPvpItemsPage, 0);
    return w;
}

void ClosePvpItems(FrameId, uint32_t index) {
    if (index != kPvpItemsWin || !s_pvpItemsSaved.held) return;
    PvpItemsSaved& s = s_pvpItemsSaved;
    s.held = false;
    PvpItemsAnnounce(s.data, s.name, s.data.flags);
    if (s.primary <= 10) PvpItemsProfessions(s.primary, s.secondary <= 10 ? s.secondary : 0);
    else CharCliProfessionRemoveAgent(kAgent);
    GcLoginSetMasksForTest(s.chapters, s.features, s.accountType);
    MissionCliResetContentMasks();
}

} // namespace gallerystate
