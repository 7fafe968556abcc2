// MatBuild: the description parser, the writer and the dump of material files.
#include "tools/mat/MatBuild.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Turns a line-based text description into the bytes of a chunked little-endian material file, and
// turns such bytes back into a description. MatParse fills a MatDescription statement by
// statement, and MatBuild serialises it as signature, version, header chunk, stage chunk and then
// the remaining chunks in list order. MatDump walks the chunks of a finished file and prints
// statements that MatParse accepts, so a change to a layout or to a statement has to be made in
// all three functions. They share no state beyond the constants and helpers here, and parsing and
// dumping report failure through a false return and a message.
constexpr uint32_t kHeaderBytes = 24;
// The stage count and five array offsets, 4 bytes each: 4 + 5 * 4 = 24. The first array starts
// right behind them.
constexpr uint32_t kStageHeaderBytes = 24;
// The parser and the dump both apply this limit, so a stage list that can be dumped can also be
// parsed again.
constexpr uint32_t kMaxStages = 32;

// Writes the lowest byte first whatever the host's byte order; Get32 is the inverse.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}
// Reads byte by byte, so the address needs no alignment. The top byte is widened to unsigned
// before the shift because a byte of 0x80 or more would otherwise be shifted into the sign bit of
// an int.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }

// A chunk is four tag bytes, a 32-bit size that counts the data alone, then the data without
// padding. The tag must have at least four readable characters, since exactly four are copied.
void PutChunk(std::vector<uint8_t>* out, const char* tag, const std::vector<uint8_t>& data) {
    out->insert(out->end(), tag, tag + 4);
    Put32(out, static_cast<uint32_t>(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}

// A number: decimal or 0x hex, optionally negative; false when it is not one or out of range.
bool ParseNumber(const std::string& s, int64_t low, int64_t high, int64_t* value) {
    // The sign and the 0x prefix are taken off by hand and the base is given explicitly, so a
    // leading zero does not mean octal: "010" is ten.
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
    if (base == 16) p += 2;
    // Catches "-" and "0x", which have nothing left after the sign or prefix.
    if (!*p) return false;
    // strtoull reports overflow through errno and leaves it untouched on success, so an older
    // error has to be cleared first.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, base);
    // The magnitude may use the full 32 bits, and anything left behind the digits makes the word
    // invalid. The limit also keeps the negation below within int64_t.
    if (errno || *end || v > 0xFFFFFFFFull) return false;
    int64_t r = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    if (r < low || r > high) return false;
    *value = r;
    return true;
}

// A word of the description as a message quotes it: long ones cut short, control characters (which
// could drive the terminal) shown as '?'.
std::string Shown(const std::string& s) {
    // 45 characters and three dots make 48, so a shortened word is no longer than the longest one
    // shown whole.
    std::string shown = s.size() <= 48 ? s : s.substr(0, 45) + "...";
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return shown;
}

// The most bytes a chunk file named in a description may hold.
constexpr size_t kMaxChunkFile = size_t(1) << 30;

// Reads a whole file of at most kMaxChunkFile bytes; *tooLarge tells a larger one.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* data, bool* tooLarge) {
    *tooLarge = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    data->clear();
    uint8_t buf[65536];
    size_t got;
    // The limit is tested before a block is appended, so the vector does not grow past
    // kMaxChunkFile however large the file is.
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data->size() + got > kMaxChunkFile) {
            *tooLarge = true;
            break;
        }
        data->insert(data->end(), buf, buf + got);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    bool ok = !*tooLarge && !std::ferror(f);
    std::fclose(f);
    return ok;
}

// True when the path's last part is a Windows device name (CON, NUL, COM1, LPT1 ... with or
// without an extension), in any folder: opening one reads from a device, not a file (CON would
// wait for the keyboard).
bool IsDeviceName(const std::string& path) {
    // The colon counts as a separator too, so a drive prefix as in "C:con" does not hide the name.
    size_t slash = path.find_last_of("/\\:");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    // Cuts at the first dot, not the last, then drops trailing spaces and ignores case:
    // "dir/com1.tar.gz" is tested as "COM1".
    name = name.substr(0, name.find('.'));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL" || name == "CONIN$" || name == "CONOUT$")
        return true;
    return name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

// The 0x prefix is what makes ParseNumber read the digits back as hex.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

} // namespace

// Works on a local description that is moved to *out at the very end, so a failed parse leaves
// *out as it was. Statements are handled in order, and a repeated single-value statement replaces
// the earlier value.
bool MatParse(const std::string& text, const std::string& folder, MatDescription* out, std::string* error,
              bool* fileError) {
    if (fileError) *fileError = false;
    MatDescription d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool explicitTextures = false;
    uint32_t textureLines = 0;
    // Returns false so that callers can write "return fail(...)"; the number is that of the line
    // being read, counted from 1.
    auto fail = [&](const std::string& cause) {
        *error = "line " + std::to_string(number) + ": " + cause;
        return false;
    };
    while (std::getline(lines, line)) {
        // Counted before blank and comment lines are skipped, so messages match the line numbers
        // of the text.
        ++number;
        // The comment is cut before the line is split into words, so '#' cannot be part of any
        // value, tag or path.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string& key = w[0];
        int64_t v = 0;
        // Handles the statements with a single number. The range passed in is the width of the
        // field in the file: 255 for a byte, 0xFFFF for 16 bits.
        auto one = [&](int64_t low, int64_t high, uint32_t* field) {
            if (w.size() != 2) return fail("'" + Shown(key) + "' takes one value");
            if (!ParseNumber(w[1], low, high, &v)) return fail("'" + Shown(w[1]) + "' is not a number from " +
                                                               std::to_string(low) + " to " + std::to_string(high));
            *field = static_cast<uint32_t>(v);
            return true;
        };
        if (key == "signature") {
            // Any four characters are accepted, not just TMAT, though MatDump reads back TMAT
            // alone.
            if (w.size() != 2 || w[1].size() != 4) return fail("'signature' takes four characters");
            d.signature = w[1];
        } else if (key == "version") {
            if (!one(0, 0xFFFFFFFF, &d.version)) return false;
        } else if (key == "coords") {
            if (!one(0, 255, &d.coords)) return false;
        } else if (key == "transforms") {
            if (!one(0, 255, &d.transforms)) return false;
        } else if (key == "sort") {
            if (!one(0, 255, &d.sort)) return false;
        } else if (key == "flags") {
            if (!one(0, 0xFFFF, &d.flags)) return false;
        } else if (key == "textures") {
            if (!one(0, 255, &d.textures)) return false;
            // From here on texture lines leave the count alone, so an explicit count wins whether
            // it stands before or after them.
            explicitTextures = true;
        } else if (key == "collage") {
            // Replaces the whole mask, including bits set by earlier texture lines, while later
            // texture lines add their bits to it. The same holds for 'masks'.
            if (!one(0, 0xFFFF, &d.collage)) return false;
        } else if (key == "masks") {
            if (w.size() != 5) return fail("'masks' takes four values");
            for (int q = 0; q < 4; ++q) {
                if (!ParseNumber(w[1 + q], 0, 0xFFFFFFFF, &v)) return fail("'" + Shown(w[1 + q]) + "' is not a mask");
                d.masks[q] = static_cast<uint32_t>(v);
            }
        } else if (key == "noheader") {
            if (w.size() != 1) return fail("'noheader' takes no value");
            d.header = false;
        } else if (key == "texture") {
            // Each texture line owns one bit of the 32-bit masks; a 33rd would shift by 32, which
            // is undefined.
            if (textureLines >= 32) return fail("more than 32 texture lines");
            // Example: the third line, "texture cube qualities=01", has bit 4. It sets that bit in
            // collage, masks[0] and masks[1], and the texture count becomes 3.
            uint32_t bit = 1u << textureLines;
            std::string qualities = "0123";
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "cube") {
                    // The cube mask is written as 16 bits, so a bit for a later texture would be
                    // lost.
                    if (textureLines >= 16) return fail("only the first 16 textures can be cube textures");
                    d.collage |= bit;
                } else if (w[i].rfind("qualities=", 0) == 0) {
                    // Ten is the length of "qualities=". Nothing after it is accepted and sets the
                    // bit in none of the four masks.
                    qualities = w[i].substr(10);
                    for (char c : qualities)
                        if (c < '0' || c > '3') return fail("qualities are digits 0 to 3");
                } else {
                    return fail("unknown texture setting '" + Shown(w[i]) + "'");
                }
            }
            // The digits were checked to be 0 to 3 above, which keeps the index inside masks. A
            // repeated digit changes nothing.
            for (char c : qualities) d.masks[c - '0'] |= bit;
            ++textureLines;
            if (!explicitTextures) d.textures = textureLines;
        } else if (key == "stage") {
            if (d.stages.size() >= kMaxStages) return fail("more than 32 stages");
            MatStage s;
            // Tracked apart from the value because 0 is a valid op and also the field's default.
            bool haveOp = false;
            for (size_t i = 1; i < w.size(); ++i) {
                // Splits at the first '='. The settings may come in any order, and a repeated one
                // takes the last value.
                size_t eq = w[i].find('=');
                if (eq == std::string::npos) return fail("stage settings are name=value");
                std::string name = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                if (name == "op") {
                    if (!ParseNumber(value, 0, 0xFFFFFFFF, &v)) return fail("bad op '" + Shown(value) + "'");
                    s.op = static_cast<uint32_t>(v);
                    haveOp = true;
                } else if (name == "coord" || name == "transform" || name == "texture") {
                    // These three are signed, since -1 is a legal value and the default transform;
                    // MatBuild stores them as two's complement bits.
                    if (!ParseNumber(value, INT32_MIN, INT32_MAX, &v)) return fail("bad " + name + " '" + Shown(value) + "'");
                    (name == "coord" ? s.coord : name == "transform" ? s.transform : s.texture) =
                        static_cast<int32_t>(v);
                } else if (name == "flags") {
                    if (!ParseNumber(value, 0, 0xFFFFFFFF, &v)) return fail("bad flags '" + Shown(value) + "'");
                    s.flags = static_cast<uint32_t>(v);
                } else {
                    return fail("unknown stage setting '" + Shown(name) + "'");
                }
            }
            if (!haveOp) return fail("a stage needs op=");
            d.stages.push_back(s);
        } else if (key == "dx9s") {
            if (w.size() != 2) return fail("'dx9s' takes one path");
            // A path that starts with '/' or has a drive colon as its second character is used as
            // typed; others are put under the description's folder.
            std::string path = (folder.empty() || w[1][0] == '/' || (w[1].size() > 1 && w[1][1] == ':'))
                                   ? w[1]
                                   : folder + "/" + w[1];
            // Tested before the file is opened, because opening a device could block. Testing the
            // word as typed is enough, as the folder goes in front and leaves the last part
            // unchanged.
            if (IsDeviceName(w[1])) return fail("'" + Shown(w[1]) + "' names a device, not a file");
            MatChunk c{"DX9S", {}};
            bool tooLarge = false;
            if (!ReadWhole(path, &c.data, &tooLarge)) {
                // An oversized file counts as a fault of the description, so *fileError stays
                // false; a file that cannot be read sets it.
                if (tooLarge) return fail("'" + Shown(w[1]) + "' is too large for a chunk");
                if (fileError) *fileError = true;
                return fail("cannot read '" + w[1] + "': " + std::strerror(errno));
            }
            // PutChunk adds a tag and size of its own, so those of a file that is already a whole
            // chunk are removed, or they would appear twice. A 108-byte file qualifies when it
            // starts with DX9S and its size field says 100. Any other file is taken whole as data.
            if (c.data.size() >= 8 && std::memcmp(c.data.data(), "DX9S", 4) == 0 &&
                Get32(c.data.data() + 4) == c.data.size() - 8)
                c.data.erase(c.data.begin(), c.data.begin() + 8);
            d.chunks.push_back(std::move(c));
        } else if (key == "chunk") {
            if (w.size() < 2 || w[1].size() != 4) return fail("'chunk' takes a four-character tag");
            // The same range MatDump demands of a tag before it prints one.
            for (char ch : w[1])
                if (ch < 0x21 || ch > 0x7E) return fail("a chunk tag is four printable ASCII characters");
            MatChunk c{w[1], {}};
            for (size_t i = 2; i < w.size(); ++i) {
                // Each word is read in pairs and the words are joined: "0a0b 0c" gives three
                // bytes. A pair cannot span two words, so a word with an odd number of digits
                // fails on its last one. Without any data words the chunk is empty.
                for (size_t k = 0; k < w[i].size(); k += 2) {
                    std::string byte = w[i].substr(k, 2);
                    if (byte.size() != 2 || !ParseNumber("0x" + byte, 0, 255, &v)) return fail("bad hex '" + Shown(w[i]) + "'");
                    c.data.push_back(static_cast<uint8_t>(v));
                }
            }
            d.chunks.push_back(std::move(c));
        } else {
            return fail("unknown statement '" + Shown(key) + "'");
        }
    }
    *out = std::move(d);
    return true;
}

// Does no checking of its own. It relies on the ranges MatParse enforces, such as four-character
// tags and byte-sized counts; a larger coords value would be cut to its low byte by the casts.
std::vector<uint8_t> MatBuild(const MatDescription& d) {
    std::vector<uint8_t> out(d.signature.begin(), d.signature.end());
    Put32(&out, d.version);
    if (d.header) {
        // Four single bytes, two 16-bit values and four 32-bit masks make the 24 bytes of
        // kHeaderBytes. MatDump reads them at offsets 0 to 3, 4, 6 and 8 to 20.
        std::vector<uint8_t> h = {static_cast<uint8_t>(d.coords), static_cast<uint8_t>(d.textures),
                                  static_cast<uint8_t>(d.transforms), static_cast<uint8_t>(d.sort)};
        Put16(&h, d.flags);
        Put16(&h, d.collage);
        for (uint32_t m : d.masks) Put32(&h, m);
        PutChunk(&out, "GRMT", h);
    }
    // A stage chunk with a count of 0 would be refused by MatDump, so without stages the chunk is
    // left out.
    if (!d.stages.empty()) {
        uint32_t n = static_cast<uint32_t>(d.stages.size());
        std::vector<uint8_t> s;
        Put32(&s, n);
        // Each offset counts from its own field, which sits at 4 + 4 * j in the chunk data. With
        // two stages the arrays start at 24, 32, 40, 48 and 56, and the stored offsets are 20, 24,
        // 28, 32 and 36. As n is at least 1, the subtraction cannot wrap.
        for (uint32_t j = 0; j < 5; ++j) Put32(&s, (kStageHeaderBytes + 4 * n * j) - (4 + 4 * j));
        // The stages are stored as five parallel arrays, not as records. This order must match the
        // offsets above and the array indices in MatDump.
        for (const MatStage& e : d.stages) Put32(&s, e.op);
        for (const MatStage& e : d.stages) Put32(&s, static_cast<uint32_t>(e.coord));
        for (const MatStage& e : d.stages) Put32(&s, static_cast<uint32_t>(e.transform));
        for (const MatStage& e : d.stages) Put32(&s, e.flags);
        for (const MatStage& e : d.stages) Put32(&s, static_cast<uint32_t>(e.texture));
        PutChunk(&out, "GRSN", s);
    }
    for (const MatChunk& c : d.chunks) PutChunk(&out, c.tag.c_str(), c.data);
    return out;
}

// Collects the text in three streams and assigns *text on success alone. Every read of the file
// follows a check that the bytes are there.
bool MatDump(const uint8_t* data, size_t size, std::string* text, std::string* error, std::string* ignored) {
    std::ostringstream o;
    if (size < 8) {
        *error = "it is too short for a material file (" + std::to_string(size) + " bytes)";
        return false;
    }
    if (std::memcmp(data, "TMAT", 4) != 0) {
        *error = "it does not start with \"TMAT\"";
        return false;
    }
    if (Get32(data + 4) != 4) {
        *error = "its version is " + std::to_string(Get32(data + 4)) + ", not 4";
        return false;
    }
    o << "signature TMAT\nversion 4\n";
    std::ostringstream stages, rest; // stages first, then the other chunks, as the builder writes them
    bool sawHeader = false, sawStages = false;
    size_t at = 8;
    std::string tail;
    while (at < size) {
        // The loop condition keeps at below size, so the subtraction cannot wrap.
        if (size - at < 8) {
            // Too short for a chunk's tag and size: the chunk walk of the reader stops here.
            tail = std::to_string(size - at) + " trailing bytes after the last chunk at offset " + std::to_string(at) +
                   " ignored";
            break;
        }
        std::string tag(reinterpret_cast<const char*>(data + at), 4);
        uint32_t chunkSize = Get32(data + at + 4);
        // Compares with what is left instead of adding the size to the position, which could
        // overflow where size_t has 32 bits. The test above ensures that at least 8 bytes remain.
        if (chunkSize > size - at - 8) {
            *error = "chunk '" + Shown(tag) + "' at offset " + std::to_string(at) + " claims " + std::to_string(chunkSize) +
                     " bytes, more than the file holds";
            return false;
        }
        const uint8_t* c = data + at + 8;
        // The first GRMT becomes header statements; a further one falls through to the generic
        // branch and is printed as a plain chunk. GRSN is treated the same way.
        if (tag == "GRMT" && !sawHeader) {
            if (chunkSize < kHeaderBytes) {
                *error = "the header chunk has " + std::to_string(chunkSize) + " bytes, not 24";
                return false;
            }
            sawHeader = true;
            o << "coords " << unsigned(c[0]) << "\ntextures " << unsigned(c[1]) << "\ntransforms " << unsigned(c[2])
              << "\nsort " << unsigned(c[3]) << "\nflags " << Hex(Get16(c + 4)) << "\ncollage " << Hex(Get16(c + 6))
              << "\nmasks " << Hex(Get32(c + 8)) << ' ' << Hex(Get32(c + 12)) << ' ' << Hex(Get32(c + 16)) << ' '
              << Hex(Get32(c + 20)) << '\n';
        } else if (tag == "GRSN" && !sawStages) {
            if (chunkSize < kStageHeaderBytes) {
                *error = "the stage chunk has " + std::to_string(chunkSize) + " bytes, fewer than 24";
                return false;
            }
            sawStages = true;
            uint32_t n = Get32(c);
            // Zero has no form as stage lines, and the upper limit is the one the parser applies.
            if (n == 0 || n > kMaxStages) {
                *error = "the stage chunk names " + std::to_string(n) + " stages (1 to 32 allowed)";
                return false;
            }
            const uint8_t* arrays[5];
            for (uint32_t j = 0; j < 5; ++j) {
                // The stored offset is relative to its own field, at 12 + 4 * j from the chunk's
                // start, undoing the sum in MatBuild. The 64-bit type keeps a huge offset from
                // wrapping round to a place that looks valid.
                uint64_t start = static_cast<uint64_t>(at) + 8 + 4 + 4 * j + Get32(c + 4 + 4 * j);
                // The bound is the end of the file, not the end of the chunk.
                if (start + 4ull * n > size) {
                    *error = "stage array " + std::to_string(j) + " lies outside the file";
                    return false;
                }
                arrays[j] = data + start;
            }
            for (uint32_t e = 0; e < n; ++e) {
                stages << "stage op=" << Get32(arrays[0] + 4 * e)
                     << " coord=" << static_cast<int32_t>(Get32(arrays[1] + 4 * e))
                     << " transform=" << static_cast<int32_t>(Get32(arrays[2] + 4 * e))
                     << " flags=" << Hex(Get32(arrays[3] + 4 * e))
                     << " texture=" << static_cast<int32_t>(Get32(arrays[4] + 4 * e)) << '\n';
            }
        } else {
            // Everything else ends here, DX9S chunks included, which are printed as hex because a
            // dump has no file for a path to name.
            for (char ch : tag) {
                // A description holds printable tags without '#', which would start a comment.
                if (ch < 0x21 || ch > 0x7E || ch == '#') {
                    *error = "chunk at offset " + std::to_string(at) + " has a tag a description cannot hold";
                    return false;
                }
            }
            std::string hex;
            char byte[4];
            // Breaks the hex into words of 32 bytes. The split falls between whole bytes, as the
            // parser needs, and no space follows the last byte.
            for (uint32_t i = 0; i < chunkSize; ++i) {
                std::snprintf(byte, sizeof byte, "%02x", c[i]);
                hex += byte;
                if (i % 32 == 31 && i + 1 < chunkSize) hex += ' ';
            }
            rest << "chunk " << tag << (hex.empty() ? "" : " ") << hex << '\n';
        }
        // Moves on by at least 8, so the loop ends; the size check above keeps the new position
        // within the file.
        at += 8 + static_cast<size_t>(chunkSize);
    }
    // A parsed description has a header unless told otherwise, so its absence has to be stated.
    if (!sawHeader) o << "noheader\n";
    *text = o.str() + stages.str() + rest.str();
    // Assigned even when nothing trailed, which clears whatever the caller's string held.
    if (ignored) *ignored = tail;
    return true;
}
