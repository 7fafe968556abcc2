// EAX environments: the environments file, the blend of the first four zones, switching the
// environment off, and each sound's properties with the rationed line-of-sight occlusion
// against a fake map with one wall.
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndEnv.h"
#include "Engine/Snd/SndSoundLocal.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

// Own namespace: this file shares a compile unit with its neighbours.
namespace snd_snd_env_test {

namespace {

// A zone set directly: an environment index and a weight.
struct TestZone {
    // The zone list works with this link, not with the TestZone around it, so owner is the way
    // back from a link to its zone.
    SndLink link;
    uint32_t environment = 0;
    float weight = 1.0f;
    // The link keeps this object's own address, so a copied TestZone would still have the first
    // one as its owner. The tests construct their zones in place, arrays included, and hand the
    // list the address of the link inside.
    TestZone(uint32_t env, float w) : environment(env), weight(w) { link.owner = this; }
};

uint32_t ZoneEnvironment(void* owner) {
    return static_cast<TestZone*>(owner)->environment;
}
float ZoneWeight(void* owner) {
    return static_cast<TestZone*>(owner)->weight;
}
// The two readers stand behind a table of function pointers, so the blend gets an index and a
// weight from a bare owner pointer without knowing TestZone.
const SndZoneReader kReader = {&ZoneEnvironment, &ZoneWeight};

// The fake map: loaded or not, and one wall, the plane x = 1000, between the listener (near the
// origin) and anything beyond it.
uint32_t g_mapLoaded = 1;
// Counts the calls to WallHit, hits and misses alike. The occlusion tests use it to tell whether a
// line of sight was really tested, which the resulting level alone would not show.
uint32_t g_segmentQueries = 0;
uint32_t g_lastFlags = 0;
uint32_t MapLoaded() {
    return g_mapLoaded;
}
// Both ends on one side of the wall, or an end exactly on it, give a product of zero or more and
// thus no hit; fraction is then left unwritten. From x = 0 to x = 3000 the product is -1000 *
// 2000, a hit, and the fraction is 1000 / 3000, a third of the way.
uint32_t WallHit(const Vector3& from, const Vector3& to, uint32_t flags, float* fraction) {
    ++g_segmentQueries;
    g_lastFlags = flags;
    const float wall = 1000.0f;
    if ((from.x - wall) * (to.x - wall) >= 0.0f || from.x == to.x) return 0;
    *fraction = (wall - from.x) / (to.x - from.x);
    return 1;
}

class SndEnv : public SndFixture {
protected:
    // The fakes go in before SndInit. EAX on and quality 3 are what the occlusion tests need as
    // their base: with EAX off or at quality 2 no line of sight is tested. The first frame runs
    // here and its device calls are cleared, so the counts in a test start at zero. If the ASSERT
    // fails, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        SndFixture::SetUp();
        SndTestSetZoneReader(&kReader);
        SndEnvironmentSetMap(&MapLoaded, &WallHit);
        g_mapLoaded = 1;
        g_segmentQueries = 0;
        SndTestSetDevices(nullptr, &device);
        SndSetDeviceType(kSndDeviceDsound);
        SndInit(0);
        ASSERT_EQ(SndGetDevice(), &device);
        SndSetEax(1);
        SndSetQuality(3);
        Frame(0);
        device.ClearCalls();
    }
    // Takes the map and the zone reader out again before the base fixture ends, so that a later
    // test does not read this file's fakes.
    void TearDown() override {
        SndEnvironmentSetMap(nullptr, nullptr);
        SndTestSetZoneReader(nullptr);
        SndFixture::TearDown();
    }
    // Two environments in the table: RoomEffect -1000 and -3000, the rest their defaults.
    void LoadTwo() {
        // The order of the sections sets the index: Hall is environment 0 and Cave is 1. A failing
        // ASSERT leaves only this helper, and the calling test goes on.
        path = dir.Path(L"eax.ini");
        ASSERT_TRUE(HvWriteFile(path, "[Hall]\r\nRoomEffect=-1000\r\n[Cave]\r\nRoomEffect=-3000\r\nDecayTime=3.5\r\n"));
        ASSERT_EQ(SndEnvironmentsLoad(path.c_str()), 1u);
        ASSERT_EQ(SndGetEnvironmentCount(), 2u);
    }
    HvTempDir dir;
    std::wstring path;
};

// Compares the bytes, so floats must agree to the last bit: 0.0 and -0.0 count as different, and
// two NaNs of the same bits as equal.
bool SameRecord(const SndEnvironment& a, const SndEnvironment& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(SndEnv, TheFileGivesOneRecordPerSectionWithDefaultsForAbsentKeys) {
    path = dir.Path(L"env.ini");
    // Plain has no keys, so its record must equal the defaults byte for byte. Set gives some of
    // the keys, and its pan keys hold three numbers with commas between them.
    ASSERT_TRUE(HvWriteFile(path, "[Plain]\r\n"
                                  "[Set]\r\nRoomEffect=-500\r\nRoomEffectHF=-20\r\nRoomRolloffFactor=2.5\r\n"
                                  "ReflectionsPan=0.5,-0.25,1\r\nReverbPan=0,0.5,-1\r\nReverb=5000\r\n"
                                  "EnvironmentDiffusion=0.75\r\nAirAbsorptionHF=-7.5\r\n"));
    ASSERT_EQ(SndEnvironmentsLoad(path.c_str()), 1u);
    ASSERT_EQ(SndGetEnvironmentCount(), 2u);
    EXPECT_TRUE(SameRecord(*SndGetEnvironmentRecord(0), *SndGetEnvironmentDefaults()));
    const SndEnvironment& d = *SndGetEnvironmentDefaults();
    EXPECT_EQ(d.roomEffect, -1000);
    EXPECT_EQ(d.reflections, -2602);
    EXPECT_FLOAT_EQ(d.decayTime, 1.49f);
    EXPECT_FLOAT_EQ(d.reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(d.environmentDiffusion, 0.0f);
    const SndEnvironment& e = *SndGetEnvironmentRecord(1);
    EXPECT_EQ(e.roomEffect, -500);
    EXPECT_EQ(e.roomEffectHF, -20);
    EXPECT_FLOAT_EQ(e.roomRolloffFactor, 2.5f);
    EXPECT_FLOAT_EQ(e.reflectionsPan[0], 0.5f);
    EXPECT_FLOAT_EQ(e.reflectionsPan[1], -0.25f);
    EXPECT_FLOAT_EQ(e.reflectionsPan[2], 1.0f);
    EXPECT_FLOAT_EQ(e.reverbPan[1], 0.5f);
    EXPECT_FLOAT_EQ(e.reverbPan[2], -1.0f);
    EXPECT_EQ(e.reverb, 5000); // kept as read; clamped only after blending
    EXPECT_FLOAT_EQ(e.environmentDiffusion, 0.75f);
    EXPECT_FLOAT_EQ(e.airAbsorptionHF, -7.5f);
    // With two records the valid indices are 0 and 1; the first index past the end gives null.
    EXPECT_EQ(SndGetEnvironmentRecord(2), nullptr);
    SndFreeEnvironments();
    EXPECT_EQ(SndGetEnvironmentCount(), 0u);
}

TEST_F(SndEnv, AMissingFileIsLoggedAndSendsNothing) {
    HvLogLines log;
    EXPECT_EQ(SndEnvironmentsLoad(nullptr), 0u);
    std::wstring missing = dir.Path(L"none.ini");
    EXPECT_EQ(SndEnvironmentsLoad(missing.c_str()), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound: Failed to load eax init file " + missing), 1u);
    EXPECT_EQ(SndGetEnvironmentCount(), 0u);
    // A packed name is named by its file id.
    wchar_t packed[8] = {};
    FileIdToName(175191, packed);
    // 175191 is 0x2ac57 in hexadecimal, and the log line pads it to six digits.
    EXPECT_EQ(SndEnvironmentsLoad(packed), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound: Failed to load eax init file 0x02ac57"), 1u);
    TestZone zone(0, 1.0f);
    // After the failed loads the table is empty, so even index 0 lies outside it. The update must
    // then send nothing, although a zone is in the list.
    SndEnvironmentAddZone(&zone.link);
    SndEnvironmentUpdate();
    EXPECT_EQ(device.Count("SetEnvironment"), 0u);
    SndEnvironmentRemoveZone(&zone.link);
    // The fader stands at full level after any load.
    EXPECT_EQ(SndGetOcclusionFader(), 0);
}

// A file of another kind (a sound stream, text outside the sections) gives no record at all.
TEST_F(SndEnv, AFileOfAnotherKindIsRefused) {
    // The strings with zero bytes are given their length, 16 and 12, because a std::string made
    // from the pointer alone would end at the first zero byte. The second has a key before its
    // first section.
    const std::string files[] = {
        std::string("\xFF\xFB\x90\x64\x00\x0F\xF0\x00[Hall]\r\n", 16),
        "RoomEffect=-1000\r\n[Hall]\r\n",
        std::string("\0\0\0\x0F[Hall]\r\n", 12),
    };
    for (const std::string& text : files) {
        path = dir.Path(L"other.ini");
        ASSERT_TRUE(HvWriteFile(path, text));
        // The table is emptied first so that a count of zero speaks for this load. All passes use
        // the same path and thus the same message, so the log lines have to be counted afresh in
        // each pass.
        SndFreeEnvironments();
        HvLogLines log;
        EXPECT_EQ(SndEnvironmentsLoad(path.c_str()), 0u);
        EXPECT_EQ(HvLogLines::Count(L"Sound: Eax init file " + path + L" is not an environments file"), 1u);
        EXPECT_EQ(SndGetEnvironmentCount(), 0u);
    }
}

// Damaged or hostile files load or are refused; whatever they hold, a blend stays in range.
TEST_F(SndEnv, DamagedFilesNeverLeaveTheBlendOutOfRange) {
    // The values are chosen to strain the number parsing: NaN, infinities, an integer too large
    // for 32 bits, floats beyond the float range, the lowest 32-bit integer, and a pan with
    // nothing between its commas.
    const std::string sample =
        "[Hall]\r\nRoomEffect=-1000\r\nDecayTime=nan\r\nReverb=99999999999\r\nReflectionsPan=1e39,-1e39,x\r\n"
        "EchoTime=-inf\r\nAirAbsorptionHF=inf\r\n[Cave]\r\nRoomEffect=-2147483648\r\nReverbPan=,,\r\n";
    HvFuzz fuzz(0xe4a5);
    const SndEnvironment& lo = *SndGetEnvironmentMinimum();
    const SndEnvironment& hi = *SndGetEnvironmentMaximum();
    for (uint32_t i = 0; i < fuzz.Iterations(60); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // Pass 0 loads the sample as it stands. Later passes mutate the sample itself, not the
        // result of the pass before, so damage does not pile up.
        std::vector<uint8_t> bytes = i ? fuzz.Mutate(std::vector<uint8_t>(sample.begin(), sample.end()))
                                       : std::vector<uint8_t>(sample.begin(), sample.end());
        path = dir.Path(L"fuzz" + std::to_wstring(i) + L".ini");
        ASSERT_TRUE(HvWriteFile(path, std::string(bytes.begin(), bytes.end())));
        SndFreeEnvironments();
        // A refused file leaves nothing to blend, so the pass ends here; refusal is as good an
        // outcome as loading.
        if (!SndEnvironmentsLoad(path.c_str())) continue;
        for (uint32_t e = 0; e < SndGetEnvironmentCount(); ++e) {
            // The weights add up to 1.7, so the sum can pass the maximum even where each record
            // lies in range, and the clamp after blending gets work to do.
            TestZone a(e, 1.0f), b(0, 0.7f);
            SndEnvironmentAddZone(&a.link);
            SndEnvironmentAddZone(&b.link);
            SndEnvironmentUpdate();
            // The links live inside a and b, so they must leave the list before the two go out of
            // scope. The blended record stays readable after that.
            SndEnvironmentRemoveZone(&a.link);
            SndEnvironmentRemoveZone(&b.link);
            const SndEnvironment& cur = *SndGetCurrentEnvironment();
            // The record is walked as 23 fields of four bytes. Copying with memcpy lets the same
            // bits be read as an integer or as a float without breaking the aliasing rules.
            for (uint32_t f = 0; f < 23; ++f) {
                int32_t ci, li, hi2;
                float cf, lf, hf;
                std::memcpy(&ci, reinterpret_cast<const uint8_t*>(&cur) + f * 4, 4);
                std::memcpy(&li, reinterpret_cast<const uint8_t*>(&lo) + f * 4, 4);
                std::memcpy(&hi2, reinterpret_cast<const uint8_t*>(&hi) + f * 4, 4);
                std::memcpy(&cf, &ci, 4);
                std::memcpy(&lf, &li, 4);
                std::memcpy(&hf, &hi2, 4);
                // Fields 0 to 2, 7 and 16 are integers and the others floats. This list must
                // follow the layout of SndEnvironment, or a field is compared as the wrong type.
                bool isInt = f <= 2 || f == 7 || f == 16;
                if (isInt) {
                    EXPECT_TRUE(ci >= li && ci <= hi2) << "field " << f << " = " << ci;
                } else {
                    // Both comparisons are false for a NaN, so this also catches a NaN that got
                    // through the blend.
                    EXPECT_TRUE(cf >= lf && cf <= hf) << "field " << f << " = " << cf;
                }
            }
        }
    }
    SndFreeEnvironments();
}

TEST_F(SndEnv, ZonesBlendByWeightAboveTheMinimum) {
    LoadTwo();
    // The blend starts from the minimum record (room -10000, decay 0.1) and adds weight * (value -
    // minimum) for each zone. Two halves give -10000 + 0.5 * 9000 + 0.5 * 7000 = -2000. Two full
    // zones give a room of -10000 + 2 * 9000 = 8000, clamped to 0, while the decay of 0.1 + 2 *
    // 1.39 = 2.88 is within range and stays.
    struct Case {
        const char* what;
        uint32_t zones;
        uint32_t env[2];
        float weight[2];
        int32_t room;
        float decay;
    } cases[] = {
        {"one zone at full volume", 1, {0, 0}, {1.0f, 0}, -1000, 1.49f},
        {"two halves", 2, {0, 1}, {0.5f, 0.5f}, -2000, 0.1f + (1.49f - 0.1f) * 0.5f + (3.5f - 0.1f) * 0.5f},
        {"a silent zone", 1, {1, 0}, {0.0f, 0}, -10000, 0.1f},
        {"over full weight is clamped", 2, {0, 0}, {1.0f, 1.0f}, 0, 2.88f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestZone a(c.env[0], c.weight[0]), b(c.env[1], c.weight[1]);
        SndEnvironmentAddZone(&a.link);
        if (c.zones > 1) SndEnvironmentAddZone(&b.link);
        device.ClearCalls();
        SndEnvironmentUpdate();
        const SndEnvironment& cur = *SndGetCurrentEnvironment();
        EXPECT_EQ(cur.roomEffect, c.room);
        EXPECT_NEAR(cur.decayTime, c.decay, 1e-5);
        // Each case blends to another room value than the one before it, so one send is due every
        // time, even for the silent zone.
        EXPECT_EQ(device.Count("SetEnvironment"), 1u);
        EXPECT_TRUE(SameRecord(device.lastEnvironment, cur));
        SndEnvironmentRemoveZone(&a.link);
        // In the cases with one zone b was never added, so removal has to accept a link that is
        // not in the list.
        SndEnvironmentRemoveZone(&b.link);
    }
    // One zone at full weight is exactly its environment.
    TestZone one(1, 1.0f);
    SndEnvironmentAddZone(&one.link);
    SndEnvironmentUpdate();
    // The comparison is by bits, so a weight of one must give the record back without any rounding
    // error.
    EXPECT_TRUE(SameRecord(*SndGetCurrentEnvironment(), *SndGetEnvironmentRecord(1)));
    SndEnvironmentRemoveZone(&one.link);
}

TEST_F(SndEnv, OnlyTheFirstFourZonesCountAndAnUnchangedBlendSendsNothing) {
    LoadTwo();
    // Each of the first four zones adds 0.1 * 9000 = 900 to the room value; the fifth would add
    // 7000, so its part in a blend cannot be missed.
    TestZone z[5] = {{0, 0.1f}, {0, 0.1f}, {0, 0.1f}, {0, 0.1f}, {1, 1.0f}};
    for (TestZone& t : z) SndEnvironmentAddZone(&t.link);
    SndEnvironmentAddZone(&z[0].link); // already in: stays first
    EXPECT_EQ(SndEnvironmentZoneCount(), 5u);
    SndEnvironmentUpdate();
    EXPECT_EQ(device.Count("SetEnvironment"), 1u);
    SndEnvironment four = *SndGetCurrentEnvironment();
    // This also proves the order. Had adding z[0] again moved it to the end, the fifth zone would
    // be among the first four and the room would be -300 instead of -6400.
    EXPECT_EQ(four.roomEffect, -10000 + 4 * 900);
    // Nothing changed: nothing is sent.
    SndEnvironmentUpdate();
    EXPECT_EQ(device.Count("SetEnvironment"), 1u);
    // The fifth zone counts once one of the first four leaves.
    SndEnvironmentRemoveZone(&z[1].link);
    SndEnvironmentUpdate();
    EXPECT_EQ(device.Count("SetEnvironment"), 2u);
    // Three zones of environment 0 and the one of environment 1 now make up the four: -10000 +
    // 2700 + 7000 = -300.
    EXPECT_EQ(SndGetCurrentEnvironment()->roomEffect, -10000 + 3 * 900 + 7000);
    // z[1] has left already and is removed a second time here, which must do no harm.
    for (TestZone& t : z) SndEnvironmentRemoveZone(&t.link);
    // No zone: nothing is blended or sent.
    SndEnvironmentUpdate();
    EXPECT_EQ(device.Count("SetEnvironment"), 2u);
}

TEST_F(SndEnv, AZoneOutsideTheTableIsLoggedAndLeftOut) {
    LoadTwo();
    HvLogLines log;
    TestZone bad(7, 1.0f), good(0, 1.0f);
    SndEnvironmentAddZone(&bad.link);
    // The message is counted before any update, so it has to come from adding the zone.
    EXPECT_EQ(HvLogLines::Count(L"environment zone 7"), 1u);
    SndEnvironmentAddZone(&good.link);
    SndEnvironmentUpdate();
    // The good zone alone makes up the result: the bad one adds nothing and does not stop the
    // blend.
    EXPECT_EQ(SndGetCurrentEnvironment()->roomEffect, -1000);
    SndEnvironmentRemoveZone(&bad.link);
    SndEnvironmentRemoveZone(&good.link);
}

TEST_F(SndEnv, WithEaxOffTheBlendIsKeptButNotSentAndOffAlwaysSends) {
    LoadTwo();
    SndSetEax(0);
    SndEnvironmentOff(); // what switching EAX off does
    EXPECT_EQ(device.Count("SetEnvironment"), 1u);
    EXPECT_EQ(device.lastEnvironment.roomEffect, -10000);
    EXPECT_EQ(device.lastEnvironment.roomEffectHF, 0);
    EXPECT_EQ(device.lastEnvironment.roomEffectLF, 0);
    // Off is the default record with the room at its lowest, so the decay stays at the default
    // 1.49 and not at the minimum 0.1.
    EXPECT_FLOAT_EQ(device.lastEnvironment.decayTime, 1.49f);
    TestZone zone(0, 1.0f);
    SndEnvironmentAddZone(&zone.link);
    SndEnvironmentUpdate();
    EXPECT_EQ(SndGetCurrentEnvironment()->roomEffect, -1000);
    EXPECT_EQ(device.Count("SetEnvironment"), 1u);
    SndEnvironmentOff();
    // The device already holds this same record. Off is sent again all the same, unlike an
    // unchanged blend.
    EXPECT_EQ(device.Count("SetEnvironment"), 2u);
    SndEnvironmentRemoveZone(&zone.link);
}

// ---- Per-sound properties --------------------------------------------------------------------

struct SoundState {
    // SndComputeSoundEax reads and writes these three through pointers, so a test has to pass the
    // same SoundState in later frames for a sound to keep its history. A nextTest of zero is how a
    // sound starts out and stays until a line of sight is tested.
    SndSoundEax props;
    float nextTest = 0.0f;
    float target = 1.0f;
    SoundState() { SndGetSoundEaxDefaults(&props); }
};

// The effects value ends up in room and roomHF; tests about occlusion leave it at -300.
void Compute(SoundState& s, const Vector3& where, int32_t effects = -300) {
    SndComputeSoundEax(where, effects, &s.props, &s.nextTest, &s.target);
}

TEST_F(SndEnv, RoomFollowsTheCategoryUnlessEaxIsOff) {
    SoundState s;
    SndEnvironmentFrameStart();
    Compute(s, {100.0f, 0.0f, 0.0f}, -450);
    EXPECT_EQ(s.props.room, -450);
    EXPECT_EQ(s.props.roomHF, -450);
    SndSetEax(0);
    Compute(s, {100.0f, 0.0f, 0.0f}, -450);
    EXPECT_EQ(s.props.room, -10000);
    EXPECT_EQ(s.props.roomHF, -10000);
    // The defaults stand clamped, the category's value too.
    SndSetEax(1);
    Compute(s, {100.0f, 0.0f, 0.0f}, 5000);
    // The same 5000 meets two different upper limits: room stops at 1000, roomHF at 0.
    EXPECT_EQ(s.props.room, 1000);
    EXPECT_EQ(s.props.roomHF, 0);
    EXPECT_FLOAT_EQ(s.props.occlusionRoomRatio, 1.5f);
    EXPECT_FLOAT_EQ(s.props.exclusionLFRatio, 1.0f);
}

TEST_F(SndEnv, OcclusionFollowsTheWallWithinTheRation) {
    const Vector3 behind{3000.0f, 0.0f, 0.0f};   // the wall lies a third of the way: occluded
    const Vector3 clear{-3000.0f, 0.0f, 0.0f};
    const Vector3 nearby{200.0f, 0.0f, -120.0f};  // 200 units from the eye: never tested
    struct Case {
        const char* what;
        Vector3 where;
        int32_t quality;
        uint32_t map;
        uint32_t eax;
        uint32_t queries;
        // For the sound behind the wall the target falls with the squared distance from the eye,
        // which lies 120 units off the origin in z: 9014400 * 2.7822294e-8 is about 0.251, and 0.4
        // - 0.2 * 0.251 is about 0.35.
        float target;
    } cases[] = {
        {"behind the wall", behind, 3, 1, 1, 1, 0.4f - 0.2f * (3000.0f * 3000.0f + 120.0f * 120.0f) * 2.7822294e-8f},
        {"in the open", clear, 3, 1, 1, 1, 1.0f},
        {"near", nearby, 4, 1, 1, 0, 1.0f},
        {"quality 2", behind, 2, 1, 1, 0, 1.0f},
        {"no map", behind, 3, 0, 1, 0, 1.0f},
        {"eax off", behind, 3, 1, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SndSetQuality(c.quality);
        g_mapLoaded = c.map;
        SndSetEax(c.eax);
        g_segmentQueries = 0;
        SndEnvironmentFrameStart();
        // A new state per case makes each a first test, so neither the ration nor the gradual
        // movement of the level plays a part.
        SoundState s;
        Compute(s, c.where);
        EXPECT_EQ(g_segmentQueries, c.queries);
        EXPECT_NEAR(s.target, c.target, 1e-5);
        // A first result takes the target at once.
        EXPECT_EQ(s.props.occlusion, SndLevelToMb(c.target));
        if (c.queries) {
            EXPECT_EQ(g_lastFlags, 0x1Cu);
            float now = SndGetTimeSeconds();
            // The wait differs from sound to sound but lies from 1.5 up to, not including, 2
            // seconds. The tests below advance the clock by 2 seconds or more to be sure that a
            // retest is due.
            EXPECT_GE(s.nextTest, now + 1.5f);
            EXPECT_LT(s.nextTest, now + 2.0f);
        } else {
            EXPECT_EQ(s.nextTest, 0.0f);
        }
    }
}

TEST_F(SndEnv, ATestedSoundMovesTowardItsTargetAtHalfALevelASecond) {
    SoundState s;
    SndEnvironmentFrameStart();
    Compute(s, {-3000.0f, 0.0f, 0.0f}); // clear: level 1
    ASSERT_EQ(s.props.occlusion, 0);
    // Moved behind the wall: the next test after its time turns the target down, the level
    // follows by half a level a second.
    g_sndTestNow += 2000;
    // The two seconds pass in an update of their own, so the frame measured next lasts 100 ms and
    // moves the level by 0.5 * 0.1 = 0.05, from 1 to 0.95.
    SndUpdate();
    Frame(100);
    SndEnvironmentFrameStart();
    Compute(s, {3000.0f, 0.0f, 0.0f});
    float target = s.target;
    EXPECT_LT(target, 0.4f);
    EXPECT_EQ(s.props.occlusion, SndLevelToMb(1.0f - 0.05f));
    Frame(200);
    SndEnvironmentFrameStart();
    Compute(s, {3000.0f, 0.0f, 0.0f});
    EXPECT_EQ(g_segmentQueries, 2u); // not due again yet
    // Another 200 ms take off 0.1, so 0.95 becomes 0.85, though no new test was made: the level
    // moves in frames without a test too.
    EXPECT_NEAR(SndMbToLevel(s.props.occlusion), 0.85f, 0.002f);
    // Twenty frames of 200 ms are four seconds, enough for two whole levels, while about 0.5
    // remains. The level must therefore stop exactly at the target and not run past it.
    for (int i = 0; i < 20; ++i) {
        Frame(200);
        SndEnvironmentFrameStart();
        Compute(s, {3000.0f, 0.0f, 0.0f});
    }
    EXPECT_EQ(s.props.occlusion, SndLevelToMb(s.target));
}

TEST_F(SndEnv, AtMostThreeRetestsAFrameButFirstTestsAlways) {
    SoundState tested[5];
    SndEnvironmentFrameStart();
    for (SoundState& s : tested) Compute(s, {3000.0f, 0.0f, 0.0f});
    EXPECT_EQ(SndGetOcclusionTests(), 5u); // first tests are never rationed
    g_sndTestNow += 3000;
    SndUpdate();
    g_segmentQueries = 0;
    // The start of a frame renews the ration of three retests; all five sounds are due by now.
    SndEnvironmentFrameStart();
    for (SoundState& s : tested) Compute(s, {3000.0f, 0.0f, 0.0f});
    EXPECT_EQ(g_segmentQueries, 3u);
    SoundState fresh;
    Compute(fresh, {3000.0f, 0.0f, 0.0f});
    // The ration is used up at this point, yet a sound without an earlier test still gets its
    // query.
    EXPECT_EQ(g_segmentQueries, 4u);
    // The two that waited were reset to a clear target, and are tested next frame.
    uint32_t waiting = 0;
    // A sound tested behind the wall has a target near 0.35, so a target of exactly 1 marks one
    // that had to wait.
    for (SoundState& s : tested) waiting += s.target == 1.0f ? 1u : 0u;
    EXPECT_EQ(waiting, 2u);
    SndEnvironmentFrameStart();
    g_segmentQueries = 0;
    for (SoundState& s : tested) Compute(s, {3000.0f, 0.0f, 0.0f});
    // The clock has not moved, so the three sounds just retested are not due for at least 1.5
    // seconds; the queries come from the two that waited.
    EXPECT_EQ(g_segmentQueries, 2u);
}

TEST_F(SndEnv, TheFaderCapsEveryOcclusion) {
    ASSERT_EQ(SndEnvironmentsLoad(nullptr), 0u); // puts the fader at full level
    EXPECT_EQ(SndGetOcclusionFader(), 0);
    SndFadeOcclusion(1000, 0.5f);
    // The times are steps, not totals: 0, 500, 750 and 1000 ms into the fade from 1 to 0.5 give 1,
    // 0.75, 0.625 and 0.5. The last millisecond shows that the fader stays at its end level.
    struct Step {
        uint32_t ms;
        float level;
    } steps[] = {{0, 1.0f}, {500, 0.75f}, {250, 0.625f}, {250, 0.5f}, {1, 0.5f}};
    for (const Step& st : steps) {
        Frame(st.ms);
        SndEnvironmentFrameStart();
        EXPECT_EQ(SndGetOcclusionFader(), SndLevelToMb(st.level)) << st.ms;
    }
    SoundState s;
    Compute(s, {100.0f, 0.0f, 0.0f});
    // A sound this near is not tested and would stand at level 1, so the 0.5 comes from the fader
    // alone.
    EXPECT_EQ(s.props.occlusion, SndLevelToMb(0.5f));
    // A zero-length fade lands at once; a level outside 0..1 is kept inside.
    SndFadeOcclusion(0, 2.0f);
    Frame(1);
    SndEnvironmentFrameStart();
    EXPECT_EQ(SndGetOcclusionFader(), 0);
    SndFadeOcclusion(0, -1.0f);
    // No time passes before this frame start, so a fade of zero length needs no clock step to
    // land. The -1 is held at level 0, which is -10000.
    SndEnvironmentFrameStart();
    EXPECT_EQ(SndGetOcclusionFader(), -10000);
}

} // namespace

} // namespace snd_snd_env_test
