// Image lists: page sizes from cell sizes, cell positions on loaded pages, reuse of released
// cells, materials rebuilt when a second layer's page appears, and index checks.
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrTest.h"
#include "FrDrawSupport.h"

#include "tests/support/HvChild.h"

namespace {

class FrImgList : public FrDrawFixture {
protected:
    // The count is the return value of DdiTextureListGetIds. The id pointer is fetched only
    // because the call takes one.
    static uint32_t TextureCount(HGrMaterial m) {
        const uint32_t* ids = nullptr;
        return DdiTextureListGetIds(GrMaterialGetTextureListId(GrMaterialFromHandle(m)), &ids);
    }
};

// A 40 x 24 cell gets a 64 x 32 page. Its texture size is the cell less one texel, so u is 40/64 -
// 1/64 = 39/64 and v is 24/32 - 1/32 = 23/32. The missing texel is half a texel on each side,
// which matches the origin of 0.5 texel checked below.
TEST_F(FrImgList, PagesAreTheCellSizeRoundedToPowersOfTwo) {
    struct Case {
        uint32_t w, h;
        float sizeU, sizeV; // texture size of a cell
    } cases[] = {{32, 32, 1.0f - 1.0f / 32, 1.0f - 1.0f / 32}, {40, 24, 40.0f / 64 - 1.0f / 64, 24.0f / 32 - 1.0f / 32}};
    for (const Case& c : cases) {
        const uint32_t cell[2] = {c.w, c.h};
        HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
        EXPECT_EQ(FrameImageListAllocCell(list), 0u);
        EXPECT_EQ(FrameImageListAllocCell(list), 1u);
        float size[2], origin[2];
        HGrMaterial m0 = FrameImageListGetCellTexture(list, 0, size, origin);
        EXPECT_FLOAT_EQ(size[0], c.sizeU);
        EXPECT_FLOAT_EQ(size[1], c.sizeV);
        HGrMaterial m1 = FrameImageListGetCellTexture(list, 1, size, origin);
        // The divisor is the page width, 32 for the first case and 64 for the second. An origin of
        // half a texel puts cell 1 in the first column, and the differing texture lists then show
        // that it is a different page.
        EXPECT_FLOAT_EQ(origin[0], 0.5f / (c.w == 32 ? 32 : 64)) << "one cell per page: cell 1 starts its own page";
        EXPECT_NE(GrMaterialGetTextureListId(GrMaterialFromHandle(m0)),
                  GrMaterialGetTextureListId(GrMaterialFromHandle(m1)));
        // Each FrameImageListGetCellTexture call hands out a material reference that the test
        // closes itself, apart from closing the list.
        GrMaterialClose(m0);
        GrMaterialClose(m1);
        FrameImageListClose(list);
    }
}

TEST_F(FrImgList, CellsOfALoadedPageLieInRows) {
    // A 256 page holds 8 cells of 32 in a row and 64 in all. Cell 9 is therefore row 1, column 1,
    // with its origin at (32 + 0.5) / 256 on both axes. The 65 cells run from 0 to 64, so the last
    // one alone falls on page 1.
    const uint32_t cell[2] = {32, 32}, page[2] = {256, 256};
    HFrameImageList list = FrameImageListLoad(ImgFormat::Argb8888, 0, 0, cell, page, L"fr-icons.bmp", 65);
    float size[2], origin[2];
    HGrMaterial m9 = FrameImageListGetCellTexture(list, 9, size, origin);
    EXPECT_FLOAT_EQ(origin[0], 32.0f / 256 + 0.5f / 256);
    EXPECT_FLOAT_EQ(origin[1], 32.0f / 256 + 0.5f / 256);
    // This call and the next overwrite size and origin, so cell 9 has to be checked before them.
    // The later origin check reads the values of cell 64.
    HGrMaterial m0 = FrameImageListGetCellTexture(list, 0, size, origin);
    HGrMaterial m64 = FrameImageListGetCellTexture(list, 64, size, origin);
    EXPECT_EQ(GrMaterialFromHandle(m0), GrMaterialFromHandle(m9)) << "one material per page, new references";
    EXPECT_NE(GrMaterialFromHandle(m64), GrMaterialFromHandle(m0)) << "cell 64 is on page 1";
    EXPECT_FLOAT_EQ(origin[0], 0.5f / 256);
    for (HGrMaterial m : {m0, m9, m64}) GrMaterialClose(m);
    FrameImageListClose(list);
}

TEST_F(FrImgList, HandlesAreRegisteredWithoutAnAccessKey) {
    const uint32_t cell[2] = {16, 16};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    // The handle value is itself the address of its HandleRecord, which is why a plain cast
    // reaches the tag and the type name.
    auto* record = reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list));
    EXPECT_EQ(record->tag, HandleTagUnchecked);
    EXPECT_STREQ(record->typeName, "HFrameImageList");
    EXPECT_NE(HandleGetObject(record, HandleTagFile), nullptr) << "an unchecked handle answers any tag";
    FrameImageListClose(list);
}

// Cells 0 to 5 are taken, then 3 and 5 are given back. The free cells work as a stack, so 5
// returns before 3, and a new index, 6, is handed out only once both are used up.
TEST_F(FrImgList, ReleasedCellsComeBackLastReleasedFirst) {
    const uint32_t cell[2] = {16, 16};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    for (int i = 0; i < 6; ++i) FrameImageListAllocCell(list);
    FrameImageListReleaseCell(list, 3);
    FrameImageListReleaseCell(list, 5);
    EXPECT_EQ(FrameImageListAllocCell(list), 5u);
    EXPECT_EQ(FrameImageListAllocCell(list), 3u);
    EXPECT_EQ(FrameImageListAllocCell(list), 6u);
    FrameImageListClose(list);
}

// A page material lists one texture for each layer that has a page. The added layer gets its page
// only when a cell is first set on it, so the count is 1 after the first FrameImageListSetCell and
// 2 after the second.
TEST_F(FrImgList, ASecondLayersNewPageRebuildsThePageMaterial) {
    const uint32_t cell[2] = {16, 16}, origin[2] = {0, 0};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    FrameImageListAddLayer(list, ImgFormat::Argb8888, 3, 0);
    const uint32_t n = FrameImageListAllocCell(list);
    HGrTexture source = GrTextureCreate(ImgFormat::Argb8888, ImgSize{16, 16}, 0, kGrTexModifiable);
    FrameImageListSetCell(list, n, source, origin, 0, 0);
    float size[2], at[2];
    HGrMaterial before = FrameImageListGetCellTexture(list, n, size, at);
    EXPECT_EQ(TextureCount(before), 1u);
    FrameImageListSetCell(list, n, source, origin, 0, 2); // the second layer
    // The material has to be fetched again to see the new layer. The earlier one is a separate
    // reference and is closed separately at the end.
    HGrMaterial after = FrameImageListGetCellTexture(list, n, size, at);
    EXPECT_EQ(TextureCount(after), 2u);
    // A 16 x 16 cell fills a 16 x 16 page, so the scale is 16/16 - 1/16 = 15/16 and the offset is
    // half a texel, as for the cell textures.
    float scale[2], half[2];
    HGrTexture image = FrameImageListGetCellImage(list, n, scale, half);
    EXPECT_FLOAT_EQ(scale[0], 15.0f / 16);
    EXPECT_FLOAT_EQ(half[1], 0.5f / 16);
    GrTextureClose(image);
    GrMaterialClose(before);
    GrMaterialClose(after);
    GrTextureClose(source);
    FrameImageListClose(list);
}

HV_CHILD_CASE(FrImgListReleasedCellIsInvalid) {
    // The case runs outside the fixture, so it has to open the stub device itself before it makes
    // a list.
    FrOpenStubDevice();
    const uint32_t cell[2] = {16, 16};
    HFrameImageList list = FrameImageListCreate(ImgFormat::Argb8888, 0, 0, cell);
    FrameImageListAllocCell(list);
    FrameImageListReleaseCell(list, 0);
    float size[2], origin[2];
    // Cell 0 was allocated once and is free again, so its index is in range and only its released
    // state can be refused. Nothing is closed afterwards because this call is expected to assert.
    FrameImageListGetCellTexture(list, 0, size, origin);
}

TEST(FrImgListChild, AReleasedCellCannotBeUsed) {
    EXPECT_TRUE(HvChildAsserted(HvRunChild("FrImgListReleasedCellIsInvalid"), "FrImgList", 101));
}

} // namespace
