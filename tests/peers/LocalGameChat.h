// LocalGameChat: the local game server's answers to chat commands (a line that starts with "/").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One line the server says back: its channel, the plain text, and whether the character who sent
// the command says it (an emote) or the server does (a notice).
struct LocalChatSaid {
    uint8_t channel = 0;
    std::u16string text;
    bool bySpeaker = false;
};

struct LocalChatReply {
    bool forward = false;              // a whisper: the client hands the line to the account server
    std::vector<LocalChatSaid> lines;  // else what is said back, in order
    std::string why;                   // in a few words, for the log
};

// Notices go on this channel, emotes on the channel of everyone around.
constexpr uint8_t kLocalChatNoticeChannel = 10;
constexpr uint8_t kLocalChatAroundChannel = 3;

// The answer to the command `line` (starting with "/") of the character `name`, with `present`
// the names of the world's other characters: "/who" the names of everyone in the world; "/whisper"
// (or "/w") with a name, a comma and a text forwarded; "/emote" (or "/me") with a text, and the
// single-word gestures ("/wave", "/bow" ...), said by the character around it; anything else a
// notice that the command is unknown.
LocalChatReply LocalChatCommand(const std::u16string& line, const std::u16string& name,
                                const std::vector<std::u16string>& present);
