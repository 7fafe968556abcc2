// The sound-script assembler and its dump (see SndBuild.h).
#include "tools/snd/SndBuild.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Riff.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

// Opcodes 0..47 in order.
const char* const kMnemonics[48] = {
    "load",          "store",        "push",          "drop",         "add",         "sub",
    "less",          "jz",           "jnz",           "jmp",          "end",         "wait",
    "random",        "play",         "pan",           "volume",       "pitch",       "mode3d",
    "op18",          "duration",     "volpoint",      "panpoint",     "pitchpoint",  "volmb",
    "category",      "musicstate",   "music",         "waitsounds",   "eq",          "environment",
    "musicplaying",  "musicstopall", "setmusicstate", "bumped",       "musictheme",  "themebit",
    "filtered",      "callback",     "musicfadeout",  "randomexcept", "ne",          "fadechannel",
    "fadeocclusion", "range",        "setvar",        "getvar",       "setsoundvar", "getsoundvar",
};

// Gives the whole length of an instruction, opcode byte included: 2 for load and store (a u8
// local), 5 for push (a u32), 3 for the jumps (a u16 offset), else 1. 0 marks an opcode outside
// the table. The assembler derives "takes an operand" from this and the dump steps by it, so a
// changed length must also be changed where operands are emitted and printed.
uint32_t OpSize(uint32_t op) {
    if (op >= 48) return 0;
    if (op <= 1) return 2;
    if (op == 2) return 5;
    if (op >= 7 && op <= 9) return 3;
    return 1;
}

// The cause names words of the source: bytes outside printable ASCII are shown as \xHH.
std::string LineError(size_t line, const std::string& cause) {
    std::string shown;
    for (unsigned char c : cause) {
        // The test runs byte by byte, so a UTF-8 character comes out as several escapes: the bytes
        // C3 A9 are shown as \xC3\xA9.
        if (c >= 0x20 && c < 0x7F) {
            shown += char(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            shown += esc;
        }
    }
    return "line " + std::to_string(line) + ": " + shown;
}

bool IsName(const std::string& s) {
    // A name cannot start with a digit, which is how a jump operand is told apart from a numeric
    // offset. The cast to uint8_t keeps bytes from 0x80 up from reaching isalpha as negative
    // values, which is undefined.
    if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_')) return false;
    for (char ch : s)
        if (!(std::isalnum(uint8_t(ch)) || ch == '_')) return false;
    return true;
}

// Reads an optionally negative number that must fill the whole word and lie in lo..hi, both
// included. *out is written only on success.
bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    // strtoull itself would skip blanks and accept a sign of its own, so requiring a digit here
    // refuses words such as "+5" or "--5".
    if (!std::isdigit(uint8_t(*p))) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(p, &end, 0);
    // *end is nonzero when characters are left over, as in "12x". The magnitude is capped at 32
    // bits before the sign is applied, so the negation below cannot overflow int64_t.
    if (*end || errno || v > 0xFFFFFFFFull) return false;
    int64_t value = negative ? -int64_t(v) : int64_t(v);
    if (value < lo || value > hi) return false;
    *out = value;
    return true;
}

// Splits a line into words; a quoted word keeps its spaces (quotes and escapes stay in it).
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* cause) {
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            ++i;
            continue;
        }
        // A '#' inside quotes never gets here, because the quoted branch below consumes the string
        // up to its closing quote.
        if (ch == '#') break;
        std::string word;
        if (ch == '"') {
            word += ch;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                word += c;
                if (c == '\\' && i < line.size()) {
                    word += line[i++];
                    continue;
                }
                if (c == '"') {
                    closed = true;
                    break;
                }
            }
            if (!closed) {
                *cause = "a string without its closing quote";
                return false;
            }
        } else {
            // A '#' ends the word even without a space before it: "drop#x" gives the word "drop"
            // and a comment. Since the first character is neither blank nor '#', no empty word is
            // ever stored.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                word += line[i++];
        }
        words->push_back(word);
    }
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted word to UTF-16 (no 0 character allowed: it would split the string).
bool Unquote(const std::string& word, std::u16string* out, std::string* cause) {
    // The assembler also passes words that were written without quotes; they are refused here.
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
        *cause = "a string is written in double quotes";
        return false;
    }
    std::string s = word.substr(1, word.size() - 2);
    for (size_t i = 0; i < s.size();) {
        uint8_t c = uint8_t(s[i]);
        uint32_t cp;
        if (c == '\\') {
            if (i + 1 >= s.size()) {
                *cause = "a lone backslash";
                return false;
            }
            char e = s[i + 1];
            i += 2;
            if (e == '"' || e == '\\')
                cp = uint8_t(e);
            else if (e == 'n')
                cp = '\n';
            else if (e == 't')
                cp = '\t';
            else if (e == 'u') {
                // i already stands behind the 'u', so the four digits are s[i] to s[i + 3].
                if (i + 4 > s.size()) {
                    *cause = "\\u takes four hex digits";
                    return false;
                }
                cp = 0;
                for (int k = 0; k < 4; ++k) {
                    int d = HexDigit(s[i + k]);
                    if (d < 0) {
                        *cause = "\\u takes four hex digits";
                        return false;
                    }
                    cp = cp << 4 | uint32_t(d);
                }
                i += 4;
                out->push_back(char16_t(cp));
                if (cp == 0) {
                    *cause = "a string cannot hold the character 0";
                    return false;
                }
                continue;
            } else {
                *cause = std::string("unknown escape \\") + e;
                return false;
            }
            out->push_back(char16_t(cp));
            continue;
        }
        // UTF-8.
        uint32_t need = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        // With continuation bytes due, the last one, at i + need, must still lie inside the
        // string. For a single byte the added 1 makes the length test always pass.
        if (need == 9 || i + need >= s.size() + (need ? 0 : 1)) {
            *cause = "a string that is not UTF-8";
            return false;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // continuation bytes. E2 82 AC starts with 2, becomes 0x82 after the second byte and
        // 0x20AC after the third.
        cp = need == 0 ? c : c & (0x3F >> need);
        for (uint32_t k = 1; k <= need; ++k) {
            uint8_t t = uint8_t(s[i + k]);
            if ((t & 0xC0) != 0x80) {
                *cause = "a string that is not UTF-8";
                return false;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        i += need + 1;
        if (cp >= 0x10000) {
            // Splits the character into a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            cp -= 0x10000;
            out->push_back(char16_t(0xD800 + (cp >> 10)));
            out->push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(char16_t(cp));
        }
    }
    return true;
}

std::string Quote(const std::u16string& s) {
    std::string out = "\"";
    for (char16_t c : s) {
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c >= 0x20 && c < 0x7F)
            out += char(c);
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(c));
            out += buf;
        }
    }
    return out + "\"";
}

// A jump whose operand was a label. Labels may be defined after their use, so the operand is
// filled in once the whole source has been read; the line is kept so that an error names the jump
// and not the end of the text.
struct Fixup {
    size_t at; // offset of the u16 operand
    std::string label;
    size_t line;
};

} // namespace

const char* SndScriptMnemonic(uint32_t op) {
    return op < 48 ? kMnemonics[op] : nullptr;
}

// One pass over the lines emits code and strings and notes the label offsets, then the fixups
// patch the jump operands, and only then are the chunks written. *file is assigned at the very
// end, so a failure leaves it as it was.
bool SndScriptAssemble(const std::string& text, std::vector<uint8_t>* file, std::string* error) {
    // A source is text: a control byte other than tab, carriage return and line feed marks a
    // file of another kind (a stream or a chunk file given by mistake).
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        // Bytes from 0x80 up pass, since strings may hold UTF-8.
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) {
            char cause[96];
            std::snprintf(cause, sizeof cause, "is not a sound script source: byte 0x%02X at offset %u is not text",
                          c, unsigned(i));
            *error = cause;
            return false;
        }
    }
    std::vector<uint8_t> code;
    std::u16string strings;
    std::map<std::string, uint32_t> stringIndex;
    uint32_t stringCount = 0;
    std::map<std::string, size_t> labels;
    std::vector<Fixup> fixups;
    size_t lineNo = 0;
    size_t start = 0;
    // With <= an empty text still counts as one line, and a final line feed is followed by one
    // more, empty line. The loop ends because start then moves past text.size().
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        std::vector<std::string> w;
        std::string cause;
        if (!SplitWords(line, &w, &cause)) {
            *error = LineError(lineNo, cause);
            return false;
        }
        // Several labels may stand before one instruction and share its offset. A lone ":" is not
        // taken as a label and ends up as an unknown instruction.
        while (!w.empty() && w[0].size() > 1 && w[0].back() == ':') {
            std::string name = w[0].substr(0, w[0].size() - 1);
            if (!IsName(name) || labels.count(name)) {
                *error = LineError(lineNo, "label '" + name + "' is not a name or is defined twice");
                return false;
            }
            labels[name] = code.size();
            w.erase(w.begin());
        }
        if (w.empty()) continue;
        // m refers into w, so no word may be removed from w after this point.
        const std::string& m = w[0];
        if (m == "string") {
            std::u16string s;
            if (w.size() != 3 || !IsName(w[1])) {
                *error = LineError(lineNo, "string NAME \"TEXT\"");
                return false;
            }
            if (stringIndex.count(w[1])) {
                *error = LineError(lineNo, "string '" + w[1] + "' is defined twice");
                return false;
            }
            if (!Unquote(w[2], &s, &cause)) {
                *error = LineError(lineNo, cause);
                return false;
            }
            // The index is the string's place in the table, counted from 0 in order of definition.
            // Strings and labels have separate maps, so both may use the same name.
            stringIndex[w[1]] = stringCount++;
            strings += s;
            // The 0 is added for an empty string too, so it still takes up an index and later
            // strings keep theirs.
            strings.push_back(0);
            continue;
        }
        if (m == "byte") {
            if (w.size() < 2) {
                *error = LineError(lineNo, "byte takes one or more values 0..255");
                return false;
            }
            for (size_t i = 1; i < w.size(); ++i) {
                int64_t v;
                if (!ParseNumber(w[i], 0, 255, &v)) {
                    *error = LineError(lineNo, "byte '" + w[i] + "' is not a value 0..255");
                    return false;
                }
                // Raw bytes count towards offsets like instructions do: after "byte 1 2 3" at the
                // start, the next label is 3.
                code.push_back(uint8_t(v));
            }
            continue;
        }
        // 48 is one past the last opcode and means "not found".
        uint32_t op = 48;
        for (uint32_t i = 0; i < 48; ++i)
            if (m == kMnemonics[i]) op = i;
        if (op == 48) {
            *error = LineError(lineNo, "unknown instruction '" + m + "'");
            return false;
        }
        bool hasOperand = OpSize(op) > 1;
        if (w.size() != (hasOperand ? 2u : 1u)) {
            *error = LineError(lineNo, m + (hasOperand ? " takes one operand" : " takes no operand"));
            return false;
        }
        // The opcode goes out before its operand is checked. That does no harm, since every error
        // below returns without using the code built so far.
        code.push_back(uint8_t(op));
        if (op <= 1) {
            int64_t k;
            if (!ParseNumber(w[1], 0, 255, &k)) {
                *error = LineError(lineNo, "local '" + w[1] + "' is not an index 0..255");
                return false;
            }
            code.push_back(uint8_t(k));
        } else if (op == 2) {
            int64_t v;
            if (w[1][0] == '@') {
                // Unlike a label, a string must be defined above its use, because the index is
                // looked up at once.
                auto it = stringIndex.find(w[1].substr(1));
                if (it == stringIndex.end()) {
                    *error = LineError(lineNo, "no string '" + w[1].substr(1) + "' before this line");
                    return false;
                }
                v = it->second;
            } else if (!ParseNumber(w[1], -2147483648ll, 4294967295ll, &v)) {
                *error = LineError(lineNo, "value '" + w[1] + "' is not a 32-bit number");
                return false;
            }
            uint32_t u = uint32_t(v);
            // Operands are stored low byte first: 0x12345678 becomes 78 56 34 12.
            for (int k = 0; k < 4; ++k) code.push_back(uint8_t(u >> (8 * k)));
        } else if (hasOperand) {
            int64_t t;
            if (IsName(w[1])) {
                // The opcode is already in the code, so code.size() is the place of the operand's
                // low byte. The zero target keeps the two bytes reserved, and later offsets stay
                // right.
                fixups.push_back({code.size(), w[1], lineNo});
                t = 0;
            } else if (!ParseNumber(w[1], 0, 65535, &t)) {
                *error = LineError(lineNo, "target '" + w[1] + "' is not a label or an offset 0..65535");
                return false;
            }
            code.push_back(uint8_t(t));
            code.push_back(uint8_t(t >> 8));
        }
    }
    for (const Fixup& f : fixups) {
        auto it = labels.find(f.label);
        if (it == labels.end()) {
            *error = LineError(f.line, "no label '" + f.label + "'");
            return false;
        }
        // A jump operand has 16 bits. The code itself may grow longer; only a label that is jumped
        // to has to lie within reach.
        if (it->second > 65535) {
            *error = LineError(f.line, "label '" + f.label + "' lies past offset 65535");
            return false;
        }
        code[f.at] = uint8_t(it->second);
        code[f.at + 1] = uint8_t(it->second >> 8);
    }
    HRiff riff = RiffCreate(8);
    if (!strings.empty()) {
        Array<uint8_t>* chunk = RiffBeginChunk(riff, 1);
        for (char16_t c : strings) {
            // Each unit is written as two bytes, low one first, whatever the byte order of the
            // host.
            chunk->Add(uint8_t(c));
            chunk->Add(uint8_t(c >> 8));
        }
        RiffEndChunk(riff, 1);
    }
    if (!code.empty()) {
        Array<uint8_t>* chunk = RiffBeginChunk(riff, 2);
        for (uint8_t b : code) chunk->Add(b);
        RiffEndChunk(riff, 2);
    }
    Array<uint8_t> out;
    RiffSave(riff, &out);
    RiffClose(riff);
    file->assign(out.begin(), out.end());
    return true;
}

// Walks the code twice: first to learn where instructions start and where jumps lead, then to
// print, since a label may be needed before the jump to it is seen. *text is set only on success.
bool SndScriptDump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    // The size is tested first because the chunk functions take it as 32 bits; the cast must not
    // cut it.
    if (size > 0x7FFFFFF0u || RiffGetType(uint32_t(size), data) != 8) {
        *error = "not a chunk file of type 8";
        return false;
    }
    HRiff riff = RiffOpen(0, uint32_t(size), data);
    if (riff == HRiff::None) {
        *error = "a damaged chunk file";
        return false;
    }
    std::string out;
    uint32_t n = 0;
    if (const auto* p = static_cast<const uint8_t*>(RiffGetChunk(riff, 1, &n))) {
        std::u16string cur;
        uint32_t index = 0;
        bool open = false;
        // Reads whole pairs only: with 5 bytes it takes those at 0 and 2 and leaves the last one.
        for (uint32_t i = 0; i + 1 < n; i += 2) {
            char16_t c = char16_t(p[i] | p[i + 1] << 8);
            if (c == 0) {
                // Names follow table order, so s0 has index 0. The code below prints push operands
                // as plain numbers, not as @NAME, as nothing in a push tells an index from another
                // value.
                out += "string s" + std::to_string(index++) + " " + Quote(cur) + "\n";
                cur.clear();
                open = false;
            } else {
                cur.push_back(c);
                open = true;
            }
        }
        if (open || (n & 1)) out += "# the string table ends without its last 0\n";
        RiffReleaseChunk(riff, 1);
    }
    std::vector<uint8_t> code;
    if (const auto* p = static_cast<const uint8_t*>(RiffGetChunk(riff, 2, &n))) {
        // The bytes are copied because both walks run after the chunk is released and the file
        // closed.
        code.assign(p, p + n);
        RiffReleaseChunk(riff, 2);
    }
    RiffClose(riff);
    // Instruction starts and jump targets.
    std::set<size_t> starts, targets;
    for (size_t pc = 0; pc < code.size();) {
        uint32_t len = OpSize(code[pc]);
        // Stops at an unknown opcode or a cut instruction, the same place where the printing walk
        // stops, so starts holds just the instructions that get printed.
        if (len == 0 || pc + len > code.size()) break;
        starts.insert(pc);
        if (code[pc] >= 7 && code[pc] <= 9) targets.insert(size_t(code[pc + 1] | code[pc + 2] << 8));
        pc += len;
    }
    for (size_t pc = 0; pc < code.size();) {
        uint32_t op = code[pc];
        uint32_t len = OpSize(op);
        if (len == 0 || pc + len > code.size()) {
            out += "byte";
            // Without a known length the next instruction cannot be found, so everything from here
            // to the end goes into one byte line.
            for (size_t i = pc; i < code.size(); ++i) out += " " + std::to_string(code[i]);
            out += "\n";
            break;
        }
        if (targets.count(pc)) out += "L" + std::to_string(pc) + ":\n";
        out += "    ";
        out += kMnemonics[op];
        if (op <= 1) {
            out += " " + std::to_string(code[pc + 1]);
        } else if (op == 2) {
            // Printed as signed, so FF FF FF FF reads -1, which the assembler turns back into the
            // same four bytes.
            int32_t v = int32_t(uint32_t(code[pc + 1]) | uint32_t(code[pc + 2]) << 8 | uint32_t(code[pc + 3]) << 16 |
                                uint32_t(code[pc + 4]) << 24);
            out += " " + std::to_string(v);
        } else if (len == 3) {
            size_t t = size_t(code[pc + 1] | code[pc + 2] << 8);
            // A target inside an instruction, in the undecoded tail or at the very end of the code
            // gets no label line, so it is written as a number. With starts at 0, 3 and 4, a jump
            // to 3 prints L3 and a jump to 2 prints 2.
            out += starts.count(t) ? " L" + std::to_string(t) : " " + std::to_string(t);
        }
        out += "\n";
        pc += len;
    }
    *text = out;
    return true;
}
