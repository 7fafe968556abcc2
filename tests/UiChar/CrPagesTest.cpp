// Character creation pages: the look-choice mapping and the random look, the chapter,
// profession and sex pages with their cards. Pages are created under a recording owner with a
// creation context of their own; the card list's choices are sent as its notifications. The
// portraits are the character doll itself on a recording composite layer (each doll's composite
// keeps the look it was given), its control messages caught by a recorder layered over it.
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/Char/CharCreate.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Ui/Char/CrAppearance.h"
#include "Ui/Char/CrAppearanceDoll.h"
#include "Ui/Char/CrDownload.h"
#include "Ui/Char/CrAppearancePick.h"
#include "Ui/Char/CrBodyScale.h"
#include "Ui/Char/CrChapter.h"
#include "Ui/Char/CrItemColor.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrLook.h"
#include "Ui/Char/CrProfession.h"
#include "Ui/Char/CrSex.h"
#include "Ui/Char/CrTest.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Skill/GmCtlColorPick.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiPregame.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/UiChar/UiChSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uichar_cr_pages_test {

namespace {

using namespace uich;

uint32_t Pack(uint32_t field, uint32_t value) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (value & ((1u << kWidth[field]) - 1)) << kShift[field] : 0;
}

struct Record {
    uint32_t choiceCount = 5;
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // (chapter, profession) requests
    std::vector<uint32_t> notices;                    // codes the owner received
    uint32_t itemType = 0;                               // the type of every known item
    std::map<uint32_t, uint32_t> equipped;               // equipment slot -> item
    std::map<uint32_t, ItemCliLook> items;               // the items the item service knows
    std::vector<std::pair<uint32_t, uint32_t>> sceneSlots; // 75 {item, slot} the scene got
    std::vector<uint32_t> sceneLooks;                    // 74
};
Record& R() {
    static Record r;
    return r;
}

intptr_t OwnerProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kFrameMsgChildNotify) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wp);
        if (n) R().notices.push_back(n->code);
    }
    return FrameDefaultProc(msg, wp, lp);
}

// The dolls' composite layer: a composite per doll keeping its look, its model the handle + 1.
struct DollWorld {
    std::map<uintptr_t, uint32_t> looks;
    uintptr_t next = 0x1000;
    std::vector<std::pair<FrameId, std::pair<uint32_t, intptr_t>>> log; // (frame, (code, wparam))
};
DollWorld& Dolls() {
    static DollWorld w;
    return w;
}
uintptr_t DollCreate(uint32_t, uint32_t, uint32_t look, HModel* model) {
    const uintptr_t c = Dolls().next += 0x10;
    Dolls().looks[c] = look;
    *model = HModel(c + 1);
    return c;
}
uint32_t DollSetLook(uintptr_t c, uint32_t look) {
    Dolls().looks[c] = look;
    return 1;
}
void DollPart(uintptr_t, uint32_t, uint32_t, uint32_t) {}
void DollMasks(uintptr_t, uint32_t) {}
void DollTabard(uintptr_t, const GuildTabard*, uint32_t) {}
void DollTabardSource(uintptr_t, uint32_t) {}
void DollNoTabard(uintptr_t) {}
uintptr_t DollDuplicate(uintptr_t c) { return c; }
HModel DollModelOf(uintptr_t c) { return HModel(c + 1); }
void DollClose(uintptr_t) {}
void DollApply(uintptr_t, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {}
uint32_t DollExists(uint32_t) { return 1; }
uint32_t DollNo(HModel) { return 0; }
void DollRender(HModel, Array<HGrModel>*, float, uint32_t) {}
void DollLinks(HModel, uint32_t, Array<Vector3>*, Array<Vector3>*) {}
void DollBounds(HModel, uint32_t, float* r, float* top, float* bottom) { *r = *top = *bottom = 0.0f; }
float DollZero(HModel) { return 0.0f; }
float DollOne(HModel) { return 1.0f; }
void DollSetScale(HModel, float) {}
void DollOpacity(HModel, uint32_t) {}
uint32_t DollLightFlag() { return 0; }
const GmDollHooks kDollHooks{&DollCreate,   &DollSetLook,  &DollPart,      &DollMasks,   &DollTabard, &DollTabardSource,
                             &DollNoTabard, &DollDuplicate, &DollModelOf,  &DollClose,   &DollApply,  &DollExists,
                             &DollNo,       &DollNo,       &DollRender,    &DollLinks,   &DollBounds, &DollZero,
                             &DollOne,      &DollSetScale, &DollOpacity,   &DollLightFlag};

// The doll with a recorder over it: every control message is logged before the doll takes it.
intptr_t RecordedDollProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code >= kCtlMsgFirst && msg->code < 0x10000000u)
        Dolls().log.push_back({msg->frame, {msg->code, wp}});
    return GmDollProc(msg, wp, lp);
}

// The look a doll shows: its composite's look word (0 without a doll or a composite).
uint32_t DollLook(FrameId frame) {
    GmDollCamera c{};
    if (!GmDollGetCamera(frame, &c) || c.model == HModel::None) return 0;
    auto it = Dolls().looks.find(uintptr_t(c.model) - 1);
    return it == Dolls().looks.end() ? 0u : it->second;
}

// The looks (portrait, look word) the dolls were given, in order.
std::vector<std::pair<FrameId, uint32_t>> Looks() {
    std::vector<std::pair<FrameId, uint32_t>> out;
    for (const auto& [frame, m] : Dolls().log)
        if (m.first == kCrDollMsgLook) out.emplace_back(frame, uint32_t(m.second));
    return out;
}

// The pre-game scene: records the doll's messages.
intptr_t SceneProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kUiPreGameSetSlotItem && wp) {
        const auto* r = reinterpret_cast<const UiPregameSlotItem*>(wp);
        R().sceneSlots.emplace_back(r->item, r->slot);
    }
    if (msg->frame != 0 && msg->code == kUiPreGameSetLook) R().sceneLooks.push_back(uint32_t(wp));
    return FrameDefaultProc(msg, wp, lp);
}

CCreateSexPage*& SexPage() {
    static CCreateSexPage* p = nullptr;
    return p;
}
intptr_t SpySexProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    const intptr_t r = CrSexProc(msg, wp, lp);
    SexPage() = (msg->instance && *msg->instance) ? UiCtlInstanceGetHandler<CCreateSexPage>(msg) : nullptr;
    return r;
}

CCreateBodyScalePage*& BodyPage() {
    static CCreateBodyScalePage* p = nullptr;
    return p;
}
intptr_t SpyBodyProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    const intptr_t r = CrBodyScaleProc(msg, wp, lp);
    BodyPage() = (msg->instance && *msg->instance) ? UiCtlInstanceGetHandler<CCreateBodyScalePage>(msg) : nullptr;
    return r;
}

// A pre-game scene whose preview character spans the middle half of the screen's height.
intptr_t ExtentSceneProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->frame != 0 && msg->code == kUiPreGameCreateExtent && lp) {
        auto* extent = reinterpret_cast<float*>(lp);
        extent[0] = -0.5f;
        extent[1] = 0.5f;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

class CrPagesTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        prefs = std::make_unique<PrefsOnTempFile>();
        R() = Record{};
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.CharCliUnpackAppearanceField = &Unpack;
        t.CharCliPackAppearanceField = &Pack;
        t.CompositeGetChoiceCount = [](uint32_t, uint32_t, uint32_t) { return R().choiceCount; };
        t.GmDollProc = &RecordedDollProc;
        t.GmCtlColorPickProc = &GmCtlColorPickProc;
        t.GmCtlItemImageProc = &GmCtlItemImageProc;
        Dolls() = DollWorld{};
        GmDollSetHooks(&kDollHooks);
        t.ItemCliGetItemTypeFlags = [](uint32_t item, uint32_t* type, uint32_t* flags) -> uint32_t {
            *type = item ? R().itemType : 0;
            *flags = 0;
            return item ? 1u : 0u;
        };
        t.CharCliSendCreationPair = [](uint32_t c, uint32_t p) -> uint32_t {
            R().pairs.emplace_back(c, p);
            return 1;
        };
        t.ItemCliGetInventoryAgent = [] { return 7u; };
        t.ItemCliGetEquippedItem = [](uint32_t, uint32_t slot) {
            auto it = R().equipped.find(slot);
            return it == R().equipped.end() ? 0u : it->second;
        };
        t.ItemCliItemExists = [](uint32_t item) -> uint32_t { return R().items.count(item) ? 1u : 0u; };
        t.ItemCliGetItemInfo = [](uint32_t item) -> const ItemCliLook* {
            auto it = R().items.find(item);
            return it == R().items.end() ? nullptr : &it->second;
        };
        UiNeighboursSet(&t);
        holder = Create(&OwnerProc, 0, 2, 0, L"Creation");
        FrameSetRect(holder, FramePoint{0, 0}, FrameSize{1024, 768});
        context.Init(0);
    }
    void TearDown() override {
        if (FrameIsValid(holder)) FrameDestroy(holder);
        Step(0.016f);
        prefs.reset();
        Fixture::TearDown();
        GmDollSetHooks(nullptr);
    }
    FrameId Page(FrameProc proc, uint32_t id) {
        CCreateContext* c = &context;
        const FrameId f = FrameCreate(holder, 0, id, proc, reinterpret_cast<intptr_t>(c), nullptr);
        FrameSetRect(f, FramePoint{0, 0}, FrameSize{1024, 768});
        return f;
    }
    static void Choose(FrameId page, uint32_t index, uint32_t activated) {
        const UiCardNotify card{activated, index};
        FrameNotify(FrameGetChild(page, kCrCardsChild), 7, reinterpret_cast<intptr_t>(&card), 0);
    }
    // The profession last asked for: deferred while a server update runs, else sent.
    uint32_t Requested() const {
        if (context.DeferredProfession() != kCrNoProfession) return context.DeferredProfession();
        return R().pairs.empty() ? 0u : R().pairs.back().second;
    }
    static uint32_t Count6() {
        uint32_t n = 0;
        for (uint32_t c : R().notices) n += c == 6;
        return n;
    }
    static void Caps(uint32_t caps) {
        for (uint32_t set = 0; set < 3; ++set) DdiDeviceSetProperty(GrDeviceGetDefaultId(), set, GrPropCaps, caps, 0);
        DdiDeviceSelectSettings(GrDeviceGetDefaultId(), 0, 0);
    }

    std::unique_ptr<PrefsOnTempFile> prefs;
    FrameId holder = 0;
    CCreateContext context;
};

// ---- The look choices -------------------------------------------------------------------------

TEST_F(CrPagesTest, LaterVariantsNumberTheirFacesAfterTheEarlierOnesAndMapBack) {
    for (uint32_t p = 1; p <= 10; ++p)
        for (uint32_t s = 0; s < 2; ++s) {
            const uint32_t c0 = ConstCharGetAppearanceCount(kCrFieldFace, 0, p, s);
            const uint32_t c1 = ConstCharGetAppearanceCount(kCrFieldFace, 1, p, s);
            EXPECT_EQ(CrLookValue(kCrFieldFace, 0, 1, s, p), c0) << p << " " << s;
            EXPECT_EQ(CrLookValue(kCrFieldFace, 0, 2, s, p), c0 + c1) << p << " " << s;
            EXPECT_EQ(CrLookChoice(kCrFieldFace, c0, 1, s, p), c1 ? 0u : c0) << p << " " << s;
            EXPECT_EQ(CrLookValue(kCrFieldFace, 3, 0, s, p), 3u);
        }
}

TEST_F(CrPagesTest, EveryChoiceOfTheTableFieldsMapsBackToItself) {
    const uint32_t fields[] = {kCrFieldHairColour, kCrFieldHairStyle, kCrFieldSkinColour};
    for (uint32_t field : fields)
        for (uint32_t v = 1; v < 3; ++v)
            for (uint32_t p = 1; p <= 10; ++p)
                for (uint32_t s = 0; s < 2; ++s) {
                    const uint32_t n = ConstCharGetAppearanceCount(field, v, p, s);
                    for (uint32_t i = 0; i < n; ++i) {
                        const uint32_t value = CrLookValue(field, i, v, s, p);
                        const uint32_t back = CrLookChoice(field, value, v, s, p);
                        // Two choices may store the same value; the first of them comes back.
                        EXPECT_EQ(CrLookValue(field, back, v, s, p), value) << field << " " << v << " " << p;
                        EXPECT_LE(back, i);
                    }
                }
    // Variant 0 and the other fields store the index.
    EXPECT_EQ(CrLookValue(kCrFieldHairStyle, 7, 0, 1, 4), 7u);
    EXPECT_EQ(CrLookValue(kCrFieldBodyScale, 9, 2, 1, 4), 9u);
    EXPECT_EQ(CrLookChoice(kCrFieldBodyScale, 9, 2, 1, 4), 9u);
}

TEST_F(CrPagesTest, ARandomLookCarriesTheFixedFieldsAndChoicesInRange) {
    for (uint32_t round = 0; round < 20; ++round) {
        const uint32_t v = round % 3, p = 1 + round % 10, s = round & 1;
        const uint32_t look = CrRandomLook(v, p, s);
        if (CrLookChoiceCount(kCrFieldHairColour, v, s, p) == 0 || CrLookChoiceCount(kCrFieldSkinColour, v, s, p) == 0) {
            EXPECT_EQ(look, 0u);
            continue;
        }
        EXPECT_EQ(Unpack(kCrFieldVariant, look), v);
        EXPECT_EQ(Unpack(kCrFieldProfession, look), p);
        EXPECT_EQ(Unpack(kCrFieldSex, look), s);
        EXPECT_LT(Unpack(kCrFieldFace, look) - CrLookValue(kCrFieldFace, 0, v, s, p), 5u);
        EXPECT_LT(CrLookChoice(kCrFieldHairStyle, Unpack(kCrFieldHairStyle, look), v, s, p), 5u);
        const uint32_t hair = CrLookChoice(kCrFieldHairColour, Unpack(kCrFieldHairColour, look), v, s, p);
        uint32_t offered = 0;
        const uint32_t hairs = CrLookChoiceCount(kCrFieldHairColour, v, s, p);
        for (uint32_t i = 0; i < hairs; ++i) offered += CrLookColourOffered(kCrFieldHairColour, i, v, s, p);
        if (offered) {
            EXPECT_EQ(CrLookColourOffered(kCrFieldHairColour, hair, v, s, p), 1u);
        }
    }
    // An empty face or hair style list gives look word 0.
    R().choiceCount = 0;
    EXPECT_EQ(CrRandomLook(1, 3, 0), 0u);
}

// ---- The chapter and profession pages ----------------------------------------------------------

TEST_F(CrPagesTest, TheChapterPageStartsOnChapterThreeAndAppliesEveryChoice) {
    const FrameId page = Page(&CrChapterProc, kCrChildChapter);
    ASSERT_NE(FrameGetChild(page, kCrCardsChild), 0u);
    EXPECT_EQ(context.Chapter(), 3u);
    EXPECT_EQ(FrameSend(FrameGetChild(page, kCrCardsChild), 74, 0, 0), 2);
    Choose(page, 1, 0);
    EXPECT_EQ(context.Chapter(), 2u);
    EXPECT_EQ(context.Variant(), 1u);
    EXPECT_EQ(Count6(), 0u);
    Choose(page, 0, 1); // activated: on to the next page
    EXPECT_EQ(context.Chapter(), 1u);
    EXPECT_EQ(Count6(), 1u);
}

TEST_F(CrPagesTest, ProfessionsOfferedFollowTheChapter) {
    struct Case {
        uint32_t chapter;
        std::vector<uint32_t> professions;
    };
    const Case cases[] = {{1, {1, 2, 3, 4, 5, 6}}, {2, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, {1, 2, 3, 4, 5, 6, 9, 10}}};
    for (const Case& c : cases) {
        uint32_t out[10];
        const uint32_t n = CrProfessionsOffered(c.chapter, out);
        EXPECT_EQ(std::vector<uint32_t>(out, out + n), c.professions) << c.chapter;
    }
}

TEST_F(CrPagesTest, TheProfessionPageListsTheChaptersProfessionsAndRequestsTheChosenOne) {
    context.SetChapter(3);
    const FrameId page = Page(&CrProfessionProc, kCrChildProfession);
    ASSERT_NE(FrameGetChild(page, kCrCardsChild), 0u);
    ASSERT_NE(FrameGetChild(page, kCrProfessionChildText), 0u);
    ASSERT_NE(FrameGetChild(page, kCrProfessionChildName), 0u);
    // Both texts sit on the tooltip window's background.
    EXPECT_TRUE(FrameHasProc(FrameGetChild(page, kCrProfessionChildText), &UiCtlTipProc));
    EXPECT_TRUE(FrameHasProc(FrameGetChild(page, kCrProfessionChildName), &UiCtlTipProc));
    // Card 7 of chapter 3's list is profession 10.
    Choose(page, 7, 1);
    EXPECT_EQ(Requested(), 10u);
    EXPECT_EQ(Count6(), 1u);
    // Chapter 2 does not offer profession 10: the context falls back to profession 1 and the
    // page lists chapter 2's professions (card 7 is profession 8).
    context.SetProfession(10);
    context.SetChapter(2);
    EXPECT_EQ(Requested(), 1u);
    Choose(page, 7, 0);
    EXPECT_EQ(Requested(), 8u);
    // A profession of chapter 0 is kept.
    context.SetProfession(4);
    context.SetChapter(1);
    EXPECT_EQ(Requested(), 4u);
    Choose(page, 6, 0); // chapter 1 lists six professions only
    EXPECT_EQ(Requested(), 4u);
}

// ---- The sex page ----------------------------------------------------------------------------

TEST_F(CrPagesTest, WithoutRenderTargetsTheSexCardsShowTheBackgroundsAndNothingIsDrawn) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) & ~0x80000u);
    const FrameId page = Page(&SpySexProc, kCrChildSex);
    ASSERT_NE(SexPage(), nullptr);
    EXPECT_FALSE(SexPage()->Portraits());
    EXPECT_EQ(SexPage()->CardMaterial(0), SexPage()->m_quadMaterials[0]);
    Advance(0.1f);
    EXPECT_EQ(SexPage()->Drawn(), 0u);
    const uint32_t other = context.Sex() ^ 1u;
    Choose(page, other, 1);
    EXPECT_EQ(context.Sex(), other);
    EXPECT_EQ(Count6(), 1u);
}

TEST_F(CrPagesTest, WithRenderTargetsBothPortraitsAreDrawnEveryFrame) {
    Caps(GrDeviceGetProperty(HGrDevice::None, 19) | 0x80000u);
    Page(&SpySexProc, kCrChildSex);
    ASSERT_NE(SexPage(), nullptr);
    ASSERT_TRUE(SexPage()->Portraits());
    EXPECT_NE(SexPage()->CardMaterial(1), SexPage()->m_quadMaterials[1]);
    const uint32_t before = SexPage()->Drawn();
    Step(0.016f);
    EXPECT_EQ(SexPage()->Drawn(), before + 2);
    // A device reset while the page shows: new portraits on the next frame, still drawn.
    const HGrMaterial old = SexPage()->CardMaterial(0);
    GrDeviceReset(HGrDevice::None);
    Step(0.016f);
    ASSERT_TRUE(SexPage()->Portraits());
    EXPECT_NE(SexPage()->CardMaterial(0), old);
    EXPECT_EQ(SexPage()->Drawn(), before + 4);
}

// ---- The appearance pickers ------------------------------------------------------------------

TEST_F(CrPagesTest, ArrowKeysMoveThroughTheGridAndWrap) {
    struct Case {
        uint32_t from, count, key, to;
    };
    const Case cases[] = {{1, 7, 31, 5}, {5, 7, 28, 1}, {0, 7, 29, 6}, {6, 7, 30, 0}, {2, 7, 28, 6},
                          {3, 7, 28, 3}, {4, 7, 31, 0}, {2, 7, 31, 6}, {0, 1, 28, 0}, {0, 16, 31, 12},
                          {9, 7, 30, 0}}; // a stored choice beyond the grid counts as the last one
    for (const Case& c : cases) EXPECT_EQ(CrPickKey(c.from, c.count, c.key), c.to) << c.from << " " << c.key;
}

TEST_F(CrPagesTest, TheGridPlacesRowsFromTheTopAndSizesByRows) {
    EXPECT_EQ(CrPickCell(0, 200).x, 8.0f);
    EXPECT_EQ(CrPickCell(0, 200).y, 200.0f - 73.0f - 23.0f);
    EXPECT_EQ(CrPickCell(5, 200).x, 81.0f);
    EXPECT_EQ(CrPickCell(5, 200).y, 200.0f - 146.0f - 23.0f);
    EXPECT_EQ(CrPickSize(7).w, 308.0f);
    EXPECT_EQ(CrPickSize(7).h, 2 * 73.0f + 27.0f);
    EXPECT_EQ(CrPickSize(16).h, 4 * 73.0f + 27.0f);
}

TEST_F(CrPagesTest, AClosedPickerOnlyGoesStaleAndReloadsOnePortraitPer32ndWhenOpened) {
    R().choiceCount = 16;
    context.SetChapter(1);
    context.SetPage(3);
    const CrPickerArgs args{&context, kCrFieldFace, 4};
    const CrPickerArgs* pointer = &args;
    const FrameId picker = FrameCreate(holder, 256, 2, &CrAppearancePickProc, reinterpret_cast<intptr_t>(pointer),
                                       L"FaceType");
    ASSERT_NE(picker, 0u);
    ASSERT_NE(FrameGetChildByName(picker, L"Face16"), 0u);
    Dolls().log.clear();
    // Closed: another field's change only marks the portraits stale.
    context.SetLookField(kCrFieldHairStyle, 2);
    Advance(0.5f, 1.0f / 32.0f);
    EXPECT_TRUE(Looks().empty());
    // Opened: one portrait per 1/32 s in grid order (frames of 32 ms, the clock counting whole
    // milliseconds), sixteen in about half a second.
    FrameSend(picker, kCrPickMsgOpen, 1, 0);
    for (uint32_t i = 1; i <= 16; ++i) {
        Step(0.032f);
        EXPECT_EQ(Looks().size(), i);
    }
    Advance(0.2f);
    const auto looks = Looks();
    ASSERT_EQ(looks.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        const FrameId portrait = FrameGetChild(picker, kCrPickChildPortrait + i);
        EXPECT_EQ(looks[i].first, portrait);
        const uint32_t look = looks[i].second;
        EXPECT_EQ(DollLook(portrait), look);
        EXPECT_EQ(Unpack(kCrFieldFace, look), CrLookValue(kCrFieldFace, i, 0, context.Sex(), context.Profession()));
        EXPECT_EQ(Unpack(kCrFieldBodyScale, look), 15u);
        EXPECT_EQ(Unpack(kCrFieldHairStyle, look), 2u);
    }
    // A key moves the choice of the open picker (choice 1 -> 5 with key 31 on a full grid: 13).
    context.SetLookField(kCrFieldFace, 1);
    PressKey(31);
    EXPECT_EQ(context.GetLookField(kCrFieldFace), 13u);
}

TEST_F(CrPagesTest, TheAppearanceGroupOpensTheHairStylesAndThePickerUnderTheMouse) {
    context.SetPage(3);
    const FrameId group = Page(&CrAppearanceProc, kCrChildAppearance);
    for (const wchar_t* name : {L"SkinColor", L"HairStyle", L"HairColor", L"FaceType"})
        ASSERT_NE(FrameGetChildByName(group, name), 0u) << name;
    auto isOpen = [&](const wchar_t* name) {
        const FrameId background = FrameGetChild(FrameGetChildByName(group, name), kCrPickChildBackground);
        Advance(0.6f);
        return FrameGetAlpha(background) > 0.5f;
    };
    EXPECT_TRUE(isOpen(L"HairStyle"));
    EXPECT_FALSE(isOpen(L"FaceType"));
    const uint32_t hover[2] = {uint32_t(FrameGetChild(FrameGetChildByName(group, L"FaceType"), kCrPickChildPortrait)),
                               0};
    Broadcast(kFrameMsgMouseFrame, hover);
    EXPECT_TRUE(isOpen(L"FaceType"));
    EXPECT_FALSE(isOpen(L"HairStyle"));
}

// ---- The body scale page ---------------------------------------------------------------------

TEST_F(CrPagesTest, TheBodyScaleSliderStoresFourSignedBits) {
    const FrameId page = Page(&CrBodyScaleProc, kCrChildBodyScale);
    const FrameId slider = FrameGetChild(page, kCrBodyChildSlider);
    ASSERT_NE(slider, 0u);
    struct Case {
        int32_t value;
        uint32_t bits;
    };
    for (const Case c : {Case{-8, 8}, Case{-1, 15}, Case{0, 0}, Case{7, 7}}) {
        FrameNotify(slider, 7, intptr_t(c.value), 0);
        EXPECT_EQ((context.GetLook() >> 1) & 15u, c.bits) << c.value;
        EXPECT_EQ(CrBodyScaleOf(context.GetLookField(kCrFieldBodyScale)), c.value);
        int32_t shown = 99;
        FrameSend(slider, 72, 0, reinterpret_cast<intptr_t>(&shown));
        EXPECT_EQ(shown, c.value);
    }
}

TEST_F(CrPagesTest, TheThumbModelKeepsTheTexturesRightEndUnstretched) {
    float v[kCrThumbVertices * 5];
    CrThumbVertices(FrameRect{0, 10, 400, 42}, v);
    const float e = 0.5f / 400.0f;
    const float expected[kCrThumbVertices][5] = {
        {0, 10, 0, e, 1.0f / 64}, {313, 10, 0, 0.8300781f, 1.0f / 64}, {400, 10, 0, 1 - e, 1.0f / 64},
        {0, 42, 0, e, 63.0f / 64}, {313, 42, 0, 0.8300781f, 63.0f / 64}, {400, 42, 0, 1 - e, 63.0f / 64}};
    for (uint32_t i = 0; i < kCrThumbVertices; ++i)
        for (uint32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(v[i * 5 + k], expected[i][k]) << i << " " << k;
    // Four triangles over the two quads, every vertex used.
    std::vector<uint32_t> uses(kCrThumbVertices, 0);
    for (uint16_t index : kCrThumbTriangles) ++uses.at(index);
    for (uint32_t i = 0; i < kCrThumbVertices; ++i) EXPECT_GT(uses[i], 0u) << i;
}

TEST_F(CrPagesTest, TheSliderGivesThePageItsThumbModelWhoseTextureSways) {
    const FrameId scene = Create(&ExtentSceneProc, 0, 5, 0, L"Scene");
    context.Init(scene);
    const FrameId page = Page(&SpyBodyProc, kCrChildBodyScale);
    const FrameId slider = FrameGetChild(page, kCrBodyChildSlider);
    ASSERT_NE(slider, 0u);
    Advance(1.2f);
    ASSERT_NE(BodyPage(), nullptr);
    const HGrModel thumb = BodyPage()->m_thumb;
    ASSERT_NE(thumb, HGrModel::None);
    // The page holds the model the slider draws.
    const HGrModel* drawn = nullptr;
    ASSERT_EQ(FrameGetLayerModels(slider, 5, &drawn), 1u);
    EXPECT_EQ(GrModelFromHandle(drawn[0]), GrModelFromHandle(thumb));
    GrGeoset* geoset = GrGeosetFromObject(GrModelGetPartGeometry(GrModelFromHandle(thumb), 0));
    ASSERT_NE(geoset, nullptr);
    EXPECT_EQ(GrGeosetGetVertexCount(geoset), kCrThumbVertices);
    EXPECT_EQ(GrGeosetGetIndexCount(geoset), kCrThumbIndices);
    // Every frame the texture is shifted along u by the wobble of the time so far.
    for (int round = 0; round < 3; ++round) {
        Step(0.1f);
        uint32_t n = 0;
        const GrMatrix* slots = GrModelGetTextureSlots(GrModelFromHandle(BodyPage()->m_thumb), &n);
        ASSERT_GE(n, 1u);
        EXPECT_NEAR(slots[0].m[0][3], CrThumbWobble(BodyPage()->m_elapsed), 1e-6f);
        EXPECT_FLOAT_EQ(slots[0].m[1][3], 0.0f);
    }
    EXPECT_NE(CrThumbWobble(0.1f), CrThumbWobble(0.2f));
    // A redrawn slider hands over a new thumb; the page lets the old one go.
    FrameInvalidate(slider);
    Step(0.016f);
    ASSERT_EQ(FrameGetLayerModels(slider, 5, &drawn), 1u);
    EXPECT_EQ(GrModelFromHandle(drawn[0]), GrModelFromHandle(BodyPage()->m_thumb));
}

// ---- The equipment colours ------------------------------------------------------------------

// The creation page hands the colour picker its record and selections through the neighbour
// table, so the two layouts must agree.
static_assert(sizeof(CrSwatchRecord) == sizeof(GmCtlColorPickCreate));
static_assert(offsetof(CrSwatchRecord, count) == offsetof(GmCtlColorPickCreate, count));
static_assert(offsetof(CrSwatchRecord, rows) == offsetof(GmCtlColorPickCreate, rows));
static_assert(offsetof(CrSwatchRecord, selected) == offsetof(GmCtlColorPickCreate, selected));
static_assert(sizeof(CrSwatchSelection) == sizeof(GmCtlColorPickValues));
static_assert(offsetof(CrSwatchSelection, selected) == offsetof(GmCtlColorPickValues, selected));

namespace {
// The swatch a player presses (the picker's own press) and the one the grid shows selected.
void PressSwatch(FrameId swatches, uint32_t index) { FrameSend(swatches, 71, intptr_t(index), 0); }
uint32_t SelectedSwatch(FrameId swatches) {
    uint32_t v = 99;
    FrameSend(swatches, 70, reinterpret_cast<intptr_t>(&v), 0);
    return v;
}
} // namespace

TEST_F(CrPagesTest, ChoosingAHeadColourChecksShowHeadAndSetsTheOption) {
    context.SetPage(4);
    const FrameId group = Page(&CrItemColorProc, kCrChildItemColor);
    const FrameId head = FrameGetChildByName(group, L"Head");
    ASSERT_NE(head, 0u);
    ASSERT_NE(FrameGetChildByName(group, L"FeetLabel"), 0u);
    for (const wchar_t* piece : {L"Head", L"Torso", L"Legs", L"Hands", L"Feet"})
        EXPECT_TRUE(FrameHasProc(FrameGetChildByName(group, piece), &UiCtlTipProc)) << piece;
    const FrameId check = FrameGetChild(head, kCrColorPickChildShowHead);
    ASSERT_NE(check, 0u);
    CtlBtnMarkMetrics mark{};
    EXPECT_EQ(FrameSend(check, 80, 0, reinterpret_cast<intptr_t>(&mark)), 1);
    EXPECT_EQ(mark.height, 16.0f);
    EXPECT_EQ(mark.width, 16.0f);
    EXPECT_EQ(mark.gap, 2.0f);
    context.ClearFlags(kCrFlagShowHead);
    PressSwatch(FrameGetChild(head, kCrColorPickChildSwatches), 3);
    EXPECT_EQ(context.GetSlotColour(0), CrCreationColour(3));
    EXPECT_NE(context.TestFlags(kCrFlagShowHead), 0u);
    uint32_t checked = 0;
    FrameSend(check, 72, 0, reinterpret_cast<intptr_t>(&checked));
    EXPECT_EQ(checked, 1u);
    // Unchecking clears the option; another piece's colour leaves it alone.
    FrameNotify(check, 8, 0, 0);
    EXPECT_EQ(context.TestFlags(kCrFlagShowHead), 0u);
    const FrameId legs = FrameGetChildByName(group, L"Legs");
    PressSwatch(FrameGetChild(legs, kCrColorPickChildSwatches), 5);
    EXPECT_EQ(context.GetSlotColour(2), CrCreationColour(5));
    EXPECT_EQ(context.TestFlags(kCrFlagShowHead), 0u);
    // The pickers are told the colour's swatch and the item shown on the piece.
    FrameSend(legs, kCrColorPickMsgDye, intptr_t(CrCreationColour(6)), 0);
    EXPECT_EQ(SelectedSwatch(FrameGetChild(legs, kCrColorPickChildSwatches)), 6u);
    FrameSend(legs, kCrColorPickMsgItem, 55, 0);
    uint32_t shown = 0;
    FrameSend(FrameGetChild(legs, kCrColorPickChildIcon), 70, reinterpret_cast<intptr_t>(&shown), 0);
    EXPECT_EQ(shown, 55u);
}

TEST_F(CrPagesTest, ShowingAPiecesColourIsNotAChoice) {
    context.SetPage(4);
    const FrameId group = Page(&CrItemColorProc, kCrChildItemColor);
    const FrameId head = FrameGetChildByName(group, L"Head");
    const FrameId swatches = FrameGetChild(head, kCrColorPickChildSwatches);
    ASSERT_NE(swatches, 0u);
    EXPECT_EQ(SelectedSwatch(swatches), CrCreationColourIndex(context.GetSlotColour(0))) << "the piece's colour";
    EXPECT_NE(FrameGetChild(swatches, 7), 0u) << "a grid of the eight creation colours";
    context.SetSlotColour(0, CrCreationColour(1));
    context.ClearFlags(kCrFlagShowHead);
    // The head's colour shown again (as the group does when a slot's item changes): the swatch is
    // selected, but neither the colour nor the show-head option changes.
    FrameSend(head, kCrColorPickMsgDye, intptr_t(CrCreationColour(4)), 0);
    EXPECT_EQ(SelectedSwatch(swatches), 4u);
    EXPECT_EQ(context.GetSlotColour(0), CrCreationColour(1));
    EXPECT_EQ(context.TestFlags(kCrFlagShowHead), 0u);
    uint32_t checked = 9;
    FrameSend(FrameGetChild(head, kCrColorPickChildShowHead), 72, 0, reinterpret_cast<intptr_t>(&checked));
    EXPECT_EQ(checked, 0u);
    // A colour that is not a creation colour leaves the selection as it was.
    FrameSend(head, kCrColorPickMsgDye, intptr_t(0x12345), 0);
    EXPECT_EQ(SelectedSwatch(swatches), 4u);
}

TEST_F(CrPagesTest, AHeadItemThatCannotBeDyedHidesTheSwatches) {
    const FrameId group = Page(&CrItemColorProc, kCrChildItemColor);
    const FrameId head = FrameGetChildByName(group, L"Head");
    const FrameId swatches = FrameGetChild(head, kCrColorPickChildSwatches);
    struct Case {
        uint32_t type;
        bool shown;
    };
    for (const Case c : {Case{6, false}, Case{4, true}, Case{9, false}}) {
        R().itemType = c.type;
        FrameSend(head, kCrColorPickMsgItem, 77, 0);
        EXPECT_EQ(FrameIsShown(swatches) != 0, c.shown) << c.type;
    }
    // Other pieces always keep their swatches.
    R().itemType = 6;
    const FrameId torso = FrameGetChildByName(group, L"Torso");
    FrameSend(torso, kCrColorPickMsgItem, 78, 0);
    EXPECT_NE(FrameIsShown(FrameGetChild(torso, kCrColorPickChildSwatches)), 0u);
}

// ---- The preview doll ------------------------------------------------------------------------

class CrDollTest : public CrPagesTest {
protected:
    void SetUp() override {
        CrPagesTest::SetUp();
        scene = Create(&SceneProc, 0, 5, 0, L"Scene");
        context.Init(scene);
        CrItemFilesClear();
    }
    // The last item the scene was given for an equipment slot (-1: none sent).
    static int64_t SceneSlot(uint32_t slot) {
        for (auto it = R().sceneSlots.rbegin(); it != R().sceneSlots.rend(); ++it)
            if (it->second == slot) return int64_t(it->first);
        return -1;
    }
    static uint32_t Listed(FrameId doll) {
        uint32_t slots[9];
        return CrDownloadListed(FrameGetChild(doll, kCrDollChildDownload), slots, 9);
    }
    FrameId scene = 0;
};

TEST_F(CrDollTest, WeaponsShowOnPageFourAndTheHeadOnlyWithTheShowHeadOption) {
    // Items without content files (model 0) are ready at once.
    for (uint32_t item : {101u, 102u, 103u}) R().items[item] = ItemCliLook{0, 1, 0, 0, 0, 0};
    R().equipped = {{0, 101}, {4, 102}, {2, 103}};
    context.SetPage(3);
    const FrameId doll = Page(&CrAppearanceDollProc, kCrChildDoll);
    EXPECT_EQ(SceneSlot(0), 0);   // weapon: not on page 3
    EXPECT_EQ(SceneSlot(4), 0);   // head: not on page 3
    EXPECT_EQ(SceneSlot(2), 103); // torso
    context.ClearFlags(kCrFlagShowHead);
    context.SetPage(4);
    EXPECT_EQ(SceneSlot(0), 101);
    EXPECT_EQ(SceneSlot(4), 0);
    context.SetFlags(kCrFlagShowHead);
    EXPECT_EQ(SceneSlot(4), 102);
    context.SetPage(5);
    EXPECT_EQ(SceneSlot(0), 0);
    EXPECT_EQ(SceneSlot(4), 0);
    EXPECT_EQ(Listed(doll), 0u);
}

TEST_F(CrDollTest, AnItemWaitingForItsFilesShowsNothingAndAnIconUntilItIsGone) {
    R().items[201] = ItemCliLook{987654321u, 1, 0, 0, 0, 0}; // a file that never arrives
    R().equipped = {{3, 201}};
    context.SetPage(4);
    const FrameId doll = Page(&CrAppearanceDollProc, kCrChildDoll);
    EXPECT_EQ(SceneSlot(3), 0);
    EXPECT_EQ(Listed(doll), 1u);
    uint32_t ready = 0;
    EXPECT_EQ(CrItemFilesCount(&ready), 1u);
    EXPECT_EQ(ready, 0u);
    Advance(0.2f);
    EXPECT_EQ(Listed(doll), 1u);
    // The server takes the item off: the slot shows nothing and the icon goes.
    R().equipped.clear();
    Step(0.016f);
    EXPECT_EQ(SceneSlot(3), 0);
    EXPECT_EQ(Listed(doll), 0u);
}

TEST_F(CrDollTest, AnItemAppearsOnceItsFileIsStoredAndTheOtherIconsSlideAlong) {
    constexpr uint32_t kLateFile = 987650001u, kMissingFile = 987650002u;
    R().items[401] = ItemCliLook{kLateFile, 1, 0, 0, 0, 0};
    R().items[402] = ItemCliLook{kMissingFile, 1, 0, 0, 0, 0};
    R().equipped = {{2, 401}, {3, 402}};
    context.SetPage(4);
    const FrameId doll = Page(&CrAppearanceDollProc, kCrChildDoll);
    const FrameId panel = FrameGetChild(doll, kCrDollChildDownload);
    EXPECT_EQ(SceneSlot(2), 0);
    EXPECT_EQ(SceneSlot(3), 0);
    uint32_t slots[9];
    ASSERT_EQ(CrDownloadListed(panel, slots, 9), 2u);
    EXPECT_EQ(slots[0], 2u); // the torso waits first, the hands after it
    Advance(1.1f);
    const FrameId torsoIcon = FrameGetChild(panel, 2 + 1), handsIcon = FrameGetChild(panel, 3 + 1);
    ASSERT_NE(torsoIcon, 0u);
    ASSERT_NE(handsIcon, 0u);
    const float first = FrameGetFrameRect(torsoIcon).x1, second = FrameGetFrameRect(handsIcon).x1;
    EXPECT_FLOAT_EQ(second - first, 28.0f);
    // The torso's file arrives (stored in the content archive as the downloader would).
    int error = -1;
    const HFile file = FileOpenArchiveFile(HArchive::None, kLateFile, 0, kFileAccessWrite, &error);
    ASSERT_NE(file, HFile::None) << error;
    const uint8_t bytes[16] = {1, 2, 3, 4};
    ASSERT_EQ(FileWriteAll(file, bytes, sizeof bytes), 1);
    HandleClose(file);
    // The archive reads on its own threads: frames run until the doll sees the file (bounded).
    // How many frames that takes depends on the machine, and the frame clock smooths each
    // step against the earlier ones, so these frames step as long as Advance's do: the
    // animation time the Advance below hands out is then the same however many ran.
    constexpr float kTick = 0.05f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SceneSlot(2) != 401 && std::chrono::steady_clock::now() < deadline) Step(kTick);
    EXPECT_EQ(SceneSlot(2), 401);
    EXPECT_EQ(SceneSlot(3), 0);
    ASSERT_EQ(CrDownloadListed(panel, slots, 9), 1u);
    EXPECT_EQ(slots[0], 3u);
    uint32_t ready = 0;
    EXPECT_EQ(CrItemFilesCount(&ready), 2u);
    EXPECT_EQ(ready, 1u);
    // The torso's icon fades away; the hands' icon slides into the first place.
    Advance(1.1f, kTick);
    EXPECT_FALSE(FrameIsValid(torsoIcon) && FrameGetAlpha(torsoIcon) > 0.01f);
    EXPECT_FLOAT_EQ(FrameGetFrameRect(handsIcon).x1, first);
    // Nothing asks for the file again once it is ready.
    R().sceneSlots.clear();
    Advance(0.2f);
    EXPECT_EQ(SceneSlot(2), -1);
}

TEST_F(CrDollTest, AnUnknownItemShowsAsNothingAndAnotherProfessionEmptiesEverySlotFirst) {
    R().items[301] = ItemCliLook{0, 1, 0, 0, 0, 0};
    R().equipped = {{2, 999}, {3, 301}};
    context.SetPage(1);
    Page(&CrAppearanceDollProc, kCrChildDoll);
    EXPECT_EQ(SceneSlot(2), 0); // unknown to the item service
    EXPECT_EQ(SceneSlot(3), 301);
    R().sceneSlots.clear();
    context.SetProfession(context.Profession() == 2 ? 3 : 2);
    context.SetLookField(kCrFieldFace, 1);
    ASSERT_GE(R().sceneSlots.size(), 9u);
    for (uint32_t e = 0; e < 9; ++e) EXPECT_EQ(R().sceneSlots[e], std::make_pair(0u, e));
    EXPECT_EQ(SceneSlot(3), 301);
    ASSERT_FALSE(R().sceneLooks.empty());
    EXPECT_EQ(R().sceneLooks.back(), context.GetLook());
}

} // namespace

} // namespace uichar_cr_pages_test
