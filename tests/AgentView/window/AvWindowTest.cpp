// Agent views on the whole drawing stack: a view of an agent of the world shows a model written
// in the model tool's language at the agent's position; the facade's render pass puts it in the
// draw list while it is within 5,000 inches of the camera and leaves it out beyond; a planted
// command flag stands at its point until removed.
#include "Engine/AgentView/AvTest.h"
#include "tests/AgentView/window/AvWindowTestSupport.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvItem.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvPrefs.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvSeq.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSeq.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/support/HvTempDir.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace avwindow;

namespace {

// A 20-inch square (both faces).
const std::string kSquare = SquareModel(kSquareCorners, "  bounds 0 14 1 0\n" + avtest::StillBone(100000, "0x0") +
                                                            "  sequence 1 0 100000 0 0 0 0\n");

// A gadget view of the test: draws a new reference of each of its model's graphics.
class CSquareView : public CAgentView {
public:
    explicit CSquareView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
    uint32_t Draw(bool, float elapsed, Array<HGrModel>* list) override {
        FadeWithDistance();
        if (model == HModel::None || opacity == 0) return 0;
        Array<HGrModel> rendered;
        ModelRender(model, &rendered, elapsed, 0);
        for (HGrModel m : rendered)
            list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
        flags |= kAvFlagDrawn;
        return rendered.Count() != 0;
    }
};

class AvWindowTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (HasFatalFailure()) return;
        AgentWorldInit();
        StartContext();
        AgentWorldSetBounds({-100000, -100000, 100000, 100000});
        AgentRegisterType(1, &agtest::TypeProc);
        AgentViewRegisterEffects();
        AgentViewInit();
    }
    void TearDown() override {
        AgentViewShutdown();
        WindowFixture::TearDown();
    }
    // A view of a new agent at (x, 0) showing the square.
    CSquareView* AddSquare(AgentId id, float x, const std::wstring& name) {
        agtest::Create c;
        c.id = id;
        c.x = x;
        agtest::Deliver(c.Record());
        auto* v = new CSquareView(id);
        EXPECT_EQ(AgentViewAdd(v), 1u);
        HModel m = ModelCreate(name.c_str(), v->position, kModelReadyChecked, nullptr);
        v->AttachModel(m);
        HandleClose(reinterpret_cast<HandleRecord*>(m));
        return v;
    }
    // The character module started with these client answers (kept by the caller while the test
    // runs) and the character view of a new agent 7 at (1000, 0), made from file 0xC8.
    CAgentViewChar* RestartWithCharacter(const AgentClientCalls* calls) {
        AgentSetClientCalls(calls);
        AgentViewShutdown();
        AvCharBindModule();
        AgentViewInit();
        agtest::Create c;
        c.id = 7;
        c.x = 1000;
        agtest::Deliver(c.Record());
        AgentViewCreateNpc(7, 0x20000001);
        return static_cast<CAgentViewChar*>(AgentViewFindCharacter(7));
    }
    // One frame of the agent view seen from above, centred on (x, 0) with two inches a pixel;
    // the camera of the agent view stands at the origin. The drawn pixels. The views of these
    // tests hand over references of their own, closed after the frame; the ghosts (`ghosts`)
    // lend theirs.
    uint32_t Frame(float x, float elapsed = 0.016f, uint64_t* difference = nullptr,
                   std::vector<uint32_t>* read = nullptr, bool ghosts = false) {
        AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
        AgentViewUpdate(elapsed);
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransTranslate(GrStackView, {-x, 0, 500});
        GrTransLoadIdentity(GrStackObject);
        ModelViewChanged(x, 0, -500, 0, 0, 1);
        Array<HGrModel> list;
        uint32_t first = 0, count = 0;
        AgentViewRender(&list, &first, elapsed, &count);
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        if (list.Count()) GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        if (!ghosts)
            for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        if (read) *read = pixels;
        uint32_t n = 0;
        for (uint32_t p : pixels) n += (p & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
        if (difference) {
            *difference = 0;
            for (uint32_t p : pixels)
                for (uint32_t shift = 0; shift < 24; shift += 8) {
                    const int32_t a = int32_t((p >> shift) & 0xFF), b = int32_t((kClear >> shift) & 0xFF);
                    *difference += uint64_t(a > b ? a - b : b - a);
                }
        }
        return n;
    }
};

TEST_F(AvWindowTest, AViewIsDrawnWithin5000InchesOfTheCameraAndGoneBeyond) {
    const std::wstring name = Store(0xC5, kSquare);
    struct Case {
        AgentId id;
        float x;
        bool seen;
    } cases[] = {{1, 4000, true}, {2, 5200, false}, {3, 300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CSquareView* v = AddSquare(c.id, c.x, name);
        ASSERT_TRUE(ModelFromHandle(v->model)->flags & kModelBuilt);
        const uint32_t n = Frame(c.x);
        if (c.seen) {
            EXPECT_NEAR(n, 100u, 30u); // 10 x 10 pixels at the centre
            EXPECT_EQ(v->opacity, 255);
        } else {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(v->opacity, 0);
        }
        AgentViewRemove(v);
    }
}

// A character: a 20-inch square body with its right-hand link 60 inches ahead, an idle
// sequence in letter u.
std::string CharacterText() {
    return SquareModel(kSquareCorners, "  bounds 0 14 72 0\n"
                                       "  bounds 1 14 72 0\n"
                                       "  bounds 2 14 72 0\n"
                                       "  link 0x5F19EA9B 60 0 0 0 1\n" +
                                           avtest::StillBone(100000) + "  sequence " +
                                           std::to_string(AvSeqMakeId(0x33E46F23, 'u')) + " 0 100000 0 0 0 0\n");
}

const uint32_t kCharacterIdentity[8] = {0xC8, 0, 0, 0, 0, 0, 0, 3};
const AgentItemInfo kWeaponItem = {0xC9, 2, 0, 0, 0, 0};

TEST_F(AvWindowTest, ACharacterStandsAtItsAgentWithItsWeaponAtTheHandLink) {
    const std::string character = CharacterText();
    Store(0xC8, character.c_str());
    Store(0xC9, kSquare);
    AgentClientCalls calls{};
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return kCharacterIdentity; };
    calls.ItemCliGetItemInfo = [](uint32_t item) -> const AgentItemInfo* { return item == 1 ? &kWeaponItem : nullptr; };
    calls.ItemCliItemExists = [](uint32_t item) -> uint32_t { return item == 1; };
    auto* v = RestartWithCharacter(&calls);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->position.x, 1000.0f);
    // Pixels drawn inside the body's box around the centre and outside it, and their centre.
    struct Seen {
        uint32_t inside = 0, outside = 0;
        float outsideX = 0, outsideY = 0;
    };
    auto look = [&](const std::vector<uint32_t>& pixels) {
        Seen s;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                if ((pixels[y * kWidth + x] & 0xFFFFFFu) == (kClear & 0xFFFFFFu)) continue;
                const int32_t dx = int32_t(x) - int32_t(kWidth / 2), dy = int32_t(y) - int32_t(kHeight / 2);
                if (dx >= -7 && dx <= 7 && dy >= -7 && dy <= 7) {
                    ++s.inside;
                } else {
                    ++s.outside;
                    s.outsideX += float(dx);
                    s.outsideY += float(dy);
                }
            }
        if (s.outside) {
            s.outsideX /= float(s.outside);
            s.outsideY /= float(s.outside);
        }
        return s;
    };
    std::vector<uint32_t> pixels;
    Frame(1000, 0.016f, nullptr, &pixels);
    Seen before = look(pixels);
    EXPECT_NEAR(before.inside, 100u, 30u) << "the body at the agent's position";
    EXPECT_EQ(before.outside, 0u);
    AvCharEquip(v, 0, 1);
    EXPECT_EQ(v->stance, 2);
    CompositeUpdate();
    Frame(1000, 0.016f, nullptr, &pixels);
    Frame(1000, 0.016f, nullptr, &pixels);
    Seen after = look(pixels);
    EXPECT_NEAR(after.inside, 100u, 30u);
    EXPECT_NEAR(after.outside, 100u, 30u) << "the weapon";
    Vector3 hand{};
    ASSERT_EQ(AgentViewGetLinkPoint(v->model, 0x5F19EA9B, &hand), 1u);
    EXPECT_NEAR((hand.x - 1000.0f) / 2.0f, after.outsideX, 2.0f) << "two inches a pixel";
    EXPECT_NEAR(std::fabs(hand.y) / 2.0f, std::fabs(after.outsideY), 2.0f);
    AgentViewRemoveCharacter(7);
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
    AgentViewInit();
}

// The map's visibility at level 2 (768-inch cells, 100 rows of 4 words a layer) over the
// window of 25 x 25 blocks of 3,072 inches whose thirteenth holds the camera (at the origin),
// blocks and rows counted from the map rectangle's smallest x and largest y: every cell seen,
// or all but the room, the cells within one of the cell under (1000, 0).
constexpr Rect kRoomMapRect{-6144, -6144, 6144, 6144};
uint32_t s_roomMasks[2][100 * 4];
void SeeTheRoom(bool seen) {
    for (auto& layer : s_roomMasks)
        for (uint32_t& w : layer) w = ~0u;
    if (seen) return;
    const int column = int(std::floor((1000.0f - kRoomMapRect.left) / 768.0f)) - (2 - 12) * 4;
    const int row = int(std::floor((kRoomMapRect.bottom - 0.0f) / 768.0f)) - (2 - 12) * 4;
    for (int r = row - 1; r <= row + 1; ++r)
        for (int c = column - 1; c <= column + 1; ++c)
            for (auto& layer : s_roomMasks) layer[r * 4 + c / 32] &= ~(1u << (c % 32));
}

// A character in a room the map's visibility hides is not drawn, and is drawn again once the
// room is seen.
TEST_F(AvWindowTest, ACharacterInARoomTheMapsVisibilityHidesIsNotDrawn) {
    const std::string character = CharacterText();
    Store(0xC8, character.c_str());
    AgentMapCalls map{};
    map.MapGetRect = [](Rect* r) -> uint32_t {
        *r = kRoomMapRect;
        return 1;
    };
    map.MapGetVisMask = [](uint32_t layer, uint32_t level) -> const uint32_t* {
        return layer < 2 && level == 2 ? s_roomMasks[layer] : nullptr;
    };
    AgentSetMapCalls(&map);
    AgentClientCalls calls{};
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return kCharacterIdentity; };
    auto* v = RestartWithCharacter(&calls);
    ASSERT_NE(v, nullptr);
    const struct {
        const char* what;
        bool seen;
    } cases[] = {{"seen", true}, {"hidden", false}, {"seen again", true}};
    for (auto c : cases) {
        SeeTheRoom(c.seen);
        const uint32_t n = Frame(1000);
        if (c.seen)
            EXPECT_NEAR(n, 100u, 30u) << c.what;
        else
            EXPECT_EQ(n, 0u) << c.what;
        EXPECT_EQ(v->drawCount != 0, c.seen) << c.what;
    }
    AgentViewRemoveCharacter(7);
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
    AgentSetMapCalls(nullptr);
    AgentViewInit();
}

// A model with the streak's two link points, 8 inches apart across its path.
const char kBlade[] = R"(geometry
  signature 0x50
  texgroup 0 1 0 0
  geoset material=0
    positions -1 -1 0  1 -1 0  0 1 0
    normalv 0 0 -1  0 0 -1  0 0 -1
    indices 0 1 2
    groups 3:1
    bones 0
  end
end
animation
  signature 0x50
  bounds 0 2 1 0
  link 0x5D820664 0 4 0 0 1
  link 0x5D820664 0 -4 0 0 1
  bone 0 0 0 flags=0x300
    t 0 0 0 0
    t 100000 0 0 0
  sequence 1 0 100000 0 0 0 0
end
)";

TEST_F(AvWindowTest, AStreakBehindAMovingModelLeavesARibbonThatFades) {
    const std::wstring name = Store(0xC6, kBlade);
    HModel blade = ModelCreate(name.c_str(), {0, 0, 0}, kModelReadyChecked, nullptr);
    ASSERT_NE(blade, HModel::None);
    ModelPlaySequence(blade, 1, 2);
    ModelRender(blade, nullptr, 0, 0);
    ASSERT_EQ(StreakCreate(3, blade, 0.1f, kStreakNoHandle), HStreak::None);
    ASSERT_EQ(StreakTestCount(), 1u);
    uint32_t pixels = 0;
    uint64_t moving = 0;
    for (uint32_t i = 1; i <= 5; ++i) { // 20 inches a frame for the streak's 0.1 s
        ModelSetTranslation(blade, {20.0f * float(i), 0, 0});
        ModelRender(blade, nullptr, 0, 0);
        pixels = Frame(50, 0.02f, &moving);
    }
    EXPECT_GE(pixels, 100u); // about 50 x 4 pixels of ribbon
    EXPECT_GT(moving, 0u);
    uint64_t last = moving;
    uint32_t fading = 0;
    for (uint32_t i = 0; i < 25 && StreakTestCount(); ++i) {
        uint64_t d = 0;
        Frame(50, 0.02f, &d);
        EXPECT_LE(d, last) << i;
        fading += d < last ? 1 : 0;
        last = d;
    }
    EXPECT_GE(fading, 3u);
    EXPECT_EQ(StreakTestCount(), 0u);
    uint64_t after = 1;
    Frame(50, 0.02f, &after);
    EXPECT_EQ(after, 0u);
    HandleClose(reinterpret_cast<HandleRecord*>(blade));
}

} // namespace

namespace {


} // namespace

TEST_F(AvWindowTest, AHighlightedCharacterShowsItsBarOverItsHeadAndTheMarkerOverTheBar) {
    // The character's body is a flat square on the ground: seen from the side only its bar and
    // marker stand up.
    const std::string character = CharacterText();
    Store(0xC8, character.c_str());
    StoreTexture(95099, 0xFFFFFFFFu);
    StoreTexture(104587, 0xFFFFFFFFu);
    AgentClientCalls calls{};
    calls.MissionCliGetInstanceType = [] { return 1u; };
    calls.CharCliGetIdentityRecord = [](uint32_t) -> const uint32_t* { return kCharacterIdentity; };
    auto* v = RestartWithCharacter(&calls);
    ASSERT_NE(v, nullptr);
    const float head = v->position.z - v->bounds[1].height;
    ASSERT_LT(head, v->position.z - 50.0f);

    // Frames seen from the agent view's camera toward the character: 2 inches a pixel, the
    // screen's centre at (1000, 0, head - 20). Rows of drawn pixels above the feet.
    const float centreZ = head - 20.0f;
    auto frame = [&]() {
        AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
        AgentViewUpdate(0.016f);
        GrTransLoadIdentity(GrStackProjection);
        GrTransOrtho(GrStackProjection, Rect{-160.0f, -120.0f, 160.0f, 120.0f}, 1024.0f);
        GrTransLoadIdentity(GrStackView);
        GrTransLookAt(GrStackView, {500, 0, centreZ}, {1000, 0, centreZ}, {0, 0, -1});
        GrTransLoadIdentity(GrStackObject);
        ModelViewChanged(500, 0, centreZ, 1, 0, 0);
        Array<HGrModel> list;
        uint32_t first = 0, count = 0;
        AgentViewRender(&list, &first, 0.016f, &count);
        GrModelCaptureTransformsList(list.Count(), list.Data());
        GrDeviceClear(device, GrClearTarget | GrClearDepth, &kClear);
        if (list.Count()) GrDeviceDrawModels(device, list.Count(), list.Data(), 0);
        GrDeviceEndScene(device);
        std::vector<uint32_t> pixels(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, pixels.data());
        GrDeviceEndFrame(device);
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        // Drawn pixels per row, rows above the feet only (the ground square lies at the feet).
        std::vector<uint32_t> rows(kHeight, 0);
        const float feetRow = float(kHeight) / 2.0f + (v->position.z - centreZ) / 2.0f;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                if (float(y) < feetRow - 4.0f && (pixels[y * kWidth + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu))
                    ++rows[y];
        return rows;
    };
    auto rowOfZ = [&](float z) { return float(kHeight) / 2.0f + (z - centreZ) / 2.0f; };
    auto band = [](const std::vector<uint32_t>& rows, float from, float to) {
        uint32_t n = 0;
        for (uint32_t y = 0; y < rows.size(); ++y)
            if (float(y) >= from && float(y) <= to) n += rows[y];
        return n;
    };
    auto total = [](const std::vector<uint32_t>& rows) {
        uint32_t n = 0;
        for (uint32_t r : rows) n += r;
        return n;
    };
    std::vector<uint32_t> rows;
    for (int i = 0; i < 4; ++i) rows = frame(); // the textures load on the first frames
    EXPECT_EQ(total(rows), 0u) << "full health and not highlighted: no bar";

    v->SetHighlighted(true);
    for (int i = 0; i < 3; ++i) rows = frame();
    // The bar: 27 x 2.25 inches wide and 3 x 2.25 high, 16 inches over the head.
    const float barRow = rowOfZ(head - 16.0f);
    const uint32_t bar = band(rows, barRow - 3.0f, barRow + 3.0f);
    EXPECT_GT(bar, 60u) << "the bar over the head";
    uint32_t widest = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        if (float(y) >= barRow - 3.0f && float(y) <= barRow + 3.0f && rows[y] > widest) widest = rows[y];
    EXPECT_NEAR(float(widest), 27.0f * 2.25f / 2.0f, 3.0f) << "two inches a pixel";
    // The marker: above the bar, within 29 + 2.5 + 18 inches of the head.
    const uint32_t marker = band(rows, rowOfZ(head - 50.0f), barRow - 4.0f);
    EXPECT_GT(marker, 20u) << "the marker above the bar";
    EXPECT_EQ(band(rows, barRow + 4.0f, float(kHeight)), 0u) << "nothing below the bar";

    AgentViewRemoveCharacter(7);
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
    AgentViewInit();
}

// ---- Gadgets and items ------------------------------------------------------------------------------


namespace {

// A 20-inch square centred (dx, dy) from its origin with the given sequences.
std::string SquareText(float dx, float dy, const std::string& sequences, const std::string& events) {
    auto p = [&](float x, float y) { return std::to_string(x + dx) + " " + std::to_string(y + dy) + " 0"; };
    return SquareModel(p(-10, -10) + "  " + p(10, -10) + "  " + p(10, 10) + "  " + p(-10, 10),
                       "  bounds 0 14 20 0\n  bounds 1 14 20 0\n  bounds 2 14 20 0\n  link 0x884E 0 0 -20 0 1\n" +
                           avtest::StillBone(200000) + events + sequences);
}

std::string Sequence(uint32_t id, uint32_t first, uint32_t count) {
    return "  sequence " + std::to_string(id) + " 0 100000 " + std::to_string(first) + " " +
           std::to_string(first + count) + " 0 0\n";
}

const AgentGadgetInfo kChest = {0xD1, 0x2, 100};
const AgentItemInfo kGroundItem = {0xD2, 3, 0, 0, 0, 0};

// Drawn pixels inside the columns and rows (inclusive).
uint32_t Drawn(const std::vector<uint32_t>& pixels, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
    uint32_t n = 0;
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) n += (pixels[y * kWidth + x] & 0xFFFFFFu) != (kClear & 0xFFFFFFu);
    return n;
}

} // namespace

TEST_F(AvWindowTest, AnOpeningGadgetAndASettledItemWithItsMarkerStandAtTheirAgents) {
    // Sequences sorted by id: open (key 1 at 0.5 s) before closed.
    Store(0xD1, SquareText(0, 0, Sequence(kGadgetSeqOpen, 0, 1) + Sequence(kGadgetSeqClosed, 1, 0),
                           "  event 50000 1\n")
                    .c_str());
    Store(0xD2, SquareText(0, 0, Sequence(kItemSeqStart, 0, 0), "").c_str());
    Store(kItemMarkerFile, SquareText(0, 40, "", "").c_str()); // the marker stands 40 inches aside
    AgentClientCalls calls{};
    calls.GadgetCliGetDefinition = [](uint32_t) -> const AgentGadgetInfo* { return &kChest; };
    calls.ItemCliGetItemInfo = [](uint32_t) -> const AgentItemInfo* { return &kGroundItem; };
    AgentSetClientCalls(&calls);
    AvGadgetBindModule();
    AvItemBindModule();
    for (auto [id, x] : {std::pair<AgentId, float>{1, -60}, {2, 60}}) {
        agtest::Create c;
        c.id = id;
        c.x = x;
        agtest::Deliver(c.Record());
    }
    const uint32_t definition = 0;
    AgentViewCreateGadget(1, &definition);
    AgentViewCreateItem(2, 5);
    CAgentView* gadget = AgentViewFindGadget(1);
    auto* item = static_cast<CAgentViewItem*>(AgentViewFindItem(2));
    ASSERT_NE(gadget, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(item->markerModel, HModel::None);
    AgentViewGadgetOpen(1, 2);
    std::vector<uint32_t> read;
    Frame(0, 0.016f, nullptr, &read);
    EXPECT_NE(gadget->flags & kGadgetFlagOpen, 0u);
    // Two inches a pixel from (0, 0) at the centre (80, 60): the gadget at column 50, the item at
    // column 110, the marker 20 pixels from the item's row.
    // Two inches a pixel from (0, 0) at the centre (80, 60): the gadget at column 50, the item
    // at column 110; its marker model is drawn with it, near it.
    EXPECT_NEAR(Drawn(read, 40, 60, 50, 70), 100u, 30u) << "the gadget";
    EXPECT_EQ(Drawn(read, 0, 35, 0, kHeight - 1) + Drawn(read, 65, 85, 0, kHeight - 1), 0u) << "nothing between";
    const uint32_t withMarker = Drawn(read, 86, kWidth - 1, 0, kHeight - 1);
    HandleClose(reinterpret_cast<HandleRecord*>(item->markerModel));
    item->markerModel = HModel::None;
    Frame(0, 0.016f, nullptr, &read);
    const uint32_t alone = Drawn(read, 86, kWidth - 1, 0, kHeight - 1);
    EXPECT_NEAR(alone, 100u, 30u) << "the item";
    EXPECT_GT(Drawn(read, 100, 120, 50, 70), 70u) << "the item at its agent";
    EXPECT_GT(withMarker, alone + 50u) << "the marker";
    AgentViewRemoveItem(2);
    AgentViewRemoveGadget(1);
    AgentViewModulesReset();
    AgentSetClientCalls(nullptr);
}

// A command flag planted through the agent view stands at its ground point, drawn with its slot's
// model, and is gone from the picture once removed.
TEST_F(AvWindowTest, APlantedFlagStandsAtItsPointUntilRemoved) {
    Store(AgentFlagModelFile(0), SquareText(0, 0, Sequence(0, 0, 0), "").c_str());
    // The world flags are ghosts, drawn by the selection module as the client binds it.
    AgentViewShutdown();
    AgentViewRegisterSelection();
    AgentViewInit();
    const PathPos at{60, 0, 0, 0};
    AgentViewPlaceFlag(0, &at);
    std::vector<uint32_t> read;
    Frame(0, 0.016f, nullptr, &read, true);
    // Two inches a pixel from (0, 0) at the centre (80, 60): the flag at column 110.
    EXPECT_GT(Drawn(read, 100, 120, 50, 70), 70u) << "the flag at its point";
    EXPECT_EQ(Drawn(read, 0, 85, 0, kHeight - 1), 0u) << "nothing elsewhere";
    AgentViewRemoveFlag(0);
    Frame(0, 0.016f, nullptr, &read, true);
    EXPECT_EQ(Drawn(read, 0, kWidth - 1, 0, kHeight - 1), 0u) << "gone";
    AgentViewShutdown();
    AgentViewModulesReset();
    AgentViewRegisterEffects();
    AgentViewInit();
}

