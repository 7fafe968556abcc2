// The posse roster over recorded service reads, its portraits' doll messages caught by a
// recording procedure in place of the agent doll: the row of portraits and empty slots, the
// selection shared between rosters, a hero leaving, agent ids the row cannot hold. The agent
// name label: freezing, the refresh on the agent view's notices, the profession line rule and
// the label's size.
#include "tests/support/UiHarness.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_posse_roster_test {

namespace {

constexpr uint32_t kPlayer = 3, kOwn = 100, kOther = 7;

struct Hero {
    uint32_t agent, owner;
};

// The hooks read these values at the time of each call, so a test can change them between two
// messages and see whether the window asks again or keeps what it had.
struct Services {
    uint32_t controlled = kOwn;
    std::vector<Hero> heroes;
    std::map<uint32_t, uint32_t> kind;
    std::map<uint32_t, std::wstring> names;
    uint32_t primary = 1, secondary = 0, level = 20;
};
// The hooks are plain functions without a context argument and reach the running test's services
// through this pointer. They use it unchecked, so it must be set whenever a hook can be called.
Services* svc = nullptr;

uint32_t PlayerNumber() { return kPlayer; }
uint32_t PlayerAgent(uint32_t player) { return player == kPlayer ? kOwn : 0; }
uint32_t Controlled() { return svc->controlled; }
uint32_t HeroCount(uint32_t party) { return party == 0 ? uint32_t(svc->heroes.size()) : 0; }
// Past the end of the list, or for a party other than 0, the result is 0 and neither output is
// written.
uint32_t HeroAt(uint32_t party, uint32_t index, uint32_t* agent, uint32_t* owner) {
    if (party != 0 || index >= svc->heroes.size()) return 0;
    *agent = svc->heroes[index].agent;
    *owner = svc->heroes[index].owner;
    return 1;
}
// An agent the test gave no kind answers 0, so a test has to enter a kind before the label can
// treat the agent as a gadget or an item.
uint32_t Kind(uint32_t agent) {
    auto it = svc->kind.find(agent);
    return it == svc->kind.end() ? 0 : it->second;
}
void Professions(uint32_t, uint32_t* p, uint32_t* s) {
    *p = svc->primary;
    *s = svc->secondary;
}
uint32_t Level(uint32_t) { return svc->level; }
// The name hooks hand out coded texts, not plain ones. Text 8 is just %str1%, so wrapping a string
// in it makes a coded text that decodes to the same string.
const wchar_t* Literal(const std::wstring& s) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), s.c_str(), uint32_t(kTextParamEnd));
}
const wchar_t* NameOf(uint32_t agent) {
    auto it = svc->names.find(agent);
    return it == svc->names.end() ? nullptr : Literal(it->second);
}
const wchar_t* PlayerName(uint32_t player) { return player == kPlayer ? Literal(L"Orla Venn") : nullptr; }
// An item on the ground takes two lookups to name: agent 900 gives item 55, and item 55 gives
// "Brass Lantern".
uint32_t ItemOf(uint32_t agent) { return agent == 900 ? 55 : 0; }
const wchar_t* ItemName(uint32_t item) { return item == 55 ? Literal(L"Brass Lantern") : nullptr; }

// What the portraits were sent: (child id, code, word); the tint's green channel as its word.
struct Sent {
    uint32_t child, code, word;
};
std::vector<Sent>& SentLog() {
    static std::vector<Sent> log;
    return log;
}
// Takes the doll messages from kGmAgentDollMsgAgent to kGmAgentDollMsgPreset and answers 0; the
// rest get the default handling. Where wparam points to a record, one word of it is read during
// the call, so the log holds plain values and no pointers into the sender's data.
intptr_t PortraitRecorder(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code >= kGmAgentDollMsgAgent && msg->code <= kGmAgentDollMsgPreset) {
        uint32_t word = uint32_t(wparam);
        if (msg->code == kGmAgentDollMsgTint && wparam) word = reinterpret_cast<const GmDollTint*>(wparam)->channels[1];
        // The two presets sit at different places in their records: word 0 for the camera preset,
        // word 2 for the interaction preset.
        if ((msg->code == kGmAgentDollMsgInteraction || msg->code == kGmAgentDollMsgPreset) && wparam)
            word = reinterpret_cast<const uint32_t*>(wparam)[msg->code == kGmAgentDollMsgPreset ? 0 : 2];
        SentLog().push_back(Sent{FrameGetChildId(msg->frame), msg->code, word});
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Green alone tells a selected portrait from an unselected one. It does not tell an unselected
// portrait from an empty slot, whose tint also has green 0.
constexpr uint32_t kGreenNormal = 0, kGreenSelected = 208;

class GmPosseTest : public UiHarness {
public:
    // Profession names start at text 2050 for profession 1, so profession n is text 2049 + n. 825
    // and 826 put the level straight after the names: professions 2 and 3 at level 15 read
    // "Ra/Mo15".
    std::string StringSource() const override {
        return "language 0\n1 ~\n8 %str1%\n705 Level %num1%\n825 %str1%%num1%\n826 %str1%/%str2%%num1%\n"
               "2050 Wa\n2051 Ra\n2052 Mo\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        svc = &m_services;
        m_services.kind[kOwn] = 219;
        // The members are filled by position, so this order must follow the struct. NameOf fills
        // two neighbouring name hooks, and both therefore read the same names map.
        const GmPosseHooks h{&PlayerNumber, &PlayerAgent, &Controlled, &HeroCount, &HeroAt, &Kind, &Professions, &Level,
                             &PlayerName,   &NameOf,      &NameOf,     &ItemOf,    &ItemName, &PortraitRecorder};
        GmPosseSetHooks(&h);
        // The log is a static that outlives the fixture; without this a test would also see the
        // messages of the one before.
        SentLog().clear();
    }
    // The harness shuts down first, while hooks and services still answer, because several tests
    // leave their frames open. The hooks are taken away before svc becomes null, since they use it
    // unchecked.
    void TearDown() override {
        UiHarness::TearDown();
        GmPosseSetHooks(nullptr);
        svc = nullptr;
    }
    // The frame is 360 units wide, which gives each of eight cells 45 units.
    FrameId Roster() { return CreateAt(&GmPosseRosterProc, FrameRect{100, 100, 460, 160}, 0, 5); }
    // The roster answers through the pointer in wparam. The result stays 0 if nothing is written.
    static uint32_t Selected(FrameId roster) {
        uint32_t out = 0;
        FrameSend(roster, kGmPosseRosterMsgGet, reinterpret_cast<intptr_t>(&out), 0);
        return out;
    }
    // The row's child ids in order.
    static std::vector<uint32_t> Row(FrameId roster) {
        // A portrait's child id is kGmPosseRosterPortrait plus its agent id, while empty slots are
        // numbered from 0. One list of ids therefore shows the order of the portraits as well as
        // the number of slots.
        std::vector<uint32_t> ids;
        for (FrameId c = FrameGetFirstChild(roster); c; c = FrameGetNextChild(c)) ids.push_back(FrameGetChildId(c));
        return ids;
    }
    static uint32_t LastTint(uint32_t child) {
        // The last tint in the log is the one in effect. 0xFFFF means the child was never tinted;
        // it matches neither expected green, so a missing tint fails the comparison.
        uint32_t green = 0xFFFF;
        for (const Sent& s : SentLog())
            if (s.child == child && s.code == kGmAgentDollMsgTint) green = s.word;
        return green;
    }
    // Sends the roster the notice a portrait gives when pressed, without moving the pointer.
    // Button 0 is the left button and 1 the right. The agent must have a portrait in the row.
    static void Press(FrameId roster, uint32_t agent, uint32_t button = 0) {
        FrameMouseMsg m{};
        m.button = button;
        FrameNotify(FrameFindChild(roster, kGmPosseRosterPortrait + agent), kGmAgentDollNotifyPress,
                    reinterpret_cast<intptr_t>(&m), 0);
    }
    Services m_services;
};

TEST_F(GmPosseTest, TheRowHoldsTheOwnCharacterAndOwnHeroesPaddedToEightSlots) {
    struct Case {
        uint32_t heroes;
        uint32_t empty;
    };
    // The own character takes one place, so 3 heroes leave 8 - 1 - 3 = 4 empty slots and 7 leave
    // none. With 9 heroes the row grows to ten portraits: eight is a minimum to pad to, not a
    // limit.
    for (const Case c : {Case{0, 7}, Case{3, 4}, Case{7, 0}, Case{9, 0}}) {
        SCOPED_TRACE(c.heroes);
        m_services.heroes.clear();
        for (uint32_t i = 0; i < c.heroes; ++i) m_services.heroes.push_back(Hero{200 + i, kPlayer});
        m_services.heroes.push_back(Hero{300, kOther}); // another player's hero gets no portrait
        const FrameId roster = Roster();
        std::vector<uint32_t> want{kGmPosseRosterPortrait + kOwn};
        for (uint32_t i = 0; i < c.heroes; ++i) want.push_back(kGmPosseRosterPortrait + 200 + i);
        for (uint32_t i = 0; i < c.empty; ++i) want.push_back(i);
        EXPECT_EQ(Row(roster), want);
        EXPECT_EQ(Selected(roster), kOwn);
        FrameDestroy(roster);
    }
}

TEST_F(GmPosseTest, PortraitsAreSetUpAndTintedByTheirState) {
    m_services.heroes = {Hero{201, kPlayer}};
    const FrameId roster = Roster();
    const uint32_t own = kGmPosseRosterPortrait + kOwn, hero = kGmPosseRosterPortrait + 201;
    // The portrait is bound to its agent, with interaction preset 14 and camera preset 3.
    std::vector<std::pair<uint32_t, uint32_t>> heroMsgs;
    // The log mixes the messages of all children, so the hero's are picked out in the order sent.
    // The first three must be the agent, the interaction preset and the camera preset.
    for (const Sent& s : SentLog())
        if (s.child == hero) heroMsgs.push_back({s.code, s.word});
    ASSERT_GE(heroMsgs.size(), 4u);
    EXPECT_EQ(heroMsgs[0], std::make_pair(uint32_t(kGmAgentDollMsgAgent), 201u));
    EXPECT_EQ(heroMsgs[1], std::make_pair(uint32_t(kGmAgentDollMsgInteraction), 14u));
    EXPECT_EQ(heroMsgs[2], std::make_pair(uint32_t(kGmAgentDollMsgPreset), 3u));
    EXPECT_EQ(LastTint(own), kGreenSelected);
    EXPECT_EQ(LastTint(hero), kGreenNormal);
    EXPECT_EQ(LastTint(0), 0u); // the empty slot's black

    // A right press changes nothing; a left press selects and tells the parent.
    Press(roster, 201, 1);
    EXPECT_EQ(Selected(roster), kOwn);
    Press(roster, 201);
    EXPECT_EQ(Selected(roster), 201u);
    EXPECT_EQ(LastTint(own), kGreenNormal);
    EXPECT_EQ(LastTint(hero), kGreenSelected);
    const auto notes = NoticesOf(kGmPosseRosterNotifySelected);
    // Two presses were made but only one notice is expected, so the right press must not have told
    // the parent either.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wparam, 201);
    EXPECT_EQ(GmPosseRosterShared(), 201u);

    // The pointer over a portrait passes on as highlight A.
    FrameNotify(FrameFindChild(roster, own), kGmAgentDollNotifyHover, 1, 0);
    ASSERT_FALSE(SentLog().empty());
    EXPECT_EQ(SentLog().back().child, own);
    EXPECT_EQ(SentLog().back().code, uint32_t(kGmAgentDollMsgHighlightA));
    EXPECT_EQ(SentLog().back().word, 1u);
}

TEST_F(GmPosseTest, TwoOpenRostersShowTheSameSelection) {
    m_services.heroes = {Hero{201, kPlayer}, Hero{202, kPlayer}};
    const FrameId a = Roster();
    Press(a, 202);
    // A roster opened later takes the shared choice.
    const FrameId b = CreateAt(&GmPosseRosterProc, FrameRect{100, 300, 460, 360}, 0, 6);
    EXPECT_EQ(Selected(a), 202u);
    EXPECT_EQ(Selected(b), 202u);
    // A selection made by message in one roster must reach the other as well, just as a press
    // does.
    FrameSend(b, kGmPosseRosterMsgSelect, 201, 0);
    EXPECT_EQ(Selected(a), 201u);
    EXPECT_EQ(Selected(b), 201u);
    Press(a, kOwn);
    EXPECT_EQ(Selected(b), kOwn);
    // Selecting an agent the row does not hold changes nothing.
    FrameSend(b, kGmPosseRosterMsgSelect, 999, 0);
    EXPECT_EQ(Selected(a), kOwn);
    EXPECT_EQ(Selected(b), kOwn);
    FrameDestroy(a);
    FrameDestroy(b);
    // The shared choice ends with the last open roster, so one opened afterwards does not inherit
    // an old selection.
    EXPECT_EQ(GmPosseRosterShared(), 0u);
}

TEST_F(GmPosseTest, HeroesJoiningAndLeavingRebuildTheRow) {
    m_services.heroes = {Hero{201, kPlayer}, Hero{202, kPlayer}};
    const FrameId roster = Roster();
    Press(roster, 202);
    // Drops the notice made by the press above, so that the count below covers only the removal.
    UiParentLogGet().notices.clear();

    // Removing the selected hero selects the own character and tells the parent.
    m_services.heroes.pop_back();
    // The record starts with the party, the agent and the owner. The hero was taken out of the
    // service's list before the notice is sent, so both sources agree that 202 is gone.
    const uint32_t removed[4] = {0, 202, kPlayer, 9};
    Broadcast(0x1000011C, removed);
    EXPECT_EQ(Selected(roster), kOwn);
    const auto notes = NoticesOf(kGmPosseRosterNotifySelected);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].wparam, intptr_t(kOwn));
    EXPECT_EQ(Row(roster), (std::vector<uint32_t>{kGmPosseRosterPortrait + kOwn, kGmPosseRosterPortrait + 201, 0, 1, 2,
                                                  3, 4, 5}));

    // Another party's or another player's hero is not ours.
    const uint32_t otherParty[4] = {4, 201, kPlayer, 9};
    Broadcast(0x1000011C, otherParty);
    EXPECT_TRUE(FrameFindChild(roster, kGmPosseRosterPortrait + 201));

    // Unlike the removal, whose values lie in the record itself, this notice carries the party and
    // a pointer to the member.
    struct {
        uint32_t party;
        const PartyHeroMember* member;
    } added{0, nullptr};
    const PartyHeroMember joined{203, kPlayer, 5, 0, 0, 0};
    added.member = &joined;
    // Hero 203 is never added to the service's list, which still holds only 201. The new portrait
    // must therefore come from the notice itself; rereading the service here would lose it. The
    // portrait takes the place after 201 and one empty slot goes.
    Broadcast(0x1000011B, &added);
    EXPECT_EQ(Row(roster), (std::vector<uint32_t>{kGmPosseRosterPortrait + kOwn, kGmPosseRosterPortrait + 201,
                                                  kGmPosseRosterPortrait + 203, 0, 1, 2, 3, 4}));
    const PartyHeroMember foreign{204, kOther, 5, 0, 0, 0};
    added.member = &foreign;
    Broadcast(0x1000011B, &added);
    EXPECT_FALSE(FrameFindChild(roster, kGmPosseRosterPortrait + 204));

    // A party assignment rebuilds from the party service.
    m_services.heroes = {Hero{205, kPlayer}};
    // This time the service is read again: 201 and 203 disappear because it now lists only 205.
    Broadcast(0x10000111, nullptr);
    EXPECT_EQ(Row(roster), (std::vector<uint32_t>{kGmPosseRosterPortrait + kOwn, kGmPosseRosterPortrait + 205, 0, 1, 2,
                                                  3, 4, 5}));
}

TEST_F(GmPosseTest, AgentIdsTheRowCannotHoldAreLoggedAndLeftOut) {
    // Agent 0 and 0x1000000 are left out, while 0xFFFFFF is the largest id accepted. Its second
    // entry adds no second portrait, so four heroes leave one portrait beside the own character
    // and six empty slots.
    m_services.heroes = {Hero{0, kPlayer}, Hero{0x1000000, kPlayer}, Hero{0xFFFFFF, kPlayer}, Hero{0xFFFFFF, kPlayer}};
    const FrameId roster = Roster();
    EXPECT_EQ(Row(roster), (std::vector<uint32_t>{kGmPosseRosterPortrait + kOwn, kGmPosseRosterPortrait + 0xFFFFFF, 0,
                                                  1, 2, 3, 4, 5}));
    // A removal for an agent without a portrait is logged and ignored.
    const uint32_t removed[4] = {0, 555, kPlayer, 9};
    Broadcast(0x1000011C, removed);
    EXPECT_EQ(Row(roster).size(), 8u);
    FrameDestroy(roster);

    // Without a controlled agent or own character the row is empty slots only.
    m_services.controlled = 0;
    m_services.heroes.clear();
    // Starts from the default hooks and replaces those the roster needs for its row. Both sources
    // of the own character, the player's agent and the controlled agent, now answer 0.
    GmPosseHooks h = GmPosseDefaultHooks();
    h.PlayerNumber = &PlayerNumber;
    h.PlayerAgent = [](uint32_t) { return 0u; };
    h.ControlledAgent = &Controlled;
    h.HeroCount = &HeroCount;
    h.Hero = &HeroAt;
    h.PortraitProc = &PortraitRecorder;
    GmPosseSetHooks(&h);
    const FrameId empty = Roster();
    EXPECT_EQ(Row(empty), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Selected(empty), 0u);
}

TEST_F(GmPosseTest, TheRowLaysOutCellsOneAndAHalfTimesAsHighAsWide) {
    const FrameId roster = Roster();
    FrameSize answer{0, 0};
    // A cell is an eighth of the offered width: 200 / 8 = 25 wide and 25 * 1.5 = 37.5 high.
    FrameSizeQuery q{200, 100, &answer};
    FrameMsgSend(roster, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(answer.w, 200.0f);
    EXPECT_FLOAT_EQ(answer.h, 37.5f);
    // An eighth of 1000 would be 125, but a cell is at most 45 wide, so the row asks for 360 by
    // 67.5 and leaves the rest unused.
    FrameSizeQuery wide{1000, 100, &answer};
    FrameMsgSend(roster, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&wide), 0);
    EXPECT_FLOAT_EQ(answer.w, 8 * 45.0f);
    EXPECT_FLOAT_EQ(answer.h, 67.5f);
    FrameSizeQuery negative{-5, 100, &answer};
    FrameMsgSend(roster, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&negative), 0);
    EXPECT_FLOAT_EQ(answer.w, 0.0f);
    // The children have their places only after a layout pass, so a step must run before their
    // rectangles are read.
    Step(0.01f);
    const FrameRect first = FrameGetFrameRect(FrameFindChild(roster, kGmPosseRosterPortrait + kOwn));
    const FrameRect second = FrameGetFrameRect(FrameFindChild(roster, 0));
    EXPECT_FLOAT_EQ(first.x2 - first.x1, 45.0f);
    // The cell keeps its shape even though the roster's frame is only 60 high: the height follows
    // from the width and is not cut to the frame.
    EXPECT_FLOAT_EQ(first.y2 - first.y1, 67.5f);
    EXPECT_FLOAT_EQ(second.x1, first.x2);
}

// ---- The agent name label ----------------------------------------------------------------

std::wstring LabelText(FrameId text) {
    Array<wchar_t> out;
    CtlTextMlGetText(text, &out);
    return out.Count() ? std::wstring(out.Data()) : std::wstring();
}

TEST_F(GmPosseTest, TheProfessionLineRule) {
    struct Case {
        uint32_t primary, secondary;
        int32_t level;
        const wchar_t* want;
    };
    // Style 0x2000 makes a label with the profession line alone, so the name child must be
    // missing.
    const FrameId label = CreateAt(&GmAgentLabelProc, FrameRect{10, 10, 300, 40}, 0x2000, 7);
    const FrameId line = FrameGetChild(label, kGmAgentLabelChildLine);
    ASSERT_TRUE(line);
    EXPECT_FALSE(FrameGetChild(label, kGmAgentLabelChildName));
    // Level -1 means no level. Without a primary profession the level stands alone as "Level 7",
    // and with neither the line falls back to text 1, "~". A secondary profession of 0 is left out
    // together with its slash.
    for (const Case& c : {Case{1, 0, 20, L"Wa20"}, Case{1, 0, -1, L"Wa"}, Case{0, 0, 7, L"Level 7"},
                          Case{0, 0, -1, L"~"}, Case{2, 3, 15, L"Ra/Mo15"}, Case{2, 3, -1, L"Ra/Mo"}}) {
        SCOPED_TRACE(c.want);
        const GmProfessionLine rec{c.primary, c.secondary, c.level};
        FrameSend(label, kGmAgentLabelMsgLine, reinterpret_cast<intptr_t>(&rec), 0);
        PumpTexts();
        EXPECT_EQ(LabelText(line), std::wstring(c.want));
    }
}

TEST_F(GmPosseTest, AFrozenLabelKeepsItsTextsUntilThawed) {
    m_services.names[kOwn] = L"Orla Venn";
    const FrameId label = CreateAt(&GmAgentLabelProc, FrameRect{10, 10, 300, 40}, 0, 7);
    const FrameId name = FrameGetChild(label, kGmAgentLabelChildName);
    const FrameId line = FrameGetChild(label, kGmAgentLabelChildLine);
    FrameSend(label, kGmAgentLabelMsgAgent, kOwn, 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Orla Venn");
    EXPECT_EQ(LabelText(line), L"Wa20");

    // The argument is 0 to freeze and 1 to thaw.
    FrameSend(label, kGmAgentLabelMsgFreeze, 0, 0);
    m_services.names[kOwn] = L"Orla the Bold";
    m_services.level = 21;
    const uint32_t rec[2] = {kOwn, 0};
    // Both notices name the label's own agent in their first word, so only the freeze keeps the
    // new name and level from being shown.
    Broadcast(0x1000001E, rec);
    Broadcast(0x10000014, rec);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Orla Venn");
    EXPECT_EQ(LabelText(line), L"Wa20");

    // Thawing must itself fetch the name and the level again, because no further notice is sent
    // before the texts are checked.
    FrameSend(label, kGmAgentLabelMsgFreeze, 1, 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Orla the Bold");
    EXPECT_EQ(LabelText(line), L"Wa21");

    // Notices about other agents change nothing; the view's creation refreshes both.
    m_services.level = 30;
    const uint32_t other[2] = {kOwn + 1, 0};
    Broadcast(0x1000001D, other);
    PumpTexts();
    EXPECT_EQ(LabelText(line), L"Wa21");
    // This notice carries the agent id itself in place of a pointer to a record, so it must not be
    // read like the two above.
    Broadcast(0x10000007, reinterpret_cast<const void*>(uintptr_t(kOwn)));
    PumpTexts();
    EXPECT_EQ(LabelText(line), L"Wa30");
}

TEST_F(GmPosseTest, TheLabelNamesPlayersGadgetsAndItems) {
    m_services.kind[600] = 512;
    m_services.names[600] = L"Old Well";
    m_services.kind[900] = 1024;
    const FrameId label = CreateAt(&GmAgentLabelProc, FrameRect{10, 10, 300, 40}, 0x1000, 7);
    const FrameId name = FrameGetChild(label, kGmAgentLabelChildName);
    const FrameId line = FrameGetChild(label, kGmAgentLabelChildLine);
    // The names map has no entry for the own agent here, so "Orla Venn" can only come from the
    // player name hook. The professions still come through the player's agent.
    FrameSend(label, kGmAgentLabelMsgPlayer, kPlayer, 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Orla Venn");
    EXPECT_EQ(LabelText(line), L"Wa"); // style 0x1000: no level
    // The professions hook would answer 1 for this agent too, so the cleared line shows that kind
    // 512 gets no profession line at all.
    FrameSend(label, kGmAgentLabelMsgAgent, 600, 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Old Well");
    EXPECT_EQ(LabelText(line), L"~"); // text 1
    // Agent 900 has no entry in the names map; its name must be found through the item it stands
    // for.
    FrameSend(label, kGmAgentLabelMsgAgent, 900, 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Brass Lantern");
    // An agent without a name leaves the cleared text.
    FrameSend(label, kGmAgentLabelMsgAgent, 901, 0);
    PumpTexts();
    // The lantern's name must not stay behind when the next agent has none.
    EXPECT_EQ(LabelText(name), L"~");
    // This message takes a coded text, hence the Literal around the plain name.
    FrameSend(label, kGmAgentLabelMsgName, reinterpret_cast<intptr_t>(Literal(L"Set Directly")), 0);
    PumpTexts();
    EXPECT_EQ(LabelText(name), L"Set Directly");
}

TEST_F(GmPosseTest, TheLabelSizeIsBothTextsAndTheGap) {
    m_services.names[kOwn] = L"Orla Venn";
    const FrameId label = CreateAt(&GmAgentLabelProc, FrameRect{10, 10, 400, 40}, 0, 7);
    FrameSend(label, kGmAgentLabelMsgAgent, kOwn, 0);
    PumpTexts();
    Step(0.01f);
    // Both children are measured with the same 400 by 40 that the label is asked about below, so
    // the sums can be compared exactly.
    const FrameSize name = FrameCalcSize(FrameGetChild(label, kGmAgentLabelChildName), FrameSize{400, 40});
    const FrameSize line = FrameCalcSize(FrameGetChild(label, kGmAgentLabelChildLine), FrameSize{400, 40});
    // Without these checks two empty texts could still satisfy the sum below and prove nothing.
    ASSERT_GT(name.w, 0.0f);
    ASSERT_GT(line.w, 0.0f);
    FrameSize answer{0, 0};
    FrameSizeQuery q{400, 40, &answer};
    FrameMsgSend(label, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    // The width is the line, a gap of 6 and the name; the height is that of the taller text.
    EXPECT_FLOAT_EQ(answer.w, line.w + 6.0f + name.w);
    EXPECT_FLOAT_EQ(answer.h, std::max(name.h, line.h));
    // The line comes first, the name after the gap.
    const FrameRect l = FrameGetFrameRect(FrameGetChild(label, kGmAgentLabelChildLine));
    const FrameRect n = FrameGetFrameRect(FrameGetChild(label, kGmAgentLabelChildName));
    EXPECT_NEAR(n.x1 - l.x2, 6.0f, 0.01f);
}

} // namespace

} // namespace uisocial_gm_posse_roster_test
