// Sound scripts: the assembler and its dump, the code objects, and the interpreter's
// instructions, budget, waits and error rule, run against the recording device.
#include "Engine/Snd/SndTest.h"
#include "tests/Snd/SndScriptTestUtil.h"

#include "Base/rtl/File.h"

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <set>

namespace {

// ---- The assembler ----------------------------------------------------------------------------

std::vector<uint8_t> CodeBytes(const std::vector<uint8_t>& file, uint32_t chunk) {
    // The bytes are copied out before the chunk is released and the riff closed, because p belongs
    // to the riff. With size starting at 0, a chunk that is not found gives an empty vector.
    HRiff riff = RiffOpen(0, uint32_t(file.size()), file.data());
    EXPECT_NE(riff, HRiff::None);
    uint32_t size = 0;
    const auto* p = static_cast<const uint8_t*>(RiffGetChunk(riff, chunk, &size));
    std::vector<uint8_t> out(p, p + size);
    if (p) RiffReleaseChunk(riff, chunk);
    RiffClose(riff);
    return out;
}

// Label end_ shows how targets are counted: two instructions of 2 bytes, two pushes of 5 and three
// jumps of 3 put it at 4 + 10 + 9 = 23, the number stored after opcode 9. Operands are
// little-endian, and push @b stores the string's index, 1, not its text. Chunk 1 holds the strings
// as 16-bit characters, each string closed by a 0, and chunk 2 holds the code.
TEST(SndScriptAssembler, EncodesEveryOperandKind) {
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(SndScriptAssemble("string a \"x.mp3\"\nstring b \"\\u00E9\"\n"
                                  "top: load 3\nstore 31\npush -2\npush @b\njz top\njnz 0x1234\njmp end_\n"
                                  "end_:\nend # done\nbyte 48 255\n",
                                  &file, &error))
        << error;
    EXPECT_EQ(RiffGetType(uint32_t(file.size()), file.data()), 8u);
    const std::vector<uint8_t> code = {0, 3, 1, 31, 2, 0xFE, 0xFF, 0xFF, 0xFF, 2, 1,  0,  0,
                                       0, 7, 0, 0,  8, 0x34, 0x12, 9,    23,   0, 10, 48, 255};
    EXPECT_EQ(CodeBytes(file, 2), code);
    const std::vector<uint8_t> strings = {'x', 0, '.', 0, 'm', 0, 'p', 0, '3', 0, 0, 0, 0xE9, 0, 0, 0};
    EXPECT_EQ(CodeBytes(file, 1), strings);
    // Every mnemonic has its opcode.
    for (uint32_t op = 0; op < kSndOpCount; ++op) {
        // Opcodes 0 and 1 carry a one-byte local, 2 a four-byte value and 7 to 9 a two-byte
        // target, which gives sizes 2, 5 and 3. The others are a single byte. An opcode that gains
        // an operand needs a branch here, or its line no longer assembles.
        std::string line = SndScriptMnemonic(op);
        if (op <= 1)
            line += " 5";
        else if (op == 2)
            line += " 5";
        else if (op >= 7 && op <= 9)
            line += " 0";
        ASSERT_TRUE(SndScriptAssemble(line, &file, &error)) << error;
        EXPECT_EQ(CodeBytes(file, 2)[0], op) << line;
        EXPECT_EQ(CodeBytes(file, 2).size(), SndScriptOpSize(op)) << line;
    }
    EXPECT_EQ(SndScriptMnemonic(48), nullptr);
}

TEST(SndScriptAssembler, RefusesMalformedSourceWithTheLine) {
    // Lines are counted from 1. The numbers refused here are the first ones past their range: 256
    // for a byte or a local index, 65536 for a two-byte target and 4294967296 for a 32-bit value.
    // The causes are compared in full, so a change of wording in the assembler has to be repeated
    // here.
    struct Case {
        const char* source;
        const char* cause;
    } cases[] = {
        {"end\nfly", "line 2: unknown instruction 'fly'"},
        {"push", "line 1: push takes one operand"},
        {"add 1", "line 1: add takes no operand"},
        {"load 256", "line 1: local '256' is not an index 0..255"},
        {"push 4294967296", "line 1: value '4294967296' is not a 32-bit number"},
        {"jmp nowhere", "line 1: no label 'nowhere'"},
        {"jmp 65536", "line 1: target '65536' is not a label or an offset 0..65535"},
        {"a:\na:", "line 2: label 'a' is not a name or is defined twice"},
        {"push @s", "line 1: no string 's' before this line"},
        {"string s \"open", "line 1: a string without its closing quote"},
        {"string s \"\\u0000\"", "line 1: a string cannot hold the character 0"},
        {"string s x", "line 1: a string is written in double quotes"},
        {"byte 256", "line 1: byte '256' is not a value 0..255"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_FALSE(SndScriptAssemble(c.source, &file, &error)) << c.source;
        EXPECT_EQ(error, c.cause) << c.source;
    }
}

// The files are compared and not the texts, since the dump uses its own string names and need not
// repeat the source. What has to survive is the bytes: "jz 2" lands inside the push at 0..4, and
// "byte 2 1 0" is a push with only two of its four operand bytes, so neither can be written back
// as an ordinary label or a whole instruction.
TEST(SndScriptAssembler, DumpAssemblesToTheSameFile) {
    const char* sources[] = {
        "end",
        "string s0 \"tone.mp3\"\nstring s1 \"a \\\"q\\\" \\\\ \\n \\u4E2D\"\ntop:\npush @s1\nplay\npush 250\nwait\njmp "
        "top\n",
        "push 1\njz 2\njnz 60000\nbyte 2 1 0", // a jump into an instruction, one past the code
        "load 0\nstore 1\npush -2147483648\npush 4294967295\nbyte 200",
        "",
    };
    for (const char* source : sources) {
        std::vector<uint8_t> file, again;
        std::string error, text;
        ASSERT_TRUE(SndScriptAssemble(source, &file, &error)) << error;
        ASSERT_TRUE(SndScriptDump(file.data(), file.size(), &text, &error)) << error;
        ASSERT_TRUE(SndScriptAssemble(text, &again, &error)) << error << "\n" << text;
        EXPECT_EQ(again, file) << text;
    }
    std::string text, error;
    // The mark is right but the type byte is 1, where a script has 8. With a length of 3 even the
    // mark is incomplete.
    const uint8_t notScript[] = {'f', 'f', 'q', 't', 1};
    EXPECT_FALSE(SndScriptDump(notScript, sizeof notScript, &text, &error));
    EXPECT_FALSE(SndScriptDump(notScript, 3, &text, &error));
    // A cut file: the chunk that runs past the end is dropped, as the layer drops it.
    std::vector<uint8_t> file;
    // Four pushes make a code chunk of 20 bytes. Cutting 12 leaves 8 behind a header that still
    // says 20, so the whole chunk goes and the string chunk before it stays.
    ASSERT_TRUE(SndScriptAssemble("string a \"x\"\npush 1\npush 2\npush 3\npush 4", &file, &error));
    file.resize(file.size() - 12);
    ASSERT_TRUE(SndScriptDump(file.data(), file.size(), &text, &error));
    EXPECT_EQ(text, "string s0 \"x\"\n");
}

// ---- Code objects -----------------------------------------------------------------------------

using SndScriptCode = SndScriptFixture;

TEST_F(SndScriptCode, HoldsTheCodeWithAnEndAndEveryString) {
    // The empty string b keeps its place in the table, so c is still index 2. Play instructions
    // refer to strings by this index.
    HSndScriptCode code = Code("string a \"one\"\nstring b \"\"\nstring c \"three\"\npush 1", dir.Path(L"x\\s.snd"));
    EXPECT_EQ(SndScriptCodeSize(code), 6u);    // push 1 and the end byte
    ASSERT_EQ(SndScriptStringCount(code), 4u); // the extra 0 makes a last empty string
    EXPECT_STREQ(SndScriptString(code, 0), L"one");
    EXPECT_STREQ(SndScriptString(code, 1), L"");
    EXPECT_STREQ(SndScriptString(code, 2), L"three");
    EXPECT_STREQ(SndScriptString(code, 3), L"");
    // The count itself is the first index out of range and gives null, not an empty string.
    EXPECT_EQ(SndScriptString(code, 4), nullptr);
    // The folder keeps its last backslash, so a file name can be joined to it directly.
    EXPECT_EQ(std::wstring(SndScriptFolder(code)), dir.Path(L"x\\"));

    // A packed file name has no folder; a file without chunks is the end instruction alone.
    wchar_t packed[kFilePackedNameSize];
    FileIdToName(77, packed);
    HSndScriptCode empty = Code("", packed);
    EXPECT_STREQ(SndScriptFolder(empty), L"");
    EXPECT_EQ(SndScriptCodeSize(empty), 1u);
    EXPECT_EQ(SndScriptStringCount(empty), 1u);
    EXPECT_EQ(SndScriptStep(Context(empty)), 0u);
}

TEST_F(SndScriptCode, AnOddStringChunkKeepsItsWholeCharacters) {
    // Chunk 1 of 5 bytes: two characters and a stray byte.
    const uint8_t file[] = {'f', 'f', 'q', 't', 8, 1, 0, 0, 0, 5, 0, 0, 0, 'a', 0, 'b', 0, 'c'};
    HRiff riff = RiffOpen(0, sizeof file, file);
    ASSERT_NE(riff, HRiff::None);
    HSndScriptCode code = SndScriptCodeCreate(L"s.snd", riff);
    // The strings are read after the riff is closed, so the code object has to stand without it.
    RiffClose(riff);
    EXPECT_EQ(SndScriptStringCount(code), 1u);
    EXPECT_STREQ(SndScriptString(code, 0), L"ab");
    // This code comes straight from SndScriptCodeCreate and not from the fixture's Code, so the
    // test closes it.
    HandleClose(code);
}

// ---- The interpreter without sounds -------------------------------------------------------------

std::string Repeat(const std::string& line, int n) {
    // Each copy ends with a newline, so a caller can append the next instruction directly, as in
    // Repeat("push 1", 32) + "store 0".
    std::string s;
    for (int i = 0; i < n; ++i) s += line + "\n";
    return s;
}

using SndScriptRun = SndScriptFixture;

// Each case runs one step per listed delay, then reads one local as the mark of how far the script
// got. A script that breaks a rule ends without running its next instruction, so the store after
// the fault leaves no mark. For example, "push 0, wait, push 7, store 0" returns 1, then 0, and
// local 0 is still 0, while a wait of 250 lets the second step store the 7.
TEST_F(SndScriptRun, StepsReturnTheirDelaysAndLeaveTheirMarks) {
    constexpr int32_t kAny = INT_MIN;
    // The jump into an operand can be followed byte by byte: "jmp 2, push 10" is 9 2 0 2 10 0 0 0.
    // Offset 2 holds 0, a load, which takes the next byte, 2, as its local. Offset 4 then holds
    // 10, the end instruction, so the script stops without an error.
    struct Case {
        const char* what;
        std::string source;
        std::vector<uint32_t> delays; // of the steps in turn
        uint32_t local;               // the local read afterwards
        int32_t value;                // its value (kAny: not checked)
    } cases[] = {
        {"the end instruction alone", "end", {0}, 0, 0},
        {"a wait of 250 and the rest after it", "push 250\nwait\npush 7\nstore 0\nend", {250, 0}, 0, 7},
        {"a wait of 300000 is allowed", "push 300000\nwait\npush 7\nstore 0", {300000, 0}, 0, 7},
        {"a wait of 0 returns 1 and ends", "push 0\nwait\npush 7\nstore 0", {1, 0}, 0, 0},
        {"a wait of 400000 returns 1 and ends", "push 400000\nwait\npush 7\nstore 0", {1, 0}, 0, 0},
        {"a wait on an empty stack returns 1 and ends", "wait\npush 7\nstore 0", {1, 0}, 0, 0},
        {"a jump to itself ends", "top: jmp top", {0}, 0, 0},
        {"the code's own end stops a script without one", "push 3\nstore 5", {0}, 5, 3},
        {"an underflow ends the script", "add\npush 9\nstore 1", {0}, 1, 0},
        {"32 values fit the stack", Repeat("push 1", 32) + "store 0", {0}, 0, 1},
        {"a 33rd value ends the script", Repeat("push 1", 33) + "store 0", {0}, 0, 0},
        {"an opcode of 48 ends the script", "byte 48\npush 1\nstore 0", {0}, 0, 0},
        {"an instruction cut by the end", "push 5\nstore 0\nbyte 2 1 0", {0}, 0, 5},
        {"a local past 31 ends the script", "push 4\nstore 0\nload 40\npush 9\nstore 0", {0}, 0, 4},
        {"a store past 31 ends the script (local 0 stands in)", "push 4\nstore 32\npush 9\nstore 0", {0}, 0, 4},
        {"a jump past the code ends", "jmp 60000", {0}, 0, 0},
        {"a jump into an operand runs its bytes", "jmp 2\npush 10", {0}, 0, 0},
        {"waiting for no sounds goes on", "waitsounds\npush 3\nstore 0\nend", {0}, 0, 3},
        {"sub", "push 7\npush 3\nsub\nstore 0", {0}, 0, 4},
        {"add wraps", "push 2147483647\npush 1\nadd\nstore 0", {0}, 0, INT_MIN},
        {"less, signed", "push -2\npush 5\nless\nstore 0", {0}, 0, 1},
        {"eq", "push 5\npush 5\neq\nstore 0", {0}, 0, 1},
        {"ne", "push 5\npush 5\nne\nstore 0", {0}, 0, 0},
        {"store keeps the value", "push 6\nstore 2\nstore 3", {0}, 3, 6},
        {"jz takes a zero", "push 0\njz yes\npush 1\nstore 0\nend\nyes:\npush 2\nstore 0", {0}, 0, 2},
        {"jnz passes a zero", "push 0\njnz yes\npush 1\nstore 0\nend\nyes:\npush 2\nstore 0", {0}, 0, 1},
        {"random of one value", "push 5\npush 5\nrandom\nstore 0", {0}, 0, 5},
        {"context variables",
         "push 11\npush 77\nsetvar\npush 77\ngetvar\nstore 0\npush 78\ngetvar\nstore 1",
         {0},
         0,
         11},
        {"an absent context variable is 0", "push 9\nstore 1\npush 78\ngetvar\nstore 1", {0}, 1, 0},
        {"a volume outside 0..100 ends", "push 150\nvolume\npush 1\nstore 0", {0}, 0, 0},
        {"a pan outside -100..100 ends", "push -101\npan\npush 1\nstore 0", {0}, 0, 0},
        {"a pitch below 20 ends", "push 19\npitch\npush 1\nstore 0", {0}, 0, 0},
        {"a fade of channel 5 ends", "push 100\npush 50\npush 5\nfadechannel\npush 1\nstore 0", {0}, 0, 0},
        {"a fade to 101 ends", "push 100\npush 101\npush 1\nfadechannel\npush 1\nstore 0", {0}, 0, 0},
        {"op 18 takes 0..4", "push 4\nop18\npush 1\nstore 0\npush 5\nop18\npush 2\nstore 0", {0}, 0, 1},
        {"a play past the string table ends", "string a \"x\"\npush 2\nplay\npush 1\nstore 0", {0}, 0, 0},
        {"a play of a negative index ends", "string a \"x\"\npush -1\nplay\npush 1\nstore 0", {0}, 0, 0},
        {"a volume point below -10000 ends", "push 0\npush -10001\nvolpoint\npush 1\nstore 0", {0}, 0, 0},
        {"a step after the end stays ended", "end\npush 1\nstore 0", {0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSndScriptContext ctx = Script(c.source);
        for (uint32_t d : c.delays) EXPECT_EQ(SndScriptStep(ctx), d);
        SndScriptState s = State(ctx);
        // 0xFFFFFFFF is the position of an ended script. Normal ends, errors and a spent budget
        // all arrive here, so the list of delays must be long enough to bring each script to its
        // end.
        EXPECT_EQ(s.pc, 0xFFFFFFFFu);
        if (c.value != kAny) {
            EXPECT_EQ(s.locals[c.local], c.value);
        }
        Close(ctx);
    }
}

TEST_F(SndScriptRun, TheBudgetLeavesTheStackOfTheLastInstruction) {
    // push 0, then 124 rounds of four and push 1, add: 499 instructions; the store after them
    // does not run.
    HSndScriptContext ctx = Script("push 0\ntop:\npush 1\nadd\nstore 0\njmp top");
    // Running out of instructions ends the script with 0, as the end instruction does, so an
    // endless loop cannot hold up the caller.
    EXPECT_EQ(SndScriptStep(ctx), 0u);
    SndScriptState s = State(ctx);
    // Store copies the top value and leaves it on the stack, which is why the loop can add to it
    // again. Round 124 stored 124; the last add made 125, and the store that would have copied it
    // was instruction 500.
    EXPECT_EQ(s.locals[0], 124);
    EXPECT_EQ(s.depth, 1u);
    EXPECT_EQ(s.stack[0], 125);
}

TEST_F(SndScriptRun, InstructionsSetTheDescription) {
    // Most scripts here finish with "push 1, wait", so the step returns with the description still
    // filled in and no play to reset it. The checks mask the flags, because the channel and the
    // bits taken from the sound are there as well.
    struct Case {
        const char* what;
        std::string source;
        uint32_t startFlags;
        std::function<void(const SndScriptState&)> check;
    } cases[] = {
        {"the start: flags of the sound & 0x8001A000, channel 1", "push 1\nwait", 0xFFFFFFFFu,
         [](const SndScriptState& s) {
             // 0xFFFFFFFF & 0x8001A000 leaves 0x8001A000, and the low four bits then receive
             // channel 1. Both words must agree, since startFlags is what a play puts back into
             // flags.
             EXPECT_EQ(s.flags, 0x8001A001u);
             EXPECT_EQ(s.startFlags, 0x8001A001u);
         }},
        {"range 10 feet is 120 units", "push 10\nrange\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.range, 120.0f); }},
        {"pan 50", "push 50\npan\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // Scripts give pan, volume and pitch as whole percentages, so 50 becomes 0.5. Bit
             // 0x100 records that a pan was set, as 0x80 does for volume and 0x200 for pitch.
             EXPECT_FLOAT_EQ(s.pan, 0.5f);
             EXPECT_EQ(s.flags & 0x100, 0x100u);
         }},
        {"volume 50", "push 50\nvolume\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             EXPECT_EQ(s.volumeOffset, SndLevelToMb(0.5f));
             EXPECT_EQ(s.flags & 0x80, 0x80u);
         }},
        {"volume in millibels", "push -700\nvolmb\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.volumeOffset, -700); }},
        {"pitch 150", "push 150\npitch\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             EXPECT_FLOAT_EQ(s.frequencyRatio, 1.5f);
             EXPECT_EQ(s.flags & 0x200, 0x200u);
         }},
        {"3-D mode 2", "push 2\nmode3d\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x1C00, 0x1C00u); }},
        {"3-D mode 1 with a pan adds nothing", "push 0\npan\npush 1\nmode3d\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x1C00, 0u); }},
        {"3-D mode 3 and -1 are ignored", "push 3\nmode3d\npush -1\nmode3d\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x1C00, 0u); }},
        {"duration 0 loops", "push 0\nduration\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x4010, 0x10u); }},
        {"a sound without handle never loops for ever", "push 0\nduration\npush 1\nwait", 0x80000000u,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x4010, 0u); }},
        {"duration 900 is a timed loop", "push 900\nduration\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // 0x10 is the endless loop and 0x4000 the timed one. They exclude each other, so the
             // mask covers both.
             EXPECT_EQ(s.flags & 0x4010, 0x4000u);
             EXPECT_EQ(s.duration, 900u);
         }},
        {"volume points: a first point at 0, a point back in time ignored",
         "push 1000\npush -500\nvolpoint\npush 500\npush -200\nvolpoint\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // The first point lies at 1000, so a starting point at 0 is put before it, making
             // two. The next call names 500, which is earlier than 1000, and adds nothing.
             EXPECT_EQ(s.envelopePoints[0], 2u);
             EXPECT_EQ(s.flags & 0x80080, 0x80080u);
         }},
        {"pan and pitch points", "push 0\npush 100\npanpoint\npush 300\npush 50\npitchpoint\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // Index 2 counts pan points and index 1 pitch points. The pan point is itself at time
             // 0 and needs no starting point, so there is one; the pitch point at 300 gets one
             // before it, so there are two.
             EXPECT_EQ(s.envelopePoints[2], 1u);
             EXPECT_EQ(s.envelopePoints[1], 2u);
             EXPECT_EQ(s.flags & 0x300300, 0x300300u);
         }},
        {"filtered", "filtered\npush 1\nwait", 0,
         [](const SndScriptState& s) { EXPECT_EQ(s.flags & 0x10000, 0x10000u); }},
        {"a category takes its channel", "push " + std::to_string(kSndTestUi) + "\ncategory\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // The category's channel replaces the low four bits, here with 2, and 0x40000 records
             // that a category was given.
             EXPECT_EQ(s.categoryId, kSndTestUi);
             EXPECT_EQ(s.flags & 0x4000F, 0x40002u);
         }},
        {"an unknown category takes the default's channel", "push 12345\ncategory\npush 1\nwait", 0,
         [](const SndScriptState& s) {
             // The unknown id is kept as given. Only the channel falls back, to the default's 0.
             EXPECT_EQ(s.categoryId, 12345u);
             EXPECT_EQ(s.flags & 0x4000F, 0x40000u);
         }},
        {"the priority bump reads 0x2000", "bumped\nstore 0\npush 1\nwait", 0x2000,
         [](const SndScriptState& s) { EXPECT_EQ(s.locals[0], 0x2000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument stands for the flags of the sound that starts the script. Cases with
        // 0x80000000 or 0x2000 depend on it.
        HSndScriptContext ctx = Context(Code(c.source, dir.Path(L"s.snd")), c.startFlags);
        EXPECT_EQ(SndScriptStep(ctx), 1u);
        c.check(State(ctx));
        Close(ctx);
    }
}

// The pushes for randomexcept are the excluded value, the high bound and the low bound, so 2, 3, 1
// draws from 1..3 without 2. Both bounds belong to the range: -4..6 has 11 values. With 300 draws,
// the chance that one of them never turns up is far below one in a billion.
TEST_F(SndScriptRun, RandomValuesStayInRangeAndAvoidTheExcludedOne) {
    HSndScriptCode except = Code("push 2\npush 3\npush 1\nrandomexcept\nstore 0", dir.Path(L"s.snd"));
    HSndScriptCode plain = Code("push -4\npush 6\nrandom\nstore 0", dir.Path(L"s.snd"));
    std::set<int32_t> seenExcept, seenPlain;
    for (int i = 0; i < 300; ++i) {
        HSndScriptContext a = Context(except);
        SndScriptStep(a);
        seenExcept.insert(State(a).locals[0]);
        Close(a);
        HSndScriptContext b = Context(plain);
        SndScriptStep(b);
        seenPlain.insert(State(b).locals[0]);
        Close(b);
    }
    EXPECT_EQ(seenExcept, (std::set<int32_t>{1, 3}));
    EXPECT_EQ(*seenPlain.begin(), -4);
    EXPECT_EQ(*seenPlain.rbegin(), 6);
    EXPECT_EQ(seenPlain.size(), 11u);

    // One value only: the excluded one is all there is. Extreme bounds do not overflow.
    struct Case {
        const char* source;
        int32_t lo, hi, x;
    } cases[] = {
        {"push 5\npush 5\npush 5\nrandomexcept\nstore 0", 5, 5, 5},
        {"push 2147483647\npush 2147483647\npush 0\nrandomexcept\nstore 0", 0, 2147483647, 2147483647},
        {"push -2147483648\npush 2147483647\npush -2147483648\nrandomexcept\nstore 0", INT_MIN, 2147483647, INT_MIN},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 50; ++i) {
            HSndScriptContext ctx = Script(c.source);
            SndScriptStep(ctx);
            SndScriptState s = State(ctx);
            EXPECT_EQ(s.pc, 0xFFFFFFFFu) << c.source;
            EXPECT_GE(s.locals[0], c.lo) << c.source;
            EXPECT_LE(s.locals[0], c.hi) << c.source;
            // With equal bounds the excluded value has to be returned, so the check applies only
            // where there was a choice.
            if (c.hi > c.lo) {
                EXPECT_NE(s.locals[0], c.x) << c.source;
            }
            Close(ctx);
        }
    }

    // The generator restarts with its seed.
    auto first = [&] {
        // Each draw uses a new context, so a sequence that repeats after SndScriptSeed shows that
        // the generator is shared and not part of a context.
        HSndScriptContext ctx = Context(plain);
        SndScriptStep(ctx);
        int32_t v = State(ctx).locals[0];
        Close(ctx);
        return v;
    };
    std::vector<int32_t> run1, run2;
    SndScriptSeed(77);
    for (int i = 0; i < 8; ++i) run1.push_back(first());
    SndScriptSeed(77);
    for (int i = 0; i < 8; ++i) run2.push_back(first());
    EXPECT_EQ(run1, run2);
}

// The registered callback is a plain function and cannot capture anything, so its results go into
// globals. A test sets the count to 0 before it relies on it.
uint32_t g_callbackCalls = 0;
uint32_t g_callbackArgument = 0;
void CountCall(uint32_t argument) {
    ++g_callbackCalls;
    g_callbackArgument = argument;
}

// The level starts at -1, which no percentage from 0 to 100 gives, so a fade that never arrived
// cannot pass for one to silence.
struct OcclusionFade {
    uint32_t ms = 0;
    float level = -1.0f;
    uint32_t calls = 0;
};
OcclusionFade g_occlusion;
void RecordOcclusion(uint32_t ms, float level) {
    g_occlusion.ms = ms;
    g_occlusion.level = level;
    ++g_occlusion.calls;
}

TEST_F(SndScriptRun, InstructionsReachTheLayer) {
    // Sound variables, the music state and theme.
    HSndScriptContext vars = Script("push 7\npush 0x4DD95B92\nsetsoundvar\npush 0x4DD95B92\ngetsoundvar\nstore 0\n"
                                    "musicstate\nstore 1\nend");
    // The script names the variable by number and the test by kSndVarMusicState; both reach the
    // same value. The musicstate instruction and word 1 of the plug-in block follow it, so one
    // write shows in four places.
    EXPECT_EQ(SndScriptStep(vars), 0u);
    EXPECT_EQ(SndGetVariable(kSndVarMusicState), 7u);
    EXPECT_EQ(SndMusicGetPluginArgs()[1], 7u);
    EXPECT_EQ(State(vars).locals[0], 7);
    EXPECT_EQ(State(vars).locals[1], 7);

    // Theme 0x24 has bits 2 and 5 set. The themebit instruction returns the masked bit and not a
    // 1, so bit 2 gives 4 and bit 3 gives 0. The later setmusicstate sets only a state, and the
    // theme drops to 0 with it.
    SndSetMusicState(0, 0x24);
    HSndScriptContext theme = Script("push 2\nthemebit\nstore 0\npush 3\nthemebit\nstore 1\nmusictheme\nstore 2\n"
                                     "push 9\nsetmusicstate");
    SndScriptStep(theme);
    EXPECT_EQ(State(theme).locals[0], 4);
    EXPECT_EQ(State(theme).locals[1], 0);
    EXPECT_EQ(State(theme).locals[2], 0x24);
    EXPECT_EQ(SndGetMusicState(), 9u);
    EXPECT_EQ(SndGetMusicTheme(), 0u);

    // A callback by key.
    g_callbackCalls = 0;
    SndRegisterCallback(&CountCall, 0x55, 31);
    // No callback is registered for 0x56, and the instruction passes over it, so the count stays
    // at 1.
    SndScriptStep(Script("push 0x55\ncallback\npush 0x56\ncallback"));
    EXPECT_EQ(g_callbackCalls, 1u);
    EXPECT_EQ(g_callbackArgument, 31u);
    // The registration is not tied to the script, so it is taken back before other tests run.
    SndUnregisterCallback(0x55);

    // An environment zone: the request is taken once.
    HSndScriptContext zone = Script("push 3\nenvironment\npush 100\nwait");
    // Until the instruction has run there is no zone, shown as -1. The part table hands on the
    // same bits unsigned, 0xFFFFFFFF, so its readers must test for that value.
    EXPECT_EQ(SndScriptGetEnvironment(zone), -1);
    EXPECT_EQ(SndParts().scriptsGetEnvironment(zone), 0xFFFFFFFFu); // what the environments read
    EXPECT_FALSE(SndScriptTakeEnvironmentRequest(zone));
    SndScriptStep(zone);
    EXPECT_EQ(SndScriptGetEnvironment(zone), 3);
    EXPECT_EQ(SndParts().scriptsGetEnvironment(zone), 3u);
    EXPECT_TRUE(SndScriptTakeEnvironmentRequest(zone));
    EXPECT_FALSE(SndScriptTakeEnvironmentRequest(zone));

    // A channel fade: channel, level, ms are popped in that order.
    SndScriptStep(Script("push 1000\npush 50\npush 2\nfadechannel"));
    // Two frames give 1100 ms against a fade of 1000, so the channel rests exactly on its target.
    // A check during the fade would depend on rounding.
    Frame(500);
    Frame(600);
    EXPECT_EQ(SndGetChannelAttenuation(2), SndLevelToMb(0.5f));

    // The occlusion fader through the environments' entry: level first, then ms.
    g_occlusion = OcclusionFade();
    static SndPartTable parts; // outlives the test: a failure leaves it in place for the tear-down
    // The table is a copy of the current one with a single entry replaced, so the other parts of
    // the layer keep working during the step.
    parts = SndParts();
    parts.environmentsFadeOcclusion = &RecordOcclusion;
    SndTestSetParts(&parts);
    SndScriptStep(Script("push 250\npush 40\nfadeocclusion"));
    // The replacement is removed before the checks, so it acts only during the one step.
    SndTestSetParts(nullptr);
    EXPECT_EQ(g_occlusion.calls, 1u);
    EXPECT_EQ(g_occlusion.ms, 250u);
    EXPECT_FLOAT_EQ(g_occlusion.level, 0.4f);
    // Without the environments the instruction only pops.
    HSndScriptContext none = Script("push 250\npush 40\nfadeocclusion\npush 1\nstore 0");
    SndScriptStep(none);
    // The 1 in local 0 shows that the script went on after the instruction and that its stack was
    // still in order.
    EXPECT_EQ(State(none).locals[0], 1);
}

TEST_F(SndScriptRun, RestartClearsStackAndLocalsButKeepsVariables) {
    std::string source = "push 5\npush 66\nsetvar\n";
    // Each round leaves its value on the stack as well as in a local, since store does not pop.
    // The twelve rounds from 20 to 31 therefore give a depth of 12; setvar and wait have removed
    // what they took.
    for (int k = 20; k < 32; ++k) source += "push " + std::to_string(k) + "\nstore " + std::to_string(k) + "\n";
    source += "push 1000\nwait\nend";
    HSndScriptContext ctx = Script(source);
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    EXPECT_EQ(State(ctx).locals[31], 31);
    EXPECT_EQ(State(ctx).depth, 12u);
    // Restart sets the position back to 0 and clears all 32 entries of both arrays, not just the
    // used ones. Variables belong to the context and remain, so a script can carry a value from
    // one run to the next.
    SndScriptRestart(ctx);
    SndScriptState s = State(ctx);
    EXPECT_EQ(s.pc, 0u);
    EXPECT_EQ(s.depth, 0u);
    for (int k = 0; k < 32; ++k) {
        EXPECT_EQ(s.locals[k], 0) << k;
        EXPECT_EQ(s.stack[k], 0) << k;
    }
    EXPECT_EQ(SndScriptGetVariable(ctx, 66), 5);
    // It runs again from the start.
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    EXPECT_EQ(State(ctx).locals[25], 25);
}

// ---- The interpreter with sounds and music ---------------------------------------------------------

using SndScriptSounds = SndScriptFixture;

TEST_F(SndScriptSounds, APathScriptPlaysFromItsFolderAPackedOneAsItStands) {
    std::wstring tone = WriteMp3(L"tone.mp3", SndToneMono(8));
    std::string absolute(tone.begin(), tone.end());
    // A backslash starts an escape in the assembler's strings, so the path is written with forward
    // slashes. The copy above goes character by character and only suits paths of plain ASCII.
    for (char& ch : absolute)
        if (ch == '\\') ch = '/';
    wchar_t packed[kFilePackedNameSize];
    FileIdToName(1234, packed);
    struct Case {
        const char* what;
        std::wstring path;
        std::string string;
        size_t plays;
    } cases[] = {
        {"a path: relative to its folder", dir.Path(L"s.snd"), "tone.mp3", 1},
        {"a packed name: as it stands (absolute)", packed, absolute, 1},
        {"a packed name: as it stands (relative: not found)", packed, "tone.mp3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = Plays();
        HSndScriptContext ctx = Context(Code("string t \"" + c.string + "\"\npush @t\nplay\npush 1000\nwait", c.path));
        // The first step only reaches the wait. Steps inside the pump do not look at the clock:
        // they run past the wait to the end of the code, where the answer is 100 while the sound
        // exists and 0 once a file that was not found has dropped it.
        EXPECT_EQ(SndScriptStep(ctx), 1000u);
        // Until it plays, or the script's sound has gone and the script with it.
        ASSERT_TRUE(Pump([&] { return Plays() > before || SndScriptStep(ctx) == 0; }));
        EXPECT_EQ(Plays() - before, c.plays);
        SndScriptStop(ctx, 0);
        Close(ctx);
    }
}

TEST_F(SndScriptSounds, PlaysCarryTheDescriptionThenItResets) {
    WriteMp3(L"tone.mp3", SndToneMono(8));
    // The listener is placed and a frame run before any play, so the 3-D case is judged against a
    // known position.
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    struct Case {
        const char* what;
        std::string source; // what comes before the play
        // The mask picks the bits a case speaks about, including some that must stay clear. For
        // "pan and volume", 0x58F leaves 0x181: pan 0x100, volume 0x80 and channel 1, while the
        // 3-D bit 0x400 is absent. In the range case, 8 feet times 12 gives 96 units.
        uint32_t mask, flags;
        float pan, range;
        int32_t volume;
    } cases[] = {
        {"pan and volume", "push -30\npan\npush 50\nvolume", 0x58F, 0x181, -0.3f, 0.0f, SndLevelToMb(0.5f)},
        {"volume in millibels", "push -1200\nvolmb", 0x8F, 0x81, 0.0f, 0.0f, -1200},
        {"3-D with a range in feet", "push 8\nrange\npush 1\nmode3d", 0x1C0F, 0x1401, 0.0f, 96.0f, 0},
        {"the UI category's channel", "push " + std::to_string(kSndTestUi) + "\ncategory", 0x4000F, 0x40002, 0.0f, 0.0f,
         0},
        {"filtered", "filtered", 0x1000F, 0x10001, 0.0f, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t before = Plays();
        HSndScriptContext ctx = Script("string t \"tone.mp3\"\n" + c.source + "\npush @t\nplay\npush 1000\nwait");
        EXPECT_EQ(SndScriptStep(ctx), 1000u);
        SndScriptState s = State(ctx);
        // The play has taken the description with it, and the next one starts again from
        // startFlags. A script must therefore repeat its settings before every play. The component
        // count shows that the sound itself is still held.
        EXPECT_EQ(s.flags, s.startFlags);
        EXPECT_EQ(s.components, 1u);
        ASSERT_TRUE(Pump([&] { return Plays() > before; }));
        SndRecordingDevice::Sound played = device.Get(Played());
        EXPECT_EQ(played.playFlags & c.mask, c.flags);
        EXPECT_FLOAT_EQ(played.playPan, c.pan);
        EXPECT_FLOAT_EQ(played.playRange, c.range);
        EXPECT_EQ(played.playVolume, c.volume);
        SndScriptStop(ctx, 0);
        Close(ctx);
    }
}

TEST_F(SndScriptSounds, TheCategoryModeIsTakenAtTheFirstPlay) {
    WriteMp3(L"tone.mp3", SndToneMono(8));
    SndSetListener({0, 0, 0}, {0, 1, 0});
    Frame(16);
    HSndScriptContext ctx = Context(Code("string t \"tone.mp3\"\npush " + std::to_string(kSndTestNear) +
                                             "\ncategory\npush @t\nplay\npush 1000\nwait",
                                         dir.Path(L"s.snd")),
                                    0, 100.0f);
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    ASSERT_TRUE(Pump([&] { return Plays() > 0; }));
    // The script has no mode3d instruction, so these three bits can only come from its category.
    // They are the same ones that mode3d 2 sets.
    EXPECT_EQ(device.Get(Played()).playFlags & 0x1C00, 0x1C00u);
    SndScriptStop(ctx, 0);
}

TEST_F(SndScriptSounds, WaitingForSoundsPollsEvery500MsUntilTheyEnd) {
    WriteMp3(L"tone.mp3", SndToneMono(8));
    HSndScriptContext ctx = Script("string t \"tone.mp3\"\npush @t\nplay\nwaitsounds\npush 5\nstore 0\nend");
    // While a component is left, waitsounds returns 500 and keeps its place, so the next step runs
    // the same instruction again. That is why local 0 is still 0 after the second step.
    EXPECT_EQ(SndScriptStep(ctx), 500u);
    ASSERT_TRUE(Pump([&] { return Plays() > 0; }));
    EXPECT_EQ(SndScriptStep(ctx), 500u);
    EXPECT_EQ(State(ctx).locals[0], 0);
    // Ending the voice on the device is not enough: the frame after it lets the layer notice and
    // drop the component. The next step then passes waitsounds and runs to the end.
    device.SetPlaying(Played(), 0);
    Frame(16);
    EXPECT_EQ(SndScriptStep(ctx), 0u);
    EXPECT_EQ(State(ctx).locals[0], 5);
    EXPECT_EQ(State(ctx).components, 0u);
}

TEST_F(SndScriptSounds, AnEndedScriptLingersWhileItsSoundsPlay) {
    WriteMp3(L"tone.mp3", SndToneMono(8));
    HSndScriptContext ctx = Script("string t \"tone.mp3\"\npush @t\nplay\nend");
    // The end instruction answers 100 and not 0 while a component is left. A caller that drops the
    // script at 0 therefore keeps it until its sounds have finished.
    EXPECT_EQ(SndScriptStep(ctx), 100u);
    ASSERT_TRUE(Pump([&] { return Plays() > 0; }));
    EXPECT_EQ(SndScriptStep(ctx), 100u);
    device.SetPlaying(Played(), 0);
    Frame(16);
    EXPECT_EQ(SndScriptStep(ctx), 0u);
}

TEST_F(SndScriptSounds, StopAndVolumeReachEveryComponent) {
    WriteMp3(L"a.mp3", SndToneMono(8));
    WriteMp3(L"b.mp3", SndToneMono(9));
    // The duration is set before each play because the first play resets it. As endless loops,
    // both sounds are sure to be playing when the volume and the stop arrive.
    HSndScriptContext ctx = Script("string a \"a.mp3\"\nstring b \"b.mp3\"\npush 0\nduration\npush @a\nplay\n"
                                   "push 0\nduration\npush @b\nplay\npush 1000\nwait");
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    ASSERT_TRUE(Pump([&] { return Plays() >= 2; }));
    SndScriptSetVolume(ctx, 0.5f);
    EXPECT_EQ(device.Get(Played(1)).volume, SndLevelToMb(0.5f));
    EXPECT_EQ(device.Get(Played(2)).volume, SndLevelToMb(0.5f));
    SndScriptStop(ctx, 0);
    // The script lets go of its components and ends within the call. The device references are
    // checked only after a frame.
    EXPECT_EQ(State(ctx).components, 0u);
    EXPECT_EQ(State(ctx).pc, 0xFFFFFFFFu);
    Frame(16);
    EXPECT_EQ(device.Get(Played(1)).refs, 0u);
    EXPECT_EQ(device.Get(Played(2)).refs, 0u);
    EXPECT_EQ(SndScriptStep(ctx), 0u);
}

TEST_F(SndScriptSounds, APlayOnTheMusicChannelPlaysMusic) {
    WriteMp3(L"song.mp3", SndToneMono(40));
    WriteMp3(L"other.mp3", SndToneMono(40));
    std::string tune = std::to_string(kSndTestTune);
    HSndScriptContext ctx = Script("string s \"song.mp3\"\nstring o \"other.mp3\"\npush " + tune +
                                   "\ncategory\npush @s\nplay\nmusicplaying\nstore 0\npush 1000\nwait\n"
                                   "push " +
                                   tune + "\ncategory\npush @o\nplay\npush 1000\nwait");
    // The category puts the play on the music channel, so the script holds a music handle and no
    // component. The musicplaying instruction already answers 1 in this step, before the track has
    // reached the device.
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    SndScriptState s = State(ctx);
    EXPECT_EQ(s.components, 0u);
    EXPECT_EQ(s.hasMusic, 1u);
    EXPECT_EQ(s.locals[0], 1);
    EXPECT_EQ(SndMusicCount(), 1u);
    ASSERT_TRUE(Run([&] { return SndMusicFrontState() == 2; }));
    SndDevSound first = Played();
    // The low four bits are channel 3, which comes from the category, and 0x40000000 is set on the
    // track's play as well.
    EXPECT_EQ(device.Get(first).playFlags & 0x4000000F, 0x40000003u);
    // The plain play never asked the plug-in: the block's extra words are 0.
    EXPECT_EQ(SndMusicGetPluginArgs()[3], 0u);

    // The second play closes the first track's handle: it stops with its fade.
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    // The old track stays in front in state 3 while it fades, and the new one waits behind it, so
    // the count is 2 for a while. The run below lasts until the new track is in front and in state
    // 2.
    EXPECT_EQ(SndMusicCount(), 2u);
    EXPECT_EQ(SndMusicFrontState(), 3u);
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 1 && SndMusicFrontState() == 2; }));
    EXPECT_NE(Played(), first);
    SndScriptStop(ctx, 0);
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
}

TEST_F(SndScriptSounds, PluginMusicStoresItsArgumentsFirst) {
    std::string tune = std::to_string(kSndTestTune);
    HSndScriptContext ctx = Script("string s \"missing.mp3\"\npush 30\npush 20\npush 10\npush @s\nmusic\n"
                                   "push 1000\nwait");
    // The string index is pushed last and popped first, then the arguments follow from the top of
    // the stack: 10, 20 and 30 go to words 3, 4 and 5 of the block.
    EXPECT_EQ(SndScriptStep(ctx), 1000u);
    const uint32_t* block = SndMusicGetPluginArgs();
    EXPECT_EQ(block[0], 1u);
    EXPECT_EQ(block[3], 10u);
    EXPECT_EQ(block[4], 20u);
    EXPECT_EQ(block[5], 30u);
    EXPECT_EQ(State(ctx).hasMusic, 1u);
    // No plug-in and no file: the track is finished, the script lets its handle go.
    ASSERT_TRUE(Run([&] { return SndMusicCount() == 0; }));
    // The script looks at its track when it is stepped, so the handle is gone after this call and
    // not as soon as the track ends.
    EXPECT_EQ(SndScriptStep(ctx), 0u);
    EXPECT_EQ(State(ctx).hasMusic, 0u);
}

} // namespace

namespace {

// Component levels for the level test: a script sound's level is its script's variable 1 in
// tenths (the outer script, which the test steps itself, keeps the real rule).
HSndScriptContext g_outer = HSndScriptContext::None;
float TenthsOfVariable1(HSndScriptContext c) {
    if (c == g_outer) return SndScriptGetLevel(c);
    return float(SndScriptGetVariable(c, 1)) / 10.0f;
}

// The inner scripts report 0, 0.3 and 0.5 in order of play. The expected 0.3 rules out the plain
// first level, 0, as well as the highest, 0.5, and the sum.
TEST_F(SndScriptSounds, TheLevelIsTheFirstComponentsThatIsNotZero) {
    const char* inner[] = {"a.snd", "b.snd", "c.snd"};
    const int tenths[] = {0, 3, 5};
    for (int i = 0; i < 3; ++i) {
        // Each inner script sets variable 1 and then waits 100000 ms, so it is still alive when
        // its level is read.
        std::vector<uint8_t> file =
            Assemble("push " + std::to_string(tenths[i]) + "\npush 1\nsetvar\npush 100000\nwait");
        // The names are five characters long, which is what the + 5 relies on when it widens them.
        WriteBytes(std::wstring(inner[i], inner[i] + 5), file);
    }
    static SndPartTable parts; // outlives the test: a failure leaves it in place for the tear-down
    parts = SndParts();
    parts.scriptsGetLevel = &TenthsOfVariable1;
    SndTestSetParts(&parts);
    HSndScriptContext outer = Script("string a \"a.snd\"\nstring b \"b.snd\"\nstring c \"c.snd\"\n"
                                     "push @a\nplay\npush @b\nplay\npush @c\nplay\npush 100000\nwait");
    // The replaced entry recognises the outer script by this handle, so it is set before a level
    // is read.
    g_outer = outer;
    EXPECT_EQ(SndScriptStep(outer), 100000u);
    // No inner script has run yet, so no component has a level and the result is 0.
    EXPECT_EQ(SndScriptGetLevel(outer), 0.0f);
    // The count is 3 and not 4: the outer script was made directly by the fixture and is not one
    // of the layer's playing sounds.
    ASSERT_TRUE(Pump([] { return SndCountScripts() == 3; }));
    // Frames of 0 ms let the inner scripts take their first step and set the variable without
    // moving their waits on.
    for (int i = 0; i < 3; ++i) Frame(0);
    EXPECT_FLOAT_EQ(SndScriptGetLevel(outer), 0.3f);
    SndScriptStop(outer, 0);
    EXPECT_EQ(SndCountScripts(), 0u);
    g_outer = HSndScriptContext::None;
    SndTestSetParts(nullptr);
}

} // namespace

namespace {

// Each script starts two more, so full levels would give 1, 3, 7, 15 and then 31 contexts. The
// limit of 25 cuts into the fifth level, long before the depth limit of sixteen could matter.
TEST_F(SndScriptSounds, AScriptThatPlaysItselfTwiceStopsAtTheLimit) {
    std::vector<uint8_t> file = Assemble("string s \"self.snd\"\npush @s\nplay\npush @s\nplay\npush 100000\nwait");
    std::wstring path = WriteBytes(L"self.snd", file);
    SndTestSetScriptLimit(25);
    HSound h = SndPlay(path.c_str(), 0x1);
    ASSERT_TRUE(Pump([] { return SndTestScriptContexts() == 25; }));
    // Further frames give refused plays a chance to start late; the count must hold and not just
    // pass through 25.
    for (int i = 0; i < 5; ++i) Frame(10);
    EXPECT_EQ(SndTestScriptContexts(), 25u);
    EXPECT_EQ(SndCountScripts(), 25u);
    HandleClose(h);
    SndDestroyAll();
    EXPECT_EQ(SndTestScriptContexts(), 0u);
    // The limit is global to the layer, so it is set back to 0 for the tests that follow.
    SndTestSetScriptLimit(0);
}

} // namespace

namespace {

TEST_F(SndScriptSounds, AScriptThatPlaysItselfStopsSixteenLevelsDown) {
    std::vector<uint8_t> file = Assemble("string s \"self.snd\"\npush @s\nplay\npush 100000\nwait");
    std::wstring path = WriteBytes(L"self.snd", file);
    HSound h = SndPlay(path.c_str(), 0x1);
    // The chain has one script per level: the one started here and sixteen below it make 17. The
    // play in the deepest one starts nothing.
    ASSERT_TRUE(Pump([] { return SndTestScriptContexts() == 17; }));
    for (int i = 0; i < 5; ++i) Frame(10);
    EXPECT_EQ(SndTestScriptContexts(), 17u);
    HandleClose(h); // closes the chain, level by level
    EXPECT_EQ(SndTestScriptContexts(), 0u);
}

} // namespace

namespace {

// Scripts are content: code of random bytes (mostly valid opcodes with random operands) over a
// small string table never reaches an assertion, and every step returns a delay the sounds'
// timer queue can take.
TEST_F(SndScriptRun, RandomCodeNeverStopsTheProgram) {
    WriteMp3(L"tone.mp3", SndToneMono(4));
    // The seed is fixed, so a failing program comes back on the next run, and its source is
    // printed with the failure.
    std::mt19937 rng(20261214);
    for (int program = 0; program < 1500; ++program) {
        std::string source = "string t \"tone.mp3\"\nstring u \"none.mp3\"\n";
        int n = 1 + int(rng() % 60);
        // One program in five is raw bytes, which also reach waits and cut instructions. Setting n
        // to 0 afterwards skips the loop that writes mnemonics.
        if (program % 5 == 4) {
            // Bytes as they come.
            source += "byte";
            for (int i = 0; i < n; ++i) source += " " + std::to_string(rng() % 256);
            source += "\n";
            n = 0;
        }
        for (int i = 0; i < n; ++i) {
            uint32_t op = rng() % 52; // now and then an opcode past the set
            if (op >= kSndOpCount) {
                source += "byte " + std::to_string(op) + "\n";
                continue;
            }
            if (op == kSndOpWait || op == kSndOpWaitSounds) op = kSndOpDrop; // keep the steps short
            source += SndScriptMnemonic(op);
            // Locals go up to 39, so some pass the limit of 31. Pushed values are mostly -10..119,
            // near the ranges the instructions accept, with one in seven drawn from all 32 bits.
            // Jump targets reach n * 3 + 1, so they fall inside the code, into operands and
            // sometimes past the end.
            if (op <= kSndOpStoreLocal)
                source += " " + std::to_string(rng() % 40);
            else if (op == kSndOpPush)
                source += " " + std::to_string(int32_t(rng() % 7 == 0 ? rng() : rng() % 130) - 10);
            else if (op >= kSndOpJumpZero && op <= kSndOpJump)
                source += " " + std::to_string(rng() % (n * 3 + 2));
            source += "\n";
        }
        // Half of the programs run as a sound without a handle, 0x80000000, and the others with
        // the priority bump bit, 0x2000, so both kinds of start flags are covered.
        HSndScriptContext ctx = Script(source, rng() % 2 ? 0x80000000u : 0x2000u);
        for (int step = 0; step < 3; ++step) {
            uint32_t delay = SndScriptStep(ctx);
            EXPECT_TRUE(delay == 0 || delay == 100 || delay == 500 || (delay >= 1 && delay <= 300000)) << source;
        }
        // Stopping first lets go of the sounds and music a random program may have started; the
        // context is closed after that.
        SndScriptStop(ctx, 0);
        Close(ctx);
        if (program % 20 == 0) Frame(20);
    }
    // A stopped track may still be fading, so the remaining music is removed at once.
    SndMusicDestroyAll();
}

} // namespace

namespace {

// A callback that closes the sound whose script called it.
HSound g_closeFromCallback = HSound::None;
// The global is cleared before the close, so a second call finds None and does not close the
// handle twice. The cleared value is also the sign the test waits for.
void CloseTheScriptSound(uint32_t) {
    HSound h = g_closeFromCallback;
    g_closeFromCallback = HSound::None;
    if (h != HSound::None) HandleClose(h);
}

TEST_F(SndScriptSounds, ACallbackMayCloseTheScriptsOwnSound) {
    // The instructions after the callback run when the sound is already closed. They touch the
    // stack, a local and the delay, so the context has to last until the step returns.
    std::wstring path = WriteBytes(L"closing.snd", Assemble("push 0x77\ncallback\npush 1\nstore 0\npush 20\nwait"));
    SndRegisterCallback(&CloseTheScriptSound, 0x77, 0);
    // The handle is stored only when SndPlay returns, so the script's first step must come later,
    // from a frame. If it ran inside the call, the callback would find None and the pump would
    // never finish.
    g_closeFromCallback = SndPlay(path.c_str(), 0x1);
    ASSERT_TRUE(Pump([] { return g_closeFromCallback == HSound::None; }));
    // The step finished on a context that lived to its end; then the sound and its script went.
    EXPECT_EQ(SndTestScriptContexts(), 0u);
    EXPECT_EQ(SndCountScripts(), 0u);
    // Three frames of 30 ms go well past the 20 ms the closed script asked for, so a timer entry
    // left behind for it would come due here.
    for (int i = 0; i < 3; ++i) Frame(30);
    SndUnregisterCallback(0x77);
}

} // namespace
