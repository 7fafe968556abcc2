// The IMM engine against the scripted input method: candidate pages and their caps,
// compositions with clauses and interim characters, narrow entry points, reading strings,
// identification, state records, commands and the keys an input method keeps.
#include "tests/ImeInput/ImeTestSupport.h"
#include "ImeInput/ImeTest.h"
#include "Os/OsTest.h"

using namespace imefake;
using namespace imetest;

namespace {

// The low word is the language, and a high word starting with E marks an input method served by
// IMM. In the state tests the 0xE008 and 0xE00E below come out as the numbers 8 and 6.
constexpr uint32_t kJapanese = 0xE0010411;
constexpr uint32_t kKorean = 0xE0010412;
constexpr uint32_t kTraditional = 0xE0080404;
constexpr uint32_t kSimplified = 0xE00E0804;

// c0 to c9 have two characters, c10 to c99 three; the byte counts checked below build on that.
std::vector<std::wstring> Numbered(uint32_t n) {
    std::vector<std::wstring> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(L"c" + std::to_wstring(i));
    return v;
}

// The composition record of an event 23: header words, then the text.
std::wstring TextOf(const Ev& e) {
    std::wstring s;
    // The text starts at byte 36, after nine header words, and word 6 gives its length in bytes.
    // Terminators are skipped, so an empty text yields an empty string.
    for (size_t p = 36; p + 2 <= 36 + e.Word(6); p += 2) {
        wchar_t ch;
        std::memcpy(&ch, e.bytes.data() + p, 2);
        if (ch) s.push_back(ch);
    }
    return s;
}

// Its runs, three words each, right after the text (not aligned to words).
std::vector<uint32_t> RunsOf(const Ev& e) {
    std::vector<uint32_t> v(e.Word(7) / 4);
    const size_t at = 36 + e.Word(6);
    // A record too short for its run bytes leaves zeros here, so the comparison fails instead of
    // reading past the bytes. With 6 bytes of text the runs start at 42, which is why they are
    // copied and not read in place.
    if (!v.empty() && at + 4 * v.size() <= e.bytes.size()) std::memcpy(v.data(), e.bytes.data() + at, 4 * v.size());
    return v;
}

} // namespace

TEST_F(ImeTest, JapaneseCandidatePageFollowsTheSelectionWithBlanksStripped) {
    std::vector<std::wstring> list = Numbered(25);
    // Blanks, tabs and control characters are dropped, while the ideographic space U+3000 stays.
    list[9] = L" k a\tn\x3000";
    list[10] = L"x\x01y";
    // Selection 13 on pages of 9 lies on the page from 9 to 17, so the list's own page start of 0
    // is not what is shown.
    S().candidates = CandidateList(list, 13, 0, 9);
    Start(kJapanese);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), 1);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, 17u);
    // layout flag, count, numbering, selection, first shown, page size, strings
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_EQ(ev[0].Word(i), (std::vector<uint32_t>{1, 25, 1, 13, 9, 9, 9})[i]) << i;
    }
    std::vector<std::wstring> shown = ev[0].Strings(32);
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], L"kan\x3000");
    EXPECT_EQ(shown[1], L"xy");
    EXPECT_EQ(shown[8], L"c17");
    // Bytes of the strings with their terminators: 4 and 2 characters, then seven of three, c11 to
    // c17, make 36 units or 72 bytes.
    EXPECT_EQ(ev[0].Word(7), 2u * (4 + 1 + 2 + 1 + 7 * 4));
    EXPECT_EQ(ev[0].bytes.size(), 32u + ev[0].Word(7));

    // A change of the list is kind 4 (event 15); closing is event 16.
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1), 1);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1), 1);
    ev = Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 15u);
    EXPECT_EQ(ev[1].type, 16u);
    // Any list but the first is the system's business.
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 2), 0);
    EXPECT_TRUE(Events().empty());
}

struct CapCase {
    const char* name;
    std::vector<uint8_t> (*make)();
    LONG sizeClaimed;
    // False where no event may come and the message is passed on with 0.
    bool record;
    uint32_t strings;
    uint32_t firstLength;
};

std::vector<uint8_t> ThirtyOnPagesOfFifty() {
    return CandidateList(Numbered(30), 0, 0, 50);
}
std::vector<uint8_t> OneVeryLong() {
    return CandidateList({std::wstring(400, L'A'), L"b"}, 0, 0, 5);
}
// Word 2, at byte 8, is the count. The page size still limits the record to five strings, the
// first of them ab.
std::vector<uint8_t> CountBeyondTheBuffer() {
    std::vector<uint8_t> b = CandidateList({L"ab", L"cd"}, 0, 0, 5);
    const uint32_t count = 1000000;
    std::memcpy(b.data() + 8, &count, 4);
    return b;
}
// Overwrites the first entry of the offset table, at byte 24. That string comes out empty and the
// second one still counts.
std::vector<uint8_t> OffsetOutsideTheList() {
    std::vector<uint8_t> b = CandidateList({L"ab", L"cd"}, 0, 0, 5);
    const uint32_t offset = 0x7FFFFFF0;
    std::memcpy(b.data() + 24, &offset, 4);
    return b;
}
// Cuts off the last terminator and lowers the size word to match, so only the end of the buffer
// can end the last string.
std::vector<uint8_t> UnterminatedLast() {
    std::vector<uint8_t> b = CandidateList({L"ab", L"cdef"}, 0, 0, 5);
    b.resize(b.size() - 2);
    const uint32_t size = static_cast<uint32_t>(b.size());
    std::memcpy(b.data(), &size, 4);
    return b;
}
std::vector<uint8_t> ShorterThanAHeader() {
    return std::vector<uint8_t>(12, 0xFF);
}

TEST_F(ImeTest, CandidateCapsHoldWhateverTheMethodReports) {
    const CapCase cases[] = {
        {"more than ten on a page", &ThirtyOnPagesOfFifty, -1, true, 10, 2},
        {"a string of 400 characters", &OneVeryLong, -1, true, 2, 255},
        {"a count beyond the buffer", &CountBeyondTheBuffer, -1, true, 5, 2},
        {"an offset outside the list", &OffsetOutsideTheList, -1, true, 2, 0},
        {"a last string without terminator", &UnterminatedLast, -1, true, 2, 2},
        {"a list shorter than its header", &ShorterThanAHeader, -1, false, 0, 0},
        {"a list that claims a huge size", &ThirtyOnPagesOfFifty, 0x7FFFFFFF, false, 0, 0},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        S().candidates = c.make();
        S().candidateSizeReported = c.sizeClaimed;
        Start(kJapanese);
        EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1), c.record ? 1 : 0);
        std::vector<Ev> ev = Events();
        ASSERT_EQ(ev.size(), c.record ? 1u : 0u);
        if (c.record) {
            EXPECT_EQ(ev[0].Word(6), c.strings);
            EXPECT_LE(ev[0].Word(6), 10u);
            // Ten strings of 255 characters, each with its terminator, at two bytes a character.
            EXPECT_LE(ev[0].Word(7), 10u * 256 * 2);
            std::vector<std::wstring> s = ev[0].Strings(32);
            ASSERT_EQ(s.size(), c.strings);
            EXPECT_EQ(s[0].size(), c.firstLength);
            for (const std::wstring& one : s) EXPECT_LE(one.size(), 255u);
        }
        ImeResetForTest();
    }
}

TEST_F(ImeTest, CompositionRecordCarriesTheWholeTextAndTheInterimFlag) {
    struct Case {
        uint32_t layout;
        uint32_t interim;
    } cases[] = {{kJapanese, 0}, {kKorean, 1}, {kSimplified, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        S().comp[GCS_COMPSTR] = Wide(L"ab");
        S().cursor = 1;
        Start(c.layout);
        EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS), 1);
        // The raw record has its own kind, 12; EvtOsConvert turns it into event 23 and puts it in
        // the queue that Events reads.
        OsInputRecord rec{};
        ASSERT_EQ(OsInputRead(&rec), 1);
        EXPECT_EQ(rec.kind, 12u);
        EvtOsConvert(&rec, &m_queue);
        std::vector<Ev> ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, 23u);
        // start, end, caret, composing, interim, runs, text bytes, run bytes, data bytes
        const std::vector<uint32_t> head = {0, 2, 1, 1, c.interim, 0, 6, 0, 6};
        for (uint32_t i = 0; i < head.size(); ++i) EXPECT_EQ(ev[0].Word(i), head[i]) << i;
        // 36 header bytes and 6 text bytes, for ab and its terminator.
        EXPECT_EQ(ev[0].bytes.size(), 42u);
        EXPECT_EQ(TextOf(ev[0]), L"ab");
        ImeResetForTest();
    }
}

// The layer keeps its own copy of the text and edits it as messages come. ab goes in at 1, between
// x and y, and gives xaby with the range 1 to 3. The result AB then replaces that range, leaving
// start and end both at 3, and the end message reports the same text once more.
TEST_F(ImeTest, CompositionAndResultEditTheCopyOfTheText) {
    S().comp[GCS_COMPSTR] = Wide(L"ab");
    S().cursor = 2;
    Start(kJapanese);
    const wchar_t text[] = L"xy";
    OsInputImeSetText(text, 3);
    OsInputImeSetSelection(1, 1, 1);
    Post(WM_IME_STARTCOMPOSITION, 0, 0);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
    S().comp[GCS_RESULTSTR] = Wide(L"AB");
    Post(WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
    Post(WM_IME_ENDCOMPOSITION, 0, 0);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(TextOf(ev[0]), L"xaby");
    EXPECT_EQ(ev[0].Word(0), 1u);
    EXPECT_EQ(ev[0].Word(1), 3u);
    EXPECT_EQ(ev[0].Word(2), 3u);
    EXPECT_EQ(ev[0].Word(3), 1u);
    EXPECT_EQ(TextOf(ev[1]), L"xABy");
    EXPECT_EQ(ev[1].Word(0), 3u);
    EXPECT_EQ(ev[1].Word(1), 3u);
    EXPECT_EQ(ev[1].Word(3), 0u);
    EXPECT_EQ(TextOf(ev[2]), L"xABy");

    // A selection beyond the text is held to its end.
    OsInputImeSetSelection(50, 40, 60);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(TextOf(ev[0]), L"xAByab");
    // All three positions fall back to 4, the length of xABy, so ab is added as 4 to 6.
    EXPECT_EQ(ev[0].Word(0), 4u);
    EXPECT_EQ(ev[0].Word(1), 6u);
}

TEST_F(ImeTest, JapaneseClausesGiveOneRunEach) {
    // The clause offsets 0, 2, 4, 5 cut abcde into three runs, each with the attribute of its
    // characters. The z in front moves them up by one: 1 to 3, 3 to 5 and 5 to 6. Attribute 9
    // comes out as 6.
    S().comp[GCS_COMPSTR] = Wide(L"abcde");
    S().comp[GCS_COMPATTR] = {1, 1, 3, 3, 9};
    S().comp[GCS_COMPCLAUSE] = Dwords({0, 2, 4, 5});
    Start(kJapanese);
    OsInputImeSetText(L"z", 1);
    OsInputImeSetSelection(1, 1, 1);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Word(5), 3u);
    EXPECT_EQ(ev[0].Word(7), 36u);
    EXPECT_EQ(RunsOf(ev[0]), (std::vector<uint32_t>{1, 3, 1, 3, 5, 3, 5, 6, 6}));

    // Clause offsets past the string end the runs there.
    S().comp[GCS_COMPCLAUSE] = Dwords({0, 2, 90, 100});
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_COMPATTR | GCS_COMPCLAUSE);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    // The second run ends at 5, the length of the string, which is 6 in the text; the third would
    // be empty and is dropped.
    EXPECT_EQ(RunsOf(ev[0]), (std::vector<uint32_t>{1, 3, 1, 3, 6, 3}));
}

TEST_F(ImeTest, NarrowEntryPointsStillGiveUtf16Characters) {
    // "a", hiragana A (two bytes in code page 932), "b"
    S().comp[GCS_COMPSTR] = Bytes(std::string("a\x82\xA0" "b"));
    S().cursor = 3; // bytes: after the double-byte character
    // Attributes and clause offsets count bytes as well, so the double-byte character has two
    // attributes and spans 1 to 3. In the event it is one character, 1 to 2, and the cursor at
    // byte 3 becomes 2.
    S().comp[GCS_COMPATTR] = {0, 1, 1, 2};
    S().comp[GCS_COMPCLAUSE] = Dwords({0, 1, 3, 4});
    Start(kJapanese, false);
    Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(TextOf(ev[0]), L"a\x3042" L"b");
    EXPECT_EQ(ev[0].Word(1), 3u);
    EXPECT_EQ(ev[0].Word(2), 2u);
    EXPECT_EQ(RunsOf(ev[0]), (std::vector<uint32_t>{0, 1, 0, 1, 2, 1, 2, 3, 2}));

    std::vector<std::string> narrow = {"\x82\xA0 x", "yz"};
    // 24 header bytes and two offsets make 32. The first string takes four bytes and a terminator,
    // so the second starts at 37.
    std::vector<uint32_t> head = {28, IME_CAND_READ, 2, 0, 0, 9, 32, 37};
    std::vector<uint8_t> list = Dwords(head);
    for (const std::string& s : narrow) {
        list.insert(list.end(), s.begin(), s.end());
        list.push_back(0);
    }
    const uint32_t size = static_cast<uint32_t>(list.size());
    std::memcpy(list.data(), &size, 4);
    S().candidates = list;
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Strings(32), (std::vector<std::wstring>{L"\x3042x", L"yz"}));
}

// The composition goes out as a reading event, and the composition event that follows has empty
// text, so the letters appear only once.
TEST_F(ImeTest, UnidentifiedTraditionalChineseShowsItsCompositionAsReading) {
    S().fileName = L"other.ime";
    S().comp[GCS_COMPSTR] = Wide(L"ab");
    Start(kTraditional);
    EXPECT_EQ(Post(WM_IME_COMPOSITION, 0, GCS_COMPSTR), 1);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].type, 20u);
    // Word 1 is the length of two characters, word 2 says there is no error position, and word 3
    // is 8 bytes, since each character takes a whole word.
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ev[0].Word(i), (std::vector<uint32_t>{1, 2, 0xFFFFFFFF, 8})[i]);
    EXPECT_EQ(ev[0].Word(4), static_cast<uint32_t>('a'));
    EXPECT_EQ(ev[0].Word(5), static_cast<uint32_t>('b'));
    EXPECT_EQ(ev[1].type, 23u);
    EXPECT_EQ(TextOf(ev[1]), L"");
}

TEST_F(ImeTest, StateRecordsFollowTheInputLanguage) {
    struct Case {
        // Open Korean with conversion 0 gives code 0, while open Japanese still gives 1 and turns
        // 0 when closed. For Chinese the high half of the code carries a further number, such as
        // 10 for 0xE01F0404.
        uint32_t layout;
        BOOL open;
        DWORD conversion;
        uint32_t code;
        uint32_t kind;
    } cases[] = {
        {0x04090409, TRUE, 1, 1, 0},           {kKorean, TRUE, 1, 1, 1},
        {kKorean, TRUE, 0, 0, 1},              {kJapanese, TRUE, 0, 1, 4},
        {kJapanese, FALSE, 1, 0, 4},           {kTraditional, TRUE, 1, 1 + (8u << 16), 2},
        {0xE01F0404, TRUE, 1, 1 + (10u << 16), 2}, {kSimplified, TRUE, 1, 1 + (6u << 16), 3},
    };
    Start(0x04090409);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        S().open = c.open;
        S().conversion = c.conversion;
        // Set before the message is posted, because the fake answers questions about the keyboard
        // layout from it.
        S().layout = c.layout;
        EXPECT_EQ(Post(WM_INPUTLANGCHANGE, 0, c.layout), 1);
        std::vector<Ev> ev = Events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].type, 19u);
        EXPECT_EQ(ev[0].Word(0), 0u);
        EXPECT_EQ(ev[0].Word(1), c.code);
        EXPECT_EQ(ev[0].Word(2), c.kind);
        EXPECT_EQ(ImeGetKind(), c.kind);
        uint32_t w1, w2;
        EvtGetTextInputState(&w1, &w2);
        EXPECT_EQ(w1, c.code);
    }
}

TEST_F(ImeTest, SimplifiedChineseIdentification) {
    struct Case {
        // File names match without regard to case. A known file counts only with its known
        // version, 5.3 here and not 5.4, and not when the version cannot be read. An unknown file
        // counts even at version 9.9 once it has a reading entry.
        const char* name;
        uint32_t layout;
        const wchar_t* file;
        bool readingEntry;
        uint32_t versionMs;
        bool readable;
        bool identified;
        uint32_t subMode;
    } cases[] = {
        {"known file and version", kSimplified, L"msscipya.ime", false, 0x00050003, true, true, 6},
        {"known file, other version", kSimplified, L"MSSCIPYA.IME", false, 0x00050004, true, false, 6},
        {"unknown file without reading entry", kSimplified, L"other.ime", false, 0x00050003, true, false, 6},
        {"unknown file with reading entry", kSimplified, L"other.ime", true, 0x00090009, true, true, 6},
        {"version unreadable", kSimplified, L"MSSCIPYA.IME", false, 0x00050003, false, false, 6},
        {"sub-id from the file name", 0xE0210804, L"WINABC.IME", true, 0x00010000, true, true, 4},
        {"sub-id 33 from the file name", 0xE0220804, L"pyjj4.ime", true, 0x00010000, true, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S().fileName = c.file;
        S().hasReadingEntry = c.readingEntry;
        S().versionMs = c.versionMs;
        S().fileVersionReadable = c.readable;
        S().candidates = CandidateList(Numbered(3), 1, 0, 9);
        Start(c.layout);
        Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
        // Brings out a state event whose word 1 holds the sub-mode in its high half: 6 gives
        // 0x00060001.
        Post(WM_IME_NOTIFY, IMN_SETCONVERSIONMODE, 0);
        std::vector<Ev> ev = Events();
        ASSERT_EQ(ev.size(), 2u);
        // Identified methods show their selection and list in a column.
        EXPECT_EQ(ev[0].Word(3), c.identified ? 1u : 0xFFFFFFFFu);
        EXPECT_EQ(ev[0].Word(0), c.identified ? 0u : 1u);
        EXPECT_EQ(ev[1].Word(1), 1u + (c.subMode << 16));
        ImeResetForTest();
    }
}

TEST_F(ImeTest, IdentifiedSimplifiedChinesePagesByTextLength) {
    S().fileName = L"MSSCIPYA.IME";
    S().versionMs = 0x00050003;
    // Lengths 4, 4 | 3, 3, 3 | 9 | 2
    S().candidates = CandidateList({L"aaaa", L"bbbb", L"ccc", L"ddd", L"eee", L"fffffffff", L"gg"}, 3, 0, 9);
    Start(kSimplified);
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    // Selection 3 is ddd, on the page that starts at index 2. The page size of 9 stated by the
    // list plays no part; the lengths of the strings put three on this page.
    EXPECT_EQ(ev[0].Word(4), 2u); // first shown
    EXPECT_EQ(ev[0].Word(5), 3u); // page size
    EXPECT_EQ(ev[0].Strings(32), (std::vector<std::wstring>{L"ccc", L"ddd", L"eee"}));
}

TEST_F(ImeTest, ReadingStringFromTheMethodsOwnEntry) {
    S().fileName = L"other.ime";
    S().hasReadingEntry = true;
    S().versionMs = 0x00070000;
    S().reading = L"xyz";
    S().readingError = 1;
    Start(kTraditional);
    // Any version of a method with the entry is identified; only the known versions have
    // their notices filtered (version 4: lparam 1 and 2).
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_PRIVATE, 1), 0);
    std::vector<Ev> first = Events();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].type, 20u);
    EXPECT_EQ(first[0].Word(2), 1u);
    S().fileName = L"TINTLGNT.IME";
    S().versionMs = 0x00040002;
    // The language change makes the layer look at the file name and version again; the state event
    // it causes is thrown away by the next call.
    Post(WM_INPUTLANGCHANGE, 0, 0xE0090404);
    Events();
    // Returning 1 keeps the notice from going further, yet a reading event is queued either way:
    // three in all, for lparam 1, 3 and 2.
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_PRIVATE, 1), 1);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_PRIVATE, 3), 0);
    S().readingError = 7;
    S().readingVertical = TRUE;
    Post(WM_IME_NOTIFY, IMN_PRIVATE, 2);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 3u);
    for (const Ev& e : ev) EXPECT_EQ(e.type, 20u);
    // Word 0 is 1 for a horizontal reading and 0 for a vertical one, as the third event shows.
    EXPECT_EQ(ev[0].Word(0), 1u);
    EXPECT_EQ(ev[0].Word(1), 3u);
    EXPECT_EQ(ev[0].Word(2), 1u);
    // Three characters at one word each; they start at word 4, so word 5 is y.
    EXPECT_EQ(ev[0].Word(3), 12u);
    EXPECT_EQ(ev[0].Word(5), static_cast<uint32_t>('y'));
    EXPECT_EQ(ev[2].Word(0), 0u);
    EXPECT_EQ(ev[2].Word(2), 0xFFFFFFFFu); // an error index past the string
}

TEST_F(ImeTest, ReadingStringFromPrivateDataIsHeldToItsRoom) {
    // Traditional Chinese 5.1: private word 1 -> block, its word 6 -> reading block with the
    // string at byte 64 and length and error at 96 and 100.
    std::vector<uint8_t> reading(128, 0);
    // Sixteen characters, a to p, fill all the room from byte 64 to 96 and leave none for a
    // terminator. The length of 40 written below is more than fits, so the event must stop at 16.
    for (int i = 0; i < 16; ++i) {
        const wchar_t ch = static_cast<wchar_t>(L'a' + i);
        std::memcpy(reading.data() + 64 + 2 * i, &ch, 2);
    }
    const uint32_t length = 40, error = 2;
    std::memcpy(reading.data() + 96, &length, 4);
    std::memcpy(reading.data() + 100, &error, 4);
    std::vector<uintptr_t> middle(8, 0);
    middle[6] = reinterpret_cast<uintptr_t>(reading.data());
    std::vector<uintptr_t> priv(2, 0);
    priv[1] = reinterpret_cast<uintptr_t>(middle.data());
    S().privateData.resize(priv.size() * sizeof(uintptr_t));
    // Copies raw pointers, so reading and middle must stay alive and unmoved for as long as the
    // layer may follow them.
    std::memcpy(S().privateData.data(), priv.data(), S().privateData.size());
    S().fileName = L"MSTCIPHA.IME";
    S().versionMs = 0x00050001;
    S().keyboardMapping = 0x24;
    Start(kTraditional);
    EXPECT_EQ(Post(WM_IME_NOTIFY, IMN_PRIVATE, 16), 1);
    std::vector<Ev> ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Word(0), 1u);  // keyboard mapping 0x24 on version 5.1
    EXPECT_EQ(ev[0].Word(1), 16u); // the room between string and length field
    EXPECT_EQ(ev[0].Word(2), 2u);
    // Characters begin at word 4, so this is the last of the sixteen, a + 15.
    EXPECT_EQ(ev[0].Word(4 + 15), static_cast<uint32_t>('p'));

    // No reading while a candidate list is open.
    S().candidates = CandidateList(Numbered(3), 0, 0, 9);
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    Post(WM_IME_NOTIFY, IMN_PRIVATE, 16);
    ev = Events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].type, 17u);
}

TEST_F(ImeTest, KeysTheMethodKeepsAreNotDispatched) {
    struct Case {
        // Modifiers matter in both directions: 0x71 is kept alone but not with Ctrl, 0x76 with
        // Ctrl but not with Shift, and 0x79 not with both.
        UINT key;
        bool ctrl;
        bool shift;
        uint32_t kept;
    } cases[] = {
        {0x71, false, false, 1}, {0x75, false, true, 1}, {0x7B, true, false, 1}, {0x76, true, false, 1},
        {0x38, true, false, 0},  {0x59, true, false, 0}, {0x20, true, false, 0}, {0x2E, true, false, 0},
        {0x76, false, true, 0},  {0x79, true, true, 0},  {0x71, true, false, 0}, {0x41, false, false, 0},
    };
    Start(kJapanese);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        S().virtualKey = c.key;
        S().keys[VK_CONTROL] = c.ctrl ? static_cast<SHORT>(0x8000) : 0;
        S().keys[VK_SHIFT] = c.shift ? static_cast<SHORT>(0x8000) : 0;
        // Goes to this thread's own queue, where ImeGetMessage picks it up. VK_PROCESSKEY hides
        // the real key, which the fake supplies through virtualKey.
        ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_PROCESSKEY, 1));
        MSG msg{};
        uint32_t noDispatch = 9;
        ASSERT_EQ(ImeGetMessage(&msg, &noDispatch), 1);
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(noDispatch, c.kept);
    }
    // Other messages are always dispatched.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 0x71, 1));
    MSG msg{};
    uint32_t noDispatch = 9;
    // The fake still answers with a key that was kept above, but this message does not carry
    // VK_PROCESSKEY, so it is dispatched.
    S().virtualKey = 0x71;
    ASSERT_EQ(ImeGetMessage(&msg, &noDispatch), 1);
    EXPECT_EQ(noDispatch, 0u);
}

TEST_F(ImeTest, CommandsReachTheMethod) {
    Start(kJapanese);
    ImeCloseCandidates(0);
    ImeSelectCandidate(0, 4);
    ImeSelectCandidatePage(0, 9);
    ImeCancelComposition();
    ImeCompleteComposition();
    // Each row is action, index, value. The page command sends two notices, the selection of
    // candidate 9 and then the page start at 9. Cancel and complete share action 0x15 and differ
    // in the index, 4 and 1.
    EXPECT_EQ(S().notifies, (std::vector<std::vector<DWORD>>{{0x11, 0, 0}, {0x12, 0, 4}, {0x12, 0, 9},
                                                             {0x16, 0, 9}, {0x15, 4, 0}, {0x15, 1, 0}}));
    OsInputPressPageDown();
    OsInputPressPageUp();
    EXPECT_EQ(S().injectedKeys, (std::vector<BYTE>{0x22, 0x21}));
    // Enabling attaches the program's own context; disabling attaches none.
    S().associated.clear();
    ImeDisable();
    ImeEnable();
    ASSERT_EQ(S().associated.size(), 2u);
    EXPECT_EQ(S().associated[0], nullptr);
    EXPECT_NE(S().associated[1], nullptr);
}

TEST_F(ImeTest, UnreadRecordsGiveBackTheirBlocks) {
    S().candidates = CandidateList(Numbered(12), 0, 0, 9);
    S().comp[GCS_COMPSTR] = Wide(L"ab");
    Start(kJapanese);
    Post(WM_IME_NOTIFY, IMN_OPENCANDIDATE, 1);
    ImeTextStoreHostForTest()->readingClose();
    const wchar_t r[] = L"abc";
    ImeTextStoreHostForTest()->reading(1, r, 3, -1);
    // Only the candidate list and the reading carry a block; the closing of the reading adds none.
    EXPECT_EQ(OsInputBlockCount(), 2u);
    // Unread at the second compaction after the frame that queued them.
    OsInputCompact(nullptr);
    OsInputCompact(nullptr);
    OsInputCompact(nullptr);
    // Dropping a record has to free its block too, else the memory would stay with nobody left to
    // take it.
    EXPECT_EQ(OsInputBlockCount(), 0u);
    EXPECT_EQ(OsInputQueueBytes(), 0u);
    // A token that is not live, or was taken already, gives nothing.
    EXPECT_EQ(OsInputBlockTake(1), nullptr);
    void* block = MemAlloc(8, 0, "test", __LINE__);
    uint32_t token = OsInputBlockAttach(block);
    // Taking a block gives it to the caller, who frees it; the token is dead from then on.
    EXPECT_EQ(OsInputBlockTake(token), block);
    EXPECT_EQ(OsInputBlockTake(token), nullptr);
    MemFree(block);
}

TEST_F(ImeTest, SimplifiedChineseCharactersAreRepostedForTyping) {
    // The plain case for a repost is an open, unidentified method with no Shift held. Sub-id 4
    // with Caps Lock is reposted even when closed. A star is left alone when it comes from the
    // keypad; a keypad digit is left alone for sub-id 5 but not for 4.
    struct Case {
        const char* name;
        uint32_t layout;
        const wchar_t* file;
        uint32_t ch;
        int keyDown; // a key held while the character comes, 0 for none
        BOOL open;
        DWORD conversion;
        bool caps;
        bool reposted;
    } cases[] = {
        {"open method", 0xE0010804, L"x.ime", 'a', 0, TRUE, 1, false, true},
        {"Shift held", 0xE0010804, L"x.ime", 'a', VK_SHIFT, TRUE, 1, false, false},
        {"closed method", 0xE0010804, L"x.ime", 'a', 0, FALSE, 1, false, false},
        {"conversion mode 0x500", 0xE0010804, L"x.ime", 'a', 0, TRUE, 0x500, false, false},
        {"sub-id 4 with Caps Lock, closed", 0xE0040804, L"x.ime", 'a', 0, FALSE, 1, true, true},
        {"sub-id 4, keypad star", 0xE0040804, L"x.ime", '*', VK_MULTIPLY, TRUE, 1, false, false},
        {"sub-id 4, main star", 0xE0040804, L"x.ime", '*', 0, TRUE, 1, false, true},
        {"sub-id 5, keypad digit", 0xE0050804, L"x.ime", '3', VK_NUMPAD3, TRUE, 1, false, false},
        {"sub-id 4, keypad digit", 0xE0040804, L"x.ime", '3', VK_NUMPAD3, TRUE, 1, false, true},
        {"sub-id 33", 0xE0210804, L"pyjj4.ime", 'a', 0, TRUE, 1, false, false},
        {"not an IMM method", 0x08040804, L"x.ime", 'a', 0, TRUE, 1, false, false},
        {"identified method", 0xE0010804, L"MSSCIPYA.IME", 'a', 0, TRUE, 1, false, false},
        {"Japanese", 0xE0010411, L"x.ime", 'a', 0, TRUE, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S().fileName = c.file;
        S().versionMs = 0x00050003;
        S().open = c.open;
        S().conversion = c.conversion;
        S().keys.clear();
        if (c.keyDown) S().keys[c.keyDown] = static_cast<SHORT>(0x8000);
        // The low bit is the toggle state, as GetKeyState gives it; the high bit in the line above
        // means held down.
        if (c.caps) S().keys[VK_CAPITAL] = 1;
        Start(c.layout);
        EXPECT_EQ(Post(WM_CHAR, c.ch, 1), 0);
        std::vector<Ev> ev = Events();
        uint32_t typed = 0, reposted = 0;
        for (const Ev& e : ev) {
            // Event 3 is the typed character itself, which comes once in every case; event 18 is
            // the extra repost.
            typed += e.type == 3;
            reposted += e.type == 18 && e.Word(0) == c.ch;
        }
        EXPECT_EQ(typed, 1u);
        EXPECT_EQ(reposted, c.reposted ? 1u : 0u);
        ImeResetForTest();
    }
}

TEST_F(ImeTest, ToolbarIsHiddenWithoutTheFrameworkAndRestored) {
    S().toolbarState = 1;
    Start(kJapanese);
    EXPECT_EQ(S().textServicesDisabled, 1);
    ImeDeactivate();
    ImeActivate();
    ImeShutdown();
    // Starting hides, deactivating restores state 1, activating hides again and the shutdown
    // restores: hence two pairs.
    EXPECT_EQ(S().toolbar, (std::vector<uint32_t>{0x100, 1, 0x100, 1}));
    // A toolbar that was not showing is put back at once and not touched again.
    S().toolbar.clear();
    S().toolbarState = 4;
    Start(kJapanese);
    ImeShutdown();
    EXPECT_EQ(S().toolbar, (std::vector<uint32_t>{0x100, 4}));
}

// The destroyed game window gets its own input context back and the layer forgets it: the
// shutdown afterwards leaves the gone window alone. Another window's destruction changes nothing.
TEST_F(ImeTest, ADestroyedWindowIsDetachedWithItsOwnContextBack) {
    Start(kJapanese);
    // The value the fake gives as the former context when one is attached; it is what the window
    // must get back.
    const HIMC saved = reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x9ABC));
    const size_t attached = S().associated.size();
    ImeDetachWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(0x2000)));
    EXPECT_EQ(S().associated.size(), attached) << "another window is not the game window";
    ImeDetachWindow(reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000)));
    // Starting attached null and then the created context 0x5678; detaching adds the saved one.
    EXPECT_EQ(S().associated, (std::vector<HIMC>{nullptr, reinterpret_cast<HIMC>(static_cast<uintptr_t>(0x5678)),
                                                 saved}));
    ImeShutdown();
    EXPECT_EQ(S().associated.size(), attached + 1) << "the shutdown touched the destroyed window";
}
