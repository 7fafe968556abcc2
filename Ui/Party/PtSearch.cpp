// PtSearch: the party search window, see PtSearch.h.
#include "Ui/Party/PtSearch.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/PtHeroLists.h"
#include "Ui/Party/PtSearchList.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"
#include "Ui/Social/GmVote.h"

#include <algorithm>

using AtnUtil::Height;
using AtnUtil::Place;

namespace {

const char kSource[] = "PtSearch";

// Indexed by child id, not by mask bit: OnCreate takes kButtonTexts[child] for the children 0 to
// 9, so a button id and its caption have to move together.
constexpr TextId kButtonTexts[10] = {1219, 57768, 57765, 1220, 40, 1210, 1209, 1211, 39926, 77606};
constexpr TextId kTextAllLanguages = 57829, kTextListed = 53637, kTextPrompt = 57316;
constexpr TextId kTabTexts[kPtSearchTabCount] = {52140, 52139, 52138};
constexpr TextId kTextStatusLeader = 52135, kTextStatusNotListed = 57318, kTextStatusListed = 57317,
                 kTextStatusListedBare = 57764, kTextStatusHeroes = 57769, kTextStatusHenchLeader = 57766,
                 kTextStatusHench = 57767;
constexpr uint32_t kButtonStyle = 0x20100, kCheckStyle = 0x8100;
constexpr uint32_t kMapTypeNoSearch = 4;
constexpr uint32_t kMapFlagNoHeroes = 0x4000000;
constexpr int32_t kTerritoryFiltered = 2;
// Result codes of kUiPartyResult that make the window read its own listing again; other results
// are ignored there.
constexpr uint32_t kResultListed = 62, kResultUnlisted = 72;
constexpr uint32_t kMsgWhisper = 0x1000008F;
constexpr float kButtonMin = 100.0f;
constexpr float kDescriptionMax = 400.0f;
constexpr uint32_t kMsgRead = 95;

// Description frame messages.
enum : uint32_t {
    kDescText = 70,
    kDescLength = 71,
    kDescKind = 72,
    kDescRefresh = 73,
};
// Bit n of a mask is this child.
constexpr uint32_t kBitChild[9] = {1, 2, 0, 3, 5, 6, 7, 8, 9};

// PtSearchSetRememberedTab writes this as well as the context, so the last tab is still known when
// the context has gone.
uint32_t s_tab = kPtSearchTabParties; // while no game-view context exists

// Builds a mask from child ids. A child without a bit contributes 0 and drops out silently.
uint32_t Bits(std::initializer_list<uint32_t> children) {
    uint32_t m = 0;
    for (uint32_t c : children) m |= PtSearchButtonBit(c);
    return m;
}

// An own listing counts only when its id is set and its record can be found; the id may be set
// while the record is missing, a case that Refresh and Status log.
bool OwnListed() {
    const uint32_t own = PartyCliGetOwnSearchEntryId();
    return own != 0 && PartyCliGetSearchEntry(own) != nullptr;
}

uint32_t HeroTabEnabled() {
    return (MissionCliGetMapFlags() & kMapFlagNoHeroes) == 0 && CharCliGetHeroRosterCount() > 0 ? 1 : 0;
}
// One call from cursor 0 is enough, because the question is just whether there is a first hireable
// agent.
uint32_t HenchmanTabEnabled() {
    uint32_t cursor = 0;
    return CharCliEnumHireableAgents(&cursor) != 0 ? 1 : 0;
}
// The single rule for which tabs may open, read by OnCreate and Availability. An unknown tab
// counts as disabled.
uint32_t TabEnabled(uint32_t tab) {
    switch (tab) {
    case kPtSearchTabParties:
        return PtSearchAllowedHere();
    case kPtSearchTabHeroes:
        return HeroTabEnabled();
    case kPtSearchTabHenchmen:
        return HenchmanTabEnabled();
    default:
        return 0;
    }
}

// ---- Description and kind --------------------------------------------------------------------

class CSearchDescriptionFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        if (const FrameId edit = FrameCreate(m_frame, 0x20000, kPtSearchDescChildEdit, &UiEditHostProc, 0, nullptr)) {
            CtlSend74(edit, kPtSearchDescriptionMax);
            CtlSend76(edit, reinterpret_cast<intptr_t>(TextEncode(kTextPrompt)));
        }
        if (const FrameId list = FrameCreate(m_frame, 0x2300, kPtSearchDescChildKind, &UiDropListSkinProc, 0, nullptr))
            for (uint32_t i = 0;; ++i) {
                // PtSearchKindAt gives the display order and ends it with a value of
                // kPtSearchKindCount or more. IndexOf walks the same sequence to turn a kind into
                // a list index, so the items have to be added in this order.
                const uint32_t kind = PtSearchKindAt(i);
                if (kind >= kPtSearchKindCount) break;
                CtlDropListAddItem(list, TextEncode(PtSearchKindGetText(kind)), kind);
            }
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kDescText: {
            auto* out = reinterpret_cast<wchar_t*>(wparam);
            // lparam is the buffer's size in characters, terminator included. Zero has to be
            // refused, since n - 1 would wrap around and the copy would no longer be limited by
            // the buffer.
            const uint32_t n = uint32_t(lparam);
            if (out && n) {
                wchar_t buffer[kPtSearchDescriptionMax + 1] = {};
                if (const FrameId edit = Edit()) CtlEditGetText(edit, kPtSearchDescriptionMax + 1, buffer);
                // Cuts the text to the caller's buffer and leaves room for the terminator: ten
                // characters read into a buffer of 5 give four characters and a zero at out[4].
                const size_t len = std::min<size_t>(wcsnlen(buffer, kPtSearchDescriptionMax), n - 1);
                std::copy(buffer, buffer + len, out);
                out[len] = 0;
            }
            return 0;
        }
        case kDescLength:
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = uint32_t(Text().size());
            return 0;
        case kDescKind:
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = Kind();
            return 0;
        case kDescRefresh:
            Refresh(wparam != 0);
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        if (n->childId == kPtSearchDescChildEdit && n->code == kCtlEditNotifyEnter)
            FrameNotify(m_frame, 6, 0, 0);
        else if (n->childId == kPtSearchDescChildKind && n->code == 6)
            FrameNotify(m_frame, 7, Kind(), 0);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId list = FrameGetChild(m_frame, kPtSearchDescChildKind);
        // The kind list takes half the width, at most 150, and the edit box the rest after a gap
        // of 4. At width 400 the list is 150 wide and the edit box starts at 154 with 246; at
        // width 200 they get 100 and 96.
        const float lw = std::min(150.0f, r->clientWidth / 2);
        Place(list, 0, 0, lw, r->clientHeight);
        Place(Edit(), lw + 4, 0, r->clientWidth - lw - 4, r->clientHeight);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        // The row is as high as the taller of the two controls, since OnLayout gives both the full
        // client height.
        const float h =
            std::max(Height(Edit(), q->availableWidth), Height(FrameGetChild(m_frame, kPtSearchDescChildKind), 150));
        *q->answer = FrameSize{q->availableWidth, h};
    }

    std::wstring Text() const {
        wchar_t buffer[kPtSearchDescriptionMax + 1] = {};
        if (const FrameId edit = Edit()) CtlEditGetText(edit, kPtSearchDescriptionMax + 1, buffer);
        return std::wstring(buffer, wcsnlen(buffer, kPtSearchDescriptionMax));
    }

private:
    FrameId Edit() const { return FrameGetChild(m_frame, kPtSearchDescChildEdit); }
    FrameId List() const { return FrameGetChild(m_frame, kPtSearchDescChildKind); }

    // The chosen kind, or 1 when the list is missing or has no choice (a negative index). Message
    // 78 looks up the value that belongs to the index, because the list's index is a display
    // position and not the kind.
    uint32_t Kind() const {
        const FrameId list = List();
        if (!list) return 1;
        const int32_t index = int32_t(CtlGet76(list));
        if (index < 0) return 1;
        CtlDropListValue v{index, 0};
        FrameSend(list, 78, reinterpret_cast<intptr_t>(&v), 0);
        return v.value;
    }
    // The display position of a kind, or -1 for a kind that is not offered; Kind reads a negative
    // index as no choice.
    static int32_t IndexOf(uint32_t kind) {
        for (uint32_t i = 0;; ++i) {
            const uint32_t k = PtSearchKindAt(i);
            if (k >= kPtSearchKindCount) return -1;
            if (k == kind) return int32_t(i);
        }
    }
    void SelectKind(uint32_t kind) {
        if (const FrameId list = List()) CtlSend81(list, IndexOf(kind));
    }

    // Brings the controls in line with the own listing. With reset the text is emptied; without it
    // and without a listing, what the player typed stays, and kind 1 is chosen only if nothing was
    // chosen yet. That way a listing that was taken down can be put up again with the same text.
    void Refresh(bool reset) {
        const FrameId edit = Edit();
        const uint32_t own = PartyCliGetOwnSearchEntryId();
        const PartySearchEntry* e = own ? PartyCliGetSearchEntry(own) : nullptr;
        // An id without a record says nothing about the listing's text, so the controls are left
        // as they are instead of being emptied.
        if (own && !e) {
            LogReport(LogProblem, kSource, 10, "the own listing %u is gone; the description stays", own);
            return;
        }
        if (e) {
            if (edit) CtlEditSetText(edit, reset ? L"" : PtSearchField(e->text, 32).c_str());
            SelectKind(e->category);
            return;
        }
        if (reset && edit) CtlEditSetText(edit, L"");
        if (reset || (List() && int32_t(CtlGet76(List())) < 0)) SelectKind(1);
    }
};

// ---- The window ------------------------------------------------------------------------------

constexpr uint32_t kWindowCodes[] = {
    kPtSearchMsgQueryOpen, kUiCharHireableAdded,  kUiCharHireableRemoved, kUiHeroAdded,          kUiPartyAssigned,
    kUiPartyResult,        kUiPartyLeader,        kUiSearchOwnEntry,      kUiSearchEntryChanged, kUiSearchIncomingLink,
    kUiSearchLinkRemoved,  kUiSearchOutgoingLink, kPrNotifyFlag};

// The search window: three tabs (parties, heroes, henchmen), one shared row of buttons, and the
// leader's listing controls. Each tab reports its selection through the page control, and the
// window keeps one selection per tab. UpdateButtons derives the buttons from the open tab, its
// selection and the own party's size, and Press turns a click into a request for that selection.
// UpdateListing shows the listing controls to a leader and refreshes the status line. Server
// events come in through OnControl and run the same update methods, so the display follows the
// party service's state.
class CPartySearchFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        FrameCreate(m_frame, 0x100, kPtSearchChildStatus, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextStatusLeader)), nullptr);
        FrameCreate(m_frame, kCheckStyle, kPtSearchChildAllLanguages, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextAllLanguages)), nullptr);
        FrameCreate(m_frame, kCheckStyle, kPtSearchChildListed, &UiCtlBtnProc,
                    reinterpret_cast<intptr_t>(TextEncode(kTextListed)), nullptr);
        // Created hidden on purpose: UpdateListing resets the description when it goes from hidden
        // to shown, so the first showing starts with a reset.
        if (const FrameId d =
                FrameCreate(m_frame, 0x100, kPtSearchChildDescription, &PtSearchDescriptionProc, 0, nullptr))
            FrameShow(d, 0);
        for (uint32_t child : {0u, 2u, 1u, 3u, 4u, 5u, 6u, 7u, 8u, 9u})
            FrameCreate(m_frame, kButtonStyle, child, &UiCtlBtnProc,
                        reinterpret_cast<intptr_t>(TextEncode(kButtonTexts[child])), nullptr);
        const FrameId pages = FrameCreate(m_frame, 0, kPtSearchChildPages, &UiPageSkinProc, 0, nullptr);
        const bool allowed = PtSearchAllowedHere() != 0;
        if (pages) {
            // Where searching is not allowed the parties page is still added, as an empty
            // container that is then switched off. The page ids therefore remain the tab numbers 0
            // to 2 that m_selection and kTabTexts are indexed with.
            CtlPageAddPage(pages, TextEncode(kTabTexts[0]), 0, kPtSearchTabParties,
                           allowed ? &PtSearchListProc : &CtlDefContainerProc, 0);
            CtlPageAddPage(pages, TextEncode(kTabTexts[1]), 0, kPtSearchTabHeroes, &PtSearchHeroListProc, 0);
            CtlPageAddPage(pages, TextEncode(kTabTexts[2]), 0, kPtSearchTabHenchmen, &PtSearchHenchmanListProc, 0);
            if (!allowed) CtlSend71(pages, kPtSearchTabParties);
        }
        // No tab is open yet, so leave is false; the tab to open is picked below, once the state
        // of each tab is known.
        Availability(kPtSearchTabHeroes, false);
        Availability(kPtSearchTabHenchmen, false);
        uint32_t enabled[kPtSearchTabCount] = {};
        for (uint32_t t = 0; t < kPtSearchTabCount; ++t) enabled[t] = TabEnabled(t);
        const uint32_t tab = PtSearchPickTab(PtSearchRememberedTab(), enabled);
        // The page control and the window each hold the current tab, so both are set: 77 turns the
        // page, Switch updates m_tab, the selection, the buttons and the status line.
        if (pages) CtlSend77(pages, tab);
        Switch(tab);
        m_ownSize = PtPartyGetSizeWithoutHenchmen(0);
        ToTabs(kPtSearchListMsgOwnSize, m_ownSize);
        LanguageBox();
        PtSubscribePartyChanges(m_frame);
        for (uint32_t code : kWindowCodes) FrameSubscribe(m_frame, code);
        FrameBroadcast(kPtSearchMsgOpened, 0, 0);
    }

    void OnDestroy() { FrameBroadcast(kPtSearchMsgClosed, 0, 0); }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        const uint32_t code = msg->code;
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        switch (code) {
        case kPtSearchMsgQueryOpen:
            // The asker passes a pointer to its answer in either parameter. The window only ever
            // writes 1, so the asker has to start with 0 to learn that no window is open.
            if (auto* out = reinterpret_cast<uint32_t*>(lparam ? lparam : wparam)) *out = 1;
            return 0;
        case kUiCharHireableAdded:
        case kUiCharHireableRemoved:
            Availability(kPtSearchTabHenchmen, true);
            return 0;
        case kUiHeroAdded:
            Availability(kPtSearchTabHeroes, true);
            return 0;
        case kUiPartyAssigned:
            UpdateButtons();
            return 0;
        case kUiPartyResult:
            // The check box was changed by the click before the server answered, so it is set
            // again from the actual listing. The description is refreshed without a reset, which
            // keeps typed text when there is no listing.
            if (w && (w[0] == kResultListed || w[0] == kResultUnlisted)) {
                if (const FrameId box = FrameGetChild(m_frame, kPtSearchChildListed))
                    CtlSend71(box, OwnListed() ? 1 : 0);
                CtlSend73(FrameGetChild(m_frame, kPtSearchChildDescription), 0);
            }
            return 0;
        case kUiPartyLeader:
        case kUiSearchOwnEntry:
            UpdateButtons();
            UpdateListing();
            return 0;
        case kUiSearchEntryChanged: {
            // wparam points to a pointer to the entry, not to the entry, so both levels are
            // checked before use.
            const auto* e = wparam ? *reinterpret_cast<const PartySearchEntry* const*>(wparam) : nullptr;
            if (!e) return 0;
            // Only the selected listing can change the buttons, and only while the parties tab is
            // open; Switch recomputes them when the player returns to that tab.
            if (m_tab == kPtSearchTabParties && e->id == m_selection[kPtSearchTabParties]) UpdateButtons();
            if (e->id == PartyCliGetOwnSearchEntryId()) UpdateListing();
            return 0;
        }
        case kUiSearchIncomingLink:
        case kUiSearchLinkRemoved:
        case kUiSearchOutgoingLink:
            if (w && m_tab == kPtSearchTabParties && w[0] == m_selection[kPtSearchTabParties]) UpdateButtons();
            return 0;
        case kPrNotifyFlag:
            // The preference can change outside this window, so the box is set from the stored
            // flag and the parties list is told as well, if its page exists.
            if (w && w[0] == kPtSearchPrefAllLanguages) {
                LanguageBox();
                if (const FrameId parties = Tab(kPtSearchTabParties)) CtlCmd72(parties);
            }
            return 0;
        case kMsgRead:
            if (auto* out = reinterpret_cast<PtSearchReadout*>(lparam))
                *out = PtSearchReadout{m_tab, {m_selection[0], m_selection[1], m_selection[2]}, m_ownSize};
            return 0;
        default:
            if (PtIsPartyChangeMsg(code)) {
                // Party 0 is the own party, as in the size query below. Its size without henchmen
                // decides whether another party still fits, so the tabs and the buttons need the
                // new number.
                if (w && w[0] == 0) {
                    m_ownSize = PtPartyGetSizeWithoutHenchmen(0);
                    ToTabs(kPtSearchListMsgOwnSize, m_ownSize);
                    UpdateButtons();
                }
                return FrameDefaultProc(msg, wparam, lparam);
            }
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        switch (n->childId) {
        case kPtSearchChildPages:
            if (n->code == 6)
                Switch(uint32_t(n->wparam));
            else if (n->code == 7)
                TabNotice(reinterpret_cast<const CtlPageNotice*>(n->wparam));
            return;
        case kPtSearchChildAllLanguages:
            // Notification 7 is a box being ticked and 8 one being cleared; the box for the own
            // listing uses the same two codes.
            if (n->code == 7 || n->code == 8) PrSetFlag(kPtSearchPrefAllLanguages, n->code == 7 ? 1 : 0);
            return;
        case kPtSearchChildListed:
            if (n->code == 7)
                ListOwn(0);
            else if (n->code == 8)
                PartyCliRemoveSearchEntry();
            return;
        case kPtSearchChildDescription:
            // Enter in the text field lists the party, or updates its listing, and ticks the box
            // at once without waiting for the result; kUiPartyResult corrects it later.
            if (n->code == 6) {
                if (const FrameId box = FrameGetChild(m_frame, kPtSearchChildListed)) CtlSend71(box, 1);
                ListOwn(0);
            } else if (n->code == 7) {
                // A new kind is sent when the party is already listed or a text has been typed.
                // Otherwise trying out the kinds with an empty text would list the party unasked.
                if (OwnListed() || !Description().empty()) ListOwn(0);
            }
            return;
        default:
            if (n->childId <= kPtSearchChildReport && n->code == 6) Press(n->childId);
            return;
        }
    }

    // Works from both ends of the height: the status line and the listing row come off the upper
    // value, the language strip and the buttons off the lower one, and the pages get what is left.
    // With a height of 600 and a status line of 20, the status goes to 580 and top becomes 578.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth;
        float top = r->clientHeight;
        const FrameId status = FrameGetChild(m_frame, kPtSearchChildStatus);
        const float sh = Height(status, w);
        Place(status, 0, top - sh, w, sh);
        top -= sh + 2;
        const FrameId listed = FrameGetChild(m_frame, kPtSearchChildListed);
        if (listed && FrameIsShown(listed)) {
            const FrameId desc = FrameGetChild(m_frame, kPtSearchChildDescription);
            FrameSize box{};
            FrameSizeQuery q{w, 100000.0f, &box};
            FrameMsgSend(listed, kFrameMsgSizeQuery, reinterpret_cast<intptr_t>(&q), 0);
            // The check box keeps its natural width and the description gets the rest, from 0 to
            // 400. With a box 120 wide, a window of 600 gives 400 (476 capped) and a window of 300
            // gives 176.
            const float dw = std::min(kDescriptionMax, std::max(0.0f, w - box.w - 4));
            const float h = std::max(box.h, Height(desc, dw));
            Place(listed, 0, top - h, box.w, h);
            Place(desc, box.w + 4, top - h, dw, h);
            top -= h + 2;
        }
        const FrameId all = FrameGetChild(m_frame, kPtSearchChildAllLanguages);
        const float strip = FrameGetFontHeight(m_frame);
        Place(all, 0, 0, w / 2, strip);
        // The strip's height is reserved even when the language box is hidden, so the buttons do
        // not move with the territory.
        float bottom = strip + 2;
        const float bh = Height(FrameGetChild(m_frame, kPtSearchChildClose), kButtonMin);
        float left = 0, right = w;
        // Children 8 and 9 fill the row from the left, the others from the right. Hidden buttons
        // take no space: at width 500 with 4 and 5 shown, child 4 sits at 400 and child 5 at 298.
        for (uint32_t child : {8u, 9u}) {
            const FrameId b = FrameGetChild(m_frame, child);
            if (!b || !FrameIsShown(b)) continue;
            Place(b, left, bottom, kButtonMin, bh);
            left += kButtonMin + 2;
        }
        for (uint32_t child : {4u, 6u, 2u, 1u, 5u, 7u, 3u, 0u}) {
            const FrameId b = FrameGetChild(m_frame, child);
            if (!b || !FrameIsShown(b)) continue;
            right -= kButtonMin;
            Place(b, right, bottom, kButtonMin, bh);
            right -= 2;
        }
        bottom += bh + 2;
        Place(FrameGetChild(m_frame, kPtSearchChildPages), 0, bottom, w, top - bottom);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, q->availableHeight};
    }

private:
    FrameId Pages() const { return FrameGetChild(m_frame, kPtSearchChildPages); }
    // The frame of a tab's page, or 0 while there is no page control; callers test for 0.
    FrameId Tab(uint32_t tab) const {
        const FrameId pages = Pages();
        return pages ? FrameId(CtlQuery74(pages, tab)) : 0;
    }
    void ToTabs(uint32_t code, intptr_t word) {
        for (uint32_t t = 0; t < kPtSearchTabCount; ++t)
            if (const FrameId tab = Tab(t)) FrameSend(tab, code, word, 0);
    }

    // The text in the description field, empty when that frame is missing. The size passed
    // includes the terminator, as kDescText expects.
    std::wstring Description() const {
        wchar_t buffer[kPtSearchDescriptionMax + 1] = {};
        if (const FrameId d = FrameGetChild(m_frame, kPtSearchChildDescription))
            FrameSend(d, kDescText, reinterpret_cast<intptr_t>(buffer), kPtSearchDescriptionMax + 1);
        return std::wstring(buffer, wcsnlen(buffer, kPtSearchDescriptionMax));
    }
    uint32_t Kind() const {
        uint32_t kind = 1;
        if (const FrameId d = FrameGetChild(m_frame, kPtSearchChildDescription))
            FrameSend(d, kDescKind, reinterpret_cast<intptr_t>(&kind), 0);
        return kind;
    }
    void ListOwn(uint32_t target) { PtSearchListOwn(Description(), Kind(), target); }

    // Takes over a tab as the current one. It asks the tab for its selection with message 70, and
    // a tab that does not answer leaves it at 0, meaning nothing is selected. m_selection and
    // m_tab have to be set before the two updates, because those read them.
    void Switch(uint32_t tab) {
        if (tab >= kPtSearchTabCount) {
            LogReport(LogProblem, kSource, 20, "tab %u does not exist", tab);
            return;
        }
        uint32_t selected = 0;
        if (const FrameId t = Tab(tab)) FrameSend(t, 70, reinterpret_cast<intptr_t>(&selected), 0);
        m_selection[tab] = selected;
        m_tab = tab;
        PtSearchSetRememberedTab(tab);
        UpdateButtons();
        UpdateListing();
    }

    void TabNotice(const CtlPageNotice* p) {
        if (!p || p->pageId < 0 || uint32_t(p->pageId) >= kPtSearchTabCount) return;
        const uint32_t tab = uint32_t(p->pageId);
        if (p->code == 7) {
            // Stored even for a tab that is not open, so its selection is not lost; the buttons
            // change only for the open one.
            m_selection[tab] = uint32_t(p->argument);
            if (tab == m_tab) UpdateButtons();
        } else if (p->code == 6 && tab == m_tab) {
            // The buttons that notice 6 presses for each tab: the first if it can be used,
            // otherwise the second. On the heroes tab, for example, child 6 gets the command when
            // child 1 is disabled.
            static constexpr uint32_t kDefault[kPtSearchTabCount][2] = {{5, 0}, {1, 6}, {2, 6}};
            const FrameId first = FrameGetChild(m_frame, kDefault[tab][0]);
            const FrameId b = first && FrameIsShown(first) && FrameIsEnabled(first)
                                  ? first
                                  : FrameGetChild(m_frame, kDefault[tab][1]);
            if (b) CtlCmd70(b);
        }
    }

    // Switches a tab on or off in the page control. With leave set, an open tab that has just
    // become unavailable is left for the next enabled one; if none is enabled, PtSearchPickTab
    // returns the same tab and the window stays on it.
    void Availability(uint32_t tab, bool leave) {
        const FrameId pages = Pages();
        if (!pages) return;
        const uint32_t on = TabEnabled(tab);
        if (on)
            CtlSend72(pages, tab);
        else
            CtlSend71(pages, tab);
        if (!on && leave && tab == m_tab) {
            uint32_t enabled[kPtSearchTabCount] = {};
            for (uint32_t t = 0; t < kPtSearchTabCount; ++t) enabled[t] = TabEnabled(t);
            const uint32_t next = PtSearchPickTab(tab, enabled);
            CtlSend77(pages, next);
            Switch(next);
        }
    }

    void UpdateButtons() {
        const PtSearchButtons m = PtSearchButtonMasks(m_tab, m_selection[m_tab], m_ownSize);
        for (uint32_t bit = 0; bit < 9; ++bit) {
            const FrameId b = FrameGetChild(m_frame, kBitChild[bit]);
            if (!b) continue;
            const uint32_t mask = 1u << bit;
            FrameShow(b, (m.show & mask) ? 1 : 0);
            // A hidden button is disabled too, so a button is enabled only when it is shown and
            // not in the disable mask.
            FrameEnable(b, (m.show & mask) && !(m.disable & mask) ? 1 : 0);
        }
        // OnLayout packs the visible buttons together, so a change in visibility moves the others.
        FrameInvalidateLayout(m_frame);
    }

    void LanguageBox() {
        const FrameId box = FrameGetChild(m_frame, kPtSearchChildAllLanguages);
        if (!box) return;
        FrameShow(box, GcGetTerritory() == kTerritoryFiltered ? 1 : 0);
        CtlSend71(box, PrGetFlag(kPtSearchPrefAllLanguages) ? 1 : 0);
    }

    void UpdateListing() {
        const bool show = PtSearchAllowedHere() && PartyCliIsLeader();
        const FrameId box = FrameGetChild(m_frame, kPtSearchChildListed);
        const FrameId desc = FrameGetChild(m_frame, kPtSearchChildDescription);
        if (box) {
            FrameShow(box, show ? 1 : 0);
            CtlSend71(box, OwnListed() ? 1 : 0);
        }
        if (desc) {
            // The reset has to come before FrameShow, since it depends on the description still
            // being hidden. A description that is already shown is not reset, so party events do
            // not wipe what the leader is typing.
            if (show && !FrameIsShown(desc)) CtlSend73(desc, 1);
            FrameShow(desc, show ? 1 : 0);
        }
        Status();
        FrameInvalidateLayout(m_frame);
    }

    void Status() {
        const FrameId status = FrameGetChild(m_frame, kPtSearchChildStatus);
        if (!status) return;
        const bool leader = PartyCliIsLeader() != 0;
        CodedString text = nullptr;
        switch (m_tab) {
        case kPtSearchTabHeroes:
            text = TextEncode(kTextStatusHeroes);
            break;
        case kPtSearchTabHenchmen:
            text = leader ? TextEncode(kTextStatusHenchLeader)
                          : TextEncodeParams(kTextStatusHench, uint32_t(kTextParamCoded1), PtPartyGetLeaderName(0),
                                             uint32_t(kTextParamEnd));
            break;
        // On the parties tab a leader gets a fixed line. A member sees the listing's name and
        // text, a shorter line if that text is empty, or the leader's name when the party is not
        // listed.
        default: {
            if (leader) {
                text = TextEncode(kTextStatusLeader);
                break;
            }
            const uint32_t own = PartyCliGetOwnSearchEntryId();
            const PartySearchEntry* e = own ? PartyCliGetSearchEntry(own) : nullptr;
            if (!e) {
                if (own) LogReport(LogProblem, kSource, 30, "the own listing %u is gone", own);
                text = TextEncodeParams(kTextStatusNotListed, uint32_t(kTextParamCoded1), PtPartyGetLeaderName(0),
                                        uint32_t(kTextParamEnd));
                break;
            }
            const std::wstring leaderName = PtSearchField(e->name, 20), description = PtSearchField(e->text, 32);
            text = TextEncodeParams(description.empty() ? kTextStatusListedBare : kTextStatusListed,
                                    uint32_t(kTextParamStr1), leaderName.c_str(), uint32_t(kTextParamStr1 + 1),
                                    description.c_str(), uint32_t(kTextParamEnd));
            break;
        }
        }
        CtlTextSetText(status, text);
    }

    void Press(uint32_t child) {
        const uint32_t sel = m_selection[m_tab];
        // Closing comes before the selection check because it is the one button that works without
        // a selection.
        if (child == kPtSearchChildClose) {
            FrameClose(m_frame);
            return;
        }
        if (!sel) {
            LogReport(LogProblem, kSource, 40, "button %u without a selection", child);
            return;
        }
        // Each request below checks its tab again, because sel is a listing id, a hero id or an
        // agent id depending on the tab, and sending one as another would act on the wrong thing.
        const bool parties = m_tab == kPtSearchTabParties, heroes = m_tab == kPtSearchTabHeroes,
                   henchmen = m_tab == kPtSearchTabHenchmen;
        switch (child) {
        case kPtSearchChildAccept:
            if (parties) PartyCliSearchRequest179(sel);
            return;
        case kPtSearchChildDecline:
        case kPtSearchChildWithdraw:
            if (parties) PartyCliSearchRequest180(sel);
            return;
        case kPtSearchChildAsk:
            if (!parties) return;
            // Asking another party needs an own listing. With one, the request goes out directly;
            // without one, the party is listed first with the chosen party as the target of the
            // same request.
            if (OwnListed())
                PartyCliSearchRequest179(sel);
            else
                ListOwn(sel);
            return;
        case kPtSearchChildAddHero:
            if (heroes) CharCliAddHero(sel);
            return;
        case kPtSearchChildAddHenchman:
            if (henchmen) PartyCliLeaderRequest166(sel);
            return;
        case kPtSearchChildRemove:
            if (heroes)
                CharCliKickHero(sel);
            else if (henchmen)
                PartyCliLeaderRequest175(sel);
            return;
        case kPtSearchChildWhisper:
        case kPtSearchChildReport: {
            // The listing may have been removed since it was selected, so it is looked up again
            // before its name is used.
            const PartySearchEntry* e = parties ? PartyCliGetSearchEntry(sel) : nullptr;
            if (!e) {
                LogReport(LogProblem, kSource, 41, "listing %u is gone; nothing done", sel);
                return;
            }
            const std::wstring name = PtSearchField(e->name, 20);
            if (child == kPtSearchChildWhisper) {
                // The record and the name live only until the end of this block, so a receiver
                // that needs the name later has to copy it.
                const wchar_t* record[1] = {name.c_str()};
                FrameBroadcast(kMsgWhisper, reinterpret_cast<intptr_t>(record), 0);
            } else {
                GmVoteOpen(0, name.c_str());
            }
            return;
        }
        default:
            return;
        }
    }

    // Selected id per tab, 0 for none. What the id means depends on the tab.
    uint32_t m_selection[kPtSearchTabCount] = {};
    uint32_t m_tab = kPtSearchTabParties;
    // Size of the own party without henchmen, kept current by the party change messages and passed
    // to PtSearchButtonMasks.
    uint32_t m_ownSize = 0;
};

} // namespace

// For example child 5 gives 16 (bit 4) and child 0 gives 4 (bit 2); a child that is not in the
// table gives 0.
uint32_t PtSearchButtonBit(uint32_t child) {
    for (uint32_t bit = 0; bit < 9; ++bit)
        if (kBitChild[bit] == child) return 1u << bit;
    return 0;
}

// Works out which buttons are shown and which of those are disabled, without touching a frame.
// Nothing selected, or a record that is gone, gives empty masks, so just the buttons outside the
// masks remain.
PtSearchButtons PtSearchButtonMasks(uint32_t tab, uint32_t selected, uint32_t ownSize) {
    PtSearchButtons m{0, 0};
    if (!selected) return m;
    switch (tab) {
    case kPtSearchTabHeroes: {
        const CharCliHero* h = CharCliGetHero(selected);
        if (!h) {
            LogReport(LogProblem, kSource, 50, "hero %u has no roster record", selected);
            return m;
        }
        m.show = Bits({kPtSearchChildAddHero, kPtSearchChildRemove});
        // Both buttons are shown and exactly one is usable: a hero with an agent can only be
        // removed, one without can only be added.
        m.disable = h->agent != 0 ? Bits({kPtSearchChildAddHero}) : Bits({kPtSearchChildRemove});
        return m;
    }
    case kPtSearchTabHenchmen: {
        // Adding and removing henchmen is left to the leader; other members see no buttons here.
        if (!PartyCliIsLeader()) return m;
        m.show = Bits({kPtSearchChildAddHenchman, kPtSearchChildRemove});
        uint32_t index = 0;
        m.disable = PartyCliFindAgentMember(0, selected, &index) ? Bits({kPtSearchChildAddHenchman})
                                                                 : Bits({kPtSearchChildRemove});
        return m;
    }
    case kPtSearchTabParties: {
        const PartySearchEntry* e = PartyCliGetSearchEntry(selected);
        if (!e) {
            LogReport(LogProblem, kSource, 51, "listing %u is gone; no buttons", selected);
            return m;
        }
        const uint32_t own = PartyCliGetOwnSearchEntryId();
        const bool isOwn = own != 0 && own == selected;
        const bool leader = PartyCliIsLeader() != 0;
        if (!isOwn) {
            m.show |= Bits({kPtSearchChildReport});
            // Reporting is possible only for a listing whose mapWord equals the current district
            // number. Both sides are widened first, so a difference in signedness cannot make
            // unequal values match.
            if (int64_t(e->mapWord) != int64_t(MissionCliGetDistrictNumber()))
                m.disable |= Bits({kPtSearchChildReport});
        }
        m.show |= Bits({kPtSearchChildWhisper});
        // The own listing offers whispering alone, and not to the leader, whose own listing it is.
        if (isOwn) {
            if (leader) m.disable |= Bits({kPtSearchChildWhisper});
            return m;
        }
        if (!leader) return m;
        const bool sent = PartyCliSearchHasOutgoingLink(selected) != 0;
        const bool received = PartyCliSearchHasIncomingLink(selected) != 0;
        // With links in both directions there is nothing left to ask, accept or withdraw, so just
        // whisper and report stay.
        if (sent && received) return m;
        // Both parties together have to fit the map: 5 and 3 fit a limit of 8, 5 and 4 do not. The
        // sum is taken in 64 bits so that a large valueD cannot wrap around to a small number.
        // Withdraw and decline stay usable when the parties do not fit.
        const bool fits = uint64_t(ownSize) + e->valueD <= PtMapGetMaxPartySize();
        if (sent) {
            m.show |= Bits({kPtSearchChildWithdraw});
        } else if (received) {
            m.show |= Bits({kPtSearchChildAccept, kPtSearchChildDecline});
            if (!fits) m.disable |= Bits({kPtSearchChildAccept});
        } else {
            m.show |= Bits({kPtSearchChildAsk});
            if (!fits) m.disable |= Bits({kPtSearchChildAsk});
        }
        return m;
    }
    default:
        return m;
    }
}

// 1 when the current map permits searching. The map id is checked against the table size before
// the lookup, and a map without a record counts as not allowed. A map with a party limit of 1 is
// excluded as well.
uint32_t PtSearchAllowedHere() {
    const uint32_t map = MissionCliGetMapId();
    const ConstMissionRow* r = map < kConstMissionCount ? ConstMissionGet(map) : nullptr;
    if (!r) return 0;
    // Word 8 of the map record switches the search off with 1.
    return r->type != kMapTypeNoSearch && r->partyMax != 1 && r->word8 != 1 ? 1 : 0;
}

// The first enabled tab from start onwards, wrapping around: from 2 with only tab 1 enabled it
// tries 2, 0 and 1. A start out of range begins at the parties tab, and with no tab enabled start
// itself comes back, so the result is a valid index either way.
uint32_t PtSearchPickTab(uint32_t start, const uint32_t enabled[kPtSearchTabCount]) {
    if (start >= kPtSearchTabCount) start = kPtSearchTabParties;
    for (uint32_t i = 0; i < kPtSearchTabCount; ++i) {
        const uint32_t t = (start + i) % kPtSearchTabCount;
        if (enabled[t]) return t;
    }
    return start;
}

// Sends the smallest request that brings the listing up to date and returns its number: 181 when
// only the kind differs, 177 for a new listing or a changed text, 0 when nothing differs or the
// request was not sent. target goes out only with 177.
uint32_t PtSearchListOwn(const std::wstring& description, uint32_t kind, uint32_t target) {
    // Cut before the comparison, so the text compared with the listing is the one that would be
    // posted.
    const std::wstring text = description.substr(0, kPtSearchDescriptionMax);
    const uint32_t own = PartyCliGetOwnSearchEntryId();
    if (const PartySearchEntry* e = own ? PartyCliGetSearchEntry(own) : nullptr) {
        if (PtSearchField(e->text, 32) == text) {
            if (kind == e->category) return 0;
            return PartyCliSetSearchCategory(kind) ? 181 : 0;
        }
    }
    return PartyCliPostSearchEntry(kind, text.c_str(), target) ? 177 : 0;
}

// The context's value wins over s_tab while a context exists. It is checked because callers use
// the tab as an array index.
uint32_t PtSearchRememberedTab() {
    uint32_t tab = GmContextExists() ? GmContextGet()->partySearchTab : s_tab;
    if (tab >= kPtSearchTabCount) {
        LogReport(LogProblem, kSource, 60, "remembered tab %u does not exist; the parties tab opens", tab);
        tab = kPtSearchTabParties;
    }
    return tab;
}

void PtSearchSetRememberedTab(uint32_t tab) {
    if (tab >= kPtSearchTabCount) return;
    s_tab = tab;
    if (GmContextExists()) GmContextGet()->partySearchTab = tab;
}

intptr_t PtSearchProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CPartySearchFrame>(msg, wparam, lparam);
}
intptr_t PtSearchDescriptionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CSearchDescriptionFrame>(msg, wparam, lparam);
}

PtSearchReadout PtSearchRead(FrameId window) {
    PtSearchReadout out{};
    // The procedure is checked first because another kind of frame may give this message number a
    // different meaning. For such a frame or a null window the readout stays all zero.
    if (window && FrameHasProc(window, &PtSearchProc)) FrameSend(window, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}
