// StorePageKit: small pieces the store's form pages share: creating labelled edits with the
// store's edit filter and a character limit, drop lists, reading an edit into a bounded buffer,
// and stacking children from the top of a client area.
//
// Threads: the frame system's thread only (no lock).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

// The style bits that make a child's size change lay its parent out again (every kit child
// has them).
constexpr uint32_t kStoreKitRelayout = kFrameStyleLayoutParent | kFrameStyleSizeParent;

// A labelled edit (caption text id, edit style) under the frame with the store's edit filter
// pushed on its edit and the character limit set to limit + 1.
FrameId StoreKitEdit(FrameId parent, uint32_t childId, uint32_t frameStyle, uint32_t editStyle, TextId caption,
                     uint32_t limit);
// A table of labelled edits.
struct StoreKitEditRow {
    uint32_t id, frameStyle, editStyle;
    TextId caption;
    uint32_t limit;
};
void StoreKitEdits(FrameId parent, const StoreKitEditRow* rows, uint32_t count);
// A static text (CtlTextProc) with a text id.
FrameId StoreKitText(FrameId parent, uint32_t childId, uint32_t style, TextId text);
// A picture of a content texture (an image control showing the whole texture at the given
// natural size).
FrameId StoreKitImage(FrameId parent, uint32_t childId, uint32_t fileId, float width, float height);
// A drop list (the client's skin) opening 160 units tall.
FrameId StoreKitDropList(FrameId parent, uint32_t childId, uint32_t style);
// The text of child id, at most `size` characters with the terminator (empty without the child).
void StoreKitReadEdit(FrameId parent, uint32_t childId, uint32_t size, wchar_t* out);
// 1 when the child's edit holds text.
int StoreKitHasText(FrameId parent, uint32_t childId);
// Clears the child's edit, overwriting its characters first so that the edit's buffer keeps
// none of them.
void StoreKitClearEdit(FrameId parent, uint32_t childId);
// The selected item's index (-1 none) of a drop list child.
int32_t StoreKitSelection(FrameId parent, uint32_t childId);
// 1 when a check box or radio button child is checked.
int StoreKitChecked(FrameId parent, uint32_t childId);
// Shows or hides a child.
void StoreKitShow(FrameId parent, uint32_t childId, bool on);
bool StoreKitShown(FrameId parent, uint32_t childId);

// Places visible children one below the other from the top edge of a client area, each at its
// measured height (full width), with `gap` between them; returns the height used.
struct StoreKitStack {
    FrameId parent;
    float x, width, top; // top: the current upper edge (y grows upward)
    float gap;
    float used = 0;
    void Place(uint32_t childId, float height = -1);
    void Row(const uint32_t* ids, uint32_t count); // side by side in equal widths
};
// Half the font height of a frame's text style.
float StoreKitHalfFont(FrameId frame);

// The country and state lists of the address forms: items in the store's country order.
// Country item values are country indexes (kStoreKitNoCountry for the "__" item), state item
// values state indexes.
constexpr uint32_t kStoreKitNoCountry = 0xFFFF;
void StoreKitFillCountries(FrameId list, bool withNone);
void StoreKitFillStates(FrameId list);
// The two-letter code of the selected item ("__" without a selection or for the "__" item).
const wchar_t* StoreKitCountryCode(FrameId list);
const wchar_t* StoreKitStateCode(FrameId list);
// Creates the country list (with the "__" item, item 0 selected) and the state list (item 1
// selected) of an address form.
void StoreKitAddressLists(FrameId parent, uint32_t countryId, uint32_t countryStyle, uint32_t stateId,
                          uint32_t stateStyle);
// The chosen country and state of an address form (codes of the compiled tables, "__" for
// none).
struct StoreKitAddress {
    FrameId form;
    uint32_t countryId, stateId;
    const wchar_t* country = L"__";
    const wchar_t* state = L"__";
    // Takes the lists' selections.
    void Remember();
    // After a language change: both lists rebuilt from the tables alone (no "__" item) and the
    // remembered codes selected again.
    void Relanguage();
    bool CountryIs(const wchar_t* code) const;
    bool StateIs(const wchar_t* code) const;
    // The state code a request carries: "Ot" unless the country is "US".
    const wchar_t* SentState() const { return CountryIs(L"US") ? state : L"Ot"; }
};
// Selects the item of a code; item 1 when the code is null or not found.
void StoreKitSelectCountry(FrameId list, const wchar_t* code);
void StoreKitSelectState(FrameId list, const wchar_t* code);
