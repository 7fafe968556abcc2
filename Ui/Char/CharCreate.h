// CharCreate: the character creation frame (CCharCreateFrame, child 3 of the "Game" frame). It
// hosts the creation pages one after another over the pre-game scene, which shows the character
// being made: page 0 the campaign chapter, 1 the profession, 2 the sex, 3 the appearance, 4 the
// body and equipment colours, 5 the name. Its children form a fixed table (child id = row),
// each shown on the pages of its mask and created the first time one of them opens; every child
// gets the shared creation context (Ui/Char/CrContext.h) as its creation argument.
//
// The frame owns the context, moves between pages, keeps "StateCreate" enabled exactly while
// the context is ready, sends the create request (message 145, after inserting the new
// character into the saved slot order), and follows the server's answers: created (the name is
// stored, the character is made current with the connection client), refused (the error box
// for the code), and the answer of the selection (event 35).
//
// Creation argument: {u32 player-versus-player flag, FrameId of the pre-game scene}.
// Notifications to the parent: 6 leave creation after a failure; 7 the player cancelled; 8 enter
// the world with the created character (a UiEnterWorld*, Ui/UiGame.h).
// Queries answered (lparam: the reply word): 0x10000166 the player cancelled; 0x10000167 the
// created character is being made current.
//
// Outside data: a created-character record with more than 64 bytes of data is logged and
// ignored; a create request the service did not send (no keyed game connection) enables the
// pages again and shows the error dialog of a lost connection.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>
#include <vector>

class CCreateContext;

// The children (rows of the page table, then the dialogs).
enum : uint32_t {
    kCrChildAppearance = 0,
    kCrChildBodyScale = 1,
    kCrChildCameraHelp = 2,
    kCrChildChapter = 3,
    kCrChildDoll = 4,
    kCrChildItemColor = 5,
    kCrChildName = 6,
    kCrChildProfession = 7,
    kCrChildSex = 8,
    kCrChildState = 9,
    kCrChildCancel = 10,
    kCrChildCreate = 11,
    kCrChildNext = 12,
    kCrChildPrev = 13,
    kCrChildTitle = 14,
    kCrChildRows = 15,
    kCrChildWait = 16,
    kCrChildNameError = 17,
    kCrChildEntryError = 18,
};

// Frame flags.
enum : uint32_t {
    kCrFrameCancelled = 0x1,
    kCrFrameSelecting = 0x2,
};

enum : uint32_t {
    kCrClickSound = 175328,
    kCrDataMax = 64,
    kCrQueryCancelled = 0x10000166,
    kCrQuerySelecting = 0x10000167,
    // The error code shown when the create request could not be sent.
    kCrLostConnectionCode = 5,
    // An answer of the server that cannot be used carries no code of the server's.
    kCrNoServerCode = 0,
};

// The created character as the server reported it.
struct CrCreatedRecord {
    uint32_t key[4];
    wchar_t name[20];
    uint32_t value;
    uint32_t length; // at most kCrDataMax
    uint8_t data[kCrDataMax];
};
static_assert(sizeof(CrCreatedRecord) == 128, "the created record is 128 bytes");

// The creation argument, two words as the "Game" frame passes them: the player-versus-player
// flag and the pre-game scene's FrameId.
struct CrCreateArgs {
    intptr_t pvp;
    intptr_t scene;
};

// The pages' procedures, by row (0, 1, 3, 4, 5, 7 and 8 come from the pages' owners; a row
// without one gets an empty frame). Null clears the row.
void CharCreateSetPageProc(uint32_t row, FrameProc proc);
FrameProc CharCreateGetPageProc(uint32_t row);
// The page's form, its title text and its step text (page 0 to 5).
const wchar_t* CharCreatePageForm(uint32_t page);
uint32_t CharCreatePageTitle(uint32_t page);

// The saved slot order with a new character inserted: the byte slotIndex + 1 goes where the
// first of the sorted names sorts after the new name (or after all of them, or at the end of a
// shorter order).
std::vector<uint8_t> CharCreateInsertOrder(const std::vector<uint8_t>& saved, const std::vector<const wchar_t*>& names,
                                           const wchar_t* newName, uint32_t slotIndex);

class CCharCreateFrame final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnPreRender(intptr_t argument) override; // 60: the deferred requests
    void OnEvent66(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;

    void OpenPage();
    void ReadyChanged();
    void Created(const void* info);
    void Refused(const uint32_t* record);
    intptr_t Query(uint32_t code, intptr_t reply) const;

    CCreateContext* m_context = nullptr;
    uint32_t m_flags = 0;
    bool m_pagesEnabled = true;
    bool m_ownsIcons = false;
    CrCreatedRecord m_record{};

private:
    void EnablePages(bool on);
    void Create();
    void StoreOrder();
    void Selected(uint32_t size, const void* data);
};

intptr_t CharCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The camera help panel (row 2).
intptr_t CrCameraHelpProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
