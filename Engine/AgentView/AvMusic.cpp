// AvMusic: the battle music (see AvMusic.h).
#include "Engine/AgentView/AvMusic.h"

#include "Const/ConstEffect.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvSound.h"
#include "Engine/AgentView/AvTest.h"
#include "Engine/AgentView/AvUtil.h"
#include "Engine/AgentView/avmap.h"

namespace {

// Turns nearby danger and combat into a battle flag and passes that flag to the sound layer as a
// music state and three variables. AgentMusicUpdate advances two timers, refreshes the
// danger-to-strength ratio about once a second and switches the flag, while
// AgentMusicResetBattleTimer reopens the window in which a battle may start. AgentMusicOnSound can
// end a battle between updates. All of them share one static record, and both sums borrow its
// scratch array, so one sum must finish before the other starts.
struct MusicModule {
    uint32_t battle = 0;
    float battleTimer = 30.0f;
    float sampleTimer = 0.0f;
    float ratio = 0.0f;
    Array<AgentId> scratch;
};
MusicModule& M() {
    static MusicModule m;
    return m;
}

CAgentViewChar* CharacterOf(AgentId id) {
    CAgentView* v = AgentViewFindCharacter(id);
    return v ? static_cast<CAgentViewChar*>(v) : nullptr;
}

} // namespace

void AgentMusicInit() {
    MusicModule& m = M();
    // Starting at 30 keeps a battle from beginning before the first timer reset, because the start
    // test wants less than 30.
    m.battleTimer = 30.0f;
    m.sampleTimer = 0.0f;
    m.ratio = 0.0f;
    m.battle = 0;
    AvSndRegisterCallback(&AgentMusicOnSound, kAgentMusicCallbackKey, 0);
}

void AgentMusicShutdown() {
    AvSndUnregisterCallback(kAgentMusicCallbackKey);
    M().scratch.Release();
}

uint32_t AgentMusicStrength() {
    Array<AgentId>& ids = M().scratch;
    ids.Truncate(0);
    AgentViewCollectByFlags(kAgentMusicStrengthMask, &ids);
    uint32_t sum = 0;
    for (AgentId id : ids) {
        const CAgentViewChar* v = CharacterOf(id);
        if (v && (v->viewFlags & kCharViewOfInterest)) sum += v->copy.level;
    }
    ids.Truncate(0);
    // The floor of 1 keeps the ratio's division finite when no matching view adds a level.
    return sum ? sum : 1u;
}

uint32_t AgentMusicDanger(uint32_t* flag) {
    *flag = 0;
    Array<AgentId>& ids = M().scratch;
    ids.Truncate(0);
    AgentViewCollectByFlags(kAgentMusicDangerMask, &ids);
    uint32_t sum = 0;
    for (AgentId id : ids) {
        const CAgentViewChar* v = CharacterOf(id);
        if (!v) continue;
        const float d = AgentViewGetCameraDistance(v->position);
        if (!(d < 2400.0f)) continue;
        uint32_t value = v->copy.level;
        if (v->viewFlags & kCharViewGlowTint) {
            value *= 4;
            *flag = 1;
        }
        // A tinted level 20 view adds 80 up to 1200 units away and 80 / 3 = 26 beyond that;
        // integer division makes a distant untinted level 2 view add 0.
        sum += d <= 1200.0f ? value : value / 3;
    }
    ids.Truncate(0);
    return sum;
}

void AgentMusicUpdate(float dt) {
    MusicModule& m = M();
    uint32_t dangerFlag = 0;
    m.sampleTimer += dt;
    if (AgentViewMapInstanceType() != 0) {
        if (m.sampleTimer >= 1.0f) {
            m.sampleTimer = 0.0f;
            const uint32_t danger = AgentMusicDanger(&dangerFlag);
            m.ratio = float(danger) / float(AgentMusicStrength());
        }
    } else {
        m.ratio = 0.0f;
    }
    m.battleTimer += dt;
    const bool engaged = AgentViewAnyEngaged() != 0;
    if (m.battle) {
        // Starting needs a ratio of 0.5 but stopping needs 0.1, so a ratio wavering around 0.3
        // does not toggle the music. While engaged at 0.3 the battle lasts even past 30 seconds.
        if ((!engaged && m.battleTimer >= 30.0f) || (m.ratio <= 0.1f && m.battleTimer >= 5.0f)) m.battle = 0;
    } else if (engaged && m.battleTimer < 30.0f && m.ratio >= 0.5f) {
        m.battle = 1;
    }
    const uint32_t state = AvSndGetMusicState();
    if (m.battle) {
        // The switches go from state 0 to 2 and from 2 to 0, so a cue that has set another state
        // is left playing.
        if (state == 0) {
            AvSndSetVariable(kAgentMusicKeyDanger, 0);
            AvSndSetVariable(kAgentMusicKeyOdds, 0);
            AvSndSetMusicState(2, 0);
        }
    } else if (state == 2) {
        AvSndSetVariable(kAgentMusicKeyDanger, dangerFlag);
        AvSndSetVariable(kAgentMusicKeyOdds, m.ratio >= 1.5f ? 1u : 0u);
        AvSndSetMusicState(0, 0);
    }
    AvSndSetVariable(kAgentMusicKeyBattle, m.battle);
}

void AgentMusicResetBattleTimer() { M().battleTimer = 0.0f; }

void AgentMusicPlayCue(uint32_t index) {
    if (index >= kConstAgentPairCount) return;
    const ConstAgentPair* row = ConstAgentPairGet(index);
    AvSndSetMusicState(row->first, row->second);
}

void AgentMusicOnSound(uint32_t) {
    MusicModule& m = M();
    // The limit here is 0.2 with no timer condition, so this callback can end a battle that the
    // update would still keep.
    if (m.battle && AvSndGetMusicState() == 2 && m.ratio <= 0.2f) {
        m.battle = 0;
        AvSndSetMusicState(0, 0);
    }
}

void AgentMusicNoteAttack(AgentId, const Vector3&, uint32_t) {}
void AgentMusicForgetAgent(AgentId) {}

AgentMusicState AgentMusicGetState() {
    const MusicModule& m = M();
    return {m.battle, m.battleTimer, m.sampleTimer, m.ratio};
}

void AgentMusicSetState(const AgentMusicState& s) {
    MusicModule& m = M();
    // Restores the flag, timers and ratio alone; the sound layer hears of it at the next update.
    m.battle = s.battle;
    m.battleTimer = s.battleTimer;
    m.sampleTimer = s.sampleTimer;
    m.ratio = s.ratio;
}

void AgentMusicBindModule() {
    AgentViewModuleCalls& mod = AgentViewModules();
    mod.AvMusicInit = &AgentMusicInit;
    mod.AvMusicShutdown = &AgentMusicShutdown;
    mod.AvMusicUpdate = &AgentMusicUpdate;
    mod.AgentMusicResetBattleTimer = &AgentMusicResetBattleTimer;
    mod.AgentMusicNoteAttack = &AgentMusicNoteAttack;
    mod.AgentMusicForgetAgent = &AgentMusicForgetAgent;
}
