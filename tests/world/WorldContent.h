// The content the window gallery (tests/Gallery) pictures and the local world's game server
// (tests/peers/LocalGame) sends: the quests of the log, the guild with its members, alliance,
// history and message of the day, the contacts, and the parties the party search lists. One
// table each, so that what a window shows in the gallery and in the run cannot drift apart.
// Plain data, free of the client's headers: the gallery builds its messages from it through the
// services' handlers, the local world writes them on the wire.
#pragma once

#include <cstdint>

namespace worldcontent {

// ---- Quests -------------------------------------------------------------------------------------
// A quest's three short texts (region, name, place) are text ids (their fields hold fewer than 8
// units: a coded text id, no literal), its description and objective text ids too. The texts
// live in both string tables (tests/Gallery/data/GalleryStrings.txt, tests/world/Strings.txt),
// with the words given here.
struct Quest {
    uint32_t id;   // the quest id
    uint32_t name; // text 2: its name
    const wchar_t* words; // the name's words
};
inline constexpr uint32_t kQuestRegionText = 60000;      // text 1 of every quest
inline constexpr uint32_t kQuestPlaceText = 60006;       // text 3 of every quest
inline constexpr uint32_t kQuestDescriptionText = 60010; // text 4
inline constexpr uint32_t kQuestObjectiveText = 60011;   // text 5
inline constexpr const wchar_t* kQuestRegionWords = L"Harrow Vale";
inline constexpr const wchar_t* kQuestPlaceWords = L"Oldmere";
inline constexpr const wchar_t* kQuestDescriptionWords =
    L"Carry the word along the lantern road before the ninth bell.";
inline constexpr const wchar_t* kQuestObjectiveWords = L"Light the three lanterns.";
inline constexpr uint32_t kQuestCount = 5;
inline constexpr Quest kQuests[kQuestCount] = {
    {300, 60001, L"The Lantern Road"}, {301, 60002, L"Moss and Mortar"}, {302, 60003, L"A Quiet Ferry"},
    {303, 60004, L"Reedwater Debts"},  {304, 60005, L"The Ninth Bell"},
};

// ---- World markers ------------------------------------------------------------------------------
// The places the maps mark with an icon and a tooltip: the marker id, its position (world units
// of the outpost's map, plane 0), its name (a text id, words given). Every marker draws the same
// icon (a picture of the local world, kMarkerIcon), shown whether its place is explored or not.
struct Marker {
    uint32_t id;
    float x, y;
    uint32_t name;
    const wchar_t* words;
};
inline constexpr uint32_t kMarkerIcon = 327001;
inline constexpr uint32_t kMarkerCount = 3;
inline constexpr Marker kMarkers[kMarkerCount] = {
    {1, -1500.0f, 0.0f, 60050, L"The Old Tower"},
    {2, -300.0f, -1800.0f, 60051, L"Ferry Landing"},
    {3, -1250.0f, -1550.0f, 60052, L"Lantern Market"},
};

// ---- Points and factions ---------------------------------------------------------------------
// The character's points, by kind as the server numbers them: experience (0), the factions'
// standings and totals (1/2, 3/4, 11/12, 5/6), the level (9), the attribute points spent (13)
// and earned (14); the factions' caps (the character's counters 1-4, messages 235-238).
inline constexpr uint32_t kPointKinds = 15;
inline constexpr uint32_t kPoints[kPointKinds] = {14500, 2400, 8400, 1200, 5300, 600, 900, 0, 0, 12, 0, 3100, 4000, 60, 100};
inline constexpr uint32_t kLevelKind = 9;
inline constexpr uint32_t kFactionCaps[4] = {5000, 5000, 4000, 2000};

// ---- Titles -------------------------------------------------------------------------------------
// A title's rank as the server names it: its id, the flags its points are shown with (0 plain),
// the points it starts at and its name (a text id, words given).
struct TitleRank {
    uint32_t id, flags, points, name;
    const wchar_t* words;
};
inline constexpr uint32_t kTitleRankCount = 5;
inline constexpr TitleRank kTitleRanks[kTitleRankCount] = {
    {1, 0, 100, 60040, L"Wick Trimmer"}, {2, 0, 500, 60041, L"Lantern Keeper"},
    {3, 0, 200, 60042, L"Surveyor"},     {4, 0, 800, 60043, L"Mapmaker"},
    {5, 0, 1000, 60044, L"Reed Warden"},
};
// A title's track: the title (its row of the game data's titles) and its eight values: flags
// (1 points in tenths, 2 the label shows the next rank's points), points, rank, the rank's points,
// the next rank (0xFFFFFFFF none), its points, a spare word and the lowest rank shown beside the
// name. Every track has the same label (its points) and description (the next rank and its points).
struct TitleTrack {
    uint32_t title;
    uint32_t values[8];
};
inline constexpr uint32_t kTitleTrackCount = 3;
inline constexpr TitleTrack kTitleTracks[kTitleTrackCount] = {
    {0, {2, 260, 1, 100, 2, 500, 0, 1}},
    {1, {1, 423, 3, 200, 4, 800, 0, 3}},
    {2, {2, 1200, 5, 1000, 0xFFFFFFFFu, 0, 0, 5}},
};
inline constexpr uint32_t kTitleLabelText = 60045;       // its points as slot 10
inline constexpr uint32_t kTitleDescriptionText = 60046; // the next rank (slot 10), its points (11)

// ---- Contacts -----------------------------------------------------------------------------------
// As the account server lists them: list type 1 a friend, 2 ignored; status 0 offline, 1-3 online.
struct Contact {
    uint32_t type, status;
    const wchar_t* name;
    const wchar_t* character;
};
inline constexpr uint32_t kContactCount = 6;
inline constexpr Contact kContacts[kContactCount] = {
    {1, 1, L"Ailsa", L"Ailsa Brook"}, {1, 2, L"Bram", L"Bram Hollow"}, {1, 3, L"Cressa", L"Cressa Fen"},
    {1, 0, L"Doran", L"Doran Quay"},  {1, 0, L"Elske", L"Elske Marr"}, {2, 0, L"Fennick", L"Fennick Grey"},
};

// ---- The guild ----------------------------------------------------------------------------------
// The own guild first, then its two allies: index, the id's letter (the 16-byte id is the letter
// 16 times), name, tag and the guild's state value.
struct Guild {
    uint32_t index;
    char id;
    const wchar_t* name;
    const wchar_t* tag;
    uint32_t value;
};
inline constexpr uint32_t kGuildAlliance = 3;
inline constexpr Guild kGuilds[kGuildAlliance] = {
    {2, 'g', L"Lanternwatch", L"LW", 50},
    {3, 'a', L"Reedwater Oath", L"RO", 30},
    {4, 'b', L"Mill Gate Company", L"MG", 20},
};
// The player's rank in the own guild (its leader).
inline constexpr uint32_t kGuildOwnRank = 5;
// A member: account name, character name, rank, status (0 offline).
struct Member {
    const wchar_t* name;
    const wchar_t* character;
    uint32_t rank, status;
};
inline constexpr uint32_t kGuildMembers = 12;
inline constexpr Member kMembers[kGuildMembers] = {
    {L"corin", L"Corin Vale", 5, 1},   {L"maud", L"Maud Tallow", 4, 1},  {L"osric", L"Osric Penn", 4, 0},
    {L"hale", L"Hale Dunmore", 3, 1},  {L"isla", L"Isla Rook", 3, 1},    {L"jory", L"Jory Ashby", 3, 0},
    {L"kit", L"Kit Merrow", 3, 0},     {L"lenna", L"Lenna Sorrel", 3, 1}, {L"nell", L"Nell Harrow", 3, 0},
    {L"perrin", L"Perrin Cole", 2, 1}, {L"quin", L"Quin Faraday", 2, 0}, {L"rhosyn", L"Rhosyn Tey", 1, 1},
};
// A packed date: days since 1900 in the low half (2 March 2026), minutes of the day above; the
// members joined then, the allies a month and two later, the history's events 19 apart.
inline constexpr uint32_t kGuildJoined = (600u << 16) | 46081u;
// A member offline for a while: its offline figure (minutes).
inline constexpr uint32_t OfflineFigure(uint32_t member) { return 90 + 60 * member; }
inline constexpr const wchar_t* kGuildMotd = L"Lanterns lit at dusk; meet at the mill gate.";
inline constexpr const wchar_t* kGuildMotdAuthor = L"Corin Vale";
inline constexpr uint32_t kGuildHistory = 5;
inline constexpr const wchar_t* kHistory[kGuildHistory] = {
    L"Lanternwatch was founded.", L"Maud Tallow became an officer.", L"Reedwater Oath joined the alliance.",
    L"Mill Gate Company joined the alliance.", L"Rhosyn Tey joined the guild.",
};

// ---- The party search ---------------------------------------------------------------------------
// A party the search lists: its search id, listing kind (0 quests, 1 missions), members, the
// leader's name and professions and level, and the description the leader wrote. Listed in the
// district the character entered (1), language 0.
struct Listed {
    uint32_t id, kind, members;
    const wchar_t* leader;
    uint32_t primary, secondary, level;
    const wchar_t* description;
};
inline constexpr uint32_t kListedDistrict = 1, kListedLanguage = 0;
inline constexpr uint32_t kListedCount = 4;
inline constexpr Listed kListed[kListedCount] = {
    {11, 1, 3, L"Wenna Thistle", 1, 2, 20, L"Ferry crossing, all welcome"},
    {12, 1, 2, L"Aldous Carrow", 2, 0, 18, L"Need a healer for the mill"},
    {13, 0, 4, L"Sable Orrin", 3, 1, 20, L"Lantern road quests"},
    {14, 0, 1, L"Merit Quill", 4, 3, 12, L""},
};

} // namespace worldcontent
