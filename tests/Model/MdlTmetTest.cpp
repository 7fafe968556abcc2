// The model-effects file: its reader refuses every damaged header, offset, count and index and
// every unsafe name; a sound file loads, translates its stages once and answers the lookups; the
// effect tables log a refused file and stay empty; the tool's description round-trips; the
// effect set of an instance keeps its canonical order.
#include "Base/rtl/File.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Model/MdlConvert.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Tmet.h"
#include "tests/Model/ModelGraphicsTest.h"
#include "tests/support/HvFiles.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/tmet/TmetText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lines are referred to by position: colours 0 and 1, texture 0, names 0 and 1. A stage line reads
// operation, kind, index, flags and coordinate index, so "1 0 1 0x1 -1" is operation 1 with colour
// 1, and "4 1 0 0x1 -2" uses texture 0. Effect keys and binary keys have to ascend, since
// TmetParse refuses them otherwise. The last effect has no stages.
const char kById[] = R"(
layout ids
texture 0x2a1001
colour 0xff40c0ff
colour 0x80ff0000
name mdlGlowColor
name mdlGlowAnim
value 0.25 0.75 1 1
binkey 0x30000101
binkey 0x30000102
effect 0x3 0x1
  stage 1 0 1 0x1 -1
  record 0x30000201
    rtexture 1 0
    rtexture 2 1
    rconstant 0 3 0
    rconstant 1 4 2
effect 0x305 0x2
  stage 4 1 0 0x1 -2
  stage 8 2 0 0 0
effect 0x70503
)";

// The same language with paths in place of ids. Records go with the binary keys in order: "-" is
// an empty one for cloak, the next is for sword, and zz gets none. "%0020" is the escape for a
// space, which TmetRecordMaterialPath returns as a plain blank.
const char kByPath[] = R"(
layout paths
texture textures\fx\shine.tex
colour 0xffffffff
binkey materials\cloak.tmat
binkey materials\sword.tmat
binkey materials\zz.tmat
effect 0x7
  stage 1 0 0 0 -1
  record -
  record materials\fx\sword%0020glow.tmat
    rtexture 1 0
)";

Bytes Encode(const std::string& text) {
    TmetDescription d;
    std::string error;
    EXPECT_TRUE(TmetParse(text, &d, &error)) << error;
    return TmetEncode(d);
}

bool Valid(const Bytes& b, std::string* why = nullptr) {
    std::string w;
    bool ok = TmetValidate(b.data(), b.size(), &w);
    if (why) *why = w;
    return ok;
}

void Put(Bytes* b, uint32_t at, uint32_t v) {
    TmetSetU32(b->data(), at, v);
}

// A wide name written over the string a rel offset at `at` points to (room permitting), or a new
// one appended at the end.
void PutPathAt(Bytes* b, uint32_t at, const std::u16string& s) {
    // The name goes at the end of the file, low byte first and with a two-byte terminator, and the
    // field at the given place is aimed at it; the former string stays where it is. Offsets count
    // from the field itself: a field at 100 and a name at 400 give 300. The target is taken before
    // the bytes are added, as that is where they start.
    const uint32_t target = uint32_t(b->size());
    for (char16_t c : s) {
        b->push_back(uint8_t(c));
        b->push_back(uint8_t(c >> 8));
    }
    b->push_back(0);
    b->push_back(0);
    Put(b, at, uint32_t(int32_t(target) - int32_t(at)));
}

TEST(MdlTmetTest, HeaderChecks) {
    const Bytes good = Encode("effect 1\n");
    ASSERT_TRUE(Valid(good));
    struct Case {
        const char* name;
        std::function<void(Bytes*)> damage;
    } cases[] = {
        {"exactly 12 bytes", [](Bytes* b) { b->resize(12); }},
        {"shorter than the header", [](Bytes* b) { b->resize(kTmetHeaderBytes - 1); }},
        {"signature", [](Bytes* b) { (*b)[0] = 'X'; }},
        {"version 2", [](Bytes* b) { Put(b, kTmetVersionAt, 2); }},
        {"version 0", [](Bytes* b) { Put(b, kTmetVersionAt, 0); }},
        {"size equal to the length", [](Bytes* b) { Put(b, kTmetSizeAt, uint32_t(b->size())); }},
        {"size above the length", [](Bytes* b) { Put(b, kTmetSizeAt, 0xFFFFFFFF); }},
        {"key count beyond the file", [](Bytes* b) { Put(b, kTmetKeyCountAt, 0x40000000); }},
        {"keys before the file", [](Bytes* b) { Put(b, kTmetKeysAt, uint32_t(-100)); }},
        {"entries past the end", [](Bytes* b) { Put(b, kTmetEntriesAt, 0x7FFFFFF0); }},
        {"texture count with no room", [](Bytes* b) { Put(b, kTmetTextureCountAt, 1000); }},
        {"colour count with no room", [](Bytes* b) { Put(b, kTmetColourCountAt, 0xFFFFFFFF); }},
        {"binary-material count with no room", [](Bytes* b) { Put(b, kTmetBinaryCountAt, 5000); }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row, so that a refusal comes from that row's damage alone.
        Bytes b = good;
        c.damage(&b);
        EXPECT_FALSE(Valid(b)) << c.name;
    }
    // The size field just below the length is enough.
    Bytes b = good;
    // The stored size has to be smaller than the length: equal was refused above, one less passes.
    Put(&b, kTmetSizeAt, uint32_t(b.size() - 1));
    EXPECT_TRUE(Valid(b));
    // Null data is refused whatever the length says, and null may be passed for the reason when it
    // is not wanted.
    EXPECT_FALSE(TmetValidate(nullptr, 100, nullptr));
}

TEST(MdlTmetTest, EveryIndexAndNameIsChecked) {
    const Bytes good = Encode(kById);
    ASSERT_TRUE(Valid(good));
    const uint8_t* g = good.data();
    // Offsets are taken from the undamaged bytes and used on the copies, which works because a
    // copy has the same layout until it is damaged. e3 is the entry of effect 0x3, and r is the
    // record of that effect for the first binary key.
    const uint32_t e3 = TmetEntry(g, 0), r = TmetRecord(g, 0, 0);
    auto rel = [&](uint32_t at) { return TmetRel(g, at); };
    struct Case {
        const char* name;
        std::function<void(Bytes*)> damage;
    } cases[] = {
        {"stage kind 3", [&](Bytes* b) { Put(b, TmetStageWordAt(g, e3, 1, 0), 3); }},
        {"colour index", [&](Bytes* b) { Put(b, TmetStageWordAt(g, e3, 2, 0), 2); }},
        {"texture index", [&](Bytes* b) {
             // Effect 0x305 is used because its first stage is of kind 1, which indexes textures;
             // the stage of 0x3 is of kind 0, where the same word is a colour index. With one
             // texture, 1 is the first index out of range.
             const uint32_t e = TmetEntry(g, 1);
             Put(b, TmetStageWordAt(g, e, 2, 0), 1);
         }},
        {"coordinate index -4", [&](Bytes* b) { Put(b, TmetStageWordAt(g, e3, 4, 0), uint32_t(-4)); }},
        {"stage count beyond the file", [&](Bytes* b) { Put(b, e3 + 4, 0x01000000); }},
        {"entry offset past the end", [&](Bytes* b) { Put(b, rel(kTmetEntriesAt), 0x7FFF0000); }},
        {"record texture kind 0", [&](Bytes* b) { Put(b, rel(r + 8), 0); }},
        {"record texture kind 3", [&](Bytes* b) { Put(b, rel(r + 8), 3); }},
        {"record effect texture index", [&](Bytes* b) { Put(b, rel(r + 12), 1); }},
        {"record constant kind 5", [&](Bytes* b) { Put(b, rel(r + 24), 5); }},
        {"constant name index beyond the file", [&](Bytes* b) { Put(b, rel(r + 20), 0x10000000); }},
        {"constant value index beyond the file", [&](Bytes* b) { Put(b, rel(r + 28), 0x10000000); }},
        {"constant name without an end", [&](Bytes* b) {
             const uint32_t name = rel(rel(kTmetNamesAt));
             // Aims the first name at the last byte of the file, which then becomes 'x', so the
             // search for a zero byte runs into the end.
             Put(b, rel(kTmetNamesAt), uint32_t(int32_t(b->size() - 1) - int32_t(rel(kTmetNamesAt))));
             (*b)[b->size() - 1] = 'x';
             (void)name;
         }},
        {"record texture count with no room", [&](Bytes* b) { Put(b, r + 4, 0x20000000); }},
        {"records past the end", [&](Bytes* b) { Put(b, rel(kTmetRecordsAt) + 4, 0x7FFFFF00); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(&b);
        std::string why;
        EXPECT_FALSE(Valid(b, &why)) << c.name;
    }

    // Names of the path layout: plain relative paths only.
    const Bytes paths = Encode(kByPath);
    ASSERT_TRUE(Valid(paths));
    const uint8_t* p = paths.data();
    // Each of these is the place of an offset, not of a string, and PutPathAt redirects it. Keys
    // are four bytes apart, so keyAt + 4 is the second key; recAt belongs to the second record,
    // whose path is given in kByPath.
    const uint32_t texAt = TmetRel(p, kTmetTexturesAt), keyAt = TmetRel(p, kTmetBinaryKeysAt),
                   recAt = TmetRecord(p, 0, 1);
    struct PathCase {
        const char* name;
        uint32_t at;
        std::u16string path;
        bool ok;
    } pathCases[] = {
        {"texture up and out", texAt, u"..\\secret.tex", false},
        {"texture up inside", texAt, u"a\\..\\b.tex", false},
        {"texture with a drive", texAt, u"c:\\x.tex", false},
        {"texture from a share", texAt, u"\\\\server\\x.tex", false},
        {"texture rooted", texAt, u"/x.tex", false},
        {"empty texture", texAt, u"", false},
        {"texture of 261 characters", texAt, std::u16string(261, u'a'), false},
        {"texture of 260 characters", texAt, std::u16string(260, u'a'), true},
        {"texture with a control character", texAt, u"a\x1b.tex", false},
        {"texture with dots in a name", texAt, u"a\\..b\\c.tex", true},
        {"binary-material key up and out", keyAt + 4, u"../m.tmat", false},
        {"replacement material with a drive", recAt, u"d:m.tmat", false},
        {"empty replacement material", recAt, u"", true},
    };
    // Paths of 260 characters pass and 261 do not. ".." counts as a whole component, so a path
    // that goes up is refused even if it stays inside, while "..b" is an ordinary name. An empty
    // path is refused for a texture but accepted as a replacement material, where "record -"
    // produces one.
    for (const PathCase& c : pathCases) {
        Bytes b = paths;
        PutPathAt(&b, c.at, c.path);
        EXPECT_EQ(Valid(b), c.ok) << c.name;
    }
    Bytes unterminated = paths;
    PutPathAt(&unterminated, texAt, u"abc");
    // Takes off the two zero bytes PutPathAt added, leaving "abc" to run to the end of the file.
    unterminated.resize(unterminated.size() - 2);
    EXPECT_FALSE(Valid(unterminated));
}

// The operation, flag and coordinate arrays are translated in place on load: an array that
// shares bytes with anything else the file is read by would change an offset, count or index
// after the checks (or be translated twice), so the file is refused.
TEST(MdlTmetTest, ArraysTranslatedInPlaceOverlapNothingElse) {
    const Bytes good = Encode(kById);
    ASSERT_TRUE(Valid(good));
    const uint8_t* g = good.data();
    // Within an entry, the fields at +8, +12, +20 and +24 are the offsets of the operation, kind,
    // flag and coordinate arrays. Kinds are just read, while the other three are rewritten on
    // load.
    const uint32_t e3 = TmetEntry(g, 0), e305 = TmetEntry(g, 1), r = TmetRecord(g, 0, 0);
    // Points the rel offset at `at` to `target`.
    auto aim = [](Bytes* b, uint32_t at, uint32_t target) { Put(b, at, uint32_t(int32_t(target) - int32_t(at))); };
    // One four-byte offset per key: entries + 4 belongs to 0x305 and entries + 8 to 0x70503. The
    // last row aims the latter at the entry of 0x3, whose arrays would then be translated twice.
    const uint32_t entries = TmetRel(g, kTmetEntriesAt);
    struct Case {
        const char* name;
        std::function<void(Bytes*)> damage;
    } cases[] = {
        {"operations over the next entry", [&](Bytes* b) { aim(b, e3 + 8, e305); }},
        {"flags over the kinds of the same stage", [&](Bytes* b) { aim(b, e3 + 20, TmetRel(g, e3 + 12)); }},
        {"coordinates over the header's key count", [&](Bytes* b) { aim(b, e3 + 24, kTmetKeyCountAt); }},
        {"operations over the entry table", [&](Bytes* b) { aim(b, e305 + 8, entries + 4); }},
        {"operations over a record's texture kinds", [&](Bytes* b) { aim(b, e3 + 8, TmetRel(g, r + 8)); }},
        {"flags over the constant values", [&](Bytes* b) { aim(b, e3 + 20, TmetRel(g, kTmetValuesAt)); }},
        {"operations over the coordinates", [&](Bytes* b) { aim(b, e3 + 8, TmetRel(g, e3 + 24)); }},
        {"two keys share one entry", [&](Bytes* b) { aim(b, entries + 8, e3); }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(&b);
        std::string why;
        EXPECT_FALSE(Valid(b, &why)) << c.name;
        // The reason is checked too, as a damaged offset could also be refused on other grounds
        // and hide a missing overlap check.
        EXPECT_NE(why.find("overlap"), std::string::npos) << c.name << ": " << why;
    }
    // Arrays that are only read may share bytes: two entries may use the same stage kinds.
    Bytes shared = good;
    // 0x305 has two stages and 0x3 has one, so the second kind is read from the word behind that
    // array; the file passes because that word also gives a kind whose index is in range.
    aim(&shared, e305 + 12, TmetRel(g, e3 + 12));
    EXPECT_TRUE(Valid(shared));

    // A file whose first entry's flags lie over the second entry's offsets: converting the first
    // would send the second far outside the file.
    const std::string file = HvReadFile(HvDataPath(L"effects-overlapping-arrays.tmet"));
    ASSERT_EQ(file.size(), 456u);
    std::string why;
    EXPECT_FALSE(Valid(Bytes(file.begin(), file.end()), &why));
    EXPECT_NE(why.find("overlap"), std::string::npos) << why;
}

TEST(MdlTmetTest, LookupsAndContent) {
    const Bytes b = Encode(kById);
    const uint8_t* d = b.data();
    ASSERT_TRUE(Valid(b));
    EXPECT_EQ(TmetKeyCount(d), 3u);
    struct {
        uint32_t key;
        int32_t index;
    } effects[] = {{3, 0}, {0x305, 1}, {0x70503, 2}, {0, -1}, {4, -1}, {0x306, -1}, {0xFFFFFFFF, -1}};
    // The misses lie below the first key, between keys and above the last, so the search is tried
    // at both ends and in its gaps.
    for (const auto& c : effects) EXPECT_EQ(TmetFindEffect(d, c.key), c.index) << std::hex << c.key;
    EXPECT_EQ(TmetFindBinaryId(d, 0x30000101), 0);
    EXPECT_EQ(TmetFindBinaryId(d, 0x30000102), 1);
    EXPECT_EQ(TmetFindBinaryId(d, 0x30000103), -1);
    EXPECT_EQ(TmetFindBinaryPath(d, L"materials\\cloak.tmat"), -1); // not the path layout

    const uint32_t e = TmetEntry(d, 1);
    EXPECT_EQ(TmetEntryFlags(d, e), 2u);
    ASSERT_EQ(TmetStageCount(d, e), 2u);
    TmetStage s = TmetGetStage(d, e, 0);
    EXPECT_EQ(s.operation, 4u);
    EXPECT_EQ(s.kind, 1u);
    EXPECT_EQ(s.coordIndex, -2);
    EXPECT_EQ(TmetStageCount(d, TmetEntry(d, 2)), 0u);
    const uint32_t r = TmetRecord(d, 0, 0);
    EXPECT_EQ(TmetRecordMaterialId(d, r), 0x30000201u);
    ASSERT_EQ(TmetRecordTextureCount(d, r), 2u);
    EXPECT_EQ(TmetGetRecordTexture(d, r, 1).kind, 2u);
    // The file has one texture, yet index 1 is accepted for kind 2, whereas the same index with
    // kind 1 is refused in EveryIndexAndNameIsChecked: the texture list bounds kind 1 and not kind
    // 2.
    EXPECT_EQ(TmetGetRecordTexture(d, r, 1).index, 1u);
    ASSERT_EQ(TmetRecordConstantCount(d, r), 2u);
    EXPECT_EQ(TmetConstantName(d, TmetGetRecordConstant(d, r, 1).name), "mdlGlowAnim");
    float v[4];
    TmetConstantValue(d, TmetGetRecordConstant(d, r, 0).value, v);
    EXPECT_EQ(v[1], 0.75f);
    // Records not given are empty.
    EXPECT_EQ(TmetRecordMaterialId(d, TmetRecord(d, 1, 1)), 0u);
    EXPECT_EQ(TmetColour(d, 1), 0x80ff0000u);

    const Bytes pb = Encode(kByPath);
    const uint8_t* p = pb.data();
    EXPECT_EQ(TmetFindBinaryPath(p, L"materials\\cloak.tmat"), 0);
    EXPECT_EQ(TmetFindBinaryPath(p, L"materials\\sword.tmat"), 1);
    EXPECT_EQ(TmetFindBinaryPath(p, L"materials\\zz.tmat"), 2);
    EXPECT_EQ(TmetFindBinaryPath(p, L"Materials\\Sword.tmat"), -1); // the exact comparison after the search
    EXPECT_EQ(TmetFindBinaryPath(p, L"materials\\a.tmat"), -1);
    // Each search answers -1 for the other layout, so neither takes a path offset for an id or the
    // reverse.
    EXPECT_EQ(TmetFindBinaryId(p, 0), -1);
    EXPECT_EQ(TmetRecordMaterialPath(p, TmetRecord(p, 0, 0)), L"");
    EXPECT_EQ(TmetRecordMaterialPath(p, TmetRecord(p, 0, 1)), L"materials\\fx\\sword glow.tmat");
    EXPECT_EQ(TmetTexturePath(p, 0), L"textures\\fx\\shine.tex");
}

// The description language refuses what the reader would refuse, and a dump builds the same file.
TEST(MdlTmetTest, DescriptionRoundTripAndRefusals) {
    // The comparison is between encoded files and not between texts, since a dump may be worded
    // differently from its source. The empty text is a case of its own: a file with no keys.
    for (const char* text : {kById, kByPath, "", "layout paths\n"}) {
        const Bytes b = Encode(text);
        std::string dump, error;
        ASSERT_TRUE(TmetDump(b.data(), b.size(), &dump, &error)) << error;
        EXPECT_EQ(Encode(dump), b) << dump;
    }
    struct {
        const char* text;
        const char* cause;
    } bad[] = {
        {"effect 2\neffect 1\n", "line 2: effect keys must ascend"},
        {"effect 2\neffect 2\n", "line 2: effect keys must ascend"},
        {"binkey 5\nbinkey 4\n", "binary-material keys must ascend"},
        {"layout paths\nbinkey B.tmat\n", "lower case"},
        {"layout paths\nbinkey b\nbinkey A\n", "must ascend"},
        {"effect 1\n  stage 0 3 0 0 0\n", "stage kind"},
        {"effect 1\n  stage 0 0 0 0 0\n", "colour index out of range"},
        {"texture 4\neffect 1\n  stage 0 1 1 0 0\n", "texture index out of range"},
        {"effect 1\n  stage 0 2 0 0 -4\n", "below -3"},
        {"effect 1\n  record 0\n", "more records than"},
        {"binkey 1\neffect 1\n  record 0\n    rconstant 0 3 0\n", "constant name index"},
        {"layout paths\ntexture ..\\x\n", "leads out of its folder"},
        {"layout paths\ntexture c:\\x\n", "not relative"},
        {"layout paths\ntexture a%00\n", "bad escape"},
        {"texture 1\nlayout paths\n", "before any name"},
        {"stage 0 0 0 0 0\n", "outside an effect"},
        {"\x1b]0;x\x07\n", "unknown statement"},
    };
    for (const auto& c : bad) {
        TmetDescription d;
        std::string error;
        EXPECT_FALSE(TmetParse(c.text, &d, &error)) << c.text;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
        // Messages must not carry control characters, newline included, even when the input does,
        // as in the last row; the cast keeps bytes from 0x80 up from counting as negative where
        // char is signed.
        for (char ch : error) EXPECT_GE(uint8_t(ch), 0x20) << error;
    }
    // The header's spare words and a size of choice come back from a dump.
    const Bytes b = Encode("reserved 1 2 3\nsize 7\n");
    EXPECT_EQ(TmetU32(b.data(), kTmetReserved1At), 2u);
    EXPECT_EQ(TmetU32(b.data(), kTmetSizeAt), 7u);
    std::string dump, error;
    ASSERT_TRUE(TmetDump(b.data(), b.size(), &dump, &error));
    EXPECT_EQ(Encode(dump), b);
}

// Damaged files made by the tool never get past the checks into a read outside the block:
// every accepted mutation is walked whole.
TEST(MdlTmetTest, SeededMutations) {
    const Bytes samples[] = {Encode(kById), Encode(kByPath)};
    HvFuzz fuzz(0x7e3e7);
    uint32_t accepted = 0;
    for (uint32_t i = 0; i < fuzz.Iterations(3000); ++i) {
        Bytes b = fuzz.Mutate(samples[i % 2]);
        SCOPED_TRACE(fuzz.Describe(i));
        // The block lives in its own allocation of exactly its size.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
        std::copy(b.begin(), b.end(), exact.get());
        if (!TmetValidate(exact.get(), b.size(), nullptr)) continue;
        // Counted so that the final check fails if the mutations were all refused and the walk
        // never ran.
        ++accepted;
        uint8_t* d = exact.get();
        const uint32_t n = TmetKeyCount(d), m = TmetBinaryCount(d);
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t e = TmetEntry(d, k);
            for (uint32_t s = 0; s < TmetStageCount(d, e); ++s) {
                TmetStage st = TmetGetStage(d, e, s);
                ASSERT_LE(st.kind, 2u);
                if (st.kind == 0) {
                    ASSERT_LT(st.index, TmetColourCount(d));
                }
                if (st.kind == 1) {
                    ASSERT_LT(st.index, TmetTextureCount(d));
                }
            }
            for (uint32_t j = 0; j < m; ++j) {
                const uint32_t r = TmetRecord(d, k, j);
                for (uint32_t q = 0; q < TmetRecordConstantCount(d, r); ++q) {
                    TmetRecordConstant c = TmetGetRecordConstant(d, r, q);
                    (void)TmetConstantName(d, c.name);
                    float v[4];
                    if (c.kind == kTmetConstantValue) TmetConstantValue(d, c.value, v);
                }
                // In the id layout the record names its material by id, so there is no offset to
                // follow to a path.
                if (!TmetById(d)) (void)TmetRecordMaterialPath(d, r);
            }
        }
        for (uint32_t t = 0; t < TmetTextureCount(d) && !TmetById(d); ++t) (void)TmetTexturePath(d, t);
        (void)TmetFindEffect(d, 0x305);
        (void)TmetFindBinaryPath(d, L"materials\\sword.tmat");
        // Translates the arrays in place, as a load would, so it comes after the walk over the
        // stored values and works on this copy alone. The dump then meets translated bytes and may
        // refuse them; its result is not looked at.
        ModelConvertEffectsEntries(d);
        std::string text, error;
        (void)TmetDump(d, b.size(), &text, &error);
    }
    EXPECT_GT(accepted, 0u);
}

TEST(MdlTmetTest, EffectSetStaysCanonical) {
    struct {
        // A word holds up to four ids, one per byte, the largest in the low byte and the empty
        // bytes as zeros at the top. Adding 5 to 0x0307 slots it in as 0x030507. A full word drops
        // its smallest: 0x03050709 with 8 becomes 0x05070809, while 2, below them all, changes
        // nothing. Removing 9 shifts the rest down. Ids 0 and 256, outside 1 to 255, are ignored.
        uint32_t word, id, added, removed;
    } cases[] = {
        {0x00000307, 5, 0x00030507, 0x00000307},
        {0x03050709, 9, 0x03050709, 0x00030507},
        {0x03050709, 8, 0x05070809, 0x03050709},
        {0x03050709, 2, 0x03050709, 0x03050709},
        {0x00000000, 7, 0x00000007, 0x00000000},
        {0x00000007, 7, 0x00000007, 0x00000000},
        {0x00000307, 0, 0x00000307, 0x00000307},
        {0x00000307, 256, 0x00000307, 0x00000307},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ModelEffectSetAdd(c.word, c.id), c.added) << std::hex << c.word << " + " << c.id;
        EXPECT_EQ(ModelEffectSetRemove(c.word, c.id), c.removed) << std::hex << c.word << " - " << c.id;
    }
}

class MdlEffectTableTest : public ModelGraphicsTest {
protected:
    std::wstring Write(const wchar_t* name, const Bytes& b) {
        const std::wstring path = m_dir.Path(name);
        int err = -1;
        HFile f = FileOpen(path.c_str(), kFileAccessWrite, &err);
        EXPECT_NE(f, HFile::None);
        // An empty vector may hand out a null pointer, so a length of 0 goes with the address of a
        // real byte.
        static const uint8_t kNothing = 0;
        FileWriteAll(f, b.empty() ? &kNothing : b.data(), uint32_t(b.size()));
        HandleClose(f);
        return path;
    }
    void TearDown() override {
        // Runs before the base class takes down the graphics, so the model textures are given up
        // while these still exist.
        ModelTexShutdown();
        ModelGraphicsTest::TearDown();
    }
    HvTempDir m_dir;
};

TEST_F(MdlEffectTableTest, RefusedFilesLeaveTheTableEmpty) {
    ModelEffectTable* table = ModelEffectTableOf(1);
    Bytes twelve = Encode("");
    twelve.resize(12);
    Bytes sized = Encode("");
    Put(&sized, kTmetSizeAt, uint32_t(sized.size()));
    const struct {
        const wchar_t* name;
        Bytes bytes;
    } files[] = {{L"twelve.tmet", twelve}, {L"sized.tmet", sized}, {L"empty.tmet", {}}};
    for (const auto& f : files) {
        const std::wstring path = Write(f.name, f.bytes);
        HvLogLines log;
        EXPECT_FALSE(ModelEffectsInitialize(table, path.c_str()));
        EXPECT_EQ(table->header, nullptr);
        EXPECT_TRUE(table->bytes.empty());
        EXPECT_EQ(log.Count(L"ModelEffectsInitialize() failed on file '" + path + L"'"), 1u) << f.name;
    }
    HvLogLines log;
    EXPECT_FALSE(ModelEffectsInitialize(table, m_dir.Path(L"missing.tmet").c_str()));
    EXPECT_EQ(log.Count(L"failed on file"), 1u);
    // A packed name is shown by its file id.
    ModelEffectsLoad(0x123456, nullptr);
    EXPECT_EQ(log.Count(L"ModelEffectsInitialize() failed on file '0x123456'"), 1u);
    EXPECT_EQ(ModelEffectTableOf(0)->header, nullptr);
}

TEST_F(MdlEffectTableTest, OverlappingArraysAreRefusedWithALogLine) {
    ModelEffectTable* table = ModelEffectTableOf(1);
    const std::wstring path = HvDataPath(L"effects-overlapping-arrays.tmet");
    HvLogLines log;
    EXPECT_FALSE(ModelEffectsInitialize(table, path.c_str()));
    EXPECT_EQ(table->header, nullptr);
    EXPECT_TRUE(table->bytes.empty());
    EXPECT_EQ(log.Count(L"ModelEffectsInitialize() failed on file '" + path + L"'"), 1u);
    EXPECT_EQ(log.Count(L"translated on load overlap other data"), 1u);
}

TEST_F(MdlEffectTableTest, LoadTranslatesOnceAndMakesTheTextures) {
    const std::wstring path = Write(L"fx.tmet", Encode(kByPath));
    ModelEffectsLoad(0, path.c_str());
    ModelEffectTable* table = ModelEffectTableOf(1);
    ASSERT_NE(table->header, nullptr);
    // The header points into the table's own bytes, so it lives no longer than they do; a release
    // clears both.
    EXPECT_EQ(table->header, table->bytes.data());
    EXPECT_EQ(table->textures.size(), 1u);
    ASSERT_EQ(table->colours.size(), 1u);
    EXPECT_NE(table->colours[0], HGrTexture::None);
    EXPECT_FALSE(ModelArtRoot().empty());
    // Stored operation 1 and coordinate index -1 in their run-time forms.
    const uint32_t e = TmetEntry(table->header, 0);
    TmetStage s = TmetGetStage(table->header, e, 0);
    // 1 and -1 are the values stored by kByPath; comparing with a single conversion of each is
    // what shows that the load translated them once.
    EXPECT_EQ(s.operation, ModelConvertTextureOp(1));
    int32_t coord = 0;
    ASSERT_TRUE(ModelConvertTextureIndex(-1, &coord));
    EXPECT_EQ(s.coordIndex, coord);
    // An empty table with N = 0 loads; loading again starts over.
    const std::wstring none = Write(L"none.tmet", Encode(""));
    // The table still holds fx.tmet at this point; loading over it needs no release first and
    // leaves none of its textures or colours in the lists.
    EXPECT_TRUE(ModelEffectsInitialize(table, none.c_str()));
    EXPECT_EQ(TmetKeyCount(table->header), 0u);
    EXPECT_TRUE(table->textures.empty() && table->colours.empty());
    ModelEffectsRelease(table);
    EXPECT_EQ(table->header, nullptr);
    EXPECT_TRUE(table->bytes.empty());
}

TEST_F(MdlEffectTableTest, WhiteTexture) {
    HGrTexture t = ModelCreateWhiteTexture(0x40);
    ASSERT_NE(t, HGrTexture::None);
    ImgFormat format;
    ImgSize size;
    uint32_t levels = 0;
    const ImgMipChain* image = GrTextureGetImage(t, &format, &size, &levels);
    // The texture may come without an image to look at, in which case its creation is what remains
    // checked. Three levels are the full chain of an image 4 pixels wide: 4, 2 and 1.
    if (image) {
        EXPECT_EQ(format, ImgFormat::Dxt1);
        EXPECT_EQ(size.width, 4u);
        EXPECT_EQ(levels, 3u);
    }
    GrTextureClose(t);
}

} // namespace
