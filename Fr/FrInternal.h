// FrInternal: the frame record and the calls between the toolkit's own parts.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Fr/FrApi.h"

#include <cstddef>
#include <cstdint>

struct FrameRecord;

struct FrameProcEntry {
    FrameProc proc;
    uintptr_t instance;
    uint32_t flags; // bit 31 live, bits 0 to 30 user flags
};

struct FrameSubNode {
    FrameRecord* frame;
    uint32_t code;
    ListLink codeLink;  // in the code's subscriber list (or a broadcast's walk list)
    ListLink frameLink; // in the frame's subscription list
};

struct FrameProcPart {
    Array<FrameProcEntry> stack;
    uint32_t childId;
    FrameId id;
    List<FrameSubNode> subs{static_cast<uint32_t>(offsetof(FrameSubNode, frameLink))};
};

struct FrameWindowNode;

// A frame's place in the tree. A relation part without a parent that is not the root is a
// child cursor: it sits in a child or layer list and every query skips it.
struct FrameRelationPart {
    FrameRelationPart* parent;
    uint32_t childId;
    uint32_t nameHash; // 0 when unnamed
    List<FrameRelationPart> children;
    List<FrameRelationPart> layered;
    int32_t layer;
    ListLink siblingLink;
    ListLink layerLink;
    HashLink idLink;   // child-id index
    HashLink nameLink; // name index (linked only when the frame holds its name)
    FrameWindowNode* window; // the popup's window node or the overlay's node
    uint32_t isFrame;        // 0 for a child cursor
};

// The form part: the frame's entry in its parent's form, and the form assigned to it.
struct FrameFormPart {
    int32_t control;   // index in the control table, -1 = none
    uint32_t formHash; // 0xFFFFFFFF = none
};

struct FrameRectPart {
    ListLink queueLink; // in the placement queue (self-linked when not queued)
    FramePlacement placement;
    FrameRect client;
    FrameRect clip;
    FrameRect frame;
    int16_t layoutSize[2];
    int16_t defaultSize[2];
    int16_t scroll[2];
};

struct FrameLayoutItem;
struct FrameLayoutPart {
    Array<FrameLayoutItem*> items;
};

struct FrameTimerNode;
struct FrameTimerPart {
    ListLink link; // in the list of frames that have timers
    List<FrameTimerNode> timers;
    uint32_t tick; // serial of the last tick that advanced this frame
};

struct FrameRecord {
    FrameFormPart form;
    FrameLayoutPart layout;
    FrameProcPart proc;
    FrameRectPart rect;
    FrameRelationPart rel;
    uint32_t state;
    uint32_t style;
    uint32_t textStyle;
    FrameTimerPart timer;
    intptr_t userValue;
    uint32_t tearingDown; // the procedure stack is being taken down: a nested destroy waits
};

inline FrameRecord* FrRecordOfRel(FrameRelationPart* rel) {
    return rel ? reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(rel) - offsetof(FrameRecord, rel))
               : nullptr;
}
inline FrameRecord* FrRecordOfRect(FrameRectPart* rect) {
    return reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(rect) - offsetof(FrameRecord, rect));
}
inline FrameRecord* FrParentOf(const FrameRecord* r) { return FrRecordOfRel(r->rel.parent); }

// --- Seams to the parts that live outside this core ------------------------------------------
// The render cache, content, keyboard, mouse, text and cursor parts plug in here; an empty
// slot means the part is not present.
enum FrPartSlot : uint32_t {
    kFrPartCache = 0,
    kFrPartContent = 1,
    kFrPartKeyboard = 2,
    kFrPartMouse = 3,
    kFrPartText = 4,
    kFrPartSlots = 5,
};

struct FrPartHooks {
    // The state word changed; called in slot order with the new word and the changed bits.
    void (*stateChanged[kFrPartSlots])(FrameRecord* r, uint32_t state, uint32_t changed);
    // The procedure stack exists (content, keyboard and mouse slots are used).
    void (*stackBuilt[kFrPartSlots])(FrameRecord* r);
    // The frame goes: keyboard, mouse and text slots, in that order.
    void (*frameGoing[kFrPartSlots])(FrameRecord* r);
    // The render cache: the drawing order of windows or layers changed.
    void (*drawOrderChanged)();
    // The content part: rebuild every layer, or re-capture every layer's transforms.
    void (*contentRebuild)(FrameRecord* r);
    void (*contentRecapture)(FrameRecord* r);
    // The text part: the font height of text style 0 (the layout items' gap).
    float (*gapHeight)();
    // The cursor part: the drag image frame, or null.
    FrameRecord* (*dragImageFrame)();
};
FrPartHooks& FrHooks();

// Ids (FrMsg).
uint32_t FrameIdIsLive(FrameId id);
FrameRecord* FrameGetRecord(FrameId id);
FrameRecord* FrameRecordOf(FrameId frame); // 0 = the root
void FrProcPartConstruct(FrameRecord* r, uint32_t childId);
void FrProcPartDestroy(FrameRecord* r);
void FrProcStackBuild(FrameRecord* r, FrameProc proc, intptr_t argument);
void FrProcStackTeardown(FrameRecord* r);
intptr_t FrNotify(FrameRecord* r, uint32_t code, intptr_t wparam, intptr_t lparam);
FrameRecord* FrRootRecord();
inline FrameId FrIdOf(const FrameRecord* r) { return r ? r->proc.id : 0; }

// State (FrApi): new = (set | (old & ~clear)) ^ toggle, then the parts hear of it.
void FrStateChange(FrameRecord* r, uint32_t set, uint32_t clear, uint32_t toggle);
uint32_t FrIsVisible(const FrameRecord* r);

// Relations (FrRelation).
void FrRelationConstruct(FrameRecord* r, FrameRecord* parent, uint32_t childId, const wchar_t* name);
void FrRelationAttach(FrameRecord* r);
void FrRelationDetach(FrameRecord* r);
void FrRelationDestroy(FrameRelationPart* rel);
FrameRecord* FrRelative(FrameRelationPart* rel, uint32_t kind, FrameRecord* reference);
// As FrRelative; the out word is 1 when the found frame's layer differs from the reference's.
FrameRecord* FrRelativeLayerStep(FrameRelationPart* rel, uint32_t kind, FrameRecord* reference, uint32_t* layerDiffers);
FrameRecord* FrFindChild(FrameRelationPart* parent, uint32_t childId);
FrameRecord* FrFindChildByName(FrameRelationPart* parent, const wchar_t* name);
FrameRecord* FrFindChildByNameHash(FrameRelationPart* parent, uint32_t nameHash);
uint32_t FrIsAncestorOrSelf(const FrameRecord* ancestor, const FrameRecord* r);
// Child cursors: iterate over children that may be created or destroyed meanwhile.
void FrChildCursorInit(FrameRelationPart* cursor);
FrameRecord* FrChildCursorStep(FrameRelationPart* parent, uint32_t kind, FrameRelationPart* cursor);
void FrChildCursorDestroy(FrameRelationPart* cursor);

// Rectangles (FrRect).
void FrRectConstruct(FrameRecord* r);
void FrRectAttach(FrameRecord* r);
void FrRectDestroy(FrameRecord* r);
void FrRectQueue(FrameRecord* r, uint32_t layout);
FrameSize FrRectCalcSize(FrameRecord* r, FrameSize available);
void FrRectSetPosFromTop(FrameRecord* r, FramePoint pos);
void FrRectSetWidth(FrameRecord* r, float w);
void FrRectSetHeight(FrameRecord* r, float h);
void FrRectSetRect(FrameRecord* r, FramePoint pos, FrameSize size, uint32_t flags);
FrameSize FrScreenSize();

// Layout items (FrLayout).
void FrLayoutConstruct(FrameRecord* r);
void FrLayoutDestroy(FrameRecord* r);
void FrLayoutApply(FrameRecord* r, FrameSize client);
FrameSize FrLayoutMeasure(FrameRecord* r, FrameSize available);
float FrLayoutGap();

// Forms (FrForm).
void FrFormConstruct(FrameRecord* r);
FrameSize FrFormDefSize(const FrameRecord* r);
FrameSize FrFormControlDefSize(const FrameRecord* r);
FrameSize FrFormControlSize(const FrameRecord* r, FrameSize parent);
FramePoint FrFormControlPos(const FrameRecord* r, FramePoint origin, FrameSize parent, FrameSize own);

// Timers (FrTimer).
void FrTimerConstruct(FrameRecord* r);
void FrTimersDestroy(FrameRecord* r);

// Lifecycle (FrApi).
void FrameRecordDestroy(FrameRecord* r);
