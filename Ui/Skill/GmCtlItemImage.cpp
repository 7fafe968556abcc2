/*
 * Draws an item slot as a stack of up to ten textured quads: background, icon, frame, overlay, key
 * label and digits. Materials and geometry are built once for the class and shared, while an
 * ItemImage holds the models and state of one frame. Control messages change that state and
 * invalidate the frame; Draw turns it into models and notes what it showed in `drawn`, which
 * GmCtlItemImageRead fetches. If the icon's file has not arrived, Draw adds a child run by
 * GmCtlItemImageWaitProc, which polls for the file and notifies the slot, and the next draw builds
 * the icon anew.
 */
#include "Ui/Skill/GmCtlItemImage.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItCliContext.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmTipItem.h"
#include "Ui/UiIcon.h"
#include "Ui/UiNeighbours.h"

#include <cstring>

namespace {

constexpr const char* kSource = "GmCtlItemImage";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2138;
constexpr uint32_t kModelCount = 10;
// Four digit models exist, so larger counts are cut to this value.
constexpr uint32_t kQuantityMax = 9999;
constexpr uint32_t kPrefRarityColours = 88;
// An item with this flag gets its file number translated by CompositeGetItemGeometry before use.
constexpr uint32_t kCompositeFlag = 4;

// ---- Class-wide artwork --------------------------------------------------------------------------

enum Material : uint32_t { kBackground, kOverlayA, kKeySheet, kHidden, kOverlayB, kFrame, kDigits, kMaterialCount };

struct MaterialDef {
    uint32_t file, stage;
    bool moved; // the geoset is moved to a cell by a texture transform
};
// The order must follow enum Material, which indexes this table. The digits file appears twice
// because overlay A reads a fixed spot of the sheet while the digits move their texture to the
// wanted cell.
const MaterialDef kMaterials[kMaterialCount] = {
    {kGmItemImageBackgroundFile, 0x99A, true}, {kGmItemImageDigitsFile, 0x19A, false},
    {kGmItemImageKeyFile, 0x99A, true},        {kGmItemImageHiddenFile, 0x19A, false},
    {kGmItemImageOverlayBFile, 0x19A, false},  {kGmItemImageFrameFile, 0x99A, true},
    {kGmItemImageDigitsFile, 0x99A, true},
};

struct GeosetDef {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};
// Positions are fractions of the slot's side, texture coordinates fractions of the sheet. A moved
// quad starts at u = v = 0 and spans one cell: 0.3984375 of 128 is 51 texels, one less than the
// 52-texel cell, to go with the half-texel inset. Model 4 does not move and covers texels 100 to
// 120 by 20 to 40 of the 128 x 64 digits sheet. The four digits are 20/64 wide but only 12/64
// apart, so their quads overlap.
const GeosetDef kGeosets[kModelCount] = {
    {0, 0, 0.734375f, 1, 0, 0, 0.3984375f, 0.4921875f},
    {0.34375f, -0.03125f, 0.84375f, 0.46875f, 0, 0, 0.1875f, 0.1875f},
    {0, 0, 0.8125f, 1, 0, 0, 0.8125f, 1},
    {0, 0, 0.734375f, 1, 0, 0, 0.3984375f, 0.4921875f},
    {0.4375f, 0.0625f, 0.75f, 0.375f, 0.78125f, 0.3125f, 0.9375f, 0.625f},
    {0.3125f, 0, 0.8125f, 0.5f, 0, 0, 1, 1},
    {0.0f / 64, 0.625f, 0.0f / 64 + 0.3125f, 0.9375f, 0, 0, 0.15625f, 0.3125f},
    {12.0f / 64, 0.625f, 12.0f / 64 + 0.3125f, 0.9375f, 0, 0, 0.15625f, 0.3125f},
    {24.0f / 64, 0.625f, 24.0f / 64 + 0.3125f, 0.9375f, 0, 0, 0.15625f, 0.3125f},
    {36.0f / 64, 0.625f, 36.0f / 64 + 0.3125f, 0.9375f, 0, 0, 0.15625f, 0.3125f},
};
// The material of each model (model 2 takes the icon material).
const uint32_t kModelMaterial[kModelCount] = {kBackground, kKeySheet, kMaterialCount, kFrame, kOverlayA,
                                              kOverlayB,   kDigits,   kDigits,        kDigits, kDigits};

// Owns the shared handles from the first-use message to the last-frame message. An entry that
// could not be made stays None, and ModelOf then makes no model for it.
struct ClassArt {
    HGrMaterial materials[kMaterialCount] = {};
    HGrGeoset geosets[kModelCount] = {};
    bool set = false;
};
ClassArt s_art;

// Two triangles over the vertex order of QuadGeoset: lower left, lower right, upper left, upper
// right.
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

// A moved material is given transform index 0, the same index under which MoveTexture stores the
// model's texture transform.
HGrMaterial MaterialOf(HGrTexture texture, uint32_t stage, bool moved) {
    const uint32_t op = 7;
    const int32_t transform = 0;
    return GrMaterialCreate(1, &texture, &op, &stage, nullptr, moved ? &transform : nullptr, 0x3E2, 0);
}

HGrMaterial MaterialOfFile(uint32_t file, uint32_t stage, bool moved) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(file, name);
    const HGrTexture texture = GrTextureCreateFromFile(name, 0x30);
    // A missing file gives no material, and the part that uses it is simply not drawn.
    if (texture == HGrTexture::None) return HGrMaterial::None;
    const HGrMaterial material = MaterialOf(texture, stage, moved);
    GrTextureClose(texture);
    return material;
}

// y grows upward and v downward, so the lower edge y0 takes v1 and the upper edge takes v0.
HGrGeoset QuadGeoset(const GeosetDef& g) {
    const float v[4][5] = {{g.x0, g.y0, 0, g.u0, g.v1},
                           {g.x1, g.y0, 0, g.u1, g.v1},
                           {g.x0, g.y1, 0, g.u0, g.v0},
                           {g.x1, g.y1, 0, g.u1, g.v0}};
    return GrGeosetCreate(4, GrFvfPosition | GrFvfTexCoord0, v, 6, kQuadIndices, 0);
}

void ClassSetUp() {
    ED_ASSERT(!s_art.set, kSource, 50);
    s_art.set = true;
    for (uint32_t i = 0; i < kMaterialCount; ++i)
        s_art.materials[i] = MaterialOfFile(kMaterials[i].file, kMaterials[i].stage, kMaterials[i].moved);
    for (uint32_t i = 0; i < kModelCount; ++i) s_art.geosets[i] = QuadGeoset(kGeosets[i]);
}

void ClassCleanUp() {
    ED_ASSERT(s_art.set, kSource, 60);
    if (!s_art.set) return;
    for (HGrMaterial& m : s_art.materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    for (HGrGeoset& g : s_art.geosets)
        if (g != HGrGeoset::None) GrGeosetClose(g);
    // Resetting the whole record also clears `set`, so a later first use can build the artwork
    // again.
    s_art = ClassArt{};
}

// Gives the caller a handle of its own to close, independent of the one held in s_art.
HGrMaterial Duplicate(HGrMaterial m) {
    return static_cast<HGrMaterial>(
        reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m))));
}

// ---- Sheet cells ---------------------------------------------------------------------------------

// The corner of a sheet cell, with a half-texel inset when asked.
void CellCorner(uint32_t cell, uint32_t W, uint32_t H, uint32_t w, uint32_t h, bool inset, float out[2]) {
    // Cells are counted row by row from the first. On a 128 x 128 sheet with 52 x 64 cells there
    // are 2 columns, so cell 3 is column 1, row 1, with its corner at 0.40625, 0.5; the inset
    // moves it to 0.41015625, 0.50390625.
    const uint32_t columns = W / w;
    out[0] = static_cast<float>(w * (cell % columns)) / static_cast<float>(W);
    out[1] = static_cast<float>(h * (cell / columns)) / static_cast<float>(H);
    if (inset) {
        out[0] += 0.5f / static_cast<float>(W);
        out[1] += 0.5f / static_cast<float>(H);
    }
}

// Moves the cell's corner to the quad's u = v = 0. The matrix is built on a pushed level of the
// texture stack and popped again, so the caller's transform is unchanged.
void MoveTexture(HGrModel model, const float corner[2]) {
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransScaleTranslate(GrStackTexture, Vector3{1.0f, 1.0f, 1.0f}, Vector3{corner[0], corner[1], 0.0f});
    GrModelSetTextureTransform(model, 0);
    GrTransPop(GrStackTexture, 1);
}

// ---- Instance ------------------------------------------------------------------------------------

struct ItemImage {
    FrameId frame;
    uint32_t flags;
    uint32_t key;
    // Owned by the slot, even when it shows the shared hidden icon, because that one is
    // duplicated.
    HGrMaterial iconMaterial;
    // Indexed like kGeosets and owned by the slot: 0 background, 1 key, 2 icon, 3 frame, 4 and 5
    // overlays, 6 to 9 digits.
    HGrModel models[kModelCount];
    uint32_t item;
    float width, height;
    uint32_t colourWord;
    // -1 means that the item service is asked; any other value, 0 included, overrides it.
    int32_t quantity;
    uint32_t kind;
    uint32_t loggedQuantity; // the last quantity logged as too large
    // Refilled by each draw of the content layer, so before the first one it holds zeros.
    GmCtlItemImageInfo drawn;
};

// The item service's description of an item, or null for an item it does not hold.
const ItemCliLook* ItemInfo(uint32_t item) {
    // The service's entry may be unset, which counts the same as an unknown item.
    return UiNb().ItemCliGetItemInfo ? UiNb().ItemCliGetItemInfo(item) : nullptr;
}

ItemImage* InstanceOf(const FrameMsg* msg) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance != 0, kSource, 100);
    return msg->instance ? reinterpret_cast<ItemImage*>(*msg->instance) : nullptr;
}

void CloseIcon(ItemImage* s) {
    if (s->models[2] != HGrModel::None) GrModelClose(s->models[2]);
    if (s->iconMaterial != HGrMaterial::None) GrMaterialClose(s->iconMaterial);
    s->models[2] = HGrModel::None;
    s->iconMaterial = HGrMaterial::None;
}

void CloseModels(ItemImage* s) {
    // This sets models[2] to None, so the loop below does not close the icon model a second time.
    CloseIcon(s);
    for (HGrModel& m : s->models)
        if (m != HGrModel::None) GrModelClose(m);
    std::memset(s->models, 0, sizeof s->models);
}

// Asks for the icon file merely to obtain the flags. Kind kGmItemKindPvpUpgradeDef yields 0, which
// leaves its background white.
uint32_t ItemFlags(const ItemImage* s) {
    uint32_t flags = 0;
    if (s->item && s->kind <= kGmItemKindPvpUpgradeDef) GmCtlItemImageIconFile(s->kind, s->item, &flags);
    return s->kind == kGmItemKindPvpUpgradeDef ? 0 : flags;
}

HGrMaterial BuildIconMaterial(const ItemImage* s) {
    // The hidden picture takes precedence over the item's kind. It is duplicated so that CloseIcon
    // can close iconMaterial without closing the class's own handle.
    if (s->flags & kGmItemImageHidden)
        return s_art.materials[kHidden] != HGrMaterial::None ? Duplicate(s_art.materials[kHidden]) : HGrMaterial::None;
    HGrTexture icon = HGrTexture::None;
    switch (s->kind) {
    case kGmItemKindItem: icon = UiIconGetItemTexture(s->item); break;
    case kGmItemKindPvpItemDef: icon = UiIconGetPvpUpgradeTexture(s->item, s->colourWord); break;
    case kGmItemKindPvpUpgradeDef: icon = UiIconGetPvpItemTexture(s->item); break;
    default: break;
    }
    ED_ASSERT(icon != HGrTexture::None, kSource, 200);
    if (icon == HGrTexture::None) return HGrMaterial::None;
    const HGrMaterial material = MaterialOf(icon, 0x19A, false);
    GrTextureClose(icon);
    return material;
}

// Returns None when geometry or material is missing; Add, SetColour and the loops in Draw skip
// such models.
HGrModel ModelOf(uint32_t index, HGrMaterial material) {
    if (s_art.geosets[index] == HGrGeoset::None || material == HGrMaterial::None) return HGrModel::None;
    const uintptr_t geometry = static_cast<uintptr_t>(s_art.geosets[index]);
    const HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (model != HGrModel::None) GrModelSetLayer(model, 6);
    return model;
}

void Add(ItemImage* s, uint32_t index, uint32_t layer) {
    if (s->models[index] != HGrModel::None) FrameAddModels(s->frame, 1, &s->models[index], layer);
}

void SetColour(HGrModel model, Color32 colour) {
    if (model != HGrModel::None) GrModelSetColor(model, &colour);
}

// A quantity set by message 72 wins; otherwise the item service is asked, and only for kind
// kGmItemKindItem.
uint32_t ShownQuantity(ItemImage* s, bool logLarge) {
    if (s->quantity != -1) return static_cast<uint32_t>(s->quantity);
    if (!s->item || s->kind != kGmItemKindItem) return 0;
    // Items may have gone from the item service: only a known item has a quantity.
    const uint32_t q = ItemInfo(s->item) ? ItemCliGetQuantity(s->item) : 0;
    // A count of 12000 is shown as 9999 and logged once, until the count changes or SetItem resets
    // the memory. Message 71 passes false and neither logs nor alters that memory.
    if (q > kQuantityMax) {
        if (logLarge && q != s->loggedQuantity)
            LogPrintfA(LogProblem, "GmCtlItemImage: item %u has quantity %u; shown as %u\n", s->item, q, kQuantityMax);
        if (logLarge) s->loggedQuantity = q;
        return kQuantityMax;
    }
    return q;
}

void Draw(ItemImage* s, const FrameDrawRecord* rec) {
    if (!(rec->layerMask & 0x20)) return;
    GmCtlItemImageInfo& d = s->drawn;
    // The record is reset before anything is drawn, so parts skipped below read as absent rather
    // than as left over from the previous draw.
    d = GmCtlItemImageInfo{s->item, s->kind, s->flags, s->key, s->quantity, kGmItemImageNoCell, 0, 0, 0, 0,
                           kGmItemImageNoCell, 0, {}, 0};
    // The icon is rebuilt on each draw, which is how a newly arrived file or a changed hidden flag
    // shows up. The other models are made once and kept until detach.
    CloseIcon(s);
    if (s->models[0] == HGrModel::None) s->models[0] = ModelOf(0, s_art.materials[kBackground]);
    if (s->models[3] == HGrModel::None) s->models[3] = ModelOf(3, s_art.materials[kFrame]);
    if (s->item) {
        s->iconMaterial = BuildIconMaterial(s);
        s->models[2] = ModelOf(2, s->iconMaterial);
        // Index 2 must be skipped: its entry in kModelMaterial is kMaterialCount, which lies past
        // the end of the materials array.
        for (uint32_t i = 1; i < kModelCount; ++i)
            if (i != 2 && s->models[i] == HGrModel::None) s->models[i] = ModelOf(i, s_art.materials[kModelMaterial[i]]);
    }
    // The quads are defined on a unit square, and one side serves both axes, taken from the height
    // alone: a client height of 45 gives a side of 50.
    const float side = rec->clientHeight * 1.1111112f;
    for (HGrModel m : s->models) {
        if (m == HGrModel::None) continue;
        GrTransLoadIdentity(GrStackObject);
        const float scale[3] = {side, side, 1.0f};
        GrTransScale3(GrStackObject, scale);
        GrModelSetTransform(m, 0);
    }
    const uint32_t f = s->flags;
    if (!(f & (kGmItemImageNoBackground | kGmItemImageNoBackground2))) {
        // The second background beats cell 3 when both flags are set.
        const uint32_t cell = (f & kGmItemImageBackground2) ? 2 : (f & kGmItemImageCell3) ? 3 : 0;
        float corner[2];
        CellCorner(cell, 128, 128, 52, 64, true, corner);
        Color32 colour = 0xFFFFFFFFu;
        // The rarity tint needs an item, the ordinary background cell 0 and the preference;
        // otherwise the colour stays white.
        if (s->item && cell == 0 && PrGetFlag(kPrefRarityColours)) colour = GmCtlItemImageRarityColour(ItemFlags(s));
        if (s->models[0] != HGrModel::None) {
            MoveTexture(s->models[0], corner);
            SetColour(s->models[0], colour);
        }
        Add(s, 0, 1);
        d.backgroundCell = cell;
        d.backgroundColour = colour;
    }
    {
        // Several of these flags can be set together, and the order of the tests decides: cell 3,
        // then dimmed, then frame 1.
        const uint32_t cell = (f & kGmItemImageCell3) ? 3 : (f & kGmItemImageDimmed) ? 2 : (f & kGmItemImageFrame1) ? 1 : 0;
        float corner[2];
        CellCorner(cell, 128, 128, 52, 64, true, corner);
        if (s->models[3] != HGrModel::None) MoveTexture(s->models[3], corner);
        Add(s, 3, 4);
        d.frameCell = cell;
    }
    // An empty slot ends here with background and frame; what follows depends on the item.
    if (!s->item) return;
    d.iconAlpha = (f & kGmItemImageDimmed) ? 192 : 255;
    // Dimming lowers the alpha alone: 192 gives the colour 0xC0FFFFFF.
    SetColour(s->models[2], (d.iconAlpha << 24) | 0x00FFFFFFu);
    Add(s, 2, 2);
    // At most one overlay is drawn, and B beats A.
    if (f & kGmItemImageOverlayB) {
        Add(s, 5, 5);
        d.overlay = 5;
    } else if (f & kGmItemImageOverlayA) {
        Add(s, 4, 5);
        d.overlay = 4;
    }
    if (s->key) {
        const uint32_t cell = GmCtlItemImageKeyCell(s->key);
        if (cell != kGmItemImageNoCell) {
            float corner[2];
            CellCorner(cell, 128, 128, 24, 24, true, corner);
            if (s->models[1] != HGrModel::None) MoveTexture(s->models[1], corner);
            Add(s, 1, 5);
            d.keyCell = cell;
        }
    }
    if (f & kGmItemImageQuantity) {
        // GmCtlItemImageDigits returns at most 4, which keeps 6 + i within the ten models. A count
        // of 250 puts 2, 5 and 0 on models 6, 7 and 8, from the left.
        d.digitCount = GmCtlItemImageDigits(ShownQuantity(s, true), d.digits);
        for (uint32_t i = 0; i < d.digitCount; ++i) {
            float corner[2];
            CellCorner(d.digits[i], 128, 64, 20, 20, false, corner);
            if (s->models[6 + i] != HGrModel::None) MoveTexture(s->models[6 + i], corner);
            Add(s, 6 + i, 6);
        }
    }
    uint32_t iconFlags = 0;
    d.iconFile = GmCtlItemImageIconFile(s->kind, s->item, &iconFlags);
    // An existing child 0 means a placeholder was already made for this item, so repeated draws do
    // not add another.
    if (d.iconFile && !FileExistsId(HArchive::None, d.iconFile, 0) && !FrameGetChild(s->frame, 0)) {
        // The placeholder reads item and kind from these words while it attaches and requires the
        // material word to be non-zero, hence the test before creating it.
        const uintptr_t wait[3] = {s->item, static_cast<uintptr_t>(s->iconMaterial), s->kind};
        if (s->iconMaterial != HGrMaterial::None) {
            const FrameId child = FrameCreate(s->frame, 0x80, 0, &GmCtlItemImageWaitProc, reinterpret_cast<intptr_t>(wait), nullptr);
            if (child) {
                FrameSetLayer(child, 1);
                FrameSetMouseFlags(child, 0, ~0u);
            }
        }
    }
}

void RefreshTooltip(ItemImage* s) {
    // With either flag the frame's tooltip is left as it is, neither set nor cleared.
    if (s->flags & (kGmItemImageDimmed | kGmItemImageNoTooltip)) return;
    const FrameId f = s->frame;
    if (!s->item) {
        FrameClearTooltip(f);
        return;
    }
    constexpr uint32_t kTipKind = 4096, kNameFlags = 255;
    // A quantity given by message 72 is unknown to the item service, so this case uses a record
    // that carries it. For the PvP kinds it is ignored.
    if (s->kind == kGmItemKindItem && s->quantity != -1) {
        const GmTipItemCodeRecord r{s->item, static_cast<uint32_t>(s->quantity), kNameFlags};
        FrameSetTooltip(f, kTipKind, &GmTipItemCodeProc, &r, sizeof r);
    } else {
        const GmTipItemRecord r{s->item, kNameFlags};
        const FrameProc proc = s->kind == kGmItemKindItem          ? &GmTipItemProc
                               : s->kind == kGmItemKindPvpItemDef ? &GmTipItemPvpItemDefProc
                                                                  : &GmTipItemPvpUpgradeDefProc;
        FrameSetTooltip(f, kTipKind, proc, &r, sizeof r);
    }
    if (s->flags & kGmItemImageTipBelow) FrameSetTooltipPlacement(f, 10, 5, FramePoint{0, 0});
    else FrameSetTooltipPlacement(f, 12, 3, FramePoint{0, 0});
}

// Replaces the item but keeps a quantity set by message 72, which then applies to the new item
// too; message 72 with -1 returns to the service's count.
void SetItem(ItemImage* s, uint32_t colourWord, uint32_t item, uint32_t kind) {
    if (kind > kGmItemKindPvpUpgradeDef) {
        LogPrintfA(LogProblem, "GmCtlItemImage: item kind %u is not known; shown as no item\n", kind);
        item = 0;
    }
    // A PvP id beyond its table or a definition without icon file counts as no item.
    if (item && kind != kGmItemKindItem && GmCtlItemImageIconFile(kind, item, nullptr) == 0) item = 0;
    s->colourWord = colourWord;
    s->item = item;
    s->kind = kind;
    s->loggedQuantity = 0;
    FrameInvalidate(s->frame);
    // The placeholder polls for the previous item's file, so it has to go; the next draw creates
    // another if the new icon is missing too.
    if (const FrameId wait = FrameGetChild(s->frame, 0)) FrameDestroy(wait);
    RefreshTooltip(s);
}

// Returns -1 for a code it does not handle, and GmCtlItemImageProc then passes the message on.
// Handled codes must therefore never answer -1.
intptr_t Control(ItemImage* s, const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case 70:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = s->item;
        return 0;
    case 71:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = ShownQuantity(s, false);
        return 0;
    case 72: {
        const auto q = static_cast<int32_t>(wparam);
        ED_ASSERT(q == -1 || (q >= 0 && q <= 250), kSource, 720);
        // Besides -1 the range is 0 to 250; a value such as 300 is asserted and falls back to -1,
        // the item service's count.
        s->quantity = (q == -1 || (q >= 0 && q <= 250)) ? q : -1;
        FrameInvalidate(s->frame);
        // The choice of tooltip record depends on the quantity, so the tooltip has to follow the
        // change.
        RefreshTooltip(s);
        return 0;
    }
    case 73:
        s->flags = static_cast<uint32_t>(wparam);
        FrameInvalidate(s->frame);
        return 0;
    case 74:
        s->key = static_cast<uint32_t>(wparam);
        FrameInvalidate(s->frame);
        return 0;
    case 75: {
        const auto* r = reinterpret_cast<const GmCtlItemImageItem*>(wparam);
        ED_ASSERT(r != nullptr, kSource, 750);
        if (r) SetItem(s, r->colourWord, r->item, r->kind);
        return 0;
    }
    case 76: {
        const auto* r = reinterpret_cast<const GmCtlItemImageSize*>(wparam);
        ED_ASSERT(r != nullptr, kSource, 760);
        if (r) {
            s->width = r->width;
            s->height = r->height;
            // Width and height serve the size query alone; Draw scales by the height the frame
            // really got.
            FrameInvalidateSize(s->frame);
        }
        return 0;
    }
    case kMsgRead:
        if (auto* out = reinterpret_cast<GmCtlItemImageInfo*>(lparam)) *out = s->drawn;
        return 1;
    default: return -1;
    }
}

// ---- The wait placeholder ------------------------------------------------------------------------

struct WaitArt {
    // Loaded and closed by the placeholder's own first-use and last-frame messages, apart from
    // s_art.
    HGrMaterial material = HGrMaterial::None;
    bool set = false;
};
WaitArt s_wait;

struct Wait {
    uint32_t item, kind;
    // Made at the first draw that has a material, and closed on detach.
    HGrModel model;
};

bool IconArrived(const Wait* w) {
    const uint32_t file = GmCtlItemImageIconFile(w->kind, w->item, nullptr);
    // File 0 also ends the wait. An item that has left the service has no file, and the poll would
    // otherwise go on without end.
    return file == 0 || FileExistsId(HArchive::None, file, 0) != 0;
}

} // namespace

// ---- Public --------------------------------------------------------------------------------------

uint32_t GmCtlItemImageKeyCell(uint32_t c) {
    // Codes map to cells of the key sheet: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95 give
    // 9, and 32 to 43 give 10 to 21. So 53 and 100 both show cell 4, and 34 shows cell 12.
    if (c >= 49 && c <= 57) return c - 49;
    if (c >= 96 && c <= 104) return c - 96;
    if (c >= 32 && c <= 43) return c - 22;
    if (c == 48 || c == 95) return 9;
    return kGmItemImageNoCell;
}

// Writes the digits from the highest down and returns how many. 1005 gives 1, 0, 0, 5 and 10 gives
// 1, 0, while 0 and 1 give none, so a single item carries no number. The cut to 9999 keeps the
// first entry a valid digit cell.
uint32_t GmCtlItemImageDigits(uint32_t q, uint32_t digits[4]) {
    uint32_t n = 0;
    if (q > kQuantityMax) q = kQuantityMax;
    if (q >= 1000) digits[n++] = q / 1000;
    if (q >= 100) digits[n++] = (q % 1000) / 100;
    if (q > 9) digits[n++] = (q % 100) / 10;
    if (q > 1) digits[n++] = q % 10;
    return n;
}

uint32_t GmCtlItemImageRarityColour(uint32_t flags) {
    // The order is the precedence. This pair must be tested before 0x10 alone, or it would come
    // out green; likewise 0x420000 gives the colour of 0x400000.
    if ((flags & 0x10) && (flags & 0x10000000)) return 0xFFED1C24u;
    if (flags & 0x10) return 0xFF00FF00u;
    if (flags & 0x400000) return 0xFFAF78FFu;
    if (flags & 0x20000) return 0xFFFFD232u;
    return 0xFFFFFFFFu;
}

// Returns 0 for no icon, on which SetItem, Draw and IconArrived rely. The flags output may be
// null; otherwise it is cleared first, so the early returns leave 0 in it.
uint32_t GmCtlItemImageIconFile(uint32_t kind, uint32_t id, uint32_t* flags) {
    uint32_t file = 0, f = 0;
    if (flags) *flags = 0;
    if (!id) return 0;
    switch (kind) {
    case kGmItemKindItem:
        if (const ItemCliLook* look = ItemInfo(id)) {
            file = look->model;
            f = look->flags;
        }
        break;
    case kGmItemKindPvpItemDef:
        // The bound is checked before the table is read; SetItem turns the resulting 0 into an
        // empty slot.
        if (id >= kConstItemPvpUpgradeCount) {
            LogPrintfA(LogProblem, "GmCtlItemImage: PvP item definition %u is beyond its table; shown as no item\n", id);
            return 0;
        }
        file = ConstItemPvpGetItemDef(id)->key;
        f = ConstItemPvpGetItemDef(id)->values[kConstPvpItemFlags];
        break;
    case kGmItemKindPvpUpgradeDef:
        if (id >= kConstItemPvpItemCount) {
            LogPrintfA(LogProblem, "GmCtlItemImage: PvP upgrade %u is beyond its table; shown as no item\n", id);
            return 0;
        }
        file = ConstItemPvpGetUpgradeDef(id)->key;
        f = ConstItemPvpGetUpgradeDef(id)->values[kConstPvpUpgradeFlags];
        break;
    default: return 0;
    }
    if (file && (f & kCompositeFlag)) file = CompositeGetItemGeometry(file);
    if (flags) *flags = f;
    return file;
}

GmCtlItemImageInfo GmCtlItemImageRead(FrameId frame) {
    GmCtlItemImageInfo info{};
    FrameSend(frame, kMsgRead, 0, reinterpret_cast<intptr_t>(&info));
    return info;
}

// First-use and last-frame messages manage the class artwork and are answered before any instance
// is looked up. Attach allocates the ItemImage and detach frees it; in between, messages are
// handled here or go on to FrameDefaultProc.
intptr_t GmCtlItemImageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse: ClassSetUp(); return 0;
    case kFrameMsgLastFrame: ClassCleanUp(); return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 90);
        auto* s = static_cast<ItemImage*>(MemAlloc(sizeof(ItemImage), MemAllocZero, kSource, __LINE__));
        // Memory comes zeroed, so just the fields whose start value is not 0 are set. The frame
        // must be known before SetItem, which invalidates it, and quantity 0 would otherwise count
        // as an explicit amount.
        s->frame = msg->frame;
        s->width = s->height = 1.0f;
        s->quantity = -1;
        s->kind = kGmItemKindNone;
        *msg->instance = reinterpret_cast<uintptr_t>(s);
        const auto* arg = reinterpret_cast<const intptr_t*>(wparam);
        if (const auto* c = arg ? reinterpret_cast<const GmCtlItemImageCreate*>(*arg) : nullptr) {
            // The flags come before SetItem because RefreshTooltip reads them.
            s->flags = c->flags;
            if (c->item) SetItem(s, c->colourWord, c->item, c->kind);
            else {
                s->colourWord = c->colourWord;
                s->kind = c->kind;
            }
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) {
            auto* s = reinterpret_cast<ItemImage*>(*msg->instance);
            CloseModels(s);
            MemFree(s);
            *msg->instance = 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgSizeQuery: {
        // The default runs first and the slot's own size then replaces its answer.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (msg->instance && *msg->instance && q && q->answer) {
            const auto* s = reinterpret_cast<const ItemImage*>(*msg->instance);
            *q->answer = FrameSize{s->width, s->height};
        }
        return r;
    }
    default: break;
    }
    const bool bound = msg->instance && *msg->instance;
    // An ordinary message without an instance quietly takes the default path, while a control
    // message in that state goes through the assertion in InstanceOf.
    ItemImage* s = bound || msg->code >= kCtlMsgFirst ? InstanceOf(msg) : nullptr;
    if (!s) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent:
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam)) Draw(s, rec);
        break;
    case kFrameMsgChildNotify:
        // Code 6 from child 0 says that the icon's file has arrived; the redraw then loads it.
        if (const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam); n && n->childId == 0 && n->code == 6)
            FrameInvalidate(s->frame);
        break;
    default:
        if (msg->code >= kCtlMsgFirst) {
            const intptr_t r = Control(s, msg, wparam, lparam);
            if (r != -1) return r;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// A placeholder shown while an icon file is missing. It keeps a Wait record per frame, checks for
// the file every 0.1 s and, once it is there, fades out and notifies its parent.
intptr_t GmCtlItemImageWaitProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        ED_ASSERT(!s_wait.set, kSource, 300);
        s_wait.set = true;
        s_wait.material = MaterialOfFile(kGmItemImageWaitFile, 0x12, false);
        return 0;
    case kFrameMsgLastFrame:
        ED_ASSERT(s_wait.set, kSource, 301);
        if (s_wait.material != HGrMaterial::None) GrMaterialClose(s_wait.material);
        s_wait = WaitArt{};
        return 0;
    case kFrameMsgAttach: {
        const auto* arg = reinterpret_cast<const intptr_t*>(wparam);
        const auto* words = arg ? reinterpret_cast<const uintptr_t*>(*arg) : nullptr;
        ED_ASSERT(words && words[0] != 0 && words[1] != 0 && words[2] <= kGmItemKindPvpUpgradeDef, kSource, 302);
        auto* w = static_cast<Wait*>(MemAlloc(sizeof(Wait), MemAllocZero, kSource, __LINE__));
        if (words) {
            w->item = static_cast<uint32_t>(words[0]);
            w->kind = static_cast<uint32_t>(words[2]);
        }
        *msg->instance = reinterpret_cast<uintptr_t>(w);
        // The timer is set again after each unsuccessful check, so when the file arrives the
        // polling stops by not setting it.
        FrameSetTimer(msg->frame, 0, 0.1f);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgDetach:
        if (msg->instance && *msg->instance) {
            auto* w = reinterpret_cast<Wait*>(*msg->instance);
            if (w->model != HGrModel::None) GrModelClose(w->model);
            MemFree(w);
            *msg->instance = 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    default: break;
    }
    auto* w = msg->instance && *msg->instance ? reinterpret_cast<Wait*>(*msg->instance) : nullptr;
    if (!w) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (!rec || !(rec->layerMask & 0x1) || s_wait.material == HGrMaterial::None) break;
        if (w->model == HGrModel::None) {
            // One 56 x 56 cell of a 64 x 64 texture.
            const float rect[4] = {0, 0, 1, 1}, origin[2] = {0, 0}, size[2] = {56.0f / 64, 56.0f / 64};
            w->model = GmCtlSkImageCreateQuadModel(rect, s_wait.material, origin, size);
        }
        if (w->model != HGrModel::None) {
            GrTransLoadIdentity(GrStackObject);
            // Unlike the slot's square scale, the picture is stretched to the full client width
            // and height.
            const float scale[3] = {rec->clientWidth, rec->clientHeight, 1.0f};
            GrTransScale3(GrStackObject, scale);
            GrModelSetTransform(w->model, 0);
            FrameAddModels(msg->frame, 1, &w->model, 0);
        }
        break;
    }
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (!t || t->id != 0) break;
        if (IconArrived(w)) {
            // The fade starts along with the notification, so the icon is drawn underneath while
            // the placeholder disappears.
            FrameFadeAlpha(msg->frame, 0, 1.0f, 0.0f, 0.75f);
            FrameNotify(msg->frame, 6, 0, 0);
        } else {
            FrameSetTimer(msg->frame, 0, 0.1f);
        }
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
