// Content primitives: the quad's vertices and indices, the half-texel inset of texture quads,
// nine-slices narrower than their borders, the outline's pattern texture and edges, and the
// named-texture cache shared across letter case.
#include "Engine/Gr/GrTest.h"
#include "FrDrawSupport.h"

#include "Engine/Gr/GrGeo.h"

#include <cmath>

// Own namespace: this file shares a compile unit with its neighbours.
namespace fr_fr_model_test {

namespace {

// Laid directly over the raw vertex bytes, so field order and the size of five floats (20 bytes)
// must match the vertex format that Vertices checks.
struct Vtx {
    float x, y, z, u, v;
};

// Reads the first part of the model and returns a copy, so the result stays usable after the model
// is closed.
std::vector<Vtx> Vertices(HGrModel m) {
    uint32_t count = 0, fvf = 0;
    const void* data = DdiVertexDataGet(GrModelFromHandle(m)->parts[0].vertexDataId, &count, &fvf);
    // A nonfatal check, because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    EXPECT_EQ(fvf, 0x101u);
    const Vtx* v = static_cast<const Vtx*>(data);
    return std::vector<Vtx>(v, v + count);
}

std::vector<uint16_t> Indices(HGrModel m) {
    uint32_t count = 0, vertices = 0;
    const uint16_t* i = DdiGeosetGetIndices(GrModelFromHandle(m)->parts[0].indexSetId, &count, &vertices);
    return std::vector<uint16_t>(i, i + count);
}

class FrModel : public FrDrawFixture {};

TEST_F(FrModel, AQuadIsOneTaggedPartOnLayerSix) {
    // The rectangle is given as left, bottom, right, top, and the texture runs the other way up:
    // the lower edge y = 2 gets v = 1 and the upper edge y = 22 gets v = 0.
    HGrModel m = FrModelQuadCreate(FrameRect{1, 2, 11, 22}, 0.25f, 0.0f, 0.75f, 1.0f, solid);
    GrModel* model = GrModelFromHandle(m);
    EXPECT_EQ(model->parts.Count(), 1u);
    EXPECT_EQ(model->tag, 0x66726D65u);
    EXPECT_EQ(model->layer, 6u);
    std::vector<Vtx> v = Vertices(m);
    ASSERT_EQ(v.size(), 4u);
    const float expected[4][4] = {{1, 2, 0.25f, 1.0f}, {11, 2, 0.75f, 1.0f}, {1, 22, 0.25f, 0.0f}, {11, 22, 0.75f, 0.0f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]);
        EXPECT_EQ(v[i].y, expected[i][1]);
        EXPECT_EQ(v[i].u, expected[i][2]);
        EXPECT_EQ(v[i].v, expected[i][3]);
    }
    // The vertices go lower left, lower right, upper left, upper right, so the two triangles share
    // the diagonal from 1 to 2.
    EXPECT_EQ(Indices(m), (std::vector<uint16_t>{0, 2, 1, 1, 2, 3}));
    GrModelClose(m);
}

TEST_F(FrModel, TextureQuadsStayHalfATexelInside) {
    // A 16 by 16 piece of a 64 by 32 texture. Half a texel is taken off each side, so u runs from
    // 0.5/64 to 15.5/64 and filtering does not pull in neighbouring texels.
    const uint32_t size[2] = {64, 32}, origin[2] = {0, 0}, extent[2] = {16, 16};
    HGrModel m = FrModelTextureQuadCreate(FrameRect{0, 0, 16, 16}, L"fr-test-a.bmp", size, origin, extent, 0, 0);
    std::vector<Vtx> v = Vertices(m);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f / 64);  // (x1, y1): left, bottom
    EXPECT_FLOAT_EQ(v[0].v, 15.5f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 15.5f / 64); // (x2, y2): right, top
    EXPECT_FLOAT_EQ(v[2].v, 0.5f / 32);
    // These vertices run around the rectangle, unlike those of the solid quad: 2 lies opposite 0,
    // and the shared diagonal is 0 to 2.
    EXPECT_EQ(Indices(m), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2}));
    GrModelClose(m);
}

TEST_F(FrModel, NineSlicesNarrowerThanTheirBordersMeetInTheMiddle) {
    const uint32_t size[2] = {32, 32};
    // The rectangle is 12 wide but its side borders want 10 + 10, so each is cut to 6 and both
    // inner columns land on x = 106. The height of 40 has room for 4 + 4, so the rows stay uncut.
    const float borders[4] = {10, 4, 10, 4};
    HGrModel m = FrModelNineSliceCreate(FrameRect{100, 0, 112, 40}, borders, L"fr-test-b.bmp", size, 0, 0);
    std::vector<Vtx> v = Vertices(m);
    ASSERT_EQ(v.size(), 16u);
    EXPECT_FLOAT_EQ(v[1].x, 106.0f);
    EXPECT_FLOAT_EQ(v[2].x, 106.0f);
    // The texture is cut along with the border: 6 of 32 texels are shown, not a squeezed 10.
    EXPECT_FLOAT_EQ(v[1].u, 6.0f / 32);
    EXPECT_FLOAT_EQ(v[2].u, 1.0f - 6.0f / 32);
    // Rows do not cross: the bottom band is 4 units high and shows the texture's bottom rows.
    EXPECT_FLOAT_EQ(v[4].y, 4.0f);
    // Vertices come in rows of four, so indices 4 and 8 begin the second and third rows.
    EXPECT_FLOAT_EQ(v[8].y, 36.0f);
    const float hv = 0.5f / 32;
    EXPECT_FLOAT_EQ(v[0].v, 1.0f - hv);
    // v is scaled into the range left by the half-texel inset. With hv = 1/64 this is 0.015625 +
    // 0.96875 * 0.875 = 0.86328125.
    EXPECT_FLOAT_EQ(v[4].v, hv + (1 - 2 * hv) * (1.0f - 4.0f / 32));
    EXPECT_FLOAT_EQ(v[8].v, hv + (1 - 2 * hv) * (4.0f / 32));
    // Nine quads of six indices each; the middle column is still emitted although its width is
    // zero.
    EXPECT_EQ(Indices(m).size(), 54u);
    GrModelClose(m);
}

TEST_F(FrModel, OutlinesRepeatTheirPatternEvery32Units) {
    HGrTexture t = FrModelPatternTexture(0xFCFCFCFCu, 0xFF102030u);
    ImgFormat format;
    ImgSize size;
    const ImgMipChain* image = GrTextureGetImage(t, &format, &size, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(size.width, 32u);
    const uint32_t* row = reinterpret_cast<const uint32_t*>(ImgMemLevels(image)[0]) + 5 * 32;
    const uint32_t c = 0xFF102030u;
    // Taken from the lowest bit up, 0xFC is two clear bits and then six set ones, which is the
    // texel order expected here.
    EXPECT_EQ(std::vector<uint32_t>(row, row + 9), (std::vector<uint32_t>{0, 0, c, c, c, c, c, c, 0}))
        << "six on, two off, starting two texels in";
    GrTextureClose(t);

    HGrModel m = FrModelOutlineCreate(FrameRect{0, 0, 64, 16}, c, 0xFCFCFCFCu);
    std::vector<Vtx> v = Vertices(m);
    ASSERT_EQ(v.size(), 8u);
    // One pattern repeat covers 32 units, so the 64-unit edge ends at u = 2 and the 16-unit edge
    // at 0.5.
    EXPECT_FLOAT_EQ(v[1].u, 2.0f) << "bottom edge";
    EXPECT_FLOAT_EQ(v[5].u, 0.5f) << "left edge";
    EXPECT_EQ(v[5].x, 0.0f);
    EXPECT_EQ(v[5].y, 16.0f);
    // Each edge has two vertices of its own, so u can restart per edge. Its triangle repeats the
    // second index and so collapses to a line.
    EXPECT_EQ(Indices(m), (std::vector<uint16_t>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
    GrModelClose(m);
}

TEST_F(FrModel, NamedTexturesAreSharedWhateverTheLetterCase) {
    const uint32_t size[2] = {16, 16}, origin[2] = {0, 0}, extent[2] = {16, 16};
    HGrModel a = FrModelTextureQuadCreate(FrameRect{0, 0, 1, 1}, L"Fr-Shared.bmp", size, origin, extent, 0, 0);
    HGrModel b = FrModelTextureQuadCreate(FrameRect{0, 0, 1, 1}, L"FR-SHARED.BMP", size, origin, extent, 0, 0);
    // The names differ in case alone, so the second quad must find the first one's entry. The
    // count of 1 also relies on the cache being empty when the test starts.
    EXPECT_EQ(FrModelTextureCacheCount(), 1u);
    EXPECT_EQ(GrModelFromHandle(a)->parts[0].textureListId, GrModelFromHandle(b)->parts[0].textureListId);
    HGrModel c = FrModelTextureQuadCreate(FrameRect{0, 0, 1, 1}, L"fr-other.bmp", size, origin, extent, 13, 0);
    EXPECT_EQ(FrModelTextureCacheCount(), 2u);
    EXPECT_EQ(GrModelFromHandle(c)->parts[0].sortOrder, 12u) << "operations from 13 sort in bucket 12";
    // Taken while the models and the cache are both still in place, so the final comparison covers
    // what closing the one and clearing the other gave up.
    const uint32_t textures = GrTextureLiveCount();
    GrModelClose(a);
    GrModelClose(b);
    GrModelClose(c);
    FrameClearTextureCache();
    EXPECT_EQ(FrModelTextureCacheCount(), 0u);
    EXPECT_LT(GrTextureLiveCount(), textures);
}

} // namespace

} // namespace fr_fr_model_test
