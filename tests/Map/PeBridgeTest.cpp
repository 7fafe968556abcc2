// The outside path library bridge against the library's stand-in (tests/standins): where the
// library is looked for, what is asked of it, and how its answers are checked.
#include "Engine/Map/MapFile.h"
#include "Engine/Map/PeApi.h"
#include "Engine/Map/PeObject.h"
#include "Engine/Map/PeTest.h"
#include "Engine/Services/MsProgress.h"
#include "MapTestSupport.h"
#include "tests/support/HvLogLines.h"

#include "Os/OsWin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring ExeDir() {
    wchar_t p[MAX_PATH];
    GetModuleFileNameW(nullptr, p, MAX_PATH);
    std::wstring s = p;
    return s.substr(0, s.rfind(L'\\') + 1);
}

// The stand-in's folder for a form ("full" or "noentry"), without the trailing backslash.
std::wstring Built(const wchar_t* form) { return ExeDir() + L"..\\pathlib\\" + form; }

// The PathEngine chunk's bytes for the rectangles, through the map tool's block.
MapBytes Mesh(const std::string& rects) {
    const MapBytes file = MapFromDesc("pathengine bloated\n" + rects);
    // "ffqt", the container type, then one chunk: id, size, bytes.
    EXPECT_GE(file.size(), 13u);
    return MapBytes(file.begin() + 13, file.end());
}

// Three rooms in an L: A [0,1000]x[0,1000] (height 5), B [1000,2000]x[0,500] (height 7) to
// its right sharing x = 1000 for y 0..500, and C [1000,2000]x[500,1000] above B, not
// touching A through its left edge except along x = 1000 for y 500..1000.
const char kRooms[] =
    "  rect 0 0 1000 1000 5\n"
    "  rect 1000 0 2000 500 7\n"
    "  rect 1000 500 2000 1000 9\n";
// A corridor of rooms, each sharing its right edge with the next.
std::string Corridor(int rooms) {
    std::string s;
    for (int k = 0; k < rooms; ++k)
        s += "  rect " + std::to_string(k * 100) + " 0 " + std::to_string(k * 100 + 100) + " 100 0\n";
    return s;
}

std::string CallLog(const std::wstring& folder) {
    HMODULE m = GetModuleHandleW((folder + L"\\PathEngine.dll").c_str());
    if (!m) return "(not loaded)";
    auto log = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "StandInCallLog")));
    return log ? log() : "(no log)";
}
void ClearLog(const std::wstring& folder) {
    HMODULE m = GetModuleHandleW((folder + L"\\PathEngine.dll").c_str());
    auto clear = m ? reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "StandInClearLog"))) : nullptr;
    if (clear) clear();
}

class PeBridgeTest : public testing::Test {
protected:
    void SetUp() override { PeSetFolderForTest(Built(L"full").c_str()); }
    void TearDown() override {
        PeDestroy(bridge);
        PeSetFolderForTest(nullptr);
    }
    void LoadRooms(const std::string& rects = kRooms) {
        const MapBytes mesh = Mesh(rects);
        bridge = PeLoad(mesh.data(), uint32_t(mesh.size()));
        ASSERT_NE(bridge, nullptr);
        ASSERT_EQ(PeIsActive(bridge), 1u);
    }
    PeObject* bridge = nullptr;
};

TEST_F(PeBridgeTest, TheLibraryIsLoadedOnlyByItsFullPathInTheFolder) {
    HvTempDir dir;
    const std::wstring empty = dir.Path(L"empty"), cwd = dir.Path(L"cwd");
    ASSERT_TRUE(CreateDirectoryW(empty.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((Built(L"full") + L"\\PathEngine.dll").c_str(), (cwd + L"\\PathEngine.dll").c_str(), FALSE))
        << "the stand-in is built with the tests (tests/standins)";
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    const MapBytes mesh = Mesh(kRooms);
    const struct {
        std::wstring folder;
        bool inCwd;
        uint32_t active;
    } cases[] = {
        {Built(L"full"), false, 1},
        {empty, false, 0},
        {empty, true, 0}, // a copy in the current folder is never taken
        {Built(L"noentry"), false, 0}, // no export number 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
        PeSetFolderForTest(c.folder.c_str());
        if (c.inCwd) SetCurrentDirectoryW(cwd.c_str());
        HvLogLines log;
        PeObject* b = PeLoad(mesh.data(), uint32_t(mesh.size()));
        SetCurrentDirectoryW(before);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(PeIsActive(b), c.active);
        EXPECT_EQ(b->module != nullptr, c.active == 1);
        if (!c.active) {
            EXPECT_EQ(GetModuleHandleW((cwd + L"\\PathEngine.dll").c_str()), nullptr);
            EXPECT_TRUE(HvLogLines::Lines().empty()) << "a missing library is silent";
            // The own path code answers: the bridge gives nothing.
            float altitude = 1.0f;
            EXPECT_EQ(PeQueryAltitude(b, 500, 500, &altitude), 0u);
            EXPECT_EQ(altitude, 0.0f);
            PathPos out[2];
            uint32_t count = 9;
            PeFindPath(b, PathPos{10, 10, 0, 0}, PathPos{1500, 200, 0, 0}, 2, &count, out);
            EXPECT_EQ(count, 0u);
            PeTrace(b, PathPos{10, 10, 0, 0}, Vector2{100, 0}, 0, 2, &count, out);
            EXPECT_EQ(count, 0u);
        }
        PeDestroy(b);
    }
}

TEST_F(PeBridgeTest, CallsReachTheLibraryInItsOrder) {
    // The test holds the library too, so that its call log outlives each bridge.
    const std::wstring folder = Built(L"full");
    HMODULE pin = LoadLibraryExW((folder + L"\\PathEngine.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(pin, nullptr);
    ClearLog(folder);
    LoadRooms();
    EXPECT_EQ(CallLog(folder), "entry shape load prepare44 prepare45");
    ClearLog(folder);
    PeDestroy(bridge);
    bridge = nullptr;
    EXPECT_EQ(CallLog(folder), "release");
    // A bridge without data holds no mesh but releases the library's objects all the same.
    ClearLog(folder);
    PeObject* empty = PeLoad(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(PeIsActive(empty), 0u);
    EXPECT_NE(empty->module, nullptr);
    PeDestroy(empty);
    EXPECT_EQ(CallLog(folder), "entry shape release");
    FreeLibrary(pin);
}

TEST_F(PeBridgeTest, AltitudeIsTheNegatedHeightOnTheMesh) {
    LoadRooms();
    const struct {
        float x, y;
        uint32_t on;
        float altitude;
    } cases[] = {
        {500, 500, 1, -5}, {1500, 100, 1, -7}, {1500, 900, 1, -9},
        {999.6f, 10, 1, -5}, // rounded to 1000: on the shared edge, the first room holding it
        {-10, 10, 0, 0}, {2500, 10, 0, 0},
    };
    for (const auto& c : cases) {
        float altitude = 123.0f;
        EXPECT_EQ(PeQueryAltitude(bridge, c.x, c.y, &altitude), c.on) << c.x << " " << c.y;
        EXPECT_EQ(altitude, c.altitude) << c.x << " " << c.y;
    }
}

TEST_F(PeBridgeTest, TraceTable) {
    LoadRooms("  rect 0 0 1000 1000 0\n");
    const struct {
        const char* what;
        PathPos start;
        Vector2 move;
        uint32_t stop, max;
        std::vector<std::pair<float, float>> points;
    } cases[] = {
        {"no collision: the rounded target", {100.2f, 100.4f, 3, 9}, {50.4f, 20.2f}, 0, 4, {{150, 120}}},
        {"a wall with the stop flag: the contact alone", {500, 500, 0, 0}, {1000, 0}, 1, 4, {{1000, 500}}},
        {"a wall at 45 degrees: the contact, then the slide", {500, 500, 0, 0}, {1000, 1000}, 0, 4,
         {{1000, 1000}, {1000, 1000}}},
        {"a wall at a slant: slides up the wall", {900, 500, 0, 0}, {200, 100}, 0, 4, {{1000, 550}, {1000, 650}}},
        {"no room in the array", {900, 500, 0, 0}, {200, 100}, 0, 1, {{1000, 550}}},
        {"off the mesh", {-50, 500, 0, 0}, {100, 0}, 0, 4, {}},
    };
    for (const auto& c : cases) {
        PathPos out[4];
        for (PathPos& p : out) p = PathPos{-1, -1, 7, 7};
        uint32_t count = 99;
        PeTrace(bridge, c.start, c.move, c.stop, c.max, &count, out);
        ASSERT_EQ(count, c.points.size()) << c.what;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x, c.points[i].first) << c.what << " " << i;
            EXPECT_EQ(out[i].y, c.points[i].second) << c.what << " " << i;
            EXPECT_EQ(out[i].plane, 0u);
            EXPECT_EQ(out[i].hint, 0u);
        }
        for (uint32_t i = count; i < 4; ++i) EXPECT_EQ(out[i].plane, 7u) << c.what << ": written past the count";
    }
}

// A contact that truncation leaves on the blocked side of a slanted edge is moved one unit off
// it: the edge (-1000, 0)-(-1100, 1000) leans left with the walkable side on its left; the
// move from (-1500, 501) to the right meets it at (-1050.1, 501), truncated to (-1050, 501),
// which lies beyond it, and is moved to (-1051, 501).
TEST_F(PeBridgeTest, AContactBeyondASlantedEdgeIsMovedOffIt) {
    LoadRooms("  rect -3000 -3000 3000 3000 0\n");
    HMODULE m = GetModuleHandleW((Built(L"full") + L"\\PathEngine.dll").c_str());
    ASSERT_NE(m, nullptr);
    using Force = void (*)(int32_t, int32_t, int32_t, int32_t, int);
    auto force = reinterpret_cast<Force>(reinterpret_cast<void*>(GetProcAddress(m, "StandInForceEdge")));
    ASSERT_NE(force, nullptr);
    force(-1000, 0, -1100, 1000, 1);
    PathPos out[4];
    uint32_t count = 0;
    PeTrace(bridge, PathPos{-1500, 501, 0, 0}, Vector2{1000, 0}, 1, 4, &count, out);
    force(0, 0, 0, 0, 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(out[0].x, -1051.0f);
    EXPECT_EQ(out[0].y, 501.0f);
}

TEST_F(PeBridgeTest, PathsRunOverSharedEdgesAndAreCutToTheMaximum) {
    LoadRooms(Corridor(6));
    PathPos out[8];
    for (PathPos& p : out) p = PathPos{-1, -1, 7, 7};
    uint32_t count = 0;
    PeFindPath(bridge, PathPos{50, 50, 0, 0}, PathPos{550, 60, 0, 0}, 8, &count, out);
    ASSERT_EQ(count, 6u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i].x, float(100 * (i + 1)));
        EXPECT_EQ(out[i].y, 50.0f);
    }
    EXPECT_EQ(out[5].x, 550.0f);
    EXPECT_EQ(out[5].y, 60.0f);
    EXPECT_EQ(out[5].plane, 0u);
    // Longer than the maximum: cut, nothing past it written.
    for (PathPos& p : out) p = PathPos{-1, -1, 7, 7};
    PeFindPath(bridge, PathPos{50, 50, 0, 0}, PathPos{550, 60, 0, 0}, 3, &count, out);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(out[2].x, 300.0f);
    EXPECT_EQ(out[3].plane, 7u);
    // Off the mesh at either end, or no route: nothing.
    PeFindPath(bridge, PathPos{50, 50, 0, 0}, PathPos{50, 500, 0, 0}, 8, &count, out);
    EXPECT_EQ(count, 0u);
    PeFindPath(bridge, PathPos{-50, 50, 0, 0}, PathPos{50, 50, 0, 0}, 8, &count, out);
    EXPECT_EQ(count, 0u);
}

TEST_F(PeBridgeTest, APathAtANullAddressGivesNoPoints) {
    LoadRooms(Corridor(3));
    HMODULE m = GetModuleHandleW((Built(L"full") + L"\\PathEngine.dll").c_str());
    ASSERT_NE(m, nullptr);
    auto bad = reinterpret_cast<void (*)(int)>(reinterpret_cast<void*>(GetProcAddress(m, "StandInSetBadPaths")));
    ASSERT_NE(bad, nullptr);
    bad(1);
    PathPos out[4];
    uint32_t count = 9;
    PeFindPath(bridge, PathPos{50, 50, 0, 0}, PathPos{250, 50, 0, 0}, 4, &count, out);
    bad(0);
    EXPECT_EQ(count, 0u);
    PeFindPath(bridge, PathPos{50, 50, 0, 0}, PathPos{250, 50, 0, 0}, 4, &count, out);
    EXPECT_EQ(count, 3u);
}

TEST_F(PeBridgeTest, ARefusedMeshIsLoggedAndLeavesNoBridge) {
    HvLogLines log;
    const uint8_t junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 's', 'h'};
    EXPECT_EQ(PeLoad(junk, sizeof junk), nullptr);
    EXPECT_EQ(HvLogLines::Count(L"Path error (MeshFormat): the data is not a tok mesh"), 1u);
}

// The PathEngine chunk of a whole map: loaded in the Bloated encoding only; an empty chunk or
// one the library refuses leaves the map on its own path code.
class PeChunkTest : public MapContextTest {
protected:
    void TearDown() override {
        PeSetFolderForTest(nullptr);
        MapContextTest::TearDown();
    }
    MapRecord* Open(const std::string& chunk, uint32_t form = MapFormClient) {
        std::string desc = MapSampleDesc("bloated");
        const size_t at = desc.find("raw 22 bloated\n  hex 00\n");
        EXPECT_NE(at, std::string::npos);
        desc.replace(at, std::strlen("raw 22 bloated\n  hex 00\n"), chunk);
        const MapBytes bytes = MapFromDesc(desc);
        MsProgress progress(nullptr, nullptr);
        return MapLoadFromMemory(form, L"pe-test", 0, uint32_t(bytes.size()), bytes.data(), &progress);
    }
};

TEST_F(PeChunkTest, LoadTable) {
    PeSetFolderForTest(Built(L"full").c_str());
    const struct {
        std::string chunk;
        bool opens, bridge;
        uint32_t active;
    } cases[] = {
        {"pathengine bloated\n" + std::string(kRooms), true, true, 1},
        {"pathengine bloated\n", true, true, 0},              // no mesh
        {"raw 22 bloated\n  hex 0102030405\n", true, false, 0}, // refused by the library
        {"pathengine stripped\n" + std::string(kRooms), true, true, 0}, // (not the client form's)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        HvLogLines log;
        MapRecord* r = Open(c.chunk);
        ASSERT_EQ(r != nullptr, c.opens);
        if (!r) continue;
        PeObject* b = static_cast<PeObject*>(r->pathEngine);
        EXPECT_EQ(b != nullptr, c.bridge);
        EXPECT_EQ(PeIsActive(b), c.active);
        if (c.active) {
            float altitude = 0;
            EXPECT_EQ(PeQueryAltitude(b, 1500, 900, &altitude), 1u);
            EXPECT_EQ(altitude, -9.0f);
        }
        if (c.chunk.find("0102") != std::string::npos) {
            EXPECT_EQ(HvLogLines::Count(L"Path error (MeshFormat)"), 1u);
            EXPECT_EQ(HvLogLines::Count(L"the own path code answers"), 1u);
        }
        MapDestroy(r);
    }
}

} // namespace
