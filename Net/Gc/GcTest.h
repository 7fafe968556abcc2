// GcTest: hooks of the connection client that only tests use.
#pragma once

#include "Net/Gc/GcConn.h"

#include <cstdint>

struct MsgConn;
struct MsgInDef;

// The serial that the next request follows.
void GcSetSerialForTest(uint32_t serial);
// Forgets what the account channel computed or read once per run (machine identity, good
// address, chat-filter CRC, greeting, language) so that the next use reads the archive again.
void GcAuthResetForTest();
// The account channel's incoming rows as the client registers them.
const MsgInDef* GcAuthInRowsForTest(uint32_t* count);
// The current account-server connection, or null.
MsgConn* GcAuthConnectionForTest();
// Forgets the account state.
void GcLoginResetForTest();
// Sets the account's chapter and feature masks and account type as a login reply would.
void GcLoginSetMasksForTest(uint64_t chapters, uint64_t features, uint32_t accountType);
// Sets the territory that the account server reported at login (and the client's territory).
void GcLoginSetTerritoryForTest(int32_t territory);
// The game channel's incoming rows as the client registers them.
const MsgInDef* GcGameInRowsForTest(uint32_t* count);
// A latency sample as game message 13 would give it.
void GcGameAddLatency(uint32_t ms);
// The check made when the executable's folder refuses the portal library for lack of rights:
// 1 when the process may write the installation (default: the installer's administrator
// check). Null restores the default.
void GcPortalSetRightsCheck(int (*check)());
// Runs fn(arg) under the portal unload's guard: false, with the exception code, when an
// exception that nothing inside handled escaped it.
bool GcPortalGuardedCall(void (*fn)(void*), void* arg, uint32_t* code);

// The public modulus (256 bytes, least significant first).
const uint8_t* ZuvPublicModulus();

// The connection manager: the current address set (count, and one address; false past the
// end), whether an override replaced it, and the requests still outstanding.
uint32_t GcConnAddressCount();
bool GcConnAddress(uint32_t index, ExeSockAddr* out);
bool GcConnIsOverridden();
int32_t GcConnOutstanding();

// The game connection's state.
uint32_t GcGameState();

// The account notices and the characters the login received.
uint32_t GcGetAccountNoticeCount();
uint32_t GcGetCharacterCount();

// The path the library was loaded from (empty when none).
const wchar_t* GcPortalPath();
