// UiNeighbours: see UiNeighbours.h.
#include "Ui/UiNeighbours.h"

#include "Client/Svc/Mission/MsCliSummary.h"
#include "Const/ConstSkill.h"
#include "Text/TextApi.h"
#include "Base/rtl/Log.h"
#include "Ui/UiTest.h"

#include <bitset>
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
// The name panel then gets an empty type list, treats the type as 5 and reports the name as not
// valid.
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
        // Stops one short of size to leave room for the zero: "abcdef" with size 4 becomes "abc".
        // A null name gives an empty copy.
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
    // Writes only the terminating zero, and only if the buffer has room for it.
    if (dest && size) dest[0] = 0;
}
intptr_t NoSelection(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // These three messages are answered here with 0 and do not reach the default procedure; all
    // others do.
    if (msg->code == kFrameMsgTraits || msg->code == kFrameMsgFirstUse || msg->code == kFrameMsgLastFrame) return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

int NoSummary(uint32_t, const uint8_t*, MsCliSummary* out, uint32_t* converted) {
    // The record is zeroed in full, so no field keeps an old value although 0 is returned.
    if (out) memset(out, 0, sizeof *out);
    if (converted) *converted = 0;
    return 0;
}
void NoSummaryWrite(const MsCliSummary*, std::vector<uint8_t>*) {}
uint32_t ZeroUU(uint32_t, uint32_t) { return 0; }
uintptr_t NoComposite(uint32_t, uint32_t, uint32_t, const Vector3&, HModel* model, float* scale) {
    if (model) *model = HModel::None;
    // The neutral scale is 1, not 0: a caller that multiplies by it leaves sizes as they were.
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
// The output array is left as it is, neither filled nor emptied.
void NoFiles(uint32_t, const uint32_t*, Array<uint32_t>*) {}
void NoListener(const Vector3&, const Vector3&) {}
void NoModelScale(HModel, float) {}
float ZeroF() { return 0.0f; }
float ZeroUF(uint32_t) { return 0.0f; }
int32_t ZeroI() { return 0; }

// Without the map and agent modules the options keep what was set, so that the options
// window shows what it chose.
uint32_t s_mapOptions[4] = {};
// These kept values live outside the table, so resetting it with UiNeighboursSet(nullptr) does not
// clear them.
uint32_t s_shadowQuality = 0;
void KeepMapOption(uint32_t option, uint32_t value) {
    // Options from 4 up are dropped here and read back as 0 by KeptMapOption.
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
uint32_t NoOwnMap() { return 877; }
void NoTheme(uint32_t, uint32_t) {}
uint32_t NoReconnectFor(const uint8_t*) { return 0; }
void NoPlayCharacter(const uint8_t*, const wchar_t*) {}
void No3dDefaults(float, float, float, float) {}
// Without the skill texts: the skill's name with the concise flag as its number.
const wchar_t* NoSkillDescription(uint32_t skill, uint32_t concise) {
    // The row may be null for an unknown skill; kTextIdNone then takes the place of its name.
    const ConstSkillRow* row = ConstSkillFind(skill);
    return TextEncodeParams(row ? row->name : kTextIdNone, kTextParamNum1, concise, kTextParamEnd);
}

// Filled by position, so the order must match the members of UiNeighbours exactly. The compiler
// notices a shift only where the signatures differ; two swapped entries of the same type would go
// unseen. Nine entries are null, and callers must test those before use.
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
    &None, &None, &None, &NoneU,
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
    &None,
    &NoneU,
    &NoOwnMap, &Zero, &Zero, &Zero,
    &NoneU, &NoReconnectFor, &NoPlayCharacter,
    &NoneU,
};

// Starting from kEmpty lets UiNb be used before any table has been installed.
UiNeighbours s_table = kEmpty;
// Which entries of the table in force came from the installed table.
std::bitset<kUiNeighbourCount> s_bound;

template <typename T>
void Fill(T& slot, T given, T empty) {
    slot = given ? given : empty;
}

} // namespace

bool UiNeighboursSet(const UiNeighbours* t) {
    if (!t) {
        s_table = kEmpty;
        s_bound.reset();
        return true;
    }
    // Tested before any other member is read, because a table of another version may have its
    // entries at other places.
    if (t->version != kUiNeighboursVersion) {
        LogReport(LogProblem, kSource, 100,
                  "UiNeighbours: a table of version %u refused (this interface takes version %u); no entry bound",
                  unsigned(t->version), unsigned(kUiNeighboursVersion));
        return false;
    }
    UiNeighbours& s = s_table;
    const UiNeighbours& e = kEmpty;
#define UI_NB_FILL(name)                                                                                               \
    Fill(s.name, t->name, e.name);                                                                                     \
    s_bound[kUiN_##name] = t->name != nullptr;
    UI_NEIGHBOURS_ENTRIES(UI_NB_FILL)
#undef UI_NB_FILL
    s.version = kUiNeighboursVersion;
    return true;
}

bool UiNeighbourIsBound(uint32_t index) { return index < kUiNeighbourCount && s_bound[index]; }

// The names come from the same entry list as the merge, so a new entry in that list gets its name
// here without further work. An index out of range gives null.
const char* UiNeighbourName(uint32_t index) {
    static const char* const kNames[] = {
#define UI_NB_NAME(name) #name,
        UI_NEIGHBOURS_ENTRIES(UI_NB_NAME)
#undef UI_NB_NAME
    };
    return index < kUiNeighbourCount ? kNames[index] : nullptr;
}

// The reference stays valid across UiNeighboursSet, which overwrites the same object. A function
// pointer copied out of it does not follow such a change.
const UiNeighbours& UiNb() { return s_table; }
