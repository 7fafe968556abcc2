#include "Ui/Skill/GmCtlSkStat.h"

#include "Base/rtl/Log.h"
#include "Const/ConstSkill.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frames/FrInputApi.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmSkHelpers.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmCtlSkStat";
constexpr uint32_t kEnergyIndexTop = 18;
constexpr uint32_t kRechargeNone = 0x7FFFFFFF;
constexpr uint32_t kKind7Mark = 0x20000;

HFrameImageList s_icons = HFrameImageList::None;

struct Stat {
    FrameId frame;
    uint32_t skill;
    uint32_t kind;
};

// The tooltip's data: the factory and the stat.
struct TipBlock {
    UiTipSourceFactory factory;
    uint32_t skill;
    uint32_t kind;
};

class StatTip final : public IUiTipSource {
public:
    StatTip(uint32_t skill, uint32_t kind) : m_skill(skill), m_kind(kind) {}
    void Destroy(uint32_t flags) override {
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override {
        return TextEncodeParams(GmCtlSkStatTipText(m_kind), kTextParamCoded1, GmCtlSkStatValueText(m_skill, m_kind),
                                kTextParamEnd);
    }
    uint32_t OnMessage(uint32_t, intptr_t, intptr_t) override { return 0; }
    void GetCodes(Array<uint32_t>*) override {}

private:
    uint32_t m_skill, m_kind;
};

IUiTipSource* MakeTip(const void* block) {
    const auto* b = static_cast<const TipBlock*>(block);
    return new StatTip(b->skill, b->kind);
}

const ConstSkillRow* Row(uint32_t skill) { return GmSkRow(skill); }

CodedString Number(uint32_t n) { return TextEncodeParams(4, kTextParamNum1, n, kTextParamEnd); }

Stat* StatOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Stat*>(*msg->instance) : nullptr; }

void Create(const FrameMsg* msg, intptr_t wparam) {
    const auto* arg = wparam ? reinterpret_cast<const GmCtlSkStatArg*>(*reinterpret_cast<const intptr_t*>(wparam))
                             : nullptr;
    ED_ASSERT(arg != nullptr, kSource, 100);
    ED_ASSERT(*msg->instance == 0, kSource, 101);
    auto* s = new Stat{msg->frame, arg ? arg->skill : 0, arg ? arg->kind : 0};
    ED_ASSERT(s->kind < kGmCtlSkStatKinds, kSource, 102);
    if (s->kind >= kGmCtlSkStatKinds) s->kind = 0;
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    const FrameId icon = FrameCreate(msg->frame, 0x300, kGmCtlSkStatChildIcon, &CtlImageListProc, 0, nullptr);
    if (s_icons != HFrameImageList::None) CtlImageListSetImage(icon, s_icons, GmCtlSkStatIconCell(s->kind));
    const FrameId value = FrameCreate(msg->frame, 0x88300, kGmCtlSkStatChildValue, &CtlTextProc,
                                      reinterpret_cast<intptr_t>(GmCtlSkStatValueText(s->skill, s->kind)), nullptr);
    FrameSetTextStyle(value, 1);
    const TipBlock tip{&MakeTip, s->skill, s->kind};
    FrameSetTooltip(msg->frame, 0, &UiTipObjectProc, &tip, sizeof tip);
}

void Layout(const FrameMsg* msg, intptr_t wparam) {
    const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
    if (!rec) return;
    FrameRect r{0, 0, rec->clientWidth, rec->clientHeight};
    constexpr uint32_t kRightCentred = kFrameConsumeWidth | kFrameAlignRight | kFrameAlignCentre;
    if (FrameId icon = FrameGetChild(msg->frame, kGmCtlSkStatChildIcon)) FramePlace(icon, kRightCentred, &r, nullptr);
    FrameRectInset(kFrameAlignLower, &r, 4);
    if (FrameId value = FrameGetChild(msg->frame, kGmCtlSkStatChildValue)) FramePlace(value, kRightCentred, &r, nullptr);
}

void AnswerSize(const FrameMsg* msg, intptr_t wparam) {
    const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
    if (!q || !q->answer) return;
    FrameSize total{0, 0};
    for (uint32_t id : {kGmCtlSkStatChildIcon, kGmCtlSkStatChildValue}) {
        const FrameId c = FrameGetChild(msg->frame, id);
        if (!c) continue;
        const FrameSize s = FrameCalcSize(c, FrameSize{0, 0});
        total.w += s.w;
        total.h = std::max(total.h, s.h);
    }
    *q->answer = total;
}

} // namespace

uint32_t GmCtlSkStatEnergy(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    if (!r) return 0;
    const uint32_t index = r->bytes52[0];
    return index <= kEnergyIndexTop ? ConstSkillGetThreshold(index) : 0;
}
uint32_t GmCtlSkStatAdrenaline(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    return r ? r->value56 : 0;
}
uint32_t GmCtlSkStatRecharge(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    return r ? r->value76 : 0;
}
uint32_t GmCtlSkStatByteA(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    return r ? r->costs[3] : 0;
}
uint32_t GmCtlSkStatByteB(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    return r ? r->bytes52[1] : 0;
}
uint32_t GmCtlSkStatIsKind7(uint32_t skill) {
    const ConstSkillRow* r = Row(skill);
    return r && r->third[0] == kKind7Mark ? 1 : 0;
}

CodedString GmCtlSkStatValueText(uint32_t skill, uint32_t kind) {
    switch (kind) {
    case 1: return Number((GmCtlSkStatAdrenaline(skill) + 24) / 25); // a 25th, raised to a whole number
    case 2: return TextEncodeParams(858, kTextParamCoded1, Number(5), kTextParamEnd);
    case 3: return Number(GmCtlSkStatEnergy(skill));
    case 4: return TextEncodeParams(858, kTextParamCoded1, Number(GmCtlSkStatByteB(skill)), kTextParamEnd);
    case 5: return GmSkFormatSeconds(GmSkGetActivationTime(skill));
    case 6: return Number(GmCtlSkStatRecharge(skill));
    case 7: return TextEncodeParams(5, kTextParamNum1, 1u, kTextParamEnd);
    case 9: return Number(GmCtlSkStatByteA(skill));
    default: return TextEncode(3);
    }
}

uint32_t GmCtlSkStatIconCell(uint32_t kind) {
    static constexpr uint32_t kCells[kGmCtlSkStatKinds] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
    return kind < kGmCtlSkStatKinds ? kCells[kind] : kCells[0];
}

TextId GmCtlSkStatTipText(uint32_t kind) {
    static constexpr TextId kTips[kGmCtlSkStatKinds] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};
    return kind < kGmCtlSkStatKinds ? kTips[kind] : kTips[0];
}

intptr_t GmCtlSkStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&s_icons, UiSkinListLoad(19, 7, 18, 16, 16, 128, 32, kGmCtlSkStatImageFile, 11));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&s_icons); return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgDetach:
        delete StatOf(msg);
        *msg->instance = 0;
        return 0;
    case kFrameMsgLayout: Layout(msg, wparam); return 0;
    case kFrameMsgSizeQuery: AnswerSize(msg, wparam); return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
