// PyCliSearch: the party search: the server's entries, the links between the own entry and
// the others (messages 477-482, 484), the requests 177-181 and the queries.
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Party/PyCliContext.h"
#include "Engine/Frames/FrApi.h"

namespace {

// Keeps a local table of party search entries in step with server messages and sends the search
// requests. Entries sit in a vector at the position of their id, with empty slots for unknown ids.
// Two bit sets, also indexed by entry id, hold the links leading out from and in to the own entry,
// so they mean something only relative to ownEntry. The message handlers update this state and
// then broadcast a notice, while the requests test the local state and send without changing it.
struct In479 {
    uint32_t code, id, mapWord, c, d, e, category, b;
    wchar_t text[32];
    wchar_t name[20];
    uint32_t f, g, h, i;
};
// Eight words, 32 and 20 two-byte characters and four words make 152 bytes. The handler reads the
// raw record through this struct, so the field order and the lack of padding must stay.
static_assert(sizeof(In479) == 32 + 64 + 40 + 16, "message 479 record");

PartyCliSearch& Search() { return PyCtx()->search; }
const uint32_t* Words(const void* record) { return static_cast<const uint32_t*>(record); }

// An id past the table and an empty slot both give null, so callers need no bounds test of their
// own.
PartySearchEntry* Entry(uint32_t id) {
    auto& e = Search().entries;
    return id < e.size() ? e[id].get() : nullptr;
}

void Note1(uint32_t code, uint32_t value) {
    uint32_t out[1] = {value};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(out), 0);
}
// The mask tells receivers what changed: 1 for valueD and valueE, 2 for valueB, 4 for the
// category, and 0 when a whole record replaced the entry. The pair lives on the stack and is valid
// only during the broadcast.
void NoteChanged(PartySearchEntry* entry, uint32_t mask) {
    struct {
        const PartySearchEntry* entry;
        uint32_t mask;
    } out{entry, mask};
    FrameBroadcast(kUiSearchEntryChanged, reinterpret_cast<intptr_t>(&out), 0);
}

void SetBit(BitArray& set, uint32_t bit, uint32_t on) { set.SetBits(bit, 1, on); }

} // namespace

// Swapping with an empty temporary frees the table's storage along with the entries, where clear()
// could keep the capacity. Entry pointers handed out earlier are dead afterwards.
void PySearchReset(PartyCliSearch* s) { std::vector<std::unique_ptr<PartySearchEntry>>().swap(s->entries); }

// Both ends must be known entries. A link is recorded under the id of its other end, and one that
// does not touch the own entry changes nothing and raises no notice.
int PySearchOnLink(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t from = r[1], to = r[2];
    if (!Entry(from) || !Entry(to)) return 1;
    PartyCliSearch& s = Search();
    if (from == s.ownEntry) {
        SetBit(s.outgoing, to, 1);
        Note1(kUiSearchOutgoingLink, to);
    } else if (to == s.ownEntry) {
        SetBit(s.incoming, from, 1);
        Note1(kUiSearchIncomingLink, from);
    }
    return 1;
}

int PySearchOnUnlink(const void* record, void*) {
    const uint32_t* r = Words(record);
    const uint32_t from = r[1], to = r[2];
    if (!Entry(from) || !Entry(to)) return 1;
    PartyCliSearch& s = Search();
    // Stays 0 if neither end is the own entry; the notice goes out in that case too.
    uint32_t report = 0;
    if (from == s.ownEntry) {
        SetBit(s.outgoing, to, 0);
        report = to;
    } else if (to == s.ownEntry) {
        SetBit(s.incoming, from, 0);
        report = from;
    }
    Note1(kUiSearchLinkRemoved, report);
    return 1;
}

int PySearchOnEntry(const void* record, void*) {
    const auto* r = static_cast<const In479*>(record);
    auto& entries = Search().entries;
    // Grows the table just enough: id 5 with three slots resizes it to 6. Widening before adding 1
    // keeps the largest 32-bit id from wrapping to 0 where size_t is 64 bits. The entries are held
    // by pointer, so growth does not move them.
    if (entries.size() <= r->id) entries.resize(size_t(r->id) + 1);
    const bool fresh = !entries[r->id];
    // A known entry is overwritten in place, so pointers to it stay good and receivers hear of a
    // change, not an addition.
    if (fresh) entries[r->id] = std::make_unique<PartySearchEntry>();
    PartySearchEntry* e = entries[r->id].get();
    e->id = r->id;
    e->category = r->category;
    e->valueB = r->b;
    e->mapWord = r->mapWord;
    e->valueC = r->c;
    e->valueD = r->d;
    e->valueE = r->e;
    SvcCopyText(e->text, 32, r->text);
    SvcCopyText(e->name, 20, r->name);
    e->valueF = r->f;
    e->valueG = r->g;
    e->valueH = r->h;
    e->valueI = r->i;
    if (fresh) {
        const PartySearchEntry* out[1] = {e};
        FrameBroadcast(kUiSearchEntryAdded, reinterpret_cast<intptr_t>(out), 0);
    } else {
        NoteChanged(e, 0);
    }
    return 1;
}

int PySearchOnOwn(const void* record, void*) {
    const uint32_t id = Words(record)[1];
    PartyCliSearch& s = Search();
    s.ownEntry = id;
    // The old links belonged to the previous own entry, so both sets are emptied before the new id
    // is announced.
    s.outgoing.Clear();
    s.incoming.Clear();
    Note1(kUiSearchOwnEntry, id);
    return 1;
}

// Links go first, so the link notice is sent while the entry can still be looked up; the entry
// notice follows once the slot is empty. Links are cleared even for an id that has no entry.
int PySearchOnRemove(const void* record, void*) {
    const uint32_t id = Words(record)[1];
    PartyCliSearch& s = Search();
    // One test for both sets gives a single link notice even when the id is linked in both
    // directions.
    if (s.outgoing.Test(id) || s.incoming.Test(id)) {
        if (s.outgoing.Test(id)) SetBit(s.outgoing, id, 0);
        if (s.incoming.Test(id)) SetBit(s.incoming, id, 0);
        Note1(kUiSearchLinkRemoved, id);
    }
    if (!Entry(id)) {
        SvcLogDropped("PartySearchRemove", id, "no such entry");
        return 1;
    }
    // The slot is emptied, not erased, because erasing would shift later entries away from their
    // ids.
    s.entries[id].reset();
    Note1(kUiSearchEntryRemoved, id);
    return 1;
}

int PySearchOnValues(const void* record, void*) {
    const uint32_t* r = Words(record);
    // An id past the table is logged, while an empty slot within it is passed over silently below.
    if (r[1] >= Search().entries.size()) {
        SvcLogDropped("PartySearchValues", r[1], "entry id beyond the table");
        return 1;
    }
    PartySearchEntry* e = Entry(r[1]);
    if (!e) return 1;
    e->valueD = r[2];
    e->valueE = r[3];
    // Sent even when both values are the same as before, unlike the category handler, which
    // compares first.
    NoteChanged(e, 1);
    return 1;
}

int PySearchOnCategory(const void* record, void*) {
    const uint32_t* r = Words(record);
    if (r[1] >= Search().entries.size()) {
        SvcLogDropped("PartySearchCategory", r[1], "entry id beyond the table");
        return 1;
    }
    PartySearchEntry* e = Entry(r[1]);
    if (!e) return 1;
    // Collects only real differences: a new category alone gives 4, a new valueB as well gives 6,
    // and no change sends no notice.
    uint32_t mask = 0;
    if (e->category != r[2]) {
        e->category = r[2];
        mask |= 4;
    }
    if (e->valueB != r[3]) {
        e->valueB = r[3];
        mask |= 2;
    }
    if (mask) NoteChanged(e, mask);
    return 1;
}

// ---- Requests and queries ------------------------------------------------------------------------

int PartyCliPostSearchEntry(uint32_t category, const wchar_t* text, uint32_t entry) {
    // An unknown entry id is replaced by 0 and the request goes on; it is not refused.
    if (!Entry(entry)) entry = 0;
    if (!PartyCliIsLeader()) return 0;
    struct {
        uint32_t code;
        uint32_t category;
        wchar_t text[32];
        uint32_t entry;
    } r{177, category, {}, entry};
    static_assert(sizeof r == 76, "message 177");
    SvcCopyText(r.text, 32, text ? text : L"");
    return SvcSend(sizeof r, &r);
}

// Only sends; the local entry stays until PySearchOnRemove handles a message for it.
int PartyCliRemoveSearchEntry() {
    if (!PartyCliIsLeader()) return 0;
    const uint32_t code = 178;
    return SvcSend(4, &code);
}

// Needs a locally known entry but, unlike posting, no leadership. The same holds for request 180.
int PartyCliSearchRequest179(uint32_t entry) {
    if (!Entry(entry)) return 0;
    const uint32_t r[2] = {179, entry};
    return SvcSend(sizeof r, r);
}

int PartyCliSearchRequest180(uint32_t entry) {
    if (!Entry(entry)) return 0;
    const uint32_t r[2] = {180, entry};
    return SvcSend(sizeof r, r);
}

int PartyCliSetSearchCategory(uint32_t category) {
    // An own id of 0 is taken as having no entry whose category could be set.
    if (Search().ownEntry == 0) return 0;
    const uint32_t r[2] = {181, category};
    return SvcSend(sizeof r, r);
}

uint32_t PartyCliGetOwnSearchEntryId() { return Search().ownEntry; }
const PartySearchEntry* PartyCliGetSearchEntry(uint32_t id) { return Entry(id); }

// Begin with a cursor of 0; empty slots are skipped, and the cursor ends at the table size.
// Entries come in rising id order, since the position is the id.
const PartySearchEntry* PartyCliNextSearchEntry(uint32_t* cursor) {
    auto& e = Search().entries;
    for (uint32_t i = *cursor; i < e.size(); ++i)
        if (e[i]) {
            *cursor = i + 1;
            return e[i].get();
        }
    *cursor = uint32_t(e.size());
    return nullptr;
}

// The id names the other entry; the own entry is the implied source here and the implied target in
// the query below.
uint32_t PartyCliSearchHasOutgoingLink(uint32_t id) { return Search().outgoing.Test(id) ? 1 : 0; }
uint32_t PartyCliSearchHasIncomingLink(uint32_t id) { return Search().incoming.Test(id) ? 1 : 0; }
