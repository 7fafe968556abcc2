// PtMinions: see PtMinions.h.
#include "Ui/Party/PtMinions.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/PtRows.h"
#include "Ui/Party/PtUtil.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps a window on the own party's minions: a scrollable view whose content holds two lists of
// agent rows, each list under a header that can fold it. The roster frame fills its lists when it
// is created, then follows the party service's added and removed notifications, and it holds the
// single selection shared by both lists. Any change to its height sets a changed flag and
// invalidates size and layout. The outer window reads and clears that flag when its view sends the
// recount code, and refits itself if the flag was set; party changes refit it regardless.
const char kSource[] = "PtMinions";

// Keeps the low 15 bits, so a roster style of 0x21000 reaches a row as 0x1000.
constexpr uint32_t kRowStyleMask = 0x7fff;
constexpr uint32_t kHeaderStyle = 0x2300, kViewStyle = 0x20380;
constexpr TextId kTextFirst = 88052, kTextSecond = 94075;
constexpr uint32_t kFlagFirst = 0x100, kFlagSecond = 0x4000, kFlagListed = 0x400;
constexpr uint32_t kMouseAll = 17;
constexpr float kLift = 5;
constexpr float kWidth = 200, kBaseHeight = 50;
constexpr uint32_t kCodeRecount = 0x7FFFFFFF;
// Both notices have the code 6, so OnChildNotify must look at the child id as well to tell a
// header from a list.
constexpr uint32_t kHeaderToggled = 6, kListRowNotice = 6;

// A named object, not a literal, because the content's creation argument carries its address.
const uint32_t kOwnParty = 0;

// Payload of the minion-added message; the pointer leads to the agent id, which Add reads through
// it.
struct PointerNote {
    uint32_t party;
    const void* pointer;
};

// Keeps an agent in at most one of the two lists, and a header visible exactly when its list has
// rows, even if the list itself is folded away.
class CMinionRosterFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument is the address of a slot that holds the pointer to the party id, hence the
        // double indirection. A null at either level gives party 0.
        const auto* party = argument ? *reinterpret_cast<const uint32_t* const*>(argument) : nullptr;
        m_party = party ? *party : 0;
        // Leaves before the children and the subscriptions are made, so with this style the frame
        // stays empty and Add finds no list.
        if (FrameGetStyle(m_frame) & kPtMinionStyleNone) return;
        for (uint32_t l : {kPtMinionListFirst, kPtMinionListSecond})
            FrameCreate(m_frame, kFrameStyleLayoutParent | kFrameStyleSizeParent, l, &CtlFrameListProc, 0, nullptr);
        MakeHeader(kPtMinionHeaderFirst, kTextFirst);
        MakeHeader(kPtMinionHeaderSecond, kTextSecond);
        // The lists and headers must exist by now, since Add drops an agent whose list it cannot
        // find. The walk ends at the first index without a member.
        for (uint32_t i = 0; const uint32_t* a = PartyCliGetMinionMember(m_party, i); ++i) Add(a);
        FrameSubscribe(m_frame, kUiPartyMinionAdded);
        FrameSubscribe(m_frame, kUiPartyMinionRemoved);
    }

    void OnEnable(intptr_t argument) override {
        const bool on = argument != 0;
        for (uint32_t l : {kPtMinionListFirst, kPtMinionListSecond}) {
            const FrameId list = FrameFindChild(m_frame, l);
            if (!list) continue;
            // Rows are switched one by one here; rows that arrive later copy the frame's state in
            // Add.
            for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextChild(row)) FrameEnable(row, on);
            Mouse(list, on);
        }
        Mouse(m_frame, on);
    }

    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n) return;
        if ((n->childId == kPtMinionHeaderFirst || n->childId == kPtMinionHeaderSecond) && n->code == kHeaderToggled) {
            // Folding hides the list but keeps its rows, so selection and removal still work on
            // them. Layout and size query skip hidden frames, which closes the gap.
            if (const FrameId list = FrameFindChild(m_frame, ListOfHeader(n->childId)))
                FrameShow(list, n->wparam ? 1 : 0);
            Changed();
        } else if ((n->childId == kPtMinionListFirst || n->childId == kPtMinionListSecond) &&
                   n->code == kListRowNotice) {
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            // The list wraps the row's own notice in its own, so the inner code is checked before
            // the row's payload is read as a selection.
            if (!row || row->code != kPtRowNotifyClick) return;
            const auto* s = reinterpret_cast<const PtSelection*>(row->a);
            if (!s) return;
            Select(*s);
        } else {
            return;
        }
        // Reached only for a notice handled above; the other paths return with the result
        // untouched.
        n->result = 1;
    }

    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const float w = rec->clientWidth;
        // Stacks header, list, header, list downwards from the client height. With height 100, a
        // header of 20 and a list of 40, the header goes to y 85 and the list to y 45, both raised
        // by kLift, and 40 is left for the next block.
        float top = rec->clientHeight;
        for (uint32_t l : {kPtMinionListFirst, kPtMinionListSecond})
            for (FrameId f : {Header(l), List(l)}) {
                if (!f || !FrameIsShown(f)) continue;
                const float h = FrameCalcSize(f, FrameSize{w, 0}).h;
                FrameSetRect(f, FramePoint{0, top - h + kLift}, FrameSize{w, h});
                top -= h;
            }
    }

    // Must visit the same frames under the same shown test as OnLayout, or the height asked for
    // would not match the blocks placed.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float h = 0;
        for (uint32_t l : {kPtMinionListFirst, kPtMinionListSecond})
            for (FrameId f : {Header(l), List(l)})
                if (f && FrameIsShown(f)) h += FrameCalcSize(f, FrameSize{q->availableWidth, 0}).h;
        *q->answer = FrameSize{q->availableWidth, h};
    }

    // Returns 1 when the message is consumed and 0 to let the caller pass it on. Notifications
    // about another party count as consumed but change nothing.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        switch (code) {
        case kPtMinionMsgSelection:
            if (auto* out = reinterpret_cast<PtSelection*>(wparam)) *out = m_selection;
            return 1;
        case kPtMinionMsgChanged:
            if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = m_changed;
            // Reading resets the flag, so one change is reported to one reader, even if that
            // reader passed no pointer.
            m_changed = 0;
            return 1;
        case kUiPartyMinionAdded:
            if (const auto* note = reinterpret_cast<const PointerNote*>(wparam); note && note->party == m_party)
                Add(static_cast<const uint32_t*>(note->pointer));
            return 1;
        case kUiPartyMinionRemoved:
            if (const auto* words = reinterpret_cast<const uint32_t*>(wparam); words && words[0] == m_party)
                Remove(words[1]);
            return 1;
        default:
            return 0;
        }
    }

private:
    static uint32_t ListOfHeader(uint32_t header) {
        return header == kPtMinionHeaderFirst ? kPtMinionListFirst : kPtMinionListSecond;
    }
    FrameId List(uint32_t l) const { return FrameFindChild(m_frame, l); }
    FrameId Header(uint32_t l) const {
        return FrameFindChild(m_frame, l == kPtMinionListFirst ? kPtMinionHeaderFirst : kPtMinionHeaderSecond);
    }
    // Asks the list for the row with this key; the result stays 0 when the list is missing or does
    // not fill it in.
    FrameId Row(uint32_t l, uint32_t key) const {
        uint32_t row = 0;
        if (const FrameId list = List(l)) FrameSend(list, 75, key, reinterpret_cast<intptr_t>(&row));
        return row;
    }
    static void Mouse(FrameId f, bool on) {
        if (on)
            FrameSetMouseFlags(f, kMouseAll, 0);
        else
            FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
    }
    void MakeHeader(uint32_t id, TextId text) {
        // Starts hidden because its list is still empty; Add shows it with the first row.
        const FrameId h = FrameCreate(m_frame, kHeaderStyle | kFrameStyleHidden, id, &UiGroupHeaderProc,
                                      reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
        if (h) FrameSend(h, 72, 1, 0);
    }
    void Changed() {
        m_changed = 1;
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
    }

    void Add(const uint32_t* agent) {
        if (!agent || !*agent) return;
        const uint32_t a = *agent;
        const uint32_t flags = PtAgentCharFlags(a);
        if (!(flags & (kFlagFirst | kFlagSecond))) return; // the party roster lists these
        if ((FrameGetStyle(m_frame) & kPtMinionStyleFlagged) && !(flags & kFlagListed)) return;
        // The second flag wins: flags 0x4100 put the agent in the second list.
        const uint32_t l = (flags & kFlagSecond) ? kPtMinionListSecond : kPtMinionListFirst;
        const FrameId list = List(l);
        if (!list) return;
        // Both lists are searched, because an agent whose flags changed since it was added may sit
        // in the other one.
        if (Row(kPtMinionListFirst, a) || Row(kPtMinionListSecond, a)) {
            LogReport(LogProblem, kSource, 10, "minion %u added twice: listed once", a);
            return;
        }
        // Lives on the stack, so the row must take what it needs from it while it is being
        // created.
        const PtRowArgs args{m_party, agent};
        const FrameId row = CtlFrameListAddFrame(list, FrameGetStyle(m_frame) & kRowStyleMask, a, &PtTeamAgentRowProc,
                                                 reinterpret_cast<intptr_t>(&args));
        if (!row || !FrameIsValid(m_frame)) return;
        FrameEnable(row, FrameIsEnabled(m_frame));
        FrameShow(Header(l), 1);
        Changed();
    }

    void Remove(uint32_t agent) {
        // The list the flags name first; the other one too, as the flags may have changed since.
        const uint32_t first =
            (PtAgentCharFlags(agent) & kFlagSecond) ? uint32_t(kPtMinionListSecond) : uint32_t(kPtMinionListFirst);
        const uint32_t other =
            first == kPtMinionListFirst ? uint32_t(kPtMinionListSecond) : uint32_t(kPtMinionListFirst);
        for (uint32_t l : {first, other}) {
            if (!Row(l, agent)) continue;
            // The selection is cleared while the row still exists, but without messaging the row,
            // which is about to go. Listeners are then told that nothing is selected.
            if (m_selection.selected && m_selection.key == agent)
                Select(PtSelection{m_selection.kind, 0, agent}, false);
            FrameSend(List(l), 72, agent, 0);
            // Tested after the row's removal, so taking out the last row hides the header too.
            if (!FrameGetFirstChild(List(l))) FrameShow(Header(l), 0);
            Changed();
            return;
        }
        LogReport(LogProblem, kSource, 11, "minion %u removed but not listed", agent);
    }

    // The search order does not affect the result, as Add keeps a key out of the second list when
    // the first has it, and the reverse.
    FrameId RowOf(uint32_t key) const {
        if (const FrameId r = Row(kPtMinionListSecond, key)) return r;
        return Row(kPtMinionListFirst, key);
    }

    // Moves the one selection: the old row is told it is off, the new row that it is on, then the
    // parent is notified. This keeps a single row marked across both lists.
    void Select(const PtSelection& s, bool tellOld = true) {
        // A deselection only counts for the selected row.
        if (!s.selected && !(m_selection.selected && m_selection.kind == s.kind && m_selection.key == s.key)) return;
        if (m_selection.selected && tellOld) {
            const PtSelection off{m_selection.kind, 0, m_selection.key};
            if (const FrameId old = RowOf(off.key))
                FrameSend(old, kPtRowMsgSelection, reinterpret_cast<intptr_t>(&off), 0);
        }
        if (s.selected) {
            m_selection = s;
            if (const FrameId row = RowOf(s.key)) FrameSend(row, kPtRowMsgSelection, reinterpret_cast<intptr_t>(&s), 0);
        } else {
            m_selection = PtSelection{kPtSelNone, 0, 0};
        }
        // The parent gets a copy, so a handler that changes the selection again does not alter the
        // record it is reading.
        const PtSelection out = m_selection;
        FrameNotify(m_frame, kPtMinionNotifySelection, reinterpret_cast<intptr_t>(&out), 0);
    }

    uint32_t m_party = 0;
    PtSelection m_selection{kPtSelNone, 0, 0};
    uint32_t m_changed = 0;
};

FrameId Roster(FrameId window) {
    const FrameId view = FrameFindChild(window, kPtMinionsChildView);
    return view ? CtlViewGetContent(view) : 0;
}

// The party window's size fitting without a content panel: a default of 200 x 50, then at the
// current width at least what the window wants.
void Refit(FrameId frame) {
    const int16_t def[2] = {int16_t(kWidth), int16_t(kBaseHeight)};
    FrameSetDefaultSize(frame, def);
    FrameSize size{0, 0};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    // Without a width there is nothing to measure the content at, so only the default size is set.
    if (size.w <= 0) return;
    const FrameSize want = FrameCalcSize(frame, FrameSize{size.w, 0});
    // The default is also the minimum: a wanted 260 x 30 becomes 260 x 50.
    FrameSetSize(frame, FrameSize{std::max(kWidth, want.w), std::max(kBaseHeight, want.h)});
}

} // namespace

intptr_t PtMinionContentProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Custom codes go to the handler only once an instance exists; earlier messages, and those
    // Control declines, go to the general instance procedure.
    if (msg->frame && msg->code >= kCtlMsgFirst && msg->instance && *msg->instance)
        if (UiCtlInstanceGetHandler<CMinionRosterFrame>(msg)->Control(msg->code, wparam)) return 0;
    return UiCtlInstanceProc<CMinionRosterFrame>(msg, wparam, lparam);
}

intptr_t PartyMinionsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach: {
        const CtlFrameDef content{0, &PtMinionContentProc, reinterpret_cast<intptr_t>(&kOwnParty)};
        FrameCreate(frame, kViewStyle, kPtMinionsChildView, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                    nullptr);
        PtSubscribePartyChanges(frame);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgCloseQuery:
        // Closing is left to the parent; the window itself does nothing more here.
        FrameNotify(frame, kPtMinionsNotifyClose, 0, 0);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->childId == kPtMinionsChildView && n->code == kCodeRecount) {
            uint32_t changed = 0;
            if (const FrameId roster = Roster(frame))
                FrameSend(roster, kPtMinionMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
            // Recounts without a roster change leave the size alone, so a size the window was
            // given is kept until rows or folding change.
            if (changed) Refit(frame);
        }
        return 0;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        FrameId c = 0;
        // The lowest child id present decides the size; Attach creates child 0, so a size query
        // needs that to have happened first.
        for (uint32_t id : {0u, 1u, 2u})
            if (!c) c = FrameFindChild(frame, id);
        ED_ASSERT(c != 0, kSource, 20);
        if (q && q->answer && c) *q->answer = FrameCalcSize(c, FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    }
    case kFrameMsgLayout:
        if (const FrameId c = FrameFindChild(frame, kPtMinionsChildView)) {
            const FrameRect r = FrameGetClientRect(frame);
            FrameSetRect(c, FramePoint{0, 0}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        }
        return 0;
    default:
        if (PtIsPartyChangeMsg(msg->code)) {
            // Refits without asking for the changed flag, which stays set for the next recount.
            Refit(frame);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
}
