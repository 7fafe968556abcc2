// UiCtlDistrict: see UiCtlDistrict.h.
#include "Ui/Controls/UiCtlDistrict.h"

#include "Base/rtl/Log.h"
#include "Core/LangApi.h"
#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstMap.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiDistrictCountsContext.h"
#include "Ui/UiLanguage.h"
#include "Ui/UiMsg.h"
#include "Ui/UiNeighbours.h"
#include "Ui/UiOutside.h"

#include <algorithm>

namespace {

// Two frame procedures let the player pick a district: a selector with one drop-down list, and a
// popup chooser with lists for region, language and district. The selector holds the owner's
// choice (current), which only message 70 changes, and the choice being tried (applied), which
// list picks and the chooser move; a cancel applies current again. The result leaves as
// notification 6 or, with the travel style, as a travel broadcast. Opening a list may first ask
// for district counts, and the counts notice then finishes the opening. Notifications can destroy
// the frame that raised them.
constexpr const char* kSource = "UiCtlDistrict";

// Texts.
constexpr TextId kTextRegionLanguage = 68160; // slot 10 region, slot 11 language
constexpr TextId kTextItem = 68159;           // slot 10 region-language name, slot 11 district
constexpr TextId kTextAnyDistrict = 68155;
constexpr TextId kTextDistrictNumber = 68157; // slot 1 the number
constexpr TextId kTextOtherDistrict = 68165;
constexpr TextId kTextInternationalLanguage = 3;
constexpr TextId kTextConfirm = 1144;
constexpr TextId kTextConfirmYes = 25;
constexpr TextId kTextConfirmNo = 26;
constexpr TextId kTextTravel = 687;
constexpr TextId kTextOk = 35;
constexpr TextId kTextCancel = 24;

// Numeric preferences: the last non-international district's language and territory.
constexpr uint32_t kPrefLastLanguage = 5;
constexpr uint32_t kPrefLastTerritory = 6;

constexpr uint32_t kListStyle = 0x300;
constexpr float kOpenListHeight = 150.0f;
constexpr uint32_t kMapTypeInternationalOnly = 19;
// Language ids run from 0 to 10. The bound guards lookups in the counts, and ChRebuildLanguages
// holds one bit for each id in 32 bits.
constexpr uint32_t kLanguages = 11;
constexpr uint32_t kKindNone = 4; // no item selected

// Drop-down list messages.
constexpr uint32_t kListClear = 72;
constexpr uint32_t kListClose = 73;
constexpr uint32_t kListOpen = 79;
constexpr uint32_t kListSelect = 81;

// Selector children.
constexpr uint32_t kSelList = 0;
constexpr uint32_t kSelChooser = 1;
constexpr uint32_t kSelConfirm = 2;

// Chooser children.
constexpr uint32_t kChOk = 0;
constexpr uint32_t kChCancel = 1;
constexpr uint32_t kChDistricts = 2;
constexpr uint32_t kChLanguages = 3;
constexpr uint32_t kChRegions = 4;

// Confirmation results.
constexpr uint32_t kConfirmNo = 9;
constexpr uint32_t kConfirmYes = 11;

// Start value of a selector's current and applied, so that the first real choice differs from both
// and fills the list.
const DistrictChoice kNoChoice = {kDistrictMapNone, kDistrictTerritoryNone, kDistrictLanguageAny, kDistrictNone};

// Every territory, in the orders the lists walk them.
constexpr int32_t kTerritoriesDown[] = {6, 5, 4, 3, 2, 1, 0, -2};
// The order affects only how soon ChoiceFixed can stop, not its result.
constexpr int32_t kTerritoriesFixedCheck[] = {0, 2, 1, 4, 3, 6, 5, -2};
// The order the region list shows. A region missing here would not be offered even when allowed.
constexpr uint32_t kRegionOrder[] = {0, 4, 3, 1, 2, 5};

bool Allowed(int32_t login, int32_t territory) { return TerritoryCompatible(login, territory); }

// The region item of a territory from outside (the login reply, the connection): logged when
// the territory has none.
uint32_t RegionOfOutside(int32_t territory, const char* what) {
    const uint32_t region = UiDistrictTerritoryRegion(territory);
    if (region == kUiDistrictRegionNone)
        LogPrintfA(LogProblem, "UiCtlDistrict: the %s territory %d has no region; treated as none\n", what,
                   static_cast<int>(territory));
    return region;
}

// The name of a territory with its own language for the language given.
CodedString RegionLanguageName(int32_t territory, uint32_t language) {
    // Region 5 is named alone, without a language. Elsewhere the territory's own language replaces
    // the one given: territory 6 with language 0 is named by region 1 and language 7.
    const uint32_t region = UiDistrictTerritoryRegion(territory);
    const TextId languageName = LangGetNameId(UiDistrictOwnLanguage(territory, language));
    if (region == 5) return TextEncode(UiDistrictRegionText(region));
    if (region == kUiDistrictRegionNone) {
        LogPrintfA(LogProblem, "UiCtlDistrict: territory %d has no region; named by its language only\n",
                   static_cast<int>(territory));
        return TextEncode(languageName);
    }
    return TextEncodeParams(kTextRegionLanguage, kTextParamCoded1, TextEncode(UiDistrictRegionText(region)), 11u,
                            TextEncode(languageName), 0u);
}

// ---- District counts ---------------------------------------------------------------------

// Counts that were answered (a failed answer leaves them unknown).
bool CountsKnown(uint32_t map, int32_t territory) {
    // Existence comes first, so validity is asked only of counts that exist.
    return UiDistrictCountsExist() && UiDistrictCountsValid(map, territory);
}

// The number of districts a list offers for a language: the count when known, at least 1.
uint32_t DistrictCount(uint32_t map, int32_t territory, uint32_t language) {
    // Unknown counts, a language out of range and a known 0 all give 1, so a list still offers
    // district 1 beside "any". Reported turns that pick into "any" when the count really is 0.
    if (language >= kLanguages || !CountsKnown(map, territory)) return 1;
    const uint32_t n = UiDistrictCountsGet(map, territory, language);
    return n ? n : 1;
}

// Whether opening a list must wait for counts (none yet, or older than the refresh time).
bool CountsToAsk(uint32_t map, int32_t territory) {
    // Without counts, a map or a territory there is nothing to ask for, and the list opens at
    // once.
    if (!UiDistrictCountsExist() || map == kDistrictMapNone || territory == kDistrictTerritoryNone) return false;
    const uint32_t state = UiDistrictCountsState(map, territory);
    return state == kUiDistrictCountsNone || state == kUiDistrictCountsStale;
}

// The choice as reported: any district when the counts know the language has none.
DistrictChoice Reported(DistrictChoice c) {
    // The counterpart of DistrictCount's minimum: with a known count of 0, a picked district 1
    // goes out as 0. Unknown counts leave the pick as it is.
    if (c.language < kLanguages && CountsKnown(c.map, c.territory) &&
        UiDistrictCountsGet(c.map, c.territory, c.language) == 0)
        c.district = 0;
    return c;
}

// ---- Drop-down lists ---------------------------------------------------------------------

uint32_t ListValue(FrameId list, uint32_t none) {
    // The caller passes its own "nothing" value, which stands for both a missing list and a list
    // without a selection.
    if (!list) return none;
    const int32_t sel = CtlDropListGetSel(list);
    return sel < 0 ? none : CtlDropListGetItemData(list, sel);
}

// Selects the first item whose data equals the value. On false the selection has not been touched,
// so callers can try a fallback next.
bool SelectValue(FrameId list, uint32_t value) {
    if (!list) return false;
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i) {
        if (CtlDropListGetItemData(list, int32_t(i)) == value) {
            FrameSend(list, kListSelect, intptr_t(i), 0);
            return true;
        }
    }
    return false;
}

FrameId CreateList(FrameId parent, uint32_t childId, float openHeight) {
    const FrameId list = FrameCreate(parent, kListStyle, childId, &UiDropListSkinProc, 0, nullptr);
    // An open height of 0 keeps the size the control chooses itself.
    if (list && openHeight > 0.0f) CtlDropListSetListSize(list, openHeight);
    return list;
}

// ---- Chooser -----------------------------------------------------------------------------

UiDistrictChooser* ChooserOf(const FrameMsg* msg) {
    // Null before attach has stored the object and after detach has cleared the slot; the message
    // handlers test for it.
    return msg->instance ? reinterpret_cast<UiDistrictChooser*>(*msg->instance) : nullptr;
}

FrameId ChChild(const UiDistrictChooser& ch, uint32_t id) { return FrameGetChild(ch.frame, id); }

// Region, list language and district are read from the lists; territory and district language are
// derived from them and can be missing even when the lists have selections.
struct Selection {
    uint32_t region;
    uint32_t listLanguage;
    int32_t district;
    int32_t territory;
    uint32_t language; // the district language
};

Selection ReadSelection(const UiDistrictChooser& ch) {
    Selection s{};
    s.region = ListValue(ChChild(ch, kChRegions), kUiDistrictRegionNone);
    s.listLanguage = ListValue(ChChild(ch, kChLanguages), kDistrictLanguageAny);
    s.district = int32_t(ListValue(ChChild(ch, kChDistricts), uint32_t(kDistrictNone)));
    // Region and language together name the territory: region 3 with language 6 is territory 3,
    // while region 3 with language 0 is none. The district language below needs this result.
    s.territory = s.region == kUiDistrictRegionNone || s.listLanguage == kDistrictLanguageAny
                      ? kDistrictTerritoryNone
                      : UiDistrictRegionTerritory(s.region, s.listLanguage);
    s.language = s.territory == kDistrictTerritoryNone || s.listLanguage == kDistrictLanguageAny
                     ? kDistrictLanguageAny
                     : TerritoryDistrictLanguage(s.territory, s.listLanguage);
    return s;
}

void ChUpdateEnabling(const UiDistrictChooser& ch) {
    // A list with fewer than two items leaves nothing to choose and is disabled, as all three are
    // while counts are awaited. Call this after the rebuilds, since they change the item counts.
    for (uint32_t id : {kChDistricts, kChLanguages, kChRegions}) {
        const FrameId list = ChChild(ch, id);
        if (list) FrameEnable(list, !ch.waiting && CtlDropListGetCount(list) >= 2 ? 1 : 0);
    }
}

void ChRebuildRegions(const UiDistrictChooser& ch) {
    const FrameId list = ChChild(ch, kChRegions);
    if (!list) return;
    // Read before the clear below, which drops the selection.
    const uint32_t previous = ListValue(list, kUiDistrictRegionNone);
    const int32_t login = UiOutsideLoginTerritory();
    bool allowed[kUiDistrictRegionNone] = {};
    // Several territories can share a region (1, 3 and 4 are all region 3); one allowed territory
    // is enough to offer it.
    for (int32_t t : kTerritoriesDown) {
        const uint32_t region = UiDistrictTerritoryRegion(t);
        if (region < kUiDistrictRegionNone && Allowed(login, t)) allowed[region] = true;
    }
    FrameSend(list, kListClear, 0, 0);
    for (uint32_t region : kRegionOrder)
        if (allowed[region]) CtlDropListAddItem(list, TextEncode(UiDistrictRegionText(region)), region);
    // What was selected wins if still offered, then the region of the current territory, then the
    // first item.
    if (previous != kUiDistrictRegionNone && SelectValue(list, previous)) return;
    if (SelectValue(list, RegionOfOutside(UiOutsideTerritory(), "current"))) return;
    // The login territory allows no region of the current one (or either is unknown): the list
    // offers what is allowed.
    if (CtlDropListGetCount(list)) {
        LogPrintfA(LogProblem, "UiCtlDistrict: the current territory's region is not offered; the first is chosen\n");
        FrameSend(list, kListSelect, 0, 0);
    }
}

void ChRebuildLanguages(const UiDistrictChooser& ch) {
    const FrameId list = ChChild(ch, kChLanguages);
    if (!list) return;
    // The languages depend on the selected region, so the region list must be rebuilt before this
    // one.
    const uint32_t region = ListValue(ChChild(ch, kChRegions), kUiDistrictRegionNone);
    const uint32_t previous = ListValue(list, kDistrictLanguageAny);
    FrameSend(list, kListClear, 0, 0);
    if (region == kUiDistrictRegionNone) return; // no region is allowed (logged with the regions)
    // The international region has a single entry with value 0; ChUpdateLanguageVisibility hides
    // the list for it.
    if (region == 5) {
        CtlDropListAddItem(list, TextEncode(kTextInternationalLanguage), 0);
    } else {
        const int32_t login = UiOutsideLoginTerritory();
        uint32_t bits = 0;
        for (int32_t t = 6; t >= 0; --t) {
            if (UiDistrictTerritoryRegion(t) != region || !Allowed(login, t)) continue;
            uint32_t count = 0;
            const uint32_t* languages = TerritoryDistrictLanguages(t, &count);
            // Own languages are gathered as bits so that duplicates fold into one item. For region
            // 3 with territories 1, 3 and 4 all contributing, bits 1, 6 and 8 make 322.
            for (uint32_t i = 0; i < count; ++i) bits |= 1u << UiDistrictOwnLanguage(t, languages[i]);
        }
        // Walking the bits upwards lists the languages by ascending id, whatever order the
        // territories came in.
        for (uint32_t l = 0; l < kLanguages; ++l)
            if (bits & (1u << l)) CtlDropListAddItem(list, TextEncode(LangGetNameId(l)), l);
    }
    if (previous != kDistrictLanguageAny && SelectValue(list, previous)) return;
    ED_ASSERT(CtlDropListGetCount(list) != 0, kSource, 300);
    if (CtlDropListGetCount(list)) FrameSend(list, kListSelect, 0, 0);
}

// Fills the list from the region and language selected now, so both must be settled first. The
// wanted district gets an item of its own when it lies beyond the count: with 3 districts and 7
// wanted the items are any, 1, 2, 3, 7.
void ChRebuildDistricts(const UiDistrictChooser& ch, int32_t wanted) {
    const FrameId list = ChChild(ch, kChDistricts);
    if (!list) return;
    const Selection s = ReadSelection(ch);
    const int32_t previous = int32_t(ListValue(list, uint32_t(kDistrictNone)));
    FrameSend(list, kListClear, 0, 0);
    // An incomplete selection leaves the list empty; ChRaise then refuses to report it.
    if (s.territory == kDistrictTerritoryNone || s.language == kDistrictLanguageAny) return;
    CtlDropListAddItem(list, TextEncode(kTextAnyDistrict), 0);
    const uint32_t n = DistrictCount(ch.map, s.territory, s.language);
    for (uint32_t i = 1; i <= n; ++i)
        CtlDropListAddItem(list, TextEncodeParams(kTextDistrictNumber, kTextParamNum1, i, 0u), i);
    if (wanted > 0 && uint32_t(wanted) > n)
        CtlDropListAddItem(list, TextEncodeParams(kTextDistrictNumber, kTextParamNum1, uint32_t(wanted), 0u),
                           uint32_t(wanted));
    // The earlier selection is kept when an item with its value is still there; otherwise "any" is
    // selected.
    if (previous != kDistrictNone && SelectValue(list, uint32_t(previous))) return;
    SelectValue(list, 0);
}

void ChUpdateLanguageVisibility(const UiDistrictChooser& ch) {
    const FrameId list = ChChild(ch, kChLanguages);
    if (!list) return;
    // Region 5 has one language entry and no choice in it, so the list is hidden. The layout is
    // redone only on a change, because hidden lists take no width there.
    const uint32_t shown = ListValue(ChChild(ch, kChRegions), kUiDistrictRegionNone) != 5 ? 1 : 0;
    if (FrameIsVisible(list) != shown) {
        FrameShow(list, shown);
        FrameInvalidateLayout(ch.frame);
    }
}

// Raises 70 or 72 with the selection; an incomplete one (no region allowed) is logged instead.
void ChRaise(const UiDistrictChooser& ch, uint32_t code) {
    const Selection s = ReadSelection(ch);
    // Lives on this stack frame: receivers get a pointer that is good only during the notification
    // and must copy what they keep.
    const DistrictChoice c{ch.map, s.territory, s.language, s.district};
    // The map comes from code (message 70); the rest can follow from the login territory.
    ED_ASSERT(c.map != kDistrictMapNone, kSource, 310);
    if (c.map == kDistrictMapNone || c.territory == kDistrictTerritoryNone || c.language == kDistrictLanguageAny ||
        c.district == kDistrictNone) {
        LogPrintfA(LogProblem, "UiCtlDistrict: the chooser has no complete selection; notification %u not raised\n",
                   static_cast<unsigned>(code));
        return;
    }
    // After code 70 the receiver may have destroyed the chooser, so nothing after this call may
    // use ch.
    FrameNotify(ch.frame, code, reinterpret_cast<intptr_t>(&c), 0);
}

void ChSetChoice(UiDistrictChooser& ch, const DistrictChoice& c) {
    // Set before the lists are built, as the district count is looked up by map.
    ch.map = c.map;
    ChRebuildRegions(ch);
    const uint32_t region = RegionOfOutside(c.territory, "chosen");
    if (region != kUiDistrictRegionNone && !SelectValue(ChChild(ch, kChRegions), region))
        LogPrintfA(LogProblem, "UiCtlDistrict: the region of territory %d is not allowed here\n",
                   static_cast<int>(c.territory));
    ChRebuildLanguages(ch);
    // The list holds own languages, so the choice's language is translated before the search: for
    // territory 5 the item looked for is 7 whatever language came in.
    if (!SelectValue(ChChild(ch, kChLanguages), UiDistrictOwnLanguage(c.territory, c.language)) &&
        c.language != kDistrictLanguageAny)
        LogPrintfA(LogProblem, "UiCtlDistrict: language %u is not offered for territory %d\n",
                   static_cast<unsigned>(c.language), static_cast<int>(c.territory));
    // Regions, languages, districts: each list is built from the selections of those before it, so
    // this order must stay.
    ChRebuildDistricts(ch, c.district);
    // The rebuild may have kept an earlier district, so the one asked for is selected explicitly.
    if (c.district >= 0) SelectValue(ChChild(ch, kChDistricts), uint32_t(c.district));
    ChUpdateLanguageVisibility(ch);
    ChUpdateEnabling(ch);
}

void ChChildNotify(UiDistrictChooser& ch, const FrameNotifyRecord& n) {
    switch (n.childId) {
    case kChOk:
        // Code 6 is a button's click here and a list's new selection below; code 8 is a list about
        // to open.
        if (n.code == 6) ChRaise(ch, 70);
        break;
    case kChCancel:
        if (n.code == 6) FrameNotify(ch.frame, 71, 0, 0);
        break;
    case kChDistricts: {
        if (n.code == 6) {
            ChRaise(ch, 72);
            break;
        }
        if (n.code != 8) break;
        const FrameId list = ChChild(ch, kChDistricts);
        const Selection s = ReadSelection(ch);
        // The list is closed at once and opened again only when its items are up to date.
        FrameSend(list, kListClose, 0, 0);
        if (CountsToAsk(ch.map, s.territory)) {
            UiDistrictCountsRequest(ch.map, s.territory);
            // Disables the lists until the counts notice for this map and territory arrives; the
            // handler there clears the flag, rebuilds and opens the list.
            ch.waiting = 1;
            ChUpdateEnabling(ch);
        } else {
            // The district read before the rebuild is passed on, so a number above the count keeps
            // its item.
            ChRebuildDistricts(ch, s.district);
            FrameSend(list, kListOpen, 0, 0);
        }
        break;
    }
    case kChLanguages:
        if (n.code == 6) {
            // Passing the present district keeps it across a language change: 5 stays selected
            // even if the new language has only 2.
            ChRebuildDistricts(ch, ReadSelection(ch).district);
            ChUpdateEnabling(ch);
            ChRaise(ch, 72);
        }
        break;
    case kChRegions:
        if (n.code == 6) {
            ChRebuildLanguages(ch);
            // With 0 wanted, no extra item is made after a region change: a selected 5 falls back
            // to "any" when the new region has 2 districts, while a 2 is kept.
            ChRebuildDistricts(ch, 0);
            ChUpdateLanguageVisibility(ch);
            ChUpdateEnabling(ch);
            // Raised last, when all three lists agree, because ChRaise reads the selection back
            // from them.
            ChRaise(ch, 72);
        }
        break;
    default: break;
    }
}

// ---- Selector ----------------------------------------------------------------------------

UiDistrictSelector* SelectorOf(const FrameMsg* msg) {
    return msg->instance ? reinterpret_cast<UiDistrictSelector*>(*msg->instance) : nullptr;
}

FrameId SelList(const UiDistrictSelector& sel) { return FrameGetChild(sel.frame, kSelList); }

// Needs both the selector's own enabled state and the absence of every busy reason.
bool SelListEnabled(const UiDistrictSelector& sel) { return FrameIsEnabled(sel.frame) && sel.busy == 0; }

void SelUpdateEnabling(const UiDistrictSelector& sel) {
    if (const FrameId list = SelList(sel)) FrameEnable(list, SelListEnabled(sel) ? 1 : 0);
}

// Each reason to block the list has its own bit, so ending one does not release another: with bits
// 1 and 2 set (6), clearing bit 1 leaves 4 and the list stays disabled.
void SetBusy(UiDistrictSelector& sel, uint32_t bit, bool on) {
    ED_ASSERT(bit <= 3, kSource, 400);
    const uint32_t before = sel.busy;
    if (on) sel.busy |= 1u << bit;
    else sel.busy &= ~(1u << bit);
    // Only a step between no reason and some reason changes what the list should be.
    if ((before == 0) != (sel.busy == 0)) SelUpdateEnabling(sel);
}

// The item's data holds everything needed to rebuild the choice except the map. Only numbered
// items store a district; the others store 0.
void AddItem(FrameId list, uint32_t kind, int32_t territory, uint32_t language, int32_t district) {
    const CodedString name = RegionLanguageName(territory, language);
    const CodedString which = kind == kUiDistrictItemNumber
                                  ? TextEncodeParams(kTextDistrictNumber, kTextParamNum1, uint32_t(district), 0u)
                                  : TextEncode(kTextAnyDistrict);
    CtlDropListAddItem(list, TextEncodeParams(kTextItem, kTextParamCoded1, name, 11u, which, 0u),
                       UiDistrictItemValue(kind, territory, language, kind == kUiDistrictItemNumber ? uint32_t(district) : 0));
}

// Whether the choice leaves nothing else to offer.
bool ChoiceFixed(const DistrictChoice& c, int32_t login) {
    // The bound is checked before the mission table is read. A map of this type is settled as soon
    // as the login territory allows the international one.
    if (c.map < kConstMissionCount && ConstMissionGet(c.map)->type == kMapTypeInternationalOnly &&
        Allowed(login, kDistrictTerritoryInternational))
        return true;
    // One allowed territory and language pair that differs from the choice is enough to make it
    // not fixed.
    for (int32_t t : kTerritoriesFixedCheck) {
        if (!Allowed(login, t)) continue;
        uint32_t count = 0;
        const uint32_t* languages = TerritoryDistrictLanguages(t, &count);
        for (uint32_t i = 0; i < count; ++i)
            if (t != c.territory || languages[i] != c.language) return false;
    }
    // Also reached when the login territory allows nothing at all.
    return true;
}

// Finds an item from the last to the first: the same kind and, for the kinds of a territory,
// the same territory and language (and district for a numbered one); -1 when none.
int32_t FindItem(FrameId list, uint32_t kind, int32_t territory, uint32_t language, uint32_t district) {
    const uint32_t count = CtlDropListGetCount(list);
    // The unsigned countdown tests before it decrements, so an empty list ends the loop at once
    // and index 0 is still visited.
    for (uint32_t i = count; i-- > 0;) {
        uint32_t k, l, d;
        int32_t t;
        UiDistrictItemDecode(CtlDropListGetItemData(list, int32_t(i)), &k, &t, &l, &d);
        // An "any" that opens the chooser is looked up as a plain "any" item.
        if (kind == kUiDistrictItemAnyChoose) kind = kUiDistrictItemAny;
        if (k != kind) continue;
        // The "other district" item has no territory or language, so its kind alone identifies it.
        if (kind == kUiDistrictItemOther) return int32_t(i);
        if (t != territory || l != language) continue;
        if (kind == kUiDistrictItemNumber && d != district) continue;
        return int32_t(i);
    }
    return -1;
}

bool SelectChoice(FrameId list, const DistrictChoice& c) {
    // A district of 0 or below is looked up as the "any" item of its territory and language. When
    // there is none, the selection stays as it was and the caller gets false.
    const int32_t i = c.district > 0
                          ? FindItem(list, kUiDistrictItemNumber, c.territory, c.language, uint32_t(c.district))
                          : FindItem(list, kUiDistrictItemAny, c.territory, c.language, 0);
    if (i < 0) return false;
    FrameSend(list, kListSelect, i, 0);
    return true;
}

// Rebuilds the whole list around the current choice: its "any" item and numbers, the applied
// choice if not yet covered, further languages, a way into or out of the international territory,
// and "other district". It puts the earlier selection back where it can, so a caller that wants a
// different item must select it afterwards.
void SelRebuild(UiDistrictSelector& sel) {
    const FrameId list = SelList(sel);
    if (!list) return;
    const DistrictChoice& C = sel.current;
    const DistrictChoice& L = sel.applied;
    // The selection is remembered by its decoded value, because its index means nothing once the
    // list is refilled.
    const int32_t selected = CtlDropListGetSel(list);
    uint32_t rKind = kKindNone, rLanguage = 0, rDistrict = 0;
    int32_t rTerritory = 0;
    if (selected >= 0)
        UiDistrictItemDecode(CtlDropListGetItemData(list, selected), &rKind, &rTerritory, &rLanguage, &rDistrict);
    const int32_t ui = UiLanguageGet(0);
    const int32_t login = UiOutsideLoginTerritory();

    FrameSend(list, kListClear, 0, 0);
    AddItem(list, kUiDistrictItemAny, C.territory, C.language, 0);
    const uint32_t n = DistrictCount(C.map, C.territory, C.language);
    // Numbers 1 to n follow "any"; n is at least 1 even when the counts are unknown.
    for (uint32_t i = 1; i <= n; ++i) AddItem(list, kUiDistrictItemNumber, C.territory, C.language, int32_t(i));
    // Keeps the owner's district selectable beyond the count: with n = 2 and district 5 the items
    // are any, 1, 2, 5.
    if (C.district > 0 && uint32_t(C.district) > n) AddItem(list, kUiDistrictItemNumber, C.territory, C.language, C.district);
    // The applied choice needs an item too, or SelApply could not select it. It is added only when
    // not covered above: with n = 2 and current district 5, an applied 7 gets an item but an
    // applied 2 already has one.
    if (L.map != kDistrictMapNone &&
        (L.territory != C.territory || L.language != C.language ||
         (L.district > 0 && uint32_t(L.district) > n && L.district != C.district)))
        AddItem(list, L.district > 0 ? kUiDistrictItemNumber : kUiDistrictItemAny, L.territory, L.language,
                L.district > 0 ? L.district : 0);
    uint32_t count = 0;
    const uint32_t* languages = TerritoryDistrictLanguages(C.territory, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = languages[i];
        // Of the territory's other languages only 0 and the interface language are listed here;
        // the rest are reached through the chooser.
        if (e != C.language && (e == 0 || int32_t(e) == ui)) AddItem(list, kUiDistrictItemAny, C.territory, e, 0);
    }
    // When the choice is the only one possible, neither the switch nor "other district" is
    // offered.
    if (!ChoiceFixed(C, login)) {
        // From the international territory the list offers the remembered language and territory.
        if (C.territory == kDistrictTerritoryInternational) {
            uint32_t language = PrGetNumber(kPrefLastLanguage);
            int32_t territory = int32_t(PrGetNumber(kPrefLastTerritory));
            // The preferences may no longer fit this login, so the pair is used only if it is in
            // range, allowed, and the territory keeps the language as its own. Otherwise the login
            // territory is offered in the interface language, or language 0 when that is unknown.
            if ((territory > 6 && territory != kDistrictTerritoryInternational) || language > 10 ||
                !Allowed(login, territory) || TerritoryDistrictLanguage(territory, language) != language) {
                territory = login;
                language = TerritoryDistrictLanguage(login, ui < 0 ? 0u : uint32_t(ui));
            }
            // A territory without a region could not be named properly; it is logged instead of
            // listed.
            if (UiDistrictTerritoryRegion(territory) != kUiDistrictRegionNone)
                AddItem(list, kUiDistrictItemAny, territory, language, 0);
            else
                RegionOfOutside(territory, "login");
        } else if (Allowed(login, kDistrictTerritoryInternational)) {
            // The opposite switch: from any other territory the international one is offered, if
            // the login allows it.
            AddItem(list, kUiDistrictItemAny, kDistrictTerritoryInternational,
                    TerritoryDistrictLanguage(kDistrictTerritoryInternational, 0), 0);
        }
        CtlDropListAddItem(list, TextEncode(kTextOtherDistrict),
                           UiDistrictItemValue(kUiDistrictItemOther, kDistrictTerritoryNone, kDistrictLanguageAny, 0));
    }
    if (rKind != kKindNone) {
        // An item that disappeared with the rebuild is not found, and the current choice is
        // selected below instead.
        const int32_t i = FindItem(list, rKind, rTerritory, rLanguage, rDistrict);
        if (i >= 0) {
            FrameSend(list, kListSelect, i, 0);
            return;
        }
    }
    if (!SelectChoice(list, C))
        LogPrintfA(LogProblem, "UiCtlDistrict: the selector has no item for its choice (territory %d)\n",
                   static_cast<int>(C.territory));
}

void SelApply(UiDistrictSelector& sel, const DistrictChoice& a) {
    if (a == sel.applied) return;
    // Stored before the rebuild, which adds an item for the applied choice. The rebuild restores
    // the former selection, so the new one is selected separately afterwards.
    sel.applied = a;
    SelRebuild(sel);
    if (const FrameId list = SelList(sel); list && !SelectChoice(list, a))
        LogPrintfA(LogProblem, "UiCtlDistrict: the selector has no item for the applied choice\n");
}

void SelReport(UiDistrictSelector& sel, const DistrictChoice& a) {
    // The reported copy lives only during the call, and the owner may destroy the selector in it;
    // nothing after the notification may use sel.
    const DistrictChoice r = Reported(a);
    FrameNotify(sel.frame, 6, reinterpret_cast<intptr_t>(&r), 0);
}

void SelTravel(UiDistrictSelector& sel, const DistrictChoice& a) {
    const DistrictChoice r = Reported(a);
    // Set before the broadcast, so that a refusal arriving during it finds the bit to clear.
    // Setting it afterwards would leave the list blocked. A party result, a declined travel or a
    // party activity with first word 0 clears it.
    SetBusy(sel, kUiDistrictBusyTravel, true);
    FrameBroadcast(kUiMsgTravelDistrict, reinterpret_cast<intptr_t>(&r), 0);
}

// Whether the choice is the instance the player is in (unknown without the mission service).
bool IsCurrentInstance(const DistrictChoice& a) {
    const UiNeighbours& nb = UiNb();
    // Either function may be absent. The answer is then no, and the player is asked to confirm the
    // travel.
    if (!nb.MissionCliGetMapId || !nb.MissionCliGetDistrictNumber) return false;
    return a.map == nb.MissionCliGetMapId() && a.territory == UiOutsideTerritory() &&
           a.language == nb.MissionCliGetDistrictLanguage() && a.district == nb.MissionCliGetDistrictNumber();
}

void SelOpenChooser(UiDistrictSelector& sel, const DistrictChoice& a) {
    ED_ASSERT(!FrameGetChild(sel.frame, kSelChooser), kSource, 410);
    if (FrameGetChild(sel.frame, kSelChooser)) return;
    // The travel style is handed on to the popup as the extra bit 0x1000.
    const bool travel = FrameStyleTest(sel.frame, kUiDistrictSelectorStyleTravel);
    const FrameId chooser =
        FrameCreate(sel.frame, travel ? 0x1010u : 0x10u, kSelChooser, &UiDistrictChooserProc, 0, nullptr);
    // Without a chooser no busy bit is set, so the list stays usable.
    if (!chooser) return;
    SetBusy(sel, kUiDistrictBusyChooser, true);
    // The chooser starts without a map; this message supplies it with the choice, and ChRaise
    // reports nothing until then.
    FrameSend(chooser, 70, reinterpret_cast<intptr_t>(&a), 0);
}

void SelConfirm(UiDistrictSelector& sel) {
    const wchar_t* word = TextEncode(kTextConfirm);
    const FrameId dialog =
        FrameCreate(sel.frame, 0x254000, kSelConfirm, &UiDlgMsgSkinProc, reinterpret_cast<intptr_t>(&word), nullptr);
    // As with the chooser, a failed dialog must not leave the list blocked.
    if (!dialog) return;
    FramePushProc(dialog, &UiCtlDlgProc, 0);
    FrameSend(dialog, 78, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmYes)), 0);
    FrameSend(dialog, 76, reinterpret_cast<intptr_t>(TextEncode(kTextConfirmNo)), 0);
    // Holds the list until the dialog answers or closes. The travel then uses the applied choice,
    // so that must be set before this method is called.
    SetBusy(sel, kUiDistrictBusyConfirm, true);
}

void SelListChosen(UiDistrictSelector& sel, int32_t index) {
    const FrameId list = SelList(sel);
    // Rejects "nothing selected" and an index beyond the list.
    if (index < 0 || !list || uint32_t(index) >= CtlDropListGetCount(list)) return;
    uint32_t kind, language, district;
    int32_t territory;
    // Decoded before SelApply, whose rebuild makes the index meaningless.
    UiDistrictItemDecode(CtlDropListGetItemData(list, index), &kind, &territory, &language, &district);
    const DistrictChoice& C = sel.current;
    DistrictChoice a{C.map, territory, language, 0};
    bool chooser = false;
    switch (kind) {
    case kUiDistrictItemAny: break;
    case kUiDistrictItemAnyChoose: chooser = true; break;
    case kUiDistrictItemOther:
        // "Other district" carries no territory, so the chooser starts from the current one with
        // any district.
        a = DistrictChoice{C.map, C.territory, C.language, 0};
        chooser = true;
        break;
    case kUiDistrictItemNumber: a.district = int32_t(district); break;
    default: ED_ASSERT(false, kSource, 420); return;
    }
    // Applied before the branches below, so the list shows the pick and a later confirmation
    // travels to it.
    SelApply(sel, a);
    if (chooser) {
        SelOpenChooser(sel, a);
        return;
    }
    if (!FrameStyleTest(sel.frame, kUiDistrictSelectorStyleTravel)) {
        SelReport(sel, a);
        return;
    }
    // Travelling to the instance the player is already in would do nothing useful, so it ends
    // without a question.
    if (IsCurrentInstance(a)) return;
    SelConfirm(sel);
}

void SelListOpening(UiDistrictSelector& sel) {
    const FrameId list = SelList(sel);
    if (!list) return;
    // Stops the opening the list has begun; it is opened again once its items are fresh.
    FrameSend(list, kListClose, 0, 0);
    if (CountsToAsk(sel.current.map, sel.current.territory)) {
        // The opening continues in the handler of kUiMsgDistrictCounts, which acts only while this
        // busy bit is set.
        UiDistrictCountsRequest(sel.current.map, sel.current.territory);
        SetBusy(sel, kUiDistrictBusyCounts, true);
        return;
    }
    SelRebuild(sel);
    FrameSend(list, kListOpen, 0, 0);
}

void SelChildNotify(UiDistrictSelector& sel, const FrameNotifyRecord& n) {
    switch (n.childId) {
    case kSelList:
        if (n.code == 6) SelListChosen(sel, int32_t(n.wparam));
        else if (n.code == 8) SelListOpening(sel);
        break;
    case kSelChooser: {
        const FrameId chooser = n.sender;
        if (n.code == 70 || n.code == 71) {
            const auto* c = n.code == 70 ? reinterpret_cast<const DistrictChoice*>(n.wparam) : nullptr;
            ED_ASSERT(n.code == 71 || c != nullptr, kSource, 430);
            // Taken by value, so that the steps after the chooser's destruction do not depend on
            // the sender's record.
            const DistrictChoice chosen = c ? *c : sel.current;
            // Must be cleared before the chooser is destroyed: the destroying notification below
            // counts as a cancel while the bit is set, and would undo an OK.
            SetBusy(sel, kUiDistrictBusyChooser, false);
            // The chooser has done its work; the next "other district" opens a new one.
            if (FrameIsValid(chooser)) FrameDestroy(chooser);
            // Cancel goes back to the owner's choice, as the popup may have moved the applied one
            // with code 72.
            if (n.code == 71) SelApply(sel, sel.current);
            else if (!c) break;
            else if (FrameStyleTest(sel.frame, kUiDistrictSelectorStyleTravel)) SelTravel(sel, chosen);
            else SelReport(sel, chosen);
        } else if (n.code == 72) {
            // A preview: the selector follows the popup's lists, but nothing is reported until OK.
            if (const auto* c = reinterpret_cast<const DistrictChoice*>(n.wparam)) SelApply(sel, *c);
        } else if (n.code == kFrameNotifyDestroying && (sel.busy & (1u << kUiDistrictBusyChooser))) {
            // Closed without OK or cancel (its close key): as a cancel.
            SetBusy(sel, kUiDistrictBusyChooser, false);
            SelApply(sel, sel.current);
        }
        break;
    }
    case kSelConfirm:
        if (n.code == kConfirmNo || n.code == kConfirmYes ||
            (n.code == kFrameNotifyDestroying && (sel.busy & (1u << kUiDistrictBusyConfirm)))) {
            // The bit makes the first notification count. After a yes (11) has cleared it, the
            // dialog's destroying notification ends here instead of acting as a no.
            if (!(sel.busy & (1u << kUiDistrictBusyConfirm))) break;
            SetBusy(sel, kUiDistrictBusyConfirm, false);
            // The applied choice is the one SelListChosen set before asking. A no or a closed
            // dialog brings the current one back.
            if (n.code == kConfirmYes) SelTravel(sel, sel.applied);
            else SelApply(sel, sel.current);
        }
        break;
    default: break;
    }
}

} // namespace

// ---- Tables ------------------------------------------------------------------------------

int32_t UiDistrictRegionTerritory(uint32_t region, uint32_t language) {
    switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    // Region 3 covers three territories, told apart by language: 1 gives territory 1, 6 gives 3, 8
    // gives 4, and any other gives none.
    case 3: return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : kDistrictTerritoryNone;
    case 4: return 2;
    case 5: return kDistrictTerritoryInternational;
    default: return kDistrictTerritoryNone;
    }
}

// The way back from UiDistrictRegionTerritory, with 1, 3 and 4 folded into region 3. Unknown
// territories give kUiDistrictRegionNone, which also sizes the array in ChRebuildRegions, so
// callers must test for it before indexing.
uint32_t UiDistrictTerritoryRegion(int32_t territory) {
    switch (territory) {
    case 0: return 0;
    case 1:
    case 3:
    case 4: return 3;
    case 2: return 4;
    case 5: return 2;
    case 6: return 1;
    case kDistrictTerritoryInternational: return 5;
    default: return kUiDistrictRegionNone;
    }
}

// Territories 1, 3, 4, 5 and 6 have one fixed language that overrides the argument; the others
// keep the caller's. Territory 5 with language 0 gives 7, territory 2 with language 0 gives 0.
uint32_t UiDistrictOwnLanguage(int32_t territory, uint32_t language) {
    switch (territory) {
    case 1: return 1;
    case 3: return 6;
    case 4: return 8;
    case 5:
    case 6: return 7;
    default: return language;
    }
}

// Regions 1 to 3 share one text, so the text does not identify a region; the list items carry the
// region number as their data.
uint32_t UiDistrictRegionText(uint32_t region) {
    switch (region) {
    case 0: return 68161;
    case 1:
    case 2:
    case 3: return 68162;
    case 4: return 68163;
    case 5: return 68164;
    default: return kTextIdNone;
    }
}

// Packs territory into bits 24 to 31, language into 16 to 23, kind into 12 to 15 and district into
// 0 to 11. Territory -2, language 5, kind 1, district 12 gives 0xFE05100C. A district above 4095
// would lose its upper bits.
uint32_t UiDistrictItemValue(uint32_t kind, int32_t territory, uint32_t language, uint32_t district) {
    return (uint32_t(uint8_t(territory)) << 24) | ((language & 0xFFu) << 16) | ((kind & 0xFu) << 12) |
           (district & 0xFFFu);
}

// The exact reverse of UiDistrictItemValue within those ranges. Callers may pass null for parts
// they do not want.
void UiDistrictItemDecode(uint32_t value, uint32_t* kind, int32_t* territory, uint32_t* language, uint32_t* district) {
    if (kind) *kind = (value >> 12) & 0xFu;
    // Going through int8_t brings the sign back: 0xFE becomes -2, not 254.
    if (territory) *territory = int32_t(int8_t(uint8_t(value >> 24)));
    if (language) *language = (value >> 16) & 0xFFu;
    if (district) *district = value & 0xFFFu;
}

// ---- Procedures --------------------------------------------------------------------------

intptr_t UiDistrictSelectorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    UiDistrictSelector* sel = SelectorOf(msg);
    switch (msg->code) {
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 100);
        if (!msg->instance) break;
        // The instance slot owns the object from here until detach deletes it.
        sel = new UiDistrictSelector{msg->frame, kNoChoice, kNoChoice, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(sel);
        FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
        CreateList(msg->frame, kSelList, kOpenListHeight);
        SelUpdateEnabling(*sel);
        // These four messages end the travel and counts waits; without them the list would stay
        // disabled.
        FrameSubscribe(msg->frame, kUiPartyResult);
        FrameSubscribe(msg->frame, kUiPartyActivity);
        FrameSubscribe(msg->frame, kUiMsgDistrictCounts);
        FrameSubscribe(msg->frame, kUiMsgTravelDeclined);
        break;
    }
    case kFrameMsgDetach:
        ED_ASSERT(sel != nullptr, kSource, 110);
        delete sel;
        if (msg->instance) *msg->instance = 0;
        break;
    case kFrameMsgEnabled:
        // The selector's own enabled state is half of what decides the list's.
        if (sel) SelUpdateEnabling(*sel);
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (sel && n) SelChildNotify(*sel, *n);
        // The parent may have destroyed the selector on its notification.
        if (!FrameIsValid(msg->frame)) return 0;
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        const FrameId list = FrameGetChild(msg->frame, kSelList);
        if (!l || !list) break;
        const FrameSize wanted = FrameCalcSize(list, FrameSize{l->clientWidth, l->clientHeight});
        FrameSetPos(list, FramePoint{0, 0});
        // The height is the list's own in both cases; the wide style stretches only the width.
        FrameSetSize(list, FrameStyleTest(msg->frame, kUiDistrictSelectorStyleWide)
                               ? FrameSize{l->clientWidth, wanted.h}
                               : wanted);
        break;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId list = FrameGetChild(msg->frame, kSelList);
        if (!q || !q->answer || !list) break;
        // The selector claims the full width offered and takes its height from the list.
        const FrameSize wanted = FrameCalcSize(list, FrameSize{q->availableWidth, q->availableHeight});
        *q->answer = FrameSize{q->availableWidth, wanted.h};
        return 0;
    }
    case 70: {
        const auto* c = reinterpret_cast<const DistrictChoice*>(wparam);
        ED_ASSERT(sel && c, kSource, 120);
        // An owner repeating the same choice does not disturb an open list or a choice being
        // tried.
        if (!sel || !c || *c == sel->current) return 0;
        sel->current = *c;
        if (const FrameId list = SelList(*sel)) FrameSend(list, kListClose, 0, 0);
        SelRebuild(*sel);
        // While the list is blocked the applied choice is left alone, so a pending confirmation or
        // travel keeps its target. A cancel or a refused travel applies the new current one later.
        if (SelListEnabled(*sel)) SelApply(*sel, sel->current);
        return 0;
    }
    case kUiPartyResult:
    case kUiMsgTravelDeclined:
        if (sel) {
            // The travel did not replace this frame, so the list is released and shows the owner's
            // choice again.
            SetBusy(*sel, kUiDistrictBusyTravel, false);
            SelApply(*sel, sel->current);
        }
        return 0;
    case kUiPartyActivity: {
        const auto* words = reinterpret_cast<const uint32_t*>(wparam);
        // Only a first word of 0 ends the travel; other activity leaves the list blocked.
        if (sel && words && words[0] == 0) {
            SetBusy(*sel, kUiDistrictBusyTravel, false);
            SelApply(*sel, sel->current);
        }
        return 0;
    }
    case kUiMsgDistrictCounts: {
        const auto* notice = reinterpret_cast<const UiDistrictCountsNotice*>(wparam);
        // Notices this selector is not waiting for, such as those another selector asked for, must
        // not open its list.
        if (!sel || !notice || !(sel->busy & (1u << kUiDistrictBusyCounts))) return 0;
        if (notice->map != sel->current.map || notice->territory != sel->current.territory) return 0;
        // An answer or a failure: either ends the wait (the counts stay unknown after a failure).
        SetBusy(*sel, kUiDistrictBusyCounts, false);
        // Rebuilt before it opens, so that the list shows the new counts.
        SelRebuild(*sel);
        if (const FrameId list = SelList(*sel)) FrameSend(list, kListOpen, 0, 0);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t UiDistrictChooserProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    UiDistrictChooser* ch = ChooserOf(msg);
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        // The popup bit is added to the creation style, not put in its place.
        if (traits->style) *traits->style |= kFrameStylePopup;
        *traits->baseProc = &UiCtlDlgProc;
        *traits->baseFlags = 0;
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        ED_ASSERT(msg->instance && *msg->instance == 0, kSource, 200);
        if (!msg->instance) break;
        // The map stays none until message 70 supplies it. Detach deletes the object.
        ch = new UiDistrictChooser{msg->frame, {0, 0, 0}, kDistrictMapNone, 0};
        *msg->instance = reinterpret_cast<uintptr_t>(ch);
        const TextId okText = FrameStyleTest(msg->frame, kUiDistrictChooserStyleTravel) ? kTextTravel : kTextOk;
        const FrameId ok =
            FrameCreate(msg->frame, 0x24300, kChOk, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(okText)), nullptr);
        const FrameId cancel = FrameCreate(msg->frame, 0x22300, kChCancel, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
        for (FrameId b : {ok, cancel})
            if (b) FrameProcSetFlags(b, &UiCtlBtnProc, kUiBtnMin100, 0);
        CreateList(msg->frame, kChDistricts, kOpenListHeight);
        CreateList(msg->frame, kChLanguages, 0.0f);
        CreateList(msg->frame, kChRegions, 0.0f);
        // The lists are still empty here, so this disables all three until message 70 fills them.
        ChUpdateEnabling(*ch);
        FrameSubscribe(msg->frame, kUiMsgDistrictCounts);
        break;
    }
    case kFrameMsgDetach:
        ED_ASSERT(ch != nullptr, kSource, 210);
        delete ch;
        if (msg->instance) *msg->instance = 0;
        break;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (ch && n) ChChildNotify(*ch, *n);
        // The selector destroys the chooser on OK and cancel.
        if (!FrameIsValid(msg->frame)) return 0;
        break;
    }
    case kFrameMsgLayout: {
        const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!ch || !l) break;
        FrameRect r{0, 0, l->clientWidth, l->clientHeight};
        // The buttons side by side at the lower right (cancel outermost), the lists above them.
        FrameRect row = r;
        float buttons = 0.0f;
        for (uint32_t id : {kChCancel, kChOk}) {
            const FrameId b = ChChild(*ch, id);
            if (!b) continue;
            buttons = std::max(buttons, FrameCalcSize(b, FrameSize{l->clientWidth, l->clientHeight}).h);
            FramePlace(b, kFrameAlignLower | kFrameAlignRight | kFrameConsumeWidth, &row, nullptr);
        }
        // The tallest button sets the strip cut from the bottom; the lists share what remains.
        FrameRectInset(kFrameAlignLower, &r, buttons);
        const uint32_t byWidth = kFrameAlignRight | kFrameAlignUpper | kFrameConsumeWidth;
        // The index also selects the slot in widths, so the order must match the first two entries
        // in the size query.
        const uint32_t lists[2] = {kChDistricts, kChLanguages};
        for (uint32_t i = 0; i < 2; ++i) {
            const FrameId list = ChChild(*ch, lists[i]);
            // A hidden language list takes no room, which leaves its width to the region list.
            if (!list || !FrameIsVisible(list)) continue;
            // The widths only grow; a layout before any size query measures the list itself.
            ch->widths[i] = std::max(ch->widths[i], FrameCalcSize(list, FrameSize{l->clientWidth, l->clientHeight}).w);
            FramePlaceLimits limits{1, ch->widths[i], 0, 0, 0, 0, 0};
            FramePlace(list, byWidth, &r, &limits);
        }
        // Placed last because it fills the width the other two have left.
        if (const FrameId regions = ChChild(*ch, kChRegions))
            FramePlace(regions, kFrameAlignUpper | kFrameFillWidth, &r, nullptr);
        break;
    }
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (!ch || !q || !q->answer) break;
        const FrameSize available{q->availableWidth, q->availableHeight};
        const uint32_t lists[3] = {kChDistricts, kChLanguages, kChRegions};
        float listHeight = 0.0f, listWidth = 0.0f;
        // The language list is counted even while hidden, so choosing region 5 does not shrink the
        // popup. Lists 120, 100 and 90 wide with two buttons of 100 give max(200, 310) = 310, and
        // the tallest list and tallest button add up to the height.
        for (uint32_t i = 0; i < 3; ++i) {
            const FrameId list = ChChild(*ch, lists[i]);
            if (!list) continue;
            const FrameSize s = FrameCalcSize(list, available);
            ch->widths[i] = std::max(ch->widths[i], s.w);
            listWidth += ch->widths[i];
            listHeight = std::max(listHeight, s.h);
        }
        float buttonWidth = 0.0f, buttonHeight = 0.0f;
        for (uint32_t id : {kChOk, kChCancel}) {
            if (const FrameId b = ChChild(*ch, id)) {
                const FrameSize s = FrameCalcSize(b, available);
                buttonWidth += s.w;
                buttonHeight = std::max(buttonHeight, s.h);
            }
        }
        *q->answer = FrameSize{std::max(buttonWidth, listWidth), listHeight + buttonHeight};
        return 0;
    }
    case 70: {
        const auto* c = reinterpret_cast<const DistrictChoice*>(wparam);
        ED_ASSERT(ch && c, kSource, 220);
        if (ch && c) ChSetChoice(*ch, *c);
        return 0;
    }
    case kUiMsgDistrictCounts: {
        const auto* notice = reinterpret_cast<const UiDistrictCountsNotice*>(wparam);
        if (!ch || !notice || !ch->waiting) return 0;
        // The selected territory is derived afresh from the lists; a notice for another one leaves
        // the wait running.
        if (notice->map != ch->map || notice->territory != ReadSelection(*ch).territory) return 0;
        // An answer or a failure: either ends the wait (the counts stay unknown after a failure).
        ch->waiting = 0;
        // The waiting flag must be down before the enabling below, which would otherwise keep the
        // lists disabled. The selected district is passed so that it survives a smaller count.
        ChRebuildDistricts(*ch, ReadSelection(*ch).district);
        ChUpdateEnabling(*ch);
        // Finishes the opening that was stopped when the counts were asked for.
        if (const FrameId list = ChChild(*ch, kChDistricts)) FrameSend(list, kListOpen, 0, 0);
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
