// The completion overlay in the UI harness over a recording model layer and chat: the banner by
// notice, rank, flags, party mode and completion kind (server values out of range skip the
// banner only), a second notice replacing everything at once, the rewards' chat lines, one
// handling for a record the view forwards and the broadcast brings in the same frame, and the
// overlay going once nothing is left.
#include "tests/support/UiHarness.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Const/ConstMap.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Social/GmQuestComplete.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_quest_complete_test {

namespace {

struct Recorded {
    std::vector<uint32_t> created;
    std::vector<uint32_t> played;
    uint32_t closed = 0;
    uint32_t chatLines = 0;
    uint32_t modeFlag = 0;
    uint32_t kind = 2;
};
Recorded* rec = nullptr;

uint32_t Mode() { return rec->modeFlag; }
uint32_t Kind() { return rec->kind; }
const wchar_t* NoName() { return nullptr; }
HModel CreateBanner(uint32_t file) {
    rec->created.push_back(file);
    return HModel(0x900 + rec->created.size());
}
void Close(HModel) { ++rec->closed; }
void Play(HModel, uint32_t sequence) { rec->played.push_back(sequence); }
float Seconds(HModel, uint32_t) { return 2.0f; }
void Render(HModel, Array<HGrModel>*, float, uint32_t) {}
void Chat(const wchar_t*) { ++rec->chatLines; }

class GmQuestCompleteTest : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n1 OK\n3 Torvelin\n1235 Bonus\n1236 Master\n1237 Gained %num1%\n"
               "33630 %num1% %num2% %num3%\n33631 Rewards\n33632 Reward %num1%\n33633 Gold\n33634 Faction\n"
               "33635 Experience\n61802 Gained %num1% and %num2%\n61803 Gained all\n64899 Gained %num1% %num3%\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        rec = &m_rec;
        const GmQuestCompleteHooks h{&Mode, &Kind, &NoName, &CreateBanner, &Close, &Play, &Seconds, &Render, &Chat};
        GmQuestCompleteSetHooks(&h);
        m_overlay = CreateAt(&GmQuestCompleteProc, FrameRect{0, 0, 1024, 768}, 0x80, kGmQuestCompleteViewChild);
    }
    void TearDown() override {
        UiHarness::TearDown();
        GmQuestCompleteSetHooks(nullptr);
        rec = nullptr;
    }
    Recorded m_rec;
    FrameId m_overlay = 0;
};

TEST_F(GmQuestCompleteTest, TheBannerFollowsNoticeRankFlagsAndMode) {
    const struct { uint32_t code, rank, a, b, mode, kind, file, sequence; } cases[] = {
        {0x1000014F, 0, 0, 0, 0, 0, 301094, 0x35E6AE29},
        {0x10000150, 0, 0, 0, 1, 9, 301107, 0x35E6AE29},
        {0x10000153, 0, 0, 0, 0, 0, 293044, 0xD08981E2},
        {0x10000151, 1, 0, 0, 1, 2, 293044, 0xEED59343},
        {0x10000151, 3, 0, 0, 1, 5, 293044, 0x3000A470},
        {0x10000151, 1, 0, 0, 0, 2, 175190, 0x31E4DA33},
        {0x10000151, 2, 0, 0, 0, 4, 229493, 0x36375250},
        {0x10000151, 9, 0, 0, 0, 2, 0, 0},  // rank out of range
        {0x10000151, 0, 0, 0, 0, 2, 0, 0},
        {0x10000151, 1, 0, 0, 0, 3, 0, 0},  // a kind the table does not cover
        {0x10000152, 0, 1, 2, 1, 0, 293044, 0x36375250},
        {0x10000152, 0, 1, 0, 1, 1, 293044, 0xEED59343},
        {0x10000152, 0, 2, 0, 1, 0, 293044, 0xEFFC3528},
        {0x10000152, 0, 2, 1, 0, 0, 9179, 0xCB8A2E7F},
        {0x10000152, 0, 0, 1, 0, 0, 9179, 0xEED59343},
        {0x10000152, 0, 1, 2, 0, 0, 9179, 0xB23844D1},
        {0x10000152, 0, 0, 2, 0, 0, 9179, 0xEFFC3528},
        {0x10000152, 0, 3, 0, 0, 0, 0, 0},  // b carries neither bit
        {0x10000152, 0, 0, 0, 1, 0, 0, 0},  // neither bit in a or b
        {0x10000152, 0, 1, 1, 0, 2, 0, 0},  // a kind the flags do not cover
    };
    for (const auto& c : cases) {
        const GmQuestBanner b = GmQuestCompleteBanner(c.code, c.rank, c.a, c.b, c.mode, c.kind);
        EXPECT_EQ(b.file, c.file) << std::hex << c.code << " " << c.rank << " " << c.a << " " << c.b;
        EXPECT_EQ(b.sequence, c.sequence) << std::hex << c.code << " " << c.rank << " " << c.a << " " << c.b;
    }
}

TEST_F(GmQuestCompleteTest, ASecondNoticeReplacesBannerTitleAndRewardsAtOnce) {
    const CharCliValueEntry value{4, 120, 0, 0};
    const GmQuestCompleteRanked first{TextEncode(3), 1, &value, 1};
    FrameSend(m_overlay, 0x10000151, reinterpret_cast<intptr_t>(&first), 0);
    EXPECT_EQ(GmQuestCompleteShown(m_overlay).file, 175190u);
    EXPECT_NE(FrameGetChild(m_overlay, kGmQuestCompleteChildTitle), 0u);
    const FrameId rewards = FrameGetChild(m_overlay, kGmQuestCompleteChildRewards);
    EXPECT_NE(rewards, 0u);
    EXPECT_EQ(m_rec.chatLines, 2u); // the title and the reward

    const CharCliValueEntry other{4, 5, 6, 7};
    const CharCliValueList list{0, 1, &other};
    FrameSend(m_overlay, 0x10000153, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(GmQuestCompleteShown(m_overlay).file, 293044u);
    EXPECT_EQ(m_rec.closed, 1u);
    EXPECT_EQ(FrameGetChild(m_overlay, kGmQuestCompleteChildTitle), 0u); // no title this time
    const FrameId again = FrameGetChild(m_overlay, kGmQuestCompleteChildRewards);
    EXPECT_NE(again, 0u);
    EXPECT_NE(again, rewards);
}

TEST_F(GmQuestCompleteTest, QuestRewardsStayOutOfTheChatAndOtherRewardsReachIt) {
    uint32_t records[16] = {1, 10, 20, 30, 0, 0, 0, 0, 2, 40, 50, 60, 0, 0, 0, 0};
    const CharCliValueList list{0, 2, reinterpret_cast<const CharCliValueEntry*>(records)};
    FrameSend(m_overlay, 0x1000014F, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(m_rec.chatLines, 0u);
    EXPECT_NE(FrameGetChild(m_overlay, kGmQuestCompleteChildRewards), 0u);
    FrameSend(m_overlay, 0x10000150, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(m_rec.chatLines, 2u); // one line per record

    // A record of an unknown kind: logged, no reward text, the banner still shows.
    records[8] = 7;
    m_rec.chatLines = 0;
    Step(0.016f); // a later frame: the same record is a new notice
    FrameSend(m_overlay, 0x10000150, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(FrameGetChild(m_overlay, kGmQuestCompleteChildRewards), 0u);
    EXPECT_EQ(m_rec.chatLines, 0u);
    EXPECT_EQ(GmQuestCompleteShown(m_overlay).file, 301107u);
    // A count beyond any list is refused the same way.
    const CharCliValueList huge{0, 100000, reinterpret_cast<const CharCliValueEntry*>(records)};
    Step(0.016f);
    FrameSend(m_overlay, 0x10000150, reinterpret_cast<intptr_t>(&huge), 0);
    EXPECT_EQ(FrameGetChild(m_overlay, kGmQuestCompleteChildRewards), 0u);
}

std::vector<std::wstring> g_lines;
void ChatText(const wchar_t* coded) { g_lines.emplace_back(coded ? coded : L""); }

// A reward's chat line names the map the completion happened on: the current map.
TEST_F(GmQuestCompleteTest, ARewardsChatLineNamesTheCurrentMap) {
    void* previous = PropGet(PropSlotMission);
    void* mission = MissionCliContextCreate();
    PropSet(PropSlotMission, mission);
    struct Restore {
        void* previous;
        void* mission;
        ~Restore() {
            PropSet(PropSlotMission, previous);
            MissionCliContextDestroy(mission);
        }
    } restore{previous, mission};
    GmQuestCompleteHooks h = GmQuestCompleteDefaultHooks();
    h.ModeFlag = &Mode;
    h.CompletionKind = &Kind;
    h.ModelCreate = &CreateBanner;
    h.ModelClose = &Close;
    h.ModelPlay = &Play;
    h.SequenceSeconds = &Seconds;
    h.ModelRender = &Render;
    h.ChatLine = &ChatText;
    GmQuestCompleteSetHooks(&h);
    constexpr uint32_t kMap = 12;
    MsCliCtx()->mapId = kMap;
    const ConstMissionRow* row = ConstMissionGet(kMap);
    ASSERT_NE(row, nullptr);
    g_lines.clear();
    uint32_t record[8] = {1, 10, 20, 30, 0, 0, 0, 0};
    const CharCliValueList list{0, 1, reinterpret_cast<const CharCliValueEntry*>(record)};
    FrameSend(m_overlay, 0x10000150, reinterpret_cast<intptr_t>(&list), 0);
    const std::wstring expected = TextEncodeParams(33632, kTextParamNum1, 10u, 2u, 20u, 3u, 30u, kTextParamCoded1,
                                                   TextEncode(33633), 11u, TextEncode(row->name), kTextParamEnd);
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(), expected), g_lines.end());
}

TEST_F(GmQuestCompleteTest, RankNineShowsItsTitleWithoutABanner) {
    const GmQuestCompleteRanked ranked{TextEncode(3), 0, nullptr, 9};
    FrameSend(m_overlay, 0x10000151, reinterpret_cast<intptr_t>(&ranked), 0);
    EXPECT_TRUE(m_rec.created.empty());
    EXPECT_EQ(GmQuestCompleteShown(m_overlay).file, 0u);
    EXPECT_NE(FrameGetChild(m_overlay, kGmQuestCompleteChildTitle), 0u);
}

TEST_F(GmQuestCompleteTest, TheForwardAndTheBroadcastOfOneRecordShowOneBannerAndTheOverlayGoesWhenEmpty) {
    const CharCliValueList list{0, 0, nullptr};
    FrameSend(m_overlay, 0x10000153, reinterpret_cast<intptr_t>(&list), 0);
    FrameBroadcast(0x10000153, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(m_rec.created.size(), 1u);
    // The next frame may bring the same notice again.
    Step(0.016f);
    FrameBroadcast(0x10000153, reinterpret_cast<intptr_t>(&list), 0);
    EXPECT_EQ(m_rec.created.size(), 2u);
    // The banner's sequence ends after 2 s; the check a second later finds nothing left.
    for (int i = 0; i < 16 && FrameIsValid(m_overlay); ++i) Step(0.25f);
    EXPECT_FALSE(FrameIsValid(m_overlay));
}

// The title hangs 70 units under the upper cinematic band and the rewards stand 60 over the
// lower one, both centred, whatever the band's height for the overlay's size.
TEST_F(GmQuestCompleteTest, TitleAndRewardsKeepClearOfTheCinematicBands) {
    const struct {
        float w, h;
    } sizes[] = {{1024, 768}, {1280, 600}, {800, 800}};
    for (const auto& k : sizes) {
        const FrameId view = CreateAt(&FrameDefaultProc, FrameRect{0, 0, k.w, k.h}, 0, 30);
        const FrameId overlay =
            CreateAt(&GmQuestCompleteProc, FrameRect{0, 0, k.w, k.h}, 0x80, kGmQuestCompleteViewChild, 0, nullptr, view);
        const CharCliValueEntry value{4, 120, 0, 0};
        const GmQuestCompleteRanked ranked{TextEncode(3), 1, &value, 1};
        FrameSend(overlay, 0x10000151, reinterpret_cast<intptr_t>(&ranked), 0);
        PumpTexts();
        Step(0.016f);
        const float band = GmLetterbox(k.w, k.h);
        ASSERT_GT(band, 0.0f);
        FramePoint pos{};
        FrameSize size{};
        FrameGetGeometry(FrameGetChild(overlay, kGmQuestCompleteChildTitle), &pos, &size, nullptr, nullptr);
        EXPECT_NEAR(pos.y + size.h, k.h - band - kGmQuestCompleteTitleDrop, 0.5f) << k.w << "x" << k.h;
        EXPECT_NEAR(pos.x + size.w / 2.0f, k.w / 2.0f, 0.5f) << k.w << "x" << k.h;
        FrameGetGeometry(FrameGetChild(overlay, kGmQuestCompleteChildRewards), &pos, &size, nullptr, nullptr);
        EXPECT_NEAR(pos.y, band + kGmQuestCompleteRewardsRise, 0.5f) << k.w << "x" << k.h;
        EXPECT_NEAR(pos.x + size.w / 2.0f, k.w / 2.0f, 0.5f) << k.w << "x" << k.h;
        FrameDestroy(view);
    }
}

} // namespace

} // namespace uisocial_gm_quest_complete_test
