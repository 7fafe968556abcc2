// LocalPortal: the local account's portal service on 127.0.0.1 (a port of its own), which the
// portal library stand-in talks to when the client gives it an address. It proves the password
// without ever seeing it and issues the game tokens that the local account server accepts.
//
// Wire form (both directions): u16 length of what follows, u16 code, then the fields; integers
// little-endian, texts as u16 unit count then UTF-16 units; a frame is at most 1,024 bytes.
//   1 hello      client: text account (the e-mail)
//   2 challenge  server: salt (16 bytes), u32 iterations, nonce (16 bytes, fresh per login)
//   3 proof      client: HMAC-SHA-256(PBKDF2-HMAC-SHA-256(password, salt, iterations), nonce)
//   4 verdict    server: u16 error (0, or 7: wrong account or password); on 0: the 16-byte
//                user id, u16 count and the names of the game accounts
//   5 token      client: text game account
//   6 token      server: u16 error (0, or 7 when not logged in or not that game account); on 0
//                a fresh 16-byte token
// An account it does not know gets a challenge like any other (a random salt) and error 7, so
// the answers never tell which accounts exist. One connection at a time; every read waits at
// most kLocalPortalReadMs; anything else closes the connection.
#pragma once

#include "tests/peers/LocalKey.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace localportal {
enum Code : uint16_t {
    kHello = 1,
    kChallenge = 2,
    kProof = 3,
    kVerdict = 4,
    kTokenRequest = 5,
    kToken = 6,
};
constexpr uint16_t kWrongPassword = 7;
constexpr uint32_t kFrameMax = 1024;
constexpr uint32_t kNonceSize = 16;
constexpr uint32_t kUserIdSize = 16;
} // namespace localportal

constexpr uint32_t kLocalPortalReadMs = 30000;

class LoopbackPeer;

class LocalPortal {
public:
    // `log` receives one line per step (never a password, key, proof or token).
    explicit LocalPortal(const LocalStoredAccount& account, std::function<void(const std::string&)> log = nullptr);
    ~LocalPortal();
    LocalPortal(const LocalPortal&) = delete;
    LocalPortal& operator=(const LocalPortal&) = delete;

    // Listens on 127.0.0.1 and serves on a thread of its own.
    bool Start();
    uint16_t Port() const;
    void Stop();

    // The game account name the portal account holds.
    std::string GameAccount() const;
    // True when the portal issued the token and it was not used yet; it is used up then.
    bool TakeToken(const std::string& token);
    uint32_t TokensIssued() const { return m_issued.load(); }

private:
    void Serve();
    void Connection();
    void Say(const std::string& line);

    LocalStoredAccount m_account;
    std::function<void(const std::string&)> m_log;
    LoopbackPeer* m_socket;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_issued{0};
    std::atomic<uint32_t> m_connections{0};
    mutable std::mutex m_mutex;
    std::set<std::string> m_tokens;
};
