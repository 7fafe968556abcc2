// CrAppearanceDoll: the preview doll of character creation (CCreateDoll, row 4 "Doll", shown on
// pages 3, 4 and 5). It tells the pre-game scene the look word (message 74), the item of each
// equipment slot (75, holding an item back until its content files are on disk) and whether
// the preview shows (76). Weapons show on page 4 only, the head item on page 4 with the
// show-head option only. Its child 0 is the download panel (Ui/Char/CrDownload.h) with an icon
// per equipment slot still waiting for files. While a doll exists texture uploads are not
// limited per frame.
//
// The item file cache (one per program, emptied when the last doll goes) remembers for each
// content file whether it was requested and whether it is on disk.
//
// Creation argument: the CCreateContext pointer. Outside data: an item id the item service does
// not know is logged and shown as nothing. Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrDollChildDownload = 0,
    kCrDollItemComposite = 0x4, // item definition flag: the item is made of composites
};

// Whether every content file of the item is on disk (requesting the missing ones); never while
// the created character is being selected (`selecting`).
bool CrItemFilesReady(uint32_t item, bool selecting);
// Empties the item file cache (closing open files).
void CrItemFilesClear();

class CCreateDoll final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnShow(intptr_t argument) override;
    void LookChanged();
    void EvaluateAll();
    void Evaluate(uint32_t dollSlot);
    void Show(uint32_t item, uint32_t equipSlot);
    void FlagsChanged();
    void Frame(float dt);
    bool Selecting() const;

    CCreateContext* m_context = nullptr;
    uint32_t m_sentProfession = 0, m_sentVariant = 3, m_sentSex = 2;
    uint32_t m_waiting = 0; // bit per equipment slot
    uint32_t m_showHead = 0;
};

intptr_t CrAppearanceDollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
