// GuildCategory: see GuildCategory.h.
#include "Ui/Guild/GuildCategory.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Guild/GuildInviteEdit.h"

#include <algorithm>

namespace {

constexpr float kIndent = 16.0f;
constexpr TextId kTextConfirmYes = 25;
constexpr TextId kTextConfirmNo = 26;
// Each placement takes its height off the top of the rectangle, so frames placed in turn with
// these flags stack downwards.
constexpr uint32_t kStack = kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight;

// True when a belongs after b, so rows run in ascending order. The comparison is unsigned.
uint32_t SortValueAfter(FrameId a, FrameId b) { return uint32_t(FrameGetUserValue(a)) > uint32_t(FrameGetUserValue(b)); }

bool Shown(FrameId f) { return f && FrameIsShown(f); }

bool CategoryOpen(FrameId header) {
    // Starts as open, so a category without a header, or a header that leaves the value unwritten,
    // counts as open.
    uint32_t open = 1;
    if (header) FrameSend(header, 70, 0, reinterpret_cast<intptr_t>(&open));
    return open != 0;
}

} // namespace

// The header starts open and is then closed if the saved bit is set: with bit 3 and a word of 0x8,
// 0x8 >> 3 & 1 gives 1, so the body starts hidden. The test bit < 32 keeps the shift defined; a
// larger bit, or a null word, means the collapsed state is not remembered.
void CGuildCategoryFrame::CreateGroup(uint32_t bit, uint32_t* (*collapsedWord)(), CtlFrameListCompareFn order) {
    m_bit = bit;
    m_collapsed = collapsedWord;
    const FrameId header = FrameCreate(m_frame, 768, kGuildGroupChildHeader, &UiGroupHeaderProc, 0, L"Header");
    FrameSend(header, 72, 1, 0);
    const FrameId rows = FrameCreate(m_frame, 512, kGuildGroupChildRows, &CtlFrameListSelProc, 0, L"Rows");
    CtlSend84(rows, reinterpret_cast<intptr_t>(order));
    FrameSetMouseFlags(rows, 0, 0xFFFFFFFFu);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    const uint32_t* word = m_collapsed ? m_collapsed() : nullptr;
    if (word && bit < 32 && (*word >> bit & 1)) {
        FrameSend(header, 72, 0, 0);
        ShowBody(false);
    }
}

// The hint and editor come and go, so missing children are skipped. Both invalidations are needed
// because OnLayout and OnSizeQuery count just the shown children, which changes the category's
// height.
void CGuildCategoryFrame::ShowBody(bool on) {
    for (uint32_t id : {kGuildGroupChildRows, kGuildGroupChildHint, kGuildGroupChildEditor})
        if (const FrameId f = Child(id)) FrameShow(f, on);
    FrameInvalidateLayout(m_frame);
    FrameInvalidateSize(m_frame);
}

void CGuildCategoryFrame::SetHintAndEditor(TextId hint, uint32_t editorRow) {
    // Children made below take the header's current state; otherwise a new hint or editor would
    // appear under a closed header.
    const bool open = CategoryOpen(Child(kGuildGroupChildHeader));
    FrameId hintFrame = Child(kGuildGroupChildHint);
    if (hint == kTextIdNone) {
        if (hintFrame) FrameDestroy(hintFrame);
    } else {
        if (!hintFrame) {
            hintFrame = FrameCreate(m_frame, 768, kGuildGroupChildHint, &CtlTextMlProc, 0, L"TxtHint");
            FrameSend(hintFrame, 79, 16, 0);
            FrameShow(hintFrame, open);
        }
        CtlTextMlSetText(hintFrame, TextEncode(hint));
    }
    // An editor that already exists is left alone, since editorRow is read only on creation;
    // repeated calls therefore do not rebuild it.
    const FrameId editor = Child(kGuildGroupChildEditor);
    if (editorRow == ~0u) {
        if (editor) FrameDestroy(editor);
    } else if (!editor) {
        const FrameId made = FrameCreate(m_frame, 768, kGuildGroupChildEditor, &GuildInviteEditProc, intptr_t(editorRow), L"Invite");
        FrameShow(made, open);
    }
    FrameInvalidateLayout(m_frame);
    FrameInvalidateSize(m_frame);
}

void CGuildCategoryFrame::SetCaption(CodedString caption) {
    // Keeps its own copy, so CaptionText does not depend on how long the caller's string lives.
    // Null is stored as empty text.
    m_caption = caption ? caption : L"";
    FrameSend(Child(kGuildGroupChildHeader), 73, reinterpret_cast<intptr_t>(caption), 0);
}

uint32_t CGuildCategoryFrame::SelectFirst() {
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(Rows(), kCtlFrameListFindFirst, 0, &row, &id);
    // No first row means nothing is selected and the answer is 0, which callers take as no row.
    if (!row) return 0;
    CtlSend88(Rows(), id);
    return id;
}

void CGuildCategoryFrame::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n) return;
    if (n->childId == kGuildGroupChildHeader && n->code == 6) {
        const bool open = n->wparam != 0;
        // A set bit means collapsed. With m_bit 2, opening turns a word of 5 into 1 and closing
        // turns it back into 5. The word belongs to the guild context, so the state outlives this
        // frame.
        if (uint32_t* word = m_collapsed ? m_collapsed() : nullptr; word && m_bit < 32) {
            if (open) *word &= ~(1u << m_bit);
            else *word |= 1u << m_bit;
        }
        ShowBody(open);
        n->result = 1;
    } else if (n->childId == kGuildGroupChildRows && n->code == 6) {
        FrameForwardNotification8(m_frame, reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam));
        n->result = 1;
    } else if (n->childId == kGuildGroupChildRows && n->code == 8) {
        // The handler of notification 7 may destroy this frame, so the id is kept in a local and
        // checked before 9 is raised. The 9 carries the row's child id, which
        // CGuildCategoryListFrame records as its selection.
        const FrameId self = m_frame;
        FrameNotify(self, 7, 0, 0);
        if (FrameIsValid(self)) FrameNotify(self, 9, n->wparam, 0);
        n->result = 1;
    }
}

// The header at full width; below it, indented, the hint, the editor and the rows, with half a
// font height under the header, after the hint (one when no editor follows) and one after the
// editor.
void CGuildCategoryFrame::OnLayout(intptr_t argument) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
    if (!rec) return;
    const float font = FrameGetFontHeight(m_frame);
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    FramePlace(Child(kGuildGroupChildHeader), kStack, &r, nullptr);
    FrameRectInset(kFrameAlignLeft, &r, kIndent);
    FrameRectInset(kFrameAlignUpper, &r, font / 2);
    const FrameId hint = Child(kGuildGroupChildHint), editor = Child(kGuildGroupChildEditor), rows = Rows();
    if (Shown(hint)) {
        FramePlace(hint, kStack, &r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, Shown(editor) ? font / 2 : font);
    }
    if (Shown(editor)) {
        FramePlace(editor, kStack, &r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, font);
    }
    if (Shown(rows)) FramePlace(rows, kStack, &r, nullptr);
}

// Must add up the same heights and gaps as OnLayout, or the rows get too little or too much room.
// With a font height of 12, header 20, hint 30, editor 24 and rows 100, the height is 20 + 6 + 36
// + 36 + 100 = 198; without the editor the hint's gap grows to 12 and the height is 168.
void CGuildCategoryFrame::OnSizeQuery(intptr_t argument) {
    auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
    if (!q || !q->answer) return;
    const float font = FrameGetFontHeight(m_frame);
    // Wrapped text gets taller as it narrows, so the indented children are measured at the reduced
    // width. A width of 16 or less gives 0 rather than a negative width.
    const float inner = q->availableWidth > kIndent ? q->availableWidth - kIndent : 0;
    float h = 0;
    if (const FrameId header = Child(kGuildGroupChildHeader)) h += FrameCalcSize(header, FrameSize{q->availableWidth, 0}).h;
    h += font / 2;
    const FrameId hint = Child(kGuildGroupChildHint), editor = Child(kGuildGroupChildEditor), rows = Rows();
    if (Shown(hint)) h += FrameCalcSize(hint, FrameSize{inner, 0}).h + (Shown(editor) ? font / 2 : font);
    if (Shown(editor)) h += FrameCalcSize(editor, FrameSize{inner, 0}).h + font;
    if (Shown(rows)) h += FrameCalcSize(rows, FrameSize{inner, 0}).h;
    *q->answer = FrameSize{q->availableWidth, h};
}

FrameId GuildListRow(FrameId list, uint32_t childId) {
    // Stays 0 when the list reports no row, which Category uses to tell that a category is
    // missing.
    uint32_t row = 0;
    FrameSend(list, 75, childId, reinterpret_cast<intptr_t>(&row));
    return row;
}

void CGuildCategoryListFrame::OnCreate(intptr_t) {
    const CtlFrameDef list{0, &CtlFrameListSelProc, 0};
    const FrameId view = FrameCreate(m_frame, 0x20000, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&list), L"List");
    FramePushProc(view, &UiPanelSkinProc, kUiPanelFrame);
    CtlSend84(view, reinterpret_cast<intptr_t>(static_cast<CtlFrameListCompareFn>(&SortValueAfter)));
}

void CGuildCategoryListFrame::OnChildNotify(intptr_t argument) {
    auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
    if (!n || n->childId != 0 || n->code != 6) return;
    const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
    if (!row) return;
    // The selection is stored before 7 is raised, so it is already current when the parent's
    // handler runs. Other row codes are answered without further action.
    if (row->code == 9) {
        m_selected = uint32_t(row->a);
        FrameNotify(m_frame, 7, row->a, 0);
    } else if (row->code == 8) {
        FrameNotify(m_frame, 6, row->a, 0);
    }
    n->result = 1;
}

void CGuildCategoryListFrame::OnLayout(intptr_t argument) { GuildFillWithChild0(m_frame, argument); }

// Returns a snapshot, so callers can send messages to the categories without disturbing the walk
// through the list.
std::vector<FrameId> CGuildCategoryListFrame::Categories() const {
    std::vector<FrameId> out;
    FrameId row = 0;
    uint32_t id = 0;
    for (CtlFrameListFindFrame(List(), kCtlFrameListFindFirst, 0, &row, &id); row;
         CtlFrameListFindFrame(List(), kCtlFrameListFindNext, id, &row, &id))
        out.push_back(row);
    return out;
}

FrameId CGuildCategoryListFrame::Category(uint32_t rank, bool create) {
    if (const FrameId c = GuildListRow(List(), rank)) return c;
    if (!create) return 0;
    const GuildCategoryProtocol& p = Protocol();
    const FrameId row = CtlFrameListAddFrame(List(), 0, rank, p.proc, intptr_t(rank));
    if (!row) return 0;
    // The sort key lives in the row's user value, which can be set only once the row exists, so
    // message 81 follows it.
    FrameSetUserValue(row, intptr_t(p.sortValue(rank)));
    CtlSend81(List(), rank);
    return row;
}

void CGuildCategoryListFrame::RemoveRow(uint32_t childId) {
    const GuildCategoryProtocol& p = Protocol();
    for (FrameId c : Categories()) {
        // A zero reply means this category does not list the row, so the search moves on. The
        // first category that removes it ends the search.
        if (!FrameSend(c, p.msgRemove, childId, 0)) continue;
        // Read before the notification below, whose handler may destroy the category.
        const uint32_t rank = FrameGetChildId(c);
        if (childId == m_selected) {
            m_selected = 0;
            FrameNotify(m_frame, 7, 0, 0);
            if (!FrameIsValid(m_frame)) return;
        }
        // With keptRanks 0x6, ranks 1 and 2 stay even when empty while m_keep is set; rank 3 goes
        // on to the empty check.
        if (m_keep && rank < 32 && (p.keptRanks >> rank & 1)) return;
        if (FrameIsValid(c) && FrameSend(c, p.msgIsEmpty, 0, 0)) CtlSend72(List(), rank);
        return;
    }
}

uint32_t CGuildCategoryListFrame::SelectFirst() {
    const GuildCategoryProtocol& p = Protocol();
    for (FrameId c : Categories()) {
        // Hidden and empty categories are passed over, so a kept category without rows does not
        // take the selection.
        if (!FrameIsShown(c) || FrameSend(c, p.msgIsEmpty, 0, 0)) continue;
        CtlSend88(List(), FrameGetChildId(c));
        m_selected = uint32_t(FrameSend(c, p.msgSelectFirst, 0, 0));
        return m_selected;
    }
    return 0;
}

// Unlike RemoveRow, this raises no notification 7 itself when it drops the selection.
void CGuildCategoryListFrame::Clear() {
    m_selected = 0;
    CtlCmd86(List());
    CtlCmd70(List());
}

void CGuildCategoryListFrame::SetKeep(bool on) {
    m_keep = on;
    const GuildCategoryProtocol& p = Protocol();
    // Starts at rank 1, so bit 0 of keptRanks has no effect here. On release, a category that
    // still has rows stays until RemoveRow empties it.
    for (uint32_t rank = 1; rank < 32; ++rank) {
        if (!(p.keptRanks >> rank & 1)) continue;
        if (on) Category(rank, true);
        else if (const FrameId c = Category(rank, false); c && FrameSend(c, p.msgIsEmpty, 0, 0)) CtlSend72(List(), rank);
    }
}

void GuildFillWithChild0(FrameId frame, intptr_t layoutRecord) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(layoutRecord);
    if (!rec) return;
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    FramePlace(FrameGetChild(frame, 0), kFrameFillWidth | kFrameFillHeight, &r, nullptr);
}

void GuildPlaceButtonRow(FrameId frame, std::initializer_list<uint32_t> ids, FrameRect* r, float maxWidth) {
    // A working copy that shrinks from the right with each button, so the first id ends up
    // rightmost; r itself changes once, at the end.
    FrameRect row = *r;
    float height = 0;
    for (uint32_t id : ids) {
        const FrameId b = FrameGetChild(frame, id);
        if (!b || !FrameIsShown(b)) continue;
        FramePlaceLimits limit{2, maxWidth, 0, 0, 0, 0, 0};
        FramePlace(b, kFrameAlignLower | kFrameAlignRight | kFrameConsumeWidth, &row, &limit);
        FrameRectInset(kFrameAlignRight, &row, 4);
        height = std::max(height, limit.resultHeight);
    }
    // The tallest button sets the space: heights of 24 and 28 raise the lower edge by 32. With no
    // button shown, r is left as it was.
    if (height > 0) FrameRectInset(kFrameAlignLower, r, height + 4);
}

FrameId GuildConfirmCreate(FrameId parent, uint32_t childId, uint32_t style, CodedString question) {
    // An earlier box under the same child id is destroyed first, so a repeated question replaces
    // the old one.
    if (const FrameId old = FrameGetChild(parent, childId)) FrameDestroy(old);
    const FrameId dialog =
        FrameCreate(parent, style, childId, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&question), nullptr);
    if (!dialog) return 0;
    FramePushProc(dialog, &UiCtlDlgProc, 0);
    FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmYes)), 0);
    FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmNo)), 0);
    return dialog;
}

// A null record is also answered with null, so null alone does not show that notification 8 was
// raised.
const CtlFrameListRowNotice* FrameForwardNotification8(FrameId frame, const CtlFrameListRowNotice* record) {
    if (record && record->code == 8) {
        FrameNotify(frame, 8, record->a, record->b);
        return nullptr;
    }
    return record;
}

intptr_t UiChildZeroSend70(FrameId frame, intptr_t value) { return FrameSend(FrameGetChild(frame, 0), 70, value, 0); }
intptr_t UiChildZeroSend71(FrameId frame, intptr_t value) { return FrameSend(FrameGetChild(frame, 0), 71, value, 0); }
