// FriendApi: the friends list (prefix Friend): the player's lists of other players, kept by
// the account server (list types 0-2) or only here (3 and 4), in one process-wide table. The
// account connection posts the server's answers and notices as UI-notice events (type 35) with
// codes 38, 40 and 44; requests go back through that connection.
// Notices are outside data: names are cut to their fields and always terminated, and a notice
// whose list type reads as "no change" for a name not listed is logged and ignored.
// Threads: the main thread only (notices arrive through its event queue); no lock.
#pragma once

#include <cstdint>

constexpr uint32_t kFriendTypeCount = 5;     // list types 0-4
constexpr uint32_t kFriendTypeNoChange = 5;  // a server list type other than 0-2
constexpr uint32_t kFriendStatusUnknown = 4;
constexpr uint32_t kFriendMaxEntries = 4096; // slots the server can make the table hold

struct FriendEntry {
    uint32_t listType;
    uint32_t status;
    wchar_t name[20];
    wchar_t characterName[20];
    uint32_t index;
    uint32_t value;
};

// The table's operations (the notices use them; tests may too).
FriendEntry* FriendTableAdd(uint32_t type, uint32_t status, const wchar_t* name, const wchar_t* characterName);
void FriendTableRemove(uint32_t slot);
void FriendTableSetType(uint32_t slot, uint32_t type);
void FriendTableRename(uint32_t slot, const wchar_t* characterName);

void FriendStartup();
void FriendShutdown();
void FriendClear();
void FriendSetMyStatus(uint32_t status);
uint32_t FriendGetMyStatus();
// Types 0-2 ask the server (null is returned; the entry comes with its answer); types 3 and 4
// add here: the existing entry of the name is returned unchanged, else a new one is added,
// 0x10000085 broadcast and null returned.
FriendEntry* FriendAdd(const wchar_t* characterName, const wchar_t* name, uint32_t type);
void FriendRemove(uint32_t slot);
void FriendMove(uint32_t slot, uint32_t type);
FriendEntry* FriendGet(uint32_t slot);
FriendEntry* FriendNext(uint32_t* cursor);
FriendEntry* FriendFindByName(const wchar_t* name);
FriendEntry* FriendFindByCharacterName(const wchar_t* characterName);
uint32_t FriendCountOfType(uint32_t type);
// 1 when the character name (compared case-sensitively) is on list 2.
uint32_t FriendIsIgnored(const wchar_t* characterName);

// Conversions of list types to and from the server.
uint32_t FriendTypeToServer(uint32_t type);
uint32_t FriendTypeFromServer(uint32_t type);

// The handler of UI notices (event type 35); tests call it with a posted record.
struct EvtMessage;
void FriendOnNotice(const EvtMessage* msg, const void* payload);
