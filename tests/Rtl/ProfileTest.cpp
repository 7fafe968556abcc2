// Profile files: the parser's state machine, merging, typed getters and the writer.
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Profile.h"
#include "Os/OsLog.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvPlatform.h"
#include "tests/support/HvTempDir.h"
#include "Base/rtl/RtlTest.h"
#include "Os/OsTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Global because the sink signature has no room for a context pointer. The text is copied, so
// entries can be read after the logging call has returned.
std::vector<std::pair<int, std::wstring>> g_log;
void CaptureLog(int level, const wchar_t* text) { g_log.emplace_back(level, text); }

// Gives each test an empty profile, a private file name prefix and a captured log. Names obtained
// from Path are remembered and deleted at the end, whether or not a file was made.
class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t tmp[kPathMax];
        PathGetTempDir(tmp, kPathMax);
        // The process id keeps test runs going on at the same time from using each other's files.
        base = std::wstring(tmp) + L"hvprof_" + std::to_wstring(GetCurrentProcessId()) + L"_";
        prof = ProfileCreate();
        g_log.clear();
        OsLogSetSink(CaptureLog);
    }
    void TearDown() override {
        OsLogSetSink(nullptr);
        // Closes whatever prof holds at the end, so a test that closes it early must put a new
        // handle in its place.
        HandleClose(prof);
        for (const std::wstring& f : files) DeleteFileW(f.c_str());
    }
    // Only forms the name and notes it for deletion; it creates nothing. Asking twice for one name
    // is harmless, as the result of the later DeleteFileW is ignored.
    std::wstring Path(const wchar_t* name) {
        files.push_back(base + name);
        return files.back();
    }
    // Writes UTF-16 text with its mark.
    std::wstring WriteUtf16(const wchar_t* name, const std::wstring& text) {
        std::wstring p = Path(name);
        std::wstring all = L"\xFEFF" + text;
        // A wchar_t is two bytes on Windows, so the byte count is twice the length. The terminator
        // is not written.
        WriteRaw(p, all.data(), all.size() * 2);
        return p;
    }
    // Replaces an existing file, and with zero bytes leaves an empty one. A failed ASSERT here
    // leaves only this helper, not the calling test.
    void WriteRaw(const std::wstring& p, const void* data, size_t bytes) {
        HANDLE f = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        if (bytes) WriteFile(f, data, DWORD(bytes), &n, nullptr);
        CloseHandle(f);
    }
    std::wstring ReadRaw(const std::wstring& p) {
        HFile f = FileOpen(p.c_str(), kFileAccessRead, nullptr);
        if (f == HFile::None) return L"<none>";
        uint32_t size = 0;
        void* data = FileReadAll(f, &size);
        std::wstring s(static_cast<wchar_t*>(data), size / 2);
        FileReleaseData(f, data);
        HandleClose(f);
        return s;
    }
    // The marker "<def>" makes a missing value visible.
    const wchar_t* Get(const wchar_t* sec, const wchar_t* key, uint32_t i = 0) {
        return ProfileGetString(prof, sec, key, L"<def>", i);
    }

    HProfile prof;
    std::wstring base;
    std::vector<std::wstring> files;
};

struct ParseCase {
    const wchar_t* text;
    const wchar_t* section;
    const wchar_t* key;
    std::vector<const wchar_t*> values; // "<def>" where the getter falls back
};

class ProfileParseTable : public ProfileTest, public testing::WithParamInterface<ParseCase> {};

TEST_P(ProfileParseTable, GivesTheValues) {
    const ParseCase& c = GetParam();
    ASSERT_EQ(ProfileLoadFile(prof, WriteUtf16(L"parse.ini", c.text).c_str()), 1);
    for (uint32_t i = 0; i < c.values.size(); ++i) EXPECT_STREQ(Get(c.section, c.key, i), c.values[i]) << i;
    // One index past the list must fall back, which fixes the number of values as well as their
    // content.
    EXPECT_STREQ(Get(c.section, c.key, uint32_t(c.values.size())), L"<def>");
}

// An empty place between commas counts as missing but keeps its index, so in `a=1,,3` the 3 is at
// index 2. A semicolon opens a comment only at the start or after a blank: `x  ;c` gives x, while
// `x;c` stays whole. Quotes protect blanks, commas and line breaks, and are dropped themselves.
// Blanks at the end of a line go, but in `k=tail  `, where the file ends without a line break,
// they stay.
INSTANTIATE_TEST_SUITE_P(Lines, ProfileParseTable, testing::Values(
    ParseCase{L"a=1,,3", L"", L"a", {L"1", L"<def>", L"3"}},
    ParseCase{L"a=1,", L"", L"a", {L"1"}},
    ParseCase{L"a=", L"", L"a", {}},
    ParseCase{L"a", L"", L"a", {}},
    ParseCase{L"a = x  ;c", L"", L"a", {L"x"}},
    ParseCase{L"a=x;c", L"", L"a", {L"x;c"}},
    ParseCase{L"a=\"  x, ;y  \"", L"", L"a", {L"  x, ;y  "}},
    ParseCase{L"a=\"one\r\ntwo\"\r\nb=2", L"", L"a", {L"one\ntwo"}},
    ParseCase{L"[Sec] k=v", L"sec", L"K", {L"v"}},
    ParseCase{L"; note\r\n[S]\r\n  k  =  v w  , z \r\n", L"S", L"k", {L"v w", L"z"}},
    ParseCase{L"[S]\nk=1\n[T]\nk=2\n[s]\nj=3", L"S", L"j", {L"3"}},
    ParseCase{L"[ spaced ]\nk=v", L" spaced ", L"k", {L"v"}},
    ParseCase{L"k=a\"b\"c", L"", L"k", {L"abc"}},
    ParseCase{L"k=x  \"\"\n", L"", L"k", {L"x"}},
    ParseCase{L"k=tail  ", L"", L"k", {L"tail  "}},
    ParseCase{L"==v", L"", L"=", {L"v"}},
    ParseCase{L"k=v\0ignored", L"", L"k", {L"v"}}));

// The value line whole: commas and the blanks around them as the file holds them.
struct WholeCase {
    const wchar_t* text;
    const wchar_t* whole; // "<def>" where the getter falls back
};

class ProfileWholeTable : public ProfileTest, public testing::WithParamInterface<WholeCase> {};

TEST_P(ProfileWholeTable, KeepsTheCommas) {
    const WholeCase& c = GetParam();
    ASSERT_EQ(ProfileLoadFile(prof, WriteUtf16(L"whole.ini", c.text).c_str()), 1);
    EXPECT_STREQ(ProfileGetWhole(prof, L"S", L"k", L"<def>"), c.whole);
}

// Blanks at the outer ends are dropped unless quoted, while those around inner commas stay. A
// repeated key gives its last line, not a mix of both. `k=a;b  ` loses its end blanks even without
// a line break, unlike the single value in the table above.
INSTANTIATE_TEST_SUITE_P(Lines, ProfileWholeTable, testing::Values(
    WholeCase{L"[S]\r\nk=1,000 coins\r\n", L"1,000 coins"},
    WholeCase{L"[S]\r\nk=  one, two ,three  \r\n", L"one, two ,three"},
    WholeCase{L"[S]\r\nk=1,,3,\r\n", L"1,,3,"},
    WholeCase{L"[S]\r\nk=\"  quoted, \"kept ; c\r\n", L"  quoted, kept"},
    WholeCase{L"[S]\r\nk=a;b  ", L"a;b"},
    WholeCase{L"[S]\r\nk=\r\n", L"<def>"},
    WholeCase{L"[S]\r\nj=x\r\n", L"<def>"},
    WholeCase{L"[S]\r\nk=first, line\r\nk=second,line\r\n", L"second,line"}));

TEST_F(ProfileTest, ValuesSetByCallsReadWholeJoinedByCommas) {
    ASSERT_EQ(ProfileLoadFile(prof, WriteUtf16(L"set.ini", L"[S]\r\nk=a, b\r\n").c_str()), 1);
    EXPECT_STREQ(ProfileGetWhole(prof, L"S", L"k", L"<def>"), L"a, b");
    ProfileSetString(prof, L"S", L"k", L"c", 2);
    // Setting one value makes the old line text out of date, so the whole is built again from the
    // single values. The blank after the first comma, kept by the load, is therefore gone.
    EXPECT_STREQ(ProfileGetWhole(prof, L"S", L"k", L"<def>"), L"a,b,c");
    ProfileSetString(prof, L"T", L"n", L"1", 0);
    EXPECT_STREQ(ProfileGetWhole(prof, L"t", L"N", L"<def>"), L"1");
}

TEST_F(ProfileTest, KeysBeforeAnyHeaderSaveAsAnEmptySectionAndReadBack) {
    ASSERT_EQ(ProfileLoadFile(prof, WriteUtf16(L"a.ini", L"top=1\r\n[S]\r\nk=v\r\n").c_str()), 1);
    std::wstring out = Path(L"out.ini");
    ASSERT_EQ(ProfileSaveFile(prof, out.c_str()), 1);
    // The empty section gets a header of its own, `[]`, and a blank line closes each section, the
    // last one too.
    EXPECT_EQ(ReadRaw(out), L"\xFEFF[]\r\ntop=1\r\n\r\n[S]\r\nk=v\r\n\r\n");
    HProfile again = ProfileCreate();
    ASSERT_EQ(ProfileLoadFile(again, out.c_str()), 1);
    EXPECT_STREQ(ProfileGetString(again, L"", L"top", L"", 0), L"1");
    HandleClose(again);
}

TEST_F(ProfileTest, LaterFilesReplaceOnlyTheSameIndex) {
    ProfileLoadFile(prof, WriteUtf16(L"1.ini", L"[S]\nk=a,b\nonly1=x").c_str());
    ProfileLoadFile(prof, WriteUtf16(L"2.ini", L"[s]\nK=c").c_str());
    // Index 0 comes from the second file and index 1 from the first: loading merges value by value
    // and does not clear the key. Section and key names match without regard to case.
    EXPECT_STREQ(Get(L"S", L"k", 0), L"c");
    EXPECT_STREQ(Get(L"S", L"k", 1), L"b");
    EXPECT_STREQ(Get(L"S", L"only1"), L"x");
}

TEST_F(ProfileTest, NarrowFilesLoadLikeUtf16) {
    std::wstring p = Path(L"narrow.ini");
    const char text[] = "[S]\r\nk=v\r\n";
    // Without a byte order mark the bytes are taken as narrow text. The literal's terminator is
    // left out.
    WriteRaw(p, text, sizeof text - 1);
    ASSERT_EQ(ProfileLoadFile(prof, p.c_str()), 1);
    EXPECT_STREQ(Get(L"S", L"k"), L"v");
}

TEST_F(ProfileTest, MissingFileFailsToLoad) {
    EXPECT_EQ(ProfileLoadFile(prof, (base + L"nothing.ini").c_str()), 0);
}

TEST_F(ProfileTest, IntegersAndFloats) {
    ProfileSetInt(prof, L"S", L"n", -1, 0);
    // Integers are stored as unsigned decimal text, so -1 becomes 4294967295. Read back as signed,
    // that is out of range and stops at 2147483647.
    EXPECT_STREQ(Get(L"S", L"n"), L"4294967295");
    EXPECT_EQ(ProfileGetUInt(prof, L"S", L"n", 7, 0), 4294967295u);
    EXPECT_EQ(ProfileGetInt(prof, L"S", L"n", 7, 0), 2147483647);
    ProfileLoadFile(prof, WriteUtf16(L"n.ini", L"[N]\nhex=0x10\noct=010\nneg=-5\nbad=zz\ntrail=12ab\nf=2.5\nsp= 42 \n").c_str());
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"hex", 0, 0), 16);
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"oct", 0, 0), 8);
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"neg", 0, 0), -5);
    // A minus sign wraps in the unsigned getter: 2^32 - 5 is 4294967291.
    EXPECT_EQ(ProfileGetUInt(prof, L"N", L"neg", 0, 0), 4294967291u);
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"missing", 9, 0), 9);
    EXPECT_FLOAT_EQ(ProfileGetFloat(prof, L"N", L"f", 0, 0), 2.5f);
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"sp", 0, 0), 42);
    g_log.clear();
    EXPECT_EQ(ProfileGetInt(prof, L"N", L"bad", 3, 0), 3);
    ASSERT_EQ(g_log.size(), 1u);
    // Level 2 goes with text that holds no number, where the default is returned. Trailing
    // characters give only level 1, and the leading digits still count.
    EXPECT_EQ(g_log[0].first, 2);
    EXPECT_EQ(g_log[0].second, L"The profile string [N]:bad:'zz' is not a valid integer.");
    g_log.clear();
    EXPECT_EQ(ProfileGetUInt(prof, L"N", L"trail", 3, 0), 12u);
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].first, 1);
    EXPECT_EQ(g_log[0].second, L"The profile string [N]:trail:'12ab' contains trailing non-whitespace characters.");
    EXPECT_FLOAT_EQ(ProfileGetFloat(prof, L"N", L"bad", 1.5f, 0), 1.5f);
}

TEST_F(ProfileTest, SetPastTheEndLeavesGapsThatSaveEmpty) {
    ProfileSetString(prof, L"S", L"k", L"v", 0);
    // Indexes 1 and 2 come into being as gaps. They read as missing and are written as nothing
    // between their commas, so w keeps index 3.
    ProfileSetString(prof, L"S", L"k", L"w", 3);
    EXPECT_STREQ(Get(L"S", L"k", 1), L"<def>");
    std::wstring out = Path(L"gaps.ini");
    ASSERT_EQ(ProfileSaveFile(prof, out.c_str()), 1);
    EXPECT_EQ(ReadRaw(out), L"\xFEFF[S]\r\nk=v,,,w\r\n\r\n");
}

TEST_F(ProfileTest, SaveThenReloadGivesIdenticalContent) {
    std::wstring longValue(10000, L'x');
    // Each value holds something the parser would change or split if it were written bare: commas,
    // a comment start, edge blanks, a line break or a leading mark. The long value tests length
    // alone.
    const std::vector<std::wstring> values = {
        L"plain", L"a,b", L"semi;colon", L" edge blanks ", L"\ttab", L"multi\nline", L"", L"x ;y",
        L"=", L"[bracket]", L"\xFEFF mark", longValue, L"last"};
    for (uint32_t i = 0; i < values.size(); ++i) ProfileSetString(prof, L"Sec One", L"list", values[i].c_str(), i);
    ProfileSetString(prof, L"", L"top", L"t", 0);
    ProfileSetString(prof, L"Other", L"k\"q", L"v", 0);
    ProfileSetString(prof, L"Other", L"trailing empty", L"v", 0);
    // An empty value at the very end has to survive as well. The getter cannot show it, but the
    // comparison of the two saved files would differ if the second save lost it.
    ProfileSetString(prof, L"Other", L"trailing empty", L"", 1);
    std::wstring out1 = Path(L"rt1.ini"), out2 = Path(L"rt2.ini");
    ASSERT_EQ(ProfileSaveFile(prof, out1.c_str()), 1);

    HProfile again = ProfileCreate();
    ASSERT_EQ(ProfileLoadFile(again, out1.c_str()), 1);
    for (uint32_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(std::wstring(ProfileGetString(again, L"sec one", L"LIST", L"", i)), values[i]) << i;
    }
    EXPECT_STREQ(ProfileGetString(again, L"", L"top", L"", 0), L"t");
    EXPECT_STREQ(ProfileGetString(again, L"Other", L"k\"q", L"", 0), L"v");
    ASSERT_EQ(ProfileSaveFile(again, out2.c_str()), 1);
    // Saving what was loaded must give the same text again, so nothing drifts over repeated load
    // and save rounds.
    EXPECT_EQ(ReadRaw(out1), ReadRaw(out2));
    HandleClose(again);
}

TEST_F(ProfileTest, SaveRefusesWhatCannotBeReadBack) {
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    } cases[] = {
        {L"S", L"k", L"has \"quote\""}, {L"S", L"k", L"cr\rhere"}, {L"S]", L"k", L"v"},
        {L"S\n", L"k", L"v"},           {L"S", L"a=b", L"v"},      {L"S", L" lead", L"v"},
        {L"S", L"trail ", L"v"},        {L"S", L"[k", L"v"},       {L"S", L";k", L"v"},
        {L"S", L"a ;b", L"v"},          {L"S", L"", L"v"},
    };
    std::wstring out = Path(L"refused.ini");
    for (const Case& c : cases) {
        HProfile p = ProfileCreate();
        ProfileSetString(p, c.section, c.key, c.value, 0);
        // Removes any file left by an earlier row, so that the existence check speaks for this row
        // alone.
        DeleteFileW(out.c_str());
        EXPECT_EQ(ProfileSaveFile(p, out.c_str()), 0) << c.section << L"|" << c.key << L"|" << c.value;
        EXPECT_FALSE(PathFileExists(out.c_str()));
        HandleClose(p);
    }
}

TEST_F(ProfileTest, FailedSaveIsReported) {
    ProfileSetString(prof, L"S", L"k", L"v", 0);
    EXPECT_EQ(ProfileSaveFile(prof, (base + L"no_such_folder\\x.ini").c_str()), 0);
    // A file held open without sharing cannot be written.
    std::wstring p = Path(L"held.ini");
    // Share mode 0 keeps every other open out while h lives. The handle must be closed before
    // TearDown, or the file could not be deleted.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ProfileSaveFile(prof, p.c_str()), 0);
    CloseHandle(h);
}

TEST_F(ProfileTest, EnumerationsInCreationOrderAndKeepTheProfileAlive) {
    // `[B]` and `[b]` are one section, so it is listed once, under its first spelling, and y joins
    // z and a.
    ProfileLoadFile(prof, WriteUtf16(L"e.ini", L"[B]\nz=1\na=2\n[A]\nk=1\n[b]\ny=3").c_str());
    HProfSectionEnum se = ProfileEnumSections(prof);
    HProfKeyEnum ke = ProfileEnumKeys(prof, L"b");
    HProfKeyEnum none = ProfileEnumKeys(prof, L"nope");
    // The enumerations are used after this close, so each must hold the profile alive by itself.
    HandleClose(prof);
    prof = ProfileCreate(); // for TearDown
    std::vector<std::wstring> secs, keys;
    while (const wchar_t* s = ProfileNextSection(se)) secs.push_back(s);
    while (const wchar_t* k = ProfileNextKey(ke)) keys.push_back(k);
    EXPECT_EQ(secs, (std::vector<std::wstring>{L"B", L"A"}));
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"z", L"a", L"y"}));
    // An unknown section still gives an enumeration handle. It ends at once and has to be closed
    // like the others.
    EXPECT_EQ(ProfileNextKey(none), nullptr);
    HandleClose(se);
    HandleClose(ke);
    HandleClose(none);
}

TEST_F(ProfileTest, PackedNamesLoadFromTheDefaultArchive) {
    std::wstring arcDir = base + L"arc";
    int err = -1;
    HArchive a = FileOpenArchive(arcDir.c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
    ASSERT_NE(a, HArchive::None);
    FileSetDefaultArchive(a);
    wchar_t name[kFilePackedNameSize];
    // The id is turned into a name that the profile calls take like a path. Neither call names an
    // archive, so both go through the default one set above.
    FileIdToName(4242, name);
    ProfileSetString(prof, L"Prefs", L"k", L"v", 0);
    ASSERT_EQ(ProfileSaveFile(prof, name), 1);
    HProfile again = ProfileCreate();
    ASSERT_EQ(ProfileLoadFile(again, name), 1);
    EXPECT_STREQ(ProfileGetString(again, L"prefs", L"K", L"", 0), L"v");
    HandleClose(again);
    // The entry is deleted while the archive handle is still open. The directory comes last, as
    // RemoveDirectoryW takes only an empty one.
    FileDeleteId(a, 4242);
    HandleClose(a);
    RemoveDirectoryW(arcDir.c_str());
}

// Everything a profile holds, in creation order: section, key, then the values up to `limit`
// indexes (missing and empty values as "<def>", trailing ones left out).
std::vector<std::wstring> Dump(HProfile p, uint32_t limit) {
    std::vector<std::wstring> out;
    HProfSectionEnum se = ProfileEnumSections(p);
    while (const wchar_t* sec = ProfileNextSection(se)) {
        out.push_back(L"[" + std::wstring(sec) + L"]");
        HProfKeyEnum ke = ProfileEnumKeys(p, sec);
        while (const wchar_t* key = ProfileNextKey(ke)) {
            std::vector<std::wstring> values;
            // Gaps are recorded as "<def>" so that later values keep their place: a and c at
            // indexes 0 and 2 give `a|<def>|c|`.
            for (uint32_t i = 0; i < limit; ++i) values.push_back(ProfileGetString(p, sec, key, L"<def>", i));
            while (!values.empty() && values.back() == L"<def>") values.pop_back();
            std::wstring line = key + std::wstring(L"=");
            for (const std::wstring& v : values) line += v + L"|";
            out.push_back(line);
        }
        HandleClose(ke);
    }
    HandleClose(se);
    return out;
}

// Profile files come from disk: mutated files (UTF-16 and, with the mark damaged, narrow) load
// without harm, and whatever loaded either saves so that it reads back the same or is
// refused with the file untouched.
TEST_F(ProfileTest, FuzzedFilesLoadAndSaveFaithfullyOrAreRefused) {
    const std::wstring sample =
        L"\xFEFF; settings\r\n[Prefs]\r\nScreenSizeX=1600\r\n  Name = \"  a, b ;c \" , two,,\tthree  ; note\r\n"
        L"List=1,2,3,4\r\n[prefs]\r\nEmpty=\r\nBare\r\n[ Other ]k=v\r\n[]\r\ntop=\"x\r\ny\"\r\n";
    // The text is viewed as bytes because mutations may hit half a character or the mark itself.
    const std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(sample.data()),
                                     reinterpret_cast<const uint8_t*>(sample.data() + sample.size()));
    const std::wstring in = Path(L"fuzz.ini"), out = Path(L"fuzz_out.ini");
    HvFuzz fuzz(0x1F11E);
    uint32_t saved = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(150); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        std::vector<uint8_t> b = fuzz.Mutate(bytes);
        if (i % 3 == 0 && b.size() >= 4) {
            // A whole UTF-16 unit set to one of the characters the reader treats specially.
            static const wchar_t kUnits[] = {L'[', L']', L'=', L',', L';', L'"', L'\r', L'\n', L' ', L'\t', 0, 0xFEFF};
            wchar_t u = kUnits[fuzz.Below(sizeof kUnits / sizeof kUnits[0])];
            // The offset is even, to hit a whole unit, and starts at 2, to spare the mark. For 10
            // bytes it is one of 2, 4, 6 and 8.
            uint32_t at = 2 + fuzz.Below(uint32_t(b.size() - 2) / 2) * 2;
            if (at + 1 < b.size()) memcpy(&b[at], &u, 2);
        }
        WriteRaw(in, b.data(), b.size());
        HProfile a = ProfileCreate();
        ASSERT_EQ(ProfileLoadFile(a, in.c_str()), 1);
        // Each comma can start at most one more value, so three commas allow four values and a
        // limit of 5. Counting comma bytes in the raw file can only make the limit larger, never
        // too small.
        const uint32_t limit = 2 + uint32_t(std::count(b.begin(), b.end(), uint8_t(',')));
        std::vector<std::wstring> before = Dump(a, limit);
        // The output of the round before must be gone, or a refusal could not be told from a save
        // that left a file behind.
        DeleteFileW(out.c_str());
        if (ProfileSaveFile(a, out.c_str())) {
            ++saved;
            HProfile again = ProfileCreate();
            ASSERT_EQ(ProfileLoadFile(again, out.c_str()), 1);
            EXPECT_EQ(Dump(again, limit), before);
            HandleClose(again);
        } else {
            EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES); // no file written
        }
        HandleClose(a);
    }
    // If every save were refused, the comparison would never have run.
    EXPECT_GT(saved, 0u);
}

} // namespace

// Saving with the 1st, 2nd, ... Nth file request failing ends cleanly every time: no handle is
// left behind, the file opens again, and a save reported as done reads back whole.
TEST(ProfileFault, SaveWithAnyFileRequestFailingEndsCleanly) {
    HvTempDir dir;
    const std::wstring path = dir.Path(L"prefs.ini");
    HProfile p = ProfileCreate();
    for (int i = 0; i < 200; ++i)
        ProfileSetString(p, L"Prefs", (L"Key" + std::to_wstring(i)).c_str(), L"some value to write", 0);
    // A first save without faults leaves a readable file, which the reload below relies on in
    // rounds where the save fails.
    ASSERT_EQ(ProfileSaveFile(p, path.c_str()), 1);
    uint32_t n = 1;
    // Round n makes the nth file request fail. If a save made 5 requests, rounds 1 to 5 would
    // report failure, and in round 6 the fault would not fire, which ends the loop.
    for (; n < 1000; ++n) {
        // Taken before the save and compared before `again` is created, so a difference comes from
        // the save alone.
        uint32_t handles = HandleLiveCount();
        // Each round writes other values, so that an old file cannot pass for the new one.
        ProfileSetInt(p, L"Prefs", L"Round", int32_t(n), 0);
        HvFaultArm(kHvFaultFileAll, n);
        int saved = ProfileSaveFile(p, path.c_str());
        // Read before disarming, while the fault state still belongs to this save.
        bool fired = HvFaultFired() != 0;
        HvFaultDisarm();
        ASSERT_EQ(HandleLiveCount(), handles) << "failing request " << n;
        // The result must match the fault in both directions: no failed request may be passed off
        // as success, and no undisturbed save may report failure.
        EXPECT_EQ(saved, fired ? 0 : 1) << "failing request " << n;
        HProfile again = ProfileCreate();
        // Must succeed after a failed save too, so a broken attempt may not leave the path without
        // a loadable file.
        EXPECT_EQ(ProfileLoadFile(again, path.c_str()), 1) << "failing request " << n;
        if (saved) {
            // The round number tells this save from an older one, and the last key shows that the
            // file was not cut short.
            EXPECT_EQ(ProfileGetInt(again, L"Prefs", L"Round", -1, 0), int32_t(n)) << "failing request " << n;
            EXPECT_STREQ(ProfileGetString(again, L"Prefs", L"Key199", L"", 0), L"some value to write");
        }
        HandleClose(again);
        if (!fired) break;
    }
    // Above 1 means that at least one request really failed; below 1000 means that the loop ended
    // with a save no fault had touched.
    EXPECT_GT(n, 1u);
    EXPECT_LT(n, 1000u);
    HandleClose(p);
}
