// GmCharAction: see GmCharAction.h.
#include "Ui/Social/GmCharAction.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>
#include <cwchar>
#include <new>

namespace {

// A button keeps a character's name and an action mask, and on a press builds a list of rows from
// them; each row shows one action's text. A choice arrives by one of two paths: a drag released
// over a row, which the button hit-tests itself, or a release on a row, which reaches the button
// through the list as notification 6. Both paths destroy the list and then send the parent
// notification 9 with the action number. Button and row state is allocated on attach, hangs on the
// frame's instance word and is freed on detach.
const char kSource[] = "GmCharAction";
constexpr uint32_t kListStyle = 0x4028, kRowTextStyle = 0x20280;
constexpr uint32_t kTraitsFlags = 0x38000;

struct ButtonState {
    uint32_t highlighted = kGmCharActionNone;
    FrameId frame = 0;
    uint32_t mask = 0;
    // Position of the latest left press in the button's own coordinates, the origin for the jitter
    // test on moves.
    float pressX = 0, pressY = 0;
    // Set once a move has passed the jitter distance. The button's release handler chooses an
    // action only then, so a plain click leaves the list open for a second click.
    uint8_t dragged = 0;
    wchar_t name[kGmCharActionNameMax + 1] = {};
};

struct RowState {
    FrameId frame = 0;
    uint32_t action = 0;
    uint32_t highlighted = 0;
};

template <class T>
T* StateOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// T needs a member named frame. The object is built by placement new in MemAlloc memory, so it has
// to end through Detach, not through delete.
template <class T>
T* Attach(const FrameMsg* msg) {
    T* s = new (MemAlloc(sizeof(T), 0, kSource, __LINE__)) T();
    s->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    return s;
}

// Clears the instance word even when there was no state, so that StateOf answers null for later
// messages.
template <class T>
void Detach(const FrameMsg* msg) {
    if (T* s = StateOf<T>(msg)) {
        s->~T();
        MemFree(s);
    }
    *msg->instance = 0;
}

void SetRowHighlight(FrameId row, uint32_t on) {
    if (row) FrameSend(row, 70, on, 0);
}

// The existence of child 0 is the open state of the button; no separate flag has to be kept in
// step with it.
FrameId List(const ButtonState& s) { return FrameGetChild(s.frame, 0); }

// The row under a pointer position of a mouse message (the button's frame rectangle's
// coordinates; kGmCharActionNone when none).
uint32_t RowAt(const ButtonState& s, float x, float y) {
    const FrameId list = List(s);
    if (!list) return kGmCharActionNone;
    const FrameRect button = FrameGetFrameRect(s.frame);
    // Mouse positions are relative to the button while row rectangles share the space of the
    // button's own rectangle, so its corner is added. With the button at (100, 200), a pointer at
    // (10, -30) is tested as (110, 170).
    const FramePoint p{button.x1 + x, button.y1 + y};
    FrameId row = 0;
    uint32_t id = 0;
    for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id); row;
         CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id)) {
        const FrameRect r = FrameGetFrameRect(row);
        // The upper bounds are exclusive, so a point on the border of two touching rows belongs to
        // one of them only.
        if (p.x >= r.x1 && p.x < r.x2 && p.y >= r.y1 && p.y < r.y2) return id;
    }
    return kGmCharActionNone;
}

// Moves the highlight from the remembered row to another one. The old row is switched off before
// its number is overwritten, and kGmCharActionNone just clears.
void Highlight(ButtonState& s, uint32_t action) {
    if (action == s.highlighted) return;
    const FrameId list = List(s);
    if (list && s.highlighted != kGmCharActionNone) SetRowHighlight(FrameGetChild(list, s.highlighted), 0);
    s.highlighted = action;
    if (list && action != kGmCharActionNone) SetRowHighlight(FrameGetChild(list, action), 1);
}

void OpenList(ButtonState& s) {
    // New rows start unhighlighted, so the remembered row must be forgotten too, or Highlight
    // could take a new row for one that is already lit.
    s.highlighted = kGmCharActionNone;
    if ((s.mask & 0x1F) == 0) return;
    const FrameId list = FrameCreate(s.frame, kListStyle, 0, &CtlFrameListProc, 0, nullptr);
    if (!list) return;
    for (uint32_t a = 0; a < kGmCharActionCount; ++a) {
        // The child id is the action number, not the position in the list: mask 0x5 makes two rows
        // with ids 0 and 2. Highlight and RowAt depend on this.
        if (!(s.mask & (1u << a))) continue;
        const GmCharActionRowRecord rec{a, s.name};
        CtlFrameListAddFrame(list, 0, a, &GmCharActionRowProc, reinterpret_cast<intptr_t>(&rec));
    }
    // The layout message that follows is what places the new list, through PlaceList.
    FrameInvalidateLayout(s.frame);
}

void PlaceList(const ButtonState& s) {
    const FrameId list = List(s);
    if (!list) return;
    const FrameSize size = FrameCalcSize(list, FrameSize{0, 0});
    // The negative offset puts the list's lower edge on the button's top edge: a list 90 high runs
    // from -90 to 0.
    FrameSetRect(list, FramePoint{0, -size.h}, size);
}

} // namespace

uint32_t GmCharActionText(uint32_t action) {
    // Indexed by action, and not in ascending order: action 0 has text 443, action 1 has 439.
    static const uint32_t kTexts[kGmCharActionCount] = {443, 439, 440, 441, 442};
    ED_ASSERT(action < kGmCharActionCount, kSource, 10);
    return action < kGmCharActionCount ? kTexts[action] : kTexts[0];
}

intptr_t GmCharActionButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits) {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &UiCtlBtnProc;
        *traits->style |= kTraitsFlags;
        *traits->baseArgument = 0; // the button has no label of its own; the record is ours
        return 0;
    }
    // The base button sees each message first, and its result is returned even for messages that
    // are handled below.
    const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
    if (msg->frame == 0 || !msg->instance) return result;
    switch (msg->code) {
    case kFrameMsgAttach: {
        ButtonState* s = Attach<ButtonState>(msg);
        // On attach wparam points to the creation argument, which is itself the record pointer,
        // hence the double dereference.
        const auto* rec = wparam ? *reinterpret_cast<const GmCharActionRecord* const*>(wparam) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 20);
        if (!rec) return result;
        s->mask = rec->mask;
        if (rec->name) {
            // Longer names are cut: of 25 characters 20 are kept, and the terminator goes into the
            // last of the 21 places.
            const size_t n = std::min<size_t>(std::wcslen(rec->name), kGmCharActionNameMax);
            std::wmemcpy(s->name, rec->name, n);
            s->name[n] = L'\0';
        }
        return result;
    }
    case kFrameMsgDetach: Detach<ButtonState>(msg); return result;
    default: break;
    }
    ButtonState* s = StateOf<ButtonState>(msg);
    if (!s) return result;
    switch (msg->code) {
    case 34: { // press
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m || m->button != 0) break;
        if (const FrameId list = List(*s)) FrameDestroy(list);
        else OpenList(*s);
        s->pressX = m->x;
        s->pressY = m->y;
        s->dragged = 0;
        break;
    }
    case 42: { // move
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m || !(m->pressed & 1) || !List(*s)) break;
        const float dx = m->x - s->pressX, dy = m->y - s->pressY;
        // Squared distances are compared. A move of (3, 2) gives 13, below 16, and is ignored; (4,
        // 0) gives 16 and counts. Once dragging, the test is skipped, so the pointer may come back
        // near the press point.
        if (!s->dragged && dx * dx + dy * dy < kGmCharActionJitter * kGmCharActionJitter) break;
        Highlight(*s, RowAt(*s, m->x, m->y));
        s->dragged = 1;
        break;
    }
    case 44: { // release
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        if (!m || m->button != 0 || !s->dragged) break;
        const uint32_t action = RowAt(*s, m->x, m->y);
        // A release outside the rows chooses nothing and leaves the list open.
        if (action != kGmCharActionNone) {
            const FrameId frame = s->frame;
            if (const FrameId list = List(*s)) FrameDestroy(list);
            FrameNotify(frame, kGmCharActionNotifyChosen, action, 0);
        }
        break;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0) break;
        if (n->code == 6) { // the list passes on a row's notification as its own 6
            const auto* row = reinterpret_cast<const FrameNotifyRecord*>(n->wparam);
            if (!row || row->code != 6) break;
            // The action and the frame are copied before the list is destroyed, because the row
            // that sent this notification goes with it.
            const uint32_t action = row->childId;
            const FrameId frame = s->frame;
            if (action >= kGmCharActionCount) break;
            if (const FrameId list = List(*s)) FrameDestroy(list);
            FrameNotify(frame, kGmCharActionNotifyChosen, action, 0);
        } else if (n->code == kFrameNotifyDestroying) {
            // Runs when the list reports its end, whichever path destroyed it, so the reset is not
            // repeated at each FrameDestroy.
            s->highlighted = kGmCharActionNone;
            FrameSend(s->frame, 71, 0, 0);
        }
        break;
    }
    case kFrameMsgLayout: PlaceList(*s); break;
    default: break;
    }
    return result;
}

intptr_t GmCharActionRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        RowState* s = Attach<RowState>(msg);
        const auto* rec = wparam ? *reinterpret_cast<const GmCharActionRowRecord* const*>(wparam) : nullptr;
        ED_ASSERT(rec != nullptr && rec->action < kGmCharActionCount, kSource, 30);
        // The state is attached already at this point, so a row with a bad record exists but has
        // no text child.
        if (!rec || rec->action >= kGmCharActionCount) return 0;
        s->action = rec->action;
        const FrameId text = FrameCreate(msg->frame, kRowTextStyle, 0, &CtlTextProc, 0, nullptr);
        if (text) {
            CtlTextSetText(text, TextEncodeParams(GmCharActionText(rec->action), uint32_t(kTextParamStr1),
                                                  rec->name ? rec->name : L"", uint32_t(kTextParamEnd)));
            FrameSend(text, 75, 16, 0);
            const Color32 colour = kGmCharActionTextNormal;
            FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        return 0;
    }
    case kFrameMsgDetach: Detach<RowState>(msg); return 0;
    case 35: // the pointer came over the row
    case 70: {
        RowState* s = StateOf<RowState>(msg);
        if (!s) break;
        // Message 35 means on whatever its argument is; message 70 takes the state from wparam.
        s->highlighted = (msg->code == 35 || wparam != 0) ? 1 : 0;
        const Color32 colour = s->highlighted ? kGmCharActionTextHighlight : kGmCharActionTextNormal;
        if (const FrameId text = FrameGetChild(msg->frame, 0)) FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameInvalidate(msg->frame);
        // Message 70 ends here, while the pointer message also goes on to the default procedure.
        if (msg->code == 70) return 0;
        break;
    }
    case 36: { // the pointer left the row
        RowState* s = StateOf<RowState>(msg);
        if (s && s->highlighted) {
            s->highlighted = 0;
            const Color32 colour = kGmCharActionTextNormal;
            if (const FrameId text = FrameGetChild(msg->frame, 0)) FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        break;
    }
    case kFrameMsgNonclientMargins:
        if (msg->frame != 0) {
            if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{1, 0, 1, 2};
            return 0;
        }
        break;
    case kFrameMsgSizeQuery: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return r;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (const FrameId text = FrameGetChild(msg->frame, 0); text && rec)
            FrameSetRect(text, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
        break;
    }
    case 44: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The list wraps this as its own notification 6, which the button unpacks to find the
        // row's id.
        if (m && m->button == 0) FrameNotify(msg->frame, 6, 0, 0);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
