// FntBuild: glyph descriptions <-> font range files.
#include "tools/fnt/FntBuild.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const uint8_t kLevels[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

std::string At(uint32_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Strict number reader. Base 0 takes the base from the prefix, and the whole word must be used up.
// Signs are refused by hand because strtoull would accept "-1" and wrap it. The result goes to v
// only on success.
bool Number(const std::string& s, uint32_t* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    unsigned long long n = std::strtoull(s.c_str(), &end, 0);
    if (*end || n > 0xFFFFFFFFull || s[0] == '-' || s[0] == '+') return false;
    *v = static_cast<uint32_t>(n);
    return true;
}

// '.' and '0' both give 0, and letters count in either case. The -1 for anything else is what
// FntToolParse uses to tell a row from a statement.
int LevelIndex(char c) {
    if (c == '.') return 0;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Stripping '\r' lets descriptions with CRLF line ends parse like those with LF. A blank line
// gives an empty string.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// A word of the description as a message quotes it: long ones cut short, control characters (which
// could drive the terminal) shown as '?'.
std::string Shown(const std::string& s) {
    std::string shown = s.size() <= 48 ? s : s.substr(0, 45) + "...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// Packs 4-bit values into bytes, low half first. While odd is set, the last byte still has its
// high half free; a record that ends there leaves that half 0. Values passed to Put must be below
// 16, or they would spill into the neighbouring half.
class Nibbles {
public:
    void Put(uint32_t v) {
        if (odd)
            bytes.back() = static_cast<uint8_t>(bytes.back() | (v << 4));
        else
            bytes.push_back(static_cast<uint8_t>(v));
        odd = !odd;
    }
    // Holds 0 to 127 in one or two nibbles. Bit 3 of the first says that a second follows with the
    // upper bits: 5 is stored as 5, while 20 becomes 12 (8 | 4) and then 2.
    void Value(uint32_t v) {
        if (v < 8) {
            Put(v);
        } else {
            Put(8 | (v & 7));
            Put(v >> 3);
        }
    }
    // Run length, at least 1 (0 would wrap in n - 1). Lengths 1 to 15 are stored as 0 to 14; a
    // nibble of 15 means that more follows, up to the first nibble below 15. So 40 becomes 15, 15,
    // 9, and 31 becomes 15, 15, 0, where the closing 0 is needed to end the chain.
    void Length(uint32_t n) {
        if (n <= 15) {
            Put(n - 1);
            return;
        }
        Put(15);
        n -= 16;
        while (n >= 15) {
            Put(15);
            n -= 15;
        }
        Put(n);
    }
    std::vector<uint8_t> bytes;
    bool odd = false;
};

// The inverse of Nibbles, over bytes it does not own. Its position counts nibbles from the start
// of the data, so a record at byte offset at begins at nibble at * 2.
class Reader {
public:
    Reader(const uint8_t* d, size_t s, size_t at) : data(d), size(s), nibble(at * 2) {}
    bool Get(uint32_t* v) {
        if (nibble / 2 >= size) return false;
        uint8_t b = data[nibble / 2];
        *v = (nibble & 1) ? b >> 4 : b & 15;
        ++nibble;
        return true;
    }
    bool Value(uint32_t* v) {
        uint32_t w = 0;
        if (!Get(v)) return false;
        if (*v < 8) return true;
        if (!Get(&w)) return false;
        *v = (*v & 7) | (w << 3);
        return true;
    }
    // Adds up the chain that Nibbles::Length writes: 15, 15, 9 gives 16 + 15 + 9 = 40. The cap
    // also keeps a long stretch of 15s from overflowing the sum.
    bool Length(uint32_t* n) {
        uint32_t v;
        if (!Get(&v)) return false;
        *n = v + 1;
        while (v == 15) {
            if (!Get(&v)) return false;
            *n += v;
            if (*n > 128 * 128) return true; // past any glyph; the caller refuses it
        }
        return true;
    }
    // Rounds up to a whole byte, because each record starts on one: after 9 nibbles the next
    // record is at 5 bytes from the start.
    size_t End() const { return (nibble + 1) / 2; }
    const uint8_t* data;
    size_t size;
    size_t nibble;
};

} // namespace

// Goes line by line, with the latest glyph as the state that rows are added to. On failure the
// font keeps what was parsed so far, so callers must not use it.
bool FntToolParse(const std::string& text, FntToolFont* font, std::string* error) {
    *font = FntToolFont{};
    std::istringstream in(text);
    std::string raw;
    uint32_t lineNo = 0;
    bool haveFirst = false;
    // Points into font->glyphs, whose push_back may move the elements, so it is taken anew after
    // each one.
    FntToolGlyph* glyph = nullptr;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw.substr(0, raw.find('#')));
        if (line.empty()) continue;
        // A line is a row when all its characters are level digits. No statement can be mistaken
        // for one, since "first", "line" and "glyph" each hold letters outside A-F.
        bool isRow = true;
        for (char c : line) isRow = isRow && LevelIndex(c) >= 0;
        if (isRow) {
            if (!glyph) {
                *error = At(lineNo, "a row outside a glyph");
                return false;
            }
            std::string row;
            for (char c : line) {
                int i = LevelIndex(c);
                if (i < 0) {
                    *error = At(lineNo, std::string("'") + c + "' is no coverage digit");
                    return false;
                }
                // Rows are stored in one form, '0'-'9' and 'A'-'F', whatever the description used.
                // FntToolDescribeGlyph relies on this when it compares with '0' and 'F'.
                row += "0123456789ABCDEF"[i];
            }
            if (row.size() > 128) {
                *error = At(lineNo, "a row wider than 128 pixels");
                return false;
            }
            if (!glyph->rows.empty() && row.size() != glyph->rows[0].size()) {
                *error = At(lineNo, "rows of different widths");
                return false;
            }
            glyph->rows.push_back(row);
            if (glyph->rows.size() > 128) {
                *error = At(lineNo, "a glyph taller than 128 rows");
                return false;
            }
            continue;
        }
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::vector<std::string> args;
        for (std::string a; words >> a;) args.push_back(a);
        if (word == "first" || word == "line") {
            uint32_t v;
            if (args.size() != 1 || !Number(args[0], &v) || v > 0xFFFF) {
                *error = At(lineNo, word + " needs one number up to 0xFFFF");
                return false;
            }
            if (word == "first") {
                // Codes are handed out as glyph statements are read, so a later change of first
                // would leave the earlier ones wrong.
                if (!font->glyphs.empty()) {
                    *error = At(lineNo, "first after a glyph");
                    return false;
                }
                font->first = v;
                haveFirst = true;
            } else {
                // 0 is refused because a lineHeight of 0 stands for no check at all.
                if (v == 0 || v > 255) {
                    *error = At(lineNo, "line needs a height from 1 to 255");
                    return false;
                }
                font->lineHeight = v;
            }
            continue;
        }
        if (word != "glyph") {
            *error = At(lineNo, "unknown statement '" + Shown(word) + "'");
            return false;
        }
        if (!haveFirst) {
            *error = At(lineNo, "a glyph before first");
            return false;
        }
        // Missing rows show only when the next glyph starts, so the message names the line of the
        // glyph that lacks them. The last glyph gets the same test after the loop.
        if (glyph && glyph->rows.empty()) {
            *error = At(glyph->line, "a glyph without rows");
            return false;
        }
        FntToolGlyph g;
        g.line = lineNo;
        // The code follows from the position alone: with first 33 and two glyphs already read,
        // this one is 35. A CODE in the statement is only compared with it.
        g.code = font->first + static_cast<uint32_t>(font->glyphs.size());
        for (const std::string& a : args) {
            uint32_t v;
            if (a.rfind("top=", 0) == 0) {
                if (!Number(a.substr(4), &v) || v > 127) {
                    *error = At(lineNo, "top needs a number from 0 to 127");
                    return false;
                }
                g.top = v;
            } else if (a.rfind("mode=", 0) == 0) {
                if (!Number(a.substr(5), &v) || (v != 0 && v != 1 && v != 15)) {
                    *error = At(lineNo, "mode must be 0, 1 or 15");
                    return false;
                }
                g.mode = static_cast<int32_t>(v);
            } else if (Number(a, &v)) {
                if (v != g.code) {
                    *error = At(lineNo, "glyph " + Shown(a) + " is not the next code point (" + std::to_string(g.code) + ")");
                    return false;
                }
            } else {
                *error = At(lineNo, "unknown glyph setting '" + Shown(a) + "'");
                return false;
            }
        }
        if (g.code > 0xFFFF) {
            *error = At(lineNo, "code point past 0xFFFF");
            return false;
        }
        font->glyphs.push_back(g);
        glyph = &font->glyphs.back();
    }
    if (glyph && glyph->rows.empty()) {
        *error = At(glyph->line, "a glyph without rows");
        return false;
    }
    if (!haveFirst) {
        *error = "no first statement";
        return false;
    }
    // Checked at the end, since a line statement may stand anywhere and the row counts are final
    // only now.
    if (font->lineHeight)
        for (const FntToolGlyph& g : font->glyphs)
            if (g.top + g.rows.size() > font->lineHeight) {
                *error =
                    At(g.line, "glyph taller than the line (top + rows > " + std::to_string(font->lineHeight) + ")");
                return false;
            }
    return true;
}

// Record layout: top, width - 1, height - 1, mode, then the pixels as runs. For top 0 and the rows
// 0FF0 and 0FF0, mode 0 gives the runs 1, 2, 2, 2, 1, so the nibbles are 0 3 1 0 0 1 1 1 0 and
// fill 5 bytes. The width comes from the first row, so all rows must be equally long. Nothing is
// appended to out on failure.
bool FntToolEncodeGlyph(const FntToolGlyph& g, std::vector<uint8_t>* out, std::string* error) {
    const uint32_t h = static_cast<uint32_t>(g.rows.size());
    const uint32_t w = h ? static_cast<uint32_t>(g.rows[0].size()) : 0;
    if (!w || !h || w > 128 || h > 128 || g.top > 127) {
        *error = "glyph " + std::to_string(g.code) + ": size out of range";
        return false;
    }
    std::vector<uint32_t> index;
    for (const std::string& r : g.rows)
        for (char c : r) index.push_back(static_cast<uint32_t>(LevelIndex(c)));
    bool twoLevel = true;
    for (uint32_t i : index) twoLevel = twoLevel && (i == 0 || i == 15);
    // With levels 0 and 15 only, the mode names the level of the first run and the others
    // alternate, so no levels are stored. Any level in between needs mode 1.
    int32_t mode = g.mode >= 0 ? g.mode : twoLevel ? (index[0] == 0 ? 0 : 15) : 1;
    // A forced mode 0 or 15 must match the first pixel, or decoding would swap the two levels.
    if (mode != 1 && (!twoLevel || (mode == 0) != (index[0] == 0))) {
        *error = "glyph " + std::to_string(g.code) + ": mode " + std::to_string(mode) + " cannot hold its pixels";
        return false;
    }
    Nibbles n;
    n.Value(g.top);
    n.Value(w - 1);
    n.Value(h - 1);
    n.Put(static_cast<uint32_t>(mode));
    for (size_t p = 0; p < index.size();) {
        // Runs go on across row ends, because the pixels form one sequence. Taking the longest run
        // matters in modes 0 and 15, where two runs in a row always differ in level.
        size_t q = p + 1;
        while (q < index.size() && index[q] == index[p]) ++q;
        uint32_t run = static_cast<uint32_t>(q - p);
        if (mode != 1) {
            n.Length(run);
        } else if (index[p] == 0 || index[p] == 15) {
            n.Put(index[p]);
            n.Length(run);
        } else {
            // Levels 1 to 14 carry no length: three pixels of level 5 are written as 5, 5, 5.
            for (uint32_t k = 0; k < run; ++k) n.Put(index[p]);
        }
        p = q;
    }
    out->insert(out->end(), n.bytes.begin(), n.bytes.end());
    return true;
}

// Records follow each other with no table of offsets, so a reader has to walk them from the start.
// On failure out still holds the glyphs before the bad one.
bool FntToolEncode(const FntToolFont& font, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    for (const FntToolGlyph& g : font.glyphs)
        if (!FntToolEncodeGlyph(g, out, error)) return false;
    return true;
}

bool FntToolDecode(const uint8_t* data, size_t size, uint32_t first, FntToolFont* font, std::string* error) {
    *font = FntToolFont{};
    font->first = first;
    return FntToolDecodeEach(
        data, size, first, [font](const FntToolGlyph& g) { font->glyphs.push_back(g); }, error);
}

bool FntToolDecodeEach(const uint8_t* data, size_t size, uint32_t first,
                       const std::function<void(const FntToolGlyph&)>& each, std::string* error) {
    size_t at = 0;
    uint32_t count = 0;
    while (at < size) {
        // The offset in the message is where the record starts, not where reading stopped.
        auto fail = [&](const char* why) {
            *error = std::string(why) + " at byte " + std::to_string(at);
            return false;
        };
        if (first + count > 0xFFFF) return fail("more records than code points");
        Reader r(data, size, at);
        uint32_t top, w, h, mode;
        if (!r.Value(&top) || !r.Value(&w) || !r.Value(&h) || !r.Get(&mode)) return fail("record runs past the data");
        // Sizes are stored less one, so 1 to 128 fits the range of Value and an empty glyph cannot
        // occur. The product w * h stays within 16384.
        ++w;
        ++h;
        if (mode != 0 && mode != 1 && mode != 15) return fail("unknown glyph mode");
        std::vector<uint32_t> index;
        uint32_t twoLevel = mode == 15 ? 15 : 0;
        while (index.size() < w * h) {
            uint32_t i, n = 1;
            if (mode == 1) {
                if (!r.Get(&i)) return fail("record runs past the data");
                if ((i == 0 || i == 15) && !r.Length(&n)) return fail("record runs past the data");
            } else {
                i = twoLevel;
                twoLevel = 15 - twoLevel;
                if (!r.Length(&n)) return fail("record runs past the data");
            }
            // Tested before the insert, so a long run cannot grow the vector and the loop ends
            // with exactly w * h pixels. Each run has at least one pixel, so the loop always
            // advances.
            if (index.size() + n > w * h) return fail("run past the glyph");
            index.insert(index.end(), n, i);
        }
        FntToolGlyph g;
        g.code = first + count++;
        g.top = top;
        // The mode is kept as read, so that encoding the glyph again uses the same one.
        g.mode = static_cast<int32_t>(mode);
        for (uint32_t y = 0; y < h; ++y) {
            std::string row;
            for (uint32_t x = 0; x < w; ++x) row += "0123456789ABCDEF"[index[y * w + x]];
            g.rows.push_back(row);
        }
        each(g);
        at = r.End();
    }
    return true;
}

std::string FntToolDescribeHead(const FntToolFont& font) {
    std::string s = "first " + std::to_string(font.first) + "\n";
    if (font.lineHeight) s += "line " + std::to_string(font.lineHeight) + "\n";
    return s;
}

std::string FntToolDescribeGlyph(const FntToolGlyph& g) {
    // The mode is written only when the encoder would not choose it itself.
    bool twoLevel = true;
    for (const std::string& r : g.rows)
        for (char c : r) twoLevel = twoLevel && (c == '0' || c == 'F');
    // Must stay the same choice as in FntToolEncodeGlyph, or a dump would build other bytes. The
    // glyph needs at least one row with a pixel.
    int32_t natural = twoLevel ? (g.rows[0][0] == '0' ? 0 : 15) : 1;
    char head[96];
    std::snprintf(head, sizeof head, "glyph 0x%04X top=%u", g.code, g.top);
    std::string s = head;
    if (g.mode >= 0 && g.mode != natural) s += " mode=" + std::to_string(g.mode);
    s += "\n";
    for (const std::string& r : g.rows) {
        std::string row = r;
        for (char& c : row)
            if (c == '0') c = '.';
        s += row + "\n";
    }
    return s;
}

std::string FntToolDescribe(const FntToolFont& font) {
    std::string s = FntToolDescribeHead(font);
    for (const FntToolGlyph& g : font.glyphs) s += FntToolDescribeGlyph(g);
    return s;
}

// The name goes into the source unchanged, so the caller must make sure that it is a valid
// identifier.
std::string FntToolSource(const std::vector<uint8_t>& bytes, const std::string& name, const std::string& from) {
    std::string s = "// Generated by tools/fnt from " + from + "; edit that description, not this file.\n";
    s += "#include <cstdint>\n\n";
    // A const at namespace scope has internal linkage in C++; the extern declarations ahead of the
    // definitions let other sources link to them.
    s += "extern const uint8_t " + name + "[];\n";
    s += "extern const uint32_t " + name + "Size;\n";
    s += "const uint8_t " + name + "[] = {";
    char num[8];
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0) s += "\n   ";
        std::snprintf(num, sizeof num, " %u,", bytes[i]);
        s += num;
    }
    // C++ allows no array of size zero, so empty input gets one filler element while the Size
    // constant still says 0.
    if (bytes.empty()) s += "0";
    s += "\n};\n";
    s += "const uint32_t " + name + "Size = " + std::to_string(bytes.size()) + ";\n";
    return s;
}
