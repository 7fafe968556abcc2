// FrTooltip: any frame can carry a tooltip (a procedure, a style and a block of data); when
// the mouse layer makes the frame the tooltip owner, one tooltip frame is built from it: a
// popup child of the root with child id -1 that takes no mouse input, placed at an anchor
// point of the owner's rectangle. At most one tooltip shows; it shows at once, without delay.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cstring>

struct FrameTipRecord {
    uint32_t style;
    FrameProc proc;
    intptr_t argument; // the copied data, or the caller's pointer when the size is 0
    uint32_t size;
    uint32_t room;        // bytes of data room after the record
    uint32_t ownerAnchor; // point of the owner's rectangle: 0x2 left, 0x4 right, 0x1 bottom, 0x8 top
    uint32_t tipAnchor;   // point of the tooltip put there, the same bits
    float offsetX, offsetY;
};

namespace {

const char kSource[] = "FrTooltip";

constexpr uint32_t kTipChildId = 0xFFFFFFFFu;
constexpr uint32_t kDefaultOwnerAnchor = 12;
constexpr uint32_t kDefaultTipAnchor = 3;

struct TipState {
    FrameRecord* owner = nullptr;
};

TipState& St() {
    static TipState s;
    return s;
}

uint8_t* DataOf(FrameTipRecord* t) { return reinterpret_cast<uint8_t*>(t + 1); }

FrameRecord* ShownFrame() {
    FrameRecord* root = FrRootRecord();
    return root ? FrFindChild(&root->rel, kTipChildId) : nullptr;
}

void Hide() {
    if (FrameRecord* tip = ShownFrame()) FrameRecordDestroy(tip);
}

float AnchorX(uint32_t anchor, float x1, float x2) {
    if (anchor & 0x2) return x1;
    if (anchor & 0x4) return x2;
    return (x1 + x2) / 2.0f;
}

float AnchorY(uint32_t anchor, float y1, float y2) {
    if (anchor & 0x1) return y1;
    if (anchor & 0x8) return y2;
    return (y1 + y2) / 2.0f;
}

void Place(FrameRecord* owner) {
    FrameRecord* tip = ShownFrame();
    if (!tip) return;
    const FrameTipRecord* t = owner->input.tip;
    FrameSize size = FrRectCalcSize(tip, FrameSize{0.0f, 0.0f});
    const FrameRect& o = owner->rect.frame;
    float x = AnchorX(t->ownerAnchor, o.x1, o.x2);
    float y = AnchorY(t->ownerAnchor, o.y1, o.y2);
    float left = (t->tipAnchor & 0x2) ? x : (t->tipAnchor & 0x4) ? x - size.w : x - size.w / 2.0f;
    float bottom = (t->tipAnchor & 0x1) ? y : (t->tipAnchor & 0x8) ? y - size.h : y - size.h / 2.0f;
    FrRectSetRect(tip, FramePoint{left + t->offsetX, bottom + t->offsetY}, size, kFramePlaceLeft | kFramePlaceBottom);
}

void Show(FrameRecord* owner) {
    FrameTipRecord* t = owner->input.tip;
    if (!t || !t->proc) return;
    ED_ASSERT(St().owner == owner, kSource, 200);
    FrameId id = FrameCreate(0, t->style | kFrameStylePopup, kTipChildId, t->proc, t->argument, nullptr);
    ED_ASSERT(id != 0, kSource, 201);
    if (!FrameIdIsLive(id) || St().owner != owner) return;
    FrameGetRecord(id)->input.mouseFlags = 0;
    Place(owner);
}

void Reshow(FrameRecord* r) {
    if (St().owner != r) return;
    Hide();
    if (St().owner == r) Show(r);
}

// A record with room for size bytes, keeping the placement of the old one.
FrameTipRecord* Reserve(FrameRecord* r, uint32_t size) {
    FrameTipRecord* old = r->input.tip;
    if (old && old->room >= size) return old;
    auto* t = static_cast<FrameTipRecord*>(MemAlloc(static_cast<uint32_t>(sizeof(FrameTipRecord)) + size, 0, kSource, 100));
    *t = FrameTipRecord{0, nullptr, 0, 0, size, kDefaultOwnerAnchor, kDefaultTipAnchor, 0.0f, 0.0f};
    if (old) {
        t->ownerAnchor = old->ownerAnchor;
        t->tipAnchor = old->tipAnchor;
        t->offsetX = old->offsetX;
        t->offsetY = old->offsetY;
        MemFree(old);
    }
    r->input.tip = t;
    return t;
}

} // namespace

void FrTipSetOwner(FrameRecord* r) {
    TipState& s = St();
    if (r == s.owner) return;
    FrameRecord* shown = ShownFrame();
    if (shown && r && FrIsAncestorOrSelf(shown, r)) return; // hovering the tooltip keeps it
    Hide();
    s.owner = r;
    if (!r) return;
    ED_ASSERT(FrameIdIsLive(r->proc.id), kSource, 300);
    Show(r);
}

void FrTipFrameGoing(FrameRecord* r) {
    if (St().owner == r) FrTipSetOwner(nullptr);
    if (r->input.tip) MemFree(r->input.tip);
    r->input.tip = nullptr;
}

uint32_t FrTipIsShownFrame(const FrameRecord* r) { return r && r == ShownFrame() ? 1 : 0; }

// --- Public calls --------------------------------------------------------------------------------

void FrameSetTooltip(FrameId frame, uint32_t style, FrameProc proc, const void* data, uint32_t size) {
    ED_ASSERT(frame != 0 && proc != nullptr && (size == 0 || data != nullptr), kSource, 400);
    if (frame == 0 || !proc || (size != 0 && !data)) return;
    FrameRecord* r = FrameGetRecord(frame);
    FrameTipRecord* t = Reserve(r, size);
    t->style = style;
    t->proc = proc;
    t->size = size;
    if (size) {
        std::memcpy(DataOf(t), data, size);
        t->argument = reinterpret_cast<intptr_t>(DataOf(t));
    } else {
        t->argument = reinterpret_cast<intptr_t>(data);
    }
    Reshow(r);
}

void FrameSetTooltipPlacement(FrameId frame, uint32_t ownerAnchor, uint32_t tipAnchor, FramePoint offset) {
    ED_ASSERT(frame != 0, kSource, 410);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    FrameTipRecord* t = r->input.tip;
    if (!t) {
        t = Reserve(r, 0);
        t->ownerAnchor = 0; // a placement-only record starts zero-filled
        t->tipAnchor = 0;
    }
    t->ownerAnchor = ownerAnchor;
    t->tipAnchor = tipAnchor;
    t->offsetX = offset.x;
    t->offsetY = offset.y;
    Reshow(r);
}

void FrameClearTooltip(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 420);
    if (frame == 0) return;
    FrameRecord* r = FrameGetRecord(frame);
    if (FrameTipRecord* t = r->input.tip) {
        t->style = 0;
        t->proc = nullptr;
        t->argument = 0;
        t->size = 0;
    }
    if (St().owner == r) Hide();
}

uint32_t FrameHasTooltip(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 430);
    if (frame == 0) return 0;
    const FrameTipRecord* t = FrameGetRecord(frame)->input.tip;
    return t && t->proc ? 1 : 0;
}

FrameId FrameGetTooltipFrame() { return FrIdOf(ShownFrame()); }
