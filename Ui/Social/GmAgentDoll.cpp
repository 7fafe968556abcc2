// GmAgentDoll: see GmAgentDoll.h.
#include "Ui/Social/GmAgentDoll.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Char/ChCliPet.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Social/GmGold.h"
#include "Ui/Social/GmItemHelpers.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiTip.h"

#include <cwchar>

namespace {

// Drives a doll child so that it shows one agent: figure, equipment, tabard and visibility bits,
// kept current from broadcasts. Control messages and subscribed notices arrive in OnControl, which
// updates the bound agent or design and calls the matching refresh step; each step reads that
// state and sends messages to the doll. Dragged items and gold are judged by one acceptance rule,
// and an accepted item drop is broadcast together with the agent. Game data is read through one
// hook table shared by all agent dolls, so replacing it changes what existing windows read at
// their next refresh.
const char kSource[] = "GmAgentDoll";

// The broadcasts the agent doll follows.
constexpr uint32_t kNoticeAgentLook = 0x10000007;     // agent
constexpr uint32_t kNoticeAgentLookRec = 0x1000003E;  // {word, agent}
constexpr uint32_t kNoticeVisibility = 0x1000006B;
constexpr uint32_t kNoticeTabardA = 0x100000C8;
constexpr uint32_t kNoticeTabardB = 0x100000C9;
constexpr uint32_t kNoticeTabardC = 0x100000DD;
constexpr uint32_t kNoticeEquipped = 0x100000EC;   // {inventory, item, slot, state}
constexpr uint32_t kNoticeUnequipped = 0x100000EF; // {inventory, word, slot}
// OnCreate subscribes to exactly this list. A new notice needs an entry here and a case in
// OnControl; with only the case, the window would not be subscribed to it.
constexpr uint32_t kNotices[] = {kNoticeAgentLook, kNoticeAgentLookRec, kNoticeVisibility, kNoticeTabardA,
                                 kNoticeTabardB, kNoticeTabardC, kNoticeEquipped, kNoticeUnequipped};

constexpr uint32_t kTextLiteral = 8; // "%str1%"
constexpr uint32_t kHighlightA = 265544, kHighlightB = 257163;

// The look packed in the player's own equipment record, or 0 when that record can't be read.
uint32_t DefOwnLook() {
    CompositeEquipment e{};
    return CompositeGetEquipment(HCompositePlayer::None, &e) ? e.appearance : 0;
}
uint32_t DefHeroOf(uint32_t agent) {
    const CharCliHeroAgent* h = CharCliHeroFindByAgent(agent);
    return h ? h->hero : 0;
}
uint32_t DefIsPet(uint32_t agent) {
    CharCliPet pet{};
    return CharCliPetFind(agent, &pet) ? 1 : 0;
}
// A hero's and a pet's figures come from the two part lists of their records (a hero's roster
// record keeps them as its second and third values, a pet's record as its two values).
uintptr_t DefHeroComposite(uint32_t hero) {
    const CharCliHero* h = CharCliHeroFindRoster(hero);
    return h ? GmDollPartsComposite(h->values[1], h->values[2]) : 0;
}
uintptr_t DefPetComposite(uint32_t agent) {
    CharCliPet pet{};
    return CharCliPetFind(agent, &pet) ? GmDollPartsComposite(pet.value1, pet.value2) : 0;
}
void DefClose(uintptr_t c) { HandleCloseIfValid(reinterpret_cast<HandleRecord*>(c)); }
const GuildTabard* DefOwnTabard() { return GuildCliGetGuildTabard(GuildCliGetMyGuildIndex()); }
uint32_t DefInstanceType() { return MissionCliGetInstanceType(); }
uint32_t DefMapFlags() { return MissionCliGetMapFlags(); }
uint32_t DefInventoryOf(uint32_t agent) { return GmItemInventoryOf(agent); }
// The item service keys equipment by inventory, not by agent: a character without a known
// inventory wears nothing the doll can show.
uint32_t DefEquippedItem(uint32_t agent, uint32_t slot, uint32_t* state) {
    const uint32_t inventory = agent ? GmItemInventoryOf(agent) : 0;
    if (!inventory) {
        if (state) *state = 0;
        return 0;
    }
    return ItemCliGetEquippedItem(inventory, slot, state);
}

GmAgentDollHooks s_hooks = GmAgentDollDefaultHooks();

// The highlight frame: the two nine-slice frames grown by 4 units on every side.
struct HighlightState {
    uint32_t a = 0, b = 0;
};

// The frame's instance word holds the address of the owner's HighlightState, not a copy, so a
// changed flag shows at the next redraw. Attach receives a pointer to the creation parameter,
// hence the extra dereference; detach clears the word, and drawing is skipped while it is 0.
intptr_t HighlightProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgDrawContent && msg->instance) {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        const auto* parent = reinterpret_cast<const HighlightState*>(*msg->instance);
        if (d && parent && (d->layerMask & 1)) {
            // Grows outward on each side: a frame spanning x 10 to 50 is drawn from 6 to 54.
            const FrameRect r{d->frame.x1 - 4, d->frame.y1 - 4, d->frame.x2 + 4, d->frame.y2 + 4};
            const uint32_t size[2] = {32, 32};
            const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
            // B goes first, so A is added after it when both flags are on.
            if (parent->b) FrameAddNineSliceThirds(msg->frame, r, UiFileName(kHighlightB), size, &args, 0, nullptr);
            if (parent->a) FrameAddNineSliceThirds(msg->frame, r, UiFileName(kHighlightA), size, &args, 0, nullptr);
        }
    }
    if (msg->code == kFrameMsgAttach && msg->instance && wparam)
        *msg->instance = uintptr_t(*reinterpret_cast<const intptr_t*>(wparam));
    if (msg->code == kFrameMsgDetach && msg->instance) *msg->instance = 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

// Chooses what the doll child must show; the child does the showing. While m_agent is 0 no agent
// is bound: notices lead to no refresh and drags are refused.
class CAgentDoll : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        const uint32_t style = FrameGetStyle(m_frame);
        m_style = style;
        if (style & kGmAgentDollStylePanel) {
            if (const FrameId panel = FrameCreate(m_frame, 0x80, kGmAgentDollChildPanel, &FrameDefaultProc, 0, L"Panel")) {
                FramePushProc(panel, &UiPanelSkinProc, kUiPanelFrame);
                FrameSetLayer(panel, 1);
                FrameSetMouseFlags(panel, 0, 0xFFFFFFFFu);
            }
        }
        const uint32_t dollStyle = (style & kGmAgentDollStyleBackdrop) ? 0x5080u : 0x4080u;
        m_doll = FrameCreate(m_frame, dollStyle, kGmAgentDollChildDoll, &GmDollProc, 0, L"Doll");
        // Hidden until Bind receives a nonzero agent.
        if (m_doll) FrameShow(m_doll, 0);
        FrameSetMouseFlags(m_frame, 8, 0);
        for (uint32_t code : kNotices) FrameSubscribe(m_frame, code);
    }
    void OnDestroy() {}

    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            // Only the doll child's notifications are passed on, renamed to this window's own
            // codes with both parameters unchanged.
            if (!n || n->sender != m_doll) break;
            if (n->code == kGmDollNotifyPress) FrameNotify(m_frame, kGmAgentDollNotifyPress, n->wparam, n->lparam);
            else if (n->code == kGmDollNotifyHover) FrameNotify(m_frame, kGmAgentDollNotifyHover, n->wparam, n->lparam);
            break;
        }
        case kFrameMsgDragOver: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
            if (!d) break;
            // The drag record carries the address of the answer word; 0 written there means
            // refused.
            if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = Acceptance(*d);
            break;
        }
        case kFrameMsgDrop: {
            const auto* d = reinterpret_cast<const FrameDragMsg*>(a);
            // The acceptance rule runs again at the drop, because the bound agent or the item's
            // state may have changed since the last drag-over.
            if (d && d->kind == kGmAgentDollDragItem && Acceptance(*d) == kGmAgentDollAcceptItem) {
                // The record lives on the stack, so a receiver must copy the item and agent before
                // the broadcast returns.
                const uint32_t rec[2] = {PayloadItem(*d), m_agent};
                FrameBroadcast(kGmAgentDollEquipItem, reinterpret_cast<intptr_t>(rec), 0);
            }
            break;
        }
        default: break;
        }
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        const uint32_t code = msg->code;
        // The range test relies on the doll's message numbers lying together between Pause and
        // Part. Callers use this window's own messages, which keep its state and the doll's in
        // step.
        if (code >= kGmDollMsgPause && code <= kGmDollMsgPart) {
            ED_ASSERT(false, kSource, 100); // doll messages go to the doll child
            return 0;
        }
        switch (code) {
        case kGmAgentDollMsgAgent: Bind(uint32_t(wparam)); return 0;
        case kGmAgentDollMsgTint: {
            ED_ASSERT(m_style & kGmAgentDollStyleBackdrop, kSource, 101);
            if (!m_doll || !(m_style & kGmAgentDollStyleBackdrop)) return 0;
            FrameSend(m_doll, kGmDollMsgTint, wparam, 0);
            // With no agent bound, Look has nothing to send, so a fixed appearance and the mask of
            // all parts go to the doll here.
            if (!m_agent) {
                FrameSend(m_doll, kGmDollMsgAppearance, intptr_t(CharCliPackAppearanceField(3, 1)), 0);
                FrameSend(m_doll, kGmDollMsgPartMask, intptr_t(kGmDollAllParts), 0);
            }
            return 0;
        }
        case kGmAgentDollMsgHighlightA:
        case kGmAgentDollMsgHighlightB: Highlight(code == kGmAgentDollMsgHighlightA, wparam != 0); return 0;
        case kGmAgentDollMsgInteraction:
            if (m_doll) FrameSend(m_doll, kGmDollMsgInteraction, wparam, 0);
            return 0;
        case kGmAgentDollMsgTabard: {
            const auto* d = reinterpret_cast<const GuildTabard*>(wparam);
            // The design is copied, so the caller's record need not outlive the message. Both
            // members must be set before the two calls below, which read them. A null design drops
            // the override, and Tabard goes back to its choice by agent.
            m_hasDesign = d != nullptr;
            if (d) m_design = *d;
            Tabard();
            Visibility();
            return 0;
        }
        case kGmAgentDollMsgPreset: {
            const auto* p = reinterpret_cast<const GmAgentDollPreset*>(wparam);
            if (!p || !m_doll) return 0;
            const GmDollShowPreset show{p->preset, p->flag};
            FrameSend(m_doll, kGmDollMsgPreset, reinterpret_cast<intptr_t>(&show), 0);
            // A mask goes out with each preset, so one left by an earlier preset doesn't linger:
            // {3, 1} sends the lower parts, while {3, 0} or {2, 1} sends 0.
            const uint32_t mask = p->flag && p->preset == 3 ? kGmAgentDollLowerParts : 0;
            FrameSend(m_doll, kGmDollMsgPartMask, intptr_t(mask), 0);
            return 0;
        }
        case kNoticeAgentLook:
            if (m_agent && uint32_t(wparam) == m_agent) Look();
            return FrameDefaultProc(msg, wparam, lparam);
        case kNoticeAgentLookRec: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            if (rec && m_agent && rec[1] == m_agent) Look();
            return FrameDefaultProc(msg, wparam, lparam);
        }
        case kNoticeVisibility:
            // The visibility flags are those of the controlled character; a doll bound to another
            // agent doesn't depend on them.
            if (m_agent && m_agent == s_hooks.ControlledAgent()) Visibility();
            return FrameDefaultProc(msg, wparam, lparam);
        case kNoticeTabardA:
        case kNoticeTabardB:
        case kNoticeTabardC:
            if (m_agent) Tabard();
            return FrameDefaultProc(msg, wparam, lparam);
        case kNoticeEquipped:
        case kNoticeUnequipped: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            if (!rec || !m_agent || !m_doll) return FrameDefaultProc(msg, wparam, lparam);
            // These notices name an inventory, so the agent is translated first. The zero test
            // keeps an agent without an inventory from matching a record whose first word is 0.
            const uint32_t inventory = s_hooks.InventoryOf(m_agent);
            if (!inventory || rec[0] != inventory) return FrameDefaultProc(msg, wparam, lparam);
            // Item 0 empties the slot. An equip notice with state 0 counts as empty: {inventory,
            // 500, 1, 0} becomes {0, 1, 0}. The unequip record has only three words, so rec[3] may
            // be read only for the equip code.
            const GmDollSlot slot = code == kNoticeEquipped ? GmDollSlot{rec[3] ? rec[1] : 0, rec[2], 0}
                                                            : GmDollSlot{0, rec[2], 0};
            FrameSend(m_doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&slot), 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }

private:
    // The payload's first word is the item; a missing payload gives 0, which Acceptance refuses.
    static uint32_t PayloadItem(const FrameDragMsg& d) {
        return d.payload ? *static_cast<const uint32_t*>(d.payload) : 0;
    }
    // Answers both drag-over and drop. Gold is accepted only on the controlled character and only
    // while something can be withdrawn; an item needs a bound agent with a known inventory and
    // must be equippable.
    int32_t Acceptance(const FrameDragMsg& d) const {
        if (!m_agent) return 0;
        if (d.kind == kGmAgentDollDragGold)
            return m_agent == s_hooks.ControlledAgent() && s_hooks.MaxWithdraw() != 0 ? kGmAgentDollAcceptGold : 0;
        if (d.kind != kGmAgentDollDragItem) return 0;
        const uint32_t item = PayloadItem(d);
        if (!item || !s_hooks.InventoryOf(m_agent) || !s_hooks.IsEquippable(item)) return 0;
        // A hero takes weapons by drop, never a piece for the body.
        if (s_hooks.HeroOf(m_agent) && GmEquipMaskHasBodySlot(s_hooks.EquipSlotMask(item))) return 0;
        return kGmAgentDollAcceptItem;
    }

    // Binding the same agent again does nothing; later changes come through the notices. m_agent
    // is set before the refresh steps because Look, Tabard and Visibility all read it.
    void Bind(uint32_t agent) {
        if (agent == m_agent) return;
        m_agent = agent;
        if (!m_doll) return;
        FrameShow(m_doll, agent ? 1 : 0);
        if (!agent) {
            FrameClearTooltip(m_doll);
            return;
        }
        // Clears every slot first, since the filling loop below skips empty slots and may stop
        // after two; otherwise the previous agent's items would stay.
        for (uint32_t slot = 0; slot < kGmDollSlotCount; ++slot) {
            const GmDollSlot clear{0, slot, 0};
            FrameSend(m_doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&clear), 0);
        }
        Look();
        Tabard();
        Visibility();
        // Another player shows only the hands.
        const uint32_t slots = s_hooks.LookEntry(agent) && agent != s_hooks.ControlledAgent() ? 2 : kGmDollSlotCount;
        for (uint32_t slot = 0; slot < slots; ++slot) {
            uint32_t state = 0;
            const uint32_t item = s_hooks.EquippedItem(agent, slot, &state);
            // An item with state 0 is treated as not worn, the same rule the equip notice follows.
            if (!item || !state) continue;
            const GmDollSlot s{item, slot, 0};
            FrameSend(m_doll, kGmDollMsgSlot, reinterpret_cast<intptr_t>(&s), 0);
        }
        if (m_style & kGmAgentDollStyleTooltip) {
            const wchar_t* plain = s_hooks.AgentName(agent);
            if (plain && *plain) {
                const wchar_t* name = TextEncodeParams(kTextLiteral, kTextParamStr1, plain, kTextParamEnd);
                // The size is in bytes and includes the terminator: an encoded text of 9
                // characters is passed as 10 * sizeof(wchar_t).
                FrameSetTooltip(m_doll, 0, &UiTipTextProc, name, uint32_t((std::wcslen(name) + 1) * sizeof(wchar_t)));
                FrameSetTooltipPlacement(m_doll, 4, 2, FramePoint{0, 0});
            }
        }
    }

    // Takes over the caller's handle and closes it after the send, so callers must pass a nonzero
    // composite and not use it afterwards. The doll receives the address of the handle.
    void ShowComposite(uintptr_t composite, uint32_t outsideModel) {
        FrameSend(m_doll, outsideModel ? kGmDollMsgShowModel : kGmDollMsgShowComposite,
                  reinterpret_cast<intptr_t>(&composite), 0);
        s_hooks.CompositeClose(composite); // the doll keeps its own duplicate
    }
    // The first matching kind wins. The controlled agent is tested first because it may have a
    // look entry too. A hero or pet whose composite is 0 sends nothing and doesn't fall through to
    // the agent view's composite.
    void Look() {
        if (!m_agent || !m_doll) return;
        if (m_agent == s_hooks.ControlledAgent()) {
            // No ready composite is passed here; the figure is described by the appearance value
            // in the next message.
            FrameSend(m_doll, kGmDollMsgShowComposite, 0, 0);
            FrameSend(m_doll, kGmDollMsgAppearance, intptr_t(s_hooks.OwnLook()), 0);
            return;
        }
        if (const uint32_t* look = s_hooks.LookEntry(m_agent)) {
            FrameSend(m_doll, kGmDollMsgShowComposite, 0, 0);
            FrameSend(m_doll, kGmDollMsgAppearance, intptr_t(look[0]), 0);
            // The entry is read as 11 words: the appearance, five packed parts, then one further
            // word per part. A part word of 0x00020123 is split into 0x123 and 2, and part i takes
            // its third value from look[6 + i]. Zero parts are skipped.
            for (uint32_t i = 0; i < 5; ++i) {
                const uint32_t part = look[1 + i];
                if (!part) continue;
                const GmDollPart p{part & 0xFFFF, part >> 16, look[6 + i]};
                FrameSend(m_doll, kGmDollMsgPart, reinterpret_cast<intptr_t>(&p), 0);
            }
            return;
        }
        if (const uint32_t hero = s_hooks.HeroOf(m_agent)) {
            // One particular hero's composite is sent with the show-model message instead of the
            // usual one.
            if (const uintptr_t c = s_hooks.HeroComposite(hero)) ShowComposite(c, hero == kGmAgentDollHeroOutsideModel);
            return;
        }
        if (s_hooks.IsPet(m_agent)) {
            if (const uintptr_t c = s_hooks.PetComposite(m_agent)) ShowComposite(c, 0);
            return;
        }
        if (const uintptr_t c = s_hooks.AgentComposite(m_agent)) ShowComposite(c, 0);
    }
    // A design set by message wins for whichever agent is bound; otherwise the controlled
    // character gets its guild's tabard, and others get null.
    void Tabard() {
        if (!m_doll) return;
        const GuildTabard* design = nullptr;
        if (m_hasDesign) design = &m_design;
        else if (m_agent && m_agent == s_hooks.ControlledAgent()) design = s_hooks.OwnGuildTabard();
        FrameSend(m_doll, kGmDollMsgTabard, reinterpret_cast<intptr_t>(design), 0);
    }
    void Visibility() {
        if (!m_doll) return;
        // The first word has every bit set; the second is 0 for an agent that isn't the controlled
        // one, unless a design was set.
        const GmDollVisibility v{0xFFFFFFFFu, GmAgentDollHideBits(m_agent, m_hasDesign)};
        FrameSend(m_doll, kGmDollMsgVisibility, reinterpret_cast<intptr_t>(&v), 0);
    }
    // One child draws both highlights and is created on first use. The flag is stored before that,
    // so the first draw already sees it.
    void Highlight(bool a, bool on) {
        (a ? m_highlight.a : m_highlight.b) = on ? 1 : 0;
        FrameId h = FrameGetChild(m_frame, kGmAgentDollChildHighlight);
        if (!h) {
            // The child keeps this address, so m_highlight must stay in place for as long as the
            // child can draw.
            h = FrameCreate(m_frame, 0x80, kGmAgentDollChildHighlight, &HighlightProc,
                            reinterpret_cast<intptr_t>(&m_highlight), L"Highlight");
            if (!h) return;
            FrameSetLayer(h, 2);
            FrameSetMouseFlags(h, 0, 0xFFFFFFFFu);
        }
        FrameInvalidate(h);
    }

    // Kept from creation, because the tint message and Bind test style bits later.
    uint32_t m_style = 0;
    FrameId m_doll = 0;
    uint32_t m_agent = 0;
    uint32_t m_hasDesign = 0;
    // Meaningful only while m_hasDesign is set; Tabard passes its address to the doll.
    GuildTabard m_design{};
    HighlightState m_highlight;
};

} // namespace

// Every hook the doll calls must be filled here, as the calls are made without a null test.
GmAgentDollHooks GmAgentDollDefaultHooks() {
    GmAgentDollHooks h{};
    h.ControlledAgent = &CharCliGetControlledAgent;
    h.OwnLook = &DefOwnLook;
    h.LookEntry = &CharCliGetCompositeData;
    h.HeroOf = &DefHeroOf;
    h.IsPet = &DefIsPet;
    h.HeroComposite = &DefHeroComposite;
    h.PetComposite = &DefPetComposite;
    h.AgentComposite = &GmDollAgentViewComposite;
    h.CompositeClose = &DefClose;
    h.OwnGuildTabard = &DefOwnTabard;
    h.VisibilityFlags = &CharCliGetVisibilityFlags;
    h.InstanceType = &DefInstanceType;
    h.MapFlags = &DefMapFlags;
    h.InventoryOf = &DefInventoryOf;
    h.EquippedItem = &DefEquippedItem;
    h.IsEquippable = &ItemCliIsEquippable;
    h.EquipSlotMask = &ItemCliGetEquipSlotMask;
    h.AgentName = &CharCliGetAgentName;
    h.MaxWithdraw = &GmGoldMaxWithdraw;
    return h;
}

// Copies the whole table, so a replacement must fill every hook, not just those it changes. Null
// restores the defaults.
void GmAgentDollSetHooks(const GmAgentDollHooks* hooks) { s_hooks = hooks ? *hooks : GmAgentDollDefaultHooks(); }

// Bits 0 to 3 are each set when their visibility flag is clear. Instance type 0 reads the odd flag
// bits, type 1 the even ones: flags 0x2A give 8 in type 0, since only bit 7 is clear, and flags
// 0x51 give 2 in type 1, since only bit 2 is. Other types, and agents other than the controlled
// one, start from 0.
uint32_t GmAgentDollHideBits(uint32_t agent, uint32_t hasOwnDesign) {
    uint32_t bits = 0;
    if (agent && agent == s_hooks.ControlledAgent()) {
        const uint32_t f = s_hooks.VisibilityFlags();
        const auto off = [f](uint32_t bit) { return (f >> bit) & 1 ? 0u : 1u; };
        switch (s_hooks.InstanceType()) {
        case 0: bits = off(1) | off(3) << 1 | off(5) << 2 | off(7) << 3; break;
        case 1: {
            bits = off(0) | off(2) << 1 | off(4) << 2 | off(6) << 3;
            const uint32_t map = s_hooks.MapFlags();
            // Map flag 0x40000 forces bits 2 and 3 unless 0x40000000 is also set: with flags 0x55,
            // map 0x40000 gives 0xC and map 0x40040000 gives 0.
            if ((map & 0x40000) && !(map & 0x40000000)) bits |= 0xC;
            break;
        }
        default: break;
        }
    }
    // Runs last so that a design overrides the player's flags, for any agent or none: bit 0 is
    // cleared and bits 2 and 3 are set, so 0x3 becomes 0xE.
    if (hasOwnDesign) bits = (bits & ~1u) | 0xC;
    return bits;
}

intptr_t GmAgentDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CAgentDoll>(msg, wparam, lparam);
}
