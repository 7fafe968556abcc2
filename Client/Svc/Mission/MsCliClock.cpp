// MsCliClock and MsCliProgress: the mission clock (388-392), the progress bars (418-421), the
// announcements (433, 383, 384) and the mission events (402).
#include "Client/Svc/Mission/MsCliClock.h"

#include "Base/rtl/Time.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsnTeam.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstItem.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cmath>
#include <cstring>

namespace {

// Length in wchar_t units of every text field in the records below, terminator included. At two
// bytes a unit a field takes 244 bytes, the figure the size checks use.
constexpr uint32_t kCaptionUnits = 122;

// Unpacked records.
struct In390 {
    // The handlers cast the raw record straight to these structs, so field order and widths must
    // match what the message unit unpacks. The size checks stop the build if padding or a wider
    // wchar_t shifts a field.
    uint32_t code;
    wchar_t caption[kCaptionUnits];
    uint32_t flags;
    uint32_t elapsed;
    uint32_t limit;
};
static_assert(sizeof(In390) == 4 + 244 + 12, "message 390 record");
struct In392 {
    uint32_t code;
    wchar_t caption[kCaptionUnits];
    uint32_t flag;
};
static_assert(sizeof(In392) == 4 + 244 + 4, "message 392 record");
struct In418 {
    uint32_t code;
    uint32_t index;
    wchar_t text1[kCaptionUnits];
    wchar_t text2[kCaptionUnits];
    uint32_t value;
    // The rate and the fraction arrive as raw float bits in integer fields and go through FloatOf
    // before use.
    uint32_t rate;
    uint32_t fraction;
    uint32_t colour1;
    uint32_t colour2;
};
static_assert(sizeof(In418) == 8 + 488 + 20, "message 418 record");
struct In420 {
    uint32_t code;
    uint32_t index;
    uint32_t value;
    uint32_t rate;
    uint32_t fraction;
    uint32_t colour1;
    uint32_t colour2;
};
static_assert(sizeof(In420) == 28, "message 420 record");
struct In421 {
    uint32_t code;
    uint32_t index;
    wchar_t text1[kCaptionUnits];
    wchar_t text2[kCaptionUnits];
};
static_assert(sizeof(In421) == 8 + 488, "message 421 record");
struct In433 {
    uint32_t code;
    wchar_t text[kCaptionUnits];
};

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A received text, terminated within its field, as an owned copy (terminator included).
std::vector<wchar_t> CopyText(const wchar_t* src, uint32_t units) {
    // Stops one unit short of the field, so a text that fills it without a terminator is still
    // bounded: 122 non-zero units give 121 characters plus the appended zero.
    uint32_t n = 0;
    while (n < units - 1 && src[n]) ++n;
    std::vector<wchar_t> out(src, src + n);
    out.push_back(0);
    return out;
}
// The same with an empty text stored as none.
std::vector<wchar_t> CopyBarText(const wchar_t* src) {
    // An empty vector rather than a lone terminator marks a missing text; TextOrNull relies on
    // this to hand out a null pointer.
    if (src[0] == 0) return {};
    return CopyText(src, kCaptionUnits);
}
const wchar_t* TextOrNull(const std::vector<wchar_t>& t) { return t.empty() ? nullptr : t.data(); }

// Reinterprets the bits instead of converting the number: 0x3F800000 becomes 1.0. The copy avoids
// reading an integer through a float pointer.
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The notice lives on the stack and its caption points into the clock's own vector, so a receiver
// has to copy what it wants to keep; the next caption message replaces that storage.
void BroadcastClock(const MsCliClock& clock) {
    MsCliClockNotice notice{clock.flags & 1, (clock.flags >> 1) & 1, clock.caption.data()};
    FrameBroadcast(kUiClockChanged, reinterpret_cast<intptr_t>(&notice), 0);
}

// The notice goes out before the delete, while the clock can still be queried. The pointer is then
// nulled because every handler tests it to learn whether a clock exists.
void RemoveClock(MissionCliContext* ctx) {
    FrameBroadcast(kUiClockRemoved, 0, 0);
    delete ctx->clock;
    ctx->clock = nullptr;
}

// Null both for an index beyond the table, which grows only on demand, and for a slot never filled
// or already emptied. The bar handlers use this as their existence test.
MsCliProgressBar* Bar(uint32_t index) {
    MsCliProgressBars& b = MsCliCtx()->progressBars;
    return index < b.bars.size() ? b.bars[index] : nullptr;
}

// Receivers get a pointer to a one-word array holding the index, not the index itself, and it is
// valid only during the broadcast.
void BroadcastIndex(uint32_t code, uint32_t index) {
    uint32_t out[1] = {index};
    FrameBroadcast(code, reinterpret_cast<intptr_t>(out), 0);
}

// Both texts are passed as borrowed pointers, so they must stay alive until the broadcast returns.
void BroadcastLine(const wchar_t* text, const wchar_t* second, uint32_t colour) {
    MsCliChatLine line{text, second, 0, -1.0f, colour};
    FrameBroadcast(kUiMissionChatLine, reinterpret_cast<intptr_t>(&line), 0);
}

} // namespace

// ---- Clock -----------------------------------------------------------------------------------

int MissionCliGetClockTime(uint32_t* out) {
    // The return value tells a missing clock from one whose countdown has ended, since both give a
    // time of 0.
    const MsCliClock* clock = MsCliCtx()->clock;
    if (!clock) {
        if (out) *out = 0;
        return 0;
    }
    // Unsigned subtraction stays right when the millisecond counter wraps or the base lies before
    // its zero: a clock created at 1000 with 3000 elapsed has base 4294965296, and at 1500 the
    // difference is 3500.
    const uint32_t elapsed = (clock->flags & kMsCliClockRunning) ? TimeGetMs() - clock->time : clock->time;
    uint32_t value = elapsed;
    // With a limit the answer is the time left, held at 0 once it is reached: limit 60000 and
    // elapsed 45000 give 15000. Without one it is the elapsed 45000.
    if (clock->limit != 0) value = elapsed >= clock->limit ? 0 : clock->limit - elapsed;
    if (out) *out = value;
    return 1;
}

int MsCliOnClockCreate(const void* record, void*) {
    const auto* r = static_cast<const In390*>(record);
    MissionCliContext* ctx = MsCliCtx();
    // An existing clock is removed with its own notice first, so windows see a removal followed by
    // a new clock, and the old object is freed before its pointer is overwritten.
    if (ctx->clock) RemoveClock(ctx);
    auto* clock = new MsCliClock{};
    clock->limit = r->limit;
    // Only the low byte of the server's flags is kept, and a new clock runs at once whatever that
    // byte holds.
    clock->flags = (r->flags & 0xFF) | kMsCliClockRunning;
    // Stores the moment at which elapsed time was zero, so a running clock needs no updating
    // between messages.
    clock->time = TimeGetMs() - r->elapsed;
    clock->caption = CopyText(r->caption, kCaptionUnits);
    ctx->clock = clock;
    BroadcastClock(*clock);
    return 1;
}

int MsCliOnClockSet(const void* record, void*) {
    const uint32_t elapsed = static_cast<const uint32_t*>(record)[1];
    MsCliClock* clock = MsCliCtx()->clock;
    if (!clock) return 1;
    if (clock->flags & kMsCliClockRunning) {
        // The message carries elapsed time, so a later base means less elapsed. With base 10000 at
        // time 15000, a message of 4000 gives base 11000 and is taken; one of 6000 gives 9000 and
        // is ignored. The signed difference keeps the comparison valid across a counter wrap.
        const uint32_t base = TimeGetMs() - elapsed;
        // Only a later base: the clock never jumps forward.
        if (int32_t(base - clock->time) <= 0) return 1;
        clock->time = base;
    } else {
        // While stopped, the field holds the elapsed time itself, so it is compared and stored
        // directly and may move either way; an unchanged value raises no notice.
        if (clock->time == elapsed) return 1;
        clock->time = elapsed;
    }
    BroadcastClock(*clock);
    return 1;
}

int MsCliOnClockStop(const void* record, void*) {
    MsCliClock* clock = MsCliCtx()->clock;
    if (!clock) return 1;
    // The meaning of the time field depends on the running bit, so both change together: from here
    // MissionCliGetClockTime reads it as frozen elapsed milliseconds instead of a base.
    clock->time = static_cast<const uint32_t*>(record)[1];
    clock->flags &= ~kMsCliClockRunning;
    return 1;
}

int MsCliOnClockCaption(const void* record, void*) {
    const auto* r = static_cast<const In392*>(record);
    MsCliClock* clock = MsCliCtx()->clock;
    if (!clock) return 1;
    // Replaces bit 0 only; bit 1 and the running bit survive. Flags 6 with a non-zero message flag
    // become 7. Clearing the running bit here would make the base be read as elapsed time.
    clock->flags = (clock->flags & ~1u) | (r->flag != 0 ? 1u : 0u);
    clock->caption = CopyText(r->caption, kCaptionUnits);
    BroadcastClock(*clock);
    return 1;
}

int MsCliOnClockRemove(const void*, void*) {
    MissionCliContext* ctx = MsCliCtx();
    if (ctx->clock) RemoveClock(ctx);
    return 1;
}

// ---- Progress bars -----------------------------------------------------------------------------

int MissionCliGetProgressBar(uint32_t index, MsCliProgressBarInfo* out) {
    const MsCliProgressBar* bar = Bar(index);
    // A null out turns the call into a plain existence test.
    if (!out) return bar != nullptr;
    if (!bar) {
        *out = MsCliProgressBarInfo{};
        // The result has been zeroed, so a caller that ignores the return value finds null texts
        // rather than stale pointers. The texts of a found bar are borrowed and last until it is
        // removed or its texts are replaced.
        return 0;
    }
    *out = MsCliProgressBarInfo{bar->index, TextOrNull(bar->text1), TextOrNull(bar->text2), bar->value,
                                bar->rate, bar->fraction, bar->colour1, bar->colour2};
    return 1;
}

void MissionCliAdvanceProgress(float step) {
    for (auto& bar : MsCliCtx()->progressBars.order) {
        // A negative rate runs the bar down. With fraction 0.9, step 0.5 and rate 0.4 the sum is
        // 1.1, which is held at 1.0.
        float f = bar->fraction + step * bar->rate;
        if (f > 1.0f) f = 1.0f;
        // Written as a negated comparison because every ordered comparison with a NaN is false; a
        // plain test for below zero would let it through.
        if (!(f >= 0.0f)) f = 0.0f; // a NaN too
        bar->fraction = f;
    }
}

int MsCliOnBarCreate(const void* record, void*) {
    const auto* r = static_cast<const In418*>(record);
    // Checked before the table is resized, so a bad index from the server can't make it grow past
    // 32 slots.
    if (r->index >= kMsCliProgressBarCount) {
        SvcLogDropped("MissionBarCreate", r->index, "bar index above 31");
        return 1;
    }
    // Overwriting the slot would leave the old bar in the owning list, still advanced every frame
    // but no longer reachable by index.
    if (Bar(r->index)) {
        SvcLogDropped("MissionBarCreate", r->index, "bar already exists");
        return 1;
    }
    MsCliProgressBars& b = MsCliCtx()->progressBars;
    auto bar = std::make_unique<MsCliProgressBar>();
    bar->index = r->index;
    bar->text1 = CopyBarText(r->text1);
    bar->text2 = CopyBarText(r->text2);
    // Only the low byte counts, read as signed: 0xFF becomes -1 and 200 becomes -56.
    bar->value = int32_t(int8_t(uint8_t(r->value)));
    bar->rate = FloatOf(r->rate);
    bar->fraction = FloatOf(r->fraction);
    bar->colour1 = r->colour1;
    bar->colour2 = r->colour2;
    // The table grows just far enough: index 5 in a table of 2 makes it 6 long, with null in slots
    // 2 to 4.
    if (b.bars.size() <= r->index) b.bars.resize(size_t(r->index) + 1, nullptr);
    // The plain pointer is taken before ownership moves to the list. It stays valid when that list
    // reallocates or erases others, since the bar itself never moves.
    b.bars[r->index] = bar.get();
    b.order.push_back(std::move(bar));
    BroadcastIndex(kUiProgressBarCreated, r->index);
    return 1;
}

int MsCliOnBarRemove(const void* record, void*) {
    const uint32_t index = static_cast<const uint32_t*>(record)[1];
    MsCliProgressBar* bar = Bar(index);
    if (!bar) {
        SvcLogDropped("MissionBarRemove", index, "no such bar");
        return 1;
    }
    // Sent while the bar is still registered, so a receiver can read it one last time through
    // MissionCliGetProgressBar.
    BroadcastIndex(kUiProgressBarRemoved, index);
    MsCliProgressBars& b = MsCliCtx()->progressBars;
    // Emptied before the owner is erased, so the index table never holds a pointer to a freed bar.
    b.bars[index] = nullptr;
    for (auto it = b.order.begin(); it != b.order.end(); ++it)
        if (it->get() == bar) {
            // Frees the bar. The search goes by address because a place in creation order says
            // nothing about the index.
            b.order.erase(it);
            break;
        }
    return 1;
}

int MsCliOnBarValues(const void* record, void*) {
    const auto* r = static_cast<const In420*>(record);
    MsCliProgressBar* bar = Bar(r->index);
    if (!bar) {
        SvcLogDropped("MissionBarValues", r->index, "no such bar");
        return 1;
    }
    // Values, rate, fraction and colours are replaced together while the texts stay;
    // MsCliOnBarTexts does the reverse, and both raise the same change notice.
    bar->value = int32_t(int8_t(uint8_t(r->value)));
    bar->rate = FloatOf(r->rate);
    bar->fraction = FloatOf(r->fraction);
    bar->colour1 = r->colour1;
    bar->colour2 = r->colour2;
    BroadcastIndex(kUiProgressBarChanged, r->index);
    return 1;
}

int MsCliOnBarTexts(const void* record, void*) {
    const auto* r = static_cast<const In421*>(record);
    MsCliProgressBar* bar = Bar(r->index);
    if (!bar) {
        SvcLogDropped("MissionBarTexts", r->index, "no such bar");
        return 1;
    }
    bar->text1 = CopyBarText(r->text1);
    bar->text2 = CopyBarText(r->text2);
    BroadcastIndex(kUiProgressBarChanged, r->index);
    return 1;
}

// ---- Announcements -------------------------------------------------------------------------------

int MsCliOnAnnouncePiece(const void* record, void*) {
    const auto* r = static_cast<const In433*>(record);
    uint32_t n = 0;
    while (n < kCaptionUnits - 1 && r->text[n]) ++n;
    // Room is kept for the terminator 383 or 384 appends.
    SvcAppendCapped(MsCliCtx()->announcement, r->text, n, kMsCliAnnouncementMaxUnits - 1, "MissionAnnouncement", n);
    return 1;
}

int MsCliOnAnnounceChat(const void* record, void*) {
    const uint32_t flag = static_cast<const uint32_t*>(record)[1];
    std::vector<wchar_t>& text = MsCliCtx()->announcement;
    // The pieces were stored without terminators, so the joined text gets its single one here. If
    // no piece came before, the line is sent as an empty string.
    text.push_back(0);
    BroadcastLine(text.data(), nullptr, flag != 0 ? kGreen : kRed);
    // Emptied only after the broadcast, which borrows the text; the next 433 then starts a new
    // announcement. Swapping with a temporary also releases the storage, which clearing would
    // keep.
    std::vector<wchar_t>().swap(MsCliCtx()->announcement);
    return 1;
}

int MsCliOnAnnounceDialog(const void*, void*) {
    std::vector<wchar_t>& text = MsCliCtx()->announcement;
    text.push_back(0);
    // Receivers get a pointer to a one-element array holding the text pointer, unlike the chat
    // variant, which fills a whole line record.
    const wchar_t* out[1] = {text.data()};
    FrameBroadcast(kUiAnnouncement, reinterpret_cast<intptr_t>(out), 0);
    std::vector<wchar_t>().swap(MsCliCtx()->announcement);
    return 1;
}

// ---- Mission events ------------------------------------------------------------------------------

namespace {

// Key 0 stands for no team, so it never matches an entry.
const MsnTeamEntry* TeamEntryByKey(uint32_t key) {
    if (key == 0) return nullptr;
    for (const auto& e : MsCliCtx()->teams.entries)
        if (e->key == key) return e.get();
    return nullptr;
}

// The table may be shorter than the party id asked for and may hold gaps; both give null, which
// the caller takes as having no team of one's own.
const MsnTeamEntry* TeamEntryByParty(uint32_t partyId) {
    const MsnTeam& t = MsCliCtx()->teams;
    return partyId < t.byParty.size() ? t.byParty[partyId] : nullptr;
}

// The viewpoint picks the text column of the event table. An observer counts as observing even
// when the event concerns their own party.
enum Who { kObserving, kOwn, kOther };

// One row of the event table: the text of each case (0 none), whether the observing and the
// other-team texts take the team name, and the colour rule.
enum ColourRule : uint32_t { kDefault, kFixedRed, kFixedWhite, kOwnRed };
struct EventRow {
    TextId observing, own, other;
    bool observingNamed, otherNamed;
    ColourRule colour;
};
// Indexed directly by event number, so rows must stay in order and unused numbers need a row, as
// 13 does. The trailing notes mark cases handled in code after the lookup.
constexpr EventRow kEvents[18] = {
    {0, 2628, 0, false, false, kFixedRed},              // 0
    {0, 2629, 0, false, false, kFixedRed},              // 1
    {2632, 2630, 2631, true, false, kDefault},          // 2
    {54520, 37712, 54519, true, false, kDefault},       // 3
    {0, 2636, 2638, false, true, kDefault},             // 4 (observing: as own or other)
    {2635, 2633, 2634, true, false, kDefault},          // 5
    {2640, 2639, 0, true, false, kDefault},             // 6 (own in red)
    {2641, 2641, 2641, false, false, kFixedWhite},      // 7
    {2642, 2642, 2642, false, false, kFixedWhite},      // 8
    {2645, 2643, 2644, true, false, kDefault},          // 9
    {28139, 28139, 28139, false, false, kDefault},      // 10
    {54747, 54746, 54745, true, false, kOwnRed},        // 11
    {58608, 58608, 58608, false, false, kOwnRed},       // 12
    {0, 0, 0, false, false, kDefault},                  // 13
    {2646, 2646, 2646, false, false, kFixedWhite},      // 14 (second text 2653)
    {2647, 2647, 2647, false, false, kFixedWhite},      // 15
    {2649, 2648, 0, true, false, kDefault},             // 16
    {2651, 2650, 0, true, false, kDefault},             // 17
};

} // namespace

int MsCliOnMissionEvent(const void* record, void*) {
    const auto* r = static_cast<const uint32_t*>(record);
    const uint32_t event = r[1], key = r[2];
    MissionCliContext* ctx = MsCliCtx();
    const MsnTeamEntry* entry = nullptr;
    if (key != 0) {
        entry = TeamEntryByKey(key);
        // An event naming a team that is not in the list is dropped, whereas key 0 goes on without
        // a team.
        if (!entry) return 1;
    }
    // Must come before the table lookup, which has exactly 18 rows.
    if (event >= 18 || event == 13) return 1;
    const bool observing = (ctx->playFlags & kMsCliPlayObserving) != 0;
    bool own = false;
    if (entry) {
        const MsnTeamEntry* mine = TeamEntryByParty(PartyCliGetMyPartyId());
        // Compares keys of the two entries, so the player's party must itself have an entry;
        // otherwise the event counts as another team's.
        own = mine && mine->key == entry->key;
    }
    // Text 3 takes the place of the name when there is no entry or its team is 0.
    const CodedString teamName =
        TextEncode(entry && entry->team != 0 ? ConstColorGetTeamName(entry->team) : TextId(3));
    uint32_t colour;
    // Default colour: an observer sees the team's own colour, or green for a team without one.
    // Otherwise green marks the own team and red another, and an observer of an event without a
    // team gets green.
    if (observing && entry)
        colour = entry->team != 0 ? ConstColorGetTeamColor2(entry->team) : kGreen;
    else
        colour = (own || observing) ? kGreen : kRed;

    const EventRow& row = kEvents[event];
    Who who = observing ? kObserving : own ? kOwn : kOther;
    // Row 4 has no observing text, so an observer would see nothing; the event is shown from the
    // own or other side instead.
    if (event == 4 && who == kObserving) who = own ? kOwn : kOther;
    TextId id = who == kObserving ? row.observing : who == kOwn ? row.own : row.other;
    if (id == 0) return 1;
    const bool named = (who == kObserving && row.observingNamed) || (who == kOther && row.otherNamed);
    switch (row.colour) {
    case kFixedRed: colour = kRed; break;
    case kFixedWhite: colour = kWhite; break;
    // Reverses the usual sense: red for the own team, green for another. Own is tested before
    // observing, so an observer whose own party is concerned still gets red.
    case kOwnRed: colour = own ? kRed : observing ? kWhite : kGreen; break;
    case kDefault: break;
    }
    // The table has no rule for this: the own side is red while observers keep the default team
    // colour, so it is set after the switch.
    if (event == 6 && who == kOwn) colour = kRed;
    const wchar_t* text = named ? TextEncodeParams(id, uint32_t(kTextParamCoded1), teamName, uint32_t(kTextParamEnd)) : TextEncode(id);
    const wchar_t* second = nullptr;
    if (event == 14) second = TextEncode(2653);
    // The own team alone gets a second text with the event value, and not on map types 3 and 16,
    // nor on 0, which is also the answer while no map is current.
    if ((event == 16 || event == 17) && who == kOwn) {
        const uint32_t type = MissionCliGetMapType();
        if (type != 0 && type != 3 && type != 16)
            second = TextEncodeParams(2652, uint32_t(kTextParamNum1), ctx->eventValue, uint32_t(kTextParamEnd));
    }
    BroadcastLine(text, second, colour);
    return 1;
}

// Empties the given record without any notices, unlike RemoveClock. The clock is a plain owning
// pointer and needs the delete; the bars are freed through the order list, after the index table
// pointing at them is cleared.
void MsCliClockReset(MissionCliContext* ctx) {
    delete ctx->clock;
    ctx->clock = nullptr;
    ctx->progressBars.bars.clear();
    ctx->progressBars.order.clear();
    std::vector<wchar_t>().swap(ctx->announcement);
}
