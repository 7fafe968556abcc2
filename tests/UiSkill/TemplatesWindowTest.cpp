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
#include "Const/ConstMap.h"
#include "Const/ConstSkill.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Gr/GrDev.h"
#include "Fr/FrInternal.h"
#include "Os/OsPath.h"
#include "Ui/Skill/Templates.h"
#include "Ui/Skill/TemplatesList.h"
#include "Ui/Skill/TemplatesSummary.h"
#include "Ui/Skill/TemplatesWindows.h"
#include "Ui/UiMsg.h"
#include "tests/Dx9/Dx9StackSupport.h"

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 400, kHeight = 300;
constexpr uint32_t kRowIconColour = 0xFF30A0A0;

class TemplatesWindowTest : public Dx9StackWindow<UiSkillHarness, kWidth, kHeight> {
protected:
    void SetUp() override {
        UiSkillHarness::SetUp();
        if (HasFatalFailure()) return;
        char line[96];
        std::snprintf(line, sizeof line, "texture %u 64 16 ARGB8888\n  fill %08X\nend\n", kTempltRowIconFile, kRowIconColour);
        UiArtWriteFiles(line);
        std::vector<uint32_t> ids = {265556, 265559, 122679, 122681, 122683, kTempltRowIconFile};
        for (uint32_t i = 0; i < 8; ++i) ids.push_back(1001 + i);
        ASSERT_TRUE(UiSkillPreloadTextures(ids, &m_textures));
        m_scale = float(kWidth) / FrameGetScreenSize().w;
        m_previousAcct = PropGet(PropSlotAccount);
        m_previousMission = PropGet(PropSlotMission);
        PropSet(PropSlotAccount, AcctCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->mapId = kConstMissionNone;
        m_user = m_tmp.Root();
        m_user.pop_back();
        AcctCliTemplateSetUserDirForTest(m_user.c_str());
        m_ready = true;
    }
    void TearDown() override {
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        if (!m_ready) {
            UiSkillHarness::TearDown();
            return;
        }
        FrameDestroyChildren(Parent());
        AcctCliTemplateSetUserDirForTest(nullptr);
        AcctCliContextDestroy(PropGet(PropSlotAccount));
        PropSet(PropSlotAccount, m_previousAcct);
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotMission, m_previousMission);
        UiSkillHarness::TearDown();
    }
    void Write(const std::wstring& relative, const AcctSkillTemplate& t) {
        wchar_t root[kPathMax];
        AcctCliTemplateGetRootPath(0, root);
        const std::wstring path = std::wstring(root) + L"\\" + relative;
        ASSERT_EQ(PathCreateDirectory(path.c_str(), kPathDirParents | kPathDirIsFile), 0u);
        Array<wchar_t> code;
        AcctTemplateSkillToCode(t, &code);
        std::ofstream f(path.c_str(), std::ios::binary);
        f << std::string(code.Data(), code.Data() + code.Count() - 1);
    }
    std::vector<uint32_t> Shot() {
        FrameLayoutPass();
        FrameContentPass(0.016f);
        FrameCacheDraw(0.016f);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        return pixels;
    }
    uint32_t At(const std::vector<uint32_t>& px, float x, float y) const {
        const int ix = int(x * m_scale), iy = int(y * m_scale);
        if (ix < 0 || iy < 0 || ix >= int(kWidth) || iy >= int(kHeight)) return 0;
        return px[size_t(kHeight - 1 - iy) * kWidth + size_t(ix)];
    }
    // How many pixels along the rectangle's left edge (the highlight's frame lies around it)
    // show the colour.
    uint32_t EdgeHits(const std::vector<uint32_t>& px, FrameRect r, uint32_t colour) const {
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
    for (const wchar_t* name : {L"b1.txt", L"b2.txt", L"b3.txt", L"b10.txt"}) Write(name, t);
    Write(L"Folder\\inner.txt", t);

    const FrameId list = CreateAt(&TempltListProc, FrameRect{10, 100, 190, 290}, 0, 1);
    FrameSend(list, kTempltListMsgSetKind, 0, 0);
    const FrameId rows = TempltListRows(list);
    std::vector<FrameId> order;
    FrameId row = 0;
    uint32_t child = 0;
    CtlFrameListFindFrame(rows, kCtlFrameListFindFirst, 0, &row, &child);
    while (row) {
        order.push_back(row);
        CtlFrameListFindFrame(rows, kCtlFrameListFindNext, child, &row, &child);
    }
    ASSERT_EQ(order.size(), 5u) << "a folder and four templates";
    const FrameId selected = order[2]; // "b2"
    const uint32_t id = TempltListRowId(FrameGetChildId(selected));
    const TempltListSelection pick{id, 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);

    const FrameId summary = CreateAt(&TempltSummaryProc, FrameRect{200, 150, 392, 290}, 0, 2);
    FrameSend(summary, kTempltSummaryMsgTemplate, id, 0);
    MoveTo(395, 5); // the pointer away from every row
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    // The selected row carries the selection image's frame; the others none.
    for (size_t i = 0; i < order.size(); ++i) {
        const FrameRect r = FrameGetFrameRect(order[i]);
        const uint32_t hits = EdgeHits(px, r, kSkHighlightColours[1]);
        if (order[i] == selected) EXPECT_GT(hits, 4u) << "the selected row's highlight";
        else EXPECT_EQ(hits, 0u) << "row " << i << " is not highlighted";
        // Every row shows its icon at its left edge.
        const uint32_t icon = At(px, r.x1 + 8, (r.y1 + r.y2) / 2);
        EXPECT_TRUE(UiSkillNear(icon, kRowIconColour, 24)) << "row " << i << std::hex << " " << icon;
    }
    // The summary's eight skill images show the icons of skills 1-8 from left to right.
    const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
    ASSERT_NE(part, 0u);
    float lastX = -1;
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameRect r = FrameGetFrameRect(FrameGetChild(part, i));
        EXPECT_GT(r.x1, lastX) << "slot " << i << " lies right of the one before";
        lastX = r.x1;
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
    const FrameId load = CreateAt(&TempltLoadProc, FrameRect{2, 2, 398, 298}, 0, 1, reinterpret_cast<intptr_t>(&rec));
    const FrameId list = FrameGetChild(load, kTempltLoadChildList), summary = FrameGetChild(load, kTempltLoadChildSummary);
    ASSERT_NE(list, 0u);
    ASSERT_NE(summary, 0u);
    FrameId row = 0;
    uint32_t child = 0;
    CtlFrameListFindFrame(TempltListRows(list), kCtlFrameListFindFirst, 0, &row, &child);
    ASSERT_NE(row, 0u);
    const TempltListSelection pick{TempltListRowId(child), 1};
    FrameSend(list, kTempltListMsgSelect, reinterpret_cast<intptr_t>(&pick), 0);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(load, kTempltLoadChildLoad)));
    MoveTo(399, 1);
    Step(0.001f);
    const std::vector<uint32_t> px = Shot();

    const FrameRect r = FrameGetFrameRect(row);
    const uint32_t icon = At(px, r.x1 + 8, (r.y1 + r.y2) / 2);
    EXPECT_TRUE(UiSkillNear(icon, kRowIconColour, 24)) << "the row's icon at " << r.x1 << "," << r.y1 << std::hex << " " << icon;
    EXPECT_GT(EdgeHits(px, r, kSkHighlightColours[1]), 4u) << "the selected row's highlight";
    const FrameId part = FrameGetChild(summary, kTempltSummaryChildSkills);
    ASSERT_NE(part, 0u) << "the summary shows the selected template";
    for (uint32_t i = 0; i < 8; ++i) {
        const FrameRect s = FrameGetFrameRect(FrameGetChild(part, i));
        const uint32_t c = At(px, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2);
        EXPECT_TRUE(UiSkillNear(c, kSkIconColours[i], 24)) << "slot " << i << std::hex << " " << c;
    }
}

} // namespace
