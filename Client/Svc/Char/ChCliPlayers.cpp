// ChCliPlayers: who the characters around the player are: the player table, the NPC
// definitions, the names given to single agents, the listed (team) agents, the hireable
// agents and a few values of the player's own character.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Applies server messages about players, NPCs and single agents to the character context. A
// handler reads its message as 32-bit words or as an argument struct, checks the id where it
// selects a table element, stores the values, and where others need to know, broadcasts a frame
// notice or calls the agent view or the party service. Listed and hireable agents are vectors
// sorted by agent id, while players and NPC definitions are indexed directly. A link between
// players is stored on both sides, as the player's linked number and in the other player's member
// list, so both must change together.
constexpr uint32_t kPlayerNameText = 2729;
// Set locally by On89 on top of the received flags; On88 and On90 drop it again when they reset
// the player's data.
constexpr uint32_t kPlayerFlagAnnounced = 1u << 3;
constexpr uint32_t kMaxListedAgents = kCharCliMaxTableAgents;
constexpr uint32_t kMaxHireableAgents = kCharCliMaxTableAgents;
constexpr uint32_t kMaxTeamMembers = 64; // a guard on the member walk
constexpr uint32_t kExtraValueIndex = 12; // the agent extra word that message 155 sets

using ChCliRecord::W;
using ChCliRecord::Text;
using ChCliRecord::Float;

// Returns the hit or the insert position, so callers compare the agent themselves. Any insert or
// erase makes the iterator invalid.
std::vector<CharCliListedAgent>::iterator ListedLower(CharCliContext* c, uint32_t agent) {
    return std::lower_bound(c->listedAgents.begin(), c->listedAgents.end(), agent,
                            [](const CharCliListedAgent& e, uint32_t key) { return e.agent < key; });
}

// Calls `proc` for each member of the team while the instance is one with teams.
template <class Proc>
void ForTeamMembers(uint32_t team, Proc proc) {
    // Other instance types have no team walk at all. Members are asked for by position from 0, and
    // the first 0 ends the list.
    if (MissionCliGetInstanceType() != 1) return;
    for (uint32_t n = 0; n < kMaxTeamMembers; ++n) {
        const uint32_t member = MissionCliGetTeamMember(team, n);
        if (!member) break;
        proc(member);
    }
}

// An agent has left: listed agents (with the team members' minions), its view data, its
// extra element and its hireable entry.
void AgentLeft(uint32_t agent) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    auto it = ListedLower(c, agent);
    if (it != c->listedAgents.end() && it->agent == agent) {
        // The team must be read before the erase, which invalidates the iterator; the walk below
        // needs it to undo the PartyCliAddMinion calls of On171.
        const uint32_t team = it->team;
        c->listedAgents.erase(it);
        ForTeamMembers(team, [agent](uint32_t member) { PartyCliRemoveMinion(member, agent); });
    }
    // From here on the cleanup also runs for agents that were never listed.
    SvcN().AgentViewResetCharData(agent);
    // The element is reset in place, because the agent id is the index and an erase would shift
    // the agents behind it.
    if (agent < c->agentExtra.size()) c->agentExtra[agent] = CharCliAgentExtra{};
    auto h = std::lower_bound(c->hireableAgents.begin(), c->hireableAgents.end(), agent);
    if (h != c->hireableAgents.end() && *h == agent) {
        c->hireableAgents.erase(h);
        const uint32_t note[1] = {agent};
        FrameBroadcast(kUiCharHireableRemoved, reinterpret_cast<intptr_t>(note), 0);
    }
}

void SetNames(CharCliPlayer* p, const std::wstring& name) {
    p->rawName = name;
    // Encodes from the stored raw name, which is why that is assigned first. When the encoding
    // gives null, the display name becomes empty and the raw name stays.
    const wchar_t* coded =
        TextEncodeParams(kPlayerNameText, uint32_t(kTextParamStr1), p->rawName.c_str(), uint32_t(kTextParamEnd));
    p->displayName = coded ? coded : L"";
}

void On62(const void* m) { AgentLeft(W(m)[1]); }

void On86(const void* m) {
    const auto* a = static_cast<const CharCliNpcArgs*>(m);
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    // The cap is tested before the resize, so a huge index cannot make the table grow to match it.
    if (a->index >= kCharCliMaxNpcs) {
        SvcLogDropped("CharNpcDefine", a->index, "NPC index beyond the NPC table's cap");
        return;
    }
    // Grows just far enough: index 40 on a table of 10 gives 41 elements, with empty definitions
    // between. Growth can move the elements, so earlier pointers to definitions do not outlast it.
    if (c->npcs.size() <= a->index) c->npcs.resize(size_t(a->index) + 1);
    CharCliNpcDef& d = c->npcs[a->index];
    std::memcpy(d.def, a->def, sizeof d.def);
    d.name = a->name ? a->name : L"";
    // Values of the former definition must not carry over, so message 87 has to follow message 86
    // for the same index.
    d.values.clear();
}

void On87(const void* m) {
    const auto* a = static_cast<const CharCliNpcValuesArgs*>(m);
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    if (a->index >= kCharCliMaxNpcs) {
        SvcLogDropped("CharNpcValues", a->index, "NPC index beyond the NPC table's cap");
        return;
    }
    if (c->npcs.size() <= a->index) c->npcs.resize(size_t(a->index) + 1);
    // Replaces the former values and takes at most eight: a count of 11 stores 8.
    c->npcs[a->index].values.assign(a->values, a->values + std::min<uint32_t>(a->count, 8));
}

void On88(const void* m) {
    CharCliPlayer* p = CharCliPlayerAt(W(m)[1], "CharPlayerName");
    if (!p) return;
    // Names a player without an agent: agent and data are reset, while the link, group and title
    // value stay as they were.
    p->agent = 0;
    p->data = CharCliPlayerData{};
    SetNames(p, Text(m, 2, 32));
}

void On89(const void* m) {
    const auto* a = static_cast<const CharCliPlayerArgs*>(m);
    CharCliPlayer* p = CharCliPlayerAt(a->player, "CharPlayerAnnounce");
    if (!p) return;
    p->agent = a->agent;
    p->data = a->data;
    // Must come after the assignment of the data, which would overwrite the flag.
    p->data.flags |= kPlayerFlagAnnounced;
    SetNames(p, a->name ? a->name : L"");
    // A player can be announced with agent 0; there is then no agent whose professions could be
    // set.
    if (a->agent) SvcN().AgentViewSetProfessions(a->agent, a->data.primary, a->data.secondary);
}

// Takes the player out of the member list of the player it is linked to (the first equal entry
// goes, the last one moves into its place).
void Unlink(CharCliContext* c, uint32_t player) {
    // Needs a context and a player inside the table; both callers have passed CharCliPlayerAt
    // before. A link of 0 means none.
    const uint32_t linked = c->players[player].linked;
    if (!linked || linked >= c->players.size()) return;
    std::vector<uint32_t>& old = c->players[linked].group.members;
    auto it = std::find(old.begin(), old.end(), player);
    // From members 4, 7, 9, taking out 4 leaves 9, 7. No entry needs shifting, but the order is
    // not kept.
    if (it != old.end()) {
        *it = old.back();
        old.pop_back();
    }
}

void On90(const void* m) {
    const uint32_t player = W(m)[1];
    CharCliPlayer* p = CharCliPlayerAt(player, "CharPlayerLeft");
    if (!p) return;
    // Has to run before the reset below, which clears the agent id.
    if (p->agent) AgentLeft(p->agent); // touches no player element
    // A player that leaves leaves its link too, so no stale member stays behind.
    Unlink(CharCliCtx(), player);
    // The names are moved out and back around the reset, so the name of a player that left can
    // still be shown.
    std::wstring display = std::move(p->displayName), raw = std::move(p->rawName);
    *p = CharCliPlayer{};
    p->displayName = std::move(display);
    p->rawName = std::move(raw);
}

void On113(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t agent = W(m)[1];
    if (!c) return;
    auto h = std::lower_bound(c->hireableAgents.begin(), c->hireableAgents.end(), agent);
    // An agent already in the list is not inserted again, yet the notice below still goes out. A
    // full list drops the agent without a notice.
    if (h == c->hireableAgents.end() || *h != agent) {
        if (c->hireableAgents.size() >= kMaxHireableAgents) {
            SvcLogDropped("CharHireableAdd", agent, "hireable agent list full");
            return;
        }
        c->hireableAgents.insert(h, agent);
    }
    const uint32_t note[1] = {agent};
    FrameBroadcast(kUiCharHireableAdded, reinterpret_cast<intptr_t>(note), 0);
}

void On155(const void* m) {
    if (CharCliAgentExtra* e = CharCliAgentExtraAt(W(m)[1], "CharAgentValue")) e->values[kExtraValueIndex] = W(m)[2];
}

void On156(const void* m) {
    const uint32_t agent = W(m)[1];
    CharCliAgentExtra* e = CharCliAgentExtraAt(agent, "CharAgentName");
    if (!e) return;
    const std::wstring name = Text(m, 2, 32);
    // Compared before the assignment overwrites the old name. An empty or one-character name is
    // treated as changed each time, so repeating it sends the notice again.
    const bool unchanged = e->customName.size() >= 2 && e->customName == name;
    e->customName = name;
    // The name is stored in either case; for an agent not yet listed just the notice is withheld.
    if (unchanged || !CharCliIsListedAgent(agent)) return;
    struct {
        uint32_t agent;
        const wchar_t* name;
    } note{agent, e->customName.c_str()};
    FrameBroadcast(kUiCharCustomName, reinterpret_cast<intptr_t>(&note), 0);
}

void On171(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t agent = W(m)[1], team = W(m)[2];
    if (!c) return;
    auto it = ListedLower(c, agent);
    // A repeated message keeps the first team and value, and the agent is not added to the members
    // as a minion twice.
    if (it != c->listedAgents.end() && it->agent == agent) return;
    if (c->listedAgents.size() >= kMaxListedAgents) {
        SvcLogDropped("CharListedAgent", agent, "listed agent table full");
        return;
    }
    // The iterator from the search is still valid here, since nothing has changed the vector in
    // between.
    c->listedAgents.insert(it, CharCliListedAgent{agent, team, W(m)[3]});
    ForTeamMembers(team, [agent](uint32_t member) { PartyCliAddMinion(member, agent); });
}

void On175(const void* m) {
    const uint32_t agent = W(m)[1], index = W(m)[2];
    CharCliAgentBase* b = CharCliGetAgentBase(agent);
    if (!b) {
        SvcLogDropped("CharAgentNpcLook", agent, "not a character agent");
        return;
    }
    // Tested against the cap and not against the current table size, so a look may arrive before
    // message 86 defines the NPC.
    if (index >= kCharCliMaxNpcs) {
        SvcLogDropped("CharAgentNpcLook", index, "NPC index beyond the NPC table's cap");
        return;
    }
    // Index 0 stands for no NPC look and takes a former one away; other indexes are stored as an
    // NPC identity.
    if (index) {
        b->lookIdentity = kCharCliNpcIdentity + index;
        SvcN().AgentViewSetCharLook(agent, b->lookIdentity);
    } else {
        b->lookIdentity = 0;
        SvcN().AgentViewClearCharLook(agent);
    }
}

void On176(const void* m) {
    if (CharCliContext* c = CharCliCtx()) c->ownName = Text(m, 1, 32);
}

void On177(const void* m) {
    const uint32_t player = W(m)[1];
    CharCliPlayer* p = CharCliPlayerAt(player, "CharPlayerGroup");
    if (!p) return;
    p->group.playerNumber = player;
    p->group.groupValue = W(m)[2];
    const std::vector<uint32_t> members = p->group.members; // a window may change the table
    // One notice goes out per member and carries the member's number, not that of the player whose
    // group changed.
    for (uint32_t n : members) FrameBroadcast(kUiCharPlayerGroup, intptr_t(n), 0);
}

void On178(const void* m) {
    CharCliContext* c = CharCliCtx();
    const uint32_t player = W(m)[1], linked = W(m)[2];
    CharCliPlayer* p = CharCliPlayerAt(player, "CharPlayerLink");
    if (!c || !p) return;
    if (linked >= c->players.size()) {
        SvcLogDropped("CharPlayerLink", linked, "linked player beyond the player table");
        return;
    }
    // Without this return a repeated link would pass through the lists again and send a notice
    // although nothing changed.
    if (p->linked == linked) return;
    // Must run while the player still holds the old link, because Unlink finds the member list
    // through it.
    Unlink(c, player);
    p->linked = linked;
    c->players[linked].group.members.push_back(player);
    FrameBroadcast(kUiCharPlayerGroup, intptr_t(player), 0);
}

void On243(const void* m) {
    if (CharCliContext* c = CharCliCtx()) c->ownSideCode = W(m)[1];
}

void On245(const void* m) {
    const uint32_t player = W(m)[1];
    CharCliPlayer* p = CharCliPlayerAt(player, "CharPlayerTitle");
    if (!p) return;
    p->titleValue = W(m)[2];
    const uint32_t note[2] = {player, p->titleValue};
    FrameBroadcast(kUiCharPlayerTitle, reinterpret_cast<intptr_t>(note), 0);
}

void On53(const void* m) { PartyCliSetDesignatedAgent(W(m)[1], W(m)[2]); }

void On54(const void* m) {
    const uint32_t agent = W(m)[1];
    if (!CharCliGetAgentBase(agent)) {
        SvcLogDropped("CharAgentPair", agent, "not a character agent");
        return;
    }
    SvcN().AgentViewSetCharPair(agent, Float(W(m)[2]), Float(W(m)[3]));
}

void On72(const void* m) {
    const uint32_t agent = W(m)[1];
    if (CharCliGetAgentBase(agent)) SvcN().AgentViewSetCharByte(agent, W(m)[2]);
}

void On92(const void* m) {
    const uint32_t agent = W(m)[1];
    // The test for a nonzero agent matters while no agent is controlled: 0 would then equal 0.
    if (agent && agent == CharCliGetControlledAgent()) SvcN().AgentViewSetCharLink(W(m)[2], W(m)[3]);
}

void On112(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    c->formationValue = W(m)[1];
    const uint32_t note[1] = {c->formationValue};
    FrameBroadcast(kUiCharFormation, reinterpret_cast<intptr_t>(note), 0);
}

void On124(const void* m) {
    if (CharCliContext* c = CharCliCtx()) c->gameFrameValue = W(m)[1];
}

// Message 125 is registered but changes nothing.
void On125(const void*) {}

void On254(const void* m) {
    // The characters take words 1 to 16, so the value follows in word 17. The string must live
    // through the broadcast, as the note points into it.
    const std::wstring name = Text(m, 1, 32);
    // The record every sender of this notice uses and the vote window reads as its creation
    // record: the value first, then the name. A name first would hand the window the value as
    // its name pointer.
    struct {
        uint32_t value;
        const wchar_t* name;
    } note{W(m)[1 + 16], name.c_str()};
    FrameBroadcast(kUiCharNamedNotice, reinterpret_cast<intptr_t>(&note), 0);
}

// The constructor runs during static initialization, whose order across source files is not fixed,
// so CharCliSetTableHandler must not depend on other files' dynamically initialized objects.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(53, &On53);
        CharCliSetTableHandler(54, &On54);
        CharCliSetTableHandler(62, &On62);
        CharCliSetTableHandler(72, &On72);
        CharCliSetTableHandler(86, &On86);
        CharCliSetTableHandler(87, &On87);
        CharCliSetTableHandler(88, &On88);
        CharCliSetTableHandler(89, &On89);
        CharCliSetTableHandler(90, &On90);
        CharCliSetTableHandler(92, &On92);
        CharCliSetTableHandler(112, &On112);
        CharCliSetTableHandler(113, &On113);
        CharCliSetTableHandler(124, &On124);
        CharCliSetTableHandler(125, &On125);
        CharCliSetTableHandler(155, &On155);
        CharCliSetTableHandler(156, &On156);
        CharCliSetTableHandler(171, &On171);
        CharCliSetTableHandler(175, &On175);
        CharCliSetTableHandler(176, &On176);
        CharCliSetTableHandler(177, &On177);
        CharCliSetTableHandler(178, &On178);
        CharCliSetTableHandler(243, &On243);
        CharCliSetTableHandler(245, &On245);
        CharCliSetTableHandler(254, &On254);
    }
} s_registrar;

} // namespace
