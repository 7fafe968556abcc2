// The dye window in the UI harness over dyes the test describes through the window's hooks:
// the mix word and its checks as plain rules, the slots sharing a stack by its quantity, the
// warnings of a bad mix, the target leaving, and Apply going through the removal confirmation
// before the request (a request that was not sent keeps the window).
#include "tests/UiSocial/ItemHarness.h"

#include "Core/PrApi.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Inventory/MarpConfirmRemoval.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmDye.h"
#include "Core/PrTest.h"
#include "Ui/Social/GmSocialTest.h"

#include <map>
#include <vector>

using namespace itemtest;

// Own namespace: this file shares a compile unit with its neighbours.
namespace uisocial_gm_dye_test {

namespace {

constexpr uint32_t kTarget = 500, kChest = 2; // the target: an armour piece of type 11 worn in slot 2
constexpr uint32_t kRed = 31, kBlue = 32, kRed2 = 33, kPurple = 34, kBad = 35, kStack = 36, kNotDye = 37;

struct DyeItem {
    uint32_t type, value, quantity;
};
struct DyeWorld {
    std::map<uint32_t, DyeItem> items;
    uint32_t targetFlags = 0, targetColour = 0;
    bool sends = true;
    std::vector<std::vector<uint32_t>> mixes; // {target, ids...}
    std::vector<uint32_t> sounds;
};
DyeWorld& W() {
    static DyeWorld w;
    return w;
}

const GmDyeHooks kHooks = {
    .DyeValue = [](uint32_t item, uint32_t* value) -> uint32_t {
        auto it = W().items.find(item);
        *value = it == W().items.end() ? 0 : it->second.value;
        return *value != 0;
    },
    .ItemType = [](uint32_t item, uint32_t* type) -> uint32_t {
        if (item == kTarget) return *type = 11, 1;
        auto it = W().items.find(item);
        *type = it == W().items.end() ? 0 : it->second.type;
        return it != W().items.end();
    },
    .ItemColour = [](uint32_t item, uint32_t* flags, uint32_t* colour) -> uint32_t {
        *flags = W().targetFlags;
        *colour = W().targetColour;
        return item == kTarget;
    },
    .Quantity = [](uint32_t item) -> uint32_t {
        auto it = W().items.find(item);
        return it == W().items.end() ? 0 : it->second.quantity;
    },
    .CanBeDyed = [](uint32_t item) -> uint32_t { return item == kTarget; },
    .EquipSlotOfType = [](uint32_t type) -> uint32_t { return type == 11 ? kChest : 9; },
    .EquippedItem = [](uint32_t) -> uint32_t { return 0; },
    .VisibilityFlags = []() -> uint32_t { return 0; },
    .Appearance = []() -> uint32_t { return 0; },
    .DyeRgb =
        [](uint32_t index, uint8_t rgb[3]) {
            // Colour 1 red, 2 blue, 3 green, the others grey.
            rgb[0] = index == 1 ? 255 : index == 2 || index == 3 ? 0 : 100;
            rgb[1] = index == 3 ? 255 : index == 1 || index == 2 ? 0 : 100;
            rgb[2] = index == 2 ? 255 : index == 1 || index == 3 ? 0 : 100;
        },
    .MixDyes = [](uint32_t target, uint32_t count, const uint32_t* items) -> int {
        if (!W().sends) return 0;
        std::vector<uint32_t> r{target};
        r.insert(r.end(), items, items + count);
        W().mixes.push_back(r);
        return 1;
    },
    .Sound = [](uint32_t file) { W().sounds.push_back(file); },
};

class GmDyeTest : public ItemHarness {
public:
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        W() = DyeWorld{};
        W().items = {{kRed, {10, 1, 1}},   {kBlue, {10, 2, 1}},      {kRed2, {10, 1, 1}},   {kPurple, {10, 0x21, 1}},
                     {kBad, {10, 0xE, 1}}, {kStack, {10, 3, 3}},     {kNotDye, {11, 0, 1}}};
        itemfeed::Item(kTarget, 11); // the confirmation names the target
        itemfeed::Place(kInventory, kTarget, kBag0, 0);
        PrLoad(); // the item images and the doll read preferences
        GmDyeSetHooks(&kHooks);
    }
    void TearDown() override {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        GmDyeSetHooks(nullptr);
        PrUnload();
        ItemHarness::TearDown();
    }
    FrameId Open(uint32_t dye, uint32_t target = kTarget) {
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        m_open = GmDyeOpen{dye, target};
        m_window = CreateAt(&GmDyeProc, FrameRect{100, 100, 400, 500}, 0x20, 29, reinterpret_cast<intptr_t>(&m_open), L"Dye");
        Step(0.016f);
        return m_window;
    }
    FrameId Slot(uint32_t s) const { return FrameGetChild(m_window, kGmDyeChildSlot1 + s); }
    // A drag of the item over a child, then its drop there; the drag-over answer.
    static int32_t Drop(FrameId on, uint32_t item, uint32_t kind = kGmDyeDragDye) {
        int32_t answer = 0;
        FrameDragMsg d{};
        d.kind = kind;
        d.payload = &item;
        d.result = reinterpret_cast<intptr_t>(&answer);
        FrameMsgSend(on, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        const int32_t over = answer;
        FrameMsgSend(on, kFrameMsgDrop, reinterpret_cast<intptr_t>(&d), 0);
        return over;
    }
    GmDyeState State() const { return GmDyeRead(m_window); }
    bool ApplyEnabled() const { return FrameIsEnabled(FrameGetChild(m_window, kGmDyeChildApply)) != 0; }
    GmDyeOpen m_open{};
    FrameId m_window = 0;
};

TEST_F(GmDyeTest, ColoursMixAndChecksFollowTheRules) {
    // The mix word shifts each colour in as the lowest nibble, slot by slot.
    const struct { uint32_t values[4]; uint32_t mix; } mixes[] = {
        {{0, 0, 0, 0}, 0},          {{1, 0, 0, 0}, 0x1},     {{1, 2, 0, 0}, 0x12},
        {{0x21, 0, 3, 0}, 0x123},   {{1, 2, 3, 4}, 0x1234},  {{0x21, 0x43, 5, 0}, 0x2345}, // 16 bits kept
        {{0xE, 1, 0, 0}, 0x1},      // an index beyond the table counts as no colour
    };
    for (const auto& c : mixes) EXPECT_EQ(GmDyeMixWord(c.values), c.mix) << std::hex << c.mix;

    const struct { GmDyeCheckInput in; uint32_t text; } checks[] = {
        {{0, 0, 0, 0x1, {1, 0, 0, 0}}, kGmDyeTextNoTarget},
        {{kTarget, 0, 0, 0, {0, 0, 0, 0}}, kGmDyeTextNoColour},
        {{kTarget, 0, 0, 0x1, {0xE, 1, 0, 0}}, kGmDyeTextNoColour},  // a dye naming colour 14
        {{kTarget, 0, 0, 0x1, {0x10000, 1, 0, 0}}, kGmDyeTextNoColour},
        {{kTarget, 0, 0, 0x213, {0x21, 3, 0, 0}}, kGmDyeTextMixedKinds},
        {{kTarget, 0, 0, 0x11, {1, 1, 0, 0}}, kGmDyeTextSameColour},
        {{kTarget, 0, 0, 0x1, {1, 0, 0, 0}}, kGmDyeTextNone},         // one dye of a colour is fine
        {{kTarget, 0, 0, 0x21, {0x21, 0, 0, 0}}, kGmDyeTextNone},
        {{kTarget, kGmDyeItemFlagDyed, 0x12, 0x21, {2, 1, 0, 0}}, kGmDyeTextAlready}, // same colours, any order
        {{kTarget, kGmDyeItemFlagDyed, 0x112, 0x21, {2, 1, 0, 0}}, kGmDyeTextNone},   // counted per colour
        {{kTarget, 0, 0x12, 0x21, {2, 1, 0, 0}}, kGmDyeTextNone},                     // not dyed yet
    };
    for (const auto& c : checks) EXPECT_EQ(GmDyeCheck(c.in), c.text) << std::hex << c.in.mix << " " << c.in.targetColour;

    const uint32_t cameras[9] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    for (uint32_t slot = 0; slot < 9; ++slot) EXPECT_EQ(GmDyeSlotCamera(slot), cameras[slot]) << slot;

    // The subtractive average: red and blue give 128 of red and of blue; no colour is grey.
    GmDyeSetHooks(&kHooks);
    EXPECT_EQ(GmDyeMixedColour(0), kGmDyeNoColour);
    EXPECT_EQ(GmDyeMixedColour(0x1), 0xFFFF0000u);
    EXPECT_EQ(GmDyeMixedColour(0x12), 0xFF800080u);
    EXPECT_EQ(GmDyeMixedColour(0x123), 0xFF555555u);
}

TEST_F(GmDyeTest, OpeningWithADyeShowsItTintedAndReadyToApply) {
    Open(kRed);
    ASSERT_TRUE(FrameIsValid(m_window));
    const GmDyeState s = State();
    EXPECT_EQ(s.slots[0], kRed);
    EXPECT_EQ(s.mix, 0x1u);
    EXPECT_EQ(s.target, kTarget);
    EXPECT_EQ(s.previewTarget, kTarget);
    EXPECT_EQ(s.previewMix, 0x1u);
    EXPECT_EQ(s.tint, 0xFFFF0000u);
    EXPECT_EQ(s.warning, kGmDyeTextNone);
    EXPECT_TRUE(ApplyEnabled());
    for (const wchar_t* name : {L"Apply", L"Cancel", L"Dye1", L"Dye2", L"Dye3", L"Dye4", L"Preview", L"MixWarning"})
        EXPECT_NE(ChildNamed(name, m_window), FrameId(0)) << name;
    // The doll shows the target in its slot, dyed with the mix.
    uint32_t dye = 0;
    const FrameId doll = FrameGetChild(FrameGetChild(m_window, kGmDyeChildPreview), 0);
    EXPECT_EQ(GmDollGetSlot(doll, kChest, &dye), kTarget);
    EXPECT_EQ(dye, 0x1u);
    GmDollCamera camera{};
    ASSERT_EQ(GmDollGetCamera(doll, &camera), 1u);
    EXPECT_EQ(camera.interactivePreset, GmDyeSlotCamera(kChest)); // framed on the target's slot
    // Opened without a record: nothing to dye.
    FrameDestroy(m_window);
    m_window = CreateAt(&GmDyeProc, FrameRect{100, 100, 400, 500}, 0x20, 28, 0, L"Dye0");
    EXPECT_EQ(State().warning, kGmDyeTextNoTarget);
    EXPECT_FALSE(ApplyEnabled());
}

// With the services' reads: a dye whose information the server sent again is undescribed until
// its description follows; the window reads it as no colour instead of asking for its modifiers.
TEST_F(GmDyeTest, ADyeSentAgainWithoutItsDescriptionReadsAsNoColour) {
    GmDyeSetHooks(nullptr);
    constexpr uint32_t kDye = 61;
    itemfeed::Item(kDye, 10);
    itemfeed::Place(kInventory, kDye, kBag0, 1);
    itemfeed::Info(kDye, 10);
    ASSERT_EQ(ItemCliIsItemDescribed(kDye), 0u);
    Open(kDye);
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_EQ(State().slots[0], kDye);
    EXPECT_EQ(State().mix, 0u);
    EXPECT_EQ(State().warning, kGmDyeTextNoColour);
    EXPECT_FALSE(ApplyEnabled());
    // Described again, the next change reads it.
    itemfeed::Name(kDye, TextEncodeParams(8, 7u, L"Ember Shard", 0u));
    EXPECT_EQ(ItemCliIsItemDescribed(kDye), 1u);
}

TEST_F(GmDyeTest, ASingleDyeMovesAndAStackFillsAsManySlotsAsItHas) {
    const struct { uint32_t dye; std::vector<uint32_t> drops; uint32_t slots[4]; } cases[] = {
        {kRed, {1}, {0, kRed, 0, 0}},                              // quantity 1: the first slot empties
        {kStack, {1, 2}, {kStack, kStack, kStack, 0}},             // a stack of 3 fills three slots
        {kStack, {1, 2, 3}, {kStack, kStack, 0, kStack}},          // a fourth empties the third holder
        {kRed, {0}, {kRed, 0, 0, 0}},                              // the same slot again: nothing
    };
    for (const auto& c : cases) {
        Open(c.dye);
        for (uint32_t s : c.drops) EXPECT_EQ(Drop(Slot(s), c.dye), 3) << s;
        const GmDyeState st = State();
        for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(st.slots[s], c.slots[s]) << c.dye << " slot " << s;
    }
    // Not a dye, or a dye without colours: refused.
    Open(kRed);
    EXPECT_EQ(Drop(Slot(1), kNotDye), 0);
    EXPECT_EQ(Drop(Slot(1), kRed, 7), 0); // a drag kind the slot does not take
    EXPECT_EQ(State().slots[1], 0u);
    // Control message 77 empties without telling the window; the dye leaving empties and tells.
    Drop(Slot(1), kBlue);
    EXPECT_EQ(State().mix, 0x12u);
    const uint32_t left[3] = {0, kBlue, 0};
    Broadcast(0x100000EE, left);
    EXPECT_EQ(State().slots[1], 0u);
    EXPECT_EQ(State().mix, 0x1u);
    EXPECT_EQ(FrameHasTooltip(FrameGetChild(Slot(1), 0)), 0u); // an empty slot names no colours
    EXPECT_NE(FrameHasTooltip(FrameGetChild(Slot(0), 0)), 0u);
    // A left press on a filled slot drags its dye out and empties it.
    PressOn(Slot(0));
    EXPECT_EQ(FrameDragSource(), Slot(0));
    EXPECT_EQ(State().slots[0], 0u);
    EXPECT_EQ(State().mix, 0u);
    EXPECT_EQ(State().warning, kGmDyeTextNoColour);
    FrameDragCancel();
    ReleaseOn(Slot(0));
    EXPECT_EQ(FrameDragSource(), FrameId(0));
}

TEST_F(GmDyeTest, ABadMixOrAMissingTargetWarnsAndDisablesApply) {
    const struct { uint32_t first, second; uint32_t text; } cases[] = {
        {kRed, kRed2, kGmDyeTextSameColour},  // two dyes of one colour
        {kPurple, kRed, kGmDyeTextMixedKinds}, // a pre-mixed dye with a plain one
        {kRed, kBad, kGmDyeTextNoColour},      // a colour index from outside the table
        {kRed, kBlue, kGmDyeTextNone},
    };
    for (const auto& c : cases) {
        Open(c.first);
        Drop(Slot(1), c.second);
        EXPECT_EQ(State().warning, c.text) << c.first << " " << c.second;
        EXPECT_EQ(ApplyEnabled(), c.text == kGmDyeTextNone) << c.first << " " << c.second;
    }
    // The target leaving its slot: the window stays open, with nothing to dye.
    Open(kRed);
    const uint32_t left[3] = {0, kTarget, 0};
    Broadcast(0x100000EE, left);
    ASSERT_TRUE(FrameIsValid(m_window));
    EXPECT_EQ(State().target, 0u);
    EXPECT_EQ(State().previewTarget, 0u);
    EXPECT_EQ(State().warning, kGmDyeTextNoTarget);
    EXPECT_FALSE(ApplyEnabled());
    // A new target dropped on the preview brings it back.
    EXPECT_EQ(Drop(FrameGetChild(m_window, kGmDyeChildPreview), kTarget, kGmDyeDragItem), 3);
    EXPECT_EQ(State().target, kTarget);
    EXPECT_TRUE(ApplyEnabled());
}

TEST_F(GmDyeTest, ApplyAsksTheConfirmationThenSendsTheDyesInSlotOrder) {
    struct Case {
        bool confirm, sends;
        std::vector<std::vector<uint32_t>> mixes;
        bool open; // the window after the answer
    } cases[] = {
        {true, true, {{kTarget, kBlue, kRed}}, false},
        {false, true, {}, true},                        // declined: nothing sent
        {true, false, {}, true},                        // not sent: the window stays for another try
    };
    for (const Case& c : cases) {
        W().mixes.clear();
        W().sounds.clear();
        W().sends = c.sends;
        Open(kRed);
        Drop(Slot(2), kBlue);
        Drop(Slot(0), kBlue);   // moves the single blue dye from slot 3 to slot 1
        Drop(Slot(1), kRed);
        ClickOn(FrameGetChild(m_window, kGmDyeChildApply));
        Step(0.016f);
        const FrameId confirm = FrameGetChild(m_window, kGmDyeChildConfirm);
        ASSERT_NE(confirm, FrameId(0));
        EXPECT_TRUE(W().mixes.empty()); // nothing before the player confirms
        ClickOn(FrameGetChild(confirm, c.confirm ? kMarpChildOk : kMarpChildCancel));
        Step(0.016f);
        EXPECT_EQ(W().mixes, c.mixes) << c.confirm << c.sends;
        EXPECT_EQ(FrameIsValid(m_window) != 0, c.open) << c.confirm << c.sends;
        EXPECT_EQ(W().sounds, c.mixes.empty() ? std::vector<uint32_t>{} : std::vector<uint32_t>{kGmDyeSound});
    }
    // Cancel closes without a request.
    W().mixes.clear();
    Open(kRed);
    ClickOn(FrameGetChild(m_window, kGmDyeChildCancel));
    Step(0.016f);
    EXPECT_FALSE(FrameIsValid(m_window));
    EXPECT_TRUE(W().mixes.empty());
}

} // namespace

} // namespace uisocial_gm_dye_test
