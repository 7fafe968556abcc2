// The joined client: after the start-up's bindings (as ClientMain runs them, no window), every
// entry of every table of calls between the modules is bound, except the entries on the one
// list of entries still to come, each with the later change that fills it.
#include "Client/Main/ClientHooks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Terrain/TrnUpdate.h"
#include "Ui/Char/UiChCalls.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct Entry {
    const char* table;
    const char* name;
    const char* issue; // the change that fills it
};

// The entries of the in-game view and its windows that later changes fill (their modules are
// not in the tree yet). This list shrinks to nothing (it is empty now).
const std::vector<Entry> kStillToCome = {};

// Entries whose module is in the tree but has no function that does what the entry asks yet.
const Entry kWithoutLandedFunction[] = {
    {"UiNeighbours", "CharCliGetSummaryValues",
     "no service keeps the character's campaign, and the summary it fills cannot be sent (below)"},
    {"UiNeighbours", "MissionCliSendSummary",
     "no message of the account or game protocol carries a character summary to the server"},
    {"SvcNeighbours", "AgentViewAttachVoice", "the character views have no voice and no talking sequence"},
    {"SvcNeighbours", "AgentViewDetachVoice", "the character views have no voice and no talking sequence"},
    {"AgentClientCalls", "CharCliGetAgentTint", "no message or table gives an agent a tint word"},
    {"AgentClientCalls", "CharCliGetOwnTagSetting", "no setting or message hides the own guild tag"},
    {"AgentClientCalls", "MissionCliIsMapMode5or6", "no map record or message gives a map mode"},
};


template <class T>
bool NonNull(T p) {
    return p != nullptr;
}

// Every entry of every table with whether it is bound.
struct Walk {
    struct Row {
        std::string table;
        std::string name;
        bool bound;
    };
    std::vector<Row> rows;
    void Add(const char* table, const char* name, bool bound) { rows.push_back(Row{table, name, bound}); }
};

const char* const kScreenNames[] = {
    "kUiScreenLogin",         "kUiScreenCharSelect",     "kUiScreenKindPage", "kUiScreenAccountCreate",
    "kUiScreenAccountEdit",   "kUiScreenCharCreate",     "kUiScreenSkillTextOffer", "kUiScreenNetWait",
    "kUiScreenNetCancel",     "kUiScreenChangeEmail",    "kUiScreenOptions",  "kUiScreenDownloadStatus",
    "kUiScreenLoading",       "kUiScreenGameView",       "kUiScreenStore",    "kUiScreenReauth",
    "kUiScreenPreGame",       "kUiScreenDevSound",
};
static_assert(std::size(kScreenNames) == kUiScreenProcCount, "a name for every screen entry");

Walk WalkTables() {
    Walk w;
    for (uint32_t i = 0; i < kUiNeighbourCount; ++i) w.Add("UiNeighbours", UiNeighbourName(i), UiNeighbourIsBound(i));
    for (uint32_t i = 0; i < kUiScreenProcCount; ++i)
        w.Add("UiScreens", kScreenNames[i], UiScreenProcIsSet(UiScreenProcId(i)));
    const UiChCalls& ch = UiChCallsGet();
#define CLIENT_WALK(name) w.Add("UiChCalls", #name, NonNull(ch.name));
    UI_CH_CALLS(CLIENT_WALK)
#undef CLIENT_WALK
    const Ctl3dModelCalls& models = Ctl3dModelGetCalls();
#define CLIENT_WALK(name) w.Add("Ctl3dModelCalls", #name, NonNull(models.name));
    CTL_3D_MODEL_CALLS(CLIENT_WALK)
#undef CLIENT_WALK
    // The services' entries answer as for an absent module until they are bound.
    SvcNeighbours absent{};
    SvcNeighboursInitAbsent(&absent);
    const SvcNeighbours& svc = SvcN();
#define CLIENT_WALK(result, name, ...)                                                                                 \
    w.Add("SvcNeighbours", #name, reinterpret_cast<void (*)()>(svc.name) != reinterpret_cast<void (*)()>(absent.name));
    SVC_NEIGHBOURS(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentMapCalls& agentMap = AgentMapGetCalls();
#define CLIENT_WALK(name) w.Add("AgentMapCalls", #name, NonNull(agentMap.name));
    AGENT_MAP_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentClientCalls& agentClient = AgentClientGetCalls();
#define CLIENT_WALK(name) w.Add("AgentClientCalls", #name, NonNull(agentClient.name));
    AGENT_CLIENT_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const AgentViewSoundCalls& viewSound = AgentViewGetSoundCalls();
#define CLIENT_WALK(name) w.Add("AgentViewSoundCalls", #name, NonNull(viewSound.name));
    AGENT_VIEW_SOUND_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const MapSoundCalls& mapSound = MapGetSoundCalls();
#define CLIENT_WALK(name) w.Add("MapSoundCalls", #name, NonNull(mapSound.name));
    MAP_SOUND_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    const MapModelCalls& mapModel = MapGetModelCalls();
#define CLIENT_WALK(name) w.Add("MapModelCalls", #name, NonNull(mapModel.name));
    MAP_MODEL_CALL_NAMES(CLIENT_WALK)
#undef CLIENT_WALK
    w.Add("Terrain", "TrnSetVisibilityRows", NonNull(ITerrain::TrnGetVisibilityRows()));
    const struct {
        uint32_t type;
        const char* name;
    } expansions[] = {{kDnBloatTexture, "Texture"},
                      {kDnBloatMap, "Map"},
                      {kDnBloatModel, "Model"},
                      {kDnBloatModelB, "ModelB"},
                      {kDnBloatTerrainTexture, "TerrainTexture"}};
    for (const auto& e : expansions) w.Add("DnBloat", e.name, NonNull(DnBloatGetHook(e.type)));
    return w;
}

class ClientBindingsComplete : public ::testing::Test {
protected:
    void TearDown() override {
        UiNeighboursSet(nullptr);
        UiChCallsSet(nullptr);
        Ctl3dModelSetCalls(nullptr);
        for (uint32_t i = 0; i < kUiScreenProcCount; ++i) UiScreenProcSet(UiScreenProcId(i), nullptr);
        SvcNeighbours absent{};
        SvcNeighboursInitAbsent(&absent);
        SvcNeighboursSet(&absent);
        AgentSetMapCalls(nullptr);
        AgentSetClientCalls(nullptr);
        AgentViewSetSoundCalls(nullptr);
        MapSetSoundCalls(nullptr);
        MapSetModelCalls(nullptr);
    }
};

std::string Key(const std::string& table, const std::string& name) { return table + "." + name; }

TEST_F(ClientBindingsComplete, EveryEntryIsBoundOrOnTheListOfEntriesStillToCome) {
    ClientHooksGet().ClientBindModules();
    ClientHooksGet().ClientRegisterExpansions();
    const Walk w = WalkTables();
    std::set<std::string> known;
    for (const Walk::Row& r : w.rows) known.insert(Key(r.table, r.name));
    std::set<std::string> waiting;
    const auto listed = [&](const Entry* list, size_t count, const char* what) {
        for (size_t i = 0; i < count; ++i) {
            const std::string k = Key(list[i].table, list[i].name);
            EXPECT_TRUE(known.count(k)) << k << " on the list " << what << " is no entry of its table";
            EXPECT_TRUE(waiting.insert(k).second) << k << " is listed twice";
        }
    };
    listed(kStillToCome.data(), kStillToCome.size(), "of entries still to come");
    listed(kWithoutLandedFunction, std::size(kWithoutLandedFunction), "of entries without a landed function");
    std::string empty, boundButListed;
    for (const Walk::Row& r : w.rows) {
        const std::string k = Key(r.table, r.name);
        if (!r.bound && !waiting.count(k)) empty += "\n  " + k;
        if (r.bound && waiting.count(k)) boundButListed += "\n  " + k;
    }
    EXPECT_TRUE(empty.empty()) << "empty entries that are on no list:" << empty;
    EXPECT_TRUE(boundButListed.empty()) << "bound entries still listed (take them off the list):" << boundButListed;
}

} // namespace
