// MsCliTourn: automated tournaments: the slot tables (a list is received into the second
// table while the first stays visible), the player's registrations, the brackets of results,
// the bracket request and the notice of the tournament that starts or ends soonest.
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>

struct MissionCliContext;
struct MsCliTournSlot;
struct MsCliTournResult;

// What 0x1000015B and 0x1000013A carry.
struct MsCliBracketNotice {
    uint32_t slot;
    uint32_t bracket;
};
struct MsCliTournNotice {
    const wchar_t* text; // null when withdrawn
    uint32_t icon;
    uint32_t slot;
    uint32_t secondsLeft;
};

// The event record of a battle's event key, as the battle guide shows it: the tournament's name
// text, its schedule's first and second numbers, and its state (1 while registration runs, when
// a registered party's battle cannot start yet). Kept with the slot of the shown table.
struct MissionCliEventRecord {
    uint32_t nameText;
    uint32_t number1;
    uint32_t number2;
    uint32_t tournament;
};

// Queries of the shown table.
const MsCliTournSlot* MissionCliTournFindEvent(uint32_t slot);
// The event record of a slot of the shown table, null when the table holds none (valid until
// the table changes).
const MissionCliEventRecord* MissionCliGetEventRecord(uint32_t eventKey);
const MsCliTournSlot* MissionCliNextTournamentSlot(uint32_t* cursor);
uint32_t MissionCliGetTournamentSlotCount();
const MsCliTournResult* MissionCliGetBracketEntry(uint32_t slot, uint32_t bracket, uint32_t n);
uint32_t MissionCliGetBracketSize(uint32_t slot, uint32_t bracket);
uint32_t MissionCliTournGetRegistration(uint32_t slot);
// The schedule line of a slot: ConstTournamentFormatLine of its schedule format and numbers.
const wchar_t* MissionCliTournScheduleText(const MsCliTournSlot* slot);
// Sends 157 unless the bracket was updated or asked for less than 2 s ago; 1 when sent.
int MissionCliRequestBracket(uint32_t slot, uint32_t bracket);
// Recomputes the notice (the party service calls it after its messages 447 and 475).
void MissionCliTournUpdate();

// The disconnect reset's part.
void MsCliTournReset(MissionCliContext* ctx);

// Message handlers of the mission unit.
int MsCliOnTournListBegin(const void* record, void*);  // 372
int MsCliOnTournListEnd(const void* record, void*);    // 373
int MsCliOnTournSlot(const void* record, void*);       // 374
int MsCliOnTournSlotRemove(const void* record, void*); // 375
int MsCliOnTournBracketsClear(const void* record, void*); // 376
int MsCliOnTournSlotReplace(const void* record, void*); // 377
int MsCliOnTournRegister(const void* record, void*);   // 378
int MsCliOnTournUnregister(const void* record, void*); // 379
int MsCliOnTournRegUpdate(const void* record, void*);  // 380
int MsCliOnTournResult(const void* record, void*);     // 381
int MsCliOnTournBracket(const void* record, void*);    // 382
