// MsCliApi: the mission service (prefix MissionCli): the instance (map) the player is in or
// entering, what the game server says of it that is not an agent, and which game content the
// account may use. One record per property context, in slot 17; the message unit registers
// the slot procedures and the game-protocol tables (incoming 371-435, outgoing 142-157).
// Threads: the main thread only; no lock.
#pragma once

#include <cstdint>

struct MissionCliContext;

// Slot 17.
void* MissionCliContextCreate();
void MissionCliContextDestroy(void* ctx);

// Content masks: bit n (1 to 5) for content n, bit 0 when any other bit is set; computed
// lazily from the account's chapters and features, replaced by the server's message.
void MissionCliResetContentMasks();
uint32_t MissionCliGetContentMask();  // A | C
uint32_t MissionCliGetContentMask2(); // D
uint32_t MissionCliGetContentMask3(); // C

// The chosen character and the login e-mail.
void MissionCliSetCharacter(const uint8_t id[16]);
void MissionCliSetCharacterName(const wchar_t* name);
void MissionCliSetAccountEmail(const wchar_t* email);

// Queries of the current instance.
uint32_t MissionCliGetMapId();
uint32_t MissionCliGetOwnMapId();
uint32_t MissionCliGetInstanceType();
int32_t MissionCliGetDistrictNumber();
uint32_t MissionCliGetDistrictLanguage();
uint32_t MissionCliGetPlayerNumber();
uint32_t MissionCliGetMapType();       // 0 while no map is current
uint32_t MissionCliGetMapWorldIndex(); // 0 while no map is current
uint32_t MissionCliGetMapFlags();      // 0 while no map is current
uint32_t MissionCliMapKindIs5();
uint32_t MissionCliIsMixedTerritory();
uint32_t MissionCliLoginTerritoryIs5Or6();
uint32_t MissionCliIsInGame();
uint32_t MissionCliGetPlayFlag2();
uint32_t MissionCliGetSessionFlag3();
uint32_t MissionCliIsObserving();
uint32_t MissionCliGetMapStateBit0();
uint32_t MissionCliIsConnecting();
uint64_t MissionCliGetServerTime(); // FILETIME
const wchar_t* MissionCliGetCharacterName();
const uint8_t* MissionCliGetCharacterRecord();
const wchar_t* MissionCliGetAccountEmail();
uint32_t MissionCliGetMapValue();

// Requests: each sends only on a keyed game connection and returns 1 when it sent.
// Language changes (0 to 10; others are ignored and return 0): message 155 or 156 while in
// the game; every accepted change also resets the manifest cache's bitmap.
int MissionCliSetTextLanguage(int32_t language);
int MissionCliSetAudioLanguage(int32_t language);
// The character-creation screen's name (at most 19 characters are sent) with two words of
// its character record.
int MissionCliSendCreationName(const wchar_t* name, const uint32_t words[2]);

// What the character-creation screen receives with 0x10000093.
struct MsCliCreationInfo {
    uint8_t id[16];
    const wchar_t* name;
    uint32_t value;
    uint32_t length;
    const uint8_t* data;
};
