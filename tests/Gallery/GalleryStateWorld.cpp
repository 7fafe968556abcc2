// The gallery's state around the player (other players, a tournament of eight parties, feats)
// and the windows opened by their own notification: the skill offers, the tome, the templates in
// a scratch player folder and the vote; and the store's catalogue, priced as the local world
// prices it and unpriced. Everything goes
// through the services' registered handlers (SvcMsg) or the notification the view opens the
// window on, with the record that notification carries.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Party/AtnCore.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Store/StoreCatalog.h"
#include "Ui/Store/StoreFrame.h"
#include "Ui/Store/StoreMsg.h"
#include "Ui/Store/StoreRequests.h"
#include "Ui/Store/StoreShared.h"
#include "Ui/Store/StoreShopCart.h"
#include "Ui/Store/StoreTest.h"
#include "Ui/UiMsg.h"
#include "tests/peers/LocalStore.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using svctest::SvcMsg;

GalleryScratchFolder::GalleryScratchFolder(const wchar_t* stem) {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    // The folder is this object's only when it made it: one of that name that exists is another
    // run's (or one a killed run left), never emptied here.
    for (unsigned n = 0;; ++n) {
        const std::filesystem::path path = base / (std::wstring(stem) + L"_" + std::to_wstring(n));
        if (std::filesystem::create_directory(path, error) || error) {
            m_path = path.wstring();
            break;
        }
    }
}

GalleryScratchFolder::~GalleryScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(m_path), error);
}

namespace gallerystate {

namespace {

constexpr uint32_t kNeighbours = 6;
// The generated tournament's id (its slot in the shown table).
constexpr uint32_t kTournamentSlot = 4;
// The windows of the table opened by a notification with a record.
constexpr uint32_t kWinAutoTourn = 9, kWinSkillCapture = 43, kWinSkillPlace = 44, kWinSkillTome = 45, kWinTempltManage = 50,
                   kWinTempltSaveEquip = 51, kWinTempltSaveSkill = 52, kWinVote = 56;
constexpr uint32_t kWinTrade = 53, kWinFeatBoard = 12; // GalleryStateTrade.cpp
// The first item of the first bag (GalleryState.cpp): the tome read.
constexpr uint32_t kTomeItem = 2000;

// The scratch player folder of the templates: the test's own temporary folder, named alike in
// every run, since the template windows show its path.
std::unique_ptr<GalleryScratchFolder>& ScratchFolder() {
    static std::unique_ptr<GalleryScratchFolder> folder;
    return folder;
}

// The tournament window's memory of the category shown per tournament lives with the client's
// UI context, which the window fixture does not make: the gallery makes it while a state lives.
bool& OwnTournamentContext() {
    static bool own = false;
    return own;
}
void TournamentContext() {
    if (AtnContextExists()) return;
    AtnContextCreate();
    OwnTournamentContext() = true;
}

void GalleryTemplates() {
    ScratchFolder() = std::make_unique<GalleryScratchFolder>(L"hvgallery");
    AcctCliTemplateSetUserDirForTest(ScratchFolder()->Path().c_str());
    BuildTemplates();
}

// Six other players around the player's agent (at -800, 0, facing west), 1200 to 3700 inches
// away, each announced as the
// server announces a player: its record (89), then its agent (33, a player's identity). The
// view tags them and the compass shows their dots.
void GalleryNeighbours() {
    static const wchar_t* const kNames[] = {L"Brisk Tallow", L"Oda Wren",      L"Hale Marrow",
                                            L"Sefa Quill",   L"Tamsin Rook",   L"Corin Thatch"};
    const uint32_t appearance = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) |
                                CharDataPackAppearanceField(6, 0);
    for (uint32_t i = 0; i < kNeighbours; ++i) {
        const uint32_t player = kPlayer + 1 + i;
        const uint32_t agent = kAgent + 1 + i;
        EXPECT_EQ(SvcMsg(89).U(player).U(agent).U(appearance).U(0).U(0).U(0).Str(kNames[i]).Deliver(), 1);
        agtest::Create c;
        c.id = agent;
        c.definition = kCharCliPlayerIdentity + player;
        // Spread around the player within the compass's range (4500 inches), each on its own
        // bearing, so their dots stand apart on the face.
        const float bearing = 1.0472f * float(i), distance = 1200.0f + 500.0f * float(i);
        c.x = -800.0f + distance * std::cos(bearing);
        c.y = distance * std::sin(bearing);
        c.dirX = 1.0f;
        c.dirY = 0.0f;
        EXPECT_EQ(agtest::Deliver(c.Record()), 1);
    }
    AgentNotifyFlush();
}

// A tournament of eight parties: its slot in the shown table (a list begun, the slot, the
// list's end), then the eight parties' results with their scores and the bracket that takes them.
void GalleryTournament() {
    constexpr uint32_t kSlot = kTournamentSlot, kBracket = 1;
    EXPECT_EQ(SvcMsg(372).Deliver(), 1);
    SvcMsg slot(374);
    slot.U(kSlot).U(2).U(60000).U(4).U(PvpTournamentStartedAgo()).U(6).U(7).U(600);
    slot.U(9).U(10).U(3).U(2).U(4);
    slot.U(14).U(15).U(16).U(17).U(18).U(19).U(1).U(21).U(22).U(1); // state 1: registration runs
    EXPECT_EQ(slot.Deliver(), 1);
    EXPECT_EQ(SvcMsg(373).Deliver(), 1);
    for (uint32_t i = 0; i < kPvpTournamentParties; ++i) {
        SvcMsg result(381);
        result.U(i + 1).Str(PvpTournamentParties()[i].c_str()).Str(L"LW").U(65535);
        for (uint32_t f = 5; f <= 14; ++f) result.U(f);
        result.U(100 - 10 * i).U(10 * i).U(17).U(18).U(19).U(20); // the party's scores
        EXPECT_EQ(result.Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(382).U(kSlot).U(kBracket).U(1).Deliver(), 1);
}

const wchar_t* const kGalleryFeatTexts[] = {L"Light every lantern of the road", L"Cross the ferry at dusk",
                                            L"Ring the ninth bell", L"Mend the mill wheel", L"Settle the Reedwater debts"};

// Feats: the first page of feat set 1, five entries with their texts, received complete.
void GalleryFeats() {
    constexpr uint32_t kSet = 1, kPage = 0;
    for (uint32_t i = 0; i < 5; ++i)
        // The feat's text is a coded string, as every text of the server's: the literal string.
        EXPECT_EQ(SvcMsg(404).U(kSet).U(7).U(kPage).U(i).U(10 * (i + 1))
                      .Str(TextEncodeParams(8, uint32_t(kTextParamStr1), kGalleryFeatTexts[i], uint32_t(kTextParamEnd)))
                      .Repeat(0)
                      .Deliver(),
                  1);
    EXPECT_EQ(SvcMsg(405).U(kSet).U(kPage).Deliver(), 1);
}

} // namespace

void FeatsAnswer() { GalleryFeats(); }

std::vector<std::wstring> FeatTexts() { return {std::begin(kGalleryFeatTexts), std::end(kGalleryFeatTexts)}; }

void BuildWorld() {
    TournamentContext();
    GalleryTemplates();
    GalleryNeighbours();
    GalleryTournament();
    GalleryFeats();
}

void BuildWorldEmpty() {
    // The template windows read the player folder: the scratch folder here too, holding none.
    ScratchFolder() = std::make_unique<GalleryScratchFolder>(L"hvgallery");
    AcctCliTemplateSetUserDirForTest(ScratchFolder()->Path().c_str());
    TournamentContext();
}

void EndWorld() {
    if (OwnTournamentContext()) AtnContextDestroy();
    OwnTournamentContext() = false;
    AcctCliTemplateUnloadKind(0);
    AcctCliTemplateUnloadKind(1);
    AcctCliTemplateSetUserDirForTest(nullptr);
    ScratchFolder().reset();
    EndTemplates();
}

const wchar_t* WorldForms() {
    // The skill placement and the mercenary roster place their children by name on forms of
    // their own (the world's dialog form sizes them; the other windows lay out their children
    // themselves within their size there). The skill placement's dialog is its form's size plus
    // the decoration (28 by 32), so that its two buttons stand apart: overlapping, which of
    // them is drawn on top is not fixed.
    return L"[GmSkillPlace]\r\nDefSize=420,400\r\n"
           L"TxtTitle=12,8,396,24,LRT\r\nTxtLearned=12,36,396,40,LRT\r\nSkillInfo=12,80,396,120,LRT\r\n"
           L"TxtNoRoom=12,206,396,36,LRT\r\nIconBorder=12,246,396,56,LT\r\n"
           L"SkillIcon1=18,252,44,44,LT\r\nSkillIcon2=66,252,44,44,LT\r\nSkillIcon3=114,252,44,44,LT\r\n"
           L"SkillIcon4=162,252,44,44,LT\r\nSkillIcon5=210,252,44,44,LT\r\nSkillIcon6=258,252,44,44,LT\r\n"
           L"SkillIcon7=306,252,44,44,LT\r\nSkillIcon8=354,252,44,44,LT\r\n"
           L"TxtLater=12,308,396,40,LRB\r\nBtnEquip=12,360,190,28,LB\r\nBtnCancel=218,360,190,28,RB\r\n"
           L"[GmSkillPlace-NotOwned]\r\nDefSize=420,400\r\n"
           L"TxtTitle=12,8,396,24,LRT\r\nTxtLearned=12,36,396,40,LRT\r\nSkillInfo=12,80,396,120,LRT\r\n"
           L"TxtNoRoom=12,206,396,36,LRT\r\nIconBorder=12,246,396,56,LT\r\n"
           L"SkillIcon1=18,252,44,44,LT\r\nSkillIcon2=66,252,44,44,LT\r\nSkillIcon3=114,252,44,44,LT\r\n"
           L"SkillIcon4=162,252,44,44,LT\r\nSkillIcon5=210,252,44,44,LT\r\nSkillIcon6=258,252,44,44,LT\r\n"
           L"SkillIcon7=306,252,44,44,LT\r\nSkillIcon8=354,252,44,44,LT\r\n"
           L"BtnEquip=12,360,190,28,LB\r\nBtnCancel=218,360,190,28,RB\r\n"
           L"[GmView-MercenaryRoster]\r\nDefSize=700,560\r\n"
           L"RosterPicker=12,8,676,100,LRT\r\nPreview=12,116,330,388,LTB\r\nInfoText=354,116,334,110,LRT\r\n"
           L"SpinnerChatter=354,234,334,28,LRT\r\nCostText=354,270,334,234,LRTB\r\n"
           L"Apply=12,516,160,30,LB\r\nRandom=270,516,160,30,B\r\nCancel=528,516,160,30,RB\r\n";
}

bool MakesRecord(uint32_t index) {
    if (MakesRowRecord(index)) return true;
    if (MakesHeroesRecord(index)) return true;
    if (MakesPvpRecord(index)) return true;
    if (MakesItemsRecord(index)) return true;
    if (MakesPartyRecord(index)) return true;
    if (MakesFormsRecord(index)) return true;
    if (MakesPvpItemsRecord(index)) return true;
    for (uint32_t made : {kWinAutoTourn, kWinSkillCapture, kWinSkillPlace, kWinSkillTome, kWinTempltManage, kWinTempltSaveEquip,
                          kWinTempltSaveSkill, kWinVote, kWinTrade, kWinFeatBoard})
        if (made == index) return true;
    return false;
}

FrameId OpenByRecord(FrameId view, uint32_t index) {
    BeforeTemplatesOpen(index);
    switch (index) {
    case kWinAutoTourn: {
        // The window, then the tournament's parties as a press on its row opens them.
        const FrameId w = GmViewWindowOpen(view, index, 1, 0);
        uint32_t tournament = kTournamentSlot;
        if (w) FrameSend(w, 70, reinterpret_cast<intptr_t>(&tournament), 0);
        break;
    }
    case kWinSkillCapture: {
        // The trader's lists: the skills offered (A), then the agents they come from (B); the
        // list's end opens the window with both.
        std::string offered, from;
        for (uint32_t s : {9u, 10u, 11u}) offered.append(reinterpret_cast<const char*>(&s), 4);
        from.append(reinterpret_cast<const char*>(&kAgent), 4);
        EXPECT_EQ(SvcMsg(216).List(offered).Deliver(), 1);
        EXPECT_EQ(SvcMsg(217).List(from).Deliver(), 1);
        EXPECT_EQ(SvcMsg(213).Deliver(), 1);
        break;
    }
    case kWinSkillPlace:
        // The owned-skill notice of a skill to place on the bar.
        EXPECT_EQ(SvcMsg(130).U(kAgent).U(12).Deliver(), 1);
        break;
    case kWinSkillTome:
        // A tome read: {item, profession, elite}.
        EXPECT_EQ(SvcMsg(344).U(kTomeItem).U(1).U(0).Deliver(), 1);
        break;
    case kWinTempltManage: {
        uint32_t kind = 2; // the view's command asks for the skills' page
        FrameBroadcast(kUiMsgTempltManage, reinterpret_cast<intptr_t>(&kind), 0);
        break;
    }
    case kWinTempltSaveEquip:
    case kWinTempltSaveSkill: {
        const UiMsgTempltAgentRecord record{index == kWinTempltSaveEquip ? 1u : 0u, kAgent};
        FrameBroadcast(kUiMsgTempltSave, reinterpret_cast<intptr_t>(&record), 0);
        AnswerTemplatesEquipment(index);
        break;
    }
    case kWinVote:
        // The character service's named notice: a player to judge.
        EXPECT_EQ(SvcMsg(254).Str(L"Wren Ashdown").U(0).Deliver(), 1);
        break;
    case kWinTrade: return OpenTrade(view);
    case kWinFeatBoard: return OpenFeatBoard(view);
    default:
        if (MakesPvpRecord(index)) return OpenPvpByRecord(view, index);
        if (MakesRowRecord(index)) return OpenRowByRecord(view, index);
        if (MakesHeroesRecord(index)) return OpenHeroesByRecord(view, index);
        if (MakesItemsRecord(index)) return OpenItemsByRecord(view, index);
        if (MakesPartyRecord(index)) return OpenPartyByRecord(view, index);
        if (MakesFormsRecord(index)) return OpenFormsByRecord(view, index);
        if (MakesPvpItemsRecord(index)) return OpenPvpItemsByRecord(view, index);
        ADD_FAILURE() << "window " << index << " has no opening record in the gallery";
        return 0;
    }
    return GmViewWindowGet(view, index);
}

} // namespace gallerystate

// ---- The store ------------------------------------------------------------------------------------

namespace {

void StoreNoOpen(uint32_t) {}
void StoreNoPrices(int) {}
void StoreNoClose() {}

} // namespace

FrameId GalleryFixture::OpenStore(uint32_t priced) {
    // The store's session goes nowhere: its answers are posted as the connection client's events.
    static const StoreSessionSink session{&StoreNoOpen, &StoreNoPrices, &StoreNoClose, nullptr, nullptr};
    StoreTestSetSessionSink(&session);
    StoreCartReset(0);
    static StoreOpenRecord record{0, 0, 0};
    const FrameSize screen = FrameGetScreenSize();
    const struct FrameRect whole{0, 0, screen.w, screen.h};
    const FrameId store = CreateAt(&StoreFrameProc, whole, 0x40, 4,
                                   reinterpret_cast<intptr_t>(&record), nullptr, Game());
    if (!store) return 0;
    // The store opened; then the price list: the local world's catalogue (tests/peers/LocalStore.h),
    // or, unpriced, a price answer with no line.
    PostEvent(kGcEventStore, 0, std::vector<uint8_t>(4, 0));
    GcStoreCatalog answer;
    std::memset(&answer, 0, sizeof answer);
    answer.second = localstore::kCurrency;
    answer.first = localstore::kOfferState;
    if (priced)
        for (const storepeer::PriceLine& line : localstore::Catalogue()) {
            answer.values[answer.count] = line.code;
            for (uint32_t s = 0; s < 4; ++s) {
                std::memcpy(&answer.planes[0][s][answer.count], &line.list[s], 4);
                std::memcpy(&answer.planes[1][s][answer.count], &line.phone1[s], 4);
                std::memcpy(&answer.planes[2][s][answer.count], &line.phone2[s], 4);
            }
            ++answer.count;
        }
    std::vector<uint8_t> bytes(sizeof answer);
    std::memcpy(bytes.data(), &answer, sizeof answer);
    PostEvent(kGcEventCatalog, 0, bytes);
    Advance(1.0f, 0.05f);
    FrameBroadcast(StoreMsgShowCatalog, 0, 0);
    Advance(1.5f, 0.05f);
    return FrameIsValid(store) ? store : 0;
}

void GalleryFixture::CloseStore(FrameId store) {
    if (store && FrameIsValid(store)) FrameDestroy(store);
    Advance(0.05f);
    StoreTestSetSessionSink(nullptr);
    StoreCartReset(0);
}

uint32_t GalleryFixture::StoreRows(FrameId store) {
    const FrameId part = store ? FrameGetChild(store, kStorePartStore) : 0;
    const FrameId list = part ? FrameGetChild(part, kStoreCatalogList) : 0;
    const auto rows = list ? FrameId(FrameSend(list, kStoreProductListRows, 0, 0)) : FrameId(0);
    uint32_t count = 0;
    for (FrameId c = rows ? FrameGetFirstChild(rows) : 0; c; c = FrameGetNextChild(c))
        if (FrameSend(c, kStoreItemEntry, 0, 0) != 0) ++count;
    return count;
}
