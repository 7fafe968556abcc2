// GmHairStyle: the stylist window (CStylistFrame, procedure GmHairStyleProc). The server opens it
// so the player can change the current character's face, hair style, hair colour, skin colour and
// body size, and optionally its sex, preview the result on a doll, and buy the change with a
// stylist credit of the account (kind 101: ordinary; kind 102: also allows the change of sex).
//
// Children (form "GmView-Hair"): 0 "Apply", 1 "Cancel", 3 "Random", 4 "Preview" (the preview doll,
// GmStylistPreviewProc), 5-9 the labels ("ScaleLabel" takes the otherwise unused id 7 so that no
// two children share an id), 10 "InfoText" (the credits), 11 "CostText", 12 "CheckboxGender",
// 13 "CheckboxHelm", 14-17 the pickers (hair style, hair colour, face, skin colour), 18
// "SizeSlider", 19 the confirmation dialog while open.
//
// Pickers (CStylistPickerFrame, GmStylistPickerProc) show one doll row (CStylistRowFrame,
// GmStylistRowProc) per choice of one appearance field; a pressed row is reported to the window
// as notification 8 with its index. Picker control messages: 84 base look word, 85 highlight,
// 86 highest index (rows rebuilt), 87 field number, 88 rebuild the looks.
// Preview control messages (CStylistPreviewFrame): 85 face, 86 sex change, 87 hair colour, 88
// hair style, 89 size (no fade), 90 skin colour, 91 helm shown. The preview wears the character's
// equipment (slots 7 and 8 as its visibility flags show them); the head slots stay empty unless
// the helm box is checked.
//
// A choice index one past the highest wraps to 0; one further is clamped to the highest. "Apply"
// is enabled only while some choice differs from the current look; it asks for confirmation and
// then sends the new look (request 91). Without a credit of the needed kind (and outside the
// session that waives it) it only explains why. A request that was not sent keeps the window.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kGmStylistChildApply = 0,
    kGmStylistChildCancel = 1,
    kGmStylistChildRandom = 3,
    kGmStylistChildPreview = 4,
    kGmStylistChildColorLabel = 5,
    kGmStylistChildStyleLabel = 6,
    kGmStylistChildScaleLabel = 7,
    kGmStylistChildSkinColorLabel = 8,
    kGmStylistChildFaceLabel = 9,
    kGmStylistChildInfo = 10,
    kGmStylistChildCost = 11,
    kGmStylistChildSexChange = 12,
    kGmStylistChildHelm = 13,
    kGmStylistChildHairStylePicker = 14,
    kGmStylistChildHairColorPicker = 15,
    kGmStylistChildFacePicker = 16,
    kGmStylistChildSkinColorPicker = 17,
    kGmStylistChildSizeSlider = 18,
    kGmStylistChildDialog = 19,

    // Appearance fields.
    kGmStylistFieldFace = 0,
    kGmStylistFieldHairColor = 1,
    kGmStylistFieldHairStyle = 2,
    kGmStylistFieldProfession = 3,
    kGmStylistFieldSize = 5,
    kGmStylistFieldSex = 6,
    kGmStylistFieldSkinColor = 7,

    kGmStylistCreditPlain = 101,
    kGmStylistCreditSexChange = 102,

    kGmStylistPickerMsgBase = 84,
    kGmStylistPickerMsgHighlight = 85,
    kGmStylistPickerMsgHighest = 86,
    kGmStylistPickerMsgField = 87,
    kGmStylistPickerMsgRebuild = 88,
    kGmStylistPickerNotifyRow = 8,

    kGmStylistPreviewMsgFace = 85,
    kGmStylistPreviewMsgSexChange = 86,
    kGmStylistPreviewMsgHairColor = 87,
    kGmStylistPreviewMsgHairStyle = 88,
    kGmStylistPreviewMsgSize = 89,
    kGmStylistPreviewMsgSkinColor = 90,
    kGmStylistPreviewMsgHelm = 91,
};

// The reads and requests of the window (tests replace them; null: the services).
struct GmStylistHooks {
    uint32_t (*Look)();                                                 // the current character's look word
    uint32_t (*Count)(uint32_t field, uint32_t profession, uint32_t sex); // choices of a field
    uint32_t (*Credits)(uint32_t kind);                                 // remaining credits of kind 101/102
    uint32_t (*SessionFlag)();                                          // credits waived
    int (*Apply)(uint32_t look);                                        // request 91; 1 when sent
    uint32_t (*Random)();
    uint32_t (*Equipped)(uint32_t slot);  // the item in a slot of the inventory's character, 0: none
    uint32_t (*Visibility)();             // the character's visibility flags (0x20 slot 7, 0x80 slot 8)
    uint32_t (*HeadSlot)(uint32_t type);  // the equipment slot of an item type
};
// The service's count of a field's choices over every campaign (the bound Count): 0 for a
// profession outside 1-10 or a sex above 1, logged.
uint32_t GmStylistAppearanceCount(uint32_t field, uint32_t profession, uint32_t sex);

// The chosen values of the window (-1: not chosen yet) and the sex-change flag.
struct GmStylistChoice {
    int32_t face = -1, hairColor = -1, hairStyle = -1, skinColor = -1, size = -1;
    bool sexChange = false;
};

// A field's value in a look word, and the word with one field replaced.
uint32_t GmStylistField(uint32_t look, uint32_t field);
uint32_t GmStylistWithField(uint32_t look, uint32_t field, uint32_t value);
// The body size of a look, 0-15 (the field holds size - 8 in four bits).
int32_t GmStylistLookSize(uint32_t look);
// A setter's rule: highest + 1 wraps to 0, anything above is clamped to the highest (a negative
// value counts as 0).
int32_t GmStylistFit(int32_t value, int32_t highest);
// The look the choices make of the current one (the request's word).
uint32_t GmStylistChosenLook(uint32_t look, const GmStylistChoice& c);
// Whether the choices differ from the look (the sex-change flag alone counts).
bool GmStylistChanged(uint32_t look, const GmStylistChoice& c);
// The credit kind a purchase spends: 102 with the sex change or when no credit 101 remains.
uint32_t GmStylistCreditKind(bool sexChange, uint32_t credits101);
// The hair style a hair-colour row shows for a look (some styles hide the colour).
uint32_t GmStylistColorPreviewStyle(uint32_t profession, uint32_t sex, uint32_t hairStyle);

intptr_t GmHairStyleProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmStylistPickerProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmStylistRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t GmStylistPreviewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
