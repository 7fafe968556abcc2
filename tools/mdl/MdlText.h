// MdlText: the description language of the mdl tool, and the dump of a stored model file in the
// same language (a dump builds the same file again), plus a readable listing of expanded streams.
// Plain functions, no state.
//
// One statement per line; '#' starts a comment; numbers are decimal, 0x hex or floats.
//   type 2|5                           chunk-file type (default 2)
//   geometry ... end                   chunk 3000:
//     version N | reserved A B | flags X (extra section flags, e.g. 0x1 for matrix indices)
//     signature X | vissignature X | blit N | modelflags X | targets T1 T2
//     texgroup FLAGS SORT VALUE KIND   a texture group; its references follow:
//       texref FLAGS COORD SLOT OP NAME [BLIT]   (BLIT on every reference when 'blit' is not 0)
//     material FLAGS NAME VALUE        a binary material; its references, controllers, values follow:
//       matref FLAGS NAME [BLIT] | controller WORD0 WORD1 NAME | value WORD0 WORD1
//     materials G B C GR BR V         the header's counts given directly (texture groups, binary
//                                      materials, controllers, group references, material references,
//                                      value entries), with the tables as 'section 0' bytes
//     light TYPE R G B INTENSITY RANGE0 RANGE1 [HEX]   one light (HEX: its 12 copied bytes)
//     visobject KIND:INDEX ...         one visibility object list
//     lightanim LIGHT RESERVED, then its keys (times in seconds): lcolor TIME R G B |
//       lintensity TIME VALUE | lrange0 TIME VALUE | lrange1 TIME VALUE
//     hitindices I ... | hitpositions X Y Z ...                  one hit-test mesh
//     emitter HEX88 | layer HEX80 | obstacle HEX16 VALUE TYPE      emitter records as their bytes
//     lightning HEX48 | lsource HEX24 | ltarget HEX16               lightning records
//     streak HEX16 | endpoint HEX84                                 streaks and their endpoints
//     secondary WORD, then secpositions X Y Z ... | secindices I ...   one secondary mesh
//     cloth [material=N] [flags=X] [bending=N] [texsets=N] [locked=N] [copied=X] [extra=X] ... end
//       sets SIZE ... | refs BONE ... | vertexsets SET ... | positions X Y Z ... | uv U V ...
//       indices I ... | pin BONE [HEX] | weight VERTEX BYTE      one stored cloth record
//     section FLAG HEX...              a section's stored bytes, count words included (FLAG 0:
//                                      the two material tables); HEX may continue on "+ HEX..." lines
//     geoset [flags=X] [material=N] ... end
//       positions X Y Z ...            one triple per vertex
//       normals W ... | tangents W ... | binormals W ...   packed words (x16 | y16 << 16)
//       normalv X Y Z ...              unit vectors packed by the tool
//       texsets N | uv U V ...         texture sets and their pairs, set after set
//       indices I ... | groups COUNT:BONES ... | bones B ... | seams V K0 K1 ...
//   animation ... end                  chunk 3001:
//     version N | reserved X | flags X | signature X | vissignature X | collision X
//     impostor F | attach X | scale F | palette X
//     bounds SLOT RADIUS TOP BOTTOM | link KEY X Y Z BONE VISIBILITY | event TIME KIND
//     bone PX PY PZ [flags=X]          then its keys: t TIME X Y Z | r TIME WX WY WZ | s TIME X Y Z
//                                      (rotations as three angle words, 0-65535 over -pi..pi)
//     sequence ID START END FIRST END INFO LOOP
//     sound ORDER SEQUENCE VARIANT NAME RANGE H1 H2 H3 | soundpos HEX     sound effects, positions
//     texanims WORD | texanim BX BY BZ FLAGS KEY, then its keys: tt TIME X Y Z | ts TIME X Y Z
//     vistrack W0 W2 VALUE ... | boneset W0 W1 W2 BONE ... | eventpair WORD FIRST SECOND
//     track color|a|b|c|d ID TIME:HEX ...   colour tracks and key tables (values 4, 4, 4, 1, 16 bytes)
//     section FLAG HEX...              any other section, count words included
//   names CHUNK NAME ...               a name list chunk (3003, 3004, 3008, 3009)
//   animfiles NAME ...                 chunk 3005
//   pathing PLANE FLAGS LINK LINKPLANE X Y Z   one pathing vertex of chunk 3002 (the model's
//                                      outlines and walkable planes, model space)
//   chunk ID HEX...                    any other chunk as bytes
#pragma once

#include "tools/mdl/MdlBuild.h"

#include <string>

struct MdlDescription {
    uint32_t type = 2;
    std::map<uint32_t, MdlBytes> chunks;
};

// False with "line N: cause".
bool MdlParse(const std::string& text, MdlDescription* out, std::string* error);
MdlBytes MdlBuildDescription(const MdlDescription& d);
// The description of a stored file (an expanded stream is listed as MdlList does); false with
// the cause when it is not a well-formed one.
bool MdlDump(const uint8_t* data, size_t size, std::string* text, std::string* error);
// A readable listing of an expanded stream (2 or 11); false when it is not a chunk file.
bool MdlList(const uint8_t* data, size_t size, std::string* text, std::string* error);
