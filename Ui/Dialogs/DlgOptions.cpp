// DlgOptions: see DlgOptions.h.
#include "Ui/Dialogs/DlgOptions.h"

#include "Base/rtl/Path.h"
#include "Core/PrApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Dialogs/DlgCustomize.h"
#include "Ui/Dialogs/DlgKey.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Ui/Dialogs/DlgOptGr.h"
#include "Ui/Dialogs/DlgOptSound.h"
#include "Ui/Dialogs/DlgTest.h"
#include "Ui/UiMsg.h"
#include "Ui/UiPrefPlacement.h"

#include <algorithm>

namespace {

// Puts the options window together when it is attached: it creates the build line and the page
// control, adds one tab per entry of the page table, chooses the page to open on and then restores
// the stored position. After that the window works from messages: layout splits the client area,
// the end of a move or resize stores the placement, and a page change reported by the page control
// updates the remembered page and the broadcast. The page table and the remembered page are
// file-wide, so they outlive a window and the next one starts from them.
constexpr char kSource[] = "DlgOptions";

struct PageDef {
    uint32_t tabText;
    bool scrolling;
};
constexpr PageDef kPages[kDlgOptionsPageCount] = {
    {38697, true}, {38700, true}, {38701, true}, {38699, false}, {38698, false},
};

// The constant copy that DlgOptionsReset writes back. The working table below starts with the same
// entries in the same order, so a change to one belongs in the other too.
constexpr FrameProc kBuiltInPages[kDlgOptionsPageCount] = {&DlgOptGeneralProc, &DlgOptGrProc, &DlgOptSoundProc,
                                                           &DlgKeyProc, &DlgCustomizeProc};
FrameProc s_pageProcs[kDlgOptionsPageCount] = {&DlgOptGeneralProc, &DlgOptGrProc, &DlgOptSoundProc, &DlgKeyProc,
                                               &DlgCustomizeProc};
uint32_t s_lastPage = 0;

uint32_t PlacementOf(FrameId window) {
    return FrameStyleTest(window, kDlgOptionsStylePreGame) ? kDlgOptionsPlacementPreGame : kDlgOptionsPlacementGame;
}

// A disabled page and a page whose table entry is null take the same path: proc is null, the tab
// is still added so that the ids keep their places, and message 71 is sent for it at the end.
void AddPage(FrameId pages, uint32_t id, bool enabled) {
    const PageDef& def = kPages[id];
    const FrameProc proc = enabled ? s_pageProcs[id] : nullptr;
    // A scrolling page is a view around a frame list, and the page procedure becomes the list's
    // child rather than the page itself. The other pages are added directly, with an empty
    // container standing in when there is no procedure.
    if (def.scrolling) {
        const CtlFrameDef content{0, &CtlFrameListProc, 0};
        const FrameId view = CtlPageAddPage(pages, TextEncode(def.tabText), 0x20000, int32_t(id), &UiViewSkinProc,
                                            reinterpret_cast<intptr_t>(&content));
        const FrameId list = view ? CtlViewGetContent(view) : 0;
        if (list && proc) CtlFrameListAddFrame(list, 0, 0, proc, 0);
    } else {
        CtlPageAddPage(pages, TextEncode(def.tabText), 0, int32_t(id), proc ? proc : &CtlDefContainerProc, 0);
    }
    if (!proc) CtlSend71(pages, intptr_t(id));
}

// The shown flag is masked out before the comparison, so it may be set or clear. Any other set of
// flags leaves the window where its creation put it.
void Restore(FrameId window) {
    PrPlacement stored{};
    PrGetPlacement(PlacementOf(window), &stored);
    // Only a placement this window wrote (edges from the left and the top) is taken.
    if ((stored.flags & ~kPrPlaceShown) != (kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2)) return;
    FramePlacement placement{};
    UiPlacementToFrame(&stored, &placement);
    FrameSetPlacement(window, &placement);
}

// Frame positions count up from the parent's bottom edge, stored edges count down from its top.
// With a parent 600 high and a window at y 100 with height 300, the stored top is 600 - 400 = 200
// and the stored bottom 600 - 100 = 500.
void Store(FrameId window) {
    FramePoint pos{0, 0};
    FrameSize size{0, 0}, parent{0, 0};
    FrameGetGeometry(window, &pos, &size, &parent, nullptr);
    const uint32_t n = PlacementOf(window);
    PrPlacement stored{};
    // Read first only to carry the stored shown flag over; the edges are replaced completely.
    PrGetPlacement(n, &stored);
    const PrPlacement p{(kPrPlaceAnchorLow1 | kPrPlaceAnchorLow2) | (stored.flags & kPrPlaceShown),
                        {pos.x, parent.h - (pos.y + size.h), pos.x + size.w, parent.h - pos.y}};
    PrSetPlacement(n, &p);
}

void Create(FrameId window) {
    const uint32_t style = FrameGetStyle(window);
    const bool preGame = (style & kDlgOptionsStylePreGame) != 0;
    const bool customise = (style & kDlgOptionsStyleCustomise) != 0;
    const FrameId build =
        FrameCreate(window, 0, kDlgOptionsChildBuild, &CtlTextProc,
                    reinterpret_cast<intptr_t>(TextEncodeParams(1346, kTextParamNum1, AppGetBuild(), kTextParamStr1,
                                                                AppGetShortName(), 0u)),
                    L"TxtBuild");
    if (build) CtlSend75(build, 16);
    const FrameId pages = FrameCreate(window, 0x20000, kDlgOptionsChildPages, &UiPageSkinProc, 0, L"Pages");
    if (!pages) return;
    for (uint32_t id = 0; id < kDlgOptionsPageCount; ++id)
        AddPage(pages, id, !(preGame && (id == kDlgOptionsPageKeys || id == kDlgOptionsPageCustomise)));
    // The customise style overrides the remembered page, but only if that page is enabled.
    // Combined with the pre-game style it is not, and the normal choice below applies.
    if (customise && CtlQuery76(pages, kDlgOptionsPageCustomise)) {
        CtlSend77(pages, kDlgOptionsPageCustomise);
        FrameBroadcast(kUiMsgPlaceControlsShow, 1, 0);
    } else {
        // For example, with page 4 remembered and the window opened before the game, the query for
        // 4 fails, the first pass sets shown to 0, and the loop stops as soon as page 0 can be
        // shown.
        uint32_t shown = s_lastPage;
        // The remembered page when it can be shown, else the first that can.
        for (uint32_t k = 0; k < kDlgOptionsPageCount && !CtlQuery76(pages, intptr_t(shown)); ++k)
            shown = k;
        CtlSend77(pages, intptr_t(shown));
        if (shown == kDlgOptionsPageCustomise) FrameBroadcast(kUiMsgPlaceControlsShow, 1, 0);
    }
    Restore(window);
}

// The build line gets its measured height at the upper edge and the pages get the rest: with a
// client height of 400 and a line of 20, the line sits at y 380 and the pages fill 0 to 380. The
// line is capped at the client height, so a very low window leaves the pages with height 0, not a
// negative one.
void Layout(FrameId window, const FrameLayoutRecord& l) {
    if (l.clientWidth <= 0.0f || l.clientHeight <= 0.0f) return;
    float top = 0.0f;
    if (const FrameId build = FrameGetChild(window, kDlgOptionsChildBuild)) {
        top = std::min(FrameCalcSize(build, FrameSize{l.clientWidth, 0}).h, l.clientHeight);
        FrameSetRect(build, FramePoint{0, l.clientHeight - top}, FrameSize{l.clientWidth, top});
    }
    if (const FrameId pages = FrameGetChild(window, kDlgOptionsChildPages))
        FrameSetRect(pages, FramePoint{0, 0}, FrameSize{l.clientWidth, std::max(l.clientHeight - top, 0.0f)});
}

} // namespace

intptr_t DlgOptionsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId window = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(window); return 0;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) Layout(window, *l);
        return 0;
    case kFrameMsgMoveEnd:
    // Leaves the switch instead of returning, so the default procedure still sees the message
    // after the placement is stored.
    case kFrameMsgSizeEnd: Store(window); break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Only code 6 of the page control is a page change; every other notification goes on to
        // the default procedure.
        if (!n || n->childId != kDlgOptionsChildPages || n->code != 6) break;
        const uint32_t page = uint32_t(n->wparam);
        // A window opened for customising does not overwrite the remembered page, so the next
        // ordinary window opens where the user last was.
        if (!FrameStyleTest(window, kDlgOptionsStyleCustomise) && page < kDlgOptionsPageCount) s_lastPage = page;
        FrameBroadcast(kUiMsgPlaceControlsShow, page == kDlgOptionsPageCustomise ? 1 : 0, 0);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Takes effect for windows created afterwards, because the table is read only while the tabs are
// being added. The range is tested again after the assertion so that a bad index never reaches the
// array.
void DlgOptionsSetPageProc(uint32_t page, FrameProc proc) {
    ED_ASSERT(page < kDlgOptionsPageCount, kSource, __LINE__);
    if (page < kDlgOptionsPageCount) s_pageProcs[page] = proc;
}

uint32_t DlgOptionsGetLastPage() { return s_lastPage; }

void DlgOptionsReset() {
    s_lastPage = 0;
    for (uint32_t k = 0; k < kDlgOptionsPageCount; ++k) s_pageProcs[k] = kBuiltInPages[k];
}
