// UiNeighbours: see UiNeighbours.h.
#include "Ui/UiNeighbours.h"

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstSkill.h"
#include "Text/TextApi.h"
#include "Ed/EdError.h"

#include <cstring>

namespace {

const char kSource[] = "UiNeighbours";

void None() {}
void NoneU(uint32_t) {}
void NoneI(int32_t) {}
void NoneF(float) {}
void NoneUF(uint32_t, float) {}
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
void NoSequenceRange(HModel, uint32_t, uint32_t* count, uint32_t* first) {
    if (count) *count = 0;
    if (first) *first = 0;
}
uint32_t NoModelU(HModel) { return 0; }
const uint32_t* NoNameTypes(uint32_t, int32_t, uint32_t* count) {
    if (count) *count = 0;
    return nullptr;
}
void NoNameLengths(uint32_t, uint32_t, uint32_t* minimum, uint32_t* maximum) {
    if (minimum) *minimum = 0;
    if (maximum) *maximum = 0;
}
uint32_t NoNameMask(uint32_t, uint32_t) { return 0; }
// Without the rules a name copies through with nothing broken and nothing left.
void NoNameCheck(uint32_t, wchar_t* copy, const wchar_t* name, uint32_t size, uint32_t, uint32_t* broken,
                 uint32_t* left) {
    if (copy && size) {
        uint32_t i = 0;
        for (; name && name[i] && i + 1 < size; ++i) copy[i] = name[i];
        copy[i] = 0;
    }
    if (broken) *broken = 0;
    if (left) *left = 0;
}
void NoSlot(uintptr_t, uint32_t, uint32_t, uint32_t) {}
uint32_t NoItemInfo(uint32_t, uint32_t* type, uint32_t* flags) {
    if (type) *type = 0;
    if (flags) *flags = 0;
    return 0;
}
uint32_t NoAddress(ExeSockAddr* out) {
    if (out) memset(out, 0, sizeof *out);
    return 0;
}

const wchar_t* NoName(uint32_t) { return nullptr; }
void NoBaseName(wchar_t* dest, const wchar_t*, uint32_t size) {
    if (dest && size) dest[0] = 0;
}
intptr_t NoSelection(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->code == kFrameMsgTraits || msg->code == kFrameMsgFirstUse || msg->code == kFrameMsgLastFrame) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

int NoSummary(uint32_t, const uint8_t*, MsCliSummary* out, uint32_t* converted) {
    if (out) memset(out, 0, sizeof *out);
    if (converted) *converted = 0;
    return 0;
}
void NoSummaryWrite(const MsCliSummary*, std::vector<uint8_t>*) {}
uint32_t ZeroUU(uint32_t, uint32_t) { return 0; }
uintptr_t NoComposite(uint32_t, uint32_t, uint32_t, const Vector3&, HModel* model, float* scale) {
    if (model) *model = HModel::None;
    if (scale) *scale = 1.0f;
    return 0;
}
uint32_t NoLook(uintptr_t, uint32_t, float* scale) {
    if (scale) *scale = 1.0f;
    return 0;
}
void NoCompositeItem(uintptr_t, uint32_t, uint32_t, uint32_t) {}
void NoneP(uintptr_t) {}
void NoAttach(HModel, uint32_t, HModel, uint32_t) {}
void NoDetach(HModel, uint32_t, HModel) {}
void NoPlace(HModel, const Vector3&, const Vector3&) {}
void NoModelUU(HModel, uint32_t) {}
uint32_t NoSequenceInfo(HModel, uint32_t, ModelSequenceInfo* info) {
    if (info) memset(info, 0, sizeof *info);
    return 0;
}
void NoLinks(HModel, uint32_t, Array<Vector3>*, Array<Vector3>*) {}
float NoScale(HModel) { return 1.0f; }
void NoView(float, float, float, float, float, float) {}
const wchar_t* NoAccount() { return L""; }
void NoAccountSet(const wchar_t*) {}
void NoTravel(const UiTravelRequest*) {}
void NoTravelSend(const UiTravelRequest*, uint32_t) {}
void NoChatLine(uint32_t, const wchar_t*) {}
uint32_t NoSummaryValues(UiCharSummaryValues*) { return 0; }
void NoSummarySend(const uint8_t*, uint32_t, const wchar_t*) {}
void NoWind(const Vector3&) {}
void NoTarget(HModel, uint32_t, HGrTexture) {}
uint32_t ZeroUUU(uint32_t, uint32_t, uint32_t) { return 0; }
void NoFiles(uint32_t, const uint32_t*, Array<uint32_t>*) {}
void NoListener(const Vector3&, const Vector3&) {}
void NoModelScale(HModel, float) {}
float ZeroF() { return 0.0f; }
float ZeroUF(uint32_t) { return 0.0f; }
int32_t ZeroI() { return 0; }

// Without the map and agent modules the options keep what was set, so that the options
// window shows what it chose.
uint32_t s_mapOptions[4] = {};
uint32_t s_shadowQuality = 0;
void KeepMapOption(uint32_t option, uint32_t value) {
    if (option < 4) s_mapOptions[option] = value;
}
uint32_t KeptMapOption(uint32_t option) { return option < 4 ? s_mapOptions[option] : 0; }
void KeepShadowQuality(uint32_t quality) { s_shadowQuality = quality; }
uint32_t KeptShadowQuality() { return s_shadowQuality; }
void NoRect(float rect[4]) {
    if (rect) rect[0] = rect[1] = rect[2] = rect[3] = 0.0f;
}
void NoRectIn(const float*) {}
void NoSpawn(const float*, uint32_t, float*, float*) {}
void NoCamera(const float*, const float*) {}
void NoForward(uint32_t, intptr_t, intptr_t) {}
uint32_t NotSentName(const wchar_t*, const uint32_t*) { return 0; }
uint32_t NotSentPvpItem(uint32_t, uint32_t, uint32_t, const uint16_t*, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t NoSlotOf(uint32_t) { return 9; }
void NoTheme(uint32_t, uint32_t) {}
void No3dDefaults(float, float, float, float) {}
// Without the skill texts: the skill's name with the concise flag as its number.
const wchar_t* NoSkillDescription(uint32_t skill, uint32_t concise) {
    const ConstSkillRow* row = ConstSkillFind(skill);
    return TextEncodeParams(row ? row->name : kTextIdNone, kTextParamNum1, concise, kTextParamEnd);
}

const UiNeighbours kEmpty = {
    kUiNeighboursVersion,
    &NoModel, &NoRender, &NoSequence, &None, &None, &NoneFile,
    &NoMap, &None, &KeepMapOption, &KeptMapOption, &None,
    &NoSound, &NoneWindow, &None, &NoneF, &NoneUF, &NoneI, &NoneU, &NoneU, &NoneU, &NoneU, &NoneU,
    &Zero, &None,
    &None, &KeepShadowQuality,
    &NoneU, &NoneF, &None, &None, &None, &None, &None, &None, &None, &None, &NoneRange, &NoneU,
    &Zero, &Zero, &NoneI, &NoneI, &NoDistrictKind, &NoAddress,
    &NoSequence, &NoSequenceRange, &NoModelU, &Zero, &NoSlot, &ZeroU, &NoItemInfo,
    &NoNameTypes, &NoNameLengths, &NoNameMask, &NoNameCheck,
    &None, &None, &Zero, &NoName, &NoBaseName, &NoSelection,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    &NoSummary, &NoSummaryWrite, &ZeroUU, &ZeroUU,
    &NoComposite, &NoLook, &NoCompositeItem, &NoneP, &NoneP,
    &NoAttach, &NoDetach, &NoModelU, &NoPlace, &NoModelUU, &NoSequenceInfo, &NoLinks, &NoScale, &NoModelUU, &NoModelUU,
    &NoView,
    &None, &NoneU, &NoAccount, &NoAccountSet, &None, &None, &Zero, &None, &None, &None, &Zero, &NoTravel,
    &NoTravelSend, &Zero,
    &NoChatLine, &NoneU, &None, &None, &KeptShadowQuality, &NoneU,
    &None, &Zero, &NoSummaryValues, &NoSummarySend,
    &NoneF, &NoWind, &NoTarget, &NoneF, &ZeroU, &ZeroU, &ZeroUUU, &NoFiles, &ZeroU, &NoListener,
    &NoModelScale,
    &ZeroF, &ZeroUF, &ZeroI, &Zero, &Zero, &Zero, &Zero, &Zero, &Zero, &Zero, &None, &Zero,
    &Zero,
    &None, &None,
    &None, &None, &NoneU, &NoneU,
    &None, &NoAccountSet,
    &Zero,
    &None, &None,
    &NoneU, &NoneU, &NoneU, &NoRect, &NoRectIn, &None,
    &NoSpawn,
    &NoCamera, &None,
    &NoForward, &NoForward,
    &NoAccountSet,
    &NotSentName, &ZeroUU, &ZeroUU, &NotSentPvpItem,
    &Zero, &Zero, &ZeroUU, &NoSlotOf, &NoSlotOf,
    &NoTheme, &None,
    &NoSelection, &No3dDefaults,
    &NoSkillDescription,
    &ZeroUUU,
    &FrameDefaultProc, &FrameDefaultProc, &FrameDefaultProc,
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
    UI_NB_FILL(SndStopAll);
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
    UI_NB_FILL(ModelPlaySequenceIndex);
    UI_NB_FILL(ModelGetSequenceRange);
    UI_NB_FILL(ModelHasGraphics);
    UI_NB_FILL(ModelTexLightingFlag);
    UI_NB_FILL(CpsCompositeSetSlot);
    UI_NB_FILL(ItemCliItemExists);
    UI_NB_FILL(ItemCliGetItemTypeFlags);
    UI_NB_FILL(GmNameTypes);
    UI_NB_FILL(GmNameLengths);
    UI_NB_FILL(GmNameRuleMask);
    UI_NB_FILL(GmNameValidate);
    UI_NB_FILL(MissionCliResetContentMasks);
    UI_NB_FILL(FriendClear);
    UI_NB_FILL(MissionCliGetPlayerNumber);
    UI_NB_FILL(CharCliGetPlayerRawName);
    UI_NB_FILL(ChatCopyBaseName);
    UI_NB_FILL(GmCtlSelectionProc);
    UI_NB_FILL(ItemCliGetItemInfo);
    UI_NB_FILL(ItemIconTexture);
    UI_NB_FILL(PvpUpgradeIconTexture);
    UI_NB_FILL(PvpItemIconTexture);
    UI_NB_FILL(CpsTabardTextureCreate);
    UI_NB_FILL(CpsTabardTexturePaint);
    UI_NB_FILL(GuildCliGetGuildTabard);
    UI_NB_FILL(MissionCliGetMapId);
    UI_NB_FILL(MissionCliGetDistrictNumber);
    UI_NB_FILL(MissionCliReadSummary);
    UI_NB_FILL(MissionCliWriteSummary);
    UI_NB_FILL(CharCliUnpackAppearanceField);
    UI_NB_FILL(CharCliPackAppearanceField);
    UI_NB_FILL(CompositePlayerCreate);
    UI_NB_FILL(CompositePlayerSetAppearance);
    UI_NB_FILL(CompositePlayerSetItem);
    UI_NB_FILL(CompositePlayerClearItems);
    UI_NB_FILL(CompositeSetCurrentPlayer);
    UI_NB_FILL(ModelAttach);
    UI_NB_FILL(ModelDetach);
    UI_NB_FILL(ModelGetLinkLocation);
    UI_NB_FILL(ModelSetPosition);
    UI_NB_FILL(ModelSetOpacity);
    UI_NB_FILL(ModelGetSequenceInfo);
    UI_NB_FILL(ModelGetLinkPositions);
    UI_NB_FILL(ModelGetScale);
    UI_NB_FILL(ModelAddEffect);
    UI_NB_FILL(ModelRemoveEffect);
    UI_NB_FILL(ModelViewChanged);
    UI_NB_FILL(ChatDropState);
    UI_NB_FILL(FriendSetStatus);
    UI_NB_FILL(MissionCliGetAccountName);
    UI_NB_FILL(MissionCliSetAccountName);
    UI_NB_FILL(MissionCliScreenStateReset);
    UI_NB_FILL(MissionCliScreenStateEnd);
    UI_NB_FILL(MissionCliHasReconnectTarget);
    UI_NB_FILL(MissionCliClearReconnectTarget);
    UI_NB_FILL(MissionCliErrorHandled);
    UI_NB_FILL(MissionCliCancelRequest);
    UI_NB_FILL(MissionCliTravelNeedsMapServer);
    UI_NB_FILL(MissionCliRequestMapServer);
    UI_NB_FILL(MissionCliSendTravel);
    UI_NB_FILL(MapIsLoaded);
    UI_NB_FILL(ChatAddLine);
    UI_NB_FILL(ChatLogPlay);
    UI_NB_FILL(MissionCliPlayEnded);
    UI_NB_FILL(AgentViewShowAll);
    UI_NB_FILL(AgentGetShadowQuality);
    UI_NB_FILL(ModelImpostorsEnable);
    UI_NB_FILL(MissionCliFinishConnectStep);
    UI_NB_FILL(MissionCliReconnect);
    UI_NB_FILL(CharCliGetSummaryValues);
    UI_NB_FILL(MissionCliSendSummary);
    UI_NB_FILL(ModelAdvanceTime);
    UI_NB_FILL(ModelSetWind);
    UI_NB_FILL(ModelSetMaterialTarget);
    UI_NB_FILL(CompositeAdvanceTime);
    UI_NB_FILL(CompositeGetKind);
    UI_NB_FILL(CompositeIsItem);
    UI_NB_FILL(CompositeMatches);
    UI_NB_FILL(CompositeCollectFiles);
    UI_NB_FILL(CompositeGetItemGeometry);
    UI_NB_FILL(SndSetListener);
    UI_NB_FILL(ModelSetScale);
    UI_NB_FILL(SndGetMasterVolume);
    UI_NB_FILL(SndGetChannelVolume);
    UI_NB_FILL(SndGetQuality);
    UI_NB_FILL(SndGetGlobalFocus);
    UI_NB_FILL(SndGetHardware3d);
    UI_NB_FILL(SndGetEax);
    UI_NB_FILL(SndGetOptimizeStereo);
    UI_NB_FILL(SndHas3dVoices);
    UI_NB_FILL(SndHasEax);
    UI_NB_FILL(SndGetOutputKind);
    UI_NB_FILL(SndResetDefaults);
    UI_NB_FILL(SndGetPluginStatus);
    UI_NB_FILL(PostProcIsOn);
    UI_NB_FILL(FriendModuleStart);
    UI_NB_FILL(FriendModuleStop);
    UI_NB_FILL(GmSkillImagesAcquire);
    UI_NB_FILL(GmSkillImagesRelease);
    UI_NB_FILL(GmSkillImagesTrim);
    UI_NB_FILL(GmSkillImagesRequest);
    UI_NB_FILL(GuildCliRefresh);
    UI_NB_FILL(CrashSetContact);
    UI_NB_FILL(MissionCliConnectFlagsSet);
    UI_NB_FILL(CompositeReleaseAll);
    UI_NB_FILL(AgentViewShutdown);
    UI_NB_FILL(MapSetId);
    UI_NB_FILL(SndSetMapId);
    UI_NB_FILL(SndSetMusicState);
    UI_NB_FILL(MapGetRect);
    UI_NB_FILL(AgentWorldInit);
    UI_NB_FILL(AgentViewInit);
    UI_NB_FILL(GmCameraFromSpawn);
    UI_NB_FILL(MapUpdate);
    UI_NB_FILL(MapDrawOnce);
    UI_NB_FILL(ChatEditHandleA);
    UI_NB_FILL(ChatEditHandleB);
    UI_NB_FILL(MissionCliSetCharacterName);
    UI_NB_FILL(MissionCliSendCreationName);
    UI_NB_FILL(CharCliSendCreationPair);
    UI_NB_FILL(ItemCliSetPvpSlotOption);
    UI_NB_FILL(ItemCliRequestPvpItem);
    UI_NB_FILL(CharCliGetControlledAgent);
    UI_NB_FILL(ItemCliGetInventoryAgent);
    UI_NB_FILL(ItemCliGetEquippedItem);
    UI_NB_FILL(ItemCliGetEquippedSlot);
    UI_NB_FILL(ItemCliGetItemSlotCode);
    UI_NB_FILL(SndSetMusicTheme);
    UI_NB_FILL(CompositeCacheClear);
    UI_NB_FILL(GmKeyCaptureProc);
    UI_NB_FILL(SndSet3dDefaults);
    UI_NB_FILL(GmSkillDescriptionText);
    UI_NB_FILL(CompositeGetChoiceCount);
    UI_NB_FILL(GmDollProc);
    UI_NB_FILL(GmCtlColorPickProc);
    UI_NB_FILL(GmCtlItemImageProc);
#undef UI_NB_FILL
    s.version = kUiNeighboursVersion;
}

const UiNeighbours& UiNb() { return s_table; }
