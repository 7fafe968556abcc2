// GrDevState: the device's drawing state and back-end services: clears, viewport and clip
// planes, the haze stack, named-constant values, debug modes, render target, cursor, back-buffer
// copies and captures, capability removal, input methods, texture prefetch and material checks.
// State changes made outside a frame also raise their dirty bit, so the next settings
// application (record 17) makes the back end apply them.
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDevLocal.h"
#include "Engine/Gr/GrHooks.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgFmt.h"

namespace {

// Every record type used here starts with a header named h, whose size GrDevAppend has already
// filled in, so only the code is added. A larger byte count reserves room for data behind the
// fixed part. The pointer leads into the command buffer's own storage, which the next append may
// move, so a record must be filled in before another one is appended.
template <class R>
R* Append(GrDevice* d, uint32_t buffer, uint32_t code, uint32_t bytes = sizeof(R)) {
    auto* rec = static_cast<R*>(GrDevAppend(d, buffer, bytes));
    rec->h.code = code;
    return rec;
}

// One stack entry holds both the distances and the height values, but the back end takes them as
// two records. Both are sent again, because after a pop either half may differ from what was last
// queued.
void SendHaze(GrDevice* d) {
    const GrHazeEntry& top = d->haze.Last();
    auto* haze = Append<GrDdiHazeRecord>(d, 2, GrDdiCmdHaze);
    haze->color = top.color;
    haze->nearDist = top.nearDist;
    haze->farDist = top.farDist;
    haze->inFrame = d->frameOpen;
    auto* height = Append<GrDdiHazeHeightRecord>(d, 2, GrDdiCmdHazeHeight);
    height->first = top.first;
    height->second = top.second;
    height->inFrame = d->frameOpen;
    if (!d->frameOpen) d->dirty |= GrDirtyHaze;
}

// The texture object and id behind a handle through the texture module (null handle: none).
CRefObject* TextureOf(HGrTexture texture, uint32_t* id) {
    *id = GrIdNone;
    // The id is already GrIdNone here, so callers can write it into a record without testing for a
    // null handle.
    if (texture == HGrTexture::None) return nullptr;
    ED_ASSERT(GrHooksGet().textureFromHandle != nullptr, kGrDevSource, 700);
    CRefObject* object = GrHooksGet().textureFromHandle(texture, id);
    ED_ASSERT(object != nullptr, kGrDevSource, 702);
    return object;
}

// The new reference is taken before the old one is dropped. If both are the same object and this
// holds its last reference, releasing first would destroy it before it is stored again.
void Replace(CRefObject*& held, CRefObject* object) {
    if (object) object->AddRef();
    if (held) held->Release();
    held = object;
}

// The routine the back end calls with the back buffer (record 16): converts the overlap into the
// destination, or clears the destination when there is no source.
void CaptureConvert(void* dest, uint32_t destFormat, const uint32_t* destSize, const void* source,
                    uint32_t sourceFormat, const uint32_t* sourceSize, uint32_t sourcePitch) {
    if (!dest || !destSize || !ImgFmtIsValid(destFormat)) return;
    auto dFmt = static_cast<ImgFormat>(destFormat);
    uint32_t bits = ImgFormatGetBits(dFmt);
    // Destination rows are tightly packed: 640 pixels of 32 bits give 640 * 32 / 8 = 2560 bytes.
    // The product is formed in 64 bits so that width times bits cannot wrap before the division.
    uint64_t destPitch = static_cast<uint64_t>(destSize[0]) * bits / 8;
    // A back buffer in a form the blit cannot read (no format, blocks, a palette it did not
    // send) is delivered as black rather than converted from garbage.
    if (!source || !sourceSize || !ImgFmtIsValid(sourceFormat) ||
        (ImgFormatGetFlags(static_cast<ImgFormat>(sourceFormat)) & (kImgFlagBlock4x4 | kImgFlagPalette))) {
        MemZero(dest, static_cast<uint32_t>(destPitch * destSize[1]));
        return;
    }
    // Nothing is scaled. Each axis takes the smaller extent, so an 800x600 destination and a
    // 640x480 source give a 640x480 blit, and the area beyond it is not part of the size handed to
    // ImgBlt.
    ImgSize size = {destSize[0] < sourceSize[0] ? destSize[0] : sourceSize[0],
                    destSize[1] < sourceSize[1] ? destSize[1] : sourceSize[1]};
    if (size.width == 0 || size.height == 0) return;
    uint8_t* destLevels[1] = {static_cast<uint8_t*>(dest)};
    const uint8_t* sourceLevels[1] = {static_cast<const uint8_t*>(source)};
    uint32_t destPitches[1] = {static_cast<uint32_t>(destPitch)};
    uint32_t sourcePitches[1] = {sourcePitch};
    uint32_t path = 0;
    ImgBlt(destLevels, nullptr, dFmt, destPitches, sourceLevels, nullptr, static_cast<ImgFormat>(sourceFormat),
           sourcePitches, size, 1, 0, &path);
}

} // namespace

// ---- Clears, viewport, clip planes ----------------------------------------------------------------

void GrDeviceClear(HGrDevice device, uint32_t flags, const Color32* color) {
    // Unlike the viewport and clip plane setters, a clear counts as drawing and opens a scene
    // first. A null colour means 0.
    GrDevice* d = GrDevFromHandle(device);
    GrDevBeginScene(d);
    Color32 value = color ? *color : 0;
    // An override with its clear flag set replaces the caller's colour and adds the target flag,
    // so the colour target is cleared even when the caller asked only for other surfaces.
    if (d->debugOverride && d->debugOverride->clearFlag) {
        flags |= GrClearTarget;
        value = 0x00000080u;
    }
    auto* rec = Append<GrDdiClearRecord>(d, 2, GrDdiCmdClear);
    rec->flags = flags;
    rec->color = value;
}

void GrDeviceSetViewport(HGrDevice device, const Rect* viewport) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(viewport != nullptr, kGrDevSource, 720);
    const Rect& v = *viewport;
    // Edges are fractions from 0 to 1, not pixels. A rectangle with no area passes, while a NaN
    // edge fails because its comparisons are false.
    ED_ASSERT(v.left >= 0.0f && v.top >= 0.0f && v.right >= v.left && v.bottom >= v.top && v.right <= 1.0f &&
                  v.bottom <= 1.0f,
              kGrDevSource, 722);
    auto* rec = Append<GrDdiViewportRecord>(d, 2, GrDdiCmdViewport);
    rec->left = v.left;
    rec->top = v.top;
    rec->right = v.right;
    rec->bottom = v.bottom;
    rec->inFrame = d->frameOpen;
    if (!d->frameOpen) d->dirty |= GrDirtyViewport;
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const float* planes) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(count == 0 || planes != nullptr, kGrDevSource, 730);
    // Each plane is four floats, 16 bytes. The limit keeps 16 * count below 2^28, so the 32-bit
    // record size cannot wrap; six planes add 96 bytes.
    ED_ASSERT(count <= 0x00FFFFFFu, kGrDevSource, 731);
    uint32_t bytes = static_cast<uint32_t>(sizeof(GrDdiClipPlanesRecord)) + 16 * count;
    auto* rec = Append<GrDdiClipPlanesRecord>(d, 2, GrDdiCmdClipPlanes, bytes);
    rec->inFrame = d->frameOpen;
    rec->planeCount = count;
    // The planes follow directly behind the fixed record. With a count of 0 the pointer may be
    // null, so the copy is skipped.
    if (count) MemCopy(rec + 1, planes, 16 * count);
    if (!d->frameOpen) d->dirty |= GrDirtyClipPlanes;
}

// ---- Haze ------------------------------------------------------------------------------------

void GrDeviceSetHaze(HGrDevice device, const Color32* color, float nearDist, float farDist) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(color != nullptr, kGrDevSource, 740);
    auto* rec = Append<GrDdiHazeRecord>(d, 2, GrDdiCmdHaze);
    rec->color = *color;
    rec->nearDist = nearDist;
    rec->farDist = farDist;
    rec->inFrame = d->frameOpen;
    if (!d->frameOpen) d->dirty |= GrDirtyHaze;
    // Only the top entry is changed, and its height values stay as they were. Entries below it
    // keep the haze that a later pop brings back.
    GrHazeEntry& top = d->haze.Last();
    top.color = *color;
    top.nearDist = nearDist;
    top.farDist = farDist;
}

void GrDeviceSetHazeHeight(HGrDevice device, float first, float second) {
    GrDevice* d = GrDevFromHandle(device);
    auto* rec = Append<GrDdiHazeHeightRecord>(d, 2, GrDdiCmdHazeHeight);
    rec->first = first;
    rec->second = second;
    rec->inFrame = d->frameOpen;
    if (!d->frameOpen) d->dirty |= GrDirtyHaze;
    GrHazeEntry& top = d->haze.Last();
    top.first = first;
    top.second = second;
}

// The new top is a copy of the old one, so the current haze does not change and no record is
// needed. After a push, a near distance changed from 10 to 50 lasts until the pop, which sends 10
// again.
uint32_t GrDevicePushHaze(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(d->haze.Count() > 0, kGrDevSource, 760);
    return d->haze.Add(d->haze.Last());
}

void GrDevicePopHaze(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    // The base entry stays: pops must match pushes.
    ED_ASSERT(d->haze.Count() > 1, kGrDevSource, 770);
    d->haze.RemoveLast();
    SendHaze(d);
}

// ---- Constants and debug modes ---------------------------------------------------------------

void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(value != nullptr, kGrDevSource, 780);
    ED_ASSERT(constantId < 0x00FFFFFFu, kGrDevSource, 781);
    // The table is indexed directly by id, so id 5 needs six entries. The value is only stored on
    // the device; no record is appended here.
    d->constants.Extend(constantId + 1, true);
    MemCopy(d->constants[constantId].v, value, 16);
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return GrDevFromHandle(device)->debugMode;
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t mode) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(mode <= 5, kGrDevSource, 790);
    // The old override is released and cleared first, so modes 0 and 1, or a higher mode without a
    // creation hook, leave the device with none. The pointer the hook returns is kept without an
    // AddRef and is released at the next mode change.
    if (d->debugOverride) d->debugOverride->Release();
    d->debugOverride = nullptr;
    if (mode >= 2 && GrHooksGet().debugCreateOverride) d->debugOverride = GrHooksGet().debugCreateOverride(mode);
    d->debugMode = mode;
    // The overlay record goes to the default device, which need not be the one whose mode was set.
    // Without a default device the mode is still stored, but no record is sent.
    uint32_t defaultId = GrDeviceGetDefaultId();
    if (defaultId != GrIdNone) {
        auto* rec = static_cast<GrDdiPerfOverlayRecord*>(
            GrDeviceAppendCommand(defaultId, 1, sizeof(GrDdiPerfOverlayRecord)));
        rec->h.code = GrDdiCmdPerfOverlay;
        rec->show = mode == 1 ? 1 : 0;
    }
}

// ---- Window, targets, cursor, captures -------------------------------------------------------------

void* GrDeviceGetWindow(HGrDevice device) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(!d->sceneOpen, kGrDevSource, 800);
    GrDevApplySettings(d);
    void* window = nullptr;
    // The record carries the address of a local variable, so the flush below must happen before
    // this function returns. If the back end writes nothing, the result stays null.
    Append<GrDdiGetWindowRecord>(d, 2, GrDdiCmdGetWindow)->window = &window;
    GrDevFlush(d);
    return window;
}

uint32_t GrDeviceSetRenderTarget(HGrDevice device, HGrTexture target, uint32_t flag) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(target != HGrTexture::None || flag != 0, kGrDevSource, 810);
    if (target != HGrTexture::None) ED_ASSERT(!d->sceneOpen, kGrDevSource, 811);
    GrDevApplySettings(d);
    // Work queued for the old target is handed over before Replace drops the device's reference to
    // that texture.
    GrDevFlush(d);
    uint32_t id;
    Replace(d->renderTarget, TextureOf(target, &id));
    auto* rec = Append<GrDdiRenderTargetRecord>(d, 2, GrDdiCmdRenderTarget);
    rec->textureId = id;
    rec->depth = flag;
    uint32_t result = GrDevBeginScene(d);
    // A texture target leaves the scene open for drawing. Without one, the scene is closed again
    // at once and the result is that of GrDevEndScene.
    if (target == HGrTexture::None) result = GrDevEndScene(d);
    return result;
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const int32_t hotSpot[2]) {
    GrDevice* d = GrDevFromHandle(device);
    // Removing the cursor is allowed while a scene is open; setting a texture is not.
    if (texture != HGrTexture::None) ED_ASSERT(!d->sceneOpen, kGrDevSource, 820);
    GrDevApplySettings(d);
    GrDevFlush(d);
    uint32_t id;
    CRefObject* object = TextureOf(texture, &id);
    // The texture is made ready before the cursor record naming it is queued. That record waits
    // for a later flush, and the device's reference keeps the texture alive meanwhile.
    if (object && GrHooksGet().textureMakeReady) GrHooksGet().textureMakeReady(object);
    Replace(d->cursor, object);
    auto* rec = Append<GrDdiCursorRecord>(d, 2, GrDdiCmdCursor);
    rec->textureId = id;
    rec->hotX = hotSpot ? hotSpot[0] : 0;
    rec->hotY = hotSpot ? hotSpot[1] : 0;
}

uint32_t GrDeviceCopyBackBuffer(HGrDevice device, HGrTexture target) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(!d->sceneOpen, kGrDevSource, 830);
    ED_ASSERT(target != HGrTexture::None, kGrDevSource, 831);
    uint32_t id;
    // Only the id is wanted. The device takes no reference, and the record is handed over before
    // the call returns.
    TextureOf(target, &id);
    Append<GrDdiCopyBackBufferRecord>(d, 2, GrDdiCmdCopyBackBuffer)->textureId = id;
    return GrDevFlush(d);
}

void GrDeviceCaptureBackBuffer(HGrDevice device, uint32_t format, const uint32_t size[2], void* pixels) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(pixels != nullptr && size != nullptr, kGrDevSource, 840);
    ED_ASSERT(ImgFmtIsValid(format), kGrDevSource, 841);
    // Block formats are refused because CaptureConvert works out its pitch from single pixel rows.
    ED_ASSERT(!(ImgFormatGetFlags(static_cast<ImgFormat>(format)) & kImgFlagBlock4x4), kGrDevSource, 842);
    if (d->sceneOpen) GrDevEndScene(d);
    auto* rec = Append<GrDdiReadBackBufferRecord>(d, 2, GrDdiCmdReadBackBuffer);
    rec->convert = &CaptureConvert;
    rec->format = format;
    rec->width = size[0];
    rec->height = size[1];
    // The caller's memory is written during the flush below, so it need not outlive this call. It
    // must hold height times the packed row size: 640x480 at 32 bits takes 1,228,800 bytes.
    rec->pixels = pixels;
    GrDevFlush(d);
}

// ---- Back-end services ---------------------------------------------------------------------------

void GrDeviceRemoveCaps(HGrDevice device, uint32_t mask) {
    GrDevice* d = GrDevFromHandle(device);
    // One removable bit is enough to pass, and the mask is sent on unfiltered.
    ED_ASSERT(mask & GrCapRemovable, kGrDevSource, 850);
    Append<GrDdiRemoveCapsRecord>(d, 2, GrDdiCmdRemoveCaps)->mask = mask;
    GrDevFlush(d);
}

uint32_t GrDeviceInputMethod(HGrDevice device, uint32_t operation, uint32_t a, uint32_t b) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(!d->sceneOpen, kGrDevSource, 860);
    ED_ASSERT(operation <= 6, kGrDevSource, 861);
    auto* rec = Append<GrDdiInputMethodRecord>(d, 2, GrDdiCmdInputMethod);
    rec->operation = operation;
    rec->a = a;
    rec->b = b;
    // The result tells whether the back end accepted the flushed buffers, not what the operation
    // itself produced.
    return GrDevFlush(d);
}

void GrDevicePrefetchTextures(HGrDevice device, uint32_t count, const HGrTexture* textures) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(count == 0 || textures != nullptr, kGrDevSource, 870);
    Array<uint32_t> ids;
    ids.Extend(count, false);
    // A null handle is allowed and leaves GrIdNone in its place, so the ids keep the order and
    // count of the handles.
    for (uint32_t i = 0; i < count; ++i) TextureOf(textures[i], &ids[i]);
    GrDeviceMarkWanted(d->Id(), count, ids.Data(), 0xFFFFFFFFu, 0.0f);
    GrDevFlush(d);
}

uint32_t GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    GrDevice* d = GrDevFromHandle(device);
    ED_ASSERT(!d->sceneOpen, kGrDevSource, 880);
    ED_ASSERT(GrHooksGet().materialValidate != nullptr, kGrDevSource, 881);
    uint32_t implId = GrHooksGet().materialValidate(material);
    // Without an implementation there is nothing to check, so 0 is returned and nothing is queued
    // or flushed.
    if (implId == GrIdNone) return 0;
    Append<GrDdiProgramCheckRecord>(d, 2, GrDdiCmdProgramCheck)->implId = implId;
    // The answer covers all the buffers, so 0 can also come from a refusal of records queued
    // earlier, such as uploads in buffer 1, and not only from the program check.
    return GrDevFlush(d);
}
