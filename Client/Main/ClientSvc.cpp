// ClientSvc: the services' neighbour table filled from the downloader, the file client and the
// renderer.
#include "Client/Main/ClientSvc.h"

#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Dn/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/PostProcManager.h"
#include "Net/Fc/Fc.h"

namespace {

// DnRemoveDoneCallback is bound without a wrapper, so proc must pass through here unchanged: the
// pointer added is then the same one a later removal names.
void AddCompletion(SvcProc proc, uint32_t list) { DnAddDoneCallback(proc, int(list)); }
// The table's entry carries the colour by value while PostProcSetTint takes a pointer, so the
// local copy gives it an address that lasts until this call returns.
void Tint(uint32_t colour, float strength, float saturation) {
    const Color32 c = colour;
    PostProcSetTint(&c, strength, saturation);
}
// Texture handles cross the table as plain integers; the cast back is right only for a value that
// began as an HGrTexture.
void AdjustColour(uintptr_t texture, float a, float b, float c, float d, float e) {
    GrTextureAdjustColor(static_cast<HGrTexture>(texture), a, b, c, d, e);
}

// The gadget and item views through the agent-view facade.
void GadgetCreate(uint32_t agent, uint32_t definition) { AgentViewCreateGadget(agent, &definition); }
// Rebuilds the services' position as the engine's PathPos, member by member in the order x, y,
// plane, hint. The remaining arguments pass through unchanged.
void GadgetQueueLaunch(uint32_t agent, const SvcPathPos* target, float flight, uint32_t effect, uint32_t projectile) {
    // A null target drops the launch before it is dereferenced; the caller gets no sign of it
    // because the entry returns nothing.
    if (!target) return;
    const PathPos at{target->x, target->y, target->plane, target->hint};
    AgentViewGadgetQueueLaunch(agent, &at, flight, effect, projectile);
}

} // namespace

void ClientSvcBind() {
    SvcNeighbours t{};
    // This has to come before the assignments: it gives the entries their absent-module answers,
    // and the lines below replace those that have a real module. Run later, it would undo the
    // bindings.
    SvcNeighboursInitAbsent(&t);
    t.DnRequestFiles = &DnRequestFiles;
    t.DnAddCompletionCallback = &AddCompletion;
    t.DnRemoveCompletionCallback = &DnRemoveDoneCallback;
    t.DnCancelRequests = &DnCancelRequests;
    t.DnIsUrgentBlocked = &DnTrackIsExclusive;
    t.DnPauseBackground = &DnSuspend;
    t.DnResumeBackground = &DnResume;
    t.FcCancelRequest = &FcCancelRequest;
    t.PostProcFadeIn = &PostProcFadeIn;
    t.PostProcFadeOut = &PostProcFadeOut;
    // The level a service sets through this entry is the bloom level.
    t.PostProcSetLevel = &PostProcSetBloom;
    t.PostProcSetMotionBlur = &PostProcSetMotionBlur;
    t.PostProcSetTint = &Tint;
    t.GrTextureAdjustColor = &AdjustColour;
    t.AgentViewGadgetCreate = &GadgetCreate;
    t.AgentViewGadgetDestroy = &AgentViewRemoveGadget;
    t.AgentViewGadgetLaunch = &AgentViewGadgetLaunch;
    t.AgentViewGadgetQueueLaunch = &GadgetQueueLaunch;
    t.AgentViewGadgetQueueHit = &AgentViewGadgetQueueHit;
    t.AgentViewItemCreate = &AgentViewCreateItem;
    t.AgentViewItemRefresh = &AgentViewItemRefreshModel;
    t.AgentViewItemSetAssignee = &AgentViewItemSetOwner;
    SvcNeighboursSet(&t);
}

// Fills a separate table for the agents. It starts from t{} alone, with no step that supplies
// absent-module answers, so a new entry in AgentClientCalls needs its own assignment here.
void ClientSvcBindAgents() {
    AgentClientCalls t{};
    t.MissionCliGetInstanceType = &MissionCliGetInstanceType;
    t.MissionCliGetMapId = &MissionCliGetMapId;
    t.CharCliUnpackAppearanceField = &CharCliUnpackAppearanceField;
    t.CharCliGetAllegiance = &CharCliGetAllegiance;
    t.MissionCliGetPlayerNumber = &MissionCliGetPlayerNumber;
    t.CharCliGetPlayerAgent = &CharCliGetPlayerAgent;
    t.MissionCliIsObserving = &MissionCliIsObserving;
    // The lambda captures nothing, so it converts to a plain function pointer. It folds any
    // non-zero answer to exactly 1, while cursor and compositeId go straight through to the
    // character service.
    t.CharCliCharacterEnumCompositeData = [](AgentId id, uint32_t* cursor, uint32_t* compositeId) -> uint32_t {
        return CharCliCharacterEnumCompositeData(id, cursor, compositeId) != 0 ? 1 : 0;
    };
    t.ItemCliItemExists = &ItemCliItemExists;
    t.PartyCliFindPlayerMember = &PartyCliFindPlayerMember;
    t.PartyCliFindAgentMember = &PartyCliFindAgentMember;
    t.CharCliGetPlayerTitle = &CharCliGetPlayerTitle;
    AgentSetClientCalls(&t);
}
