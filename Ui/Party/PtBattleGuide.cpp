// PtBattleGuide: the battle guide window, see PtBattleGuide.h.
#include "Ui/Party/PtBattleGuide.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/Skill/GmCtlSelection.h"

#include <algorithm>
#include <cwchar>
#include <vector>

using AtnUtil::Height;
using AtnUtil::Place;

namespace {

// Lists the battles the party service offers on a battle outpost map and sends the player's choice
// back. Fill turns service records into rows, with PtBattleDescribe supplying the texts, and a
// row's child id is the battle's slot, by which later steps look the battle up again. Selecting a
// row stores its type and refreshes the buttons; starting goes straight to Choose, or for type 7
// through a confirmation dialog first. m_sent joins the ways out, so that closing after a choice
// does not withdraw it. The last type and names are remembered in the game-view context, or in
// file statics while there is none.
const char kSource[] = "PtBattleGuide";

constexpr uint32_t kButtonStyle = 0x20100, kDialogStyle = 0x94000, kEditStyle = 0x2C100, kViewStyle = 0x20000,
                   kHintStyle = 0x100, kTitleStyle = 0x80300;
constexpr TextId kTextCancel = 24, kTextDetails = 63141, kTextLiteral = 8, kTextYes = 25, kTextNo = 26;
constexpr TextId kTextTitleArena = 61770, kTextTitleCompete = 61771;
constexpr TextId kTextHintArena = 59813, kTextHintCompete = 59814;
constexpr TextId kTextConfirmArena = 63142, kTextConfirmCompete = 63143;
constexpr uint32_t kMapArena = 4, kMapCompete = 15;
constexpr uint32_t kDialogAccept = 11;
constexpr uint32_t kNameEditChanged = kCtlEditNotifyChanged, kNameEditEnter = kCtlEditNotifyEnter;
// The list's own codes and the codes inside a row notice overlap: 8 is a selection when it comes
// from the list, but a double click when read from the row notice.
constexpr uint32_t kListDeselected = 7, kListSelected = 8, kListRow = 6, kRowSelect = 7, kRowDouble = 8;
// Private code of PtBattleGuideRead; the answer is written through lparam.
constexpr uint32_t kMsgRead = 95;
constexpr float kButtonMax = 100.0f;

// Row images: four 64 x 64 cells of one 128 x 128 content texture.
constexpr uint32_t kRowImageFile = 283989, kRowImageCell = 64, kRowImagePage = 128, kRowImageCells = 4;
// Shared by all rows. BattleGuideRowProc opens it on first use and closes it with the last row
// frame.
HFrameImageList s_rowImages = HFrameImageList::None;

// Sort codes of battle types 0-7.
constexpr uint32_t kSortCodes[8] = {2, 3, 5, 4, 7, 6, 0, 1};

// What is remembered while no game-view context exists.
uint32_t s_type = kPtBattleTypeNone;
// Index 0 is for map type 4, index 1 for map type 15.
std::wstring s_names[2];

bool IsArena(uint32_t mapType) { return mapType == kMapArena; }

// The length is bounded by the array, so a name that fills it without a terminator is still read
// correctly.
std::wstring NameOf(const PartyCliBattle& b) {
    constexpr size_t kUnits = sizeof b.name / sizeof b.name[0];
    return std::wstring(b.name, wcsnlen(b.name, kUnits));
}

// Wraps a plain string as coded text, for controls that take coded text only.
CodedString Literal(const std::wstring& s) {
    return TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), s.c_str(), uint32_t(kTextParamEnd));
}

// The remembered name of a map type as wide text.
void StoreName(uint32_t mapType, const std::wstring& name) {
    // Other map types have no name to remember, so the call does nothing.
    if (mapType != kMapArena && mapType != kMapCompete) return;
    if (!GmContextExists()) {
        s_names[IsArena(mapType) ? 0 : 1] = name;
        return;
    }
    // Each of the two map types has its own buffer, so a name typed on one does not replace the
    // other's.
    Array<uint16_t>& a = IsArena(mapType) ? GmContextGet()->text1 : GmContextGet()->text2;
    a.Truncate(0);
    for (wchar_t c : name) a.Add(uint16_t(c));
    // The terminator is stored too. An empty name thus leaves a single 0, which
    // PtBattleRememberedName reads back as empty.
    a.Add(0);
}

// Writes to one place only. A type stored without a context is not carried over when a context
// appears, since reading makes the same choice.
void StoreType(uint32_t type) {
    if (GmContextExists()) GmContextGet()->professionFilter = type;
    else s_type = type;
}

// The battle the service lists under an id now (null when it went or is not available).
const PartyCliBattle* Listed(uint32_t id) {
    // Walks the service's list from the start on each call; a cursor of 0 begins the walk.
    uint32_t cursor = 0;
    while (const PartyCliBattle* b = PartyCliNextBattle(&cursor))
        if (b->slot == id) return b;
    return nullptr;
}

// Row order: by sort code, then name, then id; a row whose battle went sorts first.
uint32_t RowAfter(FrameId a, FrameId b) {
    const PartyCliBattle* x = PartyCliGetBattle(FrameGetChildId(a));
    const PartyCliBattle* y = PartyCliGetBattle(FrameGetChildId(b));
    // Logging is off because sorting compares the same rows many times. Type 6 has code 0, type 7
    // code 1 and type 0 code 2, so they come in that order.
    const uint32_t cx = x ? PtBattleSortCode(x->type, false) : 0, cy = y ? PtBattleSortCode(y->type, false) : 0;
    if (cx != cy) return cx > cy ? 1 : 0;
    // A vanished battle shares code 0 with type 6; its empty name is what puts it ahead.
    const std::wstring nx = x ? NameOf(*x) : std::wstring(), ny = y ? NameOf(*y) : std::wstring();
    if (nx != ny) return nx > ny ? 1 : 0;
    // Ids differ between rows, so two rows with equal names still have a fixed order.
    return FrameGetChildId(a) > FrameGetChildId(b) ? 1 : 0;
}

// ---- Row -----------------------------------------------------------------------------------------

class CBattleGuideRowFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        m_battle = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : 0;
        FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0xFFFFFFFFu);
        const CtlImageListImage image{s_rowImages, 0};
        FrameCreate(m_frame, 0x300, kPtBattleRowChildImage, &CtlImageListProc, reinterpret_cast<intptr_t>(&image),
                    nullptr);
        // Layer -1 puts the marker behind the image and the texts, although it covers the whole
        // row.
        if (const FrameId marker = FrameCreate(m_frame, 0, kPtBattleRowChildHighlight, &GmCtlSelectionProc, 0, nullptr))
            FrameSetLayer(marker, -1);
        // Both texts start from a null string; message 89 fills them right after the row was
        // added.
        const wchar_t* none = nullptr;
        FrameCreate(m_frame, 0, kPtBattleRowChildDescription, &CtlTextMlProc, reinterpret_cast<intptr_t>(&none), nullptr);
        if (const FrameId title = FrameCreate(m_frame, kTitleStyle, kPtBattleRowChildTitle, &CtlTextMlProc,
                                              reinterpret_cast<intptr_t>(&none), nullptr))
            FrameSetTextStyle(title, 8);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        // 71 turns the selection marker on and 70 turns it off.
        case 70:
        case 71:
            if (const FrameId marker = FrameGetChild(m_frame, kPtBattleRowChildHighlight))
                CtlSend71(marker, msg->code == 71 ? 1 : 0);
            return 0;
        case 89: // the row's texts (a PtBattleRowTexts*)
            // The record belongs to the sender and lives only during the send, so nothing here
            // keeps a pointer to it.
            if (const auto* t = reinterpret_cast<const PtBattleRowTexts*>(wparam)) {
                if (const FrameId c = FrameGetChild(m_frame, kPtBattleRowChildTitle)) CtlTextMlSetText(c, t->title.c_str());
                if (const FrameId c = FrameGetChild(m_frame, kPtBattleRowChildDescription))
                    CtlTextMlSetText(c, t->description.c_str());
                if (const FrameId c = FrameGetChild(m_frame, kPtBattleRowChildImage)) CtlSend72(c, t->image);
                // New texts can wrap to another number of lines, so both the row's height and the
                // places inside it are worked out again.
                FrameInvalidateSize(m_frame);
                FrameInvalidateLayout(m_frame);
            }
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgMouseDown) {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (!m || m->button != 0) return;
            // Selection is reported before the double click, so that the window acts on the row
            // just clicked and not on the one selected before.
            FrameNotify(m_frame, kRowSelect, 0, 0);
            if (m->doubleClick & 1) FrameNotify(m_frame, kRowDouble, 0, 0);
        } else if (code == kFrameMsgMouseHover) {
            if (const FrameId marker = FrameGetChild(m_frame, kPtBattleRowChildHighlight)) CtlSend70(marker, wparam);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        // y grows upwards: image and title hang from the top edge, the description follows below
        // the title.
        const float w = r->clientWidth, h = r->clientHeight, m = Margin();
        Place(FrameGetChild(m_frame, kPtBattleRowChildHighlight), 0, 0, w, h);
        Place(FrameGetChild(m_frame, kPtBattleRowChildImage), m, h - m - float(kRowImageCell), float(kRowImageCell),
              float(kRowImageCell));
        // With a font height of 16 the margin is 8. A row 300 wide puts the texts at x 80 and
        // leaves them 300 - 80 - 8 = 212.
        const float x = m + float(kRowImageCell) + m, tw = std::max(0.0f, w - x - m);
        const FrameId title = FrameGetChild(m_frame, kPtBattleRowChildTitle);
        const float th = Height(title, tw);
        Place(title, x, h - m - th, tw, th);
        const FrameId desc = FrameGetChild(m_frame, kPtBattleRowChildDescription);
        const float dh = Height(desc, tw);
        Place(desc, x, h - m - th - dh, tw, dh);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        // Must give the same text width as OnLayout, or the measured height would not fit the
        // wrapped text: 300 - 24 - 64 = 212 again.
        const float m = Margin(), tw = std::max(0.0f, q->availableWidth - 3 * m - float(kRowImageCell));
        const float text = Height(FrameGetChild(m_frame, kPtBattleRowChildTitle), tw) +
                           Height(FrameGetChild(m_frame, kPtBattleRowChildDescription), tw);
        *q->answer = FrameSize{q->availableWidth, std::max(text, float(kRowImageCell)) + 2 * m};
    }

private:
    // Half the font height, so spacing grows with the text.
    float Margin() const { return FrameGetFontHeight(m_frame) / 2; }

    uint32_t m_battle = 0;
};

// ---- The window ----------------------------------------------------------------------------------

class CBattleGuideFrame : public CCtlInstance {
public:
    // Order matters: the list gets its compare function before Fill adds rows, the remembered type
    // can be selected only once rows exist, and Refresh then reads that selection.
    void OnCreate(intptr_t) {
        m_mapType = MissionCliGetMapType();
        // Decided once here; Fill lists nothing while it is false, though the window still opens
        // with its controls.
        m_outpost = PtMapIsBattleOutpost() != 0;
        if (!m_outpost)
            LogReport(LogProblem, kSource, __LINE__, "map type %u is no battle outpost; no battles are listed", m_mapType);
        FrameCreate(m_frame, kButtonStyle, kPtBattleChildStart, &UiCtlBtnProc, 0, nullptr);
        FrameCreate(m_frame, kButtonStyle, kPtBattleChildCancel, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
        FrameCreate(m_frame, kButtonStyle, kPtBattleChildDetails, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextDetails)), nullptr);
        // Only a battle outpost's map type gives the box a length; elsewhere nothing is listed and
        // the box keeps the edit's own limit.
        if (const FrameId edit = FrameCreate(m_frame, kEditStyle, kPtBattleChildName, &UiEditHostProc, 0, nullptr))
            if (const uint32_t max = PtBattleNameMax(m_mapType)) CtlSend74(edit, max);
        const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
        if (const FrameId view = FrameCreate(m_frame, kViewStyle, kPtBattleChildList, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr)) {
            FramePushProc(view, &UiPanelSkinProc, kUiPanelDark);
            if (const FrameId list = CtlViewGetContent(view)) {
                FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
                CtlSend84(list, reinterpret_cast<intptr_t>(&RowAfter));
            }
        }
        FrameCreate(m_frame, kHintStyle, kPtBattleChildHint, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(IsArena(m_mapType) ? kTextHintArena : kTextHintCompete)),
                    nullptr);
        Fill();
        if (const FrameId edit = Edit()) {
            // The box's length counts its terminator.
            const uint32_t max = PtBattleNameMax(m_mapType);
            // A maximum of 20 would keep 19 characters. A maximum of 0, on other map types, leaves
            // the box empty.
            const std::wstring name = PtBattleRememberedName(m_mapType).substr(0, max ? max - 1 : 0);
            CtlEditSetText(edit, name.c_str());
        }
        SelectRemembered();
        FrameSetTitle(m_frame, TextEncode(IsArena(m_mapType) ? kTextTitleArena : kTextTitleCompete));
        Refresh();
        FrameSubscribe(m_frame, kUiTournamentChangedCode);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kUiTournamentChangedCode:
            // Rows are brought up to date first, because DropStaleDialog searches the rows and
            // Refresh reads the selection among them.
            Fill();
            DropStaleDialog();
            Refresh();
            return 0;
        case kMsgRead:
            if (auto* out = reinterpret_cast<PtBattleGuideReadout*>(lparam))
                *out = PtBattleGuideReadout{Selected(), m_sent ? 1u : 0u, List()};
            return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgCloseQuery) {
            // Closing withdraws the selection unless a choice or a withdrawal went out already;
            // the service sends 160 only while a battle selection is pending.
            if (!m_sent && PartyCliGetFlag6()) m_sent = PartyCliStopBattleSession() != 0;
            return;
        }
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        switch (n->childId) {
        case kPtBattleChildStart:
            if (n->code == 6) Start();
            return;
        case kPtBattleChildCancel:
            if (n->code == 6) {
                // The stop call stands on the left of the ||, so it is made even when m_sent is
                // already true, and a failed call cannot turn m_sent back to false.
                m_sent = PartyCliStopBattleSession() != 0 || m_sent;
                FrameClose(m_frame);
            }
            return;
        case kPtBattleChildDetails:
            if (n->code == 6) Details();
            return;
        case kPtBattleChildConfirm:
            // The dialog carries the event id as its user value, set in Start.
            if (n->code == kDialogAccept) Confirmed(uint32_t(FrameGetUserValue(n->sender)));
            return;
        case kPtBattleChildName:
            if (n->code == kNameEditChanged) {
                // Remembered with every change, so the name survives however the window is closed.
                // Type 3 needs a name, hence the button is checked again.
                StoreName(m_mapType, Typed());
                RefreshStart();
            } else if (n->code == kNameEditEnter) {
                // Enter goes through the button instead of calling Start directly, so the button's
                // enabled state decides for the keyboard as well.
                if (const FrameId start = FrameGetChild(m_frame, kPtBattleChildStart))
                    if (FrameIsEnabled(start)) CtlCmd70(start);
            }
            return;
        case kPtBattleChildList:
            if (n->code == kListDeselected || n->code == kListSelected) {
                // A deselection, or a battle that is gone, stores the none type; a window opened
                // afterwards then preselects nothing.
                const PartyCliBattle* b = n->code == kListSelected ? PartyCliGetBattle(uint32_t(n->wparam)) : nullptr;
                StoreType(b ? b->type : kPtBattleTypeNone);
                Refresh();
            } else if (n->code == kListRow) {
                // The list wraps a row's notification in its own record. Only the double click is
                // used here; the selection arrives through the list's own codes.
                const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
                if (row && row->code == kRowDouble)
                    if (const FrameId start = FrameGetChild(m_frame, kPtBattleChildStart))
                        if (FrameIsEnabled(start)) CtlCmd70(start);
            }
            return;
        default: return;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        const uint32_t order[3] = {kPtBattleChildCancel, kPtBattleChildStart, kPtBattleChildDetails};
        // A third of the width, but at most 100: 270 gives 90, 600 gives 100.
        const float bw = std::min(kButtonMax, w / 3);
        float bh = 0;
        // The hidden details button is measured too, so the height of the button line does not
        // jump when it appears.
        for (uint32_t c : order) bh = std::max(bh, Height(FrameGetChild(m_frame, c), bw));
        float x = 0;
        for (uint32_t c : order) {
            const FrameId b = FrameGetChild(m_frame, c);
            // x moves on only for shown buttons, so a hidden one leaves no gap.
            if (!b || !FrameIsShown(b)) continue;
            Place(b, x, 0, bw, bh);
            x += bw;
        }
        float bottom = bh + 3;
        const FrameId hint = FrameGetChild(m_frame, kPtBattleChildHint), edit = Edit();
        // Hint and box take a line only while the box is shown; otherwise the list reaches down to
        // the buttons.
        if (edit && FrameIsShown(edit)) {
            FrameSize hs{};
            // Asks the hint for the width it wants, which is then capped at half. In 400 units a
            // hint of 120 leaves the box 400 - 120 - 5 = 275, starting at x 125.
            FrameSizeQuery q{w / 2, 100000.0f, &hs};
            FrameMsgSend(hint, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
            const float hw = std::min(hs.w, w / 2), ew = std::max(0.0f, w - hw - 5);
            const float lh = std::max(Height(hint, hw), Height(edit, ew));
            Place(hint, 0, bottom, hw, lh);
            Place(edit, hw + 5, bottom, ew, lh);
            bottom += lh + 3;
        }
        // Takes what is left above the buttons and the name line, and no less than zero in a
        // window too low for them.
        Place(FrameGetChild(m_frame, kPtBattleChildList), 0, bottom, w, std::max(0.0f, h - bottom));
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        // Takes all the room it is offered; the list absorbs the difference.
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    static constexpr uint32_t kUiTournamentChangedCode = 0x10000113;

    FrameId Edit() const { return FrameGetChild(m_frame, kPtBattleChildName); }
    // The list is the content of the view child, not a direct child of the window.
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frame, kPtBattleChildList);
        return view ? CtlViewGetContent(view) : 0;
    }
    // 0 means nothing is selected, which is why Fill refuses a battle in slot 0.
    uint32_t Selected() const {
        CtlFrameListSelection s{};
        if (const FrameId list = List()) CtlFrameListGetSelection(list, &s);
        return s.selected ? s.childId : 0;
    }
    const PartyCliBattle* SelectedBattle() const {
        const uint32_t id = Selected();
        return id ? PartyCliGetBattle(id) : nullptr;
    }
    std::wstring Typed() const {
        const uint32_t max = PtBattleNameMax(m_mapType);
        // One element more than the maximum and filled with zeros, so the buffer is terminated
        // even if the box is missing. With a maximum of 0 the result is empty.
        std::vector<wchar_t> buffer(size_t(max) + 1, 0);
        if (const FrameId edit = Edit()) CtlEditGetText(edit, max + 1, buffer.data());
        return std::wstring(buffer.data(), wcsnlen(buffer.data(), max));
    }

    // Rows for every listed battle but types 8 and 9; rows whose battle went are dropped; the
    // selection stays with its battle while it is listed.
    void Fill() {
        const FrameId list = List();
        if (!list) return;
        // The ids are collected before any row is touched, because the search continues from the
        // last id and removing that row would upset it.
        std::vector<uint32_t> rows;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id))
            rows.push_back(id);
        for (uint32_t r : rows) {
            const PartyCliBattle* b = Listed(r);
            if (!b) LogReport(LogProblem, kSource, __LINE__, "battle %u is no longer listed; its row is dropped", r);
            // A battle replaced in its slot is shown anew (or dropped when it cannot be shown).
            PtBattleRowTexts texts;
            if (b && m_outpost && b->type != 8 && b->type != 9 && PtBattleDescribe(*b, m_mapType, &texts)) {
                // An existing row only gets new texts instead of being rebuilt, so it keeps its
                // frame and with it the selection.
                if (const FrameId kept = FrameId(CtlQuery75(list, r))) FrameSend(kept, 89, reinterpret_cast<intptr_t>(&texts), 0);
                continue;
            }
            // Reached for a battle that went, and for one whose slot now holds something that
            // cannot be shown.
            CtlSend72(list, r);
        }
        CtlCmd80(list);
        // Comes after the clean-up above, so rows could still be dropped here but none are added.
        if (!m_outpost) return;
        uint32_t cursor = 0;
        while (const PartyCliBattle* b = PartyCliNextBattle(&cursor)) {
            if (b->type == 8 || b->type == 9 || b->slot == 0) continue;
            // Has a row already, refreshed in the loop above.
            if (CtlQuery75(list, b->slot)) continue;
            PtBattleRowTexts texts;
            if (!PtBattleDescribe(*b, m_mapType, &texts)) continue;
            PtBattleSortCode(b->type, true); // an unknown type is told once, when its row comes
            // The slot becomes the child id. RowAfter, Selected and the walks over the rows depend
            // on it to find the battle.
            const FrameId r = CtlFrameListAddFrame(list, 0, b->slot, &BattleGuideRowProc, intptr_t(b->slot));
            if (r) FrameSend(r, 89, reinterpret_cast<intptr_t>(&texts), 0);
        }
    }

    // What is remembered is a type, not a battle: the first row of that type is selected. If none
    // has it, the selection stays as it is.
    void SelectRemembered() {
        const uint32_t type = PtBattleRememberedType();
        const FrameId list = List();
        if (!list || type == kPtBattleTypeNone) return;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id)) {
            const PartyCliBattle* b = PartyCliGetBattle(id);
            if (b && b->type == type) {
                CtlSend88(list, id);
                return;
            }
        }
    }

    void Refresh() {
        RefreshStart();
        const PartyCliBattle* b = SelectedBattle();
        const uint32_t type = b ? b->type : kPtBattleTypeNone;
        // Details belong to types 6 to 10, the name box and its hint to type 3 alone. With nothing
        // selected all three are hidden.
        if (const FrameId details = FrameGetChild(m_frame, kPtBattleChildDetails))
            FrameShow(details, type >= 6 && type <= 10 ? 1 : 0);
        const bool named = type == 3;
        if (const FrameId hint = FrameGetChild(m_frame, kPtBattleChildHint)) FrameShow(hint, named ? 1 : 0);
        if (const FrameId edit = Edit()) FrameShow(edit, named ? 1 : 0);
        // Showing or hiding the name line and the details button moves the other controls.
        FrameInvalidateLayout(m_frame);
    }

    // Separate from Refresh because typing a name changes only this button and needs no new
    // layout.
    void RefreshStart() {
        const FrameId start = FrameGetChild(m_frame, kPtBattleChildStart);
        if (!start) return;
        const PartyCliBattle* b = SelectedBattle();
        const MissionCliEventRecord* e = b && b->type == 7 ? MissionCliGetEventRecord(b->eventId) : nullptr;
        // A missing event record is passed as tournament 0, which alone would enable type 7; the
        // next step takes that back.
        PtBattleStartState s = PtBattleStartFor(b ? b->type : kPtBattleTypeNone, !Typed().empty(), e ? e->tournament : 0);
        if (b && b->type == 7 && !e) s.enabled = 0; // its event went: nothing to confirm
        CtlBtnSetText(start, TextEncode(s.label));
        FrameEnable(start, s.enabled);
    }

    void Choose(uint32_t battle, const std::wstring& name) {
        // Must be set before the close, whose query would otherwise withdraw the choice just made.
        // If the selection fails, m_sent stays as it was, and a pending one is then withdrawn on
        // closing.
        if (PartyCliSelectBattle(battle, name.c_str())) m_sent = true;
        FrameClose(m_frame);
    }

    void Start() {
        const PartyCliBattle* b = SelectedBattle();
        if (!b) {
            LogReport(LogProblem, kSource, __LINE__, "start without a listed battle selected; ignored");
            return;
        }
        // Types other than 7 are sent at once. Only type 3 sends the typed name; the rest send an
        // empty one even if the hidden box still holds text.
        if (b->type != 7) {
            Choose(b->slot, b->type == 3 ? Typed() : std::wstring());
            return;
        }
        // Looked up again, since the record may have gone after the button was last refreshed.
        const MissionCliEventRecord* e = MissionCliGetEventRecord(b->eventId);
        if (!e) {
            LogReport(LogProblem, kSource, __LINE__, "battle %u: event %u has no record; not confirmed", b->slot, b->eventId);
            return;
        }
        // The new dialog uses the same child id, so an earlier one has to go first.
        if (const FrameId old = FrameGetChild(m_frame, kPtBattleChildConfirm)) FrameDestroy(old);
        CodedString text = TextEncodeParams(IsArena(m_mapType) ? kTextConfirmArena : kTextConfirmCompete,
                                            uint32_t(kTextParamCoded1), TextEncode(e->nameText), uint32_t(kTextParamEnd));
        const FrameId dialog =
            FrameCreate(m_frame, kDialogStyle, kPtBattleChildConfirm, &DlgMsgProc, reinterpret_cast<intptr_t>(&text), nullptr);
        if (!dialog) return;
        FramePushProc(dialog, &UiCtlDlgProc, 0);
        FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextYes)), 0);
        FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextNo)), 0);
        // Keeps the event, not the slot: the slot may hold another battle by the time the player
        // answers.
        FrameSetUserValue(dialog, intptr_t(b->eventId));
    }

    static const PartyCliBattle* ListedWithEvent(uint32_t key, FrameId list) {
        // An event id of 0 stands for no event; without this test it would match any battle that
        // has none.
        if (!list || key == 0) return nullptr;
        FrameId row = 0;
        uint32_t id = 0;
        for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &row, &id)) {
            // Both must hold: the battle has a row and the service still lists it.
            const PartyCliBattle* b = Listed(id);
            if (b && b->eventId == key) return b;
        }
        return nullptr;
    }

    // Finds the battle afresh. If event 12 was in slot 3 when the dialog opened and is in slot 5
    // now, slot 5 is sent.
    void Confirmed(uint32_t key) {
        const PartyCliBattle* b = ListedWithEvent(key, List());
        if (!b) {
            LogReport(LogProblem, kSource, __LINE__, "confirmed event %u belongs to no listed battle; dropped", key);
            return;
        }
        Choose(b->slot, std::wstring());
    }

    // Removes a question about an event that no row offers any more; a dialog whose event is still
    // listed stays open.
    void DropStaleDialog() {
        const FrameId dialog = FrameGetChild(m_frame, kPtBattleChildConfirm);
        if (dialog && !ListedWithEvent(uint32_t(FrameGetUserValue(dialog)), List())) FrameDestroy(dialog);
    }

    void Details() {
        const PartyCliBattle* b = SelectedBattle();
        if (!b) return;
        // The broadcast passes the address of this local, so receivers must copy the id during the
        // call.
        const uint32_t key = b->eventId;
        FrameBroadcast(kPtBattleMsgShowEvent, reinterpret_cast<intptr_t>(&key), 0);
    }

    // Read once on creation; texts, name length and the remembered name all follow it for the
    // window's life.
    uint32_t m_mapType = 0;
    bool m_outpost = false;
    // Set once a choice or a withdrawal was accepted, and not reset while the window lives. The
    // close query then sends nothing.
    bool m_sent = false;
};

} // namespace

uint32_t PtBattleSortCode(uint32_t type, bool log) {
    // Types from 8 up have no entry and get 0, the same code as type 6.
    if (type < 8) return kSortCodes[type];
    if (log)
        LogReport(LogProblem, kSource, __LINE__,
                  "Battle type %u is not being handled by CBattleGuideFrame::BattleTypeToSortCodeLut()!", type);
    return 0;
}

// The lengths include the terminator. 0 means the map type has none, and the window then sets no
// limit on the box.
uint32_t PtBattleNameMax(uint32_t mapType) {
    if (mapType == kMapArena) return kPtBattleNameMaxArena;
    return mapType == kMapCompete ? uint32_t(kPtBattleNameMaxCompete) : 0u;
}

// On false nothing was written to out; on true title, description and image are all set. Callers
// may therefore skip the battle without cleaning up.
bool PtBattleDescribe(const PartyCliBattle& b, uint32_t mapType, PtBattleRowTexts* out) {
    if (mapType != kMapArena && mapType != kMapCompete) {
        LogReport(LogProblem, kSource, __LINE__, "battle %u: map type %u is no battle outpost; not shown", b.slot, mapType);
        return false;
    }
    const bool arena = IsArena(mapType);
    const std::wstring name = NameOf(b);
    // Picks between the texts of map type 4 and 15; the suffix of each parameter names the map
    // type it is for.
    auto plain = [&](TextId a4, TextId a15, TextId d4, TextId d15, uint32_t image) {
        out->title = TextEncode(arena ? a4 : a15);
        out->description = TextEncode(arena ? d4 : d15);
        out->image = image;
    };
    const MissionCliEventRecord* e = nullptr;
    if (b.type == 6 || b.type == 7) {
        // Checked before the switch, so cases 6 and 7 can use the record without another test.
        e = MissionCliGetEventRecord(b.eventId);
        if (!e) {
            LogReport(LogProblem, kSource, __LINE__, "battle %u of type %u: event %u has no record; not shown", b.slot,
                      b.type, b.eventId);
            return false;
        }
    }
    switch (b.type) {
    case 0: plain(59785, 59787, 59786, 59788, 1); return true;
    case 1:
        if (arena) {
            LogReport(LogProblem, kSource, __LINE__, "battle %u: type 1 is not offered in map type 4; not shown", b.slot);
            return false;
        }
        // The zeros stand in the places for map type 4, which has just returned, so they are never
        // encoded.
        plain(0, 59892, 0, 59893, 0);
        return true;
    case 2:
        out->title = TextEncodeParams(arena ? 59807 : 59811, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamEnd));
        out->description =
            TextEncodeParams(arena ? 59808 : 59812, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamEnd));
        out->image = 0;
        return true;
    case 3: plain(59805, 59809, 59806, 59810, 0); return true;
    case 4:
        out->title = TextEncodeParams(arena ? 59791 : 59874, uint32_t(kTextParamStr1), name.c_str(), uint32_t(kTextParamEnd));
        out->description = TextEncodeParams(arena ? 59792 : 59875, uint32_t(kTextParamStr1), name.c_str(),
                                            uint32_t(kTextParamNum1), b.value1, uint32_t(kTextParamEnd));
        out->image = 0;
        return true;
    case 5: plain(59789, 59872, 59790, 59873, 0); return true;
    case 6: {
        const MsCliTournSlot* slot = MissionCliTournFindEvent(b.eventId);
        // An event without a slot or a schedule text still gets its row; the empty text takes the
        // schedule's place.
        const wchar_t* schedule = slot ? MissionCliTournScheduleText(slot) : nullptr;
        out->title = TextEncodeParams(arena ? 59795 : 59801, uint32_t(kTextParamCoded1), TextEncode(e->nameText),
                                      uint32_t(kTextParamEnd));
        out->description = TextEncodeParams(arena ? 59796 : 59802, uint32_t(kTextParamNum1), e->number2, 2u, e->number1,
                                            uint32_t(kTextParamCoded1), schedule ? schedule : TextEncode(kTextIdNone),
                                            uint32_t(kTextParamEnd));
        out->image = 2;
        return true;
    }
    case 7:
        out->title = TextEncodeParams(arena ? 59797 : 59803, uint32_t(kTextParamCoded1), TextEncode(e->nameText),
                                      uint32_t(kTextParamEnd));
        out->description = TextEncode(arena ? 59798 : 59804);
        out->image = 3;
        return true;
    case 10: plain(63135, 63137, 63136, 63138, 2); return true;
    default:
        // A type this window does not know: shown by its name, without a description.
        LogReport(LogProblem, kSource, __LINE__, "battle %u of unknown type %u is shown by its name only", b.slot, b.type);
        out->title = Literal(name);
        out->description = Literal(std::wstring());
        out->image = 0;
        return true;
    }
}

// Depends on its arguments alone and gives the label with the enabled state. Type 3 waits for a
// name, type 7 is refused only for tournament 1, and type 10 has a label but cannot be started.
PtBattleStartState PtBattleStartFor(uint32_t type, bool nameTyped, uint32_t tournament) {
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 4: return {59871, 1};
    case 3: return {63140, nameTyped ? 1u : 0u};
    case 5: return {63140, 1};
    case 6: return {59783, 1};
    case 7: return {59784, tournament != 1 ? 1u : 0u};
    case 10: return {59783, 0};
    default: return {59780, 0};
    }
}

intptr_t PartyBattleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CBattleGuideFrame>(msg, wparam, lparam);
}

intptr_t BattleGuideRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    // First use and last frame are handled here and not passed to a row object, because the image
    // list belongs to all rows together.
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_rowImages, UiSkinListLoad(19, 7, 18, kRowImageCell, kRowImageCell, kRowImagePage,
                                                    kRowImagePage, kRowImageFile, kRowImageCells));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_rowImages); return 0;
    default: break;
    }
    return CtlInstanceProc<CBattleGuideRowFrame>(msg, wparam, lparam);
}

PtBattleGuideReadout PtBattleGuideRead(FrameId window) {
    // Zeroed first, so a window of 0 gives an empty readout.
    PtBattleGuideReadout r{};
    if (window) FrameSend(window, kMsgRead, 0, reinterpret_cast<intptr_t>(&r));
    return r;
}

// Chooses between context and static just as StoreType does; the two must stay in step.
uint32_t PtBattleRememberedType() { return GmContextExists() ? GmContextGet()->professionFilter : s_type; }

std::wstring PtBattleRememberedName(uint32_t mapType) {
    if (mapType != kMapArena && mapType != kMapCompete) return std::wstring();
    if (!GmContextExists()) return s_names[IsArena(mapType) ? 0 : 1];
    const Array<uint16_t>& a = IsArena(mapType) ? GmContextGet()->text1 : GmContextGet()->text2;
    std::wstring out;
    // Stops at the stored terminator or at the end of the array, so a buffer truncated to nothing
    // reads as empty.
    for (uint32_t i = 0; i < a.Count() && a[i] != 0; ++i) out.push_back(wchar_t(a[i]));
    return out;
}

void PtBattleRememberReset() {
    s_type = kPtBattleTypeNone;
    s_names[0].clear();
    s_names[1].clear();
    // Both places are cleared, or an old static value would come back once the context is gone.
    if (GmContextExists()) {
        GmContextGet()->professionFilter = kPtBattleTypeNone;
        GmContextGet()->text1.Truncate(0);
        GmContextGet()->text2.Truncate(0);
    }
}
