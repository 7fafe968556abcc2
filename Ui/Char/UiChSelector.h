// UiChSelector: the row of character cards of the character selection screen. It wraps the card
// selection control (child 0) and gives each card a live picture: every frame each card on the
// arc gets its character's preview model drawn into a 128 x 128 render target, over a backdrop
// chosen by the region of the character's map. Targets come from a ring of eight, so with more
// than eight cards on the arc later cards share the pictures of earlier ones. Without
// render-target support every card keeps the placeholder picture.
//
// The window class CUiChSelector is bound by the UiCtlInstance template; its procedure
// UiChSelectorProc answers the control messages 70 to 75 itself:
//   70 {record or null, preview model}: a row (none for a null record) and a card
//   71 removes every card and row
//   72 name: selects the card of the first row with that name (null or unknown: nothing)
//   73 answers the selected card index
//   74 name: frees the first row of that name; its card stays with the placeholder picture
//   75 {old name, new name}: renames the first row of the old name
// Notification 7 to the parent when a card is picked: a UiChSelectorPick record.
//
// Card indices beyond the rows and names no row holds are logged and ignored. A backdrop
// texture that does not load leaves the card with its placeholder picture.
//
// Threads: main thread only (the frame system's thread, no lock).
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/RtlMath.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcLogin.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

class CCharPreviewModel;

constexpr uint32_t kUiChSelectorRing = 8;
constexpr uint32_t kUiChSelectorTargetSize = 128;
constexpr uint32_t kUiChSelectorPlaceholder = 164398;
constexpr uint32_t kUiChSelectorBand = 200570;
// The link of the preview model the camera looks at.
constexpr uint32_t kUiChSelectorFocusLink = 39456;
// The region type of characters whose map is unknown.
constexpr uint32_t kUiChSelectorUnknownRegion = 7;

struct UiChSelectorAdd {
    const GcCharacterSummary* record; // null: an empty slot
    CCharPreviewModel* model;         // the row takes its own reference (may be null)
};

struct UiChSelectorRename {
    wchar_t oldName[20];
    wchar_t newName[20];
};

// Notification 7: the picked card (name null for an empty slot; valid during the call).
struct UiChSelectorPick {
    const wchar_t* name;
    uint32_t flag;
    uint32_t index;
};

// The backdrop texture file of a map region type (types above 26 count as unknown).
uint32_t UiChSelectorBackdropFile(uint32_t region);
// The region type of a character from its summary data (unknown when it cannot be read).
uint32_t UiChSelectorRegionOf(const GcCharacterSummary& record);

struct CUiChSelectorRow {
    HGrModel backdrop = HGrModel::None;
    CCharPreviewModel* model = nullptr;
    GcCharacterSummary record{};
    uint32_t region = kUiChSelectorUnknownRegion;
    Array<HGrModel> renderList;
    Array<Vector3> links;
    Array<Vector3> directions;
};

class CUiChSelector final : public CUiFrame {
public:
    CUiChSelector();
    ~CUiChSelector();

    void OnCreate(intptr_t argument) override;
    void OnDestroy() override;
    void OnShow(intptr_t argument) override;
    void OnLayout(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;
    void OnRenderBegin(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;

    void AddRow(const UiChSelectorAdd& add);
    void RemoveAll();
    void Select(const wchar_t* name);
    int32_t Selected() const;
    void Remove(const wchar_t* name);
    void Rename(const UiChSelectorRename& rename);
    // One frame of previews: every card on the arc gets its row drawn into the next target.
    void RenderPreviews();
    // Draws row index (when it is there) into ring entry `entry` (the per-frame step for one card).
    void RenderRowInto(uint32_t index, uint32_t entry);

    uint32_t PreviewsAvailable() const { return m_previews; }
    uint32_t RowCount() const { return m_rows.Count(); }
    const CUiChSelectorRow* Row(uint32_t index) const { return index < m_rows.Count() ? m_rows[index] : nullptr; }
    // The material a card was last given (the placeholder, or a ring material).
    HGrMaterial CardMaterial(uint32_t index) const { return index < m_cardMaterials.Count() ? m_cardMaterials[index] : HGrMaterial::None; }
    HGrMaterial Placeholder() const { return m_placeholder; }
    HGrMaterial RingMaterial(uint32_t i) const { return i < kUiChSelectorRing ? m_ringMaterials[i] : HGrMaterial::None; }
    HGrTexture RingTarget(uint32_t i) const { return i < kUiChSelectorRing ? m_ringTargets[i] : HGrTexture::None; }
    uint32_t RingIndex() const { return m_ring; }

private:
    void CreateTargets();
    void ReleaseTargets();
    void FreeRow(uint32_t index);
    void FreeRows();
    void GiveMaterial(uint32_t index, HGrMaterial material);
    void RenderRow(CUiChSelectorRow& row, HGrTexture target);
    FrameId Cards() const;
    int32_t Find(const wchar_t* name) const;

    Array<CUiChSelectorRow*> m_rows;
    Array<HGrMaterial> m_cardMaterials;
    uint32_t m_ring = 0;
    HGrMaterial m_ringMaterials[kUiChSelectorRing] = {};
    HGrTexture m_ringTargets[kUiChSelectorRing] = {};
    HGrTexture m_placeholderTexture = HGrTexture::None;
    HGrMaterial m_placeholder = HGrMaterial::None;
    uint32_t m_previews = 0;
};

intptr_t UiChSelectorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
