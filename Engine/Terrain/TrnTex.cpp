// The terrain's texture state: lifecycle, the texture file list with its registry and atlas,
// and the setters that re-queue the live window.
#include "Base/rtl/Log.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnDxtBlend.h"
#include "Engine/Terrain/TrnPrefs.h"
#include "Engine/Terrain/TrnTexSteps.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace ITerrain {

namespace {

const char kSource[] = "TrnTex";

// One value for the whole process, not per terrain: the last TrnTexSetQuality call decides it.
uint32_t s_materialFlags = 384;

// The line argument is the caller's own number, so a failed assertion points to the setter that
// was called.
void CheckTerrain(const CTerrain* t, int line) {
    ED_ASSERT(t != nullptr, kSource, line);
    ED_ASSERT(t->reserved == 0, kSource, line);
}

// Texture names come from map files: only packed file names (content archive) are opened.
uint32_t IsPackedName(const wchar_t* name) {
    // The tests run left to right: a null name stops at the first, and an overlong one never
    // reaches FileIdFromName.
    return name && StrLenW(name) < kFilePackedNameSize && FileIdFromName(name) != 0 ? 1 : 0;
}

// The registry owns the entries, while the atlas list holds plain pointers, several of which may
// name the same entry. Both are emptied together so that no slot keeps a deleted entry.
void ClearRegistry(TrnTex* tex) {
    while (TrnTexFileEntry* e = tex->registry.First()) {
        tex->registry.Remove(e);
        delete e;
    }
    tex->atlas.entries.Truncate(0);
}

// Covers the whole live window. Mode, option and map texture changes pass flag 1; light changes
// pass flag 2.
void Requeue(CTerrain* t, uint32_t flags) { TrnInvalidateRect(t, t->update.window, flags); }

} // namespace

// Hash and comparison must agree: names that StrCompareIW finds equal need the same hash, or Find
// would miss a duplicate.
uint32_t TrnTexFileTraits::HashOf(const Key& key) { return StrHashIW(key); }
bool TrnTexFileTraits::Matches(const TrnTexFileEntry& e, const Key& key) {
    return StrCompareIW(e.name.Data(), key) == 0;
}

void TrnTexCreate(TrnTex* tex) {
    ED_ASSERT(tex != nullptr, kSource, 10);
    DxtEncodeTablesBuild();
    tex->mode = 0;
    tex->option = 0;
    tex->mapTexture = HGrTexture::None;
    tex->ambient = 0.55f;
    tex->diffuse = 0.7f;
    tex->lightColor = 0;
    // 40 degrees in radians, with its cosine and sine precomputed; TrnTexSetLightElevation updates
    // the three together.
    tex->elevation = 0.6981317f;
    tex->cosElevation = 0.76604444f;
    tex->sinElevation = 0.64278761f;
    tex->colors.Truncate(0);
    tex->registry.Init(static_cast<uint32_t>(offsetof(TrnTexFileEntry, link)), 64);
    tex->cells.Seed(0);
    std::memset(tex->cornerCodes, 0, sizeof(tex->cornerCodes));
    tex->codesColumn = tex->codesRow = -1;
    if (PropIsInteractive()) {
        tex->shadowMask.Truncate(0);
        tex->shadowMask.Extend(9248, true);
        tex->lightBuffer.Truncate(0);
        tex->lightBuffer.Extend(65536, true);
    }
    tex->lightImage = tex->lowImage = nullptr;
    for (uint32_t& v : tex->variants) v = 1;
    tex->shiny[0] = 1.0f, tex->shiny[1] = tex->shiny[2] = tex->shiny[3] = 0.0f;
    tex->shinyTexture = HGrTexture::None;
    tex->logged = 0;
    // This also rewrites the process-wide material flags, so creating a terrain affects those
    // already there.
    TrnTexSetQuality(tex, TrnPrefsGet(TrnPrefTerrainQuality));
}

// Handles and image pointers are reset once released, so a second call does not release them
// again.
void TrnTexDestroy(TrnTex* tex) {
    ED_ASSERT(tex != nullptr, kSource, 20);
    if (tex->mapTexture != HGrTexture::None) GrTextureClose(tex->mapTexture);
    if (tex->shinyTexture != HGrTexture::None) GrTextureClose(tex->shinyTexture);
    tex->mapTexture = tex->shinyTexture = HGrTexture::None;
    tex->lightBuffer = Array<uint8_t>();
    tex->shadowMask = Array<uint8_t>();
    TrnTexReleaseImages(tex);
    ClearRegistry(tex);
    tex->atlas.Release();
    tex->colors = Array<uint16_t>();
    tex->specularName = Array<wchar_t>();
    tex->files = Array<wchar_t>();
    tex->fileCount = 0;
}

void TrnTexReleaseImages(TrnTex* tex) {
    if (tex->lightImage) GrImageFree(tex->lightImage);
    if (tex->lowImage) GrImageFree(tex->lowImage);
    tex->lightImage = tex->lowImage = nullptr;
}

uint32_t TrnTexSetFiles(TrnTex* tex, const wchar_t* const* names, uint32_t count) {
    ED_ASSERT(tex != nullptr && (names != nullptr || count == 0), kSource, 30);
    // Refused before anything is changed, so the previous list, registry and atlas stay in use.
    if (count > TrnTexMaxFiles) {
        LogPrintfA(LogProblem, "Terrain: %u texture files, at most %u can be used.", count, TrnTexMaxFiles);
        return 0;
    }
    tex->files.Truncate(0);
    for (uint32_t i = 0; i < count; ++i) {
        // Names are stored end to end, each closed by a zero, with one more zero after the last:
        // "a" and "b" become a, 0, b, 0, 0.
        for (const wchar_t* p = names[i]; *p; ++p) tex->files.Add(*p);
        tex->files.Add(0);
    }
    tex->files.Add(0);
    tex->fileCount = count;
    // The list is set once per terrain: a new list starts a new registry.
    ClearRegistry(tex);
    // Open every packed name for reading, and for writing too when the archive allows it, so
    // that a file can be rewritten once bloated. Other names are never opened.
    Array<HFile> handles;
    handles.Extend(count, true);
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsPackedName(names[i])) continue;
        int error = 0;
        HFile f = FileOpen(names[i], kFileAccessRead, &error);
        if (f == HFile::None) continue;
        // The read handle is kept until the second open succeeds, so a file that refuses writing
        // can still be loaded.
        HFile rw = FileOpen(names[i], kFileAccessRead | kFileAccessWrite, &error);
        if (rw != HFile::None) {
            HandleClose(f);
            f = rw;
        }
        handles[i] = f;
    }
    // At least one slot exists, so index 0 has an entry and a colour even with no files.
    const uint32_t n = count ? count : 1;
    tex->atlas.entries.Truncate(0);
    tex->atlas.entries.Extend(n, true);
    tex->atlas.Reset(n);
    tex->colors.Truncate(0);
    tex->colors.Extend(n, true);
    if (count == 0) {
        auto* e = new TrnTexFileEntry();
        e->CreateSolid();
        tex->registry.Add(e, TrnTexFileTraits::HashOf(e->name.Data()));
        tex->atlas.entries[0] = e;
        tex->atlas.Add(e);
        tex->colors[0] = e->color;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A repeated name shares the entry made for its first use: "a", "b", "a" gives two
        // entries, with slots 0 and 2 pointing to the same one. Names that were not opened still
        // get an entry, loaded with HFile::None.
        TrnTexFileEntry* e = tex->registry.Find(names[i]);
        if (!e) {
            e = new TrnTexFileEntry();
            e->Load(names[i], handles[i]);
            tex->registry.Add(e, TrnTexFileTraits::HashOf(names[i]));
            tex->atlas.Add(e);
        }
        tex->atlas.entries[i] = e;
        tex->colors[i] = e->color;
    }
    // Closed only after the last Load; this also covers the handles of repeated names, which were
    // never passed to Load.
    for (uint32_t i = 0; i < count; ++i)
        if (handles[i] != HFile::None) HandleClose(handles[i]);
    return 1;
}

void TrnTexSetMode(CTerrain* t, uint32_t mode) {
    CheckTerrain(t, 40);
    if (t->tex.mode == mode) return;
    // Flushed on both sides of the change: before it, so tasks queued under the old mode don't
    // meet the new one, and after it, so the re-queued window does not wait for a later update.
    // TrnTexSetOption follows the same order.
    TrnFlushTasks(t);
    t->tex.mode = mode;
    Requeue(t, 1);
    TrnFlushTasks(t);
}

void TrnTexSetOption(CTerrain* t, uint32_t value) {
    CheckTerrain(t, 50);
    if (t->tex.option == value) return;
    TrnFlushTasks(t);
    t->tex.option = value;
    Requeue(t, 1);
    TrnFlushTasks(t);
}

void TrnTexSetMapTexture(CTerrain* t, HGrTexture texture) {
    CheckTerrain(t, 60);
    if (t->tex.mapTexture != HGrTexture::None) GrTextureClose(t->tex.mapTexture);
    // The terrain keeps its own duplicate, closed at the next change or in TrnTexDestroy; the
    // caller still owns the handle it passed. HGrTexture::None leaves the terrain without a map
    // texture.
    t->tex.mapTexture = texture != HGrTexture::None ? GrTextureDuplicate(texture) : HGrTexture::None;
    Requeue(t, 1);
}

void TrnTexSetQuality(TrnTex* tex, uint32_t quality) {
    ED_ASSERT(tex != nullptr, kSource, 70);
    tex->quality = quality;
    // From quality 3 upward the value gains one bit, 8192, on top of the 384 used below that.
    s_materialFlags = quality < 3 ? 384u : 8576u;
}

uint32_t TrnTexMaterialFlags() { return s_materialFlags; }

void TrnTexSetAmbient(CTerrain* t, float value) {
    CheckTerrain(t, 80);
    t->tex.ambient = value;
    Requeue(t, 2);
}

void TrnTexSetDiffuse(CTerrain* t, float value) {
    CheckTerrain(t, 81);
    t->tex.diffuse = value;
    Requeue(t, 2);
}

void TrnTexSetLightElevation(CTerrain* t, float radians) {
    CheckTerrain(t, 82);
    t->tex.elevation = radians;
    t->tex.cosElevation = std::cos(radians);
    t->tex.sinElevation = std::sin(radians);
    Requeue(t, 2);
}

void TrnTexSetLightColor565(CTerrain* t, uint16_t color) {
    CheckTerrain(t, 83);
    // The same 16-bit colour fills both halves of the word: 0x1234 is stored as 0x12341234.
    t->tex.lightColor = uint32_t(color) | uint32_t(color) << 16;
    Requeue(t, 2);
}

void TrnTexSetLightColor(CTerrain* t, uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t r = red, g = green, b = blue;
    uint32_t m = r > g ? r : g;
    if (b > m) m = b;
    // Caps the largest component at 15% of full range, scaling all three alike so their
    // proportions roughly hold. With 255, 128, 0 the factor is 0.15, giving 38, 19, 0. A largest
    // component of 38 or less passes unchanged, so black never reaches the division.
    if (float(m) / 255.0f > 0.15f) {
        const float k = 0.15f * 255.0f / float(m);
        r = MathRoundU(float(r) * k);
        g = MathRoundU(float(g) * k);
        b = MathRoundU(float(b) * k);
    }
    // Adding 128 before dividing by 255 rounds to the nearest step: red 38 becomes 5 of 31 and
    // green 19 becomes 5 of 63.
    const uint32_t c = ((r * 31 + 128) / 255) << 11 | ((g * 63 + 128) / 255) << 5 | (b * 31 + 128) / 255;
    TrnTexSetLightColor565(t, uint16_t(c));
}

void TrnTexSetShiny(TrnTex* tex, const wchar_t* specularName, float strength, float scale, float normalScale,
                    float height) {
    ED_ASSERT(tex != nullptr, kSource, 90);
    // The array order differs from the parameter order: normal scale, height, scale, strength.
    tex->shiny[0] = normalScale, tex->shiny[1] = height, tex->shiny[2] = scale, tex->shiny[3] = strength;
    tex->specularName.Truncate(0);
    // The name is recorded even when it is not a packed one and no texture gets loaded; null
    // leaves it empty.
    if (specularName) {
        for (const wchar_t* p = specularName; *p; ++p) tex->specularName.Add(*p);
        tex->specularName.Add(0);
    }
    if (tex->shinyTexture != HGrTexture::None) GrTextureClose(tex->shinyTexture);
    tex->shinyTexture = HGrTexture::None;
    // The name comes from the map file: only a packed name is loaded.
    if (IsPackedName(specularName)) tex->shinyTexture = GrTextureCreateFromFile(specularName, 0);
    // Without a device the values just stay in the state.
    if (GrDeviceExists()) TrnTexSendShinyConstants(tex);
}

// The pointer leads into the terrain's own array, one colour per file or a single one when there
// are none, and holds only until TrnTexSetFiles or TrnTexDestroy replaces it.
const uint16_t* TrnTexGetColors(const CTerrain* t, uint32_t* count) {
    CheckTerrain(t, 100);
    if (count) *count = t->tex.colors.Count();
    return t->tex.colors.Data();
}

} // namespace ITerrain
