/*
 * Runs a command window for one pet, with three behaviour buttons, a doll, a health bar and two
 * effect bars. The window holds the pet, its behaviour and its target; a button keeps just its
 * mode and asks the window for the rest through FrameNotify, which Answer serves. A click goes
 * through Press and GmPetButtonCommand out to the hooks, and notifications come back through
 * Notice, which updates the window and redraws the buttons. The hooks are a replaceable table, so
 * the same logic can run on other data.
 */
#include "Ui/Social/GmPetCommander.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiTip.h"

#include <cwchar>
#include <new>
#include <utility>

namespace {

constexpr const char* kSource = "GmPetCommander";
constexpr uint32_t kModes = 3;
// Equals no mode, so a button that gets this answer draws itself as inactive.
constexpr uint32_t kNoBehaviour = 0xFFFFFFFFu;
constexpr uint32_t kTextTitle = 63271, kTextNoName = 704, kTextAttackOn = 56286, kTextAttackFoe = 56285,
                   kTextAttackNone = 56287, kTextModeFirst = 58774;
constexpr float kButtonSize = 32.0f;
constexpr float kEffectIcon = 26.0f;
constexpr uint32_t kCloseTimer = 1;      // closes the window outside the message that found its pet missing
// Shares its number with kButtonsRefresh; the receiving frame decides which of the two is meant.
constexpr uint32_t kButtonRefresh = 71;  // to a button: recompute and redraw
constexpr uint32_t kButtonsRefresh = 71; // to the window: refresh every button

// What a pet answers through the character service.
CharCliPet s_pet{};
// On failure the outputs stay as they were, so callers preset them. The name comes from the shared
// s_pet record, which the next lookup fills again; use it before then.
uint32_t BoundPet(AgentId pet, uint32_t* behaviour, uint32_t* target, const wchar_t** name) {
    if (!pet || !CharCliPetFind(pet, &s_pet)) return 0;
    *behaviour = s_pet.mode;
    *target = s_pet.target;
    *name = s_pet.name;
    return 1;
}
const GmPetCommanderHooks kBound = {
    .Pet = &BoundPet,
    .SelectedOrHovered = &AgentViewGetSelectedOrHovered,
    .IsFoe = &GmCommanderIsFoe,
    .AgentName = &GmCommanderAgentName,
    .CommandTarget = &GmCommanderCommandTarget,
    .CommandBehaviour = &GmCommanderCommandBehaviour,
};
const GmPetCommanderHooks* s_hooks = &kBound;
const GmPetCommanderHooks& H() {
    return *s_hooks;
}

// Shared by all the buttons: opened on the first-use message of GmPetButtonProc and closed on its
// last-frame message.
HFrameImageList s_buttons = HFrameImageList::None, s_hover = HFrameImageList::None;

// The state the buttons ask for. Target 0 means that no target is set.
struct Window {
    AgentId pet = 0;
    bool noPet = false; // closed as soon as it is made
    uint32_t behaviour = kNoBehaviour;
    AgentId target = 0;
};
// Holds kModes, which is no real mode, until the attach message sets it.
struct Button {
    uint32_t mode = kModes;
};

// A plain name as a text (text 8 is "%str1%"); text 704 when there is none.
CodedString Coded(const wchar_t* plain) {
    constexpr uint32_t kTextLiteral = 8;
    return plain && plain[0] ? TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), plain, uint32_t(kTextParamEnd))
                             : TextEncode(kTextNoName);
}
CodedString NameOf(AgentId a) { return GmCommanderNameText(H().AgentName ? H().AgentName(a) : nullptr); }

void SetTitle(FrameId frame, const Window& w) {
    uint32_t behaviour = 0, target = 0, number = 0;
    const wchar_t* name = nullptr;
    if (!H().Pet || !H().Pet(w.pet, &behaviour, &target, &name)) return;
    // The query passes the address of a local, so a receiver has to write the number during the
    // broadcast. If none does, the title shows 0.
    struct {
        uint32_t pet;
        uint32_t* number;
    } ask{uint32_t(w.pet), &number};
    FrameBroadcast(kGmPetCommanderNumberQuery, reinterpret_cast<intptr_t>(&ask), 0);
    const CodedString petName = Coded(name);
    FrameSetTitle(frame, TextEncodeParams(kTextTitle, uint32_t(kTextParamNum1), number, uint32_t(kTextParamCoded1),
                                          petName, uint32_t(kTextParamEnd)));
}

void RedrawButtons(FrameId frame) {
    // The buttons' child ids are their modes, 0 to 2, so the mode finds the frame.
    for (uint32_t mode = 0; mode < kModes; ++mode)
        if (const FrameId b = FrameGetChild(frame, mode)) FrameSend(b, kButtonRefresh, 0, 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // wparam is the address of the creation argument, not the argument itself.
    const AgentId pet = wparam ? AgentId(*reinterpret_cast<const intptr_t*>(wparam)) : 0;
    Window* w = FrameInstanceNew<Window>(msg, kSource, 1);
    // Must be set before the buttons are made: the attack button asks the window for its pet while
    // it is being attached.
    w->pet = pet;
    const FrameId frame = msg->frame;
    for (uint32_t mode = 0; mode < kModes; ++mode) {
        const intptr_t arg = intptr_t(mode);
        FrameCreate(frame, 0x100, mode, &GmPetButtonProc, arg, nullptr);
    }
    if (const FrameId doll =
            FrameCreate(frame, kGmAgentDollStylePanel, kGmPetCommanderChildDoll, &GmAgentDollProc, 0, nullptr)) {
        const GmDollInteraction interaction{0, 0, 14};
        const GmAgentDollPreset preset{3, 1};
        FrameSend(doll, kGmAgentDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
        FrameSend(doll, kGmAgentDollMsgAgent, intptr_t(pet), 0);
        FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
    }
    if (const FrameId bar = FrameCreate(frame, 0xA0100, kGmPetCommanderChildHealth, &GmAgentStatusProc, 0, nullptr))
        FrameSend(bar, 70, intptr_t(pet), 0);
    // The effects on the pet and the ones it upkeeps, hanging below the window.
    for (const auto& [child, style] :
         {std::pair{kGmPetCommanderChildEffects, 0x4100u}, std::pair{kGmPetCommanderChildUpkeep, 0x6100u}}) {
        if (const FrameId bar = FrameCreate(frame, style, child, &GmEffectProc, 0, nullptr)) {
            FrameSend(bar, 70, intptr_t(pet), 0);
            // The size goes by address. kEffectIcon is a constant with static lifetime, so the
            // pointer stays good after this function returns.
            FrameSend(bar, 71, reinterpret_cast<intptr_t>(&kEffectIcon), 0);
        }
    }
    uint32_t behaviour = 0, target = 0;
    const wchar_t* name = nullptr;
    // Without a pet the window leaves here, before it subscribes to anything or announces itself
    // as opened. The timer then destroys it once the attach message is over.
    if (!H().Pet || !H().Pet(pet, &behaviour, &target, &name)) {
        LogPrintfA(LogProblem, "GmPetCommander: agent %u is no pet, window closed\n", unsigned(pet));
        w->noPet = true;
        FrameSetTimer(frame, kCloseTimer, 0.0f);
        return;
    }
    // A behaviour of 3 or more has no button, so it falls back to mode 0.
    w->behaviour = behaviour < kModes ? behaviour : 0;
    SetTitle(frame, *w);
    for (uint32_t code : {kGmPetCommanderRenamed, kGmPetCommanderGone, kGmPetCommanderBehaviour, kGmPetCommanderTarget,
                          kGmPetCommanderQuery})
        FrameSubscribe(frame, code);
    FrameBroadcast(kGmPetCommanderOpened, intptr_t(pet), 0);
}

const uint32_t* Words(intptr_t wparam) {
    return reinterpret_cast<const uint32_t*>(wparam);
}

// Notifications from the character service and the party window.
bool Notice(const FrameMsg* msg, Window& w, intptr_t wparam) {
    // Only some codes pass an address. For gone and renamed wparam is the pet id itself, so words
    // must not be read in those cases.
    const uint32_t* words = Words(wparam);
    switch (msg->code) {
    case kGmPetCommanderGone:
        // The character service names the pet by value (removed and renamed alike).
        if (w.pet && AgentId(wparam) == w.pet && !w.noPet) {
            LogPrintfA(LogProblem, "GmPetCommander: pet %u gone, window closed\n", unsigned(w.pet));
            // Keeps a second notice from logging again and restarting the timer while the close is
            // pending.
            w.noPet = true;
            FrameSetTimer(msg->frame, kCloseTimer, 0.0f);
        }
        return true;
    case kGmPetCommanderBehaviour:
        if (!words || words[0] != w.pet) return true;
        // Checked before storing, so the window keeps its last good behaviour.
        if (words[1] >= kModes) {
            LogPrintfA(LogProblem, "GmPetCommander: pet %u behaviour %u ignored\n", unsigned(w.pet),
                       unsigned(words[1]));
            return true;
        }
        // While a target is set the stored behaviour is kept. With behaviour 1 and target 40, a
        // notice of behaviour 2 leaves 1 in place, and 1 is what Answer gives to a button that
        // asks for the stored value.
        if (!w.target) w.behaviour = words[1];
        RedrawButtons(msg->frame);
        return true;
    case kGmPetCommanderTarget:
        if (!words || words[0] != w.pet) return true;
        w.target = words[1];
        RedrawButtons(msg->frame);
        return true;
    case kGmPetCommanderRenamed:
        if (w.pet && AgentId(wparam) == w.pet) SetTitle(msg->frame, w);
        return true;
    case kGmPetCommanderQuery:
        if (words && words[0] == w.pet) {
            struct Ask {
                uint32_t pet;
                uint32_t* out;
            };
            const auto* ask = reinterpret_cast<const Ask*>(wparam);
            // Writes only for its own pet and leaves the word alone otherwise, so the asker should
            // preset it to 0 to learn whether this pet has a window.
            if (ask->out) *ask->out = 1;
        }
        return true;
    default:
        return false;
    }
}

// The buttons' questions (FrameNotify with an out word as the second argument).
void Answer(Window& w, FrameNotifyRecord* n) {
    // An address for the three questions only. For kGmPetCommanderSetTarget lparam is the new
    // target, so out must not be used there.
    auto* out = reinterpret_cast<uint32_t*>(n->lparam);
    switch (n->code) {
    case kGmPetCommanderAskPet:
        if (out) *out = w.pet;
        n->result = 1;
        break;
    case kGmPetCommanderAskBehaviour:
        // A nonzero wparam asks for the behaviour to show, which is 0 (attack) while a target is
        // set. Zero asks for the stored one. With behaviour 2 and target 40 the answers are 0 and
        // 2.
        if (out) *out = n->wparam && w.target ? 0 : w.behaviour;
        n->result = 1;
        break;
    case kGmPetCommanderAskTarget:
        if (out) *out = w.target;
        n->result = 1;
        break;
    case kGmPetCommanderSetTarget:
        w.target = AgentId(n->lparam);
        n->result = 1;
        break;
    default:
        break;
    }
}

// The fallback is also the answer when the window does not reply, since out is then left
// untouched.
uint32_t Ask(FrameId button, uint32_t code, intptr_t first, uint32_t fallback) {
    uint32_t out = fallback;
    FrameNotify(button, code, first, reinterpret_cast<intptr_t>(&out));
    return out;
}

// The attack button: enabled while the pet has a target or a foe is chosen; its tooltip names
// the pet and the target or foe.
void RefreshAttack(FrameId button) {
    const AgentId pet = Ask(button, kGmPetCommanderAskPet, 0, 0);
    if (!pet) {
        FrameClearTooltip(button);
        return;
    }
    uint32_t behaviour = 0, target = 0;
    const wchar_t* name = nullptr;
    if (!H().Pet || !H().Pet(pet, &behaviour, &target, &name)) return;
    // A target already set goes before the chosen agent: with target 40 and foe 52 chosen, the
    // tooltip names 40.
    const AgentId set = Ask(button, kGmPetCommanderAskTarget, 0, 0);
    const AgentId chosen = H().SelectedOrHovered ? H().SelectedOrHovered() : 0;
    const bool foe = chosen && H().IsFoe && H().IsFoe(chosen);
    // The condition groups as (set || foe), so either one enables the button.
    FrameEnable(button, set || foe ? 1 : 0);
    const CodedString petName = Coded(name);
    const wchar_t* tip =
        set   ? TextEncodeParams(kTextAttackOn, uint32_t(kTextParamCoded1), petName, uint32_t(kTextParamCoded1 + 1),
                                 NameOf(set), uint32_t(kTextParamEnd))
        : foe ? TextEncodeParams(kTextAttackFoe, uint32_t(kTextParamCoded1), petName, uint32_t(kTextParamCoded1 + 1),
                                 NameOf(chosen), uint32_t(kTextParamEnd))
              : TextEncodeParams(kTextAttackNone, uint32_t(kTextParamCoded1), petName, uint32_t(kTextParamEnd));
    // An empty encoding would leave the tooltip blank, so the plain text of mode 0 takes its
    // place.
    if (!tip || !tip[0]) tip = TextEncode(kTextModeFirst);
    // The length is in bytes and includes the closing zero.
    FrameSetTooltip(button, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
}

// Gathers the pet, the chosen agent, the target and the stored behaviour, lets GmPetButtonCommand
// decide, then sends the target first and the behaviour second.
void Press(FrameId button, const Button& b) {
    const AgentId pet = Ask(button, kGmPetCommanderAskPet, 0, 0);
    if (!pet) return;
    const AgentId chosen = H().SelectedOrHovered ? H().SelectedOrHovered() : 0;
    const AgentId target = Ask(button, kGmPetCommanderAskTarget, 0, 0);
    const uint32_t behaviour = Ask(button, kGmPetCommanderAskBehaviour, 0, 0);
    const GmPetCommand c = GmPetButtonCommand(b.mode, chosen, target, behaviour);
    // Nothing changes until the target request is sent.
    if (!H().CommandTarget || !H().CommandTarget(pet, c.target)) return;
    // Clears the window's target before the behaviour is sent, because Notice stores a new
    // behaviour only while no target is set. A new target comes in later through
    // kGmPetCommanderTarget.
    FrameNotify(button, kGmPetCommanderSetTarget, 0, 0);
    if (H().CommandBehaviour) H().CommandBehaviour(pet, c.behaviour);
    // Goes to the window and not just to this button, since one press can change which of the
    // three is drawn as active.
    FrameSend(FrameGetParent(button), kButtonsRefresh, 0, 0);
}

void DrawButton(const FrameMsg* msg, const Button& b, const FrameDrawRecord* d) {
    if (!d || !(d->layerMask & 1) || s_buttons == HFrameImageList::None) return;
    // The 1 asks for the behaviour to show, so the attack button looks active while the pet has a
    // target, whatever behaviour is stored.
    const uint32_t active = Ask(msg->frame, kGmPetCommanderAskBehaviour, 1, kNoBehaviour);
    // Centres the fixed 32 unit cell: in a client 40 wide it starts at 4. The cell is not scaled
    // when the button is larger or smaller.
    const FrameRect r{(d->clientWidth - kButtonSize) / 2, (d->clientHeight - kButtonSize) / 2, kButtonSize,
                      kButtonSize};
    FrameAddImageListCell(msg->frame, r, s_buttons, GmPetButtonCell(b.mode, active == b.mode ? 1 : 0), 0, nullptr);
    if (FrameIsMouseOver(msg->frame) && s_hover != HFrameImageList::None)
        FrameAddImageListCell(msg->frame, r, s_hover, 0, 5, nullptr);
}

// The doll a square at the left as tall as the window; the three buttons in a row along the top;
// the health bar below them.
void Layout(FrameId frame, const FrameLayoutRecord* rec) {
    if (!rec) return;
    const float w = rec->clientWidth, height = rec->clientHeight;
    const float left = 3.0f;
    if (const FrameId doll = FrameGetChild(frame, kGmPetCommanderChildDoll))
        FrameSetRect(doll, FramePoint{left, 0.0f}, FrameSize{height, height});
    // Heights count upward from the bottom edge. With height 60 the side is 40, x is 3 + 60 + 2 =
    // 65, and the buttons start at 65, 105 and 145 with their lower edge at 18. At height 20 or
    // less the side is 0.
    const float side = height - 20.0f > 0.0f ? height - 20.0f : 0.0f;
    const float x = left + height + 2.0f, top = height - 2.0f - side;
    for (uint32_t mode = 0; mode < kModes; ++mode)
        if (const FrameId b = FrameGetChild(frame, mode))
            FrameSetRect(b, FramePoint{x + side * float(mode), top}, FrameSize{side, side});
    // The upkeep bar's top 9 units below the window's bottom edge, the effects 3 units below it.
    float below = -9.0f;
    for (uint32_t child : {kGmPetCommanderChildUpkeep, kGmPetCommanderChildEffects}) {
        if (const FrameId bar = FrameGetChild(frame, child)) {
            // The upkeep bar spans -35 to -9 and the effects bar -64 to -38. If the upkeep bar is
            // missing, the effects bar takes its place, because the offset moves only for a bar
            // that exists.
            FrameSetRect(bar, FramePoint{0.0f, below - kEffectIcon}, FrameSize{w, kEffectIcon});
            below -= kEffectIcon + 3.0f;
        }
    }
    // For a window higher than 20 the buttons' lower edge is at 18, which gives a bar 14 high
    // starting at 2. Small windows could make the width or height negative, so both are held at 0.
    const float barHeight = top - 4.0f;
    if (const FrameId bar = FrameGetChild(frame, kGmPetCommanderChildHealth))
        FrameSetRect(bar, FramePoint{x, 2.0f},
                     FrameSize{w - x - 2.0f > 0.0f ? w - x - 2.0f : 0.0f, barHeight > 0.0f ? barHeight : 0.0f});
}

} // namespace

// A text that is already coded passes through unchanged; wrapping it again would show the code as
// a plain name. Anything else goes through Coded, which also covers null and empty names.
const wchar_t* GmCommanderNameText(const wchar_t* name) {
    return name && name[0] && TextIsValid(name) ? name : Coded(name);
}

// Agent 0 and agents that are not characters give 0 before the allegiance is asked for.
// Allegiances 2 and 3 count as foe.
uint32_t GmCommanderIsFoe(AgentId a) {
    if (!a || AgentViewGetType(a) != kAgentViewCharacter) return 0;
    const uint32_t allegiance = AgentViewGetAllegiance(a);
    return allegiance == 2 || allegiance == 3 ? 1 : 0;
}

const wchar_t* GmCommanderAgentName(AgentId a) {
    return a ? CharCliGetAgentName(a) : nullptr;
}

// Press takes a zero result as not sent and then changes nothing.
int GmCommanderCommandTarget(AgentId agent, AgentId target) {
    return CharCliCommandPet(agent, target);
}

int GmCommanderCommandBehaviour(AgentId agent, uint32_t behaviour) {
    return CharCliSetPetMode(agent, behaviour);
}

// Keeps the pointer, not a copy, so the table must outlive its use. Null restores the bound
// functions. Single entries may be null, since each use tests its entry first.
void GmPetCommanderSetHooks(const GmPetCommanderHooks* hooks) {
    s_hooks = hooks ? hooks : &kBound;
}

// Each mode owns two neighbouring cells, idle then active: mode 2 gives 4 or 5.
uint32_t GmPetButtonCell(uint32_t mode, uint32_t active) {
    return 2 * mode + (active ? 1 : 0);
}

// Modes 1 and 2 drop the target and set that behaviour. For mode 0, chosen 52 with target 40 gives
// {52, 0}, a new attack. Chosen 40 with target 40, or nothing chosen, gives {0, behaviour}, which
// ends the attack and goes back to the stored behaviour.
GmPetCommand GmPetButtonCommand(uint32_t mode, AgentId chosen, AgentId target, uint32_t behaviour) {
    if (mode != 0) return GmPetCommand{0, mode};
    if (chosen && chosen != target) return GmPetCommand{chosen, 0};
    return GmPetCommand{0, behaviour};
}

intptr_t GmPetCommanderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Window* w = FrameInstanceGet<Window>(msg);
    switch (msg->code) {
    case kFrameMsgAttach:
        Create(msg, wparam);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Window>(msg);
        return 0;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); w && t && t->id == kCloseTimer) {
            // Stopped before the frame goes, while its id is still valid. Timers with another id
            // go on to the default handler.
            FrameKillTimer(msg->frame, kCloseTimer);
            FrameDestroy(msg->frame);
            return 0;
        }
        break;
    case kFrameMsgLayout:
        Layout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgCloseQuery:
        // Only announces the closing; the default handler below still decides the query.
        if (w) FrameBroadcast(kGmPetCommanderClosed, intptr_t(w->pet), 0);
        break;
    case kGmPetCommanderMsgPet:
        return w ? intptr_t(w->pet) : 0;
    case kButtonsRefresh:
        RedrawButtons(msg->frame);
        return 0;
    case kFrameMsgChildNotify:
        // Only the three buttons are answered here. Notifications from the doll and the bars go on
        // to the default handler.
        if (auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam); w && n && n->childId < kModes) {
            Answer(*w, n);
            return n->result;
        }
        break;
    default:
        // The subscribed notifications arrive as ordinary message codes, so Notice gets whatever
        // the cases above did not take and returns false for codes it does not know.
        if (w && Notice(msg, *w, wparam)) return 0;
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmPetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Button* b = FrameInstanceGet<Button>(msg);
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_buttons, UiSkinListLoad(19, 7, 18, 32, 32, 128, 64, 283999, 6));
        UiSkinListOpen(&s_hover, UiSkinListLoad(19, 7, 18, 32, 32, 32, 32, 152636, 1));
        return 0;
    case kFrameMsgLastFrame:
        UiSkinListClose(&s_buttons);
        UiSkinListClose(&s_hover);
        return 0;
    case kFrameMsgAttach: {
        const intptr_t mode = wparam ? *reinterpret_cast<const intptr_t*>(wparam) : 0;
        b = FrameInstanceNew<Button>(msg, kSource, 2);
        // Tested while still signed, so a negative argument becomes mode 0 and not a huge unsigned
        // number.
        b->mode = mode >= 0 && mode < intptr_t(kModes) ? uint32_t(mode) : 0;
        // Only the attack button has a tooltip and an enabled state that change, so it alone
        // subscribes. The others set a fixed text once: 58775 for mode 1 and 58776 for mode 2.
        if (b->mode == 0) {
            FrameSubscribe(msg->frame, 0x10000020);
            RefreshAttack(msg->frame);
        } else {
            const wchar_t* tip = TextEncode(kTextModeFirst + b->mode);
            FrameSetTooltip(msg->frame, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        FrameInstanceDelete<Button>(msg);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kButtonSize, kButtonSize};
        return 0;
    case kFrameMsgDrawContent:
        if (b) DrawButton(msg, *b, reinterpret_cast<const FrameDrawRecord*>(wparam));
        return 0;
    case kFrameMsgMouseDown:
        // Only mouse button 0 presses; the others are swallowed without effect.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); b && m && m->button == 0)
            Press(msg->frame, *b);
        return 0;
    case kFrameMsgMouseHover:
        // DrawButton adds the hover picture according to the mouse position, so a change of hover
        // needs a redraw.
        FrameInvalidate(msg->frame);
        return 0;
    // The window answers this same code with its pet id, but a button takes it as a press, so a
    // press can be made without the mouse.
    case kGmPetCommanderMsgPet:
        if (b) Press(msg->frame, *b);
        return 0;
    case kButtonRefresh:
        // The other two modes have nothing to compute and only redraw, which picks up a changed
        // active state.
        if (b && b->mode == 0) RefreshAttack(msg->frame);
        FrameInvalidate(msg->frame);
        return 0;
    case 0x10000020:
        if (b && b->mode == 0) {
            RefreshAttack(msg->frame);
            FrameInvalidate(msg->frame);
        }
        return 0;
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
