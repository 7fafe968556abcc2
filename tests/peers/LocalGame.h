// LocalGame: the local game server's connection script (on GamePeer), for one map entry. It
// accepts only a game connection whose preamble carries the login key and the character key the
// local account issued for the session (LocalAccount::LoginKey, CharacterKey), then in this
// order: the instance information (411), waits for the client's ready message (152), waits the
// world's pause (the loading screen is on show), the map entry (422: the map, the spawn, the
// character's name and the server clock), the server clock (32), the player records (89) and
// agents (33: the own character at the spawn, the walkers at their paths' first points) with
// their speeds (40), the own character's morale (157) and name (176), its inventory (327),
// equipment set and carried bags (322), gold (323), items (357, each placed in its bag slot by
// 321) and weapon sets (330), its attribute points (56), professions (184) and attributes (59),
// its owned skills (220) and skill bar (219), its points and the factions' caps (234, 235-238),
// the quests of the log (80 with 76 each, the active one with its marker by 83), the explored
// map (139, 140) and the maps reached (149), the guild (291/292, 283, 298, 287, 281, 306, 290),
// the parties the party search lists (479), the control of the own character (35), the own
// character ready (172), the world entered (400) and the party's flag (103) when the world
// plants one; after the map entry, the preferences (182) the character saved on an earlier
// connection. Then,
// on its clock, it advances the client's server clock (31) every tenth of a second and walks the
// walkers around their paths (42 to the next point, 41 at a point where they stand a while);
// every five seconds it asks the client's frame rate (12) as a keep-alive and answers the
// answer (11) with the round trip as a latency sample (13). It reads every message a client
// sends a game server by a table of their layouts (kLocalGameLayouts):
// A connection whose preamble opens a character-creation session (kind word 12, the login key,
// no character key) gets the creation map instead: the instance information, after the ready
// message the map entry with the preview character (the own agent, under the player's control)
// and the creation notice (396); then each profession the screen asks for (102) is confirmed
// (184), each equipment slot's dye (138) is confirmed by the notice that the slot's item stays
// (353, the same id twice: the preview wears no items), the creation name (145) is answered
// (CreationAnswer), and a travel (183-185) is
// redirected (423) to this server's own address, whose next connection enters the world.
// In the world's connections:
// a chat line (106) is answered (ChatAnswer), the character's preferences (75) are logged with
// their bytes and kept for its next map entry, a flag request (30 a hero's, 31 the party's) told
// back as the flag's new place (FlagAnswer), every other message it does not act on is logged
// once by code and dropped; only a message it cannot read (an unknown code, or one that breaks
// its layout) closes the connection.
//
// The world (tests/world/Game.txt), one item a line, '#' starts a comment:
//   map MAP-ID MAP-FILE        spawn X Y PLANE HEADING-BYTE        player NUMBER        pause MS
//   appearance WORD            clock MS        gold AMOUNT        bag POSITION SLOTS (0-4, 1-255)
//   profession PRIMARY SECONDARY (1-10, 0-10)    points UNSPENT TOTAL
//   attribute ID BASE CURRENT (0-50, 0-12, at least BASE; at most 16, with points)
//   walker NUMBER NAME APPEARANCE SPEED STAND-MS X Y X Y ... (2 to 8 points, looped)
//   item NUMBER TYPE MODEL POSITION SLOT NAME (an item id 1-255 of item type 0-45, its model file,
//     in a slot of the carried bag at the position, or with POSITION "worn" in the equipment slot
//     SLOT (0 the main hand, 1 the off hand, ... 8); the name with '_' for a space, at most 40)
//   weapons SET MAIN OFF (set 0-3, item numbers of the world or 0; MAIN of a main-hand type,
//     OFF of an off-hand type)
//   skills SKILL... (the skill bar, slot by slot: 1 to 8 skill ids, 0 an empty slot)
//   flag X Y                   (the party's flag, planted by the server once the world is entered)
//   known SKILL...             (skills the character owns beside those on its bar, 1 to 32 ids)
//   factions                   (the shared content's points and faction caps, tests/world/WorldContent.h)
//   quests ACTIVE X Y          (the shared content's quests in the log; quest number ACTIVE, 1 to
//                               their count, the active one with its marker at X Y on the spawn's
//                               plane of the world's map; 0 none active)
//   explored COLUMNS ROWS X0 Y0 X1 Y1 (the world map's explored grid, COLUMNS a multiple of 32 and
//                               at most 1024, ROWS at most 1024, the cells X0..X1, Y0..Y1 walked,
//                               at least three each way;
//                               the world's map reached)
//   guild                      (the character leads the shared content's guild, in its alliance)
//   listings                   (the shared content's parties listed in the party search)
#pragma once

#include "tests/peers/GamePeer.h"
#include "tests/peers/LocalAccount.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// An attribute of the own character: its id (0-50), the ranks bought and the ranks it has.
struct LocalGameAttribute {
    uint32_t id = 0, base = 0, current = 0;
};

// An item the own character carries: its id, item type and model file, and where it lies.
struct LocalGameItem {
    uint32_t id = 0, type = 0, model = 0;
    uint32_t position = 0, slot = 0; // the carried bag's position and the slot in it, or
                                     // kLocalGameWorn and the equipment slot, or
                                     // kLocalGameBagItem and the bag it provides
    std::u16string name;
};

// A weapon set of the own character: the items in its hands (0 none).
struct LocalGameWeaponSet {
    uint32_t set = 0, main = 0, off = 0;
};

// A character walking a looped path: a player of its own on the map.
struct LocalGameWalker {
    uint32_t player = 0;
    std::u16string name;
    uint32_t appearance = 0;
    float speed = 0;        // units per second
    uint32_t standMs = 0;   // at each point
    std::vector<float> xy;  // x, y of each point
    uint32_t level = 0;     // told with the agent's values when not 0
};

struct LocalGameWorld {
    uint32_t mapId = 0;
    uint32_t mapFile = 0;
    float x = 0, y = 0;
    uint32_t plane = 0;
    uint32_t heading = 0;
    uint32_t player = 1;
    uint32_t pauseMs = 0;
    uint32_t appearance = 0;
    uint32_t clockMs = 100000; // the server clock at the map entry
    uint32_t gold = 0;         // the gold the character carries
    std::vector<std::pair<uint32_t, uint32_t>> bags; // the carried bags: position 0-4, slot count
    uint32_t primary = 0, secondary = 0;  // the own character's professions (0: none told)
    bool hasPoints = false;               // attribute points told
    uint32_t unspent = 0, total = 0;      // attribute points
    std::vector<LocalGameAttribute> attributes;
    std::vector<LocalGameWalker> walkers;
    std::vector<LocalGameItem> items;
    std::vector<LocalGameWeaponSet> weaponSets;
    std::vector<uint32_t> skills; // the skill bar's skills, slot by slot (0 empty)
    bool hasFlag = false;                 // the party's flag planted at the world entry
    float flagX = 0, flagY = 0;           // on the spawn's plane
    std::vector<uint32_t> known;          // owned skills beside the bar's
    bool factions = false;                // the shared content's points and faction caps
    bool quests = false;                  // the shared content's quests in the log
    uint32_t activeQuest = 0;             // 1-based, 0 none
    float questX = 0, questY = 0;         // the active quest's marker
    bool explored = false;                // the explored grid
    uint32_t gridColumns = 0, gridRows = 0, cellX0 = 0, cellY0 = 0, cellX1 = 0, cellY1 = 0;
    bool guild = false;                   // the shared content's guild
    bool listings = false;                // the shared content's party search listings
    bool titles = false;                  // the shared content's titles and their ranks
    bool markers = false;                 // the shared content's world markers
    uint32_t level = 0;                   // the own character's level (0: not told)
};

// The position of a worn item (its slot the equipment slot).
constexpr uint32_t kLocalGameWorn = 0xFFFF;
// The position of a bag item that provides a carried bag (its slot the bag's position).
constexpr uint32_t kLocalGameBagItem = 0xFFFE;

// The refusals of a creation name (397's code): an empty name, a name the account has.
constexpr uint32_t kLocalGameNameEmpty = 31;
constexpr uint32_t kLocalGameNameTaken = 29;
// The kind word a creation session's game connection opens with (its preamble's first caller
// word); the character key it carries is empty.
constexpr uint32_t kLocalGameCreationKind = 12;

// The agent ids the game server gives: the own character, then the walkers in order.
constexpr uint32_t kLocalGameOwnAgent = 1;
// The own character's walking speed, units per second.
constexpr float kLocalGameOwnSpeed = 288.0f;

// Every game message a client sends, as the game server reads it (notation of LocalAccountLayout).
extern const LocalAccountLayout kLocalGameLayouts[];
extern const uint32_t kLocalGameLayoutCount;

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
    // What follows the map entry: the server clock, the player records and agents with their
    // speeds and the control of the own character, the character ready and the world entered.
    std::string WorldEntry(const std::u16string& name) const;
    // The own character's inventory (327), its equipment set and carried bags (322, bag ids from
    // 1 in that order), its gold (323), its items (357, each placed in its slot by 321) and its
    // weapon sets (330).
    std::string Inventory() const;
    // The own character's attribute record with its points (56), its professions (184) and its
    // attributes (59), each when the world names them.
    std::string Attributes() const;
    // The own character's owned skills (220) and its skill bar (219), when the world names one.
    std::string Skills() const;
    // What the character's windows show beside: its points and the factions' caps (234,
    // 235-238), its titles (244 for each rank, 247 for each title's track), the quests of the
    // log (80 and 76 each, 83 the active one), the explored map (139, 140) and the maps reached
    // (149), the world markers (141), the guild (292 for each guild of the alliance, 283, 298
    // for each member, 287, 281, 306, 290), the party search's listings (479); each when the
    // world names it.
    std::string Standing() const;
    std::string Titles() const;
    std::string Quests() const;
    std::string Explored() const;
    std::string Markers() const;
    std::string Guild() const;
    std::string Listings() const;
    // The messages of the world's clock after `last` up to `now` (ms since the map entry): the
    // client's server clock advanced (31) to each walker's event, the event (42 a walk to the
    // next point once the stand there ends, 41 on arrival), then advanced to `now`.
    std::string WalkersBetween(uint32_t last, uint32_t now) const;

    // The answer to a chat line (106) the character of that name sent as the client's `index`th
    // line of its history: on the channels of everyone around ("!") and of the party ("#") the
    // line said back by that character (93 the text in chunks, then 94 the speaker and the
    // channel); a whisper (a double quote) the index (265), so that the client hands the line to
    // the account server; a command ("/") its answer (CommandAnswer); anything else nothing. `why`
    // says which in a few words.
    std::string ChatAnswer(const std::u16string& line, const std::u16string& name, uint32_t index,
                           std::string* why) const;
    // A chat command's answer (LocalChatCommand): notices from the server, emotes from the
    // character, a whisper's index; and a coded text said by `speaker` (0: the server) on `channel`
    // (93 in chunks, then 94).
    std::string CommandAnswer(const std::u16string& line, const std::u16string& name, uint32_t index,
                              std::string* why) const;
    static std::string ChatSaid(const std::u16string& coded, uint16_t speaker, uint8_t channel);

    // The preferences message (182) holding what the character of that name last saved (its
    // request 75) on an earlier connection of this server; empty when it saved none.
    std::string CharacterPrefs(const std::u16string& name) const;
    void KeepCharacterPrefs(const std::u16string& name, const std::string& blob);
    // The answer to a flag request (30 {hero agent, x, y, plane}, 31 {x, y, plane}; +infinity
    // removes the flag): the flag's new place told back as the server tells it, 102 {agent, x, y,
    // plane} for a hero's flag, 103 {x, y, plane} for the party's; "" for a plane beyond 16 bits
    // or another message. `why` says which in a few words.
    static std::string FlagAnswer(const LocalAccountMessage& m, std::string* why);
    // The party's flag the world plants at its entry (103), "" when it plants none.
    std::string WorldFlag() const;
    // The game server's own address, which a redirect names (a travel out of a creation session
    // comes back to this server): IPv4 in host order and the port.
    void SetAddress(uint32_t ipHostOrder, uint16_t port);
    // Character creation: the answer to the creation name (145) with the look word, for an
    // account whose characters are `taken`: the created character (394: no location key, the
    // name, the summary of `model` with the look word in place of its own) or the refusal (397
    // with kLocalGameNameEmpty or kLocalGameNameTaken). `why` says which in a few words.
    static std::string CreationAnswer(const std::u16string& name, uint32_t look, const std::vector<std::u16string>& taken,
                                      const std::string& model, std::string* why);

private:
    bool CheckKey(AuthPeer& peer);
    // Sends the instance information and reads the client's ready message: 1 read (`rest` holds
    // what followed it), 0 the client closed, -1 a failure.
    int WaitReady(AuthPeer& peer, std::string* rest, uint32_t timeoutMs);
    bool Creation(AuthPeer& peer, uint32_t timeoutMs);
    bool Serve(AuthPeer& peer, uint32_t timeoutMs);
    bool Play(AuthPeer& peer, std::string pending, uint32_t timeoutMs);
    void Say(const std::string& line);

    LocalGameWorld m_world;
    const LocalAccount* m_account;
    std::function<void(const std::string&)> m_log;
    mutable std::mutex m_prefsLock;
    std::map<std::u16string, std::string> m_characterPrefs;
    bool m_creation = false; // the connection opened a character-creation session
    uint32_t m_ip = 0;
    uint16_t m_port = 0;
};
