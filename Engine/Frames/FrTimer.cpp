// FrTimer: one-shot frame timers advanced by the frame system's per-frame step.
//
// A timer set while timers are being advanced (typically again from its own message 55)
// is first advanced on the next tick. Otherwise a 0-second timer set again from its own
// handler would fire without end within one tick.
#include "Engine/Frames/FrInternal.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"

#include <cmath>
#include <new>

struct FrameTimerNode {
    uint32_t id;
    float interval;
    float accumulated;
    uint32_t tick; // the tick serial current when the timer was set
    ListLink link;
};

namespace {

const char kSource[] = "FrTimer";

constexpr uint32_t kNodeOffset = static_cast<uint32_t>(offsetof(FrameTimerNode, link));
constexpr uint32_t kPartOffset = static_cast<uint32_t>(offsetof(FrameTimerPart, link));

struct TimerState {
    List<FrameTimerPart> frames{kPartOffset};
    uint32_t tick = 0; // advanced at the start of every tick
};

TimerState& St() {
    static TimerState s;
    return s;
}

FrameRecord* RecordOfPart(FrameTimerPart* part) {
    return reinterpret_cast<FrameRecord*>(reinterpret_cast<uintptr_t>(part) - offsetof(FrameRecord, timer));
}

void RemoveNode(FrameTimerPart* part, FrameTimerNode* node) {
    part->timers.Remove(node);
    if (!std::isinf(node->interval)) {
        node->~FrameTimerNode();
        MemFree(node);
    }
    if (part->timers.Empty() && St().frames.IsLinked(part)) St().frames.Remove(part);
}

void TickFrame(FrameTimerPart* part, float step, uint32_t serial) {
    // A frame that set a timer during this tick moved behind the walk marker; its older
    // timers were already advanced.
    if (part->tick == serial) return;
    part->tick = serial;
    FrameTimerNode marker{0, INFINITY, 0.0f, serial, ListLink()};
    ListCore::InitElementLink(&marker.link, kNodeOffset);
    part->timers.InsertHead(&marker);
    FrameId id = RecordOfPart(part)->proc.id;
    while (FrameTimerNode* node = part->timers.Next(&marker)) {
        part->timers.Insert(&marker, List<FrameTimerNode>::kAfter, node);
        if (node->tick == serial) continue; // set during this tick: next tick
        node->accumulated += step;
        if (node->accumulated < node->interval) continue;
        FrameTimerRecord rec{node->id, node->accumulated};
        RemoveNode(part, node);
        FrameMsgSend(id, kFrameMsgTimer, reinterpret_cast<intptr_t>(&rec), 0);
        if (!ListCore::IsLinked(&marker.link)) return; // the frame's timers are gone
    }
    part->timers.Remove(&marker);
    if (part->timers.Empty() && St().frames.IsLinked(part)) St().frames.Remove(part);
}

} // namespace

void FrTimerConstruct(FrameRecord* r) {
    new (&r->timer) FrameTimerPart();
    ListCore::InitElementLink(&r->timer.link, kPartOffset);
    r->timer.timers.Init(kNodeOffset);
    r->timer.tick = St().tick;
}

void FrTimersDestroy(FrameRecord* r) {
    FrameTimerPart* part = &r->timer;
    while (FrameTimerNode* node = part->timers.First()) RemoveNode(part, node);
    if (St().frames.IsLinked(part)) St().frames.Remove(part);
    part->~FrameTimerPart();
}

void FrameSetTimer(FrameId frame, uint32_t id, float interval) {
    ED_ASSERT(interval >= 0.0f && interval < INFINITY, kSource, 40);
    FrameTimerPart* part = &FrameRecordOf(frame)->timer;
    FrameTimerNode* node = new (MemAlloc(sizeof(FrameTimerNode), 0, kSource, 42)) FrameTimerNode();
    node->id = id;
    node->interval = interval;
    node->accumulated = 0.0f;
    node->tick = St().tick;
    ListCore::InitElementLink(&node->link, kNodeOffset);
    part->timers.InsertTail(node);
    St().frames.InsertTail(part);
}

void FrameKillTimer(FrameId frame, uint32_t id) {
    FrameTimerPart* part = &FrameRecordOf(frame)->timer;
    FrameTimerNode* node = part->timers.First();
    while (node) {
        FrameTimerNode* next = part->timers.Next(node);
        if (node->id == id && !std::isinf(node->interval)) RemoveNode(part, node);
        node = next;
    }
}

void FrTimersTick(float step) {
    TimerState& s = St();
    uint32_t serial = ++s.tick;
    FrameTimerPart marker;
    marker.tick = serial;
    ListCore::InitElementLink(&marker.link, kPartOffset);
    marker.timers.Init(kNodeOffset);
    s.frames.InsertHead(&marker);
    while (FrameTimerPart* part = s.frames.Next(&marker)) {
        s.frames.Insert(&marker, List<FrameTimerPart>::kAfter, part);
        TickFrame(part, step, serial);
    }
    s.frames.Remove(&marker);
}
