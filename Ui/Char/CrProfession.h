// CrProfession: the profession page of character creation (row 7, page 1, "Profession"): the
// professions the chosen chapter offers (every profession of chapter 0 and those of the chosen
// chapter, in increasing order) as cards with their icons, the chosen profession's description
// (child 1) and its name (child 2, "Name", shown for the text languages 1, 6, 7 and 8 only).
// Choosing a card requests the profession (SetProfessionRequest); an activated card notifies
// the creation frame 6. The list is rebuilt when the chapter changes.
//
// Creation argument: the CCreateContext pointer. Same thread rules as every frame procedure.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrProfessionChildText = 1,
    kCrProfessionChildName = 2,
};

// The professions offered with a chapter (1-3; 0 offers those of chapter 0 only), in order.
uint32_t CrProfessionsOffered(uint32_t chapter, uint32_t out[10]);
// The icon file and description text of profession 1-10.
uint32_t CrProfessionIcon(uint32_t profession);
uint32_t CrProfessionDescription(uint32_t profession);

class CCreateProfessionPage final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void OnLanguage(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void Build();
    void Refresh();

    CCreateContext* m_context = nullptr;
    Array<uint32_t> m_listed;
    uint32_t m_builtChapter = 0xFFFFFFFFu;
};

intptr_t CrProfessionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
