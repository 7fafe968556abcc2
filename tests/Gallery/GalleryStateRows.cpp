// The state single rows of the gallery wait for, sent through the services' registered handlers
// when the row opens: the announcement's text, which the character service announces and the
// view opens the announcement window on; the character's composite data for every campaign's
// faces and hair styles, which the stylist's pickers show.
#include "tests/Gallery/Gallery.h"

#include "Engine/Composite/CpsData.h"
#include "Base/rtl/File.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmViewWindows.h"
#include "Ui/Social/GmDoll.h"
#include "Ui/Social/GmHairStyle.h"
#include "Ui/Social/GmMercenaryRoster.h"
#include "Ui/UiMsg.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include "tests/Composite/window/CpsWindowContent.h"
#include "tools/cps/CpsText.h"

using svctest::SvcMsg;

namespace gallerystate {

namespace {

constexpr uint32_t kRowsWinAnnouncement = 7, kRowsWinDeckBuilder = 10, kRowsWinPetPlayer = 30;
// The template windows: the code windows (equipment, skills) and the load windows (equipment,
// skills), each opened by the view's command with its template kind (1 equipment, 0 skills).
constexpr uint32_t kRowsWinTempltCodeEquip = 46, kRowsWinTempltCodeSkill = 47, kRowsWinTempltLoadEquip = 48,
                   kRowsWinTempltLoadSkill = 49;
// The pet: the player's, its health maximum and the fraction the server gives.
struct RowsPet {
    uint32_t window, agent, owner;
    const wchar_t* name;
    float health;
};
constexpr RowsPet kRowsPets[] = {
    {kRowsWinPetPlayer, kPetAgentPlayer, kAgent, L"Moss", 0.70f},
};
// The player's professions: primary 1 (the character's body), secondary 2, and the secondary
// professions the character has unlocked (2, 3 and 4).
constexpr uint32_t kRowsPrimary = 1, kRowsSecondary = 2, kRowsSecondaryBits = (1u << 2) | (1u << 3) | (1u << 4);
// The announcement's text: the gallery's string 74800, three paragraphs.
constexpr uint32_t kRowsAnnouncementText = 74800;

} // namespace

const wchar_t* RowForms() {
    // The stylist places its children by name: the preview doll on the left, the four
    // pickers under their labels and the size slider on the right, the buttons along the bottom.
    return L"[GmView-Hair]\r\nDefSize=700,620\r\n"
           L"Preview=12,8,250,560,LTB\r\n"
           L"StyleLabel=274,8,414,20,LRT\r\nHairStylePicker=274,30,414,80,LRT\r\n"
           L"ColorLabel=274,116,414,20,LRT\r\nHairColorPicker=274,138,414,80,LRT\r\n"
           L"FaceLabel=274,224,414,20,LRT\r\nFacePicker=274,246,414,80,LRT\r\n"
           L"SkinColorLabel=274,332,414,20,LRT\r\nSkinColorPicker=274,354,414,80,LRT\r\n"
           L"ScaleLabel=274,440,414,20,LRT\r\nSizeSlider=274,462,414,20,LRT\r\n"
           L"InfoText=274,482,414,22,LRT\r\nCostText=274,482,414,22,LRT\r\n"
           L"CheckboxGender=274,548,200,24,LB\r\nCheckboxHelm=488,548,200,24,RB\r\n"
           L"Apply=12,580,160,30,LB\r\nRandom=270,580,160,30,B\r\nCancel=528,580,160,30,RB\r\n";
}

void BuildCharacterData() {
    // The window fixture's character (profession 1, sex 0) as it is, with its face and hair
    // lists in the columns of the other two campaigns as well: the stylist offers the choices of
    // every campaign, and a choice's column names the list it is read from.
    CpsDescription d;
    std::string error;
    ASSERT_TRUE(CpsParse(cpswindow::kData, &d, &error)) << error;
    d.races = 3;
    for (uint32_t race = 1; race < 3; ++race)
        for (const CpsTextList& list : std::vector<CpsTextList>(d.lists))
            if (list.race == 0 && (list.list == 11 || list.list == 13)) {
                CpsTextList copy = list;
                copy.race = race;
                d.lists.push_back(copy);
            }
    const std::vector<uint8_t> bytes = CpsEncode(d);
    int err = -1;
    HFile f = FileOpenArchiveFile(HArchive::None, kCompositeDataFileId, 0, kFileAccessWrite, &err);
    ASSERT_NE(f, HFile::None) << "the composite data file";
    EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
    HandleClose(f);
    CompositeDataLoad(kCompositeDataFileId);
}

void BeforeOpenRow(const GalleryRow& row) {
    if (row.open != GalleryOpen::Window) return;
    if (row.index == kRowsWinDeckBuilder) {
        // The server's profession record of the character, then its unlocked secondaries.
        EXPECT_EQ(SvcMsg(184).U(kAgent).U(kRowsPrimary).U(kRowsSecondary).U(0).Deliver(), 1);
        EXPECT_EQ(SvcMsg(183).U(kAgent).U(kRowsSecondaryBits).Deliver(), 1);
    }
}

bool MakesRowRecord(uint32_t index) {
    if (index == kRowsWinAnnouncement || (index >= kRowsWinTempltCodeEquip && index <= kRowsWinTempltLoadSkill)) return true;
    for (const RowsPet& p : kRowsPets)
        if (p.window == index) return true;
    return false;
}

float PetHealth(uint32_t agent) {
    for (const RowsPet& p : kRowsPets)
        if (p.agent == agent) return p.health;
    return HeroesHealth(agent);
}

FrameId OpenRowByRecord(FrameId view, uint32_t index) {
    switch (index) {
    case kRowsWinAnnouncement:
        // The server's announced text (message 52): the view opens the window with it.
        EXPECT_EQ(SvcMsg(52).Str(TextEncode(kRowsAnnouncementText)).Deliver(), 1);
        break;
    case kRowsWinTempltCodeEquip:
    case kRowsWinTempltCodeSkill: {
        // The code of the player's own equipment or skill bar (the code and the name are read
        // from the character, not the record).
        UiMsgTempltCodeRecord record{};
        record.agent = kAgent;
        record.kind = index == kRowsWinTempltCodeEquip ? 1u : 0u;
        FrameBroadcast(kUiMsgTempltCode, reinterpret_cast<intptr_t>(&record), 0);
        AnswerTemplatesEquipment(index);
        break;
    }
    case kRowsWinTempltLoadEquip:
    case kRowsWinTempltLoadSkill: {
        const UiMsgTempltAgentRecord record{index == kRowsWinTempltLoadEquip ? 1u : 0u, kAgent};
        FrameBroadcast(kUiMsgTempltLoad, reinterpret_cast<intptr_t>(&record), 0);
        break;
    }
    case kRowsWinPetPlayer:
        for (const RowsPet& p : kRowsPets) {
            if (p.window != index) continue;
            // The pet as the server adds it to its owner (behaviour 1), its level and health; then
            // the view's command that opens its commander (the owner picks the row).
            // Its figure's part list names the composite data's skeleton (record 1) alone: the
            // content has no creature; morale neutral, as the server reports every agent's.
            EXPECT_EQ(SvcMsg(179).U(p.agent).U(p.owner).Str(p.name).U(1).U(0).U(1).Deliver(), 1);
            EXPECT_EQ(SvcMsg(157).U(p.agent).U(100).Deliver(), 1);
            EXPECT_EQ(SvcMsg(160).U(36).U(p.agent).U(12).Deliver(), 1);
            EXPECT_EQ(SvcMsg(160).U(42).U(p.agent).U(300).Deliver(), 1);
            EXPECT_EQ(SvcMsg(163).U(34).U(p.agent).F(p.health).Deliver(), 1);
            FrameBroadcast(kUiMsgPetCommanderOpen, intptr_t(p.agent), 0);
        }
        break;
    default:
        ADD_FAILURE() << "window " << index << " has no opening record in the gallery";
        return 0;
    }
    return GmViewWindowGet(view, index);
}

namespace {

// A frame's rectangle as its ancestors up to the window clip it (a picker's row scrolled partly
// out of its strip shows only its part inside), in pixels.
HudBox ClippedPixels(FrameId window, FrameId f, const UiGamePicture& picture) {
    struct FrameRect r = FrameGetFrameRect(f);
    for (FrameId a = FrameGetParent(f); a && a != FrameGetParent(window); a = FrameGetParent(a)) {
        const struct FrameRect p = FrameGetFrameRect(a);
        r = {std::max(r.x1, p.x1), std::max(r.y1, p.y1), std::min(r.x2, p.x2), std::min(r.y2, p.y2)};
    }
    if (r.x2 <= r.x1 || r.y2 <= r.y1) return HudBox{0, 0, 0, 0};
    return GalleryPixels(window, r, picture.width, picture.height);
}

// The pickers' rows (the stylist's and the mercenary roster's) showing in their strip: each shows
// its background over its doll, the plain background's border (the shared art's C560F2) or, on
// the selected row, the selected one's (the gallery's 20D060), at least a row's side of pixels.
std::string ProbePickerRows(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    std::vector<FrameId> rows;
    ShownFramesWith(window, &GmStylistRowProc, &rows);
    ShownFramesWith(window, &GmMercenaryRowProc, &rows);
    auto background = [](uint32_t c) { return GalleryNear(c, 0xC560F2u, 28) || GalleryNear(c, 0x20D060u, 28); };
    uint32_t whole = 0, framed = 0;
    std::string bare;
    for (FrameId r : rows) {
        const HudBox all = GalleryPixels(window, FrameGetFrameRect(r), picture.width, picture.height);
        const HudBox b = ClippedPixels(window, r, picture);
        // A row of which less than half its width or height shows (scrolled out, cut by the strip) is left out.
        if (2 * (b.x2 - b.x1) < all.x2 - all.x1 || 2 * (b.y2 - b.y1) < all.y2 - all.y1 || b.x2 < b.x1 + 8) continue;
        ++whole;
        if (picture.Count(b.x1, b.y1, b.x2, b.y2, background) >= b.x2 - b.x1) ++framed;
        else bare += (bare.empty() ? "" : ", ") + std::to_string(r);
    }
    if (!row.waits) {
        EXPECT_EQ(framed, whole) << row.name << ": picker rows that do not show their background: frames " << bare;
    }
    return rows.empty() ? "" : ", picker rows " + std::to_string(framed) + " of " + std::to_string(whole) + " show their background";
}

} // namespace

std::string ProbeDolls(FrameId window, const UiGamePicture& picture, const GalleryRow& row) {
    std::vector<FrameId> dolls;
    ShownFramesWith(window, &GmDollProc, &dolls);
    auto body = [](uint32_t c) { return GalleryNear(c, kUiGamePlayerColour, 28); };
    uint32_t seen = 0, showing = 0;
    std::string blank;
    for (FrameId doll : dolls) {
        const HudBox b = ClippedPixels(window, doll, picture);
        // A doll of which less than 8 x 8 pixels shows is left out.
        if (b.x2 < b.x1 + 8 || b.y2 < b.y1 + 8) continue;
        ++seen;
        const uint32_t pixels = picture.Count(b.x1, b.y1, b.x2, b.y2, body);
        // The character's body: a patch of its colour, not a stray pixel.
        if (pixels >= 16) ++showing;
        else blank += (blank.empty() ? "" : ", ") + std::to_string(doll);
    }
    if (!row.waits) {
        EXPECT_GE(seen, row.expect) << row.name << ": dolls shown";
        EXPECT_EQ(showing, seen) << row.name << ": dolls that do not show the character: frames " << blank;
    }
    return "dolls " + std::to_string(showing) + " of " + std::to_string(seen) + " show the character" +
           ProbePickerRows(window, picture, row);
}

} // namespace gallerystate
