// TemplatesMenu: the storage menu's entries and the notifications that close its list.
#include "Ui/Skill/TemplatesMenu.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/Templates.h"
#include "Ui/UiMsg.h"

namespace {

// Builds a drop-down menu of template actions, decides which entries it offers and turns a choice
// into a broadcast. The menu's proc stores the agent and kind it is sent; when the drop control
// asks for entries, they are rebuilt from those two values and the template windows are queried by
// broadcast. Choosing an entry broadcasts a record of the menu's kind and agent, or just the kind
// for the manage entry. Template notifications reach the same proc through subscriptions and,
// filtered by kind, destroy the open list. The button face and the icons share one item proc and
// three counted image sheets.
constexpr const char* kSource = "TemplatesMenu";
constexpr uint32_t kInstanceNoLoad = 1;

// The manage type belongs to neither kind and falls to the default, so a caller that cares about
// it must test for it first, as TempltStorageMenuClosesOn does.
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

// Past the assertion only the two save types reach the default. Icon cell and index are separate
// numbers: manage has index 2 but icon 3, save has index 3 but icon 2.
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

// The caller's array must hold four values. A skill menu with an agent gets 3, 6, 4, 1 and the
// result 4; without an agent, load and save drop out, leaving 4, 1 and the result 2.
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
    // The conditional binds last, so the result is 0 only when the type is a load type and the
    // instance type is 1.
    return load && instanceType == kInstanceNoLoad ? 0 : 1;
}

uint32_t TempltStorageMenuClosesOn(uint32_t menuKind, uint32_t code, intptr_t argument) {
    // For the close code the argument is a type number and not an address, so words may be read
    // only in the branches whose code carries a pointer.
    const auto* words = reinterpret_cast<const uint32_t*>(argument);
    switch (code) {
    case kUiMsgTempltClose: {
        const uint32_t type = uint32_t(argument);
        // The range test matters for a menu without a kind: KindOfType turns a type such as 9 into
        // kTempltKindNone, which would otherwise equal that menu's kind and close its list.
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

// ---- The menu control ------------------------------------------------------------------------

TempltMenuCell TempltStorageMenuElementCell(uint32_t element, uint32_t icon) {
    switch (element) {
    case 1: return {0, 1};
    case 2: return {0, 0};
    case 3: return {2, 0};
    case 4:
    case 5:
        if (icon > 4) return {3, 0};
        // An icon owns two neighbouring cells, the odd one for element 4 and the even one for
        // element 5: icon 2 gives cell 5 or cell 4.
        return {1, 2 * icon + (element == 4 ? 1u : 0u)};
    default: return {3, 0};
    }
}

namespace {

constexpr uint32_t kMenuDrop = 0, kMenuDropList = 1;
// Menu entries carry the address of an icon number, so the numbers live in static storage and stay
// valid after Fill returns.
constexpr uint32_t kMenuIcons[5] = {0, 1, 2, 3, 4};
const UiDropMenuButton kMenuButton{&TempltStorageMenuItemProc, 0};

// The sheets, shared by every face and icon while one exists.
HFrameImageList s_sheets[3] = {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None};
// Sheets open when this goes from 0 to 1 and close when it returns to 0.
uint32_t s_sheetUsers = 0;

class CTempltStorageMenu : public CUiFrame {
public:
    void OnCreate(intptr_t) override {
        FrameCreate(m_frame, 640, kMenuDrop, &UiDropMenuProc, reinterpret_cast<intptr_t>(&kMenuButton), nullptr);
        for (uint32_t code : {kUiMsgTempltClose, kUiMsgTempltLoad, kUiMsgTempltManage, kUiMsgTempltSave, kUiMsgTempltCode})
            FrameSubscribe(m_frame, code);
    }
    void Set(uint32_t code, uint32_t value) {
        uint32_t& field = code == kTempltMenuMsgAgent ? m_agent : m_kind;
        if (code == kTempltMenuMsgKind && value > kTempltKindNone) {
            LogPrintfA(LogProblem, "Templates: menu kind %u ignored\n", unsigned(value));
            return;
        }
        // Resending the current value leaves an open list alone. A real change closes it, because
        // its entries were built from the old agent and kind.
        if (field == value) return;
        field = value;
        CloseList();
    }
    void OnNotice(uint32_t code, intptr_t wparam) {
        if (TempltStorageMenuClosesOn(m_kind, code, wparam)) CloseList();
    }
    void CloseList() {
        if (const FrameId list = TempltStorageMenuList(m_frame)) FrameDestroy(list);
    }
    void OnChildNotify(intptr_t argument) override {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(argument);
        if (!n || n->childId != kMenuDrop) return;
        // Code 6 asks for the list's entries and code 7 reports a choice; other codes leave the
        // result untouched.
        if (n->code == 6) Fill(n->sender);
        else if (n->code == 7) Choose(uint32_t(n->wparam));
        else return;
        n->result = 1;
    }

private:
    void Fill(FrameId drop) {
        if (m_kind <= kTempltKindEquip) AcctCliTemplateLoadKind(m_kind);
        uint32_t types[4];
        const uint32_t count = TempltStorageMenuEntries(m_kind, m_agent, types);
        const uint32_t instance = MissionCliGetInstanceType();
        // The broadcast in the loop can run other handlers, so the drop control is tested again at
        // the start of each round.
        for (uint32_t i = 0; i < count && FrameIsValid(drop); ++i) {
            const TempltMenuEntry e = TempltStorageMenuEntryOf(types[i]);
            uint32_t open = 0;
            // A window answers by writing through the pointer to open during the broadcast. With
            // no answer it stays 0 and the window counts as closed.
            const UiMsgTempltQueryRecord query{types[i], &open};
            FrameBroadcast(kUiMsgTempltQuery, reinterpret_cast<intptr_t>(&query), 0);
            // The entry carries its fixed index and not its row. Without an agent the first row is
            // manage, yet it still reports 2, which is what Choose expects.
            const UiDropMenuEntry entry{e.index, nullptr, &TempltStorageMenuItemProc, reinterpret_cast<intptr_t>(&kMenuIcons[e.iconCell]),
                                        TextEncode(e.text)};
            // These are the drop control's own codes, 70 for an enabled entry and 71 for a
            // disabled one, unrelated to the menu's 70 and 71.
            FrameSend(drop, TempltStorageMenuEntryEnabled(types[i], open, instance) ? 70 : 71, reinterpret_cast<intptr_t>(&entry), 0);
        }
    }
    void Choose(uint32_t index) {
        switch (index) {
        case 0: {
            // The record is zeroed so that its code and name stay empty. Like the other records
            // here it is a local, valid only while the broadcast runs.
            UiMsgTempltCodeRecord rec{};
            rec.agent = m_agent;
            rec.kind = m_kind;
            FrameBroadcast(kUiMsgTempltCode, reinterpret_cast<intptr_t>(&rec), 0);
            return;
        }
        case 1: {
            const UiMsgTempltAgentRecord rec{m_kind, m_agent};
            FrameBroadcast(kUiMsgTempltLoad, reinterpret_cast<intptr_t>(&rec), 0);
            return;
        }
        case 2: {
            const uint32_t kind = m_kind;
            FrameBroadcast(kUiMsgTempltManage, reinterpret_cast<intptr_t>(&kind), 0);
            return;
        }
        case 3: {
            const UiMsgTempltAgentRecord rec{m_kind, m_agent};
            FrameBroadcast(kUiMsgTempltSave, reinterpret_cast<intptr_t>(&rec), 0);
            return;
        }
        default: LogPrintfA(LogProblem, "Templates: menu entry %u is not one of the menu's\n", unsigned(index)); return;
        }
    }

    uint32_t m_agent = 0;
    uint32_t m_kind = kTempltKindNone;
};

CTempltStorageMenu* MenuOf(const FrameMsg* msg) {
    // Null when the frame has no instance; the callers then drop the message.
    return msg->frame && msg->instance && *msg->instance ? reinterpret_cast<CTempltStorageMenu*>(*msg->instance) : nullptr;
}

} // namespace

FrameId TempltStorageMenuList(FrameId menu) {
    const FrameId drop = FrameGetChild(menu, kMenuDrop);
    return drop ? FrameGetChild(drop, kMenuDropList) : 0;
}

intptr_t TempltStorageMenuProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kUiMsgTempltClose:
    case kUiMsgTempltLoad:
    case kUiMsgTempltManage:
    case kUiMsgTempltSave:
    case kUiMsgTempltCode:
        if (CTempltStorageMenu* m = MenuOf(msg)) m->OnNotice(msg->code, wparam);
        return 0;
    case kTempltMenuMsgAgent:
    case kTempltMenuMsgKind:
        if (CTempltStorageMenu* m = MenuOf(msg)) m->Set(msg->code, uint32_t(wparam));
        return 0;
    case kFrameMsgSizeQuery: AnswerSizeOfChild0(msg, wparam); return 0;
    case kFrameMsgLayout: FramePlaceChildZero(msg, wparam); return 0;
    default: break;
    }
    return UiCtlInstanceProc<CTempltStorageMenu>(msg, wparam, lparam);
}

intptr_t TempltStorageMenuItemProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseShyTextTooltip(t);
            *t->baseProc = &UiToggleButtonProc;
        }
        return 0;
    case kFrameMsgFirstUse:
        if (s_sheetUsers++ == 0) {
            UiSkinListOpen(&s_sheets[0], UiSkinListLoad(0, 7, 26, 24, 24, 64, 32, kTempltMenuSheetFiles[0], 2));
            UiSkinListOpen(&s_sheets[1], UiSkinListLoad(0, 7, 26, 24, 24, 128, 64, kTempltMenuSheetFiles[1], 10));
            UiSkinListOpen(&s_sheets[2], UiSkinListLoad(0, 7, 26, 32, 32, 32, 32, kTempltMenuSheetFiles[2], 1));
        }
        return 0;
    case kFrameMsgLastFrame:
        // The test against 0 keeps an unmatched last-frame message from wrapping the unsigned
        // count.
        if (s_sheetUsers > 0 && --s_sheetUsers == 0)
            for (HFrameImageList& list : s_sheets) UiSkinListClose(&list);
        return 0;
    case kFrameMsgDrawElement: {
        const auto* e = reinterpret_cast<const FrameDrawElementRecord*>(wparam);
        if (!e) return 0;
        const TempltMenuCell c = TempltStorageMenuElementCell(e->element, e->state);
        // Sheet 3 means nothing to draw and is refused before it could index past the three
        // sheets.
        if (c.sheet < 3 && s_sheets[c.sheet] != HFrameImageList::None)
            FrameAddImageListCell(msg->frame, e->rect, s_sheets[c.sheet], c.cell, e->layer, e->out);
        return 0;
    }
    // This breaks and does not return, so the default proc handles the message too.
    case kFrameMsgEnabled: FrameInvalidate(msg->frame); break;
    case kFrameMsgSizeQuery: AnswerSize23(wparam); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
