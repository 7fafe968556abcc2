// The process-wide chat units: the filter's user lists, the 512-line log with whispers,
// results, stored-message notices and dumps, and the edit line's support.
#include "tests/Svc/SvcKit.h"
#include "tests/support/HvTempDir.h"

#include "Base/rtl/File.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Os/OsPath.h"
#include "Text/TextApi.h"
#include "Core/PrTest.h"

#include <windows.h>

using namespace svctest;

namespace {

// Writes a file's bytes and gives it the write time (100-ns units since 1601).
void WriteFile(const std::wstring& path, const std::string& bytes, uint64_t time) {
    // The file is written and closed first and only then stamped: writing to it after the stamp
    // would move its write time off the value a test asked for.
    int error = 0;
    HFile f = FileOpen(path.c_str(), 2, &error);
    // An ASSERT in a void helper leaves only the helper. The calling test runs on, so its later
    // expectations fail as well.
    ASSERT_NE(HFile::None, f);
    ASSERT_EQ(1, FileWriteAll(f, bytes.data(), uint32_t(bytes.size())));
    ASSERT_EQ(1, FileFinishWrites(f));
    HandleClose(f);
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // FILETIME holds the low half first, so the 64-bit time is split into its low and high 32 bits
    // in that order.
    FILETIME ft{DWORD(time), DWORD(time >> 32)};
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);
}

// A file that can't be opened gives "(missing)" while an empty one gives "", so a test can tell a
// dump that was never written from one with no content.
std::string ReadBytes(const std::wstring& path) {
    int error = 0;
    HFile f = FileOpen(path.c_str(), 1, &error);
    if (f == HFile::None) return "(missing)";
    uint32_t size = 0;
    std::string out;
    // The data is copied into the string before FileReleaseData gives the buffer back, and the
    // handle is closed only after that.
    if (const void* data = FileReadAll(f, &size)) {
        out.assign(static_cast<const char*>(data), size);
        FileReleaseData(f, data);
    }
    HandleClose(f);
    return out;
}

// Delivers a connection-client event to a handler of event type 35.
void Deliver(EvtHandler handler, uint32_t code, const std::string& data) {
    // The payload is a GcPostedHeader followed directly by the data, and the header's last field
    // is the data's length in bytes without the header. The message's own size covers both.
    std::string payload(sizeof(GcPostedHeader), '\0');
    const GcPostedHeader h{code, 0, uint32_t(data.size())};
    std::memcpy(&payload[0], &h, sizeof h);
    payload += data;
    uint32_t stop = 0;
    EvtMessage msg{0, 35, uint32_t(payload.size()), &stop, nullptr};
    handler(&msg, payload.data());
}

// Builds a fixed-width field of 16-bit units, low byte first. Short strings are padded with zeros
// and long ones cut: Units(L"Hi", 3) gives 48 00 69 00 00 00. A string that fills the field has no
// terminator.
std::string Units(const std::wstring& s, size_t units) {
    std::string out(2 * units, '\0');
    for (size_t i = 0; i < s.size() && i < units; ++i) {
        out[2 * i] = char(s[i] & 0xFF);
        out[2 * i + 1] = char(s[i] >> 8);
    }
    return out;
}

// Event 45: {value, name of 20 units, text with its terminator}.
std::string WhisperRecord(const std::wstring& name, const std::wstring& text, uint32_t value = 0) {
    // The text field is one unit longer than the text, so the padding in Units supplies the
    // terminator. For "hello" the record has 4 + 40 + 12 = 56 bytes.
    std::string out(4, '\0');
    std::memcpy(&out[0], &value, 4);
    out += Units(name, 20) + Units(text, text.size() + 1);
    return out;
}

std::string Word(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// A null result becomes a visible "(null)", because constructing a std::wstring from a null
// pointer is undefined.
std::wstring Coded(CodedString s) { return s ? s : L"(null)"; }

// The preferences, loaded from a file of the test's folder without timers or devices.
void StartPrefs(const std::wstring& file) {
    // The services take a raw pointer to the path, so the string is static and stays alive after
    // this function returns, until the next call replaces it.
    static std::wstring s_file;
    s_file = file;
    // What an earlier test loaded is dropped before the services change. PrLoad comes last because
    // it must run with the new services and path in place.
    PrUnload();
    PrServices s{};
    s.isPlayback = [] { return 0; };
    s.timerAdd = [](uint32_t, float) {};
    s.timerRemove = [](uint32_t) {};
    s.keyInstall = [](uint32_t, const uint32_t*) {};
    s.queryAdapter = [](uint32_t* caps, uint32_t* memory) {
        *caps = 0;
        *memory = 0;
        return 0;
    };
    s.deviceProperty = [](uint32_t) { return 0u; };
    s.localFile = s_file.c_str();
    PrSetServices(&s);
    PrLoad();
}

// Fixture for chat state that outlives a single test: both SetUp and TearDown reset it. The
// preferences, ChatFilter.ini and the ChatDumps folder all live under m_tmp, and chat lines,
// candidate lists and sounds are recorded for the tests to compare.
class ChatTest : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        ChatTestSetUserDir(m_tmp.Root().c_str());
        SvcTestResetChat();
        m_fake = new SvcFakeNeighbours();
        // Sounds are not played. Their flags are kept in call order, so the size of m_sounds is
        // the number of sounds asked for.
        m_fake->On<kSvcN_SndPlay>([this](const wchar_t*, uint32_t flags) -> SvcSound {
            m_sounds.push_back(flags);
            return 0;
        });
        SvcTestClearFriends();
        StartPrefs(m_tmp.Path(L"prefs.ini"));
        ChatCreate();
        // The watcher copies the text while the notification runs, so a test compares the note's
        // own string and not a pointer into the sender's data.
        Rec().Watch(kUiChatLine, 1, [](intptr_t first, intptr_t, SvcNote& note) {
            note.text = reinterpret_cast<const CommCliChatLine*>(first)->text;
        });
        // The list holds several names, each ended by a zero. It is assigned with its count,
        // because a plain C-string copy would stop after the first name.
        Rec().Watch(kUiChatCandidates, 3, [](intptr_t first, intptr_t, SvcNote& note) {
            const auto* a = reinterpret_cast<const ChatCandidateArray*>(first);
            note.text.assign(a->data, a->count);
        });
    }
    // Undoes SetUp while the fake neighbours still exist: preferences are unloaded before their
    // services go, and the fake is deleted only after chat has been reset. The base fixture goes
    // last.
    void TearDown() override {
        ChatDisableWhisperNames();
        PrUnload();
        PrSetServices(nullptr);
        SvcTestClearFriends();
        ChatTestSetRelogin(nullptr);
        SvcTestResetChat();
        ChatTestSetUserDir(nullptr);
        delete m_fake;
        SvcFixture::TearDown();
    }
    std::wstring Ini() const { return m_tmp.Path(L"ChatFilter.ini"); }
    // The file's write time is `second` seconds after the test clock's date.
    void WriteIni(const std::string& body, uint64_t second) {
        // File times count 100-ns units, so one second is 10,000,000 of them. Giving the time
        // explicitly makes "newer" and "same time" exact, whatever the real clock says.
        WriteFile(Ini(), "[ChatFilter]\r\n" + body, kSvcTestFileTime + second * 10000000ull);
    }
    // ChatFilterApply edits its buffer in place, so the text is copied into a writable,
    // zero-terminated one. The result is read up to the first zero, which is why a suppressed
    // message comes back as "".
    static std::wstring Filter(const std::wstring& s, uint32_t level = 0) {
        std::vector<wchar_t> text(s.begin(), s.end());
        text.push_back(0);
        ChatFilterApply(text.data(), level);
        return text.data();
    }
    // Moves the test clock to an absolute time. The difference is unsigned, so a time earlier than
    // the current one would wrap into a huge step; calls within a test must go forward.
    void At(uint32_t ms) { TimeAdvance(ms - TimeGetMs()); }
    // Returns the chat lines noted since the last Rec().Clear(), so counts add up within a test.
    // The number in each pair is the line's channel: 14 for whispers, 10 for results and dump
    // notices.
    std::vector<std::pair<uint32_t, std::wstring>> Lines() {
        std::vector<std::pair<uint32_t, std::wstring>> out;
        for (auto& n : Rec().Notes())
            if (n.code == kUiChatLine) out.emplace_back(n.words[0], n.text);
        return out;
    }
    static void Whisper(const std::wstring& name, const std::wstring& text) {
        Deliver(&ChatLogOnConnectionEvent, 45, WhisperRecord(name, text));
    }
    // The line expected for a whisper. After the text id the arguments come as a tag followed by
    // its value, and a tag of 0 ends them.
    static std::wstring WhisperText(const std::wstring& name, const std::wstring& text) {
        return Coded(TextEncodeParams(1645, 7u, name.c_str(), 8u, text.c_str(), 0u));
    }

    HvTempDir m_tmp;
    SvcFakeNeighbours* m_fake = nullptr;
    std::vector<uint32_t> m_sounds;
};

// ---- Filter ------------------------------------------------------------------------------------

TEST_F(ChatTest, UserListsCensorAndSuppress) {
    // The entries mix upper and lower case in their values on purpose: "censor,WORD" must work
    // like "Censor,Word". The Word part limits a match to whole words, and without it "darn" also
    // matches inside "darned", leaving "----ed".
    WriteIni("darn=Censor\r\nheck=censor,WORD\r\nblorp=Suppress\r\nwibble=Other\r\nfudge=\r\nzonk=Suppress,Word\r\n", 1);
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"Darn it, DARN, darned", L"---- it, ----, ----ed"}, // every occurrence, any ASCII case
        {L"hecked heck.", L"hecked ----."},                    // whole word: the period stays
        {L"heckheck heck", L"heckheck ----"},                  // a failed test moves on
        {L"heck", L"----"},
        {L"say blorpish things darn", L""},                    // suppressed: no censoring after
        {L"zonked out", L"zonked out"},
        {L"\"zonk\"", L""},
        {L"wibble", L"wibble"},                                // neither Censor nor Suppress
        {L"oh fudgey", L"oh -----y"},                          // no value: censor anywhere
        {L"", L""},
    };
    for (const Case& c : cases) {
        // The same result is expected at both levels: the user's lists apply whichever of the two
        // the caller passes.
        EXPECT_EQ(c.out, Filter(c.in, 0)) << "level 0: " << std::string(c.in, c.in + std::wcslen(c.in));
        EXPECT_EQ(c.out, Filter(c.in, 2)) << "level 2";
    }
}

TEST_F(ChatTest, UserFileIsLookedAtOnceASecondAndReadWhenNewer) {
    At(10000);
    // Missing: looked for at every call.
    EXPECT_EQ(L"darn", Filter(L"darn"));
    // The file appears at the same millisecond as the failed look above and is still picked up,
    // because a missing file doesn't start the one-second wait.
    WriteIni("darn=Censor\r\n", 5);
    EXPECT_EQ(L"----", Filter(L"darn"));
    // A newer file is not looked at within the second.
    WriteIni("darn=Censor\r\nheck=Censor\r\n", 6);
    // The last look was at 10000, so 10999 is 999 ms later and still too early. At 11000 the full
    // second has passed and the file is read.
    At(10999);
    EXPECT_EQ(L"heck", Filter(L"heck"));
    At(11000);
    EXPECT_EQ(L"----", Filter(L"heck"));
    // Same time: not read again.
    WriteIni("gosh=Censor\r\n", 6);
    // The content differs but the write time doesn't, and only the time decides. "gosh" therefore
    // passes and the old "heck" entry still censors.
    At(13000);
    EXPECT_EQ(L"gosh", Filter(L"gosh"));
    EXPECT_EQ(L"----", Filter(L"heck"));
    // Deleted: the lists stay in force.
    ASSERT_TRUE(PathDeleteFile(Ini().c_str()));
    At(20000);
    EXPECT_EQ(L"----", Filter(L"heck"));
}

TEST_F(ChatTest, OversizedUserFileGivesEmptyLists) {
    std::string body = "darn=Censor\r\n";
    // The filler alone is as long as the limit, so the whole file is over it. The valid "darn"
    // entry stands in front to show that the file is refused as a whole and not read up to the
    // limit.
    body += "; " + std::string(kChatFilterMaxFileBytes, 'x') + "\r\n";
    WriteIni(body, 1);
    SvcLog log;
    EXPECT_EQ(L"darn", Filter(L"darn"));
    EXPECT_GE(log.Problems(L"too large"), 1u);
}

// ---- Log ---------------------------------------------------------------------------------------

TEST_F(ChatTest, RingKeepsTheLast512Lines) {
    for (uint32_t i = 1; i <= 513; ++i) ChatLogAddLine((L"line " + std::to_wstring(i)).c_str(), i % 2 ? 0 : 20);
    ChatLogAddLine(L"error", 7);
    uint32_t cursor = 0, channel = 99;
    uint64_t time = 1;
    // A cursor of 0 starts at the oldest line and each call moves it on by one. The odd starting
    // values of channel and time show that the call overwrites both.
    const wchar_t* first = ChatLogNextLine(&cursor, &channel, &time);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(L"line 2", std::wstring(first));
    EXPECT_EQ(20u, channel);
    EXPECT_EQ(kSvcTestFileTime, time);
    uint32_t n = 1;
    std::wstring last;
    while (const wchar_t* l = ChatLogNextLine(&cursor, &channel, &time)) {
        last = l;
        ++n;
    }
    EXPECT_EQ(512u, n);
    EXPECT_EQ(L"line 513", last);
    // The call that finds no more lines returns null and also resets the channel and the time,
    // while the cursor stays at the number of lines.
    EXPECT_EQ(kChatChannelNone, channel);
    EXPECT_EQ(0u, time);
    EXPECT_EQ(512u, cursor);
}

TEST_F(ChatTest, ChannelFlags) {
    // Pairs of a channel and the preference flag that hides it. A flag of 0 means that no
    // preference governs the channel, which is also the answer for the out-of-range 200.
    const uint32_t flags[][2] = {{0, 4}, {1, 9}, {2, 0}, {3, 8}, {6, 6}, {7, 0}, {9, 7}, {11, 9}, {12, 10}, {14, 0}, {15, 0}, {200, 0}};
    for (auto& f : flags) EXPECT_EQ(f[1], ChatLogChannelFlag(f[0])) << f[0];
    const uint32_t saved = PrGetFlag(8);
    // Flag 8 belongs to channel 3 in the table above, so setting it hides that channel. Channel 2
    // has no flag and stays visible.
    PrSetFlag(8, 1);
    EXPECT_EQ(1u, ChatLogIsChannelHidden(3));
    EXPECT_EQ(0u, ChatLogIsChannelHidden(2));
    EXPECT_EQ(0u, ChatLogIsChannelHidden(99));
    PrSetFlag(8, 0);
    EXPECT_EQ(0u, ChatLogIsChannelHidden(3));
    PrSetFlag(8, saved);
}

TEST_F(ChatTest, WhispersWaitForReadiness) {
    Whisper(L"Orla Venn", L"hello");
    Whisper(L"Bram", L"second");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(m_sounds.empty());
    EXPECT_EQ(2u, ChatLogPendingWhisperCount());
    // Becoming ready shows the waiting whispers in the order they arrived. Each plays its own
    // sound, since the two come from different senders.
    ChatLogSetReady(1);
    const auto lines = Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(14u, lines[0].first);
    EXPECT_EQ(WhisperText(L"Orla Venn", L"hello"), lines[0].second);
    EXPECT_EQ(WhisperText(L"Bram", L"second"), lines[1].second);
    EXPECT_EQ((std::vector<uint32_t>{0x40, 0x40}), m_sounds);
    EXPECT_EQ(0u, ChatLogPendingWhisperCount());
    // Ready: shown at once.
    Whisper(L"Bram", L"third");
    EXPECT_EQ(3u, Lines().size());
}

TEST_F(ChatTest, WhisperSoundMarksANewOrQuietSender) {
    ChatLogSetReady(1);
    At(1000);
    Whisper(L"Orla", L"a");
    // 179,999 ms after the first whisper is 1 ms short of the quiet time, so there is no sound.
    // The third comes a full 180,000 ms after the second and sounds again.
    At(1000 + 179999);
    Whisper(L"Orla", L"b");
    EXPECT_EQ(1u, m_sounds.size());
    At(1000 + 179999 + 180000);
    Whisper(L"Orla", L"c");
    EXPECT_EQ(2u, m_sounds.size());
    // The quiet time is kept for each sender: Bram is new and sounds at once, in the same
    // millisecond as Orla's last whisper.
    Whisper(L"Bram", L"d");
    EXPECT_EQ(3u, m_sounds.size());
}

TEST_F(ChatTest, StrangersRefusedUnderPreference85) {
    ChatLogSetReady(1);
    PrSetFlag(85, 1);
    // The first argument sets how the entry is treated: 1 may whisper, 4 only while that player is
    // the trade partner, and 2 may not. Whispers carry the last argument, the character name, and
    // not the account name.
    FriendTableAdd(1, 1, L"acct1", L"Pal");
    FriendTableAdd(4, 1, L"acct4", L"Trader");
    FriendTableAdd(2, 1, L"acct2", L"Blocked");
    struct Case {
        const wchar_t* name;
        bool partner;
        bool shown;
    };
    const Case cases[] = {
        {L"Stranger", false, false}, {L"Pal", false, true},     {L"Trader", false, false},
        {L"Trader", true, true},     {L"Blocked", false, false},
    };
    for (const Case& c : cases) {
        // The notes are cleared for each case because Lines() adds up, and the trade partner is
        // set again each time so that one case can't let the next one through.
        Rec().Clear();
        TradeCliSetPartnerName(c.partner ? c.name : nullptr);
        Whisper(c.name, L"hi");
        EXPECT_EQ(c.shown ? 1u : 0u, Lines().size()) << std::string(c.name, c.name + std::wcslen(c.name));
    }
    TradeCliSetPartnerName(nullptr);
    PrSetFlag(85, 0);
    Rec().Clear();
    Whisper(L"Stranger", L"hi");
    EXPECT_EQ(1u, Lines().size());
}

// Players 5 (flag bit 0 set) and 6 (clear) in the own party, with their names.
void OwnPartyOfNamedPlayers() {
    // The names are set before the party messages arrive. All of these messages name party 3, and
    // the 461 ones, which add a player with its flag word, come between 468 and 469. Player 5 has
    // a suffix so that a test can tell the raw name from the base name.
    CharCliPlayerAt(5, "test")->rawName = L"Orla Venn (2)";
    CharCliPlayerAt(6, "test")->rawName = L"Bram";
    SvcMsg(468).U(3).Deliver();
    SvcMsg(461).U(3).U(5).U(1).Deliver();
    SvcMsg(461).U(3).U(6).U(0).Deliver();
    SvcMsg(469).U(3).Deliver();
    SvcMsg(436).U(3).U(1).Deliver();
}

TEST_F(ChatTest, PartyMembersMayWhisperAndAreCandidates) {
    OwnPartyOfNamedPlayers();
    ChatLogSetReady(1);
    // No friends are entered here, so with preference 85 on only party membership can let a
    // whisper through. It is matched on the full raw name, suffix included.
    PrSetFlag(85, 1);
    Whisper(L"Bram", L"hi");
    EXPECT_EQ(1u, Lines().size());
    Whisper(L"Orla Venn (2)", L"hi");
    EXPECT_EQ(2u, Lines().size());
    Whisper(L"Stranger", L"hi");
    EXPECT_EQ(2u, Lines().size());
    // Recording was off during the whispers: the only candidate is the flagged member's base name.
    ChatEnableWhisperNames();
    std::vector<wchar_t> copy;
    ChatGetCandidates(&copy);
    const std::wstring want = Coded(TextEncodeParams(8, 7u, L"Orla Venn", 0u)) + L'\0';
    EXPECT_EQ(want, std::wstring(copy.begin(), copy.end()));
}

TEST_F(ChatTest, FilteredWhispersVanish) {
    WriteIni("blorp=Suppress\r\ndarn=Censor\r\n", 1);
    ChatLogSetReady(1);
    // Suppression looks at the sender's name as well as the text: "Blorpman" contains "blorp".
    // Such a whisper leaves neither a line nor a sound.
    Whisper(L"Blorpman", L"hi");
    Whisper(L"Orla", L"blorp");
    EXPECT_TRUE(Lines().empty());
    EXPECT_TRUE(m_sounds.empty());
    // A censored name is shown as sent; the text censored.
    Whisper(L"Darnell", L"darn");
    ASSERT_EQ(1u, Lines().size());
    EXPECT_EQ(WhisperText(L"Darnell", L"----"), Lines()[0].second);
}

TEST_F(ChatTest, MalformedWhispersAndCapsAreLogged) {
    SvcLog log;
    // Ten bytes are fewer than the 44 that the value and the name take up, so the record is
    // refused before any text is looked at.
    Deliver(&ChatLogOnConnectionEvent, 45, std::string(10, 'x'));
    std::string unterminated = WhisperRecord(L"Orla", L"ab");
    unterminated.resize(unterminated.size() - 2);
    // The literal is appended as a C string, so only 'c' is added. Together with the 'd' below it
    // forms the unit 0x6463, which leaves the record at its full 50 bytes but with a last unit
    // that isn't zero.
    unterminated += "c\0"; // an odd unit, no terminator
    unterminated.push_back('d');
    Deliver(&ChatLogOnConnectionEvent, 45, unterminated);
    EXPECT_EQ(0u, ChatLogPendingWhisperCount());
    EXPECT_EQ(2u, log.Problems(L"ChatLogWhisper"));
    // The log isn't ready, so these whispers queue up to the limit. The two beyond it are dropped,
    // and each is logged, which takes the count from 2 to 4.
    for (uint32_t i = 0; i < kChatLogMaxPendingWhispers + 2; ++i) Whisper(L"Orla", L"x");
    EXPECT_EQ(kChatLogMaxPendingWhispers, ChatLogPendingWhisperCount());
    EXPECT_EQ(4u, log.Problems(L"ChatLogWhisper"));
}

TEST_F(ChatTest, CommunicationResults) {
    // Names are recorded only while this is on. Without it ChatGetLastWhisperName would stay null
    // below.
    ChatEnableWhisperNames();
    // The hook has no captures, so it can only count in a static. That outlives the test, hence
    // the explicit reset to 0.
    static uint32_t s_relogins;
    s_relogins = 0;
    ChatTestSetRelogin([] { ++s_relogins; });
    auto result = [](uint32_t code, uint32_t value, const std::wstring& name, const std::wstring& text) {
        // Event 46 carries two words and two fields of 512 units, zero-padded: 8 + 1024 + 1024 =
        // 2056 bytes.
        Deliver(&ChatLogOnConnectionEvent, 46, Word(code) + Word(value) + Units(name, 512) + Units(text, 512));
    };
    result(3, 1, L"Orla", L"t"); // no text for the code
    EXPECT_TRUE(Lines().empty());
    result(2, 7, L"Orla", L"hello");
    ASSERT_EQ(1u, Lines().size());
    EXPECT_EQ(10u, Lines()[0].first);
    EXPECT_EQ(Coded(TextEncodeParams(1646, 1u, 7u, 7u, L"Orla", 8u, L"hello", 0u)), Lines()[0].second);
    EXPECT_EQ(L"Orla", std::wstring(ChatGetLastWhisperName()));
    // This code adds two lines, taking the total from 1 to 3. The first of them names the player,
    // who also becomes the latest whisper name.
    result(118, 0, L"Bram", L"x");
    ASSERT_EQ(3u, Lines().size());
    EXPECT_EQ(Coded(TextEncodeParams(1917, 7u, L"Bram", 0u)), Lines()[1].second);
    EXPECT_EQ(L"Bram", std::wstring(ChatGetLastWhisperName()));
    // Code 123 shows nothing and calls the relogin hook once instead.
    result(123, 0, L"", L"");
    EXPECT_EQ(3u, Lines().size());
    EXPECT_EQ(1u, s_relogins);
}

TEST_F(ChatTest, StoredMessageNotices) {
    uint8_t key[16] = {9, 9, 9};
    // The connection client holds no notice with this key, so the event shows nothing.
    Deliver(&ChatLogOnConnectionEvent, 48, std::string(reinterpret_cast<char*>(key), 16));
    EXPECT_TRUE(Lines().empty());
    // Pairs of a message count and the number of lines expected. From 30 on a second line follows
    // the first, and a count of 0 is still announced.
    const uint32_t counts[][2] = {{29, 1}, {30, 2}, {0, 1}};
    for (auto& c : counts) {
        Rec().Clear();
        Deliver(&ChatLogOnConnectionEvent, 50, Word(c[0]));
        const auto lines = Lines();
        ASSERT_EQ(c[1], lines.size());
        EXPECT_EQ(Coded(TextEncodeParams(1892, 1u, c[0], 0u)), lines[0].second);
        if (c[1] == 2) {
            EXPECT_EQ(Coded(TextEncode(1926)), lines[1].second);
        }
    }
}

TEST_F(ChatTest, StoredMessageOfAHeldKey) {
    // The connection client holds one notice (its unpacked record: code, value, time, key,
    // name of 20 units, second name of 20 units, text of 256 units).
    std::vector<uint8_t> record(620, 0);
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The offsets follow from the layout: three 4-byte fields put the key at 12, its 16 bytes put
    // the name at 28, and two names of 40 bytes and a text of 512 end the record at 620.
    std::memcpy(&record[12], key, 16);
    const std::string name = Units(L"Orla", 20);
    std::memcpy(&record[28], name.data(), name.size());
    GcLoginOnNotice(record.data(), nullptr);
    // The event carries nothing but the key. The name in the line comes from the record that the
    // connection client was given just above.
    Deliver(&ChatLogOnConnectionEvent, 48, std::string(reinterpret_cast<const char*>(key), 16));
    const auto lines = Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(10u, lines[0].first);
    EXPECT_EQ(Coded(TextEncodeParams(1891, 7u, L"Orla", 0u)), lines[0].second);
    // Gone from the connection client: nothing.
    GcLoginClearForNewAccount();
    Deliver(&ChatLogOnConnectionEvent, 48, std::string(reinterpret_cast<const char*>(key), 16));
    EXPECT_EQ(1u, Lines().size());
}

TEST_F(ChatTest, DumpFileChoice) {
    const std::wstring folder = m_tmp.Path(L"ChatDumps");
    struct Case {
        std::vector<const wchar_t*> present;
        const wchar_t* next;
    };
    // The next number is the highest one present plus 1. Once 999 is taken, the lowest free number
    // is used, so 1, 2 and 999 give 3. "hv0x5.txt" has no plain three-digit number and is ignored.
    const Case cases[] = {
        {{}, L"hv001.txt"},
        {{L"hv003.txt"}, L"hv004.txt"},
        {{L"hv003.txt", L"hv999.txt"}, L"hv001.txt"},
        {{L"hv001.txt", L"hv002.txt", L"hv999.txt"}, L"hv003.txt"},
        {{L"hv0x5.txt", L"hv004.txt"}, L"hv005.txt"},
    };
    for (const Case& c : cases) {
        // The result is ignored because the folder may not exist yet. The files of the previous
        // case were deleted at the end of its pass, so the folder is empty and can be removed.
        PathRemoveDirectory(folder.c_str(), 0);
        for (const wchar_t* f : c.present) {
            PathCreateDirectory(folder.c_str(), kPathDirParents);
            WriteFile(folder + L"\\" + f, "x", 1);
        }
        wchar_t path[kPathMax];
        ASSERT_EQ(0u, ChatLogDumpFileName(path, kPathMax));
        EXPECT_EQ(std::wstring(c.next), std::wstring(PathFindFileName(path)));
        for (const wchar_t* f : c.present) PathDeleteFile((folder + L"\\" + f).c_str());
    }
}

TEST_F(ChatTest, DumpWritesUtf16WithCrLfAndNoZero) {
    ChatLogSaveDump(L"one\ntwo\n");
    const std::string bytes = ReadBytes(m_tmp.Path(L"ChatDumps\\hv001.txt"));
    const std::wstring want = L"one\r\ntwo\r\n";
    // The exact comparison also rules out a byte order mark and a trailing zero: ten units give 20
    // bytes and nothing more.
    EXPECT_EQ(Units(want, want.size()), bytes);
    ASSERT_EQ(1u, Lines().size());
    EXPECT_EQ(10u, Lines()[0].first);
    // The next dump takes the next number.
    ChatLogSaveDump(L"x");
    EXPECT_EQ(Units(L"x", 1), ReadBytes(m_tmp.Path(L"ChatDumps\\hv002.txt")));
}

TEST_F(ChatTest, EmptyDecodedDumpWritesNothing) {
    ChatLogSaveDump(L"");
    EXPECT_EQ("(missing)", ReadBytes(m_tmp.Path(L"ChatDumps\\hv001.txt")));
    EXPECT_TRUE(Lines().empty());
}

TEST_F(ChatTest, DumpFolderThatCannotBeMadeWritesNothing) {
    // A file stands where the folder would be.
    WriteFile(m_tmp.Path(L"ChatDumps"), "x", 1);
    wchar_t path[kPathMax];
    // 1 reports failure, where a usable path gives 0. Saving a dump then leaves the blocking file
    // untouched and shows no line.
    EXPECT_EQ(1u, ChatLogDumpFileName(path, kPathMax));
    ChatLogSaveDump(L"text");
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ("x", ReadBytes(m_tmp.Path(L"ChatDumps")));
}

// ---- Edit support ------------------------------------------------------------------------------

TEST_F(ChatTest, HistoryBrowsing) {
    auto s = [](const wchar_t* p) { return p ? std::wstring(p) : std::wstring(L"(null)"); };
    EXPECT_EQ(L"(null)", s(ChatHistoryOlder()));
    ChatHistoryResetCursor();
    ChatHistoryAdd(L"A");
    ChatHistoryAdd(L"B");
    ChatHistoryAdd(L"C");
    // Browsing stops at the oldest line, so A comes twice. Going the other way, a step past the
    // newest line gives null.
    EXPECT_EQ(L"C", s(ChatHistoryOlder()));
    EXPECT_EQ(L"B", s(ChatHistoryOlder()));
    EXPECT_EQ(L"A", s(ChatHistoryOlder()));
    EXPECT_EQ(L"A", s(ChatHistoryOlder()));
    EXPECT_EQ(L"B", s(ChatHistoryNewer()));
    EXPECT_EQ(L"C", s(ChatHistoryNewer()));
    EXPECT_EQ(L"(null)", s(ChatHistoryNewer()));
    // Recalling B and sending it unchanged adds nothing; browsing resumes from it.
    ChatHistoryResetCursor();
    EXPECT_EQ(L"C", s(ChatHistoryOlder()));
    EXPECT_EQ(L"B", s(ChatHistoryOlder()));
    ChatHistoryAdd(L"B");
    ChatHistoryResetCursor();
    EXPECT_EQ(3u, ChatHistoryCount());
    EXPECT_EQ(L"B", s(ChatHistoryOlder()));
    ChatHistoryResetCursor();
    // After the recalled B was sent, browsing takes up at B again, so Newer gives C. Browsing from
    // the end would have given null here.
    EXPECT_EQ(L"C", s(ChatHistoryNewer()));
    // The 51st line drops the first.
    ChatHistoryResetCursor();
    // Three lines plus 48 make 51, one more than the history holds, so A is dropped. Sixty steps
    // back are more than the 50 lines, which leaves the cursor on the oldest, now B.
    for (int i = 0; i < 48; ++i) ChatHistoryAdd((L"x" + std::to_wstring(i)).c_str());
    EXPECT_EQ(50u, ChatHistoryCount());
    for (int i = 0; i < 60; ++i) ChatHistoryOlder();
    EXPECT_EQ(L"B", s(ChatHistoryOlder()));
}

TEST_F(ChatTest, SavedStates) {
    // The buffer starts with 'z' to show that a missing state overwrites it with a lone terminator
    // instead of leaving the old text.
    std::vector<wchar_t> text{L'z'};
    uint32_t value = 9;
    EXPECT_EQ(0u, ChatEditGetState(1, &text, &value));
    EXPECT_EQ((std::vector<wchar_t>{0}), text);
    ChatEditSaveState(2, L"draft", 1);
    EXPECT_EQ(1u, ChatEditGetState(2, &text, &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(L"draft", std::wstring(text.data()));
    // States are kept apart by their number: saving 2 leaves 1 empty.
    EXPECT_EQ(0u, ChatEditGetState(1, &text, &value));
}

TEST_F(ChatTest, WhisperNamesKeepTheLastEight) {
    ChatNoteWhisperName(L"Ignored");
    EXPECT_EQ(nullptr, ChatGetLastWhisperName());
    ChatEnableWhisperNames();
    // Nine names go into eight places, so P1 is dropped. Index 0 is the latest name, and an index
    // past the end gives null, which ends the loop below.
    for (int i = 1; i <= 9; ++i) ChatNoteWhisperName((L"P" + std::to_wstring(i)).c_str());
    std::vector<std::wstring> names;
    for (uint32_t i = 0; const wchar_t* n = ChatGetWhisperName(i); ++i) names.push_back(n);
    EXPECT_EQ((std::vector<std::wstring>{L"P9", L"P8", L"P7", L"P6", L"P5", L"P4", L"P3", L"P2"}), names);
    // A name already in the list moves to the front and isn't entered twice, so P9 slips to second
    // place.
    ChatNoteWhisperName(L"P4");
    EXPECT_EQ(L"P4", std::wstring(ChatGetLastWhisperName()));
    EXPECT_EQ(L"P9", std::wstring(ChatGetWhisperName(1)));
}

TEST_F(ChatTest, CandidatesFollowRecording) {
    FriendTableAdd(1, 1, L"acct", L"Pal");
    // The 0 in the second argument keeps this friend out of the candidates, so only Pal is listed.
    FriendTableAdd(1, 0, L"acct2", L"Away");
    Deliver(&ChatEditOnConnectionEvent, 44, Word(0));
    EXPECT_EQ(0u, Rec().Count(kUiChatCandidates));
    // Turning recording on builds the list and broadcasts it at once. The event before it came
    // while recording was off and sent nothing.
    ChatEnableWhisperNames();
    ASSERT_EQ(1u, Rec().Count(kUiChatCandidates));
    const std::wstring pal = Coded(TextEncodeParams(8, 7u, L"Pal", 0u));
    EXPECT_EQ(pal + L'\0', Rec().Last(kUiChatCandidates).text);
    // Unchanged: nothing broadcast.
    Deliver(&ChatEditOnConnectionEvent, 38, Word(0));
    EXPECT_EQ(1u, Rec().Count(kUiChatCandidates));
    ChatNoteWhisperName(L"Orla");
    ASSERT_EQ(2u, Rec().Count(kUiChatCandidates));
    const std::wstring orla = Coded(TextEncodeParams(8, 7u, L"Orla", 0u));
    // Whisper names come before friends, and each entry ends with its own zero.
    EXPECT_EQ(orla + L'\0' + pal + L'\0', Rec().Last(kUiChatCandidates).text);
    std::vector<wchar_t> copy;
    ChatGetCandidates(&copy);
    EXPECT_EQ(Rec().Last(kUiChatCandidates).text, std::wstring(copy.begin(), copy.end()));
    // With recording off, neither the new friend nor the event leads to another broadcast, so the
    // count stays at 2.
    ChatDisableWhisperNames();
    FriendTableAdd(1, 1, L"acct3", L"New");
    Deliver(&ChatEditOnConnectionEvent, 44, Word(0));
    EXPECT_EQ(2u, Rec().Count(kUiChatCandidates));
}

TEST_F(ChatTest, CopyBaseName) {
    struct Case {
        const wchar_t* name;
        uint32_t capacity;
        const wchar_t* out;
        uint32_t result;
    };
    // The result tells why copying stopped: the bracket character that ended the name, 1 when the
    // space ran out, or 0 at the end of the name. The capacity includes the terminator, so 4
    // leaves room for "Orl" and 5 just fits "Orla". Trailing spaces are removed, but a tab inside
    // the name stays.
    const Case cases[] = {
        {L"Orla Venn (2)", 20, L"Orla Venn", L'('},
        {L"Orla Venn [Guild]", 20, L"Orla Venn", L'['},
        {L"Orla\tVenn", 20, L"Orla\tVenn", 0},
        {L"Orla  ", 20, L"Orla", 0},
        {L"Orlavenn", 4, L"Orl", 1},
        {L"Orla", 5, L"Orla", 0},
        {L"(x)", 5, L"", L'('},
        {L"", 1, L"", 0},
    };
    for (const Case& c : cases) {
        wchar_t out[32];
        EXPECT_EQ(c.result, ChatCopyBaseName(out, c.name, c.capacity)) << std::string(c.name, c.name + std::wcslen(c.name));
        EXPECT_EQ(std::wstring(c.out), std::wstring(out));
    }
}

} // namespace
