// CpsPlayer: the composite of a player character (and of the player-like figures of the
// character screens and dolls). A race, sex and profession choose a skeleton and the lists of
// faces, hair styles and base body parts; the face, hair, height and colours of the packed
// appearance word pick from them; worn composite items add or replace geometry and paint over
// the body's textures. Changes collect in masks and are applied in one rebuild (Update).
// Main thread only.
#pragma once

#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsComponent.h"

#include <cstdint>

// Creation flags.
enum CompositePlayerFlags : uint32_t {
    kCpsPlayerSecondSkeleton = 0x1, // skeletons from list 2
    kCpsPlayerModelFlag10 = 0x2,    // model creation flag 0x10
    kCpsPlayerLinkedGraphics = 0x4, // linked item models must have drawable parts
};

// The equipment of a player composite as the UI shows it.
struct CompositeEquipment {
    uint32_t appearance;
    uint32_t count; // 0-5
    uint32_t compositeIds[5];
    uint32_t colors[5];
    uint32_t dyes[5];
};
static_assert(sizeof(CompositeEquipment) == 68, "composite equipment");

class CICompositePlayer : public CICompositeBase {
public:
    // A body that no race, sex and profession offers is logged ("Failed to find any composite
    // assets") and the composite gets an empty model.
    CICompositePlayer(uint32_t creationFlags, uint32_t sizeIndex, uint32_t appearance, const Vector3& position,
                      HModel* outModel, float* outScale);
    ~CICompositePlayer() override;

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void ApplySlot(uint32_t slot) override;
    void RefreshSlot(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    uint32_t Update() override;
    uint32_t AcceptLinkedModel(HModel model) override;
    uint32_t GetProfession() override { return profession; }

    // 1 when applied in place; 0 when race, sex or profession changed (nothing applied).
    uint32_t SetAppearance(uint32_t appearance, float* outScale);
    void SetItem(uint32_t compositeId, uint32_t color, uint32_t itemFlags, uint32_t dye);
    void ClearItems();
    void SetVisibility(uint32_t showBody, uint32_t hideBody, uint32_t showItem, uint32_t hideItem);
    void SetEmblem(uint32_t teamColor, const GuildTabard* tabard);
    void ClearEmblem();
    void GetEquipment(CompositeEquipment* out) const;

    uint32_t Sex() const { return sex; }
    uint32_t Race() const { return race; }
    uint32_t SizeIndex() const { return sizeIndex; }
    uint32_t Appearance() const { return appearance; }
    uint32_t GeometryChanged() const { return geometryChanged; }
    uint32_t TexturesChanged() const { return texturesChanged; }
    uint32_t Pending() const { return pending; }
    const CICompositeComponent& Body(uint32_t i) const { return body[i < 8 ? i : 0]; }
    const CICompositeComponent& Item(uint32_t i) const { return items[i < 8 ? i : 0]; }
    // The geometry list the last rebuild gave the model (inspection), and its length.
    uint32_t GetGeometryList(FileId out[16]) const {
        for (uint32_t i = 0; i < geometryCount; ++i) out[i] = geometryList[i];
        return geometryCount;
    }

    static HModel CreateItemModel(const CICompositePlayer* player, uint32_t itemId, const Vector3& position);
    static FileId GetCompositeGeometry(uint32_t compositeId, const CICompositePlayer* player);

private:
    void BuildBody();
    void SetFace(uint32_t word);
    void SetHair(uint32_t word);
    void ClearItem(uint32_t c);

    uint32_t appearance = 0;
    CICompositeComponent body[8];
    uint32_t geometryFlags[16] = {};
    uint8_t itemOrder[8];
    CICompositeComponent items[8];
    uint16_t geometryChanged = 0xFFFF;
    uint16_t texturesChanged = 0xFFFF;
    uint32_t pending = 0;
    uint16_t bodyVisible = 0xFFFF;
    uint16_t itemVisible = 0xFFFF;
    uint32_t creationFlags = 0;
    uint32_t profession = 0;
    uint32_t sizeIndex = 0;
    uint32_t race = 0;
    uint32_t sex = 0;
    FileId geometryList[16] = {};
    uint32_t geometryCount = 0;
};

// 1 when a character of the profession may wear the composite item (logged refusals).
uint32_t CompositeValidateComposite(uint32_t profession, uint32_t compositeId);
// The component (0-7) of a composite kind, 8 for none.
uint32_t CompositeComponentOfKind(uint32_t kind);
// The skeleton geometry file for the body choice, 0 when there is none.
FileId CompositeGetSkeleton(uint32_t creationFlags, uint32_t race, uint32_t sex, uint32_t profession);
// 1 when race, sex and profession offer a whole body; with log the first missing piece is logged.
uint32_t CompositeCheckBody(uint32_t creationFlags, uint32_t race, uint32_t sex, uint32_t profession, uint32_t log);
// The body choice for an appearance word (substituting when needed); 0 when none exists.
uint32_t CompositeChooseBody(uint32_t appearance, uint32_t creationFlags, uint32_t* race, uint32_t* sex,
                             uint32_t* profession);
float CompositePlayerScale(uint32_t appearance, uint32_t sex, uint32_t profession);
