// InvElementBag: see InvElementBag.h.
#include "Ui/Inventory/InvElementBag.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstItem.h"
#include "Engine/Controls/CtlText.h"
#include "Fr/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvRecord.h"
#include "Ui/Inventory/InvSlot.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char kSource[] = "InvElementBag";

constexpr uint32_t kNoCellKind = 0x2;
constexpr uint32_t kElements = kItemCliElementNone;
constexpr uint32_t kBorderless = 0x1000;
constexpr uint32_t kBackgroundFile = 134698;
constexpr uint32_t kIconAtlasFile = 143027;
constexpr uint32_t kIconLayer = 8;
constexpr uint32_t kQuantityStyle = 0x28000;
constexpr int32_t kAcceptMaterial = 3;
constexpr uint32_t kSplitModifier = 0x4;
constexpr float kDragDistance = 3;
constexpr uint32_t kItemRemoved = 0x100000EE; // {owner, item, bag, slot}
constexpr uint32_t kNotices[] = {kUiItemBagResized, kUiItemPlaced, kItemRemoved, kUiItemChanged};

bool Own(uint32_t owner) { return ItemCliHasInventory() && owner == ItemCliGetInventoryAgent(); }

// ---- Cell ------------------------------------------------------------------------------------

struct Cell {
    FrameId frame = 0;
    uint32_t element = kInvElementNone;
    uint32_t item = 0;
    bool highlighted = false, pressed = false, dragging = false;
    float pressX = 0, pressY = 0;
};

void ShowQuantity(const Cell& c) {
    if (const FrameId text = FrameGetChild(c.frame, 1)) {
        const uint32_t q = c.item ? ItemCliGetQuantity(c.item) : 0;
        CtlTextSetText(text, TextEncodeParams(4, uint32_t(kTextParamNum1), q, uint32_t(kTextParamEnd)));
    }
    FrameInvalidate(c.frame);
}

void DrawCell(const Cell& c, const FrameDrawRecord& rec) {
    if (!(rec.layerMask & (1u << kIconLayer))) return;
    const uint32_t cell = InvElementCell(c.element);
    if (cell == kInvElementNone) return;
    const float side = rec.frame.y2 - rec.frame.y1;
    const FrameTextureArgs args{(cell % 8) * 16, (cell / 8) * 16, 16, 16, 7, 0};
    const uint32_t size[2] = {128, 128};
    FrameAddTexture(c.frame, FrameRect{rec.frame.x2 - side, rec.frame.y1, rec.frame.x2, rec.frame.y2},
                    UiFileName(kIconAtlasFile), size, &args, kIconLayer, nullptr);
}

void CellMove(Cell& c, const FrameMouseMsg& m) {
    if (!c.pressed || c.dragging || !c.item) return;
    if (std::hypot(m.x - c.pressX, m.y - c.pressY) < kDragDistance) return;
    if (!ItemCliFindItemInfo(c.item)) {
        LogReport(2, kSource, __LINE__, "material %u of element %u is not known; no drag", c.item, c.element);
        return;
    }
    FrameDragBegin(c.frame, 0, 0, kInvDragItem, &c.item, sizeof c.item);
    c.dragging = true;
}

// ---- Page ------------------------------------------------------------------------------------

struct Page {
    FrameId frame = 0;
    uint32_t bag = kInvElementNone;
    std::vector<uint32_t> ids;
    uint32_t cells = 0;
    uint32_t highlighted = kInvElementNone;
    uint32_t owner[kInvElementCells]; // the element each cell shows
};

// An element's cell on this page: none when another element took its cell first.
FrameId CellOf(const Page& p, uint32_t element) {
    const uint32_t c = InvElementCell(element);
    return c == kInvElementNone || p.owner[c] != element ? 0 : FrameGetChild(p.frame, c + 1);
}

void SetCellItem(const Page& p, uint32_t element) {
    if (const FrameId cell = CellOf(p, element))
        FrameSend(cell, kInvElementMsgItem, element < p.ids.size() ? p.ids[element] : 0, 0);
}

void Reread(Page& p) {
    p.ids.clear();
    if (ItemCliHasInventory()) ItemCliGetBagItemIds(p.bag, &p.ids);
    for (uint32_t e = 0; e < kElements; ++e) SetCellItem(p, e);
}

void Highlight(Page& p, uint32_t element) {
    if (element == p.highlighted) return;
    if (const FrameId old = CellOf(p, p.highlighted)) FrameSend(old, kInvElementMsgHighlight, 0, 0);
    p.highlighted = element;
    if (const FrameId cell = CellOf(p, element)) FrameSend(cell, kInvElementMsgHighlight, 1, 0);
}

void CreatePage(Page& p, const FrameMsg* msg, uint32_t bag) {
    FrameSetMouseFlags(p.frame, 8, 0);
    p.bag = bag;
    if (ItemCliHasInventory()) ItemCliGetBagItemIds(bag, &p.ids);
    std::fill(std::begin(p.owner), std::end(p.owner), kInvElementNone);
    for (uint32_t e = 0; e < kElements; ++e) {
        const uint32_t c = InvElementCell(e);
        if (c == kInvElementNone) continue;
        if (p.owner[c] != kInvElementNone) {
            LogReport(2, kSource, __LINE__, "elements %u and %u name the same cell %u; %u gets none", p.owner[c], e, c, e);
            continue;
        }
        if (!FrameCreate(p.frame, 0, c + 1, &InvElementSlotProc, intptr_t(e), nullptr)) continue;
        p.owner[c] = e;
        SetCellItem(p, e);
        ++p.cells;
    }
    if (!(msg->style & kBorderless)) FramePushProc(p.frame, &UiPanelSkinProc, 0);
    for (uint32_t code : kNotices) FrameSubscribe(p.frame, code);
}

void Store(Page& p, uint32_t item, uint32_t split) {
    const uint32_t e = ItemCliGetElementKind(item);
    if (!CellOf(p, e)) return;
    Highlight(p, kInvElementNone);
    const uint32_t r[4] = {item, p.bag, e, split && ItemCliGetQuantity(item) >= 2 ? 1u : 0u};
    FrameBroadcast(kInvMsgMove, reinterpret_cast<intptr_t>(r), 0);
}

void PageNotice(Page& p, uint32_t code, const uint32_t* r) {
    if (!r) return;
    switch (code) {
    case kUiItemBagResized:
        if (Own(r[0]) && r[1] == p.bag) Reread(p);
        break;
    case kUiItemPlaced:
    case kItemRemoved:
        if (!Own(r[0]) || r[2] != p.bag) break;
        if (r[3] >= kElements) {
            LogReport(2, kSource, __LINE__, "notice %08X names slot %u of the material bag; ignored", code, r[3]);
            break;
        }
        if (p.ids.size() <= r[3]) p.ids.resize(r[3] + 1, 0);
        p.ids[r[3]] = code == kUiItemPlaced ? r[1] : 0;
        SetCellItem(p, r[3]);
        break;
    case kUiItemChanged:
        Reread(p);
        break;
    default: break;
    }
}

void LayoutPage(const Page& p, const FrameLayoutRecord& rec) {
    uint32_t n = 0;
    for (uint32_t c = 0; c < kInvElementCells; ++c) {
        const FrameId cell = FrameGetChild(p.frame, c + 1);
        if (!cell) continue;
        const float x = 4 + float(n % kInvElementColumns) * 70;
        const float y = rec.clientHeight - 20 - float(n / kInvElementColumns) * 20 - kInvElementCellHeight;
        FrameSetRect(cell, FramePoint{x, y}, FrameSize{kInvElementCellWidth, kInvElementCellHeight});
        ++n;
    }
}

} // namespace

uint32_t InvElementCell(uint32_t element) {
    if (element >= kElements) return kInvElementNone;
    const ConstItemTypeRow* row = ConstItemFindType(element);
    if (!row || (row->kind & kNoCellKind)) return kInvElementNone;
    if (row->sort >= kInvElementCells) {
        LogReport(2, kSource, __LINE__, "element %u names cell %u of %u; it gets none", element, row->sort, kInvElementCells);
        return kInvElementNone;
    }
    return row->sort;
}

intptr_t InvElementBagProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<Page>(msg, kSource)) {
        if (msg->code == kFrameMsgAttach && wparam)
            if (Page* p = InvRecordOf<Page>(msg)) p->bag = uint32_t(*reinterpret_cast<const intptr_t*>(wparam));
        return 0;
    }
    Page* p = InvRecordOf<Page>(msg);
    if (!p) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        CreatePage(*p, msg, p->bag);
        return r;
    }
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam);
        if (rec && (rec->layerMask & (1u << 7))) {
            const FrameTextureArgs args{0, 0, 32, 32, 7, 0};
            const uint32_t size[2] = {32, 32};
            FrameAddNineSlice(p->frame, rec->client, FrameRect{8, 8, 8, 8}, UiFileName(kBackgroundFile), size, &args, 7, nullptr);
        }
        break;
    }
    case kFrameMsgDragOver: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (!d || d->kind != kInvDragItem || !d->payload) return 0;
        const uint32_t e = ItemCliGetElementKind(*static_cast<const uint32_t*>(d->payload));
        if (!CellOf(*p, e)) return 0;
        if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = kAcceptMaterial;
        Highlight(*p, e);
        return 0;
    }
    case kFrameMsgDropTarget:
        if (!wparam) Highlight(*p, kInvElementNone);
        return 0;
    case kFrameMsgDrop: {
        const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam);
        if (d && d->kind == kInvDragItem && d->payload)
            Store(*p, *static_cast<const uint32_t*>(d->payload), (d->modifiers & kSplitModifier) ? 1 : 0);
        Highlight(*p, kInvElementNone);
        return 0;
    }
    case kInvBagMsgMoveIn:
        if (const auto* m = reinterpret_cast<const uint32_t*>(wparam)) Store(*p, m[0], m[1]);
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->code == kInvElementNotifyDragEnded) FrameNotify(p->frame, 6, 0, 0);
        break;
    }
    case kFrameMsgLayout:
        if (const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam)) LayoutPage(*p, *rec);
        break;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{208, 4 + 20 * float((p->cells + kInvElementColumns - 1) / kInvElementColumns)};
            return 0;
        }
        break;
    default:
        for (uint32_t code : kNotices)
            if (msg->code == code) {
                PageNotice(*p, code, reinterpret_cast<const uint32_t*>(wparam));
                return FrameDefaultProc(msg, wparam, lparam);
            }
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t InvElementSlotProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (InvRecordMessage<Cell>(msg, kSource)) {
        if (msg->code == kFrameMsgAttach && wparam)
            if (Cell* c = InvRecordOf<Cell>(msg)) c->element = uint32_t(*reinterpret_cast<const intptr_t*>(wparam));
        return 0;
    }
    Cell* c = InvRecordOf<Cell>(msg);
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        FrameCreate(c->frame, kQuantityStyle, 1, &CtlTextProc, 0, nullptr);
        ShowQuantity(*c);
        return r;
    }
    case kFrameMsgDrawContent:
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam)) DrawCell(*c, *rec);
        break;
    case kFrameMsgLayout:
        if (const FrameId text = FrameGetChild(c->frame, 1)) {
            const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
            if (rec) FrameSetRect(text, FramePoint{0, 0}, FrameSize{std::max(rec->clientWidth - 23, 0.0f), rec->clientHeight});
        }
        break;
    case kFrameMsgMouseDown:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0 && !m->doubleClick) {
            c->pressX = m->x;
            c->pressY = m->y;
            c->pressed = true;
        }
        return 0;
    case kFrameMsgMouseMove:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam)) CellMove(*c, *m);
        return 0;
    case kFrameMsgMouseUp:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0) {
            const bool click = c->pressed && !c->dragging && m->over;
            c->pressed = false;
            if (click) FrameNotify(c->frame, 6, 0, 0);
        }
        return 0;
    case kFrameMsgDragEnd:
        c->dragging = false;
        c->pressed = false;
        FrameNotify(c->frame, kInvElementNotifyDragEnded, 0, 0);
        return 0;
    case kInvElementMsgHighlight:
        c->highlighted = wparam != 0;
        FrameInvalidate(c->frame);
        return 0;
    case kInvElementMsgItem:
        c->item = uint32_t(wparam);
        ShowQuantity(*c);
        return 0;
    case kInvElementMsgGetItem:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->item;
        return 0;
    case kInvElementMsgGetHighlight:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->highlighted ? 1 : 0;
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

uint32_t InvElementSlotItem(FrameId cell) {
    uint32_t item = 0;
    FrameSend(cell, kInvElementMsgGetItem, reinterpret_cast<intptr_t>(&item), 0);
    return item;
}

bool InvElementSlotHighlighted(FrameId cell) {
    uint32_t on = 0;
    FrameSend(cell, kInvElementMsgGetHighlight, reinterpret_cast<intptr_t>(&on), 0);
    return on != 0;
}
