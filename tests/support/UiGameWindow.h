// Window tests of the in-game view and its windows: one fixture for every test that needs the
// world on screen.
//
// UiGameWindowFixture is the UI harness (tests/support/UiHarness.h) on a Direct3D 9 window of
// kUiGameWindowWidth x kUiGameWindowHeight pixels (as many UI units), with:
//   - the demo map's archive (scripts/map-demo.sh: map 0x4D00 with its ground, water and shore
//     textures and its tower) copied into the harness's archive. The CTest fixture HvUiGameDemo
//     builds it as build/tests/uigame-demo.dat before the window tests run; a test program of
//     another folder of build/tests finds it there as well (UiGameDemoArchivePath);
//   - a player character in the archive, made in the cps and model tools' languages: composite
//     data for profession 1, race 0, sex 0 whose four body parts (standing crosses 40 wide and
//     100 high) are one solid colour, kUiGamePlayerColour, which no ground texture of the demo
//     holds;
//   - preferences on a file of the test's own;
//   - the engine bound as the program binds it (ClientBindEngine: the map's sounds and models,
//     the agents' map queries) and sound started on the null device;
//   - the connection client keyed to a loopback game server (ConnectGame: a GamePeer with its
//     opening, as SvcPeerFixture runs it), so that requests leave through the real connection;
//   - back-buffer probes: Shot() draws the frame system's frame (layout, the pre-draw broadcast,
//     content, render cache) and reads the back buffer; UiGamePicture answers pixels and colour
//     tests, Pixels() a frame's rectangle in pixels. With HV_DEBUG_SHOTS naming a folder, every picture read is also written there as
//     shotN.ppm (for looking at a failing probe).
//
//   LoadDemoMap()                 loads map 0x4D00 into the current context (the map's own path)
//   StartAgents() / AddPlayer(id, at)   the agent world and view, and an agent at `at` drawn as
//                                 the player composite, without the services
//   BindClientUi() / CreateGame() the UI bound as the program binds it, and the "Game" frame
//   EnterDemoMap(...)             the services' map entry of the demo map (the "Game" frame
//                                 loads it)
//   AnnouncePlayer(...)           the player's record, agent, control and readiness as the
//                                 server announces them (the "Game" frame makes the view)
//   ConnectGame(steps)            the loopback game server running its opening, then `steps`
//   Pump(condition)               hands posted events to the frames and flushes messages (bounded)
//   AdvanceLive(seconds)          Advance with the server's clock ticking along (time messages)
//
// Test threads only.
#pragma once

#include "Engine/Gr/GrTest.h"
#include "tests/Dx9/Dx9StackSupport.h"
#include "tests/support/HvFiles.h"
#include "tests/support/ClientUiBinding.h"
#include "tests/support/HvTempDir.h"
#include "tests/support/UiHarness.h"

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "App/ClientBind.h"
#include "App/ClientEvents.h"
#include "App/ClientSvc.h"
#include "App/ClientUi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Mission/MsCliGame.h"
#include "Client/Svc/Char/CharData.h"
#include "Client/Svc/SvcTest.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Composite/CpsApi.h"
#include "Engine/Composite/CpsBase.h"
#include "Engine/Composite/CpsCache.h"
#include "Engine/Composite/CpsComponent.h"
#include "Engine/Composite/CpsData.h"
#include "Engine/Composite/CpsPlayer.h"
#include "Engine/Composite/CpsTest.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Img/ImgFmt.h"
#include "Engine/Img/ImgMem.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Engine/Map/MapSeams.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTest.h"
#include "Engine/Snd/SndApi.h"
#include "Exe/ExeAddr.h"
#include "Engine/Frames/FrInternal.h"
#include "Net/Gc/Gc.h"
#include "Net/Gc/GcGame.h"
#include "Net/Msg/Msg.h"
#include "Ui/UiGame.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiScreens.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/Composite/window/CpsWindowContent.h"
#include "tests/Net/GcOpening.h"
#include "tests/UiAccount/UiAccountSupport.h"
#include "tests/peers/GamePeer.h"
#include "tools/cps/CpsText.h"
#include "tools/mdl/MdlText.h"

#include <gtest/gtest.h>

// Last: the platform's headers (through the services' kit) declare a function of the frame
// rectangle's name.
#include "tests/Svc/SvcKit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t kUiGameWindowWidth = 320, kUiGameWindowHeight = 240;
constexpr FileId kUiGameDemoMap = 0x4D00;
// The ids the demo script stores (the map, the tower, the shore, sand, grass, rock and water).
constexpr FileId kUiGameDemoFirst = 0x4D00, kUiGameDemoLast = 0x4D0F;
// The player character's body colour: pure red, far from the demo's sand, grass, rock and water.
constexpr uint32_t kUiGamePlayerColour = 0xFFFF0000u;

// The demo archive the CTest fixture HvUiGameDemo writes: build/tests/uigame-demo.dat, one
// folder above every test program's own (their working folder).
inline const wchar_t* UiGameDemoArchivePath() { return L"..\\uigame-demo.dat"; }

// A back-buffer picture: ARGB pixels, rows top-down.
struct UiGamePicture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x] & 0xFFFFFFu; }
    static uint32_t Channel(uint32_t c, uint32_t shift) { return c >> shift & 0xFF; }
    // A lit pixel of the player's colour: red strong, green and blue well below it.
    static bool ShowsPlayer(uint32_t pixel) {
        const uint32_t r = Channel(pixel, 16), g = Channel(pixel, 8), b = Channel(pixel, 0);
        return r >= 96 && g * 2 < r && b * 2 < r;
    }
    // The pixels for which the test holds, within a rectangle (right and bottom excluded).
    template <class F>
    uint32_t Count(uint32_t x1, uint32_t y1, uint32_t x2, uint32_t y2, F test) const {
        uint32_t n = 0;
        for (uint32_t y = y1; y < y2 && y < height; ++y)
            for (uint32_t x = x1; x < x2 && x < width; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
    // The centre of the pixels for which the test holds; false when none does.
    template <class F>
    bool Centre(F test, float* cx, float* cy, uint32_t* count = nullptr) const {
        double sx = 0, sy = 0;
        uint32_t n = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (test(At(x, y))) {
                    sx += x;
                    sy += y;
                    ++n;
                }
        if (count) *count = n;
        if (!n) return false;
        *cx = float(sx / n);
        *cy = float(sy / n);
        return true;
    }
};

namespace uigamewindow {

// The composite texture (blit id 1) holds each body part in its own 64 x 64 rectangle.
constexpr uint32_t kArmour = 1;
constexpr ImgRect kRects[] = {{0, 0, 64, 64}, {64, 0, 128, 64}, {128, 0, 192, 64}, {192, 0, 256, 64}};

inline uint32_t OwnedRects(uint32_t, uint32_t, uint32_t blitId, uint32_t component, ImgRect* out, uint32_t max) {
    if (blitId != kArmour || component < 3 || component > 6 || max == 0) return 0;
    out[0] = kRects[component - 3];
    return 1;
}

// A standing cross (both faces) 40 wide and 100 high, textured from the armour rectangle.
inline std::string Piece(const ImgRect& rect) {
    char uv[160];
    const float l = rect.left / 512.0f, t = rect.top / 512.0f, r = rect.right / 512.0f, b = rect.bottom / 512.0f;
    std::snprintf(uv, sizeof uv, " %g %g  %g %g  %g %g  %g %g", l, b, r, b, r, t, l, t);
    const std::string positions = " 0 -20 0  0 20 0  0 20 -100  0 -20 -100  -20 0 0  20 0 0  20 0 -100  -20 0 -100";
    return cpswindow::ArmourPiece(positions, std::string(uv) + uv,
                                  " 0 1 2  0 2 3  0 2 1  0 3 2  4 5 6  4 6 7  4 6 5  4 7 6", 8);
}

// An agent view that draws its model (the player composite).
class CModelView : public CAgentView {
public:
    explicit CModelView(AgentId id) : CAgentView(id, kAgentViewGadget) {}
    uint32_t Draw(bool, float elapsed, Array<HGrModel>* list) override {
        if (model == HModel::None) return 0;
        m_rendered.Truncate(0);
        ModelRender(model, &m_rendered, elapsed, 0);
        for (HGrModel m : m_rendered)
            list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
        flags |= kAvFlagDrawn;
        return m_rendered.Count() != 0;
    }

private:
    Array<HGrModel> m_rendered;
};

} // namespace uigamewindow

class UiGameWindowFixture : public Dx9StackWindow<UiHarness, kUiGameWindowWidth, kUiGameWindowHeight> {
public:
    static constexpr uint32_t kWidth = kUiGameWindowWidth, kHeight = kUiGameWindowHeight;

    static void SetUpTestSuite() {
        // The connection client on the event loop, as the program binds it at start-up.
        ClientEventsBind();
        nettest::GcGatherSystemInfoBeforePeers();
    }
    void SetUp() override {
        // The services, the agents and the engine bound as the program binds them, before the
        // harness makes its context (the character service registers its agent type then).
        ASSERT_TRUE(ClientSvcBind());
        ClientSvcBindAgents();
        ClientBindEngine();
        AgentWorldInit();
        UiHarness::SetUp();
        if (HasFatalFailure()) return;
        SvcTestRegisterTablesAgain();
        if (!svctest::SvcInRow(kAgentMsgCreate)) AgentMsgRegister();
        GcGameSetConnectionProc(&AgentSetConnection);
        ModelSetKeepCache(1);
        SndSetDeviceType(kSndDeviceNone);
        SndInit(1);
        CopyDemoArchive();
        if (HasFatalFailure()) return;
        StorePlayer();
    }
    void TearDown() override {
        if (m_gameFrame && FrameIsValid(m_gameFrame)) FrameDestroy(m_gameFrame);
        m_gameFrame = 0;
        // Every frame goes before the engine below it: a frame's models hold the engine's
        // records (the doll's figure holds the model cache's animation records), and the
        // figure's release after the cache was emptied wrote into freed records.
        FrameSystemStop();
        SvcGameStop();
        GcShutdown();
        if (MapIsLoaded()) {
            AgentViewShutdown();
            MapUnload();
        }
        for (HCompositePlayer& p : m_players)
            if (p != HCompositePlayer::None) HandleClose(reinterpret_cast<HandleRecord*>(p));
        m_players.clear();
        CompositeCacheClear();
        CompositeDataFree();
        CompositeSetRectsProc(nullptr);
        AgentWorldClear(1);
        SndShutdown();
        ModelSetKeepCache(0);
        // A model alive here holds cache records, and emptying the cache would free them under it.
        EXPECT_EQ(ModelLiveCount(), 0u) << "a model outlived the frames, the agents and the map";
        ModelCacheEmpty();
        m_binding.reset(); // the tables as they were before the binding, the hooks cleared
        UiHarness::TearDown();
        GcGameSetConnectionProc(nullptr);
        // The agents' rows go; the services' own come back, and the tables answer as absent.
        MsgChannelUnregister(kMsgProtocolGame, 0);
        SvcTestRegisterTablesAgain();
        SvcTestInstallAbsent();
        AgentSetClientCalls(nullptr);
        AgentSetMapCalls(nullptr);
        MapSetSoundCalls(nullptr);
        MapSetModelCalls(nullptr);
    }

    // ---- The road into the world ------------------------------------------------------------
    // The UI bound as the program binds it (the "Game" frame's neighbours and screens), the
    // pre-game scene left out.
    void BindClientUi() {
        m_binding.emplace();
        UiScreenProcSet(kUiScreenPreGame, &UiScreenPlaceholderProc);
    }
    // The "Game" frame under the harness's parent, over the whole screen, with the view's form
    // as the world's art (tests/world/LoginArt.txt) gives it: the compass in the top-right corner.
    FrameId CreateGame() {
        LoadViewForm();
        m_gameFrame = CreateAt(&UiGameProc, FrameGetFrameRect(root), 0, 2, 0, L"Game");
        return m_gameFrame;
    }
    FrameId Game() const { return m_gameFrame; }
    // The view's form of the world's art: the compass 170 x 187 units, 8 from the top and right.
    // A program may add lines (more children of the view, then forms of its own) by calling it
    // before CreateGame.
    static void LoadViewForm(const wchar_t* more = nullptr) {
        // Forms only grow: once per process.
        static bool loaded = false;
        if (loaded) return;
        HvTempDir dir;
        const std::wstring path = dir.Path(L"forms.txt");
        const std::wstring text = L"[GmView]\r\nDefSize=1024,768\r\nCompass=846,8,170,187,RT\r\n" + std::wstring(more ? more : L"");
        std::string bytes = "\xFF\xFE"; // UTF-16, little-endian
        for (wchar_t c : text) bytes += {char(c & 0xFF), char((c >> 8) & 0xFF)};
        ASSERT_TRUE(HvWriteFile(path, bytes));
        ASSERT_NE(FrameFormLoad(path.c_str()), 0u);
        loaded = true;
    }
    // The services' map entry (message 422) of the demo map for player `player` at (x, y) of
    // mission map `map`: the mission service stores the instance and hands the "Game" frame
    // the map-load notification, which loads the map and starts the agent world and view.
    void EnterDemoMap(uint32_t player, uint32_t map, float x, float y, uint32_t headingByte = 0) {
        std::string time(8, '\0');
        EXPECT_EQ(svctest::SvcMsg(422).U(player).U(map).U(0).U(3).U(2).U(0).U(kUiGameDemoMap).F(x).F(y).U(0)
                      .U(headingByte).U(0).Str(L"Aldra Fenn").Bytes(time).Deliver(),
                  1);
        ASSERT_EQ(MapIsLoaded(), 1u) << "the demo map was not loaded";
        ReadMapRect();
    }
    // The player's own character as the server announces it: the player record (message 89)
    // with the look of the fixture's composite, the agent (33, a player's identity) at (x, y)
    // facing along `facing`,
    // drawn by the character view the character service makes for it, then control (35 with
    // bit 1) and readiness (172), which the character service reports as the player's agent
    // being ready.
    void AnnouncePlayer(uint32_t player, AgentId agent, float x, float y, Vector2 facing = {1.0f, 0.0f}) {
        const uint32_t appearance = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) |
                                    CharDataPackAppearanceField(6, 0);
        EXPECT_EQ(svctest::SvcMsg(89).U(player).U(agent).U(appearance).U(0).U(0).U(0).Str(L"Aldra Fenn").Deliver(), 1);
        agtest::Create c;
        c.id = agent;
        c.definition = kCharCliPlayerIdentity + player;
        c.x = x;
        c.y = y;
        c.dirX = facing.x;
        c.dirY = facing.y;
        ASSERT_EQ(agtest::Deliver(c.Record()), 1);
        AgentNotifyFlush();
        ASSERT_EQ(svctest::SvcMsg(kAgentMsgValue).U(agent).U(1).Deliver(), 1);
        ASSERT_EQ(svctest::SvcMsg(kCharMsgOwnReady).Deliver(), 1);
    }

    // ---- The map --------------------------------------------------------------------------
    static std::wstring DemoMapName() {
        wchar_t name[kFilePackedNameSize];
        FileIdToName(kUiGameDemoMap, name);
        return name;
    }
    // Loads the demo map into the current context as the "Game" frame's neighbour does.
    void LoadDemoMap() {
        ASSERT_EQ(MapLoad(DemoMapName().c_str(), 0, nullptr, nullptr), 1u);
        ASSERT_EQ(MapIsDefault(), 0u);
        MapGetRect(&mapRect);
        mapCentre = Vector3{0.5f * (mapRect.left + mapRect.right), 0.5f * (mapRect.top + mapRect.bottom), 0.0f};
    }
    // The map's rectangle and centre once it is loaded (by LoadDemoMap or the "Game" frame).
    void ReadMapRect() {
        MapGetRect(&mapRect);
        mapCentre = Vector3{0.5f * (mapRect.left + mapRect.right), 0.5f * (mapRect.top + mapRect.bottom), 0.0f};
    }
    // The agent world and the agent view, as the "Game" frame starts them for a map, with the
    // agents' own type procedure for agents the test delivers.
    void StartAgents() {
        AgentWorldInit();
        AgentWorldSetBounds(mapRect);
        AgentRegisterType(1, &agtest::TypeProc);
        AgentViewInit();
    }

    // ---- The player character --------------------------------------------------------------
    // An agent at `at` (x, y; its height follows the ground), facing east, drawn as the player
    // composite in kUiGamePlayerColour.
    void AddPlayer(AgentId id, const Vector3& at) {
        agtest::Create c;
        c.id = id;
        c.x = at.x;
        c.y = at.y;
        ASSERT_EQ(agtest::Deliver(c.Record()), 1);
        auto* v = new uigamewindow::CModelView(id);
        ASSERT_EQ(AgentViewAdd(v), 1u);
        HModel m = HModel::None;
        float scale = 0.0f;
        const uint32_t appearance = CharDataPackAppearanceField(3, 1) | CharDataPackAppearanceField(4, 0) |
                                    CharDataPackAppearanceField(6, 0);
        const HCompositePlayer player = CompositePlayerCreate(0, 0, appearance, v->position, &m, &scale);
        ASSERT_NE(player, HCompositePlayer::None);
        ASSERT_NE(m, HModel::None);
        m_players.push_back(player);
        SettleAndBuild(player);
        v->AttachModel(m);
        HandleClose(reinterpret_cast<HandleRecord*>(m));
        AgentViewUpdate(0.016f);
    }

    // ---- The game server -------------------------------------------------------------------
    // Starts the client against a loopback game server that runs its opening and then `steps`,
    // asks for the game connection and waits until it is keyed (bounded).
    bool ConnectGame(const std::vector<AuthPeerStep>& steps = {}) {
        std::vector<AuthPeerStep> all = GamePeer::Opening();
        all.insert(all.end(), steps.begin(), steps.end());
        if (!idlePeer.Listen() || !gamePeer.Listen()) return false;
        idlePeer.Run({{AuthPeerStep::Accept}});
        gamePeer.Run(all);
        const std::wstring server = L"127.0.0.1:" + std::to_wstring(idlePeer.Port());
        GcSetStartOptions({server.c_str(), false, nullptr});
        if (GcInitialize(gamePeer.Port()) != 1) return false;
        SvcTestRegisterTablesAgain();
        ExeSockAddr address{};
        if (!ExeAddrParse(&address, L"127.0.0.1", 1)) return false;
        GcConnectGame(1, 2, &address, 3, 4, 5);
        return Pump([] {
            MsgConn* c = GcGetGameConnection();
            return c && MsgConnGetState(c) == kMsgStateKeyed;
        });
    }
    // Hands posted events to the frames and flushes the client's messages until the condition
    // holds (bounded: the peers answer on threads of their own).
    template <class F>
    bool Pump(F condition, uint32_t ms = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            EvtDrainQueue(m_context, 0);
            GcFlushMessages();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Time passing with a live server: before each tick the server's time message (31) moves
    // the agents' server clock by the tick, as a game server's steady messages do. (Without
    // them the display timeline slows to a stop 1.25 s after the last one, as it does when the
    // server lags.)
    void AdvanceLive(float seconds, float tick = 0.05f) {
        while (seconds > 1e-6f) {
            const float s = std::min(seconds, tick);
            EXPECT_EQ(svctest::SvcMsg(kAgentMsgTimeDelta).U(uint32_t(s * 1000.0f + 0.5f)).Deliver(), 1);
            Step(s);
            seconds -= s;
        }
    }
    // What the game server received of a client message: its code word carries bit 15.
    static GamePeerMessage Sent(uint16_t code) { return GamePeerMessage(uint16_t(code | 0x8000)); }

    // ---- Pictures --------------------------------------------------------------------------
    // A frame's rectangle in pixels (UI rectangles are y-up), right and bottom excluded.
    void Pixels(FrameId f, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
        FrameLayoutPass();
        const struct FrameRect r = FrameGetFrameRect(f), screen = FrameGetFrameRect(root);
        const float sx = kWidth / (screen.x2 - screen.x1), sy = kHeight / (screen.y2 - screen.y1);
        *x1 = uint32_t(r.x1 * sx);
        *x2 = uint32_t(r.x2 * sx);
        *y1 = kHeight - uint32_t(r.y2 * sy);
        *y2 = kHeight - uint32_t(r.y1 * sy);
    }
    // The frame system's frame as it draws one (layout, the pre-draw broadcast in which the 3-D
    // view renders, content, the render cache with every frame's drawing) read back from the
    // back buffer.
    UiGamePicture Shot(float seconds = 0.016f) {
        FrameLayoutPass();
        float step = seconds;
        FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
        FrameContentPass(seconds);
        FrameCacheDraw(seconds);
        return Capture();
    }
    // Reads the back buffer of what was drawn since the last frame, and ends the frame.
    UiGamePicture Capture() {
        UiGamePicture p;
        p.width = kWidth;
        p.height = kHeight;
        p.pixels.assign(kWidth * kHeight, 0x12345678u);
        const uint32_t size[2] = {kWidth, kHeight};
        GrDeviceCaptureBackBuffer(device, uint32_t(ImgFormat::Argb8888), size, p.pixels.data());
        GrDeviceEndFrame(device);
        if (const char* dir = std::getenv("HV_DEBUG_SHOTS")) {
            static int n = 0;
            const std::string path = std::string(dir) + "/shot" + std::to_string(n++) + ".ppm";
            std::FILE* f = std::fopen(path.c_str(), "wb");
            std::fprintf(f, "P6 %u %u 255\n", p.width, p.height);
            for (uint32_t y = 0; y < p.height; ++y)
                for (uint32_t x = 0; x < p.width; ++x) {
                    const uint32_t c = p.At(x, y);
                    const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
                    std::fwrite(rgb, 1, 3, f);
                }
            std::fclose(f);
        }
        return p;
    }

    // ---- Content ---------------------------------------------------------------------------
    void StoreFile(FileId id, uint32_t stream, const std::vector<uint8_t>& bytes) {
        int err = -1;
        HFile f = FileOpenArchiveFile(HArchive::None, id, stream, kFileAccessWrite, &err);
        ASSERT_NE(f, HFile::None) << id;
        EXPECT_EQ(FileWriteAll(f, bytes.data(), uint32_t(bytes.size())), 1);
        HandleClose(f);
    }
    // Stores a picture file (TGA) of one colour under the file id (in a stream of it: a model
    // file keeps its item picture in stream 1).
    void StoreSolidImage(FileId id, ImgSize size, uint32_t argb, uint32_t stream = 0) {
        ImgMipChain* image = GrImageCreate(ImgFormat::Argb8888, size, 1, nullptr);
        auto* p = reinterpret_cast<uint32_t*>(ImgMemLevels(image)[0]);
        for (uint32_t i = 0; i < size.width * size.height; ++i) p[i] = argb;
        ImgBytes bytes;
        EXPECT_EQ(GrImageSaveMemory(&bytes, L"tga", image, nullptr, ImgFormat::Argb8888, size, 1), 1u);
        GrImageFree(image);
        StoreFile(id, stream, std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Count()));
    }
    // Stores a model file from its description in the model tool's language, expanded.
    void StoreModel(FileId id, const std::string& text) {
        MdlDescription d;
        std::string error;
        ASSERT_TRUE(MdlParse(text, &d, &error)) << error;
        const MdlBytes file = MdlBuildDescription(d);
        StoreFile(id, MDL_STREAM_STORED_MODEL, std::vector<uint8_t>(file.begin(), file.end()));
        EXPECT_EQ(MdlBloat(id, uint32_t(file.size()), file.data(), nullptr), kMdlBloatDone);
    }

    Rect mapRect{};
    Vector3 mapCentre{};
    AuthPeer idlePeer;
    GamePeer gamePeer;

    static constexpr uint32_t kAgentMsgTimeDelta = 31, kAgentMsgCreate = 33, kAgentMsgValue = 35, kCharMsgOwnReady = 172;

private:
    // The demo script's files, copied from its archive into the harness's.
    void CopyDemoArchive() {
        int err = -1;
        // Read-only and shared: the harnesses of several child processes read it at once.
        const HArchive demo =
            FileOpenArchive(UiGameDemoArchivePath(), kFileAccessRead | kFileAccessReadShared, &err, nullptr);
        ASSERT_NE(demo, HArchive::None) << "the demo archive build/tests/uigame-demo.dat is missing: the CTest "
                                           "fixture HvUiGameDemo writes it with scripts/map-demo.sh";
        uint32_t copied = 0;
        for (FileId id = kUiGameDemoFirst; id <= kUiGameDemoLast; ++id) {
            if (!FileExistsId(demo, id, 0)) continue;
            HFile in = FileOpenArchiveFile(demo, id, 0, kFileAccessRead, &err);
            ASSERT_NE(in, HFile::None) << id;
            uint32_t size = 0;
            const void* data = FileReadAll(in, &size);
            ASSERT_NE(data, nullptr) << id;
            const auto* bytes = static_cast<const uint8_t*>(data);
            StoreFile(id, 0, std::vector<uint8_t>(bytes, bytes + size));
            FileReleaseData(in, data);
            HandleClose(in);
            ++copied;
        }
        HandleClose(demo);
        ASSERT_GE(copied, 7u) << "the demo archive lacks files";
    }
    // The composite data, the skeleton, the four body parts and their textures of one colour.
    void StorePlayer() {
        CompositeSetRectsProc(&uigamewindow::OwnedRects);
        CpsDescription d;
        std::string error;
        ASSERT_TRUE(CpsParse(cpswindow::kData, &d, &error)) << error;
        StoreFile(kCompositeDataFileId, 0, CpsEncode(d));
        CompositeDataLoad(kCompositeDataFileId);
        StoreModel(520, cpswindow::kSkeleton);
        for (uint32_t c = 0; c < 4; ++c) {
            StoreModel(530 + 10 * c, uigamewindow::Piece(uigamewindow::kRects[c]));
            StoreSolidImage(730 + 10 * c, {64, 64}, kUiGamePlayerColour);
        }
    }
    // Loads the component textures and rebuilds the composite, as frames in the game do.
    static void SettleAndBuild(HCompositePlayer player) {
        const CICompositePlayer* p = static_cast<const CICompositePlayer*>(
            HandleGetObject(reinterpret_cast<HandleRecord*>(player), HandleTagCompositePlayer));
        ASSERT_NE(p, nullptr);
        for (uint32_t c = 0; c < kCompositeComponents; ++c)
            for (uint32_t i = 0; i < 4; ++i)
                if (p->Body(c).Texture(i) != HGrTexture::None) {
                    uint32_t w = 0, h = 0, n = 0, flags = 0;
                    DdiTextureDescribe(GrTextureGetId(p->Body(c).Texture(i)), &w, &h, &n, &flags);
                }
        CompositeUpdate();
    }

    PrefsOnTempFile m_prefs; // the preferences on a file of the test's own
    std::vector<HCompositePlayer> m_players;
    FrameId m_gameFrame = 0;
    std::optional<ClientUiBinding> m_binding;
};
