// The image and image-list controls: measuring, stretch, fit and the two cover modes, point
// mapping both ways, texture transforms, pictures that are missing or failed to load, the
// relayed mouse messages, and misuse.
#include "Engine/Frames/FrTest.h"
#include "tests/support/HvAssertCases.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/Handle.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Gr/GrTex.h"

#include <cmath>

namespace {

// Point mapping through the control's messages 70 and 71.
FramePoint TextureToFrame(FrameId frame, float u, float v) {
    // The control answers by writing through the pointer in the query, and the value returned by
    // FrameSend is ignored. Since out starts at {0, 0}, a control that leaves it alone reads the
    // same as one that answers zero.
    FramePoint out{0, 0};
    const CtlImgPointQuery q{u, v, &out};
    FrameSend(frame, 70, reinterpret_cast<intptr_t>(&q), 0);
    return out;
}
// The inverse of TextureToFrame. The same query struct serves both ways: here its first two fields
// carry a frame point, and the texture point comes back through out.
FramePoint FrameToTexture(FrameId frame, float x, float y) {
    FramePoint out{0, 0};
    const CtlImgPointQuery q{x, y, &out};
    FrameSend(frame, 71, reinterpret_cast<intptr_t>(&q), 0);
    return out;
}

// Builds an image that shows its whole texture: a window of size {1, 1} at origin {0, 0}, followed
// by the natural size.
CtlImgImage Image(HGrMaterial m, float w, float h) { return CtlImgImage{m, {1, 1}, {0, 0}, {w, h}}; }

// The edges are compared with EXPECT, so a wrong edge does not hide the others, and what tells
// which table row failed.
void ExpectRect(const FrameRect& r, float x1, float y1, float x2, float y2, const std::string& what) {
    EXPECT_NEAR(r.x1, x1, 1e-4f) << what;
    EXPECT_NEAR(r.y1, y1, 1e-4f) << what;
    EXPECT_NEAR(r.x2, x2, 1e-4f) << what;
    EXPECT_NEAR(r.y2, y2, 1e-4f) << what;
}

TEST(CtlImgRules, AnImageIsScaledDownToTheAvailableSize) {
    // Each row holds the natural size, the available size and the expected result. One scale, at
    // most 1, serves both sides: 64 by 32 in 200 by 8 scales by 8 / 32 = 0.25 to 16 by 8, while
    // 200 by 200 leaves it at 64 by 32. A side with no space or negative space gives 0 by 0, and a
    // natural side of 0 stays 0 without spoiling the other side.
    struct Case {
        float nw, nh, aw, ah, w, h;
    } cases[] = {
        {64, 32, 32, 100, 32, 16},   {64, 32, 200, 200, 64, 32}, {64, 32, 200, 8, 16, 8},
        {64, 32, 0, 100, 0, 0},      {64, 32, -5, -5, 0, 0},     {0, 0, -5, -5, 0, 0},
        {0, 32, 100, 16, 0, 16},     {64, 0, 32, 100, 32, 0},
    };
    for (const Case& c : cases) {
        const float natural[2] = {c.nw, c.nh};
        const FrameSize s = CtlImgMeasure(natural, c.aw, c.ah);
        EXPECT_FLOAT_EQ(s.w, c.w) << c.nw << "x" << c.nh << " in " << c.aw << "x" << c.ah;
        EXPECT_FLOAT_EQ(s.h, c.h) << c.nw << "x" << c.nh << " in " << c.aw << "x" << c.ah;
    }
}

TEST(CtlImgRules, PlacementByFitMode) {
    const CtlImgImage wide{HGrMaterial::None, {1, 1}, {0, 0}, {200, 100}};
    // This image already shows only the right half of its texture, so its cases prove that the
    // cover window is applied inside the image's own window and does not replace it.
    const CtlImgImage tall{HGrMaterial::None, {0.5f, 1}, {0.5f, 0}, {100, 200}};
    struct Case {
        const char* what;
        uint32_t style;
        // The last case binds this reference to a temporary. Brace initialisation of the aggregate
        // extends the temporary's life to that of the array, so the loop may still read it.
        const CtlImgImage& image;
        float w, h;
        // placed is where the whole picture would lie, even beyond the frame, and drawn is the
        // part inside it. Cover takes the larger of the scales 100 / 200 and 100 / 100, so wide
        // stays 200 by 100 and, centred, runs from x -50 to 150, of which 0 to 100 is drawn. Fit
        // takes the smaller scale, 0.5, and both rectangles are the same.
        FrameRect placed, drawn;
        // The texture window that belongs to drawn. Centred, wide shows 100 of its 200 units
        // starting 50 in: size 0.5, origin 0.25. Tall grows to 200 by 400 and shows 100 of 400, so
        // v has size 0.25 and origin 150 / 400 = 0.375, while u keeps the image's own 0.5 and 0.5.
        float ws[2], wo[2];
    } cases[] = {
        {"stretch", 0, wide, 100, 100, {0, 0, 100, 100}, {0, 0, 100, 100}, {1, 1}, {0, 0}},
        {"fit wide in square", kCtlImgStyleFit, wide, 100, 100, {0, 25, 100, 75}, {0, 25, 100, 75}, {1, 1}, {0, 0}},
        {"fit tall in wide", kCtlImgStyleFit, tall, 200, 100, {75, 0, 125, 100}, {75, 0, 125, 100}, {0.5f, 1}, {0.5f, 0}},
        {"cover centre: the middle half", kCtlImgStyleCoverCentre, wide, 100, 100, {-50, 0, 150, 100},
         {0, 0, 100, 100}, {0.5f, 1}, {0.25f, 0}},
        {"cover origin: the first half", kCtlImgStyleCoverOrigin, wide, 100, 100, {0, 0, 200, 100}, {0, 0, 100, 100},
         {0.5f, 1}, {0, 0}},
        {"cover wins over fit", kCtlImgStyleCoverCentre | kCtlImgStyleFit, wide, 100, 100, {-50, 0, 150, 100},
         {0, 0, 100, 100}, {0.5f, 1}, {0.25f, 0}},
        {"cover tall in wide", kCtlImgStyleCoverCentre, tall, 200, 100, {0, -150, 200, 250}, {0, 0, 200, 100},
         {0.5f, 0.25f}, {0.5f, 0.375f}},
        {"no natural size stretches", kCtlImgStyleFit, CtlImgImage{HGrMaterial::None, {1, 1}, {0, 0}, {0, 0}}, 100,
         50, {0, 0, 100, 50}, {0, 0, 100, 50}, {1, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        const CtlImgPlacement p = CtlImgPlace(c.style, c.w, c.h, c.image);
        ExpectRect(p.placed, c.placed.x1, c.placed.y1, c.placed.x2, c.placed.y2, std::string(c.what) + " placed");
        ExpectRect(p.drawn, c.drawn.x1, c.drawn.y1, c.drawn.x2, c.drawn.y2, std::string(c.what) + " drawn");
        EXPECT_NEAR(p.windowSize[0], c.ws[0], 1e-5f) << c.what;
        EXPECT_NEAR(p.windowSize[1], c.ws[1], 1e-5f) << c.what;
        EXPECT_NEAR(p.windowOrigin[0], c.wo[0], 1e-5f) << c.what;
        EXPECT_NEAR(p.windowOrigin[1], c.wo[1], 1e-5f) << c.what;
    }
}

// Gives each test one solid material. It is created after the base set-up and closed before the
// base tear-down, so it lives entirely within the harness's lifetime.
class CtlImgTest : public UiHarness {
protected:
    void SetUp() override {
        UiHarness::SetUp();
        const Color32 c = 0xFF3060C0u;
        material = GrMaterialCreateSolid(&c, 0x3E0, 0);
    }
    void TearDown() override {
        GrMaterialClose(material);
        UiHarness::TearDown();
    }
    // The image travels as the create parameter. A null pointer is allowed and gives a control
    // without a picture.
    FrameId Img(uint32_t style, FrameRect r, const CtlImgImage* image) {
        return CreateAt(&CtlImgProc, r, style, 3, reinterpret_cast<intptr_t>(image));
    }
    HGrMaterial material = HGrMaterial::None;
};

TEST_F(CtlImgTest, ASquareFrameShowsTheMiddleOrFirstHalfOfAWideImage) {
    // Covering a 100 by 100 frame scales 64 by 32 by 100 / 32 = 3.125, which makes the picture 200
    // wide. Half of it fits, so u spans 0.5 in both cover modes and v spans the full height.
    const CtlImgImage image = Image(material, 64, 32);
    struct Case {
        uint32_t style;
        float u1, u2;
    } cases[] = {{kCtlImgStyleCoverCentre, 0.25f, 0.75f}, {kCtlImgStyleCoverOrigin, 0.0f, 0.5f}, {0, 0.0f, 1.0f}};
    for (const Case& c : cases) {
        FrameId f = Img(c.style, FrameRect{100, 100, 200, 200}, &image);
        Step(0.016f);
        std::vector<UiModel> m = Models(f, 5);
        // ASSERT leaves the test here when nothing was drawn, so m[0] below is not read from an
        // empty vector.
        ASSERT_EQ(m.size(), 1u) << std::hex << c.style;
        ExpectRect(m[0].rect, 0, 0, 100, 100, "the whole frame is drawn");
        EXPECT_NEAR(m[0].u1, c.u1, 1e-5f) << std::hex << c.style;
        EXPECT_NEAR(m[0].u2, c.u2, 1e-5f) << std::hex << c.style;
        EXPECT_NEAR(m[0].v1, 0.0f, 1e-5f);
        EXPECT_NEAR(m[0].v2, 1.0f, 1e-5f);
        // Every case uses the same rectangle, so the frame goes before the next one is created
        // there.
        FrameDestroy(f);
    }
}

TEST_F(CtlImgTest, MeasuresItsNaturalSizeWithinTheSpace) {
    const CtlImgImage image = Image(material, 64, 32);
    FrameId f = Img(0, FrameRect{0, 0, 10, 10}, &image);
    struct Case {
        // Zero space means something else here than in CtlImgMeasure: the control answers with its
        // natural 64 by 32, where the function gives 0 by 0. The control's own 10 by 10 rectangle
        // plays no part in the result.
        float aw, ah, w, h;
    } cases[] = {{32, 100, 32, 16}, {200, 200, 64, 32}, {0, 0, 64, 32}};
    for (const Case& c : cases) {
        const FrameSize s = FrameCalcSize(f, FrameSize{c.aw, c.ah});
        EXPECT_FLOAT_EQ(s.w, c.w) << c.aw << "x" << c.ah;
        EXPECT_FLOAT_EQ(s.h, c.h) << c.aw << "x" << c.ah;
    }
}

TEST_F(CtlImgTest, PointsMapBothWaysThroughThePlacedRectangle) {
    const CtlImgImage image = Image(material, 200, 100);
    // The 200 by 100 picture fits the square at half size, 100 by 50, which leaves 25 units free
    // above and below. Points are mapped against that rectangle and not against the whole frame.
    FrameId f = Img(kCtlImgStyleFit, FrameRect{0, 0, 100, 100}, &image);
    EXPECT_EQ(FrameToTexture(f, 30, 40).x, 0.0f) << "nothing placed yet: {0, 0}";
    EXPECT_EQ(FrameToTexture(f, 30, 40).y, 0.0f);
    Step(0.016f); // placed {0, 25, 100, 75}
    const FramePoint topLeft = TextureToFrame(f, 0, 0);
    EXPECT_FLOAT_EQ(topLeft.x, 0.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 75.0f) << "v grows downward while y grows upward";
    const float points[][2] = {{0.25f, 0.5f}, {0.9f, 0.1f}, {0.0f, 1.0f}};
    for (const auto& p : points) {
        // With the picture at y 25 to 75, y is 75 - 50 * v, so {0.9, 0.1} lands on {90, 70}.
        // Mapping back must return the texture point, including {0, 1} on the lower edge.
        const FramePoint xy = TextureToFrame(f, p[0], p[1]);
        const FramePoint uv = FrameToTexture(f, xy.x, xy.y);
        EXPECT_NEAR(uv.x, p[0], 1e-5f);
        EXPECT_NEAR(uv.y, p[1], 1e-5f);
    }
}

TEST_F(CtlImgTest, WithoutMaterialOrWithAMissingFileNothingBreaks) {
    const CtlImgImage none = Image(HGrMaterial::None, 64, 32);
    FrameId empty = Img(0, FrameRect{0, 0, 50, 50}, &none);
    FrameId unset = Img(0, FrameRect{60, 0, 110, 50}, nullptr);
    HGrTexture missing = GrTextureCreateFromFile(L"Ctl-NoSuchPicture.tga", 0);
    ASSERT_NE(missing, HGrTexture::None) << "the renderer's placeholder";
    const uint32_t op = 0;
    HGrMaterial broken = GrMaterialCreate(1, &missing, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
    // The test gives up its texture handle as soon as the material exists. The material is still
    // used for drawing afterwards, so it must not depend on this handle.
    GrTextureClose(missing);
    const CtlImgImage failed = Image(broken, 64, 32);
    FrameId placeholder = Img(kCtlImgStyleCoverCentre, FrameRect{120, 0, 170, 50}, &failed);
    GrMaterialClose(broken); // the control keeps its own reference
    Advance(0.2f);
    EXPECT_TRUE(Models(empty, 5).empty());
    EXPECT_TRUE(Models(unset, 5).empty());
    EXPECT_EQ(Models(placeholder, 5).size(), 1u) << "drawn with whatever the renderer stands in";
    EXPECT_EQ(FrameCalcSize(unset, FrameSize{100, 100}).w, 0.0f);
}

TEST_F(CtlImgTest, TextureTransformsGoIntoTheirSlots) {
    const CtlImgImage image = Image(material, 64, 64);
    FrameId f = Img(0, FrameRect{0, 0, 64, 64}, &image);
    // The transform is meant for slot 1. Its values 2, 3, 0.5 and 0.25 all differ, so a transposed
    // or shifted copy would show in the comparison.
    CtlImgTransform t{1, {{2, 0, 0, 0.5f}, {0, 3, 0, 0.25f}, {0, 0, 1, 0}}};
    const CtlImgTransforms list{1, &t};
    CtlSend73(f, reinterpret_cast<intptr_t>(&list));
    Step(0.016f);
    std::vector<UiModel> m = Models(f, 5);
    ASSERT_EQ(m.size(), 1u);
    GrModel* model = GrModelFromHandle(m[0].handle);
    // Slot 1 exists only if there are at least two slots, and this must hold before the loop
    // indexes it.
    ASSERT_GE(model->textureSlots.Count(), 2u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(model->textureSlots[1].m[r][c], t.rows[r][c]) << r << "," << c;
}

TEST_F(CtlImgTest, MouseMessagesAreRelayedToTheParent) {
    const CtlImgImage image = Image(material, 64, 64);
    FrameId f = Img(0, FrameRect{0, 0, 64, 64}, &image);
    FrameSetMouseFlags(f, kFrameMouseInitial, 0); // the control starts transparent to the mouse
    Step(0.016f);
    HoverOn(f);
    Press(0);
    Release(0);
    MoveTo(800, 700);
    std::vector<uint32_t> codes;
    // Codes below 6 are left out, as only the relayed mouse notices matter. What remains is 6 on
    // entering, 7 for the press and 6 on leaving; the release adds nothing from 6 up.
    for (uint32_t c : NoticeCodes(f))
        if (c >= 6) codes.push_back(c);
    EXPECT_EQ(codes, (std::vector<uint32_t>{6, 7, 6}));
    EXPECT_EQ(NoticesOf(6, f)[0].wparam, 1) << "entered";
    EXPECT_EQ(NoticesOf(6, f)[1].wparam, 0) << "left";
    FrameDragBegin(f, 0, 0, 1, nullptr, 0);
    FrameDragCancel();
    EXPECT_EQ(NoticesOf(8, f).size(), 1u) << "a drag from the image ended";
}

TEST_F(CtlImgTest, AnImageListControlShowsOneCell) {
    const uint32_t cell[2] = {16, 8};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    // Two cells are allocated so that cell 1 is valid below and cell 0 is left to switch to.
    FrameImageListAllocCell(list);
    FrameImageListAllocCell(list);
    FrameId empty = CreateAt(&CtlImageListProc, FrameRect{0, 0, 32, 32});
    EXPECT_EQ(FrameCalcSize(empty, FrameSize{100, 100}).w, 0.0f);
    // A control without a list reports no cell as 0xFFFFFFFF, which is distinct from the valid
    // cell 0.
    EXPECT_EQ(CtlGet71(empty), 0xFFFFFFFFu);
    const CtlImageListImage start{list, 1};
    FrameId f = CreateAt(&CtlImageListProc, FrameRect{40, 0, 72, 32}, 0, 4, reinterpret_cast<intptr_t>(&start));
    // The test drops its handle while the control goes on measuring and drawing from the list, so
    // the control must hold a reference of its own.
    FrameImageListClose(list);
    EXPECT_EQ(FrameCalcSize(f, FrameSize{100, 100}).w, 16.0f);
    EXPECT_EQ(FrameCalcSize(f, FrameSize{100, 100}).h, 8.0f);
    Step(0.016f);
    ASSERT_EQ(Models(f, 5).size(), 1u);
    ExpectRect(Models(f, 5)[0].rect, 0, 0, 32, 32, "the cell fills the frame");
    HFrameImageList a = HFrameImageList::None, b = HFrameImageList::None;
    uint32_t n = 0;
    CtlImageListGetImage(f, &a, &n);
    // The cell pointer may be null when only the list is wanted. Each call hands out a reference
    // that the caller has to close, which is why both a and b are closed below.
    CtlImageListGetImage(f, &b, nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_NE(a, HFrameImageList::None);
    EXPECT_NE(a, b) << "a new reference each time";
    FrameImageListClose(a);
    FrameImageListClose(b);
    CtlSend72(f, 0);
    EXPECT_EQ(CtlGet71(f), 0u);
    // Changing the cell marks the control for redraw: bit 5 is set and no other, read before
    // another step can run.
    EXPECT_EQ(FrameGetDirtyLayers(f), 0x20u);
}

// --- Misuse -----------------------------------------------------------------------------------

HV_CHILD_CASE(CtlImgPointWithoutOut) {
    // The cases below are run by name from the IsAsserted table. Each makes a single mistake; here
    // the query is complete except for its null reply pointer.
    UiHarnessChild h;
    const CtlImgPointQuery q{0, 0, nullptr};
    FrameSend(h.Create(&CtlImgProc), 70, reinterpret_cast<intptr_t>(&q), 0);
}
HV_CHILD_CASE(CtlImageListCellWithoutList) {
    UiHarnessChild h;
    // A cell number means nothing until a list is set, so even cell 0 is refused.
    CtlSend72(h.Create(&CtlImageListProc), 0);
}
HV_CHILD_CASE(CtlImageListNullList) {
    UiHarnessChild h;
    CtlImageListSetImage(h.Create(&CtlImageListProc), HFrameImageList::None, 0);
}
HV_CHILD_CASE(CtlImageListReplyMissing) {
    UiHarnessChild h;
    // Both parameters are 0, so the control has nowhere to write the cell it was asked for.
    FrameSend(h.Create(&CtlImageListProc), 71, 0, 0);
}

TEST(CtlImgMisuse, IsAsserted) {
    // Each entry pairs a case with the module and number its assertion must report. The first
    // string has to match the HV_CHILD_CASE name exactly, and moving an assertion to another
    // number means changing it here too.
    HvExpectAsserts({{"CtlImgPointWithoutOut", "CtlImg", 200},
                     {"CtlImageListCellWithoutList", "CtlImageList", 220},
                     {"CtlImageListNullList", "CtlImageList", 100},
                     {"CtlImageListReplyMissing", "CtlImageList", 210}});
}

} // namespace
