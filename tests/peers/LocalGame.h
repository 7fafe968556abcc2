// LocalGame: the local game server's connection script (on GamePeer), for one map entry. It
// accepts only a game connection whose preamble carries the login key and the character key the
// local account issued for the session (LocalAccount::LoginKey, CharacterKey), then in this
// order: the instance information (411), waits for the client's ready message (152), waits the
// world's pause (the loading screen is on show), the map entry (422: the map, the spawn, the
// character's name and the server clock), the own character ready (172) and the world entered
// (400); afterwards it reads and drops what the client sends until the client closes.
//
// The world (tests/world/Game.txt), one item a line, '#' starts a comment:
//   map MAP-ID MAP-FILE        spawn X Y PLANE HEADING-BYTE        player NUMBER        pause MS
#pragma once

#include "tests/peers/GamePeer.h"

#include <functional>
#include <string>
#include <vector>

class LocalAccount;

struct LocalGameWorld {
    uint32_t mapId = 0;
    uint32_t mapFile = 0;
    float x = 0, y = 0;
    uint32_t plane = 0;
    uint32_t heading = 0;
    uint32_t player = 1;
    uint32_t pauseMs = 0;
};

// Reads a world; false with the cause ("line N: ...") in `why`.
bool LocalParseGame(const std::string& text, LocalGameWorld* out, std::string* why);

class LocalGame {
public:
    LocalGame(const LocalGameWorld& world, const LocalAccount* account,
              std::function<void(const std::string&)> log = nullptr);
    // One connection's script.
    std::vector<AuthPeerStep> Script();
    // The map entry (422) as sent for the character of that name, at that server FILETIME.
    std::string MapEntry(const std::u16string& name, uint64_t fileTime) const;

private:
    bool CheckKey(AuthPeer& peer);
    bool Serve(AuthPeer& peer, uint32_t timeoutMs);
    void Say(const std::string& line);

    LocalGameWorld m_world;
    const LocalAccount* m_account;
    std::function<void(const std::string&)> m_log;
};
