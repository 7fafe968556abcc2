// The item windows' state in the gallery, sent through the item and character services'
// registered handlers as the server sends it: the account storage's panes with their items and
// gold, and the storage keeper's notice that opens the storage window; the items an upgrade and
// a salvage are made of, kept in the storage's second pane, and the item drops and server answers
// that open the upgrade and salvage windows; the auxiliary bag's waiting items.
#include "tests/Gallery/Gallery.h"

#include "Core/PrApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Inventory/InvAux.h"
#include "Ui/Inventory/InvEquipSet.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Inventory/InvStorageTabs.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kItemsWinAccount = 18, kItemsWinEquipSet = 21, kItemsWinUpgrade = 22, kItemsWinSalvage = 40;
// Bag types as the server numbers them: storage 4, auxiliary 3.
constexpr uint32_t kItemsBagStorage = 4, kItemsBagAuxiliary = 3;
// The storage's two panes (bags 7 and 8) and the auxiliary bag (bag 6), by their bag ids.
constexpr uint32_t kItemsStoragePane0 = 2890, kItemsStoragePane1 = 2891, kItemsAuxBag = 2892;
constexpr uint32_t kItemsStorageSlots = 20, kItemsAuxSlots = 8;
constexpr uint32_t kItemsStorageGold = 48000;
// The items' model file: its picture holds the gallery's icon colour.
constexpr uint32_t kItemsModel = 5001;
// Storage pane 0: items 2800 on. The auxiliary bag: items 2840 on.
constexpr uint32_t kItemsStoredFirst = 2800, kItemsAuxFirst = 2840;
// The upgrade: the target (a blade in the storage's second pane), the component dropped on it
// (its flags: a component of slot state 0), and the item the server's answer names (the blade
// as it becomes).
constexpr uint32_t kItemsUpgradeTarget = 2820, kItemsUpgradeComponent = 2821, kItemsUpgradeAnswer = 2822;
constexpr uint32_t kItemsComponentFlags = 0x10000, kItemsUpgradeState = 0;
// The salvage: the item (flags 0x400000: it holds components the kit can take off; described
// by definition 1, so it may be salvaged for materials too), its two components, and the kit
// (its modifier 606 names the kit's kind).
constexpr uint32_t kItemsSalvaged = 2830, kItemsSalvageKit = 2833;
constexpr uint32_t kItemsSalvageComponents[kSalvageComponents] = {2831, 2832};
constexpr uint32_t kItemsSalvagedFlags = 0x400000, kItemsKitKind = 1;
// The items' names: the gallery's strings 75300 on.
constexpr uint32_t kItemsNameBlade = 75300, kItemsNameSigil = 75301, kItemsNameBladeUpgraded = 75302, kItemsNameCuirass = 75303,
                   kItemsNameComponent = 75304, kItemsNameKit = 75305, kItemsNameWaiting = 75306;

void ItemsDescribe(uint32_t id, uint32_t type, uint32_t definition, uint32_t flags, uint32_t name, uint32_t quantity = 1,
                   uint32_t kitKind = 0) {
    EXPECT_EQ(SvcMsg(354).U(id).U(kItemsModel).U(type).U(0).U(0).U(definition).U(0).U(flags).U(5).Deliver(), 1);
    SvcMsg named(356);
    named.U(id).U(0).U(quantity).Str(TextEncode(name));
    if (kitKind) named.Repeat(1).U(ItemModWord(606, kitKind, 0));
    else named.Repeat(0);
    EXPECT_EQ(named.Deliver(), 1);
}

void ItemsPlace(uint32_t id, uint32_t bag, uint32_t slot) {
    EXPECT_EQ(SvcMsg(321).U(kAgent).U(id).U(bag).U(slot).Deliver(), 1);
}

bool ItemsMade(uint32_t id) { return ItemCliItemExists(id) != 0; }

} // namespace

bool EquipSetChecked(uint32_t set) { return set == 0 || set == 2; }

void BuildItems() {
    // The account storage: two panes (the second one locked while the account has unlocked one
    // pane), the first holding kStorageItems items, and the storage's gold.
    EXPECT_EQ(SvcMsg(322).U(kAgent).U(kItemsBagStorage).U(kInvStorageFirstBag).U(kItemsStoragePane0).U(kItemsStorageSlots).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(322).U(kAgent).U(kItemsBagStorage).U(kInvStorageFirstBag + 1).U(kItemsStoragePane1).U(kItemsStorageSlots).U(0).Deliver(), 1);
    for (uint32_t i = 0; i < kStorageItems; ++i) {
        ItemsDescribe(kItemsStoredFirst + i, 11, 0, 0, 60020, 1 + i % 4);
        ItemsPlace(kItemsStoredFirst + i, kItemsStoragePane0, i);
    }
    EXPECT_EQ(SvcMsg(324).U(kAgent).U(kItemsStorageGold).Deliver(), 1);
    // The upgrade's and the salvage's items, in the second pane; the answer's item is described
    // only (the server names it in its answer).
    ItemsDescribe(kItemsUpgradeTarget, 2, 1, 0, kItemsNameBlade);
    ItemsDescribe(kItemsUpgradeComponent, 8, 0, kItemsComponentFlags, kItemsNameSigil);
    ItemsDescribe(kItemsUpgradeAnswer, 2, 1, 0, kItemsNameBladeUpgraded);
    ItemsDescribe(kItemsSalvaged, 4, 1, kItemsSalvagedFlags, kItemsNameCuirass);
    for (uint32_t c : kItemsSalvageComponents) ItemsDescribe(c, 8, 0, kItemsComponentFlags, kItemsNameComponent);
    ItemsDescribe(kItemsSalvageKit, 11, 0, 0, kItemsNameKit, 1, kItemsKitKind);
    uint32_t slot = 0;
    for (uint32_t id : {kItemsUpgradeTarget, kItemsUpgradeComponent, kItemsSalvaged, kItemsSalvageKit})
        ItemsPlace(id, kItemsStoragePane1, slot++);
    // The auxiliary bag with the items waiting in it.
    EXPECT_EQ(SvcMsg(322).U(kAgent).U(kItemsBagAuxiliary).U(kInvAuxBag).U(kItemsAuxBag).U(kItemsAuxSlots).U(0).Deliver(), 1);
    for (uint32_t i = 0; i < kAuxItems; ++i) {
        ItemsDescribe(kItemsAuxFirst + i, 11, 0, 0, kItemsNameWaiting);
        ItemsPlace(kItemsAuxFirst + i, kItemsAuxBag, i);
    }
}

bool MakesItemsRecord(uint32_t index) {
    return index == kItemsWinAccount || index == kItemsWinUpgrade || index == kItemsWinSalvage;
}

FrameId OpenItemsByRecord(FrameId view, uint32_t index) {
    switch (index) {
    case kItemsWinAccount:
        // The storage keeper's notice (the character service's notice of kind 0): the view opens
        // the storage window anew for the player, no material page, no extra pane.
        EXPECT_EQ(SvcMsg(131).U(kAgent).U(0).U(0).Deliver(), 1);
        break;
    case kItemsWinUpgrade:
        if (ItemsMade(kItemsUpgradeTarget)) {
            // The player drops the component on the blade (the slot's drop broadcast {0, state,
            // target, component}); the view asks the server, whose answer names the item the
            // blade becomes.
            const uint32_t drop[4] = {0, kItemsUpgradeState, kItemsUpgradeTarget, kItemsUpgradeComponent};
            FrameBroadcast(kInvMsgUpgrade, reinterpret_cast<intptr_t>(drop), 0);
            EXPECT_EQ(SvcMsg(366).U(kAgent).U(kItemsUpgradeAnswer).List(std::string()).Deliver(), 1);
        }
        // The server's word to open the upgrade window on the pending upgrade.
        EXPECT_EQ(SvcMsg(365).U(0).U(kItemsUpgradeTarget).Deliver(), 1);
        break;
    case kItemsWinSalvage: {
        // The player drops the kit on the cuirass (the slot's drop broadcast {item, kit}); the
        // server answers with the components the kit can take off it.
        if (ItemsMade(kItemsSalvaged)) {
            const uint32_t drop[2] = {kItemsSalvaged, kItemsSalvageKit};
            FrameBroadcast(kInvMsgSalvage, reinterpret_cast<intptr_t>(drop), 0);
        }
        std::string components;
        for (uint32_t c : kItemsSalvageComponents) components.append(reinterpret_cast<const char*>(&c), 4);
        EXPECT_EQ(SvcMsg(359).U(kAgent).U(kItemsSalvaged).List(components).Deliver(), 1);
        break;
    }
    default:
        ADD_FAILURE() << "window " << index << " has no opening record in the item state";
        return 0;
    }
    return GmViewWindowGet(view, index);
}

const wchar_t* ItemsForms() {
    // The auxiliary window's form: its "AcceptAll" button below the two rows of slots (the slots
    // hang from the window's top, four to a row).
    return L"[Inventory-Aux]\r\nDefSize=180,160\r\nAcceptAll=40,128,100,24,B\r\n";
}

void BeforeOpenItems(const GalleryRow& row) {
    if (row.open != GalleryOpen::Window || row.index != kItemsWinEquipSet) return;
    // The equipment sets the player keeps (the character's flag preferences 13-16): F1 and F3.
    for (uint32_t i = 0; i < 4; ++i) PrSetFlag(kInvEquipSetFirstFlag + i, EquipSetChecked(i) ? 1 : 0);
}

std::string ProbeChecks(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    // Each box's mark: the square at its left as high as the box, read by its most common colour.
    uint32_t boxes = 0, checked = 0, looks[2] = {0, 0};
    std::string mixed;
    for (uint32_t set = 0; set < 4; ++set) {
        const FrameId box = FrameGetChild(window, set + 1);
        if (!box || !FrameIsShown(box)) continue;
        const HudBox b = HudPixels(box, picture);
        const uint32_t x2 = std::min(b.x1 + (b.y2 - b.y1), picture.width);
        std::map<uint32_t, uint32_t> counts;
        for (uint32_t y = b.y1; y < b.y2; ++y)
            for (uint32_t x = b.x1; x < x2; ++x) ++counts[picture.At(x, y) & 0xFFFFFFu];
        if (counts.empty()) continue;
        ++boxes;
        const uint32_t look = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                  return a.second < b.second;
                              })->first | 0xFF000000u;
        const bool on = EquipSetChecked(set);
        checked += on ? 1 : 0;
        uint32_t& kept = looks[on ? 1 : 0];
        if (!kept) kept = look;
        else if (kept != look) mixed += " F" + std::to_string(set + 1);
    }
    if (!row.waits) {
        EXPECT_EQ(boxes, 4u) << row.name << ": check boxes shown";
        EXPECT_EQ(checked, row.expect) << row.name << ": sets kept";
        EXPECT_EQ(mixed, "") << row.name << ": boxes of one state that look unlike the others";
        EXPECT_NE(looks[0], looks[1]) << row.name << ": the kept sets' boxes look like the others";
    }
    char out[128];
    std::snprintf(out, sizeof out, "boxes %u, kept %u, looks %06X (kept) %06X (not)%s", unsigned(boxes), unsigned(checked),
                  unsigned(looks[1] & 0xFFFFFFu), unsigned(looks[0] & 0xFFFFFFu), mixed.empty() ? "" : " (mixed)");
    return out;
}

} // namespace gallerystate
