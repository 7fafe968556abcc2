/*
 * Shows one point counter as a stat line and keeps it current. Attaching allocates a Field and
 * stores its address in the frame's instance word, and detaching deletes it. In between, a point
 * notice of the same kind makes Refresh read the number again. The tooltip is a separate object
 * that keeps just the kind and reads the counters when its text is asked for. Both read through
 * the table s_links points to.
 */
#include "Ui/Game/GmCharStat.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliQuery.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlStat.h"
#include "Ui/Game/GmCharStatTest.h"
#include "Ui/UiTip.h"

#include <algorithm>

namespace {

constexpr const char* kSource = "GmCharStat";
constexpr TextId kTextUnknown = 3;

const GmCharStatLinks kBound = {&CharCliGetPoints, &CharCliGetAttribute, &CharCliGetUnspentAttribPoints,
                                &MissionCliGetInstanceType, &MissionCliGetMapStateBit0};
const GmCharStatLinks* s_links = &kBound;

struct Field {
    FrameId frame;
    uint32_t kind;
};

// A point count as a text number (counts below 0 show 0).
uint32_t Count(int32_t points) { return uint32_t(std::max(points, 0)); }

TextId LabelOf(uint32_t kind) {
    switch (kind) {
    case kGmCharStatLevel: return 768;
    case kGmCharStatAttribPoints: return 772;
    default: LogPrintfA(2, "GmCharStat has no name for stat %u.", kind); return kTextUnknown;
    }
}

// The tooltip's data: the factory and the stat kind.
struct TipBlock {
    UiTipSourceFactory factory;
    uint32_t kind;
};

class StatTip final : public IUiTipSource {
public:
    explicit StatTip(uint32_t kind) : m_kind(kind) {}
    void Destroy(uint32_t flags) override {
        // The memory is freed just when bit 0 is set; other flags leave the object allocated.
        if (flags & 1) delete this;
    }
    const wchar_t* GetText() override {
        switch (m_kind) {
        case kGmCharStatLevel: return TextEncode(769);
        case kGmCharStatAttribPoints: {
            // With kind 14 at 200 and kind 13 at 150 the text gets 50 and 200. If kind 13 is the
            // larger, the difference is negative and Count turns it into 0.
            const int32_t total = GmCharStatL().GetPoints(kGmCharStatAttribTotal);
            const int32_t spent = GmCharStatL().GetPoints(kGmCharStatAttribPoints);
            return TextEncodeParams(773, kTextParamNum1, Count(total - spent), kTextParamNum1 + 1, Count(total),
                                    kTextParamEnd);
        }
        default: return TextEncode(kTextUnknown);
        }
    }
    uint32_t OnMessage(uint32_t code, intptr_t argument, intptr_t) override {
        // The attribute text is built from two counters, so a notice for either one answers 1. The
        // level text holds no number and answers 0.
        return code == kUiCharPoints && m_kind == kGmCharStatAttribPoints &&
                       (argument == kGmCharStatAttribPoints || argument == kGmCharStatAttribTotal)
                   ? 1u
                   : 0u;
    }
    void GetCodes(Array<uint32_t>* codes) override { codes->Add(kUiCharPoints); }

private:
    uint32_t m_kind;
};

IUiTipSource* MakeTip(const void* block) { return new StatTip(static_cast<const TipBlock*>(block)->kind); }

void Refresh(const Field* f) {
    if (const FrameId line = FrameGetChild(f->frame, 0))
        FrameSend(line, 72, intptr_t(GmCharStatL().GetPoints(f->kind)), 0);
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    ED_ASSERT(msg->instance != nullptr && *msg->instance == 0, kSource, 10);
    const auto* word = reinterpret_cast<const intptr_t*>(wparam);
    // Two steps lead to the kind: wparam is the address of a word, and that word holds the
    // creation argument, itself a pointer to the kind.
    const auto* kind = word ? reinterpret_cast<const uint32_t*>(*word) : nullptr;
    ED_ASSERT(kind != nullptr && *kind < kGmCharStatKinds, kSource, 11);
    // A missing or too large kind is stored as 15, one past the last valid kind, which LabelOf
    // logs and labels with text 3.
    auto* f = new Field{msg->frame, kind && *kind < kGmCharStatKinds ? *kind : kGmCharStatKinds};
    *msg->instance = reinterpret_cast<uintptr_t>(f);
    const FrameId line = FrameCreate(msg->frame, 0x280, 0, &UiStatProc, 0, nullptr);
    FrameSend(line, 70, reinterpret_cast<intptr_t>(TextEncode(LabelOf(f->kind))), 0);
    const TipBlock tip{&MakeTip, f->kind};
    FrameSetTooltip(line, 0, &UiTipObjectProc, &tip, sizeof tip);
    Refresh(f);
    FrameSubscribe(msg->frame, kUiCharPoints);
}

} // namespace

// The table is not copied, so it must stay alive while it is in use.
void GmCharStatTestSetLinks(const GmCharStatLinks* links) { s_links = links ? links : &kBound; }
const GmCharStatLinks& GmCharStatL() { return *s_links; }

intptr_t GmCharStatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgDetach:
        if (msg->instance) {
            // The word is cleared after the delete, so the null test under kUiCharPoints holds for
            // a late notice.
            delete reinterpret_cast<Field*>(*msg->instance);
            *msg->instance = 0;
        }
        return 0;
    case kFrameMsgSizeQuery: {
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        AnswerSizeOfChild0(msg, wparam);
        return result;
    }
    case kUiCharPoints:
        if (const auto* f = msg->instance ? reinterpret_cast<const Field*>(*msg->instance) : nullptr;
            f && uint32_t(wparam) == f->kind)
            Refresh(f);
        return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}
