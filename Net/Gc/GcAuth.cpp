// GcAuth: the account-server command channel (see GcAuth.h). Main thread only; no lock.
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcTest.h"

#include "Base/compress/Cmp.h"
#include "Base/crypt/Cpt.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Crc.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Ed/EdError.h"
#include "Exe/ExeApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsCmd.h"
#include "Os/OsSystemInfo.h"

#include <cstring>
#include <new>

namespace {

const char kSrc[] = "GcAuthCmd";

// Channel record flags.
enum : uint32_t {
    // Set when the connection is made, cleared when the channel becomes current or is lost;
    // pendingCount counts the records that carry it.
    kFlagPending = 1,
    // Limits the system information to one report per connection, however often login data
    // arrives.
    kFlagSysInfoSent = 2,
    kFlagLoggedIn = 4,
};

// One record per connection. GcAuthCallback builds it on kGcProtoConnected and keeps its address
// in the socket's word; Free destroys it on kGcProtoClosed. In between it can be lost but still
// listed.
struct Channel {
    uint32_t id = 0;
    ExeSocket* socket = nullptr;
    MsgConn* conn = nullptr;
    uint32_t challenge = 0;
    uint32_t flags = 0;
    // Bytes of the chat-filter transfer in progress; emptied when the transfer ends or grows too
    // large.
    Array<uint8_t> chunks;
    bool chunksOverflow = false;
};

struct State {
    Array<Channel*> channels;
    // The greeted channel that GcAuthSend writes to; it points into channels and owns nothing.
    // Null means no usable account connection.
    Channel* current = nullptr;
    uint32_t pendingCount = 0;
    uint32_t language = 0;
    // CRC of the stored chat filter, announced to the server in message 35.
    uint32_t filterCrc = 0;
    HFile filterFile = HFile::None;
    bool filterCrcRead = false;
    int chatFilterState = -1;
    uint32_t greetingValue = 0xFFFFFFFFu;
    int greeted = -1;
    // Set once the stored address has been looked up, and also after a failed connect, so that the
    // stored copy is not loaded again.
    bool addressRead = false;
    bool addressWritten = false;
    ExeSockAddr goodAddress{};
    ExeSockAddr writtenAddress{};
    bool machineIdDone = false;
    uint8_t machineId[16] = {};
    bool sysInfoDone = false;
    OsSystemInfo sysInfo{};
};

State& S() {
    static State s_state;
    return s_state;
}

// ---- Field words of the tables ------------------------------------------------------------

constexpr uint32_t U = kMsgU32;
constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t T(uint32_t n) { return MsgString(n); }
constexpr uint32_t B(uint32_t n) { return MsgBytes(n); }
// A byte list takes two words in a send: the count, then for LB the pointer to the block.
constexpr uint32_t BL(uint32_t n) { return MsgListCount(n, 0); }
constexpr uint32_t WL(uint32_t n) { return MsgListCount(n, 2); }
constexpr uint32_t LB = kMsgListBlock;

// The word count comes from sizeof, so the argument must be the array itself and not a pointer to
// it. kOut1 gives {kOut1, 3}.
#define HV_ROW(name) {name, uint32_t(sizeof name / sizeof name[0])}

// ---- What the client sends ---------------------------------------------------------------

const uint32_t kOut0[] = {0, U};
// A row is the message id followed by its fields, in the order the sender lists its words. Both
// texts hold 32 characters, the size of the buffers in HandshakeDone.
const uint32_t kOut1[] = {1, T(32), T(32)};
const uint32_t kOut2[] = {2, U, B(16)};
const uint32_t kOut3[] = {3, U, T(64), B(20), T(26)};
const uint32_t kOut4[] = {4, U, U, B(20), T(64), T(20), T(20)};
const uint32_t kOut5[] = {5, U, U, B(20), B(20), T(64)};
const uint32_t kOut6[] = {6, U, U};
const uint32_t kOut7[] = {7, U, T(20)};
const uint32_t kOut8[] = {8, U, T(20)};
const uint32_t kOut9[] = {9, U, T(20), BL(64), LB};
const uint32_t kOut10[] = {10, U, T(20)};
const uint32_t kOut11[] = {11, U, U, U, U};
const uint32_t kOut12[] = {12, U, U, T(20)};
const uint32_t kOut13[] = {13, U};
const uint32_t kOut14[] = {14, U};
const uint32_t kOut15[] = {15, BL(92), LB, B(16)};
const uint32_t kOut16[] = {16, U};
const uint32_t kOut17[] = {17, T(256)};
const uint32_t kOut18[] = {18, U, U, B(20), T(64), T(104), T(20), T(20)};
const uint32_t kOut20[] = {20, U, U, T(64), T(64), T(256)};
const uint32_t kOut22[] = {22, U};
const uint32_t kOut23[] = {23, U};
const uint32_t kOut24[] = {24, U, T(64)};
const uint32_t kOut25[] = {25, U, U, B(20), B(20)};
const uint32_t kOut26[] = {26, U, U, T(20), T(20)};
const uint32_t kOut27[] = {27, U, T(20), T(20)};
const uint32_t kOut29[] = {29, U, U};
const uint32_t kOut31[] = {31, U, U, U, U, U, U, T(64), T(16), T(256), T(32), T(28), T(28), T(32), T(32),
                           T(28), T(4), T(32), T(4), T(28), T(12), T(20), T(64)};
const uint32_t kOut32[] = {32, U, BL(512), LB};
const uint32_t kOut33[] = {33, U, U};
const uint32_t kOut34[] = {34, U};
const uint32_t kOut35[] = {35, U};
const uint32_t kOut36[] = {36, U, T(64), T(16)};
const uint32_t kOut37[] = {37, U, U, U, U, U, B(16)};
const uint32_t kOut38[] = {38, U8};
const uint32_t kOut39[] = {39, U};
const uint32_t kOut40[] = {40, U, T(28), T(28), T(32), T(32), T(12), T(28), T(28)};
const uint32_t kOut41[] = {41, U, U, U, U, U, U};
const uint32_t kOut42[] = {42, U, T(20), T(20)};
const uint32_t kOut43[] = {43, U, WL(128), LB, WL(128), LB};
const uint32_t kOut44[] = {44, U, U, U, U, U, U, T(32), T(64), T(64), T(28), T(4), T(4), T(12), T(8), T(32),
                           T(28), T(64), T(64), T(10), T(6), WL(128), LB, WL(128), LB};
const uint32_t kOut45[] = {45, U};
const uint32_t kOut46[] = {46};
const uint32_t kOut48[] = {48, U};
const uint32_t kOut49[] = {49, U};
const uint32_t kOut50[] = {50, U, T(10)};
const uint32_t kOut51[] = {51, U, U, U, U, T(18)};
const uint32_t kOut52[] = {52, U, U, U};
const uint32_t kOut53[] = {53, U};
const uint32_t kOut54[] = {54, U, U, U, U, U, U, B(256), T(32), T(64), T(64), T(28), T(4), T(4), T(12), T(8),
                           T(32), T(28), T(64), T(64), T(10), WL(128), LB, WL(128), LB};
const uint32_t kOut55[] = {55, U, T(20), T(20)};
const uint32_t kOut56[] = {56, U, B(16), B(16), T(20), T(20)};

// A row's position is not its message id: 19, 21, 28, 30 and 47 have no row, so position 19 holds
// message 20.
const MsgOutDef kOutRows[] = {
    HV_ROW(kOut0),  HV_ROW(kOut1),  HV_ROW(kOut2),  HV_ROW(kOut3),  HV_ROW(kOut4),  HV_ROW(kOut5),
    HV_ROW(kOut6),  HV_ROW(kOut7),  HV_ROW(kOut8),  HV_ROW(kOut9),  HV_ROW(kOut10), HV_ROW(kOut11),
    HV_ROW(kOut12), HV_ROW(kOut13), HV_ROW(kOut14), HV_ROW(kOut15), HV_ROW(kOut16), HV_ROW(kOut17),
    HV_ROW(kOut18), HV_ROW(kOut20), HV_ROW(kOut22), HV_ROW(kOut23), HV_ROW(kOut24), HV_ROW(kOut25),
    HV_ROW(kOut26), HV_ROW(kOut27), HV_ROW(kOut29), HV_ROW(kOut31), HV_ROW(kOut32), HV_ROW(kOut33),
    HV_ROW(kOut34), HV_ROW(kOut35), HV_ROW(kOut36), HV_ROW(kOut37), HV_ROW(kOut38), HV_ROW(kOut39),
    HV_ROW(kOut40), HV_ROW(kOut41), HV_ROW(kOut42), HV_ROW(kOut43), HV_ROW(kOut44), HV_ROW(kOut45),
    {kOut46, 1},    HV_ROW(kOut48), HV_ROW(kOut49), HV_ROW(kOut50), HV_ROW(kOut51), HV_ROW(kOut52),
    HV_ROW(kOut53), HV_ROW(kOut54), HV_ROW(kOut55), HV_ROW(kOut56),
};

// ---- What the server sends -----------------------------------------------------------------

// The handlers' argument is the channel record the bytes came in on.
Channel* Arg(void* arg) { return static_cast<Channel*>(arg); }

// Reads one 32-bit word of an unpacked record; memcpy avoids any demand on alignment. Fields start
// at index 1, so Word(record, 1) reads bytes 4 to 7.
uint32_t Word(const void* record, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + 4 * index, 4);
    return v;
}

// Messages that no request of this client waits for yet: unpacked and accepted.
int Accept(const void*, void*) { return 1; }

// The keep-alive (also the answer to the greeting) carries the run's clock: a replay sends the
// recorded time, as its recording did.
void SendKeepAlive(MsgConn* conn) {
    // Setting the lowest bit keeps the value from being 0 and shifts the time by at most 1 ms:
    // 1000 goes out as 1001.
    const MsgWord words[] = {0, MsgWord(TimeGetRunMs() | 1u)};
    MsgConnSendWords(conn, words, 2);
}

// Each run books the next one, so the chain lasts as long as the channel with this id stays
// current. A timer that outlives its channel ends here without sending.
void KeepAliveTimer(const EvtMessage*, const void* payload) {
    const auto* t = static_cast<const GcTimerPayload*>(payload);
    State& s = S();
    if (!s.current || s.current->id != t->arg) return;
    SendKeepAlive(s.current->conn);
    GcEvents().timerAdd(&KeepAliveTimer, t->arg, kGcKeepAliveSeconds);
}

// The file is read on the first call only. Later connections send the remembered CRC, which
// FinishChatFilter keeps up to date.
void SendFilterCrc(MsgConn* conn) {
    State& s = S();
    if (!s.filterCrcRead) {
        // Set before the attempt, so a missing or unreadable file is not tried again; filterCrc
        // then keeps its value.
        s.filterCrcRead = true;
        if (s.filterFile != HFile::None) {
            uint32_t size = 0;
            if (void* data = FileReadAll(s.filterFile, &size)) {
                s.filterCrc = CrcCompute(0, data, size);
                FileReleaseData(s.filterFile, data);
            }
            // Closed right after reading, since FinishChatFilter may later open the same file for
            // writing.
            HandleClose(s.filterFile);
            s.filterFile = HFile::None;
        }
    }
    const MsgWord words[] = {35, s.filterCrc};
    MsgConnSendWords(conn, words, 2);
}

void StopKeepAlive(Channel* c) { GcEvents().timerRemove(&KeepAliveTimer, c->id); }

// Testing the flag first makes repeated calls harmless: OnGreeting, Lose and Free may all come
// here for one channel, yet pendingCount drops once.
void ClearPending(Channel* c) {
    State& s = S();
    if (c->flags & kFlagPending) {
        c->flags &= ~kFlagPending;
        --s.pendingCount;
    }
}

// The first channel to be greeted becomes current and starts the keep-alive. A greeting that
// arrives while there is a current channel only updates the challenge and the greeting value, and
// posts the event.
int OnGreeting(const void* record, void* arg) {
    State& s = S();
    Channel* c = Arg(arg);
    c->challenge = Word(record, 1);
    if (!s.current) {
        s.current = c;
        SendKeepAlive(c->conn);
        GcEvents().timerAdd(&KeepAliveTimer, c->id, kGcKeepAliveSeconds);
        SendFilterCrc(c->conn);
        // Comes after current is set. With the pending count dropped first, GcAuthStatus would
        // find neither a current nor a pending channel and fall through to GcConnStatus.
        ClearPending(c);
    }
    s.greetingValue = Word(record, 2);
    s.greeted = 0;
    GcPost(kGcEventGreeting, 0, &s.greetingValue, 4);
    return 1;
}

// Ends a chat-filter transfer: {u32 size, u32 CRC, compressed bytes}. Whatever fails leaves
// file 10 and the stored CRC as they were.
void FinishChatFilter(Channel* c) {
    State& s = S();
    const uint32_t n = c->chunks.Count();
    if (c->chunksOverflow) {
        LogPrintfA(LogProblem, "Chat filter transfer larger than %u bytes dropped", kGcChatFilterMaxCollected);
    } else if (n >= 8) {
        const uint8_t* p = c->chunks.Data();
        uint32_t size, crc;
        std::memcpy(&size, p, 4);
        std::memcpy(&crc, p + 4, 4);
        // The size comes from the server, so it is bounded before it decides an allocation.
        if (size <= kGcChatFilterMaxSize) {
            uint8_t* out = static_cast<uint8_t*>(MemAlloc(size ? size : 1, 0, kSrc, __LINE__));
            // Size 0 has nothing to unpack, but its CRC must still match that of an empty block.
            const bool ok = (size == 0 || CmpDecompress(out, size, p + 8, n - 8, nullptr, 0)) &&
                            CrcCompute(0, out, size) == crc;
            if (ok) {
                bool stored;
                if (size) {
                    int error = 0;
                    HFile f = FileOpenId(kGcChatFilterFile, kFileAccessWrite, &error);
                    stored = f != HFile::None && FileWriteAll(f, out, size);
                    if (f != HFile::None) HandleClose(f);
                } else {
                    // An empty filter is stored as no file at all.
                    FileDeleteId(HArchive::None, kGcChatFilterFile);
                    stored = true;
                }
                // The CRC changes only once the file is stored, so the next connection does not
                // announce a filter that was not saved.
                if (stored)
                    s.filterCrc = crc;
                else
                    LogPrintfA(LogProblem, "Chat filter file could not be stored");
            }
            MemFree(out);
        }
    }
    // The fresh array needs its growth step set again. Nothing of this transfer may remain, or the
    // next one would be appended to it.
    c->chunks = Array<uint8_t>();
    c->chunks.SetStep(256);
    c->chunksOverflow = false;
    // State and event tell that a transfer has ended, not that the filter changed: a dropped or
    // damaged one gets here too.
    s.chatFilterState = 0;
    GcPost(kGcEventChatFilter, 0, nullptr, 0);
}

// The filter arrives as a run of blocks, each added to the channel's chunks; a block with count 0
// closes the run.
int OnChatFilter(const void* record, void* arg) {
    Channel* c = Arg(arg);
    const uint32_t count = Word(record, 1);
    if (count == 0) {
        FinishChatFilter(c);
        return 1;
    }
    // The rest of an oversized transfer is accepted and ignored, so the connection stays up until
    // the closing block resets the flag.
    if (c->chunksOverflow) return 1;
    const uint32_t have = c->chunks.Count();
    // Added in 64 bits so that the sum cannot wrap. With 100 bytes held and a count of 0xFFFFFFFF,
    // a 32-bit sum would be 99 and pass the limit.
    if (uint64_t(have) + count > kGcChatFilterMaxCollected) {
        // Collected no further; the transfer is dropped when it ends.
        c->chunksOverflow = true;
        c->chunks = Array<uint8_t>();
        c->chunks.SetStep(256);
        return 1;
    }
    // Grow first and ask for Data() afterwards, because growing may move the buffer.
    c->chunks.Extend(have + count, false);
    // The block starts at byte 8, behind the id and the count. With 4096 bytes held, 100 new ones
    // land at 4096 to 4195.
    MemCopy(c->chunks.Data() + have, static_cast<const uint8_t*>(record) + 8, count);
    return 1;
}

// Passes the record to the login and operation handlers first and sets the logged-in flag last, so
// on a first login GcAuthLoggedIn stays false until both have taken the data.
int OnLoginData(const void* record, void* arg) {
    GcLoginOnLoginData(record);
    GcOpsOnLoginData(record);
    Channel* c = Arg(arg);
    if (!(c->flags & kFlagSysInfoSent)) {
        c->flags |= kFlagSysInfoSent;
        const OsSystemInfo& info = GcSystemInfo();
        uint8_t id[16];
        GcGetMachineId(id);
        const MsgWord words[] = {15, sizeof info, reinterpret_cast<MsgWord>(&info),
                                 reinterpret_cast<MsgWord>(id)};
        MsgConnSendWords(c->conn, words, 4);
    }
    c->flags |= kFlagLoggedIn;
    return 1;
}

const uint32_t kIn0[] = {0, U};
// OnGreeting reads two of these four words: the first is the challenge, the second the greeting
// value.
const uint32_t kIn1[] = {1, U, U, U, U};
const uint32_t kIn2[] = {2, U, U};
const uint32_t kIn3[] = {3, U, U};
const uint32_t kIn4[] = {4, U, T(2048)};
const uint32_t kIn5[] = {5, U, T(28), T(28), T(32), T(32), T(12), T(28), T(28)};
const uint32_t kIn7[] = {7, U, B(16), U, T(20), BL(64), LB};
const uint32_t kIn8[] = {8, U, U, B(24), U};
const uint32_t kIn9[] = {9, U, U, U, B(24), U};
const uint32_t kIn10[] = {10, U, U, T(20)};
const uint32_t kIn11[] = {11, U, T(20), T(20)};
const uint32_t kIn12[] = {12, U, T(20), T(256)};
const uint32_t kIn13[] = {13, U, U, T(256), T(256)};
const uint32_t kIn16[] = {16, U, U, B(16), T(20), T(20), T(256)};
const uint32_t kIn17[] = {17, U, U, U, B(8), B(8), B(16), B(16), U, BL(200), LB, U8, U};
const uint32_t kIn18[] = {18, U, U, B(16), T(20), T(20), T(256)};
const uint32_t kIn19[] = {19, U};
const uint32_t kIn20[] = {20, U, U};
const uint32_t kIn22[] = {22, U, BL(2048), LB};
// Count and bytes of one chat-filter block; OnChatFilter relies on the bytes following the count
// directly.
const uint32_t kIn23[] = {23, BL(4096), LB};
const uint32_t kIn24[] = {24, U, B(8), B(8), BL(200), LB};
const uint32_t kIn26[] = {26, U, MsgRepeat(11), U8, U8};
const uint32_t kIn27[] = {27, U, U, U, U};
const uint32_t kIn28[] = {28, U, U};
const uint32_t kIn29[] = {29, U, U, U};
const uint32_t kIn30[] = {30, U, U, U, U, U, U, U, U, U};
const uint32_t kIn31[] = {31, U, WL(16), LB, WL(16), LB};
const uint32_t kIn32[] = {32, U, U16, U8, U8, T(20)};
const uint32_t kIn33[] = {33, U, U16, U8, U8, T(20)};
const uint32_t kIn34[] = {34, U, B(12)};
const uint32_t kIn35[] = {35, U, U, B(16), B(16), B(16), T(16)};
const uint32_t kIn36[] = {36, U, U, U, T(4), T(20), T(16)};
const uint32_t kIn38[] = {38, U, U};

#define HV_IN(name, handler) {name, uint32_t(sizeof name / sizeof name[0]), handler}

// Positions differ from ids here as well: 6, 14, 15, 21, 25 and 37 have no row, so position 6
// holds message 7.
const MsgInDef kInRows[] = {
    HV_IN(kIn0, &Accept),
    HV_IN(kIn1, &OnGreeting),
    HV_IN(kIn2, &Accept),
    HV_IN(kIn3, &GcOnResult),
    HV_IN(kIn4, &GcOpsOnString),
    HV_IN(kIn5, &GcOpsOnAddressTexts),
    HV_IN(kIn7, &GcLoginOnCharacter),
    HV_IN(kIn8, &GcOnAddress),
    HV_IN(kIn9, &GcGameOnMapServer),
    HV_IN(kIn10, &GcOpsOnFriendNotice),
    HV_IN(kIn11, &GcOpsOnNames),
    HV_IN(kIn12, &GcOpsOnTextLine),
    HV_IN(kIn13, &GcOpsOnPairTexts),
    HV_IN(kIn16, &GcLoginOnNotice),
    HV_IN(kIn17, &OnLoginData),
    HV_IN(kIn18, &GcLoginOnNewNotice),
    HV_IN(kIn19, &GcLoginOnNoticesDone),
    HV_IN(kIn20, &GcLoginOnAccountValue),
    HV_IN(kIn22, &GcLoginOnPrefs),
    HV_IN(kIn23, &OnChatFilter),
    HV_IN(kIn24, &GcLoginOnMasks),
    HV_IN(kIn26, &GcOpsOnDistrictCounts),
    HV_IN(kIn27, &GcOnResult27),
    HV_IN(kIn28, &GcOpsOnStoreValue),
    HV_IN(kIn29, &GcOpsOnCatalogEnd),
    HV_IN(kIn30, &GcOpsOnStoreValues),
    HV_IN(kIn31, &GcOpsOnCheckoutLists),
    HV_IN(kIn32, &GcOpsOnFriendState),
    HV_IN(kIn33, &GcOpsOnFriendState2),
    HV_IN(kIn34, &GcLoginOnBlock34),
    HV_IN(kIn35, &GcOpsOnCatalogEntry),
    HV_IN(kIn36, &GcOpsOnPhoneConfirm),
    HV_IN(kIn38, &GcOpsOnOffer),
};

// ---- Connection life -----------------------------------------------------------------------

int HandshakeDone(void* arg, uint32_t status) {
    // A failed handshake sends nothing; the channel stays pending until it is lost or closed.
    if (status) return 0;
    State& s = S();
    Channel* c = Arg(arg);
    wchar_t user[32], computer[32];
    OsGetUserName(32, user);
    OsGetComputerName(32, computer);
    const MsgWord hello[] = {1, reinterpret_cast<MsgWord>(user), reinterpret_cast<MsgWord>(computer)};
    MsgConnSendWords(c->conn, hello, 3);
    uint8_t id[16];
    GcGetMachineId(id);
    const MsgWord build[] = {2, kGcBuildNumber, reinterpret_cast<MsgWord>(id)};
    MsgConnSendWords(c->conn, build, 3);
    // A language chosen while there was no connection could not be sent then, so it is announced
    // here. 0, the initial value, is left out.
    if (s.language) {
        const MsgWord lang[] = {22, s.language};
        MsgConnSendWords(c->conn, lang, 2);
    }
    // Flushed before the connection joins the shared flush queue, so the opening messages do not
    // wait for GcFlushMessages.
    MsgConnFlush(c->conn);
    MsgConnSetNagle(c->conn, 0);
    MsgConnSetFlushQueue(c->conn, GcGetFlushQueue());
    MsgConnSetSendLimit(c->conn, 3000, 12);
    return 1;
}

// Takes the channel out of use but keeps the record, which Free releases later. The flags are
// cleared on the way, so unreadable data followed by a disconnect logs and posts only once.
void Lose(Channel* c, bool logLine) {
    State& s = S();
    ClearPending(c);
    // Current goes before the login state is posted below, because that post asks GcAuthLoggedIn
    // and must get false.
    if (s.current == c) {
        s.current = nullptr;
        StopKeepAlive(c);
    }
    if (c->flags & kFlagLoggedIn) {
        c->flags &= ~kFlagLoggedIn;
        if (logLine) {
            LogPrintfA(LogDetail, "Login server connection lost");
            GcPostLoginState();
        }
    }
}

// Lose runs first because it needs the record's id and flags to remove the timer and correct the
// pending count. The logLine of false means that closing alone posts no login state.
void Free(Channel* c) {
    State& s = S();
    Lose(c, false);
    if (c->conn) MsgConnDestroy(c->conn, false, 0);
    for (uint32_t k = 0; k < s.channels.Count(); ++k)
        if (s.channels[k] == c) {
            s.channels.RemoveAt(k);
            break;
        }
    // The record was built by placement new in MemAlloc memory, so it takes an explicit destructor
    // call, which releases chunks, and then MemFree.
    c->~Channel();
    MemFree(c);
}

int Status(uint32_t* id) { return GcAuthStatus(id); }
uint32_t LoggedIn() { return GcAuthLoggedIn() ? 1u : 0u; }

// The entry points the request runner and GcPostLoginState reach through GcSrvGetProtocol(3). The
// null entry is a call this channel does not offer.
const GcProtocol kProtocol = {&GcAuthCallback, &Status, nullptr, &LoggedIn, &GcAuthGoodAddress};

// An address of all zero bytes stands for "none known".
bool IsZero(const ExeSockAddr& a) {
    static const ExeSockAddr zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

} // namespace

// ---- Interface ---------------------------------------------------------------------------------

void GcAuthRegister() {
    State& s = S();
    MsgChannelRegister(kMsgProtocolAuth, 0, kOutRows, uint32_t(sizeof kOutRows / sizeof kOutRows[0]), kInRows,
                       uint32_t(sizeof kInRows / sizeof kInRows[0]));
    int error = 0;
    // Once the CRC has been read, a later start uses the remembered value and leaves the file
    // closed.
    if (s.filterFile == HFile::None && !s.filterCrcRead)
        s.filterFile = FileOpenId(kGcChatFilterFile, kFileAccessRead, &error);
    // Set last, so the message tables are registered before the callback can be reached.
    GcSrvSetProtocol(3, &kProtocol);
}

// Undoes GcAuthRegister in reverse order. Channel records are not freed here; that happens on
// their kGcProtoClosed events, for which GcShutdown closes the sockets and waits beforehand.
void GcAuthUnregister() {
    State& s = S();
    GcSrvSetProtocol(3, nullptr);
    MsgChannelUnregister(kMsgProtocolAuth, 0);
    if (s.filterFile != HFile::None) HandleClose(s.filterFile);
    s.filterFile = HFile::None;
}

// Gives 0 with a current channel, -1 while one is still on its way to the greeting, and otherwise
// the reason from GcConnStatus. The request runner executes on 0, waits on -1 and takes anything
// else as the request's result.
int GcAuthStatus(uint32_t* connectionId) {
    State& s = S();
    if (s.current) {
        if (connectionId) *connectionId = s.current->id;
        return 0;
    }
    if (connectionId) *connectionId = 0;
    if (s.pendingCount) return -1;
    const int status = GcConnStatus();
    // A 0 here would tell the caller that a channel is ready when there is none.
    ED_ASSERT(status != 0, kSrc, __LINE__);
    return status;
}

bool GcAuthLoggedIn() {
    State& s = S();
    return s.current && (s.current->flags & kFlagLoggedIn);
}

// Changes only the local flag: the channel stays current, and neither a message nor an event goes
// out.
void GcAuthClearLoggedIn() {
    State& s = S();
    if (s.current) s.current->flags &= ~kFlagLoggedIn;
}

// Without a current channel the words are dropped silently. HandshakeDone therefore sends on its
// connection directly, as its channel is not current yet.
void GcAuthSend(const MsgWord* words, uint32_t wordCount) {
    State& s = S();
    if (s.current) MsgConnSendWords(s.current->conn, words, wordCount);
}

void GcAuthConnect(uint32_t set) {
    State& s = S();
    // The old channel must stop being current when a new connect begins, because GcAuthCallback
    // refuses a connection while there is one. Its record and logged-in flag stay, so its later
    // loss is still logged and posted.
    if (GcConnConnect(set, GcAuthGoodAddress()) && s.current) {
        StopKeepAlive(s.current);
        s.current = nullptr;
    }
}

void GcSetLanguage(uint32_t language) {
    State& s = S();
    // Values above 10 are ignored, and a repeated one is not sent again.
    if (language > 10 || language == s.language) return;
    s.language = language;
    const MsgWord words[] = {22, language};
    GcAuthSend(words, 2);
}

uint32_t GcGetLanguage() { return S().language; }

// The socket's word carries the channel record from one event to the next; it is set on a
// successful connect and zeroed on close. A result of 0 turns the event down.
int GcAuthCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    State& s = S();
    Channel* c = reinterpret_cast<Channel*>(*word);
    switch (event) {
    case kGcProtoConnectFailed:
        // Forgets the address that may have led to the failure. Marking it as read keeps
        // GcAuthGoodAddress from bringing it back from the cache file.
        s.goodAddress = ExeSockAddr{};
        s.addressRead = true;
        return 1;
    case kGcProtoConnected: {
        if (s.current || size != sizeof(GcConnected)) return 0;
        const auto* connected = static_cast<const GcConnected*>(data);
        void* mem = MemAlloc(sizeof(Channel), 0, kSrc, __LINE__);
        c = new (mem) Channel();
        c->id = connected->connectionId;
        c->socket = socket;
        c->chunks.SetStep(256);
        uint32_t blobLength = 0;
        const void* blob = MsgGetServerKeyParams(&blobLength);
        c->conn = MsgConnCreate(socket, kMsgProtocolAuth, &HandshakeDone, blobLength, blob, 20, connected->key);
        // The record is not listed or counted yet, so it is undone by hand here and not through
        // Free.
        if (!c->conn) {
            c->~Channel();
            MemFree(c);
            return 0;
        }
        s.channels.Add(c);
        c->flags |= kFlagPending;
        ++s.pendingCount;
        // Remembered as soon as the connection stands, before the handshake and the greeting.
        GcAuthRememberAddress(connected->address);
        *word = reinterpret_cast<uintptr_t>(c);
        return 1;
    }
    case kGcProtoDisconnected:
        // Only lost here: the word still points to the record, which must last until
        // kGcProtoClosed.
        if (c) Lose(c, true);
        return 1;
    case kGcProtoClosed:
        if (c) Free(c);
        *word = 0;
        return 1;
    case kGcProtoData:
        if (!c) return 0;
        // The channel travels along as the last argument and reaches the message handlers as their
        // arg.
        if (!MsgConnReceive(c->conn, data, size, c)) {
            LogPrintfA(LogProblem, "Account server sent data that could not be read; closing the connection");
            Lose(c, true);
            return 0;
        }
        return 1;
    default: ED_ASSERT(false, kSrc, __LINE__); return 0;
    }
}

// With no usable channel the value is 0xFFFFFFFF and the result is the channel status. Otherwise
// the result is greeted, which turns from -1 to 0 at the first greeting.
int GcGetServerGreeting(uint32_t* value) {
    State& s = S();
    const int status = GcAuthStatus(nullptr);
    if (status != 0) {
        *value = 0xFFFFFFFFu;
        return status;
    }
    *value = s.greetingValue;
    return s.greeted;
}

// Gathered on first use and then kept. The reference is to static state, so it stays valid for
// callers.
const OsSystemInfo& GcSystemInfo() {
    State& s = S();
    if (!s.sysInfoDone) {
        OsSystemInfoGet(&s.sysInfo);
        s.sysInfoDone = true;
    }
    return s.sysInfo;
}

int GcGetChatFilterState() { return S().chatFilterState; }

int GcGetAccountStatus() { return GcAuthStatus(nullptr); }

// Gives 0 without a current channel, which callers cannot tell from a challenge of 0.
uint32_t GcAuthChallenge() {
    State& s = S();
    return s.current ? s.current->challenge : 0;
}

// The stored record is 24 bytes: the 16-byte identity, a generation and a hash of the computer
// name. A new name brings a new identity only while the generation is at most 2: the first is
// stored as 1, two renamings make it 2 and 3, and from 3 on it is kept whatever the name.
void GcGetMachineId(uint8_t out[16]) {
    State& s = S();
    if (!s.machineIdDone) {
        // Set before the work, so the identity stays the same for the whole run even if reading or
        // storing fails.
        s.machineIdDone = true;
        wchar_t name[257];
        OsGetComputerName(257, name);
        const uint32_t hash = StrHashIW(name);
        uint8_t record[24] = {};
        uint32_t generation = 0;
        bool keep = false;
        int error = 0;
        HFile f = FileOpenArchiveFile(HArchive::None, kGcCacheFile, kGcMachineIdStream, kFileAccessRead, &error);
        if (f != HFile::None) {
            uint32_t size = 0;
            if (const void* data = FileReadAll(f, &size)) {
                // A record of another size counts as absent: generation stays 0 and a new identity
                // is made.
                if (size == sizeof record) {
                    std::memcpy(record, data, sizeof record);
                    uint32_t storedHash;
                    std::memcpy(&generation, record + 16, 4);
                    std::memcpy(&storedHash, record + 20, 4);
                    keep = storedHash == hash || generation > 2;
                }
                FileReleaseData(f, data);
            }
            HandleClose(f);
        }
        if (keep) {
            std::memcpy(s.machineId, record, 16);
        } else if (OsCreateGuid(s.machineId)) {
            std::memcpy(record, s.machineId, 16);
            const uint32_t next = generation + 1;
            std::memcpy(record + 16, &next, 4);
            std::memcpy(record + 20, &hash, 4);
            HFile w = FileOpenArchiveFile(HArchive::None, kGcCacheFile, kGcMachineIdStream, kFileAccessWrite, &error);
            // If storing fails the new identity still serves this run; the next run starts again
            // from what the file holds.
            if (w == HFile::None || !FileWriteAll(w, record, sizeof record))
                LogPrintfA(LogProblem, "Machine identity could not be stored");
            if (w != HFile::None) HandleClose(w);
        } else {
            MemZero(s.machineId, 16);
        }
    }
    MemCopy(out, s.machineId, 16);
}

// The result is not null: it points to the remembered address, which is all zero when none is
// known and changes with later connects and failures.
const ExeSockAddr* GcAuthGoodAddress() {
    State& s = S();
    // Once this run has made a connection, the address in memory is newer than the file and must
    // not be overwritten by it.
    if (!s.addressRead && !s.addressWritten) {
        s.addressRead = true;
        int error = 0;
        HFile f = FileOpenArchiveFile(HArchive::None, kGcCacheFile, kGcGoodAddressStream, kFileAccessRead, &error);
        if (f != HFile::None) {
            uint32_t size = 0;
            if (const void* data = FileReadAll(f, &size)) {
                // 24 address bytes followed by the time of writing in seconds, as
                // GcAuthRememberAddress lays them out.
                if (size == 28) {
                    uint32_t when;
                    std::memcpy(&when, static_cast<const uint8_t*>(data) + 24, 4);
                    // The subtraction is unsigned, so a time in the future reads as very old: now
                    // 1000 and when 1010 give 4294967286.
                    if (TimeGetSeconds() - when <= kGcGoodAddressMaxAge)
                        std::memcpy(&s.goodAddress, data, 24);
                }
                FileReleaseData(f, data);
            }
            HandleClose(f);
        }
    }
    return &s.goodAddress;
}

void GcAuthRememberAddress(const ExeSockAddr& address) {
    State& s = S();
    // Set before the early returns, so an address cleared by a failed connect comes back even when
    // nothing needs writing.
    s.goodAddress = address;
    // Reconnecting to the same address does not write again, so the stored time stays that of the
    // first write in this run.
    if (s.addressWritten && std::memcmp(&address, &s.writtenAddress, sizeof address) == 0) return;
    s.addressWritten = true;
    s.writtenAddress = address;
    if (IsZero(address)) return;
    uint8_t record[28];
    std::memcpy(record, &address, 24);
    const uint32_t now = TimeGetSeconds();
    std::memcpy(record + 24, &now, 4);
    int error = 0;
    HFile f = FileOpenArchiveFile(HArchive::None, kGcCacheFile, kGcGoodAddressStream, kFileAccessWrite, &error);
    if (f == HFile::None || !FileWriteAll(f, record, sizeof record))
        LogPrintfA(LogProblem, "Account server address could not be stored");
    if (f != HFile::None) HandleClose(f);
}

// SHA-1 over the password and then the account name, with no separator or terminator, as 16-bit
// units with the low byte first. Password "Ab" and account "Cd" hash the bytes 41 00 62 00 63 00
// 64 00. Null counts as empty.
void LoginHashCredentials(const wchar_t* account, const wchar_t* password, uint8_t out[20]) {
    uint16_t buffer[100 + 63];
    uint32_t n = 0;
    // Cut at 100 units, as the account is at 63, so both together just fill the buffer. The
    // password keeps its case.
    for (const wchar_t* p = password; p && *p && n < 100; ++p) buffer[n++] = uint16_t(*p);
    const uint32_t start = n;
    for (const wchar_t* p = account; p && *p && n - start < 63; ++p) {
        uint16_t ch = uint16_t(*p);
        // Only A to Z are lowered, independent of locale; other letters keep their case and so
        // change the digest.
        if (ch >= 'A' && ch <= 'Z') ch = uint16_t(ch + 32);
        buffer[n++] = ch;
    }
    uint8_t bytes[2 * (100 + 63)];
    for (uint32_t k = 0; k < n; ++k) {
        bytes[2 * k] = uint8_t(buffer[k]);
        bytes[2 * k + 1] = uint8_t(buffer[k] >> 8);
    }
    CptHashBuffer(kCptSha1, out, 2 * n, bytes);
    // Both buffers hold the password in plain form, so they are cleared before returning.
    MemZero(buffer, sizeof buffer);
    MemZero(bytes, sizeof bytes);
}

// SHA-1 over 28 bytes: nonce, challenge and the 20-byte digest. The two numbers go low byte first
// on any machine, so a nonce of 0x01020304 becomes 04 03 02 01.
void LoginHashChallenge(uint32_t nonce, uint32_t challenge, const uint8_t digest[20], uint8_t out[20]) {
    uint8_t data[28];
    for (int k = 0; k < 4; ++k) {
        data[k] = uint8_t(nonce >> (8 * k));
        data[4 + k] = uint8_t(challenge >> (8 * k));
    }
    std::memcpy(data + 8, digest, 20);
    CptHashBuffer(kCptSha1, out, sizeof data, data);
    MemZero(data, sizeof data);
}

// Makes the next calls read the cache files again. Channels, the pending count and the system
// information are left alone, so open connections go on.
void GcAuthResetForTest() {
    State& s = S();
    s.machineIdDone = false;
    s.addressRead = false;
    s.addressWritten = false;
    s.goodAddress = ExeSockAddr{};
    s.filterCrc = 0;
    s.filterCrcRead = false;
    s.chatFilterState = -1;
    s.greeted = -1;
    s.greetingValue = 0xFFFFFFFFu;
    s.language = 0;
}

const MsgInDef* GcAuthInRowsForTest(uint32_t* count) {
    *count = uint32_t(sizeof kInRows / sizeof kInRows[0]);
    return kInRows;
}

// The connection still belongs to its channel and ends with it; null without a current channel.
MsgConn* GcAuthConnectionForTest() {
    Channel* c = S().current;
    return c ? c->conn : nullptr;
}
