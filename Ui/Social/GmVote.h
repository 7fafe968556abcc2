// GmVote: the vote window (CGmVoteFrame, procedure GmVoteProc): the player passes one of six
// judgements on a named player and sends it to the server through the character service
// (CharCliSendVote, game message 199). Opened by the game view on 0x1000006D with a
// GmVoteRecord {flag, name} as the creation argument (the chat's report command, the party
// search and the character service send it); GmVoteOpen broadcasts that notification for
// callers that hold only a name.
//
// Children: 0-5 the option buttons (radio buttons, in the order of kGmVoteOptions), 6 cancel,
// 7 send, 8 the image column, 9 the chosen option's description, 10 the title naming the
// player. With flag 0 option 5 (vote 3) is disabled and carries tooltip 77612.
//
// The last choice is numeric preference 29 ("Vote"). A stored value outside 0-5 (it is never
// written so by this window) selects the first option and is logged (level 2); a stored value
// whose button is disabled selects button 0 without changing the preference. Only values 0-5
// are ever sent. A missing name is a programming error (asserted, source "GmVote").
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>

constexpr uint32_t kGmVoteMsgOpen = 0x1000006D; // {GmVoteRecord}: the game view opens the window
constexpr uint32_t kGmVotePrefNumber = 29;      // numeric preference "Vote"
constexpr uint32_t kGmVoteOptionCount = 6;
constexpr uint32_t kGmVoteNameMax = 32;         // characters the vote message carries

enum : uint32_t {
    kGmVoteChildCancel = 6,
    kGmVoteChildSend = 7,
    kGmVoteChildImage = 8,
    kGmVoteChildDescription = 9,
    kGmVoteChildTitle = 10,
};

// Creation argument of the window (the record of 0x1000006D).
struct GmVoteRecord {
    uint32_t flag; // 0: opened by the report command (the fifth judgement is not offered)
    const wchar_t* name;
};

struct GmVoteOption {
    uint32_t value;       // the vote value sent
    uint32_t text;        // button text
    uint32_t description; // description text
};
extern const GmVoteOption kGmVoteOptions[kGmVoteOptionCount];

// The button that shows a stored value for a window opened with the flag.
uint32_t GmVoteButtonForValue(uint32_t stored, uint32_t flag);

class CGmVoteFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnMessage(uint32_t code, intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);

    uint32_t m_flag = 0;
    wchar_t m_name[kGmVoteNameMax + 1] = {};
    uint32_t m_nameLength = 0;

private:
    void ShowChoice();
    void Place(FrameSize client, FrameSize* extent);
};

intptr_t GmVoteProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Asks the game view to open the vote window for a player (broadcast of 0x1000006D).
void GmVoteOpen(uint32_t flag, const wchar_t* name);
