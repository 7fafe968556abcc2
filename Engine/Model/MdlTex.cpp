// The model-effects tables, the effect set of an instance and the white texture.
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexSets.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/Tmet.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Holds the two model-effects tables and the textures made from them, and packs an instance's
// effect ids into one word. Loading a table releases its old contents, reads the file, fixes the
// art root, then makes one texture per texture entry and one per colour entry. Users index those
// vectors with numbers taken from the file's header, so header and vectors have to be filled and
// emptied together. The packed word serves elsewhere as the key under which effects and material
// sets are looked up.
ModelEffectTable g_tables[2];
std::wstring g_artRoot;

// A file name as the log shows it: a packed file id as its number.
std::wstring ShownName(const wchar_t* name) {
    if (const FileId id = FileIdFromName(name)) {
        wchar_t b[16];
        std::swprintf(b, 16, L"%#08x", unsigned(id));
        return b;
    }
    return name;
}

void SetArtRoot() {
    const char* env = std::getenv("ArtRoot");
    std::wstring root;
    if (env)
        for (const char* p = env; *p; ++p) root.push_back(wchar_t(uint8_t(*p)));
    else
        root = L"C:\\art\\";
    // Bytes of the variable are widened one to one, without a code page. The cut leaves room for
    // the terminator in a buffer of kTmetPathChars.
    if (root.size() > kTmetPathChars - 1) root.resize(kTmetPathChars - 1);
    g_artRoot = root;
}

} // namespace

const std::wstring& ModelArtRoot() {
    return g_artRoot;
}

ModelEffectTable* ModelEffectTableOf(uint32_t index) {
    return index < 2 ? &g_tables[index] : nullptr;
}

bool ModelEffectsInitialize(ModelEffectTable* table, const wchar_t* name) {
    if (!table || !name) return false;
    ModelEffectsRelease(table);
    uint8_t* header = nullptr;
    if (!TmetRead(name, table, &header)) {
        LogPrintfA(LogProblem, "ModelEffectsInitialize() failed on file '%S'", ShownName(name).c_str());
        table->header = nullptr;
        table->bytes.clear();
        return false;
    }
    table->header = header;
    ModelConvertEffectsEntries(header);
    // The root must be set before the loop joins relative paths to it. A load that failed above
    // leaves the earlier root in place.
    SetArtRoot();
    const bool byId = TmetById(header);
    for (uint32_t i = 0; i < TmetTextureCount(header); ++i) {
        wchar_t path[kTmetPathChars + 1] = {};
        if (byId) {
            FileIdToName(TmetTextureId(header, i), path);
        } else {
            const std::wstring relative = TmetTexturePath(header, i);
            PathCombine(path, g_artRoot.c_str(), relative.c_str(), kTmetPathChars);
        }
        // The result is pushed even when it is None, so that textures[i] stays the texture of
        // header entry i; ModelEffectsRelease skips such entries.
        table->textures.push_back(GrTextureCreateFromFile(path, 0));
    }
    for (uint32_t i = 0; i < TmetColourCount(header); ++i) {
        const Color32 colour = TmetColour(header, i);
        table->colours.push_back(GrTextureCreateSolid(&colour));
    }
    return true;
}

void ModelEffectsRelease(ModelEffectTable* table) {
    if (!table) return;
    for (HGrTexture t : table->textures)
        if (t != HGrTexture::None) GrTextureClose(t);
    for (HGrTexture t : table->colours)
        if (t != HGrTexture::None) GrTextureClose(t);
    table->textures.clear();
    table->colours.clear();
    table->header = nullptr;
    table->bytes.clear();
}

void ModelEffectsLoad(uint32_t fileId, const wchar_t* path) {
    ModelEffectsRelease(&g_tables[0]);
    ModelEffectsRelease(&g_tables[1]);
    if (fileId) {
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(fileId, name);
        ModelEffectsInitialize(&g_tables[0], name);
    }
    if (path) ModelEffectsInitialize(&g_tables[1], path);
}

// Ids 5 and 3 are the word 0x00000305. Adding 4 stops at p = 1, moves 3 up and gives 5, 4, 3, 0,
// which is 0x00030405. Adding 6 to the full set 9, 7, 5, 3 gives 9, 7, 6, 5.
uint32_t ModelEffectSetAdd(uint32_t word, uint32_t effectId) {
    uint8_t e[4];
    for (uint32_t i = 0; i < 4; ++i) e[i] = uint8_t(word >> (8 * i));
    if (!effectId || effectId > 255) return word;
    // The first entry not greater than the id (the entries descend).
    uint32_t p = 0;
    while (p < 4 && e[p] > effectId) ++p;
    if (p == 4 || e[p] == effectId) return word;
    // Copies from the top down, so an entry is moved before it is overwritten.
    for (uint32_t i = 3; i > p; --i) e[i] = e[i - 1];
    e[p] = uint8_t(effectId);
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
}

// Closes the gap to keep the order: 4 taken from 0x00030405 leaves 0x00000305. Id 0 matches
// nothing, since 0 marks unused entries.
uint32_t ModelEffectSetRemove(uint32_t word, uint32_t effectId) {
    uint8_t e[4];
    for (uint32_t i = 0; i < 4; ++i) e[i] = uint8_t(word >> (8 * i));
    uint32_t p = 0;
    while (p < 4 && (e[p] != effectId || !effectId)) ++p;
    if (p == 4) return word;
    for (uint32_t i = p; i < 3; ++i) e[i] = e[i + 1];
    e[3] = 0;
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | uint32_t(e[3]) << 24;
}

HGrTexture ModelCreateWhiteTexture(uint32_t textureFlags) {
    // Both endpoints 0xFFFF, every index 2: opaque white in either block mode.
    alignas(4) uint8_t block[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    // The levels are 4 x 4, 2 x 2 and 1 x 1; a DXT1 level takes at least one whole block, so one
    // block serves all three.
    uint8_t* levels[4] = {block, block, block, nullptr};
    return GrTextureCreateFromImage(reinterpret_cast<ImgMipChain*>(levels), ImgFormat::Dxt1, {4, 4}, 3, textureFlags);
}

void ModelTexShutdown() {
    ModelTexReleaseDefaults();
    ModelEffectsRelease(&g_tables[0]);
    ModelEffectsRelease(&g_tables[1]);
    ModelMaterialCacheFlush();
}

void ModelFlushMaterialCaches() {
    ModelTexShutdown();
}
