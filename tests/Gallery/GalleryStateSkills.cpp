// The gallery's account: its first chapter of content (what the skill windows list), the skills
// it has unlocked, sent as the account server sends them on login (the tome the state reads,
// GalleryStateWorld.cpp: profession 1, not elite, lists them), and the player's own status in
// the friends list.
#include "Base/rtl/Array.h"
#include "Core/PrApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlView.h"
#include "Net/Gc/GcTest.h"
#include "Ui/Controls/UiCtlWebLink.h"
#include "Ui/Skill/GmCtlSkCard.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Social/GmHelpGuide.h"
#include "tests/Gallery/Gallery.h"

#include <algorithm>
#include <string>
#include <vector>

using svctest::SvcMsg;

namespace gallerystate {

namespace {

// The account's chapters: the first (content bit 1 of the skill windows' mask, with the base
// content of bit 0).
constexpr uint64_t kSkillsStateChapters = 1;
constexpr uint32_t kSkillsStateProfession = 1;

// The skill lists' view the player chose before (44-unit icons: the tome's six in one row); the
// one it replaced, given back by EndSkills.
constexpr uint32_t kSkillsStateView = 1;
uint32_t s_skillsStateOldView = 0;
bool s_skillsStateViewSet = false;
// The grouping the player chose (elite or other): the tome's six, none elite, share one group,
// a row of icons; grouped by attribute (the default) each of them stands alone in its group.
constexpr uint32_t kSkillsStateGrouping = 3;
uint32_t s_skillsStateOldGrouping = 0;
// The own status the player chose (online), set as the client sets it from the remembered
// choice at start; the one it replaced.
constexpr uint32_t kSkillsStateOwnStatus = 1;
uint32_t s_skillsStateOldStatus = 0;

// The skills the gallery shows: the bar's 1 to 8, the trader's 9 to 11, the one to place (12),
// then the tome's. The skill table gives every skill the same placeholder text for its name and
// descriptions, so the gallery's copies of their rows name them with its own strings: skill k of
// the list (from 0) its name 75000 + k and its description 75050 + k
// (tests/Gallery/data/GalleryStrings.txt).
constexpr uint32_t kSkillsStateNameFirst = 75000, kSkillsStateDescFirst = 75050;
constexpr uint32_t kSkillsStateFixed = 12, kSkillsStateNamed = 18; // strings given
std::vector<ConstSkillRow> s_skillsStateRows;
// Skill 9's name as GalleryStrings.txt gives it (75008): the trader's first offer, the one its
// card describes.
constexpr uint32_t kSkillsStateCardSkill = 9;
constexpr const wchar_t* kSkillsStateCardName = L"Bridgelight";
// The help guide's character group (its kind); the bar's skills' names as GalleryStrings.txt
// gives them (75000 on), the first six of which the guide shows above the fold of its list.
constexpr uint32_t kSkillsStateHelpOwn = 4, kSkillsStateHelpShown = 6;
constexpr const wchar_t* kSkillsStateBarNames[kHelpGuideBarSkills] = {
    L"Lantern Ward",   L"Reedwater Step", L"Ninth Bell Toll", L"Ferryman's Patience",
    L"Mossback Guard", L"Ember Kindling", L"Millstone Blow",  L"Quiet Current"};
// Its card's description as the strings make it: the skill's type (34036, an attack), its own
// description (75058) holding its first value, then the attribute line (878) with its
// attribute's name (100265), in the typed form (876). The value is the one at the player's rank
// (0: the player has no points in the skill's attribute), coloured as it grows with the rank.
constexpr const wchar_t* kSkillsStateCardDescription[2] = {L"Strike. Lights the area for <c=#8fff8f>",
                                                           L"</c> seconds and reveals hidden foes. (Wayfaring)"};

bool SkillsStateListed(const ConstSkillRow& row) {
    return row.profession == kSkillsStateProfession && ((row.flags >> 2) & 1u) == 0 && row.chapter <= 1;
}

} // namespace

const std::vector<uint32_t>& TomeSkills() {
    // The first of the table's skills that the tome of profession 1 lists.
    static const std::vector<uint32_t> skills = [] {
        std::vector<uint32_t> out;
        for (uint32_t s = 1; s < kConstSkillCount && out.size() < kTomeSkills; ++s)
            if (SkillsStateListed(*ConstSkillGet(s))) out.push_back(s);
        return out;
    }();
    return skills;
}

const std::vector<uint32_t>& GallerySkills() {
    static const std::vector<uint32_t> skills = [] {
        std::vector<uint32_t> out;
        for (uint32_t s = 1; s <= kSkillsStateFixed; ++s) out.push_back(s);
        for (uint32_t s : TomeSkills())
            if (s > kSkillsStateFixed) out.push_back(s);
        return out;
    }();
    return skills;
}

uint32_t GallerySkillName(uint32_t skill) {
    const std::vector<uint32_t>& skills = GallerySkills();
    for (size_t k = 0; k < skills.size(); ++k)
        if (skills[k] == skill) return kSkillsStateNameFirst + uint32_t(k);
    ADD_FAILURE() << "skill " << skill << " is not one the gallery names";
    return 0;
}

void BuildSkills() {
    s_skillsStateRows.clear();
    EXPECT_LE(GallerySkills().size(), size_t(kSkillsStateNamed)) << "skills without a name in the gallery's strings";
    for (uint32_t skill : GallerySkills()) {
        ConstSkillRow row = *ConstSkillGet(skill);
        row.name = GallerySkillName(skill);
        row.description = row.description2 = kSkillsStateDescFirst + (row.name - kSkillsStateNameFirst);
        s_skillsStateRows.push_back(row);
    }
    GmCtlTestSetSkillRows(s_skillsStateRows.data(), uint32_t(s_skillsStateRows.size()));
    // The account's login answer names its chapters; the gallery's account connection is not
    // logged in, so the connection client is told them directly.
    GcLoginSetMasksForTest(kSkillsStateChapters, 0, 0);
    MissionCliResetContentMasks();
    EXPECT_EQ(TomeSkills().size(), size_t(kTomeSkills)) << "the skill table has too few skills of profession 1";
    // The account's unlocked skills as the account server sends them on login: one set of bits
    // (skill n is bit n % 32 of word n / 32). Sent one by one as fresh unlocks, each would queue
    // an unlock notice in the view, which would show over the later pictures.
    std::vector<uint32_t> words;
    for (uint32_t skill : TomeSkills()) {
        if (skill / 32 >= words.size()) words.resize(skill / 32 + 1, 0);
        words[skill / 32] |= 1u << (skill % 32);
    }
    EXPECT_EQ(SvcMsg(30).List(std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4)).Deliver(), 1);
    s_skillsStateOldView = PrGetNumber(kSkListPrefView);
    s_skillsStateViewSet = true;
    PrSetNumber(kSkListPrefView, kSkillsStateView);
    s_skillsStateOldGrouping = PrGetNumber(kSkListPrefGrouping);
    PrSetNumber(kSkListPrefGrouping, kSkillsStateGrouping);
    s_skillsStateOldStatus = FriendGetMyStatus();
    FriendSetMyStatus(kSkillsStateOwnStatus);
}

const wchar_t* SkillForms() {
    // The skill card (the placement window's SkillInfo, 396 x 120; the skill lists' description
    // above their groups): the icon on the left, the name and the stat boxes in a row beside it,
    // the description under them (reference sizes in units; anchors L, R, T, B).
    return L"[GmCtlSkList-Description-NoTag]\r\nDefSize=396,120\r\n"
           L"ImgIcon=4,4,56,56,LT\r\nTxtName=68,4,168,20,LRT\r\n"
           L"SkillStat1=240,4,36,18,RT\r\nSkillStat2=278,4,36,18,RT\r\nSkillStat3=316,4,36,18,RT\r\n"
           L"SkillStat4=354,4,36,18,RT\r\nTxtDesc=68,28,324,88,LRTB\r\n"
           L"[GmCtlSkList-Description-Tag]\r\nDefSize=396,120\r\n"
           L"ImgIcon=4,4,56,56,LT\r\nTxtName=68,4,168,20,LRT\r\n"
           L"SkillStat1=240,4,36,18,RT\r\nSkillStat2=278,4,36,18,RT\r\nSkillStat3=316,4,36,18,RT\r\n"
           L"SkillStat4=354,4,36,18,RT\r\nTxtTag=68,28,324,18,LRT\r\nTxtDesc=68,48,324,68,LRTB\r\n"
           // The group headers of the list windows (the skill lists' groups, the friends' groups,
           // the guild's ranks and alliance categories, the quests' groups): the expand box,
           // then the group's name across the row.
           L"[UiCtlGroupHeader]\r\nDefSize=300,20\r\n"
           L"CheckOpen=2,2,16,16,LT\r\nTxtName=22,1,276,18,LRT\r\n";
}

std::vector<FrameId> SkillCardTexts(FrameId window) {
    // The shown skill cards' names and descriptions (the text inside the description's view).
    std::vector<FrameId> cards, out;
    ShownFramesWith(window, &GmCtlSkCardProc, &cards);
    for (FrameId card : cards) {
        if (const FrameId name = FrameGetChild(card, kGmCtlSkCardChildName)) out.push_back(name);
        if (const FrameId view = FrameGetChild(card, kGmCtlSkCardChildDescription))
            if (const FrameId text = CtlViewGetContent(view)) out.push_back(text);
    }
    return out;
}

std::vector<std::wstring> SkillCardNames() {
    EXPECT_EQ(GallerySkillName(kSkillsStateCardSkill), kSkillsStateNameFirst + 8);
    const ConstSkillRow& card = *ConstSkillGet(kSkillsStateCardSkill);
    EXPECT_NE(card.scale1[0], card.scale1[1]) << "a value that grows with the rank";
    const uint32_t value = ConstSkillScale(0, card.scale1[0], card.scale1[1]);
    return {kSkillsStateCardName,
            kSkillsStateCardDescription[0] + std::to_wstring(value) + kSkillsStateCardDescription[1]};
}

void EndSkills() {
    if (s_skillsStateViewSet) {
        PrSetNumber(kSkListPrefView, s_skillsStateOldView);
        PrSetNumber(kSkListPrefGrouping, s_skillsStateOldGrouping);
        FriendSetMyStatus(s_skillsStateOldStatus);
    }
    s_skillsStateViewSet = false;
    GmCtlTestSetSkillRows(nullptr, 0);
    s_skillsStateRows.clear();
    GcLoginSetMasksForTest(0, 0, 0);
    MissionCliResetContentMasks();
}

void AppendHelpGuideSkillFrames(FrameId window, std::vector<GalleryNameFrame>* out) {
    // The character group's entries that name one of the bar's skills: each a link row whose
    // label is its text. The group also lists the player's professions once a row's state gave
    // them; a skill's entry without its name is missing from the count.
    for (const GalleryNameFrame& link : HelpGuideLinks(window, kSkillsStateHelpOwn))
        if (std::find(std::begin(kSkillsStateBarNames), std::end(kSkillsStateBarNames), link.text) !=
            std::end(kSkillsStateBarNames))
            out->push_back(link);
}

const wchar_t* GalleryBarSkillName(uint32_t skill) {
    for (uint32_t k = 0; k < kHelpGuideBarSkills; ++k)
        if (GallerySkills()[k] == skill) return kSkillsStateBarNames[k];
    return nullptr;
}

void AppendHelpGuideSkillNames(std::vector<std::wstring>* out) {
    // The bar's skills are the gallery's first (75000 on).
    for (uint32_t k = 0; k < kSkillsStateHelpShown; ++k) {
        EXPECT_EQ(GallerySkillName(GallerySkills()[k]), kSkillsStateNameFirst + k);
        out->push_back(kSkillsStateBarNames[k]);
    }
}

} // namespace gallerystate
