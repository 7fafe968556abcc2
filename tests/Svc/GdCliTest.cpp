// The gadget service: definitions (266, 267), server texts (268-271), gadget agents of type 2
// and their messages (272, 277-280), props (273-276) and the team-colour texture procedure.
#include "tests/Svc/SvcKit.h"

#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstItem.h"

using namespace svctest;

namespace {

// Mirrors the start of the record that kUiGadgetText broadcasts. The watcher reads that record
// through a cast, so the order and size of these fields must match it.
struct TextCopy {
    uint32_t value;
    const wchar_t* text;
};

// Plays the part of the agent system for the gadget service. The fake catches the procedures the
// service registers for each agent type, and the helpers call them to make and remove gadgets,
// while messages arrive through SvcMsg and broadcasts are noted by the recorder.
class GdCliTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        // The fake and its hook have to be in place before the service record is made again below,
        // because the agent procedures are registered during that creation. With the order
        // reversed m_procs would stay empty.
        m_fake = new SvcFakeNeighbours();
        m_fake->On<kSvcN_AgentSetCreateProc>([this](uint32_t type, SvcAgentTypeProc proc) { m_procs[type] = proc; });
        // The slot's record is made again so that it registers its procedures with the fake.
        GadgetCliDestroy(PropGet(PropSlotGadget));
        PropSet(PropSlotGadget, GadgetCliCreate());
        // A null text is noted as "(null)" so that a test can tell it from an empty one.
        Rec().Watch(kUiGadgetText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* r = reinterpret_cast<const TextCopy*>(first);
            note.words = {r->value};
            note.text = r->text ? r->text : L"(null)";
        });
        // The collected dialog names its kind (0, a gadget) and the speaking gadget.
        Rec().Watch(kUiGadgetCollectedText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* r = reinterpret_cast<const SvcDialogRecord*>(first);
            note.words = {r->kind, r->agent};
            note.text = r->text ? r->text : L"(null)";
        });
        Rec().Watch(kUiScreenText, 0, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* r = reinterpret_cast<const GadgetCliText*>(first);
            note.words = {r->value, r->value2, r->value3};
            note.text = r->text;
        });
    }
    // Gadgets that a test did not remove are still in the fake's agent map, and their data is
    // deleted here. The type is checked first because the pointer's real type is known for type 2
    // alone. The fake goes last, since it holds the map.
    void TearDown() override {
        for (auto& a : m_fake->agents)
            if (a.second.type == 2 && a.second.data) delete static_cast<GadgetCliGadget*>(a.second.data);
        delete m_fake;
        SvcFixture::TearDown();
    }
    // Returns what the delivery returned, 1 for a handled message. That holds even when the index
    // is over the cap, so a test must look at the table or the log to see whether the definition
    // was stored.
    static int Define(uint32_t index, uint32_t model, uint32_t options, uint32_t style, const std::wstring& name) {
        return SvcMsg(266).U(index).U(model).U(options).U(style).Str(name).Deliver();
    }
    // Makes a gadget agent through the type-2 procedure and lets it appear.
    GadgetCliGadget* MakeGadget(uint32_t agent, uint32_t definition) {
        void* data = nullptr;
        // at() throws if the service registered no procedure for type 2. The call fills in the
        // gadget's data and returns the procedure that takes its later events.
        SvcAgentNotifyProc proc = m_procs.at(2)(agent, definition, &data);
        // The agent is entered in the fake before event 0, its appearance, so that a lookup made
        // during that event finds it.
        m_fake->agents[agent] = {2, data, {}};
        m_events[agent] = proc;
        proc(0, agent, data, 0);
        return static_cast<GadgetCliGadget*>(data);
    }
    // The data pointer is read before the erase, which would drop it. The agent leaves the map
    // before event 1, its removal, so TearDown no longer sees that data and cannot delete it a
    // second time.
    void RemoveGadget(uint32_t agent) {
        void* data = m_fake->agents[agent].data;
        m_fake->agents.erase(agent);
        m_events[agent](1, agent, data, 0);
    }

    SvcFakeNeighbours* m_fake = nullptr;
    // Keyed by agent type, filled when the service registers.
    std::map<uint32_t, SvcAgentTypeProc> m_procs;
    // Keyed by agent number, filled by MakeGadget; RemoveGadget relies on an entry being there.
    std::map<uint32_t, SvcAgentNotifyProc> m_events;
};

// Checks the field words of codes 266 to 280, which decide how a message is cut into fields. For
// example 0x2017 is a string of 0x20 = 32 units, room for the 31-letter name used below and a
// terminator, and 0x7A17 is one of 122 units, room for 121 letters.
TEST_F(GdCliTest, EveryGadgetCodeHasItsFieldWords) {
    // u8 0x104, u16 0x204, u32 0x404, w32 0x10, wstrN N << 8 | 0x17.
    const std::map<uint32_t, std::vector<uint32_t>> rows = {
        {266, {0x10, 0x404, 0x404, 0x104, 0x2017}}, {267, {0x10}}, {268, {0x404, 0x7A17}},
        {269, {0x104, 0x7A17, 0x404, 0x204}},      {270, {0x7A17}}, {271, {0x404}}, {272, {0x404}},
        {273, {0x204, 0x104, 0x404}},              {274, {0x204, 0x104}}, {275, {0x204, 0x404}},
        {276, {0x204, 0x404, 0x404}},              {277, {0x404, 0x104}}, {278, {0x404, 0x2017}},
        {279, {0x404, 0x404}},                     {280, {0x404, 0x404}},
    };
    for (auto& r : rows) {
        const MsgInDef* row = SvcInRow(r.first);
        ASSERT_NE(row, nullptr) << r.first;
        std::vector<uint32_t> want = r.second;
        // A row's format begins with the message code itself, so the code is put in front of the
        // expected fields.
        want.insert(want.begin(), r.first);
        EXPECT_EQ(std::vector<uint32_t>(row->format, row->format + row->wordCount), want) << r.first;
    }
}

TEST_F(GdCliTest, DefinitionsGrowAndKeepTheirNames) {
    ASSERT_EQ(Define(2, 7001, 4, 9, L"Lever of Osk"), 1);
    const GadgetCliDefinition* d = GadgetCliGetDefinition(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->model, 7001u);
    EXPECT_EQ(d->options, 4u);
    EXPECT_EQ(d->style, 9u);
    EXPECT_EQ(std::wstring(d->name.get()), L"Lever of Osk");
    // An empty name keeps the earlier one; the other fields change.
    ASSERT_EQ(Define(2, 7002, 6, 1, L""), 1);
    d = GadgetCliGetDefinition(2);
    EXPECT_EQ(d->model, 7002u);
    EXPECT_EQ(std::wstring(d->name.get()), L"Lever of Osk");
    // 267 beyond the table grows it; the definitions between are zero without a name.
    ASSERT_EQ(SvcMsg(267).U(6).Deliver(), 1);
    // Index 6 makes the table seven entries long, and message 267 sets this definition's options
    // to 1.
    EXPECT_EQ(GadgetCliGetDefinition(6)->options, 1u);
    for (uint32_t i : {0u, 1u, 3u, 4u, 5u}) {
        const GadgetCliDefinition* z = GadgetCliGetDefinition(i);
        ASSERT_NE(z, nullptr) << i;
        EXPECT_EQ(z->model | z->options | z->style, 0u) << i;
        EXPECT_EQ(z->name, nullptr) << i;
    }
    SvcLog log;
    // One past the last entry: there is no definition, and asking for it does not grow the table.
    EXPECT_EQ(GadgetCliGetDefinition(7), nullptr);
    // The 32-bit index is capped.
    ASSERT_EQ(Define(kGadgetCliMaxDefinitions, 1, 0, 0, L"x"), 1);
    // The largest index matters for the growth: index plus one would wrap to 0 in 32 bits, so the
    // cap has to be tested on the index. The message is still handled, and the log counts both
    // refusals.
    ASSERT_EQ(SvcMsg(267).U(0xFFFFFFFF).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"cap"), 2u);
    EXPECT_EQ(GadgetCliGetDefinition(kGadgetCliMaxDefinitions), nullptr);
    // The last index under the cap is accepted, with a name of the greatest length the field
    // holds.
    ASSERT_EQ(Define(kGadgetCliMaxDefinitions - 1, 1, 0, 0, std::wstring(31, L'n')), 1);
    EXPECT_EQ(std::wstring(GadgetCliGetDefinition(kGadgetCliMaxDefinitions - 1)->name.get()), std::wstring(31, L'n'));
}

TEST_F(GdCliTest, ServerTextsReachTheWindows) {
    ASSERT_EQ(SvcMsg(268).U(17).Str(L"The gate groans").Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiGadgetText).words, std::vector<uint32_t>{17});
    EXPECT_EQ(Rec().Last(kUiGadgetText).text, L"The gate groans");
    // The text sits between the numbers on the wire, while the broadcast record groups the three
    // numbers: 3, then the 32-bit value, then the 16-bit one.
    ASSERT_EQ(SvcMsg(269).U(3).Str(L"Hold the bridge").U(0xAABBCCDD).U(0xFFFF).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiScreenText).words, (std::vector<uint32_t>{3, 0xAABBCCDD, 0xFFFF}));
    EXPECT_EQ(Rec().Last(kUiScreenText).text, L"Hold the bridge");
    // 270, 270, 271: one string; 271 alone: null.
    ASSERT_EQ(SvcMsg(270).Str(L"Two halves ").Deliver(), 1);
    ASSERT_EQ(SvcMsg(270).Str(L"of one tale").Deliver(), 1);
    ASSERT_EQ(SvcMsg(271).U(5).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).words, (std::vector<uint32_t>{0, 5}));
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text, L"Two halves of one tale");
    EXPECT_EQ(GadgetCliCollectedUnits(), 0u);
    // With nothing collected the dialog gets a null text, not an empty one, which also shows that
    // the earlier text is gone.
    ASSERT_EQ(SvcMsg(271).U(6).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text, L"(null)");
    // Past the cap a piece is logged and dropped; what was collected stays.
    SvcLog log;
    const std::wstring piece(121, L'p');
    size_t pieces = 0;
    // Fills the buffer with whole pieces and stops when one more would reach or pass the cap. The
    // next piece is therefore the first to be refused.
    while (GadgetCliCollectedUnits() + 121 < kGadgetCliTextMax) {
        ASSERT_EQ(SvcMsg(270).Str(piece).Deliver(), 1);
        ++pieces;
    }
    const size_t full = GadgetCliCollectedUnits();
    EXPECT_EQ(full, pieces * 121);
    ASSERT_EQ(SvcMsg(270).Str(piece).Deliver(), 1);
    EXPECT_EQ(log.Problems(L"too long"), 1u);
    EXPECT_EQ(GadgetCliCollectedUnits(), full);
    // The refused piece did not spoil the buffer: the dialog gets exactly what had been collected
    // before it.
    ASSERT_EQ(SvcMsg(271).U(0).Deliver(), 1);
    EXPECT_EQ(Rec().Last(kUiGadgetCollectedText).text.size(), full);
}

TEST_F(GdCliTest, GadgetAgentsFollowTheirDefinitionsOptions) {
    ASSERT_EQ(m_procs.count(2), 1u);
    ASSERT_EQ(m_procs.count(3), 1u);
    ASSERT_EQ(Define(0, 10, 0, 0, L"Banner"), 1);
    ASSERT_EQ(Define(1, 11, 1, 0, L"Hidden trap"), 1);
    // A gadget copies its definition's options when it is made. Agent 500 has options 0 and gets a
    // view; agent 501 has options 1 and gets none.
    GadgetCliGadget* shown = MakeGadget(500, 0);
    GadgetCliGadget* hidden = MakeGadget(501, 1);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->agent, 500u);
    EXPECT_EQ(shown->definition, 0u);
    EXPECT_EQ(hidden->options, 1u);
    EXPECT_EQ(m_fake->CountOf("AgentViewGadgetCreate"), 1u);
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewGadgetCreate(500, 0)");
    // The definition's options change later: the hidden gadget still keeps no view.
    ASSERT_EQ(Define(1, 11, 0, 0, L""), 1);
    m_fake->ClearCalls();
    // Both agents get the same three messages. For 500 each lookup is followed by view calls; for
    // 501 the lookups stand alone, because its own copy of the options still says 1 although the
    // definition now says 0.
    for (uint32_t agent : {500u, 501u}) {
        SvcMsg(272).U(agent).Deliver();
        SvcMsg(277).U(agent).U(3).Deliver();
        SvcMsg(280).U(agent).U(0x21).Deliver();
    }
    EXPECT_EQ(m_fake->Calls(), (std::vector<std::string>{
                                   "AgentGetTypeAndData(500, ptr, ptr)", "AgentViewGadgetLaunch(500)",
                                   "AgentGetTypeAndData(500, ptr, ptr)", "AgentViewGadgetSetTeamColor(500, 3)",
                                   "AgentGetTypeAndData(500, ptr, ptr)", "AgentViewGadgetActivate(500, 33)",
                                   "AgentViewGadgetSetOption(500, 1)", "AgentGetTypeAndData(501, ptr, ptr)",
                                   "AgentGetTypeAndData(501, ptr, ptr)", "AgentGetTypeAndData(501, ptr, ptr)"}));
    EXPECT_EQ(hidden->flags, 0x21u); // stored even without a view
    // 272 clears the active bit.
    SvcMsg(272).U(500).Deliver();
    // Of 0x21 the message takes away bit 0 and leaves bit 5, so 0x20 remains.
    EXPECT_EQ(shown->flags, 0x20u);
    // Names: the gadget's own, else the definition's.
    EXPECT_EQ(std::wstring(GadgetCliGetName(500)), L"Banner");
    // The own name hides the definition's without changing it. The empty name sent next is
    // ignored, so it cannot be used to return to the definition's name.
    SvcMsg(278).U(500).Str(L"Red banner").Deliver();
    SvcMsg(278).U(500).Str(L"").Deliver();
    EXPECT_EQ(std::wstring(GadgetCliGetName(500)), L"Red banner");
    EXPECT_EQ(std::wstring(GadgetCliGetDefinition(0)->name.get()), L"Banner");
    // Agents of other types are not gadgets.
    m_fake->agents[700] = {1, nullptr, {}};
    SvcLog log;
    // Agent 700 exists with type 1, and 701 is unknown to the agent system. Both give a null name.
    EXPECT_EQ(GadgetCliGetName(700), nullptr);
    EXPECT_EQ(GadgetCliGetName(701), nullptr);
    m_fake->ClearCalls();
    SvcMsg(272).U(700).Deliver();
    SvcMsg(280).U(700).U(1).Deliver();
    EXPECT_EQ(m_fake->CountOf("AgentViewGadget"), 0u);
    // Removal destroys the view of a shown gadget only.
    m_fake->ClearCalls();
    RemoveGadget(500);
    RemoveGadget(501);
    // The hidden gadget was never given a view, so its removal must not ask for one to be
    // destroyed.
    EXPECT_EQ(m_fake->Calls(), std::vector<std::string>{"AgentViewGadgetDestroy(500)"});
    // Type 3 agents get an empty procedure and no data.
    void* data = reinterpret_cast<void*>(1);
    // The pointer starts out non-null, so finding null afterwards proves that the procedure wrote
    // it.
    SvcAgentNotifyProc plain = m_procs.at(3)(900, 0, &data);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(data, nullptr);
    plain(0, 900, nullptr, 0);
    // A gadget of a definition never sent is kept without a view.
    m_fake->ClearCalls();
    // Definition 40 lies beyond the table. The gadget is still made, and the no-view option is set
    // on it, so later messages find valid data and leave the views alone.
    GadgetCliGadget* unknown = MakeGadget(502, 40);
    EXPECT_EQ(unknown->options & kGadgetCliNoView, kGadgetCliNoView);
    EXPECT_EQ(m_fake->CountOf("AgentViewGadgetCreate"), 0u);
}

// Bit 0 of the flags chooses between activate and deactivate, and that call is made for each
// message. Bit 5 is compared with the flags stored before: going from 0x01 to 0x21 turns the
// option on, going from 0x21 to 0x20 leaves it alone.
TEST_F(GdCliTest, FlagsActivateAndSetTheOptionOnlyWhenBit5Changes) {
    ASSERT_EQ(Define(0, 10, 0, 0, L"Door"), 1);
    MakeGadget(42, 0);
    // The steps run on one gadget and each starts from the flags the step before it left, so they
    // cannot be reordered. The last two send 0 twice to show that an unchanged bit 5 sets no
    // option.
    struct Step {
        uint32_t flags;
        std::vector<std::string> calls;
    } steps[] = {
        {0x01, {"AgentViewGadgetActivate(42, 1)"}},
        {0x21, {"AgentViewGadgetActivate(42, 33)", "AgentViewGadgetSetOption(42, 1)"}},
        {0x20, {"AgentViewGadgetDeactivate(42, 32)"}},
        {0x00, {"AgentViewGadgetDeactivate(42, 0)", "AgentViewGadgetSetOption(42, 0)"}},
        {0x00, {"AgentViewGadgetDeactivate(42, 0)"}},
    };
    for (const Step& s : steps) {
        m_fake->ClearCalls();
        ASSERT_EQ(SvcMsg(280).U(42).U(s.flags).Deliver(), 1);
        std::vector<std::string> calls = m_fake->Calls();
        calls.erase(calls.begin()); // the type lookup
        EXPECT_EQ(calls, s.calls) << s.flags;
    }
}

TEST_F(GdCliTest, PropsPlayAnimationsTakeColoursAndOpenParts) {
    // Naming the key is enough to create prop 9 in the fake.
    m_fake->props[9];
    // The last argument of the call is built from the flags: bit 0 contributes 3 and bit 1
    // contributes 4, so flags 1, 2 and 3 give 3, 4 and 7. Number 0 is valid and plays sequence 0.
    struct Anim {
        uint32_t number;
        uint32_t flags;
        std::string call;
    } anims[] = {
        {1, 0, "MapPropPlaySequence(9, " + std::to_string(0x35E6AE29u) + ", 0)"},
        {15, 1, "MapPropPlaySequence(9, " + std::to_string(0x3036B0ECu) + ", 3)"},
        {25, 3, "MapPropPlaySequence(9, " + std::to_string(0x4312F307u) + ", 7)"},
        {0, 2, "MapPropPlaySequence(9, 0, 4)"},
    };
    for (const Anim& a : anims) {
        m_fake->ClearCalls();
        ASSERT_EQ(SvcMsg(273).U(9).U(a.number).U(a.flags).Deliver(), 1);
        EXPECT_EQ(m_fake->Calls(), std::vector<std::string>{a.call}) << a.number;
    }
    // Two animation numbers may share one sequence, so a sequence does not lead back to a single
    // number.
    EXPECT_EQ(GadgetCliAnimationSequence(14), GadgetCliAnimationSequence(15));
    SvcLog log;
    m_fake->ClearCalls();
    // 25 is the last number in the table. 26 is logged, and the map is not called at all.
    ASSERT_EQ(SvcMsg(273).U(9).U(26).U(1).Deliver(), 1);
    EXPECT_TRUE(m_fake->Calls().empty());
    EXPECT_EQ(log.Problems(L"beyond the table"), 1u);
    // Team colours.
    ASSERT_EQ(SvcMsg(274).U(9).U(3).Deliver(), 1);
    ASSERT_TRUE(m_fake->props[9].tinted);
    EXPECT_EQ(std::memcmp(m_fake->props[9].tint, ConstColorGetTeamTint(3), 20), 0);
    m_fake->ClearCalls();
    // Team 0 means no team colour and clears two tints, 1 and 2, with one call each.
    ASSERT_EQ(SvcMsg(274).U(9).U(0).Deliver(), 1);
    EXPECT_EQ(m_fake->Calls(), (std::vector<std::string>{"MapPropClearTint(9, 1)", "MapPropClearTint(9, 2)"}));
    // The texture procedure with a key, removed with 0.
    m_fake->ClearCalls();
    ASSERT_EQ(SvcMsg(275).U(9).U(0x1234).Deliver(), 1);
    // Key 0 takes the texture procedure away by passing null; the first key, 0x1234, shows up as
    // 4660 in the fake's decimal output.
    ASSERT_EQ(SvcMsg(275).U(9).U(0).Deliver(), 1);
    EXPECT_EQ(m_fake->Calls(),
              (std::vector<std::string>{"MapPropSetTextureCallback(9, 4660, ptr)", "MapPropSetTextureCallback(9, 0, null)"}));
    // Parts: each changed bit, lowest first.
    m_fake->ClearCalls();
    // The third value is the mask of changed parts, 0x80000006 for parts 1, 2 and 31; the second
    // holds their new states. Part 1 has its bit clear, so it becomes passable with sight state 1.
    // Parts 2 and 31 have theirs set, so they are blocked with sight state 2. Part 31 shows that
    // the top bit is not lost.
    ASSERT_EQ(SvcMsg(276).U(9).U(0x80000004).U(0x80000006).Deliver(), 1);
    EXPECT_EQ(m_fake->Calls(), (std::vector<std::string>{
                                   "PathSetPropPartPassable(9, 1, 1)", "SightSetPropState(9, 1)",
                                   "PathSetPropPartPassable(9, 2, 0)", "SightSetPropState(9, 2)",
                                   "PathSetPropPartPassable(9, 31, 0)", "SightSetPropState(9, 2)"}));
}

TEST_F(GdCliTest, TeamsPaintGadgetsAndPropTextures) {
    MissionCliContext* mission = MsCliCtx();
    mission->instanceType = 1;
    // Party 4 of key 77 plays for team 2 with a guild emblem; party 5 of key 78 for team 3 alone.
    ASSERT_EQ(SvcMsg(431).U(4).U(77).U(kMsnTeamGuild | kMsnTeamEmblem).U(2).U(1).Str(L"Reds").Deliver(), 1);
    ASSERT_EQ(SvcMsg(432).U(4).U(1).U(2).U(3).U(4).U(5).U(6).U(7).U(8).U(9).Str(L"Guild").Str(L"GLD").Deliver(), 1);
    ASSERT_EQ(SvcMsg(431).U(5).U(78).U(0).U(3).U(1).Str(L"Blues").Deliver(), 1);
    // The affiliation from message 432 has to be in place here, or the first texture call below
    // would fall back to the tint.
    ASSERT_NE(MissionCliGetPartyAffiliation(4), nullptr);
    ASSERT_EQ(Define(0, 10, 0, 0, L"Flag"), 1);
    MakeGadget(60, 0);
    SvcLog log;
    m_fake->ClearCalls();
    // The unknown key is logged and never reaches the view, so the count below finds one call, the
    // one for key 77.
    ASSERT_EQ(SvcMsg(279).U(60).U(99).Deliver(), 1); // unknown key
    EXPECT_EQ(log.Problems(L"unknown team key"), 1u);
    ASSERT_EQ(SvcMsg(279).U(60).U(77).Deliver(), 1);
    EXPECT_EQ(m_fake->CountOf("AgentViewGadgetSetTeam"), 1u);
    // The view is handed the key, 77, and not team number 2.
    EXPECT_EQ(m_fake->Calls().back(), "AgentViewGadgetSetTeam(60, 77)");
    // The texture procedure: the affiliation when asked and present, else the team's tint.
    m_fake->ClearCalls();
    // Four cases on texture 0xABC, which is 2748. Key 77 with 1 paints the guild's affiliation,
    // and with 0 the tint of team 2. Key 78 asks for an affiliation but has none, so it gets the
    // tint of team 3. Key 99 is unknown and paints nothing.
    GadgetCliTeamColorTexture(0xABC, 77, 1);
    GadgetCliTeamColorTexture(0xABC, 77, 0);
    GadgetCliTeamColorTexture(0xABC, 78, 1);
    GadgetCliTeamColorTexture(0xABC, 99, 1);
    const ConstColorAdjust* t2 = ConstColorGetTeamTint(2);
    const ConstColorAdjust* t3 = ConstColorGetTeamTint(3);
    // Builds the call text the fake would record for a tint, using the fake's own number
    // formatting so that the strings can be compared exactly.
    auto adjust = [](const ConstColorAdjust* t) {
        return "GrTextureAdjustColor(2748, " + SvcFormatArg(t->brightness) + ", " + SvcFormatArg(t->contrast) + ", " +
               SvcFormatArg(t->hue) + ", " + SvcFormatArg(t->saturation) + ", " + SvcFormatArg(t->value) + ")";
    };
    EXPECT_EQ(m_fake->Calls(), (std::vector<std::string>{"CpsPaintAffiliation(2748, 0, ptr, 2)", adjust(t2), adjust(t3)}));
    // The log has been open since before message 279, so the 2 is made up of key 99 there and key
    // 99 here.
    EXPECT_EQ(log.Problems(L"unknown team key"), 2u);
}

} // namespace
