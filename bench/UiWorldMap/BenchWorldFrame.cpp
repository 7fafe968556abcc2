// The world map frame with its location labels: UpdateTags plus one frame (tick, layout,
// content and drawing by the frame toolkit on a back end that takes every command and does
// nothing) of a 1024 x 768 frame in the world view, whose labels are all on screen, for a world
// of 24 locations and one of 362 (the largest world's count). Reported: each frame time, the
// ratio (target at most 16.5 for 15 times the labels: the time grows at most linearly), the
// larger frame's share of a 16.7 ms frame (target under 10 %), and the tags rebuilt when one
// map's completion bits change (target: that tag only).
#include "Base/rtl/Prop.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Time.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Const/ConstMap.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFont.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Frames/FrInternal.h"
#include "Ui/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/WorldMap/GmMapTest.h"
#include "Ui/WorldMap/GmMapWorld.h"
#include "bench/support/HvBench.h"
#include "bench/support/HvBenchPlatform.h"

#include <algorithm>
#include <vector>

namespace {

constexpr float kStep = 0.016f;
constexpr uint32_t kWorld = 2; // 6144 x 4608 map units

uint32_t AcceptAll(uint32_t, uint32_t, const void*) { return GrDdiOk; }

std::vector<ConstMissionRow> s_rows; // maps 0 .. n - 1 of the bench's world

const ConstMissionRow* FindRow(uint32_t map) { return map < s_rows.size() ? &s_rows[map] : nullptr; }

PropContext* s_context = nullptr;

void Start() {
    HvBenchInstallPlatform();
    s_context = PropContextCreate(PropInteractive);
    PropSetCurrent(s_context);
    TimeSetSimulated(1000, 130000000000000000ull);
    static const bool s_renderer = [] {
        GrDdiSetBackEnd(GrBackEndStub, &AcceptAll);
        GrTextureInstall();
        GrMaterialInstall();
        GrModelInstall();
        GrDeviceSetDefault(GrDeviceCreate(GrBackEndStub, 0, HGrDevice::None));
        GrFontInstall();
        return true;
    }();
    (void)s_renderer;
    FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
    FrStartup();
    PropSet(PropSlotRandom, RandomCreate());
    PropSet(PropSlotCharacter, CharCliContextCreate());
    PropSet(PropSlotMission, MissionCliContextCreate());
    PropSet(PropSlotGuild, GuildCliContextCreate());
    PropSet(PropSlotParty, PartyCliCreate());
    MsCliCtx()->mapId = kConstMissionNone;
}

void Stop() {
    GmMapSetMapTable(nullptr);
    FrShutdown();
    GuildCliContextDestroy(PropGet(PropSlotGuild));
    MissionCliContextDestroy(PropGet(PropSlotMission));
    CharCliContextDestroy(PropGet(PropSlotCharacter));
    PartyCliDestroy(PropGet(PropSlotParty));
    RandomDestroy(PropGet(PropSlotRandom));
    for (uint32_t slot : {PropSlotGuild, PropSlotMission, PropSlotCharacter, PropSlotParty, PropSlotRandom}) PropSet(slot, nullptr);
    PropSetCurrent(nullptr);
    PropContextDestroy(s_context);
    s_context = nullptr;
}

// n known locations of the world spread over its picture: towns, missions and outposts.
void MakeWorld(uint32_t n) {
    s_rows.assign(n, ConstMissionRow{});
    CharCliBitSet& known = CharCliCtx()->mapBits[4];
    known.assign(n / 32 + 1, 0);
    const uint32_t types[3] = {1, 5, 6};
    for (uint32_t m = 0; m < n; ++m) {
        ConstMissionRow& r = s_rows[m];
        r.group = kWorld;
        r.type = types[m % 3];
        r.markX = 100 + (m * 7919u) % 5900;
        r.markY = 100 + (m * 104729u) % 4400;
        r.returnMap = kConstMissionNone;
        r.unlockBit = 1440;
        r.word11 = 4;
        known[m / 32] |= 1u << (m % 32);
    }
    GmMapSetMapTable(&FindRow);
}

void Frame() {
    const float tick[2] = {kStep, kStep};
    FrameMsgBroadcastCode(kFrameMsgTimeTick, reinterpret_cast<intptr_t>(tick), 0);
    FrameLayoutPass();
    float step = kStep;
    FrameMsgBroadcastCode(kFrameMsgPreDraw, reinterpret_cast<intptr_t>(&step), 0);
    FrameContentPass(kStep);
    FrameCacheDraw(kStep);
    GrDeviceEndFrame(HGrDevice::None);
}

struct Case {
    CMapWorld* world;
};

void UpdateAndFrames(void* arg) {
    auto* c = static_cast<Case*>(arg);
    for (int i = 0; i < 20; ++i) {
        c->world->UpdateTags(true);
        Frame();
    }
}

uint32_t CountTags(FrameId frame) {
    uint32_t n = 0;
    for (FrameId c = FrameGetFirstChild(frame); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) >= kMapWorldChildTagFirst && FrameGetChildId(c) <= kMapWorldChildTagLast) ++n;
    return n;
}

struct Result {
    double seconds;
    uint32_t tags;
    uint32_t rebuilt;
};

Result Measure(uint32_t n) {
    MakeWorld(n);
    const FrameId frame = FrameCreate(0, 0xA0, 133, &MapWorldProc, intptr_t(kWorld), nullptr);
    FrameSetRect(frame, FramePoint{0, 0}, FrameSize{1024, 768});
    for (int i = 0; i < 5; ++i) Frame();
    Case c{MapWorldGet(frame)};
    Result r{1e9, CountTags(frame), 0};
    for (int k = 0; k < HvBenchPick(7, 1); ++k) r.seconds = std::min(r.seconds, HvBenchSeconds(&UpdateAndFrames, &c) / 20);
    // One map's completion bits change: only its tag is rebuilt.
    std::vector<uint32_t> builds(n, 0);
    const auto buildsOf = [frame](uint32_t m) {
        const FrameId label = FrameGetChild(frame, kMapWorldChildTagFirst + m);
        const GmMapLocationTag* tag = label ? GmMapLocationTagGet(FrameGetChild(label, 0)) : nullptr;
        return tag ? tag->rebuilds : 0u;
    };
    for (uint32_t m = 0; m < n; ++m) builds[m] = buildsOf(m);
    const uint32_t changed = 1; // a mission
    MsCliCtx()->mapId = changed;
    CharCliBitSet& set0 = CharCliCtx()->mapBits[0];
    set0.assign(n / 32 + 1, 0);
    set0[changed / 32] |= 1u << (changed % 32);
    FrameBroadcast(0x10000151u, 0, 0);
    for (uint32_t m = 0; m < n; ++m) r.rebuilt += buildsOf(m) != builds[m] ? 1 : 0;
    set0.clear();
    MsCliCtx()->mapId = kConstMissionNone;
    FrameDestroy(frame);
    Frame();
    return r;
}

} // namespace

HV_BENCH_UNIT(WorldMapFrameLabels, 1, "frames") {
    Start();
    const Result small = Measure(24), large = Measure(362);
    const double ratio = small.seconds > 0 ? large.seconds / small.seconds : 0.0;
    HvBenchReport("world map frame", "UpdateTags and a frame with %u labels: %.3f ms, with %u labels: %.3f ms, ratio %.2f "
                                     "(target <= 16.5)",
                  small.tags, small.seconds * 1000, large.tags, large.seconds * 1000, ratio);
    HvBenchReport("world map frame", "%u labels take %.1f %% of a 16.7 ms frame (target < 10 %%)", large.tags,
                  large.seconds * 1000 / 16.7 * 100);
    HvBenchReport("world map frame", "tags rebuilt after one map's bits changed: %u of %u", large.rebuilt, large.tags);
    HvBenchAtMost("world map frame", "time ratio for 15 times the labels", ratio, 16.5);
    HvBenchAtMost("world map frame", "share of a 16.7 ms frame in %", large.seconds * 1000 / 16.7 * 100, 10.0);
    HvBenchAtMost("world map frame", "tags rebuilt after one map's bits changed", double(large.rebuilt), 1.0);
    Stop();
    return 386;
}
