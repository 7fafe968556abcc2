#include "tools/map/TrnDesc.h"

#include "Engine/Terrain/TrnApi.h"
#include "tools/map/TrnStored.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool Int(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool Ints(const std::vector<std::string>& w, size_t from, int64_t lo, int64_t hi, std::vector<int64_t>* out) {
    for (size_t i = from; i < w.size(); ++i) {
        int64_t v;
        if (!Int(w[i], lo, hi, &v)) return false;
        out->push_back(v);
    }
    return true;
}

uint32_t Lcg(uint32_t* state) {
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
        if (w.size() != 3 || !Ints(w, 1, 32, 8192, &v) || v[0] % 32 || v[1] % 32) {
            *error = "grid takes two multiples of 32 from 32 to 8192";
            return false;
        }
        d.width = uint32_t(v[0]);
        d.height = uint32_t(v[1]);
        return true;
    }
    if (k == "radius") {
        if (w.size() != 2 || !Ints(w, 1, 0, 63, &v)) return *error = "radius takes 0 to 63", false;
        d.radiusChunks = uint32_t(v[0]);
        return true;
    }
    if (k == "sun") {
        if (w.size() != 5 || !Ints(w, 1, 0, 0xFFFF, &v) || v[0] > 255 || v[2] > 255 || v[3] > 255)
            return *error = "sun takes an elevation byte, a R5G6B5 colour and two bytes", false;
        d.elevation = uint32_t(v[0]);
        d.color = uint32_t(v[1]);
        d.ambient = uint32_t(v[2]);
        d.diffuse = uint32_t(v[3]);
        return true;
    }
    if (k == "bytes" || k == "flags") {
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
    d.heights.assign(n, 0);
    d.materials.assign(n, 0);
    d.twoBit.assign(n, 0);
    const uint32_t chunks = (W / 32) * (H / 32);
    for (const auto& w : m_lines) {
        const std::string& k = w[0];
        std::vector<int64_t> v;
        if (k == "flat") {
            if (w.size() != 2 || !Ints(w, 1, -524288, 524288, &v)) return *error = "flat takes one height", false;
            for (auto& h : d.heights) h = int32_t(v[0]);
        } else if (k == "plane") {
            if (w.size() != 4 || !Ints(w, 1, -524288, 524288, &v)) return *error = "plane takes three integers", false;
            for (uint32_t y = 0; y < H; ++y)
                for (uint32_t x = 0; x < W; ++x) d.heights[size_t(y) * W + x] = int32_t(v[0] + v[1] * x + v[2] * y);
        } else if (k == "row") {
            if (w.size() != size_t(W) + 2 || !Ints(w, 1, -524288, 524288, &v) || v[0] < 0 || v[0] >= H)
                return *error = "row takes a row number and " + std::to_string(W) + " heights", false;
            for (uint32_t x = 0; x < W; ++x) d.heights[size_t(v[0]) * W + x] = int32_t(v[1 + x]);
        } else if (k == "hills") {
            if (w.size() != 3 || !Ints(w, 1, 0, 0x7FFFFFFF, &v) || v[1] > 1000)
                return *error = "hills takes a seed and a count up to 1000", false;
            uint32_t state = v[0] ? uint32_t(v[0]) : 123459876u;
            for (int64_t i = 0; i < v[1]; ++i) {
                const float cx = float(Lcg(&state) % W), cy = float(Lcg(&state) % H);
                const float radius = 4.0f + float(Lcg(&state) % 24), top = 16.0f * float(4 + Lcg(&state) % 60);
                for (uint32_t y = 0; y < H; ++y)
                    for (uint32_t x = 0; x < W; ++x) {
                        const float dx = float(x) - cx, dy = float(y) - cy;
                        const float t = 1.0f - std::sqrt(dx * dx + dy * dy) / radius;
                        if (t > 0.0f) d.heights[size_t(y) * W + x] -= 16 * int32_t(std::lround(top * t * t / 16.0f));
                    }
            }
        } else if (k == "material" || k == "twobit") {
            if (w.size() != 6 || !Ints(w, 1, 0, 8192, &v) || v[2] > W || v[3] > H || v[4] > (k == "twobit" ? 3 : 255))
                return *error = k + " takes a rectangle inside the grid and a value", false;
            for (int64_t y = v[1]; y < v[3]; ++y)
                for (int64_t x = v[0]; x < v[2]; ++x)
                    (k == "twobit" ? d.twoBit : d.materials)[size_t(y) * W + size_t(x)] = uint8_t(v[4]);
        } else if (k == "shadow" || k == "cell") {
            const size_t want = k == "shadow" ? 7 : 5;
            if (w.size() != want || !Ints(w, 1, 0, 272, &v) || v[0] >= W / 32 || v[1] >= H / 32 ||
                (k == "cell" && (v[2] >= 32 || v[3] >= 32)))
                return *error = k == "shadow" ? "shadow takes a chunk and a rectangle inside 272 x 272"
                                              : "cell takes a chunk and a cell 0 to 31",
                       false;
            d.shadows = true;
            d.masks.resize(chunks);
            d.cellMasks.resize(chunks);
            const size_t c = size_t(v[0] + v[1] * (W / 32));
            if (k == "shadow") {
                d.masks[c].resize(9248, 0);
                for (int64_t y = v[3]; y < v[5]; ++y)
                    for (int64_t x = v[2]; x < v[4]; ++x) d.masks[c][size_t(y) * 34 + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
            } else {
                d.cellMasks[c].resize(128, 0);
                d.cellMasks[c][size_t(v[3]) * 4 + size_t(v[2]) / 8] |= uint8_t(0x80 >> (v[2] % 8));
            }
        }
    }
    std::vector<uint8_t> stored;
    if (!TrnStoredBuild(d, &stored, error)) return false;
    if (encoding == 1) {
        *out = stored;
        return true;
    }
    if (encoding != 2) return *error = "a terrain block is stripped or bloated", false;
    Array<uint8_t> expanded;
    MsProgress progress(nullptr, nullptr);
    const ITerrain::TrnRect rect{0.0f, 0.0f, float(W) * 96.0f, float(H) * 96.0f};
    if (!ITerrain::TerrainExpand(rect, stored.data(), uint32_t(stored.size()), &progress, &expanded))
        return *error = "the client's expansion refused the terrain", false;
    out->assign(expanded.Data(), expanded.Data() + expanded.Count());
    return true;
}
