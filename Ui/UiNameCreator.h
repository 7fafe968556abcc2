// UiNameCreator: the panel in which the player types a new name (a character name, a guild name
// or a guild tag): the name types of the login territory in a list, the naming rules of the
// chosen type as lines that tick off live, the characters that are not allowed marked in the
// edit box, the characters left, and whether the name is acceptable. The rules themselves are
// the in-game view's name rules, reached through the neighbour table; typed names go only
// through them.
//
// UiNameCreatorProc: creation argument points at the kind (0 to 2). Messages 70 copy the name
// (argument: buffer size in characters, reply: buffer pointer), 71 the name's length (reply),
// 72 the valid flag (reply). Notification 6 after every check the player caused.
// UiNameRuleLineProc: one rule line (image and text); creation argument points at a pointer to
// a UiNameRuleLineArgs; messages 70 name type (5: none yet), 71 satisfied.
//
// Same thread rules as every frame procedure (the frame system's thread, no lock).
#pragma once

#include "Engine/Frames/FrApi.h"

#include <cstdint>

enum : uint32_t {
    kUiNameKindCharacter = 0,
    kUiNameKindGuild = 1,
    kUiNameKindGuildTag = 2,
    kUiNameTypeNone = 5,
    // Children of the panel.
    kUiNameChildTypes = 0,
    kUiNameChildEdit = 1,
    kUiNameChildHint = 2,
    kUiNameChildLabel = 3,
    kUiNameChildStatus = 4,
    kUiNameChildRules = 5, // 5 + rule
    // The rule lines' image list.
    kUiNameRuleList = 157942,
    kUiNameRuleCellSatisfied = 1,
    kUiNameRuleCellBroken = 3,
};

struct UiNameRuleLineArgs {
    uint32_t rule;
    uint32_t kind;
};

intptr_t UiNameCreatorProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t UiNameRuleLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The edit box's marks for a text of length characters from the rules' copy (copySize
// characters at most): 1 where the copy holds '#' and past its end, else 0.
void UiNameMarks(const wchar_t* copy, uint32_t copySize, uint32_t length, uint32_t* marks);
// The rule bits a rule line shows (rule 0 to 5).
uint32_t UiNameRuleBits(uint32_t rule);
// The text id of a rule line's text (name type 5: text 3) and its number (-1 for none).
uint32_t UiNameRuleTextId(uint32_t kind, uint32_t rule, uint32_t type, uint32_t satisfied, int32_t* number);
// The type hint's text id for a name type (1: none shown).
uint32_t UiNameHintTextId(uint32_t type);
