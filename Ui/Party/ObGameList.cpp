// ObGameList: see ObGameList.h.
#include "Ui/Party/ObGameList.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliObserve.h"
#include "Const/ConstItem.h"
#include "Const/ConstKey.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlMapPicture.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Party/AtnFrameUtil.h"
#include "Ui/Party/ObGameSelect.h"
#include "Ui/Party/PtTest.h"
#include "Ui/Skill/GmCtlSelection.h"
#include "Ui/UiTabard.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

using namespace AtnUtil;

namespace {

// Shows the matches that can be observed as folding categories of rows, with a card for the
// selected match and a separate countdown control for automatic observation. The list page builds
// everything from an ObGameSelectState: one category frame per category, then one row per match
// id, sent to its category as an EntryDef. Input climbs the other way: a row notifies its
// category's row list, the category translates that for the outer list, and the list page turns
// the wrapped notice into a kObListNotify code. A selection made from outside runs down through
// Select and is kept quiet, so it does not come back as a user's choice. Match data is looked up
// in the mission service by id whenever rows or the card are filled.
const char kSource[] = "ObGameList";

// Asks a category, the card or the automatic control for its state. The answer is written through
// lparam, and its type depends on the receiver, so use the reading functions at the end rather
// than sending this directly.
constexpr uint32_t kMsgRead = 95;
constexpr uint32_t kIconFile = 158156;
constexpr TextId kTextVersus = 833, kTextNoTeam = 834, kTextTeams = 835, kTextTime = 829;
constexpr TextId kTextAuto = 50512, kTextCountdown = 50511, kTextMinSec = 1130;
// Only how often the card rewrites its time. The minutes themselves come from ObCardAdvance and
// the millisecond clock, not from counting timer messages.
constexpr float kCardSeconds = 30.0f;
constexpr float kAutoSeconds = 15.0f;
constexpr float kCardTeamHeight = 24.0f;
constexpr float kCardImageHeight = 44.0f;

// ---- Entry -----------------------------------------------------------------------------------

HFrameImageList s_icons = HFrameImageList::None;

// What a row is made from (the creation argument, by address).
struct EntryDef {
    // Also the row's child id in its category's list, so message 75 can find the row by match id.
    uint32_t id;
    std::wstring event; // coded; empty: not an event match
    std::wstring title; // coded
    uint32_t icon;      // kObNoIcon for none
};

// Collects everything a row needs while the match record is at hand. With one team the title pairs
// its name with kTextNoTeam, with two it pairs both names, and any other count gives text 3
// without reading the teams array.
EntryDef EntryOf(const ObGame& g) {
    EntryDef d{g.id, {}, {}, kObNoIcon};
    const bool event = g.eventCode >= 1 && g.eventCode <= 24;
    if (event) d.event = TextEncode(ObGameEventText(g.eventCode));
    // The names are literal text from the server, bounded and terminated by the service.
    if (g.teamCount == 1 || g.teamCount == 2) {
        // The name goes in as a string parameter, which makes it coded text that can itself be
        // nested in kTextTeams. Both halves are held in their own strings so that their pointers
        // stay good while the outer text is encoded.
        const std::wstring first =
            TextEncodeParams(8, uint32_t(kTextParamStr1), g.teams[0].name, uint32_t(kTextParamEnd));
        const std::wstring second =
            g.teamCount == 2
                ? std::wstring(TextEncodeParams(8, uint32_t(kTextParamStr1), g.teams[1].name, uint32_t(kTextParamEnd)))
                : std::wstring(TextEncode(kTextNoTeam));
        d.title = TextEncodeParams(kTextTeams, uint32_t(kTextParamCoded1), first.c_str(),
                                   uint32_t(kTextParamCoded1 + 1), second.c_str(), uint32_t(kTextParamEnd));
    } else {
        d.title = TextEncode(3);
    }
    // The id is checked against the table size before the lookup. A match on an unknown map still
    // gets a row, with map type 0 going into the icon choice.
    const ConstMissionRow* map = g.mapId < kConstMissionCount ? ConstMissionGet(g.mapId) : nullptr;
    d.icon = ObGameIcon(g.eventCode, map ? map->type : 0, g.mapId, ObMapObserverIcon(g.mapId));
    return d;
}

// One match row: title, optional event line, optional icon and a selection highlight. The icon
// list is shared by the rows; FirstUse loads it only when none is held, and LastUse resets the
// handle so that a later FirstUse loads it again.
class CObGameEntryFrame : public CCtlInstance {
public:
    static void FirstUse() {
        if (s_icons != HFrameImageList::None) return;
        wchar_t name[kFilePackedNameSize] = {};
        FileIdToName(kIconFile, name);
        // Blended by the art's own alpha (a modulating list would only darken what lies
        // beneath it by the cells' colour).
        const uint32_t cell[2] = {24, 24}, page[2] = {256, 128};
        s_icons = FrameImageListLoad(static_cast<ImgFormat>(15), 7, 18, cell, page, name, 31);
    }
    static void LastUse() {
        if (s_icons != HFrameImageList::None) FrameImageListClose(s_icons);
        s_icons = HFrameImageList::None;
    }

    void OnCreate(intptr_t argument) {
        FrameSetMouseFlags(m_frame, kFrameMouseLeft | kFrameMouseHover, 0);
        // The argument is the address of the creation argument, hence the double indirection. The
        // EntryDef is a local of the list's Build, so the pointer must not be kept beyond
        // creation.
        const auto* def = argument ? *reinterpret_cast<const EntryDef* const*>(argument) : nullptr;
        if (!def) {
            LogReport(LogProblem, kSource, 10, "a row without its match");
            return;
        }
        const bool event = !def->event.empty();
        if (event)
            if (const FrameId t = FrameCreate(m_frame, 0xA0000, kObEntryChildEvent, &CtlTextProc, 0, L"TxtEvent")) {
                FrameSetTextStyle(t, 7);
                CtlTextSetText(t, def->event.c_str());
            }
        if (const FrameId t =
                FrameCreate(m_frame, event ? 0xA0000 : 0x20000, kObEntryChildTitle, &CtlTextProc, 0, L"TxtTitle")) {
            CtlSend75(t, 64);
            CtlTextSetText(t, def->title.c_str());
            Colour(t, kTextNormal);
        }
        // Without an icon no child is made at all. Layout and size query test for the child to
        // decide how much width the texts get.
        if (def->icon != kObNoIcon && s_icons != HFrameImageList::None) {
            const CtlImageListImage image{s_icons, def->icon};
            FrameCreate(m_frame, 0, kObEntryChildIcon, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), L"Icon");
        }
        // The highlight is laid out over nearly the whole row, so it gets layer -2 instead of
        // sharing the layer of the texts and the icon.
        if (const FrameId hl = FrameCreate(m_frame, 0, kObEntryChildSelect, &GmCtlSelectionProc, 0, L"Select"))
            FrameSetLayer(hl, -2);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        // The row list sends 71 to the row it selects and 70 to the one it deselects. The
        // highlight takes 71 for both cases, with 1 or 0 as its value.
        if (msg->code == 70 || msg->code == 71) {
            const bool selected = msg->code == 71;
            Colour(FrameGetChild(m_frame, kObEntryChildTitle), selected ? kTextSelected : kTextNormal);
            if (const FrameId hl = FrameGetChild(m_frame, kObEntryChildSelect)) CtlSend71(hl, selected ? 1 : 0);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgMouseDown) {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // A press of button 0 reports 7, or 8 when bit 0 of doubleClick is set. The category
            // forwards this 8 as an activation; the row list's own code 8 means something else
            // there, a changed selection.
            if (m && m->button == 0 && m->pressed != 0) FrameNotify(m_frame, (m->doubleClick & 1) ? 8 : 7, 0, 0);
        } else if (code == kFrameMsgMouseHover) {
            if (const FrameId hl = FrameGetChild(m_frame, kObEntryChildSelect)) CtlSend70(hl, wparam);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        Place(FrameGetChild(m_frame, kObEntryChildSelect), 0, 1, r->clientWidth, r->clientHeight - 2);
        const FrameId icon = FrameGetChild(m_frame, kObEntryChildIcon);
        // With an icon the text starts at 32: a margin of 4, the 24 wide icon and a gap of 4. A
        // row 200 wide then leaves 164 for text, or 192 without an icon.
        const float x = icon ? 32.0f : 4.0f;
        if (icon) Place(icon, 4, (r->clientHeight - 24) / 2, 24, 24);
        const FrameId event = FrameGetChild(m_frame, kObEntryChildEvent);
        const float w = r->clientWidth - x - 4;
        const float eventH = Height(event, w);
        // Y grows upward from the bottom edge, so the event line stands above the title. In a row
        // 40 high with an event line of 14, the event covers 23 to 37 and the title 3 to 23.
        Place(event, x, r->clientHeight - 3 - eventH, w, eventH);
        Place(FrameGetChild(m_frame, kObEntryChildTitle), x, 3, w, r->clientHeight - 6 - eventH);
    }

    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        // 36 and 8 are OnLayout's text start plus its right margin of 4. They must change
        // together, or the texts are measured at one width and laid out at another.
        const float w = q->availableWidth - (FrameGetChild(m_frame, kObEntryChildIcon) ? 36.0f : 8.0f);
        // The 6 is the margin of 3 above and below that OnLayout leaves. A row with an icon is
        // never lower than 28, which leaves 2 on either side of the 24 high icon.
        const float h = Height(FrameGetChild(m_frame, kObEntryChildEvent), w) +
                        Height(FrameGetChild(m_frame, kObEntryChildTitle), w) + 6;
        *q->answer =
            FrameSize{q->availableWidth, std::max(h, FrameGetChild(m_frame, kObEntryChildIcon) ? 28.0f : 0.0f)};
    }
};

// ---- Category --------------------------------------------------------------------------------

struct CategoryDef {
    // Also the category's child id in the outer list, by which ObGameListCategory finds it again.
    uint32_t code;
    std::wstring title; // coded
    uint32_t expanded;
};

// One category: a header that folds, and a selection list of match rows below it. Since each
// category has a selection list of its own, the outer list is what keeps the selection to a single
// category; this class translates between the two levels.
class CObGameCategoryFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument) {
        const auto* def = argument ? *reinterpret_cast<const CategoryDef* const*>(argument) : nullptr;
        ED_ASSERT(def != nullptr, kSource, 20);
        if (!def) return;
        m_code = def->code;
        FrameCreate(m_frame, 0x300, kObCategoryChildHeader, &UiGroupHeaderProc,
                    reinterpret_cast<intptr_t>(def->title.c_str()), nullptr);
        const FrameId rows = FrameCreate(m_frame, 0x300, kObCategoryChildRows, &CtlFrameListSelProc, 0, nullptr);
        // Neither the row list nor the category takes mouse input itself; the rows ask for it in
        // their own OnCreate.
        if (rows) FrameSetMouseFlags(rows, 0, 0xFFFFFFFFu);
        FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        // Header state and row visibility are set separately and must start out equal, because
        // later the rows simply follow what the header reports.
        if (const FrameId header = FrameGetChild(m_frame, kObCategoryChildHeader)) CtlSend72(header, def->expanded);
        if (rows) FrameShow(rows, def->expanded);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case 70: // the outer list took the selection away
            // Clearing the row list can make it report a changed selection. Without the quiet flag
            // OnMessage would pass that on as a new choice and ask the outer list to select this
            // category again.
            m_quiet = true;
            if (const FrameId rows = Rows()) CtlCmd86(rows);
            m_quiet = false;
            return 0;
        case 71:
            return 0; // the outer list selected this category
        // Adds one row. The definition is only needed during this call, so the sender may pass a
        // local.
        case 72: {
            const auto* def = reinterpret_cast<const EntryDef*>(wparam);
            if (def && Rows())
                CtlFrameListAddFrame(Rows(), 0, def->id, &ObGameEntryProc, reinterpret_cast<intptr_t>(def));
            return 0;
        }
        case 79: { // select a row quietly (0 clears)
            const FrameId rows = Rows();
            if (!rows) return 0;
            m_quiet = true;
            // Message 75 leaves row at 0 when the match is not in this category. Such a match, or
            // a row that is not shown, clears the selection instead of selecting something the
            // user cannot see.
            uint32_t row = 0;
            if (wparam) FrameSend(rows, 75, wparam, reinterpret_cast<intptr_t>(&row));
            if (row && FrameIsShown(row))
                CtlSend88(rows, wparam);
            else
                CtlCmd86(rows);
            m_quiet = false;
            return 0;
        }
        case kMsgRead:
            // The rows' visibility is the only record of the folded state, so there is no second
            // flag to keep in step.
            if (auto* out = reinterpret_cast<uint32_t*>(lparam)) *out = Rows() && FrameIsShown(Rows()) ? 1 : 0;
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n) return;
        // The header reports its new state with code 6. The parent's layout is invalidated too,
        // because folding changes this category's height and so moves the categories after it. The
        // notice with the category code goes out last, when the rows already have their new
        // visibility.
        if (n->childId == kObCategoryChildHeader && n->code == 6) {
            const uint32_t expanded = n->wparam ? 1 : 0;
            if (const FrameId rows = Rows()) FrameShow(rows, expanded);
            FrameInvalidateLayout(m_frame);
            if (const FrameId parent = FrameGetParent(m_frame)) FrameInvalidateLayout(parent);
            FrameNotify(m_frame, 9, m_code, expanded);
            return;
        }
        // Drops whatever the row list reports while this class changes the selection itself.
        if (n->childId != kObCategoryChildRows || m_quiet) return;
        if (n->code == 8) {
            // The outer list selects this category first; the list then hears the match.
            FrameNotify(m_frame, 7, 0, 0);
            // The handler of the first notice may have removed this category, so the match is
            // reported only if the frame still stands.
            if (FrameIsValid(m_frame) && !FrameIsDestroying(m_frame)) FrameNotify(m_frame, 11, n->wparam, 0);
        } else if (n->code == 6) {
            // Notices from a single row arrive wrapped in code 6. Only the double click is passed
            // on, with the row's child id, which is the match id; a plain click is left to the row
            // list, whose code 8 reports the resulting selection.
            const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
            if (row && row->code == 8) FrameNotify(m_frame, 8, row->childId, 0);
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId header = FrameGetChild(m_frame, kObCategoryChildHeader);
        const float hh = Height(header, r->clientWidth);
        Place(header, 0, r->clientHeight - hh, r->clientWidth, hh);
        Place(Rows(), 0, 0, r->clientWidth, r->clientHeight - hh);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        *q->answer =
            FrameSize{q->availableWidth, Height(FrameGetChild(m_frame, kObCategoryChildHeader), q->availableWidth) +
                                             Height(Rows(), q->availableWidth)};
    }

private:
    FrameId Rows() const { return FrameGetChild(m_frame, kObCategoryChildRows); }

    uint32_t m_code = kObCategoryNone;
    // True only while the category changes its rows' selection on command; OnMessage then ignores
    // the row list.
    bool m_quiet = false;
};

// ---- Card ------------------------------------------------------------------------------------

class CObGameCardFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // The name test takes id 0 for the first team, so it holds only while kObCardChildTeam1 is
        // 0.
        for (uint32_t id : {kObCardChildTeam1, kObCardChildTeam2})
            if (const FrameId t = FrameCreate(m_frame, 0xA0000, id, &CtlTextProc, 0, id ? L"TxtTeam2" : L"TxtTeam1"))
                FrameSetTextStyle(t, 8);
        if (const FrameId v = FrameCreate(m_frame, 0xA4000, kObCardChildVersus, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncode(kTextVersus)), L"TxtVersus"))
            CtlSend75(v, 64);
        if (const FrameId m = FrameCreate(m_frame, 0xA0000, kObCardChildMission, &CtlTextProc, 0, L"TxtMission"))
            FrameSetTextStyle(m, 7);
        FrameCreate(m_frame, 0xA0000, kObCardChildTime, &CtlTextProc, 0, L"TxtTime");
        if (const FrameId t = FrameCreate(m_frame, 0, kObCardChildTabard1, &UiTabardProc, 0, L"TabardTeam1"))
            FrameSetLayer(t, -2);
        if (const FrameId t = FrameCreate(m_frame, 0, kObCardChildTabard2, &UiTabardProc, 0, L"TabardTeam2"))
            FrameSetLayer(t, -1);
        const uint32_t none = 877;
        FrameCreate(m_frame, kUiMapPictureNoCaption, kObCardChildImage, &UiMapPictureProc,
                    reinterpret_cast<intptr_t>(&none), L"ImgMission");
        // The card starts without a match. Only its children are hidden; whether the card frame
        // itself shows is decided by the list page's layout.
        ShowAll(false);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kObCardMsgShow) {
            Show(uint32_t(wparam));
            return 0;
        }
        if (msg->code == kMsgRead) {
            if (auto* out = reinterpret_cast<ObCardReadout*>(lparam))
                *out = ObCardReadout{m_game, m_minutes, {m_colour[0], m_colour[1]}};
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgTimer) return;
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        // With no match on the card the timer is not set again, so the updates end there.
        if (!t || t->id != 0 || !m_game) return;
        // ObCardAdvance gets the last time base by pointer, so it can move the base along with the
        // minutes it returns.
        m_minutes = ObCardAdvance(m_minutes, &m_lastMs, TimeGetMs());
        TimeText();
        FrameSetTimer(m_frame, 0, kCardSeconds);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float w = r->clientWidth, h = r->clientHeight;
        // The team line is split in thirds. At 300 by 68, top is 44: the first tabard covers 0 to
        // 24, its name 28 to 100, the versus text 100 to 200, the second name 200 to 272 and its
        // tabard 276 to 300.
        const float third = w / 3;
        const float top = h - kCardTeamHeight;
        Place(FrameGetChild(m_frame, kObCardChildTabard1), 0, top, kCardTeamHeight, kCardTeamHeight);
        Place(FrameGetChild(m_frame, kObCardChildTabard2), w - kCardTeamHeight, top, kCardTeamHeight, kCardTeamHeight);
        Place(FrameGetChild(m_frame, kObCardChildTeam1), kCardTeamHeight + 4, top, third - kCardTeamHeight - 4,
              kCardTeamHeight);
        Place(FrameGetChild(m_frame, kObCardChildVersus), third, top, third, kCardTeamHeight);
        Place(FrameGetChild(m_frame, kObCardChildTeam2), 2 * third, top, third - kCardTeamHeight - 4, kCardTeamHeight);
        // The map picture is a square filling what remains below the team line less a gap of 4, so
        // 40 for a card 68 high. A card lower than 28 would give a negative size, hence the floor
        // of 0.
        const float image = std::max(0.0f, top - 4);
        Place(FrameGetChild(m_frame, kObCardChildImage), 0, 0, image, image);
        const FrameId mission = FrameGetChild(m_frame, kObCardChildMission);
        const float mh = Height(mission, w - image - 4);
        Place(mission, image + 4, top - 4 - mh, w - image - 4, mh);
        const FrameId time = FrameGetChild(m_frame, kObCardChildTime);
        const float th = Height(time, w - image - 4);
        // The time stands below the mission name with another gap of 4. With top at 44 and both
        // texts 16 high, the name starts at 24 and the time at 4.
        Place(time, image + 4, top - 8 - mh - th, w - image - 4, th);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        // The height is 68 whether or not a match is shown, so selecting a match does not shift
        // the list.
        if (q && q->answer) *q->answer = FrameSize{q->availableWidth, kCardTeamHeight + kCardImageHeight};
    }

private:
    void ShowAll(bool on) {
        // Walks the ids as a range: the card's children must stay numbered without gaps, from
        // kObCardChildTeam1 first to kObCardChildImage last.
        for (uint32_t id = kObCardChildTeam1; id <= kObCardChildImage; ++id)
            if (const FrameId c = FrameGetChild(m_frame, id)) FrameShow(c, on ? 1 : 0);
    }

    // Fills one side of the card; index must be 0 or 1. A null team shows kTextNoTeam in the
    // normal colour and still gets a tabard, so nothing of the previous match stays on that side.
    void Team(uint32_t index, const ObGame::Team* team) {
        const FrameId text = FrameGetChild(m_frame, index ? kObCardChildTeam2 : kObCardChildTeam1);
        const FrameId tabard = FrameGetChild(m_frame, index ? kObCardChildTabard2 : kObCardChildTabard1);
        m_colour[index] = team && team->colour ? ConstColorGetTeamColor2(team->colour) : kTextNormal;
        if (text) {
            if (team)
                CtlTextSetText(text,
                               TextEncodeParams(8, uint32_t(kTextParamStr1), team->name, uint32_t(kTextParamEnd)));
            else
                CtlTextSetText(text, TextEncode(kTextNoTeam));
            Colour(text, m_colour[index]);
        }
        if (tabard) {
            // A missing team or a team colour of 0 falls back to tabard colour 7. The emblem bytes
            // are passed only when the team's flag says there is one. The record is a local, good
            // only during the send.
            const UiTabardRecord rec{team && team->colour ? team->colour : 7u,
                                     team && team->emblemFlag ? reinterpret_cast<const uint8_t*>(team->emblem)
                                                              : nullptr};
            FrameSend(tabard, 70, reinterpret_cast<intptr_t>(&rec), 0);
        }
    }

    void TimeText() {
        const FrameId t = FrameGetChild(m_frame, kObCardChildTime);
        if (!t) return;
        // The product is taken in 64 bits and then capped: 71582789 minutes make 4294967340
        // seconds, which would wrap to 44 in 32 bits. An ordinary 95 minutes gives 5700.
        const uint64_t seconds = uint64_t(m_minutes) * 60u;
        const std::wstring d = ConstTimeFormatHms(uint32_t(std::min<uint64_t>(seconds, 0xFFFFFFFFu)));
        CtlTextSetText(t, TextEncodeParams(kTextTime, uint32_t(kTextParamCoded1), d.c_str(), uint32_t(kTextParamEnd)));
    }

    void Show(uint32_t game) {
        // The lookup comes before the test for the same match, so a match that has ended hides the
        // card even when it is the one on display.
        const MsCliMatch* m = game ? MissionCliFindMatch(game) : nullptr;
        if (game && !m) LogReport(LogProblem, kSource, 30, "the card's match %u is gone; the card hides", game);
        if (!m) {
            // Zero also makes a late timer message do nothing, and lets the same id start afresh
            // if it is shown again.
            m_game = 0;
            ShowAll(false);
            FrameKillTimer(m_frame, 0);
            return;
        }
        // The list is made again on every list notification (every 15 s): the match already on
        // the card keeps counting its time instead of starting again from the record.
        if (game == m_game) return;
        const ObGame g = ObGameRead(*m);
        m_game = game;
        ShowAll(true);
        // The record's minutes and the clock reading are taken together: later updates add the
        // time passed since this moment.
        m_minutes = g.minutes;
        m_lastMs = TimeGetMs();
        TimeText();
        // Switching from one match to another leaves the old timer running, so it is stopped first
        // and the new match gets a full interval.
        FrameKillTimer(m_frame, 0);
        FrameSetTimer(m_frame, 0, kCardSeconds);
        const bool teams = g.teamCount == 1 || g.teamCount == 2;
        Team(0, teams ? &g.teams[0] : nullptr);
        Team(1, teams && g.teamCount == 2 ? &g.teams[1] : nullptr);
        const ConstMissionRow* map = g.mapId < kConstMissionCount ? ConstMissionGet(g.mapId) : nullptr;
        if (const FrameId mission = FrameGetChild(m_frame, kObCardChildMission))
            CtlTextSetText(mission, map ? TextEncode(map->name) : TextEncode(kObNoText));
        if (const FrameId image = FrameGetChild(m_frame, kObCardChildImage))
            FrameSend(image, 70, g.mapId < kConstMissionCount ? g.mapId : 0, 0);
    }

    uint32_t m_game = 0;
    uint32_t m_minutes = 0;
    uint32_t m_lastMs = 0;
    // Kept beside the texts so that a readout can report the colours in use.
    uint32_t m_colour[2] = {kTextNormal, kTextNormal};
};

// ---- List ------------------------------------------------------------------------------------

class CObGameListFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        // The view makes the outer category list as its content, so that list is reached through
        // CtlViewGetContent and not as a child of this page.
        const CtlFrameDef content{0, &CtlFrameListSelProc, 0};
        if (const FrameId view = FrameCreate(m_frame, 0x20000, kObListChildView, &UiViewSkinProc,
                                             reinterpret_cast<intptr_t>(&content), nullptr)) {
            FramePushProc(view, &UiPanelSkinProc, 0);
            if (const FrameId list = CtlViewGetContent(view)) FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
        }
        FrameCreate(m_frame, 0x300, kObListChildCard, &ObGameCardProc, 0, nullptr);
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kObListMsgBuild:
            Build(reinterpret_cast<const ObGameSelectState*>(wparam));
            return 0;
        case kObListMsgSelect:
            Select(uint32_t(wparam));
            return 0;
        default:
            return FrameDefaultProc(msg, wparam, lparam);
        }
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Only wrapped notices from categories matter here. The outer list's own selection notices
        // have other codes and are dropped, so selecting a category in Select reports nothing to
        // the owner.
        if (!n || n->childId != kObListChildView || n->code != 6) return;
        const auto* row = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        if (!row) return;
        switch (row->code) {
        case 9: {
            // The category code and its expanded state travel as a local array, so the receiver
            // must read both before it returns.
            const uint32_t folded[2] = {uint32_t(row->a), uint32_t(row->b)};
            FrameNotify(m_frame, kObListNotifyFolded, reinterpret_cast<intptr_t>(folded), 0);
            return;
        }
        case 8:
            FrameNotify(m_frame, kObListNotifyActivated, row->a, 0);
            return;
        // The category has already made the selection by the time 11 arrives. Only the remembered
        // id and the card follow, and the card is up to date before the owner hears of it.
        case 11:
            m_selected = uint32_t(row->a);
            Card(m_selected);
            FrameNotify(m_frame, kObListNotifySelected, m_selected, 0);
            return;
        default:
            return;
        }
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId card = FrameGetChild(m_frame, kObListChildCard);
        const float ch = card ? Height(card, r->clientWidth) : 0.0f;
        // The card takes the top while it needs at most half the room; else only the list shows.
        const bool withCard = card && ch > 0 && ch <= r->clientHeight / 2;
        if (card) {
            FrameSetHidden(card, !withCard);
            if (withCard) Place(card, 0, r->clientHeight - ch, r->clientWidth, ch);
        }
        Place(FrameGetChild(m_frame, kObListChildView), 0, 0, r->clientWidth,
              r->clientHeight - (withCard ? ch + 4 : 0));
    }

private:
    FrameId Categories() const {
        const FrameId view = FrameGetChild(m_frame, kObListChildView);
        return view ? CtlViewGetContent(view) : 0;
    }
    static void FrameSetHidden(FrameId f, bool hidden) {
        // The card's children say whether a match is shown; the card frame itself only fits.
        FrameShow(f, hidden ? 0 : 1);
    }
    void Card(uint32_t game) {
        if (const FrameId card = FrameGetChild(m_frame, kObListChildCard)) FrameSend(card, kObCardMsgShow, game, 0);
    }

    // Makes the whole list anew instead of updating it in place. The state is read only during the
    // call, and its selection is applied at the end because the rows must exist before one can be
    // selected.
    void Build(const ObGameSelectState* state) {
        const FrameId list = Categories();
        if (!list || !state) return;
        CtlCmd70(list);
        for (const ObCategory& c : state->Categories()) {
            const std::wstring title = c.title.hasArgument
                                           ? std::wstring(TextEncodeParams(c.title.text, uint32_t(kTextParamNum1),
                                                                           c.title.argument, uint32_t(kTextParamEnd)))
                                           : std::wstring(TextEncode(c.title.text));
            // The state stores collapsed, while the frames work with expanded, so the value is
            // turned round here.
            const CategoryDef def{c.code, title, c.collapsed ? 0u : 1u};
            const FrameId cat =
                CtlFrameListAddFrame(list, 0, c.code, &ObGameCategoryProc, reinterpret_cast<intptr_t>(&def));
            if (!cat) continue;
            for (uint32_t id : c.games) {
                const MsCliMatch* m = MissionCliFindMatch(id);
                // A match can leave the service after the state was made. Its row is left out,
                // while its category and the remaining rows are still built.
                if (!m) {
                    LogReport(LogProblem, kSource, 40, "row %u without its match, skipped", id);
                    continue;
                }
                // The entry lives only for this pass; the category creates the row before the send
                // returns.
                const EntryDef entry = EntryOf(ObGameRead(*m));
                FrameSend(cat, 72, reinterpret_cast<intptr_t>(&entry), 0);
            }
        }
        Select(state->Selected());
    }

    // Selects a match from outside without telling the owner. The id 0, or one that no category
    // holds, clears the selection and the card. A match whose row is not shown is still remembered
    // and put on the card, though its category marks no row.
    void Select(uint32_t game) {
        const FrameId list = Categories();
        if (!list) return;
        uint32_t code = kObCategoryNone;
        if (game) {
            FrameId cat = 0;
            uint32_t c = 0;
            // Walks the categories by continuing from the last code found, until no frame comes
            // back, and stops at the first that holds the match.
            for (CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &cat, &c); cat;
                 CtlFrameListFindFrame(list, kCtlFrameListFindNext, c, &cat, &c))
                if (ObGameCategoryRow(cat, game)) {
                    code = c;
                    break;
                }
        }
        if (code != kObCategoryNone) {
            CtlSend88(list, code); // the previous category clears its own selection (70)
            // The category is chosen before the row. Message 79 then selects quietly, so no notice
            // 11 comes back.
            FrameSend(ObGameListCategory(m_frame, code), 79, game, 0);
        } else {
            CtlCmd86(list);
            // Cleared so that the remembered id and the card agree with the empty selection.
            game = 0;
        }
        m_selected = game;
        Card(game);
    }

    uint32_t m_selected = 0;
};

// ---- Automatic observation -------------------------------------------------------------------

struct TickRecord {
    // Laid over the time tick's payload, so the order of the two fields must match what the sender
    // passes.
    float smoothed, raw;
};

// Counts down to the next automatic pick. Switched on, it runs on time ticks until zero, reports
// kObAutoNotifyDue once and then waits; only kObAutoMsgRestart, or switching off and on, starts
// another round. The choice is kept in a preference flag.
class CObAutoObserveFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t) {
        const FrameId box = FrameCreate(m_frame, 0x8300, kObAutoChildBox, &UiCtlBtnProc,
                                        reinterpret_cast<intptr_t>(TextEncode(kTextAuto)), nullptr);
        if (PrGetFlag(kObPrefAutoObserve)) {
            if (box) CtlSend71(box, 1);
            // Called directly so the countdown starts whether or not the box reports being set.
            // Should it report, the second call finds the state unchanged and returns.
            SetOn(true);
        }
    }

    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code == kObAutoMsgRestart) {
            if (!m_on) return 0;
            m_countdown = -kAutoSeconds;
            // The subscription was given up when the countdown ran out, so a new round has to ask
            // for ticks again.
            FrameSubscribe(m_frame, kFrameMsgTimeTick);
            Text();
            return 0;
        }
        if (msg->code == kMsgRead) {
            if (auto* out = reinterpret_cast<ObAutoReadout*>(lparam)) *out = ObAutoReadout{m_on ? 1u : 0u, m_countdown};
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }

    void OnMessage(uint32_t code, intptr_t wparam) {
        if (code == kFrameMsgTimeTick) {
            if (!m_on) return;
            const auto* t = reinterpret_cast<const TickRecord*>(wparam);
            // A missing, negative or non-finite step counts as 0. A single NaN added to the
            // countdown would stay there, and the comparison with 0 would never hold again.
            const float step = t && std::isfinite(t->smoothed) && t->smoothed > 0 ? t->smoothed : 0.0f;
            const float before = std::floor(m_countdown);
            m_countdown += step;
            // The text is written only when the whole second changes: from -14.99 to -14.5 the
            // floor stays -15 and nothing is done, while reaching -14 rewrites it.
            if (std::floor(m_countdown) != before) Text();
            if (std::floor(m_countdown) >= 0) {
                // Unsubscribing comes first because the owner may answer the notice with
                // kObAutoMsgRestart at once. In the other order the new round would lose its
                // ticks.
                FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
                FrameNotify(m_frame, kObAutoNotifyDue, 0, 0);
            }
            return;
        }
        if (code != kFrameMsgChildNotify) return;
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // The box reports 7 when it is switched on and 8 when it is switched off.
        if (n && n->childId == kObAutoChildBox && (n->code == 7 || n->code == 8)) SetOn(n->code == 7);
    }

    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const FrameId box = FrameGetChild(m_frame, kObAutoChildBox);
        const FrameId text = FrameGetChild(m_frame, kObAutoChildCountdown);
        // The countdown text exists only while the control is on; otherwise the box has the full
        // width.
        const float half = text ? r->clientWidth / 2 : r->clientWidth;
        Place(box, 0, 0, half, r->clientHeight);
        Place(text, half, 0, r->clientWidth - half, r->clientHeight);
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        *q->answer = FrameSize{q->availableWidth,
                               std::max(Height(FrameGetChild(m_frame, kObAutoChildBox), q->availableWidth / 2),
                                        Height(FrameGetChild(m_frame, kObAutoChildCountdown), q->availableWidth / 2))};
    }

private:
    void SetOn(bool on) {
        // Ignores a repeated state, so a second countdown text is not created.
        if (on == m_on) return;
        m_on = on;
        if (on) {
            m_countdown = -kAutoSeconds;
            FrameSubscribe(m_frame, kFrameMsgTimeTick);
            if (const FrameId t = FrameCreate(m_frame, 0x24300, kObAutoChildCountdown, &CtlTextProc, 0, nullptr))
                FrameSetTextStyle(t, 7);
            Text();
        } else {
            if (const FrameId t = FrameGetChild(m_frame, kObAutoChildCountdown)) FrameDestroy(t);
            FrameUnsubscribe(m_frame, kFrameMsgTimeTick);
        }
        // Stored on each real change, which is what OnCreate reads when the control is next made.
        PrSetFlag(kObPrefAutoObserve, on ? 1 : 0);
        FrameInvalidateLayout(m_frame);
    }
    void Text() {
        if (const FrameId t = FrameGetChild(m_frame, kObAutoChildCountdown))
            CtlTextSetText(t, ObCountdownText(m_countdown).c_str());
    }

    bool m_on = false;
    // Negative while time remains: it starts at -15 and rises to 0.
    float m_countdown = -kAutoSeconds;
};

} // namespace

// Builds coded text from the label, a space and the minutes and seconds. Digits such as "01:05"
// are split into "01" and "05" because kTextMinSec takes them as two separate parameters.
std::wstring ObCountdownText(float seconds) {
    const std::wstring digits = ObCountdownDigits(seconds); // "mm:ss"
    const size_t colon = digits.find(L':');
    // If there is no colon, the whole string becomes the minutes and the seconds are "00".
    const std::wstring mm = digits.substr(0, colon),
                       ss = colon == std::wstring::npos ? L"00" : digits.substr(colon + 1);
    std::wstring out = TextEncode(kTextCountdown);
    out = TextAppendParams(out.c_str(), 8, uint32_t(kTextParamStr1), L" ", uint32_t(kTextParamEnd));
    out = TextAppendParams(out.c_str(), kTextMinSec, uint32_t(kTextParamStr1), mm.c_str(), uint32_t(kTextParamStr1 + 1),
                           ss.c_str(), uint32_t(kTextParamEnd));
    return out;
}

uint32_t ObMapObserverIcon(uint32_t mapId) {
    // An id outside the mission table gives 0, and EntryOf passes that on to ObGameIcon like any
    // other value.
    const ConstMissionRow* r = mapId < kConstMissionCount ? ConstMissionGet(mapId) : nullptr;
    // Word 28 of the map record.
    return r ? r->word28 : 0;
}

intptr_t ObGameListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameListFrame>(msg, wparam, lparam);
}
intptr_t ObGameCategoryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameCategoryFrame>(msg, wparam, lparam);
}
intptr_t ObGameEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameEntryFrame>(msg, wparam, lparam);
}
intptr_t ObGameCardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObGameCardFrame>(msg, wparam, lparam);
}
intptr_t ObAutoObserveProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CObAutoObserveFrame>(msg, wparam, lparam);
}

ObCardReadout ObGameCardRead(FrameId card) {
    // Starts zeroed, so a missing card reads as no match, the same as an empty one.
    ObCardReadout out{};
    if (card) FrameSend(card, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}

// Takes the list page itself, not the outer list inside its view. The answer is 0 when the page,
// its view or the category is missing.
FrameId ObGameListCategory(FrameId list, uint32_t code) {
    const FrameId view = list ? FrameGetChild(list, kObListChildView) : 0;
    const FrameId cats = view ? CtlViewGetContent(view) : 0;
    uint32_t row = 0;
    if (cats) FrameSend(cats, 75, code, reinterpret_cast<intptr_t>(&row));
    return row;
}

uint32_t ObGameCategoryExpanded(FrameId category) {
    uint32_t out = 0;
    if (category) FrameSend(category, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}

// Finds a row by match id, or 0. Select uses it to test which category holds a match, and finding
// a row does not mean it is shown.
FrameId ObGameCategoryRow(FrameId category, uint32_t game) {
    const FrameId rows = category ? FrameGetChild(category, kObCategoryChildRows) : 0;
    uint32_t row = 0;
    if (rows) FrameSend(rows, 75, game, reinterpret_cast<intptr_t>(&row));
    return row;
}

ObAutoReadout ObAutoObserveRead(FrameId control) {
    // Without a control this reads as off with a countdown of 0, whereas a real control that was
    // never switched on reports -15.
    ObAutoReadout out{};
    if (control) FrameSend(control, kMsgRead, 0, reinterpret_cast<intptr_t>(&out));
    return out;
}
