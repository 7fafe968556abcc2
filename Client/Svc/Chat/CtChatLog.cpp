// CtChatLog: the 512-line chat log, the account server's whispers, communication results and
// stored-message notices (connection events 45, 46, 48 and 50), and the dumps of the log.
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Core/PrApi.h"
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/CommCliApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcNeighbour.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Client/Svc/Trade/TrdCliApi.h"
#include "Evt/EvtApi.h"
#include "In/InInstall.h"
#include "Net/Gc/GcEvents.h"
#include "Net/Gc/GcLogin.h"
#include "Net/Gc/GcOps.h"
#include "Os/OsPath.h"
#include "Text/TextApi.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

// Stores chat-window lines in a ring, turns connection events into whispers and notices, and
// writes the log out as text. An arriving whisper is checked and filtered, then either shown at
// once or held back until the log is marked ready, when the queue is shown in arrival order.
// Showing one applies the stranger preference, updates the sender table and notes the name for the
// edit line. A dump collects the lines of visible channels, has them decoded, and saves the file
// from the decoder's callback. The event handler is registered only while the log exists.
constexpr uint32_t kConnectionEvent = 35;
constexpr uint32_t kChannelError = 7;
constexpr uint32_t kChannelNotice = 10;
constexpr uint32_t kChannelWhisper = 14;
constexpr uint32_t kChannelLast = 14;
// Three minutes without a whisper, after which a sender counts as new and the sound plays again.
constexpr uint32_t kSenderQuietMs = 180000;
constexpr uint32_t kWhisperSoundFile = 152357;
constexpr uint32_t kWhisperSoundFlags = 0x40;
constexpr uint32_t kFlagIgnoreStrangers = 85;
// File numbers run from 1 to 999, as many as three digits allow; 0 is not handed out.
constexpr uint32_t kDumpNumbers = 1000;

struct Line {
    uint32_t channel;
    uint64_t time;
    std::unique_ptr<wchar_t[]> text;
};

struct Sender {
    std::wstring name;
    uint32_t time;
};

struct Whisper {
    uint32_t value;
    wchar_t name[kChatNameUnits];
    std::wstring text;
};

// writeIndex is the slot the next line takes, which is also the oldest line once the ring is full.
struct ChatLog {
    uint32_t writeIndex = 0;
    uint32_t ready = 0;
    std::unique_ptr<Line> lines[kChatLogLines];
    // The whisper senders: by name, and in order of their last whisper (oldest first).
    std::list<Sender> senders;
    // Holds iterators into senders, so an entry must leave both containers together.
    std::unordered_map<std::wstring, std::list<Sender>::iterator> byName;
};

std::unique_ptr<ChatLog>& Log() {
    static std::unique_ptr<ChatLog> s;
    return s;
}
std::vector<Whisper>& Pending() {
    static std::vector<Whisper> s;
    return s;
}
std::wstring& UserDir() {
    static std::wstring s;
    return s;
}

void AskNewToken() { GcLogin(nullptr, nullptr, nullptr, nullptr); }
ChatReloginProc s_relogin = &AskNewToken;

void Show(uint32_t channel, const wchar_t* coded) {
    // TextEncodeParams results come here directly. A null one is dropped quietly, where
    // CommCliShowMessage would log it as a problem.
    if (coded) CommCliShowMessage(channel, coded);
}

// With the preference flag off everyone passes. With it on, the sender must be a member of the
// player's party or a friend entry of list type 1 or 3; type 4 passes only while that name is the
// trade partner.
bool SenderAllowed(const wchar_t* name) {
    if (!PrGetFlag(kFlagIgnoreStrangers)) return true;
    if (const uint32_t player = CharCliFindPlayerByName(name)) {
        uint32_t index = 0;
        if (PartyCliFindPlayerMember(0, player, &index)) return true;
    }
    if (const FriendEntry* f = FriendFindByCharacterName(name)) {
        if (f->listType == 1 || f->listType == 3) return true;
        if (f->listType == 4 && TradeCliIsPartnerName(name)) return true;
    }
    return false;
}

void NoteWhisperSender(const wchar_t* name) {
    ChatLog* log = Log().get();
    if (!log) return;
    const uint32_t now = TimeGetMs();
    // The front has the oldest time because each whisper moves its sender to the end, so the loop
    // can stop at the first recent one. Unsigned subtraction survives the millisecond counter
    // wrapping: time 4294960000 and now 1000 give 8296, still recent.
    while (!log->senders.empty() && uint32_t(now - log->senders.front().time) >= kSenderQuietMs) {
        // The map entry goes first, since its key is read from the list node that the next line
        // frees.
        log->byName.erase(log->senders.front().name);
        log->senders.pop_front();
    }
    auto it = log->byName.find(name);
    if (it == log->byName.end()) {
        // A full table costs a new sender only the sound and the entry; ShowWhisper still shows
        // the line.
        if (log->senders.size() >= kChatLogMaxSenders) {
            SvcLogDropped("ChatLogNoteWhisperSender", uint32_t(log->senders.size()), "whisper-sender table full");
            return;
        }
        log->senders.push_back({name, now});
        it = log->byName.emplace(name, std::prev(log->senders.end())).first;
        // Reached only for a name not in the table. Whispers at 0 s and 100 s sound once; the next
        // at 290 s comes 190 s after the last, so the entry has expired and the sound plays again.
        wchar_t packed[kFilePackedNameSize];
        FileIdToName(kWhisperSoundFile, packed);
        SvcN().SndPlay(packed, kWhisperSoundFlags);
    }
    it->second->time = now;
    // Splicing relinks the node without copying it, so the iterator stored in byName stays valid.
    log->senders.splice(log->senders.end(), log->senders, it->second);
}

void ShowWhisper(const Whisper& w) {
    // The check runs when the whisper is shown, so a held-back one is judged by the party, friend
    // and trade state at release.
    if (!SenderAllowed(w.name)) return;
    NoteWhisperSender(w.name);
    ChatNoteWhisperName(w.name);
    Show(kChannelWhisper, TextEncodeParams(1645, kTextParamStr1, w.name, kTextParamStr1 + 1, w.text.c_str(), 0));
}

// Event 45: {u32 value, name of 20 units, text with its terminator}.
void OnWhisper(const uint8_t* p, uint32_t size) {
    constexpr uint32_t kHead = 4 + 2 * kChatNameUnits;
    // The head is 44 bytes, so the smallest record is 46 with just a terminator. A 50-byte record
    // carries three text units; an odd remainder is refused.
    if (size < kHead + 2 || (size - kHead) % 2) {
        SvcLogDropped("ChatLogWhisper", size, "whisper record of a wrong size");
        return;
    }
    const uint32_t units = (size - kHead) / 2;
    std::vector<wchar_t> text(units + 1, 0);
    std::memcpy(text.data(), p + kHead, 2 * units);
    // The search covers only the received units. The extra zero at the end of the buffer must not
    // pass for a terminator the sender left out.
    if (std::find(text.begin(), text.begin() + units, wchar_t(0)) == text.begin() + units) {
        SvcLogDropped("ChatLogWhisper", size, "whisper text without its terminator");
        return;
    }
    Whisper w{};
    std::memcpy(&w.value, p, 4);
    // The name field may fill all 20 units without a terminator; the 21st unit provides one.
    wchar_t name[kChatNameUnits + 1] = {};
    std::memcpy(name, p + 4, 2 * kChatNameUnits);
    // The filter edits in place, so it gets a copy of the name. Its result only decides whether
    // the whisper is dropped, while the unfiltered name is kept for the friend and party lookups.
    // The message text is kept as filtered.
    wchar_t filtered[kChatNameUnits + 1];
    std::memcpy(filtered, name, sizeof filtered);
    const uint32_t level = PrGetChatFilterLevel();
    ChatFilterApply(filtered, level);
    ChatFilterApply(text.data(), level);
    if (!filtered[0] || !text[0]) return;
    SvcCopyText(w.name, kChatNameUnits, name);
    w.text = text.data();
    ChatLog* log = Log().get();
    if (log && log->ready) {
        ShowWhisper(w);
        return;
    }
    std::vector<Whisper>& pending = Pending();
    // At the limit the newest whisper is dropped and those already waiting stay.
    if (pending.size() >= kChatLogMaxPendingWhispers) {
        SvcLogDropped("ChatLogWhisper", uint32_t(pending.size()), "too many whispers held back");
        return;
    }
    pending.push_back(std::move(w));
}

void ShowResult(uint32_t code, uint32_t value, const wchar_t* name, const wchar_t* text) {
    const uint32_t t = CommText(code);
    if (!t) return;
    // Code 118 gives two notices: this one with the name, then its own text from the table.
    if (code == 118) Show(kChannelNotice, TextEncodeParams(1917, kTextParamStr1, name, 0));
    if (code == 118 || code == 2) ChatNoteWhisperName(name);
    // Code 123 triggers the login call in place of a notice. It still needs its row in CommText,
    // because a code without a text id returns above.
    if (code == 123) {
        if (s_relogin) s_relogin();
        return;
    }
    Show(kChannelNotice, TextEncodeParams(t, kTextParamNum1, value, kTextParamStr1, name, kTextParamStr1 + 1, text, 0));
}

void OnResult(const uint8_t* p, uint32_t size) {
    if (size < sizeof(GcPairTexts)) {
        SvcLogDropped("ChatLogResult", size, "result record too short");
        return;
    }
    GcPairTexts r;
    std::memcpy(&r, p, sizeof r);
    // The texts come from the network, so the last unit of each is forced to zero before they are
    // used as strings.
    r.firstText[511] = 0;
    r.secondText[511] = 0;
    ShowResult(r.first, r.second, r.firstText, r.secondText);
}

void OnStoredMessage(const uint8_t* p, uint32_t size) {
    if (size < 16) {
        SvcLogDropped("ChatLogStoredMessage", size, "key too short");
        return;
    }
    GcAccountNotice notice{};
    // A key that matches no notice shows nothing.
    if (!GcFindAccountNotice(p, &notice)) return;
    notice.name[kChatNameUnits - 1] = 0;
    Show(kChannelNotice, TextEncodeParams(1891, kTextParamStr1, notice.name, 0));
}

void OnStoredCount(const uint8_t* p, uint32_t size) {
    if (size < 4) {
        SvcLogDropped("ChatLogStoredCount", size, "count record too short");
        return;
    }
    uint32_t count;
    std::memcpy(&count, p, 4);
    Show(kChannelNotice, TextEncodeParams(1892, kTextParamNum1, count, 0));
    // A count of 29 gives one notice, 30 gives two.
    if (count >= 30) Show(kChannelNotice, TextEncode(1926));
}

void DumpDecoded(void*, const wchar_t* text) { ChatLogSaveDump(text); }

} // namespace

void ChatUserPath(wchar_t* out, uint32_t size, const wchar_t* name) {
    wchar_t folder[kPathMax];
    // A folder set through ChatTestSetUserDir takes precedence over the installed user data
    // folder.
    if (!UserDir().empty())
        SvcCopyText(folder, kPathMax, UserDir().c_str());
    else
        InGetUserDataDir(folder, kPathMax);
    PathCombine(out, folder, name, size);
}

void ChatTestSetUserDir(const wchar_t* folder) { UserDir() = folder ? folder : L""; }
void ChatTestSetRelogin(ChatReloginProc proc) { s_relogin = proc ? proc : &AskNewToken; }

void ChatLogCreate() {
    if (Log()) return;
    Log().reset(new ChatLog());
    EvtHandlerRegister(kConnectionEvent, &ChatLogOnConnectionEvent, 0);
}

void ChatLogDestroy() {
    // Held-back whispers live outside the log object, so they are cleared even when no log exists.
    Pending().clear();
    Pending().shrink_to_fit();
    if (!Log()) return;
    EvtHandlerUnregister(kConnectionEvent, &ChatLogOnConnectionEvent);
    Log().reset();
}

int ChatLogExists() { return Log() ? 1 : 0; }

void ChatLogAddLine(const wchar_t* coded, uint32_t channel) {
    ChatLog* log = Log().get();
    if (!log || !coded || channel == kChannelError) return;
    const size_t n = std::wcslen(coded);
    std::unique_ptr<Line> line(new Line{channel, TimeGetFileTime(), std::unique_ptr<wchar_t[]>(new wchar_t[n + 1])});
    std::memcpy(line->text.get(), coded, (n + 1) * sizeof(wchar_t));
    // Moving the new line in frees the one written 512 lines earlier.
    log->lines[log->writeIndex] = std::move(line);
    log->writeIndex = (log->writeIndex + 1) % kChatLogLines;
}

const wchar_t* ChatLogNextLine(uint32_t* cursor, uint32_t* channel, uint64_t* time) {
    ChatLog* log = Log().get();
    if (!log || !cursor) return nullptr;
    while (*cursor < kChatLogLines) {
        // The cursor counts from the write index. With three lines stored, cursors 0 to 508 meet
        // empty slots and 509 to 511 reach slots 0, 1 and 2. Adding a line during a walk shifts
        // this start by one and makes the walk skip a line.
        const Line* line = log->lines[(*cursor + log->writeIndex) % kChatLogLines].get();
        ++*cursor;
        if (line) {
            if (channel) *channel = line->channel;
            if (time) *time = line->time;
            return line->text.get();
        }
    }
    if (channel) *channel = kChatChannelNone;
    if (time) *time = 0;
    return nullptr;
}

uint32_t ChatLogChannelFlag(uint32_t channel) {
    switch (channel) {
    case 0: return 4;
    case 1: return 9;
    case 3: return 8;
    case 6: return 6;
    case 9: return 7;
    case 11: return 9;
    case 12: return 10;
    default: return 0; // channels above 14 come from servers: no flag, never an assertion
    }
}

uint32_t ChatLogIsChannelHidden(uint32_t channel) {
    const uint32_t flag = ChatLogChannelFlag(channel);
    // A channel without a flag cannot be hidden.
    return flag ? PrGetFlag(flag) : 0;
}

void ChatLogSetReady(uint32_t ready) {
    ChatLog* log = Log().get();
    if (log) log->ready = ready;
    if (!ready) return;
    std::vector<Whisper> pending;
    // The queue is emptied before anything is shown, so a whisper queued meanwhile does not change
    // the vector being walked.
    pending.swap(Pending());
    for (const Whisper& w : pending) ShowWhisper(w);
}

uint32_t ChatLogPendingWhisperCount() { return uint32_t(Pending().size()); }

void ChatLogOnConnectionEvent(const EvtMessage* msg, const void* payload) {
    // This size test also keeps the subtraction below from wrapping for a short message.
    if (!msg || !payload || msg->size < sizeof(GcPostedHeader)) return;
    GcPostedHeader h;
    std::memcpy(&h, payload, sizeof h);
    const uint8_t* p = static_cast<const uint8_t*>(payload) + sizeof h;
    const uint32_t size = msg->size - uint32_t(sizeof h);
    switch (h.code) {
    case kGcEventTextLine: OnWhisper(p, size); break;
    case kGcEventPairTexts: OnResult(p, size); break;
    case kGcEventNewNotice: OnStoredMessage(p, size); break;
    case kGcEventNoticesDone: OnStoredCount(p, size); break;
    default: break;
    }
}

void ChatLogDump() {
    if (!Log()) return;
    Array<wchar_t> buffer;
    uint32_t cursor = 0, channel = 0;
    uint64_t time = 0;
    while (const wchar_t* line = ChatLogNextLine(&cursor, &channel, &time)) {
        if (ChatLogIsChannelHidden(channel)) continue;
        TextBufferConcat(buffer, line);
        TextBufferAppend(buffer, 2);
        TextBufferAppend(buffer, 2);
    }
    // When every line is hidden the buffer stays empty and no decode is requested, so no file is
    // made.
    if (buffer.Count() && buffer.Data()[0]) TextDecodeRequest(buffer.Data(), &DumpDecoded, nullptr);
}

uint32_t ChatLogDumpFileName(wchar_t* path, uint32_t size) {
    wchar_t folder[kPathMax];
    ChatUserPath(folder, kPathMax, L"ChatDumps");
    if (PathCreateDirectory(folder, kPathDirParents) != 0) return 1;
    wchar_t pattern[kPathMax];
    PathCombine(pattern, folder, L"hv???.txt", kPathMax);
    Array<PathFindRecord> found;
    PathFindFiles(found, pattern, kPathFindFiles);
    std::vector<bool> used(kDumpNumbers, false);
    // Zero serves below as the mark for "no number found", so it is taken out of the choice.
    used[0] = true;
    uint32_t largest = 0;
    for (uint32_t i = 0; i < found.Count(); ++i) {
        const wchar_t* file = PathFindFileName(found.Data()[i].path);
        const wchar_t* ext = PathFindExtension(file);
        // The three characters before the extension are the number: "007" in "hv007.txt". A
        // shorter name would put the read before its start.
        if (!ext || ext - file < 3) continue;
        const uint32_t n = StrToUIntW(ext - 3, nullptr, 10);
        if (n < kDumpNumbers) {
            used[n] = true;
            if (n > largest) largest = n;
        }
    }
    // Numbers continue after the largest, leaving gaps alone: with 001 and 007 present the next is
    // 008. Only once 999 exists is the lowest gap used.
    uint32_t number = largest + 1;
    if (number >= kDumpNumbers) {
        number = 0;
        for (uint32_t n = 1; n < kDumpNumbers && !number; ++n)
            if (!used[n]) number = n;
        if (!number) return 2;
    }
    wchar_t name[16];
    std::swprintf(name, 16, L"hv%03u.txt", number);
    PathCombine(path, folder, name, size);
    return 0;
}

void ChatLogSaveDump(const wchar_t* text) {
    // A decode whose strings could not be had gives an empty text: nothing to write.
    if (!text || !text[0]) {
        LogPrintfA(LogInfo, "Chat dump: the decoded text is empty; nothing written.");
        return;
    }
    wchar_t path[kPathMax];
    const uint32_t choice = ChatLogDumpFileName(path, kPathMax);
    // No path was written in this case, so the notice names the folder instead.
    if (choice == 2) {
        wchar_t folder[kPathMax];
        ChatUserPath(folder, kPathMax, L"ChatDumps");
        Show(kChannelNotice, TextEncodeParams(37651, kTextParamStr1, folder, 0));
        return;
    }
    if (choice != 0) return;
    std::vector<wchar_t> out;
    for (const wchar_t* p = text; *p; ++p) {
        // The text "a", line feed, "b" is written as a, 13, 10, b.
        if (*p == 10) out.push_back(13);
        out.push_back(*p);
    }
    int error = 0;
    HFile file = FileOpen(path, 2, &error);
    if (file == HFile::None) return;
    const int written = FileWriteAll(file, out.data(), uint32_t(out.size() * sizeof(wchar_t)));
    const int finished = FileFinishWrites(file);
    // The handle is closed before the results are looked at, so a failed write does not leak it.
    HandleClose(file);
    if (!written || !finished) {
        LogPrintfW(LogProblem, L"Chat dump: %ls could not be written.", path);
        return;
    }
    Show(kChannelNotice, TextEncodeParams(37650, kTextParamStr1, path, 0));
}
