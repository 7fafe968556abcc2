// FrInternal: the frame record and the calls between the toolkit's own parts.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInput.h"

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
//
// A frame of few children also holds their child ids and frame ids itself (in no order), so
// that finding one of them reads the parent alone: neither the index, nor the children.
constexpr uint32_t kFrameFewChildren = 4;
struct FrameRelationPart {
    FrameRelationPart* parent;
    uint32_t childId;
    uint32_t frameCount; // the frames among children (child cursors not counted)
    // While frameCount <= kFrameFewChildren: each of those frames' child id and frame id.
    uint32_t fewIds[kFrameFewChildren];
    FrameId fewFrames[kFrameFewChildren];
    uint32_t isFrame;  // 0 for a child cursor
    uint32_t nameHash; // 0 when unnamed
    List<FrameRelationPart> children;
    List<FrameRelationPart> layered;
    int32_t layer;
    ListLink siblingLink;
    ListLink layerLink;
    HashLink idLink;   // child-id index
    HashLink nameLink; // name index (linked only when the frame holds its name)
    FrameWindowNode* window; // the popup's window node or the overlay's node
};

// The form part: the frame's entry in its parent's form, and the form assigned to it.
struct FrameFormPart {
    int32_t control;   // index in the control table, -1 = none
    uint32_t formHash; // 0xFFFFFFFF = none
};

struct FrameRectPart {
    ListLink queueLink; // in the placement queue (self-linked when not queued)
    FramePlacement placement;
    struct FrameRect client;
    struct FrameRect clip;
    struct FrameRect frame;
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

// The render cache's part: the frame's place in the drawing order of the last collection.
struct FrameCachePart {
    int32_t sequence;
};

// Content layers: 0 to 3 and 9 are drawn clipped to the parent, 4 to 8 to the frame itself;
// 7 is the caret layer.
constexpr uint32_t kFrameLayerCount = 10;
constexpr uint32_t kFrameLayersAll = 0xFFFFFFFFu;

struct FrameFadeRecord {
    float duration; // seconds
    float elapsed;
    uint32_t flags; // FrameFadeFlags
    float start;
    float end;
};

struct FrameDimOverlay;

// The content part: retained models per layer, what must be rebuilt, opacity and fades.
struct FrameContentPart {
    FrameFadeRecord fade;
    uint32_t dirty; // bit n: layer n is rebuilt at the next content pass
    FrameDimOverlay* dim; // frames of style 0x10 only
    Array<HGrModel> layers[kFrameLayerCount];
    uint32_t layerCount; // grows only: n + 1 once layer n first receives models
    float opacity;
    ListLink fadeLink;  // in the fade list, or the destroy list after a destroying fade
    ListLink dirtyLink; // in the dirty list
    uint32_t passSerial;   // the content pass that last rebuilt the frame
    uint32_t passRebuilds; // rebuilds within that pass
};

struct FrameRecord {
    FrameCachePart cache;
    FrameFormPart form;
    FrameLayoutPart layout;
    FrameProcPart proc;
    FrameRectPart rect;
    FrameRelationPart rel;
    uint32_t state;
    uint32_t style;
    uint32_t textStyle;
    FrameTimerPart timer;
    FrameContentPart content;
    intptr_t userValue;
    uint32_t tearingDown; // the procedure stack is being taken down: a nested destroy waits
    FrameInputPart input; // mouse, keyboard, cursor and tooltip
};

inline FrameRecord* FrRecordOfRel(FrameRelationPart* rel) {
    return rel ? reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(rel) - offsetof(FrameRecord, rel))
               : nullptr;
}
inline FrameRecord* FrRecordOfRect(FrameRectPart* rect) {
    return reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(rect) - offsetof(FrameRecord, rect));
}
inline FrameRecord* FrRecordOfContent(FrameContentPart* part) {
    return reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(part) - offsetof(FrameRecord, content));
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
    // The keyboard part: gives the frame the keyboard focus (refused for invisible frames).
    void (*setFocus)(FrameRecord* r);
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

// --- The drawing parts -------------------------------------------------------------------
// Render cache (FrCache).
void FrCachePartInit(FrameRecord* r);
void FrCachePartDestroy(FrameRecord* r);
void FrCacheStateChanged(FrameRecord* r, uint32_t state, uint32_t changed);
void FrameCacheInvalidateOrder();
void FrameCacheDropCommands();
void FrameCacheDraw(float step);
FrameRecord* const* FrameCacheFrames(uint32_t* count);
// The CRC-32 continued from `previous` over the frames in drawing order: each frame's id, its
// rectangle (float bits) and the number of models on its content layers. The frame system
// folds it into the frame record's first check word after each drawn frame.
uint32_t FrameCacheCheckWord(uint32_t previous);
uint32_t FrameCacheFrameCount();
// Number of live render-cache parts and of pinned command models (tests, diagnostics).
uint32_t FrameCachePartCount();
uint32_t FrameCachePinnedCount();

// Content layers (FrContent).
void FrContentPartInit(FrameRecord* r);
void FrContentAttach(FrameRecord* r);
void FrContentStateChanged(FrameRecord* r, uint32_t state, uint32_t changed);
void FrContentPartDestroy(FrameRecord* r);
void FrameContentAddModels(FrameRecord* r, uint32_t n, const HGrModel* models, uint32_t layer, uint32_t take);
void FrameContentInvalidate(FrameRecord* r, uint32_t kind, uint32_t mask);
void FrameContentMarkDirty(FrameRecord* r, uint32_t mask);
// Appends the models of layer n (layer 0 with the dimming quad first); 0 when the frame has
// no layer n.
uint32_t FrameContentAppendLayer(FrameRecord* r, uint32_t layer, Array<HGrModel>* out);
void FrameContentReleaseLayers(FrameRecord* r, uint32_t mask);
void FrameCaretShow(FrameRecord* r, uint32_t show);
void FrameContentPass(float step);
// The layers being rebuilt now (0 outside a rebuild).
uint32_t FrameRebuildMask();

// Opacity, fades and dimming (FrFade).
float FrameContentEffectiveAlpha(FrameRecord* r);
void FrameContentApplyAlpha(FrameRecord* r, float x);
void FrameContentSetAlpha(FrameRecord* r, float a);
void FrameContentFade(FrameRecord* r, float from, float to, float seconds, uint32_t flags);
float FrameContentGetAlpha(FrameRecord* r);
uint32_t FrameContentFadeStep(FrameRecord* r, float step);
FrameDimOverlay* FrameDimOverlayCreate();
void FrameDimOverlayDestroy(FrameDimOverlay* overlay);
void FrameDimOverlayBuild(FrameDimOverlay* overlay);
void FrameDimOverlayStep(FrameDimOverlay* overlay, float step);
HGrModel FrameDimOverlayQuad(const FrameDimOverlay* overlay);
// The per-pass steps of the fade and overlay lists.
void FrFadePass(float step);
void FrFadeUnlink(FrameRecord* r);
void FrFadeDestroyPending();

// Content primitives (FrModel).
HGrModel FrModelQuadCreate(const struct FrameRect& r, float uL, float vT, float uR, float vB, HGrMaterial material);
HGrMaterial FrModelTextureMaterial(const wchar_t* name, uint32_t operation, uint32_t flags);
HGrModel FrModelTextureQuadCreate(const struct FrameRect& r, const wchar_t* name, const uint32_t size[2],
                                  const uint32_t origin[2], const uint32_t extent[2], uint32_t operation,
                                  uint32_t flags);
HGrModel FrModelNineSliceCreate(const struct FrameRect& r, const float borders[4], const wchar_t* name,
                                const uint32_t size[2], uint32_t operation, uint32_t flags);
HGrModel FrModelOutlineCreate(const struct FrameRect& r, Color32 color, uint32_t pattern);
HGrTexture FrModelPatternTexture(uint32_t pattern, Color32 color);
void FrModelTextureCacheInit();
void FrModelTextureCacheFlush();
uint32_t FrModelTextureCacheCount();

// Fonts (FrFont): the UI scale of the current language and size step.
float FrameFontScale();
void FrameFontSetLanguage(uint32_t set);
void FrameFontSetStep(int32_t step);
int32_t FrameFontGetStep();
void FrameFontFlush();

// Fonts (FrFont): the font of a font style, as a new handle, with its line height in UI units
// and its extra text flags (each output optional).
void FrameFontGet(uint32_t style, HGrFont* font, float* lineHeight, uint32_t* extraFlags);

// Text (FrText, FrTextLayout).
struct FrTextStyleRec {
    uint32_t fontStyle;
    uint32_t effects;
    Color32 color; // alpha 0: not defined
    const wchar_t* name;
};
// The style n stands for: limited to the last style, lowered to the nearest defined one.
FrTextStyleRec FrTextStyleGet(uint32_t n);
uint32_t FrTextIsCjk(wchar_t c);
uint32_t FrTextCanBreak(const wchar_t* text, uint32_t q, uint32_t lineStart);
uint32_t FrTextEffectFlags(uint32_t flags);
// Where a line of the width starts in the rectangle, and a point rounded to whole pixels.
float FrTextLineX(uint32_t layoutFlags, const struct FrameRect& rect, float width);
FramePoint FrTextSnap(FramePoint p);
float FrTextStyleHeight(uint32_t style);
void FrTextLayout(FrameRecord* r, const wchar_t* text, uint32_t maxChars, struct FrameRect rect, uint32_t layoutFlags,
                  int32_t style, uint32_t effects, Color32 color, FrTextLayoutRecord* record, Array<HGrModel>* models);
uint32_t FrTextPendingCount();
// The text trace (FrTextTrace): a laid-out line's model with its rectangle (client
// coordinates) and characters, kept while the trace is on; forgotten when its layer lets it go.
void FrTextTraceLine(FrameRecord* r, HGrModel model, const struct FrameRect& rect, const wchar_t* text, uint32_t count);
void FrTextTraceForget(HGrModel model);
void FrTextRequestsCancel(FrameRecord* r);
void FrTextStylesResetForTest();

// Tests: forget the font definitions.
void FrameFontResetForTest();
