// A model's textures and its material sets: the slot textures by blit id, the named textures,
// the default textures and materials, the material sets shared between instances of one
// geometry and cached idle for 10 s of model time, and the instance operations on them.
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlBodies.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlDecomp.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlOverlay.h"
#include "Engine/Model/MdlSkeleton.h"
#include "Engine/Model/MdlTest.h"
#include "Os/OsPath.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/MdlTexSets.h"
#include "Engine/Model/Tmet.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>
#include <deque>

namespace {

// Turns a geometry's texture references and an instance's six slot textures into one material per
// slot, and shares the result between instances. An instance first gets its slot textures loaded,
// then asks ModelMaterialSetGet for a set with the same key, derived flags and textures; BuildSet
// makes one when none matches, choosing the slot builder by key. Sets count their users, and both
// the geometry's list and the idle queue point at them, so a set has to leave both before it is
// deleted. A slot that can't be built draws with default material M4, so the defaults are made
// before a set is.
const char kSource[] = "MdlTex";

constexpr uint32_t kMaxStages = 16;
constexpr int32_t kIdleUnits = 1000000; // 10 s in 10-microsecond units

// Called T0 to T11 and M0 to M8 in the comments here. T3 stands in for a reference out of range,
// T7 is opaque white, M4 replaces a material that could not be made and M8 fills the set of
// material mode 2.
struct Defaults {
    bool made = false;
    HGrTexture t[12] = {};
    HGrMaterial m[9] = {};
    HGrMaterialProgram program = HGrMaterialProgram::None; // P: two-texture shaded groups
};
Defaults g_defaults;
// Holds sets with no users. A set enters at the back when its last user releases it and is taken
// out when it is used again, so the front has waited longest.
std::deque<ModelMaterialSet*> g_idle; // oldest first
// Moved by ModelMaterialCacheAge alone; idle stamps are readings of this clock and mean nothing
// after it is reset.
int32_t g_idleClock = 0;
uint32_t g_doubleLighting = 0;
// A count and not a flag, so that nested requests for plain materials can be undone one by one.
// While it is above zero, new sets lose derived bit 0x2 and ModelValidateMaterials reports ready
// at once.
uint32_t g_plainCounter = 0;
uint32_t g_setsBuilt = 0;

// Creates the state on first use. Code that must not create it, such as DestroySet or
// ModelGetTexture, tests textureState before calling this.
ModelGeometryTextures* TexturesOf(ModelGeometry* g) {
    if (!g->textureState) g->textureState = new ModelGeometryTextures;
    return static_cast<ModelGeometryTextures*>(g->textureState);
}

// Resetting the handle to None makes a second Close of the same variable do nothing.
void Close(HGrTexture& t) {
    if (t != HGrTexture::None) GrTextureClose(t);
    t = HGrTexture::None;
}

// Set slots own their materials, and DestroySet closes them without asking where they came from. A
// shared default put into a slot therefore needs a reference of its own.
HGrMaterial Ref(HGrMaterial m) {
    return m == HGrMaterial::None ? m : HGrMaterial(uintptr_t(HandleDuplicate(reinterpret_cast<HandleRecord*>(m))));
}

HGrTexture RefTexture(HGrTexture t) {
    return t == HGrTexture::None ? t : GrTextureDuplicate(t);
}

// A second handle on the same texture object, or None.
HGrTexture SecondHandle(HGrTexture t) {
    return t == HGrTexture::None ? t
                                 : HGrTexture(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(t))));
}

// The material wrapper: while doubled lighting is on, a stage whose flags have both 0x2 and 0x20
// gets 0x4 in place of 0x2 and the material 0x2000.
HGrMaterial Wrap(uint32_t n, const HGrTexture* textures, const uint32_t* ops, const uint32_t* flags,
                 const int32_t* coords, const int32_t* transforms, uint32_t materialFlags, uint32_t sortOrder) {
    if (n == 0 || n > kMaxStages) return HGrMaterial::None;
    // A missing texture refuses the whole material; callers then fall back to another form or to
    // M4.
    for (uint32_t i = 0; i < n; ++i)
        if (textures[i] == HGrTexture::None) return HGrMaterial::None;
    uint32_t f[kMaxStages + 1];
    const uint32_t* use = flags;
    // The change is made in a copy, so the caller's flags stay as they were for a further attempt.
    // Stage flags 0x62 become 0x64, and the material flags gain 0x2000.
    if (g_doubleLighting && flags) {
        for (uint32_t i = 0; i < n; ++i) {
            f[i] = flags[i];
            if ((f[i] & 0x22) == 0x22) {
                f[i] = (f[i] & ~0x2u) | 0x4u;
                materialFlags |= 0x2000;
            }
        }
        use = f;
    }
    return GrMaterialCreate(n, textures, ops, use, coords, transforms, materialFlags, sortOrder);
}

// The file material wrapper.
HGrMaterial WrapFile(const wchar_t* name, const wchar_t* base, uint32_t n, const HGrTexture* textures,
                     uint32_t valueCount, const uint32_t* values, uint32_t materialFlags) {
    // With a base the name is resolved against that file's folder and may be refused. A null base
    // means that the caller has already built the full name, as BinarySlot does for effect
    // replacements.
    std::wstring resolved = name;
    if (base && !MdlResolveName(name, base, &resolved)) return HGrMaterial::None;
    if (!g_doubleLighting) materialFlags |= 0x4000;
    return GrMaterialCreateFromFile(resolved.c_str(), n, textures, valueCount, values, materialFlags);
}

// Runs once until ModelTexReleaseDefaults clears made; later calls return at once. The textures
// come first because the materials below are built on them.
void MakeDefaults() {
    if (g_defaults.made) return;
    static const Color32 kColours[12] = {0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFFFF0000, 0xFF003000,
                                         0xFF00FF00, 0xFFFFFFFF, 0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF};
    for (uint32_t i = 0; i < 12; ++i) g_defaults.t[i] = GrTextureCreateSolid(&kColours[i]);
    struct Spec {
        uint32_t texture, op, flags, materialFlags;
    } static const kSpecs[9] = {{4, 0, 0, 0x80},        {6, 0, 0, 0x80},        {7, 0, 0, 0x80},
                                {7, 0, 0x400000, 0x80}, {7, 0, 0x400062, 0x80}, {9, 7, 0, 0x80},
                                {10, 7, 0, 0x80},       {11, 7, 0, 0x80},       {7, 7, 0x1A, 0}};
    // Row i of the table becomes m[i]: row 4 is a single stage of T7 with operation 0, stage flags
    // 0x400062 and material flags 0x80. Going through Wrap, it also follows the doubled lighting
    // state at the time it is made.
    for (uint32_t i = 0; i < 9; ++i) {
        const Spec& s = kSpecs[i];
        const int32_t coord = 0, transform = 0;
        g_defaults.m[i] = Wrap(1, &g_defaults.t[s.texture], &s.op, &s.flags, &coord, &transform, s.materialFlags, 0);
    }
    const ModelProgramBytes& p = ModelShadedProgram();
    g_defaults.program = GrMaterialProgramCreate(0, p.size, p.data, p.nameCount, p.names);
    g_defaults.made = true;
}

// The caller must have taken the set out of g_idle already. The set's texture handles serve for
// comparison and are not closed here.
void DestroySet(ModelMaterialSet* s) {
    for (HGrMaterial& m : s->materials)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    // Geometry is null for a set that outlived it. Testing textureState first keeps TexturesOf
    // from creating new state during a teardown.
    if (s->geometry && s->geometry->textureState) {
        auto& sets = TexturesOf(s->geometry)->sets;
        sets.erase(std::remove(sets.begin(), sets.end(), s), sets.end());
    }
    delete s;
}

// The texture of a reference (blit word, index word): a name index out of range gives T3, a
// slot blit id the instance's replacement texture, else the geometry's named texture.
HGrTexture ChooseTexture(ModelGeometry* g, uint32_t blitWord, uint32_t indexWord, const HGrTexture* replacements) {
    // The low 7 bits of the index word are the name and the low 5 bits of the blit word the blit
    // id: 0x25 gives blit id 5, its bit 0x20 being the mark for a secondary texture. The range
    // test comes first, so a bad name gives T3 even where a replacement exists. The handle
    // returned is borrowed.
    const uint32_t name = indexWord & 0x7F, blit = blitWord & 0x1F;
    if (name >= g->textureNames.size()) return g_defaults.t[3];
    if (blit < 6 && replacements[blit] != HGrTexture::None) return replacements[blit];
    ModelGeometryTextures* gt = TexturesOf(g);
    return name < gt->named.size() ? gt->named[name] : HGrTexture::None;
}

// Zero without an instance or an animation. As texture tracks take the transform slots from 0,
// this count is also the first slot after them.
uint32_t TexTrackCount(const ModelInstance* m) {
    return m && m->animation ? m->animation->data.texAnimCount : 0;
}

// The inputs that the slot builders share during one BuildSet call. The pointers are borrowed;
// textures points at six handles, and derived is combined into the material flags of most forms.
struct SlotContext {
    ModelGeometry* g;
    uint32_t key;
    const HGrTexture* textures;
    uint32_t texTracks;
    uint32_t derived;
    ModelMaterialSet* set;
    const ModelEffectTable* table;
};

// The stage arrays of a group (textures, operations, texture flags, coordinate indices,
// transform slots).
struct Stages {
    // Entry i of the five arrays describes stage i. The arrays belong to the caller and must
    // outlive the call.
    const HGrTexture* tex;
    const uint32_t* ops;
    const uint32_t* flags;
    const int32_t* coords;
    const int32_t* transforms;
};

// The fixed-function form of a shaded group: the first texture is not used; texture 1 lights the
// first pass, textures 2 and 3 come in passes of their own, each followed by texture 1 again.
// Fewer than 2 textures give nothing; so does a material the device refuses.
HGrMaterial FixedFunctionFallback(uint32_t n, const Stages& g, uint32_t materialFlags, uint32_t sortOrder, bool extra,
                                  bool specular) {
    if (n < 2) return HGrMaterial::None;
    const uint32_t lit = g_doubleLighting ? 14 : 13;
    // Value of the first pass: 0 for sort order 2 without the extra flag, otherwise 7.
    const uint32_t p = sortOrder == 2 && !extra ? 0 : 7;
    auto op = [&g](uint32_t i) { return g.ops[i] == 3 ? 4u : g.ops[i]; };
    // Sized for the largest case: one pass of one stage, then two passes of two stages, which
    // makes 3 passes and 5 stages.
    uint32_t blends[3], counts[3], words[5], opA[5], opB[5], flags[5];
    HGrTexture tex[5];
    int32_t coords[5], transforms[5];
    uint32_t passes = 0, k = 0;
    // Appends one stage and advances k, the running stage number over all passes; i is the texture
    // it reads from the group. The same texture can be appended repeatedly, as texture 1 is.
    auto stage = [&](uint32_t i, uint32_t word, uint32_t a, uint32_t b, uint32_t extraFlags) {
        tex[k] = g.tex[i], words[k] = word, opA[k] = a, opB[k] = b, flags[k] = g.flags[i] | extraFlags;
        coords[k] = g.coords[i], transforms[k] = g.transforms[i];
        ++k;
    };
    blends[passes] = p, counts[passes++] = 1;
    if (n == 2) {
        stage(1, 0x603, 14, 14, 0);
    } else {
        stage(1, 0xC03, lit, 14, 0);
        // With 3 textures one further pass is made, for texture 2; with 4 or more there are two,
        // for textures 2 and 3, and higher ones are not used. For n = 3 the counts are 1 and 2, so
        // k ends at 3.
        const uint32_t last = n == 3 ? 2 : 3;
        for (uint32_t i = 2; i <= last; ++i) {
            // Just the last pass gets the specular variant, so the highlight is not added twice.
            const bool shine = specular && i == last;
            stage(i, shine ? 0x303 : 3, shine ? 13 : 0, op(i) == 7 ? 21 : 16, 0x80000);
            stage(1, 2, 16, 14, 0x80000);
            blends[passes] = op(i), counts[passes++] = 2;
        }
    }
    HGrMaterial m = GrMaterialCreateStaged(passes, blends, counts, k, words, tex, opA, opB, flags, coords, transforms,
                                           materialFlags, sortOrder);
    // A refused material is closed here and None returned, which lets Shaded's caller go on to the
    // plain form.
    if (m != HGrMaterial::None && !GrDeviceValidateMaterial(HGrDevice::None, m)) {
        GrMaterialClose(m);
        m = HGrMaterial::None;
    }
    return m;
}

// A shaded material for a group of shader kind 1 or 2. A renderer that runs pixel shaders
// (capability 0x8000) and builds materials from programs (0x200) gets the default program for 2
// textures; one without the program path gets a compiled-in body; anything else takes the
// fixed-function form, and none when that does not fit either (the caller's plain path applies).
HGrMaterial Shaded(uint32_t n, const Stages& g, uint32_t materialFlags, uint32_t sortOrder, bool extra,
                   bool specular) {
    for (uint32_t i = 0; i < n; ++i)
        if (g.tex[i] == HGrTexture::None) return HGrMaterial::None;
    const uint32_t caps = GrDeviceGetProperty(HGrDevice::None, 19);
    // kModelBodyCount stands for no body chosen. A renderer with both capabilities but a texture
    // count other than 2, or without the default program, also keeps it and so reaches the
    // fixed-function form.
    ModelBody body = kModelBodyCount;
    if ((caps & 0x8000) && (caps & 0x200)) {
        if (n == 2 && g_defaults.program != HGrMaterialProgram::None) {
            const uint32_t count = 2, blend = sortOrder == 2 && !extra ? 0 : 7;
            return GrMaterialCreateFromPrograms(1, &g_defaults.program, nullptr, &count, g.tex, g.flags, g.coords,
                                                g.transforms, &blend, materialFlags | 0x1800000, sortOrder);
        }
    } else if (caps & 0x8000) {
        // The choice depends on sort order, texture count and doubled lighting. Two textures at
        // sort order 2 give B, or E when doubled; two textures otherwise give A or C. Three
        // textures have a body just for operation 14 on the third under doubled lighting.
        if (sortOrder == 2 && !extra && n == 2)
            body = g_doubleLighting ? kModelBodyShadedE : kModelBodyShadedB;
        else if (n == 2)
            body = g_doubleLighting ? kModelBodyShadedC : kModelBodyShadedA;
        else if (n == 3 && g.ops[2] == 14 && g_doubleLighting)
            body = kModelBodyShadedD;
    }
    if (body == kModelBodyCount) return FixedFunctionFallback(n, g, materialFlags, sortOrder, extra, specular);
    uint32_t size = 0;
    const uint8_t* data = ModelBodyData(body, &size);
    // The body receives the textures and material flags; the stage operations, stage flags and
    // sort order are not passed on.
    return GrMaterialCreateFromData(size, data, n, g.tex, 0, nullptr, materialFlags);
}

// The general group slot for a key (0 or an effect set word).
HGrMaterial GroupSlot(const SlotContext& c, const ModelTexGroup& grp, uint32_t key) {
    // A return from here hands the set one reference that it owns: a new material, or Ref of M4 on
    // failure.
    uint32_t n = grp.refCount;
    // The 64-bit sum keeps a huge firstRef from wrapping round and passing the range test. The
    // limit on n keeps the stage arrays from overflowing.
    if (n >= kMaxStages || grp.firstRef + uint64_t(n) > c.g->texRefs.size()) {
        LogPrintfA(LogProblem, "MdlTex: a texture group of %u references is refused", unsigned(n));
        return Ref(g_defaults.m[4]);
    }
    HGrTexture tex[kMaxStages];
    uint32_t ops[kMaxStages], flags[kMaxStages];
    int32_t coords[kMaxStages], transforms[kMaxStages];
    if (n == 0) {
        // A group without references draws its parts in plain white.
        const uint32_t op = 0, f = 0;
        const int32_t coord = 0, transform = 0;
        HGrMaterial m = Wrap(1, &g_defaults.t[7], &op, &f, &coord, &transform, c.derived | grp.materialWord, grp.sortOrder);
        return m != HGrMaterial::None ? m : Ref(g_defaults.m[4]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const ModelTexRef& r = c.g->texRefs[grp.firstRef + i];
        tex[i] = ChooseTexture(c.g, r.blitId, r.indexWord, c.textures);
        if (tex[i] == HGrTexture::None) {
            LogPrintfA(LogProblem, "MdlTex: a named texture is missing");
            return Ref(g_defaults.m[4]);
        }
        ops[i] = r.textureOp;
        flags[i] = r.flags;
        coords[i] = r.coordIndex;
        transforms[i] = int32_t(r.transformSlot);
    }
    bool specular = false; // the effect entry's flag bit 0
    // Effect stages are appended after the group's own. Groups of sort order 11, and those whose
    // first operation is 3, keep their plain look under an effect.
    if (key != 0 && grp.sortOrder != 11 && !(n && ops[0] == 3)) {
        const uint8_t* h = c.table ? c.table->header : nullptr;
        // The key is the whole packed word, so the table needs an entry for the combination: with
        // effects 5 and 3 the entry sought is 0x00000305, not one for each id.
        const int32_t found = h ? TmetFindEffect(h, key) : -1;
        if (found < 0) {
            LogPrintfW(LogInfo, L"no effect found for 0x%x", unsigned(key));
            return Ref(g_defaults.m[4]);
        }
        const uint32_t e = TmetEntry(h, uint32_t(found));
        const uint32_t entryFlags = TmetEntryFlags(h, e);
        // Stages that do not fit are dropped: a group of 14 references with 3 effect stages takes
        // 2 of them and ends at 16.
        for (uint32_t s = 0; s < TmetStageCount(h, e) && n < kMaxStages; ++s, ++n) {
            const TmetStage st = TmetGetStage(h, e, s);
            // The stage's index goes straight into the vectors that ModelEffectsInitialize filled
            // in header order.
            tex[n] = st.kind == kTmetStageColour ? c.table->colours[st.index]
                     : st.kind == kTmetStageTexture ? c.table->textures[st.index]
                                                    : g_defaults.t[7]; // the renderer wants a texture on every stage
            ops[n] = st.operation;
            flags[n] = st.flags;
            coords[n] = st.coordIndex;
            transforms[n] = (entryFlags & kTmetEffectEnvironment) ? int32_t(c.texTracks) : 0;
        }
        specular = (entryFlags & 0x1) != 0;
        // These bits reach the instance's flags through ModelMaterialSetGet; ModelAddEffect then
        // reads 0x1000 to colour the parts and 0x800 to set the environment transform.
        if (entryFlags & kTmetEffectColour) c.set->setFlags |= 0x1000;
        if (entryFlags & kTmetEffectEnvironment) c.set->setFlags |= 0x800;
    }
    HGrMaterial m = HGrMaterial::None;
    // The shaded form is tried first for kinds 1 and 2. It may return None, in which case the same
    // stage arrays go to the plain form below.
    if (grp.shaderKind == 1 || grp.shaderKind == 2)
        m = Shaded(n, {tex, ops, flags, coords, transforms}, c.derived | grp.materialWord, grp.sortOrder, false,
                   specular);
    if (m == HGrMaterial::None)
        m = Wrap(n, tex, ops, flags, coords, transforms, c.derived | grp.materialWord, grp.sortOrder);
    if (m == HGrMaterial::None) {
        LogPrintfA(LogProblem, "MdlTex: a texture group's material could not be made");
        return Ref(g_defaults.m[4]);
    }
    return m;
}

// A staged material of one pass (pass value 7), kept only when the device accepts it.
HGrMaterial StagedOnePass(uint32_t count, const uint32_t* words, const HGrTexture* tex, const uint32_t* opA,
                          const uint32_t* opB, const uint32_t* flags, const int32_t* coords, const int32_t* transforms,
                          uint32_t materialFlags, uint32_t sortOrder) {
    // One pass holding all count stages, hence count is passed both as the pass's stage count and
    // as the total.
    const uint32_t blend = 7;
    HGrMaterial m = GrMaterialCreateStaged(1, &blend, &count, count, words, tex, opA, opB, flags, coords, transforms,
                                           materialFlags, sortOrder);
    if (m != HGrMaterial::None && !GrDeviceValidateMaterial(HGrDevice::None, m)) {
        GrMaterialClose(m);
        m = HGrMaterial::None;
    }
    return m;
}

// A first operation of 0 in a group of sort order 2 gives 11; operation 7 in the same group gives
// 15. Group sort order 11 gives 15 whatever the operation.
uint32_t TranslucentSortOrder(uint32_t groupSortOrder, uint32_t firstOp) {
    return groupSortOrder == 11 || firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8 ? 15 : 11;
}

// The single-pass translucent form: up to 4 textures, a first operation of 0, 1, 2, 7 or 8 and
// every further one 13 or 14; the first stage lights (and adds the specular colour when a stage
// asks for it), the further stages without all of 0x200022 follow it.
HGrMaterial SinglePassTranslucent(uint32_t n, const HGrTexture* tex, const uint32_t* ops, const uint32_t* flags,
                                  const int32_t* coords, const int32_t* transforms, uint32_t materialFlags,
                                  uint32_t groupSortOrder) {
    // None means that this form does not fit, and TranslucentGroupSlot tries the next one. The
    // limit of 4 is also the size of the local arrays.
    if (n == 0 || n > 4) return HGrMaterial::None;
    const uint32_t first = ops[0];
    if (first != 0 && first != 1 && first != 2 && first != 7 && first != 8) return HGrMaterial::None;
    bool specular = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (i && ops[i] != 13 && ops[i] != 14) return HGrMaterial::None;
        if ((flags[i] & 0x22) == 0x22) specular = true;
    }
    // Clears the bits 0x4007B of the stage flags, so 0x400062 becomes 0x400000. The lighting they
    // asked for is expressed by the stage words and arguments instead.
    constexpr uint32_t kKeep = 0xFFFBFF84u;
    uint32_t words[4], opA[4], opB[4], f[4];
    HGrTexture t[4];
    int32_t c[4], tr[4];
    uint32_t k = 0;
    // Without specular and with first operation 7 the word is 0x203; with specular and operation 0
    // it is 0x621.
    words[k] = (specular ? 0x601u : 0x201u) | (first != 0 ? 0x2u : 0x20u);
    opA[k] = specular ? (g_doubleLighting ? 14u : 13u) : 0u;
    opB[k] = 13;
    t[k] = tex[0], f[k] = flags[0] & kKeep, c[k] = coords[0], tr[k] = transforms[0];
    ++k;
    for (uint32_t i = 1; i < n; ++i) {
        // Such a stage is left out, though its 0x22 bits have already turned specular on above. So
        // k may end below n, and k is the count that must be passed on.
        if ((flags[i] & 0x200022) == 0x200022) continue;
        words[k] = 1, opA[k] = ops[i], opB[k] = 16;
        t[k] = tex[i], f[k] = flags[i] & kKeep, c[k] = coords[i], tr[k] = transforms[i];
        ++k;
    }
    return StagedOnePass(k, words, t, opA, opB, f, c, tr, materialFlags, TranslucentSortOrder(groupSortOrder, first));
}

// The two-texture glow form: operations 0 and 5 with a specular second texture; the second
// texture's stage first, the first texture's after it.
HGrMaterial TwoTextureGlow(uint32_t n, const HGrTexture* tex, const uint32_t* ops, const uint32_t* flags,
                           const int32_t* coords, const int32_t* transforms, uint32_t materialFlags,
                           uint32_t groupSortOrder) {
    // The pattern must match exactly; anything else returns None and leaves the group to the next
    // form.
    if (n != 2 || ops[0] != 0 || ops[1] != 5 || (flags[1] & 0x22) != 0x22) return HGrMaterial::None;
    const uint32_t words[2] = {0xC03, 9}, opA[2] = {g_doubleLighting ? 14u : 13u, 19}, opB[2] = {0, 0};
    // Clears the bits 0x7B. Flags, textures, coordinates and transforms are all swapped in the
    // same way, so each texture keeps its own settings.
    const uint32_t f[2] = {flags[1] & 0xFFFFFF84u, flags[0] & 0xFFFFFF84u};
    const HGrTexture t[2] = {tex[1], tex[0]};
    const int32_t c[2] = {coords[1], coords[0]}, tr[2] = {transforms[1], transforms[0]};
    return StagedOnePass(2, words, t, opA, opB, f, c, tr, materialFlags, groupSortOrder == 11 ? 15 : 11);
}

// The translucent group slot: a shaded material (sort order 15, extra flag), the single-pass
// translucent form, the two-texture glow form, the replace-by-blend form, else the general form
// with key 0.
HGrMaterial TranslucentGroupSlot(const SlotContext& c, const ModelTexGroup& grp) {
    // Forms are tried in a fixed order, and the first material that can be made wins. A group
    // without references or with a bad range skips them all and is handled by GroupSlot.
    const uint32_t n = grp.refCount;
    if (n && n < kMaxStages && grp.firstRef + uint64_t(n) <= c.g->texRefs.size()) {
        bool all = true;
        HGrTexture tex[kMaxStages];
        uint32_t ops[kMaxStages], flags[kMaxStages];
        int32_t coords[kMaxStages], transforms[kMaxStages];
        // The loop ends at the first missing texture, leaving later entries of the arrays unset.
        // That is why the attempts below are guarded by all.
        for (uint32_t i = 0; i < n && all; ++i) {
            const ModelTexRef& r = c.g->texRefs[grp.firstRef + i];
            tex[i] = ChooseTexture(c.g, r.blitId, r.indexWord, c.textures);
            all = tex[i] != HGrTexture::None;
            ops[i] = r.textureOp;
            flags[i] = r.flags;
            coords[i] = r.coordIndex;
            transforms[i] = int32_t(r.transformSlot);
        }
        const uint32_t a = c.derived | grp.materialWord;
        HGrMaterial m = HGrMaterial::None;
        if (all && (grp.shaderKind == 1 || grp.shaderKind == 2))
            m = Shaded(n, {tex, ops, flags, coords, transforms}, a, 15, true, false);
        if (all && m == HGrMaterial::None)
            m = SinglePassTranslucent(n, tex, ops, flags, coords, transforms, a, grp.sortOrder);
        if (all && m == HGrMaterial::None) m = TwoTextureGlow(n, tex, ops, flags, coords, transforms, a, grp.sortOrder);
        if (m != HGrMaterial::None) return m;
        bool blend = all;
        // This form needs operation 3 on all stages and the low three flag bits clear. Operation 3
        // is then replaced by 4 and the flags gain 0x12, so 0x20 becomes 0x32.
        for (uint32_t i = 0; i < n && blend; ++i) blend = ops[i] == 3 && !(flags[i] & 0x7);
        if (blend) {
            uint32_t blendOps[kMaxStages], blendFlags[kMaxStages];
            for (uint32_t i = 0; i < n; ++i) blendOps[i] = 4, blendFlags[i] = flags[i] | 0x12;
            // Calls GrMaterialCreate directly, so the flag change that Wrap makes for doubled
            // lighting is not applied here.
            m = GrMaterialCreate(n, tex, blendOps, blendFlags, coords, transforms, a,
                                 TranslucentSortOrder(grp.sortOrder, ops[0]));
            if (m != HGrMaterial::None) return m;
        }
    }
    // Key 0 keeps effect stages out. Missing textures are met again there and end in M4.
    return GroupSlot(c, grp, 0);
}

// The extra-stage group slot of key 2.
HGrMaterial ExtraStageGroupSlot(const SlotContext& c, const ModelTexGroup& grp) {
    const uint32_t n = grp.refCount;
    // One place is kept for the stage added below, so a group may have at most 14 references.
    if (n + 1 >= kMaxStages || grp.firstRef + uint64_t(n) > c.g->texRefs.size()) return Ref(g_defaults.m[4]);
    HGrTexture tex[kMaxStages];
    uint32_t ops[kMaxStages], flags[kMaxStages];
    int32_t coords[kMaxStages], transforms[kMaxStages];
    for (uint32_t i = 0; i < n; ++i) {
        const ModelTexRef& r = c.g->texRefs[grp.firstRef + i];
        tex[i] = ChooseTexture(c.g, r.blitId, r.indexWord, c.textures);
        ops[i] = r.textureOp;
        flags[i] = r.flags;
        coords[i] = r.coordIndex;
        transforms[i] = int32_t(r.transformSlot);
    }
    // The added stage is T0, transparent black, with operation 1 and coordinate index -1. Missing
    // textures among the group's own are not tested here, because both Shaded and Wrap refuse
    // them.
    tex[n] = g_defaults.t[0];
    ops[n] = 1;
    flags[n] = 0;
    coords[n] = -1;
    transforms[n] = 0;
    HGrMaterial m = HGrMaterial::None;
    // Material flag 0x10 takes the place of the group's own material word in this set.
    if (grp.shaderKind == 1 || grp.shaderKind == 2)
        m = Shaded(n + 1, {tex, ops, flags, coords, transforms}, c.derived | 0x10, grp.sortOrder, false, false);
    if (m != HGrMaterial::None)
        return m;
    // A group whose first operation is not 0 keeps its textures, since they decide where it is
    // see-through. Otherwise one white stage is enough. For n = 0 the entries at index 0 are those
    // of the added stage, so they are set in that case too.
    if (n && ops[0] != 0)
        m = Wrap(n + 1, tex, ops, flags, coords, transforms, c.derived | 0x10, 0);
    else
        m = Wrap(1, &g_defaults.t[7], ops, flags, coords, transforms, c.derived | 0x10, 0);
    return m != HGrMaterial::None ? m : Ref(g_defaults.m[4]);
}

// A binary-material slot; its controller entries are appended to the set.
HGrMaterial BinarySlot(const SlotContext& c, uint32_t slot, const ModelBinMaterial& b) {
    ModelGeometry* g = c.g;
    ModelMaterialSet* set = c.set;
    const uint32_t controllers = uint32_t(g->controllers.size());
    auto ownRange = [&] {
        // The end is clipped to the geometry's controller count, so the indices pushed are valid
        // ones.
        for (uint32_t i = b.firstController; i < std::min(b.endController, controllers); ++i) set->controllers.push_back(i);
    };
    // The slot's controllers are the entries from rangeStart up to but not including rangeEnd.
    // Slots share one vector, so the start is taken before anything is appended and the end on
    // each way out.
    set->rangeStart[slot] = uint32_t(set->controllers.size());
    // A slot whose effect lookup failed draws with M4 and, under a key with ranges (not the
    // translucent or the impostor key), keeps the material's own controllers.
    auto withoutRecord = [&] {
        if (c.key != 1 && c.key != 2) ownRange();
        set->rangeEnd[slot] = uint32_t(set->controllers.size());
        return Ref(g_defaults.m[4]);
    };
    HGrTexture tex[64];
    uint32_t values[64];
    // Clipped to the size of the local arrays. References past the table give T3 and values past
    // theirs give 0, so the arrays are filled up to the counts passed on.
    const uint32_t n = std::min<uint32_t>(b.textureCount, 64), valueCount = std::min<uint32_t>(b.valueCount, 64);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t r = uint64_t(b.firstRef) + i;
        tex[i] = r < g->binRefs.size() ? ChooseTexture(g, g->binRefs[r].blitId, g->binRefs[r].indexWord, c.textures)
                                       : g_defaults.t[3];
    }
    for (uint32_t i = 0; i < valueCount; ++i) {
        const uint64_t v = uint64_t(b.firstValue) + i;
        values[i] = v < g->binValues.size() ? g->binValues[v].second : 0;
    }
    // An index out of range gives an empty name, which leads to M4 below.
    const std::wstring materialName = b.nameIndex < g->materialNames.size() ? g->materialNames[b.nameIndex] : L"";
    const uint8_t* h = c.table ? c.table->header : nullptr;
    HGrMaterial m = HGrMaterial::None;
    const uint32_t key = c.key;
    // Without a key or a loaded table the model's own material file is used. The controllers are
    // added for the ordinary keys and not for keys 1 and 2.
    if (key == 0 || !h) {
        if (key != 2 && key != 0xFFFFFFFEu && key != 1) ownRange();
        m = materialName.empty() ? HGrMaterial::None
                                 : WrapFile(materialName.c_str(), g->name.c_str(), n, tex, valueCount, values,
                                            c.derived | b.materialWord);
    } else {
        // Keys 1 and 2 are looked up like effect words, so the table can supply separate materials
        // for those sets.
        const int32_t found = TmetFindEffect(h, key);
        if (found < 0) {
            LogPrintfW(LogProblem, L"no effect found for 0x%x", unsigned(key));
            return withoutRecord();
        }
        int32_t index = -1;
        std::wstring replacement;
        uint32_t record = 0;
        if (TmetById(h)) {
            const uint32_t id = FileIdFromName(materialName.c_str());
            // A name that is no packed file name has id 0 and counts as not found. The test of
            // index comes first below, so record is read just when it was set.
            index = id ? TmetFindBinaryId(h, id) : -1;
            if (index >= 0) record = TmetRecord(h, uint32_t(found), uint32_t(index));
            if (index < 0 || !TmetRecordMaterialId(h, record)) {
                LogPrintfW(LogInfo, L"binary material 0x%x lacks effect entry for for 0x%x", unsigned(id), unsigned(key));
                return withoutRecord();
            }
            wchar_t packed[kFilePackedNameSize] = {};
            FileIdToName(TmetRecordMaterialId(h, record), packed);
            replacement = packed;
        } else {
            std::wstring resolved;
            const std::wstring& root = ModelArtRoot();
            std::wstring relative;
            // The table lists materials by lower-case path relative to the art root, so the name
            // is first resolved against the model and then turned into that form.
            if (!MdlResolveName(materialName.c_str(), g->name.c_str(), &resolved) ||
                !ModelEffectKeyOfPath(root, resolved, &relative)) {
                LogPrintfW(LogInfo, L"unable to create effect key for model %s", MdlShownName(g->name.c_str()).c_str());
                return withoutRecord();
            }
            index = TmetFindBinaryPath(h, relative.c_str());
            if (index >= 0) record = TmetRecord(h, uint32_t(found), uint32_t(index));
            const std::wstring path = index >= 0 ? TmetRecordMaterialPath(h, record) : std::wstring();
            if (path.empty()) {
                LogPrintfW(LogInfo, L"binary material '%s' lacks effect entry for 0x%x", relative.c_str(), unsigned(key));
                return withoutRecord();
            }
            wchar_t full[2 * kTmetPathChars + 2] = {};
            PathCombine(full, root.c_str(), path.c_str(), 2 * kTmetPathChars + 2);
            replacement = full;
        }
        // The record's textures; a reference of the material's own past its references is T3.
        HGrTexture rtex[64];
        const uint32_t k = std::min<uint32_t>(TmetRecordTextureCount(h, record), 64);
        for (uint32_t i = 0; i < k; ++i) {
            const TmetRecordTexture t = TmetGetRecordTexture(h, record, i);
            if (t.kind == kTmetTextureEffect) {
                rtex[i] = c.table->textures[t.index];
            } else {
                // The record counts from the material's first reference: with firstRef 20, index 3
                // is binRefs[23]. Both the material's own count and the table's size are tested.
                const uint64_t r = uint64_t(b.firstRef) + t.index;
                rtex[i] = t.index < b.textureCount && r < g->binRefs.size()
                              ? ChooseTexture(g, g->binRefs[r].blitId, g->binRefs[r].indexWord, c.textures)
                              : g_defaults.t[3];
            }
        }
        // The impostor key's slots have no controller range.
        for (uint32_t q = 0; key != 2 && q < TmetRecordConstantCount(h, record); ++q) {
            const TmetRecordConstant rc = TmetGetRecordConstant(h, record, q);
            if (rc.kind != kTmetConstantController) continue;
            // The record numbers controllers within the material: with firstController 10, value 2
            // is controller 12. An index past the end is dropped under key 1; under the other keys
            // 0 is pushed, so the later entries keep their positions.
            const uint64_t i = uint64_t(rc.value) + b.firstController;
            if (i < controllers)
                set->controllers.push_back(uint32_t(i));
            else if (key != 1)
                set->controllers.push_back(0);
        }
        // A nonzero record marks a slot with effect data; BuildSet and ModelApplyEffectConstants
        // take 0 as none.
        set->effectRecords[slot] = record;
        m = WrapFile(replacement.c_str(), nullptr, k, rtex, valueCount, values, c.derived | b.materialWord);
    }
    set->rangeEnd[slot] = uint32_t(set->controllers.size());
    if (m == HGrMaterial::None) {
        LogPrintfA(LogProblem, "MdlTex: a binary material could not be made");
        return Ref(g_defaults.m[4]);
    }
    return m;
}

// The mip-view texture of one texture name: its mip levels recoloured, or white.
HGrTexture MipViewTexture(ModelGeometry* g, uint32_t name) {
    // The result is owned by the caller on each path, either a new texture or a duplicate of T7.
    // White is used wherever the file can't be shown.
    std::wstring resolved;
    if (name >= g->textureNames.size() || !MdlResolveName(g->textureNames[name].c_str(), g->name.c_str(), &resolved) ||
        resolved.empty())
        return RefTexture(g_defaults.t[7]);
    ImgMipChain* image = nullptr;
    ImgFormat format = ImgFormat::None;
    ImgSize size = {0, 0};
    uint32_t info = 0;
    if (!GrImageLoadFile(resolved.c_str(), &image, nullptr, &format, &size, &info) || !image) {
        LogPrintfA(LogProblem, "MdlTex: can't load texture '%S'", MdlShownName(resolved.c_str()).c_str());
        return RefTexture(g_defaults.t[7]);
    }
    // Zero is excluded too, as v & (v - 1) would let it pass.
    auto pow2 = [](uint32_t v) { return v && !(v & (v - 1)); };
    if (!pow2(size.width) || !pow2(size.height)) {
        GrImageFree(image);
        LogPrintfW(LogProblem, L"MdlTex: Invalid texture dimensions for '%s'", MdlShownName(resolved.c_str()).c_str());
        return RefTexture(g_defaults.t[7]);
    }
    // Recolours the loaded image in place; 0 means a format other than the three DXT ones. Until
    // the creation call below, which passes kGrTexOwnImage, each early exit has to free the image
    // itself.
    const uint32_t levels = ModelMipRecolour(image, uint32_t(format), size.width, size.height);
    if (!levels) {
        GrImageFree(image);
        return RefTexture(g_defaults.t[7]);
    }
    return GrTextureCreateFromImage(image, format, size, levels, kGrTexOwnImage);
}

HGrTexture MipChoose(ModelGeometry* g, uint32_t indexWord) {
    // Instance replacements are not consulted: this view shows the files' own textures. The handle
    // is borrowed from the geometry.
    ModelGeometryTextures* gt = TexturesOf(g);
    const uint32_t name = indexWord & 0x7F;
    return name < gt->mipView.size() ? gt->mipView[name] : g_defaults.t[3];
}

void LoadMipView(ModelGeometry* g) {
    ModelGeometryTextures* gt = TexturesOf(g);
    if (gt->mipLoaded) return;
    // Set before loading, so files that fail are not tried again for the next set. One entry is
    // pushed per texture name, which lets the name index mipView directly.
    gt->mipLoaded = true;
    for (uint32_t i = 0; i < g->textureNames.size(); ++i) gt->mipView.push_back(MipViewTexture(g, i));
}

HGrMaterial MipGroupSlot(const SlotContext& c, const ModelTexGroup& grp) {
    const uint32_t n = grp.refCount;
    // Unlike GroupSlot, a group without references gets M4 here.
    if (n == 0 || n >= kMaxStages || grp.firstRef + uint64_t(n) > c.g->texRefs.size()) return Ref(g_defaults.m[4]);
    HGrTexture tex[kMaxStages];
    uint32_t ops[kMaxStages], flags[kMaxStages];
    int32_t coords[kMaxStages], transforms[kMaxStages];
    for (uint32_t i = 0; i < n; ++i) {
        const ModelTexRef& r = c.g->texRefs[grp.firstRef + i];
        tex[i] = MipChoose(c.g, r.indexWord);
        ops[i] = r.textureOp;
        flags[i] = r.flags | 0x10000;
        coords[i] = r.coordIndex;
        transforms[i] = int32_t(r.transformSlot);
    }
    // The derived flags are left out; the group's own material word is used alone.
    HGrMaterial m = Wrap(n, tex, ops, flags, coords, transforms, grp.materialWord, grp.sortOrder);
    return m != HGrMaterial::None ? m : Ref(g_defaults.m[4]);
}

HGrMaterial MipBinarySlot(const SlotContext& c, uint32_t slot, const ModelBinMaterial& b) {
    ModelGeometry* g = c.g;
    ModelMaterialSet* set = c.set;
    set->rangeStart[slot] = uint32_t(set->controllers.size());
    // The material's own controllers are kept, as no effect can replace them in this view. The
    // slot's effect record stays 0.
    for (uint32_t i = b.firstController; i < std::min<uint32_t>(b.endController, uint32_t(g->controllers.size())); ++i)
        set->controllers.push_back(i);
    set->rangeEnd[slot] = uint32_t(set->controllers.size());
    HGrTexture tex[64];
    uint32_t values[64];
    const uint32_t n = std::min<uint32_t>(b.textureCount, 64), valueCount = std::min<uint32_t>(b.valueCount, 64);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t r = uint64_t(b.firstRef) + i;
        tex[i] = r < g->binRefs.size() ? MipChoose(g, g->binRefs[r].indexWord) : g_defaults.t[3];
    }
    for (uint32_t i = 0; i < valueCount; ++i) {
        const uint64_t v = uint64_t(b.firstValue) + i;
        values[i] = v < g->binValues.size() ? g->binValues[v].second : 0;
    }
    const std::wstring name = b.nameIndex < g->materialNames.size() ? g->materialNames[b.nameIndex] : L"";
    HGrMaterial m = name.empty() ? HGrMaterial::None
                                 : WrapFile(name.c_str(), g->name.c_str(), n, tex, valueCount, values, b.materialWord);
    return m != HGrMaterial::None ? m : Ref(g_defaults.m[4]);
}

ModelMaterialSet* BuildSet(ModelGeometry* g, uint32_t key, const HGrTexture* textures, uint32_t texTracks,
                           uint32_t derived) {
    ModelMaterialSet* set = new ModelMaterialSet;
    set->geometry = g;
    set->key = key;
    // Copied as part of what ModelMaterialSetGet compares; no references are taken on these
    // handles.
    std::copy(textures, textures + 6, set->textures);
    set->derived = derived;
    const uint32_t slots = g->MaterialCount();
    set->materials.assign(slots, HGrMaterial::None);
    set->rangeStart.assign(slots, 0);
    set->rangeEnd.assign(slots, 0);
    set->effectRecords.assign(slots, 0);
    // Models loaded from a path use the disk table, the others the archive's. The header may be
    // null, which the slot builders treat as no table.
    const ModelEffectTable* table = ModelEffectTableOf((g->flags & kModelGeoFlagFromPath) ? 1 : 0);
    set->header = table->header;
    // The new set is born in use: it belongs to the caller that asked for it and is not in the
    // idle queue.
    set->users = 1;
    SlotContext c{g, key, textures, texTracks, derived, set, table};
    // Must come before the slots are built, because MipChoose reads the textures loaded here.
    if (key == 0xFFFFFFFFu) LoadMipView(g);
    const uint32_t groups = uint32_t(g->texGroups.size());
    for (uint32_t i = 0; i < slots; ++i) {
        HGrMaterial m;
        // Slots are numbered with the texture groups first and the binary materials after them:
        // with 3 groups, slot 4 is binMaterials[1].
        if (i < groups) {
            const ModelTexGroup& grp = g->texGroups[i];
            m = key == 0xFFFFFFFEu ? Ref(g_defaults.m[8])
                : key == 1         ? TranslucentGroupSlot(c, grp)
                : key == 2         ? ExtraStageGroupSlot(c, grp)
                : key == 0xFFFFFFFFu ? MipGroupSlot(c, grp)
                                     : GroupSlot(c, grp, key);
        } else if (key == 0xFFFFFFFEu) {
            m = Ref(g_defaults.m[8]);
        } else if (key == 0xFFFFFFFFu) {
            m = MipBinarySlot(c, i, g->binMaterials[i - groups]);
        } else {
            m = BinarySlot(c, i, g->binMaterials[i - groups]);
            // A translucent slot without an effect record is given an empty controller range.
            if (key == 1 && set->effectRecords[i] == 0) set->rangeEnd[i] = set->rangeStart[i];
        }
        set->materials[i] = m;
    }
    if (key == 1) set->setFlags |= 0x20000000;
    // GroupSlot sets this flag just for groups that take the effect's stages. Looking the entry up
    // here covers a geometry made of binary materials alone.
    if (key != 1 && key != 2 && key < 0xFFFFFFFEu && table->header) {
        const int32_t found = TmetFindEffect(table->header, key);
        if (found >= 0 && (TmetEntryFlags(table->header, TmetEntry(table->header, uint32_t(found))) & kTmetEffectColour))
            set->setFlags |= 0x1000;
    }
    ++g_setsBuilt;
    return set;
}

// Loads one texture of a reference (resolved against the model file; refused names give none).
HGrTexture LoadTexture(ModelGeometry* g, uint32_t name, bool cube, uint32_t flags) {
    if (name >= g->textureNames.size()) return HGrTexture::None;
    std::wstring resolved;
    if (!MdlResolveName(g->textureNames[name].c_str(), g->name.c_str(), &resolved)) return HGrTexture::None;
    // Cube textures have a handle type of their own; the cast lets both kinds share the same
    // arrays.
    if (cube) return HGrTexture(uintptr_t(GrTextureCubeCreateFromFile(resolved.c_str(), flags)));
    return GrTextureCreateFromFile(resolved.c_str(), flags);
}

} // namespace

bool ModelEffectKeyOfPath(const std::wstring& root, const std::wstring& path, std::wstring* key) {
    wchar_t rel[kPathMax] = {};
    // The root is empty until an effects table has loaded, and no key can be made then.
    if (root.empty() || !PathMakeRelative(rel, kPathRelIsFolder, root.c_str(), 0, path.c_str(), kPathMax)) return false;
    *key = rel;
    // Lowers ASCII letters alone, then drops the first two characters: a relative form of
    // ".\Tex\Rock" becomes "tex\rock".
    for (wchar_t& ch : *key)
        if (ch >= L'A' && ch <= L'Z') ch = wchar_t(ch - L'A' + L'a');
    key->erase(0, std::min<size_t>(2, key->size()));
    return true;
}

ModelGeometryTextures* ModelGeometryTexturesOf(ModelGeometry* g) {
    return TexturesOf(g);
}

// Closes textures and leaves the sets alone, so ModelTexReleaseGeometry has to settle those before
// it deletes this object.
ModelGeometryTextures::~ModelGeometryTextures() {
    ModelOverlayReleaseCache(overlays);
    for (HGrTexture& t : mipView) Close(t);
    for (HGrTexture& t : slot) Close(t);
    for (HGrTexture& t : secondary) Close(t);
    for (HGrTexture& t : named) Close(t);
}

void ModelTexReleaseGeometry(ModelGeometry* g) {
    if (!g->textureState) return;
    ModelGeometryTextures* gt = static_cast<ModelGeometryTextures*>(g->textureState);
    // Idle sets of the geometry go with it. A set still in use (the program does release a
    // geometry under a live instance: the agent views' teardown) keeps its materials, which hold
    // their own references, and no pointer into the geometry; its last release destroys it.
    for (ModelMaterialSet* s : std::vector<ModelMaterialSet*>(gt->sets)) {
        // The loop runs over a copy of the list because DestroySet erases from the original.
        if (s->users == 0) {
            g_idle.erase(std::remove(g_idle.begin(), g_idle.end(), s), g_idle.end());
            DestroySet(s);
        } else {
            s->geometry = nullptr;
        }
    }
    delete gt;
    // With the pointer cleared, a later TexturesOf call starts with fresh state and does not reach
    // the deleted one.
    g->textureState = nullptr;
}

void ModelLoadSlotTextures(ModelGeometry* g, uint32_t ownObjects, HGrTexture* replacements, uint32_t flags) {
    ModelGeometryTextures* gt = TexturesOf(g);
    // Sized to the names so that a name can index the vector. Textures already loaded are kept,
    // and further instances of the geometry reuse them.
    if (gt->named.size() < g->textureNames.size()) gt->named.resize(g->textureNames.size(), HGrTexture::None);
    auto visit = [&](uint32_t blitWord, uint32_t indexWord, uint32_t loadFlags) {
        const uint32_t name = indexWord & 0x7F, blit = blitWord & 0x1F;
        const bool cube = indexWord & 0x80;
        if (name >= g->textureNames.size()) return;
        if (blit >= 6) {
            if (gt->named[name] == HGrTexture::None) gt->named[name] = LoadTexture(g, name, cube, loadFlags);
            return;
        }
        // A slot the instance has filled itself is left alone, which is how a texture given to
        // ModelSetTexture survives this call.
        if (replacements[blit] != HGrTexture::None) return;
        // Bit 0x40 is for textures that are not cubes, and 0x80 follows ownObjects. A plain
        // texture with ownObjects and loadFlags 0x20 is loaded with 0xE0.
        uint32_t f = loadFlags | (cube ? 0 : 0x40) | (ownObjects ? 0x80 : 0);
        if (gt->slot[blit] == HGrTexture::None && !(flags & kModelCombineFlag))
            gt->slot[blit] = LoadTexture(g, name, cube, f);
        // The secondary texture is the file's own in any case (a composite loads it too).
        if ((blitWord & 0x20) && gt->secondary[blit] == HGrTexture::None)
            gt->secondary[blit] = LoadTexture(g, name + 1, cube, 0);
        if (gt->slot[blit] == HGrTexture::None && (flags & kModelCombineFlag)) {
            // A composite instance supplies its own textures; one it left open draws white.
            if (!gt->whiteLogged)
                LogPrintfA(LogProblem, "Model %S: blit id %u has no texture; white is used",
                           MdlShownName(g->name.c_str()).c_str(), unsigned(blit));
            // One message per geometry is enough, however many slots are open.
            gt->whiteLogged = true;
            gt->slot[blit] = ModelCreateWhiteTexture(0);
        }
        // The instance gets a duplicate that it closes itself; the geometry keeps its own handle.
        replacements[blit] = RefTexture(gt->slot[blit]);
    };
    for (const ModelTexGroup& grp : g->texGroups)
        for (uint32_t i = 0; i < grp.refCount && grp.firstRef + uint64_t(i) < g->texRefs.size(); ++i) {
            const ModelTexRef& r = g->texRefs[grp.firstRef + i];
            visit(r.blitId, r.indexWord, (grp.loadFlags & 0x8) ? 0x20 : 0);
        }
    for (const ModelBinRef& r : g->binRefs) visit(r.blitId, r.indexWord, 0);
}

void ModelMaterialSetGet(ModelGeometry* g, uint32_t key, const HGrTexture* textures, uint32_t texTracks,
                         ModelMaterialSet** inOut, uint32_t* flags) {
    MakeDefaults();
    const uint32_t f = *flags;
    // Instance flags become material flags here: with no plain request, flags 0x40 give 0x1002,
    // while 0x60 gives 0x1000 because 0x20 suppresses the 0x2. Two instances share a set only if
    // this value agrees.
    const uint32_t derived = (!(f & 0x20) && g_plainCounter == 0 ? 2 : 0) | (f & 0x40 ? 0x1000 : 0) |
                             (f & 0x80 ? 0x100 : 0) | (f & 0x100 ? 0x800 : 0);
    ModelGeometryTextures* gt = TexturesOf(g);
    ModelMaterialSet* found = nullptr;
    for (ModelMaterialSet* s : gt->sets)
        if (s->key == key && s->derived == derived && std::equal(textures, textures + 6, s->textures)) {
            found = s;
            break;
        }
    if (found) {
        // A set back in use must leave the idle queue, or ageing would destroy it under its user.
        if (found->users == 0) g_idle.erase(std::remove(g_idle.begin(), g_idle.end(), found), g_idle.end());
        ++found->users;
    } else {
        found = BuildSet(g, key, textures, texTracks, derived);
        gt->sets.insert(gt->sets.begin(), found);
    }
    // The new set has its user counted before the old one is released. If both are the same set,
    // its count goes from 1 to 2 and back, and it does not pass through the idle queue. The old
    // set's flags are cleared before the new ones are added, so shared bits end up set.
    if (*inOut) {
        *flags &= ~(*inOut)->setFlags;
        ModelMaterialSetRelease(*inOut);
    }
    *inOut = found;
    *flags |= found->setFlags;
}

void ModelMaterialSetRelease(ModelMaterialSet* set) {
    if (!set) return; // an instance without graphics holds none
    ED_ASSERT(set->users > 0, kSource, 800);
    --set->users;
    if (!set->geometry) {
        // Its geometry went while it was in use: the last release destroys it.
        if (set->users == 0) DestroySet(set);
        return;
    }
    auto& sets = TexturesOf(set->geometry)->sets;
    auto it = std::find(sets.begin(), sets.end(), set);
    ED_ASSERT(it != sets.end(), kSource, 801);
    // Moving the set to the front lets the search in ModelMaterialSetGet meet recently released
    // sets first.
    sets.erase(it);
    sets.insert(sets.begin(), set);
    if (set->users == 0) {
        // The set stays in the geometry's list while idle, so a matching request can still revive
        // it without a rebuild.
        set->idleStamp = g_idleClock;
        g_idle.push_back(set);
    }
}

void ModelMaterialCacheAge(int32_t units) {
    // Added in 64 bits so that passing INT32_MAX is noticed. The clock then restarts at 0 and the
    // queue is emptied, as the old stamps could no longer be compared with it.
    const int64_t sum = int64_t(g_idleClock) + units;
    if (sum < 0 || sum > INT32_MAX) {
        g_idleClock = 0;
        ModelMaterialCacheFlush();
        return;
    }
    g_idleClock = int32_t(sum);
    // A set stamped 500,000 goes once the clock reaches 1,500,000. Looking at the front is enough,
    // because later entries were released later.
    while (!g_idle.empty() && int64_t(g_idleClock) - g_idle.front()->idleStamp >= kIdleUnits) {
        ModelMaterialSet* s = g_idle.front();
        g_idle.pop_front();
        DestroySet(s);
    }
}

// Sets in use are not in the queue and stay. Each one is popped before it is destroyed, so the
// queue holds no pointer to a deleted set.
void ModelMaterialCacheFlush() {
    while (!g_idle.empty()) {
        ModelMaterialSet* s = g_idle.front();
        g_idle.pop_front();
        DestroySet(s);
    }
}

uint32_t ModelMaterialSetsBuilt() {
    return g_setsBuilt;
}

uint32_t ModelMaterialSetsIdle() {
    return uint32_t(g_idle.size());
}

uint32_t ModelSetDoubleLighting(uint32_t mode) {
    // Returns the mode when it is already set and 0 after a change. The idle sets are dropped on a
    // change because their materials were built for the former mode.
    if (mode == g_doubleLighting) return mode;
    g_doubleLighting = mode;
    ModelMaterialCacheFlush();
    return 0;
}

uint32_t ModelGetDoubleLighting() {
    return g_doubleLighting;
}

void ModelSetPlainMaterials(uint32_t flag) {
    // The count stops at zero, so a surplus release does not wrap it round.
    if (flag)
        ++g_plainCounter;
    else if (g_plainCounter)
        --g_plainCounter;
}

void ModelTexReleaseDefaults() {
    if (!g_defaults.made) return;
    // Materials are closed before the textures and the program they were made from. Assigning a
    // fresh Defaults clears made, and the next MakeDefaults builds everything anew.
    for (HGrMaterial& m : g_defaults.m)
        if (m != HGrMaterial::None) GrMaterialClose(m);
    for (HGrTexture& t : g_defaults.t) Close(t);
    if (g_defaults.program != HGrMaterialProgram::None) GrMaterialProgramClose(g_defaults.program);
    g_defaults = Defaults();
}

HGrMaterial ModelDefaultMaterial(uint32_t index) {
    // May be called before a set exists, so the defaults are made on demand. The handle stays
    // owned by the defaults; the caller must not close it.
    MakeDefaults();
    return index < 9 ? g_defaults.m[index] : HGrMaterial::None;
}

// ---- The instance's material calls ------------------------------------------------------------

namespace {

// Packs the bytes as ModelEffectSetAdd does, with effects[0], the largest id, in the low byte.
uint32_t EffectWord(const ModelInstance* m) {
    return uint32_t(m->effects[0]) | uint32_t(m->effects[1]) << 8 | uint32_t(m->effects[2]) << 16 |
           uint32_t(m->effects[3]) << 24;
}

// Material modes 1 and 2 replace the effects with the reserved keys that BuildSet tests for; mode
// 0 uses the effect word, which is 0 without effects.
uint32_t OpaqueKey(const ModelInstance* m) {
    return m->materialMode == 1 ? 0xFFFFFFFFu : m->materialMode == 2 ? 0xFFFFFFFEu : EffectWord(m);
}

ModelMaterialSet* SetOf(void* p) {
    return static_cast<ModelMaterialSet*>(p);
}

// The current set is passed in through s, so ModelMaterialSetGet releases it and swaps its flags
// in the instance for those of the new one.
void RebuildOpaque(ModelInstance* m) {
    ModelMaterialSet* s = SetOf(m->opaqueMaterials);
    ModelMaterialSetGet(m->geometry, OpaqueKey(m), m->textures, TexTrackCount(m), &s, &m->flags);
    m->opaqueMaterials = s;
}

// Gives a colour to the geometry parts and to the parts that follow the cloth parts.
void ColourParts(ModelInstance* m, Color32 c) {
    const ModelBuilt* b = m->built;
    if (!b || m->graphics == HGrModel::None) return;
    auto give = [&](uint32_t from, uint32_t to) {
        for (uint32_t n = from; n < to; ++n) {
            const uint32_t part = ModelBuiltPart(b, n);
            if (part != kModelNoPart) GrModelSetPartColor(m->graphics, part, &c);
        }
    };
    // The parts from emitterPart up to lightningPart are skipped and keep their own colours.
    give(0, b->emitterPart);
    give(b->lightningPart, uint32_t(b->partIndex.size()));
}

void ColourOverride(ModelInstance* m) {
    // Clamps, then cuts off the fraction: 0.5 gives 127 and anything from 1.0 up gives 255. The
    // alpha is fixed at 0xFF, and the fourth value of the property is not used.
    auto channel = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    ColourParts(m, 0xFF000000u | channel(m->properties[0][0]) << 16 | channel(m->properties[0][1]) << 8 |
                       channel(m->properties[0][2]));
}

// The environment texture transform: (0.5, 0.5) offset, (0.5, -0.5) scale, in the slot after the
// texture animations (one further with geometry flag 0x4).
void EnvironmentTransform(ModelInstance* m) {
    if (!m->built || m->graphics == HGrModel::None || (m->geometry->flags & 0x8)) return;
    // The texture stack is borrowed for the calculation; the pop at the end restores what the
    // caller had on it.
    GrTransPush(GrStackTexture);
    GrTransLoadIdentity(GrStackTexture);
    GrTransTranslate(GrStackTexture, {0.5f, 0.5f, 0});
    const float s[3] = {0.5f, -0.5f, 1};
    GrTransScale3(GrStackTexture, s);
    GrModelSetTextureTransform(m->graphics, TexTrackCount(m) + ((m->geometry->flags & 0x4) ? 1 : 0));
    GrTransPop(GrStackTexture, 1);
}

} // namespace

void ModelReleaseMaterials(ModelInstance* model) {
    ModelMaterialSetRelease(SetOf(model->opaqueMaterials));
    ModelMaterialSetRelease(SetOf(model->translucentMaterials));
    // Cleared so that a later rebuild does not release the same sets again.
    model->opaqueMaterials = model->translucentMaterials = nullptr;
}

void ModelBuildMaterials(ModelInstance* m) {
    // The slot textures must be in place first, as they are part of what identifies a set.
    ModelLoadSlotTextures(m->geometry, m->flags & kModelTextureBuildFlag, m->textures, m->flags);
    RebuildOpaque(m);
    ModelMaterialSet* t = SetOf(m->translucentMaterials);
    // The translucent set carries the flag 0x20000000. Working on a copy keeps that, and the
    // clearing of the old set's flags, out of the instance's own flags.
    uint32_t copy = m->flags;
    ModelMaterialSetGet(m->geometry, 1, m->textures, TexTrackCount(m), &t, &copy);
    m->translucentMaterials = t;
}

HGrMaterial ModelSetMaterialOf(const ModelInstance* m, uint32_t translucent, uint32_t slot) {
    const ModelMaterialSet* s = SetOf(translucent ? m->translucentMaterials : m->opaqueMaterials);
    // None for an instance without a set or a slot out of range. The handle is borrowed and is
    // good while the instance holds the set.
    return s && slot < s->materials.size() ? s->materials[slot] : HGrMaterial::None;
}

void ModelMaterialControllers(const ModelInstance* m, uint32_t translucent, uint32_t material,
                              std::vector<uint32_t>* out) {
    const ModelMaterialSet* s = SetOf(translucent ? m->translucentMaterials : m->opaqueMaterials);
    if (!s || material >= s->rangeStart.size()) return;
    // Appends to out without clearing it. An empty range adds nothing.
    for (uint32_t i = s->rangeStart[material]; i < s->rangeEnd[material] && i < s->controllers.size(); ++i)
        out->push_back(s->controllers[i]);
}

void ModelApplyMaterials(ModelInstance* m) {
    if (!m->built || m->graphics == HGrModel::None) return;
    // Opacity 255 uses the opaque set; anything lower uses the translucent one, unless the
    // kModelPartCountColours flag holds the opaque set in place.
    const bool translucent = !(m->flags & kModelPartCountColours) && m->appliedOpacity < 255;
    const ModelMaterialSet* s = SetOf(translucent ? m->translucentMaterials : m->opaqueMaterials);
    if (!s) return;
    for (uint32_t p = 0; p < m->built->parts && p < m->built->partMaterials.size(); ++p) {
        const uint32_t slot = m->built->partMaterials[p];
        // A part whose slot has no material keeps the one it had.
        if (slot < s->materials.size() && s->materials[slot] != HGrMaterial::None)
            GrModelSetPartMaterial(m->graphics, p, s->materials[slot]);
    }
}

void ModelApplyEffectConstants(ModelInstance* m, const ModelMaterialSet* s) {
    if (!s || !s->header || !m->built || m->graphics == HGrModel::None) return;
    for (uint32_t p = 0; p < m->built->parts && p < m->built->partMaterials.size(); ++p) {
        const uint32_t slot = m->built->partMaterials[p];
        // Record 0 means that the slot draws without effect data, so there is nothing to set.
        if (slot >= s->effectRecords.size() || !s->effectRecords[slot]) continue;
        const uint32_t r = s->effectRecords[slot];
        for (uint32_t q = 0; q < TmetRecordConstantCount(s->header, r); ++q) {
            const TmetRecordConstant c = TmetGetRecordConstant(s->header, r, q);
            // Other kinds are passed over here; controller constants were already turned into the
            // slot's controller range by BinarySlot.
            if (c.kind != kTmetConstantValue) continue;
            float v[4];
            TmetConstantValue(s->header, c.value, v);
            const std::string name = TmetConstantName(s->header, c.name);
            GrModelSetPartConstant(m->graphics, p, GrMaterialConstantGet(name.c_str()), v);
        }
    }
}

uint32_t ModelValidateMaterials(ModelInstance* m) {
    // Also 1 when there is no set or nothing is built, so a caller waiting for readiness is not
    // held up by an instance with nothing to load.
    if (g_plainCounter) return 1;
    const ModelMaterialSet* s = SetOf(m->opaqueMaterials);
    if (!s || !m->built) return 1;
    uint32_t ready = 1;
    for (uint32_t p = 0; p < m->built->geosetParts && p < m->built->partMaterials.size(); ++p) {
        const uint32_t slot = m->built->partMaterials[p];
        // The loop does not stop at the first material that is not ready, so the materials of the
        // remaining parts are asked too.
        if (slot < s->materials.size() && s->materials[slot] != HGrMaterial::None)
            ready &= GrMaterialIsReady(s->materials[slot]) ? 1 : 0;
    }
    return ready;
}

uint32_t ModelTexturesReady(ModelInstance* m) {
    return ModelValidateMaterials(m);
}

void ModelGetTexture(HModel model, uint32_t blitId, HGrTexture* replacement, HGrTexture* fileTexture) {
    ModelInstance* m = ModelFromHandle(model);
    // Both results are cleared before the range test, so the caller reads None for a blit id above
    // 5.
    if (replacement) *replacement = HGrTexture::None;
    if (fileTexture) *fileTexture = HGrTexture::None;
    if (blitId > 5) return;
    // Second handles on the textures themselves, so that blits and colour changes made through
    // them show where the texture is used (a texture duplicate would copy on the first write).
    if (replacement) *replacement = SecondHandle(m->textures[blitId]);
    if (fileTexture && m->geometry && m->geometry->textureState)
        *fileTexture = SecondHandle(TexturesOf(m->geometry)->secondary[blitId]);
}

void ModelSetTexture(HModel model, uint32_t blitId, HGrTexture texture) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(blitId <= 5, kSource, 1030);
    ModelReleaseMaterials(m);
    // The new handle is a duplicate, so the caller keeps its own. Passing None empties the slot,
    // and for a built model ModelLoadSlotTextures fills it again from the geometry.
    Close(m->textures[blitId]);
    m->textures[blitId] = RefTexture(texture);
    // Before the model is built the texture is just stored; ModelBuildMaterials picks it up later.
    if (!(m->flags & kModelBuilt)) return;
    ModelLoadSlotTextures(m->geometry, m->flags & kModelTextureBuildFlag, m->textures, m->flags);
    RebuildOpaque(m);
    ModelMaterialSet* t = nullptr;
    uint32_t none = 0;
    ModelMaterialSetGet(m->geometry, 1, m->textures, TexTrackCount(m), &t, &none);
    m->translucentMaterials = t;
    ModelApplyMaterials(m);
}

uint32_t ModelResetTexture(HModel model, uint32_t blitId) {
    ModelInstance* m = ModelFromHandle(model);
    if (blitId > 5 || !m->geometry || !m->geometry->textureState) return 0;
    const HGrTexture instance = m->textures[blitId];
    const HGrTexture file = TexturesOf(m->geometry)->secondary[blitId];
    // Returns 0 when either texture is absent or both handles are the same, as there is nothing to
    // copy then.
    if (instance == HGrTexture::None || file == HGrTexture::None || instance == file) return 0;
    // Writes the file's picture into the instance's existing texture. The handle stays the same,
    // so the material sets need no rebuild.
    GrTextureBlt(instance, {0, 0}, file, 0);
    return 1;
}

uint32_t ModelRestoreTexture(HModel model, uint32_t blitId) {
    return ModelResetTexture(model, blitId);
}

void ModelAddEffect(HModel model, uint32_t effectId) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(effectId <= 255, kSource, 1050);
    if (!(m->flags & kModelBuilt)) return;
    const uint32_t before = EffectWord(m), after = ModelEffectSetAdd(before, effectId);
    // An id already present, or too small for a full set, leaves the word unchanged and saves the
    // rebuild.
    if (after == before) return;
    for (uint32_t i = 0; i < 4; ++i) m->effects[i] = uint8_t(after >> (8 * i));
    // The rebuild must come first: it renews the flag bits 0x1000 and 0x800 tested below and
    // supplies the set whose constants are applied.
    RebuildOpaque(m);
    ModelApplyEffectConstants(m, SetOf(m->opaqueMaterials));
    if (m->flags & 0x1000) ColourOverride(m);
    if (m->flags & 0x800) EnvironmentTransform(m);
    ModelApplyMaterials(m);
}

void ModelRemoveEffect(HModel model, uint32_t effectId) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(effectId <= 255, kSource, 1063);
    if (!(m->flags & kModelBuilt)) return;
    const uint32_t before = EffectWord(m), after = ModelEffectSetRemove(before, effectId);
    if (after == before) return;
    for (uint32_t i = 0; i < 4; ++i) m->effects[i] = uint8_t(after >> (8 * i));
    // The key is now the smaller word, so a set cached for the remaining effects can be found
    // again. Its flags replace those of the former set.
    RebuildOpaque(m);
    ModelApplyEffectConstants(m, SetOf(m->opaqueMaterials));
    ModelApplyMaterials(m);
}

void ModelSetProperty(HModel model, uint32_t index, const float values[4]) {
    ModelInstance* m = ModelFromHandle(model);
    ED_ASSERT(index <= 3, kSource, 1074);
    std::memcpy(m->properties[index], values, 16);
    if (!(m->flags & kModelBuilt)) return;
    // The colour is sent on at once only while 0x1000 is set; otherwise the stored value waits for
    // an effect that asks for it.
    if (index == 0 && (m->flags & 0x1000)) ColourOverride(m);
    if (index == 3) m->flags |= 0x20000000;
}

// The colour of the part-count view for a geometry of n drawable parts: white to green up to 5,
// green to yellow up to 10, towards red below 15, red from 15.
Color32 ModelPartCountColour(uint32_t n) {
    // Steps of 51 split 255 into five: 3 parts give (102, 255, 102), 8 give (153, 255, 0) and 12
    // give (255, 153, 0). The branches keep the subtractions from going below zero.
    uint32_t r, g, b;
    if (n <= 5) {
        r = b = 255 - 51 * n;
        g = 255;
    } else if (n <= 10) {
        r = 51 * (n - 5);
        g = 255;
        b = 0;
    } else if (n < 15) {
        r = 255;
        g = 255 - 51 * (n - 10);
        b = 0;
    } else {
        r = 255;
        g = b = 0;
    }
    return 0xFF000000u | r << 16 | g << 8 | b;
}

void ModelSetMaterialMode(HModel model, uint32_t mode) {
    ModelInstance* m = ModelFromHandle(model);
    if (mode > 2) return;
    if (mode == 2) m->flags &= ~0x1000u;
    m->materialMode = mode;
    if (m->flags & kModelBuilt) {
        // Runs before the colouring, because swapping sets may clear 0x1000 from the flags; the
        // bit is set again afterwards for mode 2.
        RebuildOpaque(m);
        if (mode == 2 && m->built) {
            ColourParts(m, ModelPartCountColour(uint32_t(m->built->partIndex.size())));
            m->flags |= 0x1000;
        }
        ModelApplyMaterials(m);
    }
    // Repeated here for a model that is not built yet, which skips the block above.
    if (m->materialMode == 2) m->flags |= 0x1000;
}

uint32_t ModelMipRecolour(ImgMipChain* image, uint32_t format, uint32_t width, uint32_t height) {
    const ImgFormat f = ImgFormat(format);
    if (f != ImgFormat::Dxt1 && f != ImgFormat::Dxt3 && f != ImgFormat::Dxt5) return 0;
    // A DXT3 or DXT5 block has 8 bytes of alpha before its colours, so the endpoints start at byte
    // 8 of 16; in DXT1 they start at byte 0 of 8.
    const uint32_t stride = f == ImgFormat::Dxt1 ? 8 : 16, colourAt = f == ImgFormat::Dxt1 ? 0 : 8;
    static const uint16_t kPairs[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    uint8_t** levels = ImgMemLevels(image);
    uint32_t last = 0;
    // Level 0 keeps its picture, so recoloured areas show where a smaller level is drawn. The loop
    // ends when either side reaches 0 or a level has no data.
    for (uint32_t level = 1; (width >> level) && (height >> level); ++level) {
        uint8_t* data = levels[level];
        if (!data) break;
        last = level;
        // Level 1 is red, level 2 green, and level 3 and smaller ones blue.
        const uint16_t* pair = kPairs[std::min<uint32_t>(level, 3) - 1];
        // A block covers 16 pixels: level 1 of a 64 x 32 texture is 32 x 16 and has 32 blocks.
        const uint32_t blocks = (width >> level) * (height >> level) / 16;
        for (uint32_t k = 0; k < blocks; ++k) {
            uint8_t* b = data + size_t(k) * stride + colourAt;
            const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
            // In DXT1 the order of the endpoints selects the mode, and three-colour blocks can
            // hold transparent pixels. Writing the smaller value first for them keeps the mode:
            // 0xF000 then 0xF800 for red. The index bytes are not touched, so the pattern of the
            // block remains.
            const bool threeColour = f == ImgFormat::Dxt1 && c0 <= c1;
            const uint16_t first = threeColour ? pair[1] : pair[0], second = threeColour ? pair[0] : pair[1];
            b[0] = uint8_t(first);
            b[1] = uint8_t(first >> 8);
            b[2] = uint8_t(second);
            b[3] = uint8_t(second >> 8);
        }
    }
    // The count includes level 0: a 64 x 64 texture with all its levels ends with last = 6 and
    // returns 7.
    return last + 1;
}
