// The windows the gallery places by their forms and the state they show: the attributes window
// (the player's points as the character service receives them: experience, level, attribute
// points, the four factions' standings, totals and caps), the dye window (a dye and an item to
// dye, described as the item service receives them; the view opens the window as the
// inventory's drop of the dye on the item asks it) and the help guide (its groups filled from
// the state: the quests, the guild, the player's professions and the bar's skills).
#include "tests/Gallery/Gallery.h"

#include "Base/rtl/Array.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Item/ItemName.h"
#include "Client/Svc/SvcTest.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Inventory/InvSlot.h"
#include "Ui/Skill/AttribTitles.h"
#include "Ui/Social/GmDye.h"
#include "Ui/Social/GmHelpGuide.h"
#include "Ui/Social/GmSocialTest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kFormsWinDye = 11;
// The help guide's quests group (kind 0): the state's quests by their names (the shared
// content's, tests/world/WorldContent.h).
constexpr uint32_t kFormsHelpQuests = 0;
// The player's points and the factions' caps (the shared content's), and by faction its
// standing's point kind and its cap's counter.
constexpr uint32_t kFormsPointKinds = worldcontent::kPointKinds;
constexpr const uint32_t* kFormsPoints = worldcontent::kPoints;
constexpr uint32_t kFormsLevelKind = worldcontent::kLevelKind;
constexpr const uint32_t* kFormsCaps = worldcontent::kFactionCaps;
struct FormsFaction {
    uint32_t standing, cap;
};
constexpr FormsFaction kFormsFactions[kAttribFactionTypes] = {{1, 0}, {3, 1}, {11, 2}, {5, 3}};
// The dye (a single colour, index 5 of the dye table) and the item it dyes (a body armour: type
// 4 goes in an equipment slot), both with the items' model, whose picture is the gallery's icon.
constexpr uint32_t kFormsDye = 3000, kFormsDyeTarget = 3001;
constexpr uint32_t kFormsItemModel = 5001, kFormsDyeType = 10, kFormsArmourType = 4, kFormsDyeColour = 5;
constexpr uint32_t kFormsDyeModifier = 590;

std::wstring FormsLiteral(const wchar_t* text) {
    return TextEncodeParams(8, uint32_t(kTextParamStr1), text, uint32_t(kTextParamEnd));
}

} // namespace

const wchar_t* FormsForms() {
    // The dye window's children by name (its size is the world's dialog form's): the preview
    // doll above, the four dye slots in a row, the warning line and the buttons along the bottom.
    return L"[GmView-Dye]\r\nDefSize=276,432\r\n"
           L"Preview=0,0,276,256,LRTB\r\n"
           L"Dye1=0,264,60,60,LB\r\nDye2=72,264,60,60,LB\r\nDye3=144,264,60,60,LB\r\nDye4=216,264,60,60,LB\r\n"
           L"MixWarning=0,332,276,40,LRB\r\n"
           L"Apply=0,396,130,30,LB\r\nCancel=146,396,130,30,RB\r\n";
}

void BuildForms() {
    // The points as the server sends them all at once, then the factions' caps.
    // The level stays the one the player entered with: a new level is a level-up, which the
    // level bar answers with its level-up button beside the bar.
    SvcMsg points(234);
    for (uint32_t kind = 0; kind < kFormsPointKinds; ++kind)
        points.U(kind == kFormsLevelKind && CharCliGetPoints(kind) > 0 ? uint32_t(CharCliGetPoints(kind)) : kFormsPoints[kind]);
    EXPECT_EQ(points.Deliver(), 1);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(SvcMsg(235 + i).U(kFormsCaps[i]).Deliver(), 1);
    // The dye and the armour: their information, then their names (the dye's colour in its
    // modifier 590).
    EXPECT_EQ(SvcMsg(354).U(kFormsDye).U(kFormsItemModel).U(kFormsDyeType).U(0).U(0).U(0).U(0).U(0).U(5).Deliver(), 1);
    EXPECT_EQ(SvcMsg(356)
                  .U(kFormsDye)
                  .U(0)
                  .U(1)
                  .Str(FormsLiteral(L"Vial of Moor Blue"))
                  .Repeat(1)
                  .U(ItemModWord(kFormsDyeModifier, 0, kFormsDyeColour))
                  .Deliver(),
              1);
    EXPECT_EQ(SvcMsg(354).U(kFormsDyeTarget).U(kFormsItemModel).U(kFormsArmourType).U(0).U(0).U(0).U(0).U(0).U(40).Deliver(), 1);
    EXPECT_EQ(SvcMsg(356).U(kFormsDyeTarget).U(0).U(1).Str(FormsLiteral(L"Reedwater Coat")).Repeat(0).Deliver(), 1);
}

bool MakesFormsRecord(uint32_t index) { return index == kFormsWinDye; }

FrameId OpenFormsByRecord(FrameId view, uint32_t index) {
    if (index != kFormsWinDye) return 0;
    if (!ItemCliIsItemDescribed(kFormsDye)) {
        // The empty state holds no dye: the window as the view's table opens it, empty.
        return GmViewWindowOpen(view, index, 1, 0);
    }
    // The inventory's drop of the dye on the armour: {dye, item}.
    const uint32_t record[2] = {kFormsDye, kFormsDyeTarget};
    FrameBroadcast(kInvMsgDyeOpen, reinterpret_cast<intptr_t>(record), 0);
    return GmViewWindowGet(view, index);
}

bool IsFormsNamesRow(const GalleryRow& row) { return std::string(row.name) == "HelpGuide"; }

std::vector<GalleryNameFrame> HelpGuideLinks(FrameId window, uint32_t group) {
    // The group's entries: each a link row whose label is its text.
    std::vector<GalleryNameFrame> out;
    const FrameId g = GmHelpGuideGroupOf(window, group);
    std::vector<FrameId> rows;
    if (g) ShownFramesWith(g, &UiWebLinkProc, &rows);
    for (FrameId r : rows) {
        Array<wchar_t> label;
        FrameSend(r, 76, reinterpret_cast<intptr_t>(&label), 0);
        std::wstring text(label.Data() ? label.Data() : L"", label.Count());
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        out.push_back({r, text});
    }
    return out;
}

std::vector<GalleryNameFrame> FormsNameFrames(FrameId window) {
    std::vector<GalleryNameFrame> out = HelpGuideLinks(window, kFormsHelpQuests);
    AppendHelpGuideSkillFrames(window, &out);
    return out;
}

std::vector<std::wstring> FormsNames() {
    std::vector<std::wstring> names;
    for (const worldcontent::Quest& q : worldcontent::kQuests) names.push_back(q.words);
    AppendHelpGuideSkillNames(&names);
    return names;
}

std::string ProbeStandings(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    std::vector<FrameId> rows;
    ShownFramesWith(window, &AttribFactionRowProc, &rows);
    uint32_t within = 0;
    std::string out;
    for (FrameId r : rows) {
        const uint32_t type = FrameGetChildId(r);
        const FrameId bar = FrameGetChild(r, kAttribFactionChildBar);
        if (type >= kAttribFactionTypes || !bar) continue;
        const HudBox box = HudPixels(bar, picture);
        if (box.x2 <= box.x1 + 8 || box.y2 <= box.y1 + 3) continue;
        // Along the bar's middle rows, away from its label: past the frame, the fill from its
        // start to its end.
        const HudBarRead read = GalleryReadBar(picture, box, kGalleryAnyEdge, 12);
        const uint32_t start = read.start, best = read.end, inside = read.inside;
        const FormsFaction& f = kFormsFactions[type];
        const double share = double(kFormsPoints[f.standing]) / kFormsCaps[f.cap];
        const double want = start + share * (double(inside) - start);
        const bool ok = inside > start && std::abs(double(best) - want) <= 2.0;
        within += ok ? 1 : 0;
        out += " faction " + std::to_string(type) + " " + std::to_string(best) + "/" + std::to_string(int(want + 0.5)) + (ok ? ";" : " (off);");
        if (!row.waits) {
            EXPECT_TRUE(ok) << row.name << ": faction " << type << "'s bar (" << start << " to " << inside << ") ends at " << best
                            << ", the state gives " << want;
        }
    }
    if (!row.waits) {
        EXPECT_EQ(rows.size(), size_t(row.expect)) << row.name << ": faction rows shown";
    }
    return "standings " + std::to_string(within) + " of " + std::to_string(row.expect) + " within 2 px:" + out;
}

} // namespace gallerystate
