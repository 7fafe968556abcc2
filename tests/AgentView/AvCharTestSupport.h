// Character view tests: the agent view fixture with the character module bound and started on
// the models and client double of the test, views of new agents and frames of one view.
#pragma once

#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvGhost.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlTest.h"
#include "tests/AgentView/AvTestModels.h"
#include "tests/AgentView/AvViewTestSupport.h"

namespace avtest {

class CharViewFixture : public AgentViewFixture {
protected:
    void TearDown() override {
        ModelPreloadShutdown();
        ModelPreloadSetReadyProbe(nullptr);
        AgentViewFixture::TearDown(); // stops the characters and ghosts through the module table
        CharAnimCacheShutdown();
    }
    // The character module in the module table, the ghosts stopped with the agent view; the
    // test sets its own entries after this and then calls AvCharStartup.
    static void BindCharacters() {
        AvCharBindModule();
        AgentViewModules().AvGhostShutdown = &GhostShutdown;
    }
    // A character view of a new agent at (x, y): a player's when a player number is given.
    static CAgentViewChar* Char(AgentId id, uint32_t identity, uint32_t playerNumber = 0, float x = 0, float y = 0) {
        MakeAgent(id, x, y);
        if (playerNumber)
            AgentViewCreatePlayer(id, identity, playerNumber);
        else
            AgentViewCreateNpc(id, identity);
        CAgentView* v = AgentViewFindCharacter(id);
        EXPECT_NE(v, nullptr);
        return static_cast<CAgentViewChar*>(v);
    }
    static CAgentViewChar* Npc(AgentId id, uint32_t identity, float x = 0, float y = 0) {
        return Char(id, identity, 0, x, y);
    }
    // One frame of the view: drawn, then the trigger clock moved on.
    static void Frame(CAgentViewChar* v, float seconds) {
        Array<HGrModel> list;
        v->Draw(false, seconds, &list);
        for (HGrModel m : list) HandleClose(reinterpret_cast<HandleRecord*>(m));
        AgentTriggerAdvance(seconds);
    }
};

} // namespace avtest
