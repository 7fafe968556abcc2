/*
 * Builds a skill tooltip from a coloured name, a row of stat boxes and a description. Attach
 * copies the caller's record, creates the children and subscribes to notices; the name and the set
 * of boxes are then fixed, while the description is composed again when a notice affects it.
 * Layout and size query use the same minimum box width, offset of 4 and gap of 5, so a change to
 * one must be made in the other.
 */
#include "Ui/Skill/GmTipSkill.h"

#include "Core/PrApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Const/ConstKey.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrTypes.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Skill/GmCtlSkStat.h"
#include "Ui/Skill/GmSkHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kSource = "GmTipSkill";
constexpr Color32 kNameColour = 0xFFFFEAB8;        // bytes blue 184, green 234, red 255, alpha 255
constexpr Color32 kDescriptionColour = 0xFFF0F0F0; // 240, 240, 240, 255
constexpr float kStatMinWidth = 35.0f;
constexpr float kMinWidth = 200.0f;
// The stat boxes in the order they are created, and in the order they are placed from the right.
constexpr uint32_t kCreateOrder[] = {1, 3, 4, 9, 6, 5, 7};
constexpr uint32_t kPlaceOrder[] = {6, 5, 1, 3, 9, 4, 7};

struct Tip {
    FrameId frame;
    GmTipSkillData data;
};

Tip* TipOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Tip*>(*msg->instance) : nullptr; }

// Decides whether a box is created at all; sizing and layout later just look for the child. Kinds
// not listed here get no box.
bool HasStat(uint32_t skill, uint32_t kind) {
    switch (kind) {
    case 1: return GmCtlSkStatAdrenaline(skill) != 0;
    case 3: return GmCtlSkStatEnergy(skill) != 0;
    case 4: return GmCtlSkStatByteB(skill) != 0;
    // The skill's row is read only once ByteA is nonzero, and the low flag bit must be set too.
    case 9: return GmCtlSkStatByteA(skill) != 0 && (GmSkRow(skill)->flags & 1);
    case 6: {
        const uint32_t r = GmCtlSkStatRecharge(skill);
        // Both 0 and 0x7FFFFFFF count as no recharge to show.
        return r != 0 && r != 0x7FFFFFFF;
    }
    case 5: return GmSkGetActivationTime(skill) != 0;
    case 7: return GmCtlSkStatIsKind7(skill) != 0;
    default: return false;
    }
}

FrameId CreateText(FrameId frame, uint32_t id, Color32 colour) {
    const FrameId t = FrameCreate(frame, 0x300, id, &CtlTextMlProc, 0, nullptr);
    FrameSetMouseFlags(t, 0, 0xFFFFFFFFu);
    // The message carries the address of the parameter, which is valid only until this function
    // returns.
    FrameSend(t, 77, reinterpret_cast<intptr_t>(&colour), 0);
    return t;
}

void SetDescription(const Tip& t) {
    if (FrameId d = FrameGetChild(t.frame, kGmTipSkillChildDescription)) CtlTextMlSetText(d, GmTipSkillDescription(t.data));
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    const auto* data = wparam ? reinterpret_cast<const GmTipSkillData*>(*reinterpret_cast<const intptr_t*>(wparam))
                              : nullptr;
    ED_ASSERT(data != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    // The record is copied, so later descriptions do not depend on the caller's memory. A null
    // record gives a zeroed one, whose skill 0 fails the next assertion.
    auto* t = new Tip{msg->frame, data ? *data : GmTipSkillData{}};
    ED_ASSERT(t->data.skill != 0, kSource, 102);
    *msg->instance = reinterpret_cast<uintptr_t>(t);
    const uint32_t skill = t->data.skill;
    const FrameId name = CreateText(msg->frame, kGmTipSkillChildName, kNameColour);
    const ConstSkillRow* row = GmSkRow(skill);
    // A skill without a row takes text 1 as its name.
    CtlTextMlSetText(name, TextEncode(row ? row->name : 1));
    CreateText(msg->frame, kGmTipSkillChildDescription, kDescriptionColour);
    for (uint32_t kind : kCreateOrder) {
        if (!HasStat(skill, kind)) continue;
        const GmCtlSkStatArg arg{skill, kind};
        // The kind doubles as the child id, which is how Layout and AnswerSize find the boxes
        // again.
        const FrameId s = FrameCreate(msg->frame, 0x300, kind, &GmCtlSkStatProc, reinterpret_cast<intptr_t>(&arg), nullptr);
        FrameSetMouseFlags(s, 0, 0xFFFFFFFFu);
    }
    SetDescription(*t);
    // Only in agent mode does the text depend on a live rank, so only then are attribute and title
    // notices followed. The flag notice concerns every mode.
    if (t->data.mode == kGmTipSkillModeAgent) {
        FrameSubscribe(msg->frame, kUiAttribEntry);
        FrameSubscribe(msg->frame, kUiCharTitleTrack);
    }
    FrameSubscribe(msg->frame, kPrNotifyFlag);
}

void Layout(const FrameMsg* msg, intptr_t wparam) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
    if (!rec) return;
    const float w = rec->clientWidth, h = rec->clientHeight;
    FrameRect r{0, 0, w, h};
    float n = 0;
    if (FrameId name = FrameGetChild(msg->frame, kGmTipSkillChildName)) {
        FramePlaceLimits l{};
        FramePlace(name, kFrameConsumeWidth | kFrameAlignUpper | kFrameAlignLeft, &r, &l);
        n = std::max(l.resultHeight, 0.0f);
    }
    // The boxes get 4 extra units at the top, which is why 4 is taken off their height below and
    // in AnswerSize.
    r.y2 += 4;
    float s = 0;
    for (uint32_t kind : kPlaceOrder) {
        const FrameId c = FrameGetChild(msg->frame, kind);
        if (!c) continue;
        // Made afresh for each box, because resultHeight is read back from it after the placement.
        FramePlaceLimits l{4, kStatMinWidth, 0, 0, 0, 0, 0};
        FramePlace(c, kFrameConsumeWidth | kFrameAlignUpper | kFrameAlignRight, &r, &l);
        s = std::max(s, l.resultHeight);
    }
    // The placements above used up parts of r, so the description starts from the full client area
    // again. With a name 14 high and boxes 30 high, the insets are max(26, 0, 14) = 26 and then 5,
    // leaving the description 31 down.
    r = FrameRect{0, 0, w, h};
    FrameRectInset(kFrameAlignUpper, &r, std::max({s - 4, 0.0f, n}));
    FrameRectInset(kFrameAlignUpper, &r, 5);
    if (FrameId d = FrameGetChild(msg->frame, kGmTipSkillChildDescription))
        FramePlace(d, kFrameAlignUpper | kFrameAlignLeft, &r, nullptr);
}

void AnswerSize(const FrameMsg* msg, intptr_t wparam) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
    if (!q || !q->answer) return;
    const FrameId name = FrameGetChild(msg->frame, kGmTipSkillChildName);
    const FrameId description = FrameGetChild(msg->frame, kGmTipSkillChildDescription);
    const FrameSize ns = name ? FrameCalcSize(name, FrameSize{0, 0}) : FrameSize{0, 0};
    float total = 0, s = 0;
    for (uint32_t id = 0; id <= 9; ++id) {
        const FrameId c = FrameGetChild(msg->frame, id);
        if (!c) continue;
        const FrameSize cs = FrameCalcSize(c, FrameSize{0, 0});
        // Boxes of 20, 40 and 30 count as 35, 40 and 35, together 110. With a name 80 wide the
        // width is 80 + 110 + 2 = 192.
        total += std::max(cs.w, kStatMinWidth);
        s = std::max(s, cs.h);
    }
    s = std::max(s - 4, 0.0f);
    float width = ns.w + total + 2;
    // A narrow tooltip may grow for its description, which is measured at an offer of 200: from
    // 192, a description wanting 198 widens it to 198.
    if (width < kMinWidth && description)
        width = std::max(width, FrameCalcSize(description, FrameSize{kMinWidth, 0}).w);
    // The height is measured last because it depends on the final width. Boxes 30 high, a name of
    // 14 and a description of 40 give 26 + 40 + 5 = 71.
    const float dh = description ? FrameCalcSize(description, FrameSize{width, 0}).h : 0;
    *q->answer = FrameSize{width, std::max(ns.h, s) + dh + 5};
}

} // namespace

const wchar_t* GmTipSkillDescription(const GmTipSkillData& data) {
    ED_ASSERT(data.mode <= kGmTipSkillModeRank, kSource, 110);
    // The two low flag bits each choose a different hint line, so at most one may be set.
    ED_ASSERT((data.flags & 3) != 3, kSource, 111);
    CodedString text;
    switch (data.mode) {
    case kGmTipSkillModeRange: text = GmSkDescribeRange(data.skill); break;
    case kGmTipSkillModeRank: text = GmSkDescribeAtRank(data.skill, data.value); break;
    // Agent mode looks the rank up on each call, so calling again after a notice gives the current
    // text.
    default: text = GmSkDescribeAtRank(data.skill, GmSkGetSkillRank(data.skill, data.agent)); break;
    }
    if (data.flags & 3) {
        uint32_t cursor = 0, key = 0;
        // Without a bound key the action's own value stands in as the key, so the hint still gets
        // a name.
        if (!FrameKeyFindBound(kGmTipSkillHintAction, &cursor, &key)) key = kGmTipSkillHintAction;
        text = TextAppend(text, 7);
        text = TextAppendParams(text, (data.flags & 1) ? 54515 : 56680, kTextParamCoded1, ConstKeyGetName(key),
                                kTextParamEnd);
    }
    return text;
}

intptr_t GmTipSkillProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: UseStandardTooltip(reinterpret_cast<FrameProcTraits*>(wparam)); break;
    case kFrameMsgAttach: Create(msg, wparam); break;
    case kFrameMsgDetach:
        delete TipOf(msg);
        *msg->instance = 0;
        break;
    case kFrameMsgLayout: Layout(msg, wparam); break;
    case kFrameMsgSizeQuery: AnswerSize(msg, wparam); break;
    default:
        // Range and rank modes react to the flag notice alone, agent mode to any notice. In both
        // cases the helper must confirm that the notice changes this skill's texts before the
        // description is set again.
        if (const Tip* t = TipOf(msg); t && (t->data.mode == kGmTipSkillModeAgent || msg->code == kPrNotifyFlag) &&
                                        GmSkNoticeChangesTexts(t->data.skill, t->data.agent, msg->code, wparam))
            SetDescription(*t);
        break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
