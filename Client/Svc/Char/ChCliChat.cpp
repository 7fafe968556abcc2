// ChCliChat: texts from the game server: the chunked coded texts (chat lines, lines of
// agents, whispers) with their player-name expansion, the dialog text an agent says to the
// player, and the texts handed straight to the windows.
#include "Client/Svc/Char/ChCliApi.h"
#include "Client/Svc/Char/ChCliRecord.h"

#include "Base/rtl/Log.h"
#include "Client/Svc/Char/ChCliBase.h"
#include "Client/Svc/Chat/FriendApi.h"
#include "Client/Svc/Common/SvcApi.h"
#include "Client/Svc/Common/SvcCodes.h"
#include "Client/Svc/Common/SvcDialog.h"
#include "Engine/Frames/FrApi.h"
#include "Text/TextApi.h"

#include <cmath>
#include <cstring>

namespace {

// Turns text messages of the server into broadcasts for the windows. Messages 93 and 128 append
// chunks to two separate buffers of the context, and a closing message consumes them: 94 to 97 the
// coded text, 129 the dialog text. The chunks must therefore come before their closing message,
// which empties the buffer even when the text is refused. Messages 52, 61, 159 and 166 carry their
// whole text and use no buffer. The broadcast records and the strings they point to belong to the
// running handler or the buffer, so receivers must copy what they want to keep.
constexpr uint32_t kMaxPendingUnits = 0x10000; // a chunked text longer than this is refused
constexpr uint32_t kChatTextShown = 10;
constexpr uint32_t kChatTextHidden = 11;
constexpr uint32_t kAppearanceField6 = 6;
// The same bit as kCharBaseNoTurn, tested on the flags of the base record; the two must stay
// equal.
constexpr uint32_t kFaceSpeakerBlocked = 0x20;
// This is 120 degrees per second, so a half turn takes 1.5 seconds.
constexpr float kFaceTurnRate = 2.0943952f; // radians per second

using ChCliRecord::W;
using ChCliRecord::Text;
const wchar_t* OrNull(const std::wstring& s) { return s.empty() ? nullptr : s.c_str(); }

// The buffer ends in one terminator, which the next chunk overwrites. After "ab" it holds 3 units;
// appending "cd" starts at index 2 and leaves 5 units, "abcd" and the terminator.
void Append(std::vector<wchar_t>& buffer, const std::wstring& chunk, const char* operation) {
    const size_t at = buffer.empty() ? 0 : buffer.size() - 1;
    // The cap counts the terminator, so at most 65535 units of text fit. Beyond it the text
    // collected so far is dropped too, not cut short.
    if (at + chunk.size() + 1 > kMaxPendingUnits) {
        SvcLogDropped(operation, uint32_t(at + chunk.size()), "chunked text beyond its cap; emptied");
        buffer.clear();
        return;
    }
    buffer.resize(at + chunk.size() + 1);
    // The factor 2 relies on the 16-bit wchar_t of Windows; the extra unit copies the terminator.
    std::memcpy(buffer.data() + at, chunk.c_str(), 2 * (chunk.size() + 1));
}

const wchar_t* ResolvePlayer(uint32_t player) { return CharCliGetPlayerName(player); }

// The pending coded text when it may be shown: 1 with `text` its expansion (empty for an empty
// buffer), 0 (logged) when it is not a valid coded string.
int Expand(const std::vector<wchar_t>& buffer, bool emptyAllowed, std::wstring* text) {
    const bool empty = buffer.empty() || buffer[0] == 0;
    if (empty && emptyAllowed) {
        text->clear();
        return 1;
    }
    // The order matters: the test for empty guards back(), and the terminator must be certain
    // before TextIsValid, which gets a pointer without a length.
    if (empty || buffer.back() != 0 || !TextIsValid(buffer.data())) {
        LogPrintfA(LogProblem, "Invalid coded string received from server");
        return 0;
    }
    // The player parameters of the text are filled in through ResolvePlayer. A null result becomes
    // an empty text and still counts as success.
    const wchar_t* out = TextResolveParams(buffer.data(), kTextParamPlayer1, kTextParamPlayer3, &ResolvePlayer);
    *text = out ? out : L"";
    return 1;
}

// Player 0 and players without a raw name count as not ignored.
bool SpeakerIgnored(uint32_t player) {
    if (!player) return false;
    const wchar_t* raw = CharCliGetPlayerRawNameAlt(player);
    return raw && *raw && FriendIsIgnored(raw);
}

void On93(const void* m) {
    if (CharCliContext* c = CharCliCtx()) Append(c->pendingCodedText, Text(m, 1, 122), "CharTextChunk");
}

void On128(const void* m) {
    if (CharCliContext* c = CharCliCtx()) Append(c->pendingDialogText, Text(m, 1, 122), "CharDialogChunk");
}

// 94 and 97: a line of a player (0 = none).
void OnPlayerLine(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t code = W(m)[0], player = W(m)[1], value = W(m)[2];
    std::wstring text;
    const int ok = Expand(c->pendingCodedText, true, &text);
    // Cleared before the result is tested, so a refused or ignored line cannot become the start of
    // the next text.
    c->pendingCodedText.clear();
    if (!ok || SpeakerIgnored(player)) return;
    if (code == 97) {
        struct {
            uint32_t value;
            const wchar_t* text;
            uint32_t player;
        } note{value, text.c_str(), player};
        FrameBroadcast(kUiCharPlayerLine, reinterpret_cast<intptr_t>(&note), 0);
        return;
    }
    // A line without a player is treated as one of the controlled player. If the number is still 0
    // or lies outside the player table, the text goes out with nothing appended.
    const uint32_t known = player ? player : c->controlledPlayer;
    if (known && known < c->players.size()) {
        const uint32_t field = CharCliUnpackAppearanceField(kAppearanceField6, c->players[known].data.appearance);
        const wchar_t* appended = TextAppend(text.c_str(), field == 0 ? kChatTextHidden : kChatTextShown);
        text = appended ? appended : L"";
    }
    // Built only after the last assignment to the text, since that may move the characters the
    // pointer refers to.
    struct {
        uint32_t channel;
        const wchar_t* text;
    } note{value, text.c_str()};
    FrameBroadcast(kUiChatLine, reinterpret_cast<intptr_t>(&note), 0);
}

void On95(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::wstring text;
    const int ok = Expand(c->pendingCodedText, true, &text);
    c->pendingCodedText.clear();
    if (!ok) return;
    const std::wstring shortText = Text(m, 3, 8);
    struct {
        uint32_t value;
        const wchar_t* text;
        const wchar_t* shortText;
        uint32_t agent;
        uint32_t zero;
    } note{W(m)[2], text.c_str(), shortText.c_str(), W(m)[1], 0};
    FrameBroadcast(kUiCharAgentLine, reinterpret_cast<intptr_t>(&note), 0);
}

void On96(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    std::wstring text;
    // Unlike 94, 95 and 97, this message needs a text: an empty buffer is logged and dropped.
    const int ok = Expand(c->pendingCodedText, false, &text);
    c->pendingCodedText.clear();
    if (!ok) return;
    // The offset counts 32-bit words and the length 16-bit units, so the 32 units of the sender
    // fill words 2 to 17 and the short text starts at word 18.
    const std::wstring sender = Text(m, 2, 32), shortText = Text(m, 2 + 16, 6);
    // The message names its sender instead of giving a player number, so the ignore list is asked
    // directly; an empty sender passes.
    if (!sender.empty() && FriendIsIgnored(sender.c_str())) return;
    struct {
        uint32_t value;
        const wchar_t* text;
        const wchar_t* sender;
        const wchar_t* shortText;
    } note{W(m)[1], text.c_str(), sender.c_str(), shortText.c_str()};
    FrameBroadcast(kUiCharSenderLine, reinterpret_cast<intptr_t>(&note), 0);
}

// The controlled character turns to face the speaker.
void FaceSpeaker(uint32_t speaker) {
    CharCliContext* c = CharCliCtx();
    if (!c || !c->controlledBase) return;
    CharCliAgentBase* b = c->controlledBase;
    if (!SvcN().AgentIsValid(speaker) || (b->flags & kFaceSpeakerBlocked)) return;
    float ox = 0, oy = 0, sx = 0, sy = 0;
    SvcN().AgentGetPosition2D(&ox, &oy, b->agent);
    SvcN().AgentGetPosition2D(&sx, &sy, speaker);
    // Equal positions give no direction; atan2 of two zeros would yield 0 and turn the character
    // to that heading.
    if (ox == sx && oy == sy) return;
    // The heading is measured from the x axis toward the y axis: a speaker at offset (0, 5) gives
    // about 1.571.
    SvcN().AgentTurnToward(b->agent, 0, std::atan2(sy - oy, sx - ox), kFaceTurnRate);
}

void On129(const void* m) {
    CharCliContext* c = CharCliCtx();
    if (!c) return;
    const uint32_t agent = W(m)[1];
    FaceSpeaker(agent);
    const bool empty = c->pendingDialogText.empty() || c->pendingDialogText[0] == 0;
    // The record points straight into the pending buffer, so the buffer may be cleared only after
    // the broadcast. An empty dialog is still announced, with a null text.
    const SvcDialogRecord note{1, agent, empty ? nullptr : c->pendingDialogText.data()};
    FrameBroadcast(kUiGadgetCollectedText, reinterpret_cast<intptr_t>(&note), 0);
    c->pendingDialogText.clear();
}

void On52(const void* m) {
    // The announcement window that opens on it takes a record whose first word is the text, as
    // every window of the view's table is handed its creation record.
    const std::wstring text = Text(m, 1, 64);
    if (!TextIsValid(text.c_str())) {
        LogPrintfA(LogProblem, "CharText: the announced text is not a coded text; dropped");
        return;
    }
    const wchar_t* const record[1] = {text.c_str()};
    FrameBroadcast(kUiCharText, reinterpret_cast<intptr_t>(record), 0);
}

void On61(const void* m) {
    // The 8 units of the short text take words 1 to 4 and the 128 of the long text words 5 to 68,
    // which puts the two values at words 69 and 70. Empty texts reach the windows as null.
    const std::wstring shortText = Text(m, 1, 8), longText = Text(m, 1 + 4, 128);
    struct {
        const wchar_t* shortText;
        const wchar_t* longText;
        uint32_t value;
        uint32_t value2;
        float minusOne;
    } note{OrNull(shortText), OrNull(longText), W(m)[1 + 4 + 64], W(m)[2 + 4 + 64], -1.0f};
    FrameBroadcast(kUiMissionChatLine, reinterpret_cast<intptr_t>(&note), 0);
}

void On159(const void* m) {
    // The name fills words 2 to 17, the value is word 18, and the text starts at word 19.
    const std::wstring name = Text(m, 2, 32), text = Text(m, 2 + 16 + 1, 122);
    struct {
        uint32_t agent;
        const wchar_t* name;
        const wchar_t* text;
        uint32_t value;
    } note{W(m)[1], name.c_str(), text.c_str(), W(m)[2 + 16]};
    FrameBroadcast(kUiCharAgentNamedText, reinterpret_cast<intptr_t>(&note), 0);
}

void On166(const void* m) {
    const std::wstring text = Text(m, 2, 122);
    struct {
        uint32_t agent;
        const wchar_t* text;
    } note{W(m)[1], text.c_str()};
    FrameBroadcast(kUiCharAgentText, reinterpret_cast<intptr_t>(&note), 0);
}

// Registers during static initialization. Messages 94 and 97 share a handler, which tells them
// apart by word 0 of the record.
struct Registrar {
    Registrar() {
        CharCliSetTableHandler(52, &On52);
        CharCliSetTableHandler(61, &On61);
        CharCliSetTableHandler(93, &On93);
        CharCliSetTableHandler(94, &OnPlayerLine);
        CharCliSetTableHandler(95, &On95);
        CharCliSetTableHandler(96, &On96);
        CharCliSetTableHandler(97, &OnPlayerLine);
        CharCliSetTableHandler(128, &On128);
        CharCliSetTableHandler(129, &On129);
        CharCliSetTableHandler(159, &On159);
        CharCliSetTableHandler(166, &On166);
    }
} s_registrar;

} // namespace

// The turn toward a speaker, shared with the dialog messages.
void CharCliFaceSpeaker(uint32_t agent) { FaceSpeaker(agent); }
