// PtFrame: the party window; see PtFrame.h.
#include "Ui/Party/PtFrame.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Random.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstItem.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/PtFormation.h"
#include "Ui/Party/PtObserve.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/PtUtil.h"

#include <algorithm>
#include <cmath>

namespace {

// Picks one content panel when the window is attached, then passes messages and notifications
// between that panel and the window's parent. PtFrameProc sends requests down to the panel that
// exists, ChildNotify turns the panel's notifications into the window's own or into a refit, and
// Tint, Retitle and Refit work out the window's look from the child they find. The window has no
// object of its own: the child present is its mode, and the observe panel's user value holds the
// shown party. The content must therefore exist, and that value be set, before Tint and Retitle
// run.
const char kSource[] = "PtFrame";

constexpr uint32_t kInstanceTeams = 1;
constexpr uint32_t kViewStyle = 0x20380;
constexpr uint32_t kTextParty = 1207;
constexpr uint32_t kTextPartySize = 52068;
constexpr uint32_t kActionPartyWindow = 191;
constexpr float kWidth = 200;
constexpr float kBaseHeight = 50;
constexpr float kContentAllowance = 100;
constexpr float kCompactWidth = 150;
// Notification code from the roster's view on which ChildNotify asks the roster whether its
// contents changed.
constexpr uint32_t kCodeRecount = 0x7FFFFFFF;

// Replaces RandomGet as the source of retint numbers while it is not null.
uint32_t (*g_random)() = nullptr;

// Zero stands for the player's own party in party queries and change notifications, whatever its
// real id. It has static storage because Create passes its address to the roster as an argument.
const uint32_t kOwnParty = 0;

// Create makes at most one of the three children, so the search order does not matter. Returns 0
// for a window left empty.
FrameId Content(FrameId frame) {
    for (uint32_t id : {kPtFrameChildRoster, kPtFrameChildFormation, kPtFrameChildObserve})
        if (const FrameId c = FrameFindChild(frame, id)) return c;
    return 0;
}

// The real party id, needed for the team table; the alias 0 of kOwnParty would make TeamOf return
// 0.
uint32_t OwnPartyId() { return PartyCliGetMyPartyId(); }

// The team of a party in the team table; 0 outside a team instance or for an unknown party.
uint32_t TeamOf(uint32_t party) {
    if (!party || MissionCliGetInstanceType() != kInstanceTeams) return 0;
    return MissionCliGetPartyTeam(party);
}

// Team 0 leaves the decoration as it is. The team colour's own alpha is replaced: 0xFF112233
// becomes 0xBE112233, since 190 is 0xBE.
void TintWithTeam(FrameId frame, uint32_t team) {
    if (!team) return;
    const Color32 c = (ConstColorGetTeamColor(team) & 0x00FFFFFFu) | (Color32(kPtFrameTintAlpha) << 24);
    FrameSend(frame, kUiMsgHighlight, reinterpret_cast<intptr_t>(&c), 0);
}

// An observed party without a team passes silently, while an own party without one is logged,
// because the roster child exists only in a team instance. The formation panel gets no tint here.
void Tint(FrameId frame) {
    if (const FrameId observe = FrameFindChild(frame, kPtFrameChildObserve)) {
        TintWithTeam(frame, TeamOf(uint32_t(FrameGetUserValue(observe))));
    } else if (FrameFindChild(frame, kPtFrameChildRoster)) {
        const uint32_t party = OwnPartyId();
        const uint32_t team = TeamOf(party);
        if (!team) LogReport(LogProblem, kSource, 10, "own party %u has no team to tint the window", party);
        TintWithTeam(frame, team);
    }
}

void Retitle(FrameId frame) {
    if (const FrameId observe = FrameFindChild(frame, kPtFrameChildObserve)) {
        const CodedString name = PtTeamGetName(uint32_t(FrameGetUserValue(observe)));
        // A missing name and an empty one both fall back to the plain party title.
        FrameSetTitle(frame, name && *name ? name : TextEncode(kTextParty));
    } else if (FrameFindChild(frame, kPtFrameChildFormation) && PtMapAllowsParty()) {
        FrameSetTitle(frame, TextEncodeParams(kTextPartySize, uint32_t(kTextParamNum1), PtPartyGetSize(kOwnParty),
                                              uint32_t(kTextParamNum1 + 1), PtMapGetMaxPartySize(),
                                              uint32_t(kTextParamEnd)));
    } else {
        FrameSetTitle(frame, TextEncode(kTextParty));
    }
}

// The window's size follows its content: a default of 200 wide and the content's height (less
// its invite panel, which scrolls) plus room for the decoration, and at the current width at
// least what the window wants there.
void Refit(FrameId frame) {
    float h = kBaseHeight;
    const FrameId formation = FrameFindChild(frame, kPtFrameChildFormation);
    const FrameId observe = formation ? 0 : FrameFindChild(frame, kPtFrameChildObserve);
    if (const FrameId c = formation ? formation : observe) {
        // Stays 0 if the panel does not answer, so nothing is subtracted. The two panels take the
        // same question under different numbers, 71 for the formation panel and 70 for the observe
        // panel.
        float invite = 0;
        FrameSend(c, formation ? kPtFrameMsgMission : kPtFrameMsgQuery, reinterpret_cast<intptr_t>(&invite), 0);
        // Zero in both directions asks for the size without a limit. A panel 420 high with an
        // invite part of 120 gives 420 - 120 + 100 = 400.
        h = FrameCalcSize(c, FrameSize{0, 0}).h - invite + kContentAllowance;
    }
    // The clamp keeps the height inside int16_t, whose maximum is 32,767, before the narrowing
    // cast.
    const int16_t def[2] = {int16_t(kWidth), int16_t(std::lround(std::clamp(h, 0.0f, 30000.0f)))};
    FrameSetDefaultSize(frame, def);
    FrameSize size{0, 0};
    FrameGetGeometry(frame, nullptr, &size, nullptr, nullptr);
    // Without a width there is nothing to measure the content against, so just the default size is
    // set. With one, a computed height of 400 and a wanted height of 450 make the window 450 high.
    // With the roster as content the computed height is the base of 50, so the wanted height
    // normally decides.
    if (size.w <= 0) return;
    const FrameSize want = FrameCalcSize(frame, FrameSize{size.w, 0});
    FrameSetSize(frame, FrameSize{std::max(kWidth, want.w), std::max(h, want.h)});
}

void Create(FrameId frame) {
    const uint32_t instance = MissionCliGetInstanceType();
    const uint32_t deco = PtFrameDecorationFlags();
    FramePushProc(frame, &UiCtlDlgProc, deco);
    // Tested before the instance type, so that an observer inside a team instance gets the observe
    // panel and not a roster.
    if (MissionCliIsObserving()) {
        // The observe panel names its first team while it is made: the window keeps it.
        if (const FrameId observe = FrameCreate(frame, 0, kPtFrameChildObserve, &PtObserveProc, 0, nullptr)) {
            uint32_t party = 0;
            // Asks the switch child for its selected party. If nothing is written, party stays 0,
            // which TeamOf answers with no team.
            FrameSend(FrameFindChild(observe, kPtObserveChildSwitch), kPtObserveSwitchMsgSelected,
                      reinterpret_cast<intptr_t>(&party), 0);
            FrameSetUserValue(observe, party);
        }
    } else if (instance == kInstanceTeams) {
        if (!OwnPartyId()) {
            LogReport(LogProblem, kSource, 20, "team instance without an own party: the party window stays empty");
        } else {
            const CtlFrameDef content{0, &PtRosterProc, reinterpret_cast<intptr_t>(&kOwnParty)};
            FrameCreate(frame, kViewStyle, kPtFrameChildRoster, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content),
                        nullptr);
        }
        uint32_t cursor = 0, key = 0;
        // Shows the key bound to the party window's action in the title; with no key bound the
        // title goes without one.
        if (FrameKeyFindBound(kActionPartyWindow, &cursor, &key)) FrameSetTitleKey(frame, ConstKeyGetName(key));
    } else {
        FrameCreate(frame, 0, kPtFrameChildFormation, &PtFormationProc, 0, nullptr);
    }
    // Both look at the child made above and would find no mode if called earlier.
    Tint(frame);
    Retitle(frame);
    FrameSubscribe(frame, kPtFrameMsgRetint);
    PtSubscribePartyChanges(frame);
    // The compact form starts at 150 wide and takes its height from the content at that width. A
    // later Refit applies the wider minimum of 200.
    if (deco == kPtFrameDecoCompact) {
        const int16_t def[2] = {int16_t(kCompactWidth), int16_t(kBaseHeight)};
        FrameSetDefaultSize(frame, def);
        FrameSetSize(frame, FrameCalcSize(frame, FrameSize{kCompactWidth, 0}));
    }
}

// Sorted by child first, because the same code means different things for different children: 6 is
// an answer record from the formation panel but a newly selected party from the observe panel.
void ChildNotify(FrameId frame, const FrameNotifyRecord* rec) {
    if (!rec) return;
    switch (rec->childId) {
    case kPtFrameChildFormation:
        if (rec->code == 6)
            FrameNotify(frame, kPtFrameNotifyAnswer, rec->wparam, 0);
        else if (rec->code == 7 || rec->code == 8)
            Refit(frame);
        break;
    case kPtFrameChildObserve:
        if (rec->code == 6) {
            // The new party is stored before Tint and Retitle, which read it back from the observe
            // panel.
            if (const FrameId observe = FrameFindChild(frame, kPtFrameChildObserve))
                FrameSetUserValue(observe, rec->wparam);
            Tint(frame);
            Retitle(frame);
        } else if (rec->code == 7) {
            FrameNotify(frame, kPtFrameNotifyObserve, rec->wparam, rec->lparam);
        } else if (rec->code == 8) {
            Refit(frame);
        }
        break;
    case kPtFrameChildRoster:
        if (rec->code == kCodeRecount) {
            uint32_t changed = 0;
            if (const FrameId view = FrameFindChild(frame, kPtFrameChildRoster))
                if (const FrameId roster = CtlViewGetContent(view))
                    FrameSend(roster, kPtRosterMsgChanged, reinterpret_cast<intptr_t>(&changed), 0);
            if (changed) Refit(frame);
        }
        break;
    default: break;
    }
}

} // namespace

// Passing null goes back to RandomGet.
void PtFrameSetRandom(uint32_t (*random)()) { g_random = random; }

uint32_t PtFrameDecorationFlags() {
    // Any instance type other than 0 takes the instance form, not just the team one; the party and
    // compact forms are told apart by the map.
    if (MissionCliGetInstanceType() != 0) return kPtFrameDecoInstance;
    return PtMapAllowsParty() ? kPtFrameDecoParty : kPtFrameDecoCompact;
}

intptr_t PtFrameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        Create(frame);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgCloseQuery:
        // Closing is left to the parent: the window reports the wish and does not destroy itself
        // here.
        FrameNotify(frame, kPtFrameNotifyClose, 0, 0);
        return 0;
    case kFrameMsgChildNotify:
        ChildNotify(frame, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        const FrameId c = Content(frame);
        // An empty window leaves the answer untouched.
        if (q && q->answer && c) *q->answer = FrameCalcSize(c, FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    }
    case kFrameMsgLayout:
        if (const FrameId c = Content(frame)) {
            const FrameRect r = FrameGetClientRect(frame);
            FrameSetRect(c, FramePoint{0, 0}, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        }
        return 0;
    case kPtFrameMsgQuery:
        if (const FrameId formation = FrameFindChild(frame, kPtFrameChildFormation))
            return FrameSend(formation, kPtFrameMsgQuery, wparam, lparam);
        return FrameFindChild(frame, kPtFrameChildObserve) ? 1 : 0;
    case kPtFrameMsgMission:
        if (const FrameId formation = FrameFindChild(frame, kPtFrameChildFormation))
            FrameSend(formation, kPtFrameMsgObserved, wparam, 0);
        return 0;
    case kPtFrameMsgObserved:
        if (const FrameId observe = FrameFindChild(frame, kPtFrameChildObserve))
            FrameSend(observe, kPtFrameMsgMission, wparam, 0);
        return 0;
    case kPtFrameMsgSelectOpen:
        if (const FrameId formation = FrameFindChild(frame, kPtFrameChildFormation))
            FrameSend(formation, kPtFrameMsgSelectOpen, wparam, 0);
        return 0;
    case kPtFrameMsgRetint: {
        const uint32_t r = g_random ? g_random() : RandomGet();
        // The low three bits give 0 to 7, so the team is 1 to 8 and never the 0 that TintWithTeam
        // ignores. For example, 13 & 7 is 5, which picks team 6.
        TintWithTeam(frame, 1 + (r & 7));
        return 0;
    }
    default:
        if (PtIsPartyChangeMsg(msg->code)) {
            const auto* words = reinterpret_cast<const uint32_t*>(wparam);
            // The title counts the own party alone, but another party's change can alter the
            // content's height, so the refit below runs for both.
            if (words && words[0] == kOwnParty) Retitle(frame);
            Refit(frame);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
}
