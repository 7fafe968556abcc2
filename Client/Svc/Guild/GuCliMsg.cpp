// GuCliMsg: the guild service's message unit: slot 15's procedures, the 13 outgoing and 31
// incoming game messages, and their handlers.
#include "Client/Svc/Guild/GuCliApi.h"

#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Mission/MsCliApi.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstring>
#include <string>

using GuildClient::Guild;

namespace {

// Applies incoming guild messages to the guild context and tells the frames what changed. A static
// object registers the context's create and destroy functions, the message layouts and the
// handlers, and fills the guild links. A handler reads the unpacked record with a Reader in the
// order of its kIn row, checks indexes and ranges, updates the context and often broadcasts a
// kUiGuild code. Guild records (291, 292) must arrive before messages that name a guild by index,
// since those look it up in the guild table. Member changes are staged by 300 and 302 to 304, then
// applied by 301.
constexpr uint32_t kMotdText = 532;

// Reads an unpacked record: numbers in 32-bit slots, ids and texts inline.
class Reader {
public:
    // The first 4 bytes hold the message code, so reading starts behind them. Nothing here knows
    // the record's length: a handler must read the fields in exactly the order and sizes of its
    // kIn row, or every later field is misread.
    explicit Reader(const void* record) : m_p(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t U() {
        uint32_t v;
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    GuildId Id() {
        GuildId id;
        std::memcpy(id.bytes, m_p, 16);
        m_p += 16;
        return id;
    }
    // A text field of n units, cut at its first terminator (or at n units).
    std::wstring Str(uint32_t n) {
        std::wstring s;
        for (uint32_t i = 0; i < n; ++i) {
            wchar_t c;
            // Copies exactly one 2-byte unit, which fills c completely only where wchar_t is 16
            // bits wide, as on Windows.
            std::memcpy(&c, m_p + 2 * i, 2);
            if (!c) break;
            s += c;
        }
        // Moves past the whole field, not just the text found in it. A 32-unit field holding "Abc"
        // still advances 64 bytes, which keeps the next read aligned with its field.
        m_p += 2 * n;
        return s;
    }
    GuildTabard Tabard() {
        GuildTabard t;
        // The list fixes the read order and must match the TABARD macro: five 8-bit fields, then
        // the 16-bit symbol, then trim. Each of them takes a full 32-bit slot once unpacked.
        for (uint32_t* w : {&t.backgroundColor, &t.patternColor, &t.symbolColor, &t.background, &t.pattern,
                            &t.symbol, &t.trim})
            *w = U();
        return t;
    }

private:
    const uint8_t* m_p;
};

// Passes the record's address as an integer. Callers mostly hand over local arrays or structs, so
// a receiver must copy what it wants to keep before the broadcast returns.
void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }
void BroadcastWords(uint32_t code, uint32_t a) {
    const uint32_t r[1] = {a};
    Broadcast(code, r);
}
void BroadcastWords(uint32_t code, uint32_t a, uint32_t b) {
    const uint32_t r[2] = {a, b};
    Broadcast(code, r);
}

// The described guild of a message's index, or null (logged: the message is dropped).
Guild* Described(GuildCliContext* ctx, uint32_t index, const char* what) {
    Guild* g = GuildTableGet(ctx, index);
    if (!g) SvcLogDropped(what, index, "no such guild");
    return g;
}

// Stores an empty string when the mission service has no name, which GuildCliGetMyName then
// reports as null.
void CopyOwnName(GuildCliContext* ctx) {
    const wchar_t* name = MissionCliGetCharacterName();
    SvcCopyText(ctx->ownName, 20, name ? name : L"");
}

// Leaving (284) and removal (308) share this.
void EmptyOwnGuild(GuildCliContext* ctx) {
    ctx->ownId = GuildId{};
    ctx->ownIndex = 0;
    ctx->hallMap = kGuildNoMap;
    ctx->motd[0] = 0;
    ctx->motdAuthor[0] = 0;
    ctx->ownRank = 0;
    GuildAllianceClear(ctx);
    ctx->history.clear();
    // Removes members one at a time through GuildRosterRemove instead of just clearing the vector,
    // so that the helper can do its own bookkeeping for each record. The inner loop has no break,
    // so it picks the last filled slot.
    while (ctx->memberCount) {
        GuildMemberRecord* m = nullptr;
        for (auto& r : ctx->roster)
            if (r) m = r.get();
        // Ends the loop if memberCount is still above zero but no record is left; without it the
        // loop would spin forever.
        if (!m) break;
        GuildRosterRemove(ctx, m);
    }
    ctx->roster.clear();
    // Slot 0 stays an empty placeholder, so the next member added gets slot 1. The free list is
    // emptied as well because its slot numbers no longer exist in the shrunken vector.
    ctx->roster.resize(1);
    ctx->rosterFree.clear();
}

// Opens a handler: fetches the context, leaves with 1 if there is none, and sets up the Reader. It
// needs a parameter named record, so handlers of messages without fields fetch the context by
// hand.
#define CTX()                                   \
    GuildCliContext* ctx = GuildCliCtx();       \
    if (!ctx) return 1;                         \
    Reader in(record)

int On281(const void* record, void*) {
    CTX();
    const uint32_t index = in.U();
    const GuildId id = in.Id();
    const uint32_t kind = in.U();
    const uint32_t value = in.U();
    Guild* g = GuildTableGet(ctx, index);
    if (!g) {
        LogPrintfA(LogProblem, "Guild: %d Rank: %d", int(index), int(kind));
        return 1;
    }
    // An entry of kind 2 first clears the pending invitations of kind 0, the kind that
    // GuildCliInviteGuild sends.
    if (kind == 2) GuildInvitationRemoveKind(ctx, 0);
    // The helper takes value before kind, the reverse of the order in which they arrive.
    GuildAllianceAdd(ctx, index, id, value, kind);
    g->flags |= kGuildInAlliance;
    return 1;
}

int On282(const void* record, void*) {
    CTX();
    const GuildId id = in.Id();
    // The guild's own flag is cleared before the alliance list is searched, so it goes even if the
    // list has no entry for this id.
    auto it = ctx->guildById.find(id);
    if (it != ctx->guildById.end()) it->second->flags &= ~kGuildInAlliance;
    GuildAllianceEntry* e = GuildAllianceFind(ctx, id);
    if (!e) return 1;
    // If the guild that leaves is the player's own, the whole alliance is dissolved locally; any
    // other guild loses just its own entry.
    if (e->index == ctx->ownIndex)
        GuildAllianceDissolve(ctx);
    else
        GuildAllianceRemove(ctx, e);
    return 1;
}

int On285(const void* record, void*) {
    CTX();
    GuildHeldLocation h{};
    h.key = in.U();
    h.valueA = in.U();
    h.side = in.U();
    h.valueB = in.U();
    SvcCopyText(h.name, 32, in.Str(32).c_str());
    // The tag field is 6 units wide in the message but is stored in 5.
    SvcCopyText(h.tag, 5, in.Str(6).c_str());
    h.tabard = in.Tabard();
    // The side indexes the two-element heldSides below, so it must be 0 or 1. The test comes
    // before the list is restarted, so a bad record leaves the finished list as it was.
    if (h.side > 1) {
        SvcLogDropped("GuildHeldLocation", h.key, "side out of range");
        return 1;
    }
    // The first location to arrive after a completed list starts a new one: the old entries and
    // both side counters are dropped together. Later locations are appended until the list is
    // marked complete again.
    if (ctx->heldComplete) {
        ctx->held.clear();
        ctx->heldSides[0] = ctx->heldSides[1] = 0;
        ctx->heldComplete = 0;
    }
    // The side counter must grow only when the entry was really stored, so a full list returns
    // before the increment.
    if (!SvcAppendCapped(ctx->held, &h, 1, kGuildCliMaxHeld, "GuildHeldLocation", h.key)) return 1;
    ++ctx->heldSides[h.side];
    return 1;
}

int On286(const void* record, void*) {
    CTX();
    const uint32_t closing = in.U();
    GuildHeldLocationClose(ctx, closing, in.U());
    return 1;
}

int On288(const void* record, void*) {
    CTX();
    const uint32_t rank = in.U();
    if (rank >= kGuildRankCount) {
        SvcLogDropped("GuildRank", rank, "rank out of range");
        return 1;
    }
    // Changes the player's own rank alone. The roster record and rankCounts are changed by the
    // staged member update that 301 applies.
    ctx->ownRank = rank;
    BroadcastWords(kUiGuildRank, rank);
    return 1;
}

int On287(const void*, void*) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return 1;
    ctx->infoReady = 1;
    Broadcast(kUiGuildInfoReady, nullptr);
    return 1;
}

int On290(const void* record, void*) {
    CTX();
    if (ctx->history.size() >= kGuildCliMaxEvents) {
        SvcLogDropped("GuildHistory", uint32_t(ctx->history.size()), "table full");
        return 1;
    }
    std::unique_ptr<GuildEvent> e(new GuildEvent{});
    e->time = in.U();
    SvcCopyText(e->text, 64, in.Str(64).c_str());
    // The position is the index the event is about to get, taken before the push. With 3 events
    // stored the new one gets 3, and GuildCliGetEvent(3) finds it.
    e->position = uint32_t(ctx->history.size());
    // The raw pointer has to be taken before the move, which leaves e empty. The event itself
    // stays at the same address inside the vector's unique_ptr.
    const void* r[1] = {e.get()};
    ctx->history.push_back(std::move(e));
    Broadcast(kUiGuildEvent, r);
    return 1;
}

int On289(const void* record, void*) {
    CTX();
    // Declarators in one declaration are evaluated from left to right, so index is read before
    // value. Two reads written as arguments of a single call would have no such fixed order.
    const uint32_t index = in.U(), value = in.U();
    Guild* g = Described(ctx, index, "GuildFigure2");
    if (!g) return 1;
    g->figure2 = value;
    // The figure is stored for any known guild, but the frames hear of it only for the player's
    // own. Messages 293, 296 and 307 follow the same pattern.
    if (index == ctx->ownIndex) BroadcastWords(kUiGuildFigure2, value);
    return 1;
}

int On283(const void* record, void*) {
    CTX();
    const uint32_t index = in.U();
    const GuildId id = in.Id();
    const uint32_t rank = in.U();
    // A join for a guild whose record has not arrived yet is dropped before any own-guild field
    // changes, because the broadcast below needs the name, tag and tabard from the table.
    Guild* g = Described(ctx, index, "GuildJoin");
    if (!g) return 1;
    ctx->ownIndex = index;
    ctx->ownId = id;
    ctx->ownRank = rank;
    GuildInvitationDropKind(ctx, 2);
    CopyOwnName(ctx);
    GuildAllianceSetOwn(ctx, index);
    // Name and tag are passed as pointers into the guild record while the tabard is copied, so
    // receivers depend on this exact member order.
    struct {
        const wchar_t* name;
        const wchar_t* tag;
        GuildTabard tabard;
    } r{g->name, g->tag, g->tabard};
    Broadcast(kUiGuildJoined, &r);
    return 1;
}

int On284(const void*, void*) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return 1;
    // Unlike 308, this keeps the invitations and the map request value.
    EmptyOwnGuild(ctx);
    CopyOwnName(ctx);
    Broadcast(kUiGuildLeft, nullptr);
    return 1;
}

int On291(const void* record, void*) {
    CTX();
    const uint32_t index = in.U();
    const GuildId id = in.Id();
    const std::wstring name = in.Str(32), tag = in.Str(6);
    const uint32_t state = in.U();
    const GuildTabard tabard = in.Tabard();
    const uint32_t faction = in.U(), points = in.U(), flags = in.U();
    // Index 0 cannot name a real guild: an ownIndex of 0 means no guild, and the queries read 0 as
    // the player's own guild.
    if (index == 0) {
        SvcLogDropped("GuildRecord", index, "guild index 0");
        return 1;
    }
    Guild* g = GuildTableSetGuild(ctx, index, id, name.c_str(), tag.c_str(), state, tabard, faction, points, flags);
    // Links the alliance entry with this id to the index the guild has now. This is needed because
    // GuildCliMapEnd sets the entries' indexes to 0 and empties the guild table, which also loses
    // the alliance flag.
    if (GuildAllianceSetIndex(ctx, id, index)) g->flags |= kGuildInAlliance;
    BroadcastWords(kUiGuildShortRecord, index);
    return 1;
}

int On292(const void* record, void*) {
    CTX();
    const uint32_t index = in.U();
    const GuildId id = in.Id();
    const std::wstring name = in.Str(32), tag = in.Str(6);
    const uint32_t state = in.U(), region = in.U();
    const GuildTabard tabard = in.Tabard();
    const uint32_t faction = in.U(), points = in.U();
    // Figure 2 arrives before figure 1, so these reads must not be put into numeric order.
    const uint32_t figure2 = in.U(), figure1 = in.U(), figure3 = in.U(), flags = in.U();
    if (index == 0) {
        SvcLogDropped("GuildRecordFull", index, "guild index 0");
        return 1;
    }
    Guild* g = GuildTableSetGuildFull(ctx, index, id, name.c_str(), tag.c_str(), state, region, tabard, faction,
                                      points, figure2, figure1, figure3, flags);
    if (GuildAllianceSetIndex(ctx, id, index)) g->flags |= kGuildInAlliance;
    BroadcastWords(kUiGuildFullRecord, index);
    return 1;
}

int On293(const void* record, void*) {
    CTX();
    const uint32_t index = in.U(), faction = in.U(), points = in.U();
    Guild* g = Described(ctx, index, "GuildFaction");
    if (!g) return 1;
    g->faction = faction;
    g->factionPoints = points;
    if (index == ctx->ownIndex) BroadcastWords(kUiGuildFaction, faction, points);
    return 1;
}

int On296(const void* record, void*) {
    CTX();
    const uint32_t index = in.U(), value = in.U();
    Guild* g = Described(ctx, index, "GuildFigure3");
    if (!g) return 1;
    g->figure3 = value;
    if (index == ctx->ownIndex) BroadcastWords(kUiGuildFigure3, value);
    return 1;
}

int On297(const void* record, void*) {
    CTX();
    const uint32_t index = in.U(), value = in.U();
    Guild* g = Described(ctx, index, "GuildState");
    if (!g) return 1;
    g->stateValue = value;
    // Broadcast for any known guild, with its index so that receivers can tell which one changed.
    BroadcastWords(kUiGuildStateValue, index, value);
    return 1;
}

int On305(const void* record, void*) {
    CTX();
    ctx->hallMap = in.U();
    BroadcastWords(kUiGuildHallMap, ctx->hallMap);
    return 1;
}

int On307(const void* record, void*) {
    CTX();
    const uint32_t index = in.U(), value = in.U();
    Guild* g = Described(ctx, index, "GuildFigure1");
    if (!g) return 1;
    g->figure1 = value;
    if (index == ctx->ownIndex) BroadcastWords(kUiGuildFigure1, value);
    return 1;
}

int On308(const void*, void*) {
    GuildCliContext* ctx = GuildCliCtx();
    if (!ctx) return 1;
    EmptyOwnGuild(ctx);
    ctx->mapRequestValue = 0;
    ctx->invitations.clear();
    // Slot 0 is kept empty here too, because GuildInvitationFind uses 0 as its answer for not
    // found, as On295 shows. The free list and the counts per kind must be reset along with the
    // slots.
    ctx->invitations.resize(1);
    ctx->inviteFree.clear();
    std::fill(std::begin(ctx->inviteCounts), std::end(ctx->inviteCounts), 0u);
    Broadcast(kUiGuildLeft, nullptr);
    return 1;
}

// Changes no state and needs no context; it just passes the event on.
int On311(const void*, void*) {
    Broadcast(kUiGuild311, nullptr);
    return 1;
}

int On294(const void* record, void*) {
    CTX();
    const GuildId id = in.Id();
    const std::wstring guildName = in.Str(32), tag = in.Str(6), character = in.Str(20);
    // D comes before C in the message, although C is filled first below.
    const uint32_t valueD = in.U(), valueC = in.U(), kind = in.U();
    // The kind indexes inviteCounts, so it is checked before a slot is taken.
    if (kind >= kGuildInviteKinds) {
        SvcLogDropped("GuildInvitation", kind, "kind out of range");
        return 1;
    }
    uint32_t slot;
    // Reuses a freed slot before growing the vector, so the slot numbers of other invitations stay
    // valid for callers that hold them.
    if (!ctx->inviteFree.empty()) {
        slot = ctx->inviteFree.back();
        ctx->inviteFree.pop_back();
    } else {
        // The test is > and not >= because the empty slot 0 counts towards the size. At size
        // kGuildCliMaxInvitations one more still fits, in the slot with that very number; at one
        // more than that the table is full.
        if (ctx->invitations.size() > kGuildCliMaxInvitations) {
            SvcLogDropped("GuildInvitation", kind, "table full");
            return 1;
        }
        slot = uint32_t(ctx->invitations.size());
        ctx->invitations.emplace_back();
    }
    auto* inv = new GuildInvitation{};
    SvcCopyText(inv->guildName, 32, guildName.c_str());
    SvcCopyText(inv->guildTag, 5, tag.c_str());
    SvcCopyText(inv->characterName, 20, character.c_str());
    inv->valueC = valueC;
    inv->arrival = TimeGetMs();
    inv->valueD = valueD;
    inv->slot = slot;
    inv->kind = kind;
    inv->id = id;
    ctx->invitations[slot].reset(inv);
    ++ctx->inviteCounts[kind];
    const void* r[1] = {inv};
    Broadcast(kUiGuildInvitationAdded, r);
    return 1;
}

int On295(const void* record, void*) {
    CTX();
    const GuildId id = in.Id();
    const uint32_t kind = in.U();
    // Slot 0 means that no such invitation exists, and the message then has no effect.
    if (const uint32_t slot = GuildInvitationFind(ctx, id, kind)) GuildInvitationRemove(ctx, slot);
    return 1;
}

int On298(const void* record, void*) {
    CTX();
    const std::wstring name = in.Str(20), display = in.Str(20), third = in.Str(20), text = in.Str(64);
    // Skips a number that is not kept; the read is still needed to reach the four that follow.
    in.U();
    const uint32_t offline = in.U(), timeValue = in.U(), status = in.U(), rank = in.U();
    if (rank >= kGuildRankCount) {
        SvcLogDropped("GuildMember", rank, "rank out of range");
        return 1;
    }
    // A member sent again replaces the earlier record, so a name stands in the roster once and is
    // not counted twice.
    if (GuildMemberRecord* old = GuildRosterFind(ctx, name.c_str())) GuildRosterRemove(ctx, old);
    uint32_t slot;
    if (!ctx->rosterFree.empty()) {
        slot = ctx->rosterFree.back();
        ctx->rosterFree.pop_back();
    } else {
        if (ctx->roster.size() > kGuildCliMaxMembers) {
            SvcLogDropped("GuildMember", rank, "table full");
            return 1;
        }
        slot = uint32_t(ctx->roster.size());
        ctx->roster.emplace_back();
    }
    auto* m = new GuildMemberRecord{};
    SvcCopyText(m->name, 20, name.c_str());
    // A member without a display name is shown under the plain name.
    SvcCopyText(m->displayName, 20, display.empty() ? name.c_str() : display.c_str());
    SvcCopyText(m->thirdName, 20, third.c_str());
    SvcCopyText(m->text, 64, text.c_str());
    m->offlineFigure = offline;
    // Notes the local time at which the offline figure arrived. On301 renews it when a new figure
    // is applied.
    m->timeStamp = TimeGetMs();
    m->timeValue = timeValue;
    m->rank = rank;
    m->status = status;
    m->slot = slot;
    ctx->roster[slot].reset(m);
    ctx->memberByName[m->name] = m;
    ++ctx->memberCount;
    ++ctx->rankCounts[rank];
    const void* r[1] = {m->name};
    Broadcast(kUiGuildMemberAdded, r);
    return 1;
}

int On299(const void* record, void*) {
    CTX();
    if (GuildMemberRecord* m = GuildRosterFind(ctx, in.Str(20).c_str())) GuildRosterRemove(ctx, m);
    return 1;
}

// Gives the single staged update, creating an empty one on first use. The staging messages carry
// no member name, so they all write to this one object until 301 names the member it is for.
GuildMemberUpdate* Pending(GuildCliContext* ctx) {
    if (!ctx->pending) ctx->pending.reset(new GuildMemberUpdate{});
    return ctx->pending.get();
}

int On300(const void* record, void*) {
    CTX();
    GuildMemberUpdate* u = Pending(ctx);
    SvcCopyText(u->displayName, 20, in.Str(20).c_str());
    u->flags |= kGuildUpdateDisplay;
    return 1;
}

// Applies the staged update to the named member, taking over just the parts whose flags are set,
// and then discards it. The staging messages must therefore come first.
int On301(const void* record, void*) {
    CTX();
    GuildMemberRecord* m = GuildRosterFind(ctx, in.Str(20).c_str());
    if (!m) return 1;
    if (!ctx->pending) {
        SvcLogDropped("GuildMemberUpdate", m->slot, "nothing staged");
        return 1;
    }
    const GuildMemberUpdate& u = *ctx->pending;
    // The old time stamp and status are saved before the update, because the broadcast hands
    // receivers the former values while the record already holds the new ones.
    const uint32_t stampBefore = m->timeStamp, statusBefore = m->status;
    if (u.flags & kGuildUpdateDisplay) SvcCopyText(m->displayName, 20, u.displayName);
    if (u.flags & kGuildUpdateText) SvcCopyText(m->text, 64, u.text);
    if (u.flags & kGuildUpdateOffline) {
        m->offlineFigure = u.offlineFigure;
        m->status = u.status;
        m->timeStamp = TimeGetMs();
    }
    if (u.flags & kGuildUpdateRank) {
        // Keeps the counts per rank in step with the record. For a change from 2 to 4,
        // rankCounts[2] drops by one, the rank is set, and rankCounts[4] rises by one. On304 has
        // already checked that the new rank is in range.
        --ctx->rankCounts[m->rank];
        m->rank = u.rank;
        ++ctx->rankCounts[m->rank];
    }
    // Frees the object that u refers to, so u must not be used below this line.
    ctx->pending.reset();
    struct {
        const wchar_t* name;
        uint32_t stamp;
        uint32_t status;
    } r{m->name, stampBefore, statusBefore};
    Broadcast(kUiGuildMemberUpdated, &r);
    return 1;
}

int On302(const void* record, void*) {
    CTX();
    // Skips a leading number that is not used, to reach the text behind it.
    in.U();
    GuildMemberUpdate* u = Pending(ctx);
    SvcCopyText(u->text, 64, in.Str(64).c_str());
    u->flags |= kGuildUpdateText;
    return 1;
}

int On303(const void* record, void*) {
    CTX();
    GuildMemberUpdate* u = Pending(ctx);
    u->offlineFigure = in.U();
    u->status = in.U();
    // One flag covers both the offline figure and the status, so they are applied together.
    u->flags |= kGuildUpdateOffline;
    return 1;
}

int On304(const void* record, void*) {
    CTX();
    const uint32_t rank = in.U();
    // Checked while staging, because On301 uses the rank as an index without testing it again.
    if (rank >= kGuildRankCount) {
        SvcLogDropped("GuildMemberRank", rank, "rank out of range");
        return 1;
    }
    GuildMemberUpdate* u = Pending(ctx);
    u->rank = rank;
    u->flags |= kGuildUpdateRank;
    return 1;
}

int On306(const void* record, void*) {
    CTX();
    SvcCopyText(ctx->motd, 256, in.Str(256).c_str());
    SvcCopyText(ctx->motdAuthor, 20, in.Str(20).c_str());
    // An empty message of the day is still stored and broadcast, but shows no chat notice, and its
    // author is passed on as an empty text.
    if (ctx->motd[0]) {
        const wchar_t* coded =
            TextEncodeParams(kMotdText, uint32_t(kTextParamStr1), ctx->motdAuthor, uint32_t(kTextParamStr1 + 1),
                             ctx->motd, uint32_t(kTextParamEnd));
        if (coded) CommCliShowMessage(kChatChannelNotice, coded);
    }
    const wchar_t* r[2] = {ctx->motd, ctx->motd[0] ? ctx->motdAuthor : L""};
    Broadcast(kUiGuildMotd, r);
    return 1;
}

int On309(const void* record, void*) {
    CTX();
    const uint32_t transaction = in.U();
    // Uses the same code and the same pair of values as Refuse in GuCliQuery, so frames handle a
    // server result and a local refusal alike.
    BroadcastWords(kUiGuildResult, transaction, in.U());
    return 1;
}

int On310(const void* record, void*) {
    CTX();
    const uint32_t value = in.U();
    // Keeps the highest value received until a 0 resets it: 3, then 5, then 2 leaves 5, and a
    // following 0 gives 0.
    ctx->mapRequestValue = value == 0 ? 0 : std::max(ctx->mapRequestValue, value);
    return 1;
}

constexpr uint32_t U8 = kMsgU8;
constexpr uint32_t U16 = kMsgU16;
constexpr uint32_t U32 = kMsgU32;
constexpr uint32_t ID = MsgBytes(16);
constexpr uint32_t W6 = MsgString(6);
constexpr uint32_t W20 = MsgString(20);
constexpr uint32_t W32 = MsgString(32);
constexpr uint32_t W64 = MsgString(64);
constexpr uint32_t W256 = MsgString(256);
#define TABARD U8, U8, U8, U8, U8, U16, U8

// A row starts with the message code and then lists the field types in order. The structs in
// GuCliQuery must have the same order, with numbers widened to 32 bits.
const uint32_t kOut186[] = {186, U32, W20};
const uint32_t kOut187[] = {187, U32, W20};
const uint32_t kOut188[] = {188, U32, W32, U8};
const uint32_t kOut189[] = {189, U32, ID, U8};
const uint32_t kOut190[] = {190, U32, ID, U8};
const uint32_t kOut191[] = {191, U32, W20};
const uint32_t kOut192[] = {192, U32, U16};
const uint32_t kOut193[] = {193, U32, W20};
const uint32_t kOut195[] = {195, U32};
const uint32_t kOut194[] = {194, U32};
const uint32_t kOut196[] = {196, U32, W20};
const uint32_t kOut197[] = {197, U32, W256};
const uint32_t kOut198[] = {198, U32, U8, W32};
#define WORDS(a) uint32_t(sizeof(a) / sizeof((a)[0]))
#define OUT(code) {kOut##code, WORDS(kOut##code)}
const MsgOutDef kOutRows[] = {OUT(186), OUT(187), OUT(188), OUT(189), OUT(190), OUT(191), OUT(192),
                              OUT(193), OUT(195), OUT(194), OUT(196), OUT(197), OUT(198)};

// These rows describe the incoming fields in the order in which the handler of the same number
// reads them. Changing a row means changing its handler too.
const uint32_t kIn281[] = {281, U16, ID, U8, U32};
const uint32_t kIn282[] = {282, ID};
const uint32_t kIn285[] = {285, U16, U8, U8, U32, W32, W6, TABARD};
const uint32_t kIn286[] = {286, U32, U8};
const uint32_t kIn288[] = {288, U8};
const uint32_t kIn287[] = {287};
const uint32_t kIn290[] = {290, U32, W64};
const uint32_t kIn289[] = {289, U16, U32};
const uint32_t kIn283[] = {283, U16, ID, U8};
const uint32_t kIn284[] = {284};
const uint32_t kIn291[] = {291, U16, ID, W32, W6, U8, TABARD, U8, U32, U8};
const uint32_t kIn292[] = {292, U16, ID, W32, W6, U8, U8, TABARD, U8, U32, U32, U32, U32, U8};
const uint32_t kIn293[] = {293, U16, U8, U32};
const uint32_t kIn296[] = {296, U16, U32};
const uint32_t kIn297[] = {297, U16, U8};
const uint32_t kIn305[] = {305, U16};
const uint32_t kIn307[] = {307, U16, U32};
const uint32_t kIn308[] = {308};
const uint32_t kIn311[] = {311};
const uint32_t kIn294[] = {294, ID, W32, W6, W20, U32, U32, U8};
const uint32_t kIn295[] = {295, ID, U8};
const uint32_t kIn298[] = {298, W20, W20, W20, W64, U32, U32, U32, U32, U8};
const uint32_t kIn299[] = {299, W20};
const uint32_t kIn300[] = {300, W20};
const uint32_t kIn301[] = {301, W20};
const uint32_t kIn302[] = {302, U32, W64};
const uint32_t kIn303[] = {303, U32, U32};
const uint32_t kIn304[] = {304, U8};
const uint32_t kIn306[] = {306, W256, W20};
const uint32_t kIn309[] = {309, U32, U8};
const uint32_t kIn310[] = {310, U32};
// Builds the layout name and the handler name from one number, so a row cannot pair a layout with
// another message's handler.
#define IN(code) {kIn##code, WORDS(kIn##code), &On##code}
const MsgInDef kInRows[] = {IN(281), IN(282), IN(285), IN(286), IN(288), IN(287), IN(290), IN(289),
                            IN(283), IN(284), IN(291), IN(292), IN(293), IN(296), IN(297), IN(305),
                            IN(307), IN(308), IN(311), IN(294), IN(295), IN(298), IN(299), IN(300),
                            IN(301), IN(302), IN(303), IN(304), IN(306), IN(309), IN(310)};
// Catches a row that was forgotten or added by accident; it does not check that a layout agrees
// with its handler.
static_assert(WORDS(kInRows) == 31 && WORDS(kOutRows) == 13, "guild tables");

struct Register {
    Register() {
        SvcRegisterUnit({PropSlotGuild, &GuildCliContextCreate, &GuildCliContextDestroy, kOutRows, WORDS(kOutRows),
                         kInRows, WORDS(kInRows)});
        SvcLinks& links = SvcLinksGet();
        links.guildMapStart = &GuildCliMapStart;
        links.guildFullReset = &GuildCliReset;
        links.guildGetMapRequestValue = &GuildCliGetMapRequestValue;
        links.guildMapEnd = &GuildCliMapEnd;
    }
};
// Its constructor runs during static initialisation, so the unit is registered without an explicit
// call. It stands below the tables it hands over.
const Register s_register;

} // namespace
