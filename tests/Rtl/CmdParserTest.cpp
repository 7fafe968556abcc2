// Command-line parser: option forms, switch chains, values, positional arguments,
// response files and errors.
#include "Base/rtl/CmdParser.h"
#include "Base/rtl/File.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "Base/rtl/FileLayer.h"
#include "FileSys/ExeFile.h"
#include "tests/support/HvChild.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The values are lookup keys, not array positions: the third column of kTable stores them and the
// CmdGet calls ask for them. A new option needs its own value here and a row in the table.
enum Idx : uint32_t { kFps, kMute, kNoUi, kNoSound, kSndAsio, kSndWinmm, kEmail, kPort, kScale, kOffset, kDx8, kFile, kExtra };

// Flag bits pick how a value is read: the tests read 0x400 as an unsigned number, 0x300 as text,
// 0x100 as a float and 0x200 as a signed integer, while 0 is a switch that starts off. 0x20000
// turns a switch round: dx8 starts at 1 and a plain -dx8 makes it 0.
const CmdOption kTable[] = {
    {0x400, L"fps", kFps},        {0, L"mute", kMute},         {0, L"noui", kNoUi},
    {0, L"nosound", kNoSound},    {0, L"sndasio", kSndAsio},   {0, L"sndwinmm", kSndWinmm},
    {0x300, L"email", kEmail},    {0x400, L"port", kPort},     {0x100, L"scale", kScale},
    {0x200, L"offset", kOffset},  {0x20000, L"dx8", kDx8},
};

// One object serves both callbacks through the parser's user pointer. Error i is spread over
// codes, messages, firsts and seconds at the same index, so OnError must push to all four. Records
// pile up over several Parse calls until a test assigns a new Recorder.
struct Recorder {
    std::vector<int> codes;
    std::vector<std::wstring> messages;
    std::vector<std::wstring> firsts, seconds;
    std::vector<std::wstring> extras;
    // OnExtra's answer. With false the parser gives up on the argument and reports code 4.
    bool acceptExtra = false;
};

// The texts are copied into wstrings, so the records don't depend on how long the parser keeps its
// buffers. The message must not be null; the two detail texts may be.
void OnError(const wchar_t* message, int code, const wchar_t* a, const wchar_t* b, void* user) {
    Recorder* r = static_cast<Recorder*>(user);
    r->codes.push_back(code);
    r->messages.push_back(message);
    // Building a wstring from a null pointer is undefined, so an absent detail becomes an empty
    // string and the vectors stay the same length.
    r->firsts.push_back(a ? a : L"");
    r->seconds.push_back(b ? b : L"");
}

// The argument is recorded before the answer is given, so a refused argument also shows up in
// extras.
int OnExtra(const wchar_t* arg, void* user) {
    Recorder* r = static_cast<Recorder*>(user);
    r->extras.push_back(arg);
    return r->acceptExtra;
}

// Each test gets a new parser that holds only the table's defaults. Parse calls within one test
// share that parser and the recorder, so values and errors from an earlier call are still there in
// the next.
class CmdTest : public testing::Test {
protected:
    void SetUp() override { parser = CmdParserCreate(kTable, sizeof kTable / sizeof kTable[0]); }
    void TearDown() override { HandleClose(parser); }
    // Without withExtra the parser gets no callback for positional arguments. As kTable has no
    // positional slots, such an argument then ends the parse with code 4.
    int Parse(const wchar_t* text, bool withExtra = false) {
        return CmdParse(parser, withExtra ? OnExtra : nullptr, OnError, text, &rec);
    }
    HCmdParser parser;
    Recorder rec;
};

// The parameter interface is added beside CmdTest, which already derives from testing::Test.
// TestWithParam would bring in a second Test base.
class CmdFpsForms : public CmdTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(CmdFpsForms, AllGiveSixty) {
    EXPECT_EQ(Parse(GetParam()), 1);
    EXPECT_EQ(CmdGetNumber(parser, kFps), 60u);
    EXPECT_EQ(CmdGetEntry(parser, kFps)->given, 1u);
    EXPECT_TRUE(rec.codes.empty());
}

// The number's prefix picks its base: 0x3c is 3*16 + 12 = 60 and 074 is octal, 7*8 + 4 = 60. The
// other forms cover a glued value, = and : as separators, a slash for the dash, upper case, and
// quotes that are dropped from the value.
INSTANTIATE_TEST_SUITE_P(Forms, CmdFpsForms, testing::Values(
    L"-fps 60", L"-fps60", L"-fps=60", L"/fps:60", L"-FPS 0x3c", L"  -fps   \"60\"  ", L"-fps 074"));

// Rows are filled by position, so the order of the five expected values must match the
// initialisers in the Chains table.
struct SwitchCase {
    const wchar_t* text;
    uint32_t mute, noui, nosound, asio, winmm;
};

class CmdSwitchTable : public CmdTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(CmdSwitchTable, SetsTheSwitches) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(Parse(c.text), 1);
    // The message is picked by a test for empty because messages[0] is evaluated only when an
    // error was recorded.
    EXPECT_TRUE(rec.codes.empty()) << (rec.messages.empty() ? L"" : rec.messages[0]);
    EXPECT_EQ(CmdGetSwitch(parser, kMute), c.mute);
    EXPECT_EQ(CmdGetSwitch(parser, kNoUi), c.noui);
    EXPECT_EQ(CmdGetSwitch(parser, kNoSound), c.nosound);
    EXPECT_EQ(CmdGetSwitch(parser, kSndAsio), c.asio);
    EXPECT_EQ(CmdGetSwitch(parser, kSndWinmm), c.winmm);
}

// One token may carry several switches. In -mutenoui a second full name follows the first; in
// -sndasiowinmm the rest, winmm, is completed with the snd that both names share, so both are set.
// A plus sets, a minus clears, and the later of two settings wins. Empty text parses with success
// and leaves the defaults.
INSTANTIATE_TEST_SUITE_P(Chains, CmdSwitchTable, testing::Values(
    SwitchCase{L"-mute/noui", 1, 1, 0, 0, 0},
    SwitchCase{L"-mutenoui", 1, 1, 0, 0, 0},
    SwitchCase{L"-nosound+", 0, 0, 1, 0, 0},
    SwitchCase{L"-nosound+ -nosound-", 0, 0, 0, 0, 0},
    SwitchCase{L"-NoSound", 0, 0, 1, 0, 0},
    SwitchCase{L"-sndasiowinmm", 0, 0, 0, 1, 1},
    SwitchCase{L"/mute -noui/nosound", 1, 1, 1, 0, 0},
    SwitchCase{L"", 0, 0, 0, 0, 0}));

// Values are read before and after parsing, to tell a table default from a parsed value. An unset
// string reads as empty, not as null.
TEST_F(CmdTest, SwitchDefaultsAndOtherTypes) {
    EXPECT_EQ(CmdGetSwitch(parser, kDx8), 1u);
    EXPECT_STREQ(CmdGetString(parser, kEmail), L"");
    // The -0x10 after -offset is taken as its value although it starts with a dash: an option that
    // waits for a value comes before the search for a new option.
    EXPECT_EQ(Parse(L"-dx8 -email \"a b@c\" -scale 1.5 -offset -0x10"), 1);
    EXPECT_EQ(CmdGetSwitch(parser, kDx8), 0u);
    EXPECT_STREQ(CmdGetString(parser, kEmail), L"a b@c");
    float f;
    // CmdGetNumber returns the raw 32 bits for any numeric type. For a float they must be
    // reinterpreted, not converted, and memcpy does that without breaking the aliasing rules.
    uint32_t bits = CmdGetNumber(parser, kScale);
    memcpy(&f, &bits, 4);
    EXPECT_FLOAT_EQ(f, 1.5f);
    // The signed value comes back as 0xFFFFFFF0; the cast turns it into -16.
    EXPECT_EQ(int32_t(CmdGetNumber(parser, kOffset)), -16);
    // Once the value has begun, a dash or colon inside it is plain text. The second parse also
    // replaces the address kept from the first.
    EXPECT_EQ(Parse(L"-email=x-y:z"), 1);
    EXPECT_STREQ(CmdGetString(parser, kEmail), L"x-y:z");
}

// A bad value is reported but does not stop the parse: the result is still 1, the digits before
// the x are stored as 6, and the -mute that follows is carried out.
TEST_F(CmdTest, BadValueReportsErrorTwoAndKeepsWhatParsed) {
    EXPECT_EQ(Parse(L"-fps 6x -mute"), 1);
    ASSERT_EQ(rec.codes, std::vector<int>{2});
    EXPECT_EQ(rec.firsts[0], L"fps");
    EXPECT_EQ(rec.seconds[0], L"6x");
    EXPECT_EQ(rec.messages[0], L"Argument fps invalid value: 6x");
    EXPECT_EQ(CmdGetNumber(parser, kFps), 6u);
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 1u);
}

// Two errors come from one token. The name is looked up first and fails with code 0; then the
// whole token, dash included, is tried as a positional argument, finds neither slot nor callback,
// and fails with code 4, which ends the parse.
TEST_F(CmdTest, UnknownOptionThenTooManyArguments) {
    EXPECT_EQ(Parse(L"-bogus -mute"), 0);
    // The extra brackets keep the comma inside the braces from splitting the macro's arguments.
    // ASSERT is used because the next lines index the messages.
    ASSERT_EQ(rec.codes, (std::vector<int>{0, 4}));
    EXPECT_EQ(rec.messages[0], L"Invalid argument: bogus");
    EXPECT_EQ(rec.messages[1], L"Too many arguments: -bogus");
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 0u); // parsing stopped
}

// Options and extras may be mixed, and the callback sees the extras in text order. Its refusal
// gives the same code 4 as having no callback.
TEST_F(CmdTest, ExtraArgumentsGoToTheCallback) {
    rec.acceptExtra = true;
    EXPECT_EQ(Parse(L"one -mute two", true), 1);
    EXPECT_EQ(rec.extras, (std::vector<std::wstring>{L"one", L"two"}));
    rec.acceptExtra = false;
    EXPECT_EQ(Parse(L"three", true), 0);
    EXPECT_EQ(rec.codes.back(), 4);
}

// An option still waiting for its value when the text ends is no error and changes nothing. The 30
// survives because values last from one parse to the next on the same handle.
TEST_F(CmdTest, PendingValueAtTheEndKeepsThePreviousValue) {
    EXPECT_EQ(Parse(L"-fps 30"), 1);
    EXPECT_EQ(Parse(L"-fps"), 1);
    EXPECT_EQ(CmdGetNumber(parser, kFps), 30u);
}

// Rows without a name are positional slots. The rows whose flags end in 2 are required and fill
// first, in table order, and the row ending in 1 fills last even though it stands between them: in
// goes to index 5, 12 to index 6 and opt to index 7.
TEST(CmdPositional, RequiredAndOptionalSlotsInOrder) {
    const CmdOption table[] = {{0x302, nullptr, 5}, {0x301, nullptr, 7}, {0x402, nullptr, 6}, {0, L"v", 1}};
    HCmdParser p = CmdParserCreate(table, 4);
    Recorder rec;
    EXPECT_EQ(CmdParse(p, nullptr, OnError, L"in 12 opt -v", &rec), 1);
    EXPECT_STREQ(CmdGetString(p, 5), L"in");
    EXPECT_EQ(CmdGetNumber(p, 6), 12u);
    EXPECT_STREQ(CmdGetString(p, 7), L"opt");
    EXPECT_EQ(CmdGetSwitch(p, 1), 1u);
    HandleClose(p);

    // A new parser is needed so that the first line's values cannot fill the slots. Here index 5
    // takes the one argument and required index 6 stays empty, which gives code 3.
    p = CmdParserCreate(table, 4);
    EXPECT_EQ(CmdParse(p, nullptr, OnError, L"only", &rec), 0);
    EXPECT_EQ(rec.codes.back(), 3);
    EXPECT_EQ(rec.messages.back(), L"Too few arguments");
    HandleClose(p);
}

// Options are found by their index, not by their row: two rows hold indices 1000 and 0. This parse
// has nothing to report, so it also runs without callbacks or a user pointer.
TEST(CmdIndexMap, LargeIndicesAreFoundToo) {
    const CmdOption table[] = {{0, L"a", 1000}, {0, L"b", 0}};
    HCmdParser p = CmdParserCreate(table, 2);
    EXPECT_EQ(CmdParse(p, nullptr, nullptr, L"-a", nullptr), 1);
    EXPECT_EQ(CmdGetSwitch(p, 1000), 1u);
    EXPECT_EQ(CmdGetSwitch(p, 0), 0u);
    HandleClose(p);
}

// Adds a folder for response files to the parser fixture. TearDown closes the parser before the
// temp member is destroyed.
class CmdResponseTest : public CmdTest {
protected:
    // Stores the bytes exactly as given, so the caller decides the encoding and whether there is a
    // byte-order mark. An existing file is emptied first, which lets the fuzz test write the same
    // name again and again.
    std::wstring Write(const wchar_t* name, const void* data, size_t bytes) {
        std::wstring p = temp.Path(name);
        // Share mode 0 keeps others out while the handle is open, so it must be closed before the
        // parser reads the file.
        HANDLE f = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD n = 0;
        WriteFile(f, data, DWORD(bytes), &n, nullptr);
        CloseHandle(f);
        return p;
    }
    HvTempDir temp;
};

TEST_F(CmdResponseTest, NarrowAndUtf16FilesNestAndTakePendingValues) {
    // The quoted -email must still count as an option: as a positional argument it would fail this
    // parse, which passes no callback for extras. Its value x y is later replaced.
    std::wstring inner = L"\xFEFF-noui \"-email\" \"x y\" -email";
    // The size is in bytes, two for each wchar_t on Windows, and leaves out the terminator.
    std::wstring innerPath = Write(L"inner.rsp", inner.data(), inner.size() * 2);
    // Narrow text without a mark. The line break between -fps and 60 acts as a blank, so the
    // option keeps waiting for its value across lines. The closing @ joins with the path added
    // next.
    std::string outer = "-fps\r\n60 -mute\r\n@";
    // One byte is kept per character, so the path must be plain ASCII to come through unchanged.
    for (wchar_t c : innerPath) outer.push_back(char(c));
    std::wstring outerPath = Write(L"outer.rsp", outer.data(), outer.size());
    // The inner file's last option takes its value from the command line after it.
    std::wstring line = L"\"@" + outerPath + L"\" \"a@b c\"";
    // The file argument is quoted as a whole, @ included. In the value after it, the @ is not the
    // first character and so names no file.
    EXPECT_EQ(Parse(line.c_str()), 1);
    // Messages are narrowed for the test output; any error at all fails the test and shows its
    // text.
    for (auto& m : rec.messages) ADD_FAILURE() << std::string(m.begin(), m.end());
    EXPECT_EQ(CmdGetNumber(parser, kFps), 60u);
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 1u);
    EXPECT_EQ(CmdGetSwitch(parser, kNoUi), 1u);
    EXPECT_STREQ(CmdGetString(parser, kEmail), L"a@b c");
}

TEST_F(CmdResponseTest, MissingOrSelfNamingFilesAreErrorsNotCrashes) {
    EXPECT_EQ(Parse(L"@no_such_response_file.rsp -mute"), 0);
    // A file that can't be read ends the parse, so the -mute after it is not reached. The reported
    // name has lost its @.
    ASSERT_EQ(rec.codes, std::vector<int>{1});
    EXPECT_EQ(rec.messages[0], L"Invalid file: no_such_response_file.rsp");
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 0u);

    // A file that names itself.
    std::wstring self = temp.Path(L"self.rsp");
    std::string text = "-mute @";
    for (wchar_t c : self) text.push_back(char(c));
    Write(L"self.rsp", text.data(), text.size());
    // Without a new recorder the error of the first parse would still be in codes and the count
    // below would be two.
    rec = Recorder{};
    // The file's -mute is applied before its own name is met, so it stays set although the parse
    // fails. The error is reported once.
    EXPECT_EQ(Parse((L"@" + self).c_str()), 0);
    ASSERT_EQ(rec.codes, std::vector<int>{1});
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 1u);
    // An @ with no name after it fails as well.
    EXPECT_EQ(Parse(L"@"), 0);
}

// The file layer whose text form drops the byte-order mark (the parser's other source of text).
wchar_t* TextWithoutMark(void* data, uint32_t bytes, uint32_t* count) {
    wchar_t* text = ExeFileToText(data, bytes, count);
    // The length counts the mark but not the terminator, so moving that many characters takes the
    // terminator along: for a mark, two letters and a zero the length is 3, and the two letters
    // and the zero move down by one.
    if (text && text[0] == 0xFEFF) std::memmove(text, text + 1, wcslen(text) * sizeof(wchar_t));
    return text;
}

TEST_F(CmdResponseTest, TextWithoutAByteOrderMarkIsRefusedWithALoggedError) {
    std::string text = "-mute";
    std::wstring path = Write(L"nomark.rsp", text.data(), text.size());
    // Starts from a copy of the real layer and replaces one function, so opening and reading still
    // go to the disk.
    FileLayer layer = ExeFileLayer();
    layer.toText = &TextWithoutMark;
    FileSetLayer(layer);
    HvLogLines log;
    const int parsed = Parse((L"@" + path + L" -noui").c_str());
    // The layer is shared by the whole program. It is put back before the first ASSERT, which
    // would leave the test early and let the substitute leak into later tests.
    FileSetLayer(ExeFileLayer());
    EXPECT_EQ(parsed, 0);
    ASSERT_EQ(rec.codes, std::vector<int>{1});
    EXPECT_EQ(rec.firsts[0], path);
    EXPECT_EQ(HvLogLines::Count(L"is not text with a byte-order mark"), 1u);
    // Neither the refused file's switch nor the one after it on the line takes effect.
    EXPECT_EQ(CmdGetSwitch(parser, kMute), 0u);
    EXPECT_EQ(CmdGetSwitch(parser, kNoUi), 0u);
}

TEST(CmdProcessLine, NullTextParsesTheProcessCommandLineWithoutTheProgram) {
    // The test program's own command line holds gtest options only: accept them as extras.
    const CmdOption table[] = {{0, L"never", 1}};
    HCmdParser p = CmdParserCreate(table, 1);
    Recorder rec;
    rec.acceptExtra = true;
    // The result is ignored because the runner's options are unknown to this table. Accepting
    // extras lets the parser go on past them, so that the check below sees what it took from the
    // process command line.
    CmdParse(p, OnExtra, OnError, nullptr, &rec);
    for (const std::wstring& e : rec.extras) EXPECT_EQ(e.find(L"RtlTests"), std::wstring::npos) << e;
    HandleClose(p);
}

// Command lines and response files come from outside: random mixes of option names, partial
// names, values, quotes, separators and response files, and mutated response files, either
// parse or are reported through the callback with a known code; values stay readable.
class CmdFuzzTest : public CmdResponseTest {
protected:
    // Holds one line to the promises that apply to any input. Each line gets a new parser and
    // recorder, so a failure depends only on that line and the response files on disk.
    void CheckParse(const std::wstring& line) {
        HCmdParser p = CmdParserCreate(kTable, sizeof kTable / sizeof kTable[0]);
        rec = Recorder{};
        // The answer comes from the line's length, so both answers get used and a failing line
        // behaves the same when it is run again.
        rec.acceptExtra = (line.size() & 1) != 0;
        int ok = CmdParse(p, OnExtra, OnError, line.c_str(), &rec);
        EXPECT_TRUE(ok == 0 || ok == 1);
        for (size_t i = 0; i < rec.codes.size(); ++i) {
            EXPECT_GE(rec.codes[i], 0);
            EXPECT_LE(rec.codes[i], 4);
            EXPECT_FALSE(rec.messages[i].empty());
        }
        // A parse that stopped says why.
        if (!ok) {
            // The reverse is not demanded: a bad value reports code 2 and the parse may still
            // return 1.
            EXPECT_FALSE(rec.codes.empty());
        }
        for (const CmdOption& o : kTable) {
            const CmdEntry* e = CmdGetEntry(p, o.index);
            ASSERT_NE(e, nullptr);
            if (((o.flags & kCmdTypeMask) >> kCmdTypeShift) == kCmdString) {
                ASSERT_NE(CmdGetString(p, o.index), nullptr);
                // A value can come from a response file, so it may be longer than the line; the 64
                // * 1024 allows for that. Measuring it also reads the string to its terminator.
                EXPECT_LE(wcslen(CmdGetString(p, o.index)), line.size() + 64 * 1024);
            } else if (((o.flags & kCmdTypeMask) >> kCmdTypeShift) == kCmdSwitch) {
                EXPECT_LE(CmdGetSwitch(p, o.index), 1u);
            }
        }
        HandleClose(p);
    }
};

TEST_F(CmdFuzzTest, RandomCommandLinesAndResponseFilesParseOrReportAnError) {
    // A nested pair of response files: the mutations below change their bytes on disk.
    std::wstring inner = L"\xFEFF-noui \"-email\" \"x y\" -sndasiowinmm+ -fps=";
    // The text ends in -fps=, so the number has to come from whatever follows the file.
    std::wstring innerPath = Write(L"inner.rsp", inner.data(), inner.size() * 2);
    // 1e39 is beyond the largest float, about 3.4e38, so the nested text also tries a number out
    // of range.
    std::string outerText = "-fps\r\n60 -mute\r\n/scale:1e39 @";
    for (wchar_t c : innerPath) outerText.push_back(char(c));
    std::vector<uint8_t> outer(outerText.begin(), outerText.end());
    // Views the wide text as raw bytes, mark included, so a mutation can split a character or
    // spoil the mark.
    std::vector<uint8_t> innerBytes(reinterpret_cast<const uint8_t*>(inner.data()),
                                    reinterpret_cast<const uint8_t*>(inner.data() + inner.size()));
    const std::wstring outerPath = temp.Path(L"outer.rsp");
    // Besides ordinary options there are broken pieces: 4294967296 is 2 to the 32nd, one more than
    // a uint32_t holds, 0xD800 is half of a surrogate pair, and the long runs test name and token
    // lengths.
    const std::wstring vocabulary[] = {
        L"-", L"/", L"--", L"-mute", L"/noui", L"-nosound+", L"-nosound-", L"-sndasiowinmm", L"-snd",
        L"-mutenoui", L"-mutemute", L"-fps", L"-fps=", L"-fps:", L"-fps60", L"/FPS:0x3c", L"-port",
        L"-scale", L"-offset", L"-email", L"-email=a@b", L"-dx8", L"-dx8+", L"-dx8-", L"\"", L"\"\"",
        L"=", L":", L"+", L"60", L"-1", L"4294967296", L"0x", L"1e400", L"nan", L"-0x80000000",
        L"\x1A", L"\t", L"\r\n", L" ", L"@", L"@" + outerPath, L"\"@" + outerPath + L"\"",
        L"@no_such.rsp", L"extra", L"\xD800", L"\xFFFF", std::wstring(300, L'm'),
        L"-" + std::wstring(200, L'x'), L"-mute" + std::wstring(40, L'+'),
    };
    const uint32_t words = sizeof vocabulary / sizeof vocabulary[0];
    // A fixed seed, so the choice of cases does not depend on chance.
    HvFuzz fuzz(0xC0DE);
    for (uint32_t i = 0; i < fuzz.Iterations(1000); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // Every fourth case rewrites the response files from mutated copies; any "@" that the
        // mutation makes names no file outside the test folder.
        if (i % 4 == 0) {
            for (int k = 0; k < 2; ++k) {
                // The mutation starts from the kept originals, not from the file written last, so
                // damage does not build up from case to case.
                std::vector<uint8_t> b = fuzz.Mutate(k ? innerBytes : outer);
                for (uint8_t& c : b)
                    if (c == '@' || c == '\\') c = 'a';
                if (k) {
                    Write(L"inner.rsp", b.data(), b.size());
                } else {
                    // The loop above has also replaced the @ and the backslashes of the real path.
                    // The last innerPath.size() + 1 bytes of the original, the @ and the path, are
                    // added again; for a path of 40 characters that is 41 bytes.
                    b.insert(b.end(), outer.end() - innerPath.size() - 1, outer.end()); // keep the nesting
                    Write(L"outer.rsp", b.data(), b.size());
                }
            }
        }
        std::wstring line;
        for (uint32_t n = fuzz.Below(12); n > 0; --n) {
            line += vocabulary[fuzz.Below(words)];
            uint32_t sep = fuzz.Below(4);
            // Values 0 and 3 add no separator, so neighbouring words often run together: -fps and
            // 60 become -fps60.
            if (sep) line += sep == 1 ? L" " : sep == 2 ? L"\t" : L"";
        }
        if (fuzz.Below(6) == 0) {
            std::vector<uint8_t> raw = fuzz.Blob(40);
            // A zero would end the text early in c_str(). An @ or a backslash could name a file
            // elsewhere.
            for (uint8_t c : raw)
                if (c && c != '@' && c != '\\') line.push_back(wchar_t(c));
        }
        CheckParse(line);
    }
}

} // namespace

// The body runs in a separate process that HvRunChild starts by this name, because the assertion
// it provokes ends the process. Index 2 is not in the table.
HV_CHILD_CASE(CmdUnknownIndex) {
    const CmdOption table[] = {{0, L"a", 1}};
    HCmdParser p = CmdParserCreate(table, 1);
    CmdGetSwitch(p, 2);
}

// The flags mark a positional slot, which must have no name; the parser refuses the table when it
// is created.
HV_CHILD_CASE(CmdPositionalWithName) {
    const CmdOption table[] = {{0x302, L"named", 1}};
    CmdParserCreate(table, 1);
}

TEST(CmdMisuse, AssertsWithTheirLines) {
    struct Case {
        const char* child;
        // The source line of the expected assertion in the parser's own code. It has to be updated
        // when lines move there.
        int line;
    } cases[] = {{"CmdUnknownIndex", 535}, {"CmdPositionalWithName", 106}};
    for (const Case& c : cases) {
        HvChildResult r = HvRunChild(c.child);
        EXPECT_TRUE(HvChildAsserted(r, "Cmd", c.line)) << c.child;
    }
}

HV_CHILD_CASE(HandleOfAnotherKind) {
    const CmdOption table[] = {{0, L"a", 1}};
    HCmdParser p = CmdParserCreate(table, 1);
    // The casts force a parser handle into a call for files, which the compiler would otherwise
    // refuse.
    FileIsReady(static_cast<HFile>(static_cast<uintptr_t>(p)));
}

// Handles of different kinds share one lookup, and the key kept in the record tells them apart.
// The first key in the message is the one the file call asks for, the second the one found.
TEST(CmdMisuse, ParserHandleGivenAsFileFailsTheAccessKeyCheck) {
    HvChildResult r = HvRunChild("HandleOfAnotherKind");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("accessKey (0x66696c65) != rec->accessKey (0x636d64)"), std::string::npos) << r.output;
}
