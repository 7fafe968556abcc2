// Hand-worked bytes of the smallest terrain, stored and expanded: the map tool's encoders and
// the client's expansion and import are each checked against them, so that a fault shared by
// the tool and the client cannot pass.
#include "tests/Terrain/TrnTestSupport.h"
#include "tools/map/MapDesc.h"

using namespace ITerrain;

namespace {

// Bytes from hex words; "zN" stands for N zero bytes.
TrnBytes Worked(std::initializer_list<const char*> parts) {
    TrnBytes out;
    for (const char* p : parts) {
        std::string s(p);
        if (s[0] == 'z') {
            out.insert(out.end(), size_t(std::stoul(s.substr(1))), 0);
            continue;
        }
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            if (s[i] == ' ') {
                --i;
                continue;
            }
            out.push_back(uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
        }
    }
    return out;
}

// 32 x 32 cells, every height 0, one material, no light: "terrain ENC / grid 32 32 / sun 0 0 0 0".
const char kDesc[] = "  grid 32 32\n  sun 0 0 0 0\n";

TrnBytes ChunkOf(const std::string& encoding) {
    TrnBytes file;
    std::string error;
    bool fileError = false;
    EXPECT_TRUE(MapDescBuild("terrain " + encoding + "\n" + kDesc, "", &file, &error, &fileError)) << error;
    // The container: "ffqt", type, then the one chunk's id and size.
    return TrnBytes(file.begin() + 13, file.end());
}

} // namespace

TEST(TrnGoldenTest, TheStoredSmallestTerrain) {
    const TrnBytes worked = Worked({
        "34118287", "11000000",          // magic, version 17
        "00", "80600000", "00", "0000", "00", "00", // header: packed word (format 2, spacing 96)
        "01",                            // heights: one block
        "0000", "0000", "00",            // DC base 0, width 1; escape base 0, width 1
        "00",                            // count width 1 bit
        "80 00 20 00",                   // counts: one code of length 1; symbol 512
        "z128",                          // 64 sub-blocks of 16 zero bits
        "02", "z1024",                   // material indices
        "04", "0120",                    // byte table: count 1, width 1 (001), value 0
        "05", "0120",                    // flag table
        "03", "z256",                    // two-bit grid
        "ff",                            // end
    });
    EXPECT_EQ(ChunkOf("stripped"), worked);
}

TEST(TrnGoldenTest, TheExpandedSmallestTerrain) {
    const TrnBytes worked = Worked({
        "34118287", "11000000",
        "00", "1a000000", "20000000", "20000000", "00000000", "00000000", "0000", "00000000", "00000000",
        "01", "00100000", "z4096",       // heights, one block of f32 0
        "02", "00040000", "z1024",       // material indices
        "04", "02000000", "0100",        // byte table
        "05", "02000000", "0100",        // flag table
        "03", "00010000", "z256",        // two-bit grid
        "09", "00040000", "z1024",       // intensity: the light is level with the ground
        "07", "84000000", "00000000", "z128", // one chunk: no mask, zero cell mask
        "ff", "00000000",                // end
    });
    const TrnBytes bloated = ChunkOf("bloated");
    EXPECT_EQ(bloated, worked);
    // The client's import takes the worked bytes as the values described.
    CTerrain* t = TrnImport(worked, 32, 32);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 32u);
    EXPECT_EQ(*t->map.heights.At(32, 32), 0.0f);
    EXPECT_EQ(t->tex.elevation, 0.0f);
    EXPECT_EQ(t->tex.ambient, 0.01f);
    EXPECT_EQ(t->map.shadows.At(0, 0).length, 0u);
    TerrainDestroy(t);
}
