// The templates of the gallery's scratch player folder and the template windows' state: the
// folder's skill and equipment templates (saved as the player saves them), the player's
// equipment as the server answers the windows' request for it, and the names probe's reading of
// the template browsers' rows.
#include "tests/Gallery/Gallery.h"

#include "Client/Svc/Acct/AcctCliApi.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Skill/TemplatesList.h"

#include <iterator>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The folder's templates: two skill templates, one equipment template.
struct TemplatesSkill {
    const wchar_t* name;
    uint32_t primary, secondary;
};
constexpr TemplatesSkill kTemplatesSkills[] = {{L"Lantern Warden", 1, 0}, {L"Reedwater Runner", 2, 0}};
const wchar_t* const kTemplatesEquipNames[] = {L"Ferry Kit"};
static_assert(std::size(kTemplatesSkills) == kTemplatesSkillCount && std::size(kTemplatesEquipNames) == kTemplatesEquipCount);

// What the player wears, as the server's equipment record gives it: the slot, the PvP item table's
// row, its upgrades' rows and its dye. The rows' icons are plain model files (not composites),
// which the gallery's content holds in the items' icon colour (data/Streams.txt).
struct TemplatesWorn {
    uint32_t slot, item, upgradeCount, upgrades[3], dye;
};
constexpr TemplatesWorn kTemplatesWorn[] = {
    {0, 12, 0, {0, 0, 0}, 0},
    {2, 1, 0, {0, 0, 0}, 0},
    {3, 2, 0, {0, 0, 0}, 0},
    {4, 30, 0, {0, 0, 0}, 0},
};
static_assert(std::size(kTemplatesWorn) == kTemplatesWornCount);

// The template windows that ask the item service for the player's equipment record; all the
// template windows (46 to 52).
constexpr uint32_t kTemplatesWinCodeEquip = 46, kTemplatesWinSaveEquip = 51, kTemplatesWinFirst = 46, kTemplatesWinLast = 52;
// The player's professions as the server records them (those the deck builder's row sends):
// primary 1, secondary 2, the secondaries unlocked 2, 3 and 4. The windows show them (the
// summary's profession line) and check the templates against them.
constexpr uint32_t kTemplatesPrimary = 1, kTemplatesSecondary = 2, kTemplatesSecondaryBits = (1u << 2) | (1u << 3) | (1u << 4);

bool& TemplatesBuilt() {
    static bool built = false;
    return built;
}

// The rows whose window lists the folder's templates of one kind: 0 skills, 1 equipment.
int TemplatesListKind(const GalleryRow& row) {
    const std::string name = row.name;
    if (name == "TempltLoadEquip" || name == "TempltSaveEquip") return 1;
    if (name == "TempltLoadSkill" || name == "TempltSaveSkill" || name == "TempltManage") return 0; // the manager opens on skills
    return -1;
}

} // namespace

void BuildTemplates() {
    for (const TemplatesSkill& s : kTemplatesSkills) {
        AcctSkillTemplate t{};
        t.primary = s.primary;
        t.secondary = s.secondary;
        uint32_t result = 0;
        EXPECT_EQ(AcctCliTemplateSaveSkill(0, s.name, t, &result), 1u) << "result " << result;
    }
    for (const wchar_t* name : kTemplatesEquipNames) {
        AcctEquipmentTemplate kit{};
        uint32_t result = 0;
        EXPECT_EQ(AcctCliTemplateSaveEquipment(0, name, kit, &result), 1u) << "result " << result;
    }
    TemplatesBuilt() = true;
}

void EndTemplates() { TemplatesBuilt() = false; }

void BeforeTemplatesOpen(uint32_t index) {
    if (!TemplatesBuilt() || index < kTemplatesWinFirst || index > kTemplatesWinLast) return;
    // The professions arrive before the window reads the character, whichever rows came before.
    EXPECT_EQ(SvcMsg(184).U(kAgent).U(kTemplatesPrimary).U(kTemplatesSecondary).U(0).Deliver(), 1);
    EXPECT_EQ(SvcMsg(183).U(kAgent).U(kTemplatesSecondaryBits).Deliver(), 1);
}

void AnswerTemplatesEquipment(uint32_t index) {
    if (index != kTemplatesWinCodeEquip && index != kTemplatesWinSaveEquip) return;
    // The server's answer to the window's request: what the player wears; in the empty state,
    // nothing.
    SvcMsg record(352);
    record.U(kAgent);
    const uint32_t count = TemplatesBuilt() ? uint32_t(std::size(kTemplatesWorn)) : 0;
    record.Repeat(count);
    for (uint32_t i = 0; i < count; ++i) {
        const TemplatesWorn& w = kTemplatesWorn[i];
        record.U(w.slot).U(w.item).U(w.upgradeCount).U(w.upgrades[0]).U(w.upgrades[1]).U(w.upgrades[2]).U(w.dye);
    }
    EXPECT_EQ(record.Deliver(), 1);
}

bool IsTemplatesRow(const GalleryRow& row) { return TemplatesListKind(row) >= 0; }

std::vector<FrameId> TemplatesRows(FrameId window) {
    std::vector<FrameId> rows;
    ShownFramesWith(window, &TempltTemplateRowProc, &rows);
    return rows;
}

std::vector<std::wstring> TemplatesNames(const GalleryRow& row) {
    std::vector<std::wstring> names;
    const int kind = TemplatesListKind(row);
    if (kind == 0)
        for (const TemplatesSkill& s : kTemplatesSkills) names.push_back(s.name);
    if (kind == 1) names.assign(std::begin(kTemplatesEquipNames), std::end(kTemplatesEquipNames));
    return names;
}

} // namespace gallerystate
