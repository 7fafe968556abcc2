// TemplatesWindows: the template save, load and manage windows.
#include "Ui/Skill/TemplatesWindows.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiTip.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesSummary.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

// Lets a player save, load, rename and delete skill and equipment templates through small frame
// windows. Each window creates its buttons, list and other children in OnCreate, reacts to them in
// OnChildNotify and places them in OnLayout; the list's current selection decides which buttons
// show and which are enabled. The save window holds a copy of the template to store, while the
// load window reads the stored template again by its id. The manage window wraps one page per
// kind, and a page opens the rename dialog, which asks the page for its folder and kind. The free
// functions at the end connect frame messages to these classes.
uint32_t TempltJoinName(const wchar_t* folderPath, const wchar_t* typed, std::wstring* out) {
    out->clear();
    const wchar_t* folder = folderPath ? folderPath : L"";
    // The list's path may begin with a backslash that stored names don't carry. Folder and typed
    // text are then joined with no separator, so the folder must bring its own trailing one:
    // "\War\" and "Axe" give "War\Axe".
    if (*folder == L'\\') ++folder;
    const size_t folderLen = std::wcslen(folder), typedLen = typed ? std::wcslen(typed) : 0;
    // The added 1 leaves room for a terminator, so the longest accepted name has kTempltPathMax -
    // 1 units. The check comes before anything is written, which leaves out empty on refusal.
    if (folderLen + typedLen + 1 > kTempltPathMax) {
        LogPrintfA(LogProblem, "Templates: a name of %u units inside a folder of %u is beyond the path limit; refused\n",
                   unsigned(typedLen), unsigned(folderLen));
        return 0;
    }
    out->assign(folder, folderLen);
    if (typed) out->append(typed, typedLen);
    return 1;
}

// Copies the service's record into the template layout and closes the gaps left by skipped slots.
// Entries with slots 0, 7 and 2 become items[0] with slot 0 and items[1] with slot 2, and
// itemCount is 2.
void TempltEquipFromRecord(const ItemEquipmentRecord& record, AcctEquipmentTemplate* out) {
    // Unused items and upgrade places must read as zero, since the loops below write only the ones
    // that are kept.
    std::memset(out, 0, sizeof *out);
    uint32_t count = record.count;
    // The clamp also protects the write to items: kept can't run ahead of i, so it stays below
    // kAcctTemplateItems.
    if (count > kAcctTemplateItems) {
        LogPrintfA(LogProblem, "Templates: equipment record of %u entries; the first %u are read\n", unsigned(count),
                   unsigned(kAcctTemplateItems));
        count = kAcctTemplateItems;
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ItemEquipmentEntry& e = record.entries[i];
        // Slots 7 and 8 are not stored in a template; a slot beyond them is no slot at all.
        if (e.slot >= 7) continue;
        AcctEquipmentItem& item = out->items[kept++];
        item.slot = e.slot;
        item.item = e.itemNumber;
        // The count is cut to what a template item can hold before it bounds the copy loop, so
        // surplus upgrades are dropped and the stored count matches the stored values.
        item.upgradeCount = std::min<uint32_t>(e.upgradeCount, kAcctTemplateUpgrades);
        for (uint32_t u = 0; u < item.upgradeCount; ++u) item.upgrades[u] = e.upgrades[u];
        item.dye = e.value;
    }
    out->itemCount = kept;
}

// Reads the equipment the item service currently holds for an inventory. It returns false, with
// out untouched, when the inventory is 0 or the service has no record yet; the save window then
// waits for the record's notice and tries again.
bool TempltTakeEquipRecord(uint32_t inventory, AcctEquipmentTemplate* out) {
    if (!inventory || !ItemCliHasEquipmentRecord(inventory)) return false;
    ItemEquipmentRecord record{};
    if (!ItemCliGetEquipmentRecord(inventory, &record)) return false;
    TempltEquipFromRecord(record, out);
    return true;
}

// Lays buttons from the right edge leftwards along y 0, so ids[0] ends up rightmost. With width
// 320 and natural widths 80 and 130, the first is widened to 100 and placed at x 220, the second
// at 320 - 100 - 4 - 130 = 86. Returns the tallest height, or 0 when none of the children exist.
float TempltPlaceButtonRow(FrameId self, const uint32_t* ids, uint32_t n, float width) {
    constexpr float kMinWidth = 100, kSpace = 4;
    float x = width, tallest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const FrameId b = FrameGetChild(self, ids[i]);
        // A missing child takes neither width nor gap, so the remaining buttons close up.
        if (!b) continue;
        FrameSize s = FrameCalcSize(b, FrameSize{0, 0});
        s.w = std::max(s.w, kMinWidth);
        x -= s.w;
        // In a row too narrow for its buttons x goes negative; the clamp keeps them at the left
        // edge, where they overlap instead of leaving the window.
        FrameSetRect(b, FramePoint{std::max(0.0f, x), 0}, s);
        x -= kSpace;
        tallest = std::max(tallest, s.h);
    }
    return tallest;
}

namespace {

constexpr uint32_t kChatChannel = 10;
constexpr uint32_t kButtonStyle = 0x20100;
constexpr uint32_t kSummaryStyle = 4352;
constexpr TextId kTextClose = 24, kTextOpenFolder = 59775, kTextUp = 27, kTextSave = 50492, kTextReload = 59046,
                 kTextLoad = 50491, kTextNameLabel = 50801, kTextSaveWarning = 55528, kTextLoadWarning = 54099,
                 kTextManageClose = 40, kTextDelete = 54202, kTextRename = 63266, kTextRenameLabel = 63267,
                 kTextRenameTitle = 63268, kTextSkillsPage = 54206, kTextEquipPage = 54205, kTextLiteral = 8,
                 kTextNone = 3;
constexpr uint32_t kLabelColour = 0xFFFFEAB8u, kWarningColour = 0xFFFC423Bu;
constexpr float kButtonMin = 100, kGap = 4, kSummaryWidth = 220, kManageWidth = 370, kManageHeight = 200;

// Returns an owned copy of the edit's text, or an empty string for a missing edit. Callers can
// therefore keep it while they change or destroy the edit.
std::wstring EditText(FrameId edit) {
    wchar_t text[kTempltPathMax + 1] = {};
    if (edit) CtlEditGetText(edit, kTempltPathMax + 1, text);
    text[kTempltPathMax] = 0;
    return text;
}

// Asks the list to write its current folder into a local buffer and returns a copy. The buffer
// starts zeroed and its last unit is forced to 0, so a missing list or an unanswered message
// yields an empty path and a full buffer still ends.
std::wstring ListPath(FrameId list) {
    wchar_t path[kTempltPathMax] = {};
    if (list) FrameSend(list, kTempltListMsgGetPath, reinterpret_cast<intptr_t>(path), 0);
    path[kTempltPathMax - 1] = 0;
    return path;
}

// The list's selection; isTemplate 2 when nothing is selected.
TempltListSelection ListSelection(FrameId list) {
    // Value 2 has to be set before the send, because 0 would read as a folder row and 1 as a
    // template. A failed send returns a fresh {0, 2}, so a half-filled answer isn't used.
    TempltListSelection sel{0, 2};
    if (!list || !FrameSend(list, kTempltListMsgGetSelection, reinterpret_cast<intptr_t>(&sel), 0)) return {0, 2};
    return sel;
}

std::wstring AgentName(uint32_t agent) {
    // The name lookup is a hook that may be unset, and agent 0 stands for no character; both give
    // an empty name.
    const wchar_t* name = agent && TempltL().AgentName ? TempltL().AgentName(agent) : nullptr;
    return name ? name : L"";
}

void Chat(CodedString text) { CommCliShowMessage(kChatChannel, text); }

FrameId Button(FrameId parent, uint32_t child, TextId text) {
    return FrameCreate(parent, kButtonStyle, child, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
}

FrameId Warning(FrameId parent, uint32_t child, TextId text, const std::wstring& name) {
    const FrameId t = FrameCreate(parent, 0, child, &CtlTextProc, 0, nullptr);
    if (!t) return 0;
    // The plain name is first wrapped as a literal coded text, because the outer text takes it
    // through a coded parameter and not a string one.
    CtlTextSetText(t, TextEncodeParams(text, uint32_t(kTextParamCoded1), TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamEnd)), uint32_t(kTextParamEnd)));
    const Color32 colour = kWarningColour;
    FrameSend(t, 74, reinterpret_cast<intptr_t>(&colour), 0);
    // Drawn above the window's other children in the standard tooltip decoration.
    FrameSetLayer(t, 1);
    FrameSetMouseFlags(t, kFrameMouseInitial, 0);
    FramePushProc(t, &UiCtlTipProc, 0);
    // The warning is built hidden in OnCreate and shown only once the window's hero is
    // deactivated. PlaceWarning gives it no height until then.
    FrameShow(t, 0);
    return t;
}

// The open-folder button shows for a selected folder (its text "up" for ".."); returns 1 then.
uint32_t ShowFolderButton(FrameId open, const TempltListSelection& sel) {
    // Only isTemplate 0 counts as a folder; 2 (nothing selected) must not bring up the open
    // button. Callers use the returned value to hide the action that makes no sense on a folder.
    const uint32_t folder = sel.isTemplate == 0 ? 1 : 0;
    if (open) {
        FrameShow(open, folder);
        if (folder) CtlBtnSetText(open, TextEncode(sel.id == 0 ? kTextUp : kTextOpenFolder));
        // The shown buttons share the button area: the window lays them out again.
        FrameInvalidateLayout(FrameGetParent(open));
    }
    return folder;
}

// The button area: the shown buttons (a hidden one takes no room), each measured with a minimum
// width of 100 units, in a column down the right edge from `top`, as wide as the widest of them
// (within the window's width); returns the area's width, 0 when no button shows.
float PlaceButtons(FrameId self, const uint32_t* ids, uint32_t n, float width, float top) {
    // Two passes are needed, since a button's height is measured at the common width and that is
    // known only after every shown button was asked. With width 640, top 300, natural widths 80
    // and 130 and heights of 20, the area is 130; the buttons sit at x 510, the first at y 280 and
    // the second at 280 - 4 - 20 = 256.
    float area = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (const FrameId b = FrameGetChild(self, ids[i]); b && FrameIsShown(b))
            area = std::max(area, std::max(FrameCalcSize(b, FrameSize{0, 0}).w, kButtonMin));
    area = std::min(area, width);
    float y = top;
    for (uint32_t i = 0; i < n; ++i) {
        const FrameId b = FrameGetChild(self, ids[i]);
        if (!b || !FrameIsShown(b)) continue;
        const float h = FrameCalcSize(b, FrameSize{area, 0}).h;
        y -= h;
        // y counts upwards from the window's bottom, so the ids run from top to bottom. When the
        // column is taller than the window, the last buttons are held at y 0 and overlap.
        FrameSetRect(b, FramePoint{width - area, std::max(0.0f, y)}, FrameSize{area, h});
        y -= kGap;
    }
    return area;
}


// The warning line (while it shows) across the bottom of the band left of the buttons; returns
// its height, 0 while hidden.
float PlaceWarning(FrameId warn, float width) {
    // A hidden warning returns 0, which callers use directly as the bottom of the browser band, so
    // the list and summary reach the window's lower edge again.
    if (!warn || !FrameIsShown(warn)) return 0;
    const FrameSize ws = FrameCalcSize(warn, FrameSize{width, 0});
    FrameSetRect(warn, FramePoint{0, 0}, FrameSize{width, ws.h});
    return ws.h;
}

// The list on the left and the summary (when there is one) on the right of the band [bottom, top).
void PlaceBrowser(FrameId list, FrameId summary, float width, float bottom, float top) {
    const float h = std::max(0.0f, top - bottom);
    // The summary gets 220 units but at most half the band, so the list keeps room in a narrow
    // window. At width 500 the summary takes 220 and the list 500 - 220 - 4 = 276; at width 300
    // they take 150 and 146.
    const float sw = summary ? std::min(kSummaryWidth, width * 0.5f) : 0;
    if (summary) FrameSetRect(summary, FramePoint{width - sw, bottom}, FrameSize{sw, h});
    if (list) FrameSetRect(list, FramePoint{0, bottom}, FrameSize{std::max(0.0f, width - sw - (summary ? kGap : 0)), h});
}

template <class T>
T* Of(const FrameMsg* msg) {
    // Gives null when the frame has no object yet or no longer has one, so a subscribed notice
    // arriving at such a moment is ignored by the caller.
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

const uint32_t* Words(intptr_t argument) {
    // The creation argument points to a slot that itself holds the record's address, hence the two
    // steps. Windows created with a plain value, such as the rename dialog, dereference once and
    // use the slot's content.
    return argument ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const intptr_t*>(argument)) : nullptr;
}

// ---- The save window -------------------------------------------------------------------------

class CTempltSave : public CUiFrame {
public:
    // Fixes what will be saved when the window opens. There are four cases: a character's
    // equipment, which may have to be waited for, equipment handed over in the record, a
    // character's skills captured now, and skills handed over in the record. Without a usable
    // record m_ready stays 0 and the save button stays disabled.
    void OnCreate(intptr_t argument) override {
        const auto* rec = argument ? reinterpret_cast<const TempltSaveRecord*>(*reinterpret_cast<const intptr_t*>(argument)) : nullptr;
        if (rec && rec->kind <= kTempltKindEquip) {
            m_kind = rec->kind;
            m_agent = rec->agent;
        } else {
            LogPrintfA(LogProblem, "Templates: save window without a kind; it saves nothing\n");
        }
        m_name = AgentName(m_agent);
        if (rec && rec->kind <= kTempltKindEquip) {
            if (m_kind == kTempltKindEquip && m_agent) {
                // The item service keeps the record by inventory: a hero's differs from its agent id.
                if (const uint32_t inventory = Inventory()) ItemCliRequestEquipmentRecord(inventory);
                TakeRecord();
            } else if (m_kind == kTempltKindEquip) {
                m_equip = rec->equip;
                m_ready = 1;
            } else if (m_agent) {
                // The skills are captured here and not at the press of save, so what the summary
                // shows is what gets stored even if the character changes its skills meanwhile.
                TempltCaptureSkill(m_agent, &m_skill);
                m_ready = 1;
            } else {
                m_skill = rec->skill;
                m_ready = 1;
            }
        }
        const FrameId f = m_frame;
        Button(f, kTempltSaveChildClose, kTextClose);
        FrameShow(Button(f, kTempltSaveChildOpen, kTextOpenFolder), 0);
        Button(f, kTempltSaveChildSave, kTextSave);
        Button(f, kTempltSaveChildReload, kTextReload);
        if (const FrameId edit = FrameCreate(f, 0x100, kTempltSaveChildEdit, &UiEditHostProc, 0, nullptr))
            FrameSend(edit, 74, kTempltPathMax, 0);
        const FrameId list = FrameCreate(f, 0, kTempltSaveChildList, &TempltListProc, 0, nullptr);
        FrameCreate(f, kSummaryStyle, kTempltSaveChildSummary, &TempltSummaryProc, 0, nullptr);
        if (const FrameId label = FrameCreate(f, 0, kTempltSaveChildLabel, &CtlTextProc, 0, nullptr)) {
            CtlTextSetText(label, TextEncode(kTextNameLabel));
            const Color32 colour = kLabelColour;
            FrameSend(label, 74, reinterpret_cast<intptr_t>(&colour), 0);
        }
        Warning(f, kTempltSaveChildWarning, kTextSaveWarning, m_name);
        if (list) FrameSend(list, kTempltListMsgSetKind, m_kind, 0);
        // This must follow the creation of the children, because it reads the list's selection and
        // the edit's text and writes to the buttons and the summary.
        Refresh();
        FrameSubscribe(f, kUiHeroDeactivated);
        FrameSubscribe(f, kUiItemEquipmentRecord);
    }

    // Handles events of the window's children, among which code 6 from a button is its press.
    // Setting result to 1 marks the event as handled; an unknown child returns early and leaves
    // result as it was.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kTempltSaveChildClose:
            if (n->code == 6) FrameDestroy(m_frame);
            break;
        case kTempltSaveChildOpen:
            if (n->code == 6) {
                FrameSend(Child(kTempltSaveChildList), kTempltListMsgOpen, 0, 0);
                RefreshButtons();
            }
            break;
        case kTempltSaveChildSave:
            if (n->code == 6) {
                // Save reads the edit and the list, so it has to run while the children still
                // exist. It reports its outcome in chat, and the window closes after a failure as
                // well as after a success.
                Save();
                // The object may be gone after this call. The code that still runs touches only
                // the notification record, not the members; keep that true when adding steps.
                FrameDestroy(m_frame);
            }
            break;
        case kTempltSaveChildReload:
            if (n->code == 6) FrameSend(Child(kTempltSaveChildList), kTempltListMsgReload, 0, 0);
            break;
        case kTempltSaveChildEdit:
            if (n->code == kCtlEditNotifyChanged) Typed();
            else if (n->code == kCtlEditNotifyEnter) PressDefault();
            else if (n->code == kCtlEditNotifyEscape) FrameSetFocus(0);
            break;
        case kTempltSaveChildList:
            // Code 6 from the list refreshes buttons and summary, 7 acts like pressing save, and 8
            // carries the new selection in wparam.
            if (n->code == 6) Refresh();
            else if (n->code == 7) Press(kTempltSaveChildSave);
            else if (n->code == 8) Selected(reinterpret_cast<const TempltListSelection*>(n->wparam));
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kUiItemEquipmentRecord) {
            // Takes a record only while the window still waits for one and only for its own
            // character's inventory. Once m_ready is set, later records are ignored, so the
            // template can't change between preview and saving.
            if (!m_ready && m_kind == kTempltKindEquip && m_agent && words && words[0] == Inventory()) {
                TakeRecord();
                Refresh();
            }
            return;
        }
        if (code == kUiHeroDeactivated && words && m_agent && words[1] == m_agent) {
            // Clearing the agent stops further lookups for a hero that is gone. If the template
            // was already captured it can still be saved, so the window carries on without a
            // warning.
            m_agent = 0;
            if (m_ready) return;
            // Nothing was captured and no character is left to ask, so m_ready will stay 0: the
            // warning appears and save remains disabled.
            FrameShow(Child(kTempltSaveChildWarning), 1);
            FrameSend(Child(kTempltSaveChildList), kTempltListMsgSetAgent, 0, 0);
            RefreshButtons();
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        static const uint32_t kButtons[] = {kTempltSaveChildSave, kTempltSaveChildOpen, kTempltSaveChildReload, kTempltSaveChildClose};
        // The label and the name's edit box along the top; below them the list, the summary and
        // the button area from left to right.
        const FrameId label = Child(kTempltSaveChildLabel), edit = Child(kTempltSaveChildEdit);
        const FrameSize ls = label ? FrameCalcSize(label, FrameSize{0, 0}) : FrameSize{0, 0};
        const FrameSize es = edit ? FrameCalcSize(edit, FrameSize{w, 0}) : FrameSize{0, 0};
        // Label and edit share one row as tall as the taller of them. For a window 320 high with
        // heights 16 and 24, the row is 24, starts at y 296, and the area below it ends at 296 - 4
        // = 292.
        const float row = std::max(ls.h, es.h);
        if (label) FrameSetRect(label, FramePoint{0, h - row}, FrameSize{ls.w, row});
        if (edit) FrameSetRect(edit, FramePoint{ls.w + kGap, h - row}, FrameSize{std::max(0.0f, w - ls.w - kGap), row});
        const float top = std::max(0.0f, h - row - kGap);
        const float buttons = PlaceButtons(m_frame, kButtons, 4, w, top);
        // The gap is taken off only when a button area exists. The warning and the browser share
        // this remaining width, and the warning's height then becomes the browser's bottom.
        const float rest = std::max(0.0f, w - buttons - (buttons > 0 ? kGap : 0));
        const float bottom = PlaceWarning(Child(kTempltSaveChildWarning), rest);
        PlaceBrowser(Child(kTempltSaveChildList), Child(kTempltSaveChildSummary), rest, bottom, top);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // Asks for two summary widths plus 120, which is 560 by 320 units.
        if (q && q->answer) *q->answer = FrameSize{kSummaryWidth * 2 + 120, 320};
    }

private:
    uint32_t m_kind = kTempltKindSkill;
    // The character the template comes from; 0 when the template was handed over in the record or
    // the hero was deactivated.
    uint32_t m_agent = 0;
    // 1 once m_skill or m_equip (by m_kind) holds the template to save. It gates the save button,
    // the preview and Save itself, and is not set back to 0.
    uint32_t m_ready = 0;
    // Copied at creation, because the warning and the title need the name as text and don't look
    // it up again.
    std::wstring m_name;
    AcctSkillTemplate m_skill{};
    AcctEquipmentTemplate m_equip{};

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // The character's inventory (0: none).
    uint32_t Inventory() const { return m_agent && TempltL().InventoryOf ? TempltL().InventoryOf(m_agent) : 0; }

    void TakeRecord() {
        if (TempltTakeEquipRecord(Inventory(), &m_equip)) m_ready = 1;
    }

    // Acts as if the button had been pressed, by sending its event through OnChildNotify. Hidden
    // and disabled buttons are ignored, so Enter in the edit or an action in the list can't save
    // when the button itself wouldn't.
    void Press(uint32_t id) {
        const FrameId b = Child(id);
        if (b && FrameIsShown(b) && FrameIsEnabled(b)) {
            FrameNotifyRecord rec{};
            rec.childId = id;
            rec.code = 6;
            rec.sender = b;
            OnChildNotify(reinterpret_cast<intptr_t>(&rec));
        }
    }
    // RefreshButtons shows either save or open, depending on whether a folder is selected, so
    // Enter triggers whichever of the two is visible.
    void PressDefault() {
        const FrameId save = Child(kTempltSaveChildSave);
        Press(save && FrameIsShown(save) ? kTempltSaveChildSave : kTempltSaveChildOpen);
    }

    // Carries a list selection into the name edit. A template puts its name there, ready to be
    // saved under again; another row with a nonzero id empties the edit; id 0, which the \"..\"
    // row has, leaves the typed text alone.
    void Selected(const TempltListSelection* sel) {
        if (sel && sel->isTemplate == 1) {
            if (const wchar_t* name = AcctCliTemplateGetName(sel->id)) CtlEditSetText(Child(kTempltSaveChildEdit), name);
        } else if (sel && sel->id != 0) {
            CtlEditSetText(Child(kTempltSaveChildEdit), L"");
        }
        Refresh();
    }

    // The typed name: "folder\" opens the folder's row, "..\" the ".." row; a stored name
    // selects its template.
    void Typed() {
        const FrameId list = Child(kTempltSaveChildList), edit = Child(kTempltSaveChildEdit);
        std::wstring text = EditText(edit);
        const std::wstring path = ListPath(list);
        // Skips the leading backslash just as TempltJoinName does, so the comparison with stored
        // folder names and the name finally saved agree on the same folder.
        const wchar_t* folder = path.c_str() + (path[0] == L'\\' ? 1 : 0);
        const size_t folderLen = std::wcslen(folder);
        if (!text.empty() && text.back() == L'\\') {
            text.pop_back();
            // Here ~0u means not found, because 0 is a valid answer: the row that leads up.
            uint32_t cursor = 0, found = ~0u;
            while (found == ~0u && AcctCliTemplateNextFolder(m_kind, folder, &cursor)) {
                const wchar_t* name = AcctCliTemplateGetFolderName(cursor);
                // The current folder must match exactly as a prefix, while the part after it
                // ignores case. In folder "War\", typing "pvp\" finds the stored "War\PvP", whose
                // tail from unit 4 on is "PvP".
                if (name && std::wcsncmp(name, folder, folderLen) == 0 && _wcsicmp(name + folderLen, text.c_str()) == 0)
                    found = cursor;
            }
            // At the top level there is no folder to go up to, so ".." counts only when the
            // current path isn't empty.
            if (found == ~0u && text == L".." && folderLen > 0) found = 0;
            // An unknown folder leaves both the typed text and the selection as they are, so the
            // user can go on editing.
            if (found == ~0u) return;
            const TempltListSelection sel{found, 0};
            FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&sel), 0);
            CtlEditSetText(edit, L"");
        } else {
            // Template ids start above 0, as the cursor begins there, so 0 can serve as not found
            // in this search. The comparison ignores case: typing "axe" selects a stored "Axe".
            uint32_t cursor = 0, found = 0;
            while (!found && AcctCliTemplateNext(m_kind, folder, &cursor))
                if (_wcsicmp(AcctCliTemplateGetName(cursor), text.c_str()) == 0) found = cursor;
            const TempltListSelection sel{found, found ? 1u : 0u};
            // When the text matches no template, a selection left from earlier is dropped;
            // otherwise the list would still point at a template that the name no longer means.
            // With nothing selected no message is sent.
            if (found) FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&sel), 0);
            else if (ListSelection(list).isTemplate != 2) FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&kNone), 0);
        }
        Refresh();
    }
    // Sent to the list when the typed name matches no template. Its id can't be 0, because a
    // selection of {0, 0} names the ".." row.
    static constexpr TempltListSelection kNone{~0u, 0};

    void Refresh() {
        RefreshButtons();
        RefreshSummary();
    }
    // Save and open replace each other by selection: a folder shows open and hides save. Save is
    // enabled only with a captured template, no folder selected and a name that isn't empty, which
    // is why each change to the edit or the list has to come through here.
    void RefreshButtons() {
        const TempltListSelection sel = ListSelection(Child(kTempltSaveChildList));
        const uint32_t folder = ShowFolderButton(Child(kTempltSaveChildOpen), sel);
        if (const FrameId save = Child(kTempltSaveChildSave)) {
            FrameShow(save, folder ? 0 : 1);
            FrameEnable(save, m_ready && !folder && !EditText(Child(kTempltSaveChildEdit)).empty() ? 1 : 0);
        }
    }
    void RefreshSummary() {
        const FrameId summary = Child(kTempltSaveChildSummary);
        if (!summary) return;
        // The typed name, else whose skills or equipment these are, else "none".
        const std::wstring typed = EditText(Child(kTempltSaveChildEdit));
        // The title is held in a string of its own, so it stays valid through the send whichever
        // of the three texts was chosen.
        const std::wstring title = !typed.empty() ? TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1),
                                                                     typed.c_str(), uint32_t(kTextParamEnd))
                                   : m_agent      ? TempltCharacterTitle(m_kind, m_name.c_str())
                                                  : TextEncode(kTextNone);
        FrameSend(summary, kTempltSummaryMsgTitle, reinterpret_cast<intptr_t>(title.c_str()), 0);
        // Until a template is captured, id 0 is sent to empty the summary. After that the record
        // itself is shown, since it has no stored id yet.
        if (!m_ready) FrameSend(summary, kTempltSummaryMsgTemplate, 0, 0);
        else if (m_kind == kTempltKindEquip) FrameSend(summary, kTempltSummaryMsgEquip, reinterpret_cast<intptr_t>(&m_equip), 0);
        else FrameSend(summary, kTempltSummaryMsgSkill, reinterpret_cast<intptr_t>(&m_skill), 0);
    }

    // Joins the list's current folder with the typed name, stores the captured template under it
    // and reports the outcome in chat.
    void Save() {
        const std::wstring typed = EditText(Child(kTempltSaveChildEdit));
        std::wstring name;
        // These defaults cover the cases in which the store isn't called: no template, no text or
        // a name that is too long all end in the general failure text.
        uint32_t result = kAcctTemplateBadName, ok = 0;
        if (m_ready && !typed.empty() && TempltJoinName(ListPath(Child(kTempltSaveChildList)).c_str(), typed.c_str(), &name))
            ok = m_kind == kTempltKindEquip ? AcctCliTemplateSaveEquipment(0, name.c_str(), m_equip, &result)
                                            : AcctCliTemplateSaveSkill(0, name.c_str(), m_skill, &result);
        const TextId text = ok ? kTempltTextSaved : result == kAcctTemplateFileError ? kTempltTextSaveFileError : kTempltTextSaveFailed;
        // Names the template by its full path, such as "War\Axe". TempltJoinName empties name when
        // it refuses, and the message then falls back to what was typed.
        Chat(TextEncodeParams(text, uint32_t(kTextParamCoded1), TempltKindName(0, m_kind), uint32_t(kTextParamStr1 + 1),
                              (name.empty() ? typed : name).c_str(), uint32_t(kTextParamEnd)));
    }
};

// ---- The load window -------------------------------------------------------------------------

class CTempltLoad : public CUiFrame {
public:
    // Takes the kind and the character from the first two words of the record. With a bad record
    // the agent stays 0, so the window opens but can't load anything.
    void OnCreate(intptr_t argument) override {
        const uint32_t* words = Words(argument);
        if (words && words[0] <= kTempltKindEquip) {
            m_kind = words[0];
            m_agent = words[1];
        } else {
            LogPrintfA(LogProblem, "Templates: load window without a kind\n");
        }
        m_name = AgentName(m_agent);
        const FrameId f = m_frame;
        Button(f, kTempltLoadChildClose, kTextClose);
        Button(f, kTempltLoadChildLoad, kTextLoad);
        FrameShow(Button(f, kTempltLoadChildOpen, kTextOpenFolder), 0);
        Button(f, kTempltLoadChildReload, kTextReload);
        const FrameId list = FrameCreate(f, 0, kTempltLoadChildList, &TempltListProc, 0, nullptr);
        const FrameId summary = FrameCreate(f, kSummaryStyle, kTempltLoadChildSummary, &TempltSummaryProc, 0, nullptr);
        Warning(f, kTempltLoadChildWarning, kTextLoadWarning, m_name);
        if (list) {
            FrameSend(list, kTempltListMsgSetAgent, m_agent, 0);
            FrameSend(list, kTempltListMsgSetKind, m_kind, 0);
        }
        if (summary) FrameSend(summary, kTempltSummaryMsgAgent, m_agent, 0);
        // Runs after the list has its agent and kind, because the state of the load button follows
        // from the list's selection.
        RefreshButtons();
        FrameSubscribe(f, kUiHeroDeactivated);
        FrameSubscribe(f, kUiPartyWaiting);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kTempltLoadChildClose:
            if (n->code == 6) FrameDestroy(m_frame);
            break;
        case kTempltLoadChildLoad:
            if (n->code == 6) {
                // Apply reads the selection from the list, so it must come before the window is
                // destroyed. The window closes whether or not the template could be read.
                Apply();
                FrameDestroy(m_frame);
            }
            break;
        case kTempltLoadChildOpen:
            if (n->code == 6) {
                FrameSend(Child(kTempltLoadChildList), kTempltListMsgOpen, 0, 0);
                RefreshButtons();
            }
            break;
        case kTempltLoadChildReload:
            if (n->code == 6) FrameSend(Child(kTempltLoadChildList), kTempltListMsgReload, 0, 0);
            break;
        case kTempltLoadChildList:
            if (n->code == 6) {
                RefreshButtons();
            } else if (n->code == 7) {
                const FrameId load = Child(kTempltLoadChildLoad);
                // An activation in the list counts only when the load button could be pressed too,
                // so a template that the character can't use isn't applied this way.
                if (load && FrameIsShown(load) && FrameIsEnabled(load)) {
                    Apply();
                    FrameDestroy(m_frame);
                    return;
                }
            } else if (n->code == 8) {
                RefreshButtons();
                const auto* sel = reinterpret_cast<const TempltListSelection*>(n->wparam);
                // Only a template changes the preview; selecting a folder leaves the last one on
                // show.
                if (sel && sel->isTemplate == 1) FrameSend(Child(kTempltLoadChildSummary), kTempltSummaryMsgTemplate, sel->id, 0);
            }
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        if (code == kUiPartyWaiting) {
            // The party's waiting state is part of what enables loading skills, so the button is
            // worked out again whenever that notice arrives.
            RefreshButtons();
            return;
        }
        if (code == kUiHeroDeactivated && words && m_agent && words[1] == m_agent) {
            // Loading needs a living target, unlike saving, so the window warns in every case.
            // With the agent at 0, RefreshButtons disables load and Apply returns at once, and the
            // list and the summary are told to drop the character as well.
            m_agent = 0;
            FrameShow(Child(kTempltLoadChildWarning), 1);
            FrameSend(Child(kTempltLoadChildList), kTempltListMsgSetAgent, 0, 0);
            FrameSend(Child(kTempltLoadChildSummary), kTempltSummaryMsgAgent, 0, 0);
            RefreshButtons();
        }
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        static const uint32_t kButtons[] = {kTempltLoadChildLoad, kTempltLoadChildOpen, kTempltLoadChildReload, kTempltLoadChildClose};
        // The list, the summary and the button area from left to right.
        const float buttons = PlaceButtons(m_frame, kButtons, 4, w, h);
        const float rest = std::max(0.0f, w - buttons - (buttons > 0 ? kGap : 0));
        const float bottom = PlaceWarning(Child(kTempltLoadChildWarning), rest);
        PlaceBrowser(Child(kTempltLoadChildList), Child(kTempltLoadChildSummary), rest, bottom, h);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // Asks for 560 by 300 units, lower than the save window, which also has a name row.
        if (q && q->answer) *q->answer = FrameSize{kSummaryWidth * 2 + 120, 300};
    }

private:
    uint32_t m_kind = kTempltKindNone;
    uint32_t m_agent = 0;
    std::wstring m_name;

    FrameId Child(uint32_t id) const { return FrameGetChild(m_frame, id); }

    // Works out from the selection whether load shows, whether it is enabled and what its tooltip
    // says. The selected template is read from the store each time and checked against the
    // character, so the answer follows changes made since the last call.
    void RefreshButtons() {
        const TempltListSelection sel = ListSelection(Child(kTempltLoadChildList));
        const uint32_t folder = ShowFolderButton(Child(kTempltLoadChildOpen), sel);
        const FrameId load = Child(kTempltLoadChildLoad);
        if (!load) return;
        FrameShow(load, folder ? 0 : 1);
        if (folder) return;
        uint32_t enabled = 0;
        CodedString refusal = nullptr;
        // Without a template, a character and a known kind the button stays disabled, and no
        // reason is given.
        if (sel.isTemplate == 1 && m_agent && m_kind <= kTempltKindEquip) {
            uint32_t reasons = 0, result = 0;
            if (m_kind == kTempltKindEquip) {
                AcctEquipmentTemplate t;
                uint32_t profession = kTempltProfessionNone;
                if (AcctCliTemplateLoadEquipment(sel.id, &t, &result)) {
                    // When the check fails, its reasons are turned into the tooltip text. A
                    // template that can't even be read skips this step, leaving the button
                    // disabled without a tooltip.
                    enabled = TempltCheckEquip(m_agent, t, &reasons, &profession);
                    if (!enabled) refusal = TempltDescribeBlock(m_agent, reasons, profession, 0);
                }
            } else {
                AcctSkillTemplate t;
                if (AcctCliTemplateLoadSkill(sel.id, &t, &result)) {
                    enabled = TempltCheckSkill(m_agent, t, &reasons);
                    // The description uses the template's own two professions, whereas equipment
                    // passes the one that its check returned and 0 for the second.
                    if (!enabled) refusal = TempltDescribeBlock(m_agent, reasons, t.primary, t.secondary);
                    // A waiting party refuses the load without the template being at fault.
                    if (PartyCliIsWaiting()) enabled = 0;
                }
            }
        }
        FrameEnable(load, enabled);
        // The size is in bytes and includes the terminator: a text of 10 units at 2 bytes each
        // counts 22. Without a refusal the tooltip is cleared, or the reason for the previous
        // selection would remain.
        if (refusal) FrameSetTooltip(load, 0, &UiTipTextProc, refusal, uint32_t((std::wcslen(refusal) + 1) * sizeof(wchar_t)));
        else FrameClearTooltip(load);
    }

    // Reads the selected template again by id, applies it to the character and reports in chat. A
    // failed read applies nothing, and its result picks among three failure texts.
    void Apply() {
        const TempltListSelection sel = ListSelection(Child(kTempltLoadChildList));
        // A folder, an empty selection or a deactivated hero ends here without a chat line.
        if (sel.isTemplate != 1 || !m_agent) return;
        uint32_t result = kAcctTemplateNotValid, ok = 0;
        if (m_kind == kTempltKindEquip) {
            AcctEquipmentTemplate t;
            if ((ok = AcctCliTemplateLoadEquipment(sel.id, &t, &result)) != 0) TempltApplyEquip(m_agent, t);
        } else {
            AcctSkillTemplate t;
            if ((ok = AcctCliTemplateLoadSkill(sel.id, &t, &result)) != 0) TempltApplySkill(m_agent, t);
        }
        const TextId text = ok ? kTempltTextLoaded
                               : result == kAcctTemplateNotValid ? kTempltTextLoadNotValid
                               : result == kAcctTemplateFileError ? kTempltTextLoadFileError : kTempltTextLoadFailed;
        const wchar_t* name = AcctCliTemplateGetName(sel.id);
        Chat(TextEncodeParams(text, uint32_t(kTextParamCoded1), TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), m_name.c_str(), uint32_t(kTextParamEnd)),
                              uint32_t(kTextParamCoded1 + 1), TempltKindName(0, m_kind), uint32_t(kTextParamStr3), name ? name : L"",
                              uint32_t(kTextParamEnd)));
    }
};

// ---- The manage window, its pages and the rename dialog ---------------------------------------

class CTempltRename : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument slot holds the template's id itself, not the address of a record. An id of
        // 0 makes Rename do nothing.
        m_entry = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        const FrameId f = m_frame;
        Button(f, kTempltRenameChildCancel, kTextClose);
        // Starts disabled because the edit is empty; the edit's change event enables it as soon as
        // there is text and disables it again when the text is removed.
        FrameEnable(Button(f, kTempltRenameChildRename, kTextRename), 0);
        if (const FrameId edit = FrameCreate(f, 0x100, kTempltRenameChildEdit, &UiEditHostProc, 0, nullptr)) {
            FrameSend(edit, 74, kTempltPathMax, 0);
            FrameSetFocus(edit);
        }
        if (const FrameId label = FrameCreate(f, 0, kTempltRenameChildLabel, &CtlTextProc, 0, nullptr))
            CtlTextSetText(label, TextEncode(kTextRenameLabel));
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kTempltRenameChildCancel:
            if (n->code == 6) FrameDestroy(m_frame);
            break;
        case kTempltRenameChildRename:
            if (n->code == 6) {
                // Rename has to read the edit and ask the page before the dialog is destroyed. The
                // dialog closes on failure too, with the reason left to the chat line.
                Rename();
                FrameDestroy(m_frame);
            }
            break;
        case kTempltRenameChildEdit:
            if (n->code == kCtlEditNotifyChanged)
                FrameEnable(FrameGetChild(m_frame, kTempltRenameChildRename), EditText(n->sender).empty() ? 0 : 1);
            break;
        default: return;
        }
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        static const uint32_t kButtons[] = {kTempltRenameChildRename, kTempltRenameChildCancel};
        TempltPlaceButtonRow(m_frame, kButtons, 2, w);
        // Label and edit are stacked from the top downwards. At height 100 with heights 16 and 24
        // they land at y 84 and 60, above the button row at y 0.
        float y = h;
        for (uint32_t id : {kTempltRenameChildLabel, kTempltRenameChildEdit}) {
            const FrameId c = FrameGetChild(m_frame, id);
            if (!c) continue;
            const FrameSize s = FrameCalcSize(c, FrameSize{w, 0});
            y -= s.h;
            FrameSetRect(c, FramePoint{0, y}, FrameSize{w, s.h});
        }
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{300, 100};
    }

private:
    uint32_t m_entry = 0;

    // Renames within the folder the page is showing. The dialog knows only the template's id, so
    // it fetches folder and kind from the page through two notifications, answered while
    // FrameNotify runs.
    void Rename() {
        if (!m_entry) return;
        // The page answers the folder and the kind.
        wchar_t folder[kTempltPathMax] = {};
        // The page writes through this pointer, so the buffer must hold kTempltPathMax units, the
        // size the page assumes. It starts zeroed: with no answer the folder is empty and the name
        // goes to the top level.
        FrameNotify(m_frame, 6, reinterpret_cast<intptr_t>(folder), 0);
        folder[kTempltPathMax - 1] = 0;
        uint32_t kind = 0;
        FrameNotify(m_frame, 7, reinterpret_cast<intptr_t>(&kind), 0);
        const std::wstring typed = EditText(FrameGetChild(m_frame, kTempltRenameChildEdit));
        const wchar_t* oldName = AcctCliTemplateGetName(m_entry);
        // The old name is copied before the rename, because the chat line needs it afterwards and
        // the store's entry may by then hold the new one.
        const std::wstring old = oldName ? oldName : L"";
        std::wstring name;
        // The message is chosen by result, and 3 leads to the renamed text. A refused join doesn't
        // touch this starting value, so the branch below turns a 3 after a failure into
        // kAcctTemplateBadName; otherwise a failure would be announced as a rename.
        uint32_t result = 3;
        if (!TempltJoinName(folder, typed.c_str(), &name) || !AcctCliTemplateRename(m_entry, name.c_str(), &result))
            result = result == 3 ? kAcctTemplateBadName : result;
        if (result == 3)
            Chat(TextEncodeParams(kTempltTextRenamed, uint32_t(kTextParamCoded1), TempltKindName(0, kind), uint32_t(kTextParamStr1 + 1),
                                  old.c_str(), uint32_t(kTextParamStr3), typed.c_str(), uint32_t(kTextParamEnd)));
        else
            Chat(TextEncodeParams(kTempltTextRenameFailed, uint32_t(kTextParamCoded1), TempltKindName(0, kind),
                                  uint32_t(kTextParamStr1 + 1), old.c_str(), uint32_t(kTextParamEnd)));
    }
};

class CTempltManagePage : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const uint32_t kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        // An unknown kind falls back to skills, so the list and the answer given to the rename
        // dialog have a usable kind.
        m_kind = kind <= kTempltKindEquip ? kind : kTempltKindSkill;
        const FrameId f = m_frame;
        Button(f, kTempltPageChildClose, kTextManageClose);
        FrameEnable(Button(f, kTempltPageChildDelete, kTextDelete), 0);
        FrameShow(Button(f, kTempltPageChildOpen, kTextOpenFolder), 0);
        Button(f, kTempltPageChildReload, kTextReload);
        FrameEnable(Button(f, kTempltPageChildRename, kTextRename), 0);
        if (const FrameId list = FrameCreate(f, 0, kTempltPageChildList, &TempltListProc, 0, nullptr))
            FrameSend(list, kTempltListMsgSetKind, m_kind, 0);
        RefreshButtons();
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        const FrameId list = FrameGetChild(m_frame, kTempltPageChildList);
        switch (n->childId) {
        case kTempltPageChildClose:
            // The page doesn't close itself. Its notification passes through the page control to
            // the manage window, which destroys the whole window.
            if (n->code == 6) FrameNotify(m_frame, 6, 0, 0);
            break;
        case kTempltPageChildDelete:
            if (n->code == 6) Delete();
            break;
        case kTempltPageChildOpen:
            if (n->code == 6) {
                FrameSend(list, kTempltListMsgOpen, 0, 0);
                RefreshButtons();
            }
            break;
        case kTempltPageChildReload:
            if (n->code == 6) FrameSend(list, kTempltListMsgReload, 0, 0);
            break;
        case kTempltPageChildRename:
            if (n->code == 6) {
                const TempltListSelection sel = ListSelection(list);
                // Rename needs a selected template, and an open dialog blocks a second one, since
                // both would use the same child id.
                if (sel.isTemplate == 1 && !FrameGetChild(m_frame, kTempltPageChildDialog)) {
                    if (const FrameId d = FrameCreate(m_frame, 0, kTempltPageChildDialog, &TempltRenameProc, sel.id, nullptr)) {
                        FramePushProc(d, &UiCtlDlgProc, kUiDlgCloseButton | kUiDlgCaption);
                        // The title shows the name as it is now; the edit itself starts empty and
                        // takes the new name.
                        const wchar_t* old = AcctCliTemplateGetName(sel.id);
                        FrameSetTitle(d, TextEncodeParams(kTextRenameTitle, uint32_t(kTextParamStr1), old ? old : L"", uint32_t(kTextParamEnd)));
                        FrameSetFocus(FrameGetChild(d, kTempltRenameChildEdit));
                    }
                }
            }
            break;
        case kTempltPageChildList:
            if (n->code == 6 || n->code == 8) RefreshButtons();
            break;
        case kTempltPageChildDialog:
            // Answers the dialog's questions: code 6 asks for the current folder, code 7 for the
            // kind, each with a pointer to write to. A null pointer is skipped, so a code without
            // a buffer does no harm.
            if (n->code == 6 && n->wparam) {
                const std::wstring path = ListPath(list);
                // Copies at most kTempltPathMax - 1 units and relies on the caller for the
                // terminator if the path is that long; the dialog sets the last unit to 0 itself.
                std::wcsncpy(reinterpret_cast<wchar_t*>(n->wparam), path.c_str(), kTempltPathMax - 1);
            } else if (n->code == 7 && n->wparam) {
                *reinterpret_cast<uint32_t*>(n->wparam) = m_kind;
            }
            break;
        default: return;
        }
        n->result = 1;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        static const uint32_t kButtons[] = {kTempltPageChildDelete, kTempltPageChildOpen, kTempltPageChildRename,
                                            kTempltPageChildReload, kTempltPageChildClose};
        // The list and the button area from left to right.
        const float buttons = PlaceButtons(m_frame, kButtons, 5, w, h);
        PlaceBrowser(FrameGetChild(m_frame, kTempltPageChildList), 0, std::max(0.0f, w - buttons - (buttons > 0 ? kGap : 0)), 0, h);
        if (const FrameId d = FrameGetChild(m_frame, kTempltPageChildDialog)) {
            const FrameSize s = FrameCalcSize(d, FrameSize{0, 0});
            // Centres the dialog in the page: 300 wide in a page of 360 gives x 30. When it is
            // larger than the page, the clamp keeps its lower left corner inside.
            FrameSetRect(d, FramePoint{std::max(0.0f, (w - s.w) / 2), std::max(0.0f, (h - s.h) / 2)}, s);
        }
    }

private:
    uint32_t m_kind = kTempltKindSkill;

    void RefreshButtons() {
        const TempltListSelection sel = ListSelection(FrameGetChild(m_frame, kTempltPageChildList));
        const uint32_t folder = ShowFolderButton(FrameGetChild(m_frame, kTempltPageChildOpen), sel);
        if (const FrameId del = FrameGetChild(m_frame, kTempltPageChildDelete)) {
            FrameShow(del, folder ? 0 : 1);
            // Deleting asks for no confirmation, so the button is enabled only while a template is
            // selected.
            FrameEnable(del, !folder && sel.isTemplate == 1 ? 1 : 0);
        }
        FrameEnable(FrameGetChild(m_frame, kTempltPageChildRename), folder ? 0 : 1);
    }

    // Deleting asks nothing: the store's announcement removes the row.
    void Delete() {
        const TempltListSelection sel = ListSelection(FrameGetChild(m_frame, kTempltPageChildList));
        if (sel.isTemplate != 1) return;
        const wchar_t* stored = AcctCliTemplateGetName(sel.id);
        // Name, location and kind are taken before the delete, since the chat line needs them when
        // the entry no longer exists.
        const std::wstring name = stored ? stored : L"";
        const uint32_t location = AcctCliTemplateGetLocation(sel.id), kind = AcctCliTemplateGetKind(sel.id);
        // The starting value covers a failure that leaves result unset: it leads to the general
        // failure text and not to the file error.
        uint32_t result = kAcctTemplateNotValid;
        const uint32_t ok = AcctCliTemplateDelete(sel.id, &result);
        const TextId text = ok ? kTempltTextDeleted : result == kAcctTemplateFileError ? kTempltTextDeleteFileError : kTempltTextDeleteFailed;
        Chat(TextEncodeParams(text, uint32_t(kTextParamCoded1), TempltKindName(location, kind), uint32_t(kTextParamStr1 + 1),
                              name.c_str(), uint32_t(kTextParamEnd)));
        // The selection may have changed with the deleted row, so delete, open and rename are set
        // again from what the list reports now.
        RefreshButtons();
    }
};

class CTempltManage : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const uint32_t* words = Words(argument);
        // Anything but equipment, a missing record included, opens on skills.
        const uint32_t kind = words && words[0] == kTempltKindEquip ? kTempltKindEquip : kTempltKindSkill;
        const FrameId pages = FrameCreate(m_frame, 0, kTempltManageChildPages, &CtlPageProc, 0, nullptr);
        if (!pages) return;
        // The kind serves both as the page's id and as its creation argument. That lets
        // TempltManagePage find a page by kind, and tells the page which templates to list.
        CtlPageAddPage(pages, TextEncode(kTextSkillsPage), 0, int32_t(kTempltKindSkill), &TempltManagePageProc, kTempltKindSkill);
        CtlPageAddPage(pages, TextEncode(kTextEquipPage), 0, int32_t(kTempltKindEquip), &TempltManagePageProc, kTempltKindEquip);
        FrameSend(pages, 77, kind, 0);
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kTempltManageChildPages) return;
        const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->wparam);
        // A page's own notification arrives wrapped by the page control: code 7 outside, with the
        // page's code in the notice. Only the inner 6, sent by a page's close button, ends the
        // window.
        if (n->code == 7 && notice && notice->code == 6) {
            n->result = 1;
            FrameDestroy(m_frame);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (const FrameId pages = FrameGetChild(m_frame, kTempltManageChildPages); rec && pages)
            FrameSetRect(pages, FramePoint{0, 0}, FrameSize{rec->clientWidth, rec->clientHeight});
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        // Fixed at 370 by 200 units; the pages then fill whatever size the window is given.
        if (q && q->answer) *q->answer = FrameSize{kManageWidth, kManageHeight};
    }
};

} // namespace

intptr_t TempltSaveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The subscribed notices are taken out here and passed to OnNotice, and the rest goes on to
    // the shared instance handler. A new subscription in OnCreate needs its code added to this
    // test as well, or OnNotice won't see it.
    if (msg->code == kUiHeroDeactivated || msg->code == kUiItemEquipmentRecord) {
        if (auto* s = Of<CTempltSave>(msg)) s->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CTempltSave>(msg, wparam, lparam);
}

intptr_t TempltLoadProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The load window listens for the party's waiting state instead of equipment records, as it
    // reads stored templates and doesn't capture a character's equipment.
    if (msg->code == kUiHeroDeactivated || msg->code == kUiPartyWaiting) {
        if (auto* s = Of<CTempltLoad>(msg)) s->OnNotice(msg->code, wparam);
        return 0;
    }
    return UiCtlInstanceProc<CTempltLoad>(msg, wparam, lparam);
}

intptr_t TempltManageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CTempltManage>(msg, wparam, lparam);
}

intptr_t TempltManagePageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CTempltManagePage>(msg, wparam, lparam);
}

intptr_t TempltRenameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CTempltRename>(msg, wparam, lparam);
}

// Finds the page frame of a kind inside a manage window, using the kind as the page id given in
// CTempltManage::OnCreate. The result is 0 when the window or its page control is missing, or when
// the control doesn't fill in the answer.
FrameId TempltManagePage(FrameId manage, uint32_t kind) {
    const FrameId pages = manage ? FrameGetChild(manage, kTempltManageChildPages) : 0;
    uint32_t page = 0;
    if (pages) FrameSend(pages, 74, kind, reinterpret_cast<intptr_t>(&page));
    return FrameId(page);
}
