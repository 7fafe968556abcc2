// StorePageKit: see StorePageKit.h.
#include "Ui/Store/StorePageKit.h"

#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Const/ConstStore.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Store/StoreCheckout.h"
#include "Ui/Store/StoreShared.h"

#include <algorithm>

namespace {

// Creates the controls the store's forms are built from, fills them, reads them back and stacks
// them downward. Children are looked up by parent and id, and the reading helpers treat a missing
// child as empty, unchecked or unselected. Drop list items carry a table index as their value;
// CountryCodeOf and StateCodeOf turn it into the code that sorting, selecting and StoreKitAddress
// work with. The fill functions install the order callback before adding items, and
// StoreKitAddress::Remember has to store the codes before Relanguage rebuilds the lists from them.
constexpr float kListHeight = 160.0f;
constexpr uint32_t kEditCapacity = 300;

// Never returns null, so callers can compare the result directly. The "none" item needs no special
// case: its value 0xFFFF lies past the table and falls to "__" like any other index out of range.
const wchar_t* CountryCodeOf(uint32_t value) {
    const wchar_t* code = value < kConstCountryCount ? ConstCountryGetCode(value) : nullptr;
    return code ? code : L"__";
}
const wchar_t* StateCodeOf(uint32_t value) {
    const wchar_t* code = value < kConstStateCount ? ConstStateGetCode(value) : nullptr;
    return code ? code : L"__";
}
// Order callback of the country list. It gets the item values, not the codes, so the codes are
// looked up here and the ranking is left to StoreCountryOrder; the answer is 1 or 0, not a
// three-way result.
uint32_t CountryAfter(const wchar_t* a, uint32_t valueA, const wchar_t* b, uint32_t valueB) {
    return StoreCountryOrder(a, CountryCodeOf(valueA), b, CountryCodeOf(valueB)) ? 1 : 0;
}
uint32_t StateAfter(const wchar_t* a, uint32_t valueA, const wchar_t* b, uint32_t valueB) {
    return StoreCountryOrder(a, StateCodeOf(valueA), b, StateCodeOf(valueB)) ? 1 : 0;
}
void SelectQuiet(FrameId list, int32_t index) { FrameSend(list, 81, index, 0); }

// Selects the item the list's order puts at `place` once every name is decoded. The list sorts
// again as its names arrive, so an index taken earlier may name another item by then (the
// selection follows its item); the leading codes sort by their rank alone, so their places are
// known at once and the item is chosen by its value. A place past the leading codes is taken by
// its index.
void SelectPlace(FrameId list, uint32_t place, const wchar_t* (*codeOf)(uint32_t)) {
    // A null list counts as empty, so the range test below also covers a list that could not be
    // created.
    const uint32_t count = list ? CtlDropListGetCount(list) : 0;
    if (place >= count) return;
    int32_t found = -1, matches = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const wchar_t* code = codeOf(CtlDropListGetItemData(list, int32_t(i)));
        // Null names make StoreCountryOrder decide by code alone. If two codes lead and the rest
        // tie, the leaders count 0 and 1 and the others count 2 each.
        uint32_t before = 0; // items sorting before this one whatever their names
        for (uint32_t j = 0; j < count; ++j)
            if (j != i && StoreCountryOrder(nullptr, code, nullptr, codeOf(CtlDropListGetItemData(list, int32_t(j)))))
                ++before;
        if (before == place) found = int32_t(i), ++matches;
    }
    // One match is a leading code and is selected by its item. Several matches are tied items, and
    // no match is a place inside the tied group; both use the plain index.
    SelectQuiet(list, matches == 1 ? found : int32_t(place));
}

// Compares two characters of the code, the length of a country or state code. When nothing
// matches, place 1 is selected, but a list with fewer than two items keeps whatever selection it
// has.
void SelectCode(FrameId list, const wchar_t* code, const wchar_t* (*codeOf)(uint32_t)) {
    const uint32_t count = list ? CtlDropListGetCount(list) : 0;
    if (code)
        for (uint32_t i = 0; i < count; ++i)
            if (StrCompareW(codeOf(CtlDropListGetItemData(list, int32_t(i))), code, 2) == 0) {
                SelectQuiet(list, int32_t(i));
                return;
            }
    if (count > 1) SelectPlace(list, 1, codeOf);
}

} // namespace

// Returns 0 when the control cannot be created. The record is on the stack, so its pointer is good
// only during FrameCreate.
FrameId StoreKitEdit(FrameId parent, uint32_t childId, uint32_t frameStyle, uint32_t editStyle, TextId caption,
                     uint32_t limit) {
    const UiLabelledEditRecord record{editStyle, TextEncode(caption)};
    const FrameId edit = FrameCreate(parent, frameStyle | kStoreKitRelayout, childId, &UiLabelledEditProc,
                                     reinterpret_cast<intptr_t>(&record), nullptr);
    if (!edit) return 0;
    // The filter goes on child 0, the edit box inside the labelled control, while the limit
    // message below goes to the outer control.
    if (const FrameId box = FrameGetChild(edit, 0)) FramePushProc(box, &StoreEditFilterProc, 0);
    // The number sent counts the terminator: a limit of 20 sends 21.
    FrameSend(edit, 74, intptr_t(limit + 1), 0);
    return edit;
}

void StoreKitEdits(FrameId parent, const StoreKitEditRow* rows, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        StoreKitEdit(parent, rows[i].id, rows[i].frameStyle, rows[i].editStyle, rows[i].caption, rows[i].limit);
}

FrameId StoreKitText(FrameId parent, uint32_t childId, uint32_t style, TextId text) {
    return FrameCreate(parent, style | kStoreKitRelayout, childId, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(text)), nullptr);
}

FrameId StoreKitImage(FrameId parent, uint32_t childId, uint32_t fileId, float width, float height) {
    const HGrMaterial material = StoreMaterialCreate(UiFileName(fileId), 0);
    // The size {1, 1} and offset {0, 0} are fractions of the texture and select all of it; the
    // last pair is the size in interface units.
    const CtlImgImage image{material, {1, 1}, {0, 0}, {width, height}};
    const FrameId frame = FrameCreate(parent, kStoreKitRelayout, childId, &CtlImgProc,
                                      reinterpret_cast<intptr_t>(material != HGrMaterial::None ? &image : nullptr),
                                      nullptr);
    // This closes the handle opened above, whether or not the frame was created. Without a
    // material the control was given a null argument instead of an image with an empty handle.
    if (material != HGrMaterial::None) GrMaterialClose(material);
    return frame;
}

FrameId StoreKitDropList(FrameId parent, uint32_t childId, uint32_t style) {
    const FrameId list = FrameCreate(parent, style | kStoreKitRelayout, childId, &UiDropListSkinProc, 0, nullptr);
    if (list) CtlDropListSetListSize(list, kListHeight);
    return list;
}

void StoreKitReadEdit(FrameId parent, uint32_t childId, uint32_t size, wchar_t* out) {
    if (!out || size == 0) return;
    // The output is emptied first, so a missing child leaves a valid empty string rather than the
    // caller's old contents.
    out[0] = 0;
    const FrameId edit = FrameGetChild(parent, childId);
    if (!edit) return;
    // The edit answers into a buffer of its own width; only `size` characters reach the caller.
    wchar_t buffer[kEditCapacity];
    CtlEditGetText(edit, kEditCapacity, buffer);
    StrCopyW(out, buffer, size);
    // The text may be something private the user typed, so the stack copy is wiped; the caller has
    // to do the same with its own.
    MemWipe(buffer, sizeof buffer);
}

int StoreKitHasText(FrameId parent, uint32_t childId) {
    const FrameId edit = FrameGetChild(parent, childId);
    return edit && CtlEditGetTextLength(edit) > 0 ? 1 : 0;
}

void StoreKitClearEdit(FrameId parent, uint32_t childId) {
    const FrameId edit = FrameGetChild(parent, childId);
    if (!edit) return;
    // The edit keeps its text in a buffer that an empty text leaves as it was: the same number
    // of zero digits is written over it first.
    const uint32_t length = std::min<uint32_t>(CtlEditGetTextLength(edit), kEditCapacity - 1);
    if (length > 0) {
        wchar_t zeros[kEditCapacity];
        for (uint32_t i = 0; i < length; ++i) zeros[i] = L'0';
        zeros[length] = 0;
        CtlEditSetText(edit, zeros);
    }
    CtlEditSetText(edit, L"");
}

int32_t StoreKitSelection(FrameId parent, uint32_t childId) {
    const FrameId list = FrameGetChild(parent, childId);
    return list ? CtlDropListGetSel(list) : -1;
}

int StoreKitChecked(FrameId parent, uint32_t childId) {
    const FrameId button = FrameGetChild(parent, childId);
    // Starts at 0 because the button writes its answer through the pointer; without a button it
    // stays unchecked. Message numbers depend on the control: Relanguage sends 72 to a drop list
    // for another purpose.
    uint32_t checked = 0;
    if (button) FrameSend(button, 72, 0, reinterpret_cast<intptr_t>(&checked));
    return checked ? 1 : 0;
}

void StoreKitShow(FrameId parent, uint32_t childId, bool on) {
    if (const FrameId child = FrameGetChild(parent, childId)) FrameShow(child, on ? 1 : 0);
}

bool StoreKitShown(FrameId parent, uint32_t childId) {
    const FrameId child = FrameGetChild(parent, childId);
    return child && FrameIsShown(child);
}

float StoreKitHalfFont(FrameId frame) { return FrameStyleTextHeight(FrameGetTextStyle(frame)) / 2; }

// A negative height means "measure at full width". Hidden children take no room. With top 400, a
// height of 30 and a gap of 10, the child sits at y 370, top becomes 360 and used grows by 40, so
// used includes the gap after the last child.
void StoreKitStack::Place(uint32_t childId, float height) {
    const FrameId child = FrameGetChild(parent, childId);
    if (!child || !FrameIsShown(child)) return;
    const float h = height >= 0 ? height : FrameCalcSize(child, FrameSize{width, 0}).h;
    top -= h;
    FrameSetRect(child, FramePoint{x, top}, FrameSize{width, h});
    top -= gap;
    used += h + gap;
}

// Width 320 with a gap of 10 and three ids gives columns of 100 at x, x + 110 and x + 220. Hidden
// children do not count towards the height but keep their column, so the shown ones do not shift;
// with nothing shown, the stack does not move.
void StoreKitStack::Row(const uint32_t* ids, uint32_t count) {
    if (count == 0) return;
    const float w = (width - gap * float(count - 1)) / float(count);
    float h = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (const FrameId child = FrameGetChild(parent, ids[i]); child && FrameIsShown(child))
            h = std::max(h, FrameCalcSize(child, FrameSize{w, 0}).h);
    if (h <= 0) return;
    top -= h;
    for (uint32_t i = 0; i < count; ++i)
        if (const FrameId child = FrameGetChild(parent, ids[i]))
            FrameSetRect(child, FramePoint{x + float(i) * (w + gap), top}, FrameSize{w, h});
    top -= gap;
    used += h + gap;
}

// Only adds items, so a list that already has some must be emptied first.
void StoreKitFillCountries(FrameId list, bool withNone) {
    if (!list) return;
    FrameSend(list, 82, reinterpret_cast<intptr_t>(&CountryAfter), 0);
    if (withNone) CtlDropListAddItem(list, TextEncode(79), kStoreKitNoCountry);
    for (uint32_t i = 0; i < kConstCountryCount; ++i) CtlDropListAddItem(list, ConstCountryGetName(i), i);
}

void StoreKitFillStates(FrameId list) {
    if (!list) return;
    FrameSend(list, 82, reinterpret_cast<intptr_t>(&StateAfter), 0);
    for (uint32_t i = 0; i < kConstStateCount; ++i) CtlDropListAddItem(list, ConstStateGetName(i), i);
}

// The result points into the code table or at a literal, not into the list, so StoreKitAddress can
// keep it while the list is rebuilt.
const wchar_t* StoreKitCountryCode(FrameId list) {
    const int32_t sel = list ? CtlDropListGetSel(list) : -1;
    return sel < 0 ? L"__" : CountryCodeOf(CtlDropListGetItemData(list, sel));
}

const wchar_t* StoreKitStateCode(FrameId list) {
    const int32_t sel = list ? CtlDropListGetSel(list) : -1;
    return sel < 0 ? L"__" : StateCodeOf(CtlDropListGetItemData(list, sel));
}

void StoreKitSelectCountry(FrameId list, const wchar_t* code) { SelectCode(list, code, &CountryCodeOf); }
void StoreKitSelectState(FrameId list, const wchar_t* code) { SelectCode(list, code, &StateCodeOf); }

void StoreKitAddressLists(FrameId parent, uint32_t countryId, uint32_t countryStyle, uint32_t stateId,
                          uint32_t stateStyle) {
    if (const FrameId countries = StoreKitDropList(parent, countryId, countryStyle)) {
        StoreKitFillCountries(countries, true);
        SelectPlace(countries, 0, &CountryCodeOf); // the "none" item
    }
    if (const FrameId states = StoreKitDropList(parent, stateId, stateStyle)) {
        StoreKitFillStates(states);
        SelectPlace(states, 1, &StateCodeOf);
    }
}

void StoreKitAddress::Remember() {
    country = StoreKitCountryCode(FrameGetChild(form, countryId));
    state = StoreKitStateCode(FrameGetChild(form, stateId));
}

// Three characters take in the terminator, so the two-letter codes have to match in full.
bool StoreKitAddress::CountryIs(const wchar_t* code) const { return StrCompareW(country, code, 3) == 0; }
bool StoreKitAddress::StateIs(const wchar_t* code) const { return StrCompareW(state, code, 3) == 0; }

// The selection is carried over by code, since the names, and with them the item positions, change
// with the language. A remembered "__" normally finds no item in the rebuilt country list, so
// place 1 is selected and the last Remember stores that country's code.
void StoreKitAddress::Relanguage() {
    const FrameId countries = FrameGetChild(form, countryId), states = FrameGetChild(form, stateId);
    if (countries) {
        // Empties the list before the refill; otherwise the new names would be added behind the
        // old ones.
        FrameSend(countries, 72, 0, 0);
        StoreKitFillCountries(countries, false);
        StoreKitSelectCountry(countries, country);
    }
    if (states) {
        FrameSend(states, 72, 0, 0);
        StoreKitFillStates(states);
        StoreKitSelectState(states, state);
    }
    Remember();
}
