// AttribLevel: see AttribList.h. The level of one attribute in a row of the list.
#include "Ui/Skill/AttribList.h"

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Game/GmTipCharAttrib.h"
#include "Ui/Skill/AttribHooks.h"

namespace {

// Shows one attribute's level as a number, coloured by how the effective level compares with the
// base. Attaching copies the creation record into the frame's instance word, builds the text child
// and subscribes to entry notices. A notice that matches the agent and attribute runs Refresh,
// which reads the entry again from the character service. Detaching frees the copy.
const char kSource[] = "AttribLevel";

constexpr uint32_t kTextStyle = 0xA4000;
constexpr uint32_t kTextFlags = 64;
constexpr TextId kTextNumber = 4;

// Without the text child or an entry for the attribute, the number and colour stay as they were.
void Refresh(const FrameMsg* msg, const AttribRowArg* a) {
    const FrameId text = FrameGetChild(msg->frame, 0);
    const CharCliAttribEntry* e = CharCliGetAttribute(a->agent, a->attribute);
    if (!text || !e) return;
    CtlTextSetText(text, TextEncodeParams(kTextNumber, kTextParamNum1, AttribShownNumber(e->current), kTextParamEnd));
    // The colour compares the raw levels, not the clamped number: current -2 with base 0 shows 0
    // in the below-base colour.
    const Color32 colour = AttribLevelColour(e->current, e->base);
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(CtlInstanceEmpty(msg), kSource, 10);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* arg = word ? reinterpret_cast<const AttribRowArg*>(*word) : nullptr;
    ED_ASSERT(arg != nullptr && arg->attribute <= kAttribMaxId, kSource, 11);
    if (!CtlInstanceEmpty(msg) || !arg) return;
    // The sender's record may be a local, as in AddRow, so a copy is kept for later notices.
    auto* a = new AttribRowArg(*arg);
    *msg->instance = reinterpret_cast<uintptr_t>(a);
    if (AttribH().ListBackground) FramePushProc(msg->frame, AttribH().ListBackground, 0);
    if (const FrameId text = FrameCreate(msg->frame, kTextStyle, 0, &CtlTextProc, 0, nullptr))
        FrameSend(text, 75, kTextFlags, 0);
    // Refresh finds the text as child 0, so it has to run after the text is created.
    Refresh(msg, a);
    const GmTipCharAttribData tip{a->agent, a->attribute};
    FrameSetTooltip(msg->frame, kGmTipCharAttribLevel, &GmTipCharAttribProc, &tip, sizeof tip);
    FrameSetTooltipPlacement(msg->frame, 10, 5, FramePoint{-79.0f, 0});
    FrameSubscribe(msg->frame, kUiAttribEntry);
}

} // namespace

intptr_t AttribLevelProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    auto* a = CtlRecordOf<AttribRowArg>(msg);
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach:
        if (a) {
            delete a;
            *msg->instance = 0;
        }
        break;
    case 19:
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) {
            m->bottom = 1.0f;
            m->top = 1.0f;
        }
        return 0;
    case kFrameMsgLayout:
        if (const auto* r = reinterpret_cast<const FrameLayoutRecord*>(wparam))
            if (const FrameId text = FrameGetChild(msg->frame, 0))
                FrameSetRect(text, FramePoint{0, -1.0f}, FrameSize{r->clientWidth, r->clientHeight});
        return 0;
    case kUiAttribEntry:
        // The words are pointer-sized: the agent, then the entry's address. Levels of other
        // attributes get the same notice, so both agent and attribute must match.
        if (const auto* w = reinterpret_cast<const uintptr_t*>(wparam); a && w && uint32_t(w[0]) == a->agent) {
            const auto* e = reinterpret_cast<const CharCliAttribEntry*>(w[1]);
            if (e && e->attribute == a->attribute) Refresh(msg, a);
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

uint32_t AttribLevelColour(int32_t effective, int32_t base) {
    // Effective 12 on base 10 gives the above-base colour, 10 on 10 the at-base colour.
    return effective < base ? kAttribColourBelowBase : effective > base ? kAttribColourAboveBase : kAttribColourAtBase;
}
