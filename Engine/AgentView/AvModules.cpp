// AvModules: the agent view's table of calls into its later modules.
#include "Engine/AgentView/AvModules.h"
#include "Engine/AgentView/AvTest.h"

namespace {

AgentViewModuleCalls s_modules{};

} // namespace

AgentViewModuleCalls& AgentViewModules() { return s_modules; }

void AgentViewModulesReset() { s_modules = AgentViewModuleCalls{}; }

uint32_t AvModShadowGetLevel() { return s_modules.AgentShadowGetLevel ? s_modules.AgentShadowGetLevel() : 0; }

uint32_t AvModDeliverTrigger(AgentId id, IAgentView::CTrigger* trigger) {
    return s_modules.AgentViewDeliverTrigger ? s_modules.AgentViewDeliverTrigger(id, trigger) : 0;
}
