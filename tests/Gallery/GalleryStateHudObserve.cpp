// The observer's HUD: the camera panel (child 86) and the observed parties (child 88), which the
// view makes only for a map entered as an observer. The client enters one as the server moves it
// there: the server names the match's game server (423), the game connection ends and the next
// one is made (the connection client's events), the match's map is entered as an observer (422),
// its teams and players are announced, the server points the observer at a player (173) and
// reports the character ready (172), which makes the view; then the party service's observer
// notice (471) builds the parties' strip (on the empty state the map is entered as an observer of
// no match). The mode lasts until the connection ends: these rows are the table's last.
#include "tests/Gallery/Gallery.h"

#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Evt/EvtApi.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmView.h"
#include "Ui/Party/ObservedParties.h"
#include "Ui/Party/PtRoster.h"
#include "Ui/Party/PtTest.h"

#include <cstring>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The match's two teams: the team code its players' agents carry (the mission service's team
// key), the party the team entry names and the players (their numbers and agents).
struct ObserveTeam {
    uint32_t key, party, colour;
    uint32_t players[2], agents[2];
};
constexpr ObserveTeam kObserveTeams[2] = {{1, 11, 1, {2, 3}, {285, 286}}, {2, 12, 2, {4, 5}, {287, 288}}};
constexpr const wchar_t* kObservePlayers[4] = {L"Ysolde Marr", L"Pell Harrow", L"Quen Dasby", L"Odo Fenwick"};
// The competitive instance, the map file of the demo map, the observer's preference for the
// automatic camera (the panel's check box shows it).
constexpr uint32_t kObserveInstanceType = 1, kObservePrefCamera = 24;
constexpr uint32_t kObserveKey = 77, kObserveValue = 5;

bool s_observeBuilt = false;
MsCliRoad s_observeSavedRoad{};
uint32_t s_observeSavedPref = 0;

// The connection client's part of the move: the game server's address is the server's, the
// request for it is the connection client's and answers with its events below.
void ObserveConnect(uint32_t, uint32_t, const ExeSockAddr*, uint32_t, uint32_t, uint32_t) {}

void ObserveDrain() { EvtDrainQueue(EvtContextCurrent(), 0); }

void ObserveLeaveAndConnect() {
    // The server names the match's game server; the connection ends as the client leaves the
    // map (left, not lost), and the next connection is made.
    // What the connection client posted before comes first (the present connection's own
    // answer among it).
    ObserveDrain();
    s_observeSavedRoad = MsCliRoadGet();
    MsCliRoadGet().connectGame = &ObserveConnect;
    EXPECT_EQ(SvcMsg(423).Bytes(std::string(24, '\0')).U(kObserveKey).U(0xFD).U(kMission).U(0).U(kObserveValue).Deliver(),
              1);
    const uint32_t left = kGcGameLeft;
    EXPECT_EQ(GcPost(kGcEventGameLost, 0, &left, sizeof left), 1);
    ObserveDrain();
    GcGameConnectResult connected{};
    connected.first = kObserveKey;
    connected.second = kMission;
    EXPECT_EQ(GcPost(kGcEventGameConnect, 0, &connected, sizeof connected), 1);
    ObserveDrain();
    MsCliRoadGet() = s_observeSavedRoad;
}

void ObserveMatch() {
    // The teams (a plain name each), then each player's record and agent with its team's code.
    for (uint32_t t = 0; t < 2; ++t) {
        const ObserveTeam& team = kObserveTeams[t];
        EXPECT_EQ(SvcMsg(431).U(team.party).U(team.key).U(0).U(team.colour).U(0).Str(PvpTournamentParties()[t].c_str()).Deliver(),
                  1);
    }
    const uint32_t appearance = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) |
                                CharDataPackAppearanceField(6, 0);
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t i = 0; i < 2; ++i) {
            const ObserveTeam& team = kObserveTeams[t];
            EXPECT_EQ(SvcMsg(89).U(team.players[i]).U(team.agents[i]).U(appearance).U(0).U(0).U(0).Str(kObservePlayers[t * 2 + i]).Deliver(),
                      1);
            agtest::Create c;
            c.id = team.agents[i];
            c.definition = kCharCliPlayerIdentity + team.players[i];
            c.team = team.key;
            c.x = -800.0f + 160.0f * float(i);
            c.y = t == 0 ? -200.0f : 200.0f;
            c.dirX = 0.0f;
            c.dirY = t == 0 ? 1.0f : -1.0f;
            EXPECT_EQ(agtest::Deliver(c.Record()), 1);
        }
    AgentNotifyFlush();
}

} // namespace

void BuildHudObserve(bool state) { s_observeBuilt = state; }

bool IsHudObserveRow(const GalleryRow& row) {
    return row.open == GalleryOpen::Hud &&
           (row.index == kGmViewChildObserveAuto || row.index == kGmViewChildObservedParties);
}

const wchar_t* HudObserveForms() {
    // The camera panel in the top-right corner; the parties' overlay across the bottom, its strip
    // in the overlay's nearer corner.
    return L"ObserveAuto=874,8,142,72,RT\r\nObservedPartiesHud=8,520,1008,240,B\r\n";
}

bool EnterHudObserve(const GalleryRow& row) {
    // The empty state enters the map as an observer of no match (no teams, nobody followed).
    if (!IsHudObserveRow(row) || MissionCliIsObserving()) return false;
    s_observeSavedPref = PrGetFlag(kObservePrefCamera);
    PrSetFlag(kObservePrefCamera, 1); // the observer keeps the automatic camera
    ObserveLeaveAndConnect();
    std::string time(8, '\0');
    EXPECT_EQ(SvcMsg(422).U(kPlayer).U(kMission).U(kObserveInstanceType).U(0).U(0).U(1).U(kUiGameDemoMap).F(-800.0f).F(0.0f).U(0)
                  .U(0).U(0).Str(L"Aldra Fenn").Bytes(time).Deliver(),
              1);
    EXPECT_EQ(MissionCliIsObserving(), 1u) << "the map was not entered as an observer";
    if (s_observeBuilt) {
        ObserveMatch();
        // The observer follows the first team's first player.
        EXPECT_EQ(SvcMsg(173).U(kObserveTeams[0].agents[0]).U(0).Deliver(), 1);
    }
    EXPECT_EQ(SvcMsg(172).Deliver(), 1);
    EXPECT_EQ(SvcMsg(471).Deliver(), 1);
    return true;
}

void CloseHudObserve(const GalleryRow& row) {
    if (!IsHudObserveRow(row)) return;
    PrSetFlag(kObservePrefCamera, s_observeSavedPref);
}

std::string ProbeHudObserve(FrameId frame, const UiGamePicture& picture, const GalleryRow& row) {
    std::string out;
    if (row.index == kGmViewChildObserveAuto) {
        // The automatic camera's check box and the interface toggle, each a label drawn in one
        // row of text; the check box checked as the observer's preference says.
        uint32_t labels = 0;
        for (uint32_t id : {uint32_t(kObserveAutoChildCamera), uint32_t(kObserveAutoChildHideUi)}) {
            const FrameId c = FrameFindChild(frame, id);
            const HudBox b = c && FrameIsShown(c) ? HudPixels(c, picture) : HudBox{};
            const uint32_t rows = b.x2 > b.x1 && b.y2 > b.y1 ? GalleryTextRows(picture, nullptr, b.x1, b.y1, b.x2, b.y2) : 0;
            labels += rows == 1 ? 1 : 0;
            out += " child " + std::to_string(id) + " " + std::to_string(rows) + " rows;";
        }
        const FrameId camera = FrameFindChild(frame, kObserveAutoChildCamera);
        uint32_t checked = 0;
        if (camera) FrameSend(camera, 72, 0, reinterpret_cast<intptr_t>(&checked));
        if (!row.waits) {
            EXPECT_EQ(labels, 2u) << row.name << ": the two labels, one row of text each:" << out;
            EXPECT_EQ(checked, 1u) << row.name << ": the automatic camera's check box (the preference is set)";
        }
        return "labels " + std::to_string(labels) + " of 2," + out + " automatic camera " + (checked ? "checked" : "unchecked");
    }
    // The parties' strip: one roster panel a team, in the observer's order (the followed player's
    // team first), each titled with its team's name, drawn.
    const FrameId strip = FrameFindChild(frame, 0);
    const std::vector<uint32_t> shown = strip ? ObservedPartiesGetShown(strip) : std::vector<uint32_t>{};
    uint32_t named = 0;
    for (uint32_t i = 0; i < shown.size(); ++i) {
        const FrameId panel = FrameFindChild(strip, shown[i] + kObservedPanelBase);
        const FrameId title = panel ? FrameFindChild(panel, kPtRosterTitle) : 0;
        Array<wchar_t> text;
        if (title) CtlTextMlGetText(title, &text);
        std::wstring s(text.Data() ? text.Data() : L"", text.Count());
        while (!s.empty() && s.back() == L'\0') s.pop_back();
        const HudBox b = title ? HudPixels(title, picture) : HudBox{};
        const uint32_t rows = b.x2 > b.x1 && b.y2 > b.y1 ? GalleryTextRows(picture, nullptr, b.x1, b.y1, b.x2, b.y2) : 0;
        const bool ok = i < 2 && shown[i] == kObserveTeams[i].party && s == PvpTournamentParties()[i] && rows >= 1;
        named += ok ? 1 : 0;
        out += " party " + std::to_string(shown[i]) + " title " + std::to_string(s.size()) + " chars, " +
               std::to_string(rows) + " rows" + (ok ? ";" : " (off);");
    }
    if (!row.waits) {
        EXPECT_EQ(shown.size(), size_t(row.expect)) << row.name << ": the parties' panels shown";
        EXPECT_EQ(named, row.expect) << row.name << ": panels titled with their team's name, drawn:" << out;
    }
    return "panels " + std::to_string(shown.size()) + ", named " + std::to_string(named) + " of " +
           std::to_string(row.expect) + ":" + out;
}

} // namespace gallerystate
