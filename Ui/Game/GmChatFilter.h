// GmChatFilter: the character filter a chat line passes before it leaves the client. Only the
// scripts the player's territory allows are kept; every other character is replaced by "#" and
// the reasons are reported. Pure functions; the only state is the last classified character
// (per thread), so a run of the same character is classified once. Any thread.
#pragma once

#include <cstdint>

// Reason bits of a filtered line.
enum : uint32_t {
    kGmChatReasonCut = 1,         // the line did not end within the capacity
    kGmChatReasonControl = 2,     // a control character or a character outside every script block
    kGmChatReasonTerritory = 8,   // a script block (or ideograph code set) the territory does not allow
};

// The result of a line with any reason bit set.
constexpr uint32_t kGmChatFilterRefused = 138;

// The capacity the chat window uses, in characters.
constexpr uint32_t kGmChatLineCapacity = 122;

// The mark that replaces a refused character.
constexpr wchar_t kGmChatMark = L'#';

// Copies in into out (capacity characters, not 0) with every refused character marked; out is
// always terminated. A territory outside 0-7 uses territory 0's rules; the unrestricted flag
// allows every script block and code set. The reasons go to *reasons; the result is
// kGmChatFilterRefused when any is set, else 0.
uint32_t GmChatTextFilter(wchar_t* out, const wchar_t* in, uint32_t capacity, int32_t territory, uint32_t unrestricted,
                          uint32_t* reasons);

// 1 when the character's script block is in the script mask (for ideographs: one of its code-set
// bits is in the code-set mask), reason 0; else 0 with reason kGmChatReasonControl or
// kGmChatReasonTerritory.
uint32_t GmChatTextCharAllowed(uint32_t ch, uint32_t scriptMask, uint32_t codeSetMask, uint32_t* reason);
