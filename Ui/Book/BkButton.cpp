// BkButton: see BkButton.h.
#include "Ui/Book/BkButton.h"

#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"

#include <algorithm>

namespace {

// Draws the book's two button kinds from image lists, with the button control as their base
// procedure. A message enters through an exported procedure, passes the filter in ButtonProc and
// reaches the frame's own instance, which answers the size and picks the cell to draw. The list
// handles are shared by the instances of a class: FirstUse loads them, LastUse closes them, and
// drawing is skipped while the handle needed is None. The free functions at the end also serve
// other frames.
constexpr char kSource[] = "BkButton";

HFrameImageList g_stateList = HFrameImageList::None;
HFrameImageList g_closeList = HFrameImageList::None;
HFrameImageList g_plainList = HFrameImageList::None;

void AnswerSize(intptr_t argument, float w, float h) {
    if (auto* q = reinterpret_cast<FrameSizeQuery*>(argument))
        if (q->answer) *q->answer = FrameSize{w, h};
}

// baseProc points at the slot to fill, so the procedure is written through it.
void UseButtonBase(FrameProcTraits* traits) {
    if (traits) *traits->baseProc = &CtlBtnProc;
}

// 2 while disabled or pressed, 1 while the mouse is over, else 0.
uint32_t ControlColumn(FrameId frame) {
    // Disabled and pressed are tested before hover, so such a button keeps column 2 with the mouse
    // over it.
    if (!FrameIsEnabled(frame) || CtlGet73(frame)) return 2;
    return FrameIsMouseOver(frame) ? 1 : 0;
}

class CBookStateButton : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UseButtonBase(t); }
    static void FirstUse() {
        ED_ASSERT(g_stateList == HFrameImageList::None, kSource, 179);
        // A list still held is closed here instead of being overwritten, should the assertion let
        // execution go on.
        UiSkinListClose(&g_stateList);
        g_stateList = UiSkinListLoad(17, 7, 18, 32, 32, 256, 64, 329741, 15);
    }
    static void LastUse() { UiSkinListClose(&g_stateList); }
    void OnMessage(uint32_t code, intptr_t a) {
        // Messages 12 and 35 need just a repaint, because Draw works out the column afresh.
        if (code == kFrameMsgDrawContent) Draw(reinterpret_cast<const FrameDrawRecord*>(a));
        else if (code == 12 || code == 35) FrameInvalidate(m_frame);
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerSize22(reinterpret_cast<intptr_t>(q)); }
    intptr_t OnControl(const FrameMsg* msg, intptr_t a, intptr_t lparam) {
        if (msg->code == 81) state = uint32_t(a);
        else if (msg->code == 82) row = uint32_t(a);
        else return FrameDefaultProc(msg, a, lparam);
        FrameInvalidate(m_frame);
        return 0;
    }

    // With row 5 the cell is at least 5 x 3 = 15, so a new button draws nothing until message 82
    // gives it a row below 5.
    uint32_t state = kBkStateFollow;
    uint32_t row = 5;

private:
    void Draw(const FrameDrawRecord* rec) {
        if (!rec || !(rec->layerMask & 1) || g_stateList == HFrameImageList::None) return;
        // The column is settled before the call, 0 to 2 from ControlColumn or the fixed state, so
        // the three flags go in as false.
        const uint32_t c = state != kBkStateFollow ? state : ControlColumn(m_frame);
        const uint32_t cell = BkStateButtonCell(c, row, false, false, false);
        if (cell >= kBkStateCellNone) return;
        // The cell reaches beyond the frame, 5 units at the low edges and 6 at the high ones: a 22
        // wide frame gives a 33 wide rectangle.
        const FrameRect r{rec->frame.x1 - 5, rec->frame.y1 - 5, rec->frame.x2 + 6, rec->frame.y2 + 6};
        FrameAddImageListCell(m_frame, r, g_stateList, cell, 0, nullptr);
    }
};

class CBookButton : public CCtlInstance {
public:
    static void Traits(FrameProcTraits* t) { UseButtonBase(t); }
    static void FirstUse() {
        ED_ASSERT(g_closeList == HFrameImageList::None, kSource, 309);
        ED_ASSERT(g_plainList == HFrameImageList::None, kSource, 320);
        UiSkinListClose(&g_closeList);
        UiSkinListClose(&g_plainList);
        g_closeList = UiSkinListLoad(17, 7, 18, 64, 36, 64, 128, 329767, 3);
        g_plainList = UiSkinListLoad(17, 7, 18, 64, 36, 64, 128, 332772, 3);
    }
    static void LastUse() {
        UiSkinListClose(&g_closeList);
        UiSkinListClose(&g_plainList);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgDrawContent) Draw(reinterpret_cast<const FrameDrawRecord*>(a));
        else if (code == 12 || code == 35) FrameInvalidate(m_frame);
    }
    void OnSizeQuery(FrameSizeQuery* q) { AnswerSize64x36(reinterpret_cast<intptr_t>(q)); }

private:
    void Draw(const FrameDrawRecord* rec) {
        if (!rec || !(rec->layerMask & 1)) return;
        // The style is read at each draw, so frames with and without the bit share this class;
        // that is why FirstUse loads both lists.
        const HFrameImageList list = (FrameGetStyle(m_frame) & kBkButtonStyleClose) ? g_closeList : g_plainList;
        if (list == HFrameImageList::None) return;
        FrameAddImageListCell(m_frame, rec->frame, list, ControlColumn(m_frame), 0, nullptr);
    }
};

// Element drawing and non-client margins are the image lists' business: both answer 0.
template <class T>
intptr_t ButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgDrawElement || msg->code == kFrameMsgNonclientMargins) return 0;
    return CtlInstanceProc<T>(msg, wparam, lparam);
}

} // namespace

uint32_t BkStateButtonCell(uint32_t state, uint32_t row, bool disabled, bool pressed, bool over) {
    // Row 4 followed while pressed gives 4 x 3 + 2 = 14, the last cell drawn; row 5 gives 15 or
    // more and is cut to 15.
    const uint32_t column = state != kBkStateFollow ? state : (disabled || pressed) ? 2 : over ? 1 : 0;
    return std::min<uint32_t>(row * 3 + column, kBkStateCellNone);
}

intptr_t BookStateButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ButtonProc<CBookStateButton>(msg, wparam, lparam);
}

intptr_t BookButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return ButtonProc<CBookButton>(msg, wparam, lparam);
}

void AnswerSize22(intptr_t argument) { AnswerSize(argument, 22, 22); }
void AnswerSize64(intptr_t argument) { AnswerSize(argument, 64, 64); }
void AnswerSize64x36(intptr_t argument) { AnswerSize(argument, 64, 36); }

intptr_t EnableChildZero(FrameId frame, uint32_t on) {
    const FrameId child = FrameGetChild(frame, 0);
    return child ? FrameEnable(child, on) : 0;
}

bool ForwardChildZeroClick(FrameId frame, intptr_t argument) {
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    // False leaves the message to the caller. What the child sent along is dropped: the new
    // notification carries zeros.
    if (!n || n->childId != 0 || n->code != 6) return false;
    FrameNotify(frame, 6, 0, 0);
    return true;
}
