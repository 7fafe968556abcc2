// CpsComponent: the pieces of a player composite and how they are painted. A component holds
// what one composite contributes to a player's look (its geometry file, up to four textures
// and two dye colours); blitting copies its textures into the regions it owns in the model's
// three composite textures (blit id 0 skin, 1 armor, 2 emblem), dyeing them on the way. Also
// the composite textures themselves, the player model and the emblem (tabard) texture.
// Main thread only.
#pragma once

#include "Base/rtl/File.h"
#include "Base/rtl/RtlMath.h"
#include "Const/ConstGameTypes.h"
#include "Const/ConstItem.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Model/MdlApi.h"

#include <cstdint>

constexpr uint32_t kCompositeComponents = 8;
constexpr uint32_t kCompositeNoComponent = 8;
constexpr FileId kCompositeDefaultCubeFile = 296939;

// Component flags.
enum CompositeComponentFlags : uint32_t {
    kCpsCompArmorDyed = 0x1,
    kCpsCompSkinDyed = 0x2,
    kCpsCompHalf = 0x8,
    kCpsCompOverlay = 0x10,
    kCpsCompSynthShift = 5, // bits 5-8: texture 0-3 stands in for a missing full-resolution file
    kCpsCompSynthMask = 0x1E0,
};

// A dye colour: the five arguments of the renderer's colour adjustment.
class CICompositeColor {
public:
    explicit CICompositeColor(const ConstColorAdjust& adjust) : values(adjust) {}
    virtual ~CICompositeColor() = default;
    virtual void Apply(HGrTexture texture) const;
    ConstColorAdjust values;
};

class CICompositeComponent {
public:
    CICompositeComponent() = default;
    ~CICompositeComponent() { Clear(); }
    CICompositeComponent(const CICompositeComponent&) = delete;
    CICompositeComponent& operator=(const CICompositeComponent&) = delete;

    void Clear();
    // Loads the composite's geometry and textures for the sex; the colours stay. pending (may
    // be null) receives 1 when a texture stands in for a missing full-resolution file. An
    // unknown composite id is logged and leaves the component empty.
    void Set(uint32_t compositeId, uint32_t sex, uint32_t sizeIndex, uint32_t* pending);
    FileId GetGeometry(uint32_t* overlay) const;
    // Retries the stand-in textures; still (may be null) receives whether any remains.
    void PollPending(uint32_t* still);
    void SetArmorColor(const ConstDyeRecord& record);
    void SetSkinColor(const ConstDyeRecord& record);
    void SetDyeColor(const ConstColorAdjust& adjust);
    // Drops both colours (the textures are blitted undyed).
    void ClearColors();
    void Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component, uint32_t sizeIndex) const;

    uint32_t CompositeId() const { return compositeId; }
    uint32_t Flags() const { return flags; }
    HGrTexture Texture(uint32_t i) const { return i < 4 ? textures[i] : HGrTexture::None; }
    const CICompositeColor* ArmorColor() const { return armorColor; }
    const CICompositeColor* SkinColor() const { return skinColor; }

private:
    uint32_t flags = 0;
    uint32_t fileBase = 0;
    uint32_t compositeId = 0;
    FileId geometry = 0;
    HGrTexture textures[4] = {}; // armor texture, armor dye mask, skin texture, skin dye mask
    CICompositeColor* armorColor = nullptr;
    CICompositeColor* skinColor = nullptr;
};


// The rectangles {left, top, right, bottom} (full resolution) a component owns in the
// composite texture of a blit id: at most max written, the number returned.
using CompositeRectsProc = uint32_t (*)(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                                        ImgRect* out, uint32_t max);
uint32_t CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component, ImgRect* out,
                           uint32_t max);
// The full-resolution size of a blit id's texture (0 x 0 beyond 2), and its pixel format.
ImgSize CompositeBlitSize(uint32_t blitId);
ImgFormat CompositeBlitFormat(uint32_t blitId);
// The component's bounds at the size index: the union of its rectangles divided by the size
// divisor; inverted (left > right) when it has none.
ImgRect CompositeComponentBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                                 uint32_t sizeIndex);
// The size of the temporary of a dyed blit through a mask over bounds of that size.
ImgSize CompositeDyeTemporarySize(uint32_t width, uint32_t height);
// The emblem symbol's x position on an emblem texture of that width.
uint32_t CompositeEmblemSymbolX(uint32_t textureWidth, uint32_t sizeIndex);

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t sizeIndex, uint32_t textureFlags);
HModel CompositeCreatePlayerModel(FileId skeleton, uint32_t sizeIndex, const Vector3& position, uint32_t modelFlags);
void CompositeBlitComponent(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                            uint32_t component, uint32_t sizeIndex, uint32_t blitFlags);
void CompositeBlitDyed(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                       uint32_t component, uint32_t sizeIndex, uint32_t blitFlags, const CICompositeColor& colour,
                       HGrTexture mask);
// Paints the emblem into target: team colour 0 = none, tabard null = none (one of them given).
void CompositeComposeEmblem(HGrTexture target, uint32_t sizeIndex, uint32_t teamColor, const GuildTabard* tabard);

// Closes a texture reference (None: nothing).
void CompositeCloseTexture(HGrTexture& texture);
