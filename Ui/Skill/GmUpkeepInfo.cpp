/*
 * Builds a three-line text tooltip and lays it out. On attach, Create turns the data record into
 * text children with ids 0 to 2; the layout and size-query cases then walk those same ids, so the
 * loop bound of 3 and the ids must change together. No instance record is kept: the children hold
 * the texts, and the data is read at attach and not again.
 */
#include "Ui/Skill/GmUpkeepInfo.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmSkHelpers.h"

namespace {

constexpr const char* kSource = "GmUpkeepInfo";
constexpr uint32_t kCharacterView = 219;
constexpr TextId kTextEmpty = 1, kTextNotCharacter = 704, kTextHint = 1114;
constexpr uint32_t kPlace = 276;

void Line(FrameId frame, uint32_t id, const wchar_t* coded, Color32 colour) {
    const FrameId text = FrameCreate(frame, 0x300, id, &CtlTextProc, reinterpret_cast<intptr_t>(coded), nullptr);
    FrameSetTextStyle(text, 0);
    FrameSend(text, 74, reinterpret_cast<intptr_t>(&colour), 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    // wparam is the address of the creation parameter, which itself points at the record, hence
    // the two dereferences.
    const auto* data = wparam ? *reinterpret_cast<const GmUpkeepInfoData* const*>(wparam) : nullptr;
    ED_ASSERT(data != nullptr, kSource, 100);
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    // Leaves the tooltip without children; layout and size query skip children that do not exist.
    if (!data) return;
    const ConstSkillRow* row = data->skill ? GmSkRow(data->skill) : nullptr;
    Line(msg->frame, 0, TextEncode(row ? row->name : kTextEmpty), kGmUpkeepSkillColour);
    const AgentId target = AgentId(data->target);
    const wchar_t* name = nullptr;
    if (target && AgentViewGetType(target) == kCharacterView) name = CharCliGetAgentName(data->target);
    Line(msg->frame, 1, name ? name : TextEncode(kTextNotCharacter), kGmUpkeepTextColour);
    Line(msg->frame, 2, TextEncode(kTextHint), kGmUpkeepTextColour);
}

} // namespace

intptr_t GmUpkeepInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam)) {
            UseStandardTooltip(traits);
            AnswerTraitsFlag20(traits);
        }
        break;
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            FrameRect r{0, 0, l->clientWidth, l->clientHeight};
            for (uint32_t i = 0; i < 3; ++i)
                if (const FrameId c = FrameGetChild(msg->frame, i)) FramePlace(c, kPlace, &r, nullptr);
        }
        break;
    case kFrameMsgSizeQuery:
        if (const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam); q && q->answer) {
            // The default handler runs first, so the stacked extent written below replaces
            // anything it answered.
            FrameDefaultProc(msg, wparam, lparam);
            FrameRect r{0, 0, q->availableWidth, q->availableHeight};
            FrameSize extent{0, 0};
            for (uint32_t i = 0; i < 3; ++i)
                if (const FrameId c = FrameGetChild(msg->frame, i)) FramePlaceStack(c, kPlace, &r, &extent, nullptr);
            *q->answer = extent;
            return 1;
        }
        break;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
