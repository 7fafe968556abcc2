// CrAppearancePick: see CrAppearancePick.h.
#include "Ui/Char/CrAppearancePick.h"

#include "Base/rtl/Random.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Char/CrAppearance.h"
#include "Ui/Char/CrContext.h"
#include "Ui/Char/CrLook.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"
#include "Ui/UiNeighbours.h"

#include <cmath>
#include <cwchar>

namespace {

// Shows the choices for one look field as a grid of portraits and writes the chosen one into the
// creation context. The picker creates all its portraits up front; SetOpen shows and zooms as many
// as there are choices, and a timer hands them their look words one at a time. A mouse press on a
// portrait or an arrow key in the open picker calls SetLookField, and the look broadcast then
// moves the selection through LookChanged. Broadcasts about other fields make the portraits stale,
// to be loaded again at once or at the next opening. Each portrait places itself from its hover
// springs and zoom.
constexpr float kCell = 73.0f;
// Looks are handed out at up to 32 portraits a second, which spreads the work over several frames.
constexpr float kLoadInterval = 1.0f / 32.0f;
constexpr float kZoomInterval = 1.0f / 60.0f;
constexpr float kFade = 0.5f;
constexpr float kPortraitSize = 68.0f;
constexpr float kHoverSize = 78.2f;
// Half the growth under the mouse, (78.2 - 68) / 2 = 5.1, so a hovered portrait grows around its
// centre.
constexpr float kHoverOffset = 5.1f;
constexpr uint32_t kLoadTimer = 0;
constexpr uint32_t kZoomTimer = 1;
constexpr uint32_t kPortraitMsgPlace = 86;
const wchar_t kForm[] = L"CharCreate-AppearancePick";

uint32_t LabelText(uint32_t field) {
    switch (field) {
    case kCrFieldFace: return 419;
    case kCrFieldHairColour: return 416;
    case kCrFieldHairStyle: return 415;
    default: return 417;
    }
}

// The picker's own messages among the creation broadcasts.
constexpr uint32_t kSubscribed[] = {kCrMsgLookField, kCrMsgSex,        kCrMsgChapter, kCrMsgProfession,
                                    kCrMsgLookOther, kCrMsgPage};

// For use after a call that may have destroyed the frame.
bool Live(FrameId frame) { return FrameIsValid(frame) && !FrameIsDestroying(frame); }

} // namespace

// Gives the origin of a cell in a grid of four columns, where row 0 lies next to the height edge.
// Index 5 in a picker 173 high is column 1, row 1: x = 73 + 8 = 81 and y = 173 - 146 - 23 = 4.
FramePoint CrPickCell(uint32_t index, float height) {
    return FramePoint{float(index % 4) * kCell + 8.0f, height - float(index / 4 + 1) * kCell - 23.0f};
}

// Rounds up to whole rows: 5 choices take 2 rows, so the height is 2 * 73 + 27 = 173. The 27 has
// to cover the 23 that CrPickCell leaves at the height edge, and the width is 4 * 73 + 16.
FrameSize CrPickSize(uint32_t count) { return FrameSize{308.0f, float((count + 3) / 4) * kCell + 27.0f}; }

// Moves a choice through the grid: keys 29 and 30 step by one and wrap at the ends, keys 28 and 31
// step by a row and wrap within the column. With no choices the result is 0.
uint32_t CrPickKey(uint32_t current, uint32_t count, uint32_t key) {
    if (count == 0) return 0;
    const int32_t n = int32_t(count);
    // A current choice outside the grid starts from the last one.
    int32_t l = int32_t(current < count ? current : count - 1);
    switch (key) {
    case 28:
        // Past the last row the move returns to row 0 of the same column: with 10 choices, 3 goes
        // to 7, and 7 would reach 11, so it goes to 7 % 4 = 3.
        l = l + 4 >= n ? l % 4 : l + 4;
        break;
    case 29: l = l - 1 < 0 ? n - 1 : l - 1; break;
    case 30: l = l + 1 >= n ? 0 : l + 1; break;
    case 31:
        l -= 4;
        if (l < 0) {
            // Wraps to the last row of the full grid, then one row back if that row is too short.
            // With 10 choices, 1 gives -3 + 12 = 9, which exists; 3 gives -1 + 12 = 11, which does
            // not, so it ends at 7.
            l += (n + 3) / 4 * 4;
            if (l >= n) l -= 4;
        }
        break;
    default: break;
    }
    // A short last row can leave the result outside the grid; it stays on a choice.
    if (l < 0) l = 0;
    if (l >= n) l = n - 1;
    return uint32_t(l);
}

// Builds the look a portrait shows: the current look with one field replaced by the choice at the
// index.
uint32_t CrPickLook(const CCreateContext& context, uint32_t field, uint32_t index) {
    const UiNeighbours& nb = UiNb();
    uint32_t look = context.GetLook();
    const uint32_t value = CrLookValue(field, index, context.Variant(), context.Sex(), context.Profession());
    // Packing all ones gives the mask of the field. The old value must be cleared first, or its
    // bits would mix with the new ones.
    look &= ~nb.CharCliPackAppearanceField(field, 0xFFFFFFFFu);
    look |= nb.CharCliPackAppearanceField(field, value);
    // Sets every bit of the body scale field, so the portraits do not depend on the chosen body
    // scale.
    look |= nb.CharCliPackAppearanceField(kCrFieldBodyScale, 0xFFFFFFFFu);
    return look;
}

// ---- The picker -------------------------------------------------------------------------------

void CCreatePicker::OnCreate(intptr_t argument) {
    // The argument points to a word that holds the address of the record. The record belongs to
    // the creator's stack, so its fields are copied here.
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    const auto* args = word ? reinterpret_cast<const CrPickerArgs*>(*word) : nullptr;
    if (args) {
        m_context = args->context;
        m_field = args->field;
        m_viewKind = args->viewKind;
    }
    const FrameId frame = m_frame;
    if (const FrameId label = FrameCreate(frame, 0, kCrPickChildLabel, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(LabelText(m_field))), L"Label")) {
        FrameSetTextStyle(label, 8);
        const Color32 colour = 0xFFFFEAB8u;
        FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameSend(label, 75, 16, 0);
        FramePushProc(label, &CrLabelBackdropProc, 0);
    }
    // All the portraits are created now and hidden. A later change in the number of choices then
    // only shows or hides frames.
    for (uint32_t i = 0; i < kCrPickPortraits; ++i) {
        wchar_t name[16];
        const CrPortraitArgs portraitArgs{m_context, m_field, i};
        const CrPortraitArgs* pointer = &portraitArgs;
        swprintf(name, 16, L"Face%u", i + 1);
        const FrameId portrait = FrameCreate(frame, 0x18200, kCrPickChildPortrait + i, &CrPortraitProc,
                                             reinterpret_cast<intptr_t>(pointer), name);
        if (!portrait) continue;
        FrameSetLayer(portrait, 1);
        const uint32_t kind[2] = {m_viewKind, 1};
        FrameSend(portrait, kCrDollMsgKind, reinterpret_cast<intptr_t>(kind), 0);
        FrameSend(portrait, kCrDollMsgScale, -16, 0);
        const uint32_t view[3] = {0, 0, m_viewKind};
        FrameSend(portrait, kCrDollMsgView, reinterpret_cast<intptr_t>(view), 0);
        FrameShow(portrait, 0);
    }
    if (const FrameId background = FrameCreate(frame, 0, kCrPickChildBackground, &CrPanelBackdropProc, 0,
                                               L"Background")) {
        FrameSetLayer(background, 0);
        FrameSetAlpha(background, 0.1f);
    }
    if (const FrameId selection = FrameCreate(frame, 0, kCrPickChildSelection, &UiAnimSelectionProc, 0,
                                              L"Selection")) {
        FrameSetAlpha(selection, 0.0f);
        FrameSetLayer(selection, 4);
    }
    for (uint32_t code : kSubscribed) FrameSubscribe(frame, code);
    FrameSetForm(frame, kForm);
    // Portrait 0 counts as selected until MarkSelection compares the portraits with the context.
    if (const FrameId first = FrameGetChild(frame, kCrPickChildPortrait)) FrameSend(first, kCrPortraitMsgSelected, 1, 0);
    // These are the four key codes CrPickKey handles; OnDestroy has to remove the same range.
    for (uint32_t key = 28; key <= 31; ++key) FrameHotKeyAdd(frame, key, 0);
    if (m_context) m_page = m_context->Page();
}

void CCreatePicker::OnDestroy() {
    for (uint32_t code : kSubscribed) FrameUnsubscribe(m_frame, code);
    for (uint32_t key = 28; key <= 31; ++key) FrameHotKeyRemove(m_frame, key, 0);
    FrameKillTimer(m_frame, kLoadTimer);
}

// Limited to the number of portrait frames, so an index below the count always has a child id of
// its own.
uint32_t CCreatePicker::Count() const {
    if (!m_context) return 0;
    const uint32_t n = CrLookChoiceCount(m_field, m_context->Variant(), m_context->Sex(), m_context->Profession());
    return n < kCrPickPortraits ? n : kCrPickPortraits;
}

uint32_t CCreatePicker::Current() const {
    if (!m_context) return 0;
    return CrLookChoice(m_field, m_context->GetLookField(m_field), m_context->Variant(), m_context->Sex(),
                        m_context->Profession());
}

// Off page 3 the call changes nothing, not even m_open. PageChanged calls it with the present
// state to replay it when page 3 opens.
void CCreatePicker::SetOpen(uint32_t open) {
    if (!m_context || m_context->Page() != 3) return;
    m_open = open ? 1 : 0;
    const FrameId frame = m_frame;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < kCrPickPortraits; ++i) {
        const FrameId portrait = FrameGetChild(frame, kCrPickChildPortrait + i);
        if (!portrait) continue;
        if (i >= count) {
            FrameShow(portrait, 0);
            continue;
        }
        // The record is start, end and length: opening goes from 0 to 1 in 0.5 s, closing from 1
        // to 0. A closing portrait is not hidden but shrinks to size 0.
        const float zoom[3] = {open ? 0.0f : 1.0f, open ? 1.0f : 0.0f, kFade};
        FrameSend(portrait, kCrPortraitMsgZoom, reinterpret_cast<intptr_t>(zoom), 0);
        if (open) {
            FrameShow(portrait, 1);
            // A random start between 0 and 2 keeps the portraits from moving in step.
            const float offset = RandomFloatRange(0.0f, 2.0f);
            FrameSend(portrait, kCrDollMsgAnimOffset, reinterpret_cast<intptr_t>(&offset), 0);
        }
    }
    const FrameId background = FrameGetChild(frame, kCrPickChildBackground);
    const FrameId selection = FrameGetChild(frame, kCrPickChildSelection);
    if (open) {
        // A picker whose portraits are up to date opens without loading them again.
        if (m_stale || count != m_loadedCount) RestartLoading();
        if (background) FrameFadeAlpha(background, kFrameFadeStartNow, 0.1f, 1.0f, kFade);
        if (selection) FrameFadeAlpha(selection, kFrameFadeStartNow, 0.0f, 1.0f, kFade);
        FrameSetFocus(frame);
    } else {
        if (background) FrameFadeAlpha(background, kFrameFadeStartNow, 1.0f, 0.1f, kFade);
        if (selection) FrameFadeAlpha(selection, kFrameFadeStartNow, 1.0f, 0.0f, kFade);
    }
}

// Starts again from portrait 0. The stale mark stays until LoadNext has finished the whole round.
void CCreatePicker::RestartLoading() {
    m_loaded = 0;
    m_stale = 1;
    FrameKillTimer(m_frame, kLoadTimer);
    FrameSetTimer(m_frame, kLoadTimer, kLoadInterval);
}

// Gives one portrait its look per timer tick. Eight choices take eight ticks, about a quarter of a
// second.
void CCreatePicker::LoadNext() {
    const uint32_t count = Count();
    // The count is read anew on each tick and may have shrunk. With 5 portraits loaded and 4
    // choices left, the round ends here.
    if (!m_context || m_loaded >= count) {
        FrameKillTimer(m_frame, kLoadTimer);
        m_stale = 0;
        m_loadedCount = count;
        return;
    }
    if (const FrameId portrait = FrameGetChild(m_frame, kCrPickChildPortrait + m_loaded))
        FrameSend(portrait, kCrDollMsgLook, intptr_t(CrPickLook(*m_context, m_field, m_loaded)), 0);
    ++m_loaded;
    if (m_loaded >= count) {
        m_stale = 0;
        m_loadedCount = count;
        return;
    }
    // Timers fire once: the next portrait in 1/32 s.
    FrameSetTimer(m_frame, kLoadTimer, kLoadInterval);
}

void CCreatePicker::OnTimer(intptr_t argument) {
    const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
    if (t && t->id == kLoadTimer) LoadNext();
}

// The selection frame takes its position from Current() in OnLayout, so a new layout is what moves
// it.
void CCreatePicker::MarkSelection() {
    const uint32_t current = Current();
    for (uint32_t i = 0; i < kCrPickPortraits; ++i)
        if (const FrameId portrait = FrameGetChild(m_frame, kCrPickChildPortrait + i))
            FrameSend(portrait, kCrPortraitMsgSelected, i == current ? 1 : 0, 0);
    FrameInvalidateLayout(m_frame);
}

// A change of the picker's own field leaves the portraits valid, because each one replaces that
// field with its own choice; only the selection moves.
void CCreatePicker::LookChanged(uint32_t field) {
    if (field == m_field) {
        MarkSelection();
        return;
    }
    // CrPickLook overwrites the body scale, and the profession has its own message, which leads to
    // Refresh.
    if (field == kCrFieldBodyScale || field == kCrFieldProfession) return;
    m_stale = 1;
    // A closed picker keeps the stale mark and loads when SetOpen next opens it.
    if (m_open) RestartLoading();
}

// The size is invalidated even when the picker is closed, since the number of choices may differ.
// An open picker gets all its looks at once, without the timer.
void CCreatePicker::Refresh() {
    FrameInvalidateSize(m_frame);
    if (!m_open || !m_context) return;
    const uint32_t count = Count();
    for (uint32_t i = 0; i < count; ++i)
        if (const FrameId portrait = FrameGetChild(m_frame, kCrPickChildPortrait + i))
            FrameSend(portrait, kCrDollMsgLook, intptr_t(CrPickLook(*m_context, m_field, i)), 0);
    m_stale = 0;
    m_loadedCount = count;
}

void CCreatePicker::PageChanged() {
    if (!m_context) return;
    m_page = m_context->Page();
    if (m_page != 3) return;
    SetOpen(m_open);
    MarkSelection();
    for (uint32_t i = 0; i < kCrPickPortraits; ++i)
        if (const FrameId portrait = FrameGetChild(m_frame, kCrPickChildPortrait + i))
            FrameSend(portrait, kPortraitMsgPlace, 0, 0);
}

// Portraits place themselves on request, because their rectangles also depend on their springs and
// zoom.
void CCreatePicker::OnLayout(intptr_t argument) {
    const auto* r = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!r) return;
    for (uint32_t i = 0; i < kCrPickPortraits; ++i)
        if (const FrameId portrait = FrameGetChild(m_frame, kCrPickChildPortrait + i))
            FrameSend(portrait, kPortraitMsgPlace, 0, 0);
    if (const FrameId background = FrameGetChild(m_frame, kCrPickChildBackground))
        FrameSetRect(background, FramePoint{0, 0}, FrameSize{r->clientWidth, r->clientHeight});
    if (const FrameId selection = FrameGetChild(m_frame, kCrPickChildSelection)) {
        const FramePoint cell = CrPickCell(Current(), r->clientHeight);
        // The 85.1 square surrounds the 68 portrait: 8.1 before it and 9.0 after it in x, 7.1 and
        // 10.0 in y.
        FrameSetRect(selection, FramePoint{cell.x - 8.1f, cell.y - 7.1f}, FrameSize{85.1f, 85.1f});
    }
    if (const FrameId label = FrameGetChild(m_frame, kCrPickChildLabel)) {
        const FrameSize size = FrameCalcSize(label, FrameSize{r->clientWidth, 0});
        FrameSetRect(label, FramePoint{8.0f, r->clientHeight - size.h}, size);
    }
}

void CCreatePicker::OnSizeQuery(intptr_t argument) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
    if (q && q->answer) *q->answer = CrPickSize(Count());
}

void CCreatePicker::OnKeyDown(intptr_t argument) {
    const auto* k = reinterpret_cast<const FrameKeyMsg*>(argument);
    // Every picker holds the arrow keys; only the open one moves its choice.
    if (!k || k->code < 28 || k->code > 31 || !m_open || !m_context) return;
    const uint32_t count = Count();
    if (!count) return;
    // Only the context is changed here; the selection follows when kCrMsgLookField arrives.
    m_context->SetLookField(m_field, CrPickKey(Current(), count, k->code));
}

intptr_t CrAppearancePickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kCrPickMsgOpen:
        if (bound) UiCtlInstanceGetHandler<CCreatePicker>(msg)->SetOpen(uint32_t(wparam));
        return 0;
    case kCrMsgLookField:
        if (bound) UiCtlInstanceGetHandler<CCreatePicker>(msg)->LookChanged(uint32_t(wparam));
        return 0;
    case kCrMsgSex:
    case kCrMsgProfession:
    case kCrMsgLookOther:
        if (bound) UiCtlInstanceGetHandler<CCreatePicker>(msg)->Refresh();
        return 0;
    case kCrMsgChapter:
        // Another chapter is another variant: other choices.
        if (bound) {
            CCreatePicker* p = UiCtlInstanceGetHandler<CCreatePicker>(msg);
            // Marked before Refresh, which clears the mark only for an open picker. A closed one
            // keeps it and loads its portraits at the next opening.
            p->m_stale = 1;
            p->Refresh();
        }
        return 0;
    case kCrMsgPage:
        if (bound) UiCtlInstanceGetHandler<CCreatePicker>(msg)->PageChanged();
        return 0;
    default: return UiCtlInstanceProc<CCreatePicker>(msg, wparam, lparam);
    }
}

// ---- The portrait -----------------------------------------------------------------------------

void CCreatePortrait::OnCreate(intptr_t argument) {
    const auto* word = reinterpret_cast<const intptr_t*>(argument);
    const auto* args = word ? reinterpret_cast<const CrPortraitArgs*>(*word) : nullptr;
    if (args) {
        m_context = args->context;
        m_field = args->field;
        m_index = args->index;
    }
    if (m_context) FrameSend(m_frame, kCrDollMsgLook, intptr_t(CrPickLook(*m_context, m_field, m_index)), 0);
    FrameSubscribe(m_frame, kFrameMsgTimeTick);
}

void CCreatePortrait::OnDestroy() {
    FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
    FrameKillTimer(m_frame, kZoomTimer);
}

void CCreatePortrait::OnMouseDown(intptr_t) {
    if (!m_context) return;
    // Setting the field notifies other frames, and this one may be gone afterwards. The id is kept
    // in a local so that the check does not read the member of a destroyed portrait.
    const FrameId frame = m_frame;
    m_context->SetLookField(m_field, m_index);
    if (Live(frame)) UiSoundPlay(UiFileName(kCrPickSound), false);
}

// Runs on every time tick: the mouse state picks the targets, the springs move towards them, and
// Place applies the result. A hovered portrait is raised to layer 2, above its neighbours on layer
// 1, which it may overlap.
void CCreatePortrait::Update(float dt) {
    m_hover = FrameIsMouseOver(m_frame) ? 1 : 0;
    m_size.target = m_hover ? kHoverSize : kPortraitSize;
    m_offset.target = m_hover ? kHoverOffset : 0.0f;
    FrameSetLayer(m_frame, m_hover ? 2 : 1);
    UiSpringStep(&m_size, dt);
    UiSpringStep(&m_offset, dt);
    Place();
}

void CCreatePortrait::Place() {
    const FrameId parent = FrameGetParent(m_frame);
    if (!parent) return;
    const FrameRect client = FrameGetClientRect(parent);
    const FramePoint cell = CrPickCell(m_index, client.y2 - client.y1);
    const float size = m_size.current * m_zoom;
    // Combines the hover offset with a shift that keeps the portrait centred while it zooms.
    // Without hover, zoom 0.5 gives size 34 and shift -17, so it starts 17 units inside the cell.
    // At zoom 0 it is a point in the middle of the 68 square.
    const float shift = m_offset.current * m_zoom - kPortraitSize * (1.0f - m_zoom) / 2.0f;
    FrameSetRect(m_frame, FramePoint{cell.x - shift, cell.y - shift}, FrameSize{size, size});
}

// Copies the record, which lies on the sender's stack, and starts from its first value. A zoom
// already running is dropped, not blended. A length of 0 or less jumps to the end value.
void CCreatePortrait::Zoom(const float* record) {
    if (!record) return;
    m_zoomFrom = record[0];
    m_zoomTo = record[1];
    m_zoomLength = record[2];
    m_zoomTime = 0.0f;
    m_zoom = m_zoomFrom;
    FrameKillTimer(m_frame, kZoomTimer);
    if (m_zoomLength > 0.0f) {
        FrameSetTimer(m_frame, kZoomTimer, kZoomInterval);
    } else {
        m_zoom = m_zoomTo;
    }
    Place();
}

void CCreatePortrait::OnTimer(intptr_t argument) {
    const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
    if (!t || t->id != kZoomTimer) return;
    // Counts nominal intervals, not measured time. For a zoom from 0 to 1 in 0.5 s, 15 ticks make
    // 0.25 s and a zoom of 0.5.
    m_zoomTime += kZoomInterval;
    if (m_zoomTime >= m_zoomLength) {
        m_zoom = m_zoomTo;
        FrameKillTimer(m_frame, kZoomTimer);
    } else {
        m_zoom = m_zoomFrom + (m_zoomTo - m_zoomFrom) * m_zoomTime / m_zoomLength;
        // The timer fires once, so each step sets it again until the length is reached.
        FrameSetTimer(m_frame, kZoomTimer, kZoomInterval);
    }
    Place();
}

intptr_t CrPortraitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const bool bound = msg->instance && *msg->instance;
    switch (msg->code) {
    case kFrameMsgTraits:
        // Without a doll view the portrait is a plain frame.
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam))
            if (UiNb().GmDollProc != &FrameDefaultProc) *traits->baseProc = UiNb().GmDollProc;
        return 0;
    // Answered here, so these two messages do not reach UiCtlInstanceProc.
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgTimeTick:
        if (bound) {
            const auto* e = reinterpret_cast<const float*>(wparam);
            // The second float of the tick record is the time step for the springs; without a
            // record the step is 0.
            UiCtlInstanceGetHandler<CCreatePortrait>(msg)->Update(e ? e[1] : 0.0f);
        }
        return 0;
    case kCrPortraitMsgSelected:
        if (bound) UiCtlInstanceGetHandler<CCreatePortrait>(msg)->m_selected = wparam ? 1 : 0;
        return 0;
    case kCrPortraitMsgZoom:
        if (bound) UiCtlInstanceGetHandler<CCreatePortrait>(msg)->Zoom(reinterpret_cast<const float*>(wparam));
        return 0;
    case kPortraitMsgPlace:
        if (bound) UiCtlInstanceGetHandler<CCreatePortrait>(msg)->Place();
        return 0;
    default: return UiCtlInstanceProc<CCreatePortrait>(msg, wparam, lparam);
    }
}
