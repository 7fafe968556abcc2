// GcAuth: the account-server command channel (protocol 3). It owns the message connection to
// the account server: greets the server, keeps the connection alive, exchanges the cached
// chat-filter file, reports its readiness to the request queue and routes the server's
// messages. It also keeps the machine identity and the last good account-server address,
// both cached in the content archive (file 2, streams 1 and 2), and the credential digests.
//
// Threads: main thread only (the connection client's event context); no lock.
#pragma once

#include "Exe/ExeAddr.h"
#include "Net/Msg/Msg.h"

#include <cstdint>

struct ExeSocket;
struct OsSystemInfo;

// Archive files of the channel.
constexpr uint32_t kGcChatFilterFile = 10;
constexpr uint32_t kGcCacheFile = 2;
constexpr uint32_t kGcMachineIdStream = 1;
constexpr uint32_t kGcGoodAddressStream = 2;
// The chat-filter transfer: at most this many collected bytes (header and compressed data),
// and at most this many once decompressed.
constexpr uint32_t kGcChatFilterMaxCollected = 8 + 65536;
constexpr uint32_t kGcChatFilterMaxSize = 32768;
// Seconds a remembered good address stays offered.
constexpr uint32_t kGcGoodAddressMaxAge = 43199;
// Seconds between keep-alive messages.
constexpr float kGcKeepAliveSeconds = 120.0f;
// Posted events of the channel.
enum : uint32_t {
    kGcEventChatFilter = 51,
};

// Registers the protocol-3 tables and the channel with the connection client, and opens
// the cached chat-filter file. GcInitialize calls it, and GcShutdown the unregistering.
void GcAuthRegister();
void GcAuthUnregister();
// 0 with the connection id when a greeted channel exists; -1 while one is pending; else
// the connection manager's status.
int GcAuthStatus(uint32_t* connectionId);
bool GcAuthLoggedIn();
// Logout: the current channel is no longer logged in.
void GcAuthClearLoggedIn();
// Sends a message given as words on the current channel (dropped when none is current).
void GcAuthSend(const MsgWord* words, uint32_t wordCount);
// Asks for the account-server connection on address set `set`, offering the remembered
// good address.
void GcAuthConnect(uint32_t set);
void GcSetLanguage(uint32_t language);
uint32_t GcGetLanguage();
// The protocol callback of the channel (see GcProtocolCallback).
int GcAuthCallback(uint32_t event, ExeSocket* socket, uint32_t size, const void* data, uintptr_t* word);
// -1 (and the status) when no channel is current; else the greeting's second word and 0
// once it arrived.
int GcGetServerGreeting(uint32_t* value);
// -1 until the chat-filter exchange finished once, then 0.
int GcGetChatFilterState();
int GcGetAccountStatus();
// The challenge of the current channel's greeting (0 when none).
uint32_t GcAuthChallenge();

// The platform's system-information record, filled once per run.
const OsSystemInfo& GcSystemInfo();
// The 16-byte machine identity (computed once per run; see the channel's description).
void GcGetMachineId(uint8_t out[16]);
// The remembered good address (all zero when none or too old).
const ExeSockAddr* GcAuthGoodAddress();
// Remembers a good address (written to the archive only when it changed).
void GcAuthRememberAddress(const ExeSockAddr& address);

// Credential digests: SHA-1 as five little-endian words.
// Over the password (at most 100 characters) then the account name (at most 63, ASCII
// letters lower-cased), two bytes per character.
void LoginHashCredentials(const wchar_t* account, const wchar_t* password, uint8_t out[20]);
// Over the nonce, the challenge (little-endian) and the 20 stored digest bytes.
void LoginHashChallenge(uint32_t nonce, uint32_t challenge, const uint8_t digest[20], uint8_t out[20]);
