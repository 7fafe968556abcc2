// The client's binding of the agents' table of service queries to the mission service.
#include "tests/Svc/SvcKit.h"

#include "Client/Main/ClientSvc.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Mission/MsCliContext.h"
#include "Engine/Agent/Agent.h"

using namespace svctest;

namespace {

class SvcAgentBindTest : public SvcFixture {
protected:
    void TearDown() override {
        AgentSetClientCalls(nullptr);
        SvcFixture::TearDown();
    }
};

TEST_F(SvcAgentBindTest, TheAgentsAskTheMissionServiceForTheCurrentMap) {
    // Unbound: no map.
    AgentSetClientCalls(nullptr);
    EXPECT_EQ(AgentClientGetMapId(), 877u);
    EXPECT_EQ(AgentClientGetInstanceType(), 2u);
    ClientSvcBindAgents();
    EXPECT_EQ(AgentClientGetMapId(), MissionCliGetMapId());
    MsCliCtx()->mapId = 12;
    MsCliCtx()->instanceType = 1;
    EXPECT_EQ(AgentClientGetMapId(), 12u);
    EXPECT_EQ(AgentClientGetInstanceType(), 1u);
}

} // namespace
