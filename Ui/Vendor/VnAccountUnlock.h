// VnAccountUnlock: the small controls of the vendor's unlock and trader pages.
//
// CVnRewardPoints (VnRewardPointsProc; style 0x2000 points mode, 0x1000 coloured): one text
// line. In points mode it shows the reward points counter (text 1070; red 0xFFFC423B at 0
// points, else 0xFFFFEAB8) and follows 0x10000066 for counter 11. Otherwise it shows what an
// unlock of the given kind costs (71 sets the cost, 72 the kind; 4 = none, text 3), or that an
// account feature makes it free; 70 {out u32} answers whether the player can afford it.
//
// CVnAccountFeaturesSummary (VnAccountFeaturesSummaryProc; style 0x1000): one sentence (text
// 1066) listing the account's feature types 4 to 0 that it has, the entry of the control's kind
// highlighted; rebuilt on 0x10000001 and on 71 {kind}; 70 {out u32} answers 1 when the account
// has no feature of types 0-4.
//
// CVnProfessionButton (VnProfessionButtonProc, pushed over a button): a 32 x 32 button drawing
// a profession's icon; 82 {profession} sets it (tooltip: the profession's name), 81 {out}
// reads it. Professions above 11 are refused (logged) and leave the button as it was.
//
// Feature types: kind 0 gives 1 when the account has no feature of type 0, else 0; kind 1 gives
// 2 when it has features of type 2, else 1; kinds 2, 3 and 4 give 3, 4 and 5 (none).
// Threads: the frame system's thread.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cstdint>

enum : uint32_t {
    kVnRewardStylePoints = 0x2000,
    kVnRewardStyleColoured = 0x1000,
    kVnRewardKindNone = 4,
    kVnRewardCounter = 11,      // the reward points counter of the character service
    kVnFeatureTypeNone = 5,
    kVnProfessionNone = 11,
    kVnUnlockMsgAffordable = 70, // {out u32}
    kVnUnlockMsgValue = 71,      // {value}; for the summary {kind}
    kVnUnlockMsgKind = 72,       // {kind}
    kVnProfessionMsgGet = 81,    // {out u32}
    kVnProfessionMsgSet = 82,    // {profession}
};

// The feature type of an account feature id: 2 and 44 give 3, 3 and 45 give 4, 4 gives 2, 5
// gives 0, 36 gives 1, others kVnFeatureTypeNone.
uint32_t UiAccountFeatureType(uint32_t feature);
// How many account features of a type (0-4) the account has; types 3 and 4 add two feature
// ids (44 and 2, 45 and 3). Other types give 0.
uint32_t UiAccountFeatureCount(uint32_t type);
// The account feature id of a type (5, 36, 4, 2, 3; 0 for others) and the text naming it
// (kTextIdNone: no text known).
struct UiAccountFeature {
    uint32_t id;
    TextId text;
};
UiAccountFeature UiAccountFeatureInfo(uint32_t type);
// The feature type of an unlock kind 0-4 (others: none, logged).
uint32_t VnFeatureTypeOfKind(uint32_t kind);
// The features summary sentence for a kind (coded, in the text scratch buffers).
CodedString VnFeaturesSummaryText(uint32_t kind);
// The reward points text of a control (coded): points mode shows `value` as points.
CodedString VnRewardPointsText(bool pointsMode, uint32_t kind, uint32_t value);
// The icon cell of a profession 0-11 (the pressed face is the next cell).
uint32_t VnProfessionCell(uint32_t profession);

intptr_t VnRewardPointsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnAccountFeaturesSummaryProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t VnProfessionButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The 32 x 32 icon buttons of the vendor pages (a profession, an unlock's item kind) differ only
// in their art, the value they hold and its tooltip: one procedure body serves them, each with
// its own art record (the image lists open while any button of the kind exists).
struct VnIconButtonArt {
    uint32_t cellsFile, cellCount; // the value cells (the pressed face is the next cell)
    uint32_t hoverFile;            // the mouse-over mark (the checked mark is the same for all)
    uint32_t initial, maxValue;    // a new button's value; values above the maximum are refused
    uint32_t msgGet, msgSet;       // {out u32}, {value}
    const char* source;            // the log's source and the value's name in its line
    const char* what;
    uint32_t (*Cell)(uint32_t value);
    void (*ShowTip)(FrameId button, uint32_t value);
    HFrameImageList lists[3];
    uint32_t users;
};
intptr_t VnIconButtonDispatch(VnIconButtonArt& art, const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
