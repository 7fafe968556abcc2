// AtAvoid: see AtAvoid.h.
#include "Ui/At/AtAvoid.h"

#include "Ed/EdError.h"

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

void AtAvoidUpdate() {
    s_reg.current ^= 1;
    SortList& list = s_reg.lists[s_reg.current];
    ED_ASSERT(list.first == nullptr, kSource, 30);
    for (CAtAvoidTag* t = s_reg.first; t; t = t->regNext) {
        t->Place();
        if (t->flags & kAtFlagHidden) {
            SortUnlink(t);
            continue;
        }
        const float cy = CentreY(t);
        CAtAvoidTag* ref = list.first;
        while (ref && !(CentreY(ref) > cy)) ref = ref->sortNext;
        SortInsertBefore(t, ref);
    }
    if (!list.first) return;
    list.first->ApplyPos();
    for (CAtAvoidTag* q = list.first->sortNext; q; q = q->sortNext) {
        CAtAvoidTag* c = q->sortPrev;
        while (c) {
            if (Overlap(c, q)) {
                const float d = c->yMax - q->yMin;
                q->yMin += d;
                q->yMax += d;
                q->pos.y += d;
                c = q->sortPrev;
                continue;
            }
            c = c->sortPrev;
        }
        q->ApplyPos();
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
