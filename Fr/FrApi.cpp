// FrApi: frame records and their lifecycle (create, destroy, close), the root frame and the
// public accessors of the record's own words.
#include "Fr/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

namespace {

// Builds frame records, closes and destroys them, and keeps the one root pointer. Creation
// assembles a record part by part before its procedures hear of it; destruction takes the subtree
// first, then the frame's own parts. Handlers run in the middle of both and may destroy the frame,
// so the code keeps the id in a local and tests it after each call out before touching the record
// again.
const char kSource[] = "FrApi";

FrameRecord* g_root = nullptr;

FrameRecord* RecordCreate(FrameRecord* parent, uint32_t style, uint32_t childId, FrameProc proc,
                          intptr_t argument) {
    // A null parent is accepted only while no frame is live, so the root has to be the first
    // frame.
    ED_ASSERT(parent != nullptr || FrameLiveCount() == 0, kSource, 60);
    FrameRecord* r = static_cast<FrameRecord*>(MemAlloc(sizeof(FrameRecord), 0, kSource, 61));
    FrProcPartConstruct(r, childId);
    FrRelationConstruct(r, parent);
    r->state = kFrameStateInitial | kFrameStateHideWithUi;
    r->style = style;
    FrTimerConstruct(r);
    r->userValue = 0;
    r->tearingDown = 0;

    FrameId id = r->proc.id;
    FrProcStackBuild(r, proc, argument);
    if (!FrameIdIsLive(id)) return r;
    // Set only once the procedure stack is built: FrameRecordDestroy ignores a record without this
    // bit, so a destroy asked for during the build does nothing.
    r->state |= kFrameStateCreated;
    FrNotify(r, kFrameNotifyCreated, 0, 0);
    if (!FrameIdIsLive(id)) return r;
    FrameMsgSend(id, kFrameMsgCreated, 0, 0);
    return r;
}

// Asks twice through the same veto word: first the frame's own procedures, then the notification.
// A frame that died while being asked counts as closed.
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

void FrameRecordDestroy(FrameRecord* r) {
    ED_ASSERT(r != nullptr, kSource, 100);
    if (!(r->state & kFrameStateCreated)) return;
    FrameId id = r->proc.id;
    // A nested destroy skips the notification but still goes on to the children and teardown, so
    // it may finish the job; the outer call then finds the id dead and returns.
    bool already = (r->state & kFrameStateDestroying) != 0;
    r->state |= kFrameStateDestroying;
    if (!already) FrNotify(r, kFrameNotifyDestroying, 0, 0);
    if (!FrameIdIsLive(id)) return;
    // Children go last-created first, each with its whole subtree, before the frame loses
    // anything.
    while (FrameRecord* child = r->rel.children.Last()) {
        FrameRecordDestroy(child);
        if (!FrameIdIsLive(id)) return;
        // The same child still being last means its destroy returned early; without this test the
        // loop would never end.
        if (r->rel.children.Last() == child) {
            // A child without a complete stack (still being built) cannot be destroyed yet.
            break;
        }
    }
    if (!FrameIdIsLive(id) || r->tearingDown) return;
    // A destroy requested by a detach handler is the one already under way.
    r->tearingDown = 1;
    // Procedures go first, while the timers and the tree links still exist for their detach
    // handlers.
    FrProcStackTeardown(r);
    if (!FrameIdIsLive(id)) return;
    FrTimersDestroy(r);
    FrRelationDestroy(r);
    if (r == g_root) g_root = nullptr;
    FrProcPartDestroy(r);
    MemFree(r);
}

FrameId FrStartup() {
    ED_ASSERT(g_root == nullptr, kSource, 140);
    g_root = RecordCreate(nullptr, 0, 0, nullptr, 0);
    return g_root->proc.id;
}

void FrShutdown() {
    if (g_root) FrameRecordDestroy(g_root);
    FrameIdReleaseDead();
}

uint32_t FrameIsDestroying(FrameId frame) {
    // The live test comes first, so a dead id yields 0 without a record lookup.
    return FrameIdIsLive(frame) && (FrameGetRecord(frame)->state & kFrameStateDestroying) ? 1 : 0;
}

FrameId FrameCreate(FrameId parent, uint32_t style, uint32_t childId, FrameProc proc,
                    intptr_t argument, const wchar_t* name) {
    (void)name; // the name index comes with the lookup by name
    // Popup and overlay exclude each other: 0x20 or 0x400 alone passes, 0x420 fails.
    ED_ASSERT((style & (kFrameStylePopup | kFrameStyleOverlay)) !=
                  (kFrameStylePopup | kFrameStyleOverlay), kSource, 160);
    FrameRecord* r = RecordCreate(FrameRecordOf(parent), style, childId, proc, argument);
    return r->proc.id;
}

void FrameDestroy(FrameId frame) {
    // Zero, which stands for the root in FrameCreate, is refused here.
    ED_ASSERT(frame != 0, kSource, 170);
    FrameRecordDestroy(FrameGetRecord(frame));
}

void FrameDestroyChildren(FrameId frame) {
    FrameRecord* r = FrameRecordOf(frame);
    FrameId id = r->proc.id;
    while (FrameRecord* child = r->rel.children.Last()) {
        FrameRecordDestroy(child);
        if (!FrameIdIsLive(id) || r->rel.children.Last() == child) return;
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
