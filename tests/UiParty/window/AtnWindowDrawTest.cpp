// The tournament window on a Direct3D 9 window, on the mission service's tables filled through
// its message handlers, with art of our own built the way the uiart tool builds it: the list page
// with three tournaments and the first one selected (the selection highlight's colour under the
// selected row only), and the parties page in pairs with two pairs and a lone party (the pair
// shades brighten the background by their alpha, the lone party's row not at all) and the second
// section listed again in dimmed text.
#include "Base/rtl/Prop.h"
#include "Core/PrApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Mission/MsCliTourn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Party/AtnCore.h"
#include "tests/UiParty/AtnTestSupport.h"
#include "Ui/Party/AtnWindows.h"
#include "tests/Dx9/Dx9FrameCapture.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/UiArtStore.h"
#include "tests/support/UiHarness.h"
#include "Core/PrTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 512, kHeight = 384;
constexpr uint32_t kHighlightSelected = 0xFFDF60F2; // image 1 of the selection highlight

std::string Art() {
    std::string art;
    const uint32_t colours[3] = {0xFF4782B2, kHighlightSelected, 0xFFB26547};
    const uint32_t ids[3] = {122679, 122681, 122683};
    char line[160];
    for (uint32_t i = 0; i < 3; ++i) {
        std::snprintf(line, sizeof line, "texture %u 16 16 ARGB8888\n  fill %08X\n  border 2 %08X\nend\n", ids[i],
                      colours[i], colours[i]);
        art += line;
    }
    // The pairs' edge picture: see-through, so that only the shade changes the background.
    art += "texture 294240 64 64 ARGB8888\n  fill 00000000\nend\n";
    return art;
}

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }
uint32_t Brightness(uint32_t c) { return Channel(c, 0) + Channel(c, 8) + Channel(c, 16); }
bool Near(uint32_t a, uint32_t b, int tolerance = 16) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
    return true;
}

// Message records as the connection client unpacks them.
struct Slot374 {
    uint32_t code = 374;
    uint32_t f[23] = {};
};
struct Result381 {
    uint32_t code = 381;
    uint32_t field1 = 1;
    wchar_t name[64] = {};
    wchar_t tag[6] = {};
    uint32_t partner = 65535;
    uint32_t stats[10] = {};
    uint32_t field15 = 0, field16 = 0;
    uint32_t fields17to19[3] = {0, 1, 0};
    uint32_t status = 1;
};

class AtnWindowDrawTest : public Dx9StackWindow<UiHarness, kWidth, kHeight> {
protected:
    std::string StringSource() const override { return "language 0\n61760 Waiting it out\n"; }
    void SetUp() override {
        AtnTestInstallSortMap();
        Dx9StackWindow::SetUp();
        if (HasFatalFailure()) return;
        m_ready = true;
        PrLoad();
        std::map<uint32_t, UiArtColours> art;
        UiArtStore(Art(), &art, &m_textures);
        m_previous = PropGet(PropSlotMission);
        m_mission = MissionCliContextCreate();
        PropSet(PropSlotMission, m_mission);
        AtnContextCreate();
    }
    void TearDown() override {
        if (!m_ready) {
            Dx9StackWindow::TearDown();
            PrSetServices(nullptr);
            return;
        }
        if (m_window && FrameIsValid(m_window)) FrameDestroy(m_window);
        AtnContextDestroy();
        if (m_mission) {
            PropSet(PropSlotMission, m_previous);
            MissionCliContextDestroy(m_mission);
        }
        for (HGrTexture t : m_textures) GrTextureClose(t);
        m_textures.clear();
        PrUnload();
        Dx9StackWindow::TearDown();
        PrSetServices(nullptr);
    }

    static void Slot(uint32_t id, uint32_t elapsed, uint32_t state, uint32_t countB) {
        Slot374 m;
        const uint32_t fields[23] = {id, 1, 5000 + id, kTextIdNone, elapsed, 6, 7, 600, 9, 10, 4, 2, countB,
                                     2,  15, 16, 0, 18, 19, state, 3, 22, 0};
        std::memcpy(m.f, fields, sizeof fields);
        ASSERT_EQ(MsCliOnTournSlot(&m, nullptr), 1);
    }
    static void Party(const wchar_t* name, uint32_t partner) {
        Result381 r;
        std::wcsncpy(r.name, name, 63);
        r.partner = partner;
        ASSERT_EQ(MsCliOnTournResult(&r, nullptr), 1);
    }
    static void Bracket(uint32_t id, uint32_t category) {
        const uint32_t record[4] = {382, id, category, 1};
        ASSERT_EQ(MsCliOnTournBracket(record, nullptr), 1);
    }

    FrameId Open() {
        const FrameSize screen = FrameGetScreenSize();
        const struct FrameRect area{0, 0, screen.w, screen.h};
        m_window = CreateAt(&AtnMainProc, area, 0, 27);
        Step(0.016f);
        return m_window;
    }
    std::vector<uint32_t> Shot() {
        Step(0.016f);
        return Dx9FrameCapture(device, kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, FramePoint p) {
        const FrameSize screen = FrameGetScreenSize();
        const uint32_t x = uint32_t(p.x / (screen.w / kWidth));
        const uint32_t y = uint32_t((screen.h - p.y) / (screen.h / kHeight));
        return pixels[std::min(y, kHeight - 1) * kWidth + std::min(x, kWidth - 1)];
    }
    // The brightest pixel of a rectangle (root units).
    static uint32_t Brightest(const std::vector<uint32_t>& pixels, ::FrameRect r) {
        uint32_t best = 0;
        for (float y = r.y1 + 1; y < r.y2 - 1; y += 1)
            for (float x = r.x1 + 1; x < r.x2 - 1; x += 1) {
                const uint32_t c = At(pixels, FramePoint{x, y});
                if (Brightness(c) > Brightness(best)) best = c;
            }
        return best;
    }

    std::vector<HGrTexture> m_textures;
    bool m_ready = false;
    FrameId m_window = 0;
    void* m_mission = nullptr;
    void* m_previous = nullptr;
};

TEST_F(AtnWindowDrawTest, ListPageHighlightsTheSelectedTournament) {
    Slot(30, 900, 0, 0); // starts first: selected by the first rebuild
    Slot(10, 100, 0, 0);
    Slot(20, 100, 0, 0);
    Open();
    const FrameId list = FrameGetChild(FrameGetChild(m_window, kAtnMainChildList), kAtnSelectChildList);
    const FrameId rows = CtlViewGetContent(FrameGetChild(list, kAtnListChildView));
    const uint32_t ids[3] = {30, 10, 20};
    const std::vector<uint32_t> px = Shot();
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId row = FrameId(CtlQuery75(rows, ids[i]));
        ASSERT_NE(row, 0u) << ids[i];
        const ::FrameRect r = FrameGetFrameRect(row);
        const FramePoint edge{r.x1 + 2, (r.y1 + r.y2) / 2};
        EXPECT_EQ(Near(At(px, edge), kHighlightSelected), i == 0) << ids[i] << " " << std::hex << At(px, edge);
    }
    Dispatch(kEvtShutdown, nullptr, 0);
}

TEST_F(AtnWindowDrawTest, PartiesPageShadesPairsAndDimsTheSecondSection) {
    Slot(40, 100, 2, 2); // phase 2: the pairs, then every party again
    PrSetNumber(kPrNumAutoTournPartySort, kAtnOrderPaired);
    Open();
    uint32_t id = 40;
    FrameSend(m_window, 70, reinterpret_cast<intptr_t>(&id), 0);
    Party(L"Ash", 1);
    Party(L"Birch", 0);
    Party(L"Cedar", 3);
    Party(L"Dogwood", 2);
    Party(L"Elm", 65535);
    Bracket(40, 1);
    // The status texts decode (their strings are in the archive; the others never come).
    const FrameId parties = FrameGetChild(m_window, kAtnMainChildParties);
    const FrameId sections = CtlViewGetContent(FrameGetChild(FrameGetChild(parties, kAtnPartiesChildList), kAtnPartyListChildView));
    const FrameId first = FrameGetChild(sections, 1), second = FrameGetChild(sections, 2);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    std::vector<FrameId> paired, again;
    for (FrameId r = FrameGetFirstChild(FrameGetChild(first, 1)); r; r = FrameGetNextChild(r)) paired.push_back(r);
    for (FrameId r = FrameGetFirstChild(FrameGetChild(second, 1)); r; r = FrameGetNextChild(r)) again.push_back(r);
    ASSERT_EQ(paired.size(), 5u);
    ASSERT_EQ(again.size(), 5u);
    for (int i = 0; i < 200; ++i) {
        Array<wchar_t> shown;
        CtlTextGetText(FrameGetChild(again[0], 4), &shown);
        if (shown.Count() > 1) break;
        TextUpdate(10);
        Step(0.016f);
    }
    const std::vector<uint32_t> px = Shot();

    // Left of the rows' texts: the shade of the pair over the background (the row's x1 + 2 lies
    // outside every shade).
    auto lift = [&](FrameId row) {
        const ::FrameRect r = FrameGetFrameRect(row);
        const float y = (r.y1 + r.y2) / 2;
        return int(Brightness(At(px, FramePoint{r.x1 + 7, y}))) - int(Brightness(At(px, FramePoint{r.x1 + 1, y})));
    };
    const int firstPair = lift(paired[0]), itsPartner = lift(paired[1]), secondPair = lift(paired[2]),
              alone = lift(paired[4]);
    EXPECT_GT(firstPair, 60) << firstPair;             // white at alpha 64
    EXPECT_GT(itsPartner, 60) << itsPartner;           // the shade reaches one row below
    EXPECT_GT(secondPair, 25) << secondPair;           // white at alpha 32
    EXPECT_LT(secondPair, firstPair - 20) << secondPair;
    EXPECT_LT(std::abs(alone), 12) << alone;

    // The status column: grey 240 in the first section, grey 160 in the second.
    auto status = [&](FrameId row) { return Brightest(px, FrameGetFrameRect(FrameGetChild(row, 4))); };
    const uint32_t bright = status(paired[4]), dim = status(again[4]);
    EXPECT_GT(Channel(bright, 8), 200u) << std::hex << bright;
    EXPECT_LT(Channel(dim, 8), 175u) << std::hex << dim;
    EXPECT_GT(Channel(dim, 8), 100u) << std::hex << dim;
    Dispatch(kEvtShutdown, nullptr, 0);
}

} // namespace
