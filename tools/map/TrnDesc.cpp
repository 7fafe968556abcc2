/*
 * Builds terrain chunks from the lines of a terrain block and writes such chunks back as lines.
 * Field stores settings at once but only queues the drawing lines, and Finish replays those in
 * order on a zeroed grid, builds the stored form and, for the bloated encoding, runs it through
 * the client's expansion. TrnDescDump expands a stripped chunk first, so that both encodings are
 * read from one sectioned form. Its text is returned only if Rebuilds, which feeds it to a new
 * block, gets the same bytes again; anything the lines cannot express therefore ends in an empty
 * string.
 */
#include "tools/map/TrnDesc.h"

#include "Engine/Terrain/TrnApi.h"
#include "Engine/Terrain/TrnCodecShadow.h"
#include "tools/map/TrnStored.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts decimal, 0x hex and leading-zero octal, and refuses a word with trailing characters or a
// value outside lo to hi.
bool Int(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Applies one range to all the words from index from onwards, so callers pass the widest range and
// then narrow single values themselves. Results are appended, which makes v[0] the word after the
// keyword when from is 1.
bool Ints(const std::vector<std::string>& w, size_t from, int64_t lo, int64_t hi, std::vector<int64_t>* out) {
    for (size_t i = from; i < w.size(); ++i) {
        int64_t v;
        if (!Int(w[i], lo, hi, &v)) return false;
        out->push_back(v);
    }
    return true;
}

// A multiplicative generator: the product is taken in 64 bits before the modulus, as it does not
// fit in 32. A state of 0 would stay 0. The same seed gives the same hills on each run.
uint32_t StepLcg(uint32_t* state) {
    *state = uint32_t((uint64_t(*state) * 48271u) % 2147483647u);
    return *state;
}

} // namespace

TrnDescBlock::TrnDescBlock() : m_desc(new TrnStoredDesc()) {}
TrnDescBlock::~TrnDescBlock() = default;

bool TrnDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    const std::string& k = w[0];
    TrnStoredDesc& d = *m_desc;
    std::vector<int64_t> v;
    if (k == "grid") {
        // Terrain is stored in chunks of 32 x 32 cells, so both sides must be whole chunks.
        if (w.size() != 3 || !Ints(w, 1, 32, 8192, &v) || v[0] % 32 || v[1] % 32) {
            *error = "grid takes two multiples of 32 from 32 to 8192";
            return false;
        }
        d.width = uint32_t(v[0]);
        d.height = uint32_t(v[1]);
        return true;
    }
    if (k == "radius") {
        // The comma expression sets the message and then returns false; the same form is used for
        // the other errors below. The limit of 63 matches the six bits the stored header has for
        // the radius.
        if (w.size() != 2 || !Ints(w, 1, 0, 63, &v)) return *error = "radius takes 0 to 63", false;
        d.radiusChunks = uint32_t(v[0]);
        return true;
    }
    if (k == "sun") {
        // The shared range is that of the 16-bit colour; the three byte values are held to 255
        // separately.
        if (w.size() != 5 || !Ints(w, 1, 0, 0xFFFF, &v) || v[0] > 255 || v[2] > 255 || v[3] > 255)
            return *error = "sun takes an elevation byte, a R5G6B5 colour and two bytes", false;
        d.elevation = uint32_t(v[0]);
        d.color = uint32_t(v[1]);
        d.ambient = uint32_t(v[2]);
        d.diffuse = uint32_t(v[3]);
        return true;
    }
    if (k == "bytes" || k == "flags") {
        // The keyword counts as a word, so 256 words are 255 values, the most a one-byte count can
        // hold. A line without values gives an empty list, and a repeated line replaces the
        // earlier one.
        if (w.size() > 256 || !Ints(w, 1, 0, 127, &v)) return *error = k + " takes up to 255 values below 128", false;
        auto& t = k == "bytes" ? d.materialBytes : d.materialFlags;
        t.assign(v.begin(), v.end());
        return true;
    }
    if (k == "shadows") {
        if (w.size() != 1) return *error = "shadows takes nothing", false;
        d.shadows = true;
        return true;
    }
    if (k == "specular") {
        // Only the first value is an integer, so a two-word copy goes to Ints and the four numbers
        // are parsed as floats below.
        if (w.size() != 6 || !Ints(std::vector<std::string>{w[0], w[1]}, 1, 0, 255, &v))
            return *error = "specular takes a byte and four numbers", false;
        d.specular = true;
        d.specularByte = uint8_t(v[0]);
        for (int i = 0; i < 4; ++i) {
            char* end = nullptr;
            const float f = std::strtof(w[2 + i].c_str(), &end);
            if (*end || !std::isfinite(f)) return *error = "'" + w[2 + i] + "' is not a finite number", false;
            d.specularValues[i] = f;
        }
        return true;
    }
    static const char* const kLater[] = {"flat", "plane", "row", "hills", "material", "twobit", "shadow", "cell"};
    // These lines depend on the grid size, which a later grid line may still change. They are kept
    // as words, and mistakes in their values are reported by Finish instead of here.
    for (const char* l : kLater)
        if (k == l) {
            m_lines.push_back(w);
            return true;
        }
    *error = "'" + k + "' has no meaning in a terrain block";
    return false;
}

bool TrnDescBlock::Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error) {
    TrnStoredDesc& d = *m_desc;
    const uint32_t W = d.width, H = d.height;
    const size_t n = size_t(W) * H;
    // Cells that no line touches stay 0, which is why the dump can leave out zero materials and
    // two-bit values.
    d.heights.assign(n, 0);
    d.materials.assign(n, 0);
    d.twoBit.assign(n, 0);
    const uint32_t chunks = (W / 32) * (H / 32);
    // Order matters: flat, plane and row overwrite what came before, while hills change the
    // heights already there.
    for (const auto& w : m_lines) {
        const std::string& k = w[0];
        std::vector<int64_t> v;
        if (k == "flat") {
            if (w.size() != 2 || !Ints(w, 1, -524288, 524288, &v)) return *error = "flat takes one height", false;
            for (auto& h : d.heights) h = int32_t(v[0]);
        } else if (k == "plane") {
            if (w.size() != 4 || !Ints(w, 1, -524288, 524288, &v)) return *error = "plane takes three integers", false;
            // For example, plane 100 2 -3 gives the cell at x 4, y 5 the height 100 + 8 - 15 = 93.
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) d.heights[size_t(y) * W + x] = int32_t(v[0] + v[1] * x + v[2] * y);
        } else if (k == "row") {
            // The words are the keyword, the row number and W heights, so a grid 32 wide needs 34.
            // The range passed to Ints is that of heights, hence the separate check of the row
            // number.
            if (w.size() != size_t(W) + 2 || !Ints(w, 1, -524288, 524288, &v) || v[0] < 0 || v[0] >= H)
                return *error = "row takes a row number and " + std::to_string(W) + " heights", false;
            for (uint32_t x = 0; x < W; ++x) d.heights[size_t(v[0]) * W + x] = int32_t(v[1 + x]);
        } else if (k == "hills") {
            if (w.size() != 3 || !Ints(w, 1, 0, 0x7FFFFFFF, &v) || v[1] > 1000)
                return *error = "hills takes a seed and a count up to 1000", false;
            // Seed 0 is replaced because the generator could not leave it.
            uint32_t state = v[0] ? uint32_t(v[0]) : 123459876u;
            for (int64_t i = 0; i < v[1]; ++i) {
                // Each hill takes four draws in a fixed order: centre x, centre y, radius, top.
                // Reordering them would change the terrain a seed gives. The radius is 4 to 27
                // cells and the top 64 to 1008 in steps of 16.
                const float cx = float(StepLcg(&state) % W), cy = float(StepLcg(&state) % H);
                const float radius = 4.0f + float(StepLcg(&state) % 24), top = 16.0f * float(4 + StepLcg(&state) % 60);
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const float dx = float(x) - cx, dy = float(y) - cy;
                        // t is 1 at the centre and 0 at the radius, and its square shapes the
                        // slope. Each hill subtracts a multiple of 16: with top 64 and t 0.5, 64 *
                        // 0.25 / 16 is 1, so the cell drops by 16. Overlapping hills add up.
                        const float t = 1.0f - std::sqrt(dx * dx + dy * dy) / radius;
                        if (t > 0.0f) d.heights[size_t(y) * W + x] -= 16 * int32_t(std::lround(top * t * t / 16.0f));
                    }
            }
        } else if (k == "material" || k == "twobit") {
            // The values are left, top, right, bottom and the value to paint. Right and bottom are
            // exclusive and so may equal the grid size; 0 0 2 1 5 paints two cells with 5. A
            // rectangle with no extent paints nothing.
            if (w.size() != 6 || !Ints(w, 1, 0, 8192, &v) || v[2] > W || v[3] > H || v[4] > (k == "twobit" ? 3 : 255))
                return *error = k + " takes a rectangle inside the grid and a value", false;
            for (int64_t y = v[1]; y < v[3]; ++y)
                for (int64_t x = v[0]; x < v[2]; ++x)
                    (k == "twobit" ? d.twoBit : d.materials)[size_t(y) * W + size_t(x)] = uint8_t(v[4]);
        } else if (k == "shadow" || k == "cell") {
            const size_t want = k == "shadow" ? 7 : 5;
            // A chunk's mask is 272 texels square, and the shared limit of 272 suits the exclusive
            // right and bottom edges. A cell position is an index and must stay below 32.
            if (w.size() != want || !Ints(w, 1, 0, 272, &v) || v[0] >= W / 32 || v[1] >= H / 32 ||
                (k == "cell" && (v[2] >= 32 || v[3] >= 32)))
                return *error = k == "shadow" ? "shadow takes a chunk and a rectangle inside 272 x 272"
                                              : "cell takes a chunk and a cell 0 to 31",
                       false;
            d.shadows = true;
            // One entry per chunk, left empty until a line names that chunk. Resizing again for a
            // later line keeps the masks already drawn.
            d.masks.resize(chunks);
            d.cellMasks.resize(chunks);
            // Chunks are numbered along the rows: on a grid 64 wide, chunk 1 1 is 1 + 1 * 2 = 3.
            const size_t c = size_t(v[0] + v[1] * (W / 32));
            if (k == "shadow") {
                // A row of 272 bits is 34 bytes, and 34 * 272 is 9248. The leftmost texel is the
                // highest bit, so x 10 is bit 0x20 of byte 1. Bits are only ever set, so
                // overlapping rectangles merge.
                d.masks[c].resize(9248, 0);
                for (int64_t y = v[3]; y < v[5]; ++y)
                    for (int64_t x = v[2]; x < v[4]; ++x) d.masks[c][size_t(y) * 34 + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                // One bit per cell, 4 bytes per row and 32 rows, with the same highest-bit-first
                // order.
                d.cellMasks[c].resize(128, 0);
                d.cellMasks[c][size_t(v[3]) * 4 + size_t(v[2]) / 8] |= uint8_t(0x80 >> (v[2] % 8));
            }
        }
    }
    std::vector<uint8_t> stored;
    // The stored form is built for either encoding, because the expansion below takes it as input.
    if (!TrnStoredBuild(d, &stored, error)) return false;
    if (encoding == 1) {
        *out = stored;
        return true;
    }
    if (encoding != 2) return *error = "a terrain block is stripped or bloated", false;
    Array<uint8_t> expanded;
    MsProgress progress(nullptr, nullptr);
    // A cell is 96 units wide, so a chunk spans 32 * 96 = 3072. TrnDescDump has to pass a
    // rectangle of the same scale.
    const ITerrain::TrnRect rect{0.0f, 0.0f, float(W) * 96.0f, float(H) * 96.0f};
    if (!ITerrain::TerrainExpand(rect, stored.data(), uint32_t(stored.size()), &progress, &expanded))
        return *error = "the client's expansion refused the terrain", false;
    out->assign(expanded.Data(), expanded.Data() + expanded.Count());
    return true;
}

namespace {

// Assembles bytes singly, because sections follow one another without padding and their values may
// lie at any address.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float LeF(const uint8_t* p) {
    const uint32_t v = Le32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}
// Nine significant digits are enough to read a finite float back exactly. A value that is not
// finite gives text that Field refuses, so the dump then comes out empty.
std::string NumF(float f) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(f));
    return b;
}

// Lines for runs of equal non-zero values along the rows of a w x h grid (value(x, y)).
template <typename F>
void Runs(const char* word, uint32_t w, uint32_t h, F value, std::string* s) {
    // Each run is one row high with an exclusive end: the row 0 0 5 5 5 0 gives one line from 2 to
    // 5 with value 5. Zero runs are skipped because Finish starts from zeros.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w;) {
            const uint32_t v = value(x, y);
            uint32_t e = x + 1;
            while (e < w && value(e, y) == v) ++e;
            if (v)
                *s += std::string("  ") + word + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                      std::to_string(e) + " " + std::to_string(y + 1) + " " + std::to_string(v) + "\n";
            x = e;
        }
}

// Takes the lines without the opening terrain line, which Field would refuse. Each line must end
// in a newline, as the search for the line's end relies on it.
bool Rebuilds(uint32_t encoding, const std::string& lines, const uint8_t* data, size_t size) {
    TrnDescBlock block;
    std::string error;
    size_t at = 0;
    while (at < lines.size()) {
        const size_t end = lines.find('\n', at);
        std::vector<std::string> words;
        size_t p = at;
        while (p < end) {
            while (p < end && lines[p] == ' ') ++p;
            const size_t q = lines.find(' ', p);
            // The next space may lie in a later line or not exist at all, so the word is cut at
            // the end of the line.
            const size_t stop = q < end ? q : end;
            if (stop > p) words.push_back(lines.substr(p, stop - p));
            p = stop;
        }
        if (!words.empty() && !block.Field(words, &error)) return false;
        at = end + 1;
    }
    std::vector<uint8_t> out;
    return block.Finish(encoding, &out, &error) && out.size() == size && std::memcmp(out.data(), data, size) == 0;
}

} // namespace

std::string TrnDescDump(uint32_t encoding, const uint8_t* data, size_t size) {
    if (encoding != 1 && encoding != 2) return std::string();
    std::vector<uint8_t> expanded;
    uint32_t radius = 0, elevation = 0, color = 0, ambient = 0, diffuse = 0;
    if (encoding == 1) {
        // The 18 bytes are the magic and version, the tag 0 and the nine header bytes read below.
        if (size < 18 || Le32(data) != 0x87821134 || data[8] != 0) return std::string();
        const uint32_t word = Le32(data + 9);
        radius = word & 63;
        elevation = data[13];
        color = uint32_t(data[14]) | uint32_t(data[15]) << 8;
        ambient = data[16];
        diffuse = data[17];
        // The sizes are held as chunks less one, the width in the top byte and the height in the
        // next. For 0x01000005 the grid is 64 x 32 and the radius 5.
        const uint32_t w = ((word >> 24) + 1) * 32, h = (((word >> 16) & 255) + 1) * 32;
        Array<uint8_t> out;
        MsProgress progress(nullptr, nullptr);
        // Limits the grid to 16777216 cells, such as 4096 x 4096, before the expansion is asked to
        // produce its output.
        if (uint64_t(w) * h > 0x1000000 ||
            !ITerrain::TerrainExpand({0, 0, float(w) * 96.0f, float(h) * 96.0f}, data, uint32_t(size), &progress, &out))
            return std::string();
        expanded.assign(out.Data(), out.Data() + out.Count());
    } else {
        expanded.assign(data, data + size);
    }
    // The sections of the expanded form, in order.
    const uint8_t* e = expanded.data();
    const size_t n = expanded.size();
    if (n < 8 || Le32(e) != 0x87821134 || Le32(e + 4) != 17) return std::string();
    std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> sections;
    for (size_t at = 8; at < n;) {
        if (n - at < 5) return std::string();
        const uint32_t len = Le32(e + at + 1);
        // Compared with the bytes left, so that a huge length cannot overflow a sum.
        if (len > n - at - 5) return std::string();
        sections.push_back({e[at], {at + 5, len}});
        at += 5 + len;
    }
    // Tag 3 occurs twice, here for the two-bit values and again as the optional ninth section, so
    // sections are told apart by position and not by tag alone.
    static const uint32_t kTags[] = {0, 1, 2, 4, 5, 3, 9, 7};
    if (sections.size() < 9 || sections.size() > 10) return std::string();
    for (size_t i = 0; i < 8; ++i)
        if (sections[i].first != kTags[i]) return std::string();
    auto payload = [&](size_t i) { return e + sections[i].second.first; };
    if (sections[0].second.second != 26) return std::string();
    const uint8_t* head = payload(0);
    const uint32_t w = Le32(head), h = Le32(head + 4);
    if (!w || !h || w % 32 || h % 32 || w > 8192 || h > 8192) return std::string();
    if (encoding == 2) {
        // The expanded header's values must be those a stored header gives.
        const float r = LeF(head + 8), angle = LeF(head + 12), am = LeF(head + 18), di = LeF(head + 22);
        // The expanded header holds the radius in units: 15360 is 5 chunks of 3072. Multiplying
        // back refuses a distance that is not a whole number of chunks.
        radius = uint32_t(r / 3072.0f);
        if (float(radius) * 3072.0f != r || radius > 63) return std::string();
        bool found[3] = {false, false, false};
        // Runs all 256 byte values through the multiplication and looks for an exact match,
        // instead of dividing and rounding. A float that no byte yields has no sun line, so the
        // dump fails.
        for (uint32_t b = 0; b < 256; ++b) {
            if (!found[0] && float(b) * 282.74335f * 0.000021872265f == angle) elevation = b, found[0] = true;
            if (!found[1] && float(b) * 0.0078431377f == am) ambient = b, found[1] = true;
            if (!found[2] && float(b) * 0.0078431377f == di) diffuse = b, found[2] = true;
        }
        if (!found[0] || !found[1] || !found[2]) return std::string();
        color = uint32_t(head[16]) | uint32_t(head[17]) << 8;
    }
    const size_t cells = size_t(w) * h;
    // Heights take four bytes a cell, materials one and two-bit values a quarter. With the sizes
    // fixed here, the reads below stay inside their sections.
    if (sections[1].second.second != cells * 4 || sections[2].second.second != cells ||
        sections[5].second.second != cells / 4)
        return std::string();
    // Cells are stored chunk by chunk, 1024 to a chunk, and by rows within it. On a grid 64 wide,
    // x 33 y 1 is 1024 + 32 + 1 = 1057.
    auto blockIndex = [w](uint32_t x, uint32_t y) {
        return (size_t(y / 32) * (w / 32) + x / 32) * 1024 + (y % 32) * 32 + x % 32;
    };
    std::string s = "terrain " + std::string(encoding == 1 ? "stripped" : "bloated") + "\n";
    s += "  grid " + std::to_string(w) + " " + std::to_string(h) + "\n";
    s += "  radius " + std::to_string(radius) + "\n";
    s += "  sun " + std::to_string(elevation) + " " + std::to_string(color) + " " + std::to_string(ambient) + " " +
         std::to_string(diffuse) + "\n";
    const uint8_t* heights = payload(1);
    for (uint32_t y = 0; y < h; ++y) {
        s += "  row " + std::to_string(y);
        for (uint32_t x = 0; x < w; ++x) {
            const float f = LeF(heights + blockIndex(x, y) * 4);
            // Heights must be whole and within the range that row accepts. The first test also
            // catches NaN and the second infinity.
            if (f != std::floor(f) || std::fabs(f) > 524288.0f) return std::string();
            s += " " + std::to_string(int32_t(f));
        }
        s += "\n";
    }
    const uint8_t* materials = payload(2);
    Runs("material", w, h, [&](uint32_t x, uint32_t y) { return uint32_t(materials[blockIndex(x, y)]); }, &s);
    for (size_t t = 3; t <= 4; ++t) {
        const uint8_t* p = payload(t);
        // The section is a count byte and that many values; the test for an empty section must
        // precede the read of the count.
        if (sections[t].second.second < 1 || sections[t].second.second != size_t(p[0]) + 1) return std::string();
        s += t == 3 ? "  bytes" : "  flags";
        for (uint32_t k = 0; k < p[0]; ++k) s += " " + std::to_string(p[1 + k]);
        s += "\n";
    }
    const uint8_t* two = payload(5);
    Runs("twobit", w, h,
         [&](uint32_t x, uint32_t y) {
             // A chunk takes 256 bytes, 8 per row, with the leftmost cell in the lowest bits,
             // unlike the shadow masks. Cell x 5 is in byte 1, shifted by 2.
             const size_t at = (size_t(y / 32) * (w / 32) + x / 32) * 256 + (y % 32) * 8 + (x % 32) / 4;
             return uint32_t(two[at] >> (2 * (x % 4))) & 3u;
         },
         &s);
    // Shadows: each chunk's mask as runs of shadowed texels, and its cell bits.
    const uint8_t* sp = payload(7);
    const uint8_t* spEnd = sp + sections[7].second.second;
    const uint32_t chunks = (w / 32) * (h / 32);
    std::vector<uint8_t> mask(9248);
    for (uint32_t c = 0; c < chunks; ++c) {
        if (spEnd - sp < 4) return std::string();
        const uint32_t len = Le32(sp);
        sp += 4;
        // Each chunk's record is a length, that many bytes of compressed mask and 128 bytes of
        // cell bits. Both parts are checked together before either is read.
        if (uint64_t(spEnd - sp) < uint64_t(len) + 128) return std::string();
        const std::string cx = std::to_string(c % (w / 32)), cy = std::to_string(c / (w / 32));
        // A length of 0 means the chunk has no mask, but its cell bits still follow.
        if (len) {
            if (!ITerrain::ShadowDecompress(len, sp, mask.data(), 272, 34, 272)) return std::string();
            for (uint32_t y = 0; y < 272; ++y)
                for (uint32_t x = 0; x < 272;) {
                    const uint32_t v = (mask[y * 34 + x / 8] >> (7 - x % 8)) & 1u;
                    uint32_t end = x + 1;
                    while (end < 272 && ((mask[y * 34 + end / 8] >> (7 - end % 8)) & 1u) == v) ++end;
                    if (v)
                        s += "  shadow " + cx + " " + cy + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                             std::to_string(end) + " " + std::to_string(y + 1) + "\n";
                    x = end;
                }
        }
        sp += len;
        for (uint32_t j = 0; j < 32; ++j)
            for (uint32_t i = 0; i < 32; ++i)
                if ((sp[j * 4 + i / 8] >> (7 - i % 8)) & 1u)
                    s += "  cell " + cx + " " + cy + " " + std::to_string(i) + " " + std::to_string(j) + "\n";
        sp += 128;
    }
    if (sections.size() == 10) {
        // The optional section is one byte and four floats, 17 in all, and the end section must
        // come after it.
        if (sections[8].first != 3 || sections[8].second.second != 17 || sections[9].first != 255) return std::string();
        const uint8_t* p = payload(8);
        s += "  specular " + std::to_string(p[0]) + " " + NumF(LeF(p + 1)) + " " + NumF(LeF(p + 5)) + " " +
             NumF(LeF(p + 9)) + " " + NumF(LeF(p + 13)) + "\n";
    } else if (sections[8].first != 255) {
        return std::string();
    }
    // A stored chunk may or may not have held its shadow section.
    const std::string body = s.substr(s.find('\n') + 1);
    // The shadow and cell lines already turn the section on. If there are none, the text is tried
    // as it stands and then with an explicit shadows line, and the version whose bytes match is
    // returned.
    if (Rebuilds(encoding, body, data, size)) return s;
    if (Rebuilds(encoding, body + "  shadows\n", data, size)) return s + "  shadows\n";
    return std::string();
}
