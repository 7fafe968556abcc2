/*
 * Turns the lines of sound and occluders blocks into chunk payloads, and payloads back into lines.
 * Field checks one line, split into words, and appends its binary record to a growing byte vector.
 * Finish then puts the magic, version, tags and record count around those bytes, so it belongs
 * after the last Field. The two dump functions read the same layout back and return an empty
 * string at the first byte that the lines could not reproduce. Both directions rely on the same
 * offsets and record sizes, so a layout change has to be made in both.
 */
#include "tools/map/SndOccDesc.h"
#include "tools/map/DescBytes.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace mapdesc;

namespace {

const char* const kEncodingNames[3] = {"raw", "stripped", "bloated"};
constexpr uint32_t kSoundMagic = 0x6D736E64, kSoundVersion = 2;
constexpr uint32_t kOccludersMagic = 0x46554342, kOccludersVersion = 1;
// Both chunks store their record count as a u16, so one more record would wrap the count to 0.
constexpr uint32_t kMaxEntries = 65535;
constexpr uint8_t kTagEnd = 0xFF;

// Base 0 lets a word be decimal, hex or octal: 0x10 is 16 and 010 is 8. The whole word must be
// used up, and errno catches values that strtoll clamps on overflow.
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// A sound name index, or "none".
bool ParseName(const std::string& s, uint32_t* out) {
    if (s == "none") {
        *out = 0xFFFF;
        return true;
    }
    int64_t v = 0;
    // The range stops at 0xFFFE because 0xFFFF is the stored form of none.
    if (!ParseInt(s, 0, 0xFFFE, &v)) return false;
    *out = uint32_t(v);
    return true;
}

std::string Name(uint32_t index) { return index == 0xFFFF ? std::string("none") : std::to_string(index); }

bool ParseFloat(const std::string& s, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return !*end && std::isfinite(*out);
}

// The shortest text that reads back as exactly f; empty when f is not finite.
std::string Num(float f) {
    if (!std::isfinite(f)) return std::string();
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", double(f));
    float back = std::strtof(s, nullptr);
    // Compares bits rather than values, so that a negative zero must come back as negative zero.
    if (std::memcmp(&back, &f, 4) != 0) return std::string();
    return s;
}

std::string Head(const char* kind, uint32_t encoding) {
    return std::string(kind) + " " + (encoding <= 2 ? kEncodingNames[encoding] : std::to_string(encoding)) + "\n";
}

} // namespace

bool SoundDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    if (w[0] == "base") {
        if (m_base) {
            *error = "a sound block has one base line";
            return false;
        }
        // Three words are needed before w[1] and w[2] may be read; the size test comes first for
        // that reason.
        if (w.size() != 3 || !ParseName(w[1], &m_ambient) || !ParseName(w[2], &m_zone)) {
            *error = "base takes two sound name indices 0 to 65534 or none";
            return false;
        }
        m_base = true;
        return true;
    }
    if (w[0] != "region") {
        *error = "'" + w[0] + "' has no meaning in a sound block";
        return false;
    }
    uint32_t ambient = 0, zone = 0;
    int64_t v[5];
    if (w.size() != 8 || !ParseName(w[1], &ambient) || !ParseName(w[2], &zone) ||
        !ParseInt(w[3], INT32_MIN, INT32_MAX, &v[0]) || !ParseInt(w[4], INT32_MIN, INT32_MAX, &v[1]) ||
        !ParseInt(w[5], 0, UINT32_MAX, &v[2]) || !ParseInt(w[6], 0, UINT32_MAX, &v[3]) ||
        !ParseInt(w[7], 0, UINT32_MAX, &v[4])) {
        *error = "region takes two sound name indices (or none), integers X Y and radii INNER OUTER MIDDLE";
        return false;
    }
    if (++m_count > kMaxEntries) {
        *error = "a sound block holds at most 65535 regions";
        return false;
    }
    Put16(m_regions, ambient);
    Put16(m_regions, zone);
    // Each region is 2 + 2 + 5 * 4 = 24 bytes, the stride SoundDescDump uses. Negative centres are
    // stored in two's complement: -1 becomes 0xFFFFFFFF.
    for (int64_t c : v) Put32(m_regions, uint32_t(c));
    return true;
}

void SoundDescBlock::Finish(std::vector<uint8_t>* out) const {
    out->clear();
    Put32(*out, kSoundMagic);
    Put32(*out, kSoundVersion);
    Put8(*out, 0);
    Put16(*out, m_ambient);
    Put16(*out, m_zone);
    Put8(*out, 1);
    Put16(*out, m_count);
    out->insert(out->end(), m_regions.begin(), m_regions.end());
    Put8(*out, kTagEnd);
}

bool OccludersDescBlock::Field(const std::vector<std::string>& w, std::string* error) {
    if (w[0] != "occluder") {
        *error = "'" + w[0] + "' has no meaning in an occluders block";
        return false;
    }
    int64_t value = 0;
    // The words after the value must form whole triples: 14 words give (14 - 2) / 3 = 4 vertices,
    // while 13 leave a remainder of 2 and are refused. A bare value is an occluder with no
    // vertices.
    if (w.size() < 2 || (w.size() - 2) % 3 || !ParseInt(w[1], 0, UINT32_MAX, &value)) {
        *error = "occluder takes a value 0 to 0xffffffff and vertices X Y Z";
        return false;
    }
    const size_t vertices = (w.size() - 2) / 3;
    // The vertex count is written as one byte.
    if (vertices > 255) {
        *error = "an occluder holds at most 255 vertices";
        return false;
    }
    if (++m_count > kMaxEntries) {
        *error = "an occluders block holds at most 65535 occluders";
        return false;
    }
    // The record's head goes in before its coordinates are parsed, so a block is fit for Finish
    // only while every Field has returned true.
    Put8(m_occluders, uint32_t(vertices));
    Put32(m_occluders, uint32_t(value));
    for (size_t i = 2; i < w.size(); ++i) {
        float f = 0.0f;
        if (!ParseFloat(w[i], &f)) {
            *error = "'" + w[i] + "' is not a finite number";
            return false;
        }
        PutF(m_occluders, f);
    }
    return true;
}

void OccludersDescBlock::Finish(std::vector<uint8_t>* out) const {
    out->clear();
    Put32(*out, kOccludersMagic);
    Put32(*out, kOccludersVersion);
    Put8(*out, 0);
    Put16(*out, m_count);
    out->insert(out->end(), m_occluders.begin(), m_occluders.end());
    Put8(*out, kTagEnd);
}

std::string SoundDescDump(uint32_t encoding, const uint8_t* p, size_t n) {
    // An empty block is 17 bytes: 16 up to the first region and the end tag.
    if (n < 17 || Get32(p) != kSoundMagic || Get32(p + 4) != kSoundVersion || p[8] != 0 || p[13] != 1)
        return std::string();
    const uint32_t ambient = Get16(p + 9), zone = Get16(p + 11), count = Get16(p + 14);
    // An exact size match bounds all the region reads below: one region needs 17 + 24 = 41 bytes.
    if (n != 17 + size_t(count) * 24 || p[n - 1] != kTagEnd) return std::string();
    std::string s = Head("sound", encoding);
    // Two absent sounds are the block's defaults, so the base line can be left out without
    // changing the bytes.
    if (ambient != 0xFFFF || zone != 0xFFFF) s += "  base " + Name(ambient) + " " + Name(zone) + "\n";
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* r = p + 16 + 24 * k;
        // The centre is printed signed and the radii unsigned, matching the ranges that Field
        // accepts.
        s += "  region " + Name(Get16(r)) + " " + Name(Get16(r + 2)) + " " + std::to_string(int32_t(Get32(r + 4))) +
             " " + std::to_string(int32_t(Get32(r + 8))) + " " + std::to_string(Get32(r + 12)) + " " +
             std::to_string(Get32(r + 16)) + " " + std::to_string(Get32(r + 20)) + "\n";
    }
    return s;
}

std::string OccludersDescDump(uint32_t encoding, const uint8_t* p, size_t n) {
    if (n < 12 || Get32(p) != kOccludersMagic || Get32(p + 4) != kOccludersVersion || p[8] != 0)
        return std::string();
    const uint32_t count = Get16(p + 9);
    std::string s = Head("occluders", encoding);
    size_t at = 11;
    for (uint32_t k = 0; k < count; ++k) {
        if (n - at < 5) return std::string();
        const uint32_t vertices = p[at];
        s += "  occluder " + std::to_string(Get32(p + at + 1));
        at += 5;
        // Dividing the bytes left by 12, the size of a vertex, checks that all coordinates are
        // present before any is read.
        if ((n - at) / 12 < vertices) return std::string();
        for (uint32_t i = 0; i < 3 * vertices; ++i, at += 4) {
            const std::string f = Num(GetF(p + at));
            if (f.empty()) return std::string();
            s += " " + f;
        }
        s += "\n";
    }
    // Just the end tag may remain; trailing bytes would be lost in the text.
    if (n - at != 1 || p[at] != kTagEnd) return std::string();
    return s;
}
