// The state of the competitive windows, sent through the services' registered handlers as the
// server sends it: the match's score history of two teams (the score chart's graph draws a line
// per team), with the chart's form; the tournament window's size, and the names its pages show
// (the tournament on its list page, the eight parties on the parties' page); the vote window's
// title naming the judged player and the description of the judgement chosen; the matches the
// server lists for observers (the observer's selection lists them by their parties' names); the
// battles the party service offers the leader in the battle outpost (the battle guide lists
// them, one row each).
#include "Engine/Frames/FrTest.h"
#include "tests/Gallery/Gallery.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstGameTypes.h"
#include "Const/ConstMap.h"
#include "Const/ConstItem.h"
#include "Ui/Party/AtnWindows.h"
#include "Ui/Party/ObGameList.h"
#include "Ui/Party/PtBattleGuide.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Party/ScoreGraph.h"
#include "Ui/Social/GmVote.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The score history: teams 1 and 2 (the columns of mask 0b110), one sample every two seconds,
// each sample three values (the chart's measures 0, 1 and 2).
constexpr uint32_t kPvpScoreMask = (1u << 1) | (1u << 2);
// The score values message carries at most 64 values.
constexpr uint32_t kPvpScoreValuesPerMessage = 60;

// The tournament window's rows: its list page on the tournament list, and opened on the
// tournament's parties (the AutoTournParties row).
constexpr const char* kPvpRowTournaments = "AutoTourn";
constexpr const char* kPvpRowTournamentParties = "AutoTournParties";
// The tournament's name: the gallery's string 60000, the name text the tournament's slot names.
constexpr const wchar_t* kPvpTournamentName = L"Harrow Vale";
// The vote window, opened by the character service's notice naming the player to judge
// (GalleryStateWorld.cpp); the judgements' descriptions in the order of its buttons (the
// gallery's strings 77614, 77611, 77618, 77609, 83741, 77616).
constexpr const char* kPvpRowVote = "Vote";
constexpr const wchar_t* kPvpVotePlayer = L"Wren Ashdown";
constexpr const wchar_t* kPvpVoteDescriptions[kGmVoteOptionCount] = {
    L"Played the match fairly and by its rules.", L"Helped the party and kept its word.",
    L"Played the match with skill.",              L"Mocked or hindered the others in the match.",
    L"Left the party before the match ended.",    L"Used a way around the rules of the match."};

// The observable matches: party battles (game type 2, one category), each between two of the
// tournament's parties, running for a few minutes on the player's mission map.
constexpr const char* kPvpRowObserve = "ObserveSelect";
struct PvpMatch {
    uint32_t id, minutes, first, second; // the parties by their index in PvpTournamentParties
};
constexpr PvpMatch kPvpMatches[kPvpObservableMatches] = {{501, 4, 0, 1}, {502, 11, 2, 3}, {503, 23, 4, 5}};
constexpr uint32_t kPvpMatchGameType = 2;

void PvpMatchList() {
    // Each match as the server lists it (415), then the list's end that publishes them (416).
    for (const PvpMatch& m : kPvpMatches) {
        SvcMsg match(415);
        match.U(m.id).U(kMission).U(m.minutes).U(kPvpMatchGameType).U(0).U(0).Repeat(2);
        uint32_t colour = 1;
        for (uint32_t party : {m.first, m.second}) {
            // Flags 0 (no emblem), the team's colour, five emblem bytes; two more emblem words.
            match.U(0).U(colour++).U(0).U(0).U(0).U(0).U(0).U(0).U(0).Str(PvpTournamentParties()[party].c_str());
        }
        EXPECT_EQ(match.Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(416).Deliver(), 1);
}

// The battles the server offers the party's leader in the battle outpost (the player's map):
// {slot, type, name}. Type 0 and 3 rows show their kind's title, a type 2 row names the battle in
// its title; the gallery's strings give the outpost's two map types the same titles.
constexpr const char* kPvpRowBattle = "PartyBattle";
// The map row's word of the map type, and an arena outpost's type.
constexpr uint32_t kPvpMapTypeWord = 3, kPvpMapTypeArena = 4;
struct PvpBattle {
    uint32_t slot, type;
    const wchar_t* name;
    const wchar_t* title; // the title the row shows
};
constexpr PvpBattle kPvpBattles[kPvpBattleRows] = {
    {1, 0, L"", L"Random battle"}, {2, 2, L"Reedwater", L"The Reedwater ladder"}, {3, 3, L"", L"Practice battle"}};

void PvpBattleList() {
    for (const PvpBattle& b : kPvpBattles) EXPECT_EQ(SvcMsg(437).U(b.slot).U(b.type).Str(b.name).U(0).U(0).U(0).Deliver(), 1);
}

} // namespace

uint32_t PvpTournamentStartedAgo() {
    // The tournament began on 1 March 2026 at 12:00:30 UTC (13416840030 seconds after 1601): the
    // windows show that date and time whatever day the gallery runs. Half a minute past the hour,
    // the second that passes between this and the service's reading never changes the minute.
    const uint32_t start = TimeFileTimeToSeconds(13416840030ull * 10000000ull), now = TimeGetSeconds();
    return now > start ? now - start : 0;
}

const std::vector<std::wstring>& PvpTournamentParties() {
    static const std::vector<std::wstring> parties = {L"Lantern Wardens", L"Reed Hands",  L"Mill Keepers", L"Ferry Folk",
                                                      L"Bell Ringers",    L"Moss Guard",  L"Brine Crows",  L"Oldmere Oaks"};
    return parties;
}

void PvpNameRows(FrameId window, const GalleryRow& row, std::vector<FrameId>* rows, uint32_t* child) {
    const std::string name = row.name;
    if (name == kPvpRowTournaments) {
        // The list page's tournament rows: child 1 shows the tournament's label.
        ShownFramesWith(window, &AtnTournamentEntryProc, rows);
        *child = 1;
    } else if (name == kPvpRowTournamentParties) {
        // The parties' rows: child 0 shows the party's name and tag.
        ShownFramesWith(window, &AtnPartyEntryProc, rows);
        *child = 0;
    } else if (name == kPvpRowVote) {
        // The title naming the player, and the chosen judgement's description.
        for (uint32_t id : {uint32_t(kGmVoteChildTitle), uint32_t(kGmVoteChildDescription)})
            if (const FrameId f = FrameGetChild(window, id); f && FrameIsShown(f)) rows->push_back(f);
        *child = ~0u;
    } else if (name == kPvpRowBattle) {
        // The battle rows: child 3 shows the battle's title.
        ShownFramesWith(window, &BattleGuideRowProc, rows);
        *child = kPtBattleRowChildTitle;
    } else if (name == kPvpRowObserve) {
        // The match rows: child 3 names the match's two parties.
        ShownFramesWith(window, &ObGameEntryProc, rows);
        *child = kObEntryChildTitle;
    }
}

std::vector<std::wstring> PvpNames(const GalleryRow& row) {
    const std::string name = row.name;
    if (name == kPvpRowTournaments) return {kPvpTournamentName};
    if (name == kPvpRowTournamentParties) return PvpTournamentParties();
    if (name == kPvpRowBattle) {
        std::vector<std::wstring> names;
        for (const PvpBattle& b : kPvpBattles) names.push_back(b.title);
        return names;
    }
    if (name == kPvpRowObserve) {
        // Each match's row names its first party.
        std::vector<std::wstring> names;
        for (const PvpMatch& m : kPvpMatches) names.push_back(PvpTournamentParties()[m.first]);
        return names;
    }
    if (name == kPvpRowVote) {
        // The player's remembered judgement (every opening but a report's offers each one).
        return {kPvpVotePlayer, kPvpVoteDescriptions[GmVoteButtonForValue(PrGetNumber(kGmVotePrefNumber), 1)]};
    }
    return {};
}

uint32_t PvpScoreValue(uint32_t team, uint32_t sample, uint32_t measure) {
    // Team 1 climbs from 30, team 2 falls from 230; the lines never meet. Measures 0 and 1 are
    // smaller counts.
    if (measure != 2) return (team * 7 + sample + measure * 3) % 40;
    return team == 1 ? 30 + sample : 230 - sample / 2;
}

void BuildPvp() {
    // The values come first (column by column in the mask's order, row by row, three values a
    // row), then the table that takes them: the chart of kPvpScoreSamples rows.
    std::vector<uint32_t> values;
    for (uint32_t team = 1; team <= kPvpScoreTeams; ++team)
        for (uint32_t s = 0; s < kPvpScoreSamples; ++s)
            for (uint32_t m = 0; m < 3; ++m) values.push_back(PvpScoreValue(team, s, m));
    for (size_t at = 0; at < values.size(); at += kPvpScoreValuesPerMessage) {
        const size_t n = std::min<size_t>(kPvpScoreValuesPerMessage, values.size() - at);
        std::string bytes(reinterpret_cast<const char*>(values.data() + at), n * 4);
        EXPECT_EQ(SvcMsg(192).List(bytes).Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(194).U(kPvpScoreSamples).U(kPvpScoreMask).Deliver(), 1);
}

bool MakesPvpRecord(uint32_t index) { return index == kGmWinObserveSelect || index == kGmWinPartyBattle; }

FrameId OpenPvpByRecord(FrameId view, uint32_t index) {
    if (index == kGmWinPartyBattle) {
        // The battles the server offers in the outpost, then the leader opens the guide.
        // The guide lists battles in a battle outpost only: the player's map read as an arena
        // outpost (its map type) while the guide opens, which reads the type once.
        static ConstMissionRow arena{};
        arena = *ConstMissionGet(MissionCliGetMapId());
        reinterpret_cast<uint32_t*>(&arena)[kPvpMapTypeWord] = kPvpMapTypeArena;
        MissionCliTestSetMapRow(&arena);
        PvpBattleList();
        const FrameId window = GmViewWindowOpen(view, index, 1, 0);
        MissionCliTestSetMapRow(nullptr);
        return window;
    }
    if (index != kGmWinObserveSelect) {
        ADD_FAILURE() << "window " << index << " has no opening record in the gallery";
        return 0;
    }
    // The window asks the server for the observable matches as it opens; the server's answer
    // lists them.
    const FrameId window = GmViewWindowOpen(view, index, 1, 0);
    PvpMatchList();
    return window;
}

const wchar_t* PvpForms() {
    // The chart's form (its dialog is this size plus the decoration, 28 by 32, in the world's
    // dialog form): the measure list on top, the graph, the scroll bar below it.
    return L"[ScoreChart]\r\nDefSize=500,320\r\n"
           L"ScoreDroplist=12,8,220,24,LT\r\nHistory=12,40,476,236,LRTB\r\nScrollbar=12,284,476,20,LRB\r\n";
}

std::string ProbeScoreGraph(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    const FrameId graph = window ? FrameGetChildByName(window, L"History") : 0;
    const CScoreHistoryGraph* g = graph ? ScoreHistoryGraphOf(graph) : nullptr;
    if (!g) {
        ADD_FAILURE() << row.name << ": no score graph";
        return "graph: none";
    }
    // The graph's units (x with time from the view's offset, y with value from its bottom) in
    // pixels of the picture.
    FrameId screen = window;
    while (FrameGetParent(screen)) screen = FrameGetParent(screen);
    const struct FrameRect s = FrameGetFrameRect(screen), r = FrameGetFrameRect(graph);
    const float sx = float(picture.width) / (s.x2 - s.x1), sy = float(picture.height) / (s.y2 - s.y1);
    const float px1 = (r.x1 - s.x1) * sx, pyBottom = float(picture.height) - (r.y1 - s.y1) * sy;
    const float ux = (r.x2 - r.x1) * sx / g->Width(), uy = (r.y2 - r.y1) * sy / g->Height();
    // A team's line: its colour at three quarters over the graph's dark background.
    auto ofTeam = [&](uint32_t c, uint32_t team) {
        const uint32_t want = ConstColorGetTeamColor(team) & 0xFFFFFFu;
        for (uint32_t shift : {0u, 8u, 16u}) {
            const int32_t w = int32_t(want >> shift & 0xFF), got = int32_t(c >> shift & 0xFF);
            if (w >= 128 ? got < 128 : got > 96) return false;
        }
        return true;
    };
    uint32_t points = 0, shown = 0;
    std::string missed;
    const uint32_t measure = g->Measure();
    for (uint32_t team = 1; team <= kPvpScoreTeams; ++team)
        for (uint32_t sample = 4; sample + 4 < kPvpScoreSamples; sample += 8) {
            ++points;
            const float x = ScoreGraphSampleX(sample) - float(g->Offset());
            const float y = ScoreGraphValueY(PvpScoreValue(team, sample, measure), g->Height());
            const int32_t cx = int32_t(px1 + x * ux), cy = int32_t(pyBottom - y * uy);
            // The line's middle within 2 pixels of the sample's point.
            bool found = false;
            for (int32_t dy = -2; dy <= 2 && !found; ++dy)
                for (int32_t dx = -2; dx <= 2 && !found; ++dx) {
                    const int32_t px = cx + dx, py = cy + dy;
                    if (px < 0 || py < 0 || px >= int32_t(picture.width) || py >= int32_t(picture.height)) continue;
                    found = ofTeam(picture.At(uint32_t(px), uint32_t(py)), team);
                }
            if (found) ++shown;
            else missed += " team " + std::to_string(team) + " sample " + std::to_string(sample) + " at " + std::to_string(cx) +
                           "," + std::to_string(cy) + ";";
        }
    if (!row.waits) {
        EXPECT_EQ(g->TeamCount(), row.expect) << row.name << ": the graph's teams";
        EXPECT_EQ(shown, points) << row.name << ": score samples not on their team's line:" << missed;
    }
    return "teams " + std::to_string(g->TeamCount()) + ", samples on their team's line " + std::to_string(shown) + " of " +
           std::to_string(points) + missed;
}

} // namespace gallerystate
