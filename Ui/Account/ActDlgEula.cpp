// ActDlgEula: see ActDlgEula.h.
#include "Ui/Account/ActDlgEula.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Const/ConstText.h"
#include "Engine/Controls/CtlDef.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlSkin.h"

namespace {

// Shows the licence text for a territory in the current language and reports whether it was
// accepted. Load opens and reads the file but creates no rows, because the width is not known
// until layout. LayOutRows then breaks the text into lines and adds one row frame for each. The
// rows point into the text that the dialog's record holds, so they must be gone before that text
// is released. A language change goes through the same steps: clear the rows, release, load, lay
// out again.
constexpr const char* kSource = "ActDlgEula";

// Owns the open file and the text read from it. Both are given back together by Release, on detach
// and before each reload.
struct Record {
    HFile file;
    int32_t territory;
    wchar_t* text;
    uint32_t chars;
    uint32_t version;
    float laidWidth; // the width of the last layout of the rows (-1: none yet)
};

Record* RecordOf(const FrameMsg* msg) { return msg->instance ? reinterpret_cast<Record*>(*msg->instance) : nullptr; }

// The text is released through its file, so this has to happen before the handle is closed. The
// fields are reset afterwards, which makes a second call do nothing and lets Load start afresh.
void Release(Record* rec) {
    if (rec->text) FileReleaseData(rec->file, rec->text);
    if (rec->file != HFile::None) HandleClose(rec->file);
    rec->text = nullptr;
    rec->chars = 0;
    rec->file = HFile::None;
}

void EnableAccept(FrameId dialog, bool enable) {
    if (const FrameId b = FrameGetChild(dialog, kActEulaChildAccept)) FrameEnable(b, enable ? 1 : 0);
}

void Load(FrameId dialog, Record* rec) {
    // No real width equals -1, so the next layout builds the rows again even if the dialog's size
    // has not changed.
    rec->laidWidth = -1.0f;
    // Accept is switched off first and comes back on in the last line only. Each early return
    // therefore leaves a dialog in which a licence that could not be shown cannot be accepted.
    EnableAccept(dialog, false);
    if (rec->territory < 0 || uint32_t(rec->territory) >= kConstEulaCount) {
        LogPrintfA(LogProblem, "ActDlgEula: no licence row for territory %d\n", int(rec->territory));
        return;
    }
    const ConstEulaRow* row = ConstEulaGet(uint32_t(rec->territory));
    uint32_t language = TextGetLanguage();
    // A language without a column of its own falls back to column 0.
    if (language >= kConstTxtEmbColumns) language = 0;
    int error = 0;
    rec->file = FileOpen(row->file[language], kFileAccessRead, &error);
    if (rec->file == HFile::None) {
        LogPrintfA(LogProblem, "ActDlgEula: licence text of territory %d, language %u cannot be opened (%d)\n",
                   int(rec->territory), unsigned(language), error);
        return;
    }
    uint32_t chars = 0;
    // If reading fails the file stays open in the record, and Release closes it later.
    rec->text = FileReadText(rec->file, &chars);
    if (!rec->text) {
        LogPrintfA(LogProblem, "ActDlgEula: licence text of territory %d, language %u cannot be read\n",
                   int(rec->territory), unsigned(language));
        return;
    }
    rec->chars = chars;
    // Taken from the same row as the text, so the version reported on acceptance belongs to the
    // licence on display.
    rec->version = row->version;
    EnableAccept(dialog, true);
}

FrameId List(FrameId dialog) {
    const FrameId view = FrameGetChild(dialog, kActEulaChildText);
    return view ? CtlViewGetContent(view) : 0;
}

// Runs at each layout but does its work only when the width has changed or a new text was loaded.
void LayOutRows(FrameId dialog, Record* rec, float width) {
    // No rows before the dialog has room for a line (a width of 0 would give a row per character).
    if (!rec->text || width == rec->laidWidth || width <= 40.0f) return;
    const FrameId list = List(dialog);
    if (!list) return;
    // Noted only once the list is known to exist, so that a layout without a list does not prevent
    // a later attempt.
    rec->laidWidth = width;
    // Clears the rows of the previous width before new ones are added.
    FrameSend(list, 70, 0, 0);
    // The file layer's text always begins with the mark; the terminator ends it.
    const wchar_t* text = rec->text;
    uint32_t chars = rec->chars;
    // The mark is not part of the licence: a text of 101 characters that starts with it is
    // measured as 100. A text that holds nothing else gets no rows.
    if (chars && text[0] == 0xFEFF) {
        ++text;
        --chars;
    }
    if (!chars) return;
    Array<FrTextLineRecord> lines;
    FrTextLayoutRecord layout{kFrameTextLayoutLines, nullptr, nullptr, &lines, nullptr};
    const FrameTextArgs args{FrameRect{0, 0, width - 20.0f, 100000.0f}, 0, -1, 0, 0, chars, &layout};
    FrameMeasureText(dialog, text, &args);
    // The line records die with this array when the function ends, so each row copies its own. The
    // characters they point to stay in the dialog's record.
    for (uint32_t i = 0; i < lines.Count(); ++i)
        CtlFrameListAddFrame(list, 0, i, &ActEulaLineProc, reinterpret_cast<intptr_t>(&lines.Data()[i]));
}

void Create(const FrameMsg* msg, intptr_t wparam) {
    const FrameId dialog = msg->frame;
    auto* rec = static_cast<Record*>(MemAlloc(sizeof(Record), MemAllocZero, kSource, __LINE__));
    *msg->instance = reinterpret_cast<uintptr_t>(rec);
    // Set explicitly because Release closes any handle that differs from None.
    rec->file = HFile::None;
    rec->territory = -1;
    const auto* territory = wparam ? reinterpret_cast<const uint32_t*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
    // A value too large for a signed number becomes -1: 0xFFFFFFFF, for instance, ends up as no
    // territory, and so does a null argument. Load then logs it and leaves Accept disabled.
    if (territory) rec->territory = *territory > 0x7FFFFFFFu ? -1 : int32_t(*territory);
    const FrameId title =
        FrameCreate(dialog, 0, kActEulaChildTitle, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(82)), L"TxtTitle");
    if (title) FrameSetTextStyle(title, 8);
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    FrameCreate(dialog, 0x20000, kActEulaChildText, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), L"TxtEula");
    FrameCreate(dialog, 0x24000, kActEulaChildAccept, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(83)), L"BtnAccept");
    FrameCreate(dialog, 0x22000, kActEulaChildDecline, &UiCtlBtnProc, reinterpret_cast<intptr_t>(TextEncode(84)),
                L"BtnDecline");
    FrameSetForm(dialog, L"ActDlgEula");
    FrameSubscribe(dialog, kFrameMsgLanguage);
    // Comes last because Load switches the Accept button, which has to exist by then.
    Load(dialog, rec);
}

// Heights count upwards from the bottom edge. With a client height of 400 the buttons take 16 to
// 42, the text 58 to 344 and the title 360 to 384, which leaves 16 between them.
void Place(FrameId dialog, const FrameLayoutRecord& l) {
    const float inset = 16.0f, line = 24.0f;
    if (const FrameId t = FrameGetChild(dialog, kActEulaChildTitle))
        FrameSetRect(t, FramePoint{inset, l.clientHeight - inset - line}, FrameSize{l.clientWidth - 2 * inset, line});
    if (const FrameId v = FrameGetChild(dialog, kActEulaChildText))
        FrameSetRect(v, FramePoint{inset, 2 * inset + 26}, FrameSize{l.clientWidth - 2 * inset,
                                                                    l.clientHeight - 4 * inset - line - 26});
    if (const FrameId b = FrameGetChild(dialog, kActEulaChildAccept))
        FrameSetRect(b, FramePoint{l.clientWidth - inset - 208, inset}, FrameSize{100, 26});
    if (const FrameId b = FrameGetChild(dialog, kActEulaChildDecline))
        FrameSetRect(b, FramePoint{l.clientWidth - inset - 100, inset}, FrameSize{100, 26});
}

// ---- One line ----
struct LineRecord {
    FrTextLineRecord line;
};

} // namespace

intptr_t ActDlgEulaProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId dialog = msg->frame;
    switch (msg->code) {
    case kFrameMsgTraits:
        *reinterpret_cast<FrameProcTraits*>(wparam)->baseProc = &CtlDefContainerProc;
        return 0;
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: Create(msg, wparam); return 0;
    case kFrameMsgDetach:
        FrameUnsubscribe(dialog, kFrameMsgLanguage);
        if (Record* rec = RecordOf(msg)) {
            Release(rec);
            MemFree(rec);
            *msg->instance = 0;
        }
        break;
    case kFrameMsgLanguage:
        if (Record* rec = RecordOf(msg)) {
            // The rows go first, since they would otherwise draw from text that Release has just
            // given back.
            if (const FrameId list = List(dialog)) FrameSend(list, 70, 0, 0);
            Release(rec);
            Load(dialog, rec);
            // Load builds no rows, so a layout is requested to bring the new text onto the screen.
            FrameInvalidateLayout(dialog);
        }
        break;
    case kFrameMsgLayout:
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            Place(dialog, *l);
            if (Record* rec = RecordOf(msg)) LayOutRows(dialog, rec, l->clientWidth);
        }
        return 0;
    case kFrameMsgChildNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (!n || n->code != 6 || (n->childId != kActEulaChildAccept && n->childId != kActEulaChildDecline)) break;
        // Both buttons are disabled before the parent is told, so that a quick second press does
        // not give a second answer.
        EnableAccept(dialog, false);
        if (const FrameId b = FrameGetChild(dialog, kActEulaChildDecline)) FrameEnable(b, 0);
        const Record* rec = RecordOf(msg);
        if (n->childId == kActEulaChildAccept)
            FrameNotify(dialog, 6, rec ? intptr_t(rec->version) : 0, 0);
        else
            FrameNotify(dialog, 7, 0, 0);
        return 1;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// One line of the licence as a frame in the list. It measures and draws itself from the record
// copied at attach.
intptr_t ActEulaLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    const FrameId frame = msg->frame;
    auto* rec = msg->instance ? reinterpret_cast<LineRecord*>(*msg->instance) : nullptr;
    switch (msg->code) {
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach: {
        rec = static_cast<LineRecord*>(MemAlloc(sizeof(LineRecord), MemAllocZero, kSource, __LINE__));
        *msg->instance = reinterpret_cast<uintptr_t>(rec);
        const auto* line =
            wparam ? reinterpret_cast<const FrTextLineRecord*>(*reinterpret_cast<const intptr_t*>(wparam)) : nullptr;
        if (line) rec->line = *line;
        return 0;
    }
    case kFrameMsgDetach:
        MemFree(rec);
        *msg->instance = 0;
        break;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        if (q && q->answer && rec) {
            // The differences may be negative, depending on the direction in which the line was
            // measured, so their size is used. A line with y from 40 to 24 and x from 0 to 300
            // answers 300 by 18, of which 2 are spacing.
            const float w = rec->line.x2 - rec->line.x1, h = rec->line.y2 - rec->line.y1;
            *q->answer = FrameSize{w < 0 ? -w : w, (h < 0 ? -h : h) + 2.0f};
        }
        return 0;
    }
    case kActEulaLineMsgGet:
        if (auto* out = reinterpret_cast<FrTextLineRecord*>(wparam); out && rec) *out = rec->line;
        return 1;
    case kFrameMsgDrawContent: {
        const auto* d = reinterpret_cast<const FrameDrawRecord*>(wparam);
        // A line without visible characters draws nothing, but it keeps the height given above, so
        // blank lines still separate paragraphs.
        if (d && (d->layerMask & 0x40) && rec && rec->line.start && rec->line.visible) {
            const FrameTextArgs args{FrameRect{0, 0, d->clientWidth, d->clientHeight}, 16, -1, 0, 0, rec->line.visible,
                                     nullptr};
            FrameAddText(frame, rec->line.start, &args, nullptr, 6);
        }
        break;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
