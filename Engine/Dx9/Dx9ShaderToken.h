// Dx9ShaderToken: the token words of vs/ps 1.x shader programs as the back end writes them:
// the version, instruction, declaration and parameter tokens. Header only, no Win32.
//
// Parameter tokens: bit 31 set; register number in bits 0-10; register type in bits 28-30
// (low three bits) and 11-12 (high two bits); destination write mask in bits 16-19;
// source swizzle in bits 16-23 (two bits per component, x in the lowest pair), source
// modifier in bits 24-27 (1 = negate); bit 13 on a vs 1.x source: relative to a0.x.
#pragma once

#include <cstdint>

namespace Dx9Tok {

constexpr uint32_t kVersionVs11 = 0xFFFE0101u;
constexpr uint32_t kTokenEnd = 0x0000FFFFu;

enum : uint32_t {
    kOpNop = 0, kOpMov = 1, kOpAdd = 2, kOpSub = 3, kOpMad = 4, kOpMul = 5, kOpRcp = 6, kOpRsq = 7, kOpDp3 = 8,
    kOpDp4 = 9, kOpMin = 10, kOpMax = 11, kOpSlt = 12, kOpSge = 13, kOpExp = 14, kOpLog = 15, kOpLit = 16,
    kOpDst = 17, kOpLrp = 18, kOpFrc = 19, kOpM4x4 = 20, kOpM4x3 = 21, kOpM3x4 = 22, kOpM3x3 = 23, kOpM3x2 = 24,
    kOpDcl = 31, kOpTexCoord = 64, kOpTexKill = 65, kOpTex = 66, kOpCnd = 80, kOpDef = 81, kOpCmp = 88,
    kOpDp2Add = 90, kOpPhase = 0xFFFD, kOpComment = 0xFFFE,
};

enum : uint32_t {
    kRegTemp = 0, kRegInput = 1, kRegConst = 2, kRegAddr = 3, kRegTexture = 3, kRegRastOut = 4, kRegAttrOut = 5,
    kRegTexCrdOut = 6,
};

enum : uint32_t { kMaskX = 1, kMaskY = 2, kMaskZ = 4, kMaskW = 8, kMaskXyz = 7, kMaskAll = 15 };

enum : uint32_t {
    kUsagePosition = 0, kUsageBlendWeight = 1, kUsageBlendIndices = 2, kUsageNormal = 3, kUsageTexCoord = 5,
    kUsageTangent = 6, kUsageBinormal = 7, kUsageColor = 10, kUsageFog = 11,
};

inline uint32_t RegBits(uint32_t type, uint32_t num) {
    return 0x80000000u | (num & 0x7FF) | (type & 7) << 28 | (type & 0x18) << 8;
}

struct Dst {
    uint32_t type, num, mask;
    static Dst Reg(uint32_t type, uint32_t num, uint32_t mask = kMaskAll) { return Dst{type, num, mask}; }
    uint32_t Token() const { return RegBits(type, num) | (mask & 0xF) << 16; }
};

struct Src {
    uint32_t type = 0, num = 0;
    uint32_t swizzle = 0xE4; // x y z w
    bool negate = false;
    bool relative = false;
    static Src Reg(uint32_t type, uint32_t num) {
        Src s;
        s.type = type;
        s.num = num;
        return s;
    }
    Src Replicate(uint32_t c) const {
        Src s = *this;
        s.swizzle = c * 0x55;
        return s;
    }
    Src X() const { return Replicate(0); }
    Src Y() const { return Replicate(1); }
    Src Z() const { return Replicate(2); }
    Src W() const { return Replicate(3); }
    Src Neg() const {
        Src s = *this;
        s.negate = !s.negate;
        return s;
    }
    uint32_t Token() const {
        return RegBits(type, num) | (swizzle & 0xFF) << 16 | (negate ? 1u << 24 : 0u) | (relative ? 1u << 13 : 0u);
    }
};

} // namespace Dx9Tok

namespace Dx9Tok {

// Parameters of a shader model 1.x instruction, or -1 for an opcode that version lacks.
// (Later versions give the length in bits 24-27 of the instruction token.)
inline int ParamCount1x(uint32_t op, bool pixel, uint32_t minor) {
    if (pixel) {
        // Pixel shaders 1.x have only part of the arithmetic.
        switch (op) {
        case 0: case kOpMov: case kOpAdd: case kOpSub: case kOpMad: case kOpMul: case kOpDp3: case kOpLrp:
        case kOpDef:
            break;
        case kOpDp4: case kOpCmp: if (minor < 2) return -1; break;
        case kOpPhase: case 89: if (minor < 4) return -1; break;
        default: if (op < 64 || op > 90) return -1;
        }
    }
    switch (op) {
    case 0: case kOpPhase: return 0;
    case kOpMov: case kOpRcp: case kOpRsq: case kOpExp: case kOpLog: case kOpLit: case kOpFrc: case 78: case 79:
        return 2;
    case kOpAdd: case kOpSub: case kOpMul: case kOpDp3: case kOpDp4: case kOpMin: case kOpMax: case kOpSlt:
    case kOpSge: case kOpDst: case kOpM4x4: case kOpM4x3: case kOpM3x4: case kOpM3x3: case kOpM3x2:
        return 3;
    case kOpMad: case kOpLrp: return 4;
    case kOpDcl: return pixel ? -1 : 2;
    case kOpDef: return 5;
    }
    if (!pixel) return -1;
    switch (op) {
    case kOpTexCoord: case kOpTex: return minor >= 4 ? 2 : 1;
    case kOpTexKill: case 87: return 1;
    case 67: case 68: case 69: case 70: case 71: case 72: case 73: case 74: case 75: case 77: case 82: case 83:
    case 84: case 85: case 86:
        return 2;
    case 76: case 89: return 3;
    case kOpCnd: case kOpCmp: return 4;
    }
    return -1;
}

// True when count tokens hold exactly one well-formed program: a vertex or pixel shader
// version first, then whole instructions, comments and the end token as the last word. What
// lies inside an instruction is Direct3D's to judge; this check keeps it from reading past
// the tokens.
inline bool CheckStream(const uint32_t* t, uint32_t count) {
    if (count < 2) return false;
    uint32_t v = t[0];
    bool pixel = (v >> 16) == 0xFFFF, vertex = (v >> 16) == 0xFFFE;
    uint32_t major = v >> 8 & 0xFF, minor = v & 0xFF;
    if (!(pixel || vertex) || major < 1 || major > 3) return false;
    uint32_t i = 1;
    while (i < count) {
        uint32_t tok = t[i];
        if (tok == kTokenEnd) return i == count - 1;
        uint32_t op = tok & 0xFFFF;
        uint32_t len;
        if (op == kOpComment) {
            len = tok >> 16 & 0x7FFF;
        } else if (major >= 2) {
            len = tok >> 24 & 0xF;
        } else {
            int n = ParamCount1x(op, pixel, minor);
            if (n < 0) return false;
            len = static_cast<uint32_t>(n);
        }
        if (static_cast<uint64_t>(i) + 1 + len > count) return false;
        i += 1 + len;
    }
    return false;
}

} // namespace Dx9Tok
