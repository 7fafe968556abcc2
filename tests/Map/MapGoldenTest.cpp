// Two small map files worked out by hand: the tool builds exactly those bytes from their
// descriptions, and the client's readers take the values back out of them, so that the tool
// and the readers cannot share a mistake.
#include "Base/rtl/LeBytes.h"
#include "Engine/Map/LocApi.h"
#include "Engine/Map/MapChunks.h"
#include "MapTestSupport.h"
#include "Os/OsWin.h"
#include "tests/support/HvFiles.h"

#include <sstream>

namespace {

std::wstring DataPath(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.find_last_of(L"\\/")) + L"\\data\\" + name;
}

// The bytes of a .hex file ('#' starts a comment).
MapBytes Golden(const wchar_t* name) {
    std::istringstream in(HvReadFile(DataPath(name)));
    MapBytes out;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string w;
        while (words >> w) out.push_back(uint8_t(std::stoul(w, nullptr, 16)));
    }
    return out;
}

// The data of the chunk with the id, or empty.
MapBytes ChunkOf(const MapBytes& file, uint32_t id) {
    for (size_t at = 5; at + 8 <= file.size();) {
        const uint32_t n = LeLoad32(&file[at + 4]);
        if (LeLoad32(&file[at]) == id) return MapBytes(file.begin() + at + 8, file.begin() + at + 8 + n);
        at += 8 + n;
    }
    return {};
}

TEST(MapGoldenTest, TheToolWritesTheHandWorkedBytes) {
    for (const wchar_t* name : {L"header-only", L"params-locations", L"scene"}) {
        SCOPED_TRACE(std::string(name, name + wcslen(name)));
        const MapBytes golden = Golden((std::wstring(name) + L".hex").c_str());
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(MapFromDesc(HvReadFile(DataPath((std::wstring(name) + L".txt").c_str()))), golden);
    }
}

TEST(MapGoldenTest, TheReadersTakeTheValuesBack) {
    const MapBytes header = Golden(L"header-only.hex");
    const MapBytes h = ChunkOf(header, MapChunkId(MapChunkHeader, MapEncodingBloated));
    EXPECT_EQ(MapHeaderLoad(2, L"g", 0, 0, uint32_t(h.size()), h.data(), nullptr, nullptr, nullptr), 1u);

    const MapBytes file = Golden(L"params-locations.hex");
    const MapBytes p = ChunkOf(file, MapChunkId(MapChunkParams, MapEncodingBloated));
    MapParams params{};
    ASSERT_EQ(MapParamsRead(L"g", uint32_t(p.size()), p.data(), &params), 1u);
    EXPECT_EQ(params.rect.left, -3072.0f);
    EXPECT_EQ(params.rect.bottom, 3072.0f);
    EXPECT_EQ(params.flags, 0x03000020u);
    EXPECT_EQ(params.identity[3], 0x10u ^ MapIdentityMask(L"g"));

    const MapBytes l = ChunkOf(file, MapChunkId(MapChunkLocations, MapEncodingBloated));
    LocationSet* set = LocLoad(uint32_t(l.size()), l.data());
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->lists[0].Count(), 1u);
    EXPECT_EQ(set->lists[1].Count(), 0u);
    EXPECT_EQ(set->lists[0][0].y, 2.0f);
    EXPECT_EQ(set->lists[0][0].size, 65534.0f);
    EXPECT_FLOAT_EQ(set->lists[0][0].angle, 1.5707963f);
    LocDestroy(set);

    const MapBytes d = ChunkOf(file, MapDepsChunkId(MapChunkLocations, MapEncodingBloated));
    Array<wchar_t> names;
    ASSERT_EQ(MapDepsRead(uint32_t(d.size()), d.data(), &names), 1u);
    ASSERT_EQ(names.Count(), 3u);
    names.Add(0);
    EXPECT_EQ(FileIdFromName(names.Data()), 0x10001u);
}

} // namespace
