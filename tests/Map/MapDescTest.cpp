// The map tool's description language: a dump of any file it can read builds the same bytes
// again, whatever the file holds (seeded mutations of whole maps), and descriptions that
// cannot be built name the line.
#include "MapTestSupport.h"
#include "tests/support/HvFuzz.h"

namespace {

// Dump and build are checked as inverses. A mutated map that the dump refuses is passed over,
// since the promise covers readable files only; any text that does come out must build, and must
// give the very bytes it was made from, damage included.
TEST(MapDescTest, DumpsOfMutatedMapsBuildTheSameBytes) {
    const MapBytes samples[] = {MapFromDesc(MapSampleDesc("bloated")), MapFromDesc(MapSampleDesc("stripped"))};
    HvFuzz fuzz(0xd5);
    for (const MapBytes& sample : samples) {
        for (uint32_t i = 0; i < fuzz.Iterations(300); ++i) {
            SCOPED_TRACE(fuzz.Describe(i));
            const MapBytes m = fuzz.Mutate(sample);
            std::string text, error;
            if (!MapDescDump(m.data(), m.size(), &text, &error)) continue;
            MapBytes again;
            bool fileError = false;
            ASSERT_TRUE(MapDescBuild(text, std::string(), &again, &error, &fileError)) << error << "\n" << text;
            ASSERT_EQ(again, m) << text;
        }
    }
}

TEST(MapDescTest, ErrorsNameTheLine) {
    struct Case {
        const char* desc;
        const char* error;
    };
    const Case cases[] = {
        {"header bloated\n  version x\n", "line 2: 'x' is not a 32-bit number"},
        {"params bloated\n  identity 1 2 3 4\n", "line 1: identity needs the file id"},
        {"mission bloated\n  point 3 1 2\n", "line 2: point takes a list 0 to 2 first"},
        {"mission bloated\n  point 0 1 2 200 4\n", "line 2: point 0|1 takes integers"},
        {"locations stripped\n  loc 1 2 3 4\n", "line 2: loc comes after a section line"},
        {"locations stripped\n  section 0\n  loc 1 2 65536 4\n", "line 3: loc takes X Y, a size 0 to 65535"},
        {"raw 0x1000000 bloated\n", "line 1: '0x1000000' is not a chunk type"},
        {"raw 1 sideways\n", "line 1: 'sideways' is not an encoding"},
        {"deps 1 raw\n  dep 0\n", "line 2: dep takes a file id"},
        {"deps 1 raw\n  dep-text caf\xc3\xa9\n", "line 2: dep-text takes printable ASCII"},
        {"frobnicate\n", "line 1: unknown statement 'frobnicate'"},
        {"light raw\n  lamp 1 2 3 4 5 0x1000000 1\n", "line 2: lamp takes integers"},
        {"raw 3 raw\n  hex 0g\n", "line 2: '0g' is not whole hex bytes"},
        {"header raw\n  rect 1 2 3 4\n", "line 2: 'rect' has no meaning in a header block"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        MapBytes out;
        std::string error;
        // Set to the opposite of the expected result, so the check below proves that the call
        // itself cleared it.
        bool fileError = true;
        EXPECT_FALSE(MapDescBuild(c.desc, std::string(), &out, &error, &fileError));
        EXPECT_FALSE(fileError);
        // Calling rfind with position 0 tests for a prefix, so the table may hold just the start
        // of a longer message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

} // namespace
