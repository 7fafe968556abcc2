// GrPerf: the eighteen counters and their history of per-frame snapshots.
//
// The history is a list ordered oldest to newest. Each end of frame appends a snapshot and then
// retires the oldest while the second-oldest is at least a second old, so the oldest remaining
// snapshot is the newest one at least a second old and queries over the history cover a little
// more than the last second. Retired snapshots are reused, so the steady state allocates nothing.
#include "Engine/Gr/GrPerf.h"

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Img/ImgFmt.h"

#include <cstddef>
#include <cstdio>
#include <initializer_list>

namespace {

constexpr char kSource[] = "GrPerf";

// Holds running totals, not per-frame amounts: queries subtract two snapshots, and unsigned
// subtraction stays right when a counter wraps once between them.
struct Snapshot {
    ListLink link;
    uint32_t counters[GrPerfCounterCount];
    uint32_t time;
};

struct PerfState {
    uint32_t counters[GrPerfCounterCount] = {};
    List<Snapshot> history{static_cast<uint32_t>(offsetof(Snapshot, link))};
    List<Snapshot> free{static_cast<uint32_t>(offsetof(Snapshot, link))};
    uint32_t (*clock)() = nullptr;
    void (*report)(const char* file, int line, const char* text) = nullptr;
    bool started = false;

    // Each snapshot is unlinked before its memory is freed, because the link lives inside that
    // memory.
    ~PerfState() {
        for (List<Snapshot>* list : {&history, &free}) {
            while (Snapshot* s = list->First()) {
                list->Remove(s);
                MemFree(s);
            }
        }
    }
};

PerfState& State() {
    static PerfState state;
    return state;
}

uint32_t NowMs(const PerfState& s) {
    return s.clock ? s.clock() : TimeGetMs();
}

// Appends the current totals at the tail, which keeps the history ordered oldest to newest. Reads
// the state it is given and not Started(), which itself calls this function.
Snapshot* TakeSnapshot(PerfState& s) {
    Snapshot* snap = s.free.First();
    if (snap) {
        s.free.Remove(snap);
    } else {
        snap = static_cast<Snapshot*>(MemAlloc(sizeof(Snapshot), 0, kSource, 40));
        // Fresh memory is raw, so its link must be constructed before any list touches it. A
        // recycled snapshot already has a live link, and the remaining fields are overwritten
        // below.
        new (&snap->link) ListLink;
    }
    MemCopy(snap->counters, s.counters, sizeof s.counters);
    snap->time = NowMs(s);
    s.history.InsertTail(snap);
    return snap;
}

// The history always holds at least one snapshot: the all-zero one of the start, taken
// before the first count.
PerfState& Started() {
    PerfState& s = State();
    if (!s.started) {
        s.started = true;
        TakeSnapshot(s);
    }
    return s;
}

} // namespace

uint32_t GrPerfGet(uint32_t counter, uint32_t type) {
    ED_ASSERT(counter < GrPerfCounterCount, kSource, 60);
    ED_ASSERT(type <= GrPerfTotal, kSource, 61);
    PerfState& s = Started();
    const Snapshot* newest = s.history.Last();
    const Snapshot* oldest = s.history.First();
    switch (type) {
    case GrPerfAverage: {
        // Frames spanned by the history; zero while only the starting snapshot exists, which would
        // otherwise divide by zero.
        uint32_t frames = newest->counters[GrPerfFrames] - oldest->counters[GrPerfFrames];
        if (frames == 0) return 0;
        uint64_t amount = newest->counters[counter] - oldest->counters[counter];
        // Rounds to nearest, halves upward: 150 counts over 60 frames give (300 + 60) / 120 = 3,
        // and 149 give 358 / 120 = 2. The 64-bit type keeps the doubling from overflowing.
        return static_cast<uint32_t>((2 * amount + frames) / (2 * static_cast<uint64_t>(frames)));
    }
    // Counts added since the last snapshot, so the value grows until the frame ends.
    case GrPerfThisFrame: return s.counters[counter] - newest->counters[counter];
    case GrPerfLastFrame: {
        const Snapshot* previous = s.history.Prev(newest);
        return previous ? newest->counters[counter] - previous->counters[counter] : 0;
    }
    case GrPerfHistory: return newest->counters[counter] - oldest->counters[counter];
    // The total as of the last snapshot; counts of the running frame are left out.
    default: return newest->counters[counter];
    }
}

void GrPerfAdd(uint32_t counter, uint32_t amount) {
    ED_ASSERT(counter < GrPerfCounterCount, kSource, 80);
    Started().counters[counter] += amount;
}

void DdiPerfAdd(uint32_t counter, uint32_t amount) {
    // Back ends may raise only these counters; any other index fails the assertion.
    bool backEnds = counter == 2 || counter == 6 || counter == 7 || (counter >= 14 && counter <= 17);
    ED_ASSERT(backEnds, kSource, 90);
    Started().counters[counter] += amount;
}

void GrPerfEndFrame() {
    PerfState& s = Started();
    ++s.counters[GrPerfFrames];
    // The frame counter may advance only here: raising it through GrPerfAdd between two frame ends
    // would break this check.
    ED_ASSERT(s.counters[GrPerfFrames] == s.history.Last()->counters[GrPerfFrames] + 1, kSource, 100);
    Snapshot* newest = TakeSnapshot(s);
    for (;;) {
        Snapshot* oldest = s.history.First();
        Snapshot* second = s.history.Next(oldest);
        // With snapshots at 0, 400, 1100 and 1500 ms, the one at 0 is retired since 400 is 1100 ms
        // old; then 1100 is only 400 ms old and the loop stops. It also stops when the second is
        // the newest (age 0), so two snapshots remain.
        if (!second || newest->time - second->time < 1000) break;
        s.history.Remove(oldest);
        s.free.InsertTail(oldest);
    }
}

void GrPerfReportSlowBlit(const char* file, int line, const char* operation, uint32_t sourceFormat,
                          uint32_t destFormat, uint32_t flags) {
    char names[2][32];
    const uint32_t formats[2] = {sourceFormat, destFormat};
    for (int i = 0; i < 2; ++i) {
        const wchar_t* name = ImgFmtIsValid(formats[i]) ? ImgFormatGetName(static_cast<ImgFormat>(formats[i])) : L"?";
        // Stops at 31 characters to leave room for the terminator.
        int n = 0;
        while (name[n] && n < 31) names[i][n] = static_cast<char>(name[n]), ++n;
        names[i][n] = 0;
    }
    char text[256];
    snprintf(text, sizeof text, "%s: No direct blitter for conversion from %s to %s%s%s%s", operation ? operation : "",
             names[0], names[1], (flags & 1) ? " (blending)" : "", (flags & 4) ? " (preserve rgb)" : "",
             (flags & 2) ? " (preserve alpha)" : "");
    if (State().report) State().report(file, line, text);
}

// Passing null returns to the system time.
void GrPerfTestSetClock(uint32_t (*clock)()) {
    State().clock = clock;
}

// Counters are not zeroed: the new first snapshot copies the current totals, so differences
// restart from zero while totals carry on.
void GrPerfTestRestart() {
    PerfState& s = State();
    while (Snapshot* snap = s.history.First()) {
        s.history.Remove(snap);
        s.free.InsertTail(snap);
    }
    // Set by hand so that a later Started() does not append a second starting snapshot.
    s.started = true;
    TakeSnapshot(s);
}

uint32_t GrPerfTestHistoryCount() {
    return Started().history.CountSlow();
}

void GrPerfTestSetReportHook(void (*hook)(const char* file, int line, const char* text)) {
    State().report = hook;
}
