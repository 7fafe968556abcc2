// UiChSelect: the character selection screen, in which a logged-in player sees the account's
// characters, picks one, enters the game with it, creates a new one in a free slot, deletes or
// renames one, edits the account, opens the store or logs out, and chooses how the list is
// sorted and with which online status to enter. The window class CCharSelectFrame is bound by the UiCtlInstance
// template (UiChSelectProc, form "UiCharSelect"); the pre-game scene creates it as its child 1
// and shows the characters' models from the notifications below.
//
// Rows: one per slot (2 + the account's extra-slot feature count, at most kUiChMaxSlots); the
// live characters first in name order, then empty slots; sorted by the "CharSortOrder"
// preference: 0 the saved order ("SlotOrder": one byte per character in name order, its display
// position + 1), 1 by name, 2 player-versus-player characters first, then by name.
//
// Messages from other frames: 70 reply the selected slot index; 71 name: select it (without
// notification 15) and play; 72 name: select it (without notification 15).
// Notifications to the parent: 6 edit the account; 7 a UiChSelectorAdd* (both null: an empty
// slot) per row; 8 the slot to create a character in; 9 the rows are about to be rebuilt; 10 the
// deleted character's name; 11 log out; 12 open the store (a UiStoreOpenRecord*, Ui/UiGame.h:
// the store button, by the account button, asks for a plain opening, all zero); 13 a
// UiChRenamed*; 14 a UiChEnterGame*; 15 the selected name or null.
//
// Outside data: the character list, the slot count, the summaries and the saved order come from
// the servers. Names are copied with their 20-character bound, deletion marks other than 0 hide
// the entry, more than kUiChMaxSlots slots or characters are capped (logged), a saved order that
// is malformed, too long or too short never drops a character (unknown positions are dropped,
// characters without a position take the lowest free ones) and is written back repaired; a
// selected name the list no longer holds is logged and the list rebuilt, nothing is sent.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>
#include <vector>

enum : uint32_t {
    kUiChSelChildTitle = 0,
    kUiChSelChildLogout = 6,
    kUiChSelChildPlay = 7,
    kUiChSelChildPlayNoChar = 8,
    kUiChSelChildCreate = 10,
    kUiChSelChildCreateNoChar = 11,
    kUiChSelChildDelete = 12,
    kUiChSelChildEditAccount = 13,
    kUiChSelChildInfo = 14,
    kUiChSelChildDeleteDialog = 15,
    kUiChSelChildRename = 16,
    kUiChSelChildStatus = 17,
    kUiChSelChildPaidRenameDialog = 19,
    kUiChSelChildRenameDialog = 20,
    kUiChSelChildSelector = 21,
    kUiChSelChildSlotCount = 22,
    kUiChSelChildSort = 23,
    kUiChSelChildDeleteWait = 24,
    kUiChSelChildPlayWait = 25,
    kUiChSelChildError = 26,
    kUiChSelChildStore = 27,
};

// Sort modes (preference "CharSortOrder").
enum : uint32_t {
    kUiChSortSaved = 0,
    kUiChSortName = 1,
    kUiChSortKind = 2,
};

constexpr uint32_t kUiChMaxSlots = 64;
constexpr uint32_t kUiChBaseSlots = 2;
constexpr uint32_t kUiChSlotFeature = 1;
constexpr uint32_t kUiChStatusRename = 107;
// Request kinds of the deletion and the entry (GcCancelRequests).
constexpr uint32_t kUiChDeleteRequestKind = 12;
constexpr uint32_t kUiChSelectRequestKind = 17;
// The panel backdrop and the UI sound of the buttons.
constexpr uint32_t kUiChPanelBackdrop = 296984;
constexpr uint32_t kUiChButtonSound = 175328;

// A row of the list: its display position (-1 = not yet assigned) and the summary (all zero:
// an empty slot).
struct UiChRow {
    int32_t position;
    GcCharacterSummary summary;
};
static_assert(sizeof(UiChRow) == 136, "a list row is 136 bytes");

// Notification 14: the character to enter the game with.
struct UiChEnterGame {
    uint32_t key[4];
    wchar_t name[20];
    uint32_t length;
    uint8_t data[64];
    uint32_t status; // online status 0 to 3
};
static_assert(sizeof(UiChEnterGame) == 128, "the enter-game record is 128 bytes");

// ---- The list's order (no frames involved) ----
// The saved order's bytes from the preference text (bytes in memory order of the UTF-16 units,
// up to the first zero byte; null gives none); at most max bytes.
uint32_t UiChSlotOrderRead(const wchar_t* text, uint8_t* out, uint32_t max);
// Gives every row a position: rows in name order (characters first), byte k for row k when it
// names a free position below the row count; every other row the lowest free position in row
// order. True when every byte in range was used as it stood.
bool UiChSlotOrderApply(std::vector<UiChRow>& rows, const uint8_t* saved, uint32_t length);
// The preference text of the rows' positions: one byte (position + 1) per row up to the first
// empty one, in a zero-filled buffer of n + 2 bytes (n rows, even) or n + 3 (odd).
std::vector<wchar_t> UiChSlotOrderText(const std::vector<UiChRow>& rows);
void UiChSortByName(std::vector<UiChRow>& rows);
// Empty names last; summaries that do not decode after those that do; player-versus-player
// characters first; then by name.
void UiChSortByKind(std::vector<UiChRow>& rows);
// The live characters of the connection client's list (bounded names, at most kUiChMaxSlots).
std::vector<UiChRow> UiChListCharacters();
// 2 + the extra-slot feature count, capped at kUiChMaxSlots (logged).
uint32_t UiChSlotCount();

class CCharSelectFrame final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnDraw(intptr_t argument) override;
    void OnEnable(intptr_t argument) override;
    void OnShow(intptr_t argument) override;
    void OnEvent66(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;

    void Rebuild(uint32_t mode);
    void Select(const wchar_t* name, bool notify);
    void Play();
    void Refresh();
    void UpdateButtons();

    uint32_t m_characters = 0;
    wchar_t m_selected[64] = {};
    uint32_t m_slotIndex = 0;
    uint32_t m_slots = kUiChBaseSlots;
    uint32_t m_mode = kUiChSortSaved;
    uint32_t m_rows = 0; // rows handed to the selector
    wchar_t m_deleting[20] = {}; // the character of the pending deletion

private:
    void CreateChildren();
    void SetSlotText();
    void ShowInfo(const wchar_t* name);
    void FadeInfoOut();
    bool FindCharacter(const wchar_t* name, GcCharacterSummary* out) const;
    void Enter(const GcCharacterSummary& summary);
    void StartDelete(const wchar_t* name);
    void RemoveDeleted(const wchar_t* name);
    void Renamed(const void* names);
    void OpenNameDialog(uint32_t childId, FrameProc proc, const wchar_t* name);
    void Answer(uint32_t code, uint32_t size, const void* data);
    uint32_t OnlineStatus() const;
};

intptr_t UiChSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The sort container: a drop-down list of the three modes and its label; it raises its
// children's notifications above 5 as its own.
intptr_t UiChSortProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// Pushed on the info panel: draws the panel's backdrop under it.
intptr_t UiChPanelBackdropProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
