// FrCursor: which cursor image shows and how. The hover frame's own cursor shows, else one of
// six standard cursors (0 the arrow, 1 the hand, 2 to 5 the resize cursors the non-client
// part picks over window borders). The image goes to the graphics device's hardware cursor,
// or, on a device without one, is drawn as a 32 x 32 pixel quad over everything each frame.
// The layer also owns the drag image, a frame that follows the pointer during a drag.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Frames/FrTest.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

// Decides which cursor image is current and hands it to the device or draws it itself, with all
// shared state in the one CursorState behind St(). Changes of owner, default slot or own image run
// through ChooseImage, and changes of pixels through SetTexture; both mark the image dirty.
// FrCursorApplyHardware then uses up that mark, while FrCursorDrawSoftware compares texture, hot
// spot and position instead and rebuilds its quad when one differs. The first FrCursorPartCreated
// builds the standard images and the FrCursorFrameGoing that brings the count to zero resets
// everything, so the two must be paired for each frame.
struct FrameCursorImage {
    int32_t hotX, hotY;    // pixels from the image's top-left corner
    HGrTexture texture;
    uint32_t dirty;        // the hardware cursor must be set again
    // Set by FrameCursorAdd alone, after SetTexture has cleared it; FrameCursorRemove compares it
    // to tell whether the image is still the one that was added.
    HGrTexture named;      // the named image it was set from (not held), else none
};

namespace {

const char kSource[] = "FrCursor";

constexpr uint32_t kCursorPixels = 32;
constexpr uint32_t kTextureFlags = 0x44; // cursor image, modifiable
// Cast to unsigned for FrameCreate, so it arrives there as 0xFFFFFFFE.
constexpr int32_t kDragImageChildId = -2;

// The built-in arrow: tip at (0, 0), black outline, white inside, the rest transparent.
const char* const kArrow[21] = {
    "X",           "XX",           "X.X",          "X..X",         "X...X",      "X....X",      "X.....X",
    "X......X",    "X.......X",    "X........X",   "X.........X",  "X......XXXXX", "X...X..X",   "X..XX..X",
    "X.X  X..X",   "XX   X..X",    "X     X..X",   "      X..X",   "       X..X", "       X..X", "        XX",
};

// Owns the textures in std and named, the model and the material. The owner, current, modelTexture
// and dragImage members are only borrowed and must be cleared before what they refer to goes away.
struct CursorState {
    FrameCursorImage std[kFrameStdCursorCount] = {};
    uint32_t partCount = 0;
    uint32_t defaultSlot = 0;
    FrameRecord* owner = nullptr;
    // Points into std or at the owner's own image; null while there are no images to show.
    FrameCursorImage* current = nullptr;
    // The cursor is visible at zero and above and hidden below zero.
    int32_t shown = 0;
    // Fractions of the screen size, not pixels. Infinity means that the pointer's place is not yet
    // known, and the drawing and drag code test for it.
    float x = INFINITY, y = INFINITY;
    uint32_t software = 0;
    HGrModel model = HGrModel::None;
    HGrMaterial material = HGrMaterial::None;
    HGrTexture modelTexture = HGrTexture::None;
    // The position in pixels the quad was built for. NaN equals nothing, so no position matches
    // before the first build.
    float modelX = NAN, modelY = NAN;
    int32_t modelHot[2] = {0, 0};
    FrameRecord* dragImage = nullptr;
    // In pixels, subtracted from the pointer's position to get the lower left corner of the drag
    // image.
    FramePoint dragOffset{0.0f, 0.0f};
    std::unordered_map<std::wstring, HGrTexture> named; // keyed by the lower-case name
};

CursorState& St() {
    static CursorState s;
    return s;
}

} // namespace

// Writes the arrow as a 32 x 32 DXT1 image: 8 x 8 blocks of 4 x 4 pixels, 8 bytes each, which
// makes the 512 bytes.
void FrCursorArrowBlocks(uint8_t blocks[512]) {
    for (uint32_t by = 0; by < 8; ++by)
        for (uint32_t bx = 0; bx < 8; ++bx) {
            // Blocks run row by row: bx 2, by 1 is block 10 and starts at byte 80.
            uint8_t* b = blocks + (by * 8 + bx) * 8;
            b[0] = b[1] = 0x00; // colour 0 black
            b[2] = b[3] = 0xFF; // colour 1 white; colour 0 <= colour 1: index 3 is transparent
            for (uint32_t row = 0; row < 4; ++row) {
                uint8_t bits = 0;
                for (uint32_t col = 0; col < 4; ++col) {
                    uint32_t px = bx * 4 + col, py = by * 4 + row;
                    uint32_t index = 3;
                    // The row test must come first, since kArrow has no row 21 or beyond. Pixels
                    // outside the drawing keep index 3 and stay transparent.
                    if (py < 21 && px < std::strlen(kArrow[py])) {
                        char c = kArrow[py][px];
                        index = c == 'X' ? 0 : c == '.' ? 1 : 3;
                    }
                    // Two bits a pixel, the leftmost in the lowest bits. Row 2, "X.X", gives the
                    // indices 0, 1, 0, 3 in its first block, so the byte is 4 + 192 = 0xC4.
                    bits = static_cast<uint8_t>(bits | (index << (col * 2)));
                }
                b[4 + row] = bits;
            }
        }
}

namespace {

HGrTexture BuildArrow() {
    ImgMipChain* image = GrImageCreate(ImgFormat::Dxt1, ImgSize{kCursorPixels, kCursorPixels}, 1, nullptr);
    FrCursorArrowBlocks(ImgMemLevels(image)[0]);
    return GrTextureCreateFromImage(image, ImgFormat::Dxt1, ImgSize{kCursorPixels, kCursorPixels}, 1,
                                    kTextureFlags | kGrTexOwnImage);
}

// Loads each name once and keeps the handle in the cache until FrCursorReset. Callers get the
// cache's own handle and must not close it; SetTexture makes the duplicate they keep.
HGrTexture NamedTexture(const wchar_t* name) {
    std::wstring key(name);
    // Only A to Z are folded, so names that differ in the case of other letters are separate
    // entries.
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    CursorState& s = St();
    auto it = s.named.find(key);
    if (it != s.named.end()) return it->second;
    HGrTexture t = GrTextureCreateFromFile(name, kTextureFlags);
    ED_ASSERT(t != HGrTexture::None, kSource, 150);
    s.named.emplace(key, t);
    return t;
}

// The image takes the source's pixels; the image holds its own handle.
void SetTexture(FrameCursorImage* image, HGrTexture source) {
    ED_ASSERT(source != HGrTexture::None, kSource, 160);
    // Duplicated before the old handle is closed, so that a source that is the image's own texture
    // is still open when it is copied.
    HGrTexture copy = GrTextureDuplicate(source);
    if (image->texture != HGrTexture::None) GrTextureClose(image->texture);
    image->texture = copy;
    image->dirty = 1;
    // Any new texture breaks the link to a name; a caller that wants the link must set it after
    // this call.
    image->named = HGrTexture::None;
}

void CopyImage(FrameCursorImage* dest, const FrameCursorImage& source) {
    SetTexture(dest, source.texture);
    dest->hotX = source.hotX;
    dest->hotY = source.hotY;
}

// Clears the handle, so a second call finds nothing to close.
void ReleaseImage(FrameCursorImage* image) {
    if (image->texture != HGrTexture::None) GrTextureClose(image->texture);
    image->texture = HGrTexture::None;
}

// A frame without its own image shows slot 0, not the default slot; the default slot counts only
// when there is no owner.
void ChooseImage(FrameRecord* owner) {
    CursorState& s = St();
    FrameCursorImage* image;
    if (owner) image = owner->input.cursor ? owner->input.cursor : &s.std[0];
    else image = &s.std[s.defaultSlot];
    // Choosing the same image again doesn't touch the device. New pixels in the same image are
    // marked by SetTexture, so they need no change of pointer here.
    if (image != s.current) {
        s.current = image;
        image->dirty = 1;
    }
    s.owner = owner;
}

// The image has no texture yet, so the caller must give it one before it is shown or copied.
FrameCursorImage* NewImage() {
    auto* image = static_cast<FrameCursorImage*>(MemAlloc(sizeof(FrameCursorImage), 0, kSource, 200));
    *image = FrameCursorImage{0, 0, HGrTexture::None, 1, HGrTexture::None};
    return image;
}

// May leave current null, so a caller whose frame is the owner must call ChooseImage afterwards.
void FreeOwnImage(FrameRecord* r) {
    CursorState& s = St();
    FrameCursorImage* image = r->input.cursor;
    if (!image) return;
    // Without this, current would point at freed memory, and a new image at the same address could
    // pass for the old one in ChooseImage.
    if (s.current == image) s.current = nullptr;
    r->input.cursor = nullptr;
    ReleaseImage(image);
    MemFree(image);
}

// With the model gone, UpdateModel rebuilds at the next draw whatever the remembered position and
// hot spot say.
void ReleaseModel() {
    CursorState& s = St();
    if (s.model != HGrModel::None) GrModelClose(s.model);
    if (s.material != HGrMaterial::None) GrMaterialClose(s.material);
    s.model = HGrModel::None;
    s.material = HGrMaterial::None;
    s.modelTexture = HGrTexture::None;
}

// The quad of the software cursor, rebuilt when the image or the position changed: 32 screen
// pixels square with the hot spot's pixel centre on the pointer.
void UpdateModel() {
    CursorState& s = St();
    FrameCursorImage* image = s.current;
    ED_ASSERT(image != nullptr && image->texture != HGrTexture::None, kSource, 300);
    FrameSize screen = FrScreenSize();
    float px = s.x * screen.w, py = s.y * screen.h;
    if (s.model != HGrModel::None && s.modelTexture == image->texture && s.modelX == px && s.modelY == py &&
        s.modelHot[0] == image->hotX && s.modelHot[1] == image->hotY)
        return;
    ReleaseModel();
    uint32_t op = 7, texFlags = 0;
    s.material = GrMaterialCreate(1, &image->texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 11);
    float size = FramePixelSize() * kCursorPixels;
    // The 1/64 is half of one image pixel. At a pixel size of 1, hot spot 0 puts the left edge at
    // px - 0.5, and hot spot 16 puts it at px - 16.5.
    float left = px - size * (image->hotX / 32.0f + 1.0f / 64.0f);
    // Screen y grows upward while hotY counts down from the image's top, hence the plus sign here
    // and the bottom edge at top - size.
    float top = py + size * (image->hotY / 32.0f + 1.0f / 64.0f);
    s.model = FrModelQuadCreate(FrameRect{left, top - size, left + size, top}, 0.0f, 0.0f, 1.0f, 1.0f, s.material);
    s.modelTexture = image->texture;
    s.modelX = px;
    s.modelY = py;
    s.modelHot[0] = image->hotX;
    s.modelHot[1] = image->hotY;
}

// A new image starts as a copy of slot 0, hot spot included, so that setters which only bring a
// texture still have a hot spot. Slot 0 must have a texture, which the callers check first.
FrameCursorImage* OwnImage(FrameRecord* r) {
    if (!r->input.cursor) {
        r->input.cursor = NewImage();
        CopyImage(r->input.cursor, St().std[0]);
    }
    return r->input.cursor;
}

// Moves the frame without changing its size, and does nothing until the pointer's place is known.
void MoveDragImage() {
    CursorState& s = St();
    if (!s.dragImage || !std::isfinite(s.x) || !std::isfinite(s.y)) return;
    FrameSize screen = FrScreenSize();
    FrameRect cur = s.dragImage->rect.frame;
    FrRectSetRect(s.dragImage, FramePoint{s.x * screen.w - s.dragOffset.x, s.y * screen.h - s.dragOffset.y},
                  FrameSize{cur.x2 - cur.x1, cur.y2 - cur.y1}, kFramePlaceLeft | kFramePlaceBottom);
}

} // namespace

// --- Parts ---------------------------------------------------------------------------------------

void FrCursorPartCreated() {
    CursorState& s = St();
    // Only the first part builds the images; later ones just raise the count that
    // FrCursorFrameGoing lowers.
    if (s.partCount++ != 0) return;
    HGrDevice device = FrameDeviceGet();
    if (device == HGrDevice::None) return; // frames without a graphics device show no cursor
    HGrTexture arrow = BuildArrow();
    // Each slot starts as the arrow with its own handle, which is why the local one can be closed
    // after the loop.
    for (FrameCursorImage& image : s.std) {
        image = FrameCursorImage{0, 0, HGrTexture::None, 1, HGrTexture::None};
        SetTexture(&image, arrow);
    }
    GrTextureClose(arrow);
    // The default slot may have been set before there were images, so it is read here instead of
    // taking slot 0.
    s.current = &s.std[s.defaultSlot];
    s.current->dirty = 1;
    uint32_t caps = GrDeviceGetProperty(device, GrPropCaps);
    s.software = (caps & GrCapHardwareCursor) ? 0 : 1;
}

// Removes each reference to the frame before its record goes: the drag image, its own image and
// the ownership. The own image is freed before the new choice, so current never keeps the freed
// pointer.
void FrCursorFrameGoing(FrameRecord* r) {
    CursorState& s = St();
    if (s.dragImage == r) s.dragImage = nullptr;
    bool wasOwner = s.owner == r;
    FreeOwnImage(r);
    if (wasOwner) ChooseImage(nullptr);
    ED_ASSERT(s.partCount != 0, kSource, 400);
    if (--s.partCount == 0) FrCursorReset();
}

void FrCursorReset() {
    CursorState& s = St();
    ReleaseModel();
    for (FrameCursorImage& image : s.std) ReleaseImage(&image);
    for (auto& entry : s.named) GrTextureClose(entry.second);
    s.named.clear();
    s.current = nullptr;
    s.owner = nullptr;
    s.defaultSlot = 0;
    s.software = 0;
    s.dragImage = nullptr;
    s.shown = 0;
    s.x = s.y = INFINITY; // a new frame system learns the pointer from its first move
}

int32_t FrCursorShownCount() { return St().shown; }

void FrCursorSetOwner(FrameRecord* r) {
    // Before there are images the owner is only remembered, with no image chosen for it.
    if (St().current) ChooseImage(r);
    else St().owner = r;
}

void FrCursorSetDefaultSlot(uint32_t slot) {
    CursorState& s = St();
    ED_ASSERT(slot < kFrameStdCursorCount, kSource, 450);
    if (slot >= kFrameStdCursorCount) return;
    s.defaultSlot = slot;
    // With an owner present the new slot waits until the owner is gone.
    if (!s.owner && s.current) ChooseImage(nullptr);
}

// Takes fractions of the screen. The drag image moves at once, the software cursor at its next
// draw.
void FrCursorMove(float x, float y) {
    CursorState& s = St();
    s.x = x;
    s.y = y;
    MoveDragImage();
}

// Cheap to call repeatedly, as it acts only on a dirty image. While the cursor is hidden or there
// is no device the mark stays set, so the change is not lost.
void FrCursorApplyHardware() {
    CursorState& s = St();
    if (s.software || s.shown < 0 || !s.current || !s.current->dirty) return;
    HGrDevice device = FrameDeviceGet();
    if (device == HGrDevice::None) return;
    int32_t hot[2] = {s.current->hotX, s.current->hotY};
    GrDeviceSetCursor(device, s.current->texture, hot);
    s.current->dirty = 0;
}

void FrCursorDrawSoftware() {
    CursorState& s = St();
    if (!s.software || s.shown < 0 || !s.current || !std::isfinite(s.x) || !std::isfinite(s.y)) return;
    HGrDevice device = FrameDeviceGet();
    if (device == HGrDevice::None) return;
    UpdateModel();
    // The root frame's projection is loaded first because the model captures the transforms in
    // force at that moment.
    FrameProjectOwnClip(FrIdOf(FrRootRecord()));
    GrModelCaptureTransforms(s.model);
    GrDeviceDrawModels(device, 1, &s.model, 1);
}

// Needed because the test in UpdateModel compares position but not pixel size: a pointer at 0 has
// the same pixel position on each screen size.
void FrCursorScreenChanged() {
    // The quad keeps its size in pixels: the next draw rebuilds it at the new pixel size.
    ReleaseModel();
}

FrameRecord* FrCursorDragImage() { return St().dragImage; }

void FrCursorDragImageDestroy() {
    CursorState& s = St();
    FrameRecord* r = s.dragImage;
    if (!r) return;
    // Cleared before the close, so that code run by the close finds no drag image and a second
    // call returns at once.
    s.dragImage = nullptr;
    FrameClose(r->proc.id);
}

// --- Public calls --------------------------------------------------------------------------------

void FrameStdCursorSetImage(uint32_t n, const wchar_t* name, const int32_t hotSpot[2]) {
    ED_ASSERT(n < kFrameStdCursorCount && name != nullptr && hotSpot != nullptr, kSource, 500);
    if (n >= kFrameStdCursorCount || !name || !hotSpot) return;
    CursorState& s = St();
    if (s.partCount == 0 || s.std[n].texture == HGrTexture::None) return;
    // Changes the slot itself. Frames that took this slot through FrameSetStdCursor hold copies
    // and keep the earlier picture.
    SetTexture(&s.std[n], NamedTexture(name));
    s.std[n].hotX = hotSpot[0];
    s.std[n].hotY = hotSpot[1];
}

void FrameSetStdCursor(FrameId frame, uint32_t n) {
    ED_ASSERT(frame != 0 && n < kFrameStdCursorCount, kSource, 510);
    if (frame == 0 || n >= kFrameStdCursorCount) return;
    FrameRecord* r = FrameGetRecord(frame);
    CursorState& s = St();
    if (s.std[n].texture == HGrTexture::None) return;
    bool had = r->input.cursor != nullptr;
    if (!had) r->input.cursor = NewImage();
    CopyImage(r->input.cursor, s.std[n]);
    // A frame that already had an image keeps the same pointer, and CopyImage has marked it dirty,
    // so only a newly made image needs choosing.
    if (s.owner == r && !had) ChooseImage(r);
}

// Makes the frame the owner at once, where the other setters show the image only if the frame
// already is the owner.
void FrameCursorAdd(FrameId frame, const wchar_t* name, const int32_t hotSpot[2]) {
    ED_ASSERT(frame != 0 && name != nullptr && hotSpot != nullptr, kSource, 520);
    if (frame == 0 || !name || !hotSpot) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (!r->input.cursor) r->input.cursor = NewImage();
    const HGrTexture named = NamedTexture(name);
    SetTexture(r->input.cursor, named);
    // Must follow SetTexture, which clears this member.
    r->input.cursor->named = named;
    r->input.cursor->hotX = hotSpot[0];
    r->input.cursor->hotY = hotSpot[1];
    ChooseImage(r);
}

// Brings only a picture: an existing own image keeps its hot spot, and a new one takes that of
// slot 0.
void FrameCursorSetImage(FrameId frame, const wchar_t* name) {
    ED_ASSERT(frame != 0 && name != nullptr, kSource, 530);
    if (frame == 0 || !name) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (St().std[0].texture == HGrTexture::None) return;
    // Read before OwnImage, which creates the image and would make the answer true each time.
    bool had = r->input.cursor != nullptr;
    SetTexture(OwnImage(r), NamedTexture(name));
    if (St().owner == r && !had) ChooseImage(r);
}

void FrameCursorSetTexture(FrameId frame, HGrTexture texture) {
    ED_ASSERT(frame != 0 && texture != HGrTexture::None, kSource, 540);
    if (frame == 0 || texture == HGrTexture::None) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (St().std[0].texture == HGrTexture::None) return;
    bool had = r->input.cursor != nullptr;
    // The image duplicates the handle, so the caller still has its own to close.
    SetTexture(OwnImage(r), texture);
    if (St().owner == r && !had) ChooseImage(r);
}

// Removes the image only if it is still the one FrameCursorAdd set under this name. After adding
// "Sword", removing "SWORD" matches, while another name, or a texture set since, leaves the image
// alone.
void FrameCursorRemove(FrameId frame, const wchar_t* name) {
    ED_ASSERT(frame != 0 && name != nullptr, kSource, 545);
    if (frame == 0 || !name) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (!r->input.cursor || r->input.cursor->named == HGrTexture::None) return;
    std::wstring key(name);
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    // Looked up directly, since NamedTexture would load a file for a name not yet in the cache.
    const auto it = St().named.find(key);
    if (it == St().named.end() || it->second != r->input.cursor->named) return;
    FreeOwnImage(r);
    if (St().owner == r) ChooseImage(r);
}

void FrameCursorClear(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 550);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    FreeOwnImage(r);
    if (St().owner == r) ChooseImage(r);
}

// Calls are counted: from 0, two hides give -2 and one show gives -1, still hidden; a second show
// is needed.
void FrameCursorShow(uint32_t on) {
    CursorState& s = St();
    int32_t before = s.shown;
    s.shown += on ? 1 : -1;
    // The software cursor needs no more, as its draw tests the count each time.
    if (s.software) return;
    if (on && before < 0 && s.shown >= 0) {
        // The hide took the image off the device, so it must be set again at the next
        // FrCursorApplyHardware.
        if (s.current) s.current->dirty = 1;
    } else if (!on && before >= 0) {
        HGrDevice device = FrameDeviceGet();
        if (device != HGrDevice::None) {
            int32_t hot[2] = {0, 0};
            GrDeviceSetCursor(device, HGrTexture::None, hot);
        }
    }
}

// Returns the image's own handle, not a duplicate; it is closed when the image gets another
// texture or is freed.
HGrTexture FrameCursorCurrentTexture() {
    const CursorState& s = St();
    return s.current ? s.current->texture : HGrTexture::None;
}

uint32_t FrameCursorIsSoftware() { return St().software; }

// Allows one drag image at a time and returns 0 if one exists or the new frame did not survive its
// creation.
FrameId FrameDragImageCreate(uint32_t style, FrameProc proc, intptr_t argument, FrameSize size, FramePoint offset) {
    CursorState& s = St();
    ED_ASSERT(s.dragImage == nullptr, kSource, 600);
    if (s.dragImage) return 0;
    FrameId id = FrameCreate(0, style | kFrameStylePopup, static_cast<uint32_t>(kDragImageChildId), proc, argument,
                             nullptr);
    // The frame's procedure can close the frame while it is being created, so the id is tested
    // before the record is fetched.
    if (!FrameIdIsLive(id)) return 0;
    FrameRecord* r = FrameGetRecord(id);
    s.dragImage = r;
    s.dragOffset = offset;
    r->input.mouseFlags = 0;
    FrameSize screen = FrScreenSize();
    // An unknown pointer counts as 0 until the next FrCursorMove puts the frame right. At 0.5 of a
    // 1600 pixel wide screen with offset 10, the left edge is 800 - 10 = 790.
    float x = std::isfinite(s.x) ? s.x * screen.w : 0.0f, y = std::isfinite(s.y) ? s.y * screen.h : 0.0f;
    FrRectSetRect(r, FramePoint{x - offset.x, y - offset.y}, size, kFramePlaceLeft | kFramePlaceBottom);
    return id;
}

void FrameDragImageDestroy() { FrCursorDragImageDestroy(); }
