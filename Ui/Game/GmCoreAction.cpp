// GmCoreAction: see GmCoreAction.h.
#include "Ui/Game/GmCoreAction.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Map/PathPos.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Game/GmApi.h"
#include "Ui/Game/GmCoreActionTest.h"

#include <cwchar>
#include <new>

namespace {

constexpr char kSource[] = "GmCoreAction";

// Agent kinds and status of the agent view.
constexpr uint32_t kKindCharacter = 219;
constexpr uint32_t kKindGadget = 512;
constexpr uint32_t kKindItem = 1024;
constexpr uint32_t kStatusDead = 0x10;
// Bit 25 of the flags of the item in weapon slot 0: a weapon that attacks.
constexpr uint32_t kItemFlagWeapon = 1u << 25;
// The control's private question: its state (lparam: GmCoreActionState**).
constexpr uint32_t kMsgGetState = 0x0C0A0001;
// Signal kinds.
constexpr uint32_t kSignalGoTo = 3;
constexpr uint32_t kSignalDead = 0;
constexpr uint32_t kSignalOther = 10;
// The menu's texts.
constexpr TextId kTextSignal = 38888;
constexpr TextId kTextEmpty = 38889;
constexpr TextId kTextFollow = 38890;
constexpr TextId kTextGoTo = 38891;
// Indexed by CoreAction. The go-to entry is 0 because MenuText chooses between the follow and
// go-to texts before it reads this table.
constexpr TextId kActionTexts[6] = {38887, 0, 38892, 38893, 38894, 38895};
// The listing order after the default action.
constexpr CoreAction kListOrder[6] = {kCoreActionAttack, kCoreActionPickUp, kCoreActionUse,
                                      kCoreActionGoTo,   kCoreActionTalk,   kCoreActionTrade};

// An item without a look yields 0, so WeaponReady takes it for no weapon.
uint32_t ItemFlags(uint32_t item) {
    const ItemCliLook* look = ItemCliFindItemInfo(item);
    return look ? look->flags : 0;
}

uint32_t EquippedItem(uint32_t agent, uint32_t slot) { return ItemCliGetEquippedItem(agent, slot, nullptr); }

// Leaves *out untouched when it returns 0, so callers must test the result first.
uint32_t Position(AgentId agent, PathPos* out) {
    if (!AgentIsValid(agent)) return 0;
    *out = AgentGetPosition(agent);
    return 1;
}

uint32_t Key148Held() { return GmCommandKey148Held(); }

int Attack(uint32_t agent, uint32_t signal) { return CharCliCoreAction44(agent, signal); }
int Talk(uint32_t agent, uint32_t signal) { return CharCliCoreAction63(agent, signal); }
int PickUp(uint32_t agent, uint32_t signal) { return CharCliCoreAction69(agent, signal); }
int Use(uint32_t agent, uint32_t signal) { return CharCliCoreAction87(agent, signal); }

// Filled by position, so the order must match GmCoreActionLinks. Several neighbours share a
// signature (Attack, Talk, PickUp and Use do not differ), and swapping two of those would still
// compile.
const GmCoreActionLinks kBound = {
    &AgentViewIsValid,
    &AgentViewGetType,
    &AgentViewGetStatusFlags,
    &AgentViewGetAllegiance,
    &AgentViewIsTalkable,
    &AgentViewGetPlayerNumber,
    &AgentViewIsCharacterKnown,
    &AgentViewGetHovered,
    &AgentViewSetSelected,
    &Position,
    &CharCliGetControlledAgent,
    &CharCliGetCarriedBundle,
    &ItemCliHasInventory,
    &ItemCliGetInventoryAgent,
    &EquippedItem,
    &ItemFlags,
    &MissionCliGetInstanceType,
    &MissionCliIsObserving,
    &Key148Held,
    &Attack,
    &CharCliCoreAction57,
    &Talk,
    &PickUp,
    &Use,
    &CharCliSendAgentSignal,
};

// Never null: GmCoreActionTestSetLinks turns null into kBound. L() reads it on each call, so a new
// table takes effect at once.
const GmCoreActionLinks* s_links = &kBound;

const GmCoreActionLinks& L() { return *s_links; }

void WalkDirectly(const PathPos& point) {
    const SvcPathPos target{point.x, point.y, point.plane, point.hint};
    CharCliMoveToPoint(&target);
}

// Never null either, since GmCoreActionSetWalkToPoint puts WalkDirectly back for null;
// GmCoreActionPerform calls it unchecked.
void (*s_walkToPoint)(const PathPos& point) = &WalkDirectly;

// Agents named by the server may be gone: checked, logged and refused.
bool Valid(AgentId agent, const char* operation) {
    // Agent 0 is refused before the agent view is asked.
    if (agent && L().IsValid(agent)) return true;
    LogPrintfA(LogProblem, "GmCoreAction: %s of agent %u that has no view\n", operation, unsigned(agent));
    return false;
}

bool Dead(AgentId agent) { return (L().GetStatusFlags(agent) & kStatusDead) != 0; }

// True only with an inventory, an item in slot 0 of its agent, no bundle carried by the controlled
// agent, and bit 25 set in the item's flags. Both Available and GmCoreActionDefault use it, so the
// menu and the default agree on when attacking is possible.
bool WeaponReady() {
    if (!L().HasInventory()) return false;
    const uint32_t inventory = L().GetInventoryAgent();
    const uint32_t item = inventory ? L().GetEquippedItem(inventory, 0) : 0;
    if (!item) return false;
    const uint32_t controlled = L().GetControlledAgent();
    if (controlled && L().GetCarriedBundle(controlled)) return false;
    return (L().GetItemFlags(item) & kItemFlagWeapon) != 0;
}

// Talking is for the outposts (instance type 0) and for agents that talk.
bool TalkOffered(AgentId agent) { return L().GetInstanceType() == 0 && L().IsTalkable(agent); }

// The actions that apply to a valid agent, as a bit set over CoreAction.
uint32_t Available(AgentId agent) {
    // Going there applies to every kind of agent, so a valid agent's set is never empty.
    uint32_t set = 1u << kCoreActionGoTo;
    const uint32_t kind = L().GetType(agent);
    const uint32_t allegiance = kind == kKindCharacter ? L().GetAllegiance(agent) : 0;
    if (kind == kKindCharacter && !Dead(agent)) {
        // A living target of allegiance 2 or 3 without a ready weapon matches none of the later
        // branches and keeps only "go to" here. With a weapon the set is 0x3 (attack and go to).
        if ((allegiance == 2 || allegiance == 3) && WeaponReady()) set |= 1u << kCoreActionAttack;
        else if (allegiance == 6) set |= 1u << kCoreActionTalk;
        else if ((allegiance == 1 || allegiance == 4 || allegiance == 5) && TalkOffered(agent))
            set |= 1u << kCoreActionTalk;
    } else if (kind == kKindGadget) {
        set |= 1u << kCoreActionUse;
    } else if (kind == kKindItem) {
        set |= 1u << kCoreActionPickUp;
    }
    // Tested apart from the chain above, so trade can join talk, and a dead player keeps it. A
    // living, talkable player of allegiance 1 in an outpost gets 0x16: go to, talk and trade.
    if (kind == kKindCharacter && L().GetPlayerNumber(agent) && allegiance != 3) set |= 1u << kCoreActionTrade;
    return set;
}

bool LivingCharacter(AgentId agent) { return L().GetType(agent) == kKindCharacter && !Dead(agent); }

// For callers that hold only the frame: the control answers kMsgGetState by writing its state
// pointer through lparam. A null control or a missing state asserts and returns null, which
// callers must still check.
GmCoreActionState* StateOf(FrameId control) {
    GmCoreActionState* state = nullptr;
    if (control) FrameSend(control, kMsgGetState, 0, reinterpret_cast<intptr_t>(&state));
    ED_ASSERT(state != nullptr, kSource, 100);
    return state;
}

// For code already inside the control's procedure, which can read the instance word directly
// instead of sending itself a message.
GmCoreActionState* StateOf(const FrameMsg* msg) {
    GmCoreActionState* state =
        msg->instance ? reinterpret_cast<GmCoreActionState*>(*msg->instance) : nullptr;
    ED_ASSERT(state != nullptr, kSource, 101);
    return state;
}

// Each setter calls this before storing its own value, so at most one of agent, name and the two
// other words is set at a time.
void ClearTargets(GmCoreActionState* s) {
    s->agent = 0;
    s->name[0] = 0;
    s->other[0] = s->other[1] = 0;
}

void ResetMenu(FrameId frame) {
    if (const FrameId menu = FrameGetChild(frame, 0)) FrameSend(menu, 74, 0, 0);
}

void SetAgent(const FrameMsg* msg, AgentId agent) {
    GmCoreActionState* s = StateOf(msg);
    // Setting the same target again must not reset the menu button.
    if (!s || agent == s->agent) return;
    ClearTargets(s);
    if (!agent) return;
    // The agent comes from the server: one without a view is kept (it may come) and gives an
    // empty menu until it has one.
    if (!L().IsValid(agent))
        LogPrintfA(LogProblem, "GmCoreAction: the control's target agent %u has no view\n", unsigned(agent));
    s->agent = agent;
    ResetMenu(msg->frame);
}

void SetName(const FrameMsg* msg, const wchar_t* name) {
    GmCoreActionState* s = StateOf(msg);
    if (!s) return;
    const wchar_t* text = name ? name : L"";
    if (std::wcscmp(text, s->name) == 0) return;
    ClearTargets(s);
    if (!text[0]) return;
    // Names come from the server: a longer one is logged and cut.
    if (std::wcslen(text) >= kGmCoreActionNameMax)
        LogPrintfA(LogProblem, "GmCoreAction: a target name of %u characters was cut\n", unsigned(std::wcslen(text)));
    // wcsncpy writes no terminator when the text has 19 characters or more, so the next line sets
    // it at index 19.
    std::wcsncpy(s->name, text, kGmCoreActionNameMax - 1);
    s->name[kGmCoreActionNameMax - 1] = 0;
    ResetMenu(msg->frame);
}

void SetOther(const FrameMsg* msg, uint32_t slot, intptr_t value) {
    GmCoreActionState* s = StateOf(msg);
    if (!s || value == s->other[slot]) return;
    ClearTargets(s);
    if (!value) return;
    s->other[slot] = value;
    ResetMenu(msg->frame);
}

TextId MenuText(const GmCoreActionState* s, uint32_t id) {
    if (id == kCoreActionMenuSignal) return kTextSignal;
    const uint32_t action = id - kCoreActionMenuBase;
    // The view may have gone since the menu was listed, so validity is tested before the type and
    // status are read. Id 25 gives action 1: "follow" for a living character, "go to" for a
    // corpse, an item or a gadget.
    if (action == kCoreActionGoTo) return L().IsValid(s->agent) && LivingCharacter(s->agent) ? kTextFollow : kTextGoTo;
    return kActionTexts[action];
}

void AddEntry(FrameId menu, uint32_t id, TextId text, bool enabled) {
    const UiDropMenuEntry entry{id, nullptr, nullptr, 0, TextEncode(text)};
    // Messages 70 and 71 go to the drop menu here and add an enabled or a disabled entry; they are
    // unrelated to this control's own 70 and 71.
    FrameSend(menu, enabled ? 70 : 71, reinterpret_cast<intptr_t>(&entry), 0);
}

// Runs on each opening. An empty list still shows one disabled line with id 0, which
// GmCoreActionExecute does not accept as a choice.
void FillMenu(FrameId control, FrameId menu) {
    const GmCoreActionState* s = StateOf(control);
    if (!s) return;
    Array<uint32_t> ids;
    GmCoreActionList(control, &ids);
    for (uint32_t id : ids) AddEntry(menu, id, MenuText(s, id), true);
    if (ids.Empty()) AddEntry(menu, 0, kTextEmpty, false);
}

void ChildNotify(const FrameMsg* msg, const FrameNotifyRecord* n) {
    // Only notifications of the menu button (child 0) that carry no result yet are handled.
    if (!n || n->result || n->childId != 0) return;
    if (n->code == 6) FillMenu(msg->frame, n->sender);
    else if (n->code == 7) GmCoreActionExecute(msg->frame, uint32_t(n->wparam));
}

// Solid element colours, bytes in memory order B, G, R, A of kinds 1-5.
constexpr Color32 kElementColours[5] = {0xFF404040u, 0xFF808080u, 0x80FFFFFFu, 0x808080FFu, 0x8080FF80u};

void DrawElement(FrameId frame, const FrameDrawElementRecord* e) {
    if (!e || e->element < 1 || e->element > 5) return;
    // Elements are numbered from 1, the colour table from 0.
    UiSkinSolid(frame, e->rect, kElementColours[e->element - 1], e->layer, e->out);
}

const UiDropMenuButton kMenuButton{&UiToggleButtonProc, 0};

} // namespace

// The kind decides first, then death, then allegiance. A dead character gives "go to" whatever its
// allegiance, and a hostile one does so without a ready weapon. A living character whose
// allegiance is outside 1 to 6 gives kCoreActionNone, although Available still offers "go to" for
// it.
CoreAction GmCoreActionDefault(AgentId agent) {
    if (!Valid(agent, "the default action")) return kCoreActionNone;
    const uint32_t kind = L().GetType(agent);
    if (kind == kKindGadget) return kCoreActionUse;
    if (kind == kKindItem) return kCoreActionPickUp;
    if (kind != kKindCharacter) return kCoreActionNone;
    if (Dead(agent)) return kCoreActionGoTo;
    switch (L().GetAllegiance(agent)) {
    case 2:
    case 3: return WeaponReady() ? kCoreActionAttack : kCoreActionGoTo;
    case 6: return kCoreActionTalk;
    case 1:
    case 4:
    case 5: return TalkOffered(agent) ? kCoreActionTalk : kCoreActionGoTo;
    default: return kCoreActionNone;
    }
}

void GmCoreActionPerform(CoreAction action, AgentId agent, uint32_t noSignal) {
    ED_ASSERT(action <= kCoreActionUse, kSource, 110);
    // kCoreActionNone (6) fails this range too, so a caller passing on the result of
    // GmCoreActionDefault must filter it out first.
    if (action > kCoreActionUse || !Valid(agent, "a core action")) return;
    const uint32_t signal = !noSignal && L().Key148Held() ? 1 : 0;
    switch (action) {
    case kCoreActionAttack:
        L().Attack(agent, signal);
        // Attacking also selects the target, but only while the pointer is over it.
        if (L().GetHovered() == agent) L().SetSelected(agent);
        break;
    case kCoreActionGoTo:
        // A living character is followed as it moves; anything else is walked to at its present
        // position, and an agent without one is only logged.
        if (LivingCharacter(agent)) L().Follow(agent);
        else if (PathPos at{}; L().GetPosition(agent, &at)) s_walkToPoint(at);
        else LogPrintfA(LogProblem, "GmCoreAction: agent %u has no position to go to\n", unsigned(agent));
        // Follow and the walk take no signal argument, so this action sends its signal separately.
        if (signal) L().Signal(kSignalGoTo, agent);
        break;
    case kCoreActionTalk: L().Talk(agent, signal); break;
    case kCoreActionPickUp: L().PickUp(agent, signal); break;
    case kCoreActionTrade: FrameBroadcast(kCoreActionTradeNotify, intptr_t(agent), 0); break;
    case kCoreActionUse: L().Use(agent, signal); break;
    default: break;
    }
}

void GmCoreActionList(FrameId control, Array<uint32_t>* ids) {
    ED_ASSERT(ids != nullptr, kSource, 120);
    if (!ids) return;
    // Emptied before the early returns below, so a refused target never leaves ids from an earlier
    // call.
    ids->Truncate(0);
    ids->Grow(31, 0);
    const GmCoreActionState* s = StateOf(control);
    if (!s || !s->agent || L().IsObserving()) return;
    if (!Valid(s->agent, "the core-action menu")) return;
    const AgentId agent = s->agent;
    const uint32_t controlled = L().GetControlledAgent();
    // While the controlled agent is dead, or when it is itself the target, no action is offered
    // and the list holds just the signal entry.
    const bool controlledDead = controlled && L().IsValid(controlled) && Dead(controlled);
    if (agent != controlled && !controlledDead) {
        const uint32_t set = Available(agent);
        const CoreAction first = GmCoreActionDefault(agent);
        // The default goes first, but only if Available has it too; the loop then skips it so that
        // it is not listed twice. A living foe of allegiance 3 with a ready weapon gives 24, 25,
        // 3; a gadget gives 29, 25, 3.
        if (first != kCoreActionNone && (set & (1u << first))) ids->Add(kCoreActionMenuBase + first);
        for (CoreAction a : kListOrder)
            if (a != first && (set & (1u << a))) ids->Add(kCoreActionMenuBase + a);
    }
    ids->Add(kCoreActionMenuSignal);
}

void GmCoreActionExecute(FrameId control, uint32_t menuId) {
    const GmCoreActionState* s = StateOf(control);
    if (!s) return;
    if (menuId >= kCoreActionMenuBase && menuId <= kCoreActionMenuBase + kCoreActionUse) {
        // Checked again because the agent may have disappeared while the menu was open.
        if (Valid(s->agent, "a chosen core action"))
            GmCoreActionPerform(CoreAction(menuId - kCoreActionMenuBase), s->agent, 0);
        return;
    }
    ED_ASSERT(menuId == kCoreActionMenuSignal, kSource, 130);
    if (menuId != kCoreActionMenuSignal || !Valid(s->agent, "a signal")) return;
    // The status flags are read only for a known character; other targets get kSignalOther.
    const bool dead = L().IsCharacterKnown(s->agent) && Dead(s->agent);
    L().Signal(dead ? kSignalDead : kSignalOther, s->agent);
}

intptr_t GmCoreActionControlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgDrawElement: DrawElement(msg->frame, reinterpret_cast<const FrameDrawElementRecord*>(wparam)); return 0;
    case kFrameMsgTraits: UseShyTextTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 140);
        // A state that already exists is kept, not overwritten and leaked.
        if (!msg->instance || *msg->instance) return 0;
        // The empty braces zero each field, so the control starts without a target.
        auto* s = new (MemAlloc(sizeof(GmCoreActionState), 0, kSource, 141)) GmCoreActionState{};
        s->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        // Must be child 0: ResetMenu, ChildNotify and the size query all address it by that
        // number. kMenuButton is static, so the pointer handed over stays valid after this call.
        FrameCreate(msg->frame, 128, 0, &UiDropMenuProc, reinterpret_cast<intptr_t>(&kMenuButton), nullptr);
        return 0;
    }
    case kFrameMsgDetach: FrameInstanceFree(msg); return 0;
    case kFrameMsgChildNotify: ChildNotify(msg, reinterpret_cast<const FrameNotifyRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery: AnswerSizeOfChild0(msg, wparam); return 0;
    case kGmCoreActionSetAgent: SetAgent(msg, AgentId(wparam)); return 0;
    case kGmCoreActionSetName: SetName(msg, reinterpret_cast<const wchar_t*>(wparam)); return 0;
    case kGmCoreActionSetOther:
    // The code difference selects the slot: 72 gives 0 and 73 gives 1.
    case kGmCoreActionSetOther2: SetOther(msg, msg->code - kGmCoreActionSetOther, wparam); return 0;
    case kMsgGetState:
        if (auto* out = reinterpret_cast<GmCoreActionState**>(lparam)) *out = StateOf(msg);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void GmCoreActionSetWalkToPoint(void (*walkToPoint)(const PathPos& point)) {
    s_walkToPoint = walkToPoint ? walkToPoint : &WalkDirectly;
}

const GmCoreActionLinks& GmCoreActionBoundLinks() { return kBound; }

// Keeps the pointer, not a copy, so a test's table must outlive its use until null puts the bound
// one back.
void GmCoreActionTestSetLinks(const GmCoreActionLinks* links) { s_links = links ? links : &kBound; }
