// GrStage: the splitter walks groups of textures and, within a group, four bit masks over its
// textures: plain textures (M0), textures that yield a stage without texture (M1), textures
// with a generated stage (M2) and the one generated texture that does not fit the group (M3).
// Every stage record clears at least one mask bit, so a split always ends; a step that finds
// its input inconsistent makes the whole split fail instead of stopping the program.
#include "Engine/Gr/GrStage.h"

#include "Ed/EdError.h"
#include "Engine/Gr/GrDdi.h"

namespace {

constexpr char kSource[] = "GrStage";
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kNoCoord = 0x7FFFFFFFu;
constexpr uint32_t kNoOp = 16; // "none" as an alpha or colour operation
constexpr uint32_t kNoKind = 24;
constexpr uint32_t kMaxGroup = 32;

// Per operation: T_A may follow the group's first texture in one pass; T_B may be grouped;
// T_C the same blend with its two factors exchanged (24: none).
constexpr uint8_t kTA[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr uint8_t kTB[16] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr uint8_t kTC[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};

// An operation whose blend has no single-stage form.
bool Irregular(uint32_t x) { return x >= 16 || kTC[x] >= 16 || x == 11 || x == 12; }
bool Opaque(uint32_t op) { return op <= 2; }
uint32_t LowestBit(uint32_t mask) { return static_cast<uint32_t>(__builtin_ctz(mask)); }

struct Splitter {
    uint32_t n;
    const uint32_t* ops;
    const uint32_t* flags;
    uint32_t target;
    uint32_t* limits;
    GrStageRecord* out;

    uint32_t pass = 0;
    uint32_t records = 0;  // in the current pass
    uint32_t sticky = 0;   // 0x80000 once a record had it
    uint32_t passEnd = 0;  // 0x400000 once a record of this pass had it
    uint32_t base = 0;
    uint32_t groupCount = 0;
    uint32_t passOp = 0;
    uint32_t altOp = 0;
    bool altSet = false;   // step A of this pass set the alternative operation
    bool split = false;    // the scan stopped at a texture flagged 0x400000
    uint32_t m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    bool failed = false;
    bool done = false;
    bool last = false;

    uint32_t Limit() const { return limits[pass]; }
    bool RoomForStage() const { return Limit() > records + 1; }
    uint32_t Op(uint32_t k) const { return ops[base + k]; }
    uint32_t Flags(uint32_t k) const { return flags[base + k]; }

    void Scan() {
        uint32_t m = n - base;
        uint32_t s = Opaque(Op(0)) ? 1 : 0;
        m0 = m1 = m2 = m3 = 0;
        split = false;
        bool oddTaken = false;
        uint32_t k = 0;
        for (; k < m && k < kMaxGroup; ++k) {
            uint32_t f = Flags(k);
            if (k > 0 && (f & kGrStageEndsPass)) {
                split = true;
                break;
            }
            uint32_t g = GrStageGeneratedKind(f);
            bool odd = false;
            if (g != kNoKind) {
                bool fits = s < m && g == Op(s) && kTB[g] == 1;
                if (!fits) {
                    if (oddTaken) break;
                    if (k > 0 && kTC[Op(k)] == kNoKind) break;
                    odd = true;
                }
            }
            if (k > s) {
                uint32_t o = Op(k);
                if (o != Op(s) || kTB[o] != 1 || (s == 0 && kTA[o] != 1)) break;
            }
            uint32_t bit = 1u << k;
            if (f & kGrStageSecondary) {
                if (g == kNoKind) {
                    failed = true; // a stage without texture needs a generated kind
                    return;
                }
                m1 |= bit;
            } else {
                m0 |= bit;
                if (g != kNoKind) m2 |= bit;
                if (odd) m3 |= bit;
            }
            if (odd) oddTaken = true;
        }
        groupCount = k;
    }

    void Emit(uint32_t colorOp, uint32_t value, uint32_t f, uint32_t k, bool texture, bool generated) {
        if (pass == target) {
            if (records >= Limit()) {
                failed = true;
                return;
            }
            GrStageRecord& r = out[records];
            uint32_t written = f;
            if (passEnd) written |= kGrStageEndsPass;
            if (sticky) written |= kGrStageSticky;
            r.inputs = 0;
            r.colorOp = colorOp;
            r.alphaOp = value;
            r.flags = written;
            r.texture = texture ? base + k : kNone;
            r.texCoord = kNoCoord;
            r.transform = kNone;
            r.program = kNone;
            r.fallback = kNone;
        }
        ++records;
        sticky |= f & kGrStageSticky;
        passEnd |= f & kGrStageEndsPass;
        uint32_t bit = 1u << k;
        if (texture)
            m0 &= ~bit;
        else
            m1 &= ~bit;
        if (generated) {
            m2 &= ~bit;
            m3 &= ~bit;
        }
    }

    // The first record of a pass may combine a generated texture with its texture stage.
    void StepA() {
        if (records != 0 || !(m0 & m2)) return;
        uint32_t k;
        if (m3) {
            if ((m3 & (m3 - 1)) || !(m3 & m0)) {
                failed = true;
                return;
            }
            k = LowestBit(m3);
        } else {
            k = LowestBit(m0 & m2);
        }
        bool altHere = false;
        if (k != 0 && Opaque(Op(0))) {
            uint32_t c = kTC[Op(k)];
            if (c == kNoKind) {
                failed = true;
                return;
            }
            if (c >= 16 && Limit() < 2) return;
            altOp = c;
            altSet = true;
            altHere = true;
        }
        uint32_t g = GrStageGeneratedKind(Flags(k));
        uint32_t value = ((altHere && Irregular(altOp)) || Irregular(passOp)) ? g : kNoOp;
        Emit(g, value, Flags(k), k, true, true);
    }

    void StepB() {
        if (!RoomForStage()) return;
        uint32_t candidates = (m0 | m1) & ~m3;
        if (!candidates) return;
        uint32_t k = LowestBit(candidates);
        uint32_t color = 0;
        if (records != 0) {
            if (records == 1 && altSet && !Opaque(Op(k))) {
                failed = true;
                return;
            }
            color = Op(k);
            if (color == 0) color = altOp;
        }
        uint32_t value = (records == 0 && Irregular(passOp)) ? color : kNoOp;
        Emit(color, value, Flags(k), k, (m0 >> k) & 1, false);
    }

    void StepC() {
        if (!RoomForStage() || (m0 & ~m3) || (records == 1 && altSet)) return;
        uint32_t candidates = m2 & ~m3;
        if (!candidates) return;
        uint32_t k = LowestBit(candidates);
        uint32_t g = GrStageGeneratedKind(Flags(k));
        if (g == kNoKind) {
            failed = true;
            return;
        }
        if (records == 0) {
            passOp = g;
            Emit(0, Irregular(passOp) ? 0 : kNoOp, Flags(k), k, false, true);
        } else {
            Emit(g, kNoOp, Flags(k), k, false, true);
        }
    }

    bool PassEnds() const {
        uint32_t rest = m0 | m2;
        if (records + 1 == Limit()) return true;
        if (m3 && !(rest & ~m3)) return true;
        if (passOp != 0 && passOp != 1) {
            if (passOp != 2 && kTA[passOp] == 0) return true;
            if (passOp != 1 && passOp != 2 && !rest) return true;
        }
        bool groupAtEnd = base + groupCount == n;
        if (!rest && (groupAtEnd || split)) return true;
        return passEnd != 0;
    }

    void EndPass() {
        Emit(passOp, GrStageClose, 0, 0, false, false);
        if (failed) return;
        // Earlier passes must replay exactly as the back end recorded them.
        if (records > Limit() || (pass != target && records != Limit())) {
            failed = true;
            return;
        }
        if (pass == target) limits[pass] = records;
        records = 0;
        altOp = 0;
        altSet = false;
        passEnd = 0;
        split = false;
        passOp = ops[base + groupCount - 1];
        last = !(m0 | m2) && base + groupCount == n;
        if (pass == target) {
            done = true;
        } else if (last) {
            failed = true; // the pass asked for does not exist
        } else {
            ++pass;
        }
    }

    bool Run() {
        while (!failed && !done) {
            if (base >= n) return false;
            Scan();
            if (failed) return false;
            if (records == 0) passOp = Op(0);
            altOp = 0;
            altSet = false;
            while ((m0 | m1 | m2 | m3) && !failed && !done) {
                uint32_t before = records;
                StepA();
                if (!failed) StepB();
                if (!failed) StepC();
                if (failed) return false;
                if (PassEnds()) {
                    if (records == 0) return false; // a pass without a stage
                    EndPass();
                } else if (records == before) {
                    return false; // nothing placed: the textures cannot be split
                }
            }
            base += groupCount;
        }
        return !failed;
    }
};

} // namespace

uint32_t GrStageGeneratedKind(uint32_t f) {
    if (f & kGrStageGenAdd) return 3;
    if (f & kGrStageGenBlend) return 7;
    if (f & kGrStageGenModulate) return 13;
    if (f & kGrStageGenModulate2) return 14;
    return kNoKind;
}

uint32_t GrStageSplit(uint32_t n, const uint32_t* ops, const uint32_t* flags, uint32_t pass, uint32_t* limits,
                      GrStageRecord* records, uint32_t* lastPass) {
    ED_ASSERT(n > 0, kSource, __LINE__);
    ED_ASSERT(ops != nullptr && flags != nullptr, kSource, __LINE__);
    ED_ASSERT(limits != nullptr && records != nullptr && lastPass != nullptr, kSource, __LINE__);
    *lastPass = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (ops[i] >= 16) return 0;
    Splitter s{n, ops, flags, pass, limits, records};
    if (!s.Run()) return 0;
    *lastPass = s.last ? 1 : 0;
    return 1;
}

void GrStageFinish(GrStageRecord* records, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        records[i].inputs = 0;
        records[i].program = kNone;
        records[i].fallback = kNone;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        GrStageRecord& r = records[i];
        uint32_t f = r.flags;
        bool first = i == 0;
        bool texture = r.texture != kNone;
        if (!texture) {
            if (f & kGrStageColorInput2)
                r.inputs = 16;
            else if (f & kGrStageColorInput)
                r.inputs = 4;
            else
                r.colorOp = kNoOp;
        } else {
            r.inputs = 1;
            if (first) {
                if (f & kGrStageColorInput2)
                    r.inputs = 0x401;
                else if (f & (kGrStageColorInput | kGrStageGenBlend))
                    r.inputs = 0x101;
                else
                    r.colorOp = 0;
            }
        }
        if (r.alphaOp != kNoOp) {
            if (!texture) {
                if (f & kGrStageAlphaInput2)
                    r.inputs |= 0x20;
                else if (f & kGrStageAlphaInput)
                    r.inputs |= 8;
                else
                    r.alphaOp = kNoOp;
            } else {
                r.inputs |= 2;
                if (first) {
                    if (f & kGrStageAlphaInput2)
                        r.inputs |= 0x800;
                    else if (f & kGrStageAlphaInput)
                        r.inputs |= 0x200;
                    else
                        r.alphaOp = 0;
                }
            }
        }
        if (!texture) {
            r.texCoord = kNoCoord;
            r.transform = kNone;
        }
    }
}
