// AcctCliMsg: the account service's pieces that its own units share: the unlock handlers
// (registered with the feature and text handlers) and the library's unload for the full reset.
// Threads: the main thread only.
#pragma once

#include "Client/Svc/Acct/AcctCliContext.h"

int AcctCliOnHeroLocked(const void* record, void*);    // 17
int AcctCliOnPvpLocked(const void* record, void*);     // 18
int AcctCliOnSkillLocked(const void* record, void*);   // 19
int AcctCliOnHeroUnlocked(const void* record, void*);  // 24
int AcctCliOnHeroSet(const void* record, void*);       // 25
int AcctCliOnPvpUnlocked(const void* record, void*);   // 26
int AcctCliOnPvpListEntry(const void* record, void*);  // 27
int AcctCliOnPvpListEnd(const void* record, void*);    // 28
int AcctCliOnSkillUnlocked(const void* record, void*); // 29
int AcctCliOnSkillSet(const void* record, void*);      // 30

// Unloads both library kinds of a record (no current context needed; notifications go out).
void AcctCliTemplateUnloadAll(AcctCliContext* ctx);
