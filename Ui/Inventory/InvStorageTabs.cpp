// InvStorageTabs: see InvStorageTabs.h.
#include "Ui/Inventory/InvStorageTabs.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <string>
#include <bit>

namespace {

constexpr uint32_t kTraitsFlag = 0x8000;
// The element kind that marks an item as unfit for the material page; Refused turns such an item
// away there, while the other tabs don't look at the kind.
constexpr uint32_t kNoElement = 41;
constexpr uint32_t kTabIconCells = 8; // cells of 32 x 32 per row of the 256 x 256 icon texture
constexpr uint32_t kTabIconLayer = 5;
// The icon cell of page 14, the material page. DrawIcon recognises that tab by this cell and keeps
// it at full strength.
constexpr uint32_t kUnfadedIcon = 17;
constexpr int32_t kAcceptItem = 5;
constexpr uint32_t kSplitModifier = 0x4;
constexpr uint32_t kHoverTimer = 0;
constexpr float kFaded = 0.5f;
constexpr FrameSize kTabSize{43, 32};
constexpr uint32_t kTipOwnerAnchor = 10, kTipAnchor = 5;

// Indexed in step with kIcons: entries 0-12 belong to the ordinary panes, 13 to the extra pane
// (also pane 13's own art when there is none) and 14 to the material page. An entry added to one
// table needs its partner in the other.
constexpr uint32_t kTexts[kInvStoragePanes + 1] = {47760, 47761, 47762, 47763, 87534,  87535,  87536, 87537,
                                                   87538, 100282, 100283, 100284, 100285, 100279, 18435};
constexpr uint32_t kIcons[kInvStoragePanes + 1] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 16, 17};
constexpr uint32_t kExtraArt = 13;

// The extra pane flag is the pane control's creation argument, kept in its instance word.
intptr_t ExtraOf(const FrameMsg* msg) { return msg->instance ? intptr_t(*msg->instance) : 0; }

// A tab's child id is the bitwise complement of its page index, so tab and page can share one
// parent: id -1 gives page 0 and id -15 gives page 14.
int32_t PageOfTab(uint32_t childId) { return ~int32_t(childId); }

// Puts a question to the pane control, which writes the answer through the pointer before
// FrameNotify returns. An unanswered question reads as 0, meaning pane 0 or no extra pane.
uint32_t Ask(FrameId tab, uint32_t code) {
    uint32_t out = 0;
    FrameNotify(tab, code, reinterpret_cast<intptr_t>(&out), 0);
    return out;
}

// Shared by drag-over and drop, so both judge a drag alike. The null payload test comes first
// because the drop handler reads the payload again without checking it once this has returned
// false.
bool Refused(uint32_t tab, const FrameDragMsg& d) {
    if (d.kind != kInvDragItem || !d.payload) return true;
    const uint32_t item = *static_cast<const uint32_t*>(d.payload);
    return tab == kInvStorageMaterialPage && ItemCliGetElementKind(item) == kNoElement;
}

// Draws the tab's icon and, in the same pass, brings its tooltip and alpha up to date, so a change
// in the unlocked count shows at the next content draw.
void DrawIcon(FrameId tab, const FrameDrawRecord& rec, uint32_t index, uint32_t unlocked, bool extra) {
    const InvStorageTabArt art = InvStorageTabArtOf(index, unlocked, extra);
    const float side = std::min(rec.frame.x2 - rec.frame.x1, rec.frame.y2 - rec.frame.y1);
    const float x = rec.frame.x1 + 10, y = rec.frame.y1 - 4;
    // Turns the cell number into texture pixels, eight cells to a row: icon 17 is column 1, row 2,
    // so its corner is at 32, 64.
    const FrameTextureArgs args{(art.icon % kTabIconCells) * 32, (art.icon / kTabIconCells) * 32, 32, 32, 7, 0};
    const uint32_t size[2] = {256, 256};
    FrameAddTexture(tab, FrameRect{x, y, x + side, y + side}, UiFileName(kInvStorageTabIconFile), size, &args,
                    kTabIconLayer, nullptr);
    // The tab's tooltip names its pane (the names shift with the extra pane, so it follows the art).
    const std::wstring tip = TextEncode(art.text);
    // The size is in bytes and includes the terminating null.
    FrameSetTooltip(tab, 0, &UiTipTextProc, tip.c_str(), uint32_t((tip.size() + 1) * sizeof(wchar_t)));
    // A locked pane's tab is shown at half strength (the material tab never is).
    const float alpha = index >= unlocked && art.icon != kUnfadedIcon ? kFaded : 1.0f;
    // Setting the alpha only when it differs keeps a repaint from changing the frame each time.
    if (FrameGetAlpha(tab) != alpha) FrameSetAlpha(tab, alpha);
}

} // namespace

// Each set bit of the mask is one chapter. Three chapters, two bought panes and the extra pane
// give 4 + 2 + 1 = 7. The caps hold the sum to 4 + 9 + 1 = 14, so it never exceeds
// kInvStoragePanes.
uint32_t InvStorageUnlockedCount(uint32_t chapterMask, uint32_t panesBought, bool extraPane) {
    const uint32_t chapters = uint32_t(std::popcount(chapterMask));
    return std::min(chapters + 1, 4u) + std::min(panesBought, 9u) + (extraPane ? 1u : 0u);
}

uint32_t InvStorageUnlockedNow(bool extraPane) {
    return InvStorageUnlockedCount(MissionCliGetContentMask(), AcctCliGetFeatureTotal(kInvStorageFeature), extraPane);
}

// With the extra pane and 5 panes unlocked, tabs 0-3 keep their own art, tab 4 takes entry 13, and
// tabs 5-13 take entries 4-12. Tab 14 stays outside the shift, and a tab above 14 gets zeros.
InvStorageTabArt InvStorageTabArtOf(uint32_t tab, uint32_t unlocked, bool extraPane) {
    if (tab > kInvStoragePanes) return {0, 0};
    uint32_t i = tab;
    // The test for at least one unlocked pane keeps unlocked - 1 from wrapping around.
    if (extraPane && tab < kInvStoragePanes && unlocked >= 1) {
        if (tab == unlocked - 1) i = kExtraArt;
        else if (tab >= unlocked) i = tab - 1;
    }
    return {kTexts[i], kIcons[i]};
}

// Handles what the storage adds to the page control and leaves the rest to the skin. It puts
// InvStorageTabProc on the tabs, answers their questions about index and extra pane, and forwards
// their drops to the page they stand for.
intptr_t InvStorageTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            *t->baseProc = &UiPageSkinProc;
            if (t->style) *t->style |= kTraitsFlag;
        }
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        // wparam points to the word that holds the creation argument; it is reduced to 0 or 1 here
        // because tabs receive the instance word as their answer.
        if (msg->instance) *msg->instance = wparam ? uintptr_t(*reinterpret_cast<const intptr_t*>(wparam) != 0) : 0;
        return 0;
    case kFrameMsgDetach:
        if (msg->instance) *msg->instance = 0;
        return 0;
    case 78: {
        // The base procedure runs first because it fills in the metrics; the tab procedure is then
        // replaced only where one was set.
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        if (auto* m = reinterpret_cast<CtlPageMetrics*>(lparam); m && m->tabProc) m->tabProc = &InvStorageTabProc;
        return r;
    }
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Tab ids are negative as signed numbers, so a notification from a page itself goes on to
        // the default handling.
        if (!n || int32_t(n->childId) >= 0) break;
        const int32_t page = PageOfTab(n->childId);
        switch (n->code) {
        case kInvStorageNotifyDropped:
            // The record lives on the stack of the tab's drop handler, so the page must take what
            // it needs during this send. If the page doesn't exist, the drop ends here without
            // effect.
            if (n->wparam)
                if (const FrameId f = FrameGetChild(msg->frame, uint32_t(page))) FrameSend(f, kInvBagMsgMoveIn, n->wparam, 0);
            return 0;
        case kInvStorageNotifyTabIndex:
            if (auto* out = reinterpret_cast<uint32_t*>(n->wparam)) *out = uint32_t(page);
            return 0;
        case kInvStorageNotifyExtraPane:
            if (auto* out = reinterpret_cast<uint32_t*>(n->wparam)) *out = uint32_t(ExtraOf(msg));
            return 0;
        default: break;
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// Adds the icon, the fixed size and the drag handling to the skin's tab button. A tab keeps no
// state of its own: it asks its parent for its index and the extra pane flag whenever it needs
// them.
intptr_t InvStorageTabProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId tab = msg->frame;
    switch (msg->code) {
    case kFrameMsgAttach:
        FrameSetMouseFlags(tab, 8, 0);
        // The pane's name shows above the tab, to its left.
        FrameSetTooltipPlacement(tab, kTipOwnerAnchor, kTipAnchor, FramePoint{0, 0});
        break;
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // Content is drawn layer by layer; the icon is added only when its layer is asked for, and
        // the skin still draws its own part afterwards.
        if (rec && (rec->layerMask & (1u << kTabIconLayer))) {
            const bool extra = Ask(tab, kInvStorageNotifyExtraPane) != 0;
            DrawIcon(tab, *rec, Ask(tab, kInvStorageNotifyTabIndex), InvStorageUnlockedNow(extra), extra);
        }
        break;
    }
    case kFrameMsgNonclientMargins:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) *m = FrameMargins{0, 0, 0, 0};
        return 0;
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // A refused drag leaves the result word as it was.
        if (d && !Refused(Ask(tab, kInvStorageNotifyTabIndex), *d))
            if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = kAcceptItem;
        return 0;
    }
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        // Stopped before the drop is judged, so a refused drop can't open the pane later either.
        FrameKillTimer(tab, kHoverTimer);
        if (!d || Refused(Ask(tab, kInvStorageNotifyTabIndex), *d)) return 0;
        const uint32_t record[2] = {*static_cast<const uint32_t*>(d->payload), (d->modifiers & kSplitModifier) ? 1u : 0u};
        // A split drop opens the pane first, so its page is already selected when the move record
        // arrives; a plain move leaves the current page showing.
        if (record[1]) FrameSend(tab, 70, 0, 0);
        FrameNotify(tab, kInvStorageNotifyDropped, reinterpret_cast<intptr_t>(record), 0);
        return 0;
    }
    case kFrameMsgDropTarget:
        // A non-zero wparam means a drag has come over the tab, zero that it has left. Leaving
        // early cancels the opening.
        if (wparam) FrameSetTimer(tab, kHoverTimer, kInvStorageHoverSeconds);
        else FrameKillTimer(tab, kHoverTimer);
        return 0;
    case kFrameMsgTimer: {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(wparam);
        if (t && t->id == kHoverTimer) {
            // Killed before the pane opens, so one hover opens it once.
            FrameKillTimer(tab, kHoverTimer);
            // The pane under a dragged item opens after the hover time.
            FrameSend(tab, 70, 0, 0);
            return 0;
        }
        break;
    }
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = kTabSize;
            return 0;
        }
        break;
    default: break;
    }
    return UiPageTabSkinProc(msg, wparam, lparam);
}
