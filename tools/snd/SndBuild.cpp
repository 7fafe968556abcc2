// Layer III streams from a text description, and their text (see SndBuild.h).
#include "tools/snd/SndBuild.h"

#include "Engine/Snd/Mp3Int.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// SndMp3Build compares the output with this before it adds each item, so a large repeat count
// stops early; the last item added may still carry the size past it. The error text there spells
// out the same 64 MiB.
constexpr size_t kMaxStream = size_t(64) << 20;

// ---- Bits ----------------------------------------------------------------------------------

// Most significant bit first, as the stream carries them.
struct BitWriter {
    // The count of bits written so far decides where the next one goes: bits & 7 is the position
    // in the last byte, and 0 means a new byte is due. An unfinished last byte is already padded
    // with zeros.
    std::vector<uint8_t> bytes;
    uint32_t bits = 0;
    // Writes the low n bits of value and drops higher ones without notice, so callers check the
    // range first. Put(5, 3) on an empty writer leaves the single byte 0xA0; n = 0 writes nothing.
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t k = n; k-- > 0;) {
            if ((bits & 7) == 0) bytes.push_back(0);
            if ((value >> k) & 1) bytes.back() |= uint8_t(0x80 >> (bits & 7));
            ++bits;
        }
    }
};

// The bytes are borrowed, so they must outlive the reader. Reading past size gives zero bits while
// the position still moves on.
struct BitReader {
    const uint8_t* p;
    uint32_t size;
    uint32_t bit = 0;
    uint32_t Get(uint32_t n) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < n; ++k, ++bit) {
            uint32_t byte = bit >> 3;
            uint32_t b = byte < size ? (p[byte] >> (7 - (bit & 7))) & 1 : 0;
            v = v << 1 | b;
        }
        return v;
    }
};

// The first test keeps the shift below 32, where it would be undefined. With 0 bits only the value
// 0 fits, which is what a scale factor of length 0 needs.
bool Fits(uint32_t value, uint32_t bits) { return bits >= 32 || value < (1u << bits); }

// Bytes are separated by single spaces with none at the ends, so the text can follow a statement
// word directly and ParseHex reads it back.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
        s += buf;
    }
    return s;
}

// ---- Frame layout --------------------------------------------------------------------------

struct Layout {
    // headerLen includes the two checksum bytes when there are any, and frameBytes includes the
    // padding. slot is what remains for main data; it is signed so that a frame too short for its
    // side information shows up as negative.
    uint32_t id, mpeg25, sfIndex, bitrateIndex, channels, granules, headerLen, sideLen, frameBytes;
    int32_t slot;
    int bandSet;
};

// Derives every size of a frame from its version, rate, bit rate and mode. Values such as pad are
// used here before their range is checked; SndMp3Build checks them when it writes the header,
// before it makes room for the slot.
bool MakeLayout(const SndMp3Frame& f, Layout* l, std::string* error) {
    // The two version bits split into a low bit, set for version 1, and an inverted high bit, set
    // for 2.5. Version 1 (bits 3) gives id 1, mpeg25 0 and rate row 4; version 2 (bits 2) gives
    // row 0; version 2.5 (bits 0) gives row 8.
    l->id = f.versionBits & 1;
    l->mpeg25 = (f.versionBits >> 1) ^ 1;
    uint32_t row = (l->id + 2 * l->mpeg25) * 4;
    // Index 3 stands for no match, as only indices 0 to 2 name a rate in the header.
    l->sfIndex = 3;
    for (uint32_t s = 0; s < 3; ++s)
        if (kMp3SampleRates[row + s] == f.rate) l->sfIndex = s;
    if (l->sfIndex == 3) {
        *error = "the version has no rate " + std::to_string(f.rate) + " Hz";
        return false;
    }
    // A negative bit rate means none was given, and the default then depends on the version.
    int32_t bitrate = f.bitrate >= 0 ? f.bitrate : (l->id ? 128000 : 64000);
    // Only indices 1 to 14 are searched. Index 0 would leave the frame length unstated and 15 is
    // not allowed in a header, so 15 can mark a missing match.
    l->bitrateIndex = 15;
    for (uint32_t b = 1; b < 15; ++b)
        if (kMp3Bitrates[l->id * 15 + b] == uint32_t(bitrate)) l->bitrateIndex = b;
    if (l->bitrateIndex == 15) {
        *error = "the version has no bit rate " + std::to_string(bitrate);
        return false;
    }
    l->channels = f.mode == 3 ? 1 : 2;
    l->granules = l->id ? 2 : 1;
    l->headerLen = f.crc == -2 ? 4 : 6;
    l->sideLen = l->id ? (l->channels == 2 ? 32 : 17) : (l->channels == 2 ? 17 : 9);
    // The division rounds down. At 128000 bit/s and 44100 Hz, version 1 gives 128000 * 144 / 44100
    // = 417 bytes, or 418 with padding. A stereo frame without checksum then has a slot of 417 - 4
    // - 32 = 381 bytes.
    l->frameBytes = uint32_t(bitrate) * (l->id ? 144 : 72) / f.rate + f.pad;
    l->slot = int32_t(l->frameBytes) - int32_t(l->headerLen + l->sideLen);
    // The band tables are indexed with version 2 at 0 to 2, version 1 at 3 to 5 and version 2.5 at
    // 6 to 8, each in the order of its rates.
    l->bandSet = l->id ? 3 + int(l->sfIndex) : (l->mpeg25 ? 6 : 0) + int(l->sfIndex);
    if (l->slot < 0) {
        *error = "the frame is too short for its side information";
        return false;
    }
    return true;
}

// A negative windowSwitch means the description left it open, and any block type other than 0 then
// turns it on. An explicit value wins, so a stream can carry the flag with block type 0.
bool WindowSwitch(const SndMp3Granule& g) { return g.windowSwitch >= 0 ? g.windowSwitch != 0 : g.block != 0; }

// The bit lengths of a granule's scale factors, in stream order.
std::vector<uint32_t> SfLengths(const SndMp3Frame& f, const Layout& l, uint32_t gr, uint32_t ch) {
    const SndMp3Granule& g = f.gr[gr][ch];
    // Block type 2 counts as short only with window switching on, because the type is not written
    // to the side information otherwise.
    bool isShort = WindowSwitch(g) && g.block == 2;
    std::vector<uint32_t> out;
    if (l.id) {
        // The mask keeps the table lookup in range; a larger sfc is refused when its 4-bit field
        // is written.
        uint32_t s1 = kMp3Slen[0][g.sfc & 15], s2 = kMp3Slen[1][g.sfc & 15];
        if (isShort) {
            // A mixed granule has 8 long bands and 3 short bands of three windows in the first
            // part, 8 + 9 = 17 factors; a purely short one has 6 * 3 = 18. The second part is 6 *
            // 3 = 18 in both.
            out.insert(out.end(), g.mixed ? 17 : 18, s1);
            out.insert(out.end(), 18, s2);
        } else {
            // The 21 long bands fall into four groups, and the highest scfsi bit belongs to the
            // first. A set bit makes granule 1 reuse that group from granule 0, so nothing is
            // written for it: scfsi 8 leaves granule 1 with 15 factors instead of 21.
            static const uint32_t kCount[4] = {6, 5, 5, 5};
            for (uint32_t k = 0; k < 4; ++k)
                if (!(gr == 1 && ((f.scfsi[ch] >> (3 - k)) & 1))) out.insert(out.end(), kCount[k], k < 2 ? s1 : s2);
        }
        return out;
    }
    uint32_t slen[4];
    // In versions 2 and 2.5 the second channel of a joint frame with intensity stereo (ext bit 0)
    // splits sfc differently. Mp3LsfLengths returns which part of the band table applies and fills
    // the four lengths.
    uint32_t part = Mp3LsfLengths(g.sfc, ch == 1 && f.mode == 1 && (f.ext & 1), slen);
    uint32_t kind = isShort ? (g.mixed ? 2 : 1) : 0;
    for (uint32_t p = 0; p < 4; ++p) out.insert(out.end(), kMp3LsfBands[part][kind][p], slen[p]);
    return out;
}

// Searches a list that ends at a record with x = 100. A table without a list and a pair without a
// code both give null, which the caller must handle before PutCode.
const Mp3HuffRecord* FindCode(uint32_t t, uint32_t x, uint32_t y) {
    for (const Mp3HuffRecord* r = kMp3CodeLists[t]; r && r->x != 100; ++r)
        if (r->x == x && r->y == y) return r;
    return nullptr;
}

// The stored code holds its first stream bit lowest, so the bits go out from bit 0 upwards: length
// 3 with code binary 110 writes 0, 1, 1. Codes longer than 16 bits begin with zeros that are not
// stored; a length of 18 writes two zeros and then the 16 stored bits.
void PutCode(BitWriter& w, const Mp3HuffRecord* r) {
    uint32_t lead = r->len > 16 ? r->len - 16u : 0u;
    for (uint32_t k = 0; k < r->len; ++k) w.Put(k < lead ? 0 : (r->code >> (k - lead)) & 1, 1);
}

// Picks a table by range alone, without comparing the sizes of tables that cover the same values.
// Above 15 a value is written as 15 plus extra bits, so the test is on the rest: 20 leaves 5,
// which needs 3 extra bits and gives table 18.
uint32_t ChooseTable(uint32_t maxValue) {
    if (maxValue == 0) return 0;
    if (maxValue <= 1) return 1;
    if (maxValue <= 2) return 2;
    if (maxValue <= 3) return 5;
    if (maxValue <= 5) return 7;
    if (maxValue <= 7) return 10;
    if (maxValue <= 15) return 13;
    for (uint32_t t = 16; t < 24; ++t)
        if ((maxValue - 15) < (1u << kMp3Linbits[t])) return t;
    return 23;
}

// The region ends of a granule's big values, as the decoder finds them.
void RegionEnds(const SndMp3Granule& g, const Layout& l, uint32_t bigEnd, uint32_t ends[3]) {
    // Using the decoder's own function keeps both sides in agreement on where a region changes its
    // table. Only the fields that bear on the split are filled in; the rest stay zero.
    Mp3GranuleInfo info = {};
    info.window_switching_flag = WindowSwitch(g);
    info.block_type = g.block;
    info.mixed_block_flag = g.mixed;
    info.region0_count = g.region0;
    info.region1_count = g.region1;
    Mp3RegionEnds(info, kMp3Bands[l.bandSet], bigEnd, ends);
}

struct SideValues {
    // The numbers that encoding finds out and the side information must state. For a frame with
    // raw main data they stay 0 unless the description gives them.
    uint32_t part23 = 0, bigValues = 0, tables[3] = {0, 0, 0};
};

bool EncodeGranule(const SndMp3Frame& f, const Layout& l, uint32_t gr, uint32_t ch, BitWriter& w, SideValues* side,
                   std::string* error) {
    const SndMp3Granule& g = f.gr[gr][ch];
    const std::string where = "granule " + std::to_string(gr) + " channel " + std::to_string(ch) + ": ";
    // All granules of a frame share one writer and need not start on a byte boundary, so the
    // length of this one is measured as a difference of bit positions.
    uint32_t start = w.bits;
    std::vector<uint32_t> lengths = SfLengths(f, l, gr, ch);
    // Too many factors are an error, but missing ones are written as 0, so a description needs to
    // list them only up to the last one that matters.
    if (g.sf.size() > lengths.size()) {
        *error = where + std::to_string(g.sf.size()) + " scale factors where the granule has " +
                 std::to_string(lengths.size());
        return false;
    }
    for (size_t i = 0; i < lengths.size(); ++i) {
        uint32_t v = i < g.sf.size() ? g.sf[i] : 0;
        if (!Fits(v, lengths[i])) {
            *error = where + "scale factor " + std::to_string(i) + " (" + std::to_string(v) + ") does not fit " +
                     std::to_string(lengths[i]) + " bits";
            return false;
        }
        w.Put(v, lengths[i]);
    }
    // The full 576 lines let the loops below read pairs without checking the length.
    std::vector<int32_t> lines = g.lines;
    lines.resize(576, 0);
    uint32_t bigEnd = 0;
    if (g.bigValues >= 0) {
        bigEnd = uint32_t(g.bigValues) * 2;
        if (bigEnd > 576) bigEnd = 576;
    } else {
        // Rounds up past the last nonzero line to a whole pair: a last line of 4 or of 5 both end
        // the big values at 6.
        for (uint32_t i = 0; i < 576; ++i)
            if (lines[i]) bigEnd = (i + 2) & ~1u;
    }
    // Can only fail with a given bigvalues. Such lines would have no place in the coded data, as
    // the small values after the big ones come from count1 and not from lines.
    for (uint32_t i = bigEnd; i < 576; ++i)
        if (lines[i]) {
            *error = where + "line " + std::to_string(i) + " lies beyond the big values";
            return false;
        }
    uint32_t ends[3];
    RegionEnds(g, l, bigEnd, ends);
    uint32_t line = 0;
    for (uint32_t r = 0; r < 3; ++r) {
        uint32_t maxValue = 0;
        for (uint32_t i = line; i < ends[r]; ++i) maxValue = std::max(maxValue, uint32_t(std::abs(lines[i])));
        // A table from the description is used even when a smaller one would do; a value it cannot
        // hold is reported below.
        uint32_t t = g.tables[r] >= 0 ? uint32_t(g.tables[r]) : ChooseTable(maxValue);
        // With window switching the side information has room for two tables only, so the third
        // region counts as table 0 and must hold zeros.
        if (WindowSwitch(g) && r == 2) t = 0;
        side->tables[r] = t;
        for (; line < ends[r]; line += 2) {
            uint32_t v[2] = {uint32_t(std::abs(lines[line])), uint32_t(std::abs(lines[line + 1]))};
            // Table 0, or one without codes, writes no bits at all, so the decoder would read
            // zeros and a nonzero line could not be kept.
            if (t == 0 || !kMp3CodeLists[t]) {
                if (v[0] || v[1]) {
                    *error = where + "line " + std::to_string(line) + " is not 0 in a region of table " + std::to_string(t);
                    return false;
                }
                continue;
            }
            int lin = kMp3Linbits[t];
            uint32_t c[2];
            for (int k = 0; k < 2; ++k) {
                // In a table with extra bits, 15 means 15 or more and the rest follows separately.
                // Without extra bits, 15 is an ordinary value. A rest too large for the extra bits
                // becomes 99, which no code has, so FindCode fails and the pair is reported.
                c[k] = v[k] >= 15 && lin > 0 ? 15 : v[k];
                if (lin > 0 && v[k] >= 15 && !Fits(v[k] - 15, uint32_t(lin))) c[k] = 99;
            }
            const Mp3HuffRecord* rec = FindCode(t, c[0], c[1]);
            if (!rec) {
                *error = where + "lines " + std::to_string(line) + " and " + std::to_string(line + 1) + " (" +
                         std::to_string(lines[line]) + ", " + std::to_string(lines[line + 1]) + ") have no code in table " +
                         std::to_string(t);
                return false;
            }
            PutCode(w, rec);
            // After the code, each value is completed in turn, first its extra bits and then its
            // sign. Zeros have no sign bit. The pair (20, -1) in a table with 4 extra bits writes
            // the code of (15, 1), then 5 in 4 bits, sign 0, and sign 1.
            for (int k = 0; k < 2; ++k) {
                if (c[k] == 15 && lin > 0) w.Put(v[k] - 15, uint32_t(lin));
                if (v[k]) w.Put(lines[line + k] < 0, 1);
            }
        }
    }
    // Big values end on an even line but count1 comes in groups of four, so the last group may run
    // two lines over: 574 + 4 = 578.
    if (bigEnd + g.count1.size() > 576 + 2) {
        *error = where + "the count1 values run past line 576";
        return false;
    }
    for (size_t i = 0; i < g.count1.size(); i += 4) {
        uint32_t q = 0;
        int32_t v[4];
        for (size_t k = 0; k < 4; ++k) {
            // A last group that is not full is completed with zeros.
            v[k] = i + k < g.count1.size() ? g.count1[i + k] : 0;
            if (v[k] < -1 || v[k] > 1) {
                *error = where + "count1 value " + std::to_string(v[k]) + " is not -1, 0 or 1";
                return false;
            }
            q = q << 1 | uint32_t(v[k] != 0);
        }
        // The two count1 tables are lists 32 and 33, whose records carry the pattern of nonzero
        // values as both x and y. The first value is the highest bit: 1, 0, 0, -1 gives pattern 9,
        // followed by the sign bits 0 and 1.
        PutCode(w, FindCode(32 + (g.count1table & 1), q, q));
        for (int k = 0; k < 4; ++k)
            if (v[k]) w.Put(v[k] < 0, 1);
    }
    // Covers scale factors, big values and count1 together, as the decoder uses this length to
    // find the next granule.
    side->part23 = w.bits - start;
    side->bigValues = bigEnd / 2;
    return true;
}

// Polynomial 0x8005, highest bit first. The running value is passed in and returned, so separate
// pieces can be chained without joining them.
uint16_t Crc16(const uint8_t* p, size_t n, uint16_t crc) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(p[i] << 8);
        for (int k = 0; k < 8; ++k) crc = crc & 0x8000 ? uint16_t(crc << 1 ^ 0x8005) : uint16_t(crc << 1);
    }
    return crc;
}

// Writes nothing when the value is too wide, so the caller has to stop at false or the later
// fields would shift.
bool PutField(BitWriter& w, uint32_t value, uint32_t bits, const char* name, const std::string& where, std::string* error) {
    if (!Fits(value, bits)) {
        *error = where + name + " " + std::to_string(value) + " does not fit " + std::to_string(bits) + " bits";
        return false;
    }
    w.Put(value, bits);
    return true;
}

// ---- Parsing -------------------------------------------------------------------------------

bool ParseNumber(const std::string& s, int64_t* out) {
    // Base 0 accepts decimal, 0x hex and octal with a leading zero, so 010 is 8. Trailing
    // characters and values outside 64 bits are refused, and *out is then left alone.
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno) return false;
    *out = v;
    return true;
}

bool ParseList(const std::string& s, std::vector<int64_t>* out) {
    out->clear();
    size_t at = 0;
    // The bound includes s.size() so that the empty part after a trailing comma is looked at and
    // refused. Success therefore means at least one value.
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        std::string part = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int64_t v;
        if (!ParseNumber(part, &v)) return false;
        out->push_back(v);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

// Appends to *out instead of replacing it, which lets several maindata lines add up. A word may
// hold many bytes, as in FFFB. No words at all is a success that adds nothing, so callers that
// need bytes check the word count.
bool ParseHex(const std::vector<std::string>& words, size_t from, std::vector<uint8_t>* out) {
    for (size_t i = from; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() % 2) return false;
        for (size_t k = 0; k < w.size(); k += 2) {
            char* end = nullptr;
            std::string two = w.substr(k, 2);
            unsigned long v = std::strtoul(two.c_str(), &end, 16);
            // strtoul alone would accept a sign, as in +F, so both characters are also tested as
            // digits.
            if (*end || !std::isxdigit(uint8_t(two[0])) || !std::isxdigit(uint8_t(two[1]))) return false;
            out->push_back(uint8_t(v));
        }
    }
    return true;
}

// Quotes a word of the input for a message, with control characters as escapes.
std::string Quote(const std::string& s) {
    std::string out = "'";
    // Long words are cut to 40 characters to keep the message to a readable length.
    for (char c : s.substr(0, 40)) {
        if (uint8_t(c) < 0x20 || uint8_t(c) >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", uint8_t(c));
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "'";
}

} // namespace

// Builds 11 bytes: three letters and two counts with the lowest byte first. SndMp3Dump recognises
// and reads the same layout.
std::vector<uint8_t> SndAmpRecord(uint32_t lead, uint32_t trail) {
    std::vector<uint8_t> r = {'A', 'M', 'P'};
    for (uint32_t v : {lead, trail})
        for (int k = 0; k < 4; ++k) r.push_back(uint8_t(v >> (8 * k)));
    return r;
}

// Reads one statement per line and stops at the first bad one, leaving in *out what was read
// before it. A frame statement opens a frame, granule opens one of its granules, and sf, lines,
// tone and count1 fill that granule. Most field widths are not checked here but in SndMp3Build,
// which knows the version.
bool SndMp3Parse(const std::string& text, SndMp3Description* out, std::string* error) {
    *out = SndMp3Description();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // The targets of the statements that fill in details. Null means none is open, and the
    // statement is refused.
    SndMp3Frame* frame = nullptr;
    SndMp3Granule* granule = nullptr;
    auto fail = [&](const std::string& cause) {
        *error = "line " + std::to_string(lineNo) + ": " + cause;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        std::istringstream ls(raw);
        std::vector<std::string> w;
        for (std::string word; ls >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string& op = w[0];
        // False also covers a missing word, so callers can test an optional position without
        // checking the count first.
        auto num = [&](size_t i, int64_t lo, int64_t hi, int64_t* v) {
            return i < w.size() && ParseNumber(w[i], v) && *v >= lo && *v <= hi;
        };
        if (op == "amp") {
            int64_t a, b;
            if (w.size() != 3 || !num(1, 0, 0xFFFFFFFFll, &a) || !num(2, 0, 0xFFFFFFFFll, &b))
                return fail("amp takes two counts from 0 to 4294967295");
            out->amp = true, out->lead = uint32_t(a), out->trail = uint32_t(b);
        } else if (op == "bytes") {
            SndMp3Item item;
            item.isFrame = false;
            if (w.size() < 2 || !ParseHex(w, 1, &item.bytes)) return fail("bytes takes hex bytes");
            out->items.push_back(item);
        } else if (op == "truncate") {
            int64_t n;
            if (w.size() != 2 || !num(1, 0, 0x7FFFFFFF, &n)) return fail("truncate takes a byte count");
            out->truncate = n;
        } else if (op == "repeat") {
            int64_t n;
            // Adds to the copies of the frame just before it, so two repeat lines in a row add up.
            // The item counts all copies, the original included, which is why the limit below is
            // 100001.
            if (w.size() != 2 || !num(1, 0, 100000, &n)) return fail("repeat takes a count up to 100000");
            if (out->items.empty() || !out->items.back().isFrame) return fail("repeat follows a frame");
            if (out->items.back().repeat + n > 100001) return fail("a frame repeats at most 100000 times");
            out->items.back().repeat += uint32_t(n);
            frame = nullptr; // the repeated frame is complete
            granule = nullptr;
        } else if (op == "frame") {
            if (w.size() < 4) return fail("frame takes a version, a rate and a mode");
            SndMp3Item item;
            SndMp3Frame& f = item.frame;
            // The numbers are the header's own two version bits.
            if (w[1] == "1") f.versionBits = 3;
            else if (w[1] == "2") f.versionBits = 2;
            else if (w[1] == "2.5") f.versionBits = 0;
            else if (w[1] == "reserved") f.versionBits = 1;
            else return fail("unknown version " + Quote(w[1]) + " (1, 2, 2.5 or reserved)");
            int64_t v;
            if (!num(2, 1, 100000, &v)) return fail("bad rate " + Quote(w[2]));
            f.rate = uint32_t(v);
            static const char* const kModes[4] = {"stereo", "joint", "dual", "mono"};
            // 4 marks an unknown word; otherwise the position in the list is the header's mode
            // field.
            f.mode = 4;
            for (uint32_t m = 0; m < 4; ++m)
                if (w[3] == kModes[m]) f.mode = m;
            if (f.mode == 4) return fail("unknown mode " + Quote(w[3]) + " (stereo, joint, dual or mono)");
            for (size_t i = 4; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                if (eq == std::string::npos) return fail("expected key=value, not " + Quote(w[i]));
                std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                std::vector<int64_t> list;
                if (key == "crc") {
                    // A crc of -1 asks SndMp3Build to compute the checksum, while -2 means the
                    // frame has none. Four hex digits are stored as they stand, even if they do
                    // not match the data.
                    if (value == "auto") {
                        f.crc = -1;
                        continue;
                    }
                    std::vector<uint8_t> two;
                    // ParseHex starts at word 1 here, so an empty word takes the place of the
                    // statement name.
                    std::vector<std::string> one = {"", value};
                    if (value.size() != 4 || !ParseHex(one, 1, &two)) return fail("crc is auto or four hex digits");
                    f.crc = two[0] << 8 | two[1];
                    continue;
                }
                if (!ParseList(value, &list) || list.empty()) return fail("bad value of " + Quote(key));
                // A common bound that keeps the conversions below in range. Whether a value fits
                // its field is decided by PutField.
                for (int64_t x : list)
                    if (x < 0 || x > 0xFFFFFF) return fail("value of " + Quote(key) + " out of range");
                uint32_t x = uint32_t(list[0]);
                if (key == "bitrate") f.bitrate = int32_t(x);
                else if (key == "pad") f.pad = x;
                else if (key == "ext") f.ext = x;
                else if (key == "begin") f.begin = x;
                else if (key == "priv") f.priv = x;
                else if (key == "copyright") f.copyright = x;
                else if (key == "original") f.original = x;
                else if (key == "emphasis") f.emphasis = x;
                else if (key == "sidepriv") f.sidepriv = x;
                else if (key == "scfsi") {
                    // One value per channel; the second is 0 when only one is given.
                    f.scfsi[0] = x;
                    f.scfsi[1] = list.size() > 1 ? uint32_t(list[1]) : 0;
                } else return fail("unknown frame key " + Quote(key));
            }
            out->items.push_back(item);
            // Points at the stored item and not at the local one, so that the following lines
            // change the description itself.
            frame = &out->items.back().frame;
            // Without this, an sf or lines statement before the first granule line would change a
            // granule of the previous frame.
            granule = nullptr;
        } else if (op == "granule") {
            int64_t gr, ch;
            if (!frame) return fail("granule needs a frame before it");
            if (!num(1, 0, 1, &gr) || !num(2, 0, 1, &ch)) return fail("granule takes a granule and a channel (0 or 1)");
            SndMp3Granule& g = frame->gr[gr][ch];
            // A second granule line for the same place starts again from nothing, including its
            // lines and scale factors.
            g = SndMp3Granule();
            // Lets SndMp3Build refuse a granule or channel that the version or mode does not have.
            g.given = true;
            for (size_t i = 3; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                if (eq == std::string::npos) return fail("expected key=value, not " + Quote(w[i]));
                std::string key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
                std::vector<int64_t> list;
                if (!ParseList(value, &list) || list.empty()) return fail("bad value of " + Quote(key));
                for (int64_t x : list)
                    if (x < 0 || x > 0xFFFF) return fail("value of " + Quote(key) + " out of range");
                uint32_t x = uint32_t(list[0]);
                if (key == "gain") g.gain = x;
                else if (key == "sfc") g.sfc = x;
                else if (key == "block") g.block = x;
                else if (key == "switch") g.windowSwitch = int32_t(x != 0);
                else if (key == "mixed") g.mixed = x;
                else if (key == "region0") g.region0 = x;
                else if (key == "region1") g.region1 = x;
                else if (key == "preflag") g.preflag = x;
                else if (key == "sfscale") g.sfscale = x;
                else if (key == "count1table") g.count1table = x;
                else if (key == "bigvalues") g.bigValues = int32_t(x);
                else if (key == "part23") g.part23 = int32_t(x);
                else if (key == "tables" || key == "subgain") {
                    // Fewer than three values are fine; the positions left out keep what a fresh
                    // granule has.
                    if (list.size() > 3) return fail(Quote(key) + " takes at most three values");
                    for (size_t k = 0; k < list.size(); ++k) {
                        if (key == "tables") g.tables[k] = int32_t(list[k]);
                        else g.subgain[k] = uint32_t(list[k]);
                    }
                } else return fail("unknown granule key " + Quote(key));
            }
            granule = &g;
        } else if (op == "sf" || op == "lines" || op == "tone" || op == "count1") {
            if (!granule) return fail(op + " needs a granule before it");
            std::vector<int64_t> values;
            for (size_t i = 1; i < w.size(); ++i) {
                int64_t v;
                if (!ParseNumber(w[i], &v) || v < -100000 || v > 100000) return fail("bad number " + Quote(w[i]));
                values.push_back(v);
            }
            if (op == "sf") {
                for (int64_t v : values) {
                    if (v < 0 || v > 255) return fail("a scale factor is 0 to 255");
                    granule->sf.push_back(uint32_t(v));
                }
            } else if (op == "count1") {
                for (int64_t v : values) granule->count1.push_back(int32_t(v));
            } else {
                if (values.size() < 2) return fail(op + " takes a line and values");
                if (values[0] < 0 || values[0] + int64_t(values.size()) - 1 > 576) return fail("lines run past line 575");
                if (op == "tone" && values.size() != 2) return fail("tone takes a line and a value");
                // tone clears all lines before it sets its own, whereas lines only overwrites
                // those it names, so several lines statements can be combined.
                if (op == "tone") granule->lines.assign(576, 0);
                granule->lines.resize(576, 0);
                for (size_t k = 1; k < values.size(); ++k) {
                    // 8206 is 15 plus 8191, the most that 13 extra bits can add.
                    if (values[k] < -8206 || values[k] > 8206) return fail("a line value is -8206 to 8206");
                    granule->lines[size_t(values[0]) + k - 1] = int32_t(values[k]);
                }
            }
        } else if (op == "maindata") {
            if (!frame) return fail("maindata needs a frame before it");
            if (!ParseHex(w, 1, &frame->mainData)) return fail("maindata takes hex bytes");
            // Set even when no bytes follow, since an empty maindata is how SndMp3Dump writes a
            // frame without any.
            frame->rawMain = true;
        } else {
            return fail("unknown statement " + Quote(op));
        }
    }
    return true;
}

// Writes the items in order, each frame as header, optional checksum, side information and slot.
// Main data may start before its own frame, in slot bytes earlier frames left free, so it is
// placed by counting slot bytes as one continuous run. On failure *out holds what was built so
// far.
bool SndMp3Build(const SndMp3Description& d, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    if (d.amp) *out = SndAmpRecord(d.lead, d.trail);
    // The main-data slots so far as {output offset, length}, all slot bytes counted together.
    std::vector<std::pair<size_t, size_t>> slots;
    size_t slotTotal = 0;
    size_t used = 0; // slot bytes taken by the frames' own main data
    // The output offset of slot byte `index` (one of the last few frames' slots).
    auto slotOffset = [&](size_t index) {
        // Searches from the newest slot, where the byte usually is. With slots of 381 bytes at
        // offsets 36 and 453, byte 400 lies in the second, whose first byte is 381, and so maps to
        // 453 + 19 = 472. The index must be below slotTotal.
        size_t end = slotTotal;
        for (auto it = slots.rbegin(); it != slots.rend(); ++it) {
            size_t first = end - it->second;
            if (index >= first) return it->first + (index - first);
            end = first;
        }
        return size_t(0);
    };
    // Holds pointers into d, one for each copy, so repeated frames cost no extra memory but are
    // encoded again each time.
    std::vector<const SndMp3Item*> sequence;
    for (const SndMp3Item& item : d.items)
        for (uint32_t r = 0; r < item.repeat; ++r) sequence.push_back(&item);
    int frameNo = 0;
    for (const SndMp3Item* itemAt : sequence) {
        const SndMp3Item& item = *itemAt;
        if (out->size() > kMaxStream) {
            *error = "the stream grows past 64 MiB";
            return false;
        }
        if (!item.isFrame) {
            // Bytes between frames are not slot bytes, so main data that starts early skips over
            // them.
            out->insert(out->end(), item.bytes.begin(), item.bytes.end());
            continue;
        }
        const SndMp3Frame& f = item.frame;
        // Counts from 0 and includes repeated copies, so a message can name a later number than
        // the frame has in the text.
        const std::string where = "frame " + std::to_string(frameNo++) + ": ";
        Layout l;
        if (!MakeLayout(f, &l, error)) {
            *error = where + *error;
            return false;
        }
        for (uint32_t gr = l.granules; gr < 2; ++gr)
            for (uint32_t ch = 0; ch < 2; ++ch)
                if (f.gr[gr][ch].given) {
                    *error = where + "the version has one granule";
                    return false;
                }
        if (l.channels == 1 && (f.gr[0][1].given || f.gr[1][1].given)) {
            *error = where + "a mono frame has one channel";
            return false;
        }
        // The granules are encoded before the header because the side information, which comes
        // first in the stream, states their lengths and tables.
        BitWriter main;
        SideValues side[2][2];
        for (uint32_t gr = 0; gr < l.granules; ++gr)
            for (uint32_t ch = 0; ch < l.channels; ++ch) {
                const SndMp3Granule& g = f.gr[gr][ch];
                if (f.rawMain) {
                    if (!g.sf.empty() || !g.lines.empty() || !g.count1.empty()) {
                        *error = where + "a frame with maindata takes no scale factors or lines";
                        return false;
                    }
                    // Raw data is not analysed, so a table that was not given is written as 0.
                    for (uint32_t r = 0; r < 3; ++r) side[gr][ch].tables[r] = g.tables[r] >= 0 ? uint32_t(g.tables[r]) : 0;
                } else if (!EncodeGranule(f, l, gr, ch, main, &side[gr][ch], error)) {
                    *error = where + *error;
                    return false;
                }
                // Given numbers replace the computed ones in the side information only; the coded
                // bits stay as they are.
                if (g.part23 >= 0) side[gr][ch].part23 = uint32_t(g.part23);
                if (g.bigValues >= 0) side[gr][ch].bigValues = uint32_t(g.bigValues);
            }
        // Header and side information.
        BitWriter h;
        // Eleven sync bits, the version, layer bits 1 for layer III, and a protection bit that is
        // 1 when there is no checksum.
        h.Put(0x7FF, 11);
        h.Put(f.versionBits, 2);
        h.Put(1, 2);
        h.Put(f.crc == -2 ? 1 : 0, 1);
        h.Put(l.bitrateIndex, 4);
        h.Put(l.sfIndex, 2);
        // The mode is written inside the condition, through the comma, because it must come
        // between priv and ext.
        if (!PutField(h, f.pad, 1, "pad", where, error) || !PutField(h, f.priv, 1, "priv", where, error) ||
            (h.Put(f.mode, 2), !PutField(h, f.ext, 2, "ext", where, error)) ||
            !PutField(h, f.copyright, 1, "copyright", where, error) ||
            !PutField(h, f.original, 1, "original", where, error) ||
            !PutField(h, f.emphasis, 2, "emphasis", where, error))
            return false;
        BitWriter s;
        // Each step runs only while the ones before succeeded, so error keeps the first cause. The
        // private bits take 5 or 3 bits in version 1 and 1 or 2 in the others, for mono and
        // stereo.
        bool ok = PutField(s, f.begin, l.id ? 9 : 8, "begin", where, error) &&
                  PutField(s, f.sidepriv, l.id ? (l.channels == 1 ? 5 : 3) : (l.channels == 1 ? 1 : 2), "sidepriv", where, error);
        if (l.id)
            for (uint32_t ch = 0; ok && ch < l.channels; ++ch) ok = PutField(s, f.scfsi[ch], 4, "scfsi", where, error);
        for (uint32_t gr = 0; ok && gr < l.granules; ++gr)
            for (uint32_t ch = 0; ok && ch < l.channels; ++ch) {
                const SndMp3Granule& g = f.gr[gr][ch];
                const SideValues& v = side[gr][ch];
                bool ws = WindowSwitch(g);
                ok = PutField(s, v.part23, 12, "part23", where, error) && PutField(s, v.bigValues, 9, "bigvalues", where, error) &&
                     PutField(s, g.gain, 8, "gain", where, error) && PutField(s, g.sfc, l.id ? 4 : 9, "sfc", where, error);
                s.Put(ws, 1);
                // Both branches write 22 bits, so the side information has the same length either
                // way. In version 1 a granule comes to 59 bits per channel; with stereo, 4 * 59 +
                // 9 + 3 + 8 = 256 bits, the 32 bytes of sideLen.
                if (ok && ws)
                    ok = PutField(s, g.block, 2, "block", where, error) && PutField(s, g.mixed, 1, "mixed", where, error) &&
                         PutField(s, v.tables[0], 5, "table", where, error) && PutField(s, v.tables[1], 5, "table", where, error) &&
                         PutField(s, g.subgain[0], 3, "subgain", where, error) && PutField(s, g.subgain[1], 3, "subgain", where, error) &&
                         PutField(s, g.subgain[2], 3, "subgain", where, error);
                else if (ok)
                    ok = PutField(s, v.tables[0], 5, "table", where, error) && PutField(s, v.tables[1], 5, "table", where, error) &&
                         PutField(s, v.tables[2], 5, "table", where, error) && PutField(s, g.region0, 4, "region0", where, error) &&
                         PutField(s, g.region1, 3, "region1", where, error);
                if (ok && l.id) ok = PutField(s, g.preflag, 1, "preflag", where, error);
                ok = ok && PutField(s, g.sfscale, 1, "sfscale", where, error) && PutField(s, g.count1table, 1, "count1table", where, error);
            }
        if (!ok) return false;
        s.bytes.resize(l.sideLen, 0);
        out->insert(out->end(), h.bytes.begin(), h.bytes.end());
        if (f.crc != -2) {
            uint16_t crc = uint16_t(f.crc);
            // The checksum covers the last two header bytes and then the side information,
            // starting from 0xFFFF.
            if (f.crc == -1) crc = Crc16(s.bytes.data(), s.bytes.size(), Crc16(h.bytes.data() + 2, 2, 0xFFFF));
            out->push_back(uint8_t(crc >> 8));
            out->push_back(uint8_t(crc));
        }
        out->insert(out->end(), s.bytes.begin(), s.bytes.end());
        size_t slotStart = out->size();
        // Raw data goes straight into the frame's own slot, whatever begin says, and may be
        // shorter than the slot. It is recorded with its real length and counts as fully used, so
        // a later encoded frame cannot start inside it.
        if (f.rawMain) {
            if (f.mainData.size() > size_t(l.slot)) {
                *error = where + "maindata holds " + std::to_string(f.mainData.size()) + " bytes, the slot " +
                         std::to_string(l.slot);
                return false;
            }
            out->insert(out->end(), f.mainData.begin(), f.mainData.end());
            slots.push_back({slotStart, f.mainData.size()});
            slotTotal += f.mainData.size();
            used = slotTotal;
            continue;
        }
        // The whole slot is laid out as zeros first, because this frame may fill only part of it
        // and a later one may write into the rest.
        out->resize(slotStart + size_t(l.slot), 0);
        size_t before = slotTotal;
        slots.push_back({slotStart, size_t(l.slot)});
        slotTotal += size_t(l.slot);
        // This frame's data takes slot bytes [start, start + size); bytes before the stream's
        // first slot are left out (a stream cut inside the reservoir).
        const std::vector<uint8_t>& data = main.bytes;
        // Can be negative when begin reaches back before the first slot.
        int64_t start = int64_t(before) - int64_t(f.begin);
        // While used is 0 there is no earlier data to protect. A first frame with begin=100 is
        // therefore accepted, and the first 100 bytes of its main data are left out below.
        if (used > 0 && start < int64_t(used)) {
            *error = where + "begin " + std::to_string(f.begin) + " reaches into the main data of the frame before";
            return false;
        }
        // Main data may start early but has to end inside its own slot: a slot of 381 with
        // begin=100 takes up to 481 bytes. This also keeps the index given to slotOffset below
        // slotTotal.
        if (int64_t(data.size()) > int64_t(f.begin) + l.slot) {
            *error = where + "main data of " + std::to_string(data.size()) + " bytes does not fit (slot " +
                     std::to_string(l.slot) + ", begin " + std::to_string(f.begin) + ")";
            return false;
        }
        for (size_t k = 0; k < data.size(); ++k)
            if (start + int64_t(k) >= 0) (*out)[slotOffset(size_t(start + int64_t(k)))] = data[k];
        int64_t end = start + int64_t(data.size());
        // The rest of the slot stays open to the next frame. If 300 of 381 bytes are taken, the
        // next frame may use begin up to 81.
        used = end > 0 ? size_t(end) : 0;
    }
    // Applied to the finished output, amp record included, and only ever shortens it.
    if (d.truncate >= 0 && size_t(d.truncate) < out->size()) out->resize(size_t(d.truncate));
    return true;
}

// Parsing errors name a line, building errors mostly a frame. Nothing is built when parsing fails,
// and *out is then untouched.
bool SndMp3FromText(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
    SndMp3Description d;
    return SndMp3Parse(text, &d, error) && SndMp3Build(d, out, error);
}

// Steps through the data, turning each frame found into frame, granule and maindata statements and
// everything else into bytes statements, so that SndMp3FromText can rebuild it. Main data is
// printed raw and not decoded. *text is set only on success.
bool SndMp3Dump(const uint8_t* data, size_t size, std::string* text, std::string* error) {
    std::ostringstream o;
    size_t pos = 0;
    if (size >= 11 && !std::memcmp(data, "AMP", 3)) {
        // The highest byte is converted to unsigned before the shift, which could otherwise reach
        // the sign bit.
        o << "amp " << (data[3] | data[4] << 8 | data[5] << 16 | uint32_t(data[6]) << 24) << ' '
          << (data[7] | data[8] << 8 | data[9] << 16 | uint32_t(data[10]) << 24) << '\n';
        pos = 11;
    }
    // Bytes outside frames wait here until the next frame or the end, so that a run is printed in
    // lines of 32 rather than byte by byte.
    std::vector<uint8_t> pending;
    auto flush = [&] {
        for (size_t i = 0; i < pending.size(); i += 32)
            o << "bytes " << Hex(pending.data() + i, std::min<size_t>(32, pending.size() - i)) << '\n';
        pending.clear();
    };
    static const char* const kModes[4] = {"stereo", "joint", "dual", "mono"};
    static const char* const kVersions[4] = {"2.5", "reserved", "2", "1"};
    int frames = 0;
    while (pos < size) {
        bool frame = false;
        if (pos + 4 <= size && data[pos] == 0xFF && (data[pos + 1] & 0xE0) == 0xE0) {
            uint32_t hw = uint32_t(data[pos]) << 24 | data[pos + 1] << 16 | data[pos + 2] << 8 | data[pos + 3];
            uint32_t versionBits = (hw >> 19) & 3, layer = (hw >> 17) & 3, prot = (hw >> 16) & 1;
            uint32_t bri = (hw >> 12) & 15, sfi = (hw >> 10) & 3, mode = (hw >> 6) & 3;
            uint32_t id = versionBits & 1, mpeg25 = (versionBits >> 1) ^ 1;
            uint32_t channels = mode == 3 ? 1 : 2;
            uint32_t headerLen = prot ? 4 : 6;
            uint32_t sideLen = id ? (channels == 2 ? 32 : 17) : (channels == 2 ? 17 : 9);
            // Requires layer III, a bit rate and sample rate the tables can give, and a complete
            // header and side information. Main data may be cut short by the end of the data.
            if (layer == 1 && bri != 0 && bri != 15 && sfi != 3 && pos + headerLen + sideLen <= size) {
                uint32_t rate = kMp3SampleRates[(id + 2 * mpeg25) * 4 + sfi];
                uint32_t bitrate = kMp3Bitrates[id * 15 + bri];
                uint32_t pad = (hw >> 9) & 1;
                int32_t frameBytes = int32_t(bitrate * (id ? 144 : 72) / rate + pad);
                int32_t slot = frameBytes - int32_t(headerLen + sideLen);
                if (slot >= 0) {
                    frame = true;
                    // The bytes before this frame have to be printed first to keep the order of
                    // the stream.
                    flush();
                    ++frames;
                    o << "frame " << kVersions[versionBits] << ' ' << rate << ' ' << kModes[mode] << " bitrate=" << bitrate;
                    if (pad) o << " pad=1";
                    if ((hw >> 4) & 3) o << " ext=" << ((hw >> 4) & 3);
                    if ((hw >> 8) & 1) o << " priv=1";
                    if ((hw >> 3) & 1) o << " copyright=1";
                    if ((hw >> 2) & 1) o << " original=1";
                    if (hw & 3) o << " emphasis=" << (hw & 3);
                    // The stored checksum is printed instead of auto, so a stream with a wrong one
                    // is rebuilt unchanged.
                    if (!prot) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "%02X%02X", data[pos + 4], data[pos + 5]);
                        o << " crc=" << buf;
                    }
                    BitReader r{data + pos + headerLen, sideLen};
                    uint32_t begin = r.Get(id ? 9 : 8);
                    uint32_t sidepriv = r.Get(id ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
                    o << " begin=" << begin;
                    // Fields that are 0 are mostly left out to keep the listing short.
                    if (sidepriv) o << " sidepriv=" << sidepriv;
                    if (id) {
                        uint32_t sc[2] = {0, 0};
                        for (uint32_t ch = 0; ch < channels; ++ch) sc[ch] = r.Get(4);
                        if (sc[0] || sc[1]) o << " scfsi=" << sc[0] << ',' << sc[1];
                    }
                    o << '\n';
                    for (uint32_t gr = 0; gr < (id ? 2u : 1u); ++gr)
                        for (uint32_t ch = 0; ch < channels; ++ch) {
                            o << "granule " << gr << ' ' << ch;
                            // The fields are read in stream order, the same order SndMp3Build
                            // writes them. Printing part23 and bigvalues matters because raw main
                            // data gives the builder nothing to compute them from.
                            o << " part23=" << r.Get(12);
                            o << " bigvalues=" << r.Get(9);
                            o << " gain=" << r.Get(8);
                            o << " sfc=" << r.Get(id ? 4 : 9);
                            uint32_t ws = r.Get(1);
                            if (ws) {
                                // The switch is stated explicitly because block can be 0 here, and
                                // the builder would then take it as off.
                                o << " switch=1 block=" << r.Get(2);
                                o << " mixed=" << r.Get(1);
                                // Each value is read into its own variable first, since reads
                                // within a single output expression might not happen in stream
                                // order on older language versions.
                                uint32_t t0 = r.Get(5), t1 = r.Get(5);
                                o << " tables=" << t0 << ',' << t1;
                                uint32_t g0 = r.Get(3), g1 = r.Get(3), g2 = r.Get(3);
                                o << " subgain=" << g0 << ',' << g1 << ',' << g2;
                            } else {
                                uint32_t t0 = r.Get(5), t1 = r.Get(5), t2 = r.Get(5);
                                o << " switch=0 tables=" << t0 << ',' << t1 << ',' << t2;
                                o << " region0=" << r.Get(4);
                                o << " region1=" << r.Get(3);
                            }
                            if (id) o << " preflag=" << r.Get(1);
                            o << " sfscale=" << r.Get(1);
                            o << " count1table=" << r.Get(1) << '\n';
                        }
                    size_t mainStart = pos + headerLen + sideLen;
                    // When the data ends inside the slot, only the bytes present are listed, and
                    // the builder then writes a frame that is just as short.
                    size_t mainLen = std::min(size_t(slot), size - mainStart);
                    // An empty statement still marks the frame as raw. Without it the builder
                    // would encode the granule and fill the slot with zeros.
                    if (mainLen == 0) o << "maindata\n";
                    for (size_t i = 0; i < mainLen; i += 32)
                        o << "maindata " << Hex(data + mainStart + i, std::min<size_t>(32, mainLen - i)) << '\n';
                    pos = mainStart + mainLen;
                }
            }
        }
        // Moves on by a single byte, so the next frame is found at any offset.
        if (!frame) pending.push_back(data[pos++]);
    }
    // Prints what follows the last frame.
    flush();
    // Data without a single frame is an error, even if it begins with an amp record.
    if (!frames) {
        *error = "no layer III frame found";
        return false;
    }
    *text = o.str();
    return true;
}
