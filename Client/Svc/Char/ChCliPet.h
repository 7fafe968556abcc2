// ChCliPet: the pet table of the character service: one record per pet agent that the server
// reports, with its owner, name, behaviour mode and target. Readers receive copies whose name
// lives in the copy, so a later rename or removal leaves a copy intact.
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"

#include <cstdint>

constexpr uint32_t kCharCliPetNameUnits = 32;

// What readers receive of a pet.
struct CharCliPet {
    uint32_t agent;
    uint32_t owner;
    wchar_t name[kCharCliPetNameUnits];
    uint32_t value1;
    uint32_t value2;
    uint32_t mode;
    uint32_t target;
};

// 1 and a copy of the pet's record; 0 when the agent is no pet.
int CharCliPetFind(uint32_t agent, CharCliPet* out);
// 1, a copy of the record at the cursor (start 0) and cursor + 1; 0 at the end.
int CharCliPetEnum(uint32_t* cursor, CharCliPet* out);

// Server messages.
void PetAdd(uint32_t pet, uint32_t owner, const wchar_t* name, uint32_t value1, uint32_t value2, uint32_t mode); // 179
void PetRemove(uint32_t pet);                          // 180
void PetRename(uint32_t pet, const wchar_t* name);     // 181
// Messages 98 and 99 (after the hero table): nothing for an agent without pet record.
void CharCliPetSetAiMode(uint32_t agent, uint32_t mode);
void CharCliPetSetTarget(uint32_t agent, uint32_t target);

// Agent removal: PetRemove when the agent is a pet.
void CharCliPetRemoveAgent(uint32_t agent);
void CharCliPetClearAll();
