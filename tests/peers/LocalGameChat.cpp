// LocalGameChat: see the header.
#include "tests/peers/LocalGameChat.h"

#include <cwctype>

namespace {

// Turns one slash command into a reply value. The first word, in lower case, picks the answer, and
// the trimmed remainder is its argument. The named commands are tested first, then the gesture
// table, and whatever is left gets a notice. Nothing is sent from here: the reply only tells the
// caller what to say or that the line is to be forwarded.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s) c = char16_t(std::towlower(wint_t(c)));
    return s;
}

// Text of blanks alone gives an empty string. Otherwise the first and last non-blank positions
// bound the result: for "  hi " they are 2 and 3, so 3 - 2 + 1 = 2 units are kept.
std::u16string Trim(const std::u16string& s) {
    const char16_t* blanks = u" \t\r\n\v\f";
    const size_t from = s.find_first_not_of(blanks);
    if (from == std::u16string::npos) return u"";
    return s.substr(from, s.find_last_not_of(blanks) - from + 1);
}

// The gestures a single word plays, with what the others read.
struct Gesture {
    const char16_t* word;
    const char16_t* said;
};
// Words here must be in lower case, because the typed word is lowered before it is compared.
constexpr Gesture kGestures[] = {
    {u"wave", u"waves."},       {u"bow", u"bows."},     {u"cheer", u"cheers."},
    {u"dance", u"dances."},     {u"laugh", u"laughs."}, {u"clap", u"claps."},
    {u"sit", u"sits down."},    {u"point", u"points."}, {u"nod", u"nods."},
};

} // namespace

LocalChatReply LocalChatCommand(const std::u16string& line, const std::u16string& name,
                                const std::vector<std::u16string>& present) {
    LocalChatReply r;
    // A lone "/" leaves an empty body, which matches no command and ends in the unknown-command
    // notice.
    const std::u16string body = line.size() > 1 ? line.substr(1) : u"";
    const size_t blank = body.find_first_of(u" \t");
    const std::u16string word = Lower(body.substr(0, blank));
    // The cut includes the blank itself and Trim drops it: "/Me  waves " gives the word "me" and
    // the rest "waves".
    const std::u16string rest = blank == std::u16string::npos ? u"" : Trim(body.substr(blank));
    if (word == u"who") {
        std::u16string names = name;
        for (const std::u16string& n : present) names += u", " + n;
        r.lines.push_back({kLocalChatNoticeChannel, u"In the world: " + names, false});
        r.why = "/who answered with the names in the world";
        return r;
    }
    if (word == u"whisper" || word == u"w") {
        // Only the part before the first comma is checked, so an empty message after it is still
        // forwarded.
        if (rest.find(u',') != std::u16string::npos && !Trim(rest.substr(0, rest.find(u','))).empty()) {
            r.forward = true;
            r.why = "/whisper: the client forwards it to the account server";
            return r;
        }
        r.lines.push_back({kLocalChatNoticeChannel, u"Whisper to whom? Write /whisper name, text", false});
        r.why = "/whisper without a name and a comma: how to write it";
        return r;
    }
    if (word == u"emote" || word == u"me") {
        if (rest.empty()) {
            r.lines.push_back({kLocalChatNoticeChannel, u"Emote what? Write /emote text", false});
            r.why = "/emote without text: how to write it";
            return r;
        }
        r.lines.push_back({kLocalChatAroundChannel, name + u" " + rest, true});
        r.why = "/emote shown around the character";
        return r;
    }
    for (const Gesture& g : kGestures) {
        if (word == g.word) {
            r.lines.push_back({kLocalChatAroundChannel, name + u" " + g.said, true});
            r.why = "a gesture shown around the character";
            return r;
        }
    }
    // Taken from the body and not from the lowered word, so the sender sees the command as typed.
    r.lines.push_back({kLocalChatNoticeChannel, u"Unknown command: /" + body.substr(0, blank), false});
    r.why = "an unknown command answered as unknown";
    return r;
}
