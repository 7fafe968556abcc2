// SndOccDesc: the sound and occluders blocks of the map description language, the Sound chunk
// (type 18) and the Occluders chunk (type 21). Both chunks keep their sections in the one-byte
// tag form whatever their encoding label, as the client reads them.
//
//   sound ENC                the Sound chunk; without lines: no base sounds and no regions
//     base AMBIENT ZONE      the base sounds: indices into the map's dependency names, or none
//     region AMBIENT ZONE X Y INNER OUTER MIDDLE
//                            a region: its two sounds (as above), its centre (integers) and its
//                            inner, outer and middle radii (0 to 0xffffffff, written as given:
//                            the client skips a region whose radii are out of order)
//   occluders ENC            the Occluders chunk; without lines: no occluders
//     occluder VALUE X Y Z ...   an occluder: its value and 0 to 255 vertices (numbers; the
//                            client uses only those with 4 vertices)
//
// Sound bytes: "dnsm", u32 2, tag 0, u16 AMBIENT ZONE, tag 1, u16 count, per region u16
// AMBIENT ZONE, s32 X Y, u32 INNER OUTER MIDDLE, tag 0xff.
// Occluders bytes: "BCUF", u32 1, tag 0, u16 count, per occluder u8 vertices, u32 VALUE and
// f32 X Y Z per vertex, tag 0xff.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SoundDescBlock {
public:
    // One line of the block; false with the reason.
    bool Field(const std::vector<std::string>& words, std::string* error);
    // The chunk payload.
    void Finish(std::vector<uint8_t>* out) const;

private:
    uint32_t m_ambient = 0xFFFF, m_zone = 0xFFFF;
    bool m_base = false;
    std::vector<uint8_t> m_regions;
    uint32_t m_count = 0;
};

class OccludersDescBlock {
public:
    bool Field(const std::vector<std::string>& words, std::string* error);
    void Finish(std::vector<uint8_t>* out) const;

private:
    std::vector<uint8_t> m_occluders;
    uint32_t m_count = 0;
};

// The block that builds exactly the chunk's bytes, or empty.
std::string SoundDescDump(uint32_t encoding, const uint8_t* data, size_t size);
std::string OccludersDescDump(uint32_t encoding, const uint8_t* data, size_t size);
