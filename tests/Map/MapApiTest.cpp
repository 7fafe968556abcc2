// The current map: the default map for missing and damaged files (and the status that says
// so), the one re-expansion from the downloaded stream, stream 1 written only from a whole
// expansion, the downloader's entry and its progress, unloading, freezing and the options.
#include "Base/rtl/Riff.h"
#include "Dn/Dn.h"
#include "Engine/Map/MapChunks.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/OccludersApi.h"
#include "Engine/Map/SoundApi.h"
#include "Engine/Zones/ZnDef.h"
#include "MapTestSupport.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvPlatform.h"

#include <cstring>

namespace {

class MapApiTest : public MapArchiveTest {};

// The stripped sample map with the Header chunk last, so that cutting the file's last bytes
// loses a chunk type that has no create step (the other missing types are created empty).
std::string StrippedEndingInHeader(uint32_t fileId) {
    std::string desc = MapSampleDesc("stripped", fileId);
    const std::string header = "header stripped\n";
    const size_t at = desc.find(header);
    EXPECT_NE(at, std::string::npos);
    desc.erase(at, header.size());
    desc += header;
    return desc;
}

size_t IndexOf(const wchar_t* part) {
    const auto& lines = HvLogLines::Lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::wstring::npos) return i;
    return size_t(-1);
}

void ExpectDefaultRect() {
    Rect r;
    MapGetRect(&r);
    EXPECT_EQ(r.left, -3072.0f);
    EXPECT_EQ(r.top, -3072.0f);
    EXPECT_EQ(r.right, 3072.0f);
    EXPECT_EQ(r.bottom, 3072.0f);
}

TEST_F(MapApiTest, AMissingFileGivesTheDefaultMap) {
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x5151).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsLoaded(), 1u);
    ExpectDefaultRect();
    EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultMissing));
    const size_t failed = IndexOf(L"Map '0x005151' failed to load");
    const size_t created = IndexOf(L"Creating default map");
    ASSERT_NE(failed, size_t(-1));
    ASSERT_NE(created, size_t(-1));
    EXPECT_LT(failed, created);
    EXPECT_EQ(HvLogLines::Count(L"Map '0x005151' failed to load"), 1u);
}

TEST_F(MapApiTest, AnEmptyNameCreatesTheMapWithoutFailure) {
    HvLogLines log;
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    ExpectDefaultRect();
    EXPECT_EQ(MapIsDefault(), 0u);
    EXPECT_EQ(MapGetOrigin(), uint32_t(MapOriginCreated));
    EXPECT_TRUE(HvLogLines::Lines().empty());
}

TEST_F(MapApiTest, AGoodExpandedStreamLoads) {
    Store(0x77, 1, MapFromDesc(MapSampleDesc("bloated", 0x77)));
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x77).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
    Rect r;
    EXPECT_EQ(MapGetRect(&r)->right, 6144.0f);
    EXPECT_EQ(MapGetCurrent()->params.identity[1], 2u); // unmasked with the file's own name
    EXPECT_EQ(MapGetMissionPointCount(0), 1u);
    EXPECT_EQ(HvLogLines::Count(L"failed"), 0u);
}

// The map tool's sound and occluders blocks give chunks the client loads: one base sound named
// by the chunk's dependency, one region, and two occluders of which the quad is kept.
TEST_F(MapApiTest, SoundAndOccluderBlocksLoad) {
    std::string desc = MapSampleDesc("bloated", 0x79);
    for (const char* raw : {"raw 18 bloated\n", "raw 21 bloated\n"}) {
        const size_t at = desc.find(raw);
        ASSERT_NE(at, std::string::npos);
        desc.erase(at, desc.find('\n', at + std::strlen(raw)) + 1 - at);
    }
    desc += "deps 18 bloated\n  dep 0x42\nsound bloated\n  base 0 none\n  region none 0 -5 7 10 30 20\n"
            "occluders bloated\n  occluder 9 0 0 -10 20 0 -10 20 20 -10 0 20 -10\n  occluder 3 1 2 3\n";
    Store(0x79, 1, MapFromDesc(desc));
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x79).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
    const MapSounds* sounds = static_cast<const MapSounds*>(MapGetCurrent()->sounds);
    ASSERT_NE(sounds, nullptr);
    EXPECT_NE(sounds->base.ambient, nullptr);
    EXPECT_EQ(sounds->base.zone, nullptr);
    ASSERT_EQ(sounds->regions.Count(), 1u);
    EXPECT_EQ(sounds->regions[0].x, -5.0f);
    EXPECT_EQ(sounds->regions[0].middle2, 400.0f);
    EXPECT_NE(sounds->regions[0].zone, nullptr);
    const OccluderSet* occluders = static_cast<const OccluderSet*>(MapGetCurrent()->occluders);
    ASSERT_NE(occluders, nullptr);
    ASSERT_EQ(occluders->occluders.Count(), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Occluder 1 skipped: 1 vertices"), 1u);
}

TEST_F(MapApiTest, ADamagedExpandedStreamIsRebuiltOnce) {
    const MapBytes stripped = MapFromDesc(MapSampleDesc("stripped", 0x88));
    MapBytes damaged = MapFromDesc(MapSampleDesc("bloated", 0x88));
    damaged[5 + 8] ^= 0xFF; // the Header's magic
    Store(0x88, 0, stripped);
    Store(0x88, 1, damaged);
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x88).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
    EXPECT_EQ(MapGetOrigin(), uint32_t(MapOriginFile));
    EXPECT_EQ(HvLogLines::Count(L"Map file '0x000088' failed to load.  Attempting to re-bloat."), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Creating default map"), 0u);
    // Stream 1 now holds the expansion of stream 0.
    Array<uint8_t> expect;
    MsProgress progress(nullptr, nullptr);
    ASSERT_EQ(MapBloat(Name(0x88).c_str(), uint32_t(stripped.size()), stripped.data(), 0, 2, &progress, &expect), 1u);
    EXPECT_EQ(Read(0x88, 1), MapBytes(expect.Data(), expect.Data() + expect.Count()));
}

TEST_F(MapApiTest, AFailedExpansionLeavesStreamOneAlone) {
    MapBytes stripped = MapFromDesc(StrippedEndingInHeader(0x99));
    stripped.resize(stripped.size() - 3); // the last chunk is cut: a later type goes missing
    MapBytes damaged = MapFromDesc(MapSampleDesc("bloated", 0x99));
    damaged[5 + 8] ^= 0xFF;
    Store(0x99, 0, stripped);
    Store(0x99, 1, damaged);
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x99).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultCorrupt));
    EXPECT_EQ(HvLogLines::Count(L"Attempting to re-bloat"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Map '0x000099' failed to load"), 1u);
    EXPECT_EQ(Read(0x99, 1), damaged);
}

TEST_F(MapApiTest, NoDownloadedStreamMeansNoSecondTry) {
    MapBytes damaged = MapFromDesc(MapSampleDesc("bloated", 0x66));
    damaged.resize(20);
    Store(0x66, 1, damaged);
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x66).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultCorrupt));
    EXPECT_EQ(HvLogLines::Count(L"Attempting to re-bloat"), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Creating default map"), 1u);
}

// A read of the archive that fails is a file that did not load: the downloaded stream is
// expanded again and the map loads on the second try; with every read failing the default
// map stands.
TEST_F(MapApiTest, ArchiveReadFailuresEndInARebuildOrTheDefaultMap) {
    Store(0x55, 0, MapFromDesc(MapSampleDesc("stripped", 0x55)));
    Store(0x55, 1, MapFromDesc(MapSampleDesc("bloated", 0x55)));
    Reopen(); // what was written is read from the disk again
    HvFaultArm(kHvFaultFileAll, 0);
    ASSERT_EQ(MapLoad(Name(0x55).c_str(), 0, nullptr, nullptr), 1u);
    const uint32_t reads = HvFaultCalls();
    HvFaultDisarm();
    ASSERT_GT(reads, 0u) << "the archive reads do not reach the platform";
    Reopen();
    HvFaultArm(kHvFaultRead, 1); // the read of stream 1 (the load's first read)
    HvLogLines log;
    ASSERT_EQ(MapLoad(Name(0x55).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(HvFaultFired(), 1);
    HvFaultDisarm();
    EXPECT_EQ(HvLogLines::Count(L"Attempting to re-bloat"), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
    EXPECT_EQ(MapGetMissionPointCount(0), 1u);
    for (uint32_t n = 1; n <= reads + 2; ++n) {
        SCOPED_TRACE(n);
        HvFaultArm(kHvFaultFileAll, n);
        ASSERT_EQ(MapLoad(Name(0x55).c_str(), 0, nullptr, nullptr), 1u);
        HvFaultDisarm();
        EXPECT_EQ(MapIsLoaded(), 1u);
    }
}

TEST_F(MapApiTest, StoringNeedsAWritableStream) {
    const MapBytes stripped = MapFromDesc(StrippedEndingInHeader(0x44));
    // No default archive: stream 1 cannot be opened. (The default archive changes only while
    // no context is current.)
    PropSetCurrent(nullptr);
    HandleClose(archive);
    archive = HArchive::None;
    PropSetCurrent(context);
    Array<uint8_t> out;
    MsProgress progress(nullptr, nullptr);
    HvLogLines log;
    EXPECT_EQ(MapBloatAndStore(0x44, 0, uint32_t(stripped.size()), stripped.data(), &out, &progress), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Map '0x000044' could not be opened for writing"), 1u);
    EXPECT_NE(out.Count(), 0u); // the expansion itself was made
    // A failed expansion does not even try to open the stream.
    HvLogLines::Lines().clear();
    MapBytes cut = stripped;
    cut.resize(cut.size() - 3);
    EXPECT_EQ(MapBloatAndStore(0x44, 0, uint32_t(cut.size()), cut.data(), &out, &progress), 0u);
    EXPECT_EQ(HvLogLines::Count(L"could not be opened for writing"), 0u);
    EXPECT_EQ(out.Count(), 0u);
}

std::vector<float> s_fractions;
void Fraction(uint32_t code, void*, float f) {
    EXPECT_EQ(code, 0u);
    s_fractions.push_back(f);
}

TEST_F(MapApiTest, DownloadedMapsAreExpandedWithProgress) {
    const MapBytes stripped = MapFromDesc(MapSampleDesc("stripped", 0x33));
    Array<uint8_t> scratch;
    s_fractions.clear();
    ASSERT_EQ(MapBloatDownloaded(0x33, uint32_t(stripped.size()), stripped.data(), &scratch, &Fraction, nullptr), 1u);
    MapExpectChunkShares(s_fractions, MapGetForm(MapFormClient)->count);
    EXPECT_EQ(Read(0x33, 1), MapBytes(scratch.Data(), scratch.Data() + scratch.Count()));
    ASSERT_EQ(MapLoad(Name(0x33).c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
}

TEST_F(MapApiTest, TheDownloaderCallsTheMapExpansion) {
    MapRegisterBloat();
    const MapBytes stripped = MapFromDesc("riff 3\n" + StrippedEndingInHeader(0x22));
    int failed = -1;
    Array<uint8_t> output;
    DnBloatFile(0x22, uint32_t(stripped.size()), stripped.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 0);
    EXPECT_FALSE(Read(0x22, 1).empty());
    MapBytes junk = stripped;
    junk.resize(junk.size() - 3);
    DnBloatFile(0x23, uint32_t(junk.size()), junk.data(), &failed, &output, nullptr);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(Read(0x23, 1).empty());
    DnBloatSetHook(kDnBloatMap, nullptr);
    DnBloatSetHook(kDnBloatTerrainTexture, nullptr);
}

TEST_F(MapApiTest, LoadingWithACallbackReportsEachChunkType) {
    Store(0x11, 1, MapFromDesc(MapSampleDesc("bloated", 0x11)));
    s_fractions.clear();
    ASSERT_EQ(MapLoad(Name(0x11).c_str(), 0, &Fraction, nullptr), 1u);
    MapExpectChunkShares(s_fractions, MapGetForm(MapFormClient)->count);
}

TEST_F(MapApiTest, UnloadStopsTheSoundsAndClearsTheMap) {
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    MapRecorder::Calls().clear();
    MapUnload();
    EXPECT_EQ(MapIsLoaded(), 0u);
    EXPECT_EQ(MapRecorder::Calls(),
              (std::vector<std::string>{"SndStopAll 500", "ModelSetMapFlag 0", "ModelSetDoubleLighting 0"}));
    // Without any table installed the calls do nothing.
    MapRecorder::Remove();
    MapUnload();
    MapRecorder::Install();
}

TEST_F(MapApiTest, AContextThatEndsReleasesItsMap) {
    PropContext* other = PropContextCreate(PropInteractive | PropNoCreate);
    PropSetCurrent(other);
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    PropSetCurrent(context);
    EXPECT_EQ(MapIsLoaded(), 0u); // the map belongs to the other context
    MapRecorder::Calls().clear();
    PropContextDestroy(other);
    EXPECT_EQ(MapRecorder::Calls(), (std::vector<std::string>{"ModelSetMapFlag 0", "ModelSetDoubleLighting 0"}));
}

TEST_F(MapApiTest, OpenWithACacheAPathOrNoFallback) {
    const MapBytes good = MapFromDesc(MapSampleDesc("bloated", 0x70));
    Store(0x70, 1, good);
    MsProgress progress(nullptr, nullptr);
    // An empty cache receives the file's bytes; a cache with content is loaded instead of the file.
    Array<uint8_t> cache;
    MapRecord* r = MapOpen(Name(0x70).c_str(), MapFormClient, 0, &cache, &progress);
    ASSERT_NE(r, nullptr);
    MapDestroy(r);
    EXPECT_EQ(MapBytes(cache.Data(), cache.Data() + cache.Count()), good);
    r = MapOpen(Name(0x71).c_str(), MapFormClient, 0, &cache, &progress); // no such file, but cached
    ASSERT_NE(r, nullptr);
    MapDestroy(r);
    // An ordinary path is read from the disk, once.
    const std::wstring path = m_temp.Path(L"disk.map");
    ASSERT_TRUE(HvWriteFile(path, std::string(good.begin(), good.end())));
    HvLogLines log;
    ASSERT_EQ(MapLoad(path.c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), 0u);
    HvWriteFile(path, "ffqt\x03");
    ASSERT_EQ(MapLoad(path.c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultCorrupt));
    EXPECT_EQ(HvLogLines::Count(L"Attempting to re-bloat"), 0u);
    // Without permission to fall back, a failure leaves the current map alone.
    EXPECT_EQ(MapLoadOrDefault(Name(0x72).c_str(), MapFormClient, 0, 0, &progress), 0u);
    EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultCorrupt));
}

TEST_F(MapApiTest, FreezeAndResume) {
    MapResume(); // no map: nothing happens
    MapFreeze();
    EXPECT_EQ(MapIsLoaded(), 0u);
    EXPECT_TRUE(MapRecorder::Calls().empty());
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    MapFreeze();
    EXPECT_EQ(MapIsFrozen(), 1u);
    MapResume();
    EXPECT_EQ(MapIsFrozen(), 0u);
}

TEST_F(MapApiTest, NoLevelOfDetailAppliesOnlyOnAChange) {
    MapRecorder::Calls().clear();
    MapSetOption(3, 1);
    MapSetOption(3, 5); // the same setting
    MapSetOption(3, 1);
    ASSERT_EQ(MapRecorder::Calls().size(), 2u);
    EXPECT_EQ(MapRecorder::Calls()[0], "ModelForceFullDetail 1");
    EXPECT_EQ(MapRecorder::Calls()[1], "ModelDisableImpostors 1");
    EXPECT_EQ(ZnGetLodScale(), 2u);
    MapSetOption(3, 0);
    EXPECT_EQ(ZnGetLodScale(), 1u);
    ASSERT_EQ(MapRecorder::Calls().size(), 4u);
    EXPECT_EQ(MapRecorder::Calls()[2], "ModelForceFullDetail 0");
    MapSetOption(1, 3);
    MapSetOption(2, 4);
    MapSetOption(0, 1);
    MapSetOption(9, 1); // ignored
    EXPECT_EQ(MapGetOption(1), 3u);
    EXPECT_EQ(MapGetOption(2), 4u);
    EXPECT_EQ(MapGetOption(0), 1u);
    MapSetOption(0, 0);
    MapSetOption(1, 2);
    MapSetOption(2, 2);
}

TEST_F(MapApiTest, FacadeQueries) {
    ASSERT_EQ(MapLoad(L"", 0, nullptr, nullptr), 1u);
    MapSetMissionId(41);
    EXPECT_EQ(MapGetMissionId(), 41u);
    HvLogLines log;
    MapShowOccluderPlanes();
    EXPECT_EQ(HvLogLines::Count(L"Occlusion plane rendering is only enabled for Dev. build versions."), 1u);
    MapApplyTerrainQuality();
}

// Seeded mutations of tool-written maps end in a loaded map, a report, a re-expansion or the
// default map, never in an assertion.
TEST_F(MapApiTest, MutatedMapsNeverEndTheProcess) {
    const MapBytes bloated = MapFromDesc(MapSampleDesc("bloated", 0x500));
    const MapBytes stripped = MapFromDesc(MapSampleDesc("stripped", 0x500));
    HvFuzz fuzz(0x3a9f);
    HvLogLines log;
    const uint32_t n = fuzz.Iterations(300);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const MapBytes a = fuzz.Mutate(bloated);
        if (!a.empty()) {
            MsProgress progress(nullptr, nullptr);
            MapRecord* r = MapLoadFromMemory(MapFormClient, L"fuzz", 0, uint32_t(a.size()), a.data(), &progress);
            MapDestroy(r);
            EXPECT_EQ(progress.Depth(), 1u);
        }
        const MapBytes b = fuzz.Mutate(stripped);
        if (!b.empty()) {
            Array<uint8_t> out;
            MsProgress progress(nullptr, nullptr);
            if (MapBloat(L"fuzz", uint32_t(b.size()), b.data(), MapFormClient, MapEncodingBloated, &progress, &out)) {
                MsProgress again(nullptr, nullptr);
                MapDestroy(MapLoadFromMemory(MapFormClient, L"fuzz", 0, out.Count(), out.Data(), &again));
            }
        }
        if (i % 10 == 0) {
            // Through the archive: a mutated stream 1 over a mutated stream 0.
            const FileId id = 0x600 + i;
            if (!a.empty()) Store(id, 1, a);
            if (!b.empty()) Store(id, 0, b);
            ASSERT_EQ(MapLoad(Name(id).c_str(), 0, nullptr, nullptr), 1u);
            EXPECT_EQ(MapIsLoaded(), 1u);
        }
        HvLogLines::Lines().clear();
    }
}

} // namespace

#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"

namespace {

// While a recorded event file plays back, the map's failure messages are not written.
TEST(MapPlaybackTest, FailureMessagesAreQuietDuringPlayback) {
    MapRecorder::Install();
    PropContext* saved = PropGetCurrent();
    EvtHostProp* prop = EvtHostPropCreate(true);
    EvtHostPropSetCurrent(prop);
    EvtContext* c = EvtHostCurrentState();
    ASSERT_NE(c, nullptr);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(0x999, name);
    HvLogLines log;
    for (bool playback : {true, false}) {
        SCOPED_TRACE(playback);
        if (playback) {
            c->flags |= kEvtFlagPlayback;
        } else {
            c->flags &= ~uint32_t(kEvtFlagPlayback);
        }
        HvLogLines::Lines().clear();
        ASSERT_EQ(MapLoad(name, 0, nullptr, nullptr), 1u);
        EXPECT_EQ(MapIsDefault(), uint32_t(MapOriginDefaultMissing));
        const size_t expect = playback ? 0 : 1;
        EXPECT_EQ(HvLogLines::Count(L"Attempting to re-bloat"), expect);
        EXPECT_EQ(HvLogLines::Count(L"Map '0x000999' failed to load"), expect);
        EXPECT_EQ(HvLogLines::Count(L"Creating default map"), expect);
    }
    MapSetCurrent(nullptr);
    PropSetCurrent(saved);
    EvtHostPropDestroy(prop);
    MapRecorder::Remove();
}

} // namespace
