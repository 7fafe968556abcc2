// HvLocalServers: the local world's servers for the run command and the window test, on one
// machine and on loopback addresses only.
//
//   HvLocalServers --world OUTDIR --motd FILE --ready FILE --stop FILE [--account FILE [--game FILE]]
//                  [--keep FILE] [--pace MS] [--limit SECONDS]
//
// A file server on 127.0.0.2 serves the world that 'world build' wrote into OUTDIR (its info
// from world.txt: the dependency table's version and the program id; every version file held
// as it is stored), with a pause of MS milliseconds between data packets (default 0) so that
// the start-up update lasts long enough to be seen. An account server on 127.0.0.1 takes one
// connection at a time: the opening (keying, the client's greeting, the server's greeting with
// territory 0, the client's keep-alive and chat-filter check), then FILE as the chat-filter
// transfer (the client keeps it as content file 10: the announcements of the login screen),
// then it reads and drops whatever the client sends until the client closes the connection.
// It never sends anything else.
//
// With --account FILE (the local account as 'world account' writes it: e-mail, salt, iterations,
// key, characters) a portal service listens on 127.0.0.1 too (LocalPortal: the password proved
// against the key, one game token per login), and the account server answers the client's
// requests after the announcements (LocalAccount: login with a token the portal issued, the
// character list, selection, map-server requests, whispers to the world's characters, the
// account's and the game world's walkers). With --keep FILE the account outlives the servers:
// after each change (a character recorded, the preferences stored, an order paid) it is written
// to FILE (whole, under a temporary name first), and at the start FILE, when there, gives the
// account's characters, preferences and store balance (its e-mail, salt, iterations and key
// stay those of --account). A FILE that is damaged or names another account is logged, set aside
// as FILE.damaged and not used; the servers go on with the --account file. A stored account that fails its checks (a bad
// salt or key, fewer than 10,000 iterations, a damaged line) ends the program with exit code 2
// before anything listens. No password, key or token is ever written out. With --game FILE too
// (tests/world/Game.txt) a game server listens on 127.0.0.3 at the file server's port (the port
// the client takes for game servers) and plays one map entry per connection (LocalGame: every
// client message read, chat lines said back); the
// account server's map-server answers name it, and the ready file gains "game=127.0.0.3:PORT".
//
// Once they listen, "file=127.0.0.2:PORT", "auth=127.0.0.1:PORT" and, with --account,
// "portal=127.0.0.1:PORT" are written into the ready file (whole, under a temporary name first). The program ends with exit code 0 when the stop
// file appears (looked for every 100 ms), with 3 after --limit seconds (none by default: the
// run command's servers serve as long as the client plays; tests give their own), with 1 on
// a usage error or a file it cannot read, 2 on a world that fails its own check values.
// Everything it does is written to standard output, one line per event, requests for file ids
// the world lacks included.
#include "tests/Net/GcOpening.h"
#include "tests/peers/AuthPeer.h"
#include "tests/peers/AuthPeerTransfer.h"
#include "tests/peers/FilePeer.h"
#include "tests/peers/LocalAccount.h"
#include "tests/peers/LocalGame.h"
#include "tests/peers/LocalPortal.h"
#include "tools/ToolFiles.h"

#include <chrono>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kUsage[] =
    "usage: HvLocalServers --world OUTDIR --motd FILE --ready FILE --stop FILE [--account FILE [--game FILE]]\n"
    "                      [--keep FILE] [--pace MS] [--limit SECONDS]\n"
    "Serves the world in OUTDIR on 127.0.0.2 and an account server on 127.0.0.1 that sends FILE as\n"
    "the announcements; with --account, the stored account's portal and its logins too, with --game\n"
    "a game server on 127.0.0.3 for the map entry; with --keep, the account's characters, preferences\n"
    "and balance kept in FILE across runs. Writes the\n"
    "addresses into the ready file and ends when the stop file\n"
    "appears (exit code 0) or after --limit seconds when given (3). 1: usage or file error,\n"
    "2: a damaged world or stored account.\n";

constexpr uint32_t kMaxFile = 66060288;
// How long the account server waits for each of the client's opening messages: the client
// answers the greeting from its main thread, which may be busy starting its user interface.
constexpr uint32_t kReadLimitMs = 60000;

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::printf("HvLocalServers: ");
    std::vprintf(fmt, args);
    std::printf("\n");
    std::fflush(stdout);
    va_end(args);
}

bool ReadAll(const std::string& path, std::string* out, uint64_t limit) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    if (!f && !f.eof()) return false;
    *out = s.str();
    return out->size() <= limit;
}

bool Exists(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return bool(f);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' || folder.back() == '\\' ? folder + name : folder + "/" + name;
}

// Loads the world into the file server; 0, or the exit code with the message written.
int LoadWorld(const std::string& dir, FilePeer* peer, std::set<uint32_t>* versions) {
    std::string text;
    const std::string txt = Join(dir, "world.txt");
    if (!ReadAll(txt, &text, 1u << 20)) {
        Say("cannot read '%s'", txt.c_str());
        return 1;
    }
    std::istringstream in(text);
    std::string line;
    uint32_t table = 0, program = 0, lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        uint32_t version = 0, check = 0, family = 0;
        bool ok = false;
        if (w[0] == "program" && w.size() == 2) {
            ok = ToolParseU32(w[1], &program);
        } else if (w[0] == "table" && w.size() == 3) {
            ok = ToolParseU32(w[1], &version) && ToolParseU32(w[2], &check);
            table = version;
        } else if ((w[0] == "root" && w.size() == 4) || (w[0] == "file" && w.size() == 5)) {
            ok = ToolParseU32(w[1], &family) && ToolParseU32(w[2], &version) && ToolParseU32(w[3], &check);
        }
        if (!ok) {
            Say("'%s' line %u is not a line of a world", txt.c_str(), lineNo);
            return 2;
        }
        if (!version) continue;
        std::string bytes;
        const std::string path = Join(dir, std::to_string(version));
        if (!ReadAll(path, &bytes, kMaxFile) || bytes.empty()) {
            Say("cannot read '%s'", path.c_str());
            return 1;
        }
        if (FilePeer::Check(bytes, version) != check) {
            Say("'%s' does not match its check value %#x", path.c_str(), check);
            return 2;
        }
        peer->AddStored(version, bytes);
        versions->insert(version);
    }
    if (!table || !program) {
        Say("'%s' names no table or no program", txt.c_str());
        return 2;
    }
    peer->SetInfo(table, program);
    Say("world %s: %u files, table %u, program %u", dir.c_str(), unsigned(versions->size()), table, program);
    return 0;
}

// The ready file (and the kept account), whole or not at all.
bool WriteWhole(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    {
        std::ofstream f(part, std::ios::binary | std::ios::trunc);
        if (!f || !(f << text) || !f.flush()) return false;
    }
    std::remove(path.c_str());
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// The kept account's characters, preferences and balance over the stored account's, when the
// file is there and sound; a damaged file or another account's is set aside and not used.
void KeptAccount(const std::string& path, LocalStoredAccount* account) {
    if (!Exists(path)) {
        Say("no kept account '%s' yet: the account starts as stored", path.c_str());
        return;
    }
    std::string text, why;
    LocalStoredAccount kept;
    if (!ReadAll(path, &text, 1u << 20)) why = "it cannot be read or is too large";
    else if (!LocalParseAccount(text, &kept, &why)) why = "not a stored account: " + why;
    else if (kept.email != account->email) why = "it is another account's";
    if (!why.empty()) {
        const std::string aside = path + ".damaged";
        std::remove(aside.c_str());
        const bool moved = std::rename(path.c_str(), aside.c_str()) == 0;
        Say("the kept account '%s' is refused (%s); the account starts as stored%s%s", path.c_str(), why.c_str(),
            moved ? ", the file set aside as " : "", moved ? aside.c_str() : "");
        return;
    }
    account->characters = kept.characters;
    account->prefs = kept.prefs;
    account->hasBalance = kept.hasBalance;
    account->balance = kept.balance;
    Say("kept account '%s': %u characters, %u bytes of preferences", path.c_str(), unsigned(kept.characters.size()),
        unsigned(kept.prefs.size()));
}

} // namespace

int main(int argc, char** argv) {
    std::string world, motd, ready, stop, accountFile, gameFile, keepFile;
    uint32_t pace = 0, limit = 0; // limit 0: until the stop file
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("HvLocalServers 1.0");
            return 0;
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 1;
        }
        const std::string v = argv[++i];
        bool ok = true;
        if (a == "--world") world = v;
        else if (a == "--motd") motd = v;
        else if (a == "--ready") ready = v;
        else if (a == "--stop") stop = v;
        else if (a == "--account") accountFile = v;
        else if (a == "--game") gameFile = v;
        else if (a == "--keep") keepFile = v;
        else if (a == "--pace") ok = ToolParseU32(v, &pace) && pace <= 1000;
        else if (a == "--limit") ok = ToolParseU32(v, &limit) && limit > 0 && limit <= 86400;
        else ok = false;
        if (!ok) {
            std::fprintf(stderr, "HvLocalServers: bad option '%s %s'\n", a.c_str(), v.c_str());
            std::fputs(kUsage, stderr);
            return 1;
        }
    }
    if (world.empty() || motd.empty() || ready.empty() || stop.empty() || (!gameFile.empty() && accountFile.empty()) ||
        (!keepFile.empty() && accountFile.empty())) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    std::string announcements;
    if (!ReadAll(motd, &announcements, 1u << 20)) {
        Say("cannot read '%s'", motd.c_str());
        return 1;
    }
    LocalStoredAccount stored;
    if (!accountFile.empty()) {
        std::string text, why;
        if (!ReadAll(accountFile, &text, 1u << 20)) {
            Say("cannot read '%s'", accountFile.c_str());
            return 1;
        }
        if (!LocalParseAccount(text, &stored, &why)) {
            Say("'%s' is not a stored account: %s", accountFile.c_str(), why.c_str());
            return 2;
        }
        if (!keepFile.empty()) KeptAccount(keepFile, &stored);
    }
    LocalGameWorld gameWorld;
    if (!gameFile.empty()) {
        std::string text, why;
        if (!ReadAll(gameFile, &text, 1u << 20)) {
            Say("cannot read '%s'", gameFile.c_str());
            return 1;
        }
        if (!LocalParseGame(text, &gameWorld, &why)) {
            Say("'%s' is not a game world: %s", gameFile.c_str(), why.c_str());
            return 2;
        }
    }
    if (Exists(stop)) {
        Say("the stop file '%s' is already there", stop.c_str());
        return 1;
    }

    FilePeer files(2);
    std::set<uint32_t> versions;
    if (int rc = LoadWorld(world, &files, &versions)) return rc;
    files.SetPace(pace);
    if (!files.Start()) {
        Say("the file server cannot listen on 127.0.0.2");
        return 1;
    }
    AuthPeer auth;
    if (!auth.Listen()) {
        Say("the account server cannot listen on 127.0.0.1");
        return 1;
    }
    const auto log = [](const std::string& line) { Say("%s", line.c_str()); };
    std::unique_ptr<LocalPortal> portal;
    std::unique_ptr<LocalAccount> account;
    if (!accountFile.empty()) {
        portal = std::make_unique<LocalPortal>(stored, log);
        if (!portal->Start()) {
            Say("the portal cannot listen on 127.0.0.1");
            return 1;
        }
        account = std::make_unique<LocalAccount>(stored, portal.get(), announcements, log);
        if (!keepFile.empty())
            account->SetKeeper([keepFile](const LocalStoredAccount& a) {
                if (!WriteWhole(keepFile, LocalFormatAccount(a))) Say("cannot write the kept account '%s'", keepFile.c_str());
            });
    }
    // One connection's script: the opening, the announcements, then the account's requests (or
    // only reading, with no account).
    std::vector<AuthPeerStep> script;
    uint32_t announceStep = 0;
    if (account) {
        script = account->Script();
        announceStep = account->AnnouncedStep();
    } else {
        script = nettest::GcOpening(0);
        script[0].value = 200; // the accept waits briefly, so that the loop below looks around often
        announceStep = uint32_t(script.size());
        script.push_back({AuthPeerStep::Send, AuthPeerTransfer(announcements)});
        script.push_back({AuthPeerStep::Drain});
    }
    std::string addresses = "file=127.0.0.2:" + std::to_string(files.Port()) +
                            "\nauth=127.0.0.1:" + std::to_string(auth.Port()) + "\n";
    std::unique_ptr<LocalGame> game;
    AuthPeer gamePeer;
    std::vector<AuthPeerStep> gameScript;
    if (!gameFile.empty()) {
        if (!gamePeer.ListenOn(3, files.Port())) {
            Say("the game server cannot listen on 127.0.0.3:%u", files.Port());
            return 1;
        }
        game = std::make_unique<LocalGame>(gameWorld, account.get(), log);
        if (account) {
            std::vector<std::u16string> walkers;
            for (const LocalGameWalker& w : gameWorld.walkers) walkers.push_back(w.name);
            account->SetPresentNames(walkers);
        }
        gameScript = game->Script();
        account->SetGameServer(0x7F000003u, files.Port(), gameWorld.mapId);
        game->SetAddress(0x7F000003u, files.Port());
        addresses += "game=127.0.0.3:" + std::to_string(files.Port()) + "\n";
        Say("game server 127.0.0.3:%u: map %u (file %u)", files.Port(), gameWorld.mapId, gameWorld.mapFile);
    }
    if (portal) {
        addresses += "portal=127.0.0.1:" + std::to_string(portal->Port()) + "\n";
        Say("account %s with %u characters; portal 127.0.0.1:%u", stored.email.c_str(),
            unsigned(stored.characters.size()), portal->Port());
    }
    if (!WriteWhole(ready, addresses)) {
        Say("cannot write the ready file '%s'", ready.c_str());
        return 1;
    }
    Say("file server 127.0.0.2:%u (pace %u ms), account server 127.0.0.1:%u; ready", files.Port(), pace, auth.Port());

    const auto start = std::chrono::steady_clock::now();
    size_t seenRequests = 0;
    uint32_t connections = 0;
    int code = 3;
    bool announced = false; // the announcements of the current connection have left
    uint32_t openingSteps = 0; // steps of the current connection's opening said so far
    auth.Run(script, kReadLimitMs);
    uint32_t gameConnections = 0;
    if (game) gamePeer.Run(gameScript, kReadLimitMs);
    for (;;) {
        if (game && gamePeer.Finished()) {
            const uint32_t accepted = gamePeer.Accepted();
            gamePeer.Wait(0);
            if (accepted > gameConnections) {
                gameConnections = accepted;
                Say("game connection %u ended%s%s", gameConnections, gamePeer.Error().empty() ? "" : ": ",
                    gamePeer.Error().c_str());
            }
            gamePeer.ResetError();
            gamePeer.Run(gameScript, kReadLimitMs);
        }
        // Requests for versions the world lacks (the client's table names only the world's).
        const std::vector<uint32_t> asked = files.Requested();
        for (; seenRequests < asked.size(); ++seenRequests)
            if (!versions.count(asked[seenRequests]))
                Say("request for file id %u, which the world lacks", asked[seenRequests]);
        // The opening's progress, step by step (accept, preamble, keying, greetings, the client's
        // answer): a slow road shows which of them it waited on.
        if (!announced && auth.StepsDone() != openingSteps && auth.StepsDone() <= announceStep) {
            openingSteps = auth.StepsDone();
            Say("account connection %u: %u of %u opening steps done", connections + 1, openingSteps, announceStep);
        }
        // The announcements leave only once the client has answered the opening (its keep-alive
        // and filter check).
        if (!announced && auth.StepsDone() > announceStep) {
            announced = true;
            Say("announcements sent on account connection %u", connections + 1);
        }
        if (auth.Finished()) {
            const uint32_t accepted = auth.Accepted(), steps = auth.StepsDone();
            auth.Wait(0);
            if (accepted > connections) {
                connections = accepted;
                if (steps == script.size())
                    Say("account connection %u ended: the client closed it", connections);
                else
                    Say("account connection %u ended after %u of %u steps: %s", connections, steps,
                        unsigned(script.size()), auth.Error().c_str());
            }
            auth.ResetError();
            announced = false;
            openingSteps = 0;
            auth.Run(script, kReadLimitMs);
        }
        if (Exists(stop)) {
            code = 0;
            break;
        }
        if (limit != 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(limit)) {
            Say("time limit of %u s reached", limit);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auth.StopDrain();
    gamePeer.StopDrain();
    if (portal) portal->Stop();
    files.Stop();
    Say("stopping: %u files sent, %u account connections", files.FilesSent(), auth.Accepted());
    return code;
}
