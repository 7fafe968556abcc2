// Sound categories: ids from names, the categories file with its checks, limits that follow
// the headroom, solo and mute, and files that are missing, damaged or lack the default.
#include "Base/rtl/File.h"
#include "Engine/Snd/SndCategory.h"
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndPartRecorder.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvPlatform.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how category names turn into ids and how a categories file turns into stored categories
// with limits. Id packs a name, a loader call fills the layer, and Info copies out the stored
// values, recording a failure and returning a zeroed struct when the id is not stored. The fixture
// tests write a small file, load it and then compare both the values and the log lines. The
// categories and the headroom are shared by the whole layer, so loops that load several files
// reset it before each one.
SndCategoryInfo Info(SndCategoryId id) {
    SndCategoryInfo info{};
    EXPECT_EQ(SndGetCategoryInfo(id, &info), 1u) << std::hex << id;
    return info;
}

SndCategoryId Id(const char* name) {
    return SndCategoryIdFromAnsi(name);
}

// The expected ids follow from 0x30000000 plus the letters as digits, the first letter being the
// lowest, with radix 23. In "fog" f is 5, o is 13 and g is 6, so 5 + 13 x 23 + 6 x 529 = 3478 =
// 0xD96. In "Fog" the capital adds 0 and does not move the next place, which leaves 13 + 6 x 23 =
// 151 = 0x97. A trailing "a" adds 0, so "b" and "ba" share an id.
TEST(SndCategoryIds, PackedFromTheName) {
    struct Case {
        const wchar_t* name;
        SndCategoryId id;
    } cases[] = {
        {L"fog", 0x30000D96},    {L"Fog", 0x30000097},     {L"", 0x30000000},       {L"a", 0x30000000},
        {L"default", 0xD2FA8D3F}, {L"music", 0x300A2B5B},  {L"9", 0x30000000},      {L"b", 0x30000001},
        {L"ba", 0x30000001 + 0}, {L"ab", 0x30000000 + 23}, {L"zzzzzzz", Id("xxxxxxx")},
    };
    // The table goes through the wide-character function and the checks below through the ANSI
    // one, so the "zzzzzzz" entry also ties the two together.
    for (const Case& c : cases) EXPECT_EQ(SndCategoryIdFromName(c.name), c.id) << std::hex << c.id;
    // Merged letters and characters that count with radix 1.
    EXPECT_EQ(Id("jam"), Id("kam"));
    // Three merged pairs, j with k, q with v and x with z, bring 26 letters down to the 23 digits.
    // Seven such digits plus 0x30000000 stay below 4,210,131,815 and so fit in 32 bits; an eighth
    // would not.
    EXPECT_EQ(Id("vase"), Id("qase"));
    EXPECT_EQ(Id("zinc"), Id("xinc"));
    EXPECT_EQ(Id("a1b"), Id("a2b"));
    EXPECT_NE(Id("fog"), Id("fig"));
    // Only seven characters count.
    EXPECT_EQ(SndCategoryIdFromName(L"abcdefgh"), Id("abcdefg"));
    EXPECT_EQ(SndGetDefaultCategoryId(), kSndCategoryDefault);
    EXPECT_EQ(SndGetMusicCategoryId(), kSndCategoryMusic);
}

class SndCategories : public SndFixture {
protected:
    // Writes the text byte for byte, zeros included, and returns the full path for the loader. The
    // name is widened one char at a time, which suits the plain ASCII names used here. A failed
    // write is recorded but does not end the test.
    std::wstring Write(const char* name, const std::string& text) {
        std::wstring path = dir.Path(std::wstring(name, name + strlen(name)));
        EXPECT_TRUE(HvWriteFile(path, text));
        return path;
    }
    HvTempDir dir;
};

// Covers keys that are given, keys that are left out and ids that are absent from the file. Music
// sets only its SoundType, so its other values show what a section gets for missing keys: 4 to 8
// sounds and effects at -10000.
TEST_F(SndCategories, AFileSetsItsCategories) {
    std::wstring path = Write("cat.ini",
                              "[default]\r\nMaxSounds=10\r\n"
                              "[fog]\r\nVolume=-300\r\nEffects=-500\r\nMinSounds=2\r\nMaxSounds=6\r\n"
                              "SoundType=1\r\n3DMode=2\r\n"
                              "[music]\r\nSoundType=3\r\n");
    HvLogLines log;
    EXPECT_EQ(SndLoadCategories(path.c_str()), 1u);
    EXPECT_EQ(HvLogLines::Count(L"Sound"), 0u);
    SndCategoryInfo fog = Info(Id("fog"));
    EXPECT_EQ(fog.volume, -300);
    EXPECT_EQ(fog.effects, -500);
    EXPECT_EQ(fog.minimum, 2u);
    EXPECT_EQ(fog.maximum, 6u);
    EXPECT_EQ(fog.limit, 6u); // headroom 1: the maximum
    EXPECT_EQ(fog.soundType, 1u);
    EXPECT_EQ(fog.mode3d, 2u);
    EXPECT_STREQ(fog.name, "fog");
    SndCategoryInfo music = Info(kSndCategoryMusic);
    EXPECT_EQ(music.soundType, 3u);
    EXPECT_EQ(music.effects, -10000); // the key defaults
    EXPECT_EQ(music.minimum, 4u);
    EXPECT_EQ(music.maximum, 8u);
    ISndCategory* cat = SndGetCategory(Id("fog"));
    EXPECT_EQ(cat->GetVolume(), -300);
    EXPECT_EQ(cat->GetSoundType(), 1u);
    cat->AddPlaying();
    cat->AddPlaying();
    cat->RemovePlaying();
    EXPECT_EQ(cat->GetPlaying(), 1u);
    EXPECT_STREQ(cat->GetName(), "fog");
    // An id the file lacks plays in the default category; the interface creates zero ones.
    EXPECT_EQ(SndGetCategory(Id("rain")), SndGetCategory(kSndCategoryDefault));
    EXPECT_EQ(SndGetCategory(kSndCategoryDefault)->GetLimit(), 10u);
    // Once a file is loaded, this call stores a new category with limit 0, whereas SndGetCategory
    // falls back to the default one. With no file the created category gets a maximum of 12
    // instead, as NoPathMeansNoFile shows.
    ISndCategory* rain = SndFindOrCreateCategory(Id("rain"));
    EXPECT_NE(rain, SndGetCategory(kSndCategoryDefault));
    EXPECT_EQ(rain->GetLimit(), 0u);
    EXPECT_EQ(rain->GetEffects(), 0);
}

// SoundType is held to 0 to 4, 3DMode to 0 to 2 and the counts to 0 to kSndCategorySoundsMax. A
// minimum above the maximum comes down to it, so 9 and 3 become 3 and 3. Cases that give
// MinSounds=0 keep the missing-key minimum of 4 out of the result.
TEST_F(SndCategories, ValuesOutsideTheirRangeAreClampedAndLogged) {
    struct Case {
        const char* keys;
        uint32_t soundType, mode3d, minimum, maximum;
    } cases[] = {
        {"SoundType=7", 4, 0, 4, 8},
        {"SoundType=-1", 0, 0, 4, 8},
        {"3DMode=3", 0, 2, 4, 8},
        {"3DMode=-4", 0, 0, 4, 8},
        {"MinSounds=-2", 0, 0, 0, 8},
        {"MaxSounds=-5\r\nMinSounds=0", 0, 0, 0, 0},
        {"MinSounds=9\r\nMaxSounds=3", 0, 0, 3, 3},
        {"MaxSounds=99999999\r\nMinSounds=0", 0, 0, 0, uint32_t(kSndCategorySoundsMax)},
        {"MinSounds=2147483647\r\nMaxSounds=2147483647", 0, 0, uint32_t(kSndCategorySoundsMax),
         uint32_t(kSndCategorySoundsMax)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        SndTestReset();
        std::wstring path = Write("bad.ini", std::string("[default]\r\n[wind]\r\n") + c.keys + "\r\n");
        HvLogLines log;
        SndLoadCategories(path.c_str());
        // At least one line, not exactly one, because a case can have two values out of range, as
        // the last one does.
        EXPECT_GE(HvLogLines::Count(L"Sound: Category 'wind'"), 1u);
        SndCategoryInfo wind = Info(Id("wind"));
        EXPECT_EQ(wind.soundType, c.soundType);
        EXPECT_EQ(wind.mode3d, c.mode3d);
        EXPECT_EQ(wind.minimum, c.minimum);
        EXPECT_EQ(wind.maximum, c.maximum);
        // The limits are recomputed without trouble at any headroom.
        for (float h : {0.0f, 0.33f, 1.0f}) {
            // Only the upper bound is checked here, since the exact limit also depends on the one
            // held before. For a maximum of 0 the check still forces the limit to 0.
            SndTestSetHeadroom(h);
            SndUpdateCategoryLimits();
            EXPECT_LE(Info(Id("wind")).limit, c.maximum);
        }
    }
}

// Only seven characters enter an id, so "thunderclap" would pack to the same id as "thunder".
// Skipping the long section keeps its volume of -5 away from the category that really bears the
// id.
TEST_F(SndCategories, LongNamesAreSkipped) {
    std::wstring path = Write("long.ini", "[default]\r\n[thunderclap]\r\nVolume=-5\r\n[thunder]\r\nVolume=-7\r\n");
    HvLogLines log;
    SndLoadCategories(path.c_str());
    EXPECT_EQ(HvLogLines::Count(L"Sound: Category name 'thunderclap' is longer than seven characters"), 1u);
    EXPECT_EQ(Info(Id("thunder")).volume, -7);
}

TEST_F(SndCategories, AMissingFileLeavesCreatedCategories) {
    std::wstring path = dir.Path(L"absent.ini");
    HvLogLines log;
    EXPECT_EQ(SndLoadCategories(path.c_str()), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound: Failed to load category init file " + path), 1u);
    // The lookup comes before Info because SndGetCategoryInfo only reports stored categories and
    // does not create them.
    ISndCategory* cat = SndGetCategory(Id("fog"));
    EXPECT_EQ(cat, SndGetCategory(kSndCategoryDefault));
    SndCategoryInfo def = Info(kSndCategoryDefault);
    EXPECT_EQ(def.minimum, 4u);
    // A category created without a file starts with limit 8, below its maximum of 12. One read
    // from a file at headroom 1 starts at its maximum.
    EXPECT_EQ(def.limit, 8u);
    EXPECT_EQ(def.maximum, 12u);
}

// The name buffer holds a packed file id, not readable text, so the log shows the id as six hex
// digits: 175192 is 0x02ac58.
TEST_F(SndCategories, APackedNameIsLoggedByItsFileId) {
    wchar_t name[kFilePackedNameSize] = {};
    FileIdToName(175192, name);
    HvLogLines log;
    EXPECT_EQ(SndLoadCategories(name), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound: Failed to load category init file 0x02ac58"), 1u);
}

// An empty or null path returns 0 like a missing file does, but logs nothing, as no file was asked
// for.
TEST_F(SndCategories, NoPathMeansNoFile) {
    HvLogLines log;
    EXPECT_EQ(SndLoadCategories(L""), 0u);
    EXPECT_EQ(SndLoadCategories(nullptr), 0u);
    EXPECT_EQ(HvLogLines::Count(L"Sound"), 0u);
    SndFindOrCreateCategory(Id("fog"));
    EXPECT_EQ(Info(Id("fog")).maximum, 12u);
}

TEST_F(SndCategories, AFileWithoutTheDefaultGetsOne) {
    std::wstring path = Write("nodef.ini", "[fog]\r\nMaxSounds=3\r\n");
    HvLogLines log;
    SndLoadCategories(path.c_str());
    EXPECT_EQ(HvLogLines::Count(L"Sound: Category init file " + path + L" has no category 'default'"), 1u);
    SndCategoryInfo def = Info(kSndCategoryDefault);
    // The added default has the values of an empty section, 4 to 8 sounds, and not the 4 to 12 of
    // a layer without a file.
    EXPECT_EQ(def.minimum, 4u);
    EXPECT_EQ(def.maximum, 8u);
    EXPECT_EQ(def.limit, 8u);
    EXPECT_EQ(def.effects, -10000);
    EXPECT_STREQ(def.name, "default");
    // A sound naming a category the file lacks is not refused.
    EXPECT_EQ(SndGetCategory(Id("rain"))->GetLimit(), 8u);
    // A second file that lacks it too finds it there.
    std::wstring second = Write("more.ini", "[rain]\r\n");
    // The same log spans both loads, so a count that stays at 1 shows that the second load kept
    // the default and did not report it again.
    SndLoadCategories(second.c_str());
    EXPECT_EQ(HvLogLines::Count(L"has no category 'default'"), 1u);
}

TEST_F(SndCategories, DamagedFilesNeverStopTheLayer) {
    std::string junk;
    // The bytes are the same on each run. The step 7919 is odd, so any 256 bytes in a row hold
    // every byte value once, zeros and line breaks included.
    for (int i = 0; i < 3000; ++i) junk += char((i * 7919 + 13) & 0xFF);
    // The last text needs its explicit length of 8 because it contains zero bytes; it is "[f]" in
    // UTF-16 with a byte order mark.
    const std::string files[] = {junk, std::string(), std::string("[") + std::string(500, 'x'),
                                 "[fog\r\nVolume=abc\r\nMaxSounds=,,,\r\n", std::string("\xFF\xFE[\0f\0]\0", 8)};
    int k = 0;
    for (const std::string& text : files) {
        SCOPED_TRACE(k);
        SndTestReset();
        std::wstring path = Write(("damaged" + std::to_string(k++) + ".ini").c_str(), text);
        SndLoadCategories(path.c_str());
        ISndCategory* def = SndGetCategory(kSndCategoryDefault);
        // The loader's result is left open for these files. What must hold is that a default
        // category can be had, that its sound type is in range and that the limits can be
        // recomputed.
        ASSERT_NE(def, nullptr);
        EXPECT_LE(def->GetSoundType(), 4u);
        SndUpdateCategoryLimits();
    }
    // A folder in place of the file.
    SndTestReset();
    HvLogLines log;
    SndLoadCategories(dir.Root().c_str());
    EXPECT_GE(HvLogLines::Lines().size(), 1u);
    EXPECT_NE(SndGetCategory(Id("fog")), nullptr);
}

// A file of another kind (a sound stream, text outside the sections) is refused whole: nothing
// of it is stored, it is logged, and the layer runs on as without a file.
TEST_F(SndCategories, AFileOfAnotherKindIsRefused) {
    // Texts with zero bytes carry their length, or the string would end at the first zero. The
    // last two are plain text but still refused: one has a key before any section, the other a
    // section with an empty name.
    const std::string files[] = {
        std::string("\xFF\xFB\x90\x64\x00\x0F\xF0\x00[fog]\r\nMaxSounds=2\r\n", 28),
        std::string("ID3\x03\x00\x00\x00\x00\x00\x21", 10),
        std::string("\0\0\0\x0F[default]\r\n", 15),
        "MaxSounds=2\r\n[default]\r\n[fog]\r\nMaxSounds=2\r\n",
        "[default]\r\n[]\r\nMaxSounds=2\r\n",
    };
    int k = 0;
    for (const std::string& text : files) {
        SCOPED_TRACE(k);
        SndTestReset();
        std::wstring path = Write(("other" + std::to_string(k++) + ".ini").c_str(), text);
        HvLogLines log;
        EXPECT_EQ(SndLoadCategories(path.c_str()), 0u);
        EXPECT_EQ(HvLogLines::Count(L"Sound: Category init file " + path + L" is not a categories file"), 1u);
        SndCategoryInfo info;
        // Some of these files hold a readable [fog] section, so this shows that nothing is kept
        // from the part that could be parsed. The id of the empty name is checked because of the
        // "[]" section.
        EXPECT_EQ(SndGetCategoryInfo(Id("fog"), &info), 0u);
        EXPECT_EQ(SndGetCategoryInfo(Id(""), &info), 0u);
        SndGetCategory(kSndCategoryDefault);
        SndCategoryInfo def = Info(kSndCategoryDefault);
        // 12 is the maximum of a category created without a file; 8 would mean that the load had
        // left a default behind.
        EXPECT_EQ(def.maximum, 12u);
    }
}

TEST_F(SndCategories, AFileThatCannotBeReadIsLogged) {
    std::wstring path = Write("unreadable.ini", "[default]\r\nMaxSounds=3\r\n[fog]\r\n");
    HvLogLines log;
    HvFaultArm(kHvFaultRead, 1);
    SndLoadCategories(path.c_str());
    // The count is taken and the fault disarmed before the ASSERT, which leaves the test at once
    // when it fails and would otherwise leave the fault armed for later tests.
    int fired = HvFaultFired();
    HvFaultDisarm();
    ASSERT_EQ(fired, 1);
    EXPECT_GE(HvLogLines::Count(L"Profile: unable to read"), 1u);
    // The failed read gives a file with no sections, so a default is added with the missing-key
    // values. That is why the limit below is 8 and not the 3 written in the file.
    EXPECT_EQ(HvLogLines::Count(L"has no category 'default'"), 1u);
    // The layer runs on: sounds that name no category are not refused.
    EXPECT_EQ(SndGetCategory(Id("fog"))->GetLimit(), 8u);
    SndSetDeviceType(kSndDeviceMute);
    SndInit(0);
    Frame(16);
    EXPECT_EQ(SndIsSoundOff(), 0u);
}

TEST_F(SndCategories, LimitsMoveOnlyByMoreThanOne) {
    std::wstring path = Write("lim.ini", "[default]\r\n[rain]\r\nMinSounds=0\r\nMaxSounds=10\r\n");
    // Set before the load, because the load computes the first limit from the headroom: 0.5 x 10 =
    // 5.
    SndTestSetHeadroom(0.5f);
    SndLoadCategories(path.c_str());
    EXPECT_EQ(Info(Id("rain")).limit, 5u);
    struct Step {
        float headroom;
        uint32_t limit;
    } steps[] = {{0.6f, 5}, {0.4f, 5}, {0.7f, 7}, {0.6f, 7}, {0.8f, 7}, {0.9f, 9}, {0.0f, 0}};
    // With minimum 0 and maximum 10 the target is ten times the headroom, and it is compared with
    // the limit in force, not with the previous target. From 5 the targets 6 and 4 change nothing
    // and 7 is taken. From 7, the targets 6 and 8 are each one away and are ignored, though they
    // differ by two from each other; 9 is taken.
    for (const Step& s : steps) {
        SndTestSetHeadroom(s.headroom);
        SndUpdateCategoryLimits();
        EXPECT_EQ(Info(Id("rain")).limit, s.limit) << s.headroom;
    }
}

// During the load a solo category silences only the sections read after it: wind keeps 6 while
// steps gets 0. The update run by the first frame then brings wind and even the default to 0, and
// voice keeps its 5. Mute wins over solo, so bells stays at 0.
TEST_F(SndCategories, SoloSilencesTheOthersAtTheNextUpdate) {
    std::wstring path = Write("solo.ini",
                              "[default]\r\n[wind]\r\nMaxSounds=6\r\n[voice]\r\nSolo=1\r\nMaxSounds=5\r\n"
                              "[steps]\r\nMaxSounds=7\r\n[bells]\r\nMute=1\r\nSolo=1\r\n");
    SndLoadCategories(path.c_str());
    EXPECT_EQ(Info(Id("wind")).limit, 6u); // read before the solo category
    EXPECT_EQ(Info(Id("steps")).limit, 0u);
    EXPECT_EQ(Info(Id("bells")).limit, 0u); // muted, solo or not
    SndSetDeviceType(kSndDeviceFmod);
    SndInit(0);
    Frame(16);
    EXPECT_EQ(Info(Id("wind")).limit, 0u);
    EXPECT_EQ(Info(kSndCategoryDefault).limit, 0u);
    EXPECT_EQ(Info(Id("voice")).limit, 5u);
    EXPECT_EQ(SndGetCategory(Id("voice"))->GetSolo(), 1u);
    EXPECT_EQ(SndGetCategory(Id("bells"))->GetMute(), 1u);
}

TEST_F(SndCategories, ShutdownDestroysThem) {
    std::wstring path = Write("c.ini", "[default]\r\n[fog]\r\n");
    SndLoadCategories(path.c_str());
    int n = 0;
    // The counter travels through the user pointer because the lambda captures nothing. Two is the
    // default plus fog: music is not stored unless something asks for it.
    SndEnumCategories([](const SndCategoryInfo&, void* user) { ++*static_cast<int*>(user); }, &n);
    EXPECT_EQ(n, 2);
    SndShutdown();
    n = 0;
    SndEnumCategories([](const SndCategoryInfo&, void* user) { ++*static_cast<int*>(user); }, &n);
    EXPECT_EQ(n, 0);
}

} // namespace
