// AtModelText: model texts: a text laid out by the frame toolkit into one graphic model that
// floats over the agent on the model tags' curves (see AtFloat.h). The tag has no model until
// its coded text is decoded; each decoded text builds the model again.
#include "Ui/At/AtFloat.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Ed/EdError.h"
#include "Engine/Gr/GrModel.h"
#include "Ui/At/AtApi.h"

#include <cwchar>

namespace {

// Floats a text over an agent as a single model. On attach, Init stores the coded text and hands
// it to the frame; the tag does not start until the text-ready message brings the decoded text,
// which Append stores and Build measures, turns into a model and passes on to Start. A further
// text-ready message repeats this with the new text, while time runs on from the first start.
const char kSource[] = "AtModelText";

constexpr uint32_t kCurveSetText = 2;
constexpr float kCharBox = 32.0f;
constexpr uint32_t kTextEffects = 0x40;

class CAtModelText : public CAtModelFloat {
public:
    explicit CAtModelText(FrameId f) : CAtModelFloat(f) { text.SetStep(128); }
    void Init(const void* record) override;
    void Append(const wchar_t* decoded);
    void Build();

    Color32 textColor = 0;
    Array<wchar_t> text; // the coded text, then the decoded one, each terminated
    // An index rather than a pointer, because the array's storage can move when it grows; -1 means
    // nothing is decoded yet. A coded text of 5 characters plus its terminator puts the first
    // decoded one at 6.
    int32_t decodedAt = -1;
    uint32_t textStyle = 0;
};

// s must not point into the array itself, since extending it may move the storage.
void AppendTerminated(Array<wchar_t>* a, const wchar_t* s) {
    const uint32_t n = uint32_t(std::wcslen(s));
    const uint32_t at = a->Count();
    a->Extend(at + n + 1, true);
    std::wmemcpy(a->Data() + at, s, n);
    (*a)[at + n] = 0;
}

void CAtModelText::Init(const void* record) {
    const auto* info = static_cast<const AtModelTextInfo*>(record);
    ED_ASSERT(info != nullptr, kSource, 20);
    time = 0.0f;
    value = 0;
    curveSet = kCurveSetText;
    agent = info->agent;
    source = info->source;
    textColor = info->textColor;
    textStyle = info->textStyle;
    word = info->kindWord;
    FrameSetTextStyle(frame, textStyle);
    AppendTerminated(&text, info->text);
    decodedAt = -1;
    // Comes last so that the style and decodedAt are set however soon the text-ready message
    // arrives.
    FrameSetText(frame, info->text, 0);
}

void CAtModelText::Append(const wchar_t* decoded) {
    decodedAt = int32_t(text.Count());
    // A null result becomes an empty text, which Build still starts, so the tag runs its time and
    // goes away.
    AppendTerminated(&text, decoded ? decoded : L"");
    Build();
}

FrameTextArgs Args(float w, float h, uint32_t effects, Color32 color, uint32_t n) {
    FrameTextArgs a{};
    a.rect = FrameRect{0.0f, 0.0f, w, h};
    a.layoutFlags = 1;
    a.style = -1;
    a.effects = effects;
    a.color = color;
    a.maxChars = n;
    return a;
}

void CAtModelText::Build() {
    if (decodedAt < 0) return;
    const wchar_t* s = text.Data() + decodedAt;
    const uint32_t n = uint32_t(std::wcslen(s));
    // The first box allows 32 units per character, so 10 characters get 320 x 32; the measured
    // size then becomes the box for the build.
    const FrameTextArgs measure = Args(kCharBox * float(n), kCharBox, 0, 0, n);
    const FrameSize size = n ? FrameMeasureText(frame, s, &measure) : FrameSize{0.0f, 0.0f};
    width = size.w;
    height = size.h;
    // Build can run again, so the model of the previous text is closed before its handle is
    // dropped.
    if (model != HGrModel::None) GrModelClose(model);
    model = HGrModel::None;
    if (n) {
        Array<HGrModel> models;
        const FrameTextArgs build = Args(width, height, kTextEffects, textColor, n);
        FrameBuildText(frame, s, &build, &models);
        // The tag draws and closes a single model, so the first is kept and any others are closed
        // here, or they would leak.
        for (uint32_t i = 0; i < models.Count(); ++i) {
            if (i == 0)
                model = models[0];
            else
                GrModelClose(models[i]);
        }
    }
    // A text that lays out into nothing leaves the tag empty (0 x 0); it still ends on time.
    if (model == HGrModel::None) {
        LogPrintfA(LogProblem, "AtModelText: a text of %u characters laid out into no model\n", unsigned(n));
        width = height = 0.0f;
    }
    Start();
}

} // namespace

intptr_t AtModelTextProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgAttach: {
        const auto* info = reinterpret_cast<const AtModelTextInfo*>(AtCreationArgument(wparam));
        if (!info || !info->text) {
            LogPrintfA(LogProblem, "AtModelText: a model text without text ignored\n");
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        if (!AtAgentFits(info->agent, "model text")) {
            FrameShow(msg->frame, 0);
            return FrameDefaultProc(msg, wparam, lparam);
        }
        auto* t = new CAtModelText(msg->frame);
        AtTagAttach(msg, t);
        t->Init(info);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    case kFrameMsgTextReady: {
        auto* t = static_cast<CAtModelText*>(AtTagOf(msg));
        const auto* rec = reinterpret_cast<const FrTextReadyRecord*>(wparam);
        if (t && msg->frame && rec) {
            t->Append(rec->text);
            return 0;
        }
        return FrameDefaultProc(msg, wparam, lparam);
    }
    default: return AtModelFloatProc(msg, wparam, lparam);
    }
}
