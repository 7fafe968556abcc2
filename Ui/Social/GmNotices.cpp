// GmNotices: see GmNotices.h.
#include "Ui/Social/GmNotices.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Fr/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlHint.h"
#include "Ui/Controls/UiCtlTip.h"

#include <algorithm>
#include <vector>

namespace {

const char kSource[] = "GmNotices";

constexpr uint32_t kTimerShow = 0;
constexpr float kFadeSeconds = 1.0f;
constexpr uint32_t kChatServiceChannel = 10;
constexpr uint32_t kSpeechLineKind = 11;

class CNotice;
std::vector<CNotice*>& Notices() {
    static std::vector<CNotice*> notices;
    return notices;
}

// What the three notices share: the display time, the start when it is known, the hide with
// its report, the fade.
class CNotice : public CCtlInstance {
public:
    CNotice() { Notices().push_back(this); }
    ~CNotice() override { std::erase(Notices(), this); }

    float ShowSeconds() const { return m_started ? m_shown : 0.0f; }

protected:
    uint32_t IsCurrent() {
        uint32_t answer = 0;
        FrameNotify(m_frame, kGmNoticeNotifyIsCurrent, 0, reinterpret_cast<intptr_t>(&answer));
        return answer;
    }
    void Start() {
        FrameKillTimer(m_frame, kTimerShow);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 1.0f, kFadeSeconds);
        m_shown = m_display + 1.0f;
        m_started = 1;
        StartStep();
        FrameSetTimer(m_frame, kTimerShow, m_shown);
    }
    virtual void StartStep() {}
    void Hide(bool report) {
        FrameKillTimer(m_frame, kTimerShow);
        FrameFadeAlpha(m_frame, kFrameFadeDestroy, 1.0f, 0.0f, kFadeSeconds);
        if (report) FrameNotify(m_frame, kGmNoticeNotifyFinished, 0, 0);
    }
    // The main text (child id) is laid out: a display time of 0 becomes its reading time.
    void TextReady(FrameId text, float least) {
        if (m_display == 0.0f) {
            Array<wchar_t> shown;
            FrameSend(text, 72, 0, reinterpret_cast<intptr_t>(&shown));
            m_display = std::max(least, GmTextReadingTime(shown.Count() ? shown.Data() : L""));
            m_fromText = 1;
            if (IsCurrent()) Start();
        }
    }
    // 70 starts once the display time is known; 71 hides silently.
    intptr_t Queue(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        switch (msg->code) {
        case kGmNoticeMsgStart:
            if (m_display > 0.0f) Start();
            return 0;
        case kGmNoticeMsgHide: Hide(false); return 0;
        default: return FrameDefaultProc(msg, wparam, lparam);
        }
    }
    void Timer(intptr_t a) {
        const auto* t = reinterpret_cast<const FrameTimerRecord*>(a);
        if (t && t->id == kTimerShow) Hide(true);
    }
    // A marked-up text child (an empty or missing text makes an empty control).
    FrameId Text(uint32_t id, uint32_t style, const wchar_t* coded, uint32_t textStyle) {
        const wchar_t* text = coded;
        const intptr_t argument = coded && coded[0] ? reinterpret_cast<intptr_t>(&text) : 0;
        const FrameId f = FrameCreate(m_frame, style, id, &CtlTextMlProc, argument, nullptr);
        if (!f) return 0;
        FrameSetTextStyle(f, textStyle);
        FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        m_column.push_back(f);
        return f;
    }

public:
    // The texts from the top edge down, each as high as it wants at the notice's width, beside
    // the picture column on the side.
    void OnLayout(const FrameLayoutRecord* r) {
        if (!r) return;
        const float left = m_pictureWidth > 0.0f ? m_pictureWidth + m_gap : 0.0f;
        const float width = std::max(1.0f, r->clientWidth - left);
        float top = r->clientHeight;
        for (FrameId f : m_column) {
            if (!FrameIsValid(f)) continue;
            const FrameSize s = FrameCalcSize(f, FrameSize{width, 0.0f});
            const float h = std::max(s.h, 1.0f);
            FrameSetRect(f, FramePoint{left, top - h}, FrameSize{width, h});
            top -= h + m_gap;
        }
    }
    void OnSizeQuery(FrameSizeQuery* q) {
        if (!q || !q->answer) return;
        const float width = q->availableWidth > 0.0f ? q->availableWidth : 300.0f;
        float height = 0.0f;
        for (FrameId f : m_column)
            if (FrameIsValid(f)) height += FrameCalcSize(f, FrameSize{width - m_pictureWidth, 0.0f}).h + m_gap;
        *q->answer = FrameSize{width, std::max(height, m_pictureWidth)};
    }

protected:
    std::vector<FrameId> m_column;
    float m_pictureWidth = 0.0f;
    float m_gap = 4.0f;

    float m_display = 0.0f;
    float m_shown = 0.0f;
    uint32_t m_started = 0;
    uint32_t m_fromText = 0;
};

// --- Hint -------------------------------------------------------------------------------------
class CGmHintFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (!t) return;
        if (t->baseProc) *t->baseProc = &UiCtlHintProc;
        if (t->baseFlags) *t->baseFlags |= 0x20;
    }
    void OnCreate(intptr_t argument) {
        const auto* rec = argument ? *reinterpret_cast<const GmHintRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 100);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        if (!rec) return;
        m_hintId = rec->hintId;
        m_display = float(rec->milliseconds) / 1000.0f;
        FrameSetTextStyle(m_frame, 7);
        // The text may be ready while it is made (a text already decoded): it is known by its id.
        if (rec->text) Text(0, 0x300, rec->text, 7);
        // Without a text there is nothing to wait for: the reading time of an empty text.
        if (!rec->text && m_display == 0.0f) m_display = GmTextReadingTime(L"");
    }
    void OnMessage(uint32_t code, intptr_t a) {
        if (code == kFrameMsgChildNotify) {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n && n->childId == 0 && n->code == 9) TextReady(n->sender, 0.0f);
        } else if (code == kFrameMsgTimer) {
            Timer(a);
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return Queue(msg, wparam, lparam); }

private:
    void StartStep() override {
        FrameBroadcast(kGmHintBroadcastShown, intptr_t(m_hintId), 0);
        FrameActivate(m_frame);
    }
    uint32_t m_hintId = 0;
};

// --- Unlock notice ----------------------------------------------------------------------------
constexpr uint32_t kUnlockTitles[4] = {55785, 1154, 1155, 1156};
constexpr uint32_t kUnlockChat[4] = {55786, 1157, 1158, 1159};

class CGmUnlockBlurbFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (!t) return;
        if (t->baseProc) *t->baseProc = &UiCtlTipProc;
        if (t->baseFlags) *t->baseFlags |= 0x20;
    }
    void OnCreate(intptr_t argument) {
        const auto* rec = argument ? *reinterpret_cast<const GmUnlockRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr && rec->kind <= kGmUnlockSkill && rec->data != 0, kSource, 110);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        if (!rec || rec->kind > kGmUnlockSkill || !rec->data) return;
        m_kind = rec->kind;
        Text(4, 0x80300, TextEncode(kUnlockTitles[m_kind]), 9);
        if (m_kind == kGmUnlockItem) {
            const auto* item = reinterpret_cast<const GmUnlockItemData*>(rec->data);
            m_name = item->name;
            if (const FrameId name = Text(5, 0x80300, item->name ? item->name : L"", 8)) {
                const Color32 colour = 0xFFFFEAB8u; // {184, 234, 255, 255}
                FrameSend(name, 77, reinterpret_cast<intptr_t>(&colour), 0);
            }
            const bool described = item->description && item->description[0];
            Text(6, 0x300, described ? item->description : L"", 0);
            if (!described) m_display = kGmUnlockItemSeconds;
        } else {
            Text(6, 0x300, L"", 0);
        }
    }
    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n && n->childId == 6 && n->code == 9) TextReady(n->sender, kGmUnlockItemSeconds);
            break;
        }
        case kFrameMsgTimer: Timer(a); break;
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
            if (m && m->button == 0) FrameDestroy(m_frame);
            break;
        }
        default: break;
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) { return Queue(msg, wparam, lparam); }

private:
    void StartStep() override {
        CommCliShowMessage(kChatServiceChannel,
                           TextEncodeParams(kUnlockChat[m_kind], kTextParamCoded1, m_name ? m_name : L"", kTextParamEnd));
        FrameActivate(m_frame);
    }
    uint32_t m_kind = 0;
    const wchar_t* m_name = nullptr;
};

// --- Speech -----------------------------------------------------------------------------------
class CGmAgentDialogueFrame : public CNotice {
public:
    static void Traits(FrameProcTraits* t) {
        if (t && t->baseProc) *t->baseProc = &UiCtlTipProc;
    }
    void OnCreate(intptr_t argument) {
        const auto* rec = argument ? *reinterpret_cast<const GmSpeechRecord* const*>(argument) : nullptr;
        ED_ASSERT(rec != nullptr, kSource, 120);
        FrameFadeAlpha(m_frame, kFrameFadeStartNow, 0.0f, 0.0f, 0.0f);
        if (!rec) return;
        m_speaker = rec->agent;
        m_name = rec->name;
        m_line = rec->line;
        Text(0, 0x300, rec->name ? rec->name : L"", 8);
        Text(1, 0x300, rec->line ? rec->line : L"", 7);
    }
    void OnMessage(uint32_t code, intptr_t a) {
        switch (code) {
        case kFrameMsgChildNotify: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(a);
            if (n && n->childId == 1 && n->code == 9) TextReady(n->sender, 0.0f);
            break;
        }
        case kFrameMsgTimer: Timer(a); break;
        case kFrameMsgUpdate:
            if (a) m_clock += *reinterpret_cast<const float*>(a);
            break;
        case kFrameMsgMouseDown: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(a);
            if (m && m->button == 0) FrameDestroy(m_frame);
            break;
        }
        default: break;
        }
    }
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
        if (msg->code != kGmNoticeMsgHurry) return Queue(msg, wparam, lparam);
        if (!m_started || !IsCurrent()) return 0;
        const float since = m_clock;
        if (since >= kGmSpeechHurrySeconds) {
            Hide(true);
        } else if (m_display > kGmSpeechHurrySeconds) {
            m_shown = kGmSpeechHurrySeconds;
            FrameKillTimer(m_frame, kTimerShow);
            FrameSetTimer(m_frame, kTimerShow, kGmSpeechHurrySeconds - since);
        }
        return 0;
    }
private:
    void StartStep() override {
        uint32_t waits = 0;
        FrameNotify(m_frame, kGmNoticeNotifyOneWaits, 0, reinterpret_cast<intptr_t>(&waits));
        // A line waiting behind this one cuts it short.
        if (waits && m_display > kGmSpeechHurrySeconds) m_shown = kGmSpeechHurrySeconds;
        const struct {
            uint32_t kind;
            const wchar_t* line;
            const wchar_t* name;
            uint32_t agent;
            uint32_t toLog;
        } speech{kSpeechLineKind, m_line, m_name, m_speaker, 1};
        FrameBroadcast(kGmSpeechBroadcastLine, reinterpret_cast<intptr_t>(&speech), 0);
        m_clock = 0.0f;
        FrameSubscribe(m_frame, kFrameMsgUpdate);
    }
    uint32_t m_speaker = 0;
    const wchar_t* m_name = nullptr;
    const wchar_t* m_line = nullptr;
    float m_clock = 0.0f;
};

} // namespace

float GmTextReadingTime(const wchar_t* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return 1.0f + 0.075f * float(n);
}

float GmNoticeShowSeconds(FrameId notice) {
    for (const CNotice* n : Notices())
        if (n->m_frame == notice) return n->ShowSeconds();
    return 0.0f;
}

intptr_t GmHintProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmHintFrame>(msg, wparam, lparam);
}

intptr_t GmUnlockBlurbProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmUnlockBlurbFrame>(msg, wparam, lparam);
}

intptr_t GmAgentDialogueProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CGmAgentDialogueFrame>(msg, wparam, lparam);
}
