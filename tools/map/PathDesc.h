// PathDesc: the path block of the map description language.
//
//   path ENC                 the Path chunk: stripped (what a map's author ships) or bloated
//                            (built by the client's path map builder and bloat handlers from
//                            the planes described); lines:
//     stamp N                the header stamp (default 1)
//     seed X Y               on the ground: a seed point of the chunk (and of the ground's
//                            build); on a prop's plane: a seed of that plane's build
//     checksum X [B]         the Stripped checksum (stripped: and its unused byte B); also
//                            "checksum built", the value the built data has (stripped: the
//                            whole map is expanded once by the client's own build to learn it)
//   bloated only:
//     rect MINX MINY MAXX MAXY   the map rectangle of the obstacle grid (default -3072 -3072
//                            3072 3072)
//     plane PROP             starts the next plane, a walkable plane of prop PROP (the lines
//                            before the first plane line describe the ground, plane 0)
//     wall X Y X Y ...       a closed outline of walls through three or more points
//     line X Y X Y ...       an open line of walls through two or more points
//     portal X1 Y1 X2 Y2 OTHER PAIR SIDES  a portal edge toward plane OTHER with pair id PAIR
//                            and side flags SIDES (0 to 3)
//     props N ...            the prop list as given (default: 0, then each plane's prop)
//     obstacle X Y R         an obstacle circle
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PathDescData;

class PathDescBlock {
public:
    PathDescBlock();
    ~PathDescBlock();
    // One line of the block; false with the reason.
    bool Field(uint32_t encoding, const std::vector<std::string>& words, std::string* error);
    // The chunk payload in the encoding (1 or 2); false with the reason.
    bool Finish(uint32_t encoding, std::vector<uint8_t>* out, std::string* error);
    // "checksum built" was asked for.
    bool ChecksumBuilt() const;

private:
    std::unique_ptr<PathDescData> m_data;
};

// The path block that builds exactly a Stripped chunk's bytes, or empty.
std::string PathDescDump(uint32_t encoding, const uint8_t* data, size_t size);
// Comment lines describing a Bloated chunk (stamp, counts of each plane, prop list, obstacle
// grid and circles, checksum, stale byte), or a comment saying where it stops making sense.
std::string PathDescNotes(const uint8_t* data, size_t size);
