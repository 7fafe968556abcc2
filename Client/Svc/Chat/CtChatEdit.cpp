// CtChatEdit: the chat edit line's support: input history with browsing, two saved edit
// states, recent whisper partners, the whisper-target candidates and ChatCopyBaseName.
#include "Client/Svc/Chat/CtApi.h"
#include "Client/Svc/SvcTest.h"

#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Guild/GuCliApi.h"
#include "Client/Svc/Mission/MsCliApi.h"
#include "Client/Svc/Party/PyCliApi.h"
#include "Ed/EdError.h"
#include "Evt/EvtApi.h"
#include "Engine/Frames/FrApi.h"
#include "Net/Gc/GcEvents.h"
#include "Text/TextApi.h"

#include <cstring>
#include <cwchar>
#include <iterator>
#include <list>
#include <string>

namespace {

// Keeps the state behind the chat edit line in one static object: sent lines that can be browsed,
// two saved edit states, and recent whisper names. From those names, the party, the friends and
// the guild it builds a candidate list, and broadcasts that list when its content changes. Friend
// events on the connection trigger a rebuild, as do new whisper names. ChatEditInit must run
// before a saved state is read, and rebuilding works only while name recording is enabled.
const char kSource[] = "CtChatEdit.cpp";
constexpr uint32_t kConnectionEvent = 35;
constexpr uint32_t kEventFriendResult = 38;
constexpr uint32_t kEventFriendStatus = 44;
constexpr uint32_t kCandidateText = 8;
constexpr uint32_t kNameCompareUnits = 20;

struct SavedState {
    std::vector<wchar_t> text;
    uint32_t value = 0;
};

// The cursor and anchor iterators mean something only while browsing and hasAnchor are true. They
// rely on std::list, which keeps iterators valid when other lines are added or removed. While
// browsing, the line before the cursor is the one last shown.
struct EditState {
    std::list<std::wstring> history; // oldest first
    bool browsing = false;           // the cursor sits in the list
    std::list<std::wstring>::iterator cursor; // the line after the cursor (end: after the newest)
    bool hasAnchor = false;
    std::list<std::wstring>::iterator anchor;
    SavedState states[2];
    std::list<std::wstring> names; // most recent first
    bool recording = false;
    std::vector<wchar_t> candidates;
    bool registered = false;
};
EditState& E() {
    static EditState s;
    return s;
}

bool IsSeparator(wchar_t c) { return c == L' ' || (c >= 9 && c <= 13); }

// Places the cursor as browsing starts: after the anchor, else at the end.
void PlaceCursor(EditState& e) {
    // With lines A, B, C and the anchor on B, the cursor lands on C: going older first shows B,
    // going newer first shows C.
    if (e.browsing) return;
    e.browsing = true;
    e.cursor = e.hasAnchor ? std::next(e.anchor) : e.history.end();
}

void AppendCandidate(std::vector<wchar_t>& out, const wchar_t* name) {
    const wchar_t* coded = TextEncodeParams(kCandidateText, kTextParamStr1, name, 0);
    if (!coded) return;
    // The terminator is copied too, so the candidates form one run of zero-terminated coded
    // strings.
    out.insert(out.end(), coded, coded + std::wcslen(coded) + 1);
}

bool SameName(const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) == 0; }

} // namespace

void ChatEditInit() {
    // Starting from a shutdown drops an earlier registration, so a second call does not register
    // the handler twice.
    ChatEditShutdown();
    EditState& e = E();
    EvtHandlerRegister(kConnectionEvent, &ChatEditOnConnectionEvent, 0);
    e.registered = true;
    for (SavedState& s : e.states) {
        // A lone terminator stands for empty text; ChatEditGetState asserts that the vector itself
        // is not empty.
        s.text.assign(1, 0);
        s.value = 0;
    }
}

void ChatEditShutdown() {
    EditState& e = E();
    e.names.clear();
    e.history.clear();
    e.browsing = false;
    e.hasAnchor = false;
    for (SavedState& s : e.states) {
        s.text.clear();
        s.value = 0;
    }
    // The whisper names are already gone here, so with recording on this leaves only party, friend
    // and guild names in the list.
    ChatRebuildCandidates();
    if (e.registered) EvtHandlerUnregister(kConnectionEvent, &ChatEditOnConnectionEvent);
    e.registered = false;
}

void ChatHistoryAdd(const wchar_t* line) {
    ED_ASSERT(line != nullptr && line[0] != 0, kSource, __LINE__);
    EditState& e = E();
    e.hasAnchor = false;
    // While browsing, the line before the cursor is the recalled one. With A, B, C and B recalled
    // and sent unchanged, the anchor stays on B and the next browse starts there instead of at the
    // end.
    if (e.browsing && e.cursor != e.history.begin()) {
        e.anchor = std::prev(e.cursor);
        e.hasAnchor = true;
        if (*e.anchor == line) return; // a recalled line sent unchanged is not repeated
    }
    e.history.emplace_back(line);
    if (e.history.size() > kChatHistoryMax) {
        // The front line is about to be freed; a cursor resting on it has to step off first or it
        // would dangle.
        if (e.browsing && e.cursor == e.history.begin()) ++e.cursor;
        e.history.pop_front();
    }
    // Set after the trim, so the anchor cannot be left on the removed line.
    e.anchor = std::prev(e.history.end());
    e.hasAnchor = true;
}

const wchar_t* ChatHistoryOlder() {
    EditState& e = E();
    if (!e.browsing) {
        PlaceCursor(e);
    } else if (std::distance(e.history.begin(), e.cursor) >= 2) {
        --e.cursor;
    }
    return e.cursor == e.history.begin() ? nullptr : std::prev(e.cursor)->c_str();
}

const wchar_t* ChatHistoryNewer() {
    EditState& e = E();
    PlaceCursor(e);
    if (e.cursor == e.history.end()) return nullptr;
    const wchar_t* line = e.cursor->c_str();
    // Stepping past the returned line makes it the one before the cursor, which ChatHistoryAdd
    // compares with what is sent.
    ++e.cursor;
    return line;
}

void ChatHistoryResetCursor() { E().browsing = false; }

uint32_t ChatHistoryCount() { return uint32_t(E().history.size()); }

void ChatEditSaveState(uint32_t slot, const wchar_t* text, uint32_t value) {
    ED_ASSERT((slot == 1 || slot == 2) && text != nullptr, kSource, __LINE__);
    SavedState& s = E().states[slot - 1];
    s.text.assign(text, text + std::wcslen(text) + 1);
    s.value = value;
}

uint32_t ChatEditGetState(uint32_t slot, std::vector<wchar_t>* text, uint32_t* value) {
    ED_ASSERT((slot == 1 || slot == 2) && text != nullptr && value != nullptr, kSource, __LINE__);
    const SavedState& s = E().states[slot - 1];
    ED_ASSERT(!s.text.empty(), kSource, __LINE__);
    *text = s.text;
    *value = s.value;
    return s.value;
}

void ChatNoteWhisperName(const wchar_t* name) {
    EditState& e = E();
    if (!e.recording || !name) return;
    for (auto it = e.names.begin(); it != e.names.end(); ++it)
        if (std::wcsncmp(it->c_str(), name, kNameCompareUnits) == 0) {
            // The set of names is unchanged, so no rebuild follows; the new order reaches the
            // candidates at the next one.
            e.names.splice(e.names.begin(), e.names, it);
            return;
        }
    if (e.names.size() < kChatWhisperNamesMax) {
        e.names.emplace_front(name);
        ChatRebuildCandidates();
        return;
    }
    e.names.back() = name; // the least recent entry is taken over
    ChatRebuildCandidates();
    e.names.splice(e.names.begin(), e.names, std::prev(e.names.end()));
}

const wchar_t* ChatGetLastWhisperName() {
    const EditState& e = E();
    return e.names.empty() ? nullptr : e.names.front().c_str();
}

const wchar_t* ChatGetWhisperName(uint32_t index) {
    const EditState& e = E();
    if (index >= e.names.size()) return nullptr;
    return std::next(e.names.begin(), long(index))->c_str();
}

void ChatEnableWhisperNames() {
    E().recording = true;
    ChatRebuildCandidates();
}

// The names and the last candidate list stay, but rebuilds return early until recording is enabled
// again.
void ChatDisableWhisperNames() { E().recording = false; }

// Builds the list anew in a fixed order: whisper names, party members, friends, guild members.
// Names are not merged across these sources, so a friend who is also in the guild appears twice.
// The player is left out of each source, by number in the party and by name elsewhere.
void ChatRebuildCandidates() {
    EditState& e = E();
    if (!e.recording) return;
    std::vector<wchar_t> old;
    old.swap(e.candidates);
    const wchar_t* own = GuildCliGetMyName();
    if (!own) own = L"";
    std::vector<wchar_t>& out = e.candidates;
    for (const std::wstring& n : e.names)
        if (!SameName(n.c_str(), own)) AppendCandidate(out, n.c_str());
    const uint32_t me = MissionCliGetPlayerNumber();
    const uint32_t members = PartyCliGetPlayerMemberCount(0);
    for (uint32_t i = 0; i < members; ++i) {
        const PartyPlayerMember* m = PartyCliGetPlayerMember(0, i);
        if (!m || !(m->flags & 1) || m->PlayerNumber == me) continue;
        const wchar_t* raw = CharCliGetPlayerRawNameAlt(m->PlayerNumber);
        if (!raw) continue;
        wchar_t base[64];
        ChatCopyBaseName(base, raw, 64);
        AppendCandidate(out, base);
    }
    uint32_t cursor = 0;
    while (const FriendEntry* f = FriendNext(&cursor))
        if (f->status != 0 && !SameName(f->characterName, own)) AppendCandidate(out, f->characterName);
    cursor = 0;
    while (const wchar_t* name = GuildCliNextMember(&cursor)) {
        // The member's name is the first field of its roster record.
        const auto* m = reinterpret_cast<const GuildMemberRecord*>(name);
        if (m->status != 0 && !SameName(m->displayName, own)) AppendCandidate(out, m->displayName);
    }
    if ((!old.empty() || !out.empty()) && old != out) {
        // The record points into the live vector, whose storage the next rebuild gives up, so
        // receivers must copy the text.
        const ChatCandidateArray record{out.data(), uint32_t(out.capacity()), uint32_t(out.size())};
        FrameBroadcast(kUiChatCandidates, reinterpret_cast<intptr_t>(&record), 0);
    }
}

void ChatGetCandidates(std::vector<wchar_t>* out) {
    if (out) *out = E().candidates;
}

void ChatEditOnConnectionEvent(const EvtMessage* msg, const void* payload) {
    if (!msg || !payload || msg->size < sizeof(GcPostedHeader)) return;
    GcPostedHeader h;
    std::memcpy(&h, payload, sizeof h);
    if (h.code == kEventFriendResult || h.code == kEventFriendStatus) ChatRebuildCandidates();
}

uint32_t ChatCopyBaseName(wchar_t* dest, const wchar_t* name, uint32_t capacity) {
    ED_ASSERT(dest != nullptr && name != nullptr && capacity != 0, kSource, __LINE__);
    uint32_t out = 0;
    const wchar_t* p = name;
    uint32_t stop = 0;
    while (true) {
        // Separators are held back until another word follows, so "Ann Lee [Tag]" gives "Ann Lee"
        // without the trailing space and returns '['. A bracket inside a word, as in "Ann(x)",
        // does not stop the copy.
        const wchar_t* separators = p;
        while (IsSeparator(*p)) ++p;
        if (*p == 0 || *p == L'(' || *p == L'[') {
            stop = *p;
            break;
        }
        bool full = false;
        for (const wchar_t* s = separators; s < p && !full; ++s) {
            // One unit stays reserved for the terminator: "Anna" with capacity 4 becomes "Ann" and
            // the result is 1.
            if (out + 1 >= capacity) full = true;
            else dest[out++] = *s;
        }
        while (!full && *p && !IsSeparator(*p)) {
            if (out + 1 >= capacity) full = true;
            else dest[out++] = *p++;
        }
        if (full) {
            stop = 1;
            break;
        }
    }
    dest[out] = 0;
    return stop;
}

// Calling this again keeps an existing log but empties the edit history, because ChatEditInit
// begins with a shutdown.
void ChatCreate() {
    ChatLogCreate();
    ChatEditInit();
}

void ChatDestroy() {
    ChatLogDestroy();
    ChatEditShutdown();
}
