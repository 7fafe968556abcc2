// CrSex: the sex page of character creation (row 8, page 2, "Sex"): two cards, sex 0 and 1,
// each showing a live portrait of the character with that sex (a 256 x 512 render target the
// preview is drawn into every frame, shared by every sex page). On a device without render
// targets (or when making one fails) the cards show the background pictures instead and
// nothing is drawn per frame. A device replaced while the page shows gets new targets on the
// next frame. Choosing a card sets the context's sex; an activated card notifies the creation
// frame 6.
//
// Creation argument: the CCreateContext pointer. Same thread rules as every frame procedure.
#pragma once

#include "Base/rtl/Array.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;
class CCharPreviewModel;

enum : uint32_t {
    kCrSexBackground0 = 164467,
    kCrSexBackground1 = 164465,
    kCrSexPortraitWidth = 256,
    kCrSexPortraitHeight = 512,
    kCrSexHeadLink = 36543,
};

class CCreateSexPage final : public CUiFrame {
public:
    CCreateSexPage();
    ~CCreateSexPage();
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void RefreshPreviews();
    // One frame of dt seconds (message 67).
    void Frame(float dt);

    // Whether the cards show live portraits (render targets usable and made).
    bool Portraits() const;
    // The material a card shows.
    HGrMaterial CardMaterial(uint32_t sex) const;
    // Portraits drawn so far (for tests).
    uint32_t Drawn() const { return m_drawn; }

    CCreateContext* m_context = nullptr;
    CCharPreviewModel* m_previews[2] = {};
    HGrModel m_quads[2] = {HGrModel::None, HGrModel::None};
    HGrMaterial m_quadMaterials[2] = {HGrMaterial::None, HGrMaterial::None};
    Array<HGrModel> m_handles;
    bool m_targetsUsable = false;
    bool m_lights = false;
    uint32_t m_deviceId = 0;
    uint32_t m_resets = 0;
    uint32_t m_drawn = 0;

private:
    void Render(uint32_t sex, float dt);
};

intptr_t CrSexProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
