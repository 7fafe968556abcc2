// Item views: built from item definitions on model-tool models (the item model's start
// sequence, the drop model with its carrying link, the marker model), appearing at once or
// after their dropper releases them, their sounds, tags and pick-ups, with the facade's item
// operations and time moving through the trigger clock.
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Model/MdlPreload.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace avtest;

namespace {

// The one model file that all the test items share, so they differ only in type and flags.
constexpr FileId kItemFile = 0xF1;

// A model 10 wide and 10 high, bounds 5 x 10 in the three stances, with the links and the
// sequences given.
std::string SimpleModel(const std::string& sequences, const std::string& links) {
    return TetraModel(CharTetra("5", "10"), "  bounds 0 5 10 0\n  bounds 1 5 10 0\n  bounds 2 5 10 0\n" + links +
                                                StillBone(200000) + sequences);
}

// What the item service knows. Map elements keep their addresses when others are added, so the
// pointers handed out by the lookup stay valid until their entry is erased.
std::map<uint32_t, AgentItemInfo>& Items() {
    static std::map<uint32_t, AgentItemInfo> i;
    return i;
}
// Names of the sounds played, in order. Tests clear it before the step they check.
std::vector<std::wstring>& Sounds() {
    static std::vector<std::wstring> s;
    return s;
}
// Gives the packed name under which a file's sound is played, so that ids can be compared with the
// log. The zeroed buffer has one element to spare, which keeps the name terminated.
std::wstring NameOf(FileId id) {
    wchar_t name[kFilePackedNameSize + 1] = {};
    FileIdToName(id, name);
    return name;
}

class AvItemTest : public AgentViewFixture {
protected:
    void SetUp() override {
        AgentViewFixture::SetUp();
        // Item ids: 100 + type, every one a plain model without colour and with a marker.
        Items().clear();
        // Gives the ids 103, 106, 120 and 121. Item 200 below is of type 3 like 103 and differs
        // only in its flags.
        for (uint8_t type : {3, 6, 20, 21})
            Items()[100u + type] = {kItemFile, type, 0, 0, 0, 0};
        Items()[200] = {kItemFile, 3, 0, 0, 0, 0x2000}; // no marker
        Sounds().clear();
        AgentClientCalls c{};
        // Unknown ids give null, so a test makes the service forget an item by erasing its entry.
        c.ItemCliGetItemInfo = [](uint32_t id) -> const AgentItemInfo* {
            auto i = Items().find(id);
            return i == Items().end() ? nullptr : &i->second;
        };
        c.ItemCliItemExists = [](uint32_t id) -> uint32_t { return Items().count(id) ? 1u : 0u; };
        c.ItemCliGetItemName = [](uint32_t, uint32_t, uint32_t) -> const wchar_t* { return TextEncode(301); };
        c.CharCliGetAgentName = [](AgentId) -> const wchar_t* { return TextEncode(302); };
        AgentSetClientCalls(&c);
        static AgentViewSoundCalls sounds{};
        // Records the name and returns no sound, so there is no handle for anyone to stop or
        // close.
        sounds.SndPlay3d = [](const wchar_t* name, SndPlayFlags, const Vector3&, float) {
            Sounds().push_back(name ? name : L"");
            return HSound::None;
        };
        AgentViewSetSoundCalls(&sounds);
        AgentSoundInit();
        // The three models an item view can use. The drop model's sequence lasts half a second,
        // and its link sits 20 above the origin, up being -z; that link carries the item during
        // the drop.
        Model(kItemFile, SimpleModel(SequenceLine(kItemSeqStart, 100000), ""));
        Model(kItemMarkerFile, SimpleModel("", ""));
        Model(kItemDropFile, SimpleModel(SequenceLine(0, 50000), "  link 0x8EBF 0 0 -20 0 1\n"));
        AvItemBindModule();
    }
    void TearDown() override {
        // Sounds are shut down while their call table is still set; the table is removed last.
        AgentSoundShutdown();
        ModelPreloadShutdown();
        AgentViewFixture::TearDown();
        AgentViewSetSoundCalls(nullptr);
    }
    // The agent has to exist before its item view is created. The result is null if no item view
    // came of it, so tests check it before use.
    static CAgentViewItem* Item(AgentId id, uint32_t itemId) {
        MakeAgent(id, 0, 0);
        AgentViewCreateItem(id, itemId);
        return static_cast<CAgentViewItem*>(AgentViewFindItem(id));
    }
    // Gives the number of models drawn, or 0 when Draw reports that nothing was. The handles are
    // closed in either case.
    static uint32_t Drawn(CAgentViewItem* v) {
        Array<HGrModel> list;
        const uint32_t r = v->Draw(false, 0.01f, &list);
        const uint32_t n = list.Count();
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        return r ? n : 0;
    }
};

// Needs no fixture, as the lookup uses neither views nor models. Types 3 and 255 get the same
// pair, the defaults, while 0, 20 and 32 have sounds of their own.
TEST(AvItemSounds, TypesWithoutARowUseTheDefaults) {
    const struct {
        uint32_t type;
        FileId drop, pickUp;
    } cases[] = {{3, 91607, 91614}, {20, 91606, 91611}, {0, 91602, 91603}, {32, 91617, 91618}, {255, 91607, 91614}};
    for (const auto& c : cases) {
        FileId drop = 0, pickUp = 0;
        AvItemSounds(c.type, &drop, &pickUp);
        EXPECT_EQ(drop, c.drop) << c.type;
        EXPECT_EQ(pickUp, c.pickUp) << c.type;
    }
}

TEST_F(AvItemTest, AnItemSettlesAtOnceWithItsMarkerAndDropSound) {
    const struct {
        uint32_t itemId;
        FileId sound;
        bool marker;
    } cases[] = {{103, 91607, true}, {120, 91606, true}, {200, 91607, false}};
    // Each case takes a fresh agent id, because the views of earlier cases are still there.
    AgentId id = 10;
    for (const auto& c : cases) {
        Sounds().clear();
        CAgentViewItem* v = Item(id, c.itemId);
        ASSERT_NE(v, nullptr);
        EXPECT_NE(v->model, HModel::None);
        EXPECT_NE(v->flags & kItemFlagShown, 0u);
        EXPECT_EQ(v->markerModel != HModel::None, c.marker) << c.itemId;
        // Compares the whole log, so a second sound would fail as surely as a wrong one.
        EXPECT_EQ(Sounds(), std::vector<std::wstring>{NameOf(c.sound)}) << c.itemId;
        // The item's own model and, if it has one, the marker.
        EXPECT_EQ(Drawn(v), c.marker ? 2u : 1u);
        EXPECT_EQ(AgentViewItemGetItemId(id), c.itemId);
        ++id;
    }
}

TEST_F(AvItemTest, AnItemAnnouncedAsDroppedWaitsForItsDropperAndPlaysItsDrop) {
    AddView(5, kAgentViewGadget);
    AgentViewItemDropped(20, 5);
    // A repeated announcement must not add a second entry, which would stay behind after the view
    // has taken the first.
    AgentViewItemDropped(20, 5); // taken once
    EXPECT_EQ(AvItemDroppedCount(), 1u);
    CAgentViewItem* v = Item(20, 103);
    ASSERT_NE(v, nullptr);
    // Creating the view uses up the announcement. That is also what keeps the item hidden and
    // silent until it is released.
    EXPECT_EQ(AvItemDroppedCount(), 0u);
    EXPECT_EQ(v->flags & kItemFlagShown, 0u);
    EXPECT_EQ(Drawn(v), 0u);
    EXPECT_TRUE(Sounds().empty());
    // Calls the module entry directly, in place of a dropper's release. The marker must not appear
    // yet: it comes once the drop has played.
    AgentViewModules().AvItemAppear(v, 1); // the dropper releases it
    EXPECT_NE(v->dropModel, HModel::None);
    EXPECT_EQ(v->markerModel, HModel::None);
    EXPECT_EQ(Drawn(v), 2u) << "the drop model carrying the item on its link";
    // 0.6 s outlasts the half-second drop sequence. At its end the drop model goes, the marker
    // appears and the drop sound plays.
    AgentViewUpdate(0.6f);
    EXPECT_EQ(v->dropModel, HModel::None);
    EXPECT_NE(v->markerModel, HModel::None);
    EXPECT_EQ(Sounds(), std::vector<std::wstring>{NameOf(91607)});
}

TEST_F(AvItemTest, TheRayTestUsesAWiderCylinderAndMissesAFadedItem) {
    CAgentViewItem* v = Item(40, 103);
    ASSERT_NE(v, nullptr);
    // Bounds 5 x 10: the cylinder is 7.5 wide and at least 25 high (up is -z).
    const struct {
        const char* name;
        uint8_t opacity;
        float y, z;
        bool hit;
    } cases[] = {
        {"inside the wider radius", 255, 7.0f, -5.0f, true},
        {"beyond it", 255, 8.0f, -5.0f, false},
        {"above the model but within 25", 255, 0.0f, -20.0f, true},
        {"faded out", 0, 0.0f, -5.0f, false},
    };
    for (const auto& c : cases) {
        // The same view serves all cases, so the opacity is set each time, or a faded case would
        // affect those after it.
        v->opacity = c.opacity;
        float d = 1000;
        // The ray starts 200 to the side and runs along +x through the item; only y and z vary
        // between cases.
        const Vector3 origin{v->position.x - 200, v->position.y + c.y, v->position.z + c.z};
        EXPECT_EQ(v->IntersectRay(origin, {1, 0, 0}, &d) != 0, c.hit) << c.name;
    }
}

TEST_F(AvItemTest, OnlyItemTypes6And21AreDrawnInTheCinematicPresentation) {
    const struct {
        uint32_t itemId;
        bool drawn;
    } cases[] = {{103, false}, {106, true}, {120, false}, {121, true}};
    AgentId id = 30;
    std::vector<CAgentViewItem*> views;
    // The views are made before the presentation begins, so it meets items that are already there.
    for (const auto& c : cases) views.push_back(Item(id++, c.itemId));
    AgentViewBeginCinematic();
    for (size_t i = 0; i < views.size(); ++i) {
        // Clears the hidden flag first, so that the item type alone decides whether Draw draws.
        views[i]->SetFlag(kAvFlagHidden, false);
        Array<HGrModel> list;
        EXPECT_EQ(views[i]->Draw(false, 0.01f, &list) != 0, cases[i].drawn) << cases[i].itemId;
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
    }
    AgentViewEndCinematic();
}

TEST_F(AvItemTest, AnItemReservedForAnotherPlayerIsGreyUntilThatPlayerGoes) {
    AddView(1, kAgentViewCharacter);
    AgentViewSetPlayerAgent(1);
    // The owner needs an agent for the item to count as reserved; further down, its disappearance
    // frees the item.
    MakeAgent(2, 50, 0); // another player's character
    CAgentViewItem* v = Item(40, 103);
    ASSERT_NE(v, nullptr);
    AvTagLine l1{}, l2{};
    // A colour of 0 stands for no override here, while a reserved item gets the grey 0xFF808080.
    v->GetTagText(&l1, &l2);
    EXPECT_EQ(l1.colour, 0u) << "anybody's: full colour";
    EXPECT_EQ(l1.flags, 1u);
    EXPECT_EQ(l2.text, nullptr);
    AgentViewItemSetOwner(40, 2);
    v->GetTagText(&l1, &l2);
    EXPECT_EQ(l1.colour, 0xFF808080u);
    EXPECT_NE(l2.text, nullptr) << "the owner line";
    // The extra filter bit leaves out items reserved for somebody else; the plain item filter
    // still matches them.
    EXPECT_EQ(v->MatchesFilter(kAgentViewItem | 0x1000000, nullptr), 0u);
    EXPECT_EQ(v->MatchesFilter(kAgentViewItem, nullptr), 1u);
    ASSERT_EQ(agtest::Deliver({34, 2}), 1); // the owner's agent disappears
    v->GetTagText(&l1, &l2);
    EXPECT_EQ(l1.colour, 0u);
    EXPECT_EQ(l2.text, nullptr);
    // GetTagText has cleared the owner as well, so the item does not become reserved again if the
    // same id returns.
    EXPECT_EQ(v->owner, 0u) << "forgotten";
    AgentViewItemSetOwner(40, 1);
    v->GetTagText(&l1, &l2);
    EXPECT_EQ(l1.colour, 0u) << "the player's own";
    // The view outlives the service's entry, so the tag has to cope with a lookup that gives null.
    Items().erase(103);
    v->GetTagText(&l1, &l2);
    EXPECT_EQ(l1.text, nullptr) << "an item the service no longer knows has no tag";
}

TEST_F(AvItemTest, AnotherControlledAgentSendsTheTagsOfReservedItemsAgain) {
    AddView(1, kAgentViewCharacter);
    AgentViewSetPlayerAgent(1);
    MakeAgent(2, 50, 0);
    CAgentViewItem* reserved = Item(40, 103);
    CAgentViewItem* anybodys = Item(41, 103);
    ASSERT_TRUE(reserved && anybodys);
    AgentViewItemSetOwner(40, 2);
    FrameSubscribe(m_frame, kAvNotifySelection);
    // Counts only selection notices, as the log may hold others too.
    const auto selections = [] {
        return std::count_if(HeardLog().begin(), HeardLog().end(),
                             [](const Heard& h) { return h.code == kAvNotifySelection; });
    };
    const struct {
        AgentId hovered;
        // The tag of the reserved item depends on who is controlled, so a hover on it is sent
        // again; the tag of anybody's item does not change.
        long sent;
    } cases[] = {{40, 2}, {41, 0}}; // the hover leaves and comes back: two selection notices
    for (const auto& c : cases) {
        AgentSelectSet(0, c.hovered);
        ASSERT_EQ(AgentSelectGetHovered(), c.hovered);
        // Cleared after the hover is set, so that only notices caused by the change of control are
        // counted.
        HeardLog().clear();
        AgentViewSetControlled(2);
        EXPECT_EQ(selections(), c.sent) << c.hovered;
        // Gives control back to agent 1, so that the next case again starts with a real change.
        AgentViewSetControlled(1);
    }
}

TEST_F(AvItemTest, RemovingAnItemWhileItIsPickedUpWaitsForThePickUp) {
    for (bool player : {true, false}) {
        // Two rounds, one with the player picking up and one with another character, each with an
        // item of its own.
        const AgentId picker = player ? 1 : 2, item = player ? 50 : 51;
        if (!AgentViewFind(picker)) AddView(picker, kAgentViewCharacter);
        AgentViewSetPlayerAgent(1);
        CAgentViewItem* v = Item(item, 120);
        ASSERT_NE(v, nullptr);
        Sounds().clear();
        HeardLog().clear();
        AgentViewItemPickedUp(item, picker);
        EXPECT_NE(v->flags & kItemFlagPickedUp, 0u);
        // From the moment of the pick-up the item no longer matches the filter, although its view
        // still exists.
        EXPECT_EQ(v->MatchesFilter(kAgentViewItem, nullptr), 0u);
        // Removal during a pick-up leaves the view in place, so the pointer v stays valid until
        // the pick-up is completed.
        AgentViewRemoveItem(item);
        EXPECT_EQ(AgentViewFindItem(item), v) << "no effect";
        // Completing the picker's pick-ups removes the view and empties the pending list.
        AgentViewModules().AvItemCompletePickUps(picker);
        EXPECT_EQ(AgentViewFindItem(item), nullptr);
        EXPECT_EQ(AvItemPendingPickUpCount(), 0u);
        // Only the player's own pick-up is heard; another character's completes in silence.
        EXPECT_EQ(Sounds().size(), player ? 1u : 0u);
        if (player) {
            EXPECT_EQ(Sounds()[0], NameOf(91611));
        }
    }
}

TEST_F(AvItemTest, TheDroppedListIsBounded) {
    HvLogLines log;
    // Five different ids more than the cap: the count stays at the cap and each extra one pushes
    // out the oldest, with a log line every time.
    for (AgentId id = 1; id <= kItemListCap + 5; ++id) AvItemRecordDropped(id);
    EXPECT_EQ(AvItemDroppedCount(), kItemListCap);
    EXPECT_EQ(log.Count(L"the oldest is forgotten"), 5u);
}

TEST_F(AvItemTest, OperationsWithoutAnItemViewDoNothing) {
    AddView(60, kAgentViewGadget);
    // Three ways to have no item view: the id 0, an agent whose view is a gadget, and an id
    // without any view.
    for (AgentId id : {AgentId(0), AgentId(60), AgentId(61)}) {
        AgentViewItemSetOwner(id, 3);
        AgentViewItemRefreshModel(id);
        EXPECT_EQ(AgentViewItemGetItemId(id), 0u);
    }
    CAgentViewItem* v = Item(62, 103);
    ASSERT_NE(v, nullptr);
    // For a real item the refresh must leave a model in place, not just drop the old one.
    AgentViewItemRefreshModel(62);
    EXPECT_NE(v->model, HModel::None);
}

} // namespace
