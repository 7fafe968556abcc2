// SvcNeighbour: the installed table and the answers of absent modules.
#include "Client/Svc/Common/SvcNeighbour.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/SvcTest.h"
#include "Ed/EdError.h"

#include <limits>
#include <type_traits>

namespace {

const char kSource[] = "SvcNeighbour";

// The generic absent answer: nothing done, a zero result.
template <class F>
struct Absent;
// The specialisation takes the result and parameter types apart from an entry's pointer type, so
// Call has exactly that signature and can be stored in the table without a cast.
template <class R, class... A>
struct Absent<R (*)(A...)> {
    static R Call(A...) {
        // An empty initialiser gives 0, 0.0f or a null pointer according to R; for void the
        // statement is discarded and the function just returns.
        if constexpr (!std::is_void_v<R>) return R{};
    }
};

// Absent answers that have outputs or a meaning beyond zero.
int AbsentTypeAndData(uint32_t, uint32_t* type, void** data) {
    // The outputs are cleared as well as the result, so a caller that ignores the 0 still reads
    // type 0 and null data. Each pointer may be null.
    if (type) *type = 0;
    if (data) *data = nullptr;
    return 0;
}
void AbsentPosition(SvcPathPos* out, uint32_t) {
    // Zeroes would name a real place, the origin of plane 0; the infinite pair is what
    // SvcIsNoPosition recognises.
    if (out) *out = SvcNoPosition();
}
void AbsentPosition2D(float* x, float* y, uint32_t) {
    if (x) *x = std::numeric_limits<float>::infinity();
    if (y) *y = std::numeric_limits<float>::infinity();
}
void AbsentVector2(float* out, uint32_t) {
    if (out) out[0] = out[1] = 0.0f;
}
void AbsentRect(float* rect) {
    if (rect) rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
}
void AbsentPoints(const SvcPathPos*, const float*, uint32_t, uint32_t, uint32_t* count, SvcPathPos*) {
    // Only the count is written; the point array stays untouched, so its contents mean nothing
    // after a count of 0.
    if (count) *count = 0;
}
void AbsentPath(const SvcPathPos*, const SvcPathPos*, float, uint32_t, uint32_t* count, SvcPathPos*) {
    if (count) *count = 0;
}
// A length of 0 would look like a target already reached. One past the limit reads as too far: a
// limit of 500 yields 501.
float AbsentPathLength(const SvcPathPos*, const SvcPathPos*, float limit, uint32_t) { return limit + 1.0f; }
int AbsentViewPosition(uint32_t, SvcVector3* out) {
    if (out) *out = SvcVector3{0.0f, 0.0f, 0.0f};
    return 0;
}
// Without an agent view nothing is queued, so a deferred call runs at once.
void AbsentDeferCall(SvcProc proc) {
    // The procedure runs before the entry returns, so a caller must have its state ready before it
    // defers.
    if (proc) proc();
}

// Without an agent world a timed record is kept but never fires.
struct AbsentTimer {
    SvcTimerFire fire;
    void* data;
};
SvcTimedRecord* AbsentTimerCreate(SvcTimerFire fire, void* data) {
    // The caller gets a real, non-null handle, but scheduling or removing it does nothing here.
    // The cast back in AbsentTimerDestroy holds only for records made by this function.
    return reinterpret_cast<SvcTimedRecord*>(new AbsentTimer{fire, data});
}
void AbsentTimerDestroy(SvcTimedRecord* record) { delete reinterpret_cast<AbsentTimer*>(record); }

SvcNeighbours MakeAbsent() {
    SvcNeighbours t{};
    SvcNeighboursInitAbsent(&t);
    return t;
}

SvcNeighbours& Installed() {
    // Built on the first use, so SvcN already has a full table before a binding is installed.
    static SvcNeighbours s_table = MakeAbsent();
    return s_table;
}

// The same list makes these strings and the kSvcN_ indices, so kNames[kSvcN_DnRequestFiles] is
// "DnRequestFiles".
const char* const kNames[] = {
#define SVC_NEIGHBOUR_NAME(result, name, ...) #name,
    SVC_NEIGHBOURS(SVC_NEIGHBOUR_NAME)
#undef SVC_NEIGHBOUR_NAME
};
static_assert(sizeof kNames / sizeof kNames[0] == kSvcNeighbourCount);

} // namespace

SvcPathPos SvcNoPosition() {
    const float inf = std::numeric_limits<float>::infinity();
    return SvcPathPos{inf, inf, 0, 0};
}

bool SvcIsNoPosition(const SvcPathPos& pos) {
    const float inf = std::numeric_limits<float>::infinity();
    // Both coordinates must be infinite; plane and hint are not looked at, so a position with only
    // one infinite coordinate does not count as none.
    return pos.x == inf && pos.y == inf;
}

const char* SvcNeighbourName(uint32_t index) { return index < kSvcNeighbourCount ? kNames[index] : "?"; }

void SvcNeighboursInitAbsent(SvcNeighbours* t) {
    t->version = kSvcNeighboursVersion;
    t->size = sizeof(SvcNeighbours);
// This pass writes the generic answer into each entry, so the special answers below must come
// after it or they would be overwritten.
#define SVC_NEIGHBOUR_ABSENT(result, name, ...) t->name = &Absent<decltype(t->name)>::Call;
    SVC_NEIGHBOURS(SVC_NEIGHBOUR_ABSENT)
#undef SVC_NEIGHBOUR_ABSENT
    t->AgentGetTypeAndData = &AbsentTypeAndData;
    t->AgentGetPosition = &AbsentPosition;
    t->AgentGetPosition2D = &AbsentPosition2D;
    t->AgentGetFacing = &AbsentVector2;
    t->AgentGetVelocity = &AbsentVector2;
    t->MapGetRect = &AbsentRect;
    t->MapTraceMove = &AbsentPoints;
    t->MapFindPath = &AbsentPath;
    t->MapPathLength = &AbsentPathLength;
    t->AgentViewGetPosition = &AbsentViewPosition;
    t->AgentViewDeferCall = &AbsentDeferCall;
    t->AgentTimerCreate = &AbsentTimerCreate;
    t->AgentTimerDestroy = &AbsentTimerDestroy;
}

bool SvcNeighboursSet(const SvcNeighbours* table) {
    ED_ASSERT(table != nullptr, kSource, 100);
    // Checked before an entry is read, because in a table with another layout the pointers would
    // be taken from the wrong places.
    if (table->version != kSvcNeighboursVersion || table->size != sizeof(SvcNeighbours)) {
        LogPrintfA(LogProblem,
                   "SvcNeighbours: a table of version %u and %u bytes was refused (this program's is version %u, "
                   "%u bytes); the services' neighbours stay as they were\n",
                   unsigned(table->version), unsigned(table->size), unsigned(kSvcNeighboursVersion),
                   unsigned(sizeof(SvcNeighbours)));
        return false;
    }
    SvcNeighbours absent = MakeAbsent();
    // Working on a copy leaves the caller's table as it was, and that table need not outlive the
    // call.
    SvcNeighbours t = *table;
#define SVC_NEIGHBOUR_FILL(result, name, ...) \
    if (!t.name) t.name = absent.name;
    // A partial binding is allowed: with a null MapPathLength the installed entry becomes
    // AbsentPathLength, not a null pointer.
    SVC_NEIGHBOURS(SVC_NEIGHBOUR_FILL)
#undef SVC_NEIGHBOUR_FILL
    Installed() = t;
    return true;
}

// The reference is to the one installed object, which SvcNeighboursSet overwrites in place, so a
// reference kept from earlier sees the new entries; a function pointer copied out of it does not.
const SvcNeighbours& SvcN() { return Installed(); }
