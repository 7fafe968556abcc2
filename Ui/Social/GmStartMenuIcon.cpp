// GmStartMenuIcon: see GmStartMenuIcon.h.
#include "Ui/Social/GmStartMenuIcon.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiTip.h"

#include <cwchar>
#include <new>

namespace {

// Implements one icon button as a frame procedure layered on UiCtlBtnProc. On attach a button gets
// an Icon state, kept through msg->instance, and takes a reference on one shared image list;
// detach gives both back. Mouse messages record a press, Move turns it into a drag once the
// pointer has gone far enough, and DragEnded tells the parent how it ended. Draw picks one of four
// cells from the kind's group by the hover, focus, held and pressed states. Drag images and models
// use the same list, so they need it loaded too.
const char kSource[] = "GmStartMenuIcon";

// Indexed by kind, each value a group of four cells. Kind 3 has group 9, so its cells are 36 to
// 39; the highest group, 17, ends at cell 71. Kinds 13 and 14 share group 13. A kind added without
// an entry here would read as group 0, the picture of kind 1.
constexpr uint32_t kGroups[kGmStartMenuKindCount] = {2, 0, 3, 9, 8, 7, 17, 1, 6, 12, 14, 15, 11, 13, 13, 5, 10};
constexpr float kIconSize = 24.0f;
// Squared to compare without a square root. Offsets of 6 and 5 give 61 and start nothing; 6 and 6
// give 72 and start a drag.
constexpr float kDragDistanceSquared = 64.0f;
constexpr uint32_t kTextNumber = 4; // "%num1%"
constexpr uint32_t kCursorHand = 134684, kCursorArrow = 8957, kCursorRefused = 89820, kCursorDrop = 9075;

HFrameImageList s_art = HFrameImageList::None;
uint32_t s_users = 0;
GmStartMenuNameProc s_name = nullptr;

// The count rises even when the load yields None, so each attach still pairs with one release, and
// a failed load is not tried again until the count has returned to zero.
void ArtAcquire() {
    if (s_users++ != 0) return;
    ED_ASSERT(s_art == HFrameImageList::None, kSource, 100);
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kGmStartMenuIconArt, name);
    // Blended by the art's own alpha (a modulating list would only darken what lies
    // beneath it by the cells' colour).
    const uint32_t cell[2] = {24, 24}, page[2] = {256, 256};
    s_art = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, page, name, 72);
}
void ArtRelease() {
    ED_ASSERT(s_users != 0, kSource, 101);
    if (s_users == 0 || --s_users != 0) return;
    if (s_art != HFrameImageList::None) FrameImageListClose(s_art);
    s_art = HFrameImageList::None;
}

void Cursor(FrameId frame, uint32_t file, int32_t x, int32_t y) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const int32_t hot[2] = {x, y};
    FrameCursorAdd(frame, name, hot);
}
void CursorRemove(FrameId frame, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    FrameCursorRemove(frame, name);
}

struct Icon {
    float pressX = 0.0f, pressY = 0.0f;
    uint32_t pressed = 0; // the left button went down on the icon
    // Set by Move and cleared by DragEnded or a new press; while set, Move starts no second drag
    // and a mouse-up leaves pressed alone.
    uint8_t dragging = 0;
    uint32_t base = 0;
    uint32_t kind = kGmStartMenuKindCount;
    uint32_t held = 0;
};

// The drag image: the icon's cell, centred on the pointer.
intptr_t DragImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The drag image is a frame without an Icon, so its cell comes from the user value that Move
    // stores in it.
    if (msg->code == kFrameMsgDrawContent && s_art != HFrameImageList::None) {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (d && (d->layerMask & 1))
            FrameAddImageListCell(msg->frame, d->frame, s_art, uint32_t(FrameGetUserValue(msg->frame)), 0, nullptr);
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void Attach(const FrameMsg* msg, intptr_t wparam) {
    // wparam is the address of the creation argument, which itself points to the kind, hence two
    // dereferences.
    const uint32_t* kind = wparam ? *reinterpret_cast<const uint32_t* const*>(wparam) : nullptr;
    ED_ASSERT(kind != nullptr && *kind < kGmStartMenuKindCount, kSource, 110);
    auto* icon = new (MemAlloc(sizeof(Icon), MemAllocZero, kSource, 111)) Icon();
    *msg->instance = reinterpret_cast<uintptr_t>(icon);
    ArtAcquire();
    FrameSetMouseFlags(msg->frame, 8, 0);
    // A bad kind leaves only after the state and the art reference are taken, because detach
    // releases both whenever the state exists.
    if (!kind || *kind >= kGmStartMenuKindCount) return;
    icon->kind = *kind;
    icon->base = GmStartMenuIconGroup(icon->kind) * 4;
    if (msg->style & kGmStartMenuIconStyleNoTip) return;
    const wchar_t* name = s_name ? s_name(icon->kind) : nullptr;
    if (!name || !name[0]) name = TextEncodeParams(kTextNumber, kTextParamNum1, icon->kind, kTextParamEnd);
    // The size is in bytes and includes the terminator: with a two-byte wchar_t, a name of 5 units
    // gives 12.
    FrameSetTooltip(msg->frame, 0, &UiTipTextProc, name, uint32_t((std::wcslen(name) + 1) * sizeof(wchar_t)));
}

void Draw(const FrameMsg* msg, const Icon& icon, const FrameDrawRecord* d) {
    if (!d || !(d->layerMask & (1u << 5)) || s_art == HFrameImageList::None) return;
    const FrameId frame = msg->frame;
    const uint32_t lit = FrameIsMouseOver(frame) || FrameHasFocus(frame) || icon.held ? 1 : 0;
    uint32_t pressed = 0;
    FrameSend(frame, 73, 0, reinterpret_cast<intptr_t>(&pressed)); // the button's pressed state
    // Wider than the client by 8/7, since the picture fills seven eighths of its cell: 24 becomes
    // about 27.4, and seven eighths of that is 24 again.
    const FrameRect r{0.0f, -3.0f, d->clientWidth * 8.0f / 7.0f, d->clientHeight};
    FrameAddImageListCell(frame, r, s_art, GmStartMenuIconCell(icon.base, lit, pressed), 5, nullptr);
}

void Move(const FrameMsg* msg, Icon& icon, const FrameMouseMsg* m) {
    if (!m || !icon.pressed || icon.dragging || !(m->pressed & 1) || FrameDragSource()) return;
    const float dx = m->x - icon.pressX, dy = m->y - icon.pressY;
    if (dx * dx + dy * dy < kDragDistanceSquared) return;
    // Set before FrameDragBegin so that a move or mouse-up arriving from inside that call finds
    // the drag already marked.
    icon.dragging = 1;
    const FrameId image = FrameDragImageCreate(0, &DragImageProc, 0, FrameSize{kIconSize, kIconSize},
                                               FramePoint{kIconSize / 2.0f, kIconSize / 2.0f});
    if (image) FrameSetUserValue(image, intptr_t(icon.base));
    FrameDragBegin(msg->frame, 0, 0, kGmStartMenuDragKind, &icon.kind, sizeof icon.kind);
}

void DragEnded(const FrameMsg* msg, Icon& icon, const FrameDragMsg* d) {
    // The clean-up precedes the test for a missing record, so the icon can take a new press
    // however the drag ended.
    FrameDragImageDestroy();
    CursorRemove(msg->frame, kCursorArrow);
    CursorRemove(msg->frame, kCursorDrop);
    icon.dragging = 0;
    icon.pressed = 0;
    if (!d) return;
    if (d->result == 10) {
        // The image is centred on the pointer, so its corner lies 12 back on both axes: a drop at
        // (100, 80) gives (88, 68) before mapping to the parent. The point is a local, valid just
        // for the notification.
        const FramePoint corner =
            FrameMapPoint(0, FramePoint{d->x - kIconSize / 2.0f, d->y - kIconSize / 2.0f}, FrameGetParent(msg->frame));
        FrameNotify(msg->frame, kGmStartMenuIconNotifyDropped, reinterpret_cast<intptr_t>(&corner), 0);
    } else if (d->result == 9) {
        FrameNotify(msg->frame, kGmStartMenuIconNotifyDropNine, 0, 0);
    }
}

// The tooltip opens away from the nearer screen edges.
void PlaceTip(const FrameMsg* msg) {
    FramePoint pos{};
    FrameSize size{}, parent{};
    FrameGetGeometry(msg->frame, &pos, &size, &parent, nullptr);
    // Two placements are built from the half of the parent the icon is in. In an 800 x 600 parent,
    // an icon at (100, 50) passes 10 then 3, and one at (700, 500) passes 5 then 12.
    const uint32_t a = pos.x <= parent.w / 2.0f ? 2u : 4u;
    const bool low = pos.y <= parent.h / 2.0f;
    FrameSetTooltipPlacement(msg->frame, low ? (a | 8) : (a | 1), low ? (a | 1) : (a | 8), FramePoint{0, 0});
}

} // namespace

uint32_t GmStartMenuIconGroup(uint32_t kind) { return kind < kGmStartMenuKindCount ? kGroups[kind] : 0; }

// Adds 2 for pressed and 1 for lit: base 36, pressed and lit, is cell 39.
uint32_t GmStartMenuIconCell(uint32_t base, uint32_t lit, uint32_t pressed) {
    return base + (pressed ? 2u : 0u) + (lit ? 1u : 0u);
}

HGrModel GmStartMenuIconModel(uint32_t cell, const GmStartMenuIconModelArgs& args) {
    if (s_art == HFrameImageList::None) return HGrModel::None;
    float scale[2] = {1.0f, 1.0f}, halfTexel[2] = {0.0f, 0.0f};
    HGrTexture texture = FrameImageListGetCellImage(s_art, cell, scale, halfTexel);
    if (texture == HGrTexture::None) return HGrModel::None;
    const uint32_t operation = 7, textureFlags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &operation, &textureFlags, nullptr, nullptr, 0x3E0, 0);
    // The texture, and later the material, is closed as soon as the next object has been made from
    // it and before that result is tested, so a failure releases it too.
    GrTextureClose(texture);
    if (material == HGrMaterial::None) return HGrModel::None;
    // The cell's picture fills seven eighths of its texture.
    constexpr float kUsed = 0.875f;
    // Offsets of 12 on a 24 x 24 quad put it from -12 to 12. In the vertices v falls from 0.875 at
    // y0 to 0 at y1, so the texture's v = 0 edge lies at y1.
    const float x0 = -args.offsetX, y0 = -args.offsetY, x1 = x0 + args.width, y1 = y0 + args.height;
    const float vertices[4][8] = {{x0, y0, 0, 0, 0, -1, 0, kUsed},
                                  {x1, y0, 0, 0, 0, -1, kUsed, kUsed},
                                  {x1, y1, 0, 0, 0, -1, kUsed, 0},
                                  {x0, y1, 0, 0, 0, -1, 0, 0}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    const HGrModel model = GrModelCreateFromMesh(4, vertices, 6, indices, material);
    GrMaterialClose(material);
    if (model != HGrModel::None) {
        const Color32 grey = 0x80808080u;
        GrModelSetColor(model, &grey);
    }
    return model;
}

void GmStartMenuSetNameHook(GmStartMenuNameProc proc) { s_name = proc; }

// The icons own the list and close it with the last of them, so callers must not close it or keep
// it beyond that.
HFrameImageList GmStartMenuIconArt() { return s_art; }

intptr_t GmStartMenuIconProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Null before attach and after detach, so the cases that use the state test it first. A case
    // that breaks goes on to FrameDefaultProc; one that returns 0 keeps the message to itself.
    Icon* icon = msg->instance && *msg->instance ? reinterpret_cast<Icon*>(*msg->instance) : nullptr;
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        if (t && t->baseProc) *t->baseProc = &UiCtlBtnProc;
        if (t && t->style) *t->style |= 0x20000;
        if (t && t->baseArgument) *t->baseArgument = 0; // the kind is ours, the button has no label
        return 0;
    }
    case kFrameMsgAttach: Attach(msg, wparam); return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        if (icon) {
            icon->~Icon();
            MemFree(icon);
            *msg->instance = 0;
            ArtRelease();
        }
        return 0;
    case kFrameMsgDrawElement: return 0;
    case kFrameMsgNonclientMargins: return 0;
    case kFrameMsgDrawContent:
        if (icon) Draw(msg, *icon, reinterpret_cast<const FrameDrawRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kIconSize, kIconSize};
        return 0;
    case kGmStartMenuIconMsgModel:
        if (auto* reply = reinterpret_cast<HGrModel*>(lparam); icon && reply) {
            const auto* a = reinterpret_cast<const GmStartMenuIconModelArgs*>(wparam);
            *reply = GmStartMenuIconModel(icon->base, a ? *a : GmStartMenuIconModelArgs{kIconSize, kIconSize, 0, 0});
        }
        break;
    case kGmStartMenuIconMsgHeld:
        if (icon) {
            icon->held = wparam ? 1 : 0;
            FrameInvalidate(msg->frame);
        }
        return 0;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); icon && m && m->button == 0) {
            icon->pressX = m->x;
            icon->pressY = m->y;
            icon->pressed = 1;
            icon->dragging = 0;
        }
        break;
    case kFrameMsgMouseUp:
        if (icon && !icon->dragging) icon->pressed = 0;
        break;
    case kFrameMsgMouseHover:
        if (msg->style & kGmStartMenuIconStyleHand) {
            if (wparam) Cursor(msg->frame, kCursorHand, 7, 14);
            else Cursor(msg->frame, kCursorArrow, 0, 0);
            FrameNotify(msg->frame, kGmStartMenuIconNotifyHover, wparam, 0);
        }
        break;
    case kFrameMsgMouseMove:
        if (icon) Move(msg, *icon, reinterpret_cast<const FrameMouseMsg*>(wparam));
        break;
    case kFrameMsgDragEnd:
        if (icon) DragEnded(msg, *icon, reinterpret_cast<const FrameDragMsg*>(wparam));
        break;
    case kFrameMsgDragMove:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam)) {
            if (d->result == 0) {
                Cursor(msg->frame, kCursorArrow, 0, 0);
                CursorRemove(msg->frame, kCursorRefused);
            } else if (d->result == 9 || d->result == 10) {
                Cursor(msg->frame, kCursorDrop, 0, 0);
            }
        }
        break;
    case kFrameMsgDragOver:
        // Here result carries the address of the answer, not a code as in the move and end
        // messages; the 10 written is the value DragEnded treats as a drop with a position.
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam); d && d->kind == kGmStartMenuDragKind)
            if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = 10;
        break;
    case kFrameMsgRectChanged: PlaceTip(msg); break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
