// AttribTitles: see AttribTitles.h. The titles page, its rows and what both pages' rows share.
#include "Ui/Skill/AttribTitles.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Skill/AttribHooks.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {

const char kSource[] = "AttribTitles";

constexpr uint32_t kPageViewStyle = 0x20080;
constexpr uint32_t kBoxStyle = 0x18300;
constexpr uint32_t kBarStyle = 0x300;
constexpr uint32_t kRankStyle = 0x80300;
constexpr uint32_t kDividerStyle = 0x300;
constexpr uint32_t kBarColourType = 6;
// LayoutTitleRow, MeasureTitleRow and AttribRowPlaceDivider share this gap. Space asked for in the
// size answer must match what the layout uses up, so the three have to change together.
constexpr float kGap = 6.0f;
constexpr TextId kTextUnknown = 3, kTextLineBreak = 7;
constexpr TextId kTextPointsOfNext = 32924, kTextNoRank = 30909, kTextTopTip = 27531, kTextLowestRank = 32619;

const CharCliTitleTrack* Title(uint32_t title) { return CharCliGetTitleTrack(title); }
// These accessors name the words of a track record. Rank, NextRank and LowestRank yield ids for
// CharCliGetTitleName, while Points, RankPoints and NextPoints are amounts, so the two groups must
// not be compared with each other.
uint32_t Flags(const CharCliTitleTrack& t) { return t.t[0]; }
uint32_t Points(const CharCliTitleTrack& t) { return t.t[1]; }
uint32_t Rank(const CharCliTitleTrack& t) { return t.t[2]; }
uint32_t RankPoints(const CharCliTitleTrack& t) { return t.t[3]; }
uint32_t NextRank(const CharCliTitleTrack& t) { return t.t[4]; }
uint32_t NextPoints(const CharCliTitleTrack& t) { return t.t[5]; }
uint32_t LowestRank(const CharCliTitleTrack& t) { return t.t[7]; }

// The points of a rank record (0 without one).
uint32_t RankRecordPoints(uint32_t rank) {
    const CharCliTitleName* r = CharCliGetTitleName(rank);
    return r ? r->b : 0;
}
// A record with an empty name counts as no rank; AttribTitleAtTop then treats the title as
// finished instead of pointing at a nameless next rank.
bool RankExists(uint32_t rank) {
    const CharCliTitleName* r = CharCliGetTitleName(rank);
    return r && !r->name.empty();
}

// Texts the server sent are nested only when they are valid coded texts.
const wchar_t* ServerText(const std::wstring& text, const char* what, uint32_t title) {
    // The pointer returned lies inside the record's own string, so it holds only as long as that
    // string is unchanged.
    if (!text.empty() && TextIsValid(text.c_str())) return text.c_str();
    LogPrintfA(2, "AttribTitles: the %s of title %u is no valid text; left out.", what, title);
    return nullptr;
}

// The rank's name, decorated by the character's sex and joined with the rank's points, or plain.
const wchar_t* RankName(uint32_t rank, uint32_t withPoints) {
    const CharCliTitleName* r = CharCliGetTitleName(rank);
    if (!r || !TextIsValid(r->name.c_str())) {
        LogPrintfA(2, "AttribTitles: rank %u has no valid name.", rank);
        return TextEncode(kTextUnknown);
    }
    // Without player data the sex falls back to 0, so the rank still gets a name.
    const CharCliPlayerData* d = CharCliGetPlayerData(MissionCliGetPlayerNumber());
    const uint32_t sex = d ? CharCliUnpackAppearanceField(6, d->appearance) : 0;
    return CharCliGetTitleText(rank, sex, withPoints);
}

// The id may come from the server, so it is checked against the table size before ConstTitleGet's
// result is dereferenced.
const wchar_t* TitleName(uint32_t title) {
    if (title >= kConstTitleCount) {
        LogPrintfA(2, "AttribTitles: title %u lies beyond the title table.", title);
        return TextEncode(kTextUnknown);
    }
    return TextEncode(ConstTitleGet(title)->name);
}

// ---- Rows shared ----------------------------------------------------------------------------


// ---- Tooltips ---------------------------------------------------------------------------------

struct TitleTipBlock {
    UiTipSourceFactory factory;
    uint32_t title;
    uint32_t unused;
};

// Keeps just the title id and builds the text at each GetText call, so the text follows the
// current track. OnMessage answers 1 for a change of this title and 0 for changes of others.
class TitleTip final : public IUiTipSource {
public:
    explicit TitleTip(uint32_t title) : m_title(title) {}
    void Destroy(uint32_t flags) override {
        // Bit 0 asks for the object itself to be freed, which fits the new in MakeTitleTip.
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override { return AttribTitleTipText(m_title); }
    uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t) override {
        return code == kUiCharTitleTrack && uint32_t(argument) == m_title ? 1u : 0u;
    }
    void GetCodes(Array<uint32_t>* codes) override { codes->Add(kUiCharTitleTrack); }

private:
    uint32_t m_title;
};

IUiTipSource* MakeTitleTip(const void* block) { return new TitleTip(static_cast<const TitleTipBlock*>(block)->title); }

// ---- Title rows -------------------------------------------------------------------------------

struct TitleRow {
    FrameId frame;
    // Holds kAttribRowFirst and kAttribRowLast. It starts at 0, a middle row, until
    // AttribRowFlagsApply sends the real position.
    uint32_t flags;
    uint32_t title;
};

// Brings the box, bar and rank text in line with the track. A title without a track leaves the row
// as it was, and a missing child is passed over.
void RefreshTitle(const TitleRow* row) {
    const CharCliTitleTrack* t = Title(row->title);
    if (!t) return;
    if (const FrameId box = FrameGetChild(row->frame, kAttribTitleChildBox)) {
        const uint32_t shown = CharCliGetPlayerTitle(MissionCliGetPlayerNumber());
        // The player's shown title is compared with the track's rank id, not with the title id
        // that the display request carries.
        CtlSend71(box, shown == Rank(*t) ? 1 : 0);
        // A rank below the lowest displayable one hides and disables the box: with rank id 11 and
        // lowest rank 12, allowed is 0. A press on the row then does nothing, since the mouse
        // handler asks whether the box is enabled.
        const uint32_t allowed = Rank(*t) >= LowestRank(*t) ? 1 : 0;
        FrameEnable(box, allowed);
        FrameShow(box, allowed);
    }
    if (const FrameId bar = FrameGetChild(row->frame, kAttribTitleChildBar)) {
        const AttribProgress p = AttribTitleProgress(*t);
        CtlSend74(bar, p.maximum);
        CtlSend72(bar, p.value);
        FrameSend(bar, 76, reinterpret_cast<intptr_t>(AttribTitleLabel(row->title)), 0);
    }
    if (const FrameId rank = FrameGetChild(row->frame, kAttribTitleChildRank)) {
        // A current rank without a record, or with one worth 0 points, counts as no rank yet, and
        // the line names the title instead.
        if (RankRecordPoints(Rank(*t)) != 0) CtlTextSetText(rank, RankName(Rank(*t), 1));
        else CtlTextSetText(rank, TextEncodeParams(kTextNoRank, kTextParamCoded1, TitleName(row->title), kTextParamEnd));
    }
}

void CreateTitleRow(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 10);
    // A frame that already has a record keeps it; storing a second one would lose the pointer to
    // the first.
    if (!CtlInstanceEmpty(msg)) return;
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    // The creation argument arrives as a pointer to a word holding the title id; a null pointer
    // gives title 0. The frame owns the record until detach deletes it.
    auto* row = new TitleRow{msg->frame, 0, word ? uint32_t(*word) : 0};
    *msg->instance = reinterpret_cast<uintptr_t>(row);
    FrameCreate(msg->frame, kBoxStyle, kAttribTitleChildBox, &UiCtlBtnProc, 0, nullptr);
    if (const FrameId bar = FrameCreate(msg->frame, kBarStyle, kAttribTitleChildBar, &UiProgressStatusProc, 0, nullptr))
        FrameSend(bar, 84, kBarColourType, 0);
    FrameCreate(msg->frame, kRankStyle, kAttribTitleChildRank, &CtlTextProc, 0, nullptr);
    FrameSetTooltipPlacement(msg->frame, 10, 3, FramePoint{32.0f, 0});
    const TitleTipBlock tip{&MakeTitleTip, row->title, 0};
    FrameSetTooltip(msg->frame, 0, &UiTipObjectProc, &tip, sizeof tip);
    // With flags still 0 this makes a divider in every new row; the last row loses it when its
    // flags arrive.
    AttribRowDivider(msg->frame, kAttribTitleChildDivider, row->flags);
    RefreshTitle(row);
    // The first message moves the check mark when the player's shown title changes, the second
    // carries new points and ranks.
    FrameSubscribe(msg->frame, kUiCharPlayerTitle);
    FrameSubscribe(msg->frame, kUiCharTitleTrack);
}

void LayoutTitleRow(const TitleRow* row, const FrameLayoutRecord* rec) {
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    if (!(row->flags & kAttribRowFirst)) FrameRectInset(16, &r, kGap);
    // Placing the children alters r, so its horizontal extent is kept to give the divider the
    // row's full width again.
    const float x1 = r.x1, x2 = r.x2;
    if (const FrameId box = FrameGetChild(row->frame, kAttribTitleChildBox)) FramePlace(box, 148, &r, nullptr);
    if (const FrameId rank = FrameGetChild(row->frame, kAttribTitleChildRank)) FramePlace(rank, 276, &r, nullptr);
    if (const FrameId bar = FrameGetChild(row->frame, kAttribTitleChildBar)) FramePlace(bar, 304, &r, nullptr);
    r.x1 = x1;
    r.x2 = x2;
    AttribRowPlaceDivider(row->frame, kAttribTitleChildDivider, row->flags, &r);
}

void MeasureTitleRow(const TitleRow* row, FrameSizeQuery* q) {
    const FrameSize room{q->availableWidth, q->availableHeight};
    const FrameSize box = AttribRowMeasure(FrameGetChild(row->frame, kAttribTitleChildBox), room);
    const FrameSize text = AttribRowMeasure(FrameGetChild(row->frame, kAttribTitleChildRank), room);
    const FrameSize bar = AttribRowMeasure(FrameGetChild(row->frame, kAttribTitleChildBar), room);
    const FrameSize divider = AttribRowMeasure(FrameGetChild(row->frame, kAttribTitleChildDivider), room);
    // Rank text and bar stack beside the box, so the taller side counts. With a box of 20, text of
    // 16, bar of 18 and divider of 2, a middle row needs 34 + 6 + 6 + 2 = 48, a sole row just 34.
    float h = std::max(box.h, text.h + bar.h);
    if (!(row->flags & kAttribRowFirst)) h += kGap;
    if (!(row->flags & kAttribRowLast)) h += kGap + divider.h;
    const float w = box.w + std::max(text.w, bar.w);
    // The answer already holds the default procedure's size and is only ever raised here.
    q->answer->w = std::max(q->answer->w, w);
    q->answer->h = std::max(q->answer->h, h);
}

} // namespace

intptr_t AttribTitleRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    auto* row = CtlRecordOf<TitleRow>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: CreateTitleRow(msg, wparam); return 0;
    case kFrameMsgDetach:
        if (row) {
            // The instance word is cleared with the delete, so a later message finds no record and
            // the row tests below skip it.
            delete row;
            *msg->instance = 0;
        }
        return 0;
    case kFrameMsgMouseDown:
        // A left press anywhere on the row acts as a press on the box, provided the box exists and
        // is enabled.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); row && m && m->button == 0)
            if (const FrameId box = FrameGetChild(msg->frame, kAttribTitleChildBox); box && FrameIsEnabled(box))
                CtlCmd70(box);
        return FrameDefaultProc(msg, wparam, lparam);
    case kFrameMsgChildNotify: {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam);
        if (!row || !n || n->childId != kAttribTitleChildBox || n->code != 6) break;
        const FrameId box = FrameGetChild(msg->frame, kAttribTitleChildBox);
        // The box has already changed when its notice comes, so this is the wanted state: checked
        // asks to display the title, unchecked asks to hide it.
        const uint32_t checked = CtlGet72(box);
        const int sent = checked ? AttribH().DisplayTitle(row->title) : AttribH().HideTitle();
        // A request that did not leave changes nothing: the box shows what it showed before.
        if (!sent) {
            LogPrintfA(2, "AttribTitles: the title request for %u did not leave.", row->title);
            CtlSend71(box, checked ? 0 : 1);
        }
        n->result = 1;
        return 0;
    }
    case kFrameMsgLayout:
        if (row && wparam) LayoutTitleRow(row, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (auto* q = reinterpret_cast<FrameSizeQuery*>(wparam); row && q && q->answer) MeasureTitleRow(row, q);
        return result;
    }
    case kAttribRowMsgFlags:
        if (row) AttribRowFlagsChanged(msg->frame, &row->flags, uint32_t(wparam), kAttribTitleChildDivider);
        return 0;
    case kUiCharPlayerTitle:
        // The message names a player in its first word; other players' titles do not concern the
        // row.
        if (const auto* w = reinterpret_cast<const uint32_t*>(wparam); row && w && w[0] == MissionCliGetPlayerNumber())
            RefreshTitle(row);
        return 0;
    case kUiCharTitleTrack:
        if (row && uint32_t(wparam) == row->title) {
            RefreshTitle(row);
            // The new points may change the row's place. This notice reaches the page through the
            // list, and the page then sorts the row again.
            FrameNotify(msg->frame, 6, 0, 0);
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- The titles page ----------------------------------------------------------------------------

namespace {

// The list is the content of the view, and the view is the page's child 0.
FrameId PageList(FrameId page) { return CtlViewGetContent(FrameGetChild(page, 0)); }

// A title gets a row once it has points; ids the server sent beyond the title table get none.
bool Listable(uint32_t title) {
    const CharCliTitleTrack* t = Title(title);
    // The points test comes before the range test, so an unknown id without points is passed over
    // without a log line.
    if (!t || Points(*t) == 0) return false;
    if (title < kConstTitleCount) return true;
    LogPrintfA(2, "AttribTitles: title %u lies beyond the title table; not listed.", title);
    return false;
}

void AddTitleRow(FrameId list, uint32_t title) {
    // The title id serves both as the child id, which AttribTitleCompare and the lookup by
    // CtlQuery75 rely on, and as the row's creation argument.
    CtlFrameListAddFrame(list, 0, title, &AttribTitleRowProc, intptr_t(title));
}

void CreateTitlesPage(const FrameMsg* msg) {
    const FrameId view = AttribPageCreateView(msg->frame);
    const FrameId list = CtlViewGetContent(view);
    if (!list) return;
    // The comparison is set before the first row goes in, so the list has it for all rows added
    // below.
    CtlSend84(list, reinterpret_cast<intptr_t>(&AttribTitleCompare));
    uint32_t cursor = 0;
    // CharCliNextTitle moves the cursor on and ends the walk with a negative value, hence the
    // signed title.
    for (int32_t title; (title = CharCliNextTitle(&cursor)) >= 0;)
        if (Listable(uint32_t(title))) AddTitleRow(list, uint32_t(title));
    // First and last are known only once all rows are in, so the flags go out once after the loop.
    AttribRowFlagsApply(list);
    FrameSubscribe(msg->frame, kUiCharTitleTrack);
}

} // namespace

intptr_t AttribTitlesPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: CreateTitlesPage(msg); return 0;
    case kFrameMsgLayout: FramePlaceChildZero(msg, wparam); return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kFrameMsgChildNotify: {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam);
        if (!n || n->childId != 0 || n->code != 6) break;
        const auto* notice = reinterpret_cast<const CtlFrameListRowNotice*>(n->wparam);
        // Two notices are nested: the outer one comes from the view as child 0, and the inner one
        // names the row that sent code 6.
        if (!notice || notice->code != 6) break;
        if (const FrameId list = PageList(msg->frame)) {
            // After the row is sorted again another row may be first or last, so the flags are
            // worked out anew.
            CtlSend81(list, notice->childId);
            AttribRowFlagsApply(list);
        }
        n->result = 1;
        return 0;
    }
    case kUiCharTitleTrack:
        if (const FrameId list = PageList(msg->frame)) {
            const uint32_t title = uint32_t(wparam);
            // A title that already has a row is left to that row, which hears the same message;
            // here only a title that has just gained points gets a new one.
            if (!CtlQuery75(list, title) && Listable(title)) AddTitleRow(list, title);
            AttribRowFlagsApply(list);
        }
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// ---- Rules ----------------------------------------------------------------------------------------

uint32_t AttribTitleAtTop(const CharCliTitleTrack& t) {
    return NextPoints(t) == kAttribTitleNoNext || !RankExists(NextRank(t)) ? 1 : 0;
}

AttribProgress AttribTitleProgress(const CharCliTitleTrack& t) {
    // Tenths ignore the rank bounds: 455 points fill 455 of 1000, and anything above 1000 stops at
    // 1000.
    if (Flags(t) & kAttribTitleTenths) return AttribProgress{1000, std::min<uint32_t>(Points(t), 1000)};
    // A next threshold at or below the rank's own would make the unsigned subtraction below wrap
    // or give a maximum of 0, so such a title shows a full bar.
    if (AttribTitleAtTop(t) || NextPoints(t) <= RankPoints(t)) return AttribProgress{1, 1};
    const uint32_t maximum = NextPoints(t) - RankPoints(t);
    // With rank points 100, next points 250 and 175 points the bar shows 75 of 150. Points at or
    // under the rank's start give 0, points past the next threshold give the maximum.
    const uint32_t value = Points(t) <= RankPoints(t) ? 0 : std::min(Points(t) - RankPoints(t), maximum);
    return AttribProgress{maximum, value};
}

// Compares by stages, each deciding only when the earlier ones tie: highest rank reached, kind of
// rank, points of the rank, then progress within it.
uint32_t AttribTitleOrder(uint32_t p, uint32_t q) {
    const CharCliTitleTrack* a = Title(p);
    const CharCliTitleTrack* b = Title(q);
    // A title without a track sorts behind one that has it.
    if (!a || !b) return a ? 0 : 1;
    const uint32_t topA = AttribTitleAtTop(*a), topB = AttribTitleAtTop(*b);
    // Titles at their highest rank come first: if only q is at the top, topB is 1 and p goes after
    // it.
    if (topA != topB) return topB;
    const uint32_t ra = RankRecordPoints(Rank(*a)), rb = RankRecordPoints(Rank(*b));
    // The kinds sort as 0 for a ranked title in whole points, 1 for a ranked one in tenths and 2
    // for one without rank points.
    const uint32_t ka = ra ? Flags(*a) & 1 : 2, kb = rb ? Flags(*b) & 1 : 2;
    if (ka != kb) return ka > kb ? 1 : 0;
    if (ra != rb) return ra < rb ? 1 : 0;
    const AttribProgress pa = AttribTitleProgress(*a), pb = AttribTitleProgress(*b);
    // Fractions are compared by cross products to avoid division, in 64 bits so the products
    // cannot overflow. For 30 of 100 against 1 of 2, 30 * 2 = 60 is less than 1 * 100 = 100, so p
    // goes after q.
    const uint64_t fa = uint64_t(pa.value) * pb.maximum, fb = uint64_t(pb.value) * pa.maximum;
    if (fa != fb) return fa < fb ? 1 : 0;
    return 1;
}

uint32_t AttribTitleCompare(FrameId p, FrameId q) { return AttribTitleOrder(FrameGetChildId(p), FrameGetChildId(q)); }

const wchar_t* AttribTitleLabel(uint32_t title) {
    const CharCliTitleTrack* t = Title(title);
    if (!t) return TextEncode(kTextUnknown);
    const uint32_t flags = Flags(*t);
    const wchar_t* points;
    if ((flags & kAttribTitleShowsNext) && !(flags & kAttribTitleTenths)) {
        // At the highest rank there is no usable next threshold, so the rank's own points stand in
        // for it and the kAttribTitleNoNext value is not shown as a number.
        const uint32_t next = AttribTitleAtTop(*t) ? RankRecordPoints(Rank(*t)) : NextPoints(*t);
        points = TextEncodeParams(kTextPointsOfNext, kTextParamNum1, Points(*t), kTextParamNum1 + 1, next, kTextParamEnd);
    } else {
        points = CharCliFormatTitleRank(flags, Points(*t));
    }
    const wchar_t* label = ServerText(t->name1, "label", title);
    // The server's label takes the points text as its parameter; without a valid label the points
    // stand alone.
    return label ? TextEncodeCoded(label, kTextParamCoded1, points, kTextParamEnd) : points;
}

const wchar_t* AttribTitleTipText(uint32_t title) {
    const CharCliTitleTrack* t = Title(title);
    if (!t) return TextEncode(kTextUnknown);
    if (AttribTitleAtTop(*t))
        return TextEncodeParams(kTextTopTip, kTextParamCoded1, RankName(Rank(*t), 0), kTextParamCoded1 + 1,
                                TitleName(title), kTextParamEnd);
    const wchar_t* next = RankName(NextRank(*t), 0);
    const wchar_t* points = CharCliFormatTitleRank(Flags(*t), NextPoints(*t));
    const wchar_t* description = ServerText(t->name2, "description", title);
    const wchar_t* text = description ? TextEncodeCoded(description, kTextParamCoded1, next, kTextParamCoded1 + 1, points,
                                                        kTextParamEnd)
                                      : TextEncode(kTextUnknown);
    // The extra line comes only for a title that has a rank but one still too low to display, the
    // same limit that hides the check box in RefreshTitle.
    if (RankRecordPoints(Rank(*t)) != 0 && Rank(*t) < LowestRank(*t))
        text = TextAppendParams(TextAppend(text, kTextLineBreak), kTextLowestRank, kTextParamCoded1,
                                RankName(LowestRank(*t), 0), kTextParamEnd);
    return text;
}

void AttribRowFlagsApply(FrameId list) {
    if (!list) return;
    // Ids and frames of the shown ends are found first, then the walk below visits hidden rows as
    // well. A single shown row gets both bits, 1 | 2 = 3, and a hidden row gets 0.
    uint32_t first = 0, last = 0;
    FrameId firstRow = 0, lastRow = 0;
    CtlFrameListFindShownFrame(list, kCtlFrameListFindFirst, 0, &firstRow, &first);
    CtlFrameListFindShownFrame(list, kCtlFrameListFindLast, 0, &lastRow, &last);
    FrameId row = 0;
    uint32_t id = 0;
    CtlFrameListFindFrame(list, kCtlFrameListFindFirst, 0, &row, &id);
    while (row) {
        uint32_t flags = 0;
        if (FrameIsShown(row)) {
            if (row == firstRow) flags |= kAttribRowFirst;
            if (row == lastRow) flags |= kAttribRowLast;
        }
        FrameSend(row, kAttribRowMsgFlags, intptr_t(flags), 0);
        FrameId next = 0;
        // The current id goes in by value and the same variable receives the next one, so each
        // step continues from the row just handled.
        CtlFrameListFindFrame(list, kCtlFrameListFindNext, id, &next, &id);
        row = next;
    }
}

void AttribRowDivider(FrameId row, uint32_t childId, uint32_t flags) {
    const FrameId divider = FrameGetChild(row, childId);
    if (flags & kAttribRowLast) {
        if (divider) FrameDestroy(divider);
        return;
    }
    if (divider) return;
    if (const FrameId d = FrameCreate(row, kDividerStyle, childId, &UiSeparatorProc, 0, nullptr)) FrameSetAlpha(d, 0.5f);
}

void AttribRowPlaceDivider(FrameId row, uint32_t childId, uint32_t flags, FrameRect* r) {
    if (flags & kAttribRowLast) return;
    // The caller's rectangle is narrowed too, so the gap stays used up after the call.
    FrameRectInset(16, r, kGap);
    if (const FrameId d = FrameGetChild(row, childId)) FramePlace(d, 304, r, nullptr);
}

FrameSize AttribRowMeasure(FrameId child, FrameSize available) {
    return child && FrameIsShown(child) ? FrameCalcSize(child, available) : FrameSize{0, 0};
}

void AttribRowFlagsChanged(FrameId row, uint32_t* stored, uint32_t flags, uint32_t divider) {
    if (*stored == flags) return;
    // The changed bits decide the work: going from 3 to 1 leaves 2, so the row gains a divider.
    // Either bit changes the height through the gaps, hence the new size request.
    const uint32_t changed = *stored ^ flags;
    *stored = flags;
    if (changed & kAttribRowLast) AttribRowDivider(row, divider, flags);
    if (changed & (kAttribRowFirst | kAttribRowLast)) FrameInvalidateSize(row);
}

FrameId AttribPageCreateView(FrameId page) {
    // This definition lives on the stack, so the view can rely on the pointer only during
    // FrameCreate.
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    const FrameId view = FrameCreate(page, kPageViewStyle, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
    // The background hook is optional; without it the view keeps its plain skin.
    if (view && AttribH().ListBackground) FramePushProc(view, AttribH().ListBackground, 0);
    return view;
}
