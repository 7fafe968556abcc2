// UiDevText: see UiDevText.h.
#include "Ui/UiDevText.h"

#include "Base/rtl/Str.h"
#include "Const/ConstFont.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiTest.h"

namespace {

// Fills a dialog with samples of text styles and colours when its frame is attached. BuildDialog
// creates a view holding a frame list, adds a sample and a description line for each style, then
// one markup line for each colour name. The descriptions are appended piece by piece to one reused
// character array, with numbers turned into names through the tables here. Later size queries are
// passed on to the view, which is child 0.
const wchar_t* const kStyleNames[] = {L"BODY",     L"BODY_EMPHASIS", L"BODY_DEEMPHASIS", L"CONTROL",
                                      L"CONTROL_DISABLED", L"CONTROL_HIGHLIGHT", L"TITLEBAR", L"HEADER_1",
                                      L"HEADER_2", L"BANNER_SUB", L"BANNER", L"CINECAPTION"};
// Indexed by font number, which is not the style number: 2 is TITLEBAR here but BODY_DEEMPHASIS
// among the styles.
const wchar_t* const kFontNames[] = {L"BODY",     L"BODY_EMPHASIS", L"TITLEBAR",   L"HEADER_1",
                                     L"HEADER_2", L"CINECAPTION",   L"BANNER_SUB", L"BANNER"};
struct EffectName {
    uint32_t bit;
    const wchar_t* name;
};
// The bits ascend, and effects are printed in this order. Bits from 0x200 up have no name and are
// shown together as one "?".
const EffectName kEffects[] = {
    {0x1, L"Bold"},   {0x2, L"Hotkey"},          {0x4, L"Inverse"},     {0x8, L"Outline"},   {0x10, L"Shadow"},
    {0x20, L"Shadow Inverse"}, {0x40, L"Shadow Soft"}, {0x80, L"Strikeout"}, {0x100, L"Underline"},
};
const wchar_t* const kColourNames[kUiDevTextColourCount] = {
    L"@CinName",   L"@ItemCommon", L"@ItemEnhance", L"@ItemUncommon", L"@ItemRare",
    L"@ItemUnique", L"@ItemDull",  L"@ItemBasic",   L"@ItemBonus",    L"@ItemAssign",
    L"@ItemCustom", L"@ItemRestrict", L"@Label",    L"@Quest",        L"@Warning",
};

constexpr Color32 kDescriptionColour = 0xFFFEF0C7u; // (254, 240, 199, 255)
constexpr uint32_t kLiteralText = 8;

void BuildDialog(FrameId frame) {
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    const FrameId view = FrameCreate(frame, 0x20380, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
    // Without a view or a list no rows are added, but the dialog procedure and the title are still
    // set below.
    const FrameId list = view ? CtlViewGetContent(view) : 0;
    if (list) {
        Array<wchar_t> text;
        text.SetStep(128);
        for (uint32_t n = 0; n < kUiDevTextStyleCount; ++n) {
            const FrameId sample = CtlFrameListAddFrame(list, 0, 0, &CtlTextProc,
                                                        reinterpret_cast<intptr_t>(TextEncode(kUiDevTextSample)));
            if (sample) FrameSetTextStyle(sample, n);
            // A style without a row is described with zeros, so it shows font "BODY (0)", effects
            // "0" and colour 0x000000.
            const ConstTxtStyleRow* row = ConstTxtStyleGet(n);
            const UiDevTextStyleInfo info{n,        row ? row->font : 0,  row ? row->flags : 0, row ? row->red : 0,
                                          row ? row->green : 0, row ? row->blue : 0, FrameStyleTextHeight(n)};
            // The describing functions append, so without this each line would repeat the
            // descriptions of all the styles before it.
            text.Truncate(0);
            UiDevTextDescribe(info, &text);
            // The text is passed on as a bare pointer and needs a closing 0. The check adds one
            // only if the last character isn't 0 already, and the count test keeps the index from
            // wrapping on an empty array.
            if (text.Count() == 0 || text.Data()[text.Count() - 1] != 0) text.Add(0);
            const FrameId line = CtlFrameListAddFrame(
                list, 0, 0, &CtlTextProc,
                reinterpret_cast<intptr_t>(TextEncodeParams(kLiteralText, uint32_t(kTextParamStr1), text.Data(),
                                                            uint32_t(kTextParamEnd))));
            if (line) {
                const Color32 colour = kDescriptionColour;
                CtlSend74(line, reinterpret_cast<intptr_t>(&colour));
            }
        }
        for (const wchar_t* name : kColourNames) {
            // The name serves as both colour and visible text, as in "<c=@Quest>@Quest</c>". The
            // longest names have 13 characters and need 34 in all, well within the buffer.
            wchar_t markup[128];
            StrPrintfW(markup, 128, L"<c=%s>%s</c>", name, name);
            CodedString coded = TextEncodeParams(kLiteralText, uint32_t(kTextParamStr1), markup, uint32_t(kTextParamEnd));
            // The markup control is given the address of the coded string, while CtlTextProc above
            // is given the string itself.
            const FrameId row = CtlFrameListAddFrame(list, 0, 0, &CtlTextMlProc, reinterpret_cast<intptr_t>(&coded));
            if (row) FrameSetTextStyle(row, 9);
        }
    }
    FramePushProc(frame, &UiCtlDlgProc, 89);
    FrameSetTitle(frame, TextEncodeParams(kLiteralText, uint32_t(kTextParamStr1), L"DlgDevText", uint32_t(kTextParamEnd)));
}

} // namespace

const wchar_t* UiDevTextStyleName(uint32_t style) {
    // The limit is the table's own size, not kUiDevTextStyleCount: the table has 12 names, so
    // styles 12 to 14 show "?".
    return style < sizeof kStyleNames / sizeof kStyleNames[0] ? kStyleNames[style] : L"?";
}

const wchar_t* UiDevTextFontName(uint32_t font) {
    return font < sizeof kFontNames / sizeof kFontNames[0] ? kFontNames[font] : L"?";
}

const wchar_t* UiDevTextColourName(uint32_t index) { return index < kUiDevTextColourCount ? kColourNames[index] : L"?"; }

void UiDevTextEffects(uint32_t effects, Array<wchar_t>* out) {
    // The # flag adds no prefix to zero, so 0 prints as "0" and the function stops before the
    // bracket.
    StrAppendPrintfW(*out, L"%#x", effects);
    if (effects == 0) return;
    StrAppendPrintfW(*out, L" (");
    uint32_t left = effects;
    for (const EffectName& e : kEffects) {
        if (!(left & e.bit)) continue;
        // The bit is cleared before printing because what is left chooses the separator. For 0x11,
        // Bold leaves 0x10 and gets a comma, then Shadow leaves 0 and closes the bracket. For
        // 0x201, Bold gets a comma and the rest closes as "?)".
        left &= ~e.bit;
        StrAppendPrintfW(*out, left ? L"%s, " : L"%s)", e.name);
    }
    if (left) StrAppendPrintfW(*out, L"?)");
}

void UiDevTextDescribe(const UiDevTextStyleInfo& info, Array<wchar_t>* out) {
    StrAppendPrintfW(*out, L"    * Style: %s (%d)\n    * Font: %s (%d)\n", UiDevTextStyleName(info.style),
                     static_cast<int>(info.style), UiDevTextFontName(info.font), static_cast<int>(info.font));
    StrAppendPrintfW(*out, L"    * Effects: ");
    UiDevTextEffects(info.effects, out);
    StrAppendPrintfW(*out, L"\n");
    // Two digits per channel, so that channels below 16 keep their leading zero.
    StrAppendPrintfW(*out, L"    * Color (RGB): 0x%02X%02X%02X (%u, %u, %u)\n", info.red, info.green, info.blue, info.red,
                     info.green, info.blue);
    // The second line break leaves an empty line between this description and whatever follows it.
    StrAppendPrintfW(*out, L"    * Height: %.1f\n\n", static_cast<double>(info.height));
}

intptr_t UiDevTextDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t) {
    switch (msg->code) {
    case kFrameMsgTraits: AnswerTraitsFlag20(reinterpret_cast<FrameProcTraits*>(wparam)); return 0;
    case kFrameMsgAttach: BuildDialog(msg->frame); return 0;
    case kFrameMsgSizeQuery: {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(wparam);
        const FrameId view = FrameGetChild(msg->frame, 0);
        // The answer is written only when the query, its answer pointer and the view all exist;
        // otherwise it keeps the value it came with.
        if (q && q->answer && view) *q->answer = FrameCalcSize(view, FrameSize{q->availableWidth, q->availableHeight});
        return 0;
    }
    default: break;
    }
    return 0;
}
