// LocalGame: see the header.
#include "tests/peers/LocalGame.h"

#include "tests/peers/LocalAccount.h"
#include "tests/peers/LocalGameChat.h"
#include "tests/peers/LocalKey.h"
#include "tests/world/WorldContent.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>

// Every message the client sends a game server, by the service that sends it. The numbers of
// the agent world, the skill bar, positions and the like are words ("U"), pairs of floats "V".
const LocalAccountLayout kLocalGameLayouts[] = {
    // Trade: the partner's echo, cancel, add an item (id, quantity), the offer's gold, withdraw
    // the acceptance, remove an item, withdraw the offer, accept.
    {0, "U"}, {1, ""}, {2, "U u1"}, {3, "U"}, {4, ""}, {5, "U u1"}, {6, ""}, {7, ""},
    // The connection's own: leaving, the frame-rate answer; the agent world's late-time notes.
    {9, ""}, {11, "U"}, {12, ""}, {13, ""},
    // The character's: attributes, quests, pets, heroes, skills, actions, movement, NPC dialogs,
    // vendors, trader quotes, skill bars, preferences, votes.
    {14, "U U U"}, {15, "U U U"}, {16, "U W16 * W16 *"}, {18, "U"}, {19, "U"}, {20, ""}, {22, "U u1"},
    {23, "U U"}, {24, "U U"}, {25, "U"}, {27, ""}, {28, "U U"}, {30, "U V U"}, {31, "V U"},
    {32, "U U U U"}, {33, "U U U"}, {35, "u2"}, {36, "u2"}, {37, "u1"}, {38, "U U"}, {39, "U U"},
    {40, "u1 U"}, {42, "U U"}, {43, "U U U"}, {44, "U u1"}, {45, "U U U u1"}, {46, ""}, {47, "U"},
    {48, ""}, {49, "U W16 *"}, {50, "U u1"}, {52, ""}, {53, "U"}, {54, "U"}, {55, "U U"}, {56, "u1"},
    {57, "U"}, {58, "U u1 W4 *"}, {59, "U u1 U"}, {60, "U T32 T6"}, {61, ""},
    {62, "U u1 u1 u1 u1 u1 u2 u1"}, {63, "U u1"}, {64, ""}, {65, "U"}, {66, "U"}, {67, "V U V U"},
    {68, "V U"}, {69, "U u1"}, {70, "F F"}, {71, "U u1"}, {72, "U"}, {73, "u1"}, {74, "U"},
    {75, "L256 *"}, {76, "U U U u1"}, {77, "V U"}, {78, "V U"}, {79, "U"}, {80, "u1 U W16 * U W16 *"},
    {81, "u1"}, {82, "u1 u1 U W16 * U W16 *"}, {83, "u1 U W16 * L16 * U W16 * L16 *"}, {84, "u1 T122"},
    {85, "u1 u2 u1"}, {86, "U u1 u2 u1"}, {87, "U u1"}, {88, "U U"}, {89, "U"}, {90, ""}, {91, "U"},
    {92, "u2 U"}, {93, "U U"}, {94, "U"}, {95, ""}, {96, ""}, {97, "U"}, {98, "U U U U"},
    {99, "U W8 *"}, {100, "U U U U U"}, {101, "U U U U"}, {102, "u1 u1"}, {103, ""}, {104, ""},
    {199, "T32 u1"},
    // The cinematic's skip; a chat line (the agent a command names, the line).
    {105, ""}, {106, "U T138"},
    // Items: books, destroy, use, equip and move, bags, stacks, salvage, gold, offers, upgrades,
    // equipment records, PvP items.
    {107, "U"}, {108, "U U u1"}, {109, "U u1 u2 u1"}, {110, "u2"}, {111, "U"}, {112, "U W4 *"},
    {113, "U u1"}, {114, "U U"}, {115, "U U"}, {116, "U U"}, {117, "U U"}, {118, "U"}, {119, "u1 R6 u1 U"},
    {120, "U u2 u1"}, {121, "u2"}, {122, "u1 u1"}, {123, "U U u2 u1"}, {125, "u2 U U"}, {126, ""},
    {127, ""}, {128, ""}, {129, "u1"}, {130, "U U"}, {131, "U u2 u1"}, {132, "U"}, {133, "u1 U"},
    {134, "u2 U"}, {135, ""}, {136, ""}, {137, "u1"}, {138, "u1 u1"}, {139, "u2"},
    {140, "u2 u2 H4 * u1 u1 u1"}, {141, "u1 u1 u1"},
    // The mission's: manifests, ready, the creation name, the map failed, feats, observing,
    // match lists, languages, tournament brackets.
    {142, ""}, {143, ""}, {144, ""}, {145, "T20 B8"}, {146, ""}, {147, "u2 u1"}, {148, "U"}, {150, ""},
    {151, "B16"}, {152, "u1 u1"}, {153, "L112 *"}, {154, "u2"}, {155, "u1"}, {156, "u1"}, {157, "U u2 u1"},
    // The party's: battle sessions, options, invitations, leaving, battles, maps, the party
    // search, travel.
    {159, ""}, {160, ""}, {161, ""}, {162, "u1"}, {163, "u2"}, {164, "u2"}, {165, "u2"}, {166, "u2"},
    {167, "u2"}, {168, "T20"}, {169, ""}, {170, ""}, {171, "u1 T64"}, {172, "u1"}, {173, "u2 U u1"},
    {174, ""}, {175, "u2"}, {176, "u2"}, {177, "u1 T32 u2"}, {178, ""}, {179, "u2"}, {180, "u2"},
    {181, "u1"}, {182, "u1"}, {183, "B16 u1"}, {184, "u2 u1 u2 u1 u1"}, {185, "u1"},
    // The guild's: every request opens with its transaction id.
    {186, "U T20"}, {187, "U T20"}, {188, "U T32 u1"}, {189, "U B16 u1"}, {190, "U B16 u1"},
    {191, "U T20"}, {192, "U u2"}, {193, "U T20"}, {194, "U"}, {195, "U"}, {196, "U T20"},
    {197, "U T256"}, {198, "U u1 T32"},
};
const uint32_t kLocalGameLayoutCount = uint32_t(sizeof kLocalGameLayouts / sizeof kLocalGameLayouts[0]);

namespace {

enum : uint16_t {
    kFrameRateAnswer = 11,
    kTimeAdvance = 31,
    kTimeSet = 32,
    kAgentCreate = 33,
    kAgentValue = 35,
    kAgentBaseSpeed = 40,
    kAgentStop = 41,
    kAgentMove = 42,
    kPlayerRecord = 89,
    kOwnName = 176,
    kMorale = 157,
    kReady = 152,
    kInstance = 411,
    kMapEntry = 422,
    kOwnReady = 172,
    kWorldEntered = 400,
    kFrameRateQuestion = 12,
    kLatency = 13,
    kChatLine = 106,
    kHeroFlagRequest = 30,
    kPartyFlagRequest = 31,
    kHeroFlag = 102,
    kPartyFlag = 103,
    kTextChunk = 93,
    kChatSaid = 94,
    kChatForward = 265,
    kAttributesMade = 56,
    kAttributesSet = 59,
    kProfessions = 184,
    kBagMade = 322,
    kGoldAdded = 323,
    kInventoryMade = 327,
    kCharacterPrefsSave = 75, // the client's
    kCharacterPrefs = 182,    // the server's
    kItemPlaced = 321,
    kWeaponSet = 330,
    kItemMade = 357,
    kSkillBarSet = 219,
    kSkillsOwned = 220,
    kAgentNumber = 160, // {kind, agent, value}: a value of an agent
    kTitleName = 244,
    kTitleTrack = 247,
    kPointsAll = 234,
    kCounterFirst = 235, // 235-238: the factions' caps
    kQuestTexts = 76,
    kQuestAdded = 80,
    kQuestActive = 83,
    kMarkerSet = 141,
    kExploredStart = 139,
    kExploredMark = 140,
    kMapBitSets = 149,
    kAllianceMember = 281,
    kGuildJoin = 283,
    kGuildInfoReady = 287,
    kGuildEvent = 290,
    kGuildDescribed = 292,
    kGuildMemberAdd = 298,
    kGuildMotdSet = 306,
    kSearchListed = 479,
};

// Bag types: a carried bag, the equipment set (nine slots, one per equipment slot).
constexpr uint8_t kBagCarried = 1;
constexpr uint8_t kBagEquipment = 2;
constexpr uint8_t kEquipmentSlots = 9;
// Bag ids: the equipment set's, then the carried bags' in the world's order.
constexpr uint16_t kEquipmentBagId = 1;

// Item types by the hand they are held in (the types of equipment slot 0 and of slot 1).
bool MainHandType(uint32_t type) {
    static const uint32_t kTypes[] = {1, 2, 5, 6, 15, 22, 26, 27, 28, 32, 35, 36, 42};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}
bool OffHandType(uint32_t type) { return type == 12 || type == 24; }
constexpr uint32_t kItemTypes = 46;
// The item type of a bag item (an item that provides a carried bag).
constexpr uint32_t kBagItemType = 3;
constexpr uint32_t kMaxItemId = 255;
constexpr size_t kMaxItemName = 40;
constexpr uint32_t kWeaponSets = 4;
constexpr size_t kSkillSlots = 8;
constexpr uint32_t kMaxSkillId = 3421;
// An item's name: the text that shows its one literal argument as it is.
constexpr uint32_t kLiteralText = 8;
// A player's display name: the text that wraps the raw name (its literal argument).
constexpr uint32_t kPlayerNameText = 2729;

// Chat channels the local world has (the chat window's numbers), and the text of a chat line:
// the speaker's name and the line, literal arguments 1 and 2.
constexpr uint8_t kChannelAll = 3;
constexpr uint8_t kChannelParty = 11;
constexpr uint32_t kChatLineText = 1643;
// A text chunk holds at most 121 units.
constexpr size_t kChunkUnits = 121;

// A coded number: its digits in base 32,512, most significant first, each as the digit + 0x100,
// every word but the last with bit 15 set.
std::u16string CodedNumber(uint32_t v) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(0x100 + v % 0x7F00));
        v /= 0x7F00;
    } while (v);
    for (size_t k = 0; k + 1 < digits.size(); ++k) digits[k] = char16_t(digits[k] | 0x8000);
    return digits;
}

// A coded text: the text id, then its literal arguments (marks 7, 8, ...), each ended by 1; '[',
// ']' and the backslash in them are escaped by a backslash.
std::u16string CodedLiterals(uint32_t id, std::initializer_list<const std::u16string*> literals) {
    std::u16string c = CodedNumber(id);
    char16_t mark = 0x107;
    for (const std::u16string* literal : literals) {
        c.push_back(mark++);
        for (char16_t u : *literal) {
            if (u < 10) continue; // no control units in a literal
            if (u == u'[' || u == u']' || u == u'\\') c.push_back(u'\\');
            c.push_back(u);
        }
        c.push_back(1);
    }
    return c;
}

// A text of the shared content as the wire carries it.
std::u16string Wide(const wchar_t* text) {
    std::u16string u;
    for (const wchar_t* p = text; *p; ++p) u.push_back(char16_t(*p));
    return u;
}

std::u16string Utf16(const std::string& units) {
    std::u16string u;
    for (size_t k = 0; k + 1 < units.size(); k += 2) u.push_back(char16_t(uint8_t(units[k]) | uint8_t(units[k + 1]) << 8));
    return u;
}

// Control of an agent (the agent world's value message): bit 0 gives it to this client.
constexpr uint32_t kControlGiven = 1;
// The kind of an agent's value that tells its level, and the highest level the world gives.
constexpr uint32_t kAgentLevel = 36;
constexpr uint32_t kMaxLevel = 20;
// A world marker's flag: shown on the maps whether its place is explored or not.
constexpr uint32_t kMarkerShownUnexplored = 1;
constexpr uint32_t kCharacterType = 1;
constexpr uint32_t kFaceMovement = 1;
constexpr float kRadius = 24.0f;
constexpr uint32_t kTickMs = 100;
// The keep-alive: the frame-rate question every few seconds, its answer met by a latency sample.
constexpr uint32_t kKeepAliveMs = 5000;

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

std::string F(float f) {
    std::string b(4, '\0');
    std::memcpy(&b[0], &f, 4);
    return b;
}

// A character agent standing at (x, y) on the plane, facing (fx, fy), at server time `at`.
std::string Create(uint32_t agent, uint32_t identity, float x, float y, uint32_t plane, float fx, float fy,
                   float speed, uint32_t at) {
    const uint16_t p = uint16_t(plane);
    return GamePeerMessage(kAgentCreate).U32(agent).U32(identity).U8(kCharacterType).U8(0)
        .Raw(F(x) + F(y)).U16(p).Raw(F(fx) + F(fy)).U8(kFaceMovement).Raw(F(speed) + F(1.0f))
        .U32(Bits(kRadius)).U32(0).U32(Bits(kRadius)).U32(0).U32(0).U32(at).U32(0)
        .Raw(F(0) + F(0) + F(x) + F(y)).U16(p).U32(0).Raw(F(x) + F(y)).U16(p).Bytes();
}

std::string PlayerRecord(uint32_t number, uint32_t agent, uint32_t appearance, const std::u16string& name) {
    return GamePeerMessage(kPlayerRecord).U32(number).U32(agent).U32(appearance).U8(0).U32(0).U32(0).Text(name).Bytes();
}

// The milliseconds a walk from (x0, y0) to (x1, y1) takes at the speed, as the client counts them.
uint32_t LegMs(float x0, float y0, float x1, float y1, float speed) {
    const float dx = x1 - x0, dy = y1 - y0;
    const float distance = std::sqrt(dx * dx + dy * dy);
    return uint32_t(distance * 1000.0f / speed);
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
        } else if (w[0] == "appearance" && w.size() == 2) {
            ok = Number(w[1], &out->appearance);
        } else if (w[0] == "clock" && w.size() == 2) {
            ok = Number(w[1], &out->clockMs) && out->clockMs <= 0x40000000;
        } else if (w[0] == "gold" && w.size() == 2) {
            ok = Number(w[1], &out->gold) && out->gold <= 1000000000;
        } else if (w[0] == "bag" && w.size() == 3) {
            uint32_t kind = 0, slots = 0;
            ok = Number(w[1], &kind) && kind <= 4 && Number(w[2], &slots) && slots >= 1 && slots <= 255;
            for (const auto& bag : out->bags) ok = ok && bag.first != kind;
            if (ok) out->bags.emplace_back(kind, slots);
        } else if (w[0] == "profession" && w.size() == 3) {
            ok = Number(w[1], &out->primary) && out->primary >= 1 && out->primary <= 10 &&
                 Number(w[2], &out->secondary) && out->secondary <= 10 && out->secondary != out->primary;
        } else if (w[0] == "points" && w.size() == 3) {
            ok = Number(w[1], &out->unspent) && Number(w[2], &out->total) && out->unspent <= out->total &&
                 out->total <= 255;
            out->hasPoints = ok;
        } else if (w[0] == "attribute" && w.size() == 4) {
            LocalGameAttribute a;
            ok = Number(w[1], &a.id) && a.id <= 50 && Number(w[2], &a.base) && a.base <= 12 &&
                 Number(w[3], &a.current) && a.current >= a.base && a.current <= 255 && out->attributes.size() < 16;
            for (const LocalGameAttribute& b : out->attributes) ok = ok && b.id != a.id;
            if (ok) out->attributes.push_back(a);
        } else if (w[0] == "flag" && w.size() == 3 && !out->hasFlag) {
            ok = Float(w[1], &out->flagX) && Float(w[2], &out->flagY);
            out->hasFlag = ok;
        } else if (w[0] == "walker" && w.size() >= 10 && w.size() <= 22 && w.size() % 2 == 0) {
            LocalGameWalker walker;
            ok = Number(w[1], &walker.player) && walker.player > 0 && walker.player < 0x10000000 &&
                 w[2].size() < 32 && Number(w[3], &walker.appearance) && Float(w[4], &walker.speed) &&
                 walker.speed >= 1 && Number(w[5], &walker.standMs) && walker.standMs <= 60000 &&
                 out->walkers.size() < 16;
            for (size_t k = 6; ok && k < w.size(); ++k) {
                float v = 0;
                ok = Float(w[k], &v);
                walker.xy.push_back(v);
            }
            for (size_t k = 0; ok && k < walker.xy.size(); k += 2) {
                const size_t n = (k + 2) % walker.xy.size();
                ok = LegMs(walker.xy[k], walker.xy[k + 1], walker.xy[n], walker.xy[n + 1], walker.speed) > 0;
            }
            for (char c : w[2]) walker.name.push_back(char16_t(uint8_t(c)));
            if (ok) out->walkers.push_back(walker);
        } else if (w[0] == "item" && w.size() == 7) {
            LocalGameItem item;
            const bool worn = w[4] == "worn", holds = w[4] == "bag";
            if (worn) item.position = kLocalGameWorn;
            if (holds) item.position = kLocalGameBagItem;
            ok = Number(w[1], &item.id) && item.id >= 1 && item.id <= kMaxItemId && Number(w[2], &item.type) &&
                 item.type < kItemTypes && Number(w[3], &item.model) && item.model && item.model < 0x80000000u &&
                 (worn || holds ||
                  (Number(w[4], &item.position) && item.position != kLocalGameWorn && item.position != kLocalGameBagItem)) &&
                 Number(w[5], &item.slot) && !w[6].empty() && w[6].size() <= kMaxItemName;
            for (const LocalGameItem& o : out->items) ok = ok && o.id != item.id;
            for (char c : w[6]) {
                ok = ok && c > ' ' && c < 127;
                item.name.push_back(c == '_' ? u' ' : char16_t(uint8_t(c)));
            }
            if (ok) out->items.push_back(item);
        } else if (w[0] == "weapons" && w.size() == 4) {
            LocalGameWeaponSet set;
            ok = Number(w[1], &set.set) && set.set < kWeaponSets && Number(w[2], &set.main) && Number(w[3], &set.off) &&
                 (set.main || set.off);
            for (const LocalGameWeaponSet& o : out->weaponSets) ok = ok && o.set != set.set;
            if (ok) out->weaponSets.push_back(set);
        } else if (w[0] == "known" && w.size() >= 2 && w.size() <= 33 && out->known.empty()) {
            ok = true;
            for (size_t k = 1; ok && k < w.size(); ++k) {
                uint32_t skill = 0;
                ok = Number(w[k], &skill) && skill >= 1 && skill <= kMaxSkillId;
                out->known.push_back(skill);
            }
        } else if (w[0] == "factions" && w.size() == 1 && !out->factions) {
            ok = out->factions = true;
        } else if (w[0] == "guild" && w.size() == 1 && !out->guild) {
            ok = out->guild = true;
        } else if (w[0] == "listings" && w.size() == 1 && !out->listings) {
            ok = out->listings = true;
        } else if (w[0] == "titles" && w.size() == 1 && !out->titles) {
            ok = out->titles = true;
        } else if (w[0] == "markers" && w.size() == 1 && !out->markers) {
            ok = out->markers = true;
        } else if (w[0] == "level" && w.size() == 3) {
            // The level of the own character or of a walker listed above, by player number.
            uint32_t player = 0, level = 0;
            ok = Number(w[1], &player) && Number(w[2], &level) && level >= 1 && level <= kMaxLevel;
            uint32_t* at = ok && player == out->player ? &out->level : nullptr;
            for (LocalGameWalker& walker : out->walkers)
                if (ok && walker.player == player) at = &walker.level;
            ok = ok && at && *at == 0;
            if (ok) *at = level;
        } else if (w[0] == "quests" && w.size() == 4 && !out->quests) {
            ok = Number(w[1], &out->activeQuest) && out->activeQuest <= worldcontent::kQuestCount &&
                 Float(w[2], &out->questX) && Float(w[3], &out->questY);
            out->quests = ok;
        } else if (w[0] == "explored" && w.size() == 7 && !out->explored) {
            LocalGameWorld& o = *out;
            ok = Number(w[1], &o.gridColumns) && o.gridColumns && o.gridColumns % 32 == 0 && o.gridColumns <= 1024 &&
                 Number(w[2], &o.gridRows) && o.gridRows && o.gridRows <= 1024 && Number(w[3], &o.cellX0) &&
                 Number(w[4], &o.cellY0) && Number(w[5], &o.cellX1) && Number(w[6], &o.cellY1) &&
                 o.cellX0 + 2 <= o.cellX1 && o.cellX1 < o.gridColumns && o.cellY0 + 2 <= o.cellY1 && o.cellY1 < o.gridRows;
            o.explored = ok;
        } else if (w[0] == "skills" && w.size() >= 2 && w.size() <= 1 + kSkillSlots && out->skills.empty()) {
            ok = true;
            for (size_t k = 1; ok && k < w.size(); ++k) {
                uint32_t skill = 0;
                ok = Number(w[k], &skill) && skill <= kMaxSkillId;
                out->skills.push_back(skill);
            }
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
    if (!out->attributes.empty() && !out->hasPoints) {
        *why = "it names attributes but no attribute points";
        return false;
    }
    // Every item lies in a slot of a carried bag of the world or in an equipment slot, one item a
    // slot; a weapon set holds items of the world in the hands their types are held in.
    for (size_t k = 0; k < out->items.size(); ++k) {
        const LocalGameItem& item = out->items[k];
        bool fits = item.position == kLocalGameWorn && item.slot < kEquipmentSlots &&
                    (item.slot != 0 || MainHandType(item.type)) && (item.slot != 1 || OffHandType(item.type));
        for (const auto& bag : out->bags) fits = fits || (bag.first == item.position && item.slot < bag.second);
        // A bag item provides the carried bag at the position its slot names.
        if (item.position == kLocalGameBagItem)
            for (const auto& bag : out->bags) fits = fits || (item.type == kBagItemType && bag.first == item.slot);
        for (size_t j = 0; j < k; ++j)
            fits = fits && !(out->items[j].position == item.position && out->items[j].slot == item.slot);
        if (!fits) {
            *why = "item " + std::to_string(item.id) + " lies in no free slot of a carried bag of the world or of the equipment";
            return false;
        }
    }
    for (const LocalGameWeaponSet& set : out->weaponSets) {
        const LocalGameItem* main = nullptr;
        const LocalGameItem* off = nullptr;
        for (const LocalGameItem& item : out->items) {
            if (item.id == set.main) main = &item;
            if (item.id == set.off) off = &item;
        }
        if ((set.main && (!main || !MainHandType(main->type))) || (set.off && (!off || !OffHandType(off->type)))) {
            *why = "weapon set " + std::to_string(set.set) + " names no item of the world held in that hand";
            return false;
        }
    }
    // Every character on the map is a player of its own number.
    for (size_t k = 0; k < out->walkers.size(); ++k) {
        bool taken = out->walkers[k].player == out->player;
        for (size_t j = 0; j < k; ++j) taken = taken || out->walkers[j].player == out->walkers[k].player;
        if (taken) {
            *why = "walker " + LocalUtf8(out->walkers[k].name) + " has a player number already given";
            return false;
        }
    }
    return true;
}

LocalGame::LocalGame(const LocalGameWorld& world, const LocalAccount* account,
                     std::function<void(const std::string&)> log)
    : m_world(world), m_account(account), m_log(std::move(log)) {}

std::string LocalGame::CharacterPrefs(const std::u16string& name) const {
    std::lock_guard<std::mutex> hold(m_prefsLock);
    const auto it = m_characterPrefs.find(name);
    if (it == m_characterPrefs.end()) return "";
    return GamePeerMessage(kCharacterPrefs).U16(uint16_t(it->second.size())).Raw(it->second).Bytes();
}

void LocalGame::KeepCharacterPrefs(const std::u16string& name, const std::string& blob) {
    std::lock_guard<std::mutex> hold(m_prefsLock);
    m_characterPrefs[name] = blob;
}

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
    // The login key of the session, and the character key issued for it; a creation session
    // carries no character key.
    const std::string preamble = peer.Preamble();
    const std::string login = m_account ? m_account->LoginKey() : std::string();
    const std::string character = m_account ? m_account->CharacterKey() : std::string();
    const bool sized = preamble.size() == kGamePeerPreambleSize && login.size() == 16;
    m_creation = sized && uint8_t(preamble[12]) == kLocalGameCreationKind && !preamble[13] && !preamble[14] &&
                 !preamble[15] && preamble.compare(40, 16, std::string(16, '\0')) == 0;
    const bool ok = sized && preamble.compare(24, 16, login) == 0 &&
                    (m_creation || (character.size() == 16 && preamble.compare(40, 16, character) == 0));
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

std::string LocalGame::WorldEntry(const std::u16string& name) const {
    const LocalGameWorld& w = m_world;
    const float heading = float(w.heading) * 6.2831853f / 256.0f;
    std::string b = GamePeerMessage(kTimeSet).U32(w.clockMs).Bytes();
    b += PlayerRecord(w.player, kLocalGameOwnAgent, w.appearance, name);
    b += Create(kLocalGameOwnAgent, 0x30000000 + w.player, w.x, w.y, w.plane, std::cos(heading), std::sin(heading),
                kLocalGameOwnSpeed, w.clockMs);
    b += GamePeerMessage(kAgentBaseSpeed).U32(kLocalGameOwnAgent).Raw(F(kLocalGameOwnSpeed)).Bytes();
    // The own character's morale, neutral (100): an agent without one reads as 0 and its HUD
    // would show a morale of -100%.
    b += GamePeerMessage(kMorale).U32(kLocalGameOwnAgent).U32(100).Bytes();
    // The own character's name as the windows show it: a coded text, as a player's display
    // name is (the player record carries the raw name).
    b += GamePeerMessage(kOwnName).Text(CodedLiterals(kPlayerNameText, {&name})).Bytes();
    b += Inventory();
    b += Attributes();
    b += Skills();
    b += Standing() + Titles() + Quests() + Explored() + Markers() + Guild() + Listings();
    for (size_t k = 0; k < w.walkers.size(); ++k) {
        const LocalGameWalker& walker = w.walkers[k];
        const uint32_t agent = kLocalGameOwnAgent + 1 + uint32_t(k);
        const float x = walker.xy[0], y = walker.xy[1];
        float fx = walker.xy[2] - x, fy = walker.xy[3] - y;
        const float length = std::sqrt(fx * fx + fy * fy);
        fx /= length;
        fy /= length;
        b += PlayerRecord(walker.player, agent, walker.appearance, walker.name);
        b += Create(agent, 0x30000000 + walker.player, x, y, w.plane, fx, fy, walker.speed, w.clockMs);
        b += GamePeerMessage(kAgentBaseSpeed).U32(agent).Raw(F(walker.speed)).Bytes();
        if (walker.level) b += GamePeerMessage(kAgentNumber).U32(kAgentLevel).U32(agent).U32(walker.level).Bytes();
    }
    if (w.level) b += GamePeerMessage(kAgentNumber).U32(kAgentLevel).U32(kLocalGameOwnAgent).U32(w.level).Bytes();
    b += GamePeerMessage(kAgentValue).U32(kLocalGameOwnAgent).U32(kControlGiven).Bytes();
    b += GamePeerMessage(kOwnReady).Bytes() + GamePeerMessage(kWorldEntered).Bytes();
    return b;
}

std::string LocalGame::Inventory() const {
    const uint16_t agent = uint16_t(kLocalGameOwnAgent);
    std::string b = GamePeerMessage(kInventoryMade).U16(agent).U8(0).Bytes();
    // Each item described first (its look, then its name: kind code the id, one piece, no
    // modifiers): a bag names the item that provides it.
    for (const LocalGameItem& item : m_world.items)
        b += GamePeerMessage(kItemMade).U32(item.id).U32(item.model).U8(uint8_t(item.type)).U8(0).U16(0).U16(0).U8(0)
                 .U32(0).U32(0).U32(item.id).U32(1).Text(CodedLiterals(kLiteralText, {&item.name})).U8(0).Bytes();
    b += GamePeerMessage(kBagMade).U16(agent).U8(kBagEquipment).U8(0).U16(kEquipmentBagId).U8(kEquipmentSlots).U32(0).Bytes();
    for (size_t k = 0; k < m_world.bags.size(); ++k) {
        uint32_t bagItem = 0;
        for (const LocalGameItem& item : m_world.items)
            if (item.position == kLocalGameBagItem && item.slot == m_world.bags[k].first) bagItem = item.id;
        b += GamePeerMessage(kBagMade).U16(agent).U8(kBagCarried).U8(uint8_t(m_world.bags[k].first))
                 .U16(uint16_t(kEquipmentBagId + 1 + k)).U8(uint8_t(m_world.bags[k].second)).U32(bagItem).Bytes();
    }
    if (m_world.gold) b += GamePeerMessage(kGoldAdded).U16(agent).U32(m_world.gold).Bytes();
    // Then each item placed in its bag's slot.
    for (const LocalGameItem& item : m_world.items) {
        if (item.position == kLocalGameBagItem) continue;
        uint16_t bag = item.position == kLocalGameWorn ? kEquipmentBagId : 0;
        for (size_t k = 0; k < m_world.bags.size(); ++k)
            if (m_world.bags[k].first == item.position) bag = uint16_t(kEquipmentBagId + 1 + k);
        b += GamePeerMessage(kItemPlaced).U16(agent).U32(item.id).U16(bag).U8(uint8_t(item.slot)).Bytes();
    }
    for (const LocalGameWeaponSet& set : m_world.weaponSets)
        b += GamePeerMessage(kWeaponSet).U16(agent).U8(uint8_t(set.set)).U32(set.main).U32(set.off).Bytes();
    return b;
}

std::string LocalGame::Skills() const {
    const std::vector<uint32_t>& bar = m_world.skills;
    if (bar.empty()) return "";
    // The owned skills: a bit set of skill ids, in words: the bar's and the other known ones.
    std::vector<uint32_t> all = bar;
    all.insert(all.end(), m_world.known.begin(), m_world.known.end());
    uint32_t top = 0;
    for (uint32_t skill : all) top = std::max(top, skill);
    std::vector<uint32_t> owned(top / 32 + 1, 0);
    for (uint32_t skill : all)
        if (skill) owned[skill / 32] |= 1u << (skill % 32);
    GamePeerMessage set(kSkillsOwned);
    set.U16(uint16_t(owned.size()));
    for (uint32_t word : owned) set.U32(word);
    std::string b = set.Bytes();
    // The bar: the skill ids, their copy indices (a skill's earlier slots), a new bar.
    GamePeerMessage slots(kSkillBarSet);
    slots.U32(kLocalGameOwnAgent).U16(uint16_t(bar.size()));
    for (uint32_t skill : bar) slots.U32(skill);
    slots.U16(uint16_t(bar.size()));
    for (size_t k = 0; k < bar.size(); ++k)
        slots.U32(bar[k] ? uint32_t(std::count(bar.begin(), bar.begin() + k, bar[k])) : 0);
    slots.U8(1);
    return b + slots.Bytes();
}

std::string LocalGame::Attributes() const {
    const LocalGameWorld& w = m_world;
    std::string b;
    // The attribute record first: the professions refresh the list it holds.
    if (w.hasPoints)
        b += GamePeerMessage(kAttributesMade).U32(kLocalGameOwnAgent).U8(uint8_t(w.unspent)).U8(uint8_t(w.total)).Bytes();
    if (w.primary)
        b += GamePeerMessage(kProfessions).U32(kLocalGameOwnAgent).U8(uint8_t(w.primary)).U8(uint8_t(w.secondary)).U8(0).Bytes();
    if (w.hasPoints) {
        // The set: three runs of words, the ids, the base ranks, the current ranks.
        GamePeerMessage set(kAttributesSet);
        set.U32(kLocalGameOwnAgent).U16(uint16_t(3 * w.attributes.size()));
        for (const LocalGameAttribute& a : w.attributes) set.U32(a.id);
        for (const LocalGameAttribute& a : w.attributes) set.U32(a.base);
        for (const LocalGameAttribute& a : w.attributes) set.U32(a.current);
        b += set.Bytes();
    }
    return b;
}

std::string LocalGame::Standing() const {
    if (!m_world.factions) return "";
    using namespace worldcontent;
    GamePeerMessage points(kPointsAll);
    for (uint32_t kind = 0; kind < kPointKinds; ++kind) points.U32(kPoints[kind]);
    std::string b = points.Bytes();
    for (uint32_t k = 0; k < 4; ++k) b += GamePeerMessage(uint16_t(kCounterFirst + k)).U32(kFactionCaps[k]).Bytes();
    return b;
}

std::string LocalGame::Titles() const {
    if (!m_world.titles) return "";
    using namespace worldcontent;
    // The ranks first (their flags, points and name), then each title's track: its eight values
    // and its label and description.
    std::string b;
    for (const TitleRank& r : kTitleRanks)
        b += GamePeerMessage(kTitleName).U32(r.id).U32(r.flags).U32(r.points).Text(CodedLiterals(r.name, {})).Bytes();
    for (const TitleTrack& t : kTitleTracks) {
        GamePeerMessage m(kTitleTrack);
        m.U32(t.title);
        for (uint32_t v : t.values) m.U32(v);
        b += m.Text(CodedLiterals(kTitleLabelText, {})).Text(CodedLiterals(kTitleDescriptionText, {})).Bytes();
    }
    return b;
}

std::string LocalGame::Quests() const {
    if (!m_world.quests) return "";
    using namespace worldcontent;
    // Each quest into the log (its flags 0, its three short texts, the value its map), then its
    // description and objective; then the active one with its marker on the world's map.
    const std::u16string region = CodedLiterals(kQuestRegionText, {}), place = CodedLiterals(kQuestPlaceText, {});
    const std::u16string description = CodedLiterals(kQuestDescriptionText, {});
    const std::u16string objective = CodedLiterals(kQuestObjectiveText, {});
    std::string b;
    for (const Quest& q : kQuests) {
        b += GamePeerMessage(kQuestAdded).U32(q.id).U32(0).Text(region).Text(CodedLiterals(q.name, {})).Text(place)
                 .U16(uint16_t(m_world.mapId)).Bytes();
        b += GamePeerMessage(kQuestTexts).U32(q.id).Text(description).Text(objective).Bytes();
    }
    if (m_world.activeQuest)
        b += GamePeerMessage(kQuestActive).U32(kQuests[m_world.activeQuest - 1].id)
                 .Raw(F(m_world.questX) + F(m_world.questY)).U16(uint16_t(m_world.plane)).U16(uint16_t(m_world.mapId))
                 .Bytes();
    return b;
}

std::string LocalGame::Markers() const {
    if (!m_world.markers) return "";
    using namespace worldcontent;
    // Each marker at its place on the spawn's plane: no team colour, shown unexplored, its icon
    // and its name.
    std::string b;
    for (const Marker& m : kMarkers)
        b += GamePeerMessage(kMarkerSet).U32(m.id).Raw(F(m.x) + F(m.y)).U16(uint16_t(m_world.plane)).U8(0)
                 .U32(kMarkerShownUnexplored).U32(kMarkerIcon).Text(CodedLiterals(m.name, {})).Bytes();
    return b;
}

std::string LocalGame::Explored() const {
    const LocalGameWorld& w = m_world;
    if (!w.explored) return "";
    // An empty grid (no compressed data), then the cells walked: each mark explores the 3 x 3
    // cells around it, so marks every third cell, the last ones against the rectangle's far
    // edges, cover the rectangle (at least 3 cells each way) and nothing beside it.
    std::string b = GamePeerMessage(kExploredStart).U32(w.gridColumns).U32(w.gridRows).U32(0).Bytes();
    for (uint32_t y = w.cellY0 + 1;; y += 3) {
        const uint32_t cy = std::min(y, w.cellY1 - 1);
        for (uint32_t x = w.cellX0 + 1;; x += 3) {
            const uint32_t cx = std::min(x, w.cellX1 - 1);
            b += GamePeerMessage(kExploredMark).U32(cx).U32(cy).Bytes();
            if (cx + 1 >= w.cellX1) break;
        }
        if (cy + 1 >= w.cellY1) break;
    }
    // The maps reached: the world's map in set 0 (the first of the ordinary mode's pair), the
    // other four sets empty.
    GamePeerMessage sets(kMapBitSets);
    const uint32_t words = w.mapId / 32 + 1;
    sets.U16(uint16_t(words));
    for (uint32_t k = 0; k < words; ++k) sets.U32(k == w.mapId / 32 ? 1u << (w.mapId % 32) : 0);
    for (int set = 1; set < 5; ++set) sets.U16(0);
    return b + sets.Bytes();
}

std::string LocalGame::Guild() const {
    if (!m_world.guild) return "";
    using namespace worldcontent;
    std::string b;
    // Each guild of the alliance described (the tabard's seven values, no faction, the three
    // figures, no flags), the character joining the first as its leader, the members, the data
    // complete, the alliance (the own guild its head), the message of the day and the history.
    for (const worldcontent::Guild& g : kGuilds)
        b += GamePeerMessage(kGuildDescribed).U16(uint16_t(g.index)).Raw(std::string(16, g.id)).Text(Wide(g.name))
                 .Text(Wide(g.tag)).U8(uint8_t(g.value)).U8(1).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).U8(4).U32(0)
                 .U32(24).U32(12).U32(3).U8(0).Bytes();
    b += GamePeerMessage(kGuildJoin).U16(uint16_t(kGuilds[0].index)).Raw(std::string(16, kGuilds[0].id))
             .U8(uint8_t(kGuildOwnRank)).Bytes();
    for (uint32_t m = 0; m < kGuildMembers; ++m) {
        const Member& member = kMembers[m];
        b += GamePeerMessage(kGuildMemberAdd).Text(Wide(member.name)).Text(Wide(member.character)).Text(u"").Text(u"")
                 .U32(0).U32(member.status ? 0 : OfflineFigure(m)).U32(kGuildJoined).U32(member.status)
                 .U8(uint8_t(member.rank)).Bytes();
    }
    b += GamePeerMessage(kGuildInfoReady).Bytes();
    const uint32_t joined[kGuildAlliance] = {kGuildJoined, kGuildJoined + 30, kGuildJoined + 61};
    for (uint32_t k = 0; k < kGuildAlliance; ++k)
        b += GamePeerMessage(kAllianceMember).U16(uint16_t(kGuilds[k].index)).Raw(std::string(16, kGuilds[k].id))
                 .U8(k ? 2 : 3).U32(joined[k]).Bytes();
    b += GamePeerMessage(kGuildMotdSet).Text(Wide(kGuildMotd)).Text(Wide(kGuildMotdAuthor)).Bytes();
    for (uint32_t e = 0; e < worldcontent::kGuildHistory; ++e)
        b += GamePeerMessage(kGuildEvent).U32(kGuildJoined + 19 * e).Text(Wide(kHistory[e])).Bytes();
    return b;
}

std::string LocalGame::Listings() const {
    if (!m_world.listings) return "";
    using namespace worldcontent;
    // Each party: id, district, language, members, henchmen, kind, flags, description, leader,
    // professions, level, sort key.
    std::string b;
    for (uint32_t i = 0; i < kListedCount; ++i) {
        const Listed& p = kListed[i];
        b += GamePeerMessage(kSearchListed).U16(uint16_t(p.id)).U16(uint16_t(kListedDistrict)).U8(uint8_t(kListedLanguage))
                 .U8(uint8_t(p.members)).U8(0).U8(uint8_t(p.kind)).U8(0).Text(Wide(p.description)).Text(Wide(p.leader))
                 .U8(uint8_t(p.primary)).U8(uint8_t(p.secondary)).U8(uint8_t(p.level)).U32(i).Bytes();
    }
    return b;
}

std::string LocalGame::WalkersBetween(uint32_t last, uint32_t now) const {
    // Each walker's loop: it stands at point k for its stand time, walks to point k + 1 (42),
    // and on arrival is stopped there (41); the loop then goes on from that point.
    struct Event {
        uint32_t at;
        uint32_t order;
        std::string bytes;
    };
    std::vector<Event> events;
    for (size_t k = 0; k < m_world.walkers.size(); ++k) {
        const LocalGameWalker& w = m_world.walkers[k];
        const uint32_t agent = kLocalGameOwnAgent + 1 + uint32_t(k);
        const size_t points = w.xy.size() / 2;
        uint64_t loop = 0;
        std::vector<uint32_t> legs;
        for (size_t p = 0; p < points; ++p) {
            const size_t n = (p + 1) % points;
            legs.push_back(LegMs(w.xy[2 * p], w.xy[2 * p + 1], w.xy[2 * n], w.xy[2 * n + 1], w.speed));
            loop += w.standMs + legs.back();
        }
        for (uint64_t base = (last / loop) * loop; base <= now; base += loop) {
            uint64_t t = base;
            for (size_t p = 0; p < points; ++p) {
                const size_t n = (p + 1) % points;
                t += w.standMs;
                if (t > last && t <= now)
                    events.push_back({uint32_t(t), uint32_t(k), GamePeerMessage(kAgentMove).U32(agent)
                                          .Raw(F(w.xy[2 * n]) + F(w.xy[2 * n + 1])).U16(uint16_t(m_world.plane))
                                          .U16(uint16_t(m_world.plane)).Bytes()});
                t += legs[p];
                if (t > last && t <= now)
                    events.push_back({uint32_t(t), uint32_t(k), GamePeerMessage(kAgentStop).U32(agent).Bytes()});
            }
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    // The client's server clock goes to each event's time before its message, then to `now`.
    std::string b;
    uint32_t clock = last;
    for (const Event& e : events) {
        if (e.at > clock) b += GamePeerMessage(kTimeAdvance).U32(e.at - clock).Bytes();
        clock = e.at;
        b += e.bytes;
    }
    if (now > clock) b += GamePeerMessage(kTimeAdvance).U32(now - clock).Bytes();
    return b;
}

int LocalGame::WaitReady(AuthPeer& peer, std::string* rest, uint32_t timeoutMs) {
    const std::string instance =
        GamePeerMessage(kInstance).U32(m_world.player).U16(uint16_t(m_world.mapId)).U8(0).U32(1).U8(0).U8(0).Bytes();
    if (!peer.SendPlain(instance, timeoutMs)) return -1;
    Say("game: instance information sent");
    // The client's ready message: code 152 (with the client bit) and two language bytes.
    std::string& bytes = *rest;
    const DWORD start = GetTickCount();
    while (bytes.size() < 4) {
        if (peer.Stopping() || GetTickCount() - start > timeoutMs) return -1;
        if (peer.ReceivePlain(bytes, 100) < 0) return 0;
    }
    if (uint8_t(bytes[0]) != (kReady & 0xFF) || uint8_t(bytes[1]) != (0x80 | (kReady >> 8))) {
        Say("game: the client's first message is not its ready message; closing");
        peer.CloseClient();
        return -1;
    }
    bytes.erase(0, 4);
    return 1;
}

bool LocalGame::Serve(AuthPeer& peer, uint32_t timeoutMs) {
    if (m_creation) return Creation(peer, timeoutMs);
    std::string bytes;
    if (const int ready = WaitReady(peer, &bytes, timeoutMs); ready <= 0) return ready == 0;
    for (uint32_t waited = 0; waited < m_world.pauseMs && !peer.Stopping(); waited += 50) Sleep(50);
    // The character's name: the one the account selected (the preamble's key names it).
    const std::u16string name = m_account ? m_account->CharacterName() : std::u16string(u"Player");
    const std::string prefs = CharacterPrefs(name);
    const std::string entry = MapEntry(name, ServerFileTime()) + prefs + WorldEntry(name) + WorldFlag();
    if (!peer.SendPlain(entry, timeoutMs)) return false;
    if (!prefs.empty()) Say("game: the character's preferences sent back (" + std::to_string(prefs.size() - 4) + " bytes)");
    Say("game: map entry sent (map " + std::to_string(m_world.mapId) + ", file " + std::to_string(m_world.mapFile) +
        "), the own character with its bags, gold, items, attributes and skills and " + std::to_string(m_world.walkers.size()) +
        " walkers, character ready, world entered" + (m_world.hasFlag ? ", the party's flag planted" : ""));
    return Play(peer, bytes, timeoutMs);
}

std::string LocalGame::ChatAnswer(const std::u16string& line, const std::u16string& name, uint32_t index,
                                  std::string* why) const {
    // The line's first character names its channel: "!" everyone around, "#" the party (the
    // character is a party of its own), a double quote a whisper; "/" a command.
    const char16_t lead = line.empty() ? u'\0' : line[0];
    if (lead == u'"') {
        // The client hands a whisper to the account server once told which of its lines it is.
        *why = "whisper: the client forwards it to the account server";
        return GamePeerMessage(kChatForward).U32(index).Bytes();
    }
    if (lead == u'/') return CommandAnswer(line, name, index, why);
    uint8_t channel = 0;
    if (lead == u'!') channel = kChannelAll;
    else if (lead == u'#') channel = kChannelParty;
    else {
        *why = "on a channel the local world lacks, or a command, dropped";
        return "";
    }
    const std::u16string text = line.substr(1);
    if (text.find_first_not_of(u" \t\r\n\v\f") == std::u16string::npos) {
        *why = "without text dropped";
        return "";
    }
    // The chat line's text: the sender's name and the line, then who said it where.
    *why = "on channel " + std::to_string(channel) + " said back";
    return ChatSaid(CodedLiterals(kChatLineText, {&name, &text}), uint16_t(m_world.player), channel);
}

std::string LocalGame::ChatSaid(const std::u16string& coded, uint16_t speaker, uint8_t channel) {
    // The text in chunks, then who said it (0: the server) on which channel.
    std::string b;
    for (size_t at = 0; at < coded.size(); at += kChunkUnits)
        b += GamePeerMessage(kTextChunk).Text(coded.substr(at, kChunkUnits)).Bytes();
    return b + GamePeerMessage(kChatSaid).U16(speaker).U8(channel).Bytes();
}

std::string LocalGame::CommandAnswer(const std::u16string& line, const std::u16string& name, uint32_t index,
                                     std::string* why) const {
    std::vector<std::u16string> present;
    for (const LocalGameWalker& w : m_world.walkers) present.push_back(w.name);
    const LocalChatReply reply = LocalChatCommand(line, name, present);
    *why = reply.why;
    if (reply.forward) return GamePeerMessage(kChatForward).U32(index).Bytes();
    std::string b;
    for (const LocalChatSaid& said : reply.lines)
        b += ChatSaid(CodedLiterals(kLiteralText, {&said.text}), said.bySpeaker ? uint16_t(m_world.player) : 0,
                      said.channel);
    return b;
}

std::string LocalGame::FlagAnswer(const LocalAccountMessage& m, std::string* why) {
    // 30: the hero agent, the point (two floats), the plane; 31: the point, the plane.
    const bool hero = m.code == kHeroFlagRequest;
    if ((!hero && m.code != kPartyFlagRequest) || m.fields.size() != (hero ? 3u : 2u)) {
        *why = "not a flag request";
        return "";
    }
    const std::string& point = m.fields[hero ? 1 : 0];
    const uint32_t plane = m.numbers[hero ? 2 : 1];
    if (point.size() != 8 || plane > 0xFFFF) {
        *why = "with a plane beyond 16 bits dropped";
        return "";
    }
    float x = 0, y = 0;
    std::memcpy(&x, point.data(), 4);
    std::memcpy(&y, point.data() + 4, 4);
    const char* what = std::isinf(x) && std::isinf(y) ? " removed" : " planted";
    if (hero) {
        *why = std::string("of a hero") + what + ", told back";
        return GamePeerMessage(kHeroFlag).U32(m.numbers[0]).Raw(point).U16(uint16_t(plane)).Bytes();
    }
    *why = std::string("of the party") + what + ", told back";
    return GamePeerMessage(kPartyFlag).Raw(point).U16(uint16_t(plane)).Bytes();
}

std::string LocalGame::WorldFlag() const {
    if (!m_world.hasFlag) return "";
    return GamePeerMessage(kPartyFlag).Raw(F(m_world.flagX) + F(m_world.flagY)).U16(uint16_t(m_world.plane)).Bytes();
}

bool LocalGame::Play(AuthPeer& peer, std::string pending, uint32_t timeoutMs) {
    const std::u16string name = m_account ? m_account->CharacterName() : std::u16string(u"Player");
    // The world's clock: ms since the map entry; the client's server clock follows it.
    const DWORD start = GetTickCount();
    uint32_t sent = 0;
    constexpr uint32_t kNotAsked = ~0u;
    uint32_t asked = kNotAsked, lastAsked = 0, answered = 0;
    std::set<uint16_t> dropped;
    std::set<std::string> chatSaid, flagsSaid;
    uint32_t chatLines = 0;
    while (!peer.Stopping()) {
        const int got = peer.ReceivePlain(pending, kTickMs);
        if (got < 0) return true;
        for (;;) {
            LocalAccountMessage m;
            const int r = LocalLayoutParse(pending, kLocalGameLayouts, kLocalGameLayoutCount, &m);
            if (r == 0) break;
            if (r < 0) {
                const uint32_t word = pending.size() >= 2 ? uint32_t(uint8_t(pending[0])) | uint32_t(uint8_t(pending[1])) << 8 : 0;
                Say("game: a client message it cannot read (code " + std::to_string(word & 0x7FFF) + "); closing");
                peer.CloseClient();
                return false;
            }
            pending.erase(0, m.size);
            const uint32_t now = GetTickCount() - start;
            if (m.code == kFrameRateAnswer && asked != kNotAsked) {
                // The answer to the keep-alive question: its round trip is the latency sample.
                const std::string sample = GamePeerMessage(kLatency).U32(now - asked).Bytes();
                asked = kNotAsked;
                if (!peer.SendPlain(sample, timeoutMs)) return false;
                if (!answered++) Say("game: the client answers the keep-alive");
            } else if (m.code == kChatLine) {
                // Every line enters the client's history of 16 lines, whose index a whisper names.
                std::string why;
                const std::string answer = ChatAnswer(Utf16(m.fields[1]), name, chatLines++ % 16, &why);
                if (!answer.empty() && !peer.SendPlain(answer, timeoutMs)) return false;
                if (chatSaid.insert(why).second) Say("game: chat line " + why);
            } else if (m.code == kCharacterPrefsSave) {
                // The character's preferences, kept for its next map entry.
                KeepCharacterPrefs(name, m.fields[1]);
                Say("game: character preferences received (" + std::to_string(m.fields[1].size()) + " bytes: " +
                    LocalHex(m.fields[1]) + ")");
            } else if (m.code == kHeroFlagRequest || m.code == kPartyFlagRequest) {
                std::string why;
                const std::string answer = FlagAnswer(m, &why);
                if (!answer.empty() && !peer.SendPlain(answer, timeoutMs)) return false;
                if (flagsSaid.insert(why).second) Say("game: flag " + why);
            } else if (dropped.insert(m.code).second) {
                Say("game: client message " + std::to_string(m.code) + " read and dropped");
            }
        }
        const uint32_t now = GetTickCount() - start;
        if (now - sent >= kTickMs) {
            std::string tick = WalkersBetween(sent, now);
            if (now - lastAsked >= kKeepAliveMs) {
                tick += GamePeerMessage(kFrameRateQuestion).Bytes();
                asked = lastAsked = now;
            }
            if (!tick.empty() && !peer.SendPlain(tick, timeoutMs)) return false;
            sent = now;
        }
    }
    return true;
}

// ---- Character creation ------------------------------------------------------------------------

namespace {

enum : uint16_t {
    kCreationName = 145,
    kCreationProfession = 102,
    kCreationDye = 138,
    kItemReplaced = 353,
    kTravelByKey = 183,
    kTravelToMap = 184,
    kTravelOther = 185,
    kCreated = 394,
    kCreationStart = 396,
    kCreationRefused = 397,
    kRedirect = 423,
};

// The item ids a dye confirmation names: one per equipment slot.
constexpr uint32_t kPreviewItemBase = 0x100;

// Names compare without regard to the case of their ASCII letters.
bool SameNameFolded(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char16_t x = a[k], y = b[k];
        if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        if (x != y) return false;
    }
    return true;
}

} // namespace

void LocalGame::SetAddress(uint32_t ipHostOrder, uint16_t port) {
    m_ip = ipHostOrder;
    m_port = port;
}

std::string LocalGame::CreationAnswer(const std::u16string& name, uint32_t look,
                                      const std::vector<std::u16string>& taken, const std::string& model,
                                      std::string* why) {
    const size_t start = name.find_first_not_of(u' ');
    if (start == std::u16string::npos) {
        *why = "an empty name refused";
        return GamePeerMessage(kCreationRefused).U32(kLocalGameNameEmpty).Bytes();
    }
    for (const std::u16string& t : taken)
        if (SameNameFolded(t, name)) {
            *why = "a name the account has refused";
            return GamePeerMessage(kCreationRefused).U32(kLocalGameNameTaken).Bytes();
        }
    // The summary: the model's with the new look word (bytes 8-11 of a summary's current form).
    std::string summary = model.substr(0, 64);
    if (summary.size() >= 12)
        for (int k = 0; k < 4; ++k) summary[8 + k] = char(look >> (8 * k));
    *why = "created with " + std::to_string(summary.size()) + " summary bytes";
    return GamePeerMessage(kCreated).Raw(std::string(16, '\0')).Text(name.substr(0, 19)).U16(0)
        .U16(uint16_t(summary.size())).Raw(summary).Bytes();
}

bool LocalGame::Creation(AuthPeer& peer, uint32_t timeoutMs) {
    std::string pending;
    if (const int ready = WaitReady(peer, &pending, timeoutMs); ready <= 0) return ready == 0;
    // The creation map with the preview character under the player's control, then the notice
    // that opens the creation screen.
    const LocalGameWorld& w = m_world;
    const float heading = float(w.heading) * 6.2831853f / 256.0f;
    std::string b = MapEntry(u"", ServerFileTime()) + GamePeerMessage(kTimeSet).U32(w.clockMs).Bytes();
    b += PlayerRecord(w.player, kLocalGameOwnAgent, w.appearance, u"");
    b += Create(kLocalGameOwnAgent, 0x30000000 + w.player, w.x, w.y, w.plane, std::cos(heading), std::sin(heading),
                kLocalGameOwnSpeed, w.clockMs);
    b += GamePeerMessage(kAgentValue).U32(kLocalGameOwnAgent).U32(kControlGiven).Bytes();
    b += GamePeerMessage(kCreationStart).Bytes();
    if (!peer.SendPlain(b, timeoutMs)) return false;
    Say("game: creation session: the creation map (map " + std::to_string(w.mapId) + ") and its notice sent");
    std::set<uint16_t> dropped;
    while (!peer.Stopping()) {
        if (peer.ReceivePlain(pending, kTickMs) < 0) return true;
        for (;;) {
            LocalAccountMessage m;
            const int r = LocalLayoutParse(pending, kLocalGameLayouts, kLocalGameLayoutCount, &m);
            if (r == 0) break;
            if (r < 0) {
                Say("game: creation session: a client message it cannot read; closing");
                peer.CloseClient();
                return false;
            }
            pending.erase(0, m.size);
            std::string answer;
            if (m.code == kCreationProfession) {
                // The preview character takes the profession asked for.
                answer = GamePeerMessage(kProfessions).U32(kLocalGameOwnAgent).U8(uint8_t(m.numbers[1])).U8(0).U8(0)
                             .Bytes();
            } else if (m.code == kCreationDye) {
                // The preview wears no items in the local world: the dye of an equipment slot is
                // confirmed as its item staying what it is (353 with the same id twice), which
                // ends the screen's request.
                const uint32_t item = kPreviewItemBase + m.numbers[0];
                answer = GamePeerMessage(kItemReplaced).U32(item).U32(item).Bytes();
            } else if (m.code == kCreationName) {
                const std::string& words = m.fields[1];
                uint32_t look = 0;
                for (int k = 0; k < 4 && k < int(words.size()); ++k) look |= uint32_t(uint8_t(words[k])) << (8 * k);
                std::string why;
                const std::vector<std::u16string> taken =
                    m_account ? m_account->CharacterNames() : std::vector<std::u16string>();
                answer = CreationAnswer(Utf16(m.fields[0]), look, taken, m_account ? m_account->FirstSummary() : "",
                                        &why);
                Say("game: creation name: " + why);
            } else if (m.code == kTravelByKey || m.code == kTravelToMap || m.code == kTravelOther) {
                // Out of the creation map into the world: this server's next connection.
                std::string address = GamePeerMessage(0).U16(2).Bytes().substr(2);
                address.push_back(char(m_port >> 8));
                address.push_back(char(m_port));
                for (int sh = 24; sh >= 0; sh -= 8) address.push_back(char(m_ip >> sh));
                address.append(16, '\0');
                answer = GamePeerMessage(kRedirect).Raw(address).U32(0).U8(0xFD).U16(uint16_t(w.mapId)).U8(0).U32(0)
                             .Bytes();
                Say("game: creation session: travel redirected to this server's world");
            } else if (dropped.insert(m.code).second) {
                Say("game: creation session: client message " + std::to_string(m.code) + " read and dropped");
            }
            if (!answer.empty() && !peer.SendPlain(answer, timeoutMs)) return false;
        }
    }
    return true;
}
