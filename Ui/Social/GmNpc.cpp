// GmNpc: see GmNpc.h.
#include "Ui/Social/GmNpc.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Url.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRequest.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Client/Svc/Gadget/GdCliApi.h"
#include "Const/ConstSkill.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Skill/GmCtlSkImage.h"
#include "Ui/Skill/GmTipSkill.h"
#include "Ui/UiApi.h"
#include "Ui/UiRoot.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Shows an NPC or gadget conversation as three nested kinds of frame: the window with the
// speaker's name and a strip of buttons, the dialog body inside its view, and one row per answer.
// Options reach the body as kNpcMsgOption messages or as links found in the dialog text; most
// become rows, while those of the button kind are passed up to the window. Choices travel back as
// notification 6 from a row, or through the window as kNpcMsgAnswer from a button, and meet in the
// body's Send. Once Send succeeds, a state bit blocks every further answer. The rows share two
// icon lists that are counted by user.
static_assert(sizeof(NpcDialogRecord) == sizeof(SvcDialogRecord) &&
                  offsetof(NpcDialogRecord, agent) == offsetof(SvcDialogRecord, agent) &&
                  offsetof(NpcDialogRecord, text) == offsetof(SvcDialogRecord, text),
              "the window reads the services' dialog record");
// Options are read through a cast pointer, and the two records name their fields differently:
// label is the service's text, value its value2 and extra its value3. A field that moves on either
// side has to stop the build here.
static_assert(sizeof(NpcDialogOption) == sizeof(GadgetCliText) &&
                  offsetof(NpcDialogOption, label) == offsetof(GadgetCliText, text) &&
                  offsetof(NpcDialogOption, value) == offsetof(GadgetCliText, value2) &&
                  offsetof(NpcDialogOption, extra) == offsetof(GadgetCliText, value3),
              "the window reads the services' option record");

namespace {

const char kSource[] = "GmNpc";

constexpr TextId kTextLiteral = 8; // "%str1%"
constexpr uint32_t kNameTextStyle = 8, kRowTextStyle = 3, kRowHoverTextStyle = 5;
constexpr Color32 kDialogTextColour = 0xFFF0F0F0u;
constexpr uint32_t kBodyTextStyle = 0x4300, kViewStyle = 0x20300, kButtonStyle = 0x20300;
constexpr float kRowGap = 4, kRowMaxWidth = 250, kButtonMinWidth = 100, kViewMaxHeight = 350;
// kNoIconHeight is the least height of a row that has no picture, so a row with a very low label
// still keeps 16 units.
constexpr float kSkillIconSize = 32, kNoIconHeight = 16;
constexpr uint32_t kRowArt = 134696, kRowArtHover = 134698;
constexpr uint32_t kListFileLarge = 144536, kListFileSmall = 144537;

// Indexed by GmNpcIcon::list. Entry 0 is never loaded, because list 0 means that the kind has no
// icon.
HFrameImageList g_lists[3] = {HFrameImageList::None, HFrameImageList::None, HFrameImageList::None};
// Raised by FirstUse and lowered by LastUse; the lists are loaded on the step from 0 to 1 and
// closed on the step from 1 to 0.
uint32_t g_listUsers = 0;

// The icon table: {list, cell} by icon kind (list 1 = large, 2 = small, 0 = none).
constexpr GmNpcIcon kIcons[kNpcIconCount] = {
    {1, 20}, {1, 12}, {1, 14}, {1, 2},  {1, 16}, {1, 8},  {1, 10}, {1, 6}, {1, 22}, {1, 18},
    {1, 24}, {2, 0},  {0, 0},  {2, 10}, {2, 12}, {2, 2},  {1, 0},  {1, 2}, {2, 4},  {2, 20},
    {2, 18}, {2, 6},  {2, 8},  {1, 4},  {2, 10}, {2, 12}, {2, 14}, {0, 0}, {2, 16},
};

// The fallback of 16 keeps the spacing between the blocks from collapsing when the frame reports
// no font height.
float Line(FrameId frame) {
    const float h = FrameGetFontHeight(frame);
    return h > 0 ? h : 16.0f;
}

// Measures a frame at an offered width. A missing child (0) measures as 0 by 0, so the layout code
// can add up optional parts without testing each one.
FrameSize Natural(FrameId f, float width) { return f ? FrameCalcSize(f, FrameSize{width, 0}) : FrameSize{0, 0}; }

// Label text never takes the pointer: presses and hovers belong to the row beneath it.
intptr_t PassThroughProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Writing 0 to the hit result and returning at once keeps the default procedure from claiming
    // the point for the label or icon.
    if (msg->frame && (msg->code == kFrameMsgFrameHit || msg->code == kFrameMsgClientHit)) {
        if (const auto* hit = reinterpret_cast<const FrameHitRecord*>(wparam); hit && hit->result) *hit->result = 0;
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// A label as the window shows it: the coded label when it is one, else nothing (logged).
const wchar_t* CheckedLabel(const wchar_t* label) {
    // A null label is replaced silently; only a label that is present but fails validation is
    // logged. Either way the caller goes on with a coded text.
    if (label && TextIsValid(label)) return label;
    if (label) LogReport(2, kSource, __LINE__, "an answer label that is not a valid coded text is shown empty");
    return TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L"", uint32_t(kTextParamEnd));
}

} // namespace

// Any kind from kNpcIconCount upward yields list 0, which is why ServerOption can use
// kNpcIconCount itself to mean "no icon". Every cell in the table is even, and SetHover depends on
// that.
GmNpcIcon GmNpcOptionIcon(uint32_t iconKind) { return iconKind < kNpcIconCount ? kIcons[iconKind] : GmNpcIcon{0, 0}; }

// Picks the icon for an answer that comes from a link in the dialog text. All four results lie in
// the small list: 127 gives kind 26, which is cell 14, and an unlisted value gives kind 11, which
// is cell 0.
uint32_t GmNpcTagIconKind(uint32_t value) {
    switch (value) {
    case 127: return 26;
    case 128: return 15;
    case 130: return 21;
    default: return 11;
    }
}

// ---- The window -----------------------------------------------------------------------------------

void CNpcInteractFrame::OnCreate(intptr_t argument) {
    // The create argument is the address of a slot that holds the record pointer, not the record
    // itself, hence the double indirection. The body and the rows unpack theirs in the same way.
    const auto* record = argument ? *reinterpret_cast<const NpcDialogRecord* const*>(argument) : nullptr;
    // Leaving here creates no children at all. It also keeps the body from being created with a
    // record that its own assertion rejects.
    if (!record || !record->text || !record->text[0]) {
        LogReport(2, kSource, __LINE__, "interaction window without dialog text: nothing to show");
        return;
    }
    // The name child exists only for a valid agent with a non-empty name. Place copes with its
    // absence by giving the whole upper part to the view.
    if (AgentViewIsValid(record->agent)) {
        const wchar_t* name = record->kind == kNpcKindGadget ? GadgetCliGetName(record->agent)
                                                              : CharCliGetAgentName(record->agent);
        if (name && name[0]) {
            const FrameId text = FrameCreate(m_frame, 0, kNpcChildName, &CtlTextProc, 0, nullptr);
            if (text) {
                FrameSetTextStyle(text, kNameTextStyle);
                CtlTextSetText(text, TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), name, uint32_t(kTextParamEnd)));
            }
        }
    }
    // The definition is a local handed over by address, so it is good only while the FrameCreate
    // call below runs.
    const CtlFrameDef body{0, &GmNpcDialogProc, reinterpret_cast<intptr_t>(record)};
    FrameCreate(m_frame, kViewStyle, kNpcChildView, &CtlViewProc, reinterpret_cast<intptr_t>(&body), nullptr);
}

void CNpcInteractFrame::AddButton(const NpcDialogOption& option) {
    const FrameId button = FrameCreate(m_frame, kButtonStyle, kNpcChildButton, &UiCtlBtnProc,
                                       reinterpret_cast<intptr_t>(CheckedLabel(option.label)), nullptr);
    if (!button) return;
    // The click notification identifies only the button, so the answer value rides on the button
    // as its user value and OnMessage reads it back from the sender.
    FrameSetUserValue(button, intptr_t(option.value));
    // Moves the new button to the front of the child order. Place starts at the right edge with
    // the first child, so the newest button stands rightmost and the strip reads left to right in
    // order of arrival.
    FrameSetOrder(button, 0, 0);
    FrameInvalidateLayout(m_frame);
}

void CNpcInteractFrame::OnMessage(uint32_t code, intptr_t argument) {
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n) return;
    if (n->childId == kNpcChildView) {
        // The body raises 6 when the chosen answer has the value kNpcValueClose.
        if (n->code == 6) {
            FrameClose(m_frame);
        } else if (n->code == 7) {
            // The option is a local of the body's ServerOption and lives only during this
            // notification, so the button has to be made now.
            if (const auto* option = reinterpret_cast<const NpcDialogOption*>(n->wparam)) AddButton(*option);
        }
    } else if (n->childId == kNpcChildButton && n->code == 6) {
        // The window sends nothing to the server itself: the body handles kNpcMsgAnswer, so
        // buttons and rows share one "already answered" state.
        if (const FrameId view = FrameGetChild(m_frame, kNpcChildView))
            FrameSend(view, kNpcMsgAnswer, FrameGetUserValue(n->sender), 0);
    }
}

// Measures when extent is given and moves children only when it is null, so both passes use the
// same button and name sizes. The extent is raised, never lowered.
void CNpcInteractFrame::Place(FrameSize client, FrameSize* extent) {
    const float line = Line(m_frame);
    const FrameId name = FrameGetChild(m_frame, kNpcChildName), view = FrameGetChild(m_frame, kNpcChildView);
    std::vector<FrameId> buttons; // child order: the newest first
    for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) == kNpcChildButton) buttons.push_back(c);
    float buttonsWidth = 0, buttonHeight = 0;
    std::vector<FrameSize> sizes;
    for (FrameId b : buttons) {
        FrameSize s = Natural(b, 0);
        // With the minimum of 100, buttons of natural widths 80 and 130 take 100 and 130, and the
        // window needs at least 230.
        s.w = std::max(s.w, kButtonMinWidth);
        buttonsWidth += s.w;
        buttonHeight = std::max(buttonHeight, s.h);
        sizes.push_back(s);
    }
    const float width = std::max(float(kNpcMinWidth), buttonsWidth);
    const float nameHeight = name ? Natural(name, std::max(width, client.w)).h : 0;
    if (extent) {
        const float viewHeight = view ? FrameCalcSize(view, FrameSize{width, kViewMaxHeight}).h : 0;
        *extent = FrameSize{std::max(extent->w, width), std::max(extent->h, nameHeight + line + buttonHeight + viewHeight)};
        return;
    }
    // Vertical positions grow upward from the bottom edge. With a height of 400, a name of 20, a
    // line of 16 and buttons of 30, the name sits at 380, the view spans 30 to 364 and the buttons
    // start at 0.
    float top = client.h;
    if (name) {
        FrameSetRect(name, FramePoint{0, top - nameHeight}, FrameSize{client.w, nameHeight});
        top -= nameHeight + line;
    }
    float x = client.w;
    for (size_t i = 0; i < buttons.size(); ++i) {
        x -= sizes[i].w;
        FrameSetRect(buttons[i], FramePoint{x, 0}, FrameSize{sizes[i].w, buttonHeight});
    }
    // The clamp keeps the view's height from going negative when the window is too low for the
    // name and the buttons.
    if (view) FrameSetRect(view, FramePoint{0, buttonHeight}, FrameSize{client.w, std::max(0.0f, top - buttonHeight)});
}

void CNpcInteractFrame::OnLayout(const FrameLayoutRecord* record) {
    if (record) Place(FrameSize{record->clientWidth, record->clientHeight}, nullptr);
}

void CNpcInteractFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (query && query->answer) Place(FrameSize{query->availableWidth, query->availableHeight}, query->answer);
}

intptr_t GmNpcInteractProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CNpcInteractFrame>(msg, wparam, lparam);
}

// ---- The dialog body ------------------------------------------------------------------------------

void CNpcDialogFrame::OnCreate(intptr_t argument) {
    const auto* record = argument ? *reinterpret_cast<const NpcDialogRecord* const*>(argument) : nullptr;
    // The assertion reports a broken record, and the test after it still protects the reads below
    // if execution continues.
    ED_ASSERT(record && record->text && record->text[0], kSource, 10);
    if (!record || !record->text) return;
    // Kept because Send picks the request by kind long after the record has been read.
    m_kind = record->kind;
    const FrameId text = FrameCreate(m_frame, kBodyTextStyle, kNpcBodyText, &CtlTextMlProc, 0, nullptr);
    if (text) {
        const Color32 colour = kDialogTextColour;
        FrameSend(text, 77, reinterpret_cast<intptr_t>(&colour), 0);
        CtlTextMlSetText(text, record->text);
    }
    // Options and link results arrive as subscribed messages and are handled in OnControl.
    // kNpcMsgAnswer needs no subscription, since the window sends it down directly.
    FrameSubscribe(m_frame, kNpcMsgOption);
    FrameSubscribe(m_frame, kUiMsgUrlDeclined);
    FrameSubscribe(m_frame, kUiMsgUrlOpened);
}

// Rebuilds the rows that stand for links in the text, each time the text control reports its link
// list. Server rows have another child id and are left alone.
void CNpcDialogFrame::TextOptions(const void* links, uint32_t count) {
    std::vector<FrameId> old;
    // The old rows are collected first and destroyed afterwards, because destroying a frame during
    // the walk would break the step to its next sibling.
    for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c))
        if (FrameGetChildId(c) == kNpcBodyTextRow) old.push_back(c);
    for (FrameId c : old) FrameDestroy(c);
    const auto* list = static_cast<const CtlTextMlLink*>(links);
    for (uint32_t i = 0; list && i < count; ++i) {
        const wchar_t* literal = list[i].text ? list[i].text : L"";
        // The link id serves as both the answer value and the key to the icon. The link's text is
        // plain, so it is wrapped as a coded text before a row gets it.
        const NpcDialogOption option{GmNpcTagIconKind(list[i].linkId),
                                     TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), literal, uint32_t(kTextParamEnd)),
                                     list[i].linkId, 0};
        const FrameId row = FrameCreate(m_frame, 0, kNpcBodyTextRow, &GmNpcOptionProc, reinterpret_cast<intptr_t>(&option), nullptr);
        // Text rows are ordered relative to the first server row, so the two groups stay apart
        // even when the text reports its links after server options have arrived.
        if (row) FrameSetOrder(row, 1, m_firstServerRow);
    }
    FrameInvalidateLayout(m_frame);
}

// Turns one server option into a row, or passes it to the window if it is a button. An option with
// bad icon data is not dropped: it loses its icon and can still be chosen.
void CNpcDialogFrame::ServerOption(const NpcDialogOption* given) {
    if (!given) return;
    // The repairs below are made on a copy, since the sender's record is const.
    NpcDialogOption option = *given;
    option.label = CheckedLabel(option.label);
    if (option.iconKind == kNpcIconButton) {
        FrameNotify(m_frame, 7, reinterpret_cast<intptr_t>(&option), 0);
        return;
    }
    if (option.iconKind >= kNpcIconCount) {
        LogReport(2, kSource, __LINE__, "answer %u of icon kind %u: shown without icon", option.value, option.iconKind);
        option.iconKind = kNpcIconCount;
    } else if (option.iconKind == kNpcIconWebLink && (option.extra < 1 || option.extra > kNpcWebLinkMax)) {
        LogReport(2, kSource, __LINE__, "answer %u with web link %u: shown without link", option.value, option.extra);
        option.iconKind = kNpcIconCount;
        option.extra = 0;
    } else if (option.iconKind == kNpcIconSkill && (option.extra == 0 || option.extra >= kConstSkillCount)) {
        LogReport(2, kSource, __LINE__, "answer %u with skill %u: shown without icon", option.value, option.extra);
        option.iconKind = kNpcIconCount;
        option.extra = 0;
    }
    const FrameId row = FrameCreate(m_frame, 0, kNpcBodyServerRow, &GmNpcOptionProc, reinterpret_cast<intptr_t>(&option), nullptr);
    // Remembers the earliest server row as the anchor for TextOptions, and takes a new one only
    // when the remembered frame is no longer valid.
    if (row && !FrameIsValid(m_firstServerRow)) m_firstServerRow = row;
    FrameInvalidateLayout(m_frame);
}

// Sorts a chosen row into one of three routes: close the window without sending, open a web link
// and delay the answer, or send the value at once.
void CNpcDialogFrame::Choose(const NpcOptionValue& answer) {
    if (answer.value == kNpcValueClose) {
        FrameNotify(m_frame, 6, 0, 0);
        return;
    }
    if (answer.iconKind == kNpcIconWebLink && answer.extra >= 1 && answer.extra <= kNpcWebLinkMax) {
        // Once an answer has been sent, a link row must not open its page or start a new wait.
        if (m_state & 1) return;
        char url[256] = {};
        UrlBuild(answer.extra, sizeof url, url);
        // The wait is recorded before the link is opened, so a result that arrives during
        // UiWebLinkOpen already finds its match. A pending value of 0 means nothing is waiting,
        // and choosing another link replaces the earlier wait.
        m_pending = answer.value;
        m_pendingUrl = url;
        UiWebLinkOpen(answer.extra);
        return;
    }
    Send(answer.value);
}

// Bit 1 of m_state marks the dialog as answered. It is set only after the request was accepted, so
// a failed send can be tried again while a second click after a success does nothing.
void CNpcDialogFrame::Send(uint32_t value) {
    if (m_state & 1) return;
    const int sent = m_kind == kNpcKindGadget ? CharCliNpcCommand(value) : CharCliSendDialogValue(value);
    if (sent) m_state |= 1;
    else LogReport(2, kSource, __LINE__, "answer %u could not be sent: the dialog stays answerable", value);
}

void CNpcDialogFrame::Confirmed(const char* url) {
    // Only the confirmation of the link this body opened ends its wait.
    if (!m_pending || !url || m_pendingUrl != url) return;
    // The wait is cleared before sending, so a repeated result for the same link cannot answer
    // twice. If that send fails, the player has to choose the row again.
    const uint32_t value = m_pending;
    m_pending = 0;
    m_pendingUrl.clear();
    Send(value);
}

void CNpcDialogFrame::OnMessage(uint32_t code, intptr_t argument) {
    if (code != kFrameMsgChildNotify) return;
    const auto* n = reinterpret_cast<const FrameNotifyRecord*>(argument);
    if (!n || n->code != 6) return;
    // Both kinds of child report with code 6 but with different payloads: the text control passes
    // a link array and its count, a row passes the address of its NpcOptionValue.
    if (n->childId == kNpcBodyText) {
        TextOptions(reinterpret_cast<const void*>(n->wparam), uint32_t(n->lparam));
    } else if (n->childId == kNpcBodyServerRow || n->childId == kNpcBodyTextRow) {
        if (const auto* answer = reinterpret_cast<const NpcOptionValue*>(n->wparam)) Choose(*answer);
    }
}

intptr_t CNpcDialogFrame::OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kNpcMsgAnswer: Send(uint32_t(wparam)); return 0;
    case kNpcMsgOption: ServerOption(reinterpret_cast<const NpcDialogOption*>(wparam)); return 0;
    // Declining the link answers the dialog just as opening it does; only the address has to match
    // the one being waited for.
    case kUiMsgUrlDeclined:
    case kUiMsgUrlOpened: Confirmed(reinterpret_cast<const char*>(wparam)); return 0;
    default: return FrameDefaultProc(msg, wparam, lparam);
    }
}

// Returns the height of the text, one blank line and the rows with their gaps, and moves the
// children only when apply is set. A text of 60, a line of 16 and rows of 32 and 16 give 60 + 16 +
// 32 + 4 + 16 = 128.
float CNpcDialogFrame::Place(float width, float room, bool apply) {
    const float line = Line(m_frame);
    const FrameId text = FrameGetChild(m_frame, kNpcBodyText);
    const float textHeight = Natural(text, width).h;
    std::vector<std::pair<FrameId, FrameSize>> rows;
    float height = textHeight + line;
    for (FrameId c = FrameGetFirstChild(m_frame); c; c = FrameGetNextChild(c)) {
        const uint32_t id = FrameGetChildId(c);
        if (id != kNpcBodyServerRow && id != kNpcBodyTextRow) continue;
        // Rows never grow wider than 250, and placing centres them: in a body 400 wide, a row of
        // 150 starts at 125.
        const float most = std::min(width, kRowMaxWidth);
        FrameSize s = Natural(c, most);
        s.w = std::min(s.w, most);
        if (!rows.empty()) height += kRowGap;
        height += s.h;
        rows.push_back({c, s});
    }
    if (!apply) return height;
    // Placed from the top of whatever room the body got.
    float top = std::max(height, room);
    // Positions count down from the top. With the example above in a room of 200, the text sits at
    // 140, the first row at 92 and the second at 72.
    if (text) FrameSetRect(text, FramePoint{0, top - textHeight}, FrameSize{width, textHeight});
    top -= textHeight + line;
    for (const auto& [row, s] : rows) {
        top -= s.h;
        FrameSetRect(row, FramePoint{(width - s.w) / 2, top}, s);
        top -= kRowGap;
    }
    return height;
}

void CNpcDialogFrame::OnLayout(const FrameLayoutRecord* record) {
    if (record) Place(record->clientWidth, record->clientHeight, true);
}

void CNpcDialogFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    // Without an offered width the body measures at the window's minimum width. It claims that
    // full width, not just the width of its content, so the rows have a stable span to be centred
    // in.
    const float width = query->availableWidth > 0 ? query->availableWidth : float(kNpcMinWidth);
    *query->answer = FrameSize{std::max(query->answer->w, width), std::max(query->answer->h, Place(width, 0, false))};
}

intptr_t GmNpcDialogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return CtlInstanceProc<CNpcDialogFrame>(msg, wparam, lparam);
}

// ---- An answer row --------------------------------------------------------------------------------

void CNpcOptionFrame::FirstUse() {
    // The old count is tested, so only the first user loads. The cell sizes 32 and 16 have to
    // agree with those IconSize reports for lists 1 and 2.
    if (g_listUsers++ != 0) return;
    g_lists[1] = UiSkinListLoad(17, 7, 26, 32, 32, 256, 128, kListFileLarge, 26);
    g_lists[2] = UiSkinListLoad(17, 7, 26, 16, 16, 128, 64, kListFileSmall, 22);
}

void CNpcOptionFrame::LastUse() {
    // The test for 0 comes first because the counter is unsigned and would wrap on an unmatched
    // call.
    if (g_listUsers == 0 || --g_listUsers != 0) return;
    UiSkinListClose(&g_lists[1]);
    UiSkinListClose(&g_lists[2]);
}

void CNpcOptionFrame::OnCreate(intptr_t argument) {
    const auto* option = argument ? *reinterpret_cast<const NpcDialogOption* const*>(argument) : nullptr;
    ED_ASSERT(option != nullptr, kSource, 20);
    if (!option) return;
    // Button options never become rows; ServerOption hands them to the window before it creates
    // one.
    ED_ASSERT(option->iconKind != kNpcIconButton, kSource, 21);
    // Copied into the row because its notifications pass the address of m_option long after the
    // creating option has gone out of scope.
    m_option = NpcOptionValue{option->iconKind, option->value, option->extra};
    if (const FrameId label = FrameCreate(m_frame, 0x300, kNpcRowLabel, &CtlTextMlProc, 0, nullptr)) {
        FramePushProc(label, &PassThroughProc, 0);
        FrameSetTextStyle(label, kRowTextStyle);
        CtlTextMlSetText(label, option->label ? option->label : L"");
    }
    const GmNpcIcon icon = GmNpcOptionIcon(m_option.iconKind);
    if (icon.list) {
        const CtlImageListImage image{g_lists[icon.list], icon.cell};
        if (const FrameId f = FrameCreate(m_frame, 0, kNpcRowIcon, &CtlImageListProc, reinterpret_cast<intptr_t>(&image), nullptr))
            FramePushProc(f, &PassThroughProc, 0);
    } else if (m_option.iconKind == kNpcIconSkill && m_option.extra) {
        if (const FrameId skill = FrameCreate(m_frame, 0, kNpcRowSkill, &GmCtlSkImageProc, 0, nullptr)) {
            FrameSend(skill, 87, intptr_t(m_option.extra), 0);
            const GmTipSkillData tip{m_option.extra, 0, kGmTipSkillModeRange, 0, 0};
            FrameSetTooltip(skill, 0, &GmTipSkillProc, &tip, sizeof tip);
            FrameSetTooltipPlacement(skill, 10, 3, FramePoint{0, 0});
        }
    }
    // Hover is followed through this subscription rather than by hit tests, so the row also learns
    // when the pointer moves to a frame outside it.
    FrameSubscribe(m_frame, kFrameMsgMouseFrame);
}

void CNpcOptionFrame::SetHover(bool hovered) {
    // The message tells of every change of the hovered frame, including moves between the row's
    // own children. Only a real change should touch the art.
    if (hovered == ((m_state & 1) != 0)) return;
    m_state = hovered ? (m_state | 1) : (m_state & ~1u);
    if (const FrameId icon = FrameGetChild(m_frame, kNpcRowIcon)) {
        // Each icon's highlighted form is the odd cell after its even one: cell 20 becomes 21 on
        // hover and goes back to 20 when bit 0 is cleared.
        uint32_t cell = 0;
        FrameSend(icon, 71, 0, reinterpret_cast<intptr_t>(&cell));
        FrameSend(icon, 72, intptr_t(hovered ? (cell | 1) : (cell & ~1u)), 0);
    }
    if (const FrameId skill = FrameGetChild(m_frame, kNpcRowSkill)) FrameSend(skill, 81, hovered ? 1 : 0, 0);
    if (const FrameId label = FrameGetChild(m_frame, kNpcRowLabel))
        FrameSetTextStyle(label, hovered ? kRowHoverTextStyle : kRowTextStyle);
    // Layer 1 is the one that OnMessage draws the row's background in, and its art depends on the
    // hover bit.
    FrameInvalidateLayers(m_frame, 1);
}

void CNpcOptionFrame::OnMessage(uint32_t code, intptr_t argument) {
    switch (code) {
    case kFrameMsgDrawContent: {
        const auto* rec = reinterpret_cast<const FrameDrawRecord*>(argument);
        if (rec && (rec->layerMask & 1)) {
            const FrameRect& r = rec->frame;
            UiSkinNineSlice(m_frame, r, (m_state & 1) ? kRowArtHover : kRowArt, 32, 32, 0, nullptr);
        }
        return;
    }
    case kFrameMsgMouseDown: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        if (m && m->button == 0 && m->over) {
            m_state |= 2;
            // The pressed bit changes the margins that GmNpcOptionProc reports, so size and layout
            // have to be worked out again, here and on release.
            FrameInvalidateSize(m_frame);
            FrameInvalidateLayout(m_frame);
        }
        return;
    }
    case kFrameMsgMouseUp: {
        const auto* m = reinterpret_cast<const FrameMouseMsg*>(argument);
        // A release counts only if the press began on this row; dragging in from elsewhere chooses
        // nothing.
        if (!m || m->button != 0 || !(m_state & 2)) return;
        m_state &= ~2u;
        FrameInvalidateSize(m_frame);
        FrameInvalidateLayout(m_frame);
        // Releasing outside cancels the press. The notification comes last because a closing
        // answer leads to FrameClose on the whole window while it is being handled.
        if (m->over) FrameNotify(m_frame, 6, reinterpret_cast<intptr_t>(&m_option), 0);
        return;
    }
    case kFrameMsgMouseFrame: {
        const auto* rec = reinterpret_cast<const uint32_t*>(argument); // {now hovered, before}
        const FrameId hovered = rec ? rec[0] : 0;
        // The hovered frame may be a child such as the skill picture, so containment is tested
        // rather than equality.
        SetHover(hovered && FrameContains(m_frame, hovered));
        return;
    }
    default: return;
    }
}

FrameSize CNpcOptionFrame::IconSize() const {
    if (FrameGetChild(m_frame, kNpcRowSkill)) return FrameSize{kSkillIconSize, kSkillIconSize};
    const GmNpcIcon icon = GmNpcOptionIcon(m_option.iconKind);
    if (icon.list == 1) return FrameSize{32, 32};
    if (icon.list == 2) return FrameSize{16, 16};
    return FrameSize{0, 0};
}

// Lays the picture and label side by side, each centred vertically. With a 32-unit icon and a
// width of 250, the lead is 36 and the label is offered 214; a label measuring 100 by 20 gives a
// row of 136 by 32, with the label 6 units up.
FrameSize CNpcOptionFrame::Place(float width, bool apply) {
    const FrameSize icon = IconSize();
    const float lead = icon.w > 0 ? icon.w + 4 : 0;
    const FrameId label = FrameGetChild(m_frame, kNpcRowLabel);
    const FrameSize ls = Natural(label, std::max(0.0f, width - lead));
    const float height = std::max(icon.w > 0 ? icon.h : kNoIconHeight, ls.h);
    if (apply) {
        if (const FrameId f = icon.w > 0 ? (FrameGetChild(m_frame, kNpcRowIcon) ? FrameGetChild(m_frame, kNpcRowIcon)
                                                                                 : FrameGetChild(m_frame, kNpcRowSkill))
                                         : 0)
            FrameSetRect(f, FramePoint{0, (height - icon.h) / 2}, icon);
        if (label) FrameSetRect(label, FramePoint{lead, (height - ls.h) / 2}, FrameSize{std::max(0.0f, width - lead), ls.h});
    }
    return FrameSize{lead + ls.w, height};
}

void CNpcOptionFrame::OnLayout(const FrameLayoutRecord* record) {
    if (record) Place(record->clientWidth, true);
}

void CNpcOptionFrame::OnSizeQuery(FrameSizeQuery* query) {
    if (!query || !query->answer) return;
    // With no width offered, the row measures at 250, the same limit the body sets for its rows.
    const FrameSize s = Place(query->availableWidth > 0 ? query->availableWidth : kRowMaxWidth, false);
    *query->answer = FrameSize{std::max(query->answer->w, s.w), std::max(query->answer->h, s.h)};
}

intptr_t GmNpcOptionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame) {
        if (msg->code == kFrameMsgNonclientMargins) {
            auto* m = reinterpret_cast<FrameMargins*>(lparam);
            // Margins can be asked for while no instance is attached, so the pointer is checked
            // before the pressed bit is read.
            const bool pressed = msg->instance && *msg->instance &&
                                 (CtlInstanceGetInstance<CNpcOptionFrame>(msg)->m_state & 2);
            // Pressing moves each margin by one unit while their sum stays 16, so the content
            // shifts instead of the row changing size.
            if (m) *m = pressed ? FrameMargins{5, 3, 3, 5} : FrameMargins{4, 4, 4, 4};
            return 0;
        }
        if (msg->code == 15) {
            // The toolkit's activation request: a first word of 1 chooses the answer.
            const auto* word = reinterpret_cast<const uint32_t*>(wparam);
            if (word && *word == 1 && msg->instance && *msg->instance) {
                CNpcOptionFrame* row = CtlInstanceGetInstance<CNpcOptionFrame>(msg);
                // Takes the same path as a mouse release over the row, but without needing the
                // pressed bit. Returning 1 reports the request as handled.
                FrameNotify(msg->frame, 6, reinterpret_cast<intptr_t>(&row->m_option), 0);
                return 1;
            }
        }
    }
    return CtlInstanceProc<CNpcOptionFrame>(msg, wparam, lparam);
}
