// The map's place sounds: the Sound chunk's reader and the per-frame mix, read from the map's
// sound-table recorder.
#include "Base/rtl/File.h"
#include "Base/rtl/LeBytes.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/SoundApi.h"
#include "tests/support/HvLogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace map_map_sounds_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Stands in for the sound system behind the map's sound table. A handle is the position in
// Sounds() plus one, so the first sound gets 1 and null stays free to mean that nothing was
// started. The state is static because the table takes plain function pointers; SetUp has to clear
// it for each test.
struct SoundLog {
    struct Sound {
        std::wstring name;
        // -1 means that no volume was set yet. VolumeOf returns the same value for a name that
        // does not play.
        float volume = -1.0f;
        // All bits set means not released; any other value is the fade given at the release.
        uint32_t releasedFade = 0xFFFFFFFFu;
    };
    static std::vector<Sound>& Sounds() {
        static std::vector<Sound> s;
        return s;
    }
    static uint32_t& Plays() {
        static uint32_t n = 0;
        return n;
    }
    // Names starting with "0x0000ba" cannot be started.
    static void* Play(const wchar_t* name, uint32_t) {
        ++Plays();
        if (std::wcsncmp(name, L"0x0000ba", 8) == 0) return nullptr;
        Sounds().push_back(Sound{name});
        return reinterpret_cast<void*>(uintptr_t(Sounds().size()));
    }
    static Sound& Of(void* s) { return Sounds()[uintptr_t(s) - 1]; }
    static void Release(void* s, uint32_t fade) { Of(s).releasedFade = fade; }
    static void Volume(void* s, float v) { Of(s).volume = v; }
    // The live sound of a name: its volume, or -1 when it does not play.
    static float VolumeOf(const std::wstring& name) {
        // Released sounds stay in the list, so a name that was stopped and started again has two
        // entries. Skipping the released ones finds the entry that plays now.
        for (const Sound& s : Sounds())
            if (s.name == name && s.releasedFade == 0xFFFFFFFFu) return s.volume;
        return -1.0f;
    }
};

class MapSoundsTest : public testing::Test {
protected:
    void SetUp() override {
        SoundLog::Sounds().clear();
        SoundLog::Plays() = 0;
        // Static, because MapSetSoundCalls gets the table's address and the table must outlive
        // SetUp. The listener, stop-all and update entries are null, so code under test here must
        // not call them.
        static const MapSoundCalls calls = {&SoundLog::Play, &SoundLog::Release, &SoundLog::Volume, nullptr, nullptr,
                                            nullptr};
        MapSetSoundCalls(&calls);
    }
    void TearDown() override { MapSetSoundCalls(nullptr); }
};

std::wstring Name(uint32_t id) {
    wchar_t n[kFilePackedNameSize];
    FileIdToName(id, n);
    return n;
}

// Dependency names 0x0000a0 .. 0x0000a5 and 0x0000ba (not startable).
std::wstring Deps() {
    std::wstring d;
    // The zero is added as a character, which a wstring keeps inside the text; an empty string
    // literal would add nothing. The names get the indices 0 to 6 in this order, and the chunks
    // below refer to them by index.
    for (uint32_t id : {0xa0u, 0xa1u, 0xa2u, 0xa3u, 0xa4u, 0xa5u, 0xbau}) d += Name(id) + L'\0';
    return d + L'\0';
}

// Low byte first: 0x1234 becomes 34 12. Put32 builds on this by writing the low half first.
void Put16(Bytes* b, uint32_t v) {
    b->push_back(uint8_t(v));
    b->push_back(uint8_t(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// The fields are in the order of the chunk. The middle radius comes last although it lies between
// the other two: {2, 3, 0, 0, 100, 300, 200} has inner 100, middle 200 and outer 300.
struct Region {
    uint32_t ambient, zone;
    int32_t x, y;
    uint32_t inner, outer, middle;
};

// Builds the two header words, section 0 with the base sounds, section 1 with the counted regions,
// and the end tag 255. An index of 0xFFFF means no sound. Without regions this is 17 bytes, and
// each region adds 24.
Bytes Chunk(uint32_t baseAmbient, uint32_t baseZone, const std::vector<Region>& regions) {
    Bytes b;
    Put32(&b, MapSoundsMagic);
    Put32(&b, MapSoundsVersion);
    b.push_back(0);
    Put16(&b, baseAmbient);
    Put16(&b, baseZone);
    b.push_back(1);
    Put16(&b, uint32_t(regions.size()));
    for (const Region& r : regions) {
        Put16(&b, r.ambient);
        Put16(&b, r.zone);
        Put32(&b, uint32_t(r.x));
        Put32(&b, uint32_t(r.y));
        Put32(&b, r.inner);
        Put32(&b, r.outer);
        Put32(&b, r.middle);
    }
    b.push_back(255);
    return b;
}

MapSounds* Load(const Bytes& b) {
    // The list is gone when this function returns, so the loaded sounds cannot rely on pointers
    // into it.
    const std::wstring deps = Deps();
    return MapSoundsLoad(uint32_t(b.size()), b.data(), deps.c_str());
}

TEST_F(MapSoundsTest, OutsideEveryRegionTheBaseSoundsPlayAtFullVolume) {
    MapSounds* s = Load(Chunk(0, 1, {{2, 3, 0, 0, 100, 300, 200}}));
    ASSERT_NE(s, nullptr);
    // 5000 is far beyond the outer radius of 300, so the region has no share in the mix.
    MapSoundsUpdate(s, Vector2{5000, 0});
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa0)), 1.0f);
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa1)), 1.0f);
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa2)), -1.0f);
    MapSoundsDestroy(s);
}

TEST_F(MapSoundsTest, HalfWayOutTheRegionAndTheBaseShareTheAmbience) {
    MapSounds* s = Load(Chunk(0, 1, {{2, 3, 0, 0, 100, 300, 200}}));
    ASSERT_NE(s, nullptr);
    // d2 half way between 100^2 and 300^2.
    const float d = std::sqrt(0.5f * (100.0f * 100.0f + 300.0f * 300.0f));
    // d squared is 50000. The ambience share is (50000 - 10000) / (90000 - 10000) = 0.5 for both
    // sides. The zone sound is past the middle radius, 40000 squared, so the base zone plays at
    // (50000 - 40000) / (90000 - 40000) = 0.2 and the region's own zone is silent.
    MapSoundsUpdate(s, Vector2{d, 0});
    EXPECT_NEAR(SoundLog::VolumeOf(Name(0xa2)), 0.5f, 1e-4f);
    EXPECT_NEAR(SoundLog::VolumeOf(Name(0xa0)), 0.5f, 1e-4f);
    // Beyond the middle radius the zone channel plays the base zone sound, rising to the outer radius.
    const float expected = (d * d - 200.0f * 200.0f) / (300.0f * 300.0f - 200.0f * 200.0f);
    EXPECT_NEAR(SoundLog::VolumeOf(Name(0xa1)), expected, 1e-4f);
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa3)), -1.0f);
    MapSoundsDestroy(s);
}

TEST_F(MapSoundsTest, BadRegionsAreSkippedAndBadChunksRefused) {
    MapSounds* s = Load(Chunk(0xFFFF, 0xFFFF, {{2, 3, 0, 0, 0, 300, 200},     // inner 0
                                               {2, 3, 0, 0, 100, 300, 400},   // middle above outer
                                               {2, 3, 0, 0, 200, 300, 100},   // inner above middle
                                               {4, 0xFFFF, 7, 8, 10, 30, 20}}));
    ASSERT_NE(s, nullptr);
    // The first three regions are dropped without failing the chunk; the x of 7 shows that the
    // fourth is the one left.
    ASSERT_EQ(s->regions.Count(), 1u);
    EXPECT_EQ(s->regions[0].x, 7.0f);
    // The radius is held squared: 20 becomes 400.
    EXPECT_EQ(s->regions[0].middle2, 400.0f);
    EXPECT_EQ(s->regions[0].zone, nullptr);
    EXPECT_EQ(s->base.ambient, nullptr);
    MapSoundsDestroy(s);
    const Bytes good = Chunk(0, 1, {{2, 3, 0, 0, 100, 300, 200}});
    std::vector<Bytes> bad;
    // Every proper prefix of the chunk must be refused, from no bytes at all up to the one that
    // lacks just the end tag.
    for (size_t n = 0; n < good.size(); ++n) bad.emplace_back(good.begin(), good.begin() + n);
    bad.push_back(Chunk(7, 1, {}));                              // a name index past the names
    bad.push_back(Chunk(0, 1, {{2, 9, 0, 0, 100, 300, 200}}));   // the same in a region
    Bytes b = good;
    // Byte 4 is the low byte of the version, right after the four bytes of the magic.
    b[4] = 3;
    bad.push_back(b);
    for (const Bytes& c : bad) {
        HvLogLines log;
        EXPECT_EQ(Load(c), nullptr) << c.size();
    }
    // A refused load must give back the names it took before it failed. In the chunk with zone
    // index 9, for example, the indices 0, 1 and 2 are valid and only the last one is not.
    EXPECT_EQ(MapSoundNameRefCount(Name(0xa0).c_str()), 0u);
    EXPECT_EQ(MapSoundNameRefCount(Name(0xa2).c_str()), 0u);
}

TEST_F(MapSoundsTest, ASoundThatCannotStartIsNotRetried) {
    MapSounds* s = Load(Chunk(6, 0xFFFF, {}));
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 3; ++i) MapSoundsUpdate(s, Vector2{0, 0});
    EXPECT_EQ(SoundLog::Plays(), 1u);
    MapSoundsDestroy(s);
}

TEST_F(MapSoundsTest, TheMixKeepsTheStrongestFourAndStaleEntriesNeverDisplaceThem) {
    MapSoundChannel c;
    const std::wstring names[6] = {Name(0xa0), Name(0xa1), Name(0xa2), Name(0xa3), Name(0xa4), Name(0xa5)};
    // A frame with all six: the weakest two stop with a 1000 ms fade.
    ++c.stamp;
    const float w[6] = {0.1f, 0.9f, 0.5f, 0.05f, 0.7f, 0.3f};
    // An entry belongs to the current frame when it was added after the last stamp increment;
    // entries not added again are stale in the next mix.
    for (int i = 0; i < 6; ++i) MapSoundChannelAdd(&c, i, names[i].c_str(), w[i]);
    MapSoundChannelMix(&c, 0);
    ASSERT_EQ(c.entries.Count(), 4u);
    // Four starts for six sounds: the two weakest, 0.1 and 0.05, are never started at all.
    EXPECT_EQ(SoundLog::Plays(), 4u);
    for (int i : {1, 2, 4, 5}) EXPECT_GT(SoundLog::VolumeOf(names[i]), 0.0f) << i;
    // The next frame: three of them stale, three current ones (one new and weak).
    ++c.stamp;
    // Sounds 1, 2 and 4 still have 0.9, 0.5 and 0.7 from the last frame. If the ranking counted
    // them, they and sound 5 would fill the four places and keep out sounds 0 and 3, which are new
    // here.
    MapSoundChannelAdd(&c, 5, names[5].c_str(), 0.3f);
    MapSoundChannelAdd(&c, 0, names[0].c_str(), 0.2f);
    MapSoundChannelAdd(&c, 3, names[3].c_str(), 0.1f);
    MapSoundChannelMix(&c, 0);
    ASSERT_EQ(c.entries.Count(), 3u);
    for (int i : {0, 3, 5}) EXPECT_GT(SoundLog::VolumeOf(names[i]), 0.0f) << i;
    for (int i : {1, 2, 4}) EXPECT_EQ(SoundLog::VolumeOf(names[i]), -1.0f) << i;
    for (const SoundLog::Sound& s : SoundLog::Sounds()) {
        if (s.releasedFade != 0xFFFFFFFFu) {
            EXPECT_EQ(s.releasedFade, 1000u);
        }
    }
    // Volumes: weight over the sum, the sum at least 1.
    EXPECT_NEAR(SoundLog::VolumeOf(names[5]), 0.3f, 1e-5f);
    // This channel is not part of a MapSounds, so no MapSoundsDestroy ends its sounds; it is
    // switched off by hand.
    MapSoundChannelSetEnabled(&c, 0);
}

TEST_F(MapSoundsTest, ACutSceneFadesTheZoneSoundAndKeepsTheAmbience) {
    MapSounds* s = Load(Chunk(0, 1, {}));
    ASSERT_NE(s, nullptr);
    MapSoundsUpdate(s, Vector2{0, 0});
    // The 0 turns the zone sound off and the 1 keeps the ambience. The release is expected at
    // once, before the next update.
    MapSoundsSetEnabled(s, 0, 1);
    EXPECT_EQ(SoundLog::Sounds()[1].releasedFade, 500u); // the zone sound
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa0)), 1.0f);
    // An update while the zone is off must not start its sound again.
    MapSoundsUpdate(s, Vector2{0, 0});
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa1)), -1.0f);
    MapSoundsSetEnabled(s, 1, 1);
    MapSoundsUpdate(s, Vector2{0, 0});
    // This is a second start of the same name: the first entry stays released, and VolumeOf finds
    // the new one.
    EXPECT_EQ(SoundLog::VolumeOf(Name(0xa1)), 1.0f);
    MapSoundsDestroy(s);
}

} // namespace

} // namespace map_map_sounds_test
