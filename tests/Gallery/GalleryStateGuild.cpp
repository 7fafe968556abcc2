// The gallery's friends and guild: the player's contacts (online and offline friends, ignored
// players) as the account connection posts them, and a guild of twelve members in an alliance of
// three guilds with its history and message of the day, built through the guild service's
// registered handlers (SvcMsg) like the rest of the generated state.
#include "Client/Svc/Guild/GuCliApi.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcOps.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Guild/GuildAlliance.h"
#include "Ui/Guild/GuildContext.h"
#include "Ui/Guild/GuildFrame.h"
#include "Ui/Guild/GuildMember.h"
#include "Ui/Guild/GuildStatus.h"
#include "Ui/Quest/FeatBoard.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmNpc.h"
#include "Ui/Vendor/VnBuy.h"
#include "Ui/Vendor/VnItem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
// The guild's headers come before the window harness's (its platform headers bring a FrameRect
// function of their own).
#include "Ui/Social/GmSocialTest.h"
#include "tests/Gallery/Gallery.h"

#include <iterator>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// ---- Friends --------------------------------------------------------------------------------------

void GuildStateUnits(std::vector<uint8_t>& out, const std::wstring& s, size_t units) {
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = i < s.size() ? uint16_t(s[i]) : 0;
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
}
void GuildStateWord(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// The account server's answer that lists a contact (server list type 1 friend, 2 ignored), then
// its status notice, both as the connection client posts them.
void GuildStateContact(const GalleryContact& c) {
    std::vector<uint8_t> entry;
    GuildStateWord(entry, 0); // accepted
    GuildStateWord(entry, c.type);
    GuildStateUnits(entry, c.character, 20);
    GuildStateUnits(entry, c.name, 20);
    EXPECT_EQ(GcPost(kGcEventFriend, 0, entry.data(), uint32_t(entry.size())), 1);
    std::vector<uint8_t> status;
    GuildStateUnits(status, c.name, 20);
    GuildStateUnits(status, c.character, 20);
    GuildStateWord(status, c.status);
    EXPECT_EQ(GcPost(kGcEventNames, 0, status.data(), uint32_t(status.size())), 1);
}

// The account connection reads as logged in while the gallery runs (the friends window shows
// its list, not the log-in panel).
uint32_t GuildStateLoggedIn() { return 1; }

// ---- The guild --------------------------------------------------------------------------------

// The guilds, members, history and message of the day of the shared content
// (tests/world/WorldContent.h), the local world's too.
constexpr uint32_t kJoined = worldcontent::kGuildJoined;

std::string GuildStateId(char letter) { return std::string(16, letter); }

// 292: a guild described (index, id, name, tag, guild value, region, figures, faction, flags).
void GuildStateDescribe(uint32_t index, char id, const std::wstring& name, const std::wstring& tag, uint32_t value) {
    SvcMsg m(292);
    m.U(index).Bytes(GuildStateId(id)).Str(name).Str(tag).U(value).U(1);
    for (uint32_t w : {1u, 2u, 3u, 4u, 5u, 6u, 7u}) m.U(w);
    EXPECT_EQ(m.U(kGuildFactionNone).U(0).U(24).U(12).U(3).U(0).Deliver(), 1);
}

const wchar_t* const kAllianceNames[kGuildAlliance] = {worldcontent::kGuilds[0].name, worldcontent::kGuilds[1].name,
                                                       worldcontent::kGuilds[2].name};

void GuildStateGuild() {
    using namespace worldcontent;
    for (const Guild& g : kGuilds) GuildStateDescribe(g.index, g.id, g.name, g.tag, g.value);
    // The player joins the own guild as its leader; the service's data is complete.
    EXPECT_EQ(SvcMsg(283).U(kGuilds[0].index).Bytes(GuildStateId(kGuilds[0].id)).U(kGuildOwnRank).Deliver(), 1);
    for (uint32_t m = 0; m < kGuildMembers; ++m) {
        const GalleryMember& g = GalleryGuildMembers()[m];
        EXPECT_EQ(SvcMsg(298).Str(g.name).Str(g.character).Str(L"").Str(L"").U(0).U(g.status ? 0 : OfflineFigure(m))
                      .U(kJoined).U(g.status).U(g.rank).Deliver(),
                  1);
    }
    EXPECT_EQ(SvcMsg(287).Deliver(), 1);
    // The alliance: the own guild leads it, two member guilds.
    EXPECT_EQ(SvcMsg(281).U(kGuilds[0].index).Bytes(GuildStateId(kGuilds[0].id)).U(3).U(kJoined).Deliver(), 1);
    EXPECT_EQ(SvcMsg(281).U(kGuilds[1].index).Bytes(GuildStateId(kGuilds[1].id)).U(2).U(kJoined + 30).Deliver(), 1);
    EXPECT_EQ(SvcMsg(281).U(kGuilds[2].index).Bytes(GuildStateId(kGuilds[2].id)).U(2).U(kJoined + 61).Deliver(), 1);
    // The message of the day and the history, oldest first.
    EXPECT_EQ(SvcMsg(306).Str(kGuildMotd).Str(kGuildMotdAuthor).Deliver(), 1);
    for (uint32_t e = 0; e < kGuildHistory; ++e)
        EXPECT_EQ(SvcMsg(290).U(kJoined + 19 * e).Str(GalleryGuildHistory()[e]).Deliver(), 1);
}

// ---- The NPC dialog ---------------------------------------------------------------------------

// The partner: the first of the players around the player (GalleryStateWorld.cpp), whose agent
// has a view and a name.
constexpr uint32_t kNpcPartner = kAgent + 1;
const wchar_t kNpcText[] = L"The ferry will not cross while the lanterns are dark. Light them for me and I will row you "
                           L"over to the mill, or take the long road round by the marsh if you would rather walk.";
struct GuildStateAnswer {
    uint32_t icon;
    const wchar_t* label;
    uint32_t value;
};
// Three answer rows (two with icons of the large list, one without) and a bottom button that
// closes the window.
constexpr GuildStateAnswer kNpcAnswers[] = {
    {0, L"I will light the lanterns.", 1},
    {3, L"Tell me about the marsh road.", 2},
    {29, L"What lies across the river?", 3},
    {kNpcIconButton, L"Farewell", kNpcValueClose},
};
constexpr uint32_t kNpcRows = kNpcAnswerRows;
// The generated state is built (the empty-state pass opens the rows without it).
bool s_built = false;
// The player is in the guild only while the guild's rows are pictured: a member's character
// doll wears the guild's emblem, which the test content's character composite has none of (its
// composite data lists no emblems), so the inventory's doll would log that for want of content.
bool s_inGuild = false;

std::wstring GuildStateLiteral(const wchar_t* text) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
}

// The dialog as the game server sends it: the coded text in chunks of at most 122 characters
// (128), the close naming its speaker (129), which opens the window, then the answers (126).
void GuildStateNpcDialog() {
    const std::wstring coded = GuildStateLiteral(kNpcText);
    for (size_t at = 0; at < coded.size(); at += 121) EXPECT_EQ(SvcMsg(128).Str(coded.substr(at, 121)).Deliver(), 1);
    EXPECT_EQ(SvcMsg(129).U(kNpcPartner).Deliver(), 1);
    for (const GuildStateAnswer& a : kNpcAnswers)
        EXPECT_EQ(SvcMsg(126).U(a.icon).Str(GuildStateLiteral(a.label)).U(a.value).U(0).Deliver(), 1);
}

// ---- The vendor ---------------------------------------------------------------------------------

// The merchant: the second of the players around the player.
constexpr uint32_t kMerchant = kAgent + 2;
constexpr uint32_t kOfferFirst = 2100;
// The items' model file (GalleryState.cpp): its picture is the gallery's icon.
constexpr uint32_t kOfferModel = 5001;
const wchar_t* const kOfferNames[kVendorOffers] = {
    L"Lantern Oil",    L"Brinewood Plank", L"Mill Stone",   L"Reed Rope",    L"Ferry Token",
    L"Marsh Boots",    L"Tallow Candle",   L"Bell Clapper", L"Harrow Spade", L"Oldmere Map",
};

// The merchant's items as the item service learns them (their definitions and names).
void GuildStateOffers() {
    for (uint32_t i = 0; i < kVendorOffers; ++i) {
        const uint32_t id = kOfferFirst + i;
        EXPECT_EQ(SvcMsg(354).U(id).U(kOfferModel).U(11).U(0).U(0).U(0).U(0).U(0).U(5 + 3 * i).Deliver(), 1);
        EXPECT_EQ(SvcMsg(356).U(id).U(0).U(1).Str(GuildStateLiteral(kOfferNames[i])).Repeat(0).Deliver(), 1);
    }
}

// The merchant's pages as the game server sends them: the dialog's partner (197), the offer list
// (225, list A: a leading value, then the items), the Buy page closing it (198, page kind 1),
// then the Sell page (196, page kind 11), which the open window takes as its second page.
void GuildStateVendor() {
    EXPECT_EQ(SvcMsg(197).U(kMerchant).Deliver(), 1);
    std::vector<uint32_t> offers{0};
    for (uint32_t i = 0; i < kVendorOffers; ++i) offers.push_back(kOfferFirst + i);
    std::string bytes(reinterpret_cast<const char*>(offers.data()), offers.size() * 4);
    EXPECT_EQ(SvcMsg(225).U(0).List(bytes).Deliver(), 1);
    EXPECT_EQ(SvcMsg(198).U(1).Str(GuildStateLiteral(L"Wares of the mill gate")).Deliver(), 1);
    EXPECT_EQ(SvcMsg(196).U(11).U(0).Deliver(), 1);
}

} // namespace

std::vector<GalleryNameFrame> NameFrames(FrameId window, const GalleryRow& row) {
    if (IsFormsNamesRow(row)) return FormsNameFrames(window);
    const std::string name = row.name;
    if (std::vector<GalleryNameFrame> party; PartyNameFrames(window, row, &party)) return party;
    std::vector<FrameId> rows;
    uint32_t child = ~0u;
    if (name == "Friends") {
        ShownFramesWith(window, &GmFriendsEntryProc, &rows);
        child = kFriendsEntryChildName;
    } else if (name == "Guild") {
        ShownFramesWith(window, &GuildMemberProc, &rows);
        child = kGuildMemberChildName;
    } else if (name == "GuildAlliance") {
        ShownFramesWith(window, &GuildAllianceMemberProc, &rows);
        child = kGuildAllyChildTitle;
    } else if (name == "NpcInteract") {
        // The answer rows' labels, then the dialog's text.
        ShownFramesWith(window, &GmNpcOptionProc, &rows);
        child = kNpcRowLabel;
    } else if (name == "Vendor") {
        // The Buy page's list rows (not its detail of the selected offer).
        std::vector<FrameId> items;
        ShownFramesWith(window, &VnBuyItemProc, &items);
        for (FrameId f : items)
            if (!(FrameGetChildId(f) == kVnBuyChildDetail && FrameHasProc(FrameGetParent(f), &VnBuyProc))) rows.push_back(f);
        child = kVnItemChildName;
    } else if (name == "FeatBoard") {
        // The standings' rows: each feat's text.
        ShownFramesWith(window, &FeatEntryProc, &rows);
        child = kFeatEntryChildName;
    } else if (IsSellRow(row)) {
        rows = SellRows(window);
        child = kVnItemChildName;
    } else if (name == "SkillCapture") {
        rows = SkillCardTexts(window);
    } else if (name == "GuildStatus") {
        // The history's rows: the texts of its event list.
        const FrameId history = FirstShownWith(window, &GuildHistoryProc);
        const FrameId events = history ? FrameGetChild(history, kGuildHistoryChildEvents) : 0;
        if (events) ShownFramesWith(events, &CtlTextProc, &rows);
    } else if (IsTemplatesRow(row)) {
        rows = TemplatesRows(window);
        child = 0;
    }
    if (rows.empty()) PvpNameRows(window, row, &rows, &child);
    std::vector<GalleryNameFrame> out;
    for (FrameId r : rows) {
        const FrameId text = child == ~0u ? r : FrameGetChild(r, child);
        if (!text) continue;
        Array<wchar_t> shown;
        if (FrameHasProc(text, &CtlTextMlProc))
            CtlTextMlGetText(text, &shown);
        else
            CtlTextGetText(text, &shown);
        out.push_back({text, std::wstring(shown.Data() ? shown.Data() : L"", shown.Count())});
        while (!out.back().text.empty() && out.back().text.back() == L'\0') out.back().text.pop_back();
    }
    return out;
}

std::vector<std::wstring> NamesOf(const GalleryRow& row) {
    const std::string name = row.name;
    std::vector<std::wstring> names;
    if (PartyNamesOf(row, &names)) return names;
    if (name == "Friends")
        for (const GalleryContact& c : GalleryContacts()) names.push_back(c.name);
    if (name == "Guild")
        for (const GalleryMember& m : GalleryGuildMembers()) names.push_back(m.character);
    if (name == "GuildAlliance") names.assign(std::begin(kAllianceNames), std::end(kAllianceNames));
    if (name == "GuildStatus") names = GalleryGuildHistory();
    if (name == "Vendor") names.assign(std::begin(kOfferNames), std::end(kOfferNames));
    if (IsSellRow(row)) names = SellNames();
    if (IsTemplatesRow(row)) names = TemplatesNames(row);
    if (name == "FeatBoard") names = FeatTexts();
    if (name == "SkillCapture") names = SkillCardNames();
    if (IsFormsNamesRow(row)) names = FormsNames();
    if (name == "NpcInteract")
        for (uint32_t a = 0; a < kNpcRows; ++a) names.push_back(kNpcAnswers[a].label);
    if (names.empty()) names = PvpNames(row);
    return names;
}

const std::vector<GalleryContact>& GalleryContacts() {
    static const std::vector<GalleryContact> contacts = [] {
        std::vector<GalleryContact> out;
        for (const worldcontent::Contact& c : worldcontent::kContacts) out.push_back({c.type, c.status, c.name, c.character});
        return out;
    }();
    return contacts;
}

const std::vector<GalleryMember>& GalleryGuildMembers() {
    static const std::vector<GalleryMember> members = [] {
        std::vector<GalleryMember> out;
        for (const worldcontent::Member& m : worldcontent::kMembers) out.push_back({m.name, m.character, m.rank, m.status});
        return out;
    }();
    return members;
}

const std::vector<std::wstring>& GalleryGuildHistory() {
    static const std::vector<std::wstring> history(std::begin(worldcontent::kHistory), std::end(worldcontent::kHistory));
    return history;
}

const wchar_t* GuildForms() {
    // The vendor window's size, its Buy page and the Buy page's offer rows (the reference sizes
    // in units; anchors L, R, T, B). A row's selection is a strip along its foot: the gallery's
    // selection art is opaque and would hide the selected offer's name.
    return L"[GmView-Vendor]\r\nDefSize=520,480\r\n"
           L"[VnBuy]\r\nDefSize=500,440\r\n"
           L"TxtHelp=8,4,484,20,LRT\r\nListItems=8,28,260,400,LTB\r\nDetail=276,28,216,120,LRT\r\n"
           L"GoldInv=276,320,216,24,RB\r\nTxtGold=276,348,216,20,RB\r\nBtnBuy=276,404,100,28,RB\r\n"
           L"BtnExit=392,404,100,28,RB\r\n"
           L"[VnBuy-Item]\r\nDefSize=240,38\r\n"
           L"Selection=0,34,240,4,LRB\r\nImgItem=2,2,34,34,LT\r\nTxtName=40,2,196,18,LRT\r\n"
           L"TxtDesc=40,20,120,16,LT\r\nGold=164,20,72,16,RT\r\n"
           L"[VnBuy-Item-Detail]\r\nDefSize=216,120\r\n"
           L"Selection=0,0,216,120,LRTB\r\nImgItem=2,2,34,34,LT\r\nTxtName=40,2,172,18,LRT\r\n"
           L"TxtDesc=2,40,212,40,LRT\r\nGold=2,84,100,16,LT\r\nQuantityEdit=110,84,100,22,RT\r\n";
}

void BuildGuild() {
    s_built = true;
    GmFriendsSetConnectedQuery(&GuildStateLoggedIn);
    for (const GalleryContact& c : GalleryContacts()) GuildStateContact(c);
    EvtDrainQueue(EvtContextCurrent(), 0);
    GuildStateOffers();
    // The client's UI context makes the guild window's context; the harness made its UI context
    // before the client's neighbour entries were bound.
    if (!GuildContextExists()) GuildContextCreate();
}

void EndGuild() {
    GmFriendsSetConnectedQuery(nullptr);
    s_built = false;
    s_inGuild = false;
}

void BeforeOpen(const GalleryRow& row) {
    // The guild window opens on the page its context remembers.
    const std::string name = row.name;
    const uint32_t page = name == "GuildStatus" ? kGuildPageStatus : name == "GuildAlliance" ? kGuildPageAlliance
                        : name == "Guild"       ? kGuildPageRoster
                                                : kGuildPageCount;
    // The vendor's faction page is a guild member's (GalleryStateMap.cpp).
    const bool member = page != kGuildPageCount || name == "VendorInteract";
    if (s_built && member && !s_inGuild) {
        GuildStateGuild();
        s_inGuild = true;
    } else if (s_built && !member && s_inGuild) {
        EXPECT_EQ(SvcMsg(284).Deliver(), 1); // the player leaves: the service forgets the guild
        s_inGuild = false;
    }
    if (page != kGuildPageCount && GuildContextExists()) GuildContextGet()->page = page;
    // The interaction window opens on the dialog's notification (the window then opened again
    // only comes to the front).
    if (name == "NpcInteract" && s_built) GuildStateNpcDialog();
    if (IsSellRow(row) && s_built) ShowSellBags();
    if ((name == "Vendor" || IsSellRow(row)) && s_built) GuildStateVendor();
}

void ShownFramesWith(FrameId frame, FrameProc proc, std::vector<FrameId>* out) {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c)) {
        if (!FrameIsShown(c)) continue;
        if (FrameHasProc(c, proc)) out->push_back(c);
        ShownFramesWith(c, proc, out);
    }
}

FrameId FirstShownWith(FrameId frame, FrameProc proc) {
    std::vector<FrameId> found;
    ShownFramesWith(frame, proc, &found);
    return found.empty() ? 0 : found.front();
}

} // namespace gallerystate
