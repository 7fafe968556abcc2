// AttribList: see AttribList.h. The list and its rows.
#include "Ui/Skill/AttribList.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Game/GmTipCharAttrib.h"
#include "Ui/Skill/AttribHooks.h"

#include <algorithm>
#include <iterator>

namespace {

// Keeps one row per attribute of the agent named by kAttribListMsgAgent. The list owns a ListState
// and a view whose content holds the rows; Fill builds them all anew, while OnNotice adds or
// removes single ones. Rows are added under their attribute id, and the notices look them up by
// that id. A row keeps no state of its own: it passes its creation record on to the level and the
// two buttons.
const char kSource[] = "AttribList";

constexpr uint32_t kViewStyle = 0x20280;
constexpr uint32_t kNameStyle = 0xA0000;
constexpr uint32_t kNameTextFlags = 64;

// Lives from attach to detach in the frame's instance word. Agent 0 means that no character is
// set, and then notices are ignored.
struct ListState {
    FrameId frame;
    uint32_t agent;
};

ListState* StateOf(const FrameMsg* msg) { return CtlRecordOf<ListState>(msg); }

// The rows are not children of the list itself but of the content inside its view, child 0.
FrameId Rows(const ListState* s) { return CtlViewGetContent(FrameGetChild(s->frame, 0)); }

// An entry the server sent with an id beyond the attribute table gets no row.
bool Listable(const CharCliAttribEntry* e) {
    if (e->attribute <= kAttribMaxId) return true;
    // This logs on every call with such an id, so OnNotice asks it last.
    LogPrintfA(2, "AttribList: attribute %u of the server lies beyond the attribute table; skipped.", e->attribute);
    return false;
}

void AddRow(const ListState* s, FrameId rows, uint32_t attribute) {
    // The record lives only for this call; whatever a row needs later must be copied while it is
    // being created, as AttribLevelProc does.
    const AttribRowArg arg{s->agent, attribute};
    CtlFrameListAddFrame(rows, 0, attribute, &AttribListRowProc, reinterpret_cast<intptr_t>(&arg));
}

void Fill(const ListState* s) {
    const FrameId rows = Rows(s);
    if (!rows) return;
    // This comes before the agent check, so it also runs when the list is switched to agent 0,
    // which then gets no rows.
    CtlCmd70(rows);
    if (!s->agent) return;
    // The enumeration keeps its place in the cursor, which must start at 0 for each new pass; a
    // null entry ends it.
    uint32_t cursor = 0;
    while (const CharCliAttribEntry* e = CharCliEnumAttributes(s->agent, &cursor))
        if (Listable(e)) AddRow(s, rows, e->attribute);
}

void Create(const FrameMsg* msg) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 10);
    if (!CtlInstanceEmpty(msg)) return;
    // The agent is still 0 here, so the Fill below adds no rows; they come with
    // kAttribListMsgAgent.
    auto* s = new ListState{msg->frame, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    const FrameId view = FrameCreate(msg->frame, kViewStyle, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
    if (view && !(FrameGetStyle(msg->frame) & kAttribListStyleNoBackground) && AttribH().ListBackground)
        FramePushProc(view, AttribH().ListBackground, 0);
    Fill(s);
    for (uint32_t code : {uint32_t(kUiAttribUnlisted), uint32_t(kUiAttribEntry), uint32_t(kUiCharProfessions)})
        FrameSubscribe(msg->frame, code);
}

// The notices come in two word sizes, so the code has to be checked before wparam is read through
// a pointer.
void OnNotice(ListState* s, uint32_t code, intptr_t wparam) {
    if (!wparam || !s->agent) return;
    const FrameId rows = Rows(s);
    if (!rows) return;
    if (code == kUiAttribEntry) {
        // {agent, entry pointer} in pointer-sized words.
        const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
        const auto* e = reinterpret_cast<const CharCliAttribEntry*>(w[1]);
        // An attribute that already has a row is left alone, which prevents duplicates; its level
        // handles the same notice itself.
        if (uint32_t(w[0]) == s->agent && e && !CtlQuery75(rows, e->attribute) && Listable(e))
            AddRow(s, rows, e->attribute);
        return;
    }
    // {agent, attribute} and {agent, primary, secondary} in 32-bit words.
    const auto* w = reinterpret_cast<const uint32_t*>(wparam);
    if (w[0] != s->agent) return;
    // A change of professions can replace the whole set of attributes, so all rows are rebuilt
    // rather than compared.
    if (code == kUiCharProfessions) Fill(s);
    else if (code == kUiAttribUnlisted && CtlQuery75(rows, w[1])) CtlSend72(rows, w[1]);
}

} // namespace

intptr_t AttribListProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg); return 0;
    case kFrameMsgDetach:
        if (CtlInstanceSet(msg)) {
            delete StateOf(msg);
            *msg->instance = 0;
        }
        return 0;
    case kFrameMsgLayout:
        FramePlaceChildZero(msg, wparam);
        return 0;
    case kFrameMsgSizeQuery: {
        // The default handler runs first and its result is returned, but the answer taken from
        // child 0 is written after it.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kAttribListMsgAgent:
        if (ListState* s = StateOf(msg); s && s->agent != uint32_t(wparam)) {
            s->agent = uint32_t(wparam);
            Fill(s);
        }
        return 0;
    case kUiAttribUnlisted:
    case kUiAttribEntry:
    case kUiCharProfessions:
        if (ListState* s = StateOf(msg)) OnNotice(s, msg->code, wparam);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// ---- Rows ---------------------------------------------------------------------------------------

namespace {

// The row's form when the content has none of that name: the name at the left, then the level,
// the decrease and the increase buttons.
const uint32_t kRowSize[2] = {240, 32};
constexpr uint32_t kL = kFormAnchorLeft, kR = kFormAnchorRight, kT = kFormAnchorTop, kB = kFormAnchorBottom;
// After the id come x, y, width and height. In the 240 wide form the name spans 4 to 132, the
// level 136 to 168 and the buttons 172 to 204 and 206 to 238. The name is anchored left and right,
// so it takes up extra width: at 300 its width grows from 128 to 188, while the others keep their
// size and move right.
const FrameFormControlDef kRowForm[] = {
    {kAttribRowName, 4, 4, 128, 24, kL | kR | kT | kB, 0, 0},
    {kAttribRowLevel, 136, 4, 32, 24, kR | kT | kB, 0, 0},
    {kAttribRowBtnDec, 172, 0, 32, 32, kR | kT, 0, 0},
    {kAttribRowBtnInc, 206, 0, 32, 32, kR | kT, 0, 0},
};

void CreateRow(const FrameMsg* msg, intptr_t wparam) {
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* arg = word ? reinterpret_cast<const AttribRowArg*>(*word) : nullptr;
    ED_ASSERT(arg != nullptr && arg->attribute <= kAttribMaxId, kSource, 20);
    // Repeats the assertion as a plain test, so that a bad record leaves a row without children
    // and ConstAttribGetName gets no id above kAttribMaxId.
    if (!arg || arg->attribute > kAttribMaxId) return;
    const intptr_t a = reinterpret_cast<intptr_t>(arg);
    FrameCreate(msg->frame, 0, kAttribRowBtnDec, &AttribBtnDecProc, a, L"BtnDec");
    FrameCreate(msg->frame, 0, kAttribRowBtnInc, &AttribBtnIncProc, a, L"BtnInc");
    FrameCreate(msg->frame, 0, kAttribRowLevel, &AttribLevelProc, a, L"Level");
    const FrameId name = FrameCreate(msg->frame, kNameStyle, kAttribRowName, &CtlTextProc,
                                     reinterpret_cast<intptr_t>(TextEncode(ConstAttribGetName(arg->attribute))), L"Name");
    if (name) {
        FrameSetMouseFlags(name, 1u << 16, 0);
        const Color32 colour = kAttribColourName;
        FrameSend(name, 74, reinterpret_cast<intptr_t>(&colour), 0);
        FrameSend(name, 75, kNameTextFlags, 0);
        // The tooltip is told both agent and attribute; the level registers the same kind of data
        // under kGmTipCharAttribLevel, the name under 0.
        const GmTipCharAttribData tip{arg->agent, arg->attribute};
        FrameSetTooltip(name, 0, &GmTipCharAttribProc, &tip, sizeof tip);
        FrameSetTooltipPlacement(name, 10, 3, FramePoint{0, 0});
    }
    FrameSetFormData(msg->frame, L"Attributes-ListItem", kRowSize, uint32_t(std::size(kRowForm)), kRowForm);
}

} // namespace

intptr_t AttribListRowProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Attach goes on to the default handler too, after the children exist.
    if (msg->code == kFrameMsgAttach) CreateRow(msg, wparam);
    return FrameDefaultProc(msg, wparam, lparam);
}

uint32_t AttribShownNumber(int32_t value) {
    // -3 gives 0 and 1200 gives 999. kAttribCostMaximum is -1 as a signed value and would give 0,
    // so it cannot be told from a real 0 after this call.
    return uint32_t(std::clamp<int32_t>(value, 0, int32_t(kAttribShownMaximum)));
}
