// Content of a player composite for window tests, in the cps and model tools' languages:
// composite data for profession 1, race 0, sex 0 (a skeleton, an empty face and hair, four
// base parts of components 3 to 6 and a kind-19 item of component 1), the skeleton, and the
// text of a piece model textured from the armour composite texture (blit slot 1).
#pragma once

#include <cstdint>
#include <string>

namespace cpswindow {

// File ids: skeleton 520; base parts 530 to 560 with textures 730 to 760; the item 570 with
// texture 770 and dye mask 771.
inline const char kData[] = R"(races 1
list 0 1 1 1
list 0 1 11 2
list 0 1 13 3
list 0 1 3 4
list 0 1 5 5
list 0 1 6 6
list 0 1 4 7
record 0 0 0
record 0 1 0 0=520
record 11 1 0
record 13 1 0
record 3 1 0 0=530 1=730
record 5 1 0 0=540 1=740
record 6 1 0 0=550 1=750
record 4 1 0 0=560 1=760
record 19 1 0 0=570 1=770 2=771
)";
constexpr uint32_t kItemComposite = 8;

inline const char kSkeleton[] = R"(animation
  signature 0x4C41
  flags 0x1
  palette 0x0
  bone 0 0 0 flags=0x0
  bone 0 0 0 flags=0x1
  sequence 1 0 100000 0 0 0 0
end
)";

// A piece of `vertices` vertices (positions, uvs into the armour texture and triangle indices
// as the model language writes them, each starting with a space), every normal up.
inline std::string ArmourPiece(const std::string& positions, const std::string& uvs, const std::string& indices,
                               uint32_t vertices) {
    std::string normals;
    for (uint32_t i = 0; i < vertices; ++i) normals += " 0 0 -1";
    return "names 3003 armour.tga\n"
           "geometry\n"
           "  signature 0x4C41\n"
           "  blit 1\n"
           "  texgroup 0 1 0 0\n"
           "    texref 1 0 0 0 0 2\n"
           "  geoset material=0\n"
           "    positions" + positions + "\n"
           "    normalv" + normals + "\n"
           "    texsets 1\n"
           "    uv" + uvs + "\n"
           "    indices" + indices + "\n"
           "    groups " + std::to_string(vertices / 2) + ":1 " + std::to_string(vertices / 2) + ":1\n"
           "    bones 0 1\n"
           "  end\n"
           "end\n";
}

} // namespace cpswindow
