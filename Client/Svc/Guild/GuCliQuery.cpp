// GuCliQuery: the guild service's queries, requests (186-198) and lifecycle calls.
#include "Client/Svc/Guild/GuCliApi.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"

#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

using GuildClient::Guild;

namespace {

// Answers questions about the guild context, sends the guild requests 186 to 198 and resets state
// between maps. Queries read what the message handlers have stored and fall back to null, 0 or a
// "none" value when the context or the entry is missing. Requests needing a rank are tested
// locally first; a refusal is broadcast as a guild result and the call returns 0. Otherwise a
// zeroed record is filled and passed to SvcSend. Requests do not change the context themselves:
// changes come back as messages.
const wchar_t kEmpty[1] = {0};
const GuildId kZeroId = {};

// Index 0 stands for the player's own guild, so a query without a particular guild in mind can
// pass 0.
Guild* Get(uint32_t index) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return nullptr;
    return GuildTableGet(ctx, index ? index : ctx->ownIndex);
}

void Refuse(uint32_t transaction, uint32_t code) {
    const uint32_t r[2] = {transaction, code};
    FrameBroadcast(kUiGuildResult, reinterpret_cast<intptr_t>(r), 0);
}

// The rank test of a request: refused (0x100000DC {transaction, 25}) when the own rank is
// below `least`, or differs from it when `exact`.
bool RankAllows(uint32_t transaction, uint32_t least, bool exact = false) {
    // The rank is 0 without a context and after GuildCliMapStart or GuildCliMapEnd. Requests that
    // need rank 4 or 5 are then refused until message 283 or 288 sets a rank.
    const uint32_t rank = GuildCliGetMyRank();
    if (exact ? rank == least : rank >= least) return true;
    Refuse(transaction, 25);
    return false;
}

struct OutName20 {
    uint32_t code;
    uint32_t transaction;
    wchar_t name[20];
};
// 4 + 4 + 20 * 2 = 48: this holds with a 2-byte wchar_t and no padding, which the layouts of the
// name requests rely on.
static_assert(sizeof(OutName20) == 48, "name request");
int SendName20(uint32_t code, const wchar_t* name, uint32_t transaction) {
    // Starts as zeros, so units behind a short name do not carry leftover stack content.
    OutName20 r{};
    r.code = code;
    r.transaction = transaction;
    SvcCopyText(r.name, 20, name ? name : L"");
    return SvcSend(sizeof r, &r);
}

struct Out188 {
    uint32_t code;
    uint32_t transaction;
    wchar_t name[32];
    uint32_t kind;
};
static_assert(sizeof(Out188) == 76, "invitation request");
// Serves all three invitation kinds: for kind 0 the name is a guild's, for kinds 1 and 2 a
// character's, all in the same 32-unit field.
int SendInvite(const wchar_t* name, uint32_t kind, uint32_t transaction) {
    Out188 r{};
    r.code = 188;
    r.transaction = transaction;
    SvcCopyText(r.name, 32, name ? name : L"");
    r.kind = kind;
    return SvcSend(sizeof r, &r);
}

struct OutAnswer {
    uint32_t code;
    uint32_t transaction;
    GuildId id;
    uint32_t kind;
};
static_assert(sizeof(OutAnswer) == 28, "invitation answer");
// Accepts (189) or declines (190) an invitation. The slot is a local number, so the guild id and
// kind are sent instead. An empty or unknown slot is refused with 17. The invitation stays in its
// slot here; message 295 is what takes a single one out.
int SendAnswer(uint32_t code, uint32_t slot, uint32_t transaction) {
    const GuildInvitation* inv = GuildCliGetInvitation(slot);
    if (!inv) {
        Refuse(transaction, 17);
        return 0;
    }
    OutAnswer r{code, transaction, inv->id, inv->kind};
    return SvcSend(sizeof r, &r);
}

struct Out198 {
    uint32_t code;
    uint32_t transaction;
    uint32_t kind;
    wchar_t name[32];
};
// Request 188 is also 76 bytes but has its kind behind the name, so this size check would not
// notice if the two structs were swapped.
static_assert(sizeof(Out198) == 76, "request 198");
int Send198(uint32_t kind, const wchar_t* name, uint32_t transaction) {
    Out198 r{};
    r.code = 198;
    r.transaction = transaction;
    r.kind = kind;
    SvcCopyText(r.name, 32, name ? name : L"");
    return SvcSend(sizeof r, &r);
}

int SendTransaction(uint32_t code, uint32_t transaction) {
    const uint32_t r[2] = {code, transaction};
    return SvcSend(sizeof r, r);
}

} // namespace

// ---- Queries -------------------------------------------------------------------------------

uint32_t GuildCliGetMyGuildIndex() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->ownIndex : 0;
}

const GuildId* GuildCliGetMyGuildGuid() {
    GuildCliContext* ctx = GuildCliCtx();
    // Never null: without a context the caller gets a pointer to an all-zero id.
    return ctx ? &ctx->ownId : &kZeroId;
}

uint32_t GuildCliGetMyRank() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->ownRank : 0;
}

const wchar_t* GuildCliGetMyName() {
    GuildCliContext* ctx = GuildCliCtx();
    // An empty name is reported as null, so callers need just one test.
    return ctx && ctx->ownName[0] ? ctx->ownName : nullptr;
}

uint32_t GuildCliIsInfoReady() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->infoReady : 0;
}

const wchar_t* GuildCliGetGuildName(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->name : nullptr;
}

const wchar_t* GuildCliGetGuildTag(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->tag : nullptr;
}

uint32_t GuildCliGetGuildValue(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->stateValue : 0;
}

const GuildTabard* GuildCliGetGuildTabard(uint32_t index) {
    Guild* g = Get(index);
    // The tabard is given out from state value 20 upwards; at 19 the caller gets null even though
    // the record has one. The pointer leads into the guild table, which GuildCliMapEnd empties.
    return g && g->stateValue >= 20 ? &g->tabard : nullptr;
}

void GuildCliGetGuildFaction(uint32_t index, uint32_t* faction, uint32_t* points) {
    // Both outputs are written in every case, so neither pointer may be null.
    Guild* g = Get(index);
    *faction = g ? g->faction : kGuildFactionNone;
    *points = g ? g->factionPoints : 0;
}

uint32_t GuildCliGetGuildRegion(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->region : kGuildRegionNone;
}

uint32_t GuildCliGetGuildFigure1(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->figure1 : 0;
}

uint32_t GuildCliGetGuildFigure2(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->figure2 : 0;
}

uint32_t GuildCliGetGuildFigure3(uint32_t index) {
    Guild* g = Get(index);
    return g ? g->figure3 : 0;
}

uint32_t GuildCliIsGuildInAlliance(uint32_t index) {
    Guild* g = Get(index);
    return g && (g->flags & kGuildInAlliance) ? 1 : 0;
}

uint32_t GuildCliGetGuildFlag(uint32_t index) {
    Guild* g = Get(index);
    return g && (g->flags & kGuildMessageFlag) ? 1 : 0;
}

uint32_t GuildCliGetHostGuildIndex() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->hostIndex : 0;
}

uint32_t GuildCliGetGuildHallMap() {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx || !ctx->ownIndex) return kGuildNoMap;
    Guild* g = GuildTableGet(ctx, ctx->ownIndex);
    // The hall map is reported only while the own guild's record is known and its state value is
    // 40 or more. At 39 the result is kGuildNoMap, whatever message 305 has stored.
    return g && g->stateValue >= 40 ? ctx->hallMap : kGuildNoMap;
}

const wchar_t* GuildCliGetMotd() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->motd : kEmpty;
}

const wchar_t* GuildCliGetMotdAuthor() {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return kEmpty;
    // With no message of the day its author is hidden too: the empty motd itself serves as the
    // empty text.
    return ctx->motd[0] ? ctx->motdAuthor : ctx->motd;
}

uint32_t GuildCliGetMapRequestValue() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->mapRequestValue : 0;
}

uint32_t GuildCliIsAllianceLeader() {
    GuildCliContext* ctx = GuildCliCtx();
    // Needs rank 5 in the guild that leads the alliance. Testing ownIndex for 0 first keeps a
    // player without a guild from matching a leader index of 0.
    return ctx && ctx->ownIndex && ctx->ownRank == 5 && GuildAllianceLeaderIndex(ctx) == ctx->ownIndex ? 1 : 0;
}

uint32_t GuildCliGetAllianceLeaderIndex() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? GuildAllianceLeaderIndex(ctx) : 0;
}

void GuildCliGetAllianceFaction(uint32_t* faction, uint32_t* points) {
    *faction = kGuildFactionNone;
    *points = 0;
    // The outputs already hold the "none" values, so they stay defined when there is no context.
    if (GuildCliContext* ctx = GuildCliCtx()) GuildAllianceFaction(ctx, faction, points);
}

const GuildId* GuildCliGetAllianceGuildId(uint32_t index) {
    GuildCliContext* ctx = GuildCliCtx();
    // Entries are searched by their current index. After GuildCliMapEnd these are 0, and a guild
    // can be found here again once message 291 or 292 has linked it.
    GuildAllianceEntry* e = ctx ? GuildAllianceFindByIndex(ctx, index) : nullptr;
    return e ? &e->id : nullptr;
}

uint32_t GuildCliGetAllianceKind(uint32_t index) {
    GuildCliContext* ctx = GuildCliCtx();
    GuildAllianceEntry* e = ctx ? GuildAllianceFindByIndex(ctx, index) : nullptr;
    return e ? e->kind : 0;
}

// Walks the alliance: pass null to start, then the entry last returned. With an empty list the own
// entry is returned alone, and since it is not in the list the next call gives null. An entry
// removed in the meantime also ends the walk.
const GuildAllianceEntry* GuildCliNextAllianceEntry(const GuildAllianceEntry* previous) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return nullptr;
    if (!previous) return ctx->alliance.empty() ? ctx->own.get() : ctx->alliance.front().get();
    for (size_t i = 0; i < ctx->alliance.size(); ++i)
        if (ctx->alliance[i].get() == previous)
            return i + 1 < ctx->alliance.size() ? ctx->alliance[i + 1].get() : nullptr;
    return nullptr;
}

const GuildHeldLocation* GuildCliFindHeldLocation(uint32_t key) {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? GuildHeldLocationFind(ctx, key) : nullptr;
}

uint32_t GuildCliGetMapOwner(uint32_t map, wchar_t (&name)[32], wchar_t (&tag)[5]) {
    // Both texts are made empty before the first return, so the caller can print them even when
    // the result is 0.
    name[0] = tag[0] = 0;
    GuildCliContext* ctx = GuildCliCtx();
    const GuildHeldLocation* held = ctx ? GuildHeldLocationFind(ctx, map) : nullptr;
    // The names come from the server: copied up to their fields' ends.
    if (!held || !held->name[0]) return 0;
    const size_t n = wcsnlen(held->name, std::size(held->name)), t = wcsnlen(held->tag, std::size(held->tag));
    std::wmemcpy(name, held->name, std::min<size_t>(n, 31));
    // Leaves room for the terminator: a name filling all 32 units is cut to 31 and ended at
    // name[31], while one of 5 units is ended at name[5]. The tag is cut to 4 in the same way.
    name[std::min<size_t>(n, 31)] = 0;
    std::wmemcpy(tag, held->tag, std::min<size_t>(t, 4));
    tag[std::min<size_t>(t, 4)] = 0;
    return 1;
}

uint32_t GuildCliGetHeldLocationMapValue() {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx ? ctx->heldMapValue : 0;
}

const GuildEvent* GuildCliGetEvent(uint32_t position) {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx && position < ctx->history.size() ? ctx->history[position].get() : nullptr;
}

const GuildInvitation* GuildCliGetInvitation(uint32_t slot) {
    GuildCliContext* ctx = GuildCliCtx();
    // Gives null for a slot past the end as well as for a freed or unused one.
    return ctx && slot < ctx->invitations.size() ? ctx->invitations[slot].get() : nullptr;
}

const GuildId* GuildCliGetInvitationGuildId(uint32_t slot) {
    const GuildInvitation* inv = GuildCliGetInvitation(slot);
    return inv ? &inv->id : nullptr;
}

uint32_t GuildCliGetInvitationCount(uint32_t kind) {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx && kind < kGuildInviteKinds ? ctx->inviteCounts[kind] : 0;
}

// Start with a cursor of 0 and call until null. The cursor is left one past the returned slot:
// with slots 1 and 3 filled, the calls leave it at 2, then at 4. Being a slot number and not a
// pointer, it stays usable if the returned invitation is removed between calls.
const GuildInvitation* GuildCliNextInvitation(uint32_t* cursor) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return nullptr;
    for (; *cursor < ctx->invitations.size(); ++*cursor)
        if (GuildInvitation* inv = ctx->invitations[*cursor].get()) {
            ++*cursor;
            return inv;
        }
    return nullptr;
}

const wchar_t* GuildCliGetMember(uint32_t slot) {
    GuildCliContext* ctx = GuildCliCtx();
    return ctx && slot < ctx->roster.size() && ctx->roster[slot] ? ctx->roster[slot]->name : nullptr;
}

// Walks the roster the way GuildCliNextInvitation walks invitations, skipping empty slots. The
// name points into the member record and is valid as long as that record exists.
const wchar_t* GuildCliNextMember(uint32_t* cursor) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return nullptr;
    for (; *cursor < ctx->roster.size(); ++*cursor)
        if (GuildMemberRecord* m = ctx->roster[*cursor].get()) {
            ++*cursor;
            return m->name;
        }
    return nullptr;
}

uint32_t GuildCliCountSeniorMembers() {
    GuildCliContext* ctx = GuildCliCtx();
    // Adds up the counts for ranks 3, 4 and 5, which On298 and On301 keep current, so the roster
    // is not scanned.
    return ctx ? ctx->rankCounts[3] + ctx->rankCounts[4] + ctx->rankCounts[5] : 0;
}

// ---- Requests ------------------------------------------------------------------------------

int GuildCliRequest186(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 5) ? SendName20(186, name, transaction) : 0;
}
int GuildCliRequest187(const wchar_t* name, uint32_t transaction) {
    // Needs rank 5 exactly, where request 186 accepts 5 or more.
    return RankAllows(transaction, 5, true) ? SendName20(187, name, transaction) : 0;
}
int GuildCliInviteGuild(const wchar_t* guildName, uint32_t transaction) {
    return RankAllows(transaction, 5) ? SendInvite(guildName, 0, transaction) : 0;
}
int GuildCliInviteKind1(const wchar_t* characterName, uint32_t transaction) {
    return RankAllows(transaction, 4) ? SendInvite(characterName, 1, transaction) : 0;
}
int GuildCliInviteKind2(const wchar_t* characterName, uint32_t transaction) {
    return RankAllows(transaction, 4) ? SendInvite(characterName, 2, transaction) : 0;
}
int GuildCliAcceptInvitation(uint32_t slot, uint32_t transaction) { return SendAnswer(189, slot, transaction); }
int GuildCliDeclineInvitation(uint32_t slot, uint32_t transaction) { return SendAnswer(190, slot, transaction); }
int GuildCliRequest191(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 4) ? SendName20(191, name, transaction) : 0;
}
int GuildCliRequest192(uint32_t guildIndex, uint32_t transaction) {
    if (!RankAllows(transaction, 5)) return 0;
    // The index field of this message is 16 bits wide, so higher bits are cut off: 0x12345 becomes
    // 0x2345.
    const uint32_t r[3] = {192, transaction, guildIndex & 0xFFFF};
    return SvcSend(sizeof r, r);
}
int GuildCliRequest193(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 4) ? SendName20(193, name, transaction) : 0;
}
// No rank test here: any member's request is sent.
int GuildCliRequest194(uint32_t transaction) { return SendTransaction(194, transaction); }
int GuildCliRequest195(uint32_t transaction) {
    // Returns 0 without a result broadcast when the own guild leads the alliance. The same happens
    // without a context, where both calls give 0.
    if (GuildCliGetMyGuildIndex() == GuildCliGetAllianceLeaderIndex()) return 0;
    return SendTransaction(195, transaction);
}
int GuildCliRequest196(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 4) ? SendName20(196, name, transaction) : 0;
}
// Sends the text without storing it; ctx->motd changes when message 306 arrives. A null text is
// sent as an empty one.
int GuildCliSetMotd(const wchar_t* text, uint32_t transaction) {
    if (!RankAllows(transaction, 4)) return 0;
    struct {
        uint32_t code;
        uint32_t transaction;
        wchar_t text[256];
    } r{};
    // 4 + 4 + 256 * 2 = 520, in line with the layout of message 197.
    static_assert(sizeof r == 520, "request 197");
    r.code = 197;
    r.transaction = transaction;
    SvcCopyText(r.text, 256, text ? text : L"");
    return SvcSend(sizeof r, &r);
}
int GuildCliRequest198Kind0(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 4) ? Send198(0, name, transaction) : 0;
}
int GuildCliRequest198Kind2(const wchar_t* name, uint32_t transaction) {
    return RankAllows(transaction, 4) ? Send198(2, name, transaction) : 0;
}

// ---- Lifecycle -----------------------------------------------------------------------------

void GuildCliReset() {
    // The frames are told that the guild is gone even if there was no context to reset, so they
    // can clear their display either way.
    if (GuildCliContext* ctx = GuildCliCtx()) GuildCliContextReset(ctx);
    FrameBroadcast(kUiGuildLeft, 0, 0);
}

// Forgets just the index and rank of the own guild; the id, roster and alliance stay. Message 283
// sets index and rank again.
void GuildCliMapStart() {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return;
    ctx->ownIndex = 0;
    ctx->ownRank = 0;
}

void GuildCliMapEnd() {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return;
    ctx->ownIndex = 0;
    ctx->ownRank = 0;
    // Guild indexes lose their meaning once the table below is emptied, but the alliance entries
    // are kept with their ids. Setting the index to 0 prevents a match with another guild that
    // later gets the same number.
    for (auto& e : ctx->alliance) e->index = 0;
    if (ctx->own) ctx->own->index = 0;
    // The id lookup leads to records of the guild table, so both must be emptied together; On282
    // would otherwise reach records that no longer belong to the table.
    ctx->guildById.clear();
    ctx->guilds.clear();
}
