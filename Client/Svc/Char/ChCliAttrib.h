// ChCliAttrib: the attribute table of the character service: per agent (the own character and
// its heroes) the 51 attribute ranks with the costs of the next and last rank, the unspent and
// total points and the attributes the agent shows. Purchases and sales change the table at once
// and stay pending, by sequence id, until the server confirms them (message 55) or replaces the
// whole set (message 59).
// Threads: the main thread only; no lock.
#pragma once

#include "Client/Svc/Char/ChCliContext.h"

#include <cstdint>

// The agent's record, null when it has none; `index` (optional) receives the position of the
// first record whose agent id is not below the agent (the insertion point).
CharCliAttribRecord* CharCliAttribFind(uint32_t agent, uint32_t* index);

// ---- Queries (null or 0 for an agent without a record or an attribute above 50) -------------
const CharCliAttribEntry* CharCliAttribGetEntry(uint32_t agent, uint32_t attribute);
// The listed attribute at the cursor (start 0), cursor + 1; null at the list's end.
const CharCliAttribEntry* CharCliAttribEnumListed(uint32_t agent, uint32_t* cursor);
int32_t CharCliAttribGetUnspent(uint32_t agent);
int32_t CharCliAttribGetTotal(uint32_t agent);

// ---- Local changes ------------------------------------------------------------------------------
// Buys one rank (request 15) or sells one (request 14). The table changes and the change waits
// for the server only when the request went out on the game connection: 1 then, else 0.
int CharCliAttribIncrease(uint32_t agent, uint32_t attribute);
int CharCliAttribDecrease(uint32_t agent, uint32_t attribute);
// Request 16 with at most 16 attribute ids and ranks; 1 when sent (0 without a record, with
// more than 16 entries or without a game connection).
int CharCliAttribSendSet(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* ranks);

// ---- Server messages (messages that break the table's rules are logged and dropped) --------
void CharCliAttribOnAck(uint32_t agent, uint32_t sequence);                     // 55
void CharCliAttribOnCreate(uint32_t agent, uint32_t unspent, uint32_t total);   // 56
void CharCliAttribOnUnspent(uint32_t agent, uint32_t unspent);                  // 57
void CharCliAttribOnTotal(uint32_t agent, uint32_t total);                      // 58
void CharCliAttribOnSetAll(uint32_t agent, uint32_t count, const uint32_t* attributes, const uint32_t* bases,
                           const uint32_t* currents);                           // 59
void CharCliAttribOnSetOne(uint32_t agent, uint32_t attribute, uint32_t base, uint32_t current); // 60
// After message 184 stored the agent's professions: the list refresh (nothing without record).
void CharCliAttribOnProfession(uint32_t agent);
// Lists the attributes the agent's professions and the content mask allow and drops the unusable
// ones without ranks.
void CharCliAttribRefresh(uint32_t agent);

void CharCliAttribRemoveAgent(uint32_t agent);
void CharCliAttribClearAll();
