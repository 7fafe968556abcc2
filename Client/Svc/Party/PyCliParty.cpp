// PyCliParty: the party service's message unit (outgoing 159-185, incoming 436-488 without
// 483), the handlers, the updates the character service forwards, the requests and queries.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

using PartyClient::Party;

namespace {

// Maps the party messages of the server to handlers and keeps the party context in step with them.
// A typical handler reads the unpacked record as 32-bit words, finds the party, changes it and
// broadcasts a UI notification, with id 0 standing for the own party. A party can be built in
// steps: 468 opens it, 449, 452 and 461 add members without notifications, and 469 commits it.
// Open requests are bits of partyFlags that the matching results clear. The functions after the
// namespace apply designated agents and minions to the same records.
constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
constexpr uint32_t S(uint32_t n) { return MsgString(n); }
constexpr uint32_t B(uint32_t n) { return MsgBytes(n); }
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))

// ---- Outgoing --------------------------------------------------------------------------------
const uint32_t kOut159[] = {159};
const uint32_t kOut160[] = {160};
const uint32_t kOut161[] = {161};
const uint32_t kOut162[] = {162, U8};
const uint32_t kOut163[] = {163, U16};
const uint32_t kOut164[] = {164, U16};
const uint32_t kOut165[] = {165, U16};
const uint32_t kOut166[] = {166, U16};
const uint32_t kOut167[] = {167, U16};
const uint32_t kOut168[] = {168, S(20)};
const uint32_t kOut169[] = {169};
const uint32_t kOut170[] = {170};
const uint32_t kOut171[] = {171, U8, S(64)};
const uint32_t kOut172[] = {172, U8};
const uint32_t kOut173[] = {173, U16, U32, U8};
const uint32_t kOut174[] = {174};
const uint32_t kOut175[] = {175, U16};
const uint32_t kOut176[] = {176, U16};
const uint32_t kOut177[] = {177, U8, S(32), U16};
const uint32_t kOut178[] = {178};
const uint32_t kOut179[] = {179, U16};
const uint32_t kOut180[] = {180, U16};
const uint32_t kOut181[] = {181, U8};
const uint32_t kOut182[] = {182, U8};
const uint32_t kOut183[] = {183, B(16), U8};
const uint32_t kOut184[] = {184, U16, U8, U16, U8, U8};
const uint32_t kOut185[] = {185, U8};
#define OUT(code) {kOut##code, WORDS(kOut##code)}
const MsgOutDef kOutRows[] = {OUT(159), OUT(160), OUT(161), OUT(162), OUT(163), OUT(164), OUT(165),
                              OUT(166), OUT(167), OUT(168), OUT(169), OUT(170), OUT(171), OUT(172),
                              OUT(173), OUT(174), OUT(175), OUT(176), OUT(177), OUT(178), OUT(179),
                              OUT(180), OUT(181), OUT(182), OUT(183), OUT(184), OUT(185)};
// Messages 159 to 185 without a gap: 185 - 159 + 1 = 27 rows.
static_assert(WORDS(kOutRows) == 27);

// ---- Incoming --------------------------------------------------------------------------------
const uint32_t kIn436[] = {436, U16, U8};
const uint32_t kIn437[] = {437, U8, U8, S(32), U32, U8, U32};
const uint32_t kIn438[] = {438};
const uint32_t kIn439[] = {439, U8, U8, S(32), U32, U8, U32};
const uint32_t kIn440[] = {440};
const uint32_t kIn441[] = {441, U8};
const uint32_t kIn442[] = {442, U8};
const uint32_t kIn443[] = {443};
const uint32_t kIn444[] = {444};
const uint32_t kIn445[] = {445, U16, U8, S(122)};
const uint32_t kIn446[] = {446, U8};
const uint32_t kIn447[] = {447, U32};
const uint32_t kIn448[] = {448, U8};
const uint32_t kIn449[] = {449, U16, U16, S(20), U8, U8};
const uint32_t kIn450[] = {450, U16, U16};
const uint32_t kIn451[] = {451, U16};
const uint32_t kIn452[] = {452, U16, U16, U16, U8, U8};
const uint32_t kIn453[] = {453, U16, U16, U16};
const uint32_t kIn454[] = {454, U16};
const uint32_t kIn455[] = {455, U16};
const uint32_t kIn456[] = {456, U16};
const uint32_t kIn457[] = {457, U16};
const uint32_t kIn458[] = {458, U16};
const uint32_t kIn459[] = {459, U16};
const uint32_t kIn460[] = {460, U8};
const uint32_t kIn461[] = {461, U16, U16, U8};
const uint32_t kIn462[] = {462, U16, U16};
const uint32_t kIn463[] = {463, U16, U16};
const uint32_t kIn464[] = {464, U16, U16};
const uint32_t kIn465[] = {465, U16, U16};
const uint32_t kIn466[] = {466, U16, U16};
const uint32_t kIn467[] = {467, U16, U16, U8};
const uint32_t kIn468[] = {468, U16};
const uint32_t kIn469[] = {469, U16};
const uint32_t kIn470[] = {470, S(122)};
const uint32_t kIn471[] = {471};
const uint32_t kIn472[] = {472, U8};
// A counted list of up to 16 16-bit values, then up to 16 groups of three U32; In473 is the
// unpacked form.
const uint32_t kIn473[] = {473, MsgListCount(16, 1), kMsgListBlock, MsgRepeat(16), U32, U32, U32};
const uint32_t kIn474[] = {474};
const uint32_t kIn475[] = {475, U8, U8, S(122)};
const uint32_t kIn476[] = {476, U16, U8};
const uint32_t kIn477[] = {477, U16, U16};
const uint32_t kIn478[] = {478, U16, U16};
const uint32_t kIn479[] = {479, U16, U16, U8, U8, U8, U8, U8, S(32), S(20), U8, U8, U8, U32};
const uint32_t kIn480[] = {480, U16};
const uint32_t kIn481[] = {481, U16};
const uint32_t kIn482[] = {482, U16, U8, U8};
const uint32_t kIn484[] = {484, U16, U8, U8};
const uint32_t kIn485[] = {485, U8};
const uint32_t kIn486[] = {486, S(122)};
const uint32_t kIn487[] = {487, U8};
const uint32_t kIn488[] = {488, U8};

// Unpacked records.
struct In437 {
    uint32_t code, slot, type;
    wchar_t name[32];
    uint32_t value1, value2, eventId;
};
// Message fields of U8 and U16 take a whole 32-bit word here and strings their full length, so the
// handlers can cast the record. Three words, 32 characters of 2 bytes and three words make 88
// bytes.
static_assert(sizeof(In437) == 12 + 64 + 12, "message 437 record");
struct InText {
    uint32_t code, value, flag;
    wchar_t text[122];
};
static_assert(sizeof(InText) == 12 + 244, "message 445/475 record");
struct In449 {
    uint32_t code, party, member;
    wchar_t name[20];
    uint32_t value1, value2;
};
static_assert(sizeof(In449) == 12 + 40 + 8, "message 449 record");
struct In473 {
    // The values array has room for 16 entries whatever count says, so repeats sits at a fixed
    // offset: 8 + 32 = 40.
    uint32_t code;
    uint32_t count;
    uint16_t values[16];
    uint32_t repeats;
    uint32_t triples[16][3];
};
static_assert(sizeof(In473) == 8 + 32 + 4 + 192, "message 473 record");
struct InServerText {
    uint32_t code;
    wchar_t text[122];
};

// Notification records.
struct PartyPointerNote {
    uint32_t party;
    const void* pointer;
};
struct PartyPair {
    uint32_t a, b;
};

PartyCliContext* Ctx() { return PyCtx(); }
const uint32_t* Words(const void* record) { return static_cast<const uint32_t*>(record); }

void Note(uint32_t code) { FrameBroadcast(code, 0, 0); }
// The value travels in an array on the stack, so a listener may use the pointer only during the
// broadcast.
void Note1(uint32_t code, uint32_t value) {
    uint32_t out[1] = {value};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(out), 0);
}
void Note2(uint32_t code, uint32_t a, uint32_t b) {
    uint32_t out[2] = {a, b};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(out), 0);
}
void NotePtr(uint32_t code, uint32_t party, const void* pointer) {
    PartyPointerNote out{party, pointer};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(&out), 0);
}

void RefreshAgent(uint32_t agent) { SvcN().AgentViewRefreshCharacter(agent); }
void RefreshAll() { SvcN().AgentViewRefreshCharacters(); }

void SetFlag(uint32_t bit, bool on) {
    uint32_t& f = Ctx()->partyFlags;
    f = on ? (f | bit) : (f & ~bit);
}

// Counts the reasons to wait, a session and an activity, and tells the UI only about 0 to 1 and 1
// to 0. Session start, activity start, session end, activity end gives counts 1, 2, 1, 0 and two
// broadcasts.
void PendingUp() {
    if (Ctx()->pending++ == 0) Note1(kUiPartyWaiting, 1);
}
// The count must be above 0 here: it is unsigned and would wrap to 4294967295. On444 and On475
// check this first.
void PendingDown() {
    if (--Ctx()->pending == 0) Note1(kUiPartyWaiting, 0);
}

// The result points into the vector and is stale once players are added or removed. The index is
// written on a hit only.
PartyPlayerMember* FindPlayer(Party* p, uint32_t player, uint32_t* index = nullptr) {
    for (size_t i = 0; i < p->players.size(); ++i)
        if (p->players[i].PlayerNumber == player) {
            if (index) *index = uint32_t(i);
            return &p->players[i];
        }
    return nullptr;
}

// The designation order holds the player numbers of the own party's members whose designated
// agent is non-zero; after the own party or its members change, numbers whose member is gone
// or has no designated agent any more are dropped.
void SyncDesignation() {
    PartyCliContext* ctx = Ctx();
    auto& d = ctx->designation;
    d.erase(std::remove_if(d.begin(), d.end(),
                           [ctx](uint32_t player) {
                               // Without an own party each number fails the test, so the list ends
                               // up empty.
                               const PartyPlayerMember* m = ctx->own ? FindPlayer(ctx->own, player) : nullptr;
                               return !m || m->designatedAgent == 0;
                           }),
            d.end());
}

void StoreBattle(const In437* r) {
    auto& battles = Ctx()->battles;
    // Slots index the array directly: slot 3 on an empty array gives size 4 with 0 to 2 null, so
    // readers must expect null slots. The slot is a U8 on the wire, which limits the size to 256.
    if (battles.size() <= r->slot) battles.resize(size_t(r->slot) + 1);
    auto b = std::make_unique<PartyCliBattle>();
    b->slot = r->slot;
    b->type = r->type;
    SvcCopyText(b->name, 32, r->name);
    b->value1 = r->value1;
    b->value2 = r->value2;
    b->eventId = r->eventId;
    // A battle already in this slot is freed by the assignment.
    battles[r->slot] = std::move(b);
}

void FreeBattles() { std::vector<std::unique_ptr<PartyCliBattle>>().swap(Ctx()->battles); }

// ---- Handlers --------------------------------------------------------------------------------

int On436(const void* record, void*) {
    const uint32_t* r = Words(record);
    PartyCliContext* ctx = Ctx();
    Party* p = PyFind(r[1]);
    if (!p) {
        SvcLogDropped("PartyAssigned", r[1], "no such party");
        return 1;
    }
    // Being assigned to a party ends the session, 170 and travel requests together.
    ctx->partyFlags &= ~kPartyFlagBusy;
    // The own pointer must change before SyncDesignation, which checks the numbers against the new
    // party's players.
    ctx->own = p;
    SyncDesignation();
    SetFlag(kPartyFlagLeader, r[2] != 0);
    // The id goes out as received; PyReportId would give 0 now that p is the own party.
    Note2(kUiPartyAssigned, r[1], r[2]);
    if (r[2]) Note(kUiPartyLeader);
    RefreshAll();
    return 1;
}

int On437(const void* record, void*) {
    const auto* r = static_cast<const In437*>(record);
    StoreBattle(r);
    if (r->type != 6) Note(kUiTournamentChanged);
    return 1;
}
int On438(const void*, void*) {
    FreeBattles();
    Note(kUiTournamentChanged);
    return 1;
}
// Stores like On437 but stays silent, so a series of 439 messages can be closed by one 440, which
// notifies the UI.
int On439(const void* record, void*) {
    StoreBattle(static_cast<const In437*>(record));
    return 1;
}
int On440(const void*, void*) {
    Note(kUiTournamentChanged);
    return 1;
}
int On441(const void* record, void*) {
    const uint32_t slot = Words(record)[1];
    auto& battles = Ctx()->battles;
    if (slot >= battles.size()) {
        SvcLogDropped("PartyBattleRemove", slot, "battle slot beyond the array");
        return 1;
    }
    // The slot stays as null and the others keep their positions, as slot numbers are array
    // indices.
    battles[slot].reset();
    Note(kUiTournamentChanged);
    return 1;
}
int On442(const void* record, void*) {
    SetFlag(kPartyFlagSessionRequest, false);
    PyResultBroadcast(kUiPartySessionResult, Words(record)[1]);
    return 1;
}
int On443(const void*, void*) {
    PendingUp();
    SetFlag(kPartyFlagSessionRequest, false);
    SetFlag(kPartyFlagSession, true);
    Note1(kUiPartySession, 1);
    return 1;
}
int On444(const void*, void*) {
    // Checked before anything is touched, so a dropped message leaves battles and flags as they
    // were.
    if (Ctx()->pending == 0) {
        SvcLogDropped("PartySessionEnd", 444, "pending count already 0");
        return 1;
    }
    FreeBattles();
    Note(kUiTournamentChanged);
    SetFlag(kPartyFlagSessionRequest | kPartyFlagSession, false);
    Note1(kUiPartySession, 0);
    PendingDown();
    return 1;
}
int On445(const void* record, void*) {
    const auto* r = static_cast<const InText*>(record);
    SetFlag(kPartyFlagNotice, r->flag != 0);
    struct {
        const wchar_t* text;
        uint32_t flag, value;
    } out{r->text, r->flag, r->value};
    FrameBroadcast(kUiPartyNoticeText, reinterpret_cast<intptr_t>(&out), 0);
    return 1;
}
int On446(const void* record, void*) {
    PyResultBroadcast(kUiPartyResult, Words(record)[1]);
    return 1;
}
int On447(const void* record, void*) {
    // Stored before the call, so that the tournament update finds the new word if it reads it.
    Ctx()->eventWord = Words(record)[1];
    MissionCliTournUpdate();
    return 1;
}
int On448(const void* record, void*) {
    const uint32_t flag = Words(record)[1];
    SetFlag(kPartyFlagMode, flag != 0);
    Note1(kUiPartyModeFlag, flag);
    return 1;
}

int On449(const void* record, void*) {
    const auto* r = static_cast<const In449*>(record);
    // Looks at the party under construction first, so the same message serves a build and a later
    // addition.
    Party* p = PyFindNew(r->party);
    if (!p) return 1;
    // A repeated member is ignored: the entry already there keeps its name and values.
    for (const PartyAgentMember& a : p->agents)
        if (a.id == r->member) return 1;
    if (p->agents.size() >= kPartyMemberMax) {
        SvcLogDropped("PartyAgentAdd", r->party, "table full");
        return 1;
    }
    PartyAgentMember m{};
    m.id = r->member;
    SvcCopyText(m.name, 20, r->name);
    m.value1 = r->value1;
    m.value2 = r->value2;
    p->agents.push_back(m);
    p->changed = 1;
    // Additions to a build stay silent; On469 refreshes the characters in one go at the commit.
    if (p != Ctx()->underConstruction.get()) {
        // The pointer leads into the vector, and the next change to agents can move or remove the
        // entry.
        NotePtr(kUiPartyAgentAdded, PyReportId(p), &p->agents.back());
        RefreshAgent(r->member);
    }
    return 1;
}
int On450(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFind(r[1]);
    if (!p) return 1;
    for (auto it = p->agents.begin(); it != p->agents.end(); ++it)
        if (it->id == r[2]) {
            p->agents.erase(it);
            p->changed = 1;
            Note2(kUiPartyAgentRemoved, PyReportId(p), r[2]);
            RefreshAgent(r[2]);
            break;
        }
    return 1;
}
int On451(const void* record, void*) {
    Party* p = PyFind(Words(record)[1]);
    if (!p) return 1;
    p->agents.clear();
    p->changed = 1;
    Note1(kUiPartyAgentsCleared, PyReportId(p));
    RefreshAll();
    return 1;
}
int On452(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFindNew(r[1]);
    if (!p) return 1;
    if (p->heroes.size() >= kPartyMemberMax) {
        SvcLogDropped("PartyHeroAdd", r[1], "table full");
        return 1;
    }
    // The agent, r[3], goes into the record ahead of r[2], the reverse of their order in the
    // message.
    p->heroes.push_back({r[3], r[2], r[4], 0, 0, r[5]});
    p->changed = 1;
    if (p != Ctx()->underConstruction.get()) {
        NotePtr(kUiPartyHeroAdded, PyReportId(p), &p->heroes.back());
        RefreshAgent(r[3]);
    }
    return 1;
}
int On453(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFind(r[1]);
    if (!p) return 1;
    for (auto it = p->heroes.begin(); it != p->heroes.end(); ++it)
        if (it->agentId == r[3]) {
            // Read before the erase, since it is gone afterwards. An entry with hero id 0 is
            // removed without a notification.
            const uint32_t hero = it->heroId;
            p->heroes.erase(it);
            p->changed = 1;
            if (hero != 0) {
                uint32_t out[4] = {PyReportId(p), r[3], r[2], hero};
                FrameBroadcast(kUiPartyHeroRemoved, reinterpret_cast<intptr_t>(out), 0);
            }
            break;
        }
    RefreshAgent(r[3]);
    return 1;
}

int LinkParty(const void* record, PartyList list) {
    const uint32_t id = Words(record)[1];
    Party* p = PyFind(id);
    // A party is on one list at most, and its list field says which; a second link is dropped, so
    // no pointer appears twice.
    if (!p || p->list != kPartyListNone) {
        SvcLogDropped("PartyLink", id, p ? "party already on a list" : "no such party");
        return 1;
    }
    p->list = list;
    PartyCliContext* ctx = Ctx();
    (list == kPartyListIncoming ? ctx->incoming : ctx->outgoing).push_back(p);
    Note1(list == kPartyListIncoming ? kUiPartyIncomingJoined : kUiPartyOutgoingJoined, PyReportId(p));
    return 1;
}
int UnlinkParty(const void* record, PartyList list, uint32_t reason) {
    const uint32_t id = Words(record)[1];
    Party* p = PyFind(id);
    if (!p || p->list != list) {
        SvcLogDropped("PartyUnlink", id, p ? "party not on the named list" : "no such party");
        return 1;
    }
    PartyCliContext* ctx = Ctx();
    auto& v = list == kPartyListIncoming ? ctx->incoming : ctx->outgoing;
    // The list check above makes sure that find succeeds, since LinkParty sets the field and
    // pushes the pointer together; erasing end() would be undefined.
    v.erase(std::find(v.begin(), v.end(), p));
    p->list = kPartyListNone;
    Note2(kUiPartyListLeft, PyReportId(p), reason);
    return 1;
}
int On454(const void* r, void*) { return LinkParty(r, kPartyListOutgoing); }
int On455(const void* r, void*) { return LinkParty(r, kPartyListIncoming); }
// Reasons 1 and 3 belong to the outgoing list, 0 and 2 to the incoming one; the UI receives just
// the reason and not the list.
int On456(const void* r, void*) { return UnlinkParty(r, kPartyListOutgoing, 1); }
int On457(const void* r, void*) { return UnlinkParty(r, kPartyListIncoming, 0); }
int On458(const void* r, void*) { return UnlinkParty(r, kPartyListIncoming, 2); }
int On459(const void* r, void*) { return UnlinkParty(r, kPartyListOutgoing, 3); }

int On460(const void* record, void*) {
    SetFlag(kPartyFlagLeader, Words(record)[1] != 0);
    Note(kUiPartyLeader);
    return 1;
}
int On461(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFindNew(r[1]);
    if (!p) {
        SvcLogDropped("PartyPlayerAdd", r[1], "no such party");
        return 1;
    }
    if (p->players.size() >= kPartyMemberMax) {
        SvcLogDropped("PartyPlayerAdd", r[1], "table full");
        return 1;
    }
    // The mask keeps member flags 0 and 1 from the message; flag 2, value 4, starts clear and is
    // changed by 462 and 463. The designated agent starts at 0.
    p->players.push_back({r[2], 0, r[3] & 3u});
    p->changed = 1;
    if (p != Ctx()->underConstruction.get()) NotePtr(kUiPartyPlayerAdded, PyReportId(p), &p->players.back());
    return 1;
}

// 462-465, 467: a member flag of a player member of an existing party.
int MemberFlag(const void* record, const char* op, uint32_t bit, int on, uint32_t ui) {
    const uint32_t* r = Words(record);
    Party* p = PyFind(r[1]);
    PartyPlayerMember* m = p ? FindPlayer(p, r[2]) : nullptr;
    if (!m) {
        SvcLogDropped(op, r[1], p ? "player is not a member" : "no such party");
        return 1;
    }
    // A negative on takes the value from the message; of the messages served here 467 alone has
    // that third field, so r[3] must not be read for the others. With bit 2, flags 5 become 7 when
    // set and 7 become 5 when cleared.
    const bool set = on < 0 ? r[3] != 0 : on != 0;
    m->flags = set ? (m->flags | bit) : (m->flags & ~bit);
    NotePtr(ui, PyReportId(p), m);
    return 1;
}
int On462(const void* r, void*) { return MemberFlag(r, "PartyMemberFlag2Clear", 4, 0, kUiPartyMemberFlag2Cleared); }
int On463(const void* r, void*) { return MemberFlag(r, "PartyMemberFlag2Set", 4, 1, kUiPartyMemberFlag2Set); }
int On464(const void* r, void*) { return MemberFlag(r, "PartyMemberFlag0Set", 1, 1, kUiPartyMemberFlag0Set); }
int On465(const void* record, void*) {
    // An unknown party ends here without the log line MemberFlag would write.
    if (!PyFind(Words(record)[1])) return 1;
    return MemberFlag(record, "PartyMemberFlag0Clear", 1, 0, kUiPartyMemberFlag0Cleared);
}
int On467(const void* r, void*) { return MemberFlag(r, "PartyMemberFlag1", 2, -1, kUiPartyMemberFlag1); }
int On466(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFind(r[1]);
    if (!p) return 1;
    uint32_t index = 0;
    if (!FindPlayer(p, r[2], &index)) {
        SvcLogDropped("PartyPlayerRemove", r[1], "player is not a member");
        return 1;
    }
    p->players.erase(p->players.begin() + index);
    p->changed = 1;
    // Comes after the erase, so that the removed player no longer counts as a member and drops out
    // of the designation order.
    if (p == Ctx()->own) SyncDesignation();
    Note2(kUiPartyPlayerRemoved, PyReportId(p), r[2]);
    if (const uint32_t agent = CharCliGetPlayerAgent(r[2])) RefreshAgent(agent);
    return 1;
}
int On468(const void* record, void*) {
    const uint32_t id = Words(record)[1];
    PartyCliContext* ctx = Ctx();
    // There is room for one build; until 469 commits it, a further 468 is dropped, whatever its
    // id.
    if (ctx->underConstruction) {
        SvcLogDropped("PartyBuild", id, "a party is already under construction");
        return 1;
    }
    ctx->underConstruction = std::make_unique<Party>();
    ctx->underConstruction->id = id;
    return 1;
}
int On469(const void* record, void*) {
    const uint32_t id = Words(record)[1];
    PartyCliContext* ctx = Ctx();
    if (!ctx->underConstruction || ctx->underConstruction->id != id) {
        SvcLogDropped("PartyCommit", id, ctx->underConstruction ? "another party is under construction"
                                                                 : "no party under construction");
        return 1;
    }
    // Moving it out leaves underConstruction null, which lets the next 468 start.
    std::unique_ptr<Party> fresh = std::move(ctx->underConstruction);
    // An existing party is refilled in place, since own, incoming and outgoing may point at it.
    // Its minions, status and list membership, which a build does not carry, stay as they are.
    if (Party* existing = PyFind(id)) {
        existing->players = std::move(fresh->players);
        existing->agents = std::move(fresh->agents);
        existing->heroes = std::move(fresh->heroes);
        existing->changed = 1;
        // Players added by 461 start with designated agent 0, so replacing the own party's players
        // empties the designation order.
        if (existing == ctx->own) SyncDesignation();
    } else {
        // The id is 16 bits on the wire, so the table ends at 65536 slots at most; id 12 on an
        // empty table gives 13.
        if (ctx->parties.size() <= id) ctx->parties.resize(size_t(id) + 1);
        fresh->changed = 1;
        ctx->parties[id] = std::move(fresh);
    }
    RefreshAll();
    return 1;
}
int On470(const void* record, void*) {
    const wchar_t* out[1] = {static_cast<const InServerText*>(record)->text};
    FrameBroadcast(kUiMessageWindowText, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}
int On471(const void*, void*) {
    SetFlag(kPartyFlag8, true);
    Note(kUiPartyFlag8);
    return 1;
}
int On472(const void* record, void*) {
    SetFlag(kPartyFlagRequest170, false);
    PyResultBroadcast(kUiPartyResult170, Words(record)[1]);
    return 1;
}
int On473(const void* record, void*) {
    const auto* r = static_cast<const In473*>(record);
    PartyCliContext* ctx = Ctx();
    // Both counts are cut to the 16 entries the record has room for, so a larger value cannot read
    // past its arrays.
    const uint32_t count = std::min<uint32_t>(r->count, 16);
    const uint32_t repeats = std::min<uint32_t>(r->repeats, 16);
    ctx->flags |= kPartyContextOptions;
    ctx->options.list.assign(r->values, r->values + count);
    ctx->options.triples.clear();
    for (uint32_t i = 0; i < repeats; ++i)
        ctx->options.triples.push_back({{r->triples[i][0], r->triples[i][1], r->triples[i][2]}});
    const PartyCliOptions* out[1] = {&ctx->options};
    FrameBroadcast(kUiPartyOptions, reinterpret_cast<intptr_t>(out), 0);
    return 1;
}
int On474(const void*, void*) {
    SetFlag(kPartyFlagRedirect, true);
    Note(kUiPartyRedirect);
    return 1;
}
int On475(const void* record, void*) {
    const auto* r = static_cast<const InText*>(record);
    PartyCliContext* ctx = Ctx();
    const uint32_t activity = r->value;
    // The one case that leads to PendingDown, tested ahead of the flag changes so that a dropped
    // message leaves the state alone.
    if (activity == 0 && ctx->activity != 0 && ctx->pending == 0) {
        SvcLogDropped("PartyActivity", 475, "pending count already 0");
        return 1;
    }
    SetFlag(kPartyFlagRequest170 | kPartyFlagTravelRequest, false);
    // Activity 0 clears the notice flag, whatever the message's own flag says.
    SetFlag(kPartyFlagNotice, activity != 0 && r->flag != 0);
    // A repeat still updates the request and notice flags above, but sends nothing.
    if (activity == ctx->activity) return 1;
    // Only the edges between zero and non-zero count: 0 to 2 raises pending and sends the text if
    // there is one, 2 to 3 just stores the value, 3 to 0 lowers pending again.
    if (ctx->activity == 0) {
        PendingUp();
        Note1(kUiPartyActivity, 1);
        if (r->text[0] != 0) {
            struct {
                const wchar_t* text;
                uint32_t flag, value;
            } out{r->text, r->flag, 0};
            FrameBroadcast(kUiPartyNoticeText, reinterpret_cast<intptr_t>(&out), 0);
        }
    } else if (activity == 0) {
        Note1(kUiPartyActivity, 0);
        PendingDown();
    }
    // Stored after the broadcasts and before the tournament update, so the update sees the new
    // value.
    ctx->activity = activity;
    MissionCliTournUpdate();
    return 1;
}
int On476(const void* record, void*) {
    const uint32_t* r = Words(record);
    Party* p = PyFind(r[1]);
    if (!p) return 1;
    p->status = r[2];
    Note2(kUiPartyStatus, PyReportId(p), r[2]);
    return 1;
}
int On485(const void* record, void*) {
    const uint32_t code = Words(record)[1];
    SetFlag(kPartyFlagTravelRequest, false);
    // Kind 8 sets this apart from On487, whose kind is a notice code from 0 to 7.
    PyTravelBroadcast(code, 8, PartyCliResultText(code));
    return 1;
}
int On486(const void* record, void*) {
    SetFlag(kPartyFlagTravelRequest, false);
    // 80 is the first code past the result table; together with kind 8 it marks a text that came
    // in the message itself.
    PyTravelBroadcast(80, 8, static_cast<const InServerText*>(record)->text);
    return 1;
}
int On487(const void* record, void*) {
    const uint32_t notice = Words(record)[1];
    // Tested before the request flag is cleared: an unknown notice leaves the travel request open.
    // PartyCliNoticeText would return null for it.
    if (notice >= 8) {
        SvcLogDropped("PartyTravelNotice", notice, "notice code above 7");
        return 1;
    }
    SetFlag(kPartyFlagTravelRequest, false);
    PyTravelBroadcast(80, notice, PartyCliNoticeText(notice));
    return 1;
}
int On488(const void* record, void*) {
    const uint32_t notice = Words(record)[1];
    if (notice >= 8) {
        SvcLogDropped("PartyNotice", notice, "notice code above 7");
        return 1;
    }
    struct {
        uint32_t notice;
        const wchar_t* text;
    } out{notice, PartyCliNoticeText(notice)};
    FrameBroadcast(kUiPartyNotice, reinterpret_cast<intptr_t>(&out), 0);
    return 1;
}

#define IN(code, handler) {kIn##code, WORDS(kIn##code), &handler}
const MsgInDef kInRows[] = {
    IN(436, On436), IN(437, On437), IN(438, On438), IN(439, On439), IN(440, On440), IN(441, On441),
    IN(442, On442), IN(443, On443), IN(444, On444), IN(445, On445), IN(446, On446), IN(447, On447),
    IN(448, On448), IN(449, On449), IN(450, On450), IN(451, On451), IN(452, On452), IN(453, On453),
    IN(454, On454), IN(455, On455), IN(456, On456), IN(457, On457), IN(458, On458), IN(459, On459),
    IN(460, On460), IN(461, On461), IN(462, On462), IN(463, On463), IN(464, On464), IN(465, On465),
    IN(466, On466), IN(467, On467), IN(468, On468), IN(469, On469), IN(470, On470), IN(471, On471),
    IN(472, On472), IN(473, On473), IN(474, On474), IN(475, On475), IN(476, On476),
    IN(477, PySearchOnLink), IN(478, PySearchOnUnlink), IN(479, PySearchOnEntry), IN(480, PySearchOnOwn),
    IN(481, PySearchOnRemove), IN(482, PySearchOnValues), IN(484, PySearchOnCategory), IN(485, On485),
    IN(486, On486), IN(487, On487), IN(488, On488),
};
// 488 - 436 + 1 = 53 numbers, less the absent 483, makes 52 rows.
static_assert(WORDS(kInRows) == 52);

// Hands the slot, the create and destroy functions and both message tables to the service layer
// during static initialization.
const SvcUnit s_unit({PropSlotParty, &PartyCliCreate, &PartyCliDestroy, kOutRows, WORDS(kOutRows), kInRows,
                      WORDS(kInRows)});

struct RegisterReset {
    // Sets the link at static initialization, so the reset can be called without a direct
    // reference to this service.
    RegisterReset() { SvcLinksGet().partyReset = &PartyCliReset; }
} s_reset;

} // namespace

// ---- Updates from the character service -----------------------------------------------------------

void PartyCliSetDesignatedAgent(uint32_t player, uint32_t agent) {
    // The broadcast holds the player and agent now in front, then the player whose designation was
    // cleared. With the order 4, 7: clearing 7 sends {4, agent of 4, 7}; clearing 4 sends {0, 0,
    // 4}; giving 4 a new agent makes the order 7, 4 and sends {4, agent, 0}.
    PartyCliContext* ctx = Ctx();
    if (!ctx->own) return;
    PartyPlayerMember* m = FindPlayer(ctx->own, player);
    if (!m) return;
    const uint32_t old = m->designatedAgent;
    m->designatedAgent = agent;
    bool wasNewest = false;
    auto& d = ctx->designation;
    if (old != 0) {
        auto it = std::find(d.begin(), d.end(), player);
        if (it != d.end()) {
            // Compared before the erase, which changes end() and invalidates the iterator.
            wasNewest = it + 1 == d.end();
            d.erase(it);
        }
    }
    uint32_t out[3] = {0, 0, player};
    if (agent != 0) {
        d.push_back(player);
        out[0] = player;
        out[1] = agent;
        out[2] = 0;
    } else if (wasNewest && !d.empty()) {
        // The newest was cleared, so the one before it takes over.
        const PartyPlayerMember* newest = FindPlayer(ctx->own, d.back());
        out[0] = newest ? newest->PlayerNumber : 0;
        out[1] = newest ? newest->designatedAgent : 0;
    }
    FrameBroadcast(kUiPartyDesignated, reinterpret_cast<intptr_t>(out), 0);
}

void PartyCliAddMinion(uint32_t partyId, uint32_t agentId) {
    PartyCliContext* ctx = Ctx();
    // Unlike the member messages, this creates a party that does not exist yet, so minions can
    // arrive before their party; On469 later fills it in place and keeps them.
    Party* p = PyFind(partyId);
    if (!p) {
        if (partyId >= kPartyIdLimit) {
            SvcLogDropped("PartyMinionAdd", partyId, "party id above 16 bits");
            return;
        }
        if (ctx->parties.size() <= partyId) ctx->parties.resize(size_t(partyId) + 1);
        // For id 0 PyFind gives the own party and does not look at slot 0, so the slot may be
        // filled although p is null.
        if (!ctx->parties[partyId]) {
            ctx->parties[partyId] = std::make_unique<Party>();
            ctx->parties[partyId]->id = partyId;
        }
        p = ctx->parties[partyId].get();
    }
    if (std::find(p->minions.begin(), p->minions.end(), agentId) != p->minions.end()) return;
    if (p->minions.size() >= kPartyMemberMax) {
        SvcLogDropped("PartyMinionAdd", partyId, "table full");
        return;
    }
    p->minions.push_back(agentId);
    p->changed = 1;
    NotePtr(kUiPartyMinionAdded, PyReportId(p), &p->minions.back());
    RefreshAgent(agentId);
}

void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId) {
    Party* p = PyFind(partyId);
    if (!p) return;
    auto it = std::find(p->minions.begin(), p->minions.end(), agentId);
    if (it != p->minions.end()) {
        p->minions.erase(it);
        p->changed = 1;
        Note2(kUiPartyMinionRemoved, PyReportId(p), agentId);
    }
    // Also runs for an agent that was not listed; an unknown party returns earlier.
    RefreshAgent(agentId);
}
