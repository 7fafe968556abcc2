// GuildTransaction: the registry of pending guild requests. Every guild action the guild window's
// pages start goes through GuildTransactionBegin: the request gets a context number (1, 2, ...,
// never reused while the registry lives), the guild service sends it (messages 186-198), and the
// record waits for the result notification 0x100000DC {context, code}, which the guild window
// hands to GuildTransactionOnResult. A success puts the type's text into chat channel 10 (and
// plays the acceptance sound for a membership acceptance); a failure shows a message box with the
// text for the type and code. The registry lives while the guild window exists.
//
// A request the service did not send (no game connection, or leaving an alliance the own guild
// leads) keeps no record: Begin answers 0, and without a connection the general failure text is
// shown. A request refused at once by the service (rank too low, no such invitation) comes back
// synchronously through the window as a failure result and also answers 0.
// Threads: main thread only.
#pragma once

#include "Text/TextApi.h"

#include <cstdint>

enum GuildRequestType : uint32_t {
    kGuildRequestNone = 0,
    kGuildRequest186 = 1,          // name
    kGuildRequest187 = 2,          // name
    kGuildRequest194 = 3,          // no argument
    kGuildRequestAccept = 4,       // invitation index
    kGuildRequestAcceptMember = 5, // invitation index (membership invitation)
    kGuildRequestInviteGuild = 6,  // name
    kGuildRequestDecline = 7,      // invitation index
    kGuildRequestDeclineMember = 8,
    kGuildRequestInviteKind1 = 9,  // name
    kGuildRequestInviteKind2 = 10, // name
    kGuildRequest191 = 11,         // name
    kGuildRequest192 = 12,         // guild index
    kGuildRequest193 = 13,         // name
    kGuildRequest195 = 14,         // no argument
    kGuildRequest194Second = 15,   // no argument
    kGuildRequest196 = 16,         // name
    kGuildRequestCancelKind0 = 17, // name
    kGuildRequestCancelKind2 = 18, // name
    kGuildRequestMotd = 19,        // the message of the day's text; a success shows nothing
    kGuildRequestTypeCount = 20,
};

constexpr uint32_t kGuildRequestNameChars = 32;

struct GuildRequestRecord {
    uint32_t type;
    uint32_t context;
    wchar_t name[kGuildRequestNameChars];
};

// The result notification's record.
struct GuildResultRecord {
    uint32_t context;
    uint32_t code;
};

void GuildTransactionCreate();      // asserts that none exists
void GuildTransactionDestroy();     // safe when none exists
// The argument: a name (const wchar_t*) for the name types, the invitation index for 4, 5, 7, 8,
// the guild index for 12, 0 for 3, 14 and 15. `name` (may be null) is what the messages quote.
// Answers the context while the request is pending, else 0.
uint32_t GuildTransactionBegin(uint32_t type, uintptr_t argument, const wchar_t* name);
// A null record (a notification without its words) is logged and dropped; an unknown context is
// ignored.
void GuildTransactionOnResult(const GuildResultRecord* record);
TextId GuildTransactionTypeName(uint32_t type);

// Texts of the messages (shared with the tests): the success text of a type; the failure text of
// a type and result code (0 when the code has none, and the general failure text applies).
TextId GuildTransactionSuccessText(uint32_t type);
TextId GuildTransactionFailureText(uint32_t type, uint32_t code);
