// TemplatesList: the browser's row order and folder path (see TemplatesList.h).
#include "Ui/Skill/TemplatesList.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/UiArt.h"

#include <algorithm>
#include <cwchar>
#include <string>

// Answers 1 when a belongs after b, and 0 when it belongs before or ties. Folders come first with
// folder 0 ("..") at their head, then applicable templates, then the others, each group by name.
// Comparing folder 5 with folder 0 gives 1, so ".." stays on top whatever the other is called.
uint32_t TempltListCompareRows(const TempltRowKey& a, const TempltRowKey& b) {
    if (a.isTemplate != b.isTemplate) return a.isTemplate ? 1 : 0;
    if (!a.isTemplate && (a.id == 0) != (b.id == 0)) return b.id == 0 ? 1 : 0;
    if (a.isTemplate && a.notApplicable != b.notApplicable) return a.notApplicable ? 1 : 0;
    return CtlTextCompareNumeric(a.name, b.name) > 0 ? 1 : 0;
}

// The standard sort asks whether a goes before b, which is the row comparison with its arguments
// swapped. Ties answer false both ways, as a strict ordering must, and keep the order they were
// collected in.
void TempltListSortRows(std::vector<TempltRowKey>* rows) {
    std::stable_sort(rows->begin(), rows->end(),
                     [](const TempltRowKey& a, const TempltRowKey& b) { return TempltListCompareRows(b, a) != 0; });
}

void TempltListPathRoot(wchar_t* path) {
    path[0] = L'\\';
    path[1] = 0;
}

namespace {
// A folder path as the storage gives it: components separated by single backslashes, none of
// them "." or "..", no drive.
bool FolderPathIsPlain(const wchar_t* p) {
    // An empty path is refused, so the walk below always has a first component to look at.
    if (!*p) return false;
    const wchar_t* component = p;
    for (const wchar_t* c = p;; ++c) {
        if (*c == L'\\' || *c == L'/' || *c == 0) {
            const size_t n = size_t(c - component);
            if (n == 1 && component[0] == L'.') return false;
            if (n == 2 && component[0] == L'.' && component[1] == L'.') return false;
            // Only a separator at the very start may have nothing before it. "\Builds\PvP" passes,
            // while "a\\b", "a\" and a lone "\" are refused.
            if (n == 0 && c != p) return false; // two separators in a row, or a trailing one
            if (*c == 0) return true;
            component = c + 1;
        } else if (*c == L':') {
            return false;
        }
    }
}
} // namespace

// Replaces the whole path, since the folder's path counts from the root and not from the folder
// now open. All checks come before the first write, so a refusal leaves the caller's path as it
// was. The buffer must hold kTempltPathMax units.
uint32_t TempltListPathOpen(wchar_t* path, const wchar_t* folderPath) {
    if (!folderPath || !FolderPathIsPlain(folderPath)) {
        LogPrintfW(LogProblem, L"Templates: folder '%ls' is not a plain path; not opened\n", folderPath ? folderPath : L"");
        return 0;
    }
    const bool lead = folderPath[0] == L'\\';
    const size_t n = std::wcslen(folderPath);
    // The leading backslash (added when missing), the name, the trailing backslash, the terminator.
    if ((lead ? 0 : 1) + n + 2 > kTempltPathMax) {
        LogPrintfW(LogProblem, L"Templates: folder '%ls' is too deep for a %u-unit path; not opened\n", folderPath,
                   kTempltPathMax);
        return 0;
    }
    // For "PvP" this writes "\PvP\" and the terminator, 6 units, matching the sum 1 + 3 + 2
    // checked above. With the backslash already there, "\PvP" counts 0 + 4 + 2, also 6.
    size_t at = 0;
    if (!lead) path[at++] = L'\\';
    for (size_t i = 0; i < n; ++i) path[at++] = folderPath[i] == L'/' ? L'\\' : folderPath[i];
    path[at++] = L'\\';
    path[at] = 0;
    return 1;
}

// Cuts the last component and keeps the backslash before it. From "\a\b\" the trailing backslash
// is passed over, then "b", and the text ends after "\a\". From "\a\" the result is "\", and the
// root stays the root.
void TempltListPathUp(wchar_t* path) {
    size_t n = std::wcslen(path);
    if (n <= 1) {
        TempltListPathRoot(path);
        return;
    }
    if (path[n - 1] == L'\\') --n;
    while (n > 0 && path[n - 1] != L'\\') --n;
    // No backslash was found at all, so the text was not a path of this form; it becomes the root.
    if (n == 0) {
        TempltListPathRoot(path);
        return;
    }
    path[n] = 0;
}

// Loads the stored template and runs the check for its kind. With no character every entry counts
// as applicable, so nothing is greyed. An entry that fails to load counts as not applicable.
uint32_t TempltListIsApplicable(uint32_t entry, uint32_t agent) {
    if (!agent) return 1;
    uint32_t result = 0;
    if (AcctCliTemplateGetKind(entry) == kTempltKindEquip) {
        AcctEquipmentTemplate t;
        return AcctCliTemplateLoadEquipment(entry, &t, &result) && TempltCheckEquip(agent, t, nullptr, nullptr) ? 1 : 0;
    }
    AcctSkillTemplate t;
    return AcctCliTemplateLoadSkill(entry, &t, &result) && TempltCheckSkill(agent, t, nullptr) ? 1 : 0;
}

namespace {
// The storage names folders and templates relative to the root without the leading backslash;
// only names that begin with the folder's text lie inside it.
bool Inside(const wchar_t* name, const wchar_t* text, size_t n) { return name && std::wcsncmp(name, text, n) == 0; }
} // namespace

// Fills the list unsorted: "..", then folders, then templates with their marks. In "\Builds\" the
// text compared is "Builds\", 7 units, so the folder "Builds\PvP" becomes a row named "PvP". A
// kind out of range or not loaded yields no rows.
void TempltListCollectRows(uint32_t kind, const wchar_t* path, uint32_t agent, std::vector<TempltRowKey>* out) {
    out->clear();
    if (kind > kTempltKindEquip || !AcctCliTemplateIsKindLoaded(kind)) return;
    const wchar_t* text = path[0] == L'\\' ? path + 1 : path;
    const size_t n = std::wcslen(text);
    // The root has no parent, so there the ".." row is left out. Folder id 0 stands for going up.
    if (n > 0) out->push_back({0, 0, 0, L".."});
    uint32_t cursor = 0;
    while (AcctCliTemplateNextFolder(kind, text, &cursor)) {
        const wchar_t* name = AcctCliTemplateGetFolderName(cursor);
        if (Inside(name, text, n)) out->push_back({0, cursor, 0, name + n});
    }
    // The two walks share the cursor, which must be back at 0 for the templates to start from the
    // first.
    cursor = 0;
    while (AcctCliTemplateNext(kind, text, &cursor)) {
        const wchar_t* name = AcctCliTemplateGetName(cursor);
        // Judging loads each template, so collecting costs one load per template whenever a
        // character is set.
        out->push_back({1, cursor, TempltListIsApplicable(cursor, agent) ? 0u : 1u, name});
    }
}

// ---- The browser control ---------------------------------------------------------------------

namespace {

constexpr TextId kTextLiteral = 8;
constexpr TextId kTextFolderFailed = 54104; // "{kind} {name}" could not be done
constexpr uint32_t kChatChannelTemplates = 10;
// Codes a row sends to the row list. They reach CTempltList wrapped in a CtlFrameListRowNotice
// under code 6, so they do not clash with the list's own codes 7 and 8.
constexpr uint32_t kRowNoticeActivate = 8, kRowNoticeMark = 9;
constexpr float kRowIconSize = 16, kRowIconTop = 4, kRowNameLeft = 20, kRowLine = 16, kRowMinHeight = 20;
constexpr float kTipWideRow = 250, kTipDistance = 10;

uint32_t TemplateKindOf(uint32_t entry) { return AcctCliTemplateGetKind(entry); }

// The rows' icon sheet, shared by the rows of both procedures while one exists.
HFrameImageList s_rowIcons = HFrameImageList::None;
// Counts row procedures, not rows: the folder and the template procedure each get their own
// first-use and last-frame message. The sheet is opened by the first of them and closed by the
// last.
uint32_t s_rowIconUsers = 0;

void RowIconsTake() {
    if (s_rowIconUsers++ == 0) UiSkinListOpen(&s_rowIcons, UiSkinListLoad(0, 7, 26, 16, 16, 64, 16, kTempltRowIconFile, 3));
}
void RowIconsGive() {
    // The test for a positive count keeps the unsigned counter from wrapping when a release comes
    // without a take.
    if (s_rowIconUsers > 0 && --s_rowIconUsers == 0) UiSkinListClose(&s_rowIcons);
}

class CTempltRow : public CUiFrame {
public:
    explicit CTempltRow(uint32_t isTemplate) : m_isTemplate(isTemplate) {}

    void OnCreate(intptr_t argument) override {
        // The argument points at the creation value, here the entry's id. A folder row with id 0
        // is the ".." row.
        m_id = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        if (m_isTemplate) {
            const wchar_t* name = AcctCliTemplateGetName(m_id);
            m_name = name ? name : L"";
            FrameSubscribe(m_frame, kUiTemplateReplaced);
            FrameSubscribe(m_frame, kUiCharSecondaryBits);
            SetTip();
        } else if (m_id == 0) {
            m_name = L"..";
        } else {
            // The folder's path is kept: the store's folder records go with a reload.
            const wchar_t* path = AcctCliTemplateGetFolderName(m_id);
            m_path = path ? path : L"";
            m_name = m_path;
            // Only the last component is displayed: "Builds\PvP" shows as "PvP", while m_path
            // keeps the whole text for opening the folder.
            const size_t cut = m_name.find_last_of(L"\\/");
            if (cut != std::wstring::npos) m_name.erase(0, cut + 1);
        }
        // The row's sort key stays in its user word: the list compares rows without messages.
        UpdateKey();
        // The address of the member is stored, so UpdateKey can rewrite the key in place and the
        // list's next comparison sees it without another call here.
        FrameSetUserData(m_frame, reinterpret_cast<intptr_t>(&m_key));
        const FrameId text = FrameCreate(m_frame, kCtlTextStyleOneLine, 0, &CtlTextProc, 0, L"TxtName");
        if (text) {
            CtlTextSetLiteral(text, m_name.c_str());
            // The name text takes no mouse flags, which leaves hover and clicks to the row beneath
            // it.
            FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
        }
        Recolour();
    }
    void OnDraw(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (!rec) return;
        // The highlight below, the icon above it.
        if (rec->layerMask & 1) UiArtDrawHighlight(m_frame, rec->client, 0, m_selected, FrameIsMouseOver(m_frame) ? 1 : 0, nullptr);
        if (!(rec->layerMask & 2) || s_rowIcons == HFrameImageList::None) return;
        // Cell 2 is a template, 1 the ".." row and 0 a folder. Heights count from the bottom: in a
        // client 20 high the icon's top is 20 - 4 = 16 and it reaches down to 0.
        const uint32_t cell = m_isTemplate ? 2 : m_id == 0 ? 1 : 0;
        const float top = rec->client.y2 - kRowIconTop;
        FrameAddImageListCell(m_frame, FrameRect{0, top - kRowIconSize, kRowIconSize, top}, s_rowIcons, cell, 1, nullptr);
    }
    void OnMouseHover(intptr_t) override { FrameInvalidate(m_frame); }
    void OnMouseDown(intptr_t argument) override {
        const auto* mouse = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (!mouse || mouse->button != 0) return;
        // The selection notice goes first, and its handlers may destroy the row, so validity is
        // tested before the second notice. Activating a folder refills the list and removes this
        // very row, hence nothing may follow that notice.
        FrameNotify(m_frame, 7, 0, 0);
        if (mouse->doubleClick && FrameIsValid(m_frame)) FrameNotify(m_frame, kRowNoticeActivate, 0, 0);
    }
    void OnNonClientMargins(FrameMargins* m) override {
        if (m) *m = FrameMargins{1, 0, 1, 2};
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        if (const FrameId text = FrameGetChild(m_frame, 0))
            FrameSetRect(text, FramePoint{kRowNameLeft, rec->clientHeight - kRowLine - kRowIconTop + 2},
                         FrameSize{std::max(0.0f, rec->clientWidth - kRowNameLeft), kRowLine});
        if (m_isTemplate) {
            // From a width of 250 the tip is placed at x 260, 250 plus the distance of 10,
            // whatever the row's real width. Narrower rows use the other placement with no offset.
            const bool wide = rec->clientWidth >= kTipWideRow;
            FrameSetTooltipPlacement(m_frame, wide ? 0x2u | 0x8u : 0x1u, wide ? 0x2u | 0x8u : 0x8u,
                                     wide ? FramePoint{kTipWideRow + kTipDistance, 0} : FramePoint{0, 0});
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        FrameSize name{0, kRowLine};
        if (const FrameId text = FrameGetChild(m_frame, 0)) name = FrameCalcSize(text, FrameSize{0, 0});
        *q->answer = FrameSize{name.w + kRowNameLeft, std::max(kRowMinHeight, name.h + kRowIconTop)};
    }

    void Select(uint32_t on) {
        if (m_selected == on) return;
        m_selected = on;
        Recolour();
    }
    // The tip is set again because its record carries the character as well as the template. A
    // folder row only remembers the agent, as nothing about it depends on a character.
    void SetAgent(uint32_t agent) {
        m_agent = agent;
        if (m_isTemplate) {
            SetTip();
            Mark();
        }
    }
    // Re-judges the template for the character; a changed mark is told to the row list, whose
    // owner re-places the row (the order depends on it).
    void Mark() {
        const uint32_t notApplicable = TempltListIsApplicable(m_id, m_agent) ? 0 : 1;
        if (notApplicable == m_notApplicable) return;
        m_notApplicable = notApplicable;
        // The key has to be rewritten before the notice below: the list compares rows by it while
        // re-placing this one.
        UpdateKey();
        Recolour();
        FrameNotify(m_frame, kRowNoticeMark, 0, 0);
    }
    void OnNotice(uint32_t code, intptr_t wparam) {
        // Two things can change the verdict: the template was replaced in the store, or the
        // character's set of secondary professions changed. The second is matched against m_agent
        // and ignored when no character is set.
        if (code == kUiTemplateReplaced && uint32_t(wparam) == m_id) Mark();
        if (code == kUiCharSecondaryBits) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            if (words && m_agent && words[0] == m_agent) Mark();
        }
    }
    // A template row answers with its mark, 0 or 1, while a folder row answers with its id. The
    // caller has to know which sort of row it asks.
    intptr_t Value() const { return m_isTemplate ? m_notApplicable : m_id; }
    // A folder row gives its full path, which OpenFolder needs, and not the short name on display.
    // The buffer must hold kTempltPathMax units; longer text is cut to one less, plus the
    // terminator.
    void CopyName(wchar_t* out) const {
        if (!out) return;
        const std::wstring& text = !m_isTemplate && m_id != 0 ? m_path : m_name;
        const size_t n = std::min(text.size(), size_t(kTempltPathMax - 1));
        std::wmemcpy(out, text.c_str(), n);
        out[n] = 0;
    }
    uint32_t m_isTemplate;

private:
    // Has to run after any change to the mark or the name, or the list goes on sorting by the old
    // values.
    void UpdateKey() { m_key = TempltRowKey{m_isTemplate, m_id, m_notApplicable, m_name.c_str()}; }
    void Recolour() {
        const Color32 c = m_isTemplate ? TempltRowColour(m_notApplicable, m_selected) : TempltRowColour(0, m_selected);
        if (const FrameId text = FrameGetChild(m_frame, 0)) FrameSend(text, 74, reinterpret_cast<intptr_t>(&c), 0);
        FrameInvalidate(m_frame);
    }
    void SetTip() {
        const uint32_t record[2] = {m_id, m_agent};
        FrameSetTooltip(m_frame, 0, &TempltTipProc, record, sizeof record);
    }

    uint32_t m_id = 0;
    uint32_t m_selected = 0;
    uint32_t m_agent = 0;
    // Starting at 0 agrees with the verdict for agent 0, so a row that is never given a character
    // is already right.
    uint32_t m_notApplicable = 0;
    std::wstring m_name;
    std::wstring m_path; // folder rows
    TempltRowKey m_key{};
};

// The two subclasses only fix the constructor's flag, so that the instance procedure, which is
// given just a type, can make either sort of row.
class CTempltFolderRow : public CTempltRow {
public:
    CTempltFolderRow() : CTempltRow(0) {}
};
class CTempltTemplateRow : public CTempltRow {
public:
    CTempltTemplateRow() : CTempltRow(1) {}
};

CTempltRow* RowOf(const FrameMsg* msg) {
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<CTempltRow*>(*msg->instance) : nullptr;
}

// One body for both row procedures. Messages for the row itself are answered here, with a neutral
// result when it has no instance yet; the rest goes to the common instance procedure for T.
template <class T>
intptr_t RowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: RowIconsTake(); return 0;
    case kFrameMsgLastFrame: RowIconsGive(); return 0;
    case kUiTemplateReplaced:
    case kUiCharSecondaryBits:
        if (CTempltRow* row = RowOf(msg)) row->OnNotice(msg->code, wparam);
        return 0;
    case kTempltRowMsgDeselect:
    case kTempltRowMsgSelect:
        if (CTempltRow* row = RowOf(msg)) row->Select(msg->code == kTempltRowMsgSelect ? 1 : 0);
        return 1;
    case kTempltRowMsgIsFolder:
        if (CTempltRow* row = RowOf(msg)) return row->m_isTemplate ? 0 : 1;
        return 0;
    case kTempltRowMsgGetName:
        if (CTempltRow* row = RowOf(msg)) row->CopyName(reinterpret_cast<wchar_t*>(wparam));
        return 0;
    case kTempltRowMsgGetValue:
        if (CTempltRow* row = RowOf(msg)) return row->Value();
        return 0;
    case kTempltRowMsgSetAgent:
        if (CTempltRow* row = RowOf(msg)) row->SetAgent(uint32_t(wparam));
        return 0;
    default: break;
    }
    return UiCtlInstanceProc<T>(msg, wparam, lparam);
}

// Every row is one line high: the list places and measures its rows without asking each one.
constexpr float kRowHeight = kRowMinHeight;
// Places rows from the top down, with y counting up from the bottom. In a client 100 high the
// first row sits at y 80 and the second at 60.
void LayoutRowFrames(const Array<FrameId>* rows, const FrameSize* client) {
    if (!rows || !client) return;
    float y = client->h;
    for (FrameId row : *rows) {
        y -= kRowHeight;
        FrameSetRect(row, FramePoint{0, y}, FrameSize{client->w, kRowHeight});
    }
}
// Must agree with LayoutRowFrames on the row height: 7 rows measure 7 * 20 = 140.
void MeasureRowFrames(const Array<FrameId>* rows, FrameSizeQuery* q) {
    if (!rows || !q || !q->answer) return;
    *q->answer = FrameSize{q->availableWidth, kRowHeight * float(rows->Count())};
}

// Reads the keys the rows left in their user words, so a sort sends no messages. A frame without a
// key ties with everything.
uint32_t CompareRowFrames(FrameId a, FrameId b) {
    const auto* ka = reinterpret_cast<const TempltRowKey*>(FrameGetUserData(a));
    const auto* kb = reinterpret_cast<const TempltRowKey*>(FrameGetUserData(b));
    if (!ka || !kb) return 0;
    return TempltListCompareRows(*ka, *kb);
}

class CTempltList : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        TempltListPathRoot(m_path);
        const CtlFrameDef rows{0, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0, kTempltListChildRows, &UiViewSkinProc, reinterpret_cast<intptr_t>(&rows),
                    L"ListTemplates");
        if (const FrameId list = Rows()) {
            // Hands the row list its layout, measure and compare functions. The compare function
            // is taken out and put back by Refill, using the same message as here.
            FrameSend(list, 82, reinterpret_cast<intptr_t>(&LayoutRowFrames), 0);
            FrameSend(list, 83, reinterpret_cast<intptr_t>(&MeasureRowFrames), 0);
            FrameSend(list, 84, reinterpret_cast<intptr_t>(&CompareRowFrames), 0);
        }
        if (const FrameId path = FrameCreate(m_frame, kCtlTextStyleOneLine, kTempltListChildPath, &CtlTextProc, 0, L"TxtPath"))
            FrameSetTextStyle(path, 3);
        for (uint32_t code : {uint32_t(kUiTemplateAdded), uint32_t(kUiTemplateRemoved), uint32_t(kUiTemplateKindLoaded)})
            FrameSubscribe(m_frame, code);
    }

    // The rows are children of the view's content frame, not of the view, so lookups by row child
    // id must start from this one.
    FrameId Rows() const { return CtlViewGetContent(FrameGetChild(m_frame, kTempltListChildRows)); }

    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kTempltListMsgGetPath:
            // Copies the whole buffer, not just the text, so the caller's must hold kTempltPathMax
            // units.
            if (auto* out = reinterpret_cast<wchar_t*>(wparam)) std::wmemcpy(out, m_path, kTempltPathMax);
            return 0;
        case kTempltListMsgGetSelection: {
            auto* out = reinterpret_cast<TempltListSelection*>(wparam);
            CtlFrameListSelection sel{};
            if (const FrameId list = Rows()) CtlFrameListGetSelection(list, &sel);
            if (!sel.selected) {
                // With nothing selected the answer is id 0 marked as a template, which cannot be
                // mistaken for the ".." row, id 0 marked as a folder.
                if (out) *out = TempltListSelection{0, 1};
                return 0;
            }
            if (out) *out = TempltListSelection{TempltListRowId(sel.childId), TempltListRowIsTemplate(sel.childId)};
            return 1;
        }
        // Answers 1 when there was no folder to open, because nothing or a template is selected,
        // which leaves the case to the caller. It answers 0 once a folder was tried, even if
        // OpenFolder refused it and told the player.
        case kTempltListMsgOpen: {
            CtlFrameListSelection sel{};
            if (const FrameId list = Rows()) CtlFrameListGetSelection(list, &sel);
            if (!sel.selected || TempltListRowIsTemplate(sel.childId)) return 1;
            OpenFolder(TempltListRowId(sel.childId));
            return 0;
        }
        case kTempltListMsgReload: Reload(); return 0;
        case kTempltListMsgSelect: {
            const auto* want = reinterpret_cast<const TempltListSelection*>(wparam);
            const FrameId list = Rows();
            if (!want || !list) return 0;
            uint32_t child = TempltListRowChild(want->isTemplate, want->id);
            uint32_t exists = 0;
            // At the root ".." has no row, so this request is turned into the value that skips the
            // lookup below, and exists stays 0.
            if (!want->isTemplate && want->id == 0 && m_path[1] == 0) child = ~0u;
            if (child != ~0u) FrameSend(list, 75, child, reinterpret_cast<intptr_t>(&exists));
            if (exists) FrameSend(list, 88, child, 0);
            else FrameSend(list, 86, 0, 0);
            return 0;
        }
        case kTempltListMsgSetAgent: {
            // Stored before the list is looked up, so rows made later by Refill or by an added
            // template get the same character.
            m_agent = uint32_t(wparam);
            const FrameId list = Rows();
            if (!list) return 0;
            // Re-marking may re-place rows: walk a snapshot of the template rows.
            std::vector<uint32_t> rows;
            FrameId row = 0;
            uint32_t child = 0;
            CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &child);
            while (row) {
                if (TempltListRowIsTemplate(child)) rows.push_back(child);
                CtlFrameListFindFrame(list, kCtlFrameListFindNext, child, &row, &child);
            }
            // The snapshot holds child ids and not frames, and each is looked up again, so a row
            // that has gone in the meantime is passed over.
            for (uint32_t c : rows)
                if (const FrameId r = FrameGetChild(list, c)) FrameSend(r, kTempltRowMsgSetAgent, m_agent, 0);
            return 0;
        }
        case kTempltListMsgSetKind: {
            const uint32_t kind = uint32_t(wparam);
            if (kind > kTempltKindNone) {
                LogPrintfA(LogProblem, "Templates: list kind %u ignored\n", unsigned(kind));
                return 0;
            }
            // Setting the same kind again does nothing and keeps the open folder; a fresh scan
            // takes the reload message.
            if (kind == m_kind) return 0;
            m_kind = kind;
            // A waiting panel still up belongs to the previous kind. It must go before Reload,
            // which makes a new one only when none is there.
            if (const FrameId wait = FrameGetChild(m_frame, kTempltListChildWait)) FrameDestroy(wait);
            TempltListPathRoot(m_path);
            if (kind == kTempltKindNone) {
                if (const FrameId list = Rows()) FrameSend(list, 70, 0, 0);
                RebuildPath();
                return 0;
            }
            Reload();
            return 0;
        }
        default: return 0;
        }
    }

    // Keeps the rows in step with the store. A notice for another kind is dropped, and a removal
    // is acted on only when its row exists, as the store announces entries this list may not be
    // showing.
    void OnNotice(uint32_t code, intptr_t wparam) {
        const FrameId list = Rows();
        if (!list) return;
        switch (code) {
        case kUiTemplateAdded: {
            const uint32_t id = uint32_t(wparam);
            if (m_kind > kTempltKindEquip || TemplateKindOf(id) != m_kind) return;
            const uint32_t child = TempltListRowChild(1, id);
            // The entry may have its row already; a second one under the same child id is not
            // made.
            if (FrameGetChild(list, child)) return;
            // The new row starts unmarked. The agent message then judges it, and if the mark
            // changes the row's notice has the list place it again.
            if (const FrameId row = CtlFrameListAddFrame(list, 0, child, &TempltTemplateRowProc, intptr_t(id)))
                FrameSend(row, kTempltRowMsgSetAgent, m_agent, 0);
            return;
        }
        case kUiTemplateRemoved: {
            const uint32_t child = TempltListRowChild(1, uint32_t(wparam));
            if (FrameGetChild(list, child)) FrameSend(list, 72, child, 0);
            return;
        }
        case kUiTemplateKindLoaded:
            if (uint32_t(wparam) != m_kind) return;
            // The panel fades for a quarter of a second and is then destroyed, while the rows are
            // filled in at once behind it.
            if (const FrameId wait = FrameGetChild(m_frame, kTempltListChildWait)) FrameFadeAlpha(wait, kFrameFadeDestroy, 1, 0, 0.25f);
            Refill();
            return;
        default: return;
        }
    }

    // Translates the row list's notices into this control's own. The owner gets 6 with a
    // template's id when it loses the selection or with 0 after a folder opened, 7 with the id of
    // an activated template, and 8 with the address of a selection that lives only for that call.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kTempltListChildRows) return;
        switch (n->code) {
        case 7: // the selection layer: a row lost the selection
            if (TempltListRowIsTemplate(uint32_t(n->wparam)))
                FrameNotify(m_frame, 6, intptr_t(TempltListRowId(uint32_t(n->wparam))), 0);
            break;
        case 8: {
            const TempltListSelection sel{TempltListRowId(uint32_t(n->wparam)), TempltListRowIsTemplate(uint32_t(n->wparam))};
            FrameNotify(m_frame, 8, reinterpret_cast<intptr_t>(&sel), 0);
            break;
        }
        // A notice from a single row, passed on by the row list; row->code says which of the two
        // kinds it is.
        case 6: {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (!row) break;
            if (row->code == kRowNoticeMark) {
                if (const FrameId list = Rows()) FrameSend(list, 81, row->childId, 0);
            } else if (row->code == kRowNoticeActivate) {
                if (TempltListRowIsTemplate(row->childId)) {
                    FrameNotify(m_frame, 7, intptr_t(TempltListRowId(row->childId)), 0);
                } else if (OpenFolder(TempltListRowId(row->childId)) && FrameIsValid(m_frame)) {
                    FrameNotify(m_frame, 6, 0, 0);
                }
            }
            break;
        }
        default: return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // Half a font height goes above the path line and half below it. OnSizeQuery adds one
        // whole font height for the two, so the methods must change together.
        const float half = FrameGetFontHeight(m_frame) / 2;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FrameRectInset(kFrameAlignUpper, &r, half);
        if (const FrameId path = FrameGetChild(m_frame, kTempltListChildPath))
            FramePlace(path, kFrameAlignUpper | kFrameFillWidth | kFrameConsumeHeight, &r, nullptr);
        FrameRectInset(kFrameAlignUpper, &r, half);
        if (const FrameId rows = FrameGetChild(m_frame, kTempltListChildRows)) FramePlace(rows, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
        // The waiting panel gets the same rectangle as the rows and so covers them.
        if (const FrameId wait = FrameGetChild(m_frame, kTempltListChildWait)) FramePlace(wait, kFrameFillWidth | kFrameFillHeight, &r, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const float font = FrameGetFontHeight(m_frame);
        float pathH = 0;
        if (const FrameId path = FrameGetChild(m_frame, kTempltListChildPath)) pathH = FrameCalcSize(path, FrameSize{q->availableWidth, 0}).h;
        // With 200 available, a path line of 14 and a font of 12, the rows are measured against
        // 200 - 14 - 12 = 174. The clamp keeps a very low window from asking with a negative
        // height.
        const float left = std::max(0.0f, q->availableHeight - pathH - font);
        if (const FrameId rows = FrameGetChild(m_frame, kTempltListChildRows)) {
            const FrameSize s = FrameCalcSize(rows, FrameSize{q->availableWidth, left});
            *q->answer = FrameSize{s.w, s.h + pathH + font};
        }
    }

    // Unloads and scans the kind again; the rows come at once when the scan is done, else when
    // the store announces it (the waiting panel shows meanwhile).
    void Reload() {
        if (m_kind > kTempltKindEquip) return;
        // The unload comes first so that the load is a fresh scan and not an answer from what the
        // store already holds.
        AcctCliTemplateUnloadKind(m_kind);
        AcctCliTemplateLoadKind(m_kind);
        // The two store calls can send notices that run other code, so the list makes sure it
        // still exists before it touches its children.
        if (!FrameIsValid(m_frame)) return;
        RebuildPath();
        if (AcctCliTemplateIsKindLoaded(m_kind)) {
            Refill();
        } else if (!FrameGetChild(m_frame, kTempltListChildWait)) {
            const uint32_t arg[2] = {m_kind, 0};
            if (const FrameId wait = FrameCreate(m_frame, 0, kTempltListChildWait, &TempltWaitProc, reinterpret_cast<intptr_t>(arg), L"Wait"))
                FrameSetLayer(wait, 1);
        }
    }

    // Remakes all rows from the store for the current path, then puts the selection back if its
    // row exists again. It does nothing until the kind is loaded, so a folder change during a scan
    // waits for the store's notice.
    void Refill() {
        const FrameId list = Rows();
        if (!list || m_kind > kTempltKindEquip || !AcctCliTemplateIsKindLoaded(m_kind)) return;
        // Has to be read before the rows are cleared, since the selection goes with them. It is
        // kept as a child id, which is derived from the entry and not from the frame.
        CtlFrameListSelection sel{};
        CtlFrameListGetSelection(list, &sel);
        FrameSend(list, 70, 0, 0);
        // The rows are sorted with their marks before they are made and added in that order;
        // the row list's own sort then finds nothing to move.
        std::vector<TempltRowKey> rows;
        TempltListCollectRows(m_kind, m_path, m_agent, &rows);
        TempltListSortRows(&rows);
        // The compare function is out while rows are added. A row gets its mark only from the
        // message after it is made, so a sort in between would see it as applicable and misplace
        // it.
        FrameSend(list, 84, 0, 0);
        for (const TempltRowKey& r : rows) {
            const FrameId row = CtlFrameListAddFrame(list, 0, TempltListRowChild(r.isTemplate, r.id),
                                                     r.isTemplate ? &TempltTemplateRowProc : &TempltFolderRowProc, intptr_t(r.id));
            // Without a character the message is not needed: new rows already hold agent 0 and no
            // mark.
            if (row && r.isTemplate && m_agent) FrameSend(row, kTempltRowMsgSetAgent, m_agent, 0);
        }
        FrameSend(list, 84, reinterpret_cast<intptr_t>(&CompareRowFrames), 0);
        if (sel.selected && FrameGetChild(list, sel.childId)) FrameSend(list, 88, sel.childId, 0);
    }

    // Opens a folder row's folder (0: up). 0 when a folder is refused (too deep or not plain):
    // a chat line tells the player and the list stays.
    uint32_t OpenFolder(uint32_t folder) {
        if (folder == 0) {
            TempltListPathUp(m_path);
        } else {
            // The row's copy of the folder's path (its 73 answer): a path too long for the
            // buffer is cut there, and such a path never fits the list's path either.
            wchar_t name[kTempltPathMax] = {};
            const FrameId rows = Rows();
            const FrameId row = rows ? FrameGetChild(rows, TempltListRowChild(0, folder)) : 0;
            if (row) FrameSend(row, kTempltRowMsgGetName, reinterpret_cast<intptr_t>(name), 0);
            // On a refusal TempltListPathOpen has not touched m_path, so returning here leaves
            // path and rows as they were. A folder whose row has gone is refused the same way,
            // with an empty name in the message.
            if (!row || !TempltListPathOpen(m_path, name)) {
                CommCliShowMessage(kChatChannelTemplates,
                                   TextEncodeParams(kTextFolderFailed, uint32_t(kTextParamCoded1), TempltKindName(0, m_kind),
                                                    uint32_t(kTextParamStr1 + 1), name, uint32_t(kTextParamEnd)));
                return 0;
            }
        }
        // Both follow the change of m_path: the line shows the new path, and Refill collects the
        // rows by it.
        RebuildPath();
        Refill();
        return 1;
    }

    // Shows the storage root of the kind followed by m_path. With no kind there is no root to ask
    // for, and the line is just the path, "\" after a switch to none.
    void RebuildPath() {
        const FrameId line = FrameGetChild(m_frame, kTempltListChildPath);
        if (!line) return;
        std::wstring text;
        if (m_kind <= kTempltKindEquip) {
            wchar_t root[kTempltPathMax] = {};
            AcctCliTemplateGetRootPath(m_kind, root);
            text = root;
        }
        text += m_path;
        CtlTextSetText(line, TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), text.c_str(), uint32_t(kTextParamEnd)));
    }

    // From OnCreate on this begins and ends with a backslash: "\" for the root, "\a\" for a
    // folder. TempltListCollectRows relies on the trailing one, without which the folder "a" would
    // also match names beginning with "ab".
    wchar_t m_path[kTempltPathMax] = {};
    uint32_t m_agent = 0;
    // Starts at none, so the first real kind set counts as a change and loads the list.
    uint32_t m_kind = kTempltKindNone;
};

CTempltList* ListOf(const FrameMsg* msg) {
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<CTempltList*>(*msg->instance) : nullptr;
}

class CTempltWait : public CUiFrame {};

} // namespace

// The mark decides between grey and normal, and the selection picks the variant: 1 and 1 give the
// selected grey, 0 and 1 the selected normal colour. Folder rows pass 0 as the mark.
uint32_t TempltRowColour(uint32_t notApplicable, uint32_t selected) {
    if (notApplicable) return selected ? kTempltRowColourGreySelected : kTempltRowColourGrey;
    return selected ? kTempltRowColourSelected : kTempltRowColourNormal;
}

intptr_t TempltFolderRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return RowProc<CTempltFolderRow>(msg, wparam, lparam);
}
intptr_t TempltTemplateRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return RowProc<CTempltTemplateRow>(msg, wparam, lparam);
}

// Store notices go to OnNotice and the control messages to Control. The range test relies on the
// message codes running without a gap from GetPath to SetKind; a new one must lie between them and
// get its own case in Control.
intptr_t TempltListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiTemplateAdded:
    case kUiTemplateRemoved:
    case kUiTemplateKindLoaded:
        if (CTempltList* list = ListOf(msg)) list->OnNotice(msg->code, wparam);
        return 0;
    default: break;
    }
    if (msg->code >= kTempltListMsgGetPath && msg->code <= kTempltListMsgSetKind) {
        CTempltList* list = ListOf(msg);
        return list ? list->Control(msg->code, wparam) : 0;
    }
    return UiCtlInstanceProc<CTempltList>(msg, wparam, lparam);
}

intptr_t TempltWaitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The tip procedure is pushed when the panel is attached and supplies its behaviour; this
    // procedure adds only the default handling.
    if (msg->code == kFrameMsgAttach) FramePushProc(msg->frame, &UiCtlTipProc, 0);
    return FrameDefaultProc(msg, wparam, lparam);
}

// Gives other files the comparison in use here, which itself is local to this one. It fits only
// frames whose user word is null or holds a TempltRowKey address.
TempltRowCompareFn TempltListCompareCallback() { return &CompareRowFrames; }

// Does the same lookup as the list's Rows method, but from the frame alone, for callers that have
// no access to the class.
FrameId TempltListRows(FrameId list) { return CtlViewGetContent(FrameGetChild(list, kTempltListChildRows)); }
