// GmChat: the chat window's frames (see GmChat.h).
#include "Ui/Social/GmChat.h"

#include "Core/PrApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Ed/EdError.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frames/FrInputApi.h"
#include "Net/Gc/GcLogin.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlEditBox.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Controls/UiCtlSlider.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Social/GmChatLog.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsg.h"

#include <map>

namespace {

// Runs the chat window: a record for each window frame, found through a map, holds the current
// mode and tab and the ids of the child frames. Keys, hot keys, child notifications, broadcasts
// and window messages that change the mode or tab all end in SetMode, which brings the children,
// the form and the saved preferences in line. Typed text and text set through SetMessage both go
// through CheckText, whose flags decide whether Send does anything. A procedure pushed on the two
// edits hands their keys to the window, and BuildTabs replaces the tab strip whenever its texts or
// enabled pages may have changed.
constexpr const char* kSource = "GmChat";
constexpr uint32_t kPrefChatState = 1;
constexpr uint32_t kPrefChatTab = 2;
constexpr uint32_t kPrefFirstChatHint = 47;
constexpr uint32_t kTextTooLong = 63457;
constexpr uint32_t kTextNameHint = 730;
constexpr uint32_t kChannelError = 7;
// The chat service's saved states of the two edits.
constexpr uint32_t kSlotMessage = 1, kSlotName = 2;
constexpr uint32_t kMsgEditKey = 13; // notification of GmChatEditProc: a FrameKeyMsg*
constexpr uint32_t kMsgEditColor = 12; // notification of GmChatEditProc: the text colour (reply)
constexpr uint32_t kMsgEditHint = 85;  // to GmChatEditProc: the hint label's text id
constexpr uint32_t kHintLabel = 0x1000000;
constexpr float kHintLabelWidth = 400.0f;
constexpr uint32_t kModQuick = 4;    // modifier flag of the tab keys inside an edit
// Keys.
constexpr uint32_t kKeyQuote = 3, kKeyEsc = 9, kKeyEnter = 20, kKeyTab = 22, kKeyDown = 28, kKeyUp = 31,
                   kKeyPageDown = 26, kKeyPageUp = 27, kKeyPadEnter = 105;
// The bound key action that starts a command.
constexpr uint32_t kActionSlash = 192;
// Broadcasts.
constexpr uint32_t kMsgExamine = kUiMsgBase + 0x190;
constexpr uint32_t kMsgToggleExamine = kUiMsgBase + 0x191;
constexpr uint32_t kMsgReport = kUiMsgBase + 0x6D;

// The tab a hot key selects: '1' 0, '5' 1, '2' 2, '3' 3, '4' 4, the quote key 5.
uint32_t TabOfKey(uint32_t key) {
    // Unknown keys give kGmChatTabNone. Callers pass it on untested and rely on the range check in
    // SelectTabByKey.
    switch (key) {
    case '1': return 0;
    case '5': return 1;
    case '2': return 2;
    case '3': return 3;
    case '4': return 4;
    case kKeyQuote: return 5;
    default: return kGmChatTabNone;
    }
}

// The mode procedures: an open window passes everything on; a closed or typing one draws no
// backdrop and is never hit (its children still are).
intptr_t OpenModeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t QuietModeProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && (msg->code == kFrameMsgDrawContent || msg->code == kFrameMsgClientHit ||
                       msg->code == kFrameMsgFrameHit))
        return 0;
    return FrameDefaultProc(msg, wparam, lparam);
}

struct CGmChatFrame {
    FrameId frame = 0;
    // Becomes 1 with the first line the chat service accepts; until then each line that goes to
    // the service also stores the current tab as the preference.
    uint32_t sentOnce = 0;
    // Stays unset until OnCreate calls SetMode. BuildTabs uses that to tell the first build from a
    // rebuild.
    uint32_t mode = kGmChatModeUnset;
    uint32_t tab = kGmChatTabNone;
    // Result of the latest CheckText. A non-zero value blocks Send, selects the hint label and
    // takes part in the colour of the typed text.
    uint32_t checkFlags = 0;
    // Assumed to be 1 until a guild joined or left broadcast says otherwise.
    uint32_t inGuild = 1;
    uint32_t modeLevel = 0; // the procedure level the mode's procedure is put at
    FrameId message = 0, name = 0, filters = 0, log = 0, tabs = 0, state = 0;
};

// The map holds plain pointers: OnCreate adds an entry, and OnDestroy removes it and deletes the
// record.
std::map<FrameId, CGmChatFrame*>& Chats() {
    static std::map<FrameId, CGmChatFrame*> chats;
    return chats;
}

// Null before the window is attached and after it is detached, so callers have to test the result.
CGmChatFrame* ChatOf(FrameId frame) {
    auto it = Chats().find(frame);
    return it == Chats().end() ? nullptr : it->second;
}

// Asks the edit for its length, then for the text with room for the terminator: 5 characters need
// a buffer of 6. The buffer starts zeroed, so an edit that answers nothing reads as empty.
std::wstring EditText(FrameId edit) {
    if (!edit) return std::wstring();
    uint32_t n = 0;
    FrameSend(edit, 72, 0, reinterpret_cast<intptr_t>(&n));
    std::vector<wchar_t> buffer(n + 1, L'\0');
    FrameSend(edit, 71, intptr_t(n + 1), reinterpret_cast<intptr_t>(buffer.data()));
    return buffer.data();
}

// Only sets the text. For the message edit SetMessage is normally used instead, because the check
// flags would otherwise still describe the old text.
void SetEditText(FrameId edit, const wchar_t* text) {
    if (edit) FrameSend(edit, 78, reinterpret_cast<intptr_t>(text ? text : L""), 0);
}

// The flag stays set until the first line gets through Send, which clears it.
bool FirstChatHintActive() { return MissionCliGetInstanceType() == 0 && PrGetFlag(kPrefFirstChatHint); }

void CheckText(CGmChatFrame& c) {
    // The tab is still kGmChatTabNone until the first SetMode, and the check has no rules to apply
    // without a tab.
    if (c.tab >= kGmChatTabCount) return;
    const std::wstring text = EditText(c.message);
    std::vector<uint8_t> highlights;
    const uint32_t before = c.checkFlags;
    c.checkFlags = GmChatCheckText(text.c_str(), c.tab, MissionCliIsObserving(), MissionCliIsMixedTerritory(),
                                   GcGetLoginTerritory(), &highlights);
    // The check gives one byte per entry and the edit's record takes 32-bit words, so the values
    // are widened.
    std::vector<uint32_t> attributes(highlights.begin(), highlights.end());
    const CtlEditAttributes record{uint32_t(attributes.size()), attributes.empty() ? nullptr : attributes.data()};
    FrameSend(c.message, 73, reinterpret_cast<intptr_t>(&record), 0);
    // Sent only when the flags change; otherwise the label would be destroyed and made again on
    // every keystroke.
    if (c.checkFlags != before) FrameSend(c.message, kMsgEditHint, intptr_t(GmChatCheckHintText(c.checkFlags)), 0);
    FrameInvalidate(c.message);
}

// Text set by the window is checked as typed text is.
void SetMessage(CGmChatFrame& c, const wchar_t* text) {
    SetEditText(c.message, text);
    CheckText(c);
}

// The room for the message depends on the tab and on the length of the name, so this has to run
// again after either of them changes.
void SetCapacity(CGmChatFrame& c) {
    const uint32_t length = uint32_t(EditText(c.name).size());
    FrameSend(c.message, 74, intptr_t(GmChatMessageCapacity(c.tab, length)), 0);
}

uint32_t TabEnabled(const CGmChatFrame& c, uint32_t tab) {
    // A page's tab is enabled (the page control answers 76 only for pages it holds).
    if (!c.tabs || tab >= kGmChatTabCount || !FrameGetChild(c.tabs, tab)) return 0;
    uint32_t enabled = 0;
    FrameSend(c.tabs, 76, intptr_t(tab), reinterpret_cast<intptr_t>(&enabled));
    return enabled ? 1 : 0;
}

// The one place that changes mode and tab. They are set together because the form, the visible
// children and the hint depend on both; calling it with the current pair does nothing.
void SetMode(CGmChatFrame& c, uint32_t mode, uint32_t tab) {
    if (mode == c.mode && tab == c.tab) return;
    ED_ASSERT(mode <= kGmChatModeTyping, kSource, 100);
    if (mode > kGmChatModeTyping) mode = kGmChatModeTyping;
    // A closed window may carry any tab value, since no edit or page is shown for it.
    if (mode != kGmChatModeClosed) ED_ASSERT(tab < kGmChatTabCount, kSource, 110);
    const uint32_t oldMode = c.mode, oldTab = c.tab;
    // Stored before the children are told, because SetCapacity and CheckText below read the new
    // tab, and a notification that came back with the same pair would stop at the first line.
    c.mode = mode;
    c.tab = tab;
    // Closed and typing windows draw no backdrop and let the mouse through.
    FrameSetProc(c.frame, c.modeLevel, mode == kGmChatModeOpen ? &OpenModeProc : &QuietModeProc, 0);
    // A closed window keeps the form it had last.
    if (mode != kGmChatModeClosed)
        FrameSetForm(c.frame, tab == kGmChatTabWhisper ? L"GmChat-NameAndMessage" : L"GmChat-MessageOnly");
    FrameShow(c.filters, mode == kGmChatModeOpen);
    FrameShow(c.message, mode != kGmChatModeClosed);
    FrameShow(c.tabs, mode != kGmChatModeClosed);
    // The name edit is visible only on the whisper tab, the one tab whose form has a place for it.
    FrameShow(c.name, mode != kGmChatModeClosed && tab == kGmChatTabWhisper);
    // The log is created hidden and is shown in every mode; message kGmChatLogMsgOpen tells it
    // whether the window is open.
    FrameShow(c.log, 1);
    FrameSend(c.log, kGmChatLogMsgOpen, mode == kGmChatModeOpen, 0);
    FrameSend(c.state, 81, intptr_t(mode), 0);
    FrameSend(c.tabs, 79, intptr_t(mode), 0);
    uint32_t hint = kTextIdNone;
    // The whisper tab has its own hint; on other tabs a hint appears only while the first chat
    // hint is active.
    if (mode != kGmChatModeClosed) hint = tab == kGmChatTabWhisper ? 729 : (FirstChatHintActive() ? 728 : kTextIdNone);
    FrameSend(c.message, 76, hint == kTextIdNone ? 0 : reinterpret_cast<intptr_t>(TextEncode(hint)), 0);
    FrameInvalidate(c.frame);
    FrameInvalidateLayout(c.frame);
    SetCapacity(c);
    CheckText(c);
    if (tab != oldTab && tab < kGmChatTabCount) FrameSend(c.tabs, 77, intptr_t(tab), 0);
    if (mode != oldMode) PrSetNumber(kPrefChatState, mode);
    // The tab a new window starts with is not written here, because the old tab is then
    // kGmChatTabNone. Send stores it with the first line.
    if (tab != oldTab && oldTab != kGmChatTabNone) PrSetNumber(kPrefChatTab, tab);
}

// The tab strip is made anew: its pages carry the texts of the moment (observing or not) and are
// enabled by the window's state; the current tab and the shown state survive.
void BuildTabs(CGmChatFrame& c) {
    uint32_t current = kGmChatTabNone;
    uint32_t shown = 1;
    // The selected page and the shown state are read before the old strip is destroyed, since they
    // cannot be asked for afterwards.
    if (c.tabs) {
        // Stays -1 if the strip gives no page, and current is then left at kGmChatTabNone.
        int32_t page = -1;
        FrameSend(c.tabs, 73, 0, reinterpret_cast<intptr_t>(&page));
        if (page >= 0 && page < int32_t(kGmChatTabCount)) current = uint32_t(page);
        shown = FrameIsShown(c.tabs);
        FrameDestroy(c.tabs);
    }
    c.tabs = FrameCreate(c.frame, 0, kGmChatChildTabs, &GmChatTabsProc, 0, L"Tabs");
    if (!c.tabs) return;
    FrameSetLayer(c.tabs, -1);
    // The window's form again, so that the new strip takes its place.
    FrameSetForm(c.frame, c.mode == kGmChatModeUnset || c.mode == kGmChatModeClosed ? L"GmChat"
                          : c.tab == kGmChatTabWhisper                            ? L"GmChat-NameAndMessage"
                                                                                  : L"GmChat-MessageOnly");
    const uint32_t observing = MissionCliIsObserving();
    for (const GmChatTabRow& row : GmChatTabTable) {
        const uint32_t text = observing && row.observingTextId != kTextIdNone ? row.observingTextId : row.textId;
        CtlPageAddPage(c.tabs, TextEncode(text), 0, int32_t(row.tab), &FrameDefaultProc, 0);
        if (GmChatTabIsDisabled(row.tab, observing, c.inGuild)) FrameSend(c.tabs, 71, intptr_t(row.tab), 0);
    }
    // TabEnabled also refuses kGmChatTabNone, so nothing is selected on the first build or when
    // the old page is now disabled.
    if (TabEnabled(c, current)) FrameSend(c.tabs, 77, intptr_t(current), 0);
    FrameShow(c.tabs, shown);
    // During creation the strip is only filled; OnCreate picks the mode and tab afterwards.
    if (c.mode == kGmChatModeUnset) return;
    FrameSend(c.tabs, 79, intptr_t(c.mode), 0);
    // If the current tab has just become disabled, for example by leaving the guild, the window
    // moves to the first enabled one.
    const uint32_t tab = GmChatTabOrFirstEnabled(c.tab, observing, c.inGuild);
    ED_ASSERT(tab < kGmChatTabCount, kSource, 120);
    if (tab >= kGmChatTabCount) return;
    if (tab != current) FrameSend(c.tabs, 77, intptr_t(tab), 0);
    // Does nothing when the tab survived, since mode and tab are then unchanged.
    SetMode(c, c.mode, tab);
}

void ReleaseFocus() { FrameSetFocus(0); }

// Goes to the whisper tab with an empty message. A given name replaces the one in the name edit;
// with null the present name stays, and only an empty edit is filled with the last whispered name.
void OpenWhisper(CGmChatFrame& c, const wchar_t* name) {
    if (!TabEnabled(c, kGmChatTabWhisper)) return;
    // A closed window goes into typing mode, so that it closes again after the line; an open one
    // stays open.
    SetMode(c, c.mode == kGmChatModeClosed ? kGmChatModeTyping : c.mode, kGmChatTabWhisper);
    SetMessage(c, L"");
    if (name) {
        wchar_t base[kGmChatNameMax + 1] = {};
        ChatCopyBaseName(base, name, kGmChatNameMax + 1);
        SetEditText(c.name, base);
    } else if (EditText(c.name).empty()) {
        const wchar_t* last = ChatGetLastWhisperName();
        if (last && *last) SetEditText(c.name, last);
    }
    // The name was set after SetMode computed the capacity, so it is computed again.
    SetCapacity(c);
    // The player lands where input is still missing: in the name edit without a name, else in the
    // message edit.
    FrameSetFocus(EditText(c.name).empty() ? c.name : c.message);
}

void SelectTabByKey(CGmChatFrame& c, uint32_t tab) {
    if (tab >= kGmChatTabCount || !TabEnabled(c, tab)) return;
    // Whisper takes its own path because it needs a name as well as a message.
    if (tab == kGmChatTabWhisper) return OpenWhisper(c, nullptr);
    SetMode(c, c.mode == kGmChatModeClosed ? kGmChatModeTyping : c.mode, tab);
    SetMessage(c, L"");
    FrameSetFocus(c.message);
}

// Only a window in typing mode closes again. One that the player opened stays open and merely
// loses the focus; the tab is kept in both cases.
void EndTyping(CGmChatFrame& c) {
    ReleaseFocus();
    if (c.mode == kGmChatModeTyping) SetMode(c, kGmChatModeClosed, c.tab);
}

// The check's hint label beside an edit (text id; kTextIdNone removes it).
void ShowHintLabel(FrameId edit, uint32_t textId) {
    // The old label goes first, because the new one takes the same child id.
    const FrameId old = FrameGetChild(edit, kHintLabel);
    if (old) FrameDestroy(old);
    if (textId == kTextIdNone) return;
    CodedString text = TextEncode(textId);
    const FrameId label = FrameCreate(edit, 0x120, kHintLabel, &CtlTextMlProc, reinterpret_cast<intptr_t>(&text), nullptr);
    // The label is positioned by PlaceHintLabel when the edit gets its layout message.
    if (label) FrameInvalidateLayout(edit);
}

// The label sits outside the edit at its corner that faces the middle of the screen.
void PlaceHintLabel(FrameId edit) {
    const FrameId label = FrameGetChild(edit, kHintLabel);
    if (!label) return;
    // The width is limited to 400 while the height is practically unlimited, so a long hint wraps
    // onto more lines.
    const FrameSize want = FrameCalcSize(label, FrameSize{kHintLabelWidth, 1.0e6f});
    const FrameRect r = FrameGetFrameRect(edit);
    const FrameSize screen = FrameGetScreenSize();
    const float w = r.x2 - r.x1, h = r.y2 - r.y1;
    // On a 1000 by 800 screen an edit from (100, 700) to (400, 730) has its centre at (250, 715).
    // It lies in the left half, so x is the edit's width, 300, and in the lower half, so the label
    // goes above it at -want.h.
    const float x = (r.x1 + r.x2) / 2 < screen.w / 2 ? w : -want.w;
    const float y = (r.y1 + r.y2) / 2 > screen.h / 2 ? -want.h : h;
    FrameSetRect(label, FramePoint{x, y}, want);
}

// A command that handles the line; 0 when the line goes to the server.
bool RunCommand(CGmChatFrame& c, const std::wstring& text) {
    std::wstring argument;
    const int32_t command = GmChatParseCommand(text.c_str(), &argument);
    const uint32_t privileged = MissionCliGetSessionFlag3() == 1;
    switch (command) {
    case kGmChatCmdDump:
        if (!privileged) return false;
        ChatLogDump();
        return true;
    case kGmChatCmdExamine:
        // Needs the session flag, a selected agent and no argument. With an argument the line is
        // left to the server.
        if (!privileged || !AgentViewGetSelected() || !argument.empty()) return false;
        FrameBroadcast(kMsgExamine, 0, 0);
        return true;
    case kGmChatCmdToggleExamine:
        if (!privileged) return false;
        FrameBroadcast(kMsgToggleExamine, 0, 0);
        return true;
    case kGmChatCmdWiki: UiUrlOpen(GmChatWikiUrl(argument).c_str()); return true;
    case kGmChatCmdReport: {
        const std::wstring name = EditText(c.name);
        // The report takes its name from the name edit, so it works only on the whisper tab with a
        // name present and no argument typed.
        if (!argument.empty() || c.tab != kGmChatTabWhisper || name.empty()) return false;
        // The record and the name it points to are locals of this case, so they are valid only
        // while the broadcast runs.
        struct {
            uint32_t zero;
            const wchar_t* name;
        } record{0, name.c_str()};
        FrameBroadcast(kMsgReport, reinterpret_cast<intptr_t>(&record), 0);
        return true;
    }
    case kGmChatCmdHelp: FrameBroadcast(kUiMsgHelpGuideOpen, 0, 0); return true;
    default: return false;
    }
}

void Send(CGmChatFrame& c) {
    // A text that failed the check stays in the edit, so the player can correct it.
    if (c.checkFlags) return;
    const std::wstring text = EditText(c.message);
    const std::wstring line = GmChatBuildLine(text.c_str(), c.tab, EditText(c.name).c_str());
    // The built line is tested as well as the raw text, so one without content is neither sent nor
    // put into the history, and the edit is left as it is.
    if (text.empty() || !GmChatLineHasContent(line)) return;
    // The typed line enters the history first: one that could not leave is recalled with Up.
    ChatHistoryAdd(text.c_str());
    bool handled = false, sent = false;
    if (text[0] == L'/') handled = RunCommand(c, text);
    if (!handled) {
        // Only a line starting with a slash carries a target, and only while an agent is selected;
        // ordinary chat is sent with 0.
        const uint32_t target = text[0] == L'/' && AgentViewGetSelected() ? AgentViewGetSelectedOrHovered() : 0;
        if (!c.sentOnce) PrSetNumber(kPrefChatTab, c.tab);
        sent = CommCliSendChat(line.c_str(), target) != 0;
        if (sent) c.sentOnce = 1;
    }
    // The first line ends the hint for good: the flag is cleared and the hint text is taken off
    // the edit.
    if (FirstChatHintActive()) {
        PrSetFlag(kPrefFirstChatHint, 0);
        FrameSend(c.message, 76, 0, 0);
    }
    // Sent or not, the edit is emptied.
    SetMessage(c, L"");
    ChatHistoryResetCursor();
    EndTyping(c);
}

void HistoryStep(CGmChatFrame& c, const wchar_t* text) {
    // Null means the history has no further line in that direction; the present text is then kept.
    if (!text) return;
    SetMessage(c, text);
}

void MessageKey(CGmChatFrame& c, const FrameKeyMsg& key) {
    switch (key.code) {
    case kKeyEsc:
        // Escape discards the unfinished message. Escape in the name edit keeps its text.
        SetMessage(c, L"");
        ChatHistoryResetCursor();
        EndTyping(c);
        return;
    case kKeyEnter:
    case kKeyPadEnter: Send(c); return;
    case kKeyTab: FrameSetFocus(c.name); return;
    case kKeyUp: HistoryStep(c, ChatHistoryOlder()); return;
    case kKeyDown: HistoryStep(c, ChatHistoryNewer()); return;
    case kKeyPageUp:
    // Scrolls the log while the focus stays in the edit, by handing it the same key record.
    case kKeyPageDown: FrameMsgSend(c.log, kFrameMsgKeyDown, reinterpret_cast<intptr_t>(&key), 0); return;
    default: break;
    }
    // The tab keys work here only with the modifier and in an empty edit, so they cannot wipe a
    // message that has been started.
    if ((key.modifiers & kModQuick) && EditText(c.message).empty()) SelectTabByKey(c, TabOfKey(key.code));
}

void NameKey(CGmChatFrame& c, const FrameKeyMsg& key) {
    switch (key.code) {
    case kKeyEsc: EndTyping(c); return;
    case kKeyEnter:
    case kKeyPadEnter:
        // Enter confirms the name and moves on to the message; with no name there is nothing to
        // confirm, so typing ends.
        if (EditText(c.name).empty())
            EndTyping(c);
        else
            FrameSetFocus(c.message);
        return;
    case kKeyTab: FrameSetFocus(c.message); return;
    default: break;
    }
    if ((key.modifiers & kModQuick) && EditText(c.name).empty()) SelectTabByKey(c, TabOfKey(key.code));
}

void InsertText(CGmChatFrame& c, const wchar_t* text) {
    if (!text) return;
    // The window is opened before the length test, so it opens even when the text is then refused.
    if (c.mode == kGmChatModeClosed) SetMode(c, kGmChatModeOpen, c.tab);
    const std::wstring now = EditText(c.message);
    // The whole text is appended at the end or not at all; a result over kGmChatMessageMax gives
    // an error line and leaves the edit as it was.
    if (now.size() + std::wcslen(text) > kGmChatMessageMax) {
        const CodedString error = TextEncode(kTextTooLong);
        if (error) CommCliShowMessage(kChannelError, error);
        return;
    }
    SetMessage(c, (now + text).c_str());
}

// The edit support lives with the chat log (both made by ChatCreate); without them (a view made
// before the chat units) nothing is saved or restored.
void SaveEdit(FrameId edit, uint32_t slot) {
    if (!ChatLogExists()) return;
    const std::wstring text = EditText(edit);
    // The focus is saved with the text, so that the next window can put the player back into the
    // same edit.
    ChatEditSaveState(slot, text.c_str(), FrameHasFocus(edit) ? 1 : 0);
}

void RestoreEdit(FrameId edit, uint32_t slot) {
    if (!ChatLogExists()) return;
    std::vector<wchar_t> text;
    uint32_t focused = 0;
    ChatEditGetState(slot, &text, &focused);
    // With no saved text nothing is restored, not even the focus, and the edit keeps what it has.
    if (text.empty() || !text[0]) return;
    // Makes sure of a terminator before the buffer is used as a string.
    text.push_back(L'\0');
    SetEditText(edit, text.data());
    if (focused) FrameSetFocus(edit);
}

void SetCandidates(CGmChatFrame& c) {
    std::vector<wchar_t> names;
    ChatGetCandidates(&names);
    // The last field is the length of the buffer in characters, not the number of names.
    const CtlAutoCompleteStrings list{names.empty() ? nullptr : names.data(), 0, uint32_t(names.size())};
    FrameSend(c.name, 82, reinterpret_cast<intptr_t>(&list), 0);
}

FrameId CreateButton(FrameId parent, uint32_t id, uint32_t textId, FrameProc proc) {
    return FrameCreate(parent, 0x8000, id, proc, reinterpret_cast<intptr_t>(TextEncode(textId)), nullptr);
}

// The order matters: the record is registered first, the edits get their saved text before the
// tabs are built, and SetMode comes after all the children exist because it sends to each of them.
void OnCreate(const FrameMsg* msg) {
    auto* c = new CGmChatFrame();
    c->frame = msg->frame;
    // Registered before the children are made, so that a message arriving during their creation
    // finds the record.
    Chats()[msg->frame] = c;
    *msg->instance = reinterpret_cast<uintptr_t>(c);
    c->state = FrameCreate(msg->frame, 0x10000, kGmChatChildState, &UiCtlBtnProc, 0, L"BtnStateSwitch");
    if (c->state) {
        // The button starts with the unset mode, so the first real mode counts as a change and
        // redraws it.
        FrameSetUserValue(c->state, kGmChatModeUnset);
        FramePushProc(c->state, &GmChatStateButtonProc, 0);
    }
    c->message = FrameCreate(msg->frame, 0x2020000, kGmChatChildMessage, &UiEditHostProc, 0, L"EditMessage");
    c->name = FrameCreate(msg->frame, 0x492E000, kGmChatChildName, &UiChatEditProc, 0, L"EditName");
    c->filters = FrameCreate(msg->frame, 0, kGmChatChildFilters, &GmChatFiltersProc, 0, L"Filters");
    c->log = FrameCreate(msg->frame, kFrameStyleHidden, kGmChatChildLog, &GmChatLogProc, 0, L"Log");
    if (c->log) FrameSetLayer(c->log, -1);
    FrameSetForm(msg->frame, L"GmChat");
    // Both edits get the same procedure; the window tells them apart by the sender of the
    // notification.
    for (FrameId edit : {c->message, c->name})
        if (edit) FramePushProc(edit, &GmChatEditProc, 0);
    FrameSend(c->name, 74, kGmChatNameMax + 1, 0);
    FrameSend(c->name, 76, reinterpret_cast<intptr_t>(TextEncode(kTextNameHint)), 0);
    RestoreEdit(c->message, kSlotMessage);
    RestoreEdit(c->name, kSlotName);
    // The last whispered name is only a fallback for when no saved name was restored.
    if (EditText(c->name).empty()) {
        const wchar_t* last = ChatGetLastWhisperName();
        if (last && *last) SetEditText(c->name, last);
    }
    BuildTabs(*c);
    FramePushProc(msg->frame, &UiCtlDlgProc, kUiDlgNoMoveNotice);
    // Reserves a level above the dialog procedure. SetMode later swaps the procedure at this level
    // and leaves the ones beneath untouched.
    c->modeLevel = FramePushProc(msg->frame, nullptr, 0);
    uint32_t mode = PrGetNumber(kPrefChatState);
    // An unusable saved value closes the window, unlike SetMode, which clamps to typing.
    if (mode > kGmChatModeTyping) mode = kGmChatModeClosed;
    uint32_t tab = PrGetNumber(kPrefChatTab);
    // A whisper tab without a name could not be used at once, so the window starts on tab 0
    // instead.
    if (tab == kGmChatTabWhisper && EditText(c->name).empty()) tab = 0;
    tab = GmChatTabOrFirstEnabled(tab, MissionCliIsObserving(), c->inGuild);
    ED_ASSERT(tab < kGmChatTabCount, kSource, 130);
    if (tab >= kGmChatTabCount) tab = 0;
    // A closed window would hide the first chat hint, so it starts in typing mode while that hint
    // is active.
    if (mode == kGmChatModeClosed && FirstChatHintActive()) mode = kGmChatModeTyping;
    SetMode(*c, mode, tab);
    SetCandidates(*c);
    // These must be the keys TabOfKey knows: a key added in only one of the two places either
    // selects nothing or is not caught outside the edits.
    for (uint32_t key : {uint32_t('1'), uint32_t('5'), uint32_t('2'), uint32_t('3'), uint32_t('4'), kKeyQuote})
        FrameHotKeyAdd(msg->frame, key, kFrameHotKeyShift);
    FrameHotKeyAdd(msg->frame, kActionSlash, kFrameHotKeyAnyMods);
    for (uint32_t code : {uint32_t(kUiChatCandidates), uint32_t(kUiGuildJoined), uint32_t(kUiGuildLeft),
                          uint32_t(kPrNotifyFlag), uint32_t(kUiMsgChatInsertText)})
        FrameSubscribe(msg->frame, code);
}

void OnDestroy(const FrameMsg* msg) {
    CGmChatFrame* c = ChatOf(msg->frame);
    if (!c) return;
    // The entry leaves the map before the record is deleted, so ChatOf cannot return a dangling
    // pointer.
    Chats().erase(msg->frame);
    delete c;
    *msg->instance = 0;
}

// Notifications of the children; the reply of the message edit's colour question.
intptr_t OnChildNotify(CGmChatFrame& c, const FrameNotifyRecord* rec) {
    if (!rec) return 0;
    if (rec->sender == c.message || rec->sender == c.name) {
        // The reply travels back as the result of FrameNotify in GmChatEditProc. The name edit
        // gets 0 and so keeps its own drawing.
        if (rec->code == kMsgEditColor && rec->sender == c.message) {
            const std::wstring text = EditText(c.message);
            return intptr_t(GmChatTypedTextColor(c.tab, c.checkFlags, text.c_str()));
        }
        if (rec->code == kMsgEditKey && rec->wparam) {
            const auto& key = *reinterpret_cast<const FrameKeyMsg*>(rec->wparam);
            if (rec->sender == c.message)
                MessageKey(c, key);
            else
                NameKey(c, key);
        } else if (rec->code == kCtlEditNotifyChanged) {
            // A longer or shorter name changes the room left for the message, so the capacity is
            // set before the text is checked again.
            if (rec->sender == c.name) SetCapacity(c);
            CheckText(c);
        } else if (rec->code == kFrameNotifyDestroying) {
            // The last moment at which the edit can still be asked for its text and focus.
            SaveEdit(rec->sender, rec->sender == c.message ? kSlotMessage : kSlotName);
        }
        return 0;
    }
    if (rec->sender == c.tabs && rec->code == 6) {
        const uint32_t tab = uint32_t(rec->wparam);
        ED_ASSERT(tab < kGmChatTabCount, kSource, 140);
        if (tab >= kGmChatTabCount) return 0;
        // A click on a tab keeps the mode; only the tab and the focus change.
        SetMode(c, c.mode, tab);
        FrameSetFocus(tab == kGmChatTabWhisper && EditText(c.name).empty() ? c.name : c.message);
        return 0;
    }
    if (rec->sender == c.state && rec->code == 6) {
        // The button toggles between closed and open; from typing mode it closes the window.
        SetMode(c, c.mode == kGmChatModeClosed ? kGmChatModeOpen : kGmChatModeClosed, c.tab);
        return 0;
    }
    if (rec->sender == c.log && rec->code == kGmChatLogNotifyWhisper)
        OpenWhisper(c, reinterpret_cast<const wchar_t*>(rec->wparam));
    return 0;
}

} // namespace

intptr_t GmChatProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame == 0) return 0;
    if (msg->code == kFrameMsgAttach) {
        OnCreate(msg);
        return 0;
    }
    CGmChatFrame* c = ChatOf(msg->frame);
    if (msg->code == kFrameMsgDetach) {
        OnDestroy(msg);
        return FrameDefaultProc(msg, wparam, lparam);
    }
    if (!c) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kGmChatMsgClose: SetMode(*c, kGmChatModeClosed, c->tab); return 0;
    case kGmChatMsgFocus:
        // The name edit comes first while it is shown and still empty. With neither edit shown, as
        // in a closed window, the focus does not move.
        if (FrameIsShown(c->name) && EditText(c->name).empty())
            FrameSetFocus(c->name);
        else if (FrameIsShown(c->message))
            FrameSetFocus(c->message);
        return 0;
    case kGmChatMsgIsClosed: return c->mode == kGmChatModeClosed ? 1 : 0;
    case kGmChatMsgOpen:
        // Acts on a closed window only, so a window in typing mode is not turned into an open one.
        if (c->mode == kGmChatModeClosed) SetMode(*c, kGmChatModeOpen, c->tab);
        return 0;
    case kGmChatMsgOpenTyping:
        if (c->mode == kGmChatModeClosed) SetMode(*c, kGmChatModeTyping, c->tab);
        return 0;
    case kGmChatMsgWhisper: OpenWhisper(*c, reinterpret_cast<const wchar_t*>(wparam)); return 0;
    case kFrameMsgKeyDown: {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (key && key->code == kActionSlash) {
            // Start a command: typing with "/" in the message edit.
            SetMode(*c, c->mode == kGmChatModeClosed ? kGmChatModeTyping : c->mode, c->tab);
            // Replaces whatever was in the edit, so the command always starts at the first
            // character.
            SetMessage(*c, L"/");
            FrameSetFocus(c->message);
        } else if (key) {
            SelectTabByKey(*c, TabOfKey(key->code));
        }
        return 0;
    }
    case kFrameMsgChildNotify: return OnChildNotify(*c, reinterpret_cast<const FrameNotifyRecord*>(wparam));
    default: break;
    }
    // The subscribed broadcasts are handled here and, unlike the messages in the switch, still go
    // on to the default procedure.
    if (msg->code == kUiChatCandidates) {
        SetCandidates(*c);
    } else if (msg->code == kUiGuildJoined || msg->code == kUiGuildLeft) {
        c->inGuild = msg->code == kUiGuildJoined ? 1 : 0;
        BuildTabs(*c);
    } else if (msg->code == kPrNotifyFlag) {
        const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
        // Only these flags cause a rebuild; a change to any other flag leaves the strip as it is.
        if (rec && (rec->index == 4 || (rec->index >= 7 && rec->index <= 10))) BuildTabs(*c);
    } else if (msg->code == kUiMsgChatInsertText) {
        InsertText(*c, reinterpret_cast<const wchar_t*>(wparam));
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmChatEditProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame && msg->code == 79 && wparam) {
        // The window's colour for the typed text (the tab's, or channel 3's for a command or a
        // refused character), else the edit's own drawing.
        const Color32 color = Color32(FrameNotify(msg->frame, kMsgEditColor, 0, 0));
        // A colour of 0 means the window has no opinion, and the message falls through to the
        // edit's own drawing.
        if (color) {
            UiSkinDrawText(msg->frame, reinterpret_cast<const FrameTextDrawRecord*>(wparam), color, 0, 0, 6);
            return 1;
        }
    }
    if (msg->frame && msg->code == kMsgEditHint) {
        ShowHintLabel(msg->frame, uint32_t(wparam));
        return 0;
    }
    // Placed on every layout, since the label's side depends on where the edit is; the message
    // then continues to the default procedure.
    if (msg->frame && msg->code == kFrameMsgLayout) PlaceHintLabel(msg->frame);
    if (msg->frame && msg->code == kFrameMsgKeyDown && wparam) {
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        const FrameId frame = msg->frame;
        // Enter, Escape and Tab belong to the window; other keys go on to the edit as well.
        FrameNotify(frame, kMsgEditKey, wparam, 0);
        // The window may act on the key in a way that destroys this edit, so the frame is tested
        // before it is used again.
        if (!FrameIsValid(frame)) return 0;
        // Up and Down are kept from the edit too, because the window has already used them for the
        // history. Page keys are not, although the window passes them to the log.
        if (key->code == kKeyEnter || key->code == kKeyPadEnter || key->code == kKeyEsc || key->code == kKeyTab ||
            key->code == kKeyUp || key->code == kKeyDown)
            return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmChatFiltersProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // The position in this table is also the position in kTexts and the button's child id, so the
    // two tables must be changed together.
    static const uint32_t kChannels[6] = {3, 9, 11, 12, 0, 6};
    static const uint32_t kTexts[6] = {718, 717, 720, 721, 27504, 716};
    if (msg->frame == 0) return 0;
    if (msg->code == kFrameMsgAttach) {
        // Toggle buttons, checked while their channel shows.
        const uint32_t observing = MissionCliIsObserving();
        for (uint32_t i = 0; i < 6; ++i) {
            const uint32_t text = i == 2 && observing ? 719 : kTexts[i];
            const FrameId button = CreateButton(msg->frame, i, text, &UiCtlBtnProc);
            // The stored flag means hidden while a checked button means shown, so the value is
            // inverted here and again when the button changes.
            if (button) FrameSend(button, 71, ChatLogIsChannelHidden(kChannels[i]) ? 0 : 1, 0);
        }
        return 0;
    }
    if (msg->code == kFrameMsgChildNotify) {
        const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        // Notification 7 is a button being checked and 8 one being unchecked.
        if (rec && rec->childId < 6 && (rec->code == 7 || rec->code == 8)) {
            const uint32_t flag = ChatLogChannelFlag(kChannels[rec->childId]);
            ED_ASSERT(flag != 0, kSource, 150);
            // Checked shows the channel, unchecked hides it.
            if (flag) PrSetFlag(flag, rec->code == 7 ? 0 : 1);
        }
        return 0;
    }
    if (msg->code == kFrameMsgLayout) {
        // Children stand in the row's own client space.
        if (const auto* l = reinterpret_cast<const FrameLayoutRecord*>(wparam)) {
            // Six equal columns: in a row 300 wide each is 50 wide, and button 4 starts at 200.
            const float w = l->clientWidth / 6.0f;
            for (uint32_t i = 0; i < 6; ++i)
                if (const FrameId b = FrameGetChild(msg->frame, i))
                    FrameSetRect(b, FramePoint{w * float(i), 0}, FrameSize{w, l->clientHeight});
        }
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

intptr_t GmChatStateButtonProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    // Pushed on the standard button: keeps the window's mode as the button's user value.
    if (msg->frame && msg->code == 81) {
        // Redraws only on a real change of mode.
        if (FrameGetUserValue(msg->frame) != wparam) {
            FrameSetUserValue(msg->frame, wparam);
            FrameInvalidate(msg->frame);
        }
        return 0;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// The tab strip: the UI's tab pages, one page per tab (page id = tab); the window's mode (79) only
// redraws it.
intptr_t GmChatTabsProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgTraits:
        // The strip builds on the page skin procedure, so the page messages the window sends pass
        // through the default call below to that base.
        if (auto* t = reinterpret_cast<FrameProcTraits*>(wparam)) *t->baseProc = &UiPageSkinProc;
        return 0;
    case 79:
        if (msg->frame) FrameInvalidate(msg->frame);
        return 0;
    default: break;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

// This and the two getters below give a neutral value for a frame that is not a chat window, so
// callers need no test of their own.
uint32_t GmChatGetMode(FrameId frame) {
    const CGmChatFrame* c = ChatOf(frame);
    return c ? c->mode : kGmChatModeUnset;
}
uint32_t GmChatGetTab(FrameId frame) {
    const CGmChatFrame* c = ChatOf(frame);
    return c ? c->tab : kGmChatTabNone;
}
uint32_t GmChatGetCheckFlags(FrameId frame) {
    const CGmChatFrame* c = ChatOf(frame);
    return c ? c->checkFlags : 0;
}
// Takes the same path as the window itself, including the writes to the preferences; an unknown
// frame is ignored.
void GmChatSetModeForTest(FrameId frame, uint32_t mode, uint32_t tab) {
    if (CGmChatFrame* c = ChatOf(frame)) SetMode(*c, mode, tab);
}
