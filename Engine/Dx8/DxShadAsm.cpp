// DxShadAsm: the token writer of the Direct3D 8 back end's shaders (see DxShadAsm.h).
#include "Engine/Dx8/DxShadAsm.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <algorithm>
#include <cstring>

namespace IDx8 {

namespace {

// Writes Direct3D 8 vertex and pixel shader token streams, either generating a vertex shader from
// a key or copying a program while giving its named constants registers. Builder appends words to
// the caller's token array and records constant placements as (id, register) pairs in the caller's
// map. Its fragment methods emit shared intermediate results, such as the world position, once and
// hand back the temporary register that holds them. Link drives the same Builder over a program's
// words and expands macros through those fragments. Register usage lives in one global table that
// a Builder resets on construction, so two builds must not overlap.
constexpr char kSource[] = "DxShadAsm";
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Bone matrix rows are addressed from register 75 upwards, so constants placed by id must stay in
// registers 0 to 74.
constexpr uint32_t kVertexConstants = 75;
constexpr uint32_t kPixelConstants = 8;
// Ids below this are built-in constants; a program's own constants start here, so the two ranges
// cannot collide.
constexpr uint32_t kBuiltIns = 96;

struct DxConstantName {
    const char* name;
    uint32_t id;
};
// Sorted by name (byte order), searched by binary search.
constexpr DxConstantName kNames[] = {
    {"grCamera", 69},
    {"grConstColor", 70},
    {"grFogColor", 66},
    {"grFogParams", 67},
    {"grHalf", 72},
    {"grLightAmbient", 17},
    {"grLightDir0", 18},
    {"grLightDirDiffuse0", 26},
    {"grOne", 73},
    {"grTexTrans0T0", 50},
    {"grTexTrans0T1", 51},
    {"grTexTrans0T2", 52},
    {"grTexTrans0T3", 53},
    {"grTexTrans1T0", 54},
    {"grTexTrans1T1", 55},
    {"grTexTrans1T2", 56},
    {"grTexTrans1T3", 57},
    {"grTexTrans2T0", 58},
    {"grTexTrans2T1", 59},
    {"grTexTrans2T2", 60},
    {"grTexTrans2T3", 61},
    {"grTexTrans3T0", 62},
    {"grTexTrans3T1", 63},
    {"grTexTrans3T2", 64},
    {"grTexTrans3T3", 65},
    {"grViewProjT0", 13},
    {"grViewProjT1", 14},
    {"grViewProjT2", 15},
    {"grViewProjT3", 16},
    {"grViewT0", 7},
    {"grViewT1", 8},
    {"grViewT2", 9},
    {"grWorldT0", 4},
    {"grWorldT1", 5},
    {"grWorldT2", 6},
    {"grWorldViewProjT0", 0},
    {"grWorldViewProjT1", 1},
    {"grWorldViewProjT2", 2},
    {"grWorldViewProjT3", 3},
    {"grWorldViewT0", 10},
    {"grWorldViewT1", 11},
    {"grWorldViewT2", 12},
    {"grZhot", 71},
};

// Register -> constant id of the build under way, kNone while free. Every placement marks it,
// also the fragments' own, so that every constant of a program gets a register of its own.
uint32_t g_usage[kVertexConstants];

// Maps a built-in id to the flag of the matrix or camera value it belongs to, following the id
// layout: 0-3, 4-6, 7-9, 10-12 and 13-16 are matrix rows. Id 8, for example, yields DxSetView. Ids
// without such a flag, including a program's own, yield 0.
uint32_t SetFlagOf(uint32_t id) {
    if (id <= 3) return DxSetWorldViewProj;
    if (id <= 6) return DxSetWorld;
    if (id <= 9) return DxSetView;
    if (id <= 12) return DxSetWorldView;
    if (id <= 16) return DxSetViewProj;
    if (id == 69) return DxSetCamera;
    return 0;
}

// Fragment registers, kNone while not computed.
enum Fragment : uint32_t { FragDirSum, FragPointSum, FragCamNormal, FragCamPos, FragEye, FragWorldNormal, FragWorldPos, FragCount };

// Emits instructions and tracks which temporaries and constant registers are taken. Both arrays
// belong to the caller and must outlive the builder.
class Builder {
public:
    Builder(uint32_t caps, bool vertex, Array<uint32_t>* tokens, Array<uint32_t>* map)
        : m_caps(caps), m_bank(vertex ? kVertexConstants : kPixelConstants), m_tokens(tokens), m_map(map) {
        for (uint32_t& r : m_const) r = kNone;
        // The table is global, so a build must start by clearing what the previous one left in it.
        for (uint32_t& u : g_usage) u = kNone;
        Forget();
        tokens->Truncate(0);
        map->Truncate(0);
    }

    // Collects the flags of the constants placed so far, so the caller learns which matrices the
    // finished shader reads.
    uint32_t flags = 0;
    // Must be set before the first fragment is emitted, because it selects between bone rows and
    // the fixed matrices as the source of positions and normals.
    bool skinned = false;

    void Word(uint32_t w) { m_tokens->Add(w); }
    void Op(uint32_t op, uint32_t d, uint32_t a) { Word(op), Word(d), Word(a); }
    void Op(uint32_t op, uint32_t d, uint32_t a, uint32_t b) { Word(op), Word(d), Word(a), Word(b); }
    void Op(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t c) { Word(op), Word(d), Word(a), Word(b), Word(c); }

    // Takes the lowest clear bit of the mask: with registers 0, 1 and 3 in use (binary 1011) it
    // returns 2. The assertion also guarantees that the search loop ends.
    uint32_t AllocTemp() {
        ED_ASSERT(m_temps != 0xFFFFFFFFu, kSource, 200);
        uint32_t r = 0;
        while (m_temps >> r & 1) ++r;
        m_temps |= 1u << r;
        return r;
    }
    // Freeing a register that is not in use asserts, which catches a double release.
    void FreeTemp(uint32_t r) {
        ED_ASSERT(m_temps >> r & 1, kSource, 210);
        m_temps &= ~(1u << r);
    }
    // Replaces the whole allocation state. Link uses it at a macro, where the program itself says
    // which temporaries it still needs.
    void SetTempMask(uint32_t mask) { m_temps = mask; }
    // Drops the cached fragment registers without releasing their bits in the temporary mask, so
    // Link pairs it with SetTempMask.
    void Forget() {
        for (uint32_t& f : m_frag) f = kNone;
    }

    // Places a constant id on a register: id modulo the bank, or the lowest free one.
    uint32_t Place(uint32_t id) {
        // In the vertex bank, ids below 75 land on their own number while it is free. Id 101
        // prefers register 26 in the vertex bank (101 - 75) and register 5 in the pixel bank (101
        // modulo 8).
        uint32_t reg = id % m_bank;
        // The preferred register may already hold another constant, since ids 26 and 101 share one
        // in the vertex bank; the scan then takes the lowest free register and asserts if the bank
        // is full.
        if (g_usage[reg] != kNone) {
            reg = 0;
            while (reg < m_bank && g_usage[reg] != kNone) ++reg;
            ED_ASSERT(reg < m_bank, kSource, 220);
        }
        g_usage[reg] = id;
        // The id goes in first and the register second; SortMap relies on this order.
        m_map->Add(id);
        m_map->Add(reg);
        flags |= SetFlagOf(id);
        return reg;
    }
    // The register of a built-in id, placed once per build.
    uint32_t Const(uint32_t id) {
        // The cache has room for built-in ids alone, so id must be below kBuiltIns. It lets macros
        // and the surrounding program share one register for the same constant.
        if (m_const[id] == kNone) m_const[id] = Place(id);
        return m_const[id];
    }
    uint32_t C(uint32_t id, uint32_t sw = DxSwXyzw, bool neg = false) { return DxTokSrc(DxRegConst, Const(id), sw, neg); }
    // A source of bone matrix row n relative to a0.x.
    static uint32_t Bone(uint32_t n) { return DxTokSrc(DxRegConst, 75 + n) | DxRelative; }
    static uint32_t T(uint32_t r, uint32_t sw = DxSwXyzw, bool neg = false) { return DxTokSrc(DxRegTemp, r, sw, neg); }
    static uint32_t TD(uint32_t r, uint32_t mask = DxMaskAll) { return DxTokDst(DxRegTemp, r, mask); }
    static uint32_t V(uint32_t r, uint32_t sw = DxSwXyzw) { return DxTokSrc(DxRegInput, r, sw); }

    void SortMap() {
        uint32_t n = m_map->Count() / 2;
        if (n < 2) return;
        // Views two consecutive words as one 64-bit value. On a little-endian machine the id is
        // the low half and the register the high half, so id 101 in register 5 reads as
        // 0x0000000500000065 and the shift by 32 yields 5.
        auto* pairs = reinterpret_cast<uint64_t*>(&(*m_map)[0]);
        // Pairs (id, register) sorted by register.
        std::stable_sort(pairs, pairs + n, [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
    }

    // ---- Fragments ----
    void SkinIndex() {
        // Loads a0.x with the vertex's bone index times the x of constant 74, and has to run
        // before anything reads a Bone source. The product goes through a temporary because vs_1_1
        // can write the address register with mov alone. A caps bit decides which component of v2
        // carries the index.
        uint32_t t = AllocTemp();
        Op(DxOpMul, TD(t, DxMaskX), V(2, (m_caps & 0x1000000) ? DxSwX : DxSwZ), C(74, DxSwX));
        Op(DxOpMov, DxTokDst(DxRegAddr, 0, DxMaskX), T(t, DxSwX));
        FreeTemp(t);
    }
    // Returns the cached register if the position was already emitted, otherwise emits it into a
    // new temporary. That temporary stays allocated so later fragments can reuse it.
    uint32_t WorldPos() {
        if (m_frag[FragWorldPos] != kNone) return m_frag[FragWorldPos];
        return WorldPosInto(AllocTemp());
    }
    // Normalizes xyz in place and leaves the reciprocal length in w, so a former w is lost. For
    // (0, 3, 4), w becomes 25, then 0.2, and xyz becomes (0, 0.6, 0.8).
    void Normalize(uint32_t r) {
        Op(DxOpDp3, TD(r, DxMaskW), T(r), T(r));
        Op(DxOpRsq, TD(r, DxMaskW), T(r, DxSwW));
        Op(DxOpMul, TD(r, DxMaskX | DxMaskY | DxMaskZ), T(r), T(r, DxSwW));
    }
    uint32_t WorldNormal() {
        if (m_frag[FragWorldNormal] != kNone) return m_frag[FragWorldNormal];
        return WorldNormalInto(AllocTemp());
    }
    // Unskinned vertices go straight through the world-view-projection rows 0-3. Skinned ones
    // already had the bone matrix applied by WorldPos, so they need just the view-projection rows
    // 13-16.
    void PositionOut(bool farPlane) {
        uint32_t src = V(0), base = 0;
        if (skinned) {
            src = T(WorldPos());
            base = 13;
        }
        auto oPos = [](uint32_t mask) { return DxTokDst(DxRegRast, 0, mask); };
        Op(DxOpDp4, oPos(DxMaskX), src, C(base + 0));
        Op(DxOpDp4, oPos(DxMaskY), src, C(base + 1));
        if (farPlane) {
            // Giving z and w the same value makes depth exactly 1 after the perspective divide,
            // which puts the geometry on the far plane. The fourth row is not placed in this case.
            Op(DxOpDp4, oPos(DxMaskZ | DxMaskW), src, C(base + 2));
        } else {
            Op(DxOpDp4, oPos(DxMaskZ), src, C(base + 2));
            Op(DxOpDp4, oPos(DxMaskW), src, C(base + 3));
        }
    }
    // Camera-space normal, normalized and cached. Skinned meshes start from the world normal and
    // apply the view rows 7-9; others apply the world-view rows 10-12 to the input normal
    // directly.
    uint32_t CamNormal() {
        if (m_frag[FragCamNormal] != kNone) return m_frag[FragCamNormal];
        uint32_t src = V(3), base = 10;
        if (skinned) {
            // The source fragment is emitted before this one takes its own temporary, so its
            // instructions precede the code that reads it.
            src = T(WorldNormal());
            base = 7;
        }
        uint32_t c = m_frag[FragCamNormal] = AllocTemp();
        Op(DxOpDp3, TD(c, DxMaskX), src, C(base));
        Op(DxOpDp3, TD(c, DxMaskY), src, C(base + 1));
        Op(DxOpDp3, TD(c, DxMaskZ | DxMaskW), src, C(base + 2));
        Normalize(c);
        return c;
    }
    // Camera-space position, cached, with the same choice of matrices as CamNormal. Its w repeats
    // z, so readers must not treat it as a homogeneous point.
    uint32_t CamPos() {
        if (m_frag[FragCamPos] != kNone) return m_frag[FragCamPos];
        uint32_t src = V(0), base = 10;
        if (skinned) {
            src = T(WorldPos());
            base = 7;
        }
        uint32_t e = m_frag[FragCamPos] = AllocTemp();
        Op(DxOpDp4, TD(e, DxMaskX), src, C(base));
        Op(DxOpDp4, TD(e, DxMaskY), src, C(base + 1));
        Op(DxOpDp4, TD(e, DxMaskZ | DxMaskW), src, C(base + 2));
        return e;
    }
    // Unit vector from the vertex towards the camera, which is the origin of camera space, hence
    // the negated position. A vertex at (0, 0, 5) gives (0, 0, -1).
    uint32_t Eye() {
        if (m_frag[FragEye] != kNone) return m_frag[FragEye];
        uint32_t e = CamPos();
        uint32_t v = m_frag[FragEye] = AllocTemp();
        Op(DxOpDp3, TD(v, DxMaskW), T(e), T(e));
        Op(DxOpRsq, TD(v, DxMaskW), T(v, DxSwW));
        Op(DxOpMul, TD(v, DxMaskX | DxMaskY | DxMaskZ), T(e, DxSwXyzw, true), T(v, DxSwW));
        return v;
    }
    void Reflection(uint32_t t) {
        uint32_t v = Eye();
        uint32_t c = CamNormal();
        uint32_t t2 = AllocTemp();
        Op(DxOpDp3, TD(t2), T(v, DxSwXyzw, true), T(c));
        Op(DxOpAdd, TD(t2), T(t2), T(t2));
        Op(DxOpMad, TD(t), T(c), T(t2, DxSwXyzw, true), T(v, DxSwXyzw, true));
        FreeTemp(t2);
    }
    // Writes depth to the z of t alone. It reuses a world position that is already there but never
    // emits one, so which matrix row it reads depends on what was emitted before.
    void ViewDepth(uint32_t t) {
        if (m_frag[FragWorldPos] != kNone) Op(DxOpDp4, TD(t, DxMaskZ), T(m_frag[FragWorldPos]), C(9));
        else Op(DxOpDp4, TD(t, DxMaskZ), V(0), C(12));
    }
    // Sums the diffuse terms of n directional lights into a new temporary. Directions start at id
    // 18 and colours at id 26, so n must not exceed 8 or the ranges run into each other. With n =
    // 0 the sum would stay unwritten; the caller checks for that.
    void DirLights(uint32_t n) {
        uint32_t nrm = WorldNormal();
        ED_ASSERT(m_frag[FragDirSum] == kNone, kSource, 300);
        uint32_t d = m_frag[FragDirSum] = AllocTemp();
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t t = AllocTemp();
            Op(DxOpDp3, TD(t), T(nrm), C(18 + i, DxSwXyzw, true));
            // Clamps the dot product from below, so a light behind the surface does not take light
            // away from the sum.
            Op(DxOpMax, TD(t), T(t), C(71, DxSwX));
            // The first light writes the sum with mul because the register holds nothing defined
            // yet; later lights accumulate onto it.
            if (i == 0) Op(DxOpMul, TD(d), T(t), C(26 + i));
            else Op(DxOpMad, TD(d), T(t), C(26 + i), T(d));
            FreeTemp(t);
        }
    }
    // Sums m point lights: ids from 34 hold position and an intensity factor in w, ids from 42
    // hold colour and a range in w. Each block has eight ids, which bounds m. At distance 4, with
    // a factor of 8 and a range of 10, the lit term is scaled by 8 / 4 = 2; at distance 10 or more
    // it becomes 0.
    void PointLights(uint32_t m) {
        uint32_t nrm = WorldNormal();
        uint32_t p = WorldPos();
        ED_ASSERT(m_frag[FragPointSum] == kNone, kSource, 310);
        uint32_t s = m_frag[FragPointSum] = AllocTemp();
        for (uint32_t i = 0; i < m; ++i) {
            uint32_t l = AllocTemp(), a = AllocTemp(), b = AllocTemp();
            Op(DxOpAdd, TD(l), C(34 + i), T(p, DxSwXyzw, true));
            Op(DxOpDp3, TD(l, DxMaskW), T(l), T(l));
            Op(DxOpRsq, TD(l, DxMaskW), T(l, DxSwW));
            Op(DxOpMul, TD(l, DxMaskX | DxMaskY | DxMaskZ), T(l), T(l, DxSwW));
            Op(DxOpDp3, TD(a), T(nrm), T(l));
            Op(DxOpMax, TD(a), T(a), C(71, DxSwX));
            // At this point l.w still holds the reciprocal distance, so this is the 1/d falloff.
            // The rcp that follows turns it back into the distance for the range test, so the two
            // must not be swapped.
            Op(DxOpMul, TD(a), T(a), T(l, DxSwW));
            Op(DxOpRcp, TD(l, DxMaskW), T(l, DxSwW));
            Op(DxOpMul, TD(a), T(a), C(34 + i, DxSwW));
            // slt yields 1 while the distance is below the range and 0 otherwise, which replaces a
            // branch that vs_1_1 does not have.
            Op(DxOpSlt, TD(b, DxMaskX), T(l, DxSwW), C(42 + i, DxSwW));
            Op(DxOpMul, TD(a), T(a), T(b, DxSwX));
            if (i == 0) Op(DxOpMul, TD(s), T(a), C(42 + i));
            else Op(DxOpMad, TD(s), T(a), C(42 + i), T(s));
            FreeTemp(b);
            FreeTemp(a);
            FreeTemp(l);
        }
    }
    // Adds the ambient constant to the light sums and writes the vertex colours. At least one of
    // the sums must exist. The second colour, if wanted, receives the point lights plus ambient,
    // or ambient alone.
    void ColorOut(bool second) {
        uint32_t d = m_frag[FragDirSum], s = m_frag[FragPointSum];
        ED_ASSERT(d != kNone || s != kNone, kSource, 320);
        uint32_t oD0 = DxTokDst(DxRegColor, 0, DxMaskAll), oD1 = DxTokDst(DxRegColor, 1, DxMaskAll);
        if (d != kNone && s != kNone) {
            // Combined in a temporary because output registers cannot be read back. From here on
            // the directional register holds both sums, while the point sum stays intact for the
            // second colour.
            Op(DxOpAdd, TD(d), T(d), T(s));
            Op(DxOpAdd, oD0, T(d), C(17));
        } else {
            Op(DxOpAdd, oD0, T(d != kNone ? d : s), C(17));
        }
        if (second) {
            if (s != kNone) Op(DxOpAdd, oD1, T(s), C(17));
            else Op(DxOpMov, oD1, C(17));
        }
    }
    // Fog into the target register (a destination token whose mask is ignored); oFog for
    // generated shaders.
    void Fog(uint32_t mode, uint32_t target, bool toFog) {
        // Keeps the register type and number of the target but limits the write to x.
        uint32_t tx = (target & ~DxMaskAll) | DxMaskX;
        if (mode == 0) {
            uint32_t z = AllocTemp();
            ViewDepth(z);
            // Linear fog: c67.w - depth * c67.z. With w = 1.2, z = 0.01 and a depth of 30 the
            // factor is 0.9.
            Op(DxOpMad, tx, T(z, DxSwZ, true), C(67, DxSwZ), C(67, DxSwW));
            FreeTemp(z);
        } else if (mode == 1) {
            // Requested before ViewDepth so that the depth is taken from this same world position.
            uint32_t p = WorldPos();
            uint32_t z = AllocTemp(), t = AllocTemp();
            ViewDepth(z);
            Op(DxOpMad, TD(t, DxMaskX), T(z, DxSwZ, true), C(67, DxSwZ), C(67, DxSwW));
            Op(DxOpMad, TD(t, DxMaskY), T(p, DxSwZ, true), C(68, DxSwZ), C(68, DxSwW));
            // Moved to a temporary first because a vs_1_1 instruction may read just one constant
            // register, and the next mad already uses constant 68.
            Op(DxOpMov, TD(t, DxMaskW), C(71, DxSwZ));
            Op(DxOpMad, TD(t, DxMaskZ), T(z, DxSwZ, true), C(68, DxSwY), T(t, DxSwW));
            Op(DxOpMin, TD(t, DxMaskX), T(t, DxSwX), T(t, DxSwY));
            // The smaller of the distance and height factors wins, but the result does not drop
            // below the depth-dependent floor in t.z.
            Op(DxOpMax, tx, T(t, DxSwX), T(t, DxSwZ));
            FreeTemp(t);
            FreeTemp(z);
        } else if (!toFog) {
            // A program reads its target afterwards, so it must hold a defined value even without
            // fog. Generated shaders leave oFog unwritten here.
            Op(DxOpMov, tx, C(71, DxSwZ));
        }
    }
    // Writes the output texture coordinates from the key's source and transform per stage. Plain
    // input sets start at v7; sources from 0x10000 up can select camera-space vectors instead.
    void TexCoords(const DxShaderKey& key) {
        uint32_t count = key.fvf >> 8 & 0xF;
        ED_ASSERT(count < 8, kSource, 330);
        int32_t previous = -1;
        for (uint32_t k = 0; k < 7; ++k) {
            uint32_t s = key.texSource[k], t = key.texTransform[k];
            // A stage beyond the vertex format's coordinate count is skipped if it still has its
            // default source, its own index. A redirected or generated one is emitted regardless.
            if (!(k < count || s != k || s >= 0x10000)) continue;
            uint32_t r;
            uint32_t reflection = kNone;
            if (s < 0x10000) r = V(7 + s);
            else if (s == DxTexCameraNormal) r = T(CamNormal());
            else if (s == DxTexCameraPosition) r = T(CamPos());
            else if (s == DxTexReflection) {
                reflection = AllocTemp();
                Reflection(reflection);
                r = T(reflection);
            } else r = V(7 + (s & 0xFFFF));
            bool three = false;
            uint32_t tt = kNone, u = kNone;
            if (t != 0) {
                // Generated sources are full 3D vectors, so they get the three-component transform
                // whatever count the key states.
                three = (t & 0xF) == 3 || s >= 0x10000;
                tt = AllocTemp();
                u = AllocTemp();
                if (three) {
                    // Copied to a temporary so that w can be replaced: the camera-space sources
                    // carry something else there, and dp4 would multiply the row's translation by
                    // it.
                    Op(DxOpMov, TD(tt, DxMaskX | DxMaskY | DxMaskZ), r);
                    Op(DxOpMov, TD(tt, DxMaskW), C(71, DxSwZ));
                    Op(DxOpDp4, TD(u, DxMaskX), T(tt), C(50 + 4 * k));
                    Op(DxOpDp4, TD(u, DxMaskY), T(tt), C(51 + 4 * k));
                    Op(DxOpDp4, TD(u, DxMaskZ | DxMaskW), T(tt), C(52 + 4 * k));
                } else {
                    Op(DxOpMov, TD(tt, DxMaskX | DxMaskY), r);
                    // z and w get the same constant, so both the third and the fourth element of a
                    // row contribute an offset to 2D coordinates.
                    Op(DxOpMov, TD(tt, DxMaskZ | DxMaskW), C(71, DxSwZ));
                    Op(DxOpDp4, TD(u, DxMaskX), T(tt), C(50 + 4 * k));
                    Op(DxOpDp4, TD(u, DxMaskY), T(tt), C(51 + 4 * k));
                }
                r = T(u);
            }
            // Fills the outputs of skipped stages so no gap remains below the highest one written.
            // If stage 0 was written and stage 3 comes next, sets 1 and 2 are filled.
            for (uint32_t j = static_cast<uint32_t>(previous + 1); j < k; ++j)
                Op(DxOpMov, DxTokDst(DxRegTexCoord, j, DxMaskX | DxMaskY), C(71, DxSwZ));
            // All four components are written just for a three-component transform with this flag;
            // w then equals z.
            bool full = three && (t & 0x100);
            Op(DxOpMov, DxTokDst(DxRegTexCoord, k, full ? DxMaskAll : DxMaskX | DxMaskY), r);
            previous = static_cast<int32_t>(k);
            if (u != kNone) FreeTemp(u);
            if (tt != kNone) FreeTemp(tt);
            if (reflection != kNone) FreeTemp(reflection);
        }
    }
    // The target of a macro as a temporary fragment register, or kNone when it is not one.
    static uint32_t TempOf(uint32_t target) {
        // Bits 28-30 of a parameter token hold the register type and the low 13 bits its number.
        return ((target >> 28 & 7) == DxRegTemp) ? (target & 0x1FFF) : kNone;
    }
    void FragmentInto(Fragment f, uint32_t target) {
        uint32_t reg = TempOf(target);
        if (reg != kNone) {
            // Computed right into the program's register.
            m_temps |= 1u << reg;
            if (f == FragWorldPos) WorldPosInto(reg);
            else WorldNormalInto(reg);
            return;
        }
        // Output registers cannot be read, while Normalize reads its register back, so the value
        // is built in a temporary and then copied.
        uint32_t r = f == FragWorldPos ? WorldPos() : WorldNormal();
        Op(DxOpMov, (target & ~DxMaskAll) | DxMaskAll, T(r));
    }
    // Emits the world position into reg and caches it. Rows come from the current bone when
    // skinned, else from the world matrix; w is set explicitly because later dp4 instructions read
    // it.
    uint32_t WorldPosInto(uint32_t reg) {
        m_frag[FragWorldPos] = reg;
        const uint32_t masks[3] = {DxMaskX, DxMaskY, DxMaskZ};
        for (uint32_t i = 0; i < 3; ++i) Op(DxOpDp4, TD(reg, masks[i]), V(0), skinned ? Bone(i) : C(4 + i));
        Op(DxOpMov, TD(reg, DxMaskW), C(71, DxSwZ));
        return reg;
    }
    // dp3 leaves out the matrix translation, which must not affect a direction, and Normalize
    // removes any scale.
    uint32_t WorldNormalInto(uint32_t reg) {
        m_frag[FragWorldNormal] = reg;
        const uint32_t masks[3] = {DxMaskX, DxMaskY, DxMaskZ};
        for (uint32_t i = 0; i < 3; ++i) Op(DxOpDp3, TD(reg, masks[i]), V(3), skinned ? Bone(i) : C(4 + i));
        Normalize(reg);
        return reg;
    }

private:
    uint32_t m_caps;
    uint32_t m_bank;
    Array<uint32_t>* m_tokens;
    Array<uint32_t>* m_map;
    // One bit per temporary register, set while it is in use.
    uint32_t m_temps = 0;
    uint32_t m_const[kBuiltIns];
    uint32_t m_frag[FragCount];
};

// Logs the reason and the word index and returns false, so callers can return its result directly.
// Words already emitted stay in the arrays.
bool Refuse(const char* kind, const char* why, uint32_t at) {
    LogPrintfA(2, "DxShadAsm: %s program refused: %s at word %u\n", kind, why, at);
    return false;
}

// Whether an operand's register lies inside its bank (constants are checked by name).
bool RegisterInBank(uint32_t word, bool vertex) {
    // Register type 3 means the address register in a vertex shader but a texture register in a
    // pixel shader, hence the separate tables. Constants fall to the default and yield false, so
    // Link handles them before calling this.
    uint32_t type = word >> 28 & 7, reg = word & 0x1FFF;
    if (vertex) {
        switch (type) {
        case DxRegTemp: return reg < 12;
        case DxRegInput: return reg < 16;
        case DxRegAddr: return reg == 0;
        case DxRegRast: return reg < 3;
        case DxRegColor: return reg < 2;
        case DxRegTexCoord: return reg < 8;
        default: return false;
        }
    }
    switch (type) {
    case DxRegTemp: return reg < 2;
    case DxRegInput: return reg < 2;
    case 3: return reg < 4; // texture registers t0-t3
    default: return false;
    }
}

// Copies a program's words, placing its named constants; vertex programs expand macros.
bool Link(Builder& b, const DxProgramSource& p, bool vertex, DxConstantRegisterProc registerName, const DxShaderKey* key,
          uint32_t textureFlag) {
    const char* kind = vertex ? "vertex" : "pixel";
    uint32_t count = p.byteSize / 4;
    if (!p.words || count == 0) return Refuse(kind, "no words", 0);
    uint32_t version = vertex ? DxTokVs11 : DxTokPs11;
    if (p.words[0] != version) return Refuse(kind, "wrong version word", 0);
    b.Word(version);
    // Placed ahead of the program's own words so that a0.x is ready for macros that read bone
    // rows.
    if (vertex && b.skinned) b.SkinIndex();
    // The register each name index was given (kNone until its first use).
    Array<uint32_t> placed;
    placed.Extend(p.nameCount, false);
    for (uint32_t i = 0; i < p.nameCount; ++i) placed[i] = kNone;
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t w = p.words[i];
        if (w >= DxMacroFog && w <= DxMacroWorldNormal) {
            // Pixel programs are linked with a null key, so they must be turned away before a
            // macro dereferences it.
            if (!vertex) return Refuse(kind, "macro", i);
            bool hasTarget = w != DxMacroTexCoords;
            // A macro word is followed by a mask of live temporaries and, except for texture
            // coordinates, a target token. With 10 words, a macro with a target can start at word
            // 7 at the latest.
            if (i + 1 + (hasTarget ? 1 : 0) >= count) return Refuse(kind, "operand past the end", i);
            b.SetTempMask(p.words[++i]);
            // The program's own instructions may have overwritten earlier fragment registers, so
            // nothing computed for a previous macro is reused.
            b.Forget();
            uint32_t target = hasTarget ? p.words[++i] : 0;
            // Bit 31 marks a parameter token; a target without it would be an instruction word.
            if (hasTarget && (!(target >> 31) || !RegisterInBank(target, true))) return Refuse(kind, "register beyond its bank", i);
            switch (w) {
            case DxMacroFog: b.Fog(key->hazeMode, target, false); break;
            case DxMacroTexCoords:
                if (textureFlag) b.TexCoords(*key);
                break;
            case DxMacroWorldPosition: b.FragmentInto(FragWorldPos, target); break;
            default: b.FragmentInto(FragWorldNormal, target); break;
            }
            continue;
        }
        if ((w >> 31) && (w >> 28 & 7) == DxRegConst) {
            // In the source program the register number of a constant is an index into its name
            // list.
            uint32_t index = w & 0x1FFF;
            if (index >= p.nameCount || !p.names || !p.names[index]) return Refuse(kind, "name index beyond the list", i);
            if (placed[index] == kNone) {
                uint32_t id = DxShadAsmFindConstant(p.names[index], registerName);
                // Built-ins of vertex programs go through the cache so macros find the same
                // register. Other constants are placed once per name index.
                placed[index] = id < kBuiltIns && vertex ? b.Const(id) : b.Place(id);
            }
            // Replaces the register number alone; swizzle, negation and the other bits are kept.
            b.Word((w & ~0x1FFFu) | placed[index]);
            continue;
        }
        if ((w >> 31) && !RegisterInBank(w, vertex)) return Refuse(kind, "register beyond its bank", i);
        b.Word(w);
    }
    b.Word(DxTokEnd);
    b.SortMap();
    return true;
}

} // namespace

// Returns the fixed id of a known "gr" name. Any other name, including an unlisted "gr" one, gets
// 96 plus the number the callback reports, or plain 96 without a callback.
uint32_t DxShadAsmFindConstant(const char* name, DxConstantRegisterProc registerName) {
    if (name[0] == 'g' && name[1] == 'r') {
        const DxConstantName* first = kNames;
        const DxConstantName* last = kNames + sizeof kNames / sizeof kNames[0];
        // Works only while kNames stays in strcmp order; an entry out of place could be missed.
        const DxConstantName* it = std::lower_bound(first, last, name, [](const DxConstantName& e, const char* n) {
            return std::strcmp(e.name, n) < 0;
        });
        if (it != last && std::strcmp(it->name, name) == 0) return it->id;
    }
    return kBuiltIns + (registerName ? registerName(name, 1) : 0);
}

bool DxShadAsmBuildVertex(uint32_t caps, const DxShaderKey& key, uint32_t textureFlag, const DxProgramSource* program,
                          DxConstantRegisterProc registerName, Array<uint32_t>* tokens, Array<uint32_t>* map,
                          uint32_t* setFlags) {
    Builder b(caps, true, tokens, map);
    // These bits of the vertex format give the position type: 2 is a plain position, 6 a position
    // with one blend value, which is treated as skinned.
    uint32_t position = key.fvf & 0xE;
    ED_ASSERT(position == 2 || position == 6, kSource, 400);
    b.skinned = position == 6;
    *setFlags = 0;
    // A key that names a program is linked from its words; otherwise the shader is generated
    // below. The flags are reported even if linking is refused partway.
    if (key.program != kNone) {
        if (!program) return Refuse("vertex", "no program", 0);
        bool ok = Link(b, *program, true, registerName, &key, textureFlag);
        *setFlags = b.flags;
        return ok;
    }
    b.Word(DxTokVs11);
    if (b.skinned) b.SkinIndex();
    // Comes before fog because a skinned mesh gets its world position here, and ViewDepth then
    // picks it up.
    b.PositionOut(key.farPlane != 0);
    if (key.dirLights) b.DirLights(key.dirLights);
    if (key.pointLights) b.PointLights(key.pointLights);
    if (key.dirLights || key.pointLights) b.ColorOut(key.secondColor != 0);
    else if (key.fvf & 0x40) b.Op(DxOpMov, DxTokDst(DxRegColor, 0, DxMaskAll), DxTokSrc(DxRegInput, 5));
    // Rasterizer output 1 is oFog.
    b.Fog(key.hazeMode, DxTokDst(DxRegRast, 1, DxMaskX), true);
    if (textureFlag) b.TexCoords(key);
    b.Word(DxTokEnd);
    b.SortMap();
    *setFlags = b.flags;
    return true;
}

bool DxShadAsmLinkPixel(const DxProgramSource& program, DxConstantRegisterProc registerName, Array<uint32_t>* tokens,
                        Array<uint32_t>* map) {
    // Caps play no part in pixel programs, and the builder's set flags are dropped because this
    // interface does not return them.
    Builder b(0, false, tokens, map);
    return Link(b, program, false, registerName, nullptr, 0);
}

} // namespace IDx8
