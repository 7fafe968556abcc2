// AtnCore: what the automated tournament windows compute without a frame: the named reading of
// the mission service's tournament and party records, the tournament phase, the texts of a
// tournament's title, name line and a party's status, the order of the tournament rows, the
// arrangement of a category's parties in pairs or as a flat list, the category chosen when a
// tournament is shown, the remembered category per tournament (AtnContext) and the value map of
// the party-order preference.
//
// Tournament ids and party fields are server data: the category memory is a map keyed by id
// (one entry per tournament shown, whatever the id), and out-of-range words give the neutral
// text and are logged once.
// Threads: the main thread only; no lock.
#pragma once

#include "Core/PrApi.h"
#include "Text/TextApi.h"

#include <cstdint>
#include <vector>

struct MsCliTournSlot;
struct MsCliTournResult;

// ---- Records --------------------------------------------------------------------------------

// The words of a tournament the windows read, by name.
struct AtnTournament {
    uint32_t id;
    uint32_t kind;
    TextId name;
    TextId title;        // kTextIdNone: no title
    uint32_t startTime;  // seconds since 2001-01-01 00:00 UTC
    uint32_t secondTime;
    uint32_t thirdTime;
    uint32_t countA;
    uint32_t formatKind;
    uint32_t countB;
    uint32_t categoryCount;
    uint32_t numberC;
    uint32_t numberD;
    uint32_t numberE;
    uint32_t numberF;
    uint32_t type;  // 0-31
    uint32_t state; // 0-5
};
AtnTournament AtnTournamentRead(const MsCliTournSlot& slot);

constexpr uint32_t kAtnPartyNameUnits = 32;
constexpr uint32_t kAtnPartyTagUnits = 5;
constexpr int32_t kAtnPartnerNone = -1;

// The words of a party the windows read; the name and the tag are copied bounded and always
// terminated (the record's tag has no room for a terminator).
struct AtnParty {
    wchar_t name[kAtnPartyNameUnits + 1];
    wchar_t tag[kAtnPartyTagUnits + 1];
    int32_t partner; // index in the same category's list; kAtnPartnerNone: none
    uint32_t statsS[6];
    uint32_t statsT[6];
    uint32_t number;
    uint32_t active;
    uint32_t position; // 1-based; 0 = none
    uint32_t status;   // 1-13
};
AtnParty AtnPartyRead(const MsCliTournResult& result);

// ---- Texts and numbers -----------------------------------------------------------------------

// 0 while registration runs (state 1); else 1 before the first round, 3 once count B reached
// count A, 2 between.
uint32_t AtnTournamentPhase(const AtnTournament& t);
// The party status column's text; kTextIdNone for a status outside the table (logged once).
TextId AtnPartyStatusText(uint32_t status);
// The type line's text of a type; kTextIdNone outside 0-31 (logged once).
TextId AtnTournamentTypeText(uint32_t type);
// True for a state 0-5; false is logged once.
bool AtnTournamentStateKnown(uint32_t state);
// The title line: the title with its three nested texts (fixed for kind 0, by the UTC month of
// the second time otherwise).
CodedString AtnTournamentTitleText(const AtnTournament& t);
// The name line: the name with the start date.
CodedString AtnTournamentLabelText(const AtnTournament& t);
// The section header of a party section (1 or 2) in a phase.
TextId AtnPartySectionHeaderText(uint32_t section, uint32_t phase);
// "%03u" of a number into four units (numbers above 999 keep their last three digits' width:
// the first three characters).
void AtnFormatThreeDigits(uint32_t value, wchar_t out[4]);
// File time of a time in seconds since 2001-01-01.
uint64_t AtnSecondsToFileTime(uint32_t seconds);

// Row order of the tournament list: true when a must come after b (later start, then larger id).
bool AtnTournamentAfter(const AtnTournament& a, const AtnTournament& b);

// ---- Party arrangement -----------------------------------------------------------------------

// Shades of a placed party: 0 or 2 the first party of a pair, 1 or 3 its partner, 4 alone.
constexpr uint32_t kAtnShadeAlone = 4;
struct AtnPartyPlace {
    uint32_t index; // in the category's list
    uint32_t shade;
};
// The parties of one section in display order. Section 1 leaves out parties whose active word is
// 0 (a partner joins its pair whatever its word). Paired: two parties that name each other (and
// are not both status 5) follow each other with alternating shades 0/1 and 2/3, every other
// party follows all pairs, alone, in list order. Flat: every party alone in list order.
// Linear in the count; a partner index outside the list leaves the party alone (logged once).
void AtnArrangeParties(const AtnParty* parties, uint32_t count, uint32_t section, bool paired,
                       std::vector<AtnPartyPlace>* out);

// The sections a rebuild fills, in order, with whether each is paired: phase 0 the flat
// section 0; phase 1 section 1; phase 2 section 1 then the flat section 2; phase 3 section 2.
// order 0 pairs sections 1 (phases 1, 2) and 2 (phase 3); any other order lists them flat.
struct AtnSectionFill {
    uint32_t section;
    bool paired;
};
uint32_t AtnSectionsOfPhase(uint32_t phase, uint32_t order, AtnSectionFill out[2]);

// ---- Category memory -------------------------------------------------------------------------

// The category a tournament is shown with: the asked one when not 0, else the remembered one
// when it is 1..categoryCount, else the registered one, else 1.
uint32_t AtnChooseCategory(uint32_t asked, uint32_t remembered, uint32_t categoryCount, uint32_t registered);

// One per process, made with the UI context; cleared when the game-view context is reset and
// destroyed with it. Creating it twice and reading it before creation are programming errors
// (asserted, source "AtnContext").
void AtnContextCreate();
void AtnContextDestroy();
void AtnContextClear();
// The remembered category of a tournament (0 = none) and setting it.
uint32_t AtnContextGetCategory(uint32_t tournament);
void AtnContextSetCategory(uint32_t tournament, uint32_t category);

// ---- Party-order preference ------------------------------------------------------------------

// The value map of the numeric preference "AutoTournPartySort" (number 0): {1, 0} then {0, 1}.
// For another number nothing is written and the answer is 0.
int AtnPartySortValueMap(uint32_t number, const PrValuePair** pairs, uint32_t* count);
// Order values: pairs or a flat list.
constexpr uint32_t kAtnOrderPaired = 0;
constexpr uint32_t kAtnOrderFlat = 1;
