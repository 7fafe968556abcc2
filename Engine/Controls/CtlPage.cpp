// CtlPage: the page control.
#include "Engine/Controls/CtlPage.h"

#include "Base/rtl/Mem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Keeps a set of child pages and their tab buttons in step, so that choosing a tab or sending a
// message swaps which page is shown. Adding a page creates both children, hides the page and asks
// for metrics through message 78; the first page added then becomes current. Clicks arrive as
// child notifications and go through the same switch as message 77, but only clicks are reported
// to the parent. Layout places the tabs first and gives pages the height left over, and measuring
// later reads the wrapped rows back from those placed tabs. The per-control record is freed on
// detach, so the control's validity is tested after calls that may run other code.
const char kSource[] = "CtlPage";

constexpr uint32_t kPageStyle = kFrameStyleSizeParent; // 0x200

struct PageRecord {
    FrameId frame = 0;
    // Stays -1 until the first page is added; that value is how AddPage recognises the first page.
    int32_t current = -1;
    uint32_t tabRows = 1; // tab rows at the last layout (wrapped tabs)
};

// The sign bit alone separates the two kinds of child, so every loop over the children can sort
// them without a lookup.
bool IsTab(uint32_t childId) { return static_cast<int32_t>(childId) < 0; }

// Page 0 gives 0xFFFFFFFF, which is -1 when signed, and page 3 gives -4. Applying ~ again leads
// back to the page id, as ChildNotice and message 75 do.
uint32_t TabIdOf(int32_t pageId) {
    ED_ASSERT(pageId >= 0, kSource, 50);
    return static_cast<uint32_t>(~pageId);
}

// A negative page id yields 0 instead of a lookup, which lets MakeCurrent ask for the old page
// while nothing is current yet.
FrameId PageOf(FrameId control, int32_t pageId) { return pageId >= 0 ? FrameGetChild(control, static_cast<uint32_t>(pageId)) : 0; }
FrameId TabOf(FrameId control, int32_t pageId) { return pageId >= 0 ? FrameGetChild(control, TabIdOf(pageId)) : 0; }

CtlPageMetrics OwnMetrics() { return CtlPageMetrics{nullptr, nullptr, 0.0f, 1.0f, 0.0f, 20.0f, 0.0f}; }

// The query goes through the frame instead of calling OwnMetrics, so procedures stacked above the
// control can answer first. The record starts zeroed because it is read back whatever the reply
// was. The send can run foreign code, so callers that go on using the frames test them again.
CtlPageMetrics Metrics(FrameId control) {
    CtlPageMetrics m{nullptr, nullptr, 0, 0, 0, 0, 0};
    FrameSend(control, 78, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

uint32_t TabCount(FrameId control) {
    uint32_t n = 0;
    for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c))
        if (IsTab(FrameGetChildId(c))) ++n;
    return n;
}

// Counts tabs that exist, whether or not they are shown; with the style set, one page hides the
// tabs and the second brings them back.
bool TabsHidden(const FrameMsg* msg) { return (msg->style & kCtlPageStyleHideSingleTab) && TabCount(msg->frame) < 2; }

// Makes a page current: the old page hidden and its tab unchecked and sent back, the new page
// shown and its tab checked and brought forward.
void MakeCurrent(const FrameMsg* msg, PageRecord* rec, int32_t pageId, bool notify) {
    // Choosing the current page again does nothing, so a repeated click on its tab raises no
    // notification.
    if (pageId == rec->current) return;
    const FrameId control = msg->frame;
    if (const FrameId old = PageOf(control, rec->current)) FrameShow(old, 0);
    if (const FrameId oldTab = TabOf(control, rec->current)) {
        CtlSend71(oldTab, 0);
        FrameSetLayer(oldTab, -1);
    }
    // Hiding the old page and unchecking its tab can lead to the control being destroyed, so
    // nothing more is touched until it is known to exist.
    if (!FrameIsValid(control)) return;
    if (const FrameId page = PageOf(control, pageId)) FrameShow(page, 1);
    if (const FrameId tab = TabOf(control, pageId)) {
        CtlSend71(tab, 1);
        FrameSetLayer(tab, 1);
    }
    // The record goes away with the control, so this test has to come before rec->current is
    // written below.
    if (!FrameIsValid(control)) return;
    FrameInvalidate(control);
    FrameInvalidateLayout(control);
    // The wanted size depends on which page is current only under these two styles; otherwise it
    // is the largest of all pages and a switch leaves it unchanged.
    if (msg->style & (kCtlPageStyleCurrentHeight | kCtlPageStyleCurrentWidth)) FrameInvalidateSize(control);
    rec->current = pageId;
    FrameActivate(control);
    // Comes last, when the record and both pages are already in their new state, so a handler that
    // asks for the current page gets the new one.
    if (notify) FrameNotify(control, 6, pageId, 0);
}

FrameId AddPage(const FrameMsg* msg, PageRecord* rec, const CtlPageAdd* add) {
    const FrameId control = msg->frame;
    ED_ASSERT(add->pageId >= 0, kSource, 200);
    if (add->pageId < 0) return 0;
    const FrameId page = FrameCreate(control, add->style | kPageStyle, static_cast<uint32_t>(add->pageId), add->proc,
                                     add->argument, nullptr);
    if (!FrameIsValid(control) || !FrameIsValid(page)) return 0;
    // A new page starts hidden and its tab starts at the back, the same state MakeCurrent leaves
    // an old page in; only MakeCurrent shows it.
    FrameShow(page, 0);
    const FrameId tab = FrameCreate(control, kCtlPageTabStyle, TabIdOf(add->pageId), &CtlBtnProc,
                                    reinterpret_cast<intptr_t>(add->tabText), nullptr);
    if (!FrameIsValid(control)) return 0;
    FrameSetLayer(tab, -1);
    const CtlPageMetrics m = Metrics(control);
    if (!FrameIsValid(control) || !FrameIsValid(page) || !FrameIsValid(tab)) return 0;
    // The value returned by the push is kept as the child's user data, because the loop below
    // needs it to replace that same procedure later.
    FrameSetUserData(tab, FramePushProc(tab, m.tabProc, 0));
    FrameSetUserData(page, FramePushProc(page, m.pageProc, 0));
    // The first page becomes current without a notification, since the caller made the choice. Its
    // tab is hidden afterwards under the single-tab style, as it is the only one.
    if (rec->current < 0) {
        MakeCurrent(msg, rec, add->pageId, false);
        if (msg->style & kCtlPageStyleHideSingleTab) FrameShow(tab, 0);
    } else if (msg->style & kCtlPageStyleHideSingleTab) {
        // The metrics may differ now that the tabs show: every earlier child takes them again.
        for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c)) {
            // The new page and tab were given their procedures from these same metrics just above.
            if (c == page || c == tab) continue;
            const bool isTab = IsTab(FrameGetChildId(c));
            // Replaces the procedure pushed when the child was added, found through its user data,
            // instead of pushing a second one on top.
            FrameSetProc(c, static_cast<uint32_t>(FrameGetUserData(c)), isTab ? m.tabProc : m.pageProc, 0);
            if (isTab) FrameShow(c, 1);
        }
    }
    if (!FrameIsValid(control)) return 0;
    FrameInvalidate(control);
    FrameInvalidateLayout(control);
    return page;
}

// The width cap of one row of tabs: none while they fit; else the largest wanted width that
// fits, or an equal share of the row.
float TabCap(const float* wanted, uint32_t n, float space, float gap) {
    float cap = INFINITY;
    if (n == 0) return cap;
    for (;;) {
        float sum = 0;
        for (uint32_t i = 0; i < n; ++i) sum += std::min(wanted[i], cap) + gap;
        if (!(sum > space)) return cap;
        float largest = 0;
        // Only widths strictly below the present cap are considered, so equal widths are passed
        // over together. If none is left, largest stays 0 and the equal share is returned.
        for (uint32_t i = 0; i < n; ++i)
            if (wanted[i] < cap) largest = std::max(largest, wanted[i]);
        const float share = space / static_cast<float>(n);
        if (largest < share) return share;
        cap = largest;
    }
}

void Layout(const FrameMsg* msg, PageRecord* rec, const FrameLayoutRecord* lr) {
    if (!lr) return;
    const FrameId control = msg->frame;
    const float w = lr->clientWidth, h = lr->clientHeight;
    if (TabsHidden(msg)) {
        // With no tabs to place, the pages take the whole client area and the metrics are not
        // asked for.
        for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c))
            if (!IsTab(FrameGetChildId(c))) FrameSetRect(c, FramePoint{0, 0}, FrameSize{w, h});
        return;
    }
    const CtlPageMetrics m = Metrics(control);
    if (!FrameIsValid(control)) return;
    const bool wrap = (msg->style & kCtlPageStyleWrapTabs) != 0;
    // The two arrays run in parallel: wanted[i] is the width of tabs[i]. Hidden tabs enter neither
    // and take no space.
    Array<FrameId> tabs;
    Array<float> wanted;
    for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c)) {
        if (!IsTab(FrameGetChildId(c)) || !FrameIsShown(c)) continue;
        tabs.Add(c);
        wanted.Add(FrameCalcSize(c, FrameSize{0, 0}).w);
    }
    if (!FrameIsValid(control)) return;
    const float space = std::max(w - m.firstX, 0.0f);
    // An infinite cap leaves each wanted width as it is, because wrapping makes room by adding
    // rows instead of narrowing tabs.
    const float cap = wrap ? INFINITY : TabCap(wanted.Data(), wanted.Count(), space, m.tabGap);
    // y grows upwards here: the first row lies against the upper edge and further rows go below
    // it. With width 200, height 300, tabs 90 wide and 20 high, gap 1 and firstX 0, two tabs sit
    // at x 0 and 91 with y 280. The third would end past 200, so it goes to x 0, y 260, and the
    // pages get a height of 260 less pageGap.
    float x = m.firstX, y = h - m.tabHeight;
    uint32_t rows = 1;
    for (uint32_t i = 0; i < tabs.Count(); ++i) {
        // The minimum is applied after the cap and so wins over it.
        const float tw = std::max(std::min(wanted[i], cap), m.minTabWidth);
        // A tab that does not fit starts a new row (a row holds at least one tab).
        if (wrap && x > m.firstX && x + tw + m.tabGap > w) {
            x = m.firstX;
            y -= m.tabHeight;
            ++rows;
        }
        // The frames were collected before this loop, and placing one may destroy another, so each
        // is tested just before use.
        if (FrameIsValid(tabs[i])) FrameSetRect(tabs[i], FramePoint{x, y}, FrameSize{tw, m.tabHeight});
        x += tw + m.tabGap;
    }
    const float pageHeight = std::max(y - m.pageGap, 0.0f);
    const bool rowsChanged = rows != rec->tabRows;
    rec->tabRows = rows;
    for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c)) {
        if (IsTab(FrameGetChildId(c))) continue;
        // Hidden pages get the same rectangle as the current one.
        FrameSetRect(c, FramePoint{0, 0}, FrameSize{w, pageHeight});
        // Measure works out the rows from the tab positions set above, so a different row count
        // makes earlier measurements stale.
        if (wrap && rowsChanged) FrameInvalidateSize(c);
    }
}

void Measure(const FrameMsg* msg, const PageRecord* rec, FrameSizeQuery* q) {
    if (!q || !q->answer) return;
    const FrameId control = msg->frame;
    const FrameSize available{q->availableWidth, q->availableHeight};
    FrameSize want{0, 0}, current{0, 0};
    for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        if (IsTab(id)) continue;
        const FrameSize s = FrameCalcSize(c, available);
        want.w = std::max(want.w, s.w);
        want.h = std::max(want.h, s.h);
        // The current page's own size is kept aside, so that either dimension can replace the
        // maximum over all pages independently below.
        if (static_cast<int32_t>(id) == rec->current) current = s;
    }
    if (msg->style & kCtlPageStyleCurrentWidth) want.w = current.w;
    if (msg->style & kCtlPageStyleCurrentHeight) want.h = current.h;
    if (!TabsHidden(msg)) {
        const CtlPageMetrics m = Metrics(control);
        if (msg->style & kCtlPageStyleWrapTabs) {
            // Finds the rows from where the last layout put the tabs. Tabs 20 high at y 280 and
            // 260 give (280 - 260) / 20 = 1 extra row, and the first row is added separately
            // below. Tabs that have no height yet add no extra rows.
            float low = INFINITY, high = -INFINITY, tallest = 0;
            for (FrameId c = FrameGetFirstChild(control); c != 0; c = FrameGetNextChild(c)) {
                if (!IsTab(FrameGetChildId(c)) || !FrameIsShown(c)) continue;
                FramePoint pos{0, 0};
                FrameSize size{0, 0};
                FrameGetGeometry(c, &pos, &size, nullptr, nullptr);
                low = std::min(low, pos.y);
                high = std::max(high, pos.y);
                tallest = std::max(tallest, size.h);
            }
            if (tallest > 0 && high > low) want.h += std::round((high - low) / tallest) * m.tabHeight;
        }
        want.h += m.tabHeight;
    }
    *q->answer = want;
}

// A child's notification: a page's is raised as 7 with its page id; a tab's click chooses its page.
void ChildNotice(const FrameMsg* msg, PageRecord* rec, const FrameNotifyRecord* n) {
    // Codes below 6 are not passed on from either kind of child.
    if (n->code < 6) return;
    if (!IsTab(n->childId)) {
        // The notice lives on the stack, so a receiver must copy what it wants to keep before
        // returning.
        const CtlPageNotice notice{static_cast<int32_t>(n->childId), n->code, n->wparam};
        FrameNotify(msg->frame, 7, reinterpret_cast<intptr_t>(&notice), 0);
    } else if (n->code == 6) {
        // The complement of the tab's id is its page id, so the click needs no search; true makes
        // this the path that notifies the parent.
        MakeCurrent(msg, rec, static_cast<int32_t>(~n->childId), true);
    }
}

// Control messages; false when the code is not one of them.
bool Control(const FrameMsg* msg, PageRecord* rec, intptr_t wparam, intptr_t lparam) {
    const FrameId control = msg->frame;
    switch (msg->code) {
    case 70: {
        const auto* add = reinterpret_cast<const CtlPageAdd*>(wparam);
        ED_ASSERT(add != nullptr, kSource, 210);
        const FrameId page = add ? AddPage(msg, rec, add) : 0;
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = page;
        return true;
    }
    case 71:
    case 72:
        // TabOf gives 0 for a negative or unknown page id, and the message is then ignored.
        if (const FrameId tab = TabOf(control, static_cast<int32_t>(wparam))) FrameEnable(tab, msg->code == 72 ? 1 : 0);
        return true;
    case 73:
        ED_ASSERT(lparam != 0, kSource, 230);
        if (lparam) *reinterpret_cast<int32_t*>(lparam) = rec->current;
        return true;
    case 74: {
        const auto pageId = static_cast<int32_t>(wparam);
        ED_ASSERT(pageId >= 0 && lparam != 0, kSource, 240);
        // The reply is 0 when no page has this id.
        if (pageId >= 0 && lparam) *reinterpret_cast<uint32_t*>(lparam) = PageOf(control, pageId);
        return true;
    }
    case 75: {
        const auto tabId = static_cast<int32_t>(wparam);
        ED_ASSERT(tabId < 0 && lparam != 0, kSource, 250);
        if (tabId < 0 && lparam) *reinterpret_cast<int32_t*>(lparam) = ~tabId;
        return true;
    }
    case 76: {
        const auto pageId = static_cast<int32_t>(wparam);
        ED_ASSERT(pageId >= 0 && lparam != 0, kSource, 260);
        const FrameId tab = TabOf(control, pageId);
        ED_ASSERT(tab != 0, kSource, 261);
        if (tab && lparam) *reinterpret_cast<uint32_t*>(lparam) = FrameIsEnabled(tab);
        return true;
    }
    case 77: {
        const auto pageId = static_cast<int32_t>(wparam);
        ED_ASSERT(pageId >= 0, kSource, 270);
        if (pageId >= 0) MakeCurrent(msg, rec, pageId, false);
        return true;
    }
    default: return false;
    }
}

} // namespace

intptr_t CtlPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefControlProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(CtlInstanceEmpty(msg), kSource, 100);
        void* block = MemAlloc(sizeof(PageRecord), 0, kSource, 101);
        auto* rec = new (block) PageRecord();
        rec->frame = msg->frame;
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        return 0;
    }
    case kFrameMsgDetach: {
        ED_ASSERT(CtlInstanceSet(msg), kSource, 110);
        if (auto* rec = CtlRecordOf<PageRecord>(msg)) {
            // The record was built by placement new in a block from MemAlloc, so it is destroyed
            // by hand and freed with MemFree, not with delete.
            rec->~PageRecord();
            MemFree(rec);
            *msg->instance = 0;
        }
        return 0;
    }
    // Answered before the record is looked up, so the reply does not depend on the control having
    // one.
    case 78:
        // The control's own metrics, unless a skin above answered first.
        ED_ASSERT(lparam != 0, kSource, 280);
        if (lparam) *reinterpret_cast<CtlPageMetrics*>(lparam) = OwnMetrics();
        return 0;
    default: break;
    }
    auto* rec = CtlRecordOf<PageRecord>(msg);
    if (!rec) return FrameDefaultProc(msg, wparam, lparam);
    const FrameId control = msg->frame;
    switch (msg->code) {
    case kFrameMsgChildNotify:
        if (wparam) ChildNotice(msg, rec, reinterpret_cast<const FrameNotifyRecord*>(wparam));
        // The handlers above may have ended the control; the default procedure is reached only
        // while it still exists.
        if (!FrameIsValid(control)) return 0;
        break;
    case kFrameMsgLayout:
        Layout(msg, rec, reinterpret_cast<const FrameLayoutRecord*>(wparam));
        if (!FrameIsValid(control)) return 0;
        break;
    case kFrameMsgSizeQuery:
        Measure(msg, rec, reinterpret_cast<FrameSizeQuery*>(wparam));
        if (!FrameIsValid(control)) return 0;
        break;
    default:
        if (msg->code >= kCtlMsgFirst && Control(msg, rec, wparam, lparam)) {
            if (!FrameIsValid(control)) return 0;
        }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId CtlPageAddPage(FrameId frame, const wchar_t* tabText, uint32_t style, int32_t pageId, FrameProc proc,
                       intptr_t argument) {
    const CtlPageAdd add{tabText, style, pageId, proc, argument};
    // Stays 0, meaning no page, if the message is not answered or the add fails. Both records are
    // on the stack, so they serve only for the duration of the send.
    uint32_t page = 0;
    FrameSend(frame, 70, reinterpret_cast<intptr_t>(&add), reinterpret_cast<intptr_t>(&page));
    return page;
}

int32_t CtlPageTabToPage(FrameId frame, int32_t tabId) {
    // The reply keeps this 0 when tabId is not negative, and 0 is also a valid page id, so pass
    // only tab ids.
    int32_t page = 0;
    FrameSend(frame, 75, tabId, reinterpret_cast<intptr_t>(&page));
    return page;
}
