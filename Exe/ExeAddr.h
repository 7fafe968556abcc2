// ExeAddr: socket addresses and asynchronous host-name lookups (prefix ExeAddr).
//
// ExeSockAddr is the one address record of every network caller: parse it from text,
// format it, compare it. ExeAddrLookup resolves a host name; its procedure runs exactly
// once, on the "ExeLookup" thread. Any thread may call these functions; the lookup list
// has its own lock, which is never held while a lookup procedure runs.
#pragma once

#include <cstdint>

// 24 bytes; the first 16 are the Windows Sockets internet address layout.
struct ExeSockAddr {
    uint16_t family;  // 2, internet
    uint16_t port;    // network byte order
    uint32_t ip;      // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(ExeSockAddr) == 24, "ExeSockAddr is 24 bytes");

// Lookup procedure: (user data, host text as the caller passed it, address count, addresses).
// A failed, cancelled or shut-down lookup reports count 0 and no array; the array lives
// only during the call.
using ExeAddrLookupProc = void (*)(void* user, const wchar_t* host, uint32_t count,
                                   const ExeSockAddr* addrs);

uint32_t ExeAddrGetIp(const ExeSockAddr* addr);           // network order, as stored
uint16_t ExeAddrGetPort(const ExeSockAddr* addr);         // host order
void ExeAddrSetPort(uint16_t port, ExeSockAddr* addr);
// Fixed total order: address words as unsigned numbers, then the stored port words.
int ExeAddrCompare(const ExeSockAddr* a, const ExeSockAddr* b);
bool ExeAddrEqualIp(const ExeSockAddr* a, const ExeSockAddr* b);
// Style 0: "a.b.c.d"; style 1: "a.b.c.d:port". Returns the formatted length.
int ExeAddrToString(const ExeSockAddr* addr, wchar_t* out, uint32_t capacity, uint32_t style);
// 1 when the text holds a valid address (with an optional ":port"), else 0.
int ExeAddrParse(ExeSockAddr* out, const wchar_t* text, uint32_t defaultPort);

// Starts a lookup; the procedure is called once on the "ExeLookup" thread. A ":port" after
// the host name replaces the default port when it is nonzero.
void ExeAddrLookup(uint32_t* outKey, ExeAddrLookupProc proc, const wchar_t* host,
                   uint32_t defaultPort, void* user);
// Completes (with count 0) every pending lookup of the procedure whose key matches; key 0
// matches every key.
void ExeAddrCancelLookups(ExeAddrLookupProc proc, uint32_t key);
// Platform shutdown: ends the lookup thread, completing what is still pending.
void ExeAddrShutdown(uint32_t timeoutMs);
