// GmCredits: see GmCredits.h.
#include "Ui/Skill/GmCredits.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Const/ConstMap.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Quest/CreditsCategory.h"

namespace {

constexpr uint32_t kListStyle = 256;
constexpr uint32_t kViewStyle = 0x20000;
constexpr uint32_t kChaptersStyle = 256;
constexpr uint32_t kUpdateMsg = 61;
constexpr float kUnbounded = 1.0e9f;

} // namespace

bool CCreditsRoll::Browser() const { return (FrameGetStyle(m_frame) & kCreditsStyleBrowser) != 0; }

// In the browser, child 0 is a scrolling view and the rows live in its content frame; in the roll,
// child 0 is the list itself. Show goes through here, so one loop fills either form.
FrameId CCreditsRoll::Rows() const {
    const FrameId list = FrameGetChild(m_frame, kCreditsChildList);
    return Browser() ? CtlViewGetContent(list) : list;
}

// The browser branch returns before the clock is read and the update is subscribed, so only the
// roll moves by itself. Each chapter is added with its number as item data, which OnMessage reads
// back instead of deriving it from the position.
void CCreditsRoll::OnCreate(intptr_t) {
    if (Browser()) {
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        FrameCreate(m_frame, kViewStyle, kCreditsChildList, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
        if (const FrameId chapters = FrameCreate(m_frame, kChaptersStyle, kCreditsChildChapters, &UiDropListSkinProc, 0, nullptr))
            for (uint32_t i = 1; i <= kCreditsChapterCount; ++i) CtlDropListAddItem(chapters, TextEncode(ConstChapterGetName(i)), i);
        return;
    }
    if (const FrameId list = FrameCreate(m_frame, kListStyle, kCreditsChildList, &CtlFrameListProc, 0, nullptr))
        FrameSetMouseFlags(list, 0, 0xFFFFFFFFu);
    FrameSetMouseFlags(m_frame, 0, 0xFFFFFFFFu);
    m_last = TimeGetMs();
    FrameSubscribe(m_frame, kUpdateMsg);
}

void CCreditsRoll::Show(uint32_t chapter) {
    if (chapter < 1 || chapter > kCreditsChapterCount)
        LogPrintfA(2, "GmCredits: chapter %u has no credits; the list stays empty.", chapter);
    // List positions start at 0 and chapters at 1, so chapter 3 selects item 2. The roll has no
    // such child and skips this step.
    if (const FrameId chapters = FrameGetChild(m_frame, kCreditsChildChapters);
        chapters && chapter >= 1 && chapter <= kCreditsChapterCount)
        CtlSend81(chapters, intptr_t(chapter - 1));
    const FrameId rows = Rows();
    if (!rows) return;
    CtlCmd70(rows);
    // After a call the cursor stands one past the row just returned, so the row at table index 7
    // gets id 8.
    uint32_t cursor = 0;
    while (const ConstCreditsRow* row = ConstCreditsNext(chapter, &cursor))
        CtlFrameListAddFrame(rows, 0, cursor, &CreditsCategoryProc, reinterpret_cast<intptr_t>(row));
    // Another set of rows has another height, so the layout must run again to place the list and
    // renew m_end.
    FrameInvalidateLayout(m_frame);
}

void CCreditsRoll::OnMessage(uint32_t code, intptr_t argument) {
    if (code == kFrameMsgChildNotify) {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kCreditsChildChapters || n->code != 6) return;
        const int32_t selected = CtlDropListGetSel(n->sender);
        if (selected >= 0) Show(CtlDropListGetItemData(n->sender, selected));
        n->result = 1;
        return;
    }
    if (code != kUpdateMsg || Browser()) return;
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms, which adds 0.512 units.
    m_offset += float(int32_t(now - m_last)) * kCreditsUnitsPerMs;
    m_last = now;
    // The end is known once a layout has measured the list; until then the roll waits.
    if (m_placed && m_offset > m_end) {
        FrameDestroy(m_frame); // this object is gone after the call
        return;
    }
    FrameSetScrollOffset(m_frame, FramePoint{0, m_offset});
}

void CCreditsRoll::OnLayout(const FrameLayoutRecord* record) {
    if (!record) return;
    const float w = record->clientWidth, h = record->clientHeight;
    if (Browser()) {
        FrameRect r{0, 0, w, h};
        if (const FrameId chapters = FrameGetChild(m_frame, kCreditsChildChapters)) FramePlace(chapters, 0x130, &r, nullptr);
        if (const FrameId view = FrameGetChild(m_frame, kCreditsChildList)) FramePlace(view, 0x60, &r, nullptr);
        return;
    }
    const FrameId list = FrameGetChild(m_frame, kCreditsChildList);
    if (!list) return;
    const FrameSize size = FrameCalcSize(list, FrameSize{w, kUnbounded});
    // The list starts just below the client area and rises with m_offset until its lower edge
    // passes the top. With a client height of 600 and a list of 2400 the end is 3000, reached
    // after 187.5 seconds; an empty list ends after 600 units.
    FrameSetRect(list, FramePoint{0, -size.h}, size);
    m_end = size.h + h;
    m_placed = true;
}

intptr_t CCreditsRoll::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kCreditsMsgChapter) {
        Show(uint32_t(wparam));
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t CreditsRollProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CCreditsRoll>(msg, wparam, lparam);
}
