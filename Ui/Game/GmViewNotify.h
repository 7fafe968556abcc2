// GmViewNotify: the in-game view's reactions to the UI notifications of the services and of
// its windows, the pop-ups and prompts it makes (children 0-17, 87, 90, 91, 94-100, 105-107,
// 133, 270: their procedures are GmViewParts entries), the floating per-agent frames (four
// ranges of child ids, Ui/Game/GmView.h), the examine command and the error text.
//
// Data from the servers is checked: a feature index above 131, a hero chat kind above 2, a
// trade start while a trade window is open, and a floating-frame agent or number of 0 or
// 0x1000000 and above are logged at level 2 and ignored. A notification from the "NotifyText"
// queue never ends the client: the client ends only through its confirmed shutdown.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Agent/Agent.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Game/GmView.h"

#include <cstdint>

// What the notifications reach outside the view frame. An empty entry does nothing.
struct GmViewNotifyLinks {
    void (*ShowMessage)(uint32_t channel, const wchar_t* coded); // CommCliShowMessage
    int (*SendChat)(const wchar_t* text, uint32_t agent);        // CommCliSendChat
    void (*UiSoundPlay)(uint32_t fileId);
    uint32_t (*TimeGetMs)();
    uint32_t (*SessionFlag)(uint32_t flag); // 3: developer session
    // The window table (GmViewWindowOpen, Ui/Game/GmViewWindows.h).
    FrameId (*WindowOpen)(FrameId view, uint32_t index, uint32_t show, intptr_t argument);
    void (*CharCliDropItem)(uint32_t item);             // drops one item at once
    void (*DropItem)(uint32_t item, uint32_t quantity); // drops part of a stack
    void (*DropGold)(uint32_t amount);
    void (*CharCliStartTrade)(AgentId agent);
    void (*TradeCancel)();
    const wchar_t* (*AgentName)(AgentId agent); // coded; null when unknown
    AgentId (*PlayerAgent)(uint32_t player);    // the agent a player number names (0: none)
    AgentId (*SelectedOrHovered)();
    uint32_t (*IsPlayerCharacter)(AgentId agent); // a player's character (not a hero or an NPC)
    // Choosing an agent: the selection, whether the player may control it, and the requests
    // that hand control over (game messages 73 {player} and 72 {agent}).
    void (*SelectAgent)(AgentId agent);
    uint32_t (*CanControlPlayer)(uint32_t player);
    uint32_t (*CanControlAgent)(AgentId agent);
    void (*ControlPlayer)(uint32_t player);
    void (*ControlAgent)(AgentId agent);
    uint32_t (*AgentPlayerNumber)(AgentId agent);
    void (*AgentAction)(AgentId agent, uint32_t forceAttack, uint32_t clickFlags); // GmViewAgentAction
    void (*WalkBeginAuto)();
    // A feature of the feature table: 0 when there is none.
    uint32_t (*FeatureGet)(uint32_t index, uint32_t* type, uint32_t* count, const wchar_t** text);
    // The floating frames' procedures by their creating code (null: a plain frame).
    FrameProc (*FloatingProc)(uint32_t code);
    // The party-tag rule for one player (AtPartyTagRule): the player's agent's tag made again.
    void (*PartyTagRule)(FrameId view, uint32_t player);
    // An item's info flags; *defined 0 when the item has no definition.
    uint32_t (*ItemInfoFlags)(uint32_t item, uint32_t* defined);
    const wchar_t* (*ItemName)(uint32_t item); // coded; null when unknown
    uint32_t (*ItemKitKind)(uint32_t item);     // a kit's kind (its look byte); 10 when unknown
    void (*ItemCliSalvageAccept)();
    void (*ItemCliSalvageAcceptAlt)();
    void (*ItemCliSalvageCancel)();
    const wchar_t* (*SkillName)(uint32_t skill); // coded; null when unknown
    const wchar_t* (*QuestText)(uint32_t id);    // coded; null or empty when there is none
    uint32_t (*IsPartyLeader)();
    void (*RecentPerson)(uint32_t player, uint32_t kind); // into the recent-persons list
    uint32_t (*ItemType)(uint32_t item);
    void (*ItemApplyUse)(const GmItemUseTarget& use); // the stored use (game message 133)
    // The pending upgrade's target and the inventory holding it go to the item service, which
    // answers with 0x10000105 (game message 134).
    void (*ItemAskUpgrade)(uint32_t target);
    int32_t (*Points)(uint32_t kind);                 // CharCliGetPoints
    AgentId (*HeroAgent)(uint32_t hero);
    // The hero whose pet an agent is; *own 1 for the player's own pet. 0 and *own 0: no pet.
    uint32_t (*PetOwner)(AgentId pet, uint32_t* own);
    uint32_t (*AgentPosition)(AgentId agent, Vector3* out); // 0 when the agent is not valid
    uint32_t (*HelpTopicFlag)(uint32_t topic);              // the topic's flag preference; 0: none
    void (*PrSetFlag)(uint32_t flag, uint32_t value);
    void (*CamShake)(float amplitude, float seconds); // GmCamShake
    const wchar_t* (*SearchEntryName)(uint32_t entry);  // a party search entry's name; null: unknown
    // What the character hints read of a hero: the roster's name (literal; null or empty: none),
    // its attribute points, a skill bar slot's skill (0: empty), whether it has an item in an
    // equipment slot (1 also when its inventory is not known), and the active heroes in turn
    // (0 when there is none after the cursor).
    const wchar_t* (*HeroName)(uint32_t hero);
    int32_t (*UnspentAttribPoints)(AgentId agent);
    int32_t (*TotalAttribPoints)(AgentId agent);
    uint32_t (*SkillBarSkill)(AgentId agent, uint32_t slot);
    uint32_t (*HasEquippedItem)(AgentId agent, uint32_t slot);
    uint32_t (*NextHero)(uint32_t* cursor, uint32_t* hero, AgentId* agent);
    // A party's players by index (0 past the end): the player's number.
    uint32_t (*PartyPlayer)(uint32_t party, uint32_t index);
    uint32_t (*HeroOfAgent)(AgentId agent); // the hero an agent is (0: none)
    uint32_t (*PartyPending)();             // a party request keeps the party waiting
    // What the view hands on: the skill lists' attribute and hero notifications (0x1000002D,
    // 0x10000030, 0x1000011B with their records) and the labels' line (0x10000029).
    void (*SkillListNotify)(uint32_t code, intptr_t record);
    void (*ShowLabel)(FrameId view, const void* line);
};
// The bound SkillListNotify: unpacks the attribute and hero records for the skill lists' group
// states; an empty agent, entry or member is logged and ignored.
void GmViewSkillListNotify(uint32_t code, intptr_t record);
const GmViewNotifyLinks& GmViewNotifyL();

// Subscribes the view to the notifications it follows.
void GmViewNotifySubscribe(FrameId view);
// A notification sent or broadcast to the view; 1 when it was one of them.
uint32_t GmViewNotifyHandle(FrameId view, uint32_t code, intptr_t wparam, intptr_t lparam);
// A notification of one of the view's pop-ups (toolkit message 46); 1 when handled.
uint32_t GmViewNotifyChild(FrameId view, const FrameNotifyRecord* rec);

// The character hints of a hero (its roster id and agent): unspent attribute points, an empty
// skill bar or no weapon in a mission, as chat lines; GmViewCharacterHintsAll gives them for
// every active hero (at the view's creation).
void GmViewCharacterHints(uint32_t hero, AgentId agent);
void GmViewCharacterHintsAll();

// Examines an agent with the developer command "/.examine <id>" (with session flag 3).
void GmViewExamine(AgentId agent);
// Replaces the error text (child 4) with a line and starts its 1.5 s fade timer.
void GmViewShowError(FrameId view, const wchar_t* text);
// The drop of an item from the view: the quantity dialog (child 106) for a stack, else the
// confirmation (child 91: text 1111 while the trade window holds items, 1112 within 60 s of
// the last trade step), else the drop at once.
void GmViewItemDropPrompt(FrameId view, uint32_t item, uint32_t quantity);
// The leave-observer confirmation (child 87); its OK broadcasts leaving.
void GmViewLeaveObserverConfirm(FrameId view);
// Queues a hint (its text id) in the view's "Hint" queue unless the queue's placement hides it
// or the hint shows already.
void GmViewShowHint(uint32_t text);
// Opens or closes the full-screen world map (child 133).
void GmViewToggleWorldMap(FrameId view, uint32_t worldIndex);
// The world index (the map table's group) of the current map; 0 when there is none.
uint32_t GmViewCurrentWorldIndex();
// The world map of the current map's world opened or closed.
void GmViewToggleCurrentWorldMap(FrameId view);

// What the item utilities do for the view's item notifications (use on an agent, move into a
// bag: the whole stack, or with the split flag the count chosen in the split dialog, child 107).
// Until they are set the notifications are logged and do nothing.
struct GmViewItemHooks {
    void (*UseOn)(uint32_t item, AgentId target);
    uint32_t (*Quantity)(uint32_t item); // 0 when the item does not exist
    uint32_t (*BagSize)(uint32_t bag);   // 0 when the bag does not exist
    void (*Move)(uint32_t item, uint32_t quantity, uint32_t bag, uint32_t slot);
};
void GmViewSetItemHooks(const GmViewItemHooks* hooks); // null: none

// The commander slot (Ui/Social/GmHeroCommander.h) of a hero id, or of an agent that is a hero.
bool GmViewCommanderSlot(uint32_t heroOrAgent, uint32_t* slot);

// An agent the player can trade with: a valid player character, not the player's own, whose
// allegiance is not 3.
bool GmViewIsTradable(AgentId agent);

// The pet of an owner agent (the player's character or a hero), 0 when it has none; and the
// agent of the hero in a commander slot (0-6), 0 when the slot is free.
AgentId GmViewPetOf(AgentId owner);
AgentId GmViewCommanderAgent(uint32_t slot);

// Child id of a floating frame; 0 (logged) when the offset is 0 or outside the range.
uint32_t GmViewFloatingId(uint32_t base, uint32_t offset);
