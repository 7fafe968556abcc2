// PtSearchList: see PtSearchList.h.
#include "Ui/Party/PtSearchList.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmPosseRoster.h"

#include <cwchar>

using AtnUtil::Height;
using AtnUtil::Place;

namespace {

// Names this source in the log and assert calls below; the number that goes with each call tells
// the places apart.
const char kSource[] = "PtSearchList";

// Runs parallel to kCaptionStyles: caption i takes style i and becomes child i + 1 of the column
// header, as child 0 is its separator.
constexpr TextId kTextCaptions[4] = {47766, 47767, 47768, 47769};
constexpr uint32_t kCaptionStyles[4] = {0x82000, 0x84000, 0x84000, 0x82000};
constexpr TextId kTextName = 1222;
constexpr TextId kTextBothRequests = 57772, kTextReceived = 57770, kTextSent = 57771;
// Three groups of three, read by PtSearchSizeTextId as column + 3 * fit. The order inside a group
// is: valueE is zero, tooltip, row. Moving an entry changes which text a party size gets.
constexpr TextId kTextSizes[9] = {52271, 57787, 57788, 52272, 57789, 57790, 52273, 57791, 57792};
constexpr TextId kTextTipSize = 57778, kTextTipDistrict = 57776;
constexpr TextId kTextDistrictOther2 = 57761, kTextDistrictOther = 52269;
constexpr TextId kTextDistrictSame2 = 57762, kTextDistrictSame = 52270;
constexpr TextId kTextTipDescription = 57775, kTextDescription = 57736;
constexpr TextId kTextPlain = 8, kTextOwnFramed = 64898, kTextFramedMode = 64057, kTextFramed = 64056;
constexpr TextId kTextGroupPart = 57885, kTextGroupAll = 57884;
// Indexed by listing kind, not by display position. A set flag means that the group is folded, so
// a flag that is not set gives an open group.
constexpr uint32_t kKindPrefs[kPtSearchKindCount] = {39, 40, 41, 42, 38};
// The one territory value for which PtSearchEntryHidden filters by language;
// PtSearchDistrictTextId also picks another pair of texts for it.
constexpr int32_t kTerritoryFiltered = 2;
constexpr uint32_t kIconFile = 265576;
constexpr uint32_t kMsgChatFilterChanged = 0x1000013C;

// Private messages.
constexpr uint32_t kMsgRead = 95;

// Group messages.
enum : uint32_t {
    // Several senders below use numbered helpers in place of these names: CtlCmd74(Group(k))
    // stands for kGroupOrder and CtlSend79(Group(k), id) for kGroupSelect. Renumbering a code here
    // means changing those calls too.
    kGroupAdd = 70,
    // Adds a row as kGroupAdd does but leaves the header text as it was. A run of these has to end
    // with kGroupOrder, which sorts once and writes the counts once.
    kGroupFill = 71,
    kGroupClearRequests = 72,
    kGroupOwnSize = 73,
    kGroupOrder = 74,
    kGroupVisible = 75,
    kGroupRemove = 76,
    kGroupSelectFirst = 77,
    kGroupRequest = 78,
    kGroupSelect = 79,
    kGroupRedraw = 80,
    kGroupRefilter = 81,
    kGroupChanged = 82,
};
// Row messages.
enum : uint32_t {
    // These numbers overlap the group codes, so the receiving frame decides the meaning: 74 sorts
    // a group but refreshes a whole row, and 72 clears a group's requests but rewrites a row's
    // size text.
    kRowDeselect = 70,
    kRowSelect = 71,
    kRowSize = 72,
    kRowAll = 74,
    kRowRequest = 75,
    kRowChanged = 76,
};
// Sent by a row from its mouse handler. The group acts on the double press and passes it on as an
// activation; selection reaches it through the frame list's own notices instead.
constexpr uint32_t kRowNotifyPress = 7, kRowNotifyDouble = 9;

// {search id, 1, set bits, clear bits}
struct RequestChange {
    // The clear bits are taken off before the set bits are put on, so a bit in both ends up set.
    // The id serves the group to find the row; the row itself does not compare it.
    uint32_t id, one, set, clear;
};

// ---- Shared request-state icons --------------------------------------------------------------

HFrameImageList s_icons = HFrameImageList::None;

// One image list serves the rows together, held in s_icons. A second call while it is open does
// nothing, so the handle is not overwritten and lost.
void IconsAcquire() {
    if (s_icons != HFrameImageList::None) return;
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(kIconFile, name);
    // Blended by the art's own alpha (a modulating list would only darken what lies
    // beneath it by the cells' colour).
    const uint32_t cell[2] = {32, 16}, page[2] = {128, 16};
    // A page of 128 x 16 holds four cells of 32 x 16. Icon() uses the cells 0 to 2, one for each
    // request state other than none.
    s_icons = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, page, name, 3);
}
// Resets the handle after closing it, so that a later IconsAcquire loads the list again and Icon()
// does not draw from a closed one.
void IconsRelease() {
    if (s_icons != HFrameImageList::None) FrameImageListClose(s_icons);
    s_icons = HFrameImageList::None;
}

// An own id of 0 means that the own party has no listing. Without that test an entry with id 0
// would count as the own one.
bool IsOwn(const PartySearchEntry& e) {
    const uint32_t own = PartyCliGetOwnSearchEntryId();
    return own != 0 && own == e.id;
}

// A profession number from the server; one beyond the table shows as none.
uint32_t Profession(uint32_t p) {
    if (p < kConstProfessionCount) return p;
    LogReport(LogProblem, kSource, 11, "profession %u of a listing lies beyond the table; shown as none", p);
    return 0;
}

// Looks a listing up for a step that needs it and logs when it is gone; the caller has to stop on
// null. Places where a vanished listing is an ordinary case, such as Recolour and RowBelow, ask
// the service directly and so log nothing.
const PartySearchEntry* EntryOf(uint32_t id, const char* what) {
    const PartySearchEntry* e = id ? PartyCliGetSearchEntry(id) : nullptr;
    if (!e) LogReport(LogProblem, kSource, 10, "%s: listing %u is gone; skipped", what, id);
    return e;
}

// ---- Row and tooltip -------------------------------------------------------------------------

// The name controls keep 2 units above and below their text.
intptr_t NameMarginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgNonclientMargins) {
        // The default procedure has to run first: the 2 units are added to the margins it leaves
        // in the record, and would be lost if it wrote them afterwards.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            m->bottom += 2;
            m->top += 2;
        }
        return r;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Draws one listing, either as a row of a group or as the tooltip of such a row. Both are built by
// PtSearchRowProc and told apart by the frame style kept in m_tip. The row stores the listing's
// id, never the entry pointer, and looks the entry up for each refresh, so a listing that vanished
// leaves the old texts standing instead of a dangling pointer.
class CSearchPartyFrame : public CCtlInstance {
public:
    static void FirstUse() { IconsAcquire(); }
    static void LastUse() { IconsRelease(); }

    void OnCreate(intptr_t argument) {
        // Has to be known before the argument is read, because the style decides whether that
        // argument is the id itself or a pointer to it.
        m_tip = FrameStyleTest(m_frame, kPtSearchRowStyleTooltip) != 0;
        // A row gets its id as its argument; a tooltip gets a pointer to its copied data.
        const intptr_t a = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        if (m_tip)
            m_id = a ? *reinterpret_cast<const uint32_t*>(a) : 0;
        else
            m_id = uint32_t(a);
        // Id 0 stands for no listing throughout this code, so a frame made with it could not find
        // its entry.
        ED_ASSERT(m_id != 0, kSource, 20);
        // Taken from the service at creation, so a row that is added late starts with links that
        // came in before it existed. Afterwards kRowRequest keeps it current.
        m_request = PtSearchRequestState(m_id);
        // Icon and highlight exist in rows only. The code that uses them elsewhere tests the child
        // for null, which is how a tooltip passes through the same methods.
        if (!m_tip) {
            const CtlImageListImage none{HFrameImageList::None, 0};
            if (const FrameId icon = FrameCreate(m_frame, 0, kPtSearchRowChildIcon, &CtlImageListProc,
                                                 reinterpret_cast<intptr_t>(&none), nullptr))
                FrameShow(icon, 0);
            if (const FrameId hl = FrameCreate(m_frame, 0, kPtSearchRowChildHighlight, &GmCtlSelectionProc, 0, nullptr))
                FrameSetLayer(hl, -1);
        }
        if (const FrameId name = FrameCreate(m_frame, 0x80300, kPtSearchRowChildName, &CtlTextProc, 0, nullptr)) {
            FramePushProc(name, &NameMarginProc, 0);
            if (m_tip) FrameSetTextStyle(name, 8);
        }
        // The line that tells of a request in words belongs to the tooltip; a row shows the same
        // state by its icon.
        if (m_tip)
            if (const FrameId req = FrameCreate(m_frame, 0x300, kPtSearchRowChildRequest, &CtlTextProc, 0, nullptr))
                FramePushProc(req, &NameMarginProc, 0);
        FrameCreate(m_frame, 0x2300, kPtSearchRowChildSize, &CtlTextMlProc, 0, nullptr);
        FrameCreate(m_frame, 0x2300, kPtSearchRowChildDistrict, &CtlTextMlProc, 0, nullptr);
        if (const FrameId d =
                FrameCreate(m_frame, m_tip ? 0x300 : 0x2300, kPtSearchRowChildDescription, &CtlTextMlProc, 0, nullptr))
            CtlSend78(d, 1);
        if (m_tip) FramePushProc(m_frame, &UiCtlTipProc, 0);
        if (!m_tip) FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0);
        // Comes after the children are created, since each part of the refresh skips a child that
        // is not there and would leave it empty.
        RefreshAll();
        FrameSubscribe(m_frame, kMsgChatFilterChanged);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kRowDeselect:
        case kRowSelect:
            // Bit 0 of m_state is the selection. The group's frame list sends these two codes; the
            // row does not select itself when it is pressed.
            m_state = msg->code == kRowSelect ? (m_state | 1u) : (m_state & ~1u);
            Recolour();
            return 0;
        case kRowSize:
            if (const PartySearchEntry* e = Entry()) SizeText(*e);
            return 0;
        case kRowAll:
            RefreshAll();
            return 0;
        case kRowRequest:
            if (const auto* r = reinterpret_cast<const RequestChange*>(wparam)) {
                // Example: a row with a received request (1) gets set 2, clear 0 and goes to 3,
                // both ways. A removed link comes with set 0 and all clear bits, which gives 0.
                // The mask keeps the value within 0 to 3, the states that the texts and icons
                // know.
                const uint32_t next = (r->set | (m_request & ~r->clear)) & 3u;
                // An unchanged state skips the refresh, so a sender that needs a redraw in any
                // case has to send kRowAll as well.
                if (next != m_request) {
                    m_request = next;
                    RefreshAll();
                }
            }
            return 0;
        case kRowChanged:
            // The mask is that of the service's change note: 0 refreshes everything, bit 1 the
            // size text, bit 2 the description. Bit 4, a change of kind, redraws nothing here
            // because the list moves the row to another group.
            if (wparam == 0)
                RefreshAll();
            else if (const PartySearchEntry* e = Entry()) {
                if (wparam & 1) SizeText(*e);
                if (wparam & 2) Description(*e);
                Tooltip();
            }
            return 0;
        case kMsgChatFilterChanged:
            // The description is the one text of the row that goes through the chat filter, so the
            // other children need no refresh when the filter level changes.
            if (const FrameId d = FrameGetChild(m_frame, kPtSearchRowChildDescription)) CtlCmd70(d);
            return 0;
        case kMsgRead:
            if (auto* out = reinterpret_cast<PtSearchRowReadout*>(lparam))
                *out = PtSearchRowReadout{m_id, m_state, m_request, m_colour};
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // A press with button 0 is reported to the parent list, as a double press when bit 0
            // of doubleClick is set. Tooltips report nothing.
            if (!m_tip && m && m->button == 0 && m->pressed != 0)
                FrameNotify(m_frame, (m->doubleClick & 1) ? kRowNotifyDouble : kRowNotifyPress, 0, 0);
            return;
        }
        case kFrameMsgMouseHover:
            if (const FrameId hl = FrameGetChild(m_frame, kPtSearchRowChildHighlight)) CtlSend70(hl, wparam);
            return;
        case kFrameMsgChildNotify: {
            // The description asks to filter its text before showing it.
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The notice carries the text buffer itself, and the filter changes it in place before
            // it is drawn. The entry held by the service keeps the unfiltered text.
            if (n && n->childId == kPtSearchRowChildDescription && n->code == 8) {
                auto* text = reinterpret_cast<Array<wchar_t>*>(n->lparam);
                if (text && text->Count() > 0) {
                    (*text)[text->Count() - 1] = 0; // the filter works up to a terminator
                    ChatFilterApply(text->Data(), PrGetChatFilterLevel());
                }
            }
            return;
        }
        case kFrameMsgRectChanged: {
            const auto* r = reinterpret_cast<const FrameRectChangedRecord*>(wparam);
            if (m_tip || !r) return;
            // The record's position is relative to the parent, so the row's centre is mapped from
            // there before it is compared with half the screen width. The placement differs for
            // the two halves and is chosen anew whenever the row's rectangle changes.
            const FramePoint centre = FrameMapPoint(FrameGetParent(m_frame), FramePoint{r->x + r->width / 2, r->y}, 0);
            if (centre.x > FrameGetScreenSize().w / 2)
                FrameSetTooltipPlacement(m_frame, 3, 12, FramePoint{0, 0});
            else
                FrameSetTooltipPlacement(m_frame, 5, 10, FramePoint{0, 0});
            return;
        }
        default:
            return;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        if (m_tip) {
            LayoutTip(r);
            return;
        }
        // The columns start at x = 4 (icon), 38 (name), 240 (size), 292 (district) and 354
        // (description), the last taking what is left up to 4 units before the edge.
        // CSearchPartyListHeaderFrame::OnLayout repeats these positions for the captions, so a
        // changed width has to be changed in both places.
        const float w = r->clientWidth, h = r->clientHeight;
        Place(FrameGetChild(m_frame, kPtSearchRowChildHighlight), 0, 2, w, h - 4);
        const float x0 = 4, y0 = 4, ih = h - 8;
        float x = x0;
        const FrameId icon = FrameGetChild(m_frame, kPtSearchRowChildIcon);
        // Centres the icon's 16 units in the inner height; with the row height of 24 the inner
        // height is 16 and the offset 0.
        Place(icon, x, y0 + (ih - 16) / 2, 32, 16);
        x += 32 + 2;
        Place(FrameGetChild(m_frame, kPtSearchRowChildName), x, y0, 200, ih);
        x += 200 + 2;
        Place(FrameGetChild(m_frame, kPtSearchRowChildSize), x, y0, 50, ih);
        x += 50 + 2;
        Place(FrameGetChild(m_frame, kPtSearchRowChildDistrict), x, y0, 60, ih);
        x += 60 + 2;
        Place(FrameGetChild(m_frame, kPtSearchRowChildDescription), x, y0, w - 4 - x, ih);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        if (!m_tip) {
            *q->answer = FrameSize{q->availableWidth, 24.0f};
            return;
        }
        // A tooltip is 400 wide at most. An available width of 0 or less is taken as no limit
        // given and also yields 400.
        const float w = q->availableWidth > 0 && q->availableWidth < 400 ? q->availableWidth : 400;
        *q->answer = FrameSize{w, TipHeight(w)};
    }

private:
    const PartySearchEntry* Entry() const { return EntryOf(m_id, "row"); }

    // Sums the text children at the given width and adds one font height for the gap under the
    // request line. LayoutTip has to use the same children and the same gap, or the texts would
    // not fill the frame exactly.
    float TipHeight(float w) const {
        float h = 0;
        for (uint32_t id = kPtSearchRowChildName; id <= kPtSearchRowChildDescription; ++id)
            h += Height(FrameGetChild(m_frame, id), w);
        return h + FrameGetFontHeight(m_frame);
    }
    // Stacks the texts from the top down. The y axis points up, so y starts at the client height
    // and falls by the height of each child, which puts the name on top.
    void LayoutTip(const FrameLayoutRecord* r) {
        const float w = r->clientWidth;
        float y = r->clientHeight;
        // Counts through the child ids, so the ids from the name to the description have to stay
        // consecutive and in the order in which the lines should appear.
        for (uint32_t id = kPtSearchRowChildName; id <= kPtSearchRowChildDescription; ++id) {
            const FrameId c = FrameGetChild(m_frame, id);
            const float ch = Height(c, w);
            Place(c, 0, y - ch, w, ch);
            y -= ch;
            if (id == kPtSearchRowChildRequest) y -= FrameGetFontHeight(m_frame);
        }
    }

    // Writes all parts of the row or tooltip anew from the current entry. When the listing is gone
    // it stops before the first change and the old contents stay.
    void RefreshAll() {
        const PartySearchEntry* e = Entry();
        if (!e) return;
        const std::wstring leader = PtSearchField(e->name, 20);
        const CodedString line = GmProfessionText(Profession(e->valueF), Profession(e->valueG), int32_t(e->valueH));
        if (const FrameId name = FrameGetChild(m_frame, kPtSearchRowChildName))
            CtlTextSetText(name,
                           TextEncodeParams(kTextName, uint32_t(kTextParamCoded1), line, uint32_t(kTextParamStr1 + 1),
                                            leader.c_str(), uint32_t(kTextParamEnd)));
        if (const FrameId req = FrameGetChild(m_frame, kPtSearchRowChildRequest)) {
            // State 0 has no text, and then the line is hidden rather than set to an empty string.
            const TextId t = m_request == 3   ? kTextBothRequests
                             : m_request == 1 ? kTextReceived
                             : m_request == 2 ? kTextSent
                                              : kTextIdNone;
            FrameShow(req, t != kTextIdNone ? 1 : 0);
            if (t != kTextIdNone)
                CtlTextSetText(req,
                               TextEncodeParams(t, uint32_t(kTextParamStr1), leader.c_str(), uint32_t(kTextParamEnd)));
        }
        SizeText(*e);
        District(*e);
        Description(*e);
        Icon();
        Recolour();
        Tooltip();
    }

    // Depends on the own party's size as well as on the listing, which is why kRowSize exists: the
    // text can change while the entry stays the same.
    void SizeText(const PartySearchEntry& e) {
        const FrameId c = FrameGetChild(m_frame, kPtSearchRowChildSize);
        if (!c) return;
        const TextId id = PtSearchSizeTextId(e, PtPartyGetSizeWithoutHenchmen(0), PtMapGetMaxPartySize(), m_tip);
        CodedString t =
            TextEncodeParams(id, uint32_t(kTextParamNum1), e.valueD, uint32_t(kTextParamNum1 + 1),
                             PtMapGetMaxPartySize(), uint32_t(kTextParamNum1 + 2), e.valueE, uint32_t(kTextParamEnd));
        // The tooltip puts the finished text into a labelled one; a row has the column caption for
        // that.
        if (m_tip) t = TextEncodeParams(kTextTipSize, uint32_t(kTextParamCoded1), t, uint32_t(kTextParamEnd));
        CtlTextMlSetText(c, t);
    }

    void District(const PartySearchEntry& e) {
        const FrameId c = FrameGetChild(m_frame, kPtSearchRowChildDistrict);
        if (!c) return;
        // The tooltip has room for the language's name; the 60-unit column takes the alternative
        // name instead.
        const uint32_t lang = m_tip ? LangGetNameId(e.valueC) : LangGetAltNameId(e.valueC);
        CodedString t = TextEncodeParams(PtSearchDistrictTextId(e), uint32_t(kTextParamCoded1), TextEncode(lang),
                                         uint32_t(kTextParamNum1), e.mapWord, uint32_t(kTextParamEnd));
        if (m_tip) t = TextEncodeParams(kTextTipDistrict, uint32_t(kTextParamCoded1), t, uint32_t(kTextParamEnd));
        CtlTextMlSetText(c, t);
    }

    void Description(const PartySearchEntry& e) {
        const FrameId c = FrameGetChild(m_frame, kPtSearchRowChildDescription);
        if (!c) return;
        const std::wstring text = PtSearchField(e.text, 32);
        // Bit 0 of valueB asks for a framing text around the description. A framed listing without
        // a description still shows the frame's own text; one that has neither hides the child.
        const bool framed = (e.valueB & 1) != 0;
        if (text.empty() && !framed) {
            FrameShow(c, 0);
            return;
        }
        FrameShow(c, 1);
        // The first match wins: the own listing gets its own framing whatever the mode flag says,
        // and the mode flag chooses between the two framings for other parties.
        const TextId outer = !framed                 ? kTextPlain
                             : IsOwn(e)              ? kTextOwnFramed
                             : PartyCliGetModeFlag() ? kTextFramedMode
                                                     : kTextFramed;
        CodedString t = nullptr;
        if (!text.empty()) {
            // Copy the inner text: the outer encode reuses the scratch buffers.
            const std::wstring inner =
                TextEncodeParams(m_tip ? kTextTipDescription : kTextDescription, uint32_t(kTextParamStr1), text.c_str(),
                                 uint32_t(kTextParamEnd));
            t = TextEncodeParams(outer, uint32_t(kTextParamCoded1), inner.c_str(), uint32_t(kTextParamEnd));
        } else {
            t = TextEncode(outer);
        }
        CtlTextMlSetText(c, t);
    }

    void Icon() {
        const FrameId icon = FrameGetChild(m_frame, kPtSearchRowChildIcon);
        if (!icon) return;
        // The icon list may be missing, for example when loading failed; the icon is then hidden
        // and the rest of the row works as before.
        if (m_request == 0 || s_icons == HFrameImageList::None) {
            FrameShow(icon, 0);
            return;
        }
        // Request states start at 1 and cells at 0: received shows cell 0, sent cell 1, both cell
        // 2.
        CtlImageListSetImage(icon, s_icons, m_request - 1);
        FrameShow(icon, 1);
    }

    void Recolour() {
        // Asks the service directly because a vanished listing is no problem here: it is coloured
        // as a foreign one, and nothing is logged.
        const PartySearchEntry* e = PartyCliGetSearchEntry(m_id);
        const bool own = e && IsOwn(*e);
        // Kept in the member too, so that a kMsgRead readout gives the colour last applied.
        m_colour = PtSearchRowColour(own, (m_state & 1) != 0);
        Color32 c = m_colour;
        if (const FrameId name = FrameGetChild(m_frame, kPtSearchRowChildName))
            CtlSend74(name, reinterpret_cast<intptr_t>(&c));
        for (uint32_t id : {kPtSearchRowChildSize, kPtSearchRowChildDistrict, kPtSearchRowChildDescription})
            if (const FrameId t = FrameGetChild(m_frame, id)) CtlSend77(t, reinterpret_cast<intptr_t>(&c));
        if (const FrameId hl = FrameGetChild(m_frame, kPtSearchRowChildHighlight)) CtlSend71(hl, m_state & 1);
    }

    void Tooltip() {
        // A tooltip gets no tooltip of its own. For a row, the id is handed over with its size and
        // the same procedure builds the tooltip frame, told apart by the style.
        if (m_tip) return;
        FrameSetTooltip(m_frame, kPtSearchRowStyleTooltip, &PtSearchRowProc, &m_id, sizeof m_id);
    }

    bool m_tip = false;
    uint32_t m_id = 0;
    // Bit 0 is the selection; the other bits are not used here.
    uint32_t m_state = 0;
    // Two bits, 1 for a received and 2 for a sent request. RowBelow sorts by this copy, not by the
    // service's links.
    uint32_t m_request = 0;
    uint32_t m_colour = kPtSearchColourOther;
};

// Frame 0, or a frame that does not answer, gives a readout of zeros, which the callers see as
// listing 0 without a request.
PtSearchRowReadout ReadRow(FrameId row) {
    PtSearchRowReadout out{};
    if (row) FrameSend(row, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}

// The frame list's order: the first row belongs below the second.
uint32_t RowBelow(FrameId a, FrameId b) {
    const PtSearchRowReadout ra = ReadRow(a), rb = ReadRow(b);
    // Three keys decide in turn: the request rank, then valueI, then the id, with the smaller one
    // on top. A row with requests both ways (rank 0) stands above one without (rank 3) whatever
    // their valueI.
    const uint32_t ka = PtSearchRequestRank(ra.request), kb = PtSearchRequestRank(rb.request);
    if (ka != kb) return ka > kb ? 1 : 0;
    const PartySearchEntry* ea = PartyCliGetSearchEntry(ra.id);
    const PartySearchEntry* eb = PartyCliGetSearchEntry(rb.id);
    // A listing that is gone counts as 0, so sorting still works between its removal from the
    // service and that of its row.
    const uint32_t sa = ea ? ea->valueI : 0, sb = eb ? eb->valueI : 0;
    if (sa != sb) return sa > sb ? 1 : 0;
    // Ids do not repeat within a group, so two rows never tie and their order does not depend on
    // the order in which they were added.
    return ra.id > rb.id ? 1 : 0;
}

// ---- Group -----------------------------------------------------------------------------------

class CSearchPartyCategoryFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        ED_ASSERT(argument != 0, kSource, 30);
        // The frame list passes the kind through a pointer. Without an argument the kind becomes
        // kPtSearchKindCount, the value that stands for no kind in this code.
        m_kind = argument ? uint32_t(*reinterpret_cast<const intptr_t*>(argument)) : kPtSearchKindCount;
        ED_ASSERT(m_kind < kPtSearchKindCount, kSource, 31);
        FrameCreate(m_frame, 0x300, kPtSearchGroupChildHeader, &UiGroupHeaderProc, reinterpret_cast<intptr_t>(Title()),
                    nullptr);
        const FrameId rows = FrameCreate(m_frame, 0x4200, kPtSearchGroupChildRows, &CtlFrameListSelProc, 0, nullptr);
        if (rows) {
            // Takes mouse input away from the list, as is done for the group below; the rows
            // switch on their own presses and hovering.
            FrameSetMouseFlags(rows, 0, 0xFFFFFFFFu);
            // Gives the list its sort function. This has to happen before the rows arrive, so that
            // the first kGroupOrder already sorts by it.
            FrameSend(rows, 84, reinterpret_cast<intptr_t>(&RowBelow), 0);
        }
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        const uint32_t pref = PtSearchKindPref(m_kind);
        // The flag stores the folded state, hence the inversion. A preference number of 0 means
        // that the kind has none, and the group then opens.
        const uint32_t expanded = pref && PrGetFlag(pref) ? 0 : 1;
        if (const FrameId header = Header()) CtlSend72(header, expanded);
        if (rows) FrameShow(rows, expanded);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kGroupAdd:
        case kGroupFill: {
            // The message carries a pointer to the id, not the id. The pointer is read at once and
            // not kept.
            const uint32_t id = wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0;
            AddRow(id);
            if (msg->code == kGroupAdd) UpdateHeader();
            return 0;
        }
        case kGroupClearRequests: {
            // The second step reaches rows whose request was 0 already: kRowRequest redraws a row
            // only when its state changes, yet colour, size and district text also depend on which
            // listing is the own one.
            const RequestChange none{0, 1, 0, 0xFFFFFFFFu};
            ForRows([&](FrameId row, uint32_t) {
                FrameSend(row, kRowRequest, reinterpret_cast<intptr_t>(&none), 0);
                CtlCmd74(row);
            });
            return 0;
        }
        case kGroupOwnSize:
            // Sends no number along, because each row asks for the own party's size itself when it
            // writes its text.
            ForRows([](FrameId row, uint32_t) { CtlCmd72(row); });
            return 0;
        case kGroupOrder:
            if (const FrameId rows = Rows()) CtlCmd80(rows);
            UpdateHeader();
            return 0;
        case kGroupVisible:
            // Answers through lparam, or through wparam when lparam is null, so either way of
            // passing the pointer works.
            if (auto* out = reinterpret_cast<uint32_t*>(lparam ? lparam : wparam)) *out = m_visible;
            return 0;
        case kGroupRemove: {
            auto* out = reinterpret_cast<uint32_t*>(lparam);
            // The answer tells the list whether this group held the listing, which lets it stop
            // asking the other groups.
            const uint32_t had = RemoveRow(uint32_t(wparam)) ? 1 : 0;
            if (out) *out = had;
            return 0;
        }
        case kGroupSelectFirst: {
            uint32_t id = 0;
            FrameId row = 0;
            // Takes the first row that the filter left shown, in the present order, so kGroupOrder
            // has to come first. The selection causes no notification; the caller learns the id
            // from the answer, 0 when no row is shown.
            if (const FrameId rows = Rows()) CtlFrameListFindShownFrame(rows, kCtlFrameListFindFirst, 0, &row, &id);
            if (row) Select(id);
            if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = row ? id : 0;
            return 0;
        }
        case kGroupRequest:
            if (const auto* r = reinterpret_cast<const RequestChange*>(wparam)) RequestChanged(*r);
            return 0;
        case kGroupSelect:
            Select(uint32_t(wparam));
            return 0;
        case kGroupRedraw:
            ForRows([&](FrameId row, uint32_t) { FrameSend(row, kRowChanged, wparam, 0); });
            return 0;
        case kGroupRefilter:
            Refilter();
            return 0;
        // Takes the pair {id, mask} and answers 0 when the listing is not in this group, which
        // EntryChanged takes as the sign to put it into the right one.
        case kGroupChanged: {
            auto* out = reinterpret_cast<uint32_t*>(lparam);
            const auto* w = reinterpret_cast<const uint32_t*>(wparam);
            const FrameId row = w ? Row(w[0]) : 0;
            if (row) FrameSend(row, kRowChanged, w[1], 0);
            if (out) *out = row ? 1 : 0;
            return 0;
        }
        case kMsgRead:
            if (auto* out = reinterpret_cast<PtSearchGroupReadout*>(lparam)) {
                uint32_t open = 0;
                if (const FrameId header = Header()) FrameSend(header, 70, 0, reinterpret_cast<intptr_t>(&open));
                *out = PtSearchGroupReadout{m_kind, m_total, m_visible, Rows() && FrameIsShown(Rows()) ? 1u : 0u};
            }
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        // The header reports that the user folded or unfolded the group. The state is saved at
        // once, so the next window opens with it.
        if (n->childId == kPtSearchGroupChildHeader && n->code == 6) {
            const uint32_t expanded = n->wparam ? 1 : 0;
            if (const uint32_t pref = PtSearchKindPref(m_kind)) PrSetFlag(pref, expanded ? 0 : 1);
            if (const FrameId rows = Rows()) FrameShow(rows, expanded);
            // Folding changes the group's height, so both this frame and the list that stacks the
            // groups have to be laid out again.
            FrameInvalidateLayout(m_frame);
            if (const FrameId parent = FrameGetParent(m_frame)) FrameInvalidateLayout(parent);
            return;
        }
        // While Select() works on the list, the notices it causes are dropped here. Passed on,
        // they would come back to the parent list as if the user had chosen a row.
        if (n->childId != kPtSearchGroupChildRows || m_quiet) return;
        // The frame list's notices become the group's own: 8 brings the id of the chosen row, 7 a
        // cleared selection (sent on as id 0), and 6 wraps a notice from a row, whose child id is
        // the listing's id.
        if (n->code == 8)
            FrameNotify(m_frame, kPtSearchNotifySelected, n->wparam, 0);
        else if (n->code == 7)
            FrameNotify(m_frame, kPtSearchNotifySelected, 0, 0);
        else if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == kRowNotifyDouble) FrameNotify(m_frame, kPtSearchNotifyActivated, row->childId, 0);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId header = Header();
        const float hh = Height(header, r->clientWidth);
        // The y axis points up, so the header lies at the client height less its own and the rows
        // fill the space from 0 up to it.
        Place(header, 0, r->clientHeight - hh, r->clientWidth, hh);
        Place(Rows(), 0, 0, r->clientWidth, r->clientHeight - hh);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        *q->answer =
            FrameSize{q->availableWidth, Height(Header(), q->availableWidth) + Height(Rows(), q->availableWidth)};
    }

private:
    FrameId Header() const { return FrameGetChild(m_frame, kPtSearchGroupChildHeader); }
    FrameId Rows() const { return FrameGetChild(m_frame, kPtSearchGroupChildRows); }
    FrameId Row(uint32_t id) const {
        uint32_t row = 0;
        // Asks the frame list for the row with this id. The result stays 0 when there is none, and
        // callers use that as the test for membership.
        if (const FrameId rows = Rows()) FrameSend(rows, 75, id, reinterpret_cast<intptr_t>(&row));
        return row;
    }
    template <class F>
    void ForRows(F f) const {
        const FrameId rows = Rows();
        if (!rows) return;
        FrameId row = 0;
        uint32_t id = 0;
        // The next row is looked up from the id of the current one, so f has to leave that row in
        // the list. Hidden rows have to be part of the walk, or Refilter could not show them
        // again.
        for (CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &id); row;
             CtlFrameListFindFrame(rows, kCtlFrameListFindNext, id, &row, &id))
            f(row, id);
    }

    CodedString Title() const { return PtSearchGroupTitle(m_kind, m_visible, m_total); }
    void UpdateHeader() {
        // The title contains the counts, so this has to follow each change of m_visible or m_total
        // that the user should see.
        if (const FrameId header = Header()) CtlSend73(header, reinterpret_cast<intptr_t>(Title()));
        FrameInvalidateLayout(m_frame);
    }

    // Adds the row even when the filter hides it, so that a later change of the filter only has to
    // show it. The caller updates the header, which spares that work while many rows are filled
    // in.
    void AddRow(uint32_t id) {
        const PartySearchEntry* e = EntryOf(id, "group");
        if (!e) return;
        // A listing announced twice keeps its one row, and the counts stay right.
        if (Row(id)) {
            LogReport(LogProblem, kSource, 40, "listing %u is in the group already", id);
            return;
        }
        const FrameId row = CtlFrameListAddFrame(Rows(), 0, id, &PtSearchRowProc, id);
        if (!row) return;
        // m_total counts the rows in the list and m_visible those that the filter lets through, so
        // m_visible stays at or below m_total.
        ++m_total;
        if (PtSearchEntryHidden(*e))
            CtlFrameListShowFrame(Rows(), id, 0);
        else
            ++m_visible;
    }

    bool RemoveRow(uint32_t id) {
        const FrameId row = Row(id);
        if (!row) return false;
        // Has to be read before the next line removes the row; afterwards the frame could no
        // longer tell whether it was counted in m_visible.
        const bool shown = FrameIsShown(row) != 0;
        FrameSend(Rows(), 72, id, 0);
        ED_ASSERT(m_total > 0, kSource, 41);
        // The guard keeps an unsigned count from wrapping round to a huge number should the
        // assertion fail and the program go on.
        if (m_total) --m_total;
        if (shown) {
            ED_ASSERT(m_visible > 0, kSource, 42);
            if (m_visible) --m_visible;
        }
        UpdateHeader();
        return true;
    }

    // Shows or hides the row by the filter; true when its visibility changed.
    bool Filter(uint32_t id, FrameId row) {
        const PartySearchEntry* e = PartyCliGetSearchEntry(id);
        // A listing that the service no longer has is hidden as well; its row stays until the
        // removal notice comes.
        const bool show = e && !PtSearchEntryHidden(*e);
        const bool shown = FrameIsShown(row) != 0;
        // The early return keeps m_visible right: it moves by one only when the row really changes
        // between shown and hidden.
        if (show == shown) return false;
        CtlFrameListShowFrame(Rows(), id, show ? 1 : 0);
        if (show)
            ++m_visible;
        else {
            ED_ASSERT(m_visible > 0, kSource, 43);
            if (m_visible) --m_visible;
        }
        return true;
    }

    void Refilter() {
        // The header is written once after the walk instead of once for each changed row.
        ForRows([&](FrameId row, uint32_t id) { Filter(id, row); });
        UpdateHeader();
    }

    void RequestChanged(const RequestChange& r) {
        const FrameId row = Row(r.id);
        if (!row) return;
        // The order matters: RowBelow reads the request bits from the row, so the row has to hold
        // the new ones before the list is told about it. The filter comes last, since a request
        // exempts a listing from it and its end can hide the row.
        FrameSend(row, kRowRequest, reinterpret_cast<intptr_t>(&r), 0);
        CtlSend81(Rows(), r.id);
        if (Filter(r.id, row)) UpdateHeader();
    }

    void Select(uint32_t id) {
        const FrameId rows = Rows();
        if (!rows) return;
        m_quiet = true;
        // An id that is 0, not in this group or hidden clears the selection, so a row that cannot
        // be seen is not left selected by this call.
        if (id && Row(id) && FrameIsShown(Row(id)))
            CtlSend88(rows, id);
        else
            CtlCmd86(rows);
        m_quiet = false;
    }

    uint32_t m_kind = kPtSearchKindCount;
    uint32_t m_total = 0;
    uint32_t m_visible = 0;
    // True only inside Select(); see OnMessage for the notices it holds back.
    bool m_quiet = false;
};

// ---- Header ----------------------------------------------------------------------------------

class CSearchPartyListHeaderFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameSetTextStyle(m_frame, 3);
        // Child i + 1 gets caption i; OnLayout counts on the same numbering.
        for (uint32_t i = 0; i < 4; ++i)
            FrameCreate(m_frame, kCaptionStyles[i], i + 1, &CtlTextProc,
                        reinterpret_cast<intptr_t>(TextEncode(kTextCaptions[i])), nullptr);
        FrameCreate(m_frame, 0, 0, &UiSeparatorProc, 0, nullptr);
    }
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float h = r->clientHeight;
        // The start of the name column in a row: 4 for the edge, 32 for the icon and 2 for the
        // gap. The icon column has no caption.
        float x = 38;
        const float widths[3] = {200, 50, 60};
        for (uint32_t i = 0; i < 3; ++i) {
            Place(FrameGetChild(m_frame, i + 1), x, 2, widths[i], h - 4);
            x += widths[i] + 2;
        }
        // The last caption runs to the edge of the frame, while a row's description ends 4 units
        // before it.
        Place(FrameGetChild(m_frame, 4), x, 2, r->clientWidth - x, h - 4);
        Place(FrameGetChild(m_frame, 0), 0, 0, r->clientWidth, 2);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, FrameGetFontHeight(m_frame) + 6};
    }
};

// ---- List ------------------------------------------------------------------------------------

constexpr uint32_t kListCodes[] = {kUiSearchEntryAdded,   kUiSearchOwnEntry,     kUiSearchEntryRemoved,
                                   kUiSearchEntryChanged, kUiSearchIncomingLink, kUiSearchLinkRemoved,
                                   kUiSearchOutgoingLink};

// Holds one group per listing kind in a scrolling view and spreads the service's notifications
// over them by the listing's category. The groups keep the rows and counts; this frame keeps the
// one selection that may exist across them, as m_selected and m_kind, and reports it to its
// parent. A group is shown only while it has rows the filter lets through, so ShowGroup follows
// each step that can change their number.
class CSearchPartyListFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0, kPtSearchListChildHeader, &PtSearchListHeaderProc, 0, nullptr);
        const CtlFrameDef content{0x4000, &CtlFrameListProc, 0};
        if (const FrameId view = FrameCreate(m_frame, 0x20000, kPtSearchListChildView, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr))
            FramePushProc(view, &UiPanelSkinProc, 0);
        const FrameId list = Groups();
        for (uint32_t i = 0; list; ++i) {
            // Gives the kinds in display order and a value outside the range at the end, which
            // stops the loop. The kind becomes the group's child id, and that is how Group() finds
            // it later.
            const uint32_t kind = PtSearchKindAt(i);
            if (kind >= kPtSearchKindCount) break;
            if (const FrameId g = CtlFrameListAddFrame(list, 0, kind, &PtSearchGroupProc, kind))
                CtlFrameListShowFrame(list, kind, 0);
        }
        uint32_t cursor = 0;
        while (const PartySearchEntry* e = PartyCliNextSearchEntry(&cursor)) {
            if (!KindOk(*e)) continue;
            // Uses the filling message, which leaves out the header update for each row; the
            // kGroupOrder pass after the loop makes up for it.
            FrameSend(Group(e->category), kGroupFill, reinterpret_cast<intptr_t>(&e->id), 0);
            ShowGroup(e->category);
        }
        // Sorts the rows and writes the header counts. It has to come before the selection below,
        // which takes the first row in sorted order.
        for (uint32_t k = 0; k < kPtSearchKindCount; ++k) CtlCmd74(Group(k));
        for (uint32_t k = 0; k < kPtSearchKindCount; ++k) {
            const FrameId g = Group(k);
            if (!g || !FrameIsShown(g)) continue;
            uint32_t id = 0;
            FrameSend(g, kGroupSelectFirst, 0, reinterpret_cast<intptr_t>(&id));
            if (id) {
                // Set directly instead of through Select(): the group has marked its row already,
                // and no notification goes out while the window is being built. The parent can ask
                // with kPtSearchListMsgSelected.
                m_selected = id;
                m_kind = k;
                break;
            }
        }
        for (uint32_t code : kListCodes) FrameSubscribe(m_frame, code);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kPtSearchListMsgSelected:
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = m_selected;
            return 0;
        case kPtSearchListMsgOwnSize:
            // Forwards as kGroupOwnSize, so that the rows rewrite their size texts, where the fit
            // depends on the own party's size.
            for (uint32_t k = 0; k < kPtSearchKindCount; ++k) CtlSend73(Group(k), wparam);
            return 0;
        case kPtSearchListMsgRefilter:
            RefilterAll();
            return 0;
        case kUiSearchEntryAdded: {
            const auto* w = reinterpret_cast<const PartySearchEntry* const*>(wparam);
            // The first word of the message is the pointer to the entry, hence the double
            // indirection.
            const PartySearchEntry* e = w ? w[0] : nullptr;
            if (!e || !KindOk(*e)) return 0;
            FrameSend(Group(e->category), kGroupAdd, reinterpret_cast<intptr_t>(&e->id), 0);
            ShowGroup(e->category);
            return 0;
        }
        case kUiSearchOwnEntry:
            // A changed own listing resets the request state of the rows through
            // kGroupClearRequests. The filter runs afterwards, because rows that only a request
            // kept visible may now have to go.
            for (uint32_t k = 0; k < kPtSearchKindCount; ++k) CtlCmd72(Group(k));
            RefilterAll();
            return 0;
        case kUiSearchEntryRemoved: {
            const auto* w = reinterpret_cast<const uint32_t*>(wparam);
            if (!w) return 0;
            // The note has only the id, and the service may no longer know the listing's category,
            // so the groups are asked in turn until one had it.
            for (uint32_t k = 0; k < kPtSearchKindCount; ++k) {
                uint32_t had = 0;
                FrameSend(Group(k), kGroupRemove, w[0], reinterpret_cast<intptr_t>(&had));
                if (had) {
                    ShowGroup(k);
                    // The selected listing is gone: the selection is cleared and the parent told,
                    // so that its buttons can follow.
                    if (w[0] == m_selected) Select(kPtSearchKindCount, 0, true);
                    break;
                }
            }
            return 0;
        }
        case kUiSearchEntryChanged:
            EntryChanged(wparam);
            return 0;
        case kUiSearchIncomingLink:
            Request(wparam, kPtSearchRequestReceived, 0);
            return 0;
        case kUiSearchLinkRemoved:
            // Takes both request bits away, whichever direction the link had.
            Request(wparam, 0, 0xFFFFFFFFu);
            return 0;
        case kUiSearchOutgoingLink:
            Request(wparam, kPtSearchRequestSent, 0);
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->childId != kPtSearchListChildView) return;
        // The groups' notifications come up through the view's frame list.
        if (n->code != 6) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row) return;
        // In these notices childId is the group's kind and a is the listing's id, 0 when the group
        // lost its selection.
        if (row->code == kPtSearchNotifySelected)
            Select(row->childId, uint32_t(row->a), true);
        else if (row->code == kPtSearchNotifyActivated)
            FrameNotify(m_frame, kPtSearchNotifyActivated, row->a, 0);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId header = FrameGetChild(m_frame, kPtSearchListChildHeader);
        const float hh = Height(header, r->clientWidth);
        // Column captions on top, the scrolling view below, so the captions stay in place while
        // the groups scroll.
        Place(header, 0, r->clientHeight - hh, r->clientWidth, hh);
        Place(FrameGetChild(m_frame, kPtSearchListChildView), 0, 0, r->clientWidth, r->clientHeight - hh);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId Groups() const {
        const FrameId view = FrameGetChild(m_frame, kPtSearchListChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId Group(uint32_t kind) const {
        const FrameId list = Groups();
        uint32_t g = 0;
        // Kinds outside the range give 0 without asking the list, and the callers pass
        // kPtSearchKindCount for no kind.
        if (list && kind < kPtSearchKindCount) FrameSend(list, 75, kind, reinterpret_cast<intptr_t>(&g));
        return g;
    }
    static bool KindOk(const PartySearchEntry& e) {
        // Lets a listing in only when it can be placed: the category has to name a group, and the
        // id must not be 0, which stands for no selection and no row.
        if (e.category < kPtSearchKindCount && e.id != 0) return true;
        LogReport(LogProblem, kSource, 50, "listing %u of kind %u is shown in no group", e.id, e.category);
        return false;
    }
    // A group row shows while it has shown rows.
    void ShowGroup(uint32_t kind) {
        const FrameId g = Group(kind);
        if (!g) return;
        uint32_t visible = 0;
        FrameSend(g, kGroupVisible, 0, reinterpret_cast<intptr_t>(&visible));
        // Changes the list only when the group's state differs, so calling it after steps that
        // changed nothing costs no new layout.
        if ((FrameIsShown(g) != 0) != (visible != 0)) CtlFrameListShowFrame(Groups(), kind, visible ? 1 : 0);
    }
    void RefilterAll() {
        for (uint32_t k = 0; k < kPtSearchKindCount; ++k) {
            // The group has to filter its rows first, since ShowGroup asks for the number that
            // this leaves visible.
            CtlCmd81(Group(k));
            ShowGroup(k);
        }
        DropHiddenSelection();
    }
    // A selected row the filter hid loses its selection in its group; the list follows.
    void DropHiddenSelection() {
        if (!m_selected || m_kind >= kPtSearchKindCount) return;
        // Looks the row up in the selected kind's group. A row that is gone is treated as a hidden
        // one, so no selection stays without something to show for it.
        const FrameId row = PtSearchGroupRow(Group(m_kind), m_selected);
        if (!row || !FrameIsShown(row)) Select(kPtSearchKindCount, 0, true);
    }

    // Keeps a single selection over all groups. Example: with listing 5 of kind 0 selected,
    // Select(2, 9, true) marks 9 in group 2, clears group 0, stores 9 and 2 and notifies the
    // parent. Passing kPtSearchKindCount with id 0 only clears the old group. The groups stay
    // quiet during this, so it does not call itself again.
    void Select(uint32_t kind, uint32_t id, bool notify) {
        if (kind < kPtSearchKindCount) CtlSend79(Group(kind), id);
        if (m_kind < kPtSearchKindCount && m_kind != kind) CtlSend79(Group(m_kind), 0);
        const bool changed = id != m_selected;
        m_selected = id;
        // m_kind is a real kind only while a listing is selected, which DropHiddenSelection and
        // the next call rely on.
        m_kind = id ? kind : kPtSearchKindCount;
        // Choosing the selected row again tells the parent nothing.
        if (notify && changed) FrameNotify(m_frame, kPtSearchNotifySelected, id, 0);
    }

    void Request(intptr_t wparam, uint32_t set, uint32_t clear) {
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (!w || !w[0]) return;
        const PartySearchEntry* e = EntryOf(w[0], "request");
        if (!e || !KindOk(*e)) return;
        const RequestChange r{w[0], 1, set, clear};
        // Sends kGroupRequest. The change can show a row the language filter had hidden, or hide
        // it again, so the group's visibility and then the selection are checked afterwards.
        CtlSend78(Group(e->category), reinterpret_cast<intptr_t>(&r));
        ShowGroup(e->category);
        DropHiddenSelection();
    }

    void EntryChanged(intptr_t wparam) {
        struct Note {
            const PartySearchEntry* entry;
            uint32_t mask;
        };
        const auto* n = reinterpret_cast<const Note*>(wparam);
        if (!n || !n->entry) return;
        const PartySearchEntry& e = *n->entry;
        if (e.id == 0) return;
        const bool own = IsOwn(e);
        // Bit 4 reports a new kind and bit 2 new flags or text; both need the extra work below
        // only for the own listing.
        const bool kindChanged = own && (n->mask & 4);
        const bool flagsChanged = own && (n->mask & 2);
        uint32_t had = 0;
        const uint32_t words[2] = {e.id, n->mask};
        // Asks the group of the entry's present category. No row there means that the listing
        // still sits in the group of its former kind, or in none.
        if (e.category < kPtSearchKindCount)
            FrameSend(Group(e.category), kGroupChanged, reinterpret_cast<intptr_t>(words),
                      reinterpret_cast<intptr_t>(&had));
        if (!had || kindChanged) {
            // Read before the rows are removed, so that the test at the end does not depend on
            // what the removal does to the selection.
            const bool wasSelected = m_selected == e.id;
            // The former kind is not part of the note, so each group is told to remove the listing
            // before it is added to the group of its present kind.
            for (uint32_t k = 0; k < kPtSearchKindCount; ++k) {
                uint32_t removed = 0;
                FrameSend(Group(k), kGroupRemove, e.id, reinterpret_cast<intptr_t>(&removed));
                if (removed) ShowGroup(k);
            }
            if (KindOk(e)) {
                FrameSend(Group(e.category), kGroupAdd, reinterpret_cast<intptr_t>(&e.id), 0);
                // Puts the new row in its sorted place and writes the header.
                CtlCmd74(Group(e.category));
                ShowGroup(e.category);
            }
            // A listing that changed its group loses the selection instead of taking it along.
            if (wasSelected) Select(kPtSearchKindCount, 0, true);
        }
        // Redraws the descriptions in all groups, not just the own one: the framing of other
        // listings also depends on the service's mode flag.
        if (flagsChanged)
            for (uint32_t k = 0; k < kPtSearchKindCount; ++k) CtlSend80(Group(k), 2);
    }

    uint32_t m_selected = 0;
    uint32_t m_kind = kPtSearchKindCount;
};

} // namespace

std::wstring PtSearchField(const wchar_t* field, size_t width) {
    if (!field) return {};
    // The entry's text fields have a fixed width and need not end in a terminator when full, so
    // the length is bounded by the width. A null field gives an empty string.
    return std::wstring(field, wcsnlen(field, width));
}

uint32_t PtSearchKindPref(uint32_t kind) {
    if (kind < kPtSearchKindCount) return kKindPrefs[kind];
    LogReport(LogProblem, kSource, 60, "listing kind %u has no group", kind);
    // 0 means no preference; the groups test for it and then neither read nor save a flag.
    return 0;
}

uint32_t PtSearchRequestState(uint32_t id) {
    // Combines the service's two link tests into the bits that rows, texts, icons and sorting
    // share.
    return (PartyCliSearchHasIncomingLink(id) ? kPtSearchRequestReceived : 0u) |
           (PartyCliSearchHasOutgoingLink(id) ? kPtSearchRequestSent : 0u);
}

uint32_t PtSearchEntryHidden(const PartySearchEntry& e) {
    // The tests run from the widest exemption to the narrowest: other territories filter nothing,
    // a listing with a request stays visible whatever its language, and the all-languages
    // preference switches the filter off. What remains is hidden when its language is not that of
    // the current district.
    if (GcGetTerritory() != kTerritoryFiltered) return 0;
    if (PtSearchRequestState(e.id) != 0) return 0;
    if (PrGetFlag(kPtSearchPrefAllLanguages)) return 0;
    return e.valueC != MissionCliGetDistrictLanguage() ? 1 : 0;
}

uint32_t PtSearchRequestRank(uint32_t state) {
    // Turns the bits into the sort order: both directions (3) give 0, sent (2) gives 1, received
    // (1) gives 2 and none gives 3, so the listings with requests gather at the top.
    switch (state & 3u) {
    case 3:
        return 0;
    case 2:
        return 1;
    case 1:
        return 2;
    default:
        return 3;
    }
}

TextId PtSearchSizeTextId(const PartySearchEntry& e, uint32_t ownSize, uint32_t maxSize, bool tooltip) {
    uint32_t fit = 0;
    if (!IsOwn(e)) {
        // Added in 64 bits, so that a large count from the server cannot wrap round and pass as a
        // small party.
        const uint64_t merged = uint64_t(ownSize) + e.valueD;
        // Example: 3 own members and valueD 5 with a maximum of 8 just fill the party, so fit is
        // 1. With valueE not zero a row takes column 2 and entry 2 + 3 = 5, text 57790; the
        // tooltip takes entry 4, text 57789. The own listing is not merged with itself and keeps
        // fit 0.
        fit = merged < maxSize ? 0 : merged == maxSize ? 1 : 2;
    }
    const uint32_t column = e.valueE == 0 ? 0 : tooltip ? 1 : 2;
    return kTextSizes[column + 3 * fit];
}

TextId PtSearchDistrictTextId(const PartySearchEntry& e) {
    // The same-district texts are for other parties' listings whose district number and language
    // both match the current ones. The numbers are compared as 64-bit values, so a difference in
    // sign between the two types cannot make unlike numbers equal.
    const bool other = IsOwn(e) || int64_t(e.mapWord) != int64_t(MissionCliGetDistrictNumber()) ||
                       e.valueC != MissionCliGetDistrictLanguage();
    const bool filtered = GcGetTerritory() == kTerritoryFiltered;
    if (other) return filtered ? kTextDistrictOther2 : kTextDistrictOther;
    return filtered ? kTextDistrictSame2 : kTextDistrictSame;
}

uint32_t PtSearchRowColour(bool own, bool selected) {
    // The selection comes first, but the own listing stays recognisable in both states.
    if (selected) return own ? kPtSearchColourOwnSelected : kPtSearchColourSelected;
    return own ? kPtSearchColourOwn : kPtSearchColourOther;
}

CodedString PtSearchGroupTitle(uint32_t kind, uint32_t visible, uint32_t total) {
    // Copied into a string of its own, because the encoding below would reuse the buffer that the
    // coded name lies in.
    const std::wstring name = TextEncode(PtSearchKindGetText(kind));
    // With 3 of 7 listings visible the title gives both numbers; with nothing hidden it gives the
    // total alone.
    if (visible < total)
        return TextEncodeParams(kTextGroupPart, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1),
                                visible, uint32_t(kTextParamNum1 + 1), total, uint32_t(kTextParamEnd));
    return TextEncodeParams(kTextGroupAll, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamNum1), total,
                            uint32_t(kTextParamEnd));
}

intptr_t PtSearchListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CSearchPartyListFrame>(msg, wparam, lparam);
}
intptr_t PtSearchListHeaderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CSearchPartyListHeaderFrame>(msg, wparam, lparam);
}
intptr_t PtSearchGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CSearchPartyCategoryFrame>(msg, wparam, lparam);
}
// Serves rows and tooltips alike; CSearchPartyFrame::OnCreate tells them apart by the frame's
// style.
intptr_t PtSearchRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CSearchPartyFrame>(msg, wparam, lparam);
}

// Walks from the list through its view to the group, as CSearchPartyListFrame::Group does, for
// callers that have only the frame. A missing step on the way gives 0.
FrameId PtSearchListGroup(FrameId list, uint32_t kind) {
    const FrameId view = list ? FrameGetChild(list, kPtSearchListChildView) : 0;
    const FrameId groups = view ? CtlViewGetContent(view) : 0;
    uint32_t g = 0;
    if (groups) FrameSend(groups, 75, kind, reinterpret_cast<intptr_t>(&g));
    return g;
}
FrameId PtSearchGroupRows(FrameId group) {
    return group ? FrameGetChild(group, kPtSearchGroupChildRows) : 0;
}
FrameId PtSearchGroupRow(FrameId group, uint32_t id) {
    // A group of 0 passes through as no rows, so callers may hand in the result of a failed lookup
    // unchecked.
    const FrameId rows = PtSearchGroupRows(group);
    uint32_t row = 0;
    if (rows) FrameSend(rows, 75, id, reinterpret_cast<intptr_t>(&row));
    return row;
}
PtSearchGroupReadout PtSearchGroupRead(FrameId group) {
    // Starts out as the readout of no group, with a kind outside the range, so that a caller can
    // tell a missing group from an empty one.
    PtSearchGroupReadout out{kPtSearchKindCount, 0, 0, 0};
    if (group) FrameSend(group, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}
PtSearchRowReadout PtSearchRowRead(FrameId row) {
    return ReadRow(row);
}
