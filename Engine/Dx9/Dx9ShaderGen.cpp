// Dx9ShaderGen: vertex shaders (vs_1_1 token streams) written for a draw's request: transforms,
// skinning, per-vertex lighting with directional and point lights, generated texture
// coordinates and per-vertex haze, with the map of where each built-in constant goes.
#include "Engine/Dx9/Dx9ShaderCache.h"
#include "Engine/Dx9/Dx9ShaderToken.h"

#include "Base/rtl/Log.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

// Writes the token stream of one request in a single pass. Run lays down declarations, the bone
// address and unpacked normals, then position, colours, texture coordinates and haze, so that
// later stages can reuse vectors made by earlier ones. Those vectors are computed on demand and
// keep their temporary register until the shader ends. Built-in constants get registers on first
// use, while literals go through placeholder numbers that Finish replaces once the number of
// built-in registers is known. Running out of constants does not stop emission; Finish reports it
// by returning false.
constexpr char kSource[] = "Dx9ShaderGen";
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Far above the real constant registers used here, so Emit can recognise a placeholder by its
// number alone. It also fits the 11 bits that Finish reads back with 0x7FF.
constexpr uint32_t kLiteralBase = 512;
constexpr uint32_t kBuiltinRegisters = 53; // c0-c52; the bones start at c53

using namespace Dx9Tok;

// Values computed at most once per shader and kept until its end.
enum Named : uint32_t {
    NTangent, NBinormal, NNormal, NWorldPos, NViewPos, NClip, NWorldNormal, NViewNormal, NTangentNormal,
    NWorldEye, NViewEye, NTangentEye, NWorldHalf, NViewHalf, NTangentHalf, NObjectLight, NTangentLight,
    NWorldLight, NNdotV, NAccA, NAccB, NViewDepth, NCount
};

// One instance writes one shader. m_named leads from a value to its temporary and m_builtin from a
// constant to its first register; -1 means not made yet, since 0 is a valid register. Accessors
// such as WorldPos() may emit instructions, so the place of their first call decides where those
// land in the stream.
class Generator {
public:
    Generator(Array<uint32_t>* tokens, Dx9ConstantMap* map, uint32_t key, uint32_t fvf, uint32_t bones)
        : m_t(*tokens), m_map(*map), m_key(key), m_fvf(fvf), m_bones(bones) {
        for (int32_t& r : m_builtin) r = -1;
        for (int32_t& r : m_named) r = -1;
        // 0x400E is Direct3D's position mask for vertex formats, and 6 is the position layout with
        // one blend value.
        m_skinned = (fvf & 0x400E) == 6;
        m_packed = (fvf & 0x40000) != 0;
    }

    bool Run(uint32_t wordCount, const uint32_t* words);

private:
    // ---- Emission ----
    void Emit(uint32_t op, const Dst& d, std::initializer_list<Src> srcs) {
        // Arguments are evaluated before this body runs, so a source that emits instructions of
        // its own, such as T(WorldPos()), is complete before this opcode is written.
        m_t.Add(op);
        m_t.Add(d.Token());
        for (const Src& s : srcs) {
            // Noted before the token is added, so the count is the index of that very token.
            if (s.type == kRegConst && s.num >= kLiteralBase) m_literalRefs.Add(m_t.Count());
            m_t.Add(s.Token());
        }
    }

    // ---- Registers ----
    uint32_t Temp() {
        ED_ASSERT(m_temps != 0xFFFFFFFFu, kSource, 100);
        // Takes the lowest free register: with r0, r1 and r3 in use the mask is 1011 in binary,
        // and its first zero bit gives r2.
        uint32_t r = static_cast<uint32_t>(__builtin_ctz(~m_temps));
        m_temps |= 1u << r;
        return r;
    }
    void Free(uint32_t r) {
        ED_ASSERT(m_temps >> r & 1, kSource, 101);
        m_temps &= ~(1u << r);
    }
    // The first register of a built-in, allocated on first use.
    uint32_t Builtin(uint32_t id) {
        // If GrcWorldViewProj comes first it takes c0-c3 and is mapped as 0x00040000; GrcWorld
        // after it takes c4-c6 and is mapped as 0x00030004.
        if (m_builtin[id] < 0) {
            uint32_t count = 1;
            if (id == GrcWorld || id == GrcWorldView || id == GrcView || (id >= GrcTexTrans0 && id < GrcTexTrans0 + 8))
                count = 3;
            else if (id == GrcWorldViewProj || id == GrcViewProj)
                count = 4;
            // Three rows still fit at c50 but no longer at c51. After an overflow emission goes on
            // with register 0, and Finish rejects the stream.
            if (m_constants + count > kBuiltinRegisters) {
                // Too many built-ins for c0-c52: the request cannot be written (the cache then
                // asks for a simpler one).
                m_overflow = true;
                return 0;
            }
            m_builtin[id] = static_cast<int32_t>(m_constants);
            m_map.Add(Dx9ConstantPair{id, m_constants | count << 16});
            m_constants += count;
        }
        return static_cast<uint32_t>(m_builtin[id]);
    }
    Src C(uint32_t id, uint32_t row = 0) { return Src::Reg(kRegConst, Builtin(id) + row); }
    Src Bone() {
        if (m_builtin[GrcBones] < 0) {
            // The bones have a fixed place and are not counted in m_constants. Each takes three
            // registers, so two bones are mapped as six registers from c53. The source is
            // relative: the address register picks the matrix for each vertex.
            m_builtin[GrcBones] = 53;
            m_map.Add(Dx9ConstantPair{GrcBones, 53u | (3u * m_bones) << 16});
        }
        Src s = Src::Reg(kRegConst, 53);
        s.relative = true;
        return s;
    }
    // A literal, referenced through a placeholder register until the end.
    Src Lit(float v) {
        uint32_t k = 0;
        while (k < m_literals.Count() && !(m_literals[k] == v)) ++k;
        // Equal values share one literal. The real register is still open here because the
        // literals follow the last built-in, and more of those may come.
        if (k == m_literals.Count()) m_literals.Add(v);
        return Src::Reg(kRegConst, kLiteralBase + k);
    }
    static Src T(uint32_t r) { return Src::Reg(kRegTemp, r); }
    static Dst TD(uint32_t r, uint32_t mask = kMaskAll) { return Dst::Reg(kRegTemp, r, mask); }
    static Src V(uint32_t n) { return Src::Reg(kRegInput, n); }

    void Normalise(uint32_t r) {
        // Leaves 1 / length in w, which the point lights rely on: (3, 4, 0) gives w = 25, then
        // 0.2, then (0.6, 0.8, 0).
        Emit(kOpDp3, TD(r, kMaskW), {T(r), T(r)});
        Emit(kOpRsq, TD(r, kMaskW), {T(r).W()});
        Emit(kOpMul, TD(r, kMaskXyz), {T(r), T(r).W()});
    }

    // ---- Named values ----
    Src Tangent() { return m_packed ? T(static_cast<uint32_t>(m_named[NTangent])) : V(3); }
    Src Binormal() { return m_packed ? T(static_cast<uint32_t>(m_named[NBinormal])) : V(4); }
    Src Normal() { return m_packed ? T(static_cast<uint32_t>(m_named[NNormal])) : V(2); }
    uint32_t WorldPos();
    uint32_t ViewPos();
    uint32_t WorldNormal();
    uint32_t ViewNormal();
    uint32_t TangentNormal();
    uint32_t WorldEye();
    uint32_t ViewEye();
    uint32_t TangentEye();
    uint32_t WorldHalf();
    uint32_t ViewHalf();
    uint32_t TangentHalf();
    uint32_t ObjectLight();
    uint32_t TangentLight();
    uint32_t WorldLight();
    uint32_t NdotV();
    uint32_t ViewDepth();
    void ToObject(uint32_t u, uint32_t from); // u = from taken back to object space
    void ToTangent(uint32_t t, uint32_t u, bool negate);

    void Declarations();
    void Position(bool depthWord);
    void Colour();
    void TexCoords(uint32_t wordCount, const uint32_t* words);
    void Haze();
    bool Finish();

    Array<uint32_t>& m_t;
    Dx9ConstantMap& m_map;
    uint32_t m_key, m_fvf, m_bones;
    bool m_skinned = false, m_packed = false;
    bool m_overflow = false;
    int32_t m_builtin[kDx9NotBuiltin];
    int32_t m_named[NCount];
    uint32_t m_constants = 0;
    uint32_t m_temps = 0;
    Array<float> m_literals;
    Array<uint32_t> m_literalRefs; // token positions of placeholder references
};

uint32_t Generator::WorldPos() {
    if (m_named[NWorldPos] >= 0) return static_cast<uint32_t>(m_named[NWorldPos]);
    uint32_t t = Temp();
    Emit(kOpM4x3, TD(t, kMaskXyz), {V(0), m_skinned ? Bone() : C(GrcWorld)});
    // Later transforms with the view rows are four-component dot products, and w = 1 is what
    // brings in their translation.
    Emit(kOpMov, TD(t, kMaskW), {Lit(1.0f)});
    m_named[NWorldPos] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ViewPos() {
    if (m_named[NViewPos] >= 0) return static_cast<uint32_t>(m_named[NViewPos]);
    uint32_t t;
    // A skinned vertex has to pass through world space, because the bone matrix replaces GrcWorld
    // per vertex and the combined GrcWorldView knows nothing of it.
    if (m_skinned) {
        uint32_t pw = WorldPos();
        t = Temp();
        Emit(kOpM4x3, TD(t, kMaskXyz), {T(pw), C(GrcView)});
    } else {
        t = Temp();
        Emit(kOpM4x3, TD(t, kMaskXyz), {V(0), C(GrcWorldView)});
    }
    Emit(kOpMov, TD(t, kMaskW), {Lit(1.0f)});
    m_named[NViewPos] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::WorldNormal() {
    if (m_named[NWorldNormal] >= 0) return static_cast<uint32_t>(m_named[NWorldNormal]);
    uint32_t t = Temp();
    Emit(kOpM3x3, TD(t, kMaskXyz), {Normal(), m_skinned ? Bone() : C(GrcWorld)});
    Normalise(t);
    m_named[NWorldNormal] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ViewNormal() {
    if (m_named[NViewNormal] >= 0) return static_cast<uint32_t>(m_named[NViewNormal]);
    uint32_t t;
    if (m_skinned) {
        uint32_t nw = WorldNormal();
        t = Temp();
        Emit(kOpM3x3, TD(t, kMaskXyz), {T(nw), C(GrcView)});
    } else {
        t = Temp();
        Emit(kOpM3x3, TD(t, kMaskXyz), {Normal(), C(GrcWorldView)});
    }
    Normalise(t);
    m_named[NViewNormal] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::TangentNormal() {
    if (m_named[NTangentNormal] >= 0) return static_cast<uint32_t>(m_named[NTangentNormal]);
    uint32_t t = Temp();
    // In tangent space the normal is (0, 0, 1) for any vertex, so no input is read.
    Emit(kOpMov, TD(t, kMaskX | kMaskY), {Lit(0.0f)});
    Emit(kOpMov, TD(t, kMaskZ | kMaskW), {Lit(1.0f)});
    m_named[NTangentNormal] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::WorldEye() {
    if (m_named[NWorldEye] >= 0) return static_cast<uint32_t>(m_named[NWorldEye]);
    uint32_t pw = WorldPos();
    uint32_t t = Temp();
    // Points from the vertex to the camera.
    Emit(kOpAdd, TD(t, kMaskXyz), {C(GrcCameraPosition), T(pw).Neg()});
    Normalise(t);
    m_named[NWorldEye] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ViewEye() {
    if (m_named[NViewEye] >= 0) return static_cast<uint32_t>(m_named[NViewEye]);
    uint32_t pv = ViewPos();
    uint32_t t = Temp();
    // The camera is the origin of view space, so the negated position already points to it. The
    // length is worked out in t.w to leave pv untouched for its other readers.
    Emit(kOpDp3, TD(t, kMaskW), {T(pv), T(pv)});
    Emit(kOpRsq, TD(t, kMaskW), {T(t).W()});
    Emit(kOpMul, TD(t, kMaskXyz), {T(pv).Neg(), T(t).W()});
    m_named[NViewEye] = static_cast<int32_t>(t);
    return t;
}

// Multiplies by the transpose of the world rows, which undoes a rotation but not a scale. The
// rows' translation ends up in u.w, which the dot products that follow ignore. `u` and `from` must
// differ, because `from` is still read after u is first written.
void Generator::ToObject(uint32_t u, uint32_t from) {
    Emit(kOpMul, TD(u), {T(from).X(), C(GrcWorld, 0)});
    Emit(kOpMad, TD(u), {T(from).Y(), C(GrcWorld, 1), T(u)});
    Emit(kOpMad, TD(u), {T(from).Z(), C(GrcWorld, 2), T(u)});
}

// Projects onto the three object-space axes one component at a time, so `t` must not be the
// register of `u`: its x is overwritten before the second dot product reads u.
void Generator::ToTangent(uint32_t t, uint32_t u, bool negate) {
    Src s = negate ? T(u).Neg() : T(u);
    Emit(kOpDp3, TD(t, kMaskX), {Tangent(), s});
    Emit(kOpDp3, TD(t, kMaskY), {Binormal(), s});
    Emit(kOpDp3, TD(t, kMaskZ), {Normal(), s});
    Normalise(t);
}

uint32_t Generator::TangentEye() {
    if (m_named[NTangentEye] >= 0) return static_cast<uint32_t>(m_named[NTangentEye]);
    uint32_t ew = WorldEye();
    uint32_t u = Temp();
    ToObject(u, ew);
    uint32_t t = Temp();
    // Negated, so this vector runs from the camera to the vertex, opposite to WorldEye and
    // ViewEye.
    ToTangent(t, u, true);
    Free(u);
    m_named[NTangentEye] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::WorldHalf() {
    if (m_named[NWorldHalf] >= 0) return static_cast<uint32_t>(m_named[NWorldHalf]);
    uint32_t ew = WorldEye();
    uint32_t t = Temp();
    // The light constant holds the direction the light travels in, so subtracting it adds the
    // direction towards the light.
    Emit(kOpAdd, TD(t, kMaskXyz), {T(ew), C(GrcLightDirDir0).Neg()});
    Normalise(t);
    m_named[NWorldHalf] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ViewHalf() {
    if (m_named[NViewHalf] >= 0) return static_cast<uint32_t>(m_named[NViewHalf]);
    uint32_t hw = WorldHalf();
    uint32_t t = Temp();
    // Not normalised again, so unit length depends on a view matrix without scale.
    Emit(kOpM3x3, TD(t, kMaskXyz), {T(hw), C(GrcView)});
    m_named[NViewHalf] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::TangentHalf() {
    if (m_named[NTangentHalf] >= 0) return static_cast<uint32_t>(m_named[NTangentHalf]);
    uint32_t hw = WorldHalf();
    uint32_t u = Temp();
    ToObject(u, hw);
    uint32_t t = Temp();
    ToTangent(t, u, false);
    Free(u);
    m_named[NTangentHalf] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ObjectLight() {
    if (m_named[NObjectLight] >= 0) return static_cast<uint32_t>(m_named[NObjectLight]);
    uint32_t u = Temp();
    // A vs_1_1 instruction can read only one constant register. The light is copied to a temporary
    // first so that the products below can read a matrix row.
    Emit(kOpMov, TD(u), {C(GrcLightDirDir0)});
    uint32_t t = Temp();
    Emit(kOpMul, TD(t), {T(u).X().Neg(), C(GrcWorld, 0)});
    Emit(kOpMad, TD(t), {T(u).Y().Neg(), C(GrcWorld, 1), T(t)});
    Emit(kOpMad, TD(t), {T(u).Z().Neg(), C(GrcWorld, 2), T(t)});
    Free(u);
    m_named[NObjectLight] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::TangentLight() {
    if (m_named[NTangentLight] >= 0) return static_cast<uint32_t>(m_named[NTangentLight]);
    uint32_t lo = ObjectLight();
    uint32_t t = Temp();
    ToTangent(t, lo, false);
    m_named[NTangentLight] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::WorldLight() {
    if (m_named[NWorldLight] >= 0) return static_cast<uint32_t>(m_named[NWorldLight]);
    uint32_t t = Temp();
    Emit(kOpMov, TD(t), {C(GrcLightDirDir0)});
    Emit(kOpMov, TD(t), {T(t).Neg()});
    m_named[NWorldLight] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::NdotV() {
    if (m_named[NNdotV] >= 0) return static_cast<uint32_t>(m_named[NNdotV]);
    uint32_t nw = WorldNormal();
    uint32_t ew = WorldEye();
    uint32_t t = Temp();
    Emit(kOpDp3, TD(t, kMaskX), {T(ew), T(nw)});
    m_named[NNdotV] = static_cast<int32_t>(t);
    return t;
}

uint32_t Generator::ViewDepth() {
    if (m_named[NViewDepth] >= 0) return static_cast<uint32_t>(m_named[NViewDepth]);
    uint32_t t;
    // Only z counts here, so the cheapest source at hand is taken: an existing view position, one
    // dot product from the world position, or one from the input. The last case arises only for
    // rigid vertices, since Position has already made the world position of a skinned one.
    if (m_named[NViewPos] >= 0) {
        t = static_cast<uint32_t>(m_named[NViewPos]);
    } else if (m_named[NWorldPos] >= 0) {
        t = Temp();
        Emit(kOpDp4, TD(t, kMaskZ), {T(static_cast<uint32_t>(m_named[NWorldPos])), C(GrcView, 2)});
    } else {
        t = Temp();
        Emit(kOpDp4, TD(t, kMaskZ), {V(0), C(GrcWorldView, 2)});
    }
    m_named[NViewDepth] = static_cast<int32_t>(t);
    return t;
}

void Generator::Declarations() {
    auto dcl = [this](uint32_t usage, uint32_t index, uint32_t reg) {
        m_t.Add(kOpDcl);
        m_t.Add(0x80000000u | usage | index << 16);
        m_t.Add(Dst::Reg(kRegInput, reg, kMaskAll).Token());
    };
    // Input registers are fixed by purpose, whatever the format leaves out. Format 0x152, for
    // example, declares v0 (position), v2 (normal), v5 (colour) and v7 (first texture coordinate).
    dcl(kUsagePosition, 0, 0);
    if (m_skinned) dcl(kUsageBlendIndices, 0, 1);
    if ((m_fvf & 0x10) || m_packed) dcl(kUsageNormal, 0, 2);
    if ((m_fvf & 0x10000) || m_packed) dcl(kUsageTangent, 0, 3);
    if ((m_fvf & 0x20000) || m_packed) dcl(kUsageBinormal, 0, 4);
    if (m_fvf & 0x40) dcl(kUsageColor, 0, 5);
    uint32_t sets = m_fvf >> 8 & 0xF;
    // The format field can say up to 15, but only v7-v14 are declared; a coordinate word can name
    // no set above 7 either.
    for (uint32_t i = 0; i < sets && i < 8; ++i) dcl(kUsageTexCoord, i, 7 + i);
}

void Generator::Position(bool depthWord) {
    Dst out = Dst::Reg(kRegRastOut, 0, kMaskAll);
    uint32_t c = kNone;
    Dst d = out;
    // The position output cannot be read back, so a request with a depth word computes the clip
    // position in a temporary, keeps it for TexCoords and then copies it out.
    if (depthWord) {
        c = Temp();
        m_named[NClip] = static_cast<int32_t>(c);
        d = TD(c);
    }
    if (m_skinned) Emit(kOpM4x4, d, {T(WorldPos()), C(GrcViewProj)});
    else Emit(kOpM4x4, d, {V(0), C(GrcWorldViewProj)});
    if (depthWord) Emit(kOpMov, out, {T(c)});
}

void Generator::Colour() {
    bool b8 = m_key & 0x100, b9 = m_key & 0x200, b10 = m_key & 0x400, b11 = m_key & 0x800, b12 = m_key & 0x1000;
    if (!b8 && !b9) return;
    if (b10) NdotV();
    Dst d0 = Dst::Reg(kRegAttrOut, 0, kMaskAll), d1 = Dst::Reg(kRegAttrOut, 1, kMaskAll);
    // A vertex colour replaces lighting and goes unchanged to each output asked for. A vertex with
    // neither colour nor normal gets white instead.
    if (m_fvf & 0x40) {
        if (b8) Emit(kOpMov, d0, {V(5)});
        if (b9) Emit(kOpMov, d1, {V(5)});
        return;
    }
    if (!(m_fvf & 0x10) && !m_packed) {
        if (b8) Emit(kOpMov, d0, {Lit(1.0f)});
        if (b9) Emit(kOpMov, d1, {Lit(1.0f)});
        return;
    }
    uint32_t a = kNone, b = kNone;
    // With both outputs wanted, a collects directional light 0 alone, and b the ambient term and
    // all other lights. With one output, its accumulator starts from the ambient term.
    if (b8 && b9) {
        a = Temp();
        b = Temp();
        Emit(kOpMov, TD(a), {Lit(0.0f)});
        Emit(kOpMov, TD(b), {C(GrcLightAmbient)});
    } else if (b8) {
        a = Temp();
        Emit(kOpMov, TD(a), {C(GrcLightAmbient)});
    } else {
        b = Temp();
        Emit(kOpMov, TD(b), {C(GrcLightAmbient)});
    }
    m_named[NAccA] = static_cast<int32_t>(a);
    m_named[NAccB] = static_cast<int32_t>(b);
    uint32_t dirs = m_key & 7, points = m_key >> 3 & 7;
    uint32_t nw = WorldNormal();
    // When only the second output is wanted, light 0 is left out: its sum would go to a, which has
    // no register then.
    for (uint32_t i = b8 ? 0 : 1; i < dirs; ++i) {
        uint32_t l = Temp();
        Emit(kOpDp3, TD(l, kMaskX), {T(nw), C(GrcLightDirDir0 + i).Neg()});
        if (b11) {
            // Wraps the light around the surface by squaring 0.5 * x + 0.5: a dot product of -0.5
            // becomes 0.25, then 0.0625, instead of being cut to 0.
            Emit(kOpMad, TD(l, kMaskX), {T(l).X(), Lit(0.5f), Lit(0.5f)});
            Emit(kOpMul, TD(l, kMaskX), {T(l).X(), T(l).X()});
        }
        // Without bit 0x400, light from behind is cut to 0. With it, the product with N.V is not
        // clamped and may be negative, which the minimum near the end of this method takes into
        // account.
        if (!b10) Emit(kOpMax, TD(l, kMaskX), {T(l).X(), Lit(0.0f)});
        else Emit(kOpMul, TD(l, kMaskX), {T(l).X(), T(NdotV()).X()});
        uint32_t dest = (b9 && i != 0) ? b : a;
        Emit(kOpMad, TD(dest), {T(l).X(), C(GrcLightDirDiffuse0 + i), T(dest)});
        Free(l);
    }
    if (points) {
        uint32_t pw = WorldPos();
        uint32_t dest = b9 ? b : a;
        for (uint32_t i = 0; i < points; ++i) {
            uint32_t l = Temp(), in = Temp(), s = Temp();
            Emit(kOpAdd, TD(l, kMaskXyz), {C(GrcLightPtPos0 + i), T(pw).Neg()});
            Normalise(l);
            Emit(kOpDp3, TD(in, kMaskX), {T(nw), T(l)});
            if (!b10) Emit(kOpMax, TD(in, kMaskX), {T(in).X(), Lit(0.0f)});
            else Emit(kOpMul, TD(in, kMaskX), {T(in).X(), T(NdotV()).X()});
            // l.w still holds 1 / distance from Normalise, so this must come before the reciprocal
            // turns it into the distance. At distance 4 with a position w of 2, a dot product of 1
            // becomes 0.25 and then 0.5.
            Emit(kOpMul, TD(in, kMaskX), {T(in).X(), T(l).W()});
            Emit(kOpRcp, TD(l, kMaskW), {T(l).W()});
            Emit(kOpMul, TD(in, kMaskX), {T(in).X(), C(GrcLightPtPos0 + i).W()});
            // The w of the diffuse constant is the light's range: s is 1 while the distance is
            // below it and 0 from there on, which switches the light off without a branch.
            Emit(kOpSlt, TD(s, kMaskX), {T(l).W(), C(GrcLightPtDiffuse0 + i).W()});
            Emit(kOpMul, TD(in, kMaskX), {T(in).X(), T(s).X()});
            Emit(kOpMad, TD(dest), {T(in).X(), C(GrcLightPtDiffuse0 + i), T(dest)});
            Free(s);
            Free(in);
            Free(l);
        }
    }
    auto write = [this, b12](uint32_t out, Src value) {
        // The w of the accumulators has gathered unrelated values such as light ranges, so only
        // xyz is copied and w is set to 1. Bit 0x1000 halves the colour, so a sum of 1.6 leaves as
        // 0.8 instead of being clamped.
        Dst d = Dst::Reg(kRegAttrOut, out, kMaskXyz);
        if (b12) Emit(kOpMul, d, {value, Lit(0.5f)});
        else Emit(kOpMov, d, {value});
        Emit(kOpMov, Dst::Reg(kRegAttrOut, out, kMaskW), {Lit(1.0f)});
    };
    if (!b9) {
        write(0, T(a));
    } else if (b8) {
        if (dirs + points == 1) {
            write(0, T(a));
        } else {
            uint32_t s = Temp();
            // Colour outputs are clamped at 0, so a negative b would be lost. Its negative part is
            // moved to the first output: a = 0.6 and b = -0.2 give 0.4 and 0, which keeps the
            // total.
            Emit(kOpMin, TD(s), {T(b), Lit(0.0f)});
            Emit(kOpAdd, TD(s), {T(a), T(s)});
            write(0, T(s));
            Free(s);
        }
        write(1, T(b));
    } else {
        write(1, T(b));
    }
}

void Generator::TexCoords(uint32_t wordCount, const uint32_t* words) {
    // n numbers the texture coordinate outputs and k the colour outputs, so a word sent to a
    // colour leaves no gap among the coordinates.
    uint32_t n = 0, k = 0;
    uint32_t sets = m_fvf >> 8 & 0xF;
    for (uint32_t i = 0; i < wordCount; ++i) {
        uint32_t w = words[i];
        bool colour = (w & 0x20000) != 0;
        if (w == kNone) {
            // Numbered by output count like every other word, so that no two words write one
            // output register.
            Emit(kOpMov, Dst::Reg(kRegTexCrdOut, n++, kMaskX | kMaskY), {Lit(0.0f)});
            continue;
        }
        Src x = Lit(0.0f);
        bool three = false;
        uint32_t space = w >> 4 & 0xF;
        bool scratchX = false;
        if (!(w & 0x8)) {
            uint32_t set = w & 0x7;
            // The format lacks this set and its input was never declared, so the output is zero
            // and the reflection, bias and matrix steps are skipped.
            if (set >= sets) {
                if (colour) Emit(kOpMov, Dst::Reg(kRegAttrOut, k++, kMaskAll), {Lit(0.0f)});
                else Emit(kOpMov, Dst::Reg(kRegTexCrdOut, n++, kMaskX | kMaskY), {Lit(0.0f)});
                continue;
            }
            x = V(7 + set);
        } else {
            uint32_t vec = w & 0xF;
            ED_ASSERT(vec <= 13, kSource, 300);
            bool ok = true;
            switch (vec) {
            case 8:
                if (space == 1) {
                    x = T(TangentEye());
                    three = true;
                }
                else if (space == 2) x = T(ViewEye());
                else if (space == 3) x = T(WorldEye());
                else ok = false;
                break;
            case 9:
                three = true;
                if (space == 1) x = T(TangentHalf());
                else if (space == 2) x = T(ViewHalf());
                else if (space == 3) x = T(WorldHalf());
                else ok = false;
                break;
            case 10:
                three = true;
                if (space == 0) x = T(ObjectLight());
                else if (space == 1) x = T(TangentLight());
                else if (space == 3) x = T(WorldLight());
                else ok = false;
                break;
            case 11:
                if (space == 0) x = Normal();
                else if (space == 1) x = T(TangentNormal());
                else if (space == 2) x = T(ViewNormal());
                else if (space == 3) x = T(WorldNormal());
                else ok = false;
                break;
            case 12:
                if (space == 0 || space == 1) x = V(0);
                else if (space == 2) x = T(ViewPos());
                else if (space == 3) x = T(WorldPos());
                else ok = false;
                break;
            default: { // depth
                ED_ASSERT(space == 0, kSource, 310);
                uint32_t c = static_cast<uint32_t>(m_named[NClip]);
                uint32_t u = Temp();
                // Depth after the perspective divide: clip z = 30 and w = 40 give 0.75 in x. The
                // clip position exists because Run looked for depth words before calling Position.
                Emit(kOpRcp, TD(u, kMaskY), {T(c).W()});
                Emit(kOpMul, TD(u, kMaskX), {T(c).Z(), T(u).Y()});
                x = T(u);
                scratchX = true;
                break;
            }
            }
            if (!ok) {
                LogPrintfA(2, "Unhandled vector / space combination %u, %u.", vec, space);
                // The word still writes its output, as zero, so the numbering of the words after
                // it does not shift.
                x = Lit(0.0f);
                three = false;
            }
        }
        if (w & 0x100) three = false;
        // Whether the output gets three components: bit 9 or a three-component vector, until a
        // sphere bias or a texture matrix leaves only x and y (and w with bit 8).
        bool xyz = three || (w & 0x200);
        // Four is the most one word can take: one register for the reflection, one for the bias
        // and two for the matrix.
        uint32_t scratch[4];
        uint32_t used = 0;
        if (w & 0x2000) {
            Src nrm = space == 0 ? Normal() : space == 1 ? T(TangentNormal()) : space == 2 ? T(ViewNormal())
                                                                                          : T(WorldNormal());
            uint32_t r = Temp();
            scratch[used++] = r;
            // Mirrors x about the normal as 2 * (x.n) * n - x. For x = (0.6, 0, 0.8) and n = (0,
            // 0, 1), r becomes -0.8, then -1.6, and the result is (-0.6, 0, 0.8).
            Emit(kOpDp3, TD(r), {x.Neg(), nrm});
            Emit(kOpAdd, TD(r), {T(r), T(r)});
            Emit(kOpMad, TD(r, kMaskXyz), {T(r).Neg(), nrm, x.Neg()});
            x = T(r);
        }
        if (w & 0x400) {
            uint32_t u = Temp();
            scratch[used++] = u;
            // Maps -1..1 to 0..1 with y turned over: (0, 1) becomes (0.5, 0).
            Emit(kOpMad, TD(u, kMaskX), {x.X(), Lit(0.5f), Lit(0.5f)});
            Emit(kOpMad, TD(u, kMaskY), {x.Y().Neg(), Lit(0.5f), Lit(0.5f)});
            x = T(u);
            xyz = false;
        }
        if (w & 0x18000) {
            uint32_t u = Temp(), r = Temp();
            scratch[used++] = u;
            // Fills the components the source does not supply with 1. With bit 0x8000, (0.25, 0.5)
            // becomes (0.25, 0.5, 1, 1), and a row (2, 0, 0.1, 0) gives 0.5 + 0.1 = 0.6.
            if (w & 0x8000) {
                Emit(kOpMov, TD(u, kMaskX | kMaskY), {x});
                Emit(kOpMov, TD(u, kMaskZ | kMaskW), {Lit(1.0f)});
            } else {
                Emit(kOpMov, TD(u, kMaskXyz), {x});
                Emit(kOpMov, TD(u, kMaskW), {Lit(1.0f)});
            }
            // The matrix goes by the word's position i, not by the output number n. If word 0 goes
            // to a colour, word 1 writes coordinate output 0 but uses the matrix of GrcTexTrans0 +
            // 1.
            Emit(kOpDp4, TD(r, kMaskX), {T(u), C(GrcTexTrans0 + i, 0)});
            Emit(kOpDp4, TD(r, kMaskY), {T(u), C(GrcTexTrans0 + i, 1)});
            // The third row goes to both z and w, so that w carries the divisor of a projected
            // lookup.
            if (w & 0x100) Emit(kOpDp4, TD(r, kMaskZ | kMaskW), {T(u), C(GrcTexTrans0 + i, 2)});
            scratch[used++] = r;
            x = T(r);
            xyz = false;
        }
        if (colour) {
            // Colours cannot hold negative values, so a vector is packed from -1..1 into 0..1.
            Emit(kOpMad, Dst::Reg(kRegAttrOut, k++, kMaskAll), {x, Lit(0.5f), Lit(0.5f)});
        } else {
            uint32_t mask = (w & 0x100) ? kMaskAll : xyz ? kMaskXyz : (kMaskX | kMaskY);
            Emit(kOpMov, Dst::Reg(kRegTexCrdOut, n++, mask), {x});
        }
        // Only this word's scratch registers are returned; named vectors stay allocated for later
        // words and for the haze.
        for (uint32_t s = 0; s < used; ++s) Free(scratch[s]);
        if (scratchX) Free(x.num);
    }
}

void Generator::Haze() {
    uint32_t mode = m_key >> 6 & 3;
    ED_ASSERT(mode != 3, kSource, 400);
    if (mode == 2) return;
    uint32_t depth = ViewDepth();
    Dst fog = Dst::Reg(kRegRastOut, 1, kMaskX);
    if (mode == 0) {
        // A straight line over depth: with z = 0.01 and w = 1.5, a depth of 100 gives 1.5 - 1 =
        // 0.5. In Direct3D a fog value of 1 means no fog and 0 full fog.
        Emit(kOpMad, fog, {T(depth).Z().Neg(), C(GrcHazeParams).Z(), C(GrcHazeParams).W()});
        return;
    }
    uint32_t pw = WorldPos();
    uint32_t f = Temp();
    Emit(kOpMad, TD(f, kMaskX), {T(depth).Z().Neg(), C(GrcHazeParams).Z(), C(GrcHazeParams).W()});
    Emit(kOpMad, TD(f, kMaskY), {T(pw).Z().Neg(), C(GrcHazeHeight).Z(), C(GrcHazeHeight).W()});
    // The 1 goes through f.w because the next instruction already reads GrcHazeHeight, and a
    // literal would be a second constant register.
    Emit(kOpMov, TD(f, kMaskW), {Lit(1.0f)});
    Emit(kOpMad, TD(f, kMaskZ), {T(depth).Z().Neg(), C(GrcHazeHeight).Y(), T(f).W()});
    // The thicker of distance and height haze wins, but the result never drops below the
    // depth-based floor in z: 0.5, 0.2 and a floor of 0.4 give 0.4.
    Emit(kOpMin, TD(f, kMaskX), {T(f).X(), T(f).Y()});
    Emit(kOpMax, fog, {T(f).X(), T(f).Z()});
    Free(f);
}

bool Generator::Finish() {
    m_t.Add(kTokenEnd);
    if (m_overflow) return false;
    while (m_literals.Count() % 4) m_literals.Add(0.0f);
    // The literals start right after the built-ins, four to a register. Five literals were padded
    // to eight above and take two registers.
    uint32_t first = m_constants;
    uint32_t regs = m_literals.Count() / 4;
    ED_ASSERT(first + regs <= kLiteralBase, kSource, 500);
    if (m_skinned && first + regs > 53) {
        // The literals would overlap the bone matrices: the caller simplifies the key.
        return false;
    }
    // This has to run before the definitions are inserted, since the recorded positions count from
    // the unshifted stream. With first = 20, literal 6 becomes c21.z. The token is rebuilt whole,
    // so a negation put on a literal is dropped; in this class only a zero is ever negated.
    for (uint32_t pos : m_literalRefs) {
        uint32_t k = (m_t[pos] & 0x7FF) - kLiteralBase;
        m_t[pos] = Src::Reg(kRegConst, first + k / 4).Replicate(k % 4).Token();
    }
    // The definitions go after the version token.
    uint32_t insert = regs * 6;
    uint32_t old = m_t.Count();
    m_t.Extend(old + insert, true);
    // Each definition takes six tokens: opcode, register and four values. Everything behind the
    // version token moves up by that much. Data() is read after Extend, which may have moved the
    // buffer.
    std::memmove(m_t.Data() + 1 + insert, m_t.Data() + 1, (old - 1) * sizeof(uint32_t));
    for (uint32_t r = 0; r < regs; ++r) {
        uint32_t* d = m_t.Data() + 1 + r * 6;
        d[0] = kOpDef;
        d[1] = Dst::Reg(kRegConst, first + r, kMaskAll).Token();
        std::memcpy(d + 2, m_literals.Data() + r * 4, 16);
    }
    return true;
}

bool Generator::Run(uint32_t wordCount, const uint32_t* words) {
    // Both outputs are emptied first, so a retry with a simpler key keeps nothing of the refused
    // attempt.
    m_t.Truncate(0);
    m_map.Truncate(0);
    m_t.Add(kVersionVs11);
    Declarations();
    if (m_skinned) {
        uint32_t t = Temp();
        // Makes the register offset that Bone() adds to c53. The move to the address register
        // rounds down, so an input of 2/255 gives 6.02, then 6, and selects the third matrix at
        // c59. It has to precede any read of a bone.
        Emit(kOpMul, TD(t, kMaskX), {V(1).Z(), Lit(768.0f)});
        Emit(kOpMov, Dst::Reg(kRegAddr, 0, kMaskX), {T(t).X()});
        Free(t);
    }
    if (m_packed) {
        uint32_t tn = Temp(), bn = Temp(), nn = Temp();
        // Expands 0..1 to -1..1. The literals 2 and -1 are created this early so that both fall
        // into the first literal register; vs_1_1 could not read them from two registers in one
        // instruction.
        Emit(kOpMad, TD(tn, kMaskXyz), {V(3), Lit(2.0f), Lit(-1.0f)});
        Emit(kOpMad, TD(bn, kMaskXyz), {V(4), Lit(2.0f), Lit(-1.0f)});
        Emit(kOpMad, TD(nn, kMaskXyz), {V(2), Lit(2.0f), Lit(-1.0f)});
        m_named[NTangent] = static_cast<int32_t>(tn);
        m_named[NBinormal] = static_cast<int32_t>(bn);
        m_named[NNormal] = static_cast<int32_t>(nn);
    }
    bool depthWord = false;
    // Any depth word reads the clip position, also one with more bits than the vector (a
    // precompiled pass may ask for four components).
    for (uint32_t i = 0; i < wordCount; ++i) depthWord |= words[i] != kNone && (words[i] & 0xF) == 13;
    // Position comes first because depth words need its clip position. Haze comes last so that
    // ViewDepth can reuse a view or world position made by the stages before it.
    Position(depthWord);
    Colour();
    TexCoords(wordCount, words);
    Haze();
    return Finish();
}

} // namespace

bool Dx9GenerateVertexShader(Array<uint32_t>* tokens, Dx9ConstantMap* map, uint32_t key, uint32_t fvf,
                             uint32_t wordCount, const uint32_t* words, uint32_t boneCount) {
    ED_ASSERT(wordCount <= 7, kSource, 600);
    // Reserves room up front so that an ordinary shader is written without growing the buffer step
    // by step; the cache passes the same array each time.
    if (tokens->Capacity() < 512) tokens->Reallocate(512, tokens->Count());
    Generator g(tokens, map, key, fvf, boneCount);
    return g.Run(wordCount, words);
}
