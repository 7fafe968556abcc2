// BkBook: see BkBook.h.
#include "Ui/Book/BkBook.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Book/BkArt.h"
#include "Ui/Book/BkButton.h"
#include "Ui/Book/BkMain.h"
#include "Ui/Book/BkSpread.h"
#include "Ui/Book/BkTest.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiSpring.h"

#include <algorithm>
#include <cmath>

namespace {

// Models a book as an open spread plus the moving edge of a turning leaf, and drives it from mouse
// input and time ticks in the tome frame. Grabbing, dragging, releasing or BkBookGoTo only choose
// a target edge and spread; BkBookStep then springs the edge there and moves the spread one leaf
// at a time. The tome's Update runs that step and maps the open and the revealed spread onto two
// reused child frames. The spread count must be set before any turn, because targets are checked
// against it.
constexpr float kHalf = kBkBookWidth / 2;
// How far a leaf must be dragged for the turn to complete.
constexpr float kBackwardComplete = 179.2f;
constexpr float kForwardComplete = 332.8f;
constexpr uint32_t kQuickDragMs = 1000;
constexpr uint32_t kContentsButtonStyle = 0x1000000;
constexpr uint32_t kTomeCursor = 134684;

struct Region {
    float x1, y1, x2, y2;
};
// The order matters. Corners precede the pages that contain them, since BkBookRegion takes the
// first match, and even indices are on the left, odd on the right, which BkBookRegionSide depends
// on.
constexpr Region kRegions[6] = {
    {0, 0, 64, 64},      {448, 0, 512, 64},     // lower corners
    {0, 386, 64, 450},   {448, 386, 512, 450},  // upper corners
    {0, 0, 256, 450},    {256, 0, 512, 450},    // the pages
};

BkBookSoundProc g_sound = nullptr;

float ClampEdge(float x) { return std::clamp(x, 0.0f, kBkBookWidth); }

// With a count of 0 even spread 0 is refused.
bool Valid(const BkBook* b, uint32_t n, const char* what) {
    if (n < b->spreadCount) return true;
    LogPrintfA(LogProblem, "Book: %s spread %u is outside the book (%u spreads)\n", what, unsigned(n),
               unsigned(b->spreadCount));
    return false;
}

} // namespace

void BkBookInit(BkBook* b) {
    *b = BkBook{0.15f, 0, 0, 0, 0, kBkTurnNone, kBkBookNoGrip, 0, 0, 0, -1, 0, kBkBookNone, kBkBookNone};
}

uint32_t BkBookRegion(float x, float y) {
    // Lower bounds are included and upper ones are not, so x 256 belongs to the right page. The
    // point (10, 10) lies in regions 0 and 4 and gives 0.
    for (uint32_t r = 0; r < 6; ++r)
        if (kRegions[r].x1 <= x && x < kRegions[r].x2 && kRegions[r].y1 <= y && y < kRegions[r].y2) return r;
    return kBkBookNoGrip;
}

uint32_t BkBookRegionSide(uint32_t region) {
    if (region >= kBkBookNoGrip) return kBkTurnNone;
    return (region & 1) ? kBkTurnForward : kBkTurnBackward;
}

void BkBookSetCount(BkBook* b, uint32_t n) { b->spreadCount = n; }

void BkBookGoTo(BkBook* b, uint32_t n, bool immediate) {
    if (!Valid(b, n, "a turn to")) return;
    // Read before the edge changes: when a leaf is already under way, the new turn goes on from
    // its present edge instead of jumping to the book's side.
    const bool moving = b->edge != b->edgeTarget;
    b->spreadTarget = n;
    b->grip = kBkBookNoGrip;
    if (immediate) {
        b->edge = b->edgeTarget = 0;
        b->spread = n;
        b->revealed = -1;
        b->direction = kBkTurnNone;
    } else if (n > b->spread) {
        b->edgeTarget = 0;
        if (!moving) b->edge = kBkBookWidth;
        b->direction = kBkTurnForward;
        // The neighbouring spread, not n: a longer turn passes through each spread in between, and
        // BkBookStep advances this.
        b->revealed = int32_t(b->spread + 1);
    } else if (n < b->spread) {
        b->edgeTarget = kBkBookWidth;
        if (!moving) b->edge = 0;
        b->direction = kBkTurnBackward;
        b->revealed = int32_t(b->spread - 1);
    }
    b->turnFlags &= ~1u;
    if (!immediate) {
        const uint32_t leaves = n > b->spread ? n - b->spread : b->spread - n;
        // Bit 0 makes BkBookStep sound each further leaf. Going from 4 to 6 plays one turn sound
        // here and one in the step; three leaves or more play a single riffle.
        if (leaves < 3) {
            b->turnFlags |= 1;
            BkBookSound(kBkSoundTurn);
        } else {
            BkBookSound(kBkSoundRiffle);
        }
    }
    b->smoothTime = 0.1f;
}

// Limits the visible turn to three leaves. From spread 0 to 10 it jumps to 7 and turns from there;
// from 10 to 0 it jumps to 3. The comparisons also keep n - 3 from wrapping and n + 3 inside the
// book.
void BkBookGoToFast(BkBook* b, uint32_t n) {
    if (!Valid(b, n, "a turn to")) return;
    if (n > b->spread + 3) BkBookGoTo(b, n - 3, true);
    else if (n + 3 < b->spread) BkBookGoTo(b, n + 3, true);
    BkBookGoTo(b, n, false);
}

void BkBookGrab(BkBook* b, float x, float y, uint32_t nowMs) {
    if (b->spreadTarget != b->spread) return; // a turn is still running
    const uint32_t r = BkBookRegion(x, y);
    const uint32_t side = BkBookRegionSide(r);
    if (side == kBkTurnNone) return;
    // A leaf can be grabbed only if a spread lies behind it: the last spread refuses forward and
    // spread 0 refuses backward.
    if (side == kBkTurnForward) {
        if (b->spread + 1 >= b->spreadCount) return;
        b->edge = kBkBookWidth;
        b->revealed = int32_t(b->spread + 1);
    } else {
        if (b->spread == 0) return;
        b->edge = 0;
        b->revealed = int32_t(b->spread - 1);
    }
    b->smoothTime = 0.15f;
    // The edge starts at the book's side and only its target goes to the pointer, so the leaf
    // springs to it over the next steps. spreadTarget stays as it is until the release decides.
    b->edgeTarget = ClampEdge(x);
    b->direction = side;
    b->grabX = x;
    b->grabY = y;
    b->grip = r;
    b->grabTime = nowMs;
}

void BkBookDrag(BkBook* b, float x) {
    if (b->grip != kBkBookNoGrip) b->edgeTarget = ClampEdge(x);
}

void BkBookRelease(BkBook* b, float x, float y, uint32_t nowMs) {
    if (b->grip == kBkBookNoGrip) return;
    uint32_t r = BkBookRegion(x, y);
    // Outside every region the nearer page is taken, so a release past the book still has a
    // region.
    if (r == kBkBookNoGrip) r = x >= kHalf ? 5 : 4;
    // A press and release in the same corner turns the leaf with no drag: corner 0 released at x
    // 20 completes although 20 is short of 179.2. The page regions need the distance.
    const bool click = b->grip != 4 && b->grip != 5 && r == b->grip;
    const bool forward = b->direction == kBkTurnForward;
    const bool far = forward ? x < kForwardComplete : x > kBackwardComplete;
    const bool complete = click || far;
    if (complete) {
        b->spreadTarget = forward ? b->spread + 1 : b->spread - 1;
        b->edgeTarget = forward ? 0 : kBkBookWidth;
    } else {
        b->spreadTarget = b->spread;
        b->edgeTarget = forward ? kBkBookWidth : 0;
    }
    // Also catches a backward step from spread 0, as the unsigned 0 - 1 wraps to a huge value.
    if (b->spreadTarget >= b->spreadCount) {
        LogPrintfA(LogProblem, "Book: a leaf released beyond the book\n");
        b->spreadTarget = b->spread;
    }
    // The turn sound needs a completed turn within a second of the grab; slower or abandoned ones
    // get the dropped sound. The unsigned difference stays right when the millisecond counter
    // wraps.
    BkBookSound(complete && nowMs - b->grabTime <= kQuickDragMs ? kBkSoundTurn : kBkSoundDropped);
    // BkBookStep does not commit a spread while a grip is held, so this lets the turn finish.
    b->grip = kBkBookNoGrip;
}

void BkBookStep(BkBook* b, float dt) {
    if (b->edge != b->edgeTarget) {
        UiSpring s{b->smoothTime, b->edge, b->edgeTarget, b->edgeSpeed};
        UiSpringStep(&s, dt);
        b->edge = s.current;
        b->edgeSpeed = s.velocity;
        // Snaps the last unit, because the commit below needs exact equality and a spring only
        // closes in on its target.
        if (std::fabs(b->edge - b->edgeTarget) < 1) b->edge = b->edgeTarget;
    }
    // The spread changes only when a turn was asked for, the leaf is let go and its edge has
    // arrived.
    if (b->spreadTarget == b->spread || b->grip != kBkBookNoGrip || b->edge != b->edgeTarget) return;
    const bool forward = b->spreadTarget > b->spread;
    b->spread = forward ? b->spread + 1 : b->spread - 1;
    // The unsigned compare covers both ends of the book. Recovery stops on the last spread, or on
    // 0 for an empty book.
    if (b->spread >= b->spreadCount) {
        LogPrintfA(LogProblem, "Book: turned beyond the book\n");
        b->spread = b->spreadTarget = b->spreadCount ? b->spreadCount - 1 : 0;
        b->revealed = -1;
        return;
    }
    if (b->spread == b->spreadTarget) {
        b->revealed = -1;
        return;
    }
    // More leaves remain, so the edge goes back to the starting side and the next neighbour is
    // revealed.
    if (forward) {
        b->edge = kBkBookWidth;
        b->edgeTarget = 0;
        b->revealed = int32_t(b->spread + 1);
    } else {
        b->edge = 0;
        b->edgeTarget = kBkBookWidth;
        b->revealed = int32_t(b->spread - 1);
    }
    if (b->turnFlags & 1) BkBookSound(kBkSoundTurn);
}

uint32_t BkBookSoundFile(uint32_t n) {
    switch (n) {
    case kBkSoundDropped: return 332785;
    case kBkSoundTurn: return 332789;
    case kBkSoundRiffle: return 332791;
    default: return 0;
    }
}

// An installed sound proc replaces playback entirely and also receives numbers that have no file.
void BkBookSound(uint32_t n) {
    if (g_sound) {
        g_sound(n);
        return;
    }
    if (const uint32_t file = BkBookSoundFile(n)) UiSoundPlay(UiFileName(file), false);
}

void BkBookSetSoundProc(BkBookSoundProc proc) { g_sound = proc; }

// ---- The tome -----------------------------------------------------------------------------

namespace {

// The tome's own control messages: its turn state, one update.
constexpr uint32_t kMsgState = 0x7F000001;
constexpr uint32_t kMsgUpdate = 0x7F000002;

struct SpreadSlot {
    // 0 for the revealed spread, 1 for the open one beneath it. Negated, it becomes the child's
    // layer.
    uint32_t behind;
    int32_t page;
};

class CBookTomeFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        BkBookInit(&book);
        BkArtLoad(0);
        if (const FrameId a = FrameCreate(m_frame, 0, kBkTomeChildSpreadA, &BookSpreadProc, 0, nullptr))
            FrameSetLayer(a, 0);
        if (const FrameId b = FrameCreate(m_frame, 0, kBkTomeChildSpreadB, &BookSpreadProc, 0, nullptr))
            FrameSetLayer(b, -1);
        if (const FrameId close = FrameCreate(m_frame, kBkButtonStyleClose, kBkTomeChildClose, &BookButtonProc, 0, nullptr))
            FrameSetLayer(close, 1);
        if (const FrameId contents = FrameCreate(m_frame, kContentsButtonStyle, kBkTomeChildContents, &BookButtonProc, 0,
                                                 nullptr))
            FrameSetLayer(contents, 1);
        // These ticks drive Update, and with it every turn.
        FrameSubscribe(m_frame, kFrameMsgTimeTick);
        const int32_t hot[2] = {7, 14};
        FrameCursorAdd(m_frame, UiFileName(kTomeCursor), hot);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
        switch (code) {
        case kFrameMsgTimeTick: {
            const auto* f = reinterpret_cast<const float*>(a);
            Update(f ? f[0] : 0.0f);
            break;
        }
        case kFrameMsgMouseDown:
            if (m && m->button == 0) BkBookGrab(&book, m->x, m->y, TimeGetMs());
            break;
        case kFrameMsgMouseMove:
            if (m && (m->pressed & 1)) BkBookDrag(&book, m->x);
            break;
        case kFrameMsgMouseUp:
            if (m && m->button == 0) BkBookRelease(&book, m->x, m->y, TimeGetMs());
            break;
        case kFrameMsgChildNotify: Notify(reinterpret_cast<const FrameNotifyRecord*>(a)); break;
        default: break;
        }
    }
    void OnLayout(const FrameLayoutRecord*) {
        for (uint32_t id : {kBkTomeChildSpreadA, kBkTomeChildSpreadB})
            if (const FrameId s = FrameGetChild(m_frame, id))
                FrameSetRect(s, FramePoint{0, 0}, FrameSize{kBkBookWidth, kBkBookHeight});
        if (const FrameId close = FrameGetChild(m_frame, kBkTomeChildClose)) FrameSetPos(close, FramePoint{506, 380});
        if (const FrameId contents = FrameGetChild(m_frame, kBkTomeChildContents))
            FrameSetPos(contents, FramePoint{-58, 380});
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{kBkBookWidth, kBkBookHeight};
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t) {
        const BkContext* c = msg->code == kBkMsgOpened || msg->code == kBkMsgReloaded ? BkContextGet() : nullptr;
        switch (msg->code) {
        case kBkMsgOpened:
            // The count goes first, since BkBookGoTo refuses any spread while it is 0.
            BkBookSetCount(&book, c->pageCount);
            BkBookGoTo(&book, 0, true);
            Update(0);
            // Update sends a page only when a slot's page changes, so this resends both to make
            // the children renew unchanged pages too.
            SendPages();
            break;
        case kBkMsgReloaded:
            BkBookSetCount(&book, c->pageCount);
            SendPages();
            break;
        case kBkMsgRefresh: SendPages(); break;
        // The pointer leads into this instance and is valid only as long as the tome exists.
        case kMsgState: return reinterpret_cast<intptr_t>(&book);
        case kMsgUpdate:
            Update(*reinterpret_cast<const float*>(a));
            break;
        default: break;
        }
        return 0;
    }

    void Notify(const FrameNotifyRecord* n) {
        if (!n) return;
        if (n->childId == kBkTomeChildClose) {
            if (n->code == 6) FrameNotify(m_frame, kBkNotifyClose, 0, 0);
            return;
        }
        if (n->childId == kBkTomeChildContents) {
            if (n->code == 6) BkBookGoToFast(&book, 0);
            return;
        }
        // Keeps childId within slots, which are indexed by the spread children's ids.
        if (n->childId > kBkTomeChildSpreadB) return;
        switch (n->code) {
        case kBkSpreadNotifyAction: FrameNotify(m_frame, kBkNotifyAction, 0, 0); break;
        case kBkSpreadNotifyInsert:
        case kBkSpreadNotifyContentsInsert: FrameNotify(m_frame, kBkNotifyInsert, n->wparam, 0); break;
        case kBkSpreadNotifyTakeOut:
            FrameNotify(m_frame, kBkNotifyTakeOut, slots[n->childId].page, 0);
            break;
        case kBkSpreadNotifyTurnTo: BkBookGoToFast(&book, uint32_t(n->wparam)); break;
        default: break;
        }
    }
    void SendPages() {
        for (uint32_t i = 0; i < 2; ++i)
            if (const FrameId s = FrameGetChild(m_frame, i)) FrameSend(s, 71, slots[i].page, 0);
    }

    void Update(float dt) {
        // Without an open book nothing advances, and a turn in progress waits.
        const BkContext* c = BkContextFind();
        if (!c || c->bookId == kConstItemBookNone) return;
        BkBookStep(&book, dt);
        const int32_t spread = int32_t(book.spread);
        // A page already held by a slot stays in that frame. Turning from spread 0 puts page 1 in
        // the free slot; once the turn ends, that slot becomes the open one and only its layer
        // changes.
        auto find = [&](int32_t page) { return slots[0].page == page ? 0 : slots[1].page == page ? 1 : -1; };
        int f = find(book.revealed), g = find(spread);
        if (f == g) f = -1; // the open spread is never the revealed one
        if (f < 0) f = g == 0 ? 1 : 0;
        if (g < 0) g = f == 0 ? 1 : 0;
        const SpreadSlot next[2] = {{0, book.revealed}, {1, spread}};
        for (int i = 0; i < 2; ++i) {
            const int slot = i == 0 ? f : g;
            // Compared before the slot is overwritten on the next line.
            const bool changed = slots[slot].page != next[i].page;
            slots[slot] = next[i];
            const FrameId child = FrameGetChild(m_frame, uint32_t(slot));
            if (child && changed) FrameSend(child, 71, slots[slot].page, 0);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId child = FrameGetChild(m_frame, i);
            if (!child) continue;
            FrameSetLayer(child, -int32_t(slots[i].behind));
            const BkTurnRecord turn{book.edge, slots[i].behind, book.direction};
            // Sent to both children on every update, because the edge can move while the pages
            // stay the same.
            FrameSend(child, 70, reinterpret_cast<intptr_t>(&turn), 0);
        }
    }

    BkBook book{};
    SpreadSlot slots[2] = {{1, -1}, {0, -1}};
};

} // namespace

intptr_t BookTomeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBookTomeFrame>(msg, wparam, lparam);
}

// The proc is checked first, as kMsgState has this meaning only for a tome; other frames give
// null.
BkBook* BkTomeGetBook(FrameId tome) {
    if (!tome || !FrameHasProc(tome, &BookTomeProc)) return nullptr;
    return reinterpret_cast<BkBook*>(FrameSend(tome, kMsgState, 0, 0));
}

void BkTomeUpdate(FrameId tome, float dt) {
    if (tome && FrameHasProc(tome, &BookTomeProc)) FrameSend(tome, kMsgUpdate, reinterpret_cast<intptr_t>(&dt), 0);
}
