// The skill tome, placement and capture windows in the UI harness over fake services: which
// skills the tome lists and greys, when it may learn and what it asks; the placement dialog's
// slot marks, its equip request and its single decline; the capture dialog's message by offer,
// its button and tooltip by chapter, its request, the greying of a skill learnt meanwhile, and
// offered ids beyond the skill table.
#include "UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlSkListContext.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmSkAcquire.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <set>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_sk_acquire_test {

namespace {

constexpr uint32_t kAgent = 40, kTome = 77;

struct Requests {
    std::vector<std::pair<uint32_t, uint32_t>> tome;
    std::vector<uint32_t> place, capture;
    uint32_t cancels = 0;
    int answer = 1; // what the senders answer (0: not sent)
};
Requests g_req;
std::set<uint32_t> g_known, g_unlocked;
uint32_t g_mask = 0x3;

GmSkAcquireLinks FakeLinks() {
    GmSkAcquireLinks l{};
    l.ControlledAgent = [] { return kAgent; };
    l.SkillCopies = [](uint32_t s) { return g_known.count(s) ? 1u : 0u; };
    l.SkillUnlocked = [](uint32_t s) { return g_unlocked.count(s) ? 1u : 0u; };
    l.ContentMask = [] { return g_mask; };
    l.BarSlotSkill = [](uint32_t, uint32_t slot) { return slot + 1; };
    l.AgentName = [](uint32_t) -> const wchar_t* { return nullptr; };
    l.Professions = [](uint32_t, uint32_t* p, uint32_t* s) { *p = 3, *s = 0; };
    l.SendTomeLearn = [](uint32_t item, uint32_t skill) {
        if (g_req.answer) g_req.tome.push_back({item, skill});
        return g_req.answer;
    };
    l.SendPlaceSlot = [](uint32_t slot) {
        if (g_req.answer) g_req.place.push_back(slot);
        return g_req.answer;
    };
    l.SendCapture = [](uint32_t skill) {
        if (g_req.answer) g_req.capture.push_back(skill);
        return g_req.answer;
    };
    l.SendCaptureCancel = [] {
        g_req.cancels += g_req.answer ? 1 : 0;
        return g_req.answer;
    };
    return l;
}

GmSkLinks FakeSkLinks() {
    GmSkLinks l = GmSkBoundLinks();
    l.PrefFlag = [](uint32_t) { return 0u; };
    l.PrefNumber = [](uint32_t) { return 0u; };
    return l;
}

// Skills 1 to 8 of profession 3 in chapter 1 unless said: 3 elite, 4 profession 2, 5 chapter 2.
const ConstSkillRow* Rows() {
    static ConstSkillRow rows[8];
    for (uint32_t i = 0; i < 8; ++i) {
        ConstSkillRow& r = rows[i];
        r = *ConstSkillGet(i + 1);
        r.profession = 3;
        r.chapter = 1;
        r.flags &= ~4u;
    }
    rows[2].flags |= 4u;
    rows[3].profession = 2;
    rows[4].chapter = 2;
    return rows;
}

class GmSkAcquireTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        g_req = Requests{};
        g_known.clear();
        g_unlocked = {1, 2, 3, 4, 5};
        g_mask = 0x3;
        m_links = FakeLinks();
        GmSkAcquireTestSetLinks(&m_links);
        m_sk = FakeSkLinks();
        GmSkTestSetLinks(&m_sk);
        GmCtlTestSetSkillRows(Rows(), 8);
        m_ownCharacter = PropGet(PropSlotCharacter) == nullptr;
        if (m_ownCharacter) PropSet(PropSlotCharacter, CharCliContextCreate());
    }
    void TearDown() override {
        GmCtlTestSetSkillRows(nullptr, 0);
        if (m_ownCharacter) {
            CharCliContextDestroy(PropGet(PropSlotCharacter));
            PropSet(PropSlotCharacter, nullptr);
        }
        UiSkillHarness::TearDown();
        GmSkAcquireTestSetLinks(nullptr);
        GmSkTestSetLinks(nullptr);
    }
    static void Notify(FrameId window, uint32_t child, uint32_t code) {
        FrameNotifyRecord n{FrameGetChild(window, child), child, code, 0, 0, 0};
        FrameMsgSend(window, kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&n), 0);
    }
    static uint32_t Count(FrameId list, uint32_t skill) {
        uint32_t n = 0;
        FrameSend(list, 75, skill, reinterpret_cast<intptr_t>(&n));
        return n;
    }
    static std::wstring TextOf(FrameId ml) {
        Array<wchar_t> out;
        CtlTextMlGetSource(ml, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
    static SkListEntry Selected(FrameId list) {
        SkListEntry e{0, 0};
        FrameSend(list, 74, reinterpret_cast<intptr_t>(&e), 0);
        return e;
    }

    GmSkAcquireLinks m_links{};
    GmSkLinks m_sk{};
    bool m_ownCharacter = false;
};

TEST_F(GmSkAcquireTest, TomeListsTheProfessionsUnlockedSkillsOfOwnedChapters) {
    g_known = {2};
    const SkillTomeArg arg{kTome, 3, 0};
    const FrameId tome = Create(&GmSkTomeProc, 0, 45, reinterpret_cast<intptr_t>(&arg));
    const FrameId list = FrameGetChild(tome, kSkTomeChildList);
    struct Case {
        uint32_t skill, listed;
    } cases[] = {{1, 1}, {2, 1}, {3, 0 /* elite */}, {4, 0 /* profession 2 */}, {5, 0 /* chapter 2 */}, {6, 0 /* locked */}};
    for (const Case& c : cases) EXPECT_EQ(Count(list, c.skill), c.listed) << "skill " << c.skill;
    // The known skill is greyed with its note and cannot be learnt.
    FrameSend(list, 76, 2, 0);
    EXPECT_EQ(Selected(list).flags, 3u);
    EXPECT_FALSE(Enabled(FrameGetChild(tome, kSkTomeChildLearn)));
    Notify(tome, kSkTomeChildLearn, 6);
    EXPECT_TRUE(g_req.tome.empty());
    FrameSend(list, 76, 1, 0);
    EXPECT_TRUE(Enabled(FrameGetChild(tome, kSkTomeChildLearn)));
    // A request that is not sent leaves the window open; a sent one closes it.
    g_req.answer = 0;
    Notify(tome, kSkTomeChildLearn, 6);
    EXPECT_TRUE(FrameIsValid(tome));
    g_req.answer = 1;
    Notify(tome, kSkTomeChildLearn, 6);
    ASSERT_EQ(g_req.tome.size(), 1u);
    EXPECT_EQ(g_req.tome[0], (std::pair<uint32_t, uint32_t>{kTome, 1}));
    EXPECT_FALSE(FrameIsValid(tome));
}

TEST_F(GmSkAcquireTest, TomeOfAnUnknownProfessionListsNothingAndClosesWithItsItem) {
    const SkillTomeArg bad{kTome, 40, 0};
    const FrameId tome = Create(&GmSkTomeProc, 0, 45, reinterpret_cast<intptr_t>(&bad));
    uint32_t empty = 0;
    FrameSend(FrameGetChild(tome, kSkTomeChildList), 73, reinterpret_cast<intptr_t>(&empty), 0);
    EXPECT_EQ(empty, 1u);
    EXPECT_GE(LogCount(L"beyond the profession table"), 1u);
    const uint32_t other[4] = {kAgent, kTome + 1, 0, 0}, mine[4] = {kAgent, kTome, 0, 0};
    Broadcast(kUiItemRemoved, other);
    EXPECT_TRUE(FrameIsValid(tome));
    Broadcast(kUiItemRemoved, mine);
    EXPECT_FALSE(FrameIsValid(tome));
}

TEST_F(GmSkAcquireTest, PlaceMarksOneSlotAndDeclinesOnceOnClose) {
    const SkillPlaceArg arg{kAgent, 6, 1};
    const FrameId place = Create(&GmSkPlaceProc, 0, 44, reinterpret_cast<intptr_t>(&arg));
    const FrameId equip = FrameGetChild(place, kSkPlaceChildEquip);
    EXPECT_FALSE(Enabled(equip));
    auto marked = [&](uint32_t slot) {
        return FrameGetChild(FrameGetChild(place, kSkPlaceChildSlotFirst + slot), kGmCtlSkChildOverlay5) != 0;
    };
    Notify(place, kSkPlaceChildSlotFirst + 4, 5);
    Notify(place, kSkPlaceChildSlotFirst + 2, 5);
    EXPECT_FALSE(marked(4));
    EXPECT_TRUE(marked(2));
    EXPECT_TRUE(Shown(FrameGetChild(place, kSkPlaceChildOffered)));
    EXPECT_EQ(GmCtlSkImageRead(FrameGetChild(place, kSkPlaceChildOffered)).skill, 6u); // the notice's second word
    EXPECT_TRUE(Enabled(equip));
    // The slot icons show the bar's skills.
    EXPECT_EQ(GmCtlSkImageRead(FrameGetChild(place, kSkPlaceChildSlotFirst + 3)).skill, 4u);
    // Cancel closes the window; its close query declines once.
    Notify(place, kSkPlaceChildCancel, 6);
    EXPECT_FALSE(FrameIsValid(place));
    EXPECT_EQ(g_req.place, (std::vector<uint32_t>{0xFFFFFFFFu}));
}

// The server names the controlled character: while there is none (agent 0) the placement
// window shows empty slots and does not ask the skill bar of agent 0 (which is refused).
std::vector<uint32_t> g_barAgentsAsked;
TEST_F(GmSkAcquireTest, PlaceWithNoControlledCharacterShowsEmptySlotsWithoutAskingTheBar) {
    m_links.ControlledAgent = [] { return 0u; };
    m_links.BarSlotSkill = [](uint32_t agent, uint32_t slot) {
        g_barAgentsAsked.push_back(agent);
        return slot + 1;
    };
    GmSkAcquireTestSetLinks(&m_links);
    g_barAgentsAsked.clear();
    const SkillPlaceArg arg{kAgent, 6, 1};
    const FrameId place = Create(&GmSkPlaceProc, 0, 44, reinterpret_cast<intptr_t>(&arg));
    ASSERT_TRUE(FrameIsValid(place));
    for (uint32_t slot = 0; slot < 8; ++slot) {
        const FrameId icon = FrameGetChild(place, kSkPlaceChildSlotFirst + slot);
        ASSERT_TRUE(icon) << slot;
        EXPECT_EQ(GmCtlSkImageRead(icon).skill, 0u) << slot;
    }
    EXPECT_TRUE(g_barAgentsAsked.empty());
    FrameDestroy(place);
    // A character controlled again: its bar fills the slots of a new window.
    m_links.ControlledAgent = [] { return kAgent; };
    GmSkAcquireTestSetLinks(&m_links);
    const FrameId again = Create(&GmSkPlaceProc, 0, 44, reinterpret_cast<intptr_t>(&arg));
    EXPECT_EQ(GmCtlSkImageRead(FrameGetChild(again, kSkPlaceChildSlotFirst + 3)).skill, 4u);
    EXPECT_EQ(g_barAgentsAsked.size(), 8u);
}

// The placement window's form places its children: a form applied before they were made would
// name none of them and leave every child at its own size in the window's corner.
TEST_F(GmSkAcquireTest, PlaceFormPlacesTheChildrenItNames) {
    // The content's form, here defined by child id (a form is defined once per process).
    constexpr uint32_t kLT = kFormAnchorLeft | kFormAnchorTop;
    const FrameFormControlDef form[] = {
        {kSkPlaceChildCancel, 210, 250, 180, 30, kLT, 0, 0},
        {kSkPlaceChildSlotFirst + 2, 106, 190, 44, 44, kLT, 0, 0},
    };
    const uint32_t size[2] = {400, 300};
    const FrameId definer = Create(&FrameDefaultProc);
    FrameSetFormData(definer, L"GmSkillPlace", size, 2, form);
    FrameDestroy(definer);
    const SkillPlaceArg arg{kAgent, 6, 1};
    const FrameId place = Create(&GmSkPlaceProc, 0, 44, reinterpret_cast<intptr_t>(&arg));
    FrameSetRect(place, FramePoint{100, 100}, FrameSize{400, 300});
    Step(0.016f);
    const FrameRect window = FrameGetFrameRect(place);
    const struct {
        uint32_t child;
        float x, width;
    } cases[] = {{kSkPlaceChildCancel, 210, 180}, {kSkPlaceChildSlotFirst + 2, 106, 44}};
    for (const auto& c : cases) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(place, c.child));
        EXPECT_FLOAT_EQ(r.x1 - window.x1, c.x) << c.child;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, c.width) << c.child;
    }
}

TEST_F(GmSkAcquireTest, PlaceEquipSendsTheSlotAndNoDecline) {
    const SkillPlaceArg arg{kAgent, 6, 0};
    const FrameId place = Create(&GmSkPlaceProc, 0, 44, reinterpret_cast<intptr_t>(&arg));
    Notify(place, kSkPlaceChildEquip, 6); // nothing chosen yet
    EXPECT_TRUE(g_req.place.empty());
    Notify(place, kSkPlaceChildSlotFirst + 5, 5);
    g_req.answer = 0;
    Notify(place, kSkPlaceChildEquip, 6);
    EXPECT_TRUE(FrameIsValid(place));
    g_req.answer = 1;
    Notify(place, kSkPlaceChildEquip, 6);
    EXPECT_FALSE(FrameIsValid(place));
    EXPECT_EQ(g_req.place, (std::vector<uint32_t>{5}));
}

TEST_F(GmSkAcquireTest, CaptureMessageButtonAndRequest) {
    // Offers of known skills only, of a new one, and of nothing.
    struct Case {
        std::vector<uint32_t> skills;
        TextId text;
    };
    g_known = {1, 2};
    const Case cases[] = {{{1, 2}, 866}, {{1, 6}, 865}, {{}, 867}};
    for (const Case& c : cases) {
        const SkillCaptureArg arg{0, nullptr, uint32_t(c.skills.size()), c.skills.data()};
        const FrameId w = Create(&GmSkCaptureProc, 0, 43, reinterpret_cast<intptr_t>(&arg));
        EXPECT_EQ(TextOf(FrameGetChild(w, kSkCaptureChildMessage)), std::wstring(TextEncode(c.text))) << c.text;
        const FrameId list = FrameGetChild(w, kSkCaptureChildList);
        if (c.text == 866) {
            FrameSend(list, 76, 1, 0);
            EXPECT_FALSE(Enabled(FrameGetChild(w, kSkCaptureChildCapture)));
        }
        FrameDestroy(w);
    }
    // A skill of a chapter the account lacks: disabled, with the tooltip.
    g_known.clear();
    const uint32_t skills[] = {5, 6, kConstSkillCount + 3};
    const SkillCaptureArg arg{0, nullptr, 3, skills};
    const FrameId w = Create(&GmSkCaptureProc, 0, 43, reinterpret_cast<intptr_t>(&arg));
    EXPECT_GE(LogCount(L"beyond the skill table; left out"), 1u);
    const FrameId list = FrameGetChild(w, kSkCaptureChildList);
    const FrameId capture = FrameGetChild(w, kSkCaptureChildCapture);
    FrameSend(list, 76, 5, 0);
    EXPECT_FALSE(Enabled(capture));
    EXPECT_TRUE(FrameHasTooltip(capture));
    FrameSend(list, 76, 6, 0);
    EXPECT_TRUE(Enabled(capture));
    EXPECT_FALSE(FrameHasTooltip(capture));
    // Learning the selected skill meanwhile greys it and disables the button.
    const uint32_t owned[3] = {6, 0, 0xFFFFFFFFu};
    Broadcast(kUiSkillCopyOwned, owned);
    EXPECT_EQ(Selected(list).flags, 3u);
    EXPECT_FALSE(Enabled(capture));
    FrameSend(list, 76, 6, 0);
    Notify(w, kSkCaptureChildCapture, 6);
    EXPECT_TRUE(g_req.capture.empty());
    // Cancelling sends the cancel request and closes.
    Notify(w, kSkCaptureChildCancel, 6);
    EXPECT_EQ(g_req.cancels, 1u);
    EXPECT_FALSE(FrameIsValid(w));
}

TEST_F(GmSkAcquireTest, CaptureSendsTheChosenSkill) {
    const uint32_t skills[] = {6};
    const SkillCaptureArg arg{0, nullptr, 1, skills};
    const FrameId w = Create(&GmSkCaptureProc, 0, 43, reinterpret_cast<intptr_t>(&arg));
    FrameSend(FrameGetChild(w, kSkCaptureChildList), 76, 6, 0);
    Notify(w, kSkCaptureChildCapture, 6);
    EXPECT_EQ(g_req.capture, (std::vector<uint32_t>{6}));
    EXPECT_FALSE(FrameIsValid(w));
    EXPECT_EQ(g_req.cancels, 0u);
}

TEST(GmSkPlaceSlotIcon, HoverWidensTheDrawRectanglesByATenthOnEverySide) {
    struct Case {
        FrameRect client, frame, wantClient, wantFrame;
        float width, height, wantWidth, wantHeight;
    };
    const Case cases[] = {
        {{0, 0, 40, 20}, {5, 5, 45, 25}, {-4, -2, 44, 22}, {1, 3, 49, 27}, 40, 20, 48, 24},
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        FrameDrawRecord rec{};
        rec.client = c.client;
        rec.frame = c.frame;
        rec.clientWidth = c.width;
        rec.clientHeight = c.height;
        SkillPlaceWidenDrawRecord(&rec);
        EXPECT_FLOAT_EQ(rec.client.x1, c.wantClient.x1);
        EXPECT_FLOAT_EQ(rec.client.y1, c.wantClient.y1);
        EXPECT_FLOAT_EQ(rec.client.x2, c.wantClient.x2);
        EXPECT_FLOAT_EQ(rec.client.y2, c.wantClient.y2);
        EXPECT_FLOAT_EQ(rec.frame.x1, c.wantFrame.x1);
        EXPECT_FLOAT_EQ(rec.frame.y1, c.wantFrame.y1);
        EXPECT_FLOAT_EQ(rec.frame.x2, c.wantFrame.x2);
        EXPECT_FLOAT_EQ(rec.frame.y2, c.wantFrame.y2);
        EXPECT_FLOAT_EQ(rec.clientWidth, c.wantWidth);
        EXPECT_FLOAT_EQ(rec.clientHeight, c.wantHeight);
    }
}

} // namespace

} // namespace uiskill_gm_sk_acquire_test
