// GcGame: the map-server request, the game-connection request and the game-server command
// channel (see GcGame.h). Main thread only; no lock.
#include "Net/Gc/GcGame.h"
#include "Net/Gc/GcTest.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Ed/EdError.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcAuth.h"
#include "Net/Gc/GcConn.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"

#include <cstring>

namespace {

// Carries the client from a map request to a running game connection and back out. A
// MapServerRequest asks the account server for an address and posts it; a GameConnectRequest then
// sends the preamble and stays executing until HandshakeDone answers it. GcGameCallback follows
// the socket's life, creating the message connection and tearing it down. All of them share one
// Game record, in which activeSerial blocks a second attempt and state keeps the first reason the
// channel ended. GcGameRegister has to run before the connection client can reach any of this
// through protocol 0.
const char kSrc[] = "GcGameCmd";
constexpr uint32_t kMapServerNumber = 15;
constexpr uint32_t kGameConnectNumber = 16;

struct Game {
    MsgConn* conn = nullptr;
    uint32_t connectionId = 0;
    // Serial of the connect request that owns the channel, 0 when free. It stays set after a
    // successful handshake, until the channel closes.
    uint32_t activeSerial = 0;
    // 0 while the channel is usable. Once it is set, later events leave it alone, so it names the
    // first cause; GameConnectRequest::Start sets it back to 0.
    uint32_t state = 0;
    bool established = false;
    // True from the handshake until message 9 has been sent, so the server is told of the leave at
    // most once per connection.
    bool leaveDue = false;
    bool leaveTimer = false;
    // Newest sample first; a zero slot marks the end of the samples.
    uint32_t latency[10] = {};
    uint32_t load = 0;
    uint32_t (*frameTime)() = nullptr;
    void (*connection)(MsgConn*) = nullptr;
};

Game& G() {
    static Game s_game;
    return s_game;
}

// Reads through memcpy because a record offset need not be aligned for a 32-bit load.
uint32_t U32At(const void* record, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, 4);
    return v;
}

// Writes the low byte first whatever the machine's byte order: 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

class MapServerRequest : public GcRequest {
public:
    MapServerRequest() : GcRequest(kGcKindRequest | kGcKindGameRoad | kMapServerNumber, 3) {}
    void Execute() override {
        // The low five bits of kind choose the message, provided the top bit is clear. Kind 34
        // gives 34 & 31 = 2 and goes out as message 37 with a pointer to the 16 value bytes; kind
        // 11 goes out as message 41 with the fourth word.
        if (int32_t(out.kind) >= 0 && (out.kind & 31) == 2) {
            const MsgWord words[] = {37, serial, out.kind, out.second, out.third, uint32_t(out.territory),
                                     reinterpret_cast<MsgWord>(out.value)};
            GcAuthSend(words, 7);
        } else {
            const MsgWord words[] = {41, serial, out.kind, out.second, out.third, uint32_t(out.territory), out.fourth};
            GcAuthSend(words, 7);
        }
    }
    // Reached when the server answers with the general address message; GcOnAddress calls this
    // before it marks the request answered.
    void OnAddress(const ExeSockAddr* address, uint32_t territory) override {
        out.address = *address;
        out.territory = int32_t(territory);
    }
    void Complete() override {
        out.result = result;
        // An answer through GcGameOnMapServer does not touch out.territory, so the territory that
        // was asked for becomes the current one; GcSetTerritory ignores -3.
        if (result == 0) GcSetTerritory(out.territory);
        kind |= kGcKindLoginState;
        GcPost(kGcEventMapServer, 0, &out, sizeof out);
    }
    GcMapServerResult out{};
};

class GameConnectRequest : public GcRequest {
public:
    GameConnectRequest() : GcRequest(kGcKindRequest | kGcKindGameRoad | kGameConnectNumber, 0) {}
    int Start() override {
        Game& g = G();
        // An earlier attempt or a live connection still owns the channel, so this request does not
        // start.
        if (g.activeSerial) return 0;
        std::memset(g.latency, 0, sizeof g.latency);
        uint8_t login[16], character[16], preamble[kGcGamePreambleSize];
        GcGetLoginKey(login);
        GcGetCharacterKey(character);
        GcGamePreamble(out.first, out.second, out.third, login, character, out.fourth, out.fifth, preamble);
        // The serial and the zero state must be in place before connecting: the connected event is
        // refused unless state is 0, and HandshakeDone finds the request by this serial.
        g.activeSerial = serial;
        g.state = 0;
        GcConnConnectGame(0, &out.address, preamble, sizeof preamble);
        // The preamble contains the login key and the character key, so the stack copy is cleared
        // as soon as the connect call returns.
        MemZero(preamble, sizeof preamble);
        return 1;
    }
    // Nothing to send: the preamble went out with the connection, and the answer comes from
    // HandshakeDone.
    void Execute() override {}
    void Complete() override {
        Game& g = G();
        // A failed attempt frees the channel for the next one. The serial comparison keeps a
        // request that never started from releasing another request's hold.
        if (g.activeSerial == serial && result != 0) g.activeSerial = 0;
        out.result = result;
        GcPost(kGcEventGameConnect, 0, &out, sizeof out);
    }
    GcGameConnectResult out{};
};

// The game channel is ready while its state word is 0. The connection id stays 0: the game
// request waits across the connection's coming into being.
int Status(uint32_t* id) {
    if (id) *id = 0;
    return int(G().state);
}

void LeaveTimer(const EvtMessage*, const void*) {
    G().leaveTimer = false;
    GcConnShutdownChannel(0);
}

// Ends the connect request with the handshake's status. If the request is gone or no longer
// executing, 0 is returned and nothing is set up; only a status of 0 makes the connection
// established and hands it to the connection proc.
int HandshakeDone(void*, uint32_t status) {
    Game& g = G();
    GcRequest* r = g.activeSerial ? GcFindRequest(g.activeSerial) : nullptr;
    if (!r || r->state != kGcStateExecuting) return 0;
    r->result = int32_t(status);
    r->state = kGcStateAnswered;
    if (status) return 0;
    MsgConnSetNagle(g.conn, 0);
    MsgConnSetFlushQueue(g.conn, GcGetFlushQueue());
    MsgConnSetSendLimit(g.conn, 3000, 12);
    g.established = true;
    g.leaveDue = true;
    if (g.connection) g.connection(g.conn);
    return 1;
}

// Message 10 {serial, result}: answers the executing request with that serial.
int OnResult(const void* record, void*) {
    GcRequest* r = GcFindRequest(U32At(record, 4));
    if (r && r->state == kGcStateExecuting) {
        r->result = int32_t(U32At(record, 8));
        r->state = kGcStateAnswered;
    }
    return 1;
}

// Message 11 {reason}: the server ends the connection.
int OnEndReason(const void* record, void*) {
    Game& g = G();
    const uint32_t reason = U32At(record, 4);
    LogPrintfA(LogInfo, "Game server ended the connection (%u)", reason);
    // Reason 0 would read as a ready channel, so it is stored as kGcGameLost instead.
    if (g.state == 0) g.state = reason ? reason : kGcGameLost;
    return 0;
}

// Message 12: the frame-rate query.
int OnFrameQuery(const void*, void*) {
    Game& g = G();
    const uint32_t ms = g.frameTime ? g.frameTime() : 0;
    // Turns a frame time into frames per second by integer division: 16 ms answers 62. A frame
    // time of 0, or no proc at all, answers 40.
    const MsgWord words[] = {11, ms ? 1000 / ms : 40};
    MsgConnSendWords(g.conn, words, 2);
    return 1;
}

int OnLatency(const void* record, void*) {
    GcGameAddLatency(U32At(record, 4));
    return 1;
}

// Message 14 {u32, u32, text256, text256}: posted as event 46.
int OnText(const void* record, void*) {
    struct {
        uint32_t a, b;
        wchar_t first[512], second[512];
    } post{};
    const uint8_t* p = static_cast<const uint8_t*>(record);
    post.a = U32At(record, 4);
    post.b = U32At(record, 8);
    // Each text is 512 bytes, which is 256 two-byte characters, while the posted arrays have room
    // for 512 characters. Index 255 is therefore the last one received, and it is overwritten with
    // the terminator below.
    std::memcpy(post.first, p + 12, 512);
    std::memcpy(post.second, p + 12 + 512, 512);
    post.first[255] = post.second[255] = 0;
    GcPost(kGcEventServerText, 0, &post, sizeof post);
    return 1;
}

const uint32_t kOut9[] = {9};
const uint32_t kOut11[] = {11, kMsgU32};
const MsgOutDef kOutRows[] = {{kOut9, 1}, {kOut11, 2}};
const uint32_t kIn10[] = {10, kMsgU32, kMsgU32};
const uint32_t kIn11[] = {11, kMsgU32};
const uint32_t kIn12[] = {12};
const uint32_t kIn13[] = {13, kMsgU32};
const uint32_t kIn14[] = {14, kMsgU32, kMsgU32, MsgString(256), MsgString(256)};
// The count in each row includes the leading message number, which is why handlers find their
// first field at byte 4. A changed layout means changing both the row and the offsets in its
// handler.
const MsgInDef kInRows[] = {{kIn10, 3, &OnResult},    {kIn11, 2, &OnEndReason}, {kIn12, 1, &OnFrameQuery},
                            {kIn13, 2, &OnLatency},   {kIn14, 5, &OnText}};

const GcProtocol kProtocol = {&GcGameCallback, &Status, &GcLeaveGame, nullptr, nullptr};

} // namespace

// Fills all 64 bytes: a 4-byte head, five words up to byte 24, the two keys up to byte 56, then
// two more words. Numbers are stored low byte first.
void GcGamePreamble(uint32_t first, uint32_t second, uint32_t third, const uint8_t loginKey[16],
                    const uint8_t characterKey[16], uint32_t fourth, uint32_t fifth,
                    uint8_t out[kGcGamePreambleSize]) {
    out[0] = 0;
    out[1] = 5;
    out[2] = 12;
    out[3] = 0;
    PutU32(out + 4, kGcBuildNumber);
    PutU32(out + 8, kGcProgramId);
    PutU32(out + 12, first);
    PutU32(out + 16, second);
    PutU32(out + 20, third);
    std::memcpy(out + 24, loginKey, 16);
    std::memcpy(out + 40, characterKey, 16);
    PutU32(out + 56, fourth);
    PutU32(out + 60, fifth);
}

void GcRequestMapServer(uint32_t kind, uint32_t second, uint32_t third, int32_t territory, const wchar_t* character,
                        const uint8_t characterKey[16], const uint8_t value[16], uint32_t fourth) {
    // A new map request replaces whatever is still under way on the road to a map, so that an
    // older answer cannot lead the client elsewhere.
    GcMarkCancelled(kGcKindGameRoad);
    GcLoginSetCurrentCharacter(character, characterKey);
    auto* r = new MapServerRequest();
    r->out.kind = kind;
    r->out.second = second;
    r->out.third = third;
    // -3 stands for the current territory and is resolved here, before the request is queued.
    r->out.territory = territory == -3 ? GcGetTerritory() : territory;
    r->out.fourth = fourth;
    if (characterKey) std::memcpy(r->out.characterKey, characterKey, 16);
    if (value) std::memcpy(r->out.value, value, 16);
    GcQueueRequest(r);
}

void GcRequestDefaultMapServer() {
    GcMarkCancelled(kGcKindGameRoad);
    auto* r = new MapServerRequest();
    r->out.kind = 11;
    r->out.territory = GcGetTerritory();
    GcQueueRequest(r);
}

int GcGameOnMapServer(const void* record, void*) {
    GcRequest* r = GcFindRequest(U32At(record, 4));
    // The number in the low 16 bits of kind must match before the cast below; a serial alone does
    // not prove the request's type.
    if (!r || r->state != kGcStateExecuting || (r->kind & 0xFFFF) != kMapServerNumber) return 1;
    auto* m = static_cast<MapServerRequest*>(r);
    m->out.kind = U32At(record, 8);
    m->out.second = U32At(record, 12);
    // The address takes 24 bytes, 16 to 39, which puts the extra word at 40.
    std::memcpy(&m->out.address, static_cast<const uint8_t*>(record) + 16, sizeof m->out.address);
    m->out.extra = U32At(record, 40);
    m->result = 0;
    m->state = kGcStateAnswered;
    return 1;
}

void GcConnectGame(uint32_t first, uint32_t second, const ExeSockAddr* address, uint32_t third, uint32_t fourth,
                   uint32_t fifth) {
    ED_ASSERT(address != nullptr, kSrc, __LINE__);
    GcMarkCancelled(kGcKindGameRoad | kGcKindLeaveGame);
    auto* r = new GameConnectRequest();
    r->out.first = first;
    r->out.second = second;
    r->out.address = *address;
    r->out.third = third;
    r->out.fourth = fourth;
    r->out.fifth = fifth;
    GcQueueRequest(r);
}

MsgConn* GcGetGameConnection() { return G().conn; }
bool GcGameRequestActive() { return G().activeSerial != 0; }
uint32_t GcGameState() { return G().state; }

// Leaves in two stages. With a connection, message 9 is sent and flushed, and the channel is shut
// down 4 seconds later by LeaveTimer; without one it is shut down at once. Calling it again
// neither repeats the message nor adds a second timer.
void GcLeaveGame() {
    Game& g = G();
    if (g.state == 0) g.state = kGcGameLeft;
    if (g.leaveDue && g.conn) {
        g.leaveDue = false;
        const MsgWord words[] = {9};
        MsgConnSendWords(g.conn, words, 1);
        MsgConnFlush(g.conn);
    }
    if (!g.conn) {
        GcConnShutdownChannel(0);
        return;
    }
    if (!g.leaveTimer) {
        g.leaveTimer = true;
        GcEvents().timerAdd(&LeaveTimer, 0, kGcLeaveCloseSeconds);
    }
}

// Puts a sample at the front and drops the tenth. Samples above 5000 ms are not stored, yet the
// event is posted either way.
void GcGameAddLatency(uint32_t ms) {
    Game& g = G();
    if (ms <= kGcLatencyMaxMs) {
        std::memmove(g.latency + 1, g.latency, sizeof g.latency - sizeof g.latency[0]);
        g.latency[0] = ms;
    }
    GcPost(kGcEventLatency, 0, nullptr, 0);
}

// Averages the samples up to the first zero slot: 30, 50 and 40 give 120 / 3 = 40. With no samples
// both results are 0, and either pointer may be null.
void GcGetLatency(uint32_t* latest, uint32_t* average) {
    Game& g = G();
    uint32_t sum = 0, n = 0;
    while (n < 10 && g.latency[n]) sum += g.latency[n++];
    if (latest) *latest = g.latency[0];
    if (average) *average = n ? sum / n : 0;
}

void GcSetServerLoad(uint32_t load) { G().load = load; }
void GcGetServerLoad(uint32_t* load) { *load = G().load; }
void GcGameSetFrameTimeProc(uint32_t (*proc)()) { G().frameTime = proc; }
void GcGameSetConnectionProc(void (*proc)(MsgConn* conn)) { G().connection = proc; }

void GcGameRegister() {
    MsgChannelRegister(kMsgProtocolGame, 0, kOutRows, 2, kInRows, 5);
    GcSrvSetProtocol(0, &kProtocol);
}

// Undoes GcGameRegister in reverse, so the channel is detached before its messages go away.
void GcGameUnregister() {
    GcSrvSetProtocol(0, nullptr);
    MsgChannelUnregister(kMsgProtocolGame, 0);
}

int GcGameCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word) {
    (void)word;
    Game& g = G();
    switch (event) {
    case kGcProtoConnectFailed:
        if (g.state == 0) g.state = kGcGameConnectFailed;
        g.activeSerial = 0;
        return 1;
    case kGcProtoConnected: {
        // Refuses a connection that arrives after the channel has ended, for instance when
        // GcLeaveGame ran while connecting, and also a second connection or a payload of the wrong
        // size.
        if (g.state != 0 || g.conn || size != sizeof(GcConnected)) return 0;
        const auto* c = static_cast<const GcConnected*>(data);
        uint32_t blobLength = 0;
        const void* blob = MsgGetServerKeyParams(&blobLength);
        g.conn = MsgConnCreate(socket, kMsgProtocolGame, &HandshakeDone, blobLength, blob, 20, c->key);
        if (!g.conn) return 0;
        g.connectionId = c->connectionId;
        return 1;
    }
    case kGcProtoDisconnected:
        if (g.established) LogPrintfA(LogProblem, "Game server connection lost");
        // Set before the post below, whose payload is this word; a deliberate leave therefore
        // reports kGcGameLeft and not a loss.
        if (g.state == 0) g.state = kGcGameLost;
        if (g.established) GcPost(kGcEventGameLost, 0, &g.state, 4);
        return 1;
    case kGcProtoClosed:
        // The proc hears of the close while the connection still exists, so its user can drop the
        // pointer before it is destroyed.
        if (g.established && g.connection) g.connection(nullptr);
        if (g.conn) MsgConnDestroy(g.conn, false, 0);
        g.conn = nullptr;
        g.connectionId = 0;
        g.activeSerial = 0;
        g.established = false;
        g.leaveDue = false;
        // A leave timer left running would shut down whatever connection uses channel 0 next.
        if (g.leaveTimer) GcEvents().timerRemove(&LeaveTimer, 0);
        g.leaveTimer = false;
        return 1;
    case kGcProtoData:
        return g.conn ? MsgConnReceive(g.conn, data, size, nullptr) : 0;
    default: ED_ASSERT(false, kSrc, __LINE__); return 0;
    }
}

const MsgInDef* GcGameInRowsForTest(uint32_t* count) {
    *count = uint32_t(sizeof kInRows / sizeof kInRows[0]);
    return kInRows;
}
