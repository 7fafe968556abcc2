// Const, store and account family (prefix Const): the in-game store entries grouped by kind
// (ConstStore), the account texts (ConstAccount), the countries and US states of the address
// form (ConstCountry, ConstState), tournament, observer and match texts (ConstTournament,
// ConstObserve, ConstMatch) and guild prices (ConstGuild). Read-only tables: any thread may
// read them, no lock. Names come back as coded strings in the calling thread's text scratch
// buffers, valid until its next TextRecycleBuffers. Get accessors assert their index
// (programming errors); account kinds and codes, country and state indexes, tournament states
// and match indexes come from the servers or the player and have documented answers for
// every value.
#pragma once

#include "Const/ConstGameTypes.h"
#include "Text/TextApi.h"

#include <cstdint>

constexpr uint32_t kConstStoreCount = 100; // entries 0 to 99
constexpr uint32_t kConstAccountKindCount = 132;
constexpr uint32_t kConstAccountRowCount = 10;
constexpr uint32_t kConstCountryCount = 196;
constexpr uint32_t kConstStateCount = 61;
constexpr uint32_t kConstTournamentTextCount = 32;
constexpr uint32_t kConstObserveTextCount = 10;
constexpr uint32_t kConstGuildPriceCount = 15;

// ---- Store -----------------------------------------------------------------------------------
// The rows of one entry kind, consecutive in the store's order by kind (first and last inclusive).
struct ConstStoreGroup {
    uint32_t kind;
    const ConstStoreRow* const* first;
    const ConstStoreRow* const* last;
};
const ConstStoreRow* ConstStoreGet(uint32_t entry); // entry < 100
uint32_t ConstStoreGroupCount(); // one group per kind, kinds in ascending order
const ConstStoreGroup* ConstStoreGetGroup(uint32_t group); // group < ConstStoreGroupCount()
// The catalogue region (1 to 6) of a territory and a text language (LanguageId): 1 for every
// territory but 2; for territory 2: 3 French, 5 German, 4 Italian, 6 Spanish, 2 any other
// language. Every value has an answer.
uint32_t ConstStoreRegion(int32_t territory, uint32_t language);
// 1 unless mode is 2; for mode 2: kind 2 -> 3, 3 -> 5, 4 -> 4, 5 -> 6, other kinds 2.
uint32_t ConstStoreSlotCount(uint32_t mode, uint32_t kind);

// ---- Account ---------------------------------------------------------------------------------
// The text of an account kind; 100298 (no text) for kinds without one, and, logged, for kinds
// above 131.
uint32_t ConstAccountGetKindText(uint32_t kind);
// Texts and values that depend on a code from the account server (every code has an answer).
uint32_t ConstAccountGetCodeText(uint32_t code);  // 78: 82404, 79 to 97: 82405, else 81955
uint32_t ConstAccountGetCodeText2(uint32_t code); // 78: 82799, else 81953
uint32_t ConstAccountGetCodeText3(uint32_t code); // 78: 82800, else 81954
uint32_t ConstAccountGetCodeValue(uint32_t code); // 79 to 82: their value, else 0
// Row `index` (<= 9) with the words that the code replaces.
ConstAccountRow ConstAccountGetRow(uint32_t index, uint32_t code);

// ---- Countries and states --------------------------------------------------------------------
// The two-letter code and the coded-string name of a country (index <= 195) or US state
// (index <= 60); null for any other index.
const wchar_t* ConstCountryGetCode(uint32_t index);
CodedString ConstCountryGetName(uint32_t index);
const wchar_t* ConstStateGetCode(uint32_t index);
CodedString ConstStateGetName(uint32_t index);

// ---- Tournament, observer and match texts ----------------------------------------------------
struct ConstTournamentRecord {
    uint32_t number1;
    uint32_t state; // 0 to 4
    uint32_t number2;
};
uint32_t ConstTournamentGetText(uint32_t index); // TextId; index <= 31
// The line of a tournament record: the state's text with number1 and number2 as its
// arguments 1 and 2 (an unknown state has a text of its own).
CodedString ConstTournamentFormatLine(const ConstTournamentRecord& record);
uint32_t ConstObserveGetText(uint32_t index); // TextId; index <= 9
// TextId of a match text: indexes 1 to 24 and 100 to 102; 100298 (no text) for any other.
uint32_t ConstMatchGetText(uint32_t index);

// ---- Guild -----------------------------------------------------------------------------------
// The price of `index` (<= 14); the second value is always 0.
uint32_t ConstGuildGetPrice(uint32_t index, uint32_t* second);
