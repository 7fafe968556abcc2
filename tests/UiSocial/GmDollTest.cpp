// The character doll in the UI harness over a recording composite and model layer: the camera's
// turn and zoom by mouse, the presets (waiting for a model that can be measured, the fit, preset
// 6 beside an interactive preset), the dressing of slots with visibility and outside composites,
// the tabard, the appearance rebuild and the animation pause. The agent doll over recorded
// service reads, its doll's messages caught by a recorder pushed on the doll: binding, the
// equipment notices, the hide bits and what a drop offers.
#include "tests/support/UiHarness.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "tests/support/HvLogLines.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/UiCharModel.h"

#include "Engine/Frames/FrInputApi.h"
#include "Ui/Social/GmSocialTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uintptr_t kPlayerComposite = 0x500, kOutside = 0x700, kOutsideCopy = 0x710;
constexpr HModel kPlayerModel = HModel(0x600), kOutsideModel = HModel(0x800);

// What the recording layer saw and what it answers.
struct World {
    std::vector<std::string> calls;
    struct Applied {
        uint32_t slot, flags;
        uint32_t items[9];
    };
    std::vector<Applied> applied;
    std::vector<float> renderSteps;
    uint32_t graphics = 1;
    uint32_t refuseAppearance = 0;
    uint32_t creates = 0;
    float boundsTop = 70.0f, boundsBottom = 0.0f;
    float scale = 1.0f;
    std::map<uint32_t, Vector3> links;
    std::map<uint32_t, Vector3> directions;
};
World* w = nullptr;

uintptr_t CreatePlayer(uint32_t kind, uint32_t option, uint32_t, HModel* model) {
    ++w->creates;
    w->calls.push_back("create " + std::to_string(kind) + " " + std::to_string(option));
    *model = kPlayerModel;
    return kPlayerComposite;
}
uint32_t SetLook(uintptr_t, uint32_t) { return w->refuseAppearance ? 0 : 1; }
void SetPart(uintptr_t, uint32_t part, uint32_t second, uint32_t dye) {
    w->calls.push_back("part " + std::to_string(part) + " " + std::to_string(second) + " " + std::to_string(dye));
}
void SetMasks(uintptr_t, uint32_t mask) { w->calls.push_back("mask " + std::to_string(mask)); }
void Tabard(uintptr_t, const GuildTabard* d, uint32_t source) {
    w->calls.push_back("tabard " + std::to_string(d->symbol) + " " + std::to_string(source));
}
void TabardSource(uintptr_t, uint32_t source) { w->calls.push_back("source " + std::to_string(source)); }
void NoTabard(uintptr_t) { w->calls.push_back("no tabard"); }
uintptr_t Duplicate(uintptr_t c) { return c == kOutside ? kOutsideCopy : 0; }
HModel ModelOf(uintptr_t c) { return c == kOutsideCopy ? kOutsideModel : kPlayerModel; }
void Close(uintptr_t c) { w->calls.push_back("close " + std::to_string(c)); }
void Apply(uintptr_t, HModel, const uint32_t* ids, const uint32_t*, uint32_t slot, uint32_t flags) {
    World::Applied a{slot, flags, {}};
    for (uint32_t i = 0; i < 9; ++i) a.items[i] = ids[i];
    w->applied.push_back(a);
}
uint32_t Exists(uint32_t item) { return item != 0 && item != 666; }
uint32_t Graphics(HModel) { return w->graphics; }
uint32_t Posed(HModel) { return 1; }
void Render(HModel, Array<HGrModel>*, float seconds, uint32_t) { w->renderSteps.push_back(seconds); }
void Links(HModel, uint32_t key, Array<Vector3>* positions, Array<Vector3>* directions) {
    auto it = w->links.find(key);
    if (it == w->links.end()) return;
    positions->Add(it->second);
    auto d = w->directions.find(key);
    directions->Add(d == w->directions.end() ? Vector3{0, 1, 0} : d->second);
}
void Bounds(HModel, uint32_t, float* radius, float* top, float* bottom) {
    *radius = 10.0f;
    *top = w->boundsTop;
    *bottom = w->boundsBottom;
}
float NoHeight(HModel) { return 0.0f; }
float Scale(HModel) { return w->scale; }
void SetScale(HModel, float s) { w->calls.push_back("scale " + std::to_string(int(s * 1000.0f + 0.5f))); }
void Opacity(HModel, uint32_t) {}
uint32_t NoLightFlag() { return 0; }
void CloseModel(HModel m) { w->calls.push_back("close model " + std::to_string(uintptr_t(m))); }

class GmDollTest : public UiHarness {
public:
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        w = &m_world;
        GmDollHooks h{&CreatePlayer, &SetLook, &SetPart, &SetMasks, &Tabard, &TabardSource, &NoTabard, &Duplicate,
                      &ModelOf, &Close, &Apply, &Exists, &Graphics, &Posed, &Render, &Links, &Bounds, &NoHeight,
                      &Scale, &SetScale, &Opacity, &NoLightFlag, &CloseModel};
        GmDollSetHooks(&h);
        // Preset 2's and preset 9's links, and the head link preset 1 faces along.
        m_world.links[39456] = Vector3{0.0f, 0.0f, -50.0f};
        m_world.links[36543] = Vector3{1.0f, 2.0f, -60.0f};
    }
    // The dolls go with the frames, through the recording layer.
    void TearDown() override {
        UiHarness::TearDown();
        GmDollSetHooks(nullptr);
        w = nullptr;
    }
    FrameId Doll(uint32_t style = 0) { return CreateAt(&GmDollProc, FrameRect{100, 100, 300, 400}, style, 5); }
    static GmDollCamera Cam(FrameId doll) {
        GmDollCamera c{};
        EXPECT_EQ(GmDollGetCamera(doll, &c), 1u);
        return c;
    }
    static void Draw(FrameId doll, float dt) {
        FrameCustomDrawRecord rec{dt, 0, 0, 200, 300};
        FrameMsgSend(doll, kFrameMsgCustomDraw, reinterpret_cast<intptr_t>(&rec), 0);
    }
    static void Move(FrameId doll, float dx, float dy) {
        FrameMouseMsg m{0, 0, dx, dy, 1, 1, 0};
        FrameMsgSend(doll, kFrameMsgMouseRelative, reinterpret_cast<intptr_t>(&m), 0);
    }
    static void Wheel(FrameId doll, int32_t amount) {
        FrameMouseMsg m{uint32_t(amount), 0, 0, 0, 1, 0, 0};
        FrameMsgSend(doll, kFrameMsgWheel, reinterpret_cast<intptr_t>(&m), 0);
    }
    static void Interact(FrameId doll, uint32_t preset) {
        const GmDollInteraction r{1, 0, preset};
        FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&r), 0);
    }
    static void Preset(FrameId doll, uint32_t preset, uint32_t snap) {
        const GmDollShowPreset r{preset, snap};
        FrameSend(doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&r), 0);
    }
    static void Slot(FrameId doll, uint32_t item, uint32_t slot) {
        const GmDollSlot r{item, slot, 0};
        FrameSend(doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&r), 0);
    }
    World m_world;
};

TEST_F(GmDollTest, DraggingSidewaysTurnsWithoutLagAndZoomNeedsAnInteractivePreset) {
    const FrameId doll = Doll();
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    const GmDollCamera before = Cam(doll);
    EXPECT_FLOAT_EQ(before.yaw, 1.5707963f);
    Move(doll, 100.0f, 0.0f);
    const GmDollCamera turned = Cam(doll);
    EXPECT_NEAR(turned.yaw, before.yaw - 0.2f, 1e-5f);
    EXPECT_FLOAT_EQ(turned.yaw, turned.yawGoal);
    // No interactive preset: neither the wheel nor a vertical drag zooms.
    Wheel(doll, 120);
    Move(doll, 0.0f, 50.0f);
    EXPECT_FLOAT_EQ(Cam(doll).blend, 0.0f);
    EXPECT_FLOAT_EQ(Cam(doll).fieldOfView, 0.90757126f);

    // With preset 2 interactive the wheel moves the blend by twice 0.001 per unit, the field of
    // view and target with it, current and target alike; the blend stays within 0-1.
    Interact(doll, 2);
    Wheel(doll, 100);
    const GmDollCamera zoomed = Cam(doll);
    EXPECT_NEAR(zoomed.blend, 0.2f, 1e-5f);
    EXPECT_NEAR(zoomed.fieldOfView, (0.53f - 0.90757126f) * 0.2f + 0.90757126f, 1e-5f);
    const float b = 34.0f * 1.18f;
    EXPECT_NEAR(zoomed.target.z, -b + (-50.0f + 9.5f + b) * 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(zoomed.blend, zoomed.blendGoal);
    Wheel(doll, 5000);
    EXPECT_FLOAT_EQ(Cam(doll).blend, 1.0f);
    Wheel(doll, -9000);
    EXPECT_FLOAT_EQ(Cam(doll).blend, 0.0f);
}

TEST_F(GmDollTest, APresetWaitsForAMeasurableModelAndIsAppliedWhenItDraws) {
    m_world.graphics = 0;
    const FrameId doll = Doll();
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    Preset(doll, 2, 1);
    EXPECT_EQ(Cam(doll).pendingPreset, 2u);
    EXPECT_EQ(Cam(doll).shownPreset, kGmDollPresetNone);
    Draw(doll, 0.016f);
    EXPECT_EQ(Cam(doll).pendingPreset, 2u);

    m_world.graphics = 1;
    Draw(doll, 0.016f);
    const GmDollCamera c = Cam(doll);
    EXPECT_EQ(c.pendingPreset, kGmDollPresetNone);
    EXPECT_EQ(c.shownPreset, 2u);
    EXPECT_FLOAT_EQ(c.fieldOfView, 0.53f); // snapped
    EXPECT_NEAR(c.target.z, -50.0f + 9.5f, 1e-4f);

    // Without snap the camera eases: after n steps of the clock it is between start and goal
    // and never overshoots.
    Preset(doll, 9, 0);
    float last = Cam(doll).fieldOfView;
    for (int i = 0; i < 30; ++i) {
        Draw(doll, 0.05f);
        const float now = Cam(doll).fieldOfView;
        EXPECT_LE(now, last + 1e-6f);
        EXPECT_GE(now, 0.33f - 1e-6f);
        last = now;
    }
    EXPECT_NEAR(last, 0.33f, 0.01f);
}

TEST_F(GmDollTest, TheFitPresetNeverNarrowsBelowTenDegreesAndPresetSixLeavesAnInteractiveZoomAlone) {
    const FrameId doll = Doll();
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    // A flat model (no height): the fit takes the floor, nothing divides by zero.
    m_world.boundsTop = 0.0f;
    m_world.links[39456] = Vector3{0, 0, 0};
    Preset(doll, 3, 1);
    EXPECT_FLOAT_EQ(Cam(doll).fieldOfView, 0.17453294f);
    // A tall one: 2 atan2(0.7 |top + z|, 110).
    m_world.boundsTop = 200.0f;
    m_world.links[39456] = Vector3{0, 0, -50.0f};
    Preset(doll, 3, 1);
    EXPECT_NEAR(Cam(doll).fieldOfView, 2.0f * std::atan2(0.7f * std::fabs(200.0f - 50.1f), 110.0f), 1e-5f);

    // Preset 6 beside interactive preset 2: only a blend target above 0.9 is reset.
    Interact(doll, 2);
    Preset(doll, 2, 1);
    EXPECT_FLOAT_EQ(Cam(doll).blendGoal, 1.0f);
    const float fov = Cam(doll).fieldOfViewGoal;
    Preset(doll, 6, 0);
    EXPECT_FLOAT_EQ(Cam(doll).blendGoal, 0.0f);
    EXPECT_FLOAT_EQ(Cam(doll).fieldOfViewGoal, fov);
    EXPECT_EQ(Cam(doll).shownPreset, 6u);
    // A preset whose link the model lacks looks at the origin.
    Interact(doll, kGmDollPresetNone);
    Preset(doll, 12, 1);
    EXPECT_FLOAT_EQ(Cam(doll).target.z, 0.0f);
    // A face preset turns towards the link's direction reversed, the nearest equivalent.
    m_world.directions[36543] = Vector3{0.0f, -1.0f, 0.0f};
    Preset(doll, 1, 1);
    EXPECT_NEAR(Cam(doll).yaw, 1.5707963f, 1e-5f);
}

TEST_F(GmDollTest, VisibilityHidesTheTabardAndSlotsAndOutsideCompositesTakeOnlyHandItems) {
    const FrameId doll = Doll();
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    for (uint32_t s = 0; s < 9; ++s) Slot(doll, 100 + s, s);
    GuildTabard design{};
    design.symbol = 17;
    FrameSend(doll, kGmDollMsgTabardSource, 3, 0);
    FrameSend(doll, kGmDollMsgTabard, reinterpret_cast<intptr_t>(&design), 0);
    EXPECT_EQ(m_world.calls.back(), "tabard 17 3");

    m_world.applied.clear();
    const GmDollVisibility hide{0, kGmDollHideTabard | kGmDollHideSlot4 | kGmDollHideSlot7 | kGmDollHideSlot8};
    FrameSend(doll, kGmDollMsgVisibility, reinterpret_cast<intptr_t>(&hide), 0);
    EXPECT_EQ(m_world.calls.back(), "no tabard");
    ASSERT_EQ(m_world.applied.size(), 3u);
    const uint32_t hideAll = kUiCharModelHideSlot4 | kUiCharModelHideSlot7 | kUiCharModelHideSlot8;
    const uint32_t slots[3] = {4, 7, 8};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_world.applied[i].slot, slots[i]);
        EXPECT_EQ(m_world.applied[i].flags, hideAll);
    }
    // Showing the tabard again brings the design back; the set mask wins over the clear mask.
    const GmDollVisibility show{0xFFFFFFFFu, 0};
    FrameSend(doll, kGmDollMsgVisibility, reinterpret_cast<intptr_t>(&show), 0);
    EXPECT_EQ(m_world.calls.back(), "tabard 17 3");
    EXPECT_EQ(Cam(doll).hideBits, 0u);

    // An outside composite: every slot is dressed again, only the hands carry items; an item the
    // item service no longer holds is empty.
    Slot(doll, 666, 1);
    m_world.applied.clear();
    const uintptr_t outside = kOutside;
    FrameSend(doll, kGmDollMsgShowComposite, reinterpret_cast<intptr_t>(&outside), 0);
    EXPECT_EQ(Cam(doll).model, kOutsideModel);
    ASSERT_EQ(m_world.applied.size(), 10u);
    for (const auto& a : m_world.applied) {
        EXPECT_EQ(a.items[0], 100u);
        EXPECT_EQ(a.items[1], 0u);
        for (uint32_t s = 2; s < 9; ++s) EXPECT_EQ(a.items[s], 0u) << s;
    }
    EXPECT_EQ(m_world.applied.back().flags, uint32_t(kUiCharModelAltStance));
    EXPECT_EQ(GmDollGetSlot(doll, 1, nullptr), 0u);
    // Back to the own composite: built again, the body slots dressed.
    m_world.applied.clear();
    FrameSend(doll, kGmDollMsgShowComposite, 0, 0);
    EXPECT_EQ(Cam(doll).model, kPlayerModel);
    EXPECT_EQ(m_world.applied.back().items[4], 104u);
    // Equipment-fixed dolls ignore slot changes.
    const FrameId fixed = Doll(kGmDollStyleFixedEquipment);
    Slot(fixed, 105, 3);
    EXPECT_EQ(GmDollGetSlot(fixed, 3, nullptr), 0u);
}

TEST_F(GmDollTest, ARefusedAppearanceRebuildsTheCompositeAndBadPartsAreIgnored) {
    const FrameId doll = Doll(kGmDollStyleKind7 | kGmDollStyleOption);
    FrameSend(doll, kGmDollMsgAppearance, 0x1234, 0);
    EXPECT_EQ(m_world.creates, 1u);
    EXPECT_EQ(m_world.calls.front(), "create 7 1");
    m_world.refuseAppearance = 1;
    FrameSend(doll, kGmDollMsgAppearance, 0x4321, 0);
    EXPECT_EQ(m_world.creates, 2u);
    m_world.calls.clear();
    const GmDollPart bad{3803, 1, 2}, good{3802, 1, 2};
    FrameSend(doll, kGmDollMsgPart, reinterpret_cast<intptr_t>(&bad), 0);
    FrameSend(doll, kGmDollMsgPart, reinterpret_cast<intptr_t>(&good), 0);
    ASSERT_EQ(m_world.calls.size(), 1u);
    EXPECT_EQ(m_world.calls[0], "part 3802 1 2");
    // The part mask reaches the composite; -1 leaves the model out of the picture.
    FrameSend(doll, kGmDollMsgPartMask, -1, 0);
    EXPECT_EQ(m_world.calls.back(), "mask 4294967295");
    m_world.renderSteps.clear();
    Draw(doll, 0.016f);
    EXPECT_TRUE(m_world.renderSteps.empty());
}

TEST_F(GmDollTest, EveryModelReferenceTheDollWasHandedIsClosedWithItsComposite) {
    // The composite calls hand out a model reference of the caller's own: a doll that kept it
    // held its model, materials and textures for the program's life (every opening of the
    // inventory left one more behind).
    const std::string player = "close model " + std::to_string(uintptr_t(kPlayerModel));
    const std::string outsideModel = "close model " + std::to_string(uintptr_t(kOutsideModel));
    const auto count = [&](const std::string& call) {
        return std::count(m_world.calls.begin(), m_world.calls.end(), call);
    };
    const uintptr_t outside = kOutside;
    struct Case {
        const char* what;
        std::function<void(FrameId)> steps;
        long players, outsides; // model closes over the steps and the doll's end
    } cases[] = {
        {"the own figure", [](FrameId d) { FrameSend(d, kGmDollMsgAppearance, 0x1234, 0); }, 1, 0},
        {"a refused appearance builds it again",
         [&](FrameId d) {
             FrameSend(d, kGmDollMsgAppearance, 0x1234, 0);
             m_world.refuseAppearance = 1;
             FrameSend(d, kGmDollMsgAppearance, 0x4321, 0);
         },
         2, 0},
        {"an outside composite and back",
         [&](FrameId d) {
             FrameSend(d, kGmDollMsgAppearance, 0x1234, 0);
             FrameSend(d, kGmDollMsgShowComposite, reinterpret_cast<intptr_t>(&outside), 0);
             FrameSend(d, kGmDollMsgShowComposite, 0, 0);
         },
         2, 1},
    };
    for (const Case& c : cases) {
        m_world.calls.clear();
        m_world.refuseAppearance = 0;
        const FrameId doll = Doll();
        c.steps(doll);
        FrameDestroy(doll);
        Step(0.016f);
        EXPECT_EQ(count(player), c.players) << c.what;
        EXPECT_EQ(count(outsideModel), c.outsides) << c.what;
    }
}

TEST_F(GmDollTest, ThePauseTakesAPointerToSecondsAndHoldsTheAnimation) {
    const FrameId doll = Doll();
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    const float pause = 0.1f; // as the creation pages send it: a pointer to the seconds
    FrameSend(doll, kGmDollMsgPause, reinterpret_cast<intptr_t>(&pause), 0);
    m_world.renderSteps.clear();
    for (int i = 0; i < 4; ++i) Draw(doll, 0.04f);
    ASSERT_EQ(m_world.renderSteps.size(), 4u);
    EXPECT_FLOAT_EQ(m_world.renderSteps[0], 0.0f);
    EXPECT_FLOAT_EQ(m_world.renderSteps[1], 0.0f);
    EXPECT_FLOAT_EQ(m_world.renderSteps[2], 0.0f);
    EXPECT_FLOAT_EQ(m_world.renderSteps[3], 0.04f);
}

TEST_F(GmDollTest, TheBackdropTintEasesToItsTargetOrJumpsThereWithSnap) {
    const FrameId doll = Doll(kGmDollStyleBackdrop);
    FrameSend(doll, kGmDollMsgAppearance, 0, 0);
    const GmDollTint dark{{0, 0, 0, 255}, 0};
    FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&dark), 0);
    EXPECT_FLOAT_EQ(Cam(doll).tint[0], 1.0f);
    float last = 1.0f;
    for (int i = 0; i < 10; ++i) {
        Step(0.05f); // the frame system draws the doll once a frame
        EXPECT_LT(Cam(doll).tint[0], last);
        EXPECT_GE(Cam(doll).tint[0], 0.0f);
        last = Cam(doll).tint[0];
    }
    EXPECT_FLOAT_EQ(Cam(doll).tint[3], 1.0f);
    const GmDollTint red{{255, 0, 0, 255}, 1};
    FrameSend(doll, kGmDollMsgTint, reinterpret_cast<intptr_t>(&red), 0);
    EXPECT_FLOAT_EQ(Cam(doll).tint[0], 1.0f);
    EXPECT_FLOAT_EQ(Cam(doll).tint[1], 0.0f);
}

TEST_F(GmDollTest, APressAndTheHoverAreRaisedToTheParent) {
    const FrameId doll = Doll();
    UiParentLogGet() = UiParentLog{};
    PressOn(doll);
    Release(0);
    bool pressed = false, hovered = false;
    for (const auto& n : UiParentLogGet().notices) {
        if (n.sender != doll) continue;
        pressed |= n.code == kGmDollNotifyPress;
        hovered |= n.code == kGmDollNotifyHover;
    }
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(hovered);
}

// --- The agent doll ------------------------------------------------------------------------

constexpr uint32_t kOwn = 40, kHeroAgent = 60, kHeroId = 3, kOther = 70;
constexpr uint32_t kOwnInventory = 7, kHeroInventory = 8;
constexpr uint32_t kSword = 500, kArmour = 501;

struct Services {
    uint32_t visibility = 0, instanceType = 0, mapFlags = 0;
    uint32_t look[11] = {0x77, 0x00020011, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    uint32_t equipped[9] = {kSword, 0, 0, 0, 0, 0, 0, 0, 0};
};
Services* svc = nullptr;

uint32_t Controlled() { return kOwn; }
uint32_t OwnLook() { return 0x55; }
const uint32_t* LookEntry(uint32_t agent) { return agent == kOther ? svc->look : nullptr; }
uint32_t HeroOf(uint32_t agent) { return agent == kHeroAgent ? kHeroId : 0; }
uint32_t NoPet(uint32_t) { return 0; }
uintptr_t NoComposite(uint32_t) { return 0; }
void CloseNothing(uintptr_t) {}
const GuildTabard* NoGuild() { return nullptr; }
uint32_t Visibility() { return svc->visibility; }
uint32_t Instance() { return svc->instanceType; }
uint32_t MapFlags() { return svc->mapFlags; }
uint32_t InventoryOf(uint32_t agent) {
    return agent == kOwn ? kOwnInventory : agent == kHeroAgent ? kHeroInventory : agent == kOther ? 99 : 0;
}
uint32_t Equipped(uint32_t, uint32_t slot, uint32_t* state) {
    *state = 1;
    return slot < 9 ? svc->equipped[slot] : 0;
}
uint32_t Equippable(uint32_t item) { return item == kSword || item == kArmour; }
uint32_t SlotMask(uint32_t item) { return item == kSword ? 0x1u : 0x10u; }
const wchar_t* Name(uint32_t) { return L"Orlen Vass"; }
uint32_t Withdraw() { return 100; }

// The doll messages (code, first word of the record or the argument) the doll child received.
std::vector<std::pair<uint32_t, uint32_t>>& Recorded() {
    static std::vector<std::pair<uint32_t, uint32_t>> log;
    return log;
}
intptr_t Recorder(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code >= kGmDollMsgPause && msg->code <= kGmDollMsgPart) {
        uint32_t word = uint32_t(wparam);
        const bool record = msg->code == kGmDollMsgSlot || msg->code == kGmDollMsgVisibility ||
                            msg->code == kGmDollMsgPreset || msg->code == kGmDollMsgPart;
        if (record && wparam) word = reinterpret_cast<const uint32_t*>(wparam)[msg->code == kGmDollMsgVisibility ? 1 : 0];
        Recorded().push_back({msg->code, word});
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

class GmAgentDollTest : public GmDollTest {
public:
    void SetUp() override {
        GmDollTest::SetUp();
        if (HasFatalFailure()) return;
        svc = &m_services;
        const GmAgentDollHooks h{&Controlled, &OwnLook, &LookEntry, &HeroOf, &NoPet, &NoComposite, &NoComposite,
                                 &NoComposite, &CloseNothing, &NoGuild, &Visibility, &Instance, &MapFlags,
                                 &InventoryOf, &Equipped, &Equippable, &SlotMask, &Name, &Withdraw};
        GmAgentDollSetHooks(&h);
        Recorded().clear();
    }
    void TearDown() override {
        GmDollTest::TearDown();
        GmAgentDollSetHooks(nullptr);
        svc = nullptr;
    }
    FrameId AgentDoll(uint32_t style = 0x1000) {
        const FrameId a = CreateAt(&GmAgentDollProc, FrameRect{100, 100, 300, 400}, style, 6);
        FramePushProc(FrameGetChild(a, kGmAgentDollChildDoll), &Recorder, 0);
        return a;
    }
    static uint32_t Count(uint32_t code) {
        uint32_t n = 0;
        for (const auto& [c, word] : Recorded()) n += c == code ? 1 : 0;
        return n;
    }
    static int32_t Offer(FrameId a, uint32_t kind, uint32_t item) {
        int32_t answer = 0;
        FrameDragMsg d{0, 0, kind, &item, reinterpret_cast<intptr_t>(&answer), 0, 0};
        FrameMsgSend(a, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&d), 0);
        return answer;
    }
    Services m_services;
};

TEST_F(GmAgentDollTest, AgentZeroHidesTheDollAndTheSameAgentTwiceSendsNothing) {
    const FrameId a = AgentDoll();
    const FrameId doll = FrameGetChild(a, kGmAgentDollChildDoll);
    FrameSend(a, kGmAgentDollMsgAgent, kOwn, 0);
    EXPECT_TRUE(FrameIsShown(doll));
    // Nine slots cleared, then the own look and the equipped sword in slot 0.
    EXPECT_EQ(Count(kGmDollMsgSlot), 10u);
    EXPECT_EQ(Recorded().back(), std::make_pair(uint32_t(kGmDollMsgSlot), kSword));
    EXPECT_EQ(Count(kGmDollMsgAppearance), 1u);
    EXPECT_EQ(GmDollGetSlot(doll, 0, nullptr), kSword);
    Recorded().clear();
    FrameSend(a, kGmAgentDollMsgAgent, kOwn, 0);
    EXPECT_TRUE(Recorded().empty());
    FrameSend(a, kGmAgentDollMsgAgent, 0, 0);
    EXPECT_FALSE(FrameIsShown(doll));
    EXPECT_TRUE(Recorded().empty());

    // Another player: the look entry's word and its parts (low and high halves), hands only.
    svc->equipped[4] = kArmour;
    FrameSend(a, kGmAgentDollMsgAgent, kOther, 0);
    const auto& log = Recorded();
    bool look = false, part = false;
    for (const auto& [code, word] : log) {
        look |= code == kGmDollMsgAppearance && word == 0x77;
        part |= code == kGmDollMsgPart && word == 0x11;
    }
    EXPECT_TRUE(look);
    EXPECT_TRUE(part);
    EXPECT_EQ(GmDollGetSlot(doll, 4, nullptr), 0u);
}

TEST_F(GmAgentDollTest, EquipmentNoticesOfTheShownInventoryReachTheDoll) {
    const FrameId a = AgentDoll();
    const FrameId doll = FrameGetChild(a, kGmAgentDollChildDoll);
    FrameSend(a, kGmAgentDollMsgAgent, kHeroAgent, 0);
    const uint32_t equipped[4] = {kHeroInventory, kArmour, 4, 1};
    FrameBroadcast(0x100000EC, reinterpret_cast<intptr_t>(equipped), 0);
    EXPECT_EQ(GmDollGetSlot(doll, 4, nullptr), kArmour);
    const uint32_t elsewhere[4] = {kOwnInventory, kSword, 0, 1};
    FrameBroadcast(0x100000EC, reinterpret_cast<intptr_t>(elsewhere), 0);
    EXPECT_EQ(GmDollGetSlot(doll, 0, nullptr), kSword); // the hero's own sword, from binding
    const uint32_t removed[3] = {kHeroInventory, 0, 4};
    FrameBroadcast(0x100000EF, reinterpret_cast<intptr_t>(removed), 0);
    EXPECT_EQ(GmDollGetSlot(doll, 4, nullptr), 0u);
}

TEST_F(GmAgentDollTest, TheHideBitsFollowThePreferencesByInstanceType) {
    const struct { uint32_t agent, instance, flags, map, design, bits; } cases[] = {
        {kOwn, 0, 0xAA, 0, 0, 0x0},         // every "show" bit of outposts set
        {kOwn, 0, 0x00, 0, 0, 0xF},
        {kOwn, 0, 0x08, 0, 0, 0xD},         // only slot 4 shown
        {kOwn, 1, 0x55, 0, 0, 0x0},         // the explorable bits
        {kOwn, 1, 0x55, 0x40000, 0, 0xC},   // the map hides the slots 7 and 8
        {kOwn, 1, 0x55, 0x40040000, 0, 0x0},
        {kOwn, 2, 0x00, 0, 0, 0x0},
        {kOther, 0, 0x00, 0, 0, 0x0},
        {kOwn, 0, 0x00, 0, 1, 0xE},         // an own design shows the tabard and hides 7 and 8
    };
    for (const auto& c : cases) {
        svc->instanceType = c.instance;
        svc->visibility = c.flags;
        svc->mapFlags = c.map;
        EXPECT_EQ(GmAgentDollHideBits(c.agent, c.design), c.bits) << c.instance << " " << c.flags << " " << c.map;
    }
}

TEST_F(GmAgentDollTest, AHeroRefusesADroppedArmourPieceAndTakesAWeapon) {
    const FrameId a = AgentDoll();
    EXPECT_EQ(Offer(a, kGmAgentDollDragItem, kSword), 0); // no agent yet
    FrameSend(a, kGmAgentDollMsgAgent, kHeroAgent, 0);
    EXPECT_EQ(Offer(a, kGmAgentDollDragItem, kArmour), 0);
    EXPECT_EQ(Offer(a, kGmAgentDollDragItem, kSword), kGmAgentDollAcceptItem);
    EXPECT_EQ(Offer(a, kGmAgentDollDragItem, 999), 0); // not equippable
    EXPECT_EQ(Offer(a, kGmAgentDollDragGold, 0), 0);   // gold goes only to the own character
    FrameSend(a, kGmAgentDollMsgAgent, kOwn, 0);
    EXPECT_EQ(Offer(a, kGmAgentDollDragItem, kArmour), kGmAgentDollAcceptItem);
    EXPECT_EQ(Offer(a, kGmAgentDollDragGold, 0), kGmAgentDollAcceptGold);
}

TEST_F(GmAgentDollTest, ThePresetWithTheFlagHidesTheLowerPartsOnlyForPresetThree) {
    const FrameId a = AgentDoll();
    FrameSend(a, kGmAgentDollMsgAgent, kOwn, 0);
    const struct { uint32_t preset, flag, mask; } cases[] = {{3, 1, 0xFFFFFF70u}, {3, 0, 0}, {2, 1, 0}};
    for (const auto& c : cases) {
        Recorded().clear();
        const GmAgentDollPreset p{c.preset, c.flag};
        FrameSend(a, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&p), 0);
        ASSERT_EQ(Recorded().size(), 2u);
        EXPECT_EQ(Recorded()[0], std::make_pair(uint32_t(kGmDollMsgPreset), c.preset));
        EXPECT_EQ(Recorded()[1], std::make_pair(uint32_t(kGmDollMsgPartMask), c.mask));
    }
}

// The agent doll's own reads: a hero's figure comes from its roster record's second and third
// values and a pet's from its record's two values, as the composites' part lists (no composite
// data here: the lists are named in the refusal).
TEST_F(GmDollTest, HeroesAndPetsAskForTheFiguresOfTheirRecordsPartLists) {
    CharCliHeroArgs hero{};
    hero.code = 115;
    const uint32_t fields[8] = {5, 1, 1, 0, 0x00080004u, 0x00000001u, 0, 0};
    std::copy(fields, fields + 8, hero.fields);
    HeroDataAdd(&hero);
    PetAdd(70, 40, L"Brindle", 0x00090002u, 0x0000000Au, 0);
    const GmAgentDollHooks h = GmAgentDollDefaultHooks();
    HvLogLines log;
    EXPECT_EQ(h.HeroComposite(5), 0u);
    EXPECT_GE(log.Count(L"part lists 00080004 00000001 name no skeleton"), 1u);
    EXPECT_EQ(h.PetComposite(70), 0u);
    EXPECT_GE(log.Count(L"part lists 00090002 0000000A name no skeleton"), 1u);
    // No roster record, no pet record, no agent view: nothing is asked for.
    const size_t asked = log.Count(L"name no skeleton");
    EXPECT_EQ(h.HeroComposite(6), 0u);
    EXPECT_EQ(h.PetComposite(71), 0u);
    EXPECT_EQ(h.AgentComposite(72), 0u);
    EXPECT_EQ(log.Count(L"name no skeleton"), asked);
    PetRemove(70);
}

} // namespace
