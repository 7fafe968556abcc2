// The in-game view's notifications in the UI harness: the animation monitor made once, the
// error text replaced with its fade timer restarted on the harness's clock, the unlock blurbs,
// NPC lines that become speech bubbles when their queue's placement hides it, floating frames
// whose agent or number is out of range, the examine command with large agent ids, the pop-ups'
// confirmations (the notify-text queue never ends the client; the drop prompts drop what they
// hold), values from the servers out of range and the trade start. The engine and the services are the
// test's own behind the view's links and the notification links.
#include "Engine/Frames/FrTest.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamModes.h"
#include "Ui/Game/GmCamTest.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewNotify.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Game/StartMenuBar.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmFriendsList.h"
#include "Ui/Social/GmItemSplit.h"
#include "Ui/Social/GmPromotion.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTextDialog.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/UiIcon.h"
#include "Ui/UiMsg.h"

#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Engine/AgentView/AvAgent.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Social/GmSocialTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/UiHarness.h"
#include "tests/Svc/SvcKit.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uigame_gm_view_notify_test {

namespace {

struct NotifyWorld {
    uint32_t session3 = 1;
    uint32_t now = 100000;
    std::vector<std::pair<uint32_t, std::wstring>> shown; // channel, coded text
    std::vector<std::wstring> chat;
    std::vector<uint32_t> sounds;
    std::vector<std::pair<uint32_t, uint32_t>> windows; // index, show
    std::vector<std::pair<uint32_t, uint32_t>> itemDrops;
    uint32_t featureAsks = 0;
    AgentId current = 0;
    std::map<uint32_t, AgentId> playerAgents;
    std::vector<uint32_t> received; // codes seen by the recording parts
    uint32_t attaches = 0;
    std::vector<uint32_t> broadcasts; // codes the listener caught
    std::vector<uint32_t> speechAgents;
    std::vector<uint32_t> speechKinds;
    std::vector<std::pair<uint32_t, std::wstring>> chatLines; // 0x1000007E {channel, text}
    std::vector<std::wstring> notifyTexts;                    // 0x1000009F
    std::vector<std::pair<float, float>> shakes;
    std::vector<std::vector<uint32_t>> itemCalls; // {kind 0 use / 1 move, words...}
    GmItemSplitCreate splitCreate{};              // what the split dialog was made with
};
NotifyWorld* s_w = nullptr;
NotifyWorld& N() { return *s_w; }

intptr_t RecordingPart(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kFrameMsgAttach) ++N().attaches;
    if (msg->frame && msg->code >= kUiMsgBase) N().received.push_back(msg->code);
    return FrameDefaultProc(msg, wp, lp);
}

// Catches the view's broadcasts.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code >= kUiMsgBase) {
        N().broadcasts.push_back(msg->code);
        if (msg->code == 0x1000007E && wp) {
            const auto* line = reinterpret_cast<const CommCliChatLine*>(wp);
            N().chatLines.emplace_back(line->channel, line->text);
        }
        if (msg->code == 0x1000009F && wp) N().notifyTexts.emplace_back(*reinterpret_cast<const wchar_t* const*>(wp));
        if (msg->code == 0x1000007F && wp) {
            const auto* w = reinterpret_cast<const uint32_t*>(wp);
            N().speechKinds.push_back(w[0]);
            // {kind, text pointer, second text pointer, agent, inner}
            struct R {
                uint32_t kind;
                const wchar_t* text;
                const wchar_t* second;
                uint32_t agent, inner;
            };
            N().speechAgents.push_back(reinterpret_cast<const R*>(wp)->agent);
        }
    }
    return FrameDefaultProc(msg, wp, lp);
}

GmViewNotifyLinks MakeNotifyLinks() {
    GmViewNotifyLinks l{};
    l.ShowMessage = [](uint32_t ch, const wchar_t* t) { N().shown.emplace_back(ch, t); };
    l.SendChat = [](const wchar_t* t, uint32_t) {
        N().chat.push_back(t);
        return 1;
    };
    l.UiSoundPlay = [](uint32_t f) { N().sounds.push_back(f); };
    l.TimeGetMs = [] { return N().now; };
    l.SessionFlag = [](uint32_t f) { return f == 3 ? N().session3 : 0u; };
    l.WindowOpen = [](FrameId, uint32_t index, uint32_t show, intptr_t) -> FrameId {
        N().windows.emplace_back(index, show);
        return 0;
    };
    l.CharCliDropItem = [](uint32_t item) { N().itemDrops.emplace_back(item, 1); };
    l.DropItem = [](uint32_t item, uint32_t n) { N().itemDrops.emplace_back(item, n); };
    l.DropGold = [](uint32_t amount) { N().itemDrops.emplace_back(0, amount); };
    l.PlayerAgent = [](uint32_t p) { return N().playerAgents.count(p) ? N().playerAgents[p] : AgentId(0); };
    l.SelectedOrHovered = [] { return N().current; };
    l.FeatureGet = [](uint32_t index, uint32_t* type, uint32_t* count, const wchar_t** text) -> uint32_t {
        ++N().featureAsks;
        *type = index == 9 ? 5 : 1;
        *count = 4;
        *text = TextEncode(4);
        return 1;
    };
    return l;
}

// The item utilities as the test's own.
const GmViewItemHooks kItemHooks = {
    .UseOn = [](uint32_t item, AgentId target) { N().itemCalls.push_back({0, item, target}); },
    .Quantity = [](uint32_t item) -> uint32_t { return item == 404 ? 0 : item == 7 ? 1 : 3; },
    .BagSize = [](uint32_t bag) -> uint32_t { return bag == 1 ? 20 : 0; },
    .Move = [](uint32_t item, uint32_t n, uint32_t bag, uint32_t slot) { N().itemCalls.push_back({1, item, n, bag, slot}); },
};

// A coded text showing a literal (text 8 shows its slot 7).
const wchar_t* Coded(const wchar_t* literal) { return TextEncodeParams(8, kTextParamStr1, literal, kTextParamEnd); }

GmViewLinks s_viewLinks;
GmViewNotifyLinks s_notifyLinks;

class GmViewNotifyTest : public UiHarness {
protected:
    void SetUp() override {
        s_w = &m_world;
        s_viewLinks = GmViewLinks{};
        s_viewLinks.MapGetId = [] { return 877u; };
        s_viewLinks.NotificationsSubscribe = &GmViewNotifySubscribe;
        s_viewLinks.AgentViewIsValid = [](AgentId a) -> uint32_t { return a != 0; };
        s_notifyLinks = MakeNotifyLinks();
        GmViewTestSetLinks(&s_viewLinks);
        GmViewNotifySetLinks(&s_notifyLinks);
        UiHarness::SetUp();
        // The view reads its preferences as it is made: fresh defaults for every case.
        PrUnload();
        PrLoad();
        for (uint32_t id : {0u, 97u, 92u, 93u}) GmViewSetPartProc(id, &RecordingPart);
        view = Create(&GmViewProc, 0x80, 6, 0, L"GmView");
        listener = Create(&ListenerProc, 0, 0, 0, L"Listener");
        for (uint32_t code : {0x1000007Fu, 0x10000177u}) FrameSubscribe(listener, code);
        Step(0.016f);
    }
    void TearDown() override {
        if (view && FrameIsValid(view)) FrameDestroy(view);
        PrUnload();
        UiHarness::TearDown();
        for (uint32_t id : {0u, 97u, 92u, 93u}) GmViewSetPartProc(id, nullptr);
        GmViewNotifySetLinks(nullptr);
        GmViewTestSetLinks(nullptr);
        s_w = nullptr;
    }
    uint32_t Count(uint32_t id) {
        uint32_t n = 0;
        FrameId c = FrameGetChild(view, id);
        while (c) {
            ++n;
            FrameDestroy(c);
            c = FrameGetChild(view, id);
        }
        return n;
    }
    // The child raises a notification to the view (a plain child stands in when none exists).
    void Notify(uint32_t childId, uint32_t code) {
        FrameId sender = FrameGetChild(view, childId);
        if (!sender) sender = FrameCreate(view, 0, childId, &FrameDefaultProc, 0, nullptr);
        FrameNotify(sender, code, 0, 0);
    }
    NotifyWorld m_world;
    FrameId view = 0;
    FrameId listener = 0;
};

TEST_F(GmViewNotifyTest, ASecondAnimationMonitorNotificationDoesNothing) {
    FrameSend(view, 0x10000015, 7, 0);
    const FrameId monitor = FrameGetChild(view, 0);
    ASSERT_TRUE(monitor);
    EXPECT_EQ(FrameGetChildByName(view, L"AnimMonitor"), monitor);
    FrameSend(view, 0x10000015, 8, 0);
    EXPECT_EQ(FrameGetChild(view, 0), monitor);
    EXPECT_EQ(N().attaches, 1u);
    EXPECT_EQ(N().received, std::vector<uint32_t>{0x10000015u});
}

TEST_F(GmViewNotifyTest, TheErrorTextIsReplacedAndItsFadeTimerRestarts) {
    const CommCliChatLine first{7, Coded(L"first")};
    Broadcast(0x1000007E, &first);
    const FrameId a = FrameGetChild(view, kGmViewChildErrorText);
    ASSERT_TRUE(a);
    EXPECT_EQ(FrameGetChildByName(view, L"TxtError"), a);
    Advance(1.0f);
    EXPECT_EQ(FrameGetAlpha(a), 1.0f);
    const CommCliChatLine second{7, Coded(L"second")};
    Broadcast(0x1000007E, &second);
    const FrameId b = FrameGetChild(view, kGmViewChildErrorText);
    ASSERT_TRUE(b);
    EXPECT_FALSE(FrameIsValid(a));
    // 2.2 s after the first line, 1.2 s after the second: the restarted timer has not run.
    Advance(1.2f);
    EXPECT_EQ(FrameGetAlpha(b), 1.0f);
    Advance(1.0f);
    EXPECT_LT(FrameGetAlpha(b), 1.0f);
    EXPECT_EQ(N().sounds, (std::vector<uint32_t>{230194, 230194}));
    // Another channel makes no error text.
    FrameDestroy(b);
    const CommCliChatLine other{5, Coded(L"other")};
    Broadcast(0x1000007E, &other);
    EXPECT_FALSE(FrameGetChild(view, kGmViewChildErrorText));
}

TEST_F(GmViewNotifyTest, UnlockBlurbsAreQueuedExceptASecondWordOfZeroFor0xBF) {
    struct Case {
        uint32_t code;
        uint32_t second;
        uint32_t queued;
    };
    const Case cases[] = {{0x100000BB, 0, 1}, {0x100000BD, 0, 1}, {0x100000BF, 0, 0}, {0x100000BF, 5, 1},
                          {0x100000C0, 0, 1}};
    for (const Case& c : cases) {
        const uint32_t before = N().attaches;
        const uint32_t record[2] = {9, c.second};
        Broadcast(c.code, record);
        EXPECT_EQ(N().attaches - before, c.queued) << std::hex << c.code << " " << c.second;
    }
    const FrameId q = FrameGetChild(view, 97);
    ASSERT_TRUE(q);
    EXPECT_EQ(FrameGetChildByName(view, L"UnlockBlurb"), q);
}

TEST_F(GmViewNotifyTest, AnNpcLineForAQueueHiddenByItsPlacementBecomesASpeechBubble) {
    struct Line {
        uint32_t speaker;
        const wchar_t* name;
        const wchar_t* text;
        uint32_t second;
    };
    const Line line{321, nullptr, L"hello", 0}; // queue 93
    GmViewSetHidden(93, 93, kGmHidePlacement, 1);
    Broadcast(0x1000000C, &line);
    ASSERT_EQ(N().speechKinds, std::vector<uint32_t>{11u});
    EXPECT_EQ(N().speechAgents, std::vector<uint32_t>{321u});
    EXPECT_TRUE(FrameGetChild(view, kGmViewRange2 + 321));
    EXPECT_EQ(N().attaches, 0u);
    // The other queue is not hidden: the line is queued there.
    const Line shown{321, nullptr, L"hello", 1};
    Broadcast(0x1000000C, &shown);
    EXPECT_EQ(N().speechKinds.size(), 1u);
    EXPECT_EQ(N().attaches, 1u);
}

TEST_F(GmViewNotifyTest, FloatingFramesOutsideTheirRangeAreLoggedAndIgnored) {
    HvLogLines log;
    struct Case {
        uint32_t number;
        bool made;
    };
    for (const Case c : {Case{5, true}, Case{0xFFFFFF, true}, Case{0, false}, Case{0x1000000, false},
                         Case{0xFFFFFFFF, false}}) {
        // As long as the longest of the records the tags read (the health number's).
        alignas(8) const uint32_t record[12] = {c.number, 0};
        // The agent view's name-tag record: eleven words.
        const uintptr_t tag[11] = {c.number, 1, 1, reinterpret_cast<uintptr_t>(L"Vessa"), uintptr_t(intptr_t(-6)),
                                   0, 0, 0, 0, 0, 0};
        const size_t lines = log.Lines().size();
        for (uint32_t code : {0x1000000Du, 0x1000000Fu}) Broadcast(code, record);
        Broadcast(0x10000019, tag);
        if (c.made) {
            EXPECT_EQ(Count(kGmViewRange1 + c.number), 2u) << c.number; // one of each
            EXPECT_EQ(Count(kGmViewRange3 + c.number), 1u) << c.number;
        } else {
            EXPECT_GT(log.Lines().size(), lines) << c.number;
        }
    }
    // The tag's removal names the agent as the argument itself.
    Broadcast(0x1000001A, reinterpret_cast<const void*>(intptr_t(5)));
    EXPECT_EQ(Count(kGmViewRange3 + 5), 0u);
    // A player character's view (its agent as the argument) and a player's party change run the
    // party-tag rule for the player; an agent of no player runs nothing.
    static std::vector<uint32_t> s_rules;
    s_rules.clear();
    s_notifyLinks.AgentPlayerNumber = [](AgentId a) -> uint32_t { return a == 42 ? 7 : 0; };
    s_notifyLinks.PartyTagRule = [](FrameId, uint32_t player) { s_rules.push_back(player); };
    Broadcast(0x10000007, reinterpret_cast<const void*>(intptr_t(42)));
    Broadcast(0x10000007, reinterpret_cast<const void*>(intptr_t(43)));
    Broadcast(0x10000048, reinterpret_cast<const void*>(intptr_t(9)));
    EXPECT_EQ(s_rules, (std::vector<uint32_t>{7, 9}));
    const uint32_t record[2] = {6, 0};
    Broadcast(0x1000000D, record);
    EXPECT_TRUE(FrameGetChild(view, kGmViewRange1 + 6));
    Broadcast(0x10000012, record);
    EXPECT_FALSE(FrameGetChild(view, kGmViewRange1 + 6));
}

// Floating texts, health numbers and model texts over one agent stack: three hits in a row show
// three numbers, a text and a model text join them, and any of the three removals takes every
// floating tag of that agent (and of no other).
TEST_F(GmViewNotifyTest, FloatingTagsOverOneAgentStackAndEachRemovalTakesThemAll) {
    // The view's children with the id, left in place.
    const auto Count = [this](uint32_t id) {
        uint32_t n = 0;
        for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextChild(c)) n += FrameGetChildId(c) == id ? 1 : 0;
        return n;
    };
    alignas(8) const uint32_t record[12] = {6, 0};
    alignas(8) const uint32_t other[12] = {7, 0};
    for (uint32_t removal : {0x1000000Eu, 0x10000010u, 0x10000012u}) {
        for (int hit = 0; hit < 3; ++hit) Broadcast(0x1000000F, record);
        EXPECT_EQ(Count(kGmViewRange1 + 6), 3u) << "three hits in a row show three numbers";
        Broadcast(0x1000000D, record);
        Broadcast(0x10000011, record);
        Broadcast(0x1000000F, other);
        EXPECT_EQ(Count(kGmViewRange1 + 6), 5u);
        Broadcast(removal, record);
        EXPECT_EQ(Count(kGmViewRange1 + 6), 0u) << std::hex << removal;
        EXPECT_EQ(Count(kGmViewRange1 + 7), 1u) << std::hex << removal;
        Broadcast(removal, other);
    }
}

TEST_F(GmViewNotifyTest, ExamineSendsLargeAgentIdsWhole) {
    for (AgentId agent : {AgentId(7), AgentId(99999), AgentId(204812), AgentId(0xFFFFFFFF)}) {
        N().chat.clear();
        GmViewExamine(agent);
        ASSERT_EQ(N().chat.size(), 1u);
        EXPECT_EQ(N().chat[0], L"/.examine " + std::to_wstring(uint32_t(agent)));
    }
    N().chat.clear();
    N().current = 204812;
    Broadcast(0x10000190, nullptr);
    EXPECT_EQ(N().chat, std::vector<std::wstring>{L"/.examine 204812"});
    // Examine mode examines each new selection.
    Broadcast(0x10000191, nullptr);
    EXPECT_TRUE(GmViewStateGet().flags & kGmViewExamine);
    ASSERT_EQ(N().shown.size(), 1u);
    EXPECT_EQ(N().shown[0].first, 10u);
    const uint32_t selection[6] = {204813, 1, 0, 0, 0, 0};
    Broadcast(0x10000020, selection);
    EXPECT_EQ(N().chat.back(), L"/.examine 204813");
    // Outside a developer session nothing is sent.
    N().session3 = 0;
    N().chat.clear();
    GmViewExamine(5);
    Broadcast(0x10000190, nullptr);
    EXPECT_TRUE(N().chat.empty());
}

TEST_F(GmViewNotifyTest, PopUpConfirmationsAndTheNotifyTextQueueNeverEndsTheClient) {
    // Kind 11 from the notify-text queue: the view and the client go on.
    ASSERT_TRUE(FrameGetChild(view, kGmViewChildNotifyText));
    Notify(kGmViewChildNotifyText, 11);
    Advance(0.1f);
    EXPECT_TRUE(FrameIsValid(view));
    EXPECT_EQ(GmViewGet(), view);
    EXPECT_TRUE(N().broadcasts.empty());
    // A notice line without a text (an empty mission announcement) joins no queue: its line
    // asserted on it.
    const FrameId queue = FrameGetChild(view, kGmViewChildNotifyText);
    const wchar_t* const empty[1] = {L""};
    const wchar_t* const none[1] = {nullptr};
    Broadcast(0x1000009F, empty);
    Broadcast(0x1000009F, none);
    EXPECT_EQ(FrameGetFirstChild(queue), 0u);
    EXPECT_TRUE(FrameIsValid(view));
    // The leave-observer confirmation broadcasts leaving, on OK only.
    Notify(87, 9);
    EXPECT_TRUE(N().broadcasts.empty());
    Notify(87, 11);
    EXPECT_EQ(N().broadcasts, std::vector<uint32_t>{0x10000177u});
}

TEST_F(GmViewNotifyTest, OutOfRangeServerValuesAreLoggedAndIgnored) {
    HvLogLines log;
    const uint32_t feature200[3] = {200, 1, 0};
    Broadcast(0x10000001, feature200);
    EXPECT_EQ(N().featureAsks, 0u);
    EXPECT_GE(log.Count(L"feature index 200"), 1u);
    EXPECT_TRUE(N().shown.empty());
    const uint32_t feature131[3] = {131, 1, 0};
    Broadcast(0x10000001, feature131);
    ASSERT_EQ(N().shown.size(), 1u);
    EXPECT_EQ(N().shown[0].first, 10u);
    const uint32_t feature9[3] = {9, 1, 0};
    Broadcast(0x10000001, feature9); // type 5: no line
    EXPECT_EQ(N().shown.size(), 1u);

    const uint32_t heroBad[4] = {0, 12, 0, 3};
    Broadcast(0x1000003A, heroBad);
    EXPECT_GE(log.Count(L"hero chat kind 3"), 1u);
    EXPECT_EQ(N().shown.size(), 1u);
    const uint32_t heroOk[4] = {0, 12, 0, 2};
    Broadcast(0x1000003A, heroOk);
    ASSERT_EQ(N().shown.size(), 2u);
    EXPECT_EQ(N().shown[1].first, 11u);

    // A trade start while the trade window is open.
    const FrameId trade = FrameCreate(view, 0, 71, &FrameDefaultProc, 0, L"DlgTrade");
    const uint32_t start[2] = {1, 4};
    Broadcast(0x1000015F, start);
    EXPECT_GE(log.Count(L"trade window is open"), 1u);
    EXPECT_TRUE(N().sounds.empty());
    FrameDestroy(trade);
    Broadcast(0x1000015F, start);
    EXPECT_EQ(N().sounds, std::vector<uint32_t>{134899});
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{53, 1}}));
    EXPECT_EQ(GmViewStateGet().lastTradeTime, N().now);
}

// The gadget service's text notification (0x100000A1 {value, text}) is one the view follows but
// leaves alone: with a text, without one, or with no record at all, nothing is shown, opened or
// made, and the view goes on.
TEST_F(GmViewNotifyTest, TheGadgetTextNotificationIsTakenWithoutAReaction) {
    uint32_t children = 0;
    for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextChild(c)) ++children;
    const wchar_t* text = L"A line of the gadget";
    const uintptr_t withText[2] = {5, reinterpret_cast<uintptr_t>(text)};
    const uintptr_t withoutText[2] = {0xFFFFFFFF, 0};
    const void* const records[] = {withText, withoutText, nullptr};
    for (const void* record : records) Broadcast(0x100000A1, record);
    EXPECT_EQ(GmViewNotifyHandle(view, 0x100000A1, 0, 0), 1u);
    EXPECT_TRUE(FrameIsValid(view));
    EXPECT_TRUE(N().shown.empty());
    EXPECT_TRUE(N().windows.empty());
    uint32_t after = 0;
    for (FrameId c = FrameGetFirstChild(view); c; c = FrameGetNextChild(c)) ++after;
    EXPECT_EQ(after, children);
}

TEST_F(GmViewNotifyTest, DropPromptsDropWhatTheyHoldOnlyWhenConfirmed) {
    struct Case {
        uint32_t child;
        uint32_t code;
        intptr_t value, value2;
        std::vector<std::pair<uint32_t, uint32_t>> drops; // item, quantity; gold as item 0
    };
    const Case cases[] = {
        {91, 11, 0, 0, {{77, 1}}}, {91, 9, 0, 0, {}},       {105, 6, 250, 0, {{0, 250}}},
        {105, 6, 0, 0, {}},        {106, 6, 0, 4, {{77, 4}}}, {106, 9, 0, 4, {}},
    };
    for (const Case& c : cases) {
        N().itemDrops.clear();
        const FrameId prompt = FrameCreate(view, 0, c.child, &FrameDefaultProc, 0, nullptr);
        FrameSetUserValue(prompt, 77);
        FrameNotify(prompt, c.code, c.value, c.value2);
        EXPECT_EQ(N().itemDrops, c.drops) << c.child << " " << c.code;
        FrameDestroy(prompt);
    }
}

TEST_F(GmViewNotifyTest, WindowNotificationsOpenCloseAndToggleTheirRows) {
    struct Case {
        uint32_t code;
        bool open; // the row's window exists beforehand
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    };
    const Case cases[] = {
        {0x10000028, false, {{7, 0}, {7, 1}}},   {0x10000040, false, {{18, 0}, {18, 1}}},
        {0x10000041, false, {{9, 1}}},           {0x10000043, false, {{15, 1}}},
        {0x10000192, false, {{15, 1}}},          {0x10000044, false, {{24, 1}}},
        {0x10000195, false, {{16, 1}}},          {0x1000018C, false, {{10, 1}}},
        {0x1000018C, true, {{10, 0}}},           {0x10000169, true, {{9, 0}}},
        {0x100001A7, false, {{29, 1}}},          {0x10000107, false, {}},
        {0x10000107, true, {{22, 0}}},           {0x100000FB, true, {{40, 0}}},
        {0x100001B6, false, {{50, 1}}},          {0x100001B6, true, {}},
        {0x100001B3, true, {{46 + 3, 0}}},       {0x1000018F, false, {{11, 1}}}, // a dye dropped on an item
    };
    for (const Case& c : cases) {
        N().windows.clear();
        const uint32_t index = c.calls.empty() ? (c.code == 0x10000107 ? 22 : 50) : c.calls[0].first;
        const FrameId w = c.open ? FrameCreate(view, 0, 18 + index, &FrameDefaultProc, 0, nullptr) : 0;
        const uint32_t record[2] = {c.code == 0x100001B3 ? 3u : 1u, 0};
        Broadcast(c.code, c.code == 0x100001B3 ? reinterpret_cast<const void*>(intptr_t(3)) : record);
        EXPECT_EQ(N().windows, c.calls) << std::hex << c.code << " " << c.open;
        if (w) FrameDestroy(w);
    }
}

// The feat board: opened and handed the record when it is not open; an open board hears the
// broadcast itself.
intptr_t g_handed[2] = {0, 0};
intptr_t FeatBoardRecorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code == 0x10000042 && wparam) {
        g_handed[0] = reinterpret_cast<const uint32_t*>(wparam)[0];
        g_handed[1] = reinterpret_cast<const uint32_t*>(wparam)[1];
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

TEST_F(GmViewNotifyTest, TheFeatBoardIsOpenedAndHandedItsRecord) {
    s_notifyLinks.WindowOpen = [](FrameId v, uint32_t index, uint32_t show, intptr_t) -> FrameId {
        N().windows.emplace_back(index, show);
        return FrameCreate(v, 0, 18 + index, &FeatBoardRecorderProc, 0, nullptr);
    };
    GmViewNotifySetLinks(&s_notifyLinks);
    N().windows.clear();
    const uint32_t record[2] = {44, 5};
    Broadcast(0x10000042, record);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{12, 1}}));
    EXPECT_EQ(g_handed[0], 44);
    EXPECT_EQ(g_handed[1], 5);
    Broadcast(0x10000042, record);
    EXPECT_EQ(N().windows.size(), 1u) << "an open board is not opened again";
    FrameDestroy(FrameGetChild(view, 18 + 12));
}

TEST_F(GmViewNotifyTest, TemplateWindowsAnswerTheirStateAndRefuseOutOfRangeTypes) {
    HvLogLines log;
    Broadcast(0x100001B3, reinterpret_cast<const void*>(intptr_t(7)));
    Broadcast(0x100001B3, reinterpret_cast<const void*>(intptr_t(2))); // not open
    EXPECT_TRUE(N().windows.empty());
    EXPECT_GE(log.Count(L"template window 7"), 1u);
    uint32_t open = 5;
    UiMsgTempltQueryRecord q{4, &open};
    Broadcast(0x100001B4, &q);
    EXPECT_EQ(open, 0u);
    const FrameId w = FrameCreate(view, 0, 18 + 50, &FrameDefaultProc, 0, nullptr);
    Broadcast(0x100001B4, &q);
    EXPECT_EQ(open, 1u);
    FrameDestroy(w);
    // The load window: not in instance type 1; kind 0 is the skills' (row 49).
    const UiMsgTempltAgentRecord load{0, 12};
    Broadcast(0x100001B5, &load);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{49, 1}}));
    UiMsgTempltCodeRecord code{};
    code.kind = 2;
    Broadcast(0x100001B8, &code);
    EXPECT_GE(log.Count(L"template code of kind 2"), 1u);
    EXPECT_EQ(N().windows.size(), 1u);
}

TEST_F(GmViewNotifyTest, SalvageAcceptsPromptsOrOpensTheWindowByTheItemsFlags) {
    struct Case {
        uint32_t defined, flags, kitKind;
        const char* expect; // "accept", "cancel", "98", "99", "window"
    };
    const Case cases[] = {
        {1, 0, 1, "accept"},         {0, 0, 1, "cancel"},          {1, 0x100, 1, "cancel"},
        {0, 0x4000000, 1, "window"}, {1, 0x800000, 1, "99"},        {1, 0x20000, 1, "window"},
        {1, 0, 3, "accept"},         {1, 0x400000, 3, "98"},
    };
    static uint32_t s_defined = 0, s_flags = 0, s_accepts = 0, s_cancels = 0;
    s_notifyLinks.ItemInfoFlags = [](uint32_t, uint32_t* defined) {
        *defined = s_defined;
        return s_flags;
    };
    s_notifyLinks.ItemCliSalvageAccept = [] { ++s_accepts; };
    s_notifyLinks.ItemCliSalvageCancel = [] { ++s_cancels; };
    // The pending salvage is {item, kit} as the bag slot sends it: the kit's kind is read from the
    // kit (item 500), never taken from the kit's id.
    static uint32_t s_kitKind = 0;
    s_notifyLinks.ItemKitKind = [](uint32_t item) { return item == 500 ? s_kitKind : 10u; };
    for (const Case& c : cases) {
        s_defined = c.defined, s_flags = c.flags, s_accepts = 0, s_cancels = 0, s_kitKind = c.kitKind;
        N().windows.clear();
        N().shown.clear();
        const uint32_t pending[2] = {88, 500};
        Broadcast(0x100000FF, pending);
        const uint32_t record[5] = {0, 88, 1, 2, 3};
        Broadcast(0x100000FA, record);
        const std::string e = c.expect;
        EXPECT_EQ(s_accepts, e == "accept" ? 1u : 0u) << c.flags;
        EXPECT_EQ(s_cancels, e == "cancel" ? 1u : 0u) << c.flags;
        EXPECT_EQ(N().shown.size(), e == "cancel" ? 1u : 0u) << c.flags;
        EXPECT_EQ(Count(98), e == "98" ? 1u : 0u) << c.flags;
        EXPECT_EQ(Count(99), e == "99" ? 1u : 0u) << c.flags;
        EXPECT_EQ(N().windows.size(), e == "window" ? 1u : 0u) << c.flags;
    }
    // The prompts' answers.
    s_accepts = s_cancels = 0;
    Notify(98, 11);
    Notify(99, 9);
    EXPECT_EQ(s_accepts, 1u);
    EXPECT_EQ(s_cancels, 1u);
}

// Every other notification a window sends the view, in the shape its sender sends it, and what
// the view does with it: queries are answered through the sender's own record, records are read
// as records and plain values as values (a value read as an address would end the client). The
// tournament window's pair, the pending salvage and the equipment template windows have tests of
// their own from the real sender.
TEST_F(GmViewNotifyTest, WindowNotificationsAreReadInTheShapeTheirSendersSend) {
    GmViewSetItemHooks(&kItemHooks);
    static std::vector<uint32_t> s_upgrades;
    s_upgrades.clear();
    s_notifyLinks.ItemAskUpgrade = [](uint32_t target) { s_upgrades.push_back(target); };
    struct Row {
        const char* what; // sender -> the view
        std::function<void()> send;
        std::function<void()> check;
    };
    uint32_t answer = 7, open = 7, kind = 1, tournament = 612;
    const UiMsgAnswerRecord signalQ{0, &answer};
    const UiMsgTempltQueryRecord templtQ{3, &open};
    const UiMsgTempltAgentRecord load{1, 40}, save{0, 40};
    const UiMsgItemUseRecord use{77, 40};
    const UiMsgItemRemoveRecord remove{77, 1, 4, 0};
    const uint32_t upgrade[4] = {0, 2, 88, 89};
    CustomizeWindowsQuery hud{};
    auto opened = [&](uint32_t index) {
        for (const auto& w : N().windows)
            if (w.first == index) return true;
        return false;
    };
    const Row rows[] = {
        {"skill bar: is the signal modifier held (UiMsgAnswerRecord)",
         [&] { FrameBroadcast(kUiMsgSignalModifierQuery, reinterpret_cast<intptr_t>(&signalQ), 0); },
         [&] { EXPECT_EQ(answer, 0u) << "written through the record"; }},
        {"template menu: is a template window open ({type, open word})",
         [&] { FrameBroadcast(kUiMsgTempltQuery, reinterpret_cast<intptr_t>(&templtQ), 0); },
         [&] { EXPECT_EQ(open, 0u) << "written through the record"; }},
        {"template menu: manage ({kind} by address)",
         [&] { FrameBroadcast(kUiMsgTempltManage, reinterpret_cast<intptr_t>(&kind), 0); },
         [&] { EXPECT_TRUE(opened(50)); }},
        {"template menu: load equipment ({kind, agent})",
         [&] { FrameBroadcast(kUiMsgTempltLoad, reinterpret_cast<intptr_t>(&load), 0); },
         [&] { EXPECT_TRUE(opened(48)); }},
        {"template menu: save skills ({kind, agent})",
         [&] { FrameBroadcast(kUiMsgTempltSave, reinterpret_cast<intptr_t>(&save), 0); },
         [&] { EXPECT_TRUE(opened(52)); }},
        {"bag: use an item on an agent ({item, agent})",
         [&] { FrameBroadcast(kUiMsgItemUse, reinterpret_cast<intptr_t>(&use), 0); },
         [&] { EXPECT_EQ(N().itemCalls, (std::vector<std::vector<uint32_t>>{{0, 77, 40}})); }},
        {"bag: move an item ({item, bag, slot, split})",
         [&] { FrameBroadcast(kUiMsgItemRemove, reinterpret_cast<intptr_t>(&remove), 0); },
         [&] {
             ASSERT_EQ(N().itemCalls.size(), 1u);
             EXPECT_EQ(N().itemCalls[0][0], 1u);
             EXPECT_EQ(N().itemCalls[0][1], 77u);
         }},
        {"bag: an upgrade dropped on an item ({unused, state, target, upgrade})",
         [&] { FrameBroadcast(0x100001A0, reinterpret_cast<intptr_t>(upgrade), 0); },
         [&] { EXPECT_EQ(s_upgrades, std::vector<uint32_t>{88}); }},
        {"mission entry: open the tournament window at a tournament ({id} by address)",
         [&] { FrameBroadcast(kUiMsgTournWindowOpenAt, reinterpret_cast<intptr_t>(&tournament), 0); },
         [&] { EXPECT_TRUE(opened(9)); }},
        {"window customisation: the view's windows (wparam 0, the query by lparam)",
         [&] { FrameBroadcast(kDlgCustomizeMsgQuery, 0, reinterpret_cast<intptr_t>(&hud)); },
         [&] {
             EXPECT_EQ(hud.holder, view) << "answered through the sender's lparam";
             EXPECT_GT(hud.count, 0u);
         }},
        {"tournament window: opened, a plain value the view does not read as an address",
         [&] { FrameBroadcast(kUiMsgTournWindowOpened, 1, 0); },
         [&] { EXPECT_TRUE(FrameIsValid(view)); }},
        {"tournament window: is it open (UiMsgAnswerRecord), not the view's to answer",
         [&] {
             answer = 0;
             FrameBroadcast(kUiMsgTournWindowQuery, reinterpret_cast<intptr_t>(&signalQ), 0);
         },
         [&] { EXPECT_EQ(answer, 0u); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        N().windows.clear();
        N().itemCalls.clear();
        r.send();
        Step(0.016f);
        r.check();
    }
    GmViewSetItemHooks(nullptr);
}

// The prompts as the client binds them: text dialogs showing their text, with the buttons 6
// (OK) and 4 (Cancel); the button pressed reaches the view: the item dropped, the salvage
// accepted or cancelled, observing left.
TEST_F(GmViewNotifyTest, EachPromptShowsItsTextAndItsAnswerReachesTheView) {
    struct PartsBound {
        PartsBound() {
            for (uint32_t id : {87u, 91u, 98u, 99u}) GmViewSetPartProc(id, &UiCtlTextDialogProc);
        }
        ~PartsBound() {
            for (uint32_t id : {87u, 91u, 98u, 99u}) GmViewSetPartProc(id, nullptr);
        }
    } bound;
    LoadStrings("language 0\n3 Torvelin\n25 Yes\n26 No\n830 Stop observing?\n1112 Drop it so soon after a trade?\n"
                "31618 Salvage for rare materials?\n44178 Salvage the upgrade?\n");
    static uint32_t s_accepts = 0, s_continues = 0, s_cancels = 0, s_flags = 0;
    s_accepts = s_continues = s_cancels = 0;
    s_notifyLinks.ItemInfoFlags = [](uint32_t, uint32_t* defined) {
        *defined = 1;
        return s_flags;
    };
    s_notifyLinks.ItemCliSalvageAccept = [] { ++s_accepts; };
    s_notifyLinks.ItemCliSalvageAcceptAlt = [] { ++s_continues; };
    s_notifyLinks.ItemCliSalvageCancel = [] { ++s_cancels; };
    enum What { kLeave, kDrop, kSalvage, kSalvageAlt };
    struct Case {
        What what;
        uint32_t child;
        const wchar_t* text;
        uint32_t button; // pressed: 6 OK, 4 Cancel
        // What reached the view: broadcasts of leaving, drops, acceptances, continuations, cancels.
        uint32_t leaves, drops, accepts, continues, cancels;
    };
    const Case cases[] = {
        {kLeave, 87, L"Stop observing?", 6, 1, 0, 0, 0, 0},
        {kLeave, 87, L"Stop observing?", 4, 0, 0, 0, 0, 0},
        {kDrop, 91, L"Drop it so soon after a trade?", 6, 0, 1, 0, 0, 0},
        {kDrop, 91, L"Drop it so soon after a trade?", 4, 0, 0, 0, 0, 0},
        {kSalvage, 98, L"Salvage for rare materials?", 6, 0, 0, 1, 0, 0},
        {kSalvage, 98, L"Salvage for rare materials?", 4, 0, 0, 0, 0, 1},
        {kSalvageAlt, 99, L"Salvage the upgrade?", 6, 0, 0, 0, 1, 0},
        {kSalvageAlt, 99, L"Salvage the upgrade?", 4, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        N().broadcasts.clear();
        N().itemDrops.clear();
        s_accepts = s_continues = s_cancels = 0;
        switch (c.what) {
        case kLeave: GmViewLeaveObserverConfirm(view); break;
        case kDrop:
            GmViewStateGet().lastTradeTime = N().now - 1000; // a trade step a second ago
            GmViewItemDropPrompt(view, 77, 1);
            break;
        case kSalvage:
        case kSalvageAlt: {
            s_flags = c.what == kSalvage ? 0x400000u : 0x800000u;
            s_notifyLinks.ItemKitKind = [](uint32_t item) { return item == 500 ? (s_flags == 0x400000u ? 3u : 1u) : 10u; };
            const uint32_t pending[2] = {88, 500};
            Broadcast(0x100000FF, pending);
            const uint32_t record[5] = {0, 88, 1, 2, 3};
            Broadcast(0x100000FA, record);
            break;
        }
        }
        const FrameId prompt = FrameGetChild(view, c.child);
        ASSERT_TRUE(prompt) << c.child;
        EXPECT_TRUE(FrameHasProc(prompt, &DlgMsgProc)) << c.child;
        EXPECT_TRUE(FrameHasProc(prompt, &UiCtlDlgProc)) << c.child << ": the dialog decoration";
        PumpTexts();
        const FrameId content = CtlViewGetContent(FrameGetChild(prompt, kDlgMsgChildMessage));
        ASSERT_TRUE(content) << c.child;
        Array<wchar_t> shown;
        CtlTextMlGetText(content, &shown);
        ASSERT_GT(shown.Count(), 0u) << c.child;
        EXPECT_EQ(std::wstring(shown.Data()).rfind(c.text, 0), 0u) << c.child << ": " << shown.Data();
        const FrameId ok = FrameGetChild(prompt, kDlgMsgChildButton6);
        const FrameId cancel = FrameGetChild(prompt, kDlgMsgChildButton4);
        ASSERT_TRUE(ok && cancel) << c.child;
        FrameNotify(c.button == 6 ? ok : cancel, 6, 0, 0);
        EXPECT_FALSE(FrameIsValid(prompt)) << c.child << ": the prompt closes once answered";
        uint32_t leaves = 0;
        for (uint32_t code : N().broadcasts) leaves += code == 0x10000177 ? 1 : 0;
        EXPECT_EQ(leaves, c.leaves) << c.child << " button " << c.button;
        EXPECT_EQ(N().itemDrops.size(), c.drops) << c.child << " button " << c.button;
        if (c.drops) {
            EXPECT_EQ(N().itemDrops[0], (std::pair<uint32_t, uint32_t>{77, 1}));
        }
        EXPECT_EQ(s_accepts, c.accepts) << c.child << " button " << c.button;
        EXPECT_EQ(s_continues, c.continues) << c.child << " button " << c.button;
        EXPECT_EQ(s_cancels, c.cancels) << c.child << " button " << c.button;
    }
}

// The promotion window is made with its kind and the notification's value; the client's window
// takes them.
GmPromotionRecord s_promotion{};
intptr_t PromotionRecorderProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kFrameMsgAttach && wp)
        if (const auto* r = *reinterpret_cast<const GmPromotionRecord* const*>(wp)) s_promotion = *r;
    return GmPromotionProc(msg, wp, lp);
}

TEST_F(GmViewNotifyTest, PromotionWindowIsMadeWithItsKindAndValue) {
    GmViewSetPartProc(kGmViewChildPromotion, &PromotionRecorderProc);
    for (uint32_t kind : {0u, 1u, 2u}) {
        s_promotion = GmPromotionRecord{9, 9};
        const uint32_t value = 40 + kind;
        Broadcast(0x10000143 + kind, &value);
        ASSERT_TRUE(FrameGetChild(view, kGmViewChildPromotion));
        EXPECT_EQ(s_promotion.kind, kind);
        EXPECT_EQ(s_promotion.value, value);
    }
    GmViewSetPartProc(kGmViewChildPromotion, nullptr);
}

TEST_F(GmViewNotifyTest, PromotionWindowIsMadeAnewAndPlacedByItsKind) {
    Broadcast(0x10000143, nullptr);
    const FrameId a = FrameGetChild(view, kGmViewChildPromotion);
    ASSERT_TRUE(a);
    EXPECT_EQ(FrameGetStyle(a) & 0x330u, 0x330u);
    Broadcast(0x10000145, nullptr);
    const FrameId b = FrameGetChild(view, kGmViewChildPromotion);
    ASSERT_TRUE(b);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(FrameGetStyle(b) & 0x330u, 0x320u);
}

// The promotion window wears the hint box skin; only the corner promotions (kinds 1 and 2) can be
// closed by the skin's close button in the upper right corner.
TEST_F(GmViewNotifyTest, PromotionWindowWearsTheHintSkinClosableInTheCorner) {
    for (uint32_t kind : {0u, 1u, 2u}) {
        Broadcast(0x10000143 + kind, nullptr);
        const FrameId f = FrameGetChild(view, kGmViewChildPromotion);
        ASSERT_TRUE(f);
        EXPECT_TRUE(FrameHasProc(f, &UiCtlHintProc)) << kind;
        FrameLayoutPass();
        const FrameRect r = FrameGetFrameRect(f);
        const bool closes = FrameHitTest(f, FramePoint{r.x2 - 10, r.y2 - 18}) == uint32_t{kFrameHitClose};
        EXPECT_EQ(closes, kind != 0) << kind << " at " << r.x1 << "," << r.y1 << " " << r.x2 << "," << r.y2;
        // The close button's row above the content.
        EXPECT_EQ(FrameGetMargins(f).top, kind != 0 ? 26.0f : 12.0f) << kind;
    }
}

TEST_F(GmViewNotifyTest, FlagPreferencesChangeTheViewsFlagsAndTheCamera) {
    struct Case {
        uint32_t index, value, bit;
        bool set;
    };
    for (const Case c : {Case{21, 0, kGmViewNoClickAttack, true}, Case{21, 1, kGmViewNoClickAttack, false},
                         Case{23, 0, kGmViewNoGroundMove, true}, Case{23, 1, kGmViewNoGroundMove, false},
                         Case{89, 1, kGmViewLabelsB, true}, Case{90, 1, kGmViewLabelsA, true},
                         Case{90, 0, kGmViewLabelsA, false}}) {
        const PrNotifyRecord rec{c.index, c.value};
        Broadcast(0x1000013E, &rec);
        EXPECT_EQ((GmViewStateGet().flags & c.bit) != 0, c.set) << c.index << " " << c.value;
    }
}

TEST_F(GmViewNotifyTest, TheTradeButtonShowsForATradablePlayerOnlyWhileNoTradeRuns) {
    static std::map<AgentId, uint32_t> s_allegiance;
    s_allegiance = {{50, 1}, {51, 3}, {52, 1}};
    s_viewLinks.AgentViewGetType = [](AgentId) -> uint32_t { return kAgentViewCharacter; };
    s_viewLinks.AgentViewGetAllegiance = [](AgentId a) { return s_allegiance[a]; };
    s_viewLinks.CharCliGetPlayerAgent = [] { return AgentId(52); };
    s_notifyLinks.IsPlayerCharacter = [](AgentId a) -> uint32_t { return a != 53; };
    struct Case {
        AgentId agent;
        bool shown;
    };
    for (const Case c : {Case{50, true}, Case{51, false}, Case{52, false}, Case{53, false}, Case{0, false}}) {
        const uint32_t selection[6] = {c.agent, 1, 0, 0, 0, 0};
        Broadcast(0x10000020, selection);
        EXPECT_EQ(GmViewIsHidden(kGmViewChildBtnTrade) == 0, c.shown) << c.agent;
    }
}

// Trading with an agent while a trade runs: the window's partner (its player number, message
// 72) decides whether the request goes to it or the running trade is cancelled first.
TEST_F(GmViewNotifyTest, TradingWithAnAgentForwardsToTheRunningTradeOnlyWithTheSamePartner) {
    static std::vector<std::string> s_calls;
    s_notifyLinks.AgentPlayerNumber = [](AgentId a) -> uint32_t { return a == 40 ? 9 : a == 41 ? 8 : 0; };
    s_notifyLinks.TradeCancel = [] { s_calls.push_back("cancel"); };
    s_notifyLinks.CharCliStartTrade = [](AgentId a) { s_calls.push_back("start " + std::to_string(a)); };
    struct Case {
        AgentId agent;
        std::vector<std::string> calls;
        bool forwarded;
    };
    for (const Case& c : {Case{40, {}, true}, Case{41, {"cancel", "start 41"}, false}}) {
        s_calls.clear();
        static AgentId s_forwarded;
        s_forwarded = 0;
        const FrameId trade = FrameCreate(view, 0, 71, [](const FrameMsg* m, intptr_t wp, intptr_t lp) -> intptr_t {
            if (m->code == 72 && lp) *reinterpret_cast<uint32_t*>(lp) = 9; // trading with player 9
            if (m->code == 70) ADD_FAILURE() << "message 70 presses the trade window's view button";
            if (m->code == 0x1000019F) s_forwarded = AgentId(wp);
            return FrameDefaultProc(m, wp, lp);
        }, 0, nullptr);
        FrameSend(view, 0x1000019F, intptr_t(c.agent), 0);
        if (FrameIsValid(trade)) FrameDestroy(trade);
        EXPECT_EQ(s_calls, c.calls) << c.agent;
        EXPECT_EQ(s_forwarded == c.agent, c.forwarded) << c.agent;
    }
}

TEST_F(GmViewNotifyTest, TheWorldMapFadesInThenOutAndTheLeaveObserverPromptIsMadeOnce) {
    GmViewSetPartProc(133, &RecordingPart);
    GmViewToggleWorldMap(view, 3);
    const FrameId map = FrameGetChild(view, kGmViewChildWorldMap);
    ASSERT_TRUE(map);
    EXPECT_EQ(FrameGetUserValue(map), 0);
    Advance(0.5f); // timer 1 after 0.3 s: the map has faded in
    EXPECT_EQ(FrameGetUserValue(map), 2);
    EXPECT_TRUE(GmViewIsHidden(kGmViewChildChat));
    GmViewToggleWorldMap(view, 3);
    EXPECT_EQ(FrameGetUserValue(map), 1);
    EXPECT_FALSE(GmViewIsHidden(kGmViewChildChat));
    GmViewToggleWorldMap(view, 3); // opens again at once
    EXPECT_EQ(FrameGetUserValue(map), 0);
    GmViewSetPartProc(133, nullptr);

    GmViewLeaveObserverConfirm(view);
    const FrameId prompt = FrameGetChild(view, 87);
    ASSERT_TRUE(prompt);
    GmViewLeaveObserverConfirm(view);
    EXPECT_EQ(FrameGetChild(view, 87), prompt);
}

TEST_F(GmViewNotifyTest, TheDropRuleAsksWithin60SecondsOfATradeStepOrWhileTrading) {
    static uint32_t s_busy = 0;
    struct Case {
        uint32_t sinceTrade, quantity, busy;
        uint32_t child; // the prompt made (0: dropped at once)
    };
    for (const Case c : {Case{0, 1, 0, 91}, Case{59999, 1, 0, 91}, Case{60001, 1, 0, 0}, Case{60001, 1, 1, 91},
                         Case{60001, 3, 0, 106}}) {
        N().itemDrops.clear();
        s_busy = c.busy;
        const FrameId trade = FrameCreate(view, 0, 71, [](const FrameMsg* m, intptr_t wp, intptr_t lp) -> intptr_t {
            if (m->code == 71 && lp) *reinterpret_cast<uint32_t*>(lp) = s_busy;
            return FrameDefaultProc(m, wp, lp);
        }, 0, nullptr);
        GmViewStateGet().lastTradeTime = N().now - c.sinceTrade;
        GmViewItemDropPrompt(view, 77, c.quantity);
        FrameDestroy(trade);
        if (!c.child) {
            EXPECT_EQ(N().itemDrops, (std::vector<std::pair<uint32_t, uint32_t>>{{77, 1}})) << c.sinceTrade;
            continue;
        }
        EXPECT_TRUE(N().itemDrops.empty()) << c.sinceTrade;
        const FrameId p = FrameGetChild(view, c.child);
        ASSERT_TRUE(p) << c.sinceTrade;
        EXPECT_EQ(FrameGetUserValue(p), 77);
        FrameDestroy(p);
    }
}

TEST_F(GmViewNotifyTest, ChoosingAnAgentSelectsItHandsControlOverAndActsOnIt) {
    static std::vector<std::string> s_log;
    s_log.clear();
    s_notifyLinks.SelectAgent = [](AgentId a) { s_log.push_back("select " + std::to_string(a)); };
    s_notifyLinks.AgentPlayerNumber = [](AgentId a) -> uint32_t { return a == 60 ? 6 : 0; };
    s_notifyLinks.CanControlPlayer = [](uint32_t p) -> uint32_t { return p == 6; };
    s_notifyLinks.CanControlAgent = [](AgentId a) -> uint32_t { return a == 61; };
    s_notifyLinks.ControlPlayer = [](uint32_t p) { s_log.push_back("player " + std::to_string(p)); };
    s_notifyLinks.ControlAgent = [](AgentId a) { s_log.push_back("agent " + std::to_string(a)); };
    s_notifyLinks.AgentAction = [](AgentId a, uint32_t, uint32_t f) {
        s_log.push_back("act " + std::to_string(a) + " " + std::to_string(f));
    };
    struct Case {
        uint32_t flags;
        AgentId agent;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {0, 60, {"select 60", "player 6", "act 60 0"}},
        {1, 61, {"select 61", "agent 61", "act 61 1"}},
        {4, 62, {"select 62"}},
    };
    for (const Case& c : cases) {
        s_log.clear();
        const uint32_t rec[2] = {c.flags, c.agent};
        Broadcast(0x100000B0, rec);
        EXPECT_EQ(s_log, c.log) << c.agent;
    }
    // An NPC window's text opens row 25 for the agent; an empty text closes it.
    struct Npc {
        uint32_t kind;
        uint32_t agent;
        const wchar_t* text;
    };
    N().windows.clear();
    const Npc talk{1, 70, L"x"};
    Broadcast(0x100000A3, &talk);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{25, 0}, {55, 0}, {25, 1}}));
    EXPECT_EQ(GmViewStateGet().placeAgent, 70u);
    N().windows.clear();
    const Npc quiet{1, 70, L""};
    Broadcast(0x100000A3, &quiet);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{25, 0}}));
}

// The character client tells a buff added as {agent, the buff's record}, pointer-sized words; the
// camera keeps each of the controlled agent's buffs under its buff id, which its removal names.
TEST_F(GmViewNotifyTest, TheCameraKeepsEachBuffOfTheControlledAgentByItsIdUntilItIsRemoved) {
    s_viewLinks.CharCliGetControlledAgent = [] { return AgentId(40); };
    const CharCliBuffTarget first{120, 1, 77, 40, 0.0f, 0}, second{130, 2, 78, 40, 0.0f, 0}, other{140, 1, 79, 0, 0.0f, 0};
    const struct {
        AgentId agent;
        const CharCliBuffTarget* buff;
    } added[] = {{40, &first}, {40, &second}, {41, &other}};
    HvLogLines log;
    for (const auto& a : added) {
        const uintptr_t note[2] = {a.agent, reinterpret_cast<uintptr_t>(a.buff)};
        Broadcast(0x10000055, note);
    }
    EXPECT_EQ(HvLogLines::Count(L"Camera:"), 0u) << "each buff is its own effect";
    EXPECT_EQ(GmCamRemoveEffect(78), 130u) << "kept by its buff id, its skill the effect";
    EXPECT_EQ(GmCamRemoveEffect(77), 120u);
    EXPECT_EQ(GmCamRemoveEffect(79), kGmCamNoEffect) << "another agent's buff is not the camera's";
}

TEST_F(GmViewNotifyTest, TheCameraViewQueryFillsItsThreeOutputs) {
    Vector3 eye{1.0f, 2.0f, 3.0f}, target{4.0f, 5.0f, 6.0f};
    float fov = -1.0f;
    Vector3 wantEye = eye, wantTarget = target;
    float wantFov = fov;
    GmCamGetView(&wantEye, &wantTarget, &wantFov);
    struct {
        Vector3* eye;
        Vector3* target;
        float* fov;
    } query{&eye, &target, &fov};
    Broadcast(0x1000006E, &query);
    EXPECT_EQ(fov, wantFov);
    EXPECT_EQ(eye.x, wantEye.x);
    EXPECT_EQ(target.z, wantTarget.z);
}

} // namespace

TEST_F(GmViewNotifyTest, SkillActivityLinesNameTheAgentTheWhatAndTheSkill) {
    s_notifyLinks.AgentName = [](AgentId a) -> const wchar_t* { return a == 12 ? Coded(L"Mira") : nullptr; };
    s_notifyLinks.SkillName = [](uint32_t skill) -> const wchar_t* { return skill == 77 ? Coded(L"Ember") : nullptr; };
    FrameSubscribe(listener, 0x1000007E);
    struct Case {
        uint32_t code;
        AgentId agent;
        const wchar_t* verb;
    };
    const Case cases[] = {
        {0x10000023, 12, L" canceled "},
        {0x10000024, 12, L" executed "},
        {0x10000025, 12, L" used "},
        {0x10000026, 12, L" was interrupted while using "},
        {0x10000027, 12, L" is warming up "},
        {0x10000025, 99, L" used "}, // an agent that is not valid shows as text 3
    };
    // The lines follow only while the developer toggle subscribes the view.
    const uint32_t first[2] = {12, 77};
    Broadcast(0x10000024, first);
    EXPECT_TRUE(N().chatLines.empty());
    for (uint32_t code = 0x10000023; code <= 0x10000027; ++code) FrameSubscribe(view, code);
    s_viewLinks.AgentViewIsValid = [](AgentId a) -> uint32_t { return a == 12; };
    for (const Case& c : cases) {
        N().chatLines.clear();
        const uint32_t rec[2] = {uint32_t(c.agent), 77};
        Broadcast(c.code, rec);
        const std::wstring name = c.agent == 12 ? Coded(L"Mira") : TextEncode(3);
        const std::wstring expected = TextConcat(TextConcat(name.c_str(), Coded(c.verb)), Coded(L"Ember"));
        ASSERT_EQ(N().chatLines.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(N().chatLines[0].first, 5u);
        EXPECT_EQ(N().chatLines[0].second, expected) << std::hex << c.code;
    }
}

// The split dialog as the test's own: it keeps its creation record and the caller's words.
intptr_t SplitDialogProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    static uint32_t s_caller[2];
    if (msg->frame && msg->code == kFrameMsgAttach && wp)
        N().splitCreate = **reinterpret_cast<const GmItemSplitCreate* const*>(wp);
    if (msg->frame && msg->code == kGmItemSplitMsgSetCaller && wp)
        std::memcpy(s_caller, reinterpret_cast<const uint32_t*>(wp), sizeof s_caller);
    if (msg->frame && msg->code == kGmItemSplitMsgGetCaller && lp)
        std::memcpy(reinterpret_cast<uint32_t*>(lp), s_caller, sizeof s_caller);
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewNotifyTest, ItemUseAndRemovalGoThroughTheItemHooksAndRefuseBadWords) {
    HvLogLines log;
    GmViewSetPartProc(kGmViewChildItemSplitMove, &SplitDialogProc);
    struct Case {
        uint32_t code;
        uint32_t words[4];
        bool hooks;
        std::vector<std::vector<uint32_t>> calls;
        bool splitDialog;
    };
    const Case cases[] = {
        {kUiMsgItemUse, {5, 12}, true, {{0, 5, 12}}, false},
        {kUiMsgItemUse, {0, 12}, true, {}, false},  // no item
        {kUiMsgItemUse, {5, 0}, true, {}, false},   // no target
        {kUiMsgItemUse, {5, 12}, false, {}, false}, // no helper yet: nothing happens
        {kUiMsgItemRemove, {5, 1, 19, 0}, true, {{1, 5, 3, 1, 19}}, false},
        {kUiMsgItemRemove, {5, 1, 20, 0}, true, {}, false}, // slot outside the bag
        {kUiMsgItemRemove, {5, 2, 0, 0}, true, {}, false},  // a bag that does not exist
        {kUiMsgItemRemove, {5, 2, 255, 0}, true, {{1, 5, 3, 2, 255}}, false},
        {kUiMsgItemRemove, {404, 1, 3, 0}, true, {}, false}, // the item is gone
        {kUiMsgItemRemove, {404, 1, 3, 1}, true, {}, false}, // gone: no dialog either
        {kUiMsgItemRemove, {7, 1, 4, 1}, true, {{1, 7, 1, 1, 4}}, false}, // one piece: no split
        {kUiMsgItemRemove, {5, 1, 3, 1}, true, {}, true},
    };
    for (const Case& c : cases) {
        N().itemCalls.clear();
        GmViewSetItemHooks(c.hooks ? &kItemHooks : nullptr);
        Broadcast(c.code, c.words);
        EXPECT_EQ(N().itemCalls, c.calls) << std::hex << c.code << " " << std::dec << c.words[0] << " " << c.words[2];
        EXPECT_EQ(FrameGetChild(view, kGmViewChildItemSplitMove) != 0, c.splitDialog) << c.words[0] << " " << c.words[2];
    }
    EXPECT_GE(log.Count(L"without an item or a target"), 2u);
    EXPECT_GE(log.Count(L"slot 20 outside bag 1"), 1u);
    // The split dialog asks with the move texts; its answer moves the chosen count to the bag
    // slot the removal named, never more than the stack holds.
    const FrameId dialog = FrameGetChild(view, kGmViewChildItemSplitMove);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(N().splitCreate.item, 5u);
    EXPECT_EQ(N().splitCreate.prompt, 32942u);
    EXPECT_EQ(N().splitCreate.okLabel, 32945u);
    struct Answer {
        GmItemSplitResult result;
        std::vector<std::vector<uint32_t>> calls;
    };
    const Answer answers[] = {
        {{5, 2}, {{1, 5, 2, 1, 3}}},
        {{5, 4}, {}},   // more than the stack holds
        {{404, 1}, {}}, // the item went meanwhile
        {{5, 0}, {}},
    };
    for (const Answer& a : answers) {
        N().itemCalls.clear();
        FrameNotify(dialog, 6, reinterpret_cast<intptr_t>(&a.result), intptr_t(a.result.count));
        EXPECT_EQ(N().itemCalls, a.calls) << a.result.item << " " << a.result.count;
    }
    EXPECT_GE(log.Count(L"split of item 5 (4 of 3) not moved"), 1u);
    GmViewSetItemHooks(nullptr);
    GmViewSetPartProc(kGmViewChildItemSplitMove, nullptr);
}

TEST_F(GmViewNotifyTest, CommanderAndPetWindowsFollowTheHerosCommanderSlot) {
    const bool made = !GmContextExists();
    if (made) GmContextCreate();
    GmContext* c = GmContextGet();
    c->commanderRecords.Truncate(0);
    c->commanderRecords.Add(GmCommanderRecord{0, 2, 5});
    c->commanderRecords.Add(GmCommanderRecord{0, 9, 6}); // a slot beyond 6 is never used
    c->commanderRecords.Add(GmCommanderRecord{1, 3, 11});
    s_notifyLinks.PetOwner = [](AgentId pet, uint32_t* own) -> uint32_t {
        *own = pet == 40 ? 1 : 0;
        return pet == 41 ? 5u : pet == 42 ? 7u : pet == 44 ? 11u : 0u;
    };
    struct Case {
        uint32_t code;
        uint32_t arg;
        bool open; // the row's window exists beforehand
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    };
    const Case cases[] = {
        {0x10000197, 5, false, {{2, 1}}}, {0x10000196, 5, true, {{2, 0}}}, {0x10000198, 5, false, {{2, 1}}},
        {0x10000198, 5, true, {{2, 0}}},  {0x10000197, 6, false, {}},     {0x10000197, 8, false, {}},
        {0x100001AC, 40, false, {{30, 1}}}, {0x100001AC, 41, false, {{33, 1}}}, {0x100001AC, 42, false, {}},
        {0x100001AC, 43, false, {}},
        {0x100001AC, 44, false, {{34, 1}}}, // a pet of the hero in commander slot 3
    };
    for (const Case& k : cases) {
        N().windows.clear();
        const uint32_t index = k.calls.empty() ? 2 : k.calls[0].first;
        const FrameId w = k.open ? FrameCreate(view, 0, 18 + index, &FrameDefaultProc, 0, nullptr) : 0;
        Broadcast(k.code, reinterpret_cast<const void*>(intptr_t(k.arg)));
        EXPECT_EQ(N().windows, k.calls) << std::hex << k.code << std::dec << " " << k.arg;
        if (w) FrameDestroy(w);
    }
    c->commanderRecords.Truncate(0);
    if (made) GmContextDestroy();
}

TEST_F(GmViewNotifyTest, DistanceShakesWeakenWithDistanceAndNeedBothPositions) {
    s_notifyLinks.CamShake = [](float a, float t) { N().shakes.emplace_back(a, t); };
    s_viewLinks.CharCliGetPlayerAgent = [] { return AgentId(1); };
    s_notifyLinks.AgentPosition = [](AgentId a, Vector3* out) -> uint32_t {
        if (a == 1) *out = Vector3{0.0f, 0.0f, 100.0f};
        else if (a == 2) *out = Vector3{300.0f, 400.0f, 100.0f};
        else return 0;
        return 1;
    };
    struct Agent {
        float amplitude, seconds;
        uint32_t agent;
    };
    const Agent nearby{2.0f, 0.5f, 2}; // 500 away: 2 - 1.6
    Broadcast(0x10000072, &nearby);
    const Agent distant{1.5f, 0.5f, 2}; // weakened to nothing
    Broadcast(0x10000072, &distant);
    const Agent gone{5.0f, 0.5f, 3};
    Broadcast(0x10000072, &gone);
    const float point[4] = {2.0f, 0.25f, 0.0f, 250.0f}; // on the ground, 250 away, heights apart
    Broadcast(0x10000073, point);
    ASSERT_EQ(N().shakes.size(), 2u);
    EXPECT_NEAR(N().shakes[0].first, 0.4f, 1e-4f);
    EXPECT_EQ(N().shakes[0].second, 0.5f);
    EXPECT_NEAR(N().shakes[1].first, 1.2f, 1e-4f);
    EXPECT_EQ(N().shakes[1].second, 0.25f);
    // Without the player's agent nothing shakes.
    s_viewLinks.CharCliGetPlayerAgent = [] { return AgentId(3); };
    Broadcast(0x10000073, point);
    EXPECT_EQ(N().shakes.size(), 2u);
}

TEST_F(GmViewNotifyTest, PartyQuestAndPointNotificationsOpenTheirWindowsOnlyWhenTheyApply) {
    static uint32_t leader = 0, points = 0, map = 100;
    static std::vector<std::pair<uint32_t, uint32_t>> recent, flags;
    recent.clear();
    flags.clear();
    s_notifyLinks.IsPartyLeader = [] { return leader; };
    s_notifyLinks.Points = [](uint32_t kind) { return kind == 9 ? int32_t(points) : 0; };
    s_notifyLinks.RecentPerson = [](uint32_t p, uint32_t k) { recent.emplace_back(p, k); };
    s_notifyLinks.HelpTopicFlag = [](uint32_t topic) -> uint32_t { return topic == 1 ? 93 : topic == 2 ? 40 : 0; };
    s_notifyLinks.PrSetFlag = [](uint32_t f, uint32_t v) { flags.emplace_back(f, v); };
    s_viewLinks.MapGetId = [] { return map; };
    s_viewLinks.MissionCliGetPlayerNumber = [] { return 3u; };
    struct Case {
        uint32_t code;
        uint32_t word;
        uint32_t leader, points, map;
        std::vector<std::pair<uint32_t, uint32_t>> calls;
    };
    const Case cases[] = {
        {0x10000115, 0, 1, 0, 100, {{27, 1}}}, {0x10000115, 1, 1, 0, 100, {}}, {0x10000115, 0, 0, 0, 100, {}},
        {0x100001A2, 4, 1, 0, 100, {{27, 1}}}, {0x100001A2, 4, 0, 0, 100, {}},
        {0x100001A2, 0, 1, 0, 100, {}}, // a battle chosen elsewhere: no guide opens
        {0x10000066, 9, 0, 2, 100, {{10, 1}}}, {0x10000066, 9, 0, 2, 212, {}}, {0x10000066, 9, 0, 1, 100, {}},
        {0x10000066, 8, 0, 2, 100, {}},
    };
    for (const Case& c : cases) {
        N().windows.clear();
        leader = c.leader;
        points = c.points;
        map = c.map;
        const uint32_t rec[2] = {c.word, 0};
        if (c.code == kUiCharPoints)
            FrameBroadcast(c.code, intptr_t(c.word), 0); // sent as a value, the way the character service sends it
        else
            Broadcast(c.code, rec);
        EXPECT_EQ(N().windows, c.calls) << std::hex << c.code << std::dec << " " << c.word << " " << c.map;
    }
    // An open battle guide goes when the battle was chosen elsewhere ({0, 0}), leader or not.
    const FrameId guide = FrameCreate(view, 0, 18 + 27, &FrameDefaultProc, 0, nullptr);
    for (uint32_t lead : {1u, 0u}) {
        N().windows.clear();
        leader = lead;
        const uint32_t chosen[2] = {0, 0};
        Broadcast(0x100001A2, chosen);
        EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{27, 0}})) << lead;
    }
    FrameDestroy(guide);
    for (uint32_t player : {3u, 4u, 0u}) Broadcast(0x10000120, &player);
    EXPECT_EQ(recent, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 3}}));
    for (uint32_t topic : {1u, 2u, 3u}) Broadcast(kUiMsgHelpTopicSeen, &topic);
    EXPECT_EQ(flags, (std::vector<std::pair<uint32_t, uint32_t>>{{40, 1}}));
    // The item service's bag-attached record {agent 2, kind 1, bag item} is no help topic.
    flags.clear();
    const uint32_t bag[3] = {2, 1, 77};
    Broadcast(kUiItemBagAttached, bag);
    EXPECT_TRUE(flags.empty());

    // The quest text hint reaches the notify-text queue only with a text.
    FrameSubscribe(listener, 0x1000009F);
    s_notifyLinks.QuestText = [](uint32_t id) -> const wchar_t* { return id == 7 ? Coded(L"Find the well") : L""; };
    for (uint32_t id : {7u, 8u}) Broadcast(0x10000148, &id);
    ASSERT_EQ(N().notifyTexts.size(), 1u);
    EXPECT_EQ(N().notifyTexts[0], std::wstring(TextEncodeParams(1735, kTextParamCoded1, Coded(L"Find the well"), kTextParamEnd)));
}

TEST_F(GmViewNotifyTest, HintsJoinTheHintQueueOnceAndNotWhileItsPlacementHidesIt) {
    GmViewSetPartProc(kGmViewChildHint, &RecordingPart);
    const FrameId q = FrameGetChild(view, kGmViewChildHint);
    ASSERT_TRUE(q);
    auto count = [&](uint32_t id) {
        uint32_t n = 0;
        while (const FrameId c = FrameGetChild(q, id)) {
            ++n;
            FrameDestroy(c);
        }
        return n;
    };
    const uint32_t hint[2] = {5, 0};
    Broadcast(0x100000DE, hint);
    Broadcast(0x100000DE, hint); // shows already
    GmViewShowHint(2243);
    uint8_t& hide = GmViewStateGet().hideMask[kGmViewChildHint];
    const uint8_t before = hide;
    hide |= uint8_t(1u << kGmHidePlacement);
    const uint32_t hidden[2] = {6, 0};
    Broadcast(0x100000DE, hidden);
    GmViewShowHint(2244);
    hide = before;
    EXPECT_EQ(count(5), 1u);
    EXPECT_EQ(count(2243), 1u);
    EXPECT_EQ(count(6), 0u);
    EXPECT_EQ(count(2244), 0u);
    GmViewSetPartProc(kGmViewChildHint, nullptr);
}

TEST_F(GmViewNotifyTest, TheVendorWindowTakesTheDialogRecordAndSwitchesToTheBigLayout) {
    PrLoad(); // the small layout restores its stored placement
    static FrameId s_view = 0;
    s_view = view;
    s_notifyLinks.WindowOpen = [](FrameId, uint32_t index, uint32_t show, intptr_t) -> FrameId {
        N().windows.emplace_back(index, show);
        FrameId w = FrameGetChild(s_view, 18 + index);
        if (!show) {
            if (w) FrameDestroy(w);
            return 0;
        }
        return w ? w : FrameCreate(s_view, 0, 18 + index, &FrameDefaultProc, 0, nullptr);
    };
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        uint32_t kind, agent, newDialog;
        Calls calls;
        uint32_t index;   // the window that shows the dialog afterwards
        intptr_t big;     // its user value
        bool same;        // the same frame as before the notification
    };
    const Case cases[] = {
        {2, 12, 1, {{25, 0}, {55, 0}, {54, 1}}, 54, 0, false}, // a new dialog: a fresh small window
        {2, 12, 0, {}, 54, 0, true},                           // an open window takes the record
        {8, 12, 0, {}, 54, 1, true},                           // switched to the big layout
        {9, 12, 0, {}, 54, 1, true},
        {3, 14, 1, {{25, 0}, {55, 0}, {54, 1}}, 54, 0, false}, // another agent: made anew
        {6, 14, 0, {{55, 1}}, 55, 0, false},                   // kind 6 uses the other window
    };
    for (const Case& c : cases) {
        N().windows.clear();
        const FrameId before = FrameGetChild(view, 18 + c.index);
        const CharCliDialogNote note{c.kind, c.agent, 0, c.newDialog};
        Broadcast(0x100000B2, &note);
        const FrameId w = FrameGetChild(view, 18 + c.index);
        EXPECT_EQ(N().windows, c.calls) << c.kind << " " << c.newDialog;
        ASSERT_TRUE(w) << c.kind;
        EXPECT_EQ(FrameGetUserValue(w), c.big) << c.kind;
        EXPECT_EQ(w == before, c.same) << c.kind;
        EXPECT_EQ(GmViewStateGet().placeAgent, c.agent);
    }
    PrUnload();
}

// A moved big vendor window keeps its place to itself: the merchant window's stored placement
// (slot 92) changes only when the small window moves.
TEST_F(GmViewNotifyTest, AMovedBigVendorWindowLeavesTheMerchantWindowsPlacementAlone) {
    PrLoad();
    static FrameId s_view = 0;
    s_view = view;
    s_notifyLinks.WindowOpen = [](FrameId, uint32_t index, uint32_t show, intptr_t) -> FrameId {
        FrameId w = FrameGetChild(s_view, 18 + index);
        if (!show) {
            if (w) FrameDestroy(w);
            return 0;
        }
        if (w) return w;
        w = FrameCreate(s_view, 0, 18 + index, &FrameDefaultProc, 0, nullptr);
        FramePushProc(w, &UiCtlDlgProc, kUiDlgCloseButton);
        return w;
    };
    FrameSubscribe(view, kUiMsgWindowMoved); // the windows' links of the real view do this
    struct Case {
        uint32_t kind;
        float left;
        bool stored;
    };
    for (const Case c : {Case{2, 31.0f, true}, Case{8, 57.0f, false}}) {
        const CharCliDialogNote note{c.kind, 12, 0, 1};
        Broadcast(0x100000B2, &note);
        const FrameId w = FrameGetChild(view, 18 + kGmWinVendor);
        ASSERT_TRUE(w) << c.kind;
        const FramePlacement moved{kFramePlaceLeft | kFramePlaceTop, c.left, 44.0f, c.left + 200.0f, 244.0f};
        FrameSetPlacement(w, &moved);
        FrameMsgSend(w, kFrameMsgMoveEnd, 0, 0);
        PrPlacement stored{};
        PrGetPlacement(92, &stored);
        EXPECT_EQ(stored.f[0] == c.left, c.stored) << c.kind;
    }
    PrUnload();
}

// The mission's flags decide which start-menu entries are offered: on their change the
// detached entries follow, a stored one of an entry offered again comes back.
TEST_F(GmViewNotifyTest, TheMissionFlagsMakeTheDetachedStartMenuEntriesAnew) {
    static StartMenuState s_state{};
    s_state = StartMenuState{};
    StartMenuSetStateHook([] { return s_state; });
    struct Unhook {
        ~Unhook() { StartMenuSetStateHook(nullptr); }
    } unhook;
    // The party window (13) is offered on maps of type 1, the party search (14) on type 0.
    const uint32_t party = kGmViewChildStartMenuFirst + 13, search = kGmViewChildStartMenuFirst + 14;
    ASSERT_TRUE(StartMenuDetachedDrop(13, view, party, FramePoint{900, 40}));
    ASSERT_TRUE(StartMenuDetachedDrop(14, view, search, FramePoint{900, 90}));
    struct Case {
        uint32_t instanceType;
        bool party, search;
    };
    for (const Case c : {Case{0, false, true}, Case{1, true, false}, Case{0, false, true}}) {
        s_state.instanceType = c.instanceType;
        Broadcast(0x10000089, nullptr);
        Step(0.016f);
        EXPECT_EQ(FrameGetChild(view, party) != 0, c.party) << c.instanceType;
        EXPECT_EQ(FrameGetChild(view, search) != 0, c.search) << c.instanceType;
    }
}

// The credits browser is the credits roll in a dialog frame of its own; the roll has none.
TEST_F(GmViewNotifyTest, TheCreditsBrowserIsADialogAndTheRollIsNot) {
    struct Case {
        uint32_t code, child;
        bool dialog;
    };
    for (const Case c : {Case{0x1000016A, 3, true}, Case{0x10000096, 2, false}}) {
        const uint32_t chapter = 2;
        Broadcast(c.code, &chapter);
        Step(0.016f);
        const FrameId f = FrameGetChild(view, c.child);
        ASSERT_NE(f, 0u) << c.child;
        EXPECT_EQ(FrameHasProc(f, &UiCtlDlgProc) != 0, c.dialog) << c.child;
        if (!c.dialog) continue;
        uint32_t size[2] = {};
        FrameGetDefaultSize(size, f);
        EXPECT_EQ(size[0], 300u);
        EXPECT_EQ(size[1], 300u);
        // Its caption and close button: the dialog's margins sit around the roll.
        const FrameRect outer = FrameGetFrameRect(f), inner = FrameGetClientRect(f);
        EXPECT_GT(inner.y1 - outer.y1 + (outer.y2 - inner.y2), 0.0f);
    }
}

TEST_F(GmViewNotifyTest, ThePartyMessageBoxIsForALeadersCode8AndTheKeysChangeClearsExamineModeOutsideDeveloperSessions) {
    static uint32_t leader = 0;
    s_notifyLinks.IsPartyLeader = [] { return leader; };
    struct Rec {
        uint32_t kind, code;
        const wchar_t* text;
    };
    struct Case {
        uint32_t leader, kind, code;
        bool box;
    };
    const Case cases[] = {{1, 80, 8, true}, {1, 3, 8, true}, {0, 80, 8, false}, {1, 80, 7, false}};
    for (const Case& c : cases) {
        leader = c.leader;
        const Rec rec{c.kind, c.code, Coded(L"Ready?")};
        Broadcast(0x10000137, &rec);
        EXPECT_EQ(Count(6), c.box ? 1u : 0u) << c.leader << " " << c.code;
    }
    for (uint32_t session : {1u, 0u}) {
        N().session3 = session;
        GmViewStateGet().flags |= kGmViewExamine;
        Broadcast(0x10000089, nullptr);
        EXPECT_EQ((GmViewStateGet().flags & kGmViewExamine) != 0, session == 1);
    }
}

TEST_F(GmViewNotifyTest, TheSkillTomeOpensOnlyForAnItemThatExistsAndTheStoredItemUseTakesItsValue) {
    s_notifyLinks.ItemName = [](uint32_t item) -> const wchar_t* { return item == 5 ? Coded(L"Tome") : nullptr; };
    using Calls = std::vector<std::pair<uint32_t, uint32_t>>;
    const std::pair<uint32_t, Calls> cases[] = {{5, {{45, 0}, {45, 1}}}, {6, {{45, 0}}}};
    for (const auto& [item, calls] : cases) {
        N().windows.clear();
        const uint32_t rec[3] = {item, 1, 2};
        Broadcast(0x10000100, rec);
        EXPECT_EQ(N().windows, calls) << item;
    }
    // The upgrade drop {unused, state, target, upgrade}: the target is asked about, the answer
    // item fills the third word, and the upgrade window gets {target, state, answer, upgrade}.
    static std::vector<GmItemUseTarget> uses;
    static std::vector<uint32_t> asked;
    uses.clear();
    asked.clear();
    s_notifyLinks.ItemApplyUse = [](const GmItemUseTarget& u) { uses.push_back(u); };
    s_notifyLinks.ItemAskUpgrade = [](uint32_t target) { asked.push_back(target); };
    const uint32_t use[4] = {0, 2, 31, 7};
    Broadcast(0x100001A0, use);
    EXPECT_EQ(asked, std::vector<uint32_t>{31});
    const uint32_t value[2] = {0, 9};
    Broadcast(0x10000105, value);
    ASSERT_EQ(uses.size(), 1u);
    EXPECT_EQ(uses[0].target, 31u);
    EXPECT_EQ(uses[0].state, 2u);
    EXPECT_EQ(uses[0].answer, 9u);
    EXPECT_EQ(uses[0].upgrade, 7u);
}

TEST_F(GmViewNotifyTest, APartyChangeMakesThePartyWindowAnewAndWhileObservingItFollowsFlagPreference36) {
    static uint32_t observing = 0, pref36 = 0;
    GmViewWindowHooks hooks{};
    hooks.PartyObserved = [] { return 1u; };
    hooks.PartyId = [] { return 4u; };
    GmViewSetWindowHooks(&hooks);
    PrLoad(); // the party window restores its stored placement
    s_viewLinks.MissionCliIsObserving = [] { return observing; };
    s_viewLinks.PrGetFlag = [](uint32_t f) { return f == 36 ? pref36 : 0u; };
    struct Case {
        uint32_t code, observing, pref36;
        bool made, hidden, mapWindow;
    };
    const Case cases[] = {
        {0x10000111, 0, 0, true, false, false}, {0x10000111, 1, 0, false, false, false},
        {0x10000128, 1, 0, true, true, true},   {0x10000128, 1, 1, true, false, true},
        {0x10000128, 0, 1, false, false, false},
    };
    for (const Case& c : cases) {
        observing = c.observing;
        pref36 = c.pref36;
        GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, 0);
        const FrameId before = FrameCreate(view, 0x20, kGmViewChildPartyWindow, &FrameDefaultProc, 0, nullptr);
        N().windows.clear();
        Broadcast(c.code, nullptr);
        const FrameId after = FrameGetChild(view, kGmViewChildPartyWindow);
        ASSERT_TRUE(after) << std::hex << c.code;
        EXPECT_EQ(after != before, c.made) << std::hex << c.code << " " << c.observing;
        EXPECT_EQ(GmViewIsHidden(kGmViewChildPartyWindow) != 0, c.hidden) << std::hex << c.code << " " << c.pref36;
        EXPECT_EQ(N().windows == (std::vector<std::pair<uint32_t, uint32_t>>{{23, 1}}), c.mapWindow);
        FrameDestroy(after);
    }
    GmViewSetHidden(kGmViewChildPartyWindow, kGmViewChildPartyWindow, kGmHideRule, 0);
    PrUnload();
    GmViewSetWindowHooks(nullptr);
}

// The district selector as the test's own: the last choice it was told.
DistrictChoice s_districtSeen{};
intptr_t DistrictRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == 70 && wp) s_districtSeen = *reinterpret_cast<const DistrictChoice*>(wp);
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewNotifyTest, GuildInvitationsPartyRequestsAndDistrictChangesReachTheirLinesAndTheSelector) {
    HvLogLines log;
    struct Case {
        uint32_t kind;
        std::wstring line; // empty: none
    };
    const Case cases[] = {
        {0, TextEncodeParams(32919, kTextParamStr1, L"Quillmarch", kTextParamEnd)},
        {1, TextEncodeParams(1844, kTextParamStr1, L"Orla Venn", kTextParamStr1 + 1, L"Quillmarch", kTextParamEnd)},
        {2, TextEncodeParams(32920, kTextParamStr1, L"Orla Venn", kTextParamStr1 + 1, L"Quillmarch", kTextParamEnd)},
        {3, L""}, // no such kind: logged
    };
    for (const Case& c : cases) {
        N().shown.clear();
        GuildInvitation inv{};
        std::wcscpy(inv.guildName, L"Quillmarch");
        std::wcscpy(inv.characterName, L"Orla Venn");
        inv.kind = c.kind;
        const void* record[1] = {&inv};
        Broadcast(kUiGuildInvitationAdded, record);
        if (c.line.empty()) {
            EXPECT_TRUE(N().shown.empty()) << c.kind;
        } else {
            ASSERT_EQ(N().shown.size(), 1u) << c.kind;
            EXPECT_EQ(N().shown[0], std::make_pair(10u, c.line)) << c.kind;
        }
    }
    EXPECT_GE(log.Count(L"guild invitation of kind 3 ignored"), 1u);

    // A party that asked the own party is named by its search entry; an unknown entry is logged.
    s_notifyLinks.SearchEntryName = [](uint32_t id) -> const wchar_t* { return id == 31 ? L"Tamsin Reed" : nullptr; };
    N().shown.clear();
    const uint32_t known[1] = {31}, unknown[1] = {32};
    Broadcast(kUiSearchIncomingLink, known);
    Broadcast(kUiSearchIncomingLink, unknown);
    ASSERT_EQ(N().shown.size(), 1u);
    EXPECT_EQ(N().shown[0].second, std::wstring(TextEncodeParams(57793, kTextParamStr1, L"Tamsin Reed", kTextParamEnd)));
    EXPECT_GE(log.Count(L"party search entry 32 unknown"), 1u);

    // A district change tells the selector the map, territory and language with the new number;
    // without a selector nothing happens.
    Broadcast(kUiDistrictChanged, reinterpret_cast<const void*>(intptr_t(4)));
    s_viewLinks.GcGetTerritory = [] { return int32_t(2); };
    s_viewLinks.MissionCliGetDistrictLanguage = [] { return 5u; };
    s_districtSeen = DistrictChoice{};
    const FrameId selector = FrameCreate(view, 0, kGmViewChildDistrict, &DistrictRecorder, 0, nullptr);
    Broadcast(kUiDistrictChanged, reinterpret_cast<const void*>(intptr_t(4)));
    EXPECT_EQ(s_districtSeen.map, 877u);
    EXPECT_EQ(s_districtSeen.territory, 2);
    EXPECT_EQ(s_districtSeen.language, 5u);
    EXPECT_EQ(s_districtSeen.district, 4);
    FrameDestroy(selector);
}

TEST_F(GmViewNotifyTest, CharacterHintsNameTheHeroAndTellWhatItLacks) {
    struct Hero {
        int32_t unspent, total;
        uint32_t skill;    // in slot 0; 0: an empty bar
        uint32_t equipped; // an item in slot 0
    };
    static Hero s_hero{};
    static uint32_t s_instance = 0, s_flags = 0;
    s_viewLinks.MissionCliGetInstanceType = [] { return s_instance; };
    s_viewLinks.MissionCliGetMapFlags = [] { return s_flags; };
    s_notifyLinks.AgentName = [](AgentId) -> const wchar_t* { return Coded(L"Brannoch"); };
    s_notifyLinks.HeroName = [](uint32_t hero) -> const wchar_t* { return hero == 3 ? L"Sella Thorn" : L""; };
    s_notifyLinks.UnspentAttribPoints = [](AgentId) { return s_hero.unspent; };
    s_notifyLinks.TotalAttribPoints = [](AgentId) { return s_hero.total; };
    s_notifyLinks.SkillBarSkill = [](AgentId, uint32_t slot) -> uint32_t { return slot == 0 ? s_hero.skill : 0u; };
    s_notifyLinks.HasEquippedItem = [](AgentId, uint32_t slot) -> uint32_t { return slot == 0 ? s_hero.equipped : 1u; };
    // The keys bound to the skills and inventory commands are named (the harness binds both).
    auto keyOf = [](uint32_t command) {
        uint32_t cursor = 0, key = 0;
        EXPECT_TRUE(FrameKeyFindBound(command, &cursor, &key)) << command;
        return std::wstring(ConstKeyGetName(key));
    };
    const std::wstring skills = keyOf(143), inventory = keyOf(139);
    EXPECT_NE(skills, inventory);
    const std::wstring points = TextEncodeParams(56362, kTextParamNum1, 12u, kTextParamCoded1, skills.c_str(), kTextParamEnd);
    const std::wstring noSkills = TextEncodeParams(56560, kTextParamCoded1, skills.c_str(), kTextParamEnd);
    const std::wstring noWeapon = TextEncodeParams(56561, kTextParamCoded1, inventory.c_str(), kTextParamEnd);
    const std::wstring special = TextEncodeParams(82876, kTextParamCoded1, TextEncode(82779), kTextParamEnd);
    struct Case {
        uint32_t hero;
        Hero facts;
        uint32_t instance, flags;
        std::vector<std::wstring> inner; // the hint texts on channel 11, in order
        bool special;                    // the channel 10 line for hero 16
    };
    const Case cases[] = {
        {3, {12, 20, 5, 1}, 0, 0, {points}, false},
        {3, {12, 24, 5, 1}, 0, 0, {}, false}, // half of the total is not below the unspent
        {3, {9, 10, 5, 1}, 0, 0, {}, false},  // 9 is not above 9
        {3, {0, 0, 0, 0}, 0, 0, {}, false},   // outside a mission bars and weapons say nothing
        {3, {0, 0, 0, 0}, 1, 0, {noSkills, noWeapon}, false},
        {4, {12, 20, 0, 1}, 1, 0, {points, noSkills}, false},
        {16, {0, 0, 5, 1}, 0, 0x40000, {}, true},
        {16, {0, 0, 5, 1}, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        N().shown.clear();
        s_hero = c.facts;
        s_instance = c.instance;
        s_flags = c.flags;
        const uint32_t record[2] = {c.hero, 12};
        Broadcast(kUiHeroActivated, record);
        std::vector<std::pair<uint32_t, std::wstring>> expected;
        for (const std::wstring& inner : c.inner)
            expected.emplace_back(11u, c.hero == 3 ? TextEncodeParams(1643, kTextParamStr1, L"Sella Thorn", kTextParamCoded1 + 1,
                                                                       inner.c_str(), kTextParamEnd)
                                                    : TextEncodeParams(1643, kTextParamCoded1, Coded(L"Brannoch"),
                                                                       kTextParamCoded1 + 1, inner.c_str(), kTextParamEnd));
        if (c.special) expected.emplace_back(10u, special);
        EXPECT_EQ(N().shown, expected) << c.hero << " " << c.facts.unspent << " " << c.instance;
    }
    // At the view's creation every active hero gets its hints.
    s_hero = Hero{12, 20, 5, 1};
    s_instance = 0;
    s_notifyLinks.NextHero = [](uint32_t* cursor, uint32_t* hero, AgentId* agent) -> uint32_t {
        if (*cursor >= 2) return 0;
        *hero = 3 + (*cursor)++;
        *agent = 12;
        return 1;
    };
    N().shown.clear();
    FrameDestroy(view);
    s_viewLinks.HeroEntryHints = GmViewBoundLinks().HeroEntryHints;
    view = Create(&GmViewProc, 0x80, 6, 0, L"GmView");
    EXPECT_EQ(N().shown.size(), 2u);
}

// The commander table as a list of {hero, slot}, in its order.
std::vector<std::pair<uint32_t, uint32_t>> CommanderTable() {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const GmContext* c = GmContextGet();
    for (uint32_t i = 0; i < c->commanderRecords.Count(); ++i)
        out.emplace_back(c->commanderRecords[i].heroKey, c->commanderRecords[i].slot);
    return out;
}

TEST_F(GmViewNotifyTest, TheCommanderTableFollowsTheLocalPlayersHeroesAndANewPartysPlayersBecomeRecentPersons) {
    HvLogLines log;
    const bool made = !GmContextExists();
    if (made) GmContextCreate();
    GmContextReset();
    static std::vector<std::pair<uint32_t, uint32_t>> s_recent;
    s_recent.clear();
    s_viewLinks.MissionCliGetPlayerNumber = [] { return 7u; };
    s_notifyLinks.RecentPerson = [](uint32_t player, uint32_t kind) { s_recent.emplace_back(player, kind); };
    // The own party: players 7 (local), 9 and 11; heroes 30 and 25 of player 7, hero 26 of 9.
    s_notifyLinks.PartyPlayer = [](uint32_t party, uint32_t i) -> uint32_t {
        static const uint32_t players[] = {7, 9, 11};
        return party == 2 && i < 3 ? players[i] : 0u;
    };
    // The own party's heroes: first 21 alone, then 30, 26 (player 9's) and 25.
    static uint32_t s_stage = 0;
    s_stage = 0;
    static const GmHeroCommanderLinks s_commanderLinks = {
        .PartyHero = [](uint32_t i, uint32_t* owner) -> uint32_t {
            static const uint32_t first[][2] = {{21, 7}, {22, 9}}, later[][2] = {{30, 7}, {26, 9}, {25, 7}};
            const auto& heroes = s_stage == 0 ? first : later;
            const uint32_t count = s_stage == 0 ? 2 : 3;
            if (i >= count) return 0;
            *owner = heroes[i][1];
            return heroes[i][0];
        },
        .LocalPlayer = [] { return 7u; },
        .HeroAgent = nullptr,
        .PlacementVisible = nullptr,
        .Broadcast = nullptr,
    };
    GmHeroCommanderSetLinks(&s_commanderLinks);
    s_notifyLinks.HeroOfAgent = [](AgentId a) -> uint32_t { return a == 500 ? 25u : 0u; };

    // Heroes added by the party service: only the local player's take a slot, in turn.
    const PartyHeroMember mine{400, 7, 21, 0, 0, 0}, theirs{401, 9, 22, 0, 0, 0};
    for (const PartyHeroMember* m : {&mine, &theirs, &mine}) {
        const uintptr_t record[2] = {2, reinterpret_cast<uintptr_t>(m)};
        Broadcast(kUiPartyHeroAdded, record);
    }
    EXPECT_EQ(CommanderTable(), (std::vector<std::pair<uint32_t, uint32_t>>{{21, 0}}));
    s_stage = 1;
    // A new own party: the other players are recent persons (kind 3); the table keeps the
    // local player's heroes of the party only, sorted by hero, each in a free slot.
    const uint32_t party[1] = {2};
    Broadcast(0x10000111, party);
    EXPECT_EQ(s_recent, (std::vector<std::pair<uint32_t, uint32_t>>{{9, 3}, {11, 3}}));
    EXPECT_EQ(CommanderTable(), (std::vector<std::pair<uint32_t, uint32_t>>{{25, 1}, {30, 0}}));
    uint32_t slot = 9;
    EXPECT_TRUE(GmViewCommanderSlot(500, &slot)); // hero 25's agent, as the command keys send it
    EXPECT_EQ(slot, 1u);
    // The command keys find a slot's hero agent through the table.
    s_notifyLinks.HeroAgent = [](uint32_t hero) { return AgentId(hero + 1000); };
    EXPECT_EQ(GmViewCommanderAgent(1), AgentId(1025));
    EXPECT_EQ(GmViewCommanderAgent(0), AgentId(1030));
    EXPECT_EQ(GmViewCommanderAgent(2), AgentId(0));
    EXPECT_EQ(GmViewCommanderAgent(7), AgentId(0));
    // The command keys' toggle names the hero by its agent: its slot's window opens.
    N().windows.clear();
    Broadcast(kUiMsgHeroCommanderToggle, reinterpret_cast<const void*>(intptr_t(500)));
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
    // The local player's hero removed: its commander window is asked to close, its slot frees.
    N().windows.clear();
    const uint32_t removed[4] = {2, 500, 7, 25}, notMine[4] = {2, 501, 9, 26};
    Broadcast(kUiPartyHeroRemoved, notMine);
    Broadcast(kUiPartyHeroRemoved, removed);
    EXPECT_EQ(CommanderTable(), (std::vector<std::pair<uint32_t, uint32_t>>{{30, 0}}));
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 0}}));
    // Seven slots at most: an eighth hero is logged and left out.
    GmHeroCommanderSetLinks(nullptr);
    if (made) GmContextDestroy();
}

TEST_F(GmViewNotifyTest, PopUpAnswersOpenTheBattleChoiceTheSkillsWindowAMenuEntryAndATrade) {
    static uint32_t s_pending = 0;
    s_notifyLinks.PartyPending = [] { return s_pending; };
    s_notifyLinks.IsPartyLeader = [] { return 1u; };
    N().current = 88;
    struct Case {
        uint32_t child, kind, pending;
        std::vector<std::pair<uint32_t, uint32_t>> windows;
        std::vector<uint32_t> broadcasts;
    };
    const Case cases[] = {
        {6, 6, 1, {{27, 1}}, {}},
        {6, 6, 0, {}, {}}, // no request waits
        {6, 9, 1, {}, {}},
        {79, 6, 0, {{10, 1}}, {}},
        {112, 6, 0, {}, {0x1000019Fu}},
    };
    FrameSubscribe(listener, 0x1000019F);
    for (const Case& c : cases) {
        s_pending = c.pending;
        N().windows.clear();
        N().broadcasts.clear();
        const FrameId sender = FrameCreate(view, 0, c.child, &FrameDefaultProc, 0, nullptr);
        FrameNotify(sender, c.kind, 0, 0);
        FrameDestroy(sender);
        EXPECT_EQ(N().windows, c.windows) << c.child << " " << c.kind << " " << c.pending;
        EXPECT_EQ(N().broadcasts, c.broadcasts) << c.child;
    }
    // A battle request still waiting when the party window's flag clears: the battle choice,
    // unless the party message box is up.
    struct Flag {
        uint32_t flag, pending;
        bool box;
        bool opened;
    };
    const Flag flags[] = {{0, 1, false, true}, {1, 1, false, false}, {0, 0, false, false}, {0, 1, true, false}};
    for (const Flag& f : flags) {
        s_pending = f.pending;
        N().windows.clear();
        const FrameId box = f.box ? FrameCreate(view, 0, 6, &FrameDefaultProc, 0, nullptr) : 0;
        const uint32_t record[1] = {f.flag};
        Broadcast(0x1000012D, record);
        EXPECT_EQ(N().windows == (std::vector<std::pair<uint32_t, uint32_t>>{{27, 1}}), f.opened)
            << f.flag << " " << f.pending << " " << f.box;
        if (box) FrameDestroy(box);
    }
}

// The chat window as the test's own: the whispers it was asked to start.
std::vector<std::wstring> s_whispers;
intptr_t ChatRecorder(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == kGmChatMsgWhisper) s_whispers.emplace_back(wp ? reinterpret_cast<const wchar_t*>(wp) : L"");
    return FrameDefaultProc(msg, wp, lp);
}

TEST_F(GmViewNotifyTest, NotificationsHandedOnReachWalkingTheSkillListsTheLabelsTheChatAndTheIconCache) {
    static std::vector<std::pair<uint32_t, intptr_t>> s_handed; // code, record
    s_handed.clear();
    s_whispers.clear();
    s_viewLinks.WalkSetPlayer = [](uint32_t player) { s_handed.emplace_back(0x10000021u, intptr_t(player)); };
    s_notifyLinks.SkillListNotify = [](uint32_t code, intptr_t record) { s_handed.emplace_back(code, record); };
    s_notifyLinks.ShowLabel = [](FrameId, const void* line) { s_handed.emplace_back(0x10000029u, intptr_t(line)); };
    const uint32_t words[2] = {12, 3};
    Broadcast(kUiCharControlGiven, reinterpret_cast<const void*>(intptr_t(6)));
    Broadcast(kUiMissionChatLine, words);
    Broadcast(kUiAttribUnlisted, words);
    Broadcast(kUiAttribEntry, words);
    const PartyHeroMember hero{400, 99, 21, 0, 0, 0};
    const uintptr_t heroRecord[2] = {2, reinterpret_cast<uintptr_t>(&hero)};
    Broadcast(kUiPartyHeroAdded, heroRecord);
    const std::vector<std::pair<uint32_t, intptr_t>> expected = {
        {0x10000021u, 6},
        {0x10000029u, intptr_t(words)},
        {0x1000002Du, intptr_t(words)},
        {0x10000030u, intptr_t(words)},
        {0x1000011Bu, intptr_t(heroRecord)},
    };
    EXPECT_EQ(s_handed, expected);
    // The fifth feat notice is followed by 0x1000017D {1, 0}.
    FrameSubscribe(listener, 0x1000017D);
    N().broadcasts.clear();
    Broadcast(kUiCharFeat5, nullptr);
    EXPECT_EQ(N().broadcasts, std::vector<uint32_t>{0x1000017Du});
    // A whisper asked for from a list starts in the chat window.
    Count(kGmViewChildChat); // the view's own chat frame goes; the test's stands in
    const FrameId chat = FrameCreate(view, 0, kGmViewChildChat, &ChatRecorder, 0, nullptr);
    const wchar_t* name[1] = {L"Corwen Hale"};
    Broadcast(kFriendsMsgWhisper, name);
    EXPECT_EQ(s_whispers, std::vector<std::wstring>{L"Corwen Hale"});
    FrameDestroy(chat);
    // An item gone or changed drops its cached icon; other items keep theirs.
    UiIconItemCache().Get(5);
    UiIconItemCache().Get(6);
    ASSERT_TRUE(UiIconItemCache().Contains(5));
    const uint32_t gone[4] = {12, 5, 0, 0};
    Broadcast(kUiItemRemoved, gone);
    EXPECT_FALSE(UiIconItemCache().Contains(5));
    EXPECT_TRUE(UiIconItemCache().Contains(6));
    const uint32_t changed[1] = {6};
    Broadcast(kUiItemChanged, changed);
    EXPECT_FALSE(UiIconItemCache().Contains(6));
    UiIconItemCache().Clear();
}

// Who hears that an item's icon is ready, and for which item (read as the windows read it: the
// first word of the record).
std::vector<uint32_t> s_iconsReady;
intptr_t IconReadyListener(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == kUiIconMsgItemReady) s_iconsReady.push_back(wp ? reinterpret_cast<const uint32_t*>(wp)[0] : 0u);
    return FrameDefaultProc(msg, wp, lp);
}

// An item whose files arrived or whose look changed has its icon ready anew: the windows that
// wait for 0x10000171 hear it with the item, and the icon is made again on its next use. An
// item gone or replaced only leaves the cache.
TEST_F(GmViewNotifyTest, AnItemsArrivedFilesOrChangedLookMakeItsIconReady) {
    s_iconsReady.clear();
    const FrameId waiter = FrameCreate(listener, 0, 7, &IconReadyListener, 0, nullptr);
    FrameSubscribe(waiter, kUiIconMsgItemReady);
    struct Case {
        uint32_t code;
        uint32_t record[4];
        std::vector<uint32_t> ready;
    };
    const Case cases[] = {
        {kUiItemFilesLoaded, {5, 0, 0, 0}, {5}},
        {kUiItemChanged, {5, 0, 0, 0}, {5}},
        {kUiItemReplacedOld, {5, 0, 0, 0}, {}},
        {kUiItemRemoved, {12, 5, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        s_iconsReady.clear();
        UiIconItemCache().Get(5);
        UiIconItemCache().Get(6);
        Broadcast(c.code, c.record);
        EXPECT_EQ(s_iconsReady, c.ready) << std::hex << c.code;
        EXPECT_FALSE(UiIconItemCache().Contains(5)) << std::hex << c.code;
        EXPECT_TRUE(UiIconItemCache().Contains(6)) << std::hex << c.code;
    }
    UiIconItemCache().Clear();
}

// The own character's death (0x1000008A) and revival (0x1000008B): the camera's death switch,
// and unless observing the world fades in the death tint (black, amount 0, saturation 0.4) over
// 4 seconds with the death sound, and out over 1 second with the revival sound.
TEST_F(GmViewNotifyTest, TheOwnDeathFadesTheWorldToTheDeathTintAndRevivalFadesItBack) {
    static uint32_t s_observing = 0;
    static std::vector<std::string> s_calls;
    s_viewLinks.MissionCliIsObserving = [] { return s_observing; };
    s_viewLinks.PostProcFadeIn = [](float seconds) { s_calls.push_back("in " + std::to_string(seconds)); };
    s_viewLinks.PostProcFadeOut = [](float seconds) { s_calls.push_back("out " + std::to_string(seconds)); };
    s_viewLinks.PostProcSetTint = [](Color32 colour, float amount, float saturation) {
        char line[64];
        std::snprintf(line, sizeof line, "tint %08X %.2f %.2f", unsigned(colour), double(amount), double(saturation));
        s_calls.push_back(line);
    };
    s_viewLinks.SndPlay = [](const wchar_t*, uint32_t flags) -> uintptr_t {
        s_calls.push_back("sound " + std::to_string(flags));
        return 0;
    };
    struct Case {
        uint32_t code, observing, deathSwitch;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0x1000008A, 0, 1, {"in 4.000000", "tint FF000000 0.00 0.40", "sound 65"}},
        {0x1000008B, 0, 0, {"out 1.000000", "sound 65"}},
        {0x1000008A, 1, 1, {}},
        {0x1000008B, 1, 0, {}},
    };
    for (const Case& c : cases) {
        s_observing = c.observing;
        s_calls.clear();
        Broadcast(c.code, nullptr);
        EXPECT_EQ(s_calls, c.calls) << std::hex << c.code << " " << c.observing;
        EXPECT_EQ(GmCamGetSwitch(1), c.deathSwitch) << std::hex << c.code;
    }
}

TEST_F(GmViewNotifyTest, TheCustomisationPageIsToldTheHudWindowsOfTheCurrentMode) {
    static uint32_t s_observing = 0;
    s_viewLinks.MissionCliIsObserving = [] { return s_observing; };
    for (uint32_t observing : {0u, 1u}) {
        s_observing = observing;
        CustomizeWindowsQuery q{};
        FrameBroadcast(kDlgCustomizeMsgQuery, 0, reinterpret_cast<intptr_t>(&q));
        uint32_t count = 0;
        const GmHudPlacement* pairs = GmViewHudPlacements(observing, &count);
        EXPECT_EQ(q.holder, view);
        ASSERT_EQ(q.count, count) << observing;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(q.childIds[i], pairs[i].childId);
            EXPECT_EQ(q.placements[i], pairs[i].placementId);
            EXPECT_EQ(q.flags[i], pairs[i].alwaysShown ? kCustomizeWindowNoBox : 0u) << pairs[i].childId;
        }
        // The place controls' ids stay clear of every child the view makes.
        EXPECT_GE(q.firstFreeId, kGmViewRange4 + kGmViewRangeSize);
    }
}

// The bound item name reads the item service: an item whose information the server sent again is
// undescribed until its description follows, and has no name meanwhile (instead of a read that
// requires a described item).
TEST_F(GmViewNotifyTest, TheBoundItemNameIsNoneWhileAnItemSentAgainAwaitsItsDescription) {
    using svctest::SvcMsg;
    SvcTestRegisterTablesAgain(); // cases before may have left the game channel without the services' rows
    GmViewNotifySetLinks(nullptr);
    constexpr uint32_t kItem = 61, kType = 10;
    const std::wstring coded = TextEncodeParams(8, 7u, L"Ember Shard", 0u);
    const auto info = [&] { return SvcMsg(354).U(kItem).U(5001).U(kType).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(); };
    const auto describe = [&] { return SvcMsg(356).U(kItem).U(0).U(1).Str(coded).Repeat(0).Deliver(); };
    EXPECT_EQ(GmViewNotifyL().ItemName(kItem), nullptr); // not known at all
    ASSERT_EQ(info(), 1);
    ASSERT_EQ(describe(), 1);
    EXPECT_NE(GmViewNotifyL().ItemName(kItem), nullptr);
    ASSERT_EQ(info(), 1); // sent again: undescribed
    ASSERT_EQ(ItemCliIsItemDescribed(kItem), 0u);
    EXPECT_EQ(GmViewNotifyL().ItemName(kItem), nullptr);
    ASSERT_EQ(describe(), 1);
    EXPECT_NE(GmViewNotifyL().ItemName(kItem), nullptr);
    GmViewNotifySetLinks(&s_notifyLinks);
}

// The agent view's removal notice carries the removed agent's id itself (not a record): the view
// hands it to the camera, which lets go of its target only when that agent is the one removed.
// Ids of any size pass whole, and none is read as an address.
TEST_F(GmViewNotifyTest, TheAgentRemovalNoticeReleasesTheCameraTargetOnlyForThatAgent) {
    for (const AgentId target : {AgentId(42), AgentId(204812), AgentId(0xFFFFFFF0)}) {
        GmCamReset();
        GmCamSetTarget(target);
        GmCamSetSwitch(7, 1); // observing follows the target, and has no mode without one
        ASSERT_EQ(GmCamCurrentMode(), uint32_t(kCameraModeObserve)) << target;
        const void* mode = GmCamModeObject();
        for (const AgentId other : {AgentId(0), AgentId(target + 1), AgentId(7)}) {
            Broadcast(0x10000008, reinterpret_cast<const void*>(intptr_t(other)));
            EXPECT_EQ(GmCamModeObject(), mode) << target << " " << other;
        }
        Broadcast(0x10000008, reinterpret_cast<const void*>(intptr_t(target)));
        EXPECT_EQ(GmCamCurrentMode(), 0xFFFFFFFFu) << target;
        // Once released, a second notice for it changes nothing.
        Broadcast(0x10000008, reinterpret_cast<const void*>(intptr_t(target)));
        EXPECT_EQ(GmCamCurrentMode(), 0xFFFFFFFFu) << target;
    }
    GmCamSetSwitch(7, 0);
    GmCamReset();
}

// The server's book notice (0x100000F1 {book item, sound}) closes the NPC windows, makes the
// book window (child 10, "Book") once, as a pop-up kept on the screen, places it by the view's
// form like the view's other children, and hands it the record (control message 70) each time.
std::vector<std::vector<uint32_t>> s_bookOpens;
intptr_t BookPart(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code == 70 && wp) {
        const auto* w = reinterpret_cast<const uint32_t*>(wp);
        s_bookOpens.push_back({w[0], w[1]});
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The view's forms as the tests define them by child id (a form is defined once per process,
// so every test defines it alike): the animation monitor (0) and the book (10) in "GmView",
// the error line (4) in "GmView-Popup".
constexpr uint32_t kViewFormSize[2] = {1024, 768};
const FrameFormControlDef kViewForm[2] = {
    {0, 20, 30, 240, 120, kFormAnchorLeft | kFormAnchorTop, 0, 0},
    {10, 100, 50, 400, 300, kFormAnchorLeft | kFormAnchorTop, 0, 0},
};
const FrameFormControlDef kViewPopupForm[1] = {{4, 300, 200, 420, 40, kFormAnchorLeft | kFormAnchorTop, 0, 0}};

// The error line and the animation monitor are placed by the view's forms, applied to the
// view once the child exists.
TEST_F(GmViewNotifyTest, TheErrorLineAndTheAnimationMonitorArePlacedByTheViewsForms) {
    FrameSetFormData(view, L"GmView-Popup", kViewFormSize, 1, kViewPopupForm);
    FrameSetFormData(view, L"GmView", kViewFormSize, 2, kViewForm);
    FrameSetRect(view, FramePoint{0, 0}, FrameSize{1024, 768});
    Step(0.016f);
    ASSERT_EQ(FrameGetChild(view, 0), 0u);
    ASSERT_EQ(FrameGetChild(view, kGmViewChildErrorText), 0u);
    const CommCliChatLine line{7, Coded(L"Too far away.")};
    Broadcast(0x1000007E, &line);
    FrameSend(view, 0x10000015, 7, 0);
    Step(0.016f);
    struct Case {
        uint32_t child;
        FrameFormControlDef line;
    };
    for (const Case c : {Case{kGmViewChildErrorText, kViewPopupForm[0]}, Case{0, kViewForm[0]}}) {
        const FrameId f = FrameGetChild(view, c.child);
        ASSERT_NE(f, 0u) << c.child;
        const FrameRect v = FrameGetFrameRect(view), r = FrameGetFrameRect(f);
        EXPECT_FLOAT_EQ(r.x1 - v.x1, float(c.line.x)) << c.child;
        EXPECT_FLOAT_EQ(v.y2 - r.y2, float(c.line.y)) << c.child;
        EXPECT_FLOAT_EQ(r.x2 - r.x1, float(c.line.width)) << c.child;
        EXPECT_FLOAT_EQ(r.y2 - r.y1, float(c.line.height)) << c.child;
    }
}

TEST_F(GmViewNotifyTest, TheBookNoticeClosesTheNpcWindowsAndPlacesTheBookByTheViewsForm) {
    s_bookOpens.clear();
    GmViewSetPartProc(10, &BookPart);
    // The content's line for the book, here defined by child id (a form is defined once per
    // process): 100 from the left, 50 from the top, 400 x 300.
    FrameSetFormData(view, L"GmView", kViewFormSize, 2, kViewForm);
    FrameSetRect(view, FramePoint{0, 0}, FrameSize{1024, 768});
    Step(0.016f);
    ASSERT_EQ(FrameGetChild(view, 10), 0u);

    const uint32_t first[2] = {2200, 77}, second[2] = {2201, 0};
    Broadcast(0x100000F1, first);
    Step(0.016f);
    const FrameId book = FrameGetChild(view, 10);
    ASSERT_NE(book, 0u);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{25, 0}, {55, 0}}));
    EXPECT_NE(FrameGetStyle(book) & kFrameStylePopup, 0u);
    const FrameRect v = FrameGetFrameRect(view), r = FrameGetFrameRect(book);
    EXPECT_FLOAT_EQ(r.x1 - v.x1, 100.0f);
    EXPECT_FLOAT_EQ(v.y2 - r.y2, 50.0f);
    EXPECT_FLOAT_EQ(r.x2 - r.x1, 400.0f);
    EXPECT_FLOAT_EQ(r.y2 - r.y1, 300.0f);

    // Another book: the same window takes it, and the NPC windows are closed again.
    N().windows.clear();
    Broadcast(0x100000F1, second);
    Step(0.016f);
    EXPECT_EQ(FrameGetChild(view, 10), book);
    EXPECT_EQ(N().windows, (std::vector<std::pair<uint32_t, uint32_t>>{{25, 0}, {55, 0}}));
    EXPECT_EQ(s_bookOpens, (std::vector<std::vector<uint32_t>>{{2200, 77}, {2201, 0}}));
    FrameDestroy(book);
    GmViewSetPartProc(10, nullptr);
}
} // namespace uigame_gm_view_notify_test
