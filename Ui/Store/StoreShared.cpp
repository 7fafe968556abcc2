// StoreShared: see StoreShared.h.
#include "Ui/Store/StoreShared.h"

#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiApi.h"

namespace {

// The product codes of entries 0 to 99.
constexpr uint8_t kProductCodes[100] = {
    1,  1,  1,  1,  1,  1,  15, 2,  2,  2,  2,  2,  2,  16, 13, 17, 23, 21, 32, 3,  // 0-19
    4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 22, 18, 18, 18, 18, 18, 18, 19, 19, 19, // 20-39
    19, 19, 19, 20, 20, 20, 20, 20, 20, 24, 25, 26, 27, 28, 29, 30, 33, 35, 38, 39, // 40-59
    36, 37, 41, 40, 42, 43, 44, 45, 46, 47, 48, 50, 49, 51, 52, 53, 54, 55, 56, 57, // 60-79
    59, 61, 62, 64, 58, 60, 63, 65, 66, 67, 68, 69, 70, 71, 72, 73, 75, 74, 76, 77, // 80-99
};

constexpr uint32_t kClickSound = 175330;

} // namespace

uint32_t StoreEntryProductCode(uint32_t entry) { return entry < 100 ? kProductCodes[entry] : 31; }

HGrMaterial StoreMaterialCreate(const wchar_t* textureName, int dimmed) {
    const HGrTexture texture = GrTextureCreateFromFile(textureName, dimmed ? 0x70 : 0x30);
    if (dimmed) GrTextureAdjustColor(texture, 0.0f, 1.0f, 0.0f, 0.3f, 0.8f);
    const uint32_t operation = 7, textureFlags = 18;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &operation, &textureFlags, nullptr, nullptr, 0x3E0, 0);
    GrTextureClose(texture);
    return material;
}

void StorePlayClickSound() { UiSoundPlay(UiFileName(kClickSound), false); }
