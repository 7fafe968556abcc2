// The server's side of the battle guide's tests (BattleFeed.cpp sees the services' test kit; it
// stays out of the UI harness's units): the party service's battle list and battle session and
// the mission service's tournament slots, delivered through their message handlers.
#pragma once

#include <cstdint>
#include <string>

namespace battlefeed {

// Empties the mission service's tournament tables and registrations (they outlive a test).
void Reset();

// 437 {slot, type, name, value 1, value 2, event id}: a battle added (broadcasts 0x10000113
// unless the type is 6).
void Battle(uint32_t slot, uint32_t type, const std::wstring& name, uint32_t value1 = 0, uint32_t eventId = 0);
// 437 with the name filling its whole field (no terminator), as a server may send it.
void BattleFullName(uint32_t slot, uint32_t type, wchar_t fill);
void BattleRemove(uint32_t slot); // 441
void BattlesClear();              // 438
void SessionStart();              // 443: a battle selection is pending
void SessionEnd();                // 444
// 374 into the shown table: a tournament slot with its name text, the schedule's two numbers
// and the state.
void Tournament(uint32_t slot, uint32_t nameText, uint32_t number1, uint32_t number2, uint32_t state);
void TournamentRemove(uint32_t slot); // 375
// 378: the party registered for the slot (value non-zero).
void Register(uint32_t slot, uint32_t value);

} // namespace battlefeed
