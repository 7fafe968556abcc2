// BkArt: see BkArt.h.
#include "Ui/Book/BkArt.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTex.h"
#include "Ui/Book/BkTest.h"

namespace {

// Keeps one heap-allocated set of materials, one entry per art slot, beside a static table giving
// each slot's size, file id and the book kinds that use it. BkArtLoad replaces the set for a kind,
// and BkArtGet then hands out duplicated handles, so a caller's close leaves the set's own handle
// open. The set hangs on a single global, so loading one kind drops the kind loaded before. Size
// and file id queries read only the table and work without a set.
constexpr char kSource[] = "BkArt";

struct ArtRow {
    uint32_t width, height;
    // Bit k is set when book kind k uses the slot. No row carries bit 2, so a load for kind 2
    // gives a set with every slot unloaded.
    uint32_t kindMask;
    uint32_t fileId;
};

constexpr ArtRow kArt[kBkArtSlotCount] = {
    {256, 512, 1u << 1, 332762},
    {128, 512, 1u << 1, 329763},
    {64, 64, 1u << 1, 335309},
    {256, 512, 1u << 0, 329742},
    {256, 512, 1u << 0, 329744},
    {128, 128, 1u << 0, 329765},
    {256, 512, (1u << 0) | (1u << 1), 329746},
    {512, 512, 1u << 3, 329768},
    {128, 512, 1u << 0, 332766},
    {128, 512, 1u << 0, 332768},
    {64, 64, 1u << 0, 332770},
};

struct ArtSet {
    HGrMaterial materials[kBkArtSlotCount];
    // True also when the file failed to load; that slot then has a None material, which tells it
    // from a slot the kind does not use.
    bool loaded[kBkArtSlotCount];
};

ArtSet* g_set = nullptr;

} // namespace

HGrMaterial BkArtMaterialCreate(const wchar_t* file, uint32_t sortOperation) {
    const HGrTexture texture = GrTextureCreateFromFile(file, 0x30);
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const uint32_t op = 7;
    const HGrMaterial material = GrMaterialCreate(1, &texture, &op, &sortOperation, nullptr, nullptr, 0x3E0, 0);
    // Closed whether or not the material was created, so the caller has only the material to
    // close.
    GrTextureClose(texture);
    return material;
}

HGrMaterial BkArtMaterialCreateFromFileId(uint32_t fileId, uint32_t sortOperation) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(fileId, name);
    return BkArtMaterialCreate(name, sortOperation);
}

void BkArtRelease() {
    if (!g_set) return;
    for (HGrMaterial m : g_set->materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    MemFree(g_set);
    g_set = nullptr;
}

void BkArtLoad(uint32_t kind) {
    ED_ASSERT(kind <= 3, kSource, 150);
    BkArtRelease();
    g_set = static_cast<ArtSet*>(MemAlloc(sizeof(ArtSet), 0, kSource, 151));
    for (uint32_t slot = 0; slot < kBkArtSlotCount; ++slot) {
        // Set ahead of the skip below, so unused slots hold None and BkArtRelease passes over
        // them.
        g_set->materials[slot] = HGrMaterial::None;
        g_set->loaded[slot] = (kArt[slot].kindMask >> kind) & 1u;
        if (!g_set->loaded[slot]) continue;
        g_set->materials[slot] = BkArtMaterialCreateFromFileId(kArt[slot].fileId);
        if (g_set->materials[slot] == HGrMaterial::None)
            LogPrintfA(LogProblem, "Book: art %u (file %u) did not load\n", unsigned(slot), unsigned(kArt[slot].fileId));
    }
}

bool BkArtIsLoaded() { return g_set != nullptr; }

HGrMaterial BkArtGet(uint32_t slot) {
    ED_ASSERT(g_set != nullptr, kSource, 250);
    ED_ASSERT(slot < kBkArtSlotCount, kSource, 198);
    if (!g_set || slot >= kBkArtSlotCount) return HGrMaterial::None;
    ED_ASSERT(g_set->loaded[slot], kSource, 199);
    const HGrMaterial m = g_set->materials[slot];
    return m != HGrMaterial::None ? HGrMaterial(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))) : HGrMaterial::None;
}

void BkArtGetSize(uint32_t slot, float out[2]) {
    ED_ASSERT(slot < kBkArtSlotCount, kSource, 258);
    out[0] = slot < kBkArtSlotCount ? float(kArt[slot].width) : 0.0f;
    out[1] = slot < kBkArtSlotCount ? float(kArt[slot].height) : 0.0f;
}

uint32_t BkArtFileId(uint32_t slot) { return slot < kBkArtSlotCount ? kArt[slot].fileId : 0; }

// With the 64 by 64 corner art, a right page ending at x 512 gets x 448 to 512, and a left page
// starting at 0 gets -4 to 60. Both start 2 units above rect.y1.
void BkArtCornerQuad(uint32_t left, const FrameRect& rect, FrameRect* out, FramePoint uv[2]) {
    float size[2];
    BkArtGetSize(kBkArtCorner, size);
    out->y1 = rect.y1 + 2;
    out->y2 = rect.y1 + size[1] + 2;
    uv[0] = FramePoint{0, 0};
    uv[1] = FramePoint{1, 1};
    if (left) {
        // Mirrored: the mark's outer edge at the left page's outer edge.
        out->x1 = rect.x1 - 4;
        out->x2 = rect.x1 - 4 + size[0];
        uv[0].x = 1;
        uv[1].x = 0;
    } else {
        out->x1 = rect.x2 - size[0];
        out->x2 = rect.x2;
    }
}

void BkArtDrawCorner(FrameId frame, uint32_t left, const FrameRect& rect) {
    const HGrMaterial m = BkArtGet(kBkArtCorner);
    if (m == HGrMaterial::None) return;
    FrameRect r{};
    FramePoint uv[2];
    BkArtCornerQuad(left, rect, &r, uv);
    FrameAddImage(frame, r, m, uv[0], uv[1], 1, nullptr);
    // Gives back the reference BkArtGet made for this call; the set keeps its own.
    GrMaterialClose(m);
}
