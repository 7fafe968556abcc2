// CrAppearancePick: a look picker of the appearance page (face, hair style, hair colour, skin
// colour): a grid of up to 16 portraits of the character, each showing the current look with
// this picker's field set to one choice, a selection ring over the chosen one, a label, and a
// backdrop. The picker opens (portraits zoom in, the backdrop and ring fade in, the keyboard
// focus comes to it) and closes (control message 70 with 1 or 0) while the page is 3. Portraits
// get their looks one at a time, one every 1/32 s; look changes of other fields while closed
// only mark the portraits stale, reloaded when the picker opens. Arrow keys (28-31) move the
// choice through the grid. A portrait clicked sets the look field to its choice.
//
// The portraits are character doll views (the neighbour table's GmDollProc is their base).
// Creation argument of the picker: a CrPickerArgs*; of a portrait: a CrPortraitArgs*.
// Same thread rules as every frame procedure.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/UiSpring.h"

#include <cstdint>

class CCreateContext;

enum : uint32_t {
    kCrPickChildBackground = 0,
    kCrPickChildLabel = 1,
    kCrPickChildSelection = 2,
    kCrPickChildPortrait = 3, // 3 to 18
    kCrPickPortraits = 16,
    kCrPickMsgOpen = 70,
    // Portrait control messages (others go to the doll view).
    kCrPortraitMsgSelected = 84,
    kCrPortraitMsgZoom = 85,
    // Doll view control messages.
    kCrDollMsgAnimOffset = 70,
    kCrDollMsgLook = 71,
    kCrDollMsgScale = 73,
    kCrDollMsgView = 77,
    kCrDollMsgKind = 82,
    kCrPickSound = 175330,
};

struct CrPickerArgs {
    CCreateContext* context;
    uint32_t field;
    uint32_t viewKind;
};

struct CrPortraitArgs {
    CCreateContext* context;
    uint32_t field;
    uint32_t index;
};

// The grid: the cell of choice i in a frame of the given height, the picker's size for a count.
FramePoint CrPickCell(uint32_t index, float height);
FrameSize CrPickSize(uint32_t count);
// The choice an arrow key (28-31) moves to from choice `current` of `count` (count > 0).
uint32_t CrPickKey(uint32_t current, uint32_t count, uint32_t key);
// The look word a portrait of choice `index` shows: the current look with the field's value for
// the choice and the body scale all ones.
uint32_t CrPickLook(const CCreateContext& context, uint32_t field, uint32_t index);

class CCreatePicker final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnLayout(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    void OnTimer(intptr_t argument) override;
    void OnKeyDown(intptr_t argument) override;

    uint32_t Count() const;
    uint32_t Current() const;
    void SetOpen(uint32_t open);
    void LookChanged(uint32_t field);
    void Refresh();
    void PageChanged();
    void MarkSelection();
    void LoadNext();
    void RestartLoading();

    CCreateContext* m_context = nullptr;
    uint32_t m_field = 0;
    uint32_t m_viewKind = 0;
    uint32_t m_open = 0;
    uint32_t m_stale = 1;
    uint32_t m_loaded = 0;
    uint32_t m_page = 0xFFFFFFFFu;
    uint32_t m_loadedCount = 0; // the choice count the portraits were loaded for
};

class CCreatePortrait final : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnMouseDown(intptr_t argument) override;
    void OnTimer(intptr_t argument) override;
    void Update(float dt);
    void Zoom(const float* record);
    void Place();

    CCreateContext* m_context = nullptr;
    uint32_t m_field = 0;
    uint32_t m_index = 0;
    UiSpring m_size{0.075f, 68.0f, 68.0f, 0.0f};
    UiSpring m_offset{0.075f, 0.0f, 0.0f, 0.0f};
    uint32_t m_hover = 0;
    uint32_t m_selected = 0;
    float m_zoom = 1.0f;
    float m_zoomFrom = 1.0f, m_zoomTo = 1.0f, m_zoomTime = 0.0f, m_zoomLength = 0.0f;
};

intptr_t CrAppearancePickProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t CrPortraitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
