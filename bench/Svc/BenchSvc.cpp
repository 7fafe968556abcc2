// Agent values and pool values (messages 160 and 163) of mixed kinds, as a server sends them:
// 100,000 messages are packed into wire bytes, enciphered for a keyed in-process connection of
// the game protocol and fed to its receive (decipher, unpack, the registered row, the character
// service's handler, the neighbour table). The neighbour table only counts its calls and gives
// the absent modules' answers, apart from the agent world, which knows 64 character agents.
// The same bytes then go through a keyed connection whose rows have the same formats and
// handlers that only return 1. The ratio of the minimum times must be at most 2.
#include "bench/support/HvBench.h"

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgLocal.h"
#include "tests/peers/GamePeer.h"
#include "W9x/W9x.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kMessages = 100000;
constexpr uint32_t kAgents = 64;
constexpr uint32_t kFirstAgent = 100;
constexpr uint32_t kBaselineProtocol = 2; // same field limits as the game protocol
constexpr uint32_t kChunk = 4096;         // bytes per receive, as a socket read gives them
constexpr int kRounds = 7;

// ---- The counting neighbour table ------------------------------------------------------------------

SvcNeighbours s_absent{};
uint64_t s_calls[kSvcNeighbourCount];

template <uint32_t Index, size_t Offset, class F>
struct Counting;
template <uint32_t Index, size_t Offset, class R, class... A>
struct Counting<Index, Offset, R (*)(A...)> {
    static R Call(A... a) {
        ++s_calls[Index];
        R (*absent)(A...) = *reinterpret_cast<R (**)(A...)>(reinterpret_cast<char*>(&s_absent) + Offset);
        return absent(a...);
    }
};

SvcAgentTypeProc s_characterProc = nullptr;
void* s_agentData[kAgents] = {};

bool Known(uint32_t id) { return id >= kFirstAgent && id < kFirstAgent + kAgents && s_agentData[id - kFirstAgent]; }

void CountingSetCreateProc(uint32_t type, SvcAgentTypeProc proc) {
    ++s_calls[kSvcN_AgentSetCreateProc];
    if (type == 1) s_characterProc = proc;
}
int CountingGetTypeAndData(uint32_t id, uint32_t* type, void** data) {
    ++s_calls[kSvcN_AgentGetTypeAndData];
    const bool known = Known(id);
    if (type) *type = known ? 1 : 0;
    if (data) *data = known ? s_agentData[id - kFirstAgent] : nullptr;
    return known;
}
int CountingIsValid(uint32_t id) {
    ++s_calls[kSvcN_AgentIsValid];
    return Known(id);
}
void CountingGetPosition(SvcPathPos* out, uint32_t id) {
    ++s_calls[kSvcN_AgentGetPosition];
    *out = Known(id) ? SvcPathPos{float(id), 0, 0, 0} : SvcNoPosition();
}

void InstallCountingTable() {
    SvcNeighboursInitAbsent(&s_absent);
    SvcNeighbours t = s_absent;
#define BENCH_COUNTING(result, name, ...) \
    t.name = &Counting<kSvcN_##name, offsetof(SvcNeighbours, name), decltype(t.name)>::Call;
    SVC_NEIGHBOURS(BENCH_COUNTING)
#undef BENCH_COUNTING
    t.AgentSetCreateProc = &CountingSetCreateProc;
    t.AgentGetTypeAndData = &CountingGetTypeAndData;
    t.AgentIsValid = &CountingIsValid;
    t.AgentGetPosition = &CountingGetPosition;
    SvcNeighboursSet(&t);
}

// ---- The world ----------------------------------------------------------------------------------

int Accept(const void*, void*) { return 1; }
MsgInDef s_baselineRows[2];

struct World {
    bool ready = false;
    std::string plain; // the messages as a server packs them, before the cipher
    PropContext* context = nullptr;
    World() {
        W9xInstall();
        InstallCountingTable();
        context = PropContextCreate(PropInteractive);
        PropSetCurrent(context);
        TimeSetSimulated(1000, 134114976000000000ull); // 2026-01-01 00:00 UTC
        FrStartup();
        // The character context again, so that it files its agent type with the counting table.
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, CharCliContextCreate());
        if (!s_characterProc) return;
        for (uint32_t i = 0; i < kAgents; ++i) {
            void* data = nullptr;
            SvcAgentNotifyProc notify = s_characterProc(kFirstAgent + i, kCharCliNpcIdentity + 1 + i % 5, &data);
            s_agentData[i] = data;
            if (notify) notify(0, kFirstAgent + i, data, 0);
        }
        // The baseline rows: the registered formats, handlers that only return 1.
        uint32_t largest = 0;
        MsgChannel* ch = MsgChannelAcquire(kMsgProtocolGame, 0, &largest);
        if (!ch) return;
        const MsgInDef* r160 = MsgChannelGetInDef(ch, 160);
        const MsgInDef* r163 = MsgChannelGetInDef(ch, 163);
        if (!r160 || !r163) {
            MsgChannelRelease(ch);
            return;
        }
        s_baselineRows[0] = {r160->format, r160->wordCount, &Accept};
        s_baselineRows[1] = {r163->format, r163->wordCount, &Accept};
        MsgChannelRelease(ch);
        MsgChannelRegister(kBaselineProtocol, 0, nullptr, 0, s_baselineRows, 2);
        // Mixed kinds over the agents (a few unknown ones among them), small values.
        uint32_t seed = 2026;
        auto next = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (uint32_t i = 0; i < kMessages; ++i) {
            const bool pool = next() % 4 == 0;
            const uint32_t kind = pool ? next() % 40 : next() % 64;
            const uint32_t agent = kFirstAgent + next() % (kAgents + 4);
            const uint32_t value = next() % 12;
            plain += GamePeerMessage(uint16_t(pool ? 163 : 160)).U32(kind).U32(agent).U32(value).Bytes();
        }
        ready = true;
    }
    // Everything the set-up started, before the process's own shutdown checks run.
    void Close() {
        PropSetCurrent(nullptr);
        PropContextDestroy(context);
        context = nullptr;
        FrShutdown();
        SvcNeighboursSet(&s_absent);
    }
};

World& TheWorld() {
    static World s_world;
    return s_world;
}

// One keyed connection of the protocol and the messages enciphered for it.
struct Run {
    MsgConn* conn = nullptr;
    std::string captured;
    std::string wire;
    bool ok = false;
    static void Write(void* user, const void* bytes, uint32_t length) {
        static_cast<Run*>(user)->captured.append(static_cast<const char*>(bytes), length);
    }
    Run(uint32_t protocol, const std::string& plain) {
        AuthPeerKeys server;
        const std::string blob = AuthPeerKeys::ServerKeyBlob();
        conn = MsgConnCreateWithWriter(nullptr, &Write, this, protocol, nullptr, static_cast<uint32_t>(blob.size()),
                                       blob.data(), 0, nullptr);
        if (!conn || !server.TakeClientRecord(captured)) return;
        const std::string rec = server.KeyRecord();
        if (!MsgConnReceive(conn, rec.data(), static_cast<uint32_t>(rec.size()), nullptr)) return;
        ok = MsgConnGetState(conn) == kMsgStateKeyed;
        wire = server.Encipher(plain);
    }
    ~Run() {
        if (conn) MsgConnDestroy(conn, false, 0);
    }
    static void Feed(void* arg) {
        Run* r = static_cast<Run*>(arg);
        for (size_t off = 0; off < r->wire.size() && r->ok; off += kChunk) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kChunk, r->wire.size() - off));
            r->ok = MsgConnReceive(r->conn, r->wire.data() + off, n, nullptr) != 0;
        }
    }
};

} // namespace

HV_BENCH_UNIT(AgentValues100kAgainstBareRows, 1, "messages") {
    struct Closer {
        World& w;
        ~Closer() { w.Close(); }
    } closer{TheWorld()};
    World& w = closer.w;
    if (!w.ready) {
        std::printf("set-up failed\n");
        return 0;
    }
    double best = 1e30, bestBare = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        Run full(kMsgProtocolGame, w.plain);
        Run bare(kBaselineProtocol, w.plain);
        if (!full.ok || !bare.ok) {
            std::printf("keying failed\n");
            return 0;
        }
        const double t = HvBenchSeconds(&Run::Feed, &full);
        const double tb = HvBenchSeconds(&Run::Feed, &bare);
        if (!full.ok || !bare.ok) {
            std::printf("a connection refused the messages\n");
            return 0;
        }
        best = std::min(best, t);
        bestBare = std::min(bestBare, tb);
    }
    uint64_t calls = 0;
    for (uint64_t c : s_calls) calls += c;
    HvBenchReport("AgentValues100k", "handlers %.2f ms, bare rows %.2f ms, ratio %.2f (target at most 2); %llu "
                  "neighbour calls",
                  best * 1e3, bestBare * 1e3, best / bestBare, static_cast<unsigned long long>(calls));
    HvBenchAtMost("AgentValues100k", "handlers against bare rows", best / bestBare, 2);
    return kMessages;
}
