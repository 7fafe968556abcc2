// dx9s: the assembler, the source parser and the container writer.
#include "tools/dx9s/Dx9sBuild.h"

#include "Engine/Dx9/Dx9ShaderToken.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace {

using namespace Dx9Tok;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A word of the source as a message quotes it: long ones cut short, control characters (which
// could drive the terminal) shown as '?'.
std::string Shown(const std::string& s) {
    // The limit covers the dots: 48 characters pass whole, while 49 become 45 plus "...", again
    // 48.
    std::string shown = s.size() <= 48 ? s : s.substr(0, 45) + "...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// Carriage returns count as blanks, so sources with CRLF line ends read the same as those with
// plain newlines.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Keeps empty pieces, so "r0,,r1" gives three operands and the stray comma is caught as an empty
// one or a wrong count. An empty string also gives one empty piece, which is why AssembleLine
// tests for missing operands before calling.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t next = s.find(sep, at);
        out.push_back(Trim(s.substr(at, next == std::string::npos ? std::string::npos : next - at)));
        if (next == std::string::npos) break;
        at = next + 1;
    }
    return out;
}

// Unlike Split, runs of blanks count as one separator and no empty word comes out. The words are
// copies, so they may outlive the view.
std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < s.size()) {
        size_t a = s.find_first_not_of(" \t\r", at);
        if (a == std::string::npos) break;
        size_t b = s.find_first_of(" \t\r", a);
        out.emplace_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        at = b == std::string::npos ? s.size() : b;
    }
    return out;
}

// An unsigned 32-bit number (decimal or 0x hexadecimal); -1 stands for 0xFFFFFFFF.
bool ParseU32(const std::string& s, uint32_t* out) {
    if (s == "-1") {
        *out = 0xFFFFFFFFu;
        return true;
    }
    // strtoull would accept a sign and wrap the negative value, so signed words are refused here,
    // after "-1" has been handled.
    if (s.empty() || s[0] == '-' || s[0] == '+') return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success; a value left by an earlier
    // call would otherwise refuse a good number.
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool ParseFloat(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return *end == 0;
}

// ---- Registers -------------------------------------------------------------------------------

struct Program {
    // Set from the version line and then passed to each parser, because register names, their
    // limits and operand counts depend on the shader kind. The minor version matters for ps_1_1 to
    // ps_1_4.
    bool pixel = false;
    uint32_t minor = 1;
};

// Turns a register name without mask or swizzle into type and number. Many returns use the comma
// operator: they fill the results and then yield the last expression as the verdict, so the
// outputs mean something just when the result is true.
bool ParseRegister(const std::string& text, const Program& prog, uint32_t* type, uint32_t* num, bool* relative) {
    std::string s = Lower(text);
    *relative = false;
    auto number = [](const std::string& digits, uint32_t* n) {
        // Four digits at most keep atoi far from overflow; the callers' own limits are all below
        // 9999.
        if (digits.empty() || digits.size() > 4) return false;
        for (char c : digits)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        *n = static_cast<uint32_t>(std::atoi(digits.c_str()));
        return true;
    };
    if (s == "opos") return *type = kRegRastOut, *num = 0, !prog.pixel;
    if (s == "ofog") return *type = kRegRastOut, *num = 1, !prog.pixel;
    if (s == "opts") return *type = kRegRastOut, *num = 2, !prog.pixel;
    if (s == "a0") return *type = kRegAddr, *num = 0, !prog.pixel;
    // The "od" and "ot" names must be tested before the switch below, which knows registers by a
    // single letter.
    if (s.compare(0, 2, "od") == 0) return *type = kRegAttrOut, !prog.pixel && number(s.substr(2), num) && *num < 2;
    if (s.compare(0, 2, "ot") == 0) return *type = kRegTexCrdOut, !prog.pixel && number(s.substr(2), num) && *num < 8;
    if (s.compare(0, 2, "c[") == 0) {
        // c[a0.x] or c[a0.x + n]
        if (prog.pixel || s.back() != ']') return false;
        std::string inner = s.substr(2, s.size() - 3);
        // Blanks inside the brackets are dropped first, so "c[a0.x + 12]" is compared as "a0.x+12"
        // and gives number 12 with the relative flag set.
        inner.erase(std::remove_if(inner.begin(), inner.end(), [](char c) { return c == ' ' || c == '\t'; }),
                    inner.end());
        if (inner.compare(0, 4, "a0.x") != 0) return false;
        *type = kRegConst;
        *relative = true;
        // A bare a0.x is offset 0.
        if (inner.size() == 4) return *num = 0, true;
        return inner[4] == '+' && number(inner.substr(5), num) && *num < 256;
    }
    uint32_t limit;
    switch (s[0]) {
    case 'r': *type = kRegTemp, limit = prog.pixel ? 6 : 12; break;
    case 'v': *type = kRegInput, limit = prog.pixel ? 2 : 16; break;
    case 'c': *type = kRegConst, limit = prog.pixel ? 8 : 256; break;
    // A limit of 0 refuses every t register in a vertex shader, as no number lies below it.
    case 't': *type = kRegTexture, limit = prog.pixel ? 6 : 0; break;
    default: return false;
    }
    return number(s.substr(1), num) && *num < limit;
}

// Builds the write mask with one bit per component, x or r being bit 0. Letters must ascend, which
// also excludes repeats: "xz" gives 1 | 4 = 5, while "zx" and "xx" fail.
bool ParseMask(const std::string& s, uint32_t* mask) {
    static const char kXyzw[] = "xyzw", kRgba[] = "rgba";
    *mask = 0;
    int last = -1;
    for (char c : Lower(s)) {
        const char* p = std::strchr(kXyzw, c);
        int i = p ? static_cast<int>(p - kXyzw) : -1;
        if (i < 0 && (p = std::strchr(kRgba, c))) i = static_cast<int>(p - kRgba);
        if (i < 0 || i <= last) return false;
        *mask |= 1u << i;
        last = i;
    }
    return *mask != 0;
}

// Packs four component numbers of two bits each, x lowest. A short swizzle repeats its last
// letter: "xy" is read as xyyy, so 0 | 1 << 2 | 1 << 4 | 1 << 6 = 0x54.
bool ParseSwizzle(const std::string& s, uint32_t* swizzle) {
    static const char kXyzw[] = "xyzw", kRgba[] = "rgba";
    std::string l = Lower(s);
    if (l.empty() || l.size() > 4) return false;
    uint32_t comp[4];
    for (size_t i = 0; i < 4; ++i) {
        char c = l[i < l.size() ? i : l.size() - 1];
        const char* p = std::strchr(kXyzw, c);
        // strchr also finds the terminating zero, so *p is tested to keep a zero byte from
        // counting as a fifth component.
        if (p && *p) comp[i] = static_cast<uint32_t>(p - kXyzw);
        else if ((p = std::strchr(kRgba, c)) && *p) comp[i] = static_cast<uint32_t>(p - kRgba);
        else return false;
    }
    *swizzle = comp[0] | comp[1] << 2 | comp[2] << 4 | comp[3] << 6;
    return true;
}

// Writes the token for a result operand, with the instruction's result modifiers already shifted
// into place by the caller. The mask is the part after the last dot; without one all four
// components are written.
bool ParseDst(const std::string& text, const Program& prog, uint32_t modifiers, uint32_t* token, std::string* error) {
    std::string reg = text, mask;
    size_t dot = text.rfind('.');
    // A dot inside brackets belongs to a0.x and is no mask separator. Such a relative operand is
    // refused below in any case, since a result cannot be addressed through a0.
    if (dot != std::string::npos && text.find(']') == std::string::npos) {
        reg = text.substr(0, dot);
        mask = text.substr(dot + 1);
    }
    uint32_t type, num, m = kMaskAll;
    bool relative;
    if (!ParseRegister(reg, prog, &type, &num, &relative) || relative) return *error = "bad result register '" + Shown(text) + "'", false;
    if (!mask.empty() && !ParseMask(mask, &m)) return *error = "bad write mask '" + Shown(mask) + "'", false;
    *token = Dst::Reg(type, num, m).Token() | modifiers;
    return true;
}

// Peels the operand from the outside in: minus sign, "1-" prefix, swizzle, suffix, then the
// register. For "-r0_bx2.x" the swizzle is x, the suffix gives modifier 4, the minus makes it 5,
// and 5 goes into bits 24 and up.
bool ParseSrc(std::string text, const Program& prog, uint32_t* token, std::string* error) {
    uint32_t modifier = 0;
    bool negate = false;
    if (!text.empty() && text[0] == '-') {
        negate = true;
        text = Trim(text.substr(1));
    }
    if (text.compare(0, 2, "1-") == 0) {
        modifier = 6; // complement
        text = Trim(text.substr(2));
    }
    std::string swz;
    size_t close = text.find(']');
    // Searching from the closing bracket skips the dot of a0.x, so "c[a0.x+4].y" splits into
    // c[a0.x+4] and y.
    size_t dot = text.find('.', close == std::string::npos ? 0 : close);
    std::string reg = dot == std::string::npos ? text : text.substr(0, dot);
    if (dot != std::string::npos) swz = text.substr(dot + 1);
    // Suffix modifiers sit on the register (r0_bx2.x) or after the swizzle.
    auto takeSuffix = [&](std::string& s) {
        std::string l = Lower(s);
        for (const char* sfx : {"_bias", "_bx2", "_x2"}) {
            size_t n = std::strlen(sfx);
            if (l.size() > n && l.compare(l.size() - n, n, sfx) == 0) {
                s = s.substr(0, s.size() - n);
                return std::string(sfx);
            }
        }
        return std::string();
    };
    std::string suffix = takeSuffix(reg);
    // The swizzle is tried just when the register carried no suffix. A second suffix stays in the
    // text and fails in the swizzle or register parser.
    if (suffix.empty() && !swz.empty()) suffix = takeSuffix(swz);
    if (!suffix.empty()) {
        // A token has a single modifier field, so "1-" cannot be combined with a suffix.
        if (modifier) return *error = "two modifiers on '" + Shown(text) + "'", false;
        modifier = suffix == "_bias" ? 2 : suffix == "_bx2" ? 4 : 7;
    }
    if (negate) {
        // In the Direct3D encoding the negated form of bias, bx2 and x2 is the next code up, and 1
        // is plain negation. The complement has no negated form, so "-1-r0" is refused.
        if (modifier == 0) modifier = 1;
        else if (modifier == 2 || modifier == 4 || modifier == 7) modifier += 1;
        else return *error = "cannot negate '" + Shown(text) + "'", false;
    }
    uint32_t type, num;
    bool relative;
    if (!ParseRegister(Trim(reg), prog, &type, &num, &relative)) return *error = "bad source register '" + Shown(reg) + "'", false;
    // The identity swizzle xyzw: 0 | 1 << 2 | 2 << 4 | 3 << 6 = 0xE4.
    uint32_t swizzle = 0xE4;
    if (!swz.empty() && !ParseSwizzle(swz, &swizzle)) return *error = "bad swizzle '" + Shown(swz) + "'", false;
    *token = RegBits(type, num) | swizzle << 16 | modifier << 24 | (relative ? 1u << 13 : 0u);
    return true;
}

// Spellings that share a code, such as tex and texld, are told apart by the shader version through
// ParamCount1x and not here. def and the dcl_ names are missing on purpose, as AssembleLine
// handles them before the lookup.
const std::map<std::string, uint32_t>& Opcodes() {
    static const std::map<std::string, uint32_t> kOps = {
        {"nop", 0},      {"mov", 1},       {"add", 2},        {"sub", 3},        {"mad", 4},       {"mul", 5},
        {"rcp", 6},      {"rsq", 7},       {"dp3", 8},        {"dp4", 9},        {"min", 10},      {"max", 11},
        {"slt", 12},     {"sge", 13},      {"exp", 14},       {"log", 15},       {"lit", 16},      {"dst", 17},
        {"lrp", 18},     {"frc", 19},      {"m4x4", 20},      {"m4x3", 21},      {"m3x4", 22},     {"m3x3", 23},
        {"m3x2", 24},    {"texcoord", 64}, {"texcrd", 64},    {"texkill", 65},   {"tex", 66},      {"texld", 66},
        {"texbem", 67},  {"texbeml", 68},  {"texreg2ar", 69}, {"texreg2gb", 70}, {"texm3x2pad", 71},
        {"texm3x2tex", 72}, {"texm3x3pad", 73}, {"texm3x3tex", 74}, {"texm3x3spec", 76}, {"texm3x3vspec", 77},
        {"expp", 78},    {"logp", 79},     {"cnd", 80},       {"texreg2rgb", 82}, {"texdp3tex", 83},
        {"texm3x2depth", 84}, {"texdp3", 85}, {"texm3x3", 86}, {"texdepth", 87}, {"cmp", 88},     {"bem", 89},
        {"phase", 0xFFFD},
    };
    return kOps;
}

const std::map<std::string, uint32_t>& Usages() {
    static const std::map<std::string, uint32_t> kUsages = {
        {"position", kUsagePosition}, {"blendweight", kUsageBlendWeight}, {"blendindices", kUsageBlendIndices},
        {"normal", kUsageNormal},     {"psize", 4},                       {"texcoord", kUsageTexCoord},
        {"tangent", kUsageTangent},   {"binormal", kUsageBinormal},       {"color", kUsageColor},
        {"fog", kUsageFog},
    };
    return kUsages;
}

// Appends the tokens of one trimmed, non-empty line. Declarations and def have their own layouts
// and return early; everything else is an opcode, then the result operand, then the sources.
// Tokens already appended are not taken back on failure.
bool AssembleLine(const std::string& line, const Program& prog, std::vector<uint32_t>* t, std::string* error) {
    std::string s = line;
    uint32_t coissue = 0;
    if (!s.empty() && s[0] == '+') {
        if (!prog.pixel) return *error = "co-issue '+' belongs to pixel shaders", false;
        // Bit 30 of the opcode token marks an instruction paired with the one before it.
        coissue = 1u << 30;
        s = Trim(s.substr(1));
    }
    size_t sp = s.find_first_of(" \t");
    std::string name = Lower(s.substr(0, sp));
    std::string rest = sp == std::string::npos ? "" : Trim(s.substr(sp));
    std::vector<std::string> ops = rest.empty() ? std::vector<std::string>{} : Split(rest, ',');

    if (name.compare(0, 4, "dcl_") == 0) {
        if (prog.pixel) return *error = "declarations belong to vertex shaders", false;
        std::string usage = name.substr(4);
        uint32_t index = 0;
        size_t digits = usage.find_first_of("0123456789");
        if (digits != std::string::npos) {
            // The index is the name's last part: dcl_texcoord3, not dcl_texcoord3x.
            std::string number = usage.substr(digits);
            if (number.find_first_not_of("0123456789") != std::string::npos)
                return *error = "unknown declaration '" + Shown(name) + "'", false;
            // The clamp at 16 keeps a long run of digits from overflowing while still failing the
            // test below: "99" goes 9, then min(99, 16) = 16.
            for (char c : number) index = std::min<uint32_t>(index * 10 + static_cast<uint32_t>(c - '0'), 16);
            if (index > 15) return *error = "usage index above 15", false;
            usage = usage.substr(0, digits);
        }
        auto it = Usages().find(usage);
        if (it == Usages().end()) return *error = "unknown declaration '" + Shown(name) + "'", false;
        if (ops.size() != 1) return *error = "a declaration names one register", false;
        uint32_t dst;
        if (!ParseDst(ops[0], prog, 0, &dst, error)) return false;
        // Bits 28-30 of a parameter token hold the register type; ParseDst accepts any result
        // register, so the type is narrowed here.
        if ((dst >> 28 & 7) != kRegInput) return *error = "declarations name input registers", false;
        t->push_back(kOpDcl);
        // Bit 31 is set in parameter tokens, the usage sits in the low bits and its index starts
        // at bit 16, so dcl_texcoord3 adds 0x30000.
        t->push_back(0x80000000u | it->second | index << 16);
        t->push_back(dst);
        return true;
    }
    if (name == "def") {
        if (ops.size() != 5) return *error = "def takes a register and four numbers", false;
        uint32_t dst;
        if (!ParseDst(ops[0], prog, 0, &dst, error)) return false;
        // The four numbers are stored without a mask of their own, so a def with a partial write
        // mask has no meaning and is refused.
        if ((dst >> 28 & 7) != kRegConst || (dst >> 16 & 0xF) != kMaskAll) return *error = "def names a whole constant register", false;
        t->push_back(kOpDef);
        t->push_back(dst);
        for (int i = 1; i <= 4; ++i) {
            float f;
            if (!ParseFloat(ops[i], &f)) return *error = "bad number '" + Shown(ops[i]) + "'", false;
            uint32_t u;
            // The stream carries the float's bit pattern; copying the bytes avoids a conversion to
            // integer, so 1.0 is stored as 0x3F800000.
            std::memcpy(&u, &f, 4);
            t->push_back(u);
        }
        return true;
    }
    // Result modifiers.
    uint32_t modifiers = 0;
    // Modifiers follow the name in any order: "mul_x2_sat" gives 1 << 24 | 1 << 20 = 0x1100000.
    // The shift field is a signed four-bit number, so 15 stands for -1, a division by two.
    std::vector<std::string> parts = Split(name, '_');
    name = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        if (parts[i] == "sat") modifiers |= 1u << 20;
        else if (parts[i] == "x2") modifiers |= 1u << 24;
        else if (parts[i] == "x4") modifiers |= 2u << 24;
        else if (parts[i] == "d2") modifiers |= 15u << 24;
        else return *error = "unknown modifier '_" + Shown(parts[i]) + "'", false;
    }
    if (modifiers && !prog.pixel && modifiers != 1u << 20) return *error = "vertex shaders take no result modifier", false;
    auto it = Opcodes().find(name);
    if (it == Opcodes().end()) return *error = "unknown instruction '" + Shown(name) + "'", false;
    // The count includes the result operand, and a negative one means that the opcode does not
    // exist in this shader version.
    int want = ParamCount1x(it->second, prog.pixel, prog.minor);
    if (want < 0) return *error = "'" + Shown(name) + "' does not belong to this shader version", false;
    if (static_cast<int>(ops.size()) != want) return *error = "'" + Shown(name) + "' takes " + std::to_string(want) + " operands", false;
    t->push_back(it->second | coissue);
    for (size_t i = 0; i < ops.size(); ++i) {
        uint32_t tok;
        // The first operand is the written one and alone takes the result modifiers; the rest are
        // sources with swizzles and source modifiers.
        if (i == 0 ? !ParseDst(ops[i], prog, modifiers, &tok, error) : !ParseSrc(ops[i], prog, &tok, error)) return false;
        t->push_back(tok);
    }
    return true;
}

} // namespace

// Assembles one program: the first line that is not blank must be the version, each later one goes
// to AssembleLine, and the end token closes the stream. badLine is an index into lines; for a
// failure found after the loop it stays at the last line, and it is not set when lines is empty.
bool Dx9sAssemble(const std::vector<std::string>& lines, std::vector<uint32_t>* tokens, size_t* badLine,
                  std::string* error) {
    tokens->clear();
    Program prog;
    bool haveVersion = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        *badLine = i;
        // find gives npos without a '#', and substr then takes the whole line.
        std::string line = Trim(lines[i].substr(0, lines[i].find('#')));
        if (line.empty()) continue;
        if (!haveVersion) {
            std::string v = Lower(line);
            if (v == "vs_1_1") {
                tokens->push_back(kVersionVs11);
            } else if (v.size() == 6 && v.compare(0, 5, "ps_1_") == 0 && v[5] >= '1' && v[5] <= '4') {
                prog.pixel = true;
                prog.minor = static_cast<uint32_t>(v[5] - '0');
                tokens->push_back(0xFFFF0100u | prog.minor);
            } else {
                *error = "a program starts with its version (vs_1_1, ps_1_1 .. ps_1_4)";
                return false;
            }
            haveVersion = true;
            continue;
        }
        if (!AssembleLine(line, prog, tokens, error)) return false;
    }
    if (!haveVersion) {
        *error = "an empty program";
        return false;
    }
    tokens->push_back(kTokenEnd);
    // The line parsers check operands one by one; this last check looks at the finished stream,
    // end token included.
    if (!CheckStream(tokens->data(), static_cast<uint32_t>(tokens->size()))) {
        *error = "the program does not form a valid token stream";
        return false;
    }
    return true;
}

// ---- The source -----------------------------------------------------------------------------------

namespace {

struct SrcShader {
    // Starts with the version token, which Dx9sBuild later reads to tell pixel from vertex
    // shaders.
    std::vector<uint32_t> tokens;
    // Name and packed place: the first register in the low 16 bits, the register count in the high
    // 16.
    std::vector<std::pair<std::string, uint32_t>> constants;
};
struct SrcSampler {
    uint32_t texture = 0;
    // Mask word first, then the values, as ParseStates lays them out.
    std::vector<uint32_t> block;
};
struct SrcPass {
    // Zero-based line of the 'pass' statement, kept because shader and sampler names are resolved
    // after the whole source has been read.
    uint32_t line = 0;
    std::vector<uint32_t> renderStates;
    std::vector<std::string> samplers;
    // The word "generated" is reserved: a vertex entry with this value is never looked up among
    // the shaders.
    std::string pixel, vertex = "generated";
    // Parallel lists of equal length; the container stores a single count for both.
    std::vector<uint32_t> coords, transforms;
    uint32_t keyFlags = 0, flags = 0;
};
struct SrcTechnique {
    std::string name;
    // Major version in the high byte, minor in the low one: 1.4 is 0x0104. Zero when the technique
    // names no version.
    uint16_t ps = 0, vs = 0;
    std::vector<SrcPass> passes;
};

// The numbers are Direct3D 9 render state codes. All must stay below 64, because a pass block has
// two mask words.
const std::map<std::string, uint32_t> kRenderStates = {
    {"FILLMODE", 8},   {"ALPHATESTENABLE", 15}, {"SRCBLEND", 19}, {"DESTBLEND", 20},   {"CULLMODE", 22},
    {"ALPHAREF", 24},  {"ALPHAFUNC", 25},       {"ALPHABLENDENABLE", 27}, {"FOGCOLOR", 34},
    {"STENCILPASS", 55}, {"STENCILFUNC", 56},
};
// Direct3D 9 sampler state codes, which must stay below 32 to fit the single mask word of a
// sampler block.
const std::map<std::string, uint32_t> kSamplerStates = {
    {"ADDRESSU", 1}, {"ADDRESSV", 2}, {"MAGFILTER", 5}, {"MINFILTER", 6}, {"MIPFILTER", 7}, {"MIPMAPLODBIAS", 8},
    {"MAXANISOTROPY", 10},
};

// A texture-coordinate word the back end takes (it refuses a container holding any other):
// -1 for none, else the coordinate source in bits 0-3 with bit 3 set for a generated one (up
// to 13), its space in bits 4-7 (up to 3 when generated; 13 only in space 0), the
// projection flags in bits 8-10 and 13, and bits 15 and 17.
bool CoordWordOk(uint32_t w) {
    if (w == 0xFFFFFFFFu) return true;
    if (w & ~0x3A7FFu) return false;
    uint32_t space = w >> 4 & 0xF;
    // Without bit 3 the coordinate is not a generated one, and neither the source limit nor the
    // space limit applies.
    if (!(w & 0x8)) return true;
    uint32_t vec = w & 0xF;
    if (vec > 13 || space > 3) return false;
    // 0x0D passes as source 13 in space 0, while 0x1D, the same source in space 1, is refused.
    return vec != 13 || space == 0;
}

// The most of anything (programs, passes, tokens ...) a container may hold: the back end
// refuses a container with more.
constexpr size_t kMaxCount = 0x100000;

// "<state>=<value>" pairs into a block (one mask word per 32 states).
bool ParseStates(const std::vector<std::string>& words, size_t first, const std::map<std::string, uint32_t>& names,
                 uint32_t maskWords, std::vector<uint32_t>* block, std::string* error) {
    // The ordered map sorts by state number, which the block relies on: values carry no state
    // number of their own and are matched to the set mask bits in ascending order.
    std::map<uint32_t, uint32_t> states;
    for (size_t i = first; i < words.size(); ++i) {
        size_t eq = words[i].find('=');
        if (eq == std::string::npos) return *error = "expected <state>=<value>, found '" + Shown(words[i]) + "'", false;
        std::string name = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        uint32_t state, v;
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto it = names.find(upper);
        if (it != names.end()) state = it->second;
        else if (!ParseU32(name, &state)) return *error = "unknown state '" + Shown(name) + "'", false;
        bool managed = false;
        // A state may also be given by number, so it is checked against the table too. This keeps
        // the mask index below in range, since an arbitrary number could point past the mask
        // words.
        for (const auto& kv : names) managed |= kv.second == state;
        if (!managed) return *error = "state '" + Shown(name) + "' is not one the back end manages", false;
        float f;
        // The spelling chooses the encoding: "1" is stored as the integer 1, while "1.0" fails as
        // an integer and is stored as the float bits 0x3F800000.
        if (!ParseU32(value, &v)) {
            if (!ParseFloat(value, &f)) return *error = "bad value '" + Shown(value) + "'", false;
            std::memcpy(&v, &f, 4);
        }
        // Compared by number, so SRCBLEND=5 together with 19=2 counts as the same state twice.
        if (states.count(state)) return *error = "state '" + Shown(name) + "' given twice", false;
        states[state] = v;
    }
    block->assign(maskWords, 0);
    // SRCBLEND=5 CULLMODE=1 with two mask words sets bits 19 and 22, giving the block 0x480000, 0,
    // 5, 1.
    for (const auto& kv : states) (*block)[kv.first / 32] |= 1u << (kv.first % 32);
    for (const auto& kv : states) block->push_back(kv.second);
    return true;
}

// The container image: relative offsets are patched once their targets are placed.
class Writer {
public:
    uint32_t Here() const { return static_cast<uint32_t>(m_b.size()); }
    // Returns the position of the word so that it can be filled in later. Positions stay valid
    // when the buffer grows, which pointers into it would not.
    uint32_t Put(uint32_t v) {
        uint32_t at = Here();
        m_b.resize(at + 4);
        std::memcpy(m_b.data() + at, &v, 4);
        return at;
    }
    void Set(uint32_t at, uint32_t v) { std::memcpy(m_b.data() + at, &v, 4); }
    // An offset counts from the field that holds it, not from the start of the image: a field at
    // 12 with its target at 32 stores 20.
    void Rel(uint32_t field, uint32_t target) { Set(field, static_cast<uint32_t>(static_cast<int32_t>(target - field))); }
    void Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        m_b.insert(m_b.end(), b, b + n);
    }
    void Align() {
        while (m_b.size() % 4) m_b.push_back(0);
    }
    std::vector<uint8_t>& Data() { return m_b; }

private:
    std::vector<uint8_t> m_b;
};

// Writes seven header words, then tokens, constant words, name offsets and the names. Each offset
// is reserved as 0 and patched when its target is about to be written, so the order of the Put
// calls is the format.
void WriteProgram(Writer& w, const SrcShader& s) {
    uint32_t start = w.Here();
    w.Put(0);
    uint32_t sizeField = w.Put(0);
    w.Put(static_cast<uint32_t>(s.tokens.size()));
    uint32_t tokField = w.Put(0);
    w.Put(static_cast<uint32_t>(s.constants.size()));
    uint32_t wordField = w.Put(0);
    uint32_t nameField = w.Put(0);
    w.Rel(tokField, w.Here());
    for (uint32_t t : s.tokens) w.Put(t);
    w.Rel(wordField, w.Here());
    for (const auto& c : s.constants) w.Put(c.second);
    w.Rel(nameField, w.Here());
    std::vector<uint32_t> nameFields;
    // All name offsets are reserved before the first name, as names differ in length and would
    // otherwise break up the table.
    for (size_t i = 0; i < s.constants.size(); ++i) nameFields.push_back(w.Put(0));
    for (size_t i = 0; i < s.constants.size(); ++i) {
        w.Rel(nameFields[i], w.Here());
        // The extra byte is the terminating zero.
        w.Bytes(s.constants[i].first.c_str(), s.constants[i].first.size() + 1);
    }
    // Names end at any byte, and the words written after this program must start at a multiple of
    // four.
    w.Align();
    // The size leaves out the first two words: three tokens and no constants make 28 + 12 = 40
    // bytes, stored as 32.
    w.Set(sizeField, w.Here() - start - 8);
}

} // namespace

// Works in three stages: read all blocks, resolve the names used by passes, then write the image.
// The container is replaced just on success; on failure lineNo is the one-based line and error the
// cause. Shaders and samplers may therefore be defined after the techniques that use them.
bool Dx9sBuild(const std::string& source, std::vector<uint8_t>* container, uint32_t* lineNo, std::string* error) {
    // The lines are views of the source: a source of many short lines costs no copy of each.
    std::vector<std::string_view> lines;
    lines.reserve(static_cast<size_t>(std::count(source.begin(), source.end(), '\n')) + 1);
    // Running while at <= size gives an empty source one empty line, and a final newline one empty
    // line after it, so lines is never empty and matches the reserved count.
    for (size_t at = 0; at <= source.size();) {
        size_t eol = source.find('\n', at);
        if (eol == std::string::npos) eol = source.size();
        lines.push_back(std::string_view(source).substr(at, eol - at));
        at = eol + 1;
    }
    // A UTF-8 byte order mark would otherwise become part of the first word.
    if (!lines.empty() && lines[0].substr(0, 3) == "\xEF\xBB\xBF") lines[0] = lines[0].substr(3);
    std::map<std::string, uint32_t> shaderIndex, samplerIndex;
    std::vector<SrcShader> shaders;
    std::vector<SrcSampler> samplers;
    std::vector<SrcTechnique> techniques;
    auto fail = [&](size_t i, const std::string& cause) {
        *lineNo = static_cast<uint32_t>(i + 1);
        *error = cause;
        return false;
    };
    auto isName = [](const std::string& n) {
        if (n.empty() || n.size() > 63) return false;
        for (char c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
        return true;
    };
    size_t i = 0;
    // i is shared by all nested loops. Each block's branch leaves it on the block's 'end' line and
    // then steps past it, while one-line statements just step once.
    while (i < lines.size()) {
        std::vector<std::string> w = Words(lines[i].substr(0, lines[i].find('#')));
        if (w.empty()) {
            ++i;
            continue;
        }
        if (w[0] == "shader") {
            if (w.size() != 2 || !isName(w[1])) return fail(i, "expected 'shader <name>'");
            if (shaderIndex.count(w[1])) return fail(i, "shader '" + Shown(w[1]) + "' defined twice");
            // Index of the first body line; first - 1 is the 'shader' line, used for errors about
            // the block as a whole.
            size_t first = ++i;
            std::vector<std::string> body;
            SrcShader s;
            for (; i < lines.size(); ++i) {
                std::vector<std::string> bw = Words(lines[i].substr(0, lines[i].find('#')));
                if (!bw.empty() && bw[0] == "end") break;
                if (!bw.empty() && bw[0] == "const") {
                    uint32_t reg = 0, count = 1;
                    if (bw.size() < 3 || bw.size() > 4 || !isName(bw[1]) || bw[2].size() < 2 ||
                        (bw[2][0] != 'c' && bw[2][0] != 'C') || !ParseU32(bw[2].substr(1), &reg) || reg > 0xFFFF ||
                        (bw.size() == 4 && (!ParseU32(bw[3], &count) || count == 0 || count > 0xFFFF)))
                        return fail(i, "expected 'const <name> c<register> [<count>]'");
                    // c4 with count 3 becomes 0x30004; the limits above keep each part within its
                    // 16 bits.
                    s.constants.emplace_back(bw[1], reg | count << 16);
                    // An empty line takes the place of the const statement, so that index bad in
                    // body still matches source line first + bad.
                    body.push_back("");
                    continue;
                }
                body.emplace_back(lines[i]);
            }
            if (i == lines.size()) return fail(first - 1, "shader '" + Shown(w[1]) + "' has no 'end'");
            size_t bad = 0;
            std::string cause;
            if (!Dx9sAssemble(body, &s.tokens, &bad, &cause)) return fail(first + bad, cause);
            if (s.tokens.size() > kMaxCount || s.constants.size() > kMaxCount)
                return fail(first - 1, "shader '" + Shown(w[1]) + "' is too long");
            // The index is taken before the push, so it is the position the shader is about to
            // get; the container refers to shaders by it.
            shaderIndex[w[1]] = static_cast<uint32_t>(shaders.size());
            shaders.push_back(s);
            ++i;
            continue;
        }
        if (w[0] == "sampler") {
            if (w.size() < 4 || !isName(w[1]) || w[2] != "texture") return fail(i, "expected 'sampler <name> texture <index> ...'");
            if (samplerIndex.count(w[1])) return fail(i, "sampler '" + Shown(w[1]) + "' defined twice");
            SrcSampler s;
            std::string cause;
            if (!ParseU32(w[3], &s.texture)) return fail(i, "bad texture index '" + Shown(w[3]) + "'");
            if (!ParseStates(w, 4, kSamplerStates, 1, &s.block, &cause)) return fail(i, cause);
            samplerIndex[w[1]] = static_cast<uint32_t>(samplers.size());
            samplers.push_back(s);
            ++i;
            continue;
        }
        if (w[0] == "technique") {
            SrcTechnique t;
            if (w.size() < 2 || !isName(w[1])) return fail(i, "expected 'technique <name> [ps <version>] [vs <version>]'");
            t.name = w[1];
            for (size_t k = 2; k < w.size(); k += 2) {
                unsigned major = 0, minor = 0;
                char extra = 0;
                // Exactly two conversions means that nothing follows the minor number: "1.4" gives
                // 2, "1.4x" gives 3 and "1" gives 1.
                if (k + 1 >= w.size() || (w[k] != "ps" && w[k] != "vs") ||
                    std::sscanf(w[k + 1].c_str(), "%u.%u%c", &major, &minor, &extra) != 2 || major > 3 || minor > 255)
                    return fail(i, "expected 'ps <major.minor>' or 'vs <major.minor>'");
                (w[k] == "ps" ? t.ps : t.vs) = static_cast<uint16_t>(major << 8 | minor);
            }
            size_t open = i++;
            for (;; ++i) {
                if (i >= lines.size()) return fail(open, "technique '" + Shown(t.name) + "' has no 'end'");
                std::vector<std::string> tw = Words(lines[i].substr(0, lines[i].find('#')));
                if (tw.empty()) continue;
                if (tw[0] == "end") break;
                if (tw[0] != "pass" || tw.size() != 1) return fail(i, "expected 'pass' or 'end'");
                SrcPass p;
                p.line = static_cast<uint32_t>(i);
                size_t passOpen = i++;
                bool transformsGiven = false;
                for (;; ++i) {
                    if (i >= lines.size()) return fail(passOpen, "pass has no 'end'");
                    std::vector<std::string> pw = Words(lines[i].substr(0, lines[i].find('#')));
                    if (pw.empty()) continue;
                    std::string cause;
                    const std::string& k = pw[0];
                    if (k == "end") break;
                    if (k == "states") {
                        // Each states line builds a fresh block, so a second one in the same pass
                        // replaces the first instead of adding to it.
                        if (!ParseStates(pw, 1, kRenderStates, 2, &p.renderStates, &cause)) return fail(i, cause);
                    } else if (k == "samplers") {
                        // Names are stored unchecked here and tested once all samplers are known.
                        p.samplers.assign(pw.begin() + 1, pw.end());
                        if (p.samplers.size() > 7) return fail(i, "at most 7 samplers in a pass");
                    } else if ((k == "pixel" || k == "vertex") && pw.size() == 2) {
                        (k == "pixel" ? p.pixel : p.vertex) = pw[1];
                    } else if (k == "coords" || k == "transforms") {
                        std::vector<uint32_t>& list = k == "coords" ? p.coords : p.transforms;
                        // A repeated coords or transforms line replaces the earlier list.
                        list.clear();
                        for (size_t j = 1; j < pw.size(); ++j) {
                            uint32_t v;
                            if (!ParseU32(pw[j], &v)) return fail(i, "bad number '" + Shown(pw[j]) + "'");
                            if (k == "coords" && !CoordWordOk(v))
                                return fail(i, "'" + Shown(pw[j]) + "' is not a texture-coordinate word");
                            list.push_back(v);
                        }
                        if (list.size() > 7) return fail(i, "at most 7 texture coordinates in a pass");
                        // Remembered apart from the list, because an empty 'transforms' line is
                        // also a given one and must then match an empty coords list.
                        transformsGiven |= k == "transforms";
                    } else if ((k == "keyflags" || k == "flags") && pw.size() == 2) {
                        if (!ParseU32(pw[1], k == "flags" ? &p.flags : &p.keyFlags)) return fail(i, "bad number '" + Shown(pw[1]) + "'");
                    } else {
                        return fail(i, "unknown pass statement '" + Shown(k) + "'");
                    }
                }
                // Without a transforms line each coordinate gets the word 0xFFFFFFFF, so two
                // coords give two such words and the length test below holds.
                if (!transformsGiven) p.transforms.assign(p.coords.size(), 0xFFFFFFFFu);
                if (p.transforms.size() != p.coords.size()) return fail(passOpen, "transforms must match coords one for one");
                if (p.pixel.empty()) return fail(passOpen, "a pass needs a pixel shader");
                    t.passes.push_back(p);
                if (t.passes.size() > kMaxCount)
                    return fail(passOpen, "more than " + std::to_string(kMaxCount) + " passes in a technique");
            }
            techniques.push_back(t);
            ++i;
            continue;
        }
        return fail(i, "expected 'shader', 'sampler' or 'technique', found '" + Shown(w[0]) + "'");
    }
    // Reported at the last line, since no single line is at fault.
    if (techniques.empty()) return fail(lines.size() ? lines.size() - 1 : 0, "no technique");
    if (shaders.size() > kMaxCount || samplers.size() > kMaxCount || techniques.size() > kMaxCount)
        return fail(lines.size() - 1, "more than " + std::to_string(kMaxCount) + " shaders, samplers or techniques");
    // Names resolve now that every shader and sampler is known.
    for (const SrcTechnique& t : techniques) {
        for (const SrcPass& p : t.passes) {
            auto ps = shaderIndex.find(p.pixel);
            if (ps == shaderIndex.end()) return fail(p.line, "no shader named '" + Shown(p.pixel) + "'");
            // The assembler puts the version token first: pixel versions start with 0xFFFF and the
            // vertex version lies below that, so one comparison tells them apart.
            if (shaders[ps->second].tokens[0] < 0xFFFF0000u) return fail(p.line, "'" + Shown(p.pixel) + "' is not a pixel shader");
            if (p.vertex != "generated") {
                auto vs = shaderIndex.find(p.vertex);
                if (vs == shaderIndex.end()) return fail(p.line, "no shader named '" + Shown(p.vertex) + "'");
                if (shaders[vs->second].tokens[0] >= 0xFFFF0000u) return fail(p.line, "'" + Shown(p.vertex) + "' is not a vertex shader");
            }
            for (const std::string& s : p.samplers)
                if (!samplerIndex.count(s)) return fail(p.line, "no sampler named '" + Shown(s) + "'");
        }
    }

    Writer w;
    w.Put(0x53395844u); // "DX9S"
    // Filled in at the very end, when the total length is known.
    uint32_t sizeField = w.Put(0);
    w.Put(static_cast<uint32_t>(samplers.size()));
    uint32_t samplerTable = w.Put(0);
    w.Put(static_cast<uint32_t>(shaders.size()));
    uint32_t shaderTable = w.Put(0);
    w.Put(static_cast<uint32_t>(techniques.size()));
    uint32_t techTable = w.Put(0);

    // Points the header field at the current position and reserves n offset words there, returning
    // their positions. The caller patches each one with Rel as it places the matching item.
    auto table = [&w](uint32_t field, size_t n) {
        w.Rel(field, w.Here());
        std::vector<uint32_t> entries;
        for (size_t k = 0; k < n; ++k) entries.push_back(w.Put(0));
        return entries;
    };
    // The header is eight words, so this table starts at byte 32 and the field at byte 12 holds
    // 20.
    std::vector<uint32_t> entries = table(samplerTable, samplers.size());
    for (size_t k = 0; k < samplers.size(); ++k) {
        w.Rel(entries[k], w.Here());
        w.Put(samplers[k].texture);
        w.Put(static_cast<uint32_t>(samplers[k].block.size()));
        uint32_t blockField = w.Put(0);
        w.Rel(blockField, w.Here());
        for (uint32_t v : samplers[k].block) w.Put(v);
    }
    entries = table(shaderTable, shaders.size());
    for (size_t k = 0; k < shaders.size(); ++k) {
        w.Rel(entries[k], w.Here());
        WriteProgram(w, shaders[k]);
    }
    entries = table(techTable, techniques.size());
    for (size_t k = 0; k < techniques.size(); ++k) {
        const SrcTechnique& t = techniques[k];
        w.Rel(entries[k], w.Here());
        w.Put(0x48434554u); // "TECH"
        w.Put(0);
        uint32_t nameField = w.Put(0);
        w.Put(0);
        w.Put(static_cast<uint32_t>(t.passes.size()));
        uint32_t passTable = w.Put(0);
        w.Put(static_cast<uint32_t>(t.ps) | static_cast<uint32_t>(t.vs) << 16);
        w.Rel(nameField, w.Here());
        w.Bytes(t.name.c_str(), t.name.size() + 1);
        // The pass table that follows is made of words, and the name before it can have any
        // length.
        w.Align();
        std::vector<uint32_t> passEntries = table(passTable, t.passes.size());
        for (size_t j = 0; j < t.passes.size(); ++j) {
            const SrcPass& p = t.passes[j];
            w.Rel(passEntries[j], w.Here());
            w.Put(0x53534150u); // "PASS"
            w.Put(0);
            w.Put(static_cast<uint32_t>(p.renderStates.size()));
            uint32_t rsField = w.Put(0);
            w.Put(static_cast<uint32_t>(p.samplers.size()));
            uint32_t samplerField = w.Put(0);
            // The lookup by operator[] adds nothing to the map, since each name was found in the
            // resolving pass above.
            w.Put(shaderIndex[p.pixel]);
            // One past the last shader index marks a generated vertex shader: with three shaders,
            // 0 to 2 are real and 3 means generated.
            w.Put(p.vertex == "generated" ? static_cast<uint32_t>(shaders.size()) : shaderIndex[p.vertex]);
            w.Put(static_cast<uint32_t>(p.coords.size()));
            uint32_t coordField = w.Put(0);
            uint32_t transformField = w.Put(0);
            w.Put(p.keyFlags);
            w.Put(p.flags);
            w.Rel(rsField, w.Here());
            for (uint32_t v : p.renderStates) w.Put(v);
            w.Rel(samplerField, w.Here());
            for (const std::string& s : p.samplers) w.Put(samplerIndex[s]);
            w.Rel(coordField, w.Here());
            for (uint32_t v : p.coords) w.Put(v);
            w.Rel(transformField, w.Here());
            // No count is written for the transforms; a reader takes the coordinate count for both
            // lists, which the length check during parsing makes true.
            for (uint32_t v : p.transforms) w.Put(v);
        }
    }
    // As with a program, the size leaves out the first two words, the mark and the size itself.
    w.Set(sizeField, w.Here() - 8);
    *container = std::move(w.Data());
    return true;
}
