// ClientUi: see ClientUi.h.
#include "Client/Main/ClientUi.h"

#include "Client/Svc/Item/ItCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/Gr/PostProcManager.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Snd/SndApi.h"
#include "Engine/Snd/SndSound.h"
#include "Ui/UiNeighbours.h"

namespace {

uintptr_t Play(const wchar_t* name, uint32_t flags) { return static_cast<uintptr_t>(SndPlay(name, flags)); }
void SetWindow(void* window) { SndSetWindow(static_cast<HWND__*>(window)); }
void SetOptimizeStereo(uint32_t on) { SndSetOptimizeStereo(on); }
uint32_t StartPostProc() {
    PostProcInit();
    return PostProcIsInitialised();
}
void HideAgents() { AgentViewHideAll(); }
void SetTextLanguage(int32_t language) { MissionCliSetTextLanguage(language); }
void SetAudioLanguage(int32_t language) { MissionCliSetAudioLanguage(language); }

} // namespace

void ClientUiBind() {
    UiNeighbours t{};
    t.version = kUiNeighboursVersion;
    t.ModelCreate = &ModelCreate;
    t.ModelRender = &ModelRender;
    t.ModelPlaySequence = &ModelPlaySequence;
    t.ModelImpostorsInitialize = &ModelImpostorsInitialize;
    t.ModelImpostorsShutdown = &ModelImpostorsShutdown;
    t.ModelEffectsLoad = &ModelEffectsLoad;
    t.MapLoad = &MapLoad;
    t.MapUnload = &MapUnload;
    t.MapSetOption = &MapSetOption;
    t.MapGetOption = &MapGetOption;
    t.MapApplyTerrainQuality = &MapApplyTerrainQuality;
    t.SndPlay = &Play;
    t.SndSetWindow = &SetWindow;
    t.SndUpdate = &SndUpdate;
    t.SndSetMasterVolume = &SndSetMasterVolume;
    t.SndSetChannelVolume = &SndSetChannelVolume;
    t.SndSetQuality = &SndSetQuality;
    t.SndSetOptimizeStereo = &SetOptimizeStereo;
    t.SndSetHardware3d = &SndSetHardware3d;
    t.SndSetEax = &SndSetEax;
    t.SndSetGlobalFocus = &SndSetGlobalFocus;
    t.PostProcStart = &StartPostProc;
    t.PostProcStop = &PostProcShutdown;
    t.AgentViewHideAll = &HideAgents;
    t.MissionCliGetDistrictLanguage = &MissionCliGetDistrictLanguage;
    t.MissionCliGetSessionFlag3 = &MissionCliGetSessionFlag3;
    t.MissionCliSetTextLanguage = &SetTextLanguage;
    t.MissionCliSetAudioLanguage = &SetAudioLanguage;
    t.ItemCliGetItemInfo = &ItemCliGetItemInfo;
    UiNeighboursSet(&t);
}
