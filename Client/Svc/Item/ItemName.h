// ItemName: the item-name composer. It turns what the server says about an item (its base
// name, type, flags, a few numbers and its modifier words) into coded strings: the name for a
// quantity, the name for one piece and a description of up to three sections of lines. Every
// output is a coded string built from text ids; nothing is formatted for display here.
// Modifier words whose arguments lie beyond their ranges yield no line and no suffix.
// Threads: one composer per item-service context, used on the main thread only.
#pragma once

#include "Base/rtl/Array.h"
#include "Text/TextApi.h"

#include <cstdint>

// Modifier word layout.
constexpr uint32_t ItemModId(uint32_t w) { return (w >> 20) & 0x3FF; }
constexpr uint32_t ItemModA(uint32_t w) { return (w >> 8) & 0x3FF; }
constexpr uint32_t ItemModB(uint32_t w) { return w & 0xFF; }
constexpr uint32_t ItemModV(uint32_t w) { return w & 0x3FFFF; }
constexpr uint32_t kItemModEnd = 0xC0000000;      // ends an item's modifier list
constexpr uint32_t kItemModGroupEnd = 1u << 19;   // the word ends a group
constexpr uint32_t kItemModHidden = 1u << 18;     // the word is skipped

// Composer options.
enum : uint32_t {
    kItemNameOptStyled = 0x1,
    kItemNameOptSecondValue = 0x8,
    kItemNameOptFooter = 0x20,
    kItemNameOptTypeNote = 0x40,
    kItemNameOptPrice = 0x80,
    kItemNameOptNoNameParts = 0x100,
    kItemNameOpt200 = 0x200,
    kItemNameOptQuantityForm = 0x400,
};

constexpr uint32_t kItemNameAttribNone = 51;
constexpr uint32_t kItemNameProfessionNone = 14;

struct ItemNameComposer {
    uint32_t requirementValue;
    uint32_t requirementAttribute;
    CodedString baseName;
    uint32_t lineStyle;
    uint32_t profession;
    uint32_t flags;
    uint32_t typeText;
    uint32_t itemFlags;
    uint32_t itemType;
    uint32_t scaleValue;
    uint32_t storedE;
    uint32_t storedF;
    uint32_t section;
    Array<wchar_t> condition;
    Array<wchar_t> prefix;
    Array<wchar_t> line;
    Array<wchar_t> sections[3];
    Array<wchar_t> suffix;
};

void ItemNameComposerConstruct(ItemNameComposer* composer);

// Composes the outputs asked for (each null or a place for a coded string in a text scratch
// buffer) and returns the last one computed. A description output is null when there is none.
CodedString ItemNameCompose(ItemNameComposer* composer, CodedString baseName, uint32_t quantity, uint32_t itemType,
                            uint32_t scaleValue, uint32_t options, uint32_t itemFlags, uint32_t unitValue,
                            uint32_t secondValue, uint32_t modifierCount, const uint32_t* modifiers,
                            CodedString* outName, CodedString* outSingular, CodedString* outDescription);

// The name of the composer's current item for `count` pieces.
CodedString ItemNameBuildName(ItemNameComposer* composer, uint32_t count);
// The description from the composer's sections, or null when all are empty.
CodedString ItemNameBuildDescription(ItemNameComposer* composer);
// An amount of currency: below 1,000 2498; whole thousands 2499; else 2500 (flag) or 2501.
CodedString ItemNamePriceText(uint32_t value, uint32_t flag);
