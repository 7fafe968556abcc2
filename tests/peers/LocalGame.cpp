// LocalGame: see the header.
#include "tests/peers/LocalGame.h"

#include "tests/peers/LocalAccount.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

enum : uint16_t {
    kReady = 152,
    kInstance = 411,
    kMapEntry = 422,
    kOwnReady = 172,
    kWorldEntered = 400,
};

bool Number(const std::string& s, uint32_t* out) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || v > 0xFFFFFFFFull) return false;
    *out = uint32_t(v);
    return true;
}

bool Float(const std::string& s, float* out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end || !(v > -1e6f && v < 1e6f)) return false;
    *out = v;
    return true;
}

uint32_t Bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The server clock: the system time as a FILETIME (100 ns since 1601).
uint64_t ServerFileTime() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

} // namespace

bool LocalParseGame(const std::string& text, LocalGameWorld* out, std::string* why) {
    *out = LocalGameWorld{};
    std::istringstream in(text);
    std::string line;
    uint32_t lineNo = 0;
    bool haveMap = false, haveSpawn = false;
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        bool ok = false;
        if (w[0] == "map" && w.size() == 3) {
            ok = Number(w[1], &out->mapId) && out->mapId <= 0xFFFF && Number(w[2], &out->mapFile) && out->mapFile;
            haveMap = ok;
        } else if (w[0] == "spawn" && w.size() == 5) {
            ok = Float(w[1], &out->x) && Float(w[2], &out->y) && Number(w[3], &out->plane) && out->plane <= 0xFFFF &&
                 Number(w[4], &out->heading) && out->heading <= 255;
            haveSpawn = ok;
        } else if (w[0] == "player" && w.size() == 2) {
            ok = Number(w[1], &out->player) && out->player > 0;
        } else if (w[0] == "pause" && w.size() == 2) {
            ok = Number(w[1], &out->pauseMs) && out->pauseMs <= 60000;
        }
        if (!ok) {
            *why = "line " + std::to_string(lineNo) + ": not a line of a game world";
            return false;
        }
    }
    if (!haveMap || !haveSpawn) {
        *why = "it names no map or no spawn";
        return false;
    }
    return true;
}

LocalGame::LocalGame(const LocalGameWorld& world, const LocalAccount* account,
                     std::function<void(const std::string&)> log)
    : m_world(world), m_account(account), m_log(std::move(log)) {}

void LocalGame::Say(const std::string& line) {
    if (m_log) m_log(line);
}

std::vector<AuthPeerStep> LocalGame::Script() {
    std::vector<AuthPeerStep> steps = GamePeer::Opening();
    steps[0].value = 200; // the accept waits briefly, so that the caller's loop looks around often
    AuthPeerStep check{AuthPeerStep::Serve};
    check.serve = [this](AuthPeer& peer, uint32_t) { return CheckKey(peer); };
    steps.insert(steps.begin() + 2, check); // after the preamble, before any keying
    AuthPeerStep serve{AuthPeerStep::Serve};
    serve.serve = [this](AuthPeer& peer, uint32_t timeoutMs) { return Serve(peer, timeoutMs); };
    steps.push_back(serve);
    return steps;
}

bool LocalGame::CheckKey(AuthPeer& peer) {
    // The login key of the session, and the character key issued for it.
    const std::string preamble = peer.Preamble();
    const std::string login = m_account ? m_account->LoginKey() : std::string();
    const std::string character = m_account ? m_account->CharacterKey() : std::string();
    const bool ok = preamble.size() == kGamePeerPreambleSize && login.size() == 16 && character.size() == 16 &&
                    preamble.compare(24, 16, login) == 0 && preamble.compare(40, 16, character) == 0;
    if (!ok) {
        Say("game connection refused: not the login and character keys issued for the session");
        peer.CloseClient();
        return false;
    }
    return true;
}

std::string LocalGame::MapEntry(const std::u16string& name, uint64_t fileTime) const {
    return GamePeerMessage(kMapEntry).U32(m_world.player).U16(uint16_t(m_world.mapId)).U8(0).U32(1).U8(0).U8(0)
        .U32(m_world.mapFile).U32(Bits(m_world.x)).U32(Bits(m_world.y)).U16(uint16_t(m_world.plane))
        .U8(uint8_t(m_world.heading)).U8(0).Text(name).U32(uint32_t(fileTime)).U32(uint32_t(fileTime >> 32)).Bytes();
}

bool LocalGame::Serve(AuthPeer& peer, uint32_t timeoutMs) {
    const std::string instance =
        GamePeerMessage(kInstance).U32(m_world.player).U16(uint16_t(m_world.mapId)).U8(0).U32(1).U8(0).U8(0).Bytes();
    if (!peer.SendPlain(instance, timeoutMs)) return false;
    Say("game: instance information sent");
    // The client's ready message: code 152 (with the client bit) and two language bytes.
    std::string bytes;
    const DWORD start = GetTickCount();
    while (bytes.size() < 4) {
        if (peer.Stopping() || GetTickCount() - start > timeoutMs) return false;
        if (peer.ReceivePlain(bytes, 100) < 0) return true;
    }
    if (uint8_t(bytes[0]) != (kReady & 0xFF) || uint8_t(bytes[1]) != (0x80 | (kReady >> 8))) {
        Say("game: the client's first message is not its ready message; closing");
        peer.CloseClient();
        return false;
    }
    for (uint32_t waited = 0; waited < m_world.pauseMs && !peer.Stopping(); waited += 50) Sleep(50);
    // The character's name: the one the account selected (the preamble's key names it).
    const std::u16string name = m_account ? m_account->CharacterName() : std::u16string(u"Player");
    const std::string entry = MapEntry(name, ServerFileTime()) + GamePeerMessage(kOwnReady).Bytes() +
                              GamePeerMessage(kWorldEntered).Bytes();
    if (!peer.SendPlain(entry, timeoutMs)) return false;
    Say("game: map entry sent (map " + std::to_string(m_world.mapId) + ", file " + std::to_string(m_world.mapFile) +
        "), character ready, world entered");
    // What the client sends from now on is read and dropped.
    while (!peer.Stopping()) {
        std::string wire;
        if (peer.ReceivePlain(wire, 100) < 0) return true;
    }
    return true;
}
