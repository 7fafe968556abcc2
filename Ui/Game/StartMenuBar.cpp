// StartMenuBar: see StartMenuBar.h.
#include "Ui/Game/StartMenuBar.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDragModel.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Game/GmTest.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmStartMenuIcon.h"
#include "Ui/UiPrefPlacement.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const char kSource[] = "StartMenuBar";

// Two pairs share values: entries 10 and 11 carry command 194 and placement slot 45, entries 13
// and 14 carry 191 and 47. A search by command therefore has to be able to go past its first
// match, and storing a detached placement for one entry of a pair stores it for the other too.
constexpr StartMenuEntryDef kEntries[kStartMenuEntryCount] = {
    {843, 184, 0x48, 35},   {844, 138, 0x48, 36},  {35893, 143, 0x40, 37},  {846, 135, 0, 38},
    {847, 185, 0, 39},      {848, 186, 0, 40},     {69098, 228, 0, 41},     {849, 139, 0x48, 42},
    {850, 140, 0, 43},      {851, 182, 0x4, 44},   {852, 194, 0x480, 45},   {853, 194, 0x100, 45},
    {854, 141, 0, 46},      {855, 191, 0x10, 47},  {47732, 191, 0x1200, 47}, {856, 142, 0x40, 49},
    {1151, 189, 0x2000, 50},
};
constexpr uint32_t S = kStartMenuSeparator;
// Holds the numbers 0 to 16 once each plus three separators, 20 items in all; PopupCreate makes
// the children in this order. An entry left out here would have no line in the pop-up, and one
// listed twice would ask for the same child id twice.
constexpr uint32_t kOrder[kStartMenuOrderCount] = {3, 12, 6, S, 16, 13, 14, 5, 4, S, 10, 11, 9, 8, S, 15, 2, 0, 7, 1};
// Gives each entry number an address that lasts as long as the program. The icon's creation
// argument and the drag's payload are passed as pointers, so they point in here and not at a local
// variable.
constexpr uint32_t kKinds[kStartMenuEntryCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

constexpr uint32_t kEntry2Kind5Text = 78943;
constexpr uint32_t kBarCaptionText = 842;
constexpr uint32_t kBarArt = 143780, kPopupArt = 143778;
constexpr uint32_t kCursorDrop = 9075, kCursorArrow = 8957, kCursorRefused = 89820;
constexpr uint32_t kDragEntry = 9, kDragDetached = 10, kDropAccepted = 9;
constexpr uint32_t kSeparatorIdBase = 100; // separators' child ids, clear of the entries 0-16
constexpr uint32_t kMapFlagMatch = 0x40000, kMapFlagNoScores = 0x80000;

constexpr Color32 kNameEnabled = 0xFFFFEAB8u, kGrey = 0xFFA0A0A0u, kCaption = 0xFFF0F0F0u;
constexpr float kMoveSquared = 16.0f; // 4 units
constexpr float kPopupOverlap = 15.0f;
constexpr float kMinPopupWidth = 180.0f;
constexpr float kLineHeight = 24.0f, kIconSize = 21.0f, kDragSize = 24.0f;

// Null means the live state from StartMenuStateNow; otherwise this function answers each State()
// call in its place.
StartMenuState (*s_reader)() = nullptr;
// One image list shared by the bars: loaded on the first-use message, closed and set back to None
// on the last-frame message. BarDraw draws nothing while it is None.
HFrameImageList s_barArt = HFrameImageList::None;

StartMenuState State() { return s_reader ? s_reader() : StartMenuStateNow(); }

// Reports a bad entry number but returns nothing to the caller, so the functions that index
// kEntries still test or clamp the number themselves after calling it.
void CheckEntry(uint32_t entry) { ED_ASSERT(entry < kStartMenuEntryCount, kSource, 100); }

void Cursor(FrameId frame, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    const int32_t hot[2] = {0, 0};
    FrameCursorAdd(frame, name, hot);
}
void CursorRemove(FrameId frame, uint32_t file) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(file, name);
    FrameCursorRemove(frame, name);
}

// Null before Allocate has stored the object and again after Free has zeroed the word, which is
// why the procedures test the pointer before they use it.
template <typename T> T* Instance(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}
template <typename T> T* Allocate(const FrameMsg* msg) {
    // The object is built by placement new in memory from MemAlloc, so it must end through Free,
    // which runs the destructor and then MemFree; a plain delete would not match the allocation.
    T* p = new (MemAlloc(sizeof(T), MemAllocZero, kSource, 110)) T();
    *msg->instance = reinterpret_cast<uintptr_t>(p);
    return p;
}
template <typename T> void Free(const FrameMsg* msg) {
    if (T* p = Instance<T>(msg)) {
        p->~T();
        MemFree(p);
        *msg->instance = 0;
    }
}

// The rectangle is in the coordinates of the frame's parent, so PopupHit can compare a child's
// rectangle directly with a point given in the pop-up's own coordinates.
FrameRect RectOf(FrameId frame) {
    FramePoint pos{};
    FrameSize size{};
    FrameGetGeometry(frame, &pos, &size, nullptr, nullptr);
    return FrameRect{pos.x, pos.y, pos.x + size.w, pos.y + size.h};
}

// The bar's side of its parent: the pop-up's placement and its mirrored art follow it.
struct BarSide {
    bool right; // the bar's centre lies right of its parent's centre
    bool low;   // the bar's centre lies below its parent's centre
};
// Compares centres, with y growing upward, so a small y means low. A bar of 84 by 21 at (700, 10)
// in a parent of 800 by 600 has its centre at (742, 20.5): right and low. The comparisons are
// strict, so a centre exactly in the middle counts as neither.
BarSide SideOf(FramePoint pos, FrameSize size, FrameSize parent) {
    return BarSide{pos.x + size.w / 2.0f > parent.w / 2.0f, pos.y + size.h / 2.0f < parent.h / 2.0f};
}
// Without a bar the sizes stay zero and both answers are false, which gives the unmirrored art.
BarSide SideOfBar(FrameId bar) {
    FramePoint pos{};
    FrameSize size{}, parent{};
    if (bar) FrameGetGeometry(bar, &pos, &size, &parent, nullptr);
    return SideOf(pos, size, parent);
}

// ---- Menu line ---------------------------------------------------------------------------------

enum : uint32_t { kLineIcon = 0, kLineHighlight = 1, kLineName = 2, kLineKey = 3 };

// State of one line of the pop-up. A press sets pressed and the press point; dragging is set once
// the pointer has gone far enough, and from then on it blocks a second drag and keeps the button's
// release from running the entry. The entry stays kStartMenuNoEntry if creation was given a bad
// number.
struct Line {
    float pressX = 0.0f, pressY = 0.0f;
    uint32_t dragging = 0;
    uint32_t pressed = 0;
    FrameId frame = 0;
    uint32_t entry = kStartMenuNoEntry;
};

// Switches the highlight frame and the icon together so that they cannot disagree. It is reached
// from the line's own hover, from the icon's hover notification and from the pop-up while the
// pointer is dragged across it from the bar.
void LineHighlight(FrameId frame, uint32_t on) {
    if (const FrameId h = FrameGetChild(frame, kLineHighlight)) FrameSend(h, 70, on ? 1 : 0, 0);
    if (const FrameId i = FrameGetChild(frame, kLineIcon)) FrameSend(i, kGmStartMenuIconMsgHeld, on ? 1 : 0, 0);
}

void LineCreate(const FrameMsg* msg, intptr_t wparam) {
    // At attach, wparam is the address of the creation argument, and the argument itself is the
    // entry number. A missing address becomes kStartMenuNoEntry and is refused below.
    const intptr_t arg = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : intptr_t(kStartMenuNoEntry);
    const uint32_t entry = uint32_t(arg);
    CheckEntry(entry);
    Line* line = Allocate<Line>(msg);
    line->frame = msg->frame;
    // The instance is already stored at this point, so a refused line stays empty, without
    // children, and is still freed at detach.
    if (entry >= kStartMenuEntryCount) return;
    line->entry = entry;
    const FrameId frame = msg->frame;
    // Read once, when the line is made: the colours do not follow a later change of state while
    // the pop-up stays open. BarPopupNotice asks again before it runs an entry.
    const uint32_t enabled = StartMenuEntryEnabled(entry);
    const FrameId icon = FrameCreate(frame, 0x1800300, kLineIcon, &GmStartMenuIconProc,
                                     reinterpret_cast<intptr_t>(&kKinds[entry]), nullptr);
    if (icon) FrameSetMouseFlags(icon, 16, 1);
    if (const FrameId h = FrameCreate(frame, 0x80, kLineHighlight, &GmCtlSelectionProc, 0, nullptr))
        FrameSetLayer(h, -1);
    if (const FrameId name = FrameCreate(frame, 0x22300, kLineName, &CtlTextProc,
                                         reinterpret_cast<intptr_t>(StartMenuEntryName(entry)), nullptr)) {
        FrameSetTextStyle(name, 7);
        FrameSend(name, 75, 16, 0);
        const Color32 colour = enabled ? kNameEnabled : kGrey;
        FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    uint32_t key = kStartMenuNoKey;
    StartMenuEntryGetKey(entry, nullptr, &key);
    // A command with no key bound gets no key child at all, so LineSize and LineLayout must cope
    // with a missing one.
    if (key != kStartMenuNoKey) {
        if (const FrameId hint = FrameCreate(frame, 0x24300, kLineKey, &CtlTextProc,
                                             reinterpret_cast<intptr_t>(ConstKeyGetName(key)), nullptr)) {
            FrameSetTextStyle(hint, 7);
            FrameSend(hint, 75, 16, 0);
            if (!enabled) {
                const Color32 grey = kGrey;
                FrameSend(hint, 74, reinterpret_cast<intptr_t>(&grey), 0);
            }
        }
    }
}

// A missing child counts as size zero, which lets the callers measure optional children without a
// test of their own.
FrameSize Wanted(FrameId frame) { return frame ? FrameCalcSize(frame, FrameSize{0, 0}) : FrameSize{0, 0}; }

void LineSize(const FrameMsg* msg, const FrameSizeQuery* q) {
    if (!q || !q->answer) return;
    const FrameSize name = Wanted(FrameGetChild(msg->frame, kLineName));
    const FrameId hint = FrameGetChild(msg->frame, kLineKey);
    const FrameSize key = Wanted(hint);
    // Must agree with LineLayout: 28 units before the name, then a key column of 30, or of the
    // key's width plus 8 once the key is wider than 26. A name of 100 with a key of 40 asks for 28
    // + 100 + 48 = 176; with a key of 20 it asks for 158.
    float w = 24.0f + name.w + 4.0f;
    w += hint && key.w > 26.0f ? key.w + 8.0f : 30.0f;
    *q->answer = FrameSize{w, kLineHeight};
}

void LineLayout(const FrameMsg* msg, const FrameLayoutRecord* l) {
    if (!l) return;
    const float w = l->clientWidth, h = l->clientHeight;
    if (const FrameId icon = FrameGetChild(msg->frame, kLineIcon))
        FrameSetRect(icon, FramePoint{0.0f, (h - kIconSize) / 2.0f}, FrameSize{kIconSize, kIconSize});
    if (const FrameId hl = FrameGetChild(msg->frame, kLineHighlight)) FrameSetRect(hl, FramePoint{0, 0}, FrameSize{w, h});
    const FrameId hint = FrameGetChild(msg->frame, kLineKey);
    const FrameSize key = Wanted(hint);
    if (const FrameId name = FrameGetChild(msg->frame, kLineName)) {
        // Takes back what LineSize added: at width 176 with a key of 40, 176 - 28 - 48 leaves the
        // name its 100. In a line narrower than the fixed parts the room is held at zero instead
        // of going negative.
        const float room = std::max(0.0f, w - 28.0f - (hint && key.w > 26.0f ? key.w + 8.0f : 30.0f));
        FrameSetRect(name, FramePoint{28.0f, 0.0f}, FrameSize{room, h});
    }
    if (hint) {
        // A wide key ends 4 units from the right edge. A narrow one is centred 13 units from that
        // edge, so short keys line up in one column: at width 158, a key of 20 starts at 135 and
        // its centre is at 145.
        const float x = key.w > 26.0f ? w - 4.0f - key.w : w - 13.0f - key.w / 2.0f;
        FrameSetRect(hint, FramePoint{x, 0.0f}, FrameSize{key.w, h});
    }
}

void LineMove(const FrameMsg* msg, Line& line, const FrameMouseMsg* m) {
    // A drag needs a press recorded by this line, button bit 0 still down, no drag of this line
    // under way and no other drag source active.
    if (!m || !line.pressed || line.dragging || !(m->pressed & 1) || FrameDragSource()) return;
    const float dx = m->x - line.pressX, dy = m->y - line.pressY;
    // Small movements during a click must not start a drag: an offset of (3, 2) gives 13 and is
    // ignored, (3, 3) gives 18 and starts one.
    if (dx * dx + dy * dy < kMoveSquared) return;
    // The icon hands out a model of itself (control message 81); the drag image shows it.
    if (const FrameId icon = FrameGetChild(msg->frame, kLineIcon)) {
        // This is the layout the icon's message 81 is given by address: size and offset go in, the
        // model comes back. The order of the fields must stay in step with the icon's procedure.
        struct {
            FrameSize size;
            FramePoint offset;
            HGrModel model;
        } request{FrameSize{kDragSize, kDragSize}, FramePoint{12.0f, 12.0f}, HGrModel::None};
        FrameSend(icon, 81, reinterpret_cast<intptr_t>(&request), 0);
        FrameDragImageCreate(0, &CtlDragModelProc, reinterpret_cast<intptr_t>(&request.model),
                             FrameSize{kDragSize, kDragSize}, FramePoint{0, 0});
        // The handle the icon filled in belongs to this function, so it is closed here, after the
        // drag image has been created from it.
        HandleFieldClose(&request.model);
    }
    // Set before the drag begins, so that messages handled from then on already find the line
    // dragging and do not take the release for a click.
    line.dragging = 1;
    FrameDragBegin(msg->frame, 0, 0, kDragEntry, &kKinds[line.entry], sizeof(uint32_t));
}

// Ends the drag whatever its outcome: the image and the cursors go first, and pressed is cleared
// so that a new drag needs a new press. The parent is told only of an accepted drop, with the
// point in the pop-up's coordinates; the pop-up and then the bar each map it one level further
// out.
void LineDragEnded(const FrameMsg* msg, Line& line, const FrameDragMsg* d) {
    FrameDragImageDestroy();
    FrameCursorClear(msg->frame);
    line.pressed = 0;
    // In this message result holds the drop's answer itself, while in the bar's drag-over message
    // the same field holds the address to write the answer to.
    if (!d || d->result != intptr_t(kDropAccepted)) return;
    // The drop point is the icon's centre: its top-left corner goes there.
    const FramePoint corner = FrameMapPoint(msg->frame, FramePoint{d->x - 12.0f, d->y - 12.0f},
                                            FrameGetParent(msg->frame));
    FrameNotify(msg->frame, kStartMenuNotifyDropped, reinterpret_cast<intptr_t>(&corner), 0);
}

// ---- Pop-up -------------------------------------------------------------------------------------

struct Popup {
    FrameId frame = 0;
    // The line lit by PopupHighlight, kept so that it can be switched off when the pointer moves
    // on. Hover on a line itself does not change it.
    uint32_t highlighted = kStartMenuNoEntry;
    // Counts the separators made so far, which gives them the distinct ids 100, 101 and 102.
    uint32_t separators = 0;
};

// Availability is decided here, once: an entry whose rules fail gets no line until the pop-up is
// opened again. Separators are created regardless of which entries around them exist.
void PopupCreate(const FrameMsg* msg) {
    Popup* p = Allocate<Popup>(msg);
    p->frame = msg->frame;
    p->highlighted = kStartMenuNoEntry;
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    for (uint32_t item : kOrder) {
        if (item == kStartMenuSeparator) {
            FrameCreate(msg->frame, 0x300, kSeparatorIdBase + p->separators++, &UiSeparatorProc, 0, nullptr);
        } else if (StartMenuEntryAvailable(item)) {
            // The child id is the entry number. PopupHit, PopupHighlight and the pop-up's
            // notification handler turn ids back into entries, so the two must stay equal.
            FrameCreate(msg->frame, 0x300, item, &StartMenuEntryProc, intptr_t(item), nullptr);
        }
    }
}

// Passes over children that are hidden or on their way out, so size, layout and hit test count the
// same lines. The next child is fetched after f returns, so f must leave its child in the list.
template <typename F> void ForShownChildren(FrameId frame, F f) {
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c))
        if (FrameIsShown(c) && !FrameIsDestroying(c)) f(c);
}

uint32_t PopupHit(FrameId popup, FramePoint p) {
    uint32_t hit = kStartMenuNoEntry;
    ForShownChildren(popup, [&](FrameId c) {
        if (hit != kStartMenuNoEntry) return;
        const FrameRect r = RectOf(c);
        // The upper bounds are exclusive, so a point on the edge between two lines belongs to one
        // of them: with lines at 0 to 24 and 24 to 48, y = 24 hits the second.
        if (r.x1 <= p.x && p.x < r.x2 && r.y1 <= p.y && p.y < r.y2) hit = FrameGetChildId(c);
    });
    // Separators have ids from 100 up, so a hit on one is turned into no entry here.
    return hit < kStartMenuEntryCount ? hit : kStartMenuNoEntry;
}

// Switches the old line off before the new one on, and does nothing while the pointer stays on the
// same line. With kStartMenuNoEntry it just clears the highlight. Sent to a line,
// kStartMenuMsgRunAt means highlight on or off; sent to the pop-up, the same code means run the
// entry at a point.
void PopupHighlight(const FrameMsg* msg, Popup& p, uint32_t entry) {
    if (entry == p.highlighted) return;
    if (p.highlighted < kStartMenuEntryCount)
        if (const FrameId old = FrameGetChild(msg->frame, p.highlighted)) FrameSend(old, kStartMenuMsgRunAt, 0, 0);
    if (entry < kStartMenuEntryCount)
        if (const FrameId now = FrameGetChild(msg->frame, entry)) FrameSend(now, kStartMenuMsgRunAt, 1, 0);
    p.highlighted = entry;
}

void PopupDraw(const FrameMsg* msg, const FrameDrawRecord* d) {
    if (!d || !(d->layerMask & 1)) return;
    const BarSide side = SideOfBar(FrameGetParent(msg->frame));
    FrameRect r = d->frame;
    // A rectangle with its edges swapped draws the art mirrored. The test is the one behind
    // StartMenuPopupMargins, so the borders of the picture and the space kept free for them turn
    // over together.
    if (side.right) std::swap(r.x1, r.x2);
    if (side.low) std::swap(r.y1, r.y2);
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kPopupArt, name);
    const uint32_t size[2] = {128, 128};
    const FrameTextureArgs args{0, 0, 128, 128, 7, 0};
    FrameAddNineSliceThirds(msg->frame, r, name, size, &args, 0, nullptr);
}

// Since y grows upward, the stack starts at the client height and works down, which puts the first
// child visited at the top. With a height of 58 and children of 24, 10 and 24, they are placed at
// 34, 24 and 0.
void PopupLayout(const FrameMsg* msg, const FrameLayoutRecord* l) {
    if (!l) return;
    float top = l->clientHeight;
    ForShownChildren(msg->frame, [&](FrameId c) {
        const float h = Wanted(c).h;
        top -= h;
        FrameSetRect(c, FramePoint{0.0f, top}, FrameSize{l->clientWidth, h});
    });
}

void PopupSize(const FrameMsg* msg, const FrameSizeQuery* q) {
    if (!q || !q->answer) return;
    // Takes the widest line but at least 180, and the sum of the heights, so that PopupLayout's
    // last child ends exactly at zero.
    float w = kMinPopupWidth, h = 0.0f;
    ForShownChildren(msg->frame, [&](FrameId c) {
        const FrameSize s = Wanted(c);
        w = std::max(w, s.w);
        h += s.h;
    });
    *q->answer = FrameSize{w, h};
}

// ---- Bar ---------------------------------------------------------------------------------------

struct Bar {
    FrameId frame = 0;
    float pressX = 0.0f, pressY = 0.0f;
    // Set once the pointer has gone 4 units from the press and kept until the next press. It tells
    // a plain click, which leaves the pop-up open, from a press, drag and release that picks an
    // entry.
    uint32_t moved = 0;
    // Non-zero when the art starts at the bar's left edge, zero when it is mirrored from the right
    // edge. BarDraw and BarCaption both read it, so the caption's inset stays on the side of the
    // art.
    uint32_t artLeft = 0;
};

// The pop-up is the bar's child 0; its presence under that id is the record that the menu is open.
// The size is asked for against the bar's parent, and the origin is in the bar's own coordinates,
// so it may be negative.
void OpenPopup(FrameId bar) {
    const FrameId popup = FrameCreate(bar, 0x300, 0, &StartMenuPopupProc, 0, nullptr);
    if (!popup) return;
    FramePoint pos{};
    FrameSize size{}, parent{};
    FrameGetGeometry(bar, &pos, &size, &parent, nullptr);
    const FrameSize wanted = FrameCalcSize(popup, parent);
    FrameSetRect(popup, StartMenuPopupOrigin(pos, size, parent, wanted), wanted);
}

void TogglePopup(FrameId bar) {
    if (const FrameId popup = FrameGetChild(bar, 0)) FrameDestroy(popup);
    else OpenPopup(bar);
}

void BarDraw(const FrameMsg* msg, const Bar& bar, const FrameDrawElementRecord* e) {
    if (!e || e->element != 0 || s_barArt == HFrameImageList::None) return;
    const FrameId frame = msg->frame;
    uint32_t checked = 0, pressed = 0;
    FrameSend(frame, 72, 0, reinterpret_cast<intptr_t>(&checked));
    FrameSend(frame, 73, 0, reinterpret_cast<intptr_t>(&pressed));
    // The cell number is built from two bits: 1 for mouse over or focus, 2 for checked or pressed.
    // A pressed bar under the pointer draws cell 3, an idle one cell 0.
    const uint32_t cell = (FrameIsMouseOver(frame) || FrameHasFocus(frame) ? 1u : 0u) + (checked || pressed ? 2u : 0u);
    const float h = e->rect.y2 - e->rect.y1;
    // The picture is 128 by 27 for a bar 21 high, so it reaches 3 units past the bar above and
    // below. At 84 by 21 the art is 128 wide and runs 44 units beyond the bar's far edge; both
    // measures scale with the height.
    const float w = h * 128.0f / 21.0f;
    FrameRect r{e->rect.x1, e->rect.y1 - h * 3.0f / 21.0f, e->rect.x1 + w, e->rect.y2 + h * 3.0f / 21.0f};
    if (!bar.artLeft) r = FrameRect{e->rect.x2, r.y1, e->rect.x2 - w, r.y2}; // mirrored
    FrameAddImageListCell(frame, r, s_barArt, cell, e->layer, e->out);
}

void BarCaption(const FrameMsg* msg, const Bar& bar, const FrameTextDrawRecord* r) {
    if (!r || !r->text) return;
    FrameTextArgs a{r->rect, r->layoutFlags, 7, r->effects, kCaption, r->maxChars, r->record};
    const FrameSize text = FrameMeasureText(msg->frame, r->text, &a);
    const float room = r->rect.x2 - 9.0f - text.w;
    // The inset for the art gives way to a long caption. In a rectangle from 0 to 84, a text of 50
    // leaves 25, so the inset is the full 22; a text of 60 leaves 15, and the caption gets 15 to
    // 75, exactly its width. A text wider than 75 makes the inset negative and the rectangle grows
    // past the edge.
    const float art = std::min(room, 22.0f);
    if (bar.artLeft) {
        a.rect.x1 = r->rect.x1 + art;
        a.rect.x2 = r->rect.x2 - 9.0f;
    } else {
        a.rect.x1 = r->rect.x1 + 9.0f;
        a.rect.x2 = r->rect.x2 - art;
    }
    a.layoutFlags = kFrameTextMiddle | kFrameTextCentre;
    FrameAddText(msg->frame, r->text, &a, r->models, 6);
}

// Handles what the pop-up reports to the bar. A drop and a run are passed to the bar's own parent
// before the pop-up is destroyed; a close request just destroys it.
void BarPopupNotice(const FrameMsg* msg, const FrameNotifyRecord* n) {
    if (!n || n->childId != 0) return;
    const FrameId bar = msg->frame;
    switch (n->code) {
    case kFrameNotifyDestroying: FrameSend(bar, 71, 0, 0); return;
    case kStartMenuNotifyDropped: {
        const auto* rec = reinterpret_cast<const StartMenuDropRecord*>(n->wparam);
        if (!rec) return;
        // The record arrives in the bar's coordinates and leaves in those of the bar's parent, in
        // a new record, so the pop-up's one is not altered.
        const FramePoint p = FrameMapPoint(bar, FramePoint{rec->x, rec->y}, FrameGetParent(bar));
        StartMenuDropRecord out{rec->entry, p.x, p.y};
        FrameNotify(bar, kStartMenuNotifyDetach, reinterpret_cast<intptr_t>(&out), 0);
        if (const FrameId popup = FrameGetChild(bar, 0)) FrameDestroy(popup);
        return;
    }
    case kStartMenuNotifyRun: {
        const uint32_t entry = uint32_t(n->wparam);
        // Greyed lines still send their run notification, so this is where a disabled entry is
        // stopped; the pop-up then stays open.
        if (entry >= kStartMenuEntryCount || !StartMenuEntryEnabled(entry)) return;
        FrameNotify(bar, kStartMenuNotifyRunEntry, intptr_t(entry), 0);
        if (const FrameId popup = FrameGetChild(bar, 0)) FrameDestroy(popup);
        return;
    }
    case kStartMenuNotifyClose:
        if (const FrameId popup = FrameGetChild(bar, 0)) FrameDestroy(popup);
        return;
    default: return;
    }
}

// The pop-up must exist: both callers look up child 0 before they come here.
FramePoint IntoPopup(FrameId bar, const FrameMouseMsg* m) {
    return FrameMapPoint(bar, FramePoint{m->x, m->y}, FrameGetChild(bar, 0));
}

void LoadBarArt() {
    ED_ASSERT(s_barArt == HFrameImageList::None, kSource, 120);
    if (s_barArt != HFrameImageList::None) return;
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kBarArt, name);
    // Drawn over the HUD as it is, blended by its own alpha like the toolkit's other pictures (a
    // modulating list would only darken what lies beneath it by the cells' colour).
    const uint32_t cell[2] = {128, 27}, page[2] = {128, 128};
    s_barArt = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, page, name, 4);
}

} // namespace

// A number out of range is clamped, so the reference returned is to the last entry and never
// outside the table.
const StartMenuEntryDef& StartMenuEntryTable(uint32_t entry) {
    CheckEntry(entry);
    return kEntries[std::min(entry, kStartMenuEntryCount - 1)];
}

uint32_t StartMenuOrder(uint32_t index) {
    ED_ASSERT(index < kStartMenuOrderCount, kSource, 101);
    return index < kStartMenuOrderCount ? kOrder[index] : kStartMenuSeparator;
}

StartMenuState StartMenuStateNow() {
    StartMenuState s{};
    s.sessionFlag2 = MissionCliGetPlayFlag2();
    s.sessionFlag3 = MissionCliGetSessionFlag3();
    s.instanceType = MissionCliGetInstanceType();
    s.observing = MissionCliIsObserving();
    s.mapType = MissionCliGetMapType();
    s.mapFlags = MissionCliGetMapFlags();
    s.mapKind5 = MissionCliMapKindIs5();
    uint32_t cursor = 0;
    // One step of the enumeration from a zero cursor is enough: the rules ask whether there is a
    // row at all, not how many.
    s.hasScoreRow = CharCliEnumScoreColumns(&cursor) != nullptr ? 1 : 0;
    s.partyId = PartyCliGetMyPartyId();
    return s;
}

void StartMenuSetStateHook(StartMenuState (*reader)()) { s_reader = reader; }

// Each rule bit set adds a condition and all of them must hold, so rules of 0 are always
// available. This decides whether an entry gets a line at all; StartMenuRulesEnabled decides
// whether that line is grey.
uint32_t StartMenuRulesAvailable(uint32_t rules, const StartMenuState& s) {
    if ((rules & kStartMenuNeedsFlag2) && !s.sessionFlag2) return 0;
    if ((rules & kStartMenuNeedsFlag2Or3) && !s.sessionFlag2 && !s.sessionFlag3) return 0;
    if ((rules & kStartMenuNeedsInstance1) && s.instanceType != 1) return 0;
    if ((rules & kStartMenuNeedsInstance0) && s.instanceType != 0) return 0;
    if ((rules & kStartMenuNeedsObserving) && !s.observing) return 0;
    if ((rules & kStartMenuNeedsPlaying) && s.observing) return 0;
    return 1;
}

// Reads the other bits of the same rules word. A match map, instance type 1 with map flag 0x40000,
// satisfies the scores rule even without a score row, and the kind 5 rule applies in instance type
// 1 alone.
uint32_t StartMenuRulesEnabled(uint32_t rules, const StartMenuState& s) {
    const bool matchMap = s.instanceType == 1 && (s.mapFlags & kMapFlagMatch);
    if ((rules & kStartMenuNeedsMatchMap) && !matchMap) return 0;
    if ((rules & kStartMenuOffOutsideInstance0) && s.instanceType != 0) return 0;
    if ((rules & kStartMenuOffObserving) && s.observing) return 0;
    if ((rules & kStartMenuOffMapType4) && s.mapType == 4) return 0;
    if ((rules & kStartMenuOffFlag80000) && (s.mapFlags & kMapFlagNoScores)) return 0;
    if ((rules & kStartMenuNeedsScores) && !matchMap && !s.hasScoreRow) return 0;
    if ((rules & kStartMenuOffKind5) && s.instanceType == 1 && s.mapKind5) return 0;
    return 1;
}

const wchar_t* StartMenuEntryName(uint32_t entry) {
    CheckEntry(entry);
    if (entry >= kStartMenuEntryCount) return TextEncode(kEntries[0].nameText);
    if (entry == 2 && State().mapKind5) return TextEncode(kEntry2Kind5Text);
    return TextEncode(kEntries[entry].nameText);
}

uint32_t StartMenuEntryAvailable(uint32_t entry) {
    CheckEntry(entry);
    return entry < kStartMenuEntryCount ? StartMenuRulesAvailable(kEntries[entry].rules, State()) : 0;
}

uint32_t StartMenuEntryEnabled(uint32_t entry) {
    CheckEntry(entry);
    return entry < kStartMenuEntryCount ? StartMenuRulesEnabled(kEntries[entry].rules, State()) : 0;
}

// Takes one copy of the state for both tests, so the answer cannot mix two moments. Entry 14 also
// needs a party: with party id 0 it is not usable even when its rules hold.
uint32_t StartMenuEntryUsable(uint32_t entry) {
    CheckEntry(entry);
    if (entry >= kStartMenuEntryCount) return 0;
    const StartMenuState s = State();
    const uint32_t rules = kEntries[entry].rules;
    if (!StartMenuRulesAvailable(rules, s) || !StartMenuRulesEnabled(rules, s)) return 0;
    return entry == 14 && s.partyId == 0 ? 0 : 1;
}

// Reports the first key found from a zero cursor. Both out pointers may be null; with no key
// bound, the return value and *key are kStartMenuNoKey, while *command is still filled in.
uint32_t StartMenuEntryGetKey(uint32_t entry, uint32_t* command, uint32_t* key) {
    CheckEntry(entry);
    const uint32_t c = kEntries[std::min(entry, kStartMenuEntryCount - 1)].keyCommand;
    if (command) *command = c;
    uint32_t cursor = 0, found = 0;
    const uint32_t k = FrameKeyFindBound(c, &cursor, &found) ? found : kStartMenuNoKey;
    if (key) *key = k;
    return k;
}

// n is the number of matches to pass over and goes up by one on each call, found or not, so a
// caller can loop until kStartMenuNoEntry. For command 194, starting at 0, the calls give 10, then
// 11, then none, and leave n at 3.
uint32_t StartMenuFindEntryByAction(uint32_t command, uint32_t* n) {
    ED_ASSERT(n != nullptr, kSource, 102);
    if (!n) return kStartMenuNoEntry;
    uint32_t seen = 0;
    for (uint32_t e = 0; e < kStartMenuEntryCount; ++e) {
        if (kEntries[e].keyCommand != command) continue;
        if (seen++ == *n) {
            ++*n;
            return e;
        }
    }
    ++*n;
    return kStartMenuNoEntry;
}

uint32_t StartMenuEntryPlacement(uint32_t entry) {
    CheckEntry(entry);
    return kEntries[std::min(entry, kStartMenuEntryCount - 1)].placement;
}

// The result is relative to the bar, with y growing upward. A low bar opens the pop-up above it
// and a high one below, overlapping by 15 units; on the right half the right edges line up. For a
// low, right bar of 84 by 21 and a pop-up 180 wide, the origin is (-96, 6).
FramePoint StartMenuPopupOrigin(FramePoint barPos, FrameSize barSize, FrameSize parentSize, FrameSize popupSize) {
    const BarSide side = SideOf(barPos, barSize, parentSize);
    const float y = side.low ? barSize.h - kPopupOverlap : kPopupOverlap - popupSize.h;
    const float x = side.right ? barSize.w - popupSize.w : 0.0f;
    return FramePoint{x, y};
}

// The margins are unequal because the art is, so they swap sides by the same test that mirrors the
// picture in PopupDraw. Changing one without the other would put the lines over the border.
FrameMargins StartMenuPopupMargins(FramePoint barPos, FrameSize barSize, FrameSize parentSize) {
    const BarSide side = SideOf(barPos, barSize, parentSize);
    FrameMargins m{4.0f, 10.0f, 10.0f, 24.0f};
    if (side.right) std::swap(m.left, m.right);
    if (side.low) std::swap(m.top, m.bottom);
    return m;
}

void StartMenuToggle(FrameId bar) {
    if (bar) FrameSend(bar, kStartMenuMsgToggle, 0, 0);
}

// The default flag in the stored placement means no detached icon. StartMenuDetachedDrop clears it
// and StartMenuDetachedRemove sets it.
uint32_t StartMenuDetachedShown(uint32_t entry) {
    CheckEntry(entry);
    PrPlacement stored{};
    PrGetPlacement(StartMenuEntryPlacement(entry), &stored);
    return (stored.flags & kPrPlaceDefault) ? 0 : 1;
}

namespace {
FrameId MakeDetached(uint32_t entry, FrameId parent, uint32_t childId) {
    // An icon already under this id is destroyed first, so a repeated call replaces it instead of
    // asking for a second child with the same id.
    if (const FrameId old = FrameGetChild(parent, childId)) FrameDestroy(old);
    return FrameCreate(parent, 0, childId, &GmStartMenuIconProc, reinterpret_cast<intptr_t>(&kKinds[entry]), nullptr);
}
} // namespace

// Makes the icon from the stored placement and writes nothing back; StartMenuDetachedDrop is the
// one that stores a new position.
FrameId StartMenuDetachedCreate(uint32_t entry, FrameId parent, uint32_t childId) {
    CheckEntry(entry);
    if (entry >= kStartMenuEntryCount || !parent) return 0;
    const FrameId icon = MakeDetached(entry, parent, childId);
    if (!icon) return 0;
    PrPlacement stored{};
    PrGetPlacement(StartMenuEntryPlacement(entry), &stored);
    // The stored values come from the preferences blob: a value that is no number, or one off the
    // screen, is brought inside it.
    const FrameSize screen = FrameGetScreenSize();
    for (uint32_t i = 0; i < 4; ++i) {
        // Even values are measured against the screen's width, odd ones against its height; on 800
        // by 600, a stored f[1] of 900 becomes 600 and an f[0] of -5000 becomes -800. The minimum
        // of 1 keeps the clamp's lower bound below its upper one when the screen size is zero.
        const float extent = std::max((i & 1) ? screen.h : screen.w, 1.0f);
        // This has to come before the clamp: comparisons with a NaN are false, so std::clamp would
        // let it through unchanged.
        if (!std::isfinite(stored.f[i])) {
            LogPrintfA(LogProblem, "StartMenuBar: stored placement of entry %u is no number; reset\n", unsigned(entry));
            stored.f[i] = 0.0f;
        }
        stored.f[i] = std::clamp(stored.f[i], -extent, extent);
    }
    FramePlacement placement{};
    UiPlacementToFrame(&stored, &placement);
    FrameSetPlacement(icon, &placement);
    return icon;
}

FrameId StartMenuDetachedDrop(uint32_t entry, FrameId parent, uint32_t childId, FramePoint point) {
    CheckEntry(entry);
    if (entry >= kStartMenuEntryCount || !parent) return 0;
    const FrameId icon = MakeDetached(entry, parent, childId);
    if (!icon) return 0;
    const FrameSize size = FrameCalcSize(icon, FrameSize{0, 0});
    FrameSize parentSize{};
    FrameGetGeometry(parent, nullptr, &parentSize, nullptr, nullptr);
    const FrameRect client = FrameGetClientRect(parent);
    parentSize = FrameSize{client.x2 - client.x1, client.y2 - client.y1};
    // The anchors are chosen from where the icon was dropped. The placement is then read back from
    // the frame, so what gets stored is the anchored form and not the raw point.
    const uint32_t anchors = UiPlacementAnchors(point, size, parentSize, 0);
    FrameSetRectEx(icon, point, size, anchors);
    FramePlacement placement{};
    FrameGetPlacement(icon, &placement);
    const uint32_t slot = StartMenuEntryPlacement(entry);
    PrPlacement stored{};
    UiPlacementFromFrame(slot, &placement, &stored);
    // Clearing the default flag is what makes the icon count as detached; with it left set,
    // StartMenuDetachedRestoreAll would pass the entry over the next time.
    stored.flags = (stored.flags & ~(kPrPlaceDefault)) | kPrPlaceShown;
    PrSetPlacement(slot, &stored);
    return icon;
}

// The stored placement is reset even when there is no parent or no icon, so the entry does not
// come back at the next restore.
void StartMenuDetachedRemove(uint32_t entry, FrameId parent, uint32_t childId) {
    CheckEntry(entry);
    if (entry >= kStartMenuEntryCount) return;
    if (parent)
        if (const FrameId icon = FrameGetChild(parent, childId)) FrameDestroy(icon);
    const PrPlacement none{kPrPlaceShown | kPrPlaceDefault, {0.0f, 0.0f, 0.0f, 0.0f}};
    PrSetPlacement(StartMenuEntryPlacement(entry), &none);
}

void StartMenuDetachedRestoreAll(FrameId view, uint32_t firstChildId) {
    if (!view) return;
    // The test comes before the decrement, so the body sees 16 down to 0 and the unsigned counter
    // does not wrap inside it.
    for (uint32_t e = kStartMenuEntryCount; e-- > 0;) {
        if (!StartMenuEntryAvailable(e) || !StartMenuDetachedShown(e)) continue;
        // Icons already present are left as they are. StartMenuDetachedRecreateAll differs here:
        // it rebuilds them from the stored placement and destroys those that are no longer
        // available or detached.
        if (FrameGetChild(view, firstChildId + e)) continue;
        StartMenuDetachedCreate(e, view, firstChildId + e);
    }
}

void StartMenuDetachedRecreateAll(FrameId view, uint32_t firstChildId) {
    if (!view) return;
    for (uint32_t e = kStartMenuEntryCount; e-- > 0;) {
        if (StartMenuEntryAvailable(e) && StartMenuDetachedShown(e)) StartMenuDetachedCreate(e, view, firstChildId + e);
        else if (const FrameId icon = FrameGetChild(view, firstChildId + e)) FrameDestroy(icon);
    }
}

intptr_t StartMenuBarProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Bar* bar = Instance<Bar>(msg);
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* t = reinterpret_cast<FrameProcTraits*>(wparam);
        // Makes the bar a button: the messages this procedure does not handle, and several that it
        // does, go on to UiCtlBtnProc through FrameDefaultProc.
        if (t && t->baseProc) *t->baseProc = &UiCtlBtnProc;
        if (t && t->style) *t->style |= 0x38000;
        if (t && t->baseArgument) *t->baseArgument = reinterpret_cast<intptr_t>(TextEncode(kBarCaptionText));
        return 0;
    }
    case kFrameMsgFirstUse: LoadBarArt(); return 0;
    case kFrameMsgLastFrame:
        if (s_barArt != HFrameImageList::None) FrameImageListClose(s_barArt);
        s_barArt = HFrameImageList::None;
        return 0;
    case kFrameMsgAttach:
        bar = Allocate<Bar>(msg);
        bar->frame = msg->frame;
        FrameSetMouseFlags(msg->frame, 8, 0);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        Free<Bar>(msg);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{84.0f, 21.0f};
        return 0;
    case kFrameMsgNonclientMargins: return 0;
    case kFrameMsgRectChanged:
        if (const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam); bar && r) {
            // Compares the bar's left edge with the parent's middle, while SideOf uses the bar's
            // centre. In a parent of 800, a bar at x = 380 has its art on the left, although its
            // centre at 422 already counts as right for the pop-up. The bar is redrawn only when
            // the side changes.
            const uint32_t left = r->parentWidth / 2.0f > r->x ? 1 : 0;
            if (left != bar->artLeft) {
                bar->artLeft = left;
                FrameInvalidate(msg->frame);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDrawElement:
        if (bar) BarDraw(msg, *bar, reinterpret_cast<const FrameDrawElementRecord*>(wparam));
        return 0;
    case 79:
        if (bar) BarCaption(msg, *bar, reinterpret_cast<const FrameTextDrawRecord*>(wparam));
        return 0;
    case kFrameMsgMouseDown: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!bar || !m || m->button != 0) return r;
        // The pop-up opens or closes on the press, not on the release, so the same press can go on
        // as a drag into the menu. If this press closed it, the move and release handlers find no
        // child 0 and do nothing.
        TogglePopup(msg->frame);
        bar->pressX = m->x;
        bar->pressY = m->y;
        bar->moved = 0;
        return r;
    }
    case kFrameMsgMouseMove: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (bar && m && (m->pressed & 1) && FrameGetChild(msg->frame, 0)) {
            const float dx = m->x - bar->pressX, dy = m->y - bar->pressY;
            // Once moved is set the distance no longer matters, so the highlight keeps following
            // the pointer even when it comes back near the press point.
            if (bar->moved || dx * dx + dy * dy >= kMoveSquared) {
                bar->moved = 1;
                const FramePoint p = IntoPopup(msg->frame, m);
                FrameSend(FrameGetChild(msg->frame, 0), kStartMenuMsgHighlightAt, reinterpret_cast<intptr_t>(&p), 0);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgMouseUp: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // A release without movement leaves the pop-up open for a second click. After a drag, the
        // point is handed to the pop-up, which ignores it when it hits no entry.
        if (bar && m && m->button == 0 && bar->moved)
            if (const FrameId popup = FrameGetChild(msg->frame, 0)) {
                const FramePoint p = IntoPopup(msg->frame, m);
                FrameSend(popup, kStartMenuMsgRunAt, reinterpret_cast<intptr_t>(&p), 0);
            }
        return r;
    }
    case kFrameMsgDragOver:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam); d && d->kind == kDragDetached && d->result)
            *reinterpret_cast<int32_t*>(d->result) = int32_t(kDropAccepted);
        return 0;
    case kFrameMsgChildNotify:
        BarPopupNotice(msg, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        return FrameDefaultProc(msg, wparam, lparam);
    case kStartMenuMsgToggle: TogglePopup(msg->frame); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// Passes its lines' notifications on to the bar. A line reports a run or a close without saying
// which entry it is; the pop-up supplies the number from the child id.
intptr_t StartMenuPopupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Popup* p = Instance<Popup>(msg);
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam); t && t->style) *t->style |= 0x28;
        return 0;
    case kFrameMsgDrawContent: PopupDraw(msg, reinterpret_cast<const FrameDrawRecord*>(wparam)); return 0;
    case kFrameMsgAttach: PopupCreate(msg); return 0;
    case kFrameMsgDetach: Free<Popup>(msg); return 0;
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            const FrameId bar = FrameGetParent(msg->frame);
            FramePoint pos{};
            FrameSize size{}, parent{};
            if (bar) FrameGetGeometry(bar, &pos, &size, &parent, nullptr);
            *m = StartMenuPopupMargins(pos, size, parent);
        }
        return 0;
    case kFrameMsgLayout: PopupLayout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: PopupSize(msg, reinterpret_cast<const FrameSizeQuery*>(wparam)); return 0;
    case kStartMenuMsgHighlightAt:
        if (const auto* pt = reinterpret_cast<const FramePoint*>(wparam); p && pt)
            PopupHighlight(msg, *p, PopupHit(msg->frame, *pt));
        return 0;
    case kStartMenuMsgRunAt:
        if (const auto* pt = reinterpret_cast<const FramePoint*>(wparam)) {
            const uint32_t entry = PopupHit(msg->frame, *pt);
            if (entry < kStartMenuEntryCount) FrameNotify(msg->frame, kStartMenuNotifyRun, intptr_t(entry), 0);
        }
        return 0;
    case kFrameMsgChildNotify:
        // The limit keeps separators out, as their ids start at 100, and so makes it valid to use
        // the child id as an entry number.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); n && n->childId < kStartMenuEntryCount) {
            const uint32_t entry = n->childId;
            if (n->code == kStartMenuNotifyDropped) {
                const auto* corner = reinterpret_cast<const FramePoint*>(n->wparam);
                if (!corner) return 0;
                // Second step of the drop point's way out: the line gave it in the pop-up's
                // coordinates, this turns it into the bar's, and BarPopupNotice into those of the
                // bar's parent.
                const FramePoint q = FrameMapPoint(msg->frame, *corner, FrameGetParent(msg->frame));
                StartMenuDropRecord rec{entry, q.x, q.y};
                FrameNotify(msg->frame, kStartMenuNotifyDropped, reinterpret_cast<intptr_t>(&rec), 0);
            } else if (n->code == kStartMenuNotifyRun) {
                FrameNotify(msg->frame, kStartMenuNotifyRun, intptr_t(entry), 0);
            } else if (n->code == kStartMenuNotifyClose) {
                FrameNotify(msg->frame, kStartMenuNotifyClose, 0, 0);
            }
        }
        return 0;
    default: return 0;
    }
}

intptr_t StartMenuEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Line* line = Instance<Line>(msg);
    (void)lparam;
    switch (msg->code) {
    case kFrameMsgAttach: LineCreate(msg, wparam); return 0;
    case kFrameMsgDetach: Free<Line>(msg); return 0;
    case 15:
        // A value of 1 runs the entry and 2 asks for the menu to close. The return value is 1 for
        // these two and 0 for others, which are left unhandled.
        if (wparam == 1) FrameNotify(msg->frame, kStartMenuNotifyRun, 0, 0);
        else if (wparam == 2) FrameNotify(msg->frame, kStartMenuNotifyClose, 0, 0);
        return wparam == 1 || wparam == 2 ? 1 : 0;
    case kFrameMsgMouseHover: LineHighlight(msg->frame, uint32_t(wparam)); return 0;
    case kStartMenuMsgRunAt: LineHighlight(msg->frame, uint32_t(wparam)); return 0;
    case kFrameMsgChildNotify:
        // The icon reports its own hover, so pointing at it lights the whole line and not just the
        // picture.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            n && n->childId == kLineIcon && n->code == kGmStartMenuIconNotifyHover)
            LineHighlight(msg->frame, uint32_t(n->wparam));
        return 0;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); line && m && m->button == 0) {
            line->pressX = m->x;
            line->pressY = m->y;
            line->pressed = 1;
            line->dragging = 0;
        }
        return 0;
    case kFrameMsgMouseMove:
        if (line) LineMove(msg, *line, reinterpret_cast<const FrameMouseMsg*>(wparam));
        return 0;
    case kFrameMsgMouseUp:
        // During a drag the release does nothing here; the drag-end message clears both pressed
        // and dragging.
        if (line && !line->dragging) {
            line->pressed = 0;
            FrameNotify(msg->frame, kStartMenuNotifyRun, 0, 0);
        }
        return 0;
    case kFrameMsgDragMove:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam)) {
            // An accepting target adds the drop cursor; with result 0 the arrow is added and the
            // refused cursor taken away. Other results leave the cursors alone, and LineDragEnded
            // clears them at the end.
            if (d->result == intptr_t(kDropAccepted)) {
                Cursor(msg->frame, kCursorDrop);
            } else if (d->result == 0) {
                Cursor(msg->frame, kCursorArrow);
                CursorRemove(msg->frame, kCursorRefused);
            }
        }
        return 0;
    case kFrameMsgDragEnd:
        if (line) {
            LineDragEnded(msg, *line, reinterpret_cast<const FrameDragMsg*>(wparam));
            line->dragging = 0;
        }
        return 0;
    case kFrameMsgSizeQuery: LineSize(msg, reinterpret_cast<const FrameSizeQuery*>(wparam)); return 0;
    case kFrameMsgLayout: LineLayout(msg, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    default: return 0;
    }
}
