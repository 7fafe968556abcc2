// What the item window tests share outside the UI harness's translation units: the item
// service filled through its own message handlers (as the game server's messages reach it),
// the character service's controlled character and active heroes, and the requests the
// services send, captured as record words (the services' test kit stays out of the harness's
// units). The UI harness's context holds the services.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace itemfeed {

inline constexpr uint32_t kCarried = 1, kEquipment = 2, kStorage = 4; // bag types

// Starts (clearing what was captured) or stops capturing the services' requests.
void CaptureSends(bool on);
std::vector<std::vector<uint32_t>>& Sent();

void Inventory(uint32_t agent, uint32_t other = 0);
void Bag(uint32_t agent, uint32_t type, uint32_t kind, uint32_t bagId, uint32_t slots, uint32_t bagItem = 0);
// An item described with its look (type, look byte, look word, definition, flags) and named
// "Ember Shard" with its quantity and modifiers (whole words).
void Item(uint32_t id, uint32_t type, uint32_t flags = 0, uint32_t quantity = 1, uint32_t lookByte = 0,
          uint32_t lookWord = 0, uint32_t definition = 0, const std::vector<uint32_t>& modifiers = {});
// A modifier word: its id, A part and B part.
constexpr uint32_t Modifier(uint32_t id, uint32_t a, uint32_t b = 0) { return (id << 20) | (a << 8) | b; }
// The item's information sent again without its description (the item is undescribed until
// Name follows).
void Info(uint32_t id, uint32_t type);
// Names a described item again (a coded name).
void Name(uint32_t item, const std::wstring& coded, uint32_t quantity = 1);
void Place(uint32_t agent, uint32_t item, uint32_t bagId, uint32_t slot);
void Quantity(uint32_t item, uint32_t quantity);
void Gold(uint32_t agent, uint32_t amount);
void StorageGold(uint32_t agent, uint32_t amount);
// Brings the own inventory's carried and storage gold to these amounts (adding or taking).
void SetGold(uint32_t agent, uint32_t carried, uint32_t storage);
void Resize(uint32_t agent, uint32_t bagId, uint32_t slots);
void SwapBags(uint32_t agent, uint32_t a, uint32_t b);
void DetachBag(uint32_t agent, uint32_t bagId);
// A title track of the character at a tier, and that tier's value in the title name table.
void TitleTrack(uint32_t track, uint32_t tier, uint32_t tierValue);
void TakeOut(uint32_t agent, uint32_t item);
// The character's visibility flags: the bits of the mask set as in `set` (the server's answer).
void Visibility(uint32_t set, uint32_t mask);

// An item of the own trade offer (as the trade service keeps it once the server confirmed it).
void Offer(uint32_t item, uint32_t quantity = 1);

// A trade-service message from the server (fields in format order) through its handler.
void Trade(uint32_t code, const std::vector<uint32_t>& fields = {});
// A player's coded display name and raw name.
void PlayerName(uint32_t player, const std::wstring& name);

// The controlled character (player number and agent) and an active hero.
void Player(uint32_t player, uint32_t agent);
void Hero(uint32_t hero, uint32_t agent, uint32_t inventory);

} // namespace itemfeed
