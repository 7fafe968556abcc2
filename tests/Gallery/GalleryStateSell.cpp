// The vendor's Sell page in the gallery: the vendor window (its Buy and Sell pages arrive as the
// Vendor row's do) switched to its second tab by a click on that tab, as the player switches it,
// and the page's rows: the player's carried items, one row each.
#include "Core/PrApi.h"
#include "Engine/Controls/CtlPage.h"
#include "Text/TextApi.h"
#include "Ui/Inventory/Inv.h"
#include "Ui/Vendor/VnBagSelect.h"
#include "Ui/Vendor/VnFrame.h"
#include "Ui/Vendor/VnItem.h"
#include "Ui/Vendor/VnSell.h"
#include "tests/Gallery/Gallery.h"

#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

bool IsSellRow(const GalleryRow& row) { return std::string(row.name) == "VendorSell"; }

FrameId TabToClick(FrameId window, const GalleryRow& row) {
    if (!IsSellRow(row) || !window || !FrameIsValid(window)) return 0;
    // The vendor window's pages in order of arrival: Buy (page 0), then Sell (page 1); a tab's
    // child id is the complement of its page's.
    const FrameId pages = FirstShownWith(window, &CtlPageProc);
    const FrameId tab = pages ? FrameGetChild(pages, ~uint32_t(1)) : 0;
    return tab && FrameIsShown(tab) ? tab : 0;
}

std::vector<FrameId> SellRows(FrameId window) {
    // The inventory's item rows (not the page's detail of the selected item).
    std::vector<FrameId> items, rows;
    ShownFramesWith(window, &VnSellItemProc, &items);
    for (FrameId f : items)
        if (!(FrameGetChildId(f) == kVnSellChildDetail && FrameHasProc(FrameGetParent(f), &VnSellProc))) rows.push_back(f);
    return rows;
}

std::vector<std::wstring> SellNames() {
    // Every carried item is named by the gallery's string 60020 (GalleryState.cpp).
    return std::vector<std::wstring>(kFirstBagItems + kSecondBagItems, L"Ember Shard");
}

uint32_t DescribeBagItem(uint32_t n) {
    // Item ids 2600 and up; their model file 5002 pictures them in the bag colour.
    const uint32_t id = 2600 + n, model = 5002;
    const std::wstring name = TextEncode(n == 0 ? 60021 : 74500);
    EXPECT_EQ(SvcMsg(354).U(id).U(model).U(11).U(0).U(0).U(0).U(0).U(0).U(20).Deliver(), 1);
    EXPECT_EQ(SvcMsg(356).U(id).U(0).U(1).Str(name).Repeat(0).Deliver(), 1);
    return id;
}

void ShowSellBags() {
    for (uint32_t n : {0u, 1u}) PrSetFlag(VnBagPrefId(n), 1);
}

void ShowFirstBag(const GalleryRow& row) {
    // The inventory window opens the bag the player last had open ("InventoryBag": bag + 1).
    if (std::string(row.name) == "Inventory") PrSetNumber(kInvPrefBag, 1);
}

const wchar_t* SellForms() {
    // The Sell page (reference sizes in units; anchors L, R, T, B): the player's things on the
    // left, the selected one's detail, the sell and exit buttons on the right. The item rows are
    // one line high so that both bags' rows show without scrolling.
    return L"[VnSell]\r\nDefSize=500,440\r\n"
           L"TxtHelp=8,4,484,20,LRT\r\nPlayerInventory=8,28,260,408,LTB\r\nItemDetail=276,28,216,120,LRT\r\n"
           L"BtnSell=276,404,100,28,RB\r\nBtnExit=392,404,100,28,RB\r\n"
           L"[VnPlayerInventory]\r\nDefSize=260,408\r\n"
           L"BagSelect=0,0,260,22,LRT\r\nListItems=0,24,260,340,LRTB\r\n"
           L"TxtGold=0,368,120,18,LB\r\nGoldInv=124,368,136,18,LRB\r\n"
           L"[VnSell-Item]\r\nDefSize=240,16\r\n"
           L"Selection=0,14,240,2,LRB\r\nImgItem=0,0,16,16,LT\r\nTxtName=20,0,140,16,LRT\r\n"
           L"TxtQuantity=160,0,24,16,RT\r\nGold=188,0,52,16,RT\r\n"
           L"[VnSell-Item-Detail]\r\nDefSize=216,120\r\n"
           L"Selection=0,0,216,120,LRTB\r\nImgItem=2,2,34,34,LT\r\nTxtName=40,2,172,18,LRT\r\n"
           L"TxtDesc=2,40,212,40,LRT\r\nGold=2,84,100,16,LT\r\nQuantityEdit=110,84,100,22,RT\r\n";
}

} // namespace gallerystate
