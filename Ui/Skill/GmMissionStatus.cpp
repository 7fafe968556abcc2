/*
 * Shows a score box list with short message entries below it, and keeps each entry's text, timer
 * and buttons in step with the record it was given. The panel procedure turns party, tournament
 * and clock notices into a GmMissionStatusRecord; AddEntry builds a fresh entry frame and sends it
 * the record as message 70, from which Set makes the children. From then on the entry runs by
 * itself: a frame timer drives Tick, and button notifications leave as broadcasts or a party
 * request. Child ids carry the structure, since sizes, positions and the score box's visibility
 * are worked out from whichever children exist at that moment. Code that adds or removes children
 * must therefore invalidate size and layout afterwards.
 */
#include "Ui/Skill/GmMissionStatus.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliClock.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstKey.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTypes.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Party/ScoreBox.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmMissionStatus";
constexpr uint32_t kMsgRead = kUiPrivateMsgBase + 0x2185;
constexpr uint32_t kEntryStyle = 0x300;
constexpr uint32_t kNoteFormation = 0x100001A1, kNoteTournament = kUiMsgTournWindowOpenAt, kNoteTournQuery = kUiMsgTournWindowQuery;
constexpr uint32_t kNoteButton2 = kUiMsgTournWindowOpened, kNoteIgnored = 0x100001B0;
constexpr uint32_t kChildTimer = 3, kChildText = 4;
// Passed as the entry timer's interval. It is shorter than the whole seconds the text shows, so
// TimerText compares before it writes.
constexpr float kTick = 0.25f;
constexpr uint32_t kRedBackground = 0x40FF0000u; // alpha 64, red 255

// State of one entry frame. It is allocated on attach, its address is kept in the frame's instance
// word, and it is deleted on detach.
struct Entry {
    FrameId frame = 0;
    uint32_t flags = 0, value = 0, mode = 0;
    double seconds = 0;
    int64_t shown = -1; // the whole seconds the timer text shows
};

// The instance member points at the word that holds the state's address, so the result is null
// both without an instance and while that word is still 0, as it is before attach.
template <class T>
T* Of(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<T*>(*msg->instance) : nullptr;
}

// A null or empty text is an ordinary "no text" and is refused silently; a text that fails
// TextIsValid is refused with a log line, where the second argument names it.
bool Coded(const wchar_t* text, const char* what) {
    if (!text || !*text) return false;
    if (TextIsValid(text)) return true;
    LogPrintfA(LogProblem, "GmMissionStatus: the %s is not a coded text; not shown\n", what);
    return false;
}

// ---- Entries -----------------------------------------------------------------------------------

void Buttons(Entry& e) {
    // Starts from nothing on each call: the three possible buttons go and the flagged ones are
    // made again, so callers change the flags and call this, without tracking which buttons exist.
    for (uint32_t id = 0; id < 3; ++id)
        if (const FrameId b = FrameGetChild(e.frame, id)) FrameDestroy(b);
    if (e.flags & kGmMsFlagButton2) {
        const FrameId b = FrameCreate(e.frame, 0x20300, 2, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(63139)), nullptr);
        // Asks by broadcast whether the tournament window is open. A listener writes through the
        // pointer to this local, so the answer has to arrive before the broadcast returns; with no
        // answer it stays 0 and the button is enabled.
        uint32_t answer = 0;
        const UiMsgAnswerRecord q{0, &answer};
        FrameBroadcast(kNoteTournQuery, reinterpret_cast<intptr_t>(&q), 0);
        FrameEnable(b, answer ? 0 : 1);
    }
    if (e.flags & kGmMsFlagButton0) {
        const FrameId b = FrameCreate(e.frame, 0x20300, 0, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(1210)), nullptr);
        // Flashing is given to the button just after its creation and is not switched off again
        // here. That is why a change of the flash flag goes through a full rebuild in TimerText.
        if (e.flags & kGmMsFlagFlash) {
            const float half = 0.5f;
            FrameSend(b, 77, reinterpret_cast<intptr_t>(&half), 0);
        }
    }
    if (e.flags & kGmMsFlagButton1)
        FrameCreate(e.frame, 0x20300, 1, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(24)), nullptr);
    // A different set of buttons alters both the height EntrySize reports and the positions
    // EntryLayout gives, so both are invalidated.
    FrameInvalidateLayout(e.frame);
    FrameInvalidateSize(e.frame);
}

// The clock is read in milliseconds; 90500 becomes 90.5. The initial 0 is the result if the call
// writes nothing.
double ClockSeconds() {
    uint32_t ms = 0;
    MissionCliGetClockTime(&ms);
    return double(ms) * 0.001;
}

// Rounds to the nearest second, so 29.6 shows as 30 and 0.4 as 0, and writes the text when that
// number changes or when forced.
void TimerText(Entry& e, bool force) {
    const int64_t whole = int64_t(std::llround(e.seconds));
    if (whole != e.shown || force) {
        e.shown = whole;
        if (const FrameId t = FrameGetChild(e.frame, kChildTimer)) CtlTextSetText(t, ConstTimeFormatHms(uint32_t(whole)));
    }
    // Flashing belongs to a countdown that has button 0. Going from 30.1 to 29.85 makes flash true
    // while the flag is still clear, so the flag is set and the buttons are rebuilt once; on the
    // next tick both agree and nothing is rebuilt.
    if (e.mode == 1 && (e.flags & kGmMsFlagButton0)) {
        const bool flash = e.seconds <= 30.0;
        if (flash != ((e.flags & kGmMsFlagFlash) != 0)) {
            e.flags = flash ? e.flags | kGmMsFlagFlash : e.flags & ~kGmMsFlagFlash;
            Buttons(e);
        }
    }
}

// A countdown stops at 0 but goes on ticking, and mode 3 reads the clock afresh instead of adding
// up elapsed time, so it cannot drift from it.
void Tick(Entry& e, float elapsed) {
    switch (e.mode) {
    case 1: e.seconds = std::max(0.0, e.seconds - double(elapsed)); break;
    case 2: e.seconds += double(elapsed); break;
    case 3: e.seconds = ClockSeconds(); break;
    default: return;
    }
    TimerText(e, false);
    // The timer is armed again after each handled tick; mode 0 has already returned above and
    // leaves it unarmed.
    FrameSetTimer(e.frame, 0, kTick);
}

// Gives an entry without the panel look its own margins. AddEntry sets the panel flag on its
// records, so this serves an entry that is sent a record without that flag directly.
intptr_t Margins(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgNonclientMargins) {
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{7, 9, 7, 9};
        return 1;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Can be applied repeatedly to the same entry: children are reused, created or destroyed to fit
// the new record, and FrameHasProc keeps a procedure from being pushed twice. A null record
// changes nothing.
void Set(Entry& e, const GmMissionStatusRecord* r) {
    if (!r) return;
    e.value = r->value;
    e.flags = r->flags;
    if (e.flags & kGmMsFlagPanel) {
        if (!FrameHasProc(e.frame, &UiCtlTipProc)) FramePushProc(e.frame, &UiCtlTipProc, 0);
        if (e.flags & kGmMsFlagRed) {
            const Color32 red = kRedBackground;
            FrameSend(e.frame, 0x7FFFFFFF, reinterpret_cast<intptr_t>(&red), 0);
        }
    } else if (!FrameHasProc(e.frame, &Margins)) {
        FramePushProc(e.frame, &Margins, 0);
    }
    FrameInvalidateLayout(e.frame);
    // Timer.
    e.mode = r->mode <= 3 ? r->mode : 0;
    // The previous record's timer is stopped before the mode is looked at; mode 0 then has just
    // the text child to remove, and the other modes arm the timer anew at the end of their branch.
    FrameKillTimer(e.frame, 0);
    if (e.mode == 0) {
        if (const FrameId t = FrameGetChild(e.frame, kChildTimer)) FrameDestroy(t);
    } else {
        // A countdown starts from the record's seconds and a count up from 0; the mission clock
        // ignores the record's start.
        e.seconds = e.mode == 1 ? double(r->start) : e.mode == 2 ? 0.0 : ClockSeconds();
        if (!FrameGetChild(e.frame, kChildTimer)) {
            const FrameId t = FrameCreate(e.frame, 0x80300, kChildTimer, &CtlTextProc, 0, nullptr);
            FrameSetTextStyle(t, 8);
            FrameSend(t, 75, 8, 0);
        }
        // Forced because the child may be new while the remembered second is old: after a record
        // showing 60, one with mode 0 destroys the child, and a third starting at 60 would
        // otherwise find 60 already "shown" and leave the new child blank.
        TimerText(e, true);
        FrameSetTimer(e.frame, 0, kTick);
    }
    // Message text.
    if (Coded(r->text, "entry text")) {
        FrameId t = FrameGetChild(e.frame, kChildText);
        if (!t) {
            t = FrameCreate(e.frame, 0x4300, kChildText, &CtlTextProc, 0, nullptr);
            FrameSetTextStyle(t, 8);
            FrameSend(t, 75, 8, 0);
        }
        CtlTextSetText(t, r->text);
    } else if (const FrameId t = FrameGetChild(e.frame, kChildText)) {
        FrameDestroy(t);
    }
    // Comes last because it also invalidates size and layout, which covers the timer and text
    // children changed above.
    Buttons(e);
}

// The children of an entry in the order they stand, top down.
template <class F>
void EachPart(FrameId entry, F&& f) {
    // Ids do not follow the display order: text, timer, then buttons 2, 0 and 1. EntryLayout and
    // EntrySize both use this walk, so the measured height and the placed parts agree. Absent
    // children are skipped.
    for (uint32_t id : {kChildText, kChildTimer, 2u, 0u, 1u})
        if (const FrameId c = FrameGetChild(entry, id)) f(id, c);
}

// Text is measured at no more than 300 wide, so that it wraps there, and buttons are widened to at
// least 100. With w = 500 a text gets 300 to wrap in, and a button that measures 60 becomes 100.
FrameSize PartSize(uint32_t id, FrameId c, float w) {
    FrameSize s = FrameCalcSize(c, FrameSize{id == kChildText ? std::min(w, 300.0f) : w, 0});
    if (id == kChildText) s.w = std::min(s.w, 300.0f);
    if (id < 3) s.w = std::max(s.w, 100.0f);
    return s;
}

void EntryLayout(FrameId entry, const FrameLayoutRecord* l) {
    if (!l) return;
    // y grows upwards, so the walk starts at the client height and subtracts. In a height of 60, a
    // text 20 high gets its lower edge at 40, and after the gap of 4 the next part hangs down from
    // 36.
    float y = l->clientHeight;
    EachPart(entry, [&](uint32_t id, FrameId c) {
        const FrameSize s = PartSize(id, c, l->clientWidth);
        y -= s.h;
        FrameSetRect(c, FramePoint{(l->clientWidth - s.w) / 2, y}, s);
        if (id >= 3) y -= 4;
    });
}

// Must add up the same heights and gaps as EntryLayout. Text 20, timer 12 and one button 22 give
// 20 + 4 + 12 + 4 + 22 = 62. The panel often measures with width 0, which is replaced by 300 here.
FrameSize EntrySize(FrameId entry, float w) {
    FrameSize out{0, 0};
    EachPart(entry, [&](uint32_t id, FrameId c) {
        const FrameSize s = PartSize(id, c, w > 0 ? w : 300);
        out.w = std::max(out.w, s.w);
        out.h += s.h + (id >= 3 ? 4 : 0);
    });
    return out;
}

// ---- Panel --------------------------------------------------------------------------------------

void ScoreBoxVisibility(FrameId panel) {
    // Entries 1 and 2 hide the score box; the clock entry, 3, does not.
    if (const FrameId box = FrameGetChild(panel, 0))
        FrameShow(box, FrameGetChild(panel, 1) || FrameGetChild(panel, 2) ? 0 : 1);
}

// The entry is destroyed first because the visibility test looks at which entries exist. An id
// with no entry is harmless, so notices may ask for removal freely.
void RemoveEntry(FrameId panel, uint32_t id) {
    if (const FrameId e = FrameGetChild(panel, id)) FrameDestroy(e);
    ScoreBoxVisibility(panel);
    FrameInvalidateSize(panel);
    FrameInvalidateLayout(panel);
}

// An entry with the same id is replaced by a new frame rather than updated, which also puts it
// last in the child order used below to find the oldest.
void AddEntry(FrameId panel, uint32_t id, const GmMissionStatusRecord& r) {
    if (const FrameId old = FrameGetChild(panel, id)) FrameDestroy(old);
    // At most two entries stand at once: a third replaces the oldest other one.
    uint32_t others = 0;
    for (uint32_t k = 1; k <= 3; ++k) others += k != id && FrameGetChild(panel, k) ? 1 : 0;
    if (others == 2) {
        LogPrintfA(LogProblem, "GmMissionStatus: entry %u arrived with two others shown; the oldest gives way\n", id);
        FrameId oldest = 0;
        // Takes the first child with an entry id as the oldest, which relies on children being
        // listed in order of creation. The id test passes over the score box, child 0.
        for (FrameId c = FrameGetFirstChild(panel); c; c = FrameGetNextChild(c)) {
            const uint32_t k = FrameGetChildId(c);
            if (k >= 1 && k <= 3 && k != id) {
                oldest = c;
                break;
            }
        }
        if (oldest) FrameDestroy(oldest);
    }
    const FrameId e = FrameCreate(panel, kEntryStyle, id, &GmMissionStatusEntryProc, 0, nullptr);
    // The caller's record is const, so the panel flag goes onto a copy. Set takes over its values
    // during the send and keeps no pointer to the record.
    GmMissionStatusRecord rec = r;
    rec.flags |= kGmMsFlagPanel;
    FrameSend(e, 70, reinterpret_cast<intptr_t>(&rec), 0);
    ScoreBoxVisibility(panel);
    FrameInvalidateSize(panel);
    FrameInvalidateLayout(panel);
}

// Does nothing when the player leads the party, even for word 0. For others 0 takes entry 1 away
// and another value rebuilds it with the name of the party's first member.
void LeaderLine(FrameId panel, uint32_t word) {
    if (PartyCliIsLeader()) return;
    if (word == 0) {
        RemoveEntry(panel, 1);
        return;
    }
    const PartyPlayerMember* m = PartyCliGetPlayerMember(PartyCliGetMyPartyId(), 0);
    const wchar_t* name = m ? CharCliGetPlayerName(m->PlayerNumber) : nullptr;
    const wchar_t* text = name && *name ? TextEncodeParams(59834, kTextParamStr1, name, kTextParamEnd)
                                        : TextEncodeParams(59834, kTextParamCoded1, TextEncode(3), kTextParamEnd);
    AddEntry(panel, 1, GmMissionStatusRecord{0, 0, kGmMsFlagLeader, text, 0, 0});
}

// The shape in which the payload of kUiPartyNoticeText is read; an empty text asks for entry 1 to
// be removed.
struct PartyMessage {
    const wchar_t* text;
    uint32_t flags;
    uint32_t seconds;
};

// Entry ids are shared between notices: the leader line and the party message both use 1, so the
// later one replaces the earlier. Payload pointers are tested before they are read.
void Notice(FrameId panel, uint32_t code, intptr_t wparam) {
    switch (code) {
    case kUiPartySession:
        if (wparam) LeaderLine(panel, *reinterpret_cast<const uint32_t*>(wparam));
        return;
    case kUiPartyNoticeText: {
        const auto* p = reinterpret_cast<const PartyMessage*>(wparam);
        if (!p) return;
        if (!p->text || !*p->text) {
            RemoveEntry(panel, 1);
            return;
        }
        // Zero seconds selects mode 0, so a message without a time limit shows no timer at all
        // instead of one standing at zero.
        AddEntry(panel, 1,
                 GmMissionStatusRecord{p->seconds, 0, p->flags ? uint32_t(kGmMsFlagButton1) : 0u, p->text,
                                       p->seconds ? 1u : 0u, 0});
        return;
    }
    case kUiPartyActivity:
        // The removal has to come first, because LeaderLine may put a new entry 1 in the same
        // place.
        if (wparam && *reinterpret_cast<const uint32_t*>(wparam) == 0) RemoveEntry(panel, 1);
        if (PartyCliGetFlag6()) LeaderLine(panel, 1);
        return;
    case kUiTournamentNotice: {
        const auto* t = reinterpret_cast<const MsCliTournNotice*>(wparam);
        if (!t) return;
        if (!t->text || !*t->text) {
            RemoveEntry(panel, 2);
            return;
        }
        const uint32_t f = t->icon;
        // Translates the notice's bits into entry flags: 5 has bits 1 and 4, which give red
        // background, button 0 and button 2, together 1 + 2 + 0x40 = 0x43.
        const uint32_t flags = ((f & 2) ? uint32_t(kGmMsFlagButton1) : 0u) |
                               ((f & 1) ? uint32_t(kGmMsFlagRed | kGmMsFlagButton0) : 0u) |
                               ((f & 4) ? uint32_t(kGmMsFlagButton2) : 0u);
        // The slot becomes the entry's value, which buttons 0 and 2 send along when they are
        // pressed.
        AddEntry(panel, 2, GmMissionStatusRecord{t->secondsLeft, 0, flags, t->text, t->secondsLeft ? 1u : 0u, t->slot});
        return;
    }
    case kUiClockRemoved: RemoveEntry(panel, 3); return;
    case kUiClockChanged: {
        const auto* c = reinterpret_cast<const MsCliClockNotice*>(wparam);
        if (!c) return;
        uint32_t flags = c->flag0 ? uint32_t(kGmMsFlagPanel) : 0u;
        if (MissionCliGetInstanceType() == 0 && MissionCliGetMapType() != 4 && PartyCliGetMyPartyId() != 0 &&
            PartyCliIsLeader())
            flags |= kGmMsFlagButton1;
        // With flag1 set the caption stands alone; otherwise mode 3 reads the clock itself, so no
        // start time is passed.
        AddEntry(panel, 3, GmMissionStatusRecord{0, 0, flags, c->caption, c->flag1 ? 0u : 3u, 0});
        return;
    }
    default: return;
    }
}

// Decides whether entries stand side by side or stacked. The box is measured even while hidden, so
// hiding it does not alter the direction; without a box the size is 0 by 0 and entries are
// stacked.
bool ScoreBoxWide(FrameId panel, FrameSize* box) {
    const FrameId b = FrameGetChild(panel, 0);
    *box = b ? FrameCalcSize(b, FrameSize{0, 0}) : FrameSize{0, 0};
    return box->w > box->h;
}

// Two entries of 120 x 60 and 100 x 40 need 230 x 60 side by side and 120 x 110 stacked, gap of 10
// included. A visible score box adds its height plus 10, and the result is not smaller than the
// space offered.
FrameSize PanelSize(FrameId panel, float w, float h) {
    FrameSize box{};
    const bool wide = ScoreBoxWide(panel, &box);
    FrameSize out{0, 0};
    uint32_t n = 0;
    for (uint32_t id : {1u, 3u, 2u}) {
        const FrameId e = FrameGetChild(panel, id);
        if (!e) continue;
        const FrameSize s = FrameCalcSize(e, FrameSize{0, 0});
        if (wide) {
            out.w += s.w + (n ? 10 : 0);
            out.h = std::max(out.h, s.h);
        } else {
            out.w = std::max(out.w, s.w);
            out.h += s.h + (n ? 10 : 0);
        }
        ++n;
    }
    const FrameId b = FrameGetChild(panel, 0);
    if (b && FrameIsShown(b)) {
        out.h += box.h + 10;
        out.w = std::max(out.w, box.w);
    }
    return FrameSize{std::max(out.w, w), std::max(out.h, h)};
}

void PanelLayout(FrameId panel, const FrameLayoutRecord* l) {
    if (!l) return;
    const float w = l->clientWidth, h = l->clientHeight;
    FrameSize box{};
    const bool wide = ScoreBoxWide(panel, &box);
    // Our frame coordinates grow upwards: the entries stand at the bottom, the score box above.
    float s = 0;
    if (wide) {
        const FrameId e1 = FrameGetChild(panel, 1), e2 = FrameGetChild(panel, 2), e3 = FrameGetChild(panel, 3);
        std::vector<FrameId> shown;
        for (FrameId e : {e1, e3, e2})
            if (e) shown.push_back(e);
        float tallest = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            const FrameSize sz = FrameCalcSize(shown[i], FrameSize{0, 0});
            tallest = std::max(tallest, sz.h);
            float x = w / 2 - sz.w / 2;
            // Two entries leave 5 on either side of the middle: with w = 400 and widths 120 and
            // 100 they start at 75 and 205. A single entry is centred. AddEntry holds the number
            // at two, so no other case is laid out.
            if (shown.size() == 2) x = i == 0 ? w / 2 - 5 - sz.w : w / 2 + 5;
            FrameSetRect(shown[i], FramePoint{x, 0}, sz);
        }
        s = shown.empty() ? 0 : tallest + 10;
    } else {
        float y = 0;
        // Stacks from the bottom up in the order 1, 3, 2; after the loop y includes the gap below
        // the score box.
        for (uint32_t id : {1u, 3u, 2u}) {
            const FrameId e = FrameGetChild(panel, id);
            if (!e) continue;
            const FrameSize sz = FrameCalcSize(e, FrameSize{w, 0});
            FrameSetRect(e, FramePoint{(w - sz.w) / 2, y}, sz);
            y += sz.h + 10;
        }
        s = y;
    }
    // The box's lower edge is held at the client height at most when the entries take up more than
    // that.
    if (const FrameId b = FrameGetChild(panel, 0)) FrameSetRect(b, FramePoint{(w - box.w) / 2, std::min(s, h)}, box);
}

} // namespace

// Gives a zeroed result for frame 0 or for a frame that does not run the entry procedure, which
// would not understand the private message.
GmMissionStatusEntryInfo GmMissionStatusEntryRead(FrameId entry) {
    GmMissionStatusEntryInfo out{};
    if (entry && FrameHasProc(entry, &GmMissionStatusEntryProc))
        FrameSend(entry, kMsgRead, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

intptr_t GmMissionStatusProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        FrameCreate(msg->frame, 768, 0, &ScoreBoxListProc, 0, nullptr);
        for (uint32_t code : {kNoteIgnored, uint32_t(kUiPartySession), uint32_t(kUiPartyNoticeText), uint32_t(kUiPartyActivity),
                              uint32_t(kUiTournamentNotice), uint32_t(kUiClockRemoved), uint32_t(kUiClockChanged)})
            FrameSubscribe(msg->frame, code);
        return 0;
    }
    case kFrameMsgDetach: return 0;
    // Carries the same word as kUiPartySession, but as the value itself and not as a pointer to
    // it.
    case 70: LeaderLine(msg->frame, uint32_t(wparam)); return 0;
    case kFrameMsgLayout: PanelLayout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = PanelSize(msg->frame, q->availableWidth, q->availableHeight);
            return 1;
        }
        return 0;
    case kFrameMsgTimer:
        // Stopped at once so that one start of the timer gives one fade-in of the score box and
        // the clock entry.
        FrameKillTimer(msg->frame, 0);
        for (uint32_t id : {0u, 3u})
            if (const FrameId c = FrameGetChild(msg->frame, id)) FrameFadeAlpha(c, kFrameFadeStartNow, 0.0f, 1.0f, 0.25f);
        return 0;
    case kNoteIgnored: return 0;
    case kUiPartySession:
    case kUiPartyNoticeText:
    case kUiPartyActivity:
    case kUiTournamentNotice:
    case kUiClockRemoved:
    case kUiClockChanged: Notice(msg->frame, msg->code, wparam); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

intptr_t GmMissionStatusEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgAttach) {
        ED_ASSERT(*msg->instance == 0, kSource, 10);
        auto* e = new Entry;
        e->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(e);
        FrameSubscribe(msg->frame, kNoteButton2);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        return 0;
    }
    // Fetched after the attach branch, which creates it. Messages that arrive while there is no
    // state go to the default procedure further down.
    auto* e = Of<Entry>(msg);
    if (msg->code == kFrameMsgDetach) {
        delete e;
        *msg->instance = 0;
        return 0;
    }
    if (!e) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case 70: Set(*e, reinterpret_cast<const GmMissionStatusRecord*>(wparam)); return 0;
    case kNoteButton2:
        if (const FrameId b = FrameGetChild(msg->frame, 2))
            FrameEnable(b, wparam == 0 ? 1 : 0); // a plain value: the window opened (1) or went (0)
        return 0;
    case kFrameMsgTimer:
        if (const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam); t && t->id == 0) Tick(*e, t->accumulated);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Notifications with another code are ignored. Buttons 0 and 2 pass the address of the
        // entry's value, which lives as long as the entry does.
        if (!n || n->code != 6) return 0;
        if (n->childId == 0) FrameBroadcast(kNoteFormation, reinterpret_cast<intptr_t>(&e->value), 0);
        else if (n->childId == 1) {
            // Disabled before the request goes out, so a second press does not send another one
            // while this button stands.
            FrameEnable(n->sender, 0);
            PartyCliRequest170();
        } else if (n->childId == 2) {
            FrameBroadcast(kNoteTournament, reinterpret_cast<intptr_t>(&e->value), 0);
        }
        return 0;
    }
    case kFrameMsgLayout: EntryLayout(msg->frame, reinterpret_cast<const FrameLayoutRecord*>(wparam)); return 0;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = EntrySize(msg->frame, q->availableWidth);
            return 1;
        }
        return 0;
    case kMsgRead:
        if (wparam) *reinterpret_cast<GmMissionStatusEntryInfo*>(wparam) = GmMissionStatusEntryInfo{e->flags, e->value, e->mode, e->seconds};
        return 1;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
