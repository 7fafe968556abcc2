// CiCliAgent: the cinematic service's agent type.
#include "Client/Svc/Cine/CiCliApi.h"

#include "Base/rtl/Log.h"

// Keeps the context's agentId in step with the cinematic agent: creation and notification type 0
// store the id, type 1 sets it to 0, and without a context nothing is recorded.
void CineCliAgentNotify(uint32_t type, uint32_t agent, void*, uint32_t) {
    CineCliContext* ctx = CineCliCtx();
    if (!ctx) return;
    if (type == 0) ctx->agentId = agent;
    else if (type == 1) ctx->agentId = 0;
}

SvcAgentNotifyProc CineCliAgentCreate(uint32_t agent, uint32_t creation, void** data) {
    if (data) *data = nullptr;
    if (creation != 0) LogPrintfA(LogProblem, "CineCli: cinematic agent %u created with value %u", agent, creation);
    if (CineCliContext* ctx = CineCliCtx()) ctx->agentId = agent;
    return &CineCliAgentNotify;
}

void CineCliRegisterAgentType() { SvcN().AgentSetCreateProc(kCineCliAgentType, &CineCliAgentCreate); }
