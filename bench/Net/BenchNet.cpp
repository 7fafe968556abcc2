// Messages per second through a keyed message connection over loopback TCP: each message is
// packed, enciphered, sent to an echo server on 127.0.0.1, received back, deciphered and
// unpacked to its handler. The echo works because one keystream serves both directions:
// bytes enciphered by the send cipher decipher with the receive cipher at the same offsets.
#include "bench/support/HvBench.h"

#include "Net/Msg/MsgCipher.h"
#include "Net/Msg/MsgLocal.h"
#include "tests/peers/AuthPeer.h"
#include "W9x/W9x.h"
#include "Net/Msg/MsgTest.h"

#include <winsock2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kProto = 9;
constexpr uint32_t kCode = 5;
constexpr uint32_t kMessages = 20000;

// A typical request: two numbers, a 32-character text field and a 16-byte key.
const uint32_t kOut[] = {kCode, kMsgU32, kMsgU32, MsgString(32), MsgBytes(16)};
// The echoed message carries the sender's mark in bit 15 of its code.
const uint32_t kIn[] = {kCode | 0x8000, kMsgU32, kMsgU32, MsgString(32), MsgBytes(16)};
uint32_t s_received = 0;
int OnMessage(const void* record, void*) {
    ++s_received;
    HvBenchKeep(*static_cast<const uint32_t*>(record));
    return 1;
}
const MsgOutDef kOutRow{kOut, 5};
const MsgInDef kInRow{kIn, 5, &OnMessage};

struct Record {
    uint32_t code, a, b;
    char16_t text[32];
    uint8_t key[16];
};
static_assert(sizeof(Record) == 4 * 3 + 64 + 16, "record is packed by its format");

struct Link {
    SOCKET client = INVALID_SOCKET;
    std::string captured; // before the socket is used: the opening record
    bool toSocket = false;
    MsgConn* conn = nullptr;
};

void Writer(void* user, const void* bytes, uint32_t length) {
    Link* l = static_cast<Link*>(user);
    if (!l->toSocket) {
        l->captured.append(static_cast<const char*>(bytes), length);
        return;
    }
    const char* p = static_cast<const char*>(bytes);
    while (length) {
        int n = send(l->client, p, static_cast<int>(length), 0);
        if (n <= 0) return;
        p += n;
        length -= static_cast<uint32_t>(n);
    }
}

// Feeds what the socket holds to the connection; waits up to `ms` for the first byte.
void Drain(Link& l, uint32_t ms) {
    char buf[16384];
    fd_set set;
    FD_ZERO(&set);
    FD_SET(l.client, &set);
    timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
    while (select(0, &set, nullptr, nullptr, &tv) == 1) {
        int n = recv(l.client, buf, sizeof buf, 0);
        if (n <= 0) return;
        MsgConnReceive(l.conn, buf, static_cast<uint32_t>(n), nullptr);
        tv = timeval{0, 0};
        FD_ZERO(&set);
        FD_SET(l.client, &set);
    }
}

struct Bench {
    Link link;
    SOCKET listener = INVALID_SOCKET;
    std::thread echo;
    bool ready = false;

    Bench() {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
        MsgChannelRegister(kProto, 0, &kOutRow, 1, &kInRow, 1);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int len = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        echo = std::thread([this] {
            SOCKET s = accept(listener, nullptr, nullptr);
            char buf[16384];
            for (;;) {
                int n = recv(s, buf, sizeof buf, 0);
                if (n <= 0) break;
                for (int off = 0; off < n;) {
                    int m = send(s, buf + off, n - off, 0);
                    if (m <= 0) break;
                    off += m;
                }
            }
            closesocket(s);
        });
        link.client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BOOL noDelay = TRUE;
        setsockopt(link.client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        if (connect(link.client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        // The key agreement against the server's keys, then every byte over the socket.
        AuthPeerKeys server;
        const std::string blob = AuthPeerKeys::ServerKeyBlob();
        link.conn = MsgConnCreateWithWriter(nullptr, &Writer, &link, kProto, nullptr,
                                            static_cast<uint32_t>(blob.size()), blob.data(), 0, nullptr);
        if (!link.conn || !server.TakeClientRecord(link.captured)) return;
        const std::string rec = server.KeyRecord();
        if (!MsgConnReceive(link.conn, rec.data(), static_cast<uint32_t>(rec.size()), nullptr)) return;
        link.toSocket = true;
        ready = true;
    }
    ~Bench() {
        if (link.conn) MsgConnDestroy(link.conn, false, 0);
        closesocket(link.client);
        if (echo.joinable()) echo.join();
        closesocket(listener);
        WSACleanup();
    }
};

Bench& TheBench() {
    static const bool s_platform = (W9xInstall(), true);
    (void)s_platform;
    static Bench s_bench;
    return s_bench;
}

} // namespace

HV_BENCH_UNIT(MsgEchoLoopback20k, 7, "messages") {
    Bench& b = TheBench();
    if (!b.ready) {
        std::printf("loopback set-up failed\n");
        return 0;
    }
    Record r{};
    r.code = kCode;
    const char16_t text[] = u"a chat line of some length";
    std::memcpy(r.text, text, sizeof text);
    for (uint32_t k = 0; k < 16; ++k) r.key[k] = static_cast<uint8_t>(k * 13);
    s_received = 0;
    for (uint32_t i = 0; i < kMessages; ++i) {
        r.a = i;
        r.b = ~i;
        MsgConnSend(b.link.conn, sizeof r, &r);
        if (MsgConnPendingBytes(b.link.conn) < 128) Drain(b.link, 0); // just flushed a segment
    }
    MsgConnFlush(b.link.conn);
    for (int tries = 0; s_received < kMessages && tries < 1000; ++tries) Drain(b.link, 20);
    if (s_received != kMessages) std::printf("only %u of %u messages came back\n", s_received, kMessages);
    return s_received;
}

HV_BENCH_UNIT(MsgCipher1MB, 9, "bytes") {
    static std::string data(1 << 20, 'x');
    MsgCipher c;
    const uint8_t key[20] = {1, 2, 3};
    MsgCipherInit(&c, 20, key);
    MsgCipherApply(&c, data.data(), data.data(), static_cast<uint32_t>(data.size()));
    HvBenchKeep(data[0]);
    return data.size();
}

namespace {

// The same pipeline without the socket: every flushed segment is fed straight back to the
// connection's receive (pack, encipher, decipher, unpack, handler).
struct InProcess {
    MsgConn* conn = nullptr;
    std::string captured;
    bool loop = false;
    static void Write(void* user, const void* bytes, uint32_t length) {
        auto* p = static_cast<InProcess*>(user);
        if (p->loop)
            MsgConnReceive(p->conn, bytes, length, nullptr);
        else
            p->captured.append(static_cast<const char*>(bytes), length);
    }
    InProcess() {
        TheBench(); // registers the tables
        AuthPeerKeys server;
        const std::string blob = AuthPeerKeys::ServerKeyBlob();
        conn = MsgConnCreateWithWriter(nullptr, &Write, this, kProto, nullptr, static_cast<uint32_t>(blob.size()),
                                       blob.data(), 0, nullptr);
        if (!conn || !server.TakeClientRecord(captured)) return;
        const std::string rec = server.KeyRecord();
        MsgConnReceive(conn, rec.data(), static_cast<uint32_t>(rec.size()), nullptr);
        loop = true;
    }
};

} // namespace

HV_BENCH_UNIT(MsgPackUnpackInProcess200k, 7, "messages") {
    static InProcess p;
    if (!p.loop) return 0;
    Record r{};
    r.code = kCode;
    const char16_t text[] = u"a chat line of some length";
    std::memcpy(r.text, text, sizeof text);
    s_received = 0;
    for (uint32_t i = 0; i < 10 * kMessages; ++i) {
        r.a = i;
        MsgConnSend(p.conn, sizeof r, &r);
    }
    MsgConnFlush(p.conn);
    return s_received;
}
