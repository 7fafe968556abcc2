// Shared pieces of the projectile, streak and agent-sound tests: a recorder in the agent view's
// sound-layer table, a map table with a terrain profile, and a model-tool model with the
// streak's two link points whose keyed sounds a test can list.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvProj.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvStreak.h"
#include "Engine/Model/MdlCache.h"
#include "Engine/Model/MdlInstance.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <string>
#include <utility>
#include <vector>

// ---- Sound recorder ----------------------------------------------------------------------------
struct AvSoundEvent {
    char what; // 'P' play, 'A' script value, 'S' start, 'C' close
    std::wstring file;
    uint32_t flags = 0;
    Vector3 position{};
    float range = 0;
    uint32_t key = 0, value = 0;
    uintptr_t handle = 0;
};

struct AvSoundRecorder {
    static std::vector<AvSoundEvent>& Events() {
        static std::vector<AvSoundEvent> e;
        return e;
    }
    static int32_t& Quality() {
        static int32_t q = 2;
        return q;
    }
    static HSound Play(const wchar_t* name, SndPlayFlags flags, const Vector3& position, float range) {
        static uintptr_t next = 0x100;
        AvSoundEvent e{'P', name ? name : L"", flags, position, range};
        e.handle = (flags & kSndPlayNoHandle) ? 0 : ++next;
        Events().push_back(e);
        return HSound(e.handle);
    }
    static void Args(HSound h, uint32_t key, uint32_t value) {
        AvSoundEvent e{'A'};
        e.key = key;
        e.value = value;
        e.handle = uintptr_t(h);
        Events().push_back(e);
    }
    static void Start(HSound h) {
        AvSoundEvent e{'S'};
        e.handle = uintptr_t(h);
        Events().push_back(e);
    }
    static void Close(HSound h) {
        AvSoundEvent e{'C'};
        e.handle = uintptr_t(h);
        Events().push_back(e);
    }
    static int32_t GetQuality() { return Quality(); }
    static void Install() {
        Events().clear();
        Quality() = 2;
        AgentViewSoundCalls c{};
        c.SndPlay3d = &Play;
        c.SndSetScriptArgs = &Args;
        c.SndStart = &Start;
        c.HandleClose = &Close;
        c.SndGetQuality = &GetQuality;
        AgentViewSetSoundCalls(&c);
    }
    // The plays only.
    static std::vector<AvSoundEvent> Plays() {
        std::vector<AvSoundEvent> out;
        for (const AvSoundEvent& e : Events())
            if (e.what == 'P') out.push_back(e);
        return out;
    }
};

inline std::wstring AvPackedName(FileId id) {
    wchar_t name[kFilePackedNameSize];
    FileIdToName(id, name);
    return name;
}

// ---- Terrain profile ---------------------------------------------------------------------------
// Ground points along the segment: the given heights at the given fractions of the way.
struct AvTerrain {
    static std::vector<std::pair<float, float>>& Profile() { // {fraction, ground z}
        static std::vector<std::pair<float, float>> p;
        return p;
    }
    static uint32_t& Answers() {
        static uint32_t a = 1;
        return a;
    }
    static uint32_t Line(const Vector2& a, const Vector2& b, Array<Vector3>* points) {
        if (!Answers()) {
            points->Add({a.x, a.y, 0});
            points->Add({b.x, b.y, 0});
            return 0;
        }
        for (auto [f, z] : Profile()) points->Add({a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), z});
        return 1;
    }
    // Flat ground at height z.
    static void Flat(float z) {
        Answers() = 1;
        Profile() = {{0.0f, z}, {0.5f, z}, {1.0f, z}};
    }
    static void Install() {
        AgentMapCalls c{};
        c.MapQueryTerrainLine = &Line;
        AgentSetMapCalls(&c);
        Flat(0);
    }
};

// ---- Models --------------------------------------------------------------------------------------
// Two link points of the streak's key, 8 inches apart across the model; a sequence at the
// projectiles' id.
inline std::string AvEffectsModelText() {
    const std::string animation = "  bounds 0 36 72 0\n"
                                  "  link 0x5D820664 0 4 0 0 1\n"
                                  "  link 0x5D820664 0 -4 0 0 1\n" +
                                  avtest::StillBone(100000) + "  sequence 0xF60D3909 0 100000 0 0 0 0\n";
    return avtest::TetraModel("-4 -4 0  4 -4 0  0 4 0  0 0 8", animation);
}

class AvEffectsTest : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        AvSoundRecorder::Install();
        AvTerrain::Install();
        modelName = Model(0xA8, AvEffectsModelText());
    }
    void TearDown() override {
        AgentProjectileShutdown();
        StreakShutdown();
        AgentSoundShutdown();
        AgentViewSetSoundCalls(nullptr);
        AgentSetMapCalls(nullptr);
        ModelGraphicsTest::TearDown();
    }
    // A posed instance at the position.
    HModel Posed(const Vector3& at) {
        Make(modelName, 0, at);
        HModel m = handles.back();
        ModelPlaySequence(m, kProjectileSequence, 2);
        ModelRender(m, nullptr, 0, 0);
        return m;
    }
    // Moves an instance and poses it there.
    static void MoveTo(HModel m, const Vector3& at) {
        ModelSetTranslation(m, at);
        ModelRender(m, nullptr, 0, 0);
    }
    // Lists sounds under keys on the model's file (shared by its instances).
    static void SetSounds(HModel m, std::vector<std::pair<uint32_t, std::wstring>> list) {
        ModelAnimation* a = ModelFromHandle(m)->animation;
        std::sort(list.begin(), list.end(), [](auto& x, auto& y) { return x.first < y.first; });
        a->names.clear();
        a->data.keyedSounds.clear();
        for (auto& [key, name] : list) {
            a->data.keyedSounds.push_back({key, uint32_t(a->names.size())});
            a->names.push_back(name);
        }
    }
    static void CloseList(Array<HGrModel>* list) {
        for (HGrModel g : *list) HandleClose(reinterpret_cast<HandleRecord*>(g));
        list->Truncate(0);
    }
    std::wstring modelName;
};
