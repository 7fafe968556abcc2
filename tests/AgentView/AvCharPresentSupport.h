// Character presentation tests (bars, colours, names, the filter, status changes, the music):
// character views of model-tool creature models named by the identity records of a client-
// service double that also answers the name, guild, party and team queries.
#pragma once

#include "Const/ConstMap.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/AgentView/avmap.h"
#include "tests/AgentView/AvCharTestSupport.h"

#include <map>
#include <string>
#include <vector>

namespace avpresent {

using namespace avtest;

constexpr FileId kCharFile = 0xD1;
constexpr FileId kAuraFile = 0xD2;

// What the client-service doubles answer.
struct Client {
    std::map<uint32_t, std::vector<uint32_t>> identities;
    // The key packs agent and hand, so agent 5 with hand 1 is 11. Only hands 0 and 1 fit: a hand
    // of 2 would land on agent 6, hand 0.
    std::map<AgentId, uint32_t> equipped; // agent * 2 + hand -> item
    // An agent missing from this map is answered with allegiance 1, so tests need entries only for
    // other allegiances.
    std::map<AgentId, uint32_t> allegiances;
    std::map<uint32_t, AgentItemInfo> items;
    std::vector<AgentId> partyAgents;
    std::vector<uint32_t> partyPlayers;
    std::map<uint32_t, std::vector<uint32_t>> ranks; // player -> entry words
    std::map<uint32_t, std::wstring> guildTags;
    std::map<uint32_t, uint32_t> guildFlags;
    uint32_t myGuild = 0;
    uint32_t ownTagHidden = 0;
    uint32_t instanceType = 1;
    uint32_t mapId = kAgentMapIdNone;
    uint32_t playerNumber = 0;
    AgentId ownAgent = 0;
    uint32_t observing = 0;
    uint32_t teamCount = 0;
};
// The installed calls are lambdas without captures and reach their answers through this one static
// object. A test can therefore change a field at any time, and the next query sees it.
inline Client& TheClient() {
    static Client c;
    return c;
}
// A name as the character client codes it (a text id of its own, held beyond the frame).
inline const wchar_t* AgentName(AgentId) {
    static const std::wstring name = TextEncode(1900);
    return name.c_str();
}

inline void InstallClient() {
    // Replaces every answer at once, so nothing set by an earlier test remains. Pointers to
    // records handed out before this must no longer be used.
    TheClient() = Client{};
    AgentClientCalls c{};
    c.MissionCliGetInstanceType = [] { return TheClient().instanceType; };
    c.MissionCliGetMapId = [] { return TheClient().mapId; };
    c.MissionCliGetPlayerNumber = [] { return TheClient().playerNumber; };
    // Player 0 means no player and is refused even while playerNumber still has its default of 0.
    // Otherwise only the own player resolves to an agent.
    c.CharCliGetPlayerAgent = [](uint32_t player) -> AgentId {
        return player && player == TheClient().playerNumber ? TheClient().ownAgent : 0;
    };
    c.MissionCliIsObserving = [] { return TheClient().observing; };
    // The pointer leads straight into the stored vector, so a record must not be replaced or
    // resized while something still holds it. An unknown identity gives null.
    c.CharCliGetIdentityRecord = [](uint32_t identity) -> const uint32_t* {
        auto i = TheClient().identities.find(identity);
        return i == TheClient().identities.end() ? nullptr : i->second.data();
    };
    c.ItemCliGetItemInfo = [](uint32_t item) -> const AgentItemInfo* {
        auto i = TheClient().items.find(item);
        return i == TheClient().items.end() ? nullptr : &i->second;
    };
    c.ItemCliItemExists = [](uint32_t item) -> uint32_t { return TheClient().items.count(item) ? 1 : 0; };
    c.CharCliGetEquippedItem = [](AgentId id, uint32_t hand) -> uint32_t {
        auto i = TheClient().equipped.find(id * 2 + hand);
        return i == TheClient().equipped.end() ? 0 : i->second;
    };
    c.CharCliGetAgentName = &AgentName;
    c.CharCliGetAllegiance = [](AgentId id) -> uint32_t {
        auto i = TheClient().allegiances.find(id);
        return i == TheClient().allegiances.end() ? 1 : i->second;
    };
    // Only party 0 has members, and the entry index is written as 0 whether or not the agent is
    // found.
    c.PartyCliFindAgentMember = [](uint32_t party, AgentId id, uint32_t* entry) -> uint32_t {
        *entry = 0;
        for (AgentId a : TheClient().partyAgents)
            if (party == 0 && a == id) return 1;
        return 0;
    };
    c.PartyCliFindPlayerMember = [](uint32_t party, uint32_t player, uint32_t* entry) -> uint32_t {
        *entry = 0;
        for (uint32_t p : TheClient().partyPlayers)
            if (party == 0 && p == player) return 1;
        return 0;
    };
    c.CharCliGetPlayerRank = [](uint32_t player) -> const uint32_t* {
        auto i = TheClient().ranks.find(player);
        return i == TheClient().ranks.end() ? nullptr : i->second.data();
    };
    c.CharCliGetOwnTagSetting = [] { return TheClient().ownTagHidden; };
    c.GuildCliGetMyGuildIndex = [] { return TheClient().myGuild; };
    c.GuildCliGetGuildTag = [](uint32_t guild) -> const wchar_t* {
        auto i = TheClient().guildTags.find(guild);
        return i == TheClient().guildTags.end() ? nullptr : i->second.c_str();
    };
    c.GuildCliGetGuildFlags = [](uint32_t guild) -> uint32_t {
        auto i = TheClient().guildFlags.find(guild);
        return i == TheClient().guildFlags.end() ? 0 : i->second;
    };
    c.GuildCliGuildFlag1 = [](uint32_t guild) -> uint32_t {
        auto i = TheClient().guildFlags.find(guild);
        return i == TheClient().guildFlags.end() ? 0 : (i->second & 1);
    };
    c.MissionCliGetTeamCount = [] { return TheClient().teamCount; };
    AgentSetClientCalls(&c);
}

// Identity record words: model file, skin, -, appearance, flags, profession, -, level.
inline std::vector<uint32_t> Identity(FileId model, uint32_t flags = 0, uint32_t level = 10) {
    return {model, 0, 0, 0, flags, 0, 0, level};
}

// A map id whose row has the flags bit, or kAgentMapIdNone.
inline uint32_t MapWithFlag(uint32_t bit) {
    for (uint32_t id = 0; id < kAgentMapIdNone; ++id) {
        if (const ConstMissionRow* r = ConstMissionFind(id))
            if (r->flags & bit) return id;
    }
    return kAgentMapIdNone;
}

class CharPresentFixture : public CharViewFixture {
protected:
    // The client double and the two models are in place before the characters are bound and
    // started, so lookups made from then on have answers. UseMap comes last and leaves each test
    // in instance type 1 with no map.
    void SetUp() override {
        CharViewFixture::SetUp();
        InstallClient();
        Model(kCharFile, CharModel());
        Model(kAuraFile, EffectModel());
        BindCharacters();
        AvCharStartup();
        UseMap(1, kAgentMapIdNone);
    }
    // The map context reads the instance type and map again.
    static void UseMap(uint32_t instanceType, uint32_t mapId) {
        TheClient().instanceType = instanceType;
        TheClient().mapId = mapId;
        AgentViewMapShutdown();
        AgentViewMapInit();
    }
};

} // namespace avpresent
