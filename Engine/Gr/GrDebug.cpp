// GrDebug: debug textures, materials and the override objects of modes 2-5.
#include "Engine/Gr/GrDebug.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgDxt.h"
#include "Engine/Img/ImgMem.h"

#include <vector>

namespace {

// Builds the reference-counted override for one debug mode: solid-colour textures are made first,
// materials are created from them, and each material's draw info is copied next to its handle. The
// local texture handles are closed once the materials exist, so the object itself owns materials
// alone. A static initializer puts the builder into the hook table.
constexpr char kSource[] = "GrDebug";

// A 4 x 4 single-level DXT1 texture of one colour.
HGrTexture DebugTexture(Color32 color) {
    // One 4 x 4 DXT1 block takes 64 bits, so these two words are the whole image.
    uint32_t block[2];
    ImgDxtEncodeSolidColor(block, color & 0x00FFFFFFu, true);
    uint8_t* levels[2] = {reinterpret_cast<uint8_t*>(block), nullptr};
    return GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Dxt1, {4, 4}, 1, 0);
}

void Fill(GrDebugEntry* e, HGrMaterial material) {
    ED_ASSERT(material != HGrMaterial::None, kSource, 10);
    GrMaterialDrawInfo info;
    GrMaterialGetDrawInfo(GrMaterialFromHandle(material), &info);
    *e = {material, info.textureListId, info.implId, info.implState, info.flags};
}

// A debug material of one or two textures; flags 0x100 for the first of a pair, 0x180 for the second.
HGrMaterial DebugMaterial(uint32_t count, const HGrTexture* textures, uint32_t flags) {
    static const uint32_t ops[2] = {0, 1};
    return GrMaterialCreate(count, textures, ops, nullptr, nullptr, nullptr, flags, 0);
}

} // namespace

// Looks no further than entryCount, so an entry filled beyond that count would keep its material
// open.
GrDebugOverrideObject::~GrDebugOverrideObject() {
    for (uint32_t i = 0; i < entryCount; ++i)
        if (entries[i].material != HGrMaterial::None) GrMaterialClose(entries[i].material);
}

GrDebugOverride* GrDebugCreateOverride(uint32_t mode) {
    ED_ASSERT(mode >= 2 && mode <= 5, kSource, 20);
    auto* o = new ("GrDebug", 21) GrDebugOverrideObject();
    o->AddRef();
    std::vector<HGrTexture> textures;
    switch (mode) {
    case 2:
    case 3: {
        o->clearFlag = 1;
        HGrTexture grey = DebugTexture(0xFF202020);
        // The grey texture is listed once although pair names it twice, because the loop at the
        // end closes one handle per list element.
        textures.push_back(grey);
        const HGrTexture pair[2] = {grey, grey};
        // Mode 2 uses pair[0] alone; mode 3 gives the material the same grey twice.
        const uint32_t count = mode == 2 ? 1 : 2;
        Fill(&o->entries[0], DebugMaterial(count, pair, 0x100));
        Fill(&o->entries[1], DebugMaterial(count, pair, 0x180));
        o->entryCount = 2;
        break;
    }
    case 4: {
        const HGrTexture pair[2] = {DebugTexture(0xFFE0E0FF), DebugTexture(0xFF303040)};
        textures.assign(pair, pair + 2);
        Fill(&o->entries[0], DebugMaterial(2, pair, 0x100));
        Fill(&o->entries[1], DebugMaterial(2, pair, 0x180));
        o->entryCount = 2;
        break;
    }
    default: {
        static const Color32 colors[6] = {0xFFE0E0E0, 0xFF00A0FF, 0xFFFF0000, 0xFFFF0000, 0xFFE000E0, 0xFFE000E0};
        for (uint32_t i = 0; i < 6; ++i) {
            HGrTexture t = DebugTexture(colors[i]);
            textures.push_back(t);
            // Even entries start a pair and odd ones complete it: 0 with 1, 2 with 3, 4 with 5.
            Fill(&o->entries[i], DebugMaterial(1, &t, (i & 1) ? 0x180 : 0x100));
        }
        o->entryCount = 6;
        break;
    }
    }
    // The materials hold the textures now.
    for (HGrTexture t : textures) GrTextureClose(t);
    return o;
}

void GrDebugInstall() {
    GrHooksGet().debugCreateOverride = &GrDebugCreateOverride;
}

namespace {
const bool s_installed = [] {
    GrDebugInstall();
    return true;
}();
} // namespace
