// UiArtBuild: see UiArtBuild.h.
#include "tools/uiart/UiArtBuild.h"

#include "Base/rtl/Str.h"
#include "Engine/Img/ImgBlt.h"
#include "Engine/Img/ImgCodec.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Img/ImgTtex.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>

namespace {

// Largest side of a texture, for sources read and textures described alike. It also keeps
// coordinate sums small: two numbers of at most 2048 add up to 4096, far from wrapping in 32 bits.
constexpr uint32_t kMaxSide = 2048;

// Brings format names to one form for comparison, so "argb 8888" and "ARGB_8888" both become
// "ARGB8888". The cast matters because toupper is undefined for negative char values.
std::string Squash(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '_') out.push_back(char(std::toupper(uint8_t(c))));
    return out;
}

// Spaces are dropped because UiArtParse splits statements at white space, and the format must be a
// single word there.
std::string FormatName(uint32_t format) {
    std::string s;
    for (const wchar_t* w = ImgFmtGetName(static_cast<ImgFormat>(format)); *w; ++w)
        if (*w != L' ') s.push_back(char(*w));
    return s;
}

// The formats a texture may be written in: those that ARGB 8888 converts into and that the
// container holds.
bool ParseFormat(const std::string& name, uint32_t* out) {
    // Names are matched against the image library's own table. The three formats passed over here
    // are reported like unknown names.
    for (uint32_t i = 0; i < kImgFormatCount; ++i) {
        const auto f = static_cast<ImgFormat>(i);
        if (f == ImgFormat::P8 || f == ImgFormat::R32F || f == ImgFormat::None) continue;
        if (Squash(FormatName(i)) != Squash(name)) continue;
        // The target format comes first and the source format second. Argb8888 needs no
        // conversion, since UiArtEncode saves its texels directly.
        if (f != ImgFormat::Argb8888 && !ImgBltCanConvert(f, ImgFormat::Argb8888, 0)) return false;
        *out = i;
        return true;
    }
    return false;
}

// v & (v - 1) clears the lowest set bit, so only a power of two leaves zero: 64 & 63 is 0, 96 & 95
// is 64. Zero itself is refused by the first test.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// A decimal number without sign, at most max.
bool Number(const std::string& s, uint64_t max, uint32_t* out) {
    // Ten digits are enough for 4294967295, and even 9999999999 fits in 64 bits, so v cannot wrap
    // before it is compared with max. Out keeps its value on failure.
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint32_t(c - '0');
    }
    if (v > max) return false;
    *out = uint32_t(v);
    return true;
}

// Exactly eight hexadecimal digits, which fill the 32 bits with nothing shifted out. The value is
// used directly as an Argb8888 texel, so alpha comes first: "80FF0000" is red with alpha 0x80.
bool Colour(const std::string& s, uint32_t* out) {
    if (s.size() != 8) return false;
    uint32_t v = 0;
    for (char c : s) {
        int d = std::isdigit(uint8_t(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | uint32_t(d);
    }
    *out = v;
    return true;
}

// Runs of spaces and tabs count as one separator, so indentation has no meaning; a blank line
// gives an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// A word shown in a message: printable ASCII only, at most 40 characters.
std::string Shown(const std::string& s) {
    std::string out;
    for (char c : s) {
        // The dots are added only when a 41st character exists, so a word of exactly 40 is shown
        // whole.
        if (out.size() >= 40) {
            out += "...";
            break;
        }
        out.push_back(c >= 0x20 && c < 0x7F ? c : '?');
    }
    return out;
}

} // namespace

// Reads the source in one pass with two states. While open is null, a line must start a texture or
// a text; otherwise it paints into the open texture until "end". Line and error are set only on
// failure, and files then keeps the entries read so far.
bool UiArtParse(const std::string& source, std::vector<UiArtFile>* files, uint32_t* line, std::string* error) {
    files->clear();
    std::set<uint32_t> ids;
    std::vector<std::string> lines;
    {
        size_t start = 0;
        while (start <= source.size()) {
            size_t end = source.find('\n', start);
            if (end == std::string::npos) end = source.size();
            std::string l = source.substr(start, end - start);
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
            start = end + 1;
        }
        // The splitting loop yields one empty line after a final line break, and one for an empty
        // source; neither is a real line. "a\n" leaves one line, while "a\n\n" keeps its blank
        // second line.
        if (!lines.empty() && lines.back().empty() && (source.empty() || source.back() == '\n')) lines.pop_back();
    }
    auto fail = [&](uint32_t at, const std::string& why) {
        *line = at;
        *error = why;
        return false;
    };
    // Points into the files vector, where an insertion may move the elements. This holds because
    // entries are added only while open is null; a statement that adds a file inside a texture
    // would break it.
    UiArtFile* open = nullptr;
    for (size_t i = 0; i < lines.size(); ++i) {
        const uint32_t at = uint32_t(i + 1);
        // Tabs are allowed as separators. The bodies of texts do not come through here, because
        // the loop that collects them moves i past them.
        for (char c : lines[i])
            if (uint8_t(c) < 0x20 && c != '\t') return fail(at, "a control character");
        const std::vector<std::string> w = Words(lines[i]);
        if (w.empty() || w[0][0] == '#') continue;
        if (open) {
            UiArtFile& t = *open;
            uint32_t v[4] = {}, c = 0;
            if (w[0] == "end" && w.size() == 1) {
                open = nullptr;
            } else if (w[0] == "fill" && w.size() == 2) {
                if (!Colour(w[1], &c)) return fail(at, "bad colour '" + Shown(w[1]) + "'");
                t.paint.push_back(UiArtRect{0, 0, t.width, t.height, c});
            } else if (w[0] == "rect" && w.size() == 6) {
                for (int k = 0; k < 4; ++k)
                    if (!Number(w[1 + k], kMaxSide, &v[k])) return fail(at, "bad number '" + Shown(w[1 + k]) + "'");
                if (!Colour(w[5], &c)) return fail(at, "bad colour '" + Shown(w[5]) + "'");
                // UiArtPaint writes without checking bounds, so rectangles must be held inside the
                // texture here. Touching the edge is fine: in a width of 64, x 48 with width 16
                // ends at 64 and passes, width 17 does not.
                if (v[2] == 0 || v[3] == 0 || v[0] + v[2] > t.width || v[1] + v[3] > t.height)
                    return fail(at, "the rectangle is empty or leaves the texture");
                t.paint.push_back(UiArtRect{v[0], v[1], v[2], v[3], c});
            } else if (w[0] == "cells" && w.size() >= 4) {
                for (int k = 0; k < 2; ++k)
                    if (!Number(w[1 + k], kMaxSide, &v[k]) || v[k] == 0)
                        return fail(at, "bad cell size '" + Shown(w[1 + k]) + "'");
                // Only whole cells count: a width of 64 with cells of 24 gives 2 columns, and the
                // last 16 texels of each row are left as they were. Fewer colours than cells are
                // accepted, more are not.
                const uint32_t columns = t.width / v[0], rows = t.height / v[1];
                const size_t count = w.size() - 3;
                if (columns == 0 || rows == 0 || count > size_t(columns) * rows)
                    return fail(at, "the cells do not fit into the texture");
                for (size_t n = 0; n < count; ++n) {
                    if (!Colour(w[3 + n], &c)) return fail(at, "bad colour '" + Shown(w[3 + n]) + "'");
                    // Cells fill from left to right, then downwards. With 2 columns and cells of
                    // 24 x 10, n = 3 lands in column 1 of row 1, at x 24 and y 10.
                    t.paint.push_back(UiArtRect{uint32_t(n % columns) * v[0], uint32_t(n / columns) * v[1], v[0], v[1], c});
                }
            } else if (w[0] == "border" && w.size() == 3) {
                if (!Number(w[1], kMaxSide, &v[0]) || v[0] == 0) return fail(at, "bad border width '" + Shown(w[1]) + "'");
                if (!Colour(w[2], &c)) return fail(at, "bad colour '" + Shown(w[2]) + "'");
                const uint32_t b = v[0];
                // This also keeps height - b and width - b from wrapping below zero. Equality is
                // allowed: a border of 8 on a side of 16 covers that side completely.
                if (2 * b > t.width || 2 * b > t.height) return fail(at, "the border is wider than the texture");
                // The four strips overlap in the corners, which does no harm since they share one
                // colour and painting replaces texels.
                t.paint.push_back(UiArtRect{0, 0, t.width, b, c});
                t.paint.push_back(UiArtRect{0, t.height - b, t.width, b, c});
                t.paint.push_back(UiArtRect{0, 0, b, t.height, c});
                t.paint.push_back(UiArtRect{t.width - b, 0, b, t.height, c});
            } else {
                return fail(at, "unknown statement '" + Shown(w[0]) + "' in a texture");
            }
            continue;
        }
        UiArtFile f;
        f.line = at;
        if (w[0] == "texture" && w.size() == 5) {
            // Zero is refused as an id; otherwise the full 32-bit range is open to textures and
            // texts.
            if (!Number(w[1], 0xFFFFFFFFu, &f.id) || f.id == 0) return fail(at, "bad file id '" + Shown(w[1]) + "'");
            // The wide limit lets 4096 through to the next check, whose message names the size; a
            // number that does not fit in 32 bits is reported here.
            if (!Number(w[2], 0xFFFFFFFFu, &f.width) || !Number(w[3], 0xFFFFFFFFu, &f.height))
                return fail(at, "bad texture size");
            if (!IsPow2(f.width) || !IsPow2(f.height) || f.width > kMaxSide || f.height > kMaxSide)
                return fail(at, "the texture size " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                                    " is not a power of two from 1 to 2048");
            if (!ParseFormat(w[4], &f.format)) return fail(at, "unknown or unwritable format '" + Shown(w[4]) + "'");
            f.texture = true;
        } else if ((w[0] == "text" || w[0] == "text16") && w.size() == 3) {
            f.utf16 = w[0] == "text16";
            if (!Number(w[1], 0xFFFFFFFFu, &f.id) || f.id == 0) return fail(at, "bad file id '" + Shown(w[1]) + "'");
            size_t k = i + 1;
            // The closing line must equal the mark exactly, with no spaces around it. Each body
            // line is stored with "\r\n" whatever the source used, so lines a and b give
            // "a\r\nb\r\n"; comments and statements have no meaning in here.
            for (; k < lines.size() && lines[k] != w[2]; ++k) f.text += lines[k] + "\r\n";
            if (k == lines.size()) return fail(at, "the text has no closing line '" + Shown(w[2]) + "'");
            // Leaves i on the closing line; the step of the outer loop then moves past it.
            i = k;
        } else {
            return fail(at, "unknown statement '" + Shown(w[0]) + "'");
        }
        // Textures and texts share one set of ids. For a text the check comes after its body, but
        // the message still names the opening line.
        if (!ids.insert(f.id).second) return fail(at, "file id " + std::to_string(f.id) + " is described twice");
        files->push_back(f);
        // Taken only after push_back, so it points to the stored copy and not to the local f.
        if (f.texture) open = &files->back();
    }
    // Reports the line where the texture starts, since the end of the source would not show which
    // one was left open.
    if (open) return fail(open->line, "the texture has no 'end'");
    return true;
}

// Paints the rectangles in source order, a later one replacing what lies under it without
// blending, alpha included. Texels that no rectangle covers stay 0, fully transparent. The
// rectangles must lie inside the texture, as UiArtParse ensures.
std::vector<uint32_t> UiArtPaint(const UiArtFile& file) {
    std::vector<uint32_t> texels(size_t(file.width) * file.height, 0);
    for (const UiArtRect& r : file.paint)
        for (uint32_t y = r.y; y < r.y + r.h; ++y)
            for (uint32_t x = r.x; x < r.x + r.w; ++x) texels[size_t(y) * file.width + x] = r.colour;
    return texels;
}

bool UiArtEncode(const UiArtFile& file, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    // A plain text is stored byte for byte as UiArtParse collected it, without a byte-order mark
    // or a check of its encoding.
    if (!file.texture && !file.utf16) {
        out->assign(file.text.begin(), file.text.end());
        return true;
    }
    if (!file.texture) {
        // A UTF-8 text never decodes to more UTF-16 units than it has bytes, so the byte count
        // plus one for the terminator is enough room.
        std::vector<wchar_t> units(file.text.size() + 1, 0);
        const uint32_t n = StrUtf8Decode(units.data(), file.text.c_str(), uint32_t(units.size()));
        // The mark FF FE announces UTF-16 with the low byte first, the order the loop writes:
        // U+20AC becomes AC 20. UiArtDescribe recognises such a text by these two bytes.
        out->push_back(0xFF);
        out->push_back(0xFE);
        for (uint32_t i = 0; i < n; ++i) {
            out->push_back(uint8_t(uint16_t(units[i]) & 0xFF));
            out->push_back(uint8_t(uint16_t(units[i]) >> 8));
        }
        return true;
    }
    std::vector<uint32_t> texels = UiArtPaint(file);
    const ImgSize size{file.width, file.height};
    const auto format = static_cast<ImgFormat>(file.format);
    uint8_t* source[1] = {reinterpret_cast<uint8_t*>(texels.data())};
    ImgBytes bytes;
    uint32_t ok = 0;
    // Block-compressed formats go into the texture container, the others into a DDS file.
    const auto save = (ImgFmtGetFlags(format) & kImgFlagBlock4x4) ? ImgTtexSave : ImgDdsSave;
    // The painted texels already have this layout and can be saved as they are; any other format
    // needs a chain of its own to convert into.
    if (format == ImgFormat::Argb8888) {
        ok = save(source, nullptr, format, size, 1, &bytes);
    } else {
        uint32_t* palette = nullptr;
        ImgMipChain* chain = ImgMemCreate(format, size, 1, &palette);
        // Converts the single painted level from Argb8888 into the chain. ParseFormat has already
        // made sure that this conversion exists.
        ImgBltChain(ImgMemLevels(chain), palette, format, nullptr, source, nullptr, ImgFormat::Argb8888, nullptr, size,
                    1, 0, nullptr);
        ok = save(ImgMemLevels(chain), palette, format, size, 1, &bytes);
        // The chain is freed before ok is looked at, so success and failure both release it.
        ImgMemFree(chain);
    }
    if (!ok) {
        *error = "the texture files do not take " + FormatName(file.format);
        return false;
    }
    out->assign(bytes.Data(), bytes.Data() + bytes.Count());
    return true;
}

// Covers the picture with rectangles of one colour. Each texel not yet taken, row by row, starts
// one that grows right as far as it can, then down while whole rows match. Rows "A A B" and "A A
// A" give A at 0,0 of 2 x 2, B at 2,0 and A at 2,1. The rectangles never overlap, so painting them
// in any order restores the picture.
std::vector<UiArtRect> UiArtFindRects(const std::vector<uint32_t>& texels, uint32_t width, uint32_t height) {
    std::vector<UiArtRect> out;
    std::vector<uint8_t> taken(texels.size(), 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (taken[size_t(y) * width + x]) continue;
            const uint32_t c = texels[size_t(y) * width + x];
            uint32_t w = 1;
            while (x + w < width && !taken[size_t(y) * width + x + w] && texels[size_t(y) * width + x + w] == c) ++w;
            uint32_t h = 1;
            for (; y + h < height; ++h) {
                bool same = true;
                // The row below must match over the full width found above; a single different
                // texel ends the growth, as the width is not reduced to gain height.
                for (uint32_t k = 0; k < w && same; ++k) {
                    const size_t at = size_t(y + h) * width + x + k;
                    same = !taken[at] && texels[at] == c;
                }
                if (!same) break;
            }
            // Marking the whole area keeps later starting points and their growth to the right out
            // of it.
            for (uint32_t j = 0; j < h; ++j)
                for (uint32_t k = 0; k < w; ++k) taken[size_t(y + j) * width + x + k] = 1;
            out.push_back(UiArtRect{x, y, w, h, c});
        }
    return out;
}

// Turns file data into source statements as UiArtParse reads them. The first four bytes tell the
// two texture containers apart; all other data is described as a text, so only a texture can fail.
bool UiArtDescribe(uint32_t id, const std::vector<uint8_t>& data, std::string* out, std::string* error) {
    out->clear();
    char buf[160];
    const bool ttex = data.size() >= 4 && std::memcmp(data.data(), "TTEX", 4) == 0;
    const bool dds = data.size() >= 4 && std::memcmp(data.data(), "DDS ", 4) == 0;
    if (ttex || dds) {
        ImgProbe p;
        const bool probed = data.size() <= 0x7FFFFFFFu && (ttex ? ImgTtexProbe : ImgDdsProbe)(data.data(), uint32_t(data.size()), &p);
        // These checks come before memory is reserved, so a header naming a size over the limit is
        // refused first. The fields of p are read only if the probe succeeded. The conversion is
        // asked for in the opposite direction to ParseFormat: from the file's format to Argb8888.
        if (!probed || p.info == 0 || (dds && p.kind != 0) ||
            p.format == ImgFormat::P8 || p.size.width > kMaxSide || p.size.height > kMaxSide ||
            !ImgMemFits(p.format, p.size, 1) ||
            (p.format != ImgFormat::Argb8888 && !ImgBltCanConvert(ImgFormat::Argb8888, p.format, 0))) {
            *error = "is not a readable texture";
            return false;
        }
        uint32_t* palette = nullptr;
        ImgMipChain* chain = ImgMemCreate(p.format, p.size, p.info, &palette);
        // Clears each level first, so that texels the decoder does not write come out as zero and
        // not as whatever the memory held.
        for (uint32_t i = 0; i < ImgMemCountLevels(chain); ++i)
            std::memset(ImgMemLevels(chain)[i], 0, ImgCalcLevelBytes(p.format, p.size, i));
        (ttex ? ImgTtexDecode : ImgDdsDecode)(data.data(), uint32_t(data.size()), p.format, p.size, p.info, ImgMemLevels(chain), palette);
        std::vector<uint32_t> texels(size_t(p.size.width) * p.size.height, 0);
        uint8_t* dest[1] = {reinterpret_cast<uint8_t*>(texels.data())};
        // The reverse of the conversion in UiArtEncode. The level count of 1 means only the
        // largest level is described, even if the file holds smaller ones.
        ImgBltChain(dest, nullptr, ImgFormat::Argb8888, nullptr, ImgMemLevels(chain), palette, p.format, nullptr, p.size,
                    1, 0, nullptr);
        ImgMemFree(chain);
        std::snprintf(buf, sizeof buf, "texture %u %u %u %s\n", id, p.size.width, p.size.height,
                      FormatName(uint32_t(p.format)).c_str());
        *out += buf;
        // Texels of value 0 get rectangles too, so the list covers the whole texture. %08X writes
        // the eight digits that Colour requires.
        for (const UiArtRect& r : UiArtFindRects(texels, p.size.width, p.size.height)) {
            std::snprintf(buf, sizeof buf, "  rect %u %u %u %u %08X\n", r.x, r.y, r.w, r.h, r.colour);
            *out += buf;
        }
        *out += "end\n";
        return true;
    }
    // A text: split into lines at "\r\n" (or "\n"); the closing mark is a line the text lacks.
    // A UTF-16 text after its byte-order mark is shown as UTF-8.
    const bool utf16 = data.size() >= 2 && data.size() % 2 == 0 && data[0] == 0xFF && data[1] == 0xFE;
    std::string text(data.begin(), data.end()), current;
    if (utf16) {
        std::vector<wchar_t> units;
        // Starts behind the mark and joins the low byte with the high one: AC 20 becomes 0x20AC.
        for (size_t i = 2; i + 1 < data.size(); i += 2) units.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
        // StrUtf8Size gets only a pointer, so the units need a terminating zero.
        units.push_back(0);
        std::vector<char> bytes(StrUtf8Size(units.data()) + 1, 0);
        const uint32_t n = StrUtf8Encode(bytes.data(), units.data(), uint32_t(bytes.size()));
        text.assign(bytes.data(), n);
    }
    std::vector<std::string> lines;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            // A carriage return is dropped only directly before a line break; elsewhere it stays
            // part of the line.
            if (!current.empty() && current.back() == '\r') current.pop_back();
            lines.push_back(current);
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    // Keeps a last line that has no line break. The source form cannot express that: UiArtParse
    // ends each line with "\r\n", so a rebuilt text gains one there.
    if (!current.empty()) lines.push_back(current);
    std::string mark = "END";
    // UiArtParse ends a text at the first line equal to the mark, so the mark must differ from
    // each line. A text with the lines "END" and "END1" gets "END2". The search ends because the
    // text has a limited number of lines.
    for (uint32_t n = 1;; ++n) {
        bool used = false;
        for (const std::string& l : lines) used = used || l == mark;
        if (!used) break;
        mark = "END" + std::to_string(n);
    }
    std::snprintf(buf, sizeof buf, "%s %u %s\n", utf16 ? "text16" : "text", id, mark.c_str());
    *out += buf;
    for (const std::string& l : lines) *out += l + "\n";
    *out += mark + "\n";
    return true;
}
