// FrMsg: frame ids, procedure stacks, sending, notifications, subscriptions and broadcasts.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/IdMgr.h"
#include "Base/rtl/Mem.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"

#include <new>
#include <unordered_map>

namespace {

// Gives each frame an id and a stack of procedures, and delivers messages to them. A send starts
// at the highest live procedure, and FrameDefaultProc passes the message down one level at a time.
// Broadcasts reach subscribed frames through nodes that sit in two lists at once, one per message
// code and one per frame. Handlers may destroy frames, so code that runs after a call checks the
// id again, and a destroyed frame's id stays occupied until FrameIdReleaseDead runs. The state is
// shared by all frames and lives in one MsgState.
const char kSource[] = "FrMsg";

// An id table entry between a frame's destruction and the next time tick.
FrameRecord* const kDead = reinterpret_cast<FrameRecord*>(~static_cast<uintptr_t>(0));

// Made on the first subscription to a code and kept when its list runs empty, so a later
// subscription finds it again. Its list links nodes through codeLink, which leaves frameLink free
// for the frame's own list.
struct FrameSubCode {
    uint32_t code;
    List<FrameSubNode> subscribers{static_cast<uint32_t>(offsetof(FrameSubNode, codeLink))};
};

struct MsgState {
    IdMgr<FrameRecord> ids;
    // Ids whose table slot holds kDead; FrameIdReleaseDead gives them back to the table.
    Array<FrameId> dead;
    // Counts constructed frames without the dead ones; reaching 0 triggers the last-frame call in
    // FrProcPartDestroy.
    uint32_t liveCount = 0;
    Array<uintptr_t> knownProcs; // sorted ascending
    std::unordered_map<uint32_t, FrameSubCode*> codes;
    MsgState() {
        dead.SetStep(64);
        knownProcs.SetStep(64);
    }
};

// Built on first call, so it is ready even for calls made while other statics are still being
// initialised.
MsgState& St() {
    static MsgState s;
    return s;
}

// 1 when the procedure was not known before (it is then inserted at its sorted place).
bool KnowProc(FrameProc proc) {
    Array<uintptr_t>& known = St().knownProcs;
    uintptr_t p = reinterpret_cast<uintptr_t>(proc);
    uint32_t lo = 0, hi = known.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (known[mid] < p) lo = mid + 1; else hi = mid;
    }
    if (lo < known.Count() && known[lo] == p) return false;
    // Add only makes room for one more element; the loop then shifts the larger ones up. With {10,
    // 30} and p = 20 the search ends at lo = 1, the array grows to {10, 30, 20}, 30 moves to index
    // 2 and 20 lands at index 1.
    known.Add(p);
    for (uint32_t i = known.Count() - 1; i > lo; --i) known[i] = known[i - 1];
    known[lo] = p;
    return true;
}

// Calls a procedure without a frame: the message has frame 0 and a null instance pointer, so the
// procedure must not look for per-frame data here.
intptr_t ClassCall(FrameProc proc, uint32_t code, intptr_t wparam) {
    FrameMsg msg{0, code, nullptr, 0, 0, 0};
    return proc(&msg, wparam, 0);
}

// KnowProc records the procedure before the call goes out, so a nested use of the same procedure
// inside its first-use handler does not send the message twice.
void FirstUse(FrameProc proc) {
    if (KnowProc(proc)) ClassCall(proc, kFrameMsgFirstUse, 0);
}

// Two levels are passed: level picks the entry to call, while msgLevel is what the procedure sees
// and where FrameDefaultProc would continue from. The message carries the address of the entry's
// instance word, so the procedure can store its own data there.
intptr_t ProcCall(FrameRecord* r, uint32_t level, uint32_t msgLevel, uint32_t code,
                  intptr_t wparam, intptr_t lparam) {
    FrameProcEntry& e = r->proc.stack[level];
    ED_ASSERT(e.proc != nullptr, kSource, 210);
    FrameMsg msg{r->proc.id, code, &e.instance, r->style, e.flags, msgLevel};
    return e.proc(&msg, wparam, lparam);
}

FrameSubCode* FindCode(uint32_t code) {
    auto it = St().codes.find(code);
    return it == St().codes.end() ? nullptr : it->second;
}

// Nodes are created with placement new on MemAlloc memory, hence the explicit destructor call and
// MemFree. The node is gone afterwards, so a caller must not step on from it.
void DeleteSub(FrameRecord* r, FrameSubNode* node) {
    // The node may sit in its code's list or in a broadcast's walk list.
    ListCore::Unlink(&node->codeLink);
    ListCore::InitElementLink(&node->codeLink, static_cast<uint32_t>(offsetof(FrameSubNode, codeLink)));
    r->proc.subs.Remove(node);
    node->~FrameSubNode();
    MemFree(node);
}

// All subscribers move to a private list, and each goes back before its message is sent. A handler
// can therefore unsubscribe or destroy frames, since DeleteSub unlinks a node from whichever list
// holds it, and n is not touched after the send. Frames that subscribe during the walk are not
// called in it: with A, B, C and a new D added by A's handler, the list ends as A, D, B, C.
void SubWalk(FrameSubCode* sc, intptr_t wparam, intptr_t lparam) {
    List<FrameSubNode> walk(static_cast<uint32_t>(offsetof(FrameSubNode, codeLink)));
    while (FrameSubNode* n = sc->subscribers.First()) walk.InsertTail(n);
    while (FrameSubNode* n = walk.First()) {
        sc->subscribers.InsertTail(n);
        FrameMsgSend(n->frame->proc.id, sc->code, wparam, lparam);
    }
}

} // namespace

// --- Ids ----------------------------------------------------------------------------------

uint32_t FrameIdIsLive(FrameId id) {
    const Array<FrameRecord*>& items = St().ids.Items();
    // An id beyond the table, an empty slot and a dead slot all count as not live, so stale ids
    // may be asked about.
    if (id >= items.Count()) return 0;
    FrameRecord* r = items.Data()[id];
    return r != nullptr && r != kDead ? 1 : 0;
}

// Needs a live id and does not map 0 to the root frame; FrameRecordOf does that.
FrameRecord* FrameGetRecord(FrameId id) {
    ED_ASSERT(FrameIdIsLive(id), kSource, 120);
    return St().ids.Items()[id];
}

FrameRecord* FrameRecordOf(FrameId frame) {
    if (frame == 0) {
        FrameRecord* root = FrRootRecord();
        ED_ASSERT(root != nullptr, kSource, 128);
        return root;
    }
    return FrameGetRecord(frame);
}

// Until this runs, a dead id cannot be handed to a new frame. That is what makes a FrameIdIsLive
// check after a callback reliable: the id cannot meanwhile have come to mean another frame.
void FrameIdReleaseDead() {
    MsgState& s = St();
    for (FrameId id : s.dead) {
        ED_ASSERT(s.ids.Items()[id] != nullptr, kSource, 140);
        s.ids.Remove(id);
    }
    s.dead.Truncate(0);
}

uint32_t FrameIsValid(FrameId frame) { return FrameIdIsLive(frame); }
uint32_t FrameLiveCount() { return St().liveCount; }

void FrProcPartConstruct(FrameRecord* r, uint32_t childId) {
    // Builds the part in place inside the record; FrProcPartDestroy ends it with the matching
    // explicit destructor call.
    new (&r->proc) FrameProcPart();
    r->proc.stack.SetStep(21);
    r->proc.childId = childId;
    r->proc.id = St().ids.Add(r);
    ++St().liveCount;
}

void FrProcPartDestroy(FrameRecord* r) {
    MsgState& s = St();
    // The slot is marked first, so the frame already counts as not live while the rest is taken
    // apart. The id must be read before the destructor below ends the part that holds it.
    s.ids.Items()[r->proc.id] = kDead;
    s.dead.Add(r->proc.id);
    while (FrameSubNode* n = r->proc.subs.First()) DeleteSub(r, n);
    r->proc.stack.Release();
    r->proc.~FrameProcPart();
    if (--s.liveCount == 0) {
        // Last frame gone: every procedure ever used hears it, highest address first.
        Array<uintptr_t> known;
        // Works on a copy and empties the list before any call. A procedure that creates a frame
        // in reply is then registered afresh and gets its first-use message again, without
        // disturbing this loop.
        known = s.knownProcs;
        s.knownProcs.Truncate(0);
        for (uint32_t i = known.Count(); i-- > 0;)
            ClassCall(reinterpret_cast<FrameProc>(known[i]), kFrameMsgLastFrame, 0);
    }
}

// --- Stacks -------------------------------------------------------------------------------

void FrProcStackBuild(FrameRecord* r, FrameProc proc, intptr_t argument) {
    // Follows the chain from the given procedure to its bases, asking each one for its base, flags
    // and argument through the traits message. A procedure that leaves base null ends the chain.
    Array<intptr_t> args;
    FrameId parent = FrIdOf(FrParentOf(r));
    uint32_t flags = 0;
    while (proc) {
        FirstUse(proc);
        r->proc.stack.Add(FrameProcEntry{proc, 0, flags});
        args.Add(argument);
        FrameProc base = nullptr;
        uint32_t baseFlags = 0;
        // A base inherits the argument of the procedure above it unless the traits handler
        // replaces it.
        intptr_t baseArg = argument;
        FrameProcTraits traits{parent, &r->style, argument, &base, &baseFlags, &baseArg};
        ClassCall(proc, kFrameMsgTraits, reinterpret_cast<intptr_t>(&traits));
        ED_ASSERT((baseFlags & kFrameProcLive) == 0, kSource, 260);
        ED_ASSERT(base != proc, kSource, 261);
        proc = base;
        flags = baseFlags;
        argument = baseArg;
    }
    Array<FrameProcEntry>& st = r->proc.stack;
    uint32_t n = st.Count();
    // Collected top first, the stack is turned round so the innermost base sits at level 0. The
    // arguments keep the collected order: for A on B on C the stack becomes C, B, A while args
    // stays a, b, c, so level 0 takes args[3 - 1 - 0], which is c.
    for (uint32_t i = 0; i < n / 2; ++i) {
        FrameProcEntry t = st[i];
        st[i] = st[n - 1 - i];
        st[n - 1 - i] = t;
    }
    // The parts that care about a complete stack hear of it; the state applies the
    // creation styles.
    FrameId id = r->proc.id;
    for (uint32_t slot : {kFrPartContent, kFrPartKeyboard, kFrPartMouse})
        if (FrHooks().stackBuilt[slot] && FrameIdIsLive(id)) FrHooks().stackBuilt[slot](r);
    if (!FrameIdIsLive(id)) return;
    FrRectAttach(r);
    FrRelationAttach(r);
    if (!FrameIdIsLive(id)) return;
    uint32_t initial = 0;
    if (r->style & kFrameStyleHidden) initial |= kFrameStateHidden;
    if (r->style & kFrameStyleDisabled) initial |= kFrameStateDisabled;
    if (initial) FrStateChange(r, initial, 0, 0);
    for (uint32_t level = 0; level < n && FrameIdIsLive(r->proc.id); ++level) {
        // Set one level at a time just before the attach call, so a message sent to the frame
        // meanwhile goes to the highest level reached so far and not to one still waiting for its
        // attach.
        r->proc.stack[level].flags |= kFrameProcLive;
        intptr_t word = args[n - 1 - level];
        ProcCall(r, level, 0, kFrameMsgAttach, reinterpret_cast<intptr_t>(&word), 0);
    }
}

void FrProcStackTeardown(FrameRecord* r) {
    // Runs from the top down, the reverse of attaching. A level stays live during its own detach
    // call and is switched off after it. The bounds are tested again because a handler may shorten
    // the stack.
    for (uint32_t level = r->proc.stack.Count(); level-- > 0;) {
        if (level >= r->proc.stack.Count() || !r->proc.stack[level].proc) continue;
        ProcCall(r, level, 0, kFrameMsgDetach, 0, 0);
        if (level < r->proc.stack.Count()) r->proc.stack[level].flags &= ~kFrameProcLive;
    }
    r->proc.stack.Truncate(0);
}

// Adds an empty entry and lets FrameSetProc fill it, so the procedure is attached at its final
// level. Add returns the new count, hence the - 1.
uint32_t FramePushProc(FrameId frame, FrameProc proc, uint32_t flags) {
    FrameRecord* r = FrameRecordOf(frame);
    uint32_t level = r->proc.stack.Add(FrameProcEntry{nullptr, 0, 0}) - 1;
    FrameSetProc(frame, level, proc, flags);
    return level;
}

// Replaces the procedure at one level: the old one is detached, the new one attached with an
// argument word of 0. The old instance word must already be 0. A null procedure leaves an empty
// entry, which sending skips.
intptr_t FrameSetProc(FrameId frame, uint32_t level, FrameProc proc, uint32_t flags) {
    FrameRecord* r = FrameRecordOf(frame);
    ED_ASSERT(level < r->proc.stack.Count(), kSource, 300);
    ED_ASSERT(r->proc.stack[level].instance == 0, kSource, 301);
    if (r->proc.stack[level].proc) ProcCall(r, level, 0, kFrameMsgDetach, 0, 0);
    FrameProcEntry& e = r->proc.stack[level];
    e.proc = proc;
    e.flags = flags | kFrameProcLive;
    if (!proc) return 0;
    FirstUse(proc);
    intptr_t word = 0;
    intptr_t result = ProcCall(r, level, level, kFrameMsgAttach, reinterpret_cast<intptr_t>(&word), 0);
    if (FrameIdIsLive(frame ? frame : r->proc.id) && level < r->proc.stack.Count())
        r->proc.stack[level].flags |= kFrameProcLive;
    return result;
}

// Only the top entry may go, so the levels below keep their numbers. No detach is sent from here;
// FrameSetProc with a null procedure does that.
void FramePopProc(FrameId frame, uint32_t level) {
    FrameRecord* r = FrameRecordOf(frame);
    ED_ASSERT(level + 1 == r->proc.stack.Count(), kSource, 320);
    r->proc.stack.RemoveLast();
}

uint32_t FrameHasProc(FrameId frame, FrameProc proc) {
    FrameRecord* r = FrameRecordOf(frame);
    for (const FrameProcEntry& e : r->proc.stack)
        if (e.proc == proc) return 1;
    return 0;
}

// Changes every entry that holds this procedure. Bits are cleared before others are set, so a bit
// in both masks ends up set: flags 0110 with set 0001 and clear 0011 give 0101. The top bit is
// refused in both masks.
void FrameProcSetFlags(FrameId frame, FrameProc proc, uint32_t set, uint32_t clear) {
    ED_ASSERT(static_cast<int32_t>(set) >= 0 && static_cast<int32_t>(clear) >= 0, kSource, 340);
    FrameRecord* r = FrameRecordOf(frame);
    for (FrameProcEntry& e : r->proc.stack)
        if (e.proc == proc) e.flags = set | (e.flags & ~clear);
}

// --- Sending ------------------------------------------------------------------------------

intptr_t FrameMsgSend(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam) {
    ED_ASSERT(code != kFrameMsgAttach && code != kFrameMsgDetach, kSource, 360);
    FrameRecord* r = FrameRecordOf(frame);
    // Calls one procedure only, the highest live one. Lower levels hear the message only if it
    // calls FrameDefaultProc. With no live level the result is 0.
    for (uint32_t level = r->proc.stack.Count(); level-- > 0;) {
        const FrameProcEntry& e = r->proc.stack[level];
        if (e.proc && (e.flags & kFrameProcLive)) return ProcCall(r, level, level, code, wparam, lparam);
    }
    return 0;
}

intptr_t FrameSend(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam) {
    ED_ASSERT(code >= kCtlMsgFirst, kSource, 370);
    return FrameMsgSend(frame, code, wparam, lparam);
}

intptr_t FrameDefaultProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Attach and detach stop here because building and teardown visit the levels themselves;
    // passing them on would deliver them twice.
    if (msg->frame == 0 || !FrameIdIsLive(msg->frame) || msg->code == kFrameMsgAttach ||
        msg->code == kFrameMsgDetach)
        return 0;
    FrameRecord* r = FrameGetRecord(msg->frame);
    ED_ASSERT(msg->level < r->proc.stack.Count(), kSource, 380);
    for (uint32_t level = msg->level; level-- > 0;) {
        FrameProcEntry& e = r->proc.stack[level];
        if (!e.proc) continue;
        // Works on a copy so the caller's message keeps its own level and instance. The copy's
        // level is where the next FrameDefaultProc call goes on from: called from level 3 with
        // level 2 empty, it reaches level 1 with level = 1.
        FrameMsg copy = *msg;
        copy.level = level;
        copy.instance = &e.instance;
        copy.flags = e.flags;
        return e.proc(&copy, wparam, lparam);
    }
    return 0;
}

// Offers the notification to the sender's own procedures first; a non-zero rec.result from them is
// returned and the parent never hears it. The record lives on this stack frame, so handlers must
// not keep its address. A frame without a parent notifies nobody.
intptr_t FrNotify(FrameRecord* r, uint32_t code, intptr_t wparam, intptr_t lparam) {
    if (!r->rel.parent) return 0;
    FrameId sender = r->proc.id;
    FrameNotifyRecord rec{sender, r->proc.childId, code, wparam, lparam, 0};
    FrameMsgSend(sender, kFrameMsgSelfNotify, reinterpret_cast<intptr_t>(&rec),
                 reinterpret_cast<intptr_t>(&rec.result));
    if (!FrameIdIsLive(sender)) return 0;
    if (rec.result) return rec.result;
    return FrameMsgSend(FrIdOf(FrParentOf(r)), kFrameMsgChildNotify, reinterpret_cast<intptr_t>(&rec), 0);
}

intptr_t FrameNotify(FrameId frame, uint32_t code, intptr_t wparam, intptr_t lparam) {
    ED_ASSERT(code > 5, kSource, 400);
    return FrNotify(FrameRecordOf(frame), code, wparam, lparam);
}

// --- Subscriptions ------------------------------------------------------------------------

void FrameSubscribe(FrameId frame, uint32_t code) {
    FrameRecord* r = FrameRecordOf(frame);
    // A second subscription to the same code is ignored, so a frame gets each broadcast once and
    // FrameUnsubscribe may stop at the first match.
    for (FrameSubNode* n = r->proc.subs.First(); n; n = r->proc.subs.Next(n))
        if (n->code == code) return;
    // A reference into the map: a missing code gets a null entry here, which the next lines fill.
    FrameSubCode*& sc = St().codes[code];
    if (!sc) {
        sc = new (MemAlloc(sizeof(FrameSubCode), 0, kSource, 420)) FrameSubCode();
        sc->code = code;
    }
    FrameSubNode* node = new (MemAlloc(sizeof(FrameSubNode), 0, kSource, 424)) FrameSubNode();
    node->frame = r;
    node->code = code;
    ListCore::InitElementLink(&node->codeLink, sc->subscribers.Offset());
    ListCore::InitElementLink(&node->frameLink, r->proc.subs.Offset());
    sc->subscribers.InsertTail(node);
    r->proc.subs.InsertTail(node);
}

void FrameUnsubscribe(FrameId frame, uint32_t code) {
    FrameRecord* r = FrameRecordOf(frame);
    for (FrameSubNode* n = r->proc.subs.First(); n; n = r->proc.subs.Next(n))
        if (n->code == code) {
            DeleteSub(r, n);
            return;
        }
}

// Looks the code up without creating an entry, so a code nobody ever subscribed to costs nothing.
void FrameMsgBroadcastCode(uint32_t code, intptr_t wparam, intptr_t lparam) {
    if (FrameSubCode* sc = FindCode(code)) SubWalk(sc, wparam, lparam);
}

void FrameBroadcast(uint32_t code, intptr_t wparam, intptr_t lparam) {
    ED_ASSERT(code >= kCtlMsgFirst, kSource, 450);
    FrameMsgBroadcastCode(code, wparam, lparam);
}

// ---- The preferences' toolkit -----------------------------------------------------------------
// The preferences sit below the engine: they announce their changes and install their key table
// through the toolkit, and ask the renderer about the adapter and the device, through the
// members installed here whenever the toolkit is part of the program.
namespace {

int PrefsQueryAdapter(uint32_t* caps, uint32_t* videoMemory) {
    return GrDeviceQueryCaps(0, 0, 0, nullptr, caps, videoMemory) ? 1 : 0;
}

uint32_t PrefsDeviceProperty(uint32_t property) {
    return GrDeviceGetProperty(HGrDevice::None, property);
}
static_assert(uint32_t(kPrDevicePropCaps) == uint32_t(GrPropCaps) && uint32_t(kPrDevicePropTier1) == uint32_t(GrPropTier1) &&
                  uint32_t(kPrDevicePropTier2) == uint32_t(GrPropTier2) &&
                  uint32_t(kPrDevicePropVideoMemory) == uint32_t(GrPropVideoMemory),
              "the preferences ask the renderer's device properties by the renderer's ids");

// The value itself is not what matters: initialising it runs the lambda, which installs the
// toolkit at program start without a call from elsewhere.
const bool s_prefsToolkit = [] {
    const PrToolkit toolkit{&FrameBroadcast, &FrameKeyBindingsSet, &PrefsQueryAdapter, &PrefsDeviceProperty};
    PrSetToolkit(&toolkit);
    return true;
}();

} // namespace
