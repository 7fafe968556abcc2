// The gallery's skin checks: every window of the gallery open at once on the generated state, and
// in their frame trees (1) no engine control the client dresses stands bare, without the UI
// core's skin over it, and (2) the UI core's controls and decorations the windows are made with
// are in their places (heading texts, rules, pages, sliders, panel skins, the dialog base).
#include "Engine/Frames/FrTest.h"
#include "tests/Gallery/Gallery.h"

#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Ui/Book/BkText.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/UiArt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// An engine control and the client's skins of it: a frame that carries the control carries one
// of them too.
struct SkinRule {
    const char* control;
    FrameProc base;
    std::vector<FrameProc> skins;
};

const std::vector<SkinRule>& SkinRules() {
    static const std::vector<SkinRule> rules = {
        {"scroll view", &CtlViewProc, {&UiViewSkinProc, &BkScrollViewProc}},
        {"page control", &CtlPageProc, {&UiPageSkinProc}},
        {"message dialog", &DlgMsgProc, {&UiDlgMsgSkinProc}},
        {"slider", &CtlSliderProc, {&UiSliderSkinProc}},
    };
    return rules;
}

// A frame's place below the window: its child ids, "#3/0/2".
std::string PathOf(FrameId window, FrameId f) {
    std::string path;
    for (; f && f != window; f = FrameGetParent(f)) path = "/" + std::to_string(FrameGetChildId(f)) + path;
    return path.empty() ? "(the window)" : "#" + path.substr(1);
}

// The window and every frame below it.
std::vector<FrameId> TreeOf(FrameId window) {
    std::vector<FrameId> all{window};
    for (size_t i = 0; i < all.size(); ++i)
        for (FrameId c = FrameGetFirstChild(all[i]); c; c = FrameGetNextChild(c)) all.push_back(c);
    return all;
}

// Where a window shows one of the UI core's controls or decorations: the frame named `child`
// anywhere below the window (null: the window itself; "*": any frame below it; "*view": any
// scrolling view below it) carries `proc`.
// Most are seen with every window open; `alone`: with the row's window opened by itself (the
// guild window shows the guild's pages only to a member, and a later row has the player leave;
// the book's spread is the book window turned to its page).
struct SkinSite {
    const char* row;
    const wchar_t* child;
    FrameProc proc;
    const char* what;
    bool alone = false;
};

const SkinSite kSites[] = {
    {"Guild", L"TxtGuild", &UiHeaderTextProc, "the guild's name in heading text", true},
    {"Guild", L"Pages", &UiPageSkinProc, "the guild's pages", true},
    {"FeatBoard", L"*", &UiHeaderTextProc, "a feat page's heading"},
    {"FeatBoard", L"*", &UiPageSkinProc, "the feat board's pages"},
    {"HairStyle", L"SizeSlider", &UiSliderSkinProc, "the stylist's size slider"},
    {"SkillPlace", nullptr, &CtlDefContainerProc, "the placement dialog's control base"},
    {"SkillPlace", L"SkillInfo", &UiPanelSkinProc, "the offered skill's card on the list background"},
    {"SkillPlace", L"IconBorder", &UiPanelSkinProc, "the slots' list background"},
    {"Trade", nullptr, &CtlDefContainerProc, "the trade window's control base"},
    {"InvEquipSet", nullptr, &CtlDefContainerProc, "the equipment-set window's control base"},
    {"InvAccount", L"Gold", &UiPanelSkinProc, "the storage gold's box"},
    {"Attributes", L"*view", &UiPanelSkinProc, "the attribute list's background"},
    {"DeckBuilder", L"*view", &UiPanelSkinProc, "the skill list's background"},
    {"PartySearch", L"*view", &UiPanelSkinProc, "the party search list's border"},
    {"ObserveSelect", L"*view", &UiPanelSkinProc, "the match list's border"},
    {"BookSpread", L"*", &UiSeparatorProc, "the page's rule under its heading", true},
};

// The frame of a site in the window, or 0.
FrameId SiteFrame(FrameId window, const SkinSite& site) {
    if (!site.child) return FrameHasProc(window, site.proc) ? window : 0;
    for (FrameId f : TreeOf(window)) {
        if (f == window) continue;
        if (site.child[0] == L'*') {
            const bool view = std::wcscmp(site.child, L"*view") == 0;
            if (FrameHasProc(f, site.proc) && (!view || FrameHasProc(f, &CtlViewProc))) return f;
        } else if (const FrameId named = FrameGetChildByName(f, site.child)) {
            return FrameHasProc(named, site.proc) ? named : 0;
        }
    }
    if (site.child[0] != L'*')
        if (const FrameId named = FrameGetChildByName(window, site.child))
            return FrameHasProc(named, site.proc) ? named : 0;
    return 0;
}

// Frames whose windows take the engine control as it is: the pickers' and the help guide's
// scrolling views and the template manager's two pages, by the procedure of their parent.
struct BareAllowed {
    FrameProc base;
    FrameProc parent;
};
const BareAllowed kBareAllowed[] = {
    {&CtlViewProc, &GmStylistPickerProc},
    {&CtlViewProc, &GmMercenaryPickerProc},
    {&CtlViewProc, &GmHelpGuideProc},
    {&CtlPageProc, &TempltManageProc},
};

bool AllowedBare(FrameId f, FrameProc base) {
    const FrameId parent = FrameGetParent(f);
    for (const BareAllowed& a : kBareAllowed)
        if (a.base == base && parent && FrameHasProc(parent, a.parent)) return true;
    return false;
}

const GalleryRow* RowNamed(const char* name) {
    for (const GalleryRow& row : GalleryRows())
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

class GallerySkinTest : public GalleryFixture {};

TEST_F(GallerySkinTest, EveryWindowDressesItsControlsInTheUiSkins) {
    Backdrop(true);
    Enter(true);
    if (HasFatalFailure()) return;
    HideHud(false);
    for (const SkinSite& site : kSites) {
        if (!site.alone) continue;
        const GalleryRow* row = RowNamed(site.row);
        ASSERT_NE(row, nullptr) << site.row;
        ASSERT_TRUE(GalleryRowBound(*row) && !row->pending) << site.row << " does not open";
        const FrameId window = Open(*row);
        Advance(0.1f);
        EXPECT_NE(window, 0u) << site.row << " opened nothing";
        if (window) {
            EXPECT_NE(SiteFrame(window, site), 0u) << site.row << ": " << site.what;
        }
        Close(*row, window);
        Advance(0.05f);
    }
    const auto opened = OpenEvery();
    ASSERT_GE(opened.size(), 40u) << "the rows did not open";
    Advance(0.1f);
    for (const SkinSite& site : kSites) {
        if (site.alone) continue;
        const auto at = std::find_if(opened.begin(), opened.end(),
                                     [&](const auto& o) { return std::strcmp(o.first->name, site.row) == 0; });
        if (at == opened.end() || !FrameIsValid(at->second)) {
            ADD_FAILURE() << site.row << ": not open, so " << site.what << " was not seen";
            continue;
        }
        EXPECT_NE(SiteFrame(at->second, site), 0u) << site.row << ": " << site.what;
    }
    // No engine control the client dresses stands bare.
    for (const auto& [row, window] : opened) {
        if (row->open == GalleryOpen::HudAll || !FrameIsValid(window)) continue; // the view: every window's parent
        for (FrameId f : TreeOf(window))
            for (const SkinRule& rule : SkinRules()) {
                if (!FrameHasProc(f, rule.base) || AllowedBare(f, rule.base)) continue;
                bool skinned = false;
                for (FrameProc skin : rule.skins) skinned = skinned || FrameHasProc(f, skin);
                EXPECT_TRUE(skinned) << row->name << " " << PathOf(window, f) << ": a bare " << rule.control;
            }
    }
}

} // namespace
