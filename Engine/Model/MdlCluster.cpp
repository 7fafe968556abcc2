// Cluster models: the geometry checks, the level-1 geoset and the shared texture table.
#include "Engine/Model/MdlCluster.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlLoad.h"
#include "Os/OsPath.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const char kSource[] = "MdlCluster";
constexpr uint32_t kPathChars = 260;

template <class T>
T At(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The characters before a path's file-name part (after the last "/", "\" or ":"), a leading
// UNC root skipped.
uint32_t DirLength(const std::wstring& path) {
    // The scan starts behind a leading pair of slashes, yet the result counts from the start of
    // the string: "\\srv\a.mdl" gives 6, "a/b/c.mdl" gives 4 and a bare file name gives 0.
    size_t start = 0;
    if (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/')) start = 2;
    uint32_t length = 0;
    for (size_t i = start; i < path.size(); ++i)
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':') length = uint32_t(i + 1);
    return length;
}

struct TextureEntry {
    std::wstring base;
    uint32_t dirLength;
    std::wstring texture;
};

// The table's index for (model name, texture name); path receives the file to load when the
// entry is new (else it is emptied).
uint32_t TextureIndex(std::vector<TextureEntry>* table, const wchar_t* model, const wchar_t* texture,
                      std::wstring* path) {
    // A relative texture name is resolved against the model's directory and an absolute one
    // against its own, so the directory part of base says where the texture comes from.
    const std::wstring base = PathIsRelative(texture) ? model : texture;
    const uint32_t length = DirLength(base);
    path->clear();
    for (uint32_t i = 0; i < table->size(); ++i) {
        const TextureEntry& e = (*table)[i];
        // Directory length, texture name and directory prefix must agree, ignoring case. The same
        // relative name used by models in two directories therefore gets two entries.
        if (e.dirLength == length && !StrCompareIW(e.texture.c_str(), texture) &&
            (!length || !StrCompareIW(e.base.c_str(), base.c_str(), length)))
            return i;
    }
    table->push_back({base, length, texture});
    if (!length) {
        *path = texture;
    } else {
        wchar_t dir[kPathChars], full[kPathChars];
        PathGetDir(dir, base.c_str(), kPathChars);
        PathCombine(full, dir, texture, kPathChars);
        *path = full;
    }
    return uint32_t(table->size() - 1);
}

bool Drawable(const ModelGeometry* g) {
    return !g->geosetRecords.empty() || g->emitterCount || !g->clothRecords.empty() || g->lightningCount ||
           g->streakCount;
}

} // namespace

// On success both pointers borrow from the geometry's own strings, so they are valid only while
// the caller keeps the geometry alive.
uint32_t GetClusterInfo(const ModelGeometry* g, const wchar_t** name, const wchar_t** texture) {
    *name = nullptr;
    *texture = nullptr;
    const std::wstring shown = MdlShownName(g->name.c_str());
    bool ok = g->geosetRecords.size() == 1 && g->texGroups.size() + g->binMaterials.size() == 1 && !g->texBlitFlag &&
              !g->binBlitFlag && !g->textureNames.empty();
    // These limits apply to a texture group; a geometry whose single material is a binary one
    // skips them. The group may set no material bit but 0x80, and its first reference no flag but
    // 0x40000, with texture operation 7.
    if (ok && !g->texGroups.empty()) {
        const ModelTexGroup& t = g->texGroups[0];
        ok = !(t.materialWord & ~0x80u) && t.refCount >= 1 && t.firstRef < g->texRefs.size();
        if (ok) {
            const ModelTexRef& r = g->texRefs[t.firstRef];
            ok = !(r.flags & ~0x40000u) && r.textureOp == 7;
        }
        if (ok && !(t.materialWord & 0x80))
            LogPrintfA(LogInfo, "ClusterModel '%S' doesn't use GR_MATERIAL_DISABLE_CULLING", shown.c_str());
    }
    if (!ok) {
        LogPrintfA(LogProblem, "Model: GetClusterInfo failed on '%S' %s", shown.c_str(), "(undefined)");
        return 0;
    }
    *name = g->name.c_str();
    *texture = g->textureNames[0].c_str();
    return 1;
}

HGrGeoset ModelGetClusterGeoset(ModelGeometry* g) {
    if (g->geosetRecords.size() != 1 || !ModelMakeLevelGeosets(g)) return HGrGeoset::None;
    // The geometry's graphics keep their own handle to this geoset. The caller gets a duplicate,
    // which stays valid after the geometry is released.
    const HGrGeoset level1 = ModelGeometryGraphicsOf(g)->levels[0];
    return HGrGeoset(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(level1))));
}

void ModelLoadClusterModels(uint32_t count, const wchar_t* const* names, HGrGeoset* geosets, uint32_t* textureCount,
                            uint32_t* textureIndices, HGrTexture* textures, uint32_t* flags) {
    ED_ASSERT(count > 0 && names && geosets && textureCount && textureIndices && textures && flags, kSource, 10);
    // Every file is opened first (building any missing expanded stream), then loaded.
    std::vector<HFile> files(count, HFile::None);
    for (uint32_t i = 0; i < count; ++i) {
        ED_ASSERT(names[i] != nullptr, kSource, 11);
        files[i] = ModelFileOpenBloated(names[i], kFileAccessRead);
    }
    std::vector<ModelGeometry*> loaded(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        if (files[i] == HFile::None) continue;
        ModelGeometry* g = nullptr;
        ModelFileLoad(names[i], &g, nullptr, nullptr);
        HandleClose(files[i]);
        if (!g) continue;
        // This reference keeps the geometry in memory through the texture pass, which reads its
        // strings and geoset bytes; the last loop of the function gives it back.
        ModelCacheAddRef(g);
        if (!Drawable(g)) {
            ModelCacheRelease(g, 1);
            continue;
        }
        loaded[i] = g;
    }
    std::vector<TextureEntry> table;
    for (uint32_t i = 0; i < count; ++i) {
        textureIndices[i] = 0;
        ModelGeometry* g = loaded[i];
        const wchar_t *name, *texture;
        // A model skipped here leaves its geoset and flags untouched, which is why the caller must
        // pass zero-filled arrays.
        if (!g || !GetClusterInfo(g, &name, &texture)) continue;
        geosets[i] = ModelGetClusterGeoset(g);
        std::wstring path;
        const uint32_t index = TextureIndex(&table, name, texture, &path);
        textureIndices[i] = index;
        // A path comes back only for a new table entry, so a texture shared by several models is
        // created once. The table grows by at most one entry per model, which keeps index below
        // count.
        if (!path.empty()) textures[index] = GrTextureCreateFromFile(path.c_str(), 2);
        // The record is copied out because its place in the byte array need not be aligned for the
        // structure.
        const MdlGeoset h = At<MdlGeoset>(g->geosets.data() + g->geosetRecords[0].offset);
        flags[i] = ((h.fvf & 0x300) ? 2u : 0u) | ((g->flags & kModelGeoFlagModel1000) ? 1u : 0u);
    }
    *textureCount = uint32_t(table.size());
    for (uint32_t i = uint32_t(table.size()); i < count; ++i) textures[i] = HGrTexture::None;
    for (ModelGeometry* g : loaded)
        if (g) ModelCacheRelease(g, 1);
}
