// ObservedParties: the observed-parties overlay and strip, and the observer camera panel; see
// ObservedParties.h.
#include "Ui/Party/ObservedParties.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlHideUi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Puts the roster panels of the observed parties into a strip inside an overlay, and runs a
// separate panel with the observer's camera and interface switches. A ranking message becomes the
// strip's party list; the strip's layout then makes, hides and places panels from that list and
// asks for a new size when the set of panels changed. The overlay picks a corner from its own
// place on the screen and asks the strip for its size, so list, strip layout and overlay layout
// run in that order. Each of the two window procedures owns a small state object in the frame's
// instance slot, from attach to detach.
const char kSource[] = "ObservedParties";

constexpr uint32_t kMsgHover = 65;
// Private codes of the two getters at the end. wparam carries the address of the caller's vector,
// which the strip fills while it handles the message.
constexpr uint32_t kMsgReadList = 0x7FFFFF20u, kMsgReadShown = 0x7FFFFF21u;
constexpr uint32_t kPanelStyle = 0x17300, kStripStyle = 0x300;
// kPanelShare decides how many panels are shown, kPanelWant how much width is asked for. Three
// parties want 840 units; offered 500, they still get ceil(500 / 220) = 3 panels.
constexpr float kPanelShare = 220, kPanelWant = 280, kPanelGap = 4;
constexpr uint32_t kCheckStyle = 0x8300, kHideStyle = 0x300;
constexpr TextId kTextAutoCamera = 828;
constexpr uint32_t kInstanceCompetitive = 1;

// Layout of the record behind the ranking message's wparam. The strip reads it only while handling
// the message and keeps no pointer into it; with null keys the count is ignored.
struct TeamsRecord {
    uint32_t count;
    const uint32_t* keys;
};

// ---- Strip --------------------------------------------------------------------------------------

struct Strip {
    // First member of each team, in the record's order. The order is also the left-to-right order
    // of the panels, and the first entries are the ones kept when space is short.
    std::vector<uint32_t> parties;
    // While set, StripTeams drops incoming records, so panels do not move under the mouse.
    bool hovered = false;
};

// Null when the frame has no instance slot or its slot is zero, as after detach; the callers test
// for it.
Strip* StripOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Strip*>(*msg->instance) : nullptr; }

FrameId Panel(FrameId strip, uint32_t party) { return FrameFindChild(strip, party + kObservedPanelBase); }

// As many panels as fit the width at one per 220 units, rounded up (at least one).
uint32_t ShownCount(const Strip& s, float width) {
    // An empty list gives 0, which the callers use to skip the division by n.
    if (s.parties.empty()) return 0;
    // Rounding up means 440 units hold 2 panels and 441 already hold 3. A width of zero or less
    // counts as room for one.
    const uint32_t fit = width > 0 ? uint32_t(std::ceil(width / kPanelShare)) : 1;
    return std::min<uint32_t>(uint32_t(s.parties.size()), std::max<uint32_t>(fit, 1));
}

// Works in three passes: make and mark the panels of listed parties, show or hide children by
// their marks, then place the first n. Marks must be complete before the second pass reads them.
void StripLayout(FrameId strip, Strip& s, float width) {
    const uint32_t n = ShownCount(s, width);
    bool changed = false;
    // Every panel is left out unless it belongs to the first n parties.
    for (uint32_t i = 0; i < s.parties.size(); ++i) {
        const uint32_t party = s.parties[i];
        FrameId panel = Panel(strip, party);
        // A panel is made only when its party first fits, so a party beyond n has none until the
        // strip grows wider or the list changes.
        if (!panel && i < n) {
            // The address passed is that of a loop local, good only within this iteration.
            panel = FrameCreate(strip, kPanelStyle, party + kObservedPanelBase, &PtRosterProc,
                                reinterpret_cast<intptr_t>(&party), nullptr);
            changed = true;
        }
        // Also clears the mark of a party that fits again, so its old panel is reused.
        if (panel) FrameSetUserValue(panel, i < n ? 0 : intptr_t(kObservedPanelLeftOut));
    }
    // Panels of parties no longer listed are left out too.
    for (FrameId c = FrameGetFirstChild(strip); c; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        // Ids below the base belong to no party panel; such children keep their own visibility.
        if (id < kObservedPanelBase) continue;
        if (std::find(s.parties.begin(), s.parties.end(), id - kObservedPanelBase) == s.parties.end())
            FrameSetUserValue(c, kObservedPanelLeftOut);
        const bool show = !(FrameGetUserValue(c) & kObservedPanelLeftOut);
        // Only a real difference counts as a change. Otherwise every layout would ask for a new
        // size again.
        if ((FrameIsShown(c) != 0) != show) {
            FrameShow(c, show ? 1 : 0);
            changed = true;
        }
    }
    if (n) {
        const FrameRect r = FrameGetClientRect(strip);
        // For width 500 and 3 panels: (500 - 8) / 3 = 164, placed at x 0, 168 and 336, so the last
        // one ends at 500.
        const float w = std::max(0.0f, (width - kPanelGap * float(n - 1)) / float(n));
        for (uint32_t i = 0; i < n; ++i)
            FrameSetRect(Panel(strip, s.parties[i]), FramePoint{float(i) * (w + kPanelGap), 0},
                         FrameSize{w, r.y2 - r.y1});
    }
    // The size query measures existing panels only, so a panel made in this pass changes the
    // answer.
    if (changed) FrameInvalidateSize(strip);
}

// A record that arrives while the strip is hovered is not stored for later; the list stays until
// another record comes.
void StripTeams(FrameId strip, Strip& s, const TeamsRecord* rec) {
    if (s.hovered || !rec) return;
    // The team table answers only in a competitive instance.
    if (MissionCliGetInstanceType() != kInstanceCompetitive) {
        LogReport(LogProblem, kSource, 11, "observed teams outside a competitive instance ignored");
        return;
    }
    std::vector<uint32_t> list;
    if (rec->keys)
        for (uint32_t i = 0; i < rec->count; ++i) {
            const uint32_t first = MissionCliGetTeamMember(rec->keys[i], 0);
            if (!first) {
                LogReport(LogProblem, kSource, 10, "team key %u has no first member: not shown", rec->keys[i]);
                continue;
            }
            list.push_back(first);
        }
    // Null keys, a count of zero or teams without a first member all end in an empty list, which
    // hides the strip.
    FrameShow(strip, list.empty() ? 0 : 1);
    // The comparison includes the order: the same parties in another order are a change, because
    // places follow the order.
    if (list == s.parties) return;
    s.parties = std::move(list);
    // Layout makes and places the panels, while the wanted width depends on the number of parties;
    // a new list needs both.
    FrameInvalidateLayout(strip);
    FrameInvalidateSize(strip);
}

// ---- Overlay ------------------------------------------------------------------------------------

struct Hud {
    // The corner chosen last. Both false is the lower right corner, used until a rectangle change
    // says otherwise.
    bool upper = false, left = false;
};

Hud* HudOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Hud*>(*msg->instance) : nullptr; }

// Climbs to the frame without a parent, whose rectangle serves as the screen. A frame without a
// parent is its own root.
FrameId Root(FrameId f) {
    while (const FrameId p = FrameGetParent(f)) f = p;
    return f;
}

// ---- Camera panel -------------------------------------------------------------------------------

class CObserveAutoFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FramePushProc(m_frame, &UiPanelSkinProc, kUiPanelDark);
        FramePushProc(m_frame, &UiHoverFadeProc, 0);
        const FrameId camera = FrameCreate(m_frame, kCheckStyle, kObserveAutoChildCamera, &UiCtlBtnProc, 0, nullptr);
        CtlBtnSetText(camera, TextEncode(kTextAutoCamera));
        const FrameId hide = FrameCreate(m_frame, kHideStyle, kObserveAutoChildHideUi, &UiCtlHideUiProc, 0, nullptr);
        // The box starts checked only when the camera switch and the stored preference are both
        // on; either one being off leaves it unchecked.
        const bool automatic = GmCamGetSwitch(kObserveAutoCameraFlag) && PrGetFlag(kObserveAutoPrefCamera);
        FrameSend(camera, 71, automatic ? 1 : 0, 0);
        FrameSend(hide, 71, PrGetFlag(kObserveAutoPrefHideUi) ? 1 : 0, 0);
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Code 7 is taken as switched on and 8 as switched off; other notifications change
        // nothing.
        if (!n || (n->code != 7 && n->code != 8)) return;
        const uint32_t on = n->code == 7 ? 1 : 0;
        if (n->childId == kObserveAutoChildCamera) {
            // The request, the camera switch and the preference get the same value. OnCreate needs
            // the last two to agree, or the box would come back unchecked.
            CharCliSendGameViewByte(on);
            GmCamSetSwitch(kObserveAutoCameraFlag, on);
            PrSetFlag(kObserveAutoPrefCamera, on);
        } else if (n->childId == kObserveAutoChildHideUi) {
            PrSetFlag(kObserveAutoPrefHideUi, on);
        }
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        // y grows upwards, so stacking starts at the client height and subtracts. With a height of
        // 40 and two controls of 20, the camera box sits at y 20 and the toggle at y 0.
        float top = rec->clientHeight;
        for (uint32_t id : {kObserveAutoChildCamera, kObserveAutoChildHideUi}) {
            const FrameId c = FrameFindChild(m_frame, id);
            if (!c) continue;
            const float h = FrameCalcSize(c, FrameSize{rec->clientWidth, 0}).h;
            top -= h;
            FrameSetRect(c, FramePoint{0, top}, FrameSize{rec->clientWidth, h});
        }
    }
    // The width is fixed whatever is offered; the height is the sum of the same two controls
    // OnLayout stacks, and a missing one adds nothing.
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        float h = 0;
        for (uint32_t id : {kObserveAutoChildCamera, kObserveAutoChildHideUi})
            if (const FrameId c = FrameFindChild(m_frame, id)) h += FrameCalcSize(c, FrameSize{kObserveAutoWidth, 0}).h;
        *q->answer = FrameSize{kObserveAutoWidth, h};
    }
};

} // namespace

intptr_t ObservedPartiesStripProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId f = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        if (msg->instance) *msg->instance = reinterpret_cast<uintptr_t>(new Strip());
        // Stays hidden until StripTeams gets a list with at least one party.
        FrameShow(f, 0);
        // Subscribing comes before the refresh, so a ranking sent during that call would already
        // reach the strip.
        FrameSubscribe(f, kMsgHover);
        FrameSubscribe(f, kUiCharObserverRanking);
        CharCliObserverRefresh();
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        delete StripOf(msg);
        // Zeroed after the delete so that StripOf answers null, not a dead pointer, to whatever
        // the default procedure still brings.
        if (msg->instance) *msg->instance = 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kMsgHover:
        if (Strip* s = StripOf(msg)) {
            // {newly hovered frame, previously hovered frame}
            const FrameId now = wparam ? *reinterpret_cast<const uint32_t*>(wparam) : 0;
            // The strip itself and anything inside it count as hovered, so moving from one panel
            // to the next keeps the list frozen.
            s->hovered = now != 0 && FrameIsValid(now) && (now == f || FrameContains(f, now));
        }
        return 0;
    case kUiCharObserverRanking:
        if (Strip* s = StripOf(msg)) StripTeams(f, *s, reinterpret_cast<const TeamsRecord*>(wparam));
        return 0;
    case kFrameMsgLayout:
        if (Strip* s = StripOf(msg)) {
            const FrameRect r = FrameGetClientRect(f);
            StripLayout(f, *s, r.x2 - r.x1);
        }
        return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        Strip* s = StripOf(msg);
        if (!q || !q->answer || !s) return 0;
        const float want = float(s->parties.size()) * kPanelWant;
        // An available width of zero or less means no limit here: the strip then asks for its full
        // 280 per party.
        const float w = q->availableWidth > 0 ? std::min(want, q->availableWidth) : want;
        // Count and share follow the same formula as StripLayout, so heights are measured at the
        // width the panels will really get.
        const uint32_t n = ShownCount(*s, w);
        const float share = n ? std::max(0.0f, (w - kPanelGap * float(n - 1)) / float(n)) : 0;
        float h = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (const FrameId panel = Panel(f, s->parties[i]))
                h = std::max(h, FrameCalcSize(panel, FrameSize{share, 0}).h);
        *q->answer = FrameSize{w, h};
        return 0;
    }
    case kMsgReadList:
        // Replaces the caller's vector, whereas the shown list below is appended to it.
        if (Strip* s = StripOf(msg); s && wparam) *reinterpret_cast<std::vector<uint32_t>*>(wparam) = s->parties;
        return 0;
    case kMsgReadShown:
        if (Strip* s = StripOf(msg); s && wparam) {
            auto* out = reinterpret_cast<std::vector<uint32_t>*>(wparam);
            for (uint32_t party : s->parties)
                if (const FrameId panel = Panel(f, party); panel && FrameIsShown(panel)) out->push_back(party);
        }
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t ObservedPartiesHudProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId f = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        if (msg->instance) *msg->instance = reinterpret_cast<uintptr_t>(new Hud());
        FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        FrameSubscribe(f, kUiPartyFlag8);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        delete HudOf(msg);
        if (msg->instance) *msg->instance = 0;
        return FrameDefaultProc(msg, wparam, lparam);
    case kUiPartyFlag8:
        // The message can come more than once; child 0 is made only the first time.
        if (!FrameFindChild(f, 0))
            if (const FrameId strip = FrameCreate(f, kStripStyle, 0, &ObservedPartiesStripProc, 0, nullptr))
                FramePushProc(strip, &UiPanelSkinProc, kUiPanelDark | kUiPanelTranslucent);
        return 0;
    case kFrameMsgRectChanged:
        if (Hud* h = HudOf(msg)) {
            // Sums of the edges are compared instead of centres, which spares halving both sides.
            // An overlay from x 0 to 300 on a screen from 0 to 1000 gives 300 < 1000, so left. A
            // tie gives neither upper nor left.
            const FrameRect r = FrameGetFrameRect(f), screen = FrameGetFrameRect(Root(f));
            const bool upper = (r.y1 + r.y2) > (screen.y1 + screen.y2);
            const bool left = (r.x1 + r.x2) < (screen.x1 + screen.x2);
            if (upper != h->upper || left != h->left) {
                h->upper = upper;
                h->left = left;
                FrameInvalidateLayout(f);
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgLayout:
        if (const FrameId strip = FrameFindChild(f, 0); strip && HudOf(msg)) {
            const Hud& h = *HudOf(msg);
            const FrameRect c = FrameGetClientRect(f);
            const float w = c.x2 - c.x1, ht = c.y2 - c.y1;
            // Passing the client width limits what the strip asks for. In an area 1000 wide a
            // strip of 840 goes to x 160 on the right side.
            const FrameSize s = FrameCalcSize(strip, FrameSize{w, 0});
            // Client rectangles are y-up: the upper corner is at the top of the area.
            FrameSetRect(strip, FramePoint{h.left ? 0 : w - s.w, h.upper ? ht - s.h : 0}, s);
        }
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t ObserveAutoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return UiCtlInstanceProc<CObserveAutoFrame>(msg, wparam, lparam);
}

std::vector<uint32_t> ObservedPartiesGetList(FrameId strip) {
    std::vector<uint32_t> out;
    // An invalid strip gives an empty list. The local vector is filled during the send, before the
    // function returns it.
    if (FrameIsValid(strip)) FrameSend(strip, kMsgReadList, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

std::vector<uint32_t> ObservedPartiesGetShown(FrameId strip) {
    std::vector<uint32_t> out;
    if (FrameIsValid(strip)) FrameSend(strip, kMsgReadShown, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}
