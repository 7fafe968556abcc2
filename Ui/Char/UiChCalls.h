// UiChCalls: the character screens' calls of the connection client (the account's character
// list, the current character, the slot feature, the select, delete and rename requests and
// their cancelling) and of the preferences (the sort order and the saved slot order). One table
// of calls (prefix UiChCall): the program's start-up may install one (UiChCallsSet, from
// App), tests install recorders; an entry left empty uses the connection client or the
// preferences themselves.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Net/Gc/GcLogin.h"

#include <cstdint>

// The preferences the character screens keep: enumerated preference 0 and string preference 1.
enum : uint32_t {
    kUiChPrefSortOrder = 0,
    kUiChPrefSlotOrder = 1,
};

struct UiChCalls {
    // Entry index of the account's character list: true and the copy, false past the end.
    bool (*characterAt)(uint32_t index, GcCharacterSummary* out);
    // The current character's name ("" when none).
    void (*currentName)(wchar_t* out, uint32_t size);
    // The count the account's feature list records for a feature.
    uint16_t (*featureCount)(uint16_t id);
    // Requests (answered by events 35, 33, 37 and 203) and the cancel of a request kind.
    void (*select)(const wchar_t* name);
    void (*erase)(const wchar_t* name);
    void (*rename)(const wchar_t* oldName, const wchar_t* newName);
    void (*renamePaid)(const wchar_t* oldName, const wchar_t* newName);
    void (*cancelRequests)(uint32_t kind);
    // The character about to enter the world: its key and name, which the game connection's
    // opening names (empty: nobody is told).
    void (*playing)(const uint8_t key[16], const wchar_t* name);
    // Enumerated preference 0 "CharSortOrder" and string preference 1 "SlotOrder".
    uint32_t (*sortOrder)();
    void (*setSortOrder)(uint32_t value);
    const wchar_t* (*slotOrder)(); // may answer null
    void (*setSlotOrder)(const wchar_t* text);
    // A character the game server created, recorded with the account server and in the account's
    // character list: its name, key and summary bytes (at most 64; answered by event 36).
    void (*create)(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* summary);
};

// The entries in table order (X(name) for each), for the checks that walk the table.
#define UI_CH_CALLS(X)                                                                                                 \
    X(characterAt) X(currentName) X(featureCount) X(select) X(erase) X(rename) X(renamePaid) X(cancelRequests)        \
    X(playing) X(sortOrder) X(setSortOrder) X(slotOrder) X(setSlotOrder) X(create)
#define UI_CH_CALL_COUNT(name) +1
static_assert(sizeof(UiChCalls) == (0 UI_CH_CALLS(UI_CH_CALL_COUNT)) * sizeof(void*), "UI_CH_CALLS names every entry");
#undef UI_CH_CALL_COUNT

// Copies the table (null: every entry empty, the real calls).
void UiChCallsSet(const UiChCalls* calls);

bool UiChCallCharacterAt(uint32_t index, GcCharacterSummary* out);
void UiChCallCurrentName(wchar_t* out, uint32_t size);
uint16_t UiChCallFeatureCount(uint16_t id);
void UiChCallSelect(const wchar_t* name);
void UiChCallDelete(const wchar_t* name);
void UiChCallRename(const wchar_t* oldName, const wchar_t* newName);
void UiChCallRenamePaid(const wchar_t* oldName, const wchar_t* newName);
void UiChCallCancelRequests(uint32_t kind);
void UiChCallPlaying(const uint8_t key[16], const wchar_t* name);
uint32_t UiChCallSortOrder();
void UiChCallSetSortOrder(uint32_t value);
const wchar_t* UiChCallSlotOrder();
void UiChCallSetSlotOrder(const wchar_t* text);
void UiChCallCreate(const wchar_t* name, const uint8_t key[16], uint32_t size, const void* summary);
