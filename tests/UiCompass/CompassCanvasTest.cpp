// The compass canvas on the compass frame: own drawings (sampling, batches of at most 16 grid
// points every 250 ms, a click that pings instead, no new stroke while points wait), received
// drawings replayed point by point and faded, the drawing of control message 73 kept on the rim,
// pings (the cap of eight, the 3 s life, an agent ping ending with its agent), and the flags the
// character service reports (on the rim in their direction when far, removed again); the world
// markers (alpha by distance, visibility by flags and the explored grid, the rim, the second
// atlas, hit and near queries, a flag on a marker).
#include "Engine/AgentView/AvTest.h"
#include "tests/UiGame/GmPrefsHarness.h"

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/SvcTest.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliHero.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/AvFlag.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Frames/FrInputApi.h"
#include "Engine/Frames/FrInternal.h"
#include "Engine/Model/MdlTest.h"
#include "Ui/Compass/CompassTest.h"
#include "Ui/WorldMap/GmMapWindowLayers.h"
#include "Ui/Compass/Compass.h"
#include "Ui/Compass/CompassCanvas.h"
#include "Ui/Compass/CompassMarker.h"
#include "Ui/Compass/CompassTarget.h"
#include "Ui/Game/GmWalkTest.h"
#include "tests/AgentView/AvTestModels.h"
#include "tools/mdl/MdlText.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace {

std::vector<std::vector<uint32_t>>& Sent() {
    static std::vector<std::vector<uint32_t>> s;
    return s;
}
int RecordSend(uint32_t size, const void* record) {
    const auto* w = static_cast<const uint32_t*>(record);
    Sent().emplace_back(w, w + size / 4);
    return 1;
}
// The drawing requests sent: their packed points.
std::vector<std::vector<uint32_t>> Drawings() {
    std::vector<std::vector<uint32_t>> out;
    for (const auto& m : Sent())
        if ((m[0] & 0x7FFF) == 49 && m.size() >= 3) out.emplace_back(m.begin() + 3, m.begin() + 3 + m[2]);
    return out;
}

std::map<AgentId, Vector2> g_agents;
void FakeCollect(uint32_t, Array<AgentId>*) {}
uint32_t FakePosition(AgentId id, Vector2* out) {
    const auto it = g_agents.find(id);
    if (it == g_agents.end()) return 0;
    *out = it->second;
    return 1;
}
Color32 FakeColour(AgentId) { return 0xFFFFFFFFu; }
AgentId FakeNobody() { return 0; }
const CompassAgentSource kFake = {&FakeCollect, &FakePosition, &FakeColour, &FakeNobody, &FakeNobody};

constexpr float kInchesPerSide = 4500.0f / 0.40625f;

class CompassCanvasTest : public GmPrefsHarness {
protected:
    void SetUp() override {
        GmPrefsHarness::SetUp();
        m_char = PropGet(PropSlotCharacter);
        m_mission = PropGet(PropSlotMission);
        PropSet(PropSlotCharacter, CharCliContextCreate());
        PropSet(PropSlotMission, MissionCliContextCreate());
        MsCliCtx()->instanceType = 1;
        g_agents.clear();
        CompassSetAgentSource(&kFake);
        PrSetFlag(kCompassNorthUpFlag, 1);
        Sent().clear();
        SvcTestSetSendHook(&RecordSend);
        // A face of 200 x 200 above a strip of 20: {0, 20, 200, 220}; centre (0, 0), north up.
        frame = Create(&CompassFrameProc, 0, 13, 0, L"Compass");
        FrameSetRect(frame, FramePoint{100, 100}, FrameSize{200, 220});
        Step(0.016f);
    }
    void TearDown() override {
        SvcTestSetSendHook(nullptr);
        if (frame) FrameDestroy(frame);
        // The flags the compass placed stand in the world until the agent views shut down, which
        // this harness never does: they go here, so no test's flag models live into the next.
        for (uint32_t slot = 0; slot < kAgentFlagSlots; ++slot) AgentFlagRemove(slot);
        EXPECT_EQ(ModelLiveCount(), 0u) << "a model outlived the compass and its world flags";
        CompassSetAgentSource(nullptr);
        CharCliContextDestroy(PropGet(PropSlotCharacter));
        MissionCliContextDestroy(PropGet(PropSlotMission));
        PropSet(PropSlotCharacter, m_char);
        PropSet(PropSlotMission, m_mission);
        GmPrefsHarness::TearDown();
    }
    CompassCanvas& Canvas() const {
        FrameRecord* r = FrameRecordOf(frame);
        return *reinterpret_cast<Compass*>(r->proc.stack[0].instance)->canvas;
    }
    // The frame point that shows a world position.
    static FrameMouseMsg At(float x, float y) {
        FrameMouseMsg m{};
        m.x = (0.5f + x / kInchesPerSide) * 200.0f;
        m.y = 20.0f + (0.5f + y / kInchesPerSide) * 200.0f;
        return m;
    }
    void Mouse(uint32_t code, float x, float y) {
        const FrameMouseMsg m = At(x, y);
        FrameMsgSend(frame, code, reinterpret_cast<intptr_t>(&m), 0);
    }
    FrameId frame = 0;
    void* m_char = nullptr;
    void* m_mission = nullptr;
};

TEST_F(CompassCanvasTest, PointsLeaveAsGridPointsEveryQuarterSecond) {
    Mouse(kFrameMsgMouseDown, -100.0f, 200.0f);
    ASSERT_TRUE(Canvas().Drawing());
    TimeAdvance(30);
    Mouse(kFrameMsgMouseMove, 1000.0f, 200.0f);
    Mouse(kFrameMsgMouseMove, 1100.0f, 200.0f); // within 25 ms: moves the last point only
    EXPECT_EQ(Canvas().QueuedPoints(), 2u) << "the first point and one sample";
    Step(0.1f);
    EXPECT_TRUE(Drawings().empty()) << "not before 250 ms";
    Step(0.16f);
    const auto d = Drawings();
    ASSERT_EQ(d.size(), 1u);
    // (-100, 200) is grid (-1, 2): y in the high half, x in the low half.
    EXPECT_EQ(d[0], (std::vector<uint32_t>{0x0002FFFFu, 0x0002000Au}));
    EXPECT_EQ(Sent()[0][1], Canvas().OwnStroke());
    EXPECT_EQ(Canvas().OwnStroke(), 7u) << "the first free stroke id";
}

TEST_F(CompassCanvasTest, AStallQueuesMoreThanARequestCarriesAndTheyLeaveInOrder) {
    Mouse(kFrameMsgMouseDown, 0.0f, 0.0f);
    for (int i = 1; i <= 20; ++i) {
        TimeAdvance(30);
        Mouse(kFrameMsgMouseMove, 96.0f * float(i), 0.0f);
    }
    Mouse(kFrameMsgMouseUp, 96.0f * 21.0f, 0.0f);
    EXPECT_EQ(Canvas().QueuedPoints(), 22u);
    Step(0.3f);
    const auto d = Drawings();
    ASSERT_EQ(d.size(), 2u);
    ASSERT_EQ(d[0].size(), 16u);
    ASSERT_EQ(d[1].size(), 6u);
    for (uint32_t i = 0; i < 22; ++i) {
        const uint32_t packed = i < 16 ? d[0][i] : d[1][i - 16];
        EXPECT_EQ(packed, i) << "point " << i << " in order";
    }
    EXPECT_EQ(Canvas().QueuedPoints(), 0u);
}

TEST_F(CompassCanvasTest, AClickPingsInsteadOfDrawing) {
    Mouse(kFrameMsgMouseDown, 960.0f, -480.0f);
    Mouse(kFrameMsgMouseUp, 960.0f, -480.0f);
    EXPECT_FALSE(Canvas().Drawing());
    EXPECT_EQ(Canvas().StrokeCount(), 0u) << "the stroke is gone";
    ASSERT_EQ(Canvas().PingCount(), 1u);
    EXPECT_EQ(Canvas().Ping(0).colour, kCompassPingRed);
    // The single point still goes out, which the others show as a ping.
    Step(0.3f);
    const auto d = Drawings();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0], (std::vector<uint32_t>{0xFFFB000Au}));
}

TEST_F(CompassCanvasTest, APressWhilePointsWaitStartsNoStroke) {
    Mouse(kFrameMsgMouseDown, 0.0f, 0.0f);
    TimeAdvance(30);
    Mouse(kFrameMsgMouseMove, 500.0f, 0.0f);
    Mouse(kFrameMsgMouseUp, 600.0f, 0.0f);
    const uint32_t own = Canvas().OwnStroke();
    Mouse(kFrameMsgMouseDown, -500.0f, 0.0f);
    EXPECT_FALSE(Canvas().Drawing());
    EXPECT_EQ(Canvas().StrokeCount(), 1u);
    Step(0.3f);
    Mouse(kFrameMsgMouseDown, -500.0f, 0.0f);
    EXPECT_TRUE(Canvas().Drawing()) << "once sent, a press begins the next stroke";
    EXPECT_NE(Canvas().OwnStroke(), own);
}

TEST_F(CompassCanvasTest, AReceivedDrawingAppearsPointByPointAndFades) {
    CharCliPoint points[10];
    for (int32_t i = 0; i < 10; ++i) points[i] = CharCliPoint{i * 5, 0};
    const struct {
        uint32_t owner, stroke, count;
        const CharCliPoint* points;
    } note{0x0301, 4, 10, points};
    Broadcast(kUiCharMapPoints, &note);
    const CompassStroke* s = Canvas().FindStroke(0x0301, 4);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->points.size(), 10u);
    EXPECT_EQ(s->points[3].x, 15.0f * 96.0f);
    EXPECT_EQ(s->points[9].due - s->points[0].due, 225u) << "one point every 25 ms";
    // The vertices of points not yet due are transparent until 25 ms before.
    Step(0.0f);
    ASSERT_EQ(Canvas().VertexCount(), 8u * 10u - 6u);
    EXPECT_EQ(Canvas().Vertices()[0].colour >> 24, 0u);
    Advance(0.25f, 0.025f);
    const CompassDotVertex* v = Canvas().Vertices();
    const uint32_t n = Canvas().VertexCount();
    EXPECT_GT(v[0].colour >> 24, 250u);
    EXPECT_GT(v[n - 1].colour >> 24, 250u) << "the last point has appeared";
    // Each point goes 5 s after it appeared: the first ones first.
    Advance(4.85f, 0.05f);
    s = Canvas().FindStroke(0x0301, 4);
    ASSERT_NE(s, nullptr);
    EXPECT_LT(s->points.size(), 10u);
    EXPECT_GT(s->points.size(), 1u);
    Advance(0.3f, 0.05f);
    EXPECT_EQ(Canvas().FindStroke(0x0301, 4), nullptr);
    EXPECT_EQ(Canvas().VertexCount(), 0u);
}

TEST_F(CompassCanvasTest, ReceivedDataOutOfRange) {
    // One point pings; no points do nothing; more than a request carries is dropped and logged.
    const int32_t one[2] = {10, -10};
    Canvas().Received(0x0301, 1, 1, one);
    ASSERT_EQ(Canvas().PingCount(), 1u);
    EXPECT_EQ(Canvas().Ping(0).x, 960.0f);
    Canvas().Received(0x0301, 2, 0, one);
    int32_t many[2 * 17] = {};
    Canvas().Received(0x0301, 3, 17, many);
    EXPECT_EQ(Canvas().StrokeCount(), 0u);
    uint32_t lines = 0;
    for (const std::wstring& l : LogLines()) lines += l.find(L"CompassCanvas: drawing of") != std::wstring::npos;
    EXPECT_EQ(lines, 1u);
    // Strokes beyond the table's room are dropped too.
    const int32_t two[4] = {0, 0, 1, 1};
    for (uint32_t id = 0; id < kCompassMaxStrokes + 3; ++id) Canvas().Received(0x0302, id, 2, two);
    EXPECT_EQ(Canvas().StrokeCount(), kCompassMaxStrokes);
}

TEST_F(CompassCanvasTest, AShownDrawingIsYellowAndStaysOnTheRim) {
    struct Point {
        float x, y, z, w;
    };
    const Point points[3] = {{0.0f, 0.0f, 0, 0}, {20000.0f, 0.0f, 0, 0}, {20000.0f, 30000.0f, 0, 0}};
    FrameSend(frame, kCompassCtlShowDrawing, 3, reinterpret_cast<intptr_t>(points));
    Step(0.016f);
    const CompassStroke* s = Canvas().FindStroke(kCompassShownOwner, kCompassShownOwner);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->colour, kCompassShownColour);
    ASSERT_EQ(Canvas().VertexCount(), 18u);
    const CompassDotVertex* v = Canvas().Vertices();
    for (uint32_t i = 0; i < 18; ++i) {
        EXPECT_EQ(v[i].colour & 0x00FFFFFFu, 0x00FFFF20u);
        // Every sample within the 0.375 rim (75 of 200), widened by the ribbon's half width.
        const float dx = v[i].x - 100.0f, dy = v[i].y - 120.0f;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), 75.0f + 1.92f + 0.01f) << i;
    }
    // The far point lies on the rim in its direction (east).
    EXPECT_NEAR((v[8].x + v[9].x) / 2.0f, 175.0f, 0.01f);
    EXPECT_NEAR((v[8].y + v[9].y) / 2.0f, 120.0f, 0.01f);
    // A new drawing replaces the shown one.
    FrameSend(frame, kCompassCtlShowDrawing, 2, reinterpret_cast<intptr_t>(points));
    EXPECT_EQ(Canvas().FindStroke(kCompassShownOwner, kCompassShownOwner)->points.size(), 2u);
}

TEST_F(CompassCanvasTest, PingsAreCappedAndEnd) {
    g_agents[0x0401] = {500.0f, 500.0f};
    const uint32_t designated[3] = {2, 0x0401, 0};
    Broadcast(kUiPartyDesignated, designated);
    ASSERT_EQ(Canvas().PingCount(), 1u);
    EXPECT_EQ(Canvas().Ping(0).followsAgent, 1u);
    const struct {
        CharCliPoint point;
        uint32_t colour;
    } ping{{3, 4}, 0xFF00FF00u};
    for (int i = 0; i < 8; ++i) Broadcast(kUiCharMapPoint, &ping);
    EXPECT_EQ(Canvas().PingCount(), 8u) << "a ninth ping is ignored";
    EXPECT_EQ(Canvas().Ping(1).colour, 0xFF00FF00u);
    EXPECT_EQ(Canvas().Ping(1).x, 288.0f);
    // The agent's ping follows it and ends when it goes.
    g_agents[0x0401] = {700.0f, 500.0f};
    Step(0.5f);
    EXPECT_EQ(Canvas().Ping(0).x, 700.0f);
    g_agents.erase(0x0401);
    Step(0.016f);
    EXPECT_EQ(Canvas().PingCount(), 7u);
    Advance(2.6f);
    EXPECT_EQ(Canvas().PingCount(), 0u) << "every ping ends after 3 s";
}

TEST_F(CompassCanvasTest, FlagsFollowTheServiceAndStayOnTheRim) {
    // The party flag far to the west; then removed.
    const SvcPathPos far{-90000.0f, 0.0f, 0, 0};
    Broadcast(kUiCharTargetPosition, &far);
    Step(0.016f);
    ASSERT_TRUE(Canvas().FlagShown(0));
    EXPECT_EQ(Canvas().FlagCell(0), 0u);
    EXPECT_NEAR(Canvas().FlagPoint(0).x, 100.0f - 0.40625f * 200.0f, 0.01f);
    EXPECT_NEAR(Canvas().FlagPoint(0).y, 120.0f, 0.01f);
    const SvcPathPos near{0.0f, 2250.0f, 0, 0};
    Broadcast(kUiCharTargetPosition, &near);
    Step(0.016f);
    EXPECT_NEAR(Canvas().FlagPoint(0).y, 120.0f + 0.203125f * 200.0f, 0.01f) << "inside: where it is";
    const SvcPathPos gone{INFINITY, INFINITY, 0, 0};
    Broadcast(kUiCharTargetPosition, &gone);
    EXPECT_FALSE(Canvas().FlagShown(0));
    // A slot above 7 is logged and ignored.
    Canvas().FlagMoved(9, near, false);
    uint32_t lines = 0;
    for (const std::wstring& l : LogLines()) lines += l.find(L"CompassCanvas: flag of slot 9") != std::wstring::npos;
    EXPECT_EQ(lines, 1u);
    // Hero flags: cells by slot, hero 5 and up with cell 1; on a marker 4 higher.
    Canvas().FlagMoved(5, near, false);
    Canvas().FlagMoved(3, near, true);
    EXPECT_EQ(Canvas().FlagCell(5), 1u);
    EXPECT_EQ(Canvas().FlagCell(3), 7u);
}

// The flags the compass shows stand in the world at their points, the party's and a hero's alike,
// and go when the service takes them away.
TEST_F(CompassCanvasTest, FlagsStandInTheWorldAtTheirPointsAndGo) {
    for (uint32_t slot : {0u, 1u}) {
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(avtest::BoxModel(0), &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        const FileId id = AgentFlagModelFile(slot);
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, MDL_STREAM_STORED_MODEL, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None);
        EXPECT_EQ(FileWriteAll(f, file.data(), uint32_t(file.size())), 1);
        HandleClose(f);
        ASSERT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
    }
    const SvcPathPos party{-900.0f, 300.0f, 0, 0}, hero{1200.0f, -40.0f, 0, 0}, gone{INFINITY, INFINITY, 0, 0};
    // Hero 1 of the roster, active as agent 501: its flag is slot 1.
    CharCliHeroArgs a{};
    a.code = 116;
    a.fields[0] = 1;
    a.name = L"Brannoc";
    HeroDataAdd(&a);
    HeroActivate(1, 501, 0, 1);
    Broadcast(kUiCharTargetPosition, &party);
    CommandMoveToPoint(501, &hero);
    Step(0.016f);
    const struct {
        uint32_t slot;
        SvcPathPos at;
    } placed[] = {{0, party}, {1, hero}};
    for (const auto& p : placed) {
        const AgentGhost* g = AgentFlagGet(p.slot);
        ASSERT_NE(g, nullptr) << p.slot;
        EXPECT_EQ(g->position.x, p.at.x) << p.slot;
        EXPECT_EQ(g->position.y, p.at.y) << p.slot;
    }
    Broadcast(kUiCharTargetPosition, &gone);
    CommandMoveToPoint(501, &gone);
    Step(0.016f);
    EXPECT_EQ(AgentFlagGet(0), nullptr);
    EXPECT_EQ(AgentFlagGet(1), nullptr);
    // The flags' models went with them; emptying the cache under a live one would free its records.
    EXPECT_EQ(ModelLiveCount(), 0u);
    ModelCacheEmpty();
}

} // namespace

// ---- World markers -------------------------------------------------------------------------------

namespace {

TEST(CompassMarkerRules, AlphaRisesFromTheCentreAndHoldsBeyondTheRim) {
    struct Case {
        float m;
        uint32_t alpha;
    };
    const Case cases[] = {{0.0f, 0u},     {0.05f, 77u},   {0.1015625f, 158u}, {0.2f, 158u},
                          {0.33f, 158u},  {0.40625f, 191u}, {0.5f, 191u},     {3.0f, 191u}};
    for (const Case& c : cases) EXPECT_EQ(CompassMarkerAlpha(c.m), c.alpha) << c.m;
}

class CompassMarkers : public CompassCanvasTest {
protected:
    // A marker record as the service keeps it: team colour, flags and icon in its value words.
    void Put(uint32_t id, float x, float y, uint32_t flags, uint32_t icon = 0, uint32_t team = 0) {
        CharCliContext* c = CharCliCtx();
        if (c->markers.size() <= id) c->markers.resize(size_t(id) + 1);
        c->markers[id] = CharCliMarker{id, SvcPathPos{x, y, 0, 0}, team, flags, icon, L"Cairnmark"};
        Broadcast(kUiCharMarker, reinterpret_cast<const void*>(uintptr_t(id)));
    }
    CompassMarker& Markers() const {
        FrameRecord* r = FrameRecordOf(frame);
        return *reinterpret_cast<Compass*>(r->proc.stack[0].instance)->markers;
    }
    void SetExplored(uint32_t columns, uint32_t rows, std::vector<uint32_t> bits) {
        CharCliContext* c = CharCliCtx();
        c->exploredMap.width = columns;
        c->exploredMap.height = rows;
        c->exploredMap.bits = std::move(bits);
    }
};

TEST_F(CompassMarkers, VisibilityByFlagsAndTheExploredGrid) {
    // A grid of 4 x 2 explored cells (32 marker cells each) with cell (1, 0) explored; the map
    // {0, 0, 20000, 10000} at the grid's origin.
    SetExplored(4, 2, {0x2u});
    const CompassMarkerGrid world{{0, 0, 200, 100}, Rect{0.0f, 0.0f, 20000.0f, 10000.0f}, false};
    CompassMarkerGrid own = world;
    own.ownImage = true;
    // Cell (1, 0): x from 32 to 64 grid cells = 3072..6144 inches, y from the top edge down.
    const Vector2 explored{4000.0f, 9900.0f}, unexplored{100.0f, 9900.0f}, beyond{90000.0f, 9900.0f};
    struct Case {
        const char* what;
        Vector2 at;
        uint32_t flags;
        const CompassMarkerGrid* grid;
        bool visible;
    };
    const Case cases[] = {
        {"not on the compass, explored", explored, 1, &world, false},
        {"explored", explored, 2, &world, true},
        {"unexplored", unexplored, 2, &world, false},
        {"unexplored but shown there", unexplored, 3, &world, true},
        {"unexplored on a map with its own picture", unexplored, 2, &own, true},
        {"beyond the explored grid counts as unexplored", beyond, 2, &world, false},
    };
    for (const Case& c : cases) {
        GmMapMarkerInfo m{5, c.at, 0, c.flags, 0, nullptr};
        EXPECT_EQ(CompassMarkerVisible(m, *c.grid), c.visible) << c.what;
    }
    SetExplored(0, 0, {});
    const GmMapMarkerInfo m{5, unexplored, 0, 2, 0, nullptr};
    EXPECT_TRUE(CompassMarkerVisible(m, world)) << "no explored grid: everything explored";
}

TEST_F(CompassMarkers, IconsOnTheFaceOnTheRimAndInASecondAtlas) {
    Put(1, 0.0f, 0.0f, 2);        // at the centre
    Put(2, 90000.0f, 0.0f, 2);    // far east
    Put(3, 1000.0f, 1000.0f, 1);  // not on the compass
    Step(0.016f);
    ASSERT_EQ(Markers().AtlasCount(), 1u);
    ASSERT_EQ(Markers().QuadCount(0), 2u);
    const CompassDotVertex* v = Markers().Vertices(0);
    EXPECT_EQ(v[0].colour >> 24, 0u) << "alpha 0 at the centre";
    EXPECT_EQ(v[4].colour >> 24, 191u) << "alpha 191 beyond the rim";
    // The far icon sits on the rim in its direction: 0.40625 of the face east of the centre.
    const CompassMarkerEntry* far = Markers().Entry(2);
    ASSERT_NE(far, nullptr);
    EXPECT_NEAR(far->x, 181.25f, 0.01f);
    EXPECT_NEAR(far->y, 120.0f, 0.01f);
    EXPECT_EQ(Markers().Entry(3)->cell, kCompassMarkerNoCell) << "never drawn, never given a cell";
    // The pointer on the far icon finds it and the compass takes it as hit; hovered it is opaque.
    Vector2 at{0.0f, 0.0f};
    EXPECT_EQ(Markers().At(Vector2{182.0f, 121.0f}, &at), 2u);
    EXPECT_EQ(at.x, far->x);
    Markers().SetHovered(2);
    Step(0.016f);
    EXPECT_EQ(Markers().Vertices(0)[4].colour >> 24, 255u);
    // Near a world position: within 3/64 of the face at compass scale (about 519 inches).
    EXPECT_EQ(Markers().Near(Vector2{10.0f, 400.0f}), 1u);
    EXPECT_EQ(Markers().Near(Vector2{0.0f, 600.0f}), 0u);
    // Icons 3 to 17 on the compass: the 17th cell opens a second atlas.
    for (uint32_t id = 4; id <= 18; ++id) Put(id, 100.0f * float(id), 0.0f, 2);
    EXPECT_EQ(Markers().AtlasCount(), 2u);
    EXPECT_EQ(Markers().Entry(18)->cell, 16u);
    Step(0.016f);
    EXPECT_EQ(Markers().QuadCount(0) + Markers().QuadCount(1), 17u);
    // A marker the service no longer holds is skipped.
    CharCliCtx()->markers[2] = CharCliMarker{};
    Broadcast(kUiCharMarker, reinterpret_cast<const void*>(uintptr_t(2)));
    Step(0.016f);
    EXPECT_EQ(Markers().QuadCount(0) + Markers().QuadCount(1), 16u);
    // Icons that do not load leave their cells empty, logged once per icon.
    uint32_t lines = 0;
    for (const std::wstring& l : LogLines()) lines += l.find(L"CompassMarker: marker icon 0") != std::wstring::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(CompassMarkers, AFlagOnAMarkerTakesTheImageFourCellsHigher) {
    Put(1, 3000.0f, 0.0f, 2);
    Step(0.016f);
    const SvcPathPos onIt{3050.0f, 20.0f, 0, 0};
    Broadcast(kUiCharTargetPosition, &onIt);
    EXPECT_EQ(Canvas().FlagCell(0), 4u);
}

// The party flag requests sent: {x, y, plane}.
std::vector<SvcPathPos> PartyFlags() {
    std::vector<SvcPathPos> out;
    for (const auto& m : Sent())
        if ((m[0] & 0x7FFF) == 31 && m.size() >= 4) {
            SvcPathPos p{0.0f, 0.0f, m[3], 0};
            std::memcpy(&p.x, &m[1], 4);
            std::memcpy(&p.y, &m[2], 4);
            out.push_back(p);
        }
    return out;
}

TEST_F(CompassMarkers, DropsPlaceTheArmedFlagOnAMarkerOrInsideTheCircle) {
    Put(1, 2000.0f, 0.0f, 2);
    Step(0.016f);
    Compass* c = reinterpret_cast<Compass*>(FrameRecordOf(frame)->proc.stack[0].instance);
    const auto drag = [](float x, float y, int32_t* accept) {
        FrameDragMsg d{};
        d.x = x;
        d.y = y;
        d.result = reinterpret_cast<intptr_t>(accept);
        return d;
    };
    // Dragging the armed flag over the marker's icon: accepted, the marker hovered.
    c->armedSlot = 0;
    int32_t accept = 0;
    const FrameDragMsg over = drag(136.0f, 120.0f, &accept);
    FrameMsgSend(frame, kFrameMsgDragOver, reinterpret_cast<intptr_t>(&over), 0);
    EXPECT_EQ(accept, 1);
    EXPECT_EQ(c->hoverMarker, 1u);
    EXPECT_TRUE(FrameHasTooltip(frame)) << "the marker's text";
    // Dropped there: the flag goes to the marker's own position.
    FrameMsgSend(frame, kFrameMsgDrop, reinterpret_cast<intptr_t>(&over), 0);
    EXPECT_EQ(c->armedSlot, kCompassNoSlot);
    // Dropped on the face away from markers: at the point; outside the circle: nowhere.
    c->armedSlot = 0;
    const FrameMouseMsg p = At(-1000.0f, 500.0f);
    const FrameDragMsg inside = drag(p.x, p.y, nullptr);
    FrameMsgSend(frame, kFrameMsgDrop, reinterpret_cast<intptr_t>(&inside), 0);
    c->armedSlot = 0;
    const FrameDragMsg corner = drag(2.0f, 218.0f, nullptr);
    FrameMsgSend(frame, kFrameMsgDrop, reinterpret_cast<intptr_t>(&corner), 0);
    EXPECT_EQ(c->armedSlot, kCompassNoSlot);
    const auto flags = PartyFlags();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].x, 2000.0f);
    EXPECT_EQ(flags[0].y, 0.0f);
    EXPECT_NEAR(flags[1].x, -1000.0f, 0.5f);
    EXPECT_NEAR(flags[1].y, 500.0f, 0.5f);
    // The drag's end clears the hover.
    FrameMsgSend(frame, kFrameMsgDragEnd, reinterpret_cast<intptr_t>(&over), 0);
    EXPECT_EQ(c->hoverMarker, 0u);
    EXPECT_FALSE(FrameHasTooltip(frame));
}

void FakeUnproject(Vector3* out, uint32_t farFlag, float x, float y) { *out = Vector3{x, y, farFlag ? 0.0f : 1000.0f}; }
// Ground left of x = 500 (hit ten times farther out, plane 3), sky beyond.
uint32_t FakeRay(const Vector3& origin, const Vector3&, Vector3* hit, uint32_t* plane) {
    if (origin.x >= 500.0f) return 0;
    *hit = Vector3{origin.x * 10.0f, origin.y * 10.0f, 0.0f};
    *plane = 3;
    return 1;
}

TEST_F(CompassMarkers, AClickInTheWorldPlacesTheArmedFlagOnTheGroundUnderIt) {
    GmWalkLinks links{};
    links.Unproject = &FakeUnproject;
    links.MapQueryRay = &FakeRay;
    GmWalkTestSetLinks(&links);
    Compass* c = reinterpret_cast<Compass*>(FrameRecordOf(frame)->proc.stack[0].instance);
    const auto click = [this](float x, float y) {
        FrameDragMsg d{};
        d.x = x;
        d.y = y;
        uint32_t handled = 99;
        FrameSend(frame, kCompassCtlPlaceAtScreen, reinterpret_cast<intptr_t>(&d), reinterpret_cast<intptr_t>(&handled));
        return handled;
    };
    c->armedSlot = 0;
    EXPECT_EQ(click(100.0f, 200.0f), 1u);
    EXPECT_EQ(c->armedSlot, kCompassNoSlot);
    c->armedSlot = 0;
    EXPECT_EQ(click(600.0f, 10.0f), 1u) << "the sky: handled, nothing placed";
    EXPECT_EQ(c->armedSlot, kCompassNoSlot);
    GmWalkTestSetLinks(nullptr);
    const auto flags = PartyFlags();
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0].x, 1000.0f);
    EXPECT_EQ(flags[0].y, 2000.0f);
    EXPECT_EQ(flags[0].plane, 3u) << "the hit's plane";
}

} // namespace
