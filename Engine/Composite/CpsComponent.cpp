// CpsComponent: composite components, texture blits, the player model and the emblem.
#include "Engine/Composite/CpsComponent.h"

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Const/ConstEffect.h"
#include "Const/ConstMap.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrTex.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxRects = 32;
constexpr uint32_t kItemKindFirst = 14;

// Null means the built-in atlas table, AtlasRects, is used.
CompositeRectsProc s_rects = nullptr;

// The trim styles' colour adjustments, styles 1-13.
constexpr ConstColorAdjust kTrimTints[13] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f},  {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0.0f, 0.9f, 0.35f}, {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},  {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0.0f, 0.0f, 0.0f, 0.0f},
    {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},   {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

// Gives rectangles at full resolution, turning position and size into edges: x 10 with width 20
// becomes left 10, right 30. An argument out of range yields no rectangles, and a longer list is
// cut to max.
uint32_t AtlasRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component, ImgRect* out,
                    uint32_t max) {
    if (profession > 10 || sex > 1 || blitId > 2 || component >= kCompositeComponents) return 0;
    uint32_t count = 0;
    const ConstAtlasRegion* r = ConstCompositeGetRegions(profession, sex, blitId, component, &count);
    if (!r) return 0;
    const uint32_t n = std::min(count, max);
    for (uint32_t i = 0; i < n; ++i) out[i] = {r[i].x, r[i].y, r[i].x + r[i].width, r[i].y + r[i].height};
    return n;
}

// Only size index 1 means half size; any other value leaves coordinates unchanged.
uint32_t Divisor(uint32_t sizeIndex) { return sizeIndex == 1 ? 2 : 1; }

// Rounds up: 100 gives 128, 128 stays 128 and 0 gives 1. The upper bound stops the shift from
// running p to 0, which would loop forever.
uint32_t PowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < 0x80000000u) p <<= 1;
    return p;
}

void Adjust(HGrTexture t, const ConstColorAdjust& a) {
    GrTextureAdjustColor(t, a.brightness, a.contrast, a.hue, a.saturation, a.value);
}

// The model's instance texture of a blit id (a new reference) or None.
HGrTexture InstanceTexture(HModel model, uint32_t blitId) {
    // ModelGetTexture can hand out two handles. The file texture is not needed and is closed at
    // once; the caller must close the one returned.
    HGrTexture replacement = HGrTexture::None, file = HGrTexture::None;
    if (model != HModel::None) ModelGetTexture(model, blitId, &replacement, &file);
    CompositeCloseTexture(file);
    return replacement;
}

// An emblem colour byte from a tabard: out-of-range values (outside data) count as 0.
ConstColorAdjust EmblemTint(uint32_t byte) {
    if (byte > 255) {
        LogPrintfA(LogProblem, "Composite: emblem colour %u is out of range; colour 0 is used.", byte);
        byte = 0;
    }
    ConstColorAdjust a{};
    ConstColorGetAdjustByte(byte, &a);
    return a;
}

} // namespace

// Resets the caller's handle to None, so a second call on the same variable does nothing.
void CompositeCloseTexture(HGrTexture& texture) {
    if (texture != HGrTexture::None) GrTextureClose(texture);
    texture = HGrTexture::None;
}

void CICompositeColor::Apply(HGrTexture texture) const {
    Adjust(texture, values);
}

// Unlike Set, this also deletes the dye colours.
void CICompositeComponent::Clear() {
    flags = 0;
    fileBase = 0;
    compositeId = 0;
    geometry = 0;
    for (HGrTexture& t : textures) CompositeCloseTexture(t);
    delete armorColor;
    delete skinColor;
    armorColor = nullptr;
    skinColor = nullptr;
}

// Loads a composite's geometry and textures for one sex and size. The colours are not touched, so
// those of the previous item stay until they are set again or cleared. An undefined id leaves the
// component empty with nothing pending.
void CICompositeComponent::Set(uint32_t id, uint32_t sex, uint32_t sizeIndex, uint32_t* pending) {
    if (pending) *pending = 0;
    const CompositeRecord* record = CompositeGetRecord(id);
    for (HGrTexture& t : textures) CompositeCloseTexture(t);
    flags = 0;
    compositeId = 0;
    geometry = 0;
    if (!record) {
        LogPrintfA(LogProblem, "Composite: composite %u is not defined; the component stays empty.", id);
        return;
    }
    const uint32_t d = record->descriptor;
    // Each sex has five file entries: the geometry, then four textures. With sex 1, texture 2
    // comes from files[5 + 1 + 2], that is files[8].
    fileBase = sex ? 5 : 0;
    flags = (d & kCompositeOverlay) ? uint32_t(kCpsCompOverlay) : 0u;
    if (sizeIndex == 1) flags |= kCpsCompHalf;
    // Kinds below 14 can be dyed in both parts without a look at their files. Other kinds need the
    // mask file of the part, which becomes texture 1 for armour and 3 for skin. kCompositeDyeWhole
    // allows the skin dye without a mask, and Blit then colours that whole texture.
    if ((d >> kCompositeKindShift) < kItemKindFirst) {
        flags |= kCpsCompArmorDyed | kCpsCompSkinDyed;
    } else {
        if (record->files[fileBase + 2]) flags |= kCpsCompArmorDyed;
        if (record->files[fileBase + 4] || (d & kCompositeDyeWhole)) flags |= kCpsCompSkinDyed;
    }
    compositeId = id;
    geometry = record->files[fileBase];
    for (uint32_t i = 0; i < 4; ++i) {
        const FileId file = record->files[fileBase + 1 + i];
        if (!file) continue;
        uint32_t synthesized = 0;
        textures[i] = CompositeTextureGet(file, sizeIndex == 1 ? kCompositeTexHalf : kCompositeTexAlternate,
                                          &synthesized);
        if (synthesized) flags |= 1u << (kCpsCompSynthShift + i);
    }
    if (pending) *pending = (flags & kCpsCompSynthMask) ? 1 : 0;
}

FileId CICompositeComponent::GetGeometry(uint32_t* overlay) const {
    if (overlay) *overlay = (flags & kCpsCompOverlay) ? 1 : 0;
    return geometry;
}

void CICompositeComponent::PollPending(uint32_t* still) {
    if ((flags & kCpsCompSynthMask) && compositeId) {
        const CompositeRecord* record = CompositeGetRecord(compositeId);
        for (uint32_t i = 0; i < 4 && record; ++i) {
            if (!(flags & (1u << (kCpsCompSynthShift + i)))) continue;
            uint32_t synthesized = 0;
            HGrTexture t = CompositeTextureGet(record->files[fileBase + 1 + i],
                                               (flags & kCpsCompHalf) ? uint32_t(kCompositeTexHalf) : 0u, &synthesized);
            if (t == HGrTexture::None || synthesized) {
                CompositeCloseTexture(t);
                continue;
            }
            CompositeCloseTexture(textures[i]);
            textures[i] = t;
            flags &= ~(1u << (kCpsCompSynthShift + i));
        }
    }
    if (still) *still = (flags & kCpsCompSynthMask) ? 1 : 0;
}

void CICompositeComponent::SetArmorColor(const ConstDyeRecord& record) {
    ConstColorAdjust a{};
    ConstItemColorFromRecord(record, &a);
    delete armorColor;
    armorColor = new CICompositeColor(a);
}

void CICompositeComponent::SetSkinColor(const ConstDyeRecord& record) {
    ConstColorAdjust a{};
    ConstItemColorFromRecord(record, &a);
    delete skinColor;
    skinColor = new CICompositeColor(a);
}

// Two separate objects are made from the one colour because armorColor and skinColor are each
// deleted on their own.
void CICompositeComponent::SetDyeColor(const ConstColorAdjust& adjust) {
    delete armorColor;
    delete skinColor;
    armorColor = new CICompositeColor(adjust);
    skinColor = new CICompositeColor(adjust);
}

// Without colours, Blit takes the undyed path even if the dye flags are set.
void CICompositeComponent::ClearColors() {
    delete armorColor;
    delete skinColor;
    armorColor = nullptr;
    skinColor = nullptr;
}

// Textures 2 and 3 are the skin and its mask and go to blit id 0; textures 0 and 1 are the armour
// and its mask and go to blit id 1. Dyeing needs both the flag and a colour, else the texture is
// copied as it is.
void CICompositeComponent::Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                                uint32_t sizeIndex) const {
    if (textures[2] != HGrTexture::None) {
        if ((flags & kCpsCompSkinDyed) && skinColor)
            CompositeBlitDyed(model, textures[2], profession, sex, 0, component, sizeIndex, 1, *skinColor, textures[3]);
        else
            CompositeBlitComponent(model, textures[2], profession, sex, 0, component, sizeIndex, 1);
    }
    if (textures[0] != HGrTexture::None) {
        if ((flags & kCpsCompArmorDyed) && armorColor)
            CompositeBlitDyed(model, textures[0], profession, sex, 1, component, sizeIndex, 0, *armorColor,
                              textures[1]);
        else
            CompositeBlitComponent(model, textures[0], profession, sex, 1, component, sizeIndex, 0);
    }
}

void CompositeSetRectsProc(CompositeRectsProc proc) {
    s_rects = proc;
}

// Bounds and blits both get their rectangles here, so a replacement procedure affects them alike
// and source offsets keep matching.
uint32_t CompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component, ImgRect* out,
                           uint32_t max) {
    return (s_rects ? s_rects : AtlasRects)(profession, sex, blitId, component, out, max);
}

ImgSize CompositeBlitSize(uint32_t blitId) {
    if (blitId > 2) return {0, 0};
    const ConstCompositeSize* s = ConstCompositeGetSize(blitId);
    return {s->width, s->height};
}

ImgFormat CompositeBlitFormat(uint32_t blitId) {
    return blitId > 2 ? ImgFormat::None : ImgFormat(ConstCompositeGetValue(blitId));
}

// Gives the box around all the component's rectangles. Rectangles (10,20)-(30,40) and
// (50,0)-(60,10) give (10,0)-(60,40), or (5,0)-(30,20) at half size.
ImgRect CompositeComponentBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                                 uint32_t sizeIndex) {
    const ImgSize size = CompositeBlitSize(blitId);
    // The box starts inverted, so the first rectangle sets all four edges. With no rectangles it
    // stays inverted, which CompositeBlitDyed tests for.
    ImgRect b{size.width, size.height, 0, 0};
    ImgRect rects[kMaxRects];
    const uint32_t n = CompositeGetRects(profession, sex, blitId, component, rects, kMaxRects);
    for (uint32_t i = 0; i < n; ++i) {
        b.left = std::min(b.left, rects[i].left);
        b.top = std::min(b.top, rects[i].top);
        b.right = std::max(b.right, rects[i].right);
        b.bottom = std::max(b.bottom, rects[i].bottom);
    }
    const uint32_t d = Divisor(sizeIndex);
    return {b.left / d, b.top / d, b.right / d, b.bottom / d};
}

// Both sides are rounded up to powers of two and the width is never less than the height: 100x200
// gives 256x256, and 200x50 gives 256x64.
ImgSize CompositeDyeTemporarySize(uint32_t width, uint32_t height) {
    const uint32_t w = PowerOfTwo(width), h = PowerOfTwo(height);
    return {std::max(w, h), h};
}

// Width 512 gives 4 * 85 = 340, less 64 is 276, or 138 at half size. Narrow textures are held at 0
// instead of wrapping below it.
uint32_t CompositeEmblemSymbolX(uint32_t textureWidth, uint32_t sizeIndex) {
    const uint32_t x = 4 * (textureWidth / 6);
    return (x > 64 ? x - 64 : 0) / Divisor(sizeIndex);
}

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t sizeIndex, uint32_t textureFlags) {
    const ImgSize full = CompositeBlitSize(blitId);
    if (!full.width || !full.height) return HGrTexture::None;
    const uint32_t d = Divisor(sizeIndex);
    if (sizeIndex == 1) textureFlags |= kGrTexDetailLess;
    return GrTextureCreate(CompositeBlitFormat(blitId), {full.width / d, full.height / d}, 0,
                           textureFlags & ~uint32_t(kGrTexLevelCount));
}

HModel CompositeCreatePlayerModel(FileId skeleton, uint32_t sizeIndex, const Vector3& position, uint32_t modelFlags) {
    HGrTexture textures[6] = {};
    textures[1] = CompositeCreateBlitTexture(1, sizeIndex, kGrTexModifiable);
    // With bit 0 of modelFlags set, only texture 1 is created and slots 0 and 2 stay empty.
    if (!(modelFlags & 1)) {
        textures[2] = CompositeCreateBlitTexture(2, sizeIndex, kGrTexModifiable);
        textures[0] = CompositeCreateBlitTexture(0, sizeIndex, kGrTexModifiable);
    }
    HGrTextureCube cube = AgentMapGetEnvironmentCube(0);
    if (cube == HGrTextureCube::None) {
        wchar_t name[64];
        CompositeFileIdToName(kCompositeDefaultCubeFile, name, 64);
        cube = GrTextureCubeCreateFromFile(name, 0);
    }
    // The cube travels in slot 4 as an ordinary texture handle, so the loop at the end closes it
    // with the others.
    textures[4] = HGrTexture(uintptr_t(cube));
    wchar_t name[64];
    CompositeFileIdToName(skeleton, name, 64);
    HModel model = ModelCreateComposite(name, position, modelFlags, textures);
    // If the skeleton cannot be loaded, a model with an empty name is tried at the same position.
    if (model == HModel::None) model = ModelCreateAt(L"", position);
    for (HGrTexture& t : textures) CompositeCloseTexture(t);
    return model;
}

// The source texture covers only the component's bounding box, while the target is the whole
// atlas. With the box starting at 100, a rectangle from 120 to 140 is read from 20 to 40 and
// written at 120.
void CompositeBlitComponent(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                            uint32_t component, uint32_t sizeIndex, uint32_t blitFlags) {
    HGrTexture target = InstanceTexture(model, blitId);
    if (target == HGrTexture::None) return;
    const ImgRect b = CompositeComponentBounds(profession, sex, blitId, component, sizeIndex);
    ImgRect rects[kMaxRects];
    const uint32_t n = CompositeGetRects(profession, sex, blitId, component, rects, kMaxRects);
    const uint32_t d = Divisor(sizeIndex);
    for (uint32_t i = 0; i < n; ++i) {
        const ImgRect r{rects[i].left / d, rects[i].top / d, rects[i].right / d, rects[i].bottom / d};
        GrTextureBltRect(target, {r.left, r.top}, texture,
                         {r.left - b.left, r.top - b.top, r.right - b.left, r.bottom - b.top}, 0, blitFlags);
    }
    CompositeCloseTexture(target);
}

void CompositeBlitDyed(HModel model, HGrTexture texture, uint32_t profession, uint32_t sex, uint32_t blitId,
                       uint32_t component, uint32_t sizeIndex, uint32_t blitFlags, const CICompositeColor& colour,
                       HGrTexture mask) {
    HGrTexture target = InstanceTexture(model, blitId);
    if (target == HGrTexture::None) {
        LogPrintfA(LogProblem, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    const ImgRect b = CompositeComponentBounds(profession, sex, blitId, component, sizeIndex);
    HGrTexture temporary = HGrTexture::None;
    if (mask != HGrTexture::None) {
        // This test comes before the subtraction because inverted bounds would give a meaningless
        // size for the temporary texture.
        if (b.left > b.right || b.top > b.bottom) {
            CompositeCloseTexture(target);
            return; // a component without rectangles paints nothing
        }
        const ImgSize size = CompositeDyeTemporarySize(b.right - b.left, b.bottom - b.top);
        temporary = GrTextureCreate(ImgFormat::Dxt5, size, 0, kGrTexModifiable);
        // The temporary gets the texture and then the mask, and only then the colour.
        GrTextureBlt(temporary, {0, 0}, texture, 0);
        GrTextureBlt(temporary, {0, 0}, mask, 4);
    } else {
        temporary = GrTextureDuplicate(texture);
    }
    colour.Apply(temporary);
    ImgRect rects[kMaxRects];
    const uint32_t n = CompositeGetRects(profession, sex, blitId, component, rects, kMaxRects);
    const uint32_t d = Divisor(sizeIndex);
    for (uint32_t i = 0; i < n; ++i) {
        const ImgRect r{rects[i].left / d, rects[i].top / d, rects[i].right / d, rects[i].bottom / d};
        const ImgRect source{r.left - b.left, r.top - b.top, r.right - b.left, r.bottom - b.top};
        // With a mask the undyed texture goes down first and the coloured one is laid over it.
        // Without a mask the coloured texture is painted alone.
        if (mask != HGrTexture::None) {
            GrTextureBltRect(target, {r.left, r.top}, texture, source, 0, blitFlags);
            GrTextureBltRect(target, {r.left, r.top}, temporary, source, 0, 3);
        } else {
            GrTextureBltRect(target, {r.left, r.top}, temporary, source, 0, blitFlags);
        }
    }
    CompositeCloseTexture(temporary);
    CompositeCloseTexture(target);
}

// Layers background, pattern, trim and symbol in that order. A team colour replaces the tabard's
// background and pattern colours, while trim and symbol keep their own. With a team colour and no
// tabard, only background 0 is drawn and tinted.
void CompositeComposeEmblem(HGrTexture target, uint32_t sizeIndex, uint32_t teamColor, const GuildTabard* tabard) {
    if (target == HGrTexture::None || (!teamColor && !tabard)) return;
    // At half size this takes the full file without its top level, not the separate
    // half-resolution file that components load.
    const uint32_t request = sizeIndex == 1 ? (kCompositeTexHalf | kCompositeTexAlternate) : 0;
    const ConstEmblemPair* files = ConstEmblemGetBackground(tabard ? tabard->background : 0);
    HGrTexture base = CompositeTextureGet(files->first, request, nullptr);
    if (base != HGrTexture::None) GrTextureBlt(target, {0, 0}, base, 0);
    const ConstColorAdjust tint = teamColor ? *ConstColorGetTeamTint(teamColor) : EmblemTint(tabard->backgroundColor);
    // Colours the whole target, so it must run before the other layers are added or they would be
    // tinted too.
    Adjust(target, tint);
    if (!tabard) {
        CompositeCloseTexture(base);
        return;
    }
    const FileId patternFile = ConstEmblemGetExtra(tabard->pattern);
    // The pattern is built on a duplicate of the background, coloured there and then laid over the
    // target. It is skipped when the background did not load.
    if (patternFile && base != HGrTexture::None) {
        HGrTexture copy = GrTextureDuplicate(base);
        HGrTexture pattern = CompositeTextureGet(patternFile, request, nullptr);
        if (pattern != HGrTexture::None) GrTextureBlt(copy, {0, 0}, pattern, 4);
        ConstColorAdjust t{};
        if (teamColor) {
            t = *ConstColorGetTeamTint(teamColor);
            // Background and pattern share one team tint; the lower brightness makes the two
            // differ.
            t.brightness -= 0.25f;
        } else {
            t = EmblemTint(tabard->patternColor);
        }
        Adjust(copy, t);
        GrTextureBlt(target, {0, 0}, copy, 3);
        CompositeCloseTexture(pattern);
        CompositeCloseTexture(copy);
    }
    // Style 0 means no trim. Styles 1 to 13 use table entries 0 to 12, so style 13 reads
    // kTrimTints[12].
    if (tabard->trim >= 1 && tabard->trim <= 13) {
        HGrTexture trim = CompositeTextureGet(files->second, request, nullptr);
        if (trim != HGrTexture::None) {
            HGrTexture copy = GrTextureDuplicate(trim);
            // The trim goes down once uncoloured, then is coloured, unpacked and laid over the
            // same place. The symbol below follows the same steps.
            GrTextureBlt(target, {0, 0}, copy, 5);
            Adjust(copy, kTrimTints[tabard->trim - 1]);
            GrTextureUnpack(copy, 1);
            GrTextureBlt(target, {0, 0}, copy, 3);
            CompositeCloseTexture(copy);
        }
        CompositeCloseTexture(trim);
    } else if (tabard->trim > 13) {
        LogPrintfA(LogProblem, "Composite: tabard trim style %u is out of range; no trim is drawn.", tabard->trim);
    }
    const FileId symbolFile = ConstEmblemGetImage(tabard->symbol);
    if (symbolFile) {
        HGrTexture symbol = CompositeTextureGet(symbolFile, request, nullptr);
        if (symbol != HGrTexture::None) {
            // The position comes from the size of blit id 2, not from the target, so the target is
            // expected to have that size, halved for size index 1.
            const GrTexturePos at{CompositeEmblemSymbolX(CompositeBlitSize(2).width, sizeIndex), 0};
            HGrTexture copy = GrTextureDuplicate(symbol);
            GrTextureBlt(target, at, copy, 5);
            Adjust(copy, EmblemTint(tabard->symbolColor));
            GrTextureUnpack(copy, 1);
            GrTextureBlt(target, at, copy, 3);
            CompositeCloseTexture(copy);
        }
        CompositeCloseTexture(symbol);
    }
    CompositeCloseTexture(base);
}
