/*
 * Turns shader words into text by walking the stream once: the first word picks the shader kind,
 * then an instruction word looked up in Op tells how many operand words follow. Destination and
 * Source print those through Register, adding write mask, sign and swizzle. The position moves on
 * as words are read, so operands must be taken in stream order.
 */
#include "tests/Dx8/Dx8TokenDump.h"

#include <cstdio>

namespace {

struct OpInfo {
    const char* name;
    uint32_t sources;
};

// The opcode is the index, and the empty names at 0 and 3 keep the later entries in place. The
// whole word is looked up, so one with high bits set is unknown.
const OpInfo* Op(uint32_t op) {
    static const OpInfo kOps[] = {{nullptr, 0}, {"mov", 1}, {"add", 2}, {nullptr, 0}, {"mad", 3}, {"mul", 2},
                                  {"rcp", 1},   {"rsq", 1}, {"dp3", 2}, {"dp4", 2},     {"min", 2}, {"max", 2},
                                  {"slt", 2}};
    if (op >= sizeof kOps / sizeof kOps[0] || !kOps[op].name) return nullptr;
    return &kOps[op];
}

std::string Register(uint32_t w, bool pixel) {
    uint32_t type = w >> 28 & 7, reg = w & 0x1FFF;
    char text[48];
    switch (type) {
    case 0: std::snprintf(text, sizeof text, "r%u", reg); break;
    case 1: std::snprintf(text, sizeof text, "v%u", reg); break;
    case 2:
        if (w & 0x2000) std::snprintf(text, sizeof text, "c[a0.x + %u]", reg);
        else std::snprintf(text, sizeof text, "c%u", reg);
        break;
    case 3: std::snprintf(text, sizeof text, pixel ? "t%u" : "a%u", reg); break;
    case 4: std::snprintf(text, sizeof text, "%s", reg == 0 ? "oPos" : reg == 1 ? "oFog" : "oPts"); break;
    case 5: std::snprintf(text, sizeof text, "oD%u", reg); break;
    case 6: std::snprintf(text, sizeof text, "oT%u", reg); break;
    default: std::snprintf(text, sizeof text, "?%u", reg); break;
    }
    return text;
}

std::string Destination(uint32_t w, bool pixel) {
    std::string s = Register(w, pixel);
    // One bit per component from x up: 0x3 prints ".xy", 0xF prints nothing.
    uint32_t mask = w >> 16 & 0xF;
    if (mask != 0xF) {
        s += '.';
        for (uint32_t i = 0; i < 4; ++i)
            if (mask >> i & 1) s += "xyzw"[i];
    }
    return s;
}

std::string Source(uint32_t w, bool pixel) {
    std::string s = (w >> 24 & 0xF) == 1 ? "-" : "";
    s += Register(w, pixel);
    uint32_t sw = w >> 16 & 0xFF;
    // Two bits per component, x lowest. 0xE4 is the plain xyzw order; 0x00 shortens to ".x" and
    // 0x1B gives ".wzyx".
    if (sw != 0xE4) {
        s += '.';
        uint32_t c[4] = {sw & 3, sw >> 2 & 3, sw >> 4 & 3, sw >> 6 & 3};
        if (c[0] == c[1] && c[1] == c[2] && c[2] == c[3]) s += "xyzw"[c[0]];
        else
            for (uint32_t i = 0; i < 4; ++i) s += "xyzw"[c[i]];
    }
    return s;
}

} // namespace

std::vector<std::string> Dx8DumpTokens(const uint32_t* tokens, size_t count) {
    std::vector<std::string> lines;
    if (count == 0) return lines;
    bool pixel = tokens[0] == 0xFFFF0101u;
    char text[32];
    if (tokens[0] == 0xFFFE0101u) lines.emplace_back("vs_1_1");
    else if (pixel) lines.emplace_back("ps_1_1");
    else {
        std::snprintf(text, sizeof text, "?0x%08x", tokens[0]);
        lines.emplace_back(text);
    }
    for (size_t i = 1; i < count;) {
        uint32_t w = tokens[i++];
        if (w == 0x0000FFFFu) break;
        const OpInfo* op = Op(w);
        if (!op) {
            std::snprintf(text, sizeof text, "?0x%08x", w);
            lines.emplace_back(text);
            continue;
        }
        // Here i is already past the instruction word: with i at 5 and count 8, a mad needs 5 + 1
        // + 3 = 9 and is cut.
        if (i + 1 + op->sources > count) {
            lines.emplace_back("?cut");
            break;
        }
        std::string line = op->name;
        line += ' ';
        line += Destination(tokens[i++], pixel);
        for (uint32_t s = 0; s < op->sources; ++s) {
            line += ", ";
            line += Source(tokens[i++], pixel);
        }
        lines.push_back(line);
    }
    return lines;
}
