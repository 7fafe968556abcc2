// AtFloat: floating texts and the float list (see AtFloat.h).
#include "Ui/At/AtFloat.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/At/AtApi.h"

#include <algorithm>
#include <cmath>

namespace {

// Floats a short text up over an agent while it fades, and keeps the doubly linked list of
// floating tags that a new tag checks to avoid landing on another. The attach message builds a
// CAtFloat, whose Init places it, steps it aside and then lists it; update messages raise it,
// recompute its alpha and destroy the frame at the end of its path; the detach message unlinks and
// deletes it. The list and the alternating sidestep direction are shared with the model tags, and
// AtFloatListInit has to run before the first append.
const char kSource[] = "AtFloat";

constexpr uint32_t kChildText = 2;
constexpr uint32_t kTextStyle = 0x184280;
constexpr float kStartY = -15.0f;
constexpr float kSidestepMargin = 4.0f;
// Bounds the sidestep walk; every pass moves the tag by a positive amount, so it ends far sooner.
constexpr uint32_t kSidestepPassMax = 4096;

struct Motion {
    float distance;
    float speed; // units per second
    float fadeInEnd;
    float fadeOutStart;
};
// Indexed by CAtFloat::motion: row 0 covers 50 units at 40 per second and lasts 1.25 seconds, row
// 1 takes 2 seconds. The fade limits are fractions of the path, not seconds.
constexpr Motion kMotion[2] = {{50.0f, 40.0f, 0.05f, 0.5f}, {50.0f, 25.0f, 0.25f, 0.75f}};

struct FloatList {
    CAtFloat* first = nullptr;
    CAtFloat* last = nullptr;
    uint32_t count = 0;
    bool ready = false;
};
FloatList s_list;
uint32_t s_direction = 0;

// The comparison is strict, so rectangles that merely touch do not count: with one yMax and the
// other yMin both at 10, 10 < 10 is false.
bool SharesHeight(const CAtBase* a, const CAtBase* b) {
    return std::max(a->yMin, b->yMin) < std::min(a->yMax, b->yMax);
}

bool Overlaps(const CAtBase* a, const CAtBase* b) {
    return std::max(a->xMin, b->xMin) < std::min(a->xMax, b->xMax) && SharesHeight(a, b);
}

} // namespace

// ---- The float list -------------------------------------------------------------------------------

void AtFloatListInit() {
    ED_ASSERT(s_list.count == 0 && s_list.first == nullptr, kSource, 10);
    s_list.ready = true;
    s_direction = 0; // each start of the module begins toward decreasing x

}
CAtFloat* AtFloatListFirst() { return s_list.first; }
uint32_t AtFloatListCount() { return s_list.count; }

void AtFloatListAppend(CAtFloat* tag) {
    ED_ASSERT(s_list.ready && !tag->inFloatList, kSource, 11);
    tag->floatPrev = s_list.last;
    tag->floatNext = nullptr;
    (s_list.last ? s_list.last->floatNext : s_list.first) = tag;
    s_list.last = tag;
    tag->inFloatList = true;
    ++s_list.count;
}

// Does nothing for an unlisted tag, so the detach handler, the destructor and CAtModelFloat::Start
// can call it without checking. Where a neighbour is missing, the head or tail pointer is updated
// instead.
void AtFloatListRemove(CAtFloat* tag) {
    if (!tag->inFloatList) return;
    (tag->floatPrev ? tag->floatPrev->floatNext : s_list.first) = tag->floatNext;
    (tag->floatNext ? tag->floatNext->floatPrev : s_list.last) = tag->floatPrev;
    tag->floatPrev = tag->floatNext = nullptr;
    tag->inFloatList = false;
    --s_list.count;
}

uint32_t AtRectIsSet(const CAtBase* tag) {
    return tag->xMin != 0.0f || tag->yMin != 0.0f || tag->xMax != 0.0f || tag->yMax != 0.0f ? 1 : 0;
}

void AtFloatShift(CAtBase* tag, uint32_t direction, float amount) {
    const float d = direction == 1 ? -amount : amount;
    tag->offset.x += d;
    tag->xMin += d;
    tag->xMax += d;
    tag->pos.x = tag->xMin;
}

namespace {

// The listed tags that share some height with the one stepping aside, in list order. The
// sidestep moves it along x alone, so it can never come to overlap a tag outside this band:
// the walk, which starts over after every move, visits the band alone, and a burst of tags over
// many agents costs one band per move instead of every listed tag.
Array<CAtFloat*>& Band() {
    static Array<CAtFloat*> s_band;
    return s_band;
}

} // namespace

void AtFloatSidestep(CAtBase* tag, float margin) {
    // The direction flips on each call, even if nothing turns out to overlap.
    const uint32_t direction = s_direction == 0 ? 1 : 0;
    s_direction = direction;
    Array<CAtFloat*>& band = Band();
    band.Truncate(0);
    for (CAtFloat* c = s_list.first; c; c = c->floatNext)
        if (c != tag && SharesHeight(tag, c)) band.Add(c);
    bool moved = false;
    for (uint32_t pass = 0; pass < kSidestepPassMax; ++pass) {
        bool hit = false;
        for (CAtFloat* c : band) {
            if (!Overlaps(tag, c)) continue;
            // Toward decreasing x this puts the tag's right edge on the neighbour's left: a tag at
            // 0..20 against one at 10..40 moves by 10 to -10..10. Toward increasing x the same
            // amount applies, so that pair takes three passes: 10..30, 30..50, 70..90.
            AtFloatShift(tag, direction, tag->xMax - c->xMin);
            moved = hit = true;
            // A move can bring the tag onto a neighbour already checked, so the search restarts
            // from the first.
            break;
        }
        if (!hit) break;
    }
    if (moved) tag->offset.x += direction == 1 ? -margin : margin;
}

// Ramps linearly up to fadeInEnd, holds 255, then ramps down to 0 at p = 1. On the slow row p =
// 0.125 gives 0.125 * 255 / 0.25 = 127.5, rounded to 128. p must stay within 0..1 for the result
// to fit a byte.
uint32_t AtFloatAlpha(uint32_t motion, float p) {
    const Motion& m = kMotion[motion ? 1 : 0];
    if (p < m.fadeInEnd) return uint32_t(std::lround(p * 255.0f / m.fadeInEnd));
    if (p > m.fadeOutStart) return uint32_t(std::lround((1.0f - p) * 255.0f / (1.0f - m.fadeOutStart)));
    return 255;
}

// ---- The floating text ----------------------------------------------------------------------------

CAtFloat::~CAtFloat() { AtFloatListRemove(this); }

void CAtFloat::Init(const void* record) {
    const auto* info = static_cast<const AtFloatInfo*>(record);
    ED_ASSERT(info != nullptr, kSource, 20);
    agent = info->agent;
    word = info->kindWord;
    color = info->textColor;
    offset.y = kStartY;
    scale = 1.0f;
    motion = info->fast ? 0 : 1;
    const FrameId c = FrameCreate(frame, kTextStyle, kChildText, &CtlTextProc, 0, nullptr);
    Color32 textColor = info->textColor;
    FrameSend(c, 74, reinterpret_cast<intptr_t>(&textColor), 0);
    CtlTextSetText(c, info->text);
    FrameSend(c, 75, 16, 0);
    FrameSetTextStyle(c, info->textStyle);
    flags |= kAtFlagAboveHead;
    // The sidestep compares rectangles, so the tag has to be placed before it.
    Place();
    ApplyPos();
    AtFloatSidestep(this, kSidestepMargin);
    HideTag();
    FrameSubscribe(frame, kFrameMsgUpdate);
    AtFloatListAppend(this);
    FrameEnable(frame, 0);
}

void CAtFloat::Update(float elapsed) {
    const Motion& m = kMotion[motion ? 1 : 0];
    offset.y += m.speed * elapsed;
    // The 15 undoes kStartY, so the two must change together: at offset.y = 10 the tag has
    // travelled 25 of its 50 units, half the path.
    const float travelled = offset.y + 15.0f;
    if (travelled > m.distance) {
        // The object is deleted when its frame detaches, so no member may be touched after this
        // call.
        FrameDestroy(frame);
        return;
    }
    const uint32_t a = AtFloatAlpha(motion, travelled / m.distance);
    color = (color & 0x00FFFFFFu) | (a << 24);
    if (const FrameId c = FrameGetChild(frame, kChildText)) {
        Color32 tint = color;
        FrameSend(c, 73, reinterpret_cast<intptr_t>(&tint), 0);
    }
    Place();
    ApplyPos();
}

FrameSize CAtFloat::GetSize(FrameSize available) {
    const FrameId c = FrameGetChild(frame, kChildText);
    return c ? FrameCalcSize(c, available) : FrameSize{0.0f, 0.0f};
}

// ---- The procedure --------------------------------------------------------------------------------

intptr_t AtFloatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* info = reinterpret_cast<const AtFloatInfo*>(AtCreationArgument(wparam));
        if (!info || !info->text) {
            LogPrintfA(LogProblem, "AtFloat: a floating text without text ignored\n");
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        if (!AtAgentFits(info->agent, "floating text")) {
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        auto* t = new CAtFloat(msg->frame);
        AtTagAttach(msg, t);
        t->Init(info);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach: {
        // Model tags arrive here too, because their procedures pass the detach message down; the
        // virtual destructor then runs the derived cleanup.
        auto* t = static_cast<CAtFloat*>(AtTagDetach(msg));
        if (t) AtFloatListRemove(t);
        delete t;
        return FrameDefaultProc(msg, wparam, lparam);
    }
    default: break;
    }
    auto* t = static_cast<CAtFloat*>(AtTagOf(msg));
    // A refused attach leaves a hidden frame without a tag, and its messages take the default
    // path.
    if (!t || msg->frame == 0) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = t->GetSize(FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    case kFrameMsgUpdate:
        if (wparam) t->Update(*reinterpret_cast<const float*>(wparam));
        return 0;
    default: return AtBaseProc(msg, wparam, lparam);
    }
}
