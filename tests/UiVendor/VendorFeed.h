// The vendor tests' part of the server's side, outside the UI harness's translation units (the
// services' test kit stays out of them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vendorfeed {

// An item of the item service with its value (the price basis) and definition flags, named
// "Copper Lantern" (a stack of one).
void Item(uint32_t id, uint32_t value, uint32_t flags);

// Gives the player a living controlled character (requests of the character service are sent)
// or takes it away.
void Controlled(bool on);

// Sets the account's feature `id` to `total` (0 removes it), as the account server's message does.
void Feature(uint32_t id, uint32_t total);
// Names the controlled player (number 4) with a raw name, as the character service knows it.
void PlayerName(const wchar_t* raw);
// Sets the shown value of the character's points counter `kind`.
void Points(uint32_t kind, int32_t shown);

// An item of type `type` (8: an upgrade) with its fitting kind (modifier 603, none when
// `kind` is 46) and its unlock price (modifier 614, none when 0), named "Ember Rune".
void Unlockable(uint32_t id, uint32_t type, uint32_t kind, uint32_t price);
// A rune (type 10, stackable) with its kind value (modifier 590), named "Ember Rune".
void Rune(uint32_t id, uint32_t kind);
// A hero the merchant offers: {hero, profession, look 1, look 2, unlocked}.
struct HeroOffer {
    uint32_t hero, profession, look1, look2, unlocked;
};
// The merchant's hero list (message 120 through the character service's handler, which
// broadcasts 0x100000B4 {kind, count, hero records}).
void Heroes(uint32_t kind, const std::vector<HeroOffer>& heroes);
// A guild described by the guild server (message 292) with its name and its seven tabard words
// (which it holds as its tabard only with `hasTabard`).
void Guild(uint32_t index, char id, const wchar_t* name, const uint32_t tabard[7], bool hasTabard = true);
// A message of the character service from the server (fields in format order) through its handler.
void CharMessage(uint32_t code, const std::vector<uint32_t>& fields);
// An item described as the game server does it: its type, definition flags, definition index
// (1498: none) with its definition byte, kind code and quantity, named "Copper Lantern".
void Described(uint32_t id, uint32_t type, uint32_t flags, uint32_t def, uint32_t defByte, uint32_t kindCode,
               uint32_t quantity, const std::vector<uint32_t>& modifiers = {});
// The item's information sent again (type and definition flags) without its description: the
// item is undescribed until its description follows.
void InfoAgain(uint32_t id, uint32_t type, uint32_t flags);
// The item takes a custom text (an empty text still counts as customised).
void CustomText(uint32_t id, const wchar_t* text);
// The character service hears that the player owns the skill (copies 1).
void OwnSkill(uint32_t skill);
// A merchant page as the game server opens it: the merchant (197), the values of offer list A
// (216, eight at a time) and the page message (198) with its kind and coded text; the character
// service broadcasts the page's record.
void MerchantPage(uint32_t agent, uint32_t kind, const std::vector<uint32_t>& listA, const std::wstring& text);
// A trader's offer as the game server sends it: the items as offer list A (216, eight at a time),
// their prices as offer list B (217, four at a time) and the pairs message (134) for page `kind`;
// the character service broadcasts the pairs.
void TraderOffer(uint32_t kind, const std::vector<uint32_t>& items, const std::vector<uint32_t>& prices);
// The current map (the mission service's map id).
void MapId(uint32_t map);

} // namespace vendorfeed
