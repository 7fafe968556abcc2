// Combining a model's animation files: sequences of the lowest source win, events follow their
// sequences, mismatched or missing files are left out with their messages, names are resolved
// safely, cycles end, and combinations whose byte-wide indices would not fit are refused.
#include "Base/rtl/File.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlSkeleton.h"
#include "tests/Model/ModelArchiveTest.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// An animation of `bones` bones with the given sequence and event lines.
MdlBytes Anim(uint32_t signature, uint32_t bones, const std::string& lines, uint32_t visSignature = 0) {
    // Writes a description as text, builds it with the tool's own functions and returns chunk 3001
    // alone, so that Put can pair it with a name list of the test's choosing. The text in lines
    // must end with a newline, as "end" is appended directly. The file's bytes have to stay alive
    // until RiffClose, since the reader is opened on them.
    std::string text = "animation\n  signature " + std::to_string(signature) + "\n  vissignature " +
                       std::to_string(visSignature) + "\n";
    for (uint32_t i = 0; i < bones; ++i) text += "  bone 0 0 " + std::to_string(i) + " flags=0x0\n";
    text += lines + "end\n";
    MdlDescription d;
    std::string error;
    EXPECT_TRUE(MdlParse(text, &d, &error)) << error << "\n" << text;
    MdlBytes file = MdlBuildDescription(d);
    HRiff r = RiffOpen(0, uint32_t(file.size()), file.data());
    MdlBytes chunk = ModelTestChunk(r, 3001);
    RiffClose(r);
    return chunk;
}


// Chunk 3005 {version, count, names}; a name without a terminator is written as it is.
MdlBytes AnimFiles(const std::vector<std::wstring>& names, uint32_t version = 1, bool lastUnterminated = false) {
    MdlBytes b;
    MdlPutU32(&b, version);
    MdlPutU32(&b, uint32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        for (wchar_t c : names[i]) MdlPutU16(&b, uint16_t(c));
        // Leaving out the last 16-bit terminator makes the list stop in the middle of a name
        // although the count still includes it.
        if (!(lastUnterminated && i + 1 == names.size())) MdlPutU16(&b, 0);
    }
    return b;
}

class MdlSkeletonTest : public ModelArchiveTest {
protected:
    // Stores a file as stream 0 and expands it.
    MdlBloatResult Put(FileId id, const MdlBytes& anim, const MdlBytes& animFiles = {}) {
        std::map<uint32_t, MdlBytes> chunks = {{3001, anim}};
        // With no list the chunk is left out entirely rather than written with a count of 0.
        if (!animFiles.empty()) chunks[3005] = animFiles;
        MdlBytes file = MdlBuildFile(2, chunks);
        Store(id, MDL_STREAM_STORED_MODEL, file);
        return MdlBloat(id, uint32_t(file.size()), file.data(), nullptr);
    }
    static MdlBytes Chunk(FileId id, uint32_t chunk) { return StreamChunk(id, MDL_STREAM_BLOATED_MODEL, chunk); }
    // The sequences of the expanded animation as (source, id, first event, end event).
    static std::vector<std::array<uint32_t, 4>> Sequences(FileId id, std::vector<uint32_t>* eventTimes = nullptr) {
        MdlBytes a = Chunk(id, 4001);
        MdlSkeletonSource s;
        uint8_t header[88];
        EXPECT_EQ(PartialSkeletonParse(a.data(), a.data() + a.size(), &s, header), 1u);
        std::vector<std::array<uint32_t, 4>> out;
        for (uint32_t i = 0; i < s.sequenceCount; ++i) {
            MdlSequence q;
            // The records are packed 23 bytes apart, the third at 46, so they are copied out
            // rather than read through a pointer that would be misaligned.
            std::memcpy(&q, s.sequences.data() + 23 * i, 23);
            out.push_back({q.source, q.id, q.firstEvent, q.endEvent});
        }
        if (eventTimes) {
            eventTimes->clear();
            for (uint32_t i = 0; i < s.eventCount; ++i) eventTimes->push_back(ModelTestRead<uint32_t>(s.events, 4 * i));
        }
        return out;
    }

};

using Seq = std::array<uint32_t, 4>;

TEST_F(MdlSkeletonTest, TheModelWinsItsSequenceIdsAndAddsTheOthers) {
    const FileId anim = 11, model = 12;
    // The animation has to be stored and expanded first: the model's own expansion looks it up,
    // and a file it cannot find is merely left out.
    ASSERT_EQ(Put(anim, Anim(0x2002, 1,
                             "  event 10 1\n  event 20 2\n  event 30 3\n"
                             "  sequence 7 0 100 0 1 0 0\n  sequence 9 100 200 1 3 0 0\n")),
              kMdlBloatDone);
    ASSERT_EQ(Put(model, Anim(0x2002, 1, "  event 5 4\n  sequence 7 0 50 0 1 0 0\n  sequence 7 50 90 1 1 0 0\n"),
                  AnimFiles({Packed(anim)})),
              kMdlBloatDone);
    std::vector<uint32_t> times;
    // Both sequences 7 of the model stay, as an id is won by a source and not by a single record.
    // The animation's 7 goes and takes its event 10 with it. Events 20 and 30 then follow the
    // model's one event at places 1 and 2, so sequence 9 has the range 1 to 3.
    EXPECT_EQ(Sequences(model, &times), (std::vector<Seq>{{0, 7, 0, 1}, {0, 7, 1, 1}, {1, 9, 1, 3}}));
    EXPECT_EQ(times, (std::vector<uint32_t>{5, 20, 30}));
    // Chunk 4008: one name, the animation file's packed name.
    MdlBytes names = Chunk(model, 4008);
    MdlBytes expected;
    MdlPutU32(&expected, 1);
    for (wchar_t c : Packed(anim)) MdlPutU16(&expected, uint16_t(c));
    MdlPutU16(&expected, 0);
    EXPECT_EQ(names, expected);
}

TEST_F(MdlSkeletonTest, UnfitAnimationFilesAreLeftOut) {
    struct Case {
        MdlBytes anim;
        bool store;
        const wchar_t* message;
    } cases[] = {
        {Anim(0x2002, 2, "  sequence 9 0 1 0 0 0 0\n"), true, L"MdlBloat: Animation counts differ"},
        {Anim(0x3003, 1, "  sequence 9 0 1 0 0 0 0\n"), true, L"MdlBloat: Model signatures differ"},
        {Anim(0x2002, 1, "  sequence 9 0 1 0 0 0 0\n", 5), true, L"MdlBloat: Vis signatures differ"},
        {Anim(0x2002, 1, "  sequence 9 0 1 0 0 0 0\n"), false, L"MdlBloat: unable to find anim file 0x"},
    };
    FileId id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Fresh ids for each row, so the row that is not stored finds no file left by an earlier
        // one.
        const FileId anim = ++id, model = ++id;
        if (c.store) {
            ASSERT_EQ(Put(anim, c.anim), kMdlBloatDone);
        }
        HvLogLines log;
        // Losing an animation file does not fail the model: expansion still reports done, the
        // model keeps its own sequence, and chunk 4008 is missing because no name was taken in.
        ASSERT_EQ(Put(model, Anim(0x2002, 1, "  sequence 7 0 50 0 0 0 0\n"), AnimFiles({Packed(anim)})),
                  kMdlBloatDone);
        EXPECT_EQ(HvLogLines::Count(c.message), 1u);
        EXPECT_EQ(HvLogLines::Count(L"failed to combine skeleton " + MdlShownName(Packed(anim).c_str())), 1u);
        EXPECT_EQ(Sequences(model), (std::vector<Seq>{{0, 7, 0, 0}}));
        EXPECT_TRUE(Chunk(model, 4008).empty());
    }
}

TEST_F(MdlSkeletonTest, CyclesEndAndNamesTwiceAddTwice) {
    // a names itself and b; b names a. The model names a twice.
    const FileId a = 21, b = 22, model = 23;
    const MdlBytes animA = Anim(0x2002, 1, "  sequence 9 0 1 0 0 0 0\n");
    const MdlBytes animB = Anim(0x2002, 1, "  sequence 8 0 1 0 0 0 0\n");
    // a and b name each other, so neither can be complete when the other is first expanded: b goes
    // in without names, then a, then b again with its list.
    ASSERT_EQ(Put(b, animB), kMdlBloatDone);
    ASSERT_EQ(Put(a, animA, AnimFiles({Packed(a), Packed(b)})), kMdlBloatDone);
    ASSERT_EQ(Put(b, animB, AnimFiles({Packed(a)})), kMdlBloatDone);
    HvLogLines log;
    ASSERT_EQ(Put(model, Anim(0x2002, 1, "  sequence 7 0 50 0 0 0 0\n"), AnimFiles({Packed(a), Packed(a)})),
              kMdlBloatDone);
    // a is reached twice from the model and names itself each time; the check is a lower bound, so
    // further lines from the walk do not matter.
    EXPECT_GE(HvLogLines::Count(L"names itself"), 2u);
    // Sources: model, a, b (through a), a again, b again. Only the lowest source keeps an id.
    EXPECT_EQ(Sequences(model), (std::vector<Seq>{{0, 7, 0, 0}, {2, 8, 0, 0}, {1, 9, 0, 0}}));
    EXPECT_EQ(ModelTestRead<uint32_t>(Chunk(model, 4008), 0), 4u);
}

TEST_F(MdlSkeletonTest, CombinationsBeyondByteIndicesAreRefused) {
    std::string many, few;
    // 200 and 100 events each fit a byte index, but 300 together do not. The whole animation file
    // is then refused: its sequence 9 is not added either, and the model keeps its own 200 events.
    for (int i = 0; i < 200; ++i) many += "  event " + std::to_string(i) + " 1\n";
    for (int i = 0; i < 100; ++i) few += "  event " + std::to_string(i) + " 2\n";
    const FileId anim = 31, model = 32;
    ASSERT_EQ(Put(anim, Anim(0x2002, 1, few + "  sequence 9 0 1 0 100 0 0\n")), kMdlBloatDone);
    HvLogLines log;
    ASSERT_EQ(Put(model, Anim(0x2002, 1, many + "  sequence 7 0 1 0 200 0 0\n"), AnimFiles({Packed(anim)})),
              kMdlBloatDone);
    EXPECT_EQ(HvLogLines::Count(L"more than 255 events after combination"), 1u);
    EXPECT_EQ(Sequences(model), (std::vector<Seq>{{0, 7, 0, 200}}));
    EXPECT_TRUE(Chunk(model, 4008).empty());
}

TEST_F(MdlSkeletonTest, TheNameListEndsAtItsFirstUnterminatedName) {
    const FileId anim = 41, model = 42, other = 43;
    ASSERT_EQ(Put(anim, Anim(0x2002, 1, "  sequence 9 0 1 0 0 0 0\n")), kMdlBloatDone);
    ASSERT_EQ(Put(model, Anim(0x2002, 1, "  sequence 7 0 50 0 0 0 0\n"),
                  AnimFiles({Packed(anim), L"walk"}, 1, true)),
              kMdlBloatDone);
    // The count says 2, but the second name has no end, so it is dropped while the one before it
    // is kept.
    EXPECT_EQ(Sequences(model), (std::vector<Seq>{{0, 7, 0, 0}, {1, 9, 0, 0}}));
    // A list of another version adds nothing.
    ASSERT_EQ(Put(other, Anim(0x2002, 1, "  sequence 7 0 50 0 0 0 0\n"), AnimFiles({Packed(anim)}, 2)),
              kMdlBloatDone);
    EXPECT_EQ(Sequences(other), (std::vector<Seq>{{0, 7, 0, 0}}));
}

using MdlSkeletonNames = ModelArchiveTest;

TEST_F(MdlSkeletonNames, OnlyPlainRelativeNamesAreJoined) {
    // 261 characters are over the limit of 260 by themselves. The 240 of the second name pass
    // alone, but the folder of the referring file adds 33, and 273 is refused.
    const std::wstring longName(261, L'a'), fits(240, L'b');
    struct Case {
        std::wstring name, referring, joined; // joined empty: refused
    } cases[] = {
        {L"anim\\walk.mdl", L"C:\\models\\hero.mdl", L"C:\\models\\anim\\walk.mdl"},
        {L"walk.mdl", L"models\\hero.mdl", L"models\\walk.mdl"},
        {L"walk.mdl", Packed(5), L"walk.mdl"},
        {Packed(9), L"C:\\models\\hero.mdl", Packed(9)},
        {L"..\\walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"anim\\..\\..\\walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"anim/../walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"C:\\walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"C:walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"\\\\server\\share\\walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"\\walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"/walk.mdl", L"C:\\models\\hero.mdl", L""},
        {L"", L"C:\\models\\hero.mdl", L""},
        {longName, Packed(5), L""},
        {fits, L"C:\\a-folder-of-thirty-characters\\hero.mdl", L""}, // joined beyond 260
        {L"..walk.mdl", L"C:\\m\\hero.mdl", L"C:\\m\\..walk.mdl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        HvLogLines log;
        std::wstring out;
        // A name is refused for a drive, a leading separator or a whole component "..", even where
        // the path would come back inside; "..walk.mdl" passes because its dots are part of a
        // longer component. Packed names are taken as they are, and a packed referring name gives
        // no folder to join.
        EXPECT_EQ(MdlResolveName(c.name.c_str(), c.referring.c_str(), &out), !c.joined.empty());
        if (!c.joined.empty()) {
            EXPECT_EQ(out, c.joined);
        }
        // Each refusal is logged once, and an accepted name logs no refusal.
        EXPECT_EQ(HvLogLines::Count(L"refusing the file name"), c.joined.empty() ? 1u : 0u);
    }
}

} // namespace
