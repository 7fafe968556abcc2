// VnUnlockHero: see VnUnlockHero.h.
#include "Ui/Vendor/VnUnlockHero.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Vendor/VnPageKit.h"
#include "Ui/Vendor/VnTest.h"

#include <algorithm>
#include <bitset>
#include <new>
#include <string>

namespace {

// Builds the hero unlock page out of four kinds of nested frames: the page, its list control, one
// entry per hero, and a detail pane. Server notices reach the page, which filters hero records and
// passes them down to the list; the list creates entries that keep their own copies. A selection
// travels the other way: the list reads the chosen entry's copy, feeds it to the detail and
// reports the hero id to the page. The page holds the state that decides whether an unlock may be
// sent: the selected hero, the pending hero and the set of unlocked ids. After a change to that
// state or to the points, the button and the cost line must be refreshed, because the button's
// enabled state is what Unlock checks.
const char kSource[] = "VnUnlockHero";

constexpr TextId kTextHelp = 54517, kTextBalance = 1070, kTextUnlock = 35046, kTextExit = 967, kTextEntry = 56262,
                 kTextNumber = 4, kTextUnlocked = 1076, kTextCostLine = 54516, kTextUnlockedLine = 54559;
constexpr Color32 kColourGrey = 0xFFA0A0A0u, kColourShort = 0xFFFC423Bu, kColourPlain = 0xFFF0F0F0u,
                  kColourSelected = 0xFFFFEAB8u;
constexpr uint32_t kCounter = 11;
// Tested in word 8 of a hero record and in the flags an entry keeps; it is a mask, so flags 3
// counts as unlocked and flags 1 does not.
constexpr uint32_t kFlagUnlocked = 0x2;
constexpr float kButtonMax = 100, kDetailHeight = 150, kDollWidth = 96;

// Clamps a negative balance to 0 before the cast. Without that, -1 would become 4294967295 in the
// unsigned comparisons with a cost, and every hero would look affordable.
uint32_t PointsNow() {
    const int32_t p = CharCliGetPoints(kCounter);
    return p > 0 ? uint32_t(p) : 0;
}

// A hero id from the server: inside the hero table and not 0 (0 means no hero).
bool KnownHero(uint32_t hero, int line) {
    if (hero > 0 && hero < kConstHeroCount) return true;
    LogReport(2, kSource, line, "hero %u is outside the hero table: left out", hero);
    return false;
}

// Checks the upper bound alone, so id 0 reads the table's first row; callers that treat 0 as no
// hero must test for it themselves.
TextId HeroName(uint32_t hero) { return hero < kConstHeroCount ? ConstHeroGet(hero)->name : kTextIdNone; }

std::wstring ProfessionName(uint32_t profession) { return TextEncode(ConstCharFindProfessionName(profession)); }

// ---- Entry ----------------------------------------------------------------------------------------

struct Entry {
    // Filled once from the record when the row attaches. Later only the unlocked flag changes, so
    // a copy handed out afterwards reflects a completed unlock.
    VnHeroCopy copy{};
    bool selected = false;
};

// Sets the text and the colour together, so it serves creation, a change of points and a completed
// unlock alike. The unlocked case wins over the price. The comparison is strict: with a cost of
// 100, 99 points give the short colour and 100 give the plain one.
void ColourCost(FrameId frame, const Entry& e) {
    const FrameId cost = FrameGetChild(frame, kVnHeroEntryChildCost);
    if (!cost) return;
    const bool unlocked = (e.copy.flags & kFlagUnlocked) != 0;
    if (unlocked) CtlTextSetText(cost, TextEncode(kTextUnlocked));
    else CtlTextSetText(cost, TextEncodeParams(kTextNumber, uint32_t(kTextParamNum1), e.copy.cost, uint32_t(kTextParamEnd)));
    vnkit::Colour(cost, unlocked ? kColourGrey : PointsNow() < e.copy.cost ? kColourShort : kColourPlain);
}

// ---- Detail ---------------------------------------------------------------------------------------

class CVnHeroDetailFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        if (const FrameId doll = FrameCreate(m_frame, kGmDollStyleCharScale, kVnHeroDetailChildDoll, &GmDollProc, 0, nullptr)) {
            const GmDollInteraction interaction{1, 1, 4};
            FrameSend(doll, kGmDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
        }
        if (const FrameId name = vnkit::Text(m_frame, kVnHeroDetailChildName, 0x24100, nullptr)) FrameSetTextStyle(name, 8);
        if (const FrameId prof = vnkit::Text(m_frame, kVnHeroDetailChildProfession, 0x24100, nullptr)) FrameSetTextStyle(prof, 7);
        const CtlFrameDef content{0x100, &CtlTextMlProc, 0};
        FrameCreate(m_frame, 0x20000, kVnHeroDetailChildDescription, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        // Has to come after the children are created, since Hide walks the children that exist at
        // that moment. The pane stays empty until the first Show.
        Hide();
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        if (const FrameId doll = vnkit::Child(m_frame, kVnHeroDetailChildDoll))
            FrameSetRect(doll, FramePoint{0, 0}, FrameSize{kDollWidth, h});
        // The text column starts 4 units right of the doll, at x = 100. In a pane 80 wide the
        // remainder would be -20, so the width is held at 0.
        const float x = kDollWidth + 4, tw = std::max(0.0f, w - x);
        float top = h;
        // Heights are taken off the top edge, as y grows upwards from the bottom. With h = 150, a
        // name 20 high sits at y = 130 and a profession 16 high at y = 114; the description then
        // gets the space from 0 to 114.
        for (uint32_t id : {uint32_t(kVnHeroDetailChildName), uint32_t(kVnHeroDetailChildProfession)}) {
            if (const FrameId f = vnkit::Child(m_frame, id)) {
                const FrameSize s = FrameCalcSize(f, FrameSize{tw, 0});
                top -= s.h;
                FrameSetRect(f, FramePoint{x, std::max(0.0f, top)}, FrameSize{tw, s.h});
            }
        }
        if (const FrameId d = vnkit::Child(m_frame, kVnHeroDetailChildDescription))
            FrameSetRect(d, FramePoint{x, 0}, FrameSize{tw, std::max(0.0f, top)});
    }

    // Asks for the full width offered and a fixed height. The list's layout compares this height
    // with half of its own to decide whether the pane is shown.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, kDetailHeight};
    }

    // Fills the children from the copy and then makes them visible, undoing Hide. The copy is read
    // during the call and no pointer to it is kept here, so the caller may pass a local.
    void Show(const VnHeroCopy& c) {
        // The hero's figure from the two part lists of its look; the doll keeps a duplicate.
        if (const FrameId doll = vnkit::Child(m_frame, kVnHeroDetailChildDoll)) {
            const uintptr_t composite = GmDollPartsComposite(c.look1, c.look2);
            FrameSend(doll, kGmDollMsgShowComposite, reinterpret_cast<intptr_t>(&composite), 0);
            // Closes this method's own handle once the doll has been given the figure. A zero
            // composite is still sent above, but there is nothing to close for it.
            if (composite) HandleCloseIfValid(reinterpret_cast<HandleRecord*>(composite));
        }
        if (const FrameId name = vnkit::Child(m_frame, kVnHeroDetailChildName)) CtlTextSetText(name, TextEncode(HeroName(c.hero)));
        if (const FrameId prof = vnkit::Child(m_frame, kVnHeroDetailChildProfession))
            CtlTextSetText(prof, ProfessionName(c.profession).c_str());
        if (const FrameId d = vnkit::Child(m_frame, kVnHeroDetailChildDescription)) {
            if (const FrameId text = CtlViewGetContent(d))
                CtlTextMlSetText(text, TextEncode(c.hero < kConstHeroCount ? ConstHeroGet(c.hero)->text3 : kTextIdNone));
        }
        // Shows each direct child, whichever of them was filled above.
        for (FrameId f = FrameGetFirstChild(m_frame); f; f = FrameGetNextChild(f)) FrameShow(f, 1);
    }

    void Hide() {
        for (FrameId f = FrameGetFirstChild(m_frame); f; f = FrameGetNextChild(f)) FrameShow(f, 0);
    }
};

// ---- List -----------------------------------------------------------------------------------------

class CVnUnlockHeroListFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 0x100, kVnHeroListChildDetail, &VnHeroDetailProc, 0, nullptr);
        const CtlFrameDef content{0x18000, &CtlFrameListSelProc, 0};
        FrameCreate(m_frame, 0x20100, kVnHeroListChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
    }

    // Translates the view's notices for the page. A row notice with code 8, which an entry sends
    // for a double click, goes up as code 6; a selection change goes up as code 7 with the hero
    // id. Other notices return before the result is set, so they are not marked as handled.
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kVnHeroListChildView) return;
        if (n->code == 6) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == 8) FrameNotify(m_frame, 6, 0, 0);
        } else if (n->code == 7 || n->code == 8) {
            // The selection is read back from the list rather than taken from the notice, so a
            // cleared selection gives 0. In that case the detail is hidden and the page still
            // receives the 0, which makes it drop its cost line and disable the button.
            const uint32_t hero = Selection();
            const FrameId detail = vnkit::Child(m_frame, kVnHeroListChildDetail);
            VnHeroCopy copy{};
            if (hero && Copy(hero, &copy)) {
                if (detail) FrameSend(detail, kVnHeroDetailMsgShow, reinterpret_cast<intptr_t>(&copy), 0);
            } else if (detail) {
                FrameSend(detail, kVnHeroDetailMsgHide, 0, 0);
            }
            // Whether the detail is shown depends on the selection, and OnLayout decides it;
            // without a new layout the view would keep its old height.
            FrameInvalidateLayout(m_frame);
            FrameNotify(m_frame, 7, intptr_t(hero), 0);
        } else {
            return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth, h = rec->clientHeight;
        float top = h;
        if (const FrameId detail = vnkit::Child(m_frame, kVnHeroListChildDetail)) {
            const FrameSize s = FrameCalcSize(detail, FrameSize{w, 0});
            // The detail may take at most half the height. With its height of 150, a list 400 high
            // puts it at y = 250 and leaves the view 250; at 280, 150 exceeds 140, so the detail
            // is hidden and the view takes all 280.
            const bool fits = Selection() != 0 && s.h <= h / 2;
            FrameShow(detail, fits ? 1 : 0);
            if (fits) {
                FrameSetRect(detail, FramePoint{0, h - s.h}, FrameSize{w, s.h});
                top -= s.h;
            }
        }
        if (const FrameId view = vnkit::Child(m_frame, kVnHeroListChildView))
            FrameSetRect(view, FramePoint{0, 0}, FrameSize{w, std::max(0.0f, top)});
    }

    intptr_t Control(uint32_t code, intptr_t wparam, intptr_t lparam) {
        switch (code) {
        case kVnHeroListMsgAdd: {
            const auto* offer = reinterpret_cast<const CharCliOffer*>(wparam);
            const FrameId list = List();
            if (!offer || !list) return 0;
            const uint32_t hero = offer->words[0];
            // An entry's child id is its hero id, so lookup by hero is a plain child lookup. A
            // second entry with the same id would make that lookup ambiguous, hence the refusal.
            if (FrameGetChild(list, hero)) {
                LogReport(2, kSource, __LINE__, "hero %u is listed twice: the first entry stays", hero);
                return 0;
            }
            // The record is passed as the creation argument; the entry copies its words while
            // attaching. The reply is the new row's frame, or 0 when the record was refused.
            return intptr_t(CtlFrameListAddFrame(list, 0, hero, &VnUnlockHeroEntryProc, reinterpret_cast<intptr_t>(offer)));
        }
        case kVnHeroListMsgCopy: return Copy(uint32_t(wparam), reinterpret_cast<VnHeroCopy*>(lparam)) ? 1 : 0;
        case kVnHeroListMsgUnlocked:
            if (const FrameId entry = Entry(uint32_t(wparam))) FrameSend(entry, kVnHeroEntryMsgUnlocked, 0, 0);
            return 0;
        default: return 0;
        }
    }

private:
    FrameId List() const {
        const FrameId view = vnkit::Child(m_frame, kVnHeroListChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    FrameId Entry(uint32_t hero) const {
        const FrameId list = List();
        return list && hero ? FrameGetChild(list, hero) : 0;
    }
    // Returns the selected row's hero id, or 0 when there is no list or no selection. Using 0 this
    // way works because the page filters hero 0 out before adding rows.
    uint32_t Selection() const {
        CtlFrameListSelection s{};
        if (const FrameId list = List()) CtlFrameListGetSelection(list, &s);
        return s.selected ? s.childId : 0;
    }
    // On false, the output is left untouched, so callers must test the result before they use it.
    bool Copy(uint32_t hero, VnHeroCopy* out) const {
        const FrameId entry = Entry(hero);
        if (!entry || !out) return false;
        FrameSend(entry, kVnHeroEntryMsgCopy, reinterpret_cast<intptr_t>(out), 0);
        return true;
    }
};

// ---- Page -----------------------------------------------------------------------------------------

class CVnUnlockHeroFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The creation argument points to the record pointer, not to the record itself. Both
        // levels may be null, and the page kind is checked only when a record is there.
        const auto* record = argument ? *reinterpret_cast<const VnPageRecord* const*>(argument) : nullptr;
        ED_ASSERT(!record || record->kind == kVnPageUnlockHero, kSource, 10);
        vnkit::TextMl(m_frame, kVnHeroChildHelp, 0x100, TextEncode(kTextHelp));
        vnkit::Colour(vnkit::Text(m_frame, kVnHeroChildBalance, 0x100, nullptr), kColourSelected);
        if (const FrameId cost = vnkit::Text(m_frame, kVnHeroChildCost, 0x100, nullptr)) FrameSetLayer(cost, 1);
        FrameCreate(m_frame, 0, kVnHeroChildList, &VnUnlockHeroListProc, 0, nullptr);
        vnkit::Button(m_frame, kVnHeroChildUnlock, 0x20100, kTextUnlock);
        vnkit::Button(m_frame, kVnHeroChildExit, 0x20100, kTextExit);
        // These three look up the children made above, so they must run after them. With nothing
        // selected yet, the cost line starts hidden and the button starts disabled.
        Balance();
        CostLine();
        UpdateButton();
        for (uint32_t code : {uint32_t(kUiCharPoints), uint32_t(kUiCharDialogPair), uint32_t(kUiCharOffers),
                              uint32_t(kUiCharVendorValue)})
            FrameSubscribe(m_frame, code);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        switch (n->childId) {
        case kVnHeroChildList:
            // Code 7 carries the new selection, with 0 for none. Code 6 is the double click, which
            // takes the same path as the button and is therefore held to the same conditions.
            if (n->code == 7) {
                m_selected = uint32_t(n->wparam);
                UpdateButton();
                CostLine();
            } else if (n->code == 6) {
                Unlock();
            } else {
                return;
            }
            break;
        case kVnHeroChildUnlock:
            if (n->code != 6) return;
            Unlock();
            break;
        case kVnHeroChildExit:
            if (n->code != 6) return;
            FrameNotify(m_frame, kVnPageNotifyExit, 0, 0);
            break;
        default: return;
        }
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth;
        // The help and the balance are stacked from the top, the buttons and the cost line from
        // the bottom, and the list gets what lies between. If top ends at 430 and bottom at 60,
        // the list sits at y = 60 with a height of 370; an overlap gives it height 0.
        float top = vnkit::StackDown(m_frame, kVnHeroChildHelp, w, rec->clientHeight);
        top = vnkit::StackDown(m_frame, kVnHeroChildBalance, w, top);
        float bottom = vnkit::BottomButtons(m_frame, w, kButtonMax, {kVnHeroChildExit, kVnHeroChildUnlock});
        if (const FrameId cost = vnkit::Child(m_frame, kVnHeroChildCost)) {
            const FrameSize s = FrameCalcSize(cost, FrameSize{w, 0});
            FrameSetRect(cost, FramePoint{0, bottom}, FrameSize{w, s.h});
            bottom += s.h;
        }
        if (const FrameId list = vnkit::Child(m_frame, kVnHeroChildList))
            FrameSetRect(list, FramePoint{0, bottom}, FrameSize{w, std::max(0.0f, top - bottom)});
    }

    void OnNotice(uint32_t code, intptr_t wparam) {
        const uint32_t* w = vnkit::Words(wparam);
        switch (code) {
        case kUiCharOffers: {
            // Overlays the notice's payload, so the order and size of these fields must match what
            // the sender fills in.
            struct Note {
                uint32_t kind, count;
                const CharCliOffer* offers;
            };
            const auto* note = reinterpret_cast<const Note*>(wparam);
            if (!note || !note->offers) return;
            const FrameId list = vnkit::Child(m_frame, kVnHeroChildList);
            for (uint32_t i = 0; i < note->count; ++i) {
                const CharCliOffer& o = note->offers[i];
                // Must come before the set is touched: std::bitset::set throws std::out_of_range
                // for a position outside the set. A rejected record is skipped and the rest of the
                // batch still goes in.
                if (!KnownHero(o.words[0], __LINE__)) continue;
                if (o.words[8] & kFlagUnlocked) m_unlocked.set(o.words[0]);
                if (list) FrameSend(list, kVnHeroListMsgAdd, reinterpret_cast<intptr_t>(&o), 0);
            }
            // The batch may have marked the hero already selected as unlocked, so the button and
            // the cost line are worked out again.
            UpdateButton();
            CostLine();
            return;
        }
        case kUiCharVendorValue: {
            // The hero is taken from m_pending, as nothing but the page kind is read from the
            // answer. An answer with no request outstanding therefore has no hero to apply to and
            // is dropped.
            if (!w || w[0] != kVnPageUnlockHero || !m_pending) return;
            const uint32_t hero = m_pending;
            m_pending = 0;
            m_unlocked.set(hero);
            // The entry keeps its own flags, separate from m_unlocked, so it has to be told as
            // well, or its row would go on showing the price.
            if (const FrameId list = vnkit::Child(m_frame, kVnHeroChildList)) FrameSend(list, kVnHeroListMsgUnlocked, intptr_t(hero), 0);
            CostLine();
            UpdateButton();
            return;
        }
        case kUiCharDialogPair:
            if (!w || w[0] != kVnPageUnlockHero || !m_pending) return;
            // Clearing the pending hero lets the button come back if the points still cover the
            // cost. The unlocked set is not changed, so the player can try again.
            m_pending = 0;
            UpdateButton();
            VnShowError(m_frame, kVnHeroChildError, VnTransactionErrorText(kVnPageUnlockHero, w[1]));
            return;
        case kUiCharPoints:
            // Here wparam is the counter's id, not a pointer to words and not the amount; the
            // balance itself is read again through PointsNow.
            if (uint32_t(wparam) != kCounter) return;
            Balance();
            CostLine();
            UpdateButton();
            return;
        default: return;
        }
    }

    // The bound keeps std::bitset::test from throwing, which matters because the id can also come
    // in from callers through message 90.
    bool Unlocked(uint32_t hero) const { return hero < kConstHeroCount && m_unlocked.test(hero); }

private:
    // The hero whose request has been sent and not yet answered, or 0. While it is set the button
    // is disabled, so one request at most is outstanding, which is what lets an answer be matched
    // without a hero id.
    uint32_t m_pending = 0;
    // Mirrors the list's selection as last reported by notice 7; 0 means nothing is selected.
    uint32_t m_selected = 0;
    // Indexed by hero id. Bits are set from record flags and from completed unlocks, and none is
    // cleared during the page's life.
    std::bitset<kConstHeroCount> m_unlocked;

    void Balance() {
        if (const FrameId b = vnkit::Child(m_frame, kVnHeroChildBalance))
            CtlTextSetText(b, TextEncodeParams(kTextBalance, uint32_t(kTextParamNum1), PointsNow(), uint32_t(kTextParamEnd)));
    }

    // Covers three cases: no selection hides the line, an unlocked hero shows its name in grey,
    // and another hero shows its cost, coloured by the same strict comparison as the rows. It
    // depends on the selection, the unlocked set and the points, so a change to one of these calls
    // for a new run.
    void CostLine() {
        const FrameId line = vnkit::Child(m_frame, kVnHeroChildCost);
        if (!line) return;
        if (!m_selected) {
            FrameShow(line, 0);
            return;
        }
        if (Unlocked(m_selected)) {
            const std::wstring name = TextEncode(HeroName(m_selected));
            CtlTextSetText(line, TextEncodeParams(kTextUnlockedLine, uint32_t(kTextParamCoded1), name.c_str(), uint32_t(kTextParamEnd)));
            vnkit::Colour(line, kColourGrey);
        } else {
            const uint32_t cost = VnHeroCost(m_selected);
            CtlTextSetText(line, TextEncodeParams(kTextCostLine, uint32_t(kTextParamNum1), cost, uint32_t(kTextParamEnd)));
            vnkit::Colour(line, PointsNow() < cost ? kColourShort : kColourPlain);
        }
        FrameShow(line, 1);
    }

    void UpdateButton() {
        // All four conditions must hold. For a cost of 5, 4 points leave the button off and 5 turn
        // it on, provided the hero is still locked and no request is pending.
        const bool on = m_selected && !m_pending && !Unlocked(m_selected) && PointsNow() >= VnHeroCost(m_selected);
        vnkit::Enable(m_frame, kVnHeroChildUnlock, on);
    }

    void Unlock() {
        const FrameId button = vnkit::Child(m_frame, kVnHeroChildUnlock);
        // The enabled state stands in for all the conditions in UpdateButton. This also stops a
        // double click on a row that is unlocked, too dear or selected while another request is
        // pending.
        if (!button || !FrameIsEnabled(button)) return;
        // The hero id fills the low bits of the value: hero 5 is sent as 0x0E000005. A result
        // other than 1 counts as not sent, so the error appears at once and m_pending stays 0,
        // with no answer to wait for.
        if (CharCliSendDialogValue(m_selected | kVnHeroUnlockValue) != 1) {
            VnShowError(m_frame, kVnHeroChildError, VnTransactionErrorText(kVnPageUnlockHero, 0));
            return;
        }
        // Recorded only after a successful send, and the refresh that follows disables the button
        // against a second request.
        m_pending = m_selected;
        UpdateButton();
    }
};

} // namespace

uint32_t VnHeroCost(uint32_t hero) { return hero < kConstHeroCount ? ConstHeroGet(hero)->value : 0; }

// Asks the page through message 90, which the page's procedure answers from its unlocked set. A
// null or invalid frame gives false.
bool VnUnlockHeroIsUnlocked(FrameId page, uint32_t hero) {
    return page && FrameIsValid(page) && FrameSend(page, 90, intptr_t(hero), 0) != 0;
}

intptr_t VnUnlockHeroPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The handler object can be fetched only once the instance slot is filled; until then,
    // creation included, messages go to the generic procedure. The subscribed notices are
    // intercepted here because OnNotice is an ordinary method of the page, called from this
    // switch.
    if (msg->instance && *msg->instance) {
        auto* page = UiCtlInstanceGetHandler<CVnUnlockHeroFrame>(msg);
        switch (msg->code) {
        case kUiCharPoints:
        case kUiCharDialogPair:
        case kUiCharOffers:
        case kUiCharVendorValue: page->OnNotice(msg->code, wparam); return 0;
        case 90: return page->Unlocked(uint32_t(wparam)) ? 1 : 0;
        default: break;
        }
    }
    return UiCtlInstanceProc<CVnUnlockHeroFrame>(msg, wparam, lparam);
}

intptr_t VnUnlockHeroListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The range test relies on the three list messages having consecutive codes, 70 to 72. A new
    // one must extend the range as well as the switch in Control.
    if (msg->code >= kVnHeroListMsgAdd && msg->code <= kVnHeroListMsgUnlocked && msg->instance && *msg->instance)
        return UiCtlInstanceGetHandler<CVnUnlockHeroListFrame>(msg)->Control(msg->code, wparam, lparam);
    return UiCtlInstanceProc<CVnUnlockHeroListFrame>(msg, wparam, lparam);
}

intptr_t VnHeroDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->instance && *msg->instance) {
        auto* detail = UiCtlInstanceGetHandler<CVnHeroDetailFrame>(msg);
        if (msg->code == kVnHeroDetailMsgHide) {
            detail->Hide();
            return 0;
        }
        if (msg->code == kVnHeroDetailMsgShow) {
            // A null copy leaves the pane as it is, and the message still counts as handled.
            if (const auto* copy = reinterpret_cast<const VnHeroCopy*>(wparam)) detail->Show(*copy);
            return 0;
        }
    }
    return UiCtlInstanceProc<CVnHeroDetailFrame>(msg, wparam, lparam);
}

// Handles its messages directly instead of through a CUiFrame class, with the instance slot
// holding an Entry. Before attach there is no Entry yet, so the cases that use it test the pointer
// first.
intptr_t VnUnlockHeroEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (!msg->frame || !msg->instance) return FrameDefaultProc(msg, wparam, lparam);
    auto* e = reinterpret_cast<Entry*>(*msg->instance);
    const FrameId f = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* arg = reinterpret_cast<const CharCliOffer* const*>(wparam);
        // The Entry is built in memory from MemAlloc, and the detach case releases it through
        // FrameInstanceDelete; the two must stay paired.
        e = new (MemAlloc(sizeof(Entry), 0, kSource, 30)) Entry();
        *msg->instance = reinterpret_cast<uintptr_t>(e);
        if (arg && *arg) {
            const uint32_t* w = (*arg)->words;
            // The values follow the field order of VnHeroCopy, where look2 stands before look1;
            // that is why word 6 comes before word 5. The cost comes from the hero table, not from
            // the record.
            e->copy = VnHeroCopy{w[0], w[3], w[6], w[5], VnHeroCost(w[0]), w[8]};
        }
        FrameCreate(f, 0, kVnHeroEntryChildHighlight, &GmCtlSelectionProc, 0, nullptr);
        const std::wstring name = TextEncode(HeroName(e->copy.hero)), prof = ProfessionName(e->copy.profession);
        if (const FrameId t = vnkit::Text(f, kVnHeroEntryChildName, 0x20300,
                                          TextEncodeParams(kTextEntry, uint32_t(kTextParamCoded1), name.c_str(),
                                                           uint32_t(kTextParamCoded1 + 1), prof.c_str(), uint32_t(kTextParamEnd)))) {
            FrameSend(t, 75, 64, 0);
            vnkit::Colour(t, kColourPlain);
        }
        if (const FrameId t = vnkit::Text(f, kVnHeroEntryChildCost, 0x80300, nullptr)) FrameSend(t, 75, 64, 0);
        // Needs the cost child created just above, since ColourCost returns without effect when it
        // is not there.
        ColourCost(f, *e);
        FrameSubscribe(f, kUiCharPoints);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceDelete<Entry>(msg); return 0;
    case kUiCharPoints:
        if (e && uint32_t(wparam) == kCounter) ColourCost(f, *e);
        return 0;
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
        // The list control passes code 8 on to the page as an unlock attempt, so swapping the two
        // codes would make a single click try to unlock.
        if (m && m->button == 0) FrameNotify(f, m->doubleClick ? 8 : 7, 0, 0);
        return 0;
    }
    case kFrameMsgMouseHover:
        if (const FrameId h = FrameGetChild(f, kVnHeroEntryChildHighlight)) FrameSend(h, 70, wparam, 0);
        return 0;
    // Code 71 marks the row as selected and 70 as not selected. The highlight is sent 71 in both
    // cases, with 1 or 0 as its argument.
    case 70:
    case 71:
        if (e) e->selected = msg->code == 71;
        if (const FrameId h = FrameGetChild(f, kVnHeroEntryChildHighlight)) FrameSend(h, 71, msg->code == 71 ? 1 : 0, 0);
        vnkit::Colour(FrameGetChild(f, kVnHeroEntryChildName), msg->code == 71 ? kColourSelected : kColourPlain);
        return 0;
    case kVnHeroEntryMsgCopy:
        ED_ASSERT(wparam != 0, kSource, 31);
        if (auto* out = reinterpret_cast<VnHeroCopy*>(wparam); out && e) *out = e->copy;
        return 0;
    case kVnHeroEntryMsgUnlocked:
        if (e) {
            // Stored in the kept copy rather than just drawn, so later point changes keep the grey
            // text and do not bring the price back.
            e->copy.flags |= kFlagUnlocked;
            ColourCost(f, *e);
        }
        return 0;
    case kFrameMsgSizeQuery: {
        // The default handling runs first so that its width can be kept; only the height is
        // replaced, by two text lines plus 6. A font height of 14 gives 34.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (q && q->answer) *q->answer = FrameSize{q->answer->w, FrameGetFontHeight(f) * 2 + 6};
        return r;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) break;
        const float w = rec->clientWidth, h = rec->clientHeight;
        if (const FrameId hl = FrameGetChild(f, kVnHeroEntryChildHighlight)) FrameSetRect(hl, FramePoint{0, 0}, FrameSize{w, h});
        // The name takes the upper half and the cost the lower one, as y counts from the bottom:
        // in a row 34 high the name starts at y = 17.
        if (const FrameId n = FrameGetChild(f, kVnHeroEntryChildName)) FrameSetRect(n, FramePoint{0, h / 2}, FrameSize{w, h / 2});
        if (const FrameId c = FrameGetChild(f, kVnHeroEntryChildCost)) FrameSetRect(c, FramePoint{0, 0}, FrameSize{w, h / 2});
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
