// SvcTest: test-only hooks of the game services.
// Threads: the main thread of a test program.
#pragma once

#include "Client/Svc/Common/SvcLinks.h"
#include "Client/Svc/Common/SvcNeighbour.h"

// Files the services' game-protocol tables again where the channel lost them (the connection
// client unregisters the whole game protocol when it shuts down; a test program starts it again).
void SvcTestRegisterTablesAgain();

// Installs the table of absent modules (a test's neighbour fake is removed this way).
inline void SvcTestInstallAbsent() {
    SvcNeighbours t{};
    SvcNeighboursInitAbsent(&t);
    SvcNeighboursSet(&t);
}

// Replaces the links table for one test and gives the previous one back on destruction.
class SvcTestLinksScope {
public:
    SvcTestLinksScope() : m_saved(SvcLinksGet()) {}
    ~SvcTestLinksScope() { SvcLinksGet() = m_saved; }
    SvcTestLinksScope(const SvcTestLinksScope&) = delete;
    SvcTestLinksScope& operator=(const SvcTestLinksScope&) = delete;

private:
    SvcLinks m_saved;
};

// Empties the cinematic caption buffer (it belongs to the process, so it outlives a test's
// property context).
void CineCliCaptionClear();
inline void SvcTestClearCaption() { CineCliCaptionClear(); }

// Empties the process-wide friends table (it outlives a test's property context).
void FriendClear();
inline void SvcTestClearFriends() { FriendClear(); }

// Forgets the chat units' process-wide records: the log with its held-back whispers, the edit
// support and the filter's lists (the next filtered line reads them again).
void ChatDestroy();
void ChatFilterTestReset();
inline void SvcTestResetChat() {
    ChatDestroy();
    ChatFilterTestReset();
}
