// Helpers of the network tests: a message connection keyed against the account peer's keys
// without a socket, byte-string helpers, a waiting loop and random well-formed messages.
#pragma once

#include "Net/Msg/MsgLocal.h"
#include "tests/peers/AuthPeer.h"
#include "tests/support/HvFuzz.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// "28 80 03" -> the bytes (blanks between the pairs are skipped).
inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ' || hex[i] == '\t' || hex[i] == '\n') {
            ++i;
            continue;
        }
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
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

// A well-formed message of an incoming row with values drawn from `fuzz`: boundary values
// and random ones, counts and text lengths up to their limits, repeated groups 0 to N times.
// Every count of one message is the same draw (capped at its own limit), so that lists the
// handlers expect of one length are.
class RowWriter {
public:
    RowWriter(HvFuzz& fuzz, const MsgInDef& row) : m_fuzz(fuzz), m_row(row), m_count(Draw(0xFFFF)) {}

    std::string Write() {
        m_out.clear();
        Put(m_row.format[0], 2);
        Fields(1);
        return m_out;
    }

private:
    // 0, 1, the limit, one below it, or anything up to it.
    uint32_t Draw(uint32_t limit) {
        switch (m_fuzz.Below(5)) {
        case 0: return 0;
        case 1: return limit ? 1 : 0;
        case 2: return limit;
        case 3: return limit ? limit - 1 : 0;
        default: return m_fuzz.Below(limit + 1);
        }
    }
    void Put(uint32_t v, uint32_t bytes) {
        for (uint32_t k = 0; k < bytes; ++k) m_out.push_back(char(v >> (8 * k)));
    }
    void Random(uint32_t bytes) {
        for (uint32_t k = 0; k < bytes; ++k) m_out.push_back(char(m_fuzz.Next()));
    }
    void Fields(uint32_t from) {
        uint32_t block = 0;
        for (uint32_t k = from; k < m_row.wordCount; ++k) {
            const uint32_t w = m_row.format[k];
            const uint32_t n = MsgFieldN(w), shift = MsgFieldShift(w);
            switch (MsgFieldType(w)) {
            case kMsgFieldU32:
            case kMsgFieldWord: Put(m_fuzz.Below(2) ? m_fuzz.Next() : Draw(16), 4); break;
            case kMsgFieldTwoWords: Random(8); break;
            case kMsgFieldThreeWords: Random(12); break;
            case kMsgFieldInt:
            case kMsgFieldInt2: Put(m_fuzz.Below(2) ? m_fuzz.Next() : Draw(16), n); break;
            case kMsgFieldBytes:
            case kMsgFieldBytes2: Random(n); break;
            case kMsgFieldCount: {
                const uint32_t c = std::min(m_count, n);
                Put(c, 2);
                block = c << shift;
                break;
            }
            case kMsgFieldBlock:
            case kMsgFieldBlock2: Random(block); break;
            case kMsgFieldString: {
                const uint32_t length = Draw(n - 1);
                Put(length, 2);
                Random(2 * length);
                break;
            }
            case kMsgFieldRepeat: {
                const uint32_t r = Draw(n);
                Put(r, 1);
                for (uint32_t copy = 0; copy < r; ++copy) Fields(k + 1);
                return;
            }
            default: ADD_FAILURE() << "field type " << MsgFieldType(w);
            }
        }
    }

    HvFuzz& m_fuzz;
    const MsgInDef& m_row;
    uint32_t m_count;
    std::string m_out;
};

} // namespace nettest
