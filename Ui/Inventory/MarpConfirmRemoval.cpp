// MarpConfirmRemoval: see MarpConfirmRemoval.h.
#include "Ui/Inventory/MarpConfirmRemoval.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Svc/Item/ItCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"

#include <algorithm>

namespace {

// Builds and runs a two-button confirmation dialog that reports exactly one answer to whoever
// created it. Attach allocates the State, creates the buttons and the text control, and fills in
// the sentence. If the item can no longer be described, Attach only marks the state, and the
// Created message then sends the refusal. Buttons, the close query and that early refusal all go
// through Answer, whose flag keeps the report single. Words stored by the caller live in the State
// until Detach frees them.
const char kSource[] = "MarpConfirmRemoval";

constexpr uint32_t kOkStyle = 0x24300, kCancelStyle = 0x22300, kTextStyle = 0x300;
constexpr uint32_t kOkText = 32, kCancelText = 24;
constexpr uint32_t kButtonMin100 = 2;
constexpr uint32_t kKindUnread = 10;
// Indexed by removal kind. The 0 at index 1 means no sentence, and kinds 6 to 9 share one text, so
// MarpRemovalText(7) gives 78779.
constexpr uint32_t kTexts[kMarpKindCount] = {78775, 0, 79421, 78776, 78777, 78778, 78779, 78779, 78779, 78779};

struct State {
    FrameId frame;
    uint32_t item;
    uint32_t second;
    uint32_t kind;
    uint32_t* word; // allocated on the first store
    // Two words, allocated on the first store. As with word, a null pointer means nothing was
    // stored, which differs from a stored zero.
    uint32_t* pair;
    uint32_t answered;
    // Set by Attach and acted on when the Created message arrives.
    uint32_t vanished;
};

State* StateOf(const FrameMsg* msg) {
    return msg->instance && *msg->instance ? reinterpret_cast<State*>(*msg->instance) : nullptr;
}

// False for item 0, for an id without a client record, and for a record whose described bit is not
// set.
bool Described(uint32_t item) {
    const ItemClient::CItem* c = item ? ItemCliFindItem(ItemCliGetContext(), item) : nullptr;
    return c && (c->state & kItemCliStateDescribed);
}

void Attach(const FrameMsg* msg, intptr_t argument) {
    // The argument points to a slot that holds the pointer to the create record, hence the double
    // dereference.
    const auto* create = argument ? *reinterpret_cast<const MarpRemovalCreate* const*>(argument) : nullptr;
    auto* s = static_cast<State*>(MemAlloc(sizeof(State), MemAllocZero, kSource, __LINE__));
    *s = State{msg->frame, 0, 0, kKindUnread, nullptr, nullptr, 0, 0};
    *msg->instance = reinterpret_cast<uintptr_t>(s);
    // The state is installed before this check, so later messages still find one when the record
    // is bad. A bad kind is replaced below by kKindUnread (10), which has no sentence, so the text
    // is left unset.
    ED_ASSERT(create && create->item != 0 && create->kind < kMarpKindCount && create->kind != 1, kSource, 10);
    if (!create) return;
    s->item = create->item;
    s->second = create->second;
    s->kind = create->kind < kMarpKindCount ? create->kind : kKindUnread;
    const FrameId frame = msg->frame;
    const struct {
        uint32_t id, style, text;
        const wchar_t* name;
    } buttons[2] = {{kMarpChildOk, kOkStyle, kOkText, L"BtnOk"}, {kMarpChildCancel, kCancelStyle, kCancelText, L"BtnCancel"}};
    for (const auto& b : buttons)
        if (const FrameId f = FrameCreate(frame, b.style, b.id, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(b.text)), b.name))
            FrameProcSetFlags(f, &UiCtlBtnProc, kButtonMin100, 0);
    const FrameId text = FrameCreate(frame, kTextStyle, kMarpChildText, &CtlTextMlProc, 0, L"TxtSentence");
    // The second item, when given, supplies the name, but both must still be described. With item
    // 5 and second 9 the sentence names 9, and losing either one leads to the refusal.
    const uint32_t named = s->second ? s->second : s->item;
    if (!Described(named) || (s->second && !Described(s->item))) {
        LogReport(2, kSource, __LINE__, "item %u is not in the item table any more, the removal is refused", named);
        s->vanished = 1;
        return;
    }
    const uint32_t sentence = MarpRemovalText(s->kind);
    if (!text || !sentence) return;
    CodedString name = nullptr;
    ItemCliDescribeItem(named, kMarpNameOptions, 0, 0, &name, nullptr);
    CtlTextMlSetText(text, TextEncodeParams(sentence, uint32_t(kTextParamCoded1), name ? name : L"", uint32_t(kTextParamEnd)));
}

// Reports the answer once; a button also closes the dialog.
void Answer(FrameId frame, State* s, uint32_t code, bool destroy) {
    // The flag is set before the notification, so a close query that arrives while the receiver is
    // handling it cannot report a second answer.
    if (!s->answered) {
        s->answered = 1;
        FrameNotify(frame, code, intptr_t(s->item), 0);
    }
    // The receiver may already have destroyed the dialog while handling the notification. The
    // frame is therefore checked again, and s, which Detach would have released, is not read past
    // this point.
    if (destroy && FrameIsValid(frame)) FrameDestroy(frame);
}

void Detach(const FrameMsg* msg, State* s) {
    // The caller's word and pair are separate allocations and are freed while the state that
    // points to them is still readable.
    if (s) {
        if (s->word) MemFree(s->word);
        if (s->pair) MemFree(s->pair);
    }
    FrameInstanceFree(msg);
}

// A missing child measures as zero, so the size and layout code needs no special case for it.
FrameSize Natural(FrameId frame, uint32_t id, float width) {
    const FrameId f = FrameGetChild(frame, id);
    return f ? FrameCalcSize(f, FrameSize{width, 0}) : FrameSize{0, 0};
}

float LineHeight(FrameId frame) {
    const float h = FrameGetFontHeight(frame);
    return h > 0 ? h : 16.0f;
}

} // namespace

uint32_t MarpRemovalText(uint32_t kind) { return kind < kMarpKindCount ? kTexts[kind] : 0; }

intptr_t MarpConfirmRemovalProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    State* s = StateOf(msg);
    switch (msg->code) {
    case kFrameMsgTraits:
        if (auto* traits = reinterpret_cast<FrameProcTraits*>(wparam); traits && traits->style) *traits->style |= 0x30;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Attach(msg, wparam); return 0;
    case kFrameMsgCreated:
        FramePushProc(frame, &UiCtlDlgProc, 1);
        // Attach leaves the refusal to this step, after the dialog procedure has been pushed,
        // because Answer destroys the frame.
        if (s && s->vanished) Answer(frame, s, kMarpNotifyDeclined, true);
        return 0;
    case kFrameMsgDetach: Detach(msg, s); return 0;
    case kFrameMsgCloseQuery:
        // Reports without destroying and then falls through to the default handling. If a button
        // has already answered, nothing more is sent.
        if (s) Answer(frame, s, kMarpNotifyDeclined, false);
        break;
    case kFrameMsgChildNotify: {
        auto* n = reinterpret_cast<FrameNotifyRecord*>(wparam);
        // Only child ids 0 and 1, the two buttons, are accepted; notifications from the text
        // control (2) go to the default handling.
        if (!s || !n || n->code != 6 || n->childId > kMarpChildCancel) break;
        // Written before Answer, which destroys the dialog.
        n->result = 1;
        Answer(frame, s, n->childId == kMarpChildOk ? kMarpNotifyConfirmed : kMarpNotifyDeclined, true);
        return 0;
    }
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wparam);
        if (!q || !q->answer) break;
        const FrameSize ok = Natural(frame, kMarpChildOk, 0), cancel = Natural(frame, kMarpChildCancel, 0);
        // The text is measured at the combined button width. With two 100 by 24 buttons, text 48
        // high and a line height of 16, the dialog asks for at least 200 by 88.
        const float width = ok.w + cancel.w;
        const FrameSize text = Natural(frame, kMarpChildText, width);
        *q->answer = FrameSize{std::max(q->answer->w, width),
                               std::max(q->answer->h, text.h + std::max(ok.h, cancel.h) + LineHeight(frame))};
        return 0;
    }
    case kFrameMsgLayout: {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(wparam);
        if (!rec) break;
        const float w = rec->clientWidth, h = rec->clientHeight;
        // Heights count up from the bottom edge. In a 300 by 200 client area with text 40 high,
        // line height 16 and 100 by 24 buttons, the text sits at y 160, Cancel at (200, 120) and
        // OK at (100, 120).
        const FrameSize text = Natural(frame, kMarpChildText, w);
        if (const FrameId t = FrameGetChild(frame, kMarpChildText)) FrameSetRect(t, FramePoint{0, h - text.h}, FrameSize{w, text.h});
        const float top = h - text.h - LineHeight(frame);
        const FrameSize ok = Natural(frame, kMarpChildOk, 0), cancel = Natural(frame, kMarpChildCancel, 0);
        if (const FrameId c = FrameGetChild(frame, kMarpChildCancel))
            FrameSetRect(c, FramePoint{w - cancel.w, top - cancel.h}, cancel);
        if (const FrameId o = FrameGetChild(frame, kMarpChildOk))
            FrameSetRect(o, FramePoint{w - cancel.w - ok.w, top - ok.h}, ok);
        return 0;
    }
    case kMarpMsgGetItem:
        if (s && lparam) *reinterpret_cast<uint32_t*>(lparam) = s->item;
        return s ? intptr_t(s->item) : 0;
    case kMarpMsgGetWord:
        ED_ASSERT(s && s->word, kSource, 20);
        // Returns 0 when nothing was stored, the same value a stored 0 gives; only the assertion
        // tells the two apart.
        if (!s || !s->word) return 0;
        if (lparam) *reinterpret_cast<uint32_t*>(lparam) = *s->word;
        return intptr_t(*s->word);
    case kMarpMsgGetPair:
        ED_ASSERT(s && s->pair, kSource, 21);
        if (!s || !s->pair) return 0;
        if (auto* out = reinterpret_cast<uint32_t*>(lparam)) {
            out[0] = s->pair[0];
            out[1] = s->pair[1];
        }
        return 1;
    case kMarpMsgSetWord:
        if (!s) return 0;
        if (!s->word) s->word = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t), MemAllocZero, kSource, __LINE__));
        *s->word = uint32_t(wparam);
        return 0;
    case kMarpMsgSetPair: {
        // The two words are copied, so the caller's buffer need not outlive the message.
        const auto* in = reinterpret_cast<const uint32_t*>(wparam);
        if (!s || !in) return 0;
        if (!s->pair) s->pair = static_cast<uint32_t*>(MemAlloc(2 * sizeof(uint32_t), MemAllocZero, kSource, __LINE__));
        s->pair[0] = in[0];
        s->pair[1] = in[1];
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
