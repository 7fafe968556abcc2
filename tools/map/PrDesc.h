// PrDesc: the props block of the map description language, the Props chunk (type 4) in its
// Stripped form. A bloated block is expanded here with the client's own bloat, which reads the
// props' model files: so it may hold no prop lines (bloated chunks with props come from
// 'map bloat' of a map whose model files are in the archive).
//
//   props ENC                 the Props chunk; lines:
//     prop MODEL X Y Z A B C SCALE FLAGS   a prop: model name index, position, angle codes,
//                             scale code and flags (codes and flags 0 to 255)
//     blocker DX DY           a blocker point of the last prop (-32768 to 32767, relative)
//     key KEY PROP            a key and the prop it names
//     texture PROP NAME       a replacement texture (adds the texture section)
//     textures                the texture section even without entries
//     version N               the header's version byte (default 17)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PrDescBlock {
public:
    explicit PrDescBlock(uint32_t encoding) : m_encoding(encoding) {}
    // One line of the block; false with the reason.
    bool Field(const std::vector<std::string>& words, std::string* error);
    // The chunk payload; false with the reason.
    bool Finish(std::vector<uint8_t>* out, std::string* error) const;

private:
    struct Prop {
        uint32_t model;
        float x, y, z;
        uint32_t a, b, c, scale, flags;
        std::vector<int32_t> blockers; // dx, dy pairs
    };
    uint32_t m_encoding;
    uint32_t m_version = 17;
    bool m_textures = false;
    std::vector<Prop> m_props;
    std::vector<std::pair<uint32_t, uint32_t>> m_keys;
    std::vector<std::pair<uint32_t, uint32_t>> m_textureEntries;
};

// The props block that builds exactly the chunk's bytes, or empty (a Bloated chunk is dumped
// only when it holds no props and no pathing).
std::string PrDescDump(uint32_t encoding, const uint8_t* data, size_t size);
