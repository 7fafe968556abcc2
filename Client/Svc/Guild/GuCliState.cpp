// GuCliState: the guild service's record and its tables: guilds by index and id, the own
// alliance, held locations, history, invitations and the roster with reused slots.
#include "Client/Svc/Guild/GuCliApi.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"

#include <algorithm>
#include <cstring>

using GuildClient::Guild;

size_t GuildIdHash::operator()(const GuildId& id) const { return HashBytes(id.bytes, 16); }

namespace {

// The address goes out as an integer. Callers pass local arrays, so the record may only be read
// until the sending function returns.
void Broadcast(uint32_t code, const void* record) { FrameBroadcast(code, reinterpret_cast<intptr_t>(record), 0); }

void BroadcastWord(uint32_t code, uint32_t value) {
    const uint32_t r[1] = {value};
    Broadcast(code, r);
}

// Links the record under its id (an earlier link of the same record or of the id is replaced).
void HashGuild(GuildCliContext* ctx, Guild* g) {
    // When an index is reused for another guild, the same record is still linked under the old id.
    // That link is erased first, or a lookup by the old id would give the new guild.
    for (auto it = ctx->guildById.begin(); it != ctx->guildById.end(); ++it)
        if (it->second == g && !(it->first == g->id)) {
            ctx->guildById.erase(it);
            // The erase invalidates the iterator, so the loop has to stop here. One stale link is
            // the most there can be, because every relabelling passes through here.
            break;
        }
    ctx->guildById[g->id] = g;
}

// Grows the table on demand: index 5 in an empty table makes six entries, of which only entry 5
// gets a record. Growth moves the owning pointers but not the records, so the raw pointers in
// guildById stay good.
Guild* Slot(GuildCliContext* ctx, uint32_t index) {
    if (ctx->guilds.size() < size_t(index) + 1) ctx->guilds.resize(size_t(index) + 1);
    auto& slot = ctx->guilds[index];
    if (!slot) {
        slot.reset(new Guild{});
        slot->region = kGuildRegionNone;
    }
    return slot.get();
}

// Expects id and index to be set already, since both are used for linking and for hostIndex.
void Finish(GuildCliContext* ctx, Guild* g, uint32_t flags) {
    if (flags & 1) g->flags |= kGuildMessageFlag;
    if (flags & 2) g->flags |= kGuildHost;
    HashGuild(ctx, g);
    if (g->flags & kGuildHost) ctx->hostIndex = g->index;
}

} // namespace

void* GuildCliContextCreate() { return new GuildCliContext{}; }

// The reset runs while the context is still whole, because it broadcasts that the alliance is
// emptied.
void GuildCliContextDestroy(void* context) {
    auto* ctx = static_cast<GuildCliContext*>(context);
    if (!ctx) return;
    GuildCliContextReset(ctx);
    delete ctx;
}

GuildCliContext* GuildCliCtx() { return SvcGet<GuildCliContext>(PropSlotGuild); }

// Returns the context to its starting state. The lookup maps hold plain pointers into the tables,
// so each is cleared before the table that owns its records.
void GuildCliContextReset(GuildCliContext* ctx) {
    ctx->ownName[0] = 0;
    ctx->infoReady = 0;
    ctx->ownIndex = 0;
    ctx->mapRequestValue = 0;
    ctx->ownRank = 0;
    ctx->hallMap = kGuildNoMap;
    ctx->motd[0] = 0;
    ctx->motdAuthor[0] = 0;
    ctx->ownId = GuildId{};
    GuildAllianceClear(ctx);
    ctx->history.clear();
    ctx->guildById.clear();
    ctx->guilds.clear();
    ctx->invitations.clear();
    // Slot 0 stays empty for good, because GuildInvitationFind answers 0 for no match.
    ctx->invitations.resize(1);
    ctx->inviteFree.clear();
    std::fill(std::begin(ctx->inviteCounts), std::end(ctx->inviteCounts), 0u);
    ctx->memberByName.clear();
    ctx->roster.clear();
    ctx->roster.resize(1);
    ctx->rosterFree.clear();
    ctx->memberCount = 0;
    std::fill(std::begin(ctx->rankCounts), std::end(ctx->rankCounts), 0u);
    ctx->pending.reset();
}

// Short description of a guild. For an id already at this index, region, figure1, figure3 and the
// kGuildFull flag survive from an earlier full description; only figure2 and the message and host
// flags start afresh.
Guild* GuildTableSetGuild(GuildCliContext* ctx, uint32_t index, const GuildId& id, const wchar_t* name,
                          const wchar_t* tag, uint32_t stateValue, const GuildTabard& tabard, uint32_t faction,
                          uint32_t points, uint32_t flags) {
    // Must be read before Slot, which creates the record and would make every index look occupied.
    const bool existed = index < ctx->guilds.size() && ctx->guilds[index];
    Guild* g = Slot(ctx, index);
    if (existed && g->id != id) {
        // The index now names another guild.
        g->region = kGuildRegionNone;
        // Also drops kGuildFull, since the full details belonged to the previous guild.
        g->flags = 0;
        g->figure3 = 0;
        g->figure1 = 0;
    }
    g->id = id;
    g->index = index;
    g->stateValue = stateValue;
    g->faction = faction;
    g->factionPoints = points;
    g->tabard = tabard;
    SvcCopyText(g->name, 32, name);
    SvcCopyText(g->tag, 5, tag);
    g->figure2 = 0;
    g->flags &= ~(kGuildMessageFlag | kGuildHost);
    Finish(ctx, g, flags);
    return g;
}

// Full description: every figure is supplied, so nothing of an earlier record needs keeping and
// the flags are assigned outright.
Guild* GuildTableSetGuildFull(GuildCliContext* ctx, uint32_t index, const GuildId& id, const wchar_t* name,
                              const wchar_t* tag, uint32_t stateValue, uint32_t region, const GuildTabard& tabard,
                              uint32_t faction, uint32_t points, uint32_t figure2, uint32_t figure1, uint32_t figure3,
                              uint32_t flags) {
    Guild* g = Slot(ctx, index);
    g->flags = kGuildFull;
    g->id = id;
    g->index = index;
    g->figure3 = figure3;
    g->stateValue = stateValue;
    SvcCopyText(g->name, 32, name);
    g->figure1 = figure1;
    g->faction = faction;
    g->factionPoints = points;
    g->figure2 = figure2;
    SvcCopyText(g->tag, 5, tag);
    g->tabard = tabard;
    g->region = region;
    Finish(ctx, g, flags);
    return g;
}

Guild* GuildTableGet(GuildCliContext* ctx, uint32_t index) {
    return index < ctx->guilds.size() ? ctx->guilds[index].get() : nullptr;
}

// ---- Alliance ------------------------------------------------------------------------------

static GuildAllianceEntry* Hashed(GuildCliContext* ctx, const GuildId& id) {
    for (auto& e : ctx->alliance)
        if (e->id == id) return e.get();
    return nullptr;
}

// An id is listed at most once, so an entry already there is removed, with its broadcast, before
// the new one goes in.
void GuildAllianceAdd(GuildCliContext* ctx, uint32_t index, const GuildId& id, uint32_t value, uint32_t kind) {
    if (GuildAllianceEntry* old = Hashed(ctx, id)) GuildAllianceRemove(ctx, old);
    std::unique_ptr<GuildAllianceEntry> e(new GuildAllianceEntry{index, value, kind, id});
    GuildAllianceEntry* p = e.get();
    // Kind 3 goes to the front, where GuildAllianceLeaderIndex and GuildAllianceFaction look for
    // it. The separate own entry is announced as removed while a kind 3 entry is listed;
    // GuildAllianceRemove announces it again when that entry leaves.
    if (kind == 3) {
        if (ctx->own) BroadcastWord(kUiGuildAllianceRemoved, ctx->own->index);
        ctx->alliance.insert(ctx->alliance.begin(), std::move(e));
    } else {
        ctx->alliance.push_back(std::move(e));
    }
    const void* r[1] = {p};
    Broadcast(kUiGuildAllianceAdded, r);
}

void GuildAllianceRemove(GuildCliContext* ctx, GuildAllianceEntry* entry) {
    // Matches by address, so an entry not in the list, such as the own one, changes nothing and
    // sends nothing.
    auto it = std::find_if(ctx->alliance.begin(), ctx->alliance.end(),
                           [entry](const std::unique_ptr<GuildAllianceEntry>& e) { return e.get() == entry; });
    if (it == ctx->alliance.end()) return;
    // Ownership is taken out of the list first, because index and kind are still read after the
    // erase.
    std::unique_ptr<GuildAllianceEntry> gone = std::move(*it);
    ctx->alliance.erase(it);
    BroadcastWord(kUiGuildAllianceRemoved, gone->index);
    if (gone->kind == 3 && ctx->own) {
        const void* r[1] = {ctx->own.get()};
        Broadcast(kUiGuildAllianceAdded, r);
    }
}

// Unlike GuildAllianceClear this keeps the own entry and announces it again after the list is
// emptied.
void GuildAllianceDissolve(GuildCliContext* ctx) {
    ctx->alliance.clear();
    Broadcast(kUiGuildAllianceEmptied, nullptr);
    if (ctx->own) {
        const void* r[1] = {ctx->own.get()};
        Broadcast(kUiGuildAllianceAdded, r);
    }
}

void GuildAllianceClear(GuildCliContext* ctx) {
    ctx->alliance.clear();
    ctx->own.reset();
    Broadcast(kUiGuildAllianceEmptied, nullptr);
}

// Index 0 leaves no own entry. The new one gets kind 3, so a guild without an alliance is shown as
// its own leader; nothing is broadcast here.
void GuildAllianceSetOwn(GuildCliContext* ctx, uint32_t index) {
    ctx->own.reset();
    if (!index) return;
    Guild* g = GuildTableGet(ctx, index);
    if (!g) return; // the caller checked that the guild is described
    ctx->own.reset(new GuildAllianceEntry{index, 0, 3, g->id});
}

// The own guild can stand both in the list and in the separate own entry, so both are updated.
// Returns 0 when neither has the id.
int GuildAllianceSetIndex(GuildCliContext* ctx, const GuildId& id, uint32_t index) {
    int matched = 0;
    if (GuildAllianceEntry* e = Hashed(ctx, id)) {
        e->index = index;
        matched = 1;
    }
    if (ctx->own && ctx->own->id == id) {
        ctx->own->index = index;
        matched = 1;
    }
    return matched;
}

GuildAllianceEntry* GuildAllianceFind(GuildCliContext* ctx, const GuildId& id) {
    if (GuildAllianceEntry* e = Hashed(ctx, id)) return e;
    return ctx->own && ctx->own->id == id ? ctx->own.get() : nullptr;
}

GuildAllianceEntry* GuildAllianceFindByIndex(GuildCliContext* ctx, uint32_t index) {
    for (auto& e : ctx->alliance)
        if (e->index == index) return e.get();
    return ctx->own && ctx->own->index == index ? ctx->own.get() : nullptr;
}

// Falls back to the own guild when the front entry is not of kind 3, and to 0 when there is no own
// entry either.
uint32_t GuildAllianceLeaderIndex(GuildCliContext* ctx) {
    if (!ctx->alliance.empty() && ctx->alliance.front()->kind == 3) return ctx->alliance.front()->index;
    return ctx->own ? ctx->own->index : 0;
}

void GuildAllianceFaction(GuildCliContext* ctx, uint32_t* faction, uint32_t* points) {
    *faction = kGuildFactionNone;
    *points = 0;
    // Without an alliance the own guild's faction and points are the answer; if it is not in the
    // table, the none values stand.
    if (ctx->alliance.empty()) {
        if (!ctx->own) return;
        if (Guild* g = GuildTableGet(ctx, ctx->own->index)) {
            *faction = g->faction;
            *points = g->factionPoints;
        }
        return;
    }
    if (Guild* first = GuildTableGet(ctx, ctx->alliance.front()->index)) *faction = first->faction;
    // Sums only entries of kind 2 and up that share the front guild's faction. With a front guild
    // of faction 1 and 100 points, a kind 2 guild of faction 1 with 50 and a kind 1 guild of
    // faction 1 with 20, the result is 150.
    for (auto& e : ctx->alliance) {
        if (e->kind < 2) continue;
        Guild* g = GuildTableGet(ctx, e->index);
        if (g && g->faction == *faction) *points += g->factionPoints;
    }
}

// ---- Held locations --------------------------------------------------------------------------

void GuildHeldLocationClose(GuildCliContext* ctx, uint32_t closing, uint32_t mapValue) {
    ctx->heldClosing = closing;
    ctx->heldMapValue = mapValue;
    ctx->heldComplete = 1;
    // GuildHeldLocationFind searches by halving, so it needs this order by key; entries added
    // later would break it until the next close.
    std::sort(ctx->held.begin(), ctx->held.end(),
              [](const GuildHeldLocation& a, const GuildHeldLocation& b) { return a.key < b.key; });
    Broadcast(kUiGuildHeldComplete, nullptr);
}

// The result points into the list itself, so it must not be kept across a change or sort of the
// list.
GuildHeldLocation* GuildHeldLocationFind(GuildCliContext* ctx, uint32_t key) {
    auto it = std::lower_bound(ctx->held.begin(), ctx->held.end(), key,
                               [](const GuildHeldLocation& a, uint32_t k) { return a.key < k; });
    return it != ctx->held.end() && it->key == key ? &*it : nullptr;
}

// ---- Invitations -----------------------------------------------------------------------------

uint32_t GuildInvitationFind(GuildCliContext* ctx, const GuildId& id, uint32_t kind) {
    // Starts at 1, and skips slots emptied by a removal.
    for (uint32_t s = 1; s < ctx->invitations.size(); ++s) {
        const GuildInvitation* inv = ctx->invitations[s].get();
        if (inv && inv->kind == kind && inv->id == id) return s;
    }
    return 0;
}

void GuildInvitationRemove(GuildCliContext* ctx, uint32_t slot) {
    if (slot == 0 || slot >= ctx->invitations.size() || !ctx->invitations[slot]) return;
    // The kind is read from the invitation, so the count has to drop before the slot is emptied.
    --ctx->inviteCounts[ctx->invitations[slot]->kind];
    ctx->invitations[slot].reset();
    // The slot is queued for reuse instead of erased, so the numbers of the other invitations
    // don't shift.
    ctx->inviteFree.push_back(slot);
    BroadcastWord(kUiGuildInvitationRemoved, slot);
}

void GuildInvitationRemoveKind(GuildCliContext* ctx, uint32_t kind) {
    // Removing inside the loop is fine because a removal empties a slot and never shortens the
    // table.
    for (uint32_t s = 1; s < ctx->invitations.size(); ++s)
        if (ctx->invitations[s] && ctx->invitations[s]->kind == kind) GuildInvitationRemove(ctx, s);
}

// Silent counterpart of GuildInvitationRemoveKind: the slots are freed the same way but no removal
// is broadcast.
void GuildInvitationDropKind(GuildCliContext* ctx, uint32_t kind) {
    for (uint32_t s = 1; s < ctx->invitations.size(); ++s)
        if (ctx->invitations[s] && ctx->invitations[s]->kind == kind) {
            ctx->invitations[s].reset();
            ctx->inviteFree.push_back(s);
        }
    // The count is zeroed in one step, and only for a kind that lies inside the array.
    if (kind < kGuildInviteKinds) ctx->inviteCounts[kind] = 0;
}

// ---- Roster ----------------------------------------------------------------------------------

GuildMemberRecord* GuildRosterFind(GuildCliContext* ctx, const wchar_t* name) {
    auto it = ctx->memberByName.find(name);
    return it == ctx->memberByName.end() ? nullptr : it->second;
}

// The member must be a live roster record; the pointer is dead once this returns.
void GuildRosterRemove(GuildCliContext* ctx, GuildMemberRecord* member) {
    // Copied because the broadcast needs the slot after the record is gone.
    const uint32_t slot = member->slot;
    ctx->rosterFree.push_back(slot);
    --ctx->memberCount;
    --ctx->rankCounts[member->rank];
    ctx->memberByName.erase(member->name);
    // Frees the record, so it comes after the rank and name have been used to adjust the count and
    // unlink the name.
    ctx->roster[slot].reset();
    BroadcastWord(kUiGuildMemberRemoved, slot);
}
