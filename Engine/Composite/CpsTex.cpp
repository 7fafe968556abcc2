// CpsTex: UI pictures of models and composite items.
#include "Engine/Composite/CpsTex.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Riff.h"
#include "Const/ConstItem.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlTex.h"

#include <cstring>

namespace {

constexpr uint32_t kUiTextureFlags = 0x70;
constexpr uint32_t kUiMaskFlags = 2;
constexpr uint32_t kItemComposite = 0x4;
constexpr uint32_t kStreamPicture = 1;
constexpr uint32_t kStreamMask = 12;

uint32_t Word(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void LoadById(FileId id, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask, uint32_t maskFlags) {
    if (!FileExistsId(HArchive::None, id, kStreamPicture) && !IMdlDecompUnpackUiImpostor(id)) return;
    wchar_t name[64];
    if (texture && FileExistsId(HArchive::None, id, kStreamPicture)) {
        FileIdToNameEx(id, kStreamPicture, name);
        *texture = GrTextureCreateFromFile(name, textureFlags);
    }
    if (mask && FileExistsId(HArchive::None, id, kStreamMask)) {
        FileIdToNameEx(id, kStreamMask, name);
        *mask = GrTextureCreateFromFile(name, maskFlags);
    }
}

void LoadByPath(const wchar_t* name, HGrTexture* texture, uint32_t textureFlags) {
    int error = 0;
    HFile file = FileOpen(name, kFileAccessRead, &error);
    if (file == HFile::None) return;
    uint32_t size = 0;
    const void* data = FileReadAll(file, &size);
    if (data) {
        const uint32_t type = RiffGetType(size, data);
        if (type == 2 || type == 5) {
            HRiff riff = RiffOpen(0, size, data);
            if (riff != HRiff::None) {
                uint32_t chunkSize = 0;
                const void* chunk = RiffGetChunk(riff, kCompositeUiChunk, &chunkSize);
                uint32_t imageSize = 0;
                const uint8_t* image =
                    chunk ? CompositeUiChunkImage(static_cast<const uint8_t*>(chunk), chunkSize, &imageSize) : nullptr;
                if (image && texture) {
                    ImgMipChain* decoded = nullptr;
                    ImgFormat format{};
                    ImgSize imageDims{0, 0};
                    uint32_t levels = 0;
                    if (GrImageLoadMemory(imageSize, image, &decoded, nullptr, &format, &imageDims, &levels) &&
                        decoded) {
                        *texture = GrTextureCreateFromImage(decoded, format, imageDims, ImgMemCountLevels(decoded),
                                                            textureFlags | kGrTexOwnImage);
                    } else {
                        LogPrintfA(LogProblem, "LoadUiTexture(): the picture of a model file does not decode.");
                        *texture = ModelCreateWhiteTexture(kGrTexModifiable);
                    }
                } else if (chunk && !image) {
                    LogPrintfA(LogProblem, "LoadUiTexture(): the picture chunk of a model file is damaged.");
                }
                if (chunk) RiffReleaseChunk(riff, kCompositeUiChunk);
                RiffClose(riff);
            }
        }
        FileReleaseData(file, data);
    }
    HandleClose(reinterpret_cast<HandleRecord*>(file));
}

} // namespace

const uint8_t* CompositeUiChunkImage(const uint8_t* chunk, uint32_t size, uint32_t* imageSize) {
    *imageSize = 0;
    if (!chunk || size < 16) return nullptr;
    if (Word(chunk) != 1 || Word(chunk + 8) != 1) return nullptr;
    const uint32_t offset = Word(chunk + 12);
    if (offset < 16 || offset > size) return nullptr;
    *imageSize = size - offset;
    return chunk + offset;
}

void LoadUiTexturePair(const wchar_t* name, HGrTexture* texture, uint32_t textureFlags, HGrTexture* mask,
                       uint32_t maskFlags) {
    if (texture) *texture = HGrTexture::None;
    if (mask) *mask = HGrTexture::None;
    if (!name || !name[0]) return;
    const FileId id = FileIdFromName(name);
    if (id) LoadById(id, texture, textureFlags, mask, maskFlags);
    else LoadByPath(name, texture, textureFlags);
}

HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t color, uint32_t dye) {
    const uint32_t asked = id;
    if (itemFlags & kItemComposite) id = id ? CICompositePlayer::GetCompositeGeometry(id, CompositeCurrentPlayer()) : 0;
    if (!id || id >= 0x80000000u) {
        LogPrintfA(LogProblem, "LoadUiTexture(): Composite %u does not have geometry.", asked);
        const Color32 white = 0xFFFFFFFFu;
        return GrTextureCreateSolid(&white);
    }
    wchar_t name[64];
    CompositeFileIdToName(id, name, 64);
    HGrTexture texture = HGrTexture::None, mask = HGrTexture::None;
    LoadUiTexturePair(name, &texture, kUiTextureFlags, &mask, kUiMaskFlags);
    if (texture == HGrTexture::None) {
        CompositeCloseTexture(mask);
        CompositeFileIdToName(kCompositeUiFallbackPicture, name, 64);
        texture = GrTextureCreateFromFile(name, kUiTextureFlags);
        CompositeFileIdToName(kCompositeUiFallbackMask, name, 64);
        mask = GrTextureCreateFromFile(name, kUiTextureFlags);
        LogPrintfA(LogProblem, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", id);
    }
    if (mask == HGrTexture::None) return texture;
    if (ConstItemColorIsDefault(color, itemFlags)) {
        CompositeCloseTexture(mask);
        return texture;
    }
    ConstColorAdjust a{};
    ConstItemColorGet(color, itemFlags, dye, &a);
    HGrTexture copy = GrTextureDuplicate(texture);
    GrTextureAdjustColor(copy, a.brightness, a.contrast, a.hue, a.saturation, a.value);
    GrTextureBlt(copy, {0, 0}, mask, 4);
    HGrTexture result = GrTextureCreate(ImgFormat::Dxt3, {64, 64}, 0, kUiTextureFlags);
    GrTextureBlt(result, {0, 0}, texture, 0);
    GrTextureBlt(result, {0, 0}, copy, 3);
    CompositeCloseTexture(texture);
    CompositeCloseTexture(copy);
    CompositeCloseTexture(mask);
    return result;
}
