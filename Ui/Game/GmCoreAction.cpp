// GmCoreAction: see GmCoreAction.h.
#include "Ui/Game/GmCoreAction.h"

CoreAction GmCoreActionDefault(AgentId) { return kCoreActionNone; }
void GmCoreActionPerform(CoreAction, AgentId, uint32_t) {}
void GmCoreActionList(FrameId, Array<uint32_t>* ids) {
    if (ids) ids->Truncate(0);
}
void GmCoreActionExecute(FrameId, uint32_t) {}
intptr_t GmCoreActionControlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}
void GmCoreActionSetWalkToPoint(void (*)(const PathPos&)) {}
