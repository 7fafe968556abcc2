// GmVote: see GmVote.h.
#include "Ui/Social/GmVote.h"

#include "Base/rtl/Log.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Ed/EdError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/UiTip.h"

#include <algorithm>
#include <cwchar>

// Lets the player pick one of six judgements on a named player and sends it when the send button
// is pressed. The numeric preference is the single store of the choice: a click writes it, and
// ShowChoice reads it back to set the radio buttons and the description. Sending reads it once
// more through GmVoteButtonForValue, so what goes out matches the button shown. The table is
// indexed by button id, which is also the child id, so its order is the order on screen and
// differs from the vote values: button 0 stands for value 2.
const GmVoteOption kGmVoteOptions[kGmVoteOptionCount] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618}, {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616},
};

namespace {

const char kSource[] = "GmVote";
constexpr uint32_t kTextTitle = 77607, kTextSend = 77606, kTextCancel = 24, kTextNotOffered = 77612;
constexpr uint32_t kOptionStyle = 0x40300, kCancelStyle = 0x22300, kSendStyle = 0x20300;
constexpr uint32_t kLookMin100 = 2; // the button look's entry flags for the two buttons
// An index into kGmVoteOptions, not a vote value; entry 5 holds value 3. Reordering the table
// means changing this number with it.
constexpr uint32_t kButtonNotOffered = 5;
constexpr float kImageColumn = 56, kMinWidth = 450, kMinDescription = 80;
// The image cell's size.
constexpr float kImageSize = 64;
// The shared image: three 64 x 64 cells on a 256 x 64 content texture.
constexpr uint32_t kImageFile = 199701, kImageCell = 1;
// Shared by the vote windows: GmVoteProc opens it on the first-use message and closes it on the
// last-frame message, so a single window must not release it.
HFrameImageList g_image = HFrameImageList::None;

uint32_t ValueOfButton(uint32_t button) { return kGmVoteOptions[button].value; }

} // namespace

// Searches the table backwards, from value to button. Stored 0 gives button 3; stored 3 gives
// button 5 when the flag is set, but button 0 when the flag is 0, because button 5 is then
// disabled. A value found in no entry is logged and also gives button 0.
uint32_t GmVoteButtonForValue(uint32_t stored, uint32_t flag) {
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) {
        if (kGmVoteOptions[b].value != stored) continue;
        return (b == kButtonNotOffered && flag == 0) ? 0 : b;
    }
    LogReport(2, kSource, __LINE__, "stored vote %u is not a judgement; the first one is shown", stored);
    return 0;
}

void CGmVoteFrame::OnCreate(intptr_t argument) {
    // The argument points to a pointer to the record, hence the double indirection. Without a
    // record or a name the window stays without children, and the other methods cope because they
    // test the child ids they look up.
    const auto* record = argument ? *reinterpret_cast<const GmVoteRecord* const*>(argument) : nullptr;
    ED_ASSERT(record != nullptr && record->name != nullptr, kSource, 40);
    if (!record || !record->name) return;
    m_flag = record->flag;
    // The name is copied because the record only borrows it from the caller. Anything past 32
    // characters is cut, and the extra element of m_name takes the terminator.
    m_nameLength = uint32_t(std::min<size_t>(std::wcslen(record->name), kGmVoteNameMax));
    std::wmemcpy(m_name, record->name, m_nameLength);
    m_name[m_nameLength] = L'\0';

    const CtlImageListImage image{g_image, kImageCell};
    FrameCreate(m_frame, 0x300, kGmVoteChildImage, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr);
    if (const FrameId title = FrameCreate(m_frame, 0x300, kGmVoteChildTitle, &CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(title, TextEncodeParams(kTextTitle, uint32_t(kTextParamStr1), m_name, uint32_t(kTextParamEnd)));
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) {
        const FrameId button = FrameCreate(m_frame, kOptionStyle, b, &UiCtlBtnProc,
                                           reinterpret_cast<intptr_t>(TextEncode(kGmVoteOptions[b].text)), nullptr);
        if (b == kButtonNotOffered && m_flag == 0 && button) {
            FrameEnable(button, false);
            const wchar_t* tip = TextEncode(kTextNotOffered);
            // The tooltip data is passed with its size in bytes, so the terminator is counted in:
            // a text of 10 characters gives 11 * sizeof(wchar_t).
            FrameSetTooltip(button, 0, &UiTipTextProc, tip, uint32_t((std::wcslen(tip) + 1) * sizeof(wchar_t)));
            FrameSetTooltipPlacement(button, 10, 5, FramePoint{0, 0});
        }
    }
    FrameCreate(m_frame, 0x300, kGmVoteChildDescription, &CtlTextMlProc, 0, nullptr);
    const FrameId cancel = FrameCreate(m_frame, kCancelStyle, kGmVoteChildCancel, &CtlBtnProc,
                                       reinterpret_cast<intptr_t>(TextEncode(kTextCancel)), nullptr);
    const FrameId send = FrameCreate(m_frame, kSendStyle, kGmVoteChildSend, &CtlBtnProc,
                                     reinterpret_cast<intptr_t>(TextEncode(kTextSend)), nullptr);
    if (cancel) FramePushProc(cancel, &UiCtlBtnProc, kLookMin100);
    if (send) FramePushProc(send, &UiCtlBtnProc, kLookMin100);
    ShowChoice();
}

// Runs at creation and after each option click. It maps the preference to a button without writing
// the preference back, so opening the window leaves a stored value 3 intact even where button 5 is
// disabled.
void CGmVoteFrame::ShowChoice() {
    uint32_t stored = PrGetNumber(kGmVotePrefNumber);
    const uint32_t chosen = GmVoteButtonForValue(stored, m_flag);
    // Each button is told its state explicitly, 1 for the chosen one and 0 for the others, so the
    // previous choice is cleared here.
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b)
        if (const FrameId button = FrameGetChild(m_frame, b)) FrameSend(button, 71, b == chosen ? 1 : 0, 0);
    if (const FrameId d = FrameGetChild(m_frame, kGmVoteChildDescription))
        CtlTextMlSetText(d, TextEncode(kGmVoteOptions[chosen].description));
    // A new description may need another height, which moves the rows, so the layout has to run
    // again.
    FrameInvalidateLayout(m_frame);
}

void CGmVoteFrame::OnMessage(uint32_t code, intptr_t argument) {
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->code != 6) return;
    if (n->childId < kGmVoteOptionCount) {
        // The choice is stored at the click, not at sending, so it remains the preference even if
        // the window is then cancelled.
        PrSetNumber(kGmVotePrefNumber, ValueOfButton(n->childId));
        ShowChoice();
    } else if (n->childId == kGmVoteChildSend) {
        // The value sent is the one shown: a stored value outside the judgements (or one not
        // offered here) sends the value of the selected button.
        const uint32_t value = ValueOfButton(GmVoteButtonForValue(PrGetNumber(kGmVotePrefNumber), m_flag));
        // The vote must go out before FrameDestroy, since m_name belongs to the window being
        // destroyed.
        CharCliSendVote(m_name, value);
        FrameDestroy(m_frame);
    } else if (n->childId == kGmVoteChildCancel) {
        FrameDestroy(m_frame);
    }
}

// Does both the measuring and the placing, so the two cannot drift apart. With an extent it only
// enlarges that answer and returns before any child is moved; with a null extent it sets the
// rectangles. The y axis runs upwards: the buttons sit at 0 and the title at the top.
void CGmVoteFrame::Place(FrameSize client, FrameSize* extent) {
    const float line = FrameGetFontHeight(m_frame) > 0 ? FrameGetFontHeight(m_frame) : 16.0f;
    const float half = line / 2;
    const FrameId title = FrameGetChild(m_frame, kGmVoteChildTitle);
    const FrameId description = FrameGetChild(m_frame, kGmVoteChildDescription);
    const FrameId cancel = FrameGetChild(m_frame, kGmVoteChildCancel), send = FrameGetChild(m_frame, kGmVoteChildSend);
    auto natural = [](FrameId f, float w) { return f ? FrameCalcSize(f, FrameSize{w, 0}) : FrameSize{0, 0}; };

    float optionsWidth = 0;
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b)
        optionsWidth = std::max(optionsWidth, natural(FrameGetChild(m_frame, b), 0).w);
    const FrameSize cs = natural(cancel, 0), ss = natural(send, 0);
    // The texts and buttons start half a line past the image column, and never inside the image
    // (wider than the column by 8): overlapping it, which of them is drawn on top is not fixed.
    const float x = std::max(kImageColumn + half, kImageSize);
    // With a line height of 16, half is 8 and x is 64; if nothing needs more than the 450 minimum,
    // the width becomes 450 + 64 = 514. The button term keeps at least half a line between cancel
    // and send.
    float width = std::max({kMinWidth, optionsWidth + 2 * line, cs.w + ss.w + half});
    width += x;
    const float right = std::max(width, client.w);
    const float textWidth = right - x;
    const FrameSize ts = natural(title, textWidth), ds = natural(description, textWidth);
    const float descriptionHeight = std::max(kMinDescription, ds.h);
    float optionsHeight = 0;
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) optionsHeight += natural(FrameGetChild(m_frame, b), textWidth).h + half;
    const float buttons = std::max(cs.h, ss.h);
    const float height = ts.h + half + optionsHeight + descriptionHeight + half + buttons;
    if (extent) {
        *extent = FrameSize{std::max(extent->w, width), std::max(extent->h, std::max(height, 64.0f))};
        return;
    }
    // A client area smaller than needed is laid out at the full height. In a taller one the rows
    // hang from the top and the spare space falls between the description and the buttons.
    const float top = std::max(client.h, height);
    if (const FrameId image = FrameGetChild(m_frame, kGmVoteChildImage))
        FrameSetRect(image, FramePoint{0, top - kImageSize}, FrameSize{kImageSize, kImageSize});
    float y = top - ts.h;
    if (title) FrameSetRect(title, FramePoint{x, y}, FrameSize{textWidth, ts.h});
    y -= half;
    for (uint32_t b = 0; b < kGmVoteOptionCount; ++b) {
        const FrameId button = FrameGetChild(m_frame, b);
        const FrameSize bs = natural(button, textWidth);
        y -= bs.h;
        if (button) FrameSetRect(button, FramePoint{x, y}, FrameSize{textWidth, bs.h});
        y -= half;
    }
    y -= descriptionHeight;
    if (description) FrameSetRect(description, FramePoint{x, y}, FrameSize{textWidth, descriptionHeight});
    if (cancel) FrameSetRect(cancel, FramePoint{x, 0}, cs);
    if (send) FrameSetRect(send, FramePoint{right - ss.w, 0}, ss);
}

void CGmVoteFrame::OnLayout(const FrameLayoutRecord* record) {
    if (record) Place(FrameSize{record->clientWidth, record->clientHeight}, nullptr);
}

void CGmVoteFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (query && query->answer) Place(FrameSize{query->availableWidth, query->availableHeight}, query->answer);
}

// The first-use and last-frame messages concern the shared image and are answered before the
// per-window object is involved; everything else goes to CGmVoteFrame.
intptr_t GmVoteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&g_image, UiSkinListLoad(17, 7, 26, 64, 64, 256, 64, kImageFile, 3));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&g_image); return 0;
    default: break;
    }
    return CtlInstanceProc<CGmVoteFrame>(msg, wparam, lparam);
}

void GmVoteOpen(uint32_t flag, const wchar_t* name) {
    ED_ASSERT(name != nullptr, kSource, 41);
    if (!name) return;
    // The record lives on this stack frame and the name is the caller's, so a receiver of the
    // broadcast may use both only until the call returns.
    const GmVoteRecord record{flag, name};
    FrameBroadcast(kGmVoteMsgOpen, reinterpret_cast<intptr_t>(&record), 0);
}
