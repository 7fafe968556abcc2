// Event types, handler lists and the one dispatch path of every event.
#include "Evt/EvtInternal.h"

#include "Base/rtl/Mem.h"

#include <vector>

#include <cstring>

namespace {

const char kSource[] = "EvtDispatch";
constexpr uint32_t V = kEvtSizeVar;

constexpr uint32_t kTypeSize[kEvtTypeCount] = {
    4, 4, 4, 12, V, 4, 0, 16, 0, 0,    // 0-9
    4, 4, 28, 8, 8, V, 0, V, 12, 12,   // 10-19
    V, 0, 12, V, 4, 12, 12, 0, 24, 24, // 20-29
    0, 24, 24, 24, 8, V, 0, 8, 0, 8,   // 30-39
    4, 8,                              // 40-41
};

EvtContext* CurrentOrAssert(int line) {
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, line);
    return c;
}

void Unlink(EvtHandlerList* l, EvtHandlerNode* n) {
    if (n->prev) n->prev->next = n->next; else l->head = n->next;
    if (n->next) n->next->prev = n->prev; else l->tail = n->prev;
    n->prev = n->next = nullptr;
}

void InsertBefore(EvtHandlerList* l, EvtHandlerNode* at, EvtHandlerNode* n) {
    if (!at) {
        n->next = nullptr;
        n->prev = l->tail;
        if (l->tail) l->tail->next = n; else l->head = n;
        l->tail = n;
        return;
    }
    n->next = at;
    n->prev = at->prev;
    if (at->prev) at->prev->next = n; else l->head = n;
    at->prev = n;
}

uint32_t Word(const void* payload, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(payload) + 4 * index, 4);
    return v;
}

} // namespace

uint32_t EvtTypeSize(uint32_t type) {
    ED_ASSERT(type < kEvtTypeCount, kSource, __LINE__);
    return kTypeSize[type];
}

void EvtHandlerRegister(uint32_t type, EvtHandler handler, int32_t priority) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    ED_ASSERT(type < kEvtHandlerTypes, kSource, __LINE__);
    ED_ASSERT(handler != nullptr, kSource, __LINE__);
    EvtHandlerList* l = &c->handlers[type];
    EvtHandlerNode* n = new EvtHandlerNode{0, handler, priority, nullptr, nullptr};
    EvtHandlerNode* at = l->head;
    while (at && (at->marker != 0 || at->priority >= priority)) at = at->next;
    InsertBefore(l, at, n);
}

void EvtHandlerUnregister(uint32_t type, EvtHandler handler) {
    EvtContext* c = CurrentOrAssert(__LINE__);
    ED_ASSERT(type < kEvtHandlerTypes, kSource, __LINE__);
    ED_ASSERT(handler != nullptr, kSource, __LINE__);
    EvtHandlerList* l = &c->handlers[type];
    for (EvtHandlerNode* n = l->head; n; n = n->next) {
        if (n->marker == 0 && n->fn == handler) {
            Unlink(l, n);
            delete n;
            return;
        }
    }
}

void EvtHandlersFree(EvtContext* c) {
    for (EvtHandlerList& l : c->handlers) {
        for (EvtHandlerNode* n = l.head; n;) {
            EvtHandlerNode* next = n->next;
            if (n->marker == 0) delete n;
            n = next;
        }
        l.head = l.tail = nullptr;
    }
}

namespace {

// The handler walk. The marker moves along behind each node it passes by trading places with
// it, so that handlers may register and unregister handlers of the same type while it runs
// (a node added behind the marker runs in this walk, a removed one is never reached) and a
// nested walk of the same type stops at this walk's marker.
inline void Walk(EvtHandlerList* l, EvtMessage* msg, const void* payload) {
    if (!l->head) return;
    EvtHandlerNode marker{1, nullptr, 0, nullptr, l->head};
    l->head->prev = &marker;
    l->head = &marker;
    for (EvtHandlerNode* n; (n = marker.next) != nullptr;) {
        // Trade places: prev, marker, n, next becomes prev, n, marker, next.
        EvtHandlerNode* prev = marker.prev;
        EvtHandlerNode* next = n->next;
        if (prev) prev->next = n; else l->head = n;
        n->prev = prev;
        n->next = &marker;
        marker.prev = n;
        marker.next = next;
        if (next) next->prev = &marker; else l->tail = &marker;
        if (n->marker != 0) break; // an outer walk's marker
        n->fn(msg, payload);
        if (*msg->stop != 0) break;
    }
    Unlink(l, &marker);
}

// Types whose dispatch has work before the handlers: the input state tracks some, the
// context others.
constexpr uint64_t Bit(uint32_t type) { return uint64_t(1) << type; }
constexpr uint64_t kTrackedTypes = Bit(kEvtKeyDown) | Bit(kEvtKeyUp) | Bit(kEvtButtonDown) | Bit(kEvtMouseMove) |
                                   Bit(kEvtButtonUp) | Bit(kEvtWheel) | Bit(kEvtWindowSize);
constexpr uint64_t kPreparedTypes = kTrackedTypes | Bit(kEvtTime) | Bit(kEvtFrame) | Bit(kEvtTimeBase) |
                                    Bit(kEvtShutdown) | Bit(kEvtMarker) | Bit(kEvtFrameCheckWords);

} // namespace

// The walk marker lives on the walk's stack and is unlinked before the walk returns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
void EvtHandlerWalk(EvtHandlerList* l, uint32_t type, EvtMessage* msg, const void* payload) {
    ED_ASSERT(type < kEvtListCount, kSource, __LINE__);
    Walk(l, msg, payload);
}
#pragma GCC diagnostic pop

namespace {

// The per-type work of EvtDispatch before recording and the handlers; returns the frame
// record for event 2, else null. Out of line, as is the recording, so that dispatch itself
// keeps a small frame for the events that need neither.
__attribute__((noinline)) EvtFrameRecord* Prepare(EvtContext* c, uint32_t type, const void* payload) {
    EvtInputTrack(type, payload);
    EvtFrameRecord* frame = nullptr;
    switch (type) {
    case kEvtTime:
        c->contextClock = EvtHostTimeAdvance(Word(payload, 0));
        if (c->flags & kEvtFlagInteractive) EvtHostTimePublishRun();
        break;
    case kEvtFrame:
        EvtTimersRun(&c->timers, c->contextClock);
        c->frame.longestWait = kEvtLongestWait;
        c->frame.check1 = 0;
        c->frame.check2 = 0;
        ++c->frameCount;
        if (c->isPlayback) EvtReplayFrameSeen(c->frameCount);
        frame = &c->frame;
        break;
    case kEvtTimeBase: {
        uint64_t fileTime = Word(payload, 0) | (static_cast<uint64_t>(Word(payload, 1)) << 32);
        uint32_t ms = Word(payload, 2);
        EvtHostTimeSetSimulated(ms, fileTime);
        c->contextClock = c->timeBase = ms;
        c->flags |= kEvtFlagTimeBase;
        if (c->flags & kEvtFlagInteractive) EvtHostTimePublishRun();
        break;
    }
    case kEvtShutdown:
        c->flags |= kEvtFlagShutdownSeen;
        break;
    case kEvtMarker:
        EvtJobMarkDelivered(c, Word(payload, 0));
        break;
    case kEvtFrameCheckWords: {
        uint32_t w1 = Word(payload, 0), w2 = Word(payload, 1);
        if (w1 != c->frame.check1 || w2 != c->frame.check2) {
            EvtFrameCheckPayload mismatch{w1, w2, c->frame.check1, c->frame.check2};
            uint32_t stop = 0;
            EvtMessage msg{0, kEvtFrameCheck, sizeof mismatch, &stop, nullptr};
            Walk(&c->handlers[kEvtFrameCheck], &msg, &mismatch);
        }
        break;
    }
    default:
        break;
    }
    return frame;
}

// Appends the event to the game record of a recording context.
__attribute__((noinline)) void Record(EvtContext* c, uint32_t type, uint32_t size, const void* payload, uint32_t live) {
    bool kept;
    if (type == kEvtTimeBase && size > sizeof(EvtTimeBasePayload)) {
        // The recorded start record leaves out what the live run alone may hold.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + size);
        EvtRecordedWipeApply(copy.data() + sizeof(EvtTimeBasePayload),
                             size - static_cast<uint32_t>(sizeof(EvtTimeBasePayload)));
        kept = EvtGameRecordAppend(&c->record, type, size, copy.data(), live) != 0;
        MemWipe(copy.data(), static_cast<uint32_t>(copy.size()));
    } else {
        kept = EvtGameRecordAppend(&c->record, type, size, payload, live) != 0;
    }
    if (!kept) {
        // Over the limit: this run leaves no recording.
        EvtGameRecordClear(&c->record);
        c->recordFile[0] = 0;
    }
}

} // namespace

void EvtDispatch(EvtContext* c, uint32_t type, uint32_t size, const void* payload,
                 uint32_t replayed, uint32_t live) {
    ED_ASSERT(type < kEvtTypeCount, kSource, __LINE__);
    EvtFrameRecord* frame = (kPreparedTypes >> type) & 1 ? Prepare(c, type, payload) : nullptr;

    if (c->recordFile[0] != 0) Record(c, type, size, payload, live);

    if (type >= kEvtMarker) return;

    c->flags &= ~(kEvtFlagReplayed | kEvtFlagLive);
    if (replayed) c->flags |= kEvtFlagReplayed;
    if (live) c->flags |= kEvtFlagLive;
    uint32_t stop = 0;
    EvtMessage msg{(replayed ? kEvtMsgReplayed : 0u) | (live ? kEvtMsgLive : 0u), type, size, &stop,
                   frame};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    Walk(&c->handlers[type], &msg, payload);
#pragma GCC diagnostic pop
}
