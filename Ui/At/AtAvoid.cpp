// AtAvoid: see AtAvoid.h.
#include "Ui/At/AtAvoid.h"

#include "Base/rtl/Array.h"
#include "Ed/EdError.h"
#include "Ui/At/AtTest.h"

#include <algorithm>

namespace {

const char kSource[] = "AtAvoid";

struct SortList {
    CAtAvoidTag* first = nullptr;
    CAtAvoidTag* last = nullptr;
};

struct Registry {
    CAtAvoidTag* first = nullptr;
    CAtAvoidTag* last = nullptr;
    uint32_t count = 0;
    SortList lists[2];
    uint32_t current = 0;
};
Registry s_reg;

void SortUnlink(CAtAvoidTag* t) {
    if (!t->sortList) return;
    SortList& l = s_reg.lists[t->sortList - 1];
    (t->sortPrev ? t->sortPrev->sortNext : l.first) = t->sortNext;
    (t->sortNext ? t->sortNext->sortPrev : l.last) = t->sortPrev;
    t->sortPrev = t->sortNext = nullptr;
    t->sortList = 0;
}

// Links t before ref (null: at the end) of the current list.
void SortInsertBefore(CAtAvoidTag* t, CAtAvoidTag* ref) {
    SortUnlink(t);
    SortList& l = s_reg.lists[s_reg.current];
    t->sortNext = ref;
    t->sortPrev = ref ? ref->sortPrev : l.last;
    (t->sortPrev ? t->sortPrev->sortNext : l.first) = t;
    (ref ? ref->sortPrev : l.last) = t;
    t->sortList = s_reg.current + 1;
}

float CentreY(const CAtAvoidTag* t) { return (t->yMax - t->yMin) * 0.5f + t->yMin; }

bool Overlap(const CAtAvoidTag* c, const CAtAvoidTag* q) {
    return std::max(c->xMin, q->xMin) < std::min(c->xMax, q->xMax) &&
           std::max(c->yMin, q->yMin) < std::min(c->yMax, q->yMax);
}

} // namespace

CAtAvoidTag::CAtAvoidTag(FrameId f) : CAtBase(f), keyFrame(f) {
    regPrev = s_reg.last;
    (s_reg.last ? s_reg.last->regNext : s_reg.first) = this;
    s_reg.last = this;
    ++s_reg.count;
}

CAtAvoidTag::~CAtAvoidTag() {
    ED_ASSERT(s_reg.count != 0, kSource, 20);
    --s_reg.count;
    SortUnlink(this);
    (regPrev ? regPrev->regNext : s_reg.first) = regNext;
    (regNext ? regNext->regPrev : s_reg.last) = regPrev;
    regPrev = regNext = nullptr;
}

void AtAvoidInit() { ED_ASSERT(s_reg.count == 0 && s_reg.first == nullptr, kSource, 10); }

uint32_t AtAvoidCount() { return s_reg.count; }
CAtAvoidTag* AtAvoidFirst() { return s_reg.first; }

namespace {

// The push step walks back over every earlier tag of the ordering. A tag only moves up, and x
// never changes here, so only earlier tags that share some x with it and reach above its lower
// edge can ever overlap it: the walk visits those alone, found through a grid of cells over the
// tags' final rectangles, in the same backward order, so the result is the plain walk's.
constexpr uint32_t kCells = 32;
constexpr float kCellSize = 64.0f;

struct Scratch {
    Array<CAtAvoidTag*> order;          // visible tags in ordering
    Array<uint32_t> cells[kCells * kCells]; // indices into order (x-major), ascending
    Array<uint32_t> candidates;         // earlier tags that may overlap the current one
};
Scratch& Work() {
    static Scratch s;
    return s;
}

uint32_t Cell(float v) {
    if (!(v > 0.0f)) return 0;
    const float c = v / kCellSize;
    return c >= float(kCells - 1) ? kCells - 1 : uint32_t(c);
}

// The tags before index i that may overlap it as it moves up, nearest first.
void Candidates(Scratch& w, uint32_t i) {
    const CAtAvoidTag* q = w.order[i];
    w.candidates.Truncate(0);
    const uint32_t x0 = Cell(q->xMin), x1 = Cell(q->xMax), y0 = Cell(q->yMin);
    for (uint32_t x = x0; x <= x1; ++x)
        for (uint32_t y = y0; y < kCells; ++y)
            for (uint32_t j : w.cells[x * kCells + y]) {
                const CAtAvoidTag* c = w.order[j];
                if (std::max(c->xMin, q->xMin) < std::min(c->xMax, q->xMax) && c->yMax > q->yMin) w.candidates.Add(j);
            }
    uint32_t* c = w.candidates.Data();
    const uint32_t n = w.candidates.Count();
    std::sort(c, c + n, [](uint32_t a, uint32_t b) { return a > b; });
    w.candidates.Truncate(uint32_t(std::unique(c, c + n) - c));
}

void AddToCells(Scratch& w, uint32_t i) {
    const CAtAvoidTag* q = w.order[i];
    const uint32_t x0 = Cell(q->xMin), x1 = Cell(q->xMax), y0 = Cell(q->yMin), y1 = Cell(q->yMax);
    for (uint32_t x = x0; x <= x1; ++x)
        for (uint32_t y = y0; y <= y1; ++y) w.cells[x * kCells + y].Add(i);
}

struct Keyed {
    CAtAvoidTag* tag;
    float cy;
    uint32_t rank; // registration order
};
Array<Keyed>& Keys() {
    static Array<Keyed> k;
    return k;
}

} // namespace

void AtAvoidUpdate() {
    s_reg.current ^= 1;
    SortList& list = s_reg.lists[s_reg.current];
    ED_ASSERT(list.first == nullptr, kSource, 30);
    Array<Keyed>& keys = Keys();
    keys.Truncate(0);
    uint32_t rank = 0;
    for (CAtAvoidTag* t = s_reg.first; t; t = t->regNext, ++rank) {
        t->Place();
        if (t->flags & kAtFlagHidden) {
            SortUnlink(t);
            continue;
        }
        keys.Add(Keyed{t, CentreY(t), rank});
    }
    // Ordered by vertical centre; equal centres keep registration order.
    std::sort(keys.begin(), keys.end(),
              [](const Keyed& a, const Keyed& b) { return a.cy < b.cy || (a.cy == b.cy && a.rank < b.rank); });
    Scratch& w = Work();
    w.order.Truncate(0);
    for (const Keyed& k : keys) {
        SortInsertBefore(k.tag, nullptr);
        w.order.Add(k.tag);
    }
    if (w.order.Empty()) return;
    for (Array<uint32_t>& c : w.cells) c.Truncate(0);
    w.order[0]->ApplyPos();
    AddToCells(w, 0);
    for (uint32_t i = 1; i < w.order.Count(); ++i) {
        CAtAvoidTag* q = w.order[i];
        Candidates(w, i);
        for (uint32_t k = 0; k < w.candidates.Count();) {
            const CAtAvoidTag* c = w.order[w.candidates[k]];
            if (Overlap(c, q)) {
                const float d = c->yMax - q->yMin;
                q->yMin += d;
                q->yMax += d;
                q->pos.y += d;
                k = 0;
                continue;
            }
            ++k;
        }
        q->ApplyPos();
        AddToCells(w, i);
    }
}

void AtAvoidDestroyAll() {
    while (CAtAvoidTag* t = s_reg.first) {
        // A tag whose frame still lives goes with its frame, so that the frame keeps no
        // pointer to a deleted object.
        if (FrameIsValid(t->frame) && !FrameIsDestroying(t->frame)) FrameDestroy(t->frame);
        if (s_reg.first == t) delete t;
    }
}
