// One frame of the in-game view over the demo map (tools/map/demo) with 10 and with 100
// character agents in view around the player's agent at the map's centre: the frame system's
// time tick and frame (the view's pre-render tick, update tick, render and post-processing
// draw) on a renderer whose back end only counts what it receives, the view bound to the
// modules as the program binds it. Reported: the frame's time with 10 and 100 agents (target:
// 100 at most 11x the time of 10); the view's own share, the time inside the view's procedure
// without the map's and the agents' steps and the drawing of the lists (the post-processing
// draw), against a 16.7 ms frame; and the heap calls (malloc,
// calloc, realloc through link-time wrappers) the view's procedure makes outside those steps in
// steady frames once its draw lists have grown, which should be none.
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "App/ClientUi.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapFrame.h"
#include "Evt/EvtApi.h"
#include "Evt/EvtHost.h"
#include "Evt/EvtInternal.h"
#include "Engine/Frames/FrApi.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Game/GmCamTest.h"
#include "Ui/Game/GmView.h"
#include "Ui/Game/GmViewParts.h"
#include "Ui/Game/GmViewTest.h"
#include "Ui/Game/GmViewWindows.h"
#include "bench/AgentView/BenchAvSupport.h"
#include "bench/Map/BenchMapDemo.h"
#include "bench/Model/BenchModelSupport.h"
#include "bench/UiGame/BenchHudState.h"
#include "bench/support/HvBench.h"
#include "Core/PrTest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);

// Heap calls made inside the view's procedure and outside the map's and the agents' steps.
static uint64_t s_viewHeapCalls = 0;
static int s_inView = 0, s_inStep = 0;

static void CountHeapCall() {
    if (s_inView > 0 && s_inStep == 0) ++s_viewHeapCalls;
}
void* __wrap_malloc(size_t size) {
    CountHeapCall();
    return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
    CountHeapCall();
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* block, size_t size) {
    CountHeapCall();
    return __real_realloc(block, size);
}
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr FileId kCharacterFile = 0x5A91;
constexpr uint32_t kIdleBase = 0x33E46F23;
constexpr AgentId kPlayer = 1;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// Time spent in the view's procedure and in the map's and the agents' steps it calls.
double s_viewSeconds = 0, s_stepSeconds = 0;
// The steps by kind: the map's, the agents', the drawing of the lists, the services' pumps (the
// downloader, the text cache, the server connection, the mission service), the other modules'
// steps (walking, the model clock and view, the renderer's end of scene).
enum StepKind { kStepMap, kStepAgents, kStepDraw, kStepServices, kStepOther, kStepKinds };
double s_kindSeconds[kStepKinds] = {};
// What the last frame drew: the map's renders and the agents' models.
uint32_t s_mapRenders = 0, s_agentModels = 0;
GmViewLinks s_program{}; // the links as the program binds them

// Runs one of the program's map or agent steps, timed apart from the view's own work.
template <class F>
void Step(StepKind kind, F f) {
    ++s_inStep;
    const auto t0 = Clock::now();
    f();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s_stepSeconds += seconds;
    s_kindSeconds[kind] += seconds;
    --s_inStep;
}

intptr_t TimedViewProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    ++s_inView;
    const auto t0 = Clock::now();
    const intptr_t r = GmViewProc(msg, wp, lp);
    s_viewSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    --s_inView;
    return r;
}

// The program's links with the map's and the agents' steps timed, and the player's agent the
// bench's own.
GmViewLinks TimedLinks() {
    GmViewLinks t = s_program;
    t.MapUpdate = [](const Vector3& eye, const Vector3& target, float seconds, Vector3* direction) {
        Step(kStepMap, [&] { s_program.MapUpdate(eye, target, seconds, direction); });
    };
    if (s_program.MapAgentEnvironment)
        t.MapAgentEnvironment = [](Array<HGrModel>* agents, float seconds) {
            Step(kStepMap, [&] { s_program.MapAgentEnvironment(agents, seconds); });
        };
    t.MapRender = [](Array<HGrModel>* scene, Array<HGrModel>* extra, float seconds, uint32_t* clear,
                     Color32* colour) {
        ++s_mapRenders;
        Step(kStepMap, [&] { s_program.MapRender(scene, extra, seconds, clear, colour); });
    };
    t.AgentViewUpdate = [](float seconds) { Step(kStepAgents, [&] { s_program.AgentViewUpdate(seconds); }); };
    t.AgentViewRender = [](Array<HGrModel>* list, float seconds, uint32_t* first, uint32_t* count) {
        const uint32_t before = list->Count();
        Step(kStepAgents, [&] { s_program.AgentViewRender(list, seconds, first, count); });
        s_agentModels = list->Count() - before;
    };
    t.PostProcRender = [](Array<HGrModel>* scene, Array<HGrModel>* extra, uint32_t clear, Color32 colour) {
        Step(kStepDraw, [&] { s_program.PostProcRender(scene, extra, clear, colour); });
    };
    if (s_program.DnPump) t.DnPump = [] { Step(kStepServices, [] { s_program.DnPump(); }); };
    if (s_program.TextCacheTick)
        t.TextCacheTick = [](uint32_t ms) { Step(kStepServices, [&] { s_program.TextCacheTick(ms); }); };
    if (s_program.ServerPump) t.ServerPump = [] { Step(kStepServices, [] { s_program.ServerPump(); }); };
    if (s_program.MissionCliTick)
        t.MissionCliTick = [](float seconds) { Step(kStepServices, [&] { s_program.MissionCliTick(seconds); }); };
    if (s_program.WalkUpdate)
        t.WalkUpdate = [](float seconds) { Step(kStepOther, [&] { s_program.WalkUpdate(seconds); }); };
    if (s_program.ModelAdvanceTime)
        t.ModelAdvanceTime = [](float seconds) { Step(kStepOther, [&] { s_program.ModelAdvanceTime(seconds); }); };
    if (s_program.CompositeAdvanceTime)
        t.CompositeAdvanceTime = [](float seconds) {
            Step(kStepOther, [&] { s_program.CompositeAdvanceTime(seconds); });
        };
    if (s_program.ModelViewChanged)
        t.ModelViewChanged = [](const Vector3& eye, const Vector3& direction) {
            Step(kStepOther, [&] { s_program.ModelViewChanged(eye, direction); });
        };
    if (s_program.GrDeviceEndScene)
        t.GrDeviceEndScene = [] { Step(kStepOther, [] { s_program.GrDeviceEndScene(); }); };
    t.CharCliGetControlledAgent = [] { return kPlayer; };
    t.CharCliGetPlayerAgent = [] { return kPlayer; };
    return t;
}

// The demo map and its tower in the scratch archive (once per process).
bool StoreDemo() {
    static const bool stored = BenchMapDemoStore("UiGame", HV_MAP_DEMO_DIR);
    return stored;
}

struct Scene {
    EvtContext* context = nullptr;
    FrameId view = 0;
    Vector3 centre{};
    uint32_t agents = 0; // the agents around the player's (ids kPlayer + 1 on)
};

void Dispatch(Scene& s, uint32_t type, const void* payload, uint32_t size) {
    EvtDispatch(s.context, type, size, payload, 0, 1);
}

// One frame: the time tick and the frame system's frame (the view's four messages within).
void Frame(Scene& s) {
    const uint32_t ms = 17;
    Dispatch(s, kEvtTime, &ms, sizeof ms);
    Dispatch(s, kEvtFrame, nullptr, 0);
}

// The frame system on the counting device, the demo map, `agents` character agents east of the
// player's agent at the centre (where the camera behind it looks), and the view.
bool Open(Scene& s, uint32_t agents) {
    BenchModelInstall();
    // The preferences at their defaults, on a scratch file that is never saved.
    static const std::wstring prefs = [] {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        return std::wstring(temp) + L"HvBenchUiGame-" + std::to_wstring(GetCurrentProcessId()) + L".ini";
    }();
    PrServices services{};
    services.nowMs = [] { return 0u; };
    services.timerAdd = [](uint32_t, float) {};
    services.timerRemove = [](uint32_t) {};
    services.localFile = prefs.c_str();
    PrSetServices(&services);
    PrLoad();
    BenchAvStoreCharacter(kCharacterFile, BenchAvCharacterText(BenchAvSequence(kIdleBase, 100000, 0, 0)));
    if (!StoreDemo()) return false;
    EvtContextParams p{0, nullptr, 0, nullptr, nullptr, nullptr};
    s.context = EvtContextCreate(kEvtFlagInteractive, p);
    EvtHostPropSetCurrent(s.context->prop);
    EvtDrainQueue(s.context, 0);
    FrameSystemStart(BenchModelDevice());
    const uint32_t size[2] = {1024, 768};
    Dispatch(s, kEvtWindowSize, size, sizeof size);
    wchar_t name[kFilePackedNameSize];
    FileIdToName(kBenchDemoMapFile, name);
    if (MapLoad(name, 0, nullptr, nullptr) != 1 || MapIsDefault()) return false;
    Rect rect{};
    MapGetRect(&rect);
    s.centre = Vector3{0.5f * (rect.left + rect.right), 0.5f * (rect.top + rect.bottom), 0.0f};
    AgentWorldInit();
    AgentWorldSetBounds(rect);
    AgentRegisterType(1, &BenchAvTypeProc);
    AvCharBindModule();
    AgentViewInit();
    // The player's agent at the centre facing east; the others on a grid in front of it.
    BenchAvCreateAgent(kPlayer, s.centre.x, s.centre.y, 0, 0, 300);
    AgentViewCreateNpc(kPlayer, 0x20000001);
    const uint32_t columns = 10;
    s.agents = agents;
    for (uint32_t i = 0; i < agents; ++i) {
        const float x = s.centre.x + 150.0f + 60.0f * float(i / columns);
        const float y = s.centre.y - 270.0f + 60.0f * float(i % columns);
        BenchAvCreateAgent(kPlayer + 1 + i, x, y, 0, 0, 300);
        AgentViewCreateNpc(kPlayer + 1 + i, 0x20000001);
    }
    GmCamTestSetLinks(nullptr);
    s_program = GmViewBoundLinks();
    static GmViewLinks timed{};
    timed = TimedLinks();
    GmViewTestSetLinks(&timed);
    const FrameId root = FrIdOf(FrRootRecord());
    s.view = FrameCreate(root, 0x80, 6, &TimedViewProc, 0, L"GmView");
    return s.view != 0;
}

void Close(Scene& s) {
    if (s.view) FrameDestroy(s.view);
    GmViewTestSetLinks(nullptr);
    GmCamReset();
    AgentViewShutdown();
    CharAnimCacheShutdown();
    AgentViewModulesReset();
    AgentWorldClear(1);
    MapUnload();
    FrameSystemStop();
    GrTransShutdown();
    PrUnload();
    PrSetServices(nullptr);
    EvtHostPropSetCurrent(s.context->prop);
    EvtContextDestroy(s.context);
    EvtHostPropSetCurrent(nullptr);
    s = Scene{};
}

struct Figures {
    double frame = 0;      // the best whole frame
    double own = 0;        // the view's own share of that frame
    double kinds[kStepKinds] = {}; // the steps of that frame by kind
    uint64_t heapCalls = 0; // the view's own heap calls over the steady frames
    uint32_t frames = 0;
    uint32_t mapRenders = 0;  // the map's renders in the measured frames
    uint32_t agentModels = 0; // the agents' models of the last frame
    uint64_t draws = 0;       // draw records the back end received in the last frame
    uint32_t tags = 0;        // name tags shown after the last frame
    BenchHudCounts state{};   // what the prepare hook built (the HUD cases)
};

// Draw records (draw batches' sub-records, codes 22 to 25) the counting back end received.
uint64_t s_drawRecords = 0;
uint32_t CountingDraws(uint32_t device, uint32_t byteCount, const void* records) {
    const auto* at = static_cast<const uint8_t*>(records);
    for (uint32_t pos = 0; pos + 8 <= byteCount;) {
        uint32_t size = 0, code = 0;
        std::memcpy(&size, at + pos, 4);
        std::memcpy(&code, at + pos + 4, 4);
        if (code >= 22 && code <= 25) ++s_drawRecords;
        if (size < 8) break;
        pos += size;
    }
    return BenchModelCountingBackEnd(device, byteCount, records);
}
BenchHudCounts s_lastState{};

// Called once the scene is open, before the warm-up (the HUD's shown or hidden state).
using SceneHook = void (*)(Scene& s);

Figures Measure(uint32_t agents, SceneHook prepare = nullptr) {
    Figures f;
    Scene s;
    if (!Open(s, agents)) {
        HvBenchReport("UiGameView", "the demo map or the view could not be set up");
        Close(s);
        return f;
    }
    if (prepare) prepare(s);
    // Warm-up: the camera settles, the models load and the draw lists grow.
    for (uint32_t i = 0; i < HvBenchPick(120u, 10u); ++i) Frame(s);
    f.frames = HvBenchPick(200u, 5u);
    f.frame = 1e9;
    s_viewHeapCalls = 0;
    s_mapRenders = 0;
    for (uint32_t i = 0; i < f.frames; ++i) {
        s_viewSeconds = s_stepSeconds = 0;
        for (double& k : s_kindSeconds) k = 0;
        const auto t0 = Clock::now();
        Frame(s);
        const double whole = std::chrono::duration<double>(Clock::now() - t0).count();
        if (whole < f.frame) {
            f.frame = whole;
            f.own = s_viewSeconds - s_stepSeconds;
            for (uint32_t k = 0; k < kStepKinds; ++k) f.kinds[k] = s_kindSeconds[k];
        }
    }
    f.heapCalls = s_viewHeapCalls;
    f.mapRenders = s_mapRenders;
    f.agentModels = s_agentModels;
    // One more frame with the draw records counted.
    GrDdiSetBackEnd(GrBackEndStub, &CountingDraws);
    s_drawRecords = 0;
    Frame(s);
    f.draws = s_drawRecords;
    BenchModelRestore();
    f.tags = BenchHudTagsShown(s.view, kPlayer + 1, s.agents);
    f.state = s_lastState;
    Close(s);
    return f;
}

} // namespace

HV_BENCH(UiGameView, 1) {
    const Figures ten = Measure(10), hundred = Measure(100);
    const double ratio = ten.frame > 0 ? hundred.frame / ten.frame : 0;
    const double budget = 1.0 / 60.0;
    HvBenchReport("UiGameView", "frames drawn with the map: %u of %u and %u of %u; agent models drawn: %u and %u",
                  ten.mapRenders, ten.frames, hundred.mapRenders, hundred.frames, ten.agentModels,
                  hundred.agentModels);
    HvBenchReport("UiGameView",
                  "one view frame: 10 agents %.3f ms, 100 agents %.3f ms = %.2fx (target <= 11x for 10x the agents)",
                  ten.frame * 1e3, hundred.frame * 1e3, ratio);
    for (const Figures* f : {&ten, &hundred})
        HvBenchReport("UiGameView",
                      "%u agents: map %.3f ms, agents %.3f ms, drawing the lists %.3f ms, services' pumps %.3f ms, "
                      "other modules %.3f ms, the view's own %.3f ms",
                      f == &ten ? 10u : 100u, f->kinds[kStepMap] * 1e3, f->kinds[kStepAgents] * 1e3,
                      f->kinds[kStepDraw] * 1e3, f->kinds[kStepServices] * 1e3, f->kinds[kStepOther] * 1e3,
                      f->own * 1e3);
    HvBenchReport("UiGameView",
                  "the view's own share (without map and agent steps): %.3f ms with 10 agents, %.3f ms with 100 = "
                  "%.4f of a 16.7 ms frame",
                  ten.own * 1e3, hundred.own * 1e3, hundred.own / budget);
    HvBenchReport("UiGameView", "heap calls of the view's own work in steady frames: %llu in %u frames (target 0)",
                  static_cast<unsigned long long>(ten.heapCalls + hundred.heapCalls), ten.frames + hundred.frames);
    HvBenchAtMost("UiGameView", "100 agents against 10", ratio, 11.0);
    HvBenchAtMost("UiGameView", "view heap calls per steady frame",
                  double(ten.heapCalls + hundred.heapCalls) / double(std::max(1u, ten.frames + hundred.frames)), 0.0);
    return 110;
}

// ---- Every HUD element open --------------------------------------------------------------------

namespace {

// The view's HUD children: the player's placement table (the elements the view places and
// shows in a game).
std::vector<uint32_t> HudChildren() {
    uint32_t count = 0;
    const GmHudPlacement* table = GmViewHudPlacements(0, &count);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(table[i].childId);
    return ids;
}

// The HUD children the view made (of the table's) when last shown or hidden.
uint32_t s_hudMade = 0;

void ShowHud(Scene& s, int shown) {
    s_hudMade = 0;
    for (uint32_t id : HudChildren())
        if (const FrameId f = FrameGetChild(s.view, id)) {
            FrameShow(f, shown);
            ++s_hudMade;
        }
}
// The HUD's state (the player, party, chat, quests, the agents around by name with their tags),
// then the HUD shown or hidden.
void HudState(Scene& s) { s_lastState = BenchHudStateBuild(s.view, kPlayer, kPlayer + 1, s.agents); }
void HudShown(Scene& s) {
    HudState(s);
    ShowHud(s, 1);
}
void HudHidden(Scene& s) {
    HudState(s);
    ShowHud(s, 0);
}

// The client's bindings for the length of the case: the view makes the program's HUD parts.
// The part table comes back as it was, so that the other cases' views stay bare.
class PartsBound {
public:
    PartsBound() {
        for (uint32_t i = 0; i < kGmViewPartCount; ++i) m_parts[i] = GmViewPartIsSet(i) ? GmViewGetPartProc(i) : nullptr;
        ClientUiBind();
    }
    ~PartsBound() {
        for (uint32_t i = 0; i < kGmViewPartCount; ++i) GmViewSetPartProc(i, m_parts[i]);
    }
    PartsBound(const PartsBound&) = delete;
    PartsBound& operator=(const PartsBound&) = delete;

private:
    std::array<FrameProc, kGmViewPartCount> m_parts{};
};

} // namespace

// The view's frame with every HUD element of the player's placement table shown over the HUD's
// state (BenchHudState.h: the player's skills and effects, a party of four, chat lines, quests,
// the agents around known by name), with 10 and 100 agents around the player, each with its
// name tag, beside the same frame with the HUD hidden; the program's HUD parts on the counting
// back end. Reported with it: the records the state took, the name tags made and shown, and the
// draw records one frame hands the back end.
HV_BENCH(HudEverythingOpen, 1) {
    const PartsBound bound;
    const Figures tenShown = Measure(10, &HudShown), hundredShown = Measure(100, &HudShown);
    const uint32_t made = s_hudMade;
    const Figures tenHidden = Measure(10, &HudHidden), hundredHidden = Measure(100, &HudHidden);
    const double budget = 1.0 / 60.0;
    const double ratio = tenShown.frame > 0 ? hundredShown.frame / tenShown.frame : 0;
    HvBenchReport("HudEverythingOpen", "HUD elements the view made and showed: %u of %zu", made, HudChildren().size());
    for (const Figures* f : {&tenShown, &hundredShown})
        HvBenchReport("HudEverythingOpen",
                      "%u agents: state records taken %u, refused %u, misfit values %u; name tags made %u, shown after "
                      "the frames %u",
                      f == &tenShown ? 10u : 100u, f->state.delivered, f->state.refused, f->state.faults, f->state.tags,
                      f->tags);
    HvBenchReport("HudEverythingOpen",
                  "draw records of one frame: HUD shown %llu and %llu, HUD hidden %llu and %llu (10 and 100 agents)",
                  static_cast<unsigned long long>(tenShown.draws), static_cast<unsigned long long>(hundredShown.draws),
                  static_cast<unsigned long long>(tenHidden.draws), static_cast<unsigned long long>(hundredHidden.draws));
    HvBenchReport("HudEverythingOpen",
                  "one view frame, HUD shown: 10 agents %.3f ms, 100 agents %.3f ms = %.2fx (target <= 11x for 10x the agents)",
                  tenShown.frame * 1e3, hundredShown.frame * 1e3, ratio);
    HvBenchReport("HudEverythingOpen", "one view frame, HUD hidden: 10 agents %.3f ms, 100 agents %.3f ms",
                  tenHidden.frame * 1e3, hundredHidden.frame * 1e3);
    HvBenchReport("HudEverythingOpen",
                  "100 agents with the HUD shown: %.3f ms = %.3f of a 16.7 ms frame (target <= 0.25); the HUD's "
                  "share %.3f ms",
                  hundredShown.frame * 1e3, hundredShown.frame / budget, (hundredShown.frame - hundredHidden.frame) * 1e3);
    HvBenchAtMost("HudEverythingOpen", "100 agents against 10, HUD shown", ratio, 11.0);
    HvBenchAtMost("HudEverythingOpen", "share of a 16.7 ms frame at 100 agents, HUD shown", hundredShown.frame / budget, 0.25);
    return 220;
}
