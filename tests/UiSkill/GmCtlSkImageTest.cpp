// The skill image: the icon and its border quad, the cache reference per icon file, the overlays
// by message with their rearrangement (the veil hides the clock, the animation and the charge;
// the plain border only when nothing else shows), skill ids beyond the table, the download mark
// of a missing icon and the small rules (time-bar colours, border cells, value lists, the quad
// model).
#include "Ui/Skill/GmCtlSkImage.h"

#include "Const/ConstSkill.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Skill/GmCtlSkImageEffect.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmCtlTextureCache.h"
#include "tests/support/HvAssertCases.h"
#include "UiSkillSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_gm_ctl_sk_image_test {

namespace {

// Drives a skill image by its messages and looks at what they leave behind: child frames by id,
// layer models and reference counts in the texture cache.
class GmCtlSkImageTest : public UiSkillHarness {
protected:
    // The skill is set by message 87 after creation, so a skill of 0 leaves the control as it was
    // created. The step draws it once.
    FrameId Make(uint32_t skill = 0, uint32_t style = 0) {
        const FrameId f = CreateAt(&GmCtlSkImageProc, FrameRect{100, 100, 156, 156}, style);
        if (skill) FrameSend(f, 87, skill, 0);
        Step(0.016f);
        return f;
    }
    static bool Has(FrameId f, uint32_t child) { return FrameGetChild(f, child) != 0; }
    // A child that exists but is hidden gives false here and true from Has. The tests use the
    // difference to tell overlays that are hidden from those that are removed.
    static bool ShownChild(FrameId f, uint32_t child) {
        const FrameId c = FrameGetChild(f, child);
        return c && FrameIsShown(c);
    }
    // The cache is shared, so a count covers the references of every live control, not those of
    // one.
    static GmCtlTextureCache& Cache() { return *GmCtlTextureCacheGet(); }
};

} // namespace

TEST_F(GmCtlSkImageTest, NoSkillDrawsThePlaceholderInBorderCell0WithoutBadges) {
    const FrameId f = Make();
    const auto icon = Models(f, 5);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(GmCtlSkImageRead(f).borderIndex, 8u);
    float cell[4];
    // The 56 wide cell 0 of a 256 wide sheet runs from 0.5 to 55.5 texels. The half texel left out
    // at each edge keeps filtering from mixing in the neighbouring cell.
    GmCtlSkSheetCell(0, 256, 256, 56, 56, cell);
    EXPECT_FLOAT_EQ(cell[0], 0.5f / 256);
    EXPECT_FLOAT_EQ(cell[2], 55.5f / 256);
    EXPECT_FALSE(Has(f, kGmCtlSkChildBadges));
    uint8_t colour[4];
    GmCtlSkTimeBarColour(0, kGmCtlSkStyleTyped, colour);
    EXPECT_EQ((std::vector<uint8_t>(colour, colour + 4)), (std::vector<uint8_t>{255, 255, 255, 255}));
    GmCtlSkTimeBarColour(3, 0, colour);
    EXPECT_EQ((std::vector<uint8_t>(colour, colour + 4)), (std::vector<uint8_t>{187, 193, 195, 255}));
    // The placeholder icon keeps its cache reference from the class set-up.
    EXPECT_EQ(Cache().RefsOf(kGmCtlSkPlaceholderIcon), 1u);
}

TEST_F(GmCtlSkImageTest, EachControlHoldsOneReferenceOnItsIconFile) {
    // Skill 1 uses icon file 1001 and skill 2 uses 1002, so two controls on the same skill make
    // two references on one file.
    const FrameId a = Make(1), b = Make(1);
    EXPECT_EQ(Cache().RefsOf(1001), 2u);
    FrameSend(a, 87, 1, 0); // the same skill again: nothing changes
    EXPECT_EQ(Cache().RefsOf(1001), 2u);
    // A change of skill gives back the old file's reference and takes one on the new file. Control
    // b still holds 1001, so that count drops to 1 and not to 0.
    FrameSend(a, 87, 2, 0);
    EXPECT_EQ(Cache().RefsOf(1001), 1u);
    EXPECT_EQ(Cache().RefsOf(1002), 1u);
    EXPECT_EQ(GmCtlSkImageRead(a).iconFile, 1002u);
    // Destroying a control gives its reference back without a message to clear the skill first.
    FrameDestroy(b);
    EXPECT_EQ(Cache().RefsOf(1001), 0u);
    EXPECT_TRUE(Cache().Has(1001)) << "entries outlive their references";
    FrameSend(a, 87, 0, 0);
    EXPECT_EQ(Cache().RefsOf(1002), 0u);
    EXPECT_EQ(GmCtlSkImageRead(a).iconFile, 0u);
}

TEST_F(GmCtlSkImageTest, SkillIdsBeyondTheTableShowNoSkill) {
    const FrameId f = Make(2);
    FrameSend(f, 87, 3422, 0);
    EXPECT_EQ(GmCtlSkImageRead(f).skill, 0u);
    // A refused id does not leave the old skill in place: it clears it, and the icon's reference
    // is given back.
    EXPECT_EQ(Cache().RefsOf(1002), 0u);
    FrameSend(f, 87, 0xFFFFFFFF, 0);
    Step(0.016f);
    EXPECT_EQ(GmCtlSkImageRead(f).skill, 0u);
    // One line for each of the two refused ids.
    EXPECT_EQ(LogCount(L"beyond the skill table"), 2u);
    EXPECT_EQ(Models(f, 5).size(), 1u);
}

TEST_F(GmCtlSkImageTest, AMissingIconShowsTheDownloadMark) {
    const FrameId f = Make(9); // icon 1100 is not in the archive
    EXPECT_TRUE(Has(f, kGmCtlSkChildDownload));
    EXPECT_EQ(Models(f, 5).size(), 1u) << "the icon still draws";
    // A control whose icon file exists never gets the mark, so the mark on the first one comes
    // from the file and not from the skill change itself.
    const FrameId present = Make(3);
    EXPECT_FALSE(Has(present, kGmCtlSkChildDownload));
    // A skill change removes the mark.
    FrameSend(f, 87, 3, 0);
    EXPECT_FALSE(Has(f, kGmCtlSkChildDownload));
}

TEST_F(GmCtlSkImageTest, TheChargeOverlayShowsOnlyBelowTheRequiredCharge) {
    const FrameId f = Make(1);
    // The overlay exists only while current is below required: 3 of 5 gives 0.6, and 5 of 5
    // removes it. 0 of 0 counts as met, so no fraction is worked out with a zero divisor, and a
    // null pointer removes the overlay too.
    const struct { bool null; uint32_t current, required; bool present; float fraction; } cases[] = {
        {false, 3, 5, true, 0.6f}, {false, 5, 5, false, 0}, {false, 0, 4, true, 0.0f},
        {false, 0, 0, false, 0},   {false, 1, 4, true, 0.25f}, {true, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        const GmCtlSkCharge charge{c.current, c.required};
        FrameSend(f, 73, c.null ? 0 : reinterpret_cast<intptr_t>(&charge), 0);
        EXPECT_EQ(Has(f, kGmCtlSkChildCharge), c.present) << c.current << "/" << c.required;
        if (c.present) {
            EXPECT_FLOAT_EQ(GmCtlSkEffectRead(FrameGetChild(f, kGmCtlSkChildCharge)).f0, c.fraction);
        }
    }
    // The timer reaches the fill as its blink time.
    const GmCtlSkCharge low{1, 2};
    // The last row removed the charge child, so it has to be made again before message 74 can
    // reach a fill. The time is read back without a step and is therefore still the full 6 s.
    FrameSend(f, 73, reinterpret_cast<intptr_t>(&low), 0);
    const float seconds = 6.0f;
    FrameSend(f, 74, reinterpret_cast<intptr_t>(&seconds), 0);
    EXPECT_FLOAT_EQ(GmCtlSkEffectRead(FrameGetChild(f, kGmCtlSkChildCharge)).f1, 6.0f);
}

TEST_F(GmCtlSkImageTest, TheRechargeClockComesAndGoesWithItsTime) {
    const FrameId f = Make(1);
    const GmCtlSkTimes times{4.0f, 8.0f};
    FrameSend(f, 84, reinterpret_cast<intptr_t>(&times), 0);
    ASSERT_TRUE(Has(f, kGmCtlSkChildClock));
    const GmCtlSkEffectState s = GmCtlSkEffectRead(FrameGetChild(f, kGmCtlSkChildClock));
    // The clock holds elapsed and total time: 8 - 4 = 4 s elapsed of 8.
    EXPECT_FLOAT_EQ(s.f0, 4.0f);
    EXPECT_FLOAT_EQ(s.f1, 8.0f);
    const GmCtlSkTimes none{0.0f, 8.0f};
    FrameSend(f, 84, reinterpret_cast<intptr_t>(&none), 0);
    EXPECT_FALSE(Has(f, kGmCtlSkChildClock));
    // A clock that runs out removes itself; the animation still shows, and so does the charge.
    FrameSend(f, 82, 1, 0);
    const GmCtlSkTimes shortly{0.1f, 1.0f};
    // This clock ends within the 0.3 s advance below. The charge is sent after it, so that the end
    // of the clock has both other overlays to arrange.
    FrameSend(f, 84, reinterpret_cast<intptr_t>(&shortly), 0);
    const GmCtlSkCharge charge{1, 2};
    FrameSend(f, 73, reinterpret_cast<intptr_t>(&charge), 0);
    Advance(0.3f);
    EXPECT_FALSE(Has(f, kGmCtlSkChildClock));
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildPending));
    EXPECT_FALSE(ShownChild(f, kGmCtlSkChildCharge)) << "the animation hides the charge";
    FrameSend(f, 82, 0, 0);
    // The charge was hidden, not removed, so it comes back without message 73 being sent again.
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildCharge));
    // A recharge time that is not a number ends at once instead of asserting.
    const GmCtlSkTimes odd{1.0f, std::numeric_limits<float>::quiet_NaN()};
    FrameSend(f, 84, reinterpret_cast<intptr_t>(&odd), 0);
    Advance(0.1f);
    EXPECT_FALSE(Has(f, kGmCtlSkChildClock));
}

TEST_F(GmCtlSkImageTest, TheVeilHidesTheClockTheAnimationAndTheCharge) {
    const FrameId f = Make(1);
    const GmCtlSkTimes times{4.0f, 8.0f};
    const GmCtlSkCharge charge{1, 3};
    FrameSend(f, 84, reinterpret_cast<intptr_t>(&times), 0);
    FrameSend(f, 73, reinterpret_cast<intptr_t>(&charge), 0);
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildClock));
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildCharge)) << "the charge shows with the clock";
    // The pending animation starts before the veil goes up, so that the veil has three overlays to
    // hide.
    FrameSend(f, 82, 1, 0);
    FrameSend(f, 78, 1, 0);
    for (uint32_t child : {kGmCtlSkChildClock, kGmCtlSkChildPending, kGmCtlSkChildCharge}) {
        // The veil hides the children but keeps them, with their state. That is why clearing it
        // below needs no new times or charge.
        EXPECT_TRUE(Has(f, child)) << child;
        EXPECT_FALSE(ShownChild(f, child)) << child;
    }
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildVeil));
    FrameSend(f, 78, 0, 0);
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildClock));
    EXPECT_TRUE(ShownChild(f, kGmCtlSkChildPending));
    // With the veil gone the next rule takes over: the animation is still on, and it hides the
    // charge.
    EXPECT_FALSE(ShownChild(f, kGmCtlSkChildCharge));
}

TEST_F(GmCtlSkImageTest, ThePlainBorderShowsOnlyWhenNothingElseDoes) {
    const FrameId f = Make(1);
    // Message 86 asks for the border. The request is kept while an overlay shows: the loop below
    // never sends it again, yet the border returns after each overlay goes.
    FrameSend(f, 86, 1, 0);
    EXPECT_TRUE(Has(f, kGmCtlSkChildPlainBorder));
    const GmCtlSkTimes times{4.0f, 8.0f};
    const GmCtlSkCharge charge{1, 3};
    // The same message switches an overlay on and off. For messages 84 and 73 the argument is a
    // pointer and null means off; for 78 and 82 it is a flag.
    const struct { uint32_t on, off; intptr_t onArg; } overlays[] = {
        {84, 84, reinterpret_cast<intptr_t>(&times)}, {73, 73, reinterpret_cast<intptr_t>(&charge)}, {78, 78, 1}, {82, 82, 1},
    };
    for (const auto& o : overlays) {
        FrameSend(f, o.on, o.onArg, 0);
        // Has and not ShownChild, because the border is removed while an overlay shows and made
        // again later, unlike the children that the veil hides.
        EXPECT_FALSE(Has(f, kGmCtlSkChildPlainBorder)) << o.on;
        FrameSend(f, o.off, 0, 0);
        EXPECT_TRUE(Has(f, kGmCtlSkChildPlainBorder)) << o.on;
    }
    FrameSend(f, 86, 0, 0);
    EXPECT_FALSE(Has(f, kGmCtlSkChildPlainBorder));
}

TEST_F(GmCtlSkImageTest, OnOffOverlaysKeyLabelAndTimeBar) {
    const FrameId f = Make(1);
    // Pairs each message with the id and the frame layer of the child it makes. The layers decide
    // which overlay covers which, so a changed number here is a change in what the player sees.
    const struct { uint32_t msg, child; int32_t layer; } cases[] = {
        {75, 0, 8}, {79, 5, 12}, {81, 8, 13}, {83, 10, 9}, {85, 14, 5}, {78, 4, 11}, {82, 9, 6},
    };
    for (const auto& c : cases) {
        FrameSend(f, c.msg, 1, 0);
        ASSERT_TRUE(Has(f, c.child)) << c.msg;
        EXPECT_EQ(FrameGetLayer(FrameGetChild(f, c.child)), c.layer) << c.msg;
        FrameSend(f, c.msg, 0, 0);
        EXPECT_FALSE(Has(f, c.child)) << c.msg;
    }
    FrameSend(f, 80, 0x31, 0);
    ASSERT_TRUE(Has(f, kGmCtlSkChildKey));
    EXPECT_EQ(GmCtlSkEffectRead(FrameGetChild(f, kGmCtlSkChildKey)).u0, 0x31u);
    // 117 stands for "no key" and removes the label; a higher code asserts, as the child case
    // further down shows.
    FrameSend(f, 80, 117, 0);
    EXPECT_FALSE(Has(f, kGmCtlSkChildKey));
    const GmCtlSkTimes bar{5.0f, 10.0f};
    FrameSend(f, 77, reinterpret_cast<intptr_t>(&bar), 0);
    ASSERT_TRUE(Has(f, kGmCtlSkChildTimeBar));
    // A null pointer in place of the times removes the bar.
    FrameSend(f, 77, 0, 0);
    EXPECT_FALSE(Has(f, kGmCtlSkChildTimeBar));
    // The burst takes the mouse flags of its own and ends by itself.
    FrameSend(f, 70, 0, 0);
    EXPECT_TRUE(Has(f, kGmCtlSkChildCapture));
    // Longer than the burst's 3 s life, after which the child is gone without a message.
    Advance(3.2f);
    EXPECT_FALSE(Has(f, kGmCtlSkChildCapture));
}

TEST_F(GmCtlSkImageTest, GreyingRebuildsTheIconAndTheDragImageIsACopy) {
    const FrameId f = Make(1);
    // Greying has to build a new icon model, which shows as a different handle after the step.
    const HGrModel before = Models(f, 5).at(0).handle;
    FrameSend(f, 76, 1, 0);
    EXPECT_EQ(GmCtlSkImageRead(f).greyed, 1u);
    Step(0.016f);
    ASSERT_EQ(Models(f, 5).size(), 1u);
    EXPECT_NE(Models(f, 5)[0].handle, before);
    GmCtlSkDragImage drag{};
    // The caller owns the model it gets and must close it, as the last line does. It differs from
    // the icon's own model, so closing it leaves the control's picture alone.
    FrameSend(f, 71, reinterpret_cast<intptr_t>(&drag), 0);
    ASSERT_NE(drag.model, HGrModel::None);
    EXPECT_NE(drag.model, Models(f, 5)[0].handle);
    EXPECT_EQ(drag.x1, 1.0f);
    EXPECT_EQ(drag.y1, 1.0f);
    GrModelClose(drag.model);
}

// The world the requirement badges read: the controlled character 5 aims at agent 9; agent 5's
// inventory is 60, whose equipment slot 0 holds item 77 of the given type.
struct RequirementWorld {
    uint32_t allegiance = 3, condition = 0, status = 0, itemType = 0, observing = 0;
};
// Global, because the links below are lambdas without captures and can reach a case's values in no
// other way.
RequirementWorld g_req;
// The entries are matched by position, and several have the same type, so a swapped pair would
// still compile. Status comes before condition here, while in RequirementWorld it is the other way
// round.
const GmCtlSkImageLinks kRequirementLinks = {
    [] { return 5u; },
    []() -> AgentId { return 9; },
    [](AgentId a) -> uint32_t { return a == 9 ? 1u : 0u; },
    [](AgentId) { return g_req.allegiance; },
    [](AgentId) { return g_req.status; },
    [](AgentId) { return g_req.condition; },
    [] { return g_req.observing; },
    [](AgentId a) -> uint32_t { return a == 5 ? 60u : 0u; },
    [](uint32_t inventory, uint32_t slot, uint32_t* active) -> uint32_t {
        // The caller may pass null when it does not need the active mark.
        if (active) *active = 1;
        return inventory == 60 && slot == 0 && g_req.itemType ? 77u : 0u;
    },
    [](uint32_t item) -> const ItemCliLook* {
        // Static, so that the returned pointer stays valid after the call. The type is refreshed
        // each time, as the cases change it.
        static ItemCliLook look{};
        look.type = uint8_t(g_req.itemType);
        return item == 77 ? &look : nullptr;
    },
};

TEST_F(GmCtlSkImageTest, RequirementBadgesReadTheTargetsConditionAndTheHeldWeaponOfTheAgentsInventory) {
    struct Case {
        const char* what;
        uint32_t required, weapons;
        RequirementWorld world;
        uint32_t condition, weapon, warn; // the badges shown (6 and 9: none)
    };
    // Bits 1, 2 and 4 of the requirement show condition badge 0, 1 and 2 when unmet. In the first
    // row with 2 | 8, condition 1 meets bit 2, but status 0 fails bit 8; the badge is still 1,
    // that of the lower bit. Status 0x80 then meets both. Weapon mask 1 accepts item type 2 but
    // neither 5 nor an empty hand, and an observer is not checked at all.
    const Case cases[] = {
        {"bit 1 met by condition 3", 1, 0, {3, 3, 0, 0, 0}, 6, 9, 0},
        {"bit 1 not met by condition 2", 1, 0, {3, 2, 0, 0, 0}, 0, 9, 1},
        {"bit 2 met by condition 1", 2, 0, {2, 1, 0, 0, 0}, 6, 9, 0},
        {"bit 2 not met by condition 3", 2, 0, {2, 3, 0, 0, 0}, 1, 9, 1},
        {"bit 4 met by condition 2", 4, 0, {3, 2, 0, 0, 0}, 6, 9, 0},
        {"bit 4 not met without a condition", 4, 0, {3, 0, 0, 0, 0}, 2, 9, 1},
        {"bit 4 never met by allegiance 1", 4, 0, {1, 2, 0, 0, 0}, 2, 9, 1},
        {"bits 2 and 8: the first names the badge", 2 | 8, 0, {3, 1, 0, 0, 0}, 1, 9, 1},
        {"bits 2 and 8 both met", 2 | 8, 0, {3, 1, 0x80, 0, 0}, 6, 9, 0},
        {"a sword needed and held", 0, 1, {3, 0, 0, 2, 0}, 6, 9, 0},
        {"a sword needed, a bow held", 0, 1, {3, 0, 0, 5, 0}, 6, 0, 1},
        {"a sword needed, nothing held", 0, 1, {3, 0, 0, 0, 0}, 6, 0, 1},
        {"an observer holds nothing to check", 0, 1, {3, 0, 0, 0, 1}, 6, 9, 0},
    };
    GmCtlSkImageTestSetLinks(&kRequirementLinks);
    // A destructor, so that the links and the skill table are put back even if the test leaves
    // early. Later tests in the same process would otherwise read this world.
    struct Restore {
        ~Restore() {
            GmCtlSkImageTestSetLinks(nullptr);
            GmCtlTestSetSkillRows(nullptr, 0);
        }
    } restore;
    // The loop changes this row after it has been handed over as the table, and the control has to
    // see the changes, so it must be the same object throughout. Being static, it also outlives
    // the restore at the end.
    static ConstSkillRow row;
    // Starts from the real skill 1 and changes just the members that bear on the case.
    row = *ConstSkillGet(1);
    row.type = 0;
    row.costs[0] = 0;
    GmCtlTestSetSkillRows(&row, 1);
    for (const Case& c : cases) {
        // World and row are set before the control is made, because it reads them while it is
        // being created and when message 72 arrives.
        g_req = c.world;
        row.flagsMore[0] = c.required;
        row.flagsMore[1] = c.weapons;
        const FrameId f = Make(1, kGmCtlSkStyleLiveMarks);
        // Agent 5 is the one whose inventory, 60, the links know, so the held weapon is found
        // through it.
        FrameSend(f, 72, 5, 0);
        const FrameId badges = FrameGetChild(f, kGmCtlSkChildBadges);
        // If no badge child was made, the "none" values stand in for it: 6 for the condition, 9
        // for the weapon and no warning. The rows therefore do not care whether an empty badge
        // frame exists.
        const GmCtlSkEffectState b = badges ? GmCtlSkEffectRead(badges) : GmCtlSkEffectState{0, 0, 0, 6, 6, 9, 0};
        EXPECT_EQ(b.u1, c.condition) << c.what;
        EXPECT_EQ(b.u2, c.weapon) << c.what;
        EXPECT_EQ(b.u3, c.warn) << c.what;
        FrameDestroy(f);
    }
}

TEST(GmCtlSkRules, PreferenceValueListsAndTheQuadModel) {
    // 15 and 19 are the neighbours of the three known numbers and must give a null list with a
    // count of 0. The count starts at 99, so a 0 has really been written.
    const struct { uint32_t n, pairs; uint32_t first[2]; } cases[] = {
        {16, 3, {2, 2}}, {17, 8, {0, 0}}, {18, 3, {2, 2}}, {15, 0, {0, 0}}, {19, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        uint32_t pairs = 99;
        const uint32_t* list = GmCtlSkPrefValueList(c.n, &pairs);
        EXPECT_EQ(pairs, c.pairs) << c.n;
        if (!c.pairs) {
            EXPECT_EQ(list, nullptr);
            // The list is null here and must not be indexed below.
            continue;
        }
        EXPECT_EQ(list[0], c.first[0]);
        EXPECT_EQ(list[1], c.first[1]);
    }
    uint32_t pairs = 0;
    const uint32_t* sort = GmCtlSkPrefValueList(17, &pairs);
    // The list is flat, two entries to a pair, so 6 and 7 are the fourth pair: 3 and 7.
    EXPECT_EQ(sort[6], 3u);
    EXPECT_EQ(sort[7], 7u);
}

TEST_F(GmCtlSkImageTest, TheQuadModelSpansItsRectangleAndTexture) {
    const Color32 white = 0xFFFFFFFF;
    const HGrMaterial m = GrMaterialCreateSolid(&white, 0x3E0, 0);
    // The rectangle is given as two corners, but the texture part as origin and size. So u runs
    // from 0.25 to 0.25 + 0.5 = 0.75, and v ends at 0.5 + 0.25 = 0.75.
    const float rect[4] = {2, 3, 10, 7}, origin[2] = {0.25f, 0.5f}, size[2] = {0.5f, 0.25f};
    const HGrModel q = GmCtlSkImageCreateQuadModel(rect, m, origin, size);
    ASSERT_NE(q, HGrModel::None);
    const UiModel d = Describe(q);
    EXPECT_EQ(d.rect.x1, 2.0f);
    EXPECT_EQ(d.rect.y2, 7.0f);
    EXPECT_FLOAT_EQ(d.u1, 0.25f);
    EXPECT_FLOAT_EQ(d.u2, 0.75f);
    EXPECT_FLOAT_EQ(d.v2, 0.75f);
    // Model and material are closed separately: making the quad does not take over the test's own
    // handle on the material.
    GrModelClose(q);
    GrMaterialClose(m);
}

// Sends the first code above the "no key" value 117 through the image itself, where the effect's
// own case sends it straight to the label.
HV_CHILD_CASE(GmCtlSkImageKeyAbove117) {
    UiHarnessChild h;
    const FrameId f = h.Create(&GmCtlSkImageProc);
    FrameSend(f, 80, 118, 0);
}
HV_CHILD_CASE(GmCtlSkImageNullTimer) {
    UiHarnessChild h;
    const FrameId f = h.Create(&GmCtlSkImageProc);
    // Unlike messages 73, 77 and 84, where null means "remove", the timer message requires a
    // pointer.
    FrameSend(f, 74, 0, 0);
}

TEST(GmCtlSkImageMisuse, Asserted) {
    // These strings must match the names of the two child cases above.
    HvExpectAsserts({{"GmCtlSkImageKeyAbove117", "GmCtlSkImage", 800}, {"GmCtlSkImageNullTimer", "GmCtlSkImage", 740}});
}

} // namespace uiskill_gm_ctl_sk_image_test
