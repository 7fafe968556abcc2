// The item windows' test world in the UI harness: the player (number 4, agent 40) with
// inventory 7 (a carried bag 0 of 20 slots, id 100, and the equipment, id 101), a hero (agent
// 60) with inventory 8 and its equipment (id 102), the texts the windows show, and the
// services' requests captured.
#pragma once

#include "tests/support/UiHarness.h"
#include "tests/UiSocial/ItemFeed.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace itemtest {

inline constexpr uint32_t kPlayer = 4, kAgent = 40, kInventory = 7;
inline constexpr uint32_t kHero = 3, kHeroAgent = 60, kHeroInventory = 8;
inline constexpr uint32_t kBag0 = 100, kEquipmentBag = 101, kHeroEquipmentBag = 102;

using Words = std::vector<uint32_t>;

class ItemHarness : public UiHarness {
public:
    std::string StringSource() const override {
        return "language 0\n1 OK\n4 %num1%\n8 %str1%\n24 Cancel\n32 Yes\n765 Gold\n766 Platinum\n"
               "806 How many?\n807 Drop\n809 How much gold?\n808 Drop\n962 Max %num1%\n963 Max %str1%\n"
               "31685 Price\n78775 Customize %str1%?\n78776 Use %str1%?\n78777 Store %str1%?\n"
               "78778 Split %str1%?\n78779 Give away %str1%?\n79421 Drop %str1%?\n";
    }
    void SetUp() override {
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        itemfeed::Player(kPlayer, kAgent);
        itemfeed::Inventory(kInventory);
        itemfeed::Bag(kInventory, itemfeed::kCarried, 0, kBag0, 20);
        itemfeed::Bag(kInventory, itemfeed::kEquipment, 0, kEquipmentBag, 9);
        itemfeed::Inventory(kHeroInventory, 1);
        itemfeed::Bag(kHeroInventory, itemfeed::kEquipment, 0, kHeroEquipmentBag, 9);
        itemfeed::Hero(kHero, kHeroAgent, kHeroInventory);
        itemfeed::CaptureSends(true);
    }
    void TearDown() override {
        itemfeed::CaptureSends(false);
        UiHarness::TearDown();
    }
    static std::vector<Words>& Sent() { return itemfeed::Sent(); }
    // What the player's typing leaves: the edit's text and its change notification.
    static void Typed(FrameId edit, const wchar_t* text) {
        CtlEditSetText(edit, text);
        FrameNotify(edit, 6, 0, 0);
    }
    static std::wstring EditText(FrameId edit) {
        wchar_t text[32] = {};
        CtlEditGetText(edit, 32, text);
        return text;
    }
    static std::wstring TextOf(FrameId text) {
        Array<wchar_t> out;
        CtlTextGetText(text, &out);
        return out.Count() ? std::wstring(out.Data()) : std::wstring();
    }
};

} // namespace itemtest
