// ChCliRequest: the character service's requests to the game server. Every request goes out
// only on the keyed game connection and answers 1 when it was sent, 0 otherwise (refused by
// its checks or no connection); what a request records locally changes only when it was sent.
// Argument ranges are contracts of the callers (asserted). Threads: the main thread only.
#pragma once

#include <cstdint>

// Quests, pets, heroes, attributes.
int CharCliSetAttributes(uint32_t agent, const uint32_t* attributes, const uint32_t* ranks, uint32_t count);
int CharCliQuestLogCommand(uint32_t quest);
int CharCliRequestQuestDetails(uint32_t quest);
int CharCliClearActiveQuest();
int CharCliSetActiveQuest(uint32_t quest);
int CharCliSetPetMode(uint32_t pet, uint32_t mode);
int CharCliCommandPet(uint32_t pet, uint32_t target);
int CharCliReleasePetCommand(uint32_t agent);
int CharCliSendSkillBarSlot(uint32_t agent, uint32_t slot);
int CharCliPingAgent(uint32_t agent, float x, float y, uint32_t plane);
int CharCliPingPoint(float x, float y, uint32_t plane);
int CharCliAddHero(uint32_t hero);
int CharCliKickHero(uint32_t hero);
int CharCliSendGameViewByte(uint32_t value);
// Makes the hero a mercenary with chatter `entry` (chatter index + 1) or, with 0, removes it. Once
// sent, the hero table records `look` (the current character's look word) for a mercenary made,
// and forgets the look of one removed.
int CharCliSetMercenary(uint32_t hero, uint32_t entry, uint32_t look);

// Actions of the controlled character.
int CharCliCancelEffect(uint32_t agent, uint32_t value);
int CharCliDropEffect(uint32_t agent, uint32_t skill);
int CharCliSendAgentSignal(uint32_t kind, uint32_t agent);
int CharCliSkillMonitorCommand(uint32_t agent, uint32_t value);
int CharCliWeaponBarCommand(uint32_t agent, uint32_t item1, uint32_t item2);
int CharCliCoreAction44(uint32_t agent, uint32_t value);
// Uses the skill in the agent's bar slot (0-7) on the target: 45 for skills of type 14, else 76.
int CharCliUseSkill(uint32_t agent, uint32_t slot, uint32_t target, uint32_t flag);
int CharCliGameViewAction46();
int CharCliEffectCommand47(uint32_t value);
// Up to 16 points, each packed as (y & 0xFFFF) << 16 | (x & 0xFFFF).
int CharCliSendCompassDrawing(uint32_t value, const int32_t* xy, uint32_t points);
int CharCliSendGameViewFlag(uint32_t value, uint32_t flag = 1);
int CharCliDropBundle();
int CharCliSendGameViewValue53(uint32_t value);
int CharCliItemCommand54(uint32_t item);
int CharCliItemCommand55(uint32_t hero, uint32_t item);
int CharCliSelectWeaponSet(uint32_t set);
int CharCliCoreAction57(uint32_t agent);
int CharCliCoreAction63(uint32_t agent, uint32_t value);
int CharCliPlaceSkill(uint32_t skill);
int CharCliCoreAction69(uint32_t agent, uint32_t value);
int CharCliTemplateCommand(uint32_t agent, uint32_t value);
int CharCliGameViewCommand72(uint32_t agent);
int CharCliSendByte73(uint32_t value);
// Asks the server to let the observer watch a map marker (request 73, the id in one byte); an id
// above 255 is logged and nothing is sent (0).
int CharCliRequestObserve(uint32_t marker);
int CharCliGameViewCommand74(uint32_t value);
int CharCliSendMapPoint(float x, float y, uint32_t plane);
int CharCliGameViewAction79(uint32_t agent);
int CharCliCoreAction87(uint32_t agent, uint32_t value);
int CharCliGameViewAction88(uint32_t agent, uint32_t value);
int CharCliSendCreationPair(uint32_t a, uint32_t b);
int CharCliSendVote(const wchar_t* name, uint32_t value);

// NPC dialogs, vendors and services.
int CharCliGuildAddService(uint32_t value, uint32_t flag, const uint32_t* values, uint32_t count);
int CharCliGuildAdjustFaction(uint32_t a, uint32_t flag, uint32_t b);
int CharCliGuildRegister(uint32_t value, const wchar_t* name, const wchar_t* tag);
int CharCliGuildSetTabard(uint32_t value, const uint32_t parts[7]);
int CharCliSendDialogValue(uint32_t value);
// Buys, sells, trades: 83 when a quantity list remains (the first is dropped when it equals the
// items' own quantities), else 80. Null quantity lists are absent.
int CharCliTransact(uint32_t kind, uint32_t amount1, const uint32_t* items1, const uint32_t* quantities1,
                    uint32_t count1, uint32_t amount2, const uint32_t* items2, const uint32_t* quantities2,
                    uint32_t count2);
int CharCliTraderCancel(uint32_t kind);
int CharCliTraderQuote(uint32_t kind, uint32_t flag, uint32_t amount1, const uint32_t* items1, uint32_t count1,
                       uint32_t amount2, const uint32_t* items2, uint32_t count2);
int CharCliSetAccountName(uint32_t value, const wchar_t* name);
int CharCliItemCommand85(uint32_t a, uint32_t b, uint32_t c);
int CharCliItemCommand86(uint32_t hero, uint32_t a, uint32_t b, uint32_t c);
int CharCliNpcCommand(uint32_t value);
int CharCliApplyHairStyle(uint32_t value);
int CharCliSendPair93(uint32_t a, uint32_t b);
int CharCliSetTitle(uint32_t title);
int CharCliClearTitle();
int CharCliSkillCaptureCancel();
int CharCliSkillCapture(uint32_t skill);
int CharCliSaveCharacterPrefs(const void* blob, uint32_t size);
