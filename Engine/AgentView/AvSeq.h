// AvSeq: animation sequence ids of the agent view (prefix AvSeq). A character animation's
// sequence id is made of a base id (one per kind of action) and a stance letter; the compiled-in
// base table gives each base id up to two fallbacks and, for most, a substitute that the models
// play when a model lacks the sequence (registered with the models once, before main). Plus the
// small sequence queries the views share: a variant among the sequences of one id, a sequence's
// duration and the time of one of its events.
// Model tables are content: an index of -1, an id the model lacks or a missing event key give
// the answers below, never an assertion.
// Threads: main thread only (the table is read-only after static initialisation); no lock.
#pragma once

#include "Engine/Model/MdlApi.h"

#include <cstdint>

constexpr uint32_t kAvSeqNone = 0xFFFFFFFFu;
constexpr uint32_t kAvSeqBaseCount = 57;
// The stance letters, in order.
inline constexpr char kAvSeqStanceLetters[] = "bhwsutpd";
constexpr uint32_t kAvSeqStanceCount = 8;

// One row of the base table; kAvSeqNone stands for none in the last three fields.
struct AvSeqBase {
    uint32_t base;
    uint32_t fallback1;
    uint32_t fallback2;
    uint32_t substitute;
};
static_assert(sizeof(AvSeqBase) == 16, "base table rows are four words");

// ---- Sequence ids ---------------------------------------------------------------------------
// The letter's code in the 23-symbol alphabet of sequence ids (a lower-case letter).
uint32_t AvSeqLetterCode(char letter);
// (base x 23 + letter code - 0x20000000) modulo 2^32.
uint32_t AvSeqMakeId(uint32_t base, char letter);
// Column 0: the base id itself; 1 and 2: its first and second fallback, kAvSeqNone when the
// base id is not in the table. A column above 2 is an error of the caller (asserted).
uint32_t AvSeqLookup(uint32_t base, uint32_t column);

// ---- Substitutes ----------------------------------------------------------------------------
using AvSeqSubstituteProc = void (*)(uint32_t count, const uint32_t* pairs);
// Collects, in table order, the pair (sequence id of the base and each stance letter,
// substitute) of every row with a substitute and hands the whole list to proc in one call.
// Static initialisation does it with ModelSetSequenceSubstitutes.
void AvSeqRegisterSubstitutes(AvSeqSubstituteProc proc);

// ---- Sequence queries -----------------------------------------------------------------------
// The index of one of the model's sequences with the id, or -1 when it has none: variant 0
// picks at random, a non-zero variant picks (variant - 1) modulo the count.
int32_t AvSeqChooseVariant(HModel model, uint32_t id, uint32_t variant);
// The sequence's duration in seconds; 1.0 for index -1.
float AvSeqGetDuration(HModel model, int32_t index);
// The time in seconds of the sequence's first event with the key; +infinity for index -1 or
// when no event has the key.
float AvSeqGetEventTime(HModel model, int32_t index, uint32_t key);
