// InvElementBag: see InvElementBag.h.
#include "Ui/Inventory/InvElementBag.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Const/ConstItem.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Inventory/InvBag.h"
#include "Ui/Inventory/InvRecord.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Inventory/InvTest.h"
#include "Ui/Skill/GmTipItem.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Shows the materials of one bag as a grid of element cells and turns drops into move requests.
// The page reads the bag's item ids, creates a cell for an element that has a place, and passes it
// its id by message; the cell then derives quantity, icon list, colour and tooltip from that id. A
// drop changes nothing on the page: it broadcasts a request, and the ids follow when the item
// service's notices arrive. The cells share three icon lists counted by g_cells, so attach and
// detach messages must stay paired.
const char kSource[] = "InvElementBag";

// Bit in a type row's kind that leaves the element without a cell; InvElementCell tests it.
constexpr uint32_t kNoCellKind = 0x2;
// The service's none value doubles as the element count, so a valid element or bag slot is below
// it.
constexpr uint32_t kElements = kItemCliElementNone;
constexpr uint32_t kBorderless = 0x1000;
constexpr uint32_t kBackgroundFile = 134698;
constexpr uint32_t kBltCopy = 0, kBltBlend = 1;
constexpr uint32_t kTipOwnerAnchor = 12, kTipAnchor = 3;
constexpr uint32_t kIconLayer = 8;
constexpr uint32_t kQuantityStyle = 0x28000;
constexpr int32_t kAcceptMaterial = 3;
constexpr uint32_t kSplitModifier = 0x4;
constexpr float kDragDistance = 3;
constexpr uint32_t kItemRemoved = 0x100000EE; // {owner, item, bag, slot}
// The page subscribes to these codes and its procedure recognises notices by the same table; a
// code added here also needs a case in PageNotice.
constexpr uint32_t kNotices[] = {kUiItemBagResized, kUiItemPlaced, kItemRemoved, kUiItemChanged};

// The inventory test comes first, so that the owning agent is asked for only when an inventory
// exists.
bool Own(uint32_t owner) { return ItemCliHasInventory() && owner == ItemCliGetInventoryAgent(); }

// ---- Cell ------------------------------------------------------------------------------------

struct Cell {
    // Index into the shared icon lists. The starting value 41 lies beyond the 38 cells, so
    // DrawCell draws nothing for it.
    uint32_t picture = kInvElementNone;
    // Where the button went down; CellMove measures the drag distance from here.
    float pressX = 0, pressY = 0;
    HGrTexture dragTexture = HGrTexture::None;
    FrameId frame = 0;
    uint32_t element = kInvElementNone;
    // Id of the material shown, 0 for none.
    uint32_t item = 0;
    uint32_t flags = 0;
    bool highlighted = false;
};

// The icon lists, shared by every cell: cell i is the icon background with the atlas icon i
// over it, as it is (holding), brightened (highlighted) and greyed (empty).
HFrameImageList g_lists[3] = {};
// Number of attached cells: the step from 0 to 1 opens the lists and the step back to 0 closes
// them.
uint32_t g_cells = 0;

HGrTexture LoadArt(uint32_t file) { return GrTextureCreateFromFile(UiFileName(file), kGrTexModifiable); }

// Composes the icons on one sheet, then fills each list from its own duplicate of that sheet. If
// the sheet cannot be made, the lists are still created but get no cells.
void OpenLists() {
    // The cells are composed on one square sheet of the atlas's layout (textures have sides of
    // powers of two), which each list takes as it is or adjusted.
    constexpr uint32_t kSide = 16, kPerRow = 8;
    const uint32_t cell[2] = {kSide, kSide};
    const HGrTexture sheet = GrTextureCreate(ImgFormat::Argb8888, ImgSize{kSide * kPerRow, kSide * kPerRow}, 0,
                                             kGrTexOneLevel | kGrTexModifiable);
    const HGrTexture back = LoadArt(kInvElementIconBackFile), atlas = LoadArt(kInvElementIconAtlasFile);
    for (uint32_t i = 0; i < kInvElementCells && sheet != HGrTexture::None; ++i) {
        // Cell i sits at column i % 8 and row i / 8: cell 21 is column 5, row 2, so its corner is
        // (80, 32).
        const GrTexturePos at{(i % kPerRow) * kSide, (i / kPerRow) * kSide};
        // The background is copied first and the icon blended over it; the other way round the
        // copy would wipe out the icon.
        if (back != HGrTexture::None) GrTextureBltRect(sheet, at, back, ImgRect{0, 0, kSide, kSide}, 0, kBltCopy);
        if (atlas != HGrTexture::None)
            GrTextureBltRect(sheet, at, atlas, ImgRect{at.x, at.y, at.x + kSide, at.y + kSide}, 0, kBltBlend);
    }
    for (HGrTexture t : {back, atlas})
        if (t != HGrTexture::None) GrTextureClose(t);
    // Row k holds the colour arguments for list k. The row of the holding list is not applied,
    // because that list takes the sheet unchanged.
    static constexpr float kAdjust[3][5] = {{0, 1, 0, 1, 1.25f}, {0, 1, 0, 1, 1}, {0, 1, 0, 0.3f, 0.8f}};
    for (uint32_t k = 0; k < 3; ++k) {
        g_lists[k] = FrameImageListCreate(ImgFormat::Argb8888, 7, 402, cell);
        if (sheet == HGrTexture::None) continue;
        // The colour adjustment works on the texture it is given, so a list needs its own copy;
        // otherwise the next list would start from already altered colours.
        const HGrTexture copy = GrTextureDuplicate(sheet);
        if (k != kInvElementListHolding)
            GrTextureAdjustColor(copy, kAdjust[k][0], kAdjust[k][1], kAdjust[k][2], kAdjust[k][3], kAdjust[k][4]);
        for (uint32_t i = 0; i < kInvElementCells; ++i) {
            // DrawCell passes a cell's picture number straight to the list, so this relies on the
            // list handing out its cells in the order 0 to 37.
            const uint32_t c = FrameImageListAllocCell(g_lists[k]);
            const uint32_t origin[2] = {(i % kPerRow) * kSide, (i / kPerRow) * kSide};
            FrameImageListSetCell(g_lists[k], c, copy, origin, 0, 0);
        }
        GrTextureClose(copy);
    }
    if (sheet != HGrTexture::None) GrTextureClose(sheet);
}

// Resetting the handles to None makes DrawCell and InvElementIconList see that no lists exist
// until the next OpenLists.
void CloseLists() {
    for (HFrameImageList& l : g_lists) {
        if (l != HFrameImageList::None) FrameImageListClose(l);
        l = HFrameImageList::None;
    }
}

// Read from the service at each call and not cached, so a cell shows a changed stack size as soon
// as it is told to refresh.
uint32_t Quantity(const Cell& c) { return c.item ? ItemCliGetQuantity(c.item) : 0; }
// The highlight wins over the quantity, so an empty cell under a drag is drawn bright and not
// grey. The result indexes both g_lists and kInvElementColours, which must keep the same order.
uint32_t ListOf(const Cell& c) {
    return c.highlighted ? kInvElementListHighlighted : Quantity(c) > 0 ? kInvElementListHolding : kInvElementListEmpty;
}

// Brings number, colour and icon into line with the cell's state. The redraw is requested even
// without the text child, since the icon list may have changed too.
void ShowQuantity(const Cell& c) {
    if (const FrameId text = FrameGetChild(c.frame, 1)) {
        CtlTextSetText(text, TextEncodeParams(4, uint32_t(kTextParamNum1), Quantity(c), uint32_t(kTextParamEnd)));
        const Color32 colour = kInvElementColours[ListOf(c)];
        FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
    }
    FrameInvalidate(c.frame);
}

// With a material the tooltip describes it, else it names the element; the pointer shows the
// hand over a material that can be taken.
void ShowItem(const Cell& c) {
    ShowQuantity(c);
    if (c.item) {
        // A cell with a material passes the item id, and one without passes its element number to
        // a different tooltip procedure.
        const GmTipItemRecord tip{c.item, 255};
        FrameSetTooltip(c.frame, 0, &GmTipItemProc, &tip, sizeof tip);
    } else {
        const uint32_t element = c.element;
        FrameSetTooltip(c.frame, 0, &GmTipItemTypeProc, &element, sizeof element);
    }
    InvItemHoverCursor(c.frame, c.item);
}

// Draws in the pass whose mask contains the icon layer. The icon is a square as high as the cell,
// set against the right edge: a 60 x 16 cell gets a 16 x 16 icon from x 44 to 60.
void DrawCell(const Cell& c, const FrameDrawRecord& rec) {
    if (!(rec.layerMask & (1u << kIconLayer)) || c.picture >= kInvElementCells) return;
    const HFrameImageList list = g_lists[ListOf(c)];
    if (list == HFrameImageList::None) return;
    const float side = rec.frame.y2 - rec.frame.y1;
    FrameAddImageListCell(c.frame, FrameRect{rec.frame.x2 - side, rec.frame.y1, rec.frame.x2, rec.frame.y2}, list,
                          c.picture, kIconLayer, nullptr);
}

// Turns a press into a drag once the pointer has moved far enough. It needs a held press, no drag
// already running and a material to carry.
void CellMove(Cell& c, const FrameMouseMsg& m) {
    if (!(c.flags & kInvElementPressed) || (c.flags & kInvElementDragging) || !c.item) return;
    // A move by (2, 2) is about 2.83 long and still counts as a click; a move by (3, 0) starts the
    // drag.
    if (std::hypot(m.x - c.pressX, m.y - c.pressY) < kDragDistance) return;
    // Checked before any flag is set, so a refused drag leaves the cell merely pressed.
    if (!ItemCliFindItemInfo(c.item)) {
        LogReport(2, kSource, __LINE__, "material %u of element %u is not known; no drag", c.item, c.element);
        return;
    }
    InvItemDragImageCreate(c.item);
    FrameDragBegin(c.frame, 0, 0, InvItemDragKind(c.item), &c.item, sizeof c.item);
    // The dragging bit stops further moves from starting a second drag and keeps the button's
    // release from counting as a click.
    c.flags |= kInvElementDragging | kInvElementDragged;
    FrameInvalidate(c.frame);
}

// Clears the press along with the drag bits, so that a later move cannot start a new drag without
// a new press.
void CellDragEnded(Cell& c) {
    c.flags &= ~(kInvElementDragged | kInvElementDragging | kInvElementPressed);
    if (c.dragTexture != HGrTexture::None) GrTextureClose(c.dragTexture);
    c.dragTexture = HGrTexture::None;
    FrameDragImageDestroy();
    InvItemHoverCursor(c.frame, c.item);
    FrameInvalidate(c.frame);
    // Sent last, so that a parent reading the cell in response finds the drag already over.
    FrameNotify(c.frame, kInvElementNotifyDragEnded, 0, 0);
}

void CellDragCursor(const Cell& c, const FrameDragMsg& d) {
    if (d.kind == kInvDragItem || d.kind == kInvDragBagItem) {
        InvItemDragCursor(c.frame, d.result);
        return;
    }
    LogReport(2, kSource, __LINE__, "a material cell's drag of kind %u has no cursor", d.kind);
}

// ---- Page ------------------------------------------------------------------------------------

struct Page {
    FrameId frame = 0;
    // Set from the creation argument at attach, because CreatePage needs it at the later created
    // message.
    uint32_t bag = kInvElementNone;
    // Item ids by bag slot, where the slot is the element number. 0 is an empty slot, and an
    // element past the end of the list counts as empty too.
    std::vector<uint32_t> ids;
    // Number of cells really created; the size query derives the page's height from it.
    uint32_t cells = 0;
    // The element whose cell is lit as drop target, or kInvElementNone.
    uint32_t highlighted = kInvElementNone;
    uint32_t owner[kInvElementCells]; // the element each cell shows
};

// An element's cell on this page: none when another element took its cell first.
FrameId CellOf(const Page& p, uint32_t element) {
    const uint32_t c = InvElementCell(element);
    // The none test has to come before the lookup, since none is 41 and owner has 38 entries. Cell
    // c is child c + 1, so cell 0 is child 1.
    return c == kInvElementNone || p.owner[c] != element ? 0 : FrameGetChild(p.frame, c + 1);
}

// Sends the element's current id, or 0 to empty the cell. An element without a cell is skipped.
void SetCellItem(const Page& p, uint32_t element) {
    if (const FrameId cell = CellOf(p, element))
        FrameSend(cell, kInvElementMsgItem, element < p.ids.size() ? p.ids[element] : 0, 0);
}

// Sends an id to the cell of every element that has one, even where the id is unchanged: this is
// how a new stack size reaches a cell. Without an inventory the list stays empty and the cells are
// cleared.
void Reread(Page& p) {
    p.ids.clear();
    if (ItemCliHasInventory()) ItemCliGetBagItemIds(p.bag, &p.ids);
    for (uint32_t e = 0; e < kElements; ++e) SetCellItem(p, e);
}

// Keeps at most one cell lit by switching the old one off before the new one on. Passing
// kInvElementNone just switches off, because CellOf finds no cell for it; a repeated element
// returns at once, as happens while a drag hovers.
void Highlight(Page& p, uint32_t element) {
    if (element == p.highlighted) return;
    if (const FrameId old = CellOf(p, p.highlighted)) FrameSend(old, kInvElementMsgHighlight, 0, 0);
    p.highlighted = element;
    if (const FrameId cell = CellOf(p, element)) FrameSend(cell, kInvElementMsgHighlight, 1, 0);
}

void CreatePage(Page& p, const FrameMsg* msg, uint32_t bag) {
    FrameSetMouseFlags(p.frame, 8, 0);
    p.bag = bag;
    // The ids are read before the cells are made, so that SetCellItem in the loop below can fill
    // each new cell.
    if (ItemCliHasInventory()) ItemCliGetBagItemIds(bag, &p.ids);
    std::fill(std::begin(p.owner), std::end(p.owner), kInvElementNone);
    for (uint32_t e = 0; e < kElements; ++e) {
        const uint32_t c = InvElementCell(e);
        if (c == kInvElementNone) continue;
        // Elements are tried in ascending order, so of two that name one cell the lower number
        // keeps it.
        if (p.owner[c] != kInvElementNone) {
            LogReport(2, kSource, __LINE__, "elements %u and %u name the same cell %u; %u gets none", p.owner[c], e, c, e);
            continue;
        }
        // The element number is the cell's creation argument. If creation fails, owner stays none
        // and the element is treated as having no cell.
        if (!FrameCreate(p.frame, 0, c + 1, &InvElementSlotProc, intptr_t(e), nullptr)) continue;
        // Has to be set before SetCellItem, because CellOf finds a cell through its owner.
        p.owner[c] = e;
        SetCellItem(p, e);
        ++p.cells;
    }
    if (!(msg->style & kBorderless)) FramePushProc(p.frame, &UiPanelSkinProc, 0);
    for (uint32_t code : kNotices) FrameSubscribe(p.frame, code);
}

// Requests the move of an item into the slot of its element; drop and control message 70 both end
// here. An element without a cell is refused silently. The ids are left alone until the service
// reports the placement.
void Store(Page& p, uint32_t item, uint32_t split) {
    const uint32_t e = ItemCliGetElementKind(item);
    if (!CellOf(p, e)) return;
    Highlight(p, kInvElementNone);
    // Item, bag, slot and split. A split asked for a single piece is sent as 0.
    const uint32_t r[4] = {item, p.bag, e, split && ItemCliGetQuantity(item) >= 2 ? 1u : 0u};
    FrameBroadcast(kInvMsgMove, reinterpret_cast<intptr_t>(r), 0);
}

// Applies a service notice to the ids and cells. The record layout depends on the code: a resize
// has the bag in word 1, a placement or removal has the item there, the bag in word 2 and the slot
// in word 3.
void PageNotice(Page& p, uint32_t code, const uint32_t* r) {
    if (!r) return;
    switch (code) {
    case kUiItemBagResized:
        if (Own(r[0]) && r[1] == p.bag) Reread(p);
        break;
    case kUiItemPlaced:
    case kItemRemoved:
        if (!Own(r[0]) || r[2] != p.bag) break;
        // The slot sizes the list below, so an out-of-range number has to be turned away first.
        if (r[3] >= kElements) {
            LogReport(2, kSource, __LINE__, "notice %08X names slot %u of the material bag; ignored", code, r[3]);
            break;
        }
        // The list can be shorter than the slot named. With 3 ids and slot 7 it grows to 8, and
        // slots 3 to 6 read as empty.
        if (p.ids.size() <= r[3]) p.ids.resize(r[3] + 1, 0);
        p.ids[r[3]] = code == kUiItemPlaced ? r[1] : 0;
        SetCellItem(p, r[3]);
        break;
    // The record's contents are not looked at, so a change to an item elsewhere rereads this page
    // as well.
    case kUiItemChanged:
        Reread(p);
        break;
    default: break;
    }
}

// Packs the existing cells in order of cell number. The position comes from the counter n and not
// from c, so a missing cell leaves no gap.
void LayoutPage(const Page& p, const FrameLayoutRecord& rec) {
    uint32_t n = 0;
    for (uint32_t c = 0; c < kInvElementCells; ++c) {
        const FrameId cell = FrameGetChild(p.frame, c + 1);
        if (!cell) continue;
        // For n = 4 the column is 1 and the row is 1: x is 74 and y is the client height less 56,
        // one row of 20 below the first in count.
        const float x = 4 + float(n % kInvElementColumns) * 70;
        const float y = rec.clientHeight - 20 - float(n / kInvElementColumns) * 20 - kInvElementCellHeight;
        FrameSetRect(cell, FramePoint{x, y}, FrameSize{kInvElementCellWidth, kInvElementCellHeight});
        ++n;
    }
}

} // namespace

// Page and cells both place an element through this function, so they agree on its position. A
// missing or flagged row gives none silently, while a sort position of 38 or more is logged first.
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
        // The creation argument is reached through a pointer and is stored as soon as the record
        // exists; CreatePage uses it later.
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
        // Returning here leaves the drag's result word untouched, so the page does not accept the
        // drag.
        if (!d || d->kind != kInvDragItem || !d->payload) return 0;
        const uint32_t e = ItemCliGetElementKind(*static_cast<const uint32_t*>(d->payload));
        if (!CellOf(*p, e)) return 0;
        if (auto* word = reinterpret_cast<int32_t*>(d->result)) *word = kAcceptMaterial;
        // The lit cell is that of the material's element, wherever on the page the pointer is.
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
        // Needed in addition to the one in Store, which returns early for a refused material and
        // is not called for other drag kinds.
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
        // Rows are rounded up: 38 cells in threes make 13 rows, so the height is 4 + 260 = 264.
        // The width 208 is three cells at a pitch of 70 with 4 free on either side.
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            *q->answer = FrameSize{208, 4 + 20 * float((p->cells + kInvElementColumns - 1) / kInvElementColumns)};
            return 0;
        }
        break;
    default:
        // The codes in kNotices are handled first and then still passed to the default procedure.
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
    // Runs before the record is set up, so the shared lists are open before the cell's later
    // messages use them. The code test comes first, so that other messages do not raise the count.
    if (msg->code == kFrameMsgAttach && g_cells++ == 0) OpenLists();
    if (msg->code == kFrameMsgDetach) {
        // The texture is closed here, ahead of the record helper below, while the cell's record
        // can still be reached.
        if (Cell* c = InvRecordOf<Cell>(msg); c && c->dragTexture != HGrTexture::None) GrTextureClose(c->dragTexture);
        if (g_cells && --g_cells == 0) CloseLists();
    }
    if (InvRecordMessage<Cell>(msg, kSource)) {
        if (msg->code == kFrameMsgAttach && wparam)
            if (Cell* c = InvRecordOf<Cell>(msg)) {
                c->element = uint32_t(*reinterpret_cast<const intptr_t*>(wparam));
                c->picture = InvElementCell(c->element);
            }
        return 0;
    }
    Cell* c = InvRecordOf<Cell>(msg);
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgCreated: {
        const intptr_t r = FrameDefaultProc(msg, wparam, lparam);
        // The text child has to exist before ShowItem, which writes the quantity into it.
        FrameCreate(c->frame, kQuantityStyle, 1, &CtlTextProc, 0, nullptr);
        FrameSetTooltipPlacement(c->frame, kTipOwnerAnchor, kTipAnchor, FramePoint{0, 0});
        FrameSubscribe(c->frame, kInvMsgIconReady);
        ShowItem(*c);
        return r;
    }
    case kFrameMsgDrawContent:
        if (const auto* rec = reinterpret_cast<const FrameDrawRecord*>(wparam)) DrawCell(*c, *rec);
        break;
    case kFrameMsgLayout:
        // The number gets the width less 23: in a 60 wide cell that is 37, which ends 7 short of
        // the icon at 44.
        if (const FrameId text = FrameGetChild(c->frame, 1)) {
            const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
            if (rec) FrameSetRect(text, FramePoint{0, 0}, FrameSize{std::max(rec->clientWidth - 23, 0.0f), rec->clientHeight});
        }
        break;
    case kFrameMsgMouseDown:
        // The second press of a double click sets no flag, so it leads to neither a drag nor a
        // click.
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0 && !m->doubleClick) {
            c->pressX = m->x;
            c->pressY = m->y;
            c->flags |= kInvElementPressed;
        }
        return 0;
    case kFrameMsgMouseMove:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam)) CellMove(*c, *m);
        return 0;
    case kFrameMsgMouseUp:
        if (const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam); m && m->button == 0) {
            // Worked out before the press flag is cleared. A click needs a press in this cell, no
            // drag in between and a release over the cell.
            const bool click = (c->flags & kInvElementPressed) && !(c->flags & kInvElementDragging) && m->over;
            c->flags &= ~kInvElementPressed;
            if (click) FrameNotify(c->frame, 6, 0, 0);
        }
        return 0;
    case kFrameMsgDragEnd: CellDragEnded(*c); return 0;
    case kFrameMsgDragMove:
        if (const auto* d = reinterpret_cast<const FrameDragMsg*>(wparam)) CellDragCursor(*c, *d);
        return 0;
    case kInvMsgIconReady:
        // Redraws when the icon that became ready belongs to the material shown here.
        if (const auto* r = reinterpret_cast<const uint32_t*>(wparam); r && c->item && r[0] == c->item) FrameInvalidate(c->frame);
        return 0;
    case kInvElementMsgPicture:
        ED_ASSERT(g_lists[0] != HFrameImageList::None, kSource, 70);
        // A number outside the 38 cells keeps the previous picture.
        if (uint32_t(wparam) < kInvElementCells) c->picture = uint32_t(wparam);
        FrameInvalidate(c->frame);
        return 0;
    case kInvElementMsgHighlight:
        c->highlighted = wparam != 0;
        // Changes icon list and colour; the tooltip does not depend on the highlight, so ShowItem
        // is not needed.
        ShowQuantity(*c);
        return 0;
    case kInvElementMsgItem:
        c->item = uint32_t(wparam);
        ShowItem(*c);
        return 0;
    case kInvElementMsgGetItem:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->item;
        return 0;
    case kInvElementMsgGetHighlight:
        if (auto* out = reinterpret_cast<uint32_t*>(wparam)) *out = c->highlighted ? 1 : 0;
        return 0;
    case kInvElementMsgGetState:
        if (auto* out = reinterpret_cast<InvElementSlotState*>(wparam))
            *out = InvElementSlotState{c->element, c->item,  c->picture, c->highlighted ? 1u : 0u,
                                       c->flags,   ListOf(*c), kInvElementColours[ListOf(*c)]};
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The cell writes its reply through the address during the send, so a frame that does not answer
// yields 0.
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

InvElementSlotState InvElementSlotRead(FrameId cell) {
    // These values are what the caller gets when the frame does not answer.
    InvElementSlotState state{kInvElementNone, 0, kInvElementNone, 0, 0, kInvElementListEmpty, 0};
    FrameSend(cell, kInvElementMsgGetState, reinterpret_cast<intptr_t>(&state), 0);
    return state;
}

// The handle still belongs to the cells, so the caller must not close it; it becomes invalid when
// the last cell detaches. None is returned while no cell is attached.
HFrameImageList InvElementIconList(uint32_t list) { return list < 3 ? g_lists[list] : HFrameImageList::None; }
