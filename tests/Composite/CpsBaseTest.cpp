// The composite base: equipment slots, linked item models and their scale and colour, costume
// overrides, the live and waiting lists; creature composites.
#include "Const/ConstEffect.h"
#include "Const/ConstItem.h"
#include "Engine/Composite/CpsMonster.h"
#include "Engine/Composite/CpsTest.h"
#include "tests/Composite/CpsTestSupport.h"

#include <gtest/gtest.h>

using namespace cpstest;

namespace {

// A character: the four link locations, bounds 2 inches high.
const char kCharacter[] = R"(geometry
  signature 0x50
  hitindices 0 2 1  0 3 2
  hitpositions -10 -10 0  10 -10 0  10 10 0  -10 10 0
end
animation
  signature 0x50
  bounds 0 10 2 0
  link 0x0932B878 0 0 1 0 0
  link 0x5F19EA9B 0 0 1 0 0
  link 0x9A20 0 0 1 0 0
  link 0x2AE38F 0 0 1 0 0
  bone 0 0 0 flags=0x0
  sequence 4 0 10 0 0 0 0
end
)";

// The same with a link scale of its own.
const char kScaledCharacter[] = R"(geometry
  signature 0x50
  hitindices 0 2 1  0 3 2
  hitpositions -10 -10 0  10 -10 0  10 10 0  -10 10 0
end
animation
  signature 0x50
  scale 2
  bounds 0 10 2 0
  link 0x5F19EA9B 0 0 1 0 0
  bone 0 0 0 flags=0x0
  sequence 4 0 10 0 0 0 0
end
)";

// An item model with file flags of its own.
const char kItem[] = R"(geometry
  signature 0x51
  modelflags 0x66
  hitindices 0 2 1
  hitpositions -1 -1 0  1 -1 0  1 1 0
end
animation
  signature 0x51
  bounds 0 1 1 0
  sequence 4 0 10 0 0 0 0
end
)";

// SetUp stores the three models above under these ids. The tests build every item and character
// from them, except for file 4242, which stays unstored on purpose, and the costume files, which
// come from the constant tables.
constexpr FileId kCharacterFile = 800, kScaledFile = 802, kItemFile = 810;

// A creature composite that answers a profession and records the slot operations.
class CRecording : public CICompositeMonster {
public:
    // The two null pointers are the model and scale outputs that CreatureScaleFromItsTint asks
    // for; here a test fetches the model with GetModel() instead.
    CRecording(FileId modelFile, uint32_t profession)
        : CICompositeMonster(Files{modelFile, 0}, {0, 0, 0}, nullptr, nullptr), m_profession(profession) {}
    // Decides whether costumes apply: with kCompositeNoProfession the composite counts as a
    // creature, while 3 selects the costume parts at index 2.
    uint32_t GetProfession() override { return m_profession; }
    // Each override records first and forwards afterwards, so operations that the base starts from
    // within another one appear behind it, in the order they begin. The base must still be called,
    // as the tests also check slot state and linked models.
    void ApplySlot(uint32_t slot) override {
        calls.push_back("apply " + std::to_string(slot));
        CICompositeMonster::ApplySlot(slot);
    }
    void RefreshSlot(uint32_t slot) override {
        calls.push_back("refresh " + std::to_string(slot));
        CICompositeMonster::RefreshSlot(slot);
    }
    void RemoveItem(uint32_t slot) override {
        calls.push_back("remove " + std::to_string(slot));
        CICompositeMonster::RemoveItem(slot);
    }
    // Grows until a test clears it, so a test clears it before the step whose operations it wants
    // to compare.
    std::vector<std::string> calls;

private:
    uint32_t m_profession;
};

// Turns the record into one string such as "apply 7, apply 5", so that one comparison covers both
// the operations and their order. No calls give an empty string.
std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

class CpsBaseTest : public CompositeTest {
protected:
    void SetUp() override {
        CompositeTest::SetUp();
        Model(kCharacterFile, kCharacter);
        Model(kScaledFile, kScaledCharacter);
        Model(kItemFile, kItem);
    }
    // The composites go before the base fixture is torn down. A test that releases one itself must
    // also take it out of m_live, or it would be released a second time here.
    void TearDown() override {
        for (CRecording* c : m_live) c->Release();
        m_live.clear();
        CompositeTest::TearDown();
    }
    // The reference taken here belongs to m_live; the caller gets a borrowed pointer and must not
    // release it unless it also removes the entry.
    CRecording* Make(FileId file = kCharacterFile, uint32_t profession = kCompositeNoProfession) {
        CRecording* c = new CRecording(file, profession);
        c->AddRef();
        m_live.push_back(c);
        return c;
    }
    // Writes only the client's record and tells no composite. Define an item before equipping it,
    // or follow a later change with CompositeItemRedefined().
    void Item(uint32_t id, uint32_t modelId, uint8_t type, uint16_t color = uint16_t(kConstItemColorDefault),
              uint32_t flags = 0) {
        TheClient().items[id] = AgentItemInfo{modelId, type, 0, color, 0, flags};
    }
    // Whether a model is attached for the slot (the handle is closed: compare it with None only).
    static HModel Linked(CICompositeBase* c, uint32_t slot) {
        HModel m = c->GetLinkedModel(slot);
        if (m != HModel::None) HandleClose(reinterpret_cast<HandleRecord*>(m));
        return m;
    }
    std::vector<CRecording*> m_live;
};

TEST(CpsLink, ItemTypesAndTheirPositions) {
    const struct {
        uint32_t position;
        std::vector<uint32_t> types;
    } cases[] = {
        {1, {1, 2, 6, 22, 26, 27, 28, 36, 42}},
        {0, {5, 12, 15, 35}},
        {2, {16}},
        {3, {24}},
        {kCompositeLinkBoth, {32}},
        {kCompositeLinkNone, {0, 3, 4, 7, 14, 23, 25, 31, 33, 41, 43, 255}},
    };
    for (const auto& c : cases)
        for (uint32_t t : c.types) EXPECT_EQ(CompositeLinkPositionOfType(t), c.position) << t;
    // These are the first and the last link key in kCharacter, so items at positions 0 and 3 find
    // a link on that model.
    EXPECT_EQ(CompositeLinkKey(0), 0x0932B878u);
    EXPECT_EQ(CompositeLinkKey(3), 0x002AE38Fu);
}

// Type 32 maps to kCompositeLinkBoth, so slot 0 claims positions 0 and 1. The claim is made at
// once in SetSlotItem(), but the model is attached only when CompositeUpdate() works off the
// waiting list.
TEST_F(CpsBaseTest, TwoHandedItemOccupiesBothPositions) {
    CRecording* c = Make();
    Item(11, kItemFile, 32);
    c->SetSlotItem(0, 11, 0);
    EXPECT_EQ(c->GetLinkSlot(0), 0u);
    EXPECT_EQ(c->GetLinkSlot(1), 0u);
    EXPECT_EQ(CompositeWaitingCount(), 1u);
    CompositeUpdate();
    EXPECT_EQ(CompositeWaitingCount(), 0u);
    EXPECT_NE(Linked(c, 0), HModel::None);
    // The flags come from the modelflags line of kItem and are asked for by slot, not by position:
    // slot 1 has none although its position is taken.
    EXPECT_EQ(c->GetItemClassFlags(0), 0x66u);
    EXPECT_EQ(c->GetItemClassFlags(1), 0u); // nothing in slot 1
    // Item 0 empties the slot. Both positions are free before the update, which then detaches the
    // model.
    c->SetSlotItem(0, 0, 0);
    EXPECT_EQ(c->GetLinkSlot(0), kCompositeNoSlot);
    EXPECT_EQ(c->GetLinkSlot(1), kCompositeNoSlot);
    CompositeUpdate();
    EXPECT_EQ(Linked(c, 0), HModel::None);
    EXPECT_EQ(c->GetSlotItem(0), 0u);
}

// The height is the 2 inches of the model's bounds times the model scale: 2 x 50 = 100 inches lies
// above 96 and gives 1.2, 2 x 20 = 40 lies below 48 and gives 0.8. The last case is 100 inches
// high too, but the scale of 2 in its file takes precedence.
TEST_F(CpsBaseTest, LinkedItemsFollowTheCharactersHeight) {
    const struct {
        FileId character;
        float characterScale, itemScale;
    } cases[] = {
        {kCharacterFile, 50.0f, 1.2f}, // 100 inches
        {kCharacterFile, 30.0f, 1.0f}, // 60 inches
        {kCharacterFile, 20.0f, 0.8f}, // 40 inches
        {kCharacterFile, 40.0f, 1.0f}, // 80 inches: within 48-96 keeps 1.0
        {kScaledFile, 50.0f, 2.0f},    // the model file's own link scale
    };
    Item(12, kItemFile, 1);
    for (const auto& k : cases) {
        CRecording* c = Make(k.character);
        HModel m = c->GetModel();
        // Set before the item is equipped and updated, so that the height is already final when
        // the item's scale is worked out.
        ModelSetScale(m, k.characterScale);
        HandleClose(reinterpret_cast<HandleRecord*>(m));
        c->SetSlotItem(2, 12, 0);
        CompositeUpdate();
        HModel item = c->GetLinkedModel(2);
        ASSERT_NE(item, HModel::None) << k.characterScale;
        EXPECT_NEAR(ModelGetScale(item), k.itemScale, 1e-5f) << k.characterScale;
        HandleClose(reinterpret_cast<HandleRecord*>(item));
    }
}

// A model file that is not there leaves the slot without a link, whereas a colour that the model
// cannot show is only logged and the model is attached all the same.
TEST_F(CpsBaseTest, MissingOrColouredItemModels) {
    CRecording* c = Make();
    Item(13, 4242, 1);             // not in the archive
    Item(14, kItemFile, 16, 1234); // coloured, no armour texture
    c->SetSlotItem(1, 13, 0);
    HvLogLines log;
    c->SetSlotItem(3, 14, 0);
    CompositeUpdate();
    EXPECT_EQ(Linked(c, 1), HModel::None);
    EXPECT_NE(Linked(c, 3), HModel::None);
    EXPECT_EQ(log.Count(L"Linked item specifies a custom color but uses a model file 32athat does not define an armor "
                        L"texture."),
              1u);
    // An unknown item shows nothing; a slot out of range is refused.
    c->SetSlotItem(4, 999, 0);
    EXPECT_EQ(log.Count(L"item 999 is not defined"), 1u);
    EXPECT_EQ(c->SetSlotItem(9, 14, 0), 0u);
    EXPECT_EQ(log.Count(L"equipment slot 9 is out of range"), 1u);
}

// Equipping compares item and dye with what the slot holds: both equal does nothing, a new dye
// alone refreshes, and item 0 removes once. The dye, not the item's default colour, ends up in the
// slot.
TEST_F(CpsBaseTest, SameItemAndDyeChangeNothingAnotherDyeRefreshes) {
    CRecording* c = Make();
    Item(15, kItemFile, 1);
    c->SetSlotItem(2, 15, 0x21);
    EXPECT_EQ(Joined(c->calls), "apply 2");
    EXPECT_EQ(c->GetSlot(2).color, 0x21u);
    EXPECT_EQ(c->GetSlot(2).flags & kCompositeSlotDyed, kCompositeSlotDyed);
    c->calls.clear();
    c->SetSlotItem(2, 15, 0x21);
    EXPECT_EQ(Joined(c->calls), "");
    c->SetSlotItem(2, 15, 0x43);
    EXPECT_EQ(Joined(c->calls), "refresh 2");
    EXPECT_EQ(c->GetSlot(2).color, 0x43u);
    c->calls.clear();
    c->SetSlotItem(2, 0, 0);
    EXPECT_EQ(Joined(c->calls), "remove 2");
    c->calls.clear();
    c->SetSlotItem(2, 0, 0); // already empty
    EXPECT_EQ(Joined(c->calls), "");
}

// The first costume set whose body file of profession 0 and all four parts of the profession
// index are files.
uint32_t CostumeSet(uint32_t professionIndex) {
    for (uint32_t set = 1; set <= 23; ++set) {
        // The lookup back from file to set must give the same set, because a composite is handed
        // only the body file and has to find the set from it.
        bool all =
            ConstCostumeGetSetFile(set, 0, 0) != 0 && ConstCostumeFindSet(ConstCostumeGetSetFile(set, 0, 0), 0) == set;
        for (uint32_t part = 0; part < 4; ++part) all = all && ConstCostumeGetSetFile(set, part, professionIndex) != 0;
        if (all) return set;
    }
    // No set qualifies; callers assert that the result is not 0.
    return 0;
}

// Profession 3 reads the parts at index 2, though the item itself names the body file of index 0.
// Slot 3 gets an item of its own first, to show what an override does to an occupied slot.
TEST_F(CpsBaseTest, CostumeBodyOverridesTheSlotsItCovers) {
    const uint32_t set = CostumeSet(2);
    ASSERT_NE(set, 0u);
    CRecording* c = Make(kCharacterFile, 3);
    Item(16, ConstCostumeGetSetFile(set, 0, 0), 0, 0x55, kCompositeSlotComposite);
    Item(17, kItemFile, 0, 0x66);
    c->SetSlotItem(3, 17, 0);
    c->calls.clear();
    EXPECT_EQ(c->SetSlotItem(7, 16, 0), 1u);
    // After slot 7 the parts follow in order 0 to 3, in slots 5, 3, 6 and 2. Only slot 3 was
    // occupied, so only it is removed before it is applied.
    EXPECT_EQ(Joined(c->calls), "apply 7, apply 5, remove 3, apply 3, apply 6, apply 2");
    const struct { uint32_t slot, part; } covered[] = {{2, 3}, {3, 1}, {5, 0}, {6, 2}};
    for (const auto& k : covered) {
        EXPECT_EQ(c->GetOverride(k.slot), ConstCostumeGetSetFile(set, k.part, 2)) << k.slot;
        const CompositeSlot& s = c->GetSlot(k.slot);
        EXPECT_EQ(s.modelId, ConstCostumeGetSetFile(set, k.part, 2)) << k.slot;
        EXPECT_EQ(s.flags & 0x20000006u, 0x20000006u) << k.slot;
        EXPECT_EQ(s.color, 0x55u) << k.slot; // the costume's colour
    }
    // The override replaces what the slot shows, while the slot still remembers item 17; that is
    // what allows it to be restored below.
    EXPECT_EQ(c->GetSlot(3).itemType, 0u);
    EXPECT_EQ(c->GetSlotItem(3), 17u);
    EXPECT_EQ(c->GetOverride(7), ConstCostumeGetSetFile(set, 0, 0));
    EXPECT_EQ(c->GetOverride(4), 0u);
    // Taking the costume off gives the slots back their own items.
    c->calls.clear();
    EXPECT_EQ(c->SetSlotItem(7, 0, 0), 1u);
    // Slots 5, 6 and 2 have no item to return to and are just removed; slot 3 is applied again
    // with item 17, its model and its colour 0x66.
    EXPECT_EQ(Joined(c->calls), "remove 7, remove 5, remove 3, apply 3, remove 6, remove 2");
    for (uint32_t s : {2u, 3u, 5u, 6u}) EXPECT_EQ(c->GetOverride(s), 0u) << s;
    EXPECT_EQ(c->GetSlot(3).modelId, kItemFile);
    EXPECT_EQ(c->GetSlot(3).color, 0x66u);
}

// Without a profession the costume item is still applied to slot 7, but no slot gets an override,
// not even slot 7 itself, and SetSlotItem() returns 0.
TEST_F(CpsBaseTest, CreaturesWearNoCostumes) {
    const uint32_t set = CostumeSet(2);
    ASSERT_NE(set, 0u);
    CRecording* c = Make();
    Item(16, ConstCostumeGetSetFile(set, 0, 0), 0, 0x55, kCompositeSlotComposite);
    EXPECT_EQ(c->SetSlotItem(7, 16, 0), 0u);
    EXPECT_EQ(Joined(c->calls), "apply 7");
    for (uint32_t s = 0; s < kCompositeSlotCount; ++s) EXPECT_EQ(c->GetOverride(s), 0u) << s;
}

TEST_F(CpsBaseTest, RedefinedItemsReachEveryWearer) {
    CRecording* a = Make();
    CRecording* b = Make();
    Item(18, kItemFile, 1, 0x10);
    a->SetSlotItem(1, 18, 0);
    b->SetSlotItem(5, 18, 0);
    // Empties the waiting list, so that the count of 2 further down can come only from the
    // redefinition.
    CompositeUpdate();
    a->calls.clear();
    b->calls.clear();
    // Both wearers hold the item with dye 0, so the item's own colour shows and the change from
    // 0x10 to 0x20 must reach their slots.
    TheClient().items[18].color = 0x20;
    CompositeItemRedefined(18);
    EXPECT_EQ(Joined(a->calls), "refresh 1");
    EXPECT_EQ(Joined(b->calls), "refresh 5");
    EXPECT_EQ(a->GetSlot(1).color, 0x20u);
    EXPECT_EQ(b->GetSlot(5).color, 0x20u);
    EXPECT_EQ(CompositeWaitingCount(), 2u);
    CompositeUpdate();
    EXPECT_NE(Linked(a, 1), HModel::None);
}

// Cache 0 is filled by a composite texture and cache 1 by a creature model. Their entries outlast
// the closed handles and the release of a, and go only when b, the last live composite, is
// released.
TEST_F(CpsBaseTest, LastCompositeEmptiesBothCaches) {
    Store(900, TextureBytes({8, 8}, 0xFF112233));
    CRecording* a = Make();
    CRecording* b = Make();
    HGrTexture t = CompositeTextureGet(900, 0, nullptr);
    GrTextureClose(t);
    ASSERT_EQ(CompositeCacheCount(0), 1u);
    Store(901, TextureBytes({8, 8}, 0xFF445566));
    TheClient().identities[6] = {kCharacterFile, 901};
    TheClient().tints[30] = 100u << 24 | 5;
    HModel creature = CompositeMonsterGetModel(30, 6, {0, 0, 0});
    HandleClose(reinterpret_cast<HandleRecord*>(creature));
    ASSERT_EQ(CompositeCacheCount(1), 1u);
    a->Release();
    // Make() added a first, so the first entry is the one just released.
    m_live.erase(m_live.begin());
    EXPECT_EQ(CompositeCacheCount(0), 1u);
    EXPECT_EQ(CompositeLiveCount(), 1u);
    b->SetSlotItem(0, 0, 0);
    // No update follows, so the waiting count at the end also shows that a released composite does
    // not stay on the waiting list.
    b->MarkDirty();
    b->Release();
    m_live.clear();
    EXPECT_EQ(CompositeCacheCount(0), 0u);
    EXPECT_EQ(CompositeCacheCount(1), 0u);
    EXPECT_EQ(CompositeLiveCount(), 0u);
    EXPECT_EQ(CompositeWaitingCount(), 0u);
}

// The top byte of the tint is the scale in percent: 150 << 24 gives 1.5. A percentage of 0 is
// logged and falls back to 1.0. Both the scale output and the model itself must carry the result.
TEST_F(CpsBaseTest, CreatureScaleFromItsTint) {
    TheClient().identities[5] = {kCharacterFile, 0};
    const struct {
        uint32_t percent;
        float scale;
        const wchar_t* log;
    } cases[] = {
        {100, 1.0f, nullptr},
        {150, 1.5f, nullptr},
        {60, 0.6f, nullptr},
        {0, 1.0f, L"asks for scale 0"},
    };
    AgentId agent = 20;
    for (const auto& k : cases) {
        TheClient().tints[agent] = k.percent << 24;
        HvLogLines log;
        HModel model = HModel::None;
        float scale = 0;
        // Built directly rather than with Make(), since this constructor takes an agent and fills
        // both outputs. The test therefore owns the reference and the model handle and gives up
        // both at the end of each round.
        auto* c = new CICompositeMonster(agent, 5, {0, 0, 0}, &model, &scale);
        c->AddRef();
        EXPECT_FLOAT_EQ(scale, k.scale) << k.percent;
        ASSERT_NE(model, HModel::None);
        EXPECT_FLOAT_EQ(ModelGetScale(model), k.scale) << k.percent;
        if (k.log) {
            EXPECT_EQ(log.Count(k.log), 1u);
        }
        HandleClose(reinterpret_cast<HandleRecord*>(model));
        c->Release();
        // A new agent for each case keeps its tint apart from those of the earlier ones.
        ++agent;
    }
}

} // namespace
