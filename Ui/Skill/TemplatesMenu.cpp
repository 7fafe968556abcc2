// TemplatesMenu: the storage menu's entries and the notifications that close its list.
#include "Ui/Skill/TemplatesMenu.h"

#include "Ed/EdError.h"
#include "Ui/Skill/Templates.h"
#include "Ui/UiMsg.h"

namespace {

constexpr const char* kSource = "TemplatesMenu";
constexpr uint32_t kInstanceNoLoad = 1;

uint32_t KindOfType(uint32_t type) {
    switch (type) {
    case kTempltWindowCodeSkill:
    case kTempltWindowLoadSkill:
    case kTempltWindowSaveSkill: return kTempltKindSkill;
    case kTempltWindowCodeEquip:
    case kTempltWindowLoadEquip:
    case kTempltWindowSaveEquip: return kTempltKindEquip;
    default: return kTempltKindNone;
    }
}

} // namespace

TempltMenuEntry TempltStorageMenuEntryOf(uint32_t type) {
    ED_ASSERT(type < kTempltWindowTypeCount, kSource, __LINE__);
    switch (type) {
    case kTempltWindowCodeEquip:
    case kTempltWindowCodeSkill: return {type, 59953, 4, 0};
    case kTempltWindowLoadEquip:
    case kTempltWindowLoadSkill: return {type, 54455, 1, 1};
    case kTempltWindowManage: return {type, 54456, 3, 2};
    default: return {type, 54457, 2, 3};
    }
}

uint32_t TempltStorageMenuEntries(uint32_t kind, uint32_t agent, uint32_t out[4]) {
    uint32_t n = 0;
    if (kind > kTempltKindEquip) {
        out[n++] = kTempltWindowManage;
        return n;
    }
    const bool skills = kind == kTempltKindSkill;
    if (agent) {
        out[n++] = skills ? kTempltWindowLoadSkill : kTempltWindowLoadEquip;
        out[n++] = skills ? kTempltWindowSaveSkill : kTempltWindowSaveEquip;
    }
    out[n++] = kTempltWindowManage;
    out[n++] = skills ? kTempltWindowCodeSkill : kTempltWindowCodeEquip;
    return n;
}

uint32_t TempltStorageMenuEntryEnabled(uint32_t type, uint32_t windowOpen, uint32_t instanceType) {
    if (windowOpen) return 0;
    const bool load = type == kTempltWindowLoadEquip || type == kTempltWindowLoadSkill;
    return load && instanceType == kInstanceNoLoad ? 0 : 1;
}

uint32_t TempltStorageMenuClosesOn(uint32_t menuKind, uint32_t code, intptr_t argument) {
    const auto* words = reinterpret_cast<const uint32_t*>(argument);
    switch (code) {
    case kUiMsgTempltClose: {
        const uint32_t type = uint32_t(argument);
        return type == kTempltWindowManage || (type < kTempltWindowTypeCount && KindOfType(type) == menuKind) ? 1 : 0;
    }
    case kUiMsgTempltManage: return 1;
    case kUiMsgTempltLoad:
    case kUiMsgTempltSave: return words && words[0] == menuKind ? 1 : 0;
    case kUiMsgTempltCode: {
        const auto* rec = reinterpret_cast<const UiMsgTempltCodeRecord*>(argument);
        return rec && rec->kind == menuKind ? 1 : 0;
    }
    default: return 0;
    }
}
