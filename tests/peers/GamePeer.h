// GamePeer: a loopback game server for the connection tests. A game connection opens with
// a 64-byte preamble {0, 5, u16 12, u32 build, u32 program id, three caller words, login key,
// character key, two caller words}, then the same key agreement and ciphers as the account
// server's, on the game message protocol. The peer reuses the account peer's script runner
// and keys; only the opening differs.
#pragma once

#include "tests/peers/AuthPeer.h"

constexpr uint32_t kGamePeerPreambleSize = 64;

class GamePeer : public AuthPeer {
public:
    // Accept, the 64-byte preamble, the client's key value and the keying record.
    static std::vector<AuthPeerStep> Opening() {
        return {{AuthPeerStep::Accept},
                {AuthPeerStep::Preamble, "", kGamePeerPreambleSize},
                {AuthPeerStep::ClientValue},
                {AuthPeerStep::Key}};
    }
};

// Game server messages: u16 code, then little-endian fields (as the account server's).
using GamePeerMessage = AuthPeerMessage;
