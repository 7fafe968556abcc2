// Tests: Path chunks written with the map tool's path block, and a map of their sections for
// tests that damage one field.
#pragma once

#include "Engine/Map/PathApi.h"
#include "Engine/Services/MsChunk.h"
#include "tools/map/PathDesc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace PathChunkTest {

using Bytes = std::vector<uint8_t>;

// The chunk a path block gives ("path ENC" is not part of the text).
inline Bytes Chunk(const std::string& text, uint32_t encoding = 2) {
    PathDescBlock block;
    std::istringstream in(text);
    std::string line, error;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) w.push_back(word);
        if (w.empty()) continue;
        EXPECT_TRUE(block.Field(encoding, w, &error)) << error << ": " << line;
    }
    Bytes out;
    EXPECT_TRUE(block.Finish(encoding, &out, &error)) << error;
    return out;
}

inline PathContext* Load(const Bytes& chunk) {
    static const uint32_t kIdentity[4] = {0x11, 0x22, 0x33, 0x44};
    return PathLoad(kIdentity, MsEncodingBloated, chunk.data(), uint32_t(chunk.size()), nullptr);
}

// Where each section's payload lies: (plane, tag) for the plane runs, (-1, tag) for the others.
struct Sections {
    std::map<std::pair<int, uint32_t>, std::pair<size_t, size_t>> at; // payload offset, length
    size_t Offset(int plane, uint32_t tag) const { return at.at({plane, tag}).first; }
    size_t Length(int plane, uint32_t tag) const { return at.at({plane, tag}).second; }
};

inline uint32_t Get32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline void Set32(Bytes* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}
inline void Set16(Bytes* b, size_t at, uint32_t v) {
    (*b)[at] = uint8_t(v);
    (*b)[at + 1] = uint8_t(v >> 8);
}
inline void SetF(Bytes* b, size_t at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Set32(b, at, bits);
}

inline Sections Map(const Bytes& b) {
    Sections s;
    size_t at = 12;
    auto next = [&](int plane) {
        const uint32_t tag = b[at], len = Get32(b, at + 1);
        s.at[{plane, tag}] = {at + 5, len};
        at += 5 + len;
        return tag;
    };
    next(-1); // seed points
    next(-1); // planes
    at = s.Offset(-1, 8);
    const uint32_t planes = Get32(b, at);
    at += 4;
    for (uint32_t p = 0; p < planes; ++p)
        for (int k = 0; k < 10; ++k) next(int(p));
    while (at < b.size() && next(-1) != 255) {
    }
    return s;
}

// The chunk with a section's whole payload replaced (its length field follows).
inline Bytes Replace(const Bytes& b, size_t offset, size_t length, const Bytes& payload) {
    Bytes out(b.begin(), b.begin() + long(offset));
    Set32(&out, offset - 4, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), b.begin() + long(offset + length), b.end());
    return out;
}

// A walled square of the ground, 2000 units across, around the origin.
constexpr const char kGround[] =
    "stamp 3\n"
    "seed 0 0\n"
    "wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
    "checksum built\n";

// The ground and three prop planes: planes 1 (prop 5) and 3 (prop 7) join at x = 0 by
// portals of pair id 4; plane 2 (prop 5) stands alone.
constexpr const char kProps[] =
    "seed -500 0\n"
    "wall -1000 -1000 1000 -1000 1000 1000 -1000 1000\n"
    "plane 5\n"
    "portal 0 -200 0 200 3 4 0\n"
    "line 0 200 400 200 400 -200 0 -200\n"
    "seed 300 0\n"
    "plane 5\n"
    "wall 1000 0 1400 0 1400 400 1000 400\n"
    "seed 1200 200\n"
    "plane 7\n"
    "portal 0 -200 0 200 1 4 0\n"
    "line 0 200 -400 200 -400 -200 0 -200\n"
    "seed -300 0\n"
    "checksum built\n";

} // namespace PathChunkTest
