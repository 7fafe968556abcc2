// CommCli: the communication service's history, sender, forwarder, chat-window entry and the
// result-code texts, with its game-protocol tables (out 106, in 265).
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcLinks.h"

#include "Base/rtl/Log.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcOps.h"
#include "Text/TextApi.h"

#include <cstring>
#include <memory>

namespace {

// Sends the player's chat lines to the game server and keeps each sent line in a ring of slots, so
// that a later incoming message naming a slot can have that line passed on. The same unit checks
// and broadcasts lines for the chat windows and maps result codes to text ids. A static object
// hooks the message tables and the history reset into the service layer during static
// initialization.
struct History {
    std::unique_ptr<wchar_t[]> lines[kCommCliHistoryLines];
    uint32_t index = 0;
};
History& H() {
    static History s_history;
    return s_history;
}

CommCliForwardProc s_forward = nullptr;

struct Out106 {
    uint32_t code;
    uint32_t agent;
    wchar_t text[kCommCliChatUnits];
};
// 4 + 4 + 138 * 2 = 284, which holds only where wchar_t is two bytes wide.
static_assert(sizeof(Out106) == 284, "message 106 record is 284 bytes");

const uint32_t kOut106[] = {106, MsgFieldWord(kMsgFieldU32, 0, 1), MsgString(kCommCliChatUnits)};
const MsgOutDef kOutRows[] = {{kOut106, 3}};

// The record starts with its 4-byte message number, so the index sits at offset 4. It goes on
// unchecked because CommCliForwardLine does the range test.
int On265(const void* record, void*) {
    uint32_t index;
    std::memcpy(&index, static_cast<const uint8_t*>(record) + 4, 4);
    CommCliForwardLine(index);
    return 1;
}
const uint32_t kIn265[] = {265, kMsgU32};
const MsgInDef kInRows[] = {{kIn265, 2, &On265}};

struct Register {
    Register() {
        SvcRegisterUnit({0, nullptr, nullptr, kOutRows, 1, kInRows, 1});
        SvcLinksGet().commHistoryReset = &CommCliClearHistory;
    }
};
const Register s_register;

} // namespace

int CommCliSendChat(const wchar_t* text, uint32_t agentId) {
    if (!text) text = L"";
    Out106 record{};
    record.code = 106;
    record.agent = agentId;
    SvcCopyText(record.text, kCommCliChatUnits, text);
    // A failed send returns before the history is touched, so the write index advances only for
    // lines that went out.
    if (!SvcSend(sizeof record, &record)) return 0;
    History& h = H();
    const size_t n = std::wcslen(text);
    std::unique_ptr<wchar_t[]> copy(new wchar_t[n + 1]);
    std::memcpy(copy.get(), text, (n + 1) * sizeof(wchar_t));
    h.lines[h.index] = std::move(copy);
    h.index = (h.index + 1) % kCommCliHistoryLines;
    return 1;
}

void CommCliForwardLine(uint32_t index) {
    if (index >= kCommCliHistoryLines) return;
    const wchar_t* line = H().lines[index].get();
    if (!line) return;
    if (s_forward)
        s_forward(line);
    else
        GcSendStoredText(line);
}

void CommCliShowMessage(uint32_t channel, const wchar_t* coded) {
    if (!coded || !TextIsValid(coded)) {
        LogPrintfA(LogProblem, "CommCli: channel %u: the line is not a valid coded text", channel);
        return;
    }
    const wchar_t* resolved = TextResolveParams(coded, 13, 15, &SvcLinksResolvePlayerName);
    CommCliChatLine note{channel, resolved};
    // The note lives on this stack frame, so a receiver must not keep its address past the
    // broadcast.
    FrameBroadcast(kUiChatLine, reinterpret_cast<intptr_t>(&note), 0);
}

uint32_t CommText(uint32_t code) {
    static const uint32_t kTable[][2] = {
        {2, 1646},   {23, 501},   {36, 499},  {37, 500},  {44, 1268},  {52, 1922},  {53, 1920},
        {54, 1921},  {55, 1918},  {65, 1924}, {91, 502},  {117, 1919}, {118, 1646}, {123, 1294},
    };
    for (const auto& row : kTable)
        if (row[0] == code) return row[1];
    return 0;
}

void CommCliFreeHistory() {
    for (auto& line : H().lines) line.reset();
}

void CommCliClearHistory() {
    H().index = 0;
    CommCliFreeHistory();
}

const wchar_t* CommCliHistoryLine(uint32_t index) {
    return index < kCommCliHistoryLines ? H().lines[index].get() : nullptr;
}
uint32_t CommCliHistoryIndex() { return H().index; }
void CommCliTestSetForward(CommCliForwardProc proc) { s_forward = proc; }
