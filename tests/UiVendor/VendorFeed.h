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

// An item described as the game server does it: its type, definition flags, definition index
// (1498: none) with its definition byte, kind code and quantity, named "Copper Lantern".
void Described(uint32_t id, uint32_t type, uint32_t flags, uint32_t def, uint32_t defByte, uint32_t kindCode,
               uint32_t quantity);
// The item takes a custom text (an empty text still counts as customised).
void CustomText(uint32_t id, const wchar_t* text);
// The character service hears that the player owns the skill (copies 1).
void OwnSkill(uint32_t skill);
// A merchant page as the game server opens it: the merchant (197), the values of offer list A
// (216, eight at a time) and the page message (198) with its kind and coded text; the character
// service broadcasts the page's record.
void MerchantPage(uint32_t agent, uint32_t kind, const std::vector<uint32_t>& listA, const std::wstring& text);
// The current map (the mission service's map id).
void MapId(uint32_t map);

} // namespace vendorfeed
