// FeatBoard: see FeatBoard.h.
#include "Ui/Quest/FeatBoard.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliFeat.h"
#include "Const/ConstMap.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBullet.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Quest/FeatLayout.h"
#include "Ui/Quest/QuestInstance.h"

#include <algorithm>
#include <cwchar>

namespace {

// Shows the ranking of one feat set as a board with one page per feat type, a list of rows on each
// page and a tooltip with details on a row. A character notification selects the set; the board
// then requests the current page from the mission service and repeats the request on a timer and
// when the pages control notifies it. When the service reports a page ready, the board clears that
// page and sends it the entries one by one as control messages. The tooltip does not receive the
// entry itself but looks it up again by set, page and position. The medal and picture image lists
// are shared by the frames of their procedures, loaded at first use and closed with the last
// frame.
const char kSourceBoard[] = "FeatBoard";
const char kSourceEntry[] = "FeatEntry";
const char kSourceDetail[] = "FeatDetail";

constexpr uint32_t kNoText = 100298;
constexpr uint32_t kTextPosition = 27505;
constexpr uint32_t kTextScore = 4;
constexpr uint32_t kTextLiteral = 8;
constexpr uint32_t kTextSummary = 34034;
constexpr uint32_t kColourText = 0xFFF0F0F0u;
constexpr uint32_t kMedalCells = 3;
constexpr uint32_t kPictureCells = 4;
constexpr uint32_t kMaxLines = 8;
constexpr uint32_t kTimerRequest = 0;

const wchar_t kMedalFile[] = {wchar_t(0xF588), wchar_t(0x0102), 0};
const wchar_t kPictureFile[] = {wchar_t(0xF58A), wchar_t(0x0102), 0};

HFrameImageList g_medals = HFrameImageList::None;
HFrameImageList g_pictures = HFrameImageList::None;

// Payload of kUiCharFeat2. An agent of 0 means there is no name to put in the title.
struct FeatNote {
    uint32_t agent;
    uint32_t set;
};
// Payload of kUiMissionFeatsReady: which page of which set can now be read from the mission
// client.
struct FeatReady {
    uint32_t set;
    uint32_t page;
};
// Names an entry by its coordinates instead of by pointer, so the tooltip reads what the mission
// client holds at the moment it is created.
struct DetailData {
    uint32_t set;
    uint32_t page;
    uint32_t position;
};
static_assert(sizeof(DetailData) == 12, "the detail tooltip's data is three words");

FrameId NewText(FrameId parent, uint32_t style, uint32_t id, const wchar_t* coded, uint32_t textStyle) {
    const FrameId f = FrameCreate(parent, style, id, &CtlTextProc, reinterpret_cast<intptr_t>(coded), nullptr);
    FrameSetTextStyle(f, textStyle);
    return f;
}

// ---- The board ---------------------------------------------------------------------------

class CFeatBoardFrame : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 768, kFeatBoardChildDescription, &CtlTextMlProc, 0, nullptr);
        const FrameId pages = FrameCreate(m_frame, 768, kFeatBoardChildPages, &UiPageSkinProc, 0, nullptr);
        // The type doubles as the page's number: Request sends the number to the service, and Fill
        // finds the page by it.
        for (uint32_t type = 0; type < kFeatPageCount; ++type) {
            const CtlFrameDef content{0, &FeatPageProc, intptr_t(type)};
            CtlPageAddPage(pages, TextEncode(FeatPageTitle(type)), 0x20000, int32_t(type), &UiViewSkinProc,
                           reinterpret_cast<intptr_t>(&content));
        }
        FrameSubscribe(m_frame, kUiCharFeat2);
        FrameSubscribe(m_frame, kUiMissionFeatsReady);
    }
    void Show(const FeatNote& note) {
        // An out-of-range set is dropped before anything changes, so the board keeps its former
        // set, title and text, and ConstFeatGet gets a valid index.
        if (note.set >= kConstFeatCount) {
            LogReport(2, kSourceBoard, __LINE__, "feat set %u is out of range; ignored", note.set);
            return;
        }
        // Has to be stored before Request, which reads it; Fill also compares answers against it.
        m_set = note.set;
        const ConstFeatRow* row = ConstFeatGet(note.set);
        // An agent that is 0, invalid or without a name leaves the title as it was.
        if (note.agent != 0 && AgentIsValid(note.agent)) {
            if (const wchar_t* name = CharCliGetAgentName(note.agent)) FrameSetTitle(m_frame, name);
        }
        CtlTextMlSetText(FrameGetChild(m_frame, kFeatBoardChildDescription), TextEncode(row->name));
        Request();
    }
    void Request() {
        if (m_set >= kConstFeatCount) return;
        // Stops the pending timer first, so a request caused by a page change restarts the full
        // wait instead of being followed early by the old timer.
        FrameKillTimer(m_frame, kTimerRequest);
        const uint32_t page = CtlGet73(FrameGetChild(m_frame, kFeatBoardChildPages));
        MissionCliRequestFeats(m_set, page);
        // The frame is checked again because it may no longer exist once the request call returns.
        // Arming the timer here keeps the cycle going: OnTimer calls Request, which sets the next
        // timer.
        if (FrameIsValid(m_frame)) FrameSetTimer(m_frame, kTimerRequest, kFeatRequestSeconds);
    }
    void Fill(const FeatReady& ready) {
        // An answer may arrive after the board has moved on to another set; it is dropped.
        if (ready.set != m_set) return;
        // Filled in by the pages control through the pointer; it stays 0 if the control has no
        // such page. The page comes from the answer, not from the current selection, so a late
        // answer still lands on its own page.
        uint32_t page = 0;
        FrameSend(FrameGetChild(m_frame, kFeatBoardChildPages), 74, ready.page, reinterpret_cast<intptr_t>(&page));
        if (!page || ready.page >= kFeatPageCount) {
            LogReport(2, kSourceBoard, __LINE__, "feat page %u does not exist; fill ignored", ready.page);
            return;
        }
        // Clears the page before refilling, so rows of an earlier, longer answer do not remain
        // below the new ones.
        CtlCmd71(page);
        for (uint32_t position = 0;; ++position) {
            // There is no count: positions run from 0 until the client has no entry. The page is
            // tested again on each round in case sending a row has ended it.
            const MsCliFeatEntry* e = MissionCliGetFeat(ready.set, ready.page, position);
            if (!e || !FrameIsValid(page)) break;
            FrameSend(page, 70, reinterpret_cast<intptr_t>(e), 0);
        }
    }
    void OnChildNotify(intptr_t argument) override {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
        // Request reads the page number anew, so this asks for the page that is current by then.
        if (n && n->childId == kFeatBoardChildPages && n->code == 6) Request();
    }
    void OnTimer(intptr_t argument) override {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(argument);
        // A missing record counts as the request timer, which keeps the repetition alive.
        if (!t || t->id == kTimerRequest) Request();
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
        FramePlace(FrameGetChild(m_frame, kFeatBoardChildDescription), 304, &r, nullptr);
        // One line height of space between description and pages; OnSizeQuery adds the same
        // amount, and the two have to change together.
        FrameRectInset(kFrameAlignUpper, &r, FrameGetFontHeight(m_frame));
        FramePlace(FrameGetChild(m_frame, kFeatBoardChildPages), 96, &r, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameSize d = FrameCalcSize(FrameGetChild(m_frame, kFeatBoardChildDescription), FrameSize{q->availableWidth, 0});
        const FrameSize p = FrameCalcSize(FrameGetChild(m_frame, kFeatBoardChildPages), FrameSize{q->availableWidth, 0});
        *q->answer = FrameSize{std::max(d.w, p.w), d.h + FrameGetFontHeight(m_frame) + p.h};
    }

    uint32_t m_set = kFeatSetNone;
};

// ---- A page -----------------------------------------------------------------------------------

class CFeatPageFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points at the creation argument, which here is the page type itself and not
        // a pointer.
        const uint32_t type = uint32_t(*reinterpret_cast<const intptr_t*>(argument));
        FrameCreate(m_frame, 0x24300, 0, &UiHeaderTextProc,
                    reinterpret_cast<intptr_t>(TextEncode(FeatPageHeading(type))), nullptr);
        // Child 0 is the heading and child 1 the list; the size query and Control address them by
        // these ids.
        FrameCreate(m_frame, 0x4300, 1, &CtlFrameListProc, 0, nullptr);
    }
    void OnLayout(intptr_t argument) override {
        FramePlaceHeaderAndBody(m_frame, reinterpret_cast<const FrameLayoutRecord*>(argument));
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        const FrameSize h = FrameCalcSize(FrameGetChild(m_frame, 0), FrameSize{q->availableWidth, 0});
        const FrameSize b = FrameCalcSize(FrameGetChild(m_frame, 1), FrameSize{q->availableWidth, 0});
        *q->answer = FrameSize{std::max(h.w, b.w), h.h + b.h};
    }
    // The board's two commands: 70 adds the entry in wparam as a row, 71 is sent ahead of a
    // refill. Other codes do nothing.
    intptr_t Control(uint32_t code, intptr_t wparam) {
        const FrameId list = FrameGetChild(m_frame, 1);
        if (code == 70) {
            const auto* e = reinterpret_cast<const MsCliFeatEntry*>(wparam);
            if (!e) return 0;
            uint32_t row = 0;
            // Rows are keyed by the entry's index; the list writes the matching frame into row, or
            // leaves it 0 when there is none.
            FrameSend(list, 75, e->index, reinterpret_cast<intptr_t>(&row));
            if (row) FrameDestroy(row); // a position sent twice keeps its latest entry
            CtlFrameListAddFrame(list, 0, e->index, &FeatEntryProc, wparam);
            FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
        } else if (code == 71) {
            CtlCmd70(list);
        }
        return 0;
    }
};

// ---- A row ---------------------------------------------------------------------------------------

float MedalSize(uint32_t position) { return position == 0 ? 32.0f : 24.0f; }

// One row: a medal for the first three positions or a number for the rest, then score and name.
// The position, zero-based and fixed at creation, decides the text style, the leading piece, the
// background band and the layout.
class CFeatEntryFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* e = *reinterpret_cast<const MsCliFeatEntry* const*>(argument);
        ED_ASSERT(e != nullptr, kSourceEntry, 186);
        if (!e) return;
        m_position = e->index;
        // The winner gets style 8, positions 1 and 2 get style 7, the rest style 0.
        const uint32_t textStyle = m_position == 0 ? 8 : m_position <= 2 ? 7 : 0;
        if (m_position > 2) {
            Text(kFeatEntryChildPosition,
                 TextEncodeParams(kTextPosition, uint32_t(kTextParamNum1), m_position + 1, uint32_t(kTextParamEnd)), textStyle);
        } else {
            const FrameId medal = FrameCreate(m_frame, 0, kFeatEntryChildMedal, &CtlImageListProc, 0, nullptr);
            // The position is also the image cell; this branch sees 0 to 2, which matches the
            // three cells of the medal list.
            CtlImageListSetImage(medal, g_medals, m_position);
        }
        Text(kFeatEntryChildScore, TextEncodeParams(kTextScore, uint32_t(kTextParamNum1), e->value, uint32_t(kTextParamEnd)),
             textStyle);
        // A name that is absent or not valid coded text is replaced by a stock text, so the row
        // still has its name child.
        Text(kFeatEntryChildName, e->text && TextIsValid(e->text) ? e->text : TextEncode(kNoText), textStyle);
        // Entries with a page of 0 get no detail tooltip.
        if (e->page != 0) {
            const DetailData data{e->list, e->subList, e->index};
            FrameSetTooltip(m_frame, 0, &FeatDetailProc, &data, sizeof data);
        }
    }
    void Text(uint32_t id, const wchar_t* coded, uint32_t textStyle) {
        const FrameId f = NewText(m_frame, 0x84300, id, coded, textStyle);
        const Color32 colour = kColourText;
        FrameSend(f, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    void OnDraw(intptr_t argument) override {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(argument);
        // Draws on the layer of mask bit 0 and for even positions, so rows 0, 2, 4 carry a band
        // and the rows between them stay plain.
        if (!d || !(d->layerMask & 1) || (m_position & 1)) return;
        const Color32 band = 0x20FFFFFFu;
        const HGrMaterial m = GrMaterialCreateSolid(&band, 992, 18);
        if (m == HGrMaterial::None) return;
        FrameAddImage(m_frame, d->frame, m, FramePoint{1, 1}, FramePoint{0, 0}, 0, nullptr);
        // The material is made anew for each draw and closed here; the row holds none between
        // draws.
        GrMaterialClose(m);
    }
    void OnNonClientMargins(FrameMargins* margins) override {
        if (margins) *margins = FrameMargins{20, 4, 20, 4};
    }
    void OnRectChanged(intptr_t) override {
        const FrameRect r = FrameGetFrameRect(m_frame);
        // The row's centre is mapped to frame 0 so it can be compared with the middle of the
        // screen. On a 1600 wide screen a centre at x 900 counts as right and swaps the two
        // alignments, which turns the tooltip to the other side. This is redone on each rectangle
        // change because moving a row can carry it across the middle.
        const FramePoint centre = FrameMapPoint(m_frame, FramePoint{(r.x2 - r.x1) * 0.5f, (r.y2 - r.y1) * 0.5f}, 0);
        const bool right = centre.x > FrameGetScreenSize().w * 0.5f;
        FrameSetTooltipPlacement(m_frame, right ? 2 : 4, right ? 4 : 2, FramePoint{0, 0});
    }
    // Lays the pieces from left to right, each taking its part off r. With an extent it measures
    // instead; gaps that are not frames then have to be added to the width by hand, as done beside
    // each inset.
    void Place(FrameRect r, FrameSize* extent) {
        auto place = [&](FrameId f, uint32_t flags, FramePlaceLimits* limits) {
            if (!f) return;
            if (extent) FramePlaceStack(f, flags, &r, extent, limits);
            else FramePlace(f, flags, &r, limits);
        };
        if (const FrameId medal = FrameGetChild(m_frame, kFeatEntryChildMedal)) {
            const float size = MedalSize(m_position);
            FrameRect column{r.x1, r.y1, r.x1 + 40, r.y2};
            FramePlaceLimits limits{9, size, size, 0, 0, 0, 0};
            if (extent) {
                // Measuring counts the medal's height here; its width comes with the column width
                // added below.
                extent->h = std::max(extent->h, size);
            } else {
                FramePlace(medal, 6, &column, &limits);
            }
            // Both medal sizes end at the same column width: 32 + 4 and 24 + 4 are below 44, so 44
            // applies and the scores line up.
            FrameRectInset(kFrameAlignLeft, &r, std::max(size + 4, 44.0f));
            if (extent) extent->w += std::max(size + 4, 44.0f);
        } else {
            // The limit of 40 and the gap of 4 add up to the 44 of the medal rows, so numbered
            // rows keep the same column.
            FramePlaceLimits limits{1, 40, 0, 0, 0, 0, 0};
            place(FrameGetChild(m_frame, kFeatEntryChildPosition), 134, &limits);
            FrameRectInset(kFrameAlignLeft, &r, 4);
            if (extent) extent->w += 4;
        }
        FramePlaceLimits score{1, 90, 0, 0, 0, 0, 0};
        place(FrameGetChild(m_frame, kFeatEntryChildScore), 134, &score);
        // Clamped to the right edge so a very narrow row does not yield an inverted rectangle for
        // the name.
        r.x1 = std::min(r.x1 + 4, r.x2);
        if (extent) extent->w += 4;
        place(FrameGetChild(m_frame, kFeatEntryChildName), 34, nullptr);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (rec) Place(FrameRect{0, 0, rec->clientWidth, rec->clientHeight}, nullptr);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        FrameSize extent{0, 0};
        Place(FrameRect{0, 0, q->availableWidth, q->availableHeight}, &extent);
        // The row is at least one line of style 9 high, whatever its own text styles need. Its
        // width fills what is available: with 400 offered and 250 needed it answers 400.
        extent.h = std::max(extent.h, FrameStyleTextHeight(9));
        *q->answer = FrameSize{std::max(q->availableWidth, extent.w), extent.h};
    }

    uint32_t m_position = 0;
};

// ---- The detail tooltip ----------------------------------------------------------------------------

class CFeatDetailFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        const auto* data = *reinterpret_cast<const DetailData* const*>(argument);
        ED_ASSERT(data != nullptr, kSourceDetail, 160);
        if (!data) return;
        // The entry may be gone by the time the tooltip is created; the tooltip then gets no
        // children, and the layout code copes with their absence.
        const MsCliFeatEntry* e = MissionCliGetFeat(data->set, data->page, data->position);
        if (!e) return;
        // The cap also keeps the ids apart: lines use 3 to 10 and bullets 11 to 17, so a ninth
        // line would take the id of the first bullet.
        const uint32_t lines = std::min(e->stringCount, kMaxLines);
        for (uint32_t i = 1; i <= lines; ++i) {
            // A missing string becomes an empty line, which keeps the line ids without gaps; Flow
            // stops at the first gap.
            const wchar_t* line = e->strings[i - 1] ? e->strings[i - 1] : L"";
            const FrameId f = FrameCreate(m_frame, 0x80300, i + 2, &CtlTextProc,
                                          reinterpret_cast<intptr_t>(TextEncodeParams(
                                              kTextLiteral, uint32_t(kTextParamStr1), line, uint32_t(kTextParamEnd))),
                                          nullptr);
            (void)f;
            // A bullet belongs between two lines, so the last line has none. Three lines give line
            // ids 3, 4, 5 and bullets 11, 12.
            if (i < lines) {
                const FrameId bullet = FrameCreate(m_frame, 0, i + 10, &UiBulletProc, 0, nullptr);
                FrameSend(bullet, 74, 1, 0);
            }
        }
        const FrameId picture = FrameCreate(m_frame, 0, 0, &CtlImageListProc, 0, nullptr);
        // The first three positions have a picture of their own; all later ones share the last
        // cell, number 3.
        CtlImageListSetImage(picture, g_pictures, std::min(e->index, kPictureCells - 1));
        const ConstMissionRow* map = ConstMissionFind(MissionCliGetMapId());
        NewText(m_frame, 0, 2,
                map ? TextEncode(map->name)
                    : TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd)),
                8);
        // Encoded on its own first because the summary text takes it as its second coded
        // parameter, next to the page title.
        const wchar_t* position =
            TextEncodeParams(kTextPosition, uint32_t(kTextParamNum1), e->index + 1, uint32_t(kTextParamEnd));
        NewText(m_frame, 0, 1,
                TextEncodeParams(kTextSummary, uint32_t(kTextParamCoded1), TextEncode(FeatPageTitle(e->subList)),
                                 uint32_t(kTextParamCoded1 + 1), position, uint32_t(kTextParamNum1), e->value,
                                 uint32_t(kTextParamEnd)),
                7);
    }
    // The detail lines' flow from the top edge: rows of lines separated by 7 x 7 bullets; a line
    // that would pass the right edge starts a new row without a bullet. Returns the rows' height.
    float Flow(FrameRect r, bool apply) {
        const FrameId first = FrameGetChild(m_frame, 3);
        // Without detail lines there is nothing to place and the height is 0.
        if (!first) return 0;
        // The y axis points up: rows start at r.y2 and top decreases from row to row.
        float top = r.y2;
        FrameSize size = FrameCalcSize(first, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
        if (apply) FrameSetRect(first, FramePoint{r.x1, top - size.h}, size);
        float x = r.x1 + size.w, rowHeight = size.h, previous = size.h;
        for (uint32_t id = 4; id <= 10; ++id) {
            const FrameId line = FrameGetChild(m_frame, id);
            if (!line) break;
            const FrameId bullet = FrameGetChild(m_frame, id + 7);
            x += 2;
            size = FrameCalcSize(line, FrameSize{r.x2 - r.x1, r.y2 - r.y1});
            // The test includes 9 units for the bullet. In a width of 200 from x 0, after a first
            // line of 90, x is 92 and a line of 80 fits, since 92 + 80 + 9 is 181; it is placed at
            // 101. A next line of 50 would need 183 + 50 + 9, so it starts a new row.
            if (x + size.w + 9 > r.x2) {
                x = r.x1;
                // The finished row takes the height of its tallest line; the new row then starts
                // measuring from 0.
                top -= rowHeight;
                rowHeight = 0;
                if (apply && bullet) FrameShow(bullet, 0);
            } else {
                if (apply && bullet) {
                    // Shown explicitly because an earlier layout at another width may have hidden
                    // it at a row break.
                    FrameShow(bullet, 1);
                    const float bulletTop = top + 1 - previous + (previous - 7) * 0.5f;
                    FrameSetRect(bullet, FramePoint{x, bulletTop - 7}, FrameSize{7, 7});
                }
                x += 9;
            }
            if (apply) FrameSetRect(line, FramePoint{x, top - size.h}, size);
            x += size.w;
            rowHeight = std::max(rowHeight, size.h);
            previous = size.h;
        }
        // The distance moved down covers the finished rows, and rowHeight adds the open one: two
        // rows of 16 give 16 + 16 = 32.
        return r.y2 - top + rowHeight;
    }
    // The header's pieces from the top edge; the rectangle left for the lines.
    FrameRect Header(FrameRect r, bool apply, float* height) {
        float h = 0;
        auto place = [&](uint32_t id, uint32_t flags) {
            const FrameId f = FrameGetChild(m_frame, id);
            if (!f) return 0.0f;
            // The height is read from the limits record in both modes, so placing and measuring
            // report it the same way; the extent below is needed just for the call.
            FramePlaceLimits l{0, 0, 0, 0, 0, 0, 0};
            if (apply) FramePlace(f, flags, &r, &l);
            else {
                FrameSize e{0, 0};
                FramePlaceStack(f, flags, &r, &e, &l);
            }
            return l.resultHeight;
        };
        // The picture stands at the side and its height is left out of h; the minimum of 96 in
        // OnSizeQuery makes room for it.
        place(0, 148);
        FrameRectInset(kFrameAlignLeft, &r, 4);
        h += place(2, 276);
        FrameRectInset(kFrameAlignUpper, &r, 2);
        h += place(1, 276);
        FrameRectInset(kFrameAlignUpper, &r, FrameGetFontHeight(m_frame));
        // Repeats the two insets above: texts of 20 and 16 with a font height of 14 give 36 + 2 +
        // 14 = 52.
        if (height) *height = h + 2 + FrameGetFontHeight(m_frame);
        return r;
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        if (!rec) return;
        const FrameRect rest = Header(FrameRect{0, 0, rec->clientWidth, rec->clientHeight}, true, nullptr);
        Flow(rest, true);
    }
    void OnSizeQuery(intptr_t argument) override {
        auto* q = reinterpret_cast<FrameSizeQuery*>(argument);
        if (!q || !q->answer) return;
        // The minimum text width; a longer map name or summary widens the tooltip. Detail lines do
        // not count, since Flow wraps them.
        float widest = 224;
        for (uint32_t id : {1u, 2u})
            if (const FrameId f = FrameGetChild(m_frame, id)) widest = std::max(widest, FrameCalcSize(f, FrameSize{0, 0}).w);
        // 68 is the 64 wide picture plus the inset of 4 that Header leaves after it, so the
        // smallest tooltip is 292 wide.
        const float w = widest + 68;
        float header = 0;
        // The height of 1000 is working room for measuring. The answer is built from the height
        // Header reports and the one Flow returns, not from this rectangle.
        const FrameRect rest = Header(FrameRect{0, 0, w, 1000}, false, &header);
        *q->answer = FrameSize{w, std::max(96.0f, header + Flow(rest, false))};
    }
};


} // namespace

uint32_t FeatPageTitle(uint32_t pageType) {
    // Indexed by page type and sized by kFeatPageCount. If the count grows without a new entry
    // here and in the headings table, the missing text id silently becomes 0.
    static const uint32_t kTitles[kFeatPageCount] = {31715, 31843, 58890};
    return pageType < kFeatPageCount ? kTitles[pageType] : kNoText;
}

uint32_t FeatPageHeading(uint32_t pageType) {
    static const uint32_t kHeadings[kFeatPageCount] = {32232, 32233, 58891};
    return pageType < kFeatPageCount ? kHeadings[pageType] : kNoText;
}

intptr_t FeatBoardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The two notifications are handled here once a board instance exists and do not go on to the
    // general dispatch; one without a payload is swallowed.
    if (auto* board = QuestInstanceOf<CFeatBoardFrame>(msg)) {
        if (msg->code == kUiCharFeat2) {
            if (wparam) board->Show(*reinterpret_cast<const FeatNote*>(wparam));
            return 0;
        }
        if (msg->code == kUiMissionFeatsReady) {
            if (wparam) board->Fill(*reinterpret_cast<const FeatReady*>(wparam));
            return 0;
        }
    }
    return UiCtlInstanceProc<CFeatBoardFrame>(msg, wparam, lparam);
}

intptr_t FeatPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The board's commands are answered by the page instance; without an instance they fall
    // through to the common procedure.
    if (msg->code == 70 || msg->code == 71) {
        if (auto* page = QuestInstanceOf<CFeatPageFrame>(msg)) return page->Control(msg->code, wparam);
    }
    return UiCtlInstanceProc<CFeatPageFrame>(msg, wparam, lparam);
}

intptr_t FeatEntryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // First use and last frame concern the procedure as a whole and not a single row, so they are
    // handled before the instance dispatch. The assert expects the list to have been closed before
    // it is loaded again.
    if (msg->code == kFrameMsgFirstUse) {
        ED_ASSERT(g_medals == HFrameImageList::None, kSourceEntry, 133);
        UiSkinListOpen(&g_medals, UiSkinListLoad(17, 7, 0, 32, 32, 128, 32, FileIdFromName(kMedalFile), kMedalCells));
        return 0;
    }
    if (msg->code == kFrameMsgLastFrame) {
        UiSkinListClose(&g_medals);
        return 0;
    }
    return UiCtlInstanceProc<CFeatEntryFrame>(msg, wparam, lparam);
}

intptr_t FeatDetailProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); return 0;
    // The tooltip's pictures follow the same pairing as the medals: loaded once at first use,
    // shared by the tooltips, closed with the last one.
    case kFrameMsgFirstUse:
        ED_ASSERT(g_pictures == HFrameImageList::None, kSourceDetail, 132);
        UiSkinListOpen(&g_pictures,
                       UiSkinListLoad(2, 7, 0, 64, 96, 256, 128, FileIdFromName(kPictureFile), kPictureCells));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&g_pictures); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CFeatDetailFrame>(msg, wparam, lparam);
}
