/*
 * Shows one agent's commander window and turns presses on its buttons into behaviour, target and
 * bundle commands. The window learns its agent from kGmAgentCommanderMsgAgent, and SetAgent passes
 * it on to the child frames. The buttons keep only that agent id and read the hero's state again
 * through the hook table H() whenever they draw, refresh or are pressed. Commands go out through
 * the same table, and subscribed notices then bring the picture, tooltip and title up to date.
 * Both button kinds share image lists held by a user count, so each first-use message must be
 * paired with a last-frame message.
 */
#include "Ui/Social/GmAgentCommander.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmAgentStatus.h"
#include "Ui/Skill/GmEffect.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Social/GmAgentDoll.h"
#include "Ui/Social/GmHeroCommander.h"
#include "Ui/Social/GmPetCommander.h"
#include "Ui/Social/GmPosseRoster.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiTip.h"

#include <cwchar>
#include <initializer_list>
#include <new>
#include <utility>

namespace {

constexpr const char* kSource = "GmAgentCommander";
constexpr uint32_t kBehaviours = 3;
// The behaviour tooltips are addressed as kTextBehaviourFirst plus the behaviour, so behaviour 2
// reads text 44158; these ids must stay consecutive.
constexpr uint32_t kTextHeroTitle = 50497, kTextAgentTitle = 44155, kTextBehaviourFirst = 44156, kTextCarrying = 57912,
                   kTextAttackOn = 56286, kTextAttackFoe = 56285, kTextAttackNone = 56287, kTextNoFight = 56288,
                   kTextNoName = 704;
constexpr float kButtonSize = 32.0f, kEffectIcon = 26.0f;
// The same number serves two receivers: a behaviour button takes it as its behaviour, the skill
// bar as its agent. LayoutWindow also sends 71 to the effect bars with a pointer to a float, so
// the meaning depends on the frame addressed.
constexpr uint32_t kMsgBehaviour = 71;  // to a behaviour button: its behaviour 0-2
constexpr uint32_t kMsgSkillAgent = 71; // to the skill bar: its agent
constexpr uint32_t kMsgSelection = 0x10000020, kMsgHeroChanged = 0x1000003A;

// The out values are written only when the agent is a hero; otherwise they stay as the caller set
// them, which is why Hero starts with zeros.
uint32_t BoundHero(AgentId agent, uint32_t* hero, uint32_t* behaviour, AgentId* target) {
    const CharCliHeroAgent* h = agent ? CharCliGetHeroByAgent(agent) : nullptr;
    if (!h) return 0;
    *hero = h->hero;
    *behaviour = h->mode;
    *target = h->target;
    return 1;
}
int BoundHeroDrop(AgentId a) {
    return CharCliReleasePetCommand(a);
}
const wchar_t* BoundBundleName(uint32_t item) { return ItemCliGetItemName(item, 0, 0); }
AgentId BoundControlled() {
    return CharCliGetControlledAgent();
}

// The default table, in force until GmAgentCommanderSetHooks replaces it. Callers test each entry
// for null before the call, so a replacement table may leave entries empty; new uses of H() have
// to keep that test.
const GmAgentCommanderHooks kBound = {
    .Hero = &BoundHero,
    .Bundle = &CharCliGetCarriedBundle,
    .BundleName = &BoundBundleName,
    .Controlled = &BoundControlled,
    .InstanceType = &MissionCliGetInstanceType,
    .SelectedOrHovered = &AgentViewGetSelectedOrHovered,
    .IsFoe = &GmCommanderIsFoe,
    .AgentName = &GmCommanderAgentName,
    .CommandBehaviour = &GmCommanderCommandBehaviour,
    .CommandTarget = &GmCommanderCommandTarget,
    .DropBundle = &CharCliDropBundle,
    .HeroDropBundle = &BoundHeroDrop,
};
// Only the pointer is held, so a table set from outside must live as long as it is in use.
const GmAgentCommanderHooks* s_hooks = &kBound;
const GmAgentCommanderHooks& H() {
    return *s_hooks;
}

HFrameImageList s_behaviourArt = HFrameImageList::None, s_targetArt = HFrameImageList::None,
                s_hoverArt = HFrameImageList::None;
uint32_t s_artUsers = 0;
// Both button procs call this on kFrameMsgFirstUse. The first caller finds the count at 0 and
// loads the three lists; the second only raises the count to 2.
void ArtAcquire() {
    if (s_artUsers++) return;
    // The cell counts given last fit what is drawn: 6 for three behaviours in two states, 4 for
    // the cells of GmAgentTargetCell, 1 for the hover overlay.
    UiSkinListOpen(&s_behaviourArt, UiSkinListLoad(19, 7, 18, 32, 32, 128, 64, 265563, 6));
    UiSkinListOpen(&s_targetArt, UiSkinListLoad(19, 7, 18, 32, 32, 128, 32, 265564, 4));
    UiSkinListOpen(&s_hoverArt, UiSkinListLoad(19, 7, 18, 32, 32, 32, 32, 152636, 1));
}
void ArtRelease() {
    // The test for 0 comes first because decrementing an unsigned 0 would wrap round and the lists
    // would then count as in use. With two users the first release leaves 1 and returns; the
    // second reaches 0 and closes the lists.
    if (!s_artUsers || --s_artUsers) return;
    UiSkinListClose(&s_behaviourArt);
    UiSkinListClose(&s_targetArt);
    UiSkinListClose(&s_hoverArt);
}

// A snapshot for a single call, not kept between messages. The zeros stand when the read fails, so
// target 0 means no target in that case as well.
struct Hero {
    uint32_t id = 0, behaviour = 0;
    AgentId target = 0;
};
// False for agent 0, for a table without a Hero entry and for an agent that is no hero.
bool ReadHero(AgentId agent, Hero* out) {
    return agent && H().Hero && H().Hero(agent, &out->id, &out->behaviour, &out->target);
}

CodedString NameOf(AgentId a) { return GmCommanderNameText(H().AgentName ? H().AgentName(a) : nullptr); }

// A null name and an empty one both give the text kTextNoName, so the carrying tooltip always has
// something to insert.
CodedString BundleName(uint32_t item) {
    const wchar_t* name = H().BundleName ? H().BundleName(item) : nullptr;
    return name && name[0] ? name : TextEncode(kTextNoName);
}

// A null tip leaves the frame's present tooltip in place. The size is in bytes and includes the
// terminator: with a two-byte wchar_t, a string of 5 units is passed as 12 bytes.
void SetTip(FrameId frame, CodedString tip) {
    if (!tip) return;
    FrameSetTooltip(frame, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
}

// Agent 0 means the window has not been given an agent yet or has had it taken away.
struct Window {
    AgentId agent = 0;
};
struct Button {
    AgentId agent = 0;
    uint32_t behaviour = 0; // behaviour buttons only
};

// Draws only in the pass with bit 0 of the layer mask. The cell keeps its 32 units and is centred:
// in a client 40 wide it starts at 4. In a client smaller than 32 the offset turns negative and
// the cell overhangs equally on both sides. The hover cell is added after the base cell, and only
// if its list was loaded.
void DrawCell(FrameId frame, const FrameDrawRecord* d, HFrameImageList list, uint32_t cell) {
    if (!d || !(d->layerMask & 1) || list == HFrameImageList::None) return;
    const FrameRect r{(d->clientWidth - kButtonSize) / 2, (d->clientHeight - kButtonSize) / 2, kButtonSize,
                      kButtonSize};
    FrameAddImageListCell(frame, r, list, cell, 0, nullptr);
    if (FrameIsMouseOver(frame) && s_hoverArt != HFrameImageList::None)
        FrameAddImageListCell(frame, r, s_hoverArt, 0, 5, nullptr);
}

// ---- The window ---------------------------------------------------------------------------

void SetTitle(FrameId frame, AgentId agent) {
    const CodedString profession = GmAgentProfessionText(agent, 1);
    Hero h;
    if (ReadHero(agent, &h)) {
        const GmCommanderRecord* r = GmHeroCommanderFind(h.id);
        if (!r || r->number < 0) {
            LogPrintfA(LogProblem, "GmAgentCommander: hero %u has no commander number\n", unsigned(h.id));
            return;
        }
        // The stored number counts from 0 and the title from 1, so number 0 is shown as 1. The
        // arguments are pairs of tag and value closed by kTextParamEnd; a pair left incomplete
        // would shift those after it.
        FrameSetTitle(frame, TextEncodeParams(kTextHeroTitle, uint32_t(kTextParamNum1), uint32_t(r->number + 1),
                                              uint32_t(kTextParamCoded1), profession, uint32_t(kTextParamCoded1 + 1),
                                              NameOf(agent), uint32_t(kTextParamEnd)));
        return;
    }
    FrameSetTitle(frame, TextEncodeParams(kTextAgentTitle, uint32_t(kTextParamCoded1), profession,
                                          uint32_t(kTextParamCoded1 + 1), NameOf(agent), uint32_t(kTextParamEnd)));
}

// Builds the instance first, then the children, the subscriptions and finally the notice to the
// parent.
void CreateWindow(const FrameMsg* msg) {
    FrameInstanceNew<Window>(msg, kSource, 1);
    const FrameId frame = msg->frame;
    // The child ids 0 to 2 are also the behaviour numbers. SetAgent and LayoutWindow address the
    // buttons by these ids, so they must not be given to other children.
    for (uint32_t b = 0; b < kBehaviours; ++b)
        if (const FrameId button = FrameCreate(frame, 0x100, b, &GmAgentBehaviourButtonProc, 0, nullptr))
            FrameSend(button, kMsgBehaviour, intptr_t(b), 0);
    if (const FrameId doll =
            FrameCreate(frame, kGmAgentDollStylePanel, kGmAgentCommanderChildDoll, &GmAgentDollProc, 0, nullptr)) {
        // The record lives on the stack for this call only, so the doll has to copy whatever it
        // wants to keep.
        const GmDollInteraction interaction{0, 0, 14};
        FrameSend(doll, kGmAgentDollMsgInteraction, reinterpret_cast<intptr_t>(&interaction), 0);
    }
    for (const auto& [child, style] :
         {std::pair{kGmAgentCommanderChildEffects, 0x4100u}, std::pair{kGmAgentCommanderChildUpkeep, 0x6100u}})
        FrameCreate(frame, style, child, &GmEffectProc, 0, nullptr);
    // Outside explorable areas (instance type 0) the bar lets the player rearrange the hero's skills.
    const uint32_t skillStyle = H().InstanceType && H().InstanceType() ? 0x14100u : 0x16100u;
    // The style is picked once, at creation; a later change of instance type is not passed on to
    // the bar from here. A table without InstanceType gives the same style as type 0.
    FrameCreate(frame, skillStyle, kGmAgentCommanderChildSkills, &SkillBarProc, 0, nullptr);
    FrameCreate(frame, 0x90100, kGmAgentCommanderChildEnergy, &GmAgentStatusProc, 0, nullptr);
    FrameCreate(frame, 0xA0100, kGmAgentCommanderChildHealth, &GmAgentStatusProc, 0, nullptr);
    FrameCreate(frame, 0x100, kGmAgentCommanderChildTarget, &GmAgentTargetButtonProc, 0, nullptr);
    // These are the codes GmAgentCommanderProc answers as notices; a new notice case there needs
    // its code in this list too.
    for (uint32_t code : std::initializer_list<uint32_t>{0x10000014u, 0x1000001Du, 0x1000001Eu, kGmAgentCommanderQuery,
                                                         kGmHeroCommanderMsgRenumbered})
        FrameSubscribe(frame, code);
    // Sent last, when the children exist, so an agent set in answer to it reaches them through
    // SetAgent.
    FrameNotify(frame, 7, 0, 0);
}

// Setting the same agent again does nothing: no title, no messages to the children, no broadcast.
// Children that could not be created are passed over. Agent 0 is passed on like any other value,
// which empties the buttons.
void SetAgent(FrameId frame, Window& w, AgentId agent) {
    if (agent == w.agent) return;
    w.agent = agent;
    SetTitle(frame, agent);
    for (uint32_t child : std::initializer_list<uint32_t>{0u, 1u, 2u, kGmAgentCommanderChildEffects,
                                                          kGmAgentCommanderChildEnergy, kGmAgentCommanderChildHealth,
                                                          kGmAgentCommanderChildTarget, kGmAgentCommanderChildUpkeep})
        if (const FrameId c = FrameGetChild(frame, child)) FrameSend(c, kGmAgentCommanderMsgAgent, intptr_t(agent), 0);
    // The skill bar is told separately because it takes its agent under another message code than
    // the other children.
    if (const FrameId bar = FrameGetChild(frame, kGmAgentCommanderChildSkills))
        FrameSend(bar, kMsgSkillAgent, intptr_t(agent), 0);
    if (const FrameId doll = FrameGetChild(frame, kGmAgentCommanderChildDoll)) {
        const GmAgentDollPreset preset{3, 1};
        FrameSend(doll, kGmAgentDollMsgAgent, intptr_t(agent), 0);
        FrameSend(doll, kGmAgentDollMsgPreset, reinterpret_cast<intptr_t>(&preset), 0);
    }
    // Broadcast after the window and its children hold the new agent, so a receiver that asks back
    // with kGmAgentCommanderQuery gets the answer for that agent.
    FrameBroadcast(kGmAgentCommanderOpened, intptr_t(agent), 0);
}

// Along the bottom a band as tall as the taller of the target button and the skill bar (the bar
// 2 units right of the button); above it, in a 3-unit margin, the doll a square of the remaining
// height; right of the doll the behaviour buttons in the order 2, 1, 0, 2 units in from the top
// and bottom; 4 units further the two status bars, health above energy, up to 2 units from the
// right edge; the effect bars hanging below the window. Rects are relative to the client's
// lower-left corner.
void LayoutWindow(FrameId frame, const FrameLayoutRecord* rec) {
    if (!rec) return;
    const float w = rec->clientWidth, h = rec->clientHeight;
    float band = kButtonSize, skillHeight = 0.0f;
    if (const FrameId bar = FrameGetChild(frame, kGmAgentCommanderChildSkills)) {
        // The differences here and below are clamped at 0, so a window too small for its parts
        // gives empty rects and not negative sizes.
        const float room = w - kButtonSize - 2.0f > 0.0f ? w - kButtonSize - 2.0f : 0.0f;
        const FrameSize size = FrameCalcSize(bar, FrameSize{room, h});
        skillHeight = size.h;
        if (skillHeight > band) band = skillHeight;
        FrameSetRect(bar, FramePoint{kButtonSize + 2.0f, 0.0f}, size);
    }
    if (const FrameId t = FrameGetChild(frame, kGmAgentCommanderChildTarget))
        FrameSetRect(t, FramePoint{0.0f, 0.0f}, FrameSize{kButtonSize, kButtonSize});
    const float bottom = band + 3.0f, height = h - bottom > 0.0f ? h - bottom : 0.0f;
    const float left = 3.0f;
    if (const FrameId doll = FrameGetChild(frame, kGmAgentCommanderChildDoll))
        FrameSetRect(doll, FramePoint{left, bottom}, FrameSize{height, height});
    const float side = height - 4.0f > 0.0f ? height - 4.0f : 0.0f;
    float x = left + height;
    // x moves on even if a button is missing, so the remaining parts keep their places.
    for (uint32_t b : {2u, 1u, 0u}) {
        if (const FrameId button = FrameGetChild(frame, b))
            FrameSetRect(button, FramePoint{x, bottom + 2.0f}, FrameSize{side, side});
        x += side;
    }
    x += 4.0f;
    const float width = w - 2.0f - x > 0.0f ? w - 2.0f - x : 0.0f;
    if (const FrameId bar = FrameGetChild(frame, kGmAgentCommanderChildHealth))
        FrameSetRect(bar, FramePoint{x, bottom + height / 2.0f}, FrameSize{width, height / 2.0f});
    if (const FrameId bar = FrameGetChild(frame, kGmAgentCommanderChildEnergy))
        FrameSetRect(bar, FramePoint{x, bottom}, FrameSize{width, height / 2.0f});
    // The upkeep bar's icons at most 26 units, the effects' as tall as the skill bar; each bar its
    // preferred size for the window's width, the upkeep bar's top 9 units below the window and
    // the effects 3 units below that.
    const float upkeepIcon = skillHeight < kEffectIcon ? skillHeight : kEffectIcon;
    // Y grows upwards from the client's lower edge, so places below the window are negative. With
    // an upkeep bar 26 high its rect starts at -35 and below becomes -38; an effect bar 50 high
    // then starts at -88 and ends at -38.
    float below = -9.0f;
    for (const auto& [child, icon] : {std::pair{kGmAgentCommanderChildUpkeep, upkeepIcon},
                                      std::pair{kGmAgentCommanderChildEffects, skillHeight}}) {
        if (const FrameId bar = FrameGetChild(frame, child)) {
            // The icon size goes out before the bar is measured, so the measurement can take it
            // into account. It is passed by address and valid only during the call.
            FrameSend(bar, 71, reinterpret_cast<intptr_t>(&icon), 0);
            const FrameSize size = FrameCalcSize(bar, FrameSize{w, 0.0f});
            FrameSetRect(bar, FramePoint{0.0f, below - size.h}, size);
            below -= size.h + 3.0f;
        }
    }
}

// Reads a notice's wparam as a record of words. The agent's place depends on the code: word 1 for
// kMsgHeroChanged and 0x1000003F, word 0 for the other record notices handled here.
const uint32_t* Words(intptr_t wparam) {
    return reinterpret_cast<const uint32_t*>(wparam);
}

// ---- The target button --------------------------------------------------------------------

bool TargetEnabled(AgentId agent, const Hero& h, bool isHero) {
    if (!isHero || !H().InstanceType || H().InstanceType() != 1) return false;
    if ((H().Bundle && H().Bundle(agent)) || h.target) return true;
    const AgentId chosen = H().SelectedOrHovered ? H().SelectedOrHovered() : 0;
    return chosen && H().IsFoe && H().IsFoe(chosen);
}

// Sets the enabled state and the tooltip from one reading of the hero. The drawing code takes the
// enabled state from the frame, so this has to run whenever something TargetEnabled looks at has
// changed.
void RefreshTarget(FrameId button, const Button& b) {
    Hero h;
    const bool isHero = ReadHero(b.agent, &h);
    FrameEnable(button, TargetEnabled(b.agent, h, isHero) ? 1 : 0);
    FrameInvalidate(button);
    if (!isHero) {
        FrameClearTooltip(button);
        return;
    }
    const uint32_t bundle = H().Bundle ? H().Bundle(b.agent) : 0;
    const uint32_t type = H().InstanceType ? H().InstanceType() : 0;
    const AgentId chosen = H().SelectedOrHovered ? H().SelectedOrHovered() : 0;
    const CodedString name = NameOf(b.agent);
    const uint32_t c10 = kTextParamCoded1, c11 = kTextParamCoded1 + 1, end = kTextParamEnd;
    CodedString tip = nullptr;
    // The first match decides the text: a carried bundle comes before instance type 0, then the
    // current target, then a chosen foe. A hero with both a bundle and a target gets the carrying
    // text, in line with PressTarget, which drops the bundle first.
    if (bundle)
        tip = TextEncodeParams(kTextCarrying, c10, name, c11, BundleName(bundle), end);
    else if (type == 0)
        tip = TextEncodeParams(kTextNoFight, c10, name, end);
    else if (h.target)
        tip = TextEncodeParams(kTextAttackOn, c10, name, c11, NameOf(h.target), end);
    else if (chosen && H().IsFoe && H().IsFoe(chosen))
        tip = TextEncodeParams(kTextAttackFoe, c10, name, c11, NameOf(chosen), end);
    else
        tip = TextEncodeParams(kTextAttackNone, c10, name, end);
    SetTip(button, tip);
}

// Works on a fresh reading, not on what the button last showed. A carried bundle is dropped first
// and the target is left alone; only a further press reaches the target command.
void PressTarget(FrameId button, const Button& b) {
    Hero h;
    if (!ReadHero(b.agent, &h)) {
        LogPrintfA(LogProblem, "GmAgentCommander: agent %u is no hero, nothing sent\n", unsigned(b.agent));
        return;
    }
    // A press that reaches a disabled button (the rule changed since it was drawn) sends nothing.
    if (!TargetEnabled(b.agent, h, true)) return;
    if (H().Bundle && H().Bundle(b.agent)) {
        // The controlled agent's own bundle goes through DropBundle, which takes no agent; for
        // another agent the id has to be named.
        const bool own = H().Controlled && H().Controlled() == b.agent;
        if (own) {
            if (H().DropBundle) H().DropBundle();
        } else if (H().HeroDropBundle) {
            H().HeroDropBundle(b.agent);
        }
    } else if (H().CommandTarget) {
        const AgentId chosen = H().SelectedOrHovered ? H().SelectedOrHovered() : 0;
        // Works as a toggle: a hero with target 40 is sent 0, a hero without one is sent the
        // chosen agent. That agent is a foe here, because TargetEnabled would otherwise have
        // returned false.
        H().CommandTarget(b.agent, h.target ? 0 : chosen);
    }
    // Asks only for a redraw. The enabled state and tooltip follow when a subscribed notice brings
    // RefreshTarget.
    FrameInvalidate(button);
}

} // namespace

// Null brings back the default table. Frames already open are not refreshed; they use the new
// table at their next reading.
void GmAgentCommanderSetHooks(const GmAgentCommanderHooks* hooks) {
    s_hooks = hooks ? hooks : &kBound;
}

// Disabled wins over everything and gives cell 2. When enabled, a bundle gives 3 even if there is
// a target, a target alone 1, and neither gives 0.
uint32_t GmAgentTargetCell(uint32_t enabled, uint32_t bundle, AgentId target) {
    if (!enabled) return 2;
    return bundle ? 3 : target ? 1 : 0;
}

// The instance exists only between attach and detach, so cases that use w test it first.
intptr_t GmAgentCommanderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Window* w = FrameInstanceGet<Window>(msg);
    switch (msg->code) {
    case kFrameMsgAttach:
        CreateWindow(msg);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Window>(msg);
        return 0;
    case kFrameMsgLayout:
        LayoutWindow(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        break;
    case kFrameMsgCloseQuery:
        // The broadcast names the agent whose window is closing, and goes out before the parent is
        // notified. Nothing is destroyed here; the message continues to the default proc.
        if (w) FrameBroadcast(kGmAgentCommanderClosed, intptr_t(w->agent), 0);
        FrameNotify(msg->frame, 6, 0, 0);
        break;
    case kGmAgentCommanderMsgAgent:
        if (w) SetAgent(msg->frame, *w, AgentId(wparam));
        return 0;
    case 0x10000014:
    case 0x1000001D:
    case 0x1000001E:
        // The test for a nonzero agent keeps a record with 0 in its first word from matching a
        // window that has no agent.
        if (const uint32_t* words = Words(wparam); w && w->agent && words && words[0] == w->agent)
            SetTitle(msg->frame, w->agent);
        return 0;
    case kGmHeroCommanderMsgRenumbered:
        // Here wparam is the agent id itself, not a pointer to a record.
        if (w && w->agent && AgentId(wparam) == w->agent) SetTitle(msg->frame, w->agent);
        return 0;
    case kGmAgentCommanderQuery: {
        struct Ask {
            uint32_t agent;
            uint32_t* out;
        };
        const auto* ask = reinterpret_cast<const Ask*>(wparam);
        // Writes 1 only if this window shows the asked agent and otherwise leaves the value alone,
        // so the asker must set it to 0 beforehand. The asker's record must have the layout of
        // Ask.
        if (w && ask && ask->agent == w->agent && ask->out) *ask->out = 1;
        return 0;
    }
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// A behaviour button holds its agent and its number, both set by messages from the window; which
// button is lit is read from the hero at each draw.
intptr_t GmAgentBehaviourButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Button* b = FrameInstanceGet<Button>(msg);
    switch (msg->code) {
    case kFrameMsgFirstUse:
        ArtAcquire();
        return 0;
    case kFrameMsgLastFrame:
        ArtRelease();
        return 0;
    case kFrameMsgAttach:
        FrameInstanceNew<Button>(msg, kSource, 1);
        FrameSubscribe(msg->frame, kMsgHeroChanged);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Button>(msg);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kButtonSize, kButtonSize};
        return 0;
    case kFrameMsgDrawContent:
        if (b) {
            Hero h;
            const bool active = ReadHero(b->agent, &h) && h.behaviour == b->behaviour;
            // Each behaviour has two neighbouring cells, idle then active: behaviour 2 uses cell 4
            // when idle and 5 when it is the hero's current one.
            DrawCell(msg->frame, reinterpret_cast<const FrameDrawRecord*>(wparam), s_behaviourArt,
                     2 * b->behaviour + (active ? 1 : 0));
        }
        return 0;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); b && m && m->button == 0) {
            Hero h;
            // The press only sends the command. The highlight moves when kMsgHeroChanged arrives
            // and the button reads the hero again, so it shows the hero's actual behaviour and not
            // the requested one.
            if (ReadHero(b->agent, &h) && H().CommandBehaviour) H().CommandBehaviour(b->agent, b->behaviour);
        }
        return 0;
    case kFrameMsgMouseHover:
        // DrawCell asks whether the mouse is over the frame, so the overlay appears or goes only
        // with a redraw.
        FrameInvalidate(msg->frame);
        return 0;
    case kGmAgentCommanderMsgAgent:
        if (b && b->agent != AgentId(wparam)) {
            b->agent = AgentId(wparam);
            FrameInvalidate(msg->frame);
        }
        return 0;
    case kMsgBehaviour:
        // The range check keeps both the cell index and the text id within the three behaviours.
        if (b && uint32_t(wparam) < kBehaviours) {
            b->behaviour = uint32_t(wparam);
            SetTip(msg->frame, TextEncode(kTextBehaviourFirst + b->behaviour));
            FrameInvalidate(msg->frame);
        }
        return 0;
    case kMsgHeroChanged:
        if (const uint32_t* words = Words(wparam); b && words && b->agent && words[1] == b->agent)
            FrameInvalidate(msg->frame);
        return 0;
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The target button's state depends on the hero, the bundle, the selection and the instance type,
// so it listens to more notices than a behaviour button and answers them through RefreshTarget.
intptr_t GmAgentTargetButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    Button* b = FrameInstanceGet<Button>(msg);
    switch (msg->code) {
    case kFrameMsgFirstUse:
        ArtAcquire();
        return 0;
    case kFrameMsgLastFrame:
        ArtRelease();
        return 0;
    case kFrameMsgAttach:
        // b was fetched before the instance existed, so it is set again here. The refresh then
        // starts the button disabled and without a tooltip, as its agent is still 0.
        b = FrameInstanceNew<Button>(msg, kSource, 1);
        for (uint32_t code : {kMsgSelection, 0x10000031u, 0x10000032u, 0x1000003Fu, 0x10000007u})
            FrameSubscribe(msg->frame, code);
        RefreshTarget(msg->frame, *b);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgDetach:
        FrameInstanceDelete<Button>(msg);
        return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer)
            *q->answer = FrameSize{kButtonSize, kButtonSize};
        return 0;
    case kFrameMsgDrawContent:
        if (b) {
            Hero h;
            // The result may be ignored: when the read fails, h.target stays 0.
            ReadHero(b->agent, &h);
            const uint32_t bundle = H().Bundle ? H().Bundle(b->agent) : 0;
            DrawCell(msg->frame, reinterpret_cast<const FrameDrawRecord*>(wparam), s_targetArt,
                     GmAgentTargetCell(FrameIsEnabled(msg->frame), bundle, h.target));
        }
        return 0;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); b && m && m->button == 0)
            PressTarget(msg->frame, *b);
        return 0;
    case kFrameMsgMouseHover:
        FrameInvalidate(msg->frame);
        return 0;
    case kGmAgentCommanderMsgAgent:
        if (b && b->agent != AgentId(wparam)) {
            b->agent = AgentId(wparam);
            RefreshTarget(msg->frame, *b);
        }
        return 0;
    case kMsgSelection:
        // No agent is compared, because a new selection can change the rule and the tooltip for
        // whichever hero the button serves.
        if (b) RefreshTarget(msg->frame, *b);
        return 0;
    case 0x10000007: {
        // The agent view's notice carries the agent id itself, not a record.
        Hero h;
        // Matters only when the notice is about the hero's current target, the agent the tooltip
        // names.
        if (b && b->agent && ReadHero(b->agent, &h) && h.target && uint32_t(wparam) == h.target)
            RefreshTarget(msg->frame, *b);
        return 0;
    }
    case 0x10000031:
    case 0x10000032:
    case 0x1000003F: {
        const uint32_t* words = Words(wparam);
        if (!b || !b->agent || !words) return 0;
        const uint32_t who = msg->code == 0x1000003F ? words[1] : words[0];
        if (who == b->agent) RefreshTarget(msg->frame, *b);
        return 0;
    }
    default:
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
