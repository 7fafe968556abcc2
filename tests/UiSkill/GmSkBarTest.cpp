// The HUD's action strip in the UI harness, over the character, mission and item services fed
// through their own messages and tables, with every request recorded: the skill bar's rules
// (orientation and art, grid, recharge display), its slots following the character client, the
// place, swap and drag rules and their requests, clicks and tooltips; the warm-up bar's children
// on the injected clock; the agent status bars' values, pips and sizes; the weapon bar's sets,
// selection, pending request, cycling and bundle drop; the bundle button and the upkeep tooltip.
#include "Engine/Frames/FrTest.h"
#include "tests/UiSkill/UiSkillSupport.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ui/Skill/GmBundle.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmSkWarmup.h"
#include "Ui/Skill/GmUpkeepInfo.h"
#include "Ui/Skill/GmWeaponBar.h"
#include "Ui/UiMsg.h"
// Last: it brings in the platform headers.
#include "Ui/Skill/GmCtlTest.h"
#include "tests/Svc/SvcKit.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using svctest::SvcMsg;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_sk_bar_test {

// (the platform headers name a function FrameRect)
using UiRect = struct FrameRect;

namespace {

// SetUp ties these together: it sets the mission context's player number to 4 and gives player 4
// the agent 40. Tests take kOwnAgent + 1 wherever they need an agent that is not the player's own.
constexpr uint32_t kOwnAgent = 40;
constexpr uint32_t kOwnPlayer = 4;
constexpr float kInf = std::numeric_limits<float>::infinity();

// What the links below answer: a preference flag reads as on when its number is in flags, and held
// is the signal key's state. SetUp puts a fresh one in place, so a test sets only what it needs.
struct LinkState {
    std::set<uint32_t> flags;
    uint32_t held = 0;
};
LinkState g;

// The lambdas capture nothing, so what they answer has to live in the global g. Only the first and
// last read it; the others give a fixed zero or do nothing. The entries are matched by position,
// so their order must follow the fields of GmSkLinks.
const GmSkLinks kLinks = {
    [](uint32_t flag) -> uint32_t { return g.flags.count(flag) ? 1 : 0; },
    [](uint32_t) { return 0u; },
    [] { return 0u; },
    [] { return 0u; },
    [](uint32_t) { return 0u; },
    [](uint32_t) {},
    [](uint32_t, uint32_t) { return 0u; },
    [](uint32_t) { return 0u; },
    [] { return g.held; },
};

// Packs words the way the list fields of SvcMsg take them here: four bytes each in the machine's
// own byte order, so eight skills make a list of 32 bytes.
std::string WordBytes(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b.append(reinterpret_cast<const char*>(&w), 4);
    return b;
}

// The search begins one past `after`, so skill 0 is never returned and 0 can mean that nothing
// matched. Passing an earlier hit gives the next different match; passing a failed result of 0
// would start again from skill 1.
uint32_t FindSkill(const std::function<bool(const ConstSkillRow&)>& want, uint32_t after = 0) {
    for (uint32_t s = after + 1; s < kConstSkillCount; ++s)
        if (want(*ConstSkillGet(s))) return s;
    return 0;
}
// Leaves out the flags by which the tests below pick skills with placing rules of their own (0x4,
// 0x10 and 0x80000), and 0x400000, which those tests also shun. A plain skill can thus fill a slot
// without setting off any of these rules.
bool Plain(const ConstSkillRow& r) { return r.name && !(r.flags & (0x4 | 0x10 | 0x80000 | 0x400000)) && r.type != 0; }

// The requests sent, as word lists with the request code first.
std::vector<std::vector<uint32_t>> Sent(uint32_t code) {
    // Returns copies, so a result stays good after the record list is cleared. Records without
    // words are skipped before their first word is read.
    std::vector<std::vector<uint32_t>> out;
    for (const auto& r : svctest::SvcSentRecords())
        if (!r.empty() && r[0] == code) out.push_back(std::vector<uint32_t>(r.begin(), r.end()));
    return out;
}

// A frame that keeps the notifications it subscribed to.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& Heard() {
    // One list for the whole process, outliving the tests; SetUp empties it, and a test that
    // counts notifications empties it again right before the step it measures.
    static std::vector<std::pair<uint32_t, std::vector<uint32_t>>> s;
    return s;
}
// Records interface notifications and hands everything below kUiMsgBase to the default procedure.
// A chat line arrives as a pointer, so its channel is copied out during the call; the deck builder
// message carries its value in wp itself. A chat line without a record is kept with an empty word
// list, which readers must check for.
intptr_t ListenerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame && msg->code >= kUiMsgBase) {
        std::vector<uint32_t> words;
        if (msg->code == kUiChatLine && wp) {
            words.push_back(reinterpret_cast<const CommCliChatLine*>(wp)->channel);
        } else if (msg->code == kUiMsgDeckBuilderToggle) {
            words.push_back(uint32_t(wp));
        }
        Heard().push_back({msg->code, words});
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Stands up the mission and character services with one own player, the fake neighbour services
// and a listening frame. Tests deliver server messages or send frame messages, then look at the
// recorded requests, the notifications heard and the state read back from the frames.
class HudStripTest : public UiSkillHarness {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be checked before building on a harness that did not come up.
        if (HasFatalFailure()) return;
        g = LinkState{};
        Heard().clear();
        SvcTestRegisterTablesAgain();
        GmSkTestSetLinks(&kLinks);
        // The properties found here are put back by TearDown, so a context of this fixture does
        // not stay installed after its test.
        m_previousChar = PropGet(PropSlotCharacter);
        m_previousMission = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->maskA = MsCliCtx()->maskC = MsCliCtx()->maskD = 0x7FFFFFFFu;
        MsCliCtx()->instanceType = 0;
        MsCliCtx()->mapId = kConstMissionNone;
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        MsCliCtx()->playerNumber = kOwnPlayer;
        svctest::SvcSentRecords().clear();
        SvcTestSetSendHook(&svctest::SvcRecordSend);
        m_fake = new svctest::SvcFakeNeighbours();
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        // The character context is made a second time now that the hook above is in place, so that
        // the agent procedures it sets land in m_procs, where MakeOwnAgent looks up type 1. The
        // player's agent has to be assigned again because the first assignment went with the old
        // context.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        CharCliPlayerAt(kOwnPlayer, "test")->agent = kOwnAgent;
        m_listener = Create(&ListenerProc, 0, 90);
        for (uint32_t code : {uint32_t(kUiChatLine), uint32_t(kUiMsgDeckBuilderToggle)}) FrameSubscribe(m_listener, code);
    }
    void TearDown() override {
        // The frames go first, while the contexts, links and fake services they work with still
        // exist. The character context is then destroyed before the fake neighbours are deleted,
        // and each property is put back before or right after its context goes.
        FrameDestroyChildren(Parent());
        if (ItemCliContext* ctx = ItemCliGetContext()) ItemCliInventoryDestroyAll(ctx);
        SvcTestSetSendHook(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        delete m_fake;
        m_fake = nullptr;
        PropSet(PropSlotMission, m_previousMission);
        MissionCliContextDestroy(m_mission);
        GmSkTestSetLinks(nullptr);
        UiSkillHarness::TearDown();
    }

    // The agent's bar as the server sends it.
    static void Bar(uint32_t agent, const std::vector<uint32_t>& skills, std::vector<uint32_t> copies = {}) {
        std::vector<uint32_t> s = skills;
        // Both lists are brought to the bar's eight entries: {a, b} is sent as a, b and six zeros,
        // a zero being an empty slot. Without given copies every skill is copy 0. The assertion
        // ends only this helper, so the calling test runs on after a failure.
        s.resize(8, 0);
        copies.resize(8, 0);
        ASSERT_EQ(SvcMsg(219).U(agent).List(WordBytes(s)).List(WordBytes(copies)).U(1).Deliver(), 1);
    }
    // The own character owns the skills (each once).
    static void Own(const std::vector<uint32_t>& skills) {
        // Skill s is bit s % 32 of word s / 32: skill 70 is bit 6 of word 2, so the set must have
        // at least three words before the bit is set. It only grows and only sets bits, so skills
        // owned earlier stay owned.
        CharCliBitSet& owned = CharCliCtx()->skillTables.owned;
        for (uint32_t s : skills) {
            if (owned.size() <= s / 32) owned.resize(s / 32 + 1, 0);
            owned[s / 32] |= 1u << (s % 32);
        }
    }
    // The own character's agent, placed, carrying `bundle` (an item word; 0 none).
    void MakeOwnAgent(uint32_t bundle) {
        // Goes through the agent's creation in order: the captured procedure for type 1 supplies
        // the data and the notify procedure, the fake then lists the agent with that data, and
        // only after that do the notifications run. at() throws if no type 1 procedure was
        // captured.
        void* data = nullptr;
        SvcAgentNotifyProc proc = m_procs.at(1)(kOwnAgent, kCharCliPlayerIdentity + kOwnPlayer, &data);
        m_fake->agents[kOwnAgent] = {1, data, {0, 0, 0, 0}};
        proc(0, kOwnAgent, data, 0);
        CharCliAgentNotify(2, kOwnAgent, data, 1);
        CharCliAgentBase* base = CharCliGetAgentBase(kOwnAgent);
        ASSERT_NE(base, nullptr);
        // The bundle is written straight into the agent's record, as an item and a held kind that
        // must agree. The query is then asserted, so a test relying on a carried bundle stops here
        // if the two fields no longer make one.
        base->itemSlots[0] = bundle;
        base->heldItemType = bundle ? 6 : 0; // the bundle item kind
        ASSERT_EQ(CharCliGetCarriedBundle(kOwnAgent), bundle);
    }
    FrameId MakeBar(uint32_t style, uint32_t agent = kOwnAgent, UiRect at = {312, 0, 712, 50}) {
        // Message 71 gives the bar its agent, and the step lets the frames settle before they are
        // read. The rectangle holds two corners, so the default is 400 wide and 50 high at the
        // bottom edge: a wide bar in the lower half.
        const FrameId bar = CreateAt(&SkillBarProc, at, style, 101);
        FrameSend(bar, 71, agent, 0);
        Step(0.016f);
        return bar;
    }
    // The bar's children 0 to 7 are its slots, so the slot index serves as the child id.
    static FrameId SlotOf(FrameId bar, uint32_t i) { return FrameGetChild(bar, i); }

    // Owned by the fixture: made in SetUp and deleted in TearDown once the character context is
    // gone.
    svctest::SvcFakeNeighbours* m_fake = nullptr;
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    void* m_previousChar = nullptr;
    void* m_previousMission = nullptr;
    void* m_mission = nullptr;
    FrameId m_listener = 0;
};

} // namespace

// ---- Skill bar rules ---------------------------------------------------------------------------------

TEST(SkillBarRules, OrientationFollowsTheScreenHalfAndPicksTheArtRow) {
    const FrameSize screen{1024, 768};
    struct Case {
        UiRect bar; // {x, y, w, h}
        uint32_t orientation;
    };
    // These rectangles hold a position and a size, unlike the two corners used for frames
    // elsewhere in the tests. The square one has its centre at 487 + 25 = 512 and 359 + 25 = 384,
    // the exact middle of the screen, and shows that a tie in height goes to the lower half.
    const Case cases[] = {
        {{10, 100, 50, 400}, 1},  // tall, left half
        {{900, 100, 50, 400}, 2}, // tall, right half
        {{300, 0, 400, 50}, 0},   // wide, lower half
        {{300, 700, 400, 50}, 3}, // wide, upper half
        {{487, 359, 50, 50}, 0},  // square: counted as wide; centre exactly on the middle line
    };
    for (const Case& c : cases) EXPECT_EQ(SkillBarOrientationFor(c.bar, screen), c.orientation) << c.bar.x1;
    EXPECT_EQ(SkillBarArtRow(1).file, 143022u);
    EXPECT_EQ(SkillBarArtRow(5).file, 143024u);
    EXPECT_EQ(SkillBarArtRow(2).mirror, 1u);
    EXPECT_EQ(SkillBarArtRow(7).mirror, 2u);
    EXPECT_EQ(SkillBarArtRow(3).tipOffset.y, -18.0f);
}

TEST(SkillBarRules, GridPicksTheColumnsClosestToTheArea) {
    struct Case {
        float w, h;
        uint32_t style, columns, rows;
        float cell;
    };
    // Eight slots allow 1, 2, 4 or 8 columns, and the cell is the smaller of width over columns
    // and height over rows. For 200 x 200, two columns and four rows give 100 and 50, so the cell
    // is 50; with no height the cell is 0.
    const Case cases[] = {
        {400, 200, 0, 4, 2, 100},      // 2:1
        {400, 50, 0, 8, 1, 50},        // 8:1
        {50, 400, 0, 1, 8, 50},        // 1:8
        {200, 200, 0, 2, 4, 50},       // 1:1 ties 2 and 4 columns: the earlier stays
        {400, 0, 0, 8, 1, 0},          // no height
        {400, 400, 0x10000, 8, 1, 50}, // one fixed row
    };
    for (const Case& c : cases) {
        const SkillBarGrid gr = SkillBarGridFor(c.w, c.h, c.style);
        EXPECT_EQ(gr.columns, c.columns) << c.w << "x" << c.h;
        EXPECT_EQ(gr.rows, c.rows) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(gr.cell, c.cell) << c.w << "x" << c.h;
    }
}

TEST(SkillBarRules, RechargeShowsRemainingAgainstTheSkillsRecharge) {
    struct Case {
        uint32_t ms, recharge;
        float remaining, total;
    };
    // The time left comes in milliseconds and the skill's recharge in seconds: 5000 against 20
    // shows 5 of 20. At 25000 the total rises to 25, so the time left does not exceed it.
    // 0x7FFFFFFF marks an endless wait in the first column and a missing recharge in the second.
    const Case cases[] = {
        {0, 20, 0, 0},
        {0x7FFFFFFF, 20, kInf, kInf},
        {5000, 20, 5, 20},
        {25000, 20, 25, 25},        // longer than the skill's own recharge
        {5000, 0x7FFFFFFF, 5, 5},   // the skill has no recharge of its own
    };
    for (const Case& c : cases) {
        // Starting from -1 makes an output left unwritten fail, since no case expects that value.
        float out[2] = {-1, -1};
        SkillBarRechargeShown(c.ms, c.recharge, out);
        for (uint32_t i = 0; i < 2; ++i) {
            const float want = i ? c.total : c.remaining;
            // Infinity is compared exactly because the tolerant float comparison would also accept
            // the largest finite float.
            if (std::isinf(want)) EXPECT_EQ(out[i], want) << c.ms;
            else EXPECT_FLOAT_EQ(out[i], want) << c.ms;
        }
    }
}

// ---- Skill bar in the harness -----------------------------------------------------------------------------

TEST_F(HudStripTest, BarLockAndOrientationComeFromTheInstanceAndTheScreenHalf) {
    // The corners make a bar 50 wide and 400 high on the left. It is made and read while the
    // instance type is still 0; the second bar, made after the type becomes 1, has to come out
    // locked.
    const FrameId outpost = MakeBar(0xE000, kOwnAgent, UiRect{10, 100, 60, 500});
    EXPECT_EQ(SkillBarRead(outpost).lock, uint32_t(kSkillBarUnlocked));
    EXPECT_EQ(SkillBarRead(outpost).orientation, uint32_t(kSkillBarVertLeft));
    EXPECT_EQ(SkillBarSlotRead(SlotOf(outpost, 3)).orientation, uint32_t(kSkillBarVertLeft));
    MsCliCtx()->instanceType = 1;
    const FrameId field = MakeBar(0xC000, kOwnAgent, UiRect{10, 100, 60, 500});
    EXPECT_EQ(SkillBarRead(field).lock, uint32_t(kSkillBarLocked));
    EXPECT_EQ(SkillBarSlotRead(SlotOf(field, 0)).lock, uint32_t(kSkillBarLocked));
    // Moved to the right half, the bar turns to face the middle.
    FrameSetRect(field, FramePoint{960, 100}, FrameSize{50, 400});
    // The orientation is read after a step, which gives the bar the chance to take in its new
    // rectangle.
    Step(0.016f);
    EXPECT_EQ(SkillBarRead(field).orientation, uint32_t(kSkillBarVertRight));
    // The slots sit on the grid: one column of eight, slot 0 at the top.
    UiRect slot0 = FrameGetFrameRect(SlotOf(field, 0)), slot7 = FrameGetFrameRect(SlotOf(field, 7));
    // Heights count upwards from the bottom of the screen, so the top slot is the one with the
    // greater y1.
    EXPECT_GT(slot0.y1, slot7.y1);
    EXPECT_FLOAT_EQ(slot0.x1, slot7.x1);
}

TEST_F(HudStripTest, SlotsFollowTheCharacterClientAndShowOutsideSkillsEmpty) {
    const uint32_t a = FindSkill(Plain), b = FindSkill(Plain, a);
    const FrameId bar = MakeBar(0xE000);
    // The bar was made before this message, so the slots can show these skills only by following
    // the change. Entry 1 is an empty slot between two filled ones, and 5000 is the entry the
    // skill table does not hold.
    Bar(kOwnAgent, {a, 0, b, 5000});
    Step(0.016f);
    EXPECT_EQ(SkillBarSlotRead(SlotOf(bar, 0)).skill, a);
    EXPECT_EQ(SkillBarSlotRead(SlotOf(bar, 2)).skill, b);
    // The slot and its image child keep the skill separately, so both are checked.
    EXPECT_EQ(GmCtlSkImageRead(FrameGetChild(SlotOf(bar, 2), kSkillBarSlotImage)).skill, b);
    EXPECT_EQ(SkillBarSlotRead(SlotOf(bar, 3)).skill, 0u) << "a skill beyond the table shows an empty slot";
    EXPECT_GE(HvLogLines::Count(L"beyond the skill table"), 1u);
    // Another agent's bar leaves this one alone.
    Bar(kOwnAgent + 1, {b});
    Step(0.016f);
    EXPECT_EQ(SkillBarSlotRead(SlotOf(bar, 0)).skill, a);
}

TEST_F(HudStripTest, PlacingASecondEliteSkillClearsTheFirst) {
    auto elite = [](const ConstSkillRow& r) { return r.name && (r.flags & 0x4) && !(r.flags & 0x400000); };
    const uint32_t e1 = FindSkill(elite), e2 = FindSkill(elite, e1), p = FindSkill(Plain);
    ASSERT_TRUE(e1 && e2 && p);
    // Placing refuses a skill the character does not own, as the end of this test shows, so every
    // skill placed here has to be owned first.
    Own({e1, e2, p});
    MakeBar(0xE000);
    Bar(kOwnAgent, {e1, p});
    svctest::SvcSentRecords().clear();
    ASSERT_EQ(SkillBarPlaceSkill(kOwnAgent, 4, e2), 1);
    // Request 98 carries agent, slot, skill and copy index, and skill 0 clears the slot. The
    // removal must come before the placing, so that the two elites are not on the bar together in
    // between.
    const auto sets = Sent(98);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], (std::vector<uint32_t>{98, kOwnAgent, 0, 0, 0})) << "the first elite goes";
    EXPECT_EQ(sets[1], (std::vector<uint32_t>{98, kOwnAgent, 4, e2, 0}));
    // A skill the character does not own is not placed.
    svctest::SvcSentRecords().clear();
    EXPECT_EQ(SkillBarPlaceSkill(kOwnAgent, 5, FindSkill(Plain, p)), 0);
    EXPECT_TRUE(Sent(98).empty());
}

TEST_F(HudStripTest, PlacingTooManyLimitedSkillsClearsTheExcessWithAChatLineEach) {
    auto limited = [](const ConstSkillRow& r) {
        return r.name && (r.flags & 0x80000) && !(r.flags & (0x4 | 0x400000));
    };
    std::vector<uint32_t> skills;
    // Each hit is the start of the next search. A result of 0 ends the loop before it is passed
    // on, so running out of matches cannot start the search over and collect a skill twice.
    for (uint32_t s = FindSkill(limited); s && skills.size() < 4; s = FindSkill(limited, s)) skills.push_back(s);
    ASSERT_EQ(skills.size(), 4u);
    Own(skills);
    MakeBar(0xE000);
    Bar(kOwnAgent, {skills[0], skills[1], skills[2]});
    uint32_t bar[8] = {skills[0], skills[1], skills[2], 0, 0, 0, 0, 0};
    // The answer is a mask with bit i for bar slot i, worked out on a copy of the bar just
    // delivered. Demanding a non-zero mask keeps the test from passing with nothing removed.
    const uint32_t conflicts = ConstSkillGetBarConflicts(skills[3], 6, bar);
    ASSERT_NE(conflicts, 0u) << "the table limits these skills";
    svctest::SvcSentRecords().clear();
    Heard().clear();
    ASSERT_EQ(SkillBarPlaceSkill(kOwnAgent, 6, skills[3]), 1);
    // The expected list is built from the mask: were only bit 0 set, it would be a clear of slot 0
    // followed by the placing in slot 6, two requests and one chat line. The clears go in rising
    // slot order, and the placing comes last.
    std::vector<std::vector<uint32_t>> want;
    for (uint32_t i = 0; i < 8; ++i)
        if (conflicts >> i & 1) want.push_back({98, kOwnAgent, i, 0, 0});
    want.push_back({98, kOwnAgent, 6, skills[3], 0});
    EXPECT_EQ(Sent(98), want);
    uint32_t lines = 0;
    // Only chat lines on channel 10 are counted. The placing itself writes none, hence one line
    // fewer than there are requests.
    for (const auto& h : Heard())
        if (h.first == kUiChatLine && !h.second.empty() && h.second[0] == 10) ++lines;
    EXPECT_EQ(lines, want.size() - 1) << "one line of text 72196 per removed skill";
}

TEST_F(HudStripTest, CopiesTakeTheLowestFreeIndexAndTheLastAllowedMovesTheFirst) {
    // A skill that may stand on a bar more than once.
    const uint32_t s = FindSkill([](const ConstSkillRow& r) { return r.name && (r.flags & 0x10) && !(r.flags & 0x480004); });
    const uint32_t p = FindSkill(Plain);
    ASSERT_TRUE(s && p);
    Own({s, p});
    // Allows two copies of s. The bar delivered next holds copy 0 in slot 1, so the first drop has
    // to take index 1.
    CharCliCtx()->skillTables.copies.push_back(CharCliSkillCopies{s, 2});
    MakeBar(0xE000);
    Bar(kOwnAgent, {p, s});
    svctest::SvcSentRecords().clear();
    ASSERT_EQ(SkillBarPlaceSkill(kOwnAgent, 3, s), 1);
    EXPECT_EQ(Sent(98).back(), (std::vector<uint32_t>{98, kOwnAgent, 3, s, 1}));
    // Both copies in place: a third drop moves copy 0 here.
    svctest::SvcSentRecords().clear();
    // No new bar has come from the server since the first drop, so the client must already count
    // the copy it placed in slot 3. Otherwise index 1 would still look free and this drop would
    // take it instead of moving copy 0 out of slot 1.
    ASSERT_EQ(SkillBarPlaceSkill(kOwnAgent, 5, s), 1);
    EXPECT_EQ(Sent(98), (std::vector<std::vector<uint32_t>>{{98, kOwnAgent, 1, 0, 0}, {98, kOwnAgent, 5, s, 0}}));
}

TEST_F(HudStripTest, DragsAreAcceptedByTheRulesAndSwapOrClearSlots) {
    const uint32_t a = FindSkill(Plain), b = FindSkill(Plain, a);
    Own({a, b});
    const FrameId bar = MakeBar(0xE000);
    Bar(kOwnAgent, {a, b});
    Step(0.016f);
    auto over = [&](uint32_t slot, SkillDragPayload p) {
        // The slot writes its answer through the pointer in the message during the send. Starting
        // at -1 tells a slot that did not answer from one that refused with 0.
        int32_t answer = -1;
        FrameDragMsg d{0, 0, kSkillDragKind, &p, reinterpret_cast<intptr_t>(&answer), 0, 0};
        FrameMsgSend(SlotOf(bar, slot), kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        return answer;
    };
    struct Case {
        uint32_t instance, slot;
        SkillDragPayload payload;
        int32_t answer;
    };
    // A payload is skill, agent and source slot. Source 8 lies past the bar's slots 0 to 7 and
    // stands for a skill list, which is what the instance type decides on; an answer of 3 accepts
    // and 0 refuses.
    const Case cases[] = {
        {0, 2, {a, kOwnAgent, 0}, 3},
        {1, 2, {a, kOwnAgent, 0}, 3},         // bar to bar in an explorable instance
        {1, 2, {a, kOwnAgent, 8}, 0},         // from a skill list there: refused
        {0, 2, {a, kOwnAgent, 8}, 3},
        {0, 0, {a, kOwnAgent, 1}, 0},         // the skill the slot already shows
        {0, 2, {a, kOwnAgent + 1, 0}, 0},     // another agent's skill
    };
    for (const Case& c : cases) {
        MsCliCtx()->instanceType = c.instance;
        EXPECT_EQ(over(c.slot, c.payload), c.answer) << c.instance << " " << c.payload.slot << " " << c.slot;
    }
    MsCliCtx()->instanceType = 0;
    svctest::SvcSentRecords().clear();
    // The drop carries the accepting answer that a drag over the slot would have left. Skill b
    // goes from slot 1 to the empty slot 4.
    int32_t answer = 3;
    SkillDragPayload p{b, kOwnAgent, 1};
    FrameDragMsg drop{0, 0, kSkillDragKind, &p, reinterpret_cast<intptr_t>(&answer), 0, 0};
    FrameMsgSend(SlotOf(bar, 4), kFrameMsgDrop, reinterpret_cast<intptr_t>(&drop), 0);
    // Holds when either request 100 or 101 was sent; the test does not settle which of the two
    // serves the move.
    EXPECT_FALSE(Sent(100).empty() && Sent(101).empty()) << "a move between slots goes to the server";
    // A skill dragged out onto the world clears its slot.
    svctest::SvcSentRecords().clear();
    // At the end of a drag the field that held the answer pointer carries the drop target instead.
    // The message goes to slot 0 while the payload still names slot 1, and the expected request
    // clears slot 0: the slot receiving the message counts, not the one in the payload.
    FrameDragMsg end{0, 0, kSkillDragKind, &p, kSkillDropWorld, 0, 0};
    FrameMsgSend(SlotOf(bar, 0), kFrameMsgDragEnd, reinterpret_cast<intptr_t>(&end), 0);
    EXPECT_EQ(Sent(98), (std::vector<std::vector<uint32_t>>{{98, kOwnAgent, 0, 0, 0}}));
}

TEST_F(HudStripTest, ClicksSignalToggleTheDeckBuilderOrStartADrag) {
    const uint32_t a = FindSkill(Plain);
    const FrameId bar = MakeBar(0xE000);
    Bar(kOwnAgent, {a});
    Step(0.016f);
    const FrameMouseMsg click{0, 0, 1, 1, 1, 1, 0};
    // The signal key held in an outpost: a signal to the party.
    g.held = 1;
    FrameMsgSend(SlotOf(bar, 0), kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&click), 0);
    EXPECT_EQ(Sent(40), (std::vector<std::vector<uint32_t>>{{40, 9, kOwnAgent}}));
    // Arrangement mode: the deck builder for the bar's agent.
    g.held = 0;
    // Emptied so that the single entry expected next can only come from this click.
    Heard().clear();
    FrameMsgSend(SlotOf(bar, 0), kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&click), 0);
    ASSERT_EQ(Heard().size(), 1u);
    EXPECT_EQ(Heard()[0].second, (std::vector<uint32_t>{kOwnAgent}));
    // A plain bar in an outpost: the skill is dragged.
    const FrameId plain = MakeBar(0x8000, kOwnAgent, UiRect{312, 100, 712, 150});
    FrameMsgSend(SlotOf(plain, 0), kFrameMsgMouseDown, reinterpret_cast<intptr_t>(&click), 0);
    EXPECT_EQ(FrameDragSource(), SlotOf(plain, 0));
    // Ends the drag this test began, so that it is not left active when the frames are destroyed.
    FrameDragCancel();
}

TEST_F(HudStripTest, PreferenceFiftyTwoClearsTheHudBarsTooltipsOnly) {
    const uint32_t a = FindSkill(Plain);
    const FrameId hud = MakeBar(0xE000);
    const FrameId panel = MakeBar(0xF000, kOwnAgent, UiRect{312, 100, 712, 150});
    Bar(kOwnAgent, {a});
    Step(0.016f);
    EXPECT_TRUE(FrameHasTooltip(SlotOf(hud, 0)));
    // The flag is switched on in the links before the change is broadcast, so a bar finds the same
    // value whether it asks the links or reads the record. The two bars' styles differ only in
    // 0x1000, and the one having it keeps its tooltip.
    g.flags.insert(52);
    const PrNotifyRecord r{52, 1};
    FrameBroadcast(kUiMsgPrefFlagChanged, reinterpret_cast<intptr_t>(&r), 0);
    EXPECT_FALSE(FrameHasTooltip(SlotOf(hud, 0)));
    EXPECT_TRUE(FrameHasTooltip(SlotOf(panel, 0)));
    EXPECT_FALSE(FrameHasTooltip(SlotOf(panel, 1))) << "an empty slot has none";
}

// ---- Warm-up bar ---------------------------------------------------------------------------------------

TEST_F(HudStripTest, WarmupShowsActivationsFromOneAndAHalfSeconds) {
    const FrameId warm = CreateAt(&GmSkWarmupProc, UiRect{312, 60, 712, 80}, 0, 104);
    auto warming = [](uint32_t agent, float seconds) {
        // The record is agent, skill and two floats. The seconds are copied in as raw bits,
        // because storing a float in a word directly would convert it to an integer.
        uint32_t rec[4] = {agent, 1, 0, 0};
        std::memcpy(&rec[2], &seconds, 4);
        std::memcpy(&rec[3], &seconds, 4);
        FrameBroadcast(0x10000027, reinterpret_cast<intptr_t>(rec), 0);
    };
    warming(kOwnAgent, 1.4f);
    EXPECT_EQ(FrameGetFirstChild(warm), 0u) << "1.4 s shows nothing";
    warming(kOwnAgent + 1, 3.0f);
    EXPECT_EQ(FrameGetFirstChild(warm), 0u) << "another agent's activation";
    // Every ordered comparison with a NaN is false, so a test for "shorter than the limit" alone
    // would let this one through and show a line.
    warming(kOwnAgent, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(FrameGetFirstChild(warm), 0u);
    // 1.5 is exact as a float, so this pins the limit itself as included. The line takes the first
    // id after the base, which shows that the refused activations used none up.
    warming(kOwnAgent, 1.5f);
    const FrameId line = FrameGetChild(warm, kSkillWarmupFirstChild + 1);
    ASSERT_NE(line, 0u);
    EXPECT_FLOAT_EQ(FrameGetAlpha(line), 0.0f);
    // Full opacity is expected at 1.1 s, while the 1.5 s activation is still running.
    Advance(1.1f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(line), 1.0f);
    // Executed: it fades away and is gone.
    const uint32_t done[2] = {kOwnAgent, 1};
    FrameBroadcast(0x10000024, reinterpret_cast<intptr_t>(done), 0);
    Advance(2.0f);
    EXPECT_FALSE(FrameIsValid(line)) << "faded out (its bar's end restarts the fade where it stands)";
    EXPECT_EQ(GmSkWarmupRead(warm).childId, kSkillWarmupFirstChild + 2);
    // The size: the offered width and 8 % of it within the offered height, at least 20.
    FrameSize answer{0, 0};
    // 8 % of 600 is 48, which fits the offered height of 100. In the second query 8 % of 100 is
    // only 8, so the minimum of 20 applies.
    FrameSizeQuery q{600, 100, &answer};
    FrameMsgSend(warm, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(answer.h, 48.0f);
    q = FrameSizeQuery{100, 100, &answer};
    FrameMsgSend(warm, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_FLOAT_EQ(answer.h, 20.0f);
}

// ---- Weapon bar -------------------------------------------------------------------------------------------

TEST(WeaponBarRules, GridKeyCellsAndScale) {
    struct Grid {
        float w, h;
        uint32_t columns;
    };
    for (const Grid& c : {Grid{400, 100, 4}, Grid{100, 100, 2}, Grid{100, 400, 1}, Grid{100, 0, 4}})
        EXPECT_EQ(WeaponBarGridFor(c.w, c.h).columns, c.columns) << c.w << "x" << c.h;
    // With a quarter overlapped, a second cell adds three quarters of its size: 100 + 75 = 175.
    const WeaponBarGrid square = WeaponBarGridFor(175, 175);
    EXPECT_FLOAT_EQ(square.cell, 100.0f) << "two cells overlapping by a quarter";
    struct Key {
        uint32_t key, cell;
    };
    // The cell is not one fixed offset from the key: 49 and 50 give 0 and 1, but 48 gives 9, as 95
    // does, and both 60 and 117 give 24.
    for (const Key& k : {Key{50, 1}, Key{49, 0}, Key{48, 9}, Key{95, 9}, Key{32, 10}, Key{43, 21}, Key{104, 8},
                         Key{117, 24}, Key{60, 24}})
        EXPECT_EQ(WeaponBarKeyCell(k.key), k.cell) << k.key;
    // Growing adds twice the elapsed time: 0.75 + 2 x 0.1 = 0.95. The next step would reach 1.15
    // and is held at 1, and the shrinking step from 0.8 stops at the lower end, 0.75.
    EXPECT_FLOAT_EQ(WeaponBarScaleStep(0.75f, 1, 0.1f), 0.95f);
    EXPECT_FLOAT_EQ(WeaponBarScaleStep(0.95f, 1, 0.1f), 1.0f);
    EXPECT_FLOAT_EQ(WeaponBarScaleStep(0.8f, 0, 0.1f), 0.75f);
}

TEST_F(HudStripTest, WeaponBarHidesSetsCyclesAndWaitsForTheAnswer) {
    ItemCliInventoryCreate(kOwnAgent, 0);
    // Flag 13 + n shows set n, whose child is named Slot followed by n + 1. Flags 14 and 16
    // therefore leave Slot2 and Slot4.
    g.flags = {14, 16}; // sets 1 and 3 shown
    const FrameId bar = CreateAt(&GmWeaponBarProc, UiRect{800, 0, 1000, 60}, 0, 113);
    Step(0.016f);
    EXPECT_EQ(FrameGetChildByName(bar, L"Slot1"), 0u);
    EXPECT_NE(FrameGetChildByName(bar, L"Slot2"), 0u);
    EXPECT_EQ(FrameGetChildByName(bar, L"Slot3"), 0u);
    EXPECT_NE(FrameGetChildByName(bar, L"Slot4"), 0u);
    // From set 1 (the active one after a change) forwards: set 3.
    FrameSend(bar, 70, 1, 0);
    ASSERT_EQ(Sent(56), (std::vector<std::vector<uint32_t>>{{56, 1}}));
    FrameSend(bar, 71, 1, 0);
    EXPECT_EQ(Sent(56).size(), 1u) << "ignored while a change is pending";
    // This answer differs from the awaited one in both its agent and its set, so it must neither
    // complete nor drop the pending change.
    const uint32_t other[2] = {0, 3};
    FrameBroadcast(0x100000E6, reinterpret_cast<intptr_t>(other), 0);
    EXPECT_EQ(GmWeaponBarRead(bar).pending, 1) << "an answer for another set changes nothing";
    const uint32_t answer[2] = {kOwnAgent, 1};
    FrameBroadcast(0x100000E6, reinterpret_cast<intptr_t>(answer), 0);
    EXPECT_EQ(GmWeaponBarRead(bar).current, 1u);
    EXPECT_EQ(GmWeaponBarRead(bar).pending, -1);
    // One step forward from set 1 would be set 2, but its flag 15 is off, so the request has to
    // name set 3.
    FrameSend(bar, 71, 1, 0);
    EXPECT_EQ(Sent(56).back(), (std::vector<uint32_t>{56, 3}));
    // Refused: the pending change is dropped and the bar takes requests again.
    FrameBroadcast(0x100000E7, 0, 0);
    EXPECT_EQ(GmWeaponBarRead(bar).pending, -1);
    EXPECT_EQ(GmWeaponBarRead(bar).current, 1u);
    // A hidden set is not selected.
    svctest::SvcSentRecords().clear();
    FrameSend(bar, 70, 0, 0);
    EXPECT_TRUE(Sent(56).empty());
    // A set switched on by its preference appears.
    g.flags.insert(13);
    const PrNotifyRecord on{13, 1};
    FrameBroadcast(kUiMsgPrefFlagChanged, reinterpret_cast<intptr_t>(&on), 0);
    EXPECT_NE(FrameGetChildByName(bar, L"Slot1"), 0u);
}

TEST_F(HudStripTest, WeaponBarLeavesNothingPendingWhenTheRequestWasNotSent) {
    ItemCliInventoryCreate(kOwnAgent, 0);
    g.flags = {13, 14, 15, 16};
    const FrameId bar = CreateAt(&GmWeaponBarProc, UiRect{800, 0, 1000, 60}, 0, 113);
    // With the hook gone the request cannot be sent, so no answer would ever arrive. A set left
    // pending would then make the bar ignore every later request.
    SvcTestSetSendHook(nullptr); // no game connection
    FrameSend(bar, 70, 2, 0);
    EXPECT_EQ(GmWeaponBarRead(bar).pending, -1);
    EXPECT_EQ(GmWeaponSetRead(FrameGetChildByName(bar, L"Slot1")).active, 1u) << "the shown set stays";
}

TEST_F(HudStripTest, ChoosingTheActiveSetWhileCarryingABundleDropsIt) {
    // The bundle is in place before the bar is made, and a new bar starts on set 0. Asking for set
    // 0 is therefore no change, which is the case that turns into request 52.
    MakeOwnAgent(77);
    ItemCliInventoryCreate(kOwnAgent, 0);
    g.flags = {13, 14, 15, 16};
    const FrameId bar = CreateAt(&GmWeaponBarProc, UiRect{800, 0, 1000, 60}, 0, 113);
    svctest::SvcSentRecords().clear();
    FrameSend(bar, 70, 0, 0);
    EXPECT_TRUE(Sent(56).empty()) << "no change of set";
    EXPECT_EQ(Sent(52).size(), 1u) << "the bundle is dropped";
}

// ---- Bundle button and upkeep tooltip ---------------------------------------------------------------------

TEST_F(HudStripTest, BundleButtonComesUpWhenMadeWhileCarrying) {
    // The agent carries the bundle before the button exists and no pick-up message follows, so the
    // button has to ask for the carried item when it is made.
    MakeOwnAgent(77);
    const FrameId bundle = CreateAt(&GmBundleProc, UiRect{400, 200, 600, 230}, 0, 11);
    const FrameId button = FrameGetChild(bundle, 0);
    EXPECT_EQ(GmBundleCarried(bundle), 77u);
    EXPECT_TRUE(FrameIsEnabled(button));
    Advance(0.25f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(button), 1.0f) << "faded in over 0.15 s";
    // A click asks the server to drop it.
    svctest::SvcSentRecords().clear();
    // Sends the button's click as its notification 6 to the parent, which is what must issue the
    // request.
    FrameNotify(button, 6, 0, 0);
    EXPECT_EQ(Sent(52).size(), 1u);
}

TEST_F(HudStripTest, BundleButtonFollowsTheOwnAgentOnly) {
    const FrameId bundle = CreateAt(&GmBundleProc, UiRect{400, 200, 600, 230}, 0, 11);
    const FrameId button = FrameGetChild(bundle, 0);
    EXPECT_FALSE(FrameIsEnabled(button));
    const uint32_t other[2] = {kOwnAgent + 1, 77};
    FrameBroadcast(0x10000031, reinterpret_cast<intptr_t>(other), 0);
    EXPECT_EQ(GmBundleCarried(bundle), 0u);
    const uint32_t mine[2] = {kOwnAgent, 77};
    FrameBroadcast(0x10000031, reinterpret_cast<intptr_t>(mine), 0);
    EXPECT_TRUE(FrameIsEnabled(button));
    Advance(0.25f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(button), 1.0f);
    const uint32_t next[2] = {kOwnAgent, 78};
    // Opacity is read straight after the broadcast, with no time passing, so a fade restarted from
    // zero would still show here.
    FrameBroadcast(0x10000031, reinterpret_cast<intptr_t>(next), 0);
    EXPECT_FLOAT_EQ(FrameGetAlpha(button), 1.0f) << "one bundle for another changes no visibility";
    const uint32_t down[1] = {kOwnAgent};
    FrameBroadcast(0x10000032, reinterpret_cast<intptr_t>(down), 0);
    EXPECT_FALSE(FrameIsEnabled(button));
    // 0.25 s is enough for the fade out to finish. The button was already disabled at once, before
    // the fade had run.
    Advance(0.25f);
    EXPECT_FLOAT_EQ(FrameGetAlpha(button), 0.0f);
    // The size: at least the button's own width.
    FrameSize answer{0, 0};
    // Only 1 x 1 is offered, so a wider answer can come only from the button's own need.
    FrameSizeQuery q{1, 1, &answer};
    FrameMsgSend(bundle, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
    EXPECT_GT(answer.w, 1.0f);
}

TEST_F(HudStripTest, UpkeepTooltipNamesSkillTargetAndHint) {
    LoadStrings("language 0\n704 Object\n1114 Click to stop.\n");
    const uint32_t s = FindSkill(Plain);
    // Agent 999 is never made in this test, so the target line must fall back to text 704, loaded
    // above. The record is a local passed by address and has to outlive the creation of the
    // tooltip.
    const GmUpkeepInfoData data{5, s, 999};
    const FrameId tip = CreateAt(&GmUpkeepInfoProc, UiRect{100, 100, 300, 200}, 0, 1, reinterpret_cast<intptr_t>(&data));
    ASSERT_NE(FrameGetChild(tip, 2), 0u);
    Array<wchar_t> text;
    // Children 0, 1 and 2 are the skill, the target and the hint. Message 70 fills the array with
    // the target's encoded text, so it is compared with the encoded form of 704 and not with the
    // word in the string table.
    FrameSend(FrameGetChild(tip, 1), 70, 0, reinterpret_cast<intptr_t>(&text));
    EXPECT_EQ(std::wstring(text.Data()), std::wstring(TextEncode(704))) << "an agent that is not a character";
    uint32_t colour = 0;
    FrameSend(FrameGetChild(tip, 0), 71, 0, reinterpret_cast<intptr_t>(&colour));
    EXPECT_EQ(colour, kGmUpkeepSkillColour);
}

} // namespace uiskill_gm_sk_bar_test
