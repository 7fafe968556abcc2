// FrImgList: frame image lists. Many small images of one size (cells) share a few texture
// pages, so the UI can draw any cell as a textured rectangle with one material per page. A
// list has one or two layers, each with its own pages, pixel format and texture operation; a
// page's material combines the layers' pages. Cell indexes are handed out and released like
// handles (released ones come back last-released first). Lists are reference-counted objects
// behind handles of the type "HFrameImageList". Main thread only, no lock.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Handle.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"

namespace {

const char kSource[] = "FrImgList";

// Image-list handles are registered unchecked: a lookup under any tag finds the list.
constexpr uint32_t kTag = HandleTagUnchecked;
constexpr uint32_t kPageFlags = 112;
// Largest cell side FrameImageListCreate accepts. Being a power of two, it also bounds the rounded
// page side.
constexpr uint32_t kMaxPage = 512;

// Smallest power of two not below n: 48 gives 64, 64 stays 64, and 0 gives 1. n must not exceed
// 0x80000000, or p would shift out to 0 and the loop would not end.
uint32_t RoundUpPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Cells are numbered along a row, then down the rows, then on to the next page. Both layers use
// the same numbering, so one cell index means the same page and position in each.
class FrameImageList final : public CRefObject {
public:
    ~FrameImageList() override {
        for (uint32_t l = 0; l < 2; ++l)
            for (HGrTexture t : pages[l])
                if (t != HGrTexture::None) GrTextureClose(t);
        for (HGrMaterial m : materials)
            if (m != HGrMaterial::None) GrMaterialClose(m);
    }

    uint32_t layerCount = 1;
    uint32_t format[2] = {0, 0};
    uint32_t operation[2] = {0, 0};
    uint32_t textureFlags[2] = {0, 0};
    // By layer, then page; None where that layer's page has not been written.
    Array<HGrTexture> pages[2];
    // By page. Built when FrameImageListGetCellTexture first needs one, and reset to None when the
    // page gains a texture.
    Array<HGrMaterial> materials;
    uint32_t cellWidth = 0, cellHeight = 0;
    uint32_t pageWidth = 0, pageHeight = 0;
    // Number of indexes in use so far, released ones included; it does not go down.
    uint32_t cellCount = 0;
    // A stack of free indexes, each below cellCount.
    Array<uint32_t> released;
    uint32_t materialFlags = 0x3E0;
    uint32_t sortOrder = 0;

    // Whole cells only: a page 100 wide with cells of 32 holds 3 per row, and the last 4 columns
    // stay unused.
    uint32_t CellsPerRow() const { return pageWidth / cellWidth; }
    uint32_t CellsPerPage() const { return CellsPerRow() * (pageHeight / cellHeight); }

    // Validates n and gives its page and texel position.
    void Locate(uint32_t n, uint32_t* page, uint32_t* x, uint32_t* y) const {
        ED_ASSERT(n < cellCount, kSource, 100);
        // A released index counts as invalid, which also catches releasing the same cell twice.
        // The scan grows with the number of free cells.
        for (uint32_t r : released) ED_ASSERT(r != n, kSource, 101);
        const uint32_t perPage = CellsPerPage();
        ED_ASSERT(perPage != 0, kSource, 102);
        // With a 128 by 64 page and 32 by 32 cells there are 4 per row and 8 per page, so cell 13
        // is on page 1 as its cell 5, at x 32, y 32.
        const uint32_t i = n % perPage;
        *page = n / perPage;
        *x = i % CellsPerRow() * cellWidth;
        *y = i / CellsPerRow() * cellHeight;
        ED_ASSERT(*x + cellWidth <= pageWidth && *y + cellHeight <= pageHeight, kSource, 103);
    }

    // Closes the list's handle to a page's material, if there is one, so that the next request
    // builds it anew.
    void DropMaterial(uint32_t page) {
        if (page < materials.Count() && materials[page] != HGrMaterial::None) {
            GrMaterialClose(materials[page]);
            materials[page] = HGrMaterial::None;
        }
    }

    // The page texture of a layer, created before its first write.
    HGrTexture Page(uint32_t layer, uint32_t page) {
        Array<HGrTexture>& list = pages[layer];
        if (list.Count() <= page) list.Extend(page + 1, true);
        if (list[page] == HGrTexture::None) {
            list[page] = GrTextureCreate(static_cast<ImgFormat>(format[layer]), ImgSize{pageWidth, pageHeight}, 1,
                                         kPageFlags | kGrTexLevelCount);
            // A material made earlier lacks this new texture, for example when layer 1 is first
            // written after the page was already drawn with layer 0 alone.
            DropMaterial(page);
        }
        return list[page];
    }
};

// The lookup does not check the handle's type, so the cast relies on the handle having come from
// Register.
FrameImageList* ListOf(HFrameImageList list) {
    CRefObject* o = HandleGetObject(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list)), kTag);
    ED_ASSERT(o != nullptr, kSource, 200);
    return static_cast<FrameImageList*>(o);
}

HFrameImageList Register(FrameImageList* list) {
    return static_cast<HFrameImageList>(reinterpret_cast<uintptr_t>(HandleCreate(list, "HFrameImageList", kTag)));
}

// Fills one layer's settings; the 0x180 bits are set whatever the caller passes.
void InitLayer(FrameImageList* l, uint32_t layer, ImgFormat format, uint32_t operation, uint32_t flags) {
    l->format[layer] = static_cast<uint32_t>(format);
    l->operation[layer] = operation;
    l->textureFlags[layer] = flags | 0x180;
}

} // namespace

// Makes an empty list whose page is the cell rounded up to powers of two: a 48 by 20 cell gets a
// 64 by 32 page. As rounding less than doubles a side, each page holds exactly one cell. Textures
// are created later, at the first write or draw.
HFrameImageList FrameImageListCreate(ImgFormat format, uint32_t operation, uint32_t flags, const uint32_t cell[2]) {
    ED_ASSERT(cell != nullptr && cell[0] != 0 && cell[1] != 0, kSource, 300);
    ED_ASSERT(cell[0] <= kMaxPage && cell[1] <= kMaxPage, kSource, 301);
    auto* l = new (kSource, 302) FrameImageList();
    InitLayer(l, 0, format, operation, flags);
    l->cellWidth = cell[0];
    l->cellHeight = cell[1];
    l->pageWidth = RoundUpPow2(cell[0]);
    l->pageHeight = RoundUpPow2(cell[1]);
    return Register(l);
}

// Wraps an existing texture as page 0 of layer 0. Indexes 0 to cellCount - 1 are valid at once
// without being allocated, and the next new cell is cellCount. The page size comes from the caller
// and fixes how cells are laid out and how texture coordinates are computed.
HFrameImageList FrameImageListLoad(ImgFormat format, uint32_t operation, uint32_t flags, const uint32_t cell[2],
                                   const uint32_t page[2], const wchar_t* textureName, uint32_t cellCount) {
    ED_ASSERT(textureName != nullptr && cell != nullptr && page != nullptr, kSource, 310);
    ED_ASSERT(cell[0] != 0 && cell[1] != 0 && page[0] >= cell[0] && page[1] >= cell[1], kSource, 311);
    auto* l = new (kSource, 312) FrameImageList();
    InitLayer(l, 0, format, operation, flags);
    l->cellWidth = cell[0];
    l->cellHeight = cell[1];
    l->pageWidth = page[0];
    l->pageHeight = page[1];
    l->cellCount = cellCount;
    l->pages[0].Add(GrTextureCreateFromFile(textureName, kPageFlags));
    return Register(l);
}

// Adds layer 1, once per list. Its pages appear when cells are written with bit 1 of the flags
// set.
void FrameImageListAddLayer(HFrameImageList list, ImgFormat format, uint32_t operation, uint32_t flags) {
    FrameImageList* l = ListOf(list);
    ED_ASSERT(l->layerCount == 1, kSource, 320);
    InitLayer(l, 1, format, operation, flags);
    l->layerCount = 2;
}

// The settings are read when a material is built, so set them before the first
// FrameImageListGetCellTexture on a page; a cached material keeps what it was built with.
void FrameImageListSetMaterialFlags(HFrameImageList list, uint32_t flags, uint32_t sortOrder) {
    FrameImageList* l = ListOf(list);
    l->materialFlags = flags | 0x3E0;
    l->sortOrder = sortOrder;
}

void FrameImageListGetCellSize(HFrameImageList list, float size[2]) {
    FrameImageList* l = ListOf(list);
    size[0] = static_cast<float>(l->cellWidth);
    size[1] = static_cast<float>(l->cellHeight);
}

// Reuses the free index released last: after releasing 3 and then 5, the next calls give 5, 3 and
// then a new index. The cell's pixels are not cleared, so a reused cell shows its old image until
// it is written.
uint32_t FrameImageListAllocCell(HFrameImageList list) {
    FrameImageList* l = ListOf(list);
    if (l->released.Count()) {
        const uint32_t n = l->released.Last();
        l->released.RemoveLast();
        return n;
    }
    return l->cellCount++;
}

void FrameImageListReleaseCell(HFrameImageList list, uint32_t n) {
    FrameImageList* l = ListOf(list);
    uint32_t page, x, y;
    // Called for its checks alone; the position is not used.
    l->Locate(n, &page, &x, &y);
    l->released.Add(n);
}

// Copies a cell-sized rectangle, starting at origin in the source, over the whole cell. Bit 1 of
// flags selects the layer and bit 0 goes to the copy, so flags 3 writes layer 1 with a copy flag
// of 1.
void FrameImageListSetCell(HFrameImageList list, uint32_t n, HGrTexture source, const uint32_t origin[2],
                           uint32_t option, uint32_t flags) {
    FrameImageList* l = ListOf(list);
    ED_ASSERT(origin != nullptr, kSource, 330);
    uint32_t page, x, y;
    l->Locate(n, &page, &x, &y);
    const uint32_t layer = (flags >> 1) & 1;
    ED_ASSERT(layer < l->layerCount, kSource, 331);
    const ImgRect rect{origin[0], origin[1], origin[0] + l->cellWidth, origin[1] + l->cellHeight};
    GrTextureBltRect(l->Page(layer, page), GrTexturePos{x, y}, source, rect, option, flags & 1);
}

// Writes part of a cell; offset is relative to the cell's corner. Offset plus the rectangle's size
// must stay within the cell, because the pixels beyond it can belong to a neighbour.
void FrameImageListSetCellPart(HFrameImageList list, uint32_t n, const uint32_t offset[2], HGrTexture source,
                               const uint32_t rect[4], uint32_t option, uint32_t flags) {
    FrameImageList* l = ListOf(list);
    ED_ASSERT(offset != nullptr && rect != nullptr, kSource, 340);
    uint32_t page, x, y;
    l->Locate(n, &page, &x, &y);
    const uint32_t layer = (flags >> 1) & 1;
    ED_ASSERT(layer < l->layerCount, kSource, 341);
    GrTextureBltRect(l->Page(layer, page), GrTexturePos{x + offset[0], y + offset[1]}, source,
                     ImgRect{rect[0], rect[1], rect[2], rect[3]}, option, flags & 1);
}

// The two lists may differ in page size but not in cell size. The source is read from its layer 0,
// while flags choose the destination layer as in FrameImageListSetCell.
void FrameImageListCopyCell(HFrameImageList list, uint32_t n, HFrameImageList sourceList, uint32_t m,
                            uint32_t flags) {
    FrameImageList* l = ListOf(list);
    FrameImageList* src = ListOf(sourceList);
    ED_ASSERT(l->cellWidth == src->cellWidth && l->cellHeight == src->cellHeight, kSource, 350);
    uint32_t page, x, y, srcPage, sx, sy;
    l->Locate(n, &page, &x, &y);
    src->Locate(m, &srcPage, &sx, &sy);
    const uint32_t layer = (flags >> 1) & 1;
    ED_ASSERT(layer < l->layerCount, kSource, 351);
    // If the source page has no texture yet, this creates one.
    HGrTexture from = src->Page(0, srcPage);
    GrTextureBltRect(l->Page(layer, page), GrTexturePos{x, y}, from,
                     ImgRect{sx, sy, sx + src->cellWidth, sy + src->cellHeight}, 0, flags & 1);
}

HGrMaterial FrameImageListGetCellTexture(HFrameImageList list, uint32_t n, float size[2], float origin[2]) {
    FrameImageList* l = ListOf(list);
    ED_ASSERT(size != nullptr && origin != nullptr, kSource, 360);
    uint32_t page, x, y;
    l->Locate(n, &page, &x, &y);
    const float pw = static_cast<float>(l->pageWidth), ph = static_cast<float>(l->pageHeight);
    // Half a texel is cut from each side so that filtering does not reach into the next cell. For
    // a 64 wide page and a 32 wide cell at x 32, the origin is 0.5078125 and the size 0.484375.
    const float hu = 0.5f / pw, hv = 0.5f / ph;
    size[0] = static_cast<float>(l->cellWidth) / pw - 2 * hu;
    size[1] = static_cast<float>(l->cellHeight) / ph - 2 * hv;
    origin[0] = static_cast<float>(x) / pw + hu;
    origin[1] = static_cast<float>(y) / ph + hv;
    if (l->materials.Count() <= page) l->materials.Extend(page + 1, true);
    if (l->materials[page] == HGrMaterial::None) {
        HGrTexture textures[2];
        uint32_t ops[2], flags[2], count = 0;
        for (uint32_t layer = 0; layer < l->layerCount; ++layer) {
            // Layers without this page are left out and the rest move up, so a page written in
            // layer 1 alone gets a material with one texture.
            if (page >= l->pages[layer].Count() || l->pages[layer][page] == HGrTexture::None) continue;
            textures[count] = l->pages[layer][page];
            ops[count] = l->operation[layer];
            flags[count] = l->textureFlags[layer];
            ++count;
        }
        // A page nobody wrote yet gets its first layer's texture now.
        if (count == 0) {
            textures[0] = l->Page(0, page);
            ops[0] = l->operation[0];
            flags[0] = l->textureFlags[0];
            count = 1;
        }
        l->materials[page] =
            GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr, l->materialFlags | 0x3E0, l->sortOrder);
    }
    // The list keeps its handle for later calls and the caller gets a duplicate to close, so
    // dropping the cached material does not close the caller's handle.
    const HGrMaterial m = l->materials[page];
    return static_cast<HGrMaterial>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(m)))));
}

// Builds a standalone texture of one cell with its layers combined; the caller owns the result.
// The cell sits in the top left corner of a power-of-two texture.
HGrTexture FrameImageListGetCellImage(HFrameImageList list, uint32_t n, float scale[2], float halfTexel[2]) {
    FrameImageList* l = ListOf(list);
    ED_ASSERT(scale != nullptr && halfTexel != nullptr, kSource, 370);
    uint32_t page, x, y;
    l->Locate(n, &page, &x, &y);
    const ImgSize size{RoundUpPow2(l->cellWidth), RoundUpPow2(l->cellHeight)};
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    halfTexel[0] = 0.5f / w;
    halfTexel[1] = 0.5f / h;
    // Together with halfTexel this spans from the centre of the first texel to that of the last: a
    // 48 wide cell in 64 runs from 0.5/64 to 47.5/64.
    scale[0] = static_cast<float>(l->cellWidth - 1) / w;
    scale[1] = static_cast<float>(l->cellHeight - 1) / h;
    HGrTexture result = GrTextureCreate(ImgFormat::Argb8888, size, 1, kPageFlags | kGrTexLevelCount);
    for (uint32_t layer = 0; layer < l->layerCount; ++layer) {
        if (page >= l->pages[layer].Count() || l->pages[layer][page] == HGrTexture::None) continue;
        // The combining call takes no source rectangle, so the cell is first cut out into a
        // temporary texture of the result's size, in the layer's own format.
        HGrTexture temp = GrTextureCreate(static_cast<ImgFormat>(l->format[layer]), size, 1, kPageFlags | kGrTexLevelCount);
        GrTextureBltRect(temp, GrTexturePos{0, 0}, l->pages[layer][page],
                         ImgRect{x, y, x + l->cellWidth, y + l->cellHeight}, 0, 0);
        // Layer 0 goes down first with option 0, then layer 1 on top of it with option 1, so the
        // loop order matters.
        GrTextureBlt(result, GrTexturePos{0, 0}, temp, layer == 1 ? 1 : 0);
        GrTextureClose(temp);
    }
    return result;
}

// The lookup comes first so that a handle without an object stops at the assertion there.
void FrameImageListClose(HFrameImageList list) {
    (void)ListOf(list);
    HandleClose(reinterpret_cast<HandleRecord*>(static_cast<uintptr_t>(list)));
}
