// FrApi: frame records and their lifecycle (create, destroy, close), the root frame and the
// public accessors of the record's own words.
#include "Engine/Frames/FrInternal.h"
#include "Engine/Frames/FrTest.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"

namespace {

// Creates, closes and destroys frame records and keeps the pointer to the root. Messages,
// notifications and hooks run foreign code that may destroy the frame being worked on, so the
// functions hold its id and test it before touching the record again. Creation builds the parts,
// then the procedure stack, and only then sets the created state that destruction requires. Show
// and enable requests pass through FrStateChange, which tells the other parts through the hook
// table.
const char kSource[] = "FrApi";

FrameRecord* g_root = nullptr;

FrameRecord* RecordCreate(FrameRecord* parent, uint32_t style, uint32_t childId, FrameProc proc,
                          intptr_t argument, const wchar_t* name) {
    // Only the first frame may lack a parent, which is how FrStartup makes the root.
    ED_ASSERT(parent != nullptr || FrameLiveCount() == 0, kSource, 60);
    ED_ASSERT((style & (kFrameStylePopup | kFrameStyleOverlay)) != (kFrameStylePopup | kFrameStyleOverlay),
              kSource, 62); // a frame cannot be both a popup and an overlay
    FrameRecord* r = static_cast<FrameRecord*>(MemAlloc(sizeof(FrameRecord), 0, kSource, 61));
    FrFormConstruct(r);
    FrLayoutConstruct(r);
    FrProcPartConstruct(r, childId);
    FrRectConstruct(r);
    FrRelationConstruct(r, parent, childId, name);
    r->state = kFrameStateInitial | kFrameStateHideWithUi;
    r->style = style;
    r->textStyle = parent ? parent->textStyle : 0;
    FrTimerConstruct(r);
    FrCachePartInit(r);
    FrContentPartInit(r);
    FrInputPartInit(r);
    r->userValue = 0;
    r->tearingDown = 0;

    // The id is copied now because the record cannot be asked for it once a handler has destroyed
    // the frame.
    FrameId id = r->proc.id;
    FrProcStackBuild(r, proc, argument);
    if (!FrameIdIsLive(id)) return r;
    // Until this bit is set FrameRecordDestroy returns at once, so a destroy requested during the
    // stack build does nothing.
    FrStateChange(r, kFrameStateCreated, 0, 0);
    FrNotify(r, kFrameNotifyCreated, 0, 0);
    if (!FrameIdIsLive(id)) return r;
    FrameMsgSend(id, kFrameMsgCreated, 0, 0);
    return r;
}

// The frame can refuse twice, first through the query message and then through the close
// notification, both writing the same local veto word. A frame that dies during either step counts
// as closed.
uint32_t RecordClose(FrameRecord* r) {
    FrameId id = r->proc.id;
    uint32_t veto = 0;
    FrameMsgSend(id, kFrameMsgCloseQuery, 0, reinterpret_cast<intptr_t>(&veto));
    if (!FrameIdIsLive(id)) return 1;
    if (veto) return 0;
    FrNotify(r, kFrameNotifyClose, 0, reinterpret_cast<intptr_t>(&veto));
    if (!FrameIdIsLive(id)) return 1;
    if (veto) return 0;
    FrameRecordDestroy(r);
    return 1;
}

} // namespace

FrameRecord* FrRootRecord() { return g_root; }

namespace {

void ContentRebuild(FrameRecord* r) { FrameContentInvalidate(r, 0, 0); }
void ContentRecapture(FrameRecord* r) { FrameContentInvalidate(r, 1, 0); }

FrPartHooks MakeHooks() {
    // Zeroed first, so slots that nobody fills stay null and the callers skip them.
    FrPartHooks h{};
    h.stateChanged[kFrPartCache] = &FrCacheStateChanged;
    h.stateChanged[kFrPartContent] = &FrContentStateChanged;
    h.stackBuilt[kFrPartContent] = &FrContentAttach;
    h.frameGoing[kFrPartText] = &FrTextRequestsCancel;
    h.drawOrderChanged = &FrameCacheInvalidateOrder;
    h.contentRebuild = &ContentRebuild;
    h.contentRecapture = &ContentRecapture;
    FrInputInstallHooks(h);
    return h;
}

} // namespace

FrPartHooks& FrHooks() {
    // Built on the first call, so no other unit's static initialisation order matters.
    static FrPartHooks hooks = MakeHooks();
    return hooks;
}

void FrStateChange(FrameRecord* r, uint32_t set, uint32_t clear, uint32_t toggle) {
    uint32_t old = r->state;
    // A bit in both set and clear ends up set, and toggle applies last. With old 0x104, set 0x200
    // and clear 0x100, now is 0x204 and the changed mask is 0x300.
    uint32_t now = (set | (old & ~clear)) ^ toggle;
    r->state = now;
    FrameId id = r->proc.id;
    // Liveness is tested before each slot because a hook may destroy the frame. The hooks get this
    // call's values, even if an earlier hook has changed the state again.
    for (uint32_t slot = 0; slot < kFrPartSlots && FrameIdIsLive(id); ++slot)
        if (FrHooks().stateChanged[slot]) FrHooks().stateChanged[slot](r, now, old ^ now);
}

uint32_t FrIsVisible(const FrameRecord* r) {
    const uint32_t hidden = kFrameStateClipped | kFrameStateHidden | kFrameStateTransparent;
    // Climbs to the root without stopping at popups or overlays, unlike FrameIsEnabledInTree.
    for (; r; r = FrParentOf(r))
        if (r->state & hidden) return 0;
    return 1;
}

void FrameRecordDestroy(FrameRecord* r) {
    ED_ASSERT(r != nullptr, kSource, 100);
    if (!(r->state & kFrameStateCreated)) return;
    FrameId id = r->proc.id;
    bool already = (r->state & kFrameStateDestroying) != 0;
    r->state |= kFrameStateDestroying;
    // Raised once, even when a handler asks for the destruction again.
    if (!already) FrNotify(r, kFrameNotifyDestroying, 0, 0);
    if (!FrameIdIsLive(id)) return;
    // Children go last-created first, each with its whole subtree, before the frame loses
    // anything.
    while (FrameRecord* child = FrRelative(&r->rel, kFrameRelLastChild, nullptr)) {
        FrameRecordDestroy(child);
        if (!FrameIdIsLive(id)) return;
        // The same last child means the call left it in place; without this test the loop would
        // never end.
        if (FrRelative(&r->rel, kFrameRelLastChild, nullptr) == child) {
            // A child without a complete stack (still being built) cannot be destroyed yet.
            break;
        }
    }
    // The destroying bit alone does not stop a nested call, which may finish the whole job and
    // leave the outer one a dead id. Only tearingDown marks the point past which a second call
    // must not go.
    if (!FrameIdIsLive(id) || r->tearingDown) return;
    // A destroy requested by a detach handler is the one already under way.
    r->tearingDown = 1;
    FrRelationDetach(r);
    if (!FrameIdIsLive(id)) return;
    FrProcStackTeardown(r);
    if (!FrameIdIsLive(id)) return;
    // These hooks run while the record's timers, content and cache still exist.
    for (uint32_t slot : {kFrPartKeyboard, kFrPartMouse, kFrPartText})
        if (FrHooks().frameGoing[slot]) FrHooks().frameGoing[slot](r);
    FrTimersDestroy(r);
    FrContentPartDestroy(r);
    FrCachePartDestroy(r);
    FrRelationDestroy(&r->rel);
    FrRectDestroy(r);
    // Cleared before the memory is freed, so FrRootRecord cannot return a freed record and
    // FrStartup's assertion can hold again.
    if (r == g_root) g_root = nullptr;
    FrProcPartDestroy(r);
    FrLayoutDestroy(r);
    MemFree(r);
}

FrameId FrStartup() {
    ED_ASSERT(g_root == nullptr, kSource, 140);
    // g_root is assigned after creation returns, so FrRootRecord still gives null to handlers that
    // run while the root is being created.
    g_root = RecordCreate(nullptr, 0, 0, nullptr, 0, nullptr);
    return g_root->proc.id;
}

void FrShutdown() {
    // Destroying the root takes the whole tree with it, through the recursion over children.
    if (g_root) FrameRecordDestroy(g_root);
    FrameIdReleaseDead();
}

uint32_t FrameIsDestroying(FrameId frame) {
    // A dead id gives 0, so a frame whose destruction has finished no longer counts as destroying.
    return FrameIdIsLive(frame) && (FrameGetRecord(frame)->state & kFrameStateDestroying) ? 1 : 0;
}

FrameId FrameCreate(FrameId parent, uint32_t style, uint32_t childId, FrameProc proc,
                    intptr_t argument, const wchar_t* name) {
    FrameRecord* r = RecordCreate(FrameRecordOf(parent), style, childId, proc, argument, name);
    return r->proc.id;
}

void FrameDestroy(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 170);
    // A stale id (the frame went meanwhile) is nothing to destroy.
    if (!FrameIdIsLive(frame)) return;
    FrameRecordDestroy(FrameGetRecord(frame));
}

void FrameDestroyChildren(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 180);
    if (!FrameIdIsLive(frame)) return;
    FrameRecord* r = FrameGetRecord(frame);
    FrameId id = r->proc.id;
    while (FrameRecord* child = FrRelative(&r->rel, kFrameRelLastChild, nullptr)) {
        FrameRecordDestroy(child);
        // Stops when a child's handlers took this frame too, or when the last child could not be
        // destroyed.
        if (!FrameIdIsLive(id) || FrRelative(&r->rel, kFrameRelLastChild, nullptr) == child) return;
    }
}

uint32_t FrameClose(FrameId frame) {
    ED_ASSERT(frame != 0, kSource, 190);
    return RecordClose(FrameGetRecord(frame));
}

uint32_t FrameGetState(FrameId frame) { return FrameRecordOf(frame)->state; }
uint32_t FrameGetStyle(FrameId frame) { return FrameRecordOf(frame)->style; }
uint32_t FrameGetChildId(FrameId frame) { return FrameRecordOf(frame)->proc.childId; }
intptr_t FrameGetUserValue(FrameId frame) { return FrameRecordOf(frame)->userValue; }
void FrameSetUserValue(FrameId frame, intptr_t value) { FrameRecordOf(frame)->userValue = value; }

uint32_t FrameStyleTest(FrameId frame, uint32_t mask) { return FrameRecordOf(frame)->style & mask; }

namespace {

// Shows or enables: bit is the state bit that means "off", code the message that reports it.
intptr_t SwitchState(FrameId frame, uint32_t on, uint32_t bit, uint32_t code) {
    FrameRecord* r = FrameGetRecord(frame);
    uint32_t isOn = (r->state & bit) ? 0 : 1;
    if ((on != 0) == (isOn != 0)) return isOn;
    // Toggling is enough, since the test above proved that the bit must flip. Showing a frame with
    // 0x200 set clears it and sends message 50 with wparam 1.
    FrStateChange(r, 0, 0, bit);
    if (!FrameIdIsLive(frame)) return 0;
    return FrameMsgSend(frame, code, on ? 1 : 0, 0);
}

} // namespace

intptr_t FrameShow(FrameId frame, uint32_t on) { return SwitchState(frame, on, kFrameStateHidden, kFrameMsgShown); }
intptr_t FrameEnable(FrameId frame, uint32_t on) {
    return SwitchState(frame, on, kFrameStateDisabled, kFrameMsgEnabled);
}
uint32_t FrameIsShown(FrameId frame) { return (FrameGetRecord(frame)->state & kFrameStateHidden) ? 0 : 1; }
uint32_t FrameIsEnabled(FrameId frame) { return (FrameGetRecord(frame)->state & kFrameStateDisabled) ? 0 : 1; }
uint32_t FrameIsVisible(FrameId frame) { return FrIsVisible(FrameGetRecord(frame)); }

uint32_t FrameIsEnabledInTree(FrameId frame) {
    for (const FrameRecord* r = FrameGetRecord(frame); r; r = FrParentOf(r)) {
        if (r->state & kFrameStateDisabled) return 0;
        // Tested after the disabled bit, so a disabled popup counts but whatever lies above it
        // does not: a button in an enabled popup under a disabled window gives 1.
        if (r->style & (kFrameStylePopup | kFrameStyleOverlay)) break;
    }
    return 1;
}

uint32_t FrameGetTextStyle(FrameId frame) { return FrameRecordOf(frame)->textStyle; }

void FrameSetTextStyle(FrameId frame, uint32_t style) {
    FrameRecord* r = FrameRecordOf(frame);
    // Changes this frame only; existing children keep the style they copied at creation. The
    // message goes out even when the number is unchanged.
    r->textStyle = style;
    FrameMsgSend(r->proc.id, kFrameMsgTextStyle, 0, 0);
}
