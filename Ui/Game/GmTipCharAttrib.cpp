/*
 * Builds the text of an attribute tooltip and keeps it current while the tooltip is open.
 * Attaching copies the agent and attribute ids into a heap-allocated Tip held in the frame's
 * instance slot, creates one text child and fills it. Build composes the whole text again on each
 * call from the values GmCharStatL() gives at that moment, so nothing but the two ids is
 * remembered. Two subscribed notifications call Build again when they name the Tip's agent.
 * Detaching frees the Tip, and notifications that find none are passed over.
 */
#include "Ui/Game/GmTipCharAttrib.h"

#include "Client/Svc/Char/ChCliContext.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstChar.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Game/GmCharStatTest.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmTipCharAttrib";
constexpr TextId kTextParagraph = 2;
constexpr TextId kTextLevelSame = 707, kTextLevelChanged = 708;
constexpr TextId kTextLower = 709, kTextLowerNotHere = 710;
constexpr TextId kTextRaise = 711, kTextRaiseMissing = 712;
constexpr uint32_t kSlot2 = kTextParamNum1 + 1, kSlot3 = kTextParamNum1 + 2;

struct Tip {
    FrameId frame;
    uint32_t agent;
    uint32_t attribute;
};

// Values below 0 are shown as 0; converted directly, -1 would read 4294967295.
uint32_t Number(int32_t v) { return uint32_t(std::max(v, 0)); }

// The first section finds *any false and gets no break. Each later one is preceded by two
// paragraph codes, which makes the blank line between sections.
void Separate(Array<wchar_t>& text, bool* any) {
    if (*any) {
        TextBufferAppend(text, kTextParagraph);
        TextBufferAppend(text, kTextParagraph);
    }
    *any = true;
}

void Build(const Tip* t, uint32_t style) {
    const FrameId child = FrameGetChild(t->frame, 0);
    if (!child) return;
    // Stands in when the character has no entry for the attribute, so the sections are built with
    // zeros instead of being left out.
    CharCliAttribEntry e{t->attribute, 0, 0, 0, 0};
    if (const CharCliAttribEntry* found = GmCharStatL().GetAttribute(t->agent, t->attribute)) e = *found;
    const CodedString name = TextEncode(ConstAttribGetName(t->attribute));
    Array<wchar_t> text;
    text.SetStep(128);
    text.Grow(256, 0);
    bool any = false;
    if (style & kGmTipCharAttribLevel) {
        Separate(text, &any);
        // A base of 9 with a current level of 11 picks the changed text with 9 and 11; equal
        // values pick the shorter statement.
        const int32_t effective = std::max(e.current, 0);
        TextBufferAppendParams(text, effective == e.base ? kTextLevelSame : kTextLevelChanged, kTextParamNum1,
                               Number(e.base), kSlot2, Number(effective), kTextParamCoded1, name, kTextParamEnd);
    }
    if (style & kGmTipCharAttribLower) {
        Separate(text, &any);
        TextBufferAppendParams(text, kTextLower, kTextParamNum1, Number(e.lastCost), kSlot2, Number(e.base), kSlot3,
                               Number(e.base - 1), kTextParamCoded1, name, kTextParamEnd);
        // The extra line needs both an instance type other than 0 and a clear map state bit 0.
        if (GmCharStatL().GetInstanceType() != 0 && !GmCharStatL().GetMapStateBit0())
            TextBufferAppend(text, kTextLowerNotHere);
    }
    if (style & kGmTipCharAttribRaise) {
        Separate(text, &any);
        // With 3 free points and a cost of 5, the second text reports 2 missing.
        const uint32_t free = uint32_t(GmCharStatL().GetUnspentAttribPoints(t->agent));
        const uint32_t cost = uint32_t(e.nextCost);
        TextBufferAppendParams(text, kTextRaise, kTextParamNum1, cost, kSlot2, Number(e.base), kSlot3,
                               Number(e.base + 1), kTextParamCoded1, name, kTextParamEnd);
        // Unsigned: a count below 0 from the server asks for no points.
        if (free < cost) TextBufferAppendParams(text, kTextRaiseMissing, kTextParamCoded1, name, kTextParamNum1,
                                                cost - free, kTextParamEnd);
    }
    if (!(style & (kGmTipCharAttribLevel | kGmTipCharAttribLower | kGmTipCharAttribRaise))) {
        TextBufferConcat(text, name);
        TextBufferAppend(text, kTextParagraph);
        TextBufferAppend(text, ConstAttribGetDescription(t->attribute));
    }
    // An empty buffer is passed as null rather than as a pointer to no characters.
    CtlTextMlSetText(child, text.Count() ? text.Data() : nullptr);
}

Tip* TipOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Tip*>(*msg->instance) : nullptr; }

void Create(const FrameMsg* msg, intptr_t wparam) {
    // The slot must be empty, since storing a new Tip over an old one would leak it.
    ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 10);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    const auto* data = word ? reinterpret_cast<const GmTipCharAttribData*>(*word) : nullptr;
    ED_ASSERT(data != nullptr && data->attribute < kConstAttribCount, kSource, 11);
    // After a refusal the slot stays 0 and there is no child, so TipOf gives null and size queries
    // leave the answer as it was.
    if (!data || data->attribute >= kConstAttribCount) return;
    // Copies both ids, so the caller's data is not needed after the attach message. The detach
    // case owns the delete.
    auto* t = new Tip{msg->frame, data->agent, data->attribute};
    *msg->instance = reinterpret_cast<uintptr_t>(t);
    if (const FrameId child = FrameCreate(msg->frame, 0x280, 0, &CtlTextMlProc, 0, nullptr))
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    Build(t, msg->style);
    FrameSubscribe(msg->frame, kUiAttribUnspent);
    FrameSubscribe(msg->frame, kUiAttribEntry);
}

} // namespace

intptr_t GmTipCharAttribProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); break;
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach:
        delete TipOf(msg);
        // Cleared after the delete so that TipOf cannot hand out the freed Tip to a later message.
        if (msg->instance) *msg->instance = 0;
        break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId child = FrameGetChild(msg->frame, 0);
        // An offer of 0 is unbounded: the text still wraps at 400.
        const float w = q && q->availableWidth > 0.0f ? std::min(q->availableWidth, kGmTipCharAttribWidth)
                                                       : kGmTipCharAttribWidth;
        if (q && q->answer && child) *q->answer = FrameCalcSize(child, FrameSize{w, q->availableHeight});
        break;
    }
    case kUiAttribUnspent: {
        // {u32 agent, i32 free points}
        const auto* w = reinterpret_cast<const uint32_t*>(wparam);
        if (const Tip* t = TipOf(msg); t && w && w[0] == t->agent) Build(t, msg->style);
        break;
    }
    case kUiAttribEntry: {
        // {agent, entry pointer} in pointer-sized words
        const auto* w = reinterpret_cast<const uintptr_t*>(wparam);
        // The second word is a pointer, so this record is read in pointer-sized words, unlike the
        // 32-bit words of the notification above.
        const auto* e = w ? reinterpret_cast<const CharCliAttribEntry*>(w[1]) : nullptr;
        if (const Tip* t = TipOf(msg); t && e && w[0] == t->agent && e->attribute == t->attribute) Build(t, msg->style);
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
