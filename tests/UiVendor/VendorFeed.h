// The vendor tests' part of the server's side, outside the UI harness's translation units (the
// services' test kit stays out of them).
#pragma once

#include <cstdint>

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

} // namespace vendorfeed
