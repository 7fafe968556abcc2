// UiSkinSupport: see UiSkinSupport.h.
#include "Ui/Controls/UiSkinSupport.h"

#include "Base/rtl/File.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Frames/FrInputApi.h"

namespace {
// Turns the skins' drawing requests into frame system calls. The texture helpers pack a content
// file id into a name, pair it with the full texture size and return what the frame system
// answers. Shared image lists sit in a handle owned by the caller that is either None or open, so
// a second UiSkinListOpen needs a UiSkinListClose before it.
constexpr const char* kSource = "UiSkinSupport";
} // namespace

UiFileName::UiFileName(uint32_t id) {
    name[0] = name[1] = name[2] = name[3] = 0;
    FileIdToName(id, name);
}

uint32_t UiSkinTexture(FrameId frame, FrameRect rect, uint32_t fileId, uint32_t width, uint32_t height,
                       uint32_t operation, uint32_t flags, uint32_t layer, HGrModel* out) {
    const uint32_t size[2] = {width, height};
    const FrameTextureArgs args{0, 0, width, height, operation, flags};
    // The temporary name lives until the end of this statement, so it covers the call but not a
    // pointer kept after it.
    return FrameAddTexture(frame, rect, UiFileName(fileId), size, &args, layer, out);
}

uint32_t UiSkinNineSlice(FrameId frame, FrameRect rect, uint32_t fileId, uint32_t width, uint32_t height,
                         uint32_t layer, HGrModel* out) {
    const uint32_t size[2] = {width, height};
    const FrameTextureArgs args{0, 0, width, height, 7, 0};
    return FrameAddNineSliceThirds(frame, rect, UiFileName(fileId), size, &args, layer, out);
}

uint32_t UiSkinHover(FrameId frame, FrameRect rect, uint32_t layer, HGrModel* out) {
    return UiSkinTexture(frame, rect, 134700, 32, 32, 14, 0x100000, layer, out);
}

HFrameImageList UiSkinListLoad(uint32_t format, uint32_t operation, uint32_t flags, uint32_t cellW, uint32_t cellH,
                               uint32_t pageW, uint32_t pageH, uint32_t fileId, uint32_t cells) {
    const uint32_t cell[2] = {cellW, cellH}, page[2] = {pageW, pageH};
    return FrameImageListLoad(static_cast<ImgFormat>(format), operation, flags, cell, page, UiFileName(fileId), cells);
}

void UiSkinListOpen(HFrameImageList* list, HFrameImageList made) {
    ED_ASSERT(*list == HFrameImageList::None, kSource, 100);
    *list = made;
}

void UiSkinListClose(HFrameImageList* list) {
    // None skips the close, and the reset below makes a repeated call do nothing and lets
    // UiSkinListOpen pass its assertion again.
    if (*list != HFrameImageList::None) FrameImageListClose(*list);
    *list = HFrameImageList::None;
}

void UiSkinDrawText(FrameId frame, const FrameTextDrawRecord* request, Color32 colour, uint32_t layoutAdd,
                    uint32_t effectsAdd, uint32_t layer) {
    if (!request || !request->text) return;
    // Flags can only be added: layoutFlags 0x1 with layoutAdd 0x4 gives 0x5.
    const FrameTextArgs args{request->rect,
                             request->layoutFlags | layoutAdd,
                             request->style,
                             request->effects | effectsAdd,
                             colour,
                             request->maxChars,
                             request->record};
    FrameAddText(frame, request->text, &args, request->models, layer);
}

uint32_t UiSkinSolid(FrameId frame, FrameRect rect, Color32 colour, uint32_t layer, HGrModel* out) {
    // The material is created and closed within this function, so the caller has only the model to
    // release.
    HGrMaterial material = GrMaterialCreateSolid(&colour, 0x3E0, 0);
    const uint32_t added = FrameAddImage(frame, rect, material, FramePoint{0, 0}, FramePoint{1, 1}, layer, out);
    GrMaterialClose(material);
    return added;
}

uint32_t UiSkinCloseCell(const FrameDrawRecord* rec) {
    // Both entries must name the close button for the pressed cell; if only the second does, the
    // cell is 1.
    if (rec->nonclient[0] == kFrameHitClose && rec->nonclient[1] == kFrameHitClose) return 2;
    return rec->nonclient[1] == kFrameHitClose ? 1 : 0;
}

void UiSkinTint(HGrModel model, Color32 colour) {
    // The handle is closed below, so the caller must not use it after this call.
    if (model == HGrModel::None) return;
    GrModelSetColor(model, &colour);
    GrModelClose(model);
}
