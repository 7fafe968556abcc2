// GmChatLog: the chat log's frames (see GmChatLog.h).
#include "Ui/Social/GmChatLog.h"

#include "Base/rtl/Log.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Acct/AcctCliApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Const/ConstKey.h"
#include "Ui/Dialogs/DlgOptGeneral.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frames/FrInputApi.h"
#include "Os/OsTime.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/Social/GmChat.h"
#include "Ui/Social/GmSocialTest.h"
#include "Ui/UiMsg.h"

#include <map>

namespace {

constexpr uint32_t kChannelError = 7;
constexpr uint32_t kChannelObserved = 11;
constexpr uint32_t kChannelTrade = 13;
constexpr uint32_t kTextLabelKind0 = 75648;
constexpr uint32_t kTextLabelKind1 = 75647;
constexpr uint32_t kTextLineFormat = 1643;
constexpr uint32_t kTextLineFormatObserved = 1644;
constexpr uint32_t kTextLineFormatChannel1 = 36304;
constexpr uint32_t kTextNameWithTag = 2067;
constexpr uint32_t kTextStamp = 100270;
constexpr uint32_t kTextTradeMark = 57736;
constexpr uint32_t kTextLiteral = 8;
constexpr uint32_t kStampColor = 0xC8FFFFFFu;
constexpr uint32_t kFlagTimeStamps = 86;
constexpr uint32_t kLinkHover = 0xFFFF0000u;
constexpr uint32_t kViewStyle = 0x92080;
constexpr uint32_t kLineStyle = 0x8200;
constexpr uint32_t kLinkSender = 1;
constexpr uint32_t kKeyPageDown = 26, kKeyPageUp = 27;

struct CGmChatLogFrame;

struct CGmChatLine {
    CGmChatLogFrame* log = nullptr;
    FrameId frame = 0;
    uint32_t childId = 0;
    uint32_t channel = 3;
    uint32_t faded = 0;
    uint32_t empty = 0;
    uint64_t time = 0;
    std::wstring line;  // the line's coded text
    std::wstring coded; // what the text control was given (stamp and line)
    std::wstring shown;
    std::vector<GmChatTemplateLink> links;
};

struct CGmChatLogFrame {
    FrameId frame = 0;
    FrameId view = 0;
    FrameId list = 0;
    GmChatLogRing ring;
    uint32_t open = 0;
    std::wstring labels[2];
    CGmChatLine* rows[kGmChatLogRows] = {};
};

std::map<FrameId, CGmChatLine*>& Rows() {
    static std::map<FrameId, CGmChatLine*> rows;
    return rows;
}

CGmChatLine* RowOf(FrameId frame) {
    auto it = Rows().find(frame);
    return it == Rows().end() ? nullptr : it->second;
}

CGmChatLogFrame* LogOf(const FrameMsg* msg) { return reinterpret_cast<CGmChatLogFrame*>(*msg->instance); }

std::map<FrameId, CGmChatLogFrame*>& Logs() {
    static std::map<FrameId, CGmChatLogFrame*> logs;
    return logs;
}

uint32_t TemplateKind(const wchar_t* code) { return AcctCliTemplateKindOfCode(code); }

bool RowShouldShow(const CGmChatLogFrame& log, const CGmChatLine& row) {
    if (row.empty || ChatLogIsChannelHidden(row.channel)) return false;
    return log.open || !row.faded;
}

void ShowRow(CGmChatLogFrame& log, CGmChatLine& row) { CtlFrameListShowFrame(log.list, row.childId, RowShouldShow(log, row) ? 1 : 0); }

// The coded text of a row: the time stamp when they are on, the trade mark, then the line.
std::wstring RowCoded(const CGmChatLine& row) {
    std::wstring coded;
    if (PrGetFlag(kFlagTimeStamps)) {
        wchar_t color[16];
        std::swprintf(color, 16, L"%u", kStampColor);
        const CodedString clock = ConstTimeFormatClock(OsTimeGetClockStyle(), row.time);
        const CodedString stamp = TextEncodeParams(kTextStamp, uint32_t(kTextParamStr1), color,
                                                   uint32_t(kTextParamCoded1 + 1), clock ? clock : L"",
                                                   uint32_t(kTextParamEnd));
        if (stamp) coded = stamp;
        const CodedString blank = TextEncodeParams(kTextLiteral, uint32_t(kTextParamStr1), L" ", uint32_t(kTextParamEnd));
        if (blank) coded = TextConcat(coded.c_str(), blank);
    }
    if (row.channel == kChannelTrade) {
        const CodedString mark = coded.empty() ? TextEncode(kTextTradeMark) : TextAppend(coded.c_str(), kTextTradeMark);
        if (mark) coded = mark;
    }
    if (coded.empty()) return row.line;
    const CodedString all = TextConcat(coded.c_str(), row.line.c_str());
    return all ? all : row.line;
}

void SetRowText(CGmChatLine& row) {
    row.coded = RowCoded(row);
    row.empty = 0;
    row.links.clear();
    const uint32_t color = GmChatChannelColor(row.channel), link = GmChatChannelLinkColor(row.channel);
    FrameSend(row.frame, 77, reinterpret_cast<intptr_t>(&color), 0);
    FrameSend(row.frame, 74, reinterpret_cast<intptr_t>(&link), 0);
    FrameSend(row.frame, 81, reinterpret_cast<intptr_t>(row.coded.c_str()), 0);
}

void Rewrite(CGmChatLine& row, Array<wchar_t>* text) {
    const wchar_t* decoded = text && text->Count() ? text->Data() : L"";
    row.links.clear();
    static const std::wstring kNoLabels[2];
    const std::wstring* labels = row.log ? row.log->labels : kNoLabels;
    row.shown = GmChatLogRewrite(decoded, row.channel, labels, PrGetChatFilterLevel(), &TemplateKind, &row.links);
    if (text) CtlArraySetText(text, row.shown.c_str(), uint32_t(row.shown.size()));
    row.empty = row.shown.empty() ? 1 : 0;
    if (row.empty && row.log) ShowRow(*row.log, row);
}

void SenderClicked(CGmChatLine& row, uint32_t modifiers) {
    wchar_t name[64] = {};
    const CtlTextMlLinkQuery query{kLinkSender, 64};
    FrameSend(row.frame, 71, reinterpret_cast<intptr_t>(&query), reinterpret_cast<intptr_t>(name));
    if (!name[0] || !row.log) return;
    if (modifiers) {
        wchar_t base[kGmChatNameMax + 1] = {};
        ChatCopyBaseName(base, name, kGmChatNameMax + 1);
        const uint32_t player = CharCliFindPlayerByName(base);
        const uint32_t agent = player ? CharCliGetPlayerAgent(player) : 0;
        if (!agent) return;
        FrameSetFocus(0);
        AgentViewSetSelected(agent);
        return;
    }
    FrameNotify(row.log->frame, kGmChatLogNotifyWhisper, reinterpret_cast<intptr_t>(name), 0);
}

void TemplateClicked(const CGmChatLine& row, uint32_t link) {
    for (const GmChatTemplateLink& l : row.links) {
        if (l.link != link) continue;
        if (l.kind > 1) continue; // kinds come from the code check: 0 or 1
        std::vector<wchar_t> code(l.code.begin(), l.code.end());
        code.push_back(L'\0');
        UiMsgTempltCodeRecord record{};
        record.kind = l.kind;
        record.code.data = code.data();
        record.code.capacity = uint32_t(code.size());
        record.code.count = uint32_t(code.size());
        record.name = l.name.c_str();
        FrameBroadcast(kUiMsgTempltCode, reinterpret_cast<intptr_t>(&record), 0);
    }
}

// Pushed on each row's text control.
intptr_t LineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    CGmChatLine* row = RowOf(msg->frame);
    if (row && msg->code == kFrameMsgSelfNotify) {
        auto* rec = reinterpret_cast<FrameNotifyRecord*>(wparam);
        auto* result = reinterpret_cast<uint32_t*>(lparam);
        if (rec && rec->code == 8) {
            Rewrite(*row, reinterpret_cast<Array<wchar_t>*>(rec->lparam));
            if (result) *result = 1;
            return 0;
        }
        if (rec && rec->code == 7) {
            const uint32_t link = uint32_t(rec->wparam);
            if (link == kLinkSender)
                SenderClicked(*row, uint32_t(rec->lparam));
            else
                TemplateClicked(*row, link);
            if (result) *result = 1;
            return 0;
        }
    }
    if (row && msg->code == kFrameMsgNonclientMargins) {
        // Below each line a gap that suits the text language's script.
        const intptr_t result = FrameDefaultProc(msg, wparam, lparam);
        if (auto* m = reinterpret_cast<FrameMargins*>(lparam)) m->bottom = GmTextLineGap(TextGetLanguage());
        return result;
    }
    if (row && msg->code == kGmChatLineMsgSet) {
        const auto* record = reinterpret_cast<const GmChatLineRecord*>(wparam);
        if (!record || !record->coded) return 0;
        row->line = record->coded;
        row->channel = record->channel;
        row->time = (uint64_t(record->timeHigh) << 32) | record->timeLow;
        SetRowText(*row);
        return 0;
    }
    if (row && msg->code == kFrameMsgDetach) {
        if (row->log && row->childId < kGmChatLogRows && row->log->rows[row->childId] == row)
            row->log->rows[row->childId] = nullptr;
        Rows().erase(msg->frame);
        delete row;
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

void ScrollToEnd(const CGmChatLogFrame& log) {
    CtlScrollState s{};
    CtlViewGetVertScroll(log.view, &s);
    CtlViewSetVertScrollPos(log.view, s.last);
}

void AddLine(CGmChatLogFrame& log, uint32_t channel, const wchar_t* coded, uint64_t time, bool old) {
    if (channel == kChannelError || !coded) return;
    bool reused = false;
    const uint32_t id = log.ring.Next(&reused);
    CGmChatLine* row = reused ? log.rows[id] : nullptr;
    if (row) {
        if (log.open && FrameIsShown(row->frame)) {
            // The oldest row leaves the top: keep the lines in view where they are.
            CtlScrollState s{};
            CtlViewGetVertScroll(log.view, &s);
            if (int32_t(s.page) < s.last - s.first + 1) {
                const FrameRect r = FrameGetFrameRect(row->frame);
                CtlViewSetVertScrollPos(log.view, s.position - int32_t(r.y2 - r.y1));
            }
        }
        CtlFrameListMoveFrame(log.list, id, kCtlFrameListMoveEnd, 0);
    } else {
        const wchar_t* none = nullptr;
        const FrameId frame = CtlFrameListAddFrame(log.list, kLineStyle, id, &CtlTextMlProc, reinterpret_cast<intptr_t>(&none));
        if (!frame) return;
        row = new CGmChatLine();
        row->log = &log;
        row->frame = frame;
        row->childId = id;
        log.rows[id] = row;
        Rows()[frame] = row;
        FrameSend(frame, 76, reinterpret_cast<intptr_t>(&kLinkHover), 0);
        FrameSend(frame, 75, 24, 0);
        FrameSend(frame, 79, 24, 0);
        FrameSend(frame, 78, 1, 0);
        FramePushProc(frame, &LineProc, 0);
    }
    row->faded = old ? 1 : 0;
    const GmChatLineRecord record{coded, channel, uint32_t(time), uint32_t(time >> 32)};
    FrameSend(row->frame, kGmChatLineMsgSet, reinterpret_cast<intptr_t>(&record), 0);
    FrameSetAlpha(row->frame, old ? 0.0f : 1.0f);
    ShowRow(log, *row);
    if (!log.open) ScrollToEnd(log);
    FrameSetUserValue(row->frame, intptr_t(channel));
    FrameSetTimer(log.frame, id, kGmChatLogFadeDelay);
}

void AddNew(CGmChatLogFrame& log, uint32_t channel, const wchar_t* coded) { AddLine(log, channel, coded, TimeGetFileTime(), false); }

void SetOpen(CGmChatLogFrame& log, uint32_t open) {
    log.open = open ? 1 : 0;
    CtlViewShowScrollBars(log.view, log.open);
    FrameSetMouseFlags(log.view, log.open ? 17 : 0, log.open ? 0 : 17);
    for (CGmChatLine* row : log.rows) {
        if (!row) continue;
        if (log.open) FrameSetAlpha(row->frame, 1.0f);
        ShowRow(log, *row);
    }
}

void Refilter(CGmChatLogFrame& log) {
    for (CGmChatLine* row : log.rows) {
        if (!row) continue;
        const bool show = !row->empty && !ChatLogIsChannelHidden(row->channel);
        if (show) FrameSetAlpha(row->frame, 1.0f);
        CtlFrameListShowFrame(log.list, row->childId, show ? 1 : 0);
    }
}

void RestampAll(CGmChatLogFrame& log) {
    for (CGmChatLine* row : log.rows)
        if (row) SetRowText(*row);
}

void LabelDecoded(void* param, const wchar_t* text) {
    auto* slot = static_cast<std::wstring*>(param);
    *slot = text ? text : L"";
}

void RequestLabels(CGmChatLogFrame& log) {
    TextDecodeCancel(&LabelDecoded, &log.labels[0]);
    TextDecodeCancel(&LabelDecoded, &log.labels[1]);
    TextDecodeRequest(TextEncode(kTextLabelKind0), &LabelDecoded, &log.labels[0]);
    TextDecodeRequest(TextEncode(kTextLabelKind1), &LabelDecoded, &log.labels[1]);
}

void OnCreate(const FrameMsg* msg) {
    auto* log = new CGmChatLogFrame();
    log->frame = msg->frame;
    *msg->instance = reinterpret_cast<uintptr_t>(log);
    Logs()[msg->frame] = log;
    FrameSetMouseFlags(msg->frame, 0, 0xFFFFFFFFu);
    const CtlFrameDef content{0, &CtlFrameListProc, 0};
    log->view = FrameCreate(msg->frame, kViewStyle, 0, &UiViewSkinProc, reinterpret_cast<intptr_t>(&content), nullptr);
    log->list = log->view ? CtlViewGetContent(log->view) : 0;
    uint32_t cursor = 0, channel = 0;
    uint64_t time = 0;
    while (const wchar_t* line = ChatLogNextLine(&cursor, &channel, &time)) AddLine(*log, channel, line, time, true);
    RequestLabels(*log);
    for (uint32_t code : {uint32_t(kFrameMsgLanguage), uint32_t(kUiChatLine), uint32_t(kUiCharAgentLine),
                          uint32_t(kUiCharSenderLine), uint32_t(kUiCharPlayerLine), uint32_t(kPrNotifyFlag),
                          uint32_t(kDlgOptGenMsgChatFilter)})
        FrameSubscribe(msg->frame, code);
}

void OnDestroy(const FrameMsg* msg) {
    CGmChatLogFrame* log = LogOf(msg);
    if (!log) return;
    TextDecodeCancel(&LabelDecoded, &log->labels[0]);
    TextDecodeCancel(&LabelDecoded, &log->labels[1]);
    for (CGmChatLine* row : log->rows)
        if (row) row->log = nullptr;
    Logs().erase(msg->frame);
    delete log;
    *msg->instance = 0;
}

// The four add notifications.
void OnChatLine(CGmChatLogFrame& log, intptr_t wparam) {
    const auto* note = reinterpret_cast<const CommCliChatLine*>(wparam);
    if (note && note->text) AddNew(log, note->channel, note->text);
}

// A text the line takes as a coded text: none, empty, or a valid coded text (names and texts
// from the server arrive as they were sent).
bool CodedOrEmpty(const wchar_t* t) { return !t || !t[0] || TextIsValid(t); }

// The agent line's record as its senders lay it out (the character service, the view's NPC
// lines and dialogue entries): the pointers sit at their natural alignment.
struct AgentLineNote {
    uint32_t channel;
    const wchar_t* text;
    const wchar_t* name;
    uint32_t agent;
    uint32_t inner;
};

void OnAgentLine(CGmChatLogFrame& log, intptr_t wparam) {
    const auto* note = reinterpret_cast<const AgentLineNote*>(wparam);
    if (!note) return;
    const uint32_t channel = note->channel;
    const wchar_t* text = note->text;
    const wchar_t* name = note->name;
    // Both go into the line as coded texts; the service's short text comes from the server as
    // it was sent.
    if (!CodedOrEmpty(text) || !CodedOrEmpty(name)) {
        LogPrintfA(LogProblem, "GmChatLog: an agent's line whose text or name is no coded text is not logged\n");
        return;
    }
    const CodedString line = TextEncodeParams(kTextLineFormat, uint32_t(kTextParamCoded1), name ? name : L"",
                                              uint32_t(kTextParamCoded1 + 1), text ? text : L"", uint32_t(kTextParamEnd));
    if (line) AddNew(log, channel, line);
}

struct SenderNote {
    uint32_t channel;
    const wchar_t* text;
    const wchar_t* name;
    const wchar_t* tag;
};

void OnSenderLine(CGmChatLogFrame& log, intptr_t wparam) {
    const auto* note = reinterpret_cast<const SenderNote*>(wparam);
    if (!note) return;
    const wchar_t* name = note->name ? note->name : L"";
    const wchar_t* text = note->text ? note->text : L"";
    CodedString line = nullptr;
    if (note->tag && note->tag[0]) {
        const std::wstring tagged = TextEncodeParams(kTextNameWithTag, uint32_t(kTextParamStr1), name,
                                                     uint32_t(kTextParamStr1 + 1), note->tag, uint32_t(kTextParamEnd));
        line = TextEncodeParams(kTextLineFormat, uint32_t(kTextParamCoded1), tagged.c_str(), uint32_t(kTextParamCoded1 + 1),
                                text, uint32_t(kTextParamEnd));
    } else {
        line = TextEncodeParams(kTextLineFormat, uint32_t(kTextParamStr1), name, uint32_t(kTextParamCoded1 + 1), text,
                                uint32_t(kTextParamEnd));
    }
    if (line) AddNew(log, note->channel, line);
}

struct PlayerNote {
    uint32_t channel;
    const wchar_t* text;
    uint32_t player;
};

void OnPlayerLine(CGmChatLogFrame& log, intptr_t wparam) {
    const auto* note = reinterpret_cast<const PlayerNote*>(wparam);
    if (!note) return;
    uint32_t format = kTextLineFormat;
    if (note->channel == kChannelObserved && MissionCliIsObserving()) format = kTextLineFormatObserved;
    if (note->channel == 1) format = kTextLineFormatChannel1;
    const wchar_t* name = CharCliGetPlayerName(note->player);
    if (!CodedOrEmpty(note->text) || !CodedOrEmpty(name)) {
        LogPrintfA(LogProblem, "GmChatLog: a player's line whose text or name is no coded text is not logged\n");
        return;
    }
    const CodedString line = TextEncodeParams(format, uint32_t(kTextParamCoded1), name ? name : L"",
                                              uint32_t(kTextParamCoded1 + 1), note->text ? note->text : L"",
                                              uint32_t(kTextParamEnd));
    if (line) AddNew(log, note->channel, line);
}

void OnTimer(CGmChatLogFrame& log, const FrameTimerRecord* timer) {
    if (!timer || timer->id >= kGmChatLogRows) return;
    FrameKillTimer(log.frame, timer->id);
    CGmChatLine* row = log.rows[timer->id];
    if (!row) return;
    row->faded = 1;
    if (!log.open) FrameFadeAlpha(row->frame, 0, 1.0f, 0.0f, kGmChatLogFadeSeconds);
}

void OnViewLayout(CGmChatLogFrame& log, const CtlViewLayoutChange* change) {
    if (!change) return;
    const CtlScrollState& s = change->oldVert;
    if (s.page == 0 || s.position >= s.last - int32_t(s.page) + 1) ScrollToEnd(log);
}

} // namespace

intptr_t GmChatLogProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    if (msg->frame == 0) return 0;
    switch (msg->code) {
    case kFrameMsgAttach: OnCreate(msg); return 0;
    case kFrameMsgDetach: OnDestroy(msg); return 0;
    default: break;
    }
    CGmChatLogFrame* log = LogOf(msg);
    if (!log) return FrameDefaultProc(msg, wparam, lparam);
    switch (msg->code) {
    case kFrameMsgTimer: OnTimer(*log, reinterpret_cast<const FrameTimerRecord*>(wparam)); return 0;
    case kFrameMsgLanguage:
        RequestLabels(*log);
        // The lines' gaps follow the language: every line is laid out again.
        for (CGmChatLine* row : log->rows)
            if (row) FrameInvalidateSize(row->frame);
        break;
    case kFrameMsgChildNotify: {
        const auto* rec = reinterpret_cast<const FrameNotifyRecord*>(wparam);
        if (rec && rec->sender == log->view && rec->code == kCtlViewNotifyLayout)
            OnViewLayout(*log, reinterpret_cast<const CtlViewLayoutChange*>(rec->wparam));
        return 0;
    }
    case kGmChatLogMsgOpen: SetOpen(*log, uint32_t(wparam)); return 0;
    case kFrameMsgKeyDown: {
        // Page Up and Page Down of the message edit scroll the log by a page.
        const auto* key = reinterpret_cast<const FrameKeyMsg*>(wparam);
        if (key && (key->code == kKeyPageUp || key->code == kKeyPageDown)) {
            CtlScrollState s{};
            CtlViewGetVertScroll(log->view, &s);
            const int32_t page = int32_t(s.page);
            CtlViewSetVertScrollPos(log->view, s.position + (key->code == kKeyPageDown ? page : -page));
            return 0;
        }
        break;
    }
    default: break;
    }
    if (msg->code == kUiChatLine) OnChatLine(*log, wparam);
    else if (msg->code == kUiCharAgentLine) OnAgentLine(*log, wparam);
    else if (msg->code == kUiCharSenderLine) OnSenderLine(*log, wparam);
    else if (msg->code == kUiCharPlayerLine) OnPlayerLine(*log, wparam);
    else if (msg->code == kDlgOptGenMsgChatFilter) {
        for (CGmChatLine* row : log->rows)
            if (row) FrameSend(row->frame, 70, 0, 0);
    } else if (msg->code == kPrNotifyFlag) {
        const auto* rec = reinterpret_cast<const PrNotifyRecord*>(wparam);
        if (rec && rec->index >= 4 && rec->index <= 10) Refilter(*log);
        if (rec && rec->index == kFlagTimeStamps) RestampAll(*log);
    }
    return FrameDefaultProc(msg, wparam, lparam);
}

FrameId GmChatLogGetRow(FrameId log, uint32_t childId) {
    auto it = Logs().find(log);
    if (it == Logs().end() || childId >= kGmChatLogRows || !it->second->rows[childId]) return 0;
    return it->second->rows[childId]->frame;
}

uint32_t GmChatLogRowCount(FrameId log) {
    auto it = Logs().find(log);
    return it == Logs().end() ? 0 : it->second->ring.RowCount();
}

FrameId GmChatLogGetView(FrameId log) {
    auto it = Logs().find(log);
    return it == Logs().end() ? 0 : it->second->view;
}

std::wstring GmChatLogRowText(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? r->shown : std::wstring();
}
uint32_t GmChatLogRowChannel(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? r->channel : kChatChannelNone;
}
uint64_t GmChatLogRowTime(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? r->time : 0;
}
uint32_t GmChatLogRowFaded(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? r->faded : 0;
}
std::wstring GmChatLogRowCoded(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? r->coded : std::wstring();
}
const std::vector<GmChatTemplateLink>* GmChatLogRowLinks(FrameId row) {
    const CGmChatLine* r = RowOf(row);
    return r ? &r->links : nullptr;
}
