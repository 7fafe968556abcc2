// MapDesc: map files from a text description, and the description of a map file. Its own
// writer and reader of the format (only the base library's name hash is shared, for the
// identity mask), so that the files it writes check the client's readers rather than repeat
// them.
//
// A description is a list of blocks, one chunk each, written in the order given. Lines that
// start with '#' are comments. Numbers are decimal or 0x hex; ENC is raw, stripped, bloated
// or 0 to 15; TYPE is a chunk type 0 to 0xFFFFFF.
//   file ID                  the map's file id: the packed name the identity words are
//                            masked with
//   riff N                   the container type (default 3, the client form)
//   header ENC               the Header chunk; lines: magic X, version N
//   params ENC               Map Parameters; lines: rect MINX MINY MAXX MAXY, flags X,
//                            identity A B C D (masked with the file's name), stored A B C D
//                            (as stored)
//   mission ENC              lines: eye X Y Z, target X Y Z, point 0|1 X Y HEADING VALUE
//                            (integers, heading -128 to 127), point 2 X Y (floats)
//   light ENC                lines: lamp X Y Z RANGEA RANGEB COLOUR INTENSITY (colour
//                            0xRRGGBB, intensity code 0 to 255)
//   locations ENC            lines: section 0|1, then loc X Y SIZE ANGLE (stripped: size
//                            0 to 65535 and angle 0 to 255; otherwise floats); the end
//                            section is added
//   path ENC                 the Path chunk (tools/map/PathDesc.h)
//   collision ENC            the Collision chunk; lines: polygon X Y FLAGS X Y FLAGS ...
//                            (integers; flags 1 and 2 make the edge to the next vertex a
//                            portal open on that side; up to 255 vertices a polygon)
//   sight stripped           the Stripped Sight chunk (header and end; no lines)
//   deps TYPE ENC            a dependency sub-chunk; lines: dep ID (packed file name),
//                            dep-text TEXT (a name as written, printable ASCII)
//   visdata, water, shore, cubemap ENC   the VisData, Water, Shore and CubeMap chunks
//                            (SceneDesc.h)
//   environment ENC          the Environment chunk (EnvDesc.h)
//   raw TYPE ENC [deps]      a chunk of bytes; lines: hex BYTES, from PATH
//   chunk ID                 a chunk of any id; lines as raw
//   trailing HEX             bytes after the last chunk
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds the file. On failure: error is "line N: ..." (or a file problem with fileError set).
bool MapDescBuild(const std::string& text, const std::string& folder, std::vector<uint8_t>* out, std::string* error,
                  bool* fileError);
// Describes a map file; false with the reason when it is not a chunk container.
bool MapDescDump(const uint8_t* data, size_t size, std::string* text, std::string* error);
