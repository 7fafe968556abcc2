// The inventory windows' test kit: the item world of the item tests (tests/UiSocial/
// ItemHarness.h) with the slots' art in the scratch archive (the slot pictures, the cursor
// images, the tool pictures) and the item image control bound as the slots' neighbour.
#pragma once

#include "tests/UiSocial/ItemHarness.h"
#include "tests/support/UiArtFiles.h"
#include "tests/UiAccount/UiAccountSupport.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/GmCtlItemImage.h"
#include "Ui/UiNeighbours.h"

#include <cstdio>
#include <memory>

namespace itemtest {

inline std::string InvArt() {
    std::string s;
    char line[160];
    const struct { uint32_t file, w, h, colour; } art[] = {
        {kInvSlotPictureFile, 256, 256, 0xFF405060}, {kInvCursorHover, 32, 32, 0xFFFFFFFF},
        {kInvCursorRefused, 32, 32, 0xFFFF0000},     {kInvCursorAccepted, 32, 32, 0xFF00FF00},
        {kInvCursorTool, 32, 32, 0xFF0000FF},        {kInvCursorSalvage, 32, 32, 0xFF808080},
        {kInvCursorSalvage11, 32, 32, 0xFF404040},   {kInvCursorAcceptMark, 32, 32, 0xFF202020},
        {9079, 32, 32, 0xFFC0C0C0},                  {152353, 32, 32, 0xFFA0A0A0},
        {134698, 32, 32, 0xFF302010},                {199313, 16, 16, 0xFF203040},
        {143027, 128, 128, 0xFFC08040},
    };
    for (const auto& a : art) {
        std::snprintf(line, sizeof line, "texture %u %u %u ARGB8888\n  fill %08X\nend\n", a.file, a.w, a.h, a.colour);
        s += line;
    }
    return s;
}

class InvHarness : public ItemHarness {
public:
    void SetUp() override {
        ItemHarness::SetUp();
        if (HasFatalFailure()) return;
        UiArtWriteFiles(InvArt());
        m_prefs = std::make_unique<PrefsOnTempFile>(); // the item image reads flag preferences
        UiNeighbours t{};
        t.version = kUiNeighboursVersion;
        t.GmCtlItemImageProc = &GmCtlItemImageProc;
        t.ItemCliGetItemInfo = &ItemCliFindItemInfo;
        UiNeighboursSet(&t);
    }
    void TearDown() override {
        ItemHarness::TearDown();
        UiNeighboursSet(nullptr);
        m_prefs.reset();
    }
    std::unique_ptr<PrefsOnTempFile> m_prefs;
};

} // namespace itemtest
