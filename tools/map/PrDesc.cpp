/*
 * Collects the lines of a props block and writes them as one chunk, or reads a chunk back into
 * lines. Field sorts its input into separate lists for props, keys and textures, and Finish writes
 * these as sections in a fixed order, so the order between those kinds of line does not matter;
 * only a blocker depends on the prop before it. For encoding 2 the finished Stripped bytes go
 * through the client's bloat. PrDescDump follows the same section order and gives up with an empty
 * string where the chunk departs from it.
 */
#include "tools/map/PrDesc.h"

#include "Engine/Map/PrApi.h"
#include "tools/map/DescBytes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace mapdesc;

namespace {

const char* const kEncodingNames[3] = {"raw", "stripped", "bloated"};

// The bounds come from the caller and must lie within int32_t, so that the final cast keeps the
// value.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = int32_t(v);
    return true;
}

// Overflow needs no errno check here: strtof returns infinity for "1e999", and isfinite refuses
// it.
bool ParseFloat(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (*end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// Nine significant digits are enough to tell any two floats apart, so 0.1f is written as
// 0.100000001 and reads back unchanged.
std::string Num(float f) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", double(f));
    return s;
}

} // namespace

bool PrDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    const std::string& k = w[0];
    int32_t v[8];
    if (k == "prop") {
        float p[3];
        if (w.size() != 10 || !ParseInt(w[1], 0, 65535, &v[0]) || !ParseFloat(w[2], &p[0]) ||
            !ParseFloat(w[3], &p[1]) || !ParseFloat(w[4], &p[2])) {
            *error = "prop takes MODEL X Y Z A B C SCALE FLAGS";
            return false;
        }
        // Words 5 to 9 (A B C SCALE FLAGS) land in v[1] to v[5]; v[0] already holds the model.
        for (int i = 0; i < 5; ++i)
            if (!ParseInt(w[5 + i], 0, 255, &v[1 + i])) {
                *error = "prop codes and flags are 0 to 255";
                return false;
            }
        // Finish writes the prop count in 16 bits, which sets this limit.
        if (m_props.size() == 65535) {
            *error = "a props block holds at most 65535 props";
            return false;
        }
        m_props.push_back({uint32_t(v[0]), p[0], p[1], p[2], uint32_t(v[1]), uint32_t(v[2]), uint32_t(v[3]),
                           uint32_t(v[4]), uint32_t(v[5]), {}});
        return true;
    }
    if (k == "blocker") {
        if (w.size() != 3 || !ParseInt(w[1], -32768, 32767, &v[0]) || !ParseInt(w[2], -32768, 32767, &v[1])) {
            *error = "blocker takes DX DY (-32768 to 32767)";
            return false;
        }
        // The list holds dx and dy as separate numbers, so 255 points are 510 entries. The limit
        // comes from the one-byte point count in the chunk.
        if (m_props.empty() || m_props.back().blockers.size() == 2 * 255) {
            *error = m_props.empty() ? "blocker follows its prop" : "a prop has at most 255 blocker points";
            return false;
        }
        m_props.back().blockers.push_back(v[0]);
        m_props.back().blockers.push_back(v[1]);
        return true;
    }
    if (k == "key" || k == "texture") {
        if (w.size() != 3 || !ParseInt(w[1], 0, 65535, &v[0]) || !ParseInt(w[2], 0, 65535, &v[1])) {
            *error = k + " takes two numbers 0 to 65535";
            return false;
        }
        if (k == "key") m_keys.push_back({uint32_t(v[0]), uint32_t(v[1])});
        else m_textureEntries.push_back({uint32_t(v[0]), uint32_t(v[1])});
        // An entry switches the section on by itself; the bare "textures" line is for a section
        // with no entries.
        if (k == "texture") m_textures = true;
        return true;
    }
    if (k == "textures" && w.size() == 1) {
        m_textures = true;
        return true;
    }
    if (k == "version") {
        if (w.size() != 2 || !ParseInt(w[1], 0, 255, &v[0])) {
            *error = "version takes 0 to 255";
            return false;
        }
        m_version = uint32_t(v[0]);
        return true;
    }
    *error = "'" + k + "' has no meaning in a props block";
    return false;
}

// Appends to out without clearing it. Raw and Stripped blocks get the same bytes, since only
// encoding 2 takes the path through the bloat.
bool PrDescBlock::Finish(std::vector<uint8_t>* out, std::string* error) const {
    Bytes s;
    Put32(s, PropsMagic);
    Put8(s, m_version);
    Put8(s, PropsSectionProps);
    Put16(s, uint32_t(m_props.size()));
    for (const Prop& p : m_props) {
        Put16(s, p.model);
        PutF(s, p.x), PutF(s, p.y), PutF(s, p.z);
        Put8(s, p.a), Put8(s, p.b), Put8(s, p.c), Put8(s, p.scale), Put8(s, p.flags);
        Put8(s, uint32_t(p.blockers.size() / 2));
        // The mask keeps the low 16 bits of a negative offset: -1 is stored as 0xFFFF, and the
        // dump's int16_t cast makes it -1 again.
        for (int32_t d : p.blockers) Put16(s, uint32_t(d) & 0xFFFF);
    }
    Put8(s, PropsSectionKeys);
    Put16(s, uint32_t(m_keys.size()));
    for (const auto& e : m_keys) Put16(s, e.first), Put16(s, e.second);
    if (m_textures) {
        Put8(s, PropsSectionTextures);
        Put8(s, 0);
        Put16(s, uint32_t(m_textureEntries.size()));
        for (const auto& e : m_textureEntries) Put16(s, e.first), Put16(s, e.second);
    }
    Put8(s, PropsSectionEnd);
    if (m_encoding != 2) {
        out->insert(out->end(), s.begin(), s.end());
        return true;
    }
    // Refused before the call below, so the bloat is only ever given a block without props.
    if (!m_props.empty()) {
        *error = "bloated props come from 'map bloat' (their model files are read)";
        return false;
    }
    Array<uint8_t> bloated;
    MsProgress progress(nullptr, nullptr);
    if (!Props::Bloat(s.data(), uint32_t(s.size()), nullptr, &progress, &bloated)) {
        *error = "the props do not bloat";
        return false;
    }
    out->insert(out->end(), bloated.begin(), bloated.end());
    return true;
}

std::string PrDescDump(uint32_t encoding, const uint8_t* data, size_t size) {
    if (encoding > 2) return std::string();
    std::vector<std::string> lines;
    if (encoding == 2) {
        // Only an empty Bloated chunk has a block: bloat what the block would give, compare.
        PrDescBlock empty(2);
        std::vector<uint8_t> built;
        std::string why;
        if (size < 5 || !empty.Finish(&built, &why)) return std::string();
        // The empty block was built with version 17. Taking over the chunk's own version byte lets
        // a chunk that differs only there still match, and the version line then records it.
        built[4] = data[4];
        if (built.size() == size && std::equal(built.begin(), built.end(), data))
            return std::string("props bloated\n") + (data[4] != 17 ? "  version " + std::to_string(data[4]) + "\n" : "");
        return std::string();
    }
    const uint8_t* p = data;
    const uint8_t* end = data + size;
    // Measured from the moving p, so each check covers just the bytes not yet read.
    const auto left = [&] { return size_t(end - p); };
    // The first eight bytes are the magic (0 to 3), the version (4), the section id (5) and the
    // prop count (6 and 7).
    if (left() < 8 || Get32(p) != PropsMagic || p[5] != PropsSectionProps) return std::string();
    std::string s = std::string("props ") + kEncodingNames[encoding] + "\n";
    if (p[4] != 17) s += "  version " + std::to_string(p[4]) + "\n";
    const uint32_t count = Get16(p + 6);
    p += 8;
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part of a prop: 2 bytes of model, 12 of position, 5 of codes and flags, and 1
        // for the number of blocker points.
        if (left() < 20) return std::string();
        s += "  prop " + std::to_string(Get16(p)) + " " + Num(GetF(p + 2)) + " " + Num(GetF(p + 6)) + " " +
             Num(GetF(p + 10));
        for (int k = 14; k < 19; ++k) s += " " + std::to_string(p[k]);
        s += "\n";
        const uint32_t n = p[19];
        p += 20;
        if (left() < 4u * n) return std::string();
        for (uint32_t k = 0; k < n; ++k, p += 4)
            s += "  blocker " + std::to_string(int16_t(Get16(p))) + " " + std::to_string(int16_t(Get16(p + 2))) + "\n";
    }
    if (left() < 3 || p[0] != PropsSectionKeys) return std::string();
    const uint32_t keys = Get16(p + 1);
    p += 3;
    if (left() < 4u * keys) return std::string();
    for (uint32_t k = 0; k < keys; ++k, p += 4)
        s += "  key " + std::to_string(Get16(p)) + " " + std::to_string(Get16(p + 2)) + "\n";
    if (left() >= 1 && p[0] == PropsSectionTextures) {
        if (left() < 4 || p[1] != 0) return std::string();
        const uint32_t n = Get16(p + 2);
        p += 4;
        if (left() < 4u * n) return std::string();
        if (!n) s += "  textures\n";
        for (uint32_t k = 0; k < n; ++k, p += 4)
            s += "  texture " + std::to_string(Get16(p)) + " " + std::to_string(Get16(p + 2)) + "\n";
    }
    // Just the end byte may remain; further data could not be expressed in the block's lines.
    if (left() != 1 || p[0] != PropsSectionEnd) return std::string();
    return s;
}
