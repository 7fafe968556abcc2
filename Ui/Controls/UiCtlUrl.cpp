// UiCtlUrl: see UiCtlUrl.h.
#include "Ui/Controls/UiCtlUrl.h"

#include "Ui/Controls/UiCtlTest.h"
#include "Ui/UiApi.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Text/TextApi.h"

namespace {

// Turns a text button into a link by way of a fixed table, where one index selects both the label
// and the link number. The traits message supplies the label to the base button, attach keeps the
// index in the instance word, and a click reads it back to open the link. Since the word holds a
// plain number, detach has nothing to free.
constexpr const char* kSource = "UiCtlUrl";

// Callers name a row by position, not by link number: index 11 is link 4 with label 12. Reordering
// rows would therefore change what existing buttons open.
const UiLinkRow kLinks[kUiLinkCount] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// Must not be null, as the click handler calls it untested; the setter turns null into the
// default.
UiWebLinkOpener s_opener = &UiWebLinkOpen;

} // namespace

const UiLinkRow& UiCtlUrlRow(uint32_t index) {
    ED_ASSERT(index < kUiLinkCount, kSource, 100);
    // Should the assertion return, an index such as 26 reads row 0 instead of running past the
    // table.
    return kLinks[index < kUiLinkCount ? index : 0];
}

void UiCtlUrlSetOpener(UiWebLinkOpener opener) { s_opener = opener ? opener : &UiWebLinkOpen; }

intptr_t UiCtlUrlProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits: {
        auto* traits = reinterpret_cast<FrameProcTraits*>(wparam);
        *traits->baseProc = &CtlTextBtnProc;
        const uint32_t index = static_cast<uint32_t>(traits->argument);
        *traits->baseArgument = reinterpret_cast<intptr_t>(TextEncode(UiCtlUrlRow(index).label));
        return 0;
    }
    case kFrameMsgFirstUse:
    case kFrameMsgLastFrame: return 0;
    case kFrameMsgAttach:
        if (msg->instance && wparam) *msg->instance = static_cast<uintptr_t>(*reinterpret_cast<const intptr_t*>(wparam));
        break;
    case kFrameMsgSelfNotify: {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (n && n->sender == msg->frame && n->code == 6 && msg->instance)
            s_opener(UiCtlUrlRow(static_cast<uint32_t>(*msg->instance)).link);
        break;
    }
    case 81: {
        const uint32_t index = static_cast<uint32_t>(wparam);
        CtlTextBtnSetText(msg->frame, TextEncode(UiCtlUrlRow(index).label));
        // The stored index has to follow the label, or a click would open the previous link.
        if (msg->instance) *msg->instance = index;
        return 0;
    }
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}
