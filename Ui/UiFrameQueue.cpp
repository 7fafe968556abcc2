// UiFrameQueue: see UiFrameQueue.h.
#include "Ui/UiFrameQueue.h"

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/UiMsg.h"
#include "Ui/UiPlacementContainer.h"
#include "Ui/UiTest.h"

namespace {

// Gives one child frame at a time, across all registered containers, the right to be visible.
// Containers register on attach in a list sorted by priority, and message 75 creates a child and
// passes it to Queue, which shows it or leaves it hidden with a sequence number. When the shown
// child gives up its turn through Withdraw, or leaves with its container, ChooseNext picks the
// successor. The list, the sequence counter and the shown frame live in one static state that all
// containers share.
constexpr const char* kSource = "UiFrameQueue";

struct QueueEntry {
    FrameId container;
    uint32_t key; // bitwise NOT of the priority: highest priority first
};

struct QueueState {
    QueueState() { list.SetStep(32); }
    Array<QueueEntry> list;
    uint32_t sequence = 0;
    FrameId shown = 0;
};

QueueState& State() {
    static QueueState state;
    return state;
}

// The next sequence number; it never takes the value -1 (the "not queued" mark).
intptr_t NextSequence() {
    QueueState& s = State();
    const uint32_t value = s.sequence;
    // After 0xFFFFFFFE is handed out the counter restarts at 0, so 0xFFFFFFFF, which reads as -1,
    // is skipped.
    s.sequence = value >= 0xFFFFFFFEu ? 0 : value + 1;
    return static_cast<intptr_t>(static_cast<int32_t>(value));
}

// A shown child keeps its number until Withdraw, so it still counts as queued here.
bool Queued(FrameId child) { return FrameGetUserData(child) != kUiFrameQueueNotQueued; }

FrameId FirstChild(FrameId container) { return FrameGetRelative(container, kFrameRelFirstChild, 0); }
FrameId NextChild(FrameId container, FrameId child) { return FrameGetRelative(container, kFrameRelNextChild, child); }

void Show(FrameId container, FrameId child) {
    // Set before the messages go out, so a child that asks 10 while handling 70 already gets yes.
    State().shown = child;
    FrameShow(child, 1);
    FrameSend(child, 70, 0, 0);
    FrameBroadcast(kUiMsgQueuedFrameShown, 1, 0);
    if (FrameIsValid(container)) {
        FrameInvalidateSize(container);
        FrameInvalidateLayout(container);
    }
}

// Callers clear the shown frame first. With priorities 5, 5 and 2 whose first waiting children
// have sequences 7, 4 and 1, the walk takes 7, replaces it by 4, then stops at the key change;
// sequence 1 has to wait.
void ChooseNext() {
    QueueState& s = State();
    FrameId bestContainer = 0, best = 0;
    uint32_t bestSequence = 0;
    for (uint32_t i = 0; i < s.list.Count(); ++i) {
        const QueueEntry e = s.list.At(i);
        if (best && i > 0 && e.key != s.list.At(i - 1).key) break;
        // A container being destroyed shows nothing more.
        if (!FrameIsValid(e.container) || FrameIsDestroying(e.container)) continue;
        for (FrameId c = FirstChild(e.container); c; c = NextChild(e.container, c)) {
            if (FrameIsDestroying(c) || !Queued(c)) continue;
            const uint32_t sequence = static_cast<uint32_t>(FrameGetUserData(c));
            if (!best || sequence < bestSequence) {
                best = c;
                bestContainer = e.container;
                bestSequence = sequence;
            }
            // One candidate per container is enough, which relies on the sibling order following
            // the sequence order.
            break;
        }
    }
    if (best) Show(bestContainer, best);
}

void Withdraw(FrameId child, bool hide) {
    // The mark comes off before ChooseNext runs, otherwise the same child could be chosen again at
    // once.
    FrameSetUserData(child, kUiFrameQueueNotQueued);
    FrameSetOrder(child, 1, 0);
    if (hide) {
        FrameShow(child, 0);
        FrameBroadcast(kUiMsgQueuedFrameShown, 0, 0);
    }
    if (State().shown == child) {
        // Listeners get the broadcast of 0 for the old frame before ChooseNext can send the 1 for
        // the next.
        State().shown = 0;
        ChooseNext();
    }
}

void Queue(FrameId container, FrameId child) {
    QueueState& s = State();
    FrameShow(child, 0);
    // A child that was done while it was made (a panel with nothing to show yet) waits, hidden
    // and unqueued, until it asks for its turn (9): shown now it would hold the one turn of the
    // whole client, and no other queued frame would show behind it.
    if (!Queued(child)) return;
    FrameSetUserData(child, NextSequence());
    if (!s.shown) Show(container, child);
    else if (FrameGetParent(s.shown) == container) FrameSend(s.shown, 72, 0, 0);
}

void QueueAgain(FrameId child) {
    QueueState& s = State();
    if (child == s.shown) return;
    // A child that is already waiting keeps its number, so asking twice does not cost it its
    // place.
    if (!Queued(child)) {
        FrameSetUserData(child, NextSequence());
        FrameSetOrder(child, 1, 0);
    }
    // ChooseNext decides rather than showing this child directly, because a container of higher
    // priority may have one waiting.
    if (!s.shown) ChooseNext();
}

void Register(FrameId container, uint32_t priority) {
    QueueState& s = State();
    if (s.list.Empty()) s.sequence = 0;
    // Inverting turns the ascending list into descending priority: priority 2 gives 0xFFFFFFFD,
    // priority 0 gives 0xFFFFFFFF and goes last. Equal keys may stand in either order, since
    // ChooseNext compares sequences among them.
    const QueueEntry entry{container, ~priority};
    uint32_t at = 0;
    while (at < s.list.Count() && s.list.At(at).key < entry.key) ++at;
    s.list.InsertAt(at, entry);
}

void Unregister(FrameId container) {
    QueueState& s = State();
    // The shown frame leaves with its container, so no stale frame stays shown.
    if (s.shown && (!FrameIsValid(s.shown) || FrameGetParent(s.shown) == container)) {
        s.shown = 0;
        FrameBroadcast(kUiMsgQueuedFrameShown, 0, 0);
    }
    bool found = false;
    for (uint32_t i = 0; i < s.list.Count(); ++i) {
        if (s.list.At(i).container != container) continue;
        s.list.RemoveAt(i);
        found = true;
        break;
    }
    ED_ASSERT(found, kSource, 101);
    // Runs after the entry is removed, so the departing container cannot supply the next frame.
    if (!s.shown) ChooseNext();
}

bool HasOtherChild(FrameId container, FrameId child) {
    for (FrameId c = FirstChild(container); c; c = NextChild(container, c))
        if (c != child && !FrameIsDestroying(c)) return true;
    return false;
}

bool OtherQueued(FrameId container, FrameId child) {
    for (FrameId c = FirstChild(container); c; c = NextChild(container, c))
        if (c != child && !FrameIsDestroying(c) && Queued(c)) return true;
    return false;
}

void ChildNotice(FrameId container, uint32_t style, const FrameNotifyRecord* n) {
    const FrameId child = n->sender;
    if (!child || FrameGetParent(child) != container) return;
    switch (n->code) {
    case kFrameNotifyDestroying:
        Withdraw(child, true);
        // The child being destroyed may still be in the sibling list, so HasOtherChild leaves it
        // out of the count.
        if ((style & kUiFrameQueueStyleSelfDestroy) && !FrameIsDestroying(container) &&
            !HasOtherChild(container, child))
            FrameDestroy(container);
        break;
    case 6: Withdraw(child, true); break;
    case 7: Withdraw(child, false); break;
    case 8:
        // The child keeps both its number and the turn, so nothing else is shown until it reports
        // 6 or 7 or is destroyed.
        FrameShow(child, 0);
        FrameBroadcast(kUiMsgQueuedFrameShown, 0, 0);
        break;
    case 9: QueueAgain(child); break;
    case 10:
    case 11: {
        auto* reply = reinterpret_cast<uint32_t*>(n->lparam);
        ED_ASSERT(reply != nullptr, kSource, 102);
        if (reply) *reply = n->code == 10 ? (State().shown == child) : OtherQueued(container, child);
        break;
    }
    default: break;
    }
}

} // namespace

intptr_t UiFrameQueueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits: *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &UiPlacementContainerProc; return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        // wparam points to a word that holds the creation argument, itself a pointer to the
        // priority, hence two steps of dereferencing.
        const auto* word = reinterpret_cast<const intptr_t*>(wparam);
        const auto* priority = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
        ED_ASSERT(priority != nullptr, kSource, 100);
        Register(frame, priority ? *priority : 0);
        FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
        break;
    }
    case kFrameMsgDetach: Unregister(frame); break;
    case kFrameMsgChildNotify:
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam)) ChildNotice(frame, msg->style, n);
        break;
    case 73: FrameDestroyChildren(frame); return 0;
    case 74: {
        const FrameId child = FrameGetChild(frame, static_cast<uint32_t>(wparam));
        if (!child) return 0;
        // A hidden child is destroyed without being asked. A visible one that gave up its turn
        // with 7 matches neither branch and stays.
        if (!FrameIsShown(child)) {
            FrameDestroy(child);
        } else if (Queued(child) || State().shown == child) {
            uint32_t reply = 1;
            FrameSend(child, 71, 0, reinterpret_cast<intptr_t>(&reply));
            // The child may have destroyed itself while answering 71. A reply of 0 leaves it
            // visible, but it loses the turn all the same.
            if (FrameIsValid(child)) Withdraw(child, reply != 0);
        }
        return 0;
    }
    case 75: {
        const auto* rec = reinterpret_cast<const UiFrameQueueChildRecord*>(wparam);
        ED_ASSERT(rec != nullptr, kSource, 103);
        if (!rec) return 0;
        const FrameId child = FrameCreate(frame, rec->style | 0x300u, rec->childId, rec->proc, rec->argument, nullptr);
        // The child can already be gone when creation returns, so it is checked before it is
        // queued and again before the id is reported.
        if (child && FrameIsValid(child)) Queue(frame, child);
        if (auto* out = reinterpret_cast<FrameId*>(lparam)) *out = FrameIsValid(child) ? child : 0;
        return 0;
    }
    case 77: {
        auto* out = reinterpret_cast<FrameId*>(lparam);
        ED_ASSERT(out != nullptr, kSource, 104);
        if (out) *out = FrameGetChild(frame, static_cast<uint32_t>(wparam));
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId UiFrameQueueShown() { return State().shown; }
uint32_t UiFrameQueueContainerCount() { return State().list.Count(); }
