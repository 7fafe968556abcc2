// The frame check of a replay: each replayed frame's check words against the recording's,
// the mismatches counted and the first logged, and the summary the client reports.
#include "Evt/EvtInternal.h"

#include <atomic>

namespace {

const char kSource[] = "EvtReplay";

std::atomic<uint32_t> s_frames{0};
std::atomic<uint32_t> s_differing{0};
std::atomic<uint32_t> s_firstDiffering{0};

} // namespace

void EvtReplaySummaryReset() {
    s_frames = 0;
    s_differing = 0;
    s_firstDiffering = 0;
}

void EvtReplayFrameSeen(uint32_t frame) {
    s_frames = frame;
}

void EvtReplayCheckHandler(const EvtMessage* msg, const void* payload) {
    ED_ASSERT(msg->size == sizeof(EvtFrameCheckPayload), kSource, __LINE__);
    const auto* p = static_cast<const EvtFrameCheckPayload*>(payload);
    const uint32_t frame = EvtFrameNumber();
    if (s_differing++ == 0) {
        s_firstDiffering = frame;
        EvtHostLog(2, "Replay: frame %u differs from the recording (recorded %08x %08x, now %08x %08x)", frame,
                   p->recorded1, p->recorded2, p->now1, p->now2);
    }
}

void EvtReplayGetSummary(EvtReplaySummary* out) {
    out->frames = s_frames;
    out->differing = s_differing;
    out->firstDiffering = s_firstDiffering;
}

uint32_t EvtFrameNumber() {
    EvtContext* c = EvtHostCurrentState();
    ED_ASSERT(c != nullptr, kSource, __LINE__);
    return c->frameCount;
}
