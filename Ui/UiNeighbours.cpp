// UiNeighbours: see UiNeighbours.h.
#include "Ui/UiNeighbours.h"

#include "Ed/EdError.h"

#include <cstring>

namespace {

const char kSource[] = "UiNeighbours";

void None() {}
void NoneU(uint32_t) {}
void NoneI(int32_t) {}
void NoneF(float) {}
void NoneUF(uint32_t, float) {}
void NoneUU(uint32_t, uint32_t) {}
void NoneFile(uint32_t, const wchar_t*) {}
void NoneWindow(void*) {}
void NoneRange(uint32_t, int32_t*, int32_t*) {}
uint32_t Zero() { return 0; }
uint32_t ZeroU(uint32_t) { return 0; }
uintptr_t NoSound(const wchar_t*, uint32_t) { return 0; }
HModel NoModel(const wchar_t*, const Vector3&, uint32_t, const HGrTexture*) { return HModel::None; }
void NoRender(HModel, Array<HGrModel>*, float, uint32_t) {}
void NoSequence(HModel, uint32_t, uint32_t) {}
uint32_t NoMap(const wchar_t*, uint32_t, MsProgressProc, void*) { return 0; }
uint32_t NoDistrictKind(uint32_t, uint32_t) { return 17; }
uint32_t NoAddress(ExeSockAddr* out) {
    if (out) memset(out, 0, sizeof *out);
    return 0;
}

const UiNeighbours kEmpty = {
    kUiNeighboursVersion,
    &NoModel, &NoRender, &NoSequence, &None, &None, &NoneFile,
    &NoMap, &None, &NoneUU, &ZeroU, &None,
    &NoSound, &NoneWindow, &None, &NoneF, &NoneUF, &NoneI, &NoneU, &NoneU, &NoneU, &NoneU,
    &Zero, &None,
    &None, &NoneU,
    &NoneU, &NoneF, &None, &None, &None, &None, &None, &None, &None, &None, &NoneRange, &NoneU,
    &Zero, &Zero, &NoneI, &NoneI, &NoDistrictKind, &NoAddress,
};

UiNeighbours s_table = kEmpty;

template <typename T>
void Fill(T& slot, T given, T empty) {
    slot = given ? given : empty;
}

} // namespace

void UiNeighboursSet(const UiNeighbours* t) {
    if (!t) {
        s_table = kEmpty;
        return;
    }
    ED_ASSERT(t->version == kUiNeighboursVersion, kSource, 100);
    UiNeighbours& s = s_table;
    const UiNeighbours& e = kEmpty;
#define UI_NB_FILL(name) Fill(s.name, t->name, e.name)
    UI_NB_FILL(ModelCreate);
    UI_NB_FILL(ModelRender);
    UI_NB_FILL(ModelPlaySequence);
    UI_NB_FILL(ModelImpostorsInitialize);
    UI_NB_FILL(ModelImpostorsShutdown);
    UI_NB_FILL(ModelEffectsLoad);
    UI_NB_FILL(MapLoad);
    UI_NB_FILL(MapUnload);
    UI_NB_FILL(MapSetOption);
    UI_NB_FILL(MapGetOption);
    UI_NB_FILL(MapApplyTerrainQuality);
    UI_NB_FILL(SndPlay);
    UI_NB_FILL(SndSetWindow);
    UI_NB_FILL(SndUpdate);
    UI_NB_FILL(SndSetMasterVolume);
    UI_NB_FILL(SndSetChannelVolume);
    UI_NB_FILL(SndSetQuality);
    UI_NB_FILL(SndSetOptimizeStereo);
    UI_NB_FILL(SndSetHardware3d);
    UI_NB_FILL(SndSetEax);
    UI_NB_FILL(SndSetGlobalFocus);
    UI_NB_FILL(PostProcStart);
    UI_NB_FILL(PostProcStop);
    UI_NB_FILL(AgentViewHideAll);
    UI_NB_FILL(AgentSetShadowQuality);
    UI_NB_FILL(GmCameraSetFov);
    UI_NB_FILL(GmCameraSetRotationSpeed);
    UI_NB_FILL(GmContextCreate);
    UI_NB_FILL(AtnContextCreate);
    UI_NB_FILL(GuildContextCreate);
    UI_NB_FILL(GmHelpGuideContextCreate);
    UI_NB_FILL(ObContextCreate);
    UI_NB_FILL(GmPersonListCreate);
    UI_NB_FILL(GmContextDestroy);
    UI_NB_FILL(GmContextReset);
    UI_NB_FILL(GmPrefRange);
    UI_NB_FILL(LdSetIdle);
    UI_NB_FILL(MissionCliGetDistrictLanguage);
    UI_NB_FILL(MissionCliGetSessionFlag3);
    UI_NB_FILL(MissionCliSetTextLanguage);
    UI_NB_FILL(MissionCliSetAudioLanguage);
    UI_NB_FILL(MissionCliDistrictKind);
    UI_NB_FILL(MissionCliServerAddress);
    UI_NB_FILL(ItemCliGetItemInfo);
    UI_NB_FILL(ItemIconTexture);
    UI_NB_FILL(PvpUpgradeIconTexture);
    UI_NB_FILL(PvpItemIconTexture);
    UI_NB_FILL(CpsTabardTextureCreate);
    UI_NB_FILL(CpsTabardTexturePaint);
    UI_NB_FILL(GuildCliGetGuildTabard);
#undef UI_NB_FILL
    s.version = kUiNeighboursVersion;
}

const UiNeighbours& UiNb() { return s_table; }
