// The template browser and summary drawn through the whole stack on a Direct3D 9 window, over
// tool-made art (the skill kit's eight icons and highlight images, a row icon sheet) and template
// files in a temporary user folder: five rows with the selected one highlighted (and no other),
// and the selected template's summary showing its eight skills' icons in bar order; the load
// window showing a browser row and the selected template's summary.
#include "tests/UiSkill/UiSkillSupport.h"

#include "Base/rtl/Prop.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Acct/AcctCliContext.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/SvcTest.h"
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Frames/FrInternal.h"
#include "Os/OsPath.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliSkill.h"
#include "Ui/Skill/GmCtlSkList.h"
#include "Ui/Skill/GmCtlTest.h"
#include "Ui/Skill/GmDeckBuilder.h"
#include "Ui/Skill/GmSkBar.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/Skill/GmAnnouncement.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesCode.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/UiMsg.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

// Own namespace: this file shares a compile unit with its neighbours.
namespace uiskill_templates_window_test {

namespace {

// Size of the captured picture in pixels. Frame rectangles are in UI units, and At converts
// between the two.
constexpr uint32_t kWidth = 400, kHeight = 300;
constexpr uint32_t kRowIconColour = 0xFF30A0A0;

// Adds to the stack window what the template frames need: tool-made art, account and mission
// contexts of their own, and a temporary user folder. A test writes its files with Write, creates
// frames, calls Step, takes one picture with Shot and then reads pixels from it through At and
// EdgeHits.
class TemplatesWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // looked at here before going on.
        if (HasFatalFailure()) return;
        char line[96];
        // The sheet is one flat colour, so a sample from anywhere in a row icon gives the same
        // value. The text has at most 54 characters and fits the buffer.
        std::snprintf(line, sizeof line, "texture %u 64 16 ARGB8888\n  fill %08X\nend\n", kTempltRowIconFile, kRowIconColour);
        UiArtWriteFiles(line);
        std::vector<uint32_t> ids = {265556, 265559, 122679, 122681, 122683, kTempltRowIconFile};
        // 1001 to 1008 are the eight skill icons; the tests map skills to these ids.
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        ASSERT_TRUE(UiSkillPreloadTextures(ids, &m_textures));
        // Pixels per UI unit, taken from the width and used for both axes. With a screen 800 units
        // wide it would be 400 / 800 = 0.5.
        m_scale = float(kWidth) / FrameGetScreenSize().w;
        // The contexts found here are kept and put back by TearDown, so the tests work on fresh
        // ones without disturbing what was there.
        m_previousAcct = PropGet(PropSlotAccount);
        m_previousMission = PropGet(PropSlotMission);
        PropSet(PropSlotAccount, AcctCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
        m_user = m_tmp.Root();
        m_user.pop_back();
        // m_user is a member, so the pointer stays valid until TearDown takes the folder back.
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        // Set last: it tells TearDown that the contexts and the user folder are in place and have
        // to be undone.
        m_ready = true;
    }
    // Textures are closed in either case, because SetUp can fail after loading some of them. The
    // rest is undone only if SetUp reached its end; otherwise the saved pointers and slots must
    // not be touched.
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        if (!m_ready) {
            UiSkillHarness::TearDown();
            return;
        }
        // The frames go while the contexts still exist, since their procedures may read them on
        // the way out.
        FrameDestroyChildren(Parent());
        AcctCliTemplateSetUserDirForTest(nullptr);
        // The test's own context is destroyed while it is still in the slot, and the earlier one
        // takes its place afterwards. The mission slot follows the same order.
        AcctCliContextDestroy(PropGet(PropSlotAccount));
        PropSet(PropSlotAccount, m_previousAcct);
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotMission, m_previousMission);
        UiSkillHarness::TearDown();
    }
    // Stores a template as a code file under the root path of the template folder. The relative
    // name may contain a folder, as "Folder\inner.txt" does. Frames read the folder themselves, so
    // files are written before the list is created.
    void Write(const std::wstring& relative, const AcctSkillTemplate& t) {
        wchar_t root[kPathMax];
        AcctCliTemplateGetRootPath(0, root);
        const std::wstring path = std::wstring(root) + L"\\" + relative;
        // The path ends in the file name, so the flags ask for the folders above it and not for a
        // folder of that name. 0 means success.
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u);
        Array<wchar_t> code;
        AcctTemplateSkillToCode(t, &code);
        std::ofstream f(path.c_str(), std::ios::binary);
        // The code array ends in a null character, which Count includes, so one is taken off to
        // keep it out of the file. Each wide character becomes one byte.
        f << std::string(code.Data(), code.Data() + code.Count() - 1);
    }
    // Lays out, updates and draws the frames once and returns the picture. The capture has to come
    // before the end of the frame, while the back buffer still holds what was drawn.
    std::vector<uint32_t> Shot() {
        FrameLayoutPass();
        FrameContentPass(0.016f);
        FrameCacheDraw(0.016f);
        // Filled with a pattern first, so that pixels the capture does not write cannot pass for
        // black.
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    // Reads the pixel under a point given in UI units. UI y grows upwards while the picture's rows
    // run from the top, so the row is flipped: at a scale of 0.5, the point (10, 100) is column 5,
    // row 299 - 50 = 249. Points outside the picture give 0 instead of reading past the buffer.
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const {
        const int ix = int(x * m_scale), iy = int(y * m_scale);
        if (ix < 0 || iy < 0 || ix >= int(kWidth) || iy >= int(kHeight)) return 0;
        return px[size_t(kHeight - 1 - iy) * kWidth + size_t(ix)];
    }
    // How many pixels along the rectangle's left edge (the highlight's frame lies around it)
    // show the colour.
    uint32_t EdgeHits(const std::vector<uint32_t>& px, FrameRect r, uint32_t colour) const {
        // Two units are left out at each end, so a highlight around the row above or below is not
        // counted. Three offsets are tried because the line can land on either side of the edge
        // after scaling. A row 20 units high gives 16 heights and at most 48 hits.
        uint32_t hits = 0;
        for (float y = r.y1 + 2; y < r.y2 - 2; y += 1)
            for (float dx : {-1.5f, -0.5f, 0.5f})
                if (UiSkillNear(At(px, r.x1 + dx, y), colour, 24)) ++hits;
        return hits;
    }

    bool m_ready = false;
    HvTempDir m_tmp;
    std::wstring m_user;
    void* m_previousAcct = nullptr;
    void* m_previousMission = nullptr;
    std::vector<HGrTexture> m_textures;
    float m_scale = 1.0f;
};

TEST_F(TemplatesWindowTest, BrowserRowsWithTheSelectedHighlightAndTheSummaryIcons) {
    // Eight skills a template of profession 3 may hold, shown by the kit's eight icons in bar order.
    AcctSkillTemplate t{};
    t.primary = 3;
    uint32_t found = 0;
    // Takes the first eight matching ids in ascending order, so skills[7] is the largest.
    // Variants, 411 and 3068 are left out because they are not plain skills of their own: 3068 and
    // the variants stand for other skills, and 411 is what 3068 turns into.
    for (uint32_t s = 1; s < kConstSkillCount && found < 8; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if ((r->profession == 0 || r->profession == 3) && ConstSkillGetMark(*r) == kConstSkillMarkPlayable && !(r->flags & 0x400000) &&
            s != 411 && s != 3068)
            t.skills[found++] = s;
    }
    ASSERT_EQ(found, 8u);
    // The table is indexed by skill id, so it needs skills[7] + 1 rows. Slot 0's skill gets 1001
    // and slot 7's gets 1008; the rest stay 0.
    std::vector<std::array<uint32_t, 2>> icons(t.skills[7] + 1, std::array<uint32_t, 2>{0, 0});
    for (uint32_t i = 0; i < 8; ++i) icons[t.skills[i]] = {1001 + i, 0};
    // An array of two numbers has the layout of the pair expected here. The table is passed by
    // pointer, so the vector is kept unchanged until the picture is taken.
    GmCtlTestSetSkillIcons(reinterpret_cast<const uint32_t(*)[2]>(icons.data()), uint32_t(icons.size()));
    for (const wchar_t* name : {L"b1.txt", L"b2.txt", L"b3.txt", L"b10.txt"}) Write(name, t);
    Write(L"Folder\\inner.txt", t);

    const FrameId list = CreateAt(&TempltListProc, FrameRect{10, 100, 190, 290}, 0, 1);
    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    const FrameId rows = TempltListRows(list);
    std::vector<FrameId> order;
    FrameId row = 0;
    uint32_t child = 0;
    // Each find returns the row and its child id, and that id is where the next find starts. A row
    // of 0 ends the walk.
    CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &child);
    while (row) {
        order.push_back(row);
        CtlFrameListFindFrame(rows, kCtlFrameListFindNext, child, &row, &child);
    }
    // inner.txt is not among the rows, as its folder is closed: one folder plus four files make
    // five.
    ASSERT_EQ(order.size(), 5u) << "a folder and four templates";
    const FrameId selected = order[2]; // "b2"
    // The list names a template by its own id, which is derived from the row's child id.
    const uint32_t id = TempltListRowId(FrameGetChildId(selected));
    const TempltListSelection pick{id, 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);

    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{200, 150, 392, 290}, 0, 2);
    // List and summary are separate frames here, so the summary has to be told the id itself; in
    // the load window the selection reaches it without this message.
    FrameSend(summary, kTempltSummaryMsgTemplate, id, 0);
    // A row under the pointer could be highlighted as well, which would spoil the zero counts
    // below.
    MoveTo(395, 5); // the pointer away from every row
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    // The selected row carries the selection image's frame; the others none.
    for (size_t i = 0; i < order.size(); ++i) {
        const FrameRect r = FrameGetFrameRect(order[i]);
        const uint32_t hits = EdgeHits(px, r, kSkHighlightColours[1]);
        // More than 4 hits, and not an exact number, because scaling decides how many samples meet
        // the line. The other rows must have none at all.
        if (order[i] == selected) EXPECT_GT(hits, 4u) << "the selected row's highlight";
        else EXPECT_EQ(hits, 0u) << "row " << i << " is not highlighted";
        // Every row shows its icon at its left edge.
        const uint32_t icon = At(px, r.x1 + 8, (r.y1 + r.y2) / 2);
        EXPECT_TRUE(UiSkillNear(icon, kRowIconColour, 24)) << "row " << i << std::hex << " " << icon;
    }
    // The summary's eight skill images show the icons of skills 1-8 from left to right.
    const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
    ASSERT_NE(part, 0u);
    // Starts below zero so that the first slot passes at an x of 0; after that each slot has to
    // begin further right than the last.
    float lastX = -1;
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(part, i));
        EXPECT_GT(r.x1, lastX) << "slot " << i << " lies right of the one before";
        lastX = r.x1;
        // The centre is sampled to stay clear of the slot's border. 24 is the tolerance passed to
        // the colour comparison.
        const uint32_t c = At(px, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
        EXPECT_TRUE(UiSkillNear(c, kSkIconColours[i], 24)) << "slot " << i << std::hex << " " << c;
    }
}

TEST_F(TemplatesWindowTest, LoadWindowShowsTheBrowserRowAndTheSelectedTemplatesSummary) {
    AcctSkillTemplate t{};
    t.primary = 3;
    uint32_t found = 0;
    for (uint32_t s = 1; s < kConstSkillCount && found < 8; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if ((r->profession == 0 || r->profession == 3) && ConstSkillGetMark(*r) == kConstSkillMarkPlayable && !(r->flags & 0x400000) &&
            s != 411 && s != 3068)
            t.skills[found++] = s;
    }
    ASSERT_EQ(found, 8u);
    std::vector<std::array<uint32_t, 2>> icons(t.skills[7] + 1, std::array<uint32_t, 2>{0, 0});
    for (uint32_t i = 0; i < 8; ++i) icons[t.skills[i]] = {1001 + i, 0};
    GmCtlTestSetSkillIcons(reinterpret_cast<const uint32_t(*)[2]>(icons.data()), uint32_t(icons.size()));
    Write(L"duel.txt", t);

    // A load window without a character: nothing is marked and the load stays disabled.
    const UiMsgTempltAgentRecord rec{0, 0};
    // The record goes in as the creation parameter; its agent is 0, no character.
    const FrameId load = CreateAt(&TempltLoadProc, FrameRect{2, 2, 398, 298}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId list = FrameGetChild(load, kTempltLoadChildList), summary = FrameGetChild(load, kTempltLoadChildSummary);
    ASSERT_NE(list, 0u);
    ASSERT_NE(summary, 0u);
    FrameId row = 0;
    uint32_t child = 0;
    // duel.txt is the one file in the folder, so the first row is its row.
    CtlFrameListFindFrame(TempltListRows(list), kCtlFrameListFindFirst, 0, &row, &child);
    ASSERT_NE(row, 0u);
    const TempltListSelection pick{TempltListRowId(child), 1};
    // The selection is sent to the list alone. That the summary shows the template later proves
    // that the window passes it on.
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);
    // A template is selected by now, so it is the missing character that keeps the button
    // disabled.
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(load, kTempltLoadChildLoad)));
    MoveTo(399, 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    const FrameRect r = FrameGetFrameRect(row);
    const uint32_t icon = At(px, r.x1 + 8, (r.y1 + r.y2) / 2);
    EXPECT_TRUE(UiSkillNear(icon, kRowIconColour, 24)) << "the row's icon at " << r.x1 << "," << r.y1 << std::hex << " " << icon;
    EXPECT_GT(EdgeHits(px, r, kSkHighlightColours[1]), 4u) << "the selected row's highlight";
    const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
    // Stops the test here when the summary has no skill part, as the loop below would then ask for
    // children of frame 0.
    ASSERT_NE(part, 0u) << "the summary shows the selected template";
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameRect s = FrameGetFrameRect(FrameGetChild(part, i));
        const uint32_t c = At(px, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
        EXPECT_TRUE(UiSkillNear(c, kSkIconColours[i], 24)) << "slot " << i << std::hex << " " << c;
    }
}


// Eight skills a template of profession 3 may hold, shown by the kit's eight icons in bar order.
AcctSkillTemplate IconTemplate(std::vector<std::array<uint32_t, 2>>* icons) {
    // Builds the template and points the icon table at the caller's vector, which therefore has to
    // stay alive and unchanged while frames draw. Eight matching skills are needed, because
    // skills[7], the largest id, sets the size of the table.
    AcctSkillTemplate t{};
    t.primary = 3;
    uint32_t found = 0;
    for (uint32_t s = 1; s < kConstSkillCount && found < 8; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        if ((r->profession == 0 || r->profession == 3) && ConstSkillGetMark(*r) == kConstSkillMarkPlayable && !(r->flags & 0x400000) &&
            s != 411 && s != 3068)
            t.skills[found++] = s;
    }
    icons->assign(t.skills[7] + 1, std::array<uint32_t, 2>{0, 0});
    for (uint32_t i = 0; i < 8; ++i) (*icons)[t.skills[i]] = {1001 + i, 0};
    GmCtlTestSetSkillIcons(reinterpret_cast<const uint32_t(*)[2]>(icons->data()), uint32_t(icons->size()));
    return t;
}

// Shares the check of the summary among the windows that contain one; each test only finds the
// summary under its own child id.
class TemplateWindowsDrawTest : public TemplatesWindowTest {
protected:
    // The summary's eight skill images show icons 1-8 from left to right.
    void ExpectSummaryIcons(const std::vector<uint32_t>& px, FrameId summary) const {
        const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
        ASSERT_NE(part, 0u) << "the summary shows a skill template";
        float lastX = -1;
        for (uint32_t i = 0; i < 8; ++i) {
            const FrameRect s = FrameGetFrameRect(FrameGetChild(part, i));
            EXPECT_GT(s.x1, lastX) << "slot " << i << " lies right of the one before";
            lastX = s.x1;
            const uint32_t c = At(px, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
            EXPECT_TRUE(UiSkillNear(c, kSkIconColours[i], 24)) << "slot " << i << std::hex << " " << c;
        }
    }
};

TEST_F(TemplateWindowsDrawTest, SaveWindowShowsTheTemplateItSaves) {
    std::vector<std::array<uint32_t, 2>> icons;
    // Static so that the record outlives the test body: the window is given its address and is
    // destroyed only in TearDown. It is cleared on the next line because a static keeps its
    // contents when the test is repeated.
    static TempltSaveRecord rec{};
    rec = TempltSaveRecord{};
    rec.kind = kTempltKindSkill;
    rec.agent = 0;
    rec.skill = IconTemplate(&icons);
    const FrameId save = CreateAt(&TempltSaveProc, FrameRect{2, 2, 398, 298}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    ASSERT_NE(save, 0u);
    MoveTo(399, 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();
    ExpectSummaryIcons(px, FrameGetChild(save, kTempltSaveChildSummary));
}

TEST_F(TemplateWindowsDrawTest, CodeWindowShowsThePastedCodesTemplate) {
    std::vector<std::array<uint32_t, 2>> icons;
    const AcctSkillTemplate t = IconTemplate(&icons);
    Array<wchar_t> code;
    AcctTemplateSkillToCode(t, &code);
    // A copy gives the record a buffer it may write to, and its size leaves out the terminating
    // null, so count and capacity cover just the code's characters.
    std::wstring text(code.Data());
    UiMsgTempltCodeRecord rec{};
    rec.kind = kTempltKindSkill;
    rec.code.data = text.data();
    rec.code.capacity = rec.code.count = uint32_t(text.size());
    const FrameId window = CreateAt(&TempltCodeProc, FrameRect{2, 2, 398, 298}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    ASSERT_NE(window, 0u);
    MoveTo(399, 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();
    // The test sends no further message: the window has to decode the text it was created with to
    // fill the summary.
    ExpectSummaryIcons(px, FrameGetChild(window, kTempltCodeChildSummary));
}

TEST_F(TemplateWindowsDrawTest, ManageWindowShowsTheStoredTemplatesRow) {
    std::vector<std::array<uint32_t, 2>> icons;
    // The file has to exist before the window is created, as the list is not refreshed by the
    // test.
    Write(L"kept.txt", IconTemplate(&icons));
    const uint32_t kind = 2; // taken as skills
    const FrameId manage = CreateAt(&TempltManageProc, FrameRect{2, 2, 398, 298}, 0, 1, reinterpret_cast<intptr_t>(&kind));
    // The list is not a direct child of the window but lies on a page, and page 0 is the one for
    // skills.
    const FrameId page = TempltManagePage(manage, 0);
    ASSERT_NE(page, 0u);
    FrameId row = 0;
    uint32_t child = 0;
    CtlFrameListFindFrame(TempltListRows(FrameGetChild(page, kTempltPageChildList)), kCtlFrameListFindFirst, 0, &row, &child);
    ASSERT_NE(row, 0u);
    MoveTo(399, 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();
    const FrameRect r = FrameGetFrameRect(row);
    const uint32_t icon = At(px, r.x1 + 8, (r.y1 + r.y2) / 2);
    EXPECT_TRUE(UiSkillNear(icon, kRowIconColour, 24)) << "the row's icon" << std::hex << " " << icon;
}

TEST_F(TemplateWindowsDrawTest, AnnouncementDrawsItsTextAndNothingWithoutOne) {
    // Bright text pixels inside the scroll view: none for a window without text, then the
    // harness's text 3 (in this order: nothing clears the back buffer between the two pictures).
    auto bright = [&](const std::vector<uint32_t>& px, FrameRect r) {
        // Steps by 1 / m_scale UI units, which is one pixel; at a scale of 0.5 that is 2 units. A
        // pixel counts when red, green and blue all exceed 0xA0 (160), so strong single colours
        // are not taken for text.
        uint32_t n = 0;
        for (float y = r.y1; y < r.y2; y += 1 / m_scale)
            for (float x = r.x1; x < r.x2; x += 1 / m_scale) {
                const uint32_t c = At(px, x, y);
                if (((c >> 16) & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) > 0xA0) ++n;
            }
        return n;
    };
    for (bool withText : {false, true}) {
        // The record holds a pointer into this string, so it has to live as long as the window,
        // which is destroyed at the end of the same turn.
        const std::wstring coded = TextEncode(3);
        const GmAnnouncementRecord rec{withText ? coded.c_str() : nullptr};
        const FrameId w = CreateAt(&GmAnnouncementProc, FrameRect{20, 20, 380, 280}, 0, 1, reinterpret_cast<intptr_t>(&rec));
        ASSERT_NE(w, 0u);
        // Lets the pending texts arrive before the picture is taken.
        PumpTexts();
        MoveTo(399, 1);
        Step(0.001f);
        const std::vector<uint32_t> px = Shot();
        // The view's clipped area, beside its scroll bar.
        const FrameId clip = FrameGetChild(FrameGetChild(w, kGmAnnouncementChildView), 0);
        const uint32_t n = bright(px, FrameGetFrameRect(clip));
        if (withText) EXPECT_GT(n, 10u) << "the text's pixels";
        else EXPECT_EQ(n, 0u) << "nothing drawn without a text";
        // Removed before the next turn, which creates its window under the same parent with the
        // same child id 1.
        FrameDestroy(w);
    }
}

// The deck builder in list mode on a sealed-deck pool: the pool's entries show the tool-made
// icons of the pool's skills, and the skill bar's slots the icons of the character's bar.
constexpr uint32_t kDeckAgent = 40;
uint32_t g_deckSelected = kDeckAgent;

// Serves as the builder's agent selector. Message 70 asks for the selected agent and passes the
// place to write it in wp; a null wp and all other messages go to the default handling.
intptr_t DeckSelectorProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    if (msg->code == 70 && wp) {
        *reinterpret_cast<uint32_t*>(wp) = g_deckSelected;
        return 0;
    }
    return FrameDefaultProc(msg, wp, lp);
}

// Adds a character context and link tables to the window fixture. Both tables start from the bound
// links, and just the functions that would need a running game are replaced, so the drawing code
// is the real one.
class DeckBuilderWindowTest : public TemplatesWindowTest {
protected:
    void SetUp() override {
        TemplatesWindowTest::SetUp();
        if (HasFatalFailure()) return;
        m_previousChar = PropGet(PropSlotCharacter);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        MsCliCtx()->instanceType = 0;
        m_deck = DeckL();
        m_deck.ControlledAgent = [] { return kDeckAgent; };
        m_deck.HeroOf = [](uint32_t) { return 0u; };
        m_deck.HeroIndex = [](uint32_t) { return -1; };
        // Profession 3 without a secondary, which limits the sealed pool to skills of 3 and of no
        // profession.
        m_deck.Professions = [](uint32_t, uint32_t* p, uint32_t* s) { *p = 3, *s = 0; };
        m_deck.SecondaryMask = [](uint32_t) { return 0u; };
        // Reports no available skills, so the character's own skills cannot add entries to the
        // pool.
        m_deck.NextAvailableSkill = [](uint32_t*, uint32_t*, uint32_t*) { return 0; };
        m_deck.AgentName = [](uint32_t) -> const wchar_t* { return nullptr; };
        m_deck.MapKindIs5 = [] { return 0u; };
        m_deck.InstanceType = [] { return 0u; };
        m_deck.MapFlags = [] { return 0u; };
        m_deck.MapType = [] { return 0u; };
        m_deck.MapId = [] { return 100u; };
        // List mode is the one preference switched on; the writes below are dropped, so it stays
        // that way for the whole test.
        m_deck.PrefFlag = [](uint32_t n) { return n == kDeckPrefListMode ? 1u : 0u; };
        m_deck.SetPrefFlag = [](uint32_t, uint32_t) {};
        m_deck.PrefNumber = [](uint32_t) { return 0u; };
        m_deck.RequestSecondary = [](uint32_t, uint32_t) {};
        m_deck.SelectorProc = &DeckSelectorProc;
        // The table is passed by address and is therefore a member: it stays valid until TearDown
        // unbinds it.
        DeckTestSetLinks(&m_deck);
        m_sk = GmSkBoundLinks();
        m_sk.PrefFlag = [](uint32_t) { return 0u; };
        // The icon grid, grouped by profession (groups by attribute start closed in the pool).
        m_sk.PrefNumber = [](uint32_t n) { return n == kSkListPrefView ? 1u : n == kSkListPrefGrouping ? 1u : 0u; };
        GmSkTestSetLinks(&m_sk);
    }
    void TearDown() override {
        // The base TearDown destroys the frames too, but by then the links and the character
        // context are gone. They are destroyed here while both are still in place.
        if (m_ready) FrameDestroyChildren(Parent());
        DeckTestSetLinks(nullptr);
        GmSkTestSetLinks(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        PropSet(PropSlotCharacter, m_previousChar);
        TemplatesWindowTest::TearDown();
    }
    // Pixels of the rectangle (UI units) near the colour.
    uint32_t Hits(const std::vector<uint32_t>& px, FrameRect r, uint32_t colour) const {
        // Walks the rectangle one pixel at a time, so the result is roughly the number of matching
        // pixels in the picture.
        uint32_t hits = 0;
        for (float y = r.y1; y < r.y2; y += 1 / m_scale)
            for (float x = r.x1; x < r.x2; x += 1 / m_scale)
                if (UiSkillNear(At(px, x, y), colour, 24)) ++hits;
        return hits;
    }
    DeckLinks m_deck{};
    GmSkLinks m_sk{};
    void* m_previousChar = nullptr;
};

TEST_F(DeckBuilderWindowTest, SealedPoolAndBarShowTheirIcons) {
    // The sealed pool of a seed, kept to the character's professions (3 and none).
    const uint32_t seed = 0x51ED;
    DeckPanelState area{};
    area.agent = kDeckAgent;
    // The same seed is sent to the window further down, so the pool worked out here and the one on
    // screen hold the same skills.
    area.sealedSeed = seed;
    area.sealedCount = 20;
    std::vector<uint32_t> pool;
    DeckPoolOf(area, [](void* c, uint32_t s) { static_cast<std::vector<uint32_t>*>(c)->push_back(s); }, &pool);
    // Sorted first because unique drops only neighbouring repeats. Repeated skills would otherwise
    // give one skill two icons, and the later one would win.
    std::sort(pool.begin(), pool.end());
    pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    ASSERT_GE(pool.size(), 4u);
    // Four pool skills show icons 1-4; the bar holds four other skills with icons 5-8.
    std::vector<uint32_t> bar;
    for (uint32_t s = 1; s < kConstSkillCount && bar.size() < 4; ++s) {
        const ConstSkillRow* r = ConstSkillGet(s);
        // Bar skills come from outside the pool, so an icon found in the wrong place shows that
        // the two were mixed up.
        if (r->profession == 3 && std::find(pool.begin(), pool.end(), s) == pool.end() && ConstSkillGetMark(*r) == kConstSkillMarkPlayable)
            bar.push_back(s);
    }
    ASSERT_EQ(bar.size(), 4u);
    const uint32_t top = std::max(*std::max_element(pool.begin(), pool.end()), *std::max_element(bar.begin(), bar.end()));
    // Other skills get 1100, an id outside the eight, so that no further pool entry is mapped to
    // an icon being counted. The table reaches up to the largest id in the pool or the bar.
    std::vector<std::array<uint32_t, 2>> icons(top + 1, std::array<uint32_t, 2>{1100, 0});
    for (uint32_t i = 0; i < 4; ++i) icons[pool[i]] = {1001 + i, 0};
    // The bar continues the numbering: bar[0] gets 1005 and bar[3] gets 1008, which are colours 4
    // to 7.
    for (uint32_t i = 0; i < 4; ++i) icons[bar[i]] = {1005 + i, 0};
    GmCtlTestSetSkillIcons(reinterpret_cast<const uint32_t(*)[2]>(icons.data()), uint32_t(icons.size()));
    const uint32_t skills[8] = {bar[0], bar[1], bar[2], bar[3], 0, 0, 0, 0}, copies[8] = {};
    // Goes into the character context before the window exists, so the bar is there to be read
    // when the builder is created.
    CharCliSkillOnBarSet(kDeckAgent, 8, skills, 8, copies, 1);

    const FrameSize screen = FrameGetScreenSize();
    const FrameId w = CreateAt(&GmDeckBuilderProc, FrameRect{2, 2, screen.w - 2, screen.h - 2}, 0, 10, intptr_t(kDeckAgent));
    ASSERT_NE(w, 0u);
    // Sent after the window is created, since a broadcast reaches only frames that exist. The seed
    // itself is carried in the pointer argument, so it must not be dereferenced.
    Broadcast(kUiSkillDeckSeed, reinterpret_cast<const void*>(uintptr_t(seed)));
    const FrameId panel = FrameGetChild(w, kDeckChildPanel), list = FrameGetChild(panel, kDeckPanelChildPool);
    ASSERT_TRUE(FrameIsShown(list)) << "list mode shows the pool";
    EXPECT_FALSE(FrameIsShown(FrameGetChild(panel, kDeckPanelChildScroll)));
    MoveTo(screen.w - 1, screen.h - 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    const FrameRect poolRect = FrameGetFrameRect(list);
    // More than 20 pixels rules out a few stray matches without depending on the exact size of an
    // entry.
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_GT(Hits(px, poolRect, kSkIconColours[i]), 20u) << "pool skill " << pool[i] << " shows icon " << i;
    for (uint32_t i = 4; i < 8; ++i) EXPECT_EQ(Hits(px, poolRect, kSkIconColours[i]), 0u) << "no bar icon " << i << " in the pool";
    const FrameId skillBar = FrameGetChild(panel, kDeckPanelChildBar);
    ASSERT_TRUE(FrameIsShown(skillBar));
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(skillBar, i));
        // Slot i shows colour 4 + i, so slot 2 has colour 6, icon 1007. Slots 4 to 7 are empty and
        // are compared with all eight colours, so a leftover icon from either the pool or the bar
        // would be found.
        const uint32_t c = At(px, (r.x1 + r.x2) / 2, (r.y1 + r.y2) / 2);
        if (i < 4) EXPECT_TRUE(UiSkillNear(c, kSkIconColours[4 + i], 24)) << "bar slot " << i << std::hex << " " << c;
        else
            for (uint32_t k = 0; k < 8; ++k) EXPECT_FALSE(UiSkillNear(c, kSkIconColours[k], 24)) << "empty slot " << i;
    }
}

} // namespace

} // namespace uiskill_templates_window_test
