// Helpers of the network tests: a message connection keyed against the account peer's keys
// without a socket, byte-string helpers and a waiting loop.
#pragma once

#include "Net/Msg/MsgLocal.h"
#include "tests/peers/AuthPeer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nettest {

inline std::string Hex(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i) out += ' ';
        out += d[static_cast<uint8_t>(s[i]) >> 4];
        out += d[static_cast<uint8_t>(s[i]) & 15];
    }
    return out;
}

inline std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

// A connection whose output is collected, and the server's keys that answer it.
struct KeyedConn {
    std::string written; // everything the connection wrote, as on the wire
    std::vector<uint32_t> writes; // length of each write
    AuthPeerKeys server;
    MsgConn* conn = nullptr;
    std::string opening; // the type-0 record

    static void Writer(void* user, const void* bytes, uint32_t length) {
        auto* k = static_cast<KeyedConn*>(user);
        k->written.append(static_cast<const char*>(bytes), length);
        k->writes.push_back(length);
    }

    // Creates the connection; with `key` it is keyed at once.
    void Open(uint32_t protocol, MsgHandshakeProc handshake = nullptr, void* arg = nullptr, bool key = true) {
        const std::string blob = AuthPeerKeys::ServerKeyBlob();
        conn = MsgConnCreateWithWriter(nullptr, &Writer, this, protocol, handshake,
                                       static_cast<uint32_t>(blob.size()), blob.data(), 0, nullptr);
        ASSERT_NE(conn, nullptr);
        opening = written;
        written.clear();
        writes.clear();
        ASSERT_TRUE(server.TakeClientRecord(opening)) << Hex(opening);
        if (key) {
            const std::string rec = server.KeyRecord();
            ASSERT_EQ(MsgConnReceive(conn, rec.data(), static_cast<uint32_t>(rec.size()), arg), 1);
            ASSERT_EQ(MsgConnGetState(conn), kMsgStateKeyed);
        }
    }
    // What the server deciphers of everything written since the last call.
    std::string TakeSent() {
        std::string plain = server.Decipher(written);
        written.clear();
        writes.clear();
        return plain;
    }
    // Server bytes enciphered and received whole.
    int Feed(const std::string& plain, void* arg = nullptr) {
        std::string wire = server.Encipher(plain);
        return MsgConnReceive(conn, wire.data(), static_cast<uint32_t>(wire.size()), arg);
    }
    void Close() {
        if (conn) MsgConnDestroy(conn, false, 0);
        conn = nullptr;
    }
    ~KeyedConn() { Close(); }
};

} // namespace nettest
