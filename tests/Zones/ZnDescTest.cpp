// The zones block of the map tool: stripped and bloated chunks with their dependency lists, and
// the dump that rebuilds them.
#include "Base/rtl/Random.h"
#include "Engine/Zones/ZnData.h"
#include "tools/map/MapDesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds map files from one zones text in both encodings and checks that the two agree with each
// other, with the client's own expansion and with a dump that is built again. Build fills the
// encoding into the text, and Chunks splits the resulting file so that a test can reach one
// payload. The last two tests feed in a zone the client refuses and files with flipped bits.
const char* const kZones = R"(riff 3
zones ENC
  rect 0 0 6144 6144
  def 0 Meadow
  layer 2 5 1 0.5 0.25 1
  model grass.dds 0.5 0
  model clover.dds 1 0
  layer 0 40 5 1 0.1 0
  model rock.mdl 1 3
  def 7
  layer 1 120 8 0.2 0.5 4
  model oak.mdl 1 0
  texture 1 4
  texture 0 3
  texture 1 9
  zone 1 3 32768 100.5 100.5 100.5 900.25 700 900.25 700 100.5
  zone 7 200 0 2000 2000 2000 3000 3000 3000
)";

struct Chunk {
    uint32_t id;
    std::vector<uint8_t> bytes;
};

// Skips the five-byte file header, then reads an id and a payload size of four bytes each before
// every payload. The size must fit the rest of the file. Fewer than eight bytes at the end are
// ignored.
std::vector<Chunk> Chunks(const std::vector<uint8_t>& file) {
    std::vector<Chunk> out;
    size_t at = 5;
    while (at + 8 <= file.size()) {
        uint32_t id, n;
        std::memcpy(&id, &file[at], 4);
        std::memcpy(&n, &file[at + 4], 4);
        out.push_back({id, std::vector<uint8_t>(file.begin() + at + 8, file.begin() + at + 8 + n)});
        at += 8 + n;
    }
    return out;
}

// A failed build is only recorded and the output returned as it is, because the ASSERT macros
// cannot be used in a function that returns a value.
std::vector<uint8_t> Build(const std::string& encoding) {
    std::string text = kZones;
    text.replace(text.find("ENC"), 3, encoding);
    std::vector<uint8_t> out;
    std::string error;
    bool fileError = false;
    EXPECT_TRUE(MapDescBuild(text, std::string(), &out, &error, &fileError)) << error;
    return out;
}

TEST(ZonesDesc, StrippedAndBloatedChunksCarryTheirModelNames) {
    const std::vector<Chunk> stripped = Chunks(Build("stripped"));
    const std::vector<Chunk> bloated = Chunks(Build("bloated"));
    ASSERT_EQ(2u, stripped.size());
    ASSERT_EQ(2u, bloated.size());
    // Bits 28 and up tell the encodings apart, 1 for stripped and 2 for bloated, and 0x1000000
    // marks the dependency list.
    EXPECT_EQ(3u | (1u << 28), stripped[0].id);
    EXPECT_EQ(3u | 0x1000000u | (1u << 28), stripped[1].id);
    EXPECT_EQ(3u | (2u << 28), bloated[0].id);
    // The tool's bloated chunk is the client's expansion of its stripped one.
    Array<uint8_t> expanded;
    const Rect map = {0, 0, 6144, 6144};
    ASSERT_EQ(1u, ZnBloat(map, 0, uint32_t(stripped[0].bytes.size()), stripped[0].bytes.data(), &expanded));
    // The sizes must match before memcmp, which would otherwise read past the shorter buffer.
    ASSERT_EQ(bloated[0].bytes.size(), expanded.Count());
    EXPECT_EQ(0, std::memcmp(bloated[0].bytes.data(), expanded.Data(), expanded.Count()));
    // The dependency list names the models in order.
    std::wstring deps;
    const std::vector<uint8_t>& d = stripped[1].bytes;
    // The names follow a five-byte header as 16-bit units, low byte first.
    for (size_t i = 5; i + 1 < d.size(); i += 2) deps.push_back(wchar_t(d[i] | d[i + 1] << 8));
    deps.push_back(0);
    // The explicit length keeps the embedded nulls: 10 + 11 + 9 + 8 units for the names with their
    // terminators, and one more for the null pushed above.
    EXPECT_EQ(std::wstring(L"grass.dds\0clover.dds\0rock.mdl\0oak.mdl\0\0", 39), deps);
    const wchar_t* cursor = deps.c_str();
    CZoneSystem* s = ZnImport(map, 0, uint32_t(bloated[0].bytes.size()), bloated[0].bytes.data(), &cursor);
    ASSERT_TRUE(s);
    EXPECT_EQ(2u, s->pop.Zones().Count());
    EXPECT_EQ(7u, s->pop.Zones()[1]->defId);
    // The second zone line has 0 as its third number, which loads as this altitude.
    EXPECT_EQ(-25000.0f, s->pop.Zones()[1]->altitude);
    // Clover is listed twice: its first size (code 4) stays.
    EXPECT_EQ(32u, s->models.FindTexture(L"clover.dds")->height);
    EXPECT_EQ(16u, s->models.FindTexture(L"grass.dds")->height);
    EXPECT_EQ(2u, s->models.Textures().Count());
    ZnFreeSystem(s);
}

TEST(ZonesDesc, DumpsRebuildTheSameFile) {
    for (const char* encoding : {"stripped", "bloated"}) {
        const std::vector<uint8_t> file = Build(encoding);
        std::string text, error;
        ASSERT_TRUE(MapDescDump(file.data(), file.size(), &text, &error)) << error;
        EXPECT_NE(std::string::npos, text.find(std::string("zones ") + encoding)) << text;
        // The dump prints a dash for the model's name, since the names stand in the dependency
        // list, printed as dep-text.
        EXPECT_NE(std::string::npos, text.find("model - 0.5 0")) << text;
        EXPECT_NE(std::string::npos, text.find("dep-text oak.mdl")) << text;
        if (std::string(encoding) == "bloated") {
            EXPECT_NE(std::string::npos, text.find("#   1111")) << text;
        }
        std::vector<uint8_t> again;
        bool fileError = false;
        ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error << "\n" << text;
        EXPECT_EQ(file, again) << encoding;
    }
}

TEST(ZonesDesc, AChunkTheClientRefusesIsNotWritten) {
    std::string text = kZones;
    text.replace(text.find("ENC"), 3, "bloated");
    // The id changes from 7, which a def line carries, to 9, which none does.
    text.replace(text.find("zone 7 200"), 10, "zone 9 200");
    std::vector<uint8_t> out;
    std::string error;
    bool fileError = false;
    EXPECT_FALSE(MapDescBuild(text, std::string(), &out, &error, &fileError));
    EXPECT_NE(std::string::npos, error.find("zones:")) << error;
}

TEST(ZonesDesc, DumpingDamagedChunksNeverFails) {
    Rng rng;
    // The fixed seed gives the same damage in every run, so the round number in a failure message
    // is enough to find the case again.
    rng.Seed(606, 1);
    for (const char* encoding : {"stripped", "bloated"}) {
        const std::vector<uint8_t> file = Build(encoding);
        for (int round = 0; round < 300; ++round) {
            std::vector<uint8_t> bad = file;
            // Damage only the Zones chunk (its payload starts after the container and chunk headers).
            for (int k = 0; k < 2; ++k) bad[13 + rng.Next() % uint32_t(std::min<size_t>(120, bad.size() - 13))] ^= uint8_t(1u << (rng.Next() % 8));
            std::string text, error;
            ASSERT_TRUE(MapDescDump(bad.data(), bad.size(), &text, &error)) << error;
            // Whatever it prints builds the same file again.
            std::vector<uint8_t> again;
            bool fileError = false;
            ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error << "\n" << text;
            EXPECT_EQ(bad, again) << encoding << " " << round;
        }
    }
}

} // namespace
