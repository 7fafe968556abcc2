// Agent view tests: a world with agents, the frame toolkit with a frame that records the UI
// notifications, a test view class registered for every kind, and recorders in the agent
// view's module table.
#pragma once

#include "Engine/AgentView/AvAgent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvTrigger.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Frames/FrApi.h"
#include "tests/Agent/AgentTestEnv.h"
#include "tests/Model/ModelGraphicsTest.h"

#include <string>
#include <vector>

#ifdef ReportEvent
#undef ReportEvent
#endif

namespace avtest {

struct Heard {
    uint32_t code;
    std::vector<uintptr_t> words; // the record's words (the first argument itself when no record)
    std::wstring text;            // a floating text's text, read as the tag reads it
};

inline std::vector<Heard>& HeardLog() {
    static std::vector<Heard> log;
    return log;
}

// Module-table calls in the order they were made.
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline size_t RecordWords(uint32_t code) {
    switch (code) {
    case kAvNotifyTagAdded:
    case kAvNotifyTagChanged:
        return 11;
    case kAvNotifyNumber:
        return 6;
    case kAvNotifyEvent:
    case kAvNotifyEffect:
        return 10;
    case kAvNotifyMarkerObserved:
        return 5;
    case 0x10000020: // selection: six u32
        return 6;
    case 0x1000000B: // a loss of health: two u32
        return 2;
    case 0x10000009: // character status, level and professions: three words
    case 0x10000014:
    case 0x1000001D:
        return 3;
    default:
        return 0;
    }
}

inline intptr_t RecorderProc(const FrameMsg* msg, intptr_t wparam, intptr_t) {
    if (msg->code < 0x10000000u) return 0;
    Heard h{msg->code, {}};
    const size_t n = RecordWords(msg->code);
    if (n == 0) {
        h.words.push_back(uintptr_t(wparam));
    } else if (msg->code == kAvNotifyNumber) {
        // The floating-text records, field by field as the tags read them (32-bit words, the
        // text pointers at their natural alignment).
        const auto* r = reinterpret_cast<const AvFloatRecord*>(wparam);
        h.words = {r->agent, r->a, reinterpret_cast<uintptr_t>(r->data), r->ref0, r->b, r->c};
    } else if (msg->code == kAvNotifyEvent) {
        const auto* r = reinterpret_cast<const AvNumberRecord*>(wparam);
        h.words = {r->agent, r->kind,  reinterpret_cast<uintptr_t>(r->skillName), r->colour, r->labelStyle,
                   r->unused, r->skill, r->labelMode, r->source, uint32_t(r->value)};
        if (r->skillName) h.text = r->skillName;
    } else if (msg->code == kAvNotifyEffect) {
        const auto* r = reinterpret_cast<const AvTextRecord*>(wparam);
        h.words = {r->agent,     r->kind,       reinterpret_cast<uintptr_t>(r->text), r->colour, r->textStyle,
                   r->unused[0], r->unused[1], r->unused[2],                        r->source, 0};
        if (r->text) h.text = r->text;
    } else if (msg->code == kAvNotifyMarkerObserved || msg->code == 0x10000020 || msg->code == 0x1000000B) {
        const uint32_t* w = reinterpret_cast<const uint32_t*>(wparam);
        h.words.assign(w, w + n);
    } else {
        const uintptr_t* w = reinterpret_cast<const uintptr_t*>(wparam);
        h.words.assign(w, w + n);
    }
    if (msg->code == kAvNotifyNumber && wparam && h.words[2])
        h.text = reinterpret_cast<const wchar_t*>(h.words[2]);
    HeardLog().push_back(h);
    return 0;
}

inline size_t CountHeard(uint32_t code) {
    size_t n = 0;
    for (const Heard& h : HeardLog()) n += h.code == code;
    return n;
}

// A view of the tests: draws its model when it has one, records its operations.
class CTestView : public CAgentView {
public:
    CTestView(AgentId id, uint32_t viewKind) : CAgentView(id, viewKind) {}
    ~CTestView() override { Calls().push_back("~view " + std::to_string(agentId)); }
    void GetHighlight(bool highlighted, AvHighlight* out) override {
        out->colour = highlighted ? 0xFFFF0000u : 0xFF00FF00u;
        out->ringStyle = highlighted ? 1 : 0;
    }
    void GetTagText(AvTagLine* line1, AvTagLine* line2) override {
        if (line1) *line1 = {L"name", 0, 0xFFFFFFFFu, 0, 7};
        if (line2) *line2 = {L"second", 0, 0xFF0000FFu, 0, 8};
    }
    void FlushActions() override { ++flushes; }
    void OnTrigger(IAgentView::CTrigger*) override { ++triggers; }
    uint32_t Draw(bool culled, float elapsed, Array<HGrModel>* list) override {
        lastCulled = culled;
        ++draws;
        FadeWithDistance();
        if (model == HModel::None || opacity == 0) return 0;
        Array<HGrModel> rendered;
        ModelRender(model, &rendered, elapsed, 0);
        for (HGrModel m : rendered)
            list->Add(HGrModel(reinterpret_cast<uintptr_t>(HandleDuplicate(reinterpret_cast<HandleRecord*>(m)))));
        flags |= kAvFlagDrawn;
        return rendered.Count() != 0;
    }
    uint32_t flushes = 0;
    uint32_t triggers = 0;
    uint32_t draws = 0;
    bool lastCulled = false;
};

inline AvRing s_nextRing = 100;
inline std::vector<AvRing>& LiveRings() {
    static std::vector<AvRing> rings;
    return rings;
}
inline uint32_t s_shadowLevel = 0;

inline void InstallRecorders() {
    AgentViewModuleCalls& m = AgentViewModules();
    m.AvCharCreate = [](AgentId id, uint32_t, uint32_t, uint32_t) -> CAgentView* {
        return new CTestView(id, kAgentViewCharacter);
    };
    m.AvGadgetCreate = [](AgentId id, const void*) -> CAgentView* { return new CTestView(id, kAgentViewGadget); };
    m.AvItemCreate = [](AgentId id, uint32_t) -> CAgentView* { return new CTestView(id, kAgentViewItem); };
    m.AgentSelectCreateRing = [](uint32_t style, float) {
        Calls().push_back("ring " + std::to_string(style));
        LiveRings().push_back(s_nextRing);
        return s_nextRing++;
    };
    m.AvRingClose = [](AvRing ring) {
        auto& r = LiveRings();
        for (size_t i = 0; i < r.size(); ++i)
            if (r[i] == ring) {
                r.erase(r.begin() + long(i));
                return;
            }
        ADD_FAILURE() << "ring closed twice";
    };
    m.AgentSelectSuspend = [](uint32_t on) { Calls().push_back(on ? "suspend" : "restore"); };
    m.AgentShadowGetLevel = []() { return s_shadowLevel; };
    m.AgentShadowSetLevel = [](uint32_t level) { s_shadowLevel = level; };
    m.AvCharSetPlayer = [](CAgentView* v, uint32_t on) {
        Calls().push_back("player " + std::to_string(v->agentId) + " " + std::to_string(on));
    };
    m.AvCharStopCinematic = [](CAgentView* v) { Calls().push_back("stop cinematic " + std::to_string(v->agentId)); };
    m.AgentViewRefreshWeapons = [](AgentId id, uint32_t clear) {
        Calls().push_back("weapons " + std::to_string(id) + " " + std::to_string(clear));
    };
}

// A world, frames, the module table's recorders and a started agent view; graphics on the
// recording stub for views with models.
class AgentViewFixture : public ModelGraphicsTest {
protected:
    void SetUp() override {
        ModelGraphicsTest::SetUp();
        AgentWorldInit();
        m_ctx = PropContextCreate(PropInteractive);
        PropSetCurrent(m_ctx);
        TimeSetSimulated(1000, 1); // the frame toolkit's events run on the context's clock
        AgentWorldSetBounds({-100000, -100000, 100000, 100000});
        AgentRegisterType(1, &agtest::TypeProc);
        FrStartup();
        m_frame = FrameCreate(0, 0, 0, &RecorderProc, 0, nullptr);
        for (uint32_t code : {kAvNotifyCharacterAdded, kAvNotifyCharacterRemoved, kAvNotifyControlled,
                              kAvNotifyMarkerObserved, kAvNotifyTagAdded, kAvNotifyTagRemoved, kAvNotifyTagChanged,
                              kAvNotifyNumber, kAvNotifyEvent, kAvNotifyEffect})
            FrameSubscribe(m_frame, code);
        HeardLog().clear();
        Calls().clear();
        LiveRings().clear();
        s_shadowLevel = 0;
        AgentViewModulesReset();
        InstallRecorders();
        AgentViewSetCamera({0, 0, 0}, {1, 0, 0});
        AgentViewInit();
    }
    void TearDown() override {
        AgentViewShutdown();
        AgentViewModulesReset();
        FrShutdown();
        PropSetCurrent(nullptr);
        PropContextDestroy(m_ctx);
        AgentClientReset();
        ModelGraphicsTest::TearDown();
    }
    static void AgentClientReset() { AgentSetClientCalls(nullptr); }
    // An agent of the world at (x, y) facing (dx, dy).
    static void MakeAgent(AgentId id, float x, float y, float dx = 1, float dy = 0) {
        agtest::Create c;
        c.id = id;
        c.x = x;
        c.y = y;
        c.dirX = dx;
        c.dirY = dy;
        agtest::Deliver(c.Record());
    }
    // A test view of the kind for a new agent, added to the manager.
    static CTestView* AddView(AgentId id, uint32_t kind, float x = 0, float y = 0) {
        MakeAgent(id, x, y);
        auto* v = new CTestView(id, kind);
        EXPECT_EQ(AgentViewAdd(v), 1u);
        return v;
    }
    PropContext* m_ctx = nullptr;
    FrameId m_frame = 0;
};

} // namespace avtest
