// Decoding: string files in an archive, the string cache, substitution, the language fixups
// over the sample texts of several languages, and string files that must be refused.
#include "Base/rtl/File.h"
#include "Base/rtl/FileLockStep.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Prop.h"
#include "Const/ConstText.h"
#include "Os/OsPath.h"
#include "Os/OsWin.h"
#include "Text/TextApi.h"
#include "Text/TextFile.h"
#include "Text/TextLocal.h"
#include "tests/support/HvFuzz.h"
#include "tests/support/HvLogLines.h"
#include "tests/support/HvTempDir.h"
#include "tools/txt/TxtBuild.h"
#include "Text/TextTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> s_loaded;
void Loader(uint32_t fileId) { s_loaded.push_back(fileId); }

struct Result {
    int calls = 0;
    std::wstring text;
};
void Capture(void* param, const wchar_t* text) {
    auto* r = static_cast<Result*>(param);
    ++r->calls;
    r->text = text;
}

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.find_last_of(L"\\/"));
}

std::string ReadWhole(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string out(GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    if (!out.empty()) ReadFile(h, &out[0], DWORD(out.size()), &got, nullptr);
    CloseHandle(h);
    return out;
}

std::vector<uint8_t> Pack(const std::vector<std::pair<const wchar_t*, uint64_t>>& strings) {
    Array<uint8_t> out;
    for (const auto& [text, key] : strings) EXPECT_TRUE(TextFilePackString(out, text, key));
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Count());
}

std::vector<uint8_t> GoodFile();

// Requests made from inside a decode callback, while the cache runs: all of them wait before
// the first load step of their string file.
struct Batch {
    std::vector<uint32_t> ids;
    Result* results;
    int calls = 0;
};
void IssueBatch(void* param, const wchar_t*) {
    auto* b = static_cast<Batch*>(param);
    ++b->calls;
    for (size_t i = 0; i < b->ids.size(); ++i) TextDecodeRequest(TextEncode(b->ids[i]), &Capture, &b->results[i]);
}

// An archive in a scratch folder as the default archive, and a fresh text context.
class TextDecodeTest : public testing::Test {
protected:
    void SetUp() override {
        dir = m_temp.Root();
        dir.pop_back(); // paths below are joined with their own separator
        int err = -1;
        archive = FileOpenArchive((dir + L"\\arc").c_str(), kFileAccessRead | kFileAccessWrite, &err, nullptr);
        ASSERT_NE(archive, HArchive::None);
        FileSetDefaultArchive(archive);
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        s_loaded.clear();
        TextSetLoader(&Loader, kConstTextStringsPerFile);
    }
    void TearDown() override {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        HandleClose(archive);
    }

    void Install(uint32_t row) {
        if (installed[row]) return;
        installed[row] = true;
        TextSetLanguageFiles(row, kConstTextFilesPerRow, ConstTextGetFileIds(row));
    }
    void Store(FileId id, const std::vector<uint8_t>& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, 0, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        static const uint8_t kNothing = 0;
        EXPECT_EQ(FileWriteAll(f, bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    // Builds a sample source into string files and stores them.
    void StoreSource(const char* name) {
        std::string bytes = ReadWhole(ExeFolder() + L"\\data\\" + std::wstring(name, name + strlen(name)));
        ASSERT_FALSE(bytes.empty()) << name;
        TxtSource source;
        uint32_t line = 0;
        std::string error;
        ASSERT_TRUE(TxtParse(bytes, source, &line, &error)) << name << ":" << line << ": " << error;
        std::map<uint32_t, std::vector<uint8_t>> files;
        ASSERT_TRUE(TxtBuildFiles(source, files, &error)) << error;
        for (const auto& [index, data] : files) Store(ConstTextFileId(source.language, index), data);
        Install(source.language);
    }
    // Pumps the cache until the request completes (bounded: the file layer loads on its
    // worker threads).
    void Pump(const Result& r) {
        ULONGLONG deadline = GetTickCount64() + 30000;
        while (r.calls == 0 && GetTickCount64() < deadline) {
            TextUpdate(10);
            if (r.calls == 0) Sleep(1);
        }
    }
    // Requests the strings together (see Batch), language row 0, and waits for every result.
    // The batch is made by the delivery of a string whose file is stored only after it was
    // asked for, so that the delivery comes from a load step of the running cache.
    void RequestTogether(const std::vector<uint32_t>& ids, Result* results) {
        const uint32_t index = nextTrigger++;
        ASSERT_LT(index, kConstTextFilesPerRow);
        Batch batch{ids, results};
        TextDecodeRequest(TextEncode(index * kConstTextStringsPerFile + 1), &IssueBatch, &batch);
        ASSERT_EQ(batch.calls, 0) << "the file of the first string is not there yet";
        Store(ConstTextFileId(0, index), GoodFile());
        ULONGLONG deadline = GetTickCount64() + 30000;
        while (batch.calls == 0 && GetTickCount64() < deadline) {
            TextUpdate(10);
            if (batch.calls == 0) Sleep(1);
        }
        ASSERT_EQ(batch.calls, 1);
        for (size_t i = 0; i < ids.size(); ++i) Pump(results[i]);
    }
    std::wstring Decode(CodedString coded) {
        Result r;
        TextDecodeRequest(coded, &Capture, &r);
        Pump(r);
        EXPECT_EQ(r.calls, 1);
        if (r.calls == 0) TextDecodeCancel(&Capture, &r);
        return r.text;
    }

    HvTempDir m_temp;
    uint32_t nextTrigger = 90; // string files RequestTogether fills
    std::wstring dir;
    HArchive archive = HArchive::None;
    PropContext* context = nullptr;
    bool installed[kConstTextRowCount] = {};
};

// ---- Sample texts -------------------------------------------------------------------------

struct Sample {
    const char* file;
    uint32_t gender;
    std::function<CodedString()> make;
    const wchar_t* expected;
};

CodedString Num(TextId id, uint32_t n) { return TextEncodeParams(id, 1u, n, 0u); }
CodedString Str(TextId id, const wchar_t* s) { return TextEncodeParams(id, 7u, s, 0u); }
CodedString Nest(TextId id, CodedString inner) { return TextEncodeParams(id, 10u, inner, 0u); }

const Sample kSamples[] = {
    {"en.txt", 0, [] { return Num(1, 2); }, L"You have 2 swords."},
    {"en.txt", 0, [] { return Num(1, 1); }, L"You have 1 sword."},
    {"en.txt", 0, [] { return Num(1, 1234567); }, L"You have 1,234,567 swords."},
    {"en.txt", 0, [] { return Str(2, L"apple"); }, L"an apple"},
    {"en.txt", 0, [] { return Str(2, L"sword"); }, L"a sword"},
    {"en.txt", 0, [] { return Str(2, L"8-ball"); }, L"an 8-ball"},
    {"en.txt", 0, [] { return TextEncode(3); }, L"Avelmar"},
    {"en.txt", 0, [] { return Num(5, 1234567); }, L"Price: 1234567"},
    {"en.txt", 0, [] { return TextEncode(6); }, L"[OK]"},
    {"en.txt", 0, [] { return TextEncode(7); }, L"[the] is text"},
    {"en.txt", 0, [] { return Str(8, L"Toren"); }, L"Toren waits."},
    {"en.txt", 0, [] { return TextEncode(9); }, L"The guard nods."},
    {"en.txt", 1, [] { return TextEncode(9); }, L"The guardswoman nods."},
    {"en.txt", 0, [] { return Num(10, 2); }, L"2 wolves"},
    {"en.txt", 0, [] { return Num(10, 1); }, L"1 wolf"},
    {"en.txt", 0, [] { return TextEncodeParams(11, 1u, 2u, 7u, L"x", 0u); }, L"2 x%"},
    {"en.txt", 0, [] { return TextEncode(12); }, L"Toren"},
    {"en.txt", 0, [] { return Num(13, 3); }, L"3 children"},
    {"en.txt", 0, [] { return Num(14, 8); }, L"an 8"},
    {"en.txt", 0, [] { return Num(14, 7); }, L"a 7"},
    {"en.txt", 0, [] { return TextEncode(15); }, L"a(n)"},
    {"en.txt", 0, [] { return Num(16, 1); }, L"1 [unknowntag]coin"},
    {"en.txt", 0, [] { return Str(17, L"Alert"); }, L"<c=@Warning>Alert</c>"},
    {"en.txt", 0, [] { return TextEncode(18); }, L"Guardswoman"},
    {"en.txt", 1, [] { return TextEncode(19); }, L"Guard"},
    {"en.txt", 0, [] { return TextEncodeParams(20, 10u, Str(2, L"apple"), 11u, TextEncode(30), 0u); },
     L"an apple said apple."},
    {"en.txt", 0, [] { return TextEncodeParams(21, 1u, 5u, 7u, L"x", 0u); }, L"5  x"},
    {"en.txt", 0, [] { return Num(22, 3); }, L"3 coins  left"},
    {"en.txt", 0, [] { return Num(23, 3); }, L"unclosed "},
    {"en.txt", 0, [] { return Nest(17, Nest(8, TextEncode(30))); }, L"<c=@Warning>apple waits.</c>"},
    {"en.txt", 0, [] { return Str(2, L"[the] a\\b"); }, L"a [the] a\\b"},
    {"en.txt", 0, [] { return TextEncode(40); }, L"Line one\nline two"},
    {"en.txt", 0, [] { return TextAppend(TextEncode(30), 3); }, L"appleAvelmar"},
    {"en.txt", 0, [] { return TextEncode(99); }, L""},
    {"fr.txt", 0, [] { return Num(1, 1234567); }, L"Vous avez 1.234.567 \x00E9p\x00E9" L"es."},
    {"fr.txt", 0, [] { return Nest(2, TextEncode(3)); }, L"une \x00E9p\x00E9" L"e"},
    {"fr.txt", 0, [] { return Nest(5, TextEncode(4)); }, L"l'arbre"},
    {"fr.txt", 0, [] { return Nest(5, TextEncode(6)); }, L"la lame"},
    {"fr.txt", 0, [] { return Num(7, 2); }, L"2 chevaux"},
    {"fr.txt", 0, [] { return Num(7, 1); }, L"1 cheval"},
    {"fr.txt", 0, [] { return Num(8, 2); }, L"2 bijoux"},
    {"fr.txt", 0, [] { return TextEncode(9); }, L"des arbres"},
    {"fr.txt", 0, [] { return TextEncode(10); }, L"Avelmar"},
    {"fr.txt", 0, [] { return Nest(2, TextEncode(11)); }, L"un(e) objet"},
    {"fr.txt", 0, [] { return Nest(12, TextEncode(6)); }, L"la lame"},
    {"fr.txt", 0, [] { return Num(13, 1234567); }, L"Prix : 1234567"},
    {"de.txt", 0, [] { return TextEncode(1); }, L"der Toren"},
    {"de.txt", 0, [] { return TextEncode(2); }, L"die Klinge"},
    {"de.txt", 0, [] { return TextEncode(3); }, L"den Schild"},
    {"de.txt", 0, [] { return TextEncode(4); }, L"dem Schwert"},
    {"de.txt", 0, [] { return TextEncode(5); }, L"der Schwerter"},
    {"de.txt", 0, [] { return TextEncode(6); }, L"einen Schild"},
    {"de.txt", 0, [] { return TextEncode(7); }, L"einer Klinge"},
    {"de.txt", 0, [] { return TextEncode(8); }, L"eines Schwertes"},
    {"de.txt", 0, [] { return Num(9, 2); }, L"2 Schwerter"},
    {"de.txt", 0, [] { return Num(9, 1); }, L"1 Schwert"},
    {"de.txt", 0, [] { return Num(10, 2); }, L"2 Klingen"},
    {"de.txt", 0, [] { return Num(11, 2); }, L"2 Tage"},
    {"de.txt", 0, [] { return Num(12, 2); }, L"2 Frauen"},
    {"de.txt", 0, [] { return Num(13, 2); }, L"2 Autos"},
    {"de.txt", 0, [] { return TextEncode(14); }, L"Schwerter"},
    {"de.txt", 0, [] { return TextEncode(15); }, L"Avelmar"},
    {"de.txt", 0, [] { return TextEncode(16); }, L"Schwert"},
    {"de.txt", 0, [] { return Num(17, 1234567); }, L"1.234.567 M\x00FCnzen"},
    {"it.txt", 0, [] { return TextEncode(1); }, L"un libro"},
    {"it.txt", 0, [] { return TextEncode(2); }, L"una spada"},
    {"it.txt", 0, [] { return TextEncode(3); }, L"un'ascia"},
    {"it.txt", 0, [] { return TextEncode(4); }, L"uno studente"},
    {"it.txt", 0, [] { return TextEncode(5); }, L"l'albero"},
    {"it.txt", 0, [] { return TextEncode(6); }, L"i libri"},
    {"it.txt", 0, [] { return TextEncode(7); }, L"le spade"},
    {"it.txt", 0, [] { return TextEncode(8); }, L"lo zaino"},
    {"it.txt", 0, [] { return TextEncode(9); }, L"degli gnomi"},
    {"it.txt", 0, [] { return Num(10, 2); }, L"2 spade"},
    {"it.txt", 0, [] { return Num(11, 2); }, L"2 libri"},
    {"it.txt", 0, [] { return Num(12, 2); }, L"2 uova"},
    {"it.txt", 0, [] { return Num(13, 2); }, L"2 fuochi"},
    {"it.txt", 0, [] { return Num(14, 2); }, L"2 gr"},
    {"it.txt", 0, [] { return Num(11, 1); }, L"1 libro"},
    {"it.txt", 0, [] { return TextEncode(15); }, L"la iena"},
    {"it.txt", 0, [] { return TextEncode(16); }, L""},
    {"it.txt", 0, [] { return TextEncode(17); }, L"Avelmar"},
    {"es.txt", 0, [] { return TextEncode(1); }, L"un escudo"},
    {"es.txt", 0, [] { return TextEncode(2); }, L"una espada"},
    {"es.txt", 0, [] { return TextEncode(3); }, L"los escudos"},
    {"es.txt", 0, [] { return TextEncode(4); }, L"las espadas"},
    {"es.txt", 0, [] { return Num(5, 2); }, L"2 espadas"},
    {"es.txt", 0, [] { return Num(6, 2); }, L"2 flores"},
    {"es.txt", 0, [] { return TextEncode(7); }, L"Avelmar"},
    {"es.txt", 0, [] { return TextEncode(8); }, L"la Sirel"},
    {"es.txt", 0, [] { return TextEncode(9); }, L"unos escudos"},
    {"ko.txt", 0, [] { return Str(1, L"\xAC80"); }, L"\xAC80\xC774 \xC654\xB2E4"},
    {"ko.txt", 0, [] { return Str(1, L"\xB098\xBB34"); }, L"\xB098\xBB34\xAC00 \xC654\xB2E4"},
    {"ko.txt", 0, [] { return Str(1, L"Sword"); }, L"Sword\xC774(\xAC00) \xC654\xB2E4"},
    {"ko.txt", 0, [] { return Str(2, L"\xB098\xBB34"); }, L"\xB098\xBB34\xB294"},
    {"ko.txt", 0, [] { return Str(3, L"\xAC80"); }, L"\xAC80\xC744"},
    {"ko.txt", 0, [] { return Str(4, L"\xB098\xBB34"); }, L"\xB098\xBB34\xC640"},
    {"ko.txt", 0, [] { return Str(5, L"\xAC80"); }, L"\xAC80\xC73C\xB85C"},
    {"ko.txt", 0, [] { return Str(5, L"\xB098\xBB34"); }, L"\xB098\xBB34\xB85C"},
    {"ko.txt", 0, [] { return Str(5, L"Sword"); }, L"Sword(\xC73C)\xB85C"},
    {"ko.txt", 0, [] { return Num(6, 2); }, L"2\xAC00"},
    {"ko.txt", 0, [] { return Num(6, 1); }, L"1\xC774"},
    {"pl.txt", 0, [] { return TextEncode(1); }, L"the miecz"},
    {"pl.txt", 0, [] { return Num(2, 1234567); }, L"1,234,567 monet"},
};

uint32_t RowOf(const char* file) {
    static const std::map<std::string, uint32_t> kRows = {{"en.txt", 0}, {"ko.txt", 1}, {"fr.txt", 2}, {"de.txt", 3},
                                                          {"it.txt", 4}, {"es.txt", 5}, {"pl.txt", 9}};
    return kRows.at(file);
}

TEST_F(TextDecodeTest, SampleTextsInEveryLanguage) {
    for (const char* f : {"en.txt", "ko.txt", "fr.txt", "de.txt", "it.txt", "es.txt", "pl.txt"}) StoreSource(f);
    for (const Sample& s : kSamples) {
        TextSetLanguage(RowOf(s.file));
        TextSetGender(s.gender);
        EXPECT_EQ(Decode(s.make()), s.expected) << s.file << " expected \"" << testing::PrintToString(s.expected)
                                                << "\"";
        TextRecycleBuffers();
    }
}

// ---- The cache --------------------------------------------------------------------------

TEST_F(TextDecodeTest, CachedTextsCallBackBeforeTheRequestReturns) {
    StoreSource("en.txt");
    EXPECT_EQ(Decode(Num(1, 2)), L"You have 2 swords.");
    ASSERT_EQ(s_loaded.size(), 1u);
    EXPECT_EQ(s_loaded[0], ConstTextFileId(0, 0));
    Result r;
    TextDecodeRequest(Num(1, 3), &Capture, &r);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.text, L"You have 3 swords.");
}

TEST_F(TextDecodeTest, AThreeDeepNestTakesThreeDeliveries) {
    StoreSource("en.txt");
    EXPECT_EQ(Decode(TextEncode(30)), L"apple"); // the file is cached from now on
    TextContext* ctx = TextGetContext();
    uint32_t before = ctx->deliveries;
    Result r;
    TextDecodeRequest(Nest(17, Nest(8, TextEncode(30))), &Capture, &r);
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(ctx->deliveries - before, 3u);
}

TEST_F(TextDecodeTest, IdleStringsAreKeptSixtySecondsAndEvictedAfter) {
    StoreSource("en.txt");
    EXPECT_EQ(Decode(TextEncode(30)), L"apple");
    TextContext* ctx = TextGetContext();
    auto cached = [&] { return ctx->cache.Find(uint64_t(30)) != nullptr; };
    ASSERT_TRUE(cached());
    TextUpdate(60000);
    EXPECT_TRUE(cached());
    TextUpdate(1);
    EXPECT_FALSE(cached());
    // Evicted strings load again.
    EXPECT_EQ(Decode(TextEncode(30)), L"apple");
}

// In lock-step (a recorded or replayed run) the file layer makes the first update after a
// request wait for its string file's read, so the text is delivered in that update whatever the workers' pace;
// a later request of a cached string needs no update at all.
TEST_F(TextDecodeTest, LockStepDeliversInTheFirstUpdateAfterTheRequest) {
    StoreSource("en.txt");
    FileSetLockStep(1);
    for (uint32_t id : {30u, 9u}) {
        SCOPED_TRACE(id);
        Result r;
        TextDecodeRequest(TextEncode(id), &Capture, &r);
        if (r.calls == 0) TextUpdate(16);
        EXPECT_EQ(r.calls, 1);
        EXPECT_FALSE(r.text.empty());
    }
    FileSetLockStep(0);
}

TEST_F(TextDecodeTest, CancelledRequestsNeverCallBackAndTheirRecordWaitsForTheLoad) {
    Install(0);
    Result r;
    TextDecodeRequest(TextEncode(1), &Capture, &r);
    for (int i = 0; i < 20; ++i) TextUpdate(10);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(s_loaded.size(), 1u); // the loader is asked once per file
    TextDecodeCancel(&Capture, &r);
    TextContext* ctx = TextGetContext();
    EXPECT_EQ(ctx->freeRequests.CountSlow(), 0u);
    StoreSource("en.txt");
    ULONGLONG deadline = GetTickCount64() + 30000;
    while (ctx->active.CountSlow() && GetTickCount64() < deadline) {
        TextUpdate(200);
        Sleep(1);
    }
    EXPECT_EQ(ctx->freeRequests.CountSlow(), 1u);
    EXPECT_EQ(r.calls, 0);
}

TEST_F(TextDecodeTest, AMissingFileIsTriedAtOnceThenEvery32AndLaterEvery128Milliseconds) {
    Install(0);
    TextContext* ctx = TextGetContext();
    Result r;
    TextDecodeRequest(TextEncode(1), &Capture, &r);
    EXPECT_EQ(ctx->loadAttempts, 1u);
    TextUpdate(10); // the clock still stood at 0
    EXPECT_EQ(ctx->loadAttempts, 2u);
    for (int i = 0; i < 29; ++i) TextUpdate(10); // 300 ms: past 32, 64, ... 256
    EXPECT_EQ(ctx->loadAttempts, 10u);
    for (int i = 0; i < 70; ++i) TextUpdate(10); // 1,000 ms: past 384, 512, 640, 768, 896
    EXPECT_EQ(ctx->loadAttempts, 15u);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(s_loaded.size(), 1u);
    TextDecodeCancel(&Capture, &r);
}

// A wait for texts can end on state, not on a quiet spell: loads stay under way while a wanted
// file is untried or being read, and end when every waiting request waits on a file that could
// not be opened.
TEST_F(TextDecodeTest, LoadsAreUnderWayUntilReadOrTheFileCannotBeOpened) {
    Install(0);
    Result missing;
    TextDecodeRequest(TextEncode(1), &Capture, &missing);
    TextUpdate(10);
    EXPECT_EQ(missing.calls, 0);
    EXPECT_EQ(TextLoadsUnderWay(), 0u) << "the only file wanted could not be opened";

    const uint32_t index = 80;
    Store(ConstTextFileId(0, index), GoodFile());
    Result present;
    TextDecodeRequest(TextEncode(index * kConstTextStringsPerFile + 1), &Capture, &present);
    ULONGLONG deadline = GetTickCount64() + 30000;
    while (present.calls == 0 && GetTickCount64() < deadline) {
        ASSERT_GT(TextLoadsUnderWay(), 0u) << "a read under way";
        TextUpdate(10);
        if (present.calls == 0) Sleep(1);
    }
    EXPECT_EQ(present.calls, 1);
    EXPECT_EQ(TextLoadsUnderWay(), 0u);
    EXPECT_EQ(missing.calls, 0);
    TextDecodeCancel(&Capture, &missing);
}

TEST_F(TextDecodeTest, ARequestKeepsTheLanguageItStartedWith) {
    Install(0);
    Install(2);
    Result r;
    TextDecodeRequest(Num(1, 2), &Capture, &r);
    TextSetLanguage(2);
    StoreSource("en.txt");
    StoreSource("fr.txt");
    Pump(r);
    EXPECT_EQ(r.text, L"You have 2 swords.");
}

TEST_F(TextDecodeTest, ProtectedStringsShowFromAReferenceWithTheirKey) {
    StoreSource("en.txt");
    Array<wchar_t> id;
    TextEncodeNumber(id, 41);
    TextEncodeNumberWords(id, 0x1f2e3d4c5b6a7988ull, true);
    id.Add(0);
    EXPECT_EQ(Decode(TextEncodeCoded(id.Data(), 0u)), L"A guarded secret");
    // The same string referenced with another key cannot be read.
    Array<wchar_t> wrong;
    TextEncodeNumber(wrong, 41);
    TextEncodeNumberWords(wrong, 0x1f2e3d4c5b6a7989ull, true);
    wrong.Add(0);
    EXPECT_EQ(Decode(TextEncodeCoded(wrong.Data(), 0u)), L"");
}

// ---- Outside data -----------------------------------------------------------------------

struct BadFile {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
    const wchar_t* one;  // string 1 as it decodes
    const wchar_t* five; // string 5
    size_t logged;       // lines "Invalid text string file data"
};

std::vector<uint8_t> GoodFile() {
    std::vector<std::pair<const wchar_t*, uint64_t>> strings(kConstTextStringsPerFile, {L"", 0});
    strings[1] = {L"one", 0};
    strings[5] = {L"five", 0};
    return Pack(strings);
}

const BadFile kBadFiles[] = {
    {"a record shorter than its header",
     [] {
         auto b = GoodFile();
         b[0] = 2;
         return b;
     },
     L"", L"", 1},
    {"the last record running past the end",
     [] {
         auto b = GoodFile();
         b.resize(b.size() - 1);
         return b;
     },
     L"one", L"five", 1},
    {"a code width above 16",
     [] {
         auto b = GoodFile();
         b[4] = 17;
         return b;
     },
     L"", L"", 1},
    {"a code width above 16 after string 1",
     [] {
         auto b = GoodFile();
         b[6 + (b[6] | b[7] << 8) + 4] = 17; // the record of string 2
         return b;
     },
     L"one", L"", 1},
    {"a code width of 0 (an empty string)",
     [] {
         auto b = GoodFile();
         b[4] = 0;
         return b;
     },
     L"one", L"five", 0},
    {"too few records", [] { return std::vector<uint8_t>(60, 0x06); }, L"", L"", 1},
    {"an empty file", [] { return std::vector<uint8_t>(); }, L"", L"", 1},
};

// A damaged file serves the strings before its bad record; the requests waiting on the others
// complete with an empty text. Either way each waiting request completes once.
TEST_F(TextDecodeTest, DamagedStringFilesServeTheStringsBeforeTheBadRecord) {
    Install(0);
    uint32_t file = 0;
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        Store(ConstTextFileId(0, file), bad.bytes());
        uint32_t first = file * kConstTextStringsPerFile;
        HvLogLines log;
        Result r[2];
        RequestTogether({first + 1, first + 5}, r);
        Result& r1 = r[0];
        Result& r5 = r[1];
        EXPECT_EQ(r1.calls, 1);
        EXPECT_EQ(r5.calls, 1);
        EXPECT_EQ(r1.text, bad.one);
        EXPECT_EQ(r5.text, bad.five);
        EXPECT_EQ(log.Count(L"Invalid text string file data at language 0 string "), bad.logged);
        if (r1.calls == 0) TextDecodeCancel(&Capture, &r1);
        if (r5.calls == 0) TextDecodeCancel(&Capture, &r5);
        ++file;
    }
    // A file once mended loads.
    Store(ConstTextFileId(0, 0), GoodFile());
    EXPECT_EQ(Decode(TextEncode(5)), L"five");
}

// Strings 0 to 2 are good (1 of width 0, an empty text), string 3 runs past the end of the
// file: requests for 0 to 2 get their texts, those for 3 and later no text, and the damage is
// logged once for the load.
TEST_F(TextDecodeTest, AFileCutInsideItsFourthRecordServesTheFirstThree) {
    Install(0);
    std::vector<uint8_t> bytes = Pack({{L"first", 0}});
    const uint8_t empty[] = {0x06, 0x00, 0x00, 0x00, 0x00, 0x00};
    bytes.insert(bytes.end(), empty, empty + sizeof empty);
    const std::vector<uint8_t> third = Pack({{L"third", 0}, {L"fourth", 0}});
    bytes.insert(bytes.end(), third.begin(), third.end() - 2);
    Store(ConstTextFileId(0, 0), bytes);

    HvLogLines log;
    Result r[6];
    RequestTogether({0, 1, 2, 3, 4, 5}, r);
    const wchar_t* const expected[6] = {L"first", L"", L"third", L"", L"", L""};
    for (uint32_t id = 0; id < 6; ++id) {
        EXPECT_EQ(r[id].calls, 1) << id;
        EXPECT_EQ(r[id].text, expected[id]) << id;
        if (r[id].calls == 0) TextDecodeCancel(&Capture, &r[id]);
    }
    EXPECT_EQ(log.Count(L"Invalid text string file data at language 0 string 3"), 1u);
    EXPECT_EQ(log.Count(L"Invalid text string file data"), 1u);
    // The strings before the bad record stay cached: served before the request returns.
    Result again;
    TextDecodeRequest(TextEncode(2), &Capture, &again);
    EXPECT_EQ(again.calls, 1);
    EXPECT_EQ(again.text, L"third");
    if (again.calls == 0) TextDecodeCancel(&Capture, &again);
}

TEST_F(TextDecodeTest, UnitsThatAreNoCodedTextCompleteWithAnEmptyTextLogged) {
    // Texts from the server reach the windows' decoding through many paths; units that do not
    // parse as a coded text used to stop the program in the decoder's check.
    StoreSource("en.txt");
    const std::vector<std::vector<wchar_t>> bad = {
        {L'P', L'l', L'a', L'i', L'n', 0}, // plain characters
        {0},                              // empty
        {0x105, 0x10A, 0x106, 0},          // an unterminated nested string
        {0x8105, 0},                       // a number cut by the terminator
    };
    for (const auto& units : bad) {
        HvLogLines log;
        Result r;
        TextDecodeRequest(units.data(), &Capture, &r);
        EXPECT_EQ(r.calls, 1) << int(units[0]);
        EXPECT_EQ(r.text, L"") << int(units[0]);
        EXPECT_EQ(log.Count(L"not a coded text"), 1u) << int(units[0]);
    }
    // The records it took are free again: a good text after them decodes as before.
    EXPECT_EQ(Decode(Num(1, 2)), L"You have 2 swords.");
}

TEST_F(TextDecodeTest, StringsNoFileHoldsCompleteWithAnEmptyText) {
    Install(0);
    const wchar_t beyond[] = {0x8104, 0x0100, 0}; // id 130048: past the 99 files
    EXPECT_EQ(Decode(TextEncodeCoded(beyond, 0u)), L"");
    TextSetLanguage(12); // a row without files
    EXPECT_EQ(Decode(TextEncode(1)), L"");
}

// A string its file holds empty is one the content lacks: the request completes with the empty
// text and the string is logged by id once, however often and by whatever path it is asked for
// (but the gender suffixes, the empty text 1 and the id that names no text, empty by design).
TEST_F(TextDecodeTest, StringsTheContentLacksAreLoggedOncePerString) {
    Install(0);
    std::vector<std::pair<const wchar_t*, uint64_t>> strings(kConstTextStringsPerFile, {L"", 0});
    strings[3] = {L"Bags", 0};
    strings[2] = {L"<%str1%>", 0};
    Store(ConstTextFileId(0, 0), Pack(strings));
    // The file of the id that names no text (100298), every string of it empty.
    const std::vector<std::pair<const wchar_t*, uint64_t>> empty(kConstTextStringsPerFile, {L"", 0});
    Store(ConstTextFileId(0, 100298 / kConstTextStringsPerFile), Pack(empty));
    HvLogLines log;
    struct Case {
        CodedString coded;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {TextEncode(5), L""},
        {TextEncode(5), L""},
        {TextEncode(3), L"Bags"},
        {Nest(2, TextEncode(6)), L"<>"},
        {Nest(2, TextEncode(5)), L"<>"},
        {Nest(2, TextEncode(3)), L"<Bags>"},
        // The gender suffixes are empty where words do not agree with the character: not missing.
        {TextAppend(TextEncode(3), 10), L"Bags"},
        {TextAppend(TextEncode(3), 11), L"Bags"},
        // Nor is text 1, the empty text the windows show where they have nothing to say.
        {TextEncode(1), L""},
        {Nest(2, TextEncode(1)), L"<>"},
        // Nor is the text of the id that names no text.
        {TextEncode(100298), L""},
        {TextAppend(TextEncode(3), 100298), L"Bags"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.coded), c.expected);
    EXPECT_EQ(log.Count(L"Text: string 5 of language 0 is missing"), 1u);
    EXPECT_EQ(log.Count(L"Text: string 6 of language 0 is missing"), 1u);
    EXPECT_EQ(log.Count(L"is missing"), 2u);
}

TEST_F(TextDecodeTest, StoredTextsWithControlCharactersShowEmpty) {
    Install(0);
    std::vector<std::pair<const wchar_t*, uint64_t>> strings(kConstTextStringsPerFile, {L"", 0});
    strings[1] = {L"bell\x07", 0};   // a grammar unit inside stored text
    strings[2] = {L"tab\x0Bhere", 0}; // a control character in the display text
    Store(ConstTextFileId(0, 0), Pack(strings));
    EXPECT_EQ(Decode(TextEncode(1)), L"");
    HvLogLines log;
    EXPECT_EQ(Decode(TextEncode(2)), L"");
    EXPECT_EQ(log.Count(L"Invalid string:"), 1u);
    EXPECT_EQ(log.Count(L"0074 0061 0062 000b 0068 0065 0072 0065 "), 1u);
    // A long text from a server: the dump shows its start.
    std::vector<wchar_t> coded = {0x103, 3}; // string 3 is empty
    coded.insert(coded.end(), 60000, L'w');
    coded.push_back(0x0B);
    coded.push_back(1);
    coded.push_back(0);
    log.Lines().clear();
    EXPECT_EQ(Decode(coded.data()), L"");
    EXPECT_EQ(log.Count(L"0077 0077 0077 0077 0077 0077 0077 0077 "), 64u);
    EXPECT_EQ(log.Count(L"(60001 units in all)"), 1u);
}

TEST_F(TextDecodeTest, TemplatesThatMultiplyTheirArgumentsWithoutBoundShowEmpty) {
    Install(0);
    std::wstring sixteen;
    for (int i = 0; i < 16; ++i) sixteen += L"%str1%";
    std::vector<std::pair<const wchar_t*, uint64_t>> strings(kConstTextStringsPerFile, {L"", 0});
    strings[1] = {sixteen.c_str(), 0};
    Store(ConstTextFileId(0, 0), Pack(strings));
    std::wstring word(1000, L'w');
    CodedString coded = Str(1, word.c_str());
    EXPECT_EQ(Decode(coded).size(), 16000u);
    for (int depth = 0; depth < 5; ++depth) coded = Nest(1, coded);
    EXPECT_EQ(Decode(coded), L"");
}

// A described ability's text: an outer string whose nested strings hold nested strings of
// their own, each a run of concatenated items (a coloured number is a literal, a number and a
// literal), beside a plain nested name and a numbers-only item.
TEST_F(TextDecodeTest, NestedStringsOfConcatenatedItemsDecodeAtOnce) {
    Install(0);
    // The strings, spread over several files as a language's strings are.
    enum : uint32_t { kWhole, kBody, kLine, kName, kLiteral, kNumber, kRange, kKind, kCount };
    const uint32_t id[kCount] = {877, 75050, 878, 2078, 8, 4, 859, 2011};
    const wchar_t* const text[kCount] = {L"%str1%. %str2%%str3%",
                                         L"Deals %str1% damage, %str2% more for %str3% seconds.",
                                         L" (%str1%)",
                                         L"Embercraft",
                                         L"%str1%",
                                         L"%num1%",
                                         L"%num1%...%num2%",
                                         L"Spell"};
    std::map<uint32_t, std::vector<std::pair<const wchar_t*, uint64_t>>> files;
    for (uint32_t k = 0; k < kCount; ++k) {
        auto& file = files[id[k] / kConstTextStringsPerFile];
        file.resize(kConstTextStringsPerFile, {L"", 0});
        file[id[k] % kConstTextStringsPerFile] = {text[k], 0};
    }
    for (const auto& [index, strings] : files) Store(ConstTextFileId(0, index), Pack(strings));
    // A scaled value: coloured when it grows with the rank, a range when the ranks differ.
    auto value = [&id](Array<wchar_t>& out, uint32_t lo, uint32_t hi, bool coloured) {
        if (coloured) TextBufferEncodeParams(out, id[kLiteral], 7u, L"<c=#8fff8f>", 0u);
        if (lo != hi) {
            if (coloured) TextBufferAppendParams(out, id[kRange], 1u, lo, 2u, hi, 0u);
            else TextBufferEncodeParams(out, id[kRange], 1u, lo, 2u, hi, 0u);
        } else if (coloured) {
            TextBufferAppendParams(out, id[kNumber], 1u, lo, 0u);
        } else {
            TextBufferEncodeParams(out, id[kNumber], 1u, lo, 0u);
        }
        if (coloured) TextBufferAppendParams(out, id[kLiteral], 7u, L"</c>", 0u);
    };
    struct Case {
        uint32_t lo, hi;
        bool coloured;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {5, 5, false, L"Spell. Deals 5 damage, 5 more for 5 seconds. (Embercraft)"},
        {5, 5, true, L"Spell. Deals <c=#8fff8f>5</c> damage, <c=#8fff8f>5</c> more for <c=#8fff8f>5</c> seconds. "
                     L"(Embercraft)"},
        {2, 9, true, L"Spell. Deals <c=#8fff8f>2...9</c> damage, <c=#8fff8f>2...9</c> more for <c=#8fff8f>2...9</c> "
                     L"seconds. (Embercraft)"},
    };
    for (const Case& c : cases) {
        Array<wchar_t> b, d, a;
        value(b, c.lo, c.hi, c.coloured);
        value(d, c.lo, c.hi, c.coloured);
        value(a, c.lo, c.hi, c.coloured);
        const std::wstring attribute = TextEncodeParams(id[kLine], 10u, TextEncode(id[kName]), 0u);
        const std::wstring body = TextEncodeParams(id[kBody], 10u, b.Data(), 11u, d.Data(), 12u, a.Data(), 0u);
        const std::wstring whole =
            TextEncodeParams(id[kWhole], 10u, TextEncode(id[kKind]), 11u, body.c_str(), 12u, attribute.c_str(), 0u);
        EXPECT_EQ(Decode(whole.c_str()), c.expected) << c.lo << ".." << c.hi << " coloured " << c.coloured;
        TextRecycleBuffers();
    }
}

// Every delivery walks the whole coded string. A string with many items asks for each of
// its strings once; one with as many different strings as a server message can carry gives
// up with an empty text (logged) instead of stalling the thread.
TEST_F(TextDecodeTest, ManyItemsAskForEachStringOnceAndTooManyGiveUp) {
    installed[0] = true;
    TextSetLanguageFiles(0, 1, ConstTextGetFileIds(0));
    StoreSource("en.txt");
    const std::wstring pair = Decode(TextEncode(3)) + Decode(TextEncode(12));
    ASSERT_EQ(pair, L"AvelmarToren");
    // n items whose ids cycle through the given ones.
    auto items = [](uint32_t n, const std::vector<uint32_t>& ids) {
        std::vector<wchar_t> s;
        for (uint32_t i = 0; i < n; ++i) {
            if (i) s.push_back(2);
            TextId id = ids[i % ids.size()];
            if (id >= 0x7F00) s.push_back(wchar_t(0x8100 + id / 0x7F00));
            s.push_back(wchar_t(0x100 + id % 0x7F00));
        }
        s.push_back(0);
        return s;
    };
    TextContext* ctx = TextGetContext();
    uint32_t before = ctx->deliveries;
    std::wstring expected;
    for (int i = 0; i < 16000; ++i) expected += pair;
    EXPECT_EQ(Decode(items(32000, {3, 12}).data()), expected);
    EXPECT_EQ(ctx->deliveries - before, 2u);

    std::vector<uint32_t> distinct;
    for (uint32_t id = 100; id < 1000; ++id) distinct.push_back(id);
    HvLogLines log;
    EXPECT_EQ(Decode(items(400, distinct).data()), L"");
    EXPECT_EQ(log.Count(L"too many items"), 0u);
    EXPECT_EQ(Decode(items(32000, distinct).data()), L"");
    EXPECT_EQ(log.Count(L"holds too many items to show"), 1u);
}

// ---- Damaged input -------------------------------------------------------------------------

std::vector<uint8_t> BytesOf(CodedString coded) {
    std::vector<uint8_t> b;
    for (const wchar_t* p = coded; *p; ++p) {
        b.push_back(uint8_t(*p));
        b.push_back(uint8_t(uint16_t(*p) >> 8));
    }
    return b;
}

// Units from little-endian bytes (an odd last byte is dropped), zero-terminated.
std::vector<wchar_t> UnitsOf(const std::vector<uint8_t>& b) {
    std::vector<wchar_t> s;
    for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(wchar_t(b[i] | b[i + 1] << 8));
    s.push_back(0);
    return s;
}

// Memory whose end is followed by an unreadable page: input copied to its very end shows
// any read past the input by ending the test program.
class GuardedBlock {
public:
    GuardedBlock() {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        m_page = info.dwPageSize;
        m_base = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSize + m_page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (m_base) VirtualProtect(m_base + kSize, m_page, PAGE_NOACCESS, &old);
    }
    ~GuardedBlock() { VirtualFree(m_base, 0, MEM_RELEASE); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    template <class T>
    T* Place(const std::vector<T>& data) {
        size_t bytes = data.size() * sizeof(T);
        if (!m_base || bytes > kSize) return nullptr;
        T* at = reinterpret_cast<T*>(m_base + kSize - bytes);
        std::copy(data.begin(), data.end(), at);
        return at;
    }

private:
    static constexpr size_t kSize = 1 << 20;
    uint8_t* m_base = nullptr;
    size_t m_page = 0;
};

// A display text never holds grammar units or control characters other than the line feed.
void ExpectDisplayText(const std::wstring& text) {
    for (wchar_t c : text) ASSERT_TRUE(uint16_t(c) >= 32 || c == L'\n') << testing::PrintToString(text);
}

CodedString NameOf(uint32_t value) { return value % 3 == 0 ? nullptr : Str(2, value % 3 == 1 ? L"apple" : L"[the]"); }

// Coded strings as a server may send them, damaged: whatever the quiet walk accepts decodes
// to one callback with a display text, resolves player numbers into a valid string and
// joins other strings; the rest is refused by the walk.
TEST_F(TextDecodeTest, DamagedCodedStringsAreRefusedOrDecodeToDisplayText) {
    // Only the first string file of each row exists: strings beyond it complete at once.
    for (const char* f : {"en.txt", "ko.txt", "fr.txt", "de.txt", "it.txt", "es.txt"}) {
        uint32_t row = RowOf(f);
        installed[row] = true;
        TextSetLanguageFiles(row, 1, ConstTextGetFileIds(row));
        StoreSource(f);
    }
    struct Seed {
        uint32_t row;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> seeds;
    for (const Sample& s : kSamples) {
        if (RowOf(s.file) != 9) seeds.push_back({RowOf(s.file), BytesOf(s.make())});
    }
    Array<wchar_t> keyed;
    TextEncodeNumber(keyed, 41);
    TextEncodeNumberWords(keyed, 0x1f2e3d4c5b6a7988ull, true);
    keyed.Add(0);
    seeds.push_back({0, BytesOf(TextEncodeCoded(keyed.Data(), 10u, Nest(8, TextEncode(30)), 13u, 7u, 0u))});
    seeds.push_back({0, BytesOf(TextEncodeParams(20, 10u, Str(2, L"a\\b"), 11u, Num(1, 40000), 14u, 2u, 0u))});
    seeds.push_back({2, BytesOf(TextConcat(Nest(5, TextEncode(6)), TextAppendParams(Num(1, 7), 8, 9u, L"x", 0u)))});
    CodedString deep = TextEncode(30);
    for (int i = 0; i < 30; ++i) deep = Nest(i % 2 ? 8 : 17, deep);
    seeds.push_back({0, BytesOf(deep)});
    // Warm the cache: from now on every request completes before TextDecodeRequest returns.
    for (const Seed& seed : seeds) {
        TextSetLanguage(seed.row);
        Decode(UnitsOf(seed.bytes).data());
    }
    TextRecycleBuffers();

    HvFuzz fuzz(0x7e47);
    GuardedBlock guarded;
    uint32_t valid = 0;
    const uint32_t n = fuzz.Iterations(3000);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const Seed& seed = seeds[fuzz.Below(uint32_t(seeds.size()))];
        const wchar_t* coded = guarded.Place(UnitsOf(fuzz.Mutate(seed.bytes)));
        ASSERT_NE(coded, nullptr);
        if (!TextIsValid(coded)) continue;
        ++valid;
        TextSetLanguage(seed.row);
        TextSetGender(i & 1);
        Result r;
        TextDecodeRequest(coded, &Capture, &r);
        if (r.calls == 0) Pump(r);
        ASSERT_EQ(r.calls, 1);
        ExpectDisplayText(r.text);
        ASSERT_TRUE(TextIsValid(TextResolveParams(coded, 13, 15, &NameOf)));
        ASSERT_TRUE(TextIsValid(TextConcat(coded, TextEncode(3))));
        TextRecycleBuffers();
    }
    EXPECT_GT(valid, n / 10);
}

// Damaged string files: a file serves the strings before its first bad record, and requests
// for the others complete with an empty text; never more than one callback, never a control
// character.
TEST_F(TextDecodeTest, DamagedStringFilesAreRefusedOrServeDisplayText) {
    std::string source = ReadWhole(ExeFolder() + L"\\data\\en.txt");
    TxtSource parsed;
    uint32_t line = 0;
    std::string error;
    ASSERT_TRUE(TxtParse(source, parsed, &line, &error)) << error;
    std::map<uint32_t, std::vector<uint8_t>> files;
    ASSERT_TRUE(TxtBuildFiles(parsed, files, &error)) << error;
    const std::vector<uint8_t> sample = files.at(0);
    const std::function<CodedString()> requests[] = {
        [] { return Num(1, 2); },          [] { return Str(2, L"apple"); },
        [] { return TextEncode(9); },      [] { return Nest(17, Nest(8, TextEncode(30))); },
        [] { return Num(22, 1234567); },   [] { return TextEncodeParams(20, 10u, Str(2, L"x"), 0u); },
    };
    HvFuzz fuzz(0xf11e);
    GuardedBlock guarded;
    Array<wchar_t> text;
    Array<uint8_t> work;
    // The file walk and the records on their own, with nothing readable past the data.
    for (uint32_t i = 0; i < fuzz.Iterations(500); ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        const std::vector<uint8_t> bytes = fuzz.Mutate(sample);
        const uint8_t* data = guarded.Place(bytes);
        ASSERT_NE(data, nullptr);
        const uint32_t size = uint32_t(bytes.size());
        const uint32_t valid = TextFileCheck(data, size, kConstTextStringsPerFile);
        uint32_t offset = 0;
        for (uint32_t k = 0; k < valid; ++k) {
            const uint32_t recordSize = data[offset] | data[offset + 1] << 8;
            ASSERT_LE(recordSize, size - offset);
            for (uint64_t key : {0ull, 0x1f2e3d4c5b6a7988ull}) {
                if (TextFileUnpackString(data + offset, recordSize, key, text, work)) {
                    ASSERT_GT(text.Count(), 0u);
                    ASSERT_EQ(text.Last(), 0);
                    for (uint32_t u = 0; u + 1 < text.Count(); ++u) ASSERT_GE(uint16_t(text[u]), 10);
                } else {
                    ASSERT_EQ(text.Count(), 0u);
                }
            }
            offset += recordSize;
        }
    }
    // Whole files through the archive and the string cache.
    const uint32_t n = fuzz.Iterations(120);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(fuzz.Describe(i));
        // A fresh text context: the damaged file is read anew.
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        TextSetLoader(&Loader, kConstTextStringsPerFile);
        TextSetLanguageFiles(0, 1, ConstTextGetFileIds(0));
        Store(ConstTextFileId(0, 0), fuzz.Mutate(sample));
        for (const auto& make : requests) {
            Result r;
            TextDecodeRequest(make(), &Capture, &r);
            Pump(r);
            ASSERT_EQ(r.calls, 1);
            ExpectDisplayText(r.text);
        }
        TextRecycleBuffers();
    }
}

// ---- The record format, pinned by hand -----------------------------------------------------

TEST(TextFile, RecordsArePackedInTheSmallestForm) {
    struct Case {
        const wchar_t* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {L"", {0x06, 0x00, 0x00, 0x00, 0x10, 0x00}},
        // 'a' (code 3) and 'b' (code 18) in five bits, then the terminator.
        {L"ab", {0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x43, 0x02}},
        // Base 'X': codes 32, 33, 34 in six bits.
        {L"XYZ", {0x09, 0x00, 0x58, 0x00, 0x06, 0x00, 0x60, 0x28, 0x02}},
        // Far apart characters are cheaper as plain UTF-16.
        {L"\x4E00Z", {0x0A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x4E, 0x5A, 0x00}},
    };
    for (const Case& c : cases) {
        Array<uint8_t> out;
        ASSERT_TRUE(TextFilePackString(out, c.text, 0));
        EXPECT_EQ(std::vector<uint8_t>(out.Data(), out.Data() + out.Count()), c.bytes)
            << testing::PrintToString(std::wstring(c.text));
        Array<wchar_t> text;
        Array<uint8_t> work;
        ASSERT_TRUE(TextFileUnpackString(c.bytes.data(), uint32_t(c.bytes.size()), 0, text, work));
        EXPECT_EQ(std::wstring(text.Data()), c.text);
    }
}

TEST(TextFile, MalformedRecordsAreRefused) {
    const std::vector<std::vector<uint8_t>> bad = {
        {0x05, 0x00, 0x00, 0x00, 0x10, 0x00},             // size below the header
        {0x08, 0x00, 0x00, 0x00, 0x05, 0x00, 0x43},       // size beyond the record
        {0x08, 0x00, 0x00, 0x00, 0x11, 0x00, 0x41, 0x00}, // width 17
        {0x08, 0x00, 0x00, 0x00, 0x10, 0x00, 0x05, 0x00}, // unit 5 is no text
    };
    for (const auto& r : bad) {
        Array<wchar_t> text;
        Array<uint8_t> work;
        EXPECT_FALSE(TextFileUnpackString(r.data(), uint32_t(r.size()), 0, text, work));
        EXPECT_EQ(text.Count(), 0u);
    }
}

// Records of width 0 hold no codes: each is the empty text, whatever its payload or key.
TEST(TextFile, RecordsOfWidthZeroAreEmptyTexts) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint64_t key;
    } cases[] = {
        {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00}, 0},
        {{0x06, 0x00, 0x41, 0x00, 0x00, 0x00}, 0},
        {{0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41}, 0},
        {{0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x41, 0x42}, 0x1f2e3d4c5b6a7988ull},
    };
    for (const Case& c : cases) {
        Array<wchar_t> text;
        Array<uint8_t> work;
        ASSERT_TRUE(TextFileUnpackString(c.bytes.data(), uint32_t(c.bytes.size()), c.key, text, work));
        ASSERT_EQ(text.Count(), 1u);
        EXPECT_EQ(text[0], 0);
        // The file walk takes such a record as any other.
        EXPECT_EQ(TextFileCheck(c.bytes.data(), uint32_t(c.bytes.size()), 1), 1u);
    }
}

} // namespace
