// The map file: the header check, dependency sub-chunks, the chunk table's treatment of
// present, absent and later chunk types, the chunk report, expansion from Stripped to Bloated
// and progress by chunk type.
#include "Base/rtl/LeBytes.h"
#include "Base/rtl/Riff.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapTest.h"
#include "MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include <cmath>
#include <cstring>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_map_file_test {

namespace {

// Loads a map held in memory in the client's form, with a progress tracker that has no callback.
// The result is null when the load fails; otherwise the caller owns the record and hands it to
// MapDestroy. The default name is the one the expected log lines quote.
MapRecord* Load(const MapBytes& b, const wchar_t* name = L"test.map") {
    MsProgress progress(nullptr, nullptr);
    return MapLoadFromMemory(MapFormClient, name, 0, uint32_t(b.size()), b.data(), &progress);
}

// Every chunk of a file: id -> bytes.
std::vector<std::pair<uint32_t, MapBytes>> Chunks(const MapBytes& b) {
    std::vector<std::pair<uint32_t, MapBytes>> out;
    // The first 5 bytes are the container header. Each chunk is then an id and a size, 4 bytes
    // each, and its payload.
    for (size_t at = 5; at + 8 <= b.size();) {
        uint32_t id = LeLoad32(&b[at]), n = LeLoad32(&b[at + 4]);
        out.push_back({id, MapBytes(b.begin() + at + 8, b.begin() + at + 8 + n)});
        // Chunks follow one another without padding, even after an odd size such as the 41 bytes
        // of Map Parameters.
        at += 8 + n;
    }
    return out;
}

class MapFileTest : public testing::Test {
protected:
    void SetUp() override { MapRecorder::Install(); }
    void TearDown() override { MapRecorder::Remove(); }
};

TEST_F(MapFileTest, AWholeClientMapLoadsWithEveryChunkType) {
    MapRecord* r = Load(MapFromDesc(MapSampleDesc("bloated")));
    ASSERT_NE(r, nullptr);
    // A rectangle made by the create step would start at 0 here, so these values prove that the
    // chunk itself was read.
    EXPECT_EQ(r->params.rect.left, -3072.0f);
    EXPECT_EQ(r->params.rect.right, 6144.0f);
    ASSERT_NE(r->mission, nullptr);
    ASSERT_NE(r->light, nullptr);
    ASSERT_NE(r->locations, nullptr);
    EXPECT_EQ(r->locations->lists[0].Count(), 1u);
    EXPECT_EQ(r->light->lights.Count(), 1u);
    MapDestroy(r);
}

// A chunk is looked up by type and encoding together, so a header in the Stripped encoding counts
// as missing, just like none at all. One that is found but has a wrong magic or too few bytes is
// reported as corrupt, and a wrong version has a message of its own.
TEST_F(MapFileTest, HeaderChecks) {
    struct Case {
        const char* what;
        std::string header; // the header block, or empty for none
        const wchar_t* line; // expected log line part
    };
    const Case cases[] = {
        {"no Header chunk", "", L"Map 'test.map' missing chunk 'Header Bloated Data'"},
        {"wrong magic", "header bloated\n  magic 0x39871125\n", L"Map 'test.map' corrupt chunk 'Header Bloated Data'"},
        {"version 4", "header bloated\n  version 4\n", L"Map incorrect header version (found 4, expected 3)"},
        {"seven bytes", "raw 0 bloated\n  hex 24118739030000\n", L"corrupt chunk 'Header Bloated Data'"},
        {"a Stripped header only", "header stripped\n", L"missing chunk 'Header Bloated Data'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string desc = MapSampleDesc("bloated");
        // The sample's own header is cut out and the case's block takes its place at the front.
        // The text must be present, because erase throws when find returns npos.
        desc.erase(desc.find("header bloated\n"), strlen("header bloated\n"));
        HvLogLines log;
        EXPECT_EQ(Load(MapFromDesc(c.header + desc)), nullptr);
        EXPECT_EQ(HvLogLines::Count(c.line), 1u);
    }
}

TEST_F(MapFileTest, AbsentChunksAreCreatedOrMissing) {
    // Mission, Locations, Map Parameters and Light are made by their create callbacks.
    std::string desc = "header bloated\n" + MapLaterChunks("bloated", false);
    MapRecord* r = Load(MapFromDesc(desc));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->params.rect.left, 0.0f); // created from a zero map size
    EXPECT_EQ(r->mission->lists[2].Count(), 1u);
    EXPECT_EQ(r->light->records.Count(), 0u);
    MapDestroy(r);
    // A chunk type without a create callback (the header): its absence fails the load.
    std::string noHeader = desc;
    noHeader.erase(noHeader.find("header bloated\n"), strlen("header bloated\n"));
    HvLogLines log;
    EXPECT_EQ(Load(MapFromDesc(noHeader)), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Map 'test.map' missing chunk 'Header Bloated Data'"), 1u);
}

// The 16 bytes are far below the 41 the reader needs. Since the chunk is there, the refusal fails
// the load; falling back to the create step is for absent chunks.
TEST_F(MapFileTest, ABareRectangleFailsTheLoadAsCorrupt) {
    std::string desc = MapSampleDesc("bloated");
    const size_t at = desc.find("params bloated");
    desc.erase(at, desc.find("mission bloated") - at);
    HvLogLines log;
    EXPECT_EQ(Load(MapFromDesc("raw 12 bloated\n  hex 00000000000000000000404500004045\n" + desc)), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Map 'test.map' corrupt chunk 'Map Parameters Bloated Data'"), 1u);
}

TEST_F(MapFileTest, ReportsNamePackedFilesByTheirId) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x1234, name);
    HvLogLines log;
    // The final 1 selects the Dependencies wording instead of Data, and a packed name is printed
    // as its id in six hex digits.
    MapChunkReport(name, L"corrupt", MapChunkParams, MapEncodingStripped, 1);
    ASSERT_EQ(HvLogLines::Lines().size(), 1u);
    EXPECT_NE(HvLogLines::Lines()[0].find(L"Map '0x001234' corrupt chunk 'Map Parameters Stripped Dependencies'"),
              std::wstring::npos);
}

TEST_F(MapFileTest, OnlyContainerTypesOneAndThreeAreMaps) {
    std::string desc = MapSampleDesc("bloated");
    for (int type : {0, 2, 4, 8}) {
        SCOPED_TRACE(type);
        HvLogLines log;
        EXPECT_EQ(Load(MapFromDesc("riff " + std::to_string(type) + "\n" + desc)), nullptr);
        EXPECT_EQ(HvLogLines::Count(L"Map 'test.map' is not a valid riff type"), 1u);
    }
    // Type 1 loads with the same chunks that types 0, 2, 4 and 8 were refused with, so the
    // container type alone decides.
    MapRecord* r = Load(MapFromDesc("riff 1\n" + desc));
    EXPECT_NE(r, nullptr);
    MapDestroy(r);
}

// Builds a dependency sub-chunk: the signature low byte first, a version byte, then the units as
// 2-byte values. Terminators are not added, so a caller can leave one out or double it to get an
// unusual list.
MapBytes Deps(const std::vector<uint16_t>& units, uint32_t signature = MapDepsSignature, uint8_t version = 1) {
    MapBytes b = {uint8_t(signature), uint8_t(signature >> 8), uint8_t(signature >> 16), uint8_t(signature >> 24),
                  version};
    for (uint16_t u : units) {
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
    }
    return b;
}

// Names are zero-terminated and hold 1 to 259 characters, which with the terminator fills 260. A
// bad header or name fails the whole list and appends nothing, not even the good 'a' before the
// empty name. An unfinished name or a stray byte at the end is just dropped, and the call
// succeeds.
TEST_F(MapFileTest, DependencySubChunks) {
    std::vector<uint16_t> long259(259, 'a'), long260(260, 'b');
    long259.push_back(0);
    long260.push_back(0);
    struct Case {
        const char* what;
        MapBytes bytes;
        uint32_t ok;
        std::wstring names; // what is appended
        const wchar_t* line;
    };
    const Case cases[] = {
        {"header only: no names", Deps({}), 1, L"", nullptr},
        {"four bytes", MapBytes{0x30, 0x98, 0x93, 0x29}, 0, L"", L"MapPath: Invalid size"},
        {"two names", Deps({'a', 0, 'b', 'c', 0}), 1, std::wstring(L"a\0bc\0", 5), nullptr},
        {"the old signature", Deps({'x', 0}, MapDepsSignatureOld), 1, std::wstring(L"x\0", 2), nullptr},
        {"a wrong signature", Deps({'x', 0}, 0x12345678), 0, L"",
         L"MapPath: Invalid signature (expected 29939830, found 12345678)"},
        {"version 2", Deps({'x', 0}, MapDepsSignature, 2), 0, L"", L"MapPath: Invalid version (found 2, expected 1)"},
        {"an empty name", Deps({'a', 0, 0}), 0, L"", L"MapPath: Invalid filename ''"},
        {"a name of 260 characters", Deps(long260), 0, L"", L"MapPath: Invalid filename 'bbb"},
        {"a name of 259 characters", Deps(long259), 1, std::wstring(259, L'a') + L'\0', nullptr},
        {"a trailing name without its end", Deps({'a', 0, 'b', 'c'}), 1, std::wstring(L"a\0", 2), nullptr},
        {"an odd byte at the end", [] { MapBytes b = Deps({'a', 0}); b.push_back('z'); return b; }(), 1,
         std::wstring(L"a\0", 2), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Array<wchar_t> out;
        out.Add(L'k'); // what was there stays
        HvLogLines log;
        EXPECT_EQ(MapDepsRead(uint32_t(c.bytes.size()), c.bytes.data(), &out), c.ok);
        EXPECT_EQ(std::wstring(out.Data() + 1, out.Count() - 1), c.names);
        if (c.line) {
            EXPECT_EQ(HvLogLines::Count(c.line), 1u);
        } else {
            EXPECT_TRUE(HvLogLines::Lines().empty());
        }
    }
}

TEST_F(MapFileTest, DependenciesWriteTheirNamesWithTerminators) {
    // The input list ends with an empty name. That last zero is not written, and the reader would
    // refuse it as an empty name: 5 header bytes, 6 for ab and 4 for c give the 15 expected.
    std::wstring list(L"ab\0c\0\0", 6);
    Array<uint8_t> out;
    MapDepsWrite(list.data(), &out);
    const MapBytes expect = {0x30, 0x98, 0x93, 0x29, 1, 'a', 0, 'b', 0, 0, 0, 'c', 0, 0, 0};
    ASSERT_EQ(out.Count(), expect.size());
    EXPECT_EQ(0, memcmp(out.Data(), expect.data(), expect.size()));
}

// Two lines are logged: the dependency reader gives the cause, and the load then names the chunk
// it belongs to. Four bytes are one short of the header.
TEST_F(MapFileTest, DependencyFailuresFailTheLoadAsDependencies) {
    std::string desc = MapSampleDesc("bloated");
    HvLogLines log;
    EXPECT_EQ(Load(MapFromDesc(desc + "raw 7 bloated deps\n  hex 30989329\n")), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"MapPath: Invalid size"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Map 'test.map' corrupt chunk 'Mission Bloated Dependencies'"), 1u);
    // Exactly five bytes: no names, the load goes on.
    MapRecord* r = Load(MapFromDesc(desc + "raw 7 bloated deps\n  hex 3098932901\n"));
    EXPECT_NE(r, nullptr);
    MapDestroy(r);
}

// Expansion of the sample map: Stripped chunks become Bloated, Locations are converted,
// other chunks and dependency lists are copied, and the result loads.
TEST_F(MapFileTest, BloatConvertsAStrippedMap) {
    const MapBytes stripped = MapFromDesc(MapSampleDesc("stripped"));
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(L"test.map", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated,
                       &progress, &out),
              1u);
    // The expansion must close every progress level it opens, so the caller's tracker is back at
    // its starting depth.
    EXPECT_EQ(progress.Depth(), 1u);
    const MapBytes bloated(out.Data(), out.Data() + out.Count());
    EXPECT_EQ(RiffGetType(uint32_t(bloated.size()), bloated.data()), 3u);
    // The tool's Bloated sample holds the same values, so the expansion is the same file but
    // for the chunk order (the expansion follows the form's list).
    auto got = Chunks(bloated), want = Chunks(MapFromDesc(MapSampleDesc("bloated")));
    // The downloaded sample carries no Path chunk (the expanded one has a built one).
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i].first == MapChunkId(MapChunkPath, MapEncodingBloated)) want.erase(want.begin() + long(i));
    // With equal counts and every wanted id found below, the expansion can have no extra chunk
    // either, as long as ids do not repeat.
    ASSERT_EQ(got.size(), want.size());
    for (auto& w : want) {
        bool found = false;
        for (auto& g : got)
            if (g.first == w.first) {
                found = true;
                EXPECT_EQ(g.second, w.second) << std::hex << w.first;
            }
        EXPECT_TRUE(found) << std::hex << w.first;
    }
    MapRecord* r = Load(bloated);
    ASSERT_NE(r, nullptr);
    MapDestroy(r);
}

// Name callback for the expansion: it counts its calls through user and returns the new name in
// the buffer it is given, which has room for 260 characters. The result is R and the first letter,
// so one becomes Ro.
const wchar_t* Rename(const wchar_t* name, uint32_t chars, wchar_t* buffer, void* user) {
    ++*static_cast<int*>(user);
    EXPECT_EQ(chars, 260u);
    buffer[0] = L'R';
    buffer[1] = name[0];
    buffer[2] = 0;
    return buffer;
}

TEST_F(MapFileTest, BloatTranslatesDependencyNames) {
    const MapBytes stripped = MapFromDesc(MapSampleDesc("stripped") + "deps 7 stripped\n  dep-text one\n  dep-text two\n");
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    int calls = 0;
    ASSERT_EQ(MapBloat(L"m", uint32_t(stripped.size()), stripped.data(), MapFormClient, MapEncodingBloated, &progress,
                       &out, &Rename, &calls),
              1u);
    // Two calls are for the names added above; the third is for a name outside that list.
    EXPECT_EQ(calls, 3);
    // The list was given as Stripped but is looked up under its Bloated id; its names keep their
    // order and terminators.
    for (auto& c : Chunks(MapBytes(out.Data(), out.Data() + out.Count())))
        if (c.first == MapDepsChunkId(MapChunkMission, MapEncodingBloated)) {
            Array<wchar_t> names;
            ASSERT_EQ(MapDepsRead(uint32_t(c.second.size()), c.second.data(), &names), 1u);
            EXPECT_EQ(std::wstring(names.Data(), names.Count()), std::wstring(L"Ro\0Rt\0", 6));
        }
}

// Errors name the Stripped chunk that was read, not the Bloated one being made. The output array
// must come through a failure unextended, so it starts with one byte and has to end with a count
// of 1.
TEST_F(MapFileTest, BloatFailuresReportInTheSourceEncoding) {
    struct Case {
        const char* what;
        std::string extra;
        std::string remove;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"a bad Locations chunk", "", "locations stripped\n  section 0\n  loc 1 2 65535 64\n",
         nullptr},
        {"a missing chunk", "", "header stripped\n", L"Map 'm' missing chunk 'Header Stripped Data'"},
        {"bad dependencies", "raw 12 stripped deps\n  hex 00\n", "", L"Map 'm' corrupt chunk 'Map Parameters Stripped Dependencies'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string desc = MapSampleDesc("stripped") + c.extra;
        if (!c.remove.empty()) desc.erase(desc.find(c.remove), c.remove.size());
        // A null line marks the Locations case: its good block was removed above, a bad one is
        // added here, and the expected report is filled in at the last check.
        if (!c.line) desc += "raw 10 stripped\n  hex f82309090000000002\n"; // tag 2 is not a list
        MapBytes b = MapFromDesc(desc);
        Array<uint8_t> out;
        out.Add(7);
        MsProgress progress(nullptr, nullptr);
        HvLogLines log;
        EXPECT_EQ(MapBloat(L"m", uint32_t(b.size()), b.data(), MapFormClient, MapEncodingBloated, &progress, &out), 0u);
        EXPECT_EQ(out.Count(), 1u); // nothing saved
        EXPECT_EQ(progress.Depth(), 1u);
        EXPECT_EQ(HvLogLines::Count(c.line ? c.line : L"Map 'm' corrupt chunk 'Locations Stripped Data'"), 1u);
    }
}

// Shared by the callback and the test, because Fraction is given no user pointer here; it must be
// cleared before a load is measured.
std::vector<float> s_fractions;
void Fraction(uint32_t, void*, float f) { s_fractions.push_back(f); }

TEST_F(MapFileTest, ProgressReportsOneEqualSharePerChunkType) {
    const MapBytes b = MapFromDesc(MapSampleDesc("bloated"));
    s_fractions.clear();
    MsProgress progress(&Fraction, nullptr);
    MapRecord* r = MapLoadFromMemory(MapFormClient, L"m", 0, uint32_t(b.size()), b.data(), &progress);
    ASSERT_NE(r, nullptr);
    MapDestroy(r);
    // The number of shares comes from the form's list of chunk types, not from the chunks the file
    // holds.
    MapExpectChunkShares(s_fractions, MapGetForm(MapFormClient)->count);
    EXPECT_EQ(progress.Depth(), 1u);
    // A failed load leaves the tracker as it was, too.
    MsProgress again(&Fraction, nullptr);
    // 13 bytes hold the container header and the first chunk's header with nothing behind them, so
    // the load must fail.
    EXPECT_EQ(MapLoadFromMemory(MapFormClient, L"m", 0, 13, b.data(), &again), nullptr);
    EXPECT_EQ(again.Depth(), 1u);
}

TEST_F(MapFileTest, TheModelFlagFollowsTheMapKind) {
    // A load ends with the map's kind flag (which empties the model cache when it changes) and the
    // doubled lighting; destroying the map clears both.
    struct Case {
        const char* flags;
        uint32_t large;
    };
    // Flags of 0x0 have kind 0, which is normalised to 1 and so leaves the flag off; kind 7 turns
    // it on just as kind 3 does.
    const Case cases[] = {{"0x3000000", 1}, {"0x1000000", 0}, {"0x0", 0}, {"0x7000000", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string desc = MapSampleDesc("bloated");
        desc.replace(desc.find("0x3000020"), 9, c.flags);
        MapRecorder::Calls().clear();
        MapRecord* r = Load(MapFromDesc(desc));
        ASSERT_NE(r, nullptr);
        const std::vector<std::string>& calls = MapRecorder::Calls();
        // Guards the size() - 2 below, which would wrap round on a shorter list.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2], "ModelSetMapFlag " + std::to_string(c.large));
        EXPECT_EQ(calls.back(), "ModelSetDoubleLighting " + std::to_string(c.large));
        // Emptied so that the next comparison shows the calls of the destroy step alone.
        MapRecorder::Calls().clear();
        MapDestroy(r);
        EXPECT_EQ(MapRecorder::Calls(), (std::vector<std::string>{"ModelSetMapFlag 0", "ModelSetDoubleLighting 0"}));
    }
}

} // namespace

} // namespace map_map_file_test
