// CrBodyScale: the body scale page of character creation (row 1, page 4, "BodyScale"): a
// vertical slider from -8 to 7 for the look's body scale (field 5), placed beside the preview
// character of the pre-game scene (its on-screen extent, scene message 73), with a label and a
// marker along the character's height. The page takes the right half of the screen.
//
// Creation argument: the CCreateContext pointer. Same thread rules as every frame procedure.
#pragma once

#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrBodyChildLabel = 0,
    kCrBodyChildSlider = 1,
    kCrBodyChildMarker = 2,
    kCrBodyMsgThumb = 71,
    kCrBodySound = 175332,
    kCrBodyStripTexture = 164461,
    kCrBodyThumbTexture = 164459,
    kCrBodyMarkerTexture = 164463,
};

// The body scale (-8 to 7) stored in a look word's field 5 value (four bits, signed).
int32_t CrBodyScaleOf(uint32_t fieldValue);

// The slider thumb's model: two quads over the thumb rectangle, the texture's last 87 texels
// kept unstretched at the right end. Vertices (x, y, z, u, v), bottom row then top row, each
// at the left edge, 87 units short of the right edge and the right edge.
constexpr uint32_t kCrThumbVertices = 6;
constexpr uint32_t kCrThumbIndices = 12;
void CrThumbVertices(struct FrameRect thumb, float out[kCrThumbVertices * 5]);
extern const uint16_t kCrThumbTriangles[kCrThumbIndices];
// The model with identity world and texture transforms (the texture's stage follows the
// model's texture slot 0); null when the texture or the model cannot be made.
HGrModel CrThumbModelCreate(struct FrameRect thumb);
// The thumb's texture shift along u after the seconds.
float CrThumbWobble(float elapsed);

class CCreateBodyScalePage final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnChildNotify(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnShow(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;
    void SyncSlider();
    void Frame(float seconds);
    void PlaceControls();
    // Keeps a reference of its own to the thumb (none: drops the kept one).
    void KeepThumb(HGrModel thumb);
    bool Extent(float out[2]) const;

    CCreateContext* m_context = nullptr;
    float m_extent[2] = {1.0f, 1.0f};
    HGrModel m_thumb = HGrModel::None;
    HGrMaterial m_strip = HGrMaterial::None;
    float m_elapsed = 0.0f;
};

intptr_t CrBodyScaleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrScaleSliderProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrSliderMarkerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
