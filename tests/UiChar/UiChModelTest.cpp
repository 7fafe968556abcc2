// Character preview model: look changes kept in place or rebuilt, the animation sets, the fade,
// the random start, the render list's own references, the height range, the current instance
// and destruction, with the composite and model neighbours as recorders.
#include "Engine/Gr/GrTest.h"
#include "Ui/Char/UiChModel.h"

#include "Base/rtl/Handle.h"
#include "Const/ConstItem.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/UiNeighbours.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uichar_ui_ch_model_test {

namespace {

// A stand-in object behind the recorder's composite and model handles.
struct FakeObject : CRefObject {
    explicit FakeObject(uint32_t* alive) : m_alive(alive) { ++*m_alive; }
    ~FakeObject() override { --*m_alive; }
    uint32_t* m_alive;
};

struct Recorder {
    uint32_t alive = 0;          // fake composites and models not yet destroyed
    uint32_t created = 0;        // composites created
    uint32_t acceptLook = 0;     // the answer of a look change
    uint32_t noModel = 0;        // creation yields no model
    std::vector<uint32_t> looks; // looks given to the composite
    std::vector<float> scales;   // the scale factor answered per look change
    std::vector<std::pair<uint32_t, uint32_t>> played; // {index, flags}
    std::vector<std::pair<HModel, uint32_t>> opacity;
    std::vector<float> rendered;                       // seconds per drawing
    std::vector<std::vector<uint32_t>> items;          // {item, colour, dye}
    uintptr_t current = 0;
    uint32_t clears = 0;
    HGrModel quad = HGrModel::None; // what a drawing yields
    float modelScale = 2.0f;
    std::map<uint32_t, uint32_t> sequenceFirst; // id -> first index (count 3)
};
Recorder* g = nullptr;

uintptr_t Fake() {
    return reinterpret_cast<uintptr_t>(HandleCreate(new FakeObject(&g->alive), "Fake", HandleTagUnchecked));
}
uintptr_t CreatePlayer(uint32_t, uint32_t, uint32_t look, const Vector3&, HModel* model, float*) {
    ++g->created;
    g->looks.push_back(look);
    *model = g->noModel ? HModel::None : HModel(Fake());
    return Fake();
}
uint32_t SetLook(uintptr_t, uint32_t look, float* scale) {
    g->looks.push_back(look);
    if (scale) {
        // body scale field (bits 1-4, signed): -8 answers 0.5, +7 answers 1.5, others 1
        const uint32_t f = (look >> 1) & 0xF;
        *scale = f == 8 ? 0.5f : f == 7 ? 1.5f : 1.0f;
    }
    return g->acceptLook;
}
void SetItem(uintptr_t, uint32_t item, uint32_t colour, uint32_t dye) { g->items.push_back({item, colour, dye}); }
void ClearItems(uintptr_t) { ++g->clears; }
void SetCurrent(uintptr_t c) { g->current = c; }
void Range(HModel, uint32_t id, uint32_t* count, uint32_t* first) {
    auto it = g->sequenceFirst.find(id);
    *count = it == g->sequenceFirst.end() ? 0 : 3;
    *first = it == g->sequenceFirst.end() ? 0 : it->second;
}
uint32_t Info(HModel, uint32_t index, ModelSequenceInfo* info) {
    info->id = 0;
    info->duration = 1.0f + float(index);
    info->value = 0;
    return 1;
}
void PlayIndex(HModel, uint32_t index, uint32_t flags) { g->played.push_back({index, flags}); }
void Opacity(HModel m, uint32_t o) { g->opacity.push_back({m, o}); }
void Render(HModel, Array<HGrModel>* out, float seconds, uint32_t) {
    g->rendered.push_back(seconds);
    if (out && g->quad != HGrModel::None) out->Add(g->quad);
}
uint32_t HasGraphics(HModel m) { return m != HModel::None ? 1 : 0; }
float Scale(HModel) { return g->modelScale; }
uint32_t Unpack(uint32_t field, uint32_t word) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (word >> kShift[field]) & ((1u << kWidth[field]) - 1) : 0;
}
uint32_t Pack(uint32_t field, uint32_t value) {
    static const uint32_t kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const uint32_t kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    return field < 8 ? (value & ((1u << kWidth[field]) - 1)) << kShift[field] : 0;
}

constexpr uint32_t kIdle = 0x8985FC38u;

class UiChModelTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        g = &rec;
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.CompositePlayerCreate = &CreatePlayer;
        t.CompositePlayerSetAppearance = &SetLook;
        t.CompositePlayerSetItem = &SetItem;
        t.CompositePlayerClearItems = &ClearItems;
        t.CompositeSetCurrentPlayer = &SetCurrent;
        t.ModelGetSequenceRange = &Range;
        t.ModelGetSequenceInfo = &Info;
        t.ModelPlaySequenceIndex = &PlayIndex;
        t.ModelSetOpacity = &Opacity;
        t.ModelRender = &Render;
        t.ModelHasGraphics = &HasGraphics;
        t.ModelGetScale = &Scale;
        t.CharCliUnpackAppearanceField = &Unpack;
        t.CharCliPackAppearanceField = &Pack;
        UiNeighboursSet(&t);
        rec.sequenceFirst[kIdle] = 10;
        rec.sequenceFirst[0x7F6FAA22u] = 20;
        const Rect r{-1.0f, -1.0f, 1.0f, 1.0f};
        texture = GrTextureCreate(ImgFormat::Argb8888, ImgSize{8, 8}, 0, 0);
        const uint32_t op = 0;
        material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 0);
        rec.quad = GrModelCreateQuad(r, 0, 1.0f, material);
    }
    void TearDown() override {
        if (rec.quad != HGrModel::None) GrModelClose(rec.quad);
        if (material != HGrMaterial::None) GrMaterialClose(material);
        if (texture != HGrTexture::None) GrTextureClose(texture);
        UiNeighboursSet(nullptr);
        g = nullptr;
        UiHarness::TearDown();
    }
    Recorder rec;
    HGrMaterial material = HGrMaterial::None;
    HGrTexture texture = HGrTexture::None;
};

} // namespace

TEST_F(UiChModelTest, LookTakenInPlaceKeepsModelAndAnimation) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    ASSERT_NE(p->Model(), HModel::None);
    ASSERT_EQ(rec.played.size(), 1u);
    EXPECT_GE(rec.played[0].first, 10u);
    EXPECT_LT(rec.played[0].first, 13u);
    EXPECT_EQ(rec.played[0].second, 0u);
    p->Render(0.25f, nullptr);
    p->Render(0.25f, nullptr);
    const HModel model = p->Model();
    rec.acceptLook = 1;
    p->SetLook(0x200);
    EXPECT_EQ(p->Model(), model);
    EXPECT_EQ(rec.created, 1u);
    EXPECT_EQ(rec.played.size(), 1u);
    EXPECT_FLOAT_EQ(p->AnimationTime(), 0.5f);
    EXPECT_EQ(p->Look(), 0x200u);

    // A look the composite cannot take is rebuilt; the animation continues by its time.
    rec.acceptLook = 0;
    p->SetLook(0x300);
    EXPECT_EQ(rec.created, 2u);
    EXPECT_NE(p->Model(), model);
    ASSERT_EQ(rec.played.size(), 2u);
    EXPECT_EQ(rec.played[1].second, 2u);
    EXPECT_FLOAT_EQ(p->AnimationTime(), 0.5f);
    rec.rendered.clear();
    p->Render(0.1f, nullptr);
    ASSERT_EQ(rec.rendered.size(), 1u);
    EXPECT_NEAR(rec.rendered[0], 0.6f, 1e-5f);
    EXPECT_EQ(rec.alive, 2u); // one composite, one model
    p->Release();
    EXPECT_EQ(rec.alive, 0u);
}

TEST_F(UiChModelTest, InvisibleModelIsNotDrawnButItsTimeRuns) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    p->SetTargetOpacity(0.0f);
    p->Render(0.1f, nullptr);
    EXPECT_NEAR(p->Opacity(), 0.6f, 1e-5f);
    ASSERT_EQ(rec.opacity.size(), 1u);
    EXPECT_EQ(rec.opacity[0].second, 153u);
    EXPECT_EQ(rec.rendered.size(), 1u);
    p->Render(0.2f, nullptr); // 0.6 - 0.8 stops at 0
    EXPECT_EQ(p->Opacity(), 0.0f);
    EXPECT_EQ(rec.opacity.back().second, 0u);
    EXPECT_EQ(rec.rendered.size(), 1u);
    EXPECT_TRUE(p->RenderList().Empty());
    p->Render(0.5f, nullptr);
    EXPECT_EQ(rec.rendered.size(), 1u);
    EXPECT_EQ(rec.opacity.size(), 2u);
    EXPECT_NEAR(p->AnimationTime(), 0.8f, 1e-5f);
    // Fading in again draws.
    p->SetTargetOpacity(1.0f);
    p->Render(0.5f, nullptr);
    EXPECT_EQ(p->Opacity(), 1.0f);
    EXPECT_EQ(rec.rendered.size(), 2u);
    p->Release();
}

TEST_F(UiChModelTest, AnimationSets) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    rec.played.clear();
    p->PlayAnimation(0, 4); // empty: the idle set
    ASSERT_EQ(rec.played.size(), 1u);
    EXPECT_GE(rec.played[0].first, 10u);
    EXPECT_LT(rec.played[0].first, 13u);
    EXPECT_EQ(rec.played[0].second, 4u);
    EXPECT_FLOAT_EQ(p->SequenceDuration(), 1.0f + float(rec.played[0].first));
    p->PlayAnimation(3, 0);
    EXPECT_GE(rec.played[1].first, 20u);
    EXPECT_LT(rec.played[1].first, 23u);
    // An id the model does not have plays index 0.
    const uint32_t unknown = 0x1234;
    p->SetAnimationSet(2, 1, &unknown);
    p->PlayAnimation(2, 0);
    EXPECT_EQ(rec.played[2].first, 0u);
    EXPECT_EQ(p->AnimationTime(), 0.0f);
    // The starting sets.
    EXPECT_EQ(p->AnimationSet(0).Count(), 0u);
    EXPECT_EQ(p->AnimationSet(1)[0], kIdle);
    EXPECT_EQ(p->AnimationSet(6)[0], 0x372E7A83u);
    p->Release();
}

TEST_F(UiChModelTest, RandomStartsDiffer) {
    CCharPreviewModel* a = CCharPreviewModel::Create();
    CCharPreviewModel* b = CCharPreviewModel::Create();
    a->SetLook(0x100);
    b->SetLook(0x100);
    // Several pairs: two draws of the same 50 agree now and then; never in all of them.
    uint32_t differ = 0;
    for (int i = 0; i < 8; ++i) {
        a->PlayAnimation(1, 0);
        b->PlayAnimation(1, 0);
        a->RequestRandomStart();
        b->RequestRandomStart();
        a->Render(0.016f, nullptr);
        b->Render(0.016f, nullptr);
        EXPECT_EQ(a->Flags() & 1u, 0u);
        EXPECT_LE(a->AnimationTime(), a->SequenceDuration() * 0.49f + 1e-4f);
        if (a->AnimationTime() / a->SequenceDuration() != b->AnimationTime() / b->SequenceDuration()) ++differ;
    }
    EXPECT_GT(differ, 0u);
    a->Release();
    b->Release();
}

TEST_F(UiChModelTest, RenderListHoldsItsOwnReferences) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    Array<HGrModel> out;
    p->Render(0.016f, &out);
    ASSERT_EQ(out.Count(), 1u);
    ASSERT_EQ(p->RenderList().Count(), 1u);
    EXPECT_NE(out[0], rec.quad); // a reference of its own
    Array<HGrModel> more;
    p->AppendRenderList(&more);
    ASSERT_EQ(more.Count(), 1u);
    EXPECT_EQ(more[0], out[0]);
    // The drawing's own handle is untouched by releasing the list.
    p->Render(0.016f, nullptr);
    p->Release();
    EXPECT_EQ(GrModelGetQueuedCount(rec.quad), 0u); // still a live handle
}

TEST_F(UiChModelTest, HeightRange) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    float range[2] = {9, 9}, current = 9;
    p->GetHeightRange(range, &current);
    EXPECT_EQ(range[0] + range[1] + current, 0.0f);
    p->SetLook(0x100);
    p->GetHeightRange(range, &current); // nothing drawn yet
    EXPECT_EQ(current, 0.0f);
    p->Render(0.016f, nullptr);
    rec.looks.clear();
    p->GetHeightRange(range, &current);
    ASSERT_EQ(rec.looks.size(), 3u);
    EXPECT_EQ(rec.looks[0], 0x100u | (8u << 1));
    EXPECT_EQ(rec.looks[1], 0x100u | (7u << 1));
    EXPECT_EQ(rec.looks[2], 0x100u);
    EXPECT_GT(current, 0.0f);
    EXPECT_FLOAT_EQ(range[0], current / 2.0f * 0.5f);
    EXPECT_FLOAT_EQ(range[1], current / 2.0f * 1.5f);
    p->Release();
}

TEST_F(UiChModelTest, CurrentInstanceAndDestruction) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    p->MakeCurrent();
    EXPECT_EQ(CCharPreviewModel::Current(), p);
    EXPECT_EQ(rec.current, p->Composite());
    rec.acceptLook = 0;
    p->SetLook(0x200); // the new composite becomes the current one
    EXPECT_EQ(rec.current, p->Composite());
    p->AddRef();
    p->Release();
    EXPECT_EQ(CCharPreviewModel::Current(), p);
    p->Release();
    EXPECT_EQ(CCharPreviewModel::Current(), nullptr);
    EXPECT_EQ(rec.current, 0u);
    EXPECT_EQ(rec.alive, 0u);
}

TEST_F(UiChModelTest, DefaultEquipment) {
    CCharPreviewModel* p = CCharPreviewModel::Create();
    const uint32_t look = Pack(3, 2); // profession 2
    p->SetLook(look);
    p->SetDefaultEquipment(1, 4);
    EXPECT_EQ(rec.clears, 1u);
    uint32_t expected = 0;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        uint32_t second = 0;
        if (ConstItemGetPair(1, 2, slot, &second)) ++expected;
    }
    ASSERT_EQ(rec.items.size(), expected);
    for (const auto& i : rec.items) {
        EXPECT_EQ(i[1], 4u);
        EXPECT_EQ(i[2], 1u);
    }
    // A colour that is not a creation colour is replaced by one; an unknown campaign gives none.
    rec.items.clear();
    p->SetDefaultEquipment(1, 77);
    for (const auto& i : rec.items) EXPECT_TRUE(i[1] >= 2 && i[1] <= 9) << i[1];
    rec.items.clear();
    p->SetDefaultEquipment(9, 4);
    EXPECT_TRUE(rec.items.empty());
    p->Release();
}

// A composite that yields no model (its data did not load) leaves a preview that draws nothing.
TEST_F(UiChModelTest, NoModelDrawsNothing) {
    rec.noModel = 1;
    CCharPreviewModel* p = CCharPreviewModel::Create();
    p->SetLook(0x100);
    EXPECT_EQ(p->Model(), HModel::None);
    Array<HGrModel> out;
    p->Render(0.1f, &out);
    EXPECT_TRUE(out.Empty());
    p->SetSlotItem(5, 2);
    p->SetItem(1, 2, 3);
    float range[2], current;
    p->GetHeightRange(range, &current);
    EXPECT_EQ(current, 0.0f);
    EXPECT_EQ(p->GetScale(), 1.0f);
    p->Release();
    EXPECT_EQ(rec.alive, 0u);
}

} // namespace uichar_ui_ch_model_test
