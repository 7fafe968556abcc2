// AttribHooks: see AttribHooks.h.
#include "Ui/Skill/AttribHooks.h"

#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Engine/AgentView/AvApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Skill/GmCtlTest.h"

namespace {

// Holds the single table of outward calls that AttribH() hands out; it starts as a copy of the
// bound functions.
const AttribHooks kBound = {&CharCliAttribIncreaseRequest,
                            &CharCliAttribDecreaseRequest,
                            &CharCliSetTitle,
                            &CharCliClearTitle,
                            &AgentViewGetProfessions,
                            &UiPanelSkinProc};
AttribHooks s_hooks = kBound;

} // namespace

// The table is copied, so the caller's own may go away after the call.
void AttribSetHooks(const AttribHooks* hooks) { s_hooks = hooks ? *hooks : kBound; }
const AttribHooks& AttribH() { return s_hooks; }
