// MsCliTourn: automated tournaments (messages 372-382, request 157, the notice).
#include "Client/Svc/Mission/MsCliTourn.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstStore.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstring>

namespace {

// Unpacked records.
struct In374 {
    uint32_t code;
    // The array counts from zero while message fields count from one, so field 1, the slot id, is
    // f[0].
    uint32_t f[23]; // message fields 1 to 23
};
static_assert(sizeof(In374) == 96, "message 374 record");
struct In378 {
    uint32_t code;
    uint32_t slot;
    uint32_t value;
    uint32_t state;
    wchar_t name[64];
};
static_assert(sizeof(In378) == 16 + 128, "message 378 record");
struct In381 {
    uint32_t code;
    uint32_t field1;
    wchar_t name[64];
    wchar_t tag[6];
    uint32_t field4;
    uint32_t fields5to14[10];
    uint32_t field15;
    uint32_t field16;
    uint32_t fields17to19[3];
    uint32_t field20;
};
static_assert(sizeof(In381) == 8 + 128 + 12 + 4 + 40 + 8 + 12 + 4, "message 381 record");
struct In382 {
    uint32_t code;
    uint32_t slot;
    uint32_t bracket;
    uint32_t version;
};

// These two ages steer MissionCliRequestBracket: below the first no request is sent, above the
// second the known version is no longer named.
constexpr uint32_t kBracketFreshMs = 2000;
constexpr uint32_t kBracketStaleMs = 60000;
constexpr uint32_t kNoticeShown = 1u << 1;

MissionCliContext* Ctx() { return MsCliCtx(); }
// The two pointers are equal at rest and differ only between the begin and end of a list. While
// equal, slot messages change the shown table directly.
bool Receiving(const MissionCliContext* ctx) { return ctx->tournShown != ctx->tournFilling; }

// Gives null both for a number past the end and for a gap left by a removed slot, so callers need
// one test only.
MsCliTournSlot* SlotOf(MsCliTournTable* table, uint32_t slot) {
    return slot < table->slots.size() ? table->slots[slot].get() : nullptr;
}

// Destroys the slots with their brackets and results, so pointers the queries handed out from this
// table become invalid.
void EmptyTable(MsCliTournTable* table) {
    table->slots.clear();
    table->count = 0;
}

void BroadcastRegistrations() { FrameBroadcast(kUiTournamentChanged, 0, 0); }

// The change step: only while no list is being received.
void ChangeStep() {
    // A list brings many slots that are not shown yet; the broadcast is held back until
    // MsCliOnTournListEnd has switched tables and calls this once.
    if (!Receiving(Ctx())) FrameBroadcast(kUiTournamentSlotChanged, 0, 0);
}

// Removes the first registration of the slot (with that value unless it is 0): 1 when one
// was removed.
int RemoveRegistration(uint32_t slot, uint32_t value) {
    auto& regs = Ctx()->tournRegistrations;
    for (size_t i = 0; i < regs.size(); ++i) {
        if (regs[i]->slot != slot || (value != 0 && regs[i]->value != value)) continue;
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B.
        regs[i] = std::move(regs.back());
        regs.pop_back();
        return 1;
    }
    return 0;
}

MsCliTournRegistration* FindRegistration(uint32_t slot) {
    for (auto& r : Ctx()->tournRegistrations)
        if (r->slot == slot) return r.get();
    return nullptr;
}

std::unique_ptr<MsCliTournSlot> BuildSlot(const In374* r) {
    auto s = std::make_unique<MsCliTournSlot>();
    // Subtracts one so that the calls below can use the message's own field numbers.
    auto f = [r](uint32_t n) { return r->f[n - 1]; }; // message field n
    s->slot = f(1);
    s->kind = f(2);
    s->nameText = f(3);
    s->value4 = f(4);
    for (uint32_t i = 0; i < 3; ++i) s->values6[i] = f(6 + i);
    for (uint32_t i = 0; i < 5; ++i) s->schedule[i] = f(9 + i);
    for (uint32_t i = 0; i < 5; ++i) s->values16[i] = f(14 + i);
    s->value19 = f(19);
    // The two fields are stored in reverse order: field 21 first, then field 20.
    s->pair[0] = f(21);
    s->pair[1] = f(20);
    s->value22 = f(22);
    s->noticeType = f(23);
    // Field 5 counts seconds back from now: at time 1000 a value of 30 gives a start of 970. The
    // stored time stays fixed while the clock runs on.
    s->startTime = TimeGetSeconds() - f(5);
    // Built last because it copies members set above; schedule[2] and schedule[4] are fields 11
    // and 13, and pair[1] is field 20.
    s->event = MissionCliEventRecord{s->nameText, s->schedule[2], s->schedule[4], s->pair[1]};
    return s;
}

// Declared early because the message handlers call it before its definition at the end.
void TournNotice();

} // namespace

// ---- Queries ------------------------------------------------------------------------------------

const MsCliTournSlot* MissionCliTournFindEvent(uint32_t slot) { return SlotOf(Ctx()->tournShown, slot); }

const MissionCliEventRecord* MissionCliGetEventRecord(uint32_t eventKey) {
    // The event key is the slot number, but key 0 gives null even when slot 0 is filled.
    const MsCliTournSlot* s = eventKey ? SlotOf(Ctx()->tournShown, eventKey) : nullptr;
    return s ? &s->event : nullptr;
}

// Start with a cursor of 0 and call until null. With slots 0 and 3 filled, it returns slot 0 and
// cursor 1, then slot 3 and cursor 4, then null. Gaps are skipped.
const MsCliTournSlot* MissionCliNextTournamentSlot(uint32_t* cursor) {
    const MsCliTournTable* t = Ctx()->tournShown;
    for (uint32_t i = *cursor; i < t->slots.size(); ++i)
        if (t->slots[i]) {
            *cursor = i + 1;
            return t->slots[i].get();
        }
    *cursor = uint32_t(t->slots.size());
    return nullptr;
}

// Counts filled slots, not the length of the table, so it must not be used as a bound for slot
// numbers: slots 0 and 3 give 2.
uint32_t MissionCliGetTournamentSlotCount() { return Ctx()->tournShown->count; }

namespace {
const MsCliTournBracket* ShownBracket(uint32_t slot, uint32_t bracket) {
    const MsCliTournSlot* s = SlotOf(Ctx()->tournShown, slot);
    // A bracket number can be in range and still have no bracket, because the vector is widened to
    // reach higher numbers; the result is null then too.
    if (!s || bracket >= s->brackets.size()) return nullptr;
    return s->brackets[bracket].get();
}
} // namespace

const MsCliTournResult* MissionCliGetBracketEntry(uint32_t slot, uint32_t bracket, uint32_t n) {
    const MsCliTournBracket* b = ShownBracket(slot, bracket);
    return b && n < b->results.size() ? b->results[n].get() : nullptr;
}

uint32_t MissionCliGetBracketSize(uint32_t slot, uint32_t bracket) {
    const MsCliTournBracket* b = ShownBracket(slot, bracket);
    return b ? uint32_t(b->results.size()) : 0;
}

// The result 0 stands for no registration, and a registration whose value is 0 looks the same.
uint32_t MissionCliTournGetRegistration(uint32_t slot) {
    const MsCliTournRegistration* r = FindRegistration(slot);
    return r ? r->value : 0;
}

const wchar_t* MissionCliTournScheduleText(const MsCliTournSlot* slot) {
    return ConstTournamentFormatLine({slot->schedule[2], slot->schedule[3], slot->schedule[4]});
}

int MissionCliRequestBracket(uint32_t slot, uint32_t bracket) {
    MsCliTournSlot* s = SlotOf(Ctx()->tournShown, slot);
    if (!s) return 0;
    // The number becomes a vector size further down, so it is limited before anything is
    // allocated.
    if (bracket >= kMsCliTournBracketMax) {
        SvcLogDropped("MissionRequestBracket", bracket, "bracket number above the cap");
        return 0;
    }
    const uint32_t now = TimeGetMs();
    MsCliTournBracket* b = bracket < s->brackets.size() ? s->brackets[bracket].get() : nullptr;
    uint32_t version = 0;
    if (b) {
        // Unsigned subtraction gives the right age even when the millisecond counter has wrapped
        // since the stamp.
        const uint32_t age = now - b->time;
        if (age < kBracketFreshMs) return 0;
        // At an age of 1999 ms nothing is sent, from 2000 to 60000 the request carries the stored
        // version, and from 60001 it carries 0, as for a bracket not held at all.
        version = age > kBracketStaleMs ? 0 : b->version;
    }
    const uint32_t record[4] = {157, slot, bracket, version};
    // A failed send returns before the bracket is created or stamped, so the next call may try
    // again at once.
    if (!SvcSend(sizeof record, record)) return 0;
    if (!b) {
        // Kept (empty) so that a second request within the 2 s sends nothing either.
        if (s->brackets.size() <= bracket) s->brackets.resize(size_t(bracket) + 1);
        s->brackets[bracket] = std::make_unique<MsCliTournBracket>();
        b = s->brackets[bracket].get();
        b->version = 0;
    }
    // Stamps the request time; results already held stay readable until an answer replaces them.
    // MsCliOnTournBracket stamps the time again on arrival, which restarts the 2 seconds.
    b->time = now;
    return 1;
}

void MissionCliTournUpdate() { TournNotice(); }

// ---- List messages ------------------------------------------------------------------------------

int MsCliOnTournListBegin(const void*, void*) {
    MissionCliContext* ctx = Ctx();
    if (Receiving(ctx)) {
        SvcLogDropped("MissionTournListBegin", 372, "a list is already being received");
        return 1;
    }
    // The new list is built in the table not on show, so queries keep answering from the old one
    // until the end message.
    ctx->tournFilling = ctx->tournShown == &ctx->tournTables[0] ? &ctx->tournTables[1] : &ctx->tournTables[0];
    EmptyTable(ctx->tournFilling);
    // Registrations have no second table: they are emptied here and the ones that follow are
    // visible to queries at once.
    ctx->tournRegistrations.clear();
    return 1;
}

int MsCliOnTournListEnd(const void*, void*) {
    MissionCliContext* ctx = Ctx();
    if (!Receiving(ctx)) {
        SvcLogDropped("MissionTournListEnd", 373, "no list is being received");
        return 1;
    }
    // The old table is emptied while the pointer still leads to it. The switch then makes both
    // pointers equal, which has to happen before ChangeStep and TournNotice, since both do nothing
    // while a list is being received.
    EmptyTable(ctx->tournShown);
    ctx->tournShown = ctx->tournFilling;
    FrameBroadcast(kUiTournamentChanged, 0, 0);
    ChangeStep();
    TournNotice();
    return 1;
}

int MsCliOnTournSlot(const void* record, void*) {
    const auto* r = static_cast<const In374*>(record);
    const uint32_t id = r->f[0];
    // The id sets the size of the slot vector, so the cap limits how much one message can
    // allocate. A dropped message still returns 1.
    if (id >= kMsCliTournSlotMax) {
        SvcLogDropped("MissionTournSlot", id, "slot id above the cap");
        return 1;
    }
    MsCliTournTable* t = Ctx()->tournFilling;
    if (t->slots.size() <= id) t->slots.resize(size_t(id) + 1);
    // Tested before the assignment: a message for a slot that is already filled replaces it and
    // must not count twice.
    if (!t->slots[id]) ++t->count;
    t->slots[id] = BuildSlot(r);
    ChangeStep();
    TournNotice();
    return 1;
}

int MsCliOnTournSlotReplace(const void* record, void*) {
    const auto* r = static_cast<const In374*>(record);
    const uint32_t id = r->f[0];
    MsCliTournTable* t = Ctx()->tournFilling;
    // Unlike MsCliOnTournSlot this only accepts a slot that is already there, so neither the table
    // size nor the count changes.
    if (!SlotOf(t, id)) {
        SvcLogDropped("MissionTournSlotReplace", id, "no such slot");
        return 1;
    }
    // The old slot goes with all its brackets; the new one starts without any until results arrive
    // again.
    t->slots[id] = BuildSlot(r);
    ChangeStep();
    TournNotice();
    return 1;
}

int MsCliOnTournSlotRemove(const void* record, void*) {
    const uint32_t id = static_cast<const uint32_t*>(record)[1];
    MsCliTournTable* t = Ctx()->tournFilling;
    if (!SlotOf(t, id)) {
        SvcLogDropped("MissionTournSlotRemove", id, "no such slot");
        return 1;
    }
    // The value 0 matches any registration of the slot; only the first one found is removed.
    RemoveRegistration(id, 0);
    // The entry is emptied but not erased, because slot ids are positions in the vector and
    // erasing would shift the later ones.
    t->slots[id].reset();
    --t->count;
    ChangeStep();
    return 1;
}

int MsCliOnTournBracketsClear(const void* record, void*) {
    const uint32_t id = static_cast<const uint32_t*>(record)[1];
    // Works on the filling table, which outside a list is also the one on show.
    MsCliTournSlot* s = SlotOf(Ctx()->tournFilling, id);
    if (!s) {
        SvcLogDropped("MissionTournBracketsClear", id, "no such slot");
        return 1;
    }
    s->brackets.clear();
    RemoveRegistration(id, 0);
    ChangeStep();
    TournNotice();
    return 1;
}

// ---- Registrations ------------------------------------------------------------------------------

int MsCliOnTournRegister(const void* record, void*) {
    const auto* r = static_cast<const In378*>(record);
    auto& regs = Ctx()->tournRegistrations;
    // Checked before anything is allocated; a registration for a slot that already has one is
    // added as a further entry, and FindRegistration then returns the first.
    if (regs.size() >= kMsCliTournRegistrationMax) {
        SvcLogDropped("MissionTournRegister", r->slot, "table full");
        return 1;
    }
    auto reg = std::make_unique<MsCliTournRegistration>();
    reg->slot = r->slot;
    reg->value = r->value;
    reg->state = r->state;
    SvcCopyText(reg->name, 32, r->name);
    regs.push_back(std::move(reg));
    BroadcastRegistrations();
    TournNotice();
    return 1;
}

int MsCliOnTournUnregister(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    // The third word narrows the removal to one value, with 0 matching any. When nothing was
    // removed, no broadcast goes out.
    if (!RemoveRegistration(r[1], r[2])) return 1;
    BroadcastRegistrations();
    TournNotice();
    return 1;
}

int MsCliOnTournRegUpdate(const void* record, void*) {
    const auto* r = static_cast<const In378*>(record);
    // The slot alone selects the entry, since the value is among the things overwritten. An
    // unknown slot is ignored without a log line.
    MsCliTournRegistration* reg = FindRegistration(r->slot);
    if (!reg) return 1;
    reg->value = r->value;
    reg->state = r->state;
    SvcCopyText(reg->name, 32, r->name);
    BroadcastRegistrations();
    TournNotice();
    return 1;
}

// ---- Results ------------------------------------------------------------------------------------

int MsCliOnTournResult(const void* record, void*) {
    const auto* r = static_cast<const In381*>(record);
    // Results gather here one message at a time, in order, until MsCliOnTournBracket takes the
    // whole batch for its bracket.
    auto& pending = Ctx()->tournResults;
    if (pending.size() >= kMsCliTournResultMax) {
        SvcLogDropped("MissionTournResult", r->field1, "table full");
        return 1;
    }
    auto res = std::make_unique<MsCliTournResult>();
    res->field1 = r->field1;
    SvcCopyText(res->name, 32, r->name);
    SvcCopyText(res->tag, 5, r->tag);
    // 65535 is the message's mark for no value and becomes -1; other numbers pass unchanged.
    res->field4 = r->field4 == 65535 ? -1 : int32_t(r->field4);
    std::memcpy(res->fields5to14, r->fields5to14, sizeof res->fields5to14);
    res->field16 = r->field16;
    res->field15 = r->field15;
    std::memcpy(res->fields17to19, r->fields17to19, sizeof res->fields17to19);
    res->position = 0;
    res->field20 = r->field20;
    pending.push_back(std::move(res));
    return 1;
}

int MsCliOnTournBracket(const void* record, void*) {
    const auto* r = static_cast<const In382*>(record);
    MissionCliContext* ctx = Ctx();
    MsCliTournSlot* s = SlotOf(ctx->tournFilling, r->slot);
    if (!s) {
        // The batch belongs to this message even when it is refused; left in place, it would end
        // up in the next bracket.
        ctx->tournResults.clear();
        return 1;
    }
    if (r->bracket >= kMsCliTournBracketMax) {
        SvcLogDropped("MissionTournBracket", r->bracket, "bracket number above the cap");
        ctx->tournResults.clear();
        return 1;
    }
    // Widening to reach bracket 3 leaves empty entries below it, which the queries treat as
    // missing.
    if (s->brackets.size() <= r->bracket) s->brackets.resize(size_t(r->bracket) + 1);
    auto& b = s->brackets[r->bracket];
    if (!b) b = std::make_unique<MsCliTournBracket>();
    // Counts as a fresh answer, so MissionCliRequestBracket sends nothing for this bracket during
    // the next 2 seconds.
    b->time = TimeGetMs();
    b->version = r->version;
    b->results = std::move(ctx->tournResults);
    // A moved-from container has no guaranteed content, so it is cleared to be surely empty for
    // the next batch.
    ctx->tournResults.clear();
    // Positions follow arrival order and start at 1; the 0 set on receipt means not placed yet.
    for (size_t i = 0; i < b->results.size(); ++i) b->results[i]->position = uint32_t(i + 1);
    // The notice lives on the stack, so a receiver must copy what it needs and not keep the
    // pointer.
    MsCliBracketNotice notice{r->slot, r->bracket};
    FrameBroadcast(kUiTournamentBracket, reinterpret_cast<intptr_t>(&notice), 0);
    return 1;
}

// ---- Notice ---------------------------------------------------------------------------------------

namespace {

// States 1, 4 and 6 to 12 qualify; 0, 2, 3, 5 and anything above 12 do not.
bool StateQualifies(uint32_t state) {
    switch (state) {
    case 1: case 4: case 6: case 7: case 8: case 9: case 10: case 11: case 12: return true;
    default: return false;
    }
}

// Picks one tournament to announce: among the shown slots with a qualifying registration that fit
// the current map type, the one with the least time left. It runs after each relevant message and
// from MissionCliTournUpdate, so it may be called at any time and works everything out anew.
void TournNotice() {
    MissionCliContext* ctx = Ctx();
    if (Receiving(ctx) || ctx->tournShown->count == 0) return;
    const uint32_t mapType = MissionCliGetMapType();
    if (mapType != 4 && mapType != 15) return;
    const uint32_t now = TimeGetSeconds();
    uint32_t best = 0xFFFFFFFFu;
    MsCliTournNotice notice{};
    bool found = false;
    for (const auto& slotPtr : ctx->tournShown->slots) {
        const MsCliTournSlot* s = slotPtr.get();
        if (!s) continue;
        const MsCliTournRegistration* reg = FindRegistration(s->slot);
        if (!reg) continue;
        // Kind 1 needs map type 4 and kind 0 needs map type 15; a slot of another kind passes on
        // both.
        if (s->kind == 1 && mapType != 4) continue;
        if (s->kind == 0 && mapType != 15) continue;
        const uint32_t end = s->startTime + s->values6[2];
        // The signed test turns a passed end into 0 instead of a huge unsigned number. With start
        // 1000 and length 300, time 1250 leaves 50 and time 1400 leaves 0.
        const uint32_t left = int32_t(end - now) > 0 ? end - now : 0;
        // The strict comparison keeps the earlier slot when two have equal time left.
        if (left >= best || !StateQualifies(reg->state)) continue;
        if (s->noticeType < 1 || s->noticeType > 3) continue;
        // Set only after all tests have passed, so a slot that cannot be announced never hides a
        // later one with more time.
        best = left;
        found = true;
        const uint32_t n1 = s->schedule[2], n2 = s->schedule[4];
        const CodedString name = TextEncode(s->nameText);
        const CodedString schedule = MissionCliTournScheduleText(s);
        if (s->noticeType == 2) {
            TextId id;
            // State 1 is decided before the party is looked at, so its text and icon do not depend
            // on the party.
            if (reg->state == 1) {
                id = 63053;
                notice.icon = 4;
            } else if (PartyCliIsEventEngaged()) {
                id = 59885;
                // Icon 6 needs both an activity and the leader role; otherwise an engaged party
                // gets 4.
                notice.icon = PartyCliHasActivity() && PartyCliIsLeader() ? 6 : 4;
            } else {
                id = 61782;
                notice.icon = 5;
            }
            // The arguments after the text id are pairs of parameter id and value, closed by
            // kTextParamEnd, so each added parameter needs both parts ahead of the end mark.
            notice.text = TextEncodeParams(id, uint32_t(kTextParamNum1), n1, uint32_t(kTextParamNum1 + 1), n2,
                                           uint32_t(kTextParamCoded1), name, uint32_t(kTextParamStr1), reg->name,
                                           uint32_t(kTextParamCoded1 + 1), schedule, uint32_t(kTextParamEnd));
        } else if (s->noticeType == 3) {
            notice.text = TextEncodeParams(59901, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamCoded1 + 1),
                                           schedule, uint32_t(kTextParamNum1), n1, uint32_t(kTextParamNum1 + 1), n2,
                                           uint32_t(kTextParamEnd));
            notice.icon = 4;
        } else {
            notice.text = TextEncodeParams(59884, uint32_t(kTextParamCoded1), name, uint32_t(kTextParamEnd));
            notice.icon = 4;
        }
        // A better slot later in the loop overwrites text, icon, slot and time together, so the
        // notice never mixes two tournaments.
        notice.slot = s->slot;
        notice.secondsLeft = left;
    }
    if (found) {
        FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&notice), 0);
        // Remembers that a notice is out. The branch below then sends one zeroed notice when no
        // slot qualifies any more, and clears the bit so that it is not repeated on each call.
        ctx->tournFlags |= kNoticeShown;
    } else if (ctx->tournFlags & kNoticeShown) {
        MsCliTournNotice none{};
        FrameBroadcast(kUiTournamentNotice, reinterpret_cast<intptr_t>(&none), 0);
        ctx->tournFlags &= ~kNoticeShown;
    }
}

} // namespace

void MsCliTournReset(MissionCliContext* ctx) {
    EmptyTable(&ctx->tournTables[0]);
    EmptyTable(&ctx->tournTables[1]);
    // Equal pointers mean that no list is being received, so a list cut off halfway is forgotten.
    // The other functions use both pointers without a null test, so they must lead to a table from
    // here on.
    ctx->tournShown = ctx->tournFilling = &ctx->tournTables[0];
    ctx->tournFlags = 0;
    ctx->tournRegistrations.clear();
    ctx->tournResults.clear();
}
